#include "programs/plinvsql.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/closeall.h"
#include "foundation/fixed_format.h"
#include "foundation/general_helpers.h"
#include "foundation/nl_validation.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "posting/plipst.h"
#include "programs/interface_files.h"
#include "programs/staging_poll.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr char kRunKey[] = "PLGENINV";
constexpr char kVersion[] = "ZQ/1.26";
// The project row of a page (prpi.m): the page key, then ten project, ten
// expense and ten blank codes.
constexpr int kProjectRowLength = 559;

const ImportNames kSqlNames = {"pl",
                               "invoice_interface_sq",
                               kVersion,
                               "052CE448-F8D2-4424-9276-DAF447E1A3E9",
                               "plinvsql",
                               "PLFILESDD",
                               "PLPERIOD",
                               "PLPERS",
                               nullptr,
                               "PLIFAUDIT",
                               nullptr,
                               "PLIDEFAULT",
                               "PLLASTINV",
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr,
                               "PLISKIPHDR",
                               "pls",
                               "plq",
                               14,
                               "plinv",
                               plinvrow::kRowLength,
                               4,
                               9999.0,
                               "invoice_no",
                               "supplier_no",
                               nullptr,
                               "inv_created",
                               "rec_read",
                               "rec_accepted",
                               "rec_err"};

// A text built in a buffer of `size` bytes by appending pieces, cut at size
// - 1 characters as snprintf cuts it.
class Appender {
 public:
  Appender(char* buffer, size_t size) : buffer_(buffer), size_(size) { buffer_[0] = '\0'; }
  Appender& operator<<(const char* text) {
    for (; used_ + 1 < size_ && *text != '\0'; ++text) buffer_[used_++] = *text;
    buffer_[used_] = '\0';
    return *this;
  }

 private:
  char* buffer_;
  size_t size_;
  size_t used_ = 0;
};

void PutText(char* row, int offset, int width, const char* text) {
  std::memset(row + offset, 0, static_cast<size_t>(width));
  std::snprintf(row + offset, static_cast<size_t>(width), "%s", text);
}

}  // namespace

PlInvSqlImport::PlInvSqlImport(int argc, char** argv) : PlInvImport(kSqlNames, argc, argv) {
  // The one parameter is the batch number; the run is always attended.
  const char* batch = argc > 0 && argv[0] ? argv[0] : "";
  file_name_[0] = '\0';
  silent_run_ = 0;
  std::snprintf(batch_, sizeof batch_, "%.5s", batch);
  std::snprintf(batch_, sizeof batch_, "%s", rtrimmed(batch_).c_str());
  post_[0] = '\0';
  remember_codes_ = false;
}

int PlInvSqlImport::run_staging() {
  return run(static_cast<Subroutine>(&PlInvSqlImport::staging_body));
}

void PlInvSqlImport::read_own_keys(int sysdir) {
  PlInvImport::read_own_keys(sysdir);
  // What only the file import reads has no counterpart here: no default
  // supplier, no line analysis codes, no long or document texts; the
  // effective date always comes from the header row.
  default_supplier_[0] = '\0';
  detail_analysis_ = false;
  long_texts_ = false;
  document_texts_on_ = false;
  eff_from_file_ = -1;
  batch_from_file_ = 0;
  range_refusal_as_period_error_ = true;
}

