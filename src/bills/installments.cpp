/*
 * Keeps the installment lines of orders and turns an invoice total into payment schedule lines.
 * The readers and writers go through one shared handle and add the extension row when the bills
 * module is on, so the table has to be opened through its holder first. cm_sl_invoice_terms sets
 * the currency conversion, collects SourceLine entries from the order or from the payment terms,
 * and runs over them twice: first to find what a balance line gets, then to fix amounts, due dates
 * and base amounts and write each line. The conversion record is global and must be set before
 * terms are loaded.
 */
#include "bills/installments.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bills/bills_tables.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/text.h"
#include "table/extension_rows.h"
#include "table/rowops.h"

namespace tp {
namespace {

constexpr int kOplttrmTable = 268;
constexpr int kKeyBuffer = kMaxKeyLength + 1;

int g_installment_handle = -1;
int g_ophead_handle = -1;

bool Module() { return using_da0417() != 0; }

// The bills module with the newer currency handling of bills.
bool NewCurrency() { return using_da0417() && using_da0659() && using_da0766(); }

// Any mode but kReadDirect reads the next row. The two branches report success differently, readx
// with 1 or more and ARead with 0 or more, and both are brought to 1 or 0 here. Without the bills
// module `ext` is not touched, so callers should pass it zeroed.
int ReadLine(int mode, char* key, int lock, CmInstallment* row, CmInstallmentExt* ext) {
  if (Module()) {
    // Takes the extension part when the caller wants only the main row.
    CmInstallmentExt scratch{};
    file_select_ext(kOplttrmTable, -1, 0);
    return readx(kOplttrmTable, g_installment_handle, mode == fw::kReadDirect ? 'D' : 'N', 1, key,
                 lock, row, ext != nullptr ? ext : &scratch, 0, sizeof *row, sizeof scratch) >= 1
               ? 1
               : 0;
  }
  return ARead(g_installment_handle, mode, key, 1, lock, row, sizeof *row) >= 0 ? 1 : 0;
}

// One line of a schedule source: an order installment or a terms line.
struct SourceLine {
  int days = 0;
  double apport = 0;
  double amount = 0;
  char balance = ' ';
  std::string payment_type;
  std::string status;
};

std::vector<SourceLine> OrderLines(const char* order) {
  std::vector<SourceLine> lines;
  char key[kKeyBuffer];
  std::snprintf(key, sizeof key, "%-10.10s000", order);
  // Sets the position ahead of the order's first line; the result does not matter, since no line
  // "000" has to exist.
  ARead(g_installment_handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  char document[11];
  std::snprintf(document, sizeof document, "%-10.10s", order);
  CmInstallment row{};
  // Without the module this stays zero through the whole loop, so only the percentage of a line
  // can then produce an amount.
  CmInstallmentExt ext{};
  while (cm_installment_next(document, 0, &row, &ext)) {
    SourceLine l;
    l.days = std::atoi(row.terms);
    l.apport = row.apport;
    l.amount = ext.amount;
    l.balance = ext.balance_ind[0];
    // The field may fill all 4 characters without a terminator, so its length is bounded here.
    l.payment_type = std::string(ext.payment_type, strnlen(ext.payment_type, 4));
    l.status = std::string(ext.status, strnlen(ext.status, 1));
    lines.push_back(l);
  }
  return lines;
}

std::vector<SourceLine> TermsLines(const char* category, const CmInvoiceTerms& inv,
                                   bool convert) {
  std::vector<SourceLine> lines;
  char prefix[kKeyBuffer];
  // The terms key is category (4), class (8) and sales type (2), 14 characters in all, followed by
  // a line number of 3.
  std::snprintf(prefix, sizeof prefix, "%-4.4s%-8.8s%-2.2s", category, inv.terms_class,
                inv.sales_type);
  char key[kKeyBuffer];
  std::snprintf(key, sizeof key, "%-14.14s%-3.3s", prefix, "000");
  cm_payterm_find(key, 1);
  CmPayTermsLine row{};
  // The walk goes by key: each round stores the 17-character key of the row just read, from which
  // the next call goes on. The first row with another 14-character prefix ends it.
  while (cm_payterm_next69(key, &row) && std::strncmp(row.key, prefix, 14) == 0) {
    std::snprintf(key, sizeof key, "%.17s", row.key);
    SourceLine l;
    l.days = std::atoi(row.terms);
    l.apport = row.apport;
    // Fixed amounts of terms are held in base currency. For a foreign invoice they are turned into
    // its currency with the last conversion record, which the caller must have set before.
    l.amount = convert ? cur_convert_back(row.amount, cur_conv_last(), -1) : row.amount;
    l.balance = row.balance_ind[0];
    l.payment_type = std::string(row.payment_type, strnlen(row.payment_type, 4));
    l.status = std::string(row.status, strnlen(row.status, 1));
    lines.push_back(l);
  }
  return lines;
}

bool IsBalance(char c) { return c == 'B' || c == 'b'; }

}  // namespace

int cm_installment_handle(int op, int value) {
  return bills_holder(&g_installment_handle, "OPFILESDD", "oplttrm.m", op, value);
}

int cm_ophead_handle(int op, int value) {
  return bills_holder(&g_ophead_handle, "OPFILESDD", "ophead.m", op, value);
}

// The key is copied because the read functions take a writable buffer.
int cm_installment_read(const char* key, int lock, CmInstallment* row, CmInstallmentExt* ext) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key);
  return ReadLine(fw::kReadDirect, k, lock, row, ext);
}

