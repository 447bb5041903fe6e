// Row operations: every row read, write, rewrite and delete of the
// application, by table number and slot or by table handle.
//
// By table number the caller names the table and one of its five slots
// (table/handles.h; the slot is opened on first use). By handle the caller
// passes the framework's row-call arguments: a handle that is not recorded
// goes straight to the framework, a recorded handle is turned back into its
// table number and takes the same catalogue path. The catalogue path copies
// the caller's key into a local key of at most 120 characters, reads and
// writes through the disk operations, which show the trace window when
// tracing is on and call the audit hook (which keeps a recorded handle's
// current-row copy), and copies the key reached back into the caller's key
// after a successful read in any mode but direct.
//
// The caller's buffer and the extension record. Every plain row operation
// (file_read, file_read_h, ARead, file_write, file_rewrite, their handle
// forms, and file_read_lock / file_read_report without an x struct) moves
// exactly the table's record through the caller's buffer, of
// file_record_length(table) bytes: the main row as the table's callers know
// it. The columns of extension tables never land there; they travel only in
// the extension record (the x struct) of the x operations (readx, writex,
// rewritex and their table-number forms in table/extension_rows.h, and
// file_read_lock / file_read_report with an x struct). A buffer of the
// record length is always enough.
//
// Results: the table-number and disk operations return 1 for success and 0
// for failure and leave the framework status in the error cell; the handle
// operations (ARead, AWrite, ARewrite, AErase) return the status itself,
// also left in the error cell. Statuses: 0 or more success, -2 missing,
// -3 duplicate, -4 end of file, -6 table locked, -8 row locked.
//
// Read mode letters: 'D' direct by key, 'N' next, 'P' previous, 'F' first,
// 'L' last (framework read modes 1-5).
#ifndef TP_TABLE_ROWOPS_H_
#define TP_TABLE_ROWOPS_H_

#include <functional>

