/*
 * Decides whether a row operation on a table is recorded, and writes the audit rows for it.
 * FileAudit filters the operation, takes the old contents from the handle's current row and hands
 * both images to DoFileAudit. That function weighs the table's control rows, then writes an event
 * row, a key row and, as the levels ask, row images, column values or notes, all tied by one
 * reference. The control rows are cached in the table's filedef entry by LoadAuditControl, which
 * has to run beforehand because FileAudit does not load them. The on/off switches live for one run
 * and are reset through onfinish; error code and key state are put back for the caller.
 */
#include "table/audit_hook.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audit/audit_records.h"
#include "audit/audit_shadow.h"
#include "foundation/features.h"
#include "foundation/linkedlist.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/user.h"
#include "table/audit_notes.h"
#include "table/catalogue.h"
#include "table/dict_helpers.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Per-run switches: 0 not asked yet this run, 1 off, 2 on.
int g_audit_on = 0;
int g_audit_dummy = 0;
// While set, and unless the AUDUMMY key is on, FileAudit records a change as an add and records no
// adds or deletes.
bool g_new_record = false;
// No operation of the system suspends auditing; the flag is the layer's.
bool g_suspended = false;
// Filled on first use by BuildAuditableTables, which takes a nonzero state to mean that the list
// already exists.
llist g_auditable{};

// Returns the switches to "not asked", so the next run reads the system keys again. Control rows
// cached in the filedef entries are not touched here.
void ForgetAuditOn() {
  g_audit_on = 0;
  g_audit_dummy = 0;
  g_new_record = false;
  ll_close(&g_auditable);
  audit_notes_cleanup();
}

// Called wherever a per-run cache is filled, so the reset is registered whichever cache is used
// first.
void AtFinish() { fw::onfinish(1, ForgetAuditOn); }

// The audit tables closed around discrete transactions, in closing order.
constexpr int kAuditTables[] = {160, 164, 177, 184, 165, 166, 167, 168, 169, 170,
                                171, 172, 173, 174, 175, 176, 1,   2,   0};

// The tables whose drop/clear is recorded at level "R" in audit-all mode.
constexpr const char* kHistoryTables[] = {
    "ce_retention_audit", "pop_variance_hist", "rb_actual_charge", "rb_charge_run_hist",
    "rb_warning_log",     "rb_inv_history",    "rb_inv_vat",       "rb_inv_pr_hist",
    "rb_inv_run_history", "st_gltran_hst"};
// These count as history tables only while using_da0659() returns nonzero.
constexpr const char* kCurrencyHistoryTables[] = {"ce_currency", "ce_currency_euro",
                                                  "rb_inv_hist_eu"};

// The index of the level and notes type of an event in a control row.
int EventSlot(char event) {
  // Slot 3 is the one audit_drop_any and audit_drop_recorded inspect. A letter not listed falls to
  // slot 0, the same as an add.
  switch (event) {
    case 'C':
      return 1;
    case 'D':
      return 2;
    case 'B':
      return 3;
    default:
      return 0;  // 'A' and 'S'
  }
}

// A blank or null level counts as 'N', so a level that was never filled in means no auditing.
bool IsNone(char level) { return level == 'N' || level == '\0' || level == ' '; }

// The answer is stored as 1 or 2 because 0 has to keep meaning "not asked". The error code is
// saved around the lookup so that a caller still sees its own status.
bool AuditDummy() {
  if (g_audit_dummy == 0) {
    const int status = *fw::Geterrcode();
    g_audit_dummy = syskey_yes("AUDUMMY", "00") ? 2 : 1;
    *fw::Geterrcode() = status;
    AtFinish();
  }
  return g_audit_dummy == 2;
}

void SetLevel(AuditControlRow* row, int slot, char level) {
  row->level[slot][0] = level;
  row->level[slot][1] = '\0';
}

bool IsHistoryTable(const std::string& name) {
  for (const char* history : kHistoryTables) {
    if (name == history) return true;
  }
  for (const char* history : kCurrencyHistoryTables) {
    if (name == history) return using_da0659() != 0;
  }
  return false;
}