// Returns 1 only for a line of `document`, which must be padded with blanks to 10 characters
// because that many are compared. At the end of the table the position returns to the start and -4
// stays in the error cell.
int cm_installment_next(const char* document, int lock, CmInstallment* row,
                        CmInstallmentExt* ext) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", document);
  std::memset(row, 0, sizeof *row);
  std::memcpy(row->key, k, std::min<size_t>(std::strlen(k), sizeof row->key - 1));
  // Read without a lock even if one was asked for, as the row may belong to another document and
  // must not be left locked.
  ReadLine(fw::kReadNext, k, 0, row, ext);
  // Saved now, because the repositioning read below can overwrite the error cell.
  int status = *fw::Geterrcode();
  if (status == -4) {
    char empty[kKeyBuffer] = "";
    ARead(g_installment_handle, fw::kReadDirect, empty, 1, 0, nullptr, 0);
    *fw::Geterrcode() = -4;
  }
  const bool same = status >= 0 && std::strncmp(row->key, document, 10) == 0;
  if (same && lock != 0) {
    // Now that the row is known to belong to the document, it is read again by its full
    // 13-character key with the lock. Another user may have removed it in between, hence the
    // second check of status and key.
    std::snprintf(k, sizeof k, "%.13s", row->key);
    ReadLine(fw::kReadDirect, k, 1, row, ext);
    status = *fw::Geterrcode();
  }
  return status >= 0 && std::strncmp(row->key, document, 10) == 0 ? 1 : 0;
}

// `operation` is "1" to insert (also when null), "2" to rewrite and "3" to erase. Success is
// judged from the error cell at the end. A null `ext` is written as a zeroed extension.
int cm_installment_write(const CmInstallment* row, const CmInstallmentExt* ext,
                         const char* operation) {
  const CmInstallmentExt empty{};
  const CmInstallmentExt* x = ext != nullptr ? ext : &empty;
  const char op = operation == nullptr ? '1' : operation[0];
  if (op == '1') {
    if (Module()) {
      file_select_ext(kOplttrmTable, -1, 0);
      writex(kOplttrmTable, g_installment_handle, row, x, 0, sizeof *row, sizeof *x);
    } else {
      AWrite(g_installment_handle, row, sizeof *row, 0);
    }
  } else if (op == '2') {
    CmInstallment stored{};
    CmInstallmentExt stored_ext{};
    char key[kKeyBuffer];
    std::snprintf(key, sizeof key, "%.13s", row->key);
    // Locks the stored line and makes it the current row for the rewrite; a line that no longer
    // exists gives 0.
    if (!ReadLine(fw::kReadDirect, key, 1, &stored, &stored_ext)) return 0;
    // Without the module no extension was read, so only the main rows are compared.
    const bool same = std::memcmp(&stored, row, sizeof stored) == 0 &&
                      (!Module() || std::memcmp(&stored_ext, x, sizeof stored_ext) == 0);
    if (same) {
      // Nothing changed, so the write is saved; the lock taken above has to be released here
      // because no rewrite follows.
      fw::dbi_unlock(g_installment_handle);
      *fw::Geterrcode() = 0;
      return 1;
    }
    if (Module()) {
      file_select_ext(kOplttrmTable, -1, 0);
      rewritex(kOplttrmTable, g_installment_handle, row, x, nullptr, sizeof *row, sizeof *x);
    } else {
      ARewrite(g_installment_handle, row, sizeof *row, 0);
    }
  } else if (op == '3') {
    if (Module()) {
      char key[kKeyBuffer];
      std::snprintf(key, sizeof key, "%.13s", row->key);
      erasex_rows(kOplttrmTable, g_installment_handle, key, 1);
    } else {
      // No key is passed: this erases the row read last, so the caller must have read that line,
      // with a lock, just before.
      AErase(g_installment_handle);
    }
  }
  return *fw::Geterrcode() >= 0 ? 1 : 0;
}

