// Apportionment of payments over the invoice votes on both engines: part
// payments remembered per invoice line until the invoice is settled, the
// three VAT methods, deductions, the rounding of the shares, documents of
// tax lines only; and the manual apportionment screen from scripted keys.
#include "cashbook/vl_apportion.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "cashbook/vld_test_env.h"
#include "foundation/scripted_keys.h"
#include "framework/messages.h"

namespace tp {
namespace {

using vldtest::Alloc;
using vldtest::InvLine;
using vldtest::VoteFile;

class VlApportionTest : public vldtest::VlDocumentsTest {};

// 40 paid on an invoice of 100 (goods 60 and 40) spreads 24 and 16, offers
// the apportionment and leaves the extension rows at 40; 60 more spreads 36
// and 24 and settles the invoice ("Y" becomes "P").
TEST_P(VlApportionTest, APartPaymentIsRememberedUntilTheInvoiceIsSettled) {
  Invoice("PI0001", "SUPP01", "INV1", 100, {{"5000", 60}, {"6000", 40}});
  Cash("PC0001", "SUPP01", "PAY1", 40, {{"INV1", 40}});
  {
    tptest::ScriptedKeys keys({"<F9>"});
    RunPosting("PP", "PC0001");
    EXPECT_TRUE(keys.Shows("accept the system")) << keys.Transcript();
  }
  std::vector<VoteFile> files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Brief(),
            "V-GOODS-A|5000|24.00|G;V-GOODS-B|6000|16.00|G;VOTE-BANK|A/P Cash Batch|-40.00|;");
  EXPECT_EQ(Extension("PI0001SUPP01  INV1      /001"), "40.00:24.00/16.00/0.00");
  EXPECT_EQ(Indicators(), "Y");

  Cash("PC0002", "SUPP01", "PAY2", 60, {{"INV1", 60}});
  fw::set_unattended(true);
  RunPosting("PP", "PC0002");
  files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Brief(),
            "V-GOODS-A|5000|36.00|G;V-GOODS-B|6000|24.00|G;VOTE-BANK|A/P Cash Batch|-60.00|;");
  EXPECT_EQ(Extension("PI0001SUPP01  INV1      /001"), "100.00:60.00/40.00/0.00");
  EXPECT_EQ(Indicators(), "P");
}

// Goods 100 and tax 17.50 of one VAT code, paid 117.50: method 1 one line
// of 117.50 (class "V"), method 2 the goods and the tax on the goods vote,
// method 3 the tax on the VAT control vote.
TEST_P(VlApportionTest, TheVatMethodsOfTheTaxLines) {
  VoteKey("VLVATCONT", "V-VAT-CONTROL");
  struct Case {
    char method;
    const char* lines;
  };
  const Case cases[] = {
      {'1', "V-GOODS-A|5000|117.50|V;"},
      {'2', "V-GOODS-A|5000|100.00|G;V-GOODS-A|5000|17.50|V;"},
      {'3', "V-GOODS-A|5000|100.00|G;V-VAT-CONTROL|5000|17.50|V;"},
  };
  fw::set_unattended(true);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    ++n;
    const std::string code = std::string("T") + c.method;
    const std::string ref = "INV" + std::to_string(n), batch = "PC000" + std::to_string(n);
    VatMethod(code.c_str(), c.method, '2');
    vl_lookups_reset();
    Invoice("PI0001", "SUPP01", ref, 117.5, {{"5000", 100, "G", code}, {"2200", 17.5, "V", code}});
    Cash(batch, "SUPP01", "PAY" + std::to_string(n), 117.5, {{ref, 117.5}});
    RunPosting("PP", batch.c_str());
    const std::vector<VoteFile> files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].Brief(), std::string(c.lines) + "VOTE-BANK|A/P Cash Batch|-117.50|;");
    EXPECT_DOUBLE_EQ(files[0].Sum(), 0);
    for (const auto& l : files[0].lines) {
      if (l.line_class == "V") {
        EXPECT_EQ(l.vat_code, code);
      }
    }
  }
}

// A deduction of 5.00 on an allocation of 100 over goods shares of 60 and
// 40 gives deduction lines of -3.00 and -2.00, whether it comes from the
// batch's deduction total or from the allocation's own flagged deduction.
TEST_P(VlApportionTest, DeductionsAreSpreadOverTheGoodsShares) {
  struct Case {
    const char* name;
    double batch_total;
    bool flagged;
  };
  int n = 0;
  for (const Case& c : {Case{"batch total", 5, false}, Case{"flagged allocation", 5, true}}) {
    SCOPED_TRACE(c.name);
    ++n;
    const std::string ref = "INV" + std::to_string(n), batch = "PC000" + std::to_string(n);
    Invoice("PI0001", "SUPP01", ref, 100, {{"5000", 60}, {"6000", 40}});
    Alloc a{ref, 100, c.flagged, c.flagged ? 5.0 : 0.0};
    Cash(batch, "SUPP01", "PAY" + std::to_string(n), 95, {a}, 0, c.batch_total);
    RunPosting("PP", batch.c_str());
    const std::vector<VoteFile> files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].Brief(),
              "V-GOODS-A|5000|60.00|G;V-GOODS-A|5000|-3.00|;V-GOODS-B|6000|40.00|G;"
              "V-GOODS-B|6000|-2.00|;VOTE-BANK|A/P Cash Batch|-95.00|;");
    EXPECT_DOUBLE_EQ(files[0].Sum(), 0);
  }
}

