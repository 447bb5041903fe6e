#include "posting/plxref.h"

#include <cstdio>
#include <cstring>

#include "framework/db.h"
#include "posting/plcit.h"
#include "table/rowops.h"

namespace tp {

bool plxref_read(bool* first, char* xref, int handle, const char* item) {
  char ref[12];
  std::snprintf(ref, sizeof ref, "%-10.10s", item + 8);
  char key[32];
  std::snprintf(key, sizeof key, "%s", ref);
  int status;
  if (*first) {
    status = ARead(handle, fw::kReadDirect, key, 2, 0, xref, plxrefrow::kRowLength);
  } else {
    status = ARead(handle, fw::kReadNext, key, 2, 0, xref, plxrefrow::kRowLength);
  }
  if (status < 0 || std::strncmp(xref + 8, ref, 10) != 0) return false;
  *first = false;
  return true;
}

bool plxref_rewrite(char* xref, int handle, const char* item) {
  char old_second[12];
  std::snprintf(old_second, sizeof old_second, "%-10.10s", xref + plxrefrow::kSecond);
  // The row is taken again with lock under its own key before it goes.
  char key[32];
  std::snprintf(key, sizeof key, "%-18.18s%-10.10s", xref, xref + plxrefrow::kSecond);
  char current[plxrefrow::kRowLength];
  if (ARead(handle, fw::kReadDirect, key, 1, 1, current, plxrefrow::kRowLength) < 0 ||
      AErase(handle) < 0) {
    return false;
  }
  char supplier[10];
  std::snprintf(supplier, sizeof supplier, "%-8.8s", item);
  std::memcpy(xref + plxrefrow::kFirst, pl_tran_key(supplier, old_second), 18);
  std::memcpy(xref + plxrefrow::kSecond, item + 8, 10);
  return AWrite(handle, xref, plxrefrow::kRowLength, 0) >= 0;
}

}  // namespace tp
