#include "posting/slipst.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bills/bill_accounts.h"
#include "cashbook/posting_steps.h"
#include "bills/bill_print.h"
#include "bills/bill_records.h"
#include "bills/bills_tables.h"
#include "bills/cmpaydet.h"
#include "bills/contract_bills.h"
#include "bills/installments.h"
#include "bills/payment_terms.h"
#include "bills/sl_letters.h"
#include "cashbook/project_postings.h"
#include "cashbook/sla_conlists.h"
#include "cashbook/side_postings.h"
#include "extensions/fx_layout.h"
#include "foundation/analysis_codes.h"
#include "foundation/calendar.h"
#include "foundation/closeall.h"
#include "foundation/currency.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/linkedlist.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/db_lock_ahead.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "framework/sleep.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "nominal/deferred_updates.h"
#include "nominal/posting_file.h"
#include "nominal/posting_routine.h"
#include "posting/control_accounts.h"
#include "posting/order_advances.h"
#include "posting/order_pay_fields.h"
#include "posting/plipst_support.h"
#include "posting/posting_totals.h"
#include "posting/sl_credit_check.h"
#include "posting/sl_tax_lines.h"
#include "posting/slinvh.h"
#include "posting/slipst_projects.h"
#include "posting/slitem.h"
#include "posting/split_files.h"
#include "posting/tax_numbering.h"
#include "posting/vat_register.h"
#include "projects/fixed_assets.h"
#include "salesdocs/ec_trade.h"
#include "salesdocs/ec_validation.h"
#include "table/audit_hook.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/row_fields.h"

namespace tp {

namespace {

using rowf::Field;
using rowf::GetD;
using rowf::PutD;
using rowf::PutT;

namespace inv = slinvpost;
namespace item = slitemrow;
namespace cust = slcustpost;

constexpr int kSlinvTable = 156;
constexpr int kSlitemTable = 76;
constexpr int kJcexpsRowLength = 56;
constexpr int kJcexpsKind = 50;  // 1: "E" an expense reverses the sign
// The listed rows read with lock ahead in one statement (see PostListed).
constexpr size_t kLockAheadRows = 1000;

SlipstTotals g_totals;
bool g_keep_text = false;
// The open items a caller keeps from one run to the next (see
// slipst_keep_credit_items); nullptr: each run keeps its own.
SlCreditItems* g_kept_credit_items = nullptr;
// The one document the runs post of their batch (see
// slipst_only_document); empty: all of the batch's.
std::string g_only_document;

void KeepText(const std::string& path, std::string* text) {
  if (!g_keep_text) return;
  fw::TextFile file(fw::topen(path.c_str(), "r"));
  if (!file) return;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text->append(buffer, n);
}

std::string Pad2(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s.size() < 2 ? std::string(2 - s.size(), '0') + s : s;
}
std::string Key(const char* name) { return syskey_val(name, "00"); }
bool Yes(const char* name) { return Key(name) == "YES"; }
std::string Last2(const std::string& year) {
  return year.size() > 2 ? year.substr(year.size() - 2) : year;
}
std::string Fmt(const char* format, double v) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}
std::string Fmt(const char* format, int v) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, format, v);
  return buffer;
}

// A document's credit note test: a value below zero; under switch DA0432
// also a zero value whose reference begins "CN".
bool CreditNote(const char* row) {
  const double value = GetD(row, inv::kValue);
  if (value < 0) return true;
  return using_da0432() && std::fabs(value) < 1e-12 &&
         std::strncmp(row + inv::kReference, "CN", 2) == 0;
}

// How a posted sales document is settled: an ordinary open item, bills of
// exchange (a letter invoice) or an instalment schedule.
constexpr int kSlSettleOpenItem = 0;
constexpr int kSlSettleLetters = 1;
constexpr int kSlSettleInstalments = 2;
// The bills could not be raised: the document is skipped.
constexpr int kSlSettleRefused = -1;

struct SlSettlement {
  int outcome = kSlSettleOpenItem;
  std::string pay_class;  // the payment class written into the open item
  std::string reference;  // the document reference (an instalment document takes its item)
  std::string category;   // a payment category taken from a charge or order (bills module)
  std::string method;     // the document's payment method (without the bills module)
  std::string sales_type; // the document's sales type
};

// Service charges of invoices ("slinvsag.m"): the key of the invoice's first
// batch row, then the service charge key.
constexpr int kSlinvsagLength = 135;
constexpr int kSlinvsagChargeKey = 30;

// The terms class of a batch row: eight cells of two bytes after the line
// texts.
constexpr int kSlinvClassCells = 642;

// One customer's turnover of the run.
struct CustTotal {
  double net = 0;
  std::string date;
};

class Engine {
 public:
  Engine(const char* batch, const char* unattended, int mode, const char* ledger, int end_of_run,
         int handle)
      : end_of_run_(end_of_run), passed_handle_(handle) {
    std::string b = batch != nullptr ? batch : "";
    batch_no_ = b.substr(0, std::min<size_t>(6, b.size()));
    batch_no_.resize(6, ' ');
    const std::string u = unattended != nullptr ? unattended : "";
    unattended_ = !u.empty() && (u[0] == 'y' || u[0] == 'Y');
    single_ = mode == -1;
    if (single_) {
      char text[16];
      std::snprintf(text, sizeof text, "%-10.10s", u.c_str());
      single_item_ = text;
      while (!single_item_.empty() && single_item_.back() == ' ') single_item_.pop_back();
    }
    const std::string l = ledger != nullptr ? ledger : "";
    ledger_ = l.substr(0, std::min<size_t>(2, l.size()));
  }

  int Run();

 private:
  void Settings();
  bool CheckSys();
  bool OpenBatch();
  std::string Header(char year_ind) const;
  mutable std::string summ_post_;
  mutable bool summ_post_known_ = false;
  // The split posting files' two headers, passed with every line: built
  // again only when the day or the group they show changed.
  const std::string& SplitHeader(char year_ind);
  std::string split_headers_[2], split_headers_for_;
  void DocumentLoop();
  bool PostDocument(const char* first, const std::vector<std::string>& pages);
  void PostListed(const std::vector<std::string>& keys, const std::string& filter);
  void WalkRows(const std::string& start);
  SlSettlement Settle(const char* head, const char* customer_row,
                      const std::vector<std::vector<char>>& rows, const std::string& category,
                      const std::string& charge_key);
  void BillTotals(const std::string& doc_key);
  bool ControlAccount(const char* row, std::string* account);
  std::vector<std::vector<char>> LockRows(const std::string& doc_key, bool* locked,
                                          const std::vector<std::string>* pages = nullptr);
  // The handle's current row is the last row LockRows returned, locked.
  bool last_is_current_ = false;
  double DocumentVat(const std::vector<std::vector<char>>& rows, double* tax) const;
  void PostRow(const char* row);
  void WriteLine(PostingDetail d, const std::string& year);
  void ControlLines();
  void CustomerUpdate(const char* first, double net);
  void CustomersFromList();
  void CreditCheck(const char* first);
  bool EcSale(const char* first);
  void Report(int log);
  template <typename X>
  int WriteItem(const char* o, const std::vector<char>& ext, X x, const char* protno);
  // Marks the document's batch rows posted (posting flag, VAT total, in
  // split-file mode the control account), each read with lock again first
  // when `reread`. With `*mark` (the document's savepoint set) they are
  // rewritten under it: a refused rewrite takes the savepoint back (`*mark`
  // false), marks the run failed, and the later rows are rewritten under
  // savepoints of their own, as every row is without it. False when a write
  // sent ahead of them under the savepoint was refused: the savepoint is
  // taken back and nothing of the rows is written.
  bool MarkRowsPosted(std::vector<std::vector<char>>* rows, double vat, bool reread, bool* mark);
  // The VAT year and period of a row in split-file mode: its own year and
  // period when it has both, else the ledger's.
  void RowVatPeriod(const char* row, std::string* year, std::string* period) const;
  // Whether a plain document's VAT-register lines may be written before its
  // item and rows: nothing the posting does between the two places takes
  // protocol numbers or changes what the lines are made of (no sales-tax
  // numbering between them, no register with extension rows), and the
  // document has lines to write.
  bool VatLinesFirst() const;
  // Writes the VAT-register lines of document `doc_key` from its rows, each
  // sent ahead of its answer (vatreg_send_ahead): false when a line was
  // refused at once or cannot go so.
  bool SendVatLines(const std::string& doc_key, const std::vector<std::vector<char>>& rows);
  bool MarkRowPosted(std::vector<char>* row, double vat, bool reread, bool* mark);
  void EndPopups();
  void Log(const char* id, const std::string& a = "", const std::string& b = "",
           const std::string& c = "");

  // Arguments.
  std::string batch_no_, single_item_, ledger_;
  bool unattended_ = false, single_ = false;
  int end_of_run_ = -1, passed_handle_ = -1;
  bool forms_ = false;

  // Settings.
  bool split_ = true, nl_post_ = false, jc_post_ = false, projects_ = false, master_ = false;
  bool lines_lost_ = false;  // a nominal line had no posting file to go to
  bool fa_transfer_failed_ = false;  // a fixed-asset transfer file was refused
  // A posted document's VAT-register or sales-tax entries were not written.
  bool vat_lost_ = false;
  // A posted document's batch row could not be marked posted: committed,
  // the document would be posted again by a later run.
  bool mark_lost_ = false;
  // A customer's turnover, or an order advance taken off a posted
  // document, could not be rewritten: committed, the ledger would be short
  // of the run's documents.
  bool ledger_lost_ = false;
  bool bills_ = false, close_zero_ = false, ec_ = false, batch_control_ = false;
  bool da0370_ = false, da0417_ = false, da0460_ = false, da0659_ = false, fa_ = false;
  // Fixed assets: the run's settings, tables, report and count.
  bool fa_on_ = false;
  bool first_credit_ = false;  // the batch's first row is a credit note
  fa_settings_rec fa_set_{};
  int fa_templates_ = -1, fa_assets_ = -1, fa_deps_ = -1, fa_cats_ = -1;
  int fa_spool_ = -1, fa_output_ = -1, fa_count_ = 0, log_ = -1;
  bool da0167_ = false, vatreg_off_ = false, multi_ = false, jc_exp_ = false, advances_ = false;
  int decimals_ = 2;
  std::string work_dir_, sl_dir_, sl_period_, sl_year_, nl_period_, nl_year_, jc_period_;
  std::string base_curr_, curr_type_, nl_control_, company_letter_;
  char year_ind_ = ' ';

  // Tables and files.
  // `walk_` finds the documents of the batch; `batch_` locks and rewrites
  // their rows.
  int walk_ = -1;
  int batch_ = -1, vat_batch_ = -1, customers_ = -1, cecont_ = -1, nlmast_ = -1, jcexps_ = -1;
  int items_ = -1;
  // The customer table read for each document's turnover: opened at the
  // first document, closed when the documents are done.
  int cust_read_ = -1;
  // The open items of the customers checked so far in the run (see
  // Settings for when they are kept).
  // They are the run's own, or the caller's kept from its earlier runs.
  SlCreditItems own_credit_items_;
  SlCreditItems* credit_items_ = &own_credit_items_;
  int credit_reads_before_ = 0;  // the kept items' reads before this run
  bool credit_items_on_ = false;
  SlCreditItems* CreditItems() { return credit_items_on_ ? credit_items_ : nullptr; }
  bool credit_general_ = false;  // SLCREDGEN "YES": the general check
  std::string base_name_, single_name_, jc_name_, pr_name_;
  FILE* single_file_ = nullptr;
  FILE* jc_file_ = nullptr;
  FILE* pr_file_ = nullptr;
  PostfileSet split_files_;
  // The consolidation lists that stand for the split files (master database,
  // CONLINKEDL "YES"); they must outlive the posting of the files.
  SplitConlists conlists_;
  SumcurrList totals_;
  std::string group_no_;
  std::map<std::string, CustTotal> cust_list_;
  std::string last_item_;
  char pap_name_[32] = "";  // the run's print table of new bills
  bool letters_run_ = false;  // the run holds a letter invoice

  // The document in hand.
  std::string customer_, item_, date_, currency_, control_, control_ref_, year_, period_;
  std::string posting_date_, description_;
  std::string anal_[3];
  double rate_ = 1;
  std::string rate_op_ = "/";
  cur_conv conv_{};
  // The keys of the document's line analysis rows (anal_document_keys).
  std::set<std::string> anal_keys_;
  std::vector<char> cust_row_ = std::vector<char>(cust::kRowLength + 1, '\0');
  std::string item_category_;  // a payment category the settlement took
  std::vector<char> cust_row_for_bills_ = std::vector<char>(cust::kRowLength + 1, '\0');

  // Totals.
  double total_amount_ = 0, total_vat_ = 0, total_tax_ = 0;
};

void Engine::Log(const char* id, const std::string& a, const std::string& b,
                 const std::string& c) {
  fw::printlog(fw::fmsg(id, a.c_str(), b.c_str(), c.c_str(), nullptr), nullptr);
}

