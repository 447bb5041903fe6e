// Commitments of an order line per NL code split, in the currency and gross
// forms, with project rows, re-commits and their conversion rows, on a fresh
// company of each engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "projects/com_commit.h"
#include "projects/com_gross.h"
#include "projects/com_history.h"
#include "projects/com_rows.h"
#include "projects/com_summaries.h"
#include "projects/commitments.h"
#include "salesdocs/po_keys.h"
#include "table/accessors.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using comrow::GetD;
using comrow::GetT;
using comrow::Pad;
using comrow::PutD;
using comrow::PutT;

constexpr const char* kOrderLine = "PO1       0001";

// One order line worth 100 is split 60 to code 4000, which has a project, and 40 to code 5000,
// which has none. A test sets the features and keys, builds the records with Order, runs Commit
// and then reads history, project and summary rows back.
class ComCommitTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    // The base SetUp may have skipped the test, and that does not stop this function by itself.
    if (IsSkipped()) return;
    // Starts without DA0585, so only the currency form is written unless a test asks for more.
    Features("");
    Set("PR_INSTAL", "YES");
    Set("NLBASECURR", "GBP");
    Set("BASECURR", "GBP");
    Set("LOCALDEC", "2");
    // Together these give the period "202601" under which the project and summary rows are looked
    // up.
    Set("POYEAR", "26");
    Set("POPERIOD", "1");
    char row[1024] = {};
    PutT(row, 0, 21, Pad("LAB", 20));
    PutT(row, 21, 11, Pad("LAB", 10));
    PutT(row, 32, 2, "E");
    ASSERT_EQ(prer_write(row, 4, 1), 1);
    std::memset(row, 0, sizeof row);
    PutT(row, 0, 21, Pad("P1", 20));
    PutT(row, 21, 41, Pad("", 20) + Pad("P1", 20));
    ASSERT_EQ(prpj_write(row, 4, 1), 1);
    Split(1, "4000", 60, true);
    Split(2, "5000", 40, false);
  }
  void TearDown() override {
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    po_keys_reset();
    tptest::TableEngineTest::TearDown();
  }
  // Adds to the fixed DA0269. Both caches are cleared after the variable is set, since lookups
  // made earlier would otherwise hide the change.
  static void Features(const std::string& extra) {
    const std::string f = "DA0269" + (extra.empty() ? "" : "," + extra);
    setenv("TALLYPORT_FEATURES", f.c_str(), 1);
    features_reset_caches();
    po_keys_reset();
  }
  static void Set(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0);
  }
  static void Split(int no, const char* nl, double value, bool project) {
    char split[splitrow::kRowLength] = {};
    PutT(split, 0, 16, std::string("O") + kOrderLine);
    char n[8];
    std::snprintf(n, sizeof n, "%6d", no);
    PutT(split, splitrow::kSplit, 7, n);
    PutT(split, splitrow::kNlCode, 17, nl);
    PutD(split, splitrow::kValue, value);
    ASSERT_EQ(file_write(kPonlcodeTable, 4, split, 1), 1);
    // A split without a project gets no row in the second table, and that is what keeps it out of
    // the project figures.
    if (!project) return;
    char ext[splitrow::kProjectRowLength] = {};
    // The first 30 bytes are shared with the split row, so the two belong to the same line and
    // split number.
    std::memcpy(ext, split, 30);
    PutT(ext, splitrow::kProject, 21, "P1");
    PutT(ext, splitrow::kExpense, 21, "LAB");
    ASSERT_EQ(file_write(kPonlextTable, 4, ext, 1), 1);
  }
  // Order header and line records: second order quantity q2, received and
  // invoiced quantities, unit price; conversion quantities at 229 and 237.
  struct Records {
    // The parentheses are needed: braces around 1700 and '\0' would make a list of two characters
    // instead of 1700 zeros.
    std::vector<char> document = std::vector<char>(1700, '\0');
    std::vector<char> line = std::vector<char>(700, '\0');
  };
  static Records Order(double q2, double received, double invoiced, double price,
                       double conv1 = 0, double conv2 = 0) {
    Records r;
    r.document[0] = 'O';
    PutT(r.document.data(), 1, 11, "PO1");
    r.line[0] = 'O';
    // The record letter takes byte 0, so the offsets below count from the row behind it.
    char* row = r.line.data() + 1;
    PutT(row, 0, 15, kOrderLine);
    PutT(row, 78, 41, "Bricks");
    PutD(row, 389, q2);
    PutD(row, 397, received);
    PutD(row, 405, invoiced);
    PutD(row, 421, price);
    // Left at 0, these produce no conversion rows.
    PutD(row, 229, conv1);
    PutD(row, 237, conv2);
    return r;
  }
  static void Commit(const Records& r, int recommit, char* out_key, char* text) {
    const bool da0585 = using_da0585() != 0;
    // Without DA0585 the currency form is always written and the gross form never. With it,
    // NLCOMMCURR and NLCOMMGRS decide separately, so one, both or neither may be active. A handle
    // of -1 stands for a form that is off. The condition groups as (!da0585 || key) ? handle : -1.
    const int currency = !da0585 || syskey_yes("NLCOMMCURR", "00") ? file_handle(kNlcohisTable, 2)
                                                                    : -1;
    const int gross = da0585 && syskey_yes("NLCOMMGRS", "00") ? file_handle(kNlcohisgTable, 2)
                                                               : -1;
    char link[38] = {};
    com_line_commit("O", r.document.data(), r.line.data(), 0, link,
                    file_handle(kPonlcodeTable, 1), currency, -1, gross, recommit, out_key,
                    text);
  }
  // The caller gives the split number as well as the code because both are in the key: code 5000
  // is found only under split 2.
  static bool History(bool gross, const char* nl, int split, int seq, char* row) {
    char k[64];
    std::snprintf(k, sizeof k, "%-16.16s2%-14.14s%6d%6d", nl, kOrderLine, split, seq);
    char x[cohisrow::kXLength];
    const int table = gross ? kNlcohisgTable : kNlcohisTable;
    file_select_ext(table, -1, 0);
    return file_readx(table, 4, -1, 'D', 1, k, 0, row, x, 0, 0, 0) == 1;
  }
  // Document, line and stage are fixed, so sequence and form alone choose the row. Neither split
  // nor code is in this key.
  static bool Project(bool gross, int seq, char* row) {
    ProjectKey k{};
    std::snprintf(k.project, sizeof k.project, "P1");
    std::snprintf(k.expense, sizeof k.expense, "LAB");
    std::snprintf(k.period, sizeof k.period, "202601");
    std::snprintf(k.stage, sizeof k.stage, "2");
    std::snprintf(k.document, sizeof k.document, "PO1");
    std::snprintf(k.line, sizeof k.line, "0001");
    std::snprintf(k.sequence, sizeof k.sequence, "%6d", seq);
    char key[128];
    com_project_key1(k, key);
    return (gross ? prcog_read : prco_read)(row, 0, 4, 'D', 1, key) == 1;
  }
  // A missing summary row gives 0, so this cannot tell an absent row from one whose total is zero.
  static double Summary(bool gross) {
    char key[64];
    std::snprintf(key, sizeof key, "%-20.20s%-6.6s", "P1", "202601");
    char row[64] = {};
    if (file_read(gross ? 1039 : 355, 4, 'D', 1, key, 0, row, 0) != 1) return 0;
    return GetD(row, 43);
  }
};

