// Choosing the payee or payer of a cash-book item from the supplier or
// customer list (F2 on the number), on both engines with scripted keys.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cashbook/cbm_parties.h"
#include "cashbook/cbm_test_env.h"
#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "framework/messages.h"

namespace tp {
namespace {

using cbmtest::CbmTest;

class BrwPayeeBrowseTest : public CbmTest {
 protected:
  void SetUp() override {
    CbmTest::SetUp();
    if (IsSkipped()) return;
    fw::use_db_browse_source();
    // By code S1, S2, S3; by alpha S2, S1, S3.
    Load("plsupp.m",
         "supplier,alpha,name,address1,address2\nS1,MMM,Beta Ltd,1 Mill Lane,Far Town\n"
         "S2,AAA,Zeta Ltd,2 Dock Road,Port Town\nS3,ZZZ,Alpha Ltd,3 Hill Top,\n");
    Load("slcust.m", "customer,alpha,name\nC1,ZED,Zed Stores\nC2,ALP,Alp Stores\nC3,MID,Mid Stores\n");
  }
  void TearDown() override {
    if (!IsSkipped()) {
      cbm_state().pl_installed = false;
      cbm_state().sl_installed = false;
    }
    CbmTest::TearDown();
  }
  void Load(const std::string& table, const std::string& csv) {
    const std::string file = Dir().string() + "/load.csv";
    std::ofstream(file) << csv;
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file, nullptr, &error)) << error;
  }
};

// The browse of the item's ledger, from the number typed so far; nothing
// is offered when that ledger is not installed.
TEST_P(BrwPayeeBrowseTest, PartyBrowseByLedger) {
  struct Case {
    const char* name;
    bool payments;
    bool installed;
    const char* start;
    std::vector<std::string> keys;
    bool chosen;
    const char* code;
    const char* party_name;
  };
  const std::vector<Case> cases = {
      {"second supplier by code", true, true, "", {"<DOWN>", "<F9>"}, true, "S2", "Zeta Ltd"},
      {"from the number typed", true, true, "S3", {"<F9>"}, true, "S3", "Alpha Ltd"},
      {"alpha start text", true, true, "a/ZZZ", {"<F9>"}, true, "S3", "Alpha Ltd"},
      {"F8 to alpha order, top row", true, true, "", {"<F8>", "<F3>", "<F9>"}, true, "S2",
       "Zeta Ltd"},
      {"supplier list left", true, true, "", {"<F1>"}, false, "", ""},
      {"no purchase ledger", true, false, "", {"<F9>"}, false, "", ""},
      {"customer from the number typed", false, true, "C3", {"<F9>"}, true, "C3", "Mid Stores"},
      {"no sales ledger", false, false, "", {"<F9>"}, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cbm_state().pl_installed = c.payments && c.installed;
    cbm_state().sl_installed = !c.payments && c.installed;
    tptest::ScriptedKeys keys(c.keys);
    fw::setapp("cb", "pay_receipt_entry");
    const PartyChoice choice = cbm_party_browse(c.payments, c.start);
    EXPECT_EQ(choice.chosen, c.chosen) << keys.Transcript();
    EXPECT_EQ(choice.code, c.code);
    EXPECT_EQ(choice.name, c.party_name);
    EXPECT_STREQ(fw::Get_application(), "pay_receipt_entry");
    if (!c.installed) {
      EXPECT_FALSE(keys.Shows("Stores") || keys.Shows("Ltd")) << keys.Transcript();
    }
  }
}

// F2 on the payee number of a payment item lists the suppliers; the one
// chosen gives the item its number, name and address.
TEST_P(BrwPayeeBrowseTest, PaymentItemTakesTheSupplierChosen) {
  Key("PL_INSTAL", "YES");
  std::vector<std::string> keys = {"", "BANK1", "C", "10/01/26", "10/01/26",
                                   // Reference, then F2 on the number: the second supplier.
                                   "PAY1", "<F2>", "<DOWN>", "<F9>",
                                   // The name and address as filled in.
                                   "", "<F9>",
                                   // Total, dates and one line.
                                   "50.00", "10/01/26", "", "", "", "10/01/26", "Goods", "50.00",
                                   "", "G", "5000", "<F9>",
                                   // Leave the batch and the module.
                                   "<F1>", "<F1>"};
  const fw::ProgramEnd end = RunModule("P", "", keys);
  EXPECT_EQ(end.status, 0) << end.message << transcript_;
  EXPECT_TRUE(Shows(Msg("cheqrec_fnkey5_browp"))) << transcript_;
  std::vector<std::string> items;
  for (auto& r : BatchRows()) {
    if (r[8] != ' ') items.push_back(r);
  }
  ASSERT_EQ(items.size(), 1u) << transcript_;
  EXPECT_EQ(items[0].substr(0, 32), cbm_item_key("00000001", "PAY1", "S2", 1));
  EXPECT_EQ(cbm_text(items[0].data(), cbbatch::kName, 33), "Zeta Ltd");
  EXPECT_EQ(cbm_text(items[0].data(), cbbatch::kAddress[0], 65), "2 Dock Road");
  EXPECT_EQ(cbm_text(items[0].data(), cbbatch::kAddress[1], 65), "Port Town");
}

INSTANTIATE_TEST_SUITE_P(Engines, BrwPayeeBrowseTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