// Keeps one control row read from "ceauctl.m" when it is usable.
bool TakeControlRow(const fw::DbDescription& description, const std::string& name,
                    AuditControlRow* row) {
  // The row comes in as raw stored bytes, so terminators are forced before levels and notes are
  // used as strings: one letter per level, at most three characters per notes type.
  row->nul = '\0';
  for (auto& level : row->level) level[1] = '\0';
  for (auto& notes : row->notes) notes[3] = '\0';
  bool all_none = true;
  for (const auto& level : row->level) all_none = all_none && IsNone(level[0]);
  // A row with no level set is dropped without a message, before its column name is even looked
  // at.
  if (all_none) return false;
  const std::string column = ExtractAuditColumnName(row, kAuditControlTable);
  if (column == "ALL") {
    // An "ALL" row may ask for level C only in slot 1, the change slot. With C in slot 1 and R in
    // slot 0 it is kept; with C in slot 0 the whole row is refused, including its valid levels.
    if (row->level[0][0] == 'C' || row->level[2][0] == 'C' || row->level[3][0] == 'C') {
      fw::fpopmsg("audit_all_bad_save", name.c_str(), nullptr);
      return false;
    }
    // A negative index marks the "ALL" row; DoFileAudit tests for it before using the index to
    // pick a column.
    row->column_index = -1;
  } else {
    int index = -1;
    if (!find_column(description, column.c_str(), nullptr, &index)) {
      fw::fpopmsg("audit_unknown_column", name.c_str(), column.c_str(), nullptr);
      return false;
    }
    row->column_index = index;
  }
  row->selected = 0;
  return true;
}

// Reads the control rows of `name` from "ceauctl.m".
std::vector<AuditControlRow> ReadControlRows(int table, const fw::DbDescription& description) {
  std::vector<AuditControlRow> rows;
  const std::string name = description.name;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", audit_tabcol_key(name.c_str(), ""));
  int own_handle = -1;
  if (table == kAuditControlTable) {
    // The control table's own rows are read through a plain read-only open.
    const std::string path = std::string(FilePrefix(kAuditControlTable)) + "ceauctl.m";
    own_handle = fw::dbi_genopen(path.c_str(), description.name.c_str(), fw::kOpenRead);
    // If the open fails, the control table simply ends up with no control rows.
    if (own_handle < 0) return rows;
  }
  auto read = [&](char mode, AuditControlRow* row) {
    // The same buffer serves each read, so it is cleared first to keep bytes of the previous row
    // out of the next one.
    std::memset(row, 0, sizeof *row);
    if (own_handle >= 0) {
      return fw::dbi_read(own_handle, file_mode_number(mode), key, 1, 0, row,
                          kAuditControlStored) >= 0 &&
             *fw::Geterrcode() >= 0;
    }
    return file_read(kAuditControlTable, 1, mode, 1, key, 0, row, 0) == 1;
  };
  AuditControlRow row;
  // The key holds the table name with an empty column. If the 'D' read finds nothing, 'N' goes on
  // from there, and the loop ends at the first row that belongs to another table.
  bool found = read('D', &row);
  if (!found) found = read('N', &row);
  while (found) {
    if (ExtractAuditTableName(&row, kAuditControlTable) != name) break;
    // A refused row is skipped and reading goes on, so one bad control row does not disable the
    // others.
    if (TakeControlRow(description, name, &row)) rows.push_back(row);
    found = read('N', &row);
  }
  if (own_handle >= 0) fw::dbi_close(own_handle, 0);
  return rows;
}

// The entry owns a malloc'd byte copy of the rows. The old array is freed first, so a pointer
// obtained earlier from LoadedAuditControl is dead after this call. No rows means a null pointer
// and a count of 0.
void StoreRows(filedef& entry, const std::vector<AuditControlRow>& rows) {
  std::free(entry.audit_control_rows);
  entry.audit_control_rows = nullptr;
  entry.audit_control_count = static_cast<int>(rows.size());
  if (rows.empty()) return;
  const size_t bytes = rows.size() * sizeof(AuditControlRow);
  entry.audit_control_rows = std::malloc(bytes);
  if (entry.audit_control_rows == nullptr) fw::aborterr("out_of_memory LoadAuditControl");
  std::memcpy(entry.audit_control_rows, rows.data(), bytes);
}

// The primary-key text of `row` (its key columns one after another).
std::string PrimaryKeyText(const fw::DbDescription& description, const char* row) {
  // Each part is taken at its full stored length, so parts of 4 and 6 bytes give 10 bytes, and two
  // texts are equal only if all key bytes are. FileAudit relies on this to notice a changed key.
  const fw::DbKey* key = PrimaryKeyDef(description, "DoFileAudit");
  std::string text;
  for (int part : key->parts) {
    const fw::DbColumn& column = description.columns[static_cast<size_t>(part)];
    text.append(row + column.offset, static_cast<size_t>(column.length));
  }
  return text;
}

