// The common skeleton of the file-import programs: start, system keys, the
// "main" form or the unattended parameters, the loop over the input files
// and their lines, the report and the unattended log, trial runs and their
// conversion, batch numbering, done-directory moves, totals and end.
//
// A program derives from ImportSkeleton, hands it its names (ImportNames)
// and supplies its own subroutines by overriding the virtual hooks below:
// the document subroutines (validate_hdr, create_hdr, validate_det,
// create_det, end_of_document) are entered with GOSUB like every other
// subroutine and open with their guard subroutine("<name>"). The skeleton's
// own subroutines are the shared steps (read_syskeys, open_files, write_log,
// progress_msg, print_totals, check_trial, renam_files, get_next_batch,
// get_calendar, CheckGLCode, syskey_error and the line dispatcher).
//
// Mode of a run: unattended when the first parameter (file name or pattern)
// is not empty. An unattended run shows no form and raises no pop-up: what
// a pop-up would show goes to the unattended log (a text file in the import
// directory named by the program's audit-file key) and to the run log.
//
// Transactions: documents are written in commit groups. A group is one
// database transaction; each document in it is atomic under a savepoint of
// its own (its rows, their final values), released when the document is
// decided and rolled back when it is refused or a write fails, without
// touching the documents before it. A group is committed once it holds
// setting "commit_group" documents (default 500) or has been open setting
// "commit_seconds" seconds (default 0.25; 0: no time bound), before a file
// moves to the done directory, before the trial conversion and at the end of
// the run. A run ended anywhere therefore leaves whole documents only, and a
// file is moved only after its documents are committed.
//
// Reruns and runs at the same time (see import_progress.h): each listed file
// is claimed before it is read, and a file another run holds is left to it
// (named in the logs, never moved by this run). Each commit group records,
// in its own transaction, how far the documents of the file being read (and
// of the files read to their end since the last group) are decided; a later
// run starts reading the file after that point, so a rerun after a kill, a
// failure or of a file that stayed in the import directory never writes
// again what a committed group wrote. Trial runs record nothing (they write
// nothing to the batch) but start after the committed part too. When the company
// database stays locked by another program beyond its busy timeout the run
// ends with message "database_busy" (the uncommitted group is rolled back,
// the file stays) instead of refusing documents one by one.
//
// Fault injection for tests: with the environment variable
// TALLYPORT_KILL_AFTER_ROWS set to N the process kills itself (SIGKILL) right
// after writing its N-th batch row, before the document is committed; with
// TALLYPORT_FAIL_ROW_WRITE set to N the N-th batch row write of a run fails
// as a database write would (see row_write_fails); with TALLYPORT_KILL_AT
// set to a point's name ("before-posting": a run with post, after its
// documents were committed and before any posting; "mid-posting": a journal
// import inside a journal's posting transaction, after the nominal posting
// and before the commit), or to "NAME:N" for the N-th time the point is
// passed, the process kills itself (SIGKILL) there (see kill_point).
#ifndef TP_PROGRAMS_IMPORT_SKELETON_H_
#define TP_PROGRAMS_IMPORT_SKELETON_H_

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/files.h"
#include "programs/import_progress.h"
#include "programs/program_frame.h"

