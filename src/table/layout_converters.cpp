/*
 * Moves journal pages between the caller's full row and a database that may store a shorter one.
 * Each public wrapper fixes a read mode, key index or write flag and passes through a shared
 * helper or, for rewrites, straight to the row operation. The helpers ask fw::Ansisql on each
 * call: without the SQL layout the caller's row is handed on directly, otherwise a stack buffer
 * stands between. Reads convert after the row operation has succeeded, writes convert before it,
 * and both use nljrn_conv, which is driven by one field table.
 */
#include "table/layout_converters.h"

#include <cstring>

#include "framework/db.h"
#include "framework/globals.h"
#include "table/extension_rows.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kTable = 205;
constexpr int kHeader = 98;  // page key to the journal's line count
// Doubles as the mark of a per-line field: nljrn_conv cuts a count of exactly 31 to kSqlSlots and
// carries other counts whole.
constexpr int kFullSlots = 31;
constexpr int kSqlSlots = 10;

// One field after the header: its offset in each layout, its width, how
// many slots it has (1 for a single field) and whether it is a text.
struct Field {
  // Offsets follow from the preceding entry: 18-byte slots from 98 end at 98 + 31 * 18 = 656 in
  // the full row and at 98 + 10 * 18 = 278 in the SQL row, where the amounts start.
  int full;
  int sql;
  int width;
  int count;
  // False means all the bytes are copied, since a zero byte inside a binary number is data and not
  // an end.
  bool text;
};

// The fields of a page after the header, in order.
constexpr Field kFields[] = {
    {98, 98, 18, kFullSlots, true},      // nominal code
    {656, 278, 8, kFullSlots, false},    // amount
    {904, 358, 4, kFullSlots, true},     // VAT code
    {1028, 398, 8, kFullSlots, false},   // VAT amount
    {1276, 478, 22, kFullSlots, true},   // description
    {1958, 698, 4, 1, true},             // page flags
    {1962, 702, 10, 1, true},            // page date
    {1972, 712, 26, 2, true},            // two header texts
    {2024, 764, 4, kFullSlots, true},    // reporting currency
    {2148, 804, 4, kFullSlots, true},    // currency
    {2272, 844, 4, kFullSlots, true},    // currency type
    {2396, 884, 2, kFullSlots, true},    // fixed-rate indicator
    {2458, 904, 2, kFullSlots, true},    // rate basis
    {2520, 924, 2, kFullSlots, true},    // rate operator
    {2582, 944, 2, kFullSlots, true},    // revaluation flag
    {2644, 964, 12, 3, true},            // three header codes
    {2680, 1000, 8, kFullSlots, false},  // amount in the line's first currency
    {2928, 1080, 8, kFullSlots, false},  // amount in the line's second currency
    {3176, 1160, 8, kFullSlots, false},  // rate
    {3424, 1240, 2, 1, true},            // header flag
    {3426, 1242, 11, 1, true},           // header number
    {3437, 1253, 2, 1, true},            // journal group
    {3439, 1255, 4, 1, false},           // journal type (int)
};

// Stops once the NUL is copied, so bytes behind it in the source are not carried and those in the
// target keep their earlier value. A text that fills its width is copied without a terminator.
void CopyText(char* to, const char* from, int width) {
  for (int i = 0; i < width; ++i) {
    to[i] = from[i];
    if (from[i] == '\0') break;
  }
}

bool Sql() { return fw::Ansisql(); }

void Read(int handle, int mode, char* key, int key_index, int lock, void* row) {
  if (!Sql()) {
    ARead(handle, mode, key, key_index, lock, row, kNljrnFullRow);
    return;
  }
  // The short row lands here first, so a failed read leaves the caller's row as it was.
  char buffer[kNljrnSqlRow];
  if (ARead(handle, mode, key, key_index, lock, buffer, kNljrnSqlRow) >= 0 &&
      *fw::Geterrcode() >= 0) {
    // Kept across the conversion and put back, so the caller finds the read's own status,
    // including a positive one.
    const int status = *fw::Geterrcode();
    nljrn_conv(0, buffer, static_cast<char*>(row));
    *fw::Geterrcode() = status;
  }
}

void ReadX(int handle, char mode, char* key, int key_index, int lock, void* row, void* x) {
  // Comes before the row operation in both layouts, as the extension record travels in the same
  // call.
  file_select_ext(kTable, -1, 0);
  if (!Sql()) {
    file_readx(kTable, -1, handle, mode, key_index, key, lock, row, x, 0, kNljrnFullRow,
               kNljrnExtRecord);
    return;
  }
  char buffer[kNljrnSqlRow];
  file_readx(kTable, -1, handle, mode, key_index, key, lock, buffer, x, 0, kNljrnSqlRow,
             kNljrnExtRecord);
  // Success is judged by the error cell alone here, whereas Read also tests the return value of
  // ARead.
  const int status = *fw::Geterrcode();
  if (status >= 0) {
    nljrn_conv(0, buffer, static_cast<char*>(row));
    *fw::Geterrcode() = status;
  }
}

// The row a write hands on: the caller's, or its SQL form in `buffer`.
const void* Out(const void* row, char* buffer) {
  if (!Sql()) return row;
  // The cast is needed because nljrn_conv takes both rows as non-const; with direction 1 it just
  // reads the full row. The result points into the caller's `buffer`, which must outlive the row
  // operation.
  nljrn_conv(1, buffer, static_cast<char*>(const_cast<void*>(row)));
  return buffer;
}

// Must agree with the row chosen by Out: both depend on Sql(), so pointer and length describe the
// same layout.
int Length() { return Sql() ? kNljrnSqlRow : kNljrnFullRow; }

