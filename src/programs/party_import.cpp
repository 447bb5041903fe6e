/*
 * Imports party records from fixed-column files or a staging table into a party table and its
 * contact table; the tables, columns and messages come from party_. After setup, each input record
 * passes through one_record, where validate_party fills values_ and row_ and create_party writes
 * them. The members valid_, success_, delete_ and exists_ carry the outcome between these steps,
 * and write_log_p turns it into counts and a log line. A trial writes to temporary tables instead,
 * which check_trial_p can convert into the real ones. Conversion must come before the files are
 * moved and the temporary tables dropped, because both later steps depend on its result.
 */
#include "programs/party_import.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "foundation/closeall.h"
#include "foundation/general_helpers.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "framework/user.h"
#include "programs/interface_files.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Cuts the text to the cell's size and always ends it with a NUL. Since the text is a string of
// its own, a cell can be trimmed into itself, as read_syskeys_p does with import_dir_.
void CopyText(char* destination, size_t size, const std::string& text) {
  std::snprintf(destination, size, "%s", text.c_str());
}

std::string Today() { return std::string(fw::Getsysdate()).substr(0, 8); }

// Right-aligns the count in four places, so 7 becomes three blanks and "7"; a number of five or
// more digits widens the text and is not cut.
std::string Counter(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%4d", n);
  return text;
}

// A refused code as the log and the report show it: every byte that is not
// printable ASCII becomes "?", so that no control character reaches them.
std::string Shown(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F) c = '?';
  }
  return out;
}

// The index of the name in the field tables of both party imports.
constexpr int kNameField = 2;

}  // namespace

PartyImport::PartyImport(const PartyNames& names, int argc, char** argv)
    : ImportSkeleton(names.import, argc, argv), party_(names) {
  // A missing or null first argument counts as an empty type, and everything but a leading "S"
  // means file input. The trial flag starts as "n"; the form can change it in an attended run.
  const char* type = argc > 1 && argv[1] ? argv[1] : "";
  import_type_[0] = type[0] == 'S' ? 'S' : 'F';
  trial_run_[0] = 'n';
}

int PartyImport::run_party() { return run(static_cast<Subroutine>(&PartyImport::party_main)); }

bool PartyImport::blank(int field) const {
  // An empty value counts as blank too, since the search finds nothing in it. Together with
  // value(), this makes a field number outside the table blank.
  return value(field).find_first_not_of(' ') == std::string::npos;
}

std::string PartyImport::value(int field) const {
  // A negative or too large field number gives an empty text instead of reading outside values_.
  return field >= 0 && field < static_cast<int>(values_.size()) ? values_[static_cast<size_t>(field)]
                                                               : "";
}

void PartyImport::put_text(char* row, int offset, int width, const std::string& text) {
  // Clears width + 1 bytes, so the slot must be one byte longer than width and the text always
  // ends in a NUL. With width 20, a text of 25 characters keeps its first 20 and byte 21 stays
  // zero.
  std::memset(row + offset, 0, static_cast<size_t>(width) + 1);
  std::memcpy(row + offset, text.data(), std::min(text.size(), static_cast<size_t>(width)));
}

bool PartyImport::read_party(const char* code, char* row, int lock) {
  char key[32];
  // Keys are exactly 8 characters, padded with blanks or cut: "AB1" is looked up as "AB1" and five
  // blanks. The same format is used wherever a party, contact or staging row is read.
  std::snprintf(key, sizeof key, "%-8.8s", code);
  return ARead(party_h_, fw::kReadDirect, key, 1, lock, row, party_.row_length) >= 0;
}

// ---------------------------------------------------------------------------
// Main body

void PartyImport::party_main() {
  // The order of the steps is fixed: the system keys give the directories that open_files_p needs,
  // and the form comes after it, so the temporary tables exist before the user has chosen between
  // a trial and a live run.
  start_run();
  go(&PartyImport::read_syskeys_p, "read_syskeys");
  if (!silent_run_) fw::header(party_.import.version_label, company_name_, "", "");
  go(&PartyImport::open_files_p, "open_files");

  if (silent_run_) {
    if (!bare_file_name(file_name_)) fail_setup(fw::fmsg("invalid_file_name", file_name_, nullptr));
    if (import_type_[0] == 'S') {
      open_staging(false);
    } else if (list_files() == 0) {
      const char* text = fw::fmsg("no_files", nullptr);
      silent_write((std::string(text) + "\n" + end_line() + "\n\n").c_str());
      run_log_message(text);
    }
  } else {
    form_dialogue_p();
  }

  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  int log = fw::sysopen();
  if (log >= 0) {
    fw::useprint("sysform", log);
    fw::printfld("sys_head", "start_date", fw::Getsyspdate(), "start_time", fw::Getsystime(),
                 nullptr);
    fw::endprint("sysform");
    fw::sysclose(log);
  }
  lines_read_ = created_ = deleted_ = errors_ = 0;
  input_loop();
  // Every record is committed before the trial decision and the file moves.
  commit_group();
  // The trial decision comes first because renam_files_p leaves the files in place after a trial
  // that was not converted. The tables are dropped only after both steps, which still read the
  // trial tables and the file list.
  go(&PartyImport::check_trial_p, "check_trial");
  if (import_type_[0] != 'S') go(&PartyImport::renam_files_p, "renam_files");
  drop_party_tables();
  // Shown once more because a conversion changes both the counts and the label, from "accepted" to
  // "created".
  go(&PartyImport::progress_msg_p, "progress_msg");
  go(&PartyImport::print_totals_p, "print_totals");
  end_party_run();
}

