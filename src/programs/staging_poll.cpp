/*
 * Reads fields out of fixed-layout staging rows, claims and flags those rows, and handles the
 * system key that keeps a polling run going. A row with an empty flag is locked and read again by
 * staging_take; once its document is decided, staging_mark writes it back with the flag set.
 * Neither of them begins or commits a transaction, so the caller's transaction ties the flag to
 * the document's own rows. run_key_arm, by contrast, begins and commits one itself.
 */
#include "programs/staging_poll.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/closeall.h"
#include "foundation/fixed_format.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

std::string staging_text(const char* row, int offset, int slot, int chars) {
  int limit = chars < slot ? chars : slot;
  if (limit < 0) limit = 0;
  const char* p = row + offset;
  return std::string(p, strnlen(p, static_cast<size_t>(limit)));
}

// Copies at most the smallest of `chars`, `slot` and `size` - 1 bytes, stopping at a NUL, and
// always terminates the result. With slot 12, chars 10 and a 12-byte destination, up to 10
// characters arrive. A `size` of zero or less leaves the destination untouched.
void staging_text_to(char* destination, int size, const char* row, int offset, int slot,
                     int chars) {
  if (size <= 0) return;
  int limit = chars < slot ? chars : slot;
  if (limit > size - 1) limit = size - 1;
  if (limit < 0) limit = 0;
  const size_t n = strnlen(row + offset, static_cast<size_t>(limit));
  std::memcpy(destination, row + offset, n);
  destination[n] = '\0';
}

std::string staging_amount(const char* row, int offset) {
  // Copied bytewise because a row's doubles need not be aligned: slisqlh keeps one at offset 116,
  // which is not a multiple of 8.
  double value = 0;
  std::memcpy(&value, row + offset, sizeof value);
  char text[fw::kNumTextSize];
  return fw::encnum(text, value);
}

void staging_amount_to(char* destination, int size, const char* row, int offset) {
  double value = 0;
  std::memcpy(&value, row + offset, sizeof value);
  char text[fw::kNumTextSize];
  ff::Copy(destination, static_cast<size_t>(size), fw::encnum(text, value));
}

bool staging_text_is(const char* row, int offset, int slot, int chars, const char* text,
                     int length) {
  int limit = chars < slot ? chars : slot;
  if (limit < 0) limit = 0;
  const char* p = row + offset;
  // The lengths are compared first, so memcmp never reads past the text found in the slot.
  return static_cast<int>(strnlen(p, static_cast<size_t>(limit))) == length &&
         std::memcmp(p, text, static_cast<size_t>(length)) == 0;
}

bool staging_flag_empty(const char* row, int offset) {
  // A single blank counts as empty too; a blank followed by another character does not.
  return row[offset] == '\0' || (row[offset] == ' ' && row[offset + 1] == '\0');
}

int staging_open(const std::string& path, const char* dict, int length, bool create) {
  int handle = AOpen(path.c_str(), dict, fw::kOpenUpdate, nullptr, 0, 0);
  if (handle >= 0 || !create) return handle;
  // A staging table nobody has made yet is made empty: the run then finds
  // no documents instead of failing.
  fw::dbi_gencreate(path.c_str(), dict, length);
  // Still negative if the table could not be made or opened, so callers must check the handle.
  return AOpen(path.c_str(), dict, fw::kOpenUpdate, nullptr, 0, 0);
}

// Returns 1 when the row is locked and still to do, 0 when it is to be passed over, and a negative
// status for other read errors. `row` supplies the key and is then the buffer for the fresh copy.
int staging_take(int handle, char* row, int length, int flag_offset, int key_chars) {
  if (handle < 0) return 0;
  char key[kMaxKeyLength + 1] = {};
  staging_text_to(key, sizeof key, row, 0, key_chars + 1, key_chars);
  const int s = ARead(handle, fw::kReadDirect, key, 1, 1, row, length);
  if (s == fw::kStatusMissing || s == fw::kStatusEndOfFile) return 0;
  // Held by another run that has not finished with it: that run decides it.
  if (s == fw::kStatusRowLocked || s == fw::kStatusTableLocked) return 0;
  if (s < 0) return s;
  // The flag is tested on the locked copy, since another run may have set it after the caller's
  // scan read the row.
  return staging_flag_empty(row, flag_offset) ? 1 : 0;
}

// `row` must be the complete record, because all of it replaces what is on file. False means the
// flag was not written.
bool staging_mark(int handle, char* row, int length, int flag_offset, int key_chars, char flag) {
  if (handle < 0) return false;
  char key[kMaxKeyLength + 1] = {};
  staging_text_to(key, sizeof key, row, 0, key_chars + 1, key_chars);
  // The row as it stands now is only read to lock it: the rewrite is of
  // `row`. Staging rows are short; a longer one is read into the heap.
  constexpr int kOnStack = 512;
  char on_stack[kOnStack];
  std::vector<char> on_heap(length > kOnStack ? static_cast<size_t>(length) : 0);
  char* current = length > kOnStack ? on_heap.data() : on_stack;
  if (ARead(handle, fw::kReadDirect, key, 1, 1, current, length) < 0) return false;
  row[flag_offset] = flag;
  row[flag_offset + 1] = '\0';
  return ARewrite(handle, row, length, 0) >= 0;
}

bool run_key_once(const char* key) { return std::strcmp(syskey_val(key, "00"), kRunKeyOnce) == 0; }

bool run_key_exists(const char* key) { return syskey_exists(key) != 0; }

bool run_key_arm(const char* key) {
  fw::dbi_beginx();
  int sysdir = AOpen("sysdir.m", nullptr, fw::kOpenUpdate, nullptr, 0, 0);
  char name[kMaxKeyLength + 1];
  // Keys are padded with blanks to 12 characters: "SLGENINV" gets four.
  std::snprintf(name, sizeof name, "%-12.12s", key);
  char row[kSysdirRowLength] = {};
  bool armed = false;
  if (sysdir >= 0 && ARead(sysdir, fw::kReadDirect, name, 1, 1, row, kSysdirRowLength) >= 0) {
    // The whole value is cleared first, so no tail of a longer old value stays behind the new
    // text.
    std::memset(row + kSysdirValueOffset, 0, kSysdirValueLength);
    std::memcpy(row + kSysdirValueOffset, kRunKeyInProgress, sizeof kRunKeyInProgress - 1);
    armed = ARewrite(sysdir, row, kSysdirRowLength, 0) >= 0;
  }
  if (sysdir >= 0) fw::dbi_close(sysdir);
  fw::dbi_commitx();
  return armed;
}

bool run_key_goes_on(const char* key) {
  // One read of the key between documents ("" when it is missing), through
  // the handle the system keys are read by.
  const char* value = syskey_val(key, "00");
  // Any other value, including the "" of a missing key, stops the run.
  return std::strcmp(value, kRunKeyOnce) == 0 || std::strcmp(value, kRunKeyInProgress) == 0;
}

void staging_wait() { sleep_seconds(kStagingPollSeconds); }

}  // namespace tp
