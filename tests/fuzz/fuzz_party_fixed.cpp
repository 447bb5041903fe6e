// The supplier and customer imports "pl:plsupif" and "sl:slcusif" run
// unattended over one fixed-width input file: the line reader (long lines,
// the short delete record), the column fields, contacts and every check
// made of them.
#include <cstdlib>

#include "framework/syskeys.h"
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool keys = [] {
    tpfuzz::Company();
    const char* settings[][2] = {
        {"PLSUPASCDD", "import/plsup/"}, {"PLSIFAUDIT", "plsupif.log"},
        {"PLSASCDONE", "import/plsup/done/"}, {"PLSUPPUPD", "YES"},
        {"PLCHKFILES", "2"}, {"SLCUSASCDD", "import/slcus/"},
        {"SLCIFAUDIT", "slcusif.log"}, {"SLCASCDONE", "import/slcus/done/"},
        {"SLCUSTUPD", "YES"}};
    for (auto& kv : settings) fw::syskey_write(kv[0], kv[1]);
    return true;
  }();
  (void)keys;
  const std::string input = tpfuzz::Input(data, size);
  tpfuzz::WriteCompanyFile("import/plsup/done/.keep", "");
  tpfuzz::WriteCompanyFile("import/slcus/done/.keep", "");
  tpfuzz::WriteCompanyFile("import/plsup/FUZZ.TXT", input);
  tpfuzz::WriteCompanyFile("import/slcus/FUZZ.TXT", input);
  tpfuzz::RunProgram({"pl:plsupif", "FUZZ.TXT"});
  tpfuzz::RunProgram({"sl:slcusif", "FUZZ.TXT"});
  tpfuzz::ResetRuns("slfiles/slcust.m");
  tpfuzz::ResetRuns("plfiles/plsupp.m");
  return 0;
}
