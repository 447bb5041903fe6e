/*
 * Carries payment data between a sales order and the shared payment entry. Header fields pass
 * through a PayDetails record: op_pay_from_order fills it, a pay_* routine works on it and, where
 * the order may change, op_pay_to_order puts the result back. Installment lines pass through
 * CmInstallment and its extension block. Reads, writes and erases share one table and its current
 * position, so mode 'N' depends on the read before it and an erase on a locked read.
 */
#include "bills/order_terms.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <string>

#include "bills/bill_records.h"
#include "bills/bills_tables.h"
#include "bills/installments.h"
#include "foundation/features.h"
#include "framework/db.h"
#include "table/rowops.h"

namespace tp {
namespace {

constexpr int kKeyBuffer = kMaxKeyLength + 1;

// Order "A17" and term "001" give "A17", seven blanks and "001", 13 characters. `key` must have
// kKeyBuffer bytes, the size passed to snprintf.
void LineKey(const char* document, const char* line_no, char* key) {
  std::snprintf(key, kKeyBuffer, "%-10.10s%-3.3s", document, line_no);
}

void ToScreen(const CmInstallment& row, const CmInstallmentExt& ext, PayTermsLine* line) {
  *line = PayTermsLine{};
  std::snprintf(line->line_no, sizeof line->line_no, "%.3s", row.key + 10);
  std::snprintf(line->terms, sizeof line->terms, "%.3s", row.terms);
  line->apport = row.apport;
  line->amount = ext.amount;
  std::snprintf(line->balance_ind, sizeof line->balance_ind, "%.1s", ext.balance_ind);
  std::snprintf(line->payment_type, sizeof line->payment_type, "%.4s", ext.payment_type);
  std::snprintf(line->status, sizeof line->status, "%.1s", ext.status);
}

// The currency of a customer row ("slcust.m").
constexpr int kCustCurrency = 652;

bool Module() { return using_da0417() != 0; }

template <size_t N>
void Copy(char (&to)[N], const char* from) {
  // The precision ends the read of `from` after N - 1 characters, so a longer text is cut without
  // notice; CopyFitting serves the direction where that must be reported.
  std::snprintf(to, N, "%.*s", static_cast<int>(N - 1), from);
}

// Copies `from` into `to` when it fits; false (and `to` unchanged) when not.
template <size_t N>
bool CopyFitting(char (&to)[N], const char* from) {
  if (std::strlen(from) >= N) return false;
  std::snprintf(to, N, "%s", from);
  return true;
}

}  // namespace

void op_pay_from_order(const OrderPayHeader& order, PayDetails* details, int full) {
  Copy(details->method, Module() ? order.category : order.method);
  Copy(details->terms_class, order.pay_class);
  Copy(details->sales_type, order.sales_type);
  // Without `full` the other fields of `details` keep what they had, so the callers here start
  // from a zeroed record.
  if (!full) return;
  details->amount = order.charge;
  for (int i = 0; i < 3; ++i) Copy(details->pay_days[i], order.terms_codes[i]);
  Copy(details->charge, order.option);
  Copy(details->description, order.terms);
}

int op_pay_to_order(const PayDetails& details, OrderPayHeader* order, int first_three,
                    int option) {
  // `&=` does not short-circuit: after a text that does not fit, the fields behind it are still
  // copied, so a result of 0 can go with a partly updated header.
  bool fits = true;
  if (first_three) {
    // The same details field holds a category or a method, and the two header fields differ in
    // width: "ABC" fits `category` but not `method`.
    fits &= Module() ? CopyFitting(order->category, details.method)
                     : CopyFitting(order->method, details.method);
    fits &= CopyFitting(order->pay_class, details.terms_class);
    fits &= CopyFitting(order->sales_type, details.sales_type);
  }
  order->charge = details.amount;
  for (int i = 0; i < 3; ++i) fits &= CopyFitting(order->terms_codes[i], details.pay_days[i]);
  if (option) fits &= CopyFitting(order->option, details.charge);
  fits &= CopyFitting(order->terms, details.description);
  return fits ? 1 : 0;
}

int op_pay_terms_key(OrderPayHeader* order, const char* customer_row, const char* customer_ext,
                     int take_codes, PayDetails* details) {
  PayDetails record{};
  op_pay_from_order(*order, &record, 1);
  pay_terms_key(&record, customer_row, customer_ext, take_codes);
  op_pay_to_order(record, order, 1, Module() ? 0 : 1);
  if (details != nullptr) *details = record;
  return -1;
}

void op_pay_terms_default(const OrderPayHeader& order, PayDetails* details) {
  PayDetails record{};
  op_pay_from_order(order, &record, 0);
  std::string currency;
  if (Module() && using_da0659() && using_da0766()) {
    std::vector<char> customer(kCmSlCustRowLength + 1, '\0');
    ScopedHolder customers(cm_slcust_handle, fw::kOpenRead);
    if (cm_slcust_read(order.customer, 1, 0, customer.data(), nullptr)) {
      // The column may fill its four characters without a NUL, hence strnlen. A customer that is
      // not found leaves the currency empty.
      currency.assign(customer.data() + kCustCurrency, strnlen(customer.data() + kCustCurrency, 4));
    }
  }
  pay_terms_default(kOwnerOrders, order.order, &record, currency.c_str(), nullptr, 0);
  if (details != nullptr) *details = record;
}

int op_terms_line_read(char mode, const char* document, int lock, PayTermsLine* line) {
  CmInstallment row{};
  CmInstallmentExt ext{};
  int found = 0;
  if (mode == 'N') {
    char owner[11];
    std::snprintf(owner, sizeof owner, "%-10.10s", document);
    found = cm_installment_next(owner, lock, &row, &ext);
  } else {
    char key[kKeyBuffer];
    LineKey(document, line->line_no, key);
    found = cm_installment_read(key, lock, &row, &ext);
  }
  // The screen line is replaced only on success; a failed read leaves the caller's term number in
  // place.
  if (found) ToScreen(row, ext, line);
  return found;
}

int op_terms_line_write(const char* document, const PayTermsLine* line) {
  CmInstallment row{};
  char key[kKeyBuffer];
  LineKey(document, line->line_no, key);
  // Copies 13 characters; the fourteenth byte stays NUL from the zeroed row.
  std::memcpy(row.key, key, sizeof row.key - 1);
  std::snprintf(row.terms, sizeof row.terms, "%.3s", line->terms);
  row.apport = line->apport;
  CmInstallmentExt ext{};
  ext.amount = line->amount;
  std::snprintf(ext.balance_ind, sizeof ext.balance_ind, "%.1s", line->balance_ind);
  std::snprintf(ext.payment_type, sizeof ext.payment_type, "%.4s", line->payment_type);
  std::snprintf(ext.status, sizeof ext.status, "%.1s", line->status);
  return cm_installment_write(&row, &ext, "1");
}

int op_terms_line_delete(const char* document, const PayTermsLine* line) {
  // The erase takes the line last read with lock, so the line is read first:
  // a missing line deletes nothing rather than whichever line was current.
  CmInstallment row{};
  CmInstallmentExt ext{};
  char key[kKeyBuffer];
  LineKey(document, line->line_no, key);
  if (!cm_installment_read(key, 1, &row, &ext)) return 0;
  return cm_installment_write(&row, &ext, "3");
}

int op_pay_details_entry(OrderPayHeader* order, const char* customer_row,
                         const char* customer_ext, const char* currency) {
  PayDetails record{};
  const int exists = cm_ophead_exists(order->order);
  if (exists) op_pay_from_order(*order, &record, 1);
  const int display_only = std::strcmp(order->status, "O") != 0 ? 1 : 0;
  const int result = pay_details_entry(kOwnerOrders, order->order, exists, &record, customer_row,
                                       customer_ext, currency, display_only, 0);
  // Any result but -1 returns here, before the order is touched.
  if (result != -1) return result;
  return op_pay_to_order(record, order, 1, 1) ? -1 : 0;
}

int op_pay_terms_show(const OrderPayHeader& order, int page) {
  PayDetails record{};
  op_pay_from_order(order, &record, 1);
  return pay_terms_show(kOwnerOrders, order.order, &record, page);
}

int op_pay_screen_fill(int term_count, char* text) {
  if (Module()) return 1;
  if (term_count == 0) {
    std::snprintf(text, 4, "   ");
  } else {
    // The modulo keeps the number within three digits and the four bytes of `text`: 7 gives "007",
    // 1234 gives "234".
    std::snprintf(text, 4, "%3.3u", static_cast<unsigned>(term_count) % 1000u);
  }
  return 1;
}

int op_terms_lines_copy(const char* from, const char* to) {
  // All lines are read before any is written, so that the writes do not
  // move the reading position (the two documents may share a key range).
  std::vector<PayTermsLine> lines;
  PayTermsLine line{};
  // `line` still has an empty term number, so the key is the order and three blanks, which sorts
  // before "001". The read just places the table in front of the order's first line for the 'N'
  // reads, so its result is ignored.
  op_terms_line_read('D', from, 0, &line);
  while (op_terms_line_read('N', from, 0, &line)) lines.push_back(line);
  for (const PayTermsLine& l : lines) {
    if (!op_terms_line_write(to, &l)) return 0;
  }
  return -1;
}

}  // namespace tp
