/*
 * Moves rows of four tables between callers, who hold the in-memory layout, and the database,
 * whose SQL rows can be shorter. The plcash.m and journal members look up the handle, let a
 * converter from the layout converters do the transfer, and then read the outcome from the
 * framework's error cell. prsx.m asks Ansisql on each call instead: under SQL it goes through a
 * temporary row and prsx_conv, otherwise the caller's row goes straight to the table layer.
 * Because the error cell is shared, nothing may run between a transfer and the test of its status.
 */
#include "table/converting_accessors.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/db.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "framework/text.h"
#include "table/catalogue.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/layout_converters.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kPlcashTable = 409;
constexpr int kNljrnTable = 205;
constexpr int kNljaudTable = 203;
constexpr int kPrsxTable = 410;

// The converter-based members take their outcome from the error cell alone. A positive status
// counts as success; only a negative one gives 0.
int Ok() { return *fw::Geterrcode() >= 0 ? 1 : 0; }

// The standard members of a group.
int Handle(int table, int op, int slot) { return op == 3 ? file_handle(table, slot) : -1; }
// dbi_unlock's status is put into the error cell by hand, so that Ok judges this unlock and not an
// earlier operation.
int Unlock(int table, int slot) {
  *fw::Geterrcode() = fw::dbi_unlock(file_handle(table, slot), 0);
  return Ok();
}

using Reader = void (*)(int, char*, int, int, void*);
using ReaderX = void (*)(int, char*, int, int, void*, void*);

// Picks the reader of a mode letter; null after the "invalid read mode"
// pop-up for another letter.
template <typename F>
F ByMode(int mode, F by_key, F next, F previous, F first, F last) {
  switch (static_cast<char>(mode)) {
    case 'D':
      return by_key;
    case 'N':
      return next;
    case 'P':
      return previous;
    case 'F':
      return first;
    case 'L':
      return last;
    default:
      fw::poplist("invalid read mode", nullptr);
      // The null makes the callers skip the read, so the row stays as it was passed in.
      return nullptr;
  }
}

// Both journal tables have the same row layout, so they share the nljrn converters; the table
// number only decides which handle is read.
int JournalRead(int table, void* row, int lock, int slot, int mode, int key_index, char* key) {
  if (Reader read =
          ByMode<Reader>(mode, nljrn_sql_read_ix, nljrn_sql_read_next_ix, nljrn_sql_read_prev_ix,
                         nljrn_sql_read_first_ix, nljrn_sql_read_last_ix)) {
    read(file_handle(table, slot), key, key_index, lock, row);
  }
  return Ok();
}

// prsx.m groups: seven text groups (width, in-memory offset, SQL offset) and
// two number groups, 31 entries in memory and 10 in the SQL row.
struct PrsxGroup {
  int width;  // characters; 0 for a double
  int full_at;
  int sql_at;
};
// Each group starts where the one before it ends. A text entry takes width + 1 bytes: the first
// group runs from 15 over 31 * 11 bytes to 356 in memory, and over 10 * 11 bytes to 125 in the SQL
// row. The last ends at 3270 + 31 * 8 = 3518 and 1065 + 10 * 8 = 1145, the two row lengths, so a
// changed width or count moves all later offsets.
constexpr PrsxGroup kPrsxGroups[] = {{10, 15, 15},    {40, 356, 125}, {10, 1627, 535},
                                     {2, 1968, 645},  {8, 2061, 675}, {10, 2340, 765},
                                     {10, 2681, 875}, {0, 3022, 985}, {0, 3270, 1065}};
constexpr int kPrsxKeyWidth = 14;

// Room for one stored prsx.m row of the SQL layout.
int PrsxStoredRow() { return std::max(kPrsxSqlRow, file_reclen(kPrsxTable)) + 1; }
constexpr int kPrsxSqlEntries = 10;

}  // namespace

