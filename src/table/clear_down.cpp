/*
 * Empties tables, either by dropping the file in one call or by a clear-down that walks the rows
 * and can archive and audit each one as it goes. A clear-down runs as 'B' once, then 'D' (delete)
 * or 'K' (keep) per row, then 'E' once, and file_clrdwn_op repeats each step on the table's stored
 * extension tables. Between steps the state lives in the catalogue entry: the handle in slot 0,
 * the pending flag, the archive handle and the archive run record. Results also travel through the
 * framework's error cell, so many functions save it before side work and put it back afterwards.
 */
#include "table/clear_down.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audit/audit_records.h"
#include "foundation/base_helpers.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/user.h"
#include "table/audit_hook.h"
#include "table/audit_notes.h"
#include "table/catalogue.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// The steps find the clear-down handle in this slot and I_Clear reads its rows through it, so the
// slot must stay untouched between 'B' and 'E'.
constexpr int kClearDownSlot = 0;
constexpr int kRunNumberWidth = 6;
constexpr int kArchiveKeyShown = 50;

// A null or empty run means that nothing is archived.
bool HasRun(const char* run) { return run != nullptr && run[0] != '\0'; }

// Set by step 'D' when the row could not be archived and was kept instead:
// its extension rows are kept with it.
bool g_kept_unarchived = false;

ArchiveRunRecord* Run(int table) {
  return static_cast<ArchiveRunRecord*>(filedef_entry(table).archive_run);
}

// FilePrefix answers in a buffer that its next call overwrites, so the text is copied into a
// string at once.
std::string TablePath(int table) { return std::string(FilePrefix(table)) + FileName(table); }

// The active extension tables of `table` that are not rolled up.
std::vector<int> StoredExtensions(int table) {
  std::vector<int> tables;
  if (fx_active_count(table) == 0) return tables;
  const FxContext* context = file_fx(table);
  if (context == nullptr) return tables;
  // With a non-zero rowkey the first entry is passed over and the list starts at entry 1.
  for (size_t i = context->rowkey != 0 ? 1 : 0; i < context->entries.size(); ++i) {
    const FxEntry& entry = context->entries[i];
    if (entry.active != 0 && entry.rolled == 0) tables.push_back(entry.table);
  }
  return tables;
}

// Turns the framework's time text into seconds since midnight: "01:02:03" gives 3600 + 120 + 3 =
// 3723. Parts that do not parse count as 0.
int Seconds() {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  std::sscanf(fw::Getsystime(), "%d:%d:%d", &hours, &minutes, &seconds);
  return hours * 3600 + minutes * 60 + seconds;
}

}  // namespace

void SetPendingClrDwn(int table, int value) {
  filedef_entry(table).pending_clrdwn = static_cast<char>(value);
}

int PendingClrDwn(int table) { return filedef_entry(table).pending_clrdwn; }

const char* ArchivePrefix(int table) { return filedef_entry(table).archive_prefix; }

// Opens the clear-down in slot 0 and, when a run is given and the table has an archive prefix, the
// archive beside it. Returns 1 with the error cell at 0, or 0 with the negative open status in the
// cell; in that case no archive is begun.
int GenBeginClrDwnDisk(int table, const char* work_file, int flag, const char* archive_dir,
                       const char* run) {
  filedef& entry = filedef_entry(table);
  std::string work = work_file != nullptr && work_file[0] != '\0' ? work_file : FileName(table);
  // The default work file is the table's own name with its last letter changed, so "plsupp.m"
  // works through "plsupp.t" in the same directory.
  if (work_file == nullptr || work_file[0] == '\0') work.back() = 't';
  // Whatever slot 0 still holds is closed first, because its handle is overwritten below.
  file_close_slot(table, kClearDownSlot);
  const std::string directory = FilePrefix(table);
  const std::string path = directory + FileName(table);
  const std::string work_path = directory + work;
  const int handle =
      fw::dbi_genbeginclrdwn(path.c_str(), FileDbt(table)->name.c_str(), work_path.c_str(),
                             entry.alternate_open, flag == 1 ? 1 : 0);
  entry.slot_handles[kClearDownSlot] = handle >= 0 ? handle : -1;
  *fw::Geterrcode() = handle;
  if (handle < 0) return 0;
  // When the framework closes this handle the slot goes back to -1, so later steps do not use a
  // stale number.
  handle_watch_close(&entry.slot_handles[kClearDownSlot], "GenBeginClrDwnDisk");
  if (handle_needs_recording(table, 2, HasRun(run) ? 1 : 0)) AssociateHandle(handle, table);
  if (HasRun(run) && ArchivePrefix(table) != nullptr) BeginArchiveDisk(table, archive_dir, run);
  *fw::Geterrcode() = 0;
  return 1;
}

