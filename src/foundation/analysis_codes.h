// Analysis codes of ledger documents: the three analysis codes (first,
// second and third; system keys call them "A", "B" and "C") that the lines of
// nominal journals, sales invoices and purchase invoices may carry, each a
// narrative code of a configured type. They are kept apart from the
// documents, one row per document line, in one table per ledger: "nlanal.m"
// (journal and page), "slanal.m" (customer and invoice) and "planal.m"
// (supplier and invoice).
//
// The unit holds the tables' shared handles, the row key, reading and writing
// the codes of a line, deleting the rows of a document, the validation rules
// of each ledger and an entry screen that edits the codes of a page of
// document lines through an in-memory edit list.
#ifndef TP_FOUNDATION_ANALYSIS_CODES_H_
#define TP_FOUNDATION_ANALYSIS_CODES_H_

#include <map>
#include <string>

namespace tp {

// Analysis row (58 bytes): document part 1 (10) and part 2 (10), the line
// number "%4d", the key's terminator, then the three codes of 10 characters
// and their terminators.
inline constexpr int kAnalRowLength = 58;
inline constexpr int kAnalKeyLength = 24;
inline constexpr int kAnalPartWidth = 10;
inline constexpr int kAnalCodeWidth = 10;
inline constexpr int kAnalCode1Offset = 25;
inline constexpr int kAnalCode2Offset = 36;
inline constexpr int kAnalCode3Offset = 47;
// Size of a code buffer (10 characters and the terminator).
inline constexpr int kAnalCodeSize = kAnalCodeWidth + 1;

// The first code of a purchase-order line that takes no analysis.
inline constexpr char kAnalNoAnalysisMarker[] = " |!_&&*|";

// anal_table operations.
inline constexpr int kAnalOpen = 1;
inline constexpr int kAnalClose = 2;
inline constexpr int kAnalGet = 3;
inline constexpr int kAnalSet = 4;
inline constexpr int kAnalIndex = 99;

// Selects and serves the handle of a ledger's analysis table. A non-empty
// `letter` ("n", "s", "p") becomes the current ledger; the ledger index is 0
// for "n", 1 for "s" and 2 for any other letter. The first use of an index
// builds its table's path: "slanal.m" in the SLFILESDD directory for "s",
// "planal.m" in PLFILESDD for "p", and for any other letter "nlanal.m" in the
// nominal directory (anal_nl_dir) - so a letter other than n, s and p that
// comes first makes index 2 the nominal table. Operations: 1 opens the table
// with open mode `argument` (creating it as a work table of 58-byte rows when
// it cannot be opened); 2 closes it (status in the error cell, handle -1);
// 3 gets the handle; 4 sets it to `argument`; 99 answers the ledger index.
// Every operation but 99 answers the handle (-1 when closed).
int anal_table(const char* letter, int operation, int argument);

// The nominal directory: NLFILESDD of the target company when one is set for
// nominal journals (nl_target_company), else of the current company. In a
// module buffer that the next call overwrites.
const char* anal_nl_dir();

// The key text of a line: "%-10.10s%-10.10s%4d" of the two document parts and
// the line number, in a module buffer that the next call overwrites.
const char* anal_key(const char* part1, const char* part2, int line);

// Reads the codes of the line with key `key` from the current ledger's table
// (no lock) into the three buffers (kAnalCodeSize bytes each); a missing row
// empties them. 1 when found, else 0.
int anal_get_codes(const char* key, char* code1, char* code2, char* code3);

// Operation "2": reads the row with lock, puts the three codes into it and
// writes it when it was missing or rewrites it, then releases the lock.
// Operation "3": reads the row with lock and erases it when found; a missing
// row changes nothing. 1 when the last status is not negative, else 0.
int anal_put_codes(const char* key, const char* code1, const char* code2, const char* code3,
                   const char* operation);

// Single-row operations on the current table: a read by key with or without
// lock, and a write ("1"), rewrite ("2") or erase of the current row ("3").
// 1 on success, else 0.
int anal_read(const char* key, int lock, char* row);
int anal_write(const char* row, const char* operation);

// The validation flags of analysis code `letter` ("A", "B" or "C") from
// system key NLANALCO<letter> (read mode "00", its first 31 characters): one-
// character tokens separated by blanks or commas, taken in threes; a first
// token "V" sets *first, a second "V" *second, a third "C" *third (further
// threes overwrite earlier ones; a missing token leaves its flag 0).
// Returns -1.
int anal_nl_flags(const char* letter, int* first, int* second, int* third);

// Validates the three nominal analysis codes, in order, against narrative
// types "082", "083" and "084" (nacode_check with the pop-up, blanks allowed)
// where the applying flag of the code is set: the first flag of each code
// when `context` is non-zero, else the second. The first code that fails
// puts its field number into *field and the answer is 0; else 1.
int anal_nl_validate(int field1, int field2, int field3, char* code1, char* code2, char* code3,
                     int* field, int context);

// On the screen field (fw::Getfieldnum) of one of the three codes: when that
// code's applying flag is set, browses its type and selects a code into it
// (nacode_select), otherwise pops up "no_browse_specd"; the field number
// goes into *field and the answer is 1. On any other field: 0.
int anal_nl_browse(int field1, int field2, int field3, char* code1, char* code2, char* code3,
                   int* field, int context);

// The six-field purchase analysis (narrative types "052" to "057"; a field
// number -1 marks an absent field), only when PLABCANAL is "YES" (else both
// answer 0 at once). anal_validate_6: checks each present field's code in
// order (pop-up, blanks allowed); the first failure puts its field number
// into *field and answers 0; all valid answers 1. anal_browse_6: on the
// current screen field, browses its type into its code, puts the field
// number into *field and answers 1; on any other field 0.
// REQUIRES: `codes` holds six buffers of kAnalCodeSize bytes.
int anal_validate_6(const int fields[6], char codes[6][kAnalCodeSize], int* field);
int anal_browse_6(const int fields[6], char codes[6][kAnalCodeSize], int* field);

// Deletes every analysis row of a document (both parts) from the current
// ledger's table: on an SQL table with one statement on the ledger's two
// columns (values only through fw::DBStringToSQL), otherwise row by row.
// A failure ends the program with "integrity_violation", "syntax_error",
// "lock_encountered" or "unknown_error".
void anal_delete_doc(const char* part1, const char* part2);

// Deletes from "slanal.m" every row whose customer and invoice have no row
// in the sales item table open on `item_handle` (its columns customer and
// item). A failure ends the program as anal_delete_doc does.
void anal_delete_orphans(int item_handle);

// ---------------------------------------------------------------------------
// The entry screen and its edit list

// One line of the edit list: the row as read and the row as edited (whose
// key part is the line's key), and whether the row was in the table.
struct anal_node {
  char read_row[kAnalRowLength];
  char edit_row[kAnalRowLength];
  bool existed;
};

// A caller-owned edit list: nodes ordered by the key of their edited row.
// Rows read for existing nodes stay locked until anal_list_save or
// anal_list_free.
struct AnalList {
  std::map<std::string, anal_node> nodes;
};

// Lines per page of the entry screen: 8 for module "po" with PLABCANAL "YES",
// else 10.
int anal_lines_per_page(const char* module);

// Makes sure the list holds nodes for the ten line numbers from
// `first_line` on: a missing node is created with its key and filled by a
// locked read of its row (a row found is copied to both halves and marks the
// node as existing).
void anal_page_nodes(AnalList* list, const char* part1, const char* part2, int first_line);

// The node of the line with key `key`, or null.
anal_node* anal_node_find(AnalList* list, const char* key);

// Clears the three edited codes of the page's lines (ten from `first_line`)
// from the `count`-th on (0 clears them all).
void anal_clear_tail(AnalList* list, const char* part1, const char* part2, int first_line,
                     int count);

// 1 when the three edited codes of the node are blank, else 0.
int anal_codes_blank(const anal_node& node);
// 1 when any edited code differs from the code as read, else 0.
int anal_codes_changed(const anal_node& node);

// Writes the edits back: an existing node whose row is read again with lock
// (a missing row ends the program with "cannot_find_anal") is erased when
// its three codes are blank, rewritten when any code changed, and otherwise
// left; a new node is written when any of its codes is not blank. Then the
// list is freed.
void anal_list_save(AnalList* list);

// Empties the list and releases the table's locks.
void anal_list_free(AnalList* list);

// The entry screen: edits the codes of the ten lines of page `page` of the
// document (lines from (page - 1) x lines per page) on form "main" of
// application "analysis_codes" (module "po" when PLABCANAL is "YES" and the
// caller's module is "po", else "ce"); `lines_shown` lines are shown, the
// others cleared. With `display_only` the codes are shown until a key is
// pressed. The caller's application context is restored. 1 when the edit was
// accepted (F9), else 0.
int anal_codes_entry(AnalList* list, const char* part1, const char* part2, int lines_shown,
                     int page, int display_only);

// The form of the entry screen over `screen` (ten lines of three
// kAnalCodeSize-byte codes) for the caller's module `module`. 1 when F9 ended
// it, else 0.
int anal_form_driver(char screen[10][3][kAnalCodeSize], int lines_shown, int display_only,
                     const char* module);

// Checks every shown line's codes in order against the sales types "011",
// "012" and "013" (pop-up, blanks allowed). 1 when all are valid; else 0 with
// the failing field's line (from 1) and code (1-3) in *line and *code.
int anal_sl_validate(char screen[10][3][kAnalCodeSize], int lines_shown, int* line, int* code);

// The narrative type of code `code` (1-3) of a purchase line: the
// department's type "009" for the code that PODEPTCODE names when the module
// is "po", else "052", "053" or "054".
const char* anal_po_type(const char* module, int code);

// The purchase analysis check and browse (PLABCANAL "YES", modules "pl" and
// "po"): anal_po_validate skips the lines marked as taking no analysis and
// checks the others like anal_sl_validate against anal_po_type;
// anal_po_browse browses the type of the current field's code into it.
int anal_po_validate(char screen[10][3][kAnalCodeSize], int lines_shown, const char* module,
                     int* line, int* code);
int anal_po_browse(char screen[10][3][kAnalCodeSize], const char* module);

}  // namespace tp

#endif  // TP_FOUNDATION_ANALYSIS_CODES_H_
