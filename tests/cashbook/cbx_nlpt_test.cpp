// The NL posting table of the cash-book module under each setting: cbnlpt.m
// with 132-byte rows, or, under the newer currency conversion, cbnlpte.m
// with 152-byte rows that carry the item's rate and operator; the posting
// file's " EMU" lines under that conversion; and "nldist_locked" when the
// table the settings choose is held by another user.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cashbook/cbe_lines.h"
#include "cashbook/cbm_test_env.h"
#include "cashbook/cbx_nl_table.h"
#include "foundation/features.h"
#include "framework/db.h"
#include "table/rowops.h"

namespace tp {
namespace {

using cbmtest::CbmTest;

class CbxNlptTest : public CbmTest {
 protected:
  void SetUp() override {
    CbmTest::SetUp();
    if (IsSkipped()) return;
    fw::set_unattended(false);
  }
  static void Newer(bool on) {
    tptest::Features(on ? "DA0659" : "");
    features_reset_caches();
  }
  // Payments batch 00000001 by cheque on BANK1: one item of two goods
  // lines, entered and left.
  void EnterBatch() {
    std::vector<std::string> keys = {"", "BANK1", "C", "10/01/26", "10/01/26"};
    const std::vector<std::string> item =
        ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "150.00",
                 {{"Paper", "100.00", "", "G", "5000"}, {"Cleaning", "50.00", "", "G", "5001"}});
    keys.insert(keys.end(), item.begin(), item.end());
    keys.insert(keys.end(), {"<F1>", "<F1>"});
    const fw::ProgramEnd end = RunModule("P", "", keys);
    ASSERT_EQ(end.status, 0) << end.message << transcript_;
  }
  // Gives the batch's item the rate `rate` with operator `op`, as its entry
  // under a foreign currency would have stored them.
  static void SetItemRate(double rate, char op) {
    std::vector<char> row(1632 + 1, '\0');
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", cbm_item_key("00000001", "PAY1", "SUPP01", 1).c_str());
    ASSERT_EQ(file_read(kCbbatchTable, 2, 'D', 1, key, 1, row.data(), 0), 1);
    cbm_put_double(row.data(), cbmrow::kRate, rate);
    row[cberow::kRateOp] = op;
    ASSERT_EQ(file_rewrite(kCbbatchTable, 2, row.data()), 1);
  }
  fw::ProgramEnd Post() {
    return RunModule("P", "00000001",
                     {"C", "10/01/26", "10/01/26", "<F3>", "<F9>", "100001", "<F1>"});
  }
};

// The table follows the newer conversion; CBNLEXT does not change it.
TEST_P(CbxNlptTest, TableOfEachSetting) {
  struct Case {
    bool newer;
    const char* cbnlext;
    const char* file;
    int length;
    bool rates;
  };
  const Case cases[] = {
      {false, "NO", "cbnlpt.m", 132, false},
      {true, "NO", "cbnlpte.m", 152, true},
      {false, "YES", "cbnlpt.m", 132, false},
      {true, "YES", "cbnlpte.m", 152, true},
  };
  for (const Case& c : cases) {
    Newer(c.newer);
    Key("CBNLEXT", c.cbnlext);
    const CbNlTable table = cb_nl_table();
    EXPECT_STREQ(table.file, c.file) << c.newer << c.cbnlext;
    EXPECT_EQ(table.length, c.length) << c.newer << c.cbnlext;
    EXPECT_EQ(table.rates, c.rates) << c.newer << c.cbnlext;
    const int handle = cb_nl_table_open();
    EXPECT_GE(handle, 0) << c.file;
    if (handle >= 0) fw::dbi_close(handle);
  }
}

// Without nominal posting the table alone gets the lines: under the newer
// conversion cbnlpte.m, each line with the item's rate and operator, no
// cross rate; the bank contra with the batch's rate. cbnlpt.m stays empty.
TEST_P(CbxNlptTest, NewerConversionRowsCarryTheItemsRate) {
  Newer(true);
  Key("CBNLPOST", "NO");
  EnterBatch();
  SetItemRate(1.25, '/');
  const fw::ProgramEnd end = Post();
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_EQ(Control("00000001")[cbmrow::kStatus], 'y') << transcript_;
  EXPECT_TRUE(Rows("cbfiles/cbnlpt.m", 132).empty());
  const std::vector<std::string> rows = Rows("cbfiles/cbnlpte.m", 152);
  ASSERT_EQ(rows.size(), 3u) << transcript_;
  std::map<std::string, double> base, trans;
  for (const std::string& r : rows) {
    const char* p = r.data();
    const std::string code = cbm_text(p, 17, 17);
    base[code] += cbm_double(p, 78);
    trans[code] += cbm_double(p, 86);
    EXPECT_DOUBLE_EQ(cbm_double(p, cbnlptrow::kCrossRate), 0) << code;
    EXPECT_EQ(cbm_text(p, cbnlptrow::kCrossOp, 2), "") << code;
    if (code == "1200") {
      EXPECT_DOUBLE_EQ(cbm_double(p, cbnlptrow::kRate1), 1);
      EXPECT_EQ(cbm_text(p, cbnlptrow::kRate1Op, 2), "*");
      continue;
    }
    // The item's conversion, also in the row's own rate and operator.
    EXPECT_DOUBLE_EQ(cbm_double(p, cbnlptrow::kRate1), 1.25) << code;
    EXPECT_EQ(cbm_text(p, cbnlptrow::kRate1Op, 2), "/") << code;
    EXPECT_DOUBLE_EQ(cbm_double(p, 100), 1.25) << code;
    EXPECT_EQ(cbm_text(p, 98, 2), "/") << code;
  }
  EXPECT_EQ(base, (std::map<std::string, double>{{"1200", -120}, {"5000", 80}, {"5001", 40}}));
  EXPECT_EQ(trans, (std::map<std::string, double>{{"1200", -150}, {"5000", 100}, {"5001", 50}}));
}

// Without the newer conversion the rows are 132 bytes in cbnlpt.m, with
// the item's rate and operator; cbnlpte.m is not written.
TEST_P(CbxNlptTest, OlderConversionRowsGoToTheShortTable) {
  Key("CBNLPOST", "NO");
  EnterBatch();
  SetItemRate(1.25, '/');
  const fw::ProgramEnd end = Post();
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_TRUE(Rows("cbfiles/cbnlpte.m", 152).empty());
  const std::vector<std::string> rows = Rows("cbfiles/cbnlpt.m", 132);
  ASSERT_EQ(rows.size(), 3u) << transcript_;
  for (const std::string& r : rows) {
    const std::string code = cbm_text(r.data(), 17, 17);
    if (code == "1200") continue;
    EXPECT_DOUBLE_EQ(cbm_double(r.data(), 100), 1.25) << code;
    EXPECT_EQ(cbm_text(r.data(), 98, 2), "/") << code;
  }
}

// Posted to the nominal ledger under the newer conversion: every posting
// line has its " EMU" line, so the posting lands and the ledger balances.
TEST_P(CbxNlptTest, NewerConversionPostsToTheNominalLedger) {
  Newer(true);
  EnterBatch();
  const fw::ProgramEnd end = Post();
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_EQ(Control("00000001")[cbmrow::kStatus], 'y') << transcript_;
  EXPECT_DOUBLE_EQ(tptest::MastBalance("5000", "current_balance"), 100);
  EXPECT_DOUBLE_EQ(tptest::MastBalance("5001", "current_balance"), 50);
  EXPECT_DOUBLE_EQ(tptest::MastBalance("1200", "current_balance"), -150);
  EXPECT_EQ(Rows("cbfiles/cbnlpte.m", 152).size(), 3u);
}

// The table the settings choose held by another user ends the run after
// "nldist_locked" before a batch is asked; the other table does not.
TEST_P(CbxNlptTest, HeldTableEndsTheRun) {
  struct Case {
    bool newer;
    const char* held;
    bool refused;
  };
  const Case cases[] = {
      {false, "cbfiles/cbnlpt.m", true},
      {true, "cbfiles/cbnlpte.m", true},
      {true, "cbfiles/cbnlpt.m", false},
  };
  for (const Case& c : cases) {
    Newer(c.newer);
    // Both tables made before one is held.
    for (const char* t : {"cbnlpt", "cbnlpte"}) {
      const int h = fw::dbi_genopen((std::string("cbfiles/") + t + ".m").c_str(), t,
                                    fw::kOpenUpdate, 0, 0);
      ASSERT_GE(h, 0) << t;
      fw::dbi_close(h);
    }
    const int held = fw::dbi_open(c.held, fw::kOpenExclusive);
    ASSERT_GE(held, 0) << c.held;
    const fw::ProgramEnd end = RunModule("P", "", {"<F1>"});
    fw::dbi_close(held);
    EXPECT_EQ(end.status, 0) << c.held;
    EXPECT_EQ(Shows(Msg("nldist_locked")), c.refused) << c.newer << c.held << transcript_;
    EXPECT_EQ(Shows("--- field 1 batch"), !c.refused) << c.newer << c.held << transcript_;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, CbxNlptTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
