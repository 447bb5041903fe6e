#include "bills/order_terms.h"

#include <cstdio>
#include <cstring>

#include "bills/installments.h"
#include "table/rowops.h"

namespace tp {
namespace {

constexpr int kKeyBuffer = kMaxKeyLength + 1;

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

}  // namespace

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
  if (found) ToScreen(row, ext, line);
  return found;
}

int op_terms_line_write(const char* document, const PayTermsLine* line) {
  CmInstallment row{};
  char key[kKeyBuffer];
  LineKey(document, line->line_no, key);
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

}  // namespace tp
