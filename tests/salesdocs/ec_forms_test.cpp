// The EC-trade entry forms driven with scripted keys and the shipped forms,
// on both engines.
#include "salesdocs/ec_forms.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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
#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "salesdocs/ec_trade.h"
#include "table/handles.h"

namespace tp {
namespace {

namespace fs = std::filesystem;

// Drives the EC-trade forms with scripted keys and checks three things: the returned result, the
// transcript of the screen and the rows left in the tables. A test loads any starting rows from
// CSV, calls the form through Run, and reads the tables back with Dump, which closes all files
// first. In entry mode the forms answer -1 when the entry is taken and 0 when the user leaves,
// erases the row or the write fails. Results start at 99 so that a form that never ran cannot pass
// for either.
class EcFormsTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    // A skip raised in the base SetUp returns only from that function, so it has to be tested
    // again here before any company data is used.
    if (IsSkipped()) return;
    fw::set_unattended(false);
    fw::use_db_browse_source();
    setenv("TALLYPORT_FEATURES", " ", 1);
    for (auto [k, v] : {std::pair{"SLFILESDD", "slfiles/"}, {"PLFILESDD", "plfiles/"},
                        {"CEFILESDD", "cefiles/"}, {"STFILESDD", "stfiles/"},
                        {"POFILESDD", "pofiles/"}, {"OPFILESDD", "opfiles/"},
                        {"SL_INSTAL", "YES"}, {"ECSTATE", "GB"}, {"NONECSTATE", "XX"},
                        {"VATREGGB", "GB123456789"}, {"STECKGDEC", "2"}, {"STECSUDEC", "1"}}) {
      fw::syskey_write(k, v);
    }
    // The resets follow the environment and system keys, so that answers kept from an earlier test
    // are not used with the new settings.
    ec_trade_reset();
    features_reset_caches();
    company_dirs_reset_caches();
    sop_audit_reset();
    // Run checks after each form that the module is again the one set here.
    fw::setapp("op", "caller");
    // The forms under test need EC trade switched on; a wrong setup stops here instead of showing
    // up later as odd form results.
    ASSERT_EQ(ec_trade_in_use(), -1);
  }
  void TearDown() override {
    // Tables are closed before their caches and settings are dropped, and the base TearDown runs
    // last because the company used here belongs to it.
    file_close_all();
    ec_trade_reset();
    sop_audit_reset();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    fw::reset_screen();
    tptest::EngineTest::TearDown();
  }
  void Load(const char* table, const std::string& csv) {
    fs::path file = fs::path(company().dir()) / (std::string(table) + ".csv");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before load_csv reads it. A failed ASSERT below returns from Load only, and the test itself
    // goes on.
    std::ofstream(file) << csv;
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file.string(), nullptr, &error)) << error;
  }
  static std::string Dump(const char* table) {
    // Closing every file means the dump does not go through a handle the form still has open.
    // Since this function returns a string it can only use EXPECT, and after a failure it returns
    // whatever was written.
    file_close_all();
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(fw::dump_csv(table, out, &error)) << error;
    return out.str();
  }
  // Runs `fn` with scripted `keys`; the transcript.
  template <typename Fn>
  static std::string Run(const std::vector<std::string>& keys, Fn fn) {
    // The script must exist before fn runs and until the transcript is taken, because the form
    // gets its keys from it.
    tptest::ScriptedKeys script(keys);
    fn();
    EXPECT_STREQ(fw::Get_module(), "op");  // the caller's application is back
    return script.Transcript();
  }
};