// Writes the event row; false when nothing more may be written.
bool WriteEvent(AuditEventRecord* event, int table, int super, char event_letter,
                const char* name) {
  char sequence[32] = "";
  // The sequence number becomes the reference shared by the rows of this event. Without one
  // nothing can be linked, so the caller stops.
  if (fw::seqno(sequence, 0) != 0) {
    fw::fpopmsg("audit_sequence", nullptr);
    return false;
  }
  // Zero-padded to twelve digits: 42 becomes 000000000042. DoFileAudit copies exactly twelve bytes
  // of it to the front of a row image, so the width must not shrink.
  std::snprintf(event->audit_reference, sizeof event->audit_reference, "%012ld",
                std::strtol(sequence, nullptr, 10));
  // A super event publishes its own reference for the table. Later ordinary events find it through
  // SuperAuditRef and store it, which links them to the super event.
  if (super) {
    SetSuperAuditRef(table, event->audit_reference);
  } else if (const char* reference = SuperAuditRef(table); reference != nullptr) {
    std::snprintf(event->super_audit_ref, sizeof event->super_audit_ref, "%s", reference);
  }
  std::snprintf(event->audit_user, sizeof event->audit_user, "%s", fw::ch_getuser());
  std::snprintf(event->audit_program, sizeof event->audit_program, "%s", fw::getprog());
  // Refreshes the date and time buffers that the following lines read, so it has to come first.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  event->audit_date = fw::datchk(fw::Getsyspdate());
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  std::sscanf(fw::Getsystime(), "%d:%d:%d", &hours, &minutes, &seconds);
  // Time is kept as seconds since midnight: 13:05:09 gives 46800 + 300 + 9 = 47109.
  event->audit_time = hours * 3600 + minutes * 60 + seconds;
  event->audit_key_table = AuditKeyTableInd(table);
  const char* description = fw::prognamedesc(nullptr);
  std::snprintf(event->prog_name, sizeof event->prog_name, "%s",
                description != nullptr ? description : fw::getprog());
  if (event_letter == 'S' && name != nullptr) {
    std::snprintf(event->special_event, sizeof event->special_event, "%s", name);
  }
  if (!file_write(kAuditEventTable, 2, event, 0)) {
    const char letter[2] = {event_letter, '\0'};
    fw::fpopmsg("aud_fail_write_event", letter, FileName(table), event->audit_reference, nullptr);
  }
  return true;
}

}  // namespace

// Copies one column's value into a value field in the form its type calls for. A null row leaves
// the field as the caller set it. The field needs one byte more than the text width, for the
// terminator.
void audit_copy_value(char* field, const fw::DbColumn& column, int kind, const char* row) {
  if (row == nullptr) return;
  const char* value = row + column.offset;
  auto text = [&](int width) {
    // The copy ends at the first null, the width or the column length, whichever comes first. A
    // 20-byte text column of kind 'F' is limited to min(32, 20) = 20 characters, so the next
    // column is never read.
    const size_t length = strnlen(value, static_cast<size_t>(std::min(width, column.length)));
    std::memcpy(field, value, length);
    field[length] = '\0';
  };
  switch (column.type) {
    case fw::kTypeText:
      text(kind == 'M' ? 80 : 32);
      break;
    case fw::kTypeYesNo:
      field[0] = value[0];
      break;
    case fw::kTypeText4:
      text(8);
      break;
    case fw::kTypeDouble:
      // Binary values are copied byte by byte because a column's offset in the row need not be
      // aligned for its type.
      std::memcpy(field, value, 8);
      break;
    case fw::kTypeDateText:
      text(6);
      break;
    case fw::kTypeTimeText:
      text(5);
      break;
    case fw::kTypeShort:
      std::memcpy(field, value, 2);
      break;
    case fw::kTypeDateText10:
      text(10);
      break;
    default:
      // Types without a case of their own, kTypeLong among them, are taken as four bytes.
      std::memcpy(field, value, 4);
      break;
  }
}

// The system key is read on the first call of a run and the answer reused, since FileAudit asks on
// each operation other than 'R'.
bool audit_on() {
  if (g_audit_on == 0) {
    const int saved_status = *fw::Geterrcode();
    g_audit_on = syskey_yes("AU_ON", "00") ? 2 : 1;
    *fw::Geterrcode() = saved_status;
    AtFinish();
  }
  return g_audit_on == 2;
}

