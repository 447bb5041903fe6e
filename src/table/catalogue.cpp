#include "table/catalogue.h"

#include "table/dict_helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

#include "extensions/fx_definition.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/syskeys.h"
#include "framework/user.h"
#include "table/audit_hook.h"

namespace tp {

const char filedef_master_directory[] = "";

namespace {

// Length of the other-company code.
constexpr int kCompanyCodeLength = 8;
// Message ids: 5 rotating buffers of 21 bytes.
constexpr int kMessageIdBuffers = 5;
constexpr int kMessageIdSize = 21;
// Characters of the table name and prefix together in a message id.
constexpr int kMessageIdNameRoom = 15;

// The catalogue in use: the built-in array, or a substitute a test installed.
std::span<filedef> g_entries(filedef_array);
bool g_setup = false;
// Whether the built-in array has been set up (kept across substitutes).
bool g_builtin_setup = false;

char g_company[kCompanyCodeLength + 1];
int g_other_company = 0;

char g_message_ids[kMessageIdBuffers][kMessageIdSize];
int g_next_message_id = 0;

// Whether the master data directory has been read for this run.
bool g_master_known = false;

// The master data directory of the run (filedef_master_directory's entries).
std::string g_master_directory;

// FilePrefix's result.
std::string g_prefix;

// TableFile's last successful answer.
std::string g_last_table_name;
int g_last_table_number = -1;

// The dictionary's five handles (tables, columns, keys, joins, spare).
int g_dictionary[5] = {-1, -1, -1, -1, -1};

// File name -> table number of the catalogue in use (file_number_of_name):
// the first entry with the name, and whether a second entry has it too.
// Built for the entries `g_name_index_of` points at; emptied when the
// entries are set up again or substituted.
struct NameIndexEntry {
  int table;
  bool twice;
};
std::unordered_map<std::string, NameIndexEntry> g_name_index;
const filedef* g_name_index_of = nullptr;

// Whether file_cleanup is registered for the end of this run.
bool g_cleanup_registered = false;

// A cell watched by handle_watch_close and the handle it held then.
struct Watch {
  int* cell;
  int handle;
};
std::list<Watch> g_watches;

[[noreturn]] void WronglySetUp() { fw::aborterr("filedef array is wrongly set up"); }

// Sorts the entries by number with an exchange sort whose bound moves down to
// the position of the last swap of each pass, then checks that every entry
// stands at the index of its number, names a file and, when its directory is a
// system key, names that key. Slot and audit row handles start closed.
void SetUp() {
  const int count = static_cast<int>(g_entries.size());
  if (count != kFileCount) WronglySetUp();

  int bound = count - 1;
  while (bound > 0) {
    int last_swap = -1;
    for (int i = 0; i < bound; ++i) {
      if (g_entries[i + 1].number < g_entries[i].number) {
        std::swap(g_entries[i], g_entries[i + 1]);
        last_swap = i;
      }
    }
    if (last_swap < 0) break;
    bound = last_swap;
  }

  for (int i = 0; i < count; ++i) {
    const filedef& entry = g_entries[i];
    if (entry.number != i || entry.name == nullptr ||
        (entry.directory_is_syskey && entry.directory == nullptr)) {
      WronglySetUp();
    }
  }

  for (filedef& entry : g_entries) {
    for (int& handle : entry.slot_handles) handle = -1;
    entry.audit_row_handle = -1;
    entry.archive_handle = -1;
  }
  g_setup = true;
  if (g_entries.data() == filedef_array) g_builtin_setup = true;
  g_name_index.clear();
  g_name_index_of = nullptr;
}

void RegisterCleanup() {
  if (g_cleanup_registered) return;
  fw::onfinish(1, file_cleanup);
  g_cleanup_registered = true;
}

// Copies the master data directory into the cell the master-directory
// entries point at, once per run.
void RememberMasterDirectory() {
  if (g_master_known) return;
  const int saved_status = *fw::Geterrcode();
  const char* master = fw::Get_mdpath();
  g_master_directory = master ? master : "";
  *fw::Geterrcode() = saved_status;
  g_master_known = true;
  RegisterCleanup();
}

void SetUpNow() {
  if (!g_setup) SetUp();
  RememberMasterDirectory();
}

// Called on every catalogue access: once set up, two flags and no call.
inline void EnsureSetUp() {
  if (g_setup && g_master_known) return;
  SetUpNow();
}

// Restores the error cell on leaving a scope.
class KeepStatus {
 public:
  KeepStatus() : status_(*fw::Geterrcode()) {}
  ~KeepStatus() { *fw::Geterrcode() = status_; }
  KeepStatus(const KeepStatus&) = delete;
  KeepStatus& operator=(const KeepStatus&) = delete;

