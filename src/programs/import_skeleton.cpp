/*
 * Runs a batch import of text files from start to end, either unattended from the command line or
 * through a form. main_body fixes the order: settings, tables, choice of files, the file loop, the
 * commit, the trial question, the move of finished files and the totals. For each line file_loop
 * calls validate_invoice and then, if line_valid_ is set, create_invoice; a header line or the end
 * of the file closes the document before it. Documents are savepoints inside a larger transaction,
 * the commit group, and the read position is stored with the group so that a later run can resume.
 */
#include "programs/import_skeleton.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/calendar.h"
#include "foundation/closeall.h"
#include "foundation/fixed_format.h"
#include "foundation/general_helpers.h"
#include "foundation/posting_period.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "framework/user.h"
#include "nominal/nl_code_validate.h"
#include "programs/interface_files.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// The nominal validation context of the run.
nl_valid_ctx g_nl_ctx;

// Cuts the text to size - 1 characters, ends it with a NUL and takes null as empty. Source and
// destination must not overlap, so callers that trim a field in place pass a temporary string.
void CopyText(char* destination, int size, const char* text) {
  std::snprintf(destination, static_cast<size_t>(size), "%s", text ? text : "");
}

// True when `text` holds nothing but blanks.
bool Blank(const char* text) { return text == nullptr || rtrimmed(text).empty(); }

// "%6d" of `value`: its digits (and sign) right-aligned in six characters,
// more when it is longer.
void CounterText(char (&text)[16], int value) {
  // Sixteen characters hold the longest int, eleven with its sign. For 42, n is 2 and pad is 4,
  // giving four blanks and "42"; a number of six or more characters gets no padding.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const int n = static_cast<int>(end - digits);
  const int pad = n < 6 ? 6 - n : 0;
  std::memset(text, ' ', static_cast<size_t>(pad));
  std::memcpy(text + pad, digits, static_cast<size_t>(n));
  text[pad + n] = '\0';
}

}  // namespace

// Returns false only when the file ends before a single character is read; an empty line returns
// true with an empty text. The last line needs no line feed. The unlocked reads require that no
// other thread uses the stream.
bool read_input_line(FILE* file, char* line, int size, bool* overlong) {
  *overlong = false;
  int n = 0;
  int c = getc_unlocked(file);
  if (c == EOF) return false;
  // The physical line is read to its line feed whatever its length (a NUL
  // byte or a carriage return inside it included), so that nothing of it is
  // ever read as a line of its own; what does not fit is dropped.
  bool cr_last = false;  // the character before the line feed was a kept CR
  long length = 0;       // characters of the line, its line end not counted
  for (; c != EOF && c != '\n'; c = getc_unlocked(file)) {
    ++length;
    if (n < size - 1) line[n++] = static_cast<char>(c);
    cr_last = c == '\r';
  }
  // One carriage return before the line feed (or the end of the file) is
  // part of the line end, not of the line.
  if (cr_last) {
    --length;
    // The carriage return is taken out of the text only if it was stored. With size 5, "abc" and a
    // CR give n 4 and length 3, so n drops to 3; "abcd" and a CR give n 4 and length 4, the CR
    // never fitted, and the line is not overlong.
    if (n == length + 1) --n;
  }
  line[n] = '\0';
  if (length > size - 1) *overlong = true;
  return true;
}

// Takes three positional parameters: file name, batch and type. One that is absent or null reads
// as empty, so the rest of the constructor needs no check of argc.
ImportSkeleton::ImportSkeleton(const ImportNames& names, int argc, char** argv)
    : names_(names), progress_(std::make_unique<ImportProgress>(names.program_code)) {
  auto param = [&](int i) -> const char* { return i < argc && argv[i] ? argv[i] : ""; };
  std::snprintf(file_name_, 31, "%.30s", param(0));
  // Trailing blanks go before the name is tested below, so a name of blanks alone counts as no
  // name and leads to the form.
  std::string f = rtrimmed(file_name_);
  CopyText(file_name_, sizeof file_name_, f.c_str());
  std::snprintf(batch_, sizeof batch_, "%.8s", param(1));
  char type = static_cast<char>(std::toupper(static_cast<unsigned char>(param(2)[0])));
  // Anything but a C, in either case, becomes F, an empty parameter included.
  ascii_type_[0] = type == 'C' ? 'C' : 'F';
  // A file name on the command line makes the run silent. Flags here hold -1 for true and 0 for
  // false, so test them for nonzero and never compare them with 1.
  silent_run_ = file_name_[0] != '\0' ? -1 : 0;
  int limit = std::atoi(fw::setting("commit_group", "500").c_str());
  // Zero, a negative number or a text that is no number gives 1: each document is then committed
  // by itself.
  group_limit_ = limit > 0 ? limit : 1;
  double seconds = std::atof(fw::setting("commit_seconds", "0.25").c_str());
  // Zero is kept and switches the time limit off, because document_commit tests it for being above
  // zero. A negative value falls back to a quarter of a second.
  group_seconds_ = seconds >= 0 ? seconds : 0.25;
}

ImportSkeleton::~ImportSkeleton() = default;

int ImportSkeleton::run_import() { return run(&ImportSkeleton::main_body); }

// ---------------------------------------------------------------------------
// Main body

void ImportSkeleton::start_run() {
  // Set first, so that the checks below already run in the right mode.
  fw::set_unattended(silent_run_ != 0);
  // A form that nobody can answer is a usage error, found before anything is
  // read; a database the run cannot write ends it before it reads any input
  // (it would otherwise read nothing and look like a run that found nothing).
  if (!silent_run_) fw::require_input_source();
  std::string unwritable;
  if (!fw::db_check_company(true, &unwritable)) {
    fw::aborterr(fw::fmsg("database_unwritable", unwritable.c_str(), nullptr));
  }
  int sysdir = AOpen("sysdir.m", nullptr, fw::kOpenRead, nullptr, 0, 0);
  fw::setapp(names_.ledger, names_.application, 10);
  char ledger_key[8];
  std::snprintf(ledger_key, sizeof ledger_key, "%s", names_.ledger);
  for (char* p = ledger_key; *p; ++p) *p = static_cast<char>(std::toupper(*p));
  if (sysdir >= 0) {
    // Both keys are read into the same field, the ledger's own first and CO second. The window
    // title is used only when the field is still empty after them.
    fw::t_rdsys(sysdir, ledger_key, company_name_, 1, 1);
    fw::t_rdsys(sysdir, "CO", company_name_, 1, 1);
    fw::dbi_close(sysdir);
  }
  if (company_name_[0] == '\0') CopyText(company_name_, sizeof company_name_, fw::gwdtitle());

  if (!silent_run_) {
    fw::blkscn();
    fw::openform("main");
  }
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
}

// The order of the steps is the contract here. Settings come before the tables because they supply
// the directories, the trial question needs all documents committed, and the work tables can be
// dropped only after check_trial and renam_files have read them.
void ImportSkeleton::main_body() {
  start_run();
  gosub(&ImportSkeleton::read_syskeys, "read_syskeys");

  if (!silent_run_) fw::header(names_.version_label, company_name_, period_line_, period_dates_);
  std::snprintf(effective_date_, sizeof effective_date_, "%.9s", fw::Getsysdate());
  gosub(&ImportSkeleton::open_files, "open_files");

  if (!silent_run_) {
    fw::getinitval("main", "file_name", file_name_, sizeof file_name_);
    fw::getinitval("main", "batch", batch_, sizeof batch_);
    fw::getinitval("main", "trial_run", trial_run_, sizeof trial_run_);
    fw::getinitval("main", "ascii_type", ascii_type_, sizeof ascii_type_);
    fw::getinitval("main", "effective_date", effective_date_, sizeof effective_date_);
    fw::getinitval("main", "bank", bank_, sizeof bank_);
    // Comes after the form defaults, which could otherwise bring in another type.
    if (fixed_type_only()) std::strcpy(ascii_type_, "F");
    form_dialogue();
  } else {
    if (fixed_type_only()) std::strcpy(ascii_type_, "F");
    // The name is appended to import_dir_ later, so it has to be a bare file name before anything
    // is listed.
    if (!bare_file_name(file_name_)) {
      setup_failure(fw::fmsg("invalid_file_name", file_name_, nullptr), false);
    }
    if (list_files() == 0) {
      silent_write((std::string(fw::fmsg("no_files", nullptr)) + "\n\n").c_str());
      // A run with post still posts what earlier runs left unposted.
      close_all();
      before_finish();
      // The end line must be written while silent_log_ is still open, since silent_write does
      // nothing without it.
      std::string end = end_line();
      silent_write((end + "\n\n").c_str());
      run_log_message(end.c_str());
      silent_log_.reset();
      close_all();
      drop_work_tables();
      print_summary();
      fw::finish(0);
    }
    silent_write((std::string(period_line_) + "\n\n").c_str());
    run_log_message(period_line_);
    // A number is drawn only after files were found, so an unattended run with nothing to read
    // leaves the last-number key as it was.
    if (!batch_from_file_) gosub(&ImportSkeleton::get_next_batch, "get_next_batch");
    after_report_open();
  }

  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  // A run log that cannot be opened gives a negative handle; the start entry is then left out and
  // the import goes on.
  int log = fw::sysopen();
  if (log >= 0) {
    fw::useprint("sysform", log);
    fw::printfld("sys_head", "start_date", fw::Getsyspdate(), "start_time", fw::Getsystime(),
                 nullptr);
    fw::endprint("sysform");
    fw::sysclose(log);
  }

  doc_no_[0] = party_[0] = last_bank_[0] = '\0';
  CopyText(import_dir_, sizeof import_dir_, rtrimmed(import_dir_).c_str());
  created_ = lines_read_ = 0;  // errors_ holds the duplicate files counted so far
  file_loop();
  after_file_loop();
  // Every document is committed before the trial conversion and before any
  // file moves to the done directory.
  commit_group();

  gosub(&ImportSkeleton::progress_msg, "progress_msg");
  // Must come before renam_files and print_totals: both look at trial_converted_, the first to
  // decide whether files move, the second to choose its wording.
  gosub(&ImportSkeleton::check_trial, "check_trial");
  before_renames();
  gosub(&ImportSkeleton::renam_files, "renam_files");
  progress_->release();
  // The list has served file_loop and renam_files by now. Clearing the handle keeps
  // drop_work_tables from closing it a second time.
  fw::dbi_close(list_handle_);
  list_handle_ = -1;
  drop_work_tables();
  gosub(&ImportSkeleton::progress_msg, "progress_msg");
  // Follows the renames, so that their messages stand in the log or report before the totals and
  // the end line.
  gosub(&ImportSkeleton::print_totals, "print_totals");
  end_run();
}

