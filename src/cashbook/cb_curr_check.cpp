/*
 * Reads three system keys into the caller's buffers before checking two against the currency
 * tables, so a bad currency type is reported ahead of a bad base currency.
 */
#include "cashbook/cb_curr_check.h"

#include "foundation/currency_codes.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/syskeys.h"

namespace tp {

void cb_curr_check(int sysdir, char* year, char* currency_type, char* base_currency) {
  // Neither this buffer nor the next is emptied here, so the caller should initialise both in case
  // a key is missing.
  fw::t_rdsys(sysdir, "CBYEAR", year, 0, 1);
  fw::t_rdsys(sysdir, "CBCURRTYPE", currency_type, 0, 1);
  base_currency[0] = '\0';
  fw::t_rdsys(sysdir, "BASECURR", base_currency, 0, 1);
  if (!ce_currtype_valid(currency_type)) {
    fw::aborterr(fw::fmsg("curr_type_invalid", currency_type, nullptr));
  }
  if (!ce_curr_valid(base_currency)) {
    fw::aborterr(fw::fmsg("base_curr_invalid", base_currency, nullptr));
  }
}

}  // namespace tp
