// The commitment audit file "prcom.out" and the converter of 31-line document
// rows, on a fresh company of each engine (the converter also on both row
// layouts).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures/company.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "projects/com_audit.h"
#include "projects/com_rows.h"
#include "projects/com_summaries.h"
#include "projects/docrow31.h"
#include "table/accessors.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using comrow::PutD;
using comrow::PutI;
using comrow::PutT;

// The comparison is byte for byte, so the newlines and tabs count too. With no rows to print, the
// file holds this text and nothing more.
constexpr const char* kTitle = "\n\t\tPROJECT COMMITMENTS RECORDS :-\n\n";

// Binary mode keeps line ends as written. A file that cannot be opened gives an empty string
// rather than an error, so a missing audit file shows up as a text mismatch in the caller.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The base fixture supplies a fresh company per test and engine. Rows go in through Row,
// com_audit_file prints them to prcom.out in the company's directory, and ReadFile brings the
// result back for comparison with literal text.
class ComAuditTest : public tptest::TableEngineTest {
 protected:
  std::string OutPath() const { return company().dir() + "/prcom.out"; }
  // A prco.m row: project, expense code, stage digit, document, line and
  // sequence of key 1; key 2 from the same fields; keys 3 and 4.
  static void Row(const char* project, const char* stage, int sequence, int transdate) {
    // Zeroed first, so that fields shorter than their arrays stay terminated.
    ProjectKey k{};
    std::snprintf(k.project, sizeof k.project, "%s", project);
    std::snprintf(k.expense, sizeof k.expense, "LAB-01");
    std::snprintf(k.period, sizeof k.period, "202601");
    std::snprintf(k.stage, sizeof k.stage, "%s", stage);
    std::snprintf(k.document, sizeof k.document, "PO1");
    std::snprintf(k.line, sizeof k.line, "0001");
    // Right-aligning to six places keeps text order equal to number order: "     2" sorts before "
    // 10", which left-aligned digits would not do.
    std::snprintf(k.sequence, sizeof k.sequence, "%6d", sequence);
    // Fields that are not set below stay empty, and the expected block relies on this: fulfilled,
    // period, year, GRN number and currency print as "||".
    char row[prcorow::kRecordLength] = {};
    char packed[128];
    com_project_key1(k, packed);
    // The key parts take 20 + 20 + 6 + 1 + 10 + 4 + 6 = 67 characters, and the 68th byte is left
    // for the terminator. Key 2 has the same length because it only puts the expense before the
    // project.
    std::memcpy(row, packed, 68);
    com_project_key2(k, packed);
    std::memcpy(row + prcorow::kKey2, packed, 68);
    // Ten characters of document, four of line and six of sequence make 20, plus a terminator. Key
    // 4 uses another document and line (RQ1, 0002) so that printing one key under the other's
    // heading would fail the comparison.
    PutT(row, prcorow::kKey3, 21, "PO1       0001" + comrow::Pad(k.sequence, 6));
    PutT(row, prcorow::kKey4, 21, "RQ1       0002" + comrow::Pad(k.sequence, 6));
    PutT(row, prcorow::kTranstype, 2, "C");
    PutT(row, prcorow::kSource, 3, "PO");
    PutT(row, prcorow::kGlCode, 17, "4000");
    PutT(row, prcorow::kDescription, 41, "Bricks");
    PutI(row, prcorow::kTransdate, transdate);
    // The amounts all differ, and one is negative, so two swapped columns or a lost sign would
    // show in the printed block.
    PutD(row, prcorow::kExrate, 1.5);
    PutD(row, prcorow::kTransvalue, 100.25);
    PutD(row, prcorow::kBasevalue, 66.833333);
    PutD(row, prcorow::kOsTransvalue, 40);
    PutD(row, prcorow::kOsBasevalue, -2.5);
    ASSERT_EQ(prco_write(row, 4, 1), 1);
  }
};

TEST_P(ComAuditTest, EmptyTableGivesTheTitleOnly) {
  // An older file is overwritten.
  { std::ofstream(OutPath()) << "old contents that must go\n"; }
  // The stream above was a temporary, so its text is already flushed and closed here. Equality
  // with the bare title then shows that the run truncates the file instead of appending to it.
  EXPECT_EQ(com_audit_file(), 0);
  EXPECT_EQ(ReadFile(OutPath()), kTitle);
}

