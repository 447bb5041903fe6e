// Reference-table pick lists and existence checks, the price-list browses and
// their filters, the system-log line and the text routines, on both engines.
#include "maintenance/ref_tables.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "framework/company_store.h"
#include "framework/globals.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

// The fixture gives each test a company with a fixed date, browses that read from the database,
// and cleared price-list filters. Tests load small tables with Load and pass the directory from
// Dir, as the routines are told where their table lies on each call.
class RefTablesTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    setenv("TALLYPORT_TODAY", "14/12/2026", 1);
    tptest::EngineTest::SetUp();
    if (IsSkipped()) return;
    fw::set_unattended(false);
    fw::use_db_browse_source();
    *fw::Geterrcode() = 0;
    // The filters keep their last value between calls, and "~" clears them. Without this a filter
    // set by one test would hide rows in the next.
    plist_filter_list("~");
    plist_filter_customer("~");
    plist_filter_dates("~");
    plist_filter_date("~");
  }
  void TearDown() override {
    if (!IsSkipped()) tptest::EndRun();
    fw::reset_screen();
    tptest::EngineTest::TearDown();
    unsetenv("TALLYPORT_TODAY");
  }
  // The header line is part of the text here because each table has its own columns. One file name
  // serves all tables, as each load overwrites it.
  void Load(const std::string& table, const std::string& csv) {
    const std::string file = company().dir() + "/load.csv";
    std::ofstream(file) << csv;
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file, nullptr, &error)) << error;
  }
  // The directory of system key `key`, blank-padded as screens keep it.
  static std::string Dir(const char* key) { return fw::syskey_path(key) + "/    "; }
};

TEST_P(RefTablesTest, ExistenceChecksByTable) {
  Load("cevat.m", "code,descr,rate\nS1,Standard,20\n");
  Load("cecaldr.m", "calendar,year,period,start_date\nCAL1,2026,01,20260101\n");
  Load("cecntry.m", "code,descr\nUK,United Kingdom\n");
  Load("stunitd.m", "unit_code,description\nBOX,Box\n");
  Load("stock.m", "warehouse,product,alpha,description\n01,WIDGET,WID,Widget\n");
  Load("wsscrd.m", "route,sequence\nROUTE1,010\n");
  struct Case {
    RefTable table;
    const char* key;
    const char* code;
    int result;
  };
  // Found is -1 and not found is 1. The code must match in full, so "CAL" does not pass for
  // "CAL1". Blank is a rule of each table: a blank country passes, an empty unit does not. Stock
  // and operation codes are joined keys, with the first part padded to its full width.
  const Case cases[] = {
      {RefTable::kTax, "CEFILESDD", "S1", -1},
      {RefTable::kTax, "CEFILESDD", "S9", 1},
      {RefTable::kCalendar, "CEFILESDD", "CAL1", -1},  // found by the row after the code
      {RefTable::kCalendar, "CEFILESDD", "CAL", 1},
      {RefTable::kCountry, "CEFILESDD", "UK", -1},
      {RefTable::kCountry, "CEFILESDD", "FR", 1},
      {RefTable::kCountry, "NOSUCHDD", "   ", -1},  // blank: no table is opened
      {RefTable::kUnit, "STFILESDD", "BOX", -1},
      {RefTable::kUnit, "STFILESDD", "", 1},
      {RefTable::kStock, "STFILESDD", "01 WIDGET", -1},
      {RefTable::kOperation, "WSFILESDD", "ROUTE1                010", -1},
      {RefTable::kOperation, "WSFILESDD", "ROUTE1                011", 1},
  };
  for (const Case& c : cases) {
    std::string dir = Dir(c.key);
    // The routine takes a writable character pointer, so the directory is copied into a buffer
    // with its own terminator.
    std::vector<char> d(dir.begin(), dir.end());
    d.push_back('\0');
    EXPECT_EQ(ref_exists(c.table, d.data(), c.code), c.result) << "code " << c.code;
  }
  std::string dir = Dir("STFILESDD");
  // Here the product is looked up without a warehouse.
  EXPECT_EQ(ref_exists_stock_product(dir.data(), "WIDGET"), -1);
  dir = Dir("STFILESDD");
  EXPECT_EQ(ref_exists_stock_product(dir.data(), "GADGET"), 1);
}