void Engine::Settings() {
  fw::setapp("sl", "invoice_entry", 10);
  split_ = intphase_check() != 0;
  da0370_ = using_da0370() != 0;
  da0417_ = using_da0417() != 0;
  da0460_ = using_da0460_unless_0417() != 0;
  da0659_ = using_da0659() != 0;
  da0167_ = using_da0167() != 0;
  fa_ = using_da0476() != 0 && Yes("FA_INSTAL");
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  work_dir_ = Key("WORKDD");
  sl_dir_ = Key("SLFILESDD");
  decimals_ = syskey_exists("LOCALDEC") ? local_dec() : 2;
  base_curr_ = Key("BASECURR");
  curr_type_ = Key("SLCURRTYPE");
  sl_period_ = Pad2(Key("SLPERIOD"));
  sl_year_ = Key("SLYEAR");
  multi_ = Key("SLMULTCOMP").compare(0, 1, "Y") == 0;
  projects_ = Yes("PR_INSTAL");
  ec_ = ec_trade_in_use() != 0;
  nl_post_ = Yes("NL_INSTAL") && Yes("SLNLPOST");
  nl_period_ = Pad2(Key("NLPERIOD"));
  nl_year_ = Key("NLYEAR");
  if (!split_) nl_control_ = Key("SLNLCONTRL");
  batch_control_ = !split_ || Key("SLCONTPOST") == "BATCH";
  jc_post_ = Yes("JC_INSTAL") && Yes("SLJCPOST");
  jc_exp_ = Yes("JC_INSTAL") && Yes("SLJCEXP");
  jc_period_ = Pad2(Key("JCPERIOD"));
  bills_ = Yes("CM_INSTAL");
  close_zero_ = Yes("SLCLOSZERO");
  advances_ = using_da0688() != 0 && !Yes("OPCONINV");
  master_ = using_master_db() != 0;
  const char* vatreg = std::getenv("VATREG");
  vatreg_off_ = vatreg != nullptr && std::strcmp(vatreg, "NO") == 0;
  company_letter_ = batch_no_.substr(2, 1);
  char name[32];
  std::snprintf(name, sizeof name, "sln%05d", fw::uniqueno());
  base_name_ = fw::evalpath(work_dir_, name);
  // The credit check keeps each customer's open items for the run (one
  // transaction) where the run writes open items only as new documents'
  // items: bills and letters (CM_INSTAL, DA0417) and order advances change
  // and remove items, and under DA0799 an item's amount at risk comes from
  // its bills; there every check reads the ledger.
  credit_items_on_ = !bills_ && !da0417_ && !advances_ && using_da0799() == 0;
  // Items a caller keeps from earlier runs serve this one too where it keeps
  // items at all; where it does not, they would miss its items and are
  // forgotten. The check's settings are read again in any case.
  if (g_kept_credit_items != nullptr && credit_items_on_) {
    credit_items_ = g_kept_credit_items;
    credit_items_->ForgetSettings();
  } else {
    if (g_kept_credit_items != nullptr) g_kept_credit_items->Clear();
    credit_items_ = &own_credit_items_;
    credit_items_->Clear();
  }
  credit_reads_before_ = credit_items_->reads();
  credit_general_ = Yes("SLCREDGEN");
}

// Set-up checks that end the program: the job-costing reference key, the
// nominal ledger and, in single-file mode, the control account.
bool Engine::CheckSys() {
  bool ok = true;
  const std::string jcr = Key("JCR");
  if (jc_post_ && (jcr.size() < 7 || (jcr[6] != 'R' && jcr[6] != 'E'))) {
    fw::fpopmsg("invalid_JCR_code", nullptr);
    ok = false;
  }
  if (nl_post_) {
    nlmast_ = AOpen(fw::evalpath(Key("NLFILESDD"), "nlmast.m").c_str(), nullptr, fw::kOpenRead,
                    nullptr, 1, 0);
    if (nlmast_ < 0) {
      fw::fpopmsg("nlfile_not_available", nullptr);
      ok = false;
    }
    year_ind_ = nl_period_.compare(sl_period_) > 0 ? 'N' : ' ';
    if (!split_ && nlmast_ >= 0) {
      if (multi_ && !nl_control_.empty() && !company_letter_.empty()) {
        nl_control_[0] = company_letter_[0];
      }
      char key[kMaxKeyLength + 1];
      std::snprintf(key, sizeof key, "%s", nl_control_.c_str());
      if (nl_control_.empty() ||
          ARead(nlmast_, fw::kReadDirect, key, 1, 0, nullptr, 0) < 0) {
        fw::fpopmsg("control_account", nl_control_.c_str(), nullptr);
        ok = false;
      }
    }
  }
  return ok;
}

std::string Engine::Header(char year_ind) const {
  char line[128];
  // The message text is the same all run: it is looked up once.
  if (!summ_post_known_) {
    summ_post_ = fw::fmsg("summ_post", nullptr);
    summ_post_known_ = true;
  }
  const std::string& description = summ_post_;
  // Column 47 "N": a failed nominal posting rolls the whole run back, so a
  // journal made from the file would be undone with it (and its pop-up
  // would name a journal that is not there); the documents stay unposted.
  std::snprintf(line, sizeof line, kHeaderFormat, "HEADER", batch_no_.c_str(), fw::Getsysdate(),
                description.c_str(), "Y", std::string(1, year_ind).c_str(), "N", " ",
                group_no_.c_str());
  return line;
}

const std::string& Engine::SplitHeader(char year_ind) {
  const std::string now = std::string(fw::Getsysdate()) + "|" + group_no_;
  if (now != split_headers_for_) {
    split_headers_[0] = Header(' ');
    split_headers_[1] = Header('N');
    split_headers_for_ = now;
  }
  return split_headers_[year_ind == 'N' ? 1 : 0];
}