// Entries have the same size in both layouts, so only the base offsets swap with the direction.
// Entry 2 of the second group lies at 356 + 2 * 41 = 438 in memory and at 125 + 82 = 207 in the
// SQL row. Any direction other than 1 works as 0.
void prsx_conv(int direction, char* sql_row, char* full_row) {
  char* to = direction == 1 ? sql_row : full_row;
  const char* from = direction == 1 ? full_row : sql_row;
  // The key takes bytes 0-14 in both layouts, which is why the first group starts at 15.
  fw::s_cpsubstr(to, from, 1, kPrsxKeyWidth, kPrsxKeyWidth + 1);
  for (const PrsxGroup& group : kPrsxGroups) {
    const int size = group.width == 0 ? 8 : group.width + 1;
    for (int i = 0; i < kPrsxSqlEntries; ++i) {
      const int to_at = (direction == 1 ? group.sql_at : group.full_at) + size * i;
      const int from_at = (direction == 1 ? group.full_at : group.sql_at) + size * i;
      if (group.width == 0) {
        // Offsets such as 3022 and 985 are not multiples of 8, so the doubles are copied as bytes
        // and not through a double pointer.
        std::memcpy(to + to_at, from + from_at, 8);
      } else {
        fw::s_cpsubstr(to + to_at, from + from_at, 1, group.width, size);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// plcash.m

int plcash_handle(int op, int slot) { return Handle(kPlcashTable, op, slot); }
int plcash_delete(int slot) { return file_delete(kPlcashTable, slot); }

int plcash_position(char* key, int slot, int mode, int key_index) {
  // The read delivers the in-memory layout, so the scratch row needs that length although its
  // contents are dropped.
  std::vector<char> scratch(kPlcashFullRow);
  return plcash_read(scratch.data(), 0, slot, mode, key_index, key);
}

int plcash_read(void* row, int lock, int slot, int mode, int key_index, char* key) {
  if (Reader read =
          ByMode<Reader>(mode, plcash_sql_read_ix, plcash_sql_read_next_ix, plcash_sql_read_prev_ix,
                         plcash_sql_read_first_ix, plcash_sql_read_last_ix)) {
    read(file_handle(kPlcashTable, slot), key, key_index, lock, row);
  }
  return Ok();
}

int plcash_rewrite(const void* row, int slot) {
  plcash_sql_rewrite(file_handle(kPlcashTable, slot), row);
  return Ok();
}

int plcash_unlock(int slot) { return Unlock(kPlcashTable, slot); }

int plcash_write(const void* row, int slot) {
  plcash_sql_write(file_handle(kPlcashTable, slot), row);
  return Ok();
}

// ---------------------------------------------------------------------------
// nljrn.m

int nljrn_handle(int op, int slot) { return Handle(kNljrnTable, op, slot); }
int nljrn_delete(int slot) { return file_delete(kNljrnTable, slot); }
int nljrn_erasex(int slot, const char* key) { return file_erasex(kNljrnTable, slot, -1, key, -1); }

int nljrn_position(char* key, int slot, int mode, int key_index) {
  std::vector<char> scratch(kNljrnFullRow);
  return nljrn_read(scratch.data(), 0, slot, mode, key_index, key);
}

int nljrn_read(void* row, int lock, int slot, int mode, int key_index, char* key) {
  return JournalRead(kNljrnTable, row, lock, slot, mode, key_index, key);
}

int nljrn_readx(void* row, void* x, int lock, int slot, int mode, int key_index, char* key) {
  // The converters with the second buffer x have another signature, so JournalRead cannot serve
  // here.
  if (ReaderX read = ByMode<ReaderX>(mode, nljrn_sql_readx_ix, nljrn_sql_readx_next_ix,
                                     nljrn_sql_readx_prev_ix, nljrn_sql_readx_first_ix,
                                     nljrn_sql_readx_last_ix)) {
    read(file_handle(kNljrnTable, slot), key, key_index, lock, row, x);
  }
  return Ok();
}

int nljrn_rewrite(const void* row, int slot) {
  nljrn_sql_rewrite(file_handle(kNljrnTable, slot), row);
  return Ok();
}

int nljrn_rewritex(const void* row, const void* x, int slot) {
  nljrn_sql_rewritex(file_handle(kNljrnTable, slot), row, x);
  return Ok();
}

int nljrn_unlock(int slot) { return Unlock(kNljrnTable, slot); }

int nljrn_write(const void* row, int slot) {
  nljrn_sql_write(file_handle(kNljrnTable, slot), row);
  return Ok();
}

int nljrn_writex(const void* row, const void* x, int slot) {
  nljrn_sql_writex(file_handle(kNljrnTable, slot), row, x);
  return Ok();
}

// ---------------------------------------------------------------------------
// nljaud.m

int nljaud_handle(int op, int slot) { return Handle(kNljaudTable, op, slot); }
int nljaud_delete(int slot) { return file_delete(kNljaudTable, slot); }

int nljaud_position(char* key, int slot, int mode, int key_index) {
  // The audit copy is read by the journal converters, hence the journal's row length.
  std::vector<char> scratch(kNljrnFullRow);
  return nljaud_read(scratch.data(), 0, slot, mode, key_index, key);
}

int nljaud_read(void* row, int lock, int slot, int mode, int key_index, char* key) {
  return JournalRead(kNljaudTable, row, lock, slot, mode, key_index, key);
}

int nljaud_rewrite(const void* row, int slot) {
  nljrn_sql_rewrite(file_handle(kNljaudTable, slot), row);
  return Ok();
}

int nljaud_unlock(int slot) { return Unlock(kNljaudTable, slot); }

int nljaud_write(const void* row, int slot) {
  nljrn_sql_write(file_handle(kNljaudTable, slot), row);
  return Ok();
}

// ---------------------------------------------------------------------------
// prsx.m

int prsx_handle(int op, int slot) { return Handle(kPrsxTable, op, slot); }
int prsx_delete(int slot) { return file_delete(kPrsxTable, slot); }
int prsx_findkey(char* key, int slot, int mode, int key_index) {
  return file_findkey(kPrsxTable, slot, static_cast<char>(mode), key_index, key);
}

int prsx_read(void* row, int lock, int slot, int mode, int key_index, char* key) {
  if (!fw::Ansisql()) {
    return file_read(kPrsxTable, slot, static_cast<char>(mode), key_index, key, lock, row, 0);
  }
  // The row is sized by the larger of 1145 and the table's record length, so a longer stored
  // record fits too.
  std::vector<char> sql_row(static_cast<size_t>(PrsxStoredRow()));
  const int result =
      file_read(kPrsxTable, slot, static_cast<char>(mode), key_index, key, lock, sql_row.data(), 0);
  if (result) prsx_conv(0, sql_row.data(), static_cast<char*>(row));
  return result;
}

int prsx_rewrite(const void* row, int slot) {
  if (!fw::Ansisql()) return file_rewrite(kPrsxTable, slot, row);
  // The vector starts zero-filled, so bytes that prsx_conv does not set are stored as zeros.
  std::vector<char> sql_row(static_cast<size_t>(PrsxStoredRow()));
  // The cast only satisfies the shared signature: with direction 1 the in-memory row is read and
  // not written.
  prsx_conv(1, sql_row.data(), static_cast<char*>(const_cast<void*>(row)));
  return file_rewrite(kPrsxTable, slot, sql_row.data());
}

int prsx_unlock(int slot) { return Unlock(kPrsxTable, slot); }

int prsx_write(const void* row, int slot, int flag) {
  if (!fw::Ansisql()) return file_write(kPrsxTable, slot, row, flag);
  std::vector<char> sql_row(static_cast<size_t>(PrsxStoredRow()));
  prsx_conv(1, sql_row.data(), static_cast<char*>(const_cast<void*>(row)));
  return file_write(kPrsxTable, slot, sql_row.data(), flag);
}

// ---------------------------------------------------------------------------
// Journal line layout

int nljrn_lines_per_row() { return fw::Ansisql() ? 10 : 30; }
int nljrn_line_slots() { return fw::Ansisql() ? 10 : 31; }
int nljrn_first_line_slot() { return fw::Ansisql() ? 0 : 1; }

}  // namespace tp
