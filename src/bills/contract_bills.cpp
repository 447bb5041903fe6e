/*
 * Raises the bills of contract and service invoices from their charge lines, and reads the bill
 * batch table. Both entry points go through ChargeLetters, which fills a CmLetterSource from the
 * customer row, the feature switches and, for contracts, the header row, collects the lines with
 * ChargeLines and hands everything to cm_letters_generate. Three file-level handles, -1 until a
 * holder function sets them, are shared by the readers, which return 0 while theirs is negative.
 * Walks depend on the table position: a direct read sets it, the step functions move it, and
 * reaching an end resets it.
 */
#include "bills/contract_bills.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bills/bills_tables.h"
#include "bills/sl_letters.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/text.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

constexpr int kKeyBuffer = kMaxKeyLength + 1;
// Customer row: currency and the three payment days of 3 characters.
constexpr int kCustCurrency = 652;
constexpr int kCustPayDays = 1143;

int g_rbacchp = -1;
int g_sbacchgp = -1;
int g_remit = -1;

// Table fields fill their width without a terminator, so at most `width` characters are looked at.
// Trailing blanks go, leading ones stay; a null pointer gives an empty string.
std::string Trim(const char* text, size_t width) {
  if (text == nullptr) return "";
  std::string s(text, strnlen(text, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The next (or previous) row of a charge line table whose first `width`
// characters equal `charge_key`. At either end the position is reset and
// the end-of-table status stays.
int ChargeStep(int handle, int mode, int width, const char* charge_key, int lock, void* row,
               int length) {
  // The step passes an empty key: where it lands depends on the position left by the read before
  // it.
  char k[kKeyBuffer] = {};
  // Cleared before the handle check, so the caller gets a zeroed row, not the previous one, when
  // the table is closed.
  std::memset(row, 0, static_cast<size_t>(length));
  if (handle < 0) return 0;
  if (ARead(handle, mode, k, 1, lock, row, length) < 0) {
    const int status = *fw::Geterrcode();
    if (status == -4) {
      // An empty key puts a forward walk back before the first row. A backward walk needs the
      // opposite end, so its key is filled with high characters over the full key length, 78 + 3 =
      // 81 for contracts.
      char reset[kKeyBuffer] = {};
      if (mode == fw::kReadPrevious) {
        std::snprintf(reset, sizeof reset, "%s", fw::HighChar(width + 3));
      }
      // This read serves the position only and can change the error cell, which is why -4 is
      // stored again after it.
      ARead(handle, fw::kReadDirect, reset, 1, 0, nullptr, 0);
      *fw::Geterrcode() = -4;
    }
    return 0;
  }
  // The wanted key is padded with blanks to the width, as in the rows: "C1" is compared as "C1"
  // and 76 blanks for a contract, so it does not match a charge "C12".
  char key[kKeyBuffer];
  std::snprintf(key, sizeof key, "%-*.*s", width, width, charge_key != nullptr ? charge_key : "");
  // On a mismatch `row` already holds the line of another charge and the position has moved onto
  // it; callers must go by the result, not by the row.
  return std::strncmp(static_cast<const char*>(row), key, static_cast<size_t>(width)) == 0 ? 1
                                                                                           : 0;
}

// The charge lines of `charge_key` as schedule lines.
template <typename Row>
std::vector<CmLetterLine> ChargeLines(int (*holder)(int, int), int width, const char* charge_key,
                                      int (*next)(const char*, int, Row*)) {
  std::vector<CmLetterLine> lines;
  char position[kKeyBuffer];
  // Line number "000" puts the position ahead of the lines of this charge. The read has no row
  // buffer and its result is ignored, because such a row need not exist.
  std::snprintf(position, sizeof position, "%-*.*s%-3.3s", width, width,
                charge_key != nullptr ? charge_key : "", "000");
  ARead(holder(3, 0), fw::kReadDirect, position, 1, 0, nullptr, 0);
  Row row{};
  // Ends at the first row of another charge, at the end of the table, or at once when the table is
  // not open, which leaves the list empty.
  while (next(charge_key, 0, &row)) {
    const CmChargeLineTail& t = row.line;
    CmLetterLine l;
    // Trim makes a terminated copy first: pay_days is directly followed by the bytes of a double,
    // and atoi on the field itself could run into them. Blank days give 0.
    l.days = std::atoi(Trim(t.pay_days, 4).c_str());
    l.percent = t.percentage;
    l.amount = t.amount;
    l.balance = std::toupper(static_cast<unsigned char>(t.balance_ind[0])) == 'B';
    l.paytype = Trim(t.payment_type, 5);
    l.status = Trim(t.status, 2);
    l.category = Trim(t.terms_code, 5);
    lines.push_back(l);
  }
  return lines;
}

// What the two charge generations share; `kind` 'R' contracts, 'B'
// services.
int ChargeLetters(char kind, double amount, const char* charge_key, const char* document,
                  const char* invoice_date, char* pap_name, int decimals, const char* terms_code,
                  const char* customer_row, const char* customer_ext, const char* pay_method,
                  const char* currency, double rate, const char* function_code, const char* bank,
                  const char* category, llist* vat_list, int date) {
  const bool module = using_da0417() != 0;
  const bool contract = kind == 'R';
  std::string header_customer;
  // A contract takes its date from the header, and whatever the caller passed is dropped; a
  // service keeps the `date` argument.
  if (contract) {
    // The contract header: its customer and date (blank and 0 when missing).
    const std::string path = bills_path("RBFILESDD", "rbconth.m");
    const int h = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
    date = 0;
    if (h >= 0) {
      char k[kKeyBuffer];
      std::snprintf(k, sizeof k, "%-78.78s", charge_key != nullptr ? charge_key : "");
      std::vector<char> row(kRbContractLength + 1, '\0');
      if (ARead(h, fw::kReadDirect, k, 1, 0, row.data(), kRbContractLength) >= 0) {
        header_customer = Trim(row.data() + kRbContractCustomer, 8);
        std::int32_t day = 0;
        // Copied bytewise because offset 106 is not a multiple of 4, so the number cannot be read
        // in place as an aligned integer.
        std::memcpy(&day, row.data() + kRbContractDate, sizeof day);
        date = day;
      }
      fw::dbi_close(h, 0);
    }
  }
  // Stays empty for day number 0, and both the conversion date and the document date then go out
  // empty.
  char date_text[16] = "";
  if (date > 0) fw::datconv(date_text, date);

  CmLetterSource src;
  src.pap_kind = contract ? 'R' : 'B';
  src.clear_charge_refs = false;
  src.work_name = "chgfile.t";
  src.spool_code = Trim(module ? category : pay_method, 4);
  const bool newer = module && using_da0659() && using_da0766();
  // Contracts need one switch more than services for this, and in both cases the customer row must
  // name a currency.
  src.fill_conversion = newer && !Trim(customer_row + kCustCurrency, 4).empty() &&
                        (!contract || using_da0826());
  src.conversion_date = date_text;
  for (int i = 0; i < 3; ++i) {
    // Three adjacent fields without separators, at 1143, 1146 and 1149; the precision of 3 keeps
    // each from running into the next.
    std::snprintf(src.paydays[i], 4, "%.3s", customer_row + kCustPayDays + 3 * i);
  }
  const int method_at = cm_cust_ext_offset("payment_category");
  // The category comes from the customer extension only if the bills module is on, the column
  // exists (offset not negative) and an extension row was passed; otherwise it is empty.
  src.due_category =
      module && method_at >= 0 && customer_ext != nullptr ? Trim(customer_ext + method_at, 4) : "";
  src.payment_category = Trim(category, 4);
  src.customer = Trim(customer_row, 8);
  src.reference = "";
  src.raise_date = "";
  src.doc_code = "";
  src.doc_date = date_text;
  src.job13_by_days = true;
  src.bands_in_base = !contract;
  src.scale_by_rate = true;
  src.rate = rate;
  // For contracts this is the customer of the header, which can differ from the one in
  // `customer_row` and is empty if the header could not be read.
  src.vat_customer = contract ? header_customer : src.customer;
  src.vat_skip_function = "FUNC";
  src.charge_invoice_always = true;

  // The charge lines stay open until the bills are written.
  ScopedHolder holder(contract ? cm_rbacchp_handle : cm_sbacchgp_handle, fw::kOpenRead);
  // The widths 78 and 104 must agree with those in cm_rbacchp_read and cm_sbacchgp_read, since
  // ChargeLines positions with one and the reader compares with the other.
  if (contract) {
    src.lines = ChargeLines<CmRbChargeLine>(cm_rbacchp_handle, 78, charge_key, cm_rbacchp_read);
  } else {
    src.lines =
        ChargeLines<CmSbChargeLine>(cm_sbacchgp_handle, 104, charge_key, cm_sbacchgp_read);
  }
  return cm_letters_generate(src, amount, document, invoice_date, pap_name, decimals, terms_code,
                             customer_row, customer_ext, pay_method, currency, function_code,
                             bank, vat_list);
}

}  // namespace

int cm_rbacchp_handle(int op, int mode) {
  return bills_holder(&g_rbacchp, "RBFILESDD", "rbacchp.m", op, mode);
}

int cm_sbacchgp_handle(int op, int mode) {
  return bills_holder(&g_sbacchgp, "SBFILESDD", "sbacchgp.m", op, mode);
}

int cm_rbacchp_read(const char* charge_key, int lock, CmRbChargeLine* row) {
  return ChargeStep(g_rbacchp, fw::kReadNext, 78, charge_key, lock, row, sizeof *row);
}

int cm_rbacchp_prev(const char* charge_key, int lock, CmRbChargeLine* row) {
  return ChargeStep(g_rbacchp, fw::kReadPrevious, 78, charge_key, lock, row, sizeof *row);
}

int cm_sbacchgp_read(const char* charge_key, int lock, CmSbChargeLine* row) {
  return ChargeStep(g_sbacchgp, fw::kReadNext, 104, charge_key, lock, row, sizeof *row);
}

int cm_sbacchgp_prev(const char* charge_key, int lock, CmSbChargeLine* row) {
  return ChargeStep(g_sbacchgp, fw::kReadPrevious, 104, charge_key, lock, row, sizeof *row);
}

// The closing 0 is only a placeholder for the date, which ChargeLetters replaces from the contract
// header.
int cm_rb_letters(double amount, const char* charge_key, const char* document,
                  const char* invoice_date, char* pap_name, int decimals, const char* terms_code,
                  const char* customer_row, const char* customer_ext, const char* pay_method,
                  const char* currency, double rate, const char* /*reserved*/,
                  const char* function_code, const char* bank, const char* category,
                  llist* vat_list) {
  return ChargeLetters('R', amount, charge_key, document, invoice_date, pap_name, decimals,
                       terms_code, customer_row, customer_ext, pay_method, currency, rate,
                       function_code, bank, category, vat_list, 0);
}

int cm_sb_letters(double amount, const char* charge_key, const char* document,
                  const char* invoice_date, char* pap_name, int decimals, const char* terms_code,
                  const char* customer_row, const char* customer_ext, const char* pay_method,
                  const char* currency, double rate, const char* /*reserved*/,
                  const char* function_code, const char* bank, const char* category,
                  llist* vat_list, int date) {
  return ChargeLetters('B', amount, charge_key, document, invoice_date, pap_name, decimals,
                       terms_code, customer_row, customer_ext, pay_method, currency, rate,
                       function_code, bank, category, vat_list, date);
}

// ---------------------------------------------------------------------------
// The bill batch table

namespace {

// A null `key` reads as an empty one. `row` may be null with length 0, which is how
// cm_remit_position moves the table without fetching data.
int RemitRead(const char* key, int lock, char* row, int length) {
  if (g_remit < 0) return 0;
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key != nullptr ? key : "");
  return ARead(g_remit, fw::kReadDirect, k, 1, lock, row, length) >= 0 ? 1 : 0;
}

// Unlike ChargeStep this compares no key, so a walk runs through the whole table, from wherever
// the last read left it.
int RemitNext(int lock, char* row, int length) {
  if (g_remit < 0) return 0;
  char k[kKeyBuffer] = {};
  if (ARead(g_remit, fw::kReadNext, k, 1, lock, row, length) >= 0) return 1;
  if (*fw::Geterrcode() == -4) {
    // Back to the start for the next walk; the end stays reported.
    char blank[kKeyBuffer] = {};
    ARead(g_remit, fw::kReadDirect, blank, 1, 0, nullptr, 0);
    *fw::Geterrcode() = -4;
  }
  return 0;
}

}  // namespace

int cm_remit_handle(int op, int mode) {
  // The module switch picks the table, but both choices share g_remit, so the readers work on
  // whichever one was opened.
  const bool module = using_da0417() != 0;
  const int h = bills_holder(&g_remit, module ? "CMFILESDD" : "SLFILESDD",
                             module ? "cmbat.m" : "slrem.m", op, mode);
  // A failed open must leave a negative status for callers that test the error cell: an existing
  // negative one is kept, and 0 or more becomes -1.
  if (op == 1 && h < 0) *fw::Geterrcode() = *fw::Geterrcode() < 0 ? *fw::Geterrcode() : -1;
  return h;
}

int cm_remit_read34(const char* key, int lock, char* row) {
  return RemitRead(key, lock, row, kCmRemitShort);
}

int cm_remit_read94(const char* key, int lock, char* row) {
  return RemitRead(key, lock, row, kCmRemitLong);
}

int cm_remit_next34(int lock, char* row) { return RemitNext(lock, row, kCmRemitShort); }

int cm_remit_next94(int lock, char* row) { return RemitNext(lock, row, kCmRemitLong); }

int cm_remit_position(const char* key) { return RemitRead(key, 0, nullptr, 0); }

}  // namespace tp
