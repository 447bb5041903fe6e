// The journal-page layout converter and its wrappers: the conversion both
// ways, and the wrappers on both engines and both row layouts (missing
// rows, slots beyond the SQL layout, extension records).
#include "table/layout_converters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures/company.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "nominal/nl_journal.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table_test_env.h"

namespace tp {
namespace {

using tptest::Engine;

// Per-line fields of the full layout after the header: offset, width and
// whether the field is a text.
struct LineField {
  // Offset of the first slot; slot s of a per-line field starts at offset + width * s.
  int offset;
  int width;
  bool text;
};
// Each field repeats for 31 slots. The first runs from 98 for 31 * 18 = 558 bytes and ends where
// the next begins, at 656. A wrong width or offset would therefore make the test look at a
// neighbouring field.
constexpr LineField kLineFields[] = {
    {98, 18, true},    {656, 8, false},   {904, 4, true},    {1028, 8, false},
    {1276, 22, true},  {2024, 4, true},   {2148, 4, true},   {2272, 4, true},
    {2396, 2, true},   {2458, 2, true},   {2520, 2, true},   {2582, 2, true},
    {2680, 8, false},  {2928, 8, false},  {3176, 8, false},
};
// Single fields after the header (offset, width, text).
constexpr LineField kTrailers[] = {
    {1958, 4, true},  {1962, 10, true}, {1972, 26, true}, {1998, 26, true}, {2644, 12, true},
    {2656, 12, true}, {2668, 12, true}, {3424, 2, true},  {3426, 11, true}, {3437, 2, true},
    {3439, 4, false},
};

// A full page with a recognisable byte everywhere; every text after the
// header holds half its width and its terminator, and garbage after it.
std::vector<char> PatternPage() {
  std::vector<char> page(kNljrnFullRow);
  // The values run from 1 to 200 and are never zero, so a zero byte found after the conversion was
  // put there by it.
  for (int i = 0; i < kNljrnFullRow; ++i) page[i] = static_cast<char>(1 + i % 200);
  auto text = [&](int offset, int width) {
    // For a width of 18 this gives nine 'T', a terminator at byte 9 and eight bytes of the old
    // pattern, which the conversion must not carry over.
    std::memset(page.data() + offset, 'T', static_cast<size_t>(width / 2));
    page[offset + width / 2] = '\0';
  };
  for (const LineField& f : kLineFields) {
    if (!f.text) continue;
    for (int s = 0; s < 31; ++s) text(f.offset + f.width * s, f.width);
  }
  for (const LineField& f : kTrailers) {
    if (f.text) text(f.offset, f.width);
  }
  return page;
}

bool AllZero(const char* p, int n) {
  for (int i = 0; i < n; ++i) {
    if (p[i] != '\0') return false;
  }
  return true;
}

TEST(NljrnConvTest, FullToSqlAndBack) {
  std::vector<char> full = PatternPage();
  // Both targets start full of 'x', so bytes that the converter leaves unwritten fail the zero
  // checks.
  std::vector<char> sql(kNljrnSqlRow, 'x'), back(kNljrnFullRow, 'x');
  // The first argument gives the direction: 1 fills the SQL row from the full page, 0 fills the
  // full page from the SQL row.
  nljrn_conv(1, sql.data(), full.data());
  nljrn_conv(0, sql.data(), back.data());
  // The header comes back byte for byte.
  EXPECT_EQ(std::memcmp(back.data(), full.data(), 98), 0);
  auto same_field = [&](const LineField& f, int at) {
    if (!f.text) return std::memcmp(back.data() + at, full.data() + at, f.width) == 0;
    // A text up to its terminator; zero bytes after it.
    const int n = f.width / 2 + 1;
    // For a width of 18, ten bytes must match, terminator included, and the other eight must be
    // zero.
    return std::memcmp(back.data() + at, full.data() + at, n) == 0 &&
           AllZero(back.data() + at + n, f.width - n);
  };
  for (const LineField& f : kLineFields) {
    for (int s = 0; s < 31; ++s) {
      const int at = f.offset + f.width * s;
      // The SQL row has room for ten slots, so slots 10 to 30 of every per-line field come back as
      // zeros.
      if (s < 10) {
        EXPECT_TRUE(same_field(f, at)) << "field " << f.offset << " slot " << s;
      } else {
        EXPECT_TRUE(AllZero(back.data() + at, f.width)) << "field " << f.offset << " slot " << s;
      }
    }
  }
  for (const LineField& f : kTrailers) EXPECT_TRUE(same_field(f, f.offset)) << f.offset;
  EXPECT_TRUE(AllZero(back.data() + 3443, 44)) << "the tail is not carried";
  // The SQL row has the fields where the SQL layout puts them.
  EXPECT_EQ(std::memcmp(sql.data() + 278, full.data() + 656, 80), 0);
  EXPECT_EQ(std::memcmp(sql.data() + 1255, full.data() + 3439, 4), 0);
}

TEST(NljrnConvTest, PageKeys) {
  char key[kJrKeyLength + 1];
  // The text is padded to 10 characters and followed by a slash and three digits. Page 0 has four
  // blanks in their place, so both forms are 14 characters long.
  ASSERT_TRUE(nljrn_page_key("ABC", 2, key));
  EXPECT_STREQ(key, "ABC       /002");
  ASSERT_TRUE(nljrn_page_key("ABC", 0, key));
  EXPECT_STREQ(key, "ABC           ");
  // A page number of 1000 does not fit into three digits, so it is refused.
  EXPECT_FALSE(nljrn_page_key("ABC", 1000, key));
}

// Runs each wrapper test for a pair of engine and row layout, with a company and an open journal
// table of its own.
class NljrnWrapperTest : public ::testing::TestWithParam<std::tuple<Engine, const char*>> {
 protected:
  void SetUp() override {
    company_ = std::make_unique<tptest::TestCompany>(std::get<0>(GetParam()), "",
                                                     std::get<1>(GetParam()));
    // A skip or a failed ASSERT leaves SetUp before the table is opened, and TearDown still runs;
    // that is why it asks whether the company is ok before closing.
    if (company_->skipped()) GTEST_SKIP() << company_->error();
    ASSERT_TRUE(company_->ok()) << company_->error();
    *fw::Geterrcode() = 0;
    handle_ = AOpen("nlfiles/nljrn.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(handle_, 0);
  }
  void TearDown() override {
    if (company_ && company_->ok()) {
      fw::dbi_close(handle_);
      tptest::EndRun();
    }
    company_.reset();
  }
  bool Sql() const { return std::string(std::get<1>(GetParam())) == "sql"; }
  std::unique_ptr<tptest::TestCompany> company_;
  int handle_ = -1;
};

TEST_P(NljrnWrapperTest, MissingRowLeavesTheCallersRow) {
  std::vector<char> row(kNljrnFullRow, 'q');
  char key[kMaxKeyLength + 1] = "NOPE          ";
  nljrn_sql_read(handle_, key, 0, row.data());
  // A key that is not found gives -2, while reading on past the last row gives -4 further down. In
  // both cases the row keeps its 'q' bytes, so callers must check the code before using it.
  EXPECT_EQ(*fw::Geterrcode(), -2);
  EXPECT_EQ(row, std::vector<char>(kNljrnFullRow, 'q'));
  std::vector<char> x(kNljrnExtRecord, '\0');
  std::snprintf(key, sizeof key, "ZZZZ");
  nljrn_sql_readx_next(handle_, key, 0, row.data(), x.data());
  EXPECT_EQ(*fw::Geterrcode(), -4);
  EXPECT_EQ(row, std::vector<char>(kNljrnFullRow, 'q'));
}

TEST_P(NljrnWrapperTest, SlotsBeyondTheSqlLayoutAreNotStored) {
  std::vector<char> page(kNljrnFullRow, '\0'), x(kNljrnExtRecord, '\0');
  const NlJournalLayout& m = nl_journal_layout(false);
  nljrn_page_key("J1", 0, page.data());
  // Slot 3 lies within the ten slots of the SQL layout and slot 12 beyond them, so one page shows
  // both outcomes.
  std::snprintf(page.data() + m.nl_code + 18 * 3, 18, "CODE3");
  std::snprintf(page.data() + m.nl_code + 18 * 12, 18, "CODE12");
  const double amount = 12.5;
  // Copied as bytes, since the page is a plain character buffer with no promise of alignment for a
  // double.
  std::memcpy(page.data() + m.base_amount + 8 * 12, &amount, 8);
  nljrn_sql_writex(handle_, page.data(), x.data());
  ASSERT_GE(*fw::Geterrcode(), 0);
  EXPECT_STREQ(page.data() + m.nl_code + 18 * 12, "CODE12") << "the caller's row is not changed";

  std::vector<char> back(kNljrnFullRow, 'q');
  char key[kMaxKeyLength + 1] = "J1            ";
  nljrn_sql_readx(handle_, key, 1, back.data(), x.data());
  ASSERT_GE(*fw::Geterrcode(), 0);
  EXPECT_STREQ(back.data() + m.nl_code + 18 * 3, "CODE3");
  // The native layout stores the full page and gives slot 12 back; through the SQL layout its text
  // and amount return as zeros.
  if (Sql()) {
    EXPECT_TRUE(AllZero(back.data() + m.nl_code + 18 * 12, 18));
    EXPECT_TRUE(AllZero(back.data() + m.base_amount + 8 * 12, 8));
  } else {
    EXPECT_STREQ(back.data() + m.nl_code + 18 * 12, "CODE12");
  }
  // A rewrite through the wrapper keeps the page readable by the plain read.
  std::snprintf(back.data() + kJrDesc, 21, "Changed");
  nljrn_sql_rewritex(handle_, back.data(), x.data());
  ASSERT_GE(*fw::Geterrcode(), 0);
  std::vector<char> again(kNljrnFullRow);
  std::snprintf(key, sizeof key, "J1            ");
  nljrn_sql_read(handle_, key, 0, again.data());
  ASSERT_GE(*fw::Geterrcode(), 0);
  EXPECT_STREQ(again.data() + kJrDesc, "Changed");
  // Ties the test parameter to the layout the framework really uses, so a company set up the wrong
  // way cannot pass unnoticed.
  EXPECT_EQ(Sql(), fw::Ansisql());
}

std::string ParamName(const testing::TestParamInfo<std::tuple<Engine, const char*>>& info) {
  return std::string(tptest::EngineName(std::get<0>(info.param))) + "_" +
         std::get<1>(info.param);
}

// Combines every engine with both layouts; the name function joins the two parts with an
// underscore.
INSTANTIATE_TEST_SUITE_P(Engines, NljrnWrapperTest,
                         testing::Combine(tptest::AllEngines(), testing::Values("sql", "native")),
                         ParamName);

}  // namespace
}  // namespace tp
