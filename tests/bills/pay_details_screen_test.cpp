// The payment-details screen run from scripted keys: the customer's
// defaults and the terms set's lines for a new order, a change of terms
// class abandoned in the terms entry, a page whose percentages do not add
// up, and the display-only mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bills/cmpaydet.h"
#include "bills/installments.h"
#include "bills/order_terms.h"
#include "bills/sl_letters.h"
#include "bills_test_env.h"
#include "foundation/scripted_keys.h"

namespace tp {
namespace {

using billtest::BillsEngineTest;

class PayDetailsScreenTest : public BillsEngineTest {
 protected:
  void SetUp() override {
    BillsEngineTest::SetUp();
    if (IsSkipped()) return;
    billtest::PutPayType("CHQ");
    billtest::PutCategory("BILL", ' ', 0, 'Y', 2);
    billtest::PutTermsLine("BILL", "GOLD", "", 1, 30, 50, 0, ' ', "CHQ", "A");
    billtest::PutTermsLine("BILL", "GOLD", "", 2, 60, 0, 0, 'B', "CHQ", "U");
    billtest::PutTermsLine("BILL", "SILVER", "", 1, 90, 100, 0, ' ', "CHQ", "A");
    billtest::PutTermsLine("BILL", "SILVER", "", 2, 120, 0, 0, 'B', "CHQ", "A");
    customer_.assign(1807, '\0');
    std::snprintf(customer_.data() + 1167, 9, "GOLD");
    ext_.assign(kCmSlCustExtLength, '\0');
    std::snprintf(ext_.data() + cm_cust_ext_offset("payment_category"), 5, "BILL");
  }
  int Screen(int exists, PayDetails* d, int display_only = 0) {
    return pay_details_entry(kOwnerOrders, "ORD1", exists, d, customer_.data(), ext_.data(), "",
                             display_only, 0);
  }
  // The order's lines as "line days percent balance;".
  static std::string Lines() {
    ScopedHolder lines(cm_installment_handle, 0);
    std::string s;
    for (int n = 1; n <= 5; ++n) {
      PayTermsLine l{};
      std::snprintf(l.line_no, sizeof l.line_no, "%03d", n);
      if (!op_terms_line_read('D', "ORD1", 0, &l)) continue;
      char text[64];
      std::snprintf(text, sizeof text, "%s %d %.2f %s;", l.line_no, std::atoi(l.terms), l.apport,
                    l.balance_ind);
      s += text;
    }
    return s;
  }
  std::vector<char> customer_, ext_;
};

TEST_P(PayDetailsScreenTest, ANewOrderTakesTheCustomersTermsAndAChangeCanBeAbandoned) {
  PayDetails d{};
  {
    tptest::ScriptedKeys keys({"<F9>", "<F9>"});
    EXPECT_EQ(Screen(0, &d), -1) << keys.Transcript();
  }
  EXPECT_STREQ(d.method, "BILL");
  EXPECT_STREQ(d.terms_class, "GOLD");
  EXPECT_EQ(Lines(), "001 30 50.00  ;002 60 0.00 B;");

  // Another terms class replaces the lines for the terms entry; leaving the
  // entry with F1 puts the order's lines and the record back.
  {
    tptest::ScriptedKeys keys({"<RETURN>", "SILVER", "<F9>", "<F1>", "<F1>"});
    EXPECT_EQ(Screen(1, &d), 0) << keys.Transcript();
  }
  EXPECT_STREQ(d.terms_class, "GOLD");
  EXPECT_EQ(Lines(), "001 30 50.00  ;002 60 0.00 B;");

  // Accepted, the new class's lines stay.
  {
    tptest::ScriptedKeys keys({"<RETURN>", "SILVER", "<F9>", "<F9>"});
    EXPECT_EQ(Screen(1, &d), -1) << keys.Transcript();
  }
  EXPECT_STREQ(d.terms_class, "SILVER");
  EXPECT_EQ(Lines(), "001 90 100.00  ;002 120 0.00 B;");

  // Display only: the lines are shown, nothing changes.
  {
    tptest::ScriptedKeys keys({"<F1>"});
    PayDetails shown = d;
    EXPECT_EQ(Screen(1, &shown, 1), 0);
    EXPECT_TRUE(keys.Shows("100.00")) << keys.Transcript();
    EXPECT_STREQ(shown.terms_class, "SILVER");
  }
}

TEST_P(PayDetailsScreenTest, AnUnknownCategoryAndPercentagesThatDoNotAddUpAreRefused) {
  billtest::PutCategory("PCT", ' ', 0, 'Y', 3);
  billtest::PutTermsLine("PCT", "GOLD", "", 1, 30, 30, 0, ' ', "CHQ", "A");
  billtest::PutTermsLine("PCT", "GOLD", "", 2, 60, 30, 0, ' ', "CHQ", "A");
  billtest::PutTermsLine("PCT", "GOLD", "", 3, 90, 30, 0, ' ', "CHQ", "A");
  PayDetails d{};
  // Each pop-up is acknowledged with a key.
  tptest::ScriptedKeys keys({"NONE", "<F9>", "<F9>", "PCT", "<F9>", "<F9>", "<F9>", "<F1>", "<F1>"});
  EXPECT_EQ(Screen(0, &d), 0);
  EXPECT_TRUE(keys.Shows(tptest::Msg("method_not_on_file", "NONE"))) << keys.Transcript();
  EXPECT_TRUE(keys.Shows(tptest::Msg("total_apport", "90.00"))) << keys.Transcript();
  EXPECT_EQ(Lines(), "");
}

// The order's own entry: an open order that is not on file yet takes the
// customer's terms and gets them back when accepted; an order that is not
// open is only shown and keeps its details.
TEST_P(PayDetailsScreenTest, TheOrdersEntryCopiesAnAcceptedRecordBack) {
  OrderPayHeader order;
  std::snprintf(order.order, sizeof order.order, "ORD1");
  std::snprintf(order.status, sizeof order.status, "O");
  {
    tptest::ScriptedKeys keys({"<F9>", "<F9>"});
    EXPECT_EQ(op_pay_details_entry(&order, customer_.data(), ext_.data(), ""), -1)
        << keys.Transcript();
  }
  EXPECT_STREQ(order.category, "BILL");
  EXPECT_STREQ(order.pay_class, "GOLD");
  EXPECT_EQ(Lines(), "001 30 50.00  ;002 60 0.00 B;");

  OrderPayHeader closed = order;
  std::snprintf(closed.status, sizeof closed.status, "C");
  std::snprintf(closed.pay_class, sizeof closed.pay_class, "SILVER");
  {
    tptest::ScriptedKeys keys({"<F1>"});
    EXPECT_EQ(op_pay_details_entry(&closed, customer_.data(), ext_.data(), ""), 0);
    EXPECT_TRUE(keys.Shows("50.00")) << keys.Transcript();
  }
  EXPECT_STREQ(closed.pay_class, "SILVER") << "shown only";

  // The terms shown for the order are its lines.
  {
    tptest::ScriptedKeys keys({});
    ScopedHolder lines(cm_installment_handle, 0);
    fw::openform("pay_dets_417");
    EXPECT_EQ(op_pay_terms_show(order, 1), 0) << "a page with room left";
  }

  // The lines copied to another order under the same term numbers; the
  // first order keeps its own.
  {
    ScopedHolder lines(cm_installment_handle, fw::kOpenUpdate);
    EXPECT_EQ(op_terms_lines_copy("ORD1", "ORD2"), -1);
    std::string copied;
    for (int n = 1; n <= 3; ++n) {
      PayTermsLine l{};
      std::snprintf(l.line_no, sizeof l.line_no, "%03d", n);
      if (op_terms_line_read('D', "ORD2", 0, &l)) copied += std::string(l.line_no) + l.terms + ";";
    }
    EXPECT_EQ(copied, "001030;002060;");
    EXPECT_EQ(op_terms_lines_copy("NONE", "ORD3"), -1) << "nothing to copy";
  }
  EXPECT_EQ(Lines(), "001 30 50.00  ;002 60 0.00 B;");
}

INSTANTIATE_TEST_SUITE_P(Engines, PayDetailsScreenTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
