// The instalment lines of sales orders as the payment-details entry reads,
// writes and deletes them, with and without the bills module's extension.
#include "bills/order_terms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

INSTANTIATE_TEST_SUITE_P(Engines, OrderTermsTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
