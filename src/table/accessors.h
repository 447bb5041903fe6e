// Typed table accessors: for each table of table/accessor_list.h a group of
// small functions with the table's number built in, so that callers write
// prco_read(...) or cbbank_write(...) instead of handing a table number to
// the layer. Every accessor forwards to the by-number operations of the table
// layer (table/handles.h, table/rowops.h, table/extension_rows.h) and hands
// back their result unchanged: 1 for success, 0 for failure with the status
// in the error cell (-2 missing, -4 end of file, -6 table locked, -8 row
// locked). No accessor keeps state, caches, traces, shows a message, retries
// or closes anything.
//
// Arguments shared by the members (T is the group's table number):
//   slot       0-4, the table handle of the slot (table/handles.h);
//   mode       a read mode letter 'D', 'N', 'P', 'F' or 'L', taken as an int
//              (its low byte is passed on);
//   key_index  which key of the table (callers mostly pass 1);
//   lock       1 to read with a row lock, 0 without;
//   key        a key buffer, read by the layer and, after a successful read
//              in any mode but 'D', overwritten with the key found;
//   row        the caller's row of the table (file_record_length bytes; for
//              a selecting group the whole record, below);
//   flag       the write flag handed to the layer (callers pass 1);
//   x          the caller's x struct of the table's extension columns.
//
// Members of a group <p> (table/accessor_list.h, TP_ACCESSOR_GROUPS):
//   int <p>_handle(int op, int slot)
//       op 3: file_handle(T, slot), opening the slot on first use; any other
//       op: -1, and nothing is opened.
//   int <p>_delete(int slot)
//       file_delete(T, slot): deletes the slot's current row.
//   int <p>_findkey(char* key, int slot, int mode, int key_index)
//       file_findkey: a key-only read, no row, no lock.
//   int <p>_read(void* row, int lock, int slot, int mode, int key_index,
//                char* key)
//       file_read(T, slot, mode, key_index, key, lock, row, 0).
//   int <p>_rewrite(const void* row, int slot)
//       file_rewrite(T, slot, row).
//   int <p>_unlock(int slot)
//       fw::dbi_unlock(file_handle(T, slot), 0) straight on the framework
//       (no trace), its status in the error cell; 1 when that is >= 0.
//   int <p>_write(const void* row, int slot, int flag)
//       file_write(T, slot, row, flag).
// In a selecting group read, rewrite and write first select every active
// extension table of T (file_select_ext(T, -1)), so that the table's
// extension columns travel with the row. The tables of the selecting groups
// have ROWKEY definitions: there `row` is the table's whole record, its x
// struct (its own columns, then its extension columns; file_fx(T)->x_size
// bytes), and the members are the x operations:
// file_readx(T, slot, -1, mode, key_index, key, lock, nullptr, row, 0, 0, 0),
// file_rewritex(T, slot, handle, nullptr, row, the key the row was read
// with, 0, 0) and file_writex(T, slot, -1, nullptr, row, flag, 0, 0). (The
// plain row operations of table/rowops.h move the record without the
// extension columns.)
//
// A feature-switched group <p> with extension table E (table/accessor_list.h,
// TP_SWITCHED_ACCESSOR_GROUPS) has the standard handle, findkey and unlock;
// its other members take one more argument and, while the feature predicate
// using_da0789 holds (asked on every call), select E and move its row with
// the main row; otherwise they are the standard members and the extra
// argument is ignored:
//   int <p>_delete(int slot, const char* key)
//       file_erasex(T, slot, -1, key, -1): the current row and E's row
//       under `key`.
//   int <p>_read(void* row, int lock, int slot, int mode, int key_index,
//                char* key, void* x)
//       file_readx(T, slot, -1, mode, key_index, key, lock, row, x, 0, 0, 0).
//   int <p>_rewrite(const void* row, int slot, const void* x)
//       file_rewritex(T, slot, -1, row, x, nullptr, 0, 0).
//   int <p>_write(const void* row, int slot, int flag, const void* x)
//       file_writex(T, slot, -1, row, x, flag, 0, 0).
#ifndef TP_TABLE_ACCESSORS_H_
#define TP_TABLE_ACCESSORS_H_

