// The customer and supplier pick lists on both engines, with scripted keys:
// how the order is chosen (browse-order keys, default order, the choice
// pop-up), the "c/" start text and F8 for customers, a selection count,
// another company's table, titles and the address columns.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "foundation/features.h"
#include "foundation/scripted_keys.h"
#include "framework/browse.h"
#include "framework/browse_db.h"
#include "framework/company_store.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/screen.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "maintenance/gen_browse.h"
#include "table/handles.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

constexpr int kCustomers = 18;  // slcust.m
constexpr int kSuppliers = 19;  // plsupp.m
constexpr int kCustRow = 1807;
constexpr int kSuppRow = 1369;

class BrwPartyBrowseTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    setenv("TALLYPORT_TODAY", "14/12/2026", 1);
    tptest::EngineTest::SetUp();
    if (IsSkipped()) return;
    fw::set_unattended(false);
    fw::use_db_browse_source();
    fw::setapp("pl", "supplier_maintenance");
    *fw::Geterrcode() = 0;
    // By code S1, S2, S3; by alpha S2, S1, S3; by name S3, S1, S2.
    Load("plsupp.m",
         "supplier,alpha,name,address1,address5\nS1,MMM,Beta Ltd,1 Mill Lane,Far Town\n"
         "S2,AAA,Zeta Ltd,2 Dock Road,\nS3,ZZZ,Alpha Ltd,3 Hill Top,\n");
    // By code C1, C2, C3; by alpha C2, C3, C1.
    Load("slcust.m", "customer,alpha,name\nC1,ZED,Zed Stores\nC2,ALP,Alp Stores\nC3,MID,Mid Stores\n");
  }
  void TearDown() override {
    Features("");
    if (!IsSkipped()) tptest::EndRun();
    fw::reset_screen();
    tptest::EngineTest::TearDown();
    unsetenv("TALLYPORT_TODAY");
  }
  static void Features(const char* list) {
    setenv("TALLYPORT_FEATURES", list, 1);
    features_reset_caches();
  }
  void Load(const std::string& table, const std::string& csv) {
    const std::string file = company().dir() + "/load.csv";
    std::ofstream(file) << csv;
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file, nullptr, &error)) << error;
  }
  static std::string Msg(const char* id, const char* a = nullptr, const char* b = nullptr) {
    fw::saveapp();
    fw::setapp("sy", "system");
    std::string text = fw::fmsg(id, a, b, nullptr);
    fw::restapp();
    return text;
  }
};