// The line is worth 10 * 10 = 100, and the splits receive exactly their own 60 and 40. The project
// summary stops at 60 because the second split has no project.
TEST_P(ComCommitTest, EachSplitIsCommittedWithItsProject) {
  const Records r = Order(10, 0, 0, 10);
  char out[44] = {};
  char text[16] = {};
  Commit(r, 0, out, text);
  char row[cohisrow::kRowLength];
  ASSERT_TRUE(History(false, "4000", 1, 1, row));
  EXPECT_EQ(GetT(row, cohisrow::kTranstype, 2), "C");
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kTransvalue), 60);
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 60);
  EXPECT_EQ(GetT(row, cohisrow::kOrderKey, 43).substr(0, 14), kOrderLine);
  ASSERT_TRUE(History(false, "5000", 2, 1, row));
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kTransvalue), 40);
  EXPECT_FALSE(History(true, "4000", 1, 1, row)) << "no gross form without DA0585";
  EXPECT_STREQ(out, "") << "the out key is for re-commits only";
  char p[prcorow::kRecordLength];
  ASSERT_TRUE(Project(false, 1, p));
  EXPECT_DOUBLE_EQ(GetD(p, prcorow::kOsBasevalue), 60);
  EXPECT_DOUBLE_EQ(Summary(false), 60);
  // A second commit of the line starts a new sequence of each commitment.
  Commit(r, 0, out, text);
  ASSERT_TRUE(History(false, "4000", 1, 2, row));
  EXPECT_EQ(GetT(row, cohisrow::kTranstype, 2), "C");
  // The new sequence is added to the first one and does not replace it: 60 + 60 = 120.
  EXPECT_DOUBLE_EQ(Summary(false), 120);
}

