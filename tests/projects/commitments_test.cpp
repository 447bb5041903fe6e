// Commitment release at purchase-invoice posting, the project commitment
// summaries, the outstanding commitment rules and the project actuals
// posting to pb lines, on a fresh company of each engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "foundation/systemkeys.h"
#include "framework/syskeys.h"
#include "projects/com_rows.h"
#include "projects/com_rules.h"
#include "projects/com_summaries.h"
#include "projects/commitments.h"
#include "projects/pb_actuals.h"
#include "maintenance/pb_links.h"
#include "table/accessors.h"
#include "table/extension_rows.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using comrow::GetD;
using comrow::GetT;
using comrow::PutD;
using comrow::PutI;
using comrow::PutT;

// The tests put commitment, project and waiting invoice rows into a company, make a release,
// summary or posting call, and read the result back through the record layer or plain SQL. A
// release is driven by an invoice reference: it takes the waiting rows of that reference, lowers
// outstanding values in the history and project rows, adds "A" rows and erases the waiting rows.
// The settings and pb line suites inherit the same fixture, and with it the project tree, expense
// codes and switches. Keys are built from shared constants, which is what makes the rows of one
// order line find each other.
constexpr const char* kDoc = "PO00000001";
constexpr const char* kLine = "0001";
constexpr const char* kPeriod = "202601";
// Invoice() cuts the reference to 24 characters, the same length that is passed to com_exists().
constexpr const char* kRef = "PI0001SUPP01   INV0001   ";  // prefix 6 + 18

// Gives 43 characters: code (16), "2", document (10), line (4), split and sequence (6 each). The
// split is fixed at 1, so the rows made from this key differ only in their sequence.
std::string ComKey(int sequence) {
  char k[64];
  std::snprintf(k, sizeof k, "%-16.16s2%-10.10s%-4.4s%6d%6d", "4000", kDoc, kLine, 1, sequence);
  return k;
}

class CommitmentTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    if (IsSkipped()) return;
    setenv("TALLYPORT_FEATURES", "DA0585", 1);
    features_reset_caches();
    Set("NLCOMMCURR", "YES");
    Set("NLCOMMGRS", "YES");
    Set("PR_INSTAL", "YES");
    Set("NLBASECURR", "GBP");
    Set("BASECURR", "GBP");
    Set("LOCALDEC", "2");
    // Both codes are needed: "LAB-01" is the one posted to, and "LAB" is the type that
    // com_expense_type() takes from it and looks for.
    Expense("LAB", "LABOUR");
    Expense("LAB-01", "LABOUR");
    // A chain of three levels, parents first. A value booked on LOW has to appear as sub-project
    // commitment on MID and on TOP, which is why the sums over all projects come out doubled.
    Project("TOP", "");
    Project("MID", "TOP");
    Project("LOW", "MID");
  }
  void TearDown() override {
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    tptest::TableEngineTest::TearDown();
  }
  static void Set(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0);
  }
  static void Expense(const char* code, const char* group) {
    char row[1024] = {};
    PutT(row, 0, 21, comrow::Pad(code, 20));
    PutT(row, 21, 11, comrow::Pad(group, 10));
    PutT(row, 32, 2, "E");
    PutT(row, 34, 41, std::string("Expense ") + code);
    ASSERT_EQ(prer_write(row, 4, 1), 1);
  }
  static void Project(const char* code, const char* parent) {
    char row[1024] = {};
    PutT(row, 0, 21, comrow::Pad(code, 20));
    // The second text holds the parent (20) and the code again (20), so the parent sits at offset
    // 21 and the project's own code at 41.
    PutT(row, 21, 41, comrow::Pad(parent, 20) + comrow::Pad(code, 20));
    ASSERT_EQ(prpj_write(row, 4, 1), 1);
  }
  // The commitment row (sequence 1) of both history forms.
  static void History(bool gross, double os, const char* transtype = "C", int sequence = 1,
                      double value = 0) {
    char row[cohisrow::kRowLength] = {};
    char x[cohisrow::kXLength] = {};
    PutT(row, cohisrow::kKey, 44, ComKey(sequence));
    char ok[64];
    // The same parts as in ComKey() but with document and line in front of the code, so that the
    // row can also be found by order line. Both texts must be built from the same sequence.
    std::snprintf(ok, sizeof ok, "%-10.10s%-4.4s%-16.16s%6d%6d", kDoc, kLine, "4000", 1, sequence);
    PutT(row, cohisrow::kOrderKey, 43, ok);
    PutT(row, cohisrow::kTranstype, 2, transtype);
    PutT(row, cohisrow::kFulfilled, 2, " ");
    PutT(row, cohisrow::kCurrency, 4, "GBP");
    PutD(row, cohisrow::kExrate, 1);
    // A `value` of 0 means "same as outstanding", which suits a commitment row. Receipts pass
    // both: History(true, 0, "R", 2, -70) stores a value of -70 with nothing outstanding.
    PutD(row, cohisrow::kTransvalue, value != 0 ? value : os);
    PutD(row, cohisrow::kBasevalue, value != 0 ? value : os);
    PutD(row, cohisrow::kOsTransvalue, os);
    PutD(row, cohisrow::kOsBasevalue, os);
    const int table = gross ? kNlcohisgTable : kNlcohisTable;
    file_select_ext(table, -1, 0);
    ASSERT_EQ(file_writex(table, 4, -1, row, x, 1, 0, 0), 1);
  }
  static ProjectKey PKey(const char* project, int sequence) {
    ProjectKey k{};
    std::snprintf(k.project, sizeof k.project, "%s", project);
    std::snprintf(k.expense, sizeof k.expense, "LAB-01");
    std::snprintf(k.period, sizeof k.period, "%s", kPeriod);
    std::snprintf(k.stage, sizeof k.stage, "2");
    std::snprintf(k.document, sizeof k.document, "%s", kDoc);
    std::snprintf(k.line, sizeof k.line, "%s", kLine);
    // Right-aligned in 6 like the numbers in the history key; number 1 becomes five blanks and
    // "1".
    std::snprintf(k.sequence, sizeof k.sequence, "%6d", sequence);
    return k;
  }
  // A project commitment row and the summaries it stands for.
  static void ProjectRow(bool gross, const char* project, double os, const char* transtype = "C",
                         int sequence = 1, double value = 0) {
    char row[prcorow::kRecordLength] = {};
    const ProjectKey k = PKey(project, sequence);
    char packed[256];
    com_project_key1(k, packed);
    // The packed keys are copied as 68 raw bytes instead of through PutT, so the row holds exactly
    // what com_project_key1() and com_project_key2() produced.
    std::memcpy(row, packed, 68);
    com_project_key2(k, packed);
    std::memcpy(row + prcorow::kKey2, packed, 68);
    PutT(row, prcorow::kKey3, 21, std::string(kDoc) + kLine + comrow::Pad(k.sequence, 6));
    PutT(row, prcorow::kTranstype, 2, transtype);
    PutD(row, prcorow::kTransvalue, value != 0 ? value : os);
    PutD(row, prcorow::kBasevalue, value != 0 ? value : os);
    PutD(row, prcorow::kOsTransvalue, os);
    PutD(row, prcorow::kOsBasevalue, os);
    ASSERT_EQ(gross ? prcog_write(row, 4, 1) : prco_write(row, 4, 1), 1);
    // Only a "C" row is added to the summaries. Receipt and invoice rows leave them alone, so
    // before a release the summaries equal the outstanding values of the "C" rows. The last
    // argument, -1 or 0, picks the gross or the net summaries.
    if (std::string(transtype) == "C") {
      com_project_update(project, "LAB-01", kPeriod, kComUpdateCommitment, os, gross ? -1 : 0);
    }
  }
  // One invoice commitment row of the reference.
  static void Invoice(double value, const char* fulfilled, const char* ref = kRef,
                      const char* invoice_line = "ORDINV0001") {
    char row[intcomrow::kRowLength] = {};
    char key[80];
    // The waiting row's key ends with the full history key of the commitment it belongs to (24 + 4
    // + 43 = 71 characters). Through that part a release gets from the invoice to its commitment.
    std::snprintf(key, sizeof key, "%-24.24s%-4.4s%-43.43s", ref, invoice_line, ComKey(1).c_str());
    PutT(row, 0, 72, key);
    PutT(row, intcomrow::kFulfilled, 2, fulfilled);
    PutT(row, intcomrow::kSource, 7, "PO");
    PutT(row, intcomrow::kCurrency, 4, "GBP");
    PutT(row, intcomrow::kProject, 22, "LOW");
    PutT(row, intcomrow::kExpense, 22, "LAB-01");
    PutT(row, intcomrow::kProjectPeriod, 8, kPeriod);
    PutT(row, intcomrow::kNlCodeKey, 43, "4000");
    PutD(row, intcomrow::kExrate, 1);
    // Invoice values are stored negative: -40 stands for 40.00 invoiced and lowers an outstanding
    // 100 to 60.
    PutD(row, intcomrow::kTransvalue, value);
    PutD(row, intcomrow::kBasevalue, value);
    PutI(row, intcomrow::kDecimals, 2);
    ASSERT_EQ(file_write(kNlintcomTable, 4, row, 1), 1);
  }
  // The history row of `sequence` (empty when missing).
  static std::string HistoryRow(bool gross, int sequence, char* row) {
    // `row` is usable only when the result is not empty. Comparing the returned transaction type
    // with "C", "R" or "A" therefore checks in one step that the row exists and is of the right
    // kind.
    char key[256];
    std::snprintf(key, sizeof key, "%s", ComKey(sequence).c_str());
    const int table = gross ? kNlcohisgTable : kNlcohisTable;
    if (file_read(table, 1, 'D', 1, key, 0, row, 0) != 1) return "";
    return GetT(row, cohisrow::kTranstype, 2);
  }
  // `table` must bring its own double quotes, since names such as prfiles/prco.m contain a slash
  // and a dot. A table that no run has opened counts as 0, the same as an empty one.
  static int Rows(const char* table) {
    const auto r = Query(std::string("SELECT COUNT(*) FROM ") + table);
    return r.empty() ? 0 : static_cast<int>(r.at(0).at(0));
  }
  // Rows of plain SQL, numbers only.
  static std::vector<std::vector<double>> Query(const std::string& sql) {
    std::vector<std::vector<double>> rows;
    std::string out, error;
    // A table no run has opened yet does not exist: no rows.
    if (fw::db_exec_sql(sql, &out, &error) != 0) return rows;
    std::istringstream in(out);
    std::string line;
    // The first line of the output holds the column names and is dropped. The rest is split at
    // tabs and read with atof, so text columns would come out as 0. On a failed query the result
    // is empty, and a caller's at(0) throws instead of comparing made-up numbers.
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::vector<double> r;
      std::istringstream cols(line);
      std::string c;
      while (std::getline(cols, c, '\t')) r.push_back(std::atof(c.c_str()));
      rows.push_back(r);
    }
    return rows;
  }
  // The commitment values (own, sub) of a project's overall summary.
  static std::pair<double, double> Summary(const char* table, const char* project) {
    char row[256] = {};
    char key[64];
    std::snprintf(key, sizeof key, "%-20.20s%-6.6s", project, kPeriod);
    int got = 0;
    if (std::string(table) == "prsj") got = prsj_read(row, 0, 1, 'D', 1, key);
    if (std::string(table) == "prsjg") got = prsjg_read(row, 0, 1, 'D', 1, key);
    // A missing summary also gives {0, 0}. A test that expects zeros accepts both a summary
    // brought back to nothing and one that was never written.
    if (!got) return {0, 0};
    return {GetD(row, 43), GetD(row, 51)};
  }
};

TEST_P(CommitmentTest, NoRowsNoRelease) {
  EXPECT_EQ(com_exists(kRef, 1, 24), 0);
  Invoice(-40, " ", "PI0002SUPP01   INV0001   ");
  EXPECT_EQ(com_exists(kRef, 1, 24), 0) << "another invoice's rows";
  EXPECT_EQ(com_exists("PI0002SUPP01   INV0001   ", 1, 24), -1);
}