void PartyImport::end_party_run() {
  commit_group();
  close_all();
  silent_log_.reset();
  print_summary("records imported");
  // A file that could not be moved to the done directory: status 1.
  fw::finish(files_stayed_ > 0 ? 1 : 0);
}

// Closes each table before dropping it and resets the handles to -1, so a second call closes
// nothing twice. A path is still empty when the run ends before open_files_p has named its table,
// and is then passed over.
void PartyImport::drop_party_tables() {
  if (list_handle_ >= 0) fw::dbi_close(list_handle_);
  list_handle_ = -1;
  if (trial_party_h_ >= 0) fw::dbi_close(trial_party_h_);
  if (trial_contact_h_ >= 0) fw::dbi_close(trial_contact_h_);
  trial_party_h_ = trial_contact_h_ = -1;
  for (const std::string* path : {&list_path_, &trial_path_, &contact_trial_path_}) {
    if (!path->empty()) fw::dbi_drop(path->c_str(), 0);
  }
}

// Ends a run that cannot start its work: the reason goes to the silent log or a popup, and also to
// the run log. Callers rely on it not returning, as none of them has code to go on after a failed
// setup. The group is committed first so that no transaction is open when the tables are closed
// and dropped.
void PartyImport::fail_setup(const std::string& text) {
  commit_group();
  if (silent_run_) {
    silent_write((text + "\n" + end_line() + "\n\n").c_str());
  } else {
    fw::poplist(text.c_str(), nullptr);
  }
  run_log_message(text.c_str());
  silent_log_.reset();
  close_all();
  drop_party_tables();
  // The run did not do its job: a scheduler must see it.
  fw::finish_error(text.c_str());
}

// ---------------------------------------------------------------------------
// Keys, tables, form

void PartyImport::read_syskeys_p() {
  subroutine("read_syskeys");
  int sysdir = AOpen("sysdir.m", nullptr, fw::kOpenRead, nullptr, 0, 0);
  char localdec[32] = {};
  fw::t_rdsys(sysdir, party_.import.files_key, ledger_dir_, 0, 1);
  fw::t_rdsys(sysdir, "WORKDD", work_dir_, 0, 1);
  fw::t_rdsys(sysdir, "LOCALDEC", localdec, 1, 1);
  // Reads a key the run cannot do without. The system table is closed here because fail_setup does
  // not know its local handle.
  auto required = [&](const char* key, char* cell) {
    if (!fw::t_rdsys(sysdir, key, cell, 0, 1)) {
      fw::dbi_close(sysdir);
      fail_setup(fw::fmsg("syskey_not_found", key, nullptr));
    }
  };
  // Opens the log in append mode, so successive runs follow each other in one file. A failure here
  // goes to the run log directly and not through fail_setup, which would write to the very log
  // that could not be opened.
  auto open_silent_log = [&] {
    std::string log_path = std::string(import_dir_) + rtrimmed(audit_name_);
    silent_log_.reset(bare_file_name(audit_name_) ? fw::topen(log_path.c_str(), "a") : nullptr);
    if (!silent_log_) {
      fw::dbi_close(sysdir);
      const std::string text = fw::fmsg("silent_audit_error", log_path.c_str(), nullptr);
      run_log_message(text.c_str());
      close_all();
      fw::finish_error(text.c_str());
    }
    fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
    silent_write((std::string("\n") +
                  fw::fmsg("silent_log_start", fw::Getsyspdate(), fw::Getsystime(), nullptr) + "\n")
                     .c_str());
    silent_write((std::string(fw::fmsg("input_file", file_name_, nullptr)) + "\n").c_str());
  };
  // The customer import reads its import directory before the log key, the
  // supplier import after it; both need the directory to open the log.
  required(party_.import.import_dir_key, import_dir_);
  // File names are appended to this directory without a separator, so trailing blanks must go
  // first or they would end up inside each path. The form shows the trimmed directory as
  // path_name_.
  CopyText(import_dir_, sizeof import_dir_, rtrimmed(import_dir_));
  CopyText(path_name_, sizeof path_name_, import_dir_);
  if (silent_run_) {
    required(party_.import.audit_key, audit_name_);
    open_silent_log();
  }
  required(party_.import.done_dir_key, done_dir_);
  // A done directory that is missing or cannot be written is found now,
  // before any record is read, as in the other imports.
  if (!check_syskey_dir(party_.import.done_dir_key)) {
    fw::dbi_close(sysdir);
    fail_setup(fw::fmsg("invalid_ascii_dir", party_.import.done_dir_key,
                        rtrimmed(done_dir_).c_str(), nullptr));
  }
  required(party_.update_key, update_allowed_);
  // validate_party compares this cell with "YES" exactly, so the trailing blanks of the stored key
  // must be removed; "YES" followed by blanks would otherwise forbid deletions.
  CopyText(update_allowed_, sizeof update_allowed_, rtrimmed(update_allowed_));
  read_party_keys(sysdir);
  if (!silent_run_) fw::t_rdsys(sysdir, party_.ifname_key, ifname_, 1, 1);
  fw::dbi_close(sysdir);
}

