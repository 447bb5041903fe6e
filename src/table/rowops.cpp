/*
 * Carries out the reads, key searches, writes, rewrites, deletes and unlocks of table rows, for
 * callers that name a table and slot and for callers that hold only a handle. Slot calls find the
 * handle and go on to the handle functions, which choose between the extension rows and the plain
 * disk operations. The disk operations take their result from the framework's error cell, then
 * trace, then audit. That cell is shared by all these layers, so code that shows a window or
 * message puts it back afterwards. Savepoint helpers, retrying reads and the trace switches build
 * on this.
 */
#include "table/rowops.h"

#include "audit/row_enquiry.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/closeall.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "table/audit_hook.h"
#include "table/catalogue.h"
#include "table/extension_rows.h"
#include "table/handles.h"

namespace tp {

namespace {

// Room for a key the framework hands back (any key length of the
// dictionary) beyond the 120 characters handed to it.
constexpr int kKeyBufferSize = 1024;
// Seconds between the retries of a locked row in the logging lock mode.
constexpr int kLockLogRetrySeconds = 10;
// Lock mode of file_read_lock that logs and waits.
constexpr int kLockModeLog = 4;
// Longest message line before the key goes onto a line of its own.
constexpr int kMessageLineWidth = 78;
// Key characters per line of the trace window.
constexpr int kTraceKeyWidth = 70;
// The framework's label shown with "press_label".
constexpr int kPressLabel = 31;
// Function keys of the trace window and of the row messages.
constexpr int kKeyF1 = 1;
constexpr int kKeyF4 = 4;
constexpr int kKeyF5 = 5;
constexpr int kKeyF8 = 8;
constexpr int kKeyF9 = 9;
// The coverage-group table, whose key shows two parts, and its contract table.
constexpr int kCoverageGroupTable = 108;
constexpr int kContractTable = 105;

// Tracing asked for by the program through trace_flag; it works beside POP_FILE, and either one is
// enough.
int g_trace_flag = 0;
// Stretches of the audit enquiry's own screens, during which nothing is
// traced (trace_hold).
int g_trace_held = 0;
// POP_FILE tracing: 0 not asked yet this run, 1 off, 2 on.
int g_pop_file = 0;

// Registered to run when the program finishes, so that a later run in the same process asks the
// environment again.
void ForgetPopFile() { g_pop_file = 0; }

// A local copy of a caller's key: at most kMaxKeyLength characters handed to
// the framework, with room for the key it hands back.
class LocalKey {
 public:
  // The buffer starts out zeroed, so the copied text ends in a NUL even if the caller's key has
  // none within the limit. A null key gives an empty one.
  explicit LocalKey(const char* key) {
    if (key != nullptr) std::memcpy(text_, key, strnlen(key, kMaxKeyLength));
  }
  char* get() { return text_; }
  // Copies the key reached back into the caller's buffer (the key index's
  // length and a NUL, or the text and its NUL for a key the dictionary does
  // not measure).
  void CopyBack(char* key, int table, int key_index) const {
    // A caller that passed no key has nowhere to receive one.
    if (key == nullptr) return;
    size_t length = std::strlen(text_);
    if (file_number_valid(table)) {
      const fw::DbDescription* description = FileDbt(table);
      // Key indexes count from 1; an index below 1 is taken as the first key. An index beyond the
      // table's keys leaves the length at that of the text.
      const int index = key_index < 1 ? 0 : key_index - 1;
      if (index < static_cast<int>(description->keys.size())) {
        // Copies the full key length even when the text is shorter, so the caller's buffer must
        // hold that length plus a NUL.
        length = static_cast<size_t>(description->keys[static_cast<size_t>(index)].length);
      }
    }
    length = std::min(length, static_cast<size_t>(kKeyBufferSize - 1));
    std::memmove(key, text_, length);
    key[length] = '\0';
  }

 private:
  char text_[kKeyBufferSize] = {};
};

// Keeps the error, function-key and got-key cells across a scope.
class KeepCells {
 public:
  // Reads the three cells on construction and writes them back on destruction, so every way out of
  // the scope restores them.
  KeepCells() : status_(*fw::Geterrcode()), fnkey_(*fw::Getfnkey()), gotkey_(*fw::Getgotkey()) {}
  ~KeepCells() {
    *fw::Geterrcode() = status_;
    *fw::Getfnkey() = fnkey_;
    *fw::Getgotkey() = gotkey_;
  }
  // Copying is ruled out because a second object would write the cells again at a time of its own.
  KeepCells(const KeepCells&) = delete;
  KeepCells& operator=(const KeepCells&) = delete;

