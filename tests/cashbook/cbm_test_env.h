// Test helpers of the cash-book payment and receipt module: a company per
// engine with the demo calendar, VAT codes and cash-book keys, two banks
// with nominal codes, the nominal ledger keys and codes the posting needs,
// runs of the module with scripted keys, and readers of its tables.
#ifndef TP_TESTS_CASHBOOK_CBM_TEST_ENV_H_
#define TP_TESTS_CASHBOOK_CBM_TEST_ENV_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cashbook/cb_module.h"
#include "cashbook/cb_posting.h"
#include "cashbook/cbm_state.h"
#include "fixtures/company.h"
#include "fixtures/program_end.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/nl_validation.h"
#include "foundation/systemkeys.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "nominal/nl_test_env.h"
#include "programs/cb_test_env.h"
#include "programs/cbpmtif.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "tp_paths.h"

namespace tp {
namespace cbmtest {

namespace fs = std::filesystem;

// A company like the demo company, today 10/01/2026, with the nominal
// ledger installed and the cash book posting to it.
class CbmTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    setenv("TALLYPORT_TODAY", "10/01/2026", 1);
    setenv("TALLYPORT_TIME", "09:30:00", 1);
    unsetenv("TALLYPORT_KEYS");
    unsetenv("TALLYPORT_GROUP");
    unsetenv("INTPHASE");
    unsetenv("CBM_CRASH_AFTER_P");
    tptest::EngineTest::SetUp();
    if (IsSkipped()) return;
    calendar_reset_caches();
    tptest::Features("");
    fs::path demo = fs::path(TP_SOURCE_DIR) / "resources/demo";
    std::ifstream keys(demo / "syskeys.txt");
    std::string line;
    while (std::getline(keys, line)) {
      if (line.empty() || line[0] == '#') continue;
      size_t b = line.find(' ');
      fw::syskey_write(line.substr(0, b).c_str(), fw::demo_text(line.substr(b + 1)).c_str());
    }
    for (const char* t : {"cecaldr", "cevat", "ce_currency"}) {
      std::string error;
      ASSERT_TRUE(
          fw::load_csv(t, (demo / "tables" / (std::string(t) + ".csv")).string(), nullptr, &error))
          << error;
    }
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NL_INSTAL", "YES"},     {"CBNLPOST", "YES"},      {"NLBASECURR", "GBP"},
             {"NLCURRTYPE", "1"},      {"NLCODESTR", "4"},       {"NLCCSTR", ""},
             {"NLACSTR", ""},          {"NLYEAR", "26"},         {"NLPERIOD", "01"},
             {"NLROUNDACC", "9999"},   {"NLROUNDTOL", "0"},      {"NLADJOPEN", "NO"},
             {"NLSEQUENCE", "0000000000"}, {"NLSEQGROUP", "0000000000"},
             {"NLGROUPNO", "0000000000"}, {"SECURITY", "NO"},    {"CONNLDISCR", "NO"},
             {"NLMULTI", "NO"},        {"CBPERIOD", "01"},       {"CBYEAR", "26"},
             {"CBTRHIST", "NO"},       {"CBCSHPOST", "NO"},      {"CECHEQNUM", "6"},
             {"CBCHEQREM", "C"},       {"CBLASTPAY", "00000000"}, {"CBLASTREC", "00000000"}}) {
      ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
    }
    syskey_cache_clear();
    for (const char* code : {"1200", "1300", "2200", "4000", "5000", "5001", "9999"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    Bank("BANK1", "Main current account", "1200");
    Bank("BANK2", "Deposit account", "1300");
  }
  void TearDown() override {
    fw::reset_reports();
    fw::reset_screen();
    tptest::EngineTest::TearDown();
    unsetenv("TALLYPORT_TODAY");
    unsetenv("TALLYPORT_TIME");
    unsetenv("TALLYPORT_KEYS");
    unsetenv("TALLYPORT_GROUP");
    unsetenv("INTPHASE");
    unsetenv("CBM_CRASH_AFTER_P");
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    calendar_reset_caches();
    syskey_cache_clear();
    fw::reset_settings();
  }

  fs::path Dir() const { return company().dir(); }

  static void Key(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0) << name;
    syskey_cache_clear();
  }

  // A bank of cbbank.m with its name and nominal code.
  static void Bank(const char* code, const char* name, const char* nominal) {
    std::vector<char> row(cbbankrow::kRowLength, '\0');
    std::snprintf(row.data(), 17, "%-16.16s", code);
    std::snprintf(row.data() + 16, 31, "%s", name);
    std::snprintf(row.data() + kCbbankNominal, 17, "%s", nominal);
    ASSERT_EQ(file_write(kCbbankTable, 2, row.data(), 0), 1);
  }

  // Runs the module with `keys` (one scripted entry a line); the program's
  // end (status -1 when it returned without ending the program).
  fw::ProgramEnd RunModule(const char* type, const char* batch,
                           const std::vector<std::string>& keys) {
    const fs::path keys_file = Dir() / "keys.txt";
    {
      std::ofstream out(keys_file, std::ios::trunc);
      for (const auto& k : keys) out << k << "\n";
    }
    setenv("TALLYPORT_KEYS", keys_file.c_str(), 1);
    fw::reset_settings();
    fw::reset_screen();
    company().MakeCurrent();
    fw::ProgramEnd end = tptest::program_end([&] { pay_receipt_entry(type, batch, nullptr); });
    fw::reset_screen();
    unsetenv("TALLYPORT_KEYS");
    fw::reset_settings();
    company().MakeCurrent();
    if (fw::dbi_in_transaction()) fw::dbi_abortx();
    close_all();
    transcript_ = cbtest::ReadFile(Dir() / "keys.txt.transcript");
    return end;
  }

  // The rows of a table in key order.
  static std::vector<std::string> Rows(const char* path, size_t length) {
    return cbtest::TableRows(path, length);
  }
  std::vector<std::string> BatchRows() { return Rows("cbfiles/cbbatch.m", 1632); }
  // The control row of `batch`, empty when there is none.
  std::string Control(const std::string& batch) {
    for (auto& r : BatchRows()) {
      if (r.compare(0, 32, cbm_control_key(batch)) == 0) return r;
    }
    return "";
  }
  // Writes a control row of `batch` with its type and status.
  static void PutControl(const std::string& batch, char type, char status) {
    std::vector<char> row(1632, '\0');
    std::memcpy(row.data(), cbm_control_key(batch).data(), 32);
    row[cbbatch::kRecordType] = type;
    row[cbmrow::kStatus] = status;
    ASSERT_EQ(file_write(kCbbatchTable, 2, row.data(), 0), 1);
  }
  char AuditEvent(const std::string& batch) {
    for (auto& r : Rows("cbfiles/cbbataud.m", kCbbataudLength)) {
      if (r.compare(0, batch.size(), batch) == 0) return r[9];
    }
    return ' ';
  }
  bool Shows(const std::string& text) const {
    return transcript_.find(text) != std::string::npos;
  }
  static std::string Msg(const char* id, const char* arg = nullptr) { return cbm_msg(id, arg); }

  // The scripted entries of one payment item on the item screens.
  static std::vector<std::string> ItemKeys(const std::string& reference, const std::string& number,
                                           const std::string& name, const std::string& total,
                                           const std::vector<std::vector<std::string>>& lines) {
    std::vector<std::string> k = {reference, number, name, "1 High Street", "<F9>", total,
                                  "10/01/26", "", "", "", "10/01/26"};
    bool vat_line = false;
    for (const auto& l : lines) {
      k.insert(k.end(), l.begin(), l.end());
      vat_line = vat_line || (l.size() > 3 && l[3] == "V");
    }
    k.push_back("<F9>");
    // An item with a VAT line gets its VAT checked: the result is shown.
    if (vat_line) k.push_back("<ENTER>");
    return k;
  }

  std::string transcript_;
};

}  // namespace cbmtest
}  // namespace tp

#endif  // TP_TESTS_CASHBOOK_CBM_TEST_ENV_H_
