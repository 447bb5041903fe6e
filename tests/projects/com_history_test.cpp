// Commitment history maintenance: new rows and keys, finding a document's
// rows, withdrawal, the outstanding values of an order line and the invoice
// commitment rows, on a fresh company of each engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "projects/com_history.h"
#include "projects/com_rows.h"
#include "projects/commitments.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using comrow::GetD;
using comrow::GetT;
using comrow::PutD;
using comrow::PutT;

// Drives the history routines directly and reads back the rows they leave. SetUp clears the
// feature variable, so a test that needs DA0585 sets it and resets the caches itself, and fetches
// the handle that the search and withdrawal calls take. Row writes history rows of requisitions,
// stage 1, or orders, stage 2, with their alternate keys; Key and Read find them again by the
// primary key. Document makes the header record that the row builders and the withdrawal take. The
// invoice and split lookups work on tables other than the history.
class ComHistoryTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    if (IsSkipped()) return;
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    Set("NLBASECURR", "GBP");
    Set("LOCALDEC", "2");
    handle_ = file_handle(kNlcohisTable, 2);
    ASSERT_GE(handle_, 0);
  }
  void TearDown() override {
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    tptest::TableEngineTest::TearDown();
  }
  static void Set(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0);
  }
  // A history row: stage digit, document, line, NL code, split, sequence,
  // transtype and value; order rows get their order key.
  static void Row(char stage, const char* doc, const char* nl, int seq, const char* type,
                  double value, const char* req = "") {
    char row[cohisrow::kRowLength] = {};
    char x[cohisrow::kXLength] = {};
    char k[64];
    std::snprintf(k, sizeof k, "%-16.16s%c%-10.10s%-4.4s%6d%6d", nl, stage, doc, "0001", 1, seq);
    PutT(row, cohisrow::kKey, 44, k);
    // Only order rows get the order key. Their requisition key comes from req, blank by default,
    // while a requisition row repeats its own number there. Since k is used for both keys, the
    // order key is stored before k is filled again.
    if (stage == '2') {
      std::snprintf(k, sizeof k, "%-10.10s%-4.4s%-16.16s%6d%6d", doc, "0001", nl, 1, seq);
      PutT(row, cohisrow::kOrderKey, 43, k);
      std::snprintf(k, sizeof k, "%-14.14s%-16.16s%6d%6d", req, nl, 1, seq);
    } else {
      std::snprintf(k, sizeof k, "%-10.10s%-4.4s%-16.16s%6d%6d", doc, "0001", nl, 1, seq);
    }
    PutT(row, cohisrow::kReqKey, 43, k);
    PutT(row, cohisrow::kTranstype, 2, type);
    PutD(row, cohisrow::kExrate, 1);
    PutD(row, cohisrow::kTransvalue, value);
    PutD(row, cohisrow::kBasevalue, value);
    // The outstanding values start equal to the full value on movement rows too, so a later 60 on
    // such a row can only come from the recomputation.
    PutD(row, cohisrow::kOsTransvalue, value);
    PutD(row, cohisrow::kOsBasevalue, value);
    file_select_ext(kNlcohisTable, -1, 0);
    ASSERT_EQ(file_writex(kNlcohisTable, 4, -1, row, x, 1, 0, 0), 1);
  }
  static bool Read(const std::string& key, char* row) {
    char k[64];
    std::snprintf(k, sizeof k, "%s", key.c_str());
    char x[cohisrow::kXLength];
    file_select_ext(kNlcohisTable, -1, 0);
    return file_readx(kNlcohisTable, 4, -1, 'D', 1, k, 0, row, x, 0, 0, 0) == 1;
  }
  static std::string Key(char stage, const char* doc, const char* nl, int seq) {
    char k[64];
    std::snprintf(k, sizeof k, "%-16.16s%c%-10.10s%-4.4s%6d%6d", nl, stage, doc, "0001", 1, seq);
    return k;
  }
  // A document record of `kind` with the header fields the row builders read.
  static std::vector<char> Document(char kind, const char* number, const char* currency,
                                    double rate, char year_indicator) {
    // The kind letter takes byte 0 and pushes the header fields one byte along, so an order's
    // number is at 1 and not at 0. The 1700 bytes reach past the last field used, the requisition
    // rate at 1043.
    std::vector<char> d(1700, '\0');
    d[0] = kind;
    const bool req = kind == 'R';
    PutT(d.data(), req ? 10 : 1, 11, number);
    PutT(d.data(), req ? 128 : 738, 4, currency);
    PutD(d.data(), req ? 1043 : 746, rate);
    d[req ? 1009 : 812] = year_indicator;
    return d;
  }
  int handle_ = -1;
};