void PartyImport::open_files_p() {
  subroutine("open_files");
  std::string dir = ledger_dir_;
  // The real tables are opened for a trial as well: validation looks parties up in them, and a
  // conversion later writes to them.
  for (auto [file, cell] : {std::pair{party_.party_file, &party_h_},
                            std::pair{party_.contact_file, &contact_h_}}) {
    *cell = AOpen((dir + file).c_str(), nullptr, fw::kOpenUpdate, nullptr, 0, 0);
    if (*cell < 0) fail_setup(fw::fmsg("isam_file_error", file, nullptr));
  }
  char name[64];
  // The unique number in the name keeps the work tables of runs going on at the same time apart.
  std::snprintf(name, sizeof name, "%s%d.t", party_.import.list_prefix, fw::uniqueno());
  list_path_ = std::string(work_dir_) + name;
  if (fw::dbi_create(list_path_.c_str(), 0, kImportListRowLength, -1, 1, 0,
                     party_.import.list_key_length, 0, 0) == fw::kStatusTableLocked) {
    database_failure("database_busy");
  }
  list_handle_ = fw::dbi_open(list_path_.c_str(), fw::kOpenExclusive);
  std::snprintf(name, sizeof name, "%s%d.t", party_.import.trial_prefix, fw::uniqueno());
  trial_path_ = std::string(work_dir_) + name;
  std::snprintf(name, sizeof name, "%s%d.t", party_.contact_trial_prefix, fw::uniqueno());
  contact_trial_path_ = std::string(work_dir_) + name;
  // Both trial tables are created for every run, since the trial choice is not yet known here.
  // They are not kept open; create_party and check_trial_p open them when needed.
  for (auto [path, dict, length] :
       {std::tuple{&trial_path_, party_.party_dict, party_.row_length},
        std::tuple{&contact_trial_path_, party_.contact_dict, partycont::kRowLength}}) {
    // A table left under the same name would bring its old rows into this trial, so it is dropped
    // before the new one is created.
    if (fw::dbi_exists(path->c_str()) == 1) fw::dbi_drop(path->c_str(), 0);
    if (fw::dbi_gencreate(path->c_str(), dict, length) == fw::kStatusTableLocked) {
      database_failure("database_busy");
    }
  }
}

// Leaves the opened table in stage_h_ for the input loop and mark_staging. With report set, a
// failure is shown and returned so that the form can ask again; without it, a failure ends the
// run.
bool PartyImport::open_staging(bool report) {
  // The staging table's path is never cut: a cut name would open (or
  // fail to open) another table.
  const std::string path = std::string(import_dir_) + rtrimmed(file_name_);
  if (stage_h_ >= 0) fw::dbi_close(stage_h_);
  stage_h_ = -1;
  // A table that does not exist is not made by the open.
  if (bare_file_name(rtrimmed(file_name_).c_str()) && fw::dbi_exists(path.c_str()) == 1) {
    stage_h_ = AOpen(path.c_str(), party_.staging_dict, fw::kOpenUpdate, nullptr, 0, 0);
  }
  if (stage_h_ >= 0) return true;
  if (!report) fail_setup(fw::fmsg("cannot_open_import", path.c_str(), nullptr));
  fw::poplist(fw::fmsg("cannot_open_import", path.c_str(), nullptr), nullptr);
  return false;
}

void PartyImport::form_dialogue_p() {
  // A file name given on the command line wins; the one from the system key only fills an empty
  // field.
  if (rtrimmed(file_name_).empty()) CopyText(file_name_, sizeof file_name_, rtrimmed(ifname_));
  fw::getinitval("main", "trial_run", trial_run_, sizeof trial_run_);
  fw::getinitval("main", "import_type", import_type_, sizeof import_type_);
  if (import_type_[0] == ' ' || import_type_[0] == '\0') std::strcpy(import_type_, "F");
  start_field_ = 1;
  // Repeats until key 9 is pressed with every field accepted; key 1 ends the run with status 0.
  // Each refusal sets start_field_ to the field at fault, so the cursor returns there on the next
  // pass.
  for (;;) {
    *fw::Getfnkey() = 0;
    fw::usefield(1, "path_name", 0, path_name_, "S30");
    fw::usefield(2, "file_name", 0, file_name_, "S30");
    fw::usefield(3, "trial_run", 0, trial_run_, "L1");
    fw::usefield(4, "import_type", 0, import_type_, "U1");
    fw::useform("main");
    fw::fkeys(msg_join("f1_f9", nullptr), nullptr);
    fw::allowkey(9, 1, 0);
    int key = fw::get(4, start_field_, 0);
    fw::allowkey(0);
    if (key == 1) {
      close_all();
      drop_party_tables();
      fw::finish(0);
    }
    if (key != 9) continue;
    fw::fkeys("", nullptr);
    CopyText(path_name_, sizeof path_name_, rtrimmed(path_name_));
    CopyText(file_name_, sizeof file_name_, rtrimmed(file_name_));
    if (file_name_[0] == '\0') {
      fw::fpopmsg("must_enter_file_name", nullptr);
      start_field_ = 2;
      continue;
    }
    if (!bare_file_name(file_name_)) {
      fw::fpopmsg("invalid_file_name", file_name_, nullptr);
      start_field_ = 2;
      continue;
    }
    if (trial_run_[0] != 'y' && trial_run_[0] != 'n') {
      fw::fpopmsg("invalid_trial", nullptr);
      start_field_ = 3;
      continue;
    }
    if (import_type_[0] != 'F' && import_type_[0] != 'S') {
      fw::fpopmsg("invalid_import_type", nullptr);
      start_field_ = 4;
      continue;
    }
    // Opening the table is itself the check of its name, and the handle is kept for reading. For
    // files, at least one must be found before the form is accepted.
    if (import_type_[0] == 'S') {
      if (!open_staging(true)) continue;
    } else if (list_files() == 0) {
      fw::fpopmsg("no_files", nullptr);
      start_field_ = 2;
      continue;
    }
    break;
  }
  // The report is opened only once the form is accepted, so leaving with key 1 produces none. Its
  // handle and output are closed in print_totals_p.
  fw::spoolopn(fw::kSpoolReport, fw::getprog(), &spool_, &output_, party_.import.report_id);
  fw::useprint("print_form", spool_);
  fw::printfld("header", "input_file", file_name_, nullptr);
}