namespace tp {

// The names that make the skeleton one program.
struct ImportNames {
  const char* ledger;         // "cb": named to the framework, capitals = ledger key
  const char* application;    // "cb_payment_interface"
  const char* version_label;  // "ZQ/1.18"
  const char* report_id;      // report identifier given to spoolopn
  const char* program_code;   // "cbpmtif": selects the done-directory keys
  // System keys.
  const char* files_key;         // ledger directory ("CBFILESDD")
  const char* period_key;        // ledger period ("CBPERIOD")
  const char* pers_prefix;       // posting-range key prefix ("CBPERS")
  const char* import_dir_key;    // import directory ("CBPMTASCDD"); null: none
  const char* audit_key;         // unattended log name ("CBIFAUDITP")
  const char* done_dir_key;      // done directory ("CBIASCDONP"); null: none
  const char* default_code_key;  // default nominal code ("CBIDEFAULP"); null: none
  const char* last_number_key;   // last batch number ("CBLASTPAY")
  const char* batch_file_key;    // batch taken from the file unless "NO"
  const char* eff_file_key;      // effective date taken from the file unless "NO"
  const char* bank_file_key;     // bank taken from the file unless "NO"; null: no bank
  const char* layout_key;        // layout type ("CBPMTIFTYP"); null: none
  const char* default_vat_key;   // default VAT code of the conversion; null: none
  const char* skip_header_key;   // "YES": the first line of each file is skipped
  // Work tables: "<WORKDD><prefix><uniqueno>.t".
  const char* list_prefix;   // "cbi"
  const char* trial_prefix;  // "cbpt"
  int list_key_length;       // key length of the file list (14 or 15)
  const char* batch_dict;    // dictionary name of the batch table ("cbbatch")
  int batch_row_length;      // length of a batch row (and trial row)
  // Batch numbers: width in digits and the largest number.
  int batch_width;
  double batch_max;
  // Report and message names.
  const char* document_field;  // "payment_no"
  const char* party_field;     // "payee_no"
  const char* value_field;     // "value"; null: the report line has none
  const char* created_field;   // "pmt_created"
  const char* read_msg;        // "pmt_read"
  const char* accepted_msg;    // "pmt_accepted"
  const char* error_msg;       // "pmt_err"
};

// The skeleton. REQUIRES: the derived program is the object run (CRTP base
// ProgramFrame<ImportSkeleton>; the hooks dispatch virtually).
class ImportSkeleton : public ProgramFrame<ImportSkeleton> {
 public:
  // Takes the entry's parameter strings: file name or pattern (first 30
  // characters, trailing blanks removed), batch number (first 8), file type
  // (first character upper-cased; anything but "C" is "F").
  ImportSkeleton(const ImportNames& names, int argc, char** argv);
  virtual ~ImportSkeleton();
  ImportSkeleton(const ImportSkeleton&) = delete;
  ImportSkeleton& operator=(const ImportSkeleton&) = delete;

  // Runs the whole import; ends through fw::finish (or fw::aborterr). Exit
  // status 0 when the run did its job (documents refused by validation, or
  // no file to import, still give 0); 1 when it ends on an error of set-up,
  // system keys, tables, files or posting (the text is on the run log, and
  // in the unattended log when the run is unattended), and when a file
  // whose documents were committed could not be moved to the done directory.
  //
  // Input files are opened with fw::open_input_file: only regular files
  // inside the import directory, never a file the run writes, each read to
  // the length it had when opened. A listed file that is not read stays in
  // the import directory.
  int run_import();

  // The main body (the frame's level 0).
  void main_body();

 protected:
  // Names the application, reads the company name and opens the form (when
  // attended): the start every import shares before its own set-up.
  void start_run();
  // GOSUB to a subroutine of the derived program.
  template <class D>
  void gosub_own(void (D::*sub)(), const char* name) {
    gosub(static_cast<Subroutine>(sub), name);
  }

