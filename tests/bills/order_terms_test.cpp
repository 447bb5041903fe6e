// The instalment lines of sales orders as the payment-details entry reads,
// writes and deletes them, with and without the bills module's extension.
#include "bills/order_terms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bills/bill_records.h"
#include "bills/sl_letters.h"

#include "bills/installments.h"
#include "bills_test_env.h"

namespace tp {
namespace {

using billtest::BillsEngineTest;

PayTermsLine OrderTermsLine(const char* no, const char* terms, double apport, double amount,
                            const char* balance, const char* type, const char* status) {
  PayTermsLine line{};
  std::snprintf(line.line_no, sizeof line.line_no, "%s", no);
  std::snprintf(line.terms, sizeof line.terms, "%s", terms);
  line.apport = apport;
  line.amount = amount;
  std::snprintf(line.balance_ind, sizeof line.balance_ind, "%s", balance);
  std::snprintf(line.payment_type, sizeof line.payment_type, "%s", type);
  std::snprintf(line.status, sizeof line.status, "%s", status);
  return line;
}

std::string OrderTermsText(const PayTermsLine& l) {
  char text[96];
  std::snprintf(text, sizeof text, "%s %s %.2f %.2f [%s] [%s] [%s]", l.line_no, l.terms,
                l.apport, l.amount, l.balance_ind, l.payment_type, l.status);
  return text;
}

class OrderTermsTest : public BillsEngineTest {};

TEST_P(OrderTermsTest, LinesRoundTripReadInOrderAndDelete) {
  struct Case {
    bool module;
    const char* first;   // line 001 as read back
    const char* second;  // line 002 as read back
  };
  const Case cases[] = {
      // The bills module keeps the extension block with the line.
      {true, "001 030 40.00 0.00 [] [CHQ] [U]", "002 060 0.00 75.50 [B] [BIL] [A]"},
      // Without it only the term number, days and percentage are stored.
      {false, "001 030 40.00 0.00 [] [] []", "002 060 0.00 0.00 [] [] []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module ? "bills module" : "no bills module");
    Module(c.module);
    ASSERT_GE(cm_installment_handle(1, fw::kOpenUpdate), 0);
    // Lines of a neighbouring order on either side must never be read.
    const PayTermsLine other = OrderTermsLine("001", "010", 1, 0, "", "CHQ", "U");
    ASSERT_EQ(op_terms_line_write("ORC", &other), 1);
    ASSERT_EQ(op_terms_line_write("ORE", &other), 1);
    const PayTermsLine second = OrderTermsLine("002", "060", 0, 75.5, "B", "BIL", "A");
    const PayTermsLine first = OrderTermsLine("001", "030", 40, 0, "", "CHQ", "U");
    ASSERT_EQ(op_terms_line_write("ORD", &second), 1);
    ASSERT_EQ(op_terms_line_write("ORD", &first), 1);

    PayTermsLine line{};
    std::snprintf(line.line_no, sizeof line.line_no, "002");
    ASSERT_EQ(op_terms_line_read('D', "ORD", 0, &line), 1);
    EXPECT_EQ(OrderTermsText(line), c.second);

    // Reading from the start of the order: both lines in term order, then
    // false with the last line left as it was.
    std::snprintf(line.line_no, sizeof line.line_no, "000");
    EXPECT_EQ(op_terms_line_read('D', "ORD", 0, &line), 0);
    ASSERT_EQ(op_terms_line_read('N', "ORD", 0, &line), 1);
    EXPECT_EQ(OrderTermsText(line), c.first);
    ASSERT_EQ(op_terms_line_read('N', "ORD", 0, &line), 1);
    EXPECT_EQ(OrderTermsText(line), c.second);
    EXPECT_EQ(op_terms_line_read('N', "ORD", 0, &line), 0);
    EXPECT_EQ(OrderTermsText(line), c.second);

    // Deleting line 001 leaves 002 and the other orders; a missing line
    // deletes nothing.
    EXPECT_EQ(op_terms_line_delete("ORD", &first), 1);
    EXPECT_EQ(op_terms_line_delete("ORD", &first), 0);
    PayTermsLine probe = first;
    EXPECT_EQ(op_terms_line_read('D', "ORD", 0, &probe), 0);
    probe = second;
    EXPECT_EQ(op_terms_line_read('D', "ORD", 0, &probe), 1);
    probe = first;
    EXPECT_EQ(op_terms_line_read('D', "ORC", 0, &probe), 1);
    EXPECT_EQ(op_terms_line_read('D', "ORE", 0, &probe), 1);

    char key[kMaxKeyLength + 1];
    for (const char* order : {"ORC", "ORD", "ORE"}) {
      std::snprintf(key, sizeof key, "%-10.10s000", order);
      EXPECT_EQ(cm_installments_erase(key), 0);
    }
    cm_installment_handle(2, 0);
  }
}

OrderPayHeader SampleOrder() {
  OrderPayHeader h;
  std::snprintf(h.order, sizeof h.order, "ORD7");
  std::snprintf(h.customer, sizeof h.customer, "C1");
  std::snprintf(h.method, sizeof h.method, "CH");
  std::snprintf(h.category, sizeof h.category, "BILL");
  std::snprintf(h.pay_class, sizeof h.pay_class, "SILVER");
  std::snprintf(h.sales_type, sizeof h.sales_type, "01");
  h.charge = 2.5;
  for (int i = 0; i < 3; ++i) std::snprintf(h.terms_codes[i], 4, "%d0", i + 1);
  std::snprintf(h.option, sizeof h.option, "I");
  std::snprintf(h.terms, sizeof h.terms, "Net 30");
  return h;
}

std::string DetailsText(const PayDetails& d) {
  char text[128];
  std::snprintf(text, sizeof text, "%s|%s|%s|%.2f|%s,%s,%s|%s|%s", d.method, d.terms_class,
                d.sales_type, d.amount, d.pay_days[0], d.pay_days[1], d.pay_days[2], d.charge,
                d.description);
  return text;
}

std::string OrderText(const OrderPayHeader& h) {
  char text[128];
  std::snprintf(text, sizeof text, "%s|%s|%s|%s|%.2f|%s,%s,%s|%s|%s", h.method, h.category,
                h.pay_class, h.sales_type, h.charge, h.terms_codes[0], h.terms_codes[1],
                h.terms_codes[2], h.option, h.terms);
  return text;
}

// The record takes the order's category under the bills module and its
// method without; the full copy adds the charge, terms codes, option and
// terms. Copies back touch the first three and the option only when asked;
// a text longer than its header field is refused, never cut.
TEST_P(OrderTermsTest, PaymentDetailsCopiedBetweenOrderAndRecord) {
  const OrderPayHeader order = SampleOrder();
  struct Case {
    bool module;
    int full;
    const char* record;
  };
  const Case cases[] = {
      {true, 0, "BILL|SILVER|01|0.00|,,||"},
      {true, 1, "BILL|SILVER|01|2.50|10,20,30|I|Net 30"},
      {false, 0, "CH|SILVER|01|0.00|,,||"},
  };
  for (const Case& c : cases) {
    Module(c.module);
    PayDetails d{};
    op_pay_from_order(order, &d, c.full);
    EXPECT_EQ(DetailsText(d), c.record) << c.module << c.full;
  }

  Module(true);
  PayDetails d{};
  std::snprintf(d.method, sizeof d.method, "CASH");
  std::snprintf(d.terms_class, sizeof d.terms_class, "GOLD");
  std::snprintf(d.sales_type, sizeof d.sales_type, "02");
  d.amount = 4;
  std::snprintf(d.pay_days[0], 4, "05");
  std::snprintf(d.charge, sizeof d.charge, "E");
  std::snprintf(d.description, sizeof d.description, "Cash terms");
  OrderPayHeader h = order;
  EXPECT_EQ(op_pay_to_order(d, &h, 0, 0), 1);
  EXPECT_EQ(OrderText(h), "CH|BILL|SILVER|01|4.00|05,,|I|Cash terms");
  EXPECT_EQ(op_pay_to_order(d, &h, 1, 1), 1);
  EXPECT_EQ(OrderText(h), "CH|CASH|GOLD|02|4.00|05,,|E|Cash terms");
  // Without the bills module a four-character method does not fit the
  // order's two-character method: refused, the field kept.
  Module(false);
  h = order;
  EXPECT_EQ(op_pay_to_order(d, &h, 1, 0), 0);
  EXPECT_STREQ(h.method, "CH");
  EXPECT_STREQ(h.pay_class, "GOLD");
}

// The terms key fills the order from the customer (category, class, payment
// days) and keeps the option under the bills module; the default lines are
// the terms set of the order's category, class and sales type.
TEST_P(OrderTermsTest, TermsKeyAndDefaultLinesOfAnOrder) {
  billtest::PutCategory("BILL", ' ', 0, 'Y', 2);
  billtest::PutTermsLine("BILL", "GOLD", "", 1, 30, 60, 0, ' ', "CHQ", "A");
  billtest::PutTermsLine("BILL", "GOLD", "", 2, 60, 40, 0, ' ', "CHQ", "U");
  std::vector<char> customer(1807, '\0');
  std::snprintf(customer.data() + 1143, 4, "05");
  std::snprintf(customer.data() + 1167, 9, "GOLD");
  std::vector<char> ext(kCmSlCustExtLength, '\0');
  std::snprintf(ext.data() + cm_cust_ext_offset("payment_category"), 5, "BILL");
  OrderPayHeader h = SampleOrder();
  std::snprintf(h.category, sizeof h.category, "OLD");
  PayDetails d{};
  EXPECT_EQ(op_pay_terms_key(&h, customer.data(), ext.data(), 1, &d), -1);
  EXPECT_STREQ(h.category, "BILL");
  EXPECT_STREQ(h.pay_class, "GOLD");
  EXPECT_STREQ(h.sales_type, "");
  EXPECT_STREQ(h.terms_codes[0], "05");
  EXPECT_STREQ(h.option, "I") << "the option stays under the bills module";
  EXPECT_STREQ(d.method, "BILL");

  ASSERT_GE(cm_installment_handle(1, fw::kOpenUpdate), 0);
  PayTermsLine stale = OrderTermsLine("009", "001", 100, 0, "", "CHQ", "U");
  ASSERT_EQ(op_terms_line_write("ORD7", &stale), 1);
  op_pay_terms_default(h, &d);
  std::vector<std::string> lines;
  PayTermsLine line{};
  std::snprintf(line.line_no, sizeof line.line_no, "000");
  op_terms_line_read('D', "ORD7", 0, &line);
  while (op_terms_line_read('N', "ORD7", 0, &line)) lines.push_back(OrderTermsText(line));
  cm_installment_handle(2, 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "001 030 60.00 0.00 [ ] [CHQ] [A]");
  EXPECT_EQ(lines[1], "002 060 40.00 0.00 [ ] [CHQ] [U]");
}

// The order's number of terms for the payment-details form: three digits,
// blank for none; the bills module's form has no such field.
TEST_P(OrderTermsTest, ScreenFillGivesTheTermCount) {
  struct Case {
    bool module;
    int count;
    const char* text;
  };
  const Case cases[] = {{false, 0, "   "}, {false, 5, "005"}, {false, 120, "120"},
                        {true, 5, "old"}};
  for (const Case& c : cases) {
    Module(c.module);
    char text[4] = "old";
    EXPECT_EQ(op_pay_screen_fill(c.count, text), 1);
    EXPECT_STREQ(text, c.text) << c.module << " " << c.count;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, OrderTermsTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