// Shares that round short: the first line takes the difference, so the
// lines add up to what was paid. A document of tax lines only gives each
// line its share and no tax rows.
TEST_P(VlApportionTest, RoundingAndDocumentsWithoutGoods) {
  fw::set_unattended(true);
  Invoice("PI0001", "SUPP01", "INV1", 30, {{"5000", 10}, {"6000", 10}, {"2200", 10}});
  Cash("PC0001", "SUPP01", "PAY1", 10, {{"INV1", 10}});
  RunPosting("PP", "PC0001");
  std::vector<VoteFile> files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Brief(),
            "V-GOODS-A|5000|3.34|G;V-GOODS-B|6000|3.33|G;V-VAT-ACC|2200|3.33|G;"
            "VOTE-BANK|A/P Cash Batch|-10.00|;");

  Invoice("PI0001", "SUPP02", "TAX1", 50, {{"5000", 20, "V"}, {"6000", 30, "V"}});
  Cash("PC0002", "SUPP02", "PAY2", 50, {{"TAX1", 50}});
  RunPosting("PP", "PC0002");
  files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Brief(),
            "V-GOODS-A|5000|20.00|V;V-GOODS-B|6000|30.00|V;VOTE-BANK|A/P Cash Batch|-50.00|;");
}

INSTANTIATE_TEST_SUITE_P(Engines, VlApportionTest, tptest::AllEngines(), tptest::EngineParamName);

// The manual apportionment screen over a work table of two vote lines.
class VoteApportionScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::setapp("vl", "vl_posting", 10);
    for (auto [vote, account, amount, limit] : {std::tuple{"V-GOODS-A", "5000", 24.0, 60.0},
                                                std::tuple{"V-GOODS-B", "6000", 16.0, 40.0}}) {
      VlWorkRow w;
      w.vote = vote;
      w.account = account;
      w.invoice_key = "PI0001SUPP01  INV1      /001";
      w.amount = w.computed = amount;
      w.limit = limit;
      w.line_class = "G";
      table_.rows.push_back(w);
    }
  }
  void TearDown() override {
    fw::set_unattended(false);
    fw::reset_screen();
  }
  std::string Amounts() const {
    std::string s;
    for (const VlWorkRow& w : table_.rows) {
      char text[32];
      std::snprintf(text, sizeof text, "%.2f;", w.amount);
      s += text;
    }
    return s;
  }
  VlWorkTable table_;
};

TEST_F(VoteApportionScreenTest, Scripts) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    int result;
    const char* amounts;
    const char* message;  // shown on the way, or null
  };
  const Case cases[] = {
      {"the system's apportionment accepted", {"<F9>"}, 9, "24.00;16.00;", nullptr},
      {"10.00 moved and kept",
       {"<F4>", "14", "<F8>", "26", "<F7>", "<F1>", "<F9>"},
       9,
       "14.00;26.00;",
       nullptr},
      {"0.01 off refused, then the changes abandoned",
       {"<F4>", "13.99", "<F8>", "<F1>", "<RETURN>", "26.01", "<F7>", "<F1>", "<F1>"},
       1,
       "24.00;16.00;",
       "control_total"},
      {"a value typed and ended with F1 is taken",
       {"<F4>", "14", "<F8>", "26", "<F1>", "<F9>"},
       9,
       "14.00;26.00;",
       nullptr},
      {"a value over its maximum ended with F1 refused, the screen goes on",
       {"<F4>", "<F8>", "41", "<F1>", "<RETURN>", "<F1>", "<F9>"},
       9,
       "24.00;16.00;",
       "greater_than"},
      {"-50 over a maximum of 40 refused",
       {"<F4>", "<F8>", "-50", "<F7>", "<RETURN>", "<F1>", "<F9>"},
       9,
       "24.00;16.00;",
       "greater_than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (VlWorkRow& w : table_.rows) w.amount = w.computed;
    tptest::ScriptedKeys keys(c.keys);
    EXPECT_EQ(vote_apportion(&table_), c.result) << keys.Transcript();
    EXPECT_EQ(Amounts(), c.amounts) << keys.Transcript();
    if (c.message != nullptr) {
      EXPECT_TRUE(keys.Shows(fw::fmsg(c.message, nullptr))) << keys.Transcript();
    }
  }
}

TEST_F(VoteApportionScreenTest, AnUnattendedRunTakesTheSystemsApportionment) {
  fw::set_unattended(true);
  tptest::ScriptedKeys keys({"<F4>", "1", "<F8>"});
  EXPECT_EQ(vote_apportion(&table_), 9);
  EXPECT_EQ(Amounts(), "24.00;16.00;");
  EXPECT_FALSE(keys.Shows(fw::fmsg("accept_system", nullptr)));
}

}  // namespace
}  // namespace tp
