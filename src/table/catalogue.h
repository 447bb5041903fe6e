// The table catalogue: one entry per table that the application library
// reaches by number (0 to kFileCount - 1), with the table's dictionary file
// name, its directory, how its slots open, its audit key class and archive
// prefix, and the run-time state the table layer keeps per table.
//
// The catalogue is set up on first use of any operation here: the built-in
// entries are sorted by number and checked, so that a table number is the
// index of its entry. A catalogue that does not sort into number order, and
// every table number outside 0..kFileCount - 1 handed to a checking accessor,
// end the program through fw::aborterr.
#ifndef TP_TABLE_CATALOGUE_H_
#define TP_TABLE_CATALOGUE_H_

#include <span>
#include <string>

namespace fw {
struct DbDescription;
}  // namespace fw

namespace tp {

// Number of tables in the catalogue.
inline constexpr int kFileCount = 1220;

// Number of open handles ("slots") the catalogue keeps per table.
inline constexpr int kFileSlots = 5;

// Audit key class of a table that is never audited.
inline constexpr char kAuditNever = '\0';
// Audit key class derived at first use from the primary key's column count.
inline constexpr char kAuditDerived = '0';

// One catalogue entry. The first seven fields are the static data; the others
// are run-time state, zero until set-up or the unit that owns them fills them.
struct filedef {
  // Dictionary name of the table's file, lower case, normally ending ".m".
  const char* name;
  // Table number, 0..kFileCount - 1.
  int number;
  // The system-key name whose value is the directory (directory_is_syskey 1),
  // or filedef_master_directory for the master data directory, or
  // null when the table has no directory and opens by its bare name.
  const char* directory;
  // 1: `directory` names a system key.
  char directory_is_syskey;
  // 1: the slots of this table open with the alternate open calls.
  char alternate_open;
  // kAuditNever, kAuditDerived, or '1'..'8' for a fixed class.
  char audit_key_class;
  // Four-letter prefix of the table's archive tables, or null.
  const char* archive_prefix;