TEST_P(CommitmentTest, PartialInvoiceMovesOutstandingAndSummaries) {
  History(false, 100);
  History(true, 100);
  ProjectRow(false, "LOW", 100);
  ProjectRow(true, "LOW", 100);
  // 40 of the 100 committed are invoiced and the invoice is not marked final, so 60 must stay
  // outstanding in every place the release touches.
  Invoice(-40, " ");
  ASSERT_EQ(com_exists(kRef, 1, 24), -1);
  com_release(kRef);
  EXPECT_EQ(com_exists(kRef, 1, 24), 0);
  char row[cohisrow::kRowLength];
  for (bool gross : {false, true}) {
    ASSERT_EQ(HistoryRow(gross, 1, row), "C");
    EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 60) << gross;
    EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsBasevalue), 60) << gross;
    ASSERT_EQ(HistoryRow(gross, 2, row), "A") << gross;
    // The "A" row keeps the invoiced value, -40, together with the balance after it, 60. Its
    // outstanding value is a copy of the "C" row's and must not be added to it.
    EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kTransvalue), -40);
    EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 60);
  }
  // Own commitment of the lowest project, sub-project commitment of both
  // ancestors, net and gross.
  for (const char* t : {"prsj", "prsjg"}) {
    EXPECT_EQ(Summary(t, "LOW"), std::make_pair(60.0, 0.0)) << t;
    EXPECT_EQ(Summary(t, "MID"), std::make_pair(0.0, 60.0)) << t;
    EXPECT_EQ(Summary(t, "TOP"), std::make_pair(0.0, 60.0)) << t;
  }
  // Independent check over every breakdown: the summaries' commitment
  // values equal the outstanding base values of the lines' first rows.
  const double first_rows =
      Query("SELECT SUM(osbasevalue) FROM \"prfiles/prco.m\" WHERE transtype = 'C'").at(0).at(0);
  EXPECT_DOUBLE_EQ(first_rows, 60);
  for (const char* t : {"prsj", "prsg", "prse", "prst"}) {
    const auto r = Query(std::string("SELECT SUM(com_own), SUM(com_sub) FROM \"prfiles/") + t +
                         ".m\"");
    EXPECT_DOUBLE_EQ(r.at(0).at(0), first_rows) << t;
    // MID and TOP each carry the 60 of LOW, so the sub-project column adds up to 120 while the own
    // column stays at 60.
    EXPECT_DOUBLE_EQ(r.at(0).at(1), 2 * first_rows) << t << ": two ancestors";
  }
  // One project "A" row per form, with the release values.
  EXPECT_EQ(Query("SELECT COUNT(*), SUM(osbasevalue) FROM \"prfiles/prco.m\" WHERE transtype = 'A'")
                .at(0),
            (std::vector<double>{1, 60}));
  EXPECT_EQ(Rows("\"prfiles/prcog.m\""), 2);
  EXPECT_EQ(Rows("\"nlfiles/nlintcom.m\""), 0);
}

TEST_P(CommitmentTest, FinalInvoiceFulfilsEveryRow) {
  History(false, 100);
  History(true, 100);
  ProjectRow(false, "LOW", 100);
  ProjectRow(true, "LOW", 100);
  // The same figures as in the partial case, but "y" marks the invoice as final: the outstanding
  // value goes from 100 to 0 and not to 60, and the mark is copied to the commitment row as well
  // as the new "A" row.
  Invoice(-40, "y");
  com_release(kRef);
  char row[cohisrow::kRowLength];
  for (bool gross : {false, true}) {
    ASSERT_EQ(HistoryRow(gross, 1, row), "C");
    EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 0);
    EXPECT_EQ(GetT(row, cohisrow::kFulfilled, 2), "y");
    ASSERT_EQ(HistoryRow(gross, 2, row), "A");
    EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 0);
    EXPECT_EQ(GetT(row, cohisrow::kFulfilled, 2), "y");
  }
  // Counts the rows that are not marked, so the old "C" row and the new "A" row are covered by one
  // check.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM \"prfiles/prco.m\" WHERE fulfilled <> 'y'").at(0).at(0),
            0);
  EXPECT_EQ(Summary("prsj", "LOW"), std::make_pair(0.0, 0.0));
  EXPECT_EQ(Summary("prsjg", "TOP"), std::make_pair(0.0, 0.0));
}

TEST_P(CommitmentTest, ReceiptLargerThanInvoiceIsReducedInstead) {
  History(true, 100);
  // A receipt of 70 takes sequence 2, which moves the "A" row of the release to sequence 3.
  History(true, 0, "R", 2, -70);
  ProjectRow(true, "LOW", 100);
  ProjectRow(true, "LOW", 0, "R", 2, -70);
  // With the currency form switched off only gross rows may change; the last check of this test
  // expects no currency history at all.
  Set("NLCOMMCURR", "NO");
  Invoice(-40, " ");
  com_release(kRef);
  char row[cohisrow::kRowLength];
  ASSERT_EQ(HistoryRow(true, 1, row), "C");
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 100) << "left as it was";
  ASSERT_EQ(HistoryRow(true, 2, row), "R");
  // The invoice of 40 is set against the receipt of 70, which leaves -30. The commitment itself
  // stays at 100, because the goods behind this invoice were already counted through the receipt.
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kTransvalue), -30);
  ASSERT_EQ(HistoryRow(true, 3, row), "A");
  // The new row still records 100 - 40 = 60, although the "C" row keeps 100. In this case the two
  // differ on purpose.
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 60) << "the computed release values";
  EXPECT_EQ(Summary("prsjg", "LOW"), std::make_pair(100.0, 0.0));
  EXPECT_EQ(Query("SELECT transvalue FROM \"prfiles/prcog.m\" WHERE transtype = 'R'").at(0).at(0),
            -30);
  EXPECT_EQ(Rows("\"nlfiles/nlcohis.m\""), 0);
}