// ---------------------------------------------------------------------------
// Input

void PartyImport::input_loop() {
  if (import_type_[0] == 'S') {
    if (stage_h_ >= 0) staging_records();
  } else {
    file_records();
  }
}

void PartyImport::file_records() {
  char key[32] = {};
  char row[kImportListRowLength];
  // One byte more than the longest permitted line leaves room for the NUL, but never more than
  // line_buf_ holds: a limit of 200 characters asks for 201 bytes.
  const int size = std::min(party_.line_buffer + 1, static_cast<int>(sizeof line_buf_));
  for (int mode = fw::kReadFirst;
       fw::dbi_read(list_handle_, mode, key, 1, 0, row, kImportListRowLength);
       mode = fw::kReadNext) {
    std::string name = row_file_name(row);
    if (!bare_file_name(name.c_str())) continue;
    // A file another run holds is left to it, and not moved by this one.
    if (!claim_file(name, std::string(import_dir_) + name)) continue;
    fw::InputRefusal why = fw::InputRefusal::kNone;
    fw::TextFile in(fw::open_input_file(import_dir_, name, &why));
    if (!in) {
      // Passed over, and left in the import directory; a file that cannot
      // be opened without a message, one refused (outside the directory,
      // no regular file) with one.
      note_unread(name);
      if (why != fw::InputRefusal::kCannotOpen) {
        refuse_input_file(std::string(import_dir_) + name, why);
      }
      continue;
    }
    while (read_input_line(in.get(), line_buf_, size, &overlong_)) {
      // Empty lines are skipped without being counted. A line marked overlong goes on even when
      // the buffer is empty, so that it is rejected and reported.
      if (line_buf_[0] == '\0' && !overlong_) continue;
      // An empty stage_row_ is the sign that the record came from a file; validation, writing and
      // marking all branch on it.
      stage_row_.clear();
      one_record();
    }
  }
}

void PartyImport::staging_records() {
  // One pass in key order; the rows to do are gathered first, since each
  // record rewrites its own row.
  std::vector<std::string> rows;
  std::string row(static_cast<size_t>(party_.staging_length), '\0');
  char key[32] = {};
  for (int mode = fw::kReadFirst;
       ARead(stage_h_, mode, key, 1, 0, row.data(), party_.staging_length) >= 0;
       mode = fw::kReadNext) {
    char flag = row[static_cast<size_t>(party_.stage_flag_offset)];
    // Rows already imported ("Y") or refused ("F") are passed over, so running the import again
    // takes up only the rest. A refused row is read again only after its flag has been changed.
    if (flag == 'Y' || flag == 'F') continue;
    rows.push_back(row);
  }
  // Only the file reader sets this flag, so it is cleared here; validate_party would reject every
  // staging row while it is set.
  overlong_ = false;
  for (auto& r : rows) {
    stage_row_ = r;
    one_record();
  }
}

// Handles one record as one document. A refused staging row is marked here, while one that passed
// validation is left to create_party, which knows whether the write succeeded. The commit is also
// reached after a rejection, so the "F" mark is stored.
void PartyImport::one_record() {
  ++lines_read_;
  document_begin();
  go(&PartyImport::validate_party, "validate_party");
  if (valid_) {
    go(&PartyImport::create_party, "create_party");
    go(&PartyImport::progress_msg_p, "progress_msg");
  } else if (!stage_row_.empty()) {
    mark_staging('F');
  }
  document_commit();
}

void PartyImport::InitFields() {
  subroutine("InitFields");
  // The code was already taken from the record by validate_party, so it is carried over while
  // every other field is emptied.
  std::string code = value(0);
  values_.assign(fields().size(), "");
  values_[0] = code;
}

void PartyImport::cut_fixed(const char* line) {
  std::string padded(line);
  // Padding makes short lines yield blank fields instead of running past the end; characters
  // beyond the line width are dropped.
  padded.resize(static_cast<size_t>(party_.line_width), ' ');
  const auto& f = fields();
  for (size_t i = 1; i < f.size(); ++i) {
    // Columns count from 1, so a field at column 9 with width 8 is taken from bytes 8 to 15. A
    // column of 0 marks a field that the file does not carry.
    if (f[i].column > 0) values_[i] = padded.substr(static_cast<size_t>(f[i].column - 1),
                                                    static_cast<size_t>(f[i].width));
  }
}

void PartyImport::cut_staging(const char* row) {
  const auto& f = fields();
  for (size_t i = 1; i < f.size(); ++i) {
    if (f[i].stage_offset < 0) continue;
    // Read within the slot: a field never runs into its neighbour.
    int chars = std::min(f[i].stage_chars, f[i].stage_slot - 1);
    const char* p = row + f[i].stage_offset;
    values_[i] = std::string(p, strnlen(p, static_cast<size_t>(chars)));
  }
}

// ---------------------------------------------------------------------------
// Validation and writing

void PartyImport::reject(const std::string& reason) {
  CopyText(message_, sizeof message_, reason.substr(0, 101));
  success_ = 0;
  go(&PartyImport::write_log_p, "write_log");
}

