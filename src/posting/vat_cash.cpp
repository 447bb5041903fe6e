/*
 * Moves VAT between pending and due as items are paid, and claws VAT back on bills or invoices
 * through the same register. For VAT on cash, vatreg_cash_entries finds a document's register
 * entries, has vatreg_cash_share work out how much the payment releases, lowers the pending
 * amounts, writes new register lines and gathers the sums per VAT code; vat_move_lines then turns
 * that collection into pairs of posting lines and empties it. Bill items go through xref_bill_docs
 * and vatreg_cash_bill_entries, which call the same path once per document. vat_cash_lines does
 * the clawback side, and the small functions at the end handle VAT-inclusive amounts.
 */
#include "posting/vat_cash.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "foundation/vat_codes.h"
#include "extensions/fx_layout.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/text.h"
#include "posting/vat_register.h"
#include "table/catalogue.h"
#include "table/extension_rows.h"
#include "table/row_fields.h"
#include "table/rowops.h"

namespace tp {

namespace {

using rowf::Fmt;

double R(double v, int decimals) { return fw::veskround(v, decimals); }
// Amounts are compared with this tolerance, since sums and differences of doubles seldom come out
// at exactly 0.
bool Zero(double v) { return std::fabs(v) < 1e-9; }

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}
// A start beyond the end gives an empty string instead of the exception substr would throw; keys
// may be shorter than their full length because RegisterKeys cuts them at the first null.
std::string Cut(const std::string& s, size_t from, size_t width) {
  return from < s.size() ? Trim(s.substr(from, width)) : std::string();
}
// Clears the whole field first and copies at most size - 1 characters, so the field ends in a null
// and keeps nothing of the record it was copied from. `size` must be at least 1.
void Put(char* dest, size_t size, const std::string& text) {
  std::memset(dest, 0, size);
  std::memcpy(dest, text.data(), std::min(text.size(), size - 1));
}
double GetD(const char* row, int at) {
  double v = 0;
  std::memcpy(&v, row + at, sizeof v);
  return v;
}
void PutD(char* row, int at, double v) { std::memcpy(row + at, &v, sizeof v); }
// Zero counts as positive, so an amount multiplied by its sign is not lost.
double Sign(double v) { return v < 0 ? -1 : 1; }

constexpr int kScanSlot = 1;
constexpr int kLockSlot = 4;  // an update slot of the register table

// cecpvat.m, the VAT of the bills behind bill items: key (bill reference
// 10, VAT code 3, ledger 2), the document behind the bill and its
// transaction type, its net amount and the VAT still pending.
constexpr int kCecpvatTable = 474;
constexpr int kCecpvatLength = 79;
// Ten characters of bill reference, three of VAT code and two of ledger; the ledger is therefore
// cut out at position 13 below.
constexpr int kBillKeyLength = 15;
constexpr int kBillDocument = 16;     // 11
constexpr int kBillTranType = 27;     // 4
constexpr int kBillNetTrans = 39;     // double
constexpr int kBillPendBase = 63;     // double
constexpr int kBillPendTrans = 71;    // double

// The keys of the register rows whose first `prefix.size()` characters are
// `prefix` (key index 1 of `table`), in key order.
std::vector<std::string> RegisterKeys(int table, const std::string& prefix, int key_length) {
  // The keys are gathered in full before a caller touches a row, so rewriting rows afterwards
  // cannot disturb the walk.
  std::vector<std::string> keys;
  std::vector<char> row(static_cast<size_t>(std::max(file_reclen(table), 300)) + 1, '\0');
  char key[128] = {};
  std::snprintf(key, sizeof key, "%s", prefix.c_str());
  file_findkey(table, kScanSlot, 'D', 1, key);
  // Set again so that the walk starts from the prefix, whatever the positioning call left in the
  // buffer.
  std::snprintf(key, sizeof key, "%s", prefix.c_str());
  while (file_read(table, kScanSlot, 'N', 1, key, 0, row.data(), 0) == 1) {
    if (std::strncmp(row.data(), prefix.c_str(), prefix.size()) != 0) break;
    keys.emplace_back(row.data(), strnlen(row.data(), static_cast<size_t>(key_length)));
  }
  return keys;
}

}  // namespace

VatCashShare vatreg_cash_share(const char* mode, double pending_trans, double pending_base,
                               double net, double full, double outstanding, double paid,
                               int decimals, int base_decimals) {
  // ALL releases the whole pending VAT on any payment, END does so once the item is settled, and
  // PART releases it in proportion to the payment. With 20 pending on an item of 120, a payment of
  // 30 gives 20 under ALL, nothing under END and 5 under PART. Another mode returns the empty
  // share.
  VatCashShare s;
  const char* m = mode != nullptr ? mode : "";
  // Paid in full: nothing is outstanding after this payment.
  const bool settled = Zero(R(std::fabs(outstanding) - std::fabs(paid), decimals));
  // `outstanding` is the amount before this payment, so the item is settled when both are equal in
  // size, whatever their signs.
  const bool all = std::strcmp(m, "ALL") == 0 ? !Zero(paid) : settled;
  if (std::strcmp(m, "ALL") == 0 || std::strcmp(m, "END") == 0) {
    if (!all) return s;
    s.trans = pending_trans;
    s.base = pending_base;
  } else if (std::strcmp(m, "PART") == 0) {
    if (Zero(R(full, 6))) return s;
    // The last payment takes what is left rather than a computed share, so rounding differences of
    // earlier part payments do not stay pending.
    if (settled) {
      s.trans = pending_trans;
      s.base = pending_base;
    } else {
      const double share = paid / full;
      // The cap keeps a rounded share from exceeding what is pending. Part shares come out
      // positive while the settled case keeps the sign, so the caller takes absolute values.
      s.trans = std::min(R(std::fabs(pending_trans * share), decimals), std::fabs(pending_trans));
      s.base = std::min(R(std::fabs(pending_base * share), base_decimals), std::fabs(pending_base));
    }
  } else {
    return s;
  }
  // The net follows the payment in each mode that gets here: a net of 100 on an item of 120 with
  // 30 paid gives 25. An item amount of 0 leaves it at its default, as it cannot be divided by.
  if (!Zero(R(full, 6))) s.net_trans = R(std::fabs(net * paid / full), decimals);
  s.moved = !Zero(s.trans) || !Zero(s.base);
  return s;
}

