// The sales-ledger receipts import "sl:slcshif" run unattended over one input
// file, read as fixed columns and then as comma-separated fields: the header
// and allocation fields, every check made of them, continuation rows and
// lines too long for the reader.
#include <string>

#include "framework/company_store.h"
#include "framework/syskeys.h"
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool set_up = [] {
    tpfuzz::Company();
    for (auto [k, v] : {std::pair{"SLPERIOD", "01"}, {"SLYEAR", "26"}, {"SLCURRTYPE", "1"},
                        {"SLCSHASCDD", "import/slcsh/"}, {"SLSFAUDIT", "slcshif.log"},
                        {"SLSASCDONE", "import/slcsh/done/"}, {"SLLASTCSH", "0000"}}) {
      fw::syskey_write(k, v);
    }
    tpfuzz::WriteCompanyFile("import/slcsh/done/.keep", "");
    tpfuzz::LoadTable("cencur.m",
         "cur_key,description,operator,type_description,rate_basis\n"
         "\"     GBP  \",Pounds,*,,\n\"        1 \",,,Standard,S\n");
    tpfuzz::LoadTable("slcust.m", "customer,alpha,name,currency\nCUST01,ALPHA,Customer One,\n");
    tpfuzz::LoadTable("slbank.m", "bank,account_no,name\n01,12345,Main bank\n");
    tpfuzz::LoadTable("slitem.m", "customer,item_ref\nCUST01,INV001\nCUST01,INV002\n");
    return true;
  }();
  (void)set_up;
  for (const char* type : {"F", "C"}) {
    tpfuzz::WriteCompanyFile("import/slcsh/FUZZ.TXT", tpfuzz::Input(data, size));
    tpfuzz::RunProgram({"sl:slcshif", "FUZZ.TXT", type});
  }
  tpfuzz::ResetRuns("slfiles/slcash.m");
  return 0;
}
