// Gross receipts against commitments and their removal, and the document
// line texts they name, on a fresh company of each engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/features.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "projects/com_gross.h"
#include "projects/com_history.h"
#include "projects/com_rows.h"
#include "projects/com_summaries.h"
#include "projects/commitments.h"
#include "salesdocs/po_keys.h"
#include "table/accessors.h"
#include "table/extension_rows.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using comrow::GetD;
using comrow::GetT;
using comrow::Pad;
using comrow::PutD;
using comrow::PutT;

// Checks how gross receipts are set against a commitment and taken off again, and how a reference
// such as O12345/12 is split into document and line. SetUp writes the order header, line, split
// and project row, and a commitment of 100 in both the gross history and the project commitments.
// A receipt adds a row with sequence 2 to both and lowers the outstanding values of sequence 1;
// the purge restores them. Key and LineKey name the same order line in the two tables' formats, so
// they have to change together.
struct RefCase {
  const char* text;
  const char* document;
  const char* reference;
};

TEST(ComRefSplitTest, DocumentAndLine) {
  // A full reference is 14 characters: the document padded to ten, then the line right-aligned in
  // four. Trailing blanks of the line are dropped, so "3   " ends as three blanks and a 3, while
  // the blank in " 7" becomes a zero.
  const RefCase cases[] = {
      {"O12345/12", "O12345", "O12345      12"},
      {"R000123/ 7", "R000123", "R000123     07"},
      {"O1/3   ", "O1", "O1           3"},
      {"ABCDEFGHIJKL/1", "ABCDEFGHIJ", ""},  // no "/" among the first ten: no line
      {"NOSLASH", "NOSLASH", ""},
      {"", "", ""},
  };
  for (const RefCase& c : cases) {
    char doc[16], ref[16];
    com_ref_split(doc, ref, c.text);
    EXPECT_STREQ(doc, c.document) << c.text;
    EXPECT_STREQ(ref, c.reference) << c.text;
  }
}

class ComGrossTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    if (IsSkipped()) return;
    setenv("TALLYPORT_FEATURES", "DA0585,DA0269", 1);
    features_reset_caches();
    po_keys_reset();
    Set("NLCOMMCURR", "YES");
    Set("NLCOMMGRS", "YES");
    Set("PR_INSTAL", "YES");
    Set("NLBASECURR", "GBP");
    Set("BASECURR", "GBP");
    Set("LOCALDEC", "2");
    Set("POYEAR", "26");
    Set("POPERIOD", "1");
    // Expense code and project for the summaries.
    char row[1024] = {};
    PutT(row, 0, 21, Pad("LAB-01", 20));
    PutT(row, 21, 11, Pad("LABOUR", 10));
    PutT(row, 32, 2, "E");
    ASSERT_EQ(prer_write(row, 4, 1), 1);
    // The buffer is cleared between rows, or the row for LABOUR would keep the text that the row
    // for LAB-01 has at 21.
    std::memset(row, 0, sizeof row);
    PutT(row, 0, 21, Pad("LABOUR", 20));
    PutT(row, 32, 2, "E");
    ASSERT_EQ(prer_write(row, 4, 1), 1);
    std::memset(row, 0, sizeof row);
    PutT(row, 0, 21, Pad("P1", 20));
    PutT(row, 21, 41, Pad("", 20) + Pad("P1", 20));
    ASSERT_EQ(prpj_write(row, 4, 1), 1);
    // Order O12345 line 12: header, line, split of NL code 4000 with project.
    char header[1613] = {};
    PutT(header, 0, 11, "O12345");
    ASSERT_EQ(file_write(kPoheadTable, 4, header, 1), 1);
    char line[640] = {};
    PutT(line, 0, 15, "O12345      12");
    PutT(line, 78, 41, "Bricks");
    ASSERT_EQ(file_write(kPodetTable, 4, line, 1), 1);
    char split[splitrow::kRowLength] = {};
    PutT(split, 0, 16, "OO12345      12");
    PutT(split, splitrow::kSplit, 7, "     1");
    PutT(split, splitrow::kNlCode, 17, "4000");
    PutD(split, splitrow::kValue, 100);
    ASSERT_EQ(file_write(kPonlcodeTable, 4, split, 1), 1);
    char ext[splitrow::kProjectRowLength] = {};
    // The first 30 bytes include the order line reference, so the project row belongs to the same
    // order line as the split just written.
    std::memcpy(ext, split, 30);
    PutT(ext, splitrow::kProject, 21, "P1");
    PutT(ext, splitrow::kExpense, 21, "LAB-01");
    ASSERT_EQ(file_write(kPonlextTable, 4, ext, 1), 1);
    // The gross commitment row and its project commitment line.
    char h[cohisrow::kRowLength] = {};
    char x[cohisrow::kXLength] = {};
    PutT(h, 0, 44, Key(1));
    PutT(h, cohisrow::kTranstype, 2, "C");
    PutD(h, cohisrow::kExrate, 1);
    // All four values start at 100 with a rate of 1, so transaction and base amounts move alike in
    // the checks.
    for (int at : {cohisrow::kTransvalue, cohisrow::kBasevalue, cohisrow::kOsTransvalue,
                   cohisrow::kOsBasevalue}) {
      PutD(h, at, 100);
    }
    file_select_ext(kNlcohisgTable, -1, 0);
    ASSERT_EQ(file_writex(kNlcohisgTable, 4, -1, h, x, 1, 0, 0), 1);
    char p[prcorow::kRecordLength] = {};
    char k[128];
    com_project_key1(LineKey(1), k);
    std::memcpy(p, k, 68);
    PutT(p, prcorow::kTranstype, 2, "C");
    for (int at : {prcorow::kTransvalue, prcorow::kBasevalue, prcorow::kOsTransvalue,
                   prcorow::kOsBasevalue}) {
      PutD(p, at, 100);
    }
    ASSERT_EQ(prcog_write(p, 4, 1), 1);
  }
  void TearDown() override {
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    po_keys_reset();
    tptest::TableEngineTest::TearDown();
  }
  static void Set(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0);
  }
  static std::string Key(int seq) {
    char k[64];
    std::snprintf(k, sizeof k, "%-16.16s2%-14.14s%6d%6d", "4000", "O12345      12", 1, seq);
    return k;
  }
  // The period 202601 agrees with POYEAR 26 and POPERIOD 1 in SetUp and with the period that
  // Summary reads. The line is right-aligned in four, as in Key.
  static ProjectKey LineKey(int seq) {
    ProjectKey k{};
    std::snprintf(k.project, sizeof k.project, "P1");
    std::snprintf(k.expense, sizeof k.expense, "LAB-01");
    std::snprintf(k.period, sizeof k.period, "202601");
    std::snprintf(k.stage, sizeof k.stage, "2");
    std::snprintf(k.document, sizeof k.document, "O12345");
    std::snprintf(k.line, sizeof k.line, "  12");
    std::snprintf(k.sequence, sizeof k.sequence, "%6d", seq);
    return k;
  }
  static bool History(int seq, char* row) {
    char k[64];
    std::snprintf(k, sizeof k, "%s", Key(seq).c_str());
    char x[cohisrow::kXLength];
    file_select_ext(kNlcohisgTable, -1, 0);
    return file_readx(kNlcohisgTable, 4, -1, 'D', 1, k, 0, row, x, 0, 0, 0) == 1;
  }
  static bool Project(int seq, char* row) {
    char k[128];
    com_project_key1(LineKey(seq), k);
    return prcog_read(row, 0, 4, 'D', 1, k) == 1;
  }
  // The commitment of P1 itself in the gross overall summary.
  static double Summary() {
    char key[64];
    std::snprintf(key, sizeof key, "%-20.20s%-6.6s", "P1", "202601");
    char row[64] = {};
    // A summary row that is not there counts as 0, so the test can take a difference whether or
    // not one existed beforehand.
    if (file_read(1039, 4, 'D', 1, key, 0, row, 0) != 1) return 0;
    return GetD(row, 43);
  }
};

