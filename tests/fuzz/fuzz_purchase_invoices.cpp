// The purchase-invoice import "pl:plinvif" run unattended over one input
// file, read as fixed columns and then as comma-separated fields, with
// calculated VAT, local values, line analysis codes and long line texts
// switched on, posting asked for: header and detail fields, every check made
// of them, page changes, the VAT calculation, the end-of-document checks, the
// batch list and the posting of what was accepted.
#include <string>

#include "framework/company_store.h"
#include "framework/syskeys.h"
#include "fuzz/fuzz_env.h"
#include "tp_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool set_up = [] {
    tpfuzz::Company();
    for (auto [k, v] : {std::pair{"PLICALCVAT", "YES"},
                        {"PLIMPLOCAL", "YES"},
                        {"PLIMPDETAN", "YES"},
                        {"PLIMPLGTXT", "YES"},
                        {"PLIMPOURRF", "YES"},
                        {"PLSDEFAULT", "SUPP01"}}) {
      fw::syskey_write(k, v);
    }
    std::string error;
    for (const char* table : {"plsupp", "ce_currency"}) {
      if (!fw::load_csv(table,
                        std::string(TP_SOURCE_DIR) + "/resources/demo/tables/" + table + ".csv",
                        nullptr, &error)) {
        __builtin_trap();
      }
    }
    return true;
  }();
  (void)set_up;
  for (const char* type : {"F", "C"}) {
    tpfuzz::WriteCompanyFile("import/plinv/done/.keep", "");
    tpfuzz::WriteCompanyFile("import/plinv/FUZZ.TXT", tpfuzz::Input(data, size));
    tpfuzz::RunProgram({"pl:plinvif", "FUZZ.TXT", "", "y", type});
  }
  // What the runs wrote goes, with the input and the files they moved, so
  // that the same input meets the same state (the open items would make a
  // second run's documents duplicates).
  for (const char* table : {"plfiles/plinv.m", "plfiles/planal.m", "plfiles/plitem.m",
                            "plfiles/plinvlg.m", "plfiles/plreghst.m", "plfiles/plxref.m"}) {
    tpfuzz::ResetRuns(table);
  }
  return 0;
}
