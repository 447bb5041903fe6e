/*
 * Turns a company code into the paths of that company's tables and directories, opens tables
 * there, and answers questions about a company from its details record and its "sysdir.m".
 * co_resolve carries the path work: it puts the current company in for a blank code, has
 * load_company refill the one-company cache when the code changes, then joins a name, a key's
 * value or a module directory to the cached data directory. co_module_dir and co_dir_of_key read
 * that cache as it stands, so they answer for the company loaded last. The cache, the
 * purchase-order list and the department level are module state, cleared together by
 * company_dirs_reset_caches.
 */
#include "foundation/company_dirs.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "framework/user.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// The directory keys cached per company, with the module letters of the
// tables that live in each.
struct DirectoryKey {
  const char* module;
  const char* key;
};
// The position of a row here is also the index of its value in CompanyCache::values, so
// load_company, co_module_dir and co_dir_of_key depend on this one order. A table is matched by
// the first two letters of its name: "plsupp.m" takes the value of PLFILESDD.
constexpr DirectoryKey kDirectoryKeys[] = {
    {"nl", "NLFILESDD"}, {"pl", "PLFILESDD"}, {"sl", "SLFILESDD"}, {"ce", "CEFILESDD"},
    {"po", "POFILESDD"}, {"op", "OPFILESDD"}, {"st", "STFILESDD"}, {"bm", "BMFILESDD"},
};
constexpr int kDirectoryKeyCount = sizeof kDirectoryKeys / sizeof kDirectoryKeys[0];

// The one company whose directories are cached.
struct CompanyCache {
  std::string code;       // empty: nothing cached
  std::string directory;  // the company's data directory
  char values[kDirectoryKeyCount][kSysdirValueLength + 1];
};
CompanyCache g_cache;

// The purchase-order company list.
bool g_po_list_loaded = false;
std::vector<std::string> g_po_list;

// The department level; the read mark is -1 until the key was read.
int g_dept_read = -1;
int g_dept_level = -1;

constexpr int kWorkdirTable = 25;
constexpr int kWorkdirKeyLength = 10;

// A null text gives an empty string, so an absent company code can be passed straight in. Blanks
// are removed at the end only; a leading blank stays and makes the code a different one.
std::string trimmed(const char* text) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

std::string record_text(const char* record, int offset, int width) {
  return std::string(record + offset, strnlen(record + offset, width));
}

// The current company's code.
std::string current_code() {
  char details[fw::kCompanyRecordLength];
  if (!fw::CompanyDetails(nullptr, details)) return "";
  return record_text(details, fw::kCompanyCodeOffset, fw::kCompanyCodeWidth);
}

bool is_current(const std::string& code) { return code.empty() || code == current_code(); }

// The company directory of a details record: the company's data directory
// (of any length, not the record's field), after the directory prefix and ':'
// when the record has a prefix.
std::string company_directory(const char* details) {
  const std::string code = record_text(details, fw::kCompanyCodeOffset, fw::kCompanyCodeWidth);
  const std::string directory = fw::CompanyDirectory(code.c_str());
  if (directory.empty()) return "";
  const std::string prefix =
      record_text(details, fw::kCompanyPrefixOffset, fw::kCompanyPrefixWidth);
  return prefix.empty() ? directory : prefix + ":" + directory;
}

// Reads system key `key` of the company in `directory` into `value` (32
// bytes). False when its "sysdir.m" cannot be opened or the key is missing.
bool company_key(const std::string& directory, const char* key, char* value) {
  int handle = -1;
  value[0] = '\0';
  if (!co_sysdir_open(directory.c_str(), &handle, 0)) return false;
  const bool found = fw::t_rdsys(handle, key, value, 1) == 1;
  fw::dbi_close(handle);
  return found;
}

// Fills the cache with company `code`. False (cache unchanged) when the
// company is unknown or its "sysdir.m" cannot be opened.
bool load_company(const std::string& code) {
  char details[fw::kCompanyRecordLength];
  if (!fw::CompanyDetails(code.c_str(), details)) return false;
  const std::string directory = company_directory(details);
  int handle = -1;
  // Both failures leave before g_cache is touched, so the company cached earlier stays usable.
  // After this point the values are overwritten in place, and the code and directory follow to
  // match them.
  if (directory.empty() || !co_sysdir_open(directory.c_str(), &handle, 0)) return false;
  for (int i = 0; i < kDirectoryKeyCount; ++i) {
    fw::t_rdsys(handle, kDirectoryKeys[i].key, g_cache.values[i], 1);
  }
  fw::dbi_close(handle);
  fw::onfinish(1, company_dirs_reset_caches);
  // The code is taken from the details record and not from the argument, so the cache is keyed by
  // the code as the company's own record spells it.
  g_cache.code = record_text(details, fw::kCompanyCodeOffset, fw::kCompanyCodeWidth);
  g_cache.directory = directory;
  return true;
}

