/*
 * Walks the links of one open item and turns a link round, keeping the link's currency row in
 * step. The reader leaves the found row in the caller's `xref`, and the rewrite takes its old keys
 * from that same buffer, so it must be passed as read. Currency rows are reached through a fixed
 * table and slot instead of a passed handle, and only with both switches on.
 */
#include "posting/plxref.h"

#include <cstdio>
#include <cstring>

#include "foundation/features.h"
#include "framework/db.h"
#include "posting/plcit.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kPlxrefmcTable = 996;
constexpr int kPlxrefmcSlot = 2;  // opened for update

// The key of the currency row of link `xref` into `key`.
void CurrencyKey(const char* xref, char* key, size_t size) {
  std::snprintf(key, size, "%-18.18s%-5.5s%-10.10s", xref + plxrefrow::kFirst, "",
                xref + plxrefrow::kSecond);
}

// Reads the currency row of link `xref` into `row` (with `lock`). False
// when there is none.
bool ReadCurrency(const char* xref, int lock, char* row) {
  char key[kMaxKeyLength + 1];
  CurrencyKey(xref, key, sizeof key);
  return file_read(kPlxrefmcTable, kPlxrefmcSlot, 'D', 1, key, lock, row, 0) == 1;
}

}  // namespace

bool plxref_read(bool* first, char* xref, int handle, const char* item, char* currency) {
  if (currency != nullptr) std::memset(currency, 0, plxrefmcrow::kRowLength);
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
  // On a failure `*first` keeps its value, so a search that found nothing starts again with a
  // direct read.
  if (status < 0 || std::strncmp(xref + 8, ref, 10) != 0) return false;
  *first = false;
  if (currency != nullptr && using_da0813_and_0659() && !ReadCurrency(xref, 0, currency)) {
    std::memset(currency, 0, plxrefmcrow::kRowLength);
  }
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
  // The link's currency row goes with it.
  char currency[plxrefmcrow::kRowLength + 1] = {};
  bool carried = false;
  // This must run before `xref` is changed below, because the currency row's old key is built from
  // it.
  if (using_da0813_and_0659() && ReadCurrency(xref, 1, currency)) {
    if (file_delete(kPlxrefmcTable, kPlxrefmcSlot) != 1) return false;
    carried = currency[plxrefmcrow::kFlag] == 'Y';
  }
  char supplier[10];
  std::snprintf(supplier, sizeof supplier, "%-8.8s", item);
  // For example, first reference INV0000001 and second ADV0000007 become ADV0000007 and
  // INV0000001; bytes 18-19 between the two fields stay as they were.
  std::memcpy(xref + plxrefrow::kFirst, pl_tran_key(supplier, old_second), 18);
  std::memcpy(xref + plxrefrow::kSecond, item + 8, 10);
  if (AWrite(handle, xref, plxrefrow::kRowLength, 0) < 0) return false;
  if (!carried) return true;
  char new_key[kMaxKeyLength + 1];
  CurrencyKey(xref, new_key, sizeof new_key);
  // Clears 33 + 3 = 36 bytes, which ends just before the flag at 36, so the 33-character key is
  // NUL-terminated while flag, currencies and amounts carry over.
  std::memset(currency, 0, plxrefmcrow::kKeyLength + 3);
  std::memcpy(currency, new_key, plxrefmcrow::kKeyLength);
  return file_write(kPlxrefmcTable, kPlxrefmcSlot, currency, 0) == 1;
}

}  // namespace tp