TEST_P(EcFormsTest, SupplierPartyFormHasNoRegistrationFieldsAndWrites) {
  int result = 99;
  // The second argument of ec_custsupp_edit picks the party: 1 is a supplier in plsuppe.m, 0 a
  // customer in slcuste.m. The four texts fill the state, terms, nature and transport, and F9
  // accepts them.
  const std::string t = Run({"FR", "EXW", "11", "3", "<F9>"},
                            [&] { result = ec_custsupp_edit("SUP1", 1, kEcEntry, ""); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(t.find("EC_vatreg"), std::string::npos) << t;
  EXPECT_NE(t.find("field 1 EC_state"), std::string::npos) << t;
  EXPECT_NE(t.find("Despatch state"), std::string::npos) << t;
  const std::string rows = Dump("plsuppe.m");
  // The two empty columns after the key are the registration number and its state, which the
  // supplier form does not ask for.
  EXPECT_NE(rows.find("SUP1,,,FR,EXW,11,3"), std::string::npos) << rows;
}

TEST_P(EcFormsTest, F5ErasesTheSuppliersRowNotTheCustomers) {
  // The same key is stored in both tables, so erasing from the wrong one would be noticed.
  Load("plsuppe.m", "supplier,ssd_state\nP1,FR\n");
  Load("slcuste.m", "customer,ssd_state\nP1,DE\n");
  int result = 99;
  const std::string t =
      Run({"<F5>", "y"}, [&] { result = ec_custsupp_edit("P1", 1, kEcEntry, ""); });
  // F5 asks for confirmation, and after the y the form ends with 0, not -1, although the erasure
  // succeeded.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Dump("plsuppe.m").find("P1"), std::string::npos);
  EXPECT_NE(Dump("slcuste.m").find("P1,"), std::string::npos);
}

TEST_P(EcFormsTest, CustomerPartyFormChecksTheRegistration) {
  int result = 99;
  // An EC state without a number is refused; with one it is written.
  const std::string t = Run({"FR", "", "FR", "", "", "", "<F9>", "<ENTER>", "FR", "FR12345", "<F9>"},
                            [&] { result = ec_custsupp_edit("C1", 0, kEcEntry, nullptr); });
  EXPECT_EQ(result, -1) << t;
  EXPECT_NE(t.find("field 1 EC_vatreg_state"), std::string::npos) << t;
  EXPECT_NE(t.find("or neither"), std::string::npos) << t;
  // The form asks for the registration state before the number, while the row stores the number
  // first. The first pass gives state FR with an empty number, so F9 is refused; ENTER clears the
  // message, and FR with FR12345 then passes. The display run below relies on this row.
  EXPECT_NE(Dump("slcuste.m").find("C1,FR12345,FR,FR"), std::string::npos) << Dump("slcuste.m");
  // Display mode shows the row and waits.
  const std::string shown = Run({"<F1>"}, [&] { result = ec_custsupp_edit("C1", 0, kEcDisplay, nullptr); });
  EXPECT_EQ(result, -1);
  EXPECT_NE(shown.find("FR12345"), std::string::npos) << shown;
}

TEST_P(EcFormsTest, ItemFormWeightsFromStock) {
  fw::syskey_write("STECWEIGHT", "YES");
  int result = 99;
  // A stock item shows the stock weight and does not ask for it.
  std::string t = Run({"Y", "", "84713000", "", "CN", "<F9>"},
                      [&] { result = ec_item_edit("W1P1", kEcStockItem, 2.345, kEcEntry); });
  EXPECT_EQ(result, -1);
  // The search includes the input format after the name, because the weight may be shown as long
  // as it is not asked for.
  EXPECT_EQ(t.find("EC_weight N13.2"), std::string::npos) << t;
  EXPECT_EQ(t.find("EC_our_ssd_state"), std::string::npos) << t;  // not for stock items
  std::string rows = Dump("stocke.m");
  // The weight passed in, 2.345, is stored with two decimals as 2.35.
  EXPECT_NE(rows.find("W1P1,84713000,CN,,Y,,2.35,0"), std::string::npos) << rows;
  // A purchase service asks for its weight.
  t = Run({"", "99", "4.5", "2", "DE", "FR", "<F9>"},
          [&] { result = ec_item_edit("SV1", kEcPurchaseService, 2.345, kEcEntry); });
  EXPECT_EQ(result, -1);
  EXPECT_NE(t.find("EC_weight"), std::string::npos) << t;
  // The trailing blank makes the search match this exact name and not a longer one that begins
  // with it.
  EXPECT_EQ(t.find("EC_process_ind "), std::string::npos) << t;
  rows = Dump("poserve.m");
  // The typed weight 4.5 is stored, not the 2.345 passed by the caller.
  EXPECT_NE(rows.find("SV1,99,DE,FR,,,4.5,2"), std::string::npos) << rows;
}

TEST_P(EcFormsTest, ItemFormStatisticalIndicator) {
  int result = 99;
  // X is refused at F9, ENTER clears the message, and the blank typed next is a valid indicator,
  // so the second F9 writes the row.
  const std::string t = Run({"X", "<F9>", "<ENTER>", "", "<F9>"}, [&] {
    result = ec_item_edit("SV2", kEcSalesService, 0, kEcEntry);
  });
  EXPECT_EQ(result, -1);
  EXPECT_NE(t.find("must be blank, Y, N, E or S"), std::string::npos) << t;
  EXPECT_NE(Dump("opserve.m").find("SV2,"), std::string::npos);
}

TEST_P(EcFormsTest, InvoiceHeaderNeverShowsTheClientSsdState) {
  // The customer does have an SSD state, so an empty one on the invoice shows that it was left out
  // on purpose and not merely missing.
  Load("slcuste.m", "customer,vat_reg_no,vat_reg_state,ssd_state\nC1,FR999,FR,FR\n");
  int result = 99;
  std::string t = Run({"<F1>"}, [&] {
    result = ec_head_edit("INV1", "C1", "C1", kEcInvoiceHeader, kEcEntry, -1, 0, nullptr, 1);
  });
  // F1 leaves without accepting. The silent call below then makes the row with no keys at all,
  // which is why it is not wrapped in Run.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(t.find("field 4"), std::string::npos) << t;
  EXPECT_EQ(t.find("EC_client_ssd_state S3"), std::string::npos) << t;
  // Silently made: the customer's registration, no SSD state.
  EXPECT_EQ(ec_head_edit("INV1", "C1", "C1", kEcInvoiceHeader, kEcSilent, -1, 0, nullptr, 1), -1);
  const std::string rows = Dump("slinvhe.m");
  // The newline is part of the search so that the last column, the client's SSD state, is proved
  // empty.
  EXPECT_NE(rows.find("INV1,GB,FR,FR999,\n"), std::string::npos) << rows;
}

TEST_P(EcFormsTest, NewSalesOrderHeaderIsAuditedOncePerFlaggedColumn) {
  fw::syskey_write("CEAUSEQNO", "0");
  // Only columns with Y under on_create count for a new header. That holds for our_vat_state and
  // client_vat_state but not for client_ssd_state, hence two lines below.
  Load("opaudd.m",
       "table_name,column_name,on_create,on_amend,on_delete,reason_type\n"
       "sop_header_ec,our_vat_state,Y,Y,N,\nsop_header_ec,client_vat_state,Y,N,N,\n"
       "sop_header_ec,client_ssd_state,N,Y,N,\n");
  Load("slcuste.m", "customer,vat_reg_no,vat_reg_state,ssd_state\nC1,FR999,FR,FR\n");
  int result = 99;
  const std::string t = Run({"<F9>"}, [&] {
    result = ec_head_edit("ORD1", "C1", "C1", kEcOrderHeader, kEcEntry, -1, 0, nullptr, 1);
  });
  EXPECT_EQ(result, -1) << t;
  EXPECT_NE(t.find("Despatch state"), std::string::npos) << t;
  EXPECT_NE(t.find("GB123456789"), std::string::npos) << t;  // our registration shown
  sop_audit_reset();
  const std::string audit = Dump("opaud.m");
  size_t lines = 0;
  // Each created column leaves one line with the event C between commas, so counting that text
  // counts the audit lines.
  for (size_t at = audit.find(",C,"); at != std::string::npos; at = audit.find(",C,", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2u) << audit;
  EXPECT_NE(audit.find(",C,our_vat_state,"), std::string::npos) << audit;
  EXPECT_NE(audit.find(",C,client_vat_state,"), std::string::npos) << audit;
}

TEST_P(EcFormsTest, SalesOrderHeaderIsOfferedTheCustomersRegistration) {
  Load("slcuste.m", "customer,vat_reg_no,vat_reg_state,ssd_state\nC1,FR999,FR,FR\nC2,,,DE\n");
  int result = 99;
  // The party without registration gives a blank client; the customer's is
  // offered on F9 and taken.
  const std::string t = Run({"<F9>", "<F9>"}, [&] {
    result = ec_head_edit("ORD2", "C2", "C1", kEcOrderHeader, kEcEntry, -1, 0, nullptr, 0);
  });
  EXPECT_EQ(result, -1) << t;
  EXPECT_NE(t.find("VAT registered in FR"), std::string::npos) << t;
  const std::string rows = Dump("opheade.m");
  // The row mixes two parties: FR and FR999 come from customer C1, while the SSD state DE comes
  // from party C2.
  EXPECT_NE(rows.find("ORD2,GB,FR,FR999,DE"), std::string::npos) << rows;
}

TEST_P(EcFormsTest, WarehouseAndPurchaseOrderHeader) {
  int result = 99;
  std::string t = Run({"FR", "DE", "<F9>", "<ENTER>"}, [&] { result = ec_wh_edit("W1", 0); });
  EXPECT_EQ(result, -1);
  // Differing states only bring a warning: ENTER acknowledges it and the row is still written with
  // FR and DE.
  EXPECT_NE(t.find("warehouse differ"), std::string::npos) << t;
  EXPECT_NE(Dump("stkwhe.m").find("W1,FR,DE,1"), std::string::npos);
  EXPECT_EQ(ec_pohead_edit("PO1", kEcSilent), -1);
  // The silent call fills in the home state, which SetUp set to GB through ECSTATE.
  EXPECT_NE(Dump("poheade.m").find("PO1,GB"), std::string::npos);
  // Only GB has a registration number among the system keys, so DE is refused at F9. ENTER clears
  // the message, F1 leaves with 0, and the stored row must still say GB.
  t = Run({"DE", "<F9>", "<ENTER>", "<F1>"}, [&] { result = ec_pohead_edit("PO1", kEcEntry); });
  EXPECT_EQ(result, 0);
  EXPECT_NE(t.find("no VAT registration number for state DE"), std::string::npos) << t;
  EXPECT_NE(Dump("poheade.m").find("PO1,GB"), std::string::npos);
}

TEST_P(EcFormsTest, StockTransferHeaderAndLines) {
  char block[ectransfer::kLength] = {};
  // The ten characters are copied without a terminator; the block is a fixed layout, and the line
  // digit is put in separately further down.
  std::memcpy(block, "MOV0000001", 10);
  int result = 99;
  Run({"DDP", "11", "3", "<F9>"}, [&] { result = ec_transfer_head_edit(block); });
  EXPECT_EQ(result, -1);
  // The header form writes its answers into the caller's block and not to a table; the line calls
  // below pick them up from there.
  EXPECT_STREQ(block + ectransfer::kDeliveryTerms, "DDP");
  EXPECT_STREQ(block + ectransfer::kNature, "11");
  EXPECT_STREQ(block + ectransfer::kTransport, "3");
  Load("stocke.m", "item_key,stat_ind\nW1P1,S\n");
  // The line digit completes the row key: MOV0000001 with 0 gives MOV00000010, and with 2 gives
  // MOV00000012.
  block[ectransfer::kLineDigit] = '0';
  EXPECT_EQ(ec_transfer_line_edit(block, kEcSilent, -1, 0, "W1P1"), -1);
  block[ectransfer::kLineDigit] = '2';
  std::string t = Run({"X", "<ENTER>", "<ENTER>", "<ENTER>", "<F9>", "<ENTER>", "N", "<F9>"},
                      [&] { result = ec_transfer_line_edit(block, kEcEntry, -1, 0, "W1P1"); });
  EXPECT_EQ(result, -1);
  EXPECT_NE(t.find("mode_of_transport"), std::string::npos) << t;
  EXPECT_NE(t.find("must be blank, Y, N, E or S"), std::string::npos) << t;
  const std::string rows = Dump("stkaude.m");
  // The silent line takes its indicator S from the stock item. The entered line has X refused and
  // N accepted, and both carry the header's DDP, 11 and 3.
  EXPECT_NE(rows.find("MOV00000010,S,,,DDP,11,3"), std::string::npos) << rows;
  EXPECT_NE(rows.find("MOV00000012,N,,,DDP,11,3"), std::string::npos) << rows << t;
  // One line shown: its mode of transport under the display name.
  t = Run({"<F1>"}, [&] { result = ec_transfer_line_edit(block, kEcDisplay, -1, 0, "W1P1"); });
  EXPECT_EQ(result, -1);
}

TEST_P(EcFormsTest, StateBrowsePresetsTheRegistrationWithTheStateTable) {
  setenv("TALLYPORT_FEATURES", "DA0370", 1);
  // The feature list is cached, so a change to the environment counts only after this reset.
  features_reset_caches();
  Load("ecvreg.m", "state,intra_country,description,ec_member,vat_reg_no\n"
                   "FR,FR,France,Y,FR555\nDE,DE,Germany,Y,DE777\n");
  int result = 99;
  // F2 on the registration state browses the states (DE, FR): the second is
  // chosen, its recorded number preset; F2 on the SSD state browses the
  // Intrastat countries.
  const std::string t = Run({"<F2>", "<DOWN>", "<F9>", "<ENTER>", "<ENTER>", "<F2>", "<F9>", "<F9>"},
                            [&] { result = ec_custsupp_edit("C1", 0, kEcEntry, nullptr); });
  EXPECT_EQ(result, -1) << t;
  EXPECT_NE(t.find("EC states"), std::string::npos) << t;
  // The second browse is accepted without moving, so its first row, DE, becomes the SSD state,
  // while the registration stays FR with FR555.
  EXPECT_NE(Dump("slcuste.m").find("C1,FR555,FR,DE,"), std::string::npos) << Dump("slcuste.m") << t;
}

TEST_P(EcFormsTest, AFailedWriteIsReportedAndAnswersNo) {
  // The warehouse table cannot be opened: nothing is read, the write fails.
  file_close_all();
  fw::syskey_write("STFILESDD", "/nonexistent/dir/");
  company_dirs_reset_caches();
  int result = 99;
  const std::string t = Run({"FR", "FR", "<F9>", "<ENTER>"}, [&] { result = ec_wh_edit("W1", 0); });
  // The entry itself was accepted with F9, so the 0 comes from the failed write; ENTER
  // acknowledges its message.
  EXPECT_EQ(result, 0) << t;
  EXPECT_NE(t.find("could not be written to stkwhe.m"), std::string::npos) << t;
}

// Runs every test of the fixture once for each engine, with the engine in the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, EcFormsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
