// Close-off of an order line's gross commitments, the project mirror of a
// history row, and the cross-reference lookups of order lines made from
// requisitions, on a fresh company of each engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "projects/com_closeoff.h"
#include "projects/com_history.h"
#include "projects/com_rows.h"
#include "projects/com_rules.h"
#include "projects/com_summaries.h"
#include "projects/com_xref.h"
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

// Ten characters of document and four of line, the form in which the order line appears inside the
// longer keys.
constexpr const char* kOrderLine = "PO1       0001";

// SetUp stores the static side of one order line: an expense, a project, and a single split of 200
// on code 4000 tied to project P1. The tests then add history and project rows, call the
// commitment routines with the header and line images kept here, and read the rows back by key.
class ComCloseOffTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    // A skip in the base SetUp only leaves that function, so it has to be checked again before the
    // tables are touched.
    if (IsSkipped()) return;
    setenv("TALLYPORT_FEATURES", "DA0269,DA0585", 1);
    // Features and purchase order keys are cached, so the resets must follow the change of the
    // environment, or values from an earlier test would still apply.
    features_reset_caches();
    po_keys_reset();
    Set("NLCOMMCURR", "YES");
    Set("NLCOMMGRS", "YES");
    Set("PR_INSTAL", "YES");
    Set("NLBASECURR", "GBP");
    Set("LOCALDEC", "2");
    // Year 26 and period 1 agree with the period "202601" in PKey and "2601" in the split's
    // project row. Change them together.
    Set("POYEAR", "26");
    Set("POPERIOD", "1");
    char row[1024] = {};
    PutT(row, 0, 21, Pad("LAB", 20));
    PutT(row, 21, 11, Pad("LAB", 10));
    PutT(row, 32, 2, "E");
    ASSERT_EQ(prer_write(row, 4, 1), 1);
    // The buffer is reused for another table, so the expense fields must go first.
    std::memset(row, 0, sizeof row);
    PutT(row, 0, 21, Pad("P1", 20));
    // The second field is 40 characters plus a terminator: twenty blanks and then the project
    // padded to twenty.
    PutT(row, 21, 41, Pad("", 20) + Pad("P1", 20));
    ASSERT_EQ(prpj_write(row, 4, 1), 1);
    char split[splitrow::kRowLength] = {};
    PutT(split, 0, 16, std::string("O") + kOrderLine);
    PutT(split, splitrow::kSplit, 7, "     1");
    PutT(split, splitrow::kNlCode, 17, "4000");
    PutD(split, splitrow::kValue, 200);
    ASSERT_EQ(file_write(kPonlcodeTable, 4, split, 1), 1);
    // Kept because com_project_history_add takes the split and its project row from the caller.
    std::memcpy(split_, split, sizeof split_);
    std::memset(ext_, 0, sizeof ext_);
    // The project row of a split starts with the same 30 bytes as the split itself, which ties the
    // two together.
    std::memcpy(ext_, split, 30);
    PutT(ext_, splitrow::kProject, 21, "P1");
    PutT(ext_, splitrow::kExpense, 21, "LAB");
    PutT(ext_, 72, 5, "2601");
    ASSERT_EQ(file_write(kPonlextTable, 4, ext_, 1), 1);
    header_.assign(1613, '\0');
    PutT(header_.data(), 0, 11, "PO1");
    line_.assign(640, '\0');
    PutT(line_.data(), 0, 15, kOrderLine);
    // With a price of 1 a quantity equals its value, so the mirror cases can compare received
    // quantities with invoiced values directly.
    PutD(line_.data(), podetrow::kUnitPrice, 1);
  }
  void TearDown() override {
    unsetenv("TALLYPORT_FEATURES");
    // The variable is removed before the caches are dropped; the other way round, a lookup in
    // between could bring the old features back into the next test.
    features_reset_caches();
    po_keys_reset();
    tptest::TableEngineTest::TearDown();
  }
  static void Set(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0);
  }
  // The key is code (16), stage digit 2, order line (14), split number and sequence (6 each): 43
  // characters, which with a terminator fill the 44 bytes that History stores.
  static std::string Key(int seq) {
    char k[64];
    std::snprintf(k, sizeof k, "%-16.16s2%-14.14s%6d%6d", "4000", kOrderLine, 1, seq);
    return k;
  }
  // The exchange rate is 1, so transaction and base amounts are the same, and value and os are
  // each stored twice.
  static void History(bool gross, int seq, const char* type, double value, double os) {
    char h[cohisrow::kRowLength] = {};
    char x[cohisrow::kXLength] = {};
    PutT(h, 0, 44, Key(seq));
    PutT(h, cohisrow::kTranstype, 2, type);
    PutD(h, cohisrow::kExrate, 1);
    PutD(h, cohisrow::kTransvalue, value);
    PutD(h, cohisrow::kBasevalue, value);
    PutD(h, cohisrow::kOsTransvalue, os);
    PutD(h, cohisrow::kOsBasevalue, os);
    const int table = gross ? kNlcohisgTable : kNlcohisTable;
    file_select_ext(table, -1, 0);
    ASSERT_EQ(file_writex(table, 4, -1, h, x, 1, 0, 0), 1);
  }
  static ProjectKey PKey(int seq) {
    ProjectKey k{};
    std::snprintf(k.project, sizeof k.project, "P1");
    std::snprintf(k.expense, sizeof k.expense, "LAB");
    std::snprintf(k.period, sizeof k.period, "202601");
    k.stage[0] = '2';
    std::snprintf(k.document, sizeof k.document, "PO1");
    std::snprintf(k.line, sizeof k.line, "0001");
    std::snprintf(k.sequence, sizeof k.sequence, "%6d", seq);
    return k;
  }
  // Stores the commitment under sequence 1, so a test that needs it again must delete the earlier
  // row first.
  static void ProjectRow(bool gross, double value, double os) {
    char p[prcorow::kRecordLength] = {};
    char k[128];
    com_project_key1(PKey(1), k);
    std::memcpy(p, k, 68);
    PutT(p, prcorow::kTranstype, 2, "C");
    PutD(p, prcorow::kExrate, 1);
    PutD(p, prcorow::kTransvalue, value);
    PutD(p, prcorow::kBasevalue, value);
    PutD(p, prcorow::kOsTransvalue, os);
    PutD(p, prcorow::kOsBasevalue, os);
    ASSERT_EQ((gross ? prcog_write : prco_write)(p, 4, 1), 1);
  }
  // True only if exactly one row came back for the full key. A missing row gives false, and row
  // should not be used then.
  static bool ReadHistory(bool gross, int seq, char* row) {
    char k[64];
    std::snprintf(k, sizeof k, "%s", Key(seq).c_str());
    char x[cohisrow::kXLength];
    const int table = gross ? kNlcohisgTable : kNlcohisTable;
    file_select_ext(table, -1, 0);
    return file_readx(table, 4, -1, 'D', 1, k, 0, row, x, 0, 0, 0) == 1;
  }
  static bool ReadProject(bool gross, int seq, char* row) {
    char k[128];
    com_project_key1(PKey(seq), k);
    return (gross ? prcog_read : prco_read)(row, 0, 4, 'D', 1, k) == 1;
  }
  // The images passed to the routines: the split, its project row, then the order header and line
  // without a leading record letter.
  char split_[splitrow::kRowLength];
  char ext_[splitrow::kProjectRowLength];
  std::vector<char> header_, line_;
  char link_[38] = {};
};