TEST_P(ComGrossTest, ReceiptReducesTheOutstandingAndPurgeGivesItBack) {
  // Taken before the receipt, since SetUp writes the commitment rows directly and the check is on
  // the change, not on the total.
  const double summary_before = Summary();
  // 40 of the 100 is received: the outstanding values fall to 60 on the history and project
  // commitment rows, and new rows with sequence 2 hold the movement as -40.
  com_gross_receipt_post("GRN001", "O12345/12", "4000", "P1", "LAB-01", 40);
  char row[cohisrow::kRowLength];
  ASSERT_TRUE(History(1, row));
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 60);
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsBasevalue), 60);
  ASSERT_TRUE(History(2, row));
  EXPECT_EQ(GetT(row, cohisrow::kTranstype, 2), "R");
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kTransvalue), -40);
  EXPECT_EQ(GetT(row, cohisrow::kGrninvno, 11), "GRN001    ");
  EXPECT_EQ(GetT(row, cohisrow::kDescription, 41), "Bricks");
  char p[prcorow::kRecordLength];
  ASSERT_TRUE(Project(1, p));
  EXPECT_DOUBLE_EQ(GetD(p, prcorow::kOsTransvalue), 60);
  ASSERT_TRUE(Project(2, p));
  EXPECT_EQ(GetT(p, prcorow::kTranstype, 2), "R");
  EXPECT_DOUBLE_EQ(GetD(p, prcorow::kTransvalue), -40);
  EXPECT_DOUBLE_EQ(Summary() - summary_before, -40);

  // The purge has to undo the effects and not just delete the receipt rows: 60 + 40 = 100 on the
  // history and project rows, and the summary back at its first value.
  com_receipts_purge();
  ASSERT_TRUE(History(1, row));
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 100);
  EXPECT_FALSE(History(2, row)) << "no receipt row is left";
  ASSERT_TRUE(Project(1, p));
  EXPECT_DOUBLE_EQ(GetD(p, prcorow::kOsTransvalue), 100);
  EXPECT_FALSE(Project(2, p));
  EXPECT_DOUBLE_EQ(Summary(), summary_before);
}

TEST_P(ComGrossTest, NothingIsWrittenWithoutALineOrCommitment) {
  // No "/" among the first ten characters, an unknown NL code, a void line.
  com_gross_receipt_post("GRN001", "O12345    12", "4000", "P1", "LAB-01", 40);
  com_gross_receipt_post("GRN001", "O12345/12", "9999", "P1", "LAB-01", 40);
  char line[640] = {};
  char key[32] = "O12345      12";
  ASSERT_EQ(file_read(kPodetTable, 4, 'D', 1, key, 1, line, 0), 1);
  // The void line comes last because O12345/12 stays void from here on; set earlier, it would hide
  // whether the unknown NL code alone stops the posting.
  line[498] = 'V';
  ASSERT_EQ(file_rewrite(kPodetTable, 4, line), 1);
  com_gross_receipt_post("GRN001", "O12345/12", "4000", "P1", "LAB-01", 40);
  char row[cohisrow::kRowLength];
  ASSERT_TRUE(History(1, row));
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 100);
  EXPECT_FALSE(History(2, row));
}

// Runs the ComGrossTest cases once for each engine; ComRefSplitTest uses no table and runs once.
INSTANTIATE_TEST_SUITE_P(Engines, ComGrossTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