// The counterpart of the default setting: with DA0585 on and NLCOMMCURR empty, the currency handle
// is -1, so neither currency history nor its project row may appear, while the gross tables get
// the same 60.
TEST_P(ComCommitTest, OnlyTheGrossFormUnderItsKey) {
  Features("DA0585");
  Set("NLCOMMCURR", "");
  Set("NLCOMMGRS", "YES");
  const Records r = Order(10, 0, 0, 10);
  char out[44] = {};
  char text[16] = {};
  Commit(r, 0, out, text);
  char row[cohisrow::kRowLength];
  EXPECT_FALSE(History(false, "4000", 1, 1, row));
  ASSERT_TRUE(History(true, "4000", 1, 1, row));
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kTransvalue), 60);
  char p[prcorow::kRecordLength];
  EXPECT_FALSE(Project(false, 1, p));
  ASSERT_TRUE(Project(true, 1, p));
  EXPECT_DOUBLE_EQ(Summary(true), 60);
}

TEST_P(ComCommitTest, RecommitConsumesReceivedInCurrencyAndInvoicedInGross) {
  Features("DA0585");
  Set("NLCOMMCURR", "YES");
  Set("NLCOMMGRS", "YES");
  // Ordered 10 at 10.00, received 5, invoiced 3; conversion quantities 5
  // received and 3 invoiced.
  const Records r = Order(10, 5, 3, 10, 5, 3);
  char out[44] = {};
  char text[16] = {};
  Commit(r, 1, out, text);
  char row[cohisrow::kRowLength];
  // Currency: 60% of 50 consumed; gross: 60% of 30.
  ASSERT_TRUE(History(false, "4000", 1, 1, row));
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kTransvalue), 60);
  // 60 - 60% of 50 = 30. The gross row further down has 60 - 60% of 30 = 42. The full value of 60
  // stays on both rows; only the outstanding part shrinks.
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 30);
  ASSERT_TRUE(History(true, "4000", 1, 1, row));
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 42);
  // The conversion rows after each commitment row.
  ASSERT_TRUE(History(false, "4000", 1, 2, row));
  EXPECT_EQ(GetT(row, cohisrow::kTranstype, 2), "G") << "more received than invoiced";
  // The conversion row records the consumed part as a negative value. It does not reduce the
  // commitment a second time, or the outstanding 30 above would be 0.
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kTransvalue), -30);
  EXPECT_EQ(GetT(row, cohisrow::kGrninvno, 11), "CONV      ");
  EXPECT_STREQ(text, "CONV    ");
  ASSERT_TRUE(History(true, "4000", 1, 2, row));
  EXPECT_EQ(GetT(row, cohisrow::kTranstype, 2), "A");
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kTransvalue), -18);
  ASSERT_TRUE(History(false, "5000", 2, 2, row));
  // 40% of the 50 received, with the sign turned.
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kTransvalue), -20);
  // The out key names the last currency commitment row.
  EXPECT_EQ(std::string(out).substr(0, 4), "5000");
  // The project rows of the split with a project: commitment and conversion.
  char p[prcorow::kRecordLength];
  ASSERT_TRUE(Project(false, 1, p));
  EXPECT_DOUBLE_EQ(GetD(p, prcorow::kOsTransvalue), 30);
  ASSERT_TRUE(Project(false, 2, p));
  EXPECT_DOUBLE_EQ(GetD(p, prcorow::kTransvalue), -30);
  ASSERT_TRUE(Project(true, 2, p));
  EXPECT_DOUBLE_EQ(GetD(p, prcorow::kTransvalue), -18);
}

// A line value of 0 would mean dividing by zero, so 1 takes its place and the share of the first
// split becomes 60 / 1 = 60. Applied to the 50 received, that is 3000, far above the commitment of
// 60, and the outstanding value stops at 0 instead of going negative.
TEST_P(ComCommitTest, LineValueZeroCountsAsOneAndOutstandingStaysAtZero) {
  // No order quantity: each share is the split value itself, so the
  // consumed part exceeds the commitment; the outstanding value is 0.
  const Records r = Order(0, 5, 3, 10);
  char out[44] = {};
  char text[16] = {};
  Commit(r, 1, out, text);
  char row[cohisrow::kRowLength];
  ASSERT_TRUE(History(false, "4000", 1, 1, row));
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kTransvalue), 60);
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 0);
  // Order was called without the conversion quantities. Received and invoiced amounts alone reduce
  // the outstanding value but add no row.
  EXPECT_FALSE(History(false, "4000", 1, 2, row)) << "no conversion quantities: no conversion";
}

// Runs the tests once per engine; the name function puts the engine into the test name, so a
// failure shows where it happened.
INSTANTIATE_TEST_SUITE_P(Engines, ComCommitTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
