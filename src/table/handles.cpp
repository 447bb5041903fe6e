#include "table/handles.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/base_helpers.h"
#include "foundation/linkedlist.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/user.h"
#include "table/audit_hook.h"
#include "table/catalogue.h"
#include "table/extension_rows.h"
#include "table/rowops.h"

namespace tp {

namespace {

// The currency table that the newer currency tables replace.
constexpr int kCurrencyTable = 66;
// The switch of the newer currency tables.
constexpr int kNewCurrencySwitch = 848;
// Longest file name AOpen matches with the catalogue.
constexpr int kAOpenNameLength = 20;

// One recorded handle, kept in its bucket's keyed list.
struct HandleAssociation {
  int handle;
  int table;
  char* current_row;  // chk_alloc'ed, record length of `table`
  int other_company;
};

llist g_buckets[kHandleBuckets];

// Per-run answers: 0 not asked yet, 1 no, 2 yes.
int g_adi_all = 0;
int g_new_currency = 0;

void ForgetRunAnswers() {
  g_adi_all = 0;
  g_new_currency = 0;
}

void RememberForRun() { fw::onfinish(1, ForgetRunAnswers); }

bool NewCurrencyTables() {
  if (g_new_currency == 0) {
    g_new_currency = fw::IsProjectInstalled(kNewCurrencySwitch) ? 2 : 1;
    RememberForRun();
  }
  return g_new_currency == 2;
}

// The association of a recorded handle, or null.
HandleAssociation* FindAssociation(int handle) {
  if (handle < 0) return nullptr;
  llist* bucket = &g_buckets[handle % kHandleBuckets];
  if (bucket->state != kListCreated) return nullptr;
  HandleAssociation found;
  for (int ok = ll_read_k0(bucket, 'F', &found); ok; ok = ll_read_k0(bucket, 'N', &found)) {
    if (found.handle == handle) return static_cast<HandleAssociation*>(ll_current_data(bucket));
  }
  return nullptr;
}

// Validates a slot operation's table and slot; -1 as table means every
// table (closing only).
void CheckSlotCall(int table, int slot, bool every_table_allowed) {
  const bool table_ok = file_number_valid(table) || (every_table_allowed && table == -1);
  if (!table_ok || slot < 0 || slot >= kFileSlots) {
    fw::aborterr(fw::fmsg("invalid_call_file", nullptr));
  }
}

// Opens a slot when it is closed ("r" form unless `plain`). Returns the slot
// handle or the negative status of the failed open; also left in the error
// cell.
int SlotOpen(int table, int slot, bool plain) {
  CheckSlotCall(table, slot, false);
  filedef& entry = filedef_entry(table);
  int* cell = &entry.slot_handles[slot];
  if (*cell >= 0) {
    *fw::Geterrcode() = *cell;
    return *cell;
  }
  const std::string path = std::string(FilePrefix(table)) + entry.name;
  const int mode = file_slot_mode(slot);
  int opened;
  if (entry.alternate_open) {
    opened = plain ? fw::cdopen(path.c_str(), mode, cell) : fw::cdopenr(path.c_str(), mode, cell);
  } else {
    opened = plain ? fw::copen(path.c_str(), mode, cell) : fw::copenr(path.c_str(), mode, cell);
  }
  const int status = *fw::Geterrcode();
  if (!opened || status < 0) {
    *cell = -1;
    *fw::Geterrcode() = status < 0 ? status : fw::kStatusError;
    return *fw::Geterrcode();
  }
  if (handle_needs_recording(table, mode, 0)) AssociateHandle(*cell, table);
  *fw::Geterrcode() = *cell;
  return *cell;
}

// Closes one slot (or every slot of every table for table -1). Returns the
// status (OR of the statuses), also left in the error cell.
int SlotClose(int table, int slot) {
  if (table == -1) {
    int result = 0;
    for (int t = 0; t < kFileCount; ++t) {
      for (int s = 0; s < kFileSlots; ++s) {
        if (filedef_entry(t).slot_handles[s] >= 0) result |= SlotClose(t, s);
      }
    }
    *fw::Geterrcode() = result;
    return result;
  }
  CheckSlotCall(table, slot, true);
  int* cell = &filedef_entry(table).slot_handles[slot];
  int result = 0;
  if (*cell >= 0) {
    const int handle = *cell;
    result = fw::dbi_close(handle, 0);
    // The framework set the cell back to -1; a handle closed elsewhere first
    // leaves nothing to clear.
    if (*cell == handle) *cell = -1;
  }
  *fw::Geterrcode() = result;
  return result;
}

// The file name AOpen matches with the catalogue: the path's last component,
// at most 20 characters, with a "." put before its last character when the
// character before that is not one.
std::string CatalogueNameOfPath(const char* path) {
  std::string system_path = fw::rmc(path);
  const size_t slash = system_path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? system_path : system_path.substr(slash + 1);
  if (name.size() > static_cast<size_t>(kAOpenNameLength)) name.resize(kAOpenNameLength);
  if (name.size() < 2 || name[name.size() - 2] == '.') return name;
  return name.substr(0, name.size() - 1) + '.' + name.back();
}

// Records the handle of a catalogue table opened by path.
void RecordOpenedPath(const char* path, int mode, int handle) {
  const std::string name = CatalogueNameOfPath(path);
  bool twice = false;
  const int match = file_number_of_name(name, &twice);
  if (twice) fw::aborterr(("AOpen duplicate file name " + name).c_str());
  if (match >= 0 && handle_needs_recording(match, mode, 0)) AssociateHandle(handle, match);
}

}  // namespace

int file_slot_mode(int slot) {
  switch (slot) {
    case 0:
      return fw::kOpenExclusive;
    case 2:
    case 4:
      return fw::kOpenUpdate;
    default:
      return fw::kOpenRead;
  }
}

int file_handle(int table, int slot) {
  CheckSlotCall(table, slot, false);
  if (table == kCurrencyTable && NewCurrencyTables()) return -1;
  return SlotOpen(table, slot, true);
}

int file_open_msg(int table, int slot, int message_flag) {
  CheckSlotCall(table, slot, false);
  const int result = SlotOpen(table, slot, message_flag == 1);
  trace_hook('O', table, result, 0, 0, nullptr, 0, nullptr);
  if (result < 0 && message_flag != 0) {
    const std::string what = fw::fmsg(file_message_id(table, ""), nullptr);
    fw::fpopmsg("file_not_available", what.c_str(), nullptr);
    *fw::Geterrcode() = result;
  }
  return result;
}

int file_close_slot(int table, int slot) {
  CheckSlotCall(table, slot, false);
  const int handle = filedef_entry(table).slot_handles[slot];
  const int result = SlotClose(table, slot);
  trace_hook('L', table, handle, 0, 0, nullptr, 0, nullptr);
  return result;
}

int file_close_all() { return SlotClose(-1, 0); }

int file_open(int table, int slot, int message_flag) {
  const int main_slot = slot < 0 ? 0 : slot;
  int result = file_open_msg(table, main_slot, message_flag);
  // Active extension tables that do not roll into the main row open with it,
  // in slot 2 (slot 0 for whole-table work).
  if (const FxContext* fx = result >= 0 ? file_fx(table) : nullptr) {
    for (const FxEntry& entry : fx->entries) {
      if (entry.active == 0 || entry.rolled != 0) continue;
      const int opened = file_open_msg(entry.table, slot < 0 ? 0 : 2, message_flag);
      if (opened < 0) {
        result = opened;
        break;
      }
    }
  }
  if (result < 0) file_close(table, main_slot);
  fx_clear_selections(table);
  *fw::Geterrcode() = result;
  return result;
}

int file_open_ext0(int table, int message_flag) { return file_open(table, -1, message_flag); }

int file_close(int table, int slot) {
  int result = file_close_slot(table, slot);
  if (const FxContext* fx = file_fx(table)) {
    for (const FxEntry& entry : fx->entries) {
      // The ROWKEY first entry is the main table itself.
      if (entry.active == 0 || entry.table == table) continue;
      for (int ext_slot = 0; ext_slot < kFileSlots; ++ext_slot) {
        result |= file_close_slot(entry.table, ext_slot);
      }
    }
  }
  *fw::Geterrcode() = result;
  return result;
}

int file_open_company(const char* company, int table, int slot, int message_flag) {
  const bool other =
      company != nullptr && company[0] != '\0' && std::strcmp(company, fw::Get_wdname()) != 0;
  if (other) {
    file_close(table, slot < 0 ? 0 : slot);
    file_set_company(company);
    file_other_company_on();
  }
  const int result = file_open(table, slot, message_flag);
  file_other_company_off();
  file_set_company("");
  *fw::Geterrcode() = result;
  return result;
}

int AOpen(const char* path, const char* dictname, int mode, int* cell, int flag, int checked) {
  if (checked && cell != nullptr && *cell >= 0) {
    char start[2] = "";
    fw::dbi_read(*cell, fw::kReadDirect, start, 1, 0, nullptr, 0);
    *fw::Geterrcode() = *cell;
    return *cell;
  }
  const bool named = dictname != nullptr && dictname[0] != '\0';
  int handle;
  if (!checked || cell == nullptr) {
    // Without a cell to keep, a checked open is a plain one: a cell open
    // would register a local variable that is gone when the handle closes.
    handle =
        named ? fw::dbi_genopen(path, dictname, mode, 0, flag) : fw::dbi_open(path, mode, 0, flag);
    if (cell != nullptr) *cell = handle;
  } else {
    int opened;
    if (named) {
      opened = flag ? fw::cgopen(path, dictname, mode, cell)
                    : fw::cgopenr(path, dictname, mode, cell);
    } else {
      opened = flag ? fw::copen(path, mode, cell) : fw::copenr(path, mode, cell);
    }
    handle = opened ? *cell : (*fw::Geterrcode() < 0 ? *fw::Geterrcode() : fw::kStatusError);
  }
  *fw::Geterrcode() = handle;
  if (handle >= 0) RecordOpenedPath(path, mode, handle);
  *fw::Geterrcode() = handle;
  return handle;
}

int table_path_op(const char* path, int* cell, char op) {
  if (op == 'D' || op == 'C') {
    if (*cell == -2) return *cell;
    if (*cell >= 0) fw::dbi_close(*cell, 0);
    *cell = -1;
    if (op == 'D') {
      fw::dbi_drop(path, 0, 1);
      *cell = -2;
      return *cell;
    }
    fw::dbi_drop(path, -1, 1);
  }
  if (*cell < 0) *cell = fw::dbi_open(path, fw::kOpenUpdate);
  return *cell;
}

bool handle_needs_recording(int table, int mode, int request) {
  if (!file_other_company() && mode != fw::kOpenRead && audit_on() && LoadAuditControl(table) > 0) {
    return true;
  }
  // Active extension tables, a roll buffer or a ROWKEY definition whose keys
  // function builds the rows need the handle recorded too.
  if (const FxContext* fx = file_fx(table)) {
    if (fx_active_count(table) > 0 || !fx->roll_buffer.empty() ||
        (fx->rowkey != 0 && fx->keys_function != nullptr)) {
      return true;
    }
  }
  return request != 0 || adi_all();
}

void AssociateHandle(int handle, int table) {
  llist* bucket = HandleListAddress(handle);
  if (bucket->state != kListCreated) {
    *bucket = llist{.record_size = sizeof(HandleAssociation), .key0_rule = 'D', .key_count = 0};
    ll_create(bucket);
  }
  if (HandleAssociation* found = FindAssociation(handle)) {
    if (found->table != table) {
      char* row = static_cast<char*>(chk_alloc(1, file_reclen(table), "AssociateHandle"));
      std::free(found->current_row);
      found->table = table;
      found->current_row = row;
      found->other_company = file_other_company();
    }
  } else {
    HandleAssociation added{handle, table, nullptr, file_other_company()};
    added.current_row = static_cast<char*>(chk_alloc(1, file_reclen(table), "AssociateHandle"));
    ll_write(bucket, &added);
  }
  fw::onclose_file(handle_forget, handle, 1);
}

int handle_table(int handle) {
  const HandleAssociation* found = FindAssociation(handle);
  return found ? found->table : -1;
}

char* handle_current_row(int handle, const char* routine) {
  const HandleAssociation* found = FindAssociation(handle);
  if (found == nullptr && routine != nullptr) {
    char text[128];
    std::snprintf(text, sizeof text, "%.20s error : no current row for file %d handle %d", routine,
                  handle_table(handle), handle);
    fw::aborterr(text);
  }
  return found ? found->current_row : nullptr;
}

int handle_other_company(int handle) {
  const HandleAssociation* found = FindAssociation(handle);
  return found ? found->other_company : 0;
}

int handle_forget(int handle) {
  HandleAssociation* found = FindAssociation(handle);
  if (found == nullptr) return 0;
  llist* bucket = HandleListAddress(handle);
  std::free(found->current_row);
  ll_erase(bucket);
  if (bucket->record_count == 0) ll_close(bucket);
  return 0;
}

llist* HandleListAddress(int handle) {
  if (handle < 0) fw::aborterr("Invalid handle in HandleListAddress");
  return &g_buckets[handle % kHandleBuckets];
}

bool handle_audited(int handle) {
  const HandleAssociation* found = FindAssociation(handle);
  return found != nullptr && filedef_entry(found->table).audit_control_count > 0;
}

bool handle_unaudited(int handle) { return !handle_audited(handle); }

bool handle_sql_unaudited(int handle) {
  return fw::DBIsTablefd(handle) != 0 && !handle_audited(handle);
}

bool adi_all() {
  if (g_adi_all == 0) {
    const char* value = std::getenv("ADI_ALL");
    g_adi_all = value != nullptr && std::strcmp(value, "1") == 0 ? 2 : 1;
    RememberForRun();
  }
  return g_adi_all == 2;
}

}  // namespace tp