void ImportSkeleton::end_run() {
  // With no document and no group open this returns at once; main_body has normally committed
  // already.
  commit_group();
  if (nl_installed_) nl_files_close(&g_nl_ctx);
  close_all();
  before_finish();
  // The log is closed after before_finish, which can still write to it.
  silent_log_.reset();
  after_close();
  print_summary();
  // A file that could not be moved to the done directory: the run did not
  // do its whole job.
  fw::finish(files_stayed_ > 0 ? 1 : 0);
}

void ImportSkeleton::print_summary(const char* created, const char* refused,
                                   const char* posted) {
  // Only a silent run prints the summary, one line on standard output. The three words are the
  // caller's names for the counts, so the same line can speak of different kinds of documents.
  if (!silent_run_) return;
  progress_line(true);
  std::string log = std::string(import_dir_) + rtrimmed(audit_name_);
  // A relative log path is completed with the company directory, so the printed path is absolute
  // whenever that directory is.
  if (!log.empty() && log[0] != '/') log = fw::company_dir() + "/" + log;
  const std::string posting =
      posted_ >= 0 ? ", " + std::to_string(posted_) + " " + posted : std::string();
  std::printf("%s: %d lines read, %d %s, %d %s%s; log %s\n", fw::getprog(), lines_read_, created_,
              created, errors_, refused, posting.c_str(), log.c_str());
  std::fflush(stdout);
}