#include "table/accessor_list.h"

namespace tp {

#define TP_DECLARE_ACCESSOR_GROUP(p, table, selection)                             \
  int p##_handle(int op, int slot);                                                \
  int p##_delete(int slot);                                                        \
  int p##_findkey(char* key, int slot, int mode, int key_index);                   \
  int p##_read(void* row, int lock, int slot, int mode, int key_index, char* key); \
  int p##_rewrite(const void* row, int slot);                                      \
  int p##_unlock(int slot);                                                        \
  int p##_write(const void* row, int slot, int flag);
TP_ACCESSOR_GROUPS(TP_DECLARE_ACCESSOR_GROUP)
#undef TP_DECLARE_ACCESSOR_GROUP

#define TP_DECLARE_SWITCHED_GROUP(p, table, extension)                                      \
  int p##_handle(int op, int slot);                                                         \
  int p##_delete(int slot, const char* key);                                                \
  int p##_findkey(char* key, int slot, int mode, int key_index);                            \
  int p##_read(void* row, int lock, int slot, int mode, int key_index, char* key, void* x); \
  int p##_rewrite(const void* row, int slot, const void* x);                                \
  int p##_unlock(int slot);                                                                 \
  int p##_write(const void* row, int slot, int flag, const void* x);
TP_SWITCHED_ACCESSOR_GROUPS(TP_DECLARE_SWITCHED_GROUP)
#undef TP_DECLARE_SWITCHED_GROUP

// The length of the row that <p>_read of table `table` hands back and that
// its rewrite and write take: a selecting group's whole record (its x
// struct), else file_record_length(table). A buffer of this length is
// always enough.
int accessor_row_length(int table);

// rljx.m (847) has these three standard members only; its users take its
// handle from file_handle.
int rljx_read(void* row, int lock, int slot, int mode, int key_index, char* key);
int rljx_findkey(char* key, int slot, int mode, int key_index);
int rljx_delete(int slot);

// The extension-row set of prbh.m (333): each first selects its extension
// table prbhx.m (1138) alone, then
//   prbh_erasex: file_erasex(333, slot, -1, key, -1);
//   prbh_readx: file_readx(333, slot, -1, mode, key_index, key, lock, row, x,
//               0, 0, 0);
//   prbh_rewritex: file_rewritex(333, slot, -1, row, x, nullptr, 0, 0);
//   prbh_writex: file_writex(333, slot, -1, row, x, flag, 0, 0).
// The x struct comes second here (last in the feature-switched groups).
int prbh_erasex(int slot, const char* key);
int prbh_readx(void* row, void* x, int lock, int slot, int mode, int key_index, char* key);
int prbh_rewritex(const void* row, const void* x, int slot);
int prbh_writex(const void* row, const void* x, int slot, int flag);

// Narrative-type pseudo-tables: nacode_048_read ... nacode_051_read present
// the codes of narrative type "048" ... "051" as a table read (arguments as
// <p>_read; only `row` and `key` are used). The code in `key` is checked
// without pop-up: when it is valid its description is copied into `row`
// from byte 11 on (the first 11 bytes, the code and its terminator, are the
// caller's) and the result is -1; when not, the error cell is set to -2, the
// row is not touched and the result is 0 (foundation/narratives.h: a type
// without a type row, or one that is not validated, takes every code).
#define TP_DECLARE_NARRATIVE_READ(type) \
  int nacode_##type##_read(void* row, int lock, int slot, int mode, int key_index, char* key);
TP_NARRATIVE_READS(TP_DECLARE_NARRATIVE_READ)
#undef TP_DECLARE_NARRATIVE_READ

}  // namespace tp

#endif  // TP_TABLE_ACCESSORS_H_