// P2 is written before P1, so finding P1's block first shows that the output follows the key and
// not the order of writing. The two rows also differ in stage and date, which covers both TYPE
// texts and both forms of the date line.
TEST_P(ComAuditTest, BlocksInKeyOrderWithLiteralLabels) {
  Row("P2", "2", 1, 0);
  const int day = 46023;  // any day number: its date text is printed
  Row("P1", "1", 1, day);
  ASSERT_EQ(com_audit_file(), 0);
  const std::string text = ReadFile(OutPath());
  char date[16];
  // The expected date comes from the same conversion routine, so the test does not fix a date
  // format of its own.
  fw::datconv(date, day);
  const std::string dash(80, '-');
  // Labels are matched literally, with their spelling, uneven spacing and the "|-" ends of key 2.
  // Stage "1" must print as REQUISITION, and doubles carry six decimals, so 1.5 becomes 1.500000.
  const std::string block1 =
      dash + "\n" + "KEY 1   :- \n\n" +
      "PROJECT :- |P1                  |\n"
      "EXPENSE :- |LAB-01              |\n"
      "PERIOD  :- |202601|\n"
      "TYPE    :- REQUISITION\n"
      "REQ/ORDER :-|PO1       |\n"
      "LINE NO   :-|0001|\n"
      "SEQ  NO   :-|     1|\n\n\n"
      "KEY 2   :-  \n\n"
      "EXPENSE :- |LAB-01              |-\n"
      "PROJECT :- |P1                  |-\n"
      "PERIOD  :- |202601|\n"
      "TYPE    :- REQUISITION\n"
      "REQ/ORDER :-|PO1       |\n"
      "LINE NO   :-|0001|\n"
      "SEQ  NO   :-|     1|\n\n\n"
      "KEY 3:- \n\n"
      "REQUISITION/ORDER :- |PO1       |\n"
      "LINE NO :-|0001|\n"
      "SEQ  NO :-|     1|\n\n\n"
      "KEY 4:- \n\n"
      "REQUISITION :- |RQ1       |\n"
      "LINE NO :-|0002|\n"
      "SEQ  NO :-|     1|\n\n\n"
      "DATA :-\n\n"
      "TRANS TYPE  :- |C|\n"
      "SOURCE      :- |PO|\n"
      "FULFILLED   :- ||\n"
      "G/L CODE    :- |4000|\n"
      "PERIOD      :- ||\n"
      "YEAR        :- ||\n"
      "GRN/INV/NO  :- ||\n"
      "DESCRIPTION :- |Bricks|\n"
      "CURRENCY    :- ||\n"
      "TRANSDATE :- |" +
      date +
      "|\n"
      "EXCHANGE RATE        :- 1.500000\n"
      "TRANSCTION VALUE     :- 100.250000\n"
      "BASE VALUE           :- 66.833333\n"
      "TRANSCTION O/S VALUE :- 40.000000\n"
      "BASE O/S VALUE       :- -2.500000\n";
  ASSERT_EQ(text.substr(0, std::strlen(kTitle)), kTitle);
  // Strictly greater, because something must follow the first block. It also protects the later
  // substr, which throws when its start lies beyond the end of the text.
  ASSERT_GT(text.size(), std::strlen(kTitle) + block1.size());
  EXPECT_EQ(text.substr(std::strlen(kTitle), block1.size()), block1);
  // The second block is the order row (stage "2"), with no transaction date.
  const std::string rest = text.substr(std::strlen(kTitle) + block1.size());
  EXPECT_EQ(rest.find(dash), 0u);
  EXPECT_NE(rest.find("PROJECT :- |P2                  |\n"), std::string::npos);
  EXPECT_NE(rest.find("TYPE    :- ORDER\n"), std::string::npos);
  // The newline in the search text matters: the labels "REQUISITION/ORDER :-" and "REQUISITION :-"
  // occur in an order block as well, but only the TYPE line ends right after the word.
  EXPECT_EQ(rest.find("REQUISITION\n"), std::string::npos);
  EXPECT_NE(rest.find("TRANSDATE :- ||\n"), std::string::npos);
  // Searching from position 1 skips the block's own rule: only 79 of its 80 dashes are left from
  // there, so a match could only come from a third block.
  EXPECT_EQ(rest.find(dash, 1), std::string::npos) << "two rows, two blocks";
}