int KeepClrDwnDisk(int table, int /*flag*/) {
  fw::dbi_keepclrdwn(filedef_entry(table).slot_handles[kClearDownSlot]);
  return *fw::Geterrcode() >= 0 ? 1 : 0;
}

// Copies the current clear-down row to the archive. True means the row may be deleted: it was
// written, or the table has no archive run. False means it was counted in rows_missed and logged,
// and clrdwn_step then keeps it. The error cell is the same on return as on entry.
bool WriteArchiveDisk(int table) {
  ArchiveRunRecord* run = Run(table);
  if (run == nullptr) return true;
  bool archived = false;
  const int status = *fw::Geterrcode();
  const int handle = filedef_entry(table).slot_handles[kClearDownSlot];
  const char* current = handle >= 0 ? handle_current_row(handle, nullptr) : nullptr;
  if (current == nullptr) {
    ++run->rows_missed;
    const std::string text = fw::fmsg("archive_no_current", FileName(table), nullptr);
    fw::poplist(text.c_str(), std::string(fw::fmsg("press_label", nullptr)).c_str(), nullptr);
    // Both the return value and the error cell are tested, and either one being negative counts as
    // a failed write.
    fw::printlog(text.c_str(), nullptr);
  } else if (fw::dbi_write(filedef_entry(table).archive_handle, current, file_reclen(table), 0) <
                 0 ||
             *fw::Geterrcode() < 0) {
    ++run->rows_missed;
    char key[kMaxKeyLength + 1];
    file_key_text(table, nullptr, current, key);
    // At most the first 50 characters of the key text go into the log line.
    std::string shown(key, strnlen(key, kArchiveKeyShown));
    fw::printlog(fw::fmsg("archive_write_failed", FileName(table), shown.c_str(), nullptr),
                 nullptr);
  } else {
    ++run->rows_written;
    archived = true;
  }
  *fw::Geterrcode() = status;
  return archived;
}

int EndClrDwnDisk(int table, int /*flag*/) {
  fw::dbi_endclrdwn(filedef_entry(table).slot_handles[kClearDownSlot]);
  // Saved before the archive is closed, so the result tells how the clear-down ended and not how
  // the archive's own reads and writes went.
  const int status = *fw::Geterrcode();
  EndArchiveDisk(table);
  *fw::Geterrcode() = status;
  return status >= 0 ? 1 : 0;
}

// Opens the archive table, creating it if needed, and files a run row marked 'N' until
// EndArchiveDisk completes it. The table must have an archive prefix and run_text must not be
// null; GenBeginClrDwnDisk checks both before calling.
void BeginArchiveDisk(int table, const char* archive_dir, const char* run_text) {
  filedef& entry = filedef_entry(table);
  const fw::DbDescription& description = *FileDbt(table);
  std::string directory = archive_dir != nullptr ? archive_dir : "";
  if (!directory.empty() && directory.back() != '/') directory += '/';
  char file[32];
  std::snprintf(file, sizeof file, "%s%sr", ArchivePrefix(table), run_text);
  const std::string path = directory + file;
  // Where each key's first column lies, as the create call takes them.
  int pairs[16] = {};
  // Key k fills pairs[2k] with its first column's offset and pairs[2k + 1] with its length, so the
  // third key uses 4 and 5. The create call has room for eight keys; unused pairs stay 0. A key
  // without columns ends the program.
  for (size_t k = 0; k < description.keys.size() && k < 8; ++k) {
    const fw::DbKey& key = description.keys[k];
    if (key.parts.empty()) fw::aborterr("BeginArchiveDisk can't find column");
    pairs[2 * k] = description.columns[static_cast<size_t>(key.parts[0])].offset;
    pairs[2 * k + 1] = key.length;
  }
  // An archive that already exists under this name is opened and added to; the create call runs
  // only when this open fails.
  entry.archive_handle = fw::dbi_genopen(path.c_str(), description.name.c_str(), 1);
  if (entry.archive_handle < 0) {
    fw::dbi_gencreate(path.c_str(), description.name.c_str(), description.keykind,
                      description.reclen, -1, 1, pairs[0], pairs[1], pairs[2], pairs[3], pairs[4],
                      pairs[5], pairs[6], pairs[7], pairs[8], pairs[9], pairs[10], pairs[11],
                      pairs[12], pairs[13], pairs[14], pairs[15], 0, 0);
    entry.archive_handle = fw::dbi_genopen(path.c_str(), description.name.c_str(), 1);
    if (entry.archive_handle < 0) {
      fw::aborterr(fw::fmsg("archive_fail_open", path.c_str(), nullptr));
    }
  }
  auto* run = static_cast<ArchiveRunRecord*>(std::calloc(1, sizeof(ArchiveRunRecord)));
  if (run == nullptr) fw::aborterr("out_of_memory BeginArchiveDisk");
  // A record left from an earlier run of this table is released here, as the entry owns just one.
  std::free(entry.archive_run);
  entry.archive_run = run;
  char text[16];
  std::snprintf(text, sizeof text, "%s", run_text);
  std::memcpy(run->archive_set, text, sizeof text);
  std::snprintf(run->table_name, sizeof run->table_name, "%s", description.name.c_str());
  // Refreshes the system date and time first, since both archive_date and Seconds() below read
  // them.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  run->archive_date = fw::datchk(fw::Getsyspdate());
  std::snprintf(run->archive_file, sizeof run->archive_file, "%s", file);
  std::snprintf(run->archive_path, sizeof run->archive_path, "%s", archive_dir);
  std::snprintf(run->archive_user, sizeof run->archive_user, "%s", fw::ch_getuser());
  run->archive_time = Seconds();
  run->completed[0] = 'N';
  // The next run number: one more than the last one on file.
  char key[kMaxKeyLength + 1] = "";
  int number = file_findkey(kArchiveRunTable, 2, 'L', 1, key) ? std::atoi(key) + 1 : 1;
  // Only a duplicate status moves on to the next number. If the last run on file is 41, this tries
  // 42, and 43 if 42 has been taken meanwhile.
  for (;;) {
    std::snprintf(run->archive_number, sizeof run->archive_number, "%s",
                  EncodeSequenceNumber(number, kRunNumberWidth));
    if (file_write(kArchiveRunTable, 2, run, 0)) break;
    if (*fw::Geterrcode() != fw::kStatusDuplicate) break;
    ++number;
  }
}

