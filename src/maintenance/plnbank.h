// The bank codes of the purchase ledger ("plbank.m" in PLFILESDD): the
// handle keeper the posting engine opens the table with, the browse it
// offers on its bank prompt, and the bank maintenance program (ledger "pl",
// application "bank_maint") with its code entry, amend screen, copy,
// delete, view, change log and printed list.
//
// Row operations return 1 or 0 and leave the framework status in the error
// cell (-2 missing, -4 end of table, -8 locked). Every read uses key 1 (the
// code). They work on the keeper's handle, which must be open.
#ifndef TP_MAINTENANCE_PLNBANK_H_
#define TP_MAINTENANCE_PLNBANK_H_

namespace tp {

// A bank row of "plbank.m": offsets and sizes (texts NUL-terminated). The
// row buffer doubles as the key buffer.
namespace plbank {
inline constexpr int kRowLength = 111;
inline constexpr int kCode = 0;        // 2 characters
inline constexpr int kCodeSize = 4;
inline constexpr int kAccountNo = 4;   // 20 characters
inline constexpr int kAccountNoSize = 22;
inline constexpr int kName = 26;       // 30 characters
inline constexpr int kNameSize = 31;
}  // namespace plbank

// The handle keeper: 1 opens the table (open mode `value`), 2 closes it and
// sets the cell to -1, 4 takes `value` as the handle, 3 and any other
// nothing. The path is built from PLFILESDD whenever the cell is -1.
// Returns the cell (-1 when not open).
int plbank_handle(int operation, int value);

// Positions the table at `key` (no lock, no row). 1 when found.
int plbank_position(char* key);
// Reads the bank `key` into `row` (with lock when `lock` is 1).
int plbank_read(char* key, int lock, char* row);
// Reads the bank after the table's position into `row`. At the end of the
// table (-4) it positions at the start again, so that the next call gives
// the first bank.
int plbank_next(int lock, char* row);
// '1' writes the row; '2' rewrites it only when it differs from the stored
// row of its code, logging the changes; '3' erases the current row (last
// read with lock). 1 when the error cell holds 0 or more afterwards.
int plbank_update(char* row, char operation);
// Keeps the code and zeroes the rest of the row.
void plbank_clear(char* row);
// Writes the change log of a bank to the run log: the header "amended_plbank"
// with the code, then a line for a changed name and one for a changed
// account number.
void plbank_log_changes(const char* old_row, const char* new_row);

// The browse of bank codes over `handle`, starting at the code in `code`:
// 1 with the chosen code copied into `code`, else 0. `mode` 0 is a plain
// choice; non-zero adds F8, which shows the highlighted bank and comes back;
// -9 also clears "bank_code" of form "main" after each view.
int bank_codes_browse(int handle, char* code, int mode, const char* title);
// The browse for other programs: in application "pl"/"bank_maint", the
// caller's application kept. The function-key cell holds 9 after a choice
// and 1 after abandoning.
int plbank_browse(int handle, char* code);

// The maintenance program: a parameter beginning with '2' views, anything
// else amends. Ends through fw::finish(0).
void bank_maint(const char* parameter);
// The code entry: 1 when a bank was selected into `row`; *new_record is -1
// when this call created the bank (amend mode), else 0.
int bank_select(char* row, int amend, int* new_record);
// The amend screen of the selected bank.
void bank_amend(char* row, int new_record);
// Shows the selected bank.
void bank_view(char* row);
// Declares the screen fields (code first when `with_code`); their number.
int bank_fields(char* row, int with_code);
// The field in error: always 0, every bank is accepted.
int bank_validate(const char* row);
// Prints `row` (all 0) or every bank, in a spooled report.
void bank_print(char* row, int all);
// Prints section "detail" of the current print form for `row`.
void bank_print_detail(char* row);

}  // namespace tp

#endif  // TP_MAINTENANCE_PLNBANK_H_
