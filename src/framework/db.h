// The database interface: tables, handles, fixed-length rows, keys, locks,
// transactions and work tables, over SQLite (default) or PostgreSQL.
//
// A table is named by its path ("<dir>/plsupp.m"); it maps to one SQL table
// whose name is the path relative to the company directory. Rows cross this
// interface as fixed-length byte records laid out as the data dictionary
// says. Every call leaves its status in *Geterrcode() (see globals.h).
#ifndef TP_FRAMEWORK_DB_H_
#define TP_FRAMEWORK_DB_H_

#include <string>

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
// Returns a handle (>= 0) or a negative status.
int dbi_open(const char* path, int mode, int flag1 = 0, int flag2 = 0);
// Same, with the dictionary entry named explicitly.
int dbi_genopen(const char* path, const char* dictname, int mode, int flag1 = 0, int flag2 = 0);
// Open and store the handle in *handle; the cell is set to -1 when the handle
// is closed later. Return 1 on success, 0 on failure (status in the error cell).
int copen(const char* path, int mode, int* handle);
int copenr(const char* path, int mode, int* handle);
int cdopen(const char* path, int mode, int* handle);
int cdopenr(const char* path, int mode, int* handle);
int cgopen(const char* path, const char* dictname, int mode, int* handle);
int cgopenr(const char* path, const char* dictname, int mode, int* handle);

// Closes one handle; handle -1 closes all. Returns 0 or a negative status.
int dbi_close(int handle, int flag = 0);

// Reads by `mode` (1-5) on key `keyno` (1 = primary). `key` is in/out: the key
// bytes to look up for a direct read, and receives the key reached. `lock` 1
// locks the row (a row locked elsewhere gives -8 at once). `row` may be null for
// a direct read that only positions. Returns 1 when a row was read, else 0.
int dbi_read(int handle, int mode, char* key, int keyno, int lock, void* row, int len);
// Inserts a row. Returns 1, or 0 with -3 on a duplicate unique key.
int dbi_write(int handle, const void* row, int len, int flag = 0);
// Replaces the row last read with lock. Returns 1 or 0.
int dbi_rewrt(int handle, const void* row, int len, int flag = 0);
// Deletes the row last read with lock. Returns 1 or 0.
int dbi_erase(int handle, int flag = 1);
// Releases the lock on the current row.
int dbi_unlock(int handle, int flag = 0);
// Switches sequential-scan mode on (1) or off (0) for a handle.
int dbi_scroll(int handle, int on);

// Transactions over all table writes between begin and commit/abort.
int dbi_beginx();
int dbi_commitx();
int dbi_abortx();
// True while a transaction begun by dbi_beginx is open.
bool dbi_in_transaction();
// Discrete transactions: commit on their own where the engine allows.
int dbi_discrete_beginx();
int dbi_discrete_commitx();

// Work tables: dbi_create(path, duplicate flag, row length, -1, 1,
// key offset, key length, ..., 0) creates an undescribed table whose columns
// are raw bytes with the given keys (key 1 unique unless the duplicate flag is
// set). Returns 0 or a negative status.
int dbi_create(const char* path, int dup, int reclen, int a, int b, ...);
// Creates a table described by dictionary entry `dictname` at `path`.
int dbi_gencreate(const char* path, const char* dictname, int reclen, ...);
// flag -1 empties the table, 0 removes it. Returns 0 or a negative status.
int dbi_drop(const char* path, int flag, int flag2 = 1);

// Clear-down: copies a table's rows aside while the caller chooses which to
// keep; kept rows stay, the rest are removed at the end.
int dbi_genbeginclrdwn(const char* path, const char* dictname, const char* workpath, int alt,
                       int flag);
int dbi_keepclrdwn(int handle);
int dbi_endclrdwn(int handle);

// Close callbacks.
using CloseRoutine = int (*)(void* data);
int onclose(int handle, CloseRoutine routine, void* data, int flag);
using CloseFileRoutine = int (*)(int handle);
int onclose_file(CloseFileRoutine routine, int handle, int flag);

// SQL support.
bool Ansisql();                   // layout setting: true for "sql" (default)
int DBIsTablefd(int handle);      // 1 when the handle is an SQL table
struct DBStmt;                    // an allocated statement
int DBAllocStmt(DBStmt** stmt);   // 0 on success
int DBFreeResults(DBStmt* stmt);  // frees a statement
// Quotes `len` characters of `value` (trailing blanks trimmed) as the body of
// an SQL string literal: single quotes doubled. The result is placed between
// quotes by the caller.
std::string DBStringToSQL(const char* value, int len);
// Sets (or with "" clears) a row filter on a handle: an SQL condition built from
// fixed texts and DBStringToSQL values. 0, or -2 when the condition is rejected.
int DBFilter(int handle, const char* condition);
int DBDelete(int handle, const char* condition);                 // rows deleted or <0
int DBUpdate(int handle, const char* set, const char* condition);  // rows changed or <0
int DBCountRows(int handle, const char* condition, long* count);  // 0 or <0
// The SQL table name of a handle (quoted identifier), "" when none.
std::string DBTableNamefd(int handle);
// Expression for part of a column: kind 7 = substring(column, start, len).
std::string DBBuiltInFD(int handle, int kind, const char* column, int start, int len);
std::string DBDateFromDMY(int day, int month, int year);
std::string DBDateFromLong(long daynumber);
std::string DBDateToSQL(const std::string& date);

// A new sequence-number text in `buffer` (at least 9 bytes). 0 on success.
int seqno(char* buffer, int flag = 0);

// Master data directory of the company ("" when the company is its own master).
const char* Get_mdpath();
// The company's directory name (last component) and full path.
const char* Get_wdname();
const char* Get_wdpath();
// True when the current company is a master data directory.
bool ismasterdb();

}  // namespace fw

#endif  // TP_FRAMEWORK_DB_H_
