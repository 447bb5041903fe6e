// EC-trade rows of items, warehouses, purchase orders and document lines,
// the weight settings, the recorded registration numbers and the EC form
// rules, on both engines.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audit/sop_audit.h"
#include "fixtures/company.h"
#include "foundation/company_dirs.h"
#include "foundation/features.h"
#include "foundation/linkedlist.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/screen_driver.h"
#include "framework/syskeys.h"
#include "salesdocs/ec_trade.h"
#include "salesdocs/ec_validation.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

namespace fs = std::filesystem;

// Checks the EC row functions and the form rules directly, without a form on the screen. A test
// loads small CSV tables, calls the functions on char rows laid out by column offsets, and
// compares the results, the rows read back or the text shown. EC trade must be found in use before
// the row functions work on their tables, which InUse() arranges, while ec_trade_reset() drops
// remembered answers such as the extra-value kind. The rule tests choose between plain settings
// and the state table with StateTable() and catch pop-ups through Shown(). Reads, writes and rule
// checks give -1 for success and 0 otherwise.
class EcRowsTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    if (IsSkipped()) return;
    fw::use_screen_driver(nullptr);
    unsetenv("TALLYPORT_FEATURES");
    for (auto [k, v] : {std::pair{"SLFILESDD", "slfiles/"}, {"PLFILESDD", "plfiles/"},
                        {"CEFILESDD", "cefiles/"}, {"STFILESDD", "stfiles/"},
                        {"POFILESDD", "pofiles/"}, {"OPFILESDD", "opfiles/"}}) {
      fw::syskey_write(k, v);
    }
    ec_trade_reset();
    features_reset_caches();
    company_dirs_reset_caches();
    sop_audit_reset();
    *fw::Getfnkey() = 0;
  }
  void TearDown() override {
    file_close_all();
    ec_trade_reset();
    sop_audit_reset();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    tptest::EngineTest::TearDown();
  }
  // The setting has to be stored before ec_trade_in_use() is asked. A test of the row functions
  // calls this first; NothingIsTouchedUntilEcTradeIsInUse leaves it out and so sees them refuse.
  void InUse() {
    fw::syskey_write("SL_INSTAL", "YES");
    ASSERT_EQ(ec_trade_in_use(), -1);
  }
  // The feature cache is dropped after the variable has changed; otherwise a test that goes from
  // one state to the other could still get the earlier answer.
  static void StateTable(bool on) {
    setenv("TALLYPORT_FEATURES", on ? "DA0370" : " ", 1);
    features_reset_caches();
  }
  // A failed assertion ends only this helper. The test is marked as failed but its body carries
  // on, so later mismatches may simply follow from a load that did not work.
  void Load(const char* table, const std::string& csv) {
    fs::path file = fs::path(company().dir()) / (std::string(table) + ".csv");
    std::ofstream(file) << csv;
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file.string(), nullptr, &error)) << error;
  }
  // EXPECT is used because a gtest ASSERT returns without a value and cannot stand in a function
  // that returns a string. After a failed dump the caller still gets whatever was collected.
  static std::string Dump(const char* table) {
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(fw::dump_csv(table, out, &error)) << error;
    return out.str();
  }
  // What `fn` wrote to standard error (pop-ups without a screen driver).
  template <typename Fn>
  static std::string Shown(Fn fn) {
    // gtest allows one capture of standard error at a time, so a call of Shown() must not be put
    // inside another.
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_P(EcRowsTest, NothingIsTouchedUntilEcTradeIsInUse) {
  Load("stocke.m", "item_key,commodity,unit_weight\nW1P1,1234,2.5\n");
  char row[ecline::kRowLength];
  // The row for W1P1 is stored, so the 0 comes from EC trade not being in use and not from an
  // unknown key.
  EXPECT_EQ(ec_item_read("W1P1", row, nullptr, nullptr, kEcStockItem), 0);
  EXPECT_EQ(ec_wh_read("W1", row), 0);
  std::memset(row, 0, sizeof row);
  std::strcpy(row, "L1");
  EXPECT_EQ(ec_detail_write(row, 'W', kEcOrderLine, -1, 0), 0);
  ec_podet_update("PO1", "W1", "P1", "X", 1.0);
  const std::string lines = Dump("opdete.m");
  // The dump begins with a line of column names, so a single newline means that the table holds no
  // rows.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
}

TEST_P(EcRowsTest, ItemRowsReadWithFormattedWeightsAndWrittenOrRewritten) {
  InUse();
  fw::syskey_write("STECKGDEC", "3");
  fw::syskey_write("STECSUDEC", "1");
  Load("stocke.m", "item_key,commodity,unit_weight,unit_scalar\nW1P1,1234,2.5,4\n");
  char row[ecitem::kRowLength];
  char weight[32] = "x";
  char units[32] = "x";
  // Three decimals for weights turn 2.5 into 2.500, and one for units turns 4 into 4.0. The text
  // comes back without padding, unlike that of ec_podet_read().
  ASSERT_EQ(ec_item_read("W1P1", row, weight, units, kEcStockItem), -1);
  EXPECT_STREQ(row + ecitem::kCommodity, "1234");
  EXPECT_STREQ(weight, "2.500");
  EXPECT_STREQ(units, "4.0");
  // A read that finds nothing also clears the row and the weight text, so that values left from
  // the call before cannot be taken for those of this item.
  EXPECT_EQ(ec_item_read("W1P9", row, weight, units, kEcStockItem), 0);
  EXPECT_EQ(row[0], '\0');
  EXPECT_STREQ(weight, "");
  // 'R' of a row that is not stored writes nothing; any other letter writes.
  std::memset(row, 0, sizeof row);
  std::strcpy(row, "SERV1");
  std::strcpy(row + ecitem::kCommodity, "9999");
  // The weight is a double held inside the char row, so it is set through the helper at its
  // offset, while text columns are filled with strcpy.
  ec_set_double(row, ecitem::kWeight, 7.25);
  EXPECT_EQ(ec_item_write(row, kEcPurchaseService, 'R'), 0);
  EXPECT_EQ(ec_item_write(row, kEcPurchaseService, 'W'), -1);
  EXPECT_EQ(ec_item_write(row, kEcPurchaseService, 'W'), 0);  // duplicate
  std::strcpy(row + ecitem::kCommodity, "8888");
  // The letter R that failed on the unknown key works now that the row is stored, and the 8888
  // read back below shows that the rewrite replaced 9999.
  EXPECT_EQ(ec_item_write(row, kEcPurchaseService, 'R'), -1);
  char read[ecitem::kRowLength];
  ASSERT_EQ(ec_item_read("SERV1", read, nullptr, nullptr, kEcPurchaseService), -1);
  EXPECT_STREQ(read + ecitem::kCommodity, "8888");
  EXPECT_DOUBLE_EQ(ec_double(read, ecitem::kWeight), 7.25);
}

TEST_P(EcRowsTest, WeightSettingsAndPictures) {
  fw::syskey_write("STECKGDEC", "2");
  fw::syskey_write("STECWEIGHT", "YES");
  // The variables start at -1, which is none of the expected values, so the checks below show that
  // all three were set.
  int kg = -1, su = -1, from_stock = -1;
  char wpic[8], upic[8];
  ec_weight_settings(&kg, &su, &from_stock, wpic, upic);
  EXPECT_EQ(kg, 2);
  EXPECT_EQ(su, 0);  // STECSUDEC missing
  EXPECT_EQ(from_stock, 1);
  // The decimals end up in the pictures: 2 for weights gives N13.2, and the 0 of the absent units
  // setting gives N13.0.
  EXPECT_STREQ(wpic, "N13.2");
  EXPECT_STREQ(upic, "N13.0");
  fw::syskey_write("ISEXTRAVAL", "STATISTICAL");
  EXPECT_EQ(is_extra_value_kind(), 2);
  fw::syskey_write("ISEXTRAVAL", "PROCESS");
  EXPECT_EQ(is_extra_value_kind(), 2);  // read once per run
  ec_trade_reset();
  // PROCESS counts only after the reset and gives 1; until then the 2 read from STATISTICAL is
  // returned.
  EXPECT_EQ(is_extra_value_kind(), 1);
}

TEST_P(EcRowsTest, PurchaseOrderLineFollowsItsItem) {
  InUse();
  // A stock item is found by warehouse and item together, so W1 and P1 below lead to W1P1. A
  // service is found by its own code alone.
  Load("stocke.m", "item_key,unit_weight,unit_scalar\nW1P1,2.5,4\n");
  Load("poserve.m", "item_key,unit_weight,unit_scalar\nSV1,3.5,6\n");
  // POX needs a row beforehand so that its removal by the last update can be seen.
  Load("podete.m", "line_key,unit_weight\nPOX,1\n");
  char row[ecpodet::kRowLength];
  // A service without an EC row: the default weight and a zero scalar.
  ec_podet_update("PO1", "", "NOSERV", "S", 9.5);
  ASSERT_EQ(ec_podet_read("PO1", nullptr, nullptr, row), -1);
  EXPECT_DOUBLE_EQ(ec_double(row, ecpodet::kWeight), 9.5);
  EXPECT_DOUBLE_EQ(ec_double(row, ecpodet::kScalar), 0);
  // The same line again, now for a service with a row: rewritten.
  ec_podet_update("PO1", "", "SV1", "S", 9.5);
  ASSERT_EQ(ec_podet_read("PO1", nullptr, nullptr, row), -1);
  EXPECT_DOUBLE_EQ(ec_double(row, ecpodet::kWeight), 3.5);
  EXPECT_DOUBLE_EQ(ec_double(row, ecpodet::kScalar), 6);
  // A stock line: the item's weight, or the default with weights from stock.
  ec_podet_update("PO2", "W1", "P1", "P", 9.5);
  ASSERT_EQ(ec_podet_read("PO2", nullptr, nullptr, row), -1);
  EXPECT_DOUBLE_EQ(ec_double(row, ecpodet::kWeight), 2.5);
  // This setting takes effect without a reset. The next update stores the 9.5 it is given in place
  // of the item's 2.5, while the scalar 4 still comes from the item.
  fw::syskey_write("STECWEIGHT", "YES");
  fw::syskey_write("STECKGDEC", "2");
  ec_podet_update("PO2", "W1", "P1", "P", 9.5);
  char weight[32], units[32];
  ASSERT_EQ(ec_podet_read("PO2", weight, units, row), -1);
  // Both texts are padded to the 13 characters of their pictures, so 9.50 is followed by nine
  // blanks and 4 by twelve.
  EXPECT_STREQ(weight, "9.50         ");
  EXPECT_STREQ(units, "4            ");
  // Another line type loses its row.
  ec_podet_update("POX", "W1", "P1", "X", 9.5);
  EXPECT_EQ(ec_podet_read("POX", nullptr, nullptr, nullptr), 0);
}

TEST_P(EcRowsTest, DetailRowsAreWrittenByKindAndBlankKeysRefused) {
  InUse();
  char row[ecline::kRowLength] = {};
  EXPECT_EQ(ec_detail_write(row, 'W', kEcOrderLine, -1, 0), 0);  // blank key
  std::strcpy(row, "ORD1      0001");
  std::strcpy(row + ecline::kStatInd, "Y");
  EXPECT_EQ(ec_detail_write(row, 'R', kEcOrderLine, -1, 0), 0);  // not stored yet
  EXPECT_EQ(ec_detail_write(row, 'W', kEcOrderLine, -1, 0), -1);
  // The same key can be stored twice because the kind chooses the table. The rewrite to N below
  // therefore changes the order line alone: the purchase-invoice line keeps Y, and the
  // invoice-line kind finds nothing.
  EXPECT_EQ(ec_detail_write(row, 'W', kEcPurchaseInvoiceLine, -1, 0), -1);
  std::strcpy(row + ecline::kStatInd, "N");
  EXPECT_EQ(ec_detail_write(row, 'R', kEcOrderLine, -1, 0), -1);
  char read[ecline::kRowLength];
  ASSERT_EQ(ec_detail_read("ORD1      0001", read, kEcOrderLine, -1, 0), -1);
  EXPECT_STREQ(read + ecline::kStatInd, "N");
  ASSERT_EQ(ec_detail_read("ORD1      0001", read, kEcPurchaseInvoiceLine, -1, 0), -1);
  EXPECT_STREQ(read + ecline::kStatInd, "Y");
  EXPECT_EQ(ec_detail_read("ORD1      0001", read, kEcInvoiceLine, -1, 0), 0);
}

TEST_P(EcRowsTest, SalesOrderHeaderWritesAreAudited) {
  InUse();
  fw::syskey_write("CEAUSEQNO", "0");
  // Both columns are set to be audited on create and on amend, so one that does not appear among
  // the amendments is left out because its value stayed the same.
  Load("opaudd.m",
       "table_name,column_name,on_create,on_amend,on_delete,reason_type\n"
       "sop_header_ec,our_vat_state,Y,Y,N,\nsop_header_ec,client_vat_reg,Y,Y,N,\n");
  char row[echeader::kRowLength] = {};
  EXPECT_EQ(ec_header_write(row, 'W', kEcOrderHeader, -1, 0), 0);  // blank key
  std::strcpy(row, "ORD1");
  std::strcpy(row + echeader::kOurVatState, "IT");
  std::strcpy(row + echeader::kClientVatRegNo, "FR1");
  EXPECT_EQ(ec_header_write(row, 'W', kEcOrderHeader, -1, 0), -1);
  // The form reads the row (the before-image), the user changes one column.
  char stored[echeader::kRowLength];
  ASSERT_EQ(ec_ext_read("ORD1", stored, kEcOrderHeader, -1, 0), -1);
  // The amendment is judged against this saved image, so it must be saved before the write. FR1 to
  // FR2 gives an A entry for client_vat_reg, while our_vat_state is IT in both and gives none.
  sop_audit_save(0, kOrderHeaderEcTable, stored);
  std::strcpy(row + echeader::kClientVatRegNo, "FR2");
  EXPECT_EQ(ec_header_write(row, 'A', kEcOrderHeader, -1, 0), -1);
  // A rewrite of a header that is not stored fails and audits nothing.
  char other[echeader::kRowLength] = {};
  std::strcpy(other, "ORD9");
  EXPECT_EQ(ec_header_write(other, 'A', kEcOrderHeader, -1, 0), 0);
  sop_audit_reset();
  const std::string audit = Dump("opaud.m");
  EXPECT_NE(audit.find(",C,our_vat_state,"), std::string::npos) << audit;
  EXPECT_NE(audit.find(",C,client_vat_reg,"), std::string::npos) << audit;
  EXPECT_NE(audit.find(",A,client_vat_reg,"), std::string::npos) << audit;
  EXPECT_EQ(audit.find(",A,our_vat_state,"), std::string::npos) << audit;
  EXPECT_EQ(audit.find("ORD9"), std::string::npos) << audit;
  // Sales-invoice headers are not audited.
  std::strcpy(row, "INV1");
  EXPECT_EQ(ec_header_write(row, 'W', kEcInvoiceHeader, -1, 0), -1);
  EXPECT_EQ(ec_ext_read("INV1", nullptr, kEcInvoiceHeader, -1, 0), -1);
}

TEST_P(EcRowsTest, RegistrationNumberFromKeysOrStateTableRemembered) {
  StateTable(false);
  fw::syskey_write("VATREGIT", "IT0001 and more text that is lo");
  // The setting holds 31 characters and 30 come back, so the final o is cut off.
  EXPECT_STREQ(ec_state_regno("IT"), "IT0001 and more text that is l");
  fw::syskey_write("VATREGIT", "changed");
  EXPECT_STREQ(ec_state_regno("IT"), "IT0001 and more text that is l");  // remembered
  // VATREGFR is not set, so the answer is blank. Asking for another state also replaces the
  // remembered one, which is why the next call for IT reads its setting again and gets the changed
  // text.
  EXPECT_STREQ(ec_state_regno("FR"), "");
  EXPECT_STREQ(ec_state_regno("IT"), "changed");
  StateTable(true);
  // Drops the number remembered for IT, so that the next answer has to come from the state table.
  ec_trade_reset();
  Load("ecvreg.m",
       "state,intra_country,ec_member,vat_reg_no\nIT,IT,y,IT999\nCH,CH,N,CH1\n");
  // The small y in ec_member counts as yes, so IT is a member and its number is given.
  EXPECT_STREQ(ec_state_regno("IT"), "IT999");
  EXPECT_STREQ(ec_state_regno("CH"), "");  // not an EC state
  EXPECT_STREQ(ec_state_regno("XX"), "");
}

TEST_P(EcRowsTest, WarehouseStatesThroughTheList) {
  InUse();
  Load("stkwhe.m",
       "warehouse,our_ssd_state,our_vat_state,layout_mark\nW1,GB,XI,1\nW2,FR,DE,\n");
  llist list;
  ASSERT_EQ(ec_wh_list_create(&list), -1);
  // This handle serves warehouses that the list does not hold yet. The last call passes -1 in its
  // place, which works because W1 has already been looked up.
  const int h = file_handle(ec_kind_table(kEcWarehouse), 1);
  char state[4];
  ec_wh_state(state, "W1", h, &list);
  EXPECT_STREQ(state, "XI");  // marked: the VAT state
  ec_wh_state(state, "W2", h, &list);
  EXPECT_STREQ(state, "FR");  // unmarked: the SSD state
  ec_wh_state(state, "W9", h, &list);
  EXPECT_STREQ(state, "");
  // W9 is counted too: a warehouse without a row also goes on the list, with a blank state.
  EXPECT_EQ(list.record_count, 3);
  ec_wh_state(state, "W1", -1, &list);  // from the list, no read
  EXPECT_STREQ(state, "XI");
  ll_close(&list);
}

// One header to judge: whether the state table is on, the four header columns in the order they
// are copied into the row, the kind, and what is expected. A case can expect both -1 and a text,
// since a warning does not refuse the header.
struct HeaderRuleCase {
  const char* name;
  bool table;
  const char* our, *client_state, *client_regno, *client_ssd;
  int kind;
  int result;
  const char* shown;  // a text the pop-ups hold, "" none
};

TEST_P(EcRowsTest, HeaderRules) {
  fw::syskey_write("ECSTATE", "IT");
  fw::syskey_write("NONECSTATE", "XX");
  // IT is the one state with a number in the settings. With the switch off, blank states therefore
  // pass on the home state IT, while DE is refused for having no number.
  fw::syskey_write("VATREGIT", "IT123");
  fw::syskey_write("SL_INSTAL", "YES");
  // CH is stored as a non-member and QQ is not stored at all. The rules tell the two apart: CH
  // with a number gives the non-EC message, QQ the one that names the country.
  Load("ecvreg.m",
       "state,intra_country,ec_member,vat_reg_no\nIT,IT,Y,IT123\nFR,FR,Y,FR1\nCH,CH,N,\n");
  const HeaderRuleCase cases[] = {
      {"switch off, all blank: home regno", false, "", "", "", "", 8, -1, ""},
      {"switch off, no regno for state", false, "DE", "", "", "", 8, 0, "no VAT registration"},
      {"switch off, non-EC client with number", false, "IT", "XX", "N1", "", 8, 0,
       "non-EC state"},
      {"switch off, EC client without number", false, "IT", "FR", "", "FR", 8, 0, "or neither"},
      {"switch off, blank state with number", false, "IT", "", "N1", "", 8, 0, "or neither"},
      {"switch off, states differ warns", false, "IT", "FR", "F1", "DE", 8, -1,
       "despatch state"},
      {"switch off, kind 9 does not warn", false, "IT", "FR", "F1", "DE", 9, -1, ""},
      {"switch on, blank state with number", true, "IT", "", "N1", "", 8, -1, ""},
      {"switch on, unknown client SSD state", true, "IT", "FR", "F1", "QQ", 8, 0,
       "Country QQ"},
      {"switch on, kind 9 skips SSD state", true, "IT", "FR", "F1", "QQ", 9, -1, ""},
      {"switch on, non-member client with number", true, "IT", "CH", "C1", "", 8, 0,
       "non-EC state"},
      {"switch on, our state not a member", true, "CH", "", "", "", 8, 0, "not an EC member"},
  };
  for (const auto& c : cases) {
    StateTable(c.table);
    // The order matters: the reset comes after the switch has changed, and EC trade is asked for
    // again after the reset, so that a case does not work with the answers of the one before.
    ec_trade_reset();
    ASSERT_EQ(ec_trade_in_use(), -1);
    char row[echeader::kRowLength] = {};
    std::strcpy(row, "ORD1");
    std::strcpy(row + echeader::kOurVatState, c.our);
    std::strcpy(row + echeader::kClientVatState, c.client_state);
    std::strcpy(row + echeader::kClientVatRegNo, c.client_regno);
    std::strcpy(row + echeader::kClientSsdState, c.client_ssd);
    *fw::Getfnkey() = 9;
    int result = 99;
    int field = 0;
    std::string shown = Shown([&] { result = ec_header_valid(row, c.kind, 1, &field); });
    EXPECT_EQ(result, c.result) << c.name << ": " << shown;
    if (c.shown[0] == '\0') {
      EXPECT_EQ(shown, "") << c.name;
    } else {
      EXPECT_NE(shown.find(c.shown), std::string::npos) << c.name << ": " << shown;
    }
    *fw::Getfnkey() = 1;
    EXPECT_EQ(ec_header_valid(row, c.kind, 1, &field), -1) << c.name;  // only F9 checks
  }
}

TEST_P(EcRowsTest, PartyRules) {
  fw::syskey_write("NONECSTATE", "XX");
  Load("ecvreg.m", "state,intra_country,ec_member\nIT,IT,Y\nCH,CH,N\n");
  // The function key is part of the case because it decides which rules run. With F1 a customer in
  // CH passes in spite of its number, yet the unknown SSD state QQ of a supplier is refused even
  // then.
  struct Case {
    const char* name;
    bool table;
    int supplier, key;
    const char* reg_state, *reg_no, *ssd;
    int result;
    const char* shown;
  } cases[] = {
      {"customer, non-EC with number, checks go on", true, 0, 9, "CH", "C1", "QQ", 0,
       "non-EC state"},
      {"customer, EC state without number", true, 0, 9, "IT", "", "", 0, "or neither"},
      {"customer, unknown state", true, 0, 9, "QQ", "", "", 0, "State QQ"},
      {"customer, F1 skips registration rules", true, 0, 1, "CH", "C1", "", -1, ""},
      {"supplier, registration rules never apply", true, 1, 9, "CH", "C1", "", -1, ""},
      {"supplier, unknown SSD state", true, 1, 1, "", "", "QQ", 0, "Country QQ"},
      {"switch off, states differ warns", false, 0, 9, "IT", "I1", "FR", -1,
       "arrival state"},
      {"switch off, valid", false, 0, 9, "IT", "I1", "IT", -1, ""},
  };
  for (const auto& c : cases) {
    StateTable(c.table);
    char row[ecparty::kRowLength] = {};
    std::strcpy(row, "P1");
    std::strcpy(row + ecparty::kVatRegState, c.reg_state);
    std::strcpy(row + ecparty::kVatRegNo, c.reg_no);
    std::strcpy(row + ecparty::kSsdState, c.ssd);
    *fw::Getfnkey() = c.key;
    int result = 99;
    std::string shown = Shown([&] { result = ec_party_valid(row, c.supplier); });
    EXPECT_EQ(result, c.result) << c.name << ": " << shown;
    if (c.shown[0] == '\0') {
      EXPECT_EQ(shown, "") << c.name;
    } else {
      EXPECT_NE(shown.find(c.shown), std::string::npos) << c.name << ": " << shown;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, EcRowsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