TEST_P(ComAuditTest, FileThatCannotBeCreatedEndsTheRunAsAFailure) {
  // A directory cannot be opened for writing as a file, whatever rights the test process has.
  ASSERT_EQ(::mkdir(OutPath().c_str(), 0755), 0);  // a directory stands in the way
  try {
    // The failure is not reported through the return value: the end of the run arrives as a
    // ProgramEnd exception. Returning normally reaches FAIL, and an exception of another type is
    // not caught here, so the framework reports it.
    com_audit_file();
    FAIL() << "the run should have ended";
  } catch (const fw::ProgramEnd& end) {
    EXPECT_NE(end.status, 0);
    EXPECT_EQ(end.message, "Failed to open prcom.out");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ComAuditTest, tptest::AllEngines(), tptest::EngineParamName);

// ---------------------------------------------------------------------------
// 31-line document rows

// Per-line groups of the memory row (position, element size, text) and the
// single groups.
struct Group {
  int at;
  int size;
  // True for character fields, which end at a NUL. The others hold binary values, in which a zero
  // byte is ordinary data, so PatternRow leaves their bytes alone.
  bool text;
};
// Each entry covers 31 elements, and the entries join up without gaps: 100 + 18 * 31 = 658 is
// where the next one starts. Where the chain breaks off, kSingles fills the hole, for example from
// 1960 to 2026. An offset or size changed here must keep that fit.
constexpr Group kLineGroups[] = {
    {100, 18, true},   {658, 8, false},   {906, 4, true},    {1030, 8, false}, {1278, 22, true},
    {2026, 4, true},   {2150, 4, true},   {2274, 4, true},   {2398, 2, true},  {2460, 2, true},
    {2522, 2, true},   {2584, 2, true},   {2682, 8, false},  {2930, 8, false}, {3178, 8, false},
    {3445, 22, true},  {4127, 22, true},
};
constexpr Group kSingles[] = {
    {1960, 4, true},   {1964, 10, true},  {1974, 26, true}, {2000, 26, true}, {2646, 12, true},
    {2658, 12, true},  {2670, 12, true},  {3426, 2, true},  {3428, 11, true}, {3439, 2, true},
    {3441, 4, false},
};

// A memory row with a recognisable byte everywhere; every text holds as many
// characters as fit (no NUL inside its element) so that an unbounded copy
// would run into the next element.
std::vector<char> PatternRow() {
  std::vector<char> row(kDocRow31MemoryLength);
  // The values run from 1 to 200 and are never zero, so a byte the converter cleared cannot be
  // mistaken for one it copied.
  for (int i = 0; i < kDocRow31MemoryLength; ++i) row[i] = static_cast<char>(1 + i % 200);
  auto text = [&](int at, int size, int line) {
    std::memset(row.data() + at, 'A' + line % 26, static_cast<size_t>(size));
  };
  for (const Group& g : kLineGroups) {
    if (!g.text) continue;
    for (int l = 0; l < 31; ++l) text(g.at + g.size * l, g.size, l);
  }
  for (const Group& g : kSingles) {
    if (g.text) text(g.at, g.size, 0);
  }
  return row;
}

// A length of zero counts as all zero.
bool AllZero(const char* p, int n) {
  for (int i = 0; i < n; ++i) {
    if (p[i] != '\0') return false;
  }
  return true;
}

// Checks that `back` holds what `full` holds in lines 1-10 and the single
// groups, and nothing in lines 11-31.
void ExpectFirstTenLines(const std::vector<char>& full, const std::vector<char>& back) {
  // The first 100 bytes lie before the groups and must come through unchanged.
  EXPECT_EQ(std::memcmp(back.data(), full.data(), 100), 0) << "header";
  for (const Group& g : kLineGroups) {
    for (int l = 0; l < 31; ++l) {
      const int at = g.at + g.size * l;
      // For the group at 658, bytes 658 to 737 must match and bytes 738 to 905 must be zero.
      if (l < 10) {
        EXPECT_EQ(std::memcmp(back.data() + at, full.data() + at, g.size), 0)
            << "group " << g.at << " line " << l + 1;
      } else {
        EXPECT_TRUE(AllZero(back.data() + at, g.size)) << "group " << g.at << " line " << l + 1;
      }
    }
  }
  for (const Group& g : kSingles) {
    EXPECT_EQ(std::memcmp(back.data() + g.at, full.data() + g.at, g.size), 0) << g.at;
  }
}

TEST(DocRow31ConvertTest, MemoryToSqlAndBackKeepsTenLinesWithinTheirWidths) {
  const std::vector<char> full = PatternRow();
  std::vector<char> sql(kDocRow31SqlLength, 'x'), back(kDocRow31MemoryLength, 'x');
  std::vector<char> source = full;
  // The first argument gives the direction: 1 fills the SQL row from the memory row, 0 goes back.
  // The memory row is the last argument both ways.
  docrow31_convert(1, sql.data(), source.data());
  EXPECT_EQ(source, full) << "the memory row is not changed";
  // Where the SQL form keeps the groups.
  EXPECT_EQ(std::memcmp(sql.data() + 280, full.data() + 658, 80), 0);
  EXPECT_EQ(std::memcmp(sql.data() + 1257, full.data() + 3441, 4), 0);
  // The 4-byte single at 1257 ends at 1261, the 22-byte texts of the group before this one take
  // 220 more, and 1261 + 220 = 1481.
  EXPECT_EQ(std::memcmp(sql.data() + 1481, full.data() + 4127, 220), 0);
  docrow31_convert(0, sql.data(), back.data());
  ExpectFirstTenLines(full, back);
}

TEST(DocRow31ConvertTest, TextsStopAtTheirTerminator) {
  std::vector<char> full(kDocRow31MemoryLength, '\0');
  // Ten bytes are two letters, the NUL and the seven of "garbage", so there is text behind the
  // terminator that must not travel.
  std::memcpy(full.data() + 100, "AB\0garbage", 10);  // line text 1 of line 1
  std::vector<char> sql(kDocRow31SqlLength), back(kDocRow31MemoryLength);
  docrow31_convert(1, sql.data(), full.data());
  EXPECT_STREQ(sql.data() + 100, "AB");
  // The element is 18 bytes wide; "AB" and its NUL use three, which leaves 15 to check.
  EXPECT_TRUE(AllZero(sql.data() + 103, 15)) << "nothing after the terminator";
  docrow31_convert(0, sql.data(), back.data());
  EXPECT_STREQ(back.data() + 100, "AB");
  EXPECT_TRUE(AllZero(back.data() + 103, 15));
}

// The parameter pairs an engine with a row layout. The fixture opens a document table whose record
// length suits the layout, and the tests always hand over memory rows, so any conversion has to
// happen inside the docrow31 calls.
class DocRow31Test : public ::testing::TestWithParam<std::tuple<tptest::Engine, const char*>> {
 protected:
  void SetUp() override {
    company_ = std::make_unique<tptest::TestCompany>(std::get<0>(GetParam()), "",
                                                     std::get<1>(GetParam()));
    if (company_->skipped()) GTEST_SKIP() << company_->error();
    ASSERT_TRUE(company_->ok()) << company_->error();
    *fw::Geterrcode() = 0;
    // The caller's document table: it stores the row of the company's layout.
    const int reclen = Sql() ? kDocRow31SqlLength : kDocRow31MemoryLength;
    // The length given here must agree with the company's layout, since the docrow31 calls store
    // the short SQL row or the full memory row accordingly.
    ASSERT_EQ(fw::dbi_create("podoc31.m", 0, reclen, -1, 1, 0, 10, 0, 0), 0);
    handle_ = fw::dbi_open("podoc31.m", fw::kOpenUpdate);
    ASSERT_GE(handle_, 0);
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when no table was opened. The order matters too:
    // the handle is closed and the run ended while the company still exists.
    if (company_ && company_->ok()) {
      fw::dbi_close(handle_);
      tptest::EndRun();
    }
    company_.reset();
  }
  // The parameter is turned into a string first, because comparing two char pointers would compare
  // addresses and not text.
  bool Sql() const { return std::string(std::get<1>(GetParam())) == "sql"; }
  std::vector<char> Row(const char* key) {
    std::vector<char> row = PatternRow();
    // The key is blank-padded to ten characters, so "DOC1" is stored with six blanks and no
    // terminator. The rest of the header keeps the pattern bytes.
    std::memset(row.data(), ' ', 10);
    std::memcpy(row.data(), key, std::strlen(key));
    return row;
  }
  std::unique_ptr<tptest::TestCompany> company_;
  int handle_ = -1;
};

TEST_P(DocRow31Test, RoundTripKeepsLinesOneToTenOnTheSqlLayout) {
  const std::vector<char> row = Row("DOC1");
  docrow31_write(handle_, row.data());
  ASSERT_GE(*fw::Geterrcode(), 0);
  // The filler shows up in the comparison if the read leaves part of the row unwritten.
  std::vector<char> back(kDocRow31MemoryLength, 'q');
  char key[32] = "DOC1";
  docrow31_read(handle_, key, 0, back.data());
  ASSERT_GE(*fw::Geterrcode(), 0);
  if (Sql()) {
    ExpectFirstTenLines(row, back);
  } else {
    EXPECT_EQ(back, row) << "the native layout stores the memory row";
  }
  // The layout asked for in the parameter must be the one the framework really runs with, or the
  // branch above would have checked the wrong expectation.
  EXPECT_EQ(Sql(), fw::Ansisql());
  // Read-next from a position before the row finds it the same way.
  std::vector<char> next(kDocRow31MemoryLength, 'q');
  char start[32] = "DOC0";
  // No row has the key DOC0, so this read serves only to place the position ahead of DOC1, and its
  // error code is not checked.
  ARead(handle_, fw::kReadDirect, start, 1, 0, nullptr, 0);
  docrow31_read_next(handle_, start, 0, next.data());
  ASSERT_GE(*fw::Geterrcode(), 0);
  EXPECT_EQ(next, back);
}

// The two reads treat the caller's buffer differently on failure: a direct read that finds nothing
// leaves it alone, while a read-next beyond the last row zeroes it. Code that reuses a buffer
// between calls depends on this.
TEST_P(DocRow31Test, FailedReads) {
  const std::vector<char> row = Row("DOC1");
  docrow31_write(handle_, row.data());
  ASSERT_GE(*fw::Geterrcode(), 0);
  // A missing key leaves the caller's row as it was.
  std::vector<char> mine(kDocRow31MemoryLength, 'q');
  char key[32] = "NOPE";
  docrow31_read(handle_, key, 0, mine.data());
  EXPECT_EQ(*fw::Geterrcode(), -2);
  EXPECT_EQ(mine, std::vector<char>(kDocRow31MemoryLength, 'q'));
  // Reading past the end clears it.
  char after[32] = "ZZZZ";
  // ZZZZ sorts after DOC1, the only row, so there is nothing left to return.
  docrow31_read_next(handle_, after, 0, mine.data());
  EXPECT_EQ(*fw::Geterrcode(), -4);
  EXPECT_EQ(mine, std::vector<char>(kDocRow31MemoryLength, '\0'));
  // A second row with the same key is refused.
  docrow31_write(handle_, row.data());
  EXPECT_EQ(*fw::Geterrcode(), -3);
}

std::string LayoutName(
    const testing::TestParamInfo<std::tuple<tptest::Engine, const char*>>& info) {
  // Test names allow only letters, digits and underscores and must be unique, hence the engine
  // name joined to the layout by an underscore.
  return std::string(tptest::EngineName(std::get<0>(info.param))) + "_" +
         std::get<1>(info.param);
}

// Combine pairs each engine with both layouts, so the tests run twice per engine.
INSTANTIATE_TEST_SUITE_P(Engines, DocRow31Test,
                         testing::Combine(tptest::AllEngines(), testing::Values("sql", "native")),
                         LayoutName);

}  // namespace
}  // namespace tp