ClawAmounts claw_code_amounts(bool sales, double gross, double net, double vat_rate,
                              double non_recoverable, double paid, double total, double rate,
                              int decimals, int base_decimals) {
  // Sales example: gross 120, net 100, rate 20, paid 60 of a total of 120. The unpaid part is 60
  // and holds 10 of VAT, so 20 - 10 = 10 is the VAT of the payment, and 10 * 100 / 20 = 50 its
  // net.
  ClawAmounts a;
  if (Zero(rate)) rate = 1;
  // Both are divisors further down; with either at zero the amounts stay at their defaults.
  if (Zero(total) || Zero(vat_rate)) return a;
  double f;
  if (sales) {
    const double unpaid = gross - std::fabs(paid) * gross / total;
    const double vat = gross - net;
    if (Zero(R(vat, 2))) return a;
    const double unpaid_vat = unpaid - 100 * unpaid / (100 + vat_rate);
    f = vat - unpaid_vat;
    if (paid < 0) f = -f;
  } else {
    // Purchases work from the net and leave out the non-recoverable VAT: half paid, net 100 at 20
    // with 5 non-recoverable gives -(0.5) * (20 - 5) = -7.5. The sign is opposite to that of the
    // payment, and vat_cash_lines turns it for the register.
    f = -(paid / total) * (vat_rate / 100 * net - non_recoverable);
  }
  // Base amounts are derived from the unrounded VAT, so each figure is rounded once and not on top
  // of another rounding.
  const double f_base = f / rate;
  a.net = R(f * 100 / vat_rate, decimals);
  a.net_base = R(f_base * 100 / vat_rate, base_decimals);
  a.vat = R(f, decimals);
  a.vat_base = R(f_base, base_decimals);
  return a;
}

// ---------------------------------------------------------------------------
// VAT on cash

void vatreg_cash_list_add(VatCashCollection* collection, const char* vatcode, double base,
                          double trans, const char* pending_account, const char* vat_account,
                          const char* currency) {
  // One entry per trimmed VAT code. The first call for a code fixes its currency and accounts;
  // later calls add their amounts and their other arguments are ignored.
  const std::string code = Trim(vatcode ? vatcode : "");
  auto found = collection->find(code);
  if (found == collection->end()) {
    VatCashEntry e;
    e.vatcode = code;
    e.currency = Trim(currency ? currency : "");
    e.pending_account = Trim(pending_account ? pending_account : "");
    e.vat_account = Trim(vat_account ? vat_account : "");
    found = collection->emplace(code, e).first;
  }
  found->second.base += base;
  found->second.trans += trans;
}

namespace {
// The fixed widths keep neighbouring fields from running together. Date, operator and rate are not
// part of the key, so lines that differ in those alone are summed and keep the values of the
// first.
std::string MoveKey(const VatCashLine& l) {
  return Fmt("%c%-3.3s%-16.16s%-4.4s%-2.2s%-10.10s", l.side, l.currency.c_str(), l.account.c_str(),
             l.year.c_str(), l.period.c_str(), l.reference.c_str());
}
void AddLine(VatCashLines* lines, const VatCashLine& l) {
  const std::string key = MoveKey(l);
  auto found = lines->find(key);
  if (found == lines->end()) {
    lines->emplace(key, l);
  } else {
    found->second.base += l.base;
    found->second.trans += l.trans;
  }
}
}  // namespace

void vat_move_lines(VatCashLines* lines, VatCashCollection* collection, const char* year,
                    const char* period, const char* date, const char* currency, const char* op,
                    double rate, const char* reference) {
  // Each code gives two lines with opposite amounts: 20 of VAT gives -20 on the VAT account (side
  // 'P') and +20 on the pending account (side 'N'), so a pair sums to zero. The currency is the
  // one passed in, not the one kept in the entry.
  for (const auto& [code, e] : *collection) {
    for (char side : {'P', 'N'}) {
      VatCashLine l;
      l.side = side;
      l.currency = Trim(currency ? currency : "");
      l.account = side == 'P' ? e.vat_account : e.pending_account;
      l.year = Trim(year ? year : "");
      l.period = Trim(period ? period : "");
      l.reference = Trim(reference ? reference : "");
      l.date = Trim(date ? date : "");
      l.op = op ? op : "/";
      l.rate = rate;
      l.base = side == 'P' ? -e.base : e.base;
      l.trans = side == 'P' ? -e.trans : e.trans;
      AddLine(lines, l);
    }
  }
  // Emptied so that a second call does not post the same VAT again.
  collection->clear();
}

void vat_cash_lines_merge(VatCashLines* to, const VatCashLines& from) {
  // The key is formed again from the line itself, so equal lines of both maps fall together.
  for (const auto& [key, l] : from) AddLine(to, l);
}

