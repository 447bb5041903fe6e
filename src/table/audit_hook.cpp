#include "table/audit_hook.h"

#include <cstring>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "table/catalogue.h"
#include "table/handles.h"

namespace tp {

namespace {

// AU_ON: 0 not asked yet this run, 1 off, 2 on.
int g_audit_on = 0;
bool g_new_record = false;

void ForgetAuditOn() { g_audit_on = 0; }

// The audit tables closed around discrete transactions, in closing order.
constexpr int kAuditTables[] = {160, 164, 177, 184, 165, 166, 167, 168, 169, 170,
                                171, 172, 173, 174, 175, 176, 1,   2,   0};

}  // namespace

bool audit_on() {
  if (g_audit_on == 0) {
    const int saved_status = *fw::Geterrcode();
    g_audit_on = syskey_yes("AU_ON", "00") ? 2 : 1;
    *fw::Geterrcode() = saved_status;
    fw::onfinish(1, ForgetAuditOn);
  }
  return g_audit_on == 2;
}

int LoadAuditControl(int table) {
  file_check_number(table, "LoadAuditControl");
  filedef& entry = filedef_entry(table);
  if (entry.audit_key_class != kAuditNever) entry.audit_control_loaded = 1;
  return entry.audit_control_count;
}

void* LoadedAuditControl(int table, int* count) {
  file_check_number(table, "LoadedAuditControl");
  const filedef& entry = filedef_entry(table);
  if (count != nullptr) *count = entry.audit_control_count;
  return entry.audit_control_rows;
}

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

void FileAudit(const char* /*name*/, char event, int /*super*/, int /*table*/, int handle,
               const void* row) {
  const int status = *fw::Geterrcode();
  const bool row_event = event == 'R' || event == 'A' || event == 'C' || event == 'D';
  if (row_event && status < 0) return;
  const int fnkey = *fw::Getfnkey();
  const int gotkey = *fw::Getgotkey();

  // Recording an event needs the table's audit control rows; none are loaded
  // in this build, so nothing is recorded whether auditing is on or not.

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

}  // namespace tp
