/*
 * Posts one batch of sales-ledger journals: each unposted journal becomes an open item of type
 * "JRN", the items it allocates to are reduced, and nominal and VAT lines are gathered for the
 * nominal ledger. A Journal object holds the settings, the table handles and the fields of the
 * journal in hand, which the posting steps share. The run is one transaction with a savepoint per
 * journal: allocations are checked first, then the new item, the allocated items and the journal
 * rows are written, and a refused journal rolls back to its savepoint. Entries of accepted
 * journals are written out after the last journal, and the nominal routine runs before the final
 * commit. Counts and results stay in a file-level totals record that outlives the object.
 */
#include "cashbook/sl_journal.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bills/bill_accounts.h"
#include "cashbook/sl_cash_letters.h"
#include "foundation/calendar.h"
#include "foundation/closeall.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/linkedlist.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/sleep.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "nominal/posting_file.h"
#include "nominal/posting_routine.h"
#include "posting/control_accounts.h"
#include "posting/posting_totals.h"
#include "posting/sl_credit_check.h"
#include "posting/sl_xref.h"
#include "posting/slitem.h"
#include "posting/split_files.h"
#include "cashbook/sla_conlists.h"
#include "posting/vat_cash.h"
#include "extensions/fx_layout.h"
#include "table/extension_rows.h"
#include "table/cash_layouts.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

namespace item = slitemrow;
namespace cust = slcustpost;

// Slots are counted from 1, and slot n lies at the base offset plus 12n for the reference and 8n
// for the amount, so a loop starting at 0 would read bytes in front of the first slot.
constexpr int kSlots = 30;
// Seconds an item locked by another user is waited for in the update pass.
constexpr int kLockTries = 30;
constexpr int kSlinvxLength = 204;

// Cleared at the start of each run and read afterwards through sl_journal_last_totals, when the
// Journal object no longer exists.
SlJournalTotals g_totals;
// When set, the text of the posting files is appended to the totals before it is handed to the
// nominal routine.
bool g_keep_text = false;

// Strips blanks and NULs at the end only; leading blanks stay, as they may belong to a key.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}
// Reads at most `width` bytes and stops at the first NUL, so a field that fills its width without
// a terminator is still read within its bounds.
std::string Field(const char* row, int offset, int width) {
  return Trim(std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width))));
}
// Copied bytewise because a double in a row may lie at an offset that is not aligned for direct
// access.
double GetD(const char* row, int offset) {
  double v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}
void PutD(char* row, int offset, double v) { std::memcpy(row + offset, &v, sizeof v); }
// Clears the whole field and copies at most width - 1 bytes, so the last byte stays NUL. "JRN"
// therefore needs a width of 4, and a one-character flag written this way a width of 2; longer
// text is cut silently.
void PutT(char* row, int offset, int width, const std::string& v) {
  std::memset(row + offset, 0, static_cast<size_t>(width));
  std::memcpy(row + offset, v.data(), std::min(v.size(), static_cast<size_t>(width - 1)));
}
std::string Key(const char* name) { return syskey_val(name, "01"); }
bool Yes(const char* name) { return Key(name) == "YES"; }
// Turns "3" into "03" so that periods compare as text. An empty value stays empty, which
// PostJournal relies on to notice a missing period.
std::string Pad2(std::string s) { return s.size() == 1 ? "0" + s : s; }
double R(double v, int decimals) { return fw::veskround(v, decimals); }
// Amounts are doubles, so a balance counts as nil within a small tolerance instead of by exact
// comparison.
bool Zero(double v) { return std::fabs(v) < 1e-9; }
constexpr int kItemTable = 76;       // slitem.m
constexpr int kItemEuroTable = 905;  // sliteme.m: the item's conversion rates
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
// A file that cannot be opened gives an empty text, not an error.
std::string ReadFile(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}
std::string Money(double v) {
  char text[48];
  std::snprintf(text, sizeof text, "%20.5f", v);
  return text;
}
std::string Count(int n) {
  char text[24];
  std::snprintf(text, sizeof text, "%10d", n);
  return text;
}

// One allocation of a journal as the first pass found it.
struct Allocation {
  std::string ref;     // the allocated item's reference
  double amount = 0;   // the slot amount, rounded
  // Stays empty when no nominal entries are made per journal (no nominal posting, or intphase4_
  // set).
  std::string control; // the item's control account for this posting
};

// One object serves one run of one batch. PostJournal fills the fields of the journal in hand, and
// Entry, ItemControl, VatOnCash, WriteItem and UpdateItems read them, so those may be called only
// after it has set them.
class Journal {
 public:
  // The batch is padded or cut to exactly six characters, since keys are compared over six and the
  // company is taken from the third. "AB1" becomes "AB1" and three blanks.
  explicit Journal(const char* batch) : batch_(Trim(batch != nullptr ? batch : "")) {
    batch_.resize(6, ' ');
  }
  int Run();

 private:
  bool SetUp();
  bool AskToPost();
  void Loop();
  bool PostJournal(const char* first);
  bool CheckAllocations(const std::vector<std::vector<char>>& rows,
                        std::vector<Allocation>* allocations);
  bool WriteItem(const char* first, double value, double allocated);
  bool UpdateItems(const std::vector<Allocation>& allocations,
                   std::vector<SumcurrEntry>* pending);
  bool MarkPosted(const std::vector<std::vector<char>>& rows);
  std::string ItemControl(const char* item_row);
  // VAT on cash (DA0370) of an allocated item whose VAT is due at payment:
  // false refuses the journal.
  bool VatOnCash(const char* item_row, const std::string& ref, double paid, double outstanding);
  SumcurrEntry Entry(const std::string& code, double amount) const;
  void WriteNominal();
  void WriteVat();
  void NlUpd(const SumcurrEntry& e);
  std::string Header(char next_year) const;
  void Finish();
  [[noreturn]] void Abandon(const char* key, int status);
  // The handles go back to -1 together with the close, because later code tests them for being
  // negative to see whether a table is open.
  void CloseTables() {
    close_all();
    jrn_ = items_ = index_ = customers_ = cecont_ = nlmast_ = -1;
  }

