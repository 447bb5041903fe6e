// Audit recording: the table layer's audit interface and the audit hook every
// disk operation of the catalogue path calls.
//
// When system key AU_ON is "YES", every change made through the catalogue
// path to a table that the audit control table "ceauctl.m" names (or, with
// AUALL "YES", to every auditable table) is recorded in the audit tables
// (audit/audit_records.h): one event row, one key row that finds the event
// again from the changed row's primary key, and by the level of the event a
// row image in the table's shadow table (before and after for a rewrite),
// the values of the changed columns, and notes typed in by the user. Audit
// failures never fail the table operation: they are pop-up messages.
//
// The hook also keeps each recorded handle's current-row copy, which is the
// before-image of the next rewrite or delete.
//
// Cost for tables that are not audited: the hook asks AU_ON once per run and
// then looks at the table's loaded control-row count; nothing else.
#ifndef TP_TABLE_AUDIT_HOOK_H_
#define TP_TABLE_AUDIT_HOOK_H_

namespace fw {
struct DbColumn;
}  // namespace fw

namespace tp {

struct llist;

// True when system key AU_ON is "YES" (asked once per run). Leaves the error
// cell as it found it.
bool audit_on();

// The number of audit control rows of table `table`, loading them on the
// first call for a table with an audit key class (marks them loaded): with
// AUALL "YES" one "ALL" row at level "R" for write, rewrite and delete ("R"
// also for drop/clear of the history tables, else "N"), after making sure of
// the table's shadow table; otherwise the table's rows of "ceauctl.m",
// without rows whose four levels are "N", column rows naming a column the
// table lacks ("audit_unknown_column") and "ALL" rows with level "C" for
// write, delete or drop/clear ("audit_all_bad_save"). Keeps the error cell.
// Ends the program when `table` is not a valid table number.
int LoadAuditControl(int table);

// The control rows as loaded (null and *count 0 when none).
// Ends the program when `table` is not a valid table number.
void* LoadedAuditControl(int table, int* count);

// The control rows, loading them first.
void* audit_control(int table, int* count);

// The key table (165-172) of `table`: its key class, where the class is
// "0" the number of its primary-key columns. A table without a class, or
// with more than eight key columns, ends the program with "No audit key
// table for <name>".
int AuditKeyFile(int table);
// The key class character ('1'-'8') of `table`.
char AuditKeyTableInd(int table);
// The key table of class character `key_class`, or -1 for another character
// (mode -1 shows "AuditKeyTableFile - invalid call", mode 1 ends the program
// with that text).
int AuditKeyTableFile(char key_class, int mode);
// AuditKeyFile of the catalogue table of dictionary name `name`.
int AuditKeyFileByName(const char* name);

// The handle of the table's shadow (row-image) table, opening it on first
// use; -1 when it cannot be opened, after showing `message_id` (when given)
// with the table's dictionary name.
int AuditRowHandle(int table, const char* message_id);
void CloseAuditRowHandle(int table);

// The value table (173-176) that keeps values of `column`, with the value's
// text kind ('F', 'M' or 0) and the size counted for it; 0 when no value
// table can keep it. With an event row, sets its flag for that table to "Y".
int audit_value_table(const fw::DbColumn& column, int* kind, int* size, void* event_row);

// Copies the value of `column` in `row` (null: nothing) into a value field
// of an AuditValueRecord (81 bytes) as the value tables keep it: texts up to
// their kind's width and terminated, other types as their bytes.
void audit_copy_value(char* field, const fw::DbColumn& column, int kind, const char* row);

// Whether drop/clear of `table` is audited: at any level of C, E, R or S
// (audit_drop_any), at C, E or R (audit_drop_recorded). Loads the rows.
bool audit_drop_any(int table);
bool audit_drop_recorded(int table);

// New-record mode: switched on by audit_new_record until the next write,
// rewrite or delete through the layer (which call audit_new_record_end) and
// at the end of the run.
void audit_new_record();
void audit_new_record_end();
bool audit_new_record_mode();

// Closes every audit row-image handle and every slot, with extensions, of the
// audit tables 160, 164, 177, 184, 165-176 and of tables 1, 2 and 0, slot by
// slot from 0 to 4.
void audit_close_tables();

// The audit hook, called after every disk operation of the catalogue path
// with the operation's event letter ('R' read, 'A' write, 'C' rewrite,
// 'D' delete, 'B' drop or clear, 'S' special), the table and the handle used
// (negative for a table-level operation) and the row.
//  - For R, A, C and D with a negative error cell it does nothing at all.
//  - For R and C on a recorded handle it copies the row (the table's record
//    length) into the handle's current-row copy.
// With auditing on it records the change as the file comment says ('S': the
// special event `name` on `table`, through SpecialEventOn). In new-record
// mode (unless AUDUMMY is "YES") a rewrite is recorded as a write and writes
// and deletes are not recorded. A rewrite that changes the primary key is
// recorded as a delete of the old row and a write of the new. Keeps the
// error cell, the function-key cell and the got-key cell.
void FileAudit(const char* name, char event, int super, int table, int handle, const void* row);

// Writes the audit rows of one event (see FileAudit): `row` the row written
// (for a delete the row deleted), `old_row` the previous row of a rewrite.
void DoFileAudit(const char* name, char event, int super, int table, const void* row,
                 const void* old_row, void* control_rows, int count);

// Builds (once) and returns the keyed list of auditable tables: 88-byte
// records (dictionary name 20 + NUL, description 60 + NUL, table number,
// mark + NUL), unique by the first 17 characters, second key the first 20.
llist* auditable_tables();
void BuildAuditableTables();

}  // namespace tp

#endif  // TP_TABLE_AUDIT_HOOK_H_
