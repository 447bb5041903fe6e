// Stand-in for the journal-page and cash-batch layout converters, with their
// real signatures: until the converters are built every member moves the
// caller's in-memory row unconverted (right for a company that keeps the
// full row layouts, "layout = native").
#include "framework/globals.h"
#include "table/extension_rows.h"
#include "table/layout_converters.h"
#include "table/rowops.h"

namespace tp {

namespace {

// The extended reads and writes name their table by this number; the plain ones let ARead, AWrite
// and ARewrite find it from the handle.
constexpr int kNljrnTable = 205;

// Nothing is returned, so a caller learns the outcome from the framework's error cell, which ARead
// leaves set.
void Read(int handle, int mode, char* key, int key_index, int lock, void* row, int length) {
  ARead(handle, mode, key, key_index, lock, row, length);
}

// The mode is a letter here, while Read takes the number that file_mode_letter maps to the same
// letter. The table selection is made again before the read because selections that are not sticky
// are cleared after an operation. The slot is -1 since the handle already names the open table.
void ReadX(int handle, char mode, char* key, int key_index, int lock, void* row, void* x) {
  file_select_ext(kNljrnTable, -1, 0);
  file_readx(kNljrnTable, -1, handle, mode, key_index, key, lock, row, x, 0, kNljrnFullRow, 0);
}

}  // namespace

// Mode numbers 1 to 5 stand for direct, next, previous, first and last, as file_mode_letter lists
// them.
void plcash_sql_read_ix(int h, char* k, int i, int l, void* r) {
  Read(h, 1, k, i, l, r, kPlcashFullRow);
}
void plcash_sql_read_next_ix(int h, char* k, int i, int l, void* r) {
  Read(h, 2, k, i, l, r, kPlcashFullRow);
}
void plcash_sql_read_prev_ix(int h, char* k, int i, int l, void* r) {
  Read(h, 3, k, i, l, r, kPlcashFullRow);
}
void plcash_sql_read_first_ix(int h, char* k, int i, int l, void* r) {
  Read(h, 4, k, i, l, r, kPlcashFullRow);
}
void plcash_sql_read_last_ix(int h, char* k, int i, int l, void* r) {
  Read(h, 5, k, i, l, r, kPlcashFullRow);
}
// The length and the flag count only for a handle without a known table; otherwise ARewrite goes
// by the table's own record length.
void plcash_sql_rewrite(int handle, const void* row) { ARewrite(handle, row, kPlcashFullRow, 1); }
void plcash_sql_write(int handle, const void* row) { AWrite(handle, row, kPlcashFullRow, 1); }

void nljrn_sql_read_ix(int h, char* k, int i, int l, void* r) {
  Read(h, 1, k, i, l, r, kNljrnFullRow);
}
void nljrn_sql_read_next_ix(int h, char* k, int i, int l, void* r) {
  Read(h, 2, k, i, l, r, kNljrnFullRow);
}
void nljrn_sql_read_prev_ix(int h, char* k, int i, int l, void* r) {
  Read(h, 3, k, i, l, r, kNljrnFullRow);
}
void nljrn_sql_read_first_ix(int h, char* k, int i, int l, void* r) {
  Read(h, 4, k, i, l, r, kNljrnFullRow);
}
void nljrn_sql_read_last_ix(int h, char* k, int i, int l, void* r) {
  Read(h, 5, k, i, l, r, kNljrnFullRow);
}
// The letters D, N, P, F and L select the same five moves as the numbers 1 to 5 of the plain
// reads.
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
void nljrn_sql_rewrite(int handle, const void* row) { ARewrite(handle, row, kNljrnFullRow, 1); }
// The selection must directly precede the rewrite, as in ReadX.
void nljrn_sql_rewritex(int handle, const void* row, const void* x) {
  file_select_ext(kNljrnTable, -1, 0);
  file_rewritex(kNljrnTable, -1, handle, row, x, nullptr, kNljrnFullRow, 0);
}
void nljrn_sql_write(int handle, const void* row) { AWrite(handle, row, kNljrnFullRow, 1); }
// Like the rewrite, this selects the table first and passes the caller's handle in place of a
// slot.
void nljrn_sql_writex(int handle, const void* row, const void* x) {
  file_select_ext(kNljrnTable, -1, 0);
  file_writex(kNljrnTable, -1, handle, row, x, 1, kNljrnFullRow, 0);
}

}  // namespace tp