TEST_P(CommitmentTest, TwoInvoicesOfOneLineReleaseTheirOwnRows) {
  History(false, 100);
  Set("NLCOMMGRS", "NO");
  Invoice(-40, " ");
  // Both waiting rows point at the same commitment and differ only in the invoice number, so a
  // release that matched on the order line alone would take both.
  Invoice(-25, " ", "PI0001SUPP01   INV0002   ");
  com_release(kRef);
  EXPECT_EQ(com_exists("PI0001SUPP01   INV0002   ", 1, 24), -1);
  char row[cohisrow::kRowLength];
  ASSERT_EQ(HistoryRow(false, 1, row), "C");
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 60);
  com_release("PI0001SUPP01   INV0002   ");
  ASSERT_EQ(HistoryRow(false, 1, row), "C");
  // The second release goes on from the balance the first one left: 100 - 40 = 60, then 60 - 25 =
  // 35. Its "A" row gets the next free sequence, 3.
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 35);
  ASSERT_EQ(HistoryRow(false, 3, row), "A");
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kTransvalue), -25);
}

TEST_P(CommitmentTest, MissingCommitmentRowHandsNoValuesOn) {
  // The first row's commitment exists, the second's does not: the second
  // writes no "A" row, and is erased all the same.
  History(false, 100);
  Set("NLCOMMGRS", "NO");
  Invoice(-40, " ");
  char row[intcomrow::kRowLength] = {};
  char key[80];
  // The row is built by hand because Invoice() ties its rows to ComKey(1). This key names code
  // 5000, for which no history row was written.
  std::snprintf(key, sizeof key, "%-24.24s%-4.4s%-43.43s", kRef, "ORDINV0002",
                "5000            2PO00000009000001     1");
  PutT(row, 0, 72, key);
  PutD(row, intcomrow::kTransvalue, -5);
  ASSERT_EQ(file_write(kNlintcomTable, 4, row, 1), 1);
  com_release(kRef);
  EXPECT_EQ(Rows("\"nlfiles/nlintcom.m\""), 0);
  EXPECT_EQ(Rows("\"nlfiles/nlcohis.m\""), 2) << "the C row and one A row";
}

TEST_P(CommitmentTest, SummaryKindsAndInvalidExpenseCode) {
  com_project_update("LOW", "LAB-01", kPeriod, kComUpdateInvoiced, 50, 0);
  EXPECT_EQ(Rows("\"prfiles/prsj.m\""), 0) << "kind 3 changes no summary";
  const std::string text = tptest::AbortText(
      [] { com_project_update("LOW", "NOSUCH", kPeriod, kComUpdateInvoiced, 50, 0); });
  // The kind that changes no summary still has its expense code checked: an unknown code aborts
  // with a message instead of being passed over.
  EXPECT_EQ(text, tptest::Msg("exp_invalid", "NOSUCH"));
  com_project_update("LOW", "LAB-01", kPeriod, kComUpdateCommitment, 12.345, 0);
  EXPECT_EQ(Summary("prsj", "LOW"), std::make_pair(12.35, 0.0)) << "rounded to base decimals";
  EXPECT_EQ(Rows("\"prfiles/prsjg.m\""), 0);
}

TEST_P(CommitmentTest, ExpenseTypes) {
  struct Case {
    const char* code;
    const char* type;
    int found;
  } cases[] = {{"LAB-01", "LAB", -1}, {"-LAB-X-Y", "LAB", -1}, {"X-Y", "X", 0}, {"-X-Y", "X", 0}, {"", "", 0}};
  // The type is the text up to the first dash after an optional leading one: "-LAB-X-Y" gives
  // "LAB". It is filled in even when no such expense code exists, as with "X"; only the result, 0
  // instead of -1, tells the two apart.
  for (const Case& c : cases) {
    char type[21];
    EXPECT_EQ(com_expense_type(c.code, type), c.found) << c.code;
    EXPECT_STREQ(type, c.type) << c.code;
  }
  EXPECT_GE(RunLogLinesWith(tptest::Msg("exp_type_missing", "")), 1);
}

TEST_P(CommitmentTest, WithdrawalReversesOnlyCommitmentRows) {
  ProjectRow(false, "LOW", 100);
  ProjectRow(false, "LOW", 0, "G", 2, 30);
  // Both extra rows have a value of 30 but nothing outstanding, and neither was added to the
  // summaries. If the withdrawal took their values off as well, the summaries below would not come
  // back to zero.
  ProjectRow(false, "LOW", 0, "A", 3, 30);
  char record[2048] = {};
  record[0] = 'O';
  std::memcpy(record + 1, kDoc, 10);
  com_project_withdraw_doc(record);
  EXPECT_EQ(Rows("\"prfiles/prco.m\""), 0);
  EXPECT_EQ(Summary("prsj", "LOW"), std::make_pair(0.0, 0.0));
  EXPECT_EQ(Summary("prsj", "TOP"), std::make_pair(0.0, 0.0));
}

TEST_P(CommitmentTest, NextProjectSequenceComparesLineNotPeriod) {
  ProjectRow(false, "LOW", 100);
  ProjectRow(false, "LOW", 0, "A", 2, 30);
  // The number follows the highest one in use: rows 1 and 2 exist, so 3 is next. The 0 in the
  // search key does not count as a row.
  EXPECT_EQ(com_project_next_sequence(PKey("LOW", 0), 0), 3);
  EXPECT_EQ(com_project_next_sequence(PKey("MID", 0), 0), 1) << "another project starts at 1";
  EXPECT_EQ(com_project_next_sequence(PKey("LOW", 0), -1), 1) << "the gross form is its own";
}

INSTANTIATE_TEST_SUITE_P(Engines, CommitmentTest, tptest::AllEngines(), tptest::EngineParamName);

// ---------------------------------------------------------------------------
// Settings and rules

class CommitmentSettingsTest : public CommitmentTest {};