// Loads a table's control rows once and returns how many there are. A table marked kAuditNever is
// not looked up at all.
int LoadAuditControl(int table) {
  file_check_number(table, "LoadAuditControl");
  filedef& entry = filedef_entry(table);
  if (entry.audit_key_class == kAuditNever || entry.audit_control_loaded) {
    return entry.audit_control_count;
  }
  const int status = *fw::Geterrcode();
  // Set before the loading starts, so a nested call for the same table returns at the test above
  // instead of loading again.
  entry.audit_control_loaded = 1;
  AtFinish();
  const fw::DbDescription& description = *FileDbt(table);
  std::vector<AuditControlRow> rows;
  // In audit-all mode "ceauctl.m" is not consulted. One made-up "ALL" row asks for full row images
  // on add, change and delete, and on drop or clear for history tables only. The shadow table is
  // created and opened at once.
  if (syskey_yes("AUALL", "00")) {
    AuditControlRow row{};
    std::memcpy(row.key, audit_tabcol_key(description.name.c_str(), "ALL"), sizeof row.key);
    SetLevel(&row, 0, 'R');
    SetLevel(&row, 1, 'R');
    SetLevel(&row, 2, 'R');
    SetLevel(&row, 3, IsHistoryTable(description.name) ? 'R' : 'N');
    row.column_index = -1;
    rows.push_back(row);
    char padded[21];
    // The name is padded with blanks to exactly 20 characters: "rb_inv_vat" gets ten of them.
    std::snprintf(padded, sizeof padded, "%-20.20s", description.name.c_str());
    audit_table_create(padded);
    audit_table_open_create(padded);
  } else {
    rows = ReadControlRows(table, description);
  }
  StoreRows(entry, rows);
  *fw::Geterrcode() = status;
  return entry.audit_control_count;
}

// Returns what the entry holds without loading anything. The array still belongs to the entry, so
// callers must not free it.
void* LoadedAuditControl(int table, int* count) {
  file_check_number(table, "LoadedAuditControl");
  const filedef& entry = filedef_entry(table);
  if (count != nullptr) *count = entry.audit_control_count;
  return entry.audit_control_rows;
}

void* audit_control(int table, int* count) {
  LoadAuditControl(table);
  return LoadedAuditControl(table, count);
}

// Picks the audit key table by number of key parts, either counted from the primary key or given
// as a digit, and caches the choice. Class '3' and a derived three-part key both give
// kAuditKeyTableFirst + 2. Anything outside 1 to 8 aborts.
int AuditKeyFile(int table) {
  filedef& entry = filedef_entry(table);
  if (entry.audit_key_table != 0) return entry.audit_key_table;
  int key_class = 0;
  if (entry.audit_key_class == kAuditDerived) {
    const fw::DbKey* key = PrimaryKeyDef(*FileDbt(table), nullptr);
    // A table without a primary key gets 0 here and so ends in the abort below.
    key_class = key != nullptr ? key->nparts() : 0;
  } else if (entry.audit_key_class >= '1' && entry.audit_key_class <= '8') {
    key_class = entry.audit_key_class - '0';
  }
  if (key_class < 1 || key_class > 8) {
    fw::aborterr((std::string("No audit key table for ") + FileName(table)).c_str());
  }
  entry.audit_key_table = kAuditKeyTableFirst - 1 + key_class;
  return entry.audit_key_table;
}

// Turns the table number back into its class digit: kAuditKeyTableFirst + 2 gives '3'.
char AuditKeyTableInd(int table) {
  return static_cast<char>('0' + AuditKeyFile(table) - (kAuditKeyTableFirst - 1));
}

// The mode matters only for a class outside '1' to '8': -1 shows a popup, 1 aborts, and another
// value just returns -1.
int AuditKeyTableFile(char key_class, int mode) {
  if (key_class >= '1' && key_class <= '8') return kAuditKeyTableFirst + (key_class - '1');
  if (mode == -1) {
    fw::poplist("AuditKeyTableFile - invalid call",
                std::string(fw::fmsg("press_label", nullptr)).c_str(), nullptr);
  } else if (mode == 1) {
    fw::aborterr("AuditKeyTableFile - invalid call");
  }
  return -1;
}

int AuditKeyFileByName(const char* name) { return AuditKeyFile(TableFile(name, 1)); }

// Opens the shadow table on first use and keeps the handle in the entry. A failed open leaves the
// handle negative, so the next call tries again. With a null message_id the failure is silent.
int AuditRowHandle(int table, const char* message_id) {
  filedef& entry = filedef_entry(table);
  if (entry.audit_row_handle < 0) {
    const int status = *fw::Geterrcode();
    std::string file = FileName(table);
    // The shadow's file name is the table's own with the last character replaced, so a name ending
    // in ".m" would end in ".a".
    if (!file.empty()) file.back() = 'a';
    fw::DbDescription* shadow = fw::db_describe(file.c_str());
    if (shadow != nullptr) {
      // The entry's own cell is the open's cell: the layer sets it to -1 when
      // the handle is closed (a local cell would be gone by then).
      if (fw::cgopenr(shadow->path.c_str(), shadow->name.c_str(), fw::kOpenUpdate,
                      &entry.audit_row_handle) < 0 ||
          entry.audit_row_handle < 0) {
        entry.audit_row_handle = -1;
      } else {
        handle_watch_close(&entry.audit_row_handle, nullptr);
      }
      fw::db_undescribe(shadow);
    }
    *fw::Geterrcode() = status;
  }
  if (entry.audit_row_handle < 0 && message_id != nullptr) {
    fw::fpopmsg(message_id, FileDbt(table)->name.c_str(), nullptr);
  }
  return entry.audit_row_handle;
}

