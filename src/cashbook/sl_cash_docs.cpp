// Sales-ledger cash posting: the documents of the batch.
#include "cashbook/sl_cash_docs.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bills/bill_accounts.h"
#include "cashbook/cb_posting.h"
#include "cashbook/sl_cash_letters.h"
#include "cashbook/sl_journal.h"
#include "cashbook/slc_engine.h"
#include "cashbook/slc_refund_print.h"
#include "extensions/fx_layout.h"
#include "foundation/currency.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "framework/dates.h"
#include "framework/files.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/sleep.h"
#include "framework/text.h"
#include "nominal/posting_file.h"
#include "posting/sl_credit_check.h"
#include "posting/sl_xref.h"
#include "posting/slitem.h"
#include "posting/tax_numbering.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/row_fields.h"
#include "table/rowops.h"

namespace tp {

namespace {

using rowf::Field;
using rowf::GetD;
using rowf::PutD;
using rowf::PutT;
namespace item = slitemrow;

constexpr int kDetailLength = 278;  // slcashd.m: the amount of slot n at 30 + 8 n
constexpr int kLockTries = 30;      // seconds an unattended run waits for a locked item
constexpr int kWhtSlots = 3;
constexpr int kWtaxRowLength = 223;  // cewtax.m: code (4), text (31), account (17)
constexpr int kWtaxAccount = 35;
constexpr int kItemTable = 76;  // slitem.m
// slcashx.m: kind (2) and batch row key (30), then the exchange difference
// in the payment currency and in the row's currency and the clawback amount
// in the payment currency.
constexpr int kPayAmountsLength = 56;
constexpr int kPayExchTrn = 32;
constexpr int kPayExchAcc = 40;
constexpr int kPayClaw = 48;

double R(double v, int decimals) { return fw::veskround(v, decimals); }
bool Zero(double v) { return std::fabs(v) < 1e-9; }
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
std::string Pad2(std::string s) { return s.size() == 1 ? "0" + s : s; }

// The 30 amounts of a cash detail row of slcashd.m (all 0 when missing).
std::vector<double> DetailAmounts(int handle, const char* key) {
  std::vector<double> amounts(slcrow::kSlots + 1, 0.0);
  if (handle < 0) return amounts;
  std::vector<char> row(kDetailLength + 8, '\0');
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%.28s", key);
  if (ARead(handle, fw::kReadDirect, k, 1, 0, row.data(), kDetailLength) < 0) return amounts;
  for (int n = 1; n <= slcrow::kSlots; ++n) amounts[n] = GetD(row.data(), 30 + 8 * n);
  return amounts;
}

// A conversion record filled with the given rates, leaving the shared one
// as it was.
cur_conv SlcConvSet(const std::string& target, const std::string& source, double rate1,
                    const std::string& op1, double rate2, const std::string& op2,
                    const std::string& date) {
  const cur_conv saved = *cur_conv_last();
  cur_conv_set(target.c_str(), source.c_str(), rate1, op1.c_str(), rate2, op2.c_str(),
               date.c_str(), "", 0, 0);
  const cur_conv made = *cur_conv_last();
  *cur_conv_last() = saved;
  return made;
}

// The key of a totals entry in the posting-totals list.
std::string SlcSumKey(const SumcurrEntry& e) {
  char key[64];
  std::snprintf(key, sizeof key, "%1.1s%-4.4s%-2.2s%-3.3s%-16.16s%-10.10s%-8.8s", e.type.c_str(),
                e.year.c_str(), e.period.c_str(), e.currency.c_str(), e.code.c_str(),
                e.reference.c_str(), e.party.c_str());
  return key;
}

// The extension columns of a sales item kept in its payment-currency row
// (slitemmc.m).
constexpr int kItemMcTable = 992;
constexpr int kItemEuroTable = 905;  // sliteme.m: the item's conversion rates
constexpr int kItemInterestTable = 306;  // slitemi.m: the closing date

int ItemXSize() {
  const FxDefinitionData* def = fx_definition_data(kItemTable);
  return def != nullptr ? fx_x_size(*def) : 0;
}
double ItemXD(const std::vector<char>& x, const char* name) {
  const int at = fx_x_offset(kItemTable, name);
  return at < 0 || static_cast<size_t>(at + 8) > x.size() ? 0 : GetD(x.data(), at);
}
std::string ItemXText(const std::vector<char>& x, const char* name, int width) {
  const int at = fx_x_offset(kItemTable, name);
  return at < 0 || static_cast<size_t>(at + width) > x.size() ? std::string()
                                                               : Field(x.data(), at, width);
}
void ItemXPutD(std::vector<char>* x, const char* name, double v) {
  const int at = fx_x_offset(kItemTable, name);
  if (at >= 0 && static_cast<size_t>(at + 8) <= x->size()) PutD(x->data(), at, v);
}
void ItemXPutT(std::vector<char>* x, const char* name, int width, const std::string& v) {
  const int at = fx_x_offset(kItemTable, name);
  if (at >= 0 && static_cast<size_t>(at + width) <= x->size()) PutT(x->data(), at, width, v);
}

}  // namespace

std::string slc_own_item_ref(const std::string& doc_ref, char letter) {
  std::string s = doc_ref.substr(0, 8);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s + "/" + letter;
}

bool slc_allocation_exceeds(double outstanding, double allocated) {
  if (outstanding > 0) return allocated > outstanding + 1e-9;
  if (outstanding < 0) return allocated < outstanding - 1e-9;
  return false;
}

std::string SlcEngine::CustomerLevel() const {
  return customer_row.size() > static_cast<size_t>(slcustpost::kControlGroup + 4)
             ? Field(customer_row.data(), slcustpost::kControlGroup, 4)
             : std::string();
}

// An amount of the document's row in base currency: through the payment
// currency in payment-currency mode, through the document's conversion
// record under DA0659, else divided by the row's rate.
double SlcEngine::Base(double amount) const {
  if (pay_mode) return PayBase(ToPay(amount));
  if (conversion && foreign) {
    cur_conv c = doc_conv;
    return cur_convert(amount, &c, local_dec);
  }
  return R(amount / rate, local_dec);
}

// Payment-currency mode: whether the item of `key` is held in the
// document's payment currency (its payment-currency row says so); its
// extension record into *x.
bool SlcEngine::HeldInPayCurrency(const char* key, std::vector<char>* x) const {
  x->assign(static_cast<size_t>(ItemXSize()) + 8, '\0');
  if (fx_x_offset(kItemTable, "trn_uamount") < 0) return false;
  std::vector<char> it(item::kRowLength + 8, '\0');
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%s", key);
  file_select_ext(kItemTable, kItemMcTable, 0);
  if (readx(kItemTable, items, 'D', 1, k, 0, it.data(), x->data(), 0, item::kRowLength,
            ItemXSize()) == 0) {
    return false;
  }
  const std::string cur = ItemXText(*x, "trn_currency", 4);
  const std::string pay = pay_curr.empty() ? base_curr : pay_curr;
  return Upper(ItemXText(*x, "mc_extension", 2).c_str()[0]) == 'Y' && cur == pay;
}

double SlcEngine::PayAlloc(const char* row, int slot) const {
  const int at = fx_x_offset(refund ? slcash::kRefundTable : slcash::kTable, "alloc_trn");
  for (size_t i = 0; i < rows.size() && i < rows_x.size(); ++i) {
    if (rows[i].data() != row) continue;
    if (at < 0 || static_cast<size_t>(at + 8 * slot + 8) > rows_x[i].size()) break;
    return GetD(rows_x[i].data(), at + 8 * slot);
  }
  return ToPay(GetD(row, slcrow::kAllocAmount + 8 * slot));
}

// A transaction amount of a totals entry: in the payment currency in
// payment-currency mode, else in the document's currency.
double SlcEngine::T(double amount) const {
  return pay_mode ? R(ToPay(amount), pay_dec) : R(amount, dec);
}

// The currency of the document's totals entries.
std::string SlcEngine::EntryCurrency() const {
  if (pay_mode) return pay_curr.empty() ? base_curr : pay_curr;
  return foreign ? currency : base_curr;
}

// An amount of the payment currency in base currency.
double SlcEngine::PayBase(double pay_amount) const {
  if (pay_curr.empty()) return R(pay_amount, local_dec);
  cur_conv c = doc_conv;
  return cur_convert(pay_amount, &c, local_dec);
}

// An amount of the row's currency in the payment currency (unchanged when
// the row is in the payment currency).
double SlcEngine::ToPay(double amount) const {
  const std::string row_cur = foreign ? currency : base_curr;
  const std::string pay = pay_curr.empty() ? base_curr : pay_curr;
  if (!pay_mode || row_cur == pay) return amount;
  cur_conv c = acc_conv;
  return cur_convert(amount, &c, pay_dec);
}

double SlcEngine::XD(const char* name, int slot) const {
  const int at = fx_x_offset(refund ? slcash::kRefundTable : slcash::kTable, name);
  if (at < 0 || static_cast<size_t>(at + 8 * slot + 8) > first_x.size()) return 0;
  return GetD(first_x.data(), at + 8 * slot);
}

std::string SlcEngine::XText(const char* name, int width) const {
  const int at = fx_x_offset(refund ? slcash::kRefundTable : slcash::kTable, name);
  if (at < 0 || static_cast<size_t>(at + width) > first_x.size()) return std::string();
  return Field(first_x.data(), at, width);
}

// The document's conversion records: the rates of its row's extension
// (a row without a rate of its own there converts at the row's rate).
void SlcEngine::Conversions(const char* first) {
  const cur_conv unit = SlcConvSet(base_curr, base_curr, 1, "*", 0, "", eff_date);
  doc_conv = acc_conv = unit;
  if (!conversion) return;
  double r1 = XD("exrate1"), r2 = XD("exrate2");
  std::string o1 = XText("exop1", 2), o2 = XText("exop2", 2);
  if (Zero(R(r1, 6))) {
    r1 = R(GetD(first, slcrow::kRate), 6);
    o1 = "/";
    r2 = 0;
    o2.clear();
  }
  if (Zero(r1)) r1 = 1;
  if (pay_mode) {
    const std::string pay = pay_curr.empty() ? base_curr : pay_curr;
    if (!pay_curr.empty()) doc_conv = SlcConvSet(base_curr, pay, r1, o1, r2, o2, eff_date);
    const std::string row_cur = foreign ? currency : base_curr;
    if (row_cur != pay) {
      double a1 = XD("trn_acc_rate1");
      if (Zero(R(a1, 6))) a1 = 1;
      acc_conv = SlcConvSet(pay, row_cur, a1, XText("trn_acc_op1", 2), XD("trn_acc_rate2"),
                            XText("trn_acc_op2", 2), eff_date);
    }
  } else if (foreign) {
    doc_conv = SlcConvSet(base_curr, currency, r1, o1, r2, o2, eff_date);
  }
}

// Payment-currency mode: the amounts of the document's first row kept in
// slcashx.m (none when it has no row there).
void SlcEngine::PayAmounts(const char* first) {
  pay_exch_trn = pay_exch_acc = pay_claw = 0;
  pay_claw_given = false;
  if (!pay_mode || pay_amounts < 0) return;
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%-2.2s%-30.30s", refund ? "R" : "C", std::string(first, 28).c_str());
  std::vector<char> r(kPayAmountsLength + 8, '\0');
  if (ARead(pay_amounts, fw::kReadDirect, k, 1, 0, r.data(), kPayAmountsLength) < 0) return;
  pay_exch_trn = GetD(r.data(), kPayExchTrn);
  pay_exch_acc = GetD(r.data(), kPayExchAcc);
  pay_claw = GetD(r.data(), kPayClaw);
  pay_claw_given = true;
}

// Keeps the conversion an entry of the document was computed with; it
// joins the run's when the document is accepted.
void SlcEngine::KeepConv(const SumcurrEntry& e, const cur_conv& conv) {
  if (conversion) doc_entry_conv[SlcSumKey(e)] = conv;
}

// The " EMU" line that follows a nominal line (DA0659): the conversion
// its entry travelled with, else the rate its own amounts make.
std::string SlcEngine::EmuLine(const SumcurrEntry& e) const {
  if (!conversion) return std::string();
  cur_conv c{};
  auto found = entry_conv.find(SlcSumKey(e));
  if (found != entry_conv.end()) {
    c = found->second;
  } else {
    double r = 1;
    std::string op = "*";
    sl_item_rate(e.currency, base_curr, e.value, e.trans, &r, &op);
    c = SlcConvSet(base_curr, e.currency.empty() ? base_curr : e.currency, r, op, 0, "", "");
  }
  char emu[160];
  std::snprintf(emu, sizeof emu, kEmuFormat, c.rate1, c.rate2, c.op1, c.op2, 0.0, 0.0, "", "");
  return emu;
}

// Payment-currency mode: the EMU detail line after a cash-book line, and
// the line's amounts kept for the batch lines of its payment currency.
void SlcEngine::CashBookEmu(FILE* file, const std::string& cur, double base, double amount) {
  if (file != nullptr) std::fputs(cb_posting_emu_line(cur.c_str(), amount).c_str(), file);
  auto& sums = cb_currencies[cur];
  sums.first += base;
  sums.second += amount;
}

// Payment-currency mode: the bank's currency (the base currency when
// blank) must be the bank currency the batch's first row was entered with
// (a row that names none was entered in the base currency).
bool SlcEngine::BankCurrencyMatches(const char* x, const std::string& bank_currency) const {
  const int at = fx_x_offset(refund ? slcash::kRefundTable : slcash::kTable, "bank_currency");
  std::string entered = at < 0 ? std::string() : Field(x, at, 4);
  if (entered.empty()) entered = base_curr;
  return (bank_currency.empty() ? base_curr : bank_currency) == entered;
}

SumcurrEntry SlcEngine::Entry(const char* kind, const std::string& cur, double value, double trans,
                              double entry_rate, const std::string& account) const {
  SumcurrEntry e;
  e.type = kind;
  e.currency = cur;
  e.value = value;
  e.trans = trans;
  e.rate = entry_rate;
  e.rate_op = "/";
  e.year = year;
  e.period = period;
  e.code = account;
  e.reference = nominal_ref;
  e.anal_a = anal[0];
  e.anal_b = anal[1];
  e.anal_c = anal[2];
  if (per_item || per_transaction) {
    e.date = eff_date;
    e.party = customer;
  }
  return e;
}

// ---------------------------------------------------------------------------
// The document

bool SlcEngine::ReadRows(const char* first) {
  rows.clear();
  rows_x.clear();
  const FxDefinitionData* def = fx_definition_data(refund ? slcash::kRefundTable : slcash::kTable);
  const size_t x_size =
      static_cast<size_t>(std::max(def != nullptr ? fx_x_size(*def) : 0, slcash::kExtLength)) + 8;
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%.24s/000", first);
  ARead(cash, fw::kReadDirect, k, 1, 0, nullptr, 0);
  for (;;) {
    std::vector<char> r(slcrow::kRowLength + 8, '\0');
    std::vector<char> x(x_size, '\0');
    slcash_sql_readx_next(cash, k, 0, r.data(), pay_mode ? x.data() : nullptr, refund ? 1 : 0);
    if (*fw::Geterrcode() < 0 || std::strncmp(r.data(), first, 24) != 0) break;
    rows.push_back(std::move(r));
    rows_x.push_back(std::move(x));
  }
  first_x.assign(x_size, '\0');
  std::vector<char> r(slcrow::kRowLength + 8, '\0');
  std::snprintf(k, sizeof k, "%.28s", first);
  slcash_sql_readx(cash, k, 0, r.data(), first_x.data(), refund ? 1 : 0);
  return !rows.empty();
}

bool SlcEngine::Document(const char* first_row) {
  if (!ReadRows(first_row)) return false;
  const char* first = rows[0].data();
  doc_ref = Field(first, 14, 10);
  currency = Field(first, slcrow::kCurrency, 4);
  year = Field(first, slcrow::kYear, 5);
  period = Pad2(Field(first, slcrow::kPeriod, 3));
  eff_date = Field(first, slcrow::kEffDate, 9);
  category = Field(first, slcrow::kCategory, 4);
  last_period = period;
  last_bank = Field(first, slcrow::kBank, 4);

  // The withheld taxes of the document (its first row's extension record).
  wht_sum = wht_sum_f = wht_diff_sum = 0;
  if (wht) {
    const int table = refund ? slcash::kRefundTable : slcash::kTable;
    auto xd = [&](const char* name, int i) {
      const int at = fx_x_offset(table, name);
      return at < 0 ? 0.0 : GetD(first_x.data(), at + 8 * i);
    };
    for (int i = 0; i < kWhtSlots; ++i) {
      const double w = xd("wtax_amount", i);
      if (w <= 0) continue;
      wht_sum += w;
      wht_sum_f += wht_diff ? xd("wtax_amountf", i) : w;
      if (wht_diff) wht_diff_sum += xd("wtax_exch", i);
    }
  }
  if (!Checks(first)) return false;

  // The passes over the allocation lines, row by row. Everything the
  // document adds to the run waits in `entries` until it is accepted.
  allowed = unallowed = net = doc_exch = bank_res = disc_res = line_claw = 0;
  doc_control.clear();
  allocated.clear();
  SlcEntries entries;
  doc_entry_conv.clear();
  doc_vat_lines.clear();
  // The item's extension tables are opened before the first savepoint: a
  // table first made inside one that is rolled back would be gone again.
  if (!ext_handles_open && (conversion || da0167)) {
    file_open_ext_handles(kItemTable);
    ext_handles_open = true;
  }
  doc_claw_lines.clear();
  fw::dbi_savepointx();
  for (auto& r : rows) {
    if (!phase4) ClawEntries(r.data(), &entries);
    if (!FirstPass(r.data(), &entries) || !SecondPass(r.data(), &entries)) {
      fw::dbi_rollback_savepointx();
      return false;
    }
  }
  if (!WriteOwnItems(first)) {
    fw::dbi_rollback_savepointx();
    return false;
  }
  DocumentEntries(first, &entries);
  if (!UpdatePass(&entries)) {
    fw::dbi_rollback_savepointx();
    return false;
  }
  fw::dbi_release_savepointx();
  // The refund's cheque and payment-schedule entry wait until the update
  // pass has accepted the document (it prints them before that pass): a
  // document refused there is rolled back, and would otherwise be paid
  // now and again by the run that posts it.
  if (refund) slc_refund_document_end(this, rows[0].data());
  CashBookDocument(rows[0].data());
  if (pay_mode) {
    for (const SumcurrEntry& e : entries) {
      if (e.type != "1") continue;
      run_bank_base -= e.value;
      run_bank_pay -= e.trans;
    }
  }
  if (nl_post) {
    for (const SumcurrEntry& e : entries) sumcurr_add(&totals, e);
    for (const auto& [key, conv] : doc_entry_conv) entry_conv[key] = conv;
  }
  vat_cash_lines_merge(&vat_lines, doc_vat_lines);
  for (const auto& [key, l] : doc_claw_lines) {
    auto found = claw_lines.find(key);
    if (found == claw_lines.end()) {
      claw_lines.emplace(key, l);
    } else {
      found->second.base += l.base;
      found->second.trans += l.trans;
    }
  }
  if (vote_table >= 0) {
    char vote_row[32] = {};
    std::memcpy(vote_row, first, 24);
    fw::dbi_write(vote_table, vote_row, 26, 0);
  }
  const double amount = GetD(first, slcrow::kAmount);
  run_cash += Base(amount);
  run_discount += Base(GetD(first, slcrow::kDiscount));
  run_exch += R(GetD(first, slcrow::kExchDiff), local_dec);
  run_tax += wht_sum;
  ++posted;
  return true;
}

bool SlcEngine::Checks(const char* first) {
  // 1. Already on file: the document's own item and its "/D" and "/E"
  // items, and the "/W" and "/F" items when the document will write them.
  std::vector<std::string> own = {doc_ref, slc_own_item_ref(doc_ref, 'D'),
                                  slc_own_item_ref(doc_ref, 'E')};
  if (wht && wht_sum > 0) {
    own.push_back(slc_own_item_ref(doc_ref, 'W'));
    if (wht_diff && !Zero(wht_diff_sum)) own.push_back(slc_own_item_ref(doc_ref, 'F'));
  }
  for (const std::string& ref : own) {
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%-8.8s%-10.10s", customer.c_str(), ref.c_str());
    if (ARead(items, fw::kReadDirect, k, 1, 0, nullptr, 0) >= 0) {
      fw::printfld("duplicate", "invoice_duplicate", customer.c_str(), "customer_duplicate",
                   doc_ref.c_str(), nullptr);
      return false;
    }
  }
  // 2. Currency, decimals and the cheque language of the payment
  // currency: in payment-currency mode the extension's payment currency;
  // otherwise the row's currency, whose rate lookup gives its language.
  dec = local_dec;
  cheque_lang.clear();
  foreign = !currency.empty() && currency != base_curr;
  if (foreign) {
    const int d = ce_curr_decimals(ce_cencur_handle(3, 0), currency.c_str());
    if (d >= 0) dec = d;
  }
  pay_curr.clear();
  pay_dec = local_dec;
  if (pay_mode) {
    pay_curr = XText("trn_currency", 4);
    if (pay_curr == base_curr) pay_curr.clear();
    if (!pay_curr.empty()) pay_dec = curr_decimals(pay_curr.c_str());
    cheque_lang = curr_language(pay_curr.empty() ? base_curr.c_str() : pay_curr.c_str());
  } else if (foreign) {
    const std::string yy = year.size() > 2 ? year.substr(year.size() - 2) : year;
    if (cur_rate_lookup(base_curr.c_str(), yy.c_str(), currency.c_str(), sl_curr_type.c_str(),
                        period.c_str(), eff_date.c_str(), "") == 0) {
      const cur_rate_rec* found = cur_rate_last();
      dec = found->decimals;
      cheque_lang = Field(found->further, 0, sizeof found->further);
    }
  }
  rate = R(GetD(first, slcrow::kRate), 6);
  if (Zero(rate)) rate = 1;
  // 3. Control accounts.
  std::memset(cont, 0, sizeof cont);
  std::memset(cont_ext, 0, sizeof cont_ext);
  if (nl_post && !phase4) {
    const std::string level = CustomerLevel();
    if (cecont < 0 || !cont_read("R", level.c_str(), category.c_str(), currency.c_str(), cont,
                                 cont_ext, cecont, "")) {
      if (da0331) {
        fw::printfld("controls_missing", "customer_number", customer.c_str(), "cash_item",
                     doc_ref.c_str(), nullptr);
      } else {
        fw::printlog(fw::fmsg("control_err", category.c_str(), currency.c_str(), nullptr), nullptr);
      }
      return false;
    }
    const char* multi_flag = multi ? "YES" : "NO";
    char bank[kMaxKeyLength + 1];
    std::snprintf(bank, sizeof bank, "%s", nl_bank.c_str());
    bool ok = multico_check(nlmast, "YES", bank, company.c_str(), multi_flag) != 0;
    ok = multico_check_all(cont, cont_ext, multi_flag, nlmast, company.c_str(), 0) != 0 && ok;
    if (!ok) return false;
  }
  // 4. The nominal reference.
  nominal_ref = per_item ? doc_ref : batch.substr(0, 6);
  for (auto& a : anal) a.clear();
  // 5. The conversion records.
  Conversions(first);
  PayAmounts(first);
  // 6. Refunds: the remittance header.
  if (refund) slc_refund_document_begin(this, first);
  return true;
}

// The VAT clawed back on the allocation lines of a row (its detail row of
// slcashd.m with "I" before the line number).
void SlcEngine::ClawEntries(const char* row, SlcEntries* entries) {
  if (Upper(row[slcrow::kDocClawFlag]) != 'Y' || Zero(GetD(row, slcrow::kDocClawAmount))) return;
  char key[32];
  std::snprintf(key, sizeof key, "%.28s", row);
  key[24] = 'I';
  const std::vector<double> amounts = DetailAmounts(cash_detail, key);
  const std::string ic = Field(cont, cecont::kIc, 17);
  const std::string cur = EntryCurrency();
  for (int n = 1; n <= slcrow::kSlots; ++n) {
    const double c = amounts[n];
    if (Zero(c)) continue;
    line_claw += c;
    const double value = sign * (conversion ? Base(c) : R(c / rate, local_dec));
    const double trans = sign * T(c);
    entries->push_back(Entry("5", cur, value, trans, rate, ic));
    KeepConv(entries->back(), doc_conv);
    entries->push_back(Entry("1", cur, -value, -trans, rate, nl_bank));
    KeepConv(entries->back(), doc_conv);
  }
}

bool SlcEngine::FirstPass(const char* row, SlcEntries*) {
  for (int n = 1; n <= slcrow::kSlots; ++n) {
    const std::string ref = Field(row, slcrow::kAllocRef + 12 * n, 12);
    if (ref.empty()) continue;
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%-8.8s%-10.10s", customer.c_str(), ref.c_str());
    std::vector<char> it(item::kRowLength + 8, '\0');
    if (ARead(items, fw::kReadDirect, k, 1, 0, it.data(), item::kRowLength) < 0 ||
        it[item::kOpenInd] == 'C') {
      fw::printfld("no_open_item", "customer_no_open", customer.c_str(), "item_no_open",
                   ref.c_str(), nullptr);
      return false;
    }
    double a = R(GetD(row, slcrow::kAllocAmount + 8 * n), dec);
    if (da0370 && !VatOnCash(row, it.data(), ref, a)) return false;
    // What the document's earlier lines allocated to the same item counts
    // too: two lines together may not settle more than is outstanding.
    int d = foreign ? dec : local_dec;
    double& earlier = allocated[k];
    double outstanding =
        R(foreign ? GetD(it.data(), item::kOpen) : GetD(it.data(), item::kBaseOpen), d);
    // Payment-currency mode: an item held in the payment currency compares
    // its payment-currency balance with the allocation in that currency.
    std::vector<char> ix;
    if (pay_mode && HeldInPayCurrency(k, &ix)) {
      d = pay_dec;
      a = R(PayAlloc(row, n), pay_dec);
      outstanding = R(ItemXD(ix, "trn_uamount"), pay_dec);
    }
    earlier = R(earlier + a, d);
    if (slc_allocation_exceeds(outstanding, earlier)) {
      fw::printfld("amount_exceeded", "customer_num", customer.c_str(), "item_num", ref.c_str(),
                   nullptr);
      return false;
    }
  }
  return true;
}

// The item ratio: currency amount over base amount of the item, else of
// its outstanding amounts, else 1.
double SlcEngine::ItemRatio(const char* i) const {
  const double ib = GetD(i, item::kBase), ic = GetD(i, item::kAmount);
  const double ob = GetD(i, item::kBaseOpen), oc = GetD(i, item::kOpen);
  if (!Zero(R(ib, 9)) && !Zero(R(ic, 9))) return ic / ib;
  if (!Zero(ob) && !Zero(oc)) return oc / ob;
  return 1;
}

// The item's own conversion record: its currency at the rate its amounts
// make.
cur_conv SlcEngine::ItemConv(const char* i) const {
  double item_rate = 1;
  std::string item_op = "*";
  const std::string item_cur = Field(i, item::kCurrency, 4);
  sl_item_rate(item_cur, base_curr, GetD(i, item::kBase), GetD(i, item::kAmount), &item_rate,
               &item_op);
  return SlcConvSet(base_curr, item_cur.empty() ? base_curr : item_cur, item_rate, item_op, 0, "",
                    eff_date);
}

// The base value of allocation `a` (document currency) on item `i`: at
// the item's ratio; under DA0659 a fixed-rate item converts at its own
// rate.
double SlcEngine::AllocBase(const char* i, double a) const {
  if (conversion && !pay_mode && Upper(i[item::kFixedRate]) == 'F') {
    cur_conv own = ItemConv(i);
    return cur_convert(a, &own, local_dec);
  }
  return R(a / ItemRatio(i), local_dec);
}

bool SlcEngine::SecondPass(const char* row, SlcEntries* entries) {
  for (int n = 1; n <= slcrow::kSlots; ++n) {
    const std::string ref = Field(row, slcrow::kAllocRef + 12 * n, 12);
    if (ref.empty()) continue;
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%-8.8s%-10.10s", customer.c_str(), ref.c_str());
    std::vector<char> it(item::kRowLength + 8, '\0');
    if (ARead(items, fw::kReadDirect, k, 1, 0, it.data(), item::kRowLength) < 0) return false;
    const char* i = it.data();

    // 1. The item's control account.
    std::string control = Field(i, item::kControl, 17);
    const std::string type = Field(i, item::kType, 4);
    const char* record = cont;
    const char* record_ext = cont_ext;
    char item_cont[cecont::kRowLength] = {};
    char item_ext[cecont::kExtLength] = {};
    if (nl_post && !phase4 && item_controls) {
      const std::string item_cat = Field(i, slcitem::kCategory, 4);
      if (!item_cat.empty() &&
          cont_read("R", CustomerLevel().c_str(), item_cat.c_str(), currency.c_str(), item_cont,
                    item_ext, cecont, "") &&
          multico_check_all(item_cont, item_ext, multi ? "YES" : "NO", nlmast, company.c_str(), 0)) {
        record = item_cont;
        record_ext = item_ext;
        if (type == "CSH" || type == "REF" || type == "JRN") control = Field(item_cont, cecont::kCa, 17);
      }
    }
    if (doc_control.empty() && !control.empty()) doc_control = control;
    if (control.empty()) control = Field(cont, cecont::kCa, 17);

    // 2. Refunds: the remittance line (in both generations).
    if (refund) slc_refund_line(this, row, i, n);
    if (phase4) continue;
    // 3. Item detail.
    if (per_transaction) nominal_ref = ref.substr(0, 10);
    if (per_transaction || per_item) {
      for (int c = 0; c < 3; ++c) anal[c] = Field(row, slcrow::kCodes + 11 * c, 11);
    }
    // 5. Amounts.
    const double a = GetD(row, slcrow::kAllocAmount + 8 * n);
    const double d = GetD(row, slcrow::kDiscAmount + 8 * n);
    const double q = ItemRatio(i);
    const double c = AllocBase(i, a);
    // The bank and discount sides: at the document's rate, the rounding
    // cut off kept for the document's residues; under DA0659 through the
    // conversion record (in payment-currency mode from the allocation in
    // the payment currency), without residues.
    const double a_pay = pay_mode ? PayAlloc(row, n) : a;
    const double d_pay = pay_mode ? ToPay(d) : d;
    double kb = 0, sb = 0;
    if (pay_mode) {
      kb = PayBase(a_pay - d_pay);
      sb = PayBase(d_pay);
    } else if (conversion) {
      kb = Base(a - d);
      sb = Base(d);
    } else {
      const double kx = (a - d) / rate, sx = d / rate;
      kb = R(kx, local_dec);
      sb = R(sx, local_dec);
      bank_res += kx - kb;
      disc_res += sx - sb;
    }
    const double x = R(c - (kb + sb), local_dec);
    const bool allowed_kind = Upper(row[slcrow::kDiscKind + 2 * n]) == 'A';
    const std::string cur = EntryCurrency();
    const int td = pay_mode ? pay_dec : dec;
    if (!Zero(c)) entries->push_back(Entry("2", cur, sign * c, sign * R(a_pay, td), q, control));
    if (!Zero(kb)) {
      entries->push_back(
          Entry("1", cur, -sign * kb, -sign * R(a_pay - d_pay, td), rate, nl_bank));
      KeepConv(entries->back(), doc_conv);
    }
    if (!Zero(sb)) {
      SumcurrEntry e = Entry("4", cur, -sign * sb, -sign * R(d_pay, td), rate,
                             Field(record, allowed_kind ? cecont::kAsd : cecont::kUsd, 17));
      if (claw || per_transaction) e.reference = ref.substr(0, 10);
      entries->push_back(e);
      KeepConv(e, doc_conv);
    }
    if (!Zero(x)) {
      // The difference is in the nominal base currency, or in the payment
      // currency in payment-currency mode, without a transaction amount.
      SumcurrEntry e = Entry("3", pay_mode ? cur : nl_base_curr, -sign * x,
                             pay_mode ? 0.0 : -sign * x, 1,
                             cont_acc_side("sl", record, record_ext, 0, x));
      // The document's currency travels in the date field: the nominal
      // line values the difference in the account's own currency by it.
      e.date = cur;
      entries->push_back(e);
    }
    (allowed_kind ? allowed : unallowed) += d;
    doc_exch += x;
    net += a - d;
  }
  return true;
}

// VAT on cash of a settled item whose VAT is due at payment (its VAT flag
// "P"): the paid share of its pending register entries moves into the
// register and into the document's VAT lines. False refuses the document
// (the register gives no protocol number).
bool SlcEngine::VatOnCash(const char* row, const char* it, const std::string& ref, double a) {
  VatCashItem vi;
  if (!vat_cash_item_read(kItemTable, items, it,
                          {item::kRowLength, item::kType, item::kYear, item::kPeriod,
                           item::kAmount, item::kOpen},
                          &vi)) {
    return true;
  }
  // The register entries are in the item's currency in payment-currency
  // mode, else in the row's.
  const std::string cur =
      pay_mode ? Field(it, item::kCurrency, 4) : Field(row, slcrow::kCurrency, 4);
  int result = kVatCashDone;
  VatCashCollection collection;
  vatreg_cash_entries(vi, refund ? -a : a, ref.c_str(), vat_part.c_str(), customer.c_str(),
                      cur.c_str(), "SL", local_dec, dec, prot_seq ? 1 : 0, eff_date.c_str(),
                      period.c_str(), year.c_str(), pend_vat.c_str(), vat_round.c_str(), &result,
                      &collection, batch.substr(0, 6).c_str());
  if (result == kVatCashDone) {
    vat_move_lines(&doc_vat_lines, &collection, year.c_str(), period.c_str(), eff_date.c_str(),
                   cur.c_str(), "/", rate, nominal_ref.c_str());
    return true;
  }
  const char* id = result == kVatCashBadProtocol ? "bad_vat_protocol"
                   : result == kVatCashBadCode   ? "invalid_vat_codes"
                                                 : "invalid_pending";
  fw::printfld("vat_protocol", "customer", customer.c_str(), "payment", doc_ref.c_str(),
               "error_message", fw::fmsg(id, nullptr), nullptr);
  return result != kVatCashBadProtocol;
}

// The VAT clawed back on a settled item (`claw` of the row's detail row):
// its clawback lines on the SLNLCLAW account and its register lines.
void SlcEngine::ClawLinesOf(const char* row, const char* it, const std::string& ref, double c) {
  ClawCall call;
  call.account = claw_account;
  call.rate = rate;
  call.paid = c;
  call.document = ref;
  call.decimals = dec;
  call.base_decimals = local_dec;
  call.party = customer;
  call.ledger = "SL";
  call.period = period;
  call.year = year;
  call.date = eff_date;
  call.nominal_ref = nominal_ref;
  call.currency = foreign ? currency : base_curr;
  call.payment_date = batch_date;
  call.batch_row = std::string(row, 28);
  call.item_ref = ref;
  call.document_value = GetD(it, item::kAmount);
  vat_cash_lines(call, &doc_claw_lines);
}

// ---------------------------------------------------------------------------
// Posting the document

bool SlcEngine::WriteOwnItems(const char* first) {
  const double amount = GetD(first, slcrow::kAmount);
  const double unallocated = GetD(first, slcrow::kUnallocated);
  const double discount = GetD(first, slcrow::kDiscount);
  const double exch = GetD(first, slcrow::kExchDiff);
  const std::string ca = Field(cont, cecont::kCa, 17);
  const std::string control = !phase4 ? (doc_control.empty() ? ca : doc_control) : doc_control;
  const std::string date = Field(first, slcrow::kCashDate, 10);
  // Refunds of method "C": the cheque number goes into the row.
  if (refund) {
    const std::string cheque = slc_refund_cheque_number(this, first);
    if (!cheque.empty()) PutT(rows[0].data(), slcrow::kCheque, 12, cheque);
  }
  struct Own {
    std::string ref, type;
    double base, trans, os_base, os_trans;
    char status;
    char letter;  // remittance line kind, or 0
  };
  std::vector<Own> own;
  const bool open = !Zero(R(unallocated, dec));
  own.push_back({doc_ref, refund ? "REF" : "CSH", item_sign * Base(amount), item_sign * amount,
                 open ? item_sign * Base(unallocated) : 0, open ? item_sign * unallocated : 0,
                 open ? 'O' : 'C', static_cast<char>(open ? 'b' : 0)});
  if (!Zero(R(discount, dec))) {
    own.push_back({slc_own_item_ref(doc_ref, 'D'), "DSC", item_sign * Base(discount),
                   item_sign * discount, 0, 0, 'C', 'c'});
  }
  if (wht && wht_sum > 0) {
    own.push_back({slc_own_item_ref(doc_ref, 'W'), "WHT", item_sign * wht_sum,
                   item_sign * wht_sum_f, 0, 0, 'C', 0});
    if (wht_diff && !Zero(wht_diff_sum)) {
      own.push_back({slc_own_item_ref(doc_ref, 'F'), "WSD", item_sign * wht_diff_sum, 0, 0, 0,
                     'C', 0});
    }
  }
  const size_t wht_end = own.size();  // the items up to the withholding block
  // In payment-currency mode the item also carries the difference in the
  // row's currency, and in the payment currency in its payment-currency row.
  const bool pay_exch = pay_mode && (!Zero(pay_exch_trn) || !Zero(pay_exch_acc));
  if (!Zero(R(exch, local_dec)) || pay_exch) {
    own.push_back({slc_own_item_ref(doc_ref, 'E'), "EXD", item_sign * exch,
                   pay_mode ? item_sign * R(pay_exch_acc, dec) : 0, 0, 0, 'C', 0});
  }
  std::vector<char> written(item::kRowLength + 8, '\0');
  for (size_t m = 0; m < own.size(); ++m) {
    const Own& o = own[m];
    std::vector<char> buf(item::kRowLength + 8, '\0');
    char* r = buf.data();
    std::snprintf(r, item::kKeyLength + 1, "%-8.8s%-10.10s", customer.c_str(), o.ref.c_str());
    PutT(r, item::kReference, 11, Field(first, slcrow::kCheque, 12));
    PutT(r, item::kInvoiceDate, 9, date);
    PutT(r, item::kDueDate, 9, date);
    PutT(r, item::kType, 4, o.type);
    PutD(r, item::kBase, o.base);
    PutD(r, item::kAmount, o.trans);
    PutD(r, item::kBaseOpen, o.os_base);
    PutD(r, item::kOpen, o.os_trans);
    r[item::kOpenInd] = o.status;
    r[item::kAfterInd] = ' ';
    PutT(r, item::kCurrency, 4, currency);
    PutT(r, item::kCustomer2, 9, customer);
    char day[16];
    std::snprintf(day, sizeof day, "%8d", fw::datchk(date.c_str()));
    PutT(r, item::kDayNumber, 9, day);
    PutT(r, item::kGroupNo, 11, group_no);
    PutT(r, item::kPostingDate, 9, eff_date);
    PutT(r, item::kYear, 5, year);
    PutT(r, item::kPeriod, 3, period);
    PutT(r, item::kControl, 17, o.type == "WHT" || o.type == "WSD" ? ca : control);
    PutT(r, slcitem::kCategory, 4, category);
    PutT(r, item::kBatch, 7, batch.substr(0, 6));
    if (m == 0) {
      for (int c = 0; c < 3; ++c) {
        PutT(r, item::kCodes + 11 * c, 11, Field(first, slcrow::kCodes + 11 * c, 11));
      }
    }
    // The item's currency fields: its fixed-rate flag and conversion rates
    // (DA0659), its payment-currency row (payment-currency mode).
    std::vector<char> x(static_cast<size_t>(ItemXSize()) + 8, '\0');
    std::vector<int> selected;
    if (conversion) {
      const bool fixed = foreign && std::string(cur_rate_fixed(base_curr.c_str(),
                                                               currency.c_str(),
                                                               eff_date.c_str())) == "Y";
      PutT(r, item::kFixedRate, 2, fixed ? "F" : " ");
      const bool own_rates = o.type == "CSH" || o.type == "REF" ||
                             ((o.type == "DSC" || o.type == "WHT") && (foreign || pay_mode));
      if (own_rates && o.type != "EXD") {
        ItemXPutD(&x, "exrate1", doc_conv.rate1);
        ItemXPutD(&x, "exrate2", doc_conv.rate2);
        ItemXPutT(&x, "exop1", 2, doc_conv.op1);
        ItemXPutT(&x, "exop2", 2, doc_conv.op2);
      }
      selected.push_back(kItemEuroTable);
    }
    if (pay_mode && (o.type == "CSH" || o.type == "REF" || o.type == "DSC" ||
                     (o.type == "EXD" && pay_exch))) {
      const bool own_doc = o.type == "CSH" || o.type == "REF";
      const double pay_amount = own_doc          ? XD("trn_amount")
                                : o.type == "DSC" ? XD("trn_discount")
                                                  : pay_exch_trn;
      ItemXPutT(&x, "mc_extension", 2, "Y");
      ItemXPutT(&x, "trn_currency", 4, pay_curr.empty() ? base_curr : pay_curr);
      ItemXPutT(&x, "bank_code", 4, batch_bank);
      ItemXPutT(&x, "bank_account", 17, XText("bank_account", 17));
      ItemXPutT(&x, "bank_currency", 4, XText("bank_currency", 4));
      if (own_doc) ItemXPutD(&x, "bank_amount", item_sign * XD("bank_amount"));
      ItemXPutD(&x, "trn_amount", item_sign * R(pay_amount, pay_dec));
      ItemXPutD(&x, "trn_uamount",
                own_doc && o.status == 'O' ? item_sign * R(XD("trn_unalloc"), pay_dec) : 0.0);
      if (own_doc) ItemXPutD(&x, "trn_discount", item_sign * R(XD("trn_discount"), pay_dec));
      selected.push_back(kItemMcTable);
    }
    const std::string closed_on = o.status == 'C' ? date : std::string();
    const int status = m == 0 && advance ? WriteAdvanceItem(r, closed_on, &x, selected)
                                         : WriteOwnItem(r, closed_on, &x, selected);
    if (!run_abort.empty()) return false;
    if (status < 0) {
      fw::printfld("duplicate", "invoice_duplicate", customer.c_str(), "customer_duplicate",
                   doc_ref.c_str(), nullptr);
      return false;
    }
    std::memcpy(written.data(), r, item::kRowLength);
    if (m == 0) sl_xref_update(cash, first, items);
    if (o.type == "WHT") {
      wtax_register(first, first_x.data(), nullptr, nullptr, "AR");
    }
    if (refund && o.letter != 0) slc_refund_item_line(this, first, written.data(), o.letter);
    // After the withholding block, whether or not it wrote an item,
    // refunds with remittances print a further discount line, dated and
    // typed by the last item held.
    if (refund && wht && m + 1 == wht_end) slc_refund_item_line(this, first, written.data(), 'c');
  }
  return true;
}

// Writes one of the document's own items. Under switch DA0167 a closed item
// (`closed_on` not blank) carries its closing date in the interest extension
// of slitem.m; otherwise the item is written plainly. The write's status
// (below 0: the item exists).
int SlcEngine::WriteOwnItem(const char* r, const std::string& closed_on, std::vector<char>* x,
                            const std::vector<int>& selected) {
  std::vector<int> tables = selected;
  const int at = fx_x_offset(kItemTable, "date_closed");
  if (da0167 && !closed_on.empty() && at >= 0 && static_cast<size_t>(at + 9) <= x->size()) {
    PutT(x->data(), at, 9, closed_on);
    tables.push_back(kItemInterestTable);
  }
  if (tables.empty()) return AWrite(items, r, item::kRowLength, 0);
  for (int t : tables) file_select_ext(kItemTable, t, 0);
  return writex(kItemTable, items, r, x->data(), 0, item::kRowLength, ItemXSize()) != 0 ? 0 : -1;
}

// Rewrites a settled item (read with lock). Under switch DA0167 an item
// the allocation closed (`closed_on` not blank) gets that closing date in its
// interest extension; in payment-currency mode an item held in the payment
// currency gets the balance of `mc` in its payment-currency row. The other
// fields of those rows are read first and kept. The rewrite's status
// (below 0: failed).
int SlcEngine::RewriteSettledItem(const char* i, const std::string& closed_on,
                                  const std::vector<char>* mc) {
  std::vector<char> x(static_cast<size_t>(ItemXSize()) + 8, '\0');
  const int at = fx_x_offset(kItemTable, "date_closed");
  const bool closing =
      da0167 && !closed_on.empty() && at >= 0 && static_cast<size_t>(at + 9) <= x.size();
  if (!closing && mc == nullptr) return ARewrite(items, i, item::kRowLength, 0);
  auto select = [&]() {
    if (closing) file_select_ext(kItemTable, kItemInterestTable, 0);
    if (mc != nullptr) file_select_ext(kItemTable, kItemMcTable, 0);
  };
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%.18s", i);
  std::vector<char> again(item::kRowLength + 8, '\0');
  select();
  if (readx(kItemTable, items, 'D', 1, key, 1, again.data(), x.data(), 0, item::kRowLength,
            ItemXSize()) == 0) {
    return -1;
  }
  if (closing) PutT(x.data(), at, 9, closed_on);
  if (mc != nullptr) ItemXPutD(&x, "trn_uamount", ItemXD(*mc, "trn_uamount"));
  select();
  return rewritex(kItemTable, items, i, x.data(), nullptr, item::kRowLength, ItemXSize()) != 0
             ? 0
             : -1;
}

void SlcEngine::DocumentEntries(const char* first, SlcEntries* entries) {
  if (!nl_post) return;
  const double amount = GetD(first, slcrow::kAmount);
  const double discount = GetD(first, slcrow::kDiscount);
  const double exch = GetD(first, slcrow::kExchDiff);
  const std::string cur = EntryCurrency();
  if (phase4) {
    // The accounts are given when the lines are written.
    nominal_ref.clear();
    const double amount_base = Base(amount), discount_base = Base(discount);
    const double exch_base = R(exch, local_dec);
    if (!Zero(amount_base)) {
      entries->push_back(Entry("2", cur, sign * amount_base, sign * amount, rate, ""));
      entries->push_back(Entry("1", cur, -sign * amount_base, -sign * amount, rate, ""));
    }
    if (!Zero(discount_base)) {
      entries->push_back(Entry("2", cur, sign * discount_base, sign * discount, rate, ""));
      entries->push_back(Entry("4", cur, -sign * discount_base, -sign * discount, rate, ""));
    }
    if (!Zero(exch_base)) {
      entries->push_back(Entry("2", cur, sign * exch_base, sign * exch_base, 1, ""));
      entries->push_back(Entry("3", cur, -sign * exch_base, -sign * exch_base, 1, ""));
    }
    return;
  }
  // 1. Reference and analysis codes of the document-level entries.
  nominal_ref = per_item || per_transaction ? doc_ref.substr(0, 10) : batch.substr(0, 6);
  for (int c = 0; c < 3; ++c) {
    anal[c] = per_item || per_transaction ? Field(first, slcrow::kCodes + 11 * c, 11) : "";
  }
  const std::string ca = Field(cont, cecont::kCa, 17);
  const std::string asd = Field(cont, cecont::kAsd, 17);
  // 2. The clawback not spread over the lines.
  const bool doc_claw =
      Upper(first[slcrow::kDocClawFlag]) == 'Y' && !Zero(GetD(first, slcrow::kDocClawAmount));
  const double claw_amount = doc_claw ? GetD(first, slcrow::kDocClawAmount) : 0;
  if (doc_claw) {
    const double rest = R(claw_amount - line_claw, dec);
    if (!Zero(rest)) {
      // In payment-currency mode the remainder in the payment currency:
      // from the document's clawback amount in that currency when it has
      // one, else from the remainder converted.
      const double rest_pay =
          !pay_mode        ? R(rest, dec)
          : pay_claw_given ? R(pay_claw - ToPay(line_claw), pay_dec)
                           : R(ToPay(rest), pay_dec);
      const double value =
          sign * (pay_mode ? PayBase(rest_pay) : conversion ? Base(rest) : R(rest / rate, local_dec));
      entries->push_back(
          Entry("5", cur, value, sign * rest_pay, rate, Field(cont, cecont::kIc, 17)));
      KeepConv(entries->back(), doc_conv);
      entries->push_back(Entry("1", cur, -value, -sign * rest_pay, rate, nl_bank));
      KeepConv(entries->back(), doc_conv);
    }
  }
  // 3. Withholding tax: the control account carries the tax withheld, the
  // tax code's account receives it; a difference goes to SLNLWEXD.
  if (wht && wht_sum > 0) {
    const int table = refund ? slcash::kRefundTable : slcash::kTable;
    const int taxes = AOpen(fw::evalpath(Key("CEFILESDD"), "cewtax.m").c_str(), nullptr,
                            fw::kOpenRead, nullptr, 1, 0);
    for (int i = 0; i < kWhtSlots; ++i) {
      const int at = fx_x_offset(table, "wtax_amount");
      const double w = at < 0 ? 0 : GetD(first_x.data(), at + 8 * i);
      if (w <= 0) continue;
      const int code_at = fx_x_offset(table, "wtax_code");
      char code[8] = {};
      if (code_at >= 0) std::snprintf(code, sizeof code, "%s", Field(first_x.data(), code_at + 4 * i, 4).c_str());
      std::string account;
      std::vector<char> tax(kWtaxRowLength + 8, '\0');
      if (taxes >= 0 && code[0] != '\0' &&
          ARead(taxes, fw::kReadDirect, code, 1, 0, tax.data(), kWtaxRowLength) >= 0) {
        account = Field(tax.data(), kWtaxAccount, 17);
      }
      entries->push_back(Entry("2", cur, sign * R(w, local_dec), sign * R(w, dec), rate, ca));
      entries->push_back(Entry("6", cur, -sign * R(w, local_dec), -sign * R(w, dec), rate, account));
    }
    if (wht_diff && !Zero(R(wht_diff_sum, local_dec))) {
      const double z = R(wht_diff_sum, local_dec);
      entries->push_back(Entry("2", nl_base_curr, sign * z, sign * z, 1, ca));
      entries->push_back(Entry("7", nl_base_curr, -sign * z, -sign * z, 1, wht_diff_account));
    }
    if (taxes >= 0) fw::dbi_close(taxes);
  }
  // 4. The unallocated part.
  const double u = amount - (net + claw_amount);
  double ub = 0;
  if (conversion) {
    ub = Base(u);
  } else {
    const double ux = u / rate;
    ub = R(ux, local_dec);
    bank_res += ux - ub;
  }
  if (!Zero(ub)) {
    entries->push_back(Entry("2", cur, sign * ub, sign * T(u), rate, ca));
    KeepConv(entries->back(), doc_conv);
    entries->push_back(Entry("1", cur, -sign * ub, -sign * T(u), rate, nl_bank));
    KeepConv(entries->back(), doc_conv);
  }
  // 5. The discount not spread over the lines.
  const double spread = discount - (allowed + unallowed);
  const double vb = conversion ? Base(spread) : R(spread / rate, local_dec);
  if (!Zero(vb)) {
    entries->push_back(Entry("2", cur, sign * vb, sign * T(spread), rate, ca));
    KeepConv(entries->back(), doc_conv);
    entries->push_back(Entry("4", cur, -sign * vb, -sign * T(spread), rate, asd));
    KeepConv(entries->back(), doc_conv);
  }
  // 6. Rounding residues.
  const double br = R(bank_res, local_dec), dr = R(disc_res, local_dec);
  if (!Zero(br)) entries->push_back(Entry("1", cur, -sign * br, 0, 1, nl_bank));
  if (!Zero(dr)) entries->push_back(Entry("4", cur, -sign * dr, 0, 1, asd));
  const double sum = R(br + dr, local_dec);
  if (!Zero(sum)) {
    entries->push_back(Entry("3", nl_base_curr, sign * sum, sign * sum, 1,
                             cont_acc_side("sl", cont, cont_ext, 0, sum)));
  }
  (void)exch;
}

bool SlcEngine::UpdatePass(SlcEntries* entries) {
  const std::string ca = Field(cont, cecont::kCa, 17);
  const std::string date = Field(rows[0].data(), slcrow::kCashDate, 10);
  for (auto& r : rows) {
    char* row = r.data();
    const std::vector<double> lower =
        claw ? DetailAmounts(cash_detail, row) : std::vector<double>(slcrow::kSlots + 1, 0.0);
    for (int n = 1; n <= slcrow::kSlots; ++n) {
      const std::string ref = Field(row, slcrow::kAllocRef + 12 * n, 12);
      if (ref.empty()) continue;
      const double a = GetD(row, slcrow::kAllocAmount + 8 * n);
      char key[kMaxKeyLength + 1];
      std::snprintf(key, sizeof key, "%-8.8s%-10.10s", customer.c_str(), ref.c_str());
      std::vector<char> it(item::kRowLength + 8, '\0');
      char* i = it.data();
      // Payment-currency mode: an item held in the payment currency moves
      // by the allocation in that currency.
      std::vector<char> ix;
      const bool held = pay_mode && HeldInPayCurrency(key, &ix);
      // 1. The item, with lock.
      int status = -8;
      for (int tries = 0; status == -8 || status == -6; ++tries) {
        char k[kMaxKeyLength + 1];
        std::snprintf(k, sizeof k, "%s", key);
        status = ARead(items, fw::kReadDirect, k, 1, 1, i, item::kRowLength);
        if (status >= 0) break;
        status = *fw::Geterrcode();
        if (status != -8 && status != -6) break;
        if (unattended) {
          if (tries + 1 >= kLockTries) {
            fw::printlog(fw::fmsg("slitem_locked", key, nullptr), nullptr);
            run_abort = "slitem_locked";
            return false;
          }
          fw::sleep_seconds(1);
        } else {
          fw::poplist(fw::fmsg("slitem_locked", key, nullptr), nullptr);
        }
      }
      if (status < 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", status);
        if (unattended) {
          fw::printlog(fw::fmsg("system_key_error", key, text, nullptr), nullptr);
          fw::printlog(fw::fmsg("cash_post_aborted", nullptr), nullptr);
        } else {
          fw::poplist(fw::fmsg("system_key_error", key, text, nullptr),
                      fw::fmsg("cash_post_aborted", nullptr), fw::fmsg("press_return", nullptr),
                      nullptr);
        }
        run_abort = "cash_post_aborted";
        return false;
      }
      // 2. Clawback amounts of the item.
      if (claw && Upper(row[slcrow::kClawFlag + 2 * n]) == 'Y') {
        const double c = lower[n];
        auto lowered = [&](int offset) {
          const double v = GetD(i, offset);
          PutD(i, offset, v > c ? R(v - c, dec) : 0);
        };
        lowered(slcitem::kClawback);
        for (int j = 0; j < 3; ++j) lowered(slcitem::kClawback2 + 8 * j);
        // 5. The clawback VAT lines of the paid item.
        if (!Zero(c)) ClawLinesOf(row, i, ref, c);
      }
      // The allocation's base value, at the item's amounts before they move.
      const double alloc_base = AllocBase(i, a);
      // 3. The outstanding amount moves by the allocation.
      const double move = refund ? a : -a;
      double os_base, os_cur;
      if (foreign) {
        os_cur = R(GetD(i, item::kOpen) + move, dec);
        const double ib = GetD(i, item::kBase), ic = GetD(i, item::kAmount);
        if (Zero(ic)) {
          os_base = os_cur = 0;
        } else {
          os_base = Zero(os_cur) ? 0 : R(ib / ic * os_cur, local_dec);
        }
      } else {
        os_base = R(GetD(i, item::kBaseOpen) + move, local_dec);
        os_cur = os_base;
      }
      bool closed = Zero(foreign ? os_cur : os_base);
      if (held) {
        const double a_pay = PayAlloc(row, n);
        const double total = ItemXD(ix, "trn_amount");
        const double left = R(ItemXD(ix, "trn_uamount") + (refund ? a_pay : -a_pay), pay_dec);
        ItemXPutD(&ix, "trn_uamount", left);
        closed = Zero(left);
        if (closed || Zero(total)) {
          os_base = os_cur = 0;
        } else {
          os_cur = R(GetD(i, item::kAmount) * left / total, dec);
          os_base = R(GetD(i, item::kBase) * left / total, local_dec);
        }
      }
      PutD(i, item::kBaseOpen, os_base);
      PutD(i, item::kOpen, os_cur);
      i[item::kOpenInd] = closed ? 'C' : 'O';
      // 4. Bills of exchange.
      const std::string type = Field(i, item::kType, 4);
      if (bills && type == "COP" && GetD(i, item::kAmount) > 0 && Zero(os_base)) {
        char account[24] = {};
        const std::string item_cur = Field(i, item::kCurrency, 4);
        cont_account("R", CustomerLevel().c_str(), Field(row, slcrow::kCategory, 4).c_str(),
                     item_cur.c_str(), "CA", account);
        const std::string item_control = Field(i, item::kControl, 17);
        // The item closes with its bill: a bill that stays locked, or whose
        // tables cannot be used, ends the run rolled back.
        const int letter = cash_letter_done(i, item_control.c_str(), account);
        if (letter == kLetterLocked || letter == kLetterFailed) {
          fw::printlog(fw::fmsg("cash_post_aborted", nullptr), nullptr);
          run_abort = letter == kLetterLocked ? "letter_locked" : "cash_post_aborted";
          return false;
        }
        i[item::kOpenInd] = 'C';
        i[slcitem::kBillStatus] = 'C';
        if (nl_post && !phase4) {
          // Two entries between the item's control account and the "CA"
          // account, valued at the item's outstanding amounts.
          const std::string cur = foreign ? currency : base_curr;
          SumcurrEntry e = Entry("2", cur, os_base, os_cur, rate, item_control);
          entries->push_back(e);
          e.code = account;
          e.value = -os_base;
          e.trans = -os_cur;
          entries->push_back(e);
        }
      }
      if (bills && !refund && using_da0417() && cm_item_has_letter(key, "R")) {
        // The schedule loses what this allocation is worth: its base value
        // at the item's rate, the item's own conversion record current.
        const cur_conv saved = *cur_conv_last();
        *cur_conv_last() = ItemConv(i);
        cm_jrn_lines(key, a, dec, "R", alloc_base, Field(i, item::kCurrency, 4).c_str());
        *cur_conv_last() = saved;
      }
      // 6. A closed item leaves the item index.
      if (Upper(i[item::kOpenInd]) == 'C' && index >= 0) {
        char ikey[kMaxKeyLength + 1];
        std::snprintf(ikey, sizeof ikey, "%s", key);
        if (ARead(index, fw::kReadDirect, ikey, 1, 1, nullptr, 0) >= 0) AErase(index);
        fw::dbi_unlock(index);
      }
      if (RewriteSettledItem(i, Upper(i[item::kOpenInd]) == 'C' ? date : std::string(),
                             held ? &ix : nullptr) < 0) {
        return false;
      }
      fw::dbi_unlock(items);
    }
    // 10. The row: posted, with the batch date and bank.
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%.28s", row);
    std::vector<char> locked(slcrow::kRowLength + 8, '\0');
    slcash_sql_readx(cash, k, 1, locked.data(), nullptr, refund ? 1 : 0);
    if (*fw::Geterrcode() < 0) return false;
    PutT(row, slcrow::kCashDate, 10, batch_date);
    PutT(row, slcrow::kBank, 4, batch_bank);
    row[slcrow::kPostFlag] = 'Y';
    if (!phase4) PutT(row, slcrow::kControl, 17, ca);
    slcash_sql_rewritex(cash, row, nullptr, refund ? 1 : 0);
    if (*fw::Geterrcode() < 0) return false;
    fw::dbi_unlock(cash);
  }
  (void)date;
  return true;
}

}  // namespace tp