TEST_P(ComHistoryTest, NewRowOfAnOrderLine) {
  Set("POCOMMST", "NLCODE");
  // Split 1 of order line PO1/0001 with NL code 4000, value 120.
  char split[splitrow::kRowLength] = {};
  PutT(split, 0, 16, "OPO1       0001");
  PutT(split, splitrow::kSplit, 7, "     1");
  PutT(split, splitrow::kNlCode, 17, "4000");
  PutD(split, splitrow::kValue, 120);
  Row('2', "PO1", "4000", 1, "C", 120);
  Row('2', "PO1", "4000", 2, "G", -40);
  // Order rows 1 and 2 exist, so the next sequence is 3. Kind R looks under stage 1, where this
  // line has no rows, and starts at 1.
  EXPECT_EQ(std::string(com_history_new_key("O", handle_, "4000", split, "C")),
            Key('2', "PO1", "4000", 3));
  EXPECT_EQ(std::string(com_history_new_key("R", handle_, "4000", split, "C")),
            Key('1', "PO1", "4000", 1));

  // Without DA0585 the currency row is filled whatever the form letter.
  std::vector<char> doc = Document('O', "PO1", "USD", 0.0004, 'N');
  std::vector<char> line(700, '\0');
  PutT(line.data(), 1, 15, "PO1       0001");
  PutT(line.data(), 79, 41, "Bricks");
  line[360] = '2';  // the rate rounds to 0 at two decimals: it becomes 1
  char row[cohisrow::kRowLength] = {};
  // The NL code and sequence are in neither the line nor the link record, so this key has to be in
  // place before com_history_alt_keys builds the other two keys from the row.
  PutT(row, 0, 44, Key('2', "PO1", "4000", 1));
  // The first argument decides the movement: 1 makes a commitment of transtype C although the last
  // argument is G, and 2 further down gives G. The text 9907 splits into year 99 and period 07.
  com_history_header(1, doc.data(), line.data(), row, "9907", nullptr, "G");
  EXPECT_EQ(GetT(row, cohisrow::kYear, 3), "00") << "indicator N moves 99 on to 00";
  EXPECT_EQ(GetT(row, cohisrow::kPoPeriod, 3), "07");
  EXPECT_EQ(GetT(row, cohisrow::kTranstype, 2), "C");
  EXPECT_EQ(GetT(row, cohisrow::kSource, 3), "PO");
  EXPECT_EQ(GetT(row, cohisrow::kDescription, 41), "Bricks");
  EXPECT_EQ(GetD(row, cohisrow::kExrate), 1);
  // 120 less the 150 passed here would be -30, so the outstanding value is stored as 0 while the
  // transaction value keeps the full 120.
  com_history_amounts(split, row, 2, nullptr, nullptr, nullptr, "C", 150, 1);
  EXPECT_EQ(GetD(row, cohisrow::kTransvalue), 120);
  EXPECT_EQ(GetD(row, cohisrow::kOsTransvalue), 0) << "never below 0";
  char link[64] = {};
  PutT(link, 15, 15, "RQ9       0003");
  com_history_alt_keys("O", line.data(), link, row, nullptr, "C");
  EXPECT_EQ(GetT(row, cohisrow::kOrderKey, 43), "PO1       0001" + comrow::Pad("4000", 16) + "     1     1");
  EXPECT_EQ(GetT(row, cohisrow::kReqKey, 43).substr(0, 14), "RQ9       0003");
  // POCOMMST decides whether the requisition line goes into the requisition key: under NLCODE it
  // was copied from the link, under PORDER blanks replace it.
  Set("POCOMMST", "PORDER");
  com_history_alt_keys("O", line.data(), link, row, nullptr, "C");
  EXPECT_EQ(GetT(row, cohisrow::kReqKey, 43).substr(0, 14), std::string(14, ' '));

  // With DA0585 only the selected form is filled.
  setenv("TALLYPORT_FEATURES", "DA0585", 1);
  features_reset_caches();
  // With NLCOMMCURR on and NLCOMMGRS off, form C is the one that writes. Form G fills neither row:
  // it does not select the currency row, and the gross row is switched off.
  Set("NLCOMMCURR", "YES");
  Set("NLCOMMGRS", "");
  char currency[cohisrow::kRowLength] = {}, gross[cohisrow::kRowLength] = {};
  com_history_header(2, doc.data(), line.data(), currency, "9907", gross, "G");
  EXPECT_EQ(GetT(currency, cohisrow::kSource, 3), "");
  EXPECT_EQ(GetT(gross, cohisrow::kSource, 3), "") << "NLCOMMGRS is off";
  com_history_header(2, doc.data(), line.data(), currency, "9907", gross, "C");
  EXPECT_EQ(GetT(currency, cohisrow::kTranstype, 2), "G");
  EXPECT_EQ(GetT(currency, cohisrow::kYear, 3), "99") << "only a commitment row moves";
}

