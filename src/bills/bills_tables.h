// Table-handle holders of the bills unit: one cell per table holds the open
// handle (-1 while closed); while closed, each call rebuilds the table's path
// from its directory system key.
#ifndef TP_BILLS_BILLS_TABLES_H_
#define TP_BILLS_BILLS_TABLES_H_

#include <string>

namespace tp {

// One holder operation on `*cell` for table `file` in the directory of
// system key `dirkey`: 1 opens with open mode `value` (closing a handle the
// cell still holds first), 2 closes when open, 3 returns the handle, 4 sets
// the cell to `value`. Returns the cell's value.
int bills_holder(int* cell, const char* dirkey, const char* file, int op, int value);

// The full path of `file` in the directory of system key `dirkey`.
std::string bills_path(const char* dirkey, const char* file);

// Opens a holder for the lifetime of the object when it is closed, and
// closes it again only when this object opened it: a routine that opens and
// closes a holder around its own reads leaves a caller's open handle alone.
class ScopedHolder {
 public:
  using Holder = int (*)(int op, int value);
  ScopedHolder(Holder holder, int mode);
  ~ScopedHolder();
  ScopedHolder(const ScopedHolder&) = delete;
  ScopedHolder& operator=(const ScopedHolder&) = delete;
  int handle() const { return holder_(3, 0); }

 private:
  Holder holder_;
  bool opened_ = false;
};

// Copies `text` into the fixed field `field` of `size` bytes, cut to
// size - 1 characters and NUL-terminated.
void bills_set(char* field, int size, const char* text);

}  // namespace tp

#endif  // TP_BILLS_BILLS_TABLES_H_
