/*
 * Lends cont_read a shared table handle, and clears the output buffers itself when no handle can
 * be had, so the caller finds zeros instead of old accounts.
 */
#include "posting/cont_read_h.h"

#include <cstring>

#include "posting/control_accounts.h"
#include "table/handles.h"

namespace tp {

namespace {
constexpr int kCecontTable = 299;
}  // namespace

int cont_read_h(const char* ledger, const char* level1, const char* level2, const char* level3,
                char* row, char* ext) {
  const int handle = file_open_msg(kCecontTable, 1, 0);
  if (handle < 0) {
    std::memset(row, 0, cecont::kRowLength);
    if (ext != nullptr) std::memset(ext, 0, cecont::kExtLength);
    return 0;
  }
  return cont_read(ledger, level1, level2, level3, row, ext, handle, "") ? -1 : 0;
}

}  // namespace tp
