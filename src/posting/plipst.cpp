#include "posting/plipst.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bills/payment_terms.h"
#include "bills/bill_accounts.h"
#include "bills/bills_tables.h"
#include "bills/pl_bills.h"
#include "bills/pl_letters.h"
#include "extensions/fx_layout.h"
#include "cashbook/cb_posting.h"
#include "cashbook/posting_steps.h"
#include "cashbook/project_postings.h"
#include "cashbook/sla_conlists.h"
#include "posting/retentions.h"
#include "cashbook/side_postings.h"
#include "foundation/calendar.h"
#include "foundation/closeall.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/fixed_format.h"
#include "foundation/general_helpers.h"
#include "foundation/linkedlist.h"
#include "foundation/nl_validation.h"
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
#include "framework/text.h"
#include "nominal/deferred_updates.h"
#include "nominal/posting_file.h"
#include "nominal/posting_routine.h"
#include "maintenance/plnbank.h"
#include "maintenance/plsupp.h"
#include "posting/control_accounts.h"
#include "posting/plcit.h"
#include "posting/plipst_register.h"
#include "posting/plipst_slips.h"
#include "posting/plipst_cash.h"
#include "posting/plipst_forms.h"
#include "posting/plipst_projects.h"
#include "posting/plipst_support.h"
#include "posting/plxref.h"
#include "posting/tax_lines.h"
#include "posting/tax_numbering.h"
#include "posting/vat_register.h"
#include "posting/posting_totals.h"
#include "posting/split_files.h"
#include "table/handles.h"
#include "projects/commitments.h"
#include "framework/screen.h"
#include "projects/fixed_assets.h"
#include "table/audit_hook.h"
#include "table/extension_rows.h"
#include "table/rowops.h"
#include "table/row_fields.h"

namespace tp {

namespace {

using rowf::Field;
using rowf::GetD;
using rowf::PutD;
using rowf::PutT;

// The pb link row of a posting line ("pbpost.m"): key (33), pb line (10),
// second pb line (10), journal line (19), amount.
constexpr int kPbpostRowLength = 84;
constexpr int kPbpostLine = 34;
constexpr int kPbpostAmount = 76;
constexpr int kPxRowLength = 30;  // a row of the vote-ledger work table
constexpr size_t kPrAuthoriserWidth = 8;  // the authoriser of a project posting line
// The batch rows Accept takes outside selection mode, as an SQL condition.
constexpr const char* kUnpostedRows = "( substr(posting_ind, 1, 1) in ('n','N') )";
// The unposted rows read with lock ahead in one statement (see PostListed).
constexpr size_t kLockAheadRows = 1000;


// Batch rows of plinv.m (1393 bytes): the fields the engine reads or sets.
namespace inv {
constexpr int kRowLength = 1393;
constexpr int kDocKey = 24;
constexpr int kBatch = 0;         // 6: "PI" and the batch
constexpr int kSupplier = 6;      // 8
constexpr int kInvoice = 14;      // 10
constexpr int kInvoiceDate = 42;  // 10
constexpr int kDueDate = 52;      // 10
constexpr int kCurrency = 106;    // 4
constexpr int kRate = 110;        // double: document units per base unit
constexpr int kValue = 118;       // double: gross transaction amount
constexpr int kBaseValue = 126;   // double: gross base amount
constexpr int kCodes = 142;       // 18 x 10
constexpr int kJobs = 662;        // 12 x 10: job (or project) code of each line
constexpr int kExpenses = 782;    // 12 x 10
constexpr int kDescriptions = 322;  // 32 x 10
constexpr int kLineValues = 902;  // 8 x 10
constexpr int kLineBase = 982;    // 8 x 10
constexpr int kPostingInd = 1080; // 2
constexpr int kAuthoriser = 1082; // 12
constexpr int kPostingSel = 1104; // 2: "y" selected for posting
constexpr int kAnalysis = 1106;   // 11 x 3
constexpr int kVatTotal = 1168;   // double
constexpr int kOurRef = 1176;     // 10
constexpr int kLineTypes = 1188;  // 2 x 10
constexpr int kVatCodes = 1208;   // 4 x 10
constexpr int kRegStatus = 1248;  // 2: "1", "2", "3"
constexpr int kRegistered = 1255; // 1: "y" registration
constexpr int kEffDate = 1261;    // 9: posting date
constexpr int kPeriod = 1270;     // 3
constexpr int kYear = 1273;       // 5
constexpr int kControlCode = 1278;  // 3
constexpr int kSlots = 10;
}  // namespace inv

// The nominal account's reference flag ("Y": the batch number is the
// reference of every line posted to it).
constexpr int kNlmastReferenceFlag = 126;

PlipstTotals g_totals;
bool g_keep_text = false;

void KeepText(const std::string& path, std::string* text = &g_totals.nl_text) {
  if (!g_keep_text) return;
  fw::TextFile file(fw::topen(path.c_str(), "r"));
  if (!file) return;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text->append(buffer, n);
}

std::string Raw(const char* row, int offset, int width) { return std::string(row + offset, width); }
std::string Pad2(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s.size() < 2 ? std::string(2 - s.size(), '0') + s : s;
}
std::string Key(const char* name) { return syskey_val(name, "01"); }
bool Yes(const char* name) { return Key(name) == "YES"; }

class Engine {
 public:
  Engine(const char* selection, const char* year_flag, const char* authoriser,
         const char* application, int handle, int unattended)
      : selection_(selection ? selection : ""),
        year_flag_(year_flag ? year_flag : ""),
        authoriser_(authoriser ? authoriser : ""),
        application_(application ? application : "pl"),
        passed_handle_(handle),
        unattended_(unattended != 0) {}

  int Run();

 private:
  void SetUp();
  bool OpenTables();
  void DocumentLoop();
  bool Accept(const char* row);
  // The documents of the batch (or register document) found from the keys
  // of its rows: `all` of them and the `unposted` ones, both in key order.
  // Each document's first row is read with lock at once, which serves its
  // lock at the rows' reading too.
  void PostListed(int walk, const std::vector<std::string>& all,
                  const std::vector<std::string>& unposted);
  // Posts the document whose first row is `first_row`; `pages` are the keys
  // (28 bytes) of its rows in key order, the first row's first. `first_held`:
  // `first_row` was read with lock by its key through the engine's handle
  // (the rows' reading takes it as read).
  void PostDocument(const char* first_row, const std::vector<std::string>& pages,
                    bool first_held = false);
  // Marks the document's batch rows posted (posting flag, selection flag,
  // VAT total), each read with lock again first when `reread`. With `*mark`
  // (the document's savepoint set) they are rewritten under it: a refused
  // rewrite takes the savepoint back (`*mark` false), marks the run failed,
  // and the later rows are rewritten under savepoints of their own. False
  // when a write sent ahead of them under the savepoint was refused: the
  // savepoint is taken back and nothing of the rows is written.
  bool MarkRowsPosted(std::vector<std::vector<char>>* rows, bool reread, bool reg_posted,
                      double vat, bool* mark);
  bool SupplierBalance(const std::string& supplier, double amount, const std::string& date,
                       const std::string& our_ref, const std::string& invoice);
  // Whether a plain document's VAT-register lines may be written before its
  // item and rows (PostDocument): nothing the posting does between the two
  // places takes protocol numbers or changes what the lines are made of
  // (no sales-tax numbering between them, no register with extension rows).
  bool VatLinesFirst() const;
  // Writes the VAT-register lines of the document of `first` from its rows,
  // each sent ahead of its answer (vatreg_send_ahead): false when a line was
  // refused at once or cannot go so.
  bool SendVatLines(const char* first, const char* protno, const char* protno2,
                    const std::vector<std::vector<char>>& rows);
  // How a row's lines are posted: ordinary, reversed (a registration's
  // history row), with a control entry per line (an updated registration).
  struct RowPosting {
    bool reverse = false;
    bool skip_vat = false;
    bool skip_ret = false;  // retention lines ("R") are passed over
    bool line_controls = false;
  };
  void PostRow(char* row, const RowPosting& how);
  void RegisterPrePass();
  void ReverseRegistration(const char* first, bool vat_changed, bool skip_ret, const char* protno,
                           const char* protno2);
  // The VAT year and period of the document's register lines.
  std::string VatYear() const;
  std::string VatPeriod() const;
  void WriteLine(const PostingDetail& d, const std::string& tax_year);
  void NlControl();
  void JobLines(const char* row);
  void AddControl(const char* type, const std::string& code, const std::string& currency,
                  double value, double trans, double rate, const std::string* reference = nullptr);
  // Bills: the supplier's extension block and the invoice's, whether the
  // document raises bills, the bills themselves, or the schedule instead.
  void BillsCheck(const char* first);
  void RaiseBills(const char* first, char* item, const char* protno);
  void ScheduleLines(const char* first, const char* item);
  bool OpenItemRead(const std::string& ref, char* row);
  void MatchPostings(double amount, double invoice_ratio, double advance_ratio,
                     const std::string& control);
  double MatchAdvances(char* item, double ratio);
  // The writes of the matching; false at the first that fails.
  bool MatchWrites(char* item, double ratio, double* matched);
  bool ItemRewrite(const char* item);
  bool FixedAssetsCheck();
  void FixedAssetsRow(const char* row);
  void FixedAssetsEnd();
  std::string Header(char year_ind) const;
  // Header(' ') and Header('N') for a split file that is opened: the
  // posting asks for both at every line, and they only change with the
  // engine's mode, prefix and group and the system date.
  const std::string& SplitHeader(char year_ind);
  std::string header_inputs_;
  std::string split_headers_[2];
  void Report();
  bool CompanyControlAccount();
  bool ProjectsReady(const char* first);
  // The returned cash of an advance: its "REC" item and the invoice's link
  // to it (false when either cannot be written), then its vote-ledger and
  // cash-book entries.
  bool ReturnedCashItem(const char* item, const PlipstCashReturn& cash, double trans,
                        double ratio);
  void ReturnCash(const PlipstCashReturn& cash, double trans, double ratio,
                  const std::string& control);
  void ReturnedCashLines();
  // Closes and drops the vote-ledger work table of a selection run.
  void DropPx();
  void ProjectLine(const char* row, int slot, const PostingDetail& d, const std::string& tax_year,
                   const std::string& tax_period);

  std::string selection_, year_flag_, authoriser_, application_;
  int passed_handle_;
  bool unattended_;

  // Mode.
  enum class Mode { kBatch, kRegister, kSingle, kSelection } mode_ = Mode::kBatch;
  std::string prefix_;  // batch (6) or register document key (24)
  std::string single_key_;

  // Settings.
  bool split_ = true, nl_post_ = false, per_document_ = false, close_zero_ = false;
  bool multi_ = false, jc_post_ = false, projects_ = false, bills_ = false, advances_ = false;
  bool forms_ = false;     // an attended "pl" run: the forms of the run are shown
  bool master_ = false;    // the master database: supplier balances through the deferred list
  bool conversion_ = false;  // DA0659: documents carry their currency conversion
  static constexpr int kLockTries = 30;
  int decimals_ = 2;      // of the base currency: base amounts
  int doc_decimals_ = 2;  // of the document's currency: its transaction amounts
  std::string pl_dir_, work_dir_, pl_period_, pl_year_, nl_period_, nl_year_, curr_type_;
  std::string base_curr_, nl_control_, pl_status_, nl_ref_, cont_post_, company_, jc_period_;

  // Tables and files.
  int batch_ = -1, items_ = -1, suppliers_ = -1, cecont_ = -1, nlmast_ = -1, xref_ = -1;
  // Reads "nlmast.m" through nlmast_ and the run's memory of posting codes
  // (nl_mast_read): the lines' codes are the ones the posting routine and
  // the import read again and again.
  nl_valid_ctx masters_{};
  int plinve_ = -1, pliteme_ = -1, plitemmc_ = -1, history_ = -1, prpi_ = -1;
  int plinvg_ = -1;             // retention codes and types of the batch rows
  int prih_ = -1;               // project history of registered invoices
  bool ret_numbered_ = false;   // a retention audit number is taken
  int pbpost_ = -1;  // DA0552: the pb links of the lines
  // Bills: the cross-reference table they are linked through, the run's
  // bill list, whether the presenting bank is asked for again, the bank.
  int bill_xref_ = -1;
  llist bills_list_{};
  bool bills_raised_ = false, ask_bank_ = true, needs_bills_ = false;
  std::string bill_bank_, category_code_;
  std::vector<char> supplier_ext_, invoice_ext_;
  CmPayCategory category_{};
  // Projects: remapping of registered documents, the documents it failed
  // for, the conversion of base amounts into the nominal base currency.
  bool remap_ = false, project_failed_ = false, project_convert_ = false;
  bool lines_lost_ = false;  // a nominal line had no posting file to go to
  bool fa_transfer_failed_ = false;  // a fixed-asset transfer file was refused
  bool vat_lost_ = false;    // a posted document's VAT-register lines were not written
  // A posted document's batch row could not be marked posted: committed,
  // the document would be posted again by a later run.
  bool mark_lost_ = false;
  // A posted document's open item, supplier balance or dated balance band
  // could not be rewritten: committed, the ledger would be short of it. Each
  // such rewrite runs under a savepoint of its own, so that the refusal
  // leaves the run's transaction fit to end as a failure.
  bool ledger_lost_ = false;
  std::vector<std::string> remap_failed_;
  // Returned advance cash: the cash book in use, its posting file, the
  // document's returned cash, the run's total.
  bool cash_book_ = false, matched_any_ = false;
  // The enhanced vote ledger of a selection run: the work table that lists
  // the documents whose advances were matched (30-byte rows: the document
  // key and "/001"), handed to the vote-ledger posting.
  std::string px_name_;
  int px_ = -1;
  std::string doc_key_;  // the document in hand
  FILE* cb_file_ = nullptr;
  std::string cb_name_;
  int cb_lines_ = 0;
  struct Returned {
    bool on = false;
    double base = 0, trans = 0, ratio = 1;
    std::string control, nl_account;
  } returned_;
  double advance_return_ = 0;
  std::string last_description_, cash_ref_;
  cur_conv project_conv_{};
  std::string goods_suspense_, po_account_;
  char cont_row_[cecont::kRowLength] = {};
  llist supp_bal_;
  cur_conv conv_{};  // the conversion of the row in hand (DA0659)
  double matched_at_advance_ = 0;
  // The returned cash of the matching in hand, entered once it stands.
  struct PendingCash {
    bool on = false;
    PlipstCashReturn cash;
    double trans = 0, ratio = 1;
    std::string control, group;
  } pending_cash_;
  // While advances are matched their control entries are held here and join
  // the run's totals only when every write of the matching stood.
  std::vector<SumcurrEntry>* held_controls_ = nullptr;
  std::string base_name_, single_file_;
  FILE* single_ = nullptr;
  FILE* jc_file_ = nullptr;
  FILE* pr_file_ = nullptr;
  std::string jc_name_, pr_name_;
  PostfileSet split_files_;
  // The consolidation lists that stand for the split files (master database,
  // CONLINKEDL "YES"); they must outlive the posting of the files.
  SplitConlists conlists_;
  SumcurrList totals_;
  std::string group_no_;
  std::string pending_batch_;
  // Fixed assets: the run's settings, tables, report and count.
  bool fa_on_ = false;
  fa_settings_rec fa_set_{};
  int fa_templates_ = -1, fa_assets_ = -1, fa_deps_ = -1, fa_cats_ = -1;
  int fa_spool_ = -1, fa_output_ = -1, fa_count_ = 0, log_ = -1;

