#include "posting/plcpst.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "table/cash_layouts.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

int plcpst(const char* batch_key, const char* filter, const char* bacs, int* counter) {
  (void)bacs;
  std::string path = fw::evalpath(pl_files_dd(), "plcash.m");
  int handle = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
  if (handle < 0) return 0;
  char key[64];
  std::snprintf(key, sizeof key, "%-6.6s", batch_key);
  char row[plcash::kFullLength];
  int documents = 0;
  ARead(handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  for (;;) {
    plcash_sql_read_next(handle, key, 0, row);
    if (*fw::Geterrcode() < 0 || std::strncmp(row, batch_key, 6) != 0) break;
    bool first = std::strncmp(row + 24, "/001", 4) == 0;
    bool open = row[plcash::kPostFlag] == 'N';
    bool chosen = filter == nullptr || filter[0] == '\0' || std::strncmp(row, filter, 24) == 0;
    if (first && open && chosen) {
      ++documents;
      if (counter) ++*counter;
    }
  }
  fw::dbi_close(handle);
  return documents;
}

}  // namespace tp
