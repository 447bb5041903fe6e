// A scripted-keys file (TALLYPORT_KEYS) driving the attended payments import:
// the keys reader, and the form and the run it steers, with a valid input file
// in the import directory.
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "framework/settings.h"
#include "fuzz/fuzz_env.h"

namespace {

// One payment of one line in the standard fixed layout.
std::string Payments() {
  char header[400], detail[128];
  std::snprintf(
      header, sizeof header,
      "H%-8.8s%-10.10s%-8.8s%-16.16s%-30.30s%-120s%-8.8s %-30s%-30s%-8s%-20s%-12.12s%-8.8s",
      "", "PAY0001", "SUPP0001", "BANK1", "Payee name", "", "05/01/26", "", "", "", "", "100.00",
      "05/01/26");
  std::snprintf(detail, sizeof detail, "D%-16.16s%-20.20s%-12.12sG%-3.3s%-30s", "7000", "Line",
                "100.00", "S", "");
  return std::string(header) + "\n" + detail + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = tpfuzz::Company();
  static const std::string payments = Payments();
  tpfuzz::WriteCompanyFile("import/cbpmt/PAY1.TXT", payments);
  tpfuzz::WriteCompanyFile("keys.txt", tpfuzz::Input(data, size));
  setenv("TALLYPORT_KEYS", (dir + "/keys.txt").c_str(), 1);
  fw::reset_settings();
  tpfuzz::RunProgram({"cb:cbpmtif"});
  unsetenv("TALLYPORT_KEYS");
  fw::reset_settings();
  tpfuzz::ResetRuns("cbfiles/cbbatch.m");
  return 0;
}