  // ---- Hooks the program supplies (plain calls unless named a subroutine).
  // read_syskeys step 2: the ledger's own checks (cash book: currency keys).
  virtual void read_ledger_keys(int sysdir) { (void)sysdir; }
  // read_syskeys step 13: the program's remaining keys.
  virtual void read_own_keys(int sysdir) { (void)sysdir; }
  // open_files: opens the batch table and the lookup tables.
  virtual void open_tables() = 0;
  // True when the batch table holds batch `number` (get_next_batch).
  virtual bool batch_in_use(const char* number) = 0;
  // Steps `text` (the last batch number as the key holds it; a buffer of 32
  // bytes) to the next batch number (get_next_batch); false when it cannot
  // move. By default the number, rounded to a whole number, goes up by one,
  // after the largest back to 1, written with leading zeros in the batch
  // width.
  virtual bool next_batch_number(char* text);
  // Subroutines "validate_hdr", "create_hdr", "validate_det", "create_det"
  // and the end-of-document subroutine (its name: end_of_document_name()).
  virtual void validate_hdr() = 0;
  virtual void create_hdr() = 0;
  virtual void validate_det() = 0;
  virtual void create_det() = 0;
  virtual void end_of_document() = 0;
  virtual const char* end_of_document_name() const = 0;
  // Lists the input files into the file list; the count (0: none).
  virtual int list_files();
  // After the report was opened (attended) / before the file loop.
  virtual void after_report_open() {}
  // The input file name of a file-list row (trailing blanks removed).
  virtual std::string row_file_name(const char* row);
  // Called before a listed file is opened and after it was read.
  virtual void before_file(const std::string& name) { (void)name; }
  virtual void after_file(const std::string& name) { (void)name; }
  // After every listed file was handed to the done directory.
  virtual void after_renames() {}
  // False when the report is switched off (attended runs then log).
  virtual bool report_on() const { return true; }
  // The form's special message (display field special_msg); "" for none.
  virtual const char* special_message() const { return ""; }
  // True when the file type is fixed at "F" (customer layout).
  virtual bool fixed_type_only() const { return false; }
  // The program's own input fields of form "main", numbered on from *n
  // (placed after the file type).
  virtual void own_fields(int* n) { (void)n; }
  // The program's own checks of those fields after F9: a message id to pop
  // up, with the field to go back to in *field; null when they passed.
  virtual const char* own_check(const char** field) {
    (void)field;
    return nullptr;
  }
  // After the last file was read, before the open commit group is committed:
  // a program that holds its whole run as one document commits it here, so
  // that the group commit keeps it.
  virtual void after_file_loop() {}
  // After the trial decision, before the listed files move to the done
  // directory.
  virtual void before_renames() {}
  // At the very end, after every table was closed, before the run finishes;
  // also for an unattended run that found no file.
  virtual void before_finish() {}
  // True for the file types the form accepts ("F" and "C").
  virtual bool valid_type(char type) const { return type == 'F' || type == 'C'; }
  // Declares the program's own form fields after "trial_run" (numbers from
  // *n + 1; *n is advanced).
  virtual void add_form_fields(int* n) { (void)n; }
  // Reads the whole input (the listed files, by default).
  virtual void file_loop();
  // Stores one row of the trial table into the batch table when a trial is
  // converted (inside the conversion's transaction). An override whose
  // write fails calls trial_row_failed().
  virtual void store_trial_row(const char* row);
  // Called by store_trial_row when the row could not be stored: the
  // conversion is taken back whole and the run ends with "write_error".
  void trial_row_failed() { trial_row_failed_ = true; }
  // True when batch row `row` is the first row of its document, counted as
  // a created document when a trial is converted. The default reads the
  // cash-book key: the row number in key positions 27-32.
  virtual bool first_row_of_document(const char* row) const;
  // After every table was closed at the end of a run, before it ends.
  virtual void after_close() {}
  // The run total printed with the totals ("total_value"); empty for a
  // program whose totals carry none.
  virtual std::string total_value() const { return ""; }
  // The report section print_totals prints the totals in.
  virtual const char* totals_section() const { return "totals"; }
  // After write_log has counted and printed a message (message_; success_
  // tells an acceptance from an error).
  virtual void after_log_line() {}
  // After CheckGLCode replaced a nominal code by the default code; `text` is
  // the "invalid_gl_code" line it printed.
  virtual void gl_code_replaced(const char* text) { (void)text; }
  // Prints the report line of a nominal code replaced by the default code.
  virtual void print_gl_code_line(const char* text);
  // Before a missing system key `key` ends the run.
  virtual void key_missing(const char* key) { (void)key; }
  // Called once a document's savepoint is set, once the document has been
  // rolled back to it, and when the open commit group is about to commit
  // (inside its transaction, after any open document was rolled back):
  // state a program keeps beside what its transaction wrote follows them.
  virtual void document_started() {}
  virtual void document_undone() {}
  virtual void group_ending() {}

