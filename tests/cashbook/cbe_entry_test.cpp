// Cash-book batch entry beyond one page of ten lines, items of a foreign
// currency with their rate and operator, and lines of other companies with
// their inter-company check, entered through the module's screens with
// scripted keys and posted, on both engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cashbook/cb_batch_entry.h"
#include "cashbook/cbe_lines.h"
#include "cashbook/cbm_test_env.h"
#include "foundation/currency.h"
#include "foundation/currency_tables.h"
#include "foundation/nl_validation.h"

namespace tp {
namespace {

using cbmtest::CbmTest;

// ---------------------------------------------------------------------------
// Rates

TEST(CbeRates, BaseAmountByRateAndOperator) {
  struct Case {
    double amount, rate;
    char op;
    double base;
  };
  const Case cases[] = {
      {125, 1.25, '/', 100},  {100, 1.25, '*', 125},   {10, 3, '/', 3.33},
      {-10, 3, '/', -3.33},   {50, 0, '*', 50},        {50, 1, '/', 50},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(cbe_to_base(c.amount, c.rate, c.op), c.base)
        << c.amount << " " << c.op << " " << c.rate;
  }
  // A row without a stored rate converts at 1; the operator is read back.
  std::vector<char> row(1632, '\0');
  EXPECT_DOUBLE_EQ(cbe_row_to_base(12.5, row.data()), 12.5);
  cbm_put_double(row.data(), cbmrow::kRate, 2);
  row[cberow::kRateOp] = '/';
  EXPECT_EQ(cbe_row_rate_op(row.data()), '/');
  EXPECT_DOUBLE_EQ(cbe_row_to_base(12.5, row.data()), 6.25);
}

// A bank in euros: two items, the second at a later rate.
class CbeCurrencyTest : public CbmTest {
 protected:
  void SetUp() override {
    CbmTest::SetUp();
    if (IsSkipped()) return;
    Key("CBCURRTYPE", "CB");
    tptest::CurrencyTables tables(tptest::Scheme::kOlder);
    tables.Currency("EUR", "Euro", 2);
    tables.Type("CB", "Cash book", "S");
    tables.Pair("GBP", "EUR", "/", {26}, "CB");
    tables.Rate("GBP", 26, "EUR", "CB", "05/01/26", "", 1.25);
    tables.Rate("GBP", 26, "EUR", "CB", "15/01/26", "", 1.6);
    cur_cache_clear();
    std::vector<char> row(cbbankrow::kRowLength, '\0');
    std::snprintf(row.data(), 17, "%-16.16s", "EURO1");
    std::snprintf(row.data() + 16, 31, "%s", "Euro account");
    std::snprintf(row.data() + cbbankrow::kCurrency, 4, "%s", "EUR");
    std::snprintf(row.data() + kCbbankNominal, 17, "%s", "1300");
    ASSERT_EQ(file_write(kCbbankTable, 2, row.data(), 0), 1);
  }
};

TEST_P(CbeCurrencyTest, RateAtTheDateWithItsOperator) {
  double rate = 0;
  char op = ' ';
  ASSERT_TRUE(cbe_currency_rate("EUR", "10/01/26", &rate, &op));
  EXPECT_DOUBLE_EQ(rate, 1.25);
  EXPECT_EQ(op, '/');
  ASSERT_TRUE(cbe_currency_rate("EUR", "20/01/26", &rate, &op));
  EXPECT_DOUBLE_EQ(rate, 1.6);
  ASSERT_TRUE(cbe_currency_rate("", "20/01/26", &rate, &op));
  EXPECT_DOUBLE_EQ(rate, 1);
  EXPECT_EQ(op, '*');
  EXPECT_FALSE(cbe_currency_rate("USD", "10/01/26", &rate, &op));
  EXPECT_DOUBLE_EQ(rate, 1);
}

// Each item keeps the rate of its effective date with the operator, and the
// posting converts its lines and the bank's contra by them.
TEST_P(CbeCurrencyTest, ItemsPostAtTheirOwnRates) {
  std::vector<std::string> keys = {"", "EURO1", "C", "10/01/26", "10/01/26"};
  for (auto& k : ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "125.00",
                          {{"Paper", "125.00", "", "G", "5000"}})) {
    keys.push_back(k);
  }
  std::vector<std::string> second = ItemKeys("PAY2", "SUPP02", "Cleaning Co", "80.00",
                                             {{"Cleaning", "80.00", "", "G", "5001"}});
  second[10] = "20/01/26";  // effective date
  keys.insert(keys.end(), second.begin(), second.end());
  keys.insert(keys.end(), {"<F3>", "<F9>", "100001", "<F1>"});
  const fw::ProgramEnd end = RunModule("P", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_FALSE(Shows(Msg("currency_not_on_file", "EUR"))) << transcript_;
  EXPECT_EQ(Control("00000001")[cbmrow::kStatus], 'y') << transcript_;
  EXPECT_DOUBLE_EQ(tptest::MastBalance("5000", "current_balance"), 100);
  EXPECT_DOUBLE_EQ(tptest::MastBalance("5001", "current_balance"), 50);
  EXPECT_DOUBLE_EQ(tptest::MastBalance("1300", "current_balance"), -150);
  const std::vector<std::string> trans = Rows("cbfiles/cbtran.m", cbtranrow::kRowLength);
  ASSERT_EQ(trans.size(), 2u);
  std::vector<double> base;
  for (const auto& t : trans) base.push_back(cbm_double(t.data(), cbtranrow::kAmount));
  // The bank keeps its own currency's amounts.
  std::sort(base.begin(), base.end());
  EXPECT_DOUBLE_EQ(base[0], -125);
  EXPECT_DOUBLE_EQ(base[1], -80);
}

// An effective date without a rate is refused and asked again.
TEST_P(CbeCurrencyTest, NoRateAtTheEffectiveDate) {
  std::vector<std::string> keys = {"", "EURO1", "C", "10/01/26", "10/01/26"};
  std::vector<std::string> item = ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "125.00",
                                           {{"Paper", "125.00", "", "G", "5000"}});
  item[10] = "02/01/26";  // before the first rate
  item.insert(item.begin() + 11, {"<ENTER>", "10/01/26"});
  keys.insert(keys.end(), item.begin(), item.end());
  keys.insert(keys.end(), {"<F1>", "<F1>"});
  const fw::ProgramEnd end = RunModule("P", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_TRUE(Shows(Msg("currency_not_on_file", "EUR"))) << transcript_;
  int items = 0;
  for (auto& r : BatchRows()) {
    if (r[8] == ' ') continue;
    ++items;
    EXPECT_DOUBLE_EQ(cbm_double(r.data(), cbmrow::kRate), 1.25);
    EXPECT_EQ(r[cberow::kRateOp], '/');
  }
  EXPECT_EQ(items, 1) << transcript_;
}

INSTANTIATE_TEST_SUITE_P(Engines, CbeCurrencyTest, tptest::AllEngines(),
                         tptest::EngineParamName);

// ---------------------------------------------------------------------------
// Pages

class CbePagesTest : public CbmTest {
 protected:
  // Ten lines of 10.00 alternating between 5000 and 5001, then `more`.
  static std::vector<std::vector<std::string>> Lines(int count) {
    std::vector<std::vector<std::string>> lines;
    for (int i = 0; i < count; ++i) {
      if (i == 10) lines.push_back({"<PGDN>"});
      lines.push_back({"Line " + std::to_string(i + 1), "10.00", "", "G",
                       i % 2 == 0 ? "5000" : "5001"});
    }
    return lines;
  }
  // The rows of item PAY1, in key order.
  std::vector<std::string> ItemRows() {
    std::vector<std::string> rows;
    for (auto& r : BatchRows()) {
      if (r.compare(0, 26, cbm_item_key("00000001", "PAY1", "SUPP01", 1), 0, 26) == 0) {
        rows.push_back(r);
      }
    }
    return rows;
  }
  // Keys that open item PAY1 of batch 00000001 again and keep its header,
  // up to the lines.
  static std::vector<std::string> ReopenItem(const char* total) {
    return {"<ENTER>", "<ENTER>", "<ENTER>", "PAY1", "SUPP01", "<ENTER>", "<F9>", total,
            "<ENTER>", "<ENTER>", "<ENTER>", "<ENTER>", "<ENTER>"};
  }
  static int Used(const std::string& row) {
    int n = 0;
    for (int i = 0; i < 10; ++i) n += !cbm_text(row.data(), cbbatch::kCodes + 18 * i, 17).empty();
    return n;
  }
};

// Twelve lines: the first ten on row 1, the other two on row 2; posted,
// every line reaches the nominal ledger and the cash book takes one line.
TEST_P(CbePagesTest, TwelveLinesAreEnteredOnTwoPagesAndPosted) {
  std::vector<std::string> keys = {"", "BANK1", "C", "10/01/26", "10/01/26"};
  for (auto& k : ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "120.00", Lines(12))) {
    keys.push_back(k);
  }
  keys.insert(keys.end(), {"<F3>", "<F9>", "100001", "<F1>"});
  const fw::ProgramEnd end = RunModule("P", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_TRUE(Shows(Msg("page_head", "2"))) << transcript_;
  const std::vector<std::string> rows = ItemRows();
  ASSERT_EQ(rows.size(), 2u) << transcript_;
  EXPECT_EQ(rows[1].substr(0, 32), cbm_item_key("00000001", "PAY1", "SUPP01", 2));
  EXPECT_EQ(Used(rows[0]), 10);
  EXPECT_EQ(Used(rows[1]), 2);
  EXPECT_EQ(cbm_text(rows[1].data(), cbbatch::kDescriptions, 21), "Line 11");
  EXPECT_EQ(cbm_text(rows[1].data(), cbbatch::kPayDate, 10), "10/01/26");
  EXPECT_EQ(Control("00000001")[cbmrow::kStatus], 'y') << transcript_;
  EXPECT_DOUBLE_EQ(tptest::MastBalance("5000", "current_balance"), 60);
  EXPECT_DOUBLE_EQ(tptest::MastBalance("5001", "current_balance"), 60);
  EXPECT_DOUBLE_EQ(tptest::MastBalance("1200", "current_balance"), -120);
  const std::vector<std::string> trans = Rows("cbfiles/cbtran.m", cbtranrow::kRowLength);
  ASSERT_EQ(trans.size(), 1u);
  EXPECT_DOUBLE_EQ(cbm_double(trans[0].data(), cbtranrow::kAmount), -120);
}

// A line on the second page is changed and one deleted; deleting the last
// line of that page drops its row.
TEST_P(CbePagesTest, LinesOfTheSecondPageAreChangedAndDeleted) {
  std::vector<std::string> keys = {"", "BANK1", "C", "10/01/26", "10/01/26"};
  for (auto& k : ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "120.00", Lines(12))) {
    keys.push_back(k);
  }
  keys.insert(keys.end(), {"<F1>", "<F1>"});
  fw::ProgramEnd end = RunModule("P", "", keys);
  ASSERT_EQ(ItemRows().size(), 2u) << transcript_;
  // Line 11 becomes 15.00 on 4000, line 12 is cleared: total 115.00.
  keys = ReopenItem("115.00");
  keys.insert(keys.end(), {"<PGDN>", "<ENTER>", "15.00", "<ENTER>", "<ENTER>", "4000", "", "",
                           "", "", "", "<F9>", "<F1>", "<F1>"});
  end = RunModule("P", "00000001", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  std::vector<std::string> rows = ItemRows();
  ASSERT_EQ(rows.size(), 2u) << transcript_;
  EXPECT_EQ(Used(rows[1]), 1) << transcript_;
  EXPECT_EQ(cbm_text(rows[1].data(), cbbatch::kCodes, 17), "4000");
  EXPECT_DOUBLE_EQ(cbm_double(rows[1].data(), cbbatch::kLineValues), 15);
  EXPECT_DOUBLE_EQ(cbm_double(rows[0].data(), cbbatch::kValue), 115);
  EXPECT_DOUBLE_EQ(cbm_double(rows[1].data(), cbbatch::kValue), 115);
  // The last line of page 2 cleared: the item is one row of 100.00.
  keys = ReopenItem("100.00");
  keys.insert(keys.end(), {"<PGDN>", "", "", "", "", "", "<F9>", "<F1>", "<F1>"});
  end = RunModule("P", "00000001", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  rows = ItemRows();
  ASSERT_EQ(rows.size(), 1u) << transcript_;
  EXPECT_EQ(Used(rows[0]), 10);
}

// The next page is only reached from a full page; a page before the last
// left with empty lines cannot be accepted either.
TEST_P(CbePagesTest, HalfFilledPageIsRefused) {
  std::vector<std::string> keys = {"", "BANK1", "C", "10/01/26", "10/01/26"};
  std::vector<std::vector<std::string>> lines = {{"Paper", "20.00", "", "G", "5000"},
                                                 {"<PGDN>", "<ENTER>"},
                                                 {"Ink", "10.00", "", "G", "5001"}};
  for (auto& k : ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "30.00", lines)) {
    keys.push_back(k);
  }
  keys.insert(keys.end(), {"<F1>", "<F1>"});
  fw::ProgramEnd end = RunModule("P", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_TRUE(Shows(Msg("page_incomplete"))) << transcript_;
  EXPECT_FALSE(Shows(Msg("page_head", "2"))) << transcript_;
  // The refusal put the cursor on the first empty line: Ink went there.
  std::vector<std::string> rows = ItemRows();
  ASSERT_EQ(rows.size(), 1u) << transcript_;
  EXPECT_EQ(Used(rows[0]), 2);
  EXPECT_EQ(cbm_text(rows[0].data(), cbbatch::kCodes + 18, 17), "5001");
  // Twelve lines, then a line of page 1 cleared: F9 is refused until the
  // page is full again.
  keys = {"", "BANK1", "C", "10/01/26", "10/01/26"};
  std::vector<std::string> item = ItemKeys("PAY2", "SUPP02", "Cleaning Co", "120.00", Lines(12));
  item.pop_back();  // the F9
  item.insert(item.end(), {"<PGUP>", "", "", "", "", "", "<F9>", "<ENTER>", "Line 1", "10.00", "", "G",
                           "5000", "<F9>", "<F1>", "<F1>"});
  keys.insert(keys.end(), item.begin(), item.end());
  end = RunModule("P", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  int rows2 = 0;
  for (auto& r : BatchRows()) {
    rows2 += r.compare(0, 26, cbm_item_key("00000002", "PAY2", "SUPP02", 1), 0, 26) == 0;
  }
  EXPECT_EQ(rows2, 2) << transcript_;
}

INSTANTIATE_TEST_SUITE_P(Engines, CbePagesTest, tptest::AllEngines(), tptest::EngineParamName);

// ---------------------------------------------------------------------------
// Inter-company lines

// Companies 01 and 02 are linked, 03 is linked with nobody; the bank posts
// in company 01.
class CbeInterCompanyTest : public CbmTest {
 protected:
  void SetUp() override {
    CbmTest::SetUp();
    if (IsSkipped()) return;
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NLMULTI", "YES"}, {"NLCODESTR", "2-2-2"}, {"NLCCSTR", "2"}, {"NLACSTR", "2-2"}}) {
      Key(k, v);
    }
    for (const char* cc : {"01", "02", "03"}) {
      tptest::Row cost(kNlcostRowLength);
      cost.Text(0, cc).Text(kNlcostDescOffset, "Company");
      tptest::PutRow(kNlcostTable, cost);
    }
    for (const char* account : {"CD", "CD-EF", "IC", "IC-01", "IC-02", "BK", "BK-01", "SU",
                                "SU-01"}) {
      tptest::Row row(1190);
      row.Text(0, account);
      tptest::PutRow(kNlaccTable, row);
    }
    for (const char* code : {"01", "01-CD", "01-CD-EF", "01-IC", "01-IC-02", "01-BK", "01-BK-01",
                             "01-SU", "01-SU-01", "02", "02-CD", "02-CD-EF", "02-IC", "02-IC-01",
                             "03", "03-CD", "03-CD-EF"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    tptest::Row link(198);
    link.Text(0, "01").Text(17, "02").Text(34, "01-IC-02").Text(52, "02-IC-01");
    tptest::PutRow(248, link);
    std::vector<char> row(cbbankrow::kRowLength, '\0');
    std::snprintf(row.data(), 17, "%-16.16s", "BANK3");
    std::snprintf(row.data() + 16, 31, "%s", "Group account");
    std::snprintf(row.data() + kCbbankNominal, 17, "%s", "01-BK-01");
    std::snprintf(row.data() + cbebank::kPaySuspense, 17, "%s", "01-SU-01");
    ASSERT_EQ(file_write(kCbbankTable, 2, row.data(), 0), 1);
  }
  static double Balance(const char* code) { return tptest::MastBalance(code, "current_balance"); }
};

TEST_P(CbeInterCompanyTest, CheckOfALineAgainstItsContra) {
  struct Case {
    const char* code;
    const char* contra;
    int result;
    const char* company;
  };
  const Case cases[] = {
      {"01-CD-EF", "01-BK-01", kIcSameCompany, ""},
      {"02-CD-EF", "01-BK-01", kIcLinked, "02"},
      {"01-CD-EF", "02-CD-EF", kIcLinked, "01"},
      {"03-CD-EF", "01-BK-01", kIcNoLink, "03"},
      {"01-CD-EF", "03-CD-EF", kIcBankCannot, "01"},
  };
  for (const Case& c : cases) {
    std::string company = "x";
    EXPECT_EQ(cbe_interco_check(c.code, c.contra, &company, false), c.result) << c.code;
    EXPECT_EQ(company, c.company) << c.code;
  }
  // The contra: the bank's code, or its payments or receipts suspense
  // account with CBSUSPENSE "YES" (the bank's code when it has none).
  EXPECT_EQ(cbe_contra_code("BANK3", "01-BK-01", true), "01-BK-01");
  Key("CBSUSPENSE", "YES");
  EXPECT_EQ(cbe_contra_code("BANK3", "01-BK-01", true), "01-SU-01");
  EXPECT_EQ(cbe_contra_code("BANK3", "01-BK-01", false), "01-BK-01");
}

// A line of company 02 is stored with its inter-company code and posts
// through the link; a line of company 03 is refused at entry.
TEST_P(CbeInterCompanyTest, LineOfAnotherCompanyPostsThroughTheLink) {
  std::vector<std::string> keys = {"", "BANK3", "C", "10/01/26", "10/01/26"};
  for (auto& k : ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "100.00",
                          {{"Paper", "60.00", "", "G", "01-CD-EF"},
                           {"Recharge", "40.00", "", "G", "03-CD-EF"}})) {
    keys.push_back(k);
  }
  // Refused: the second line's code is changed to company 02.
  keys.insert(keys.end(), {"<ENTER>", "02-CD-EF", "<F9>", "<F3>", "<F9>", "100001", "<F1>"});
  const fw::ProgramEnd end = RunModule("P", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_TRUE(Shows(cbm_msg("cant_interco", "01", "03"))) << transcript_;
  std::string item;
  for (auto& r : BatchRows()) {
    if (r[8] != ' ') item = r;
  }
  ASSERT_FALSE(item.empty()) << transcript_;
  EXPECT_EQ(cbm_text(item.data(), cberow::kIcCodes, cberow::kIcWidth), "");
  EXPECT_EQ(cbm_text(item.data(), cberow::kIcCodes + cberow::kIcWidth, cberow::kIcWidth), "02");
  EXPECT_EQ(Control("00000001")[cbmrow::kStatus], 'y') << transcript_;
  EXPECT_DOUBLE_EQ(Balance("01-CD-EF"), 60);
  EXPECT_DOUBLE_EQ(Balance("02-CD-EF"), 40);
  EXPECT_DOUBLE_EQ(Balance("01-BK-01"), -100);
  // Each company balances on its own through the inter-company accounts.
  EXPECT_DOUBLE_EQ(Balance("02-IC-01"), -40);
  EXPECT_DOUBLE_EQ(Balance("01-IC-02"), 40);
  EXPECT_DOUBLE_EQ(Balance("03-CD-EF"), 0);
}

// With CBSUSPENSE "YES" the contra goes to the bank's payments suspense
// account.
TEST_P(CbeInterCompanyTest, SuspenseContra) {
  Key("CBSUSPENSE", "YES");
  std::vector<std::string> keys = {"", "BANK3", "C", "10/01/26", "10/01/26"};
  for (auto& k : ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "100.00",
                          {{"Recharge", "100.00", "", "G", "02-CD-EF"}})) {
    keys.push_back(k);
  }
  keys.insert(keys.end(), {"<F3>", "<F9>", "100001", "<F1>"});
  const fw::ProgramEnd end = RunModule("P", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_EQ(Control("00000001")[cbmrow::kStatus], 'y') << transcript_;
  EXPECT_DOUBLE_EQ(Balance("01-SU-01"), -100);
  EXPECT_DOUBLE_EQ(Balance("01-BK-01"), 0);
  EXPECT_DOUBLE_EQ(Balance("02-CD-EF"), 100);
  EXPECT_DOUBLE_EQ(Balance("02-IC-01"), -100);
  EXPECT_DOUBLE_EQ(Balance("01-IC-02"), 100);
}

INSTANTIATE_TEST_SUITE_P(Engines, CbeInterCompanyTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
