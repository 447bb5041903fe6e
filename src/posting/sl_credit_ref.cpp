/*
 * Takes the reference from the customer row and, in one mode, opens the customer table to replace
 * it with the invoice customer's; a failure on that path leaves the customer's own reference as
 * the answer.
 */
#include "posting/sl_credit_ref.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/syskeys.h"
#include "posting/sl_credit_check.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// A field filled to its width has no terminating NUL, so the length stops at `width`; trailing
// blanks are padding.
std::string Field(const char* row, int offset, int width) {
  std::string s(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

std::string sl_credit_ref(int /*sysdir*/, const char* customer_row) {
  if (customer_row == nullptr) return "";
  std::string ref = Field(customer_row, slcustpost::kCreditRef, 2);
  std::string mode = syskey_val("SLCREDREF", "00");
  if (mode.empty()) mode = "DELIVERY";
  if (mode != "INVOICE") return ref;
  // The invoice customer's own reference, the customer's when it is missing.
  const std::string invoice_customer = Field(customer_row, slcustpost::kInvoiceCust, 10);
  if (invoice_customer.empty()) return ref;
  const int h = AOpen(fw::evalpath(syskey_val("SLFILESDD", "00"), "slcust.m").c_str(), nullptr,
                      fw::kOpenRead, nullptr, 1, 0);
  if (h < 0) return ref;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", invoice_customer.c_str());
  std::vector<char> row(kSlCustRowLength + 1, '\0');
  // A row found with a blank reference gives an empty result; only a failed read keeps the
  // customer's own.
  if (ARead(h, fw::kReadDirect, key, 1, 0, row.data(), kSlCustRowLength) >= 0) {
    ref = Field(row.data(), slcustpost::kCreditRef, 2);
  }
  fw::dbi_close(h);
  return ref;
}

}  // namespace tp