TEST_P(CommitmentSettingsTest, StageCrossing) {
  struct Case {
    const char* setting;
    char a, b;
    int want;
  } cases[] = {{"NLCODE", '3', '4', 1}, {"FINAL", '3', '4', 0}, {"FINAL", '5', '4', 1},
               {"NLCODE", '4', '5', 0}, {"", '1', '9', 0}};
  for (const Case& c : cases) {
    Set("POCOMMST", c.setting);
    // The setting changes with every case, so what was remembered from the case before has to be
    // dropped first.
    com_stage_reset();
    // Order of the two stages matters: under FINAL, 5 with 4 counts as crossed and 3 with 4 does
    // not. With a blank setting even 1 with 9 gives 0.
    EXPECT_EQ(com_stage_crossed(c.a, c.b), c.want) << c.setting << c.a << c.b;
  }
  Set("POCOMMST", "PORDER");
  EXPECT_EQ(com_stage_setting(), 0) << "without NL_INSTAL";
  Set("NL_INSTAL", "YES");
  EXPECT_EQ(com_stage_setting(), 6);
  EXPECT_EQ(com_stage_code(), 0);
}

TEST_P(CommitmentSettingsTest, LaterProjectPeriodReplacesThePurchasePeriod) {
  Set("FINPERCAL", "MONTHLY");
  const int handle = fw::dbi_open("cefiles/cecaldr.m", fw::kOpenUpdate);
  ASSERT_GE(handle, 0);
  // Writes a full calendar for 2026, one row a month: calendar name (10), year and month up to
  // offset 16, and the first day of the month at offset 27.
  for (int month = 1; month <= 12; ++month) {
    char row[63] = {};
    char text[64];
    std::snprintf(text, sizeof text, "%-10s%04d%02d", "MONTHLY", 2026, month);
    std::memcpy(row, text, 16);
    std::snprintf(text, sizeof text, "2026%02d01", month);
    std::memcpy(row + 27, text, 8);
    ASSERT_EQ(fw::dbi_write(handle, row, sizeof row), 1);
  }
  fw::dbi_close(handle);
  PoKeys keys{};
  keys.poyear = 26;
  keys.poperiod = 3;
  struct Case {
    const char* pr_instal;
    const char* prperiod;
    const char* want;
  } cases[] = {{"YES", "2605", "2605"}, {"YES", "2601", "2603"}, {"NO", "2605", "2603"}};
  // The purchase period is 2603. A project period of 2605 is later and wins; 2601 is earlier and
  // loses; with PR_INSTAL at NO even 2605 is ignored.
  for (const Case& c : cases) {
    Set("PR_INSTAL", c.pr_instal);
    Set("PRPERIOD", c.prperiod);
    syskey_cache_clear();
    char out[8] = {};
    com_period(&keys, out);
    EXPECT_STREQ(out, c.want) << c.pr_instal << " " << c.prperiod;
  }
}

TEST_P(CommitmentSettingsTest, GrossFormNeedsTheSwitch) {
  setenv("TALLYPORT_FEATURES", " ", 1);
  features_reset_caches();
  // `gross` starts at 0, which could pass for an open handle, so the -1 expected below must have
  // been written by the call.
  int currency = 0, gross = 0;
  char record[2048] = {};
  record[0] = 'O';
  com_open_files(record, &currency, nullptr, &gross);
  EXPECT_GE(currency, 0);
  EXPECT_EQ(gross, -1) << "never opened without DA0585";
}

TEST_P(CommitmentSettingsTest, PorderKeysCarryNoRequisition) {
  Set("POCOMMST", "PORDER");
  char row[prcorow::kRecordLength] = {};
  char key[256];
  com_project_key1(PKey("LOW", 1), key);
  std::memcpy(row, key, 68);
  char split[128] = {};
  std::memcpy(split + 30, "LOW", 3);
  std::memcpy(split + 51, "LAB-01", 6);
  char line[64] = {};
  line[0] = 'O';
  char reqref[64] = {};
  // A requisition number is supplied on purpose. Under PORDER it must not reach the key: the first
  // 14 characters stay blank and only the sequence, right-aligned in 6, remains.
  std::memcpy(reqref + 15, "RQ00000001", 10);
  com_project_alt_keys(row, split, line, reqref, kPeriod);
  EXPECT_EQ(GetT(row, prcorow::kKey4, 20), std::string(14, ' ') + "     1");
}

INSTANTIATE_TEST_SUITE_P(Engines, CommitmentSettingsTest, tptest::AllEngines(),
                         tptest::EngineParamName);

// Works on plain buffers without an engine, hence TEST and not TEST_P. The steps build on each
// other, so status and final mark are cleared again before the next rule is tried. The return
// value tells whether there was anything to work out, and `out` holds the amount, which can be 0
// even when 1 is returned.
TEST(CommitmentRulesTest, InvoiceRule) {
  char L[podetrow::kRowLength] = {};
  char I[poinvdrow::kRowLength] = {};
  char PR[38] = {};
  double out = -1;
  EXPECT_EQ(com_line_outstanding(0, &out, I, L, PR, 2, nullptr, ""), 0) << "nothing outstanding";
  PutD(L, podetrow::kOrderQty, 10);
  PutD(L, podetrow::kOrderQty2, 10);
  PutD(PR, 30, 5);
  I[poinvdrow::kQtyInvoice] = 'Y';
  PutT(L, podetrow::kStatus, 2, "C");
  EXPECT_EQ(com_line_outstanding(50, &out, I, L, PR, 2, nullptr, ""), 1);
  EXPECT_EQ(out, 0) << "status C is fully invoiced";
  PutT(L, podetrow::kStatus, 2, "");
  I[poinvdrow::kQtyInvoice] = 'N';
  I[poinvdrow::kFinalInvoice] = 'y';
  EXPECT_EQ(com_line_outstanding(50, &out, I, L, PR, 2, nullptr, ""), 1);
  EXPECT_EQ(out, 0) << "final invoice";
  I[poinvdrow::kFinalInvoice] = ' ';
  PutD(L, podetrow::kReceivedQty, 4);
  PutD(L, podetrow::kInvoicedValue, 30);
  EXPECT_EQ(com_line_outstanding(50, &out, I, L, PR, 2, nullptr, ""), 1);
  EXPECT_DOUBLE_EQ(out, 20) << "committed 10 x 5 less invoiced 30";
}

// ---------------------------------------------------------------------------
// Project actuals posting to pb lines

