// The sales-invoice import "sl:slinvif" run unattended over one input file,
// read as fixed columns and then as comma-separated fields, with calculated
// VAT, local values and line analysis codes switched on, posting asked for:
// header and detail fields, every check made of them, page changes, the VAT
// calculation, the end-of-document checks and the batch list.
#include <filesystem>
#include <string>
#include <vector>

#include "framework/company_store.h"
#include "framework/syskeys.h"
#include "fuzz/fuzz_env.h"
#include "tp_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool set_up = [] {
    tpfuzz::Company();
    for (auto [k, v] : {std::pair{"SLPERIOD", "01"},
                        {"SLYEAR", "26"},
                        {"SLCURRTYPE", "1"},
                        {"SLIFAUDIT", "slinvif.log"},
                        {"SLIASCDONE", "import/slinv/done/"},
                        {"SLIDEFAULT", "4000"},
                        {"SLLASTINV", "0000"},
                        {"SLICALCVAT", "YES"},
                        {"SLIMPLOCAL", "YES"},
                        {"SLIMPDETAN", "YES"},
                        {"SLICALCDUE", "YES"},
                        {"SLCREDCAT", "E030"},
                        {"SLCDEFAULT", "CUST01"}}) {
      fw::syskey_write(k, v);
    }
    tpfuzz::WriteCompanyFile("slcust.csv",
                             "customer,alpha,name,currency\nCUST01,A,First,\nCUST02,B,Second,\n");
    std::string error;
    if (!fw::load_csv("slcust", tpfuzz::Company() + "/slcust.csv", nullptr, &error) ||
        !fw::load_csv("ce_currency",
                      std::string(TP_SOURCE_DIR) + "/resources/demo/tables/ce_currency.csv",
                      nullptr, &error)) {
      __builtin_trap();
    }
    return true;
  }();
  (void)set_up;
  for (const char* type : {"F", "C"}) {
    tpfuzz::WriteCompanyFile("import/slinv/done/.keep", "");
    tpfuzz::WriteCompanyFile("import/slinv/FUZZ.TXT", tpfuzz::Input(data, size));
    tpfuzz::RunProgram({"sl:slinvif", "FUZZ.TXT", "", "y", type});
  }
  for (const char* table : {"slfiles/slinv.m", "slfiles/slanal.m"}) tpfuzz::ResetRuns(table);
  // The input and the files the runs moved go; the folders stay.
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (auto& e :
       std::filesystem::recursive_directory_iterator(tpfuzz::Company() + "/import/slinv", ec)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  for (const auto& f : files) std::filesystem::remove(f, ec);
  return 0;
}
