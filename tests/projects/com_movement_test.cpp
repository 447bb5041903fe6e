// Goods receipts and matched invoices against an order line's commitments:
// split shares with their rounding remainder, missing commitments, parked
// invoices and the gross pass, on a fresh company of each engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "projects/com_history.h"
#include "projects/com_movement.h"
#include "projects/com_rows.h"
#include "projects/com_rules.h"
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

// The fixture stores one order line with three equal splits, and each test picks through switches
// and system keys which commitment forms are in use before it posts a receipt or an invoice. A
// posting starts from the sequence 1 commitment of a split and leaves either a sequence 2 row in
// the history table or a row in the invoice commitment table. The tests read those tables back, so
// that a return code is not the only evidence. Settings have to be in place before the posting
// call, and switches go through Features(), which also drops cached values.
constexpr const char* kOrderLine = "PO1       0001";
const char* const kCodes[] = {"4000", "5000", "6000"};

class ComMovementTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    // A skip raised in the base SetUp() returns only from that function; without this check the
    // writes below would still run for a skipped test.
    if (IsSkipped()) return;
    Features("");
    Set("NLBASECURR", "GBP");
    Set("BASECURR", "GBP");
    Set("LOCALDEC", "2");
    Set("POYEAR", "26");
    Set("POPERIOD", "1");
    // Three splits of a third each of the line (3 at 10.00).
    for (int i = 0; i < 3; ++i) {
      char split[splitrow::kRowLength] = {};
      // The width leaves room for a terminating zero: "O" and the 14 characters of the order line
      // make 15 in a field of 16.
      PutT(split, 0, 16, std::string("O") + kOrderLine);
      char n[8];
      std::snprintf(n, sizeof n, "%6d", i + 1);
      PutT(split, splitrow::kSplit, 7, n);
      PutT(split, splitrow::kNlCode, 17, kCodes[i]);
      // Equal values of 10 make each split a third of the 30.00 line; the shares expected in the
      // receipt test rest on this.
      PutD(split, splitrow::kValue, 10);
      ASSERT_EQ(file_write(kPonlcodeTable, 4, split, 1), 1);
    }
    header_.assign(1613, '\0');
    PutT(header_.data(), 0, 11, "PO1");
    line_.assign(640, '\0');
    PutT(line_.data(), 0, 15, kOrderLine);
    PutD(line_.data(), podetrow::kOrderQty, 3);
    PutD(line_.data(), podetrow::kOrderQty2, 3);
    PutD(line_.data(), podetrow::kUnitPrice, 10);
    std::memset(link_, 0, sizeof link_);
    PutT(link_, 0, 15, kOrderLine);
    PutD(link_, 30, 10);
  }
  void TearDown() override {
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    po_keys_reset();
    tptest::TableEngineTest::TearDown();
  }
  // DA0269 stays on whatever a test adds: Features("DA0585") sets "DA0269,DA0585". The resets
  // follow setenv so that values cached under the earlier setting are not used again.
  static void Features(const std::string& extra) {
    const std::string f = "DA0269" + (extra.empty() ? "" : "," + extra);
    setenv("TALLYPORT_FEATURES", f.c_str(), 1);
    features_reset_caches();
    po_keys_reset();
  }
  // ASSERT_EQ leaves only this helper: a failed write marks the test as failed, but its remaining
  // steps still run.
  static void Set(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0);
  }
  // Builds the 43 characters of a history key: code (16), a fixed "2", order line (14), then split
  // and sequence right-aligned in 6 each. The commitment has sequence 1, so the first movement of
  // a split is looked up under sequence 2.
  static std::string Key(const char* nl, int split, int seq) {
    char k[64];
    std::snprintf(k, sizeof k, "%-16.16s2%-14.14s%6d%6d", nl, kOrderLine, split, seq);
    return k;
  }
  // The commitment rows of the splits (all three unless `only` is given).
  static void Commitments(bool gross, int only = 0) {
    for (int i = 0; i < 3; ++i) {
      if (only != 0 && only != i + 1) continue;
      char h[cohisrow::kRowLength] = {};
      char x[cohisrow::kXLength] = {};
      PutT(h, 0, 44, Key(kCodes[i], i + 1, 1));
      PutT(h, cohisrow::kTranstype, 2, "C");
      PutD(h, cohisrow::kExrate, 1);
      for (int at : {cohisrow::kTransvalue, cohisrow::kBasevalue, cohisrow::kOsTransvalue,
                     cohisrow::kOsBasevalue}) {
        // Original and outstanding values start equal, so any later difference from 10 in an
        // outstanding value comes from the posting.
        PutD(h, at, 10);
      }
      const int table = gross ? kNlcohisgTable : kNlcohisTable;
      file_select_ext(table, -1, 0);
      ASSERT_EQ(file_writex(table, 4, -1, h, x, 1, 0, 0), 1);
    }
  }
  static bool History(bool gross, int split, int seq, char* row) {
    char k[64];
    std::snprintf(k, sizeof k, "%s", Key(kCodes[split - 1], split, seq).c_str());
    char x[cohisrow::kXLength];
    const int table = gross ? kNlcohisgTable : kNlcohisTable;
    file_select_ext(table, -1, 0);
    return file_readx(table, 4, -1, 'D', 1, k, 0, row, x, 0, 0, 0) == 1;
  }
  // The invoice commitment rows waiting for the purchase ledger.
  static std::vector<std::string> Parked(std::vector<double>* values) {
    std::vector<std::string> keys;
    char key[128] = "";
    char row[intcomrow::kRowLength];
    // Walks the table from its first row until a read no longer returns 1. `values` is appended
    // to, not cleared, and runs parallel to the returned keys.
    int got = file_read(kNlintcomTable, 4, 'F', 1, key, 0, row, 0);
    while (got == 1) {
      keys.push_back(GetT(row, 0, 71));
      values->push_back(GetD(row, intcomrow::kTransvalue));
      got = file_read(kNlintcomTable, 4, 'N', 1, key, 0, row, 0);
    }
    return keys;
  }
  std::vector<char> Invoice(double value) {
    std::vector<char> il(poinvdrow::kRowLength, '\0');
    // Supplier (8), invoice number (10), line.
    PutT(il.data(), 0, 23, "SUPP01  INV001    0001");
    PutD(il.data(), 192, value);
    il[poinvdrow::kQtyInvoice] = 'N';
    return il;
  }
  // Raw records as the posting calls take them. In link_ the unit price is a double at offset 30,
  // which fills the 38 bytes to the end.
  std::vector<char> header_, line_;
  char link_[38];
};

