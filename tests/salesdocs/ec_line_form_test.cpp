// The EC-trade document line form: silent creation, refresh of unmarked
// rows, browses and base extra values, driven with scripted keys on both
// engines.
#include "salesdocs/ec_line_form.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "foundation/company_dirs.h"
#include "foundation/features.h"
#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "salesdocs/ec_forms.h"
#include "salesdocs/ec_trade.h"
#include "table/handles.h"

namespace tp {
namespace {

namespace fs = std::filesystem;

// Drives ec_line_edit() over purchase and sales-invoice lines and judges it by the row it leaves
// behind. SetUp() puts down the settings and three tables: supplier S1, the EC details of service
// SV1, and the services SV1 and SV2. A test then calls the editor, silently or with scripted keys
// through Run(), and searches a CSV dump of the line table for the expected text. Settings,
// environment and caches can outlive a test, so they are reset on both sides of it. In these calls
// -1 means the line was written and 0 that the form was left without writing.
class EcLineFormTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    // A skip in the base SetUp() leaves only that method, so this return is needed to stop the
    // rest of the setup as well.
    if (IsSkipped()) return;
    fw::set_unattended(false);
    fw::use_db_browse_source();
    setenv("TALLYPORT_FEATURES", " ", 1);
    for (auto [k, v] : {std::pair{"SLFILESDD", "slfiles/"}, {"PLFILESDD", "plfiles/"},
                        {"CEFILESDD", "cefiles/"}, {"STFILESDD", "stfiles/"},
                        {"POFILESDD", "pofiles/"}, {"OPFILESDD", "opfiles/"},
                        {"PL_INSTAL", "YES"}, {"ECSTATE", "GB"}, {"NONECSTATE", "XX"},
                        {"STECKGDEC", "2"}, {"STECSUDEC", "1"}}) {
      fw::syskey_write(k, v);
    }
    // The caches are dropped after the settings are written, so that the first use in a test reads
    // these values and not those of an earlier test.
    ec_trade_reset();
    ec_line_reset();
    features_reset_caches();
    company_dirs_reset_caches();
    fw::setapp("pl", "caller");
    ASSERT_EQ(ec_trade_in_use(), -1);
    Load("plsuppe.m",
         "supplier,ssd_state,delivery_terms,nature_of_trans,mode_of_transport\nS1,FR,CIF,11,3\n");
    Load("poserve.m",
         "item_key,commodity,origin_country,our_ssd_state,stat_ind,unit_weight,unit_scalar\n"
         "SV1,99887766,DE,GB,S,4.5,2\n");
    Load("poserv.m", "service,descr\nSV1,Service one\nSV2,Service two\n");
  }
  // The environment belongs to the process and not to the test, so the variable is unset here. The
  // feature cache is dropped after that, so that no answer based on it stays behind.
  void TearDown() override {
    file_close_all();
    ec_trade_reset();
    ec_line_reset();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    fw::reset_screen();
    tptest::EngineTest::TearDown();
  }
  void Load(const char* table, const std::string& csv) {
    fs::path file = fs::path(company().dir()) / (std::string(table) + ".csv");
    std::ofstream(file) << csv;
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file.string(), nullptr, &error)) << error;
  }
  // Closes the open table handles before reading, so a handle taken earlier in a test is no use
  // after a dump. EXPECT is used because a gtest ASSERT cannot stand in a function that returns a
  // value.
  static std::string Dump(const char* table) {
    file_close_all();
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(fw::dump_csv(table, out, &error)) << error;
    return out.str();
  }
  static int PurchaseLine(int mode, double rate = 1, char* vat = nullptr) {
    char code[8] = "";
    return ec_line_edit("PI1", "S1", "SV1", kEcPurchaseService, vat ? vat : code,
                        kEcPurchaseInvoiceLine, mode, 3, 2, rate, 0, -1, 0, "", 0, "");
  }
  template <typename Fn>
  static std::string Run(const std::vector<std::string>& keys, Fn fn) {
    tptest::ScriptedKeys script(keys);
    fn();
    EXPECT_STREQ(fw::Get_module(), "pl");  // the caller's application is back
    return script.Transcript();
  }
  // `count` Return keys.
  static std::vector<std::string> Returns(int count) {
    return std::vector<std::string>(static_cast<size_t>(count), "<ENTER>");
  }
};

