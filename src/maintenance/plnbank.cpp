/*
 * Maintains the bank codes table: banks are picked, created, amended, copied, deleted, viewed and
 * printed. bank_maint opens the table and loops, with bank_select filling one shared row buffer
 * and bank_amend or bank_view working on it until F1 ends the selection. The handle is shared by
 * the table functions, and the outcome of each table call is left in the framework's error cell,
 * which must be looked at before another call changes it. When amending, bank_select opens the
 * transaction and takes the lock, and bank_amend releases both.
 */
#include "maintenance/plnbank.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "table/audit_hook.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Where this unit records its inputs.
constexpr const char* kSource = "src/maintenance/plnbank.cpp";

int g_handle = -1;
std::string g_path;

// Success is a status of 0 or more, so a locked row and the end of the file both give FALSE;
// callers then compare the error cell to tell them apart.
int Result() { return *fw::Geterrcode() >= 0 ? 1 : 0; }

// The code of `row` as its own key buffer.
struct CodeKey {
  // At most kCodeSize - 1 characters are copied into a larger buffer, so the key always ends in a
  // NUL and stays unchanged when the row it came from is read over.
  char text[plbank::kCodeSize + 1] = {};
  explicit CodeKey(const char* row) {
    std::snprintf(text, sizeof text, "%.*s", plbank::kCodeSize - 1, row + plbank::kCode);
  }
};

// True for a text without characters as well as for one of blanks only; bank_select then reads the
// next bank instead of looking up a code.
bool Empty(const char* text) {
  for (; *text; ++text) {
    if (*text != ' ') return false;
  }
  return true;
}

// The status left by a failed operation, as a text for the messages.
std::string StatusText() { return std::to_string(*fw::Geterrcode()); }

// Shows that writing, rewriting or erasing the bank `row` failed.
void ShowUpdateFailure(const char* row) {
  // The status is turned into text before the message call, which could change the error cell.
  const std::string status = StatusText();
  fw::fpopmsg("bank_update_failed", CodeKey(row).text, status.c_str(), nullptr);
}

}  // namespace

int plbank_handle(int operation, int value) {
  // The path is built again whenever no handle is held, so a reopened table follows the directory
  // in force at that time.
  if (g_handle == -1) g_path = fw::evalpath(pl_files_dd(), "plbank.m");
  switch (operation) {
    case 1:
      AOpen(g_path.c_str(), nullptr, value, &g_handle, 1, 0);
      break;
    case 2:
      // A close of -1 would close every table: an empty cell closes nothing.
      if (g_handle >= 0) *fw::Geterrcode() = fw::dbi_close(g_handle);
      g_handle = -1;
      break;
    case 4:
      g_handle = value;
      break;
    default:
      break;
  }
  return g_handle;
}