TEST_P(ComMovementTest, ReceiptSharedOverThreeSplitsAddsUp) {
  Commitments(false);
  std::vector<char> received = line_;
  // The 100.00 received is more than the 30.00 committed, so the check below that no outstanding
  // value falls under zero is put to a real test.
  PutD(received.data(), podetrow::kReceivedQty, 10);  // 100.00 at the link price
  ASSERT_EQ(com_receipt_post("GRN1", header_.data(), received.data(), link_, line_.data(), 2,
                             nullptr),
            1);
  double sum = 0;
  // 100 / 3 rounds to 33.33; the last split takes what is left, 100 - 66.66 = 33.34, so the shares
  // add up to the full receipt.
  const double want[] = {-33.33, -33.33, -33.34};
  for (int s = 1; s <= 3; ++s) {
    char row[cohisrow::kRowLength];
    ASSERT_TRUE(History(false, s, 2, row)) << s;
    EXPECT_EQ(GetT(row, cohisrow::kTranstype, 2), "G");
    EXPECT_EQ(GetT(row, cohisrow::kGrninvno, 11), "GRN1      ");
    EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kTransvalue), want[s - 1]) << s;
    sum += GetD(row, cohisrow::kTransvalue);
    ASSERT_TRUE(History(false, s, 1, row));
    EXPECT_GE(GetD(row, cohisrow::kOsTransvalue), 0) << "outstanding never negative";
  }
  EXPECT_NEAR(sum, -100, 1e-9);
}

