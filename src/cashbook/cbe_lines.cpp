/*
 * Turns cash-book item amounts into the base currency and decides whether a nominal line may post
 * against the company of its bank contra. A rate and its operator come either from a lookup by
 * currency and date or from a stored item row, and both end in the same conversion, which
 * multiplies or divides and then rounds. The inter-company check reduces the line's code and the
 * contra's code to companies, compares them, and reads nlintco.m only when they differ. Nominal
 * tables are opened for the one call that needs them and closed again before it returns.
 */
#include "cashbook/cbe_lines.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cashbook/cb_posting.h"
#include "cashbook/cbm_state.h"
#include "foundation/calendar.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/text.h"
#include "nominal/posting_interco.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kLinkRowLength = 198;
constexpr int kLinkCompanyWidth = 17;

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  // Text of blanks alone is already empty here, so the result is an empty string.
  const size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

// An NL table of the NL directory, opened for reading; -1 when it cannot be.
int OpenNl(const char* name) {
  const std::string path = fw::evalpath(nl_files_dd(), name);
  const int handle = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  return handle >= 0 ? handle : -1;
}

// True when nlintco.m links `company` with any company.
bool HasAnyLink(int intco, const std::string& company) {
  if (intco < 0) return false;
  std::vector<char> row(kLinkRowLength + 1, '\0');
  char key[kMaxKeyLength + 1] = {};
  int read = fw::dbi_read(intco, fw::kReadFirst, key, 1, 0, row.data(), kLinkRowLength);
  while (read) {
    // The length is bounded by the field width, so a company filling all 17 bytes does not run on
    // into the next field.
    const std::string a = Trim(std::string(row.data(), strnlen(row.data(), kLinkCompanyWidth)));
    const std::string b = Trim(std::string(row.data() + kLinkCompanyWidth,
                                           strnlen(row.data() + kLinkCompanyWidth, kLinkCompanyWidth)));
    // The company may stand on either side of a link, so both fields count.
    if (a == company || b == company) return true;
    read = fw::dbi_read(intco, fw::kReadNext, key, 1, 0, row.data(), kLinkRowLength);
  }
  return false;
}

}  // namespace

bool cbe_currency_rate(const std::string& currency, const std::string& date, double* rate,
                       char* op) {
  *rate = 1;
  *op = '*';
  const std::string base = syskey_val("BASECURR", "00");
  // Tested before the date is looked at, so a base-currency item succeeds even when its date falls
  // in no period.
  if (currency.empty() || currency == base) return true;
  char period[8] = {}, yy[8] = {};
  if (!date_to_period(date.c_str(), period, yy)) return false;
  const char* type = syskey_val("CBCURRTYPE", "00");
  double found = 0;
  std::string found_op;
  if (using_da0659()) {
    if (cur_conv_get(base.c_str(), currency.c_str(), type, yy, period, date.c_str(), nullptr, 0,
                     0) != 0) {
      return false;
    }
    found = cur_effective_rate(cur_conv_last());
    found_op = cur_effective_op(cur_conv_last());
  } else {
    const int result =
        cur_rate_lookup(base.c_str(), yy, currency.c_str(), type, period, date.c_str(), nullptr);
    if (result != 0 && result != -2) return false;
    found = cur_rate_last()->rate;
    found_op = cur_rate_last()->op;
  }
  // The outputs are written only after this test, so every failure leaves 1 and "*" in place. A
  // rate of 1.23456789 is then stored as 1.234568.
  if (found <= 0) return false;
  *rate = fw::veskround(found, 6);
  *op = found_op == "/" ? '/' : '*';
  return true;
}

char cbe_row_rate_op(const char* row) { return row[cberow::kRateOp] == '/' ? '/' : '*'; }

double cbe_row_rate(const char* row) {
  const double rate = cbm_double(row, cbmrow::kRate);
  // A zero or negative stored rate counts as 1, which leaves the amount unconverted.
  return rate > 0 ? rate : 1;
}

double cbe_to_base(double amount, double rate, char op, int decimals) {
  if (rate <= 0) rate = 1;
  // With rate 1.25, an amount of 100 becomes 125 under "*" and 80 under "/".
  return fw::veskround(op == '/' ? amount / rate : amount * rate, decimals);
}

double cbe_row_to_base(double amount, const char* row, int decimals) {
  return cbe_to_base(amount, cbe_row_rate(row), cbe_row_rate_op(row), decimals);
}

std::string cbe_contra_code(const std::string& bank, const std::string& bank_code, bool payments) {
  if (!syskey_yes("CBSUSPENSE", "00")) return bank_code;
  std::vector<char> row(cbbankrow::kRowLength + 1, '\0');
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-16.16s", bank.c_str());
  // A bank row that cannot be read falls back to the bank's own nominal code, as does a blank
  // suspense account below.
  if (file_read(kCbbankTable, kCbReadSlot, 'D', 1, key, 0, row.data(), 0) != 1) return bank_code;
  const std::string suspense =
      cbm_text(row.data(), payments ? cbebank::kPaySuspense : cbebank::kRecSuspense, 17);
  return suspense.empty() ? bank_code : suspense;
}

bool cbe_interco_active(bool nl_post) { return nl_post && syskey_yes("NLMULTI", "00"); }

std::string cbe_company_of(const std::string& code) {
  const int code_handle = OpenNl("nlcode.m");
  char line[32];
  std::snprintf(line, sizeof line, "%-16.16s", code.c_str());
  const std::string company = Trim(ic_code_of(line, code_handle));
  if (code_handle >= 0) fw::dbi_close(code_handle);
  return company;
}

int cbe_interco_check(const std::string& code, const std::string& contra, std::string* company,
                      bool popups) {
  company->clear();
  const std::string home = cbe_company_of(contra);
  const std::string other = cbe_company_of(code);
  // *company stays empty on this return; every later result, refusals included, carries the line's
  // company.
  if (other == home) return kIcSameCompany;
  *company = other;
  const int intco = OpenNl("nlintco.m");
  std::string from_acc, to_acc;
  int result = kIcLinked;
  // A failed open of nlintco.m also ends here as kIcBankCannot, so the pair lookup below runs only
  // with an open handle.
  if (!HasAnyLink(intco, home)) {
    result = kIcBankCannot;
  } else if (!ic_rounding_link(other, home, intco, &from_acc, &to_acc)) {
    result = kIcNoLink;
  }
  // Closed before the messages, so the table is not held open while one is shown.
  if (intco >= 0) fw::dbi_close(intco);
  if (popups && result == kIcBankCannot) fw::fpopmsg("bank_cant_interco", home.c_str(), nullptr);
  if (popups && result == kIcNoLink) {
    fw::fpopmsg("cant_interco", home.c_str(), other.c_str(), nullptr);
  }
  return result;
}

}  // namespace tp
