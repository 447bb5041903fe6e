// The table layer's audit interface: what the open and row operations ask of
// audit recording, and the audit hook every disk operation of the catalogue
// path calls.
//
// Audit recording itself (control rows, event, key, row-image and value rows)
// is not part of this build: no table has audit control rows loaded, so no
// handle counts as audited and the hook records nothing. The hook still keeps
// each recorded handle's current-row copy, which rewrites and deletes need.
#ifndef TP_TABLE_AUDIT_HOOK_H_
#define TP_TABLE_AUDIT_HOOK_H_

namespace tp {

// True when system key AU_ON is "YES" (asked once per run). Leaves the error
// cell as it found it.
bool audit_on();

// The number of audit control rows of table `table`, loading them on the
// first call (marks them loaded). No rows are loaded in this build: 0.
// Ends the program when `table` is not a valid table number.
int LoadAuditControl(int table);

// The control rows as loaded (null and *count 0 when none).
// Ends the program when `table` is not a valid table number.
void* LoadedAuditControl(int table, int* count);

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
// Records nothing (see the file comment). Keeps the error cell, the
// function-key cell and the got-key cell.
void FileAudit(const char* name, char event, int super, int table, int handle, const void* row);

}  // namespace tp

#endif  // TP_TABLE_AUDIT_HOOK_H_
