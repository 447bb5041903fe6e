// "tallyport-admin load TABLE FILE.csv": a CSV file loaded into a table. The
// first byte picks the table; a refused file loads nothing.
#include <cstdlib>

#include "framework/company_store.h"
#include "fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  struct Table {
    const char* name;
    const char* sql;
  };
  static const Table kTables[] = {{"cbbank", "cbfiles/cbbank.m"},
                                  {"cecaldr", "cefiles/cecaldr.m"},
                                  {"cevat", "cefiles/cevat.m"}};
  if (size == 0) return 0;
  const Table& t = kTables[data[0] % 3];
  const std::string& dir = tpfuzz::Company(false);
  tpfuzz::WriteCompanyFile("load.csv", tpfuzz::Input(data + 1, size - 1));
  int rows = -1;
  std::string error;
  bool ok = fw::load_csv(t.name, dir + "/load.csv", &rows, &error);
  long stored = tpfuzz::CountRows(t.sql);
  if (ok ? stored != rows : (stored != 0 || error.empty())) std::abort();
  if (stored != 0) tpfuzz::ResetRuns(t.sql);
  return 0;
}
