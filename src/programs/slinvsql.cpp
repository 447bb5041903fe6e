#include "programs/slinvsql.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/closeall.h"
#include "foundation/general_helpers.h"
#include "foundation/nl_validation.h"
#include "foundation/systemkeys.h"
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
#include "posting/sl_credit_ref.h"
#include "posting/slipst.h"
#include "programs/interface_files.h"
#include "programs/staging_poll.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr char kRunKey[] = "SLGENINV";
constexpr char kVersion[] = "ZQ/1.25";

const ImportNames kSqlNames = {"sl",
                               "invoice_interface_sq",
                               kVersion,
                               "2E370A52-712D-4c0a-BC90-9BA8C1A52B1A",
                               "slinvsql",
                               "SLFILESDD",
                               "SLPERIOD",
                               "SLPERS",
                               nullptr,
                               "SLIFAUDIT",
                               nullptr,
                               "SLIDEFAULT",
                               "SLLASTINV",
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr,
                               "SLISKIPHDR",
                               "sls",
                               "slq",
                               14,
                               "sl_invoice_line",
                               slinvrow::kRowLength,
                               4,
                               9999.0,
                               "invoice_no",
                               "customer_no",
                               nullptr,
                               "inv_created",
                               "rec_read",
                               "rec_accepted",
                               "rec_err"};

}  // namespace

void sl_credit_due_date(char rule, int days, const char* invoice_date, char* due) {
  due[0] = '\0';
  int daynum = 0;
  if (rule == 'I') {
    const int date = fw::datchk(invoice_date);
    if (date < 0) return;
    daynum = date + days;
  } else if (rule == 'E') {
    if (fw::datchk(invoice_date) < 0) return;
    // "01", the following month and its two-digit year, each two characters
    // wide; December rolls over into January of the next year.
    int month = std::atoi(std::string(invoice_date).substr(3, 2).c_str());
    int year = std::atoi(std::string(invoice_date).substr(6, 2).c_str());
    if (++month > 12) {
      month = 1;
      year = (year + 1) % 100;
    }
    char first[32];
    std::snprintf(first, sizeof first, "01/%02d/%02d", month % 100, year % 100);
    const int date = fw::datchk(first);
    if (date < 0) return;
    daynum = date + days - 1;
  } else {
    return;
  }
  if (daynum <= 0) return;
  fw::datconv(due, daynum);
}

SlInvSqlImport::SlInvSqlImport(int argc, char** argv) : SlInvImport(kSqlNames, argc, argv) {
  // The one parameter is the batch number; the run is always attended.
  const char* batch = argc > 0 && argv[0] ? argv[0] : "";
  file_name_[0] = '\0';
  silent_run_ = 0;
  std::snprintf(batch_, sizeof batch_, "%.5s", batch);
  std::snprintf(batch_, sizeof batch_, "%s", rtrimmed(batch_).c_str());
  post_[0] = '\0';
  remember_codes_ = false;
}

int SlInvSqlImport::run_staging() {
  return run(static_cast<Subroutine>(&SlInvSqlImport::staging_body));
}

void SlInvSqlImport::read_own_keys(int sysdir) {
  SlInvImport::read_own_keys(sysdir);
  // No customer substitution and no default customer: an unknown customer
  // fails the document. The effective date always comes from the header row.
  default_customer_[0] = '\0';
  substitute_customer_ = false;
  jc_expense_msg_ = "invalid_exp_code";
  eff_from_file_ = -1;
  batch_from_file_ = 0;
  fw::t_rdsys(sysdir, "SLISQLPOST", post_setting_, 1, 1);
}

