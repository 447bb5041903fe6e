// Accessor groups of the tables whose stored row is shorter on an SQL
// database than in memory: plcash.m (409), nljrn.m (205), its audit copy
// nljaud.m (203) and the project extension rows of journals prsx.m (410).
// They keep the names, argument orders and results of the typed accessors
// (table/accessors.h) but convert between the two layouts around every row
// they move, so callers always see the in-memory layout: plcash.m, nljrn.m
// and nljaud.m through the layout converters (table/layout_converters.h),
// chosen by the read mode letter; prsx.m inside its own members.
//
// The handle of a member is file_handle(T, slot), taken afresh on each call.
// Reads, writes and rewrites return 1 when the error cell is then 0 or more,
// else 0. A read mode letter other than 'D', 'N', 'P', 'F' or 'L' shows the
// pop-up "invalid read mode", reads nothing and answers from the error cell
// as the previous operation left it.
#ifndef TP_TABLE_CONVERTING_ACCESSORS_H_
#define TP_TABLE_CONVERTING_ACCESSORS_H_

namespace tp {

// plcash.m (409). No write flag: the converter writes with flag 1.
int plcash_handle(int op, int slot);
int plcash_delete(int slot);
// A read into a scratch row without lock that only positions the table; its
// result is the read's.
int plcash_position(char* key, int slot, int mode, int key_index);
int plcash_read(void* row, int lock, int slot, int mode, int key_index, char* key);
int plcash_rewrite(const void* row, int slot);
int plcash_unlock(int slot);
int plcash_write(const void* row, int slot);

// nljrn.m (205).
int nljrn_handle(int op, int slot);
int nljrn_delete(int slot);
// file_erasex(205, slot, -1, key, -1): the current row with whatever
// extension tables are selected.
int nljrn_erasex(int slot, const char* key);
int nljrn_position(char* key, int slot, int mode, int key_index);
int nljrn_read(void* row, int lock, int slot, int mode, int key_index, char* key);
int nljrn_readx(void* row, void* x, int lock, int slot, int mode, int key_index, char* key);
int nljrn_rewrite(const void* row, int slot);
int nljrn_rewritex(const void* row, const void* x, int slot);
int nljrn_unlock(int slot);
int nljrn_write(const void* row, int slot);
int nljrn_writex(const void* row, const void* x, int slot);

// nljaud.m (203): the journal converters on the nljaud.m handle.
int nljaud_handle(int op, int slot);
int nljaud_delete(int slot);
int nljaud_position(char* key, int slot, int mode, int key_index);
int nljaud_read(void* row, int lock, int slot, int mode, int key_index, char* key);
int nljaud_rewrite(const void* row, int slot);
int nljaud_unlock(int slot);
int nljaud_write(const void* row, int slot);

// prsx.m (410): under SQL, read into a 1145-byte row of the SQL layout and
// copy the key and entries 0-9 of each group into the caller's row (entries
// 10-30 untouched, nothing on failure); write and rewrite store only entries
// 0-9. Otherwise the plain table-layer calls on the caller's row.
inline constexpr int kPrsxFullRow = 3518;
inline constexpr int kPrsxSqlRow = 1145;
int prsx_handle(int op, int slot);
int prsx_delete(int slot);
int prsx_findkey(char* key, int slot, int mode, int key_index);
int prsx_read(void* row, int lock, int slot, int mode, int key_index, char* key);
int prsx_rewrite(const void* row, int slot);
int prsx_unlock(int slot);
int prsx_write(const void* row, int slot, int flag);
// The two prsx.m layout conversions (direction 1: in-memory to SQL row,
// 0: SQL row to in-memory).
void prsx_conv(int direction, char* sql_row, char* full_row);

// How journal lines lie in one nljrn.m row of the active layout: 10 lines in
// slots 0-9 under SQL, else 30 lines in slots 1-30 of 31.
int nljrn_lines_per_row();
int nljrn_line_slots();
int nljrn_first_line_slot();

}  // namespace tp

#endif  // TP_TABLE_CONVERTING_ACCESSORS_H_
