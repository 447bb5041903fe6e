// Pick lists of customers, suppliers and stock, driven with scripted keys on
// both engines.
#include "maintenance/gen_browse.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "foundation/features.h"
#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "framework/company_store.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/screen.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "framework/user.h"
#include "salesdocs/order_support.h"
#include "table/handles.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

// Drives the pick lists with scripted keys and checks the return value, the caller's buffer and
// the screen transcript. Each test loads small tables through CSV, sets the feature switches it
// needs, queues its keys and only then calls a browse, which takes its input from that queue. F9
// accepts the highlighted row and F1 abandons the list; where a count is passed, RETURN tags rows
// that are then read through brselkey. Switches, branch check and application name outlive a
// single call, so the fixture sets or clears them around each test.
class GenBrowseTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    setenv("TALLYPORT_TODAY", "14/12/2026", 1);
    tptest::EngineTest::SetUp();
    if (IsSkipped()) return;
    fw::set_unattended(false);
    fw::use_db_browse_source();
    // Several tests read this name back after a browse, to see that the call has put the caller's
    // application back.
    fw::setapp("pl", "supplier_maintenance");
    *fw::Geterrcode() = 0;
  }
  void TearDown() override {
    // The switches and the branch check are process-wide and would otherwise carry over into the
    // next test.
    Features("");
    branch_check_flag(0);
    if (!IsSkipped()) tptest::EndRun();
    fw::reset_screen();
    tptest::EngineTest::TearDown();
    unsetenv("TALLYPORT_TODAY");
  }
  static void Features(const char* list) {
    // The environment is changed first; resetting the caches before that could let the old list be
    // cached again.
    setenv("TALLYPORT_FEATURES", list, 1);
    features_reset_caches();
  }
  void Load(const std::string& table, const std::string& csv) {
    const std::string file = company().dir() + "/load.csv";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before load_csv opens it. Each load overwrites the same file.
    std::ofstream(file) << csv;
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file, nullptr, &error)) << error;
  }
  void LoadSuppliers() {
    Load("plsupp.m",
         "supplier,alpha,name,address4\nS1,ZULU,Zulu Ltd,Line4 B\nS2,ABCDEFGH,Alpha Ltd,Line4 A\n"
         "S3,ABC,Abc Ltd,Line4 C\n");
  }
  // The heading line of each browse screen shown.
  static std::vector<std::string> Headings(const std::string& transcript, const char* word) {
    std::vector<std::string> out;
    size_t at = 0;
    // Screen lines start with a bar, so a match is a newline and a bar, and the text begins two
    // characters on.
    while ((at = transcript.find("\n|", at)) != std::string::npos) {
      const size_t end = transcript.find('\n', at + 1);
      const std::string line = transcript.substr(at + 2, end - at - 2);
      if (line.find(word) != std::string::npos && line.find("Code") != std::string::npos) {
        out.push_back(line);
      }
      // Resumes on the newline that ends this line, as it may also begin the next match. After a
      // last line without one, end is npos and the search stops.
      at = end;
    }
    return out;
  }
};

TEST_P(GenBrowseTest, SupplierOrderKeyNeedsItsSwitch) {
  LoadSuppliers();

  Features("DA0389");
  ASSERT_EQ(fw::syskey_write("PLSUPPBROW", "NAME"), 0);
  // RETURN answers the message about the system key; no list is opened and the call gives 0.
  tptest::ScriptedKeys keys({"<RETURN>"});
  char code[12] = "", row[1369] = {};
  EXPECT_EQ(supplier_browse(file_handle(19, 1), code, "", 0, 0, "", 0, 0, row), 0);
  EXPECT_TRUE(keys.Shows("System key PLSUPPBROW holds no valid browse order"))
      << keys.Transcript();
  EXPECT_STREQ(fw::Get_application(), "supplier_maintenance");
  // With DA1000 the same key is an order: by name.
  Features("DA0389,DA1000");
  tptest::ScriptedKeys keys2({"<F9>"});
  EXPECT_EQ(supplier_browse(file_handle(19, 1), code, "", 0, 0, "", 0, 0, row), 1);
  EXPECT_STREQ(code, "S3");  // "Abc Ltd" comes first by name
}

TEST_P(GenBrowseTest, F8SwitchesFromAnyOrderToCodeThenAlpha) {
  LoadSuppliers();
  Features("DA0389,DA1000");
  ASSERT_EQ(fw::syskey_write("PLSUPPBROW", "ADDRESS4"), 0);
  tptest::ScriptedKeys keys({"<F8>", "<F8>", "<F9>"});
  char code[12] = "", row[1369] = {};
  EXPECT_EQ(supplier_browse(file_handle(19, 1), code, "", 0, 0, "", 0, 0, row), 1);
  const auto heads = Headings(keys.Transcript(), "Alp");
  ASSERT_EQ(heads.size(), 3u) << keys.Transcript();
  EXPECT_EQ(heads[0].find("Address line 4"), 2u) << heads[0];
  // The column that sorts the list is shown first, so the column positions reveal the order in
  // use.
  EXPECT_LT(heads[1].find("Code"), heads[1].find("Alpha")) << heads[1];
  EXPECT_LT(heads[2].find("Alpha"), heads[2].find("Code")) << heads[2];
  EXPECT_STREQ(code, "S2");  // the highlight stays on the row across the orders
}