TEST_P(EcLineFormTest, SalesInvoiceLineMadeSilentlyHoldsOnlyY) {
  fw::syskey_write("SL_INSTAL", "YES");
  const char* key = "INV0000001                  3";
  EXPECT_EQ(ec_line_edit(key, "C1", "SV1", kEcSalesService, nullptr, kEcInvoiceLine, kEcSilent, 2,
                         2, 1, 0, -1, 0, nullptr, 0, ""),
            -1);
  const std::string rows = Dump("slinvde.m");
  // SV1 has a stored weight and commodity, yet the sales line takes only the letter Y: its numbers
  // are 0 and its other texts blank.
  EXPECT_NE(rows.find("INV0000001                  3,Y,,,,,,,0,0,0,0,,,,,\n"), std::string::npos)
      << rows;
}

TEST_P(EcLineFormTest, NewPurchaseLineIsFilledFromPartyAndItem) {
  EXPECT_EQ(PurchaseLine(kEcSilent), -1);
  const std::string rows = Dump("poide.m");
  // From the left: letter S from the item, FR, CIF, 11 and 3 from the supplier, the details mark
  // 1, two extra values of 0, then 4.5, 2, 99887766, GB and DE from the item. The last two
  // columns, for goods for processing, stay blank.
  EXPECT_NE(rows.find("PI1,S,,FR,CIF,11,3,1,0,0,4.5,2,99887766,GB,DE,,\n"), std::string::npos)
      << rows;
}

TEST_P(EcLineFormTest, UnmarkedPurchaseLineIsRefreshedFromItsItemMarkedOneLeft) {
  Load("poide.m",
       "line_key,stat_ind,details_mark,unit_weight,unit_scalar,commodity\n"
       "PI1,N,,1,1,OLD\nPI2,N,1,1,1,OLD\n");
  EXPECT_EQ(PurchaseLine(kEcSilent), -1);
  char code[8] = "";
  EXPECT_EQ(ec_line_edit("PI2", "S1", "SV1", kEcPurchaseService, code, kEcPurchaseInvoiceLine,
                         kEcSilent, 3, 2, 1, 0, -1, 0, "", 0, ""),
            -1);
  const std::string rows = Dump("poide.m");
  // PI1 takes the weight, scalar, commodity and countries of SV1 and gets the mark 1, but keeps
  // its own letter N and its blank supplier columns. A refresh therefore fills less than a new
  // line does.
  EXPECT_NE(rows.find("PI1,N,,,,,,1,0,0,4.5,2,99887766,GB,DE,,\n"), std::string::npos) << rows;
  EXPECT_NE(rows.find("PI2,N,,,,,,1,0,0,1,1,OLD,,,,\n"), std::string::npos) << rows;
}

TEST_P(EcLineFormTest, RateZeroOlderSchemeRoundsTheBaseExtraValue) {
  EXPECT_EQ(PurchaseLine(kEcSilent), -1);
  std::vector<std::string> keys = Returns(11);
  keys.push_back("7.125");
  keys.push_back("<F9>");
  int result = 99;
  const std::string t = Run(keys, [&] { result = PurchaseLine(kEcEntry, 0); });
  EXPECT_EQ(result, -1) << t;
  EXPECT_EQ(t.find("F4 Services"), std::string::npos) << t;  // stock is not installed
  EXPECT_NE(t.find("F8 Copy"), std::string::npos) << t;
  const std::string rows = Dump("poide.m");
  // The typed 7.125 is kept as it is, and the column after it holds the value rounded to two
  // decimals, 7.13.
  EXPECT_NE(rows.find(",7.125,7.13,"), std::string::npos) << rows;
}

