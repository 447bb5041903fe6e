// The purchase-ledger payments import "pl:plcshif" run unattended over one
// input file, read as fixed columns and then as comma-separated fields: the
// header and allocation fields, every check made of them, suppliers from
// short codes, continuation rows and lines too long for the reader.
#include <string>

#include "framework/company_store.h"
#include "framework/syskeys.h"
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool set_up = [] {
    tpfuzz::Company();
    for (auto [k, v] : {std::pair{"PLPERIOD", "01"}, {"PLYEAR", "26"}, {"PLCURRTYPE", "1"},
                        {"PLCSHASCDD", "import/plcsh/"}, {"PLCFAUDIT", "plcshif.log"},
                        {"PLCASCDONE", "import/plcsh/done/"}, {"PLLASTCSH", "0000"},
                        {"PLCSUPPXYZ", "SUPP02"}}) {
      fw::syskey_write(k, v);
    }
    tpfuzz::LoadTable("cencur.m",
         "cur_key,description,operator,type_description,rate_basis\n"
         "\"     GBP  \",Pounds,*,,\n\"     USD  \",Dollars,*,,\n\"        1 \",,,Standard,S\n");
    tpfuzz::LoadTable("plsupp.m",
         "supplier,alpha,name,currency\nSUPP01,ALPHA,Supplier One,\nSUPP02,BETA,Supplier "
         "Two,\nSUPPUS,GAMMA,Supplier Dollar,USD\n");
    tpfuzz::LoadTable("plbank.m", "bank,account_no,name\n01,12345,Main bank\n02,22222,Second bank\n");
    tpfuzz::LoadTable("plitem.m",
         "supplier,item_ref\nSUPP01,INV001\nSUPP01,INV002\nSUPP02,INV100\nSUPPUS,INV200\n");
    return true;
  }();
  (void)set_up;
  for (const char* type : {"F", "C"}) {
    tpfuzz::WriteCompanyFile("import/plcsh/done/.keep", "");
    tpfuzz::WriteCompanyFile("import/plcsh/FUZZ.TXT", tpfuzz::Input(data, size));
    tpfuzz::RunProgram({"pl:plcshif", "FUZZ.TXT", type});
  }
  tpfuzz::ResetRuns("plfiles/plcash.m");
  return 0;
}