  // ---- Skeleton subroutines (GOSUB them with their names).
  void read_syskeys();
  void open_files();
  void syskey_error();
  // Puts `key` into the system-key row buffer and GOSUBs syskey_error.
  void missing_key(const char* key);
  void write_log();
  void progress_msg();
  void print_totals();
  void check_trial();
  void renam_files();
  void get_next_batch();
  void get_calendar();
  // The period calendar table, opened once for the run (negative when it
  // cannot be opened).
  int calendar_table();
  void CheckGLCode();
  // The run's nominal validation context (open while the nominal ledger is
  // installed).
  static struct nl_valid_ctx* nl_context();
  void validate_invoice();
  void create_invoice();

  // ---- Helpers for the programs.
  // The next comma-separated field of the line into `destination` (width
  // characters kept, NUL-terminated); see the class comment of csv_pos_.
  // False when the field held more than `width` characters (the rest was
  // dropped); *whole, when given, receives the field uncut.
  bool csv_field(char* destination, int width, std::string* whole = nullptr);
  // Copies `width` characters of the line from 1-based column `column` into
  // `destination` (NUL-terminated, trailing blanks kept as read).
  void line_field(char* destination, int column, int width) const;
  // An amount field, read as csv_field / line_field read any field, but never
  // cut in silence: false when the number is longer than `width`: a
  // comma-separated field of more characters, or a number that fills all
  // `width` columns and runs on past them (the columns after it continue the
  // same number, as "1000000000" followed by "000.00"). The first amount of
  // the line that does not fit leaves its refusal, naming `field` (the
  // field's name as the user knows it: "Payment value"), in long_amount_;
  // the program refuses the line with it. REQUIRES: destination holds
  // width + 1 bytes.
  bool csv_amount(char* destination, int width, const char* field);
  bool line_amount(char* destination, int column, int width, const char* field);
  // Keeps the refusal of amount `text` of field `field`, longer than `width`,
  // in long_amount_ unless an earlier amount of the line left one.
  void amount_too_long(const char* field, const std::string& text, int width);
  // Writes a text to the unattended log as it stands; with the log held
  // (hold_silent_log) it goes to the log's buffer, written out by
  // silent_flush.
  void silent_write(const char* text);
  // Writes out what the unattended log holds. Done before every commit, at
  // a test's kill point and when the log closes, so that everything logged
  // about work that is committed is in the file.
  void silent_flush();
  // Holds the unattended log's lines in a buffer of its own (64 KiB) instead
  // of writing each line at once: a run that writes several lines for every
  // document writes them once, at the document's commit. Call right after
  // opening the log.
  void hold_silent_log();
  // Reports a refusal of the current document: message_ := text,
  // GOSUB write_log.
  void refuse(const char* text);
  // Prints a run-log message ("sysform", section "messline").
  void run_log_message(const char* text);
  // The end line of the unattended log ("silent_log_end" with date and time).
  std::string end_line();
  // Opens the trial table in place of the batch table when this is a trial
  // run; restores the batch table. The handle in use: batch_handle().
  void trial_swap_in();
  void trial_swap_out();
  int batch_handle() const { return in_trial_ ? trial_handle_ : batch_handle_; }
  bool trial() const { return trial_run_[0] == 'y'; }
  // Begins the current document (its savepoint, and the commit group's
  // transaction when none is open) unless it is begun already.
  void document_begin();
  // Keeps or rolls back the current document; commits the group once it is
  // full or old enough.
  void document_commit();
  void document_abort();
  // Commits the open commit group, if any; ends the run when that fails.
  void commit_group();
  // Ends the run because the database stayed locked by another program
  // (status -6 from a write) or a commit failed: the open group is rolled
  // back, the message goes to the log, the files stay.
  [[noreturn]] void database_failure(const char* message_id);
  // Notes where the next input line of the file being read begins (the end
  // of the file when no line follows); true. Reading loops call it before
  // each line: a commit group counts the file as decided up to there.
  bool note_line_start(FILE* in);
  // Begins reading listed file `name`, open as `in`: the offset where
  // reading starts (0, or after the part earlier runs committed, which is
  // then named in the logs).
  long begin_progress(const std::string& name, const std::string& path, FILE* in);
  // Claims listed file `name` (at `path`) for this run; false (named in the
  // logs, and the file left out of the done-directory moves) when another
  // run holds it.
  bool claim_file(const std::string& name, const std::string& path);
  // True when file `name` was left to another run.
  bool left_to_other_run(const std::string& name) const;
  // Counts a written batch row (fault injection hook).
  void row_written();
  // Called before a batch row is written: true when the test switch
  // TALLYPORT_FAIL_ROW_WRITE makes this write fail (the caller then treats it
  // as a failed write).
  bool row_write_fails();
  // True when the test switch TALLYPORT_FAIL_COMMIT makes this commit group's
  // commit fail (as on a full disk).
  static bool commit_fails();
  // Test-only fault switch TALLYPORT_KILL_AT (see the file comment): kills
  // the process when the switch names `point` (and this is the N-th pass
  // of it, when it says ":N"), after writing out the unattended log.
  void kill_point(const char* point);

