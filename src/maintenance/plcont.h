// Supplier contacts: up to five contact persons (name, position, telephone)
// in one row of "plcont.m" per supplier, and the screen that shows or amends
// them.
#ifndef TP_MAINTENANCE_PLCONT_H_
#define TP_MAINTENANCE_PLCONT_H_

namespace tp {

namespace plcont {
inline constexpr int kRowLength = 375;
inline constexpr int kContacts = 5;
inline constexpr int kName = 10;       // + 21 i, 21
inline constexpr int kPosition = 115;  // + 31 i, 31
inline constexpr int kPhone = 270;     // + 21 i, 21
}  // namespace plcont

// Handle keeper of "plcont.m" (PLFILESDD; the path is built once per run):
// 1 opens with open mode `value`, 2 closes (status into the error cell) and
// forgets, 4 takes `value`, 3 nothing. Returns the handle held.
int plcont_handle(int operation, int value);
// Reads the contacts row of supplier `code` by key into `row` (375 bytes).
// TRUE (1) when found; the status stays in the error cell.
int contact_read(const char* code, int lock, char* row);
// '1' writes, '2' rewrites, '3' erases the current row. TRUE when the error
// cell is 0 or more afterwards.
int contact_update(char* row, char operation);
// Zeroes everything after the supplier code.
void contact_clear(char* row);
// Declares the 15 fields of form "main" on `row`; returns 15.
int contact_fields(char* row);
// -1 when a screen may follow, 0 when there is nothing to show. In amend
// mode a supplier without contacts gets an empty row at once; a row locked
// elsewhere gives "details_in_use" and 0 (nothing may be amended).
int contact_load(const char* code, char* row, int amend);
// The amendment screen; TRUE when left with F9 (the row is rewritten).
int contact_edit(char* row);
// The display screen.
void contact_view(char* row);
// Forgets the handle and the path (tests, after a company switch).
void plcont_reset();
// The contacts screen of supplier `code`: amend (non-zero `amend`, inside
// the caller's transaction) or view.
void contact_maint(int amend, const char* code);

}  // namespace tp

#endif  // TP_MAINTENANCE_PLCONT_H_
