// Sales-ledger cash posting: the documents of the batch.
#include "cashbook/sl_cash_docs.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bills/bill_accounts.h"
#include "cashbook/sl_cash_letters.h"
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

double SlcEngine::Base(double amount) const { return R(amount / rate, local_dec); }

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
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%.24s/000", first);
  ARead(cash, fw::kReadDirect, k, 1, 0, nullptr, 0);
  for (;;) {
    std::vector<char> r(slcrow::kRowLength + 8, '\0');
    slcash_sql_readx_next(cash, k, 0, r.data(), nullptr, refund ? 1 : 0);
    if (*fw::Geterrcode() < 0 || std::strncmp(r.data(), first, 24) != 0) break;
    rows.push_back(std::move(r));
  }
  const FxDefinitionData* def = fx_definition_data(refund ? slcash::kRefundTable : slcash::kTable);
  first_x.assign(static_cast<size_t>(std::max(def != nullptr ? fx_x_size(*def) : 0,
                                              slcash::kExtLength)) + 8, '\0');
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
  doc_vat_lines.clear();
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
  CashBookDocument(rows[0].data());
  if (nl_post) {
    for (const SumcurrEntry& e : entries) sumcurr_add(&totals, e);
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
  // 2. Currency and decimals.
  dec = local_dec;
  foreign = !currency.empty() && currency != base_curr;
  if (foreign) {
    const int d = ce_curr_decimals(ce_cencur_handle(3, 0), currency.c_str());
    if (d >= 0) dec = d;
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
  const std::string cur = foreign ? currency : base_curr;
  for (int n = 1; n <= slcrow::kSlots; ++n) {
    const double c = amounts[n];
    if (Zero(c)) continue;
    line_claw += c;
    const double value = sign * R(c / rate, local_dec);
    const double trans = sign * R(c, dec);
    entries->push_back(Entry("5", cur, value, trans, rate, ic));
    entries->push_back(Entry("1", cur, -value, -trans, rate, nl_bank));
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
    const double a = R(GetD(row, slcrow::kAllocAmount + 8 * n), dec);
    if (da0370 && !VatOnCash(row, it.data(), ref, a)) return false;
    // What the document's earlier lines allocated to the same item counts
    // too: two lines together may not settle more than is outstanding.
    const int d = foreign ? dec : local_dec;
    double& earlier = allocated[k];
    const double outstanding =
        R(foreign ? GetD(it.data(), item::kOpen) : GetD(it.data(), item::kBaseOpen), d);
    earlier = R(earlier + a, d);
    if (slc_allocation_exceeds(outstanding, earlier)) {
      fw::printfld("amount_exceeded", "customer_num", customer.c_str(), "item_num", ref.c_str(),
                   nullptr);
      return false;
    }
  }
  return true;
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
    if (phase4) continue;

    // 2. Refunds: the remittance line.
    if (refund) slc_refund_line(this, row, i, n);
    // 3. Item detail.
    if (per_transaction) nominal_ref = ref.substr(0, 10);
    if (per_transaction || per_item) {
      for (int c = 0; c < 3; ++c) anal[c] = Field(row, slcrow::kCodes + 11 * c, 11);
    }
    // 5. Amounts.
    const double a = GetD(row, slcrow::kAllocAmount + 8 * n);
    const double d = GetD(row, slcrow::kDiscAmount + 8 * n);
    double q = 1;
    const double ib = GetD(i, item::kBase), ic = GetD(i, item::kAmount);
    const double ob = GetD(i, item::kBaseOpen), oc = GetD(i, item::kOpen);
    if (!Zero(R(ib, 9)) && !Zero(R(ic, 9))) {
      q = ic / ib;
    } else if (!Zero(ob) && !Zero(oc)) {
      q = oc / ob;
    }
    const double c = R(a / q, local_dec);
    const double kx = (a - d) / rate, sx = d / rate;
    const double kb = R(kx, local_dec), sb = R(sx, local_dec);
    bank_res += kx - kb;
    disc_res += sx - sb;
    const double x = R(c - (kb + sb), local_dec);
    const bool allowed_kind = Upper(row[slcrow::kDiscKind + 2 * n]) == 'A';
    const std::string cur = foreign ? currency : base_curr;
    if (!Zero(c)) entries->push_back(Entry("2", cur, sign * c, sign * R(a, dec), q, control));
    if (!Zero(kb)) {
      entries->push_back(Entry("1", cur, -sign * kb, -sign * R(a - d, dec), rate, nl_bank));
    }
    if (!Zero(sb)) {
      SumcurrEntry e = Entry("4", cur, -sign * sb, -sign * R(d, dec), rate,
                             Field(record, allowed_kind ? cecont::kAsd : cecont::kUsd, 17));
      if (claw || per_transaction) e.reference = ref.substr(0, 10);
      entries->push_back(e);
    }
    if (!Zero(x)) {
      SumcurrEntry e = Entry("3", nl_base_curr, -sign * x, -sign * x, 1,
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
  const std::string cur = Field(row, slcrow::kCurrency, 4);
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
  if (!Zero(R(exch, local_dec))) {
    own.push_back({slc_own_item_ref(doc_ref, 'E'), "EXD", item_sign * exch, 0, 0, 0, 'C', 0});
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
    const std::string closed_on = o.status == 'C' ? date : std::string();
    const int status =
        m == 0 && advance ? WriteAdvanceItem(r, closed_on) : WriteOwnItem(r, closed_on);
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
  if (refund) slc_refund_document_end(this, rows[0].data());
  return true;
}

// Writes one of the document's own items. Under switch DA0167 a closed item
// (`closed_on` not blank) carries its closing date in the interest extension
// of slitem.m; otherwise the item is written plainly. The write's status
// (below 0: the item exists).
int SlcEngine::WriteOwnItem(const char* r, const std::string& closed_on) {
  if (!da0167 || closed_on.empty()) return AWrite(items, r, item::kRowLength, 0);
  const FxDefinitionData* def = fx_definition_data(kItemTable);
  std::vector<char> x(static_cast<size_t>(def != nullptr ? fx_x_size(*def) : 0), '\0');
  const int at = fx_x_offset(kItemTable, "date_closed");
  if (at < 0 || static_cast<size_t>(at + 9) > x.size()) return AWrite(items, r, item::kRowLength, 0);
  PutT(x.data(), at, 9, closed_on);
  file_select_ext(kItemTable, 306, 0);  // slitemi.m
  return writex(kItemTable, items, r, x.data(), 0, item::kRowLength, static_cast<int>(x.size())) != 0
             ? 0
             : -1;
}

// Rewrites a settled item (read with lock). Under switch DA0167 an item
// the allocation closed (`closed_on` not blank) gets that closing date in its
// interest extension, whose other fields are read first and kept. The
// rewrite's status (below 0: failed).
int SlcEngine::RewriteSettledItem(const char* i, const std::string& closed_on) {
  const FxDefinitionData* def = fx_definition_data(kItemTable);
  const int at = fx_x_offset(kItemTable, "date_closed");
  std::vector<char> x(static_cast<size_t>(def != nullptr ? fx_x_size(*def) : 0), '\0');
  if (!da0167 || closed_on.empty() || at < 0 || static_cast<size_t>(at + 9) > x.size()) {
    return ARewrite(items, i, item::kRowLength, 0);
  }
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%.18s", i);
  std::vector<char> again(item::kRowLength + 8, '\0');
  file_select_ext(kItemTable, 306, 0);  // slitemi.m
  if (readx(kItemTable, items, 'D', 1, key, 1, again.data(), x.data(), 0, item::kRowLength,
            static_cast<int>(x.size())) == 0) {
    return -1;
  }
  PutT(x.data(), at, 9, closed_on);
  file_select_ext(kItemTable, 306, 0);
  return rewritex(kItemTable, items, i, x.data(), nullptr, item::kRowLength,
                  static_cast<int>(x.size())) != 0
             ? 0
             : -1;
}

void SlcEngine::DocumentEntries(const char* first, SlcEntries* entries) {
  if (!nl_post) return;
  const double amount = GetD(first, slcrow::kAmount);
  const double discount = GetD(first, slcrow::kDiscount);
  const double exch = GetD(first, slcrow::kExchDiff);
  const std::string cur = foreign ? currency : base_curr;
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
      const double value = sign * R(rest / rate, local_dec);
      entries->push_back(Entry("5", cur, value, sign * rest, rate, Field(cont, cecont::kIc, 17)));
      entries->push_back(Entry("1", cur, -value, -sign * rest, rate, nl_bank));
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
  const double ux = u / rate;
  const double ub = R(ux, local_dec);
  bank_res += ux - ub;
  if (!Zero(ub)) {
    entries->push_back(Entry("2", cur, sign * ub, sign * R(u, dec), rate, ca));
    entries->push_back(Entry("1", cur, -sign * ub, -sign * R(u, dec), rate, nl_bank));
  }
  // 5. The discount not spread over the lines.
  const double spread = discount - (allowed + unallowed);
  const double vb = R(spread / rate, local_dec);
  if (!Zero(vb)) {
    entries->push_back(Entry("2", cur, sign * vb, sign * R(spread, dec), rate, ca));
    entries->push_back(Entry("4", cur, -sign * vb, -sign * R(spread, dec), rate, asd));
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
      PutD(i, item::kBaseOpen, os_base);
      PutD(i, item::kOpen, os_cur);
      const bool closed = Zero(foreign ? os_cur : os_base);
      i[item::kOpenInd] = closed ? 'C' : 'O';
      // 4. Bills of exchange.
      const std::string type = Field(i, item::kType, 4);
      if (bills && type == "COP" && GetD(i, item::kAmount) > 0 && Zero(os_base)) {
        char account[24] = {};
        const std::string item_cur = Field(i, item::kCurrency, 4);
        cont_account("R", CustomerLevel().c_str(), Field(row, slcrow::kCategory, 4).c_str(),
                     item_cur.c_str(), "CA", account);
        const std::string item_control = Field(i, item::kControl, 17);
        cash_letter_done(i, item_control.c_str(), account);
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
        cm_jrn_lines(key, a, dec, "RJ", GetD(i, item::kBase), Field(i, item::kCurrency, 4).c_str());
      }
      // 6. A closed item leaves the item index.
      if (Upper(i[item::kOpenInd]) == 'C' && index >= 0) {
        char ikey[kMaxKeyLength + 1];
        std::snprintf(ikey, sizeof ikey, "%s", key);
        if (ARead(index, fw::kReadDirect, ikey, 1, 1, nullptr, 0) >= 0) AErase(index);
        fw::dbi_unlock(index);
      }
      if (RewriteSettledItem(i, Upper(i[item::kOpenInd]) == 'C' ? date : std::string()) < 0) {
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