bool has_module(const std::string& code, const char* module) {
  std::string wanted = module;
  for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::istringstream modules(fw::GetModules(code.c_str()));
  std::string word;
  while (modules >> word) {
    // Whole words are compared, so "po" does not match a longer word that contains it. The wanted
    // name was lowered above, while the words of the list are taken as they come.
    if (word == wanted) return true;
  }
  return false;
}

void copy_code(char* out, const std::string& code) {
  std::snprintf(out, kCoCodeSize, "%s", code.c_str());
}

// The title column of the company browse: the title of the row's company.
const char* browse_title(const char* row) {
  static char title[61];
  const std::string code = record_text(row, fw::kCompanyCodeOffset, fw::kCompanyCodeWidth);
  std::snprintf(title, sizeof title, "%s", fw::gwdtitle(code.c_str()));
  return title;
}

void load_po_list() {
  fw::onfinish(1, company_dirs_reset_caches);
  // Set before the open, so a "sysdirm" that cannot be opened leaves an empty list until the
  // caches are reset, instead of being tried again at each check.
  g_po_list_loaded = true;
  const int handle = AOpen("sysdirm", nullptr, fw::kOpenRead, nullptr, 1, 0);
  if (handle < 0) return;
  char key[kMaxKeyLength + 1] = "POPLCOMP";
  char row[kSysdirRowLength];
  auto take = [&]() {
    char value[kSysdirValueLength + 1];
    fw::s_cpsubstr(value, row + kSysdirValueOffset, 1, kSysdirValueLength, sizeof value);
    g_po_list.push_back(trimmed(value));
  };
  // The direct read covers a key named exactly POPLCOMP. The loop then walks on in key order and
  // stops at the first key without that eight-letter beginning, so POPLCOMP1 and POPLCOMP2 are
  // collected and the key after them is not.
  if (ARead(handle, fw::kReadDirect, key, 1, 0, row, kSysdirRowLength) >= 0) take();
  while (ARead(handle, fw::kReadNext, key, 1, 0, row, kSysdirRowLength) >= 0 &&
         std::strncmp(row, "POPLCOMP", 8) == 0) {
    take();
  }
  fw::dbi_close(handle);
}

}  // namespace

int co_resolve(char* company, const char* name, int name_is_directory, std::string* path,
               CoPermit permit, const char* table) {
  path->clear();
  std::string code = trimmed(company);
  if (code.empty()) {
    code = current_code();
    // The code goes back to the caller so that its later steps, such as the messages and the
    // is_current test in co_open_table, work with a real code instead of a blank.
    if (company != nullptr) copy_code(company, code);
  }
  if (code.empty()) return 0;
  if (code != g_cache.code) {
    if (permit != nullptr && !is_current(code) && !permit(code.c_str())) return 0;
    // The cache must hold this company before the branches below run, because co_dir_of_key and
    // co_module_dir take no company and read the cache alone.
    if (!load_company(code)) return 0;
  }
  if (name != nullptr && name_is_directory) {
    *path = fw::evalpath(g_cache.directory, name);
  } else if (name != nullptr) {
    char value[kSysdirValueLength + 1];
    // Copied out of co_dir_of_key's static buffer, because company_key may have to write its own
    // result in the same place.
    std::snprintf(value, sizeof value, "%s", co_dir_of_key(name));
    // A key other than the cached ones is read from the company itself.
    if (value[0] == '\0' && !company_key(g_cache.directory, name, value)) return 0;
    *path = fw::evalpath(g_cache.directory, value);
  } else {
    *path = fw::evalpath(g_cache.directory, co_module_dir(table != nullptr ? table : ""));
  }
  return !path->empty() ? -1 : 0;
}

int co_table_path(const char* company, const char* key, std::string* path) {
  char code[kCoCodeSize];
  // co_resolve may write the current company's code into its first argument, so the constant text
  // is copied to a local buffer first. copy_code keeps at most kCoCodeSize - 1 characters, which
  // is 10.
  copy_code(code, trimmed(company));
  return co_resolve(code, key, 0, path, nullptr, "");
}

int co_path(const char* company, const char* directory, std::string* path) {
  char code[kCoCodeSize];
  copy_code(code, trimmed(company));
  return co_resolve(code, directory, 1, path, nullptr, "");
}

