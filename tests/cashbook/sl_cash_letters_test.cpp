// Bills cashed by sales-ledger postings: the bill's status, its audit rows
// and their layout, and bills that do not exist.
#include "cashbook/sl_cash_letters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/systemkeys.h"
#include "framework/syskeys.h"
#include "posting/slitem.h"
#include "programs/pl_test_env.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Each test stores a bill through the table layer, hands cash_letter_done a sales-ledger item row
// that names a bill, and reads the bill and audit tables back as raw bytes. SetUp puts the key
// CMLETTPOST at "NO", so a test can tell whether the call turned it to "YES".
class SlCashLettersTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(fw::syskey_write("CMLETTPOST", "NO"), 0);
    syskey_cache_clear();
  }
  void TearDown() override {
    file_cleanup();
    syskey_cache_clear();
    pltest::PlImportTest::TearDown();
  }

  // Builds the 382-byte row at fixed offsets over a zeroed buffer, so a field not written here
  // reads as empty. The status is one character at 104. The amount goes in by memcpy as a raw
  // double at 94, an offset not aligned for one.
  static void Bill(const char* number, const char* status, double amount) {
    std::vector<char> bill(382, '\0');
    std::snprintf(bill.data(), 11, "%-10.10s", number);
    std::snprintf(bill.data() + 12, 19, "%-8.8s%-10.10s", "CUST01", "INV9");
    std::snprintf(bill.data() + 32, 12, "REF9");
    std::snprintf(bill.data() + 48, 10, "01/01/26");
    std::snprintf(bill.data() + 58, 10, "31/01/26");
    std::snprintf(bill.data() + 88, 4, "B1");
    std::snprintf(bill.data() + 104, 2, "%s", status);
    std::snprintf(bill.data() + 350, 11, "0000000007");
    std::memcpy(bill.data() + 94, &amount, 8);
    int h = AOpen("cmfiles/cmletts.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    ASSERT_GE(AWrite(h, bill.data(), 382, 0), 0);
    fw::dbi_close(h);
  }
  // Only the 18-byte key is filled: customer padded to 8, then the reference padded to 10. The
  // bill number comes out of that reference: "CP000123" finds bill 000123.
  static std::string ItemOf(const char* item) {
    std::string row(slitemrow::kRowLength, '\0');
    std::snprintf(row.data(), 19, "%-8.8s%-10.10s", "CUST01", item);
    return row;
  }
  static std::vector<std::string> Bills() { return cbtest::TableRows("cmfiles/cmletts.m", 382); }
  static std::vector<std::string> Audits() {
    return cbtest::TableRows("cmfiles/cmletaud.m", 313);
  }
};

TEST_P(SlCashLettersTest, ACashedBillGetsStatusCAndAnAuditRow) {
  Bill("000123", "A", 60);
  EXPECT_EQ(cash_letter_done(ItemOf("CP000123").c_str(), "1100", "1150"), kLetterCashed);
  ASSERT_EQ(Bills().size(), 1u);
  EXPECT_EQ(Bills()[0][104], 'C');
  const auto audits = Audits();
  ASSERT_EQ(audits.size(), 1u);
  const std::string& a = audits[0];
  // Number padded to 10, status at 10, zero byte at 11. The zero is added separately because a
  // string built from a literal stops at the first one.
  EXPECT_EQ(a.substr(0, 12), std::string("000123    C") + '\0');
  EXPECT_EQ(Text(a, 12, 20), "CUST01  INV9");
  EXPECT_EQ(Text(a, 32, 12), "REF9");
  EXPECT_EQ(Text(a, 44, 10), "01/01/26");
  EXPECT_EQ(Text(a, 54, 10), "31/01/26");
  EXPECT_EQ(Text(a, 64, 18), "1100");
  EXPECT_EQ(Text(a, 82, 18), "1150");
  // The two amounts are equal and opposite, so the pair nets to zero.
  EXPECT_DOUBLE_EQ(Value(a, 226), -60);
  EXPECT_DOUBLE_EQ(Value(a, 234), 60);
  EXPECT_EQ(Text(a, 298, 4), "B1");
  EXPECT_EQ(Text(a, 302, 11), "0000000007");
  // Everything else stays zero.
  EXPECT_EQ(a.substr(100, 126), std::string(126, '\0'));
  syskey_cache_clear();
  EXPECT_EQ(std::string(fw::syskey("CMLETTPOST", 1)), "YES");
}

TEST_P(SlCashLettersTest, TwoSettlementsOfOneBillWriteTwoAuditRows) {
  // The bill starts at status "C", which does not stop a further settlement from being recorded.
  Bill("000123", "C", 60);
  EXPECT_EQ(cash_letter_done(ItemOf("CP000123").c_str(), "1100", "1150"), kLetterCashed);
  EXPECT_EQ(cash_letter_done(ItemOf("CP000123").c_str(), "1100", "1150"), kLetterCashed);
  EXPECT_EQ(Bills()[0][104], 'C');
  EXPECT_EQ(Audits().size(), 2u);
}

TEST_P(SlCashLettersTest, AMissingBillIsPassedOver) {
  // A different bill is on file, so the miss comes from the number and not from an empty table.
  Bill("000123", "A", 60);
  EXPECT_EQ(cash_letter_done(ItemOf("CP000999").c_str(), "1100", "1150"), kLetterMissing);
  EXPECT_EQ(Bills()[0][104], 'A');
  EXPECT_TRUE(Audits().empty());
  syskey_cache_clear();
  EXPECT_EQ(std::string(fw::syskey("CMLETTPOST", 1)), "NO");
}

INSTANTIATE_TEST_SUITE_P(Engines, SlCashLettersTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
