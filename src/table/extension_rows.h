// Extension rows: main tables whose record carries extra columns kept in
// extension tables, keyed like the main table, one extension row per main
// row. The caller holds the main row and an "x struct", a block of its own
// with the extension columns; readx, writex and rewritex move the main row
// and the selected extension rows together, matching extension rows by the
// main row's primary key (or by the text of a main-key function).
//
// The extension definitions (extensions/fx_definition.h) describe, per main
// table, its extension tables and their columns through the registration
// calls below (FXInit, fx_set_rowkey, FXDisk, fx_add_column, TransferFXCols);
// the layer builds a table's context (FxContext) from its definition on
// first use and keeps it for the rest of the run.
//
// Two variants change where the columns live:
//  - rolled: an extension table whose columns the main table's own dictionary
//    definition already has; its columns travel inside the main table's full
//    disk row (the context's roll buffer), and no extension row is read,
//    written or deleted for it;
//  - ROWKEY: the caller's record is not the disk row; the first entry stands
//    for the main table itself (sticky, selected, rolled) and its columns and
//    keys function assemble the disk row from the caller's record and split
//    it again.
//
// Selections: file_select_ext marks entries for the next x operation; every
// x operation and every table-number row operation clears the selection of
// every entry that is not sticky when it ends, so only a ROWKEY definition's
// first entry stays selected.
//
// Results: the row operations return 1 for success and 0 for failure, with
// the framework status of the main operation in the error cell.
#ifndef TP_TABLE_EXTENSION_ROWS_H_
#define TP_TABLE_EXTENSION_ROWS_H_

#include <vector>

