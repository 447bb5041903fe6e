// The row-operation wrappers of the tables whose stored row is shorter on an
// SQL database than the row the application works with: the nominal journal
// pages (nljrn.m and its audit copy nljaud.m) and the purchase-ledger cash
// batch (plcash.m). Each reads into or writes from the caller's in-memory row
// on the handle given, converting around the row operation when the company
// database keeps the SQL layout (fw::Ansisql). They return nothing: the
// status of the row operation is left in the error cell.
//
// The wrappers with an extension record first select every extension table
// of the table and move the extension record with the row.
#ifndef TP_TABLE_LAYOUT_CONVERTERS_H_
#define TP_TABLE_LAYOUT_CONVERTERS_H_

namespace tp {

// In-memory row sizes.
inline constexpr int kPlcashFullRow = 1814;
inline constexpr int kNljrnFullRow = 3487;

void plcash_sql_read_ix(int handle, char* key, int key_index, int lock, void* row);
void plcash_sql_read_next_ix(int handle, char* key, int key_index, int lock, void* row);
void plcash_sql_read_prev_ix(int handle, char* key, int key_index, int lock, void* row);
void plcash_sql_read_first_ix(int handle, char* key, int key_index, int lock, void* row);
void plcash_sql_read_last_ix(int handle, char* key, int key_index, int lock, void* row);
void plcash_sql_rewrite(int handle, const void* row);
void plcash_sql_write(int handle, const void* row);

void nljrn_sql_read_ix(int handle, char* key, int key_index, int lock, void* row);
void nljrn_sql_read_next_ix(int handle, char* key, int key_index, int lock, void* row);
void nljrn_sql_read_prev_ix(int handle, char* key, int key_index, int lock, void* row);
void nljrn_sql_read_first_ix(int handle, char* key, int key_index, int lock, void* row);
void nljrn_sql_read_last_ix(int handle, char* key, int key_index, int lock, void* row);
void nljrn_sql_readx_ix(int handle, char* key, int key_index, int lock, void* row, void* x);
void nljrn_sql_readx_next_ix(int handle, char* key, int key_index, int lock, void* row, void* x);
void nljrn_sql_readx_prev_ix(int handle, char* key, int key_index, int lock, void* row, void* x);
void nljrn_sql_readx_first_ix(int handle, char* key, int key_index, int lock, void* row, void* x);
void nljrn_sql_readx_last_ix(int handle, char* key, int key_index, int lock, void* row, void* x);
void nljrn_sql_rewrite(int handle, const void* row);
void nljrn_sql_rewritex(int handle, const void* row, const void* x);
void nljrn_sql_write(int handle, const void* row);
void nljrn_sql_writex(int handle, const void* row, const void* x);

}  // namespace tp

#endif  // TP_TABLE_LAYOUT_CONVERTERS_H_
