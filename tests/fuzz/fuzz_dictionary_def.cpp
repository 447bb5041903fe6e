// A dictionary table definition (resources/dictionary/*.def).
#include <cstdlib>

#include "framework/dictionary.h"
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fw::DbDefinition def;
  std::string error;
  bool ok = fw::parse_definition(tpfuzz::Input(data, size), &def, &error);
  // A refused definition says why.
  if (!ok && error.empty()) std::abort();
  return 0;
}