  std::string batch_;
  // Settings.
  int local_dec_ = 2;
  // per_document_ is set only when intphase4_ is off; otherwise it keeps its false value and
  // references are those of the batch.
  bool intphase4_ = false, nl_post_ = false, multi_ = false, per_document_ = false;
  bool item_controls_ = false, bills_ = false;
  bool da0370_ = false, prot_seq_ = false;
  std::string vat_part_, vat_round_, pend_vat_;
  VatCashLines vat_lines_, doc_vat_lines_;
  std::string sl_dir_, sl_period_, nl_period_, nl_year_, base_curr_, cont_post_;
  std::string nl_control_, nl_journal_acc_, company_;
  std::string setup_error_, setup_arg_;
  // Tables, files, lists.
  int jrn_ = -1, items_ = -1, index_ = -1, customers_ = -1, cecont_ = -1, nlmast_ = -1;
  int log_ = -1;
  bool form_open_ = false;
  PostfileSet split_files_;
  SplitConlists conlists_;  // the split files' lines on the master database
  std::string base_name_, single_name_;
  FILE* single_ = nullptr;
  // Receives the entries of accepted journals only; those of the journal being posted wait in a
  // separate list.
  SumcurrList totals_{};
  bool totals_open_ = false;
  std::string batch_date_;
  // The journal in hand.
  std::string customer_, reference_, currency_, posting_ref_, year_, period_, date_;
  // Analysis codes of the journal, left empty unless postings are made per document.
  std::string anal_[3];
  // Zeroed for each journal and filled only when control accounts are looked up, so its account
  // fields otherwise read as empty.
  char cont_[cecont::kRowLength] = {};
  char cust_row_[cust::kRowLength + 8] = {};
};

// ---------------------------------------------------------------------------
// Set-up