int plbank_position(char* key) {
  // Without a row buffer and with length 0 this only moves the position in the table; no data is
  // returned and no lock is taken.
  ARead(g_handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  return Result();
}

int plbank_read(char* key, int lock, char* row) {
  char work[plbank::kCodeSize + 1] = {};
  // Working on a copy keeps the caller's key from being overwritten and lets it lie inside `row`.
  std::snprintf(work, sizeof work, "%.*s", plbank::kCodeSize - 1, key);
  ARead(g_handle, fw::kReadDirect, work, 1, lock, row, plbank::kRowLength);
  return Result();
}

int plbank_next(int lock, char* row) {
  CodeKey key(row);
  ARead(g_handle, fw::kReadNext, key.text, 1, lock, row, plbank::kRowLength);
  // At the end the table is repositioned so that a later read can go on. That read sets a status
  // of its own, so the end-of-file status is put back for the caller.
  if (*fw::Geterrcode() == fw::kStatusEndOfFile) {
    char empty[2] = "";
    ARead(g_handle, fw::kReadDirect, empty, 1, 0, nullptr, 0);
    *fw::Geterrcode() = fw::kStatusEndOfFile;
  }
  return Result();
}

int plbank_update(char* row, char operation) {
  switch (operation) {
    case '1':
      AWrite(g_handle, row, plbank::kRowLength, 0);
      break;
    case '2': {
      char stored[plbank::kRowLength] = {};
      CodeKey key(row);
      // The stored row is read again under a lock to serve as the old side of the change log. If
      // this fails, nothing is written and the status of the read makes the result FALSE.
      if (!plbank_read(key.text, 1, stored)) break;
      // An unchanged row is neither rewritten nor logged; the status of the good read makes the
      // call a success.
      if (std::memcmp(stored, row, plbank::kRowLength) == 0) break;
      ARewrite(g_handle, row, plbank::kRowLength, 1);
      if (*fw::Geterrcode() >= 0) {
        // Logging may change the error cell, so the status of the rewrite is kept and put back as
        // the result of the update.
        const int status = *fw::Geterrcode();
        plbank_log_changes(stored, row);
        *fw::Geterrcode() = status;
      }
      break;
    }
    case '3':
      AErase(g_handle);
      break;
    default:
      break;
  }
  return Result();
}

void plbank_clear(char* row) {
  std::memset(row + plbank::kCodeSize, 0, plbank::kRowLength - plbank::kCodeSize);
}

void plbank_log_changes(const char* old_row, const char* new_row) {
  const std::string header = fw::fmsg("amended_plbank", CodeKey(new_row).text, nullptr);
  log_header(header.c_str(), nullptr);
  // The comparison stops at the NUL, so differing bytes behind the text are not logged as a
  // change.
  if (std::strcmp(old_row + plbank::kName, new_row + plbank::kName) != 0) {
    const std::string field = fw::fmsg("bnknam", nullptr);
    log_field_change(field.c_str(), old_row + plbank::kName, new_row + plbank::kName);
  }
  if (std::strcmp(old_row + plbank::kAccountNo, new_row + plbank::kAccountNo) != 0) {
    const std::string field = fw::fmsg("bnkacc_no", nullptr);
    log_field_change(field.c_str(), old_row + plbank::kAccountNo, new_row + plbank::kAccountNo);
  }
}

int bank_codes_browse(int handle, char* code, int mode, const char* title) {
  char row[plbank::kRowLength] = {};
  std::snprintf(row, plbank::kCodeSize, "%s", code);
  const std::string heading = title ? title : "";
  int* key = fw::Getfnkey();
  do {
    const std::string h_code = fw::fmsg("code", nullptr);
    const std::string h_desc = fw::fmsg("description", nullptr);
    const std::string h_acc = fw::fmsg("account", nullptr);
    fw::BrFormat(1, h_code.c_str(), 'S', 3, 0, row + plbank::kCode);
    fw::BrFormat(2, h_desc.c_str(), 'S', 31, 0, row + plbank::kName);
    fw::BrFormat(3, h_acc.c_str(), 'S', 21, 0, row + plbank::kAccountNo);
    fw::brmsg(1, fw::fmsg("f1_f2", nullptr));
    fw::brmsg(2, fw::fmsg("f3_f6_f7", nullptr));
    fw::brmsg(3, fw::fmsg(mode != 0 ? "f8_f9_f10" : "f9_f10", nullptr));
    // Any mode but 0 offers F8, which leaves the browse to view the current bank. The key is then
    // cleared, so the loop opens the browse again.
    if (mode != 0) fw::brfunc(8, fw::brexit);
    fw::BrTitle(heading.c_str());
    fw::browse(3, handle, row, plbank::kCodeSize, 1, row, plbank::kRowLength);
    if (mode != 0 && *key == 8) {
      bank_view(row);
      if (mode == -9) fw::clearsub("main", "bank_code");
      *key = 0;
    }
  } while (*key != 1 && *key != 9);
  if (*key != 9) return 0;
  std::snprintf(code, plbank::kCodeSize - 1, "%.2s", row + plbank::kCode);
  return 1;
}

int plbank_browse(int handle, char* code) {
  fw::saveapp();
  open_main_form("pl", "bank_maint", -1, "");
  const std::string title = fw::fmsg("bank_codes", nullptr);
  const int chosen = bank_codes_browse(handle, code, 0, title.c_str());
  // The key that ended the browse is saved, because closing the form and restoring the caller's
  // program could replace it.
  const int key = *fw::Getfnkey();
  fw::closform("main");
  fw::restapp();
  *fw::Getfnkey() = key;
  return chosen;
}

int bank_fields(char* row, int with_code) {
  int n = 0;
  // Field numbers depend on `with_code`: with it the code is 1, account number 2 and name 3, and 3
  // is returned. Without it they move down to 1 and 2, and 2 is returned.
  if (with_code) {
    fw::AccessScreen(fw::kAccessText, nullptr, "S3", ++n, "bank_code", 0, 0, row + plbank::kCode,
                     0, 0);
  }
  fw::AccessScreen(fw::kAccessText, nullptr, "S20", ++n, "account_no", 1, 0,
                   row + plbank::kAccountNo, 0, 0);
  fw::AccessScreen(fw::kAccessText, nullptr, "S30", ++n, "name", 1, 0, row + plbank::kName, 0, 0);
  return n;
}

// The result is the field to return to, with 0 for acceptance; bank_amend uses it as the starting
// field of the next input.
int bank_validate(const char*) { return 0; }

int bank_select(char* row, int amend, int* new_record) {
  *new_record = 0;
  const std::string legend = msg_join("1", "2", "9", "10", nullptr);
  fw::fkeys(legend.c_str(), nullptr);
  // Amending needs a new transaction on each call, since bank_amend commits when it ends.
  // bank_view does not commit, so from the second bank on the running transaction is used again.
  if (amend || !fw::dbi_in_transaction()) fw::dbi_beginx();
  int* key = fw::Getfnkey();
  for (;;) {
    fw::WRecordSourceLocation("GETFIELD", kSource, __LINE__);
    fw::allowkey(1, 2, 9, 10, 0);
    fw::getfield("main", 1, 0, "bank_code", row + plbank::kCode, "S2", nullptr);
    if (*key == 2) {
      const std::string title = fw::fmsg("bank_codes", nullptr);
      // A bank chosen in the browse is handled as if its code had been typed and confirmed with
      // F9.
      if (bank_codes_browse(g_handle, row + plbank::kCode, amend ? -1 : 0, title.c_str())) {
        *key = 9;
      } else {
        *key = 0;
        continue;
      }
    }
    if (*key == 1) {
      *fw::Geterrcode() = fw::dbi_unlock(g_handle);
      fw::dbi_commitx();
      return 0;
    }
    if (*key == 10) {
      bank_print(row, 1);
      continue;
    }
    if (*key != 9) continue;
    const int lock = amend ? 1 : 0;
    if (!Empty(row + plbank::kCode)) {
      CodeKey code(row);
      if (plbank_read(code.text, lock, row)) return 1;
      if (*fw::Geterrcode() == fw::kStatusRowLocked) {
        fw::fpopmsg("details_in_use", nullptr);
        *key = 0;
        continue;
      }
      if (!amend) {
        fw::fpopmsg("details_not_found", nullptr);
        *key = 0;
        continue;
      }
      // A code not on file is created at once and committed, then locked
      // again in a transaction of its own for the amend screen.
      std::memcpy(row + plbank::kCode, code.text, plbank::kCodeSize);
      // The failed read may have touched the row, so the code is put back first and everything
      // behind it is zeroed before the new bank is written.
      plbank_clear(row);
      audit_new_record();
      if (!plbank_update(row, '1')) {
        ShowUpdateFailure(row);
        // The transaction of the failed write is ended and another begun, so the next attempt
        // again runs inside one.
        fw::dbi_commitx();
        fw::dbi_beginx();
        *key = 0;
        continue;
      }
      fw::dbi_commitx();
      fw::dbi_beginx();
      plbank_read(code.text, 1, row);
      *new_record = -1;
      return 1;
    }
    if (plbank_next(lock, row)) return 1;
    const int status = *fw::Geterrcode();
    if (status == fw::kStatusRowLocked) {
      fw::putfield("main", "plbank_code", CodeKey(row).text, nullptr);
      fw::fpopmsg("details_in_use", nullptr);
    } else if (status == fw::kStatusEndOfFile) {
      fw::fpopmsg("end_of_file", nullptr);
    } else {
      const std::string text = StatusText();
      fw::fpopmsg("bank_read_failed", text.c_str(), nullptr);
    }
    *key = 0;
  }
}

void bank_amend(char* row, int new_record) {
  int field = 1;
  fw::putfield("main", "bank_code", CodeKey(row).text, nullptr);
  int first_pass = new_record ? 1 : 0;
  int* key = fw::Getfnkey();
  do {
    const std::string line1 = msg_join("1", "4", "5", nullptr);
    const std::string line2 = msg_join("9", "10", nullptr);
    fw::fkeys(line1.c_str(), line2.c_str(), nullptr);
    fw::setkeys(1, 0, 0, 0, 4, 2, 0, 0, 5, 2, 0, 0, 9, 2, 0, 0, 10, 2, 0, 0, 0);
    fw::WRecordSourceLocation("VALIDGET", kSource, __LINE__);
    const int count = bank_fields(row, 0);
    fw::enewget(0, count, field, first_pass, 0);
    first_pass = 0;
    fw::allowkey(0);
    switch (*key) {
      case 1:
        // bank_select has already committed the new bank, so leaving with F1 must erase it; for an
        // existing bank F1 just drops the entries.
        if (new_record) {
          audit_new_record();
          if (!plbank_update(row, '3')) ShowUpdateFailure(row);
        }
        break;
      case 4: {
        char keep[plbank::kCodeSize];
        std::memcpy(keep, row + plbank::kCode, sizeof keep);
        row[plbank::kCode] = '\0';
        const std::string title = fw::fmsg("copy_record", nullptr);
        if (bank_codes_browse(g_handle, row + plbank::kCode, 0, title.c_str())) {
          CodeKey chosen(row);
          // The read replaces the whole row, which takes over the other bank's details; the code
          // of the bank being amended is then put back.
          if (plbank_read(chosen.text, 0, row)) std::memcpy(row + plbank::kCode, keep, sizeof keep);
          fw::putfield("main", "plbank_code", CodeKey(keep).text, nullptr);
        }
        std::memcpy(row + plbank::kCode, keep, sizeof keep);
        // Browsing and reading the other bank moved the table away from the one being amended.
        // This locked read makes it current again, which a later erase relies on, as AErase gets
        // only the handle. The scratch row protects the copied details.
        char scratch[plbank::kRowLength] = {};
        CodeKey again(keep);
        plbank_read(again.text, 1, scratch);
        *key = 0;
        break;
      }
      case 5:
        if (new_record) {
          fw::fpopmsg("new_record_no_delete", nullptr);
          *key = 0;
        } else if (file_confirm_delete(g_handle, 0, row)) {
          // After a successful delete the key becomes 1 to end the loop; the F1 case above is not
          // run for it.
          if (plbank_update(row, '3')) {
            *key = 1;
          } else {
            ShowUpdateFailure(row);
            *key = 0;
          }
        } else {
          *key = 0;
        }
        break;
      case 9:
        field = bank_validate(row);
        if (field != 0) {
          *key = 0;
          break;
        }
        if (new_record) audit_new_record();
        if (!plbank_update(row, '2')) {
          // The save failed: the screen stays open on the entries made.
          ShowUpdateFailure(row);
          field = 1;
          *key = 0;
        }
        break;
      case 10:
        bank_print(row, 0);
        break;
      default:
        break;
    }
  } while (*key != 1 && *key != 9);
  fw::clearsub("main", "name");
  // Ends the transaction bank_select began, however the screen was left, so the lock does not
  // outlast the amendment.
  fw::dbi_unlock(g_handle);
  fw::dbi_commitx();
}

void bank_view(char* row) {
  fw::useform("main");
  fw::newput(bank_fields(row, 1));
  int* key = fw::Getfnkey();
  for (;;) {
    fw::allowkey(1, 10, 0);
    const std::string legend = msg_join("1", "10", nullptr);
    *key = fw::poplist(legend.c_str(), nullptr);
    if (*key == 10) {
      bank_print(row, 0);
      *key = 0;
      break;
    }
    if (*key == 1) break;
  }
  fw::allowkey(0);
  fw::clearsub("main", "name");
}

void bank_print_detail(char* row) { fw::newprintout("detail", bank_fields(row, 1)); }

void bank_print(char* row, int all) {
  fw::popup(fw::fmsg("printing_in_progress", nullptr), nullptr);
  int spool = -1;
  int output = -1;
  fw::spoolopn(fw::kSpoolReport, fw::getprog(), &spool, &output, "");
  fw::useprint("report", spool);
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  fw::printhdx("header", "date", fw::Getsyspdate(), "time", fw::Getsystime(), nullptr);
  if (!all) {
    bank_print_detail(row);
  } else {
    // The listing reads each bank into `row`, so its code is saved first and used afterwards to
    // return to the old position.
    CodeKey keep(row);
    char empty[2] = "";
    plbank_position(empty);
    int count = 0;
    while (plbank_next(0, row)) {
      bank_print_detail(row);
      ++count;
    }
    char text[16];
    // The count is right-aligned in six places, so 12 banks print as four blanks and "12".
    std::snprintf(text, sizeof text, "%6d", count);
    fw::printfld("totals", "no_of_records", text, nullptr);
    plbank_position(keep.text);
  }
  fw::popdown();
  fw::spoolcl(spool, output);
  fw::endprint("report");
}

void bank_maint(const char* parameter) {
  open_main_form("pl", "bank_maint", 0, "1.9");
  sysdir_handle(1, fw::kOpenRead);
  if (syskeys_needed("PLFILESDD", nullptr)) {
    // A parameter beginning with "2" selects viewing, with the table opened for reading only;
    // anything else, or none, means amending.
    const bool view = parameter != nullptr && parameter[0] == '2';
    plbank_handle(1, view ? fw::kOpenRead : fw::kOpenUpdate);
    char row[plbank::kRowLength] = {};
    int new_record = 0;
    if (view) {
      while (bank_select(row, 0, &new_record)) bank_view(row);
    } else {
      while (bank_select(row, -1, &new_record)) bank_amend(row, new_record);
    }
    plbank_handle(2, 0);
  }
  fw::finish(0);
}

}  // namespace tp