// The order comes from PLSUPPBROW under DA0389 (unless the selection flag is
// 99), else from the default order; the choice pop-up offers seven orders
// only with DA1000, DA0389 and "SELECT".
TEST_P(BrwPartyBrowseTest, SupplierOrderChoice) {
  struct Case {
    const char* name;
    const char* features;
    const char* key_value;
    int default_order;
    int selection_flag;
    std::vector<std::string> keys;
    int result;
    const char* code;    // the caller's buffer afterwards (it starts empty, or
                         // "KEEP" where nothing is to be chosen)
    const char* shown;   // a text the screens showed, or null
    const char* hidden;  // a text they did not show, or null
  };
  const std::vector<Case> cases = {
      {"seven choices, the last by name", "DA0389,DA1000", "SELECT", 1, 0, {"7", "<F9>"}, 1, "S3",
       "Address line 4", nullptr},
      {"two choices without DA1000, alpha", "DA0389", "SELECT", 1, 0, {"2", "<F9>"}, 1, "S2",
       "Supplier code", "Address line 4"},
      {"key CODE, no pop-up", "DA0389", "CODE", 1, 0, {"<F9>"}, 1, "S1", nullptr,
       "Supplier code"},
      {"key ALPHA", "DA0389", "ALPHA", 2, 0, {"<F9>"}, 1, "S2", nullptr, nullptr},
      {"bank-account order with DA1000", "DA0389,DA1000", "BANKACCT", 2, 0, {"<F9>"}, 1, "S1",
       "Bank account", nullptr},
      {"flag 99 ignores the key: default 1 is alpha", "DA0389", "BOGUS", 1, 99, {"<F9>"}, 1, "S2",
       nullptr, "holds no valid browse order"},
      {"no DA0389, default 0 asks code or alpha", "", "", 0, 0, {"2", "<F9>"}, 1, "S2",
       "Supplier code", nullptr},
      {"no DA0389, default 2 is code", "", "", 2, 0, {"<F9>"}, 1, "S1", nullptr, "Supplier code"},
      {"pop-up abandoned", "", "", 0, 0, {"<F1>"}, 0, "KEEP", nullptr, "Beta Ltd"},
      {"browse abandoned", "", "", 2, 0, {"<F1>"}, 0, "KEEP", "Beta Ltd", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Features(c.features);
    ASSERT_EQ(fw::syskey_write("PLSUPPBROW", c.key_value), 0);
    tptest::ScriptedKeys keys(c.keys);
    char code[12] = "";
    if (c.result == 0) std::strcpy(code, "KEEP");
    char row[kSuppRow] = {};
    EXPECT_EQ(supplier_browse(file_handle(kSuppliers, 1), code, "", c.default_order,
                              c.selection_flag, "", 0, 0, row),
              c.result);
    EXPECT_STREQ(code, c.code) << keys.Transcript();
    if (c.shown) {
      EXPECT_TRUE(keys.Shows(c.shown)) << keys.Transcript();
    }
    if (c.hidden) {
      EXPECT_FALSE(keys.Shows(c.hidden)) << keys.Transcript();
    }
    EXPECT_STREQ(fw::Get_application(), "supplier_maintenance");
  }
}

// "c/" forces code order from its five characters; F8 (offered with the
// selection flag -1) switches to alpha order and back, and the order last
// used is remembered. With flag 0 and no DA0389 F8 is not offered.
TEST_P(BrwPartyBrowseTest, CustomerStartTextAndOrderSwitch) {
  std::vector<char> row(kCustRow, '\0');
  {
    tptest::ScriptedKeys keys({"<F9>"});
    char code[12] = "c/C2";
    EXPECT_EQ(customer_browse(file_handle(kCustomers, 1), code, "", 1, 0, "", 0, 0, 0, row.data()),
              1);
    EXPECT_STREQ(code, "C2") << keys.Transcript();
    EXPECT_EQ(cust_browse_order(0), 1);
  }
  {
    // From C3 in code order; F8 to alpha order (the highlight stays on C3),
    // F3 to the top: C2 is first by alpha.
    tptest::ScriptedKeys keys({"<F8>", "<F3>", "<F9>"});
    char code[12] = "C3";
    EXPECT_EQ(customer_browse(file_handle(kCustomers, 1), code, "", 2, -1, "", 0, 0, 0, row.data()),
              1);
    EXPECT_STREQ(code, "C2") << keys.Transcript();
    EXPECT_EQ(cust_browse_order(0), 2);
    EXPECT_TRUE(keys.Shows(Msg("f8_change_seq"))) << keys.Transcript();
  }
  {
    tptest::ScriptedKeys keys({"<F8>", "<F8>", "<F9>"});
    char code[12] = "C3";
    EXPECT_EQ(customer_browse(file_handle(kCustomers, 1), code, "", 2, -1, "", 0, 0, 0, row.data()),
              1);
    EXPECT_STREQ(code, "C3") << keys.Transcript();
    EXPECT_EQ(cust_browse_order(0), 1);
  }
  {
    tptest::ScriptedKeys keys({"<F8>", "<F9>"});
    char code[12] = "C3";
    EXPECT_EQ(customer_browse(file_handle(kCustomers, 1), code, "", 2, 0, "", 0, 0, 0, row.data()),
              1);
    EXPECT_STREQ(code, "C3");
    EXPECT_TRUE(keys.Shows("Key not available here")) << keys.Transcript();
    EXPECT_FALSE(keys.Shows(Msg("f8_change_seq")));
  }
  // cust_browse_order keeps the last order when asked with 0.
  EXPECT_EQ(cust_browse_order(0), 1);
  EXPECT_EQ(cust_browse_order(2), 2);
  EXPECT_EQ(cust_browse_order(0), 2);
}

// With a selection count the customer browse marks rows and leaves the
// caller's code alone; the supplier browse copies the code all the same.
TEST_P(BrwPartyBrowseTest, SelectionCountLeavesTheCustomerCode) {
  std::vector<char> row(kCustRow, '\0');
  {
    tptest::ScriptedKeys keys({"<RETURN>", "<DOWN>", "<RETURN>", "<F9>"});
    char code[12] = "";
    EXPECT_EQ(customer_browse(file_handle(kCustomers, 1), code, "", 2, 0, "", 0, 0, 2, row.data()),
              1);
    EXPECT_STREQ(code, "");
    EXPECT_NE(std::string(fw::brselkey(1)).find("C1"), std::string::npos) << keys.Transcript();
    EXPECT_NE(std::string(fw::brselkey(2)).find("C2"), std::string::npos);
  }
  {
    tptest::ScriptedKeys keys({"<DOWN>", "<RETURN>", "<F9>"});
    char code[12] = "";
    char srow[kSuppRow] = {};
    EXPECT_EQ(supplier_browse_ex(file_handle(kSuppliers, 1), code, "", 2, 0, "", 0, 0, srow, 1),
              1);
    EXPECT_STREQ(code, "S2") << keys.Transcript();
  }
}

// Another company: an unknown company ends the customer browse with
// "invalid_company_sl"; suppliers under POPLMULTI "YES" with
// "file_missing_from_co"; without POPLMULTI the current company's supplier
// table is opened in place of the caller's handle.
TEST_P(BrwPartyBrowseTest, OtherCompany) {
  std::vector<char> row(kCustRow, '\0');
  char srow[kSuppRow] = {};
  {
    tptest::ScriptedKeys keys({"<ENTER>"});
    char code[12] = "C1";
    EXPECT_EQ(customer_browse(-1, code, "", 2, 0, "NOPE", -1, 0, 0, row.data()), 0);
    EXPECT_STREQ(code, "C1");
    EXPECT_TRUE(keys.Shows(Msg("invalid_company_sl", "NOPE"))) << keys.Transcript();
    EXPECT_STREQ(fw::Get_application(), "supplier_maintenance");
  }
  {
    ASSERT_EQ(fw::syskey_write("POPLMULTI", "YES"), 0);
    tptest::ScriptedKeys keys({"<ENTER>"});
    char code[12] = "S1";
    EXPECT_EQ(supplier_browse(-1, code, "", 2, 0, "NOPE", -1, 0, srow), 0);
    EXPECT_TRUE(keys.Shows(Msg("file_missing_from_co", "NOPE", "plsupp.m"))) << keys.Transcript();
  }
  {
    ASSERT_EQ(fw::syskey_write("POPLMULTI", "NO"), 0);
    tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
    char code[12] = "";
    EXPECT_EQ(supplier_browse(-1, code, "", 2, 0, "", -1, 0, srow), 1);
    EXPECT_STREQ(code, "S2") << keys.Transcript();
  }
}

// The title is the caller's text, else under DA0389 "Customers" /
// "Suppliers"; the EC flag adds the F5 line; DA0389 adds the address column.
TEST_P(BrwPartyBrowseTest, TitlesLegendsAndAddressColumn) {
  char srow[kSuppRow] = {};
  {
    Features("DA0389");
    ASSERT_EQ(fw::syskey_write("PLSUPPBROW", "CODE"), 0);
    tptest::ScriptedKeys keys({"<F9>"});
    char code[12] = "";
    EXPECT_EQ(supplier_browse(file_handle(kSuppliers, 1), code, "", 2, 0, "", 0, -1, srow), 1);
    EXPECT_TRUE(keys.Shows(Msg("suppliers"))) << keys.Transcript();
    EXPECT_TRUE(keys.Shows(Msg("f5_ec")));
    EXPECT_TRUE(keys.Shows("1 Mill Lane;Far Town"));  // suppliers join line 5 too
  }
  {
    Features("");
    tptest::ScriptedKeys keys({"<F9>"});
    char code[12] = "";
    EXPECT_EQ(supplier_browse(file_handle(kSuppliers, 1), code, "Pick a payee", 2, 0, "", 0, 0,
                              srow),
              1);
    EXPECT_TRUE(keys.Shows("Pick a payee")) << keys.Transcript();
    EXPECT_FALSE(keys.Shows(Msg("f5_ec")));
    EXPECT_FALSE(keys.Shows("1 Mill Lane"));
  }
}

// Customers join up to line 4, suppliers up to line 5; line 2 always counts,
// later lines only while the text is under 60 characters.
TEST_P(BrwPartyBrowseTest, AddressColumnLineLimits) {
  std::vector<char> row(kCustRow, '\0');
  auto line = [&](int n, const std::string& text) {
    std::memset(&row[54 + 65 * (n - 1)], 0, 65);
    std::snprintf(&row[54 + 65 * (n - 1)], 65, "%s", text.c_str());
  };
  line(1, "Unit 1");
  line(5, "Fifth");
  EXPECT_STREQ(customer_address_column(row.data()), "Unit 1");
  EXPECT_STREQ(supplier_address_column(row.data()), "Unit 1;Fifth");
  // 30 + ";" + 27 = 58 characters: line 3 is still added, cut at 60.
  line(1, std::string(30, 'a'));
  line(2, std::string(27, 'b') + "   ");
  line(3, "ccc");
  line(5, "");
  EXPECT_EQ(std::string(customer_address_column(row.data())),
            std::string(30, 'a') + ";" + std::string(27, 'b') + ";c");
  // An empty line 1 leaves line 2 alone at the start.
  line(1, "   ");
  EXPECT_EQ(std::string(customer_address_column(row.data())), std::string(27, 'b') + ";ccc");
}

INSTANTIATE_TEST_SUITE_P(Engines, BrwPartyBrowseTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
