// The commitment entry points of the purchase module: a requisition's lines
// committed for the order made from it, goods received on an order line made
// from requisitions, and withdrawal, on a fresh company of each engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "projects/com_entry.h"
#include "projects/com_gross.h"
#include "projects/com_history.h"
#include "projects/com_movement.h"
#include "projects/com_rows.h"
#include "projects/com_rules.h"
#include "projects/com_xref.h"
#include "projects/commitments.h"
#include "salesdocs/po_keys.h"
#include "table/extension_rows.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using comrow::GetD;
using comrow::GetT;
using comrow::PutD;
using comrow::PutT;

// Posts commitments through the module's entry points and reads back the history rows they leave.
// SetUp switches on a feature and sets the base currency, decimals and purchase period. Each test
// then writes the splits and link rows it needs, makes its calls and checks the result through
// History. Split and History build fixed-width keys that name an order line alike: ten characters
// of document, four of line. The records handed to the calls are zeroed buffers with just the
// fields in use filled at their offsets.
class ComEntryTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    if (IsSkipped()) return;
    // The flags are cached, so the variable has to be set before features_reset_caches or a value
    // read earlier would stay in force. TearDown undoes it in the same order, because the
    // environment outlives the test.
    setenv("TALLYPORT_FEATURES", "DA0269", 1);
    features_reset_caches();
    po_keys_reset();
    Set("NLBASECURR", "GBP");
    Set("LOCALDEC", "2");
    Set("POYEAR", "26");
    Set("POPERIOD", "1");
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
  // Writes one split of a document line. The prefix is a kind letter, O or R here, and the
  // 14-character line reference, which with the terminator fills the 16 bytes; the split number is
  // right-aligned in six.
  static void Split(const std::string& prefix, int no, const char* nl, double value) {
    char split[splitrow::kRowLength] = {};
    PutT(split, 0, 16, prefix);
    char n[8];
    std::snprintf(n, sizeof n, "%6d", no);
    PutT(split, splitrow::kSplit, 7, n);
    PutT(split, splitrow::kNlCode, 17, nl);
    PutD(split, splitrow::kValue, value);
    ASSERT_EQ(file_write(kPonlcodeTable, 4, split, 1), 1);
  }
  // Reads the row by its 43-character key: NL code in 16, the stage digit 2 of order rows, the
  // order line in 14, then split and sequence in six each. False means that no row has that key,
  // which the withdrawal checks rely on.
  static bool History(const char* nl, const char* ref, int seq, char* row, int split = 1) {
    char k[64];
    std::snprintf(k, sizeof k, "%-16.16s2%-14.14s%6d%6d", nl, ref, split, seq);
    return file_read(kNlcohisTable, 4, 'D', 1, k, 0, row, 0) == 1;
  }
};

TEST_P(ComEntryTest, RequisitionLinesNumberTheOrderLines) {
  auto line = [](const char* no, char type, const char* at17) {
    char row[316] = {};
    PutT(row, 0, 11, "RQ1");
    // The requisition number's field ends on byte 10 with its terminator, and the line number
    // starts on that same byte, so it has to be put second.
    PutT(row, 10, 5, no);
    row[15] = type;
    std::memcpy(row + 17, at17, 2);
    ASSERT_EQ(file_write(kPoreqdTable, 4, row, 1), 1);
  };
  line("0001", 'P', "  ");
  line("0002", 'C', "dr");
  line("0003", 'S', "  ");
  Split("OPO7         10", 1, "4000", 25);
  Split("OPO7         11", 1, "5000", 35);
  std::vector<char> header(1083, '\0');
  PutT(header.data(), 9, 11, "RQ1");
  PutT(header.data(), 40, 11, "PO7");
  com_post_requisition("O", header.data(), 10, "STAMP", 0);
  char row[cohisrow::kRowLength];
  ASSERT_TRUE(History("4000", "PO7         10", 1, row)) << "the P line is order line 10";
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kTransvalue), 25);
  ASSERT_TRUE(History("5000", "PO7         11", 1, row)) << "the S line is order line 11";
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kTransvalue), 35);
  EXPECT_STREQ(GetT(header.data(), 895, 10).c_str(), "STAMP     ");

  std::vector<char> order(1613, '\0');
  PutT(order.data(), 0, 11, "PO7");
  EXPECT_EQ(com_order_in_history(order.data()), 1);
  com_withdraw_order_line(order.data(), "PO7         10");
  EXPECT_FALSE(History("4000", "PO7         10", 1, row));
  EXPECT_TRUE(History("5000", "PO7         11", 1, row));
  com_withdraw_order(order.data());
  EXPECT_FALSE(History("5000", "PO7         11", 1, row));
  EXPECT_EQ(com_order_in_history(order.data()), 0);
}

