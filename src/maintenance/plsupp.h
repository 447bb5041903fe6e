// The supplier table "plsupp.m": the keeper of one shared open handle
// (plsupp_handle) and the small readers built on it.
//
// Readers return 1 when the error cell is 0 or more after their read, else 0,
// and leave the status in the error cell (-2 missing, -4 end of table, -8
// locked). They assume the shared handle is open; none of them opens it.
#ifndef TP_MAINTENANCE_PLSUPP_H_
#define TP_MAINTENANCE_PLSUPP_H_

namespace tp {

// Supplier row of "plsupp.m": offsets and widths (texts NUL-terminated).
namespace plsupp {
inline constexpr int kTable = 19;
inline constexpr int kRowLength = 1369;
// Room for the supplier's extension record: the stored layout's 305 bytes.
// The extension-aware calls take the record's size as the extension
// definition lays it out (no padding), plsupp_x_size(), which is smaller.
inline constexpr int kExtLength = 305;
inline constexpr int kCode = 0;      // 9
inline constexpr int kAlpha = 10;    // 10
inline constexpr int kName = 20;     // 34
inline constexpr int kCurrency = 642;  // 4; empty = base currency
inline constexpr int kPayee = 1111;    // 9: the supplier paid in its place, or blank
}  // namespace plsupp

// Handle-keeper operations.
inline constexpr int kHandleOpen = 1;
inline constexpr int kHandleClose = 2;
inline constexpr int kHandleGet = 3;
inline constexpr int kHandleSet = 4;

// Keeps one handle of "plsupp.m" (path from PLFILESDD, rebuilt on any call
// while no handle is held). Operation 1 opens the table in open mode
// `value` (a second open replaces the held handle), 2 closes it (its status
// into the error cell) and forgets it, 4 takes `value` as the handle, 3 and
// any other nothing. Returns the handle held afterwards (-1 when none; a
// failed open leaves the open's negative status).
int plsupp_handle(int operation, int value);

// The size of the supplier's extension record as the extension definition
// lays it out: what file_readx and its kin are given for plsupp.m.
int plsupp_x_size();

// By key (mode 1) on key `key_index` into `row`.
int plsupp_read_key(char* key, int key_index, int lock, char* row);
// The same with the extension record `x` (kExtLength bytes): plsuppw.m (when
// WP_INSTAL is YES), plsuppc.m and plsuppeu.m are selected.
int plsupp_readx_key(char* key, int key_index, int lock, char* row, void* x);
// The next row on key `key_index`. At the end of the table (-4) the table is
// positioned at its start again, so the following call gives the first row.
int plsupp_read_next(int lock, int key_index, char* row);
// The same with the extension record (plsuppeu.m only).
int plsupp_readx_next(int lock, int key_index, char* row, void* x);
// Positions the table at `key` on key 1 (no lock, no row).
int plsupp_position(char* key);

// -1 (true) when the value is greater than zero, else 0.
int employees_given(double value);
int turnover_given(double value);

// Offsets of the supplier sizes in the extension record, as the table's
// extension definition lays it out.
int supplier_employees_offset();
int supplier_turnover_offset();

// The supplier-size form ("supplier_size"): the number of employees and the
// turnover (numbers with `decimals` places), starting from the stored
// supplier's values (zero when it cannot be read; the read also refreshes
// the plsuppw.m and plsusf.m columns of `x`). F9 takes both into `x` and
// repeats until supplier_size_check passes; F1 abandons and leaves `x` as it
// was. Returns 1 when abandoned, else 0, also into *abandoned.
int supplier_size_entry(const char* row, void* x, int* abandoned, int decimals);

// -1 when both sizes in `x` are greater than zero. Otherwise 0 after the
// pop-up "fill_employees" (the employees first) or "fill_turnover", with the
// number of that form field in *field.
int supplier_size_check(int* field, const void* x);

// Rewrites the current supplier of `handle` with its plsusf.m extension row
// (the supplier size); the rewrite's result.
int supplier_size_write(int handle, const char* row, const void* x);

// Forgets the held handle without closing it (tests, after a company
// switch).
void plsupp_handle_reset();

}  // namespace tp

#endif  // TP_MAINTENANCE_PLSUPP_H_
