#include "cashbook/cb_curr_check.h"

#include <cctype>
#include <cstring>

#include "framework/messages.h"
#include "framework/program.h"
#include "framework/syskeys.h"

namespace tp {

namespace {

bool AllOf(const char* text, int (*test)(int)) {
  for (const char* p = text; *p; ++p) {
    if (!test(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

}  // namespace

void cb_curr_check(int sysdir, char* year, char* currency_type, char* base_currency) {
  fw::t_rdsys(sysdir, "CBYEAR", year, 1);
  fw::t_rdsys(sysdir, "CBCURRTYPE", currency_type, 1);
  fw::t_rdsys(sysdir, "BASECURR", base_currency, 1);
  size_t type_len = std::strlen(currency_type);
  if (type_len > 2 || !AllOf(currency_type, std::isalnum)) {
    fw::aborterr(fw::fmsg("curr_type_invalid", currency_type, nullptr));
  }
  size_t base_len = std::strlen(base_currency);
  if ((base_len != 0 && base_len != 3) || !AllOf(base_currency, std::isalpha)) {
    fw::aborterr(fw::fmsg("base_curr_invalid", base_currency, nullptr));
  }
}

}  // namespace tp