// Decides whether the record may be written and prepares values_ and row_ for create_party. It
// starts from valid and leaves at the first rejection, so a record gets one reason at most. The
// deletion branch returns before the field checks, which apply to full records only.
void PartyImport::validate_party() {
  subroutine("validate_party");
  valid_ = -1;
  delete_ = exists_ = success_ = 0;
  contacts_ = 0;
  party_name_[0] = '\0';
  row_.assign(static_cast<size_t>(party_.row_length), '\0');
  values_.assign(fields().size(), "");
  bool delete_record;
  if (stage_row_.empty()) {
    values_[0] = std::string(line_buf_).substr(0, 8);
    const size_t length = std::strlen(line_buf_);
    // A deletion line is the 8-character code, a "D" and at most two more characters, 9 to 11 in
    // all. "CUST0001D" is one; a longer line with "D" in the ninth place is an ordinary record.
    delete_record = !overlong_ && length > 8 && length < 12 && line_buf_[8] == 'D';
  } else {
    const char* p = stage_row_.data();
    values_[0] = std::string(p, strnlen(p, 8));
    delete_record = stage_row_[static_cast<size_t>(party_.stage_type_offset)] == 'D';
  }
  CopyText(party_code_, sizeof party_code_, rtrimmed(value(0).c_str()));
  if (!plain_text(party_code_)) {
    // The code is made printable before the rejection, because reject() writes party_code_ to the
    // log or report.
    CopyText(party_code_, sizeof party_code_, Shown(party_code_));
    return reject(fw::fmsg("code_not_text", nullptr));
  }
  // Tested only after the code has been taken, so that the rejection names the record it belongs
  // to.
  if (overlong_) {
    char width[16];
    std::snprintf(width, sizeof width, "%d", party_.line_buffer);
    reject(fw::fmsg("line_too_long", width, nullptr));
    return;
  }
  if (delete_record) {
    if (std::strcmp(update_allowed_, "YES") != 0) return reject(fw::fmsg("deletion_not_allowed", nullptr));
    // The stored row is read without a lock, into row_, because a trial writes this row to its own
    // table with the deletion marker in it.
    if (party_code_[0] == '\0' || !read_party(party_code_, row_.data(), 0)) {
      return reject(fw::fmsg(party_.not_on_file_msg, nullptr));
    }
    CopyText(party_name_, sizeof party_name_, std::string(row_.data() + 20, strnlen(row_.data() + 20, 33)));
    std::string refused = check_delete();
    if (!refused.empty()) {
      // The name was needed by the check; a refused deletion is then reported without it.
      party_name_[0] = '\0';
      return reject(refused);
    }
    // Set only after the last possible refusal, because write_log_p takes delete_ with valid_ as a
    // completed deletion.
    exists_ = delete_ = -1;
    // In a trial, create_party stores this marker in the column at offset 10, where check_trial_p
    // recognises it and deletes the party instead of writing it. Its 8 characters fill the
    // column's text exactly.
    values_[1] = "*DELETE*";
    return;
  }
  go(&PartyImport::InitFields, "InitFields");
  if (stage_row_.empty()) {
    cut_fixed(line_buf_);
  } else {
    cut_staging(stage_row_.data());
  }
  if (party_code_[0] == '\0') return reject(fw::fmsg(party_.blank_msg, nullptr));
  if (!plain_text(rtrimmed(value(kNameField).c_str()))) {
    return reject(fw::fmsg("name_not_text", nullptr));
  }
  std::string refused = check_fields();
  if (!refused.empty()) return reject(refused);
  int df = date_field();
  // A blank date becomes today's and so passes the check below; create_party stores it for new
  // parties only.
  if (blank(df)) values_[static_cast<size_t>(df)] = Today();
  if (fw::datchk(rtrimmed(value(df).c_str()).c_str()) == -1) {
    return reject(fw::fmsg("invalid_date_created", rtrimmed(value(df).c_str()).c_str(), nullptr));
  }
  refused = check_after_date();
  if (!refused.empty()) return reject(refused);
  // An existing party is read again under a lock just before it is changed, so columns the import
  // does not carry keep their current values. If another user holds the row, the record is
  // refused; if the row has gone meanwhile, the party is written as new from an empty row. A trial
  // changes no real row and takes no lock.
  if (live() && exists_) {
    std::string again(static_cast<size_t>(party_.row_length), '\0');
    if (read_party(party_code_, again.data(), 1)) {
      row_ = again;
    } else if (*fw::Geterrcode() == fw::kStatusRowLocked) {
      return reject(fw::fmsg(party_.locked_msg, party_code_, nullptr));
    } else {
      exists_ = 0;
      row_.assign(static_cast<size_t>(party_.row_length), '\0');
    }
  }
}

// Packs up to five contacts, each of three successive fields (name, position, phone), into one
// row. Groups that are blank throughout are skipped and the rest move up: with only the second and
// fourth filled, they go to slots 0 and 1, their names at kNames and kNames + 21. contacts_ stays
// 0 for a deletion or when the import has no contact fields.
void PartyImport::build_contacts() {
  contact_row_.assign(partycont::kRowLength, '\0');
  char code[16];
  std::snprintf(code, sizeof code, "%-8.8s", party_code_);
  put_text(contact_row_.data(), partycont::kCode, 9, code);
  contacts_ = 0;
  int first = first_contact_field();
  if (first < 0 || delete_) return;
  for (int n = 0; n < 5; ++n) {
    int f = first + 3 * n;
    if (blank(f) && blank(f + 1) && blank(f + 2)) continue;
    put_text(contact_row_.data(), partycont::kNames + 21 * contacts_, 20, value(f));
    put_text(contact_row_.data(), partycont::kPositions + 31 * contacts_, 30, value(f + 1));
    put_text(contact_row_.data(), partycont::kPhones + 21 * contacts_, 20, value(f + 2));
    ++contacts_;
  }
}