TEST_P(ComHistoryTest, RequisitionWithdrawalLeavesItsOrderRows) {
  Row('1', "RQ1", "4000", 1, "C", 100);
  Row('1', "RQ1", "5000", 1, "C", 50);
  // This order row has RQ1 in its requisition key, so a withdrawal that went by that key alone
  // would take it too.
  Row('2', "PO7", "4000", 1, "C", 100, "RQ1       0001");
  Row('1', "RQ2", "4000", 1, "C", 10);
  EXPECT_EQ(com_doc_in_history("R", "RQ1", handle_), 1);
  EXPECT_EQ(com_doc_in_history("R", "RQ3", handle_), 0);
  EXPECT_EQ(com_doc_in_history("O", "PO7", handle_), 1);
  std::vector<char> doc = Document('R', "RQ1", "", 1, ' ');
  com_remove_doc_rows(doc.data(), handle_, "C");
  char row[cohisrow::kRowLength];
  EXPECT_FALSE(Read(Key('1', "RQ1", "4000", 1), row));
  EXPECT_FALSE(Read(Key('1', "RQ1", "5000", 1), row));
  EXPECT_TRUE(Read(Key('2', "PO7", "4000", 1), row)) << "the order row that came from it stays";
  EXPECT_TRUE(Read(Key('1', "RQ2", "4000", 1), row));
  // Gives 0 although PO7's row still refers to RQ1: the lookup goes by requisition rows, stage 1,
  // and not by order rows made from them.
  EXPECT_EQ(com_doc_in_history("R", "RQ1", handle_), 0);
  // An order's withdrawal takes its rows.
  std::vector<char> order = Document('O', "PO7", "", 1, ' ');
  com_remove_doc_rows(order.data(), handle_, "C");
  EXPECT_FALSE(Read(Key('2', "PO7", "4000", 1), row));
}

TEST_P(ComHistoryTest, OutstandingOfAnOrderLineFollowsTheSmallerMovement) {
  // Received 40 and invoiced 30 of 100: the receipt governs.
  Row('2', "PO1", "4000", 1, "C", 100);
  Row('2', "PO1", "4000", 2, "G", -40);
  Row('2', "PO1", "4000", 3, "A", -30);
  Row('2', "PO2", "4000", 1, "C", 70);  // another order line is not touched
  // Receipt and invoice are not added up; the larger is taken off, so 100 - 40 = 60, where their
  // sum would give 30. The result goes on the movement rows as well, so the invoice row also shows
  // 60.
  com_recompute_order_os(handle_, -1, "PO1       0001", 2, 2, nullptr);
  char row[cohisrow::kRowLength];
  ASSERT_TRUE(Read(Key('2', "PO1", "4000", 1), row));
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 60);
  ASSERT_TRUE(Read(Key('2', "PO1", "4000", 3), row));
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 60);
  ASSERT_TRUE(Read(Key('2', "PO2", "4000", 1), row));
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 70);
  // Outstanding never goes negative: more invoiced than committed gives 0.
  Row('2', "PO1", "4000", 4, "G", -80);
  Row('2', "PO1", "4000", 5, "A", -90);
  com_recompute_order_os(handle_, -1, "PO1       0001", 2, 2, nullptr);
  ASSERT_TRUE(Read(Key('2', "PO1", "4000", 1), row));
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 0);
}