TEST_P(RefTablesTest, BrowseCopiesCodeAndDescription) {
  Load("wpacty.m", "code,descr,value\nACT1,First,1.5\nACT2,Second,2.5\n");
  tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
  std::string dir = Dir("WPFILESDD");
  char code[11] = "", desc[31] = "";
  double value = 0;
  // One step down picks the second row, and its code, description and value all come back through
  // the caller's buffers.
  EXPECT_EQ(ref_browse(RefTable::kActivity, dir.data(), code, desc, &value), -1);
  EXPECT_STREQ(code, "ACT2");
  EXPECT_STREQ(desc, "Second");
  EXPECT_DOUBLE_EQ(value, 2.5);
  EXPECT_TRUE(keys.Shows("Activities")) << keys.Transcript();
}

TEST_P(RefTablesTest, StockBrowseAsksTheOrderFirst) {
  Load("stock.m",
       "warehouse,product,alpha,description\n01,WIDGET,ZED,Widget\n02,GADGET,ABC,Gadget\n");
  struct Case {
    std::vector<std::string> keys;
    int result;
    const char* warehouse;
    const char* product;
  };
  // The first key answers the question about the order and F9 takes the top row. By item,
  // warehouse 01 comes first; by alpha, ABC sorts before ZED, so the row from warehouse 02 does.
  const Case cases[] = {
      {{"<F1>"}, 0, "start", ""},         // abandoned: no browse
      {{"1", "<F9>"}, -1, "01", "WIDGET"},  // item order
      {{"2", "<F9>"}, -1, "02", "GADGET"},  // alpha order: ABC first
  };
  for (const Case& c : cases) {
    tptest::ScriptedKeys keys(c.keys);
    std::string dir = Dir("STFILESDD");
    char code[25] = {}, desc[23] = "";
    // Text put in beforehand shows that abandoning the question leaves the caller's code as it
    // was.
    if (c.result == 0) std::strcpy(code, "start");
    EXPECT_EQ(ref_browse(RefTable::kStock, dir.data(), code, desc), c.result);
    EXPECT_STREQ(code, c.warehouse) << keys.Transcript();
    if (c.result != 0) {
      // The code comes back as two strings in one buffer: two characters of warehouse, a
      // terminator, then the product at offset 3.
      EXPECT_STREQ(code + 3, c.product);
    }
  }
}

TEST_P(RefTablesTest, OperationsBrowseKeepsToTheRouteOfTheCode) {
  Load("wsscrd.m", "route,sequence\nROUTE1,010\nROUTE1,020\nROUTE2,010\n");
  {
    tptest::ScriptedKeys keys({"<F9>"});
    std::string dir = Dir("WSFILESDD");
    // With no route given the browse runs over all routes, so ROUTE2 is on the screen.
    char code[31] = "";
    EXPECT_EQ(ref_browse(RefTable::kOperation, dir.data(), code), -1);
    EXPECT_TRUE(keys.Shows("ROUTE2")) << keys.Transcript();
  }
  {
    tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
    std::string dir = Dir("WSFILESDD");
    // The buffer works both ways: it brings in the route to keep to and takes back the chosen
    // sequence, here 020 after one step down.
    char code[31] = "ROUTE1";
    EXPECT_EQ(ref_browse(RefTable::kOperation, dir.data(), code), -1);
    EXPECT_FALSE(keys.Shows("ROUTE2")) << keys.Transcript();
    EXPECT_EQ(std::string(code, 3), "020");
  }
}

