// Opening and closing tables, and the registry of recorded handles.
//
// By table number, the catalogue keeps five slot handles per table and opens
// a slot on first use with the slot's own open mode: slot 0 with mode 2,
// slots 1 and 3 with mode 0 (read-only), slots 2 and 4 with mode 1. By
// convention callers read through slot 1, write through slot 2, and use
// slot 0 for work on the whole table. Slot cells go back to -1 when the
// framework closes their handles.
//
// By path, AOpen opens any table file and hands the caller the framework's
// handle. When the file is a catalogue table that needs the layer's services
// (audit control rows on an update open, extension tables, ADI_ALL), the
// handle is recorded: the handle operations of table/rowops.h then take the
// catalogue path for it. A recorded handle carries its table number, a copy
// of the row last read or rewritten through it (the before-image) and
// whether it was recorded in other-company mode; it is forgotten when the
// framework closes the handle.
#ifndef TP_TABLE_HANDLES_H_
#define TP_TABLE_HANDLES_H_

namespace tp {

struct llist;

// Buckets of the registry of recorded handles (bucket = handle % 40).
inline constexpr int kHandleBuckets = 40;

// The open mode of slot `slot` (0-4): 2, 0, 1, 0, 1.
int file_slot_mode(int slot);

// The slot's handle, opening the slot first (plain open form) when it is
// closed. The currency table "cencur.m" (66) is never opened while the newer
// currency tables are in use (switch DA0848, asked once per run): -1.
// Ends the program with the message "invalid_call_file" for a table outside
// 0-1219 or a slot outside 0-4.
int file_handle(int table, int slot);

// The slot's handle or a negative status, opening the slot when it is
// closed: with the plain open form when `message_flag` is 1, the "r" form
// otherwise. A failed open with a non-zero flag shows "file_not_available"
// with the text of the table's message id. Traced as an open check.
int file_open_msg(int table, int slot, int message_flag);

// Closes one slot. Returns the close status (0 when it was closed already),
// also left in the error cell. Traced as a close.
int file_close_slot(int table, int slot);

// Closes every open slot of every table. Returns the bitwise OR of the
// close statuses, also left in the error cell.
int file_close_all();

// Opens the slot (slot 0 when `slot` is negative) and slot 2 (slot 0) of
// each active extension table; when any open fails, closes what it opened.
// Returns the main handle, or the failing open's negative status; the result
// is also left in the error cell.
int file_open(int table, int slot, int message_flag);

// file_open for slot 0 (whole-table work), extensions also in slot 0.
int file_open_ext0(int table, int message_flag);

// Closes the slot and all five slots of each active extension table.
// Returns the OR of the close statuses, also left in the error cell.
int file_close(int table, int slot);

// file_open on another company's table: when `company` is not empty and is
// not the current company's directory name, the slot is closed first and
// opened with the paths of that company in other-company mode (handles
// recorded meanwhile carry the other-company flag); the mode and the
// company code are cleared afterwards. Returns file_open's result.
int file_open_company(const char* company, int table, int slot, int message_flag);

// Opens the table at `path`. With a dictionary name (`dictname` not null or
// empty) the table is described by that name, else by its file name.
// `checked` 0 opens a new handle (fw::dbi_genopen / fw::dbi_open) and stores
// it in *cell when the cell is given; `checked` 1 opens only when *cell is
// negative, through the cell-keeping open calls (plain form with a non-zero
// `flag`, "r" form with 0), and when *cell already holds a handle positions
// it at its start and returns it. A catalogue table's handle is recorded when
// handle_needs_recording says so; the file name after the last "/" or "\"
// (at most 20 characters, a "." put before the last character when it has
// none there) is matched with the catalogue's names exactly, and a name that
// stands twice in the catalogue ends the program with "AOpen duplicate file
// name <name>". Returns the handle or a negative status, also left in the
// error cell.
int AOpen(const char* path, const char* dictname, int mode, int* cell, int flag, int checked);

// A work table kept by path and handle cell: 'D' drops the table (closing
// the handle first) and sets the cell to -2; 'C' empties it (closing first)
// and opens it again with mode 1; any other letter opens it with mode 1 when
// the cell is negative. A cell holding -2 (dropped) is neither closed nor
// dropped nor emptied again. Returns the cell's value.
int table_path_op(const char* path, int* cell, char op);

// Whether a handle of `table` opened with `mode` must be recorded: outside
// other-company mode an update open of an audited table with audit control
// rows (loaded now); a table with active extension tables, a roll buffer or
// a ROWKEY definition whose keys function builds its rows; `request` set; or
// ADI_ALL set to "1".
bool handle_needs_recording(int table, int mode, int request);

// Records `handle` for `table`, or re-targets a handle recorded for another
// table (new table, current other-company mode, fresh zeroed row copy of the
// new table's record length); the same table changes nothing. Registers
// handle_forget for the handle's close.
void AssociateHandle(int handle, int table);

// The table number of a recorded handle, -1 when it is not recorded.
int handle_table(int handle);

// The current-row copy of a recorded handle (the table's record length), or
// null. With `routine` given, an unrecorded handle ends the program with
// "<routine> error : no current row for file <table> handle <handle>".
char* handle_current_row(int handle, const char* routine);

// 1 when the handle was recorded in other-company mode, else 0.
int handle_other_company(int handle);

// Forgets a recorded handle (the framework calls it when the handle closes).
// Returns 0.
int handle_forget(int handle);

// The bucket (a keyed list, not created while empty) of handle `handle`.
// A negative handle ends the program with "Invalid handle in
// HandleListAddress".
llist* HandleListAddress(int handle);

// True when the handle is recorded and its table has audit control rows
// loaded; handle_unaudited is its negation.
bool handle_audited(int handle);
bool handle_unaudited(int handle);

// True when the handle is an SQL table (fw::DBIsTablefd) and not audited:
// its rows may then be changed by one SQL statement.
bool handle_sql_unaudited(int handle);

// True when the environment variable ADI_ALL is "1" (read once per run).
bool adi_all();

}  // namespace tp

#endif  // TP_TABLE_HANDLES_H_
