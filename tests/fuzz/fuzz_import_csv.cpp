// The payments import "cb:cbpmtif" run unattended over one comma-separated
// input file (file type "C"): the field reader with its quotes, and every
// check made of the fields.
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tpfuzz::WriteCompanyFile("import/cbpmt/FUZZ.CSV", tpfuzz::Input(data, size));
  tpfuzz::RunProgram({"cb:cbpmtif", "FUZZ.CSV", "", "c"});
  tpfuzz::ResetRuns("cbfiles/cbbatch.m");
  return 0;
}
