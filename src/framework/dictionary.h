// The data dictionary: which tables exist, their columns (name, type code,
// offset, length) and keys. Loaded from resources/dictionary/ into the
// dictionary tables of the company (directory key RWDICTDD).
#ifndef TP_FRAMEWORK_DICTIONARY_H_
#define TP_FRAMEWORK_DICTIONARY_H_

#include <memory>
#include <string>
#include <vector>

namespace fw {

// Column type codes.
inline constexpr int kTypeText = 1;
inline constexpr int kTypeYesNo = 2;
inline constexpr int kTypeLong = 3;
inline constexpr int kTypeText4 = 4;
inline constexpr int kTypeDouble = 5;
inline constexpr int kTypeMoney = 6;  // an 8-byte amount; currency from DbColumnInfo
inline constexpr int kTypeDayNumber = 7;
inline constexpr int kTypeDateText = 8;
inline constexpr int kTypeTime = 9;
inline constexpr int kTypeTimeText = 10;
inline constexpr int kTypeSeconds = 11;
inline constexpr int kTypeUnit = 12;  // an 8-byte quantity; stock unit from DbColumnInfo
inline constexpr int kTypeShort = 51;
inline constexpr int kTypeInt = 52;
inline constexpr int kTypeDateText10 = 53;
inline constexpr int kTypeMinutes = 58;
inline constexpr int kTypeTimeOfDay = 59;

// Column flag: the text is NUL-terminated within its width.
inline constexpr int kColumnTerminated = 1;
// Key flags.
inline constexpr int kKeyUnique = 1;
inline constexpr int kKeyDuplicates = 2;

// Where a money column (type 6) finds its currency and currency type, or a
// unit column (type 12) its stock unit and decimals. Columns and keys are
// named; a key name "" is the primary key. The code columns live in the
// foreign table when one is named, else in the column's own table; the
// currency-type, decimals-override and (without a transaction table) the
// transaction-type columns in the own row.
struct DbColumnInfo {
  char kind = 0;                  // 'M' money, 'U' unit
  std::string foreign_table;      // dictionary name, "" for the own row
  std::string local_key;          // key of the own table giving the values
  std::string foreign_key;        // key of the foreign table read
  std::string code_column;        // currency or unit code
  std::string ctype_column;       // money: currency type
  std::string module;             // money: module of the default currency type
  std::string txtype;             // money: fixed transaction type
  bool has_txtype = false;
  std::string tx_table;           // money: table holding the transaction type
  std::string tx_local_key, tx_foreign_key;
  std::string tx_column;          // money: transaction-type column
  std::string override_column;    // unit: one-character decimals override
  int decimals = -1;              // unit: default decimal places
  std::string text;               // the "name=value ..." text it was read from
};

// Reads the "name=value ..." text of a money ('M') or unit ('U') column:
// foreign=TABLE:LOCALKEY:FOREIGNKEY, code=COL, ctype=COL, module=M, txtype=T,
// txcol=COL, txforeign=TABLE:LOCALKEY:FOREIGNKEY (money); foreign=..., code=COL,
// override=COL, decimals=N (unit). False with *error on a bad item.
bool parse_column_info(char kind, const std::string& text, DbColumnInfo* out, std::string* error);

struct DbColumn {
  std::string name;
  int type = 0;
  int offset = 0;
  int length = 0;
  int flags = 0;
  std::shared_ptr<const DbColumnInfo> info = nullptr;  // money and unit columns
  std::string owner = {};  // dictionary name of its table
};

struct DbKey {
  std::string name;
  int flags = 0;           // kKeyUnique / kKeyDuplicates
  int length = 0;          // sum of the part lengths
  std::vector<int> parts;  // indexes into DbDescription::columns
  int nparts() const { return static_cast<int>(parts.size()); }
};

struct DbDescription {
  std::string name;         // dictionary table name
  std::string description;  // text
  std::string path;         // physical path (directory from dirkey + file name)
  std::string dirkey;       // directory system key ("PLFILESDD")
  std::string file;         // file name with its dot ("plsupp.m")
  char type_letter = 'S';   // S, U, T, G, A
  int reclen = 0;
  int keykind = 0;  // set: the primary key is the first key without duplicates
  std::vector<DbColumn> columns;
  std::vector<DbKey> keys;  // keys[0] is key 1
};

// Describes a table by dictionary name or by file name ("plsupp.m" or
// "plsuppm"). Null when unknown. Free with db_undescribe.
DbDescription* db_describe(const char* name, void* unused = nullptr);
void db_undescribe(DbDescription* d);

// Opens the dictionary tables (tables, columns, keys, joins, spare) into the
// five handle cells. Returns 1 or 0.
int OpenDictionary(int* handles, int flag = 0);
void CloseDictionary(int* handles);

// Path of a dictionary-held part ("tables", a file name) under the directory
// of system key `dirkey`.
std::string buildpath(const char* dirkey, const char* part);
// Names of the dictionary tables ("dbtables.m" and so on).
const char* dbtablename();
const char* dbcolumnname();
const char* dbkeyname();
const char* dbjoinname();

// Length of the 209-byte table-of-tables row.
inline constexpr int kDictTableRowLength = 209;

// Longest dictionary table, column and key names.
inline constexpr int kDictNameLength = 20;

// The column `column` of table `table` (dictionary or file name) into *out.
// *desc caches the table's description between calls: when it is null the
// table is described and the description stored there (the caller frees it
// with db_undescribe). Returns 1 when the dictionary has the column, else 0.
int fieldenq(const char* table, DbDescription** desc, const char* column, DbColumn* out = nullptr);

// One join of a table to another: pairs of column names. The kind has a
// letter for each end, this table's first: "O" one row, "M" many ("MO": many
// rows of this table to one row of the joined table).
struct DbJoin {
  std::string name;
  std::string table;    // the joined table's dictionary name
  std::string columns;  // "column=other_column,..."
  std::string kind;     // "MO", "OO", "OM" or "MM"
};

// A table definition as read from a definition text (resources/dictionary/
// *.def). The format, one statement per line, '#' starting a comment line:
//   table       NAME              dictionary name (at most 20 characters)
//   description TEXT...           free text (at most 60 characters)
//   file        NAME.X            file name with its dot ("plsupp.m")
//   type        S|U|T|G|A         table type letter (default S)
//   dirkey      KEY | -           directory system key; "-" the company root
//   reclen      N                 row length in bytes
//   keykind     0|1               1 (default): the primary key is the first
//                                 key without duplicates
//   flag        C                 flag letter (default blank)
//   column      NAME TYPE OFFSET LENGTH [terminated]
//   key         NAME unique|duplicates COLUMN...
//   join        NAME TABLE [KIND] COLUMN=COLUMN...  KIND: "MO" (default),
//                                 "OO", "OM" or "MM" (see DbJoin)
//   money       COLUMN NAME=VALUE...  where a money column (type 6) finds its
//                                 currency (parse_column_info)
//   unit        COLUMN NAME=VALUE...  where a unit column (type 12) finds its
//                                 stock unit and decimals
//   layout      sql|native        the definition holds only in companies of
//                                 that row layout (tables stored with a
//                                 shorter row on SQL have one file per layout)
// Column names are lower case letters, digits and "_" and may not begin with
// "tp_"; text types may be NUL-terminated ("terminated") or blank-padded.
struct DbDefinition {
  DbDescription table;
  char flag = ' ';
  std::vector<DbJoin> joins;
  std::string layout;  // "", "sql" or "native"
};

// Parses and checks one definition (offsets inside the row, lengths fitting
// the type codes, keys naming existing columns). False with *error on failure.
bool parse_definition(const std::string& text, DbDefinition* out, std::string* error);

// The storage part of a description as a definition text that
// parse_definition reads back: table, file, type, directory key, row length,
// key kind, columns and keys (no description, flag or joins).
std::string format_definition(const DbDescription& d);

// Stores definitions in the current company's dictionary tables, replacing
// those of the same names, in one transaction. False with *error on failure
// (nothing stored).
bool dictionary_store(const std::vector<DbDefinition>& defs, std::string* error);

// Parses every "*.def" file of `dir` (sorted by name). A definition marked
// with a layout is kept only when it is `layout` ("sql", the default
// layout, or "native"). False with *error naming the file on the first failure.
bool read_definition_files(const std::string& dir, std::vector<DbDefinition>* out,
                           std::string* error, const std::string& layout = "sql");

// The directory holding the shipped definitions: <home>/resources/dictionary.
std::string definitions_dir();

// Removes the definition of table `name` from the current company's
// dictionary tables in one transaction. False with *error on failure (also
// when there is no such definition).
bool dictionary_remove(const std::string& name, std::string* error);

// The dictionary names of the current company's tables, sorted.
std::vector<std::string> dictionary_table_names();

// Forgets cached descriptions (after the dictionary or the company changed).
void dictionary_reset_cache();

}  // namespace fw

#endif  // TP_FRAMEWORK_DICTIONARY_H_
