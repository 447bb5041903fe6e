// Free-text pages of customers ("slctxt.m") and suppliers ("plstxt.m"):
// numbered lines of up to 70 characters, edited page by page, with search,
// line insertion and deletion and, in statement mode, a flag that says
// whether the text goes on the party's statements.
#ifndef TP_MAINTENANCE_TEXT_MAINT_H_
#define TP_MAINTENANCE_TEXT_MAINT_H_

#include <deque>
#include <string>

namespace tp {

namespace ptext {
inline constexpr int kRowLength = 84;
inline constexpr int kText = 12;       // 71
inline constexpr int kStatement = 83;  // 'y' or 'n'
inline constexpr int kMaxLines = 999;
}  // namespace ptext

// The editor's lines in memory (each 70 characters and a NUL).
using TextLines = std::deque<std::string>;

// Handle keeper of the text table: while no handle is held the table follows
// the current module ("sl": slctxt.m of SLFILESDD, else plstxt.m of
// PLFILESDD). 1 opens with open mode `value`, 2 closes, 4 sets, 3 gets.
int text_handle(int operation, int value);
// Positions the table at `key` (key 1, no row).
int text_position(char* key);
// The next row (key 1) into `row`; TRUE when read.
int text_next(int lock, char* row);
// By key into `row`; TRUE when found.
int text_read(char* key, int lock, char* row);
// '1' write, '2' rewrite, '3' erase; TRUE when the error cell is 0 or more.
int text_update(char* row, char operation);
// Erases every text row of `party`.
void text_delete_all(const char* party);
// The number of the first line from `start` (counted on from `number`, the
// number of `start`) that holds `search`; 0 after "text_not_found".
int text_find(const char* search, const TextLines& lines, int start, int number);
// The search prompt (form "search"); TRUE on F9 with the text (trailing
// blanks removed) in `search` (41 bytes).
int text_search_prompt(char* search);
// Writes `lines` back as rows 1..n of `party` (trailing empty lines dropped,
// at most `maximum`), with the statement flag, and deletes the rows after.
// 0 when a row could not be written or erased (nothing after it is done).
int text_save(const TextLines& lines, const char* party, int statement, int maximum);
// The editor over `party`'s lines.
void text_edit(const char* party, int statement_mode);
// The module: the editor of `party` in ledger `ledger` ("pl" or "sl").
// Returns the handle cell after closing (-1).
int text_maintenance(const char* ledger, const char* party, int statement_mode);

}  // namespace tp

#endif  // TP_MAINTENANCE_TEXT_MAINT_H_