TEST_P(EcLineFormTest, WithoutStockF3IsRefusedAndF2BrowsesServices) {
  std::vector<std::string> keys = Returns(12);  // to the goods-for-processing warehouse
  // F3 is refused on this field and F2 lists the services. Down moves from SV1 to SV2, the first
  // F9 picks it and the second writes the line.
  keys.insert(keys.end(), {"<F3>", "<F2>", "<DOWN>", "<F9>", "<F9>"});
  int result = 99;
  const std::string t = Run(keys, [&] { result = PurchaseLine(kEcEntry); });
  EXPECT_EQ(result, -1) << t;
  EXPECT_NE(t.find("not available here: F3"), std::string::npos) << t;
  EXPECT_NE(t.find("Service two"), std::string::npos) << t;
  EXPECT_NE(Dump("poide.m").find(",,SV2\n"), std::string::npos) << Dump("poide.m");
}

TEST_P(EcLineFormTest, F2WithoutABrowseAndAnUnknownGoodsItem) {
  std::vector<std::string> keys = Returns(8);  // to the nature of transaction
  // The Return after F2 answers the message and does not move to another field: the 8 Returns
  // before it and the 5 after it make the 13 that GoodsForProcessingCopy needs to reach the same
  // item field.
  keys.insert(keys.end(), {"<F2>", "<ENTER>"});
  std::vector<std::string> more = Returns(5);  // on to the goods-for-processing item
  keys.insert(keys.end(), more.begin(), more.end());
  keys.insert(keys.end(), {"NOSUCH", "<F9>", "<ENTER>", "<F1>"});
  int result = 99;
  const std::string t = Run(keys, [&] { result = PurchaseLine(kEcEntry); });
  EXPECT_EQ(result, 0) << t;
  EXPECT_NE(t.find("There is no search on this field"), std::string::npos) << t;
  EXPECT_NE(t.find("goods-for-processing item does not exist"), std::string::npos) << t;
  EXPECT_EQ(Dump("poide.m").find("PI1"), std::string::npos);  // left with F1: nothing written
}

TEST_P(EcLineFormTest, GoodsForProcessingCopy) {
  std::vector<std::string> keys = Returns(13);  // to the goods-for-processing item
  keys.insert(keys.end(), {"SV1", "<F8>", "<F9>", "<F9>"});
  int result = 99;
  const std::string t = Run(keys, [&] {
    char code[8] = "";
    result = ec_line_edit("PI3", "S1", "NONE", kEcPurchaseService, code, kEcPurchaseInvoiceLine,
                          kEcEntry, 3, 2, 1, 0, -1, 0, "", 0, "");
  });
  EXPECT_EQ(result, -1) << t;
  EXPECT_NE(t.find("Intrastat details of SV1"), std::string::npos) << t;
  const std::string rows = Dump("poide.m");
  // The copy brings the weight, scalar, commodity and countries of SV1 but not its letter: the
  // line stays Y although SV1 is stored with S.
  EXPECT_NE(rows.find("PI3,Y,,FR,CIF,11,3,1,0,0,4.5,2,99887766,GB,DE,,SV1\n"), std::string::npos)
      << rows;
}

TEST_P(EcLineFormTest, SalesInvoiceLineOnTheCallersArrayForm) {
  fw::syskey_write("SL_INSTAL", "YES");
  const char* key = "INV0000001                  2";
  int result = 99;
  // X with F9 is refused by the letter rule, Return answers the message, and E with F9 then goes
  // through.
  const std::string t = Run({"X", "<F9>", "<ENTER>", "E", "<F9>"}, [&] {
    result = ec_line_edit(key, "C1", "SV1", kEcSalesService, nullptr, kEcInvoiceLine, kEcEntry, 2,
                          2, 1, 0, -1, 0, nullptr, 0, "");
  });
  EXPECT_EQ(result, -1) << t;
  EXPECT_NE(t.find("EC_stat_ind(3)"), std::string::npos) << t;
  EXPECT_NE(t.find("must be blank, Y, N, E or S"), std::string::npos) << t;
  EXPECT_NE(Dump("slinvde.m").find(key + std::string(",E,")), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, EcLineFormTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