void CloseAuditRowHandle(int table) {
  filedef& entry = filedef_entry(table);
  if (entry.audit_row_handle >= 0) {
    fw::dbi_close(entry.audit_row_handle, 0);
    entry.audit_row_handle = -1;
  }
}

// Maps a column to the value table that can hold it, or to 0 if none can, such as text longer than
// 80. The size is a fixed amount per value, which DoFileAudit adds up to compare with the cost of
// a row image. Each output pointer may be null.
int audit_value_table(const fw::DbColumn& column, int* kind, int* size, void* event_row) {
  int table = 0;
  int value_kind = 0;
  int counted = 0;
  const int type = column.type;
  const int length = column.length;
  if (type == fw::kTypeText && length <= 32) {
    table = kAuditValueFewTable;
    value_kind = 'F';
    counted = 143;
  } else if (type == fw::kTypeText && length <= 80) {
    table = kAuditValueManyTable;
    value_kind = 'M';
    counted = 239;
  } else if (type == fw::kTypeLong || type == fw::kTypeDouble || type == fw::kTypeDayNumber ||
             type == fw::kTypeInt || (type == fw::kTypeDateText10 && length <= 10)) {
    table = kAuditValueCommonTable;
    counted = 144;
  } else if (type == fw::kTypeYesNo || type == fw::kTypeTime || type == fw::kTypeSeconds ||
             type == fw::kTypeShort || type == fw::kTypeMinutes || type == fw::kTypeTimeOfDay ||
             (type == fw::kTypeText4 && length <= 8) ||
             (type == fw::kTypeDateText && length <= 6) ||
             (type == fw::kTypeTimeText && length <= 5)) {
    table = kAuditValueOtherTable;
    counted = 164;
  }
  if (kind != nullptr) *kind = value_kind;
  if (size != nullptr) *size = counted;
  if (event_row != nullptr && table != 0) {
    auto* event = static_cast<AuditEventRecord*>(event_row);
    // The flag is found by table number, so this order must match four consecutive numbers
    // starting at kAuditValueFewTable.
    char* flags[] = {&event->saved_few_char, &event->saved_many_char, &event->saved_common,
                     &event->saved_other};
    *flags[table - kAuditValueFewTable] = 'Y';
  }
  return table;
}

bool audit_drop_any(int table) {
  int count = 0;
  auto* rows = static_cast<AuditControlRow*>(audit_control(table, &count));
  for (int i = 0; i < count; ++i) {
    // strchr also matches the terminator of its search string, so an empty level has to be ruled
    // out separately.
    if (std::strchr("CERS", rows[i].level[3][0]) != nullptr && rows[i].level[3][0] != '\0') {
      return true;
    }
  }
  return false;
}

// Unlike audit_drop_any this leaves out level 'S', which DoFileAudit honours only for super
// events.
bool audit_drop_recorded(int table) {
  int count = 0;
  auto* rows = static_cast<AuditControlRow*>(audit_control(table, &count));
  for (int i = 0; i < count; ++i) {
    if (std::strchr("CER", rows[i].level[3][0]) != nullptr && rows[i].level[3][0] != '\0') {
      return true;
    }
  }
  return false;
}

// The mode is a plain flag, not a counter: one call of audit_new_record_end clears it however
// often it was set.
void audit_new_record() { g_new_record = true; }

void audit_new_record_end() { g_new_record = false; }

bool audit_new_record_mode() { return g_new_record; }

void audit_close_tables() {
  for (int table = 0; table < kFileCount; ++table) {
    filedef& entry = filedef_entry(table);
    if (entry.audit_row_handle >= 0) {
      fw::dbi_close(entry.audit_row_handle, 0);
      entry.audit_row_handle = -1;
    }
  }
  for (int slot = 0; slot < kFileSlots; ++slot) {
    for (int table : kAuditTables) file_close(table, slot);
  }
}

