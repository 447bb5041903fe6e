#include "posting/plcpst.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cashbook/posting_steps.h"
#include "bills/bill_accounts.h"
#include "bills/payment_terms.h"
#include "bills/pl_bills.h"
#include "cashbook/cb_history.h"
#include "cashbook/cb_posting.h"
#include "cashbook/cbe_lines.h"
#include "cashbook/payment_schedules.h"
#include "cashbook/sla_conlists.h"
#include "cashbook/side_postings.h"
#include "cashbook/vote_ledger.h"
#include "foundation/calendar.h"
#include "foundation/closeall.h"
#include "foundation/currency.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/fixed_format.h"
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
#include "framework/sleep.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "maintenance/plsupp.h"
#include "nominal/nl_acc_amount.h"
#include "nominal/posting_file.h"
#include "posting/control_accounts.h"
#include "posting/plcit.h"
#include "posting/plipst.h"
#include "posting/plipst_support.h"
#include "posting/plxref.h"
#include "posting/posting_totals.h"
#include "posting/split_files.h"
#include "posting/tax_numbering.h"
#include "posting/vat_cash.h"
#include "table/batch_scans.h"
#include "table/extension_rows.h"
#include "extensions/fx_layout.h"
#include "foundation/vat_codes.h"
#include "table/cash_layouts.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "nominal/posting_routine.h"

namespace tp {

namespace {

constexpr const char* kHeaderFormat = "%-6.6s%-10.10s%-8.8s%-20.20s%-1.1s%-1.1s%-1.1s%-1.1s%-*.*s\n";
constexpr int kItemCheque = 232;  // 12: the payment's cheque number on its item
constexpr int kSupplierPayType = 664;  // 2: "B" BACS, "P" payment schedule
constexpr int kItemTable = 210;        // plitem.m
constexpr int kCashDetailLength = 278;  // plcashd.m: the clawback of slot n at 30 + 8n
constexpr int kWhtSlots = 3;           // withholding-tax slots of a payment
// cewtax.m, the withholding-tax codes: code (4), description (31), the
// nominal account the withheld tax is posted to (17).
constexpr int kWtaxRowLength = 223;
constexpr int kWtaxAccount = 35;
constexpr int kSlots = 30;             // allocation slots 1-30 of a batch row
constexpr int kLockTries = 30;         // seconds an item locked elsewhere is waited for
// The batch rows not marked posted, as an SQL condition on plcash.m.
constexpr const char* kUnpostedRows = "(upper(substr(post_flag, 1, 1)) = 'N')";
// Unposted batch rows read with lock ahead in one statement.
constexpr size_t kLockAheadRows = 1000;
// pliteme.m, the currency extension of an open item: its key, then the two
// rates and operators of its conversion into the base currency.
constexpr int kPlitemeLength = 40;
constexpr int kPlitemeRate1 = 20;
constexpr int kPlitemeRate2 = 28;
constexpr int kPlitemeOp1 = 36;
constexpr int kPlitemeOp2 = 38;
// plitemmc.m, the currency block of an open item (payment-currency mode):
// its key, the flag "Y" when the item keeps amounts in a currency of its
// own, that currency, the bank details of a payment, the amount and the
// outstanding amount in that currency and two fixed-rate flags.
constexpr int kItemMcLength = 119;
constexpr int kItemMcFlag = 20;
constexpr int kItemMcCurrency = 22;
constexpr int kItemMcBankCode = 26;
constexpr int kItemMcBankAccount = 30;
constexpr int kItemMcBankCurrency = 47;
constexpr int kItemMcBankAmount = 51;
constexpr int kItemMcAmount = 59;
constexpr int kItemMcOutstanding = 67;
constexpr int kItemMcAccFixed = 115;
constexpr int kItemMcBaseFixed = 117;
// plxrefmc.m, the currency row of a cross-reference: key (36), flag, two
// pairs of currency (4) and amount.
constexpr int kXrefMcLength = 61;

PlcpstTotals g_totals;
bool g_keep_text = false;
std::function<void()> g_after_checks;

std::string Text(const char* row, int offset, int width) {
  return std::string(row + offset, strnlen(row + offset, width));
}
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}
std::string Field(const char* row, int offset, int width) { return Trim(Text(row, offset, width)); }
// True when Field(row, offset, width) is empty: only blanks before the
// field's end or its terminator. The allocation slots of a row are mostly
// empty, and are passed over without building their text.
bool BlankField(const char* row, int offset, int width) {
  for (const char* c = row + offset; c < row + offset + width && *c != '\0'; ++c) {
    if (*c != ' ') return false;
  }
  return true;
}
double GetD(const char* row, int offset) {
  double v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}
void PutD(char* row, int offset, double v) { std::memcpy(row + offset, &v, sizeof v); }
// What an allocation is checked against in an open item: its outstanding
// amounts and its status (amounts compared as numbers: a zero read back
// from the engine may have lost the sign the row in memory had).
struct ItemState {
  explicit ItemState(const char* item)
      : os_base(GetD(item, plitemrow::kOsBase)),
        os_trans(GetD(item, plitemrow::kOsTrans)),
        status(item[plitemrow::kStatus]) {}
  bool operator==(const ItemState& o) const {
    return os_base == o.os_base && os_trans == o.os_trans && status == o.status;
  }
  double os_base, os_trans;
  char status;
};
void PutT(char* row, int offset, int width, const std::string& v) {
  std::memset(row + offset, 0, width);
  std::memcpy(row + offset, v.data(), std::min<size_t>(v.size(), width - 1));
}
std::string Key(const char* name) { return syskey_val(name, "01"); }
bool Yes(const char* name) { return Key(name) == "YES"; }
std::string Pad2(std::string s) { return s.size() == 1 ? "0" + s : s; }
double R(double v, int decimals) { return fw::veskround(v, decimals); }
bool Zero(double v) { return std::fabs(v) < 1e-9; }
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
std::string ReadFile(const std::string& path) {
  std::string text;
  if (FILE* f = fw::topen(path.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, f) != nullptr) text += buffer;
    fw::tclose(f);
  }
  return text;
}

// A totals entry of a document before the document is accepted, with the
// conversion record it was computed with (DA0659).
struct PendingEntry {
  SumcurrEntry e;
  cur_conv conv{};
};

// The key of a totals entry in the posting-totals list.
std::string SumKey(const SumcurrEntry& e) {
  char key[64];
  std::snprintf(key, sizeof key, "%1.1s%-4.4s%-2.2s%-3.3s%-16.16s%-10.10s%-8.8s", e.type.c_str(),
                e.year.c_str(), e.period.c_str(), e.currency.c_str(), e.code.c_str(),
                e.reference.c_str(), e.party.c_str());
  return key;
}

const cur_conv* FindConv(const std::map<std::string, cur_conv>& records, const std::string& key) {
  auto found = records.find(key);
  return found == records.end() ? nullptr : &found->second;
}

// A conversion record filled with the given rates, leaving the shared one
// as it was.
cur_conv ConvSet(const std::string& target, const std::string& source, double rate1,
                 const std::string& op1, double rate2, const std::string& op2,
                 const std::string& date) {
  const cur_conv saved = *cur_conv_last();
  cur_conv_set(target.c_str(), source.c_str(), rate1, op1.c_str(), rate2, op2.c_str(), date.c_str(),
               "", 0, 0);
  const cur_conv made = *cur_conv_last();
  *cur_conv_last() = saved;
  return made;
}

class Engine {
 public:
  Engine(const char* batch, const char* filter, const char* bacs, int* errors, int handle)
      : batch_(Trim(batch ? batch : "")),
        filter_(filter ? filter : ""),
        bacs_(bacs != nullptr && Upper(bacs[0]) == 'Y'),
        errors_(errors),
        passed_handle_(handle) {
    batch_.resize(6, ' ');
    if (!filter_.empty()) filter_.resize(24, ' ');
  }
  int Run();

 private:
  bool SetUp();
  bool BacsGate();
  // False when the one document asked for was refused.
  bool DocumentLoop();
  // Posts the document whose row "/001" is `first`; `leads` when the batch
  // holds no row of the document before it.
  bool PostDocument(const char* first, bool leads);
  void ReadRowAfter(const char* row, char* next);
  // Before the document whose row "/001" is `first`: on PostgreSQL the
  // batch's unposted rows from it on are read with lock ahead, a stretch
  // of them in one statement, so that the document's read with lock of
  // each row before its rewrite needs no statement of its own. Elsewhere
  // nothing is read, and a refusal leaves those reads to the database.
  void LockRowsAhead(const char* first);
  // Off for the run (one document asked for, an audited table, an engine
  // that holds no rows ahead), not yet known, or on with the batch's
  // unposted keys and the index in them after the last stretch read.
  enum class Ahead { kUnknown, kOff, kOn };
  Ahead ahead_ = Ahead::kUnknown;
  std::vector<std::string> ahead_keys_;
  size_t ahead_end_ = 0;
  // What the last PostDocument found after the document's rows: nothing
  // known (it ended before reading them), the end of the table, or the row
  // in after_row_. Nothing the posting writes changes another document's
  // rows, so the walk goes on from it without reading it again.
  enum class After { kUnknown, kEnd, kRow };
  After after_ = After::kUnknown;
  std::vector<char> after_row_;
  bool Allocate(char* row, int row_index, int slot, std::vector<PendingEntry>* pending);
  // The conversion of an amount of the paid item into the base currency
  // (DA0659): the item's stored rates at its posting date, or the
  // payment's conversion when the item's rate is fixed.
  cur_conv ItemConversion(const char* item);
  // A conversion of `currency` into the base currency at the rate the two
  // amounts make (lines whose own conversion does not travel with them).
  cur_conv AmountConversion(const std::string& currency, double base, double trans) const;
  bool WriteItems(const char* first);
  bool UpdateItems(std::vector<std::vector<char>>* rows);
  // The document's own items are refused as a duplicate: the message.
  void SayDuplicate() const;
  // Whether a write of the document sent ahead of its answer (see
  // WriteItems, UpdateItems) was refused; says the duplicate, once, when
  // that was the payment's item (see RefusedAhead).
  bool ItemRefusedAhead();
  // After the writes sent ahead failed with `status`: says the duplicate
  // when the payment's item was among them and the refusal is its (a taken
  // key, or the item alone went ahead), and forgets what went ahead.
  void RefusedAhead(int status);
  // Whether the document's writes may go ahead of their answer: no step of
  // the document after them says a failure of its own (no withheld taxes,
  // clawback or bills), so each one refused refuses the document as
  // "not posted", told at its release.
  bool SendsAhead() const { return !wht_ && !claw_ && !bills_close_ && !bill_lines_; }
  // The payment's item went ahead of its answer (PostgreSQL, inside the
  // run's transaction): a refusal of its insert shows at a later statement
  // of the document, or at the release of its savepoint. `others_ahead_`:
  // so did other writes of the document (the paid items' rewrites, their
  // links, the batch rows' rewrites).
  bool item_ahead_ = false, others_ahead_ = false;
  void DocumentEntries(const char* first, std::vector<PendingEntry>* pending);
  void Schedule(const char* first);
  // `pay_amount` and `bank_amount`: in payment-currency mode the payment in
  // the payment currency and in the bank's currency (`bank_currency`).
  void CashBookLine(const char* row, double payment, const std::string& account,
                    double pay_amount = 0, const std::string& bank_currency = "",
                    double bank_amount = 0);
  void WriteNominal();
  void PostNl(const SumcurrEntry& e, char rate_kind, const cur_conv* conv);
  std::string Header(char year_ind);
  void Refuse();
  void Report();
  // The control record of a document (cont_read of `level`, `category` and
  // the document's currency) into cont_ and cont_ext_; false when not found.
  // A record found is kept for the run: the posting does not change the
  // control table, and the run's documents mostly share a few records.
  bool DocumentControls(const std::string& level, const std::string& category);
  struct FoundControls {
    char row[cecont::kRowLength];
    char ext[cecont::kExtLength];
  };
  std::map<std::string, FoundControls> found_controls_;
  void WithholdingEntries(std::vector<PendingEntry>* pending);
  // Dropping the table closes this process's handles on it.
  void DropVoteTable() {
    vote_table_ = -1;
    if (!vote_path_.empty()) fw::dbi_drop(vote_path_.c_str(), 0);
    vote_path_.clear();
  }
  // `item_currency`: in payment-currency mode the paid item's currency (the
  // register entries are the item's), else empty for the row's.
  bool VatOnCash(const char* row, const char* item, const std::string& ref, double a,
                 const std::string& item_currency);
  void ClawBack(const char* row, const char* item, const std::string& ref, double a,
                double a_pay, double claw);
  void WriteClaw();
  void WriteVat();
  void PostLine(const std::string& type, const std::string& currency, const std::string& account,
                double base, double trans, double rate, const std::string& year,
                const std::string& period, const std::string& reference, const std::string& date,
                const std::string& party, const cur_conv* conv);
  // A totals entry of the document; under DA0659 it carries `conv` (the
  // payment's conversion when null).
  PendingEntry Entry(const char* type, const std::string& currency, double base, double trans,
                     double rate, const std::string& code, const cur_conv* conv = nullptr) const;
  // The base value of an amount of the payment: its conversion (DA0659),
  // else divided by its rate.
  double Base(double amount) {
    if (pay_mode_) return PayBase(ToPay(amount));
    if (!foreign_) return amount;
    return conversion_ ? cur_convert(amount, &pay_conv_, local_dec_)
                       : R(amount / rate_, local_dec_);
  }
  // Slot `i` of a three-double column of the first row's extension record.
  double XD(const char* name, int i) const {
    const int at = fx_x_offset(plcash::kTable, name);
    return at < 0 ? 0 : GetD(first_x_.data(), at + 8 * i);
  }
  std::string XText(const char* name, int from, int width) const {
    const int at = fx_x_offset(plcash::kTable, name);
    return at < 0 ? std::string() : Field(first_x_.data(), at + from, width);
  }

  // Payment-currency mode (DA0813 with DA0659). The payment is held in a
  // currency of its own (its extension's), apart from the supplier's (the
  // row's currency) and from the currencies of the items it pays: the
  // row's amounts are in the row's currency, the extension holds the
  // payment in the payment currency and each allocation also in the
  // payment currency and in the paid item's currency.
  std::string PayCur() const { return pay_curr_.empty() ? base_curr_ : pay_curr_; }
  std::string RowCur() const { return currency_.empty() ? base_curr_ : currency_; }
  // An amount of the row's currency in the payment currency.
  double ToPay(double amount) const {
    if (!pay_mode_ || RowCur() == PayCur()) return amount;
    cur_conv c = acc_conv_;
    return cur_convert(amount, &c, pay_dec_);
  }
  // An amount of the payment currency in the base currency.
  double PayBase(double amount) const {
    if (pay_curr_.empty()) return R(amount, local_dec_);
    cur_conv c = pay_conv_;
    return cur_convert(amount, &c, local_dec_);
  }
  // The payment in the payment currency: the extension's, else the row's
  // payment amount converted.
  double PayAmount(const char* first) const {
    const double x = XD("trn_amount", 0);
    const double payment = GetD(first, plcash::kCashValue);
    return Zero(x) && !Zero(payment) ? R(ToPay(payment), pay_dec_) : x;
  }
  // Slot `slot` of a per-slot double column of row `row_index`'s extension.
  double XSlot(int row_index, const char* name, int slot) const {
    const int at = fx_x_offset(plcash::kTable, name);
    if (at < 0 || row_index < 0 || static_cast<size_t>(row_index) >= rows_x_.size()) return 0;
    const std::vector<char>& x = rows_x_[static_cast<size_t>(row_index)];
    if (static_cast<size_t>(at + 8 * slot + 8) > x.size()) return 0;
    return GetD(x.data(), at + 8 * slot);
  }
  // The currency block of an open item (plitemmc.m).
  struct ItemCurrency {
    bool own = false;      // flag "Y": the item keeps amounts in a currency of its own
    std::string currency;  // that currency, else the item's currency field (base when blank)
    double amount = 0, outstanding = 0;
    int dec = 2;
  };
  ItemCurrency ReadItemCurrency(const char* item) const;
  // The allocation of a slot in the payment currency and in the paid
  // item's currency.
  struct SlotAmounts {
    double pay = 0, item = 0;
  };
  SlotAmounts SlotAmountsOf(int row_index, int slot, double a, const char* item,
                            const ItemCurrency& ic) const;
  // Writes (or rewrites) the currency block of an item the payment creates.
  bool WriteItemCurrency(const char* item, double amount, double outstanding, bool payment);
  // Writes (or rewrites) the currency row of a cross-reference.
  bool WriteXrefCurrency(const std::string& item_ref, const std::string& currency1,
                         double amount1, const std::string& currency2, double amount2);