// Replaces the party's contact row whole, or adds one if there is none. The locking read both
// decides this and places the handle on the row that the rewrite changes.
bool PartyImport::write_contacts(int handle) {
  char key[32];
  std::snprintf(key, sizeof key, "%-8.8s", party_code_);
  std::string stored(partycont::kRowLength, '\0');
  if (ARead(handle, fw::kReadDirect, key, 1, 1, stored.data(), partycont::kRowLength) >= 0) {
    return ARewrite(handle, contact_row_.data(), partycont::kRowLength, 1) >= 0;
  }
  return AWrite(handle, contact_row_.data(), partycont::kRowLength, 1) >= 0;
}

// Builds the party row from values_ and stores it with its contacts. New parties and everything in
// a trial are added, to the trial tables in the second case; otherwise the party is deleted or
// rewritten. Each branch logs its outcome, and the staging row is marked last, so that a rollback
// does not take the mark back.
void PartyImport::create_party() {
  subroutine("create_party");
  const bool is_new = !exists_;
  char* row = row_.data();
  int party_h = party_h_, contact_h = contact_h_;
  if (trial()) {
    trial_party_h_ = AOpen(trial_path_.c_str(), party_.party_dict, fw::kOpenUpdate, nullptr, 0, 0);
    trial_contact_h_ =
        AOpen(contact_trial_path_.c_str(), party_.contact_dict, fw::kOpenUpdate, nullptr, 0, 0);
    party_h = trial_party_h_;
    contact_h = trial_contact_h_;
  }
  char padded[16];
  std::snprintf(padded, sizeof padded, "%-8.8s", party_code_);
  // Width 9 clears bytes 0 to 9, exactly up to the next column at offset 10; that one ends in turn
  // before the name at offset 20.
  put_text(row, 0, 9, padded);
  std::snprintf(padded, sizeof padded, "%-8.8s", value(1).c_str());
  put_text(row, 10, 9, padded);
  // For a deletion, the row keeps the stored contents apart from the code and the marker.
  if (!delete_) {
    const auto& f = fields();
    for (size_t i = 2; i < f.size(); ++i) {
      if (f[i].row_offset < 0) continue;
      // An existing party keeps the date it was created with, whatever the input says.
      if (static_cast<int>(i) == date_field() && !is_new) continue;
      // Such a field keeps the stored value when the input leaves it blank; in a new row the
      // column simply stays empty.
      if (f[i].keep_if_blank && blank(static_cast<int>(i))) continue;
      // A blank field clears its column; any other is taken as it stands.
      put_text(row, f[i].row_offset, f[i].row_width, blank(static_cast<int>(i)) ? "" : values_[i]);
    }
    fill_own_columns(row, is_new);
    // Taken from the finished row and not from the input, so the report shows the name as stored.
    CopyText(party_name_, sizeof party_name_, std::string(row + 20, strnlen(row + 20, 33)));
  }
  build_contacts();

  // The record, its contact row and what a deletion takes with it are one
  // document: a row that cannot be stored refuses the record whole, and
  // nothing of it stays.
  auto refuse_write = [&] {
    // The abort comes before the log line and before mark_staging, so the "F" mark is written
    // after the rollback and survives it.
    document_abort();
    reject(fw::fmsg("write_error", nullptr));
  };
  // A record without contacts leaves a contact row already on file as it is.
  auto contacts_stored = [&] { return contacts_ == 0 || write_contacts(contact_h); };
  if (is_new || trial()) {
    bool erased = true;
    // When the trial replaces, a code that comes twice in the input leaves only its last row in
    // the trial table. The read places the handle on the row that AErase removes.
    if (trial() && trial_replaces()) {
      char key[32];
      std::snprintf(key, sizeof key, "%-8.8s", party_code_);
      std::string old(static_cast<size_t>(party_.row_length), '\0');
      if (ARead(party_h, fw::kReadDirect, key, 1, 1, old.data(), party_.row_length) >= 0) {
        erased = AErase(party_h) >= 0;
      }
    }
    if (!erased || AWrite(party_h, row, party_.row_length, 1) < 0 || *fw::Geterrcode() < 0 ||
        !contacts_stored()) {
      refuse_write();
    } else {
      success_ = -1;
      CopyText(message_, sizeof message_,
               fw::fmsg(delete_ ? party_.deleted_msg
                                : trial() ? party_.accepted_msg : party_.created_msg,
                        nullptr));
      go(&PartyImport::write_log_p, "write_log");
    }
  } else if (delete_) {
    // What depends on the party goes first, then its contact row, then the party itself. A party
    // without a contact row is no error.
    delete_related(party_code_, party_name_);
    char key[32];
    std::snprintf(key, sizeof key, "%-8.8s", party_code_);
    std::string stored(partycont::kRowLength, '\0');
    bool erased = true;
    if (ARead(contact_h_, fw::kReadDirect, key, 1, 1, stored.data(), partycont::kRowLength) >= 0) {
      erased = AErase(contact_h_) >= 0;
    }
    std::snprintf(key, sizeof key, "%-8.8s", party_code_);
    std::string again(static_cast<size_t>(party_.row_length), '\0');
    if (erased &&
        ARead(party_h_, fw::kReadDirect, key, 1, 1, again.data(), party_.row_length) >= 0) {
      erased = AErase(party_h_) >= 0;
    }
    if (!erased) {
      // Must be cleared before the rejection is logged: with delete_ set, write_log_p would
      // otherwise count a deletion instead of an error.
      valid_ = 0;
      refuse_write();
    } else {
      CopyText(message_, sizeof message_, fw::fmsg(party_.deleted_msg, nullptr));
      go(&PartyImport::write_log_p, "write_log");
    }
  } else {
    // Relies on the locked read at the end of validate_party, which left party_h_ on the row to
    // replace.
    if (ARewrite(party_h_, row, party_.row_length, 1) < 0 || *fw::Geterrcode() < 0 ||
        !contacts_stored()) {
      refuse_write();
    } else {
      success_ = -1;
      CopyText(message_, sizeof message_, fw::fmsg(party_.updated_msg, nullptr));
      go(&PartyImport::write_log_p, "write_log");
    }
  }
  // The trial tables are open only while a record is written; check_trial_p opens them afresh for
  // reading.
  if (trial()) {
    if (trial_party_h_ >= 0) fw::dbi_close(trial_party_h_);
    if (trial_contact_h_ >= 0) fw::dbi_close(trial_contact_h_);
    trial_party_h_ = trial_contact_h_ = -1;
  }
  if (!stage_row_.empty()) {
    // A trial leaves accepted rows to do; a failed write is a rejection.
    if (!valid_) {
      mark_staging('F');
    } else if (live()) {
      mark_staging('Y');
    }
  }
}

