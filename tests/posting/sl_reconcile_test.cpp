// Reconciling an invoice's line amounts in base currency with its converted
// transaction total, and the next free invoice batch number.
#include "posting/sl_reconcile.h"
#include "posting/sl_next_invoice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "foundation/refno.h"
#include "foundation/scripted_keys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "posting/slipst.h"
#include "programs/pl_test_env.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

namespace inv = slinvpost;

// One line of the invoice: type, amount in USD, amount in GBP.
struct ReconLine {
  char kind;
  double value;
  double local;
};

// Reads a double at a byte offset of a row. It copies the bytes, because the offset need not be
// aligned.
double ReconNum(const std::string& row, int offset) {
  double v = 0;
  std::memcpy(&v, row.data() + offset, 8);
  return v;
}

// Fixture for the invoice tests. The base currency and its two decimals match the target of
// UsdToGbp; writer and reader work on the invoice rows directly, so the results are checked in the
// table itself.
class SlReconcileTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(fw::syskey_write("BASECURR", "GBP"), 0);
    ASSERT_EQ(fw::syskey_write("LOCALDEC", "2"), 0);
  }

  // Writes the invoice "SI0001" / CUST01 / INV1, ten lines a row, and a
  // neighbouring invoice INV2 that must stay as it is.
  void Invoice(const std::vector<ReconLine>& lines) {
    int h = AOpen("slfiles/slinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    for (const char* item : {"INV1", "INV2"}) {
      // Rounds up to whole rows of ten: eleven lines give (11 + 9) / 10 = 2 rows.
      const size_t rows = (lines.size() + 9) / 10;
      for (size_t r = 0; r < rows; ++r) {
        std::string row(inv::kRowLength, '\0');
        char key[64];
        // A key of 28 characters: batch 6, customer 8, invoice 10, a slash and the row number,
        // which counts from 1.
        std::snprintf(key, sizeof key, "%-6.6s%-8.8s%-10.10s/%03d", "SI0001", "CUST01", item,
                      static_cast<int>(r) + 1);
        // The row's base total is never filled in, so it stays 0 until a reconciliation writes it.
        // The check on INV2 relies on this.
        std::memcpy(row.data(), key, 28);
        std::memcpy(row.data() + inv::kCurrency, "USD", 3);
        for (size_t n = 0; n < 10 && r * 10 + n < lines.size(); ++n) {
          const ReconLine& l = lines[r * 10 + n];
          const int slot = static_cast<int>(n);
          std::memcpy(row.data() + inv::kLineValues + 8 * slot, &l.value, 8);
          std::memcpy(row.data() + inv::kLineBase + 8 * slot, &l.local, 8);
          // Line types lie two bytes apart, amounts eight.
          row[inv::kLineTypes + 2 * slot] = l.kind;
        }
        ASSERT_GE(AWrite(h, row.data(), inv::kRowLength, 0), 0);
      }
    }
    fw::dbi_close(h);
  }

  // Returns the rows of one invoice in key order. The key without a row number serves as the
  // prefix that ends the loop at the next invoice.
  std::vector<std::string> Rows(const char* item) {
    std::vector<std::string> rows;
    int h = AOpen("slfiles/slinv.m", nullptr, fw::kOpenRead, nullptr, 1, 0);
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-6.6s%-8.8s%-10.10s", "SI0001", "CUST01", item);
    const std::string prefix = key;
    // The shortened key matches no row in full; the read only sets the position from which the
    // next reads go on, so its result is not looked at.
    ARead(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
    std::string row(inv::kRowLength, '\0');
    while (ARead(h, fw::kReadNext, key, 1, 0, row.data(), inv::kRowLength) >= 0 &&
           row.compare(0, prefix.size(), prefix) == 0) {
      rows.push_back(row);
      // The key of the row just read becomes the starting point of the next read.
      std::snprintf(key, sizeof key, "%.28s", row.data());
    }
    fw::dbi_close(h);
    return rows;
  }
};