TEST_P(GenBrowseTest, AlphaPrefixStartsTheAlphaOrderAtFiveLetters) {
  LoadSuppliers();
  tptest::ScriptedKeys keys({"<F9>"});
  // The text fills the buffer exactly, 11 characters and the terminator. Only ABCDE is searched
  // for: with all nine letters, ABCDEFGH would sort before the start and ZULU, which is S1, would
  // be found instead.
  char code[12] = "a/ABCDEFGHI", row[1369] = {};
  EXPECT_EQ(supplier_browse(file_handle(19, 1), code, "", 1, 0, "", 0, 0, row), 1);
  EXPECT_STREQ(code, "S2");  // ABCDEFGH is the first alpha at or after ABCDE
  EXPECT_STREQ(fw::Get_application(), "supplier_maintenance");
  // Abandoned: the caller's code stays.
  tptest::ScriptedKeys keys2({"<F1>"});
  char code2[12] = "S1";
  std::vector<char> crow(1759);
  EXPECT_EQ(customer_browse(file_handle(18, 1), code2, "", 2, 0, "", 0, 0, 0, crow.data()), 0);
  EXPECT_STREQ(code2, "S1");
}

TEST_P(GenBrowseTest, AddressColumnsJoinTheFilledLines) {
  std::vector<char> row(1759, '\0');
  // Address lines are 65 bytes apart from byte 54, so 184 = 54 + 2 * 65 is the third. The empty
  // second line adds no separator and the trailing blanks of the first are dropped.
  std::strcpy(&row[54], "Line one  ");
  std::strcpy(&row[184], "Line three");
  EXPECT_STREQ(customer_address_column(row.data()), "Line one;Line three");
  const std::string thirty(30, 'x');
  for (int i = 0; i < 5; ++i) std::strcpy(&row[54 + 65 * i], thirty.c_str());
  // Two lines of 30 and a semicolon make 61 characters, so the cut at 60 loses the last x of the
  // second line and leaves no room for the others.
  EXPECT_EQ(std::string(supplier_address_column(row.data())), (thirty + ";" + thirty).substr(0, 60));
  std::vector<char> addr(429, '\0');
  std::strcpy(&addr[138], "Second");
  EXPECT_STREQ(gen_addr_address_column(addr.data()), "Second");
}

TEST_P(GenBrowseTest, ProductsOnlyWithACountLeavesTheBuffer) {
  Load("stock.m",
       "warehouse,product,alpha,description\n01,WIDGET,WID,Widget\n02,WIDGET,WID,Widget\n"
       "01,GADGET,GAD,Gadget\n");
  {
    // RETURN tags GADGET, then WIDGET one row down. With a count the choices come back through
    // brselkey, numbered from 1, and the buffer stays empty.
    tptest::ScriptedKeys keys({"<RETURN>", "<DOWN>", "<RETURN>", "<F9>"});
    char product[21] = "";
    EXPECT_EQ(products_only_browse(product, 3), -1);
    EXPECT_STREQ(product, "");
    EXPECT_STREQ(fw::brselkey(1), "GADGET               01 ") << keys.Transcript();
    EXPECT_NE(std::string(fw::brselkey(2)).find("WIDGET"), std::string::npos);
  }
  {
    // Without a count the accepted product goes into the buffer, padded to 20 characters. WIDGET's
    // two warehouses share one row, so the second DOWN has nowhere further to go.
    tptest::ScriptedKeys keys({"<DOWN>", "<DOWN>", "<F9>"});
    char product[21] = "";
    EXPECT_EQ(products_only_browse(product, 0), -1);
    EXPECT_STREQ(product, "WIDGET              ") << keys.Transcript();  // one row per product
  }
}

TEST_P(GenBrowseTest, ProductWarehousesHideARefusedBranch) {
  Features("DA0744");
  branch_check_flag(1);
  // The user works in branch NN, which holds warehouses 01 and 03.
  Load("stkwbr.m", "branch,warehouse\nNN,01\nSS,02\nNN,03\n");
  Load("stkubr.m", "user_code,branch\n" + std::string(fw::ch_getuser()).substr(0, 8) + ",NN\n");
  Load("stkwh.m", "warehouse,descr\n01,North\n02,South\n03,East\n");
  Load("stock.m",
       "warehouse,product,stock_qty,allocated_qty,price\n01,WIDGET,10,1,5\n02,WIDGET,100,0,5\n"
       "03,WIDGET,7,0,5\n01,GADGET,50,0,1\n");
  // With warehouse 02 hidden, one DOWN leads from 01 to 03. The free stock is (10 - 1) + 7 = 16;
  // counting the hidden warehouse would make it 116.
  tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
  std::vector<char> row(1734, '\0');
  // The product starts at byte 3, behind the two-character warehouse and its terminator, which is
  // why the row reads back as just "03" below.
  std::strcpy(&row[3], "WIDGET");
  EXPECT_EQ(product_warehouse_browse(row.data(), BrowseOrder{}), 1);
  EXPECT_STREQ(row.data(), "03");
  const std::string t = keys.Transcript();
  EXPECT_NE(t.find("free stock 16"), std::string::npos) << t;
  EXPECT_NE(t.find("North"), std::string::npos);
  EXPECT_EQ(t.find("South"), std::string::npos);
  EXPECT_EQ(t.find("GADGET"), std::string::npos);
}

