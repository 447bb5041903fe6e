// System keys at the framework level: named values in the company's
// system-key table "sysdir.m" (96-byte rows: the name blank-padded in bytes
// 0-11, the value NUL-terminated from byte 12, at most 31 characters).
//
// Directory keys (names ending "DD": "PLFILESDD", "WORKDD", "RWDICTDD", ...)
// hold directories, normally relative to the company directory and ending in
// "/" ("plfiles/"), so that a value followed by a file name is a path; the
// database layer takes relative table paths from the company directory.
//
// seqno, Get_mdpath, Get_wdname, Get_wdpath and ismasterdb (declared in db.h)
// live in this unit too.
#ifndef TP_FRAMEWORK_SYSKEYS_H_
#define TP_FRAMEWORK_SYSKEYS_H_

#include <string>

namespace fw {

// Longest value of a system key.
inline constexpr int kSyskeyValueLength = 31;

// Reads system key `key` through `handle` (an open handle of "sysdir.m"): the
// key's row goes into Getsyrec() and its value, trailing blanks removed, into
// `destination` (which must hold 32 bytes). For a missing key the row buffer
// is cleared and `destination` is emptied when `flag` is 1 and left as it was
// when `flag` is 0 (so a caller's default stays). The last argument is
// accepted and unused. Returns 1 when the key was read, else 0 with the status
// (-2 missing) in the error cell.
int t_rdsys(int handle, const char* key, char* destination, int flag, int unused = 1);

// The value of system key `name` of the current company (trailing blanks
// removed), in one of several rotating buffers: use it at once. A missing key
// gives "" and sets *notfound (when given) to 1, else 0. The flag words 1, 5,
// 17 and 21 (the read modes "00", "10", "01", "11") all read the company's
// key alike; they are accepted for the callers' sake.
const char* syskey(const char* name, int flag, void* reserved = nullptr, int* notfound = nullptr);

// Sets system key `name` (at most 12 characters, stored upper case) to `value`
// (at most 31 characters), adding the key when missing. 0 or a negative
// status (-1 for a name or value too long).
int syskey_write(const char* name, const char* value);

// The routine told the name of every key syskey_write is asked to set, before
// it writes (a module that keeps values it read forgets them); nullptr for
// none. One routine at a time: setting one replaces the one before.
using SyskeyWriteHook = void (*)(const char* name);
void set_syskey_write_hook(SyskeyWriteHook hook);

// The directory held by directory key `name` as an absolute path without a
// trailing "/": a relative value is taken from the company directory. "" when
// the key is missing or empty.
std::string syskey_path(const char* name);

}  // namespace fw

#endif  // TP_FRAMEWORK_SYSKEYS_H_