void PlInvSqlImport::open_tables() {
  batch_handle_ = AOpen((std::string(ledger_dir_) + "plinv.m").c_str(), nullptr, fw::kOpenUpdate,
                        nullptr, 0, 0);
  supplier_handle_ = AOpen((std::string(ledger_dir_) + "plsupp.m").c_str(), nullptr, fw::kOpenRead,
                           nullptr, 0, 0);
  cevat_handle_ =
      AOpen((std::string(common_dir_) + "cevat.m").c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
  items_handle_ = AOpen((std::string(ledger_dir_) + "plitem.m").c_str(), nullptr, fw::kOpenRead,
                        nullptr, 1, 0);
  project_table_ = -1;
  if (pr_installed_) {
    project_table_ = AOpen((std::string(ledger_dir_) + "prpi.m").c_str(), nullptr,
                           fw::kOpenUpdate, nullptr, 1, 0);
  }
  open_posting_queue();
}

void PlInvSqlImport::open_staging(bool create) {
  const std::string dir = ledger_dir_;
  header_table_ = staging_open(dir + "plisqlh.m", "plisqlh", plisqlh::kRowLength, create);
  flag_table_ = header_table_ < 0 ? -1 : staging_open(dir + "plisqlh.m", "plisqlh",
                                                       plisqlh::kRowLength, false);
  detail_table_ = staging_open(dir + "plisqld.m", "plisqld", plisqld::kRowLength, create);
}

// ---------------------------------------------------------------------------
// Staging rows into the document fields

void PlInvSqlImport::take_header_fields() {
  using namespace plisqlh;
  h_ = Header{};
  const char* r = stage_h_.data();
  staging_text_to(h_.invoice, sizeof h_.invoice, r, kInvoice, 12, 10);
  staging_text_to(h_.supplier, sizeof h_.supplier, r, kSupplier, 10, 8);
  staging_text_to(h_.second_ref, sizeof h_.second_ref, r, kSecondRef, 12, 10);
  staging_text_to(h_.invoice_date, sizeof h_.invoice_date, r, kInvoiceDate, 10, 8);
  staging_text_to(h_.due_date, sizeof h_.due_date, r, kDueDate, 10, 8);
  staging_text_to(h_.eff_date, sizeof h_.eff_date, r, kEffDate, 10, 8);
  for (int i = 0; i < 3; ++i) {
    staging_text_to(h_.analysis[i], sizeof h_.analysis[i], r, kAnalysis + 12 * i, 12, 10);
  }
  staging_text_to(h_.short_name, sizeof h_.short_name, r, kShortName, 4, 3);
  staging_text_to(h_.sett_date, sizeof h_.sett_date, r, kSettDate, 10, 8);
  staging_text_to(h_.our_ref, sizeof h_.our_ref, r, kOurRef, 12, 10);
  staging_text_to(h_.reg_flag, sizeof h_.reg_flag, r, kRegFlag, 2, 1);
  staging_amount_to(h_.value, sizeof h_.value, r, kValue);
  staging_amount_to(h_.discount, sizeof h_.discount, r, kDiscount);
  if (local_values_) staging_amount_to(h_.local, sizeof h_.local, r, kLocal);
  for (char* t : {h_.supplier, h_.invoice, h_.second_ref, h_.invoice_date, h_.due_date,
                  h_.sett_date, h_.eff_date, h_.short_name, h_.our_ref}) {
    fw::s_rspace(t);
  }
  for (auto& a : h_.analysis) fw::s_rspace(a);
  ff::Copy(doc_no_, sizeof doc_no_, h_.invoice);
  ff::Copy(party_, sizeof party_, h_.supplier);
}

void PlInvSqlImport::take_detail_fields() {
  using namespace plisqld;
  d_ = Detail{};
  const char* r = stage_d_.data();
  staging_text_to(d_.code, sizeof d_.code, r, kCode, 18, 16);
  staging_text_to(d_.description, sizeof d_.description, r, kDescription, 22, 20);
  staging_text_to(d_.vat, sizeof d_.vat, r, kVat, 4, 3);
  staging_text_to(d_.type, sizeof d_.type, r, kType, 2, 1);
  staging_text_to(d_.project, sizeof d_.project, r, kProject, 12, 10);
  staging_text_to(d_.expense, sizeof d_.expense, r, kExpense, 12, 10);
  staging_amount_to(d_.value, sizeof d_.value, r, kValue);
  if (local_values_) staging_amount_to(d_.local, sizeof d_.local, r, kLocal);
  for (char* t : {d_.code, d_.description, d_.vat, d_.type, d_.project, d_.expense}) {
    fw::s_rspace(t);
  }
}

bool PlInvSqlImport::write_page(int handle) {
  if (!pr_installed_ || project_table_ < 0) return PlInvImport::write_page(handle);
  // With projects the lines' project and expense codes go into the page's
  // project row, written right after the page; the page keeps them blank.
  using namespace plinvrow;
  char row[kProjectRowLength] = {};
  std::memcpy(row, page_.data(), kPageKeyLength);
  for (int n = 0; n < kSlots; ++n) {
    const std::string project = staging_text(page_.data(), kProjects + 12 * n, 12, 11);
    const std::string expense = staging_text(page_.data(), kExpenses + 12 * n, 12, 11);
    std::snprintf(row + 29 + 21 * n, 21, "%s", project.c_str());
    std::snprintf(row + 239 + 21 * n, 21, "%s", expense.c_str());
    std::snprintf(row + 449 + 11 * n, 11, "%-10.10s", "");
    PutText(page_.data(), kProjects + 12 * n, 12, "");
    PutText(page_.data(), kExpenses + 12 * n, 12, "");
  }
  if (!PlInvImport::write_page(handle)) return false;
  if (AWrite(project_table_, row, kProjectRowLength, 1) < 0) {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%.28s", row);
    char old[kProjectRowLength];
    if (ARead(project_table_, fw::kReadDirect, key, 1, 1, old, kProjectRowLength) < 0 ||
        ARewrite(project_table_, row, kProjectRowLength, 0) < 0) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Logs

void PlInvSqlImport::daily_log(const char* text2) {
  char text1[256];
  Appender(text1, sizeof text1) << "Batch: " << batch_ << " Invoice: " << doc_no_ << " Supp: "
                                << party_ << " OurRef:" << h_.our_ref << " ItemRef: "
                                << h_.second_ref;
  day_log_.write(text1, text2);
}

void PlInvSqlImport::after_log_line() {
  if (success_) {
    daily_log(message_);
  } else {
    // The message whole: the line holds every character message_ can.
    char line[sizeof "ERROR: " + sizeof message_];
    Appender(line, sizeof line) << "ERROR: " << message_;
    daily_log(line);
  }
  gosub_own(&PlInvSqlImport::progress_msg, "progress_msg");
}

void PlInvSqlImport::print_message_line(const char* reason) {
  fw::printfld("message_line", "batch_number", batch_, "invoice_no", doc_no_, "supplier_no",
               party_, "reason", reason, "our_ref", h_.our_ref, "second_ref", h_.second_ref,
               nullptr);
}

void PlInvSqlImport::gl_code_replaced(const char* text) {
  daily_log(("ERROR: " + std::string(text)).c_str());
}

void PlInvSqlImport::key_missing(const char* key) {
  char text1[128];
  std::snprintf(text1, sizeof text1, "ERROR: Invalid system key: %s", key);
  day_log_.write(text1, "");
}

// ---------------------------------------------------------------------------
// The run

void PlInvSqlImport::staging_body() {
  start_run();
  gosub_own(&PlInvSqlImport::read_syskeys, "read_syskeys");
  fw::header(names_.version_label, company_name_, period_line_, period_dates_);
  gosub_own(&PlInvSqlImport::open_files, "open_files");
  if (!staging_post_question(post_, false)) {
    // Nothing has been written yet.
    close_all();
    drop_work_tables();
    fw::finish(0);
  }
  open_staging(true);
  staging_run_start();
  day_log_.write((std::string("P/L Invoice Interface (SQL) - Start: ") + kVersion).c_str(), "");
  if (rtrimmed(batch_).empty()) gosub_own(&PlInvSqlImport::get_next_batch, "get_next_batch");

  // Without its run key the run makes one pass: nobody could stop a
  // polling run.
  const bool key_missing = !run_key_exists(kRunKey);
  if (!key_missing && !run_key_once(kRunKey)) run_key_arm(kRunKey);
  for (;;) {
    char key[kMaxKeyLength + 1] = {};
    if (header_table_ >= 0) ARead(header_table_, fw::kReadDirect, key, 1, 0, nullptr, 0);
    pass_created_ = false;
    bool stopped = false;
    for (;;) {
      if (header_table_ < 0 || ARead(header_table_, fw::kReadNext, key, 1, 0, stage_h_.data(),
                                     plisqlh::kRowLength) < 0) {
        // The key is looked at once more before the pass ends.
        stopped = !key_missing && !run_key_goes_on(kRunKey);
        break;
      }
      if (!staging_flag_empty(stage_h_.data(), plisqlh::kFlag)) continue;
      // The key is looked at between documents only, never inside one:
      // before anything of the document is done, in its transaction, where
      // the key's row read at the last document answers while nobody else
      // has written since (SQLite).
      document_begin();
      if (!key_missing && !run_key_goes_on(kRunKey)) {
        commit_group();
        stopped = true;
        break;
      }
      bool header_valid = false, taken = false;
      const int flag_handle = flag_table_ >= 0 ? flag_table_ : header_table_;
      if (staging_document({flag_handle, detail_table_, stage_h_.data(), plisqlh::kRowLength,
                            plisqlh::kFlag, stage_d_.data(), plisqld::kRowLength},
                           &header_valid, &taken)) {
        pass_created_ = true;
      }
      // The pass's posting is authorised by the last header it took, as it
      // stood when taken.
      if (taken) {
        last_coded_header_ = stage_h_[plisqlh::kRegFlag] == 'c';
        last_supplier_ = staging_text(stage_h_.data(), plisqlh::kSupplier, 10, 8);
        last_supplier_ = rtrimmed(last_supplier_.c_str());
      }
      if (flag_handle == header_table_) {
        // The flag's rewrite went through the scan's handle: the scan goes
        // on after the current header's key.
        std::snprintf(key, sizeof key, "%s",
                      staging_text(stage_h_.data(), plisqlh::kInvoice, 12, 11).c_str());
        ARead(header_table_, fw::kReadDirect, key, 1, 0, nullptr, 0);
      }
    }
    // A stop through the run key between documents does not post the pass.
    if (stopped) break;
    pass_end();
    if (key_missing || run_key_once(kRunKey)) break;
    staging_wait();
  }
  staging_run_end("P/L Invoice Interface (SQL) - End");
}

void PlInvSqlImport::pass_end() {
  commit_group();
  close_all();
  header_table_ = flag_table_ = detail_table_ = project_table_ = -1;
  batch_handle_ = supplier_handle_ = cevat_handle_ = -1;
  calendar_handle_ = trial_handle_ = list_handle_ = -1;
  post_pass();
  reopen_after_posting();
}

void PlInvSqlImport::post_pass() {
  // Every pass of a run with post posts what is queued: its own batch when
  // it created a document, and what earlier passes or runs left unposted.
  if (post_[0] != 'y') return;
  fw::setapp("pl", "invoice_entry");
  std::string period;
  std::string year_flag;
  plinv_post_period(nl_installed_ != 0, rtrimmed(nl_period_), rtrimmed(ledger_period_), &period,
                    &year_flag);
  if (period.size() > 3) period.resize(3);
  const std::string authoriser = last_coded_header_ ? last_supplier_ : "";
  char reference[16];
  std::snprintf(reference, sizeof reference, "PI%-6.6s", batch_);
  std::vector<std::string> own;
  if (pass_created_) own.push_back(rtrimmed(reference));
  // The engine reports and rolls back a failed posting itself; the rows it
  // leaves unposted stay queued for the next pass or run, and the run ends
  // with exit status 1 naming the first batch whose posting failed.
  bool engine_failed = false;
  post_queued(
      own, "plinv.m",
      [&](const std::string& queued) {
        char row[32];
        std::snprintf(row, sizeof row, "%-28.28s", queued.c_str());
        const int failed = plipst(row, period.c_str(), year_flag.c_str(), authoriser.c_str(),
                                  queued.compare(0, 3, "REG") == 0 ? "pr" : "pl", "y");
        if (failed != 0 && post_failure_.empty()) {
          post_failure_ = post_failed_text(queued, plipst_last_totals().failed_step);
        }
        return failed;
      },
      &engine_failed);
  fw::setapp("pl", names_.application);
}

void PlInvSqlImport::reopen_after_posting() {
  staging_reopen_nominal();
  open_staging(false);
  open_tables();
}

int plinvsql(int argc, char** argv) {
  PlInvSqlImport program(argc, argv);
  return program.run_staging();
}

}  // namespace tp
