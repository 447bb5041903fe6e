// The database interface: tables, handles, fixed-length rows, keys, locks,
// transactions and work tables, over SQLite (default) or PostgreSQL.
//
// A table is named by its path ("<dir>/plsupp.m"; a relative path is taken
// from the company directory). The path belongs to the database of the
// nearest directory above it that is a company (it holds "tallyport.conf"):
// SQLite keeps that database in <root>/tallyport.db, PostgreSQL in the
// database its connection string names. The SQL table's name is the path
// relative to that root ("plfiles/plsupp.m"), used as a quoted identifier.
//
// A described table has one SQL column per dictionary column (texts as the
// bytes up to the NUL or the full width, read back filled with NULs for a
// terminated column, with blanks otherwise; ints; doubles; a day number 0 as
// NULL), plus tp_rid (row id), one column tp_k<n> per key holding its key
// string (unique index where the key is unique) and tp_extra (bytes of the
// row that no column keeps, usually NULL). A work table (dbi_create) holds the
// row as one blob tp_row plus its key columns.
//
// Key strings: the key's parts taken from the row and joined; a text part is
// its bytes up to the NUL blank-padded to its width, a number part its raw
// bytes. Keys compare bytewise; equal keys come in row id order. A key given
// to dbi_read is taken as text up to its NUL and blank-padded to the key's
// length when all parts are text, else as the key's length of raw bytes; a key
// beginning with NUL is the empty key, before every row.
//
// Concurrency: SQLite has one writer at a time, so a session holding a row
// lock or writing inside a transaction keeps other sessions' locked reads out
// (-8 at once) and their writes waiting for it at most the busy timeout
// (setting "busy_timeout", seconds, default 30; then -6). A
// PostgreSQL statement that would wait for another session's row gives up
// after two seconds (-8); a statement that fails there for another reason
// than a duplicate key or a refused SQL text leaves an open transaction
// unusable until dbi_abortx. On PostgreSQL a table name (the path relative to
// its root) has at most 63 bytes.
//
// Every call leaves its status in *Geterrcode() (see globals.h).
#ifndef TP_FRAMEWORK_DB_H_
#define TP_FRAMEWORK_DB_H_

#include <string>
#include <vector>

#include "framework/globals.h"