  // The document in hand.
  std::string doc_batch_, supplier_, invoice_, our_ref_, date_, reference_, control_ref_;
  std::string control_account_, currency_, tax_year_, tax_period_, posting_date_;
  std::string anal_[3];
  // The keys of the document's line analysis rows, read when its first
  // distribution line is posted (anal_document_keys).
  std::optional<std::set<std::string>> anal_keys_;
  double rate_ = 1;
  char supplier_row_[plsupp::kRowLength + 32] = {};

  // Totals.
  double g_ = 0, v1_ = 0, v2_ = 0;
  double hn_ = 0, hv_ = 0, reversed_ = 0;  // changed registrations: their history taken back
};

// --------------------------------------------------------------------------

void Engine::SetUp() {
  fw::setapp("pl", "invoice_entry", 10);
  split_ = intphase_check() != 0;
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  if (selection_.compare(0, 3, "REG") == 0) {
    mode_ = Mode::kRegister;
    prefix_ = selection_.substr(3, 24);
    prefix_.resize(24, ' ');
  } else if (!selection_.empty() && selection_[0] == 'I') {
    mode_ = Mode::kSingle;
    single_key_ = selection_.substr(1, 24);
    single_key_.resize(24, ' ');
  } else if (selection_ == "S") {
    mode_ = Mode::kSelection;
  } else {
    prefix_ = selection_.substr(0, 6);
    prefix_.resize(6, ' ');
  }
  work_dir_ = Key("WORKDD");
  pl_dir_ = Key("PLFILESDD");
  curr_type_ = Key("PLCURRTYPE");
  base_curr_ = Key("BASECURR");
  decimals_ = local_dec();
  pl_period_ = Pad2(Key("PLPERIOD"));
  pl_year_ = Key("PLYEAR");
  nl_ref_ = Key("PLNLREF");
  multi_ = Yes("PLMULTCOMP");
  pl_status_ = Key("PLSTATUS");
  if (pl_status_ != "P" && pl_status_ != "B" && pl_status_ != "H") pl_status_ = " ";
  close_zero_ = syskey_yes("PLCLOSZERO", "00") != 0;
  nl_post_ = Yes("NL_INSTAL") && Yes("PLNLPOST");
  if (nl_post_) {
    if (!split_) nl_control_ = Key("PLNLCONTRL");
    nl_period_ = Pad2(Key("NLPERIOD"));
  }
  if (split_) {
    cont_post_ = Key("PLCONTPOST");
    per_document_ = cont_post_ != "BATCH";
    if (nl_post_) nl_year_ = Key("NLYEAR");
  }
  jc_post_ = Yes("JC_INSTAL") && Yes("PLJCPOST");
  if (jc_post_) jc_period_ = Pad2(Key("JCPERIOD"));
  advances_ = Yes("PLADVANCE");
  cash_book_ = advances_ && Yes("CB_INSTAL");
  projects_ = syskey_yes("PR_INSTAL", "00") != 0;
  bills_ = using_da0417() && cm_installed();
  master_ = using_master_db() != 0;
  goods_suspense_ = Key("PLGOODSUSP");
  remap_ = projects_ && syskey_yes("PLPRREMAP", "00") != 0;
  if (po_in_use("pl")) po_account_ = syskey_val("PONLACC", "00");
  conversion_ = using_da0659() != 0;
  if (multi_) {
    if (mode_ == Mode::kSingle && single_key_.size() > 6) company_ = single_key_.substr(6, 1);
    if ((mode_ == Mode::kBatch || mode_ == Mode::kRegister) && prefix_.size() > 2) {
      company_ = prefix_.substr(2, 1);
    }
    if (!split_ && !company_.empty() && !nl_control_.empty()) nl_control_[0] = company_[0];
  }
  char name[32];
  std::snprintf(name, sizeof name, "pln%05d", fw::uniqueno());
  base_name_ = fw::evalpath(work_dir_, name);
}

bool Engine::OpenTables() {
  items_ = AOpen(fw::evalpath(pl_dir_, "plitem.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  batch_ = passed_handle_ >= 0
               ? passed_handle_
               : AOpen(fw::evalpath(pl_dir_, "plinv.m").c_str(), nullptr, fw::kOpenUpdate, nullptr,
                       1, 0);
  suppliers_ =
      AOpen(fw::evalpath(pl_dir_, "plsupp.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  if (advances_ && !split_ && nl_post_) {
    // Single-file mode: the exchange account of the ledger's blank row.
    int h = AOpen(fw::evalpath(Key("CEFILESDD"), "cecont.m").c_str(), nullptr, fw::kOpenRead,
                  nullptr, 1, 0);
    if (h >= 0) cont_read("P", "", "", "", cont_row_, nullptr, h, "");
    if (h >= 0) fw::dbi_close(h);
  }
  plipst_anal_table(1, fw::kOpenRead);
  history_ = AOpen(fw::evalpath(pl_dir_, "plreghst.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  plinvg_ = AOpen(fw::evalpath(pl_dir_, "plinvg.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  if (projects_) {
    prpi_ = AOpen(fw::evalpath(pl_dir_, "prpi.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
    prih_ = AOpen(fw::evalpath(pl_dir_, "prih.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    if (using_da0552()) {
      pbpost_ = AOpen(fw::evalpath(Key("PBFILESDD"), "pbpost.m").c_str(), nullptr,
                      fw::kOpenUpdate, nullptr, 1, 0);
    }
  }
  if (conversion_) {
    plinve_ = AOpen(fw::evalpath(pl_dir_, "plinve.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
    pliteme_ =
        AOpen(fw::evalpath(pl_dir_, "pliteme.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    if (using_da0813_and_0659()) {
      plitemmc_ = AOpen(fw::evalpath(pl_dir_, "plitemmc.m").c_str(), nullptr, fw::kOpenUpdate,
                        nullptr, 1, 0);
    }
  }
  if (advances_) {
    xref_ = AOpen(fw::evalpath(pl_dir_, "plxref.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    if (xref_ < 0) advances_ = false;
  }
  if (bills_) {
    bill_xref_ = xref_ >= 0 ? xref_
                            : AOpen(fw::evalpath(pl_dir_, "plxref.m").c_str(), nullptr,
                                    fw::kOpenUpdate, nullptr, 1, 0);
  }
  if (nl_post_) {
    nlmast_ = AOpen(fw::evalpath(Key("NLFILESDD"), "nlmast.m").c_str(), nullptr, fw::kOpenRead,
                    nullptr, 1, 0);
    masters_ = nl_valid_ctx{};
    masters_.nl_dir = Key("NLFILESDD");
    masters_.mast_handle = nlmast_;
    masters_.cost_handle = masters_.acc_handle = masters_.code_handle = -1;
    masters_.remember = 1;
    if (split_) {
      cecont_ = AOpen(fw::evalpath(Key("CEFILESDD"), "cecont.m").c_str(), nullptr, fw::kOpenRead,
                      nullptr, 1, 0);
    }
  }
  return items_ >= 0 && batch_ >= 0 && suppliers_ >= 0;
}

std::string Engine::Header(char year_ind) const {
  char line[128];
  const bool selection = mode_ == Mode::kSelection || mode_ == Mode::kSingle;
  std::string description =
      selection ? fw::fmsg("sel_inv_summ_post", fw::Getsysdate(), nullptr) : fw::fmsg("summ_post", nullptr);
  // Column 47 "N": a failed nominal posting rolls the whole run back, so a
  // journal made from the file would be undone with it (and its pop-up
  // would name a journal that is not there); the documents stay unposted.
  std::snprintf(line, sizeof line, kHeaderFormat, "HEADER",
                selection ? fw::Getsysdate() : prefix_.substr(0, 6).c_str(), fw::Getsysdate(),
                description.c_str(), "Y", std::string(1, year_ind).c_str(), "N", " ",
                group_no_.c_str());
  return line;
}

const std::string& Engine::SplitHeader(char year_ind) {
  std::string inputs = group_no_;
  inputs += '\x01';
  inputs += prefix_;
  inputs += '\x01';
  inputs += fw::Getsysdate();
  inputs += static_cast<char>('0' + static_cast<int>(mode_));
  if (inputs != header_inputs_) {
    split_headers_[0] = Header(' ');
    split_headers_[1] = Header('N');
    header_inputs_ = std::move(inputs);
  }
  return split_headers_[year_ind == 'N' ? 1 : 0];
}

bool Engine::Accept(const char* row) {
  if (std::toupper(static_cast<unsigned char>(row[inv::kPostingInd])) != 'N') return false;
  if (mode_ == Mode::kSelection) {
    if (std::toupper(static_cast<unsigned char>(row[inv::kPostingSel])) != 'Y') return false;
    if (!authoriser_.empty() && Field(row, inv::kAuthoriser, 12) != authoriser_) return false;
  }
  return true;
}

// Reads the rows in key order from the position of the mode and posts each
// document whose first row is accepted. The rows are walked through a handle
// of their own, which nothing else moves: the walk goes on from row to row
// without positioning again after each document, and the posting reads and
// rewrites the rows it locks through the engine's handle.
void Engine::DocumentLoop() {
  int walk = passed_handle_ >= 0 ? -1
                                 : AOpen(fw::evalpath(pl_dir_, "plinv.m").c_str(), nullptr,
                                         fw::kOpenRead, nullptr, 1, 0);
  const bool own_walk = walk >= 0;
  if (!own_walk) walk = batch_;
  // A batch or register document whose rows can be listed by SQL: its keys
  // are listed (through the key's index, no row is read), and only the
  // first row of each document to post is read.
  std::vector<std::string> all, unposted;
  if (own_walk && (mode_ == Mode::kBatch || mode_ == Mode::kRegister) &&
      handle_sql_unaudited(walk) && fw::DBRowKeysWithPrefix(walk, 1, prefix_, "", &all) == 0 &&
      fw::DBRowKeysWithPrefix(walk, 1, prefix_, kUnpostedRows, &unposted) == 0) {
    PostListed(walk, all, unposted);
    fw::dbi_close(walk);
    return;
  }
  char key[64];
  std::string start = mode_ == Mode::kSingle ? single_key_ : prefix_;
  ff::Copy(key, sizeof key, start.c_str());
  ARead(walk, fw::kReadDirect, key, 1, 0, nullptr, 0);
  std::vector<char> row(inv::kRowLength + 1), ahead(inv::kRowLength + 1);
  bool have_ahead = false;  // `ahead` holds the row after the last document
  std::string done_key;     // the last document handled
  std::vector<std::string> pages;
  for (;;) {
    if (have_ahead) {
      row.swap(ahead);
      have_ahead = false;
    } else if (ARead(walk, fw::kReadNext, key, 1, 0, row.data(), inv::kRowLength) < 0) {
      break;
    }
    const char* r = row.data();
    const std::string doc_key(r, inv::kDocKey);
    if (mode_ == Mode::kSingle && doc_key != single_key_) break;
    if ((mode_ == Mode::kBatch || mode_ == Mode::kRegister) &&
        std::strncmp(r, prefix_.c_str(), prefix_.size()) != 0) {
      break;
    }
    if (doc_key == done_key) continue;
    if (mode_ == Mode::kSelection && multi_ && !company_.empty()) {
      if (r[2] > company_[0]) break;
      if (r[2] < company_[0]) continue;
    }
    if (!Accept(r)) continue;
    done_key = doc_key;
    // The document's other rows follow its first one; the row after them
    // is the next to look at.
    pages.assign(1, std::string(r, 28));
    while (ARead(walk, fw::kReadNext, key, 1, 0, ahead.data(), inv::kRowLength) >= 0) {
      if (std::strncmp(ahead.data(), r, inv::kDocKey) != 0) {
        have_ahead = true;
        break;
      }
      pages.emplace_back(ahead.data(), 28);
    }
    PostDocument(r, pages);
    fw::dbi_unlock(suppliers_);
    // A run that left a ledger row short is rolled back at its end: the
    // documents after it are not posted first (on PostgreSQL the refused
    // statement has abandoned the transaction already).
    if (ledger_lost_) break;
    if (!own_walk) {
      // The posting moved the handle: go on after the document's last row.
      std::snprintf(key, sizeof key, "%s/999", doc_key.c_str());
      ARead(walk, fw::kReadDirect, key, 1, 0, nullptr, 0);
      have_ahead = false;
    } else if (!have_ahead) {
      break;
    }
  }
  if (own_walk) fw::dbi_close(walk);
}

// The walk over listed keys does what the walk over rows does: a row that
// is not to be posted (posted by an earlier run) is passed over, and the
// document's next row is looked at in its place; a document is posted from
// the first row that is, with its rows from there on as its pages.
void Engine::PostListed(int walk, const std::vector<std::string>& all,
                        const std::vector<std::string>& unposted) {
  std::vector<char> row(inv::kRowLength + 1);
  std::string done_key;  // the last document handled
  // The unposted rows are read with lock ahead, a stretch of them in one
  // statement (PostgreSQL), so that the reads with lock below and in the
  // document's posting need no statement each: `locked_to` is the index
  // after the last row of `unposted` read so.
  size_t locked_to = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string& k = all[i];
    if (k.size() < 28 || k.compare(0, inv::kDocKey, done_key) == 0) continue;
    const auto at = std::lower_bound(unposted.begin(), unposted.end(), k);
    if (at == unposted.end() || *at != k) continue;
    const size_t index = static_cast<size_t>(at - unposted.begin());
    if (index >= locked_to) {
      locked_to = std::min(unposted.size(), index + kLockAheadRows);
      char from[64], to[64];
      ff::CopyMax(from, sizeof from, k.c_str(), 28);
      ff::CopyMax(to, sizeof to, unposted[locked_to - 1].c_str(), 28);
      // A refusal only leaves the reads to the database.
      fw::DBLockRowsAhead(batch_, from, to, kUnpostedRows, nullptr);
    }
    char key[64];
    ff::CopyMax(key, sizeof key, k.c_str(), 28);
    std::fill(row.begin(), row.end(), '\0');
    // Read with lock at once; a row another user holds is read as the walk
    // reads it, and the rows' reading waits for its lock as it always does.
    int status = ARead(batch_, fw::kReadDirect, key, 1, 1, row.data(), inv::kRowLength);
    const bool held = status >= 0;
    if (status == -8) {
      ff::CopyMax(key, sizeof key, k.c_str(), 28);
      status = ARead(walk, fw::kReadDirect, key, 1, 0, row.data(), inv::kRowLength);
    }
    // Gone since the listing, or posted meanwhile: not this document's
    // first row.
    if (status < 0 || !Accept(row.data())) {
      if (held) fw::dbi_unlock(batch_);
      continue;
    }
    done_key = k.substr(0, inv::kDocKey);
    std::vector<std::string> pages;
    for (size_t j = i; j < all.size() && all[j].size() >= 28 &&
                       all[j].compare(0, inv::kDocKey, done_key) == 0;
         ++j) {
      pages.push_back(all[j].substr(0, 28));
    }
    PostDocument(row.data(), pages, held);
    fw::dbi_unlock(batch_);
    fw::dbi_unlock(suppliers_);
    // A run that left a ledger row short is rolled back at its end: the
    // documents after it are not posted first.
    if (ledger_lost_) break;
  }
}

void Engine::PostDocument(const char* first, const std::vector<std::string>& pages,
                          bool first_held) {
  ++g_totals.documents;
  doc_key_.assign(first, strnlen(first, 24));
  returned_ = Returned{};
  doc_batch_ = Raw(first, inv::kBatch, 6);
  supplier_ = Field(first, inv::kSupplier, 8);
  invoice_ = Field(first, inv::kInvoice, 10);
  our_ref_ = Field(first, inv::kOurRef, 10);
  if (nl_post_ && !pending_batch_.empty() && pending_batch_ != doc_batch_) NlControl();
  if (first[inv::kRegistered] == 'y' && history_ >= 0) {
    // A registration whose history has no version left cannot be kept.
    std::vector<char> latest(kRegHistRowLength + 1);
    if (reg_history_latest(history_, first, latest.data()) == 2) {
      const std::string key(first, inv::kDocKey);
      if (!unattended_) fw::fpopmsg("no_more_history", key.c_str(), nullptr);
      fw::printlog(fw::fmsg("no_more_history", key.c_str(), nullptr), nullptr);
      ++g_totals.errors;
      return;
    }
  }
  fw::printfld("sub_heading2", "invoice_no", invoice_.c_str(), "supplier", supplier_.c_str(),
               nullptr);
  if (projects_ && !ProjectsReady(first)) return;

  // VAT registers: the document takes its protocol numbers first; a number
  // refused skips the document.
  char protno[11] = "", protno2[11] = "";
  if (using_da0370()) {
    char reg[4], reg2[4];
    const std::string doc_date = Field(first, inv::kInvoiceDate, 10);
    if (!cevat_pl_protocols(batch_, first, doc_date.c_str(), Yes("VATPROTSEQ") ? 1 : 0, protno,
                            protno2, reg, reg2)) {
      ++g_totals.errors;
      fw::printfld("vat_protocol", "vat_register", reg, "normal_register", reg2, "supplier",
                   supplier_.c_str(), "invoice", invoice_.c_str(), nullptr);
      return;
    }
  }

  // The supplier, read with lock: a supplier locked by another user is
  // waited for a bounded time, then the document is refused (nothing of it
  // is written). The lock is kept until the balance is rewritten.
  char skey[16];
  ff::Copy(skey, sizeof skey, supplier_.c_str());
  int read = -8;
  for (int tries = 0; tries < kLockTries && read == -8; ++tries) {
    read = ARead(suppliers_, fw::kReadDirect, skey, 1, 1, supplier_row_, plsupp::kRowLength);
    if (read == -8) {
      if (!unattended_) fw::fpopmsg("record_locked", supplier_.c_str(), nullptr);
      sleep_seconds(1);
    }
  }
  if (read == -8) {
    fw::printlog(fw::fmsg("supplier_locked", supplier_.c_str(), invoice_.c_str(), nullptr), nullptr);
    ++g_totals.errors;
    return;
  }
  if (read < 0) {
    fw::printfld("supplier_error", "supplier_no_error", supplier_.c_str(), "ourref_no_error",
                 our_ref_.c_str(), "invoice_no_error", invoice_.c_str(), nullptr);
    ++g_totals.missing;
    return;
  }
  // On the master database the balance goes to the deferred list: the row
  // is not held.
  if (master_) fw::dbi_unlock(suppliers_);
  // Whether the document raises bills.
  if (bills_) BillsCheck(first);
  currency_ = Field(first, inv::kCurrency, 4);
  if (currency_.empty()) currency_ = base_curr_;
  rate_ = GetD(first, inv::kRate);
  if (conversion_) {
    // The rates of a document in another currency are in its extension row.
    plipst_row_conversion(plinve_, first, base_curr_, &conv_);
    if (std::fabs(fw::veskround(rate_, 9)) < 1e-12 && conv_.source[0] != '\0') {
      rate_ = cur_effective_rate(&conv_);
    }
  }
  if (std::fabs(fw::veskround(rate_, 9)) < 1e-12) rate_ = 1;
  doc_decimals_ = currency_ == base_curr_ ? decimals_ : curr_decimals(currency_.c_str());
  tax_year_ = split_ ? Field(first, inv::kYear, 5) : "";
  tax_period_ = split_ ? Field(first, inv::kPeriod, 3) : "";
  posting_date_ = split_ ? Field(first, inv::kEffDate, 9) : "";
  for (int i = 0; i < 3; ++i) anal_[i] = Field(first, inv::kAnalysis + 11 * i, 11);
  anal_keys_.reset();

  // Control accounts (split-file mode): a document without one is refused.
  control_account_ = nl_control_;
  if (split_ && nl_post_) {
    char cont[cecont::kRowLength] = {};
    const std::string cls = Field(supplier_row_, plsuppbal::kControlClass, 4);
    const std::string code = Field(first, inv::kControlCode, 3);
    if (cecont_ < 0 ||
        !cont_read("P", cls.c_str(), code.c_str(), currency_.c_str(), cont, nullptr, cecont_, "")) {
      fw::printlog(fw::fmsg("control_err", cls.c_str(), code.c_str(), currency_.c_str(), nullptr),
                   nullptr);
      fw::printlog(fw::fmsg("control_err_doc", invoice_.c_str(), nullptr), nullptr);
      ++g_totals.errors;
      fw::dbi_unlock(suppliers_);
      return;
    }
    control_account_ = Field(cont, cecont::kCa, 17);
    std::memcpy(cont_row_, cont, sizeof cont_row_);
    if (multi_ && !company_.empty() && !control_account_.empty()) {
      if (mode_ == Mode::kSelection) {
        char account[24];
        ff::Copy(account, sizeof account, control_account_.c_str());
        if (!multico_read(nlmast_, "YES", account, company_.c_str(), "YES")) {
          fw::printlog(fw::fmsg("multi_comp_err", company_.c_str(), account, nullptr), nullptr);
          ++g_totals.errors;
          fw::dbi_unlock(suppliers_);
          return;
        }
        control_account_ = account;
      } else {
        control_account_[0] = company_[0];
      }
    }
  }

  // Under DA0370 each document takes its own retention audit number;
  // otherwise one number serves the run.
  if (using_da0370()) ret_numbered_ = false;

  // The open item.
  const double gross_trans = GetD(first, inv::kValue);
  const double gross_base = GetD(first, inv::kBaseValue);
  const bool registration = first[inv::kRegistered] == 'y';
  const bool reg_posted = registration && first[inv::kRegStatus] == '1';
  // The rows of the document, read with lock: the VAT is the sum of the
  // base amounts of their "V" lines. Each row is locked by its own key (the
  // walk found the keys without a lock), so that the first row of the next
  // document (maybe another run's) is never held. A row locked by another
  // user is waited for a bounded time; still locked, the document is refused
  // (it stays unposted for a later run), so the VAT is never short. A
  // document that another run posted while this one waited is passed over.
  double vat = 0;
  std::vector<std::vector<char>> rows;
  bool last_is_current = true;  // the handle's current row is the last of `rows`, locked
  {
    char k[64];
    for (const std::string& page : pages) {
      std::vector<char> r(inv::kRowLength + 1, '\0');
      char page_key[64];
      ff::CopyMax(page_key, sizeof page_key, page.c_str(), 28);
      int status = -8;
      if (rows.empty() && first_held) {
        // The first row, read with lock before the document began.
        std::memcpy(r.data(), first, inv::kRowLength);
        status = 0;
      }
      for (int tries = 0; tries < kLockTries && status == -8; ++tries) {
        ff::Copy(k, sizeof k, page_key);
        status = ARead(batch_, fw::kReadDirect, k, 1, 1, r.data(), inv::kRowLength);
        if (status == -8) sleep_seconds(1);
      }
      if (status == -8) {
        fw::dbi_unlock(batch_);
        fw::printlog(fw::fmsg("batch_row_locked", page_key, nullptr), nullptr);
        ++g_totals.errors;
        return;
      }
      if (status < 0) {
        last_is_current = false;
        break;
      }
      if (std::toupper(static_cast<unsigned char>(r[inv::kPostingInd])) != 'N') {
        // Posted by another run meanwhile.
        fw::dbi_unlock(batch_);
        fw::dbi_unlock(suppliers_);
        --g_totals.documents;
        return;
      }
      for (int n = 0; n < inv::kSlots; ++n) {
        if (r[inv::kLineTypes + 2 * n] == 'V' && r[inv::kCodes + 18 * n] != '\0') {
          vat += GetD(r.data(), inv::kLineBase + 8 * n);
        }
      }
      rows.push_back(std::move(r));
    }
  }
  // A first row held from before the document began is the handle's current
  // row only while nothing has read the table since: the VAT registers'
  // protocol numbers read it.
  if (first_held && rows.size() == 1 && using_da0370()) last_is_current = false;
  vat = fw::veskround(vat, decimals_);
  if (rows.empty()) return;

  // The project ledger keeps 8 characters of the authoriser (DA0589): a
  // document with project lines whose authoriser is longer is refused
  // before anything of it is written, rather than posted under a cut name.
  if (pr_file_ != nullptr && prpi_ >= 0 && project_installed("DA0589")) {
    for (const auto& r : rows) {
      const std::string authoriser = Field(r.data(), inv::kAuthoriser, 12);
      PlipstProjects projects;
      if (authoriser.size() <= kPrAuthoriserWidth) continue;
      if (!plipst_projects_read(prpi_, r.data(), &projects) || !projects.any()) continue;
      fw::dbi_unlock(batch_);
      fw::dbi_unlock(suppliers_);
      fw::printlog(fw::fmsg("pr_authoriser_too_long", authoriser.c_str(), invoice_.c_str(),
                            supplier_.c_str(), nullptr),
                   nullptr);
      ++g_totals.errors;
      return;
    }
  }

  // The split files hold periods 1-18: a document of another period is
  // refused before anything of it is written.
  if (split_ && nl_post_) {
    const std::string period = tax_period_.empty() ? pl_period_ : tax_period_;
    const int p = std::atoi(period.c_str());
    if (p < 1 || p > kSplitPeriods) {
      fw::dbi_unlock(batch_);
      fw::printlog(fw::fmsg("postfile_period", invoice_.c_str(), period.c_str(), nullptr), nullptr);
      ++g_totals.errors;
      return;
    }
  }

  char item[plitemrow::kRowLength] = {};
  std::snprintf(item, 19, "%-8.8s%-10.10s", supplier_.c_str(), invoice_.c_str());
  PutT(item, plitemrow::kType, 4, gross_trans < 0 ? "CRN" : "INV");
  std::string status = "O";
  const bool zero = std::fabs(fw::veskround(gross_trans, 6)) < 1e-9;
  if (zero && close_zero_) status = "C";
  if (reg_posted) status = "R";
  PutT(item, plitemrow::kStatus, 2, status);
  std::string hold = Field(supplier_row_, plsuppbal::kHold, 2);
  if (hold.empty() || (using_da0383() && (hold == "Y" || hold == "Z" || hold == "X"))) hold = pl_status_;
  PutT(item, plitemrow::kHold, 2, hold);
  PutD(item, plitemrow::kBase, -gross_base);
  PutD(item, plitemrow::kTrans, -gross_trans);
  PutD(item, plitemrow::kOsBase, status == "C" ? 0 : -gross_base);
  PutD(item, plitemrow::kOsTrans, status == "C" ? 0 : -gross_trans);
  PutD(item, plitemrow::kVat, -vat);
  PutT(item, plitemrow::kRegistered, 2, registration ? "y" : "n");
  PutT(item, plitemrow::kSupplier2, 9, supplier_);
  date_ = Field(first, inv::kInvoiceDate, 10);
  char day[16];
  std::snprintf(day, sizeof day, "%8d", fw::datchk(date_.c_str()));
  PutT(item, plitemrow::kDayNumber, 9, day);
  PutT(item, plitemrow::kItemDate, 9, date_);
  PutT(item, plitemrow::kDueDate, 9, Field(first, inv::kDueDate, 10));
  PutT(item, plitemrow::kCurrency, 4, Field(first, inv::kCurrency, 4));
  PutD(item, plitemrow::kRate, rate_);
  PutT(item, plitemrow::kRateOp, 2, "/");
  PutT(item, plitemrow::kAnalysisA, 11, anal_[0]);
  PutT(item, plitemrow::kAnalysisB, 11, anal_[1]);
  PutT(item, plitemrow::kAnalysisC, 11, anal_[2]);
  PutT(item, plitemrow::kOurRef, 11, our_ref_);
  PutT(item, plitemrow::kAuthoriser, 12, Field(first, inv::kAuthoriser, 12));
  PutT(item, plitemrow::kGroupNo, 11, group_no_);
  PutT(item, plitemrow::kBatch, 7, doc_batch_);
  if (split_) {
    PutT(item, plitemrow::kTaxYear, 5, tax_year_);
    PutT(item, plitemrow::kTaxPeriod, 3, tax_period_);
    PutT(item, plitemrow::kPostingDate, 9, posting_date_);
    PutT(item, plitemrow::kControl, 17, control_account_);
    PutT(item, plitemrow::kControlCode, 4, Field(first, inv::kControlCode, 3));
  }

  // Commitments of the document are released (DA0585).
  // "DIRECT " and "DIRECT" are one value: trailing blanks never count.
  if (using_da0585()) {
    std::string poplpost = syskey_val("POPLPOST", "00");
    while (!poplpost.empty() && poplpost.back() == ' ') poplpost.pop_back();
    if (poplpost != "DIRECT") {
      char ref[32];
      std::snprintf(ref, sizeof ref, "%-6.6s%-18.18s", first, first + inv::kSupplier);
      if (com_exists(ref, 1, 24)) com_release(ref);
    }
  }

  // A rewrite replaces the row last read with lock: each row is read so
  // again, except the only row of a one-row document, still the row last
  // read when nothing has read the table since (a registration's comparison
  // and reversal read it).
  const bool reread_rows = rows.size() > 1 || registration || !last_is_current;
  // A plain document (no registration to take an item over, no advances or
  // bills that read the item back, no audit records that would follow the
  // item's insert) sends its item ahead, under the document's savepoint,
  // with the rewrites of its batch rows: they are made now, and the
  // rewrites' answer tells the item's. An item refused there (a duplicate
  // key) takes the savepoint back, rewrites and all, and the document is
  // refused as a duplicate, as when the insert is refused at once. Nothing
  // else of the document is made before that answer.
  const bool rows_first = !registration && !advances_ && !bills_ && !audit_on();
  // Such a document's VAT-register lines go first, under the same
  // savepoint, sent ahead of their answer with the item: nothing of the
  // document that comes between decides them (see VatLinesFirst). Their
  // protocol numbers are taken under the savepoint. A line refused (a
  // duplicate key, whose line belongs at the type's next digit) fails the
  // rewrites as a refused item does, and the two are not told apart: the
  // savepoint is taken back with the numbers taken under it, and the
  // document goes again the usual way, the lines after everything else and
  // each duplicate moved on to the next digit, so that it ends as it would
  // have without this step.
  bool vat_first = rows_first && VatLinesFirst();
  bool vat_sent = false;  // the lines are written under doc_mark
  bool doc_mark = false;
  bool rows_marked = false;  // the batch rows are rewritten already
  int item_written = 0;
  if (rows_first) {
    bool reread = reread_rows;
    for (;;) {
      doc_mark = fw::dbi_savepointx() >= 0;
      if (doc_mark && vat_first) {
        vatprot_ahead_mark();
        vat_sent = SendVatLines(first, protno, protno2, rows);
        if (!vat_sent) {
          fw::dbi_rollback_savepointx();
          vatprot_ahead_undo();
          vat_first = false;
          continue;
        }
      }
      if (doc_mark) fw::dbi_defer_writes(items_, 1);
      item_written = AWrite(items_, item, plitemrow::kRowLength, 0);
      if (doc_mark) fw::dbi_defer_writes(items_, 0);
      if (item_written >= 0 && doc_mark) {
        const bool sent = MarkRowsPosted(&rows, reread, reg_posted, vat, &doc_mark);
        if (!sent && vat_sent) {
          // The savepoint is taken back already. The rows are read with
          // lock again: what was read ahead went with it.
          vatprot_ahead_undo();
          vat_sent = false;
          vat_first = false;
          reread = true;
          continue;
        }
        if (!sent) item_written = -1;
        rows_marked = true;
      } else if (doc_mark) {
        fw::dbi_rollback_savepointx();
        doc_mark = false;
      }
      break;
    }
    // A savepoint taken back (an item refused at once, a refused rewrite)
    // took the lines sent under it: they are written below as usual.
    if (vat_sent && !doc_mark) {
      vatprot_ahead_undo();
      vat_sent = false;
    }
  } else {
    item_written = AWrite(items_, item, plitemrow::kRowLength, 0);
  }
  bool updated = false;  // an earlier registration's item taken over
  if (item_written < 0) {
    // An existing item: only a registration may take it over; any other
    // second posting is a duplicate and the document is refused.
    char ikey[32];
    ff::CopyMax(ikey, sizeof ikey, item, 18);
    char old[plitemrow::kRowLength];
    if (!registration ||
        ARead(items_, fw::kReadDirect, ikey, 1, 1, old, plitemrow::kRowLength) < 0) {
      ++g_totals.errors;
      fw::printfld("duplicate", "invoice_duplicate", invoice_.c_str(), "ourref_duplicate",
                   our_ref_.c_str(), "supplier_duplicate", supplier_.c_str(), nullptr);
      fw::printlog(fw::fmsg("duplicate_doc", supplier_.c_str(), invoice_.c_str(), nullptr), nullptr);
      if (!unattended_) fw::fpopmsg("duplicate_item", item, nullptr);
      return;
    }
    if (!ARewriteAlone(items_, item, plitemrow::kRowLength)) ledger_lost_ = true;
    updated = true;
  }
  if (conversion_ && conv_.source[0] != '\0') {
    plipst_item_conversion_write(pliteme_, item, conv_);
    // The item's currency details (DA0813), with the fixed-rate flag.
    if (plitemmc_ >= 0) {
      plipst_item_currency_write(plitemmc_, item, currency_, GetD(item, plitemrow::kTrans),
                                 GetD(item, plitemrow::kOsTrans), base_curr_,
                                 posting_date_.empty() ? date_ : posting_date_);
    }
  }

  reference_ = nl_ref_ == "OURREF" ? our_ref_ : invoice_;
  char cref[16];
  if (split_ && per_document_) {
    ff::CopyPad(cref, sizeof cref, reference_.c_str(), 10);
  } else {
    ff::CopyPad(cref, sizeof cref, doc_batch_.c_str(), 6);
  }
  control_ref_ = cref;
  pending_batch_ = doc_batch_;

  // Advances allocated to a new invoice are matched; the remaining amount
  // goes to the control account of the document. Both entries are in the
  // document's sign: the totals list gives them back reversed, so the
  // control lines balance the document's distribution lines.
  const double ratio =
      std::fabs(fw::veskround(gross_base, 6)) < 1e-9 ? 1 : gross_trans / gross_base;
  double matched = 0;
  if (advances_ && !registration) matched = MatchAdvances(item, ratio);
  const double remaining = fw::veskround(gross_trans - matched, doc_decimals_);
  if (!updated && std::fabs(remaining) > 1e-9) {
    AddControl("1", control_account_, currency_, fw::veskround(remaining / ratio, decimals_),
               remaining, ratio);
  }

  // Bills of the document, or its installment schedule (not again for an
  // updated registration).
  if (bills_ && !updated) {
    if (needs_bills_) {
      RaiseBills(first, item, protno);
    } else {
      ScheduleLines(first, item);
    }
  }

  // A registered document is compared with its register history: an
  // unchanged one writes no lines again; a changed one has the lines of its
  // registration reversed first.
  int comparison = 0;
  bool vat_changed = false;
  bool ret_changed = false;
  if (registration) {
    comparison = plipst_reg_compare(batch_, history_, first, &vat_changed, &ret_changed);
  }
  if (comparison == 1 && prpi_ >= 0) {
    // With projects a changed project or expense code changes the invoice.
    for (const auto& r : rows) {
      std::vector<char> latest(kRegHistRowLength + 1, '\0');
      if (reg_history_latest(history_, r.data(), latest.data()) > 0 &&
          plipst_prih_differs(prpi_, prih_, r.data(), latest[kRegHistSuffix])) {
        comparison = 2;
        break;
      }
    }
  }
  // Under DA0370 a changed registration whose retention lines are unchanged
  // leaves them as posted: neither reversed nor posted again.
  const bool skip_ret = comparison == 2 && using_da0370() && !ret_changed;
  if (comparison == 2) ReverseRegistration(first, vat_changed, skip_ret, protno, protno2);
  RowPosting how;
  // An updated registration's control entries go with its lines (the
  // document's gross amount is not entered again).
  how.line_controls = updated;
  how.skip_vat = comparison == 2 && !vat_changed;
  how.skip_ret = skip_ret;
  const std::string year_period = pl_year_.substr(pl_year_.size() > 2 ? pl_year_.size() - 2 : 0) +
                                  pl_period_;
  char suffix = '\0';

  // The rows: posted, their lines written. Their rewrites and the
  // VAT-register lines below share the document's savepoint (see
  // MarkRowsPosted).
  if (!rows_marked) {
    doc_mark = fw::dbi_savepointx() >= 0;
    MarkRowsPosted(&rows, reread_rows, reg_posted, vat, &doc_mark);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    std::vector<char>& r = rows[i];
    if (conversion_) plipst_row_conversion(plinve_, r.data(), base_curr_, &conv_);
    if (registration && !plipst_reg_hist_write(history_, r.data(), year_period, &suffix)) {
      fw::printlog(fw::fmsg("reg_hist_not_kept", std::string(r.data(), 28).c_str(), nullptr),
                   nullptr);
    } else if (registration && prpi_ >= 0 && !plipst_prih_save(prpi_, prih_, r.data(), suffix)) {
      fw::printlog(fw::fmsg("reg_hist_not_kept", std::string(r.data(), 28).c_str(), nullptr),
                   nullptr);
    }
    // Approved registrations: their job-costing lines now.
    if (registration && jc_file_ != nullptr &&
        (r[inv::kRegStatus] == '2' || r[inv::kRegStatus] == '3')) {
      JobLines(r.data());
    }
    if (comparison != 1) {
      PostRow(r.data(), how);
      if (ret_row_has_retention(r.data())) {
        ret_audit_write(r.data(), decimals_, &ret_numbered_, ret_document_read(plinvg_, r.data()));
      }
    }
    FixedAssetsRow(r.data());
  }
  fw::dbi_unlock(batch_);
  ReturnedCashLines();

  if (comparison != 1) {
    // Supplier balance and dated bands.
    // The item's base amount less its VAT amount, both in the item's sign.
    SupplierBalance(supplier_, -gross_base + vat, date_, our_ref_, invoice_);
    if (!plcit_update(supplier_.c_str(), Field(first, inv::kEffDate, 9).c_str(), gross_trans, 0,
                      pl_period_.c_str(), Field(supplier_row_, plsuppbal::kCertFlag, 2).c_str(),
                      vat)) {
      ledger_lost_ = true;
    }
  }

  // Sales-tax numbers and the VAT-register lines of the document (not again
  // for a registration found unchanged).
  // A sales-tax entry that cannot be written ("stax_not_registered" on the
  // log) fails the run like a VAT-register line.
  if (using_da0460_unless_0417() && tax_next_number(first, "AP") != 0) vat_lost_ = true;
  if (comparison != 1) {
    const std::string vat_year = VatYear();
    const std::string vat_period = VatPeriod();
    const int number_mode = 0;  // filed under the supplier's invoice number
    // The rows read and rewritten above are the document's rows as they
    // stand: the register lines are taken from them.
    // Under the document's savepoint (or one of their own): a failed write
    // leaves the run's transaction fit to end as a failure (PostgreSQL
    // abandons it otherwise). A write sent ahead of its answer that failed
    // fails the release, which then takes everything back to the savepoint
    // as the rollback does. The protocol numbers handed out under it go back
    // with it.
    // Lines sent with the item are under the document's savepoint already,
    // with their numbers marked.
    if (!vat_sent) {
      if (!doc_mark) fw::dbi_savepointx();
      vatprot_ahead_mark();
    }
    doc_mark = false;
    const bool written = vat_sent || cevat_pl_lines(first, vat_year.c_str(), vat_period.c_str(),
                                                    multi_ ? 1 : 0, batch_, number_mode, 0, protno,
                                                    protno2, 0, 0, 0, 0, &rows) != 0;
    const bool kept = written && fw::dbi_release_savepointx() >= 0;
    if (!written) fw::dbi_rollback_savepointx();
    if (!kept) {
      vatprot_ahead_undo();
      fw::printfld("vat_reg_error", "supplier", supplier_.c_str(), "invoice", invoice_.c_str(),
                   nullptr);
      vat_lost_ = true;
    } else {
      vatprot_ahead_release();
    }
  }
  // A registration found unchanged writes no VAT lines: the rewrites'
  // savepoint ends here.
  if (doc_mark && fw::dbi_release_savepointx() < 0) mark_lost_ = true;

  if (!updated) {
    g_ += gross_base;
    v1_ += vat;
    v2_ += vat;
  } else if (comparison == 2) {
    g_ += gross_base - vat;
    v2_ += vat;
  }
  ++g_totals.posted;
}

bool Engine::MarkRowsPosted(std::vector<std::vector<char>>* rows, bool reread, bool reg_posted,
                            double vat, bool* mark) {
  for (std::vector<char>& r : *rows) {
    if (reread) {
      char k[64];
      ff::CopyMax(k, sizeof k, r.data(), 28);
      ARead(batch_, fw::kReadDirect, k, 1, 1, nullptr, 0);
    }
    r[inv::kPostingInd] = reg_posted ? 'N' : 'Y';
    r[inv::kPostingSel] = 'n';
    PutD(r.data(), inv::kVatTotal, vat);
    const MarkedRewrite done = ARewriteUnderMark(batch_, r.data(), inv::kRowLength, mark);
    if (done == MarkedRewrite::kAheadRefused) return false;
    if (done == MarkedRewrite::kRefused) mark_lost_ = true;
  }
  // A write sent ahead still waiting (no rewrite needed a statement) is
  // waited for here.
  return SyncUnderMark(mark);
}

// Registered documents of the run get their status before they are posted:
// a registration waiting for approval ("1"), or approved in another period
// ("2") or in the registration's ("3") when the register batches are
// posted ("pr"). A document with a line on the goods-received suspense
// account stays a registration.
void Engine::RegisterPrePass() {
  if (history_ < 0 && !remap_) return;
  const std::string start = mode_ == Mode::kSingle ? single_key_ : prefix_;
  // The registrations are looked for through a handle of their own that
  // passes only registered rows (most batches have none): the engine's
  // handle, maybe the caller's, keeps no filter. Without the filter every
  // row is read and tested here as well.
  int scan = AOpen(fw::evalpath(pl_dir_, "plinv.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  const bool own_scan = scan >= 0;
  if (!own_scan) scan = batch_;
  if (own_scan) fw::DBFilter(scan, "( substr(registered, 1, 1) = 'y' )");
  char key[64];
  ff::Copy(key, sizeof key, start.c_str());
  ARead(scan, fw::kReadDirect, key, 1, 0, nullptr, 0);
  std::vector<char> row(inv::kRowLength + 1);
  std::vector<std::string> documents;
  while (ARead(scan, fw::kReadNext, key, 1, 0, row.data(), inv::kRowLength) >= 0) {
    const char* r = row.data();
    if (std::strncmp(r, start.c_str(), start.size()) != 0) break;
    const std::string doc_key(r, inv::kDocKey);
    if (!documents.empty() && documents.back() == doc_key) continue;
    if (r[inv::kRegistered] != 'y' || !Accept(r)) continue;
    documents.push_back(doc_key);
  }
  if (own_scan) fw::dbi_close(scan);
  for (const std::string& doc : documents) {
    if (remap_) {
      // Remapped registrations keep their status; a failed one is not posted.
      if (!plipst_project_remap(batch_, prpi_, doc.c_str(), pl_year_, pl_period_)) {
        remap_failed_.push_back(doc);
      }
      continue;
    }
    if (!plipst_no_suspense_lines(batch_, doc.c_str(), goods_suspense_, po_account_)) {
      plipst_set_reg_status(batch_, doc.c_str(), 1);
    } else if (!plipst_reg_status_decide(batch_, history_, doc.c_str(), application_, pl_year_,
                                         pl_period_) &&
               !unattended_) {
      fw::fpopmsg("no_more_history", doc.c_str(), nullptr);
    }
  }
  if (!documents.empty() && syskey_yes("PLREGSLPRN", "00")) {
    plipst_reg_slip_print(batch_, history_, start, decimals_);
  }
}

bool Engine::VatLinesFirst() const {
  return !using_da0370() && !using_da0460_unless_0417();
}

bool Engine::SendVatLines(const char* first, const char* protno, const char* protno2,
                          const std::vector<std::vector<char>>& rows) {
  const int number_mode = 0;  // filed under the supplier's invoice number, as below
  vatreg_send_ahead(1);
  const bool sent = cevat_pl_lines(first, VatYear().c_str(), VatPeriod().c_str(), multi_ ? 1 : 0,
                                   batch_, number_mode, 0, protno, protno2, 0, 0, 0, 0,
                                   &rows) != 0;
  vatreg_send_ahead(0);
  return sent;
}

// REV_POSTFIL: the lines of a changed registration's latest history are
// posted reversed, with the supplier's balance and dated bands taken back.
std::string Engine::VatYear() const {
  return split_ ? tax_year_.substr(tax_year_.size() > 2 ? tax_year_.size() - 2 : 0) : pl_year_;
}

std::string Engine::VatPeriod() const {
  return split_ && !tax_period_.empty() ? tax_period_ : pl_period_;
}

void Engine::ReverseRegistration(const char* first, bool vat_changed, bool skip_ret,
                                 const char* protno, const char* protno2) {
  RowPosting how;
  how.reverse = true;
  how.skip_vat = !vat_changed;
  how.skip_ret = skip_ret;
  bool first_row = true;
  for (std::string& h : plipst_reg_history(batch_, history_, first)) {
    const double base = GetD(h.data(), inv::kBaseValue);
    const double vat = GetD(h.data(), inv::kVatTotal);
    if (first_row) {
      SupplierBalance(supplier_, base - vat, date_, our_ref_, invoice_);
      if (!plcit_update(supplier_.c_str(), Field(h.data(), inv::kEffDate, 9).c_str(),
                        GetD(h.data(), inv::kValue), 2, pl_period_.c_str(),
                        Field(supplier_row_, plsuppbal::kCertFlag, 2).c_str(), vat)) {
        ledger_lost_ = true;
      }
      hn_ -= base - vat;
      hv_ -= vat;
      first_row = false;
    }
    PostRow(h.data(), how);
  }
  // The registration's VAT-register lines are taken back: its latest
  // history rows, reverse-charge types with the amounts negated.
  const std::string vat_year = VatYear();
  const std::string vat_period = VatPeriod();
  if (!cevat_pl_lines(first, vat_year.c_str(), vat_period.c_str(), multi_ ? 1 : 0, batch_, 0, 1,
                      protno, protno2, 1, 0, 0, 0)) {
    fw::printfld("vat_reg_error", "supplier", supplier_.c_str(), "invoice", invoice_.c_str(),
                 nullptr);
    vat_lost_ = true;
  }
}

bool Engine::SupplierBalance(const std::string& supplier, double amount, const std::string& date,
                             const std::string& our_ref, const std::string& invoice) {
  if (master_) {
    pl_supp_bal_add(supplier.c_str(), amount, date.c_str(), our_ref.c_str(), invoice.c_str(),
                    &supp_bal_);
    return true;
  }
  char skey[16];
  ff::Copy(skey, sizeof skey, supplier.c_str());
  std::vector<char> row(plsupp::kRowLength);
  // The row is locked by this run already (the document's supplier check).
  if (ARead(suppliers_, fw::kReadDirect, skey, 1, 1, row.data(), plsupp::kRowLength) < 0) {
    fw::printfld("supplier_error", "supplier_no_error", supplier.c_str(), "invoice_no_error",
                 invoice.c_str(), "ourref_no_error", our_ref.c_str(), nullptr);
    ++g_totals.missing;
    return false;
  }
  PutD(row.data(), plsuppbal::kBalance1, GetD(row.data(), plsuppbal::kBalance1) + amount);
  PutD(row.data(), plsuppbal::kBalance2, GetD(row.data(), plsuppbal::kBalance2) + amount);
  PutT(row.data(), plsuppbal::kLastInvoiceDate, 12, date);
  if (!ARewriteAlone(suppliers_, row.data(), plsupp::kRowLength)) ledger_lost_ = true;
  fw::dbi_unlock(suppliers_);
  return true;
}

// The distribution lines of one batch row (or, reversed, of a history row).
void Engine::PostRow(char* row, const RowPosting& how) {
  if (jc_file_ != nullptr && row[inv::kRegistered] != 'y') JobLines(row);
  if (!nl_post_) return;
  const double sign = how.reverse ? -1 : 1;
  for (int n = 0; n < inv::kSlots; ++n) {
    const std::string code = Field(row, inv::kCodes + 18 * n, 18);
    if (code.empty()) continue;
    const char type = row[inv::kLineTypes + 2 * n];
    if (type == 'V' && how.skip_vat) continue;
    if (type == 'R' && how.skip_ret) continue;
    const double trans = sign * GetD(row, inv::kLineValues + 8 * n);
    if (using_da0370() && type == 'V' && std::fabs(trans) < 1e-9 &&
        syskey_yes("PLSKIPZVAT", "00")) {
      continue;
    }
    PostingDetail d;
    d.code = code;
    d.reference = reference_;
    d.date = date_;
    d.description = how.reverse ? "Reverse Reg Invoice" : Field(row, inv::kDescriptions + 32 * n, 32);
    last_description_ = d.description;
    d.base = sign * GetD(row, inv::kLineBase + 8 * n);
    d.trans = trans;
    if (how.reverse) reversed_ += d.base;
    if (how.reverse || how.line_controls) {
      AddControl("1", control_account_, currency_, d.base, d.trans, rate_);
    }
    d.vat_code = Field(row, inv::kVatCodes + 4 * n, 4);
    if (!anal_keys_) anal_keys_ = anal_document_keys(supplier_, invoice_);
    std::string codes[3];
    plipst_line_anal(supplier_, invoice_, plipst_line_number(std::atoi(Raw(row, 25, 3).c_str()), n),
                     *anal_keys_, anal_, codes);
    d.anal_a = codes[0];
    d.anal_b = codes[1];
    d.anal_c = codes[2];
    d.period = split_ && !tax_period_.empty() ? Pad2(tax_period_) : pl_period_;
    d.posting_date = split_ && !posting_date_.empty() ? posting_date_ : fw::Getsysdate();
    if (pr_file_ != nullptr && prpi_ >= 0) ProjectLine(row, n, d, tax_year_, tax_period_);
    WriteLine(d, tax_year_);
    ++g_totals.nl_lines;
  }
}

// A control entry of the document in hand (type "1" control, "2" control
// side of an exchange difference, "3" exchange-difference account).
void Engine::AddControl(const char* type, const std::string& code, const std::string& currency,
                        double value, double trans, double rate, const std::string* reference) {
  if (!nl_post_) return;
  SumcurrEntry e;
  e.type = type;
  e.currency = currency;
  e.value = value;
  e.trans = trans;
  e.rate = rate;
  e.rate_op = "/";
  e.year = tax_year_;
  e.period = tax_period_;
  e.code = code;
  e.reference = reference != nullptr ? *reference : control_ref_;
  if (split_ && per_document_) {
    e.posting_date = posting_date_;
    e.party = supplier_;
    e.date = date_;
  } else {
    e.date = fw::Getsysdate();
  }
  e.anal_a = anal_[0];
  e.anal_b = anal_[1];
  e.anal_c = anal_[2];
  e.conv = conv_;
  if (held_controls_ != nullptr) {
    held_controls_->push_back(e);
    return;
  }
  sumcurr_add(&totals_, e);
}

// Reads the open item of the invoice's supplier and reference `ref` into
// `row`, waiting for a row locked by another user (a bounded number of
// seconds); true only when it exists and is open ("O").
bool Engine::OpenItemRead(const std::string& ref, char* row) {
  char key[24];
  ff::Copy(key, sizeof key, pl_tran_key(supplier_.c_str(), ref.c_str()));
  int status = -8;
  for (int tries = 0; tries < kLockTries && status == -8; ++tries) {
    status = ARead(items_, fw::kReadDirect, key, 1, 1, row, plitemrow::kRowLength);
    if (status == -8) sleep_seconds(1);
  }
  return status >= 0 && row[plitemrow::kStatus] == 'O';
}

void Engine::DropPx() {
  if (px_ >= 0) fw::dbi_close(px_);
  px_ = -1;
  if (!px_name_.empty()) fw::dbi_drop(px_name_.c_str(), 0);
  px_name_.clear();
}

// ADD_MATCH_POSTINGS: the control entry of an advance matched for
// `amount` (transaction amount, the document's sign) and, when the
// advance's rate differs from the invoice's, the exchange difference.
void Engine::MatchPostings(double amount, double invoice_ratio, double advance_ratio,
                           const std::string& control) {
  matched_any_ = true;
  if (px_ >= 0) {
    // A document matched against several advances is listed once.
    char row[kPxRowLength + 1] = {};
    std::snprintf(row, sizeof row, "%-24.24s/001", doc_key_.c_str());
    char key[kPxRowLength + 1];
    std::memcpy(key, row, sizeof key);
    if (ARead(px_, fw::kReadDirect, key, 1, 0, nullptr, 0) < 0) AWrite(px_, row, kPxRowLength, 0);
  }
  const double at_invoice = fw::veskround(amount / invoice_ratio, decimals_);
  AddControl("1", control, currency_, at_invoice, amount, invoice_ratio);
  const double at_advance = fw::veskround(amount / advance_ratio, decimals_);
  const double difference = fw::veskround(at_invoice - at_advance, decimals_);
  matched_at_advance_ += at_advance;
  if (std::fabs(difference) < 1e-9) return;
  conv_ = cur_conv{};
  const std::string nl_base = Key("NLBASECURR");
  AddControl("3", cont_acc_side("pl", cont_row_, nullptr, 0, difference), nl_base, difference,
             difference, 1);
  AddControl("2", control, nl_base, -difference, -difference, 1);
}

// Matches the advances that the invoice's cross-references name (the
// invoice item `item` is written already); returns the transaction amount
// matched, in the document's sign. An advance that is not open refuses
// the matching: nothing is matched or erased, "no_open_item" is logged and
// counted, and the invoice stays posted in full. The writes of the
// matching are one unit: when one of them fails they are rolled back to
// the savepoint taken before the first, "advance_not_matched" is logged and
// counted, and the invoice stays posted in full as well.
double Engine::MatchAdvances(char* item, double ratio) {
  char xref[plxrefrow::kRowLength + 1];
  char advance[plitemrow::kRowLength];
  matched_at_advance_ = 0;
  bool first = true;
  while (plxref_read(&first, xref, xref_, item)) {
    const std::string ref = Field(xref, plxrefrow::kSecond, 10);
    if (!OpenItemRead(ref, advance)) {
      fw::printlog(fw::fmsg("no_open_item", supplier_.c_str(), ref.c_str(), invoice_.c_str(),
                            nullptr),
                   nullptr);
      ++g_totals.errors;
      fw::dbi_unlock(items_);
      return 0;
    }
    fw::dbi_unlock(items_);
  }
  char saved_item[plitemrow::kRowLength];
  std::memcpy(saved_item, item, sizeof saved_item);
  const bool saved_any = matched_any_;
  const cur_conv saved_conv = conv_;
  std::vector<SumcurrEntry> controls;
  held_controls_ = &controls;
  const bool savepoint = fw::dbi_savepointx() == 0;
  double matched = 0;
  const bool written = savepoint && MatchWrites(item, ratio, &matched);
  held_controls_ = nullptr;
  fw::dbi_unlock(items_);
  if (!written) {
    if (savepoint) fw::dbi_rollback_savepointx();
    std::memcpy(item, saved_item, sizeof saved_item);
    matched_any_ = saved_any;
    conv_ = saved_conv;
    matched_at_advance_ = 0;
    fw::printlog(fw::fmsg("advance_not_matched", invoice_.c_str(), supplier_.c_str(), nullptr),
                 nullptr);
    ++g_totals.errors;
    return 0;
  }
  fw::dbi_release_savepointx();
  for (const SumcurrEntry& e : controls) sumcurr_add(&totals_, e);
  if (pending_cash_.on) {
    ReturnCash(pending_cash_.cash, pending_cash_.trans, pending_cash_.ratio,
               pending_cash_.control);
  }
  pending_cash_ = PendingCash{};
  return matched;
}

// The writes of the matching (see MatchAdvances): the advances, the
// invoice item, the links turned round and the exchange-difference item.
// The returned cash of an attended run is kept in pending_cash_ for its
// entries once the matching stands. False at the first write that fails.
bool Engine::MatchWrites(char* item, double ratio, double* matched_out) {
  char xref[plxrefrow::kRowLength + 1];
  char advance[plitemrow::kRowLength];
  bool first = true;
  double matched = 0;
  pending_cash_ = PendingCash{};
  for (;;) {
    first = true;
    if (!plxref_read(&first, xref, xref_, item)) break;
    const std::string ref = Field(xref, plxrefrow::kSecond, 10);
    if (!OpenItemRead(ref, advance)) break;
    const double adv_base = GetD(advance, plitemrow::kBase);
    const double adv_ratio = std::fabs(fw::veskround(adv_base, 6)) < 1e-9
                                 ? 1
                                 : GetD(advance, plitemrow::kTrans) / adv_base;
    std::string control = Field(advance, plitemrow::kControl, 17);
    if (control.empty()) control = control_account_;
    const double allocation = GetD(xref, plxrefrow::kAmount);
    const double invoice_os = GetD(item, plitemrow::kOsTrans);
    if (-allocation > -invoice_os) {
      // The advance is larger than what the invoice still owes: the
      // outstanding amount is matched and the excess stays on the advance
      // (no cash is returned from an unattended run).
      matched += -invoice_os;
      MatchPostings(-invoice_os, ratio, adv_ratio, control);
      // An attended run asks whether the supplier returned the excess.
      PlipstCashReturn cash;
      bool returned = false;
      if (passed_handle_ < 0 && !unattended_ &&
          plipst_cash_return_dialog(items_, supplier_, cash_book_, &cash)) {
        // The dialog's checks moved the table: the advance is read again.
        if (!OpenItemRead(ref, advance)) return false;
        PutD(advance, plitemrow::kOsTrans, 0);
        PutD(advance, plitemrow::kOsBase, 0);
        PutT(advance, plitemrow::kStatus, 2, "C");
        if (ARewrite(items_, advance, plitemrow::kRowLength, 0) < 0) return false;
        returned = true;
      } else {
        const double excess =
            fw::veskround(GetD(advance, plitemrow::kOsTrans) + invoice_os, doc_decimals_);
        PutD(advance, plitemrow::kOsTrans, excess);
        PutD(advance, plitemrow::kOsBase, fw::veskround(excess / adv_ratio, decimals_));
        if (std::fabs(excess) < 1e-9) PutT(advance, plitemrow::kStatus, 2, "C");
        if (ARewrite(items_, advance, plitemrow::kRowLength, 0) < 0) return false;
        // The advance's own-currency outstanding amount follows (DA0813).
        if (plitemmc_ >= 0) {
          plipst_item_currency_os(plitemmc_, advance, excess, GetD(advance, plitemrow::kTrans));
        }
      }
      PutD(item, plitemrow::kOsTrans, 0);
      PutD(item, plitemrow::kOsBase, 0);
      PutT(item, plitemrow::kStatus, 2, "C");
      if (!ItemRewrite(item) || !plxref_rewrite(xref, xref_, item)) return false;
      if (returned) {
        const double trans = fw::veskround(allocation - invoice_os, doc_decimals_);
        if (!ReturnedCashItem(item, cash, trans, adv_ratio)) return false;
        pending_cash_.on = true;
        pending_cash_.cash = cash;
        pending_cash_.trans = trans;
        pending_cash_.ratio = adv_ratio;
        pending_cash_.control = control;
      }
      break;
    }
    // The allocation is matched whole.
    matched += -allocation;
    MatchPostings(-allocation, ratio, adv_ratio, control);
    const double adv_os =
        fw::veskround(GetD(advance, plitemrow::kOsTrans) + allocation, doc_decimals_);
    PutD(advance, plitemrow::kOsTrans, adv_os);
    PutD(advance, plitemrow::kOsBase, fw::veskround(adv_os / adv_ratio, decimals_));
    if (std::fabs(adv_os) < 1e-9) {
      PutT(advance, plitemrow::kStatus, 2, "C");
      PutD(advance, plitemrow::kOsTrans, 0);
      PutD(advance, plitemrow::kOsBase, 0);
    }
    if (ARewrite(items_, advance, plitemrow::kRowLength, 0) < 0) return false;
    const double inv_os = fw::veskround(invoice_os - allocation, doc_decimals_);
    PutD(item, plitemrow::kOsTrans, inv_os);
    PutD(item, plitemrow::kOsBase, fw::veskround(inv_os / ratio, decimals_));
    const bool closed = std::fabs(inv_os) < 1e-9;
    if (closed) {
      PutD(item, plitemrow::kOsTrans, 0);
      PutD(item, plitemrow::kOsBase, 0);
      PutT(item, plitemrow::kStatus, 2, "C");
    }
    if (!ItemRewrite(item)) return false;
    // The link is read again under its key before it is turned round.
    first = true;
    if (!plxref_read(&first, xref, xref_, item) || !plxref_rewrite(xref, xref_, item)) {
      return false;
    }
    if (closed) break;
  }
  *matched_out = matched;
  // The exchange difference of the matching becomes an "EXD" item.
  const double invoice_rate = Field(item, plitemrow::kCurrency, 4).empty() ? 1 : rate_;
  const double r6 = fw::veskround(invoice_rate, 6);
  if (std::fabs(r6 - 1) > 1e-9 && std::fabs(r6) > 1e-9 && std::fabs(matched_at_advance_) > 1e-9 &&
      std::fabs(matched) > 1e-9) {
    const double difference =
        fw::veskround(matched_at_advance_ - matched / invoice_rate, decimals_);
    if (std::fabs(difference) > 1e-9) {
      char exd[plitemrow::kRowLength];
      std::memcpy(exd, item, sizeof exd);
      std::string key = Field(item, 0, 18);
      key += "/E";
      std::memset(exd, ' ', 18);
      std::memcpy(exd, key.data(), std::min<size_t>(key.size(), 18));
      PutT(exd, plitemrow::kType, 4, "EXD");
      PutD(exd, plitemrow::kBase, difference);
      PutD(exd, plitemrow::kTrans, 0);
      PutD(exd, plitemrow::kOsBase, 0);
      PutD(exd, plitemrow::kOsTrans, 0);
      PutT(exd, plitemrow::kStatus, 2, "C");
      if (AWrite(items_, exd, plitemrow::kRowLength, 0) < 0) {
        if (!unattended_) fw::fpopmsg("duplicate_item", key.c_str(), nullptr);
        return false;
      }
    }
  }
  return true;
}

// The supplier's and the invoice's extension blocks, and whether the
// document's payment category asks for bills.
void Engine::BillsCheck(const char* first) {
  const FxDefinitionData* supp_def = fx_definition_data(plsupp::kTable);
  supplier_ext_.assign(static_cast<size_t>(supp_def != nullptr ? fx_x_size(*supp_def) : 0) + 1,
                       '\0');
  std::vector<char> scratch(plsupp::kRowLength + 1, '\0');
  cm_supp_read(supplier_.c_str(), scratch.data(), supplier_ext_.data(), -1);
  constexpr int kPlinvTable = 208;
  const FxDefinitionData* inv_def = fx_definition_data(kPlinvTable);
  invoice_ext_.assign(static_cast<size_t>(inv_def != nullptr ? fx_x_size(*inv_def) : 0) + 1,
                      '\0');
  {
    const int h = AOpen(fw::evalpath(pl_dir_, "plinv.m").c_str(), nullptr, fw::kOpenRead, nullptr,
                        1, 0);
    if (h >= 0) {
      std::vector<char> row(inv::kRowLength + 1, '\0');
      char k[kMaxKeyLength + 1];
      ff::CopyMax(k, sizeof k, first, 28);
      file_select_ext(kPlinvTable, -1, 0);
      readx(kPlinvTable, h, 'D', 1, k, 0, row.data(), invoice_ext_.data(), 1, inv::kRowLength,
            static_cast<int>(invoice_ext_.size()) - 1);
      fw::dbi_close(h);
    }
  }
  // The invoice's own payment category, else the supplier's.
  category_code_.clear();
  const int at = fx_x_offset(kPlinvTable, "payment_category");
  if (at >= 0) category_code_ = Field(invoice_ext_.data(), at, 5);
  if (category_code_.empty()) category_code_ = Field(supplier_row_, 652, 4);
  char code[8];
  ff::CopyMax(code, sizeof code, category_code_.c_str(), 4);
  category_ = CmPayCategory{};
  needs_bills_ = cm_pl_needs_letters(application_.c_str(), supplier_row_, &category_,
                                     invoice_.c_str(), -1, -1, code, supplier_ext_.data()) == 1;
  if (needs_bills_) category_code_ = code;
}

// The bills of the invoice: the presenting bank (asked for the first time
// and while the answer to "all_invoices" was "n"), the bills with their
// items, the invoice's own item closed, the cross-references and the
// entries that move each bill from the control account to its account.
void Engine::RaiseBills(const char* first, char* item, const char* protno) {
  if (ask_bank_) {
    if (unattended_ || fw::is_unattended()) {
      // Nobody can answer the dialog: the default bank serves when it
      // exists; otherwise the bills carry no presenting bank.
      bill_bank_ = Field(syskey_val("PLBANK", "01"), 0, 2);
      char k[8];
      ff::Copy(k, sizeof k, bill_bank_.c_str());
      const int banks = plbank_handle(1, fw::kOpenRead);
      char found[plbank::kRowLength + 1] = {};
      if (banks < 0 || k[0] == '\0' ||
          ARead(banks, fw::kReadDirect, k, 1, 0, found, plbank::kRowLength) < 0) {
        fw::printlog(fw::fmsg("bank_not_found", bill_bank_.c_str(), nullptr), nullptr);
        bill_bank_.clear();
      }
      plbank_handle(2, 0);
      ask_bank_ = false;
    } else {
      ask_bank_ = plipst_bank_code_dialog("B", invoice_, our_ref_, supplier_,
                                          Field(supplier_row_, plsupp::kName, 34), &bill_bank_);
    }
  }
  char reg[8] = "", type[4] = "";
  if (using_da0370()) {
    ff::Copy(reg, sizeof reg,
             Field(invoice_ext_.data(), std::max(0, fx_x_offset(208, "vat_register")), 4).c_str());
    ff::Copy(type, sizeof type,
             Field(invoice_ext_.data(), std::max(0, fx_x_offset(208, "vat_type")), 2).c_str());
  }
  CmPlLetterInput in;
  in.invoice_row = first;
  in.invoice_ext = invoice_ext_.data();
  in.supplier_row = supplier_row_;
  in.supplier_ext = supplier_ext_.data();
  in.category = &category_;
  in.category_code = category_code_.c_str();
  in.total = -GetD(item, plitemrow::kOsTrans);
  in.items_handle = items_;
  in.hold = pl_status_.c_str();
  in.control = control_account_.c_str();
  in.nl_group = group_no_.c_str();
  in.bills = &bills_list_;
  in.decimals = decimals_;
  in.bank = bill_bank_.c_str();
  in.vat_register = reg;
  in.vat_type = type;
  in.vat_protocol = protno;
  in.raise_date = "";
  if (cm_pl_letters(in) <= 0) return;
  bills_raised_ = true;

  char key[32];
  ff::CopyMax(key, sizeof key, item, 18);

  // Each bill of this invoice: its cross-references and its entries.
  double billed = 0, billed_base = 0;
  {
    ScopedHolder letters(cm_pllet_handle, fw::kOpenRead);
    char entry[kCmPlListRecord + 1] = {};
    for (char mode = 'F'; ll_read_k0(&bills_list_, mode, entry) == -1; mode = 'N') {
      if (std::strncmp(entry, key, 8) != 0) continue;
      CmPlLetter bill{};
      char number[16];
      ff::CopyPad(number, sizeof number, entry + 8, 6);
      if (!cm_pllet_read(number, 1, 0, &bill, nullptr)) continue;
      if (std::strncmp(bill.supp_doc, key, 18) != 0) continue;
      billed += bill.amount;
      billed_base += bill.base_amount;
      cm_pl_letter_xref_write(&bill, bill_xref_, bill.due_date, bill.amount, invoice_.c_str());
      char account[24] = "";
      cm_matrix_account(bill.payment_type, bill.status[0], "P",
                        Field(supplier_row_, plsuppbal::kControlClass, 4).c_str(),
                        Field(bill.doc_code, 0, 4).c_str(), Field(first, inv::kCurrency, 4).c_str(),
                        bill.bank, account);
      std::string target = Field(account, 0, 17);
      if (target.empty()) target = control_account_;
      const std::string reference = cm_matrix_flag(bill.payment_type, bill.status[0]) != 0
                                        ? Field(bill.letter_no, 0, 7)
                                        : control_ref_;
      const double rate = bill.rate > 0 ? bill.rate : 1;
      AddControl("4", target, currency_, bill.base_amount, bill.amount, rate, &reference);
      AddControl("4", control_account_, currency_, -bill.base_amount, -bill.amount, rate,
                 &reference);
    }
  }

  // The invoice's own item is closed: the bills carry it now. Bills that
  // fall short of the invoice (a line whose payment type is missing raises
  // none) leave the rest open on the invoice, where nothing is lost.
  char current[plitemrow::kRowLength];
  int status = -8;
  for (int tries = 0; tries < kLockTries && status == -8; ++tries) {
    status = ARead(items_, fw::kReadDirect, key, 1, 1, current, plitemrow::kRowLength);
    if (status == -8) sleep_seconds(1);
  }
  if (status >= 0) {
    const double os_trans =
        fw::veskround(GetD(current, plitemrow::kOsTrans) + billed, doc_decimals_);
    const bool settled = std::fabs(os_trans) < 1e-9;
    const double os_base =
        settled ? 0 : fw::veskround(GetD(current, plitemrow::kOsBase) + billed_base, decimals_);
    PutD(current, plitemrow::kOsTrans, settled ? 0 : os_trans);
    PutD(current, plitemrow::kOsBase, os_base);
    PutT(current, plitemrow::kStatus, 2, settled ? "C" : "O");
    if (!ARewriteAlone(items_, current, plitemrow::kRowLength)) ledger_lost_ = true;
    std::memcpy(item, current, plitemrow::kRowLength);
  } else {
    // The item this run has just written cannot be read back: left open,
    // it would be owed again beside the bills that carry it.
    ledger_lost_ = true;
  }
}

// The installment schedule of an invoice that raises no bills.
void Engine::ScheduleLines(const char* first, const char* item) {
  constexpr int kPlitemTable = 210;
  const FxDefinitionData* def = fx_definition_data(kPlitemTable);
  std::vector<char> ix(static_cast<size_t>(def != nullptr ? fx_x_size(*def) : 0) + 8, '\0');
  const int at = fx_x_offset(kPlitemTable, "payment_category");
  if (at >= 0 && static_cast<size_t>(at + 5) <= ix.size()) PutT(ix.data(), at, 5, category_code_);
  cm_pl_letter_gen("P", decimals_, supplier_row_, supplier_ext_.data(), item, ix.data(), first,
                   invoice_ext_.data());
}

// Rewrites the invoice item `item` under its key; false when it cannot be
// read or rewritten.
bool Engine::ItemRewrite(const char* item) {
  char key[24];
  ff::CopyMax(key, sizeof key, item, 18);
  char current[plitemrow::kRowLength];
  return ARead(items_, fw::kReadDirect, key, 1, 1, current, plitemrow::kRowLength) >= 0 &&
         ARewrite(items_, item, plitemrow::kRowLength, 0) >= 0;
}

// The job-costing lines of one batch row: one per line with a job code.
void Engine::JobLines(const char* row) {
  const bool has_currency = !Field(row, inv::kCurrency, 4).empty();
  for (int n = 0; n < inv::kSlots; ++n) {
    const std::string job = Field(row, inv::kJobs + 12 * n, 12);
    if (job.empty() || Field(row, inv::kCodes + 18 * n, 18).empty()) continue;
    std::string desc = Field(row, inv::kDescriptions + 32 * n, 32);
    if (desc.empty()) desc = Field(row, 62, 34);  // the document's description
    char amount[32];
    std::snprintf(amount, sizeof amount, "%20.5f",
                  GetD(row, (has_currency ? inv::kLineBase : inv::kLineValues) + 8 * n));
    std::fprintf(jc_file_, "%-10s%-10s%-8s%-20.20s%1s%20.20s%20.20s%-10s%10s\n", job.c_str(),
                 Field(row, inv::kExpenses + 12 * n, 12).c_str(), date_.c_str(), desc.c_str(),
                 "P", "", amount, supplier_.c_str(), invoice_.c_str());
  }
}

// Fixed assets: the settings are loaded and, with the integration on,
// every template of a capital line is checked; with it off no line of the
// batch may be marked for assets. False refuses the whole run.
bool Engine::FixedAssetsCheck() {
  if (!using_da0237() || !Yes("FA_INSTAL")) return true;
  fa_settings(&fa_set_);
  fa_open_tables(&fa_assets_, &fa_deps_, &fa_cats_, &fa_set_);
  fa_template_handle(&fa_templates_, fw::kOpenRead, fa_set_.fa_dir, 0);
  fw::setapp("pl", "invoice_entry", 10);
  const bool enabled = fa_enabled(&fa_set_, "pl") != 0;
  const int selection = mode_ == Mode::kSelection || mode_ == Mode::kSingle ? 1 : 0;
  const int register_mode = mode_ == Mode::kRegister ? 1 : 0;
  const std::string invoice_key = mode_ == Mode::kSingle ? single_key_ : prefix_;
  const std::string batch_key = mode_ == Mode::kBatch ? prefix_.substr(0, 6) : "";
  std::vector<char> row(inv::kRowLength + 16, '\0');
  bool ok;
  if (enabled) {
    ok = fa_pl_templates_check(batch_, row.data(), selection, invoice_key.c_str(),
                               batch_key.c_str(), register_mode, &fa_set_) != 0;
  } else {
    ok = fa_pl_lines_flagged(batch_, row.data(), selection, invoice_key.c_str(),
                             batch_key.c_str(), register_mode) == 0;
  }
  fw::setapp("pl", "invoice_entry", 10);
  fa_on_ = ok && enabled;
  return ok;
}

// The assets of one posted row: the fixed-asset report is opened with the
// first row.
void Engine::FixedAssetsRow(const char* row) {
  if (!fa_on_) return;
  if (fa_spool_ < 0) {
    const bool matched = (row[inv::kRegistered] == 'y' || row[inv::kRegistered] == 'p') &&
                         (row[inv::kRegStatus] == '2' || row[inv::kRegStatus] == '3');
    fw::spoolopn(fw::kSpoolReport, nullptr, &fa_spool_, &fa_output_,
                 matched ? "BDDD459D-C5E6-46a9-A7DE-CB48B01B9AA6"
                         : "10AF4550-CA14-4774-AB96-7578B04F8FF8");
  }
  // The row with its asset marks.
  std::vector<char> x;
  if (!fa_row_marks(kFaPlinvTable, batch_, row, &x)) return;
  std::vector<char> buffer(kFaTemplateRowLength + 16, '\0');
  const std::string period_to = tax_period_.empty() ? pl_period_ : tax_period_;
  fa_count_ += fa_pl_integrate(log_, fa_templates_, fa_spool_, row, &fa_set_, buffer.data(),
                               year_flag_.c_str(), period_to.c_str(), nl_period_.c_str(),
                               x.data(), &fa_transfer_failed_);
  fw::setapp("pl", "invoice_entry", 10);
}

// The end of the fixed-asset work: the count shown, the report closed.
void Engine::FixedAssetsEnd() {
  if (fa_spool_ >= 0) {
    if (forms_) {
      char count[16];
      std::snprintf(count, sizeof count, "%10d", fa_count_);
      if (fw::openform("post_batch_fa") == 0) {
        fw::putfield("post_batch_fa", "fa_num", count, nullptr);
        fw::closform("post_batch_fa");
      }
      if (fa_count_ > 0) fw::fpopmsg("F9F1_assetprint", nullptr);
    }
    fw::endprint("fai_creation");
    fw::spoolcl(fa_spool_, fa_output_);
    fa_spool_ = fa_output_ = -1;
  }
  fa_close_handle(&fa_templates_);
  fa_close_tables(&fa_assets_, &fa_deps_, &fa_cats_);
  g_totals.assets = fa_count_;
}

// L1600: one detail line with its " EMU" and "0838" lines.
void Engine::WriteLine(const PostingDetail& given, const std::string& tax_year) {
  PostingDetail d = given;
  d.direct_warning = "N";
  d.origin = "PI";
  d.period_from = nl_period_;
  d.rept = 0;
  d.currency = currency_;
  d.curr_type = curr_type_;
  d.rate = rate_;
  d.rate_kind = "O";
  d.rate_op = "/";
  // The batch number is the reference on accounts that ask for it.
  char key[24];
  ff::CopyMax(key, sizeof key, d.code.c_str(), 16);
  char master[kNlMastRowLength];
  if (nlmast_ >= 0 && nl_mast_read(&masters_, key, master) &&
      master[kNlmastReferenceFlag] == 'Y') {
    d.reference = pending_batch_;
  }
  FILE* file = single_;
  int group = 0, index = 0;
  if (split_) {
    std::string year = tax_year.empty() ? pl_year_ : tax_year;
    std::string period = d.period.empty() ? pl_period_ : d.period;
    file = postfile_open(&split_files_, nl_year_.c_str(), year.c_str(), period.c_str(),
                         SplitHeader(' ').c_str(), SplitHeader('N').c_str(), base_name_.c_str(),
                         &group, &index);
    if (file == nullptr) {
      // A period outside the calendar (1-18) or a file that cannot be
      // written: the line is refused with a log line and counted.
      fw::printlog(fw::fmsg("postfile_period", d.code.c_str(), period.c_str(), nullptr), nullptr);
      ++g_totals.errors;
      if (nl_post_) lines_lost_ = true;
      return;
    }
  }
  if (file == nullptr) {
    if (nl_post_) lines_lost_ = true;
    return;
  }
  std::string text = posting_detail_line(d);
  if (using_da0659()) {
    char emu[128];
    std::snprintf(emu, sizeof emu, kEmuFormat, conv_.rate1, conv_.rate2, conv_.op1, conv_.op2, 0.0,
                  0.0, "", "");
    text += emu;
  }
  if (using_da0838_or_0789()) {
    char other[64];
    std::snprintf(other, sizeof other, "0838%-10.10s%-8.8s\n",
                  (nl_ref_ == "OURREF" ? invoice_ : our_ref_).c_str(), supplier_.c_str());
    text += other;
  }
  // A split file's lines go to its consolidation list when one stands for
  // it; the single file is always written.
  if (split_) {
    split_lines_write(&split_files_, &conlists_, group, index, text);
  } else {
    std::fputs(text.c_str(), file);
  }
}

// NL_CONTROL: the control lines of the pending batch from the totals.
void Engine::NlControl() {
  bool first = true;
  SumcurrEntry e;
  while (sumcurr_next(&totals_, &first, &e, cont_post_.c_str())) {
    PostingDetail d;
    d.code = split_ ? e.code : nl_control_;
    d.reference = split_ ? e.reference : pending_batch_;
    d.date = e.date;
    d.description = std::string(fw::fmsg("invoice_post", nullptr)).substr(0, 20);
    d.base = e.value;
    d.trans = e.trans;
    d.period = e.period.empty() ? pl_period_ : Pad2(e.period);
    d.posting_date = e.posting_date.empty() ? fw::Getsysdate() : e.posting_date;
    d.anal_a = e.anal_a;
    d.anal_b = e.anal_b;
    d.anal_c = e.anal_c;
    const std::string saved_currency = currency_;
    const double saved_rate = rate_;
    const cur_conv saved_conv = conv_;
    currency_ = e.currency;
    rate_ = e.rate;
    conv_ = e.conv;  // the line's " EMU" rates: its own record's
    WriteLine(d, e.year);
    currency_ = saved_currency;
    rate_ = saved_rate;
    conv_ = saved_conv;
  }
  sumcurr_clear(&totals_);
}

// The excess of an advance returned by the supplier: a closed "REC" item of
// `trans` (the item's sign) and the invoice's link to it.
bool Engine::ReturnedCashItem(const char* item, const PlipstCashReturn& cash, double trans,
                              double ratio) {
  char rec[plitemrow::kRowLength];
  std::memcpy(rec, item, sizeof rec);
  std::memset(rec, 0, 18);
  std::snprintf(rec, 19, "%-8.8s%-10.10s", supplier_.c_str(), cash.cash_ref.c_str());
  const double base = fw::veskround(trans / ratio, decimals_);
  pending_cash_.group = nl_group_no("pl");
  PutT(rec, plitemrow::kType, 4, "REC");
  PutT(rec, plitemrow::kStatus, 2, "C");
  PutD(rec, plitemrow::kBase, base);
  PutD(rec, plitemrow::kTrans, trans);
  PutD(rec, plitemrow::kOsBase, 0);
  PutD(rec, plitemrow::kOsTrans, 0);
  PutD(rec, plitemrow::kVat, 0);
  PutT(rec, plitemrow::kGroupNo, 11, pending_cash_.group);
  PutT(rec, plitemrow::kPostingDate, 9, posting_date_.empty() ? fw::Getsysdate() : posting_date_);
  if (AWrite(items_, rec, plitemrow::kRowLength, 0) < 0) return false;
  // The invoice is linked to the returned cash.
  char link[plxrefrow::kRowLength + 1] = {};
  ff::CopyMax(link, 19, item, 18);
  ff::Copy(link + plxrefrow::kSecond, 11, cash.cash_ref.c_str());
  PutD(link, plxrefrow::kAmount, trans);
  return AWrite(xref_, link, plxrefrow::kRowLength, 0) >= 0;
}

// The returned cash's vote-ledger and cash-book lines, and its nominal
// lines written with the document's (once its matching stands).
void Engine::ReturnCash(const PlipstCashReturn& cash, double trans, double ratio,
                        const std::string& control) {
  const double base = fw::veskround(trans / ratio, decimals_);
  const std::string& group = pending_cash_.group;
  returned_.on = true;
  returned_.base = base;
  returned_.trans = trans;
  returned_.ratio = ratio;
  returned_.control = split_ ? control : nl_control_;
  returned_.nl_account = cash.nl_account;
  cash_ref_ = cash.cash_ref;
  vl_post_returned_cash(cash.bank.c_str(), date_.c_str(), doc_batch_.c_str(), "PI", base,
                        supplier_.c_str(), "", pl_period_.c_str(), posting_date_.c_str());
  plipst_anal_table(3, 0);
  fw::setapp("pl", "invoice_entry", 10);
  if (cb_file_ != nullptr) {
    PlipstCbLine l;
    l.cb_bank = cash.cb_bank;
    std::string year = split_ && !tax_year_.empty() ? tax_year_ : pl_year_;
    if (year.size() > 2) year = year.substr(year.size() - 2);
    l.year_period = year + (split_ && !tax_period_.empty() ? Pad2(tax_period_) : pl_period_);
    l.cash_ref = cash.cash_ref;
    l.posting_date = posting_date_.empty() ? fw::Getsysdate() : posting_date_;
    l.account = supplier_;
    l.group = group;
    for (int i = 0; i < 3; ++i) l.anal[i] = anal_[i];
    l.base = base;
    l.trans = trans;
    plipst_cb_line(cb_file_, l);
    ++cb_lines_;
  }
}

// The nominal lines of the document's returned cash: its value on the
// control account and, reversed, on the bank's account.
void Engine::ReturnedCashLines() {
  if (!returned_.on || !nl_post_) return;
  PostingDetail d;
  d.reference = reference_;
  d.date = date_;
  d.description = last_description_;
  d.period = split_ && !tax_period_.empty() ? Pad2(tax_period_) : pl_period_;
  d.posting_date = split_ && !posting_date_.empty() ? posting_date_ : fw::Getsysdate();
  d.anal_a = anal_[0];
  d.anal_b = anal_[1];
  d.anal_c = anal_[2];
  const double saved_rate = rate_;
  rate_ = returned_.ratio;
  d.code = returned_.control;
  d.base = returned_.base;
  d.trans = returned_.trans;
  WriteLine(d, tax_year_);
  d.code = returned_.nl_account;
  d.base = -returned_.base;
  d.trans = -returned_.trans;
  WriteLine(d, tax_year_);
  rate_ = saved_rate;
  advance_return_ += -returned_.base;
  g_ += -returned_.base;
}

// Projects: a document whose remapping failed is not posted; the
// conversion of its base amounts into the nominal base currency must be
// known ("no_gl_conv_dets" refuses the document otherwise).
bool Engine::ProjectsReady(const char* first) {
  const std::string key(first, inv::kDocKey);
  if (std::find(remap_failed_.begin(), remap_failed_.end(), key) != remap_failed_.end()) {
    fw::printlog(fw::fmsg("remap_failed", key.c_str(), nullptr), nullptr);
    project_failed_ = true;
    ++g_totals.errors;
    return false;
  }
  const std::string nl_base = Key("NLBASECURR");
  project_convert_ = !nl_base.empty() && nl_base != base_curr_;
  if (!project_convert_) return true;
  std::string year = Field(first, inv::kYear, 5);
  if (year.size() > 2) year = year.substr(year.size() - 2);
  const cur_conv saved = *cur_conv_last();
  const int failed = cur_conv_get(nl_base.c_str(), base_curr_.c_str(), curr_type_.c_str(),
                                  year.c_str(), Field(first, inv::kPeriod, 3).c_str(),
                                  fw::Getsysdate(), "", 0, 0);
  project_conv_ = *cur_conv_last();
  *cur_conv_last() = saved;
  if (failed != 0) {
    fw::printlog(fw::fmsg("no_gl_conv_dets", key.c_str(), nullptr), nullptr);
    project_failed_ = true;
    ++g_totals.errors;
    return false;
  }
  return true;
}

// The project posting line of line `slot` of batch (or history) row `row`
// posted as `d`.
void Engine::ProjectLine(const char* row, int slot, const PostingDetail& d,
                         const std::string& tax_year, const std::string& tax_period) {
  // A register-history row (reversed) takes its codes from the project
  // history kept with it.
  PlipstProjects projects;
  plipst_projects_read(row[inv::kDocKey] == '/' ? prpi_ : prih_, row, &projects);
  if (projects.project[slot].empty() && projects.expense[slot].empty()) return;
  PlipstProjectLine l;
  std::string year = tax_year.empty() ? pl_year_ : tax_year;
  if (year.size() > 2) year = year.substr(year.size() - 2);
  const std::string period = tax_period.empty() ? pl_period_ : Pad2(tax_period);
  l.period = year + period;
  l.group = group_no_;
  l.nl_code = d.code;
  l.reference = reference_;
  l.second_ref = Field(row, 30, 12);
  l.supplier = supplier_;
  l.description = Field(row, 62, 34);
  l.line_desc = Field(row, inv::kDescriptions + 32 * slot, 32);
  l.anal[0] = d.anal_a;
  l.anal[1] = d.anal_b;
  l.anal[2] = d.anal_c;
  l.date = date_;
  if (project_installed("DA0589")) {
    l.doc_kind = GetD(row, inv::kValue) < 0 ? "CRN" : "INV";
    l.authoriser = Field(row, inv::kAuthoriser, 12);
    plipst_project_order_fields(&l);
  }
  l.project = projects.project[slot];
  l.expense = projects.expense[slot];
  if (pbpost_ >= 0 && !l.project.empty() && !l.expense.empty()) {
    // The pb link of the line (its batch row key and slot) goes with the
    // line and is then used up.
    char key[48];
    std::snprintf(key, sizeof key, "%-28.28s%04d", row, slot);
    char link[kPbpostRowLength + 1] = {};
    if (ARead(pbpost_, fw::kReadDirect, key, 1, 1, link, kPbpostRowLength) >= 0) {
      l.pb_code = Field(link, kPbpostLine, 10);
      l.pb_amount = GetD(link, kPbpostAmount);
      AErase(pbpost_);
      fw::dbi_unlock(pbpost_);
    }
  }
  l.amount = project_convert_ ? cur_convert(d.base, &project_conv_, -1) : d.base;
  plipst_project_line(pr_file_, l);
}

// Selection across companies in single-file mode: the chosen company's
// control account must exist. False (after "control_account") ends the call.
bool Engine::CompanyControlAccount() {
  if (split_ || !nl_post_ || nl_control_.empty()) return true;
  nl_control_[0] = company_[0];
  int h = AOpen(fw::evalpath(Key("NLFILESDD"), "nlmast.m").c_str(), nullptr, fw::kOpenRead,
                nullptr, 1, 0);
  char key[24];
  ff::CopyMax(key, sizeof key, nl_control_.c_str(), 16);
  const bool found = h >= 0 && ARead(h, fw::kReadDirect, key, 1, 0, nullptr, 0) >= 0;
  if (h >= 0) fw::dbi_close(h);
  if (!found && !unattended_) fw::fpopmsg("control_account", company_.c_str(), nullptr);
  return found;
}

void Engine::Report() {
  char buffer[9][32];
  const double total_inv = g_ - v1_ - advance_return_ + hn_;
  const double total_vat = hv_ + v2_;
  const double total_amount = g_ - v1_ + v2_ + hn_ + hv_;
  g_totals.total_inv = total_inv;
  g_totals.total_vat = total_vat;
  g_totals.total_amount = total_amount;
  std::snprintf(buffer[0], 32, "%10d", g_totals.documents);
  std::snprintf(buffer[1], 32, "%20.5f", total_inv);
  std::snprintf(buffer[2], 32, "%20.5f", total_vat);
  std::snprintf(buffer[3], 32, "%20.5f", total_amount);
  std::snprintf(buffer[4], 32, "%10d", g_totals.nl_lines);
  std::snprintf(buffer[5], 32, "%10d", g_totals.errors);
  std::snprintf(buffer[6], 32, "%10d", g_totals.missing);
  fw::printfld(mode_ == Mode::kSelection || mode_ == Mode::kSingle ? "end_selected" : "end_run",
               "end_time", fw::Getsystime(), nullptr);
  std::snprintf(buffer[7], 32, "%20.5f", advance_return_);
  fw::printfld("totals", "no_of_records", buffer[0], "total_inv_amount", buffer[1], "total_vat",
               buffer[2], "total_amount", buffer[3], "nl_dist_lines", buffer[4], "advance_return",
               buffer[7], "total_tax", "", nullptr);
  if (forms_) {
    PlipstTotalsShown shown;
    shown.records = g_totals.documents;
    shown.nl_lines = g_totals.nl_lines;
    shown.errors = g_totals.errors;
    shown.missing = g_totals.missing;
    shown.inv = total_inv;
    shown.vat = total_vat;
    shown.amount = total_amount;
    shown.reverse = reversed_;
    shown.advance = advance_return_;
    plipst_forms_totals(shown);
  }
  if (g_totals.errors > 0 || g_totals.missing > 0) {
    fw::printfld("errors", "no_of_errors", buffer[5], "accounts_missing", buffer[6], nullptr);
  }
}

int Engine::Run() {
  g_totals = PlipstTotals{};
  SetUp();
  // Forms only for an attended run of the ledger itself; a run that cannot
  // answer (unattended) never waits for a key.
  forms_ = passed_handle_ < 0 && !unattended_ && application_ == "pl";
  if (forms_) {
    PlipstStartShown shown;
    shown.nl_post = nl_post_;
    shown.jc_post = jc_post_;
    shown.pl_period = pl_period_;
    shown.nl_period = nl_period_;
    shown.jc_period = jc_period_;
    shown.selection = mode_ == Mode::kSelection || mode_ == Mode::kSingle;
    plipst_forms_open(shown);
  }
  if (mode_ == Mode::kSelection && multi_ && forms_) {
    // The company whose documents are posted; F1 ends the call.
    if (!plipst_select_company(&company_) || !CompanyControlAccount()) {
      plipst_forms_close();
      close_all();
      return 0;
    }
  }
  sumcurr_create(&totals_);
  if (bills_) cm_pl_letter_list_create(&bills_list_);
  if (master_) pl_supp_bal_list_create(&supp_bal_);
  postfiles_init(&split_files_);
  fw::dbi_beginx();
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  int log = fw::sysopen();
  log_ = log;
  fw::useprint("sys_form1", log);
  if (mode_ == Mode::kBatch || mode_ == Mode::kRegister) {
    fw::printfld("sub_heading1", "batch_no", prefix_.substr(0, 6).c_str(), "date",
                 fw::Getsysdate(), "time", fw::Getsystime(), nullptr);
  } else {
    fw::printfld("sub_heading3", "date", fw::Getsysdate(), "time", fw::Getsystime(), nullptr);
  }
  const bool selection = mode_ == Mode::kSingle || mode_ == Mode::kSelection;
  if (selection && advances_ && Yes("VL_INSTAL") && Key("VLDETAIL") == "ENHANCED") {
    char name[32];
    std::snprintf(name, sizeof name, "PX%d.t", fw::uniqueno());
    px_name_ = fw::evalpath(work_dir_, name);
    if (fw::dbi_create(px_name_.c_str(), 0, kPxRowLength, -1, 1, 0, kPxRowLength, 0, 0) >= 0) {
      px_ = AOpen(px_name_.c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    }
    if (px_ < 0) px_name_.clear();
  }
  if (!OpenTables()) {
    fw::printlog(fw::fmsg("post_tables_missing", nullptr), nullptr);
    DropPx();
    fw::dbi_abortx();
    close_all();
    fw::endprint("sys_form1");
    fw::sysclose(log);
    sumcurr_close(&totals_);
    ll_close(&bills_list_);
    if (forms_) plipst_forms_close();
    return -1;
  }
  if (nl_post_) {
    group_no_ = nl_group_no("pl");
    if (!split_) {
      single_file_ = base_name_ + ".t";
      single_ = fw::topen(single_file_.c_str(), "w");
      char ind = year_flag_.empty() ? ' ' : year_flag_[0];
      if (single_ != nullptr) std::fputs(Header(ind).c_str(), single_);
    }
  }
  if (!FixedAssetsCheck()) {
    // The run ends before any document is posted; its transaction is
    // aborted first, never left open, and the run ends as a failure.
    if (single_ != nullptr) fw::tclose(single_);
    single_ = nullptr;
    if (!single_file_.empty()) fw::tremove(single_file_.c_str());
    fw::dbi_abortx();
    fa_fail("post_batch");
    fa_close_handle(&fa_templates_);
    fa_close_tables(&fa_assets_, &fa_deps_, &fa_cats_);
    g_totals.fa_refused = true;
    fw::endprint("sys_form1");
    fw::sysclose(log);
    sumcurr_close(&totals_);
    ll_close(&bills_list_);
    if (forms_) plipst_forms_close();
    return -1;
  }
  char number[16];
  std::snprintf(number, sizeof number, "%d", fw::uniqueno());
  if (projects_) {
    pr_name_ = fw::evalpath(work_dir_, std::string("prp") + number + ".t");
    pr_file_ = fw::topen(pr_name_.c_str(), "w");
  }
  if (jc_post_) {
    jc_name_ = fw::evalpath(work_dir_, std::string("plj") + number + ".t");
    jc_file_ = fw::topen(jc_name_.c_str(), "w");
  }
  if (cash_book_) {
    cb_name_ = fw::evalpath(work_dir_, std::string("plc") + number + ".t");
    cb_file_ = fw::topen(cb_name_.c_str(), "w");
    if (cb_file_ != nullptr && using_da0813_and_0659()) std::fputs(" EMUHEADER\n", cb_file_);
  }
  if ((nl_post_ && !split_ && single_ == nullptr) || (projects_ && pr_file_ == nullptr) ||
      (jc_post_ && jc_file_ == nullptr) || (cash_book_ && cb_file_ == nullptr)) {
    // A posting file cannot be made (its directory is missing or cannot be
    // written): its ledger would be left out of the run, so nothing is
    // posted.
    for (FILE** f : {&single_, &pr_file_, &jc_file_, &cb_file_}) {
      if (*f != nullptr) fw::tclose(*f);
      *f = nullptr;
    }
    for (const std::string* name : {&single_file_, &pr_name_, &jc_name_, &cb_name_}) {
      if (!name->empty()) fw::tremove(name->c_str());
    }
    fw::dbi_abortx();
    g_totals.failed_step = PostStep::kPostingFile;
    post_step_failed_log(prefix_, PostStep::kPostingFile);
    close_all();
    fw::endprint("sys_form1");
    fw::sysclose(log);
    sumcurr_close(&totals_);
    ll_close(&bills_list_);
    if (forms_) plipst_forms_close();
    return -1;
  }
  RegisterPrePass();
  {
    // The documents' protocol numbers are taken from their counters a
    // hundred at a time; the counters get the last one handed out before
    // anything else of the run can step them.
    struct Dropped {
      ~Dropped() { vatprot_ahead_drop(); }
    } dropped;
    vatprot_ahead_begin("PL");
    DocumentLoop();
    if (vatprot_ahead_end() == 0) vat_lost_ = true;
  }
  FixedAssetsEnd();
  if (nl_post_) NlControl();
  if (jc_file_ != nullptr) fw::tclose(jc_file_);
  if (cb_file_ != nullptr) fw::tclose(cb_file_);
  cb_file_ = nullptr;
  if (pr_file_ != nullptr) fw::tclose(pr_file_);
  jc_file_ = pr_file_ = nullptr;

  // End of run: the tables close, the nominal files are posted.
  if (px_ >= 0) fw::dbi_close(px_);
  px_ = -1;
  close_all();
  items_ = batch_ = suppliers_ = cecont_ = nlmast_ = xref_ = plinve_ = pliteme_ = history_ = -1;
  bill_xref_ = -1;
  plinvg_ = prih_ = -1;
  prpi_ = plitemmc_ = pbpost_ = -1;
  bool nl_ok = true;
  if (nl_post_) {
    if (!unattended_) fw::fpopmsg("posting_to_nl", nullptr);
    // The run posts document after document: the nominal routine keeps its
    // tables open until the run's close-all.
    nl_post_keep_tables();
    if (split_) {
      if (!split_files_.opened[0][0] && !split_files_.opened[1][0]) {
        // Nothing was written: the empty file of the current period still
        // carries the run's HEADER to the nominal ledger.
        int group = 0, index = 0;
        postfile_open(&split_files_, nl_year_.c_str(), pl_year_.c_str(), pl_period_.c_str(),
                      Header(' ').c_str(), Header('N').c_str(), base_name_.c_str(), &group,
                      &index);
      }
      postfiles_abort(&split_files_);
      if (g_keep_text) g_totals.nl_listed = split_conlists_text(split_files_, &conlists_);
      nl_ok = postfiles_close(&split_files_, "", &g_totals.nl_files) != 0;
      // Lists the posting did not reach (it stopped early) are freed here.
      split_conlists_release(split_files_);
      for (auto& names : split_files_.names) {
        for (auto& name : names) {
          if (name.empty()) continue;
          KeepText(name);
          fw::tremove(name.c_str());
        }
      }
    } else if (single_ != nullptr) {
      fw::tclose(single_);
      single_ = nullptr;
      g_totals.nl_files = single_file_ + "\n";
      nl_ok = nl_post_file(single_file_.c_str(), "") == 0;
      KeepText(single_file_);
      fw::tremove(single_file_.c_str());
    }
    fw::setapp("pl", "invoice_entry", 10);
  }
  // Projects after a nominal posting that did not fail; job costing when a
  // document was posted. A step that fails stops the later ones: the run is
  // rolled back below.
  PostSteps steps;
  // A document whose batch row was not marked posted has its lines and item
  // written all the same: the run does not stand, or a later run would post
  // the document again.
  if (mark_lost_) steps.Fail(PostStep::kNominal);
  // Nor does a document whose open item or supplier balance was left as it
  // stood.
  if (ledger_lost_) steps.Fail(PostStep::kNominal);
  // A document posted without its VAT-register lines would leave the
  // register short of the ledger: the run does not stand.
  if (vat_lost_) steps.Fail(PostStep::kVatRegister);
  if (!nl_ok) steps.Fail(PostStep::kNominal);
  // A nominal line that found no file to go to is missing from the ledger
  // while its document is posted: the run does not stand either.
  if (lines_lost_) steps.Fail(PostStep::kPostingFile);
  // A refused fixed-asset transfer may be half in the ledger.
  if (fa_transfer_failed_) steps.Fail(PostStep::kNominal);
  if (!pr_name_.empty()) {
    if (steps.ok()) {
      KeepText(pr_name_, &g_totals.pr_text);
      if (!project_postings(pr_name_.c_str())) steps.Fail(PostStep::kProjects);
    } else {
      fw::tremove(pr_name_.c_str());
    }
    fw::setapp("pl", "invoice_entry", 10);
  }
  // Returned advance cash: the vote ledger and the cash book.
  if (nl_post_ && steps.ok() && matched_any_) {
    if (Yes("VL_INSTAL") && Key("VLDETAIL") == "ENHANCED") {
      const int vl = px_name_.empty()
                         ? vl_posting_run("PI", prefix_.substr(0, 6).c_str(), pl_period_.c_str())
                         : vl_posting_run("PX", px_name_.c_str(), pl_period_.c_str());
      if (vl != 0) steps.Fail(PostStep::kVoteLedger);
      fw::setapp("pl", "invoice_entry", 10);
    }
  }
  DropPx();
  if (!cb_name_.empty()) {
    if (nl_post_ && steps.ok() && cb_lines_ > 0) {
      if (!unattended_) fw::fpopmsg("posting_to_cb", nullptr);
      KeepText(cb_name_, &g_totals.cb_text);
      if (batch_posting(cb_name_.c_str()) != 0) steps.Fail(PostStep::kCashBook);
    }
    // The file is gone once posted; a file kept for refused lines belongs
    // to a run that is rolled back, and the batch posts again in full.
    fw::tremove(cb_name_.c_str());
    fw::setapp("pl", "invoice_entry", 10);
  }
  if (!jc_name_.empty()) {
    if (g_totals.posted > 0 && steps.ok()) {
      if (!unattended_) fw::fpopmsg("posting_to_jc", nullptr);
      if (jc_post_file(jc_name_.c_str()) != 0) steps.Fail(PostStep::kJobCosting);
    } else {
      fw::tremove(jc_name_.c_str());
    }
    fw::setapp("pl", "invoice_entry", 10);
  }
  // The supplier balances of the master database, from the deferred list.
  if (master_) {
    int h = AOpen(fw::evalpath(pl_dir_, "plsupp.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    int refused = 0;
    g_totals.missing += pl_supp_bal_apply(&supp_bal_, h, &refused);
    // A balance the database would not rewrite is short of documents
    // posted: the run does not stand.
    if (refused > 0) steps.Fail(PostStep::kNominal);
    if (h >= 0) fw::dbi_close(h);
    ll_close(&supp_bal_);
  }
  if (project_failed_) fw::printlog(fw::fmsg("pr_post_errs", nullptr), nullptr);
  Report();
  fw::endprint("sys_form1");
  fw::sysclose(log);
  sumcurr_close(&totals_);
  if (!steps.ok()) {
    ll_close(&bills_list_);
    // A posting step failed (the nominal ledger refused the run's postings,
    // or a side ledger could not be posted): nothing of the run may stay
    // posted, or the purchase ledger and the other ledgers would disagree.
    // The batch rows stay unposted for a later run.
    fw::dbi_abortx();
    g_totals.failed_step = steps.failed();
    if (steps.failed() == PostStep::kNominal) {
      g_totals.nl_failed = true;
      fw::printlog(fw::fmsg("nl_post_failed", prefix_.c_str(), nullptr), nullptr);
    } else {
      post_step_failed_log(prefix_, steps.failed());
    }
    close_all();
    if (forms_) {
      fw::fpopmsg("posting_to_nl_fail", nullptr);
      plipst_forms_close();
    }
    return -1;
  }
  if (master_) {
    syskey_set_yesno("PLINVPOST", 1);
  } else {
    syskey_put("PLINVPOST", "YES");
  }
  close_all();
  if (fw::dbi_commitx() < 0) {
    // The database refused the commit and took the run back: nothing of it
    // is posted, the batch rows stay unposted for a later run, and no bill
    // of it is printed.
    ll_close(&bills_list_);
    g_totals.failed_step = PostStep::kNominal;
    post_step_failed_log(prefix_, PostStep::kNominal);
    if (forms_) {
      fw::fpopmsg("posting_to_nl_fail", nullptr);
      plipst_forms_close();
    }
    return -1;
  }
  // The bills raised in the run go onto the bill form once they are
  // committed.
  if (bills_raised_) {
    cm_pl_letter_print(&bills_list_, -1, -1, 0);
    fw::setapp("pl", "invoice_entry", 10);
  }
  ll_close(&bills_list_);
  if (forms_) {
    if (project_failed_) fw::fpopmsg("pr_post_errs", nullptr);
    plipst_forms_close();
  }
  return 0;
}

}  // namespace

const PlipstTotals& plipst_last_totals() { return g_totals; }
void plipst_keep_text(bool keep) { g_keep_text = keep; }

int plipst_main(const char* selection, const char* /*year*/, const char* year_flag,
                const char* authoriser, const char* application, int handle, int unattended) {
  Engine engine(selection, year_flag, authoriser, application, handle, unattended);
  fw::saveapp();
  int result = engine.Run();
  fw::restapp();
  return result;
}

int plipst(const char* batch, const char* period, const char* year_flag, const char* authoriser,
           const char* application, const char* unattended) {
  const bool silent = unattended != nullptr && (unattended[0] == 'y' || unattended[0] == 'Y');
  return plipst_main(batch, period, year_flag, authoriser, application, -1, silent ? 1 : 0);
}

}  // namespace tp