TEST_P(ComEntryTest, GoodsReceivedSpreadOverTheRequisitionSplits) {
  const char* ref = "PO1       0001";
  struct Case {
    double values[3];
  };
  // Equal splits, and splits that add up to 0 (equal shares, no division).
  const Case cases[] = {{{10, 10, 10}}, {{5, -5, 0}}};
  int receipt = 0;
  for (const Case& c : cases) {
    ++receipt;
    char requisition[16];
    std::snprintf(requisition, sizeof requisition, "RRQ%d       0001", receipt);
    for (int i = 0; i < 3; ++i) {
      Split(requisition, i + 1, i == 0 ? "4000" : i == 1 ? "5000" : "6000", c.values[i]);
    }
    char xref[105] = {};
    PutT(xref, 0, 16, requisition);
    PutT(xref, 16, 15, ref);
    char loc[16];
    std::snprintf(loc, sizeof loc, "LOC%07d", receipt);
    // Starts on byte 30, the terminator of the order line reference put at 16, so the two run
    // together unbroken and this write has to follow that one.
    PutT(xref, 30, 11, loc);
    ASSERT_EQ(file_write(kPolocrosTable, 4, xref, 1), 1);
    char rec[83] = {};
    char rk[32];
    std::snprintf(rk, sizeof rk, "GRN%03d%s", receipt, loc);
    PutT(rec, 0, 17, rk);
    PutT(rec, 43, 11, requisition + 1);
    PutT(rec, 54, 5, "0001");
    PutD(rec, 63, 10);
    ASSERT_EQ(file_write(kPolocrecTable, 4, rec, 1), 1);
  }
  // The order line's own splits of the same NL codes.
  for (int i = 0; i < 3; ++i) Split(std::string("O") + ref, i + 1, i == 0 ? "4000" : i == 1 ? "5000" : "6000", 1);
  std::vector<char> header(1613, '\0');
  PutT(header.data(), 0, 11, "PO1");
  std::vector<char> line(640, '\0');
  PutT(line.data(), 0, 15, ref);
  char link[38] = {};
  PutD(link, 30, 10);  // 10 received at 10.00
  // 10 times 10.00 makes a movement of 100. Three equal shares round to 33.33 each and leave 0.01,
  // which the last split takes as 33.34. The second case gets the same figures because 5, -5 and 0
  // add up to 0 and give no proportions.
  const double want[2][3] = {{-33.33, -33.33, -33.34}, {-33.33, -33.33, -33.34}};
  for (int r = 1; r <= 2; ++r) {
    char grn[8];
    std::snprintf(grn, sizeof grn, "GRN%03d", r);
    // No commitment row is written beforehand, so the first receipt's rows take sequence 1 and the
    // second's take 2, which is why r serves as the sequence in the lookup.
    com_goods_received(grn, header.data(), line.data(), link, "", 2, nullptr);
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
      char row[cohisrow::kRowLength];
      ASSERT_TRUE(History(i == 0 ? "4000" : i == 1 ? "5000" : "6000", ref, r, row, i + 1))
          << "receipt " << r << " split " << i;
      EXPECT_EQ(GetT(row, cohisrow::kTranstype, 2), "G");
      EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kTransvalue), want[r - 1][i]);
      sum += GetD(row, cohisrow::kTransvalue);
    }
    EXPECT_NEAR(sum, -100, 1e-9) << "one movement's rows add up to it";
  }
}

