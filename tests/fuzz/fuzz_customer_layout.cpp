// The receipts import "cb:cbrecif" with the customer layout: each input line
// converted into a header and a detail line of the standard layout, which the
// import then reads and checks.
#include "framework/syskeys.h"
#include "fuzz/fuzz_env.h"
#include "programs/customer_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool set_up = [] {
    tpfuzz::Company();
    fw::syskey_write("CBRECIFTYP", tp::kCustomerLayout);
    return true;
  }();
  (void)set_up;
  tpfuzz::WriteCompanyFile("import/cbrec/FUZZ.TXT", tpfuzz::Input(data, size));
  tpfuzz::RunProgram({"cb:cbrecif", "FUZZ.TXT"});
  tpfuzz::ResetRuns("cbfiles/cbbatch.m");
  return 0;
}