void Write(int handle, const void* row, int flag) {
  char buffer[kNljrnSqlRow];
  AWrite(handle, Out(row, buffer), Length(), flag);
}

void WriteX(int handle, const void* row, const void* x, int flag) {
  char buffer[kNljrnSqlRow];
  file_select_ext(kTable, -1, 0);
  file_writex(kTable, -1, handle, Out(row, buffer), x, flag, Length(), kNljrnExtRecord);
}

}  // namespace

// The two rows must be separate buffers, because the target is cleared before the source is read.
// Any direction other than 1 converts to the full row.
void nljrn_conv(int direction, char* sql_row, char* full_row) {
  const bool to_sql = direction == 1;
  char* to = to_sql ? sql_row : full_row;
  const char* from = to_sql ? full_row : sql_row;
  // CopyText relies on this for the bytes after a terminator, and it also leaves the slots and
  // tail bytes without a table entry at zero.
  std::memset(to, 0, static_cast<size_t>(to_sql ? kNljrnSqlRow : kNljrnFullRow));
  std::memcpy(to, from, kHeader);
  for (const Field& f : kFields) {
    const int count = f.count == kFullSlots ? kSqlSlots : f.count;
    for (int i = 0; i < count; ++i) {
      // The slot number is the same on both sides and just the base differs: amount slot 9 lies at
      // 656 + 72 = 728 in the full row and at 278 + 72 = 350 in the SQL row.
      const int at_full = f.full + i * f.width;
      const int at_sql = f.sql + i * f.width;
      char* t = to + (to_sql ? at_sql : at_full);
      const char* s = from + (to_sql ? at_full : at_sql);
      if (f.text) {
        CopyText(t, s, f.width);
      } else {
        std::memcpy(t, s, static_cast<size_t>(f.width));
      }
    }
  }
}

// The wrappers without _ix read by key index 1; the _ix ones pass on the caller's index.
void nljrn_sql_read(int h, char* k, int l, void* r) { Read(h, fw::kReadDirect, k, 1, l, r); }
void nljrn_sql_read_next(int h, char* k, int l, void* r) { Read(h, fw::kReadNext, k, 1, l, r); }
void nljrn_sql_read_prev(int h, char* k, int l, void* r) { Read(h, fw::kReadPrevious, k, 1, l, r); }
void nljrn_sql_read_first(int h, char* k, int l, void* r) { Read(h, fw::kReadFirst, k, 1, l, r); }
void nljrn_sql_read_last(int h, char* k, int l, void* r) { Read(h, fw::kReadLast, k, 1, l, r); }
void nljrn_sql_read_ix(int h, char* k, int i, int l, void* r) {
  Read(h, fw::kReadDirect, k, i, l, r);
}
void nljrn_sql_read_next_ix(int h, char* k, int i, int l, void* r) {
  Read(h, fw::kReadNext, k, i, l, r);
}
void nljrn_sql_read_prev_ix(int h, char* k, int i, int l, void* r) {
  Read(h, fw::kReadPrevious, k, i, l, r);
}
void nljrn_sql_read_first_ix(int h, char* k, int i, int l, void* r) {
  Read(h, fw::kReadFirst, k, i, l, r);
}
void nljrn_sql_read_last_ix(int h, char* k, int i, int l, void* r) {
  Read(h, fw::kReadLast, k, i, l, r);
}
void nljrn_sql_write(int handle, const void* row) { Write(handle, row, 1); }
void nljrn_sql_write_0(int handle, const void* row) { Write(handle, row, 0); }
void nljrn_sql_rewrite(int handle, const void* row) {
  char buffer[kNljrnSqlRow];
  ARewrite(handle, Out(row, buffer), Length(), 1);
}

// The extension reads name their mode by a letter, unlike the plain reads with their fw constants.
void nljrn_sql_readx(int h, char* k, int l, void* r, void* x) { ReadX(h, 'D', k, 1, l, r, x); }
void nljrn_sql_readx_next(int h, char* k, int l, void* r, void* x) {
  ReadX(h, 'N', k, 1, l, r, x);
}
void nljrn_sql_readx_prev(int h, char* k, int l, void* r, void* x) {
  ReadX(h, 'P', k, 1, l, r, x);
}
void nljrn_sql_readx_ix(int h, char* k, int i, int l, void* r, void* x) {
  ReadX(h, 'D', k, i, l, r, x);
}
void nljrn_sql_readx_next_ix(int h, char* k, int i, int l, void* r, void* x) {
  ReadX(h, 'N', k, i, l, r, x);
}
void nljrn_sql_readx_prev_ix(int h, char* k, int i, int l, void* r, void* x) {
  ReadX(h, 'P', k, i, l, r, x);
}
void nljrn_sql_readx_first_ix(int h, char* k, int i, int l, void* r, void* x) {
  ReadX(h, 'F', k, i, l, r, x);
}
void nljrn_sql_readx_last_ix(int h, char* k, int i, int l, void* r, void* x) {
  ReadX(h, 'L', k, i, l, r, x);
}
void nljrn_sql_writex(int handle, const void* row, const void* x) { WriteX(handle, row, x, 1); }
void nljrn_sql_writex_0(int handle, const void* row, const void* x) { WriteX(handle, row, x, 0); }
void nljrn_sql_rewritex(int handle, const void* row, const void* x) {
  char buffer[kNljrnSqlRow];
  file_select_ext(kTable, -1, 0);
  file_rewritex(kTable, -1, handle, Out(row, buffer), x, nullptr, Length(), kNljrnExtRecord);
}

}  // namespace tp