namespace fw {

// Read modes of dbi_read.
inline constexpr int kReadDirect = 1;
inline constexpr int kReadNext = 2;
inline constexpr int kReadPrevious = 3;
inline constexpr int kReadFirst = 4;
inline constexpr int kReadLast = 5;

// Open modes.
inline constexpr int kOpenRead = 0;
inline constexpr int kOpenUpdate = 1;
inline constexpr int kOpenExclusive = 2;

// Opens the table at `path` (framework names without the dot, "sysdirm", open
// the same table as "sysdir.m"). The dictionary entry is found by the file name.
// A described table whose SQL table does not exist yet is created by any open
// (a described table exists as soon as the dictionary has it); an undescribed
// path that no dbi_create made gives -2. Mode 0 reads only, 1 updates, 2
// updates alone: an update or exclusive open of a table opened exclusively
// elsewhere (or an exclusive open of a table opened for update elsewhere) gives
// -6. The flags are accepted and ignored. Returns a handle (>= 0), also left in
// the error cell, or a negative status.
int dbi_open(const char* path, int mode, int flag1 = 0, int flag2 = 0);
// Same, with the dictionary entry named explicitly.
int dbi_genopen(const char* path, const char* dictname, int mode, int flag1 = 0, int flag2 = 0);
// Open and store the handle in *handle; the cell is set to -1 when the handle
// is closed later. Return 1 on success, 0 on failure (status in the error cell).
// The "r" forms and the alternate-open (cd) forms open the same way.
int copen(const char* path, int mode, int* handle);
int copenr(const char* path, int mode, int* handle);
int cdopen(const char* path, int mode, int* handle);
int cdopenr(const char* path, int mode, int* handle);
int cgopen(const char* path, const char* dictname, int mode, int* handle);
int cgopenr(const char* path, const char* dictname, int mode, int* handle);

// Closes one handle; handle -1 closes every handle opened by the program run in
// progress (db_begin_run), or outside any run every handle opened outside
// runs: handles opened before a run began stay open through its close-all.
// Returns 0 or a negative status.
int dbi_close(int handle, int flag = 0);

// Reads by `mode` (1-5) on key `keyno` (1 = primary). `key` is in/out: the key
// bytes to look up for a direct read; after a successful read in another mode
// it receives the key reached (key length + NUL bytes). `lock` 1 locks the
// row: a row locked by another session gives -8 at once; outside a
// transaction the lock holds until dbi_rewrt, dbi_erase, dbi_unlock or close
// (writes of the same session made meanwhile commit when the last lock goes),
// inside one until commit or abort. `row` may be null for a direct read that
// only positions. A failed direct read (-2) positions too: next then gives the
// first greater row, previous the last smaller. Next with no position reads the
// first row, previous the last. Statuses: 0 read, -2 missing, -4 end of file,
// -8 locked, -1 bad call. Returns 1 when a row was read, else 0.
int dbi_read(int handle, int mode, char* key, int keyno, int lock, void* row, int len);
// Inserts a row. Returns 1, or 0 with -3 on a duplicate unique key.
int dbi_write(int handle, const void* row, int len, int flag = 0);
// Marks the inserts through a handle (dbi_write) as writes whose outcome its
// caller does not act on beyond failing its document (1 on, 0 off). On
// PostgreSQL, inside a transaction (dbi_beginx), such an insert is sent
// with the connection's next statement instead of on its own, and
// dbi_write gives 1 at once. A failure of it (a duplicate key too) fails
// the next statement sent (-1), and dbi_release_savepointx and the commit
// with the insert's own status (-3 for a duplicate key): the release then
// undoes everything since its savepoint, the commit rolls back. So a
// caller that acts on -3 (tries another number) must not mark its handle.
// The rewrites (dbi_rewrt) and erases (dbi_erase) of the row last read with
// lock through such a handle are sent ahead the same way: 1 at once, the
// read cache and the handle's position following the row as written (or
// gone), reads after them seeing their effect. Each must change exactly
// one row: a rewrite that meets a duplicate key (-3, sent without the
// savepoint an unmarked one takes), or one or an erase that finds its row
// gone, fails as a failed insert does (dbi_sync, the release, the commit).
// Elsewhere (SQLite, outside a transaction, discrete transactions) the
// writes run at once as before. Returns 0, or -1 for a bad handle.
int dbi_defer_writes(int handle, int on);
// Marks the inserts through a handle (dbi_write, not queued) as rows the
// transaction will read again with lock by their first key (1 on, 0 off):
// up to 4096 of them are kept, and such a read of one of them, while the
// transaction has changed the table only by inserts since (and by rewrites
// and deletes of the rows read), is answered without a statement, once.
// Returns 0, or -1 for a bad handle.
int dbi_hold_written(int handle, int on);
// Waits for the inserts sent ahead (dbi_defer_writes) on every database of
// the session's transaction. 0, or the status of the first that failed:
// nothing is undone here, the caller fails its document as the write's own
// failure would have. 0 outside a transaction and on SQLite.
int dbi_sync();
// Replaces the row last read with lock (-1 without one; -3 when a changed
// unique key exists). Outside a transaction the lock is released. Returns 1 or 0.
int dbi_rewrt(int handle, const void* row, int len, int flag = 0);
// Deletes the row last read with lock and releases the lock. Returns 1 or 0.
int dbi_erase(int handle, int flag = 1);
// Deletes the row whose key 1 (unique) is `key` (given as to dbi_read), if
// there is one. Through a handle marked by dbi_defer_writes, on PostgreSQL
// inside a transaction, without reading it first: the delete is sent with the
// connection's next statement, 1 at once, and a row another session holds
// locked is waited for (at most two seconds, then the transaction fails as
// with a failed deferred insert). Elsewhere it is read with lock and erased
// (dbi_read, dbi_erase): 0 with -2 when missing, -8 when locked elsewhere.
// For a caller that alone removes that row. Returns 1 or 0.
int dbi_erase_key(int handle, const char* key);
// Releases the lock on the current row (inside a transaction the database
// keeps it until commit or abort). Returns 0.
int dbi_unlock(int handle, int flag = 0);
// Switches sequential-scan mode on (1) or off (0) for a handle: next and
// previous reads fetch larger pages ahead. Returns 0.
int dbi_scroll(int handle, int on);

// Transactions over all table writes of the session between begin and
// commit/abort; row locks are released at the end. A begin inside a
// transaction nests: only the outermost commit commits, any abort rolls all
// back. A transaction spans every database whose tables it writes: the
// company's, the master's and other companies' (a table path under another
// company's directory, such as the vote ledger's company named by
// VLFILESDD). The commit commits the other databases first and the
// company's last; when one commit fails, the databases not yet committed
// are rolled back and the failure is returned. Each engine commits on its
// own, so a failure after an earlier database committed cannot take that
// one back. Each returns 0 or a negative status.
int dbi_beginx();
int dbi_commitx();
int dbi_abortx();
// True while a transaction begun by dbi_beginx is open.
bool dbi_in_transaction();
// Savepoints inside a transaction begun by dbi_beginx, stacked: dbi_savepointx
// marks the state of every database the session writes and starts the
// company database's write transaction now (on SQLite it takes the database's
// write lock, waiting for another writer at most the busy timeout: -6 when it
// could not); dbi_rollback_savepointx undoes everything done since the last
// mark (also a statement that failed there) and keeps the transaction open;
// dbi_release_savepointx keeps it and forgets the mark. Outside a transaction
// or without a mark they give -1. Each returns 0 or a negative status.
int dbi_savepointx();
int dbi_rollback_savepointx();
int dbi_release_savepointx();
// A name held for the rest of the open transaction, so that a check and the
// write it allows are one step for every process: on SQLite it begins the
// company database's write transaction now (one writer at a time holds every
// name), on PostgreSQL it takes a transaction-scoped advisory lock on the
// name, waiting for the process that holds it at most the busy timeout.
// REQUIRES: a transaction open (dbi_beginx). 0 when held; -6 when the wait
// ran out; -1 outside a transaction. With `wait` false nothing is waited
// for: -6 at once when another process holds the name.
int dbi_lock_name(const char* name, bool wait = true);
// Claims `name` for this process alone until dbi_unclaim or the end of the
// process (also a killed one): an fcntl lock on the company's lock file on
// SQLite, a session advisory lock on PostgreSQL; no transaction is needed
// and none is touched. 0 when claimed (or this process holds it already);
// -6 when another process holds it.
int dbi_claim(const char* name);
// Lets go of a claim of this process (nothing when it holds none). 0.
int dbi_unclaim(const char* name);
// Discrete transactions: the operations between them commit on their own
// where the engine allows. PostgreSQL runs them on a second connection of the
// session; SQLite, which has one writer, joins an open transaction of the
// session (and commits them at dbi_discrete_commitx when none is open; when
// the transaction open is one that holds row locks taken before
// dbi_discrete_beginx, those locks stay held and the discrete writes commit
// with it once they are let go).
int dbi_discrete_beginx();
int dbi_discrete_commitx();

// Work tables: dbi_create(path, duplicate flag, row length, -1, 1,
// key offset, key length, ..., 0, 0) creates an undescribed table holding each
// row as bytes, with up to 8 keys given as (offset, length) int pairs ended by
// a pair of length 0 (key 1 unique unless the duplicate flag is non-zero; the
// other keys admit duplicates). Key parts are text (up to a NUL, blank-padded).
// Creating a table that exists with the same layout succeeds. Returns 0 or a
// negative status.
int dbi_create(const char* path, int dup, int reclen, int a, int b, ...);
// Creates the table described by dictionary entry `dictname` at `path`; the
// arguments after `dictname` (key-kind flag, row length, key pairs) are
// accepted as callers pass them and ignored: the dictionary decides. 0 (also
// when it exists) or a negative status.
int dbi_gencreate(const char* path, const char* dictname, int reclen, ...);
// flag -1 empties the table, 0 removes it (this process's handles on it are
// closed first; -6 when another process has it open for update). Returns 0, -2
// when there is no such table, or a negative status.
int dbi_drop(const char* path, int flag, int flag2 = 1);
// Renames the table at `from` to `to` (both in one database) with its rows,
// layout and keys; this process's handles on it are closed first (-6 when
// another process has it open for update). A table at `to` is replaced when
// `flag` is 1, else the result is -3. Returns 0, -2 when there is no table
// at `from`, or a negative status.
int dbi_rename(const char* from, const char* to, int flag);
// 1 when the table at `path` has been created (by dbi_create, dbi_gencreate,
// a load or an open of a described table), 0 when it has not; a negative
// status when the path cannot be resolved. Creates nothing.
int dbi_exists(const char* path);

// Clear-down: dbi_genbeginclrdwn opens the table exclusively (`dictname` may
// be null or empty; `workpath`, `alt` and `flag` are accepted and unused) and
// returns the handle. Every row read through it is marked to go unless
// dbi_keepclrdwn keeps the row read last; dbi_endclrdwn removes the marked rows
// in one step and closes the handle (a clear-down closed without its end
// removes nothing). Rows never read stay. Each returns 0 (begin: the handle) or
// a negative status.
int dbi_genbeginclrdwn(const char* path, const char* dictname, const char* workpath, int alt,
                       int flag);
int dbi_keepclrdwn(int handle);
int dbi_endclrdwn(int handle);

// Close callbacks: routine(data) (onclose) or routine(handle) (onclose_file)
// is called when the handle closes, before the handle cells are set to -1.
// The same routine registered twice for a handle is called once. Return 0, or
// -1 (refused) for a handle that is not open.
using CloseRoutine = int (*)(void* data);
int onclose(int handle, CloseRoutine routine, void* data, int flag);
using CloseFileRoutine = int (*)(int handle);
int onclose_file(CloseFileRoutine routine, int handle, int flag);

// SQL support.
bool Ansisql();  // layout setting: true for "sql" (default)
// 1 when the handle is a described table whose columns SQL can name; 0 for
// work tables and bad handles.
int DBIsTablefd(int handle);
struct DBStmt;                    // an allocated statement
int DBAllocStmt(DBStmt** stmt);   // 0 on success (the company database is reachable)
int DBFreeResults(DBStmt* stmt);  // frees a statement; 0
// Quotes `len` characters of `value` (trailing blanks trimmed) as the body of
// an SQL string literal: single quotes doubled. The result is placed between
// quotes by the caller.
std::string DBStringToSQL(const char* value, int len);
// Conditions (and DBUpdate's assignments) are SQL texts built from fixed
// texts and DBStringToSQL values over the table's column names. Each is checked
// before anything runs: a ";" or comment marker outside quotes, an unclosed
// quote or a text the database cannot prepare is rejected with -2, and nothing
// is executed. Text columns compare ignoring trailing blanks.
// Sets (or with "" clears) the handle's row filter: next, previous, first and
// last reads visit only the rows meeting it. A direct read finds the row its
// key names whether it meets the filter or not (a row read, rewritten so that
// it no longer meets it, is still found by its key); a failed direct read
// positions as usual, and the next read gives the first greater row meeting
// the filter. 0, or -2 when the condition is rejected.
int DBFilter(int handle, const char* condition);
// Deletes the rows meeting the condition (all rows for ""). 0 with the number
// of rows in the error cell, or a negative status (-2 rejected, -8 locked).
int DBDelete(int handle, const char* condition);
// Applies "SET `set`" to the rows meeting the condition, as one step (key
// columns follow changed key parts). 0 with the number of rows in the error
// cell, or a negative status (-2 rejected, -3 duplicate key, -8 locked).
int DBUpdate(int handle, const char* set, const char* condition);
// Adds `amounts[i]` to double column `columns[i]` (i < count) of the rows
// whose key `keyno` equals `key` (given as to dbi_read), in one UPDATE with
// every amount and the key bound as parameters: "SET c = c + ?, ...". The
// column names must be double columns of the table's dictionary entry, else
// -2 and nothing runs. 0 with the number of rows changed in the error cell,
// or a negative status (-8 locked). Through a handle marked with
// dbi_defer_writes, on PostgreSQL inside a transaction, the update is sent
// with the connection's next statement and must change exactly one row:
// 0 with 1 in the error cell at once, and any other outcome fails as a
// deferred insert's failure does (dbi_sync, the release, the commit).
int DBAddToColumns(int handle, int keyno, const char* key, const char* const* columns,
                   const double* amounts, int count);
// Counts the rows meeting the condition into *count. 0 or a negative status.
int DBCountRows(int handle, const char* condition, long* count);
// The key `keyno` (as dbi_read hands it back) of every row meeting the
// condition, in key order, into *keys: a listing that reads no row's columns.
// 0 or a negative status.
int DBRowKeys(int handle, int keyno, const char* condition, std::vector<std::string>* keys);
// As DBRowKeys, of the rows whose key `keyno` begins with the bytes of
// `prefix` (as dbi_read hands the key back), found through the key's index:
// the table's other rows are not visited.
int DBRowKeysWithPrefix(int handle, int keyno, const std::string& prefix, const char* condition,
                        std::vector<std::string>* keys);
// Sums double column `column` (a name of the table's dictionary entry; any
// other column gives -2 and nothing runs) over the rows meeting the condition
// into *sum (0 when no row meets it). 0 or a negative status.
int DBSumCol(int handle, const char* column, const char* condition, double* sum);
// The SQL table name of a handle (quoted identifier), "" when none.
std::string DBTableNamefd(int handle);
// Expression for part of a column: kind 7 = substring(column, start, len)
// (start from 1). "" for another kind or a column name that is no identifier.
std::string DBBuiltInFD(int handle, int kind, const char* column, int start, int len);
// Dates for SQL conditions. A date value is the text "YYYY-MM-DD" ("" when
// invalid); a two-digit year 00-49 is 20xx, 50-99 19xx. Day numbers count days
// from 01/01/0001 (day 1), as the framework's date calls do.
std::string DBDateFromDMY(int day, int month, int year);
std::string DBDateFromLong(long daynumber);
// The SQL form of a date value for comparison with a day-number column (type
// 7): its day number; "NULL" for "" and "" for an invalid text.
std::string DBDateToSQL(const std::string& date);

// Statements of the report language's SQL pass-through. A statement from
// DBAllocStmt is prepared with "?" placeholders, values bound from 1 (texts
// are copied and lose trailing blanks), executed, and fetched row by row.
// The join syntax the statements are written in: 1 (ANSI "join ... on",
// "left/right outer join"; texts are joined with "||") on both engines.
int DBDriverType(DBStmt* stmt);
// 0 or a negative status (the text cannot be prepared, or holds a ";" or a
// comment marker outside quotes).
int DBPrepare(DBStmt* stmt, const std::string& sql);
int DBBindParamInt(DBStmt* stmt, int i, long long value);
int DBBindParamDouble(DBStmt* stmt, int i, double value);
int DBBindParamText(DBStmt* stmt, int i, const char* value);
int DBBindParamNull(DBStmt* stmt, int i);
// Runs the prepared statement. 0 or a negative status.
int DBExecute(DBStmt* stmt);
// Moves to the next result row: 0 a row, 1 no more rows, a negative status.
int DBFetchResults(DBStmt* stmt);
// The select-list entries that bring the whole row of the table open on
// `handle` under table alias `alias` ("a.tp_rid, a.\"code\", ..."), for
// DBFetchRow; "" when the handle is not a described table of the statement's
// database.
std::string DBRowColumns(DBStmt* stmt, int handle, const std::string& alias);
// The number of entries DBRowColumns gives for the handle's table.
int DBRowColumnCount(int handle);
// Decodes the entries of DBRowColumns beginning at result column `first`
// (0-based) of the current row into `row` (`len` bytes). *missing is set when
// the table had no row there (an outer join's null extension; the row is
// zeroed). 0 or a negative status.
int DBFetchRow(DBStmt* stmt, int handle, int first, void* row, int len, bool* missing);
// Whether the two handles' tables live in one database.
bool DBSameDatabase(int handle1, int handle2);

// A new sequence-number text in `buffer` (at least 9 bytes): eight digits
// from the company's counter, unique among its users. 0 on success.
int seqno(char* buffer, int flag = 0);

// Master data directory of the company: setting "master", or the company
// directory itself when it is its own master. Absolute, without trailing "/".
const char* Get_mdpath();
// The company's directory name (last component) and full path.
const char* Get_wdname();
const char* Get_wdpath();
// True when the current company is a master data directory.
bool ismasterdb();

// Begins a program run (tmain calls it before the program's entry): handles
// opened from now on belong to this run. Runs nest; a handle opened outside
// every run belongs to none (run 0).
void db_begin_run();
// Ends the run of the database layer (program end): with `aborting` every open
// transaction is rolled back, otherwise committed; then the handles of the run
// in progress are closed (close callbacks run) and the run before it (if any)
// is in progress again. When no handle is left open, every connection is
// closed and everything known of tables and databases forgotten; handles
// opened before the run stay open and usable. Safe to call repeatedly.
void db_end_of_run(bool aborting);

// Selects the session that later opens and transactions use and returns the
// previous one. Each session has connections, transactions and row locks of
// its own, as another user would (tests of locking). Session 0 is the default.
int db_session(int session);

// Runs one SQL statement on the current company's database. Result rows go to
// *out as tab-separated lines after a line of column names. 0 or a negative
// status; *error receives the engine's message.
int db_exec_sql(const std::string& sql, std::string* out, std::string* error);

// Checks that the current company's database can be reached and, with
// `write`, that it takes a write: one row of the database's own table list is
// written back unchanged and committed, so that a read-only file or database,
// a full disk or a server that refuses writes shows now, before a run reads
// anything. True, or false with the engine's own reason in *reason
// ("Connection refused", "database \"x\" does not exist", "attempt to write a
// readonly database", "database or disk is full").
// REQUIRES: no transaction is open.
bool db_check_company(bool write, std::string* reason);

// The SQL table name of a table path (the path relative to its database
// root), "" when the path is outside every company.
std::string db_table_name(const char* path);

}  // namespace fw

#endif  // TP_FRAMEWORK_DB_H_