class PbActualsTest : public CommitmentTest {
 protected:
  void SetUp() override {
    CommitmentTest::SetUp();
    if (IsSkipped()) return;
    pb_actuals_reset();
    // Automatic pb lines take their code from this counter, so it starts at zero. PBPOSTCB gives
    // source "CB" its purpose, and the version row written below exists for LOW only; the tests
    // use "XX" and MID for the failing cases.
    Set("PBLASTLINK", "000000000");
    Set("PBPOSTCB", "CASHBOOK");
    char vers[pb::kVersLength] = {};
    PutT(vers, 0, 24, comrow::Pad("LOW", 20) + "001");
    ASSERT_EQ(file_write(pb::kVersTable, 4, vers, 1), 1);
  }
  static std::vector<std::vector<double>> Lines() {
    return Query(
        "SELECT actual_value, actual_qty, amount4, posted_qty FROM \"pbfiles/pbldet.m\" WHERE "
        "line_type = '0'");
  }
};

TEST_P(PbActualsTest, TwoPostingsShareTheAutomaticLine) {
  ASSERT_EQ(pb_actuals_post("LOW", "LAB-01", "CB", "", "", 2, 100), -1);
  const std::string first = pb_actuals_last_code();
  ASSERT_EQ(pb_actuals_post("LOW", "LAB-01", "CB", "", "", 1, 50), -1);
  EXPECT_EQ(std::string(pb_actuals_last_code()), first) << "the second finds it";
  // Value and quantity of both postings meet in a single line: 100 + 50 = 150 and 2 + 1 = 3. A
  // second automatic line would show up as an extra row here.
  EXPECT_EQ(Lines(), (std::vector<std::vector<double>>{{150, 3, 150, 3}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM \"pbfiles/pbvers.m\" WHERE root_link = '" + first + "'")
                .at(0)
                .at(0),
            1)
      << "the new list is the version's root";
}

TEST_P(PbActualsTest, BlankPurposePostsNothing) {
  EXPECT_EQ(pb_actuals_post("LOW", "LAB-01", "XX", "", "", 2, 100), 0);
  EXPECT_TRUE(Lines().empty());
  // The messages are counted before the posting to MID, so whatever that call logs cannot change
  // the figures.
  EXPECT_EQ(RunLogLinesWith("Project actuals not posted to a pb line"), 1);
  EXPECT_EQ(RunLogLinesWith("System key PBPOST for this source is missing or blank"), 1);
  EXPECT_EQ(pb_actuals_post("MID", "LAB-01", "CB", "", "", 2, 100), 0) << "no pb version";
}

// A pb line row of the current version: link `code` with its detail.
void PbLine(const char* code, const char* type, const char* project, const char* exp,
            const char* child = "", const char* next = "", const char* prev = "") {
  char link[pb::kLinkLength] = {};
  // `code` has to be 9 characters long: with "001" it makes the 12 character key that link and
  // detail share and that the tests read back.
  PutT(link, 0, 13, std::string(code) + "001");
  PutT(link, 17, 2, "C");
  PutT(link, 19, 10, next);
  PutT(link, 29, 10, prev);
  PutT(link, 39, 10, child);
  ASSERT_EQ(file_write(pb::kLinkTable, 4, link, 1), 1);
  char detail[pbdetrow::kRowLength] = {};
  PutT(detail, 0, 13, std::string(code) + "001");
  PutT(detail, pbdetrow::kStatus, 2, "C");
  PutT(detail, pbdetrow::kProject, 21, project);
  PutT(detail, pbdetrow::kLineType, 2, type);
  PutT(detail, pbdetrow::kExpCode, 21, exp);
  PutT(detail, pbdetrow::kUnitCode, 11, "HOURS");
  ASSERT_EQ(file_write(pb::kLdetTable, 4, detail, 1), 1);
}

TEST_P(PbActualsTest, NamedLeafLineTakesThePostingDirectly) {
  PbLine("000000001", "1", "LOW", "LAB-01");
  // The counter is moved to the code of the hand-made line; otherwise the next automatic line
  // could be given 000000001 again.
  Set("PBLASTLINK", "000000001");
  setenv("TALLYPORT_FEATURES", "DA0585,DA0556", 1);
  features_reset_caches();
  ASSERT_EQ(pb_actuals_post("LOW", "LAB-01", "CB", "000000001", "", 4, 80), -1);
  EXPECT_STREQ(pb_actuals_last_code(), "000000001");
  EXPECT_EQ(Query("SELECT actual_value, actual_qty, amount4 FROM \"pbfiles/pbldet.m\"").at(0),
            (std::vector<double>{80, 4, 0}))
      << "only automatic lines add to 518 and 526";
  EXPECT_EQ(Query("SELECT quantity FROM \"prfiles/prun.m\"").at(0).at(0), 4);
  // A line of another code is no target: an automatic line is made.
  ASSERT_EQ(pb_actuals_post("LOW", "LAB", "CB", "000000001", "", 1, 10), -1);
  EXPECT_STRNE(pb_actuals_last_code(), "000000001");
}

TEST_P(PbActualsTest, ParentWithActualsIsPassedOverForTheRootList) {
  PbLine("000000001", "1", "LOW", "LAB-01");
  char key[32] = "000000001001";
  char detail[pbdetrow::kRowLength];
  ASSERT_EQ(file_read(pb::kLdetTable, 2, 'D', 1, key, 1, detail, 0), 1);
  // An actual value of its own is what rules the line out as a parent. It is also made the
  // version's root below, so there is a root list to append to.
  PutD(detail, pbdetrow::kActualValue, 5);
  ASSERT_EQ(file_rewrite(pb::kLdetTable, 2, detail), 1);
  file_unlock(pb::kLdetTable, 2);
  char vers[pb::kVersLength];
  std::snprintf(key, sizeof key, "%-20.20s001", "LOW");
  ASSERT_EQ(file_read(pb::kVersTable, 2, 'D', 1, key, 1, vers, 0), 1);
  PutT(vers, 98, 10, "000000001");
  ASSERT_EQ(file_rewrite(pb::kVersTable, 2, vers), 1);
  file_unlock(pb::kVersTable, 2);
  Set("PBLASTLINK", "000000001");
  ASSERT_EQ(pb_actuals_post("LOW", "LAB", "CB", "", "000000001", 1, 10), -1);
  EXPECT_STREQ(pb_actuals_last_code(), "000000002");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM \"pbfiles/pblink.m\" WHERE TRIM(prev_link) = '000000001'"
                  " AND TRIM(parent_link) = ''")
                .at(0)
                .at(0),
            1)
      << "appended to the root list, not under the parent";
}

