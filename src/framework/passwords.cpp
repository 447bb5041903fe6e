/*
 * Keeps one libsodium password hash per user in a dictionary-described table and checks passwords
 * against it. Setting and checking share a path: start the library, let OpenStore describe the
 * table and find its two columns, open the table, then read the user's row by its blank-padded
 * key. Rows are raw byte buffers addressed through column offsets, so the description must be
 * loaded before any row is touched.
 */
#include "framework/passwords.h"

#include <sodium.h>

#include <cstring>
#include <memory>
#include <vector>

#include "framework/db.h"
#include "framework/dictionary.h"

namespace fw {

namespace {

using DescPtr = std::unique_ptr<DbDescription, void (*)(DbDescription*)>;

const DbColumn* Column(const DbDescription& d, const char* name) {
  for (const auto& c : d.columns) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// The store's description with its two columns, or null.
struct Store {
  // Owns the description. The two column pointers point into it, so they are valid only while it
  // lives.
  DescPtr desc{nullptr, db_undescribe};
  const DbColumn* user = nullptr;
  const DbColumn* hash = nullptr;
};

bool OpenStore(const char* table, Store* store, std::string* error) {
  store->desc = DescPtr(db_describe(table), db_undescribe);
  if (!store->desc) {
    if (error) *error = std::string("unknown table ") + (table ? table : "");
    return false;
  }
  store->user = Column(*store->desc, "user_id");
  store->hash = Column(*store->desc, "pw_hash");
  // STRBYTES counts the closing null, so with its value of 128 a column length of 127 is refused
  // and 128 accepted. This bound keeps the copy of the hash in password_set inside its field.
  if (store->user == nullptr || store->hash == nullptr ||
      store->hash->length <= static_cast<int>(crypto_pwhash_STRBYTES) - 1) {
    if (error) *error = std::string(table) + " is no password table";
    return false;
  }
  return true;
}

// The key of `user`: the user id blank-padded to the key column's width.
std::vector<char> UserKey(const Store& store, const char* user) {
  std::vector<char> key(static_cast<size_t>(store.user->length) + 1, '\0');
  // One byte of the column length is left for the null: length 5 turns "bob" into "bob " and
  // "robert" into "robe". A null user gives all blanks.
  std::snprintf(key.data(), key.size(), "%-*.*s", store.user->length - 1,
                store.user->length - 1, user ? user : "");
  return key;
}

}  // namespace

void password_wipe(void* buffer, size_t size) {
  if (buffer != nullptr && size > 0) sodium_memzero(buffer, size);
}

bool password_set(const char* table, const char* user, const char* password,
                  std::string* error) {
  if (sodium_init() < 0) {
    if (error) *error = "the password library cannot start";
    return false;
  }
  Store store;
  if (!OpenStore(table, &store, error)) return false;
  if (user == nullptr || user[0] == '\0' || user[0] == ' ') {
    if (error) *error = "no user";
    return false;
  }
  char hashed[crypto_pwhash_STRBYTES] = {};
  const size_t length = password ? std::strlen(password) : 0;
  // Hashing comes before the table is opened, so a failure here leaves the stored row as it was. A
  // null or empty password skips it and leads to the removal below.
  if (length > 0 &&
      crypto_pwhash_str(hashed, password, length, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    if (error) *error = "out of memory while hashing the password";
    return false;
  }
  const int h = dbi_genopen(store.desc->path.c_str(), store.desc->name.c_str(), kOpenUpdate);
  if (h < 0) {
    if (error) *error = "cannot open " + store.desc->path;
    return false;
  }
  std::vector<char> row(static_cast<size_t>(store.desc->reclen), '\0');
  std::vector<char> key = UserKey(store, user);
  // Erase and rewrite below take no key: they rely on this read having found the row on the same
  // handle.
  const bool exists = dbi_read(h, kReadDirect, key.data(), 1, 1, row.data(), store.desc->reclen) == 1;
  bool ok = true;
  if (length == 0) {
    if (exists) ok = dbi_erase(h) == 1;
  } else {
    // Clears the old row's bytes. The hash is copied without its null, so these zeros also end it.
    std::fill(row.begin(), row.end(), '\0');
    std::snprintf(row.data() + store.user->offset, static_cast<size_t>(store.user->length), "%s",
                  user);
    std::memcpy(row.data() + store.hash->offset, hashed, std::strlen(hashed));
    ok = exists ? dbi_rewrt(h, row.data(), store.desc->reclen) == 1
                : dbi_write(h, row.data(), store.desc->reclen) == 1;
  }
  dbi_close(h);
  password_wipe(hashed, sizeof hashed);
  if (!ok && error) *error = "cannot write " + store.desc->path;
  return ok;
}

int password_check(const char* table, const char* user, const char* password) {
  if (sodium_init() < 0) return -1;
  Store store;
  if (!OpenStore(table, &store, nullptr)) return -1;
  const int h = dbi_genopen(store.desc->path.c_str(), store.desc->name.c_str(), kOpenRead);
  if (h < 0) return -1;
  std::vector<char> row(static_cast<size_t>(store.desc->reclen), '\0');
  std::vector<char> key = UserKey(store, user);
  const bool found = dbi_read(h, kReadDirect, key.data(), 1, 0, row.data(), store.desc->reclen) == 1;
  dbi_close(h);
  if (!found) return -1;
  std::string hashed(row.data() + store.hash->offset,
                     strnlen(row.data() + store.hash->offset,
                             static_cast<size_t>(store.hash->length)));
  // A row without a hash counts as no stored password, not as a mismatch.
  if (hashed.empty()) return -1;
  const char* text = password ? password : "";
  return crypto_pwhash_str_verify(hashed.c_str(), text, std::strlen(text)) == 0 ? 1 : 0;
}

}  // namespace fw