TEST_P(ComMovementTest, MissingCommitmentStopsAtItsSplit) {
  Commitments(false, 1);
  std::vector<char> received = line_;
  PutD(received.data(), podetrow::kReceivedQty, 1);
  // Splits are posted one after another: the first finds its commitment and is written, the second
  // finds none and ends the call with 0. What was already written is not rolled back.
  EXPECT_EQ(com_receipt_post("GRN1", header_.data(), received.data(), link_, line_.data(), 2,
                             nullptr),
            0);
  char row[cohisrow::kRowLength];
  EXPECT_TRUE(History(false, 1, 2, row)) << "the first split stays posted";
  EXPECT_FALSE(History(false, 2, 2, row));
}

TEST_P(ComMovementTest, DirectInvoiceByValue) {
  Commitments(false);
  std::vector<char> il = Invoice(250);
  char ih[256] = {};  // rate 0: 1 is used
  ASSERT_EQ(com_invoice_post(ih, il.data(), header_.data(), line_.data(), link_, 2, nullptr), 1);
  double sum = 0;
  for (int s = 1; s <= 3; ++s) {
    char row[cohisrow::kRowLength];
    ASSERT_TRUE(History(false, s, 2, row)) << s;
    EXPECT_EQ(GetT(row, cohisrow::kTranstype, 2), "A");
    EXPECT_EQ(GetT(row, cohisrow::kGrninvno, 11), "INV001    ");
    EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kExrate), 1);
    sum += GetD(row, cohisrow::kTransvalue);
  }
  // 250 does not divide by three at two decimals, so the total is checked and not the single
  // shares. The tolerance covers the addition of rounded doubles.
  EXPECT_NEAR(sum, -250, 1e-9);
}

TEST_P(ComMovementTest, ParkedInvoiceWaitsForThePurchaseLedger) {
  Features("DA0585");
  Set("NLCOMMCURR", "YES");
  Set("POPLPOST", "");
  Commitments(false);
  std::vector<char> il = Invoice(250);
  char ih[256] = {};
  // This prefix of 6 starts the key of the parked rows; supplier (8) and invoice number (10)
  // follow, which gives the 24 characters com_exists() is asked for below.
  PutT(ih, 150, 7, "PIB001");
  ASSERT_EQ(com_invoice_post(ih, il.data(), header_.data(), line_.data(), link_, 2, nullptr), 1);
  char row[cohisrow::kRowLength];
  EXPECT_FALSE(History(false, 1, 2, row)) << "no movement row yet";
  ASSERT_TRUE(History(false, 1, 1, row));
  EXPECT_DOUBLE_EQ(GetD(row, cohisrow::kOsTransvalue), 10) << "outstanding left alone";
  std::vector<double> values;
  const std::vector<std::string> keys = Parked(&values);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].substr(0, 6), "PIB001");
  double sum = 0;
  for (double v : values) sum += v;
  EXPECT_NEAR(sum, -250, 1e-9);
  EXPECT_EQ(com_exists("PIB001SUPP01  INV001    ", 0, 24), -1);
}

TEST_P(ComMovementTest, GrossPassParkedFirstEndsThePosting) {
  Features("DA0585");
  Set("NLCOMMCURR", "YES");
  Set("NLCOMMGRS", "YES");
  Set("POPLPOST", "");
  Commitments(false);
  Commitments(true);
  std::vector<char> il = Invoice(30);
  char ih[256] = {};
  // Both forms are switched on and have their commitments, yet the call returns -1 once the gross
  // rows are parked. A currency pass would have brought the count below to six.
  EXPECT_EQ(com_invoice_post(ih, il.data(), header_.data(), line_.data(), link_, 2, nullptr), -1);
  std::vector<double> values;
  EXPECT_EQ(Parked(&values).size(), 3u) << "one gross row per split, no currency pass";
  // A missing gross commitment without the currency form: 0.
  Set("NLCOMMCURR", "");
  char k[64];
  std::snprintf(k, sizeof k, "%s", Key(kCodes[0], 1, 1).c_str());
  char row[cohisrow::kRowLength];
  ASSERT_EQ(file_read(kNlcohisgTable, 4, 'D', 1, k, 1, row, 0), 1);
  ASSERT_EQ(file_erasex(kNlcohisgTable, 4, -1, k, 1), 1);
  EXPECT_EQ(com_invoice_post(ih, il.data(), header_.data(), line_.data(), link_, 2, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, ComMovementTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