  // Cached dictionary description; null until first asked.
  fw::DbDescription* dbt;
  // Cached extension context; null until first asked.
  void* fxi;
  // Cached answer whether extension tables are defined: 0 unset, 'Y' or 'N'.
  char extensions_defined;
  // Clear-down pending for this table (0/1).
  char pending_clrdwn;
  // Audit control rows loaded (0/1).
  char audit_control_loaded;
  // The table's audit control rows and their count.
  void* audit_control_rows;
  int audit_control_count;
  // Table number of the audit key table; 0 until derived.
  int audit_key_table;
  // Handle of the audit row-image table; -1 when not open.
  int audit_row_handle;
  // Super-audit reference.
  void* super_audit_ref;
  // Archive run record and archive handle.
  void* archive_run;
  int archive_handle;
  // One table handle per slot; -1 when closed.
  int slot_handles[kFileSlots];
};

// The built-in catalogue data, in no particular order until set-up sorts it in
// place. Other units reach entries through filedef_entry(), never directly.
extern filedef filedef_array[kFileCount];

// The mark the master-data-directory entries hold as their `directory`:
// FilePrefix gives them the master data directory (a path of any length)
// read once per run.
extern const char filedef_master_directory[];

// True when 0 <= number < kFileCount.
bool file_number_valid(int number);

// Ends the program with "Invalid call of <accessor> : file = <number>" when
// `number` is not a valid table number; returns otherwise.
void file_check_number(int number, const char* accessor);

// The catalogue entry of table `table`, for the layers above the catalogue.
// Ends the program when `table` is not a valid table number.
filedef& filedef_entry(int table);

// The dictionary name of table `table` ("plsupp.m").
// Ends the program when `table` is not a valid table number.
const char* FileName(int table);

// The table number of the catalogue entry whose file name is `name`
// ("plsupp.m"), or -1 when no entry has it. *twice (when given) is set to
// whether another entry has the same name. Answered from an index of the
// catalogue in use, built on first use.
int file_number_of_name(const std::string& name, bool* twice);

// The directory system-key name of table `table` ("PLFILESDD"), or null when
// the table's directory is not a system key (master data directory, none).
// Ends the program when `table` is not a valid table number.
const char* FileKeyDir(int table);

// Appends "/" to the directory text `dir` in place unless it is empty or
// already ends with "/". `size` is the buffer size in bytes including the
// NUL; when there is no room for one more character the text is left as is.
// Returns `dir`.
char* path_add_slash(char* dir, int size);

// A message id for table `table`: "file_" + prefix + "_" + the first
// (15 - length of prefix) characters of the name, or with an empty (or null)
// prefix "file_" + the first 15 characters of the name; cut to 20 characters.
// The result lives in one of 5 rotating buffers of 21 bytes: it stays valid
// for the next 4 calls. Leaves the error cell as it found it.
// Ends the program when `table` is not a valid table number.
const char* file_message_id(int table, const char* prefix);

// The table's directory, ending in "/": "" for a table without a directory
// ("sysdir.m", which opens by its bare name); the master data directory for
// the master-directory tables; otherwise the value of its directory system
// key (read mode "00"), or, while an other-company code is set, that key's
// directory in the other company (ends the program with "Failed to obtain
// path for company <code>" when it cannot be had). A value that already ends
// in "/" is unchanged. The result lives in one buffer that the next call
// overwrites. Leaves the error cell as it found it.
// Ends the program when `table` is not a valid table number.
const char* FilePrefix(int table);

// The table's dictionary description, looked up once (by the catalogue file
// name: the dictionary's table of type "S" or "A" with that file name) and
// kept until the end of the run. Ends the program with "FileDbt can't find
// table for <name>" when the dictionary has no such table. Leaves the error
// cell as it found it. Ends the program when `table` is not a valid number.
const fw::DbDescription* FileDbt(int table);

// The record length of the table's dictionary description (see FileDbt).
int file_reclen(int table);

// The table number whose file the dictionary gives for dictionary table name
// `name`: the first catalogue entry with that file name ("prpj" gives 339,
// never 596), or -1 when the dictionary or the catalogue has none; with
// `abort_flag` 1 that ends the program with "Invalid table name passed to
// TableFile" instead. The last name answered is remembered and answered
// again without reading. Leaves the error cell as it found it.
int TableFile(const char* name, int abort_flag);

// The handle of the dictionary's table of tables, opening the dictionary on
// first use (ends the program with the message "dbthandle_failed" when it
// cannot be opened). The five dictionary handles are watched: when the
// framework closes them the next call opens the dictionary again.
int DbtHandle();

// Shows a pop-up with `routine`, "File not defined" and the number `table`;
// empties `output` when given (first byte NUL). Returns the key pressed.
int file_not_defined(const char* routine, int table, char* output);

// Has the framework set `*cell` back to -1 when the handle it holds now is
// closed. Returns true when registered. When the framework refuses (the cell
// holds no open handle) and `routine` is given, the program ends with the
// message "setonclose_failed" naming the routine; without it returns false.
bool handle_watch_close(int* cell, const char* routine);

// Releases the run-time state of the catalogue at the end of the run (the
// cached descriptions and the per-table audit, clear-down and archive state)
// and ends audit new-record mode. Registered with fw::onfinish the first
// time cached state is created; calling it again does no harm. The next run
// reads the master data directory afresh.
void file_cleanup();

// Whether an extension definition is known for the table: 1 or 0, asked of
// the dispatcher (FXDefinition without a context) once per run and cached in
// its entry as 'Y' or 'N'.
// Ends the program when `table` is not a valid table number.
int FileExtensionsDefined(int table);

// Sets the other-company code to the first 8 characters of `company` (null or
// "" clears it).
void file_set_company(const char* company);

// The other-company code in force ("" when none).
const char* file_company();

// Switch other-company mode on or off.
void file_other_company_on();
void file_other_company_off();

// 1 while other-company mode is on, else 0.
int file_other_company();

// Test hook: makes `entries` the catalogue in place of the built-in one and
// marks it not set up, so the next operation sets it up (and may end the
// program when the entries do not sort into 0..kFileCount - 1). An empty span
// returns to the built-in catalogue in the state it was left in.
// REQUIRES: `entries` outlives its use as the catalogue.
void filedef_use_entries_for_test(std::span<filedef> entries);

}  // namespace tp

#endif  // TP_TABLE_CATALOGUE_H_