// Erases the document's lines that follow `key`. Returns 0 once no further line is found and -1
// when an erase fails, in which case the lines before it are already gone.
int cm_installments_erase(char* key) {
  char document[11];
  std::snprintf(document, sizeof document, "%.10s", key);
  for (;;) {
    char position[kKeyBuffer];
    std::snprintf(position, sizeof position, "%s", key);
    // Positioned anew in each round, so the walk does not depend on where the erase left the
    // table.
    ARead(g_installment_handle, fw::kReadDirect, position, 1, 0, nullptr, 0);
    CmInstallment row{};
    CmInstallmentExt ext{};
    if (!cm_installment_next(document, 1, &row, &ext)) return 0;
    if (!cm_installment_write(&row, &ext, "3")) return -1;
  }
}

int cm_installments_rename(const char* directory, const char* table) {
  // The names are simply joined, so `directory` must end with its separator.
  const std::string from = std::string(directory) + table;
  const std::string to = std::string(directory) + "oplttrm.m";
  return fw::dbi_rename(from.c_str(), to.c_str(), 1);
}

int cm_ophead_exists(const char* key) {
  // Opens the order header table just for this check; a table that cannot be opened counts as
  // "does not exist".
  ScopedHolder holder(cm_ophead_handle, fw::kOpenRead);
  if (holder.handle() < 0) return 0;
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key);
  return ARead(holder.handle(), fw::kReadDirect, k, 1, 0, nullptr, 0) >= 0 ? 1 : 0;
}