 private:
  int status_;
  int fnkey_;
  int gotkey_;
};

// A status of 0 or more counts as success and a negative one as failure. Callers take this value
// before tracing and auditing, which use the framework too and could change the cell.
int Succeeded() { return *fw::Geterrcode() >= 0 ? 1 : 0; }

// Clears the extension selections that are not sticky after an operation.
void ClearSelections(int table) { fx_clear_selections(table); }

const char* LockName(int lock) {
  if (lock == 0) return "NOLOCK";
  if (lock == 1) return "LOCK";
  return "INVALID";
}

const char* OperationName(char operation) {
  switch (operation) {
    case 'A':
      return "Write";
    case 'B':
      return "Drop";
    case 'C':
      return "Rewrite";
    case 'D':
      return "Delete";
    case 'E':
      return "End clear";
    case 'F':
      return "FindKey";
    case 'G':
      return "Begin clear";
    case 'I':
      return "Clear";
    case 'K':
      return "Keep";
    case 'L':
      return "Close";
    case 'O':
      return "Check";
    case 'R':
      return "Read";
    case 'U':
      return "Unlock";
    default:
      return "?";
  }
}

// The texts of the given message ids joined with the "separator" message
// and a blank (empty texts skipped).
std::string Legend(std::initializer_list<const char*> ids) {
  // Skipping empty texts before the separator is added keeps two separators from meeting and none
  // from standing at either end.
  std::string legend;
  const std::string separator = fw::fmsg("separator", nullptr);
  for (const char* id : ids) {
    const std::string text = fw::fmsg(id, nullptr);
    if (text.empty()) continue;
    if (!legend.empty()) legend += separator + " ";
    legend += text;
  }
  return legend;
}

// The trace window of one operation (see trace_hook).
void TraceWindow(char operation, int table, int handle, char mode, int key_index, const char* key,
                 int lock, const void* row) {
  // Popups change the function-key cell, and traced code must find the cells as its operation left
  // them.
  KeepCells keep;
  const int status = *fw::Geterrcode();
  const char* name = file_number_valid(table) ? FileName(table) : "";
  char line1[160];
  // These operations concern the table as a whole, so their line carries no handle.
  if (std::strchr("BEGIK", operation) != nullptr) {
    std::snprintf(line1, sizeof line1, "%s  %s (%d)", OperationName(operation), name, table);
  } else {
    std::snprintf(line1, sizeof line1, "%s  %s (%d)  Handle %d", OperationName(operation), name,
                  table, handle);
  }
  char mode_line[80] = "";
  if (operation == 'R') {
    std::snprintf(mode_line, sizeof mode_line, "Mode %c  Index %d  Lock %d (%s)", mode, key_index,
                  lock, LockName(lock));
  } else if (operation == 'F') {
    std::snprintf(mode_line, sizeof mode_line, "Mode %c  Index %d", mode, key_index);
  }
  char key_line1[96] = "";
  char key_line2[96] = "";
  // A direct read shows the key asked for even if it failed. For the other modes the key is the
  // one reached, so it is shown only on success.
  if ((operation == 'R' || operation == 'F') && key != nullptr && (mode == 'D' || status >= 0)) {
    std::snprintf(key_line1, sizeof key_line1, "Key >%-.70s<", key);
    // A key of 100 characters is shown as 70 on this line and 30 on the next.
    if (std::strlen(key) > static_cast<size_t>(kTraceKeyWidth)) {
      std::snprintf(key_line2, sizeof key_line2, ">%-.70s<", key + kTraceKeyWidth);
    }
  }
  char status_line[96];
  if (row != nullptr) {
    std::snprintf(status_line, sizeof status_line, "Status %d (%s)  Row %ld", status,
                  fw::status_name(status), static_cast<long>(reinterpret_cast<intptr_t>(row)));
  } else {
    std::snprintf(status_line, sizeof status_line, "Status %d (%s)", status,
                  fw::status_name(status));
  }
  // The row can be displayed only if the operation succeeded and the dictionary has a description
  // of the table.
  const bool offer_row = row != nullptr && status >= 0 && file_number_valid(table);
  const std::string legend =
      offer_row ? Legend({"f9_continue", "f4_debug_off", "f5_stop", "f8_display_row"})
                : Legend({"f9_continue", "f4_debug_off", "f5_stop"});
  // Runs until a key other than F8 is pressed, so the window returns after the row has been looked
  // at.
  for (;;) {
    if (offer_row) {
      fw::allowkey(kKeyF9, kKeyF4, kKeyF5, kKeyF8, 0);
    } else {
      fw::allowkey(kKeyF9, kKeyF4, kKeyF5, 0);
    }
    const int key_pressed = fw::poplist(line1, "", mode_line, "", key_line1, key_line2, "",
                                        status_line, "", legend.c_str(), nullptr);
    fw::allowkey(0);
    if (key_pressed == kKeyF4) {
      // Both switches are cleared, because tracing goes on while either the flag or POP_FILE asks
      // for it.
      trace_flag(0);
      trace_enabled(0);
      return;
    }
    if (key_pressed == kKeyF5) fw::finish(0);
    if (key_pressed == kKeyF8 && offer_row) {
      // The row enquiry of the traced row; then the window again.
      audit_show_row(*FileDbt(table), row, 1, "Y", "", "");
      continue;
    }
    return;
  }
}

// Reports a missing row by the message mode of the retrying reads.
void ReportMissing(int table, const char* key_text, int message_mode) {
  // Mode 1 shows the message and ends the program, mode -1 shows it and returns, and other modes
  // stay silent and leave the status to the caller.
  if (message_mode == 1) {
    file_row_message(table, key_text, "file_row_missing_die", 3);
    fw::aborterr(fw::fmsg("aborting", nullptr));
  }
  if (message_mode == -1) file_row_message(table, key_text, "file_row_missing", 3);
}

// The two run-log lines of a lock met or released.
void LogLock(const char* message_id, int table, const char* key_text) {
  const std::string number = std::to_string(fw::uniqueno());
  const std::string first = fw::fmsg(message_id, number.c_str(), nullptr);
  const std::string second = fw::fmsg("log_lock_record", FileName(table), key_text, nullptr);
  fw::printlog(first.c_str(), second.c_str(), nullptr);
}

// Length of the table's primary key: the first key without duplicates, else
// key 1; 0 when the table has no keys.
int PrimaryKeyLength(int table) {
  // The unique key found first wins, wherever it stands in the list, so this need not be the
  // length of key 1.
  const fw::DbDescription* description = FileDbt(table);
  for (const fw::DbKey& key : description->keys) {
    if (key.flags & fw::kKeyUnique) return key.length;
  }
  return description->keys.empty() ? 0 : description->keys.front().length;
}

}  // namespace

// Unknown letters give 0, which the reading functions turn into an abort with their own name.
int file_mode_number(char letter) {
  switch (letter) {
    case 'D':
      return fw::kReadDirect;
    case 'N':
      return fw::kReadNext;
    case 'P':
      return fw::kReadPrevious;
    case 'F':
      return fw::kReadFirst;
    case 'L':
      return fw::kReadLast;
    default:
      return 0;
  }
}

char file_mode_letter(int mode) {
  // The question mark fills place 0 so that modes 1 to 5 index their letters directly: 2 gives N.
  static const char kLetters[] = "?DNPFL";
  return mode >= 1 && mode <= 5 ? kLetters[mode] : '?';
}

// ---------------------------------------------------------------------------
// By table number

int file_record_length(int table) {
  // With extension rows in play the record can differ from the dictionary's length, so buffers for
  // file_read_h must be sized by this function and not by file_reclen.
  if (const FxContext* fx = file_fx(table); fx != nullptr && fx_row_path(table)) {
    return fx_record_length(*fx);
  }
  return file_reclen(table);
}

int file_read(int table, int slot, char mode, int key_index, char* key, int lock, void* row,
              int pending_clrdwn) {
  // The handle is worked out from table and slot here; from then on the read is the same as one by
  // handle.
  const int handle = file_handle(table, slot);
  const int result = file_read_h(table, handle, mode, key_index, key, lock, row, pending_clrdwn);
  ClearSelections(table);
  return result;
}

int file_findkey(int table, int slot, char mode, int key_index, char* key) {
  const int result = HandleFileFindKey(table, file_handle(table, slot), mode, key_index, key);
  ClearSelections(table);
  return result;
}

int file_rewrite(int table, int slot, const void* row) {
  return file_rewrite_h(table, file_handle(table, slot), row);
}

int file_write(int table, int slot, const void* row, int write_flag) {
  return file_write_h(table, file_handle(table, slot), row, write_flag);
}

int file_delete(int table, int slot) { return file_delete_h(table, file_handle(table, slot)); }

void file_unlock(int table, int slot) {
  file_check_number(table, "file_unlock");
  // The slot table is read directly, with a range check. A slot out of range or without a handle
  // gives -1, which the next line treats as nothing to unlock, with status 0.
  const int handle = slot >= 0 && slot < kFileSlots ? filedef_entry(table).slot_handles[slot] : -1;
  *fw::Geterrcode() = handle >= 0 ? fw::dbi_unlock(handle, 0) : 0;
  // Traced even when there was no handle to unlock.
  trace_hook('U', table, handle, 0, 0, nullptr, 0, nullptr);
}

// ---------------------------------------------------------------------------
// By handle of a known table

int file_read_h(int table, int handle, char mode, int key_index, char* key, int lock, void* row,
                int pending_clrdwn) {
  // The framework writes the key it reaches into its buffer, so it works on a copy. The caller's
  // key stays as it was when the read fails.
  LocalKey local(key);
  // ROWKEY definitions and roll buffers read through the extension rows.
  const int result =
      fx_row_path(table)
          ? fx_read_row(table, handle, mode, key_index, key != nullptr ? local.get() : nullptr,
                        lock, row, pending_clrdwn)
          : FileReadDisk(table, handle, mode, key_index, local.get(), lock, row, file_reclen(table),
                         pending_clrdwn);
  // A direct read ends at the key it was given; the other modes move to another row, whose key the
  // caller needs to go on from there.
  if (result && mode != 'D') local.CopyBack(key, table, key_index);
  ClearSelections(table);
  return result;
}

int HandleFileFindKey(int table, int handle, char mode, int key_index, char* key) {
  LocalKey local(key);
  const int read_mode = file_mode_number(mode);
  // Also catches the question mark that file_mode_letter returns for a mode number outside 1 to 5.
  if (read_mode == 0) fw::aborterr("HandleFileFindKey : Invalid Mode");
  const int length = file_reclen(table);
  // The framework reads a whole row even when just the position is wanted; this buffer takes it
  // and is dropped after the audit.
  std::vector<char> scratch(static_cast<size_t>(length));
  // The 0 before the buffer means no lock, so a rewrite or erase should not be based on this call;
  // ARead takes another path when a lock is wanted.
  fw::dbi_read(handle, read_mode, local.get(), key_index, 0, scratch.data(), length);
  const int result = Succeeded();
  if (result && mode != 'D') local.CopyBack(key, table, key_index);
  trace_hook('F', table, handle, mode, key_index, local.get(), 0, nullptr);
  // The audit sees a key search as an ordinary read, while the trace shows it under its own letter
  // F.
  FileAudit(nullptr, 'R', 0, table, handle, scratch.data());
  return result;
}

int file_rewrite_h(int table, int handle, const void* row) {
  // Either path sets the framework's error cell and returns 1 or 0.
  const int result = fx_row_path(table) ? fx_rewrite_row(table, handle, row)
                                        : file_rewrite_disk(table, handle, row, file_reclen(table));
  ClearSelections(table);
  // Told after success and failure alike, so the audit's new-record state does not reach into the
  // next operation.
  audit_new_record_end();
  return result;
}

int file_write_h(int table, int handle, const void* row, int write_flag) {
  const int result = fx_row_path(table)
                         ? fx_write_row(table, handle, row, write_flag)
                         : file_write_disk(table, handle, row, file_reclen(table), write_flag);
  ClearSelections(table);
  audit_new_record_end();
  return result;
}

int file_delete_h(int table, int handle) {
  // Deletes go by the number of active extensions, not by fx_row_path as reads, writes and
  // rewrites do.
  const int result =
      fx_active_count(table) > 0 ? fx_delete_row(table, handle) : file_erase_disk(table, handle);
  ClearSelections(table);
  audit_new_record_end();
  return result;
}

// ---------------------------------------------------------------------------
// Disk operations

int FileReadDisk(int table, int handle, char mode, int key_index, char* key, int lock, void* row,
                 int length, int pending_clrdwn) {
  // Turned into a number before anything is read, so a wrong letter ends the program with the
  // table untouched.
  const int read_mode = file_mode_number(mode);
  if (read_mode == 0) fw::aborterr("FileReadDisk : Invalid Mode");
  fw::dbi_read(handle, read_mode, key, key_index, lock, row, length);
  // Saved at once, since the trace window and the audit below run before the function returns it.
  const int result = Succeeded();
  // When asked for, the table's entry remembers whether this read found a row: 1 if it did, 0 if
  // not.
  if (pending_clrdwn) filedef_entry(table).pending_clrdwn = static_cast<char>(result);
  trace_hook('R', table, handle, mode, key_index, key, lock, row);
  FileAudit(nullptr, 'R', 0, table, handle, row);
  return result;
}

int file_rewrite_disk(int table, int handle, const void* row, int length) {
  fw::dbi_rewrt(handle, row, length, 1);
  const int result = Succeeded();
  trace_hook('C', table, handle, 0, 0, nullptr, 0, row);
  FileAudit(nullptr, 'C', 0, table, handle, row);
  return result;
}

int file_write_disk(int table, int handle, const void* row, int length, int write_flag) {
  fw::dbi_write(handle, row, length, write_flag);
  const int result = Succeeded();
  trace_hook('A', table, handle, 0, 0, nullptr, 0, row);
  FileAudit(nullptr, 'A', 0, table, handle, row);
  return result;
}

int file_erase_disk(int table, int handle) {
  fw::dbi_erase(handle, 1);
  const int result = Succeeded();
  trace_hook('D', table, handle, 0, 0, nullptr, 0, nullptr);
  // The caller hands over no row on a delete, so the audit gets the one still held for the handle.
  FileAudit(nullptr, 'D', 0, table, handle, handle_current_row(handle, nullptr));
  return result;
}

// ---------------------------------------------------------------------------
// By handle, with the framework's arguments

int ARead(int handle, int mode, char* key, int key_index, int lock, void* row, int length) {
  // A negative number means that the handle belongs to no known table. The call then goes straight
  // to the framework, without extension rows, trace or audit.
  const int table = handle_table(handle);
  if (table < 0) {
    fw::dbi_read(handle, mode, key, key_index, lock, row, length);
    return *fw::Geterrcode();
  }
  LocalKey local(key);
  const char letter = file_mode_letter(mode);
  int result;
  // A key-only read positions; one with lock reads the row with lock (into
  // the scratch row), so that a rewrite or erase may follow.
  if (row == nullptr && !lock) {
    // Without a row and a lock there is nothing to hand back but the key, so no record buffer is
    // needed for the caller.
    result = HandleFileFindKey(table, handle, letter, key_index, local.get());
  } else {
    const int record_length = file_record_length(table);
    // The read fills a whole record, while the caller may have asked for less; reading into its
    // own buffer directly could overrun it.
    std::vector<char> scratch(static_cast<size_t>(record_length));
    result = file_read_h(table, handle, letter, key_index, local.get(), lock, scratch.data(), 0);
    if (result) {
      // Copies the smaller of the two lengths: a caller with 100 bytes gets the first 100 of a
      // 300-byte record. A locking read without a row must pass length 0, as there is nowhere to
      // copy to.
      const int copied = std::min(length, record_length);
      if (copied > 0) std::memcpy(row, scratch.data(), static_cast<size_t>(copied));
    }
  }
  // The inner call worked on this function's copy of the key, so the key reached has to be passed
  // on once more.
  if (result && mode != fw::kReadDirect) local.CopyBack(key, table, key_index);
  // Returns the framework's status, where a negative value is a failure, and not the 1 or 0 of the
  // file functions.
  return *fw::Geterrcode();
}

int AWrite(int handle, const void* row, int length, int flag) {
  const int table = handle_table(handle);
  if (table < 0) {
    fw::dbi_write(handle, row, length, flag);
  } else {
    // The caller's length is not used here; the table's own record length applies, so the row must
    // be a full record.
    file_write_h(table, handle, row, flag);
  }
  return *fw::Geterrcode();
}

int ARewrite(int handle, const void* row, int length, int flag) {
  const int table = handle_table(handle);
  if (table < 0) {
    fw::dbi_rewrt(handle, row, length, flag);
  } else {
    // Neither the length nor the flag is passed on for a known table, so the row must be a full
    // record here too.
    file_rewrite_h(table, handle, row);
  }
  return *fw::Geterrcode();
}

bool RunAlone(const std::function<bool()>& work) {
  // Runs the work inside a savepoint, so a failure undoes this work alone and leaves the
  // surrounding transaction usable. If the savepoint cannot be set, the work is not started.
  if (fw::dbi_savepointx() < 0) return false;
  if (!work()) {
    fw::dbi_rollback_savepointx();
    return false;
  }
  // A release that fails has taken the work back as the rollback does.
  return fw::dbi_release_savepointx() >= 0;
}

bool ARewriteAlone(int handle, const void* row, int length) {
  // Flag 0 is passed for the rewrite, where the layout converters pass 1. It reaches the framework
  // only for a handle without a known table.
  return RunAlone([&] { return ARewrite(handle, row, length, 0) >= 0; });
}

// The mark says that the caller has an open savepoint over a series of writes. Without it the row
// is rewritten under a savepoint of its own. With it a success leaves the savepoint open for the
// next row, and a failure closes it.
MarkedRewrite ARewriteUnderMark(int handle, const void* row, int length, bool* mark) {
  if (!*mark) return ARewriteAlone(handle, row, length) ? MarkedRewrite::kWritten
                                                        : MarkedRewrite::kRefused;
  if (ARewrite(handle, row, length, 0) >= 0) return MarkedRewrite::kWritten;
  // A write sent ahead that failed fails the statement sent after it, which
  // then did not run; the wait tells which it was.
  const bool ahead_refused = fw::dbi_sync() < 0;
  // Comes after the wait, whose answer has to be taken first. It undoes everything since the
  // savepoint, including earlier writes that went through, so the caller has to repeat those that
  // still matter.
  fw::dbi_rollback_savepointx();
  *mark = false;
  // The first value blames an earlier write, the second this row; in both cases this row is not
  // written.
  return ahead_refused ? MarkedRewrite::kAheadRefused : MarkedRewrite::kRefused;
}

// Waits for writes sent ahead while the mark is set. A failure rolls back to the savepoint and
// clears the mark, so the caller can tell that no savepoint is open any more. Without a mark it
// returns true at once and does not wait.
bool SyncUnderMark(bool* mark) {
  if (!*mark || fw::dbi_sync() >= 0) return true;
  fw::dbi_rollback_savepointx();
  *mark = false;
  return false;
}

int AErase(int handle) {
  const int table = handle_table(handle);
  if (table < 0) {
    fw::dbi_erase(handle, 1);
  } else {
    file_delete_h(table, handle);
  }
  return *fw::Geterrcode();
}

// Asks first and erases only if delete_flag is set too. The result is the user's answer, not the
// outcome of the delete, which the caller finds in the error cell.
int file_confirm_delete(int handle, int delete_flag, const void* row) {
  const int confirmed = fw::confdel(handle, 0, row);
  if (delete_flag && confirmed) AErase(handle);
  return confirmed;
}

// ---------------------------------------------------------------------------
// Retrying and reporting reads

int file_read_lock(int table, int slot, const char* key, void* row, void* x, int lock_mode,
                   int message_mode) {
  char key_text[kKeyBufferSize];
  file_key_text(table, key, row, key_text);
  FxSelection selected;
  // A read clears the selections that are not sticky, so they are saved once and put back before
  // each attempt; otherwise a retry would run with other extensions than the first try.
  SaveSelected(table, &selected);
  bool lock_logged = false;
  for (;;) {
    // A ROWKEY table read without a key reads by the key built from the row.
    LocalKey read_key(key != nullptr ? key : key_text);
    restore_selected(table, selected);
    if (x != nullptr) {
      // Reads by key 1 with a lock. The -1 in place of a handle leaves it to the slot to find the
      // table.
      file_readx(table, slot, -1, 'D', 1, read_key.get(), 1, row, x, 0, 0, 0);
    } else {
      file_read(table, slot, 'D', 1, read_key.get(), 1, row, 0);
    }
    const int status = *fw::Geterrcode();
    if (status == fw::kStatusRowLocked) {
      bool retry;
      // Mode 0 gives up at once and mode 4 logs and waits. Other modes go to file_row_message as
      // its type: 1 asks the user, 2 retries after the message, and the rest give up.
      if (lock_mode == 0) {
        retry = false;
      } else if (lock_mode == kLockModeLog) {
        // The first meeting with the lock is logged and tried again at once; later tries wait 10
        // seconds first. The log gets one line pair however long the wait lasts.
        if (!lock_logged) {
          LogLock("log_lock", table, key_text);
          lock_logged = true;
        } else {
          sleep_seconds(kLockLogRetrySeconds);
        }
        retry = true;
      } else {
        retry = file_row_message(table, key_text, "file_row_in_use", lock_mode);
      }
      *fw::Geterrcode() = status;
      if (retry) continue;
      // The status still says that the row is locked, which tells the caller this 0 apart from a
      // missing row.
      return 0;
    }
    // Any other negative status is reported as a missing row.
    if (status < 0) ReportMissing(table, key_text, message_mode);
    // Written once the lock no longer stands in the way, even if the row turns out to be gone, so
    // each logged lock has its closing entry.
    if (lock_logged) LogLock("log_lock_released", table, key_text);
    *fw::Geterrcode() = status;
    return status >= 0 ? 1 : 0;
  }
}

int file_read_report(int table, int key_index, const char* key, void* row, void* x,
                     int message_mode, int blank_mode) {
  char key_text[kKeyBufferSize];
  file_key_text(table, key, row, key_text);
  // An empty or blank key is settled without a read. With blank_mode -1 it counts as success and
  // the row is left untouched; otherwise it is an error, with a message in message mode -1.
  if (fw::clplen(key_text) == 0) {
    if (blank_mode == -1) {
      *fw::Geterrcode() = 0;
      return 1;
    }
    if (message_mode == -1) file_row_message(table, key_text, "file_row_key_blank", 3);
    *fw::Geterrcode() = fw::kStatusError;
    return 0;
  }
  LocalKey read_key(key);
  const int result =
      x != nullptr ? file_readx(table, 1, -1, 'D', key_index, read_key.get(), 0, row, x, 0, 0, 0)
                   : file_read(table, 1, 'D', key_index, read_key.get(), 0, row, 0);
  if (!result) {
    // Kept over the report, so the caller sees why the read failed and not what the message left
    // behind.
    const int status = *fw::Geterrcode();
    ReportMissing(table, key_text, message_mode);
    *fw::Geterrcode() = status;
  }
  return result;
}

// Shows the message and returns whether the caller should try again. Type 1 lets the user choose
// between F1 and F9, type 2 returns true after the message and other types return false. The
// status and got-key cells are put back before returning.
bool file_row_message(int table, const char* key_text, const char* message_id, int type) {
  const int status = *fw::Geterrcode();
  const int gotkey = *fw::Getgotkey();
  const std::string key = key_text ? key_text : "";
  std::string line1;
  std::string line2;
  if (table == kCoverageGroupTable) {
    const std::string caption = fw::fmsg(file_message_id(kCoverageGroupTable, "key"), nullptr);
    // The first 15 characters are the contract and the next 10 the coverage group. The size test
    // matters because substr throws when its start lies beyond the end.
    const std::string coverage_group = key.size() > 15 ? key.substr(15, 10) : "";
    line1 = fw::fmsg(message_id, caption.c_str(), coverage_group.c_str(), nullptr);
    const std::string contract_caption = fw::fmsg(file_message_id(kContractTable, "key"), nullptr);
    const std::string contract = key.substr(0, 15);
    line2 = fw::fmsg("file_row_extra", contract_caption.c_str(), contract.c_str(), nullptr);
  } else {
    const std::string caption =
        file_number_valid(table) ? fw::fmsg(file_message_id(table, "key"), nullptr) : "";
    // The message is formed without the key first, to measure whether both fit on one line.
    std::string alone = fw::fmsg(message_id, caption.c_str(), nullptr);
    while (!alone.empty() && alone.back() == ' ') alone.pop_back();
    // With 50 characters of message a key of 28 makes 78 and stays on the line; one of 29 moves to
    // the second.
    if (alone.size() + key.size() > static_cast<size_t>(kMessageLineWidth)) {
      line1 = alone;
      line2 = key;
    } else {
      line1 = fw::fmsg(message_id, caption.c_str(), key.c_str(), nullptr);
    }
  }
  std::string legend;
  if (type == 1) {
    legend = Legend({"f1_abandon", "f9_retry"});
    fw::allowkey(kKeyF1, kKeyF9, 0);
  } else {
    legend = fw::fmsg("press_label", fw::getlabel(kPressLabel), nullptr);
  }
  int pressed;
  // The list of lines ends with a null pointer, so the second line is left out of the call when
  // there is none.
  if (line2.empty()) {
    pressed = fw::poplist(line1.c_str(), legend.c_str(), nullptr);
  } else {
    pressed = fw::poplist(line1.c_str(), line2.c_str(), legend.c_str(), nullptr);
  }
  if (type == 1) fw::allowkey(0);
  *fw::Geterrcode() = status;
  *fw::Getgotkey() = gotkey;
  if (type == 1) return pressed == kKeyF9;
  return type == 2;
}

// Gives the key as text for messages and logs, cut to the primary key's length. The output needs
// room for that length and a NUL; the callers here provide kKeyBufferSize bytes.
char* file_key_text(int table, const char* key, const void* row, char* output) {
  output[0] = '\0';
  // A ROWKEY table read without a key takes the key its keys function builds
  // from the row.
  char built[kFxKeyTextSize];
  if (key == nullptr && row != nullptr && fx_rowkey_key_text(table, row, 1, built)) key = built;
  if (key == nullptr) return output;
  // A table without keys has length 0 and so an empty text, which file_read_report treats as a
  // blank key.
  const int length = std::max(PrimaryKeyLength(table), 0);
  // The search for the NUL stops at the key length, so a key that fills its field without one is
  // not read beyond its end.
  const size_t kept =
      std::min(strnlen(key, static_cast<size_t>(length)), static_cast<size_t>(kKeyBufferSize - 1));
  std::memcpy(output, key, kept);
  output[kept] = '\0';
  return output;
}

// ---------------------------------------------------------------------------
// Trace and transactions

int trace_flag(int value) {
  // A negative value only asks for the current setting.
  if (value >= 0) g_trace_flag = value;
  return g_trace_flag;
}

bool trace_enabled(int value) {
  // The environment is asked once per run, on the first call, and the answer is kept until the run
  // finishes.
  if (g_pop_file == 0) {
    const char* pop_file = std::getenv("POP_FILE");
    g_pop_file = pop_file != nullptr && std::strcmp(pop_file, "1") == 0 ? 2 : 1;
    fw::onfinish(1, ForgetPopFile);
  }
  // Switches off just the POP_FILE part; other values, such as the -1 passed by trace_hook, change
  // nothing.
  if (value == 0) g_pop_file = 1;
  // An unattended run has nobody to press a key, so no window may open even when tracing is on.
  if (fw::is_unattended()) return false;
  return g_trace_flag != 0 || g_pop_file == 2;
}

// Counts nested holds, so tracing resumes when the outermost one ends. A release without a hold is
// ignored and the count stays at 0.
void trace_hold(int on) {
  if (on) {
    ++g_trace_held;
  } else if (g_trace_held > 0) {
    --g_trace_held;
  }
}

void trace_hook(char operation, int table, int handle, char mode, int key_index, const char* key,
                int lock, const void* row) {
  // The hold is tested first, so the audit enquiry opened from the trace window can read tables
  // without opening further windows.
  if (g_trace_held > 0 || !trace_enabled(-1)) return;
  TraceWindow(operation, table, handle, mode, key_index, key, lock, row);
}

int file_discrete_begin() {
  // The audit's tables are closed before the transaction begins, and in the same way before it is
  // committed.
  if (audit_on()) audit_close_tables();
  return fw::dbi_discrete_beginx();
}

int file_discrete_commit() {
  // Must stay ahead of the commit, so that the audit's tables are already closed when it runs.
  if (audit_on()) audit_close_tables();
  return fw::dbi_discrete_commitx();
}

}  // namespace tp