 private:
  int status_;
};

// Text of a fixed-width field of a row: up to its first NUL, trailing blanks
// removed.
std::string FieldText(const char* field, size_t width) {
  std::string text(field, strnlen(field, width));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The directory that system key `key` names in company `company`, as a path;
// false when the company is unknown or has no such key.
bool OtherCompanyDirectory(const char* company, const char* key, std::string* directory) {
  const std::string company_dir = fw::CompanyDirectory(company);
  if (company_dir.empty()) return false;
  const std::string sysdir = fw::evalpath(company_dir, "sysdir.m");
  const int handle = fw::dbi_open(sysdir.c_str(), fw::kOpenRead);
  if (handle < 0) return false;
  char value[fw::kSyskeyValueLength + 1] = "";
  const int found = fw::t_rdsys(handle, key, value, 1);
  fw::dbi_close(handle);
  if (!found) return false;
  *directory = fw::evalpath(company_dir, value);
  return true;
}

// Dictionary table-of-tables row fields (209-byte rows).
constexpr int kDictTableNameWidth = 21;
constexpr int kDictFileOffset = 115;
constexpr int kDictFileWidth = 21;

// The file name of a table-of-tables row with its dot put back ("plsuppm"
// gives "plsupp.m").
std::string DottedFileName(const char* row) {
  std::string file = FieldText(row + kDictFileOffset, kDictFileWidth);
  if (!file.empty()) file.insert(file.size() - 1, 1, '.');
  return file;
}

// The dictionary name of the table of type "S" or "A" whose file name is the
// entry's and whose directory key is the entry's (any for a table outside the
// system-key directories); "" when the dictionary has none.
std::string FindTableDefName(const filedef& entry) {
  const char* dirkey = entry.directory_is_syskey ? entry.directory : nullptr;
  char row[fw::kDictTableRowLength];
  if (FindTableDef(DbtHandle(), entry.name, dirkey, row) != 1) return "";
  return FieldText(row, kDictTableNameWidth);
}

int ForgetWatchedCell(void* data) {
  auto* watch = static_cast<Watch*>(data);
  if (*watch->cell == watch->handle) *watch->cell = -1;
  for (auto it = g_watches.begin(); it != g_watches.end(); ++it) {
    if (&*it == watch) {
      g_watches.erase(it);
      break;
    }
  }
  return 0;
}

// The entry of a checked table number.
filedef& CheckedEntry(int table, const char* accessor) {
  EnsureSetUp();
  file_check_number(table, accessor);
  return g_entries[table];
}

}  // namespace

bool file_number_valid(int number) {
  EnsureSetUp();
  return number >= 0 && number < kFileCount;
}

void file_check_number(int number, const char* accessor) {
  if (file_number_valid(number)) return;
  std::string text = "Invalid call of ";
  text += accessor ? accessor : "";
  text += " : file = ";
  text += std::to_string(number);
  fw::aborterr(text.c_str());
}

filedef& filedef_entry(int table) { return CheckedEntry(table, "filedef_entry"); }

const char* FileName(int table) { return CheckedEntry(table, "FileName").name; }

int file_number_of_name(const std::string& name, bool* twice) {
  EnsureSetUp();
  if (g_name_index_of != g_entries.data()) {
    g_name_index.clear();
    g_name_index.reserve(g_entries.size());
    for (int i = 0; i < static_cast<int>(g_entries.size()); ++i) {
      auto [it, added] = g_name_index.try_emplace(g_entries[i].name, NameIndexEntry{i, false});
      if (!added) it->second.twice = true;
    }
    g_name_index_of = g_entries.data();
  }
  const auto it = g_name_index.find(name);
  if (twice != nullptr) *twice = it != g_name_index.end() && it->second.twice;
  return it == g_name_index.end() ? -1 : it->second.table;
}

const char* FileKeyDir(int table) {
  const filedef& entry = CheckedEntry(table, "FileKeyDir");
  return entry.directory_is_syskey ? entry.directory : nullptr;
}

char* path_add_slash(char* dir, int size) {
  if (dir == nullptr) return dir;
  const size_t length = std::strlen(dir);
  if (length == 0 || dir[length - 1] == '/') return dir;
  if (size < 0 || length + 2 > static_cast<size_t>(size)) return dir;
  dir[length] = '/';
  dir[length + 1] = '\0';
  return dir;
}

const char* file_message_id(int table, const char* prefix) {
  const int saved_status = *fw::Geterrcode();
  const char* name = CheckedEntry(table, "file_message_id").name;

  std::string id = "file_";
  const size_t prefix_length = prefix ? std::strlen(prefix) : 0;
  size_t name_room = kMessageIdNameRoom;
  if (prefix_length > 0) {
    id += prefix;
    id += '_';
    name_room = prefix_length < name_room ? name_room - prefix_length : 0;
  }
  id.append(name, std::min(std::strlen(name), name_room));

  char* buffer = g_message_ids[g_next_message_id];
  g_next_message_id = (g_next_message_id + 1) % kMessageIdBuffers;
  const size_t kept = std::min(id.size(), static_cast<size_t>(kMessageIdSize - 1));
  std::memcpy(buffer, id.data(), kept);
  buffer[kept] = '\0';

  *fw::Geterrcode() = saved_status;
  return buffer;
}

const char* FilePrefix(int table) {
  const filedef& entry = CheckedEntry(table, "FilePrefix");
  KeepStatus keep;
  g_prefix.clear();
  if (entry.directory == nullptr) return g_prefix.c_str();
  std::string directory;
  if (entry.directory == filedef_master_directory) {
    directory = g_master_directory;
  } else if (!entry.directory_is_syskey) {
    directory = entry.directory;
  } else if (g_company[0] != '\0') {
    if (!OtherCompanyDirectory(g_company, entry.directory, &directory)) {
      fw::aborterr((std::string("Failed to obtain path for company ") + g_company).c_str());
    }
  } else {
    directory = syskey_val(entry.directory, "00");
  }
  g_prefix = directory;
  if (!g_prefix.empty() && g_prefix.back() != '/') g_prefix += '/';
  return g_prefix.c_str();
}

const fw::DbDescription* FileDbt(int table) {
  filedef& entry = CheckedEntry(table, "FileDbt");
  if (entry.dbt != nullptr) return entry.dbt;
  KeepStatus keep;
  const std::string name = FindTableDefName(entry);
  fw::DbDescription* description = name.empty() ? nullptr : fw::db_describe(name.c_str());
  if (description == nullptr) {
    fw::aborterr((std::string("FileDbt can't find table for ") + entry.name).c_str());
  }
  RegisterCleanup();
  entry.dbt = description;
  return description;
}

int file_reclen(int table) { return FileDbt(table)->reclen; }

int TableFile(const char* name, int abort_flag) {
  EnsureSetUp();
  const std::string wanted = name ? name : "";
  if (g_last_table_number >= 0 && wanted == g_last_table_name) return g_last_table_number;
  KeepStatus keep;
  char key[kDictTableNameWidth + 1] = {};
  std::snprintf(key, sizeof key, "%s", wanted.c_str());
  char row[fw::kDictTableRowLength];
  int number = -1;
  if (!wanted.empty() && fw::dbi_read(DbtHandle(), fw::kReadDirect, key, 1, 0, row, sizeof row)) {
    const std::string file = DottedFileName(row);
    for (int i = 0; i < kFileCount; ++i) {
      if (file == g_entries[i].name) {
        number = i;
        break;
      }
    }
  }
  if (number < 0) {
    if (abort_flag == 1) fw::aborterr("Invalid table name passed to TableFile");
    return -1;
  }
  g_last_table_name = wanted;
  g_last_table_number = number;
  return number;
}

int DbtHandle() {
  if (g_dictionary[0] >= 0) return g_dictionary[0];
  KeepStatus keep;
  if (!fw::OpenDictionary(g_dictionary) || g_dictionary[0] < 0) {
    for (int& handle : g_dictionary) handle = -1;
    fw::aborterr(fw::fmsg("dbthandle_failed", nullptr));
  }
  for (int& handle : g_dictionary) {
    if (handle >= 0) handle_watch_close(&handle, "DbtHandle");
  }
  return g_dictionary[0];
}

int file_not_defined(const char* routine, int table, char* output) {
  const std::string number = std::to_string(table);
  const int key = fw::poplist(routine ? routine : "", "File not defined", number.c_str(), nullptr);
  if (output != nullptr) output[0] = '\0';
  return key;
}

bool handle_watch_close(int* cell, const char* routine) {
  const int handle = cell ? *cell : -1;
  g_watches.push_back(Watch{cell, handle});
  Watch* watch = &g_watches.back();
  if (handle < 0 || fw::onclose(handle, ForgetWatchedCell, watch, 1) != 0) {
    g_watches.pop_back();
    if (routine != nullptr) fw::aborterr(fw::fmsg("setonclose_failed", routine, nullptr));
    return false;
  }
  return true;
}

void file_cleanup() {
  g_cleanup_registered = false;
  g_master_known = false;
  audit_new_record_end();
  for (filedef& entry : g_entries) {
    if (entry.dbt != nullptr) fw::db_undescribe(entry.dbt);
    entry.dbt = nullptr;
    entry.fxi = nullptr;
    entry.extensions_defined = 0;
    entry.pending_clrdwn = 0;
    entry.audit_control_loaded = 0;
    std::free(entry.audit_control_rows);
    entry.audit_control_rows = nullptr;
    entry.audit_control_count = 0;
    entry.audit_key_table = 0;
    std::free(entry.super_audit_ref);
    entry.super_audit_ref = nullptr;
    std::free(entry.archive_run);
    entry.archive_run = nullptr;
    // The run's handles are gone with it.
    entry.audit_row_handle = -1;
    entry.archive_handle = -1;
  }
}

int FileExtensionsDefined(int table) {
  filedef& entry = CheckedEntry(table, "FileExtensionsDefined");
  if (entry.extensions_defined == 0) {
    entry.extensions_defined = FXDefinition(table, nullptr) != 0 ? 'Y' : 'N';
  }
  return entry.extensions_defined == 'Y' ? 1 : 0;
}

void file_set_company(const char* company) {
  EnsureSetUp();
  const size_t length = company ? std::strlen(company) : 0;
  const size_t kept = std::min(length, static_cast<size_t>(kCompanyCodeLength));
  if (kept > 0) std::memcpy(g_company, company, kept);
  g_company[kept] = '\0';
}

const char* file_company() {
  EnsureSetUp();
  return g_company;
}

void file_other_company_on() {
  EnsureSetUp();
  g_other_company = 1;
}

void file_other_company_off() {
  EnsureSetUp();
  g_other_company = 0;
}

int file_other_company() {
  EnsureSetUp();
  return g_other_company;
}

void filedef_use_entries_for_test(std::span<filedef> entries) {
  g_name_index.clear();
  g_name_index_of = nullptr;
  if (entries.empty()) {
    g_entries = std::span<filedef>(filedef_array);
    g_setup = g_builtin_setup;
  } else {
    g_entries = entries;
    g_setup = false;
  }
}

}  // namespace tp