void PartyImport::mark_staging(char flag) {
  if (stage_h_ < 0 || stage_row_.empty()) return;
  char key[32];
  std::snprintf(key, sizeof key, "%-8.8s", party_code_);
  std::string row(static_cast<size_t>(party_.staging_length), '\0');
  // The row is read again under a lock and only its flag and date are changed, so the rewrite does
  // not put back the older copy in stage_row_. A row no longer found is left unmarked without a
  // message.
  if (ARead(stage_h_, fw::kReadDirect, key, 1, 1, row.data(), party_.staging_length) < 0) return;
  row[static_cast<size_t>(party_.stage_flag_offset)] = flag;
  row[static_cast<size_t>(party_.stage_flag_offset) + 1] = '\0';
  put_text(row.data(), party_.stage_date_offset, 9, Today());
  ARewrite(stage_h_, row.data(), party_.staging_length, 1);
}

// ---------------------------------------------------------------------------
// Reporting

void PartyImport::write_log_p() {
  subroutine("write_log");
  if (delete_ && valid_) {
    ++deleted_;
  } else if (success_) {
    ++created_;
  } else {
    ++errors_;
    valid_ = 0;
  }
  if (silent_run_) {
    silent_write((std::string(fw::fmsg("silent_message", party_code_, message_, nullptr)) + "\n")
                     .c_str());
  } else {
    fw::printfld("message_line", party_.party_field, party_code_, party_.name_field, party_name_,
                 "reason", message_, nullptr);
  }
}

void PartyImport::progress_msg_p() {
  subroutine("progress_msg");
  if (silent_run_) return;
  const char* label = fw::fmsg(trial() && !trial_converted_ ? "accepted" : "created", nullptr);
  std::string coa = label;
  fw::putfield("main", "create_or_accept", coa.c_str(), "lines_read", Counter(lines_read_).c_str(),
               party_.import.created_field, Counter(created_).c_str(), party_.deleted_field,
               Counter(deleted_).c_str(), "no_errors", Counter(errors_).c_str(), nullptr);
  fw::scrflush(1);
}

