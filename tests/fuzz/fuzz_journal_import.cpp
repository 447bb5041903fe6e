// The nominal journal import "nl:nljrnif" run unattended over one input file,
// read as fixed columns and then as comma-separated fields, posting what
// balances: header and detail fields, every check made of them, page
// changes, the balance check and the posting of what passed.
#include <filesystem>
#include <string>

#include "framework/company_store.h"
#include "framework/syskeys.h"
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool set_up = [] {
    tpfuzz::Company();
    for (auto [k, v] : {std::pair{"NL_INSTAL", "YES"}, {"NLBASECURR", "GBP"},
                        {"NLCURRTYPE", "1"}, {"NLCODESTR", "4"}, {"NLYEAR", "26"},
                        {"NLPERIOD", "01"}, {"LASTPERIOD", "12"}, {"NLROUNDACC", "9999"},
                        {"NLROUNDTOL", "0"}, {"NLADJOPEN", "NO"}, {"NLINTVERBO", "YES"},
                        {"NLSEQUENCE", "0000000000"}, {"NLSEQGROUP", "0000000000"},
                        {"NLGROUPNO", "0000000000"}}) {
      fw::syskey_write(k, v);
    }
    tpfuzz::WriteCompanyFile("import/nljrn/done/.keep", "");
    tpfuzz::LoadTable("nlmast", "nominal_code,description,summarise\n2100,A,N\n5000,B,N\n9999,C,N\n");
    return true;
  }();
  (void)set_up;
  for (const char* type : {"F", "C"}) {
    tpfuzz::WriteCompanyFile("import/nljrn/FUZZ.TXT", tpfuzz::Input(data, size));
    tpfuzz::RunProgram({"nl:nljrnif", "FUZZ.TXT", "y", type});
  }
  for (const char* table : {"nlfiles/nljrn.m", "nlfiles/nljreg.m", "nlfiles/nljaud.m",
                            "nlfiles/nlanal.m"}) {
    tpfuzz::ResetRuns(table);
  }
  std::error_code ec;
  std::filesystem::remove_all(tpfuzz::Company() + "/import/nljrn", ec);
  return 0;
}