// Opens the batch table twice and finds the batch's first row, waiting for
// a locked first row only in an attended run. False: nothing is posted.
bool Engine::OpenBatch() {
  const std::string path = fw::evalpath(sl_dir_, "slinv.m");
  batch_ = passed_handle_ >= 0 ? passed_handle_
                               : AOpen(path.c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  vat_batch_ = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  walk_ = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  auto fail = [&](bool show) {
    if (show && !unattended_) fw::fpopmsg("batch_file_error", batch_no_.c_str(), nullptr);
    return false;
  };
  if (batch_ < 0 || vat_batch_ < 0 || walk_ < 0) return fail(true);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", batch_no_.c_str());
  std::vector<char> row(inv::kRowLength + 1, '\0');
  ARead(batch_, fw::kReadDirect, key, 1, 0, nullptr, 0);
  if (ARead(batch_, fw::kReadNext, key, 1, 0, row.data(), inv::kRowLength) < 0 ||
      std::strncmp(row.data(), batch_no_.c_str(), 6) != 0) {
    return fail(true);
  }
  std::snprintf(key, sizeof key, "%.28s", row.data());
  for (;;) {
    const int status = ARead(batch_, fw::kReadDirect, key, 1, 1, row.data(), inv::kRowLength);
    if (status >= 0) break;
    if (status != -8) return fail(true);
    // A run that cannot answer never waits for a key: the batch is left
    // for a later run.
    if (unattended_) {
      Log("batch_locked", batch_no_);
      return false;
    }
    fw::allowkey(fw::kKeyAccept, fw::kKeyAbandon, 0);
    const int answer = fw::fpopmsg("batch_record_locked", batch_no_.c_str(), nullptr);
    fw::allowkey(0);
    if (answer != fw::kKeyAccept) return false;
  }
  first_credit_ = CreditNote(row.data());
  fw::dbi_unlock(batch_);
  return true;
}

// The rows of document `doc_key`, read with lock, each by its own key (no
// row of another document is ever held). A row locked by another user is
// waited for a bounded time; still locked, it refuses the document (*locked
// set), which stays unposted for a later run.
//
// `pages` (may be null) are the keys of the document's rows as the walk of
// the batch found them, in order, the row after the last being another
// document's or none: when they run from "/001" without a gap the rows are
// those, and no read looks for one more (it would find none and move the
// handle off the last row). A row among them that is no longer unposted
// (another run posted the document meanwhile) passes the document over.
std::vector<std::vector<char>> Engine::LockRows(const std::string& doc_key, bool* locked,
                                                const std::vector<std::string>* pages) {
  constexpr int kLockTries = 30;
  std::vector<std::vector<char>> rows;
  *locked = false;
  last_is_current_ = false;
  char key[kMaxKeyLength + 1];
  bool known = pages != nullptr && !pages->empty();
  for (size_t i = 0; known && i < pages->size(); ++i) {
    std::snprintf(key, sizeof key, "%s/%03d", doc_key.c_str(), static_cast<int>(i + 1));
    known = (*pages)[i] == std::string(key, inv::kRowKey);
  }
  for (int n = 1;; ++n) {
    if (known && static_cast<size_t>(n) > pages->size()) {
      last_is_current_ = true;
      break;
    }
    std::vector<char> r(inv::kRowLength + 1, '\0');
    int status = -8;
    for (int tries = 0; tries < kLockTries && status == -8; ++tries) {
      std::snprintf(key, sizeof key, "%s/%03d", doc_key.c_str(), n);
      status = ARead(batch_, fw::kReadDirect, key, 1, 1, r.data(), inv::kRowLength);
      if (status == -8) sleep_seconds(1);
    }
    if (status == -8) {
      *locked = true;
      return {};
    }
    if (status < 0 || std::strncmp(r.data(), doc_key.c_str(), inv::kDocKey) != 0) break;
    if (known && std::toupper(static_cast<unsigned char>(r[inv::kPostingInd])) != 'N') {
      fw::dbi_unlock(batch_);
      return {};
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// The document's VAT: the local amounts of its "V" lines; under switch
// DA0460 the "T" lines into *tax.
double Engine::DocumentVat(const std::vector<std::vector<char>>& rows, double* tax) const {
  double vat = 0;
  *tax = 0;
  for (const auto& r : rows) {
    for (int n = 0; n < inv::kSlots; ++n) {
      const char kind = r[inv::kLineTypes + 2 * n];
      const double base = GetD(r.data(), inv::kLineBase + 8 * n);
      if (kind == 'V') vat += base;
      if (da0460_ && kind == 'T') *tax += base;
    }
  }
  return vat;
}

// The customer control account of a document (split-file mode with
// nominal posting): "cust_err", "control_err" or "multi_comp_err" refuse it.
bool Engine::ControlAccount(const char* row, std::string* account) {
  *account = nl_control_;
  if (!split_ || !nl_post_) return true;
  std::vector<char> c(cust::kRowLength + 1, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", customer_.c_str());
  if (customers_ < 0 ||
      ARead(customers_, fw::kReadDirect, key, 1, 0, c.data(), cust::kRowLength) < 0) {
    Log("cust_err", customer_);
    return false;
  }
  const std::string group = Field(c.data(), cust::kControlGroup, 4);
  const std::string code = Field(row, inv::kCompany, 3);
  char cont[cecont::kRowLength] = {};
  if (cecont_ < 0 ||
      !cont_read("R", group.c_str(), code.c_str(), currency_.c_str(), cont, nullptr, cecont_, "")) {
    Log("control_err", group, code, currency_);
    return false;
  }
  char found[24] = {};
  std::snprintf(found, sizeof found, "%.16s", cont + cecont::kCa);
  if (!multico_read(nlmast_, "YES", found, company_letter_.c_str(), multi_ ? "YES" : "NO")) {
    Log("multi_comp_err", company_letter_, found);
    return false;
  }
  *account = Field(found, 0, 17);
  return true;
}

bool Engine::EcSale(const char* first) {
  char row[echeader::kRowLength + 1] = {};
  if (!ec_ext_read(std::string(first, inv::kDocKey).c_str(), row, kEcInvoiceHeader, -1, 0)) {
    return false;
  }
  const std::string ours = Field(row, echeader::kOurVatState, 4);
  const std::string client = Field(row, echeader::kClientVatState, 4);
  const std::string home = ec_home_state();
  if (!(ours.empty() || ours == home) || client.empty() || client == home) return false;
  if (da0370_) return ec_state_check(client.c_str(), 0, 1) != 0;
  return client != ec_nonec_state();
}

void Engine::DocumentLoop() {
  char key[kMaxKeyLength + 1];
  std::string start = batch_no_;
  if (single_) {
    // The document of the named item; none: nothing is posted.
    std::snprintf(key, sizeof key, "%s", batch_no_.c_str());
    ARead(batch_, fw::kReadDirect, key, 1, 0, nullptr, 0);
    std::vector<char> r(inv::kRowLength + 1, '\0');
    start.clear();
    while (ARead(batch_, fw::kReadNext, key, 1, 0, r.data(), inv::kRowLength) >= 0 &&
           std::strncmp(r.data(), batch_no_.c_str(), 6) == 0) {
      if (Field(r.data(), inv::kItem, 10) == single_item_) {
        start.assign(r.data(), inv::kDocKey);
        break;
      }
    }
    if (start.empty()) return;
  }
  // Only the batch's unposted rows are read.
  std::string filter = "( fa_letter in ('n','N') ) and ( substr(document, 1, 6) = '" +
                       fw::DBStringToSQL(batch_no_.c_str(), 6) + "' )";
  if (single_ && ledger_ == "op") {
    filter += " and ( rtrim(substr(document, 15, 10)) = rtrim('" +
              fw::DBStringToSQL(start.substr(14, 10).c_str(), 10) + "') )";
  }
  for (int handle : {batch_, walk_}) {
    if (fw::DBFilter(handle, filter.c_str()) != 0) fw::aborterr(fw::fmsg("syntax_error", nullptr));
  }
  // Where the table's rows can be listed by SQL, the walk takes the keys of
  // the unposted rows (through the key's index, no row is read): a document
  // needs nothing of its first row before LockRows reads it but the key,
  // except with projects, whose conversion check reads the row.
  // A single document's rows begin with its key as the index holds it: the
  // text up to its first NUL, blank-padded.
  std::string prefix = single_ ? std::string(start.c_str()) : batch_no_;
  if (single_) prefix.resize(inv::kDocKey, ' ');
  // A caller that knows the batch holds no other unposted document names
  // the one to post: its rows alone are listed.
  if (!single_ && g_only_document.size() == static_cast<size_t>(inv::kDocKey) &&
      g_only_document.compare(0, prefix.size(), prefix) == 0) {
    prefix = g_only_document;
  }
  std::vector<std::string> keys;
  if (handle_sql_unaudited(walk_) &&
      fw::DBRowKeysWithPrefix(walk_, 1, prefix, filter.c_str(), &keys) == 0) {
    PostListed(keys, filter);
  } else {
    WalkRows(start);
  }
  fw::dbi_unlock(batch_);
  fw::DBFilter(walk_, "");
  fw::DBFilter(batch_, "");
}

// The documents of `keys` (row keys in key order, as DBRowKeysWithPrefix
// lists them), each with the keys of its rows as its pages.
void Engine::PostListed(const std::vector<std::string>& keys, const std::string& filter) {
  std::vector<char> first(inv::kRowLength + 1, '\0');
  // The listed rows are read with lock ahead, a stretch of them in one
  // statement (PostgreSQL), so that LockRows needs no statement for each:
  // `locked_to` is the index after the last key read so.
  size_t locked_to = 0;
  for (size_t i = 0; i < keys.size();) {
    if (keys[i].size() < static_cast<size_t>(inv::kRowKey)) {
      ++i;
      continue;
    }
    if (i >= locked_to) {
      locked_to = std::min(keys.size(), i + kLockAheadRows);
      char from[kMaxKeyLength + 1], to[kMaxKeyLength + 1];
      std::snprintf(from, sizeof from, "%.*s", inv::kRowKey, keys[i].c_str());
      std::snprintf(to, sizeof to, "%.*s", inv::kRowKey, keys[locked_to - 1].c_str());
      // A refusal only leaves the reads to the database.
      fw::DBLockRowsAhead(batch_, from, to, filter.c_str(), nullptr);
    }
    const std::string doc_key = keys[i].substr(0, inv::kDocKey);
    std::vector<std::string> pages;
    for (; i < keys.size() && keys[i].size() >= static_cast<size_t>(inv::kRowKey) &&
           keys[i].compare(0, inv::kDocKey, doc_key) == 0;
         ++i) {
      pages.push_back(keys[i].substr(0, inv::kRowKey));
    }
    std::fill(first.begin(), first.end(), '\0');
    std::memcpy(first.data(), pages.front().data(), inv::kRowKey);
    if (projects_) {
      char key[kMaxKeyLength + 1];
      std::snprintf(key, sizeof key, "%s", pages.front().c_str());
      // Gone since the listing: the document is passed over, as LockRows
      // would find nothing.
      if (ARead(walk_, fw::kReadDirect, key, 1, 0, first.data(), inv::kRowLength) < 0) continue;
    }
    fw::dbi_unlock(batch_);
    PostDocument(first.data(), pages);
    fw::dbi_unlock(batch_);
    // A run that left a ledger row short is rolled back at its end: the
    // documents after it are not posted first (on PostgreSQL the refused
    // statement has abandoned the transaction already).
    if (ledger_lost_) break;
  }
}

// The documents from `start` on, read row by row through the walk's handle.
void Engine::WalkRows(const std::string& start) {
  char key[kMaxKeyLength + 1];
  // The walk reads ahead without lock through a handle of its own, so that
  // locking and rewriting a document's rows never moves it: it finds each
  // document's unposted rows and the row after them in one pass.
  std::snprintf(key, sizeof key, "%s", start.c_str());
  ARead(walk_, fw::kReadDirect, key, 1, 0, nullptr, 0);
  std::vector<char> row(inv::kRowLength + 1, '\0');
  bool have = ARead(walk_, fw::kReadNext, key, 1, 0, row.data(), inv::kRowLength) >= 0;
  while (have) {
    fw::dbi_unlock(batch_);
    const char* r = row.data();
    if (std::strncmp(r, batch_no_.c_str(), 6) != 0) break;
    if (single_ && std::strncmp(r, start.c_str(), inv::kDocKey) != 0) break;
    if (std::toupper(static_cast<unsigned char>(r[inv::kPostingInd])) != 'N') {
      have = ARead(walk_, fw::kReadNext, key, 1, 0, row.data(), inv::kRowLength) >= 0;
      continue;
    }
    const std::string doc_key(r, inv::kDocKey);
    const std::vector<char> first = row;
    std::vector<std::string> pages = {std::string(r, inv::kRowKey)};
    // The document's further rows; the walk goes on at the row after them.
    while ((have = ARead(walk_, fw::kReadNext, key, 1, 0, row.data(), inv::kRowLength) >= 0) &&
           std::strncmp(row.data(), doc_key.c_str(), inv::kDocKey) == 0) {
      if (std::toupper(static_cast<unsigned char>(row[inv::kPostingInd])) == 'N') {
        pages.emplace_back(row.data(), inv::kRowKey);
      }
    }
    PostDocument(first.data(), pages);
    fw::dbi_unlock(batch_);
    // A run that left a ledger row short is rolled back at its end: the
    // documents after it are not posted first (on PostgreSQL the refused
    // statement has abandoned the transaction already).
    if (ledger_lost_) break;
  }
}

// Posts one document whose first unposted row is `first`. False when the
// document was refused (it stays unposted).
bool Engine::PostDocument(const char* first, const std::vector<std::string>& pages) {
  const std::string doc_key(first, inv::kDocKey);
  customer_ = Field(first, inv::kCustomer, 8);
  item_ = Field(first, inv::kItem, 10);
  if (projects_) {
    if (slprj_remap(2, batch_, doc_key.c_str()) != 0) {
      Log("remap_failed", doc_key);
      ++g_totals.errors;
      return false;
    }
    if (!slprj_conversion_known(first)) {
      Log("no_gl_conv_dets", std::string(first, inv::kRowKey));
      return false;
    }
  }
  bool locked = false;
  std::vector<std::vector<char>> rows = LockRows(doc_key, &locked, &pages);
  if (locked) {
    Log("batch_row_locked", doc_key, item_);
    return false;
  }
  if (rows.empty()) return false;
  const char* head = rows.front().data();

  // VAT register protocol numbers: a number refused skips the document.
  char protno[16] = "", protno2[16] = "";
  // The document's extension columns, when a switch uses them.
  std::vector<char> ext;
  if (da0370_ || da0417_ || da0659_ || da0167_) {
    const FxDefinitionData* def = fx_definition_data(kSlinvTable);
    ext.assign(def != nullptr ? static_cast<size_t>(fx_x_size(*def)) : 0, '\0');
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%.28s", head);
    std::vector<char> main(inv::kRowLength + 1, '\0');
    file_select_ext(kSlinvTable, -1, 0);
    readx(kSlinvTable, vat_batch_, 'D', 1, k, 0, main.data(), ext.empty() ? nullptr : ext.data(),
          0, inv::kRowLength, static_cast<int>(ext.size()));
  }
  auto x = [&](const char* name, int width) {
    const int at = fx_x_offset(kSlinvTable, name);
    return at < 0 || static_cast<size_t>(at + width) > ext.size() ? std::string()
                                                                   : Field(ext.data(), at, width);
  };
  if (da0370_) {
    const std::string reg = x("vat_register", 4), normal = x("normal_register", 4);
    const std::string type = x("vat_type", 2);
    if (!reg.empty()) {
      const std::string date = Field(head, inv::kInvoiceDate, 9);
      const int seq = Yes("VATPROTSEQ") ? 1 : 0;
      int ok;
      if (type == "C" && !normal.empty() && normal != reg) {
        ok = vatreg_next_pair(protno, protno2, reg.c_str(), normal.c_str(), date.c_str(), seq);
      } else {
        ok = vatreg_next(protno, reg.c_str(), date.c_str(), seq);
        if (ok && type == "C") std::memcpy(protno2, protno, sizeof protno2);
      }
      if (!ok) {
        ++g_totals.errors;
        fw::printfld("vat_protocol", "vat_register", reg.c_str(), "normal_register",
                     normal.c_str(), "supplier", customer_.c_str(), "invoice", item_.c_str(),
                     nullptr);
        return false;
      }
    }
  }

  ++g_totals.documents;
  currency_ = Field(head, inv::kCurrency, 4);
  const int doc_decimals = currency_.empty() ? decimals_ : curr_decimals(currency_.c_str());
  if (!ec_ || g_totals.ec_sale) {
  } else if (EcSale(head)) {
    g_totals.ec_sale = true;
  }
  rate_ = GetD(head, inv::kRate);
  if (std::fabs(fw::veskround(rate_, 9)) < 1e-12) rate_ = 1;
  // The import keeps the rate as document units per base unit.
  rate_op_ = "/";
  conv_ = cur_conv{};
  if (da0659_ && !currency_.empty() && !ext.empty()) {
    const int r1 = fx_x_offset(kSlinvTable, "exrate1");
    const int r2 = fx_x_offset(kSlinvTable, "exrate2");
    const int o1 = fx_x_offset(kSlinvTable, "exop1");
    const int o2 = fx_x_offset(kSlinvTable, "exop2");
    if (r1 >= 0 && r2 >= 0 && o1 >= 0 && o2 >= 0) {
      const cur_conv saved = *cur_conv_last();
      cur_conv_set(base_curr_.c_str(), currency_.c_str(), GetD(ext.data(), r1),
                   Field(ext.data(), o1, 2).c_str(), GetD(ext.data(), r2),
                   Field(ext.data(), o2, 2).c_str(), Field(head, inv::kInvoiceDate, 9).c_str(), "",
                   0, 0);
      conv_ = *cur_conv_last();
      *cur_conv_last() = saved;
    }
  }
  if (currency_.empty()) currency_ = base_curr_;
  date_ = Field(head, inv::kInvoiceDate, 9);
  description_ = Field(head, inv::kDescription, 33);
  year_ = split_ ? Field(head, inv::kYear, 5) : "";
  period_ = split_ ? Field(head, inv::kPeriod, 3) : "";
  posting_date_ = split_ ? Field(head, inv::kPostingDate, 9) : "";
  for (int i = 0; i < 3; ++i) anal_[i] = Field(head, inv::kAnalysis + 11 * i, 11);
  double value = GetD(head, inv::kValue);
  double base_value = GetD(head, inv::kBaseValue);
  const bool credit = CreditNote(head);

  // Bills and payment terms.
  SlSettlement settle;
  settle.reference = Field(head, inv::kReference, 11);
  settle.method = Field(head, inv::kPayMethod, 3);
  settle.sales_type = Field(head, inv::kSalesType, 3);
  if (bills_) {
    std::vector<char> c(cust::kRowLength + 1, '\0');
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%s", customer_.c_str());
    if (customers_ >= 0 &&
        ARead(customers_, fw::kReadDirect, k, 1, master_ ? 0 : 1, c.data(), cust::kRowLength) >= 0) {
      cust_row_for_bills_ = c;
      if (std::fabs(value) > GetD(c.data(), cust::kBillThreshold)) {
        settle = Settle(head, c.data(), rows, x("payment_category", 5), x("chargekey", 79));
      } else if (da0417_) {
        char cls[16];
        cm_alt_chars(cls, head + kSlinvClassCells);
        settle.pay_class = cls;
      }
    }
    if (customers_ >= 0) fw::dbi_unlock(customers_);
    if (settle.outcome == kSlSettleRefused) {
      ++g_totals.errors;
      return false;
    }
    if (settle.outcome == kSlSettleLetters && pap_name_[0] != '\0') {
      // The charges may have changed the document's rows: read them again.
      rows = LockRows(doc_key, &locked);
      if (locked || rows.empty()) {
        cm_sl_letters_undo(customer_.c_str(), item_.c_str(), pap_name_);
        ++g_totals.errors;
        return false;
      }
      head = rows.front().data();
      value = GetD(head, inv::kValue);
      base_value = GetD(head, inv::kBaseValue);
    }
  }
  const bool letter = settle.outcome == kSlSettleLetters;
  item_category_ = settle.category;
  // A refused letter invoice leaves nothing of its bills behind (their
  // numbers stay used).
  auto undo_letters = [&]() {
    if (letter && da0417_) cm_sl_letters_undo(customer_.c_str(), item_.c_str(), pap_name_);
  };

  // The control account.
  std::string control;
  if (!ControlAccount(head, &control)) {
    undo_letters();
    ++g_totals.errors;
    return false;
  }
  control_ = control;

  // Each row is read with lock again before its rewrite, except the only
  // row of a one-row document: still the handle's current row, locked.
  const bool reread = rows.size() > 1 || !last_is_current_;
  bool rows_marked = false;  // the batch rows are rewritten already
  bool vat_sent = false;     // the VAT-register lines are written already

  // The open item.
  double tax = 0;
  const double vat = fw::veskround(DocumentVat(rows, &tax), decimals_);
  std::vector<char> open(item::kRowLength + 1, '\0');
  char* o = open.data();
  const bool with_item = !letter || da0417_;
  bool advance = false;
  OrderAdvance adv;
  if (with_item) {
    std::snprintf(o, item::kKeyLength + 1, "%-8.8s%-10.10s", customer_.c_str(), item_.c_str());
    PutT(o, item::kReference, 11, settle.reference);
    PutT(o, item::kInvoiceDate, 9, date_);
    PutT(o, item::kDueDate, 9, Field(head, inv::kDueDate, 9));
    PutT(o, item::kType, 4, credit ? "CRN" : "INV");
    PutD(o, item::kBase, base_value);
    PutD(o, item::kAmount, value);
    double open_base = base_value, open_trans = value;
    if (letter) open_base = open_trans = 0;
    PutD(o, item::kVat, vat);
    std::string indicator = "O";
    if (letter) indicator = "C";
    if (close_zero_ && std::fabs(fw::veskround(value, 6)) < 1e-12) indicator = "C";
    o[item::kOpenInd] = indicator[0];
    o[item::kAfterInd] = ' ';
    PutT(o, item::kCurrency, 4, Field(head, inv::kCurrency, 4));
    PutT(o, item::kSettDate, 10, Field(head, inv::kSettDate, 10));
    PutD(o, item::kSettAmount, GetD(head, inv::kSettAmount));
    PutT(o, item::kPayClass, 9, settle.pay_class);
    if (!da0417_) PutT(o, item::kPayMethod, 3, settle.method);
    PutT(o, item::kSalesType, 3, settle.sales_type);
    for (int i = 0; i < 3; ++i) PutT(o, item::kCodes + 11 * i, 11, anal_[i]);
    PutT(o, item::kCodes + 33, 11, Field(head, inv::kUser, 11));
    PutT(o, item::kCodes + 44, 11, Field(head, inv::kShortName, 4));
    PutT(o, item::kCustomer2, 9, customer_);
    char day[16];
    std::snprintf(day, sizeof day, "%8d", fw::datchk(date_.c_str()));
    PutT(o, item::kDayNumber, 9, day);
    PutT(o, item::kBlank3, 4, "");
    PutT(o, item::kGroupNo, 11, group_no_);
    PutT(o, item::kCompany, 5, Field(head, inv::kCompany, 3));
    PutT(o, item::kBatch, 7, batch_no_);
    if (split_) {
      PutT(o, item::kPostingDate, 9, posting_date_);
      PutT(o, item::kYear, 5, year_);
      PutT(o, item::kPeriod, 3, period_);
      PutT(o, item::kControl, 17, control_);
      if (da0659_) {
        const std::string date = posting_date_.empty() ? date_ : posting_date_;
        const char* fixed = cur_rate_fixed(base_curr_.c_str(), currency_.c_str(), date.c_str());
        o[item::kFixedRate] = fixed != nullptr && fixed[0] == 'Y' ? 'F' : ' ';
      }
    }
    // An advance paid on the order is taken off the balances.
    if (advances_ && !letter) {
      advance = order_advance_read(Field(head, inv::kReference, 11), &adv);
      if (advance) {
        open_base -= adv.amount;
        open_trans -= adv.amount;
      }
    }
    PutD(o, item::kBaseOpen, open_base);
    PutD(o, item::kOpen, open_trans);
    // A plain document (no bills, no advance, no audit records that would
    // follow the item's insert) sends its item ahead, under the document's
    // savepoint, with the rewrites of its batch rows: they are made now, and
    // their answer tells the item's. An item refused there (a duplicate key)
    // takes the savepoint back, rewrites and all, and the document is
    // refused as a duplicate, as when the insert is refused at once. Nothing
    // else of the document is made before that answer.
    //
    // Its VAT-register lines go first, under the same savepoint, sent ahead
    // of their answer with the item: nothing of the document that comes
    // between decides them (see VatLinesFirst). Their protocol numbers are
    // taken under the savepoint. A line refused (a duplicate key) fails the
    // rewrites as a refused item does, and the two are not told apart: the
    // savepoint is taken back with the numbers taken under it, and the
    // document goes again the usual way, its lines after everything else,
    // so that it ends as it would have without this step.
    int written = 0;
    if (!letter && !advance && !audit_on()) {
      bool vat_first = VatLinesFirst();
      bool reread_rows = reread;
      bool kept = false;  // the savepoint held to its release
      for (;;) {
        bool doc_mark = fw::dbi_savepointx() >= 0;
        if (doc_mark && vat_first) {
          vatprot_ahead_mark();
          vat_sent = SendVatLines(doc_key, rows);
          if (!vat_sent) {
            fw::dbi_rollback_savepointx();
            vatprot_ahead_undo();
            vat_first = false;
            continue;
          }
        }
        if (doc_mark) fw::dbi_defer_writes(items_, 1);
        written = WriteItem(o, ext, x, protno);
        if (doc_mark) fw::dbi_defer_writes(items_, 0);
        if (written >= 0 && doc_mark) {
          const bool sent = MarkRowsPosted(&rows, vat, reread_rows, &doc_mark);
          if (!sent && vat_sent) {
            // The savepoint is taken back already. The rows are read with
            // lock again: what was read ahead went with it.
            vatprot_ahead_undo();
            vat_sent = false;
            vat_first = false;
            reread_rows = true;
            continue;
          }
          if (!sent) written = -1;
          rows_marked = true;
          kept = doc_mark && fw::dbi_release_savepointx() >= 0;
          if (doc_mark && !kept) mark_lost_ = true;
        } else if (doc_mark) {
          fw::dbi_rollback_savepointx();
        }
        break;
      }
      // A savepoint taken back (an item refused at once, a refused rewrite)
      // took the lines sent under it: they are written below as usual.
      if (vat_sent && kept) {
        vatprot_ahead_release();
      } else if (vat_sent) {
        vatprot_ahead_undo();
        vat_sent = false;
      }
    } else {
      written = WriteItem(o, ext, x, protno);
    }
    if (written >= 0 && credit_items_on_) credit_items_->Written(o);
    if (written < 0) {
      undo_letters();
      ++g_totals.errors;
      fw::printfld("duplicate", "invoice_duplicate", item_.c_str(), "customer_duplicate",
                   customer_.c_str(), nullptr);
      return false;
    }
    if (advance) {
      bool refused = false;
      g_totals.errors += order_advance_allocate(customer_, item_, adv, &refused) ? 0 : 1;
      if (refused) ledger_lost_ = true;
    }
  }

  // Instalments and bills.
  if (da0417_ && settle.outcome == kSlSettleInstalments) {
    CmInvoiceTerms terms{};
    std::snprintf(terms.account, sizeof terms.account, "%s", customer_.c_str());
    std::snprintf(terms.invoice_ref, sizeof terms.invoice_ref, "%s", item_.c_str());
    std::snprintf(terms.item_date, sizeof terms.item_date, "%s", date_.c_str());
    std::snprintf(terms.terms_class, sizeof terms.terms_class, "%s", settle.pay_class.c_str());
    terms.total = value;
    terms.base_total = base_value;
    cm_sl_invoice_terms("R", doc_decimals, terms, "");
  }
  if (letter) {
    // The register block: register and type, the payment category at 10;
    // the control record: the customer's control account at 11.
    char reg[32] = {};
    std::snprintf(reg, 7, "%-4.4s%-2.2s", x("vat_register", 4).c_str(), x("vat_type", 2).c_str());
    std::snprintf(reg + 10, 6, "%s", x("payment_category", 5).c_str());
    char cont[40] = {};
    std::snprintf(cont + 11, 18, "%s", control_.c_str());
    const std::string context = Field(cust_row_for_bills_.data(), cust::kControlGroup, 4);
    // The open item's extension block with the invoice's rates and
    // operators: the bills convert their amounts with them.
    const FxDefinitionData* item_def = fx_definition_data(kSlitemTable);
    std::vector<char> item_x(item_def != nullptr ? static_cast<size_t>(fx_x_size(*item_def)) : 0,
                             '\0');
    for (auto [name, width] : {std::pair<const char*, int>{"exrate1", 8}, {"exrate2", 8},
                               {"exop1", 2}, {"exop2", 2}}) {
      const int at = fx_x_offset(kSlitemTable, name), in = fx_x_offset(kSlinvTable, name);
      if (at >= 0 && in >= 0 && static_cast<size_t>(at + width) <= item_x.size() &&
          static_cast<size_t>(in + width) <= ext.size()) {
        std::memcpy(item_x.data() + at, ext.data() + in, static_cast<size_t>(width));
      }
    }
    const int result = cm_sl_letter_records(
        customer_.c_str(), head, item_.c_str(), Field(head, inv::kCurrency, 4).c_str(), rate_,
        doc_decimals, o, protno, item_x.empty() ? nullptr : item_x.data(), reg, cont, "",
        context.c_str());
    if (result == 1 || result == 2) {
      fw::printfld("duplicate", "invoice_duplicate", item_.c_str(), "customer_duplicate",
                   customer_.c_str(), nullptr);
    } else if (result == 3) {
      fw::printfld("no_letter_error", "no_letter_invoice", std::string(o, 18).c_str(), nullptr);
    }
    if (result != 0) {
      undo_letters();
      if (with_item) {
        // The invoice's own item goes too.
        char k[kMaxKeyLength + 1];
        std::snprintf(k, sizeof k, "%-8.8s%-10.10s", customer_.c_str(), item_.c_str());
        std::vector<char> row(item::kRowLength + 1, '\0');
        if (ARead(items_, fw::kReadDirect, k, 1, 1, row.data(), item::kRowLength) >= 0) {
          std::snprintf(k, sizeof k, "%-8.8s%-10.10s", customer_.c_str(), item_.c_str());
          erasex_rows(kSlitemTable, items_, k, 1);
        }
      }
      ++g_totals.errors;
      return false;
    }
    letters_run_ = true;
    if (da0417_ && nl_post_) BillTotals(doc_key);
  }

  // The rows: posted, their lines written.
  char cref[16];
  if (split_ && !batch_control_) {
    std::snprintf(cref, sizeof cref, "%-10.10s", item_.c_str());
  } else {
    std::snprintf(cref, sizeof cref, "%-6.6s", batch_no_.c_str());
  }
  control_ref_ = cref;
  if (nl_post_) anal_keys_ = anal_document_keys(customer_, item_);
  std::string vat_year = Last2(sl_year_), vat_period = sl_period_;
  for (auto& r : rows) {
    if (!rows_marked) {
      bool no_mark = false;
      MarkRowPosted(&r, vat, reread, &no_mark);
    }
    if (split_) RowVatPeriod(r.data(), &vat_year, &vat_period);
    if (using_da0848() && std::strncmp(r.data() + inv::kDocKey, "/001", 4) == 0) {
      slinvh_update(r.data(), 0);
    }
    PostRow(r.data());
    if (fa_on_) {
      std::vector<char> x;
      if (fa_row_marks(kFaSlinvTable, batch_, r.data(), &x)) {
        std::vector<char> buffer(kFaTemplateRowLength + 16, '\0');
        const char year_ind[2] = {year_ind_, '\0'};
        fa_count_ += fa_sl_integrate(log_, fa_templates_, fa_spool_, r.data(), &fa_set_,
                                     buffer.data(), year_ind, sl_period_.c_str(),
                                     nl_period_.c_str(), x.data(), &fa_transfer_failed_);
        fw::setapp("sl", "invoice_entry", 10);
      }
    }
  }
  fw::dbi_unlock(batch_);
  // A sales-tax entry that cannot be written ("stax_not_registered" on the
  // log) fails the run like a VAT-register line below.
  if (da0460_ && tax_next_number(doc_key.c_str(), "AR") != 0) vat_lost_ = true;

  // The VAT register. The rows read and rewritten above are the document's
  // rows as they stand: the entries are taken from them. A line that cannot
  // be written would leave the register short of the ledger: the run does
  // not stand.
  int vat_written = -1;
  if (vat_sent) {
    // Written with the item (see above).
  } else if (!da0370_) {
    if (!split_) {
      vat_written = sl_vatreg_from_invoice(doc_key.c_str(), Last2(sl_year_).c_str(),
                                           sl_period_.c_str(), multi_ ? 1 : 0, vat_batch_, 0, "",
                                           "", &rows);
    } else if (!vatreg_off_) {
      vat_written = sl_vatreg_from_invoice(doc_key.c_str(), vat_year.c_str(), vat_period.c_str(),
                                           multi_ ? 1 : 0, vat_batch_, 0, "", "", &rows);
    }
  } else if (!vatreg_off_) {
    vat_written = sl_vatreg_from_invoice(doc_key.c_str(), vat_year.c_str(), vat_period.c_str(),
                                         multi_ ? 1 : 0, vat_batch_, letter ? 1 : 0, protno,
                                         protno2, &rows);
  }
  if (vat_written == 0) vat_lost_ = true;

  total_amount_ += GetD(head, inv::kBaseValue);
  total_vat_ += vat;
  total_tax_ += tax;
  last_item_ = item_;
  ++g_totals.posted;

  // Customer turnover: the net amount of the document.
  const double base_amount = with_item ? GetD(o, item::kBase) : base_value;
  CustomerUpdate(head, base_amount - vat - tax);
  if (!credit && base_value >= 0) CreditCheck(head);
  return true;
}

// The settlement of a document whose value exceeds the customer's bill
// threshold. The payment details come from the contract charge or the
// service charge the document was raised for (bills module), else from the
// sales order its reference names; a payment category (without the bills
// module: a payment method) with terms flag "Y" makes a letter invoice for
// a customer whose instalment flag is "N" and a reference that does not
// begin "CN", else (bills module) an instalment schedule. A document without
// an order whose own category has the flag, posted from the sales ledger
// with a positive value for a customer with flag "N", has its bills raised
// here from the default lines of its terms.
SlSettlement Engine::Settle(const char* head, const char* c,
                            const std::vector<std::vector<char>>& rows,
                            const std::string& doc_category, const std::string& charge_key) {
  SlSettlement s;
  s.reference = Field(head, inv::kReference, 11);
  s.method = Field(head, inv::kPayMethod, 3);
  s.sales_type = Field(head, inv::kSalesType, 3);
  const bool cust_instal = c[cust::kInstalmentFlag] == 'Y';
  const bool cn = s.reference.compare(0, 2, "CN") == 0;
  char cls[16];
  cm_alt_chars(cls, head + kSlinvClassCells);
  const double value = GetD(head, inv::kValue);

  // Decides on the flag of payment category (method) `code`.
  auto decide = [&](const std::string& code, bool reference_to_item) {
    bool flag = false;
    if (!code.empty()) {
      ScopedHolder categories(cm_paycat_handle, fw::kOpenRead);
      if (da0417_) {
        CmPayCategory cat{};
        flag = cm_paycat_read(code.c_str(), 0, &cat) && cat.terms_flag[0] == 'Y';
      } else {
        SlPayMethod method{};
        flag = cm_paycat_read39(code.c_str(), 0, &method) && method.terms_flag[0] == 'Y';
      }
    }
    if (!flag) return;
    if (!cust_instal && !cn) {
      s.outcome = kSlSettleLetters;
    } else if (da0417_) {
      s.outcome = kSlSettleInstalments;
      if (reference_to_item) s.reference = item_;
    }
  };
  // The payment details of a charge line: the terms code is the payment
  // category (taken when the document has none of its own), its 9-character
  // text the payment class and its 26-character text the sales type.
  auto from_charge = [&](const CmChargeLineTail& line) {
    const std::string code = Field(line.terms_code, 0, 5);
    if (doc_category.empty()) s.category = code;
    s.pay_class = Field(line.text_9, 0, 9);
    s.sales_type = Field(line.text_26, 0, 3);
    decide(doc_category.empty() ? code : doc_category, true);
  };

  // The contract charge the document was raised for.
  if (da0417_ && using_da0477_and_0417() > 0 && !charge_key.empty()) {
    ScopedHolder lines(cm_rbacchp_handle, fw::kOpenRead);
    char at[kMaxKeyLength + 1];
    std::snprintf(at, sizeof at, "%-78.78s%-3.3s", charge_key.c_str(), "000");
    ARead(lines.handle(), fw::kReadDirect, at, 1, 0, nullptr, 0);
    CmRbChargeLine line{};
    if (cm_rbacchp_read(charge_key.c_str(), 0, &line)) from_charge(line.line);
    return s;
  }
  // The service charge the document was raised for.
  if (da0417_ && project_installed("DA0554")) {
    std::string service;
    const int table = AOpen((sl_dir_ + "slinvsag.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
    if (table >= 0) {
      std::vector<char> row(kSlinvsagLength + 1, '\0');
      char k[kMaxKeyLength + 1];
      std::snprintf(k, sizeof k, "%.28s", head);
      if (ARead(table, fw::kReadDirect, k, 1, 0, row.data(), kSlinvsagLength) >= 0) {
        service = Field(row.data(), kSlinvsagChargeKey, 105);
        if (service.empty()) service = " ";
      }
      fw::dbi_close(table);
    }
    if (!service.empty()) {
      ScopedHolder lines(cm_sbacchgp_handle, fw::kOpenRead);
      char at[kMaxKeyLength + 1];
      std::snprintf(at, sizeof at, "%-104.104s%-3.3s", service.c_str(), "000");
      ARead(lines.handle(), fw::kReadDirect, at, 1, 0, nullptr, 0);
      CmSbChargeLine line{};
      if (cm_sbacchgp_read(service.c_str(), 0, &line)) from_charge(line.line);
      return s;
    }
  }

  // The sales order the reference names: its payment fields from the order
  // programs' reader, its payment category from the header's extension.
  constexpr int kOpheadTable = 44;
  OrderPayHeader order_fields;
  bool order = false;
  if (!s.reference.empty() && cm_ophead_exists(s.reference.c_str())) {
    order = true;
    order_pay_fields(s.reference, &order_fields);
    if (da0417_) {
      const FxDefinitionData* def = fx_definition_data(kOpheadTable);
      std::vector<char> oext(def != nullptr ? static_cast<size_t>(fx_x_size(*def)) : 0, '\0');
      std::vector<char> orow(cmorderhead::kRowLength + 1, '\0');
      char k[kMaxKeyLength + 1];
      std::snprintf(k, sizeof k, "%s", s.reference.c_str());
      file_select_ext(kOpheadTable, -1, 0);
      if (!oext.empty() &&
          file_readx(kOpheadTable, 1, -1, 'D', 1, k, 0, orow.data(), oext.data(), 0,
                     cmorderhead::kRowLength, static_cast<int>(oext.size())) >= 1) {
        const int at = fx_x_offset(kOpheadTable, "payment_category");
        if (at >= 0 && !Field(oext.data(), at, 5).empty()) {
          std::snprintf(order_fields.category, sizeof order_fields.category, "%s",
                        Field(oext.data(), at, 5).c_str());
        }
      }
    }
  }
  const std::string order_code = da0417_ ? order_fields.category : order_fields.method;
  if (order && !order_code.empty()) {
    if (da0417_ && !doc_category.empty()) {
      s.pay_class = cls;
    } else {
      if (da0417_) {
        s.category = order_code;
      } else {
        s.method = order_code;
      }
      // Without the order programs' fields the document's own class stands.
      s.pay_class = order_fields.pay_class[0] != '\0' ? order_fields.pay_class : cls;
      if (order_fields.sales_type[0] != '\0') s.sales_type = order_fields.sales_type;
    }
    decide(order_code, false);
    return s;
  }
  if (!da0417_) {
    // A credit note takes the customer's default payment method and sales
    // type when it has them.
    const std::string method = Field(c, cust::kPayMethod, 2);
    if (value < 0 && !method.empty()) {
      s.method = method;
      s.sales_type = Field(c, cust::kSalesType, 2);
    }
    return s;
  }
  const std::string category = doc_category;
  if (category.empty()) return s;
  CmPayCategory cat{};
  {
    ScopedHolder categories(cm_paycat_handle, fw::kOpenRead);
    if (!cm_paycat_read(category.c_str(), 0, &cat) || cat.terms_flag[0] != 'Y') return s;
  }
  s.pay_class = cls;
  if (cust_instal) {
    s.outcome = kSlSettleInstalments;
    return s;
  }
  if (ledger_ != "sl" || !(value > 0)) return s;

  // The bills are raised now. The invoice's VAT per code.
  llist vat_list{};
  const bool with_vat = da0370_;
  if (with_vat) {
    vat_list.record_size = sizeof(CmSlVatRecord);
    vat_list.key0_rule = 'U';
    vat_list.key_count = 1;
    vat_list.key_offset[0] = 0;
    vat_list.key_length[0] = 4;
    ll_create(&vat_list);
    for (const auto& r : rows) {
      for (int n = 0; n < inv::kSlots; ++n) {
        const std::string kind = Field(r.data(), inv::kLineTypes + 2 * n, 2);
        if (kind != "G" && kind != "V") continue;
        CmSlVatRecord rec{};
        std::snprintf(rec.vat_code, sizeof rec.vat_code, "%s",
                      Field(r.data(), inv::kVatCodes + 4 * n, 4).c_str());
        const double amount = GetD(r.data(), inv::kLineValues + 8 * n);
        CmSlVatRecord found{};
        const bool exists = ll_read(&vat_list, 'D', 0, rec.vat_code, &found) == -1;
        if (exists) rec = found;
        if (kind == "G") {
          rec.net_total += amount;
          rec.net_left += amount;
        } else {
          rec.vat_total += amount;
          rec.vat_left += amount;
        }
        if (exists) {
          ll_rewrite(&vat_list, &rec);
        } else {
          ll_write(&vat_list, &rec);
        }
      }
    }
  }
  // The customer's extension and the payment details of the document.
  std::vector<char> cext(kCmSlCustExtLength + 1, '\0');
  {
    ScopedHolder customers(cm_slcust_handle, fw::kOpenRead);
    std::vector<char> scratch(kCmSlCustRowLength + 1, '\0');
    cm_slcust_read(customer_.c_str(), 1, 0, scratch.data(), cext.data());
  }
  // The document stands in as the owner of its instalment lines: the terms
  // key from the customer, with the document's category, class and sales
  // type (the customer's without one of the document's own).
  OrderPayHeader owner;
  std::snprintf(owner.order, sizeof owner.order, "%s", item_.c_str());
  std::snprintf(owner.customer, sizeof owner.customer, "%s", customer_.c_str());
  PayDetails details{};
  op_pay_terms_key(&owner, c, cext.data(), 1, &details);
  const std::string sales_type =
      !s.sales_type.empty() ? s.sales_type : Field(c, cust::kSalesType, 2);
  std::snprintf(owner.category, sizeof owner.category, "%.4s", category.c_str());
  std::snprintf(owner.pay_class, sizeof owner.pay_class, "%.8s", cls);
  std::snprintf(owner.sales_type, sizeof owner.sales_type, "%.2s", sales_type.c_str());
  std::snprintf(details.method, sizeof details.method, "%.4s", category.c_str());
  std::snprintf(details.terms_class, sizeof details.terms_class, "%.8s", cls);
  std::snprintf(details.sales_type, sizeof details.sales_type, "%.2s", sales_type.c_str());
  // The generation reads its customer, payment days and document code and
  // date from an order header: the document gives them here.
  std::vector<char> header(cmorderhead::kRowLength + 1, '\0');
  std::snprintf(header.data() + cmorderhead::kCustomer, 9, "%s", customer_.c_str());
  for (int i = 0; i < 3; ++i) {
    std::snprintf(header.data() + cmorderhead::kPayDays + 4 * i, 4, "%s", details.pay_days[i]);
  }
  std::snprintf(header.data() + cmorderhead::kDocCode, 4, "%s",
                Field(head, inv::kCompany, 3).c_str());
  std::snprintf(header.data() + cmorderhead::kDocDate, 9, "%s",
                Field(head, inv::kPostingDate, 9).c_str());
  char bank[4];
  std::snprintf(bank, sizeof bank, "%-2.2s", Key("SLBANK").c_str());
  const std::string cust_currency = Field(c, cust::kCurrency, 4);
  const std::string doc_currency = Field(head, inv::kCurrency, 4);
  const int doc_decimals = doc_currency.empty() ? decimals_ : curr_decimals(doc_currency.c_str());
  int written;
  {
    ScopedHolder lines(cm_installment_handle, fw::kOpenUpdate);
    op_pay_terms_default(owner, nullptr);
    if (pap_name_[0] == '\0') std::snprintf(pap_name_, sizeof pap_name_, "pap%d.t", fw::uniqueno());
    written = cm_sl_letters(value, header.data(), item_.c_str(), item_.c_str(), date_.c_str(),
                            pap_name_, doc_decimals, category.c_str(), c, cext.data(), "",
                            cust_currency.c_str(), 1.0, -1, head, bank, &cat,
                            with_vat ? &vat_list : nullptr, fw::Getsysdate());
    char key[32];
    std::snprintf(key, sizeof key, "%-10.10s000", item_.c_str());
    cm_installments_erase(key);
  }
  if (with_vat) ll_close(&vat_list);
  if (written > 0) {
    s.outcome = kSlSettleLetters;
  } else {
    // The generation stopped: nothing of the document's bills stays.
    cm_sl_letters_undo(customer_.c_str(), item_.c_str(), pap_name_);
    Log("cant_continue", customer_, item_);
    s.outcome = kSlSettleRefused;
  }
  return s;
}

// The bills of a letter invoice in the posting totals: each moves its
// amounts from the customer's control account to the bill account of the
// payment-type matrix (type "2" for an accepted bill, "3" otherwise).
void Engine::BillTotals(const std::string& doc_key) {
  (void)doc_key;
  ScopedHolder letters(cm_letters_handle, fw::kOpenRead);
  char cust_doc[32];
  std::snprintf(cust_doc, sizeof cust_doc, "%-8.8s%-10.10s", customer_.c_str(), item_.c_str());
  const std::string group = Field(cust_row_for_bills_.data(), cust::kControlGroup, 4);
  char cref[16];
  if (split_ && !batch_control_) {
    std::snprintf(cref, sizeof cref, "%-10.10s", item_.c_str());
  } else {
    std::snprintf(cref, sizeof cref, "%-6.6s", batch_no_.c_str());
  }
  std::vector<std::pair<CmLetter, CmLetterExt>> bills;
  CmLetter bill{};
  CmLetterExt bext{};
  for (int first = 1; cm_letters_read(cust_doc, 0, &bill, &bext, first); first = 0) {
    bills.emplace_back(bill, bext);
  }
  for (const auto& [b, e] : bills) {
    char account[18] = "";
    cm_matrix_account(e.pay_type, b.status[0], "R", group.c_str(), company_letter_.c_str(),
                      currency_.c_str(), b.bank, account);
    if (account[0] == '\0') std::snprintf(account, sizeof account, "%s", control_.c_str());
    std::string reference = cref;
    if (cm_matrix_flag(e.pay_type, b.status[0])) reference = Field(b.letter_no, 0, 10);
    SumcurrEntry t;
    t.type = b.status[0] == 'A' ? "2" : "3";
    t.year = year_;
    t.period = period_;
    t.currency = currency_;
    t.reference = reference;
    t.rate = rate_;
    t.rate_op = rate_op_;
    t.conv = conv_;
    if (!batch_control_) {
      t.party = customer_;
      t.posting_date = posting_date_;
      t.date = date_;
    } else {
      t.date = fw::Getsysdate();
    }
    const double base = std::fabs(b.base_amount) > 1e-12 ? b.base_amount : b.amount;
    t.code = control_;
    t.value = base;
    t.trans = b.amount;
    sumcurr_add(&totals_, t);
    t.code = account;
    t.value = -base;
    t.trans = -b.amount;
    sumcurr_add(&totals_, t);
  }
}

void Engine::RowVatPeriod(const char* row, std::string* year, std::string* period) const {
  const std::string ry = Field(row, inv::kYear, 5), rp = Field(row, inv::kPeriod, 3);
  if (!ry.empty() && !rp.empty()) {
    *year = ry.size() >= 4 ? ry.substr(2, 2) : Last2(ry);
    *period = Pad2(rp);
  } else {
    *year = Last2(sl_year_);
    *period = sl_period_;
  }
}

bool Engine::VatLinesFirst() const { return !da0370_ && !da0460_ && !(split_ && vatreg_off_); }

bool Engine::SendVatLines(const std::string& doc_key, const std::vector<std::vector<char>>& rows) {
  // The year and period the lines take below: in split-file mode the last
  // row's.
  std::string vat_year = Last2(sl_year_), vat_period = sl_period_;
  if (split_) {
    for (const auto& r : rows) RowVatPeriod(r.data(), &vat_year, &vat_period);
  }
  vatreg_send_ahead(1);
  const bool sent = sl_vatreg_from_invoice(doc_key.c_str(), vat_year.c_str(), vat_period.c_str(),
                                           multi_ ? 1 : 0, vat_batch_, 0, "", "", &rows) != 0;
  vatreg_send_ahead(0);
  return sent;
}

bool Engine::MarkRowsPosted(std::vector<std::vector<char>>* rows, double vat, bool reread,
                            bool* mark) {
  for (auto& r : *rows) {
    if (!MarkRowPosted(&r, vat, reread, mark)) return false;
  }
  // A write sent ahead still waiting (no rewrite needed a statement) is
  // waited for here.
  return SyncUnderMark(mark);
}

bool Engine::MarkRowPosted(std::vector<char>* row, double vat, bool reread, bool* mark) {
  std::vector<char>& r = *row;
  r[inv::kPostingInd] = 'Y';
  PutD(r.data(), inv::kVatTotal, vat);
  if (split_) PutT(r.data(), inv::kControl, 17, control_);
  if (reread) {
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%.28s", r.data());
    ARead(batch_, fw::kReadDirect, k, 1, 1, nullptr, 0);
  }
  const MarkedRewrite done = ARewriteUnderMark(batch_, r.data(), inv::kRowLength, mark);
  if (done == MarkedRewrite::kRefused) mark_lost_ = true;
  return done != MarkedRewrite::kAheadRefused;
}

// Writes the open item with its extension columns: the payment category
// (DA0417), the interest fields (DA0167), the VAT register and protocol
// (DA0370) and the conversion rates (DA0659) of the document. The write's
// status (below 0: the item exists). The credit check learns of the item
// from the caller, once it is known to be written.
template <typename X>
int Engine::WriteItem(const char* o, const std::vector<char>& ext, X x, const char* protno) {
  if (ext.empty()) {
    return AWrite(items_, o, item::kRowLength, 0);
  }
  const FxDefinitionData* def = fx_definition_data(kSlitemTable);
  std::vector<char> ix(def != nullptr ? static_cast<size_t>(fx_x_size(*def)) : 0, '\0');
  auto put = [&](const char* name, const std::string& text, int width) {
    const int at = fx_x_offset(kSlitemTable, name);
    if (at >= 0 && static_cast<size_t>(at + width) <= ix.size()) {
      PutT(ix.data(), at, width, text);
    }
  };
  auto put_raw = [&](const char* to, const char* from, int width) {
    const int at = fx_x_offset(kSlitemTable, to), in = fx_x_offset(kSlinvTable, from);
    if (at >= 0 && in >= 0 && static_cast<size_t>(at + width) <= ix.size() &&
        static_cast<size_t>(in + width) <= ext.size()) {
      std::memcpy(ix.data() + at, ext.data() + in, static_cast<size_t>(width));
    }
  };
  if (da0417_) {
    put("payment_category", !item_category_.empty() ? item_category_ : x("payment_category", 5), 5);
  }
  if (da0167_) {
    put("interest_item", x("interest_inv", 4), 4);
    put("closed_item_int", x("closed_item_int", 4), 4);
  }
  if (da0370_) {
    put("vat_register", x("vat_register", 4), 4);
    put("vat_type", x("vat_type", 2), 2);
    put("vat_protocol", protno, 11);
  }
  if (da0659_) {
    put_raw("exrate1", "exrate1", 8);
    put_raw("exrate2", "exrate2", 8);
    put_raw("exop1", "exop1", 2);
    put_raw("exop2", "exop2", 2);
  }
  file_select_ext(kSlitemTable, -1, 0);
  const int status = writex(kSlitemTable, items_, o, ix.empty() ? nullptr : ix.data(), 0,
                            item::kRowLength, static_cast<int>(ix.size())) != 0
                         ? 0
                         : -1;
  return status;
}

// POSTFIL: the nominal lines of one batch row, their control entries and
// its job-costing lines.
void Engine::PostRow(const char* source) {
  // A working copy of the row: a project line clears the text it took as
  // the key of its order line (switch DA0589).
  std::vector<char> working(source, source + inv::kRowLength);
  char* row = working.data();
  const int row_no = std::atoi(std::string(row + inv::kDocKey + 1, 3).c_str());
  if (nl_post_) {
    for (int n = 0; n < inv::kSlots; ++n) {
      const std::string code = Field(row, inv::kCodes + 18 * n, 17);
      if (code.empty()) continue;
      PostingDetail d;
      d.code = code;
      d.reference = item_;
      d.date = date_;
      d.description = Field(row, inv::kTexts + 32 * n, 31);
      if (d.description.empty()) d.description = description_;
      d.base = -GetD(row, inv::kLineBase + 8 * n);
      d.trans = -GetD(row, inv::kLineValues + 8 * n);
      d.vat_code = Field(row, inv::kVatCodes + 4 * n, 4);
      d.period = split_ ? period_ : sl_period_;
      d.posting_date = split_ ? posting_date_ : "";
      // The control entry: the line's amounts, reversed again when the
      // totals are written.
      SumcurrEntry e;
      e.type = "1";
      e.year = year_;
      e.period = period_;
      e.currency = currency_;
      e.code = control_;
      e.reference = control_ref_;
      if (split_ && !batch_control_) {
        e.party = customer_;
        e.posting_date = posting_date_;
        e.date = date_;
      } else {
        e.date = fw::Getsysdate();
      }
      e.anal_a = anal_[0];
      e.anal_b = anal_[1];
      e.anal_c = anal_[2];
      e.value = d.base;
      e.trans = d.trans;
      e.rate = rate_;
      e.rate_op = rate_op_;
      e.conv = conv_;
      sumcurr_add(&totals_, e);
      // Line analysis codes, else the document's. A line without a row of
      // its own among the document's has none.
      char found[3][kAnalCodeSize] = {};
      const char* anal = anal_key(customer_.c_str(), item_.c_str(), (row_no - 1) * 10 + n);
      if (anal_keys_.count(std::string(anal, kAnalKeyLength)) != 0) {
        anal_get_codes(anal, found[0], found[1], found[2]);
      }
      std::string codes[3];
      for (int i = 0; i < 3; ++i) {
        codes[i] = Field(found[i], 0, kAnalCodeSize);
        if (codes[i].empty()) codes[i] = anal_[i];
      }
      d.anal_a = codes[0];
      d.anal_b = codes[1];
      d.anal_c = codes[2];
      if (pr_file_ != nullptr) slprj_line(pr_file_, row, n, d, group_no_);
      WriteLine(d, year_);
      ++g_totals.nl_lines;
    }
  }
  if (jc_file_ != nullptr) {
    const bool has_currency = !Field(row, inv::kCurrency, 4).empty();
    for (int n = 0; n < inv::kSlots; ++n) {
      const std::string job = Field(row, inv::kJobs + 12 * n, 12);
      if (job.empty()) continue;
      const std::string expense = Field(row, inv::kExpenses + 12 * n, 12);
      double amount = GetD(row, (has_currency ? inv::kLineBase : inv::kLineValues) + 8 * n);
      if (jcexps_ >= 0 && !expense.empty()) {
        char k[kMaxKeyLength + 1];
        std::snprintf(k, sizeof k, "%s", expense.c_str());
        char e[kJcexpsRowLength + 1] = {};
        if (ARead(jcexps_, fw::kReadDirect, k, 1, 0, e, kJcexpsRowLength) >= 0 &&
            e[kJcexpsKind] == 'E') {
          amount = -amount;
        }
      }
      std::string text = Field(row, inv::kTexts + 32 * n, 31);
      if (text.empty()) text = description_;
      std::fprintf(jc_file_, "%-10s%-10s%-8s%-20.20s%1s%20.20s%20.5f%-10s%-10s\n", job.c_str(),
                   expense.c_str(), date_.c_str(), text.c_str(), "R", "", amount,
                   customer_.c_str(), item_.c_str());
    }
  }
}

// NLUPD: one nominal line into its file.
void Engine::WriteLine(PostingDetail d, const std::string& year) {
  d.direct_warning = "N";
  d.origin = "SI";
  d.period_from = nl_period_;
  d.rept = 0;
  if (d.currency.empty()) d.currency = currency_;
  d.curr_type = curr_type_;
  if (d.rate == 0) d.rate = rate_;
  d.rate_kind = "O";
  if (d.rate_op.empty() || d.rate_op == "*") d.rate_op = rate_op_;
  FILE* file = single_file_;
  int group = 0, index = 0;
  if (split_) {
    std::string y = year.empty() ? Last2(sl_year_) : year;
    if (d.period.empty()) d.period = sl_period_;
    d.period = Pad2(d.period);
    file = postfile_open(&split_files_, nl_year_.c_str(), y.c_str(), d.period.c_str(),
                         SplitHeader(' ').c_str(), SplitHeader('N').c_str(), base_name_.c_str(), &group,
                         &index);
    if (file == nullptr) {
      Log("postfile_period", d.reference, d.period);
      ++g_totals.errors;
      if (nl_post_) lines_lost_ = true;
      return;
    }
  } else {
    d.period = sl_period_;
    d.posting_date = fw::Getsysdate();
  }
  if (d.posting_date.empty()) d.posting_date = fw::Getsysdate();
  if (file == nullptr) {
    if (nl_post_) lines_lost_ = true;
    return;
  }
  std::string text = posting_detail_line(d);
  if (da0659_) {
    char emu[128];
    std::snprintf(emu, sizeof emu, kEmuFormat, conv_.rate1, conv_.rate2, conv_.op1, conv_.op2, 0.0,
                  0.0, "", "");
    text += emu;
  }
  // A split file's lines go to its consolidation list when one stands for
  // it; the single file is always written.
  if (split_) {
    split_lines_write(&split_files_, &conlists_, group, index, text);
  } else {
    std::fputs(text.c_str(), file);
  }
}

// The control-account lines from the posting totals.
void Engine::ControlLines() {
  bool first = true;
  SumcurrEntry e;
  const std::string text = std::string(fw::fmsg("invoice_post", nullptr)).substr(0, 20);
  const std::string saved_currency = currency_;
  const double saved_rate = rate_;
  // Each line's " EMU" rates are those its totals record was made with.
  const cur_conv saved_conv = conv_;
  while (sumcurr_next(&totals_, &first, &e, batch_control_ ? "BATCH" : "")) {
    if (da0417_ && e.type != "1") continue;
    PostingDetail d;
    d.code = split_ ? e.code : nl_control_;
    d.reference = split_ ? e.reference : batch_no_;
    d.date = split_ && !e.date.empty() ? e.date : fw::Getsysdate();
    d.description = text;
    d.base = e.value;
    d.trans = e.trans;
    d.period = e.period.empty() || !split_ ? sl_period_ : e.period;
    d.posting_date = e.posting_date;
    d.currency = e.currency;
    d.rate = e.rate;
    d.rate_op = e.rate_op;
    d.anal_a = e.anal_a;
    d.anal_b = e.anal_b;
    d.anal_c = e.anal_c;
    currency_ = e.currency;
    rate_ = e.rate;
    conv_ = e.conv;
    WriteLine(d, e.year);
  }
  if (da0417_ && letters_run_) {
    // The bills of the run: from the control account to the bill accounts.
    const std::string accepted = std::string(fw::fmsg("letter_accepted", nullptr)).substr(0, 20);
    const std::string unaccepted = std::string(fw::fmsg("letter_unaccepted", nullptr)).substr(0, 20);
    first = true;
    while (sumcurr_next(&totals_, &first, &e, batch_control_ ? "BATCH" : "")) {
      if (e.type != "2" && e.type != "3") continue;
      PostingDetail d;
      d.code = e.code;
      d.reference = split_ ? e.reference : batch_no_;
      d.date = split_ && !e.date.empty() ? e.date : fw::Getsysdate();
      d.description = e.type == "2" ? accepted : unaccepted;
      d.base = e.value;
      d.trans = e.trans;
      d.period = e.period.empty() || !split_ ? sl_period_ : e.period;
      d.posting_date = e.posting_date;
      d.currency = e.currency;
      d.rate = e.rate;
      d.rate_op = e.rate_op;
      currency_ = e.currency;
      rate_ = e.rate;
      conv_ = e.conv;
      WriteLine(d, e.year);
    }
  }
  currency_ = saved_currency;
  rate_ = saved_rate;
  conv_ = saved_conv;
}

// CUSTUPD: the document's net amount into the customer list; the customer
// row is kept for the credit check.
void Engine::CustomerUpdate(const char* first, double net) {
  if (cust_read_ < 0) {
    cust_read_ =
        AOpen(fw::evalpath(sl_dir_, "slcust.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  }
  std::fill(cust_row_.begin(), cust_row_.end(), '\0');
  if (cust_read_ >= 0) {
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%s", customer_.c_str());
    ARead(cust_read_, fw::kReadDirect, k, 1, 0, cust_row_.data(), cust::kRowLength);
  }
  CustTotal& t = cust_list_[customer_];
  t.net = fw::veskround(t.net + net, decimals_);
  t.date = Field(first, inv::kInvoiceDate, 9);
}

// CUSTUPD_FROM_LIST: each customer's turnover once per run.
void Engine::CustomersFromList() {
  int h = AOpen(fw::evalpath(sl_dir_, "slcust.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  std::vector<char> row(cust::kRowLength + 1, '\0');
  for (const auto& [code, t] : cust_list_) {
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%s", code.c_str());
    int status = h < 0 ? -2 : ARead(h, fw::kReadDirect, k, 1, 1, row.data(), cust::kRowLength);
    for (int tries = 0; status == -8 && tries < 30; ++tries) {
      if (!unattended_) fw::fpopmsg("customer_lock", code.c_str(), nullptr);
      sleep_seconds(1);
      status = ARead(h, fw::kReadDirect, k, 1, 1, row.data(), cust::kRowLength);
    }
    if (status < 0) {
      if (!unattended_) fw::fpopmsg("cust_not_found", code.c_str(), nullptr);
      fw::printfld("customer_error", "customer_no_error", code.c_str(), "invoice_no_error",
                   last_item_.c_str(), nullptr);
      ++g_totals.missing;
      continue;
    }
    PutD(row.data(), cust::kTurnover1, GetD(row.data(), cust::kTurnover1) + t.net);
    PutD(row.data(), cust::kTurnover2, GetD(row.data(), cust::kTurnover2) + t.net);
    PutT(row.data(), cust::kLastInvoice, 10, t.date);
    // Under a savepoint of its own: a refused rewrite leaves the run's
    // transaction fit to end as a failure (PostgreSQL abandons it otherwise).
    if (!ARewriteAlone(h, row.data(), cust::kRowLength)) ledger_lost_ = true;
    fw::dbi_unlock(h);
  }
  if (h >= 0) fw::dbi_close(h);
  cust_list_.clear();
}

void Engine::CreditCheck(const char* first) {
  const char* c = cust_row_.data();
  if (Field(c, cust::kCustomer, 10).empty()) return;
  const double limit = GetD(c, cust::kCreditLimit);
  if (limit < 0 && limit != -1) return;
  int result = kCreditWithin;
  if (limit >= 0) {
    double outstanding = 0;
    if (credit_general_ || (using_da0799() && da0417_)) {
      result = sl_credit_check(customer_.c_str(), "", 0, &outstanding, 0, CreditItems());
    } else {
      result = sl_credit_check_own(c, GetD(first, inv::kRate), &conv_, &outstanding, CreditItems());
    }
  }
  g_totals.credit_reads = credit_items_->reads() - credit_reads_before_;
  if (result == kCreditOverLimit || limit == -1) {
    fw::printfld("credit_limit", "customer_no", customer_.c_str(), "batch_no_limit",
                 batch_no_.c_str(), "invoice_no_limit", item_.c_str(), nullptr);
    ++g_totals.credit_warnings;
  } else if (result == kCreditBadDebtor) {
    fw::printfld("bad_debtor", "customer_no_debtor", customer_.c_str(), "batch_no_debtor",
                 batch_no_.c_str(), "invoice_no_debtor", item_.c_str(), nullptr);
    ++g_totals.credit_warnings;
  }
}

void Engine::Report(int log) {
  g_totals.total_amount = total_amount_;
  g_totals.total_vat = total_vat_;
  g_totals.total_tax = total_tax_;
  const double net = total_amount_ - total_vat_ - (da0460_ ? total_tax_ : 0);
  const std::string records = Fmt("%10d", g_totals.documents);
  const std::string errors = Fmt("%10d", g_totals.errors);
  const std::string inv_amount = Fmt("%20.5f", net);
  const std::string vat = Fmt("%20.5f", total_vat_);
  const std::string amount = Fmt("%20.5f", total_amount_);
  const std::string lines = Fmt("%10d", g_totals.nl_lines);
  const std::string missing = Fmt("%10d", g_totals.missing);
  const std::string tax = Fmt("%20.5f", total_tax_);
  if (forms_) {
    fw::popdown();
    for (auto [field, text] : std::vector<std::pair<const char*, const std::string*>>{
             {"no_of_records", &records}, {"total_inv_amount", &inv_amount},
             {"total_vat", &vat},         {"total_amount", &amount},
             {"nl_dist_lines", &lines},   {"total_tax", &tax}}) {
      fw::putfield("post_batch", field, text->c_str(), nullptr);
    }
    if (g_totals.errors > 0 || g_totals.missing > 0) {
      fw::putfield("post_batch", "no_of_errors", errors.c_str(), nullptr);
      fw::putfield("post_batch", "accounts_missing", missing.c_str(), nullptr);
    }
  }
  fw::useprint("sys_form2", log);
  fw::printfld("totals", "no_of_records", records.c_str(), "no_of_errors", errors.c_str(),
               "total_inv_amount", inv_amount.c_str(), "total_vat", vat.c_str(), "total_amount",
               amount.c_str(), "nl_dist_lines", lines.c_str(), "accounts_missing",
               missing.c_str(), "total_tax", tax.c_str(), "time_posted", fw::Getsystime(),
               nullptr);
  fw::endprint("sys_form2");
}

int Engine::Run() {
  g_totals = SlipstTotals{};
  Settings();
  forms_ = !unattended_ && ledger_ == "sl" && passed_handle_ < 0;
  postfiles_init(&split_files_);
  if (split_) {
    customers_ =
        AOpen(fw::evalpath(sl_dir_, "slcust.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
    if (nl_post_) {
      cecont_ = AOpen(fw::evalpath(Key("CEFILESDD"), "cecont.m").c_str(), nullptr, fw::kOpenRead,
                      nullptr, 1, 0);
    }
  } else if (bills_) {
    customers_ =
        AOpen(fw::evalpath(sl_dir_, "slcust.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  }
  if (!CheckSys()) {
    // The settings do not allow posting: the program ends, with an error
    // status and a run-log line, so that nobody takes the batch for posted.
    Log("posting_not_started", batch_no_);
    if (forms_) fw::closform("main");
    close_all();
    fw::finish(1);
  }
  llist vat_numbers;
  if (master_) {
    vatreg_count(0);
    vat_numbers.record_size = 74;
    vat_numbers.key0_rule = 'U';
    vat_numbers.key_count = 1;
    vat_numbers.key_offset[0] = 0;
    vat_numbers.key_length[0] = kVatregEntryKeyLength;
    ll_create(&vat_numbers);
    vatreg_list_ptr(&vat_numbers, 3);
  }
  if (forms_) {
    fw::openform("post_batch");
    if (nl_post_) fw::putfield("post_batch", "nlfile_msg", fw::fmsg("nlfile_msg", nullptr), nullptr);
    if (jc_post_) fw::putfield("post_batch", "jcfile_msg", fw::fmsg("jcfile_msg", nullptr), nullptr);
    if (nl_post_ && nl_period_ != sl_period_) {
      fw::putfield("post_batch", "slper_nlper_diff",
                   fw::fmsg("slper_nlper_diff", nl_period_.c_str(), sl_period_.c_str(), nullptr),
                   nullptr);
    }
    if (jc_post_ && jc_period_ != sl_period_) {
      fw::putfield("post_batch", "slper_jcper_diff",
                   fw::fmsg("slper_jcper_diff", jc_period_.c_str(), sl_period_.c_str(), nullptr),
                   nullptr);
    }
  }
  auto free_lists = [&]() {
    if (master_) {
      vatreg_list_ptr(nullptr, 3);
      ll_close(&vat_numbers);
    }
  };
  if (!OpenBatch()) {
    close_all();
    if (forms_) fw::closform("post_batch");
    free_lists();
    return 0;
  }

  // The transaction.
  fw::dbi_beginx();
  anal_table("s", 1, fw::kOpenRead);
  if (jc_exp_) {
    jcexps_ = AOpen(fw::evalpath(Key("JCFILESDD"), "jcexps.m").c_str(), nullptr, fw::kOpenRead,
                    nullptr, 1, 0);
  }
  const int log = fw::sysopen();
  log_ = log;
  fw::useprint("sys_form1", log);
  fw::printfld("posting", "batch_no", batch_no_.c_str(), "date", fw::Getsysdate(), "time",
               fw::Getsystime(), nullptr);
  if (forms_) fw::popup(fw::fmsg("run_in_progress", nullptr), nullptr);
  items_ = slitem_handle(1, fw::kOpenUpdate);
  char number[16];
  if (projects_) {
    std::snprintf(number, sizeof number, "%05d", fw::uniqueno());
    pr_name_ = fw::evalpath(work_dir_, std::string("prs") + number + ".t");
    pr_file_ = fw::topen(pr_name_.c_str(), "w");
  }
  if (nl_post_ || jc_post_) {
    std::snprintf(number, sizeof number, "%d", fw::uniqueno());
    if (jc_post_) {
      jc_name_ = fw::evalpath(work_dir_, std::string("slj") + number + ".t");
      jc_file_ = fw::topen(jc_name_.c_str(), "w");
    }
    if (nl_post_ && !split_) single_name_ = fw::evalpath(work_dir_, std::string("sln") + number + ".t");
  }
  if (nl_post_) {
    group_no_ = nl_group_no("sl");
    if (!split_) {
      single_file_ = fw::topen(single_name_.c_str(), "w");
      if (single_file_ != nullptr) std::fputs(Header(year_ind_).c_str(), single_file_);
    }
  }
  if ((projects_ && pr_file_ == nullptr) || (jc_post_ && jc_file_ == nullptr) ||
      (nl_post_ && !split_ && single_file_ == nullptr)) {
    // A posting file cannot be made (its directory is missing or cannot be
    // written): its ledger would be left out of the run, so nothing is
    // posted.
    for (FILE** f : {&single_file_, &jc_file_, &pr_file_}) {
      if (*f != nullptr) fw::tclose(*f);
      *f = nullptr;
    }
    for (const std::string& name : {single_name_, jc_name_, pr_name_}) {
      if (!name.empty()) fw::tremove(name.c_str());
    }
    fw::dbi_abortx();
    g_totals.failed_step = PostStep::kPostingFile;
    post_step_failed_log(batch_no_, PostStep::kPostingFile);
    slitem_handle(4, -1);
    close_all();
    fw::endprint("sys_form1");
    fw::sysclose(log);
    free_lists();
    if (forms_) fw::closform("post_batch");
    return -1;
  }
  sumcurr_create(&totals_);
  if (projects_ && Yes("SLPRREMAP")) slprj_remap(1, batch_, batch_no_.c_str());
  bool stopped = false;
  if (fa_ && !first_credit_) {
    // Asset integration, unless the batch is one of credit notes (judged on
    // its first row): every template a line names must be valid; with
    // integration off no line may carry one.
    fa_settings(&fa_set_);
    fa_open_tables(&fa_assets_, &fa_deps_, &fa_cats_, &fa_set_);
    fa_template_handle(&fa_templates_, fw::kOpenRead, fa_set_.fa_dir, 0);
    const bool enabled = fa_enabled(&fa_set_, "sl") != 0;
    std::vector<char> row(inv::kRowLength + 16, '\0');
    stopped = enabled ? !fa_sl_templates_check(batch_, row.data(), 0, batch_no_.c_str(), &fa_set_)
                      : fa_sl_lines_flagged(batch_, row.data(), 0, batch_no_.c_str()) != 0;
    fw::setapp("sl", "invoice_entry", 10);
    fa_on_ = enabled && !stopped;
    if (fa_on_) {
      fw::spoolopn(fw::kSpoolReport, nullptr, &fa_spool_, &fa_output_,
                   "146184E0-8423-4326-BC85-F62DE9A94C1B");
    }
  }
  if (stopped) {
    fa_close_handle(&fa_templates_);
    fa_close_tables(&fa_assets_, &fa_deps_, &fa_cats_);
    if (single_file_ != nullptr) fw::tclose(single_file_);
    if (jc_file_ != nullptr) fw::tclose(jc_file_);
    if (pr_file_ != nullptr) fw::tclose(pr_file_);
    for (const std::string& name : {single_name_, jc_name_, pr_name_}) {
      if (!name.empty()) fw::tremove(name.c_str());
    }
    fw::dbi_abortx();
    fa_fail("post_batch");
    slitem_handle(4, -1);
    fw::endprint("sys_form1");
    fw::sysclose(log);
    sumcurr_close(&totals_);
    free_lists();
    if (forms_) fw::closform("post_batch");
    fw::finish(1);
  }

  {
    // The documents' protocol numbers are taken from their counters a
    // hundred at a time (on the master database the register rows are
    // numbered from SLLASTVPI as they are written, not at the end of the
    // run); the counters get the last one handed out before anything else
    // of the run can step them. A run nested in another leaves the outer
    // run's numbers to it.
    const bool ahead = !vatprot_ahead_active();
    struct Dropped {
      bool on;
      ~Dropped() {
        if (!on) return;
        vatreg_number_ahead(nullptr);
        vatprot_ahead_drop();
      }
    } dropped{ahead};
    if (ahead) {
      vatprot_ahead_begin("SL");
      if (master_) vatreg_number_ahead("SLLASTVPI");
    }
    DocumentLoop();
    if (ahead) {
      vatreg_number_ahead(nullptr);
      if (vatprot_ahead_end() == 0) vat_lost_ = true;
    }
  }
  if (cust_read_ >= 0) fw::dbi_close(cust_read_);
  cust_read_ = -1;
  if (fa_spool_ >= 0) {
    fw::endprint("fai_creation");
    fw::spoolcl(fa_spool_, fa_output_);
    fa_spool_ = fa_output_ = -1;
  }
  fa_close_handle(&fa_templates_);
  fa_close_tables(&fa_assets_, &fa_deps_, &fa_cats_);

  if (!master_) CustomersFromList();
  if (projects_ && Yes("SLPRREMAP") && slprj_remap(3, batch_, batch_no_.c_str()) == 0) {
    Log("pr_post_errs");
  }
  fw::dbi_unlock(batch_);
  if (da0417_ && pap_name_[0] != '\0') cm_letters_spool(pap_name_, "S", -1);
  if (nl_post_) ControlLines();
  close_all();
  slitem_handle(4, -1);
  batch_ = vat_batch_ = walk_ = customers_ = cecont_ = nlmast_ = jcexps_ = items_ = cust_read_ = -1;
  fw::endprint("sys_form1");
  if (jc_file_ != nullptr) fw::tclose(jc_file_);
  jc_file_ = nullptr;

  // The hand-offs.
  bool nl_ok = true;
  if (nl_post_) {
    if (forms_) fw::popup(fw::fmsg("posting_to_nl", nullptr), nullptr);
    // The run posts document after document: the nominal routine keeps its
    // tables open until the run's close-all.
    nl_post_keep_tables();
    if (split_) {
      postfiles_abort(&split_files_);
      if (g_keep_text) g_totals.nl_listed = split_conlists_text(split_files_, &conlists_);
      std::string posted;
      nl_ok = postfiles_close(&split_files_, "", &posted) != 0;
      // Lists the posting did not reach (it stopped early) are freed here.
      split_conlists_release(split_files_);
      for (auto& names : split_files_.names) {
        for (auto& name : names) {
          if (name.empty()) continue;
          KeepText(name, &g_totals.nl_text);
          fw::tremove(name.c_str());
        }
      }
    } else if (single_file_ != nullptr) {
      fw::tclose(single_file_);
      single_file_ = nullptr;
      KeepText(single_name_, &g_totals.nl_text);
      nl_ok = nl_post_file(single_name_.c_str(), "") == 0;
      fw::tremove(single_name_.c_str());
    }
    fw::setapp("sl", "invoice_entry", 10);
  }
  // A step that fails stops the later ones: the run is rolled back below.
  PostSteps steps;
  // A document whose batch row was not marked posted has its lines and item
  // written all the same: the run does not stand, or a later run would post
  // the document again.
  if (mark_lost_) steps.Fail(PostStep::kNominal);
  // Nor does a run that left a customer's turnover or an advance short of
  // its documents.
  if (ledger_lost_) steps.Fail(PostStep::kNominal);
  if (!nl_ok) steps.Fail(PostStep::kNominal);
  // A nominal line that found no file to go to is missing from the ledger
  // while its document is posted: the run does not stand.
  if (lines_lost_) steps.Fail(PostStep::kPostingFile);
  // A refused fixed-asset transfer may be half in the ledger.
  if (fa_transfer_failed_) steps.Fail(PostStep::kNominal);
  if (vat_lost_) steps.Fail(PostStep::kVatRegister);
  if (pr_file_ != nullptr) {
    fw::tclose(pr_file_);
    pr_file_ = nullptr;
    if (steps.ok()) {
      if (!project_postings(pr_name_.c_str())) steps.Fail(PostStep::kProjects);
    } else {
      fw::tremove(pr_name_.c_str());
      if (forms_ && !nl_ok) fw::fpopmsg("posting_to_nl_fail", nullptr);
    }
    fw::setapp("sl", "invoice_entry", 10);
  }
  if (!jc_name_.empty()) {
    if (steps.ok()) {
      if (forms_) fw::popup(fw::fmsg("posting_to_jc", nullptr), nullptr);
      KeepText(jc_name_, &g_totals.jc_text);
      if (jc_post_file(jc_name_.c_str()) != 0) steps.Fail(PostStep::kJobCosting);
    } else {
      fw::tremove(jc_name_.c_str());
    }
    fw::setapp("sl", "invoice_entry", 10);
  }
  if (master_) {
    CustomersFromList();
    if (ledger_lost_) steps.Fail(PostStep::kNominal);
    // The run's register rows carry only their ordinal in the batch until
    // numbered here: a counter that cannot be advanced (or a row that cannot
    // be numbered) leaves them without protocol numbers, and the run goes.
    if (vatreg_number(vatreg_count(3), &vat_numbers, "SLLASTVPI") != 0) {
      steps.Fail(PostStep::kVatRegister);
    }
    free_lists();
  }
  if (!steps.ok()) {
    // A posting step failed (the nominal ledger refused the run's postings,
    // or a side ledger could not be posted): nothing of the run may stay
    // posted, or the sales ledger and the other ledgers would disagree. The
    // batch rows stay unposted for a later run.
    fw::useprint("sys_form1", log);
    if (!nl_ok) {
      Log("nl_post_failed", batch_no_);
    } else {
      post_step_failed_log(batch_no_, steps.failed());
    }
    fw::endprint("sys_form1");
    fw::sysclose(log);
    g_totals.nl_failed = !nl_ok;
    g_totals.failed_step = steps.failed();
    close_all();
    fw::dbi_abortx();
    sumcurr_close(&totals_);
    if (forms_) {
      fw::popdown();
      fw::fpopmsg(nl_ok ? "post_step_failed" : "posting_to_nl_fail", batch_no_.c_str(),
                  post_step_name(steps.failed()).c_str(), nullptr);
      fw::closform("post_batch");
    }
    return -1;
  }
  // The last batch posted (and the last with an EC sale); a company
  // without the key gets it.
  if (!syskey_put("SLINVPOST", batch_no_.c_str())) fw::syskey_write("SLINVPOST", batch_no_.c_str());
  if (ec_ && g_totals.ec_sale && !syskey_put("SLESLPOST", batch_no_.c_str())) {
    fw::syskey_write("SLESLPOST", batch_no_.c_str());
  }
  Report(log);
  fw::sysclose(log);
  close_all();
  if (fw::dbi_commitx() < 0) {
    // The database refused the commit and took the run back: nothing of it
    // is posted, the batch rows stay unposted for a later run.
    post_step_failed_log(batch_no_, PostStep::kNominal);
    g_totals.failed_step = PostStep::kNominal;
    sumcurr_close(&totals_);
    if (forms_) {
      fw::fpopmsg("post_step_failed", batch_no_.c_str(),
                  post_step_name(PostStep::kNominal).c_str(), nullptr);
      fw::closform("post_batch");
    }
    return -1;
  }
  sumcurr_close(&totals_);
  if (forms_) {
    if (!(using_da0167() && end_of_run_ != 0)) fw::fpopmsg("press_return", nullptr);
    fw::closform("post_batch");
  }
  return 0;
}

}  // namespace

const SlipstTotals& slipst_last_totals() { return g_totals; }
void slipst_keep_text(bool keep) { g_keep_text = keep; }
void slipst_keep_credit_items(SlCreditItems* items) { g_kept_credit_items = items; }
void slipst_only_document(const std::string& doc_key) { g_only_document = doc_key; }

int slipst_main(const char* batch, const char* unattended, int mode, const char* ledger,
                int end_of_run, int handle) {
  // A run nested in another (the charge invoice of a run's bills) keeps the
  // outer run's totals.
  static int depth = 0;
  const SlipstTotals outer = g_totals;
  Engine engine(batch, unattended, mode, ledger, end_of_run, handle);
  fw::saveapp();
  ++depth;
  int result;
  // Kept items follow only a run that ends with everything it wrote kept: a
  // run rolled back, or one that refused a document (its savepoint taken
  // back), may have added items the ledger does not hold.
  auto forget_kept = [] {
    if (g_kept_credit_items != nullptr) g_kept_credit_items->Clear();
  };
  try {
    result = engine.Run();
  } catch (...) {
    --depth;
    forget_kept();
    throw;
  }
  --depth;
  if (result != 0 || g_totals.errors != 0 || g_totals.missing != 0) forget_kept();
  fw::restapp();
  if (depth > 0) g_totals = outer;
  return result;
}

int slipst(const char* batch, const char* unattended, int mode, const char* ledger,
           int end_of_run) {
  return slipst_main(batch, unattended, mode, ledger, end_of_run, -1);
}

}  // namespace tp