  const ImportNames& names_;

  // Switches of the run (-1 true, 0 false).
  int silent_run_ = 0;
  int batch_from_file_ = -1;
  int eff_from_file_ = -1;
  int bank_from_file_ = -1;
  int nl_installed_ = 0;
  int trial_converted_ = 0;
  bool trial_row_failed_ = false;  // a trial row could not be stored

  // Keys and settings.
  char company_name_[64] = {};
  char ledger_dir_[32] = {};
  char common_dir_[32] = {};
  char work_dir_[32] = {};
  char calendar_name_[32] = {};
  char ledger_period_[32] = {};
  char ledger_year_[32] = {};
  char currency_type_[32] = {};
  char base_currency_[32] = {};
  char posting_range_[32] = {};
  char import_dir_[32] = {};
  char audit_name_[32] = {};
  char done_dir_[32] = {};
  char nl_dir_[32] = {};
  char default_code_[17] = {};
  char layout_type_[32] = {};
  char default_vat_[4] = {};
  char period_line_[64] = {};
  char period_dates_[32] = {};
  char period_start_[16] = {};
  char period_end_[16] = {};

  // Form fields and parameters.
  char path_name_[32] = {};
  char file_name_[32] = {};
  char ascii_type_[2] = "F";
  char trial_run_[2] = "n";
  char batch_[10] = {};
  char effective_date_[10] = {};
  char bank_[18] = {};

  // Counters.
  int lines_read_ = 0;
  int created_ = 0;
  int errors_ = 0;
  // Documents (journals) a run with post posted; -1 when the run posts
  // nothing. Named in the summary line.
  int posted_ = -1;

  // An unattended run's summary on standard output, one line: the program,
  // lines read, documents created, refused (errors counted), posted (runs
  // with post) and the unattended log's path, the counters named by the
  // three labels. Nothing in an attended run.
  void print_summary(const char* created = "documents created", const char* refused = "refused",
                     const char* posted = "posted");
  // While an unattended run reads its input and standard error is a
  // terminal: the counters on one line of standard error, at most once a
  // second; `done` ends that line.
  void progress_line(bool done = false);

  // Document state.
  char doc_no_[16] = {};
  char party_[16] = {};
  int end_of_doc_ = 0;
  double total_ = 0;
  int line_valid_ = 0;
  int header_valid_ = 0;
  int success_ = 0;
  int line_state_ = 0;
  int row_no_ = 0;
  int slot_ = -1;
  char last_bank_[18] = {};
  char message_[256] = {};
  char value_text_[32] = {};
  char nominal_code_[20] = {};  // the detail line's code for CheckGLCode
  // CheckGLCode's look at the short-code table, by the code looked for, in a
  // run whose code check remembers codes: whether the row found begins with
  // the code, and the status the read left.
  struct ShortCodeLook {
    bool short_code = false;
    int status = 0;
  };
  std::unordered_map<std::string, ShortCodeLook> short_code_looks_;
  // Looks kept before the memory starts again (a file of codes that are all
  // different must not grow it without bound).
  static constexpr size_t kRememberedShortCodeLooks = 8192;
  // Effective date, period and year of the current document (get_calendar).
  char doc_eff_date_[10] = {};
  char doc_year4_[8] = {};
  int calendar_error_ = 0;
  // True: a period that the user group's posting range refuses is reported
  // "post_period_error" rather than with the range check's own message.
  bool range_refusal_as_period_error_ = false;
  // True: the posting range is checked also for a date the calendar does
  // not hold (an empty period), so one header can report both failures.
  bool range_check_after_calendar_failure_ = false;
  // True: an empty default nominal code is not validated at the start; a
  // line whose code is refused then fails instead of taking the default.
  bool empty_default_code_allowed_ = false;