// The commitment of 200 has 150 outstanding. Closing sets that to 0 on sequence 1 and adds
// sequence 2 of type X with a value of 0 that carries the closing reference. The project rows
// change in the same way.
TEST_P(ComCloseOffTest, ClosingTwiceWritesASecondClosingRowOnly) {
  History(true, 1, "C", 200, 150);
  ProjectRow(true, 200, 150);
  com_line_close_gross("CLOSE1", header_.data(), line_.data(), link_);
  char row[cohisrow::kRowLength];
  ASSERT_TRUE(ReadHistory(true, 1, row));
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 0);
  ASSERT_TRUE(ReadHistory(true, 2, row));
  EXPECT_EQ(GetT(row, cohisrow::kTranstype, 2), "X");
  EXPECT_EQ(GetT(row, cohisrow::kFulfilled, 2), "y");
  EXPECT_EQ(GetT(row, cohisrow::kGrninvno, 11), "CLOSE1");
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kTransvalue), 0);
  char p[prcorow::kRecordLength];
  ASSERT_TRUE(ReadProject(true, 1, p));
  EXPECT_DOUBLE_EQ(GetD(p, prcorow::kOsBasevalue), 0);
  ASSERT_TRUE(ReadProject(true, 2, p));
  EXPECT_EQ(GetT(p, prcorow::kTranstype, 2), "X");

  // Nothing is outstanding any more, so the second close adds sequence 3 and must leave the first
  // row at 0, not take it below.
  com_line_close_gross("CLOSE2", header_.data(), line_.data(), link_);
  ASSERT_TRUE(ReadHistory(true, 3, row));
  EXPECT_EQ(GetT(row, cohisrow::kTranstype, 2), "X");
  ASSERT_TRUE(ReadHistory(true, 1, row));
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 0);
  ASSERT_TRUE(ReadProject(true, 1, p));
  EXPECT_DOUBLE_EQ(GetD(p, prcorow::kOsBasevalue), 0);
}

