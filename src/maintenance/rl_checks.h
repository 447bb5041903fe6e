// Resource-ledger helpers: the checks that refuse the deletion of a code
// still used in a resource-ledger table, the identification structures of
// "rlig.m"/"rlid.m", and the calendar check of resource-ledger codes.
//
// A code kind (3, 5, 6 or 8) chooses the field of each table compared with
// the code. The tables are read through slot 3 (RLFILESDD).
#ifndef TP_MAINTENANCE_RL_CHECKS_H_
#define TP_MAINTENANCE_RL_CHECKS_H_

namespace tp {

namespace rl {
inline constexpr int kRrTable = 322;
inline constexpr int kRsTable = 323;
inline constexpr int kRtTable = 325;
inline constexpr int kTdTable = 326;
inline constexpr int kThTable = 327;
inline constexpr int kClTable = 400;
inline constexpr int kIgTable = 404;
inline constexpr int kIdTable = 405;
// The timesheet header's row type ('H' or blank for a header) and the date
// of a calendar row.
inline constexpr int kThRowType = 86;
inline constexpr int kClDate = 38;
// The calendar part of a row that rl_calendar_check reads.
inline constexpr int kCalendarPart = 187;
// Size of an "rlid.m" key structure (4 + 1 + 20 + 20 characters, each with
// its NUL) and the offset of its second code.
inline constexpr int kIdStructSize = 49;
inline constexpr int kIdSecondCode = 28;
}  // namespace rl

// Deletion checks: 1 when `code` is used in the table for `kind` (after the
// pop-up "code_exists" naming the table and the row's key), else 0. A table
// that cannot be opened or read refuses the deletion too (1), after the
// table layer's message, rather than answering "not in use". The first five
// work in application "rl"/"check_deletion" and restore the caller's.
int rl_check_deletion_rr(const char* code, int kind);
int rl_check_deletion_rs(const char* code, int kind);
int rl_check_deletion_th(const char* code, int kind);
int rl_check_deletion_rt(const char* code, int kind);
int rl_check_deletion_ig(const char* code, int kind);
// The lines of the timesheet whose header row is `header`.
int rl_check_deletion_td(const char* header, const char* code, int kind);

// 1 when `code` is in the "rlid.m" structure of `kind` named by the
// "rlig.m" row, else 0.
int rl_id_code_used(const char* rlig_row, const char* code, int kind);
// The nine kind characters of an "rlig.m" row into `text` (10 bytes).
char* rl_ig_kinds(const char* rlig_row, char* text);
// 1 when the character at the 1-based `position` also occurs before it.
int rl_id_digit_repeats(const char* text, int position);
// Scans the whole structure for a row whose second code is `code` / reads
// the code's key. 1 found, 0 not. `key_structure` holds the prefix and the
// structure digit (rl::kIdStructSize bytes).
int rl_id_scan(char* key_structure, const char* code);
int rl_id_lookup(char* key_structure, const char* code);
// The analysis widths and positions of the seven kind fields of an
// "rlig.m" row that hold "1", "2" or "3".
void rl_ig_positions(const char* rlig_row, int* width1, int* width2, int* width3, int* position1,
                     int* position2, int* position3);

// The validation context of a resource-ledger code that the calendar check
// works in: the code whose calendar is looked up, and the validation status
// (4: the calendar is missing).
struct RlCalendarContext {
  char code[11];
  int status;
};
// The calendar check of a count: below `threshold` it answers 0. Otherwise
// a blank calendar part (5 characters at 187 of `row`) answers -1; else the
// "rlcl.m" row of the context's code and that part is read: found, -1 when
// the numeric value of its 5-character part is at least `count`, else 0;
// missing, the context's status becomes 4 and "no_calendar" with the code is
// popped up (`popup` set) and put on the message line (`line` set); 0.
int rl_calendar_check(RlCalendarContext* context, const char* row, int count, int threshold,
                      int popup, int line);

// -1 when the day of `row` (date at 38) lies within one of the three
// calendar pairs of `record` (codes at 764 + 6i and 782 + 6i, looked up in
// "rlcl.m" under the row's first 10 characters), or when no pair has a
// code; 0 otherwise.
int rl_calendar_valid(const char* row, const char* record);

}  // namespace tp

#endif  // TP_MAINTENANCE_RL_CHECKS_H_
