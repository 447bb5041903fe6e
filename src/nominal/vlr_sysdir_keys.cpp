/*
 * Reads, steps and overwrites system keys through a handle the caller has opened. Both writing
 * functions fetch the row with ReadLocked, which returns with the lock held on success. They then
 * change only the value part, rewrite the whole row and unlock it on each way out.
 */
#include "nominal/vlr_sysdir_keys.h"

#include <cstdio>
#include <cstring>

#include "foundation/closeall.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/popups.h"
#include "framework/syskeys.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Reads the row of key `name` with a lock into `row` (96 bytes), retrying a
// locked row a bounded number of times. True when read.
bool ReadLocked(int handle, const char* name, char* row) {
  for (int attempt = 0;; ++attempt) {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-12.12s", name);
    if (fw::dbi_read(handle, fw::kReadDirect, key, 1, 1, row, kSysdirRowLength)) return true;
    // Only status -8, a locked row, is tried again; other errors end at once. The last try returns
    // before the pause, so 30 tries wait at most 29 seconds.
    if (*fw::Geterrcode() != -8 || attempt + 1 >= kSysdirLockTries) return false;
    if (attempt == 0) fw::fpopmsg("system_key_locked", name, nullptr);
    sleep_seconds(1);
  }
}

}  // namespace

std::string sysdir_key(int handle, const char* name) {
  char value[fw::kSyskeyValueLength + 1] = "";
  if (handle < 0 || !fw::t_rdsys(handle, name, value, 1)) return "";
  std::string text(value);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int sysdir_counter_next(int handle, const char* name, char* buffer, int width) {
  if (handle < 0 || width <= 0 || width > kSysdirValueLength) return 0;
  char row[kSysdirRowLength];
  if (!ReadLocked(handle, name, row)) return 0;
  char value[kSysdirValueLength + 1];
  std::snprintf(value, sizeof value, "%-*.*s", width, width, row + kSysdirValueOffset);
  if (seq_increment(value, 1, width) == 0) {
    fw::dbi_unlock(handle);
    return 0;
  }
  std::memset(row + kSysdirValueOffset, 0, kSysdirValueLength + 1);
  std::memcpy(row + kSysdirValueOffset, value, static_cast<size_t>(width));
  if (!fw::dbi_rewrt(handle, row, kSysdirRowLength)) {
    fw::dbi_unlock(handle);
    return 0;
  }
  fw::dbi_unlock(handle);
  // The caller's buffer is written only after the rewrite has succeeded, so a failure leaves it
  // untouched.
  std::memcpy(buffer, value, static_cast<size_t>(width));
  buffer[width] = '\0';
  return 1;
}

int sysdir_set_no(int handle, const char* name) {
  if (handle < 0) return 0;
  if (sysdir_key(handle, name) == "NO") return -1;
  char row[kSysdirRowLength];
  // Status -2 means the key is missing, which counts as success here.
  if (!ReadLocked(handle, name, row)) return *fw::Geterrcode() == -2 ? -1 : 0;
  // Without the clearing, the rest of a longer value would stay: "YES" would turn into "NOS".
  std::memset(row + kSysdirValueOffset, 0, kSysdirValueLength + 1);
  std::memcpy(row + kSysdirValueOffset, "NO", 2);
  const int ok = fw::dbi_rewrt(handle, row, kSysdirRowLength);
  fw::dbi_unlock(handle);
  return ok ? -1 : 0;
}

}  // namespace tp
