/*
 * Works out what a posting is worth in the currency of the account it posts to. The entry taking
 * an account code reads the account's row and hands it to the row form, which passes one of the
 * given amounts through or converts the base amount. Switch DA0659 sends every amount through the
 * conversion record, even where the currencies agree; without it a rate is looked up only when
 * neither amount fits. Both lookups leave their result in module state, which is read straight
 * after the call that fills it.
 */
#include "nominal/nl_acc_amount.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/fixed_format.h"
#include "foundation/nl_validation.h"
#include "foundation/systemkeys.h"
#include "nominal/nl_services.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/text.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kReadSlot = 1;
constexpr int kCodeWidth = 16;

bool Empty(const char* text) {
  if (text == nullptr) return true;
  for (const char* p = text; *p; ++p) {
    if (*p != ' ') return false;
  }
  return true;
}

// The first three characters of `text` (up to a NUL) without trailing
// blanks.
std::string Code3(const char* text) {
  // Null gives an empty code, so an absent currency and a blank one compare equal.
  if (text == nullptr) return "";
  size_t n = strnlen(text, 3);
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text, n);
}

}  // namespace

int nl_amount_to_acc(double* amount, double trans_amount, double base_amount,
                     const char* currency, const char* code, const char* year, const char* type,
                     const char* period, const char* date, char* acc_currency) {
  char row[kNlMastRowLength] = {};
  char key[kCodeWidth + 2];
  ff::CopyMax(key, sizeof key, code ? code : "", 16);
  // The error cell is put back when the account is missing, so the caller learns of it from the -1
  // alone.
  const int status = *fw::Geterrcode();
  if (!nl_company_account_read(key, row)) {
    *fw::Geterrcode() = status;
    return -1;
  }
  return nl_amount_to_acc_row(amount, trans_amount, base_amount, currency, row, year, type,
                              period, date, acc_currency);
}

int nl_amount_to_acc_row(double* amount, double trans_amount, double base_amount,
                         const char* currency, const char* acc_row, const char* year,
                         const char* type, const char* period, const char* date,
                         char* acc_currency) {
  const std::string account = Code3(acc_row + kNlmastCcFieldOffset);
  ff::Copy(acc_currency, 4, account.c_str());
  const bool emu = using_da0659() != 0;
  // Tested before the blank-account case: when both currencies are blank the transaction amount is
  // taken, not the base amount.
  if (!emu && account == Code3(currency)) {
    *amount = trans_amount;
    return 0;
  }
  if (!emu && account.empty()) {
    *amount = base_amount;
    return 0;
  }
  // By now `acc_currency` is filled, but *amount is still untouched.
  if (Empty(year) || Empty(type) || Empty(period) || Empty(date)) return -2;
  if (emu) {
    return nl_amount_to_acc_emu(account.c_str(), currency, type, year, period, date, base_amount,
                                trans_amount, amount);
  }
  const int found =
      cur_rate_lookup(nl_base_curr(), year, account.c_str(), type, period, date, nullptr);
  if (found < 0) return found - 1;
  const cur_rate_rec* rate = cur_rate_last();
  // A stored rate of 0 counts as 1, which avoids a division by zero and leaves the base amount
  // unconverted.
  const double r = rate->rate == 0 ? 1 : rate->rate;
  // With a base amount of 100 and a rate of 1.25, "/" gives 125 and any other operator gives 80.
  const double value = rate->op[0] == '/' ? base_amount * r : base_amount / r;
  *amount = fw::veskround(value, curr_decimals(account.c_str()));
  return 0;
}

int nl_amount_to_acc_emu(const char* acc_currency, const char* currency, const char* type,
                         const char* year, const char* period, const char* date,
                         double base_amount, double trans_amount, double* amount) {
  const std::string account = Code3(acc_currency);
  const std::string target = account.empty() ? Code3(nl_base_curr()) : account;
  // The pair as it is stored: amounts of the account's currency into the
  // base currency; the base amount goes the other way.
  const std::string base = Code3(nl_base_curr());
  if (cur_conv_get(base.c_str(), target.c_str(), type, year, period, date, nullptr, 0, 0) != 0) {
    return -1;
  }
  // Compares the account's own currency, not the fallback in `target`: a blank account currency
  // against a transaction currency that is set takes the converted base amount.
  if (account != Code3(currency)) {
    *amount = cur_convert_back(base_amount, cur_conv_last(), -1);
  } else {
    *amount = trans_amount;
  }
  return 0;
}

const char* nl_acc_currency(const char* code, int mast_handle) {
  static char buffer[4];
  // Emptied first, so a failed read cannot return the previous call's currency.
  buffer[0] = '\0';
  std::vector<char> row(kNlMastRowLength);
  char key[kCodeWidth + 2];
  ff::CopyMax(key, sizeof key, code ? code : "", 16);
  if (fw::dbi_read(mast_handle, fw::kReadDirect, key, 1, 0, row.data(), kNlMastRowLength)) {
    ff::Copy(buffer, sizeof buffer, Code3(row.data() + kNlmastCcFieldOffset).c_str());
  }
  return buffer;
}

}  // namespace tp
