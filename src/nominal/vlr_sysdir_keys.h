// System keys read and written through an open handle of a system-key table
// ("sysdir.m") that need not be the current company's: the posting routines
// use them for the vote ledger's company, whose keys live in the table in
// the directory of VLFILESDD.
#ifndef TP_NOMINAL_VLR_SYSDIR_KEYS_H_
#define TP_NOMINAL_VLR_SYSDIR_KEYS_H_

#include <string>

namespace tp {

// Locked rows of a system-key table are read again this many times, a
// second apart, before the operation gives up.
inline constexpr int kSysdirLockTries = 30;

// The value of key `name` read through `handle` (trailing blanks removed);
// "" when the key is missing.
std::string sysdir_key(int handle, const char* name);

// Steps counter key `name` through `handle`: its value, left-justified in
// `width` characters, is stepped like an odometer (seq_increment) and
// rewritten; `buffer` (width + 1 bytes) receives the new value. A locked
// row pops up "system_key_locked" once and is read again, at most
// kSysdirLockTries times. 1, or 0 when the key is missing, stays locked or
// cannot be rewritten (nothing changed).
int sysdir_counter_next(int handle, const char* name, char* buffer, int width);

// Sets key `name` to "NO" through `handle` when it holds anything else; a
// missing key is left alone. Locked rows as sysdir_counter_next. -1 when the
// key is "NO" afterwards or missing, 0 when it stayed locked or the rewrite
// failed.
int sysdir_set_no(int handle, const char* name);

}  // namespace tp

#endif  // TP_NOMINAL_VLR_SYSDIR_KEYS_H_