struct MirrorCase {
  const char* name;
  const char* transtype;
  // Also stored as the invoiced quantity, which is consistent because the unit price is 1.
  double invoiced_value;
  double received;
  // What must be outstanding on the project commitment of 200 after the mirror.
  double want_os;
};

// An invoice row (A) governs when more is invoiced than received: 200 - 120 = 80. With 80 invoiced
// against 100 received it leaves the 200 alone, because the receipt row (G) does the reduction:
// 200 - 100 = 100. The -10 on the history row does not enter these figures.
TEST_P(ComCloseOffTest, ProjectMirrorFollowsTheLargerOfInvoicedAndReceived) {
  const MirrorCase cases[] = {
      {"invoice_over_receipt", "A", 120, 100, 80},
      {"receipt_governs", "A", 80, 100, 200},
      {"receipt_mirror", "G", 80, 100, 100},
  };
  // Sequence 1 belongs to the commitment. The history rows stay in the table between the cases, so
  // each case needs a sequence of its own.
  int seq = 2;
  for (const MirrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    char k[128];
    com_project_key1(PKey(1), k);
    char p[prcorow::kRecordLength];
    // The delete takes no key and acts on the row just read. Without it, the next case could not
    // start again from a full 200.
    if (prco_read(p, 1, 4, 'D', 1, k) == 1) prco_delete(4);
    ProjectRow(false, 200, 200);
    History(false, seq, c.transtype, -10, 0);
    PutD(line_.data(), podetrow::kInvoicedValue, c.invoiced_value);
    PutD(line_.data(), podetrow::kInvoicedQty, c.invoiced_value);
    PutD(line_.data(), podetrow::kReceivedQty, c.received);
    // This routine takes the records with a leading letter, so the images move up by one byte.
    // com_line_close_gross above gets them without it.
    std::vector<char> doc(1 + 1613, '\0'), line(1 + 640, '\0');
    doc[0] = line[0] = 'O';
    std::memcpy(doc.data() + 1, header_.data(), 1613);
    std::memcpy(line.data() + 1, line_.data(), 640);
    com_project_history_add(split_, ext_, "202601", Key(seq).c_str(), line.data(), doc.data(),
                            link_, "C", c.transtype, "");
    ASSERT_TRUE(ReadProject(false, 1, p));
    EXPECT_DOUBLE_EQ(GetD(p, prcorow::kOsTransvalue), c.want_os);
    ++seq;
  }
}