  std::string batch_, filter_;
  bool bacs_;
  int* errors_;
  int passed_handle_;

  // Settings.
  int local_dec_ = 2;
  bool nl_post_ = false, cb_post_ = false, multi_ = false, totals_printed_ = false;
  bool per_item_ = false, per_transaction_ = false, item_controls_ = false, schedules_ = false;
  std::string pl_dir_, work_dir_, pl_period_, pl_year_, nl_period_, nl_year_, base_curr_;
  std::string nl_base_curr_, curr_type_, cont_post_, nl_ref_, company_, cb_period_;
  bool pl_period_dated_ = false;  // the ledger's period was found in the calendar

  // Tables and files.
  int cash_ = -1, items_ = -1, suppliers_ = -1, xref_ = -1, index_ = -1, cecont_ = -1;
  int nlmast_ = -1, log_ = -1, cash_detail_ = -1, pliteme_ = -1;
  // Currency conversion records (DA0659): the payment's, the unit record
  // of base amounts, and those that travel with the run's totals entries,
  // VAT-on-cash lines and clawback lines (by their list keys).
  bool conversion_ = false;
  cur_conv pay_conv_{}, unit_conv_{};
  std::map<std::string, cur_conv> entry_conv_, vat_conv_, claw_conv_;
  // Payment-currency mode: its switch, the currency tables of items and
  // cross-references, the payment currency (blank for the base currency)
  // and its decimals, the conversion of the row's currency into the payment
  // currency, the extension records of the document's rows, the amounts of
  // the slots, what the document's "1" entries carry, and the cash-book
  // bank's currency.
  bool pay_mode_ = false;
  int plitemmc_ = -1, plxrefmc_ = -1;
  std::string pay_curr_;
  int pay_dec_ = 2;
  cur_conv acc_conv_{};
  std::vector<std::vector<char>> rows_x_;
  std::map<std::pair<int, int>, SlotAmounts> slot_amounts_;
  double bank_base_in_ = 0, bank_trans_in_ = 0;
  std::string cb_bank_currency_;
  // VAT on cash (DA0370), VAT clawback (POCLAWVAT), withholding tax.
  bool da0370_ = false, claw_ = false, wht_ = false, wht_diff_ = false, prot_seq_ = false;
  std::string vat_part_, vat_round_, pend_vat_, claw_account_, wht_diff_account_;
  VatCashLines vat_lines_, doc_vat_lines_;
  ClawLines claw_lines_, doc_claw_lines_;
  // The vote ledger: its work table of the documents posted.
  bool vote_ = false, vote_enhanced_ = false;
  // Bills: a settled bill item closes its bill; a paid item clears its
  // installment schedule.
  bool bills_close_ = false, bill_lines_ = false;
  std::string vote_path_, last_period_;
  int vote_table_ = -1;
  PostfileSet split_files_;
  // The consolidation lists that stand for the split files (master database,
  // CONLINKEDL "YES"); they must outlive the posting of the files.
  SplitConlists conlists_;
  std::string base_name_, cb_name_;
  FILE* cb_file_ = nullptr;
  SumcurrList totals_;
  std::string group_no_;

  // The run.
  std::string batch_date_, batch_bank_, nl_bank_, cb_bank_;
  double bacs_total_ = 0, run_discount_ = 0;
  int schedule_ = 0;

  // The document in hand.
  std::string supplier_, pay_ref_, currency_, nominal_ref_, year_, period_, eff_date_;
  std::string anal_[3], doc_control_;
  char supplier_row_[plsupp::kRowLength + 8] = {};
  // Whose row supplier_row_ holds (empty: none): the posting changes no
  // supplier, and a batch keeps a supplier's payments together, so the row
  // is read once for a run of them.
  std::string row_supplier_;
  char cont_[cecont::kRowLength] = {};
  char cont_ext_[cecont::kExtLength] = {};
  bool foreign_ = false;
  int dec_ = 2;
  std::vector<char> first_x_;  // the extension record of the document's first row
  double wht_sum_ = 0, wht_sum_f_ = 0, wht_diff_sum_ = 0;
  std::string last_control_;
  double rate_ = 1;
  bool lines_lost_ = false;  // a nominal line had no posting file to go to
  // A posted cheque payment is missing from the payment schedule.
  bool schedule_lost_ = false;
  // A posted payment is missing from its supplier's dated balance bands.
  bool bands_lost_ = false;
  std::map<std::string, double> allocated_;  // item key: allocated so far
  // By item key: the item's outstanding amounts and status as the
  // document's allocations were checked against them (its first read).
  // A document pays few items: kept in a list, looked up in turn.
  struct CheckedItem {
    char key[32];
    ItemState state;
  };
  std::vector<CheckedItem> checked_items_;
  CheckedItem* FindChecked(const char* key) {
    for (CheckedItem& c : checked_items_) {
      if (std::strcmp(c.key, key) == 0) return &c;
    }
    return nullptr;
  }
  double allowed_ = 0, unallowed_ = 0, item_exch_ = 0, cash_paid_ = 0, bank_rem_ = 0,
         disc_rem_ = 0;
};

// ---------------------------------------------------------------------------
// Set-up

