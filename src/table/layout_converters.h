// The row-operation wrappers of the tables whose stored row is shorter on an
// SQL database than the row the application works with: the nominal journal
// pages (nljrn.m and its audit copy nljaud.m); the purchase-ledger cash
// batch's are in table/cash_layouts.h. Each reads into or writes from the
// caller's in-memory (full) row on the handle given, converting around the
// row operation when the company database keeps the SQL layout
// (fw::Ansisql). They return nothing: the status of the row operation is
// left in the error cell. A failed read leaves the caller's row unchanged;
// a write never changes the caller's row. The key buffer is the caller's and
// is handed to the row operation as it stands.
//
// The wrappers with an extension record first select every extension table
// of nljrn.m and move the 2522-byte extension record with the row (it is the
// same on both layouts and never converted).
#ifndef TP_TABLE_LAYOUT_CONVERTERS_H_
#define TP_TABLE_LAYOUT_CONVERTERS_H_

namespace tp {

// In-memory row sizes.
inline constexpr int kPlcashFullRow = 1814;
inline constexpr int kNljrnFullRow = 3487;
// The journal page as an SQL database stores it, and its extension record.
inline constexpr int kNljrnSqlRow = 1303;
inline constexpr int kNljrnExtRecord = 2522;

// Converts a journal page: direction 1 the full row `full_row` (3487 bytes)
// into the SQL row `sql_row` (1303 bytes), direction 0 back. The target is
// zeroed first; the 98-byte header is copied as a block, every later field
// field by field (texts up to their terminator, never beyond their width),
// line slots 0-9 only. Slots 10-30 and the 44-byte tail of the full row are
// not carried (zero bytes after a conversion to the full row).
void nljrn_conv(int direction, char* sql_row, char* full_row);

// By handle (any handle of a table with the journal-page row).
void nljrn_sql_read(int handle, char* key, int lock, void* row);
void nljrn_sql_read_next(int handle, char* key, int lock, void* row);
void nljrn_sql_read_prev(int handle, char* key, int lock, void* row);
void nljrn_sql_read_first(int handle, char* key, int lock, void* row);
void nljrn_sql_read_last(int handle, char* key, int lock, void* row);
void nljrn_sql_read_ix(int handle, char* key, int key_index, int lock, void* row);
void nljrn_sql_read_next_ix(int handle, char* key, int key_index, int lock, void* row);
void nljrn_sql_read_prev_ix(int handle, char* key, int key_index, int lock, void* row);
void nljrn_sql_read_first_ix(int handle, char* key, int key_index, int lock, void* row);
void nljrn_sql_read_last_ix(int handle, char* key, int key_index, int lock, void* row);
void nljrn_sql_write(int handle, const void* row);
void nljrn_sql_write_0(int handle, const void* row);
void nljrn_sql_rewrite(int handle, const void* row);

// By table number (nljrn.m, 205) with the extension record `x`.
void nljrn_sql_readx(int handle, char* key, int lock, void* row, void* x);
void nljrn_sql_readx_next(int handle, char* key, int lock, void* row, void* x);
void nljrn_sql_readx_prev(int handle, char* key, int lock, void* row, void* x);
void nljrn_sql_readx_ix(int handle, char* key, int key_index, int lock, void* row, void* x);
void nljrn_sql_readx_next_ix(int handle, char* key, int key_index, int lock, void* row, void* x);
void nljrn_sql_readx_prev_ix(int handle, char* key, int key_index, int lock, void* row, void* x);
void nljrn_sql_readx_first_ix(int handle, char* key, int key_index, int lock, void* row, void* x);
void nljrn_sql_readx_last_ix(int handle, char* key, int key_index, int lock, void* row, void* x);
void nljrn_sql_writex(int handle, const void* row, const void* x);
void nljrn_sql_writex_0(int handle, const void* row, const void* x);
void nljrn_sql_rewritex(int handle, const void* row, const void* x);

}  // namespace tp

#endif  // TP_TABLE_LAYOUT_CONVERTERS_H_
