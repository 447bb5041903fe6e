// Cash-book batch entry on both engines: the item amount and balance
// checks, the VAT-register duplicate check, and items entered through the
// module's screens with scripted keys.
#include "cashbook/cb_batch_entry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cashbook/cb_post_run.h"
#include "cashbook/cbm_test_env.h"
#include "cashbook/cbv_entry.h"
#include "foundation/vat_codes.h"
#include "foundation/scripted_keys.h"
#include "foundation/posting_period.h"
#include "posting/vat_register.h"

namespace tp {
namespace {

using cbmtest::CbmTest;

// Pop-ups are answered from scripted keys here so that their texts can be
// read back from the transcript.
class CbEntryChecksTest : public CbmTest {
 protected:
  // Runs `fn` with scripted entries `keys` and returns the transcript.
  std::string Scripted(const std::vector<std::string>& keys, const std::function<void()>& fn) {
    tptest::ScriptedKeys scripted(keys);
    fw::setapp("cb", "pay_receipt_entry");
    fn();
    fw::reset_screen();
    return scripted.Transcript();
  }
};

// A VAT line rounded in the base currency (CEVATROUND "BASE") converts at
// the item's own rate with its operator, not at the batch's rate: 101 USD
// at "* 0.625" (or "/ 1.6") is 63.125 GBP, up to 63.25, back 101.20 USD.
TEST_P(CbEntryChecksTest, AVatLineIsRoundedAtTheItemsOwnRate) {
  tptest::Features("DA0370");
  cevat_row vat{};
  std::snprintf(vat.code, sizeof vat.code, "RV");
  vat.rate = 20;
  ASSERT_EQ(file_write(kCevatTable, 2, &vat, 0), 1);
  char g[55] = {};
  std::snprintf(g, 4, "RV");
  std::snprintf(g + 4, 4, "R25");
  ASSERT_EQ(file_write(kCevatgTable, 2, g, 0), 1);
  cerrule_row rule{};
  std::snprintf(rule.rule, sizeof rule.rule, "R25");
  rule.method[0] = '0';
  rule.smallest_unit = 0.25;
  ASSERT_EQ(file_write(kCerruleTable, 2, &rule, 0), 1);
  ASSERT_EQ(fw::syskey_write("CEVATROUND", "BASE"), 0);
  syskey_cache_clear();
  CbModuleState& st = cbm_state();
  const CbModuleState saved = st;
  st.da0370 = true;
  st.currency = "USD";
  st.decimals = 2;
  st.rate = 2;  // the batch's rate, at another date than the item's
  st.rate_op = '*';
  struct Case {
    double rate;
    char op;
  };
  for (const Case& c : {Case{0.625, '*'}, Case{1.6, '/'}}) {
    double amount = 101;
    cb_vat_line_round("RV", &amount, c.rate, c.op);
    EXPECT_EQ(amount, 101.2) << c.op << c.rate;
  }
  st = saved;
  tptest::Features("");
}

TEST_P(CbEntryChecksTest, ItemAmountRules) {
  struct Case {
    double amount;
    char type;
    const char* cheqrem;
    int result;
    const char* message;  // shown, or null
  };
  const Case cases[] = {
      {0, 'C', "", 0, "pos_amount"},
      {-5, 'T', "", 0, "pos_amount"},
      {0, 'M', "", -1, "neg_warning"},
      {9999999999.99, 'C', "", -1, nullptr},
      {9999999999.99 + 0.01, 'C', "", 0, "amt_too_large"},
      {9999999999.99 + 0.01, 'T', "", -1, nullptr},
      {9999999999.99 + 0.01, 'T', "R", 0, "amt_too_large"},
  };
  for (const Case& c : cases) {
    int result = 7;
    const std::string t = Scripted({"", ""}, [&] {
      result = cb_item_amount_check(c.amount, c.type, c.cheqrem);
    });
    EXPECT_EQ(result, c.result) << c.amount << " " << c.type;
    if (c.message) {
      EXPECT_NE(t.find(Msg(c.message, " 9999999999.99")), std::string::npos)
          << c.message << "\n" << t;
    } else {
      EXPECT_EQ(t.find("--- screen"), std::string::npos) << t;
    }
  }
}

TEST_P(CbEntryChecksTest, LinesShortOfTheTotalCannotBeLeft) {
  const double lines[10] = {60, 39.99};
  int result = 7;
  std::string t = Scripted({""}, [&] { result = cb_item_balanced(100, lines, 10, 2); });
  EXPECT_EQ(result, 0);
  EXPECT_NE(t.find(Msg("unequal_totals", "99.99")), std::string::npos) << t;
  const double exact[10] = {60, 40};
  t = Scripted({}, [&] { result = cb_item_balanced(100, exact, 10, 2); });
  EXPECT_EQ(result, -1);
  // The sum is rounded to the currency's decimals before it is compared.
  const double noisy[10] = {0.1, 0.2};
  t = Scripted({}, [&] { result = cb_item_balanced(0.3, noisy, 10, 2); });
  EXPECT_EQ(result, -1);
}

TEST_P(CbEntryChecksTest, SameReferenceAndPayeeInOneVatPeriodOffersVatDuplicate) {
  // An entry of this company's cash book for PAY1 / SUPP01 in 01/26.
  VatregRecord r{};
  std::snprintf(r.source, sizeof r.source, "CB");
  std::snprintf(r.trantype, sizeof r.trantype, "PMT");
  std::snprintf(r.tranno, sizeof r.tranno, "PAY1");
  std::snprintf(r.corscode, sizeof r.corscode, "SUPP01");
  std::snprintf(r.year, sizeof r.year, "26");
  std::snprintf(r.period, sizeof r.period, "01");
  std::snprintf(r.vatcode, sizeof r.vatcode, "S");
  std::snprintf(r.vattype, sizeof r.vattype, "N");
  std::snprintf(r.defer, sizeof r.defer, "N");
  std::snprintf(r.batno, sizeof r.batno, "00000001");
  r.nettran = r.netbase = 100;
  vatreg_begin(&r, 0);
  VatregRecord line = r;
  vatreg_add(&line, "5000", "");
  ASSERT_EQ(vatreg_flush(), -1);

  EXPECT_EQ(cb_vatreg_match(true, "PAY1", "SUPP01", "01", "26"), -1);
  EXPECT_EQ(cb_vatreg_match(true, "PAY1", "SUPP01", "02", "26"), 0);
  EXPECT_EQ(cb_vatreg_match(true, "PAY1", "SUPP02", "01", "26"), 0);
  EXPECT_EQ(cb_vatreg_match(false, "PAY1", "SUPP01", "01", "26"), 0) << "receipts are REC";

  int result = 7;
  std::string t = Scripted({"1"}, [&] {
    result = cb_vat_duplicate(true, "PAY1", "SUPP01", "01", "26");
  });
  EXPECT_EQ(result, 0) << "the first line rejects the item";
  EXPECT_NE(t.find(Msg("vat_duplicate")), std::string::npos) << t;
  t = Scripted({"2"}, [&] { result = cb_vat_duplicate(true, "PAY1", "SUPP01", "01", "26"); });
  EXPECT_EQ(result, -1);
  t = Scripted({}, [&] { result = cb_vat_duplicate(true, "PAY1", "SUPP01", "03", "26"); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(t.find("--- screen"), std::string::npos) << "no match asks nothing";
}

TEST_P(CbEntryChecksTest, LineHookKeys) {
  char key[40];
  cb_line_key_make(key, "00000001PAY1      SUPP01  ", 3);
  EXPECT_STREQ(key, "00000001PAY1      SUPP01       3");
  char doc[40];
  cb_line_key_copy(key, doc);
  EXPECT_STREQ(doc, "00000001PAY1      SUPP01  ");
  int n = 0;
  EXPECT_EQ(cb_line_key_page(key, &n), 3);
  EXPECT_EQ(n, 3);
}

INSTANTIATE_TEST_SUITE_P(Engines, CbEntryChecksTest, tptest::AllEngines(),
                         tptest::EngineParamName);

class CbEntryTest : public CbmTest {};

// A payments batch of two cheque items entered through the screens.
TEST_P(CbEntryTest, TwoItemsAreEnteredAndAudited) {
  std::vector<std::string> keys = {"", "BANK1", "C", "10/01/26", "10/01/26"};
  for (auto& k : ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "120.00",
                          {{"Paper", "100.00", "S", "G", "5000"},
                           {"VAT", "20.00", "S", "V", "2200"}})) {
    keys.push_back(k);
  }
  for (auto& k : ItemKeys("PAY2", "SUPP02", "Cleaning Co", "50.00",
                          {{"Cleaning", "50.00", "", "G", "5001"}})) {
    keys.push_back(k);
  }
  keys.push_back("<F1>");  // leave the batch
  keys.push_back("<F1>");  // leave the module
  const fw::ProgramEnd end = RunModule("P", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  std::vector<std::string> items;
  for (auto& r : BatchRows()) {
    if (r[8] != ' ') items.push_back(r);
  }
  ASSERT_EQ(items.size(), 2u) << transcript_;
  EXPECT_EQ(items[0].substr(0, 32), cbm_item_key("00000001", "PAY1", "SUPP01", 1));
  EXPECT_EQ(cbm_text(items[0].data(), cbbatch::kName, 33), "Office Supplies Ltd");
  EXPECT_EQ(cbm_text(items[0].data(), cbbatch::kAddress[0], 65), "1 High Street");
  EXPECT_DOUBLE_EQ(cbm_double(items[0].data(), cbbatch::kValue), 120);
  EXPECT_EQ(cbm_text(items[0].data(), cbbatch::kCodes + 18, 17), "2200");
  EXPECT_EQ(cbm_text(items[0].data(), cbbatch::kLineFlags + 2, 2), "V");
  EXPECT_EQ(items[0][cbbatch::kPayType], 'C');
  EXPECT_EQ(cbm_text(items[1].data(), cbbatch::kCodes, 17), "5001");
  // The control row keeps the bank, type and status of the batch.
  const std::string control = Control("00000001");
  ASSERT_FALSE(control.empty());
  EXPECT_EQ(control[cbmrow::kStatus], 'n');
  EXPECT_EQ(cbm_text(control.data(), cbbatch::kBank, 18), "BANK1");
  EXPECT_EQ(AuditEvent("00000001"), 'A');
  EXPECT_EQ(tptest::NlKeyValue("CBLASTPAY"), "00000001");
}

// Lines 0.01 short of the total cannot be left; correcting the line lets
// the item be written.
TEST_P(CbEntryTest, ItemWithUnequalLinesIsAskedAgain) {
  std::vector<std::string> keys = {"", "BANK1", "C", "10/01/26", "10/01/26"};
  for (auto& k : ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "100.00",
                          {{"Paper", "99.99", "", "G", "5000"}})) {
    keys.push_back(k);
  }
  // The pop-up, then the lines again from the first field: the amount of
  // line 1 corrected.
  keys.insert(keys.end(), {"", "100.00", "<F9>", "<F1>", "<F1>"});
  const fw::ProgramEnd end = RunModule("P", "", keys);
  EXPECT_EQ(end.status, 0) << end.message;
  EXPECT_TRUE(Shows(Msg("unequal_totals", "99.99"))) << transcript_;
  std::vector<std::string> items;
  for (auto& r : BatchRows()) {
    if (r[8] != ' ') items.push_back(r);
  }
  ASSERT_EQ(items.size(), 1u) << transcript_;
  EXPECT_DOUBLE_EQ(cbm_double(items[0].data(), cbbatch::kLineValues), 100);
}

// A cheque of 0 is refused; a manual cheque of 0 passes after the warning.
TEST_P(CbEntryTest, ZeroAmountByTypeOfPayment) {
  std::vector<std::string> keys = {"", "BANK1", "C", "10/01/26", "10/01/26", "PAY1", "SUPP01",
                                   "Office Supplies Ltd", "<F9>", "0", "", "<F1>", "<F1>", "<F1>"};
  RunModule("P", "", keys);
  EXPECT_TRUE(Shows(Msg("pos_amount"))) << transcript_;
  keys = {"", "BANK1", "M", "10/01/26", "10/01/26", "PAY1", "SUPP01", "Office Supplies Ltd",
          "<F9>", "0", "", "10/01/26", "", "", "", "10/01/26", "<F9>", "<F1>", "<F1>"};
  RunModule("P", "", keys);
  EXPECT_TRUE(Shows(Msg("neg_warning"))) << transcript_;
  EXPECT_FALSE(Shows(Msg("pos_amount")));
  int items = 0;
  for (auto& r : BatchRows()) items += r[8] != ' ';
  EXPECT_EQ(items, 1) << transcript_;
}

// With CBNEXTPOST the batch date must lie from the start of the period
// chosen up to the start of the next one ("per_date"); without a start date
// of those periods the run ends with "no_per_date".
TEST_P(CbEntryTest, NextPeriodBatchDateLiesInThePeriodChosen) {
  Key("CBNEXTPOST", "YES");
  Key("CBPERS", "0 0 2");  // the posting range lets the next periods through
  const std::vector<std::string> keys = {
      "", "BANK1", "M", "02", "10/01/26", "", "01/03/26", "", "01/02/26", "01/02/26", "PAY1",
      "SUPP01",
      "Office Supplies Ltd", "<F9>", "0", "", "10/02/26", "", "", "", "10/02/26", "<F9>", "<F1>",
      "<F1>"};
  fw::ProgramEnd end = RunModule("P", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  size_t refused = 0;
  for (size_t at = transcript_.find(Msg("per_date")); at != std::string::npos;
       at = transcript_.find(Msg("per_date"), at + 1)) {
    ++refused;
  }
  EXPECT_EQ(refused, 2u) << "10/01/26 and 01/03/26 are refused" << transcript_;
  EXPECT_EQ(cbm_text(Control("00000001").data(), cbbatch::kPayDate, 10), "01/02/26")
      << transcript_;
  // Under INTPHASE "4" the start dates are the PERDATE keys: one missing
  // ends the run.
  setenv("INTPHASE", "4", 1);
  calendar_reset_caches();
  Key("PERDATE02", "01/02/26");
  end = RunModule("P", "", {"", "BANK1", "M", "02", "10/02/26", "<F1>", "<F1>", "<F1>"});
  unsetenv("INTPHASE");
  calendar_reset_caches();
  EXPECT_EQ(end.status, 1) << transcript_;
  EXPECT_NE(end.message.find(Msg("no_per_date")), std::string::npos) << end.message;
}

// A transfer asks the payee's bank details after the item header; with
// CBNEXTPOST a date outside the period chosen is refused ("per_date").
TEST_P(CbEntryTest, TransferTakesBankDetailsAndNextPeriodDates) {
  Key("CBNEXTPOST", "YES");
  Key("CBPERS", "0 0 1");  // the posting range lets the next period through
  const std::vector<std::string> keys = {
      "", "BANK1", "T", "02", "10/02/26", "10/01/26", "PAY1", "SUPP01", "Office Supplies Ltd",
      "<F9>", "75.00", "10/01/26", "", "10/02/26", "", "", "", "10/02/26", "12345678", "20-00-00",
      "First Bank", "Branch 7", "Transfer", "75.00", "", "G", "5000", "<F9>", "<F1>", "<F1>"};
  const fw::ProgramEnd end = RunModule("P", "", keys);
  EXPECT_EQ(end.status, 0) << end.message;
  EXPECT_TRUE(Shows(Msg("per_date"))) << transcript_;
  std::vector<std::string> items;
  for (auto& r : BatchRows()) {
    if (r[8] != ' ') items.push_back(r);
  }
  ASSERT_EQ(items.size(), 1u) << transcript_;
  const char* row = items[0].data();
  EXPECT_EQ(cbm_text(row, cbmrow::kBankAccount, 21), "12345678");
  EXPECT_EQ(cbm_text(row, cbmrow::kSortCode, 9), "20-00-00");
  EXPECT_EQ(cbm_text(row, cbmrow::kBankName, 31), "First Bank");
  EXPECT_EQ(cbm_text(row, cbmrow::kBankDetails, 31), "Branch 7");
  EXPECT_EQ(cbm_text(row, cbbatch::kPayDate, 10), "10/02/26");
  EXPECT_EQ(cbm_text(row, cbbatch::kPeriod, 3), "02");
  EXPECT_EQ(row[cbbatch::kPayType], 'T');
}

// Deleting the batch erases every row, the control row with them, and
// records "D".
TEST_P(CbEntryTest, DeletingTheBatch) {
  std::vector<std::string> keys = {"", "BANK1", "C", "10/01/26", "10/01/26"};
  for (auto& k : ItemKeys("PAY1", "SUPP01", "Office Supplies Ltd", "50.00",
                          {{"Paper", "50.00", "", "G", "5000"}})) {
    keys.push_back(k);
  }
  keys.insert(keys.end(), {"<F5>", "y", "<F1>"});
  const fw::ProgramEnd end = RunModule("P", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_TRUE(BatchRows().empty()) << transcript_;
  EXPECT_EQ(AuditEvent("00000001"), 'D');
}

// With DA0789 an effective date before the one stored for the document
// type is refused; a later one is taken.
TEST_P(CbEntryTest, DocumentTypeEffectiveDateOrder) {
  tptest::Features("DA0789");
  ASSERT_EQ(doctype_set_eff_date("15/01/26", "001"), -1);
  const fw::ProgramEnd end = RunModule(
      "P", "", {"", "BANK1", "C", "10/01/26", "10/01/26", "", "20/01/26", "<F1>", "<F1>"});
  EXPECT_EQ(end.status, 0) << end.message;
  const std::string control = Control("00000001");
  EXPECT_EQ(control, "") << "an empty new batch is not kept";
  EXPECT_NE(transcript_.find("< 20/01/26"), std::string::npos) << transcript_;
  // The first date was refused with a pop-up and the date asked again.
  const size_t popup = transcript_.find("--- pop-up key");
  ASSERT_NE(popup, std::string::npos) << transcript_;
  EXPECT_LT(transcript_.find("< 10/01/26\n--- screen 6"), popup);
  EXPECT_LT(popup, transcript_.find("--- field 1 def_eff_date D8\n< 20/01/26"));
}

INSTANTIATE_TEST_SUITE_P(Engines, CbEntryTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
