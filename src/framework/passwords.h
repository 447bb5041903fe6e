// Stored passwords: a salted, deliberately slow hash per user in a table of
// two text columns, "user_id" (the key) and "pw_hash", named by its
// dictionary name. The password itself is never stored, logged or shown; the
// caller's buffers that held it are wiped with password_wipe.
#ifndef TP_FRAMEWORK_PASSWORDS_H_
#define TP_FRAMEWORK_PASSWORDS_H_

#include <string>

namespace fw {

// Stores the hash of `password` for `user` in table `table` (a new row or
// the user's row replaced). An empty password removes the user's row.
// True when done; false with the reason in *error.
bool password_set(const char* table, const char* user, const char* password,
                  std::string* error);

// 1 when `user` has a stored hash and `password` matches it, 0 when it does
// not match, -1 when the user has no stored hash (or the table cannot be
// read).
int password_check(const char* table, const char* user, const char* password);

// Overwrites `size` bytes of `buffer` with zeros in a way the compiler keeps.
void password_wipe(void* buffer, size_t size);

}  // namespace fw

#endif  // TP_FRAMEWORK_PASSWORDS_H_
