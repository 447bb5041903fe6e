// A list file of input file names read into an import file list.
#include <cstdio>
#include <cstdlib>

#include "framework/db.h"
#include "fuzz/fuzz_env.h"
#include "programs/interface_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char kList[] = "work/fuzz_list.t";
  static const int list = [] {
    tpfuzz::Company();
    fw::dbi_create(kList, 0, tp::kImportListRowLength, -1, 1, 0, 14, 0, 0);
    return fw::dbi_open(kList, fw::kOpenExclusive);
  }();
  if (list < 0) std::abort();
  tpfuzz::WriteCompanyFile("import/cbpmt/LIST.TXT", tpfuzz::Input(data, size));
  char dir[64] = "import/cbpmt/";
  char name[32] = "LIST.TXT";
  int rows = tp::list_files_from_txt(dir, name, list);
  // Every row written is in the list, and nothing else is.
  if (rows < 0 || rows != tpfuzz::CountRows(kList)) std::abort();
  tpfuzz::ResetRuns(kList);
  return 0;
}
