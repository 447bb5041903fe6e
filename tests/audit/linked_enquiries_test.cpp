// The linked enquiries of a row, driven by scripted keys: which joins are
// listed, the related rows a one-to-many join browses, and the stored
// enquiries line.
#include "audit/linked_enquiries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audit/audit_screens_env.h"
#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::ScreenHas;
using tptest::TranscriptScreens;

// A head table (key h1 h2) joined to a line table (key k1 k2 k3) by the
// first two line key columns, once as one-to-many, once as one-to-one, and
// to a table the dictionary does not describe.
constexpr const char* kHeadDef =
    "table tp_jhead\ndescription Join heads\nfile tp_jhead.m\ntype S\ndirkey OPFILESDD\n"
    "reclen 200\ncolumn h1 1 0 4\ncolumn h2 1 4 4\ncolumn note 1 100 20\n"
    "key by_h unique h1 h2\n"
    "join to_lines tp_jline OM h1=k1 h2=k2\n"
    "join to_line_one tp_jline OO h1=k1 h2=k2\n"
    "join to_ghost tp_jghost OM h1=k1\n";
constexpr const char* kLineDef =
    "table tp_jline\ndescription Join lines\nfile tp_jline.m\ntype S\ndirkey OPFILESDD\n"
    "reclen 200\ncolumn k1 1 0 4\ncolumn k2 1 4 4\ncolumn k3 1 8 4\ncolumn note 1 100 20\n"
    "key by_k unique k1 k2 k3\n";
constexpr const char* kLoneDef =
    "table tp_jlone\ndescription No joins\nfile tp_jlone.m\ntype S\ndirkey OPFILESDD\n"
    "reclen 200\ncolumn k1 1 0 4\ncolumn note 1 100 20\nkey by_k unique k1\n";

class LinkedEnquiriesTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    TableEnvTest::SetUp();
    fw::use_db_browse_source();
    fw::setapp("au", "tables");
    tptest::DefineAuditScreenTable(kHeadDef);
    tptest::DefineAuditScreenTable(kLineDef);
    tptest::DefineAuditScreenTable(kLoneDef);
  }

  // A row of 200 bytes with `texts` at offsets 0, 4, 8 ... and `note` at 100.
  static std::vector<char> RowOf(const std::vector<std::string>& texts, const std::string& note) {
    std::vector<char> row(200, ' ');
    for (size_t i = 0; i < texts.size(); ++i) {
      std::memcpy(row.data() + 4 * i, texts[i].data(), std::min<size_t>(texts[i].size(), 4));
    }
    std::memcpy(row.data() + 100, note.data(), std::min<size_t>(note.size(), 20));
    return row;
  }

  static void Write(const char* table, const std::vector<char>& row) {
    fw::DbDescription* d = fw::db_describe(table);
    ASSERT_NE(d, nullptr);
    const int handle = fw::dbi_genopen(d->path.c_str(), d->name.c_str(), fw::kOpenUpdate);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(fw::dbi_write(handle, row.data(), d->reclen, 0), 1);
    fw::dbi_close(handle);
    fw::db_undescribe(d);
  }

  // Shows the related rows of `row` of `table` with `keys`; the transcript.
  static std::string Related(const char* table, const std::vector<char>& row,
                             const std::vector<std::string>& keys) {
    fw::DbDescription* d = fw::db_describe(table);
    EXPECT_NE(d, nullptr);
    if (d == nullptr) return "";
    tptest::ScriptedKeys scripted(keys);
    ShowRelatedRows(*d, row.data(), "", nullptr, "", "", 0);
    fw::db_undescribe(d);
    return scripted.Transcript();
  }
};

TEST_F(LinkedEnquiriesTest, OnlyJoinsThatMakeAKeyAreListed) {
  const auto head = RowOf({"H1", "H2"}, "head");
  const std::string transcript = Related("tp_jhead", head, {"<F1>"});
  const auto screens = TranscriptScreens(transcript);
  ASSERT_FALSE(screens.empty());
  // Two of the three key columns: one-to-many only; the undescribed table
  // is left out without a word.
  EXPECT_TRUE(ScreenHas(screens[0], "to_lines")) << transcript;
  EXPECT_FALSE(ScreenHas(screens[0], "to_line_one")) << transcript;
  EXPECT_FALSE(ScreenHas(screens[0], "to_ghost")) << transcript;
  EXPECT_EQ(transcript.find(fw::fmsg("table_not_described", "tp_jghost", nullptr)),
            std::string::npos);
  EXPECT_FALSE(ScreenHas(screens[0], kLinkedEnquiriesLine));
}