int vatreg_cash_entries(const VatCashItem& item, double paid, const char* reference,
                        const char* mode, const char* party, const char* currency,
                        const char* ledger, int base_decimals, int decimals, int prot_check,
                        const char* date, const char* period, const char* year,
                        const char* pending_default, const char* round_mode, int* result,
                        VatCashCollection* collection, const char* batch) {
  *result = kVatCashDone;
  // Runs in stages: find the document, collect its register keys, then take the entries one at a
  // time under lock. An entry with a bad code or no pending account is passed over with its reason
  // left in *result, while the others still go on; the return value tells whether something was
  // moved.
  const std::string m = Trim(mode ? mode : "");
  const std::string led = Trim(ledger ? ledger : "");
  if (m == "NONE" || (led != "SL" && led != "PL")) return 0;
  const std::string ref = Trim(reference ? reference : "");
  // A bill item stands for the document behind the bill: its entries are
  // found through the bill's VAT rows, whose pending VAT the payment moves.
  const bool bill = item.type == "COP";
  std::string document = ref, tran_type = item.type;
  if (bill) {
    bool found = false;
    for (const std::string& k : RegisterKeys(kCecpvatTable, Fmt("%-10.10s", ref.c_str()),
                                             kBillKeyLength)) {
      // The prefix covers the bill reference alone, so rows of the other ledger can turn up. The
      // first readable row of the right ledger supplies the document and its type.
      if (Cut(k, 13, 2) != led) continue;
      std::vector<char> row(kCecpvatLength + 8, '\0');
      char key[32];
      std::snprintf(key, sizeof key, "%s", k.c_str());
      if (file_read(kCecpvatTable, kScanSlot, 'D', 1, key, 0, row.data(), 0) != 1) continue;
      document = Trim(std::string(row.data() + kBillDocument, strnlen(row.data() + kBillDocument, 11)));
      tran_type = Trim(std::string(row.data() + kBillTranType, strnlen(row.data() + kBillTranType, 4)));
      found = true;
      break;
    }
    if (!found) return 0;
  }
  const char* letters = led == "SL" ? "R " : "P ";
  // Purchase VAT enters the collection with the opposite sign to sales VAT; credit notes turn it
  // once more below.
  const double sign = led == "SL" ? 1 : -1;
  const std::string wd = Trim(fw::Get_wdname());
  const std::string search =
      Fmt("%-2.2s%-2.2s%-8.8s%-2.2s%-3.3s%-10.10s%-8.8s%-3.3s%-3.3s%-10.10s", item.year.c_str(),
          item.period.c_str(), wd.c_str(), led.c_str(), tran_type.c_str(), document.c_str(),
          Trim(party ? party : "").c_str(), Trim(currency ? currency : "").c_str(),
          item.reg.c_str(), item.protno.c_str());
  // The entries of the document: the register key with the VAT code left
  // out (characters 13-15) equals the search key. With currency conversion
  // (DA0659) the currency is left out as well: the document's entries of
  // every currency are taken.
  const bool any_currency = using_da0659() != 0;
  const std::string base_currency = any_currency ? Trim(syskey_val("BASECURR", "01")) : std::string();
  constexpr size_t kSearchCurrency = 35;  // the currency's place in the search key
  // The first 12 characters (year, period and the 8-character name) serve as the prefix of the
  // register walk, and the rest is compared in memory, because the VAT code stands between the two
  // in the register key.
  std::string wanted = search.substr(12);
  if (any_currency) wanted.replace(kSearchCurrency - 12, 3, "   ");
  std::vector<std::string> keys;
  for (const std::string& k : RegisterKeys(kCevatrgTableNo, search.substr(0, 12), kVatrgKeyLength)) {
    std::string rest = k;
    // Padding restores the blanks of a key that was cut short, so that the fixed positions and the
    // comparison hold. What follows the compared length in the register key is free to differ.
    rest.resize(kVatrgKeyLength, ' ');
    rest = rest.substr(15);
    if (rest.size() < wanted.size()) rest.resize(wanted.size(), ' ');
    // Blanked on both sides, so the comparison ignores it.
    if (any_currency) rest.replace(kSearchCurrency - 12, 3, "   ");
    if (rest.compare(0, wanted.size(), wanted) == 0) keys.push_back(k);
  }
  // The register keeps two-digit years: "2031" becomes "31", while a shorter year is taken as it
  // is.
  const std::string yy = Trim(year ? year : "").size() >= 4 ? std::string(year + 2, 2)
                                                             : Trim(year ? year : "");
  std::string protocol;  // the new protocol number, taken for the first entry moved
  int moved = 0;
  for (const std::string& k : keys) {
    std::vector<char> row(kCevatrgRowLength + 20, '\0');
    char key[80];
    std::snprintf(key, sizeof key, "%s", k.c_str());
    // From here on each way out of the loop body has to release this row, and the bill's row as
    // well once that is read; keep this in mind when adding a `continue`.
    if (file_read(kCevatrgTableNo, kLockSlot, 'D', 1, key, 1, row.data(), 0) != 1) continue;
    VatregRecord r{};
    vatreg_rowx_to_record(&r, row.data(), nullptr);
    cevat_row code_row{};
    vat_code_x ext{};
    if (vat_code_read(r.vatcode, &code_row, 0, 0, letters, &ext) == 0) {
      file_unlock(kCevatrgTableNo, kLockSlot);
      *result = kVatCashBadCode;
      continue;
    }
    // With a collection the amounts are to be posted per VAT code, so the code's own pending
    // account is used; without one the caller's default has to be there.
    std::string pending = collection != nullptr ? Trim(std::string(ext.pending_account, strnlen(ext.pending_account, 16)))
                                                : Trim(pending_default ? pending_default : "");
    if (pending.empty()) {
      file_unlock(kCevatrgTableNo, kLockSlot);
      *result = kVatCashNoPending;
      continue;
    }
    // A bill's payment moves what is pending of the bill's share.
    std::vector<char> bill_row(kCecpvatLength + 8, '\0');
    if (bill) {
      char bill_key[32];
      std::snprintf(bill_key, sizeof bill_key, "%-10.10s%-3.3s%-2.2s", ref.c_str(),
                    Trim(r.vatcode).c_str(), led.c_str());
      if (file_read(kCecpvatTable, kLockSlot, 'D', 1, bill_key, 1, bill_row.data(), 0) != 1) {
        file_unlock(kCecpvatTable, kLockSlot);
        file_unlock(kCevatrgTableNo, kLockSlot);
        continue;
      }
    }
    const double entry_base = GetD(row.data(), kVatrgPendingBase);
    const double entry_trans = GetD(row.data(), kVatrgPendingTrans);
    // A bill may cover part of a document, so the share is worked out from the bill's own pending
    // VAT, while the entry's amounts are kept aside to be lowered by the same sum.
    const double pend_base = bill ? GetD(bill_row.data(), kBillPendBase) : entry_base;
    const double pend_trans = bill ? GetD(bill_row.data(), kBillPendTrans) : entry_trans;
    const double net = bill ? GetD(bill_row.data(), kBillNetTrans) : r.nettran;
    // With currency conversion an entry's VAT is rounded to its own
    // currency's decimals (the base decimals when it has none).
    const std::string entry_currency = Trim(r.tcurrcode);
    const int trans_dec = !any_currency      ? decimals
                          : entry_currency.empty() ? base_decimals
                                                   : curr_decimals(entry_currency.c_str());
    VatCashShare share = vatreg_cash_share(m.c_str(), pend_trans, pend_base, net, item.full,
                                           item.outstanding, paid, trans_dec, base_decimals);
    // Worked on as positive amounts from here; the signs are put back when the pending amounts are
    // written and when the sums are collected.
    double t = std::fabs(share.trans), b = std::fabs(share.base);
    const bool settled =
        Zero(R(std::fabs(item.outstanding) - std::fabs(paid), trans_dec));
    // With currency conversion the entry's amounts convert at the rate its
    // own pending amounts make, through a conversion record of its currency
    // (the rounding rule and the net base use it; the caller's current
    // record is left as it was).
    const double entry_rate = Zero(pend_base) ? 1 : std::fabs(pend_trans / pend_base);
    cur_conv entry_conv{};
    if (any_currency && !entry_currency.empty()) {
      const cur_conv saved = *cur_conv_last();
      cur_conv_set(base_currency.c_str(), entry_currency.c_str(),
                   Zero(R(entry_rate, 9)) ? 1 : R(entry_rate, 9), "/", 0, "", date, "", 0, 0);
      entry_conv = *cur_conv_last();
      *cur_conv_last() = saved;
    }
    // A rounding rule applies to part payments alone; a settled item must release its exact
    // remainder. The caps after it keep the rounded amounts within what is pending.
    if (m == "PART" && !settled && !Zero(t)) {
      cerrule_row rule{};
      if (vat_round_rule(r.vatcode, &rule, 0) == 1 && rule.rule[0] != '\0' && rule.rule[0] != ' ') {
        const double rate = entry_rate;
        round_by_rule(&t, &b, rule.rule, rate, base_decimals, trans_dec,
                      round_mode ? round_mode : "NONE", r.tcurrcode,
                      any_currency ? &entry_conv : nullptr);
        t = std::min(std::fabs(R(t, trans_dec)), std::fabs(pend_trans));
        b = std::min(std::fabs(R(b, base_decimals)), std::fabs(pend_base));
      }
    }
    // Checked before a protocol number is drawn, so an item that releases nothing does not use one
    // up.
    if (Zero(t) && Zero(b)) {
      if (bill) file_unlock(kCecpvatTable, kLockSlot);
      file_unlock(kCevatrgTableNo, kLockSlot);
      continue;
    }
    // Drawn from the register of the first entry that moves something and then shared by the
    // entries after it. When the call succeeds but gives no number, the entry's own protocol
    // number is used.
    if (protocol.empty()) {
      char number[16] = {};
      if (vatreg_next(number, r.reg, date, prot_check) == 0) {
        if (bill) file_unlock(kCecpvatTable, kLockSlot);
        file_unlock(kCevatrgTableNo, kLockSlot);
        *result = kVatCashBadProtocol;
        return 0;
      }
      protocol = Trim(number);
      if (protocol.empty()) protocol = r.reg_protno;
    }
    // What stays pending: of the entry and, for a bill, of the bill's share
    // (the entry keeps the VAT of the document's unpaid bills pending).
    PutD(row.data(), kVatrgPendingBase,
         Sign(entry_base) * std::max(0.0, std::fabs(entry_base) - b));
    // The size is lowered and the sign kept: -20 with 5 moved becomes -15. The floor at 0 is for
    // bills, whose amounts were capped by the bill's pending VAT and not by the entry's.
    PutD(row.data(), kVatrgPendingTrans,
         Sign(entry_trans) * std::max(0.0, std::fabs(entry_trans) - t));
    if (bill) {
      // No floor is needed, because the amounts were capped by this very row's pending VAT, either
      // in vatreg_cash_share or after the rounding rule.
      PutD(bill_row.data(), kBillPendBase, Sign(pend_base) * (std::fabs(pend_base) - b));
      PutD(bill_row.data(), kBillPendTrans, Sign(pend_trans) * (std::fabs(pend_trans) - t));
    }
    // The new register line.
    VatregRecord line = r;
    // The new line starts as a copy of the entry, so its code, party, document and register carry
    // over; the fields below are those that belong to the payment.
    Put(line.year, sizeof line.year, yy);
    Put(line.period, sizeof line.period, Trim(period ? period : ""));
    Put(line.posting_date, sizeof line.posting_date, Trim(date ? date : ""));
    Put(line.trandate_s, sizeof line.trandate_s, Trim(date ? date : ""));
    Put(line.reg_protno, sizeof line.reg_protno, protocol);
    Put(line.reg_type, sizeof line.reg_type, "N");
    Put(line.batno, sizeof line.batno, Trim(batch ? batch : ""));
    line.vatbase = b;
    line.vattran = t;
    line.nettran = share.net_trans;
    const std::string cur = Trim(r.tcurrcode);
    if (cur.empty()) {
      line.netbase = share.net_trans;
    } else if (any_currency) {
      // The net converted with the entry's conversion record.
      cur_conv c = entry_conv;
      line.netbase = cur_convert(share.net_trans, &c, base_decimals);
    } else {
      // A net of 25 at rate 1.25 gives 20 in base currency.
      line.netbase = R(share.net_trans / (Zero(entry_rate) ? 1 : entry_rate), base_decimals);
    }
    // These belong to the original entry and would be counted twice if the copy kept them.
    line.nonrec = 0;
    line.amounts[0] = line.amounts[1] = 0;
    // The pending amounts are stored before the new line is written. If a rewrite fails, the entry
    // adds neither a register line nor an amount to the collection.
    if (file_rewrite(kCevatrgTableNo, kLockSlot, row.data()) != 1 ||
        (bill && file_rewrite(kCecpvatTable, kLockSlot, bill_row.data()) != 1)) {
      if (bill) file_unlock(kCecpvatTable, kLockSlot);
      file_unlock(kCevatrgTableNo, kLockSlot);
      continue;
    }
    if (bill) file_unlock(kCecpvatTable, kLockSlot);
    file_unlock(kCevatrgTableNo, kLockSlot);
    if (vatreg_write_line(&line) != 0 && collection != nullptr) {
      double s = sign;
      // A customer's credit note counts as -1 and a supplier's as +1, the reverse of their
      // invoices.
      if (Trim(r.trantype) == "CRN") s = -s;
      char account[24] = {};
      vat_code_account(r.vatcode, account, 0);
      vatreg_cash_list_add(collection, r.vatcode, s * b, s * t, pending.c_str(), account,
                           r.tcurrcode);
    }
    ++moved;
  }
  return moved > 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// VAT clawback

std::string claw_line_key(const ClawLine& l) {
  // Under INTPHASE 4 the lines are summed per currency and account.
  if (intphase_check() == 0) {
    return Fmt("%-3.3s%-16.16s%-4.4s%-2.2s%-10.10s", l.currency.c_str(), l.account.c_str(), "", "",
               "");
  }
  return Fmt("%-3.3s%-16.16s%-4.4s%-2.2s%-10.10s%-8.8s", l.currency.c_str(), l.account.c_str(),
             l.year.c_str(), l.period.c_str(), l.reference.c_str(), l.party.c_str());
}

namespace {
// The caller supplies the key because the lists are summed by different fields. The first line
// under a key keeps its date, rate and text; later ones add their amounts.
void AddClaw(ClawLines* list, const std::string& key, const ClawLine& l) {
  auto found = list->find(key);
  if (found == list->end()) {
    list->emplace(key, l);
  } else {
    found->second.base += l.base;
    found->second.trans += l.trans;
  }
}

// The register sums of one VAT code of the document.
struct ClawSums {
  double gross = 0, net = 0, rate = 0, nonrec = 0;
};
}  // namespace

void claw_disc_add(ClawLines* list, const ClawLine& line) {
  // Type and party are part of this key, so lines of different types or parties stay apart here.
  AddClaw(list,
          Fmt("%1.1s%-4.4s%-2.2s%-3.3s%-16.16s%-10.10s%-8.8s", line.type.c_str(), line.year.c_str(),
              line.period.c_str(), line.currency.c_str(), line.account.c_str(),
              line.reference.c_str(), line.party.c_str()),
          line);
}

void claw_copy_add(ClawLines* copy, const ClawLine& line) {
  // Without type and party, so lines of several parties under one reference are summed.
  AddClaw(copy,
          Fmt("%-3.3s%-16.16s%-4.4s%-2.2s%-10.10s", line.currency.c_str(), line.account.c_str(),
              line.year.c_str(), line.period.c_str(), line.reference.c_str()),
          line);
}

void claw_discount_adjust(const ClawLines& lines, double* base, double* trans,
                          const std::string& currency, const std::string& period,
                          const std::string& year, const std::string& reference) {
  // When lines are summed per currency and account, their year, period and reference are no longer
  // distinct, so the currency alone selects them.
  const bool any_period = intphase_check() == 0;  // INTPHASE 4
  double b = 0, t = 0;
  for (const auto& [key, l] : lines) {
    if (Trim(l.currency) != Trim(currency)) continue;
    if (!any_period && (Trim(l.year) != Trim(year) || Trim(l.period) != Trim(period) ||
                        Trim(l.reference) != Trim(reference))) {
      continue;
    }
    b += l.base;
    t += l.trans;
  }
  // The base sum decides for both amounts: when the matching lines cancel out in base, neither is
  // changed.
  if (Zero(b)) return;
  *base -= b;
  *trans -= t;
}

void vat_cash_lines(const ClawCall& c, ClawLines* lines) {
  // Sums the document's register entries per VAT code first, because the share of a code depends
  // on the total over the whole document. Then each code gives one posting line in `lines` and,
  // when its base VAT is not 0, one register line.
  const bool da0370 = using_da0370() != 0;
  const bool sales = c.ledger == "SL";
  const int table = da0370 ? kCevatrgTableNo : kCevatregTableNo;
  const int key_length = da0370 ? kVatrgKeyLength : kVatregKeyLength;
  const int row_length = da0370 ? kCevatrgRowLength : kCevatregRowLength;
  // The document's entries: its number and party, source the ledger and
  // an invoice, credit-note or first-instalment type, VAT type not "C".
  // The register has no index by document, so it is read whole.
  std::map<std::string, ClawSums> sums;  // by document and VAT code
  double total = 0;
  std::string reg, reg_protno;
  const std::string batch = c.batch_row.substr(0, std::min<size_t>(6, c.batch_row.size()));
  std::vector<char> row(static_cast<size_t>(row_length) + 20, '\0');
  char key[80] = {};
  while (file_read(table, kScanSlot, key[0] == '\0' ? 'F' : 'N', 1, key, 0, row.data(), 0) == 1) {
    VatregRecord r{};
    if (da0370) {
      vatreg_rowx_to_record(&r, row.data(), nullptr);
    } else {
      vatreg_row_to_record(&r, row.data());
    }
    // Must stay ahead of the filters: they skip with `continue`, and the next read goes on from
    // this key. An empty key makes the first turn read the first row.
    std::snprintf(key, sizeof key, "%.*s", key_length, row.data());
    if (Trim(r.tranno) != Trim(c.document) || Trim(r.corscode) != Trim(c.party)) continue;
    const std::string source = Trim(r.source), type = Trim(r.trantype);
    if (source != c.ledger || (type != "INV" && type != "CRN" && type != "IN1")) continue;
    if (Trim(r.vattype) == "C") continue;
    if (da0370) {
      // Remembers the register and protocol number of an entry of this batch for the new lines; a
      // later match replaces an earlier one. It stands before the type filter, so an entry which
      // that filter drops can still supply them.
      if (Trim(r.batno).substr(0, 6) == Trim(batch)) {
        reg = r.reg;
        reg_protno = r.reg_protno;
      }
      if (!c.vat_flag.empty() && Trim(r.reg_type) != Trim(c.vat_flag)) continue;
    }
    ClawSums& s = sums[Fmt("%-10.10s%-3.3s", Trim(r.tranno).c_str(), Trim(r.vatcode).c_str())];
    // Rate and non-recoverable VAT come from the first entry of the code; entries after it add to
    // gross and net.
    if (Zero(s.gross) && Zero(s.net)) {
      s.rate = r.vatrate;
      if (!sales && da0370) s.nonrec = r.nonrec;
    }
    s.gross += r.nettran + r.vattran;
    s.net += r.nettran;
    // For type "S" the VAT alone counts towards the total: net 100 with VAT 20 adds 20 instead of
    // 120. The per-code sums take both in either case.
    total += Trim(r.vattype) == "S" ? r.vattran : r.nettran + r.vattran;
  }
  const char* letters = da0370 ? (sales ? "R " : "P ") : "";
  for (const auto& [k, s] : sums) {
    const std::string code = Cut(k, 10, 3);
    cevat_row code_row{};
    vat_code_x ext{};
    // A code that cannot be read gets no line, yet its amounts remain in the total, so the shares
    // of the other codes do not grow.
    if (vat_code_read(code.c_str(), &code_row, 0, 0, letters, &ext) == 0) continue;
    char code_account[24] = {};
    vat_code_account(code.c_str(), code_account, 0);
    // The VAT code's own account comes first; the caller's account fills in when the code has
    // none.
    const std::string account = Trim(code_account).empty() ? c.account : Trim(code_account);
    const ClawAmounts a = claw_code_amounts(sales, s.gross, s.net, s.rate, s.nonrec, c.paid, total,
                                            c.rate, c.decimals, c.base_decimals);
    ClawLine l;
    l.currency = c.currency;
    l.account = account;
    l.year = c.year;
    l.period = c.period;
    l.reference = sales ? c.document : c.item_ref;
    l.party = c.party;
    l.date = c.date;
    l.op = "/";
    l.rate = c.rate;
    l.base = a.vat_base;
    l.trans = a.vat;
    l.text = c.nominal_ref;
    AddClaw(lines, claw_line_key(l), l);

    // The register line of the code.
    if (Zero(a.vat_base)) continue;
    double f = a.vat, fb = a.vat_base, d = a.net, e = a.net_base;
    // Purchase amounts come back negative for a positive payment. Turning them makes the VCC or
    // VCB choice below work the same way for both ledgers.
    if (!sales) {
      f = -f;
      fb = -fb;
      d = -d;
      e = -e;
    }
    VatregRecord r{};
    Put(r.year, sizeof r.year, c.year.size() >= 4 ? c.year.substr(2, 2) : c.year);
    Put(r.period, sizeof r.period, c.period);
    Put(r.source, sizeof r.source, c.ledger);
    Put(r.corscode, sizeof r.corscode, c.party);
    Put(r.tcurrcode, sizeof r.tcurrcode, c.currency);
    // Asked for inside the loop, so each code that gets a register line makes its own request.
    char protno[16] = {};
    // A missing protocol-number key is shown ("system_key_missing").
    vatprot_next(protno, c.ledger.c_str(), "INV", -1);
    Put(r.protno, sizeof r.protno, Trim(protno));
    Put(r.trandate_s, sizeof r.trandate_s, c.payment_date);
    Put(r.batno, sizeof r.batno, batch);
    const std::string wd = Trim(fw::Get_wdname());
    Put(r.wdname, sizeof r.wdname, wd);
    // With several companies the third character of the batch number names the company, provided
    // the batch number is that long.
    Put(r.company, sizeof r.company,
        sl_mult_comp() != 0 && batch.size() >= 3 ? batch.substr(2, 1) : wd);
    if (da0370) {
      Put(r.reg, sizeof r.reg, reg);
      Put(r.reg_protno, sizeof r.reg_protno, reg_protno);
      Put(r.trans_item, sizeof r.trans_item, c.item_ref);
      Put(r.second_ref, sizeof r.second_ref, c.our_ref);
    }
    Put(r.vatcode, sizeof r.vatcode, code);
    // The sign goes into the type and the amounts are stored positive: a base net of 50 is a "VCB"
    // of 50, one of -50 a "VCC" of 50. Neither type passes the filter of the scan above, so a
    // later run does not count these lines as part of the document.
    const bool vcc = e < 0;
    Put(r.trantype, sizeof r.trantype, vcc ? "VCC" : "VCB");
    if (vcc) {
      f = -f;
      fb = -fb;
      d = -d;
      e = -e;
    }
    Put(r.tranno, sizeof r.tranno, c.document);
    Put(r.vattype, sizeof r.vattype,
        vat_code_replaced(code.c_str()) == 0 ? "N" : using_da0483() != 0 ? "C" : "S");
    Put(r.defer, sizeof r.defer, "N");
    r.vatrate = s.rate;
    r.netbase = e;
    r.vatbase = fb;
    r.nettran = d;
    r.vattran = f;
    if (da0370) r.nonrec = s.nonrec;
    vatreg_write_line(&r);
  }
}

// Reads the item again together with its extension, since the caller's row has no extension
// columns. Returns false when the row is not found or its `vat_type` is not "P"; `out` is
// untouched then.
bool vat_cash_item_read(int table, int handle, const char* item_row,
                        const VatCashItemLayout& layout, VatCashItem* out) {
  using rowf::Field;
  const FxDefinitionData* def = fx_definition_data(table);
  std::vector<char> x(static_cast<size_t>(def != nullptr ? fx_x_size(*def) : 0) + 8, '\0');
  std::vector<char> main(static_cast<size_t>(layout.row_length) + 8, '\0');
  char key[kMaxKeyLength + 1];
  // The key is the first 18 characters of the row: 8 of party and 10 of reference, as
  // xref_bill_docs builds it.
  std::snprintf(key, sizeof key, "%.18s", item_row);
  file_select_ext(table, -1, 0);
  if (file_readx(table, 1, handle, 'D', 1, key, 0, main.data(), x.data(), 0, layout.row_length,
                 static_cast<int>(x.size()) - 8) != 1) {
    return false;
  }
  auto xtext = [&](const char* name, int width) {
    const int at = fx_x_offset(table, name);
    return at < 0 ? std::string() : Field(x.data(), at, width);
  };
  if (xtext("vat_type", 2) != "P") return false;
  out->type = Field(item_row, layout.type, 4);
  const std::string year = Field(item_row, layout.year, 5);
  // Year and period are brought to two digits, "2031" to "31" and "3" to "03", because
  // vatreg_cash_entries compares them with the register key character by character.
  out->year = year.size() > 2 ? year.substr(year.size() - 2) : year;
  const std::string period = Field(item_row, layout.period, 3);
  out->period = period.size() == 1 ? "0" + period : period;
  out->reg = xtext("vat_register", 4);
  out->protno = xtext("vat_protocol", 11);
  // Amounts come from the caller's row, not from the one just read, so a caller can pass amounts
  // as they stood before the payment.
  out->full = rowf::GetD(item_row, layout.amount);
  out->outstanding = rowf::GetD(item_row, layout.outstanding);
  return true;
}

// ---------------------------------------------------------------------------
// VAT on cash of bill items

namespace {

constexpr int kSlxrefLength = 79;
// Byte offsets in the cross-reference rows. The two ledgers have different layouts and lengths, so
// the constants of one must not be used on a row of the other.
constexpr int kSlxrefItem = 20;      // 12: the item the bill stands for
constexpr int kSlxrefAmount = 42;    // double
constexpr int kSlxrefCurrency = 66;  // 4
constexpr int kPlxrefLength = 70;
constexpr int kPlxrefSecond = 20;    // 10: the document's reference
constexpr int kPlxrefAmount = 36;    // double
constexpr int kPlxrefCurrency = 60;  // 4

std::string RowText(const char* row, int at, int width) {
  return Trim(std::string(row + at, strnlen(row + at, static_cast<size_t>(width))));
}

}  // namespace

int xref_bill_docs(const char* ledger, int xref_handle, const char* party,
                   const char* bill_reference, double bill_amount, int item_table,
                   int item_handle, const VatCashItemLayout& layout,
                   std::vector<BillDocument>* docs) {
  // Collects the links of the bill first, then reads the item behind each and keeps those with VAT
  // on cash. Returns the number kept, which can be lower than the number of links.
  docs->clear();
  const std::string led = Trim(ledger ? ledger : "");
  if (led != "SL" && led != "PL") return 0;
  const bool sales = led == "SL";
  const std::string who = Trim(party ? party : "");
  const std::string bill = Trim(bill_reference ? bill_reference : "");
  const int length = sales ? kSlxrefLength : kPlxrefLength;
  // Sales: key 1 from the bill's key (customer and reference); purchases:
  // key 2 by the bill's reference, the supplier checked on each row.
  const int key_index = sales ? 1 : 2;
  const std::string prefix = sales ? Fmt("%-8.8s%-10.10s", who.c_str(), bill.c_str())
                                   : Fmt("%-10.10s", bill.c_str());
  struct Link {
    std::string document, currency;
    double amount;
  };
  std::vector<Link> links;
  std::vector<char> row(static_cast<size_t>(length) + 8, '\0');
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", prefix.c_str());
  // A direct read positions at the prefix even when it finds no row there.
  fw::dbi_read(xref_handle, fw::kReadDirect, key, key_index, 0, nullptr, 0);
  while (fw::dbi_read(xref_handle, fw::kReadNext, key, key_index, 0, row.data(), length) == 1) {
    const char* r = row.data();
    if (sales) {
      if (Fmt("%-8.8s%-10.10s", RowText(r, 0, 8).c_str(), RowText(r, 8, 10).c_str()) != prefix) {
        break;
      }
      links.push_back({RowText(r, kSlxrefItem, 12), RowText(r, kSlxrefCurrency, 4),
                       GetD(r, kSlxrefAmount)});
    } else {
      if (Fmt("%-10.10s", RowText(r, 8, 10).c_str()) != prefix) break;
      // Another supplier may use the same bill reference. Such a row is passed over without ending
      // the walk, since rows of the right supplier can follow under this key.
      if (RowText(r, 0, 8) != who) continue;
      links.push_back({RowText(r, kPlxrefSecond, 10), RowText(r, kPlxrefCurrency, 4),
                       GetD(r, kPlxrefAmount)});
    }
  }
  double whole = bill_amount;
  // Without a bill amount the sum of the links serves as the whole.
  if (Zero(whole)) {
    for (const Link& l : links) whole += l.amount;
  }
  if (Zero(whole)) return 0;
  std::vector<char> item(static_cast<size_t>(layout.row_length) + 8, '\0');
  for (const Link& l : links) {
    if (l.document.empty()) continue;
    char item_key[kMaxKeyLength + 1];
    std::snprintf(item_key, sizeof item_key, "%-8.8s%-10.10s", who.c_str(), l.document.c_str());
    std::fill(item.begin(), item.end(), '\0');
    if (file_read_h(item_table, item_handle, 'D', 1, item_key, 0, item.data(), 0) != 1) continue;
    BillDocument d;
    // A link left out here keeps its part of the whole: the ratios of the others are not raised,
    // and they then sum to less than 1.
    if (!vat_cash_item_read(item_table, item_handle, item.data(), layout, &d.item)) continue;
    d.document = l.document;
    d.account = who;
    d.currency = l.currency;
    // A bill of 300 over documents of 100 and 200 gives ratios of 1/3 and 2/3.
    d.ratio = l.amount / whole;
    docs->push_back(d);
  }
  return static_cast<int>(docs->size());
}

// Splits a bill's payment over its documents by ratio and runs vatreg_cash_entries for each. With
// a bill of 300, 150 paid and a ratio of 1/3, the document is handled as an item of 100 with 50
// paid. Scaling all three amounts alike keeps a settled bill settled for each document.
int vatreg_cash_bill_entries(const VatCashItem& item, const std::vector<BillDocument>& docs,
                             double paid, const char* mode, const char* currency,
                             const char* ledger, int base_decimals, int decimals, int prot_check,
                             const char* date, const char* period, const char* year,
                             const char* pending_default, const char* round_mode, int* result,
                             VatCashCollection* collection, const char* batch) {
  *result = kVatCashDone;
  int moved = 0;
  for (const BillDocument& d : docs) {
    // The document's share of the bill, of its payment and of what was
    // outstanding before it.
    VatCashItem share = d.item;
    // Replaces the document's own amounts; its year, period, register and protocol number stay, as
    // they lead to the register entries.
    share.full = item.full * d.ratio;
    share.outstanding = item.outstanding * d.ratio;
    const std::string cur = d.currency.empty() ? Trim(currency ? currency : "") : d.currency;
    int one = kVatCashDone;
    moved |= vatreg_cash_entries(share, paid * d.ratio, d.document.c_str(), mode,
                                 d.account.c_str(), cur.c_str(), ledger, base_decimals, decimals,
                                 prot_check, date, period, year, pending_default, round_mode, &one,
                                 collection, batch);
    // A later success does not wipe out an earlier failure; of several failures the last one is
    // reported.
    if (one != kVatCashDone) *result = one;
    // A refused protocol number ends the loop, and the documents after it are not tried.
    if (one == kVatCashBadProtocol) return 0;
  }
  return moved ? 1 : 0;
}

// ---------------------------------------------------------------------------
// VAT-inclusive amounts

double vat_add_inclusive(double amount, const char* vatcode) {
  // Adds the VAT for codes marked inclusive and returns other amounts unchanged: 100 at 20 percent
  // becomes 120.
  if (!vat_code_inclusive(vatcode)) return amount;
  double rate = 0;
  vat_code_rate(vatcode, &rate, 0);
  return amount + amount * rate / 100;
}

// The counterpart takes the VAT out of an amount that contains it: 120 at 20 percent gives 120 -
// 12000 / 120 = 20. Codes not marked inclusive give 0, and a rate of -100 is caught because it
// would divide by zero.
double vat_part_inclusive(double amount, const char* vatcode) {
  if (!vat_code_inclusive(vatcode)) return 0;
  double rate = 0;
  vat_code_rate(vatcode, &rate, 0);
  if (100 + rate == 0) return 0;
  return amount - 100 * amount / (100 + rate);
}

namespace {

// Computes VAT on the running total and returns the change, so roundings do not pile up line by
// line. At 20 percent and two decimals, two exclusive amounts of 0.02 give 0.00 and then 0.01,
// where rounding each alone would give 0.00 twice. `out` and `total` must be kept by the caller
// between calls and start at 0 for a new sum.
double VatUpdate(double* out, double* total, double amount, double rate, int decimals,
                 bool inclusive) {
  *total += amount;
  // An inclusive total of 120 at 20 percent holds 120 * 20 / 120 = 20 of VAT; an exclusive total
  // of 100 bears 100 * 20 / 100 = 20.
  const double divisor = inclusive ? rate + 100 : 100;
  const double vat = divisor == 0 ? 0 : R(*total * rate / divisor, decimals);
  const double change = R(vat - *out, decimals);
  *out = vat;
  return change;
}

}  // namespace

double vat_incl_update(double* out, double* total, double amount, double rate, int decimals) {
  return VatUpdate(out, total, amount, rate, decimals, true);
}

double vat_excl_update(double* out, double* total, double amount, double rate, int decimals) {
  return VatUpdate(out, total, amount, rate, decimals, false);
}

}  // namespace tp