void ImportSkeleton::progress_line(bool done) {
  // The state is shared by all calls in the process. A zero time point in `last` marks that
  // nothing has been timed yet.
  static bool shown = false;
  static auto last = std::chrono::steady_clock::time_point();
  // Asked once: this is called for every line read.
  static const bool terminal = isatty(STDERR_FILENO) != 0;
  if (!silent_run_ || !terminal) return;
  if (done) {
    // The progress text ends without a line feed, so one is written before other output, but only
    // if a text was shown.
    if (shown) std::fputs("\n", stderr);
    shown = false;
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // With calls at 0, 0.4 and 1.1 seconds, the first only starts the clock, the second is too early
  // and the third prints. After that at most one line a second appears, each written over the last
  // by its carriage return.
  if (shown && now - last < std::chrono::seconds(1)) return;
  // The first line waits a second too: a short run shows none.
  if (!shown && last == std::chrono::steady_clock::time_point()) {
    last = now;
    return;
  }
  if (now - last < std::chrono::seconds(1)) return;
  last = now;
  shown = true;
  std::fprintf(stderr, "\r%s: %d lines read, %d documents created, %d refused", fw::getprog(),
               lines_read_, created_, errors_);
  std::fflush(stderr);
}

void ImportSkeleton::drop_work_tables() {
  // Called on several ways out of the run, also before open_files has run. A negative handle or an
  // empty path means the table was never made, and its step is skipped. The list is closed before
  // it is dropped.
  if (list_handle_ >= 0) fw::dbi_close(list_handle_);
  list_handle_ = -1;
  if (!list_path_.empty()) fw::dbi_drop(list_path_.c_str(), 0);
  if (!trial_path_.empty()) fw::dbi_drop(trial_path_.c_str(), 0);
}

void ImportSkeleton::form_dialogue() {
  for (;;) {
    *fw::Getfnkey() = 0;
    // Fields are numbered afresh on each pass, because the settings decide which of them exist.
    // The final n is both the number of fields and the upper limit for start_field_.
    int n = 0;
    fw::usefield(++n, "path_name", 0, path_name_, "S30");
    fw::usefield(++n, "file_name", 0, file_name_, "S30");
    if (!fixed_type_only()) fw::usefield(++n, "ascii_type", 0, ascii_type_, "U1");
    own_fields(&n);
    fw::usefield(++n, "trial_run", 0, trial_run_, "L1");
    add_form_fields(&n);
    char batch_picture[8];
    // The picture carries the width of the batch number: a batch_width of 6 gives "S6".
    std::snprintf(batch_picture, sizeof batch_picture, "S%d", names_.batch_width);
    if (!batch_from_file_) fw::usefield(++n, "batch", 0, batch_, batch_picture);
    if (!eff_from_file_) fw::usefield(++n, "effective_date", 0, effective_date_, "D8");
    if (names_.bank_file_key && !bank_from_file_) fw::usefield(++n, "bank", 0, bank_, "S16");
    fw::useform("main");
    if (special_message()[0]) fw::putfield("main", "special_msg", special_message(), nullptr);
    if (batch_from_file_) {
      fw::fkeys(msg_join("1", "9", nullptr), nullptr);
      fw::allowkey(9, 1, 0);
    } else {
      fw::fkeys(msg_join("f1_f6_f9", nullptr), nullptr);
      fw::allowkey(9, 1, 6, 0);
      fw::putfield("main", "batch_no_prompt", fw::fmsg("batch_no_prompt", nullptr), nullptr);
    }
    if (!eff_from_file_) {
      fw::putfield("main", "eff_date_prompt", fw::fmsg("eff_date_prompt", nullptr), nullptr);
    }
    if (names_.bank_file_key && !bank_from_file_) {
      fw::putfield("main", "bank_prompt", fw::fmsg("bank_prompt", nullptr), nullptr);
    }
    // A start field left from an earlier pass, or never set, may lie outside this form; the cursor
    // then goes to the first field.
    if (start_field_ < 1 || start_field_ > n) start_field_ = 1;
    fw::WRecordSourceLocation("GET", __FILE__, __LINE__);
    int key = fw::get(n, start_field_, 0);
    // Key 6 fetches a number only while the batch field is empty, so a number already typed or
    // drawn is not replaced and none is used up needlessly. The form is then shown again with the
    // new number.
    if (key == 6 && !batch_from_file_ && rtrimmed(batch_).empty()) {
      gosub(&ImportSkeleton::get_next_batch, "get_next_batch");
      continue;
    }
    // Leaving the form is a normal end with status 0. The work tables exist already, since
    // open_files runs before the form, so they have to be dropped here.
    if (key == 1) {
      close_all();
      drop_work_tables();
      fw::finish(0);
    }
    if (key != 9) continue;
    fw::fkeys("", nullptr);
    fw::scrflush(1);
    // When a check refuses the form, the loop shows it again with the cursor at the field that
    // form_checks put into start_field_.
    if (form_checks()) return;
  }
}

// The first check that fails shows its message, sets start_field_ and returns false. The file list
// and the report come last, so a refused form opens no spool file.
bool ImportSkeleton::form_checks() {
  auto refuse_at = [&](const char* field, const char* id, const char* arg) {
    fw::fpopmsg(id, arg, nullptr);
    // A field that is not on the form gives no positive number; the cursor then falls back to
    // field 1.
    int n = fw::getfieldno(field, 0);
    start_field_ = n > 0 ? n : 1;
    return false;
  };
  if (!batch_from_file_ && rtrimmed(batch_).empty()) {
    return refuse_at("batch", "must_enter_batch_no", nullptr);
  }
  if (rtrimmed(file_name_).empty()) return refuse_at("file_name", "must_enter_file_name", nullptr);
  if (!bare_file_name(file_name_)) return refuse_at("file_name", "invalid_file_name", file_name_);
  if (!valid_type(ascii_type_[0])) {
    return refuse_at("ascii_type", "invalid_ascii_type", nullptr);
  }
  if (trial_run_[0] != 'n' && trial_run_[0] != 'y') {
    return refuse_at("trial_run", "invalid_trial", nullptr);
  }
  // own_check returns a message id, or null when it has no objection, and may point own_field at
  // another field to place the cursor there.
  const char* own_field = "file_name";
  if (const char* id = own_check(&own_field)) return refuse_at(own_field, id, nullptr);
  if (!eff_from_file_) {
    char period[4] = {}, yy[4] = {}, message[256] = {};
    int cal = calendar_table();
    // The date must pass two tests: the calendar has to turn it into a period and year, and these
    // have to lie in the range this user may post to.
    bool found = cal >= 0 && cal_date_lookup(effective_date_, period, yy, calendar_name_, cal);
    if (!found) {
      fw::poplist(fw::fmsg("post_period_error", nullptr), nullptr);
      int f = fw::getfieldno("effective_date", 0);
      start_field_ = f > 0 ? f : 1;
      return false;
    }
    if (!check_posting_period(nl_installed_, posting_range_, ledger_period_, ledger_year_, period,
                              yy, message)) {
      fw::poplist(message, nullptr);
      int f = fw::getfieldno("effective_date", 0);
      start_field_ = f > 0 ? f : 1;
      return false;
    }
  }
  if (names_.bank_file_key && !bank_from_file_) {
    std::string bank = rtrimmed(bank_);
    char key[32];
    std::snprintf(key, sizeof key, "%s", bank.c_str());
    int h = AOpen((std::string(ledger_dir_) + "cbbank.m").c_str(), nullptr, fw::kOpenRead, nullptr,
                  0, 0);
    // The read passes no row buffer, since only the existence of the key matters. An empty bank is
    // refused below even if the read succeeds.
    bool ok = h >= 0 && ARead(h, fw::kReadDirect, key, 1, 0, nullptr, 0) >= 0;
    if (h >= 0) fw::dbi_close(h);
    if (bank.empty() || !ok) return refuse_at("bank", "invalid_bank", bank.c_str());
  }
  if (list_files() == 0) {
    fw::fpopmsg("no_files", nullptr);
    // The file name is the second field that form_dialogue defines.
    start_field_ = 2;
    return false;
  }
  if (report_on()) {
    fw::spoolopn(fw::kSpoolReport, fw::getprog(), &spool_, &output_, names_.report_id);
    fw::useprint("print_form", spool_);
    fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
    fw::printfld("top_header", "start_date", fw::Getsyspdate(), "start_time", fw::Getsystime(),
                 nullptr);
  }
  // Called on both ways into the run: here once the form is accepted, and in main_body for a
  // silent run.
  after_report_open();
  return true;
}

int ImportSkeleton::list_files() {
  char dir[32];
  CopyText(dir, sizeof dir, import_dir_);
  char pattern[32];
  CopyText(pattern, sizeof pattern, file_name_);
  // Fills the table behind list_handle_ for this directory and name pattern; zero means no file
  // was found. file_loop and renam_files both walk this table, so they see the same files in the
  // same order.
  return list_import_files(dir, pattern, list_handle_);
}

std::string ImportSkeleton::row_file_name(const char* row) {
  // A full row need not end in a NUL, so its length is limited before it becomes a string.
  return rtrimmed(std::string(row, strnlen(row, kImportListRowLength)).c_str());
}

// Each listed file passes through naming check, claim, opening and line loop. Once before_file has
// been called, after_file follows on every way on to the next file; a bad name or a refused claim
// skips both.
void ImportSkeleton::file_loop() {
  char key[32] = {};
  char row[kImportListRowLength];
  for (int mode = fw::kReadFirst;
       fw::dbi_read(list_handle_, mode, key, 1, 0, row, kImportListRowLength);
       mode = fw::kReadNext) {
    std::string name = row_file_name(row);
    // Clears what the previous file left, so that its last document or error state cannot appear
    // in the messages of this one.
    doc_no_[0] = party_[0] = '\0';
    end_of_doc_ = 0;
    total_ = 0;
    line_valid_ = -1;
    header_valid_ = success_ = 0;
    line_state_ = 0;
    if (!bare_file_name(name.c_str())) {
      message_[0] = '\0';
      CopyText(message_, sizeof message_, fw::fmsg("invalid_file_name", name.c_str(), nullptr));
      // success_ is 0 here, so write_log counts the message as an error.
      gosub(&ImportSkeleton::write_log, "write_log");
      continue;
    }
    std::string path = std::string(import_dir_) + name;
    if (!claim_file(name, path)) continue;
    before_file(name);
    fw::InputRefusal why = fw::InputRefusal::kNone;
    fw::TextFile in(fw::open_input_file(import_dir_, name, &why));
    // Noted for every refusal, the silent ones included, so that move_to_done leaves the file
    // where it is.
    if (!in) note_unread(name);
    if (!in && why != fw::InputRefusal::kCannotOpen) {
      refuse_input_file(path, why);
      after_file(name);
      continue;
    }
    if (!in) {
      // Reported in both modes and counted as an error.
      if (!silent_run_) {
        if (report_on()) {
          std::string text = "\nCannot open file " + path + "\n\n";
          fw::print_text(output_, text.c_str());
        }
      } else {
        CopyText(message_, sizeof message_, fw::fmsg("cannot_open_file", path.c_str(), nullptr));
        silent_write((std::string("              ") + "              " + message_ + "\n").c_str());
      }
      ++errors_;
      after_file(name);
      continue;
    }
    if (report_on() && !silent_run_) {
      fw::printfld("header", "batch_number", batch_, "input_file", path.c_str(), nullptr);
    }
    bool overlong = false;
    // A file resumed after its committed part has no header line left to skip.
    if (begin_progress(name, path, in.get()) == 0 &&
        syskey_yes(names_.skip_header_key, "00")) {
      // The heading line is read and dropped without being counted in lines_read_.
      read_input_line(in.get(), line_, sizeof line_, &overlong);
    }
    // The position is noted before each read, so line_start_ points at the line in hand while it
    // is processed. When the read meets the end of the file, it holds the end position, which
    // end_file receives below.
    while (note_line_start(in.get()) &&
           read_input_line(in.get(), line_, sizeof line_, &overlong)) {
      // Empty lines are passed over without being counted. An overlong line goes on even if its
      // text starts with a NUL byte.
      if (line_[0] == '\0' && !overlong) continue;
      // amount_too_long keeps only the first message of a line, so the text has to be emptied for
      // each new line.
      long_amount_.clear();
      if (overlong) {
        // Never split into a second record: the line is refused and, when
        // it was a header, its details have no document to join.
        ++lines_read_;
        if (line_[0] == 'D' && !header_valid_) {
          // A detail line of no document is passed over, long or not.
          gosub(&ImportSkeleton::progress_msg, "progress_msg");
          continue;
        }
        if (line_[0] == 'H') {
          // Even a refused header ends the document before it. With header_valid_ cleared,
          // create_invoice then makes no detail rows from the lines that follow.
          end_of_doc_ = -1;
          gosub(&ImportSkeleton::end_of_document, end_of_document_name());
          header_valid_ = 0;
          // The refusal is no line of the document before it.
          doc_no_[0] = party_[0] = '\0';
        } else {
          // Other overlong lines do not end the open document; the refusal is left in line_state_
          // instead.
          line_state_ = -1;
        }
        char width[16];
        std::snprintf(width, sizeof width, "%d", static_cast<int>(sizeof line_) - 1);
        CopyText(message_, sizeof message_, fw::fmsg("line_too_long", width, nullptr));
        gosub(&ImportSkeleton::write_log, "write_log");
        gosub(&ImportSkeleton::progress_msg, "progress_msg");
        continue;
      }
      if (!silent_run_) {
        char shown[18];
        std::snprintf(shown, sizeof shown, "%.17s", line_);
        fw::putfield("main", "processing", shown, nullptr);
        fw::scrflush(1);
      }
      ++lines_read_;
      gosub(&ImportSkeleton::validate_invoice, "validate_invoice");
      // validate_invoice starts from invalid and write_log clears the flag on a refusal, so a line
      // reaches the create step only if its check has set line_valid_.
      if (line_valid_) gosub(&ImportSkeleton::create_invoice, "create_invoice");
      gosub(&ImportSkeleton::progress_msg, "progress_msg");
    }
    // No header line follows the last document of a file, so it is ended here.
    end_of_doc_ = -1;
    gosub(&ImportSkeleton::end_of_document, end_of_document_name());
    progress_->end_file(line_start_);
    in.reset();
    after_file(name);
  }
}

bool ImportSkeleton::note_line_start(FILE* in) {
  // Returns true in all cases so that it can stand in the loop condition ahead of the read.
  line_start_ = std::ftell(in);
  return true;
}

long ImportSkeleton::begin_progress(const std::string& name, const std::string& path, FILE* in) {
  // commit_group passes line_start_ on as a position reached, so the value from the previous file
  // must not survive into this one.
  line_start_ = 0;
  const long offset = progress_->begin_file(name, path, in);
  // Zero means the file is read from its beginning. A positive offset means part of it was
  // committed before, which is reported, and file_loop then skips no heading line.
  if (offset > 0) {
    const std::string text = fw::fmsg("file_resumed", path.c_str(), std::to_string(offset).c_str(),
                                      nullptr);
    if (silent_run_) {
      silent_write((text + "\n").c_str());
    } else if (report_on()) {
      fw::print_text(output_, (text + "\n").c_str());
    }
    run_log_message(text.c_str());
  }
  return offset;
}

bool ImportSkeleton::claim_file(const std::string& name, const std::string& path) {
  if (progress_->claim(path)) return true;
  // A file held by another run is not an error and errors_ stays as it is. The name is remembered
  // so that renam_files does not move a file this run never read.
  other_runs_.push_back(name);
  const char* text = fw::fmsg("file_in_use", path.c_str(), nullptr);
  if (silent_run_) {
    silent_write((std::string(text) + "\n").c_str());
  } else if (report_on()) {
    fw::print_text(output_, (std::string(text) + "\n").c_str());
  }
  run_log_message(text);
  return false;
}

bool ImportSkeleton::left_to_other_run(const std::string& name) const {
  return std::find(other_runs_.begin(), other_runs_.end(), name) != other_runs_.end();
}

// ---------------------------------------------------------------------------
// Line dispatcher

void ImportSkeleton::validate_invoice() {
  subroutine("validate_invoice");
  // The line is invalid until a check says otherwise.
  line_valid_ = 0;
  if (line_[0] == 'H') {
    // The previous document is ended before validate_hdr puts the new header into the shared
    // fields. For the lines H, D, D, H, the second H first completes the document of the first.
    end_of_doc_ = -1;
    gosub(&ImportSkeleton::end_of_document, end_of_document_name());
    gosub(&ImportSkeleton::validate_hdr, "validate_hdr");
  } else if (line_[0] == 'D') {
    gosub(&ImportSkeleton::validate_det, "validate_det");
  } else {
    char c[2] = {line_[0], '\0'};
    CopyText(message_, sizeof message_, fw::fmsg("invalid_line_type", c, nullptr));
    gosub(&ImportSkeleton::write_log, "write_log");
  }
}

void ImportSkeleton::create_invoice() {
  subroutine("create_invoice");
  if (line_[0] == 'H') {
    // A header is created only after its own check passed, because file_loop tests line_valid_. A
    // valid detail still needs a valid header, or it would have no document to belong to.
    gosub(&ImportSkeleton::create_hdr, "create_hdr");
  } else if (header_valid_) {
    gosub(&ImportSkeleton::create_det, "create_det");
  }
}

// ---------------------------------------------------------------------------
// Keys and tables

void ImportSkeleton::read_syskeys() {
  // Reads all settings through one open sysdir handle, which is closed on the way out. Results of
  // optional keys are ignored; a required key that is not found goes to missing_key, which ends
  // the run.
  subroutine("read_syskeys");
  int sysdir = AOpen("sysdir.m", nullptr, fw::kOpenRead, nullptr, 0, 0);
  fw::t_rdsys(sysdir, names_.files_key, ledger_dir_, 0, 1);
  fw::t_rdsys(sysdir, "CEFILESDD", common_dir_, 0, 1);
  fw::t_rdsys(sysdir, "WORKDD", work_dir_, 0, 1);
  fw::t_rdsys(sysdir, "FINPERCAL", calendar_name_, 0, 1);
  fw::t_rdsys(sysdir, names_.period_key, ledger_period_, 0, 1);
  // The period is kept with two digits: "7" becomes "07".
  if (std::strlen(ledger_period_) < 2) {
    char p[32];
    std::snprintf(p, sizeof p, "0%s", ledger_period_);
    CopyText(ledger_period_, sizeof ledger_period_, p);
  }
  read_ledger_keys(sysdir);

  char group[64] = {};
  get_user_group(group);
  char pers[64];
  // The range of periods a user may post to belongs to the user's group, so the group is part of
  // the key.
  std::snprintf(pers, sizeof pers, "%s%s", names_.pers_prefix, group);
  fw::t_rdsys(sysdir, pers, posting_range_, 1, 1);

  // A program without input files (the staging-table imports) names no
  // import or done directory.
  if (names_.import_dir_key && !fw::t_rdsys(sysdir, names_.import_dir_key, import_dir_, 0, 1)) {
    missing_key(names_.import_dir_key);
  }
  // Names are appended to the directory without a separator, so trailing blanks would end up
  // inside the path. The value itself has to end in a slash.
  CopyText(import_dir_, sizeof import_dir_, rtrimmed(import_dir_).c_str());
  CopyText(path_name_, sizeof path_name_, import_dir_);

  // The log is opened before the remaining keys are read, so that a failure in one of them can be
  // written to it.
  if (silent_run_) {
    if (!fw::t_rdsys(sysdir, names_.audit_key, audit_name_, 0, 1)) {
      gosub(&ImportSkeleton::syskey_error, "syskey_error");
    }
    std::string log_path = std::string(import_dir_) + rtrimmed(audit_name_);
    // The log name must be a bare file name; otherwise no log is opened and the run ends below.
    // Append mode keeps the entries of earlier runs.
    silent_log_.reset(bare_file_name(audit_name_) ? fw::topen(log_path.c_str(), "a") : nullptr);
    if (!silent_log_) {
      const std::string text = fw::fmsg("silent_audit_error", log_path.c_str(), nullptr);
      run_log_message(text.c_str());
      fw::finish_error(text.c_str());
    }
    fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
    silent_write((std::string("\n") +
                  fw::fmsg("silent_log_start", fw::Getsyspdate(), fw::Getsystime(), nullptr) + "\n")
                     .c_str());
    std::string input = std::string(import_dir_) + file_name_;
    silent_write((std::string(fw::fmsg("input_file", input.c_str(), nullptr)) + "\n").c_str());
  }

  if (names_.done_dir_key && !fw::t_rdsys(sysdir, names_.done_dir_key, done_dir_, 0, 1)) {
    missing_key(names_.done_dir_key);
  }
  if (names_.done_dir_key && !check_syskey_dir(names_.done_dir_key)) {
    fw::dbi_close(sysdir);
    setup_failure(fw::fmsg("invalid_ascii_dir", names_.done_dir_key, done_dir_, nullptr), true);
  }

  char nl_instal[32] = {};
  fw::t_rdsys(sysdir, "NL_INSTAL", nl_instal, 1, 1);
  // Only the exact value YES turns the nominal checks on; an absent key leaves them off.
  nl_installed_ = std::strcmp(nl_instal, "YES") == 0 ? -1 : 0;
  if (nl_installed_) {
    fw::t_rdsys(sysdir, "NLFILESDD", nl_dir_, 1, 1);
    nl_files_open(sysdir, &g_nl_ctx, 1);
  }

  char code[32] = {};
  if (names_.default_code_key && !fw::t_rdsys(sysdir, names_.default_code_key, code, 0, 1)) {
    missing_key(names_.default_code_key);
  }
  std::snprintf(default_code_, sizeof default_code_, "%.16s", code);
  // Checked once at the start because CheckGLCode puts this code in place of a bad one without
  // validating it again. Programs that allow it may leave the code empty.
  if (nl_installed_ && names_.default_code_key &&
      !(empty_default_code_allowed_ && Blank(default_code_))) {
    char check[64];
    CopyText(check, sizeof check, default_code_);
    if (nl_code_validate(check, nullptr, &g_nl_ctx, nullptr) != 0) {
      fw::dbi_close(sysdir);
      // Unattended, the reason goes to the log rather than nowhere.
      setup_failure(
          fw::fmsg("invalid_def_gl_code", default_code_, names_.default_code_key, nullptr), true);
    }
  }

  char value[32] = {};
  // Only the existence of the key matters here. get_next_batch reads the value again under a lock,
  // since it may change before then.
  if (!fw::t_rdsys(sysdir, names_.last_number_key, value, 0, 1)) {
    missing_key(names_.last_number_key);
  }
  // A key the program does not name gives 0, and so does the value NO. An absent key or any other
  // value gives -1, so the item is taken from the file unless the setting says no.
  auto from_file = [&](const char* key) {
    char v[32] = {};
    if (key == nullptr) return 0;
    return fw::t_rdsys(sysdir, key, v, 1, 1) && std::strcmp(v, "NO") == 0 ? 0 : -1;
  };
  batch_from_file_ = from_file(names_.batch_file_key);
  eff_from_file_ = from_file(names_.eff_file_key);
  bank_from_file_ = names_.bank_file_key ? from_file(names_.bank_file_key) : 0;

  if (names_.layout_key) fw::t_rdsys(sysdir, names_.layout_key, layout_type_, 1, 1);
  char vat[32] = {};
  if (names_.default_vat_key) fw::t_rdsys(sysdir, names_.default_vat_key, vat, 1, 1);
  std::snprintf(default_vat_, sizeof default_vat_, "%.3s", vat);

  char period[32] = {};
  int start_day = 0, end_day = 0;
  char ledger[8];
  std::snprintf(ledger, sizeof ledger, "%s", names_.ledger);
  for (char* p = ledger; *p; ++p) *p = static_cast<char>(std::toupper(*p));
  ledger_getper(sysdir, ledger, period, period_start_, period_end_, &start_day, &end_day);
  // ledger_getper reports failure through the text ERROR in the period, not through a return
  // value.
  if (std::strcmp(period, "ERROR") == 0) {
    fw::dbi_close(sysdir);
    const char* text = fw::fmsg("period_error", nullptr);
    if (silent_run_) {
      // Nobody is there to answer a pop-up: the text goes to the log.
      setup_failure(text, false);
    }
    fw::poplist(text, nullptr);
    run_log_message(text);
    close_all();
    fw::finish_error(text);
  }
  std::snprintf(period_line_, sizeof period_line_, "%10s %2s", fw::fmsg("period", nullptr),
                ledger_period_);
  fw::FormatPerDates(period_dates_, period_start_, period_end_);

  // Needs the sysdir handle, so it comes before the close.
  read_own_keys(sysdir);
  fw::dbi_close(sysdir);
}

void ImportSkeleton::open_files() {
  subroutine("open_files");
  open_tables();
  char name[64];
  // The unique number in the name keeps the work tables of runs side by side apart.
  std::snprintf(name, sizeof name, "%s%d.t", names_.list_prefix, fw::uniqueno());
  list_path_ = std::string(work_dir_) + name;
  int created = fw::dbi_create(list_path_.c_str(), 0, kImportListRowLength, -1, 1, 0,
                               names_.list_key_length, 0, 0);
  // The work tables are the run's first writes: a database kept locked by
  // another program ends the run here rather than as "no files".
  if (created == fw::kStatusTableLocked) database_failure("database_busy");
  list_handle_ = fw::dbi_open(list_path_.c_str(), fw::kOpenExclusive);
  // The trial table gets the dictionary and row length of the batch table, so that check_trial can
  // copy its rows over unchanged.
  std::snprintf(name, sizeof name, "%s%d.t", names_.trial_prefix, fw::uniqueno());
  trial_path_ = std::string(work_dir_) + name;
  int old = fw::dbi_genopen(trial_path_.c_str(), names_.batch_dict, fw::kOpenRead);
  if (old >= 0) {
    // A table of the same name already exists: it is dropped in a transaction of its own, so that
    // the new one starts empty.
    fw::dbi_close(old);
    fw::dbi_beginx();
    fw::dbi_drop(trial_path_.c_str(), 0);
    fw::dbi_commitx();
  }
  if (fw::dbi_gencreate(trial_path_.c_str(), names_.batch_dict, names_.batch_row_length) ==
      fw::kStatusTableLocked) {
    database_failure("database_busy");
  }
}

void ImportSkeleton::print_gl_code_line(const char* text) {
  fw::printfld("message_line", "batch_number", batch_, names_.document_field, doc_no_,
               names_.party_field, party_, "reason", text, nullptr);
}

void ImportSkeleton::missing_key(const char* key) {
  key_missing(key);
  char* rec = fw::Getsyrec();
  // syskey_error takes the key name from the shared sysdir record, so the name is put there first,
  // padded with blanks to the width of the name field.
  std::memset(rec, 0, kSysdirRowLength);
  std::memset(rec, ' ', kSysdirNameLength);
  std::memcpy(rec, key, strnlen(key, kSysdirNameLength));
  gosub(&ImportSkeleton::syskey_error, "syskey_error");
}

void ImportSkeleton::syskey_error() {
  subroutine("syskey_error");
  std::string key = rtrimmed(std::string(fw::Getsyrec(), kSysdirNameLength).c_str());
  const char* text = fw::fmsg("syskey_not_found", key.c_str(), nullptr);
  setup_failure(text, true);
}

void ImportSkeleton::setup_failure(const char* text_in, bool /*no_line_end*/) {
  // The common end for errors found during setup. The message must be written before the log is
  // closed, and the work tables can be dropped only after close_all.
  std::string text = text_in;
  commit_group();
  if (silent_run_) {
    if (silent_log_) {
      silent_write(text.c_str());
      std::string end = end_line();
      // The text was written without a line end.
      silent_write(("\n" + end + "\n\n").c_str());
    }
  } else {
    fw::poplist(text.c_str(), nullptr);
  }
  run_log_message(text.c_str());
  silent_log_.reset();
  close_all();
  drop_work_tables();
  // The run did not do its job: a scheduler must see it.
  fw::finish_error(text.c_str());
}

// ---------------------------------------------------------------------------
// Logging

std::string ImportSkeleton::end_line() {
  // Takes the time anew, so the line shows when the run ended and not when it started.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  return fw::fmsg("silent_log_end", fw::Getsyspdate(), fw::Getsystime(), nullptr);
}

void ImportSkeleton::silent_write(const char* text) {
  if (!silent_log_) return;
  std::fputs(text, silent_log_.get());
  // Normally each text reaches the file at once and survives a crash. While the log is held, texts
  // collect until silent_flush, which the commit steps call.
  if (!silent_held_) std::fflush(silent_log_.get());
}

void ImportSkeleton::silent_flush() {
  if (silent_log_) std::fflush(silent_log_.get());
}

// Switches the log to a 64 KB buffer. The stream uses that buffer until it is closed, so it
// belongs to the object and must outlive the stream. If setvbuf fails, silent_held_ stays false
// and each write is flushed as before.
void ImportSkeleton::hold_silent_log() {
  if (!silent_log_) return;
  constexpr size_t kHeldBytes = 64 * 1024;
  if (!silent_buffer_) silent_buffer_ = std::make_unique<char[]>(kHeldBytes);
  silent_held_ =
      std::setvbuf(silent_log_.get(), silent_buffer_.get(), _IOFBF, kHeldBytes) == 0;
}

void ImportSkeleton::run_log_message(const char* text) {
  int log = fw::sysopen();
  // A run log that cannot be opened loses this message but does not stop the import.
  if (log < 0) return;
  fw::useprint("sysform", log);
  fw::printfld("messline", "message", text, nullptr);
  fw::endprint("sysform");
  fw::sysclose(log);
}

void ImportSkeleton::refuse(const char* text) {
  // The text goes through message_, where write_log expects it. Unless success_ is set, this
  // counts an error and makes the line invalid.
  CopyText(message_, sizeof message_, text);
  gosub(&ImportSkeleton::write_log, "write_log");
}

void ImportSkeleton::print_message_line(const char* reason) {
  if (names_.value_field) {
    fw::printfld("message_line", "batch_number", batch_, names_.document_field, doc_no_,
                 names_.party_field, party_, names_.value_field, value_text_, "reason", reason,
                 nullptr);
  } else {
    fw::printfld("message_line", "batch_number", batch_, names_.document_field, doc_no_,
                 names_.party_field, party_, "reason", reason, nullptr);
  }
}

void ImportSkeleton::write_log() {
  subroutine("write_log");
  // One method records both outcomes, and success_ decides which: a finished document adds to
  // created_ and shows its total, a refusal adds to errors_, shows no value and clears
  // line_valid_. Callers must have success_ right before the call.
  if (success_) {
    ++created_;
    std::string value;
    ff::Fixed(&value, total_, 2, 20, true);  // "%-20.2f"
    ff::CopyOut(value_text_, sizeof value_text_, value);
  } else {
    ++errors_;
    value_text_[0] = '\0';
    line_valid_ = 0;
  }
  if (silent_run_) {
    // "%-14.14s%-14.14s%-s\n" of the document, the party and the message.
    char line[512];
    // The line needs 28 characters for two columns, the message without its NUL, a line feed and a
    // NUL, which is 29 plus sizeof message_. The strict comparison guarantees just that.
    static_assert(sizeof line > 28 + sizeof message_, "the whole message fits");
    // The document fills columns 0 to 13 and the party 14 to 27, so the message starts at 28
    // whatever their lengths.
    ff::CopyPad(line, sizeof line, doc_no_, 14);
    ff::CopyPad(line + 14, sizeof line - 14, party_, 14);
    const size_t n = strnlen(message_, sizeof message_);
    std::memcpy(line + 28, message_, n);
    line[28 + n] = '\n';
    line[28 + n + 1] = '\0';
    silent_write(line);
  } else if (report_on()) {
    print_message_line(message_);
  } else {
    run_log_message(message_);
  }
  after_log_line();
}

void ImportSkeleton::progress_msg() {
  subroutine("progress_msg");
  // A silent run has no screen; its progress goes to the terminal through progress_line, which
  // limits how often it writes.
  if (silent_run_) {
    progress_line();
    return;
  }
  char read[16], created[16], errors[16];
  CounterText(read, lines_read_);
  CounterText(created, created_);
  CounterText(errors, errors_);
  fw::putfield("main", "lines_read", read, names_.created_field, created, "no_errors", errors,
               nullptr);
  fw::scrflush(1);
}

void ImportSkeleton::print_totals() {
  subroutine("print_totals");
  char read[16], created[16], errors[16];
  std::snprintf(read, sizeof read, "%6d", lines_read_);
  std::snprintf(created, sizeof created, "%6d", created_);
  std::snprintf(errors, sizeof errors, "%6d", errors_);
  const char* create_or_accept =
      fw::fmsg(trial_converted_ || !trial() ? "created" : "accepted", nullptr);
  std::string coa = create_or_accept;
  const std::string total = total_value();
  if (!silent_run_ && trial() && report_on()) {
    // Conversion takes precedence over errors: a trial converted in spite of refused lines is
    // reported as converted.
    const char* id = trial_converted_ ? "trial_convert" : errors_ ? "trial_error" : "trial_only";
    fw::printfld("trial_message", "trial_message", fw::fmsg(id, nullptr), nullptr);
  }
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  int log = fw::sysopen();
  if (log >= 0) {
    fw::useprint("sysform", log);
    if (trial() && trial_converted_) {
      fw::printfld("sys_trial_message", "trial_message", fw::fmsg("trial_convert", nullptr),
                   nullptr);
    }
    fw::printfld("sys_tail", "end_date", fw::Getsyspdate(), "end_time", fw::Getsystime(),
                 "create_or_accept", coa.c_str(), "lines_read", read, names_.created_field, created,
                 "no_errors", errors, total.empty() ? nullptr : "total_value", total.c_str(),
                 nullptr);
    fw::endprint("sysform");
    fw::sysclose(log);
  }
  if (silent_run_) {
    char line[256];
    std::snprintf(line, sizeof line, "%4d", lines_read_);
    silent_write((std::string(fw::fmsg(names_.read_msg, line, nullptr)) + "\n").c_str());
    std::snprintf(line, sizeof line, "%4d", created_);
    silent_write((std::string(fw::fmsg(names_.accepted_msg, line, nullptr)) + "\n").c_str());
    std::snprintf(line, sizeof line, "%4d", errors_);
    silent_write((std::string(fw::fmsg(names_.error_msg, line, nullptr)) + "\n").c_str());
    silent_write((end_line() + "\n\n").c_str());
  } else if (report_on()) {
    fw::printfld(totals_section(), "create_or_accept", coa.c_str(), "lines_read", read,
                 names_.created_field, created, "no_errors", errors,
                 total.empty() ? nullptr : "total_value", total.c_str(), nullptr);
    // Ends the report and closes its spool file, so nothing may be printed to it after this point.
    fw::endprint("print_form");
    fw::spoolcl(spool_, output_);
  } else {
    fw::poplist("Run completed", nullptr);
  }
}

// ---------------------------------------------------------------------------
// Trial runs, done files, batch numbers

void ImportSkeleton::check_trial() {
  subroutine("check_trial");
  trial_converted_ = 0;
  // Only an attended trial is asked about. In other cases trial_converted_ stays 0, which
  // print_totals and renam_files read together with trial().
  if (silent_run_ || !trial()) return;
  fw::fkeys(msg_join("1", "f9_convert", nullptr), nullptr);
  fw::allowkey(1, 9, 0);
  int key = fw::poplist(fw::fmsg(errors_ ? "trial_invalid" : "trial_valid", nullptr), nullptr);
  fw::allowkey(0);
  fw::fkeys("", nullptr);
  // Any key but 9 leaves the batch untouched, and renam_files then leaves the files where they
  // are.
  if (key != 9) return;
  // Starts again from zero, so that the total shows the documents converted and not those accepted
  // during the trial.
  created_ = 0;
  // The whole conversion is one transaction, together with the record of
  // how far each file was read: a row that cannot be stored takes back the
  // rows before it, so the trial is never left half in the batch and its
  // files stay for a rerun that converts it whole; a run ended in the middle
  // of it has converted nothing; and once it commits, a rerun of a file that
  // did not reach the done directory reads none of it again.
  trial_row_failed_ = false;
  if (fw::dbi_beginx() < 0) database_failure("database_error");
  int trial_handle = AOpen(trial_path_.c_str(), names_.batch_dict, fw::kOpenRead, nullptr, 0, 0);
  std::string row(static_cast<size_t>(names_.batch_row_length), '\0');
  char key_text[128] = {};
  for (int mode = fw::kReadFirst;
       trial_handle >= 0 &&
       ARead(trial_handle, mode, key_text, 1, 0, row.data(), names_.batch_row_length) >= 0;
       mode = fw::kReadNext) {
    store_trial_row(row.data());
    // store_trial_row returns nothing and reports a failed write through this flag. The table is
    // closed first because database_failure ends the run.
    if (trial_row_failed_) {
      fw::dbi_close(trial_handle);
      database_failure("write_error");
    }
    kill_point("trial-conversion");
    if (first_row_of_document(row.data())) {
      ++created_;
      char shown[16];
      std::snprintf(shown, sizeof shown, "%4d", created_);
      fw::putfield("main", names_.created_field, shown, nullptr);
    }
  }
  if (trial_handle >= 0) fw::dbi_close(trial_handle);
  // commit_group records no positions in a trial, so they are recorded here, before the commit
  // that stores the converted rows.
  if (!progress_->record()) database_failure("database_error");
  if (fw::dbi_commitx() < 0) database_failure("write_error");
  kill_point("trial-converted");
  // Set only after the commit has succeeded, because renam_files moves the files on the strength
  // of it.
  trial_converted_ = -1;
}

bool ImportSkeleton::first_row_of_document(const char* row) const {
  // The six characters from offset 26 are read as a number, and the row that holds 1 there opens a
  // document. "000001" counts, "000012" does not.
  return std::atoi(std::string(row + 26, 6).c_str()) == 1;
}

void ImportSkeleton::store_trial_row(const char* row) {
  // The test switch is asked first, so a simulated failure writes nothing.
  if (row_write_fails() || AWrite(batch_handle_, row, names_.batch_row_length, 1) < 0) {
    trial_row_failed();
    return;
  }
  row_written();
}

void ImportSkeleton::renam_files() {
  subroutine("renam_files");
  // An unconverted trial has put nothing into the batch, so its files stay for the real run.
  if (trial() && !trial_converted_) return;
  char key[32] = {};
  char row[kImportListRowLength];
  for (int mode = fw::kReadFirst;
       fw::dbi_read(list_handle_, mode, key, 1, 0, row, kImportListRowLength);
       mode = fw::kReadNext) {
    std::string name = row_file_name(row);
    // A file another run holds is that run's to move.
    if (left_to_other_run(name)) continue;
    // Moved: its progress row has done its work.
    if (move_to_done(import_dir_, name)) progress_->forget(name);
  }
  after_renames();
}

void ImportSkeleton::note_unread(const std::string& name) { unread_files_.push_back(name); }

void ImportSkeleton::refuse_input_file(const std::string& path, fw::InputRefusal why) {
  // A file the run writes itself is no input at all: passed over in silence.
  if (why == fw::InputRefusal::kRunOutput || why == fw::InputRefusal::kNone) return;
  const char* id = why == fw::InputRefusal::kOutside      ? "input_outside_dir"
                   : why == fw::InputRefusal::kNotRegular ? "input_not_regular"
                                                          : "cannot_open_file";
  std::string text = fw::fmsg(id, path.c_str(), nullptr);
  if (silent_run_) {
    silent_write((text + "\n").c_str());
  } else if (report_on()) {
    fw::print_text(output_, ("\n" + text + "\n\n").c_str());
  }
  run_log_message(text.c_str());
  // Files refused here count as errors beside the refused lines.
  ++errors_;
}

bool ImportSkeleton::move_to_done(const char* import_path, const std::string& name) {
  // A file that was not read keeps its documents: it stays for a later run.
  if (std::find(unread_files_.begin(), unread_files_.end(), name) != unread_files_.end()) {
    // Staying behind is intended here, so files_stayed_ is not raised and the exit status is not
    // affected.
    return false;
  }
  if (move_done_file(names_.program_code, import_path, name.c_str()) == 0) return true;
  // The file stays in the import directory although its documents were
  // committed: say so everywhere, and end the run with status 1.
  std::string source = rtrimmed(import_path) + name;
  std::string text = fw::fmsg("file_not_moved", source.c_str(), nullptr);
  if (silent_run_) {
    silent_write((text + "\n").c_str());
    std::fprintf(stderr, "%s\n", text.c_str());
  } else if (report_on()) {
    fw::print_text(output_, (text + "\n").c_str());
  }
  run_log_message(text.c_str());
  // end_run turns a count above zero into exit status 1.
  ++files_stayed_;
  return false;
}

void ImportSkeleton::get_next_batch() {
  subroutine("get_next_batch");
  // Opened for update because the row is read with a lock and written back. The lock is held from
  // the read to the rewrite, so two runs cannot draw the same number.
  int sysdir = AOpen("sysdir.m", nullptr, fw::kOpenUpdate, nullptr, 0, 0);
  char* rec = fw::Getsyrec();
  char key[32];
  std::snprintf(key, sizeof key, "%-12.12s", names_.last_number_key);
  int status;
  while ((status = ARead(sysdir, fw::kReadDirect, key, 1, 1, rec, kSysdirRowLength)) ==
         fw::kStatusRowLocked) {
    if (!silent_run_) fw::fpopmsg("syskey_locked", names_.last_number_key, nullptr);
    std::snprintf(key, sizeof key, "%-12.12s", names_.last_number_key);
  }
  if (status < 0) {
    fw::dbi_close(sysdir);
    missing_key(names_.last_number_key);
    return;
  }
  char text[32] = {};
  // The value field has a fixed width and may fill it without a NUL, hence the limited length.
  CopyText(text, sizeof text, std::string(rec + kSysdirValueOffset,
                                          strnlen(rec + kSysdirValueOffset, kSysdirValueLength))
                                  .c_str());
  bool found = false;
  // Every number of the width is tried at most once: when all are in use
  // the run stops instead of looping for ever.
  for (double tried = 0; tried < names_.batch_max; ++tried) {
    if (!next_batch_number(text)) break;
    if (!batch_in_use(text)) {
      found = true;
      break;
    }
  }
  // A local way out for failures under the lock, not the method of the same name. It frees the row
  // before the message, so that an unanswered pop-up does not keep other runs waiting.
  auto end_run = [&](const char* id) {
    fw::dbi_unlock(sysdir);
    fw::dbi_close(sysdir);
    std::string message = fw::fmsg(id, names_.last_number_key, nullptr);
    if (silent_run_) {
      silent_write((message + "\n" + end_line() + "\n\n").c_str());
    } else {
      fw::poplist(message.c_str(), nullptr);
    }
    silent_log_.reset();
    close_all();
    drop_work_tables();
    fw::aborterr(message.c_str());
  };
  if (!found) end_run("no_free_batch");
  // The whole field is cleared first, so no digits of a longer old value remain behind a shorter
  // new one.
  std::memset(rec + kSysdirValueOffset, 0, kSysdirValueLength + 1);
  std::memcpy(rec + kSysdirValueOffset, text, std::strlen(text));
  // A number the key does not keep would be handed out again: not used.
  if (ARewrite(sysdir, rec, kSysdirRowLength, 0) < 0) end_run("batch_key_not_stored");
  fw::dbi_unlock(sysdir);
  fw::dbi_close(sysdir);
  // batch_ is set only after the number has been stored and the row released.
  CopyText(batch_, sizeof batch_, text);
}

bool ImportSkeleton::next_batch_number(char* text) {
  double number = fw::veskround(std::atof(text), 0);
  // Counts up and starts again at 1 after the highest number. With width 6 and maximum 999999,
  // "000041" becomes 42 and then "000042", while "999999" becomes "000001". A text that is no
  // number reads as 0 and gives 1.
  number = number >= names_.batch_max || number < 0 ? 1 : number + 1;
  std::snprintf(text, 32, "%*.0f", names_.batch_width, number);
  // snprintf pads with blanks on the left; the loop turns them into zeros and stops at the first
  // digit.
  for (char* p = text; *p == ' '; ++p) *p = '0';
  return true;
}

void ImportSkeleton::get_calendar() {
  subroutine("get_calendar");
  // Finds the period of the document's own date and checks that it may be posted to. Each failure
  // sets calendar_error_ and refuses the line through write_log.
  calendar_error_ = 0;
  if (!intphase_check()) return;
  int cal = calendar_table();
  char period[4] = {}, yy[4] = {}, message[256] = {};
  if (cal < 0 || !cal_date_lookup(doc_eff_date_, period, yy, calendar_name_, cal)) {
    calendar_error_ = -1;
    refuse(fw::fmsg("post_period_error", nullptr));
    // Normally a date outside the calendar ends the check. A program with this flag set goes on to
    // the range check as well.
    if (!range_check_after_calendar_failure_) return;
  } else {
    std::snprintf(doc_year4_, sizeof doc_year4_, "%4d", year4(std::atoi(yy)));
  }
  if (!check_posting_period(nl_installed_, posting_range_, ledger_period_, ledger_year_, period, yy,
                            message)) {
    calendar_error_ = -1;
    // The flag chooses the wording only; the document is refused either way.
    refuse(range_refusal_as_period_error_ ? fw::fmsg("post_period_error", nullptr) : message);
  }
}

int ImportSkeleton::calendar_table() {
  // Opened on first use and kept for later calls. After a failed open the handle is still
  // negative, so the next call tries again.
  if (calendar_handle_ < 0) {
    calendar_handle_ = AOpen((std::string(common_dir_) + "cecaldr.m").c_str(), nullptr,
                             fw::kOpenRead, nullptr, 0, 0);
  }
  return calendar_handle_;
}

nl_valid_ctx* ImportSkeleton::nl_context() { return &g_nl_ctx; }

void ImportSkeleton::CheckGLCode() {
  subroutine("CheckGLCode");
  // Leaves one of three results in nominal_code_: the code without leading blanks, the default
  // code in place of an invalid one, or an empty text when there is no default. Without the
  // nominal ledger the code is left unchanged.
  if (!nl_installed_) return;
  g_nl_ctx.short_codes = 1;
  g_nl_ctx.direct_only = 1;
  // The code without its leading blanks.
  const char* start = nominal_code_;
  while (*start == ' ') ++start;
  // A copy is needed because the text is written back into the same buffer it comes from.
  const std::string code = start;
  ff::Copy(nominal_code_, sizeof nominal_code_, code.c_str());
  bool short_code = false;
  if (g_nl_ctx.code_handle >= 0) {
    // A run that remembers its codes looks each code up once: nothing the
    // run does writes the short-code table, and a short code another
    // program changes meanwhile is not seen, as by the code check's own
    // memory of short codes.
    const bool remember = g_nl_ctx.remember != 0;
    const auto known = remember ? short_code_looks_.find(code) : short_code_looks_.end();
    if (known != short_code_looks_.end()) {
      // The remembered error status is put back too, so that a caller finds the same status as
      // after a real lookup.
      short_code = known->second.short_code;
      *fw::Geterrcode() = known->second.status;
    } else {
      char key[64];
      ff::Copy(key, sizeof key, code.c_str());
      char row[340];
      // The direct read asks for no row. The read that follows fetches one, and the code is a
      // short code only if the first ten characters of that row match it.
      ARead(g_nl_ctx.code_handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
      if (ARead(g_nl_ctx.code_handle, fw::kReadNext, key, 1, 0, row, sizeof row) >= 0) {
        short_code = std::strncmp(row, code.c_str(), 10) == 0 && !code.empty();
      }
      if (remember) {
        // Keeps memory bounded: at the limit all remembered codes are dropped, and later ones are
        // looked up and stored again.
        if (short_code_looks_.size() >= kRememberedShortCodeLooks) short_code_looks_.clear();
        short_code_looks_.emplace(code, ShortCodeLook{short_code, *fw::Geterrcode()});
      }
    }
  }
  char check[64];
  ff::Copy(check, sizeof check, code.c_str());
  // A short code is accepted as it stands; only other codes go through the full validation, which
  // gets a copy of the text.
  if (!short_code && nl_code_validate(check, nullptr, &g_nl_ctx, nullptr) != 0) {
    // Without a default code nothing replaces the code: it is left empty for
    // the caller to fail the line, and no replacement is reported.
    if (Blank(default_code_)) {
      nominal_code_[0] = '\0';
      return;
    }
    std::string text = fw::fmsg("invalid_gl_code", code.c_str(), default_code_, nullptr);
    if (!silent_run_) {
      if (report_on()) {
        print_gl_code_line(text.c_str());
      } else {
        run_log_message(text.c_str());
      }
    }
    CopyText(nominal_code_, sizeof nominal_code_, default_code_);
    // Called in both modes. A silent run writes nothing about the replacement above, so this call
    // is where it passes the text on.
    gl_code_replaced(text.c_str());
  }
}

// ---------------------------------------------------------------------------
// Helpers

bool ImportSkeleton::csv_field(char* destination, int width, std::string* whole) {
  // Reads one field from csv_pos_ and leaves the position behind its comma, so calls must follow
  // the order of the columns. The destination needs width + 1 bytes. Past the end of the line a
  // field reads as empty and still fits.
  int n = 0;
  bool fits = true;
  bool quoted = false;
  if (whole) whole->clear();
  int len = static_cast<int>(std::strlen(line_));
  while (csv_pos_ < len) {
    char c = line_[csv_pos_];
    // Quotes are dropped and only switch the meaning of commas. In "Smith, J",12 with its quotes,
    // the first call gives Smith, J and leaves csv_pos_ at 11, where 12 begins.
    if (c == '"') {
      quoted = !quoted;
      ++csv_pos_;
      continue;
    }
    if (c == ',' && !quoted) {
      ++csv_pos_;
      break;
    }
    if (n < width) {
      destination[n++] = c;
    } else {
      // What does not fit is dropped, but reading goes on to the comma, so the next field still
      // starts in the right place.
      fits = false;
    }
    if (whole) whole->push_back(c);
    ++csv_pos_;
  }
  destination[n] = '\0';
  return fits;
}

void ImportSkeleton::line_field(char* destination, int column, int width) const {
  // Columns count from 1. The destination needs width + 1 bytes for the closing NUL.
  fw::s_cpsubstr(destination, line_, column, width, width + 1);
}

namespace {

// True when `text` is written as a plain number: an optional sign, digits
// and at most one decimal point, at least one digit.
bool NumberText(const std::string& text) {
  // Accepts "-12.50" and "5."; refuses "1.2.3", "1,000", a lone "." and any text with a blank in
  // it.
  size_t i = 0, digits = 0, points = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else if (text[i] == '.' && points == 0) {
      ++points;
    } else {
      return false;
    }
  }
  return digits > 0;
}

}  // namespace

void ImportSkeleton::amount_too_long(const char* field, const std::string& text, int width) {
  // Only the first overlong amount of a line is kept. file_loop empties the text before each line,
  // and an empty text means no such amount was found.
  if (!long_amount_.empty()) return;
  // A text beyond reason (a whole line) is shown by its start.
  std::string shown = text.size() > 40 ? text.substr(0, 40) + "..." : text;
  char w[16];
  std::snprintf(w, sizeof w, "%d", width);
  long_amount_ = fw::fmsg("amount_longer_than_field", field, shown.c_str(), w, nullptr);
}

bool ImportSkeleton::csv_amount(char* destination, int width, const char* field) {
  std::string whole;
  // The cut amount is still left in the destination, so the caller must heed the result: a
  // shortened number would look like a valid smaller one.
  if (csv_field(destination, width, &whole)) return true;
  amount_too_long(field, whole, width);
  return false;
}

bool ImportSkeleton::line_amount(char* destination, int column, int width, const char* field) {
  line_field(destination, column, width);
  const int len = static_cast<int>(std::strlen(line_));
  // For column 1 and width 6, end is 6. In "123456.78 X" the field holds 123456 and the number
  // goes on, so 123456.78 is reported as too long.
  const int end = column - 1 + width;  // 0-based index just past the field
  if (column < 1 || end >= len || line_[end] == ' ') return true;
  // A number that fills its field whole and goes on in the next columns.
  std::string filled(line_ + column - 1, static_cast<size_t>(width));
  // A field with blanks in it did not fill its width, so whatever follows belongs to the next
  // field.
  if (!NumberText(filled)) return true;
  std::string whole = filled;
  for (int i = end; i < len && line_[i] != ' '; ++i) whole.push_back(line_[i]);
  // The text that follows must continue the number. For "123456AB" the whole is no number, so AB
  // is taken as the next field and the amount stands.
  if (!NumberText(whole)) return true;
  amount_too_long(field, whole, width);
  return false;
}

void ImportSkeleton::trial_swap_in() {
  in_trial_ = false;
  if (!trial()) return;
  trial_handle_ = AOpen(trial_path_.c_str(), names_.batch_dict, fw::kOpenUpdate, nullptr, 0, 0);
  // Set only when the trial table is really open; in a real run it stays false. Each call is to be
  // matched by trial_swap_out, which closes the handle.
  in_trial_ = trial_handle_ >= 0;
}

void ImportSkeleton::trial_swap_out() {
  // Can be called without a table open; it then just resets the two fields.
  if (in_trial_ && trial_handle_ >= 0) fw::dbi_close(trial_handle_);
  trial_handle_ = -1;
  in_trial_ = false;
}

namespace {

double SteadySeconds() {
  // The steady clock does not jump when the system time is changed. Its value has no meaning by
  // itself and is used only for differences.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void ImportSkeleton::document_begin() {
  // Further calls for the same document do nothing until it is committed or aborted, so callers
  // need not know whether it has begun.
  if (document_open_) return;
  if (!group_open_) {
    // The transaction belongs to the group and spans many documents, which saves a commit for each
    // one. Both limits count from its first document.
    fw::dbi_beginx();
    group_open_ = true;
    group_documents_ = 0;
    group_started_ = SteadySeconds();
  }
  if (fw::dbi_savepointx() < 0) {
    // On SQLite this is where the write lock is taken: -6 means another
    // program kept it beyond the busy timeout.
    database_failure(*fw::Geterrcode() == fw::kStatusTableLocked ? "database_busy"
                                                                  : "database_error");
  }
  // Set only once the savepoint exists, since document_abort rolls back to it.
  document_open_ = true;
  document_started();
}

void ImportSkeleton::document_commit() {
  if (!document_open_) return;
  // Cleared before commit_group can be called below, which would otherwise take the finished
  // document for an open one and undo it.
  document_open_ = false;
  silent_flush();
  // A write sent ahead of its answer (PostgreSQL) that failed fails the
  // release, which has undone the document: the group is not kept either.
  if (fw::dbi_release_savepointx() < 0) database_failure("database_error");
  ++group_documents_;
  // The group ends at whichever limit comes first: with 500 documents and 0.25 seconds, at the
  // 500th document or at the first one finished after a quarter of a second. The time is looked at
  // only here, between documents.
  if (group_documents_ >= group_limit_ ||
      (group_seconds_ > 0 && SteadySeconds() - group_started_ >= group_seconds_)) {
    commit_group();
  }
}

void ImportSkeleton::document_abort() {
  if (!document_open_) return;
  document_open_ = false;
  // Takes back this document alone; the group and the documents already released in it stay open
  // for the commit.
  if (fw::dbi_rollback_savepointx() < 0) database_failure("database_error");
  document_undone();
}

void ImportSkeleton::commit_group() {
  // Every document before the current line is decided, unless one is open.
  const bool decided = !document_open_;
  // Half a document is never committed: one still open is undone first, and its position is then
  // not reported as decided, so that a later run reads it again.
  if (document_open_) document_abort();
  if (!group_open_) return;
  group_ending();
  // What the group holds of its files is recorded with it.
  if (!trial()) {
    if (decided) progress_->decided(line_start_);
    // Stored in the same transaction as the documents, so the recorded position and the rows are
    // kept or lost together. In a trial, check_trial does this with the conversion.
    if (!progress_->record()) database_failure("database_error");
  }
  group_open_ = false;
  silent_flush();
  // A simulated failure skips the real commit, and database_failure then undoes the group.
  if (commit_fails() || fw::dbi_commitx() < 0) database_failure("database_error");
}

void ImportSkeleton::database_failure(const char* message_id) {
  // Nothing of the open group is kept: its documents stay in the file for the
  // next run, which refuses the committed ones as already in the batch.
  fw::dbi_abortx();
  // Both flags are cleared so that no later step tries to commit or roll back a transaction that
  // is gone.
  group_open_ = document_open_ = false;
  std::string message = fw::fmsg(message_id, nullptr);
  if (silent_run_) {
    // Written before the log is closed below, together with the end line, so that the log of a
    // failed run is complete.
    silent_write((message + "\n" + end_line() + "\n\n").c_str());
  } else {
    fw::poplist(message.c_str(), nullptr);
  }
  run_log_message(message.c_str());
  silent_log_.reset();
  close_all();
  fw::aborterr(message.c_str());
}

void ImportSkeleton::row_written() {
  // A test switch that kills the process once the given number of rows has been written. The
  // variable is read once, and unset or zero leaves it off.
  static long rows = 0;
  static const long kill_after = [] {
    const char* v = std::getenv("TALLYPORT_KILL_AFTER_ROWS");
    return v ? std::atol(v) : 0L;
  }();
  ++rows;
  if (kill_after > 0 && rows >= kill_after) {
    // SIGKILL gives the process no chance to write out its buffers, so the log is flushed first.
    silent_flush();
    raise(SIGKILL);
  }
}

void ImportSkeleton::kill_point(const char* point) {
  // A test switch of the form name or name:count. "trial-conversion:3" kills the run on the third
  // pass of that point; without a count the first pass does it.
  static int passes = 0;
  const char* v = std::getenv("TALLYPORT_KILL_AT");
  if (v == nullptr) return;
  const std::string setting = v;
  const size_t colon = setting.find(':');
  if (setting.substr(0, colon) != point) return;
  const int wanted = colon == std::string::npos ? 1 : std::atoi(setting.c_str() + colon + 1);
  // Only passes of the named point get this far, so other points do not add to the count.
  if (++passes >= wanted) {
    silent_flush();
    raise(SIGKILL);
  }
}

bool ImportSkeleton::commit_fails() {
  // Test switch: the commit of the N-th commit group fails as on a full
  // disk (TALLYPORT_FAIL_COMMIT=N).
  static int commits = 0;
  const char* v = std::getenv("TALLYPORT_FAIL_COMMIT");
  // Without the variable the commits are not counted. With it, only the one with that number
  // fails.
  return v != nullptr && std::atoi(v) == ++commits;
}

bool ImportSkeleton::row_write_fails() {
  // Each call counts as one write attempt, whether or not the switch is set. Only the attempt with
  // the given number fails.
  ++row_writes_;
  const char* v = std::getenv("TALLYPORT_FAIL_ROW_WRITE");
  return v != nullptr && std::atoi(v) == row_writes_;
}

}  // namespace tp