// Returns the number of schedule lines written. Percentages and fixed amounts are worked out in
// the invoice currency, and base amounts are derived from the results.
int cm_sl_invoice_terms(const char* ledger, int decimals, const CmInvoiceTerms& inv,
                        const char* /*source*/) {
  const bool new_currency = NewCurrency();
  const bool foreign = inv.currency[0] != '\0' && inv.currency[0] != ' ';
  if (new_currency) {
    if (!foreign) {
      // An invoice in base currency gets a neutral record, rate 1 with "*", because the rates and
      // operators on each schedule line are copied from it. The 2 bytes include the terminator.
      cur_conv* record = cur_conv_last();
      *record = cur_conv{};
      record->rate1 = 1;
      std::memcpy(record->op1, "*", 2);
    } else {
      cur_conv_set(base_curr(), inv.currency, inv.exrate1, inv.exop1, inv.exrate2, inv.exop2,
                   inv.item_date, "", -1, -1);
    }
  }
  const double total = inv.total;

  ScopedHolder terms_holder(cm_payterm_handle, fw::kOpenRead);
  ScopedHolder type_holder(cm_paytype_handle, fw::kOpenRead);
  ScopedHolder inst_holder(cm_installment_handle, fw::kOpenRead);
  // A category that does not exist is an empty one: no count, no lines.
  CmPayCategory category{};
  {
    ScopedHolder cat_holder(cm_paycat_handle, fw::kOpenRead);
    char key[8];
    std::snprintf(key, sizeof key, "%-4.4s", inv.payment_category);
    if (cat_holder.handle() < 0 || !cm_paycat_read(key, 0, &category)) category = CmPayCategory{};
  }
  // The number of lines the category expects. The second pass counts it down to recognise the last
  // line, which takes up the rounding difference.
  int counter = category.inst_count;

  const char type = inv.order_type[0];
  // Type 'o' always uses the lines of its order; 'r' and 'b' do so only with their feature on.
  // Other types use the terms of the category.
  const bool from_order = type == 'o' || (type == 'r' && using_da0477_and_0417()) ||
                          (type == 'b' && using_pr_da0554_w());
  std::vector<SourceLine> lines;
  if (from_order) {
    if (inst_holder.handle() >= 0) lines = OrderLines(inv.order_no);
  } else if (category.code[0] != '\0' && terms_holder.handle() >= 0) {
    lines = TermsLines(category.code, inv, new_currency && foreign);
  }

  // First pass: what the percentage and amount lines take, and the balance
  // that a "B" line gets.
  auto round = [decimals](double v) { return fw::veskround(v, decimals); };
  double taken = 0;
  bool has_balance = false;
  for (const SourceLine& l : lines) {
    double v = 0;
    // A percentage wins over a fixed amount, and the balance mark counts only when both are 0.
    if (l.apport != 0) {
      v = round(total * l.apport / 100);
    } else if (l.amount != 0) {
      // Fixed amounts are stored without regard to credits, so the sign is turned for a negative
      // total.
      v = total < 0 ? -l.amount : l.amount;
    } else {
      if (IsBalance(l.balance)) has_balance = true;
      continue;
    }
    // A line larger than what is left is not counted. For a total of 200 with lines of 50 percent,
    // 30 and "B", taken becomes 130 and the balance 70. The small tolerance keeps floating point
    // noise from rejecting an exact fit.
    if (std::fabs(v) <= std::fabs(round(total - taken)) + 1e-9) taken += v;
  }
  const double balance = has_balance ? round(total - taken) : 0;

  // Second pass: the lines themselves.
  double allocated = 0;
  double base_sum = 0;
  int written = 0;
  for (const SourceLine& l : lines) {
    // Counted before the skips below, so a line that yields nothing still uses up one of the
    // expected lines.
    --counter;
    const bool last = counter < 1;
    double amount = 0;
    if (l.apport != 0) {
      // The last line takes the remainder instead of its percentage: 100.00 in three lines of
      // 33.33 percent gives 33.33, 33.33 and 33.34.
      amount = last ? round(total - allocated) : round(total * l.apport / 100);
    } else if (l.amount != 0) {
      // A fixed amount that exceeds the remainder is left out entirely, not cut: with 300 in total
      // and 250 allocated, a line of 80 is skipped.
      if (round(l.amount) > std::fabs(round(total - allocated)) + 1e-9) continue;
      amount = total < 0 ? -l.amount : l.amount;
    } else if (IsBalance(l.balance)) {
      amount = balance;
    } else {
      continue;
    }
    CmPayType paytype{};
    char type_key[8];
    std::snprintf(type_key, sizeof type_key, "%-4.4s", l.payment_type.c_str());
    if (type_holder.handle() < 0 || !cm_paytype_read(type_key, 0, &paytype)) {
      // The posting runs in one transaction: end it as a failure so that it
      // rolls back, never as a finished run with half a posting.
      fw::fpopmsg("payment_type_missing", l.payment_type.c_str(), nullptr);
      fw::aborterr(fw::fmsg("payment_type_missing", l.payment_type.c_str(), nullptr));
    }
    // Only lines that are written are numbered, so installment numbers have no gaps even when
    // source lines are skipped.
    ++written;
    // Caps percentage and balance lines as well, so the schedule cannot allocate more than the
    // invoice total.
    if (std::fabs(amount) > std::fabs(total - allocated) + 1e-9) amount = round(total - allocated);
    allocated = round(allocated + amount);

    CmScheduleLine line{};
    bills_set(line.ledger, sizeof line.ledger, ledger);
    bills_set(line.account, sizeof line.account, inv.account);
    bills_set(line.item, sizeof line.item, inv.invoice_ref);
    // Two characters in either case: 3 becomes "03" and 12 stays "12".
    std::snprintf(line.installment, sizeof line.installment, written < 10 ? "0%1d" : "%2d",
                  written);
    bills_set(line.payment_type, sizeof line.payment_type, l.payment_type.c_str());
    bills_set(line.due_date, sizeof line.due_date,
              cm_sl_due_date(inv.pay_days, inv.item_date, l.days, category.code, 0,
                             inv.forbid_code, paytype.forbid_code));
    bills_set(line.discount_ind, sizeof line.discount_ind, l.days == 0 ? "X" : "N");
    bills_set(line.letter_status, sizeof line.letter_status, l.status.c_str());
    bills_set(line.short_name, sizeof line.short_name, inv.short_name);
    bills_set(line.charge_code, sizeof line.charge_code, paytype.charge_code);
    bills_set(line.payment_cat, sizeof line.payment_cat, category.code);
    bills_set(line.create_letter, sizeof line.create_letter, "Y");
    line.amount = amount;
    line.open_amount = amount;
    if (new_currency) {
      if (!foreign) {
        line.base_amount = amount;
      } else if (!last) {
        // Base amounts are converted line by line and summed, because each conversion may round.
        line.base_amount = cur_convert(amount, cur_conv_last(), -1);
        base_sum += line.base_amount;
      } else {
        // The last line gets what is missing to the invoice's base total, so the parts add up to
        // it: with 100.00 in base and 33.33 converted twice, it gets 33.34.
        line.base_amount = fw::veskround(inv.base_total - base_sum, curr_decimals(""));
      }
      line.base_open_amt = line.base_amount;
      // The rates and operators actually used are stored with the line, taken from the record set
      // at the start.
      const cur_conv* record = cur_conv_last();
      line.exrate1 = record->rate1;
      line.exrate2 = record->rate2;
      bills_set(line.exop1, sizeof line.exop1, record->op1);
      bills_set(line.exop2, sizeof line.exop2, record->op2);
      bills_set(line.currency_code, sizeof line.currency_code, inv.currency);
    }
    cm_schedule_line_write(&line);
  }
  return written;
}

}  // namespace tp