TEST_P(PbActualsTest, JournalLineOfAPosting) {
  struct Case {
    int line;
    const char* want;
  } cases[] = {{3, "JNL0000001    0003"}, {10, "JNL0000001    0010"}, {11, "JNL0000001/0010011"}};
  for (const Case& c : cases) {
    char row[84] = {};
    PutT(row, 0, 33, "PISUPP01  INV0001/0010001");
    ASSERT_EQ(file_write(1136, 4, row, 1), 1);
    EXPECT_EQ(pb_post_set_journal_line("PISUPP01  INV0001/0010001", "JNL0000001", c.line), 1);
    char key[64];
    std::snprintf(key, sizeof key, "%-32.32s", "PISUPP01  INV0001/0010001");
    ASSERT_EQ(file_read(1136, 1, 'D', 1, key, 0, row, 0), 1);
    EXPECT_EQ(GetT(row, 54, 18), c.want) << c.line;
    // The row is read again with the update flag and then deleted, because each case writes the
    // same key and the next write expects it to be free.
    ASSERT_EQ(file_read(1136, 2, 'D', 1, key, 1, row, 0), 1);
    ASSERT_EQ(file_delete(1136, 2), 1);
  }
}

TEST_P(PbActualsTest, OrderOperationsAndWithdrawal) {
  PbLine("000000001", "1", "LOW", "LAB-01");
  char order[32] = {};
  std::memcpy(order, "000000001001", 12);
  std::memcpy(order + 12, kDoc, 10);
  PutT(order, 22, 2, "P");
  PutT(order, 24, 5, "   1");
  ASSERT_EQ(file_write(1133, 4, order, 1), 1);
  double amount = 100;
  // The order line comes as "0001" here while the row stores "   1"; the look-up has to treat both
  // as the same line.
  EXPECT_EQ(pb_order_read("PO000000010001", &amount), -1);
  EXPECT_EQ(pb_order_read("PO000000010002", &amount), 0) << "another line";
  char key[32] = "PO00000001   1";
  EXPECT_EQ(pb_order_line_op("P", key, &amount, 5), -1);
  // The key buffer works in both directions: it goes in as order and line and comes back as the
  // key of the pb line. For that reason it is filled again before the next operation.
  EXPECT_STREQ(key, "000000001001");
  // Withdrawing the document's commitment under DA0552 reverses it there.
  setenv("TALLYPORT_FEATURES", "DA0585,DA0552", 1);
  features_reset_caches();
  ProjectRow(false, "LOW", 100);
  char record[2048] = {};
  record[0] = 'O';
  std::memcpy(record + 1, kDoc, 10);
  com_project_withdraw_doc(record);
  EXPECT_EQ(Query("SELECT committed FROM \"pbfiles/pbldet.m\"").at(0).at(0), 0);
  strcpy(key, "PO00000001   1");
  EXPECT_EQ(pb_order_line_op("P", key, &amount, 1), -1);
  EXPECT_EQ(Rows("\"pbfiles/pborder.m\""), 0);
  // Only the order row is gone; the pb line it pointed to is still there.
  EXPECT_EQ(Query("SELECT order_flag FROM \"pbfiles/pbldet.m\"").size(), 1u);
}

// An order row of `kind` linking order `order` line `line` ("%4d", blank:
// none) to pb line `code`.
void PbOrderRow(const char* code, const char* order, const char* kind, const char* line) {
  char row[32] = {};
  std::memcpy(row, (std::string(code) + "001").c_str(), 12);
  std::memcpy(row + 12, comrow::Pad(order, 10).c_str(), 10);
  PutT(row, 22, 2, kind);
  PutT(row, 24, 5, line);
  ASSERT_EQ(file_write(1133, 4, row, 1), 1);
}

// The pbpost.m row of `key`: pb line, second pb line and amount; empty when
// there is none.
std::vector<std::string> PostLink(const std::string& key) {
  char k[64];
  std::snprintf(k, sizeof k, "%-32.32s", key.c_str());
  char row[84] = {};
  if (file_read(1136, 1, 'D', 1, k, 0, row, 0) != 1) return {};
  char amount[32];
  std::snprintf(amount, sizeof amount, "%.2f", GetD(row, 76));
  // The amount is turned into text so that the tests can compare all three values in one go.
  return {GetT(row, 34, 9), GetT(row, 44, 9), amount};
}

TEST_P(PbActualsTest, InvoiceLinesRecordThePbLineOfTheirOrderLine) {
  PbLine("000000001", "1", "LOW", "LAB-01");
  PbOrderRow("000000001", kDoc, "P", "   1");
  char row[1024] = {};
  PutT(row, 0, 21, comrow::Pad("REV", 20));
  PutT(row, 32, 2, "R");
  ASSERT_EQ(prer_write(row, 4, 1), 1);
  struct Case {
    const char* name;
    const char* project;
    const char* expense;
    int line;
    int written;
  } cases[] = {
      {"order line's pb line", "LOW", "LAB-01", 3, 1},
      {"revenue code", "LOW", "REV", 4, 0},
      {"unknown code", "LOW", "NONE", 5, 0},
      {"no project", "", "LAB-01", 6, 0},
      {"no pb version", "MID", "LAB-01", 7, 0},
  };
  // Each failing case changes one condition of the first case. The line number differs as well, so
  // every case has its own key and cannot be hidden by a row written earlier.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PbInvoiceLine l{};
    std::snprintf(l.project, sizeof l.project, "%s", c.project);
    std::snprintf(l.expense, sizeof l.expense, "%s", c.expense);
    std::snprintf(l.order, sizeof l.order, "%s", kDoc);
    std::snprintf(l.order_line, sizeof l.order_line, "0001");
    l.amount = 250;
    EXPECT_EQ(pb_post_write_pi("PL", "SUPP01  INV0001", 1, c.line, &l), c.written);
    char key[40];
    // The 32 character key is made of "PIPL" padded to 6, the invoice (18), "/001" and the line in
    // four digits.
    std::snprintf(key, sizeof key, "PIPL  %-18.18s/001%04d", "SUPP01  INV0001", c.line);
    if (c.written) {
      EXPECT_EQ(PostLink(key), (std::vector<std::string>{"000000001", "", "250.00"}));
    } else {
      EXPECT_TRUE(PostLink(key).empty());
    }
  }
}