void SlInvSqlImport::open_tables() {
  batch_handle_ = AOpen((std::string(ledger_dir_) + "slinv.m").c_str(), nullptr, fw::kOpenUpdate,
                        nullptr, 0, 0);
  customer_handle_ =
      AOpen((std::string(ledger_dir_) + "slcust.m").c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
  cevat_handle_ =
      AOpen((std::string(common_dir_) + "cevat.m").c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
  project_handle_ = -1;
  if (pr_installed_) {
    project_handle_ = AOpen((std::string(ledger_dir_) + "prsi.m").c_str(), nullptr,
                            fw::kOpenUpdate, nullptr, 1, 0);
  }
  open_posting_queue();
}

void SlInvSqlImport::open_staging(bool create) {
  const std::string dir = ledger_dir_;
  header_table_ = staging_open(dir + "slisqlh.m", "slisqlh", slisqlh::kRowLength, create);
  detail_table_ = staging_open(dir + "slisqld.m", "slisqld", slisqld::kRowLength, create);
}

// ---------------------------------------------------------------------------
// Staging rows into the document fields

void SlInvSqlImport::take_header_fields() {
  using namespace slisqlh;
  h_ = Header{};
  const char* r = stage_h_.data();
  staging_text_to(h_.invoice, sizeof h_.invoice, r, kInvoice, 12, 10);
  staging_text_to(h_.customer, sizeof h_.customer, r, kCustomer, 10, 8);
  staging_text_to(h_.reference, sizeof h_.reference, r, kReference, 12, 10);
  staging_text_to(h_.invoice_date, sizeof h_.invoice_date, r, kInvoiceDate, 10, 8);
  staging_text_to(h_.due_date, sizeof h_.due_date, r, kDueDate, 10, 8);
  staging_text_to(h_.eff_date, sizeof h_.eff_date, r, kEffDate, 10, 8);
  for (int i = 0; i < 3; ++i) {
    staging_text_to(h_.analysis[i], sizeof h_.analysis[i], r, kAnalysis + 12 * i, 12, 10);
  }
  staging_text_to(h_.short_name, sizeof h_.short_name, r, kShortName, 4, 3);
  staging_text_to(h_.sett_date, sizeof h_.sett_date, r, kSettDate, 10, 8);
  staging_amount_to(h_.value, sizeof h_.value, r, kValue);
  staging_amount_to(h_.discount, sizeof h_.discount, r, kDiscount);
  if (local_values_) staging_amount_to(h_.local, sizeof h_.local, r, kLocal);
  for (char* t : {h_.customer, h_.invoice, h_.reference, h_.invoice_date, h_.due_date,
                  h_.sett_date, h_.eff_date, h_.short_name}) {
    fw::s_rspace(t);
  }
  for (auto& a : h_.analysis) fw::s_rspace(a);
  std::snprintf(doc_no_, sizeof doc_no_, "%s", h_.invoice);
  std::snprintf(party_, sizeof party_, "%s", h_.customer);
}

void SlInvSqlImport::take_detail_fields() {
  using namespace slisqld;
  d_ = Detail{};
  const char* r = stage_d_.data();
  staging_text_to(d_.code, sizeof d_.code, r, kCode, 18, 16);
  staging_text_to(d_.description, sizeof d_.description, r, kDescription, 22, 20);
  staging_text_to(d_.vat, sizeof d_.vat, r, kVat, 4, 3);
  staging_text_to(d_.type, sizeof d_.type, r, kType, 2, 1);
  staging_text_to(d_.job, sizeof d_.job, r, kJob, 12, 10);
  staging_text_to(d_.expense, sizeof d_.expense, r, kExpense, 14, 10);
  staging_amount_to(d_.value, sizeof d_.value, r, kValue);
  if (local_values_) staging_amount_to(d_.local, sizeof d_.local, r, kLocal);
  if (detail_analysis_) {
    for (int i = 0; i < 3; ++i) {
      staging_text_to(d_.analysis[i], sizeof d_.analysis[i], r, kAnalysis + 11 * i, 11, 10);
    }
  }
  for (char* t : {d_.code, d_.description, d_.vat, d_.type, d_.job, d_.expense}) {
    fw::s_rspace(t);
  }
  for (auto& a : d_.analysis) fw::s_rspace(a);
}

void SlInvSqlImport::DUEDATE(char* due) {
  due[0] = '\0';
  // A credit note is due on its invoice date.
  if (header_value_ < 0) {
    std::snprintf(due, 9, "%.8s", h_.invoice_date);
    return;
  }
  const std::string category = sl_credit_ref(-1, customer_.data());
  char value[kSysdirValueLength + 1] = {};
  if (!syskey_get(("SLCREDCAT" + category).c_str(), value)) return;
  const int days = std::atoi(std::string(value).substr(value[0] ? 1 : 0, 3).c_str());
  sl_credit_due_date(value[0], days, h_.invoice_date, due);
}

void SlInvSqlImport::after_log_line() { gosub_own(&SlInvSqlImport::progress_msg, "progress_msg"); }

// ---------------------------------------------------------------------------
// The run

void SlInvSqlImport::staging_body() {
  start_run();
  gosub_own(&SlInvSqlImport::read_syskeys, "read_syskeys");
  fw::header(names_.version_label, company_name_, period_line_, period_dates_);
  gosub_own(&SlInvSqlImport::open_files, "open_files");
  // SLISQLPOST "YES" or "NO" settles the post question.
  const std::string setting = post_setting_;
  std::strcpy(post_, setting == "YES" ? "y" : setting == "NO" ? "n" : "");
  if (!staging_post_question(post_, post_[0] != '\0')) {
    // Nothing has been scanned and the run key is untouched.
    close_all();
    drop_work_tables();
    fw::finish(0);
  }
  open_staging(true);
  staging_run_start();

  // Without its run key the run makes one pass: nobody could stop a
  // polling run.
  const bool key_missing = !run_key_exists(kRunKey);
  if (!key_missing && !run_key_once(kRunKey)) run_key_arm(kRunKey);
  char key[kMaxKeyLength + 1] = {};
  if (header_table_ >= 0) ARead(header_table_, fw::kReadDirect, key, 1, 0, nullptr, 0);
  for (;;) {
    if (header_table_ < 0 || ARead(header_table_, fw::kReadNext, key, 1, 0, stage_h_.data(),
                                   slisqlh::kRowLength) < 0) {
      // The key is looked at once more before the wait.
      if (!key_missing && !run_key_goes_on(kRunKey)) break;
      if (key_missing || run_key_once(kRunKey)) break;
      // Other programs may post to the customers, or add documents to the
      // batch, meanwhile.
      credit_items_.Clear();
      batch_posted_ = false;
      staging_wait();
      // And after it, before the next pass reads anything.
      if (!key_missing && !run_key_goes_on(kRunKey)) break;
      key[0] = '\0';
      if (header_table_ >= 0) ARead(header_table_, fw::kReadDirect, key, 1, 0, nullptr, 0);
      continue;
    }
    if (!staging_flag_empty(stage_h_.data(), slisqlh::kFlag)) continue;
    // The key is looked at between documents only, never inside one:
    // before anything of the document is done, in its transaction, where the
    // key's row read at the last document answers while nobody else has
    // written since (SQLite).
    document_begin();
    if (!key_missing && !run_key_goes_on(kRunKey)) {
      commit_group();
      break;
    }
    bool header_valid = false;
    staging_document({header_table_, detail_table_, stage_h_.data(), slisqlh::kRowLength,
                      slisqlh::kFlag, stage_d_.data(), slisqld::kRowLength},
                     &header_valid);
    after_document(header_valid);
    // The scan goes on after the current header's key, read afresh: the
    // next header is the one on file after this document.
    std::snprintf(key, sizeof key, "%s",
                  staging_text(stage_h_.data(), slisqlh::kInvoice, 12, 11).c_str());
    if (header_table_ >= 0) ARead(header_table_, fw::kReadDirect, key, 1, 0, nullptr, 0);
  }
  staging_run_end(nullptr);
}

void SlInvSqlImport::after_document(bool header_valid) {
  analysis_.clear();
  // Nothing to post: the tables stay open for the next document (the
  // engine closes every table, so only a posting needs them opened again).
  if (post_[0] != 'y' || !header_valid) return;
  close_all();
  header_table_ = detail_table_ = -1;
  batch_handle_ = customer_handle_ = cevat_handle_ = project_handle_ = -1;
  calendar_handle_ = trial_handle_ = list_handle_ = -1;
  fw::setapp("sl", "invoice_entry");
  char reference[16];
  std::snprintf(reference, sizeof reference, "SI%-6.6s", batch_);
  // The engine reports and rolls back a failed posting itself; the rows it
  // leaves unposted stay queued for the next document's posting or run,
  // and the run ends with exit status 1 naming the first batch whose
  // posting failed.
  bool engine_failed = false;
  // The engine's runs share the kept open items, and list the one document
  // (see batch_posted_), for the call only.
  const std::string own = rtrimmed(reference);
  only_document_ = batch_posted_ ? std::string(doc_key_) : std::string();
  slipst_keep_credit_items(&credit_items_);
  struct Unkeep {
    ~Unkeep() {
      slipst_keep_credit_items(nullptr);
      slipst_only_document("");
    }
  } unkeep;
  const bool all_posted = post_queued(
      {own}, "slinv.m",
      [&](const std::string& queued) {
        char batch[8];
        std::snprintf(batch, sizeof batch, "%.6s", queued.c_str());
        // An earlier run's reference posts its whole batch.
        slipst_only_document(queued == own ? only_document_ : std::string());
        const int failed = slipst(batch, "y", 0, "sl", -1);
        if (failed != 0 && post_failure_.empty()) {
          post_failure_ = post_failed_text(batch, slipst_last_totals().failed_step);
        }
        return failed;
      },
      &engine_failed);
  // A commit that failed, or rows left unposted, may leave items in memory
  // that the ledger does not hold.
  if (!all_posted || engine_failed) credit_items_.Clear();
  batch_posted_ = all_posted && !engine_failed;
  only_document_.clear();
  fw::setapp("sl", names_.application);
  staging_reopen_nominal();
  open_staging(false);
  open_tables();
}

int slinvsql(int argc, char** argv) {
  SlInvSqlImport program(argc, argv);
  return program.run_staging();
}

}  // namespace tp
