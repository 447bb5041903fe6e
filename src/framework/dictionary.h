// The data dictionary: which tables exist, their columns (name, type code,
// offset, length) and keys. Loaded from resources/dictionary/ into the
// dictionary tables of the company (directory key RWDICTDD).
#ifndef TP_FRAMEWORK_DICTIONARY_H_
#define TP_FRAMEWORK_DICTIONARY_H_

#include <string>
#include <vector>

namespace fw {

// Column type codes.
inline constexpr int kTypeText = 1;
inline constexpr int kTypeYesNo = 2;
inline constexpr int kTypeLong = 3;
inline constexpr int kTypeText4 = 4;
inline constexpr int kTypeDouble = 5;
inline constexpr int kTypeDayNumber = 7;
inline constexpr int kTypeDateText = 8;
inline constexpr int kTypeTime = 9;
inline constexpr int kTypeTimeText = 10;
inline constexpr int kTypeSeconds = 11;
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

struct DbColumn {
  std::string name;
  int type = 0;
  int offset = 0;
  int length = 0;
  int flags = 0;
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
  int keykind = 0;          // set: the primary key is the first key without duplicates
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

}  // namespace fw

#endif  // TP_FRAMEWORK_DICTIONARY_H_