TEST_P(ComHistoryTest, InvoiceCommitmentWrittenOnceThenAddedTo) {
  setenv("TALLYPORT_FEATURES", "DA0585", 1);
  features_reset_caches();
  char image[cohisrow::kRowLength + cohisrow::kXLength] = {};
  PutT(image, 0, 44, Key('2', "PO1", "4000", 1));
  PutT(image, cohisrow::kDescription, 41, "Bricks");
  PutD(image, cohisrow::kTransvalue, -25);
  PutD(image + cohisrow::kRowLength, cohisrow::kXExrate1, 1.25);
  com_invoice_commit_write("", "SUPP01INV001 1", image, nullptr, "P1", "LAB", "202601",
                           "RQ1       0001", 2, "C");
  // The second write meets an existing row and must leave it alone; had -999 been stored or added,
  // the sum below could not be -35.01.
  PutD(image, cohisrow::kTransvalue, -999);
  com_invoice_commit_write("", "SUPP01INV001 1", image, nullptr, "P1", "LAB", "202601",
                           "RQ1       0001", 2, "C");
  const std::string ckey = Key('2', "PO1", "4000", 1);
  // -25 and -10.005 make -35.005, which rounds away from zero to -35.01 at the two decimals
  // passed.
  com_invoice_commit_add("", "SUPP01INV001 1", ckey.c_str(), -10.005, 2);
  char R[intcomrow::kRowLength];
  char k[128];
  // The key is 6 + 22 + 43 characters: PIINST, the invoice reference padded to 22, and the
  // commitment row's own key, so one invoice reference can have a row for each commitment row.
  std::snprintf(k, sizeof k, "%-6.6s%-22.22s%-43.43s", "PIINST", "SUPP01INV001 1", ckey.c_str());
  ASSERT_EQ(file_read(kNlintcomTable, 1, 'D', 1, k, 0, R, 0), 1);
  EXPECT_DOUBLE_EQ(GetD(R, intcomrow::kTransvalue), -35.01);
  EXPECT_EQ(GetT(R, intcomrow::kDocument, 12), "PO1       ");
  EXPECT_EQ(GetT(R, intcomrow::kDescription, 41), "Bricks");
  EXPECT_EQ(GetT(R, intcomrow::kProject, 22), "P1");
  EXPECT_EQ(GetT(R, intcomrow::kReqLineRef, 15), "RQ1       0001");
  EXPECT_DOUBLE_EQ(GetD(R, intcomrow::kExrate1), 1.25);
  // The 20 characters are PIINST and the 14 of the invoice reference, a leading part of the key; a
  // row found is reported as -1.
  EXPECT_EQ(com_exists("PIINSTSUPP01INV001 1", 0, 20), -1);
}

TEST_P(ComHistoryTest, OrderSplitLookup) {
  auto split = [](const char* ref, const char* no, const char* nl, double value) {
    char row[splitrow::kRowLength] = {};
    PutT(row, 0, 16, ref);
    PutT(row, splitrow::kSplit, 7, no);
    PutT(row, splitrow::kNlCode, 17, nl);
    PutD(row, splitrow::kValue, value);
    ASSERT_EQ(file_write(kPonlcodeTable, 4, row, 1), 1);
  };
  split("OPO1       0001", "     1", "4000", 60);
  split("OPO1       0001", "     2", "5000", 40);
  split("OPO1       0002", "     1", "6000", 10);
  char out[splitrow::kRowLength] = {};
  com_find_order_split(out, "OPO1       0001", "5000");
  EXPECT_DOUBLE_EQ(GetD(out, splitrow::kValue), 40);
  char none[splitrow::kRowLength] = {};
  PutD(none, splitrow::kValue, -1);
  com_find_order_split(none, "OPO1       0001", "6000");
  EXPECT_DOUBLE_EQ(GetD(none, splitrow::kValue), -1) << "no such split on the line";

  // A split has a project when both codes are set.
  char ext[splitrow::kProjectRowLength] = {};
  PutT(ext, 0, 16, "OPO1       0001");
  PutT(ext, splitrow::kSplit, 7, "     1");
  PutT(ext, splitrow::kProject, 21, "P1");
  PutT(ext, splitrow::kExpense, 21, "LAB");
  ASSERT_EQ(file_write(kPonlextTable, 4, ext, 1), 1);
  char s[splitrow::kRowLength] = {};
  PutT(s, 0, 16, "OPO1       0001");
  PutT(s, splitrow::kSplit, 7, "     1");
  char got[splitrow::kProjectRowLength];
  EXPECT_EQ(com_split_project(s, got), 1);
  // Split 2 has no row in kPonlextTable, and a split without one counts as having no project.
  PutT(s, splitrow::kSplit, 7, "     2");
  EXPECT_EQ(com_split_project(s, got), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, ComHistoryTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
