/*
 * Checks how a journal's line numbers map to pages and slots, how page keys are formed, and how an
 * in-memory page converts to the shorter SQL form and back. The paging tests switch the layout
 * setting and walk line numbers through the mapping, while the conversion tests address raw page
 * buffers through the offsets of the two layout forms. The engine-parameterised test then sends a
 * page through a table handle and reads it back by key under both layout settings.
 */
#include "nominal/nl_journal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/db.h"
#include "nominal/nl_test_env.h"
#include "table/handles.h"

namespace tp {
namespace {

// The pages (key, first and last slot used) of a journal of `lines` lines.
std::string Pages(int lines) {
  std::string out;
  int last_page = -1, first_slot = 0, last_slot = 0;
  // Emits the page collected so far. It does nothing while last_page is still -1, so the first
  // line's page change adds no empty entry.
  auto flush = [&] {
    if (last_page < 0) return;
    char key[kJrKeyLength + 1];
    nljrn_page_key("J1", last_page, key);
    out += "[" + std::string(key) + "]" + std::to_string(first_slot) + "-" +
           std::to_string(last_slot) + " ";
  };
  for (int line = 1; line <= lines; ++line) {
    int page, slot;
    EXPECT_TRUE(nljrn_line_place(line, &page, &slot));
    // The reverse mapping must give back the same line number for every place handed out.
    EXPECT_EQ(nljrn_line_number(page, slot), line);
    if (page != last_page) {
      flush();
      last_page = page;
      first_slot = slot;
    }
    last_slot = slot;
  }
  // The loop flushes only when the page changes, so the final page is still pending here.
  flush();
  return out;
}

class NlJournalTest : public tptest::CodesTest {};

TEST_F(NlJournalTest, ThirtyOneLinesOnEachLayout) {
  Setting("layout = native");
  EXPECT_EQ(Pages(31), "[J1            ]1-30 [J1        /001]1-1 ");
  Setting("layout = sql");
  EXPECT_EQ(Pages(31),
            "[J1            ]0-9 [J1        /001]0-9 [J1        /002]0-9 [J1        /003]0-0 ");
  EXPECT_EQ(nljrn_line_number(3, 0), 31);
}

TEST_F(NlJournalTest, PageNumbersStopAt999) {
  char key[kJrKeyLength + 1];
  EXPECT_TRUE(nljrn_page_key("J", 999, key));
  EXPECT_STREQ(key, "J         /999");
  EXPECT_FALSE(nljrn_page_key("J", 1000, key));
  int page, slot;
  EXPECT_FALSE(nljrn_line_place(1000 * nljrn_lines_per_page() + 1, &page, &slot));
}

TEST(NlJournalLayoutTest, BothFormsHaveTheirLengths) {
  EXPECT_EQ(nl_journal_layout(false).end + 44, kNljrnRowLength);
  EXPECT_EQ(nl_journal_layout(true).end + 44, kNljrnSqlLength);
  // Fixed places of the SQL form.
  EXPECT_EQ(nl_journal_layout(true).base_amount, 278);
  EXPECT_EQ(nl_journal_layout(true).year_ind, 698);
  EXPECT_EQ(nl_journal_layout(true).trans_amount, 1000);
  EXPECT_EQ(nl_journal_layout(true).further_no, 1255);
}

TEST(NlJournalLayoutTest, SqlFormKeepsTheFirstTenSlots) {
  std::vector<char> mem(kNljrnRowLength, '\0'), sql(kNljrnSqlLength), back(kNljrnRowLength);
  const NlJournalLayout& m = nl_journal_layout(false);
  std::snprintf(mem.data(), kJrKeyLength + 1, "J1            ");
  // Slot 9 is the last one the SQL form stores and slot 10 the first it drops.
  std::snprintf(mem.data() + m.nl_code + 18 * 9, 18, "CODE9");
  std::snprintf(mem.data() + m.nl_code + 18 * 10, 18, "CODE10");
  const double amount = -12.5;
  std::memcpy(mem.data() + m.rate + 8 * 9, &amount, sizeof amount);
  std::snprintf(mem.data() + m.group_no, 11, "GROUP00001");
  nljrn_to_sql(mem.data(), sql.data());
  const NlJournalLayout& s = nl_journal_layout(true);
  EXPECT_STREQ(sql.data() + s.nl_code + 18 * 9, "CODE9");
  EXPECT_STREQ(sql.data() + s.group_no, "GROUP00001");
  nljrn_from_sql(sql.data(), back.data());
  EXPECT_STREQ(back.data() + m.nl_code + 18 * 9, "CODE9");
  EXPECT_STREQ(back.data() + m.nl_code + 18 * 10, "") << "only ten slots are stored";
  double read;
  std::memcpy(&read, back.data() + m.rate + 8 * 9, sizeof read);
  EXPECT_EQ(read, amount);
}

class NlJournalEngineTest : public tptest::TableEngineTest {};

TEST_P(NlJournalEngineTest, PagesRoundTripThroughTheTable) {
  for (const char* layout : {"sql", "native"}) {
    tptest::NlSetting(std::string("layout = ") + layout);
    std::vector<char> page(kNljrnRowLength, '\0'), read(kNljrnRowLength);
    const NlJournalLayout& m = nl_journal_layout(false);
    char key[kJrKeyLength + 1];
    // The layout name serves as the journal name, so the two passes write rows with different
    // keys.
    nljrn_page_key(layout, 1, key);
    std::memcpy(page.data(), key, sizeof key);
    std::snprintf(page.data() + kJrDesc, 22, "A journal");
    // Slot 5 is below ten, so it survives the SQL form too.
    std::snprintf(page.data() + m.nl_code + 18 * 5, 18, "SLOT5");
    int handle = AOpen("nlfiles/nljrn.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(nljrn_write(handle, page.data()), 1);
    ASSERT_EQ(nljrn_read(handle, fw::kReadDirect, key, 0, read.data()), 1);
    EXPECT_STREQ(read.data() + kJrDesc, "A journal");
    EXPECT_STREQ(read.data() + m.nl_code + 18 * 5, "SLOT5") << layout;
    fw::dbi_close(handle);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, NlJournalEngineTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