  // The input line and the comma-separated reader's position in it.
  char line_[512] = {};
  int csv_pos_ = 0;
  // The refusal of the current line's first amount longer than its field
  // ("" when none); cleared as each line is read.
  std::string long_amount_;

  // Tables and files.
  int batch_handle_ = -1;
  int trial_handle_ = -1;
  int list_handle_ = -1;
  int calendar_handle_ = -1;  // cecaldr.m, opened on first use for the run
  bool in_trial_ = false;
  bool document_open_ = false;
  // The commit group: open, documents decided in it, when it began (seconds
  // of a steady clock), and its bounds.
  bool group_open_ = false;
  int group_documents_ = 0;
  double group_started_ = 0;
  int group_limit_ = 500;
  double group_seconds_ = 0.25;
  std::string list_path_;
  std::string trial_path_;
  // The held log's buffer (hold_silent_log): declared before the log, so
  // that it outlives the log's last write at its close.
  std::unique_ptr<char[]> silent_buffer_;
  bool silent_held_ = false;
  fw::TextFile silent_log_;
  int spool_ = -1;
  int output_ = -1;
  int start_field_ = 1;
  int row_writes_ = 0;  // batch row writes tried in this run
  std::vector<std::string> unread_files_;  // listed files that were not read

  // Notes a listed file that was not read (refused or not opened): it is
  // never moved to the done directory.
  void note_unread(const std::string& name);
  // Reports a listed file that fw::open_input_file refused (`path`: import
  // directory and name): a symlink leading out of the import directory, or
  // no regular file, goes to the unattended log or the report and to the run
  // log and counts as an error; a file the run writes itself is passed over
  // in silence.
  void refuse_input_file(const std::string& path, fw::InputRefusal why);
  // Moves listed file `name` of `import_path` to the done directory
  // (move_done_file with the program code), unless it was not read. A file
  // that stays in the import directory is reported ("file_not_moved": the
  // unattended log and standard error, or the report; the run log) and
  // counted in files_stayed_, which makes the run end with status 1. True
  // when the file moved.
  bool move_to_done(const char* import_path, const std::string& name);
  // Listed files that could not be moved to the done directory.
  int files_stayed_ = 0;
  // What the run committed of its files, and their claims.
  std::unique_ptr<ImportProgress> progress_;
  long line_start_ = 0;                   // see note_line_start
  std::vector<std::string> other_runs_;  // listed files another run holds

  // Drops the run's work tables (file list and trial table).
  void drop_work_tables();
  // Prints section "message_line" of the report with `reason`.
  virtual void print_message_line(const char* reason);

 private:
  void form_dialogue();
  bool form_checks();
  void end_run();
  // Ends the run on a set-up failure: `text` on the unattended log (or in a
  // pop-up) and the run log, exit status 1.
  [[noreturn]] void setup_failure(const char* text, bool no_line_end);
};

// Reads the next physical line of `file`: its first size - 1 characters go
// into `line` (NUL-terminated), the line feed that ends it and one carriage
// return before that are dropped. A longer line is read to its end all the
// same, the rest dropped, and *overlong is set (cleared otherwise): no part
// of a line is ever read as a line of its own. False at the end of the file.
// REQUIRES: size >= 1.
bool read_input_line(FILE* file, char* line, int size, bool* overlong);

}  // namespace tp

#endif  // TP_PROGRAMS_IMPORT_SKELETON_H_
