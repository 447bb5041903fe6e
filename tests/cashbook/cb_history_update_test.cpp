// Cash-book history record updates on both engines: history transactions
// written new or rewritten, a full history, distribution rows with their
// key and rate, and distributions of batch lines in the work table.
#include "cashbook/cb_history_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cashbook/cb_history.h"
#include "cashbook/cbm_test_env.h"
#include "table/cash_key_codecs.h"

namespace tp {
namespace {

using cbmtest::CbmTest;

// Builds cash-book transactions and history rows as raw byte records at the table's field offsets,
// passes them to the history update functions and reads the stored rows back to compare keys and
// fields. The helpers share one bank and one period, BANK1 and 2601, so the keys they make differ
// in the transaction number alone. That number steers the tests: it decides which history number a
// new transaction takes and when none is left.
class CbHistoryUpdateTest : public CbmTest {
 protected:
  // A cash-book transaction of BANK1, number `number`, January 2026.
  static std::vector<char> Tran(int number, double amount) {
    // One byte more than the row leaves a terminating zero behind the last field. The key text
    // below is the bank right-aligned in 16 characters, a slash and the number in 5, so number 7
    // gives 22 characters.
    std::vector<char> t(cbtranrow::kRowLength + 1, '\0');
    std::snprintf(t.data(), 25, "%16.16s/%5d", "BANK1", number);
    std::memcpy(t.data() + cbtranrow::kPeriodCode, "2601C", 5);
    std::snprintf(t.data() + cbtranrow::kReference, 12, "CHQ%d", number);
    std::snprintf(t.data() + cbtranrow::kDate, 10, "10/01/26");
    std::snprintf(t.data() + cbtranrow::kSource, 4, "C/B");
    cbm_put_double(t.data(), cbtranrow::kAmount, amount);
    return t;
  }
  std::vector<std::string> History() {
    return Rows("cbfiles/cbtranh.m", cbtranhrow::kRowLength);
  }
  // A history row of BANK1 for January 2026 under `number`.
  static void HistoryRow(int number) {
    std::vector<char> row(cbtranhrow::kRowLength, '\0');
    CbtranhKey k{};
    std::snprintf(k.first, sizeof k.first, "BANK1");
    std::snprintf(k.second, sizeof k.second, "26");
    std::snprintf(k.third, sizeof k.third, "01");
    std::snprintf(k.fourth, sizeof k.fourth, "%d", number);
    cbtranh_key_pack(row.data(), &k);
    // A failed ASSERT leaves this helper only; the calling test runs on without the row.
    ASSERT_EQ(file_write(cbtranhrow::kTable, 2, row.data(), 0), 1);
  }
};

TEST_P(CbHistoryUpdateTest, NumberZeroWritesANewTransactionAndANumberRewritesIt) {
  // The number comes from the transaction itself: with an empty history, 7 is free and is taken.
  // The same transaction put again finds 7 in use and goes to 8.
  const std::vector<char> tran = Tran(7, -50);
  const int number = cb_hist_tran_put(tran.data(), 'P', 0);
  EXPECT_EQ(number, 7);
  std::vector<std::string> rows = History();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][cbtranhrow::kKind], 'P');
  EXPECT_DOUBLE_EQ(cbm_double(rows[0].data(), cbtranhrow::kAmount), -50);
  // A second new one goes under the next free number.
  EXPECT_EQ(cb_hist_tran_put(tran.data(), 'P', 0), 8);
  // Rewriting number 7 from a changed transaction keeps its key.
  const std::vector<char> changed = Tran(7, -75);
  EXPECT_EQ(cb_hist_tran_put(changed.data(), 'P', 7), 7);
  rows = History();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_DOUBLE_EQ(cbm_double(rows[0].data(), cbtranhrow::kAmount), -75);
  // The expected key is built from the row of number 8 with its number replaced by 7, so the
  // padding done by the packer need not be spelled out here. This relies on the rows arriving in
  // key order, 7 before 8.
  EXPECT_EQ(rows[0].substr(0, 25), [&] {
    CbtranhKey k{};
    cbtranh_key_unpack(rows[1].data(), &k);
    std::snprintf(k.fourth, sizeof k.fourth, "7");
    char key[kMaxKeyLength + 1];
    cbtranh_key_pack(key, &k);
    return std::string(key, 25);
  }());
}

TEST_P(CbHistoryUpdateTest, FullHistoryGivesZero) {
  // 99999 is the largest number that fits five digits. Every lower number is free here, yet the
  // result is 0 and no row is added, so the search does not wrap round to 1.
  HistoryRow(99999);
  const std::vector<char> tran = Tran(99999, -50);
  EXPECT_EQ(cb_hist_tran_put(tran.data(), 'P', 0), 0);
  EXPECT_EQ(History().size(), 1u);
}