bool Journal::SetUp() {
  fw::setapp("sl", "journal_entry", 10);
  local_dec_ = syskey_exists("LOCALDEC") ? local_dec() : 2;
  sl_dir_ = Key("SLFILESDD");
  multi_ = Yes("SLMULTCOMP");
  sl_period_ = Pad2(Key("SLPERIOD"));
  // Without DA0659 the base currency stays empty, and then no journal is treated as foreign
  // further on.
  if (using_da0659()) base_curr_ = Key("BASECURR");
  nl_post_ = Yes("NL_INSTAL") && Yes("SLNLPOST");
  // A result of 0 from the check switches the mode on. In it the nominal ledger gets two total
  // lines for the batch on fixed accounts; otherwise entries are made per allocation from the
  // control file.
  intphase4_ = intphase_check() == 0;
  company_ = batch_.substr(2, 1);
  if (nl_post_) {
    nl_period_ = Pad2(Key("NLPERIOD"));
    if (intphase4_) {
      nl_control_ = Key("SLNLCONTRL");
      nl_journal_acc_ = Key("SLNLJRNACC");
    }
  }
  if (!intphase4_) {
    cont_post_ = Key("SLCONTPOST");
    // Every value but "BATCH", an empty one included, means posting per document.
    per_document_ = cont_post_ != "BATCH";
    const int method = syskey_int("SLCONTMETH", "00");
    item_controls_ = method == 1 || method == 2 || method == 5;
    if (nl_post_) {
      nl_year_ = Key("NLYEAR");
      // A control file that does not open is not a set-up error here; PostJournal refuses each
      // journal when the handle is negative.
      cecont_ = AOpen(fw::evalpath(Key("CEFILESDD"), "cecont.m").c_str(), nullptr, fw::kOpenRead,
                      nullptr, 1, 0);
    }
    customers_ =
        AOpen(fw::evalpath(sl_dir_, "slcust.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  }
  bills_ = Yes("CM_INSTAL");
  da0370_ = using_da0370() != 0;
  if (da0370_) {
    vat_part_ = Key("VATREGPART");
    // A value outside the known ones is replaced by "NONE", and the rounding setting below is
    // treated in the same way, so the VAT routine never sees an unknown word.
    if (vat_part_ != "ALL" && vat_part_ != "PART" && vat_part_ != "END") vat_part_ = "NONE";
    vat_round_ = Key("CEVATROUND");
    if (vat_round_ != "BASE" && vat_round_ != "TRANSACTION") vat_round_ = "NONE";
    prot_seq_ = Yes("VATPROTSEQ");
    pend_vat_ = syskey_val("CEPENDVAT", "01");
  }
  postfiles_init(&split_files_);
  char name[32];
  // The number is reduced to five digits to fit the name: 1234567 gives "sln34567".
  std::snprintf(name, sizeof name, "sln%05d", fw::uniqueno() % 100000);
  base_name_ = fw::evalpath(Key("WORKDD"), name);

  jrn_ = AOpen(fw::evalpath(sl_dir_, "sljrn.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  items_ = AOpen(fw::evalpath(sl_dir_, "slitem.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  // The item index is optional: a company without it has nothing to keep.
  index_ = AOpen(fw::evalpath(sl_dir_, "slinvx.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  // The journal and item tables are always needed, the customer table only when intphase4_ is off,
  // where it supplies the control group. The caller closes whatever did open.
  if (jrn_ < 0 || items_ < 0 || (!intphase4_ && customers_ < 0)) {
    setup_error_ = "post_tables_missing";
    return false;
  }
  return true;
}

// The form and the key that decides: false after F1.
bool Journal::AskToPost() {
  // The form stays open after the answer, since Finish shows the totals on it and Run closes it.
  fw::openform("post_batch");
  form_open_ = true;
  fw::putfield("post_batch", "batch", batch_.c_str(), nullptr);
  if (nl_post_) {
    fw::putfield("post_batch", "nlfile_msg", fw::fmsg("nlfile_msg", nullptr), nullptr);
    // A difference between the two ledgers' periods is only shown; the user may still go on.
    if (nl_period_ != sl_period_) {
      fw::putfield("post_batch", "slper_nlper_diff",
                   fw::fmsg("slper_nlper_diff", nl_period_.c_str(), sl_period_.c_str(), nullptr),
                   nullptr);
    }
  }
  fw::fkeys(fw::fmsg("key_msg10", nullptr), nullptr);
  fw::scrflush(0);
  fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
  // Key code 1 is F1 and leaves; any other key starts the posting.
  return fw::getkey(0) != 1;
}

// ---------------------------------------------------------------------------
// Journals

void Journal::Loop() {
  // Walks the batch document by document. The direct read only sets the starting position, so its
  // result is not looked at: the bare batch number need not be a key that exists.
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", batch_.c_str());
  ARead(jrn_, fw::kReadDirect, key, 1, 0, nullptr, 0);
  std::vector<char> row(slcash::kFullLength, '\0');
  for (;;) {
    std::fill(row.begin(), row.end(), '\0');
    slcash_sql_readx_next(jrn_, key, 0, row.data(), nullptr, 1);
    if (*fw::Geterrcode() < 0 || std::strncmp(row.data(), batch_.c_str(), 6) != 0) break;
    // A journal is entered through its first row, "/001" at position 24; PostJournal collects the
    // rows that follow by itself.
    if (std::strncmp(row.data() + 24, "/001", 4) != 0) continue;
    const std::string doc(row.data(), 24);
    const char flag = Upper(row[plcash::kPostFlag]);
    // The two modes read the flag differently: with intphase4_ only "Y" counts as posted,
    // otherwise everything but "N" does, so a blank flag is posted in the first mode and skipped
    // in the second.
    const bool posted_before = intphase4_ ? flag == 'Y' : flag != 'N';
    if (!posted_before) {
      ++g_totals.journals;
      if (PostJournal(row.data())) {
        ++g_totals.posted;
      } else {
        ++g_totals.errors;
      }
    }
    // PostJournal has moved the table's position, so it is set anew behind the last possible row
    // of this document. The next read then gives the first row of the following one, whether this
    // journal was posted, refused or skipped.
    std::snprintf(key, sizeof key, "%s/999", doc.c_str());
    ARead(jrn_, fw::kReadDirect, key, 1, 0, nullptr, 0);
  }
}

// Builds a nominal entry from the journal in hand. Value and transaction amount are equal at rate
// 1. Without per-document posting the date, party and analysis codes stay empty, so entries of
// different journals differ only in account, currency, year, period and amount.
SumcurrEntry Journal::Entry(const std::string& code, double amount) const {
  SumcurrEntry e;
  e.type = "1";
  e.currency = currency_.empty() ? base_curr_ : currency_;
  e.value = amount;
  e.trans = amount;
  e.rate = 1;
  e.rate_op = "/";
  e.year = year_;
  e.period = period_;
  e.code = code;
  e.reference = posting_ref_;
  if (per_document_) {
    e.date = date_;
    e.party = customer_;
    e.anal_a = anal_[0];
    e.anal_b = anal_[1];
    e.anal_c = anal_[2];
  }
  return e;
}

// The control account of an allocated item: the journal's control row,
// or with control methods 1, 2 and 5 the row of the item's own control
// category; for the journal's own kinds of item ("CSH", "REF", "JRN") the
// account the item was posted to.
std::string Journal::ItemControl(const char* item_row) {
  // Starts from the journal's own control account and lets later steps replace it; a step that
  // finds nothing usable leaves the earlier choice in force.
  std::string control = Field(cont_, cecont::kCa, 17);
  if (item_controls_ && cecont_ >= 0) {
    const std::string group = Field(cust_row_, cust::kControlGroup, 4);
    const std::string category = Field(item_row, item::kCompany, 5);
    // A separate row, so that the lookup for the item does not overwrite the journal's control row
    // in cont_.
    char row[cecont::kRowLength] = {};
    if (cont_read("R", group.c_str(), category.c_str(), currency_.c_str(), row, nullptr, cecont_,
                  "")) {
      char account[24];
      // The account is copied out with a limit of 17 characters, so that it is terminated even if
      // the field in the row is full.
      std::snprintf(account, sizeof account, "%.17s", row + cecont::kCa);
      if (multico_check(nlmast_, "YES", account, company_.c_str(), multi_ ? "YES" : "NO")) {
        control = Field(account, 0, 17);
      }
    }
  }
  const std::string type = Field(item_row, item::kType, 4);
  // These kinds take precedence over the category row found above, unless their stored account is
  // empty.
  if (type == "CSH" || type == "REF" || type == "JRN") {
    const std::string own = Field(item_row, item::kControl, 17);
    if (!own.empty()) control = own;
  }
  return control;
}

// Checks each filled slot of each row and returns the allocations in slot order. The first bad one
// refuses the whole journal; nothing is written to the items here, but VAT moves may be made,
// which is why the caller sets a savepoint first.
bool Journal::CheckAllocations(const std::vector<std::vector<char>>& rows,
                               std::vector<Allocation>* allocations) {
  // Foreign journals are checked against the item's transaction balance, others against its base
  // balance. A missing journal currency or base currency counts as not foreign.
  const bool foreign = !currency_.empty() && currency_ != base_curr_ && !base_curr_.empty();
  std::map<std::string, double> earlier;  // item reference: allocated by earlier slots
  for (const auto& r : rows) {
    for (int slot = 1; slot <= kSlots; ++slot) {
      const std::string ref = Field(r.data(), plcash::kAllocRef + 12 * slot, 11);
      if (ref.empty()) continue;
      char key[kMaxKeyLength + 1];
      // Item keys are the customer padded to 8 and the reference padded to 10 characters; without
      // the padding the direct read would look for another key.
      std::snprintf(key, sizeof key, "%-8.8s%-10.10s", customer_.c_str(), ref.c_str());
      std::vector<char> it(item::kRowLength + 8, '\0');
      if (ARead(items_, fw::kReadDirect, key, 1, 0, it.data(), item::kRowLength) < 0 ||
          it[item::kOpenInd] == 'C') {
        fw::printfld("no_open_item", "customer_no_open", customer_.c_str(), "item_no_open",
                     ref.c_str(), nullptr);
        return false;
      }
      const double a = R(GetD(r.data(), plcash::kAllocAmount + 8 * slot), local_dec_);
      // Two slots of one journal together may not take more than is
      // outstanding either.
      double& before = earlier[ref];
      // With 100 open and slots of 60 and 50 on the same item, the first sees 100 and passes; the
      // second sees 100 - 60 = 40 and is refused, as 50 - 40 is above zero.
      const double outstanding =
          R(GetD(it.data(), foreign ? item::kOpen : item::kBaseOpen) - before, local_dec_);
      before += a;
      // An allocation must have the sign of the balance and not go beyond it. With -50
      // outstanding, -50 passes, while -60 (-60 + 50 = -10) and 10 are refused. With nothing
      // outstanding only a zero amount passes.
      const bool exceeded = outstanding < 0 ? R(a - outstanding, local_dec_) < 0 || a > 0
                                            : R(a - outstanding, local_dec_) > 0 || a < 0;
      if (exceeded) {
        fw::printfld("amount_exceeded", "customer_num", customer_.c_str(), "item_num",
                     ref.c_str(), nullptr);
        return false;
      }
      if (da0370_ && !VatOnCash(it.data(), ref, a, outstanding)) return false;
      Allocation al;
      al.ref = ref;
      al.amount = a;
      // The account is settled while the item row is at hand, so the entries can be built before
      // the update pass reads the item again.
      al.control = nl_post_ && !intphase4_ ? ItemControl(it.data()) : std::string();
      allocations->push_back(al);
    }
  }
  return true;
}

bool Journal::VatOnCash(const char* item_row, const std::string& ref, double paid,
                        double outstanding) {
  const int table = 76;  // slitem.m
  VatCashItem vi;
  // No VAT cash item for this row means there is nothing to move, and the allocation is accepted.
  if (!vat_cash_item_read(table, items_, item_row,
                          {item::kRowLength, item::kType, item::kYear, item::kPeriod,
                           item::kAmount, item::kAmount},
                          &vi)) {
    return true;
  }
  // The balance left after earlier slots of this journal replaces the one read from the table,
  // which does not yet show them.
  vi.outstanding = outstanding;
  int result = kVatCashDone;
  VatCashCollection collection;
  // The VAT routine gets a four-digit year ("24" becomes "2024"); year_ itself stays as it was for
  // the nominal lines.
  std::string full_year = year_;
  if (full_year.size() == 2) full_year = "20" + full_year;
  vatreg_cash_entries(vi, paid, ref.c_str(), vat_part_.c_str(), customer_.c_str(),
                      currency_.c_str(), "SL", local_dec_, local_dec_, prot_seq_ ? 1 : 0,
                      date_.c_str(), period_.c_str(), full_year.c_str(), pend_vat_.c_str(),
                      vat_round_.c_str(), &result, &collection, batch_.substr(0, 6).c_str());
  if (result == kVatCashBadProtocol) {
    fw::printfld("vat_protocol", "customer", customer_.c_str(), "journal", reference_.c_str(),
                 "error_message", fw::fmsg("bad_vat_protocol", nullptr), nullptr);
    return false;
  }
  // Other results than a bad protocol are logged, but the journal goes on and what was collected
  // is still moved below.
  if (result != kVatCashDone) {
    fw::printfld("vat_protocol", "customer", customer_.c_str(), "journal", reference_.c_str(),
                 "error_message",
                 fw::fmsg(result == kVatCashBadCode ? "invalid_vat_codes" : "invalid_pending",
                          nullptr),
                 nullptr);
  }
  // The lines go to the journal's own list, which joins the run's list only when the journal is
  // accepted.
  vat_move_lines(&doc_vat_lines_, &collection, year_.c_str(), period_.c_str(), date_.c_str(),
                 currency_.c_str(), "/", 1, posting_ref_.c_str());
  return true;
}

}  // namespace

// Gives the rate and its operator for a currency pair from an item's two amounts. With base 50 and
// amount 100, "/" gives 100 / 50 = 2 and "*" gives 50 / 100 = 0.5. The absolute value keeps the
// rate positive for credit items.
void sl_item_rate(const std::string& currency, const std::string& base_curr, double base,
                  double amount, double* rate, std::string* op) {
  auto trimmed = [](std::string v) {
    while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.pop_back();
    return v;
  };
  const std::string cur = trimmed(currency);
  if (cur.empty() || cur == trimmed(base_curr)) {
    *rate = 1;
    *op = "*";
    return;
  }
  *op = std::string(cur_op_text(trimmed(base_curr).c_str(), cur.c_str())) == "*" ? "*" : "/";
  // A rate cannot be derived from a zero amount; 0 is returned instead of dividing by it.
  if (Zero(base) || Zero(amount)) {
    *rate = 0;
    return;
  }
  *rate = R(std::fabs(*op == "*" ? base / amount : amount / base), 9);
}

namespace {

// Creates the journal's own item with the sign of the journal turned round. A value of 100 with 60
// allocated gives an amount of -100 and -40 open; with 100 allocated nothing is open and the item
// is written as closed.
bool Journal::WriteItem(const char* first, double value, double allocated) {
  std::vector<char> it(item::kRowLength + 8, '\0');
  char* row = it.data();
  // The limit of 19 is the 18 key characters and the terminator, which the reference field written
  // next may overlay.
  std::snprintf(row, 19, "%-8.8s%-10.10s", customer_.c_str(), reference_.c_str());
  PutT(row, item::kReference, 11, Field(first, plcash::kReference, 12));
  PutT(row, item::kInvoiceDate, 9, date_);
  PutT(row, item::kDueDate, 9, date_);
  PutT(row, item::kType, 4, "JRN");
  const double amount = R(-value, local_dec_);
  const double open = R(-(value - allocated), local_dec_);
  PutD(row, item::kBase, amount);
  PutD(row, item::kAmount, amount);
  PutD(row, item::kBaseOpen, open);
  PutD(row, item::kOpen, open);
  row[item::kOpenInd] = Zero(open) ? 'C' : 'O';
  row[item::kAfterInd] = ' ';
  PutT(row, item::kCurrency, 4, currency_);
  // A settlement date is set only when the item is closed from the start.
  if (Zero(open) && using_da0167()) PutT(row, item::kSettDate, 10, batch_date_);
  for (int i = 0; i < 3; ++i) PutT(row, item::kCodes + 11 * i, 11, anal_[i]);
  PutT(row, item::kPostingDate, 9, date_);
  PutT(row, item::kYear, 5, year_);
  PutT(row, item::kPeriod, 3, period_);
  PutT(row, item::kControl, 17, Field(cont_, cecont::kCa, 17));
  PutT(row, item::kBatch, 7, batch_);
  if (!using_da0659()) return AWrite(items_, row, item::kRowLength, 0) >= 0;
  // Under DA0659 the item carries the rate of its currency pair.
  const FxDefinitionData* def = fx_definition_data(kItemTable);
  const int x_size = def != nullptr ? fx_x_size(*def) : 0;
  std::vector<char> x(static_cast<size_t>(x_size) + 8, '\0');
  double rate = 1;
  std::string op = "*";
  // The same amount is passed twice, so a foreign currency gets rate 1 with the operator of its
  // pair, or rate 0 for a journal of nil.
  sl_item_rate(currency_, base_curr_, amount, amount, &rate, &op);
  const int rate_at = fx_x_offset(kItemTable, "exrate1");
  const int op_at = fx_x_offset(kItemTable, "exop1");
  // An extension layout without the two rate columns leaves nothing to store there, and the plain
  // row is written.
  if (rate_at < 0 || op_at < 0) return AWrite(items_, row, item::kRowLength, 0) >= 0;
  PutD(x.data(), rate_at, rate);
  PutT(x.data(), op_at, 2, op);
  // Selects the extension table that the combined write below is to use, so it has to come first.
  file_select_ext(kItemTable, kItemEuroTable, 0);
  return writex(kItemTable, items_, row, x.data(), 0, item::kRowLength, x_size) != 0;
}

// The update pass: each allocated item is reduced and its status set.
bool Journal::UpdateItems(const std::vector<Allocation>& allocations,
                          std::vector<SumcurrEntry>* pending) {
  const bool foreign = !currency_.empty() && currency_ != base_curr_ && !base_curr_.empty();
  for (const Allocation& al : allocations) {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-8.8s%-10.10s", customer_.c_str(), al.ref.c_str());
    std::vector<char> it(item::kRowLength + 8, '\0');
    // -8 means locked. Starting with it lets the loop run at least once; a locked item is tried 30
    // times with a second after each failure, while any other result ends the loop at once.
    int status = -8;
    for (int tries = 0; tries < kLockTries && status == -8; ++tries) {
      // Each try gets a fresh copy, so `key` stays intact for the messages and the lookups further
      // down.
      char k[kMaxKeyLength + 1];
      std::snprintf(k, sizeof k, "%s", key);
      status = ARead(items_, fw::kReadDirect, k, 1, 1, it.data(), item::kRowLength);
      if (status == -8) fw::sleep_seconds(1);
    }
    // A failed read ends the program and undoes the whole run, unlike a failed rewrite below,
    // which refuses only this journal.
    if (status < 0) Abandon(key, status);
    char* row = it.data();
    const double amount = GetD(row, item::kAmount), base = GetD(row, item::kBase);
    double open = GetD(row, item::kOpen), base_open = GetD(row, item::kBaseOpen);
    // The allocation's base value: in proportion to the item's amounts for
    // a foreign journal.
    double share = al.amount;
    if (foreign) {
      open = R(open - al.amount, local_dec_);
      // An item of 200 with base 100 and an allocation of 50 loses 50 of its open amount and 50 *
      // 100 / 200 = 25 of its open base. A zero item amount would divide by zero, so the
      // allocation is then taken as it is.
      share = Zero(amount) ? al.amount : al.amount * base / amount;
      base_open = R(base_open - share, local_dec_);
    } else {
      base_open = R(base_open - al.amount, local_dec_);
      open = R(open - al.amount, local_dec_);
    }
    PutD(row, item::kOpen, open);
    PutD(row, item::kBaseOpen, base_open);
    const std::string type = Field(row, item::kType, 4);
    // A foreign item is settled by its transaction balance, because the converted base balance can
    // keep a rounding remainder.
    const bool settled = Zero(foreign ? open : base_open);
    // Without bills, or for items other than "COP", the balance alone decides the status. A
    // settled "COP" item marked "H" is closed without further entries; one with a positive amount
    // goes through the cashing step first.
    if (!bills_ || type != "COP") {
      row[item::kOpenInd] = settled ? 'C' : 'O';
    } else if (settled && Upper(row[item::kField1]) == 'H') {
      row[item::kOpenInd] = 'C';
    } else if (settled && amount > 0) {
      row[item::kOpenInd] = 'C';
      PutT(row, item::kField1, 2, "C");
      // The bill is cashed: its amount leaves the bills account for the
      // item's own.
      char ca[24] = {};
      cont_account("R", Field(cust_row_, cust::kControlGroup, 4).c_str(),
                   Field(row, item::kCompany, 5).c_str(), currency_.c_str(), "CA", ca);
      const std::string own = Field(row, item::kControl, 17);
      // A bill that stays locked or whose tables cannot be used is not
      // cashed: the journal cannot close its item without it.
      const int letter = cash_letter_done(row, own.c_str(), ca);
      // A locked bill ends the run with the same status as a locked item, and a failed one with
      // -1.
      if (letter == kLetterLocked) Abandon(key, -8);
      if (letter == kLetterFailed) Abandon(key, -1);
      if (nl_post_ && !intphase4_) {
        // The pair balances: the item's full base amount goes to the account found for its
        // category and the opposite to its own account, or to the control account from the check
        // pass when the item stores none.
        pending->push_back(Entry(Field(ca, 0, 17), base));
        pending->push_back(Entry(own.empty() ? al.control : own, -base));
      }
    } else {
      row[item::kOpenInd] = 'O';
    }
    if (bills_ && using_da0417() && cm_item_has_letter(key, "R")) {
      // The schedule loses what this allocation is worth, not the item.
      // Under the newer currency handling a journal ("RJ") hands over the
      // amount paid in base, which is converted back at the current record,
      // unless the items keep their own base amounts (DA0814): the item's
      // own rates are made current for it.
      const std::string item_cur = Field(row, item::kCurrency, 4);
      const double base_share = R(share, local_dec_);
      const bool newer = using_da0659() && using_da0766();
      const bool own_base = using_da0814_and_0659() != 0;
      // The current conversion record is shared by the whole program, so it is copied here and put
      // back after the call; otherwise later conversions would use this item's rate.
      const cur_conv saved = *cur_conv_last();
      if (newer && !item_cur.empty()) {
        double rate = 1;
        std::string op = "*";
        sl_item_rate(item_cur, base_curr_, base, amount, &rate, &op);
        cur_conv_set(base_curr_.c_str(), item_cur.c_str(), rate, op.c_str(), 0, "", date_.c_str(),
                     "", 0, 0);
      }
      cm_jrn_lines(key, newer && !own_base ? base_share : al.amount, local_dec_, "RJ", base_share,
                   item_cur.c_str());
      *cur_conv_last() = saved;
    }
    // The index keeps no closed items. An item without an index row is normal, so a failed read is
    // ignored.
    if (row[item::kOpenInd] == 'C' && index_ >= 0) {
      char ikey[kMaxKeyLength + 1];
      std::snprintf(ikey, sizeof ikey, "%s", key);
      std::vector<char> index_row(kSlinvxLength + 8, '\0');
      if (ARead(index_, fw::kReadDirect, ikey, 1, 1, index_row.data(), kSlinvxLength) >= 0) {
        AErase(index_);
      }
      fw::dbi_unlock(index_);
    }
    // Returning false lets PostJournal roll back to its savepoint, which also undoes the items
    // already reduced for this journal.
    if (ARewrite(items_, row, item::kRowLength, 0) < 0) return false;
    fw::dbi_unlock(items_);
  }
  return true;
}

// Stamps every row of the journal with the batch's date and the flag "Y", the flag that Loop later
// takes as posted.
bool Journal::MarkPosted(const std::vector<std::vector<char>>& rows) {
  for (const auto& r : rows) {
    std::vector<char> row(r);
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%.30s", row.data());
    // The locked read goes into a buffer of its own: it serves to take the lock, and what is
    // written back is the row read in PostJournal with its two changed fields.
    std::vector<char> locked(slcash::kFullLength, '\0');
    slcash_sql_readx(jrn_, k, 1, locked.data(), nullptr, 1);
    if (*fw::Geterrcode() < 0) return false;
    PutT(row.data(), plcash::kCashDate, 10, batch_date_);
    PutT(row.data(), plcash::kPostFlag, 2, "Y");
    slcash_sql_rewritex(jrn_, row.data(), nullptr, 1);
    if (*fw::Geterrcode() < 0) return false;
    fw::dbi_unlock(jrn_);
  }
  return true;
}

// Posts the journal whose first row is `first`. True means all its changes stand; false means it
// was logged or refused and its changes are undone, so the loop can go on with the next one.
bool Journal::PostJournal(const char* first) {
  customer_ = Field(first, 6, 8);
  reference_ = Field(first, 14, 10);
  currency_ = Field(first, plcash::kCurrency, 4);
  year_ = Field(first, slcash::kYear, 5);
  period_ = Pad2(Field(first, slcash::kPeriod, 3));
  if (period_.empty()) period_ = sl_period_;
  date_ = Field(first, slcash::kEffDate, 9);
  if (date_.empty()) date_ = Field(first, plcash::kCashDate, 10);
  // The rows of the previous journal must not show through when a lookup is skipped in this mode.
  std::memset(cust_row_, 0, sizeof cust_row_);
  std::memset(cont_, 0, sizeof cont_);
  if (!intphase4_) {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", customer_.c_str());
    if (ARead(customers_, fw::kReadDirect, key, 1, 0, cust_row_, cust::kRowLength) < 0) {
      fw::printlog(fw::fmsg("cust_err", customer_.c_str(), nullptr), nullptr);
      return false;
    }
  }
  {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-8.8s%-10.10s", customer_.c_str(), reference_.c_str());
    // The journal will be written as an item under this key, so an existing item of the same
    // customer and reference refuses it.
    if (ARead(items_, fw::kReadDirect, key, 1, 0, nullptr, 0) >= 0) {
      fw::printfld("duplicate", "customer_duplicate", customer_.c_str(), "item_duplicate",
                   reference_.c_str(), nullptr);
      return false;
    }
  }
  if (!intphase4_ && nl_post_) {
    const std::string group = Field(cust_row_, cust::kControlGroup, 4);
    const std::string category = Field(first, slcash::kCode3, 4);
    if (cecont_ < 0 || !cont_read("R", group.c_str(), category.c_str(), currency_.c_str(), cont_,
                                  nullptr, cecont_, "")) {
      fw::printlog(fw::fmsg("control_err", group.c_str(), category.c_str(), currency_.c_str(),
                            nullptr),
                   nullptr);
      return false;
    }
    const char* multi = multi_ ? "YES" : "NO";
    bool ok = multico_check(nlmast_, "YES", cont_ + cecont::kCa, company_.c_str(), multi) != 0;
    // The check stands in front of "&& ok" so that the second account is tested even if the first
    // one failed.
    ok = multico_check(nlmast_, "YES", cont_ + cecont::kJa, company_.c_str(), multi) != 0 && ok;
    if (!ok) return false;
  }
  posting_ref_ = per_document_ ? reference_ : batch_.substr(0, 6);
  for (int i = 0; i < 3; ++i) {
    anal_[i] = per_document_ ? Field(first, plcash::kCodes + 11 * i, 11) : std::string();
  }

  // Every row of the journal.
  std::vector<std::vector<char>> rows;
  {
    char k[kMaxKeyLength + 1];
    // Row "/000" sorts before the first row, so reading on from it delivers the journal from
    // "/001"; the loop ends when the 24-character document key changes.
    std::snprintf(k, sizeof k, "%.24s/000", first);
    ARead(jrn_, fw::kReadDirect, k, 1, 0, nullptr, 0);
    for (;;) {
      std::vector<char> r(slcash::kFullLength, '\0');
      slcash_sql_readx_next(jrn_, k, 0, r.data(), nullptr, 1);
      if (*fw::Geterrcode() < 0 || std::strncmp(r.data(), first, 24) != 0) break;
      rows.push_back(std::move(r));
    }
  }
  if (rows.empty()) return false;

  // The first pass checks every allocation before anything is written; the
  // VAT-register moves it makes go with the journal when it is refused.
  doc_vat_lines_.clear();
  fw::dbi_savepointx();
  std::vector<Allocation> allocations;
  if (!CheckAllocations(rows, &allocations)) {
    fw::dbi_rollback_savepointx();
    return false;
  }

  // The nominal entries of the journal, kept apart until it is accepted.
  std::vector<SumcurrEntry> pending;
  // The journal's value is taken from its first row alone, while the allocations come from all its
  // rows.
  const double value = R(GetD(first, plcash::kCashValue), local_dec_);
  double allocated = 0;
  const std::string journal_control = Field(cont_, cecont::kCa, 17);
  const std::string journal_account = Field(cont_, cecont::kJa, 17);
  for (const Allocation& al : allocations) {
    allocated += al.amount;
    if (nl_post_ && !intphase4_) {
      // Value 100 with 60 allocated gives 60 on the item's control account and -60 on the journal
      // account, then the rest of 40 on the journal's control account and -40 on the journal
      // account. Each pair adds up to zero.
      pending.push_back(Entry(al.control, al.amount));
      pending.push_back(Entry(journal_account, -al.amount));
    }
  }
  allocated = R(allocated, local_dec_);
  const double rest = R(value - allocated, local_dec_);
  if (nl_post_ && !intphase4_ && !Zero(rest)) {
    pending.push_back(Entry(journal_control, rest));
    pending.push_back(Entry(journal_account, -rest));
  }

  if (!WriteItem(first, value, allocated)) {
    fw::dbi_rollback_savepointx();
    fw::printlog(fw::fmsg("journal_not_posted", customer_.c_str(), reference_.c_str(), nullptr),
                 nullptr);
    return false;
  }
  sl_xref_update(jrn_, std::string(first, 24).c_str(), items_);
  // The rows are marked only when every item was updated; either failure takes back the new item
  // too.
  if (!UpdateItems(allocations, &pending) || !MarkPosted(rows)) {
    fw::dbi_rollback_savepointx();
    fw::printlog(fw::fmsg("journal_not_posted", customer_.c_str(), reference_.c_str(), nullptr),
                 nullptr);
    return false;
  }
  fw::dbi_release_savepointx();
  // Accepted: its entries join the run's.
  g_totals.total += R(-value, local_dec_);
  if (totals_open_) {
    for (const SumcurrEntry& e : pending) sumcurr_add(&totals_, e);
  }
  vat_cash_lines_merge(&vat_lines_, doc_vat_lines_);
  return true;
}

// An item that cannot be read in the update pass: the transaction is
// rolled back before the program ends, so nothing of the run stays.
void Journal::Abandon(const char* key, int status) {
  // Comes before the messages, so that no locks or half-made changes are held while the user is
  // being asked to press a key.
  fw::dbi_abortx();
  char text[16];
  std::snprintf(text, sizeof text, "%d", status);
  fw::fpopmsg("system_key_error", key, text, nullptr);
  fw::fpopmsg("cash_post_aborted", nullptr);
  fw::printfld("system_error", "error_message", fw::fmsg("journal_post_aborted", nullptr),
               nullptr);
  fw::endprint("sys_form1");
  if (log_ >= 0) fw::sysclose(log_);
  log_ = -1;
  if (totals_open_) sumcurr_close(&totals_);
  totals_open_ = false;
  postfiles_abort(&split_files_);
  split_conlists_release(split_files_);
  if (single_ != nullptr) fw::tclose(single_);
  single_ = nullptr;
  // The run failed: the exit status says so.
  fw::finish(1);
}

// ---------------------------------------------------------------------------
// Nominal lines

std::string Journal::Header(char next_year) const {
  // Header line of a posting file. `next_year` "N" sets the next-year mark, any other value leaves
  // it blank.
  const std::string group = nl_group_no("sl");
  char line[160];
  std::snprintf(line, sizeof line, kHeaderFormat, "HEADER", batch_.c_str(), fw::Getsysdate(),
                fw::fmsg("sl_period", sl_period_.c_str(), nullptr), "N", next_year == 'N' ? "N" : " ", "Y", " ", group.c_str());
  return line;
}

// One nominal posting line (origin "SJ").
void Journal::NlUpd(const SumcurrEntry& e) {
  // With intphase4_ every line goes to the single file; otherwise the file is chosen by year and
  // period, and it is created with the header for the current or the next year.
  FILE* file = single_;
  const std::string period = e.period.empty() ? sl_period_ : Pad2(e.period);
  int group = 0, index = 0;
  if (!intphase4_) {
    const std::string year = e.year.empty() ? nl_year_ : e.year;
    file = postfile_open(&split_files_, nl_year_.c_str(), year.c_str(), period.c_str(),
                         Header(' ').c_str(), Header('N').c_str(), base_name_.c_str(), &group,
                         &index);
  }
  // A line without a file is logged with its account and period and counted as an error; the
  // remaining lines are still written.
  if (file == nullptr) {
    fw::printlog(fw::fmsg("postfile_period", e.code.c_str(), period.c_str(), nullptr), nullptr);
    ++g_totals.errors;
    return;
  }
  PostingDetail d;
  d.code = e.code;
  d.reference = e.reference.empty() ? batch_ : e.reference;
  d.date = e.date.empty() ? batch_date_ : e.date;
  // Per-document lines are described by the customer, batch lines by a fixed text.
  d.description = per_document_ && !e.party.empty() ? e.party : "S/L journal";
  d.base = e.value;
  d.direct_warning = "N";
  d.origin = "SJ";
  d.period = period;
  d.period_from = nl_period_;
  d.trans = e.trans;
  d.posting_date = d.date;
  d.currency = e.currency;
  d.rate = e.rate;
  d.rate_kind = "O";
  d.rate_op = e.rate_op.empty() ? "/" : e.rate_op;
  if (per_document_) {
    d.anal_a = e.anal_a;
    d.anal_b = e.anal_b;
    d.anal_c = e.anal_c;
  }
  std::string line = posting_detail_line(d);
  // Under DA0659 a line has a further part for currency data, filled here with neutral values at
  // rate 1.
  if (using_da0659()) {
    char emu[160];
    std::snprintf(emu, sizeof emu, kEmuFormat, 1.0, 0.0, "*", "", 0.0, 0.0, "", "");
    line += emu;
  }
  if (intphase4_) {
    std::fputs(line.c_str(), file);
  } else {
    // `group` and `index` are those postfile_open returned for this very line, so the two calls
    // belong together.
    split_lines_write(&split_files_, &conlists_, group, index, line);
  }
}

void Journal::WriteNominal() {
  if (intphase4_) {
    SumcurrEntry e;
    e.currency = base_curr_;
    e.period = sl_period_;
    e.rate = 1;
    e.rate_op = "/";
    e.reference = batch_;
    e.code = nl_control_;
    // One line carries the run's total and the second its opposite, so the file balances. A total
    // of nil writes neither, but VAT lines may still follow.
    e.value = e.trans = g_totals.total;
    if (!Zero(g_totals.total)) NlUpd(e);
    e.code = nl_journal_acc_;
    e.value = e.trans = -g_totals.total;
    if (!Zero(g_totals.total)) NlUpd(e);
    WriteVat();
    return;
  }
  bool first = true;
  SumcurrEntry e;
  while (sumcurr_next(&totals_, &first, &e, cont_post_.c_str())) {
    // Entries that cancelled out to nothing are left out of the posting file.
    if (Zero(e.value) && Zero(e.trans)) continue;
    NlUpd(e);
  }
  WriteVat();
}

// VAT lines carry their own currency, rate, period and date from the collection, not those of the
// last journal. The list is emptied afterwards so that a second call cannot write them twice.
void Journal::WriteVat() {
  for (const auto& [key, l] : vat_lines_) {
    SumcurrEntry v;
    v.type = "V";
    v.currency = l.currency.empty() ? base_curr_ : l.currency;
    v.code = l.account;
    v.value = l.base;
    v.trans = l.trans;
    v.rate = l.rate;
    v.rate_op = "/";
    v.year = l.year;
    v.period = l.period;
    v.reference = l.reference;
    v.date = l.date;
    NlUpd(v);
  }
  vat_lines_.clear();
}

// ---------------------------------------------------------------------------
// The run

void Journal::Finish() {
  if (form_open_) {
    fw::useform("post_batch");
    fw::putfield("post_batch", "no_of_items", Count(g_totals.posted).c_str(), "total_amount",
                 Money(g_totals.total).c_str(), nullptr);
    // The error count appears only when there is one.
    if (g_totals.errors > 0) {
      fw::putfield("post_batch", "no_of_errors", Count(g_totals.errors).c_str(), nullptr);
    }
    fw::scrflush(0);
  }
}

int Journal::Run() {
  g_totals = SlJournalTotals{};
  // Set-up and the question come before the transaction begins, so leaving here needs no commit or
  // rollback, only closed tables.
  if (!SetUp()) {
    g_totals.setup_error = setup_error_;
    CloseTables();
    fw::fpopmsg(setup_error_.c_str(), nullptr);
    return 0;
  }
  if (!AskToPost()) {
    fw::closform("post_batch");
    CloseTables();
    return 0;
  }
  fw::dbi_beginx();
  // The item's extension tables are opened before the journals' savepoints.
  if (using_da0659()) file_open_ext_handles(kItemTable);
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  // The batch's first row, with lock: a batch in use elsewhere is left.
  {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", batch_.c_str());
    ARead(jrn_, fw::kReadDirect, key, 1, 0, nullptr, 0);
    std::vector<char> row(slcash::kFullLength, '\0');
    // The lock is only a probe: it is released at once, and its sole use is to learn whether
    // another user holds the batch.
    slcash_sql_readx_next(jrn_, key, 1, row.data(), nullptr, 1);
    const int status = *fw::Geterrcode();
    fw::dbi_unlock(jrn_);
    if (status == -8) {
      fw::closform("post_batch");
      CloseTables();
      fw::dbi_commitx();
      fw::fpopmsg("record_locked", batch_.c_str(), nullptr);
      g_totals.setup_error = "record_locked";
      return 0;
    }
    // Takes the batch date that is later stamped on each row and used as the fallback date of
    // nominal lines; it stays empty when the batch has no rows.
    if (status >= 0 && std::strncmp(row.data(), batch_.c_str(), 6) == 0) {
      batch_date_ = Field(row.data(), plcash::kCashDate, 10);
    }
  }
  bool post = true;
  if (nl_post_) {
    nlmast_ = AOpen(fw::evalpath(Key("NLFILESDD"), "nlmast.m").c_str(), nullptr, fw::kOpenRead,
                    nullptr, 1, 0);
    if (nlmast_ < 0) {
      setup_error_ = "nlfile_not_available";
      post = false;
    } else if (intphase4_) {
      char control[24], journal[24];
      std::snprintf(control, sizeof control, "%s", nl_control_.c_str());
      std::snprintf(journal, sizeof journal, "%s", nl_journal_acc_.c_str());
      if (multi_) {
        // With several companies the first character of the account is the company's: "1100" for
        // batch "AB2001" becomes "2100". An empty account stays empty and then fails the read
        // below.
        if (control[0] != '\0') control[0] = batch_[2];
        if (journal[0] != '\0') journal[0] = batch_[2];
      }
      char k1[kMaxKeyLength + 1], k2[kMaxKeyLength + 1];
      std::snprintf(k1, sizeof k1, "%s", control);
      std::snprintf(k2, sizeof k2, "%s", journal);
      if (ARead(nlmast_, fw::kReadDirect, k1, 1, 0, nullptr, 0) < 0) {
        setup_error_ = "control_account";
        setup_arg_ = control;
        post = false;
      } else if (ARead(nlmast_, fw::kReadDirect, k2, 1, 0, nullptr, 0) < 0) {
        setup_error_ = "journal_account";
        setup_arg_ = journal;
        post = false;
      }
      nl_control_ = control;
      nl_journal_acc_ = journal;
    }
  }
  // The log is opened even when the accounts were refused, so that such a run also leaves a record
  // with its totals.
  log_ = fw::sysopen();
  fw::useprint("sys_form1", log_);
  fw::printfld("posting", "batch_no", batch_.c_str(), "date", fw::Getsysdate(), "time",
               fw::Getsystime(), nullptr);
  fw::popup(fw::fmsg("posting", nullptr), nullptr);
  if (post) {
    if (intphase4_ && nl_post_) {
      char name[32];
      std::snprintf(name, sizeof name, "sln%05d.t", fw::uniqueno() % 100000);
      single_name_ = fw::evalpath(Key("WORKDD"), name);
      // If the file cannot be created, single_ stays null and NlUpd logs each line as an error.
      single_ = fw::topen(single_name_.c_str(), "w");
      if (single_ != nullptr) {
        const std::string header = Header(' ');
        std::fputs(header.c_str(), single_);
      }
    } else {
      sumcurr_create(&totals_);
      totals_open_ = true;
    }
    Loop();
    // The lines can be written only now, since the totals are complete only after the last
    // journal.
    if (nl_post_) WriteNominal();
  }
  fw::popdown();
  if (totals_open_) {
    sumcurr_close(&totals_);
    totals_open_ = false;
  }
  CloseTables();
  if (nl_post_ && post) {
    fw::popup(fw::fmsg("posting_to_nl", nullptr), nullptr);
    // The run posts document after document: the nominal routine keeps its
    // tables open until the run's close-all.
    nl_post_keep_tables();
    if (single_ != nullptr) {
      fw::tclose(single_);
      single_ = nullptr;
      if (g_keep_text) g_totals.nl_text += ReadFile(single_name_);
      // The two routines report in opposite ways: nl_post_file returns nonzero for a failure,
      // postfiles_close returns 0.
      g_totals.nl_failed = nl_post_file(single_name_.c_str(), "") != 0;
    } else {
      postfiles_abort(&split_files_);
      for (auto& names : split_files_.names) {
        for (auto& name : names) {
          if (!name.empty() && g_keep_text) g_totals.nl_text += ReadFile(name);
        }
      }
      g_totals.nl_failed = postfiles_close(&split_files_, "") == 0;
      split_conlists_release(split_files_);
    }
    fw::popdown();
    // Selects the sales-ledger application again after the nominal routine, before the totals are
    // shown and printed.
    fw::setapp("sl", "journal_entry", 10);
  }
  // Updates the key, and writes it anew when the update reports nothing done.
  if (!syskey_put("SLJRNPOST", "YES")) fw::syskey_write("SLJRNPOST", "YES");
  Finish();
  char end_time[16];
  // The time is fetched again because the stored one is still that of the start, which the log
  // header printed.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  std::snprintf(end_time, sizeof end_time, "%s", fw::Getsystime());
  fw::printfld("sys_totals", "no_of_items", Count(g_totals.posted).c_str(), "total_amount",
               Money(g_totals.total).c_str(), "no_of_errors", Count(g_totals.errors).c_str(),
               "end_time", end_time, nullptr);
  fw::endprint("sys_form1");
  fw::sysclose(log_);
  log_ = -1;
  // A second close is needed for the tables the nominal routine was told to keep open; it comes
  // before the commit that ends the run's transaction.
  close_all();
  fw::dbi_commitx();
  if (!setup_error_.empty()) {
    g_totals.setup_error = setup_error_;
    fw::fpopmsg(setup_error_.c_str(), setup_arg_.c_str(), nullptr);
  }
  fw::fpopmsg("press_return", nullptr);
  fw::closform("post_batch");
  // -1 tells the caller that the posting pass was run, even if single journals were refused; 0
  // that none was started.
  return post ? -1 : 0;
}

}  // namespace

// The reference shows the latest run and changes with the next one; copy what has to be kept.
const SlJournalTotals& sl_journal_last_totals() { return g_totals; }
void sl_journal_keep_text(bool keep) { g_keep_text = keep; }

int sl_journal_post(const char* batch) {
  // The run selects its own application, so the caller's is saved here and restored on return.
  fw::saveapp();
  Journal journal(batch);
  const int result = journal.Run();
  fw::restapp();
  return result;
}

}  // namespace tp
