#include "table/catalogue.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "framework/globals.h"
#include "framework/program.h"

namespace tp {

char filedef_master_directory[kMasterDirectorySize];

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

[[noreturn]] void WronglySetUp() { fw::aborterr("filedef array is wrongly set up"); }

// Sorts the entries by number with an exchange sort whose bound moves down to
// the position of the last swap of each pass, then checks that every entry
// stands at the index of its number, names a file and, when its directory is a
// system key, names that key. Slot and audit row handles start closed.
void SetUp() {
  // TODO: copy fw::Get_mdpath() into filedef_master_directory here once the
  // database layer defines it; until then the cell stays empty.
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
  }
  g_setup = true;
  if (g_entries.data() == filedef_array) g_builtin_setup = true;
}

void EnsureSetUp() {
  if (!g_setup) SetUp();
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
  if (entries.empty()) {
    g_entries = std::span<filedef>(filedef_array);
    g_setup = g_builtin_setup;
  } else {
    g_entries = entries;
    g_setup = false;
  }
}

}  // namespace tp