TEST_P(PbActualsTest, StockMovementsRecordThePbLinesOfTheirWorksOrder) {
  PbLine("000000001", "1", "LOW", "LAB-01");
  PbLine("000000002", "1", "LOW", "LAB-01");
  PbOrderRow("000000001", "WO00000001", "W", "   1");
  PbOrderRow("000000002", "WO00000001", "W", "    ");
  struct Case {
    char type;
    const char* line;
    const char* line2;
  } cases[] = {{'F', "000000001", "000000002"}, {'Z', "", "000000002"}, {'S', "", ""}};
  int sequence = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<char> movement(722, '\0');
    char key[40];
    std::snprintf(key, sizeof key, "%-16.16s%-10.10s%06d", "LAB-01", "WO00000001", ++sequence);
    PutT(movement.data(), 0, 33, key);
    movement[34] = c.type;
    PutT(movement.data(), 104, 22, "LOW");
    PutT(movement.data(), 126, 22, "LAB-01");
    EXPECT_EQ(pb_post_write(movement.data(), "WO00000001   1"), 1);
    EXPECT_EQ(PostLink(key), (std::vector<std::string>{c.line, c.line2, "0.00"}));
  }
  // A movement without a project is not linked.
  std::vector<char> movement(722, '\0');
  PutT(movement.data(), 0, 33, "LAB-01          WO00000001000009");
  movement[34] = 'F';
  PutT(movement.data(), 126, 22, "LAB-01");
  EXPECT_EQ(pb_post_write(movement.data(), "WO00000001   1"), 0);
  EXPECT_TRUE(PostLink("LAB-01          WO00000001000009").empty());
}

// A purchase-order line, as its caller hands it over: its quantity and
// quantity x unit price go to the line's actuals.
TEST_P(PbActualsTest, OrderLineQuantityAndValueTakeActuals) {
  PbLine("000000001", "1", "LOW", "LAB-01");
  PbOrderRow("000000001", "PO00000001", "P", "   1");
  PbOrderLine line{};
  std::snprintf(line.order, sizeof line.order, "PO00000001");
  std::snprintf(line.line, sizeof line.line, "   1");
  line.quantity = 4;
  line.unit_price = 2.5;
  EXPECT_EQ(pb_order_qty_price_add(&line), -1);
  std::snprintf(line.line, sizeof line.line, "   2");
  EXPECT_EQ(pb_order_qty_price_add(&line), 0) << "no order row";
  EXPECT_EQ(Query("SELECT actual_value, actual_qty FROM \"pbfiles/pbldet.m\"").at(0),
            (std::vector<double>{10, 4}));
}

TEST_P(PbActualsTest, WorksOrderCostsAndReferencedLinesTakeActuals) {
  PbLine("000000001", "1", "LOW", "LAB-01");
  PbOrderRow("000000001", "WO00000001", "W", "    ");
  PbWorkOrder order{};
  std::snprintf(order.order, sizeof order.order, "WO00000001");
  order.quantity = 5;
  order.costs[0] = 10;
  order.costs[1] = 20;
  order.costs[2] = 30;
  order.costs[3] = 40;
  EXPECT_EQ(pb_order_cost_add(&order), -1);
  std::snprintf(order.order, sizeof order.order, "WO00000002");
  EXPECT_EQ(pb_order_cost_add(&order), 0) << "no order row";
  // The four cost values are added together, 10 + 20 + 30 + 40 = 100, next to the quantity of 5.
  // The second order has no order row and leaves no trace.
  EXPECT_EQ(Query("SELECT actual_value, actual_qty FROM \"pbfiles/pbldet.m\"").at(0),
            (std::vector<double>{100, 5}));

  // Lines of reference REF1: a type "1" line and a type "4" line of another
  // project come before the one that takes the posting.
  auto referenced = [](const char* code, const char* type, const char* project) {
    PbLine(code, type, project, "LAB-01");
    char key[32];
    std::snprintf(key, sizeof key, "%s001", code);
    char detail[pbdetrow::kRowLength];
    ASSERT_EQ(file_read(pb::kLdetTable, 2, 'D', 1, key, 1, detail, 0), 1);
    PutT(detail, pbdetrow::kReference, 23, "REF1");
    ASSERT_EQ(file_rewrite(pb::kLdetTable, 2, detail), 1);
    file_unlock(pb::kLdetTable, 2);
  };
  referenced("000000002", "1", "LOW");
  referenced("000000003", "4", "MID");
  referenced("000000004", "4", "LOW");
  PbActuals posting{};
  std::snprintf(posting.project, sizeof posting.project, "LOW");
  posting.quantity = 2;
  posting.value = 60;
  // The posting passes over 000000002 because of its type and 000000003 because of its project,
  // and goes to 000000004 alone, though all three carry REF1.
  EXPECT_EQ(pb_line_add_actuals_by_ref("REF1", &posting), -1);
  EXPECT_EQ(pb_line_add_actuals_by_ref("REF2", &posting), 0);
  EXPECT_EQ(Query("SELECT actual_value, actual_qty FROM \"pbfiles/pbldet.m\" WHERE "
                  "TRIM(link_code) = '000000004'")
                .at(0),
            (std::vector<double>{60, 2}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM \"pbfiles/pbldet.m\" WHERE actual_value <> 0").at(0).at(0),
            2)
      << "the works order's line and the referenced one";
}

INSTANTIATE_TEST_SUITE_P(Engines, PbActualsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