TEST_P(ComEntryTest, InvoiceOfAnOrderLineMadeFromRequisitions) {
  struct Case {
    const char* features;
    double invoiced;
    double want[2];
    double outstanding;
  };
  // Invoiced amounts are shared 60 to 40. An invoice of 50 gives 30 and 20 and leaves 100 - 30 =
  // 70 outstanding on the first split. In the second case 100 becomes 105, shared as 63 and 42,
  // and leaves 100 - 63 = 37.
  const Case cases[] = {
      {"DA0269", 50, {-30, -20}, 70},
      {"DA0269,DA0361,DA0370", 100, {-63, -42}, 37},  // factor 1.05
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.features);
    ++index;
    // Each case has an order line, requisition line and invoice of its own.
    char ref[16], req[16], invkey[20];
    std::snprintf(ref, sizeof ref, "PO%d       0001", index);
    std::snprintf(req, sizeof req, "RRQ%d       0001", index);
    std::snprintf(invkey, sizeof invkey, "SUPP01  INV00%d  ", index);
    setenv("TALLYPORT_FEATURES", c.features, 1);
    features_reset_caches();
    po_keys_reset();
    const char* nls[] = {"4000", "5000"};
    for (int i = 0; i < 2; ++i) {
      Split(std::string("O") + ref, i + 1, nls[i], 100);
      // The order's own splits are equal and these are 60 and 40, so sharing the 50 by the order's
      // splits would show as 25 and 25 instead of 30 and 20.
      Split(req, i + 1, nls[i], i == 0 ? 60 : 40);
      char h[cohisrow::kRowLength] = {};
      char x[cohisrow::kXLength] = {};
      char k[64];
      std::snprintf(k, sizeof k, "%-16.16s2%-14.14s%6d%6d", nls[i], ref, i + 1, 1);
      PutT(h, 0, 44, k);
      std::snprintf(k, sizeof k, "%-14.14s%-16.16s%6d%6d", ref, nls[i], i + 1, 1);
      PutT(h, cohisrow::kOrderKey, 43, k);
      PutT(h, cohisrow::kTranstype, 2, "C");
      PutD(h, cohisrow::kExrate, 1);
      PutD(h, cohisrow::kTransvalue, 100);
      PutD(h, cohisrow::kOsTransvalue, 100);
      file_select_ext(kNlcohisTable, -1, 0);
      ASSERT_EQ(file_writex(kNlcohisTable, 4, -1, h, x, 1, 0, 0), 1);
    }
    char xref[105] = {};
    PutT(xref, 0, 16, req);
    PutT(xref, 16, 15, ref);
    ASSERT_EQ(file_write(kPolocrosTable, 4, xref, 1), 1);
    char inv[77] = {};
    PutT(inv, 0, 17, invkey);
    PutT(inv, 39, 11, req + 1);
    PutT(inv, 50, 5, "0001");
    PutD(inv, 69, c.invoiced);
    ASSERT_EQ(file_write(kPolocinvTable, 4, inv, 1), 1);
    char ih[256] = {};
    PutT(ih, 0, 17, invkey);
    char il[231] = {};
    PutT(il, 0, 23, "SUPP01  INV001    0001");
    il[200] = 'N';
    std::vector<char> header(1613, '\0');
    PutT(header.data(), 0, 11, std::string(ref, 3));
    std::vector<char> line(640, '\0');
    PutT(line.data(), 0, 15, ref);
    char link[38] = {};
    char ext[309] = {};
    // VAT of 50 percent, 10 percent of it not recoverable, adds 0.5 x 0.1 = 0.05, hence the factor
    // 1.05. The first case has the same percentages, but without the two further features the
    // factor is not applied.
    PutD(ext, podetrow::kXVatPercent, 50);
    PutD(ext, podetrow::kXNonRecPercent, 10);
    EXPECT_EQ(com_xref_invoice_post(ih, il, header.data(), line.data(), link, ext, 2), 1);
    double sum = 0;
    for (int i = 0; i < 2; ++i) {
      char row[cohisrow::kRowLength];
      // Sequence 1 is the commitment written above, so the invoice row is 2.
      ASSERT_TRUE(History(nls[i], ref, 2, row, i + 1)) << i;
      EXPECT_EQ(GetT(row, cohisrow::kTranstype, 2), "A");
      EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kTransvalue), c.want[i]);
      sum += GetD(row, cohisrow::kTransvalue);
    }
    EXPECT_DOUBLE_EQ(sum, c.want[0] + c.want[1]);
    char row[cohisrow::kRowLength];
    ASSERT_TRUE(History("4000", ref, 1, row, 1));
    EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), c.outstanding);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ComEntryTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
