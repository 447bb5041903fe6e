// The supplier maintenance driven in-process with scripted keys on a fresh
// company of each engine: its pages, keys, sub-screens, checks and change
// log, and the rules beneath them (payment days, tax codes, settlement
// discounts, certificates, free text, contacts).
#include "maintenance/supplier_maint.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "fixtures/company.h"
#include "fixtures/program_end.h"
#include "foundation/scripted_keys.h"
#include "foundation/systemkeys.h"
#include "framework/browse_db.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "maintenance/party_services.h"
#include "maintenance/plcont.h"
#include "maintenance/plsupp.h"
#include "maintenance/setdisc.h"
#include "maintenance/text_maint.h"
#include "posting/plcit.h"
#include "table/handles.h"

namespace tp {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class SupplierMaintTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    setenv("TALLYPORT_TODAY", "14/12/2026", 1);
    setenv("TALLYPORT_TIME", "10:00:00", 1);
    tptest::EngineTest::SetUp();
    if (IsSkipped()) return;
    fw::set_unattended(false);
    fw::use_db_browse_source();
    plsupp_handle_reset();
    party_services_reset();
    ASSERT_EQ(fw::syskey_write("PLPAYTYPE", "C"), 0);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      plsupp_handle(kHandleClose, 0);
      plsupp_handle_reset();
    }
    fw::reset_reports();
    fw::reset_screen();
    tptest::EngineTest::TearDown();
    unsetenv("TALLYPORT_TODAY");
    unsetenv("TALLYPORT_TIME");
    fw::reset_settings();
  }
  void Load(const char* table, const std::string& csv) {
    const std::string file = company().dir() + "/load.csv";
    std::ofstream(file) << csv;
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file, nullptr, &error)) << error;
  }
  static std::string Dump(const char* table) {
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(fw::dump_csv(table, out, &error)) << error;
    return out.str();
  }
  // Rows of a dump without its heading line.
  static size_t Rows(const char* table) { return Occurrences(Dump(table), "\n") - 1; }
  // Runs the maintenance with `keys`; the transcript of its screens.
  static std::string Run(const std::vector<std::string>& keys, const char* mode = "",
                         const char* number = "") {
    tptest::ScriptedKeys script(keys);
    const fw::ProgramEnd end = tptest::program_end([&] { supplier_maintenance(mode, number); });
    EXPECT_EQ(end.status, -1) << end.message;
    return script.Transcript();
  }
  static std::string RunLog() { return ReadAll(fw::run_log_path()); }
  // Certificates in use, with a calendar whose next year starts 01/01/27.
  void UseCertificates() {
    ASSERT_EQ(fw::syskey_write("PLCIT", "YES"), 0);
    ASSERT_EQ(fw::syskey_write("PLYEAR", "26"), 0);
    ASSERT_EQ(fw::syskey_write("FINPERCAL", "MONTHLY"), 0);
    Load("cecaldr.m",
         "calendar,year,period,start_date\nMONTHLY,2026,01,20260101\nMONTHLY,2027,01,20270101\n");
  }
};

TEST_P(SupplierMaintTest, EndToEndTwoSuppliersPayingThroughOneAndTheirDeletion) {
  UseCertificates();
  // S1 created with a certificate, contacts and free text.
  std::string shown = Run({
      "S1", "<F9>",                                  // number: a new supplier
      "Supplier one", "1 High Street",               // name, address 1
      "<F3>", "<F4>", "LIC1", "30/06/27", "<F9>",    // a certificate
      "<F1>",                                        // leave the certificates
      "<F4>", "Ann", "Buyer", "0101", "<F9>",        // contacts
      "<F6>", "First note", "Second note", "<F9>",   // free text
      "<F9>", "<F9>",                                // both pages accepted: saved
      // S1 amended: a new name.
      "S1", "<F9>", "Supplier One Ltd", "<F9>", "<F9>",
      // S2 created, paying through S1.
      "S2", "<F9>", "Supplier two", "<TAB>", "<TAB>", "<TAB>", "<TAB>", "<TAB>", "<TAB>",
      "S1", "<F9>", "<F9>",
      // S1's deletion is refused: S2 pays through it.
      "S1", "<F9>", "<F5>", "y", "<F9>", "<ENTER>", "<F1>",
      // S2 is deleted.
      "S2", "<F9>", "<F5>", "y", "<F9>", "<ENTER>",
      "<F1>",
  });
  const std::string suppliers = Dump("plsupp.m");
  EXPECT_NE(suppliers.find("S1,,Supplier One Ltd,1 High Street"), std::string::npos)
      << suppliers << shown;
  EXPECT_EQ(suppliers.find("S2,"), std::string::npos) << suppliers;
  EXPECT_EQ(Rows("plsupp.m"), 1u);
  EXPECT_NE(Dump("plcont.m").find("S1,Ann,,,,,Buyer,,,,,0101,"), std::string::npos)
      << Dump("plcont.m");
  EXPECT_EQ(Dump("plstxt.m"),
            "line_key,text,statement\nS1        1,First note,n\nS1        2,Second note,n\n");
  // The certificate band (capped at the ledger year's last day), and the
  // global and expired bands; the supplier's flag says it has certificates.
  const std::string bands = Dump("plcit.m");
  EXPECT_EQ(Rows("plcit.m"), 3u) << bands;
  EXPECT_NE(bands.find("S1,00000000,"), std::string::npos) << bands;
  EXPECT_NE(bands.find("S1,99999999,"), std::string::npos) << bands;
  EXPECT_NE(bands.find("LIC1"), std::string::npos) << bands;
  EXPECT_NE(bands.find("30/06/27"), std::string::npos) << bands;
  EXPECT_NE(suppliers.find(",Y,"), std::string::npos) << suppliers;
  EXPECT_NE(shown.find("Another supplier is paid through this supplier"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("Supplier deleted"), std::string::npos) << shown;
  const std::string log = RunLog();
  EXPECT_EQ(Occurrences(log, "Supplier S1 Supplier one created"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "Supplier S1 Supplier One Ltd amended"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "Supplier S2 Supplier two created"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "Supplier S2 Supplier two deleted"), 1u) << log;
  EXPECT_EQ(Occurrences(log, "Supplier S1 Supplier One Ltd deleted"), 0u) << log;
}

INSTANTIATE_TEST_SUITE_P(Engines, SupplierMaintTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
