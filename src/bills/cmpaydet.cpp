/*
 * Keeps the payment terms of an order, contract or service: defaults, checks, shows and edits the
 * details record and its numbered lines. Each owner has its own read, delete and write routines,
 * chosen by OwnerRoutines and OwnerWriter and called through function pointers. pay_details_entry
 * is the top level; it defaults the record from the customer, copies a terms set onto the owner
 * with pay_terms_default and then calls GetPaymentTerms. That loads the lines into g_terms, edits
 * them page by page and stores them only on acceptance. DA0417 switches key widths, page size and
 * the fields in use.
 */
#include "bills/cmpaydet.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bills/bill_records.h"
#include "bills/bills_tables.h"
#include "bills/installments.h"
#include "bills/order_terms.h"
#include "bills/payment_checks.h"
#include "bills/payment_terms.h"
#include "bills/sl_letters.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "maintenance/contract_terms.h"
#include "table/rowops.h"

namespace tp {

namespace {

using LineRead = int (*)(char, const char*, const char*, int, PayDetails*, PayTermsLine*);
using LineDelete = int (*)(const char*, const PayTermsLine*);
using LineWrite = int (*)(const char*, const PayDetails*, const PayTermsLine*);

// The order owner's routines in the contract routines' shape.
int OrderRead(char mode, const char* owner, const char* line_no, int lock, PayDetails*,
              PayTermsLine* line) {
  // The order read takes the line number from the line itself, so a direct read must place it
  // there first. The details argument exists only to match the other owners' signature.
  if (mode == 'D') std::snprintf(line->line_no, sizeof line->line_no, "%.3s", line_no);
  return op_terms_line_read(mode, owner, lock, line);
}
int OrderDelete(const char* owner, const PayTermsLine* line) {
  return op_terms_line_delete(owner, line);
}
int OrderWrite(const char* owner, const PayDetails*, const PayTermsLine* line) {
  return op_terms_line_write(owner, line);
}

// Strips blanks at both ends of a field of at most width bytes, which need not end in a NUL. The
// text must not be null here.
std::string Trim(const char* text, size_t width) {
  std::string s(text, strnlen(text, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

bool Module() { return using_da0417() != 0; }

// The line routines of an owner; false for an owner without them here.
bool OwnerRoutines(int owner, LineRead* read, LineDelete* erase) {
  // For an unknown owner neither pointer is set, so callers must test the result before using
  // them.
  switch (owner) {
    case kOwnerOrders:
      *read = OrderRead;
      *erase = OrderDelete;
      return true;
    case kOwnerContracts:
      *read = rbconp_line_read;
      *erase = rbconp_line_delete;
      return true;
    case kOwnerServices:
      *read = sbcservp_line_read;
      *erase = sbcservp_line_delete;
      return true;
    default:
      return false;
  }
}

}  // namespace


// Returns null for an owner without a write routine, so callers must check it before the call.
static LineWrite OwnerWriter(int owner) {
  if (owner == kOwnerOrders) return OrderWrite;
  if (owner == kOwnerContracts) return rbconp_line_write;
  if (owner == kOwnerServices) return sbcservp_line_write;
  return nullptr;
}

// Order terms live in the installment table, the other two owners use their own tables; an unknown
// owner opens nothing.
void pay_terms_open(int owner) {
  if (owner == kOwnerOrders) cm_installment_handle(1, 1);
  if (owner == kOwnerContracts) rbconp_handle(1, 1);
  if (owner == kOwnerServices) sbcservp_handle(1, 1);
}

void pay_terms_close(int owner) {
  if (owner == kOwnerOrders) cm_installment_handle(2, 0);
  if (owner == kOwnerContracts) rbconp_handle(2, 0);
  if (owner == kOwnerServices) sbcservp_handle(2, 0);
}

// Returns 0 when the lines are gone or the owner is unknown and -1 when a delete fails, the
// reverse of the -1-for-yes results of pay_terms_any and pay_terms_valid. Contracts and services
// have their first remaining line read and erased until none is left.
int pay_terms_delete_all(int owner, const char* owner_key) {
  LineRead read;
  LineDelete erase;
  if (!OwnerRoutines(owner, &read, &erase)) return 0;
  PayDetails details;
  PayTermsLine line;
  // The direct read of the blank line number positions before the owner's
  // first line; each next read then meets the first line left.
  if (owner == kOwnerOrders) {
    char key[32];
    std::snprintf(key, sizeof key, "%-10.10s000", owner_key);
    return cm_installments_erase(key) == 0 ? 0 : -1;
  }
  read('D', owner_key, "", 0, &details, &line);
  while (read('N', owner_key, "", 1, &details, &line)) {
    // Stops at the first failure, because the same line would be met again and the loop would not
    // end.
    if (!erase(owner_key, &line)) return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Defaults from the customer and the terms set

namespace {

// Customer row positions of the payment details.
constexpr int kCustPayDays = 1143;  // 3 x 3
constexpr int kCustPayMethod = 1164;
constexpr int kCustTerms = 1167;  // 8
constexpr int kCustSalesType = 1176;
constexpr int kCustCharge = 1063;  // charge flag "I" / "E"

int CustExtOffset(const char* column) { return cm_cust_ext_offset(column); }

// The description of the first line of the record's terms set.
std::string FirstLineDescription(const PayDetails* d) {
  ScopedHolder terms(cm_payterm_handle, 0);
  char key[32];
  // Both layouts hold method, class and sales type; the method is four characters wide under
  // DA0417 and two without it, which makes prefixes of 14 and 12.
  if (Module()) {
    std::snprintf(key, sizeof key, "%-4.4s%-8.8s%-2.2s", d->method, d->terms_class, d->sales_type);
    CmPayTermsLine row{};
    cm_payterm_find(key, 1);
    if (cm_payterm_read(key, &row)) return Trim(row.description, 21);
    return "";
  }
  std::snprintf(key, sizeof key, "%-2.2s%-8.8s%-2.2s", d->method, d->terms_class, d->sales_type);
  SlPayTermsLine row{};
  cm_payterm_find(key, 1);
  if (cm_payterm_next(key, &row)) return Trim(row.description, 21);
  return "";
}

}  // namespace

int cm_charges_in_use() { return syskey_yes("CMCHARGE", "00") ? -1 : 0; }

// Fills the record from the customer row c and the extension row x. With take_codes zero the
// method, class and sales type already in the record stay, while the amount is zeroed and the pay
// days, charge and description are renewed.
void pay_terms_key(PayDetails* d, const char* c, const char* x, int take_codes) {
  if (take_codes) {
    std::string method;
    const int at = CustExtOffset("payment_category");
    if (Module()) {
      // The category sits in the extension row; without that row or its column (a negative offset)
      // the method is left blank.
      method = x != nullptr && at >= 0 ? Trim(x + at, 4) : "";
    } else {
      method = Trim(c + kCustPayMethod, 2);
    }
    std::snprintf(d->method, sizeof d->method, "%s", method.c_str());
    std::snprintf(d->terms_class, sizeof d->terms_class, "%s", Trim(c + kCustTerms, 8).c_str());
    std::snprintf(d->sales_type, sizeof d->sales_type, "%s", Trim(c + kCustSalesType, 2).c_str());
  }
  d->amount = 0;
  for (int i = 0; i < 3; ++i) {
    std::snprintf(d->pay_days[i], sizeof d->pay_days[i], "%.3s", c + kCustPayDays + 3 * i);
  }
  // The customer's charge flag counts only without DA0417 and while CMCHARGE is on; otherwise the
  // cell is a blank.
  if (!Module() && cm_charges_in_use()) {
    std::snprintf(d->charge, sizeof d->charge, "%.1s", c + kCustCharge);
  } else {
    std::snprintf(d->charge, sizeof d->charge, " ");
  }
  // Last, because the lookup uses the method, class and sales type set above.
  std::snprintf(d->description, sizeof d->description, "%s", FirstLineDescription(d).c_str());
}

// Replaces all the owner's lines with those of the terms set named by the record's codes. An owner
// without a write routine is left untouched; a set that is not found leaves the owner without
// lines. The right conversion must already be the last one loaded, since it is taken from
// cur_conv_last and not loaded here.
void pay_terms_default(int owner, const char* owner_key, PayDetails* d, const char* currency,
                       const void* /*currency_context*/, int description_flag) {
  const LineWrite write = OwnerWriter(owner);
  if (write == nullptr) return;
  pay_terms_delete_all(owner, owner_key);
  const bool module = Module();
  const std::string curr = currency != nullptr ? Trim(currency, 4) : "";
  const bool convert = module && using_da0659() && using_da0766() && !curr.empty();
  ScopedHolder terms(cm_payterm_handle, 0);
  char key[32];
  if (module) {
    std::snprintf(key, sizeof key, "%-4.4s%-8.8s%-2.2s", d->method, d->terms_class, d->sales_type);
  } else {
    std::snprintf(key, sizeof key, "%-2.2s%-8.8s%-2.2s", d->method, d->terms_class, d->sales_type);
  }
  // The find positions on the set once; each read in the loop then gives the next line and fails
  // after the last.
  cm_payterm_find(key, 1);
  for (;;) {
    PayTermsLine line{};
    std::string description;
    if (module) {
      CmPayTermsLine row{};
      if (!cm_payterm_read(key, &row)) break;
      std::snprintf(line.line_no, sizeof line.line_no, "%.3s", row.key + 14);
      std::snprintf(line.terms, sizeof line.terms, "%s", Trim(row.terms, 4).c_str());
      // A negative percentage is stored as 0; any balance mark other than B or b becomes a blank
      // further down.
      line.apport = row.apport < 0 ? 0 : row.apport;
      line.amount = row.amount > 0 && convert ? cur_convert_back(row.amount, cur_conv_last(), -1)
                                              : row.amount;
      const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(row.balance_ind[0])));
      std::snprintf(line.balance_ind, sizeof line.balance_ind, "%s", b == 'B' ? "B" : " ");
      std::snprintf(line.payment_type, sizeof line.payment_type, "%.4s", row.payment_type);
      std::snprintf(line.status, sizeof line.status, "%.1s", row.status);
      description = Trim(row.description, 21);
    } else {
      SlPayTermsLine row{};
      if (!cm_payterm_next(key, &row)) break;
      std::snprintf(line.line_no, sizeof line.line_no, "%.3s", row.key + 12);
      description = Trim(row.description, 21);
    }
    write(owner_key, d, &line);
    if (description_flag) {
      std::snprintf(d->description, sizeof d->description, "%s", description.c_str());
    }
  }
}

// Looks only for line "001", which is enough because WriteLines numbers without gaps from there.
int pay_terms_any(int owner, const char* owner_key, const PayDetails* /*details*/) {
  LineRead read;
  LineDelete erase;
  if (!OwnerRoutines(owner, &read, &erase)) return 0;
  PayDetails details{};
  PayTermsLine line{};
  return read('D', owner_key, "001", 0, &details, &line) ? -1 : 0;
}

// Returns -1 for a usable record and 0 after a fault, with field set to 1 for the method or terms
// and to 5 for the charge. A blank method is accepted at once, since it stands for no payment
// details.
int pay_terms_valid(const PayDetails* d, int* field, char* category_row, char* method_row) {
  *field = 0;
  const std::string method = Trim(d->method, 4);
  if (method.empty()) return -1;
  const bool module = Module();
  ScopedHolder categories(cm_paycat_handle, 0);
  CmPayCategory cat{};
  SlPayMethod meth{};
  const bool found = module ? cm_paycat_read(method.c_str(), 0, &cat) != 0
                            : cm_paycat_read39(method.c_str(), 0, &meth) != 0;
  if (category_row != nullptr) std::memcpy(category_row, &meth, sizeof meth);
  if (method_row != nullptr) std::memcpy(method_row, &cat, sizeof cat);
  if (!found) {
    fw::fpopmsg("method_not_on_file", method.c_str(), nullptr);
    *field = 1;
    return 0;
  }
  // A category with terms flag 'N' needs no terms set, so the lookup and the ledger check are
  // skipped for it.
  if (!(module && cat.terms_flag[0] == 'N')) {
    ScopedHolder terms(cm_payterm_handle, 0);
    char key[32];
    bool first = false;
    if (module) {
      std::snprintf(key, sizeof key, "%-4.4s%-8.8s%-2.2s", d->method, d->terms_class, d->sales_type);
      CmPayTermsLine row{};
      cm_payterm_find(key, 1);
      first = cm_payterm_read(key, &row) != 0;
    } else {
      std::snprintf(key, sizeof key, "%-2.2s%-8.8s%-2.2s", d->method, d->terms_class, d->sales_type);
      SlPayTermsLine row{};
      cm_payterm_find(key, 1);
      first = cm_payterm_next(key, &row) != 0;
    }
    if (!first) {
      fw::fpopmsg("terms_not_on_file", nullptr);
      *field = 1;
      return 0;
    }
    if (module && !cm_term_ledger_check("R", d->method, d->terms_class, d->sales_type,
                                        cat.inst_count)) {
      *field = 1;
      return 0;
    }
  }
  if (!module && cm_charges_in_use() && d->charge[0] != 'I' && d->charge[0] != 'E') {
    fw::fpopmsg("invalid_charge", nullptr);
    *field = 5;
    return 0;
  }
  return -1;
}

// Blank means nothing entered in any cell, including status and payment type; a row holding only a
// status counts as used.
bool PayTermsEntryRow::blank() const {
  return Trim(terms, 4).empty() && Trim(month, 3).empty() && Trim(day, 3).empty() &&
         std::fabs(apport) < 1e-12 && std::fabs(amount) < 1e-12 && Trim(balance_ind, 2).empty() &&
         Trim(payment_type, 5).empty() && Trim(status, 2).empty();
}

// Checks one page of entries and converts the good ones into lines. The result is a message key,
// with row_out at the faulty row, or null with row_out at -1. Blank rows leave their element of
// lines untouched, and rows before a fault have already been converted, so lines is of use only
// after a null result.
const char* pay_terms_check_page(const PayTermsEntryRow* rows, int count, const char* rule,
                                 bool module, PayTermsLine* lines, int* row_out) {
  const std::string r = rule != nullptr ? Trim(rule, 2) : "";
  const bool rule_d = r == "D";
  int last_used = -1;
  for (int i = 0; i < count; ++i) {
    // Remembers the last used row, because a balance line may only stand there.
    if (!rows[i].blank()) last_used = i;
  }
  bool blank_met = false;
  for (int i = 0; i < count; ++i) {
    *row_out = i;
    const PayTermsEntryRow& e = rows[i];
    if (e.blank()) {
      blank_met = true;
      continue;
    }
    // Blank rows are allowed only at the end: with rows 1 and 3 filled and 2 empty, row 3 is
    // refused.
    if (blank_met) return "blanks_in_input";
    std::string terms = Trim(e.terms, 4);
    const std::string month = Trim(e.month, 3), day = Trim(e.day, 3);
    const bool bal = std::toupper(static_cast<unsigned char>(e.balance_ind[0])) == 'B';
    const bool has_value = e.apport != 0 || (module && (e.amount != 0 || bal));
    const bool has_terms = rule_d ? !(month.empty() && day.empty()) : !terms.empty();
    if (module && !rule_d && r != "A" && terms.empty() && has_value) return "missing_entries";
    if (rule_d && (month.empty() || day.empty())) return "missing_entries";
    if (module && has_terms && !has_value) return "missing_entries";
    // A row with 50 percent and an amount counts 2 and is refused; percentage, amount and balance
    // exclude one another.
    if ((e.apport != 0) + (e.amount != 0) + (bal ? 1 : 0) > 1) return "one_type_only";
    // Under rule A a term must be empty or read as zero.
    if (r == "A" && !terms.empty() && std::atoi(terms.c_str()) != 0) return "invalid_A";
    if (!module) {
      if (!terms.empty() && e.apport == 0) return "uneven_entries";
      // Without DA0417 a percentage alone is given the term 0, so that the line is not dropped as
      // empty later.
      if (terms.empty() && e.apport != 0) terms.assign(1, '0');
    }
    if (rule_d) {
      // The ranges keep the packed form below within three digits: month 30 and day 31 give 991.
      const int m = std::atoi(month.c_str()), d = std::atoi(day.c_str());
      if (m < 0 || m > 30) return "bad_month";
      if (d < 0 || d > 31) return "bad_day";
    } else if (!terms.empty() && std::atoi(terms.c_str()) < 0) {
      return "invalid_term";
    }
    if (e.apport < 0 || e.apport > 100) return "invalid_apport";
    if (module && has_terms) {
      const std::string type = Trim(e.payment_type, 5);
      if (type.empty()) return "pay_type_empty";
      CmPayType pt{};
      ScopedHolder types(cm_paytype_handle, 0);
      if (!cm_paytype_read(type.c_str(), 0, &pt)) return "pay_type_invalid";
      if (!cm_paytype_ledger_ok(type.c_str(), "R")) return "invalid_term_ledger";
    }
    if (has_terms) {
      const char b = e.balance_ind[0];
      if (!(b == '\0' || b == ' ' || b == 'B' || b == 'b')) return "invalid_bal_ind";
      if (bal && i != last_used) return "bal_not_last_term";
      const char s = static_cast<char>(std::toupper(static_cast<unsigned char>(e.status[0])));
      if (module && s != 'A' && s != 'U') return "invalid_status";
    }
    PayTermsLine& l = lines[i];
    // Month and day are packed into one number with 32 to the month: month 2, day 15 gives 79.
    // ToBuffers takes it apart again as 79 / 32 = 2 and 79 % 32 = 15.
    if (rule_d) {
      std::snprintf(l.terms, sizeof l.terms, "%-3d",
                    32 * std::atoi(month.c_str()) + std::atoi(day.c_str()));
    } else {
      std::snprintf(l.terms, sizeof l.terms, "%s", terms.c_str());
    }
    l.apport = e.apport;
    l.amount = e.amount;
    std::snprintf(l.balance_ind, sizeof l.balance_ind, "%s", bal ? "B" : " ");
    std::snprintf(l.payment_type, sizeof l.payment_type, "%s", Trim(e.payment_type, 5).c_str());
    std::snprintf(l.status, sizeof l.status, "%c",
                  std::toupper(static_cast<unsigned char>(e.status[0] ? e.status[0] : ' ')));
  }
  *row_out = -1;
  return nullptr;
}

// Checks the list as a whole, counting only lines with a term. Returns a message key or null;
// total_text must have 24 bytes and receives the expected number or the percentage total for the
// message, and otherwise stays as it was.
const char* pay_terms_check_list(const PayTermsLine* lines, int count, bool module, int expected,
                                 char* total_text) {
  int with_terms = 0, balances = 0, amounts = 0, percents = 0;
  double total = 0;
  for (int i = 0; i < count; ++i) {
    if (Trim(lines[i].terms, 4).empty()) continue;
    ++with_terms;
    if (lines[i].balance_ind[0] == 'B') ++balances;
    if (lines[i].amount != 0) ++amounts;
    if (lines[i].apport != 0) ++percents;
    // Each percentage is rounded to two decimals before adding: 33.33, 33.33 and 33.34 give 100,
    // while three times 33.33 gives 99.99 and is refused.
    total += fw::veskround(lines[i].apport, 2);
  }
  if (with_terms != expected) {
    std::snprintf(total_text, 24, "%d", expected);
    return "wrong_number_terms";
  }
  if (module && balances > 1) return "use_one_bal_ind";
  // Under DA0417 the total of 100 is not required when there is a balance line, more than one
  // amount or no percentage.
  const bool exempt = module && (balances > 0 || amounts > 1 || percents == 0);
  if (!exempt && std::fabs(fw::veskround(total, 2) - 100) > 0.001) {
    char text[32];
    std::snprintf(text, sizeof text, "%20.2f", total);
    const char* p = text;
    while (*p == ' ') ++p;
    std::snprintf(total_text, 24, "%.23s", p);
    return "total_apport";
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Browses

int cm_paymeth_browse(int handle, char* code) {
  static char row[40];
  std::memset(row, 0, sizeof row);
  fw::BrTitle(fw::fmsg("choose_paymeth", nullptr));
  const bool module = Module();
  if (module) {
    fw::BrFormat(1, fw::fmsg("paycat", nullptr), 'S', 4, 0, row);
    fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', 20, 0, row + 5);
  } else {
    fw::BrFormat(1, fw::fmsg("paymeth_code", nullptr), 'S', 2, 0, row);
    fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', 21, 0, row + 3);
  }
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", code != nullptr ? code : "");
  const int length = module ? 38 : 39;
  if (fw::browse(2, handle, key, module ? 5 : 3, 1, row, length) != 9) return 0;
  std::snprintf(code, module ? 5 : 3, "%.4s", row);
  return 1;
}

// Offers the terms sets and splits the chosen key into its parts; only key 9 changes the outputs.
// They need 9 bytes for the class, 3 for the sales type and 5 or 3 for the category.
int cm_payterm_browse(int handle, char* category, char* terms_class, char* sales_type) {
  static CmPayTermsLine row;
  row = CmPayTermsLine{};
  const bool module = Module();
  const int prefix = module ? 14 : 12;
  fw::BrTitle(fw::fmsg("choose_payterm", nullptr));
  fw::BrFormat(1, fw::fmsg("pay_term", nullptr), 'S', prefix, 0, row.key);
  fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', 20, 0, row.description);
  fw::BrNodupl(prefix);
  char key[kMaxKeyLength + 1] = {};
  const int pressed =
      fw::browse(2, handle, key, sizeof row.key, 1, reinterpret_cast<char*>(&row), sizeof row);
  // Set back to 0 before the result is looked at, so the setting does not reach the next browse
  // whichever way this one ended.
  fw::BrNodupl(0);
  if (pressed != 9) return 0;
  const int width = module ? 4 : 2;
  // Under DA0417 the key splits into bytes 0-3, 4-11 and 12-13, without it into 0-1, 2-9 and
  // 10-11.
  std::snprintf(category, static_cast<size_t>(width + 1), "%.*s", width, row.key);
  std::snprintf(terms_class, 9, "%.8s", row.key + width);
  std::snprintf(sales_type, 3, "%.2s", row.key + width + 8);
  return 1;
}

int cm_paytype_browse(int handle, char* code, char* description) {
  static CmPayType row;
  row = CmPayType{};
  fw::BrTitle(fw::fmsg("choose_paytype", nullptr));
  fw::BrFormat(1, fw::fmsg("pay_type", nullptr), 'S', 4, 0, row.code);
  fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', 20, 0, row.description);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", code != nullptr ? code : "");
  if (fw::browse(2, handle, key, 5, 1, reinterpret_cast<char*>(&row), sizeof row) != 9) return 0;
  std::snprintf(code, 5, "%-4.4s", row.code);
  std::snprintf(description, 21, "%20.20s", row.description);
  return 1;
}

// ---------------------------------------------------------------------------
// The payment-details screen and the terms entry

namespace {

// The lines being edited: the line blocks in their order (the list of
// nodes of the terms entry).
std::vector<PayTermsLine> g_terms;

const char* FormName() { return Module() ? "pay_dets_417" : "payment_details"; }
// Must not exceed 10, the number of rows in PageBuffers.
int PageSize() { return Module() ? 5 : 10; }

void OwnerApp(int owner) {
  if (owner == kOwnerOrders) {
    fw::setapp("op", "order_terms", 10);
  } else {
    fw::setapp("cm", "payment_terms", 10);
  }
}

// The owner's lines in order.
std::vector<PayTermsLine> OwnerLines(int owner, const char* owner_key) {
  std::vector<PayTermsLine> lines;
  LineRead read;
  LineDelete erase;
  if (!OwnerRoutines(owner, &read, &erase)) return lines;
  PayDetails details{};
  for (int n = 1; n < 1000; ++n) {
    PayTermsLine line{};
    char number[4];
    std::snprintf(number, sizeof number, "%03d", n);
    if (!read('D', owner_key, number, 0, &details, &line)) break;
    lines.push_back(line);
  }
  return lines;
}

void WriteLines(int owner, const char* owner_key, const PayDetails* d,
                const std::vector<PayTermsLine>& lines) {
  const LineWrite write = OwnerWriter(owner);
  if (write == nullptr) return;
  pay_terms_delete_all(owner, owner_key);
  int n = 0;
  for (PayTermsLine line : lines) {
    if (Trim(line.terms, 4).empty()) continue;
    ++n;
    std::snprintf(line.line_no, sizeof line.line_no, "%03u", static_cast<unsigned>(n) % 1000u);
    write(owner_key, d, &line);
  }
}

// The rows of one page as the form shows them.
struct PageBuffers {
  char term_no[10][4];
  char terms[10][8];
  char month[10][8];
  char day[10][8];
  char apport[10][24];
  char amount[10][24];
  char balance[10][4];
  char type[10][8];
  char status[10][4];
};

// Fills the form cells for PageSize() lines from index first. Rows past the end of the list get
// only their number, and zero percentages and amounts show as empty cells.
void ToBuffers(const std::vector<PayTermsLine>& lines, int first, const char* rule,
               PageBuffers* b) {
  *b = PageBuffers{};
  const bool rule_d = Trim(rule, 2) == "D";
  for (int r = 0; r < PageSize(); ++r) {
    std::snprintf(b->term_no[r], sizeof b->term_no[r], "%03u", static_cast<unsigned>(first + r + 1) % 1000u);
    const size_t i = static_cast<size_t>(first + r);
    if (i >= lines.size()) continue;
    const PayTermsLine& l = lines[i];
    const std::string terms = Trim(l.terms, 4);
    if (rule_d && !terms.empty()) {
      const int packed = std::atoi(terms.c_str());
      std::snprintf(b->month[r], sizeof b->month[r], "%-2d", (packed / 32) % 100);
      std::snprintf(b->day[r], sizeof b->day[r], "%-2d", (packed % 32) % 100);
    } else {
      std::snprintf(b->terms[r], sizeof b->terms[r], "%s", terms.c_str());
    }
    if (l.apport != 0) std::snprintf(b->apport[r], sizeof b->apport[r], "%.2f", l.apport);
    if (l.amount != 0) std::snprintf(b->amount[r], sizeof b->amount[r], "%.2f", l.amount);
    std::snprintf(b->balance[r], sizeof b->balance[r], "%s", Trim(l.balance_ind, 2).c_str());
    std::snprintf(b->type[r], sizeof b->type[r], "%s", Trim(l.payment_type, 5).c_str());
    std::snprintf(b->status[r], sizeof b->status[r], "%s", Trim(l.status, 2).c_str());
  }
}

// Declares the page's fields; returns their count.
int DeclarePage(PageBuffers* b, const char* rule, bool display_only) {
  // Field numbers run on across the rows, so the count depends on feature and rule: 5 rows of 7
  // fields make 35 under DA0417, 10 rows of 3 make 30 without it; rule D adds one per row.
  fw::clear_declarations();
  const bool module = Module();
  const bool rule_d = Trim(rule, 2) == "D";
  int n = 0;
  for (int r = 0; r < PageSize(); ++r) {
    const int e = r + 1;
    fw::AccessScreen(fw::kAccessDisplay, nullptr, nullptr, ++n, "term_no", e, 3, b->term_no[r], 0, 0);
    const int kind = display_only ? fw::kAccessDisplay : fw::kAccessText;
    if (rule_d) {
      fw::AccessScreen(kind, nullptr, nullptr, ++n, "month", e, 2, b->month[r], 0, 0);
      fw::AccessScreen(kind, nullptr, nullptr, ++n, "day", e, 2, b->day[r], 0, 0);
    } else {
      fw::AccessScreen(kind, nullptr, nullptr, ++n, "terms", e, 3, b->terms[r], 0, 0);
    }
    fw::AccessScreen(kind, nullptr, nullptr, ++n, "apport", e, 20, b->apport[r], 0, 0);
    if (module) {
      fw::AccessScreen(kind, nullptr, nullptr, ++n, "amount", e, 20, b->amount[r], 0, 0);
      fw::AccessScreen(kind, nullptr, nullptr, ++n, "balance_ind", e, 1, b->balance[r], 0, 0);
      fw::AccessScreen(kind, nullptr, nullptr, ++n, "payment_type", e, 4, b->type[r], 0, 0);
      fw::AccessScreen(kind, nullptr, nullptr, ++n, "status_ind", e, 1, b->status[r], 0, 0);
    }
  }
  return n;
}

// Undoes ToBuffers after input. Text that is not a number becomes 0 through atof, so it counts as
// an empty cell.
std::vector<PayTermsEntryRow> FromBuffers(const PageBuffers& b) {
  std::vector<PayTermsEntryRow> rows(static_cast<size_t>(PageSize()));
  for (int r = 0; r < PageSize(); ++r) {
    PayTermsEntryRow& e = rows[static_cast<size_t>(r)];
    std::snprintf(e.terms, sizeof e.terms, "%.3s", Trim(b.terms[r], 8).c_str());
    std::snprintf(e.month, sizeof e.month, "%.2s", Trim(b.month[r], 8).c_str());
    std::snprintf(e.day, sizeof e.day, "%.2s", Trim(b.day[r], 8).c_str());
    e.apport = std::atof(b.apport[r]);
    e.amount = std::atof(b.amount[r]);
    std::snprintf(e.balance_ind, sizeof e.balance_ind, "%.1s", Trim(b.balance[r], 4).c_str());
    std::snprintf(e.payment_type, sizeof e.payment_type, "%.4s", Trim(b.type[r], 8).c_str());
    std::snprintf(e.status, sizeof e.status, "%.1s", Trim(b.status[r], 4).c_str());
  }
  return rows;
}

// Payment type and status are left out, so changing only those raises no consolidation warning.
bool SameLine(const PayTermsLine& a, const PayTermsLine& b) {
  return Trim(a.terms, 4) == Trim(b.terms, 4) && a.apport == b.apport &&
         (!Module() || (a.amount == b.amount && Trim(a.balance_ind, 2) == Trim(b.balance_ind, 2)));
}

void ShowHeader(const PayDetails* d) {
  std::string category;
  if (!Trim(d->method, 4).empty()) {
    ScopedHolder categories(cm_paycat_handle, 0);
    if (Module()) {
      CmPayCategory cat{};
      if (cm_paycat_read(d->method, 0, &cat)) category = Trim(cat.description, 21);
    } else {
      SlPayMethod m{};
      if (cm_paycat_read39(d->method, 0, &m)) category = Trim(m.description, 22);
    }
  }
  fw::putfield(FormName(), "method", d->method, "class", d->terms_class, "sales_type",
               d->sales_type, "description", d->description, "categ_desc", category.c_str(),
               nullptr);
}

}  // namespace

// page counts from 1. The result is -1 when the list fills the page, so that the caller can offer
// the next one; with a page size of 5, five lines already give -1.
int pay_terms_show(int owner, const char* owner_key, const PayDetails* /*details*/, int page) {
  const std::vector<PayTermsLine> lines = OwnerLines(owner, owner_key);
  static PageBuffers b;
  const int first = (page - 1) * PageSize();
  ToBuffers(lines, first, "", &b);
  const int n = DeclarePage(&b, "", true);
  fw::newput(n);
  return static_cast<int>(lines.size()) >= first + PageSize() ? -1 : 0;
}

// Edits g_terms page by page until key 9 passes every check (-1) or key 1 leaves (0). Key 3
// returns to the first page and key 6 goes on to the next. On leaving, pages already taken over
// stay in g_terms, and the caller has to discard them.
int InputPaymentTerms(int* offset, const char* rule, int consolidation, int expected) {
  static PageBuffers b;
  const std::vector<PayTermsLine> loaded = g_terms;
  bool warned = false;
  for (;;) {
    if (static_cast<int>(g_terms.size()) < *offset + PageSize()) {
      g_terms.resize(static_cast<size_t>(*offset + PageSize()));
    }
    ToBuffers(g_terms, *offset, rule, &b);
    const int n = DeclarePage(&b, rule, false);
    fw::allowkey(1, 3, 6, 9, 0);
    const int key = fw::get(n, 1, 0);
    if (key == 1) return 0;
    const std::vector<PayTermsEntryRow> rows = FromBuffers(b);
    std::vector<PayTermsLine> page(rows.size());
    int bad_row = -1;
    const char* fault = pay_terms_check_page(rows.data(), static_cast<int>(rows.size()), rule,
                                             Module(), page.data(), &bad_row);
    if (fault != nullptr) {
      fw::fpopmsg(fault, "R", nullptr);
      continue;
    }
    for (size_t r = 0; r < page.size(); ++r) {
      PayTermsLine& l = g_terms[static_cast<size_t>(*offset) + r];
      std::snprintf(l.line_no, sizeof l.line_no, "%03u", static_cast<unsigned>(*offset + static_cast<int>(r) + 1) % 1000u);
      // An emptied row clears the line except for its number; its blank term makes WriteLines drop
      // it later.
      if (rows[r].blank()) {
        PayTermsLine empty{};
        std::memcpy(empty.line_no, l.line_no, sizeof l.line_no);
        l = empty;
      } else {
        std::memcpy(l.terms, page[r].terms, sizeof l.terms);
        l.apport = page[r].apport;
        l.amount = page[r].amount;
        std::memcpy(l.balance_ind, page[r].balance_ind, sizeof l.balance_ind);
        std::memcpy(l.payment_type, page[r].payment_type, sizeof l.payment_type);
        std::memcpy(l.status, page[r].status, sizeof l.status);
      }
    }
    // Warns once per call, at the first line that differs from the loaded list; the entry is not
    // stopped.
    if (consolidation && !warned) {
      for (size_t r = 0; r < page.size() && !warned; ++r) {
        const size_t i = static_cast<size_t>(*offset) + r;
        // A line beyond the loaded list is compared with an empty one, so adding a line counts as
        // a change.
        const PayTermsLine before = i < loaded.size() ? loaded[i] : PayTermsLine{};
        if (!SameLine(before, g_terms[i])) {
          fw::fpopmsg("consol_warning", nullptr);
          warned = true;
        }
      }
    }
    if (key == 3) {
      *offset = 0;
      continue;
    }
    if (key == 6) {
      bool full = true;
      // pay_terms_check_page looks at one page only, so a gap before the next page has to be
      // stopped here.
      for (const PayTermsEntryRow& r : rows) full = full && !r.blank();
      if (!full) {
        fw::fpopmsg("page_not_full", nullptr);
        continue;
      }
      *offset += PageSize();
      continue;
    }
    // Key 9: the whole list.
    char text[24] = "";
    const char* list_fault = pay_terms_check_list(g_terms.data(), static_cast<int>(g_terms.size()),
                                                  Module(), expected, text);
    if (list_fault != nullptr) {
      fw::fpopmsg(list_fault, text, nullptr);
      continue;
    }
    return -1;
  }
}

// Works on a copy in g_terms, so the stored lines change only after acceptance. g_terms is emptied
// in either case and holds nothing between calls.
int GetPaymentTerms(int owner, const char* owner_key, const PayDetails* details, const char* rule,
                    int consolidation, int expected) {
  g_terms = OwnerLines(owner, owner_key);
  int offset = 0;
  const int result = InputPaymentTerms(&offset, rule, consolidation, expected);
  if (result) WriteLines(owner, owner_key, details, g_terms);
  g_terms.clear();
  fw::allowkey(0);
  return result;
}

// Returns -1 when the details were accepted and 0 otherwise. Leaving with key 1, or a display,
// puts the caller's record back from copy. An unknown owner returns before the application is
// saved or a table opened, so nothing has to be undone.
int pay_details_entry(int owner, const char* owner_key, int owner_exists, PayDetails* details,
                      const char* customer_row, const char* customer_ext, const char* currency,
                      int display_only, int consolidation) {
  LineRead read;
  LineDelete erase;
  if (!OwnerRoutines(owner, &read, &erase)) return 0;
  fw::saveapp();
  OwnerApp(owner);
  pay_terms_open(owner);
  const PayDetails copy = *details;
  const bool module = Module();
  bool defaulted = false;
  // Orders go by owner_exists, the other owners by whether line "001" is stored.
  if ((owner == kOwnerOrders && !owner_exists) ||
      (owner != kOwnerOrders && !pay_terms_any(owner, owner_key, details))) {
    defaulted = true;
    if (display_only) {
      *details = PayDetails{};
      std::snprintf(details->method, sizeof details->method, "    ");
    } else if (customer_row != nullptr) {
      pay_terms_key(details, customer_row, customer_ext, 1);
    }
  }
  const char* form = FormName();
  fw::openform(form);
  if (!module && cm_charges_in_use()) {
    fw::putfield(form, "charge_field", fw::fmsg("charge_msg", nullptr), nullptr);
  }
  int accepted = 0;
  if (display_only) {
    ShowHeader(details);
    int page = 1;
    for (;;) {
      const bool full = pay_terms_show(owner, owner_key, details, page) != 0;
      if (full) {
        fw::allowkey(1, 3, 6, 0);
      } else {
        fw::allowkey(1, 3, 0);
      }
      const int key = fw::getkey(0);
      if (key == 3) page = 1;
      if (key == 6 && full) ++page;
      if (key == 1 || (key != 3 && key != 6)) break;
    }
    *details = copy;
  } else {
    // Left only by break, so that the clean-up at the end runs in each case; continue shows the
    // record again.
    for (;;) {
      ShowHeader(details);
      pay_terms_show(owner, owner_key, details, 1);
      if (module || !cm_charges_in_use()) std::snprintf(details->charge, sizeof details->charge, " ");
      char method[8], cls[12], type[4], charge[4];
      std::snprintf(method, sizeof method, "%s", Trim(details->method, 4).c_str());
      std::snprintf(cls, sizeof cls, "%s", Trim(details->terms_class, 8).c_str());
      std::snprintf(type, sizeof type, "%s", Trim(details->sales_type, 2).c_str());
      std::snprintf(charge, sizeof charge, "%s", Trim(details->charge, 1).c_str());
      fw::clear_declarations();
      fw::usefield(1, "method", 0, method, nullptr);
      fw::usefield(2, "class", 0, cls, nullptr);
      fw::usefield(3, "sales_type", 0, type, nullptr);
      int count = 3;
      if (!module && cm_charges_in_use()) fw::usefield(++count, "charge", 0, charge, nullptr);
      fw::allowkey(1, 2, 4, 6, 9, 0);
      int key = fw::get(count, 1, 0);
      std::snprintf(details->method, sizeof details->method, "%.4s", method);
      std::snprintf(details->terms_class, sizeof details->terms_class, "%.8s", cls);
      std::snprintf(details->sales_type, sizeof details->sales_type, "%.2s", type);
      if (!module && cm_charges_in_use()) std::snprintf(details->charge, sizeof details->charge, "%.1s", charge);
      bool changed_by_default = false;
      if (key == 2) {
        ScopedHolder categories(cm_paycat_handle, 0);
        char code[8];
        std::snprintf(code, sizeof code, "%s", method);
        if (cm_paymeth_browse(cm_paycat_handle(3, 0), code)) {
          std::snprintf(details->method, sizeof details->method, "%.4s", code);
        }
        continue;
      }
      if (key == 4) {
        ScopedHolder terms(cm_payterm_handle, 0);
        char cat[8], tc[12], st[4];
        if (cm_payterm_browse(cm_payterm_handle(3, 0), cat, tc, st)) {
          std::snprintf(details->method, sizeof details->method, "%.4s", cat);
          std::snprintf(details->terms_class, sizeof details->terms_class, "%.8s", tc);
          std::snprintf(details->sales_type, sizeof details->sales_type, "%.2s", st);
          std::snprintf(details->description, sizeof details->description, "%s",
                        FirstLineDescription(details).c_str());
        }
        continue;
      }
      // Key 6 takes the customer's defaults. When these have no method, taking them would clear
      // the details, so key 9 on a separate form has to confirm it.
      if (key == 6 && customer_row != nullptr) {
        PayDetails fresh{};
        pay_terms_key(&fresh, customer_row, customer_ext, 1);
        bool take = !Trim(fresh.method, 4).empty();
        if (!take) {
          fw::openform("confirm_default");
          fw::fkeys(fw::fmsg("f9_default", nullptr), nullptr);
          fw::allowkey(1, 9, 0);
          take = fw::getkey(0) == 9;
          fw::closform("confirm_default");
        }
        if (!take) continue;
        *details = fresh;
        // The flag skips the check below and later counts as a change, so the lines are refilled
        // even when the codes are the same.
        changed_by_default = true;
        key = 9;
      }
      if (key == 9 && !changed_by_default) {
        int field = 0;
        if (!pay_terms_valid(details, &field, nullptr, nullptr)) continue;
      }
      if (key == 1) {
        *details = copy;
        break;
      }
      if (key != 9) continue;
      if (Trim(details->method, 4).empty()) {
        // No payment details: the record is cleared and the lines go.
        *details = PayDetails{};
        std::snprintf(details->method, sizeof details->method, "    ");
        std::snprintf(details->terms_class, sizeof details->terms_class, "        ");
        std::snprintf(details->sales_type, sizeof details->sales_type, "  ");
        std::snprintf(details->description, sizeof details->description, "  ");
        for (auto& cell : details->pay_days) std::snprintf(cell, sizeof cell, "   ");
        pay_terms_delete_all(owner, owner_key);
        accepted = -1;
        break;
      }
      CmPayCategory cat{};
      SlPayMethod meth{};
      {
        ScopedHolder categories(cm_paycat_handle, 0);
        if (module) {
          cm_paycat_read(details->method, 0, &cat);
        } else {
          cm_paycat_read39(details->method, 0, &meth);
        }
      }
      // A category without terms and installments has nothing to enter, so the terms entry is
      // skipped.
      if (module && cat.terms_flag[0] == 'N' && cat.inst_count == 0) {
        pay_terms_delete_all(owner, owner_key);
        // Contracts and services get one line "001", because pay_terms_any recognises existing
        // details by it; without it the next call would default them again.
        if (owner != kOwnerOrders) {
          PayTermsLine single{};
          std::snprintf(single.line_no, sizeof single.line_no, "001");
          std::snprintf(single.terms, sizeof single.terms, "1");
          if (const LineWrite write = OwnerWriter(owner)) write(owner_key, details, &single);
        }
        accepted = -1;
        break;
      }
      // Codes are compared with the record as it came in. After a change the terms set's lines
      // replace the stored ones before the user edits them.
      const bool changed = Trim(details->method, 4) != Trim(copy.method, 4) ||
                           Trim(details->terms_class, 8) != Trim(copy.terms_class, 8) ||
                           Trim(details->sales_type, 2) != Trim(copy.sales_type, 2) ||
                           changed_by_default || defaulted;
      std::vector<PayTermsLine> kept;
      bool replaced = false;
      if (changed) {
        // Saved so that leaving the terms entry can put them back; with defaulted details kept
        // stays empty, and writing it back only deletes the new lines.
        if (!defaulted) kept = OwnerLines(owner, owner_key);
        pay_terms_default(owner, owner_key, details, currency, nullptr, 1);
        replaced = true;
        ShowHeader(details);
        pay_terms_show(owner, owner_key, details, 1);
      }
      const char* rule = module ? cat.rule : "";
      const int expected = module ? cat.inst_count : meth.inst_count;
      if (GetPaymentTerms(owner, owner_key, details, rule, consolidation, expected)) {
        accepted = -1;
        break;
      }
      // The terms entry was left: the lines and the record go back.
      if (replaced) WriteLines(owner, owner_key, details, kept);
      *details = copy;
      // The record is back at its old codes, so from now on only a change of codes or key 6
      // refills the lines.
      defaulted = false;
      fw::putfield(form, "description", "", nullptr);
    }
  }
  // Both branches come here: form, tables and application are released in the reverse order of
  // their set-up.
  fw::allowkey(0);
  fw::closform(form);
  pay_terms_close(owner);
  fw::restapp();
  return accepted;
}

}  // namespace tp