// USD into GBP at 3 USD to the pound.
cur_conv UsdToGbp() {
  // The value initialisation leaves every field not set here at zero. The rate divides: 100 USD /
  // 3 = 33.33 GBP.
  cur_conv c{};
  std::snprintf(c.target, sizeof c.target, "GBP");
  c.target_dec = 2;
  std::snprintf(c.source, sizeof c.source, "USD");
  c.source_dec = 2;
  c.rate1 = 3;
  std::snprintf(c.op1, sizeof c.op1, "/");
  return c;
}

// Each case writes INV1 and a twin INV2 with the same lines, reconciles INV1 only, and compares
// every slot with its value before.
TEST_P(SlReconcileTest, TheDifferenceGoesToTheLargestGoodsLine) {
  struct Case {
    const char* name;
    std::vector<ReconLine> lines;
    int own_handle;     // 1: the caller's handle, 0: the table's slot
    int result;
    int row;            // row and slot of the line that takes the difference
    int slot;
    double adjusted;    // its local amount afterwards
  };
  // The first row is full with the VAT line and nine goods lines; the goods line of 20 opens the
  // second row. The VAT line has the largest amount but must not take the difference.
  const std::vector<ReconLine> eleven = {
      {'V', 30, 10},     {'G', 10, 3.33}, {'G', 10, 3.33}, {'G', 10, 3.33}, {'G', 10, 3.33},
      {'G', 10, 3.33},   {'G', 10, 3.33}, {'G', 10, 3.33}, {'G', 10, 3.33}, {'G', 10, 3.33},
      {'G', 20, 6.67}};
  const Case cases[] = {
      // 100 USD = 33.33 GBP, as the lines already say: nothing changes.
      {"balanced", {{'G', 70, 23.33}, {'V', 30, 10}}, 1, 0, -1, 0, 0},
      // 100 USD = 33.33 GBP, the lines say 33.32: the goods line takes 0.01
      // although the VAT line is larger.
      {"goods before larger VAT", {{'V', 60, 20}, {'G', 40, 13.32}}, 1, 1, 0, 1, 13.33},
      // Without a goods line the largest other line takes it.
      {"no goods", {{'V', 10, 3.33}, {'T', 90, 29.99}}, 0, 1, 0, 1, 30.00},
      // 140 USD = 46.67 GBP, the lines say 46.64: eleven lines over two
      // rows; the largest goods line is the first of the second row.
      {"two rows", eleven, 0, 1, 1, 0, 6.70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Invoice(c.lines);
    const std::vector<std::string> before = Rows("INV1");
    cur_conv conv = UsdToGbp();
    // With -1 the function works on the table's own slot instead of a handle of the caller.
    int h = -1;
    if (c.own_handle) {
      h = AOpen("slfiles/slinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
      ASSERT_GE(h, 0);
    }
    EXPECT_EQ(reconcile_invoice(h, &conv, "SI0001", "CUST01", "INV1", 0, 0), c.result);
    if (h >= 0) fw::dbi_close(h);
    // Closes what the function opened by itself, before the rows are read back.
    file_close_all();
    const std::vector<std::string> after = Rows("INV1");
    ASSERT_EQ(after.size(), before.size());
    if (c.result == 0) {
      // A balanced invoice is not written at all: the rows are equal byte for byte, the base total
      // of 0 included.
      EXPECT_EQ(after, before);
    } else {
      double total = 0;
      for (const ReconLine& l : c.lines) total += l.value;
      double lines = 0;
      for (size_t r = 0; r < after.size(); ++r) {
        // Every row of the invoice carries the total of the whole invoice, not its own part. The
        // tolerance of half a penny is needed because total / 3 is not rounded here: 33.3333
        // against 33.33.
        EXPECT_NEAR(ReconNum(after[r], inv::kBaseValue), total / 3, 0.005);
        for (int s = 0; s < inv::kSlots; ++s) {
          const double local = ReconNum(after[r], inv::kLineBase + 8 * s);
          lines += local;
          if (static_cast<int>(r) == c.row && s == c.slot) {
            EXPECT_NEAR(local, c.adjusted, 1e-6);
          } else {
            // All other slots, unused ones too, must hold exactly the same value as before.
            EXPECT_EQ(local, ReconNum(before[r], inv::kLineBase + 8 * s)) << r << " " << s;
          }
        }
      }
      // The purpose of the adjustment: the base amounts of the lines now add up to the base total.
      EXPECT_NEAR(lines, ReconNum(after[0], inv::kBaseValue), 1e-6);
    }
    // The neighbouring invoice keeps its amounts; both are cleared for the
    // next case.
    for (const std::string& row : Rows("INV2")) EXPECT_EQ(ReconNum(row, inv::kBaseValue), 0);
    int w = AOpen("slfiles/slinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    // An empty key sets the position before the first row, so the loop goes through the whole
    // table.
    char key[kMaxKeyLength + 1] = "";
    ARead(w, fw::kReadDirect, key, 1, 0, nullptr, 0);
    std::string row(inv::kRowLength, '\0');
    // The rows are read with a lock, as AErase works on the current row.
    while (ARead(w, fw::kReadNext, key, 1, 1, row.data(), inv::kRowLength) >= 0) {
      // The key is kept before the row is erased, so that the next read can go on from there.
      std::snprintf(key, sizeof key, "%.28s", row.data());
      AErase(w);
    }
    fw::dbi_close(w);
  }
}

// A reconciliation that cannot get all its rows must change none. The first row is free and could
// have been written, which makes a half-done update visible.
TEST_P(SlReconcileTest, ARowLockedByAnotherUserLeavesTheInvoiceAsItWas) {
  // Eleven lines over two rows, 0.03 short; the second row (holding the
  // largest goods line) is locked by another session.
  Invoice({{'V', 30, 10},    {'G', 10, 3.33}, {'G', 10, 3.33}, {'G', 10, 3.33},
           {'G', 10, 3.33},  {'G', 10, 3.33}, {'G', 10, 3.33}, {'G', 10, 3.33},
           {'G', 10, 3.33},  {'G', 10, 3.33}, {'G', 20, 6.67}});
  const std::vector<std::string> before = Rows("INV1");
  ASSERT_EQ(before.size(), 2u);
  // Switches to a second session, so that the lock taken below belongs to another user. The
  // earlier session has to be restored before the call under test, or it would meet its own lock.
  int previous = fw::db_session(1);
  const int held = AOpen("slfiles/slinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%.28s", before[1].data());
  ASSERT_GE(ARead(held, fw::kReadDirect, key, 1, 1, nullptr, 0), 0);
  fw::db_session(previous);
  cur_conv conv = UsdToGbp();
  // -1 tells the caller that the invoice could not be reconciled, as opposed to 0 for nothing to
  // do and 1 for an adjustment.
  EXPECT_EQ(reconcile_invoice(-1, &conv, "SI0001", "CUST01", "INV1", 0, 0), -1);
  file_close_all();
  // The handle is closed in the session that opened it, which releases the lock.
  previous = fw::db_session(1);
  fw::dbi_close(held);
  fw::db_session(previous);
  EXPECT_EQ(Rows("INV1"), before) << "no row of the invoice changes";
  // Once the lock is gone the invoice is reconciled.
  EXPECT_EQ(reconcile_invoice(-1, &conv, "SI0001", "CUST01", "INV1", 0, 0), 1);
  file_close_all();
  const std::vector<std::string> after = Rows("INV1");
  // 6.67 plus the missing 0.03, in the first slot of the second row.
  EXPECT_NEAR(ReconNum(after[1], inv::kLineBase), 6.70, 1e-6);
  EXPECT_NEAR(ReconNum(after[0], inv::kBaseValue), 140.0 / 3, 0.005);
}

// The batch-number range: references are a prefix and a number of `length`
// digits.
void SlBatchRange(const char* prefix, int length, int status, const char* next,
                  const char* last_given, const char* last_number) {
  // Writes a header and one detail record for the range. It must run with the wanted company
  // current and before the first number is asked for.
  char header[kRefnoHeaderLength] = {};
  std::snprintf(header, 21, "%-10.10s%-10.10s", "SLLASTINV", "");
  header[refno_header::kWarnFlag] = 'N';
  // The digits start right after the prefix: "AB" puts them at offset 2, an empty prefix at 0.
  const int offset = static_cast<int>(std::strlen(prefix));
  std::memcpy(header + refno_header::kNumberOffset, &offset, 4);
  std::memcpy(header + refno_header::kNumberLength, &length, 4);
  // The mask is cut to as many nines as there are digits; the literal allows eight at most.
  std::snprintf(header + refno_header::kMask, 40, "%.*s", length, "99999999");
  ASSERT_EQ(file_write(943, 2, header, 0), 1);
  char detail[kRefnoDetailLength] = {};
  char key[40];
  // The detail key is 10 + 10 + 10 + 3 = 33 characters, the start date being a number padded with
  // zeros. It begins with the same 20 characters as the header.
  std::snprintf(key, sizeof key, "%-10.10s%-10.10s%010d%-3.3s", "SLLASTINV", "",
                fw::datchk("01/01/25"), "A");
  std::memcpy(detail, key, 33);
  std::memcpy(detail + refno_detail::kStatus, &status, 4);
  std::snprintf(detail + refno_detail::kPrefix, 40, "%s", prefix);
  std::snprintf(detail + refno_detail::kLastNumber, 22, "%s", last_number);
  std::snprintf(detail + refno_detail::kLastRef, 22, "%s", last_given);
  std::snprintf(detail + refno_detail::kNextRef, 22, "%s", next);
  ASSERT_EQ(file_write(944, 2, detail, 0), 1);
}

TEST_P(SlReconcileTest, AnAdjustmentIsShownWithItsRowLineAndDifference) {
  Invoice({{'V', 60, 20}, {'G', 40, 13.32}});
  cur_conv conv = UsdToGbp();
  // One key, for the one message expected.
  tptest::ScriptedKeys keys({"<RETURN>"});
  const std::string application = fw::Get_application();
  // The 1 before the last argument is what differs from the silent calls above; here the
  // adjustment is shown.
  EXPECT_EQ(reconcile_invoice(-1, &conv, "SI0001", "CUST01", "INV1", 1, 0), 1);
  EXPECT_EQ(fw::Get_application(), application) << "the caller's application comes back";
  const std::string shown = keys.Transcript();
  EXPECT_NE(shown.find("Invoice SI0001/CUST01/INV1 row 1 line 2: 0.01 added (lines 33.32, due 33.33)"),
            std::string::npos)
      << shown;
  file_close_all();
}

TEST_P(SlReconcileTest, TheNextBatchNumberSkipsBatchesThatHaveRows) {
  struct Case {
    const char* name;
    const char* prefix;
    int length;
    int status;
    const char* next;
    const char* last_given;
    const char* last;
    int result;
    const char* number;
  };
  // Batch SI0041 (and SIAB00) already hold rows.
  const Case cases[] = {
      {"free at once", "", 4, 0, "0040", "", "9999", -1, "SI0040"},
      {"taken batch skipped", "", 4, 0, "0041", "", "9999", -1, "SI0042"},
      {"range exhausted", "", 4, 4, "0042", "0041", "0041", 0, ""},
      {"same batch again", "AB", 6, 0, "AB000041", "", "999999", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a company of its own, so that neither the range nor the batches of the case
    // before are left over.
    tptest::TestCompany fresh(engine());
    ASSERT_TRUE(fresh.ok());
    SlBatchRange(c.prefix, c.length, c.status, c.next, c.last_given, c.last);
    int h = AOpen("slfiles/slinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    for (const char* batch : {"SI0041", "SIAB00"}) {
      std::string row(inv::kRowLength, '\0');
      std::snprintf(row.data(), 29, "%-6.6s%-8.8s%-10.10s/001", batch, "CUST01", "INV1");
      ASSERT_GE(AWrite(h, row.data(), inv::kRowLength, 0), 0);
    }
    tptest::ScriptedKeys keys({"<RETURN>", "<RETURN>"});
    // Six characters of the batch number and the terminator.
    char number[7] = "";
    EXPECT_EQ(sl_next_invoice(h, number), c.result);
    EXPECT_STREQ(number, c.number);
    fw::dbi_close(h);
    // The tables opened for this company are closed before the fixture's company becomes current
    // again.
    file_close_all();
    company().MakeCurrent();
  }
}

// Every test of the fixture runs once for each database engine.
INSTANTIATE_TEST_SUITE_P(Engines, SlReconcileTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