bool Engine::SetUp() {
  fw::setapp("pl", "cash_entry", 10);
  local_dec_ = local_dec();
  postfiles_init(&split_files_);
  work_dir_ = Key("WORKDD");
  char name[32];
  std::snprintf(name, sizeof name, "pln%05d", fw::uniqueno());
  base_name_ = fw::evalpath(work_dir_, name);
  pl_dir_ = Key("PLFILESDD");
  multi_ = Yes("PLMULTCOMP");
  company_ = batch_.substr(2, 1);
  pl_period_ = Pad2(Key("PLPERIOD"));
  pl_year_ = Key("PLYEAR");
  base_curr_ = Key("BASECURR");
  curr_type_ = Key("PLCURRTYPE");
  nl_post_ = Yes("NL_INSTAL") && Yes("PLNLPOST");
  if (nl_post_) {
    nl_period_ = Pad2(Key("NLPERIOD"));
    nl_year_ = Key("NLYEAR");
    nl_base_curr_ = Key("NLBASECURR");
  }
  cb_post_ = Yes("CB_INSTAL") && Yes("PLCBPOST");
  if (cb_post_) cb_period_ = Pad2(Key("CBPERIOD"));
  cont_post_ = Key("PLCONTPOST");
  per_transaction_ = cont_post_ == "TRANSACTION";
  per_item_ = cont_post_ == "ITEM";
  const int method = syskey_int("PLCONTMETH", "00");
  item_controls_ = method == 1 || method == 2 || method == 5;
  nl_ref_ = Key("PLNLREF");
  schedules_ = syskey_yes("PG_INSTAL", "00") != 0;
  claw_ = Yes("POCLAWVAT");
  bills_close_ = Yes("CM_INSTAL");
  bill_lines_ = cm_installed() != 0 && using_da0417() != 0;
  {
    const char* vote = std::getenv("VOTE");
    vote_ = vote != nullptr && vote[0] == 'Y' && Yes("VL_INSTAL");
    vote_enhanced_ = vote_ && Key("VLDETAIL") == "ENHANCED";
  }
  // The totals block goes on the run log with the vote ledger, for a BACS
  // batch, or when the nominal lines are made per batch.
  totals_printed_ = vote_ || bacs_ || (!per_item_ && !per_transaction_);
  da0370_ = using_da0370() != 0;
  if (da0370_) {
    vat_part_ = Key("VATREGPART");
    if (vat_part_ != "ALL" && vat_part_ != "PART" && vat_part_ != "END") vat_part_ = "NONE";
    vat_round_ = Key("CEVATROUND");
    if (vat_round_ != "BASE" && vat_round_ != "TRANSACTION") vat_round_ = "NONE";
    prot_seq_ = Yes("VATPROTSEQ");
    pend_vat_ = syskey_val("CEPENDVAT", "01");
  }
  conversion_ = using_da0659() != 0;
  if (conversion_) unit_conv_ = ConvSet(base_curr_, base_curr_, 1, "*", 0, "", "");
  pay_mode_ = using_da0813_and_0659() != 0;
  wht_ = using_da0460_unless_0417() != 0;
  wht_diff_ = wht_ && using_da0525_and_0460() != 0;
  if (nl_post_ && wht_diff_) wht_diff_account_ = Key("PLNLWEXD");
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());

  cash_ = passed_handle_ >= 0 ? passed_handle_
                              : AOpen(fw::evalpath(pl_dir_, "plcash.m").c_str(), nullptr,
                                      fw::kOpenUpdate, nullptr, 1, 0);
  items_ = AOpen(fw::evalpath(pl_dir_, "plitem.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  xref_ = AOpen(fw::evalpath(pl_dir_, "plxref.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  index_ = AOpen(fw::evalpath(pl_dir_, "plinvx.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  suppliers_ =
      AOpen(fw::evalpath(pl_dir_, "plsupp.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  if (conversion_) {
    pliteme_ =
        AOpen(fw::evalpath(pl_dir_, "pliteme.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  }
  if (pay_mode_) {
    plitemmc_ =
        AOpen(fw::evalpath(pl_dir_, "plitemmc.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    plxrefmc_ =
        AOpen(fw::evalpath(pl_dir_, "plxrefmc.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  }
  if (claw_) {
    cash_detail_ =
        AOpen(fw::evalpath(pl_dir_, "plcashd.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  }
  if (cash_ < 0 || items_ < 0 || suppliers_ < 0 || (claw_ && cash_detail_ < 0) ||
      (conversion_ && pliteme_ < 0) || (pay_mode_ && (plitemmc_ < 0 || plxrefmc_ < 0))) {
    fw::fpopmsg("post_tables_missing", nullptr);
    return false;
  }
  if (!BacsGate()) return false;
  if (vote_) {
    // The vote work table: the key of every document posted.
    vote_path_ = fw::evalpath(work_dir_, (Trim(batch_) + "V").c_str());
    if (fw::dbi_create(vote_path_.c_str(), 0, 26, -1, 1, 0, 24, 0, 0) < 0 ||
        (vote_table_ = fw::dbi_open(vote_path_.c_str(), fw::kOpenUpdate)) < 0) {
      fw::fpopmsg("post_tables_missing", nullptr);
      return false;
    }
  }
  ce_cencur_handle(1, fw::kOpenRead);

  // The batch date and bank: those of the batch's first row.
  char key[64], row[plcash::kFullLength] = {};
  std::snprintf(key, sizeof key, "%s", batch_.c_str());
  ARead(cash_, fw::kReadDirect, key, 1, 0, nullptr, 0);
  plcash_sql_read_next(cash_, key, 0, row);
  if (*fw::Geterrcode() < 0 || std::strncmp(row, batch_.c_str(), 6) != 0) {
    fw::fpopmsg("batch_not_found", batch_.c_str(), nullptr);
    return false;
  }
  batch_date_ = Field(row, plcash::kCashDate, 10);
  batch_bank_ = Field(row, plcash::kBank, 4);
  // The bank currency the batch was entered with (payment-currency mode):
  // that of its first row's extension, the base currency when it names none.
  std::string entered_bank_currency = base_curr_;
  if (pay_mode_) {
    const FxDefinitionData* def = fx_definition_data(plcash::kTable);
    std::vector<char> x(static_cast<size_t>(std::max(def != nullptr ? fx_x_size(*def) : 0,
                                                     plcash::kExtLength)) + 8, '\0');
    std::vector<char> again(plcash::kFullLength, '\0');
    char k[64];
    std::snprintf(k, sizeof k, "%.28s", row);
    plcash_sql_readx(cash_, k, 0, again.data(), x.data());
    const int at = fx_x_offset(plcash::kTable, "bank_currency");
    const std::string entered = at < 0 ? std::string() : Field(x.data(), at, 4);
    if (!entered.empty()) entered_bank_currency = entered;
  }
  if (vote_enhanced_ && vl_ledger_bank(batch_bank_.c_str()) == nullptr) {
    fw::fpopmsg("bank_code_vl", batch_bank_.c_str(), nullptr);
    return false;
  }

  if (nl_post_) {
    nlmast_ = AOpen(fw::evalpath(Key("NLFILESDD"), "nlmast.m").c_str(), nullptr, fw::kOpenRead,
                    nullptr, 1, 0);
    if (nlmast_ < 0) {
      fw::fpopmsg("nlfile_not_available", nullptr);
      return false;
    }
    const std::string bank_key = "PLNLBANK" + batch_bank_;
    if (!syskey_exists(bank_key.c_str())) {
      fw::fpopmsg("bank_not_in_SD", batch_bank_.c_str(), nullptr);
      return false;
    }
    nl_bank_ = Key(bank_key.c_str());
    char mkey[24];
    std::snprintf(mkey, sizeof mkey, "%s", nl_bank_.c_str());
    if (ARead(nlmast_, fw::kReadDirect, mkey, 1, 0, nullptr, 0) < 0) {
      fw::fpopmsg("bank_code_nl", nl_bank_.c_str(), nullptr);
      return false;
    }
    if (claw_) {
      claw_account_ = Key("PLNLCLAW");
      char ckey[24];
      std::snprintf(ckey, sizeof ckey, "%s", claw_account_.c_str());
      if (ARead(nlmast_, fw::kReadDirect, ckey, 1, 0, nullptr, 0) < 0) {
        fw::fpopmsg("claw_ac_not_nl", claw_account_.c_str(), nullptr);
        return false;
      }
    }
    cecont_ = AOpen(fw::evalpath(Key("CEFILESDD"), "cecont.m").c_str(), nullptr, fw::kOpenRead,
                    nullptr, 1, 0);
  }
  if (cb_post_) {
    const int banks = AOpen(fw::evalpath(cb_files_dd(), "cbbank.m").c_str(), nullptr,
                            fw::kOpenRead, nullptr, 1, 0);
    if (banks < 0) {
      fw::fpopmsg("cbfile_not_found", nullptr);
      return false;
    }
    const std::string bank_key = "CBBANK" + batch_bank_;
    bool ok = true;
    if (!syskey_exists(bank_key.c_str())) {
      fw::fpopmsg("cbbank_not_found", nullptr);
      ok = false;
    } else {
      cb_bank_ = Key(bank_key.c_str());
      char bkey[24];
      std::snprintf(bkey, sizeof bkey, "%s", cb_bank_.c_str());
      std::vector<char> bank(cbbankrow::kRowLength + 1, '\0');
      if (ARead(banks, fw::kReadDirect, bkey, 1, 0, bank.data(), cbbankrow::kRowLength) < 0) {
        fw::fpopmsg("cb_acc_not_found", nullptr);
        ok = false;
      } else if (pay_mode_ &&
                 (cb_bank_currency_ = Field(bank.data(), cbbankrow::kCurrency, 4),
                  (cb_bank_currency_.empty() ? base_curr_ : cb_bank_currency_) !=
                      entered_bank_currency)) {
        // The payments were entered against a bank of another currency.
        fw::fpopmsg("bank_curr_changed", nullptr);
        ok = false;
      } else if (nlmast_ >= 0 && Yes("CBSUSPENSE")) {
        // The bank's payments suspense account takes the place of the
        // nominal bank account when the nominal ledger has it.
        const std::string account = Field(bank.data(), cbebank::kPaySuspense, 17);
        char skey[24];
        std::snprintf(skey, sizeof skey, "%s", account.c_str());
        if (!account.empty() && ARead(nlmast_, fw::kReadDirect, skey, 1, 0, nullptr, 0) >= 0) {
          nl_bank_ = account;
        }
      }
    }
    fw::dbi_close(banks);
    if (!ok) return false;
  }
  return true;
}

// A BACS batch (with the BACS and cash-book modules installed) holds
// payments of BACS suppliers only.
bool Engine::BacsGate() {
  if (!bacs_ || !Yes("BC_INSTAL") || !Yes("CB_INSTAL")) return true;
  char key[64], row[plcash::kFullLength] = {};
  std::snprintf(key, sizeof key, "%s", batch_.c_str());
  ARead(cash_, fw::kReadDirect, key, 1, 0, nullptr, 0);
  for (;;) {
    plcash_sql_read_next(cash_, key, 0, row);
    if (*fw::Geterrcode() < 0 || std::strncmp(row, batch_.c_str(), 6) != 0) return true;
    char skey[16];
    std::snprintf(skey, sizeof skey, "%.8s", row + 6);
    std::vector<char> supplier(plsupp::kRowLength + 1, '\0');
    if (ARead(suppliers_, fw::kReadDirect, skey, 1, 0, supplier.data(), plsupp::kRowLength) < 0 ||
        Upper(supplier[kSupplierPayType]) != 'B') {
      fw::poplist(fw::fmsg("non_bacs_1", nullptr), fw::fmsg("non_bacs_2", nullptr),
                  fw::fmsg("press_return", nullptr), nullptr);
      return false;
    }
  }
}

// ---------------------------------------------------------------------------
// Documents

bool Engine::DocumentLoop() {
  const std::string start = filter_.empty() ? batch_ : filter_;
  char key[64];
  std::snprintf(key, sizeof key, "%s", start.c_str());
  ARead(cash_, fw::kReadDirect, key, 1, 0, nullptr, 0);
  char row[plcash::kFullLength];
  // The document of the row read before (none yet): a document whose first
  // row follows a row of another document starts at that row.
  std::string before;
  bool before_known = false;
  // `row` holds the next row to look at already: the row after the last
  // document posted, which its posting read to find the document's end.
  bool have = false;
  // The handle stands on `row`: a next read gives the row after it.
  bool positioned = false;
  for (;;) {
    if (!have) {
      std::memset(row, 0, sizeof row);
      plcash_sql_read_next(cash_, key, 0, row);
      if (*fw::Geterrcode() < 0) break;
      positioned = true;
    }
    have = false;
    if (std::strncmp(row, start.c_str(), start.size()) != 0) break;
    const std::string doc(row, 24);
    const bool leads = before_known && before != doc;
    before = doc;
    before_known = true;
    if (Upper(row[plcash::kPostFlag]) != 'N' || std::strncmp(row + 24, "/001", 4) != 0) {
      if (!positioned) {
        // A row handed on by the last posting: the handle stands elsewhere.
        char next[plcash::kFullLength] = {};
        ReadRowAfter(row, next);
        if (*fw::Geterrcode() < 0) break;
        std::memcpy(row, next, sizeof row);
        have = positioned = true;
      }
      continue;
    }
    LockRowsAhead(row);
    const bool posted = PostDocument(row, leads);
    if (!posted && !filter_.empty()) return false;
    if (after_ == After::kEnd) break;
    if (after_ == After::kRow) {
      std::memcpy(row, after_row_.data(), sizeof row);
      have = true;
      positioned = false;
      continue;
    }
    ff::Copy(key, sizeof key, doc.c_str());
    ff::Copy(key + std::strlen(key), sizeof key - std::strlen(key), "/999");
    ARead(cash_, fw::kReadDirect, key, 1, 0, nullptr, 0);
  }
  return true;
}

// The batch row that follows `row` in key order into `next` (the error cell
// negative at the end of the table). Keys are compared as bytes at their
// full width, so the row after key K is the first one at or after K with
// its last byte raised by one: one positioned read finds it, where reading
// on after K would fetch a page of rows ahead when one is wanted.
void Engine::ReadRowAfter(const char* row, char* next) {
  constexpr int kKeyWidth = 28;
  char k[64];
  std::memcpy(k, row + plcash::kKey, kKeyWidth);
  k[kKeyWidth] = '\0';
  const auto last = static_cast<unsigned char>(k[kKeyWidth - 1]);
  if (strnlen(k, kKeyWidth) < static_cast<size_t>(kKeyWidth) || last == 0xFF) {
    // No byte to raise: read on from the row itself.
    ARead(cash_, fw::kReadDirect, k, 1, 0, nullptr, 0);
    plcash_sql_read_next(cash_, k, 0, next);
    return;
  }
  k[kKeyWidth - 1] = static_cast<char>(last + 1);
  plcash_sql_read(cash_, k, 0, next);
  // Not there: the positioning left the row after it for the next read.
  if (*fw::Geterrcode() < 0) plcash_sql_read_next(cash_, k, 0, next);
}

bool Engine::DocumentControls(const std::string& level, const std::string& category) {
  std::string key = level;
  key += '\0';
  key += category;
  key += '\0';
  key += currency_;
  const auto known = found_controls_.find(key);
  if (known != found_controls_.end()) {
    std::memcpy(cont_, known->second.row, sizeof cont_);
    std::memcpy(cont_ext_, known->second.ext, sizeof cont_ext_);
    return true;
  }
  if (!cont_read("P", level.c_str(), category.c_str(), currency_.c_str(), cont_, cont_ext_,
                 cecont_, "")) {
    return false;
  }
  FoundControls& found = found_controls_[key];
  std::memcpy(found.row, cont_, sizeof cont_);
  std::memcpy(found.ext, cont_ext_, sizeof cont_ext_);
  return true;
}

void Engine::LockRowsAhead(const char* first) {
  if (ahead_ == Ahead::kOff) return;
  char from[64], to[64];
  if (ahead_ == Ahead::kUnknown) {
    ahead_ = Ahead::kOff;
    if (!filter_.empty() || !handle_sql_unaudited(cash_)) return;
    // The document's own rows first: none held tells an engine that holds
    // no rows ahead (SQLite, whose transaction holds the database's write
    // lock), or rows another session holds, and the reads stay as they are.
    ff::CopyMax(from, sizeof from, first, 28);
    const int n = ff::CopyMax(to, sizeof to, first, 24);
    ff::Copy(to + n, sizeof to - n, "/999");
    long held = 0;
    if (fw::DBLockRowsAhead(cash_, from, to, kUnpostedRows, &held) < 0 || held == 0) return;
    // The batch's unposted rows, their keys alone, for the stretches.
    if (fw::DBRowKeysWithPrefix(cash_, 1, batch_.substr(0, 6), kUnpostedRows, &ahead_keys_) != 0) {
      ahead_keys_.clear();
      return;
    }
    ahead_ = Ahead::kOn;
    const std::string doc_end(to);
    ahead_end_ = static_cast<size_t>(
        std::upper_bound(ahead_keys_.begin(), ahead_keys_.end(), doc_end) - ahead_keys_.begin());
    return;
  }
  const std::string key(first, strnlen(first, 28));
  const size_t index = static_cast<size_t>(
      std::lower_bound(ahead_keys_.begin(), ahead_keys_.end(), key) - ahead_keys_.begin());
  if (index < ahead_end_ || index >= ahead_keys_.size()) return;
  ahead_end_ = std::min(ahead_keys_.size(), index + kLockAheadRows);
  ff::CopyMax(from, sizeof from, ahead_keys_[index].c_str(), 28);
  ff::CopyMax(to, sizeof to, ahead_keys_[ahead_end_ - 1].c_str(), 28);
  fw::DBLockRowsAhead(cash_, from, to, kUnpostedRows, nullptr);
}

void Engine::Refuse() {
  ++g_totals.errors;
  if (errors_ != nullptr) ++*errors_;
}

PendingEntry Engine::Entry(const char* type, const std::string& currency, double base,
                           double trans, double rate, const std::string& code,
                           const cur_conv* conv) const {
  PendingEntry p;
  p.conv = conv != nullptr ? *conv : pay_conv_;
  SumcurrEntry& e = p.e;
  e.type = type;
  e.currency = currency;
  e.value = base;
  e.trans = trans;
  e.rate = rate;
  e.rate_op = "/";
  e.year = year_;
  e.period = period_;
  e.code = code;
  e.reference = nominal_ref_;
  if (per_item_ || per_transaction_) {
    e.date = eff_date_;
    e.party = supplier_;
    e.anal_a = anal_[0];
    e.anal_b = anal_[1];
    e.anal_c = anal_[2];
  }
  return p;
}

bool Engine::PostDocument(const char* first, bool leads) {
  after_ = After::kUnknown;
  ++g_totals.documents;
  supplier_ = Field(first, 6, 8);
  pay_ref_ = Field(first, 14, 10);
  if (supplier_ != row_supplier_) {
    row_supplier_.clear();
    char skey[16];
    ff::Copy(skey, sizeof skey, supplier_.c_str());
    if (ARead(suppliers_, fw::kReadDirect, skey, 1, 0, supplier_row_, plsupp::kRowLength) < 0) {
      fw::printfld("supplier_error", "supplier_no_error", supplier_.c_str(), "invoice_no_error",
                   pay_ref_.c_str(), nullptr);
      ++g_totals.missing;
      return false;
    }
    row_supplier_ = supplier_;
  }
  // Currency and decimals of the document.
  currency_ = Field(first, plcash::kCurrency, 4);
  foreign_ = !currency_.empty() && currency_ != base_curr_;
  dec_ = foreign_ ? ce_curr_decimals(ce_cencur_handle(3, 0), currency_.c_str()) : local_dec_;
  rate_ = R(GetD(first, plcash::kExchRate), 6);
  if (Zero(rate_)) rate_ = 1;
  // A payment in the base currency is valued at 1 whatever rate its row
  // carries: its amounts are base amounts already.
  if (!foreign_) rate_ = 1;
  year_ = Field(first, plcash::kYear, 5);
  period_ = Pad2(Field(first, plcash::kPeriod, 3));
  eff_date_ = Field(first, plcash::kEffDate, 9);

  // A payment already on file (its own item, its discount or exchange
  // item) is a duplicate.
  const std::string short_ref = Trim(pay_ref_.substr(0, 8));
  std::vector<std::string> own = {pay_ref_, short_ref + "/D", short_ref + "/E"};
  if (wht_) own.push_back(short_ref + "/W");
  if (wht_diff_) own.push_back(short_ref + "/F");
  for (const std::string& ref : own) {
    char ikey[32];
    ff::Copy(ikey, sizeof ikey, pl_tran_key(supplier_.c_str(), ref.c_str()));
    if (ARead(items_, fw::kReadDirect, ikey, 1, 0, nullptr, 0) >= 0) {
      Refuse();
      fw::printfld("duplicate", "invoice_duplicate", pay_ref_.c_str(), "supplier_duplicate",
                   supplier_.c_str(), nullptr);
      return false;
    }
  }

  // Control accounts of the document.
  std::memset(cont_, 0, sizeof cont_);
  std::memset(cont_ext_, 0, sizeof cont_ext_);
  if (nl_post_) {
    const std::string level = Field(supplier_row_, plsuppbal::kControlClass, 4);
    const std::string category = Field(first, plcash::kCode3, 4);
    if (cecont_ < 0 || !DocumentControls(level, category)) {
      if (using_da0331_unless_vl()) {
        fw::printfld("controls_missing", "supplier_number", supplier_.c_str(), "cash_item",
                     pay_ref_.c_str(), nullptr);
      } else {
        fw::printlog(fw::fmsg("control_err", level.c_str(), category.c_str(), currency_.c_str(),
                              nullptr),
                     nullptr);
      }
      Refuse();
      return false;
    }
    const char* multi = multi_ ? "YES" : "NO";
    char bank[24];
    ff::Copy(bank, sizeof bank, nl_bank_.c_str());
    bool ok = multico_check(nlmast_, "YES", bank, company_.c_str(), multi) != 0;
    ok = multico_check(nlmast_, "YES", cont_ + cecont::kCa, company_.c_str(), multi) != 0 && ok;
    ok = multico_check(nlmast_, "YES", cont_ + cecont::kUsd, company_.c_str(), multi) != 0 && ok;
    ok = multico_check(nlmast_, "YES", cont_ + cecont::kAsd, company_.c_str(), multi) != 0 && ok;
    // The exchange differences go to the two exchange accounts of the
    // extended control record when it is in use, else to the ED account.
    if (using_da0331_unless_vl()) {
      for (int offset : {cecont::kExDiffGainsBs, cecont::kExDiffLossesBs}) {
        ok = multico_check(nlmast_, "YES", cont_ext_ + offset, company_.c_str(), multi) != 0 && ok;
      }
    } else {
      ok = multico_check(nlmast_, "YES", cont_ + cecont::kEd, company_.c_str(), multi) != 0 && ok;
    }
    if (!ok) {
      Refuse();
      return false;
    }
    nl_bank_ = bank;
  }
  nominal_ref_ = per_item_ ? pay_ref_ : batch_.substr(0, 6);
  for (auto& a : anal_) a.clear();

  // The rows of the document: from `first` when it leads, else from the
  // document's start.
  std::vector<std::vector<char>> rows;
  {
    char k[64] = {};
    if (leads) {
      rows.emplace_back(first, first + plcash::kFullLength);
    } else {
      const int n = ff::CopyMax(k, sizeof k, first, 24);
      ff::Copy(k + n, sizeof k - n, "/000");
      ARead(cash_, fw::kReadDirect, k, 1, 0, nullptr, 0);
    }
    for (;;) {
      std::vector<char> r(plcash::kFullLength, '\0');
      if (rows.empty()) {
        plcash_sql_read_next(cash_, k, 0, r.data());
      } else {
        ReadRowAfter(rows.back().data(), r.data());
      }
      const bool end = *fw::Geterrcode() < 0;
      if (end || std::strncmp(r.data(), first, 24) != 0) {
        // What ended the document is where the batch goes on.
        if (!rows.empty()) {
          after_ = end ? After::kEnd : After::kRow;
          if (!end) after_row_ = std::move(r);
        }
        break;
      }
      rows.push_back(std::move(r));
    }
  }
  if (rows.empty()) return false;
  // The first row's extension record is read again only where something
  // of the document takes a value from it (payment-currency mode, withheld
  // taxes, the conversion's rates) or the batch's handle writes extension
  // rows with its row; otherwise it stays as first made, all zeros.
  const bool extension_used = pay_mode_ || wht_ || conversion_ || handle_table(cash_) >= 0;
  if (extension_used || first_x_.empty()) {
    const FxDefinitionData* def = fx_definition_data(plcash::kTable);
    first_x_.assign(static_cast<size_t>(std::max(def != nullptr ? fx_x_size(*def) : 0,
                                                 plcash::kExtLength)) + 8, '\0');
  }
  if (extension_used) {
    std::vector<char> r(plcash::kFullLength, '\0');
    char k[64];
    ff::CopyMax(k, sizeof k, first, 28);
    plcash_sql_readx(cash_, k, 0, r.data(), first_x_.data());
    // Payment-currency mode: every row's extension (its slots' amounts in
    // the payment currency and in the items' currencies).
    rows_x_.clear();
    if (pay_mode_) {
      for (const auto& row : rows) {
        std::vector<char> x(first_x_.size(), '\0');
        std::snprintf(k, sizeof k, "%.28s", row.data());
        plcash_sql_readx(cash_, k, 0, r.data(), x.data());
        rows_x_.push_back(std::move(x));
      }
    }
  }
  // The payment currency and its decimals (payment-currency mode): blank
  // when it is the base currency.
  pay_curr_.clear();
  pay_dec_ = dec_;
  if (pay_mode_) {
    pay_curr_ = XText("trn_currency", 0, 4);
    if (pay_curr_ == base_curr_) pay_curr_.clear();
    pay_dec_ = pay_curr_.empty() ? local_dec_
                                 : ce_curr_decimals(ce_cencur_handle(3, 0), pay_curr_.c_str());
  }
  wht_sum_ = wht_sum_f_ = wht_diff_sum_ = 0;
  if (wht_) {
    for (int i = 0; i < kWhtSlots; ++i) {
      const double w = XD("wtax_amount", i);
      if (w <= 0) continue;
      wht_sum_ += w;
      wht_sum_f_ += XD("wtax_amountf", i);
      wht_diff_sum_ += XD("wtax_exch", i);
    }
    if (!wht_diff_) {
      wht_sum_f_ = wht_sum_;
      wht_diff_sum_ = 0;
    }
  }

  // The payment's conversion into the base currency: its currency (the
  // base currency when blank) at the two rates of its extension row.
  // In payment-currency mode the payment's currency is the extension's, and
  // a second conversion takes amounts of the row's currency into it.
  if (conversion_) {
    const std::string source = pay_mode_ ? PayCur() : (currency_.empty() ? base_curr_ : currency_);
    pay_conv_ = ConvSet(base_curr_, source, XD("exrate1", 0), XText("exop1", 0, 2),
                        XD("exrate2", 0), XText("exop2", 0, 2), eff_date_);
    acc_conv_ = unit_conv_;
    if (pay_mode_ && RowCur() != PayCur()) {
      double rate1 = XD("trn_acc_rate1", 0);
      if (Zero(R(rate1, 6))) rate1 = 1;
      acc_conv_ = ConvSet(PayCur(), RowCur(), rate1, XText("trn_acc_op1", 0, 2),
                          XD("trn_acc_rate2", 0), XText("trn_acc_op2", 0, 2), eff_date_);
    }
  }

  // Every allocation is checked and totalled before anything is written;
  // the document's entries join the run's totals only when it is accepted.
  allowed_ = unallowed_ = item_exch_ = cash_paid_ = bank_rem_ = disc_rem_ = 0;
  bank_base_in_ = bank_trans_in_ = 0;
  slot_amounts_.clear();
  doc_control_.clear();
  allocated_.clear();
  checked_items_.clear();
  std::vector<PendingEntry> pending;
  // A slot makes up to four entries: room for a one-row payment's few.
  pending.reserve(8);
  doc_vat_lines_.clear();
  doc_claw_lines_.clear();
  // The writes of the document are one unit (the VAT-register moves of its
  // allocations among them): a refusal or failure rolls them back.
  fw::dbi_savepointx();
  for (size_t index = 0; index < rows.size(); ++index) {
    auto& r = rows[index];
    if (per_item_ || per_transaction_) {
      for (int i = 0; i < 3; ++i) anal_[i] = Field(r.data(), plcash::kCodes + 11 * i, 11);
    }
    for (int slot = 1; slot <= kSlots; ++slot) {
      if (!Allocate(r.data(), static_cast<int>(index), slot, &pending)) {
        fw::dbi_rollback_savepointx();
        Refuse();
        return false;
      }
    }
  }
  if (per_item_ || per_transaction_) {
    for (int i = 0; i < 3; ++i) anal_[i] = Field(rows[0].data(), plcash::kCodes + 11 * i, 11);
  } else {
    for (auto& a : anal_) a.clear();
  }
  nominal_ref_ = per_item_ || per_transaction_ ? pay_ref_ : batch_.substr(0, 6);
  if (doc_control_.empty()) doc_control_ = Field(cont_, cecont::kCa, 17);
  if (g_after_checks) g_after_checks();

  // An item that cannot be read or written in the update pass refuses the
  // document (its writes rolled back to the savepoint, its rows left "N")
  // rather than ending the program with the run half done.
  item_ahead_ = others_ahead_ = false;
  if (!WriteItems(rows[0].data()) || !UpdateItems(&rows)) {
    ItemRefusedAhead();
    fw::dbi_rollback_savepointx();
    fw::printlog(fw::fmsg("cash_doc_not_posted", supplier_.c_str(), pay_ref_.c_str(), nullptr),
                 nullptr);
    Refuse();
    return false;
  }
  // The release waits for the writes sent ahead: one refused fails it, and
  // the document is undone back to its savepoint as a rollback would. With
  // nothing sent ahead no write can be pending here (nothing else of the
  // document goes ahead), and the release fails only where the savepoint
  // was never taken, which undid nothing.
  const int released = fw::dbi_release_savepointx();
  if (released < 0 && (item_ahead_ || others_ahead_)) {
    RefusedAhead(released);
    fw::printlog(fw::fmsg("cash_doc_not_posted", supplier_.c_str(), pay_ref_.c_str(), nullptr),
                 nullptr);
    Refuse();
    return false;
  }
  DocumentEntries(rows[0].data(), &pending);
  if (nl_post_) {
    for (const PendingEntry& p : pending) {
      sumcurr_add(&totals_, p.e);
      if (conversion_) entry_conv_[SumKey(p.e)] = p.conv;
    }
  }
  vat_cash_lines_merge(&vat_lines_, doc_vat_lines_);
  if (conversion_) {
    for (const auto& [key, l] : doc_vat_lines_) vat_conv_[key] = pay_conv_;
    for (const auto& [key, l] : doc_claw_lines_) claw_conv_[key] = pay_conv_;
  }
  for (const auto& [key, l] : doc_claw_lines_) {
    auto found = claw_lines_.find(key);
    if (found == claw_lines_.end()) {
      claw_lines_.emplace(key, l);
    } else {
      found->second.base += l.base;
      found->second.trans += l.trans;
    }
  }
  // The supplier's dated bands take the payment once per document, not
  // once per row: every row carries the same payment amount of its first
  // row, and adding it per row would count a multi-row payment many times.
  const double payment = GetD(rows[0].data(), plcash::kCashValue);
  if (!plcit_update(supplier_.c_str(), eff_date_.c_str(), payment, 1, pl_period_.c_str(),
                    Text(supplier_row_, plsuppbal::kCertFlag, 2).c_str(), 0)) {
    bands_lost_ = true;
  }
  if (schedules_) Schedule(rows[0].data());
  if (cb_post_) {
    // In payment-currency mode the bank takes the payment in its own
    // currency (nothing else reads the amount).
    const double bank_amount = pay_mode_ ? XD("bank_amount", 0) : 0;
    if (bacs_) {
      bacs_total_ += pay_mode_ ? bank_amount : payment;
    } else {
      // A supplier paid through another supplier: the payee takes the line.
      const std::string payee = Field(supplier_row_, plsupp::kPayee, 9);
      CashBookLine(rows[0].data(), payment, payee.empty() ? supplier_ : payee,
                   pay_mode_ ? PayAmount(rows[0].data()) : 0, PayCur(), bank_amount);
    }
  }
  if (vote_table_ >= 0) {
    char vote_row[32] = {};
    std::memcpy(vote_row, first, 24);
    fw::dbi_write(vote_table_, vote_row, 26, 0);
  }
  last_period_ = period_;
  ++g_totals.posted;
  return true;
}

// Checks allocation `slot` of `row` (the document's row `row_index`)
// against its open item and adds its entries to `pending`. False refuses
// the document.
bool Engine::Allocate(char* row, int row_index, int slot, std::vector<PendingEntry>* pending) {
  if (BlankField(row, plcash::kAllocRef + 12 * slot, 12)) return true;
  const std::string ref = Field(row, plcash::kAllocRef + 12 * slot, 12);
  if (ref.empty()) return true;
  char key[32];
  ff::Copy(key, sizeof key, pl_tran_key(supplier_.c_str(), ref.c_str()));
  char item[plitemrow::kRowLength + 8] = {};
  // The item is read with lock, under the document's savepoint: the checks
  // see the row the update pass changes, and that pass's read with lock of
  // it is answered without a statement of its own (the transaction holds
  // the row). A refused document's rollback lets the lock go. An item
  // another session holds is read as it stands; the update pass waits for
  // it as before.
  int read = ARead(items_, fw::kReadDirect, key, 1, 1, item, plitemrow::kRowLength);
  if (read == fw::kStatusRowLocked) {
    read = ARead(items_, fw::kReadDirect, key, 1, 0, item, plitemrow::kRowLength);
  }
  fw::dbi_unlock(items_);
  const char status = read >= 0 ? item[plitemrow::kStatus] : '\0';
  if (read >= 0 && status == 'O' && FindChecked(key) == nullptr) {
    CheckedItem& c = checked_items_.emplace_back(CheckedItem{{}, ItemState(item)});
    ff::Copy(c.key, sizeof c.key, key);
  }
  if (read < 0 || status != 'O') {
    if (status == 'C') fw::fpopmsg("item_duplicated", ref.c_str(), supplier_.c_str(), nullptr);
    fw::printfld("no_open_item", "supplier_no_open", supplier_.c_str(), "item_no_open", ref.c_str(),
                 "error_description", fw::fmsg(status == 'C' ? "item_is_closed" : "not_on_file", nullptr),
                 nullptr);
    return false;
  }
  const double a = R(GetD(row, plcash::kAllocAmount + 8 * slot), dec_);
  PutD(row, plcash::kAllocAmount + 8 * slot, a);
  const ItemCurrency ic = pay_mode_ ? ReadItemCurrency(item) : ItemCurrency{};
  const SlotAmounts sa = pay_mode_ ? SlotAmountsOf(row_index, slot, a, item, ic) : SlotAmounts{a, a};
  slot_amounts_[{row_index, slot}] = sa;
  // What the document's earlier slots allocated to the same item counts
  // too: two slots together may not pay more than is outstanding. An item
  // that keeps its own currency is checked in that currency.
  double checked = a, outstanding;
  int check_dec = foreign_ ? dec_ : local_dec_;
  if (pay_mode_ && ic.own) {
    check_dec = ic.dec;
    double& earlier = allocated_[std::string(key) + "/own"];
    outstanding = R(ic.outstanding + earlier, ic.dec);
    earlier += sa.item;
    checked = sa.item;
  } else {
    double& earlier = allocated_[key];
    outstanding = R((foreign_ ? GetD(item, plitemrow::kOsTrans) : GetD(item, plitemrow::kOsBase)) +
                        earlier,
                    check_dec);
    earlier += a;
  }
  if ((outstanding < 0 && R(checked + outstanding, check_dec) > 0) ||
      (outstanding > 0 && R(checked + outstanding, check_dec) < 0)) {
    fw::printfld("amount_exceeded", "customer_num", supplier_.c_str(), "item_num", pay_ref_.c_str(),
                 nullptr);
    return false;
  }

  // The control account of the item for this posting.
  std::string control = Field(item, plitemrow::kControl, 17);
  const std::string type = Field(item, plitemrow::kType, 4);
  const bool cash_type = type == "PMT" || type == "REC" || type == "JRN";
  const char* cont = cont_;
  char item_cont[cecont::kRowLength] = {};
  char item_ext[cecont::kExtLength] = {};
  if (nl_post_ && item_controls_) {
    const std::string row_cat = Field(row, plcash::kCode3, 4);
    const std::string item_cat = Field(item, plitemrow::kControlCode, 4);
    if (!row_cat.empty() || !item_cat.empty()) {
      const std::string level = Field(supplier_row_, plsuppbal::kControlClass, 4);
      if (cecont_ >= 0 &&
          cont_read("P", level.c_str(), item_cat.c_str(), currency_.c_str(), item_cont, item_ext,
                    cecont_, "") &&
          multico_check_all(item_cont, item_ext, multi_ ? "YES" : "NO", nlmast_, company_.c_str(),
                            0)) {
        if (row_cat.empty() && !item_cat.empty()) cont = item_cont;
        if (cash_type) control = Field(item_cont, cecont::kCa, 17);
      }
    } else if (cash_type) {
      control = Field(cont_, cecont::kCa, 17);
    }
  }
  if (doc_control_.empty() && !control.empty()) doc_control_ = control;
  if (per_transaction_) {
    const std::string our = Field(item, plitemrow::kOurRef, 11);
    nominal_ref_ = nl_ref_ == "OURREF" && !our.empty() ? our : ref;
  }
  if (da0370_ && !VatOnCash(row, item, ref, a, pay_mode_ ? ic.currency : std::string())) return false;
  if (control.empty()) control = Field(cont, cecont::kCa, 17);
  last_control_ = control;

  // Amounts (base values at the item's rate, the payment's rate and the
  // exchange difference between them).
  const double disc = GetD(row, plcash::kAllocAmount2 + 8 * slot);
  const bool allowed = Upper(row[plcash::kAllocUsed + 2 * slot]) == 'A';
  const double it = GetD(item, plitemrow::kTrans), ib = GetD(item, plitemrow::kBase);
  const double ot = GetD(item, plitemrow::kOsTrans), ob = GetD(item, plitemrow::kOsBase);
  double q = 1;
  if (!Zero(R(it, 9)) && !Zero(R(ib, 9))) {
    q = it / ib;
  } else if (!Zero(ot) && !Zero(ob)) {
    q = ot / ob;
  }
  double b, k, s;
  double n = a - disc;
  cur_conv item_conv{};
  if (pay_mode_) {
    // The item's share is valued in its own currency at the rate its own
    // amounts make; the cash and the discount in the payment currency at
    // the payment's conversion.
    q = 1;
    const double own = ic.own ? ic.amount : it;
    cur_conv by_item = AmountConversion(ic.currency, ib, own);
    b = cur_convert(sa.item, &by_item, local_dec_);
    const double d_pay = R(ToPay(disc), pay_dec_);
    n = sa.pay - d_pay;
    k = PayBase(n);
    s = PayBase(d_pay);
    // The creditors entry travels with the rate its own two amounts make.
    const double trans = pay_curr_.empty() ? b : R(sa.pay, pay_dec_);
    double rate = 1;
    std::string op = "*";
    if (!pay_curr_.empty()) {
      op = cur_op_text(base_curr_.c_str(), PayCur().c_str());
      if (op != "*" && op != "/") op = "/";
      rate = Zero(b) || Zero(trans) ? 0 : R(std::fabs(op == "*" ? b / trans : trans / b), 9);
    }
    item_conv = ConvSet(base_curr_, PayCur(), rate, op, 0, "", "");
  } else if (conversion_) {
    // The item's own conversion values the allocation, the payment's the
    // cash and the discount; nothing is cut off to be kept.
    q = 1;
    item_conv = ItemConversion(item);
    b = cur_convert(a, &item_conv, local_dec_);
    k = cur_convert(n, &pay_conv_, local_dec_);
    s = cur_convert(disc, &pay_conv_, local_dec_);
  } else {
    b = R(a / q, local_dec_);
    const double x = n / rate_;
    k = R(x, local_dec_);
    bank_rem_ += x - k;
    const double y = disc / rate_;
    s = R(y, local_dec_);
    disc_rem_ += y - s;
  }
  const double e = R(b - (k + s), local_dec_);
  const std::string cur = pay_mode_ ? PayCur() : foreign_ ? currency_ : base_curr_;
  const int tdec = pay_mode_ ? pay_dec_ : dec_;
  if (nl_post_) {
    if (!Zero(b)) {
      const double trans = pay_mode_ ? (pay_curr_.empty() ? b : R(sa.pay, pay_dec_)) : R(a, dec_);
      pending->push_back(Entry("2", cur, -b, -trans, q, control, &item_conv));
    }
    if (!Zero(k)) {
      pending->push_back(Entry("1", cur, k, R(n, tdec), rate_, nl_bank_));
      bank_base_in_ += k;
      bank_trans_in_ += R(n, tdec);
    }
    if (!Zero(s)) {
      PendingEntry de = Entry("4", cur, s, R(pay_mode_ ? ToPay(disc) : disc, tdec), rate_,
                              Field(cont, allowed ? cecont::kAsd : cecont::kUsd, 17));
      if (per_transaction_ || claw_) de.e.reference = ref;
      pending->push_back(de);
    }
    if (!Zero(e)) {
      pending->push_back(Entry("3", pay_mode_ ? PayCur() : nl_base_curr_, e, pay_mode_ ? 0 : e, 1,
                               // The extended accounts of the record in use: the
                               // item's own, or the document's.
                               cont_acc_side("pl", cont, cont == cont_ ? cont_ext_ : item_ext, 0, e),
                               &unit_conv_));
    }
  }
  (allowed ? allowed_ : unallowed_) += disc;
  item_exch_ += e;
  cash_paid_ += n;
  return true;
}

Engine::ItemCurrency Engine::ReadItemCurrency(const char* item) const {
  ItemCurrency ic;
  ic.currency = Field(item, plitemrow::kCurrency, 4);
  char key[32];
  std::snprintf(key, sizeof key, "%.18s", item);
  char mc[kItemMcLength + 8] = {};
  if (plitemmc_ >= 0 && ARead(plitemmc_, fw::kReadDirect, key, 1, 0, mc, kItemMcLength) >= 0 &&
      Upper(mc[kItemMcFlag]) == 'Y') {
    ic.own = true;
    const std::string own = Field(mc, kItemMcCurrency, 4);
    if (!own.empty()) ic.currency = own;
    ic.amount = GetD(mc, kItemMcAmount);
    ic.outstanding = GetD(mc, kItemMcOutstanding);
  }
  if (ic.currency.empty()) ic.currency = base_curr_;
  ic.dec = ic.currency == base_curr_ ? local_dec_
                                     : ce_curr_decimals(ce_cencur_handle(3, 0), ic.currency.c_str());
  return ic;
}

// The slot's allocation in the payment currency and in the item's currency:
// the extension's, or, where it holds none, the allocation converted.
Engine::SlotAmounts Engine::SlotAmountsOf(int row_index, int slot, double a, const char* item,
                                          const ItemCurrency& ic) const {
  SlotAmounts sa;
  sa.pay = XSlot(row_index, "alloc_trn", slot);
  if (Zero(sa.pay) && !Zero(a)) sa.pay = ToPay(a);
  sa.pay = R(sa.pay, pay_dec_);
  sa.item = XSlot(row_index, "alloc_orig", slot);
  if (Zero(sa.item) && !Zero(a)) {
    if (ic.currency == PayCur()) {
      sa.item = sa.pay;
    } else if (ic.currency == RowCur()) {
      sa.item = a;
    } else {
      // Through the base currency, at the item's own rate.
      const double base = GetD(item, plitemrow::kBase);
      const double own = ic.own ? ic.amount : GetD(item, plitemrow::kTrans);
      sa.item = Zero(R(base, 9)) ? 0 : PayBase(sa.pay) * std::fabs(own / base);
    }
  }
  sa.item = R(sa.item, ic.dec);
  return sa;
}

// The currency block of an item the payment creates: the payment currency
// with the amount and outstanding amount in it; on the payment's own item
// also the bank code, the bank account, the bank's currency and the amount
// the bank pays; and whether the rates between the payment currency and
// the base currency, and between it and the item's currency, are fixed.
bool Engine::WriteItemCurrency(const char* item, double amount, double outstanding,
                               bool payment) {
  if (plitemmc_ < 0) return false;
  char mc[kItemMcLength + 8] = {};
  std::snprintf(mc, 19, "%.18s", item);
  PutT(mc, kItemMcFlag, 2, "Y");
  PutT(mc, kItemMcCurrency, 4, PayCur());
  if (payment) {
    PutT(mc, kItemMcBankCode, 4, batch_bank_);
    PutT(mc, kItemMcBankAccount, 17, XText("bank_account", 0, 17));
    PutT(mc, kItemMcBankCurrency, 4, XText("bank_currency", 0, 4));
    PutD(mc, kItemMcBankAmount, XD("bank_amount", 0));
  }
  PutD(mc, kItemMcAmount, amount);
  PutD(mc, kItemMcOutstanding, outstanding);
  const auto fixed = [&](const std::string& other) {
    return std::strcmp(cur_rate_fixed(other.c_str(), PayCur().c_str(), eff_date_.c_str()), "Y") == 0
               ? "F"
               : " ";
  };
  PutT(mc, kItemMcAccFixed, 2, fixed(RowCur()));
  PutT(mc, kItemMcBaseFixed, 2, fixed(base_curr_));
  if (AWrite(plitemmc_, mc, kItemMcLength, 0) >= 0) return true;
  if (*fw::Geterrcode() != -3) return false;
  char key[24];
  std::snprintf(key, sizeof key, "%.18s", item);
  if (ARead(plitemmc_, fw::kReadDirect, key, 1, 1, nullptr, 0) < 0) return false;
  const bool ok = ARewrite(plitemmc_, mc, kItemMcLength, 0) >= 0;
  fw::dbi_unlock(plitemmc_);
  return ok;
}

// The currency row of the cross-reference from the payment to item
// `item_ref`; a row already on file under its key is rewritten.
bool Engine::WriteXrefCurrency(const std::string& item_ref, const std::string& currency1,
                               double amount1, const std::string& currency2, double amount2) {
  if (plxrefmc_ < 0) return false;
  char x[kXrefMcLength + 8] = {};
  std::snprintf(x, 37, "%-8.8s%-10.10s%-5.5s%-10.10s", supplier_.c_str(), pay_ref_.c_str(), "",
                item_ref.c_str());
  x[36] = 'Y';
  PutT(x, 37, 4, currency1);
  PutD(x, 41, amount1);
  PutT(x, 49, 4, currency2);
  PutD(x, 53, amount2);
  if (AWrite(plxrefmc_, x, kXrefMcLength, 0) >= 0) return true;
  if (*fw::Geterrcode() != -3) return false;
  // Two slots of the document pay the same item: the row carries both
  // allocations, as its cross-reference does.
  char key[40];
  std::snprintf(key, sizeof key, "%.33s", x);
  char old[kXrefMcLength + 8] = {};
  if (ARead(plxrefmc_, fw::kReadDirect, key, 1, 1, old, kXrefMcLength) < 0) return false;
  PutD(x, 41, amount1 + GetD(old, 41));
  PutD(x, 53, amount2 + GetD(old, 53));
  const bool ok = ARewrite(plxrefmc_, x, kXrefMcLength, 0) >= 0;
  fw::dbi_unlock(plxrefmc_);
  return ok;
}

cur_conv Engine::ItemConversion(const char* item) {
  using namespace plitemrow;
  if (item[kFixedRate] == 'F') return pay_conv_;
  std::string currency = Field(item, kCurrency, 4);
  if (currency.empty()) currency = base_curr_;
  const std::string date = Field(item, kPostingDate, 9);
  char key[32];
  std::snprintf(key, sizeof key, "%.18s", item);
  char ext[kPlitemeLength + 8] = {};
  if (pliteme_ >= 0 && ARead(pliteme_, fw::kReadDirect, key, 1, 0, ext, kPlitemeLength) >= 0 &&
      GetD(ext, kPlitemeRate1) > 0) {
    return ConvSet(base_curr_, currency, GetD(ext, kPlitemeRate1), Text(ext, kPlitemeOp1, 2),
                   GetD(ext, kPlitemeRate2), Text(ext, kPlitemeOp2, 2), date);
  }
  // An item without stored rates: the rate its own amounts make.
  return AmountConversion(currency, GetD(item, kBase), GetD(item, kTrans));
}

cur_conv Engine::AmountConversion(const std::string& currency, double base, double trans) const {
  const std::string source = currency.empty() ? base_curr_ : currency;
  const double rate = Zero(R(base, 9)) || Zero(R(trans, 9)) ? 1 : R(std::fabs(trans / base), 9);
  return ConvSet(base_curr_, source, rate, "/", 0, "", "");
}

// VAT on cash of a paid item whose VAT is due at payment (its VAT flag
// "P"): the paid share of its pending VAT-register entries is moved into
// the register and the document's VAT-on-cash lines. False refuses the
// document (no protocol number for the register).
bool Engine::VatOnCash(const char* row, const char* item, const std::string& ref, double a,
                       const std::string& item_currency) {
  VatCashItem vi;
  if (!vat_cash_item_read(kItemTable, items_, item,
                          {plitemrow::kRowLength, plitemrow::kType, plitemrow::kTaxYear,
                           plitemrow::kTaxPeriod, plitemrow::kTrans, plitemrow::kOsTrans},
                          &vi)) {
    return true;
  }
  const std::string our = Field(item, plitemrow::kOurRef, 11);
  const std::string reference = nl_ref_ == "OURREF" && !our.empty() ? our : ref;
  const std::string currency = Field(row, plcash::kCurrency, 4);
  const std::string entries_currency = item_currency.empty() ? currency : item_currency;
  int result = kVatCashDone;
  VatCashCollection collection;
  vatreg_cash_entries(vi, a, reference.c_str(), vat_part_.c_str(), supplier_.c_str(),
                      entries_currency.c_str(),
                      "PL", local_dec_, dec_, prot_seq_ ? 1 : 0, eff_date_.c_str(),
                      period_.c_str(), year_.c_str(), pend_vat_.c_str(), vat_round_.c_str(),
                      &result, &collection, batch_.substr(0, 6).c_str());
  switch (result) {
    case kVatCashDone:
      // The payment's conversion is the current one for the lines.
      if (conversion_ && !pay_mode_) *cur_conv_last() = pay_conv_;
      vat_move_lines(&doc_vat_lines_, &collection, year_.c_str(), period_.c_str(),
                     eff_date_.c_str(), currency.c_str(), "/", rate_, nominal_ref_.c_str());
      return true;
    case kVatCashBadProtocol:
      fw::printfld("vat_protocol", "supplier", supplier_.c_str(), "payment", pay_ref_.c_str(),
                   "error_message", fw::fmsg("bad_vat_protocol", nullptr), nullptr);
      return false;
    default:
      fw::printfld("vat_protocol", "supplier", supplier_.c_str(), "payment", pay_ref_.c_str(),
                   "error_message",
                   fw::fmsg(result == kVatCashBadCode ? "invalid_vat_codes" : "invalid_pending",
                            nullptr),
                   nullptr);
      return true;
  }
}

// The VAT clawed back on a paid item (`claw` of the payment's detail row):
// its clawback lines and register lines.
void Engine::ClawBack(const char* row, const char* item, const std::string& ref, double a,
                      double a_pay, double claw) {
  ClawCall c;
  c.account = claw_account_;
  c.rate = rate_;
  c.paid = claw;
  const std::string our = Field(item, plitemrow::kOurRef, 11);
  c.document = nl_ref_ == "OURREF" && !our.empty() ? our : ref;
  c.decimals = dec_;
  c.base_decimals = local_dec_;
  c.party = supplier_;
  c.ledger = "PL";
  c.period = period_;
  c.year = year_;
  c.date = eff_date_;
  c.nominal_ref = nominal_ref_;
  c.currency = foreign_ ? currency_ : base_curr_;
  c.payment_date = batch_date_;
  c.batch_row = std::string(row, 28);
  c.item_ref = ref;
  c.our_ref = our;
  c.document_value = GetD(item, plitemrow::kTrans);
  if (pay_mode_) {
    // The clawback in the payment currency, against the item's value in
    // that currency (its share the allocation makes).
    c.paid = RowCur() != PayCur() ? ToPay(claw) : claw;
    c.document_value = Zero(a) ? 0 : R(a_pay / a * GetD(item, plitemrow::kTrans), pay_dec_);
    c.decimals = pay_dec_;
    c.currency = PayCur();
  }
  if (da0370_) {
    const FxDefinitionData* def = fx_definition_data(kItemTable);
    std::vector<char> x(static_cast<size_t>(def != nullptr ? fx_x_size(*def) : 0) + 8, '\0');
    std::vector<char> main(plitemrow::kRowLength + 8, '\0');
    char key[32];
    std::snprintf(key, sizeof key, "%.18s", item);
    file_select_ext(kItemTable, -1, 0);
    if (file_readx(kItemTable, 1, items_, 'D', 1, key, 0, main.data(), x.data(), 0,
                   plitemrow::kRowLength, static_cast<int>(x.size()) - 8) == 1) {
      const int at = fx_x_offset(kItemTable, "vat_type");
      if (at >= 0) c.vat_flag = Field(x.data(), at, 2);
    }
  }
  vat_cash_lines(c, &doc_claw_lines_);
}

// The document-level entries: unallocated cash, discount not spread over
// items and the rounding remainders.
void Engine::DocumentEntries(const char* first, std::vector<PendingEntry>* pending) {
  const double payment = GetD(first, plcash::kCashValue);
  const double discount = GetD(first, plcash::kAmount5);
  const double exch = GetD(first, plcash::kAmount6);
  // In payment-currency mode the cash is the payment in its own currency.
  const double pay_amount = pay_mode_ ? PayAmount(first) : payment;
  g_totals.cash += pay_mode_ ? PayBase(pay_amount) : Base(payment);
  g_totals.discount += Base(discount);
  g_totals.exch_diff += exch;
  if (wht_) g_totals.tax += wht_sum_;
  if (wht_diff_) g_totals.tax_diff += wht_diff_sum_;
  run_discount_ += Base(discount);
  if (!nl_post_) return;
  const std::string cur = pay_mode_ ? PayCur() : foreign_ ? currency_ : base_curr_;
  const int tdec = pay_mode_ ? pay_dec_ : dec_;
  const std::string ca = Field(cont_, cecont::kCa, 17);
  const std::string asd = Field(cont_, cecont::kAsd, 17);
  if (wht_diff_) cash_paid_ -= wht_sum_f_;
  const double rest = pay_amount - cash_paid_;
  double big_u;
  if (pay_mode_) {
    big_u = PayBase(rest);
  } else if (conversion_) {
    big_u = Base(rest);
  } else {
    const double u = rest / rate_;
    big_u = R(u, local_dec_);
    bank_rem_ += u - big_u;
  }
  if (!Zero(big_u)) {
    pending->push_back(Entry("2", cur, -big_u, -R(rest, tdec), rate_, ca));
    pending->push_back(Entry("1", cur, big_u, R(rest, tdec), rate_, nl_bank_));
    bank_base_in_ += big_u;
    bank_trans_in_ += R(rest, tdec);
  }
  const double spread = discount - allowed_ - unallowed_;
  const double spread_t = pay_mode_ ? ToPay(spread) : spread;
  const double v = pay_mode_     ? PayBase(spread_t)
                   : conversion_ ? Base(spread)
                                 : R(spread / rate_, local_dec_);
  if (!Zero(v)) {
    pending->push_back(Entry("2", cur, -v, -R(spread_t, tdec), rate_, ca));
    pending->push_back(Entry("4", cur, v, R(spread_t, tdec), rate_, asd));
  }
  if (wht_) WithholdingEntries(pending);
  double trans_rem = 0;
  if (pay_mode_) {
    // What the bank entries leave of the payment, in the base and in the
    // payment currency.
    bank_rem_ = PayBase(pay_amount) - bank_base_in_;
    trans_rem = R(pay_amount - bank_trans_in_, pay_dec_);
  }
  bank_rem_ = R(bank_rem_, local_dec_);
  disc_rem_ = R(disc_rem_, local_dec_);
  if (!Zero(bank_rem_)) pending->push_back(Entry("1", cur, bank_rem_, trans_rem, 1, nl_bank_));
  if (!Zero(disc_rem_)) pending->push_back(Entry("4", cur, disc_rem_, 0, 1, asd));
  const double r = R(bank_rem_ + disc_rem_, local_dec_);
  // In payment-currency mode the payment's own exchange difference in the
  // payment currency makes the entry too.
  const double exch_trn = pay_mode_ ? R(XD("exch_trn_amount", 0), pay_dec_) : 0;
  if (!Zero(r) || !Zero(exch_trn)) {
    pending->push_back(Entry("3", pay_mode_ ? PayCur() : nl_base_curr_, -r,
                             pay_mode_ ? exch_trn : -r, 1,
                             cont_acc_side("pl", cont_, cont_ext_, 0, exch - item_exch_),
                             &unit_conv_));
  }
}

// The withheld taxes of the document: each slot's tax leaves the creditors
// control for the tax code's account; a difference between the tax at the
// payment's rate and at the invoice's goes to the withholding-difference
// account.
void Engine::WithholdingEntries(std::vector<PendingEntry>* pending) {
  const std::string cur = foreign_ ? currency_ : base_curr_;
  const std::string ca = Field(cont_, cecont::kCa, 17);
  const int taxes = AOpen(fw::evalpath(Key("CEFILESDD"), "cewtax.m").c_str(), nullptr,
                          fw::kOpenRead, nullptr, 1, 0);
  for (int i = 0; i < kWhtSlots; ++i) {
    const double w = XD("wtax_amount", i);
    if (w <= 0) continue;
    if (!wht_diff_) pending->push_back(Entry("2", cur, -R(w, local_dec_), -R(w, local_dec_), rate_, ca));
    std::string account;
    char code[8] = {};
    std::snprintf(code, sizeof code, "%s", XText("wtax_code", 4 * i, 4).c_str());
    std::vector<char> tax(kWtaxRowLength + 8, '\0');
    if (taxes >= 0 && code[0] != '\0' &&
        ARead(taxes, fw::kReadDirect, code, 1, 0, tax.data(), kWtaxRowLength) >= 0) {
      account = Field(tax.data(), kWtaxAccount, 17);
    }
    const double trans = wht_diff_ ? R(XD("wtax_amountf", i), dec_) : w;
    pending->push_back(Entry("5", cur, R(w, local_dec_), trans, rate_, account));
    if (wht_diff_) {
      const double z = XD("wtax_exch", i);
      if (z > 0.001 || z < -0.001) {
        if (intphase_check() == 0) {  // INTPHASE 4
          pending->push_back(Entry("2", nl_base_curr_, -R(z, local_dec_), -R(z, local_dec_), 1,
                                   last_control_.empty() ? ca : last_control_, &unit_conv_));
        }
        pending->push_back(
            Entry("6", nl_base_curr_, R(z, local_dec_), R(z, local_dec_), 1, wht_diff_account_,
                  &unit_conv_));
      }
    }
  }
  if (taxes >= 0) fw::dbi_close(taxes);
  if (wht_diff_) item_exch_ -= wht_diff_sum_;
}

// The payment's own items (payment, discount, exchange difference) and the
// cross-references to the items it pays.
bool Engine::WriteItems(const char* first) {
  const double payment = GetD(first, plcash::kCashValue);
  const double unallocated = GetD(first, plcash::kUnallocated);
  const double discount = GetD(first, plcash::kAmount5);
  const double exch = GetD(first, plcash::kAmount6);
  const std::string control = doc_control_;
  // `mc`: in payment-currency mode the item gets a currency block with
  // `pay_trans` and `pay_os`, its amount and outstanding amount in the
  // payment currency.
  struct Made {
    std::string ref, type;
    double base, trans, os_base, os_trans;
    std::string status;
    bool payment;
    bool mc = false;
    double pay_trans = 0, pay_os = 0;
  };
  std::vector<Made> made;
  const bool open = !Zero(R(unallocated, dec_));
  double pay_unallocated = 0;
  if (pay_mode_) {
    pay_unallocated = XD("trn_unalloc", 0);
    if (Zero(pay_unallocated)) pay_unallocated = R(ToPay(unallocated), pay_dec_);
  }
  {
    Made m{pay_ref_, payment >= 0 ? "PMT" : "REC", Base(payment), payment,
           open ? Base(unallocated) : 0, open ? unallocated : 0, open ? "O" : "C", true};
    if (pay_mode_) {
      // The base amounts come from the payment's own conversion.
      m.base = PayBase(PayAmount(first));
      m.os_base = open ? PayBase(pay_unallocated) : 0;
      m.mc = true;
      m.pay_trans = PayAmount(first);
      m.pay_os = open ? pay_unallocated : 0;
    }
    made.push_back(m);
  }
  const std::string short_ref = Trim(pay_ref_.substr(0, 8));
  if (!Zero(R(discount, dec_))) {
    Made m{short_ref + "/D", "DSC", Base(discount), discount, 0, 0, "C", false};
    m.mc = pay_mode_;
    m.pay_trans = R(ToPay(discount), pay_dec_);
    made.push_back(m);
  }
  if (wht_ && wht_sum_ > 0) {
    made.push_back({short_ref + "/W", "WHT", wht_sum_, wht_sum_f_, 0, 0, "C", false});
    if (wht_diff_ && !Zero(wht_diff_sum_)) {
      made.push_back({short_ref + "/F", "WSD", wht_diff_sum_, 0, 0, 0, "C", false});
    }
  }
  // In payment-currency mode the extension's two exchange amounts (base and
  // payment currency) make the exchange item too, and are its amounts.
  const double exch_base = pay_mode_ ? XD("exch_base_amount", 0) : 0;
  const double exch_trn = pay_mode_ ? XD("exch_trn_amount", 0) : 0;
  if (!Zero(R(exch, local_dec_)) || !Zero(exch_base) || !Zero(exch_trn)) {
    Made m{short_ref + "/E", "EXD", exch, 0, 0, 0, "C", false};
    if (pay_mode_) {
      if (!Zero(exch_base)) m.base = exch_base;
      m.trans = exch_trn;
      m.mc = true;
      m.pay_trans = exch_trn;
    }
    made.push_back(m);
  }
  for (const Made& m : made) {
    char row[plitemrow::kRowLength] = {};
    using namespace plitemrow;
    ff::CopyPad(row, 19, supplier_.c_str(), 8);
    ff::CopyPad(row + 8, 11, m.ref.c_str(), 10);
    PutT(row, kItemDate, 9, batch_date_);
    PutT(row, kDueDate, 9, batch_date_);
    PutT(row, kType, 4, m.type);
    PutD(row, kBase, m.base);
    PutD(row, kTrans, m.trans);
    PutD(row, kOsBase, m.os_base);
    PutD(row, kOsTrans, m.os_trans);
    PutT(row, kStatus, 2, m.status);
    PutT(row, kHold, 2, " ");
    PutT(row, kCurrency, 4, currency_);
    PutD(row, kRate, rate_);
    PutT(row, kRateOp, 2, "/");
    PutT(row, kOurRef, 11, std::string(10, ' '));
    PutT(row, kSupplier2, 9, supplier_);
    char day[16];
    std::snprintf(day, sizeof day, "%8d", fw::datchk(batch_date_.c_str()));
    PutT(row, kDayNumber, 9, day);
    PutT(row, kTaxYear, 5, year_);
    PutT(row, kTaxPeriod, 3, period_);
    PutT(row, kPostingDate, 9, eff_date_);
    PutT(row, kControl, 17, control);
    PutT(row, kControlCode, 4, Field(first, plcash::kCode3, 4));
    PutT(row, kBatch, 7, batch_.substr(0, 6));
    if (conversion_ && !pay_mode_) {
      const std::string currency = currency_.empty() ? base_curr_ : currency_;
      const bool fixed = std::strcmp(cur_rate_fixed(base_curr_.c_str(), currency.c_str(),
                                                    eff_date_.c_str()), "Y") == 0;
      PutT(row, kFixedRate, 2, fixed ? "F" : " ");
    }
    if (m.payment) {
      PutT(row, kItemCheque, 12, Field(first, plcash::kReference, 12));
      for (int i = 0; i < 3; ++i) {
        PutT(row, kAnalysisA + 11 * i, 11, Field(first, plcash::kCodes + 11 * i, 11));
      }
      PutT(row, kGroupNo, 11, group_no_);
    }
    // The payment's item goes ahead of its answer where no step of the
    // document after it says its own failure (each says the refusal as the
    // duplicate, through ItemRefusedAhead); its duplicate is told at the
    // first statement after it that fails, or at the savepoint's release.
    // The read cache keeps the stretch of missing keys after it, which
    // answers the check of the supplier's next payment.
    const bool ahead = m.payment && SendsAhead();
    if (ahead) fw::dbi_defer_writes(items_, 1);
    const int written = AWrite(items_, row, kRowLength, 0);
    if (ahead) fw::dbi_defer_writes(items_, 0);
    if (written < 0) {
      item_ahead_ = false;
      SayDuplicate();
      return false;
    }
    if (ahead) item_ahead_ = true;
    // The item's conversion (DA0659): the payment's on the payment item,
    // on the discount and withholding items of a foreign payment; none on
    // the others.
    if (conversion_) {
      const bool converted =
          m.payment || ((foreign_ || !pay_curr_.empty()) && m.type != "EXD");
      if (!plipst_item_conversion_write(pliteme_, row, converted ? pay_conv_ : cur_conv{})) {
        return false;
      }
    }
    if (m.mc && !WriteItemCurrency(row, m.pay_trans, m.pay_os, m.payment)) return false;
    // The withheld taxes of the payment get their numbered entries in the
    // withholding-tax register with its item; an entry that cannot be
    // written refuses the document like its item.
    if (m.type == "WHT" && wtax_register(nullptr, nullptr, first, first_x_.data(), "AP") != 0) {
      return false;
    }
  }
  return true;
}

void Engine::SayDuplicate() const {
  fw::printfld("duplicate", "invoice_duplicate", pay_ref_.c_str(), "supplier_duplicate",
               supplier_.c_str(), nullptr);
}

bool Engine::ItemRefusedAhead() {
  if (!item_ahead_ && !others_ahead_) return false;
  const int status = fw::dbi_sync();
  if (status >= 0) return false;
  RefusedAhead(status);
  return true;
}

void Engine::RefusedAhead(int status) {
  constexpr int kDuplicateKey = -3;
  if (item_ahead_ && (status == kDuplicateKey || !others_ahead_)) SayDuplicate();
  item_ahead_ = others_ahead_ = false;
}

// Reduces the paid items, closes the settled ones (their index row goes),
// writes the cross-references and marks the document's rows posted.
bool Engine::UpdateItems(std::vector<std::vector<char>>* rows) {
  const std::string cheque = Field((*rows)[0].data(), plcash::kReference, 12);
  for (size_t index = 0; index < rows->size(); ++index) {
    auto& r = (*rows)[index];
    // The clawback amounts of the row's slots (a missing row: none).
    std::vector<char> detail(kCashDetailLength + 8, '\0');
    if (claw_ && cash_detail_ >= 0) {
      char dkey[40];
      std::snprintf(dkey, sizeof dkey, "%.28s", r.data());
      if (ARead(cash_detail_, fw::kReadDirect, dkey, 1, 0, detail.data(), kCashDetailLength) < 0) {
        std::fill(detail.begin(), detail.end(), '\0');
      }
    }
    for (int slot = 1; slot <= kSlots; ++slot) {
      if (BlankField(r.data(), plcash::kAllocRef + 12 * slot, 12)) continue;
      const std::string ref = Field(r.data(), plcash::kAllocRef + 12 * slot, 12);
      if (ref.empty()) continue;
      const double a = GetD(r.data(), plcash::kAllocAmount + 8 * slot);
      const SlotAmounts sa = slot_amounts_[{static_cast<int>(index), slot}];
      const bool claw_slot = claw_ && Upper(r[plcash::kAllocFlag + 2 * slot]) == 'Y';
      const double claw = slot <= 30 ? GetD(detail.data(), 30 + 8 * slot) : 0;
      char key[32];
      ff::Copy(key, sizeof key, pl_tran_key(supplier_.c_str(), ref.c_str()));
      char item[plitemrow::kRowLength + 8] = {};
      int status = -8;
      for (int tries = 0; tries < kLockTries && status == -8; ++tries) {
        status = ARead(items_, fw::kReadDirect, key, 1, 1, item, plitemrow::kRowLength);
        if (status == -8) {
          fw::poplist(fw::fmsg("plitem_locked", key, nullptr), nullptr);
          fw::sleep_seconds(1);
        }
      }
      // An item changed since the document's allocations were checked
      // against it (another run paid it meanwhile) refuses the document:
      // the checks no longer hold, and a later run checks it afresh.
      if (status >= 0) {
        if (CheckedItem* checked = FindChecked(key)) {
          if (!(checked->state == ItemState(item))) return false;
          // The document's later slots of the item see its own changes.
          checked->key[0] = '\0';
        }
      }
      if (status < 0) {
        if (ItemRefusedAhead()) return false;
        char text[16];
        std::snprintf(text, sizeof text, "%d", status);
        fw::printfld("system_error", "error_message1", fw::fmsg("system_key_error", key, text, nullptr),
                     "error_message2", fw::fmsg("cash_post_aborted", nullptr), nullptr);
        return false;
      }
      using namespace plitemrow;
      double os_trans, os_base;
      // An item that keeps its own currency settles in that currency.
      const ItemCurrency ic = pay_mode_ ? ReadItemCurrency(item) : ItemCurrency{};
      double own_os = 0;
      if (pay_mode_ && ic.own) {
        own_os = R(ic.outstanding + sa.item, ic.dec);
        if (Zero(own_os)) {
          own_os = os_trans = os_base = 0;
        } else {
          os_trans = R(GetD(item, kOsTrans) + a, dec_);
          os_base = Zero(ic.amount) ? 0 : R(own_os / ic.amount * GetD(item, kBase), local_dec_);
        }
      } else if (foreign_) {
        os_trans = R(GetD(item, kOsTrans) + a, dec_);
        const double trans = R(GetD(item, kTrans), dec_);
        PutD(item, kTrans, trans);
        if (Zero(os_trans)) {
          os_base = 0;
        } else if (!Zero(trans)) {
          os_base = GetD(item, kBase) / trans * os_trans;
        } else {
          const double before = os_trans - a;
          os_base = Zero(before) ? 0 : GetD(item, kOsBase) / before * os_trans;
        }
      } else {
        os_base = R(GetD(item, kOsBase) + a, local_dec_);
        os_trans = os_base;
      }
      PutD(item, kOsBase, os_base);
      PutD(item, kOsTrans, os_trans);
      const bool closed = pay_mode_ && ic.own ? Zero(own_os) : Zero(os_trans);
      PutT(item, kStatus, 2, closed ? "C" : "O");
      PutT(item, kHold, 2, " ");
      if (claw_slot) {
        // The item's VAT and each of its three clawback amounts lose what
        // is clawed back, down to 0.
        const double c = R(claw, dec_);
        const double vat = GetD(item, kVat);
        PutD(item, kVat, vat > c ? vat - c : 0);
        for (int i = 0; i < 3; ++i) {
          const double amount = GetD(item, kClawback + 8 * i);
          PutD(item, kClawback + 8 * i, amount > c ? amount - c : 0);
        }
        if (!Zero(claw)) ClawBack(r.data(), item, ref, a, sa.pay, claw);
      }
      // A settled bill item closes its bill (bills module).
      if (bills_close_ && Field(item, kType, 4) == "COP" && GetD(item, kBase) < 0 &&
          Zero(GetD(item, kOsBase))) {
        cm_pl_letter_close(item, Field(cont_, cecont::kCa, 17).c_str());
      }
      if (closed && index_ >= 0) {
        char ikey[32];
        ff::Copy(ikey, sizeof ikey, key);
        std::vector<char> index_row(512, '\0');
        // Most items have no index row: a read without lock tells (the read
        // cache answers a run of missing keys at once); one found is read
        // again with lock and erased. The row goes with its item, which the
        // transaction holds, so nobody writes it in between.
        if (ARead(index_, fw::kReadDirect, ikey, 1, 0, nullptr, 0) >= 0) {
          ff::Copy(ikey, sizeof ikey, key);
          if (ARead(index_, fw::kReadDirect, ikey, 1, 1, index_row.data(), 204) >= 0) {
            AErase(index_);
          }
          fw::dbi_unlock(index_);
        }
      }
      // The rewrite goes ahead of its answer (SendsAhead): the item is
      // held, and its reads after it see it as written.
      const bool ahead = SendsAhead();
      if (ahead) fw::dbi_defer_writes(items_, 1);
      const int rewritten = ARewrite(items_, item, kRowLength, 0);
      if (ahead) fw::dbi_defer_writes(items_, 0);
      if (rewritten < 0) return false;
      if (ahead) others_ahead_ = true;
      fw::dbi_unlock(items_);
      if (pay_mode_ && ic.own) {
        // Its currency block with it.
        char mc[kItemMcLength + 8] = {};
        char mkey[24];
        std::snprintf(mkey, sizeof mkey, "%.18s", key);
        if (ARead(plitemmc_, fw::kReadDirect, mkey, 1, 1, mc, kItemMcLength) < 0) return false;
        PutD(mc, kItemMcOutstanding, own_os);
        const bool rewritten = ARewrite(plitemmc_, mc, kItemMcLength, 0) >= 0;
        fw::dbi_unlock(plitemmc_);
        if (!rewritten) return false;
      }
      // The item's installment schedule is cleared by the payment.
      if (bill_lines_ && cm_item_has_letter(key, "P")) {
        double base = foreign_ && !Zero(GetD(item, kTrans))
                          ? R(a * GetD(item, kBase) / GetD(item, kTrans), local_dec_)
                          : a;
        const cur_conv saved = *cur_conv_last();
        if (conversion_ && using_da0766() != 0) {
          // The item's own conversion is the current one for the journal
          // lines; the allocation is valued at the payment's.
          *cur_conv_last() = ItemConversion(item);
          cur_conv c = pay_conv_;
          base = cur_convert(pay_mode_ ? sa.pay : a, &c, local_dec_);
        }
        cm_jrn_lines(key, a, dec_, "P", base,
                     (pay_mode_ ? ic.currency : Field(item, kCurrency, 4)).c_str());
        *cur_conv_last() = saved;
      }
      // The cross-reference from the payment to the item.
      if (xref_ >= 0) {
        char x[plxrefrow::kRowLength] = {};
        ff::CopyPad(x, 19, supplier_.c_str(), 8);
        ff::CopyPad(x + 8, 11, pay_ref_.c_str(), 10);
        ff::CopyPad(x + plxrefrow::kSecond, 11, ref.c_str(), 10);
        // In payment-currency mode a journal batch ("PJ") keeps the
        // allocation in the item's currency.
        double amount = a;
        const bool journal = batch_.compare(0, 2, "PJ") == 0;
        if (pay_mode_ && journal && ic.currency != base_curr_ && !Zero(GetD(item, kBase))) {
          const double own = ic.own ? ic.amount : GetD(item, kTrans);
          amount = R(a * own / GetD(item, kBase), ic.dec);
        }
        PutD(x, plxrefrow::kAmount, amount);
        PutT(x, 44, 12, cheque);
        PutT(x, 56, 4, Field(item, kType, 4));
        PutT(x, 60, 4, Zero(GetD(r.data(), plcash::kExchRate)) ? "" : currency_);
        // Where the batch's rows are held ahead (PostgreSQL), a link whose
        // key is not on file goes ahead of its answer (SendsAhead): a read
        // without lock tells (the read cache answers a run of missing keys
        // at once). One on file, or one whose taken key must be told at
        // once (the same item paid by two slots), is written at once.
        bool link_ahead = false;
        if (ahead_ == Ahead::kOn && SendsAhead()) {
          char lkey[48];
          std::snprintf(lkey, sizeof lkey, "%.18s", x);
          std::snprintf(lkey + 18, sizeof lkey - 18, "%-10.10s", ref.c_str());
          link_ahead = ARead(xref_, fw::kReadDirect, lkey, 1, 0, nullptr, 0) < 0;
        }
        if (link_ahead) fw::dbi_defer_writes(xref_, 1);
        const int linked = AWrite(xref_, x, plxrefrow::kRowLength, 0);
        if (link_ahead) fw::dbi_defer_writes(xref_, 0);
        if (link_ahead && linked >= 0) others_ahead_ = true;
        if (linked < 0) {
          // Two slots of the document pay the same item: one link carries
          // both amounts.
          if (link_ahead || *fw::Geterrcode() != -3) return false;
          char old[plxrefrow::kRowLength + 8] = {};
          char xkey[48];
          std::snprintf(xkey, sizeof xkey, "%.18s", x);
          std::snprintf(xkey + 18, sizeof xkey - 18, "%-10.10s", ref.c_str());
          if (ARead(xref_, fw::kReadDirect, xkey, 1, 1, old, plxrefrow::kRowLength) < 0) return false;
          PutD(old, plxrefrow::kAmount, GetD(old, plxrefrow::kAmount) + amount);
          if (ARewrite(xref_, old, plxrefrow::kRowLength, 0) < 0) return false;
          fw::dbi_unlock(xref_);
        }
        // Its currency row: the allocation in the payment currency and in
        // the item's (a journal batch: in the base currency and in the
        // item's).
        if (pay_mode_) {
          const bool ok =
              journal ? (ic.own ? WriteXrefCurrency(ref, base_curr_, a, ic.currency, amount)
                                : WriteXrefCurrency(ref, base_curr_, a, RowCur(), amount))
                      : WriteXrefCurrency(ref, PayCur(), sa.pay, ic.currency, sa.item);
          if (!ok) return false;
        }
      }
    }
    // The row: posted, with the batch date, bank and control account.
    char k[64];
    ff::CopyMax(k, sizeof k, r.data(), 28);
    // Read with lock for the rewrite; the row read already is the one
    // written back, so none of the locked row is copied out (a null row
    // would only position, without the lock).
    char none[1];
    if (ARead(cash_, fw::kReadDirect, k, 1, 1, none, 0) < 0) return false;
    PutT(r.data(), plcash::kCashDate, 10, batch_date_);
    PutT(r.data(), plcash::kBank, 4, batch_bank_);
    r[plcash::kPostFlag] = 'Y';
    PutT(r.data(), plcash::kPostText, 17, Field(cont_, cecont::kCa, 17));
    // The rewrite goes ahead of its answer (SendsAhead) through a handle
    // that writes the row alone.
    const bool ahead = SendsAhead() && handle_table(cash_) < 0;
    if (ahead) fw::dbi_defer_writes(cash_, 1);
    plcash_sql_rewrite(cash_, r.data());
    // The status before the handle's mode is set back, which sets it anew.
    const int rewritten = *fw::Geterrcode();
    if (ahead) fw::dbi_defer_writes(cash_, 0);
    if (rewritten < 0) return false;
    if (ahead) others_ahead_ = true;
    fw::dbi_unlock(cash_);
  }
  return true;
}

// A payment of a supplier paid through payment schedules, with a cheque
// number: the run's schedule gets a detail row (the first opens it).
void Engine::Schedule(const char* first) {
  const std::string cheque = Field(first, plcash::kReference, 12);
  if (Upper(supplier_row_[kSupplierPayType]) != 'P' || cheque.empty()) return;
  // The schedule's writes stand under a savepoint of their own: one that
  // fails leaves the run's transaction fit to end as a failure.
  fw::dbi_savepointx();
  if (schedule_ == 0) {
    schedule_ = pg_sched_head_write(batch_date_.c_str(), cb_bank_.c_str(), "PL");
    g_totals.schedule = schedule_;
    if (schedule_ == 0) {
      fw::dbi_rollback_savepointx();
      schedule_lost_ = true;
      return;
    }
  }
  // The payee's name when the supplier names a payee that is on file.
  std::string name = Text(supplier_row_, plsupp::kName, 33);
  const std::string payee = Field(supplier_row_, plsupp::kPayee, 9);
  if (!payee.empty()) {
    char pkey[16];
    std::snprintf(pkey, sizeof pkey, "%s", payee.c_str());
    std::vector<char> payee_row(plsupp::kRowLength + 1, '\0');
    if (ARead(suppliers_, fw::kReadDirect, pkey, 1, 0, payee_row.data(), plsupp::kRowLength) >= 0) {
      name = Text(payee_row.data(), plsupp::kName, 33);
    }
  }
  if (!pg_sched_det_write(schedule_, cheque.c_str(), std::string(first, 28).c_str(),
                          name.c_str(),
                          GetD(first, plcash::kCashValue), "PL")) {
    fw::dbi_rollback_savepointx();
    fw::printlog(fw::fmsg("pg_detail_not_written", supplier_.c_str(), pay_ref_.c_str(), nullptr),
                 nullptr);
    schedule_lost_ = true;
    return;
  }
  // Nothing can be pending here: the document's own release waited for
  // every write it sent ahead, and the schedule's writes run at once.
  fw::dbi_release_savepointx();
}

// One line of the cash-book posting file (CB_UPD).
void Engine::CashBookLine(const char* row, double payment, const std::string& account,
                          double pay_amount, const std::string& bank_currency,
                          double bank_amount) {
  if (cb_file_ == nullptr) return;
  // The ledger's period must have a start in the calendar: looked up once
  // for the posting, as neither the calendar nor the ledger's year changes
  // while it runs.
  if (!pl_period_dated_) {
    char start[16] = {};
    if (!ledger_period_dates(pl_period_.c_str(), start, "PL")) {
      fw::aborterr(fw::fmsg("no_per_date", nullptr));
    }
    pl_period_dated_ = true;
  }
  // In payment-currency mode the line carries the payment in the payment
  // currency, no base value, and its EMU detail line the bank's amount.
  const double base = pay_mode_ ? 0 : Base(payment);
  if (pay_mode_) payment = pay_amount;
  if (Zero(payment)) return;
  CbPostingLine l;
  l.bank = cb_bank_;
  const std::string year = Field(row, plcash::kYear, 5);
  l.period = (year.size() >= 2 ? year.substr(year.size() - 2) : year) +
             Pad2(Field(row, plcash::kPeriod, 3));
  const std::string cheque = Field(row, plcash::kReference, 12);
  l.reference = cheque.empty() || account == "BACS" ? Field(row, 14, 10) : cheque;
  l.date = Field(row, plcash::kEffDate, 9);
  l.source = "P/L";
  l.account = account;
  l.amount1 = pay_mode_ ? 0 : -base;
  l.amount2 = -payment;
  for (int i = 0; i < 3; ++i) l.anal[i] = Field(row, plcash::kCodes + 11 * i, 11);
  l.group_no = group_no_;
  l.batch = Text(row, 0, 6);
  l.pay_ref = Field(row, 14, 10);
  l.kind = bacs_ ? 'B' : 'C';
  std::fputs(cb_posting_line(l).c_str(), cb_file_);
  if (pay_mode_) std::fputs(cb_posting_emu_line(bank_currency.c_str(), -bank_amount).c_str(), cb_file_);
}

// ---------------------------------------------------------------------------
// Nominal lines

std::string Engine::Header(char year_ind) {
  if (group_no_.empty()) group_no_ = nl_group_no("pl");
  const std::string description =
      std::string(fw::fmsg("pl_period", pl_period_.c_str(), nullptr)).substr(0, 14);
  char line[128];
  // Column 47 "N": a failed nominal posting rolls the whole run back, so a
  // journal made from the file would be undone with it (and its pop-up
  // would name a journal that is not there); the documents stay unposted.
  std::snprintf(line, sizeof line, kHeaderFormat, "HEADER", batch_.c_str(), fw::Getsysdate(),
                description.c_str(), "N", std::string(1, year_ind).c_str(), "N", " ", 10, 10,
                group_no_.c_str());
  return line;
}

void Engine::PostNl(const SumcurrEntry& e, char rate_kind, const cur_conv* conv) {
  std::string year = e.year.empty() ? pl_year_.substr(0, 2) : e.year;
  std::string period = e.period.empty() ? pl_period_.substr(0, 2) : Pad2(e.period);
  int group = 0, index = 0;
  FILE* file = postfile_open(&split_files_, nl_year_.c_str(), year.c_str(), period.c_str(),
                             Header(' ').c_str(), Header('N').c_str(), base_name_.c_str(), &group,
                             &index);
  if (file == nullptr) {
    fw::printlog(fw::fmsg("postfile_period", e.code.c_str(), period.c_str(), nullptr), nullptr);
    ++g_totals.errors;
    lines_lost_ = true;
    return;
  }
  PostingDetail d;
  d.code = e.code;
  d.reference = e.reference;
  d.date = batch_date_;
  const std::string text = fw::fmsg("cash_post", nullptr);
  if (per_item_ || per_transaction_) {
    char description[64];
    std::snprintf(description, sizeof description, "%-8.8s : %-8.8s", e.party.c_str(), text.c_str());
    d.description = std::string(description).substr(0, 20);
  } else {
    d.description = text.substr(0, 20);
  }
  d.base = e.value;
  d.direct_warning = "N";
  d.origin = "PC";
  d.period = period;
  d.period_from = nl_period_;
  d.trans = e.trans;
  d.rept = 0;
  if (rate_kind == 'X') {
    double amount = 0;
    char acc_currency[8] = {};
    const std::string yy = year.size() >= 2 ? year.substr(year.size() - 2) : year;
    if (nl_amount_to_acc(&amount, pay_mode_ ? e.trans : 0, e.value, e.currency.c_str(),
                         e.code.c_str(), yy.c_str(),
                         curr_type_.c_str(), pl_period_.c_str(),
                         (e.date.empty() ? batch_date_ : e.date).c_str(), acc_currency) == 0) {
      d.rept = amount;
    }
  }
  d.posting_date = e.date.empty() ? batch_date_ : e.date;
  d.currency = e.currency;
  // In payment-currency mode an exchange line of the base currency is one
  // of the nominal ledger's base currency, its base amount both amounts.
  if (pay_mode_ && rate_kind == 'X' && (e.currency.empty() || e.currency == base_curr_)) {
    d.currency = nl_base_curr_;
    d.trans = e.value;
  }
  d.curr_type = curr_type_;
  d.rate = e.rate;
  d.rate_kind = std::string(1, rate_kind);
  d.rate_op = "/";
  d.anal_a = e.anal_a;
  d.anal_b = e.anal_b;
  d.anal_c = e.anal_c;
  std::string line = posting_detail_line(d);
  if (conversion_) {
    // The line's conversion follows it; a line whose conversion did not
    // travel with it takes the rate of its own amounts.
    const cur_conv c = conv != nullptr ? *conv : AmountConversion(e.currency, e.value, e.trans);
    char emu[128];
    std::snprintf(emu, sizeof emu, kEmuFormat, c.rate1, c.rate2, c.op1, c.op2, 0.0, 0.0, "", "");
    line += emu;
  }
  // To the file's consolidation list when one stands for it.
  split_lines_write(&split_files_, &conlists_, group, index, line);
}

// The lines of the totals list: control, withholding, bank, discount and
// exchange entries, each type in the list's key order; then the clawback
// lines and the VAT-on-cash lines.
void Engine::WriteNominal() {
  std::vector<const char*> types = {"2"};
  if (wht_) {
    types.push_back("5");
    if (wht_diff_) types.push_back("6");
  }
  types.push_back("1");
  // Discount and exchange-difference entries are written whatever the run's
  // totals of them: entries of opposite sign (or exchange differences the
  // rows' own totals do not show) may net to 0 over the run, and leaving
  // their lines out would unbalance the file.
  types.push_back("4");
  types.push_back("3");
  ClawLines discounts;
  std::map<std::string, cur_conv> discount_conv;
  for (const char* type : types) {
    bool first = true;
    SumcurrEntry e;
    while (sumcurr_next(&totals_, &first, &e, cont_post_.c_str())) {
      if (e.type != type) continue;
      if (claw_ && e.type == "4") {
        // The VAT clawed back leaves the discount for the VAT accounts.
        claw_discount_adjust(claw_lines_, &e.value, &e.trans, e.currency, e.period, e.year,
                             e.reference);
        if (!per_transaction_) {
          ClawLine l;
          l.type = "4";
          l.currency = e.currency;
          l.account = e.code;
          l.year = e.year;
          l.period = e.period;
          l.reference = e.reference;
          l.party = e.party;
          l.date = e.date;
          l.rate = e.rate;
          l.base = e.value;
          l.trans = e.trans;
          claw_disc_add(&discounts, l);
          // The discount list's key is the totals list's.
          if (const cur_conv* c = FindConv(entry_conv_, SumKey(e))) discount_conv[SumKey(e)] = *c;
          continue;
        }
      }
      // The list gives the amounts back reversed: a payment's "2" entries
      // debit the creditors control, its "1" entries credit the bank.
      PostNl(e, e.type == "3" ? 'X' : 'O', FindConv(entry_conv_, SumKey(e)));
    }
    if (claw_ && std::strcmp(type, "4") == 0) {
      for (const auto& [key, l] : discounts) {
        PostLine("4", l.currency, l.account, l.base, l.trans, l.rate, l.year, l.period, l.reference,
                 l.date, l.party, FindConv(discount_conv, key));
      }
      WriteClaw();
    }
  }
  WriteVat();
}

// One nominal line that does not come from the totals list.
void Engine::PostLine(const std::string& type, const std::string& currency,
                      const std::string& account, double base, double trans, double rate,
                      const std::string& year, const std::string& period,
                      const std::string& reference, const std::string& date,
                      const std::string& party, const cur_conv* conv) {
  SumcurrEntry e;
  e.type = type;
  e.currency = currency;
  e.code = account;
  e.value = base;
  e.trans = trans;
  e.rate = rate;
  e.rate_op = "/";
  e.year = year;
  e.period = period;
  e.reference = reference;
  if (per_item_ || per_transaction_) {
    e.date = date;
    e.party = party;
  }
  PostNl(e, 'O', conv);
}

// The clawback lines (summed per currency, account, year, period and
// reference unless nominal lines go per transaction).
void Engine::WriteClaw() {
  {
    ClawLines copy;
    std::map<std::string, cur_conv> copy_conv;
    for (const auto& [key, l] : claw_lines_) {
      if (per_transaction_) {
        PostLine("C", l.currency, l.account, l.base, l.trans, l.rate, l.year, l.period,
                 l.reference, l.date, l.party, FindConv(claw_conv_, key));
      } else {
        claw_copy_add(&copy, l);
        char copy_key[64];
        std::snprintf(copy_key, sizeof copy_key, "%-3.3s%-16.16s%-4.4s%-2.2s%-10.10s",
                      l.currency.c_str(), l.account.c_str(), l.year.c_str(), l.period.c_str(),
                      l.reference.c_str());
        if (const cur_conv* c = FindConv(claw_conv_, key)) copy_conv[copy_key] = *c;
      }
    }
    for (const auto& [key, l] : copy) {
      PostLine("C", l.currency, l.account, l.base, l.trans, l.rate, l.year, l.period, l.reference,
               l.date, l.party, FindConv(copy_conv, key));
    }
    claw_lines_.clear();
  }
}

// The VAT-on-cash lines.
void Engine::WriteVat() {
  for (const auto& [key, l] : vat_lines_) {
    PostLine("V", l.currency, l.account, l.base, l.trans, l.rate, l.year, l.period, l.reference,
             l.date, supplier_, FindConv(vat_conv_, key));
  }
  vat_lines_.clear();
}

void Engine::Report() {
  if (!totals_printed_) return;
  char b[9][32] = {};
  std::snprintf(b[0], 32, "%10d", g_totals.errors);
  std::snprintf(b[1], 32, "%10d", g_totals.missing);
  std::snprintf(b[2], 32, "%10d", g_totals.documents);
  std::snprintf(b[3], 32, "%20.5f", g_totals.cash);
  std::snprintf(b[4], 32, "%20.5f", g_totals.discount);
  std::snprintf(b[5], 32, "%20.5f",
                g_totals.cash + g_totals.discount + g_totals.exch_diff + g_totals.tax);
  std::snprintf(b[6], 32, "%20.5f", g_totals.exch_diff);
  // The withheld tax, and its differences, only where they are kept.
  if (wht_) std::snprintf(b[7], 32, "%20.5f", g_totals.tax);
  if (wht_diff_) std::snprintf(b[8], 32, "%20.5f", g_totals.tax_diff);
  fw::printfld("totals", "no_of_errors", b[0], "accounts_missing", b[1], "no_of_records", b[2],
               "total_cash", b[3], "total_disc", b[4], "total_posted", b[5], "total_exch_diff", b[6],
               "end_time", fw::Getsystime(), "tax_prompt", fw::fmsg("tax_prompt", nullptr),
               "total_tax", b[7], "total_tax_diff", b[8], nullptr);
}

int Engine::Run() {
  g_totals = PlcpstTotals{};
  if (!SetUp()) {
    close_all();
    DropVoteTable();
    return 0;
  }
  sumcurr_create(&totals_);
  fw::dbi_beginx();
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  log_ = fw::sysopen();
  // Every block of the run (the extended control accounts' "controls_missing"
  // included) is printed on the one log form "sys_form1": a second form
  // "sys_form2" under DA0331 would have nothing of its own to print.
  fw::useprint("sys_form1", log_);
  fw::printfld("posting", "batch_no", batch_.c_str(), "date", fw::Getsysdate(), "time",
               fw::Getsystime(), nullptr);
  if (nl_post_) group_no_ = nl_group_no("pl");
  if (cb_post_) {
    char name[16];
    std::snprintf(name, sizeof name, "plc%d.t", fw::uniqueno() % 100000);
    cb_name_ = fw::evalpath(work_dir_, name);
    cb_file_ = fw::topen(cb_name_.c_str(), "w");
    if (cb_file_ != nullptr && pay_mode_) std::fputs(" EMUHEADER\n", cb_file_);
    if (cb_file_ == nullptr) {
      // The cash-book posting file cannot be made (its directory is
      // missing or cannot be written): the cash book would be left out of
      // the run, so nothing is posted.
      fw::dbi_abortx();
      g_totals.failed_step = PostStep::kPostingFile;
      post_step_failed_log(batch_, PostStep::kPostingFile);
      fw::endprint("sys_form1");
      fw::sysclose(log_);
      sumcurr_close(&totals_);
      close_all();
      DropVoteTable();
      return 0;
    }
  }
  if (!DocumentLoop()) {
    // The one document asked for was refused: the transaction goes.
    fw::dbi_abortx();
    if (cb_file_ != nullptr) fw::tclose(cb_file_);
    cb_file_ = nullptr;
    if (!cb_name_.empty()) fw::tremove(cb_name_.c_str());
    fw::endprint("sys_form1");
    fw::sysclose(log_);
    sumcurr_close(&totals_);
    close_all();
    DropVoteTable();
    return 0;
  }
  char bacs_row[plcash::kFullLength] = {};
  if (bacs_) {
    char key[64];
    std::snprintf(key, sizeof key, "%s", batch_.c_str());
    ARead(cash_, fw::kReadDirect, key, 1, 0, nullptr, 0);
    plcash_sql_read_next(cash_, key, 0, bacs_row);
  }

  // The vote ledger first, from the work table of the documents posted. A
  // step that fails stops the later ones: the run is rolled back below.
  PostSteps steps;
  // The vote work table is made before the transaction and dropped in it:
  // a rolled-back run drops it again, or the batch's next run could not
  // make it.
  const std::string vote_path = vote_path_;
  if (vote_) {
    const int voted = vote_enhanced_
                          ? vl_posting_run("PP", batch_.c_str(), last_period_.c_str())
                          : vl_post("PP", batch_.c_str(), batch_bank_.c_str());
    if (voted != 0) steps.Fail(PostStep::kVoteLedger);
    fw::setapp("pl", "cash_entry", 10);
    DropVoteTable();
  }

  // Nominal posting of the split files.
  bool nl_ok = true;
  if (nl_post_ && !steps.ok()) {
    postfiles_abort(&split_files_);
    split_conlists_release(split_files_);
    for (auto& names : split_files_.names) {
      for (auto& name : names) {
        if (!name.empty()) fw::tremove(name.c_str());
      }
    }
  } else if (nl_post_) {
    WriteNominal();
    postfiles_abort(&split_files_);
    close_all();
    cash_ = items_ = suppliers_ = xref_ = index_ = cecont_ = nlmast_ = -1;
    std::string posted;
    if (g_keep_text) g_totals.nl_listed = split_conlists_text(split_files_, &conlists_);
    // The run posts document after document: the nominal routine keeps its
    // tables open until the run's close-all.
    nl_post_keep_tables();
    nl_ok = postfiles_close(&split_files_, "", &posted) != 0;
    // Lists the posting did not reach (it stopped early) are freed here.
    split_conlists_release(split_files_);
    for (auto& names : split_files_.names) {
      for (auto& name : names) {
        if (name.empty()) continue;
        if (g_keep_text) g_totals.nl_text += ReadFile(name);
        fw::tremove(name.c_str());
      }
    }
    fw::setapp("pl", "cash_entry", 10);
  }
  if (!nl_ok) steps.Fail(PostStep::kNominal);
  if (bands_lost_) steps.Fail(PostStep::kNominal);
  // A nominal line that found no file to go to is missing from the ledger
  // while its document is posted: the run does not stand.
  if (lines_lost_) steps.Fail(PostStep::kPostingFile);
  // A cheque posted as paid but missing from the payment schedule would
  // never be paid: the run does not stand.
  if (schedule_lost_) steps.Fail(PostStep::kPaymentSchedule);
  if (steps.ok() && cb_post_ && cb_file_ != nullptr) {
    if (bacs_ && !Zero(bacs_total_)) {
      PutD(bacs_row, plcash::kCashValue, bacs_total_);
      PutT(bacs_row, plcash::kReference, 12, "");
      // In payment-currency mode the total is the banks' amounts, in the
      // cash-book bank's currency.
      CashBookLine(bacs_row, bacs_total_, "BACS", bacs_total_,
                   cb_bank_currency_.empty() ? base_curr_ : cb_bank_currency_, bacs_total_);
    }
    fw::tclose(cb_file_);
    cb_file_ = nullptr;
    if (g_keep_text) g_totals.cb_text = ReadFile(cb_name_);
    close_all();
    g_totals.cb_result = batch_posting(cb_name_.c_str());
    if (g_totals.cb_result != 0) steps.Fail(PostStep::kCashBook);
    // The file is gone once posted; a file kept for refused lines belongs
    // to a run that is rolled back, and the batch posts again in full.
    fw::tremove(cb_name_.c_str());
    fw::setapp("pl", "cash_entry", 10);
  } else if (cb_file_ != nullptr) {
    fw::tclose(cb_file_);
    cb_file_ = nullptr;
    fw::tremove(cb_name_.c_str());
  }
  Report();
  fw::endprint("sys_form1");
  fw::sysclose(log_);
  sumcurr_close(&totals_);
  if (!steps.ok()) {
    // A posting step failed (the nominal ledger refused the run's postings,
    // or the vote ledger or the cash book could not be posted): nothing of
    // the run may stay, or the purchase ledger and the other ledgers would
    // disagree. The batch rows stay unposted for a later run.
    fw::dbi_abortx();
    g_totals.failed_step = steps.failed();
    if (!nl_ok) {
      g_totals.nl_failed = true;
      fw::printlog(fw::fmsg("nl_post_failed", batch_.c_str(), nullptr), nullptr);
    } else {
      post_step_failed_log(batch_, steps.failed());
    }
    close_all();
    if (!vote_path.empty()) fw::dbi_drop(vote_path.c_str(), 0);
    return 0;
  }
  // A company without the key gets it.
  if (!syskey_put("PLCSHPOST", "YES")) fw::syskey_write("PLCSHPOST", "YES");
  close_all();
  if (fw::dbi_commitx() < 0) {
    // The database refused the commit and took the run back: nothing of it
    // is posted, the batch rows stay unposted for a later run.
    g_totals.failed_step = PostStep::kNominal;
    post_step_failed_log(batch_, PostStep::kNominal);
    if (!vote_path.empty()) fw::dbi_drop(vote_path.c_str(), 0);
    return 0;
  }
  return -1;
}

}  // namespace

const PlcpstTotals& plcpst_last_totals() { return g_totals; }
void plcpst_keep_text(bool keep) { g_keep_text = keep; }

void plcpst_after_checks(std::function<void()> hook) { g_after_checks = std::move(hook); }

int plcpst_b_main(const char* batch_key, const char* filter, const char* bacs, int* counter,
                  int handle) {
  Engine engine(batch_key, filter, bacs, counter, handle);
  fw::saveapp();
  const int result = engine.Run();
  fw::restapp();
  return result;
}

int plcpst(const char* batch_key, const char* filter, const char* bacs, int* counter) {
  return plcpst_b_main(batch_key, filter, bacs, counter, -1);
}

int plcpst_cheque_check(const char* batch, const char* flag) {
  fw::saveapp();
  fw::setapp("pl", "cash_entry", 10);
  char batch6[8];
  std::snprintf(batch6, sizeof batch6, "%-6.6s", batch != nullptr ? batch : "");
  const int log = fw::sysopen();
  fw::useprint("sys_form1", log);
  fw::printfld("posting", "batch_no", batch6, "date", fw::Getsysdate(), "time", fw::Getsystime(),
               nullptr);
  fw::endprint("sys_form1");
  fw::sysclose(log);
  int result = -1;
  if (using_cbtrhist() != 0 && flag != nullptr && Upper(flag[0]) == 'N') {
    std::vector<char> row(plcash::kFullLength + 8, '\0');
    plcash_scan(batch6, row.data(), 0, 1, -1);
    while (result != 0 && plcash_scan(nullptr, row.data(), 0, 1, 0) == 1) {
      if (std::strncmp(row.data() + 24, "/001", 4) != 0) continue;
      std::vector<char> bank(cbbankrow::kRowLength + 8, '\0');
      const std::string code = Field(row.data(), plcash::kBank, 4);
      const std::string cheque = Field(row.data(), plcash::kReference, 12);
      if (cb_bank_from_key(code.c_str(), bank.data()) == 0) {
        result = 0;
      } else if (cheque.empty()) {
        fw::fpopmsg("missing_cheque_nos", nullptr);
        result = 0;
      } else if (cb_cheque_refused(cheque.c_str(),
                                   Field(bank.data(), cbbankrow::kCode, 17).c_str()) == 0) {
        result = 0;
      }
    }
  }
  fw::restapp();
  return result;
}

}  // namespace tp
