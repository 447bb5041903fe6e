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

// CBNLEXT "YES" chooses cbnlptx.m (whose rows carry the conversion under
// the newer conversion); otherwise the table follows the newer conversion.
TEST_P(CbxNlptTest, TableOfEachSetting) {
  struct Case {
    bool newer;
    const char* cbnlext;
    const char* file;
    int length;
    bool rates;
    bool sequenced;
  };
  const Case cases[] = {
      {false, "NO", "cbnlpt.m", 132, false, false},
      {true, "NO", "cbnlpte.m", 152, true, false},
      {false, "YES", "cbnlptx.m", 191, false, true},
      {true, "YES", "cbnlptx.m", 191, true, true},
  };
  for (const Case& c : cases) {
    Newer(c.newer);
    Key("CBNLEXT", c.cbnlext);
    const CbNlTable table = cb_nl_table();
    EXPECT_STREQ(table.file, c.file) << c.newer << c.cbnlext;
    EXPECT_EQ(table.length, c.length) << c.newer << c.cbnlext;
    EXPECT_EQ(table.rates, c.rates) << c.newer << c.cbnlext;
    EXPECT_EQ(table.sequenced, c.sequenced) << c.newer << c.cbnlext;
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
    EXPECT_EQ(cbm_text(p, 129, 3), "CB") << code;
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
    // The ledger code whole, with its end mark in the row's last byte.
    EXPECT_EQ(cbm_text(r.data(), 129, 3), "CB") << code;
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

// A 132-byte line record of bank `bank` and code `code`.
std::vector<char> LineRecord(const std::string& bank, const std::string& code) {
  std::vector<char> line(cbnlptrow::kExtendedLength + 1, '\0');
  cbm_put(line.data(), 0, 17, bank);
  cbm_put(line.data(), 17, 17, code);
  cbm_put(line.data(), 34, 11, "PAY1");
  cbm_put_double(line.data(), 78, 12.5);
  cbm_put(line.data(), 129, 2, "CB");
  return line;
}

// Sequences run per code key: one more than the highest in use, 1 for a
// code key without rows (even when a longer code sorts right after it), 0
// once 999999 is taken.
TEST_P(CbxNlptTest, SequencePerCodeKey) {
  Key("CBNLEXT", "YES");
  const int h = cb_nl_table_open();
  ASSERT_GE(h, 0);
  const std::string none[3];
  auto put = [&](const char* bank, const char* code, double sequence) {
    std::vector<char> row(cbnlptxrow::kLength + 1, '\0');
    ASSERT_TRUE(cb_nlpt_record(row.data(), LineRecord(bank, code).data(), false, none, sequence));
    ASSERT_GE(AWrite(h, row.data(), cbnlptxrow::kLength, 0), 0) << code << sequence;
  };
  put("BANK1", "5000", 1);
  put("BANK1", "5000", 3);
  put("BANK1", "50001", 7);
  put("BANK2", "5000", 999999);
  EXPECT_EQ(cb_nlpt_next_seq(h, "BANK1", "5000"), 4);
  EXPECT_EQ(cb_nlpt_next_seq(h, "BANK1", "500"), 1);
  EXPECT_EQ(cb_nlpt_next_seq(h, "BANK1", "50001"), 8);
  EXPECT_EQ(cb_nlpt_next_seq(h, "BANK1", "5001"), 1);
  EXPECT_EQ(cb_nlpt_next_seq(h, "BANK2", "5000"), 0);
  EXPECT_EQ(cb_nlpt_next_seq(h, "BANK0", "5000"), 1);
  fw::dbi_close(h);
}

// The row: key of bank, code and sequence, the line from byte 38, the
// analysis codes, the conversion when asked for. A field too long, or a
// sequence outside 1-999999, builds nothing.
TEST_P(CbxNlptTest, RecordLayoutAndRefusals) {
  std::vector<char> line = LineRecord("BANK1", "5000");
  cb_nlpt_rates(line.data(), 1.25, '/', 0.5, '*');
  const std::string analysis[3] = {"A1", "B2", "C3"};
  std::vector<char> row(cbnlptxrow::kLength + 1, 'x');
  ASSERT_TRUE(cb_nlpt_record(row.data(), line.data(), true, analysis, 42));
  EXPECT_EQ(std::string(row.data(), 38),
            "BANK1           5000            000042");
  EXPECT_EQ(cbm_text(row.data(), 38, 11), "PAY1");
  EXPECT_DOUBLE_EQ(cbm_double(row.data(), 82), 12.5);
  EXPECT_EQ(cbm_text(row.data(), 133, 2), cbm_text(line.data(), 129, 2));
  EXPECT_EQ(cbm_text(row.data(), cbnlptxrow::kAnalysis[0], 11), "A1");
  EXPECT_EQ(cbm_text(row.data(), cbnlptxrow::kAnalysis[2], 11), "C3");
  EXPECT_DOUBLE_EQ(cbm_double(row.data(), cbnlptxrow::kRate1), 1.25);
  EXPECT_DOUBLE_EQ(cbm_double(row.data(), cbnlptxrow::kCrossRate), 0.5);
  EXPECT_EQ(cbm_text(row.data(), cbnlptxrow::kRate1Op, 2), "/");
  EXPECT_EQ(row[189], '\0');
  ASSERT_TRUE(cb_nlpt_record(row.data(), line.data(), false, analysis, 1));
  EXPECT_DOUBLE_EQ(cbm_double(row.data(), cbnlptxrow::kRate1), 0);

  struct Case {
    const char* what;
    std::string bank, code, analysis;
    double sequence;
  };
  const Case refused[] = {
      {"bank of 17", std::string(17, 'B'), "5000", "A", 1},
      {"code of 17", "BANK1", std::string(17, '5'), "A", 1},
      {"analysis of 11", "BANK1", "5000", std::string(11, 'A'), 1},
      {"sequence 0", "BANK1", "5000", "A", 0},
      {"sequence 1000000", "BANK1", "5000", "A", 1000000},
  };
  for (const Case& c : refused) {
    std::vector<char> l(cbnlptrow::kExtendedLength + 32, '\0');
    std::memcpy(l.data(), c.bank.data(), c.bank.size());
    std::memcpy(l.data() + 17, c.code.data(), c.code.size());
    const std::string codes[3] = {c.analysis, "", ""};
    std::vector<char> out(cbnlptxrow::kLength + 1, 'x');
    EXPECT_FALSE(cb_nlpt_record(out.data(), l.data(), false, codes, c.sequence)) << c.what;
    EXPECT_EQ(out[0], 'x') << c.what;
  }
}

// Posted with CBNLEXT "YES" and without nominal posting: the lines and the
// bank contra go to cbnlptx.m with the item's analysis codes; a second
// batch on the same codes continues their sequences. The other tables stay
// empty.
TEST_P(CbxNlptTest, SequencedTableGetsTheBatchLines) {
  Key("CBNLPOST", "NO");
  Key("CBNLEXT", "YES");
  for (const char* batch : {"00000001", "00000002"}) {
    std::vector<std::string> keys = {"", "BANK1", "C", "10/01/26", "10/01/26"};
    const std::vector<std::string> item = {
        "PAY1", "SUPP01", "Office Supplies Ltd", "1 High Street", "<F9>", "150.00", "10/01/26",
        "AN1", "AN2", "AN3", "10/01/26", "Paper", "100.00", "", "G", "5000", "Cleaning", "50.00",
        "", "G", "5001", "<F9>"};
    keys.insert(keys.end(), item.begin(), item.end());
    keys.insert(keys.end(), {"<F1>", "<F1>"});
    fw::ProgramEnd end = RunModule("P", "", keys);
    ASSERT_EQ(end.status, 0) << end.message << transcript_;
    end = RunModule("P", batch, {"C", "10/01/26", "10/01/26", "<F3>", "<F9>", "", "<F1>"});
    EXPECT_EQ(end.status, 0) << end.message << transcript_;
    EXPECT_EQ(Control(batch)[cbmrow::kStatus], 'y') << batch << transcript_;
  }
  EXPECT_TRUE(Rows("cbfiles/cbnlpt.m", 132).empty());
  const std::vector<std::string> rows = Rows("cbfiles/cbnlptx.m", cbnlptxrow::kLength);
  std::vector<std::string> keys;
  for (const std::string& r : rows) {
    keys.push_back(r.substr(0, 38));
    const std::string code = cbm_text(r.data(), cbnlptxrow::kCode, 16);
    if (code.rfind("1200", 0) == 0) {
      EXPECT_DOUBLE_EQ(cbm_double(r.data(), 90), -150) << code;
      EXPECT_EQ(cbm_text(r.data(), cbnlptxrow::kAnalysis[0], 11), "");
      continue;
    }
    EXPECT_EQ(cbm_text(r.data(), cbnlptxrow::kAnalysis[0], 11), "AN1") << code;
    EXPECT_EQ(cbm_text(r.data(), cbnlptxrow::kAnalysis[1], 11), "AN2") << code;
    EXPECT_EQ(cbm_text(r.data(), cbnlptxrow::kAnalysis[2], 11), "AN3") << code;
    EXPECT_EQ(cbm_text(r.data(), 38, 11), "PAY1") << code;
    EXPECT_DOUBLE_EQ(cbm_double(r.data(), 82), cbm_double(r.data(), 90)) << code;
  }
  const std::vector<std::string> expected = {
      "BANK1           1200            000001", "BANK1           1200            000002",
      "BANK1           5000            000001", "BANK1           5000            000002",
      "BANK1           5001            000001", "BANK1           5001            000002"};
  EXPECT_EQ(keys, expected) << transcript_;
}

INSTANTIATE_TEST_SUITE_P(Engines, CbxNlptTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