namespace tp {

struct llist;

// Longest column name of an extension definition.
inline constexpr int kFxColumnNameLength = 20;
// Size of one record of a definition's column list: the name with its NUL
// and three ints (length, offset in the x struct, offset in the row).
inline constexpr int kFxColumnRecordSize = kFxColumnNameLength + 1 + 3 * 4;

// The keys function of a ROWKEY definition. Direction 'I': splits the key
// text at the start of `row` into the key fields of `x`, returns null.
// Direction 'O': writes the key text of key `key_index` (0 or 1 for the
// primary key), built from `x`, at the start of `row` and returns where that
// text begins; it must not change `x`.
using FxKeysFunction = char* (*)(char* row, void* x, char direction, int key_index);
// Fills a zeroed extension row with the values a missing row stands for.
using FxDefaultsFunction = void (*)(char* row);
// Called after each transfer between an extension row and the x struct
// (direction 'I' after row to x, 'O' after x to row; on 'O' it must not
// change `x`).
using FxTransferHook = void (*)(char* row, void* x, char direction);
// The key text under which a main row's extension rows are stored.
using FxMainKeyFunction = const char* (*)(const char* main_row);

// One column of an extension entry: `length` bytes at `x_offset` in the x
// struct and at `row_offset` in the extension row.
struct FxColumn {
  char name[kFxColumnNameLength + 1];
  int length;
  int x_offset;
  int row_offset;
};

// A column rolled into the main table: `length` bytes at `row_offset` in the
// extension row and at `main_offset` in the main table's full disk row.
struct FxRollColumn {
  int length;
  int row_offset;
  int main_offset;
};

// One extension table of a definition.
struct FxEntry {
  int table = 0;                  // extension table number
  int active = 0;                 // non-zero when the extension table is in use
  int selected = 0;               // chosen for the next x operation
  int sticky = 0;                 // the selection survives operations
  int rolled = 0;                 // -1 when the columns live in the main row
  std::vector<char> row_buffer;   // one extension row (empty: none)
  int key_offset = 0;             // offset of the primary key in the row
  std::vector<FxColumn> columns;  // in name order
  std::vector<FxRollColumn> roll_columns;
  FxDefaultsFunction defaults = nullptr;
  FxTransferHook transfer_hook = nullptr;
};

// The extension context of one main table, built once per run by Fxi.
struct FxContext {
  int table = 0;         // main table number
  int key_offset = 0;    // offset of the main primary key in the main row
  int key_length = 0;    // its length
  int entry_count = 0;   // number of entries (set by the dispatcher)
  int active_count = 0;  // active entries (counted by the definition)
  int main_length = 0;   // the caller's main-row length (ROWKEY: disk row)
  int x_size = 0;        // the x struct size
  // ROWKEY: the leading bytes of the x struct that stand for the main table,
  // the caller's record of the plain row operations (0: the whole x struct).
  int record_length = 0;
  int rowkey = 0;        // -1 for a ROWKEY definition
  int copy_flag = 0;     // ROWKEY: copy the whole row between row and x
  std::vector<FxEntry> entries;
  FxKeysFunction keys_function = nullptr;
  std::vector<char> roll_buffer;  // a full main disk row when any entry rolls
  FxMainKeyFunction main_key_function = nullptr;
};

// ---------------------------------------------------------------------------
// Registration, called by the extension definitions

// Stores the x struct size and the main length in `context`, allocates its
// entry_count entries and creates `column_list` as a keyed list of
// kFxColumnRecordSize-byte records, unique on the name. Returns the first
// entry (null when the definition declares none; the entries are contiguous).
FxEntry* FXInit(FxContext* context, int x_size, int main_length, llist* column_list);

// Makes the definition a ROWKEY definition with the whole-row copy flag and
// keys function (may be null); marks its first entry sticky, selected and
// rolled.
void fx_set_rowkey(FxContext* context, int copy_flag, FxKeysFunction keys_function);

// Declares `entry` as extension table `table` with its active flag. An
// inactive entry goes no further unless system key FILEXROLL is "YES". The
// ROWKEY first entry gets a buffer for the main disk row. Otherwise, except
// for table 448, the extension table's non-key columns that the main table's
// dictionary also has (by name) become roll columns and the entry is rolled
// (the context gets its roll buffer); a column the main table lacks after one
// it has ends the program with the message "fx_roll_incomplete". An active
// or rolled entry gets a buffer for one extension row.
void FXDisk(FxContext* context, FxEntry* entry, int table, int active);

// Adds one column to `column_list`: its name (cut to 20 characters), length
// and the two offsets taken as differences (`x_member` - `x_struct`,
// `row_member` - `row`). A name already in the list ends the program with
// "Extension file <table> : duplicate column name <name>".
void fx_add_column(llist* column_list, const char* name, const void* x_member, const void* x_struct,
                   const void* row_member, const void* row, int length, int table);

// Moves the listed columns into `entry`, in name order, and empties the list.
void TransferFXCols(FxEntry* entry, llist* column_list);

// ---------------------------------------------------------------------------
// Contexts and selections

// The table's context, built from its definition on first use (the error
// cell is kept). A table without a definition ends the program with "No file
// extension definition specified for <name>".
FxContext* Fxi(int table);

// Fxi when the table has an extension definition, else null.
FxContext* file_fx(int table);

// Active entries of the table (one fewer for a ROWKEY definition); 0 without
// a definition.
int fx_active_count(int table);

// Selects the entry of extension table `ext_table` when it is active, or
// every active entry when `ext_table` is -1, for the next x operation. A
// table without a definition has nothing to select. The third argument is
// ignored. Returns 1.
int file_select_ext(int table, int ext_table, int unused);

// Opens now the handles a write of `table` with its extension record uses
// for its active extension tables (making those tables when the company
// lacks them). A program that writes its rows inside savepoints calls it
// before the first one: a table first made inside a savepoint that is rolled
// back is gone again while its handle stays open. Returns the number of
// handles that could not be opened.
int file_open_ext_handles(int table);

// Clears the selection of every entry of the table that is not sticky (a
// table whose context was never built has none).
void fx_clear_selections(int table);

// The selected flags of a table's entries.
using FxSelection = std::vector<int>;
// Copies the selected flags of every entry into *copy.
void SaveSelected(int table, FxSelection* copy);
// Restores flags saved by SaveSelected.
void restore_selected(int table, const FxSelection& copy);

// The main key text of `main_row` (the main-key function's text, else the
// primary-key bytes) into `output`, NUL-terminated. `output` holds
// kFxKeyTextSize bytes. Returns `output`.
inline constexpr int kFxKeyTextSize = 256;
char* fx_main_key_text(const FxContext& context, const void* main_row, char* output);

// ---------------------------------------------------------------------------
// Row operations with extension rows, on the main table's handle

// Reads the main row (mode letter, key index, key in/out as file_read) and,
// with an x struct, the extension rows of the selected entries (of every
// active entry when `pending_clrdwn` is set) into it; a missing extension
// row leaves its columns zero, or takes the entry's defaults. `main_row` is
// null for a ROWKEY definition, whose whole record (the table's own columns
// and its extension columns) is `x`; a direct read of such a record with a
// null key reads by the key its keys function builds from `x`. `main_size` 0 means the
// main table's record length, `x_size` 0 the defined x size; a given x size
// that differs from the defined one ends the program ("readx : size of x
// struct differs from definition for <name>") when an entry is read.
// After a successful read in a mode other than 'D' `key` receives the key
// reached. Returns the main read's result.
int readx(int table, int handle, char mode, int key_index, char* key, int lock, void* main_row,
          void* x, int pending_clrdwn, int main_size, int x_size);

// Rewrites the main row (last read with lock) and, whatever the main
// rewrite's result, the extension rows of the selected entries: each is
// looked up under `old_key` (the main key text when null) and rewritten, or
// written as a new row when it does not exist. Rolled entries that are not
// selected keep the values of the handle's current-row copy; without one the
// program ends with the message "fx_no_row_rewrite". Returns the main
// rewrite's result; 0 also when the main row was rewritten but an extension
// row could not be stored ("write_ext_failed" shown, its status in the
// error cell).
int rewritex(int table, int handle, const void* main_row, const void* x, const char* old_key,
             int main_size, int x_size);

// Writes the main row and, when that succeeded and `x` is given, the
// extension rows of the selected entries with `write_flag`; a failed
// extension write shows "write_ext_failed". Rolled entries that are not
// selected take their defaults. Returns the main write's result; 0 also when
// the main row was written but an extension row could not be (its status
// in the error cell): the caller's transaction must not keep the row.
int writex(int table, int handle, const void* main_row, const void* x, int write_flag,
           int main_size, int x_size);

// With `delete_main` set deletes the main row (last read with lock); then
// deletes the row of every active entry that is not rolled under `key` (the
// main key text); without a key shows "fx_no_key_erase" instead. When the
// main row was to be deleted and its delete failed, the extension rows stay
// with it. Returns the main delete's result, 0 when the main row was not to
// be deleted.
int erasex_rows(int table, int handle, const char* key, int delete_main);

// The same by table number: `handle` -1 uses the slot's handle (opened on
// first use), any other value is the handle to use.
int file_readx(int table, int slot, int handle, char mode, int key_index, char* key, int lock,
               void* main_row, void* x, int pending_clrdwn, int main_size, int x_size);
int file_rewritex(int table, int slot, int handle, const void* main_row, const void* x,
                  const char* old_key, int main_size, int x_size);
int file_writex(int table, int slot, int handle, const void* main_row, const void* x,
                int write_flag, int main_size, int x_size);
int file_erasex(int table, int slot, int handle, const char* key, int delete_main);

// ---------------------------------------------------------------------------
// The catalogue path of the row operations (table/rowops.h) on tables with
// an extension definition

// True when the table's whole-row operations go through the x operations:
// its definition is a ROWKEY definition or keeps a roll buffer.
bool fx_row_path(int table);

// The record the plain row operations move through the caller's buffer for a
// table with this context (see file_record_length in table/rowops.h): for a
// ROWKEY definition the leading part of the x struct that stands for the
// table itself (record_length), else the definition's main length bounded
// by the roll buffer.
int fx_record_length(const FxContext& context);

// file_read_h of such a table. A ROWKEY table reads its x struct into a
// block of its own, by `key`, or with a null key in mode 'D' by the key its
// keys function builds from the record in `row` (in other modes without a
// key), and hands `row` the record (fx_record_length bytes; the further
// extension tables' columns stay out of it); a null key without a keys
// function ends the program with "Read with ROWKEY but no keysfunc". A
// table with a roll buffer reads `row` as its main row (its main length).
int fx_read_row(int table, int handle, char mode, int key_index, char* key, int lock, void* row,
                int pending_clrdwn);
// file_rewrite_h and file_write_h of such a table: `row` is the record
// (fx_record_length bytes). A ROWKEY record stands for the start of the x
// struct and only the table itself is written (the selections of its
// further extension tables are cleared: their rows are written with
// writex/rewritex); a table with a roll buffer takes `row` as its main row.
// The rewrite finds the extension rows under the key of the handle's
// current-row copy when the table has active extension tables.
int fx_rewrite_row(int table, int handle, const void* row);
int fx_write_row(int table, int handle, const void* row, int write_flag);
// file_delete_h of a table with active extension tables: deletes the main
// row and its extension rows under the key of the handle's current-row copy.
int fx_delete_row(int table, int handle);

// The key text of a ROWKEY table with a keys function for key `key_index`,
// built from the caller's record `row`, into `output` (kFxKeyTextSize
// bytes). False (and `output` untouched) for any other table.
bool fx_rowkey_key_text(int table, const void* row, int key_index, char* output);

}  // namespace tp

#endif  // TP_TABLE_EXTENSION_ROWS_H_