TEST_F(LinkedEnquiriesTest, AJoinToAnUndescribedTableIsReportedWhenAsked) {
  ASSERT_EQ(fw::syskey_write("AUJOINPOP", "YES"), 0);
  const std::string transcript = Related("tp_jhead", RowOf({"H1", "H2"}, ""), {"<F9>", "<F1>"});
  EXPECT_NE(transcript.find(fw::fmsg("table_not_described", "tp_jghost", nullptr)),
            std::string::npos)
      << transcript;
}

TEST_F(LinkedEnquiriesTest, JoinsToTheTableNameTheOtherTableAndCoverItsWholeKey) {
  // From a line, both joins of the head lead back to one head (the whole
  // key of the head is given): listed under the head table's name.
  const std::string transcript = Related("tp_jline", RowOf({"H1", "H2", "L1"}, ""), {"<F1>"});
  const auto screens = TranscriptScreens(transcript);
  ASSERT_FALSE(screens.empty());
  int heads = 0;
  for (const std::string& line : screens[0]) {
    if (line.find("|tp_jhead") != std::string::npos) ++heads;
  }
  EXPECT_EQ(heads, 2) << transcript;
}

TEST_F(LinkedEnquiriesTest, AOneToManyJoinBrowsesTheRangeOfItsColumns) {
  Write("tp_jline", RowOf({"H1", "H2", "L1"}, "first line"));
  Write("tp_jline", RowOf({"H1", "H2", "L2"}, "second line"));
  Write("tp_jline", RowOf({"H1", "H3", "L1"}, "other head"));
  Write("tp_jline", RowOf({"H0", "H2", "L1"}, "earlier head"));
  const std::string transcript =
      Related("tp_jhead", RowOf({"H1", "H2"}, "head"), {"<F9>", "<F1>", "<F1>"});
  const auto screens = TranscriptScreens(transcript);
  ASSERT_GE(screens.size(), 2u) << transcript;
  EXPECT_TRUE(ScreenHas(screens[1], "first line")) << transcript;
  EXPECT_TRUE(ScreenHas(screens[1], "second line"));
  EXPECT_FALSE(ScreenHas(screens[1], "other head"));
  EXPECT_FALSE(ScreenHas(screens[1], "earlier head"));
}

TEST_F(LinkedEnquiriesTest, ARelatedRangeWithoutRowsSaysSo) {
  const std::string transcript =
      Related("tp_jhead", RowOf({"H7", "H8"}, "head"), {"<F9>", "<RETURN>", "<F1>", "<F1>"});
  EXPECT_NE(transcript.find(fw::fmsg("no_data_found", nullptr)), std::string::npos) << transcript;
}

TEST_F(LinkedEnquiriesTest, AStoredEnquiryWithoutJoinsListsOnlyTheEnquiriesLine) {
  std::vector<char> header(114, '\0');
  std::snprintf(header.data(), 21, "%s", "lone_rows");
  std::snprintf(header.data() + 21, 51, "%s", "Rows without joins");
  std::snprintf(header.data() + 72, 21, "%s", "test_enquiry");
  std::snprintf(header.data() + 93, 21, "%s", "tp_jlone");
  Write("ceenqh", header);
  const std::string transcript = Related("tp_jlone", RowOf({"R1"}, ""), {"<F9>", "<F1>", "<F1>"});
  const auto screens = TranscriptScreens(transcript);
  ASSERT_GE(screens.size(), 2u) << transcript;
  EXPECT_TRUE(ScreenHas(screens[0], kLinkedEnquiriesLine)) << transcript;
  EXPECT_EQ(tptest::RowOf(screens[0], kLinkedEnquiriesLine),
            tptest::RowOf(screens[0], "End of the list") - 1);
  // F9 on it lists the table's enquiries.
  EXPECT_TRUE(ScreenHas(screens[1], "lone_rows")) << transcript;
}

TEST_F(LinkedEnquiriesTest, NoEnquiryAndNoJoinSaysNoJoins) {
  const std::string transcript = Related("tp_jlone", RowOf({"R1"}, ""), {"<RETURN>"});
  EXPECT_NE(transcript.find(fw::fmsg("no_joins", nullptr)), std::string::npos) << transcript;
}

}  // namespace
}  // namespace tp