TEST_P(ComCloseOffTest, LocationLookups) {
  char xref[105] = {};
  PutT(xref, 0, 16, "RRQ1       0002");
  PutT(xref, 16, 15, kOrderLine);
  // The order line ends at byte 29 and its terminator falls on byte 30, where the location begins.
  // The fields are packed, so the location must be written after the order line or its first
  // character would be lost.
  PutT(xref, 30, 11, "LOC0000001");
  auto receipt = [](const char* other, double qty) {
    char row[83] = {};
    PutT(row, 0, 17, "GRN001LOC0000001");
    // Offset 16 is the terminator of the 16-character key above, so this must be written second.
    // An empty text leaves the key ending there.
    PutT(row, 16, 7, other);
    PutT(row, 43, 11, "RQ1");
    PutT(row, 54, 5, "0002");
    PutD(row, 63, qty);
    ASSERT_EQ(file_write(kPolocrecTable, 4, row, 1), 1);
  };
  receipt("", 4);
  receipt("", 7);
  receipt("OTHER", 99);
  double qty = 0;
  // The answer 7 is neither the sum of the two plain receipts (11) nor the 99 of the row marked
  // OTHER, so the lookup picks one matching row and does not add up.
  ASSERT_EQ(com_loc_receipt_find("GRN001", xref, &qty), 1);
  EXPECT_DOUBLE_EQ(qty, 7) << "the later row in key order";
  EXPECT_EQ(com_loc_receipt_find("GRN002", xref, &qty), 0);

  char inv[77] = {};
  PutT(inv, 0, 17, "SUPP01  INV001  ");
  PutT(inv, 39, 11, "RQ1");
  PutT(inv, 50, 5, "0002");
  // The two numbers differ so that the result shows which one was read: "Y" returns the 3 stored
  // at 61, "N" the 45.5 at 69.
  PutD(inv, 61, 3);
  PutD(inv, 69, 45.5);
  ASSERT_EQ(file_write(kPolocinvTable, 4, inv, 1), 1);
  char header[64] = {};
  PutT(header, 0, 17, "SUPP01  INV001  ");
  double amount = 0;
  ASSERT_EQ(com_loc_invoice_find(header, "Y", xref, &amount), 1);
  EXPECT_DOUBLE_EQ(amount, 3);
  ASSERT_EQ(com_loc_invoice_find(header, "N", xref, &amount), 1);
  EXPECT_DOUBLE_EQ(amount, 45.5);
}

// With POPLMULTI empty, a requisition that has history gives 0 from the move and one without gives
// 1. The final read checks that the existing row survived both calls.
TEST_P(ComCloseOffTest, RequisitionCompanyMoveOnOneTableLosesNothing) {
  Set("POPLMULTI", "");
  char h[cohisrow::kRowLength] = {};
  char x[cohisrow::kXLength] = {};
  char k[64];
  std::snprintf(k, sizeof k, "%-16.16s1%-10.10s%-4.4s%6d%6d", "4000", "RQ1", "0001", 1, 1);
  PutT(h, 0, 44, k);
  // The same parts in another order, with document and line first: 10 + 4 + 16 + 6 + 6 = 42
  // characters and a terminator. This lets the row be found by requisition without knowing its
  // code.
  std::snprintf(k, sizeof k, "%-10.10s%-4.4s%-16.16s%6d%6d", "RQ1", "0001", "4000", 1, 1);
  PutT(h, cohisrow::kReqKey, 43, k);
  PutD(h, cohisrow::kTransvalue, 5);
  file_select_ext(kNlcohisTable, -1, 0);
  ASSERT_EQ(file_writex(kNlcohisTable, 4, -1, h, x, 1, 0, 0), 1);
  std::vector<char> header(1083, '\0');
  PutT(header.data(), 9, 11, "RQ1");
  EXPECT_EQ(com_requisition_in_history(header.data()), 1);
  EXPECT_EQ(com_move_requisition_company(header.data(), "OLD"), 0);
  PutT(header.data(), 9, 11, "RQ9");
  EXPECT_EQ(com_requisition_in_history(header.data()), 0);
  EXPECT_EQ(com_move_requisition_company(header.data(), "OLD"), 1);
  // The buffer last held the requisition key, so the main key has to be built again before the
  // read.
  std::snprintf(k, sizeof k, "%-16.16s1%-10.10s%-4.4s%6d%6d", "4000", "RQ1", "0001", 1, 1);
  EXPECT_EQ(file_read(kNlcohisTable, 4, 'D', 1, k, 0, h, 0), 1) << "nothing was lost";
}

INSTANTIATE_TEST_SUITE_P(Engines, ComCloseOffTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