// The selling price is what the price lookup finds for the order's list and
// customer, else the product's list price; prices and costs take the order
// currency's decimals, not the local ones.
TEST_P(GenBrowseTest, ProductWarehousesPriceTheProductForTheOrder) {
  // Two local decimals match none of the cases, which use 3 and 1, so a value formatted with the
  // local setting would fail.
  ASSERT_EQ(fw::syskey_write("LOCALDEC", "2"), 0);
  Load("stock.m",
       "warehouse,product,stock_unit,stock_qty,standard_cost,price\n"
       "01,WIDGET,EA,10,1.5,5\n01,GADGET,EA,3,2.25,8\n");
  Load("oplist.m",
       "price_list,product,date_band,customer,price,vat_incl\n"
       "L1,WIDGET,,,7.125,N\nL1,WIDGET,,CUST1,6.5,N\n");
  struct Case {
    const char* name;
    const char* product;  // one warehouse row each
    const char* account;
    int decimals;
    const char* price;
    const char* cost;
  };
  // CUST2 has no row of its own and gets the list's 7.125, while CUST1's 6.5 goes before it.
  // GADGET is not on L1 and falls back to its stock price of 8. Its cost of 2.25 is a tie at one
  // decimal and is expected as 2.2.
  for (const Case& c : {Case{"the list's price", "WIDGET", "CUST2", 3, "7.125", "1.500"},
                        Case{"the customer's own price", "WIDGET", "CUST1", 3, "6.500", "1.500"},
                        Case{"no price on the list", "GADGET", "CUST2", 1, "8.0", "2.2"}}) {
    SCOPED_TRACE(c.name);
    tptest::ScriptedKeys keys({"<F9>"});
    std::vector<char> row(1734, '\0');
    std::strcpy(&row[3], c.product);
    BrowseOrder order;
    order.account = c.account;
    order.price_list = "L1";
    order.date = "14/12/26";
    order.currency_decimals = c.decimals;
    EXPECT_EQ(product_warehouse_browse(row.data(), order), 1);
    const std::string t = keys.Transcript();
    const size_t at = t.find("browse line 1: ");
    ASSERT_NE(at, std::string::npos) << t;
    // Only the first row's line is searched, so figures elsewhere on the screen cannot satisfy the
    // checks.
    const std::string shown = t.substr(at, t.find('\n', at) - at);
    EXPECT_NE(shown.find(" " + std::string(c.price) + " "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" " + std::string(c.cost)), std::string::npos) << shown;
  }
}

TEST_P(GenBrowseTest, GeneralAddressesAndServices) {
  Load("ceaddr.m",
       "code,full_desc,name,address1,address3\nADDR1,Head office in the city centre,Head,"
       "1 High St,Town\nADDR2,Depot,Depot,2 Low St,\n");
  // The geo code is held in a second table, joined by the address code.
  Load("ceaddru.m", "base_key,geo_code\nADDR1,GEO123\n");
  {
    tptest::ScriptedKeys keys({"<F9>"});
    char code[11] = "ADDR1";
    EXPECT_EQ(general_address_browse(code), -1);
    EXPECT_STREQ(code, "ADDR1");
    EXPECT_TRUE(keys.Shows("1 High St;Town")) << keys.Transcript();
    EXPECT_TRUE(keys.Shows("GEO123")) << keys.Transcript();
    // The description is cut to 20 characters, which ends it at the c of "city".
    EXPECT_TRUE(keys.Shows("Head office in the c ")) << keys.Transcript();
  }
  Load("poserv.m", "service,descr,unit\nSERV1,Cleaning,HOUR\nSERV2,Repairs,JOB\n");
  {
    tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
    char code[23] = "";
    EXPECT_EQ(po_service_browse(code, 0), -1);
    EXPECT_STREQ(code, "SERV2");
    EXPECT_STREQ(fw::Get_application(), "supplier_maintenance");
  }
  {
    // With a count, RETURN tags SERV1 and the code buffer is left as it was.
    tptest::ScriptedKeys keys({"<RETURN>", "<F9>"});
    char code[23] = "";
    EXPECT_EQ(po_service_browse(code, 2), -1);
    EXPECT_STREQ(code, "");
    EXPECT_NE(std::string(fw::brselkey(1)).find("SERV1"), std::string::npos);
  }
}

// TEST_P bodies run only through an instantiation, here once for each engine in the list.
INSTANTIATE_TEST_SUITE_P(Engines, GenBrowseTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