// Closes the archive and completes its run row. Without a run record it does nothing, so a second
// call is harmless.
void EndArchiveDisk(int table) {
  filedef& entry = filedef_entry(table);
  ArchiveRunRecord* run = Run(table);
  if (run == nullptr) return;
  if (entry.archive_handle >= 0) fw::dbi_close(entry.archive_handle, 0);
  entry.archive_handle = -1;
  ArchiveRunRecord stored{};
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", run->archive_number);
  // The row is read afresh and only the outcome fields are changed before it is rewritten. The
  // in-memory record is freed even when the row cannot be read.
  if (file_read(kArchiveRunTable, 2, 'D', 1, key, 1, &stored, 0)) {
    // Fetched while the super-audit is still open: clrdwn_step calls audit_super_end only after
    // this function has returned.
    const char* reference = SuperAuditRef(table);
    std::snprintf(stored.audit_reference, sizeof stored.audit_reference, "%s",
                  reference != nullptr ? reference : "");
    stored.completed[0] = 'Y';
    stored.rows_written = run->rows_written;
    stored.rows_missed = run->rows_missed;
    file_rewrite(kArchiveRunTable, 2, &stored);
    file_unlock(kArchiveRunTable, 2);
  }
  std::free(entry.archive_run);
  entry.archive_run = nullptr;
}

// Carries out one step on one table, without its extensions. Every step ends by lowering the
// pending flag, so 'D' and 'K' act once per raised flag; with the flag down they do nothing and
// report success.
int clrdwn_step(char operation, int table, const char* file, int flag, const char* archive_dir,
                const char* run) {
  int result = 1;
  // Taken before the step so that the 'E' trace still has the number after the handle is closed.
  // 'B' reads the slot again because it opens a new handle.
  const int handle = filedef_entry(table).slot_handles[kClearDownSlot];
  switch (operation) {
    case 'B':
      result = GenBeginClrDwnDisk(table, file, flag, archive_dir, run);
      trace_hook('G', table, filedef_entry(table).slot_handles[kClearDownSlot], 0, 0, nullptr, 0,
                 nullptr);
      if (result) FileAudit(nullptr, 'B', 1, table, -1, nullptr);
      break;
    case 'D':
      g_kept_unarchived = false;
      if (PendingClrDwn(table)) {
        if (!WriteArchiveDisk(table)) {
          // A row the archive did not take would be lost with the clear-down:
          // it stays in the table (counted and logged as not archived).
          g_kept_unarchived = true;
          result = KeepClrDwnDisk(table, flag);
          trace_hook('K', table, handle, 0, 0, nullptr, 0, nullptr);
          break;
        }
        // Reached only when the row was archived or no run is active, so a kept row gets no
        // deletion audit here.
        trace_hook('B', table, handle, 0, 0, nullptr, 0, nullptr);
        FileAudit(nullptr, 'B', 0, table, handle, nullptr);
      }
      *fw::Geterrcode() = 0;
      break;
    case 'K':
      if (PendingClrDwn(table)) {
        result = KeepClrDwnDisk(table, flag);
        trace_hook('K', table, handle, 0, 0, nullptr, 0, nullptr);
      } else {
        *fw::Geterrcode() = 0;
      }
      break;
    case 'E':
      result = EndClrDwnDisk(table, flag);
      trace_hook('E', table, handle, 0, 0, nullptr, 0, nullptr);
      if (result) audit_super_end(table);
      break;
    default:
      *fw::Geterrcode() = 0;
      break;
  }
  SetPendingClrDwn(table, 0);
  return result;
}

