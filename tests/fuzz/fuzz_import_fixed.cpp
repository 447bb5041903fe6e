// The payments import "cb:cbpmtif" run unattended over one input file of the
// standard fixed-column layout: the line reader, the column fields of header
// and detail lines and every check made of them.
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tpfuzz::WriteCompanyFile("import/cbpmt/FUZZ.TXT", tpfuzz::Input(data, size));
  tpfuzz::RunProgram({"cb:cbpmtif", "FUZZ.TXT"});
  tpfuzz::ResetRuns("cbfiles/cbbatch.m");
  return 0;
}