TEST_P(RefTablesTest, PriceBrowseFiltersByListCustomerAndDates) {
  Load("oplist.m",
       "price_list,product,date_band,customer,price,start_date,end_date\n"
       "L1,,,,0,,\n"
       "L1,WIDGET,,,10,,\n"
       "L1,WIDGET,01,,11,01/01/26,30/06/26\n"
       "L1,WIDGET,02,,12,01/07/26,31/12/26\n"
       "L2,GADGET,,CUST1,20,,\n");
  Load("opcustin.m", "product,customer,cust_product\nGADGET,CUST1,HIS-GADGET\n");
  struct Case {
    const char* list;
    const char* customer;
    const char* dates;
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
  };
  // A blank filter keeps the value already held and "~" clears it, so the order of the cases
  // matters. On 14/12/26 the second case drops the price 11, which ended on 30/06/26, and keeps
  // 12, which runs to 31/12/26, and the undated 10. The third clears list and dates, leaving only
  // the customer to filter by.
  const Case cases[] = {
      {"", "", "", {"10.00", "11.00", "12.00", "20.00"}, {}},
      {"L1", "", "Y", {"10.00", "12.00"}, {"11.00", "20.00"}},
      {"~", "CUST1", "~", {"20.00"}, {"10.00"}},
  };
  for (const Case& c : cases) {
    tptest::ScriptedKeys keys({"<F9>"});
    std::string dir = Dir("OPFILESDD");
    char row[120] = {};
    EXPECT_EQ(plist_price_browse(dir.data(), row, c.list, 2, c.customer, c.dates, "14/12/26",
                                 "Prices", 0),
              -1);
    for (const char* s : c.shown) EXPECT_TRUE(keys.Shows(s)) << s << keys.Transcript();
    for (const char* s : c.hidden) EXPECT_FALSE(keys.Shows(s)) << s << keys.Transcript();
  }
  // The customer's own product code, from the directory of the last browse.
  char row[120] = {};
  // The row begins with list, product and customer at fixed widths, 34 characters in all, so the
  // blanks between them are part of the key.
  std::memcpy(row, "L2 GADGET                 CUST1   ", 34);
  EXPECT_STREQ(plist_cu_product(row), "HIS-GADGET");
  std::memcpy(row, "L1 WIDGET                 CUST1   ", 34);
  EXPECT_STREQ(plist_cu_product(row), "");
  EXPECT_STREQ(plist_filter_list("~"), "");
  EXPECT_STREQ(plist_filter_list("L9X"), "L9X");
  // Blank asks for the current value, so the list set just before comes back.
  EXPECT_STREQ(plist_filter_list("  "), "L9X");
}

TEST_P(RefTablesTest, HeaderBrowsesByOwnerAndList) {
  Load("polist.m",
       "supplier,price_list,product,date_band,description\nSUP1,P1,,,One\nSUP2,P2,,,Two\n"
       "SUP1,P1,ITEM,,Item\n");
  tptest::ScriptedKeys keys({"<F9>"});
  // The supplier limits the browse to its own lists, so SUP1's never appear. Both codes return
  // padded with blanks to full width, which these buffers hold with one byte for the terminator.
  char supplier[9] = "SUP2", list[4] = "";
  EXPECT_EQ(plist_supplier_lists(supplier, list), 1);
  EXPECT_STREQ(list, "P2 ");
  EXPECT_STREQ(supplier, "SUP2    ");
  EXPECT_FALSE(keys.Shows("One")) << keys.Transcript();
}

TEST_P(RefTablesTest, SyslogAndTextRoutines) {
  // The action '2' is written to the log as the word Updated, after the title and the code.
  ref_syslog('2', "ACT1", "Activities");
  std::ifstream in(fw::run_log_path());
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(ss.str().find("Activities ACT1 Updated"), std::string::npos) << ss.str();

  EXPECT_EQ(text_is_blank("   "), -1);
  EXPECT_EQ(text_is_blank(""), -1);
  EXPECT_EQ(text_is_blank(" a"), 0);
  char t[10] = "ab  ";
  EXPECT_STREQ(text_trim(t), "ab");
  // The width counts the terminator, so 6 gives five characters: "ab" and three blanks.
  EXPECT_STREQ(text_pad(t, 6), "ab   ");
  struct Case {
    const char* number;
    int places;
    int result;
  };
  // The result is -1 when the number needs no more than the given places: 1.25 fits in two, 1.255
  // does not, and with no places only whole numbers pass.
  const Case cases[] = {{"0", 2, -1}, {"1.25", 2, -1}, {"1.255", 2, 0}, {"0.1", 1, -1},
                        {"3", 0, -1}, {"3.5", 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(decimals_fit(c.number, c.places), c.result) << c.number;
}

// Runs every reference-table test once per engine, with the engine in the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, RefTablesTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