// Works in two passes over the control rows. The first marks the rows that apply and settles one
// saved letter for the whole event: 'R' for row images, 'C' for column values, 'E' for the event
// alone. The second writes values and notes for the marked rows. For a delete, row holds the
// deleted contents.
void DoFileAudit(const char* name, char event, int super, int table, const void* row,
                 const void* old_row, void* control_rows, int count) {
  const fw::DbDescription& description = *FileDbt(table);
  PrimaryKeyDef(description, "DoFileAudit");
  const char* new_bytes = static_cast<const char*>(row);
  const char* old_bytes = static_cast<const char*>(old_row);
  auto* rows = static_cast<AuditControlRow*>(control_rows);
  const int slot = EventSlot(event);
  // Only a change with both images can be compared. In other cases each column counts as changed
  // and no previous values are written.
  const bool rewrite = event == 'C' && new_bytes != nullptr && old_bytes != nullptr;

  AuditEventRecord record{};
  record.audit_event = event;
  record.saved_few_char = record.saved_many_char = record.saved_common = record.saved_other =
      record.maybe_notes = 'N';
  char saved = '\0';
  bool all_columns = false;
  int counted = 0;
  // The columns whose values are kept at level C, in the order they are kept.
  std::vector<int> value_columns;
  auto changed = [&](int index) {
    return !rewrite || RecordsDiffer(description, index, new_bytes, old_bytes);
  };
  auto add_column = [&](int index) {
    int size = 0;
    if (audit_value_table(description.columns[static_cast<size_t>(index)], nullptr, &size,
                          nullptr) == 0) {
      // A column that no value table can hold lifts the whole event to row images.
      saved = 'R';
      return;
    }
    counted += size;
    value_columns.push_back(index);
  };
  // Under a super event, notes are taken only if SubAuditNotes allows it for this table.
  const bool sub_notes = SuperAuditRef(table) == nullptr || SubAuditNotes(table) != 0;
  bool any_recorded_level = false;
  for (int i = 0; i < count; ++i) {
    AuditControlRow& control = rows[i];
    const char level = control.level[slot][0];
    // The mark sits in the shared control row and is read by the second pass, so each call has to
    // reset it.
    control.selected = 0;
    bool selected = level == 'E' || level == 'C' || level == 'R' || (level == 'S' && super);
    if (selected && rewrite) selected = changed(control.column_index);
    if (!selected) continue;
    control.selected = 1;
    if (level == 'E' || level == 'C' || level == 'R') any_recorded_level = true;
    if (control.notes[slot][0] != '\0' && control.notes[slot][0] != ' ' && sub_notes) {
      record.maybe_notes = 'Y';
    }
    if (super) {
      // A super event is saved as 'E' whatever its level, so it gets no images or values.
      saved = 'E';
    } else if (level == 'R') {
      saved = 'R';
    } else if (level == 'C') {
      // The strongest level wins in whatever order the rows come: E, C, R ends at R, and R, C, E
      // stays at R.
      if (saved != 'R') saved = 'C';
      // An "ALL" row discards the columns gathered so far and collects the changed ones afresh.
      // Single-column rows after it add nothing, so no column is counted twice.
      if (control.column_index < 0) {
        counted = 0;
        value_columns.clear();
        all_columns = true;
        for (int c = 0; c < static_cast<int>(description.columns.size()); ++c) {
          if (changed(c)) add_column(c);
        }
      } else if (!all_columns) {
        add_column(control.column_index);
      }
    } else if (level == 'E' && saved == '\0') {
      saved = 'E';
    }
  }
  // No control row applied, so the event leaves before a sequence number is drawn.
  if (saved == '\0') return;

  // Values are kept only while they cost no more than row images. With a 100-byte row the limit is
  // 138, or 276 for a change with two images. One long value (144) in a change stays at 'C', two
  // (288) turn it into 'R'; in an add even one does.
  int limit = description.reclen + 38;
  if (rewrite) limit *= 2;
  if (saved == 'C' && counted > limit) saved = 'R';
  // The flags for the value tables used are set only once 'C' is final, so an event switched to
  // row images does not claim value rows.
  if (saved == 'C') {
    for (int index : value_columns) {
      audit_value_table(description.columns[static_cast<size_t>(index)], nullptr, nullptr, &record);
    }
  }
  record.audit_saved = saved;
  // This fills in the reference that the key, image, value and notes rows below copy, so it must
  // come before them.
  if (!WriteEvent(&record, table, super, event, name)) return;
  const std::string reference = record.audit_reference;

  // The key row.
  AuditKeyRecord key{};
  std::snprintf(key.table_name, sizeof key.table_name, "%s", description.name.c_str());
  std::snprintf(key.audit_reference, sizeof key.audit_reference, "%s", reference.c_str());
  if (new_bytes != nullptr) {
    AudExtractPrimaryKey(description, &key, PrimaryKeyText(description, new_bytes).c_str());
  }
  if (!file_write(AuditKeyFile(table), 2, &key, 0)) {
    fw::fpopmsg("aud_fail_write_key", FileName(table), reference.c_str(), nullptr);
  }

  // The row images.
  if (saved == 'R' && new_bytes != nullptr) {
    const int handle = AuditRowHandle(table, "aud_fail_open_row");
    if (handle >= 0) {
      // The image starts with a 16-byte header: reference in bytes 0 to 11, event letter in byte
      // 12, three nulls, then the row. A 100-byte row makes 116 bytes.
      std::vector<char> image(static_cast<size_t>(description.reclen + 16), '\0');
      auto write_image = [&](const char* source, char letter) {
        std::memcpy(image.data(), reference.data(), 12);
        image[12] = letter;
        image[13] = image[14] = image[15] = '\0';
        std::memcpy(image.data() + 16, source, static_cast<size_t>(description.reclen));
        if (fw::dbi_write(handle, image.data(), static_cast<int>(image.size()), 0) < 0 ||
            *fw::Geterrcode() < 0) {
          const char text[2] = {letter, '\0'};
          fw::fpopmsg("aud_fail_write_row", FileName(table), text, nullptr);
        }
      };
      write_image(new_bytes, event);
      // The old contents go out as a second image with the same reference, told apart by the
      // letter 'P'.
      if (rewrite) write_image(old_bytes, 'P');
    }
  }

  // The values and the notes, per selected control row.
  bool values_written = false;
  for (int i = 0; i < count; ++i) {
    AuditControlRow& control = rows[i];
    if (control.selected == 0) continue;
    const char level = control.level[slot][0];
    // When an "ALL" row applied, its set already covers the single-column rows, so those write no
    // values of their own.
    if (saved == 'C' && level == 'C' && (control.column_index < 0 || !all_columns)) {
      // The "ALL" rows share one set of value rows.
      std::vector<int> columns;
      if (control.column_index < 0) {
        if (!values_written) columns = value_columns;
        values_written = true;
      } else {
        columns.push_back(int{control.column_index});  // a copy: the field is packed
      }
      for (int index : columns) {
        const fw::DbColumn& column = description.columns[static_cast<size_t>(index)];
        int kind = 0;
        const int value_table = audit_value_table(column, &kind, nullptr, nullptr);
        if (value_table == 0) continue;
        AuditValueRecord value{};
        std::snprintf(value.audit_reference, sizeof value.audit_reference, "%s", reference.c_str());
        std::snprintf(value.column_name, sizeof value.column_name, "%s", column.name.c_str());
        value.column_type = column.type;
        value.value_kind = kind;
        audit_copy_value(value.new_value, column, kind, new_bytes);
        if (rewrite) audit_copy_value(value.prev_value, column, kind, old_bytes);
        if (!file_write(value_table, 2, &value, 0)) {
          fw::fpopmsg("aud_fail_write_value", FileName(table), column.name.c_str(),
                      reference.c_str(), nullptr);
        }
      }
    }
    if (record.maybe_notes == 'Y' && control.notes[slot][0] != '\0' &&
        control.notes[slot][0] != ' ') {
      AuditNotesRecord notes{};
      std::snprintf(notes.audit_reference, sizeof notes.audit_reference, "%s", reference.c_str());
      const std::string column = ExtractAuditColumnName(&control, kAuditControlTable);
      std::snprintf(notes.column_name, sizeof notes.column_name, "%s", column.c_str());
      std::snprintf(notes.notes_type, sizeof notes.notes_type, "%s", control.notes[slot]);
      // The notes row is written only if audit_notes_entry returns true. A null column name tells
      // it that the notes belong to an "ALL" row.
      if (audit_notes_entry(table, super, &notes, &record, &key, new_bytes, old_bytes,
                            control.column_index < 0 ? nullptr : column.c_str())) {
        if (!file_write(kAuditNotesTable, 2, &notes, 1)) {
          fw::fpopmsg("aud_fail_write_notes", FileName(table), reference.c_str(), nullptr);
        }
      }
    }
  }
  // The outcome for a super event is kept for the table and consulted by the events recorded under
  // it. A super event selected by level 'S' alone does not ask.
  if (super && record.maybe_notes == 'Y' && any_recorded_level) {
    SetSubAuditNotes(table, audit_notes_sub(name, event, table) ? 1 : 0);
  }
}

