// Payment details: defaults from the customer and from a terms set, the
// header check, the checks of a page of the terms entry and of the whole
// list; and the payment-terms checks and lookups.
#include "bills/cmpaydet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bills/order_terms.h"
#include "bills/payment_checks.h"
#include "bills/sl_letters.h"
#include "bills_test_env.h"
#include "framework/dates.h"

namespace tp {
namespace {

using billtest::BillsEngineTest;

// Builds one entry row for the page checks. The defaults fill in what a line needs besides its
// days and value: "CHQ" is the payment type the fixture writes and "A" an accepted status, so a
// case spells out only the field it gets wrong. Days, month and day stay text, as entered, so an
// empty string stands for a field left blank.
PayTermsEntryRow Row(const char* terms, double apport, double amount = 0, const char* bal = "",
                     const char* type = "CHQ", const char* status = "A", const char* month = "",
                     const char* day = "") {
  PayTermsEntryRow r{};
  std::snprintf(r.terms, sizeof r.terms, "%s", terms);
  std::snprintf(r.month, sizeof r.month, "%s", month);
  std::snprintf(r.day, sizeof r.day, "%s", day);
  r.apport = apport;
  r.amount = amount;
  std::snprintf(r.balance_ind, sizeof r.balance_ind, "%s", bal);
  std::snprintf(r.payment_type, sizeof r.payment_type, "%s", type);
  std::snprintf(r.status, sizeof r.status, "%s", status);
  return r;
}

class CmPayDetTest : public BillsEngineTest {
 protected:
  // The base set-up installs the bills module first. A skip raised there only returns from the
  // base method, so without the IsSkipped() test this override would go on to write tables for an
  // engine that is not set up. The payment type is written with ledger "R", which the ledger
  // checks below rely on.
  void SetUp() override {
    BillsEngineTest::SetUp();
    if (IsSkipped()) return;
    billtest::PutPayType("CHQ");
  }
};

TEST_P(CmPayDetTest, PageChecks) {
  struct Case {
    const char* name;
    std::vector<PayTermsEntryRow> rows;
    const char* rule;
    const char* fault;
    int row;
  };
  // The expected row is a zero-based index, and -1 goes with a page that passes. For a gap it is
  // the line after the blank one (2, not 1); for a misplaced balance line it is the balance line
  // itself (0), not the line that follows it.
  const std::vector<Case> cases = {
      {"valid lines", {Row("030", 50), Row("060", 0, 0, "B")}, "", nullptr, -1},
      {"a blank line between", {Row("030", 50), PayTermsEntryRow{}, Row("060", 50)}, "",
       "blanks_in_input", 2},
      {"days without a value", {Row("030", 0)}, "", "missing_entries", 0},
      {"a value without days", {Row("", 20)}, "", "missing_entries", 0},
      {"two kinds on one line", {Row("030", 50, 10)}, "", "one_type_only", 0},
      {"rule A takes only 0", {Row("010", 100)}, "A", "invalid_A", 0},
      {"a month beyond 30", {Row("", 100, 0, "", "CHQ", "A", "31", "1")}, "D", "bad_month", 0},
      {"a percentage above 100", {Row("010", 120)}, "", "invalid_apport", 0},
      {"no payment type", {Row("010", 100, 0, "", "")}, "", "pay_type_empty", 0},
      {"an unknown payment type", {Row("010", 100, 0, "", "ZZZ")}, "", "pay_type_invalid", 0},
      {"a bad balance flag", {Row("010", 50, 0, "X")}, "", "invalid_bal_ind", 0},
      {"a balance line that is not last", {Row("030", 0, 0, "B"), Row("060", 50)}, "",
       "bal_not_last_term", 0},
      {"a bad status", {Row("010", 100, 0, "", "CHQ", "Q")}, "", "invalid_status", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PayTermsLine> lines(c.rows.size());
    // Starts at a value no case expects, so the -1 of a valid page must have been written by the
    // call.
    int row = -5;
    const char* fault = pay_terms_check_page(c.rows.data(), static_cast<int>(c.rows.size()),
                                             c.rule, true, lines.data(), &row);
    EXPECT_STREQ(fault, c.fault);
    EXPECT_EQ(row, c.row);
  }
  // Rule "D": month 1 and day 15 are stored as 32 x 1 + 15.
  const PayTermsEntryRow d = Row("", 100, 0, "", "CHQ", "A", "1", "15");
  PayTermsLine line{};
  int row = 0;
  EXPECT_EQ(pay_terms_check_page(&d, 1, "D", true, &line, &row), nullptr);
  EXPECT_EQ(std::atoi(line.terms), 47);
  // Without the bills module terms and percentage come in pairs.
  const PayTermsEntryRow odd = Row("030", 0, 0, "", "");
  EXPECT_STREQ(pay_terms_check_page(&odd, 1, "", false, &line, &row), "uneven_entries");
}

// The lambda numbers the days itself, 030, 060, 090, so each list differs only in percentages and
// balance flags. The fourth argument of the check is the number of lines the terms should have.
TEST_P(CmPayDetTest, ListChecks) {
  auto lines = [](std::initializer_list<std::pair<double, const char*>> l) {
    std::vector<PayTermsLine> v;
    int n = 0;
    for (const auto& [apport, bal] : l) {
      PayTermsLine x{};
      std::snprintf(x.terms, sizeof x.terms, "%03d", 30 * ++n % 1000);
      x.apport = apport;
      std::snprintf(x.balance_ind, sizeof x.balance_ind, "%s", bal);
      v.push_back(x);
    }
    return v;
  };
  char total[24] = "";
  auto v = lines({{30, ""}, {30, ""}, {40, ""}});
  EXPECT_EQ(pay_terms_check_list(v.data(), 3, true, 3, total), nullptr);
  v = lines({{30, ""}, {30, ""}, {30, ""}});
  EXPECT_STREQ(pay_terms_check_list(v.data(), 3, true, 3, total), "total_apport");
  EXPECT_STREQ(total, "90.00");
  // This list has two faults, three lines where two are expected and a total of 90, so the result
  // shows that the line count is reported ahead of the total.
  EXPECT_STREQ(pay_terms_check_list(v.data(), 3, true, 2, total), "wrong_number_terms");
  // The percentages add up to only 30, yet the list passes because the balance line takes the
  // rest. Two balance lines, as in the next list, are refused.
  v = lines({{30, ""}, {0, "B"}});
  EXPECT_EQ(pay_terms_check_list(v.data(), 2, true, 2, total), nullptr);
  v = lines({{0, "B"}, {0, "B"}});
  EXPECT_STREQ(pay_terms_check_list(v.data(), 2, true, 2, total), "use_one_bal_ind");
}

TEST_P(CmPayDetTest, DefaultsFromTheCustomerAndTheTermsSet) {
  billtest::PutCategory("BILL", ' ', 0, 'Y', 2);
  billtest::PutTermsLine("BILL", "GOLD", "", 1, 30, 50, 0, ' ', "CHQ", "A");
  billtest::PutTermsLine("BILL", "GOLD", "", 2, 60, -5, 0, 'b', "CHQ", "U");
  // A raw customer row, zero-filled so that unset fields read as empty. The payment day and the
  // terms class are placed at the byte offsets pay_terms_key takes them from; the category comes
  // from the extension row, whose offset is looked up by name.
  std::vector<char> customer(1807, '\0');
  std::snprintf(customer.data() + 1143, 4, "05");
  std::snprintf(customer.data() + 1167, 9, "GOLD");
  std::vector<char> ext(kCmSlCustExtLength, '\0');
  std::snprintf(ext.data() + cm_cust_ext_offset("payment_category"), 5, "BILL");
  PayDetails d{};
  pay_terms_key(&d, customer.data(), ext.data(), 1);
  EXPECT_STREQ(d.method, "BILL");
  EXPECT_STREQ(d.terms_class, "GOLD");
  EXPECT_STREQ(d.pay_days[0], "05");

  int field = 0;
  EXPECT_EQ(pay_terms_valid(&d, &field, nullptr, nullptr), -1);
  // Works on a copy because d must stay valid for pay_terms_default further down. The check
  // answers -1 for valid and 0 for refused, and field 1 points at the terms class. Capturing
  // stderr keeps output of the expected failure out of the test log.
  PayDetails bad = d;
  std::snprintf(bad.terms_class, sizeof bad.terms_class, "NONE");
  testing::internal::CaptureStderr();
  EXPECT_EQ(pay_terms_valid(&bad, &field, nullptr, nullptr), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(field, 1);

  // The order's lines become the terms set's: a negative percentage is 0,
  // the balance flag upper case.
  ASSERT_GE(cm_installment_handle(1, fw::kOpenUpdate), 0);
  PayTermsLine old{};
  std::snprintf(old.line_no, sizeof old.line_no, "009");
  std::snprintf(old.terms, sizeof old.terms, "1");
  ASSERT_EQ(op_terms_line_write("ORD1", &old), 1);
  pay_terms_default(kOwnerOrders, "ORD1", &d, "", nullptr, 0);
  PayTermsLine got{};
  // The line number in the row is part of what is looked up, so it has to be set again before each
  // read.
  std::snprintf(got.line_no, sizeof got.line_no, "001");
  ASSERT_EQ(op_terms_line_read('D', "ORD1", 0, &got), 1);
  // The unary plus hands EXPECT_EQ a copy of the value, so no reference is bound to the record's
  // field.
  EXPECT_EQ(+got.apport, 50);
  std::snprintf(got.line_no, sizeof got.line_no, "002");
  ASSERT_EQ(op_terms_line_read('D', "ORD1", 0, &got), 1);
  EXPECT_EQ(+got.apport, 0);
  EXPECT_STREQ(got.balance_ind, "B");
  std::snprintf(got.line_no, sizeof got.line_no, "009");
  EXPECT_EQ(op_terms_line_read('D', "ORD1", 0, &got), 0);
  EXPECT_EQ(pay_terms_any(kOwnerOrders, "ORD1", &d), -1);
  EXPECT_EQ(pay_terms_delete_all(kOwnerOrders, "ORD1"), 0);
  EXPECT_EQ(pay_terms_any(kOwnerOrders, "ORD1", &d), 0);
  cm_installment_handle(2, 0);
}

TEST_P(CmPayDetTest, TermsChecksAndLookups) {
  // A credit note is valid without any read unless OPCRNCOP is "YES"; no
  // category, class and sales type is valid.
  char cells[16] = {};
  // The document check takes the terms class in spread form; joining it back to "GOLD" first
  // confirms that the cells used below are sound.
  cm_spread_chars(cells, "GOLD");
  char joined[16];
  cm_alt_chars(joined, cells);
  EXPECT_STREQ(joined, "GOLD");
  EXPECT_EQ(cm_doc_terms_check(cells, "", "CN", "NONE"), -1);
  EXPECT_EQ(cm_doc_terms_check("", "", "IN", ""), -1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cm_doc_terms_check(cells, "", "IN", "NONE"), 0);
  // From here the same credit note call that returned -1 above returns 0, since category "NONE" is
  // now really looked up.
  ASSERT_EQ(fw::syskey_write("OPCRNCOP", "YES"), 0);
  EXPECT_EQ(cm_doc_terms_check(cells, "", "CN", "NONE"), 0);
  testing::internal::GetCapturedStderr();
  billtest::PutCategory("BILL", ' ', 0, 'Y', 1);
  billtest::PutTermsLine("BILL", "GOLD", "", 1, 30, 100, 0, ' ', "CHQ", "A");
  EXPECT_EQ(cm_doc_terms_check(cells, "", "IN", "BILL"), -1);
  // The payment type "CHQ" belongs to ledger "R".
  EXPECT_EQ(cm_paytype_ledger_ok("CHQ", "R"), -1);
  EXPECT_EQ(cm_paytype_ledger_ok("CHQ", "P"), 0);
  // An unknown payment type passes: only a type that exists and belongs to another ledger is
  // refused.
  EXPECT_EQ(cm_paytype_ledger_ok("NONE", "P"), -1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cm_term_ledger_check("P", "BILL", "GOLD", "", 1), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(cm_term_ledger_check("R", "BILL", "GOLD", "", 1), -1);
  char category[8] = "BILL";
  EXPECT_EQ(cm_terms_by_table(category, "C001", "AR"), -1);

  // Forbidden-date codes with and without the ledger's year.
  billtest::PutForbid("FB", "26", {{"10/02/26", "20/02/26"}});
  ASSERT_EQ(fw::syskey_write("SLYEAR", "26"), 0);
  EXPECT_EQ(cm_forbid_check("FB", "SL", "x"), 1);
  EXPECT_EQ(cm_forbid_check("FB", "", ""), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cm_forbid_check("QQ", "", ""), 0);
  // The calendar row is keyed by code and year, "FB26". With the ledger year at 27 the lookup for
  // "SL" no longer finds it, although the code itself exists.
  ASSERT_EQ(fw::syskey_write("SLYEAR", "27"), 0);
  EXPECT_EQ(cm_forbid_check("FB", "SL", "x"), 0);
  testing::internal::GetCapturedStderr();
}

TEST_P(CmPayDetTest, EnquiryDates) {
  struct Case {
    const char* today;
    const char* rule;
    int result;
    const char* date;
  };
  // ENDCAL must find the real month end, hence the leap-year February giving 29/02/24. An unknown
  // rule returns 0 but still fills in today's date.
  const Case cases[] = {
      {"15/12/2026", "ENDCAL", -1, "31/12/26"},
      {"15/02/2024", "ENDCAL", -1, "29/02/24"},
      {"15/02/2026", "BEGINCAL", -1, "01/02/26"},
      {"15/02/2026", "TODAY", -1, "15/02/26"},
      {"15/02/2026", "OTHER", 0, "15/02/26"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.today) + " " + c.rule);
    setenv("TALLYPORT_TODAY", c.today, 1);
    // Changing the environment variable is not enough: gettime has to run again to refresh the
    // system date that the rules start from.
    fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
    ASSERT_EQ(fw::syskey_write("SLENQDATE", c.rule), 0);
    // Eight characters and the terminator, emptied for each case so that a date from the previous
    // one cannot satisfy the comparison.
    char date[9] = "";
    EXPECT_EQ(sl_enquiry_date(date), c.result);
    EXPECT_STREQ(date, c.date);
  }
}

// Runs every test of the fixture once per engine, so an expectation here has to hold on all of
// them.
INSTANTIATE_TEST_SUITE_P(Engines, CmPayDetTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
