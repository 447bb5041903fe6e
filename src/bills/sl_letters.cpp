/*
 * Divides the total of a sales document into bills along its installment schedule, stores them,
 * and later gives each one its open item, audit row and cross-references. AmountPasses holds the
 * shared arithmetic and hands each bill to a callback: cm_letters_generate passes one that writes,
 * cm_charges_walk one that only counts. Generation has to come first, because the record routines
 * and the undo find a document's bills by customer and document number through DocumentBills.
 * Along the way charges collect in a temporary work table, which is read back to put them onto the
 * invoice or the order. cm_sl_letters_undo takes a document's bills out again together with the
 * rows that hang on them.
 */
#include "bills/sl_letters.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bills/bill_accounts.h"
#include "bills/bill_charges.h"
#include "bills/bill_print.h"
#include "bills/bill_records.h"
#include "bills/bills_tables.h"
#include "bills/charge_invoice.h"
#include "bills/installments.h"
#include "extensions/fx_layout.h"
#include "foundation/calendar.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "foundation/vat_codes.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "posting/slipst.h"
#include "posting/slitem.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/row_fields.h"

namespace tp {
namespace {

using rowf::GetD;
using rowf::PutD;
using rowf::PutT;

namespace inv = slinvpost;

// The acceptance flag of a sales-ledger payment method (slpaym.m).
constexpr int kPayMethodAcceptance = 31;
namespace item = slitemrow;

// One byte more than the longest key, so a key of full length still has room for its terminator
// when it is formatted with sizeof.
constexpr int kKeyBuffer = kMaxKeyLength + 1;
constexpr int kSlCustTable = 18;
constexpr int kSlitemTable = 76;
// Length of a VAT row as it is laid out below: 15 key characters (prefix 2, bill number 8, VAT
// code 3, "SL"), the document at 16, "INV" at 27, two net amounts at 31 and 39, and four VAT
// amounts from 47 to 71. The last one ends at 71 + 8 = 79.
constexpr int kCecpvatLength = 79;
// Customer row: the minimum bill amount and the bank details.
constexpr int kCustMinimum = 1179;
constexpr int kCustAccountNo = 877;
constexpr int kCustBankCode = 898;
constexpr int kCustBankName = 907;
// First of four address lines of 31 bytes each: line i is read at 928 + 31 * i, so the fourth
// starts at 1021.
constexpr int kCustBankAddr = 928;
constexpr int kCustBranch = 1152;
constexpr int kCustControlDigit = 1347;

// Decides between two ways of making bills. With the module a bill has an extension block, a
// payment type, charges and a maximum; without it only percentages and the customer's minimum
// count, and the item prefix comes from the payment method.
bool Module() { return using_da0417() != 0; }
// When this holds, a new bill is stored with base amount and rate 0, and cm_sl_letter_records
// fills in the base amount and the exchange rates at posting. Code that reads a bill between the
// two steps must not rely on its base amount.
bool Newer() { return Module() && using_da0659() && using_da0766(); }

// Reads a fixed-width row field that may lack a terminator: it stops at `width` or at the first
// null byte, then cuts trailing blanks. Leading blanks stay, and a field of blanks gives an empty
// string.
std::string Trim(const char* text, size_t width) {
  std::string s(text, strnlen(text, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

double Round(double v, int decimals) { return fw::veskround(v, decimals); }

// The next bill number from CMLASTLETT: its value + 1, 1 after 999999.
// The key is stepped under its row lock and rewritten at once (a missing
// key is added at 000001). A counter that cannot step or be stored gives no
// number: the run ends through the abort path, so no bill goes out without
// one or with one handed out before.
std::string NextLetterNumber() {
  char value[16] = "";
  bool stepped = false;
  if (!syskey_exists("CMLASTLETT")) {
    std::snprintf(value, sizeof value, "000001");
    stepped = fw::syskey_write("CMLASTLETT", value) == 0;
  } else {
    stepped = syskey_next("CMLASTLETT", value, 6) != 0;
    // 999999 steps to 000000, which is no bill number: step once more.
    if (stepped && std::strcmp(value, "000000") == 0) {
      stepped = syskey_next("CMLASTLETT", value, 6) != 0;
    }
  }
  const bool digits = std::strlen(value) == 6 &&
                      std::all_of(value, value + 6, [](char c) { return c >= '0' && c <= '9'; });
  if (!stepped || !digits) fw::aborterr(fw::fmsg("invalid_syskey", "CMLASTLETT", nullptr));
  char number[16];
  // Pads the six digits with four blanks to ten characters, so "000123" becomes "000123    ". The
  // audit and print keys built from it use this ten-character width; the item, VAT and
  // cross-reference keys take its first eight.
  std::snprintf(number, sizeof number, "%s%4s", value, "");
  return number;
}

// The charge work table of one generation.
struct ChargeWork {
  std::string path;
  int handle = -1;
  // `fixed` names the table in WORKDD; empty: a unique "ch%06d.t".
  void Create(const std::string& fixed) {
    std::string dir = syskey_val("WORKDD", "01");
    while (!dir.empty() && dir.back() == ' ') dir.pop_back();
    if (fixed.empty()) {
      char name[16];
      // The remainder keeps the number within six digits, so the name has ten characters and fits
      // the buffer. It is joined to WORKDD without adding a separator.
      std::snprintf(name, sizeof name, "ch%06d.t", fw::uniqueno() % 1000000);
      path = dir + name;
    } else {
      path = dir + fixed;
    }
    fw::dbi_create(path.c_str(), 0, static_cast<int>(sizeof(CmChargeWork)), -1, 1, 0, 4, 0, 0);
    AOpen(path.c_str(), nullptr, fw::kOpenUpdate, &handle, 1, 0);
  }
  // Closes the table before dropping it and resets both members, so a second call does nothing.
  // This lets cm_charges_total drop the table early although the destructor calls Drop again.
  void Drop() {
    if (handle >= 0) fw::dbi_close(handle, 0);
    handle = -1;
    if (!path.empty()) fw::dbi_drop(path.c_str(), 0);
    path.clear();
  }
  ~ChargeWork() { Drop(); }
};

// The cecpvat.m table of the VAT rows of bills.
int OpenCecpvat() {
  // The caller owns the returned handle and closes it with dbi_close. A negative value means the
  // table is not open; both callers test for it before they read, write or close.
  const std::string path = bills_path("CEFILESDD", "cecpvat.m");
  int cell = -1;
  AOpen(path.c_str(), nullptr, fw::kOpenUpdate, &cell, 1, 0);
  return cell;
}

using InstLine = CmLetterLine;

// The bill numbers of one document, in order.
std::vector<std::string> DocumentBills(const char* cust_doc) {
  // Collects the numbers before the caller touches a bill, so bills can be locked, rewritten or
  // erased without disturbing a walk in progress. The size of the list also tells callers which
  // bill is the last one and takes the remainders. Each caller keeps the bills holder open around
  // the call.
  std::vector<std::string> numbers;
  CmLetter row{};
  for (int first = 1;; first = 0) {
    if (!cm_letters_read(cust_doc, 0, &row, nullptr, first)) break;
    numbers.push_back(std::string(row.letter_no, strnlen(row.letter_no, 10)));
  }
  return numbers;
}

// The installment lines of order `order_no` as schedule lines (the
// amount, balance indicator, payment type and status with the bills module
// only). REQUIRES: the installment holder is open.
std::vector<InstLine> OrderInstallments(const char* order_no) {
  const bool module = Module();
  std::vector<InstLine> lines;
  char position[kKeyBuffer];
  // Line "000" serves only as a position in front of the order's lines, so the result of the read
  // is ignored. The lines themselves come from cm_installment_next, which is given the
  // ten-character order number to stay within the order.
  std::snprintf(position, sizeof position, "%-10.10s%-3.3s", order_no, "000");
  CmInstallment row{};
  CmInstallmentExt ext{};
  cm_installment_read(position, 0, &row, &ext);
  char doc[16];
  std::snprintf(doc, sizeof doc, "%-10.10s", order_no);
  while (cm_installment_next(doc, 0, &row, &ext)) {
    InstLine l;
    // Terms are stored as text: "030" gives 30 days, and a blank field gives 0. Zero days matters
    // later, as such a bill gets the discount indicator "X".
    l.days = std::atoi(Trim(row.terms, 4).c_str());
    l.percent = row.apport;
    if (module) {
      l.amount = ext.amount;
      l.balance = std::toupper(static_cast<unsigned char>(ext.balance_ind[0])) == 'B';
      l.paytype = Trim(ext.payment_type, 5);
      l.status = Trim(ext.status, 2);
    }
    lines.push_back(l);
  }
  return lines;
}

// What the amount passes of a schedule leave behind.
struct Passes {
  CmPayType paytype{};   // the payment type last read
  // AmountPasses only reads this; the callback must increase it. If it stayed at 0, each line
  // would see the whole total as still free, and the single fallback bill would be raised on top
  // of the others.
  double allocated = 0;  // grown by each bill emitted
  double charges = 0;    // the charges computed (with their VAT)
};

// A bill of the amount passes: its line (null for the single bill of the
// whole total), amount and net amount. It adds what it allocated to the
// passes' `allocated` and answers false when the bill could not be made.
using EmitBill = std::function<bool(const InstLine*, double, double)>;

// The amount passes over a schedule's `lines` (first pass for the balance,
// then line by line with the charges, the minimum and the maximum with its
// splits; one bill of the whole total when nothing was allocated), handing
// each bill to `emit`. The charges go into the charge work table
// `work_handle` (and `charge_vat` when given). A payment type that does
// not exist ends the run. False when a second installment below the
// minimum with another payment type stopped the passes ("cant_continue").
bool AmountPasses(const std::vector<InstLine>& lines, double total, int decimals,
                  const char* customer_row, const char* customer_ext, int work_handle,
                  llist* charge_vat, const std::string& curr, Passes* p, const EmitBill& emit) {
  const bool module = Module();
  // First pass: what percentages and amounts take; the balance is the rest.
  double balance = 0;
  if (module) {
    double s = 0, pct_part = 0, amt_part = 0;
    bool has_balance = false;
    for (const InstLine& l : lines) {
      // The first value that is set decides: a percentage wins over an amount, and an amount over
      // the balance mark. A line that asks for more than what is left is not counted here; the
      // second pass cuts it to the remainder instead.
      if (l.percent > 0) {
        const double a = Round(total * l.percent / 100, decimals);
        if (a <= total - s) {
          s += a;
          pct_part += a;
        }
      } else if (l.amount > 0) {
        if (l.amount <= total - s) {
          s += l.amount;
          amt_part += l.amount;
        }
      } else if (l.balance) {
        has_balance = true;
      }
    }
    // Example: a total of 100.00 with a 30 % line, a line of 20.00 and a balance line leaves 100 -
    // 30 - 20 = 50.00 for the balance.
    if (has_balance) balance = total - pct_part - amt_part;
  }

  CmPayType& paytype = p->paytype;
  double& allocated = p->allocated;
  double& charges_total = p->charges;
  bool skipping = false;
  std::string skipped_type;
  enum Kind { kNone, kPercent, kAmount, kBalance } kind = kNone;
  // A negative minimum in the customer row counts as none, so the comparisons below need no
  // special case for it.
  const double minimum = std::max(0.0, GetD(customer_row, kCustMinimum));
  auto read_paytype = [&](const std::string& code) -> bool {
    // Clears the row first, so no field of the line before survives. The type read last also stays
    // in `p->paytype`, where the callback and the later rounding step take their charge code and
    // flags from it.
    paytype = CmPayType{};
    if (!cm_paytype_read(code.c_str(), 0, &paytype)) {
      // A payment type the terms name must exist: the run cannot go on, and
      // ends through the abort path so that nothing of it stays posted.
      fw::fpopmsg("payment_type_missing", code.c_str(), nullptr);
      fw::aborterr(fw::fmsg("payment_type_missing", code.c_str(), nullptr));
    }
    return true;
  };

  for (const InstLine& l : lines) {
    if (module) {
      if (l.percent > 0) {
        kind = kPercent;
      } else if (l.amount > 0) {
        kind = kAmount;
      } else if (l.balance) {
        kind = kBalance;
      }
    } else {
      kind = kPercent;
    }
    const double remaining = Round(total - allocated, decimals);
    double share = Round(total * l.percent / 100, decimals);
    double line_amount = Round(l.amount, decimals);
    // Cuts a line to what is still free and cancels the balance, since nothing is left for it. Two
    // lines of 60 % of 100.00 give 60.00 and then 40.00; the percentage case below works the same
    // way. What is free depends on `allocated`, so the callback has to run between the lines.
    if (kind == kAmount && line_amount > remaining) {
      line_amount = remaining;
      balance = 0;
    }
    if (kind == kPercent && share > remaining) {
      share = remaining;
      balance = 0;
    }
    if (module) read_paytype(l.paytype);
    double a = 0;
    if (kind == kPercent) a = share;
    if (kind == kAmount) a = line_amount;
    if (kind == kBalance && balance > 0) a = balance;
    if (!(std::fabs(a) > 0)) continue;
    // Without the module there are no charges, maximum or splits, and a line below the minimum is
    // left out. In cm_letters_generate its money is not lost: with a minimum of 20.00, lines of 10
    // % and 90 % of 100.00 raise one bill of 90.00, and the difference of 10.00 is added to that
    // bill afterwards.
    if (!module) {
      if (a < minimum) continue;
      if (!emit(&l, a, a)) break;
      continue;
    }
    const double a0 = a;
    double g = a;
    // `a0` keeps the net share while `g` grows by the charges, which are worked out from the net
    // amount and also go into the work table. For 500.00 with charges of 10.00, a type marked 'I'
    // gives a bill of 510.00 and another type one of 500.00. The 10.00 enters the charge total in
    // both cases.
    if (!Trim(paytype.charge_code, 3).empty() && g >= minimum) {
      double t = 0;
      cm_charges_for_paytype(a, &paytype, work_handle, decimals, &t, charge_vat, curr.c_str());
      g += t;
      charges_total += t;
    }
    if (paytype.charge_incl[0] == 'I') a = g;
    if (a < minimum) {
      // The first installment below the minimum only records its payment type. Later small ones of
      // the same type are left out as well, while a small one of another type stops the passes. A
      // good installment in between does not reset this state.
      if (!skipping) {
        skipping = true;
        skipped_type = Trim(paytype.code, 4);
        continue;
      }
      if (skipped_type == Trim(paytype.code, 4)) continue;
      fw::fpopmsg("cant_continue", nullptr);
      return false;
    }
    // A payment type without a maximum gets a limit so high that it does not matter. The
    // customer's own maximum can only lower the limit, and it is consulted only when the extension
    // block has that column.
    double maximum = paytype.max_amount > 0 ? paytype.max_amount : 1e14;
    const int max_at = cm_cust_ext_offset("maximum_value");
    if (max_at >= 0) {
      const double cust_max = GetD(customer_ext, max_at);
      if (cust_max > 0 && cust_max < maximum) maximum = cust_max;
    }
    if (a > maximum && maximum >= 1.0) {
      // Split: whole units of the gross amount over whole units of the
      // maximum; a maximum below one unit cannot be divided by.
      const long long gu = static_cast<long long>(g), mu = static_cast<long long>(maximum);
      long long n = gu / mu;
      const bool remainder = gu % mu != 0;
      if (remainder) ++n;
      // A remainder below the minimum gets no bill of its own. With a maximum of 1000 and a
      // minimum of 100, 2500 gives 1000, 1000 and 500. 2050 would leave 50, so it gives 1000 and
      // 1050: the last bill may exceed the maximum.
      if (remainder && g - static_cast<double>(n - 1) * maximum < minimum) --n;
      if (n < 1) n = 1;
      for (long long i = 1; i <= n; ++i) {
        double amount = maximum, net = maximum;
        // The last bill takes what the earlier ones leave, separately for gross and net, so both
        // columns add up exactly. With a gross of 2500 from a net of 2400 and a maximum of 1000,
        // the last bill is 500 gross and 400 net.
        if (i == n) {
          amount = Round(g - static_cast<double>(n - 1) * maximum, decimals);
          net = Round(a0 - static_cast<double>(n - 1) * maximum, decimals);
        }
        if (!emit(&l, amount, net)) break;
      }
    } else {
      if (!emit(&l, a, a0)) break;
    }
  }
  // Reached with an empty schedule and also when the minimum left out each line, so this bill
  // obeys neither minimum nor maximum. With an empty schedule no payment type has been read, its
  // charge code is blank, and no charges arise. The null line tells the callback that no
  // installment stands behind the bill.
  if (lines.empty() || !(Round(allocated, decimals) > 0)) {
    // Nothing was allocated: one bill for the whole total.
    if (module && !Trim(paytype.charge_code, 3).empty()) {
      double t = 0;
      cm_charges_for_paytype(total, &paytype, work_handle, decimals, &t, charge_vat,
                             curr.c_str());
      charges_total += t;
    }
    emit(nullptr, Round(total, decimals), Round(total, decimals));
  }
  return true;
}

}  // namespace

// Gives a negative result when the customer extension has no such column; callers test for that
// before they add the offset to the row.
int cm_cust_ext_offset(const char* column) { return fx_x_offset(kSlCustTable, column); }

// Joins the first bytes of up to eight two-byte cells and stops at the first empty cell: the cells
// "A", "B", "" give "AB". `output` needs nine bytes, eight characters and the terminator.
void cm_alt_chars(char* output, const char* cells) {
  int n = 0;
  for (int i = 0; i < 8 && cells[2 * i] != '\0'; ++i) output[n++] = cells[2 * i];
  output[n] = '\0';
}

// Raises the bills of an order: it gathers the order header's customer, dates, pay days and
// document code and the stored installments into a CmLetterSource, and leaves the work to
// cm_letters_generate. With the bills module `category` must not be null, as its code becomes the
// payment category, the due-date category and the print switch code. Returns the number of bills
// written.
int cm_sl_letters(double total, const char* order_header, const char* order_no,
                  const char* document, const char* invoice_date, char* pap_name, int decimals,
                  const char* terms_code, const char* customer_row, const char* customer_ext,
                  const char* pay_method, const char* currency, double /*rate*/,
                  int /*order_lines*/, const char* function_code, const char* bank,
                  const CmPayCategory* category, llist* vat_list, const char* raise_date) {
  const bool module = Module();
  const std::string curr = currency != nullptr ? Trim(currency, 4) : "";
  CmLetterSource src;
  src.pap_kind = 'S';
  src.clear_charge_refs = true;
  src.spool_code =
      Trim(module ? category->code : (pay_method != nullptr ? pay_method : ""), 4);
  src.fill_conversion = Newer() && !curr.empty();
  src.conversion_date = Trim(order_header + cmorderhead::kDocDate, 9);
  // The header holds three pay days in cells of four bytes; at most three characters of each are
  // copied so that the terminator fits.
  for (int i = 0; i < 3; ++i) {
    std::snprintf(src.paydays[i], 4, "%.3s", order_header + cmorderhead::kPayDays + 4 * i);
  }
  src.due_category = module ? category->code : "";
  src.payment_category = module ? Trim(category->code, 4) : "";
  src.customer = Trim(order_header + cmorderhead::kCustomer, 8);
  src.reference = Trim(order_no, 10);
  src.raise_date = raise_date != nullptr ? Trim(raise_date, 9) : "";
  src.doc_code = Trim(order_header + cmorderhead::kDocCode, 4);
  src.doc_date = Trim(order_header + cmorderhead::kDocDate, 9);
  src.vat_customer = src.customer;
  src.vat_skip_function = "FUNC2";

  // The installment lines of the order (their table stays open until the
  // bills are written).
  ScopedHolder installments(cm_installment_handle, fw::kOpenRead);
  // The lines are read into memory here, so the amount passes work on a copy and do not read the
  // installment table again.
  src.lines = OrderInstallments(order_no);
  return cm_letters_generate(src, total, document, invoice_date, pap_name, decimals, terms_code,
                             customer_row, customer_ext, pay_method, currency, function_code,
                             bank, vat_list);
}

// Runs the passes with a callback that writes bills, then corrects the last bill, spreads the
// invoice's VAT over the bills and finally books the charges. This order matters: the VAT shares
// need the stored bills, and the charges must leave the work table before it is dropped on return.
// `pap_name` receives the print table's name and needs 16 bytes. Returns the number of bills
// written, or 0 when the passes stopped, even if bills were stored before that.
int cm_letters_generate(const CmLetterSource& src, double total, const char* document,
                        const char* invoice_date, char* pap_name, int decimals,
                        const char* terms_code, const char* customer_row,
                        const char* customer_ext, const char* pay_method, const char* currency,
                        const char* function_code, const char* bank, llist* vat_list) {
  const bool module = Module();
  const std::string today = !src.raise_date.empty() ? src.raise_date : fw::Getsysdate();
  const int today_day = fw::datchk(today.c_str());
  const std::string curr = currency != nullptr ? Trim(currency, 4) : "";
  const std::string func = function_code != nullptr ? function_code : "";
  // Amounts of the schedule are base amounts shown in the currency at `rate`.
  const bool scaled = src.scale_by_rate && !curr.empty() && !Newer();
  if (src.clear_charge_refs && using_da0687()) cm_charge_refno_clear();

  // The charge VAT list and the charge work table.
  llist charge_vat{};
  const bool with_vat_list = using_da0370() && module && vat_list != nullptr;
  if (with_vat_list) {
    // The key is prefix (2), bill number (8) and VAT code (3) with a terminator. While a charge
    // belongs to no bill yet, the first ten characters are blank; write_bill recognises new
    // records by that.
    charge_vat.record_size = sizeof(CmChargeVat);
    charge_vat.key0_rule = 'U';
    charge_vat.key_count = 1;
    charge_vat.key_offset[0] = 0;
    charge_vat.key_length[0] = 14;
    ll_create(&charge_vat);
  }
  ChargeWork work;
  // Without a table the handle stays -1. The destructor drops the table on each way out of this
  // function, including the early return when the passes stop.
  if (!src.work_name.empty() || module) work.Create(src.work_name);

  // The print switch and the print table.
  char spool_key[16];
  std::snprintf(spool_key, sizeof spool_key, "CMSPOOL%.4s", src.spool_code.c_str());
  // "NO" under the key CMSPOOL plus the spool code sends bills that are not due at once to print
  // job "14", ahead of the choice by print kind or amount.
  const bool spool_off = syskey_exists(spool_key) && std::string(syskey_val(spool_key, "00")) == "NO";
  std::snprintf(pap_name, 16, "pap%d.t", fw::uniqueno());
  // The open is only a test for an existing table, which is then kept and closed again. write_bill
  // opens the table anew for each row it adds.
  if (cm_pap_handle(src.pap_kind, pap_name, 1, fw::kOpenUpdate) >= 0) {
    cm_pap_handle(src.pap_kind, pap_name, 2, 0);
  } else {
    cm_pap_create(src.pap_kind, pap_name);
  }

  // The currency of the bills.
  if (src.fill_conversion) {
    // The band choice in write_bill converts with cur_conv_last(), so this lookup has to be done
    // before the first bill is made.
    char period[4] = "", year[4] = "";
    const std::string& doc_date = src.conversion_date;
    date_to_period(doc_date.c_str(), period, year);
    // From the customer's currency into the base currency: the bands
    // convert bill amounts into base, the fixed charges base values back.
    cur_conv_get(base_curr(), curr.c_str(), sl_curr_type(), year, period, doc_date.c_str(), "",
                 0, 0);
  }

  PayDays paydays = {};
  std::memcpy(paydays, src.paydays, sizeof paydays);
  ScopedHolder letters(cm_letters_handle, fw::kOpenUpdate);
  ScopedHolder paytypes(cm_paytype_handle, fw::kOpenRead);
  const std::vector<InstLine>& lines = src.lines;


  Passes passes;
  CmPayType& paytype = passes.paytype;
  double& allocated = passes.allocated;
  double& charges_total = passes.charges;
  int written = 0, counter = 0;
  std::string last_number;
  // The callback for real bills. It returns false only when the bill cannot be stored; a bill that
  // needs no print row, or whose payment type is not found for printing, still counts as made.
  auto write_bill = [&](const InstLine* l, double amount, double net) -> bool {
    CmLetter bill{};
    CmLetterExt ext{};
    // Counts attempts, so a bill that could not be stored uses up its place in the series. Only
    // two digits are kept: the hundredth bill gets "00".
    ++counter;
    std::snprintf(bill.series_no, sizeof bill.series_no, "%02d", counter % 100);
    const int days = l != nullptr ? l->days : 0;
    const std::string forbid1 =
        module && cm_cust_ext_offset("forbid_dates") >= 0
            ? Trim(customer_ext + cm_cust_ext_offset("forbid_dates"), 3)
            : std::string();
    const std::string forbid2 = module ? Trim(paytype.forbid_code, 3) : std::string();
    std::string due_category = terms_code != nullptr ? terms_code : "";
    if (module) {
      // An installment's own category wins over that of the document when the due date is worked
      // out. The fallback bill has no line and takes the document's.
      due_category = l != nullptr && !l->category.empty() ? l->category : src.due_category;
    }
    const char* due = cm_sl_due_date(paydays, invoice_date, days, due_category.c_str(), 0,
                                     forbid1.c_str(), forbid2.c_str());
    bills_set(bill.due_date, sizeof bill.due_date, due);
    // The counter is stepped and stored before the bill is written, so a failed write leaves a gap
    // in the numbers and no later bill gets the same one.
    const std::string number = NextLetterNumber();
    bills_set(bill.letter_no, sizeof bill.letter_no, number.c_str());
    cm_lettpost_next();
    char cust_doc[32];
    std::snprintf(cust_doc, sizeof cust_doc, "%-8.8s%-10.10s", src.customer.c_str(), document);
    bills_set(bill.cust_doc, sizeof bill.cust_doc, cust_doc);
    bills_set(bill.reference, sizeof bill.reference, src.reference.c_str());
    bills_set(bill.invoice_date, sizeof bill.invoice_date, invoice_date);
    bills_set(bill.raise_date, sizeof bill.raise_date, today.c_str());
    bills_set(bill.second_date, sizeof bill.second_date, "        ");
    const std::string bank_code =
        bank != nullptr && !Trim(bank, 2).empty() ? Trim(bank, 2) : syskey_val("SLBANK", "00");
    bills_set(bill.bank, sizeof bill.bank, bank_code.c_str());
    bills_set(bill.discount_ind, sizeof bill.discount_ind, days == 0 ? "X" : "N");
    if (module) {
      // "CP" followed by the installment's status.
      std::memcpy(bill.item_prefix, "CP", 2);
      // Only the first letter of the installment's status is kept. A line without a status, or the
      // fallback bill, starts as "U".
      std::string status = l != nullptr ? l->status : "";
      if (status.empty()) status = "U";
      bills_set(bill.status, sizeof bill.status, status.substr(0, 1).c_str());
      bills_set(ext.payment_category, sizeof ext.payment_category, src.payment_category.c_str());
    } else {
      // The two added blanks make sure that two characters can be copied: an empty method gives a
      // blank prefix, and a one-letter method is padded.
      const std::string method = pay_method != nullptr ? Trim(pay_method, 2) : "";
      std::memcpy(bill.item_prefix, (method + "  ").data(), 2);
      bills_set(bill.status, sizeof bill.status, "N");
    }
    bill.amount = Round(amount, decimals);
    // With the module the net amount counts against the total, not the bill amount. A bill of
    // 510.00 that includes charges of 10.00 uses up 500.00; counting 510.00 would shorten the
    // later installments by the charges.
    if (module) {
      ext.net_amount = Round(net, decimals);
      allocated += ext.net_amount;
    } else {
      allocated += bill.amount;
    }
    bills_set(bill.account_no, sizeof bill.account_no, Trim(customer_row + kCustAccountNo, 21).c_str());
    bills_set(bill.bank_name, sizeof bill.bank_name, Trim(customer_row + kCustBankName, 20).c_str());
    for (int i = 0; i < 4; ++i) {
      bills_set(bill.bank_addr[i], sizeof bill.bank_addr[i],
                Trim(customer_row + kCustBankAddr + 31 * i, 30).c_str());
    }
    bills_set(bill.branch_code, sizeof bill.branch_code, Trim(customer_row + kCustBranch, 9).c_str());
    bills_set(bill.control_digit, sizeof bill.control_digit,
              Trim(customer_row + kCustControlDigit, 2).c_str());
    if (module) {
      const int at = cm_cust_ext_offset("bank_sorting_code");
      bills_set(ext.bankcode, sizeof ext.bankcode,
                at >= 0 ? Trim(customer_ext + at, 10).c_str() : "");
      bills_set(ext.pay_type, sizeof ext.pay_type, Trim(paytype.code, 4).c_str());
      bills_set(ext.charge_code, sizeof ext.charge_code, Trim(paytype.charge_code, 2).c_str());
    } else {
      bills_set(bill.bank_code, sizeof bill.bank_code, Trim(customer_row + kCustBankCode, 9).c_str());
    }
    bills_set(bill.currency, sizeof bill.currency, curr.substr(0, 3).c_str());
    bill.rate = 1.0;
    bill.amount_copy = bill.amount;
    bill.base_amount = bill.amount;
    if (Newer()) {
      bill.base_amount = 0;
      bill.rate = 0;
    }
    // Here the schedule was divided in base amounts, so the bill's currency amount is derived
    // last. With a rate of 1.5 a base share of 100.00 becomes a bill of 150.00, while `allocated`
    // has already counted the 100.00.
    if (scaled) {
      bill.amount = Round(bill.base_amount * src.rate, decimals);
      bill.amount_copy = bill.amount;
    }
    if (intphase_check() != 0) {
      bills_set(bill.doc_code, sizeof bill.doc_code, src.doc_code.c_str());
      const std::string& doc_date = src.doc_date;
      bills_set(bill.doc_date, sizeof bill.doc_date, doc_date.c_str());
      if (!doc_date.empty()) {
        char period[4] = "", year[4] = "";
        date_to_period(doc_date.c_str(), period, year);
        bills_set(bill.period, sizeof bill.period, period);
        char y4[8];
        std::snprintf(y4, sizeof y4, "%4d", year4(std::atoi(year)));
        bills_set(bill.year, sizeof bill.year, y4);
      }
    }
    // The last argument is the action: "1" adds a bill, "2" rewrites and "3" erases the one read
    // before with lock. The extension block goes along only with the bills module.
    if (!cm_letter_write(&bill, module ? &ext : nullptr, "1")) return false;
    ++written;
    last_number = number;
    if (with_vat_list) {
      // The charges' VAT so far belongs to this bill: re-key it.
      std::vector<CmChargeVat> records;
      // Collects the unassigned records first, because giving them new keys during the walk would
      // change the order being walked. A key of ten blanks and "S01" becomes "CP000123  S01" for
      // bill 000123. Charges are worked out once per installment before its split, so the first
      // bill of a split takes the VAT of them all.
      CmChargeVat r{};
      for (char mode = 'F'; ll_read_k0(&charge_vat, mode, &r) == -1; mode = 'N') {
        if (std::strncmp(r.key, "          ", 10) == 0) records.push_back(r);
      }
      for (CmChargeVat rec : records) {
        char old_key[16];
        std::snprintf(old_key, sizeof old_key, "%.13s", rec.key);
        CmChargeVat found{};
        if (ll_read(&charge_vat, 'D', 0, old_key, &found) == -1) ll_erase(&charge_vat);
        char key[16];
        std::snprintf(key, sizeof key, "%-2.2s%-8.8s%-3.3s", "CP", number.c_str(), rec.key + 10);
        std::memcpy(rec.key, key, 14);
        ll_write(&charge_vat, &rec);
      }
    }
    if (module) {
      // The print job.
      char flags[28] = {};
      if (!cm_paytype_flags(paytype.code, flags)) {
        fw::fpopmsg("payment_type_missing", Trim(paytype.code, 4).c_str(), nullptr);
        return true;
      }
      const std::string print_kind = Trim(flags, 12), accept = Trim(flags + 12, 2),
                        medium = Trim(flags + 14, 2), no_print = Trim(flags + 16, 2);
      // These bills need no print row: printing is switched off, the print kind is "X", or
      // acceptance "A" meets medium "R". The bill itself is already stored.
      if (no_print == "Y" || print_kind == "X" || (accept == "A" && medium == "R")) return true;
      if (cm_pap_handle(src.pap_kind, pap_name, 1, fw::kOpenUpdate) < 0) {
        fw::aborterr(fw::fmsg("temp_access_error", nullptr));
      }
      std::string job;
      // A bill counts as due at once either by its zero days or by a due date equal to the raise
      // date, depending on the source. Both sides of the date comparison are day numbers from
      // datchk.
      const bool now = src.job13_by_days ? days == 0 : fw::datchk(bill.due_date) == today_day;
      double band_amount = bill.amount;
      if (src.bands_in_base && Newer() && !curr.empty()) {
        band_amount = cur_convert(bill.amount, cur_conv_last(), -1);
      }
      // The first match wins: due at once "13", spooling off "14", print kind "0" gives "00", else
      // the first band whose limit is not below the amount. With limits 100 and 500, an amount of
      // 250 falls into the second band, job "02". An amount above the last limit gets no job and
      // therefore no print row.
      if (now) {
        job = "13";
      } else if (spool_off) {
        job = "14";
      } else if (print_kind == "0") {
        job = "00";
      } else {
        const double* bands = cm_break_amounts();
        for (int b = 0; b < 12; ++b) {
          if (bands[b] >= band_amount) {
            char j[4];
            std::snprintf(j, sizeof j, "%02d", b + 1);
            job = j;
            break;
          }
        }
      }
      if (!job.empty()) {
        CmPapRow pap{};
        char key[16];
        // Two characters of job and ten of bill number fill the twelve-byte key.
        // cm_sl_letters_undo rebuilds this same key to find the row, so both formats must change
        // together.
        std::snprintf(key, sizeof key, "%2s%-10.10s", job.c_str(), number.c_str());
        std::memcpy(&pap, key, 12);
        pap.medium = medium.empty() ? '\0' : medium[0];
        cm_pap_write(src.pap_kind, &pap, "1");
      }
      cm_pap_handle(src.pap_kind, pap_name, 2, 0);
    }
    return true;
  };

  if (!AmountPasses(lines, total, decimals, customer_row, customer_ext, work.handle,
                    with_vat_list ? &charge_vat : nullptr, curr, &passes, write_bill)) {
    // The print table stays: it holds the run's other invoices' bills;
    // the caller removes what this invoice left.
    if (with_vat_list) ll_close(&charge_vat);
    return 0;
  }

  // A rounding difference goes to the last bill.
  if (written > 0 && Round(allocated, decimals) != Round(total, decimals)) {
    CmLetter bill{};
    CmLetterExt ext{};
    char number[kKeyBuffer];
    std::snprintf(number, sizeof number, "%s", last_number.c_str());
    // Read with lock, as the bill is rewritten below. When it cannot be read, a message appears
    // and the difference stays open.
    if (!cm_letter_read(number, 1, 1, &bill, module ? &ext : nullptr)) {
      fw::fpopmsg("lett_diff_error", last_number.c_str(), nullptr);
    } else {
      // Three lines of 33.33 % of 100.00 allocate 99.99, so the last bill grows by 0.01 to 33.34.
      // The difference also holds installments left out for the minimum, so it can be much larger
      // than a rounding cent.
      const double d = Round(total - allocated, decimals);
      double extra = 0;
      if (module && !Trim(paytype.charge_code, 3).empty()) {
        cm_charges_for_paytype(d, &paytype, work.handle, decimals, &extra,
                               with_vat_list ? &charge_vat : nullptr, curr.c_str());
        charges_total += extra;
      }
      // Charges on the difference raise the bill only when its payment type includes them in the
      // amount; otherwise they just join the charge total.
      const double grow = d + (paytype.charge_incl[0] == 'I' ? extra : 0);
      if (scaled) {
        bill.base_amount = Round(bill.base_amount + grow, decimals);
        bill.amount = Round(bill.base_amount * src.rate, decimals);
      } else {
        bill.amount = Round(bill.amount + grow, decimals);
        bill.base_amount = Newer() ? 0 : bill.amount;
      }
      bill.amount_copy = bill.amount;
      cm_letter_write(&bill, module ? &ext : nullptr, "2");
    }
  }

  // The VAT of each bill: its share of the invoice's VAT per code.
  if (using_da0370() && written > 0 && vat_list != nullptr &&
      !(module && func == src.vat_skip_function)) {
    const int handle = OpenCecpvat();
    char cust_doc[32];
    std::snprintf(cust_doc, sizeof cust_doc, "%-8.8s%-10.10s", src.vat_customer.c_str(),
                  document);
    const std::vector<std::string> bills = DocumentBills(cust_doc);
    int i = 0;
    for (const std::string& number : bills) {
      ++i;
      CmLetter bill{};
      CmLetterExt ext{};
      char k[kKeyBuffer];
      std::snprintf(k, sizeof k, "%s", number.c_str());
      if (!cm_letter_read(k, 1, 0, &bill, module ? &ext : nullptr)) continue;
      // The bill's share of the total, both in the total's (base) amounts.
      const double s = (module ? ext.net_amount : scaled ? bill.base_amount : bill.amount) / total;
      CmSlVatRecord r{};
      for (char mode = 'F'; ll_read_k0(vat_list, mode, &r) == -1; mode = 'N') {
        // Each VAT record's totals are spread by the bill's share, and the last bill takes what is
        // left. Net 84.03 and VAT 15.97 over bills of 60 and 40 give 50.42 and 9.58, then 33.61
        // and 6.39. The amounts left are written back into the caller's `vat_list`, so the list is
        // changed by this run.
        double vat = Round(r.vat_total * s, decimals), net = Round(r.net_total * s, decimals);
        if (r.vat_left < vat || i == static_cast<int>(bills.size())) vat = r.vat_left;
        if (r.net_left < net || i == static_cast<int>(bills.size())) net = r.net_left;
        char row[kCecpvatLength + 1] = {};
        std::snprintf(row, 17, "%-2.2s%-8.8s%-3.3sSL", "CP", number.c_str(), r.vat_code);
        PutT(row, 16, 11, Trim(document, 10));
        PutT(row, 27, 4, "INV");
        PutD(row, 31, net);
        PutD(row, 39, net);
        for (int f = 47; f <= 71; f += 8) PutD(row, f, vat);
        if (handle >= 0) AWrite(handle, row, kCecpvatLength, 0);
        r.vat_left = Round(r.vat_left - vat, decimals);
        r.net_left = Round(r.net_left - net, decimals);
        ll_rewrite(vat_list, &r);
      }
    }
    if (with_vat_list && handle >= 0) {
      CmChargeVat c{};
      for (char mode = 'F'; ll_read_k0(&charge_vat, mode, &c) == -1; mode = 'N') {
        char row[kCecpvatLength + 1] = {};
        char k[kKeyBuffer];
        std::snprintf(k, sizeof k, "%.13sSL", c.key);
        // The invoice's VAT share may already have made a row for this bill and VAT code under the
        // same 15-character key. Then the charge is added to it, and only a code new to the bill
        // gets a row of its own.
        if (ARead(handle, fw::kReadDirect, k, 1, 1, row, kCecpvatLength) >= 0) {
          PutD(row, 31, GetD(row, 31) + c.base);
          PutD(row, 39, GetD(row, 39) + c.base);
          for (int f = 47; f <= 71; f += 8) PutD(row, f, GetD(row, f) + c.vat);
          ARewrite(handle, row, kCecpvatLength, 0);
        } else {
          std::snprintf(row, 17, "%.13sSL", c.key);
          PutT(row, 16, 11, Trim(document, 10));
          PutT(row, 27, 4, "INV");
          PutD(row, 31, c.base);
          PutD(row, 39, c.base);
          for (int f = 47; f <= 71; f += 8) PutD(row, f, c.vat);
          AWrite(handle, row, kCecpvatLength, 0);
        }
      }
    }
    if (handle >= 0) fw::dbi_close(handle, 0);
  }
  if (with_vat_list) ll_close(&charge_vat);

  // The charges go onto the invoice.
  if (module && charges_total > 0) {
    if (src.charge_invoice_always || func == "FUNC2") {
      cm_charge_invoice(&work.handle, customer_row, invoice_date, src.payment_category.c_str(),
                        charges_total, document, "", "");
    } else if (func.compare(0, 2, "SI") == 0) {
      // For a function code starting with "SI" the text also serves as the document key: the
      // callee takes its first inv::kDocKey characters to find the invoice, so the caller must
      // supply at least that many.
      cm_charge_invoice_lines(work.handle, charges_total, function_code);
    }
  }
  return written;
}

// Adds the collected charges to a stored invoice: first the totals on each of its pages, then one
// line per charge behind the last used line. An invoice without a first page is left alone.
// `batch_row` must have inv::kDocKey readable characters, and `work_handle` must be the open
// charge work table.
void cm_charge_invoice_lines(int work_handle, double total, const char* batch_row) {
  const std::string path = bills_path("SLFILESDD", "slinv.m");
  int handle = -1;
  AOpen(path.c_str(), nullptr, fw::kOpenUpdate, &handle, 1, 0);
  if (handle < 0) {
    fw::fpopmsg("couldnt_open_slinv", nullptr);
    return;
  }
  const std::string doc(batch_row, inv::kDocKey);
  std::vector<std::vector<char>> pages;
  // Pages are numbered from "/001" without gaps, so the first one that cannot be read ends the
  // search. The limit keeps the number within three digits.
  for (int page = 1; page < 1000; ++page) {
    char k[kKeyBuffer];
    std::snprintf(k, sizeof k, "%s/%03d", doc.c_str(), page);
    std::vector<char> row(inv::kRowLength + 1, '\0');
    if (ARead(handle, fw::kReadDirect, k, 1, 1, row.data(), inv::kRowLength) < 0) break;
    pages.push_back(row);
  }
  if (pages.empty()) {
    fw::dbi_close(handle, 0);
    return;
  }
  // The charges in base currency.
  double base_charges = total;
  const std::string currency = Trim(pages[0].data() + inv::kCurrency, 4);
  const double rate = GetD(pages[0].data(), inv::kRate);
  // The rate counts currency units per base unit here: charges of 30.00 at a rate of 1.5 are 20.00
  // in base, rounded to the base currency's decimals.
  if (Newer() && !currency.empty() && rate > 0) base_charges = Round(total / rate, curr_decimals(""));
  // The invoice totals are repeated on each page, so all pages are raised together. The last page
  // is copied only after this loop, so pages added later carry the new totals too.
  for (auto& p : pages) {
    PutD(p.data(), inv::kValue, GetD(p.data(), inv::kValue) + total);
    PutD(p.data(), inv::kBaseValue, GetD(p.data(), inv::kBaseValue) + base_charges);
    char k[kKeyBuffer];
    std::snprintf(k, sizeof k, "%.28s", p.data());
    // The direct read with lock makes this page the current row for the rewrite; it needs no data,
    // as the changed copy is in memory.
    ARead(handle, fw::kReadDirect, k, 1, 1, nullptr, 0);
    ARewrite(handle, p.data(), inv::kRowLength, 0);
  }
  // The charge lines after the last used line of the last page.
  std::vector<char> page = pages.back();
  int page_no = static_cast<int>(pages.size());
  bool stored = true;  // the last page exists in the table
  int line = 0;
  // Finds the position behind the last used slot. Empty slots in front of it stay empty, so the
  // order of the existing lines does not change.
  for (int i = 0; i < inv::kSlots; ++i) {
    if (!Trim(page.data() + inv::kCodes + 18 * i, 17).empty()) line = i + 1;
  }
  auto store = [&]() {
    char k[kKeyBuffer];
    std::snprintf(k, sizeof k, "%.28s", page.data());
    if (stored) {
      ARead(handle, fw::kReadDirect, k, 1, 1, nullptr, 0);
      ARewrite(handle, page.data(), inv::kRowLength, 0);
    } else {
      AWrite(handle, page.data(), inv::kRowLength, 0);
    }
  };
  CmChargeWork work{};
  char wk[kKeyBuffer] = {};
  // Reading with an empty key places the work table at its start; the loop then steps through it
  // with the same key buffer.
  fw::dbi_read(work_handle, fw::kReadDirect, wk, 1, 0, nullptr, 0);
  while (ARead(work_handle, fw::kReadNext, wk, 1, 0, &work, sizeof work) >= 0) {
    for (int s = 0; s < 20; ++s) {
      if (Trim(work.account[s], 17).empty() || !(work.amount[s] > 0)) continue;
      if (line >= inv::kSlots) {
        store();
        ++page_no;
        stored = false;
        char k[16];
        // A full page is stored and its copy becomes the next one. Only the page number and the
        // line slots are changed; header fields and raised totals are carried over.
        std::snprintf(k, sizeof k, "/%03d", page_no);
        std::memcpy(page.data() + inv::kDocKey, k, 4);
        for (int i = 0; i < inv::kSlots; ++i) {
          std::memset(page.data() + inv::kCodes + 18 * i, 0, 18);
          std::memset(page.data() + inv::kTexts + 32 * i, 0, 32);
          PutD(page.data(), inv::kLineValues + 8 * i, 0);
          PutD(page.data(), inv::kLineBase + 8 * i, 0);
          std::memset(page.data() + inv::kLineTypes + 2 * i, 0, 2);
          std::memset(page.data() + inv::kVatCodes + 4 * i, 0, 4);
        }
        line = 0;
      }
      PutT(page.data(), inv::kCodes + 18 * line, 18, Trim(work.account[s], 17));
      PutT(page.data(), inv::kTexts + 32 * line, 32, Trim(work.description[s], 31));
      PutD(page.data(), inv::kLineValues + 8 * line, work.amount[s]);
      double base = work.amount[s];
      if (Newer() && !currency.empty() && rate > 0) base = Round(base / rate, curr_decimals(""));
      PutD(page.data(), inv::kLineBase + 8 * line, base);
      PutT(page.data(), inv::kLineTypes + 2 * line, 2, Trim(work.kind[s], 2));
      PutT(page.data(), inv::kVatCodes + 4 * line, 4, Trim(work.vat_code[s], 4));
      ++line;
    }
  }
  // Stores the page still in memory. It may be a new page that is partly or completely filled, or
  // the old last page when no charge needed more room.
  store();
  fw::dbi_close(handle, 0);
}

// Turns the collected charges into lines of an order held in memory; nothing is written to the
// order tables here. Returns the number of lines added. VAT slots only change the line made just
// before them and are not counted.
int cm_charge_order_lines(int work_handle, const char* order_no, int decimals,
                          std::vector<CmOrderLine>* lines) {
  const std::string order = Trim(order_no, 10);
  auto find = [&](int number) -> int {
    for (size_t i = 0; i < lines->size(); ++i) {
      const CmOrderLine& l = (*lines)[i];
      if (Trim(l.order_no.c_str(), 10) == order && l.line_no == number) {
        return static_cast<int>(i);
      }
    }
    return -1;
  };
  // The first free line number; an order without lines takes no charges.
  int next = 1;
  while (find(next) >= 0) ++next;
  // Number 1 being free is taken as an order without lines, so nothing is added.
  if (next == 1 || work_handle < 0) return 0;
  int added = 0;
  CmChargeWork work{};
  char wk[kKeyBuffer] = {};
  fw::dbi_read(work_handle, fw::kReadDirect, wk, 1, 0, nullptr, 0);
  while (ARead(work_handle, fw::kReadNext, wk, 1, 0, &work, sizeof work) >= 0) {
    // The line made from the slot before: a VAT slot belongs to it.
    int previous = -1;
    for (int s = 0; s < 20; ++s) {
      // Keeps a VAT slot tied to the slot directly in front of it. An empty slot or another VAT
      // slot in between clears the link, and a VAT slot without a charge is passed over.
      int made = -1;
      const double amount = work.amount[s];
      if (!Trim(work.account[s], 17).empty() && amount > 0) {
        if (work.kind[s][0] == 'V') {
          if (previous >= 0) {
            // The slot holds the charge's VAT as the bills summed it; it
            // takes the place of the VAT the line was given by its rate,
            // which would otherwise be counted twice.
            CmOrderLine& l = (*lines)[static_cast<size_t>(previous)];
            // Example: a charge of 10.00 at 20 % was given VAT of 2.00 and a total of 12.00. If
            // the bills summed its VAT to 2.01, the line ends with 2.01 and 12.01.
            l.total = Round(l.value + amount, decimals);
            l.vat = Round(amount, decimals);
            l.vat_included = 'Y';
            l.price_op = "*";
            l.changed = true;
          }
        } else {
          CmOrderLine l;
          l.order_no = order;
          l.line_no = next++;
          l.line_type = 'S';
          l.description = Trim(work.description[s], 32);
          l.account = Trim(work.account[s], 17);
          l.flags[0] = 'L';
          l.flags[1] = 'D';
          l.flags[2] = 'N';
          l.quantity = 1.0;
          l.factor = 1.0;
          l.price = amount;
          l.value = amount;
          double rate = 0;
          const std::string code = Trim(work.vat_code[s], 4);
          vat_code_rate(code.c_str(), &rate, 0);
          l.vat = Round(rate / 100 * amount, decimals);
          l.total = Round(amount + l.vat, decimals);
          l.changed = true;
          lines->push_back(l);
          made = static_cast<int>(lines->size()) - 1;
          ++added;
        }
      }
      previous = made;
    }
  }
  return added;
}

// Finds out the charges an order's bills would cause without making any bill. It runs the same
// passes as the generation, so minimum, maximum and splits act alike, and adds the charges found
// to `lines`. The work table must be open, as the charge lines are read back from it. Returns 1,
// or 0 when the passes stopped, in which case no lines are added.
int cm_charges_walk(double total, const char* order_no, const char* customer_row,
                    const char* customer_ext, int decimals, int work_handle,
                    std::vector<CmOrderLine>* lines) {
  const bool module = Module();
  std::vector<InstLine> schedule;
  {
    ScopedHolder installments(cm_installment_handle, fw::kOpenRead);
    schedule = OrderInstallments(order_no);
  }
  ScopedHolder paytypes(cm_paytype_handle, fw::kOpenRead);
  Passes passes;
  // No bills: each one only counts what it allocates, and with the bills
  // module its payment type is looked up once more.
  auto emit = [&](const InstLine*, double amount, double net) -> bool {
    // Must count exactly as write_bill does, net with the module and the bill amount without it;
    // otherwise the later installments would be cut differently from those of the real bills.
    passes.allocated += Round(module ? net : amount, decimals);
    if (module) {
      char flags[28] = {};
      if (!cm_paytype_flags(passes.paytype.code, flags)) {
        fw::fpopmsg("payment_type_missing", Trim(passes.paytype.code, 4).c_str(), nullptr);
      }
    }
    return true;
  };
  if (!AmountPasses(schedule, total, decimals, customer_row, customer_ext, work_handle, nullptr,
                    "", &passes, emit)) {
    return 0;
  }
  if (passes.charges > 0) cm_charge_order_lines(work_handle, order_no, decimals, lines);
  return 1;
}

// Runs cm_charges_walk on a work table of its own and adds up the amount cells of its rows, so VAT
// slots are part of the sum. When the walk stops early, `result` still receives what was collected
// up to then, so the return value has to be checked as well. `result` may be null.
int cm_charges_total(double total, const char* order_no, const char* customer_row,
                     const char* customer_ext, int decimals, std::vector<CmOrderLine>* lines,
                     double* result) {
  ChargeWork work;
  work.Create("");
  const int done =
      cm_charges_walk(total, order_no, customer_row, customer_ext, decimals, work.handle, lines);
  double sum = 0;
  if (work.handle >= 0) {
    CmChargeWork row{};
    char wk[kKeyBuffer] = {};
    fw::dbi_read(work.handle, fw::kReadDirect, wk, 1, 0, nullptr, 0);
    while (ARead(work.handle, fw::kReadNext, wk, 1, 0, &row, sizeof row) >= 0) {
      // Indexed: the row is packed, so its amounts may sit unaligned.
      for (size_t i = 0; i < sizeof row.amount / sizeof row.amount[0]; ++i) sum += row.amount[i];
    }
  }
  work.Drop();
  if (result != nullptr) *result = sum;
  return done;
}

// Writes the open items of an order's bills, using the document's own item as the pattern. Returns
// 0 when done, 1 when an item already exists, 2 when one cannot be written for another reason or
// the item table is closed, and 3 when the document has no bills. On 1 or 2 the items written
// before stay in place, so the caller has to deal with them. `own_item` is replaced by its stored
// version when the module is on.
int cm_order_letter_records(const char* customer, const CmOrderHeader& header,
                            const char* document, const char* currency, double /*unused*/,
                            int decimals, char* own_item) {
  const bool module = Module();
  ScopedHolder letters(cm_letters_handle, fw::kOpenUpdate);
  ScopedHolder paytypes(cm_paytype_handle, fw::kOpenRead);
  const int items = slitem_handle(3, 0);
  if (module && items >= 0) {
    // The document's own item as it is stored.
    char k[kKeyBuffer];
    std::snprintf(k, sizeof k, "%.18s", own_item);
    std::vector<char> stored(item::kRowLength + 1, '\0');
    if (ARead(items, fw::kReadDirect, k, 1, 0, stored.data(), item::kRowLength) >= 0) {
      std::memcpy(own_item, stored.data(), item::kRowLength);
    }
  }
  const std::string cust = Trim(customer, 8);
  const std::string doc = Trim(document, 10);
  const std::string curr = currency != nullptr ? Trim(currency, 4) : "";
  const std::string control_account = Trim(own_item + item::kControl, 17);
  std::string group = Trim(own_item + item::kGroupNo, 11);
  char cust_doc[32];
  std::snprintf(cust_doc, sizeof cust_doc, "%-8.8s%-10.10s", cust.c_str(), doc.c_str());
  const std::vector<std::string> bills = DocumentBills(cust_doc);
  // A group number is fetched only when there are bills and the document's item has none, so a
  // document without bills uses up no number.
  if (!bills.empty() && group.empty()) group = Trim(nl_group_no("sl"), 11);
  for (const std::string& number : bills) {
    CmLetter bill{};
    CmLetterExt ext{};
    char k[kKeyBuffer];
    std::snprintf(k, sizeof k, "%s", number.c_str());
    if (!cm_letter_read(k, 1, 1, &bill, module ? &ext : nullptr)) continue;
    std::vector<char> row(item::kRowLength + 1, '\0');
    char* o = row.data();
    std::memcpy(o, own_item, item::kRowLength);
    std::snprintf(o, item::kKeyLength + 1, "%-8.8s%-2.2s%-8.8s", cust.c_str(),
                  module ? "CP" : Trim(bill.item_prefix, 2).c_str(), bill.letter_no);
    PutT(o, item::kReference, 11, doc);
    PutT(o, item::kInvoiceDate, 9, Trim(bill.invoice_date, 9));
    PutT(o, item::kDueDate, 9, Trim(bill.due_date, 9));
    PutT(o, item::kType, 4, "COP");
    // The row began as a copy of the document's item, so its VAT and settlement values must be
    // cleared or they would be repeated on each bill.
    PutD(o, item::kVat, 0);
    PutD(o, item::kSettAmount, 0);
    o[item::kOpenInd] = 'O';
    o[item::kAfterInd] = ' ';
    PutT(o, item::kCurrency, 4, curr);
    PutT(o, item::kSettDate, 10, "");
    if (module) PutT(o, item::kPayClass, 9, header.pay_class);
    for (int i = 0; i < 3; ++i) PutT(o, item::kCodes + 11 * i, 11, header.analysis[i]);
    PutT(o, item::kCodes + 44, 11, header.doc_code);
    PutT(o, item::kGroupNo, 11, group);
    if (!module) {
      // The sales ledger's own bills are not accepted until their payment
      // method says so.
      bills_set(bill.status, sizeof bill.status, "U");
    }
    // A currency only rounds the amounts.
    const double amount = Round(bill.amount, decimals);
    double sign = 1;
    CmPayType pt{};
    // A payment type of nature 'C' turns the item round: a bill of 100.00 gives an amount of
    // -100.00 with nothing left open, while other types give 100.00 open in full.
    if (module && cm_paytype_read(ext.pay_type, 0, &pt) && pt.nature[0] == 'C') sign = -1;
    PutD(o, item::kAmount, sign * amount);
    PutD(o, item::kBase, sign * amount);
    PutD(o, item::kOpen, sign < 0 ? 0 : amount);
    PutD(o, item::kBaseOpen, sign < 0 ? 0 : amount);
    char account[18] = "";
    if (module) {
      cm_matrix_account(ext.pay_type, bill.status[0], "R", "", header.doc_code.c_str(),
                        curr.c_str(), bill.bank, account);
    }
    // When the account matrix has no entry, the bill stays on the control account of the
    // document's own item.
    if (account[0] == '\0') std::snprintf(account, sizeof account, "%s", control_account.c_str());
    PutT(o, item::kControl, 17, account);
    if (items < 0 || AWrite(items, o, item::kRowLength, 0) < 0) {
      // The error code is fetched before the lock is released, so that the unlock cannot replace
      // it. Code -3 is a duplicate key and gives 1, any other failure 2.
      const int refused = items < 0 ? 0 : *fw::Geterrcode();
      fw::dbi_unlock(cm_letters_handle(3, 0));
      return refused == -3 ? 1 : 2;
    }
    if (intphase_check() != 0) bills_set(bill.nl_group, sizeof bill.nl_group, group.c_str());
    cm_letter_write(&bill, module ? &ext : nullptr, "2");
    fw::dbi_unlock(cm_letters_handle(3, 0));
  }
  return bills.empty() ? 3 : 0;
}

// Writes two rows so that the link can be followed from either side: from the invoice to the bill
// with the invoice's due date, and from the bill to the invoice with the bill's due date.
// `bill_row` must point to a CmLetter. Both writes are tried, and the result is 1 only when both
// succeed, so after a 0 one of the rows may exist.
int cm_sl_letter_xref_write(const void* bill_row, const char* cust_doc, const char* type,
                            double amount) {
  const CmLetter* bill = static_cast<const CmLetter*>(bill_row);
  const std::string customer = Trim(cust_doc, 8);
  // The smaller of 8 and the text length keeps the pointer inside a `cust_doc` that is shorter
  // than the customer part; the invoice number is then empty.
  const std::string invoice = Trim(cust_doc + std::min<size_t>(8, std::strlen(cust_doc)), 10);
  const std::string number = Trim(bill->letter_no, 8);
  // The due date of the invoice's own open item, else today.
  std::string first_date = fw::Getsysdate();
  {
    const int items = slitem_handle(3, 0);
    if (items >= 0) {
      char k[kKeyBuffer];
      std::snprintf(k, sizeof k, "%-8.8s%-10.10s", customer.c_str(), invoice.c_str());
      std::vector<char> row(item::kRowLength + 1, '\0');
      if (ARead(items, fw::kReadDirect, k, 1, 0, row.data(), item::kRowLength) >= 0) {
        first_date = Trim(row.data() + item::kDueDate, 9);
      }
    }
  }
  ScopedHolder xref(cm_xref_handle, fw::kOpenUpdate);
  CmLetterXref one{};
  std::snprintf(one.from, sizeof one.from, "%-8.8s%-10.10s", customer.c_str(), invoice.c_str());
  std::snprintf(one.to, sizeof one.to, "CP%-8.8s", number.c_str());
  bills_set(one.date, sizeof one.date, first_date.c_str());
  one.amount = amount;
  bills_set(one.reference, sizeof one.reference, Trim(bill->reference, 12).c_str());
  bills_set(one.type, sizeof one.type, type);
  bills_set(one.written, sizeof one.written, fw::Getsysdate());
  // Amount, reference, type and writing date are shared by both rows, so only the two keys and the
  // date are set anew.
  CmLetterXref two = one;
  std::snprintf(two.from, sizeof two.from, "%-8.8sCP%-8.8s", customer.c_str(), number.c_str());
  std::snprintf(two.to, sizeof two.to, "%-10.10s", invoice.c_str());
  bills_set(two.date, sizeof two.date, bill->due_date);
  const int a = cm_xref_write(&one);
  const int b = cm_xref_write(&two);
  return a && b ? 1 : 0;
}

// The same pair with the amount taken from `amount_copy`, which cm_letters_generate keeps equal to
// the bill amount, also after the rounding correction.
int cm_sl_letter_xref_write2(const void* bill_row, const char* cust_doc, const char* type) {
  const CmLetter* bill = static_cast<const CmLetter*>(bill_row);
  return cm_sl_letter_xref_write(bill_row, cust_doc, type, bill->amount_copy);
}

// The counterpart of cm_order_letter_records for posted invoices, with the same return values. It
// also converts each bill into base currency, fills the item's extension block and, with the
// module, writes an audit row and the cross-reference pair. `own_item` is the invoice's item as
// the posting left it; the other fields of a bill's item are inherited from it. A failure on a
// later bill does not take back the earlier ones.
int cm_sl_letter_records(const char* customer, const char* batch_row, const char* document,
                         const char* currency, double /*unused*/, int decimals, char* own_item,
                         const char* protno, const char* item_ext, const char* register_block,
                         const char* control, const char* /*unused2*/, const char* context) {
  const bool module = Module();
  ScopedHolder letters(cm_letters_handle, fw::kOpenUpdate);
  ScopedHolder audit(cm_letaud_handle, fw::kOpenUpdate);
  ScopedHolder paytypes(cm_paytype_handle, fw::kOpenRead);
  if (module) {
    // Only a test made before the first bill is touched; the holder ends with this block, and
    // cm_sl_letter_xref_write uses one of its own for each pair.
    ScopedHolder xref(cm_xref_handle, fw::kOpenUpdate);
    if (cm_xref_handle(3, 0) < 0) {
      // Without cross-references the bills cannot be written: the run ends
      // through the abort path, so nothing of it stays posted.
      const char* id = *fw::Geterrcode() == -6 ? "file_locked" : "unable_to_open";
      fw::fpopmsg(id, nullptr);
      fw::aborterr(fw::fmsg(id, nullptr));
    }
  }
  const std::string cust = Trim(customer, 8);
  const std::string doc = Trim(document, 10);
  const std::string curr = currency != nullptr ? Trim(currency, 4) : "";
  const double kept_base = GetD(own_item, item::kBase);
  const std::string group = Trim(own_item + item::kGroupNo, 11);
  // The control account lies behind the first eleven bytes of the `control` block. It is the
  // fallback for the bill's account and the opposite side in the audit row.
  const std::string control_account = control != nullptr ? Trim(control + 11, 17) : "";
  const std::string ctx = context != nullptr ? context : "";
  const int base_decimals = curr_decimals("");
  const bool convert = Newer() && !curr.empty();
  // The invoice's own conversion record, from the rates and operators of
  // its open item's extension; the shared record is left as it was.
  cur_conv conv{};
  if (convert) {
    // A null extension block or an unknown column gives 0 here and an empty text in the next
    // helper, so an item without these fields does not lead to a read outside the block.
    auto ext_d = [&](const char* name) {
      const int at = item_ext != nullptr ? fx_x_offset(kSlitemTable, name) : -1;
      return at < 0 ? 0.0 : GetD(item_ext, at);
    };
    auto ext_t = [&](const char* name) {
      const int at = item_ext != nullptr ? fx_x_offset(kSlitemTable, name) : -1;
      return at < 0 ? std::string() : Trim(item_ext + at, 2);
    };
    const cur_conv saved = *cur_conv_last();
    cur_conv_set(base_curr(), curr.c_str(), ext_d("exrate1"), ext_t("exop1").c_str(),
                 ext_d("exrate2"), ext_t("exop2").c_str(), Trim(own_item + item::kInvoiceDate, 9).c_str(),
                 "", 0, 0);
    conv = *cur_conv_last();
    *cur_conv_last() = saved;
  }
  // Without the bills module the bills take their status from the
  // acceptance flag of the invoice's payment method.
  char no_module_status[2] = "U";
  if (!module) {
    ScopedHolder methods(cm_paycat_handle, fw::kOpenRead);
    SlPayMethod method{};
    char mk[kKeyBuffer];
    std::snprintf(mk, sizeof mk, "%s", Trim(batch_row + inv::kPayMethod, 3).c_str());
    if (mk[0] != '\0' && cm_paycat_read39(mk, 0, &method) &&
        reinterpret_cast<const char*>(&method)[kPayMethodAcceptance] == 'A') {
      no_module_status[0] = 'A';
    }
  }
  char cust_doc[32];
  std::snprintf(cust_doc, sizeof cust_doc, "%-8.8s%-10.10s", cust.c_str(), doc.c_str());
  const std::vector<std::string> bills = DocumentBills(cust_doc);
  double base_sum = 0;
  const int items = slitem_handle(3, 0);
  for (size_t i = 0; i < bills.size(); ++i) {
    CmLetter bill{};
    CmLetterExt ext{};
    char k[kKeyBuffer];
    std::snprintf(k, sizeof k, "%s", bills[i].c_str());
    if (!cm_letter_read(k, 1, 1, &bill, module ? &ext : nullptr)) continue;
    std::vector<char> row(item::kRowLength + 1, '\0');
    char* o = row.data();
    // Fields the engine gave the invoice's own item are kept.
    std::memcpy(o, own_item, item::kRowLength);
    std::snprintf(o, item::kKeyLength + 1, "%-8.8s%-2.2s%-8.8s", cust.c_str(),
                  module ? "CP" : Trim(bill.item_prefix, 2).c_str(), bill.letter_no);
    PutT(o, item::kReference, 11, doc);
    PutT(o, item::kInvoiceDate, 9, Trim(bill.invoice_date, 9));
    PutT(o, item::kDueDate, 9, Trim(bill.due_date, 9));
    PutT(o, item::kType, 4, legal_paper_type() == 1 ? "INV" : "COP");
    PutD(o, item::kVat, 0);
    PutD(o, item::kSettAmount, 0);
    o[item::kOpenInd] = 'O';
    o[item::kAfterInd] = ' ';
    PutT(o, item::kCurrency, 4, curr);
    PutT(o, item::kSettDate, 10, "");
    if (module) {
      char days[16];
      cm_alt_chars(days, batch_row + 642);
      PutT(o, item::kPayClass, 9, days);
    }
    if (!module) bills_set(bill.status, sizeof bill.status, no_module_status);
    const double amount = Round(bill.amount, decimals);
    double base = amount;
    if (convert) {
      // The bills' base amounts must add up to the invoice's own base amount, so the last bill
      // takes the rest instead of being converted. With 66.67 in base and a first bill that
      // converts to 33.33, the second gets 33.34.
      if (i + 1 < bills.size()) {
        base = cur_convert(amount, &conv, -1);
        base_sum += base;
      } else {
        base = Round(kept_base - base_sum, base_decimals);
      }
      bill.base_amount = base;
      ext.exrate1 = conv.rate1;
      ext.exrate2 = conv.rate2;
      bills_set(ext.exop1, sizeof ext.exop1, conv.op1);
      bills_set(ext.exop2, sizeof ext.exop2, conv.op2);
    } else if (Newer()) {
      // A bill in the base currency: its base amount is its amount, at
      // rate 1 "*" without a cross rate.
      bill.base_amount = amount;
      ext.exrate1 = 1.0;
      bills_set(ext.exop1, sizeof ext.exop1, "*");
      ext.exrate2 = 0;
      bills_set(ext.exop2, sizeof ext.exop2, "");
    }
    double sign = 1;
    CmPayType pt{};
    if (module && cm_paytype_read(ext.pay_type, 0, &pt) && pt.nature[0] == 'C') sign = -1;
    PutD(o, item::kAmount, sign * amount);
    PutD(o, item::kBase, sign * base);
    PutD(o, item::kOpen, sign < 0 ? 0 : amount);
    PutD(o, item::kBaseOpen, sign < 0 ? 0 : base);
    char account[18] = "";
    if (module) {
      cm_matrix_account(ext.pay_type, bill.status[0], "R", ctx.c_str(),
                        Trim(batch_row + inv::kShortName, 4).c_str(),
                        Trim(batch_row + inv::kCurrency, 4).c_str(), bill.bank, account);
    }
    if (account[0] == '\0') std::snprintf(account, sizeof account, "%s", control_account.c_str());
    PutT(o, item::kControl, 17, account);
    // The extension block: the invoice's, with the VAT register fields and
    // the payment category.
    std::vector<char> ix;
    const FxDefinitionData* def = fx_definition_data(kSlitemTable);
    // The block starts clear: the invoice's rates served the conversion
    // above and are not the bill item's.
    ix.assign(def != nullptr ? static_cast<size_t>(fx_x_size(*def)) : 0, '\0');
    // Skips a column that the item's extension does not have or that would not fit into the block,
    // so `ix` is not written past its end.
    auto put = [&](const char* name, const std::string& text, int width) {
      const int at = fx_x_offset(kSlitemTable, name);
      if (at >= 0 && static_cast<size_t>(at + width) <= ix.size()) PutT(ix.data(), at, width, text);
    };
    if (using_da0370() && register_block != nullptr) {
      put("vat_register", Trim(register_block, 4), 4);
      put("vat_type", Trim(register_block + 4, 2), 2);
      put("vat_protocol", protno != nullptr ? protno : "", 11);
    }
    if (module) put("payment_category", Trim(ext.payment_category, 5), 5);
    file_select_ext(kSlitemTable, -1, 0);
    const int status = writex(kSlitemTable, items, o, ix.empty() ? nullptr : ix.data(), 0,
                              item::kRowLength, static_cast<int>(ix.size()));
    // The main write's result: 1 written, 0 refused (-3 a duplicate).
    if (status == 0) {
      const int refused = *fw::Geterrcode();
      fw::dbi_unlock(cm_letters_handle(3, 0));
      return refused == -3 ? 1 : 2;
    }
    // The bill is rewritten only after its item has been stored, so a refused item leaves the
    // stored bill as it was.
    if (intphase_check() != 0) bills_set(bill.nl_group, sizeof bill.nl_group, group.c_str());
    cm_letter_write(&bill, module ? &ext : nullptr, "2");
    if (module) {
      // The audit key is the bill number padded to ten characters plus the status letter. The two
      // amounts cancel out: a bill of 100.00 takes 100.00 off the invoice's control account and
      // puts it on the bill's account.
      CmLetterAudit a{};
      std::snprintf(a.key, sizeof a.key, "%-10.10s%c", bill.letter_no, bill.status[0]);
      bills_set(a.cust_doc, sizeof a.cust_doc, bill.cust_doc);
      bills_set(a.reference, sizeof a.reference, bill.reference);
      bills_set(a.invoice_date, sizeof a.invoice_date, bill.invoice_date);
      bills_set(a.due_date, sizeof a.due_date, bill.due_date);
      bills_set(a.accounts[0], sizeof a.accounts[0], control_account.c_str());
      a.amounts[0] = -bill.amount;
      bills_set(a.accounts[1], sizeof a.accounts[1], account);
      a.amounts[1] = bill.amount;
      bills_set(a.bank_code, sizeof a.bank_code, bill.bank);
      bills_set(a.nl_group, sizeof a.nl_group, group.c_str());
      cm_letaud_write(&a);
      cm_sl_letter_xref_write(&bill, cust_doc, "COP", bill.amount);
    }
    fw::dbi_unlock(cm_letters_handle(3, 0));
  }
  return bills.empty() ? 3 : 0;
}

// Removes a document's bills with their open items, audit rows, cross-references, VAT rows and
// print rows. The bill itself goes last, so a repeated undo can still find the number if the work
// was broken off. The number counter is not set back, and charges already put onto an invoice are
// not taken off. Without a `pap_name`, or when that table cannot be opened, the print rows are
// passed over.
void cm_sl_letters_undo(const char* customer, const char* document, const char* pap_name) {
  const bool module = Module();
  char cust_doc[32];
  std::snprintf(cust_doc, sizeof cust_doc, "%-8.8s%-10.10s", Trim(customer, 8).c_str(),
                Trim(document, 10).c_str());
  ScopedHolder letters(cm_letters_handle, fw::kOpenUpdate);
  ScopedHolder audit(cm_letaud_handle, fw::kOpenUpdate);
  const std::vector<std::string> bills = DocumentBills(cust_doc);
  const int items = slitem_handle(3, 0);
  const int vat = using_da0370() ? OpenCecpvat() : -1;
  const bool pap = pap_name != nullptr && pap_name[0] != '\0' &&
                   cm_pap_op_handle(pap_name, 1, fw::kOpenUpdate) >= 0;
  for (const std::string& number : bills) {
    CmLetter bill{};
    CmLetterExt ext{};
    char k[kKeyBuffer];
    // The bill's open item.
    if (items >= 0) {
      std::snprintf(k, sizeof k, "%-8.8sCP%-8.8s", Trim(customer, 8).c_str(), number.c_str());
      std::vector<char> row(item::kRowLength + 1, '\0');
      if (ARead(items, fw::kReadDirect, k, 1, 1, row.data(), item::kRowLength) >= 0) {
        std::snprintf(k, sizeof k, "%-8.8sCP%-8.8s", Trim(customer, 8).c_str(), number.c_str());
        erasex_rows(kSlitemTable, items, k, 1);
      }
    }
    // Its audit rows.
    for (;;) {
      // After each erase the search starts again at the bill's number, as a bill can have one
      // audit row per status. The next row is read with lock, and the first that belongs to
      // another number is released and ends the loop.
      CmLetterAudit a{};
      std::snprintf(k, sizeof k, "%-10.10s", number.c_str());
      ARead(cm_letaud_handle(3, 0), fw::kReadDirect, k, 1, 0, nullptr, 0);
      if (!cm_letaud_next(1, &a) || std::strncmp(a.key, number.c_str(), 10) != 0) {
        fw::dbi_unlock(cm_letaud_handle(3, 0));
        break;
      }
      AErase(cm_letaud_handle(3, 0));
    }
    // Its cross-references.
    {
      ScopedHolder xref(cm_xref_handle, fw::kOpenUpdate);
      const int h = cm_xref_handle(3, 0);
      // The pair has two starting keys, one from the invoice and one from the bill. The invoice's
      // key is shared by its other bills, so under it the target is compared too, and a row of
      // another bill ends that search.
      char from[2][32];
      std::snprintf(from[0], sizeof from[0], "%-8.8s%-10.10s", Trim(customer, 8).c_str(),
                    Trim(document, 10).c_str());
      std::snprintf(from[1], sizeof from[1], "%-8.8sCP%-8.8s", Trim(customer, 8).c_str(),
                    number.c_str());
      for (int f = 0; f < 2 && h >= 0; ++f) {
        for (;;) {
          std::vector<char> row(200, '\0');
          std::snprintf(k, sizeof k, "%s", from[f]);
          ARead(h, fw::kReadDirect, k, 1, 0, nullptr, 0);
          std::snprintf(k, sizeof k, "%s", from[f]);
          if (ARead(h, fw::kReadNext, k, 1, 1, row.data(), using_da0167() ? 110 : 79) < 0 ||
              std::strncmp(row.data(), from[f], 18) != 0) {
            fw::dbi_unlock(h);
            break;
          }
          // Only the rows that tie this bill to its invoice.
          const bool mine = f == 1 || std::string(row.data() + (using_da0167() ? 24 : 20), 10)
                                              .compare(0, 10, std::string("CP") + number.substr(0, 8)) == 0;
          if (!mine) {
            fw::dbi_unlock(h);
            break;
          }
          AErase(h);
        }
      }
    }
    // Its VAT rows.
    if (vat >= 0) {
      // A bill has one row per VAT code, so rows are erased until the ten characters of prefix and
      // number no longer match.
      for (;;) {
        char row[kCecpvatLength + 1] = {};
        std::snprintf(k, sizeof k, "CP%-8.8s", number.c_str());
        ARead(vat, fw::kReadDirect, k, 1, 0, nullptr, 0);
        std::snprintf(k, sizeof k, "CP%-8.8s", number.c_str());
        if (ARead(vat, fw::kReadNext, k, 1, 1, row, kCecpvatLength) < 0 ||
            std::strncmp(row, (std::string("CP") + number.substr(0, 8)).c_str(), 10) != 0) {
          fw::dbi_unlock(vat);
          break;
        }
        AErase(vat);
      }
    }
    // Its print row.
    if (pap) {
      // The bill does not record its print job, so each one that write_bill can choose is tried:
      // "00", the bands "01" to "12", "13" and "14".
      for (int job = 0; job < 15; ++job) {
        CmPapRow row{};
        std::snprintf(k, sizeof k, "%02d%-10.10s", job, number.c_str());
        if (cm_pap_read('S', k, 1, &row)) cm_pap_write('S', &row, "3");
      }
    }
    // The bill itself.
    std::snprintf(k, sizeof k, "%s", number.c_str());
    // The read with lock makes the bill the current row, and action "3" then erases it, with its
    // extension block when the module is on.
    if (cm_letter_read(k, 1, 1, &bill, module ? &ext : nullptr)) {
      cm_letter_write(&bill, module ? &ext : nullptr, "3");
    }
  }
  if (pap) cm_pap_op_handle(pap_name, 2, 0);
  if (vat >= 0) fw::dbi_close(vat, 0);
}

}  // namespace tp