// Entry point for each row operation. Event 'R' is not recorded; it only refreshes the handle's
// current row. A row operation that failed leaves at once, so the current row still shows the last
// good contents.
void FileAudit(const char* name, char event, int super, int table, int handle, const void* row) {
  const int status = *fw::Geterrcode();
  const bool row_event = event == 'R' || event == 'A' || event == 'C' || event == 'D';
  if (row_event && status < 0) return;
  const int fnkey = *fw::Getfnkey();
  const int gotkey = *fw::Getgotkey();

  if (event != 'R' && audit_on() && file_number_valid(table)) {
    // The checks sit in a lambda so that their returns skip only the recording. The current-row
    // update and the restoring of status below still run.
    [&] {
      if (handle < 0 && file_other_company()) return;
      if (handle >= 0 && handle_other_company(handle)) return;
      if (g_suspended) return;
      AuditControlRow special{};
      void* rows = nullptr;
      int count = 0;
      if (event == 'S') {
        // A special event brings its own single control row and does not depend on the table's
        // loaded ones.
        if (!SpecialEventOn(name, &special)) return;
        rows = &special;
        count = 1;
      } else {
        const filedef& entry = filedef_entry(table);
        if (!entry.audit_control_loaded || entry.audit_control_count == 0) return;
        rows = LoadedAuditControl(table, &count);
      }
      char recorded = event;
      // New-record mode affects only adds, changes and deletes; drops and special events are
      // recorded as usual.
      if (g_new_record && !AuditDummy()) {
        if (event == 'C') {
          recorded = 'A';
        } else if (event == 'A' || event == 'D') {
          return;
        }
      }
      if (super && (SuperAuditRef(table) != nullptr || SuperAuditRef(-1) != nullptr)) {
        fw::fpopmsg("audit_super_nested", std::to_string(table).c_str(), nullptr);
        return;
      }
      // This still holds the contents from before the operation, and is the only source of the old
      // image. A change or delete without it is reported and not recorded.
      const char* current = handle >= 0 ? handle_current_row(handle, nullptr) : nullptr;
      const void* old_row = nullptr;
      if (recorded == 'D' || (recorded == 'B' && !super)) {
        if (current == nullptr) {
          fw::fpopmsg("aud_fail_curr_delete", FileName(table), nullptr);
          return;
        }
        row = current;
      } else if (recorded == 'C') {
        if (current == nullptr) {
          fw::fpopmsg("aud_fail_curr_change", FileName(table), nullptr);
          return;
        }
        old_row = current;
      }
      if (recorded == 'S') {
        DoFileAudit(name, 'S', super, table, row, nullptr, rows, count);
        return;
      }
      if (recorded == 'C' && row != nullptr) {
        const fw::DbDescription& description = *FileDbt(table);
        const char* a = static_cast<const char*>(row);
        const char* b = static_cast<const char*>(old_row);
        // A changed primary key is recorded as a delete of the old row and an add of the new one,
        // so each key gets its own event. The levels for delete and add then apply, not the one
        // for change.
        if (PrimaryKeyText(description, a) != PrimaryKeyText(description, b)) {
          DoFileAudit("", 'D', 0, table, old_row, nullptr, rows, count);
          DoFileAudit("", 'A', 0, table, row, nullptr, rows, count);
          return;
        }
      }
      DoFileAudit(name, recorded, super, table, row, old_row, rows, count);
    }();
  }

  // This must follow the recording, which needs the old contents. Afterwards the next change
  // through this handle is compared with the row just read or written.
  if ((event == 'R' || event == 'C') && handle >= 0 && row != nullptr) {
    void* current = handle_current_row(handle, nullptr);
    const int recorded_table = handle_table(handle);
    if (current != nullptr && recorded_table >= 0) {
      std::memcpy(current, row, static_cast<size_t>(file_reclen(recorded_table)));
    }
  }

  *fw::Geterrcode() = status;
  *fw::Getfnkey() = fnkey;
  *fw::Getgotkey() = gotkey;
}

