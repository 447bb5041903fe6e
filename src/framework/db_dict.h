// Dictionary-level table calls: open a described table, read and scan it by
// index with whole or partial keys, and move single columns between a row
// (or key buffer) and a plain value cell. The report language and the
// stored enquiries work through these; they sit on the handles of db.h.
//
// Indexes are numbered from 0 (the primary key, DbDescription::keys[0]). A
// key buffer holds the index's parts one after another, each at its width
// (db_keypart_offset), text parts blank-padded; db_keyfor gives one.
#ifndef TP_FRAMEWORK_DB_DICT_H_
#define TP_FRAMEWORK_DB_DICT_H_

#include <memory>
#include <vector>

#include "framework/dictionary.h"

namespace fw {

// Opens the described table (mode as dbi_open). Returns a handle (>= 0) or a
// negative status.
int db_open(const DbDescription* table, int mode);
// Closes a handle of db_open (and ends its scan). Returns 0 or a status.
int db_close(int handle);

// Reads one row by index `index` (0 = primary). Mode 1 reads the first row
// whose key begins with the first `keylen` bytes of `key` (-1: the whole
// key); modes 2-5 read the next, previous, first and last row. Returns 0
// with the row in `row`, or a negative status (-2 missing, -4 end of file).
int db_read(int handle, int mode, int index, int lock, const char* key, void* row, int keylen);

// Starts a scan on `index`: mode 1 positions at the first row whose key is
// not below the first `keylen` bytes of `key` (the rest of the key taken as
// the lowest), mode 2 at the first row above that key, mode 3 at the last
// row below it, mode 4 at the first row and mode 5 at the last. Returns 0 with that
// row, or a negative status (-4: nothing there). db_next and db_prev move the
// scan; the key reached is kept for db_scankey.
int db_scan(int handle, int mode, int index, const char* key, int keylen, void* row);
int db_next(int handle, void* row);
int db_prev(int handle, void* row);
// The key of the row the scan reached (the index's length of bytes).
const char* db_scankey(int handle);
int db_endscan(int handle);

// The number of the column `name` (0-based), or -1.
int db_findcol(const DbDescription* table, const char* name);
// The index number of key `name` ("" the primary key), or -1.
int db_findkey(const DbDescription* table, const char* name);
// Byte offset of key part `part` inside a key buffer of index `index`.
int db_keypart_offset(const DbDescription* table, int index, int part);

// A zeroed key buffer of index `index` (its length plus one) and a zeroed
// row buffer of the table.
std::vector<char> db_keyfor(const DbDescription* table, int index);
std::vector<char> db_recfor(const DbDescription* table);

// Reads column `col` of `row` into `dest`: texts as their bytes up to the
// NUL or the width, NUL-terminated (dest holds length + 1); integer, day
// number, date-text, time and duration types as a 32-bit integer (dates as
// day numbers, -1 for an empty or bad date: type 8 holds the day number as
// digits, "%08d", type 53 a "dd/mm/yyyy" text; times and durations in seconds);
// doubles, money and unit amounts as a double.
void db_col_read(const DbColumn& col, const char* row, void* dest);
// Writes the value at `src` (as db_col_read gives it) as the column's bytes
// at `dest` (a row at the column's offset, or a key part). Texts are
// blank-padded, or NUL-filled for terminated columns unless `key` is set.
void _db_col_write(const DbColumn& col, char* dest, const void* src, bool key = false);
// Writes the column's lowest key value at `dest` (blanks or zero bytes).
void _col_min(const DbColumn& col, char* dest);
// Whether the column type is a text type.
bool db_coltext(int type);

// Defining new tables (transfer tables of the report language). A new
// description is built in memory (db_new_dbase, db_add*), then stored in the
// dictionary and created as a real table by db_define.
//
// A new description of table `name` (at most 20 characters) with the
// description text; its file is "<name>.t" in the directory of system key
// `dirkey`, or, when `master` is set and this is not the master database,
// in the "rwtrans" directory of the master data directory. `type` 1 makes a
// transfer table (type letter T). Null for a name the dictionary cannot hold.
//
// Such a table keeps the directory key kMasterTransferDirkey in the
// dictionary; buildpath resolves that key to the "rwtrans" directory of the
// master data directory (no system key bears the name: system key names
// have no "*").
inline constexpr const char* kMasterTransferDirkey = "*MDRWTRANS";
std::unique_ptr<DbDescription> db_new_dbase(const char* name, const char* description,
                                            int type, const char* dirkey, const char* file,
                                            int master);
// Appends a column of type code `type` (text types take `length`, the
// others their own width); `flags` and `nullable` are accepted and unused.
// Returns 0, or -1 for a bad or repeated name or a type it cannot hold.
int db_addcolumn(DbDescription* table, const char* name, int type, int length, int flags,
                 int nullable);
// Appends a money column with its currency-code (3) and currency-type (2)
// text columns, the money column reading its codes from them.
int db_addmoneycol(DbDescription* table, const char* name, const char* code_name,
                   const char* ctype_name);
// Appends a unit column with its unit-code (8) and one-character decimals
// columns, the unit column reading its unit and decimals from them.
int db_addunitcol(DbDescription* table, const char* name, const char* code_name,
                  const char* decimals_name);
// Adds key `name` over `parts` columns from column `first`; `duplicates`
// non-zero admits equal keys. *number receives the key's number. 0 or -1.
int db_addkey(DbDescription* table, const char* name, int duplicates, int first, int parts,
              int ascending, int* number);
// Stores the description in the dictionary and creates its table. Returns 0
// when created; -5 when a transfer table of that name is already defined,
// -3 when another table of that name is, -2 when the dictionary cannot be
// opened, -1 when the definition is refused, -4 when the table cannot be
// created (the definition is taken back).
int db_define(DbDescription* table, int a, int b, int c);
// Appends a row (db_recfor's buffer) to a table opened by db_open. 0 or a
// negative status.
int db_write(int handle, const void* row);
// Removes a table's definition from the dictionary (not its table). 0 or -1.
int db_delete(const DbDescription* table, int flag);

// Rows read through db_read and the scans since the process started.
long db_getread();

// The number of rows of the table open on `handle` (0 for a bad handle).
long dbi_nrecords(int handle);
// 0 when the two descriptions describe one table (same dictionary name and
// path), else non-zero.
int db_cmpdescribe(const DbDescription* a, const DbDescription* b);

}  // namespace fw

#endif  // TP_FRAMEWORK_DB_DICT_H_