TEST_P(CbHistoryUpdateTest, DistributionRowTakesItsKeyAndWithDa0659ItsRate) {
  // Both rounds write the same record under the same key, and both rows must be kept. With the
  // switch on, the stored rate becomes 250 / 100 = 2.5 in place of the 1 passed in.
  for (const char* features : {"", "DA0659"}) {
    tptest::Features(features);
    char record[cbdist::kLength + 1] = {};
    cbm_put(record, cbdist::kBank, 17, "BANK1");
    cbm_put(record, cbdist::kCode, 17, "5000");
    cbm_put_double(record, cbdist::kAmount, 100);
    cbm_put_double(record, cbdist::kAmount2, 250);
    cbm_put_double(record, cbdist::kRate, 1);
    EXPECT_EQ(cb_hist_dist_put(record, 12, "2601C"), 1);
  }
  const std::vector<std::string> rows = Rows("cbfiles/cbdisth.m", kCbDistRowLength);
  ASSERT_EQ(rows.size(), 2u);
  CbtranhKey k{};
  cbdisth_key_unpack(rows[0].data(), &k);
  auto trim = [](std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    return s;
  };
  EXPECT_EQ(trim(k.first), "BANK1");
  EXPECT_STREQ(k.second, "26");
  EXPECT_STREQ(k.third, "01");
  EXPECT_EQ(trim(k.fourth), "12");
  std::vector<double> rates;
  for (auto& r : rows) rates.push_back(cbm_double(r.data() + kCbDistKey, cbdist::kRate));
  // The two rows have equal keys, so their order says nothing about which round wrote them;
  // sorting puts the unchanged rate first.
  std::sort(rates.begin(), rates.end());
  EXPECT_DOUBLE_EQ(rates[0], 1) << "without the switch the rate stays";
  EXPECT_DOUBLE_EQ(rates[1], 2.5);
  EXPECT_EQ(cbm_text(rows[0].data() + kCbDistKey, cbdist::kCode, 17), "5000");
}

TEST_P(CbHistoryUpdateTest, BatchLineDistributionIsKeyedWithTheAccountOnlyForPayments) {
  struct Case {
    char type;
    const char* account;  // of the work table key
  };
  const Case cases[] = {{'P', "SUPP01"}, {'R', ""}};
  for (const Case& c : cases) {
    // The work table is called with 1 before the put, with 3 to get its handle for reading, and
    // with 2 at the end of each case.
    cb_hist_work_table(1);
    std::vector<char> row(1632, '\0');
    std::memcpy(row.data(), cbm_item_key("00000001", "REF1", "SUPP01", 1).data(), 32);
    row[cbbatch::kRecordType] = c.type;
    // Line flags lie two bytes apart and the line index counts from 0, so index 3 is the fourth
    // line, matching the texts set below and the index passed to the put.
    row[cbbatch::kLineFlags + 2 * 3] = 'V';
    char record[cbdist::kLength + 1] = {};
    cbm_put(record, cbdist::kBank, 17, "BANK1");
    CbDistLineTexts texts{};
    std::snprintf(texts.text1[3], sizeof texts.text1[3], "Line four");
    std::snprintf(texts.text2[3], sizeof texts.text2[3], "Second text");
    EXPECT_EQ(cb_hist_batch_dist(record, row.data(), &texts, 3), 1) << c.type;
    const int h = cb_hist_work_table(3);
    ASSERT_GE(h, 0);
    char key[kMaxKeyLength + 1] = {};
    std::vector<char> work(kCbDistWorkLength + 1, '\0');
    ASSERT_GE(ARead(h, fw::kReadFirst, key, 1, 0, work.data(), kCbDistWorkLength), 0);
    char expected[32];
    // Batch, reference and account are left-aligned in 8 + 10 + 8 = 26 characters. For a receipt
    // the last 8 must be blanks, although the batch row itself carries SUPP01.
    std::snprintf(expected, sizeof expected, "%-8.8s%-10.10s%-8.8s", "00000001", "REF1",
                  c.account);
    EXPECT_EQ(std::string(work.data(), 26), expected) << c.type;
    // A work row holds its own key, then the history key, then the distribution record, so both
    // key lengths are skipped.
    const char* part = work.data() + kCbDistWorkKey + kCbDistKey;
    EXPECT_EQ(cbm_text(part, cbdist::kText1, 21), "Line four");
    EXPECT_EQ(cbm_text(part, cbdist::kText2, 21), "Second text");
    EXPECT_EQ(cbm_text(part, cbdist::kFlag, 2), "V");
    cb_hist_work_table(2);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, CbHistoryUpdateTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