void BuildAuditableTables() {
  if (g_auditable.state != 0) return;
  // Record layout: name in bytes 0 to 20, description in 21 to 81, table number from 82, a blank
  // at 86. Key 0 covers the first 17 characters of the name and key 1 the full 20.
  g_auditable.record_size = 88;
  g_auditable.key0_rule = 'U';
  g_auditable.key_count = 2;
  g_auditable.key_offset[0] = 0;
  g_auditable.key_length[0] = 17;
  g_auditable.key_offset[1] = 0;
  g_auditable.key_length[1] = 20;
  ll_create(&g_auditable);
  AtFinish();
  const int status = *fw::Geterrcode();
  for (int table = 0; table < kFileCount; ++table) {
    if (filedef_entry(table).audit_key_class == kAuditNever) continue;
    fw::DbDescription* description = fw::db_describe(FileName(table));
    if (description == nullptr) continue;
    const std::string& name = description->name;
    // Shadow tables (an "a" as 18th character) are not offered.
    const bool shadow = name.size() >= 18 && name[17] == 'a';
    if (!shadow) {
      char record[88] = {};
      std::snprintf(record, 21, "%s", name.c_str());
      std::snprintf(record + 21, 61, "%s", description->description.c_str());
      std::memcpy(record + 82, &table, sizeof table);
      record[86] = ' ';
      ll_write_if_new(&g_auditable, record);
    }
    // Released only after the record is filled, because name refers into the description.
    fw::db_undescribe(description);
  }
  *fw::Geterrcode() = status;
}

// The caller gets the shared list itself, usable until ForgetAuditOn closes it.
llist* auditable_tables() {
  BuildAuditableTables();
  return &g_auditable;
}

}  // namespace tp