// Runs a step on the table and then on each stored extension, stopping at the first failure.
// `file` applies to the main table only; extensions use their default work file.
int file_clrdwn_op(char operation, int table, const char* file, int flag, const char* archive_dir,
                   const char* run) {
  int result = clrdwn_step(operation, table, file, flag, archive_dir, run);
  // Tested before the loop because each extension's own 'D' step resets the flag. Extension rows
  // then follow their main row and are kept as well.
  if (operation == 'D' && g_kept_unarchived) operation = 'K';
  for (int extension : StoredExtensions(table)) {
    if (!result) break;
    result = clrdwn_step(operation, extension, nullptr, flag, archive_dir, run);
  }
  return result;
}

// Drops the table's file in one call, without visiting rows. The drop status is put back into the
// error cell after the trace and again after the audit calls, and is also returned.
int clear_table(int table) {
  const std::string path = TablePath(table);
  const int status = fw::dbi_drop(path.c_str(), -1, 1);
  trace_hook('I', table, -1, 0, 0, nullptr, 0, nullptr);
  *fw::Geterrcode() = status;
  FileAudit(nullptr, 'B', 1, table, -1, nullptr);
  audit_super_end(table);
  *fw::Geterrcode() = status;
  return status;
}

// Broader than clear_needs_clrdwn: active extensions are enough, and the audit test is
// audit_drop_any instead of audit_drop_recorded.
bool clear_needs_rows(int table, const char* run) {
  return fx_active_count(table) > 0 || (audit_on() && audit_drop_any(table)) || HasRun(run);
}

bool clear_needs_clrdwn(int table, const char* run) {
  return (audit_on() && audit_drop_recorded(table)) || HasRun(run);
}

// Clears a whole table with its extensions. Rows are walked when dropped rows must be recorded for
// audit or a run is given; otherwise the files are dropped. Statuses are OR-ed together, so 0
// means that none of them reported an error, while a non-zero result may mix the bits of several
// codes.
int I_Clear(int table, const char* archive_dir, const char* run) {
  int status = 0;
  if (clear_needs_clrdwn(table, run)) {
    if (!file_clrdwn_op('B', table, nullptr, 1, archive_dir, run)) {
      return *fw::Geterrcode();
    }
    status |= *fw::Geterrcode();
    const int handle = filedef_entry(table).slot_handles[kClearDownSlot];
    const FxContext* context = file_fx(table);
    // Extension data is read together with the row only when extensions are active and the context
    // has no rowkey; otherwise a plain read is enough.
    const bool with_x = fx_active_count(table) > 0 && (context == nullptr || context->rowkey == 0);
    std::vector<char> row(static_cast<size_t>(file_reclen(table)));
    std::vector<char> x(context != nullptr ? static_cast<size_t>(context->x_size) : 0);
    char key[kMaxKeyLength + 1] = "";
    char mode = 'D';
    for (;;) {
      int found;
      if (with_x) {
        found = file_readx(table, kClearDownSlot, handle, mode, 1, key, 0, row.data(), x.data(), 1,
                           0, 0);
      } else {
        found = file_read(table, kClearDownSlot, mode, 1, key, 0, row.data(), 1);
      }
      // The first read asks for the empty key, and a miss there is normal, so only a miss in mode
      // 'N' ends the walk. An empty table therefore takes two reads and goes straight to 'E'.
      if (!found && mode != 'D') break;
      if (found) file_clrdwn_op('D', table, nullptr, 1, archive_dir, run);
      mode = 'N';
    }
    file_clrdwn_op('E', table, nullptr, 1, archive_dir, run);
    status |= *fw::Geterrcode();
  } else {
    status |= clear_table(table);
    for (int extension : StoredExtensions(table)) status |= clear_table(extension);
  }
  *fw::Geterrcode() = status;
  return status;
}

}  // namespace tp