int co_open_table(const char* company, CoPermit permit, const char* table, int mode, int* handle,
                  int fatal, int direct) {
  char code[kCoCodeSize];
  copy_code(code, trimmed(company));
  std::string path;
  *handle = -1;
  if (!co_resolve(code, nullptr, 0, &path, permit, table)) {
    if (fatal) fw::aborterr(fw::fmsg("missing_company", code, nullptr));
    *fw::Geterrcode() = -1;
    return -1;
  }
  const bool other = !is_current(code);
  // Other-company mode covers the open alone. It is switched off before the result is looked at,
  // so a failed open does not leave it on for the next table.
  if (other) file_other_company_on();
  const int opened =
      direct ? fw::dbi_open(path.c_str(), mode, 1, 0) : AOpen(path.c_str(), nullptr, mode, nullptr, 1, 0);
  if (other) file_other_company_off();
  *fw::Geterrcode() = opened;
  if (opened < 0) {
    if (fatal) fw::aborterr(fw::fmsg("file_missing_from_co", code, table, nullptr));
    return opened;
  }
  *handle = opened;
  return opened;
}

int co_sysdir_open(const char* directory, int* handle, int mode_flag) {
  *handle = -1;
  if (directory == nullptr) return 0;
  const std::string path = fw::evalpath(directory, "sysdir.m");
  if (path.size() <= std::strlen("/sysdir.m")) return 0;
  // Only a company directory holds a system-key table; anywhere else the
  // open would make an empty one in the database of the company above it.
  const std::string dir = path.substr(0, path.size() - std::strlen("/sysdir.m"));
  if (!fw::is_company_dir(dir)) return 0;
  const int opened =
      AOpen(path.c_str(), nullptr, mode_flag == 1 ? fw::kOpenUpdate : fw::kOpenRead, nullptr, 1, 0);
  if (opened < 0) return 0;
  *handle = opened;
  return 1;
}

const char* co_module_dir(const char* table) {
  static std::string buffer;
  buffer = table;
  for (int i = 0; i < kDirectoryKeyCount; ++i) {
    if (std::strncmp(table, kDirectoryKeys[i].module, 2) == 0) {
      // Value and name are joined with nothing between them: a value "pl/" and the table
      // "plsupp.m" give "pl/plsupp.m". Without a match the buffer keeps the plain name set above.
      buffer = std::string(g_cache.values[i]) + table;
      break;
    }
  }
  return buffer.c_str();
}

const char* co_dir_of_key(const char* key) {
  static char buffer[kSysdirValueLength + 1];
  buffer[0] = '\0';
  const std::string wanted = trimmed(key);
  for (int i = 0; i < kDirectoryKeyCount; ++i) {
    if (wanted == kDirectoryKeys[i].key) {
      std::snprintf(buffer, sizeof buffer, "%s", g_cache.values[i]);
      break;
    }
  }
  return buffer;
}

int co_dir_browse(char* company, CoSelect select) {
  const int handle = file_handle(kWorkdirTable, 1);
  if (handle < 0) return 0;
  char row[fw::kCompanyRecordLength] = {};
  char key[kWorkdirKeyLength + 1] = "";
  if (company != nullptr) std::snprintf(key, sizeof key, "%s", company);
  // Columns 1 and 3 point into `row`, which browse refills for the rows it shows, so the buffer
  // has to outlive the browse. Column 2 gets its text from browse_title instead.
  fw::BrFormat(1, fw::fmsg("directory_name", nullptr), 'S', 8, 0, row);
  fw::BrFormat(2, fw::fmsg("directory_title", nullptr), 'S', 30, 0, row);
  fw::brfmtfld(2, browse_title);
  fw::BrFormat(3, fw::fmsg("path", nullptr), 'S', 33, 0, row + fw::kCompanyDirOffset);
  if (select != nullptr) fw::BrSelrec(select);
  if (fw::browse(3, handle, key, kWorkdirKeyLength, 1, row, fw::kCompanyRecordLength) != 9) {
    return 0;
  }
  if (company != nullptr) {
    copy_code(company, record_text(row, fw::kCompanyCodeOffset, fw::kCompanyCodeWidth));
  }
  return -1;
}

int co_permitted(const char* code) {
  const std::string wanted = trimmed(code);
  if (is_current(wanted)) return 1;
  if (!g_po_list_loaded) load_po_list();
  for (const std::string& listed : g_po_list) {
    if (listed == wanted) return 1;
  }
  return 0;
}

int co_po_permitted(const char* details) {
  if (details[fw::kCompanyActiveOffset] != 'Y') return 0;
  const std::string code = record_text(details, fw::kCompanyCodeOffset, fw::kCompanyCodeWidth);
  if (!has_module(code, "po")) return 0;
  return co_permitted(code.c_str());
}