namespace tp {

// Longest key the catalogue path hands to the framework.
inline constexpr int kMaxKeyLength = 120;

// The framework read mode of a mode letter (1-5), 0 for any other letter.
int file_mode_number(char letter);
// The mode letter of a framework read mode, '?' for any other number.
char file_mode_letter(int mode);

// The length of the table's record in a caller's buffer:
//  - a table whose extension definition is a ROWKEY definition (the caller's
//    record is not the disk row): the leading part of its x struct that
//    stands for the table itself, without its further extension tables'
//    columns;
//  - a table whose extension columns are rolled into its disk row: the
//    definition's main length (the row without those columns);
//  - any other table: its dictionary record length (file_reclen).
int file_record_length(int table);

// By table number and slot (0-4). `key` may be null where no key is needed;
// after a successful read in a mode other than 'D' it receives the key
// reached (REQUIRES: then it holds the key's length + 1 bytes). `row`
// receives the record (REQUIRES: room for file_record_length(table) bytes;
// nothing is written beyond them, and no extension column). With
// `pending_clrdwn` set, the table's pending clear-down flag is set to
// whether the read succeeded.
int file_read(int table, int slot, char mode, int key_index, char* key, int lock, void* row,
              int pending_clrdwn);
// Positions by key without returning a row; never locks.
int file_findkey(int table, int slot, char mode, int key_index, char* key);
// Replaces the row last read with lock. `row` is the record
// (file_record_length bytes); extension rows are left as they are.
int file_rewrite(int table, int slot, const void* row);
// Inserts a row (-3 on a duplicate unique key); `row` as for file_rewrite.
int file_write(int table, int slot, const void* row, int write_flag);
// Deletes the row last read with lock.
int file_delete(int table, int slot);
// Releases the slot's row lock (a closed slot has none). Status in the
// error cell.
void file_unlock(int table, int slot);

// The same on an explicit handle of table `table`.
int file_read_h(int table, int handle, char mode, int key_index, char* key, int lock, void* row,
                int pending_clrdwn);
int HandleFileFindKey(int table, int handle, char mode, int key_index, char* key);
int file_rewrite_h(int table, int handle, const void* row);
int file_write_h(int table, int handle, const void* row, int write_flag);
int file_delete_h(int table, int handle);

// Disk operations with trace and audit hook, used by all of the above.
// An invalid mode letter ends the program with "FileReadDisk : Invalid Mode".
int FileReadDisk(int table, int handle, char mode, int key_index, char* key, int lock, void* row,
                 int length, int pending_clrdwn);
int file_rewrite_disk(int table, int handle, const void* row, int length);
int file_write_disk(int table, int handle, const void* row, int length, int write_flag);
int file_erase_disk(int table, int handle);

// By handle, with the framework's arguments. On a recorded handle the read
// reads the table's record (file_record_length) and copies the smaller of
// that and `length` bytes into `row` (null: only positions); writes and
// rewrites ignore `length` and `flag` and take the record from `row`.
// Return the status.
int ARead(int handle, int mode, char* key, int key_index, int lock, void* row, int length);
int AWrite(int handle, const void* row, int length, int flag);
int ARewrite(int handle, const void* row, int length, int flag);
// Runs `work` under a savepoint of its own inside the open transaction: when
// it returns false, or the savepoint cannot be set or released, everything it
// wrote is taken back and the result is false. A refused write so leaves the
// transaction fit to go on or to end as a failure (PostgreSQL abandons it
// otherwise).
bool RunAlone(const std::function<bool()>& work);
// Rewrites the row last read with lock through `handle` alone (RunAlone).
// False when not rewritten.
bool ARewriteAlone(int handle, const void* row, int length);
// A rewrite under the savepoint a caller set for a document (`*mark`) or,
// without one, alone (ARewriteAlone). A refused rewrite under the savepoint
// takes it back and clears `*mark`; kAheadRefused when what failed was a
// write sent ahead under it (dbi_defer_writes), so the rewrite did not run.
enum class MarkedRewrite { kWritten, kRefused, kAheadRefused };
MarkedRewrite ARewriteUnderMark(int handle, const void* row, int length, bool* mark);
// Waits for the writes sent ahead under the caller's savepoint (`*mark`): a
// refused one takes the savepoint back, clears `*mark` and gives false.
bool SyncUnderMark(bool* mark);
int AErase(int handle);

// Asks the framework's delete confirmation for the handle's row; when
// `delete_flag` is set and the user confirmed, erases it (AErase). Returns
// the confirmation (1 confirmed, 0 not).
int file_confirm_delete(int handle, int delete_flag, const void* row);

// A direct locked read by key index 1 through `slot`, retrying a row locked
// elsewhere by `lock_mode`: 0 gives up (0, -8 in the error cell); 4 writes
// the run-log entry "log_lock" at the first lock, retries at once and then
// every 10 seconds, and writes "log_lock_released" once the row is read;
// any other mode asks the user (file_row_message with "file_row_in_use")
// and retries when the answer is yes. A missing row is reported by
// `message_mode`: 1 shows "file_row_missing_die" and ends the program with
// the message "aborting", -1 shows "file_row_missing", other values are
// silent. With an x struct `x` (table/extension_rows.h) the read is a readx
// of the main row and the selected extension rows; the selections in force
// at the call hold for every attempt.
int file_read_lock(int table, int slot, const char* key, void* row, void* x, int lock_mode,
                   int message_mode);

// A direct unlocked read through slot 1. A key text that is empty or blank
// reads nothing: with `blank_mode` -1 the result is 1 (status 0); otherwise
// 0 with status -1, after showing "file_row_key_blank" when `message_mode`
// is -1. A missing row is reported by `message_mode` as file_read_lock
// does. `x` as in file_read_lock.
int file_read_report(int table, int key_index, const char* key, void* row, void* x,
                     int message_mode, int blank_mode);

// Shows `message_id` about the row of `table` whose key text is `key_text`
// in a pop-up list, with the table's key caption (message
// file_key_<table name>) and the key text as arguments (the key on a line of
// its own when the line would pass 78 characters; for table 108 the
// coverage group, and the contract on a "file_row_extra" line). Type 1 offers
// F1 abandon and F9 retry and answers true for F9; type 2 answers true; any
// other type shows "press_label" and answers false. Keeps the error cell and
// the got-key cell.
bool file_row_message(int table, const char* key_text, const char* message_id, int type);

// The key text used in messages: the first primary-key-length characters of
// `key` (empty when `key` is null), into `output`, which must hold
// kMaxKeyLength + 1 bytes or the primary key's length + 1, whichever is more.
// Returns `output`.
char* file_key_text(int table, const char* key, const void* row, char* output);

// Holds the trace window back while the audit enquiry's own screens run
// (they read the audit tables as the enquiry, not as the traced program):
// `on` non-zero begins such a stretch, 0 ends it; stretches nest.
void trace_hold(int on);

// The trace switch: a value of 0 or more sets it first. Returns it.
int trace_flag(int value);
// True when the trace switch is set or POP_FILE tracing is on (the
// environment variable POP_FILE equal to "1", read once per run); a value of
// 0 switches POP_FILE tracing off for the rest of the run. Always false in
// an unattended run, where nobody can answer the trace window.
bool trace_enabled(int value);
// Shows the trace window of an operation when tracing is enabled: operation
// letter ('R' read, 'A' write, 'C' rewrite, 'D' delete, 'F' find key,
// 'U' unlock, 'O' open check, 'L' close, ...), table, handle, mode letter,
// key index, key, lock and row (may be null). F9 continues, F4 switches
// tracing off for the rest of the run, F5 ends the program (fw::finish(0)),
// F8 shows the row's columns. Keeps the error, function-key and got-key
// cells.
void trace_hook(char operation, int table, int handle, char mode, int key_index, const char* key,
                int lock, const void* row);

// Begin and commit a framework discrete transaction; when auditing is on the
// audit tables are closed first. Return the framework's status.
int file_discrete_begin();
int file_discrete_commit();

}  // namespace tp

#endif  // TP_TABLE_ROWOPS_H_