// Offers to turn a finished trial into a real import; key 9 accepts, and any other answer leaves
// the real tables unchanged. The trial rows are applied to the party table one after another, each
// with its contact row, and rejected records are not among them.
void PartyImport::check_trial_p() {
  subroutine("check_trial");
  trial_converted_ = 0;
  if (silent_run_ || !trial()) return;
  fw::fkeys(msg_join("1", "9_convert", nullptr), nullptr);
  fw::allowkey(1, 9, 0);
  int key = fw::poplist(fw::fmsg(errors_ ? "trial_invalid" : "trial_valid", nullptr), nullptr);
  fw::allowkey(0);
  fw::fkeys("", nullptr);
  if (key != 9) return;
  // The rows are counted again as they are really written; the lines read and the errors of the
  // trial stay as they were.
  created_ = deleted_ = 0;
  fw::putfield("main", "create_or_accept", fw::fmsg("created", nullptr), nullptr);
  // The whole conversion is one transaction.
  fw::dbi_beginx();
  int trial_h = AOpen(trial_path_.c_str(), party_.party_dict, fw::kOpenRead, nullptr, 0, 0);
  int trial_c = AOpen(contact_trial_path_.c_str(), party_.contact_dict, fw::kOpenRead, nullptr, 0, 0);
  std::string row(static_cast<size_t>(party_.row_length), '\0');
  std::string stored(static_cast<size_t>(party_.row_length), '\0');
  std::string contact(partycont::kRowLength, '\0');
  std::string stored_contact(partycont::kRowLength, '\0');
  // A row that cannot be stored ends the run with nothing converted.
  auto need = [&](int status) {
    if (status < 0) database_failure("database_error");
  };
  std::vector<std::string> rows;
  char first[32] = {};
  for (int mode = fw::kReadFirst;
       trial_h >= 0 && ARead(trial_h, mode, first, 1, 0, row.data(), party_.row_length) >= 0;
       mode = fw::kReadNext) {
    rows.push_back(row);
  }
  for (auto& r : rows) {
    CopyText(party_code_, sizeof party_code_, rtrimmed(std::string(r.data(), strnlen(r.data(), 8)).c_str()));
    CopyText(party_name_, sizeof party_name_, std::string(r.data() + 20, strnlen(r.data() + 20, 33)));
    const bool deleting = std::strncmp(r.data() + 10, "*DELETE*", 8) == 0;
    char k[32];
    std::snprintf(k, sizeof k, "%-8.8s", party_code_);
    // Reads under a lock, which also places the handle for the rewrite or the erase below.
    bool present = ARead(party_h_, fw::kReadDirect, k, 1, 1, stored.data(), party_.row_length) >= 0;
    if (!present) {
      // A deletion whose party has already gone from the real table does nothing and is not
      // counted.
      if (!deleting) {
        need(AWrite(party_h_, r.data(), party_.row_length, 1));
        ++created_;
      }
    } else if (!deleting) {
      need(ARewrite(party_h_, r.data(), party_.row_length, 1));
      ++created_;
    } else {
      need(AErase(party_h_));
      ++deleted_;
    }
    std::snprintf(k, sizeof k, "%-8.8s", party_code_);
    bool has_contact = ARead(contact_h_, fw::kReadDirect, k, 1, 1, stored_contact.data(),
                             partycont::kRowLength) >= 0;
    if (deleting) {
      if (has_contact) need(AErase(contact_h_));
      if (present) delete_related(party_code_, party_name_);
    } else {
      std::snprintf(k, sizeof k, "%-8.8s", party_code_);
      if (trial_c >= 0 &&
          ARead(trial_c, fw::kReadDirect, k, 1, 0, contact.data(), partycont::kRowLength) >= 0) {
        if (has_contact) {
          need(ARewrite(contact_h_, contact.data(), partycont::kRowLength, 1));
        } else {
          need(AWrite(contact_h_, contact.data(), partycont::kRowLength, 1));
        }
      } else if (has_contact) {
        // The trial holds no contact row for this party, so the stored one stays; the lock taken
        // by the read above has to be released by hand, as no write follows.
        fw::dbi_unlock(contact_h_);
      }
    }
    // create_party left accepted rows unmarked during the trial, so they are marked as done here,
    // within the same transaction.
    if (stage_h_ >= 0) mark_staging('Y');
  }
  if (trial_h >= 0) fw::dbi_close(trial_h);
  if (trial_c >= 0) fw::dbi_close(trial_c);
  if (fw::dbi_commitx() < 0) database_failure("database_error");
  fw::putfield("main", party_.import.created_field, Counter(created_).c_str(),
               party_.deleted_field, Counter(deleted_).c_str(), nullptr);
  // Set only after the commit. From here on the run counts as live: the files are moved and the
  // progress and totals say "created".
  trial_converted_ = -1;
}

void PartyImport::renam_files_p() {
  subroutine("renam_files");
  // After a trial that was not converted the files stay in the import directory, ready for the
  // real run.
  if (trial() && !trial_converted_) return;
  char key[32] = {};
  char row[kImportListRowLength];
  for (int mode = fw::kReadFirst;
       fw::dbi_read(list_handle_, mode, key, 1, 0, row, kImportListRowLength);
       mode = fw::kReadNext) {
    const std::string name = row_file_name(row);
    // Files held by another run are on this run's list too; moving them is left to that run.
    if (left_to_other_run(name)) continue;
    move_to_done(import_dir_, name);
  }
}

void PartyImport::print_totals_p() {
  subroutine("print_totals");
  std::string coa = fw::fmsg(trial_converted_ || !trial() ? "created" : "accepted", nullptr);
  if (!silent_run_ && trial()) {
    // The report tells a trial with errors from one without; the system log below only notes
    // whether the trial was converted.
    const char* id = trial_converted_ ? "trial_convert" : errors_ ? "trial_error" : "trial_only";
    fw::printfld("trial_message", "trial_message", fw::fmsg(id, nullptr), nullptr);
  }
  // The clock is read again, because these cells still hold the start time and are printed below
  // as the end time.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  int log = fw::sysopen();
  // A system log that cannot be opened is passed over; the totals still go to the silent log or
  // the report.
  if (log >= 0) {
    fw::useprint("sysform", log);
    if (trial()) {
      fw::printfld("sys_trial_message", "trial_message",
                   fw::fmsg(trial_converted_ ? "trial_convert" : "trial_only", nullptr), nullptr);
    }
    fw::printfld("sys_tail", "end_date", fw::Getsyspdate(), "end_time", fw::Getsystime(),
                 "create_or_accept", coa.c_str(), "lines_read", Counter(lines_read_).c_str(),
                 party_.import.created_field, Counter(created_).c_str(), party_.deleted_field,
                 Counter(deleted_).c_str(), "no_errors", Counter(errors_).c_str(), nullptr);
    fw::endprint("sysform");
    fw::sysclose(log);
  }
  if (silent_run_) {
    silent_write((std::string(fw::fmsg("rec_read", Counter(lines_read_).c_str(), nullptr)) + "\n").c_str());
    silent_write((std::string(fw::fmsg("rec_accepted", Counter(created_).c_str(), nullptr)) + "\n").c_str());
    silent_write((std::string(fw::fmsg("rec_err", Counter(errors_).c_str(), nullptr)) + "\n").c_str());
    silent_write((end_line() + "\n\n").c_str());
  } else {
    fw::printfld("totals", "create_or_accept", coa.c_str(), "lines_read", Counter(lines_read_).c_str(),
                 party_.import.created_field, Counter(created_).c_str(), party_.deleted_field,
                 Counter(deleted_).c_str(), "no_errors", Counter(errors_).c_str(), nullptr);
    // The print form is finished before the spool that carries it is closed; both were opened in
    // form_dialogue_p, hence only for attended runs.
    fw::endprint("print_form");
    fw::spoolcl(spool_, output_);
  }
}

}  // namespace tp