int co_module_installed(const char* details, const char* module) {
  if (details[fw::kCompanyActiveOffset] != 'Y') return 0;
  const std::string code = record_text(details, fw::kCompanyCodeOffset, fw::kCompanyCodeWidth);
  if (!has_module(code, module)) return 0;
  std::string key = module;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Module "op" gives the key OP_INSTAL. company_key below opens the company's own "sysdir.m" and
  // closes it again, so the company cached for path resolution is not replaced by this check.
  key += "_INSTAL";
  char value[kSysdirValueLength + 1];
  if (!company_key(company_directory(details), key.c_str(), value)) return 0;
  return std::strcmp(value, "YES") == 0 ? 1 : 0;
}

int co_op_installed(const char* details) { return co_module_installed(details, "op"); }
int co_sl_installed(const char* details) { return co_module_installed(details, "sl"); }
int co_st_installed(const char* details) { return co_module_installed(details, "st"); }

namespace {

int company_check(const char* company, const char* table, int message_flag, const char* module,
                  const char* invalid_id) {
  char details[fw::kCompanyRecordLength];
  if (fw::ReadComp(company, details) && co_module_installed(details, module)) {
    int handle = -1;
    co_open_table(company, nullptr, table, fw::kOpenRead, &handle, 0, 0);
    // Nothing here closes the handle; it passes to the caller. An unknown company and one without
    // the module share the message at the end, while a failed open has its own.
    if (handle >= 0) return handle;
    if (message_flag == -1) fw::fpopmsg("file_missing_from_co", company, table, nullptr);
    return -1;
  }
  if (message_flag == -1) fw::fpopmsg(invalid_id, company, nullptr);
  return -1;
}

}  // namespace

int company_check_op(const char* company, const char* table, int message_flag) {
  return company_check(company, table, message_flag, "op", "invalid_company_sop");
}

int company_check_sl(const char* company, const char* table, int message_flag) {
  return company_check(company, table, message_flag, "sl", "invalid_company_sl");
}

int company_key_check(const char* company, const char* key, char* value, int message_flag) {
  char details[fw::kCompanyRecordLength];
  int handle = -1;
  if (!fw::CompanyDetails(company, details) ||
      !co_sysdir_open(company_directory(details).c_str(), &handle, 0)) {
    if (message_flag == -1) fw::fpopmsg("file_missing_from_co", company, "sysdir.m", nullptr);
    return 0;
  }
  char found_value[kSysdirValueLength + 1];
  const bool found = fw::t_rdsys(handle, key, found_value, 1) == 1;
  fw::dbi_close(handle);
  if (!found) {
    if (message_flag == -1) fw::fpopmsg("company_key_missing", key, company, nullptr);
    return 0;
  }
  // Written only once the key was found; on the failure paths above `value` keeps what it held
  // before the call.
  std::snprintf(value, kSysdirValueLength + 1, "%s", trimmed(found_value).c_str());
  return -1;
}

int multi_company_costing_ok(int message_flag) {
  if (syskey_yes("STMULTCOMP", "10") && syskey_yes("OPTRCOST", "10") &&
      !syskey_yes("OPAMENDCST", "10")) {
    return -1;
  }
  if (message_flag == -1) fw::fpopmsg("invalid_combination", nullptr);
  return 0;
}

int po_dept_level() {
  if (g_dept_read == -1) {
    fw::onfinish(1, company_dirs_reset_caches);
    // Marked as read before the open, so without a table or key the level stays -1 and is not
    // looked up again until the caches are reset. The level is the key's digit less one: "2" gives
    // 1.
    g_dept_read = 0;
    g_dept_level = -1;
    const int handle = AOpen("sysdirm", nullptr, fw::kOpenRead, nullptr, 1, 0);
    if (handle >= 0) {
      char value[kSysdirValueLength + 1];
      if (fw::t_rdsys(handle, "PODEPTCODE", value, 1) == 1) {
        const std::string level = trimmed(value);
        if (level == "1") g_dept_level = 0;
        if (level == "2") g_dept_level = 1;
        if (level == "3") g_dept_level = 2;
      }
      fw::dbi_close(handle);
    }
  }
  return g_dept_level;
}

void company_dirs_reset_caches() {
  // A fresh CompanyCache has an empty code. co_resolve gives up on an empty code before it
  // compares, so the next company asked for is sure to differ and is loaded again.
  g_cache = CompanyCache();
  g_po_list_loaded = false;
  g_po_list.clear();
  g_dept_read = -1;
  g_dept_level = -1;
}

}  // namespace tp
