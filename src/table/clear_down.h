// Emptying a table. When its emptying must be audited row by row, or its
// rows archived, the table goes through a framework clear-down in slot 0:
// every row is read and either kept or marked to go; rows that go may be
// copied to an archive table first and are audited as drop/clear events
// under one super event; the end removes the marked rows. Otherwise the
// table is emptied at once (one table-level event is audited).
//
// Archive tables are named from the table's archive prefix and a run text
// ("rbih" + run + "r") in the archive directory; each archive run is a row of
// "cearc.m" with its counts, its super-audit reference and, once the run has
// ended, the complete flag "Y".
#ifndef TP_TABLE_CLEAR_DOWN_H_
#define TP_TABLE_CLEAR_DOWN_H_

namespace tp {

// Begins a clear-down of `table` in slot 0 (work file: `work_file`, or the
// table's name with its last character replaced by "t"); records the handle
// when the table is audited or a run text is given, and with a run text and
// an archive prefix begins the archive run. 1/0.
int GenBeginClrDwnDisk(int table, const char* work_file, int flag, const char* archive_dir,
                       const char* run);
// Keeps the row just read. 1/0.
int KeepClrDwnDisk(int table, int flag);
// Copies the row just read to the archive table (with an archive run only);
// problems are counted, shown or logged, never fatal. False when a run was
// asked for and the row could not be archived (the clear-down then keeps it).
bool WriteArchiveDisk(int table);
// Ends the clear-down (the marked rows go) and then the archive run; the
// end's status stays in the error cell. 1/0.
int EndClrDwnDisk(int table, int flag);

void SetPendingClrDwn(int table, int value);
int PendingClrDwn(int table);
// The table's archive prefix, or null.
const char* ArchivePrefix(int table);

// Opens (creating it when needed) the archive table and writes the run's
// "cearc.m" row with the next run number; the program ends with
// "archive_fail_open" when the archive table can neither be opened nor
// created.
void BeginArchiveDisk(int table, const char* archive_dir, const char* run);
// Closes the archive table and completes the run's row.
void EndArchiveDisk(int table);

// One step of a clear-down: 'B' begin, 'D' the pending row goes, 'K' keep
// the pending row, 'E' end; any other letter does nothing. 'D' and 'K'
// without a pending row do nothing and succeed. 'D' keeps a row that the
// archive run could not take. The pending byte is cleared.
int clrdwn_step(char operation, int table, const char* file, int flag, const char* archive_dir,
                const char* run);
// The step on the table, then on each active extension table that is not
// rolled up, while the steps succeed.
int file_clrdwn_op(char operation, int table, const char* file, int flag, const char* archive_dir,
                   const char* run);

// Empties `table` and its active extension tables, by a clear-down when
// clear_needs_clrdwn holds, otherwise with clear_table. Returns the OR of
// the statuses (also in the error cell).
int I_Clear(int table, const char* archive_dir, const char* run);
// Empties one table at once (framework drop with flag -1) and audits one
// table-level event. Returns the drop status (also in the error cell).
int clear_table(int table);
// Whether emptying needs the rows read: active extension tables, an audited
// drop/clear (C, E, R or S) or a run text.
bool clear_needs_rows(int table, const char* run);
// Whether it needs a clear-down: a drop/clear audited at C, E or R, or a
// run text.
bool clear_needs_clrdwn(int table, const char* run);

}  // namespace tp

#endif  // TP_TABLE_CLEAR_DOWN_H_
