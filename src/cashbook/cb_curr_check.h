// The cash book's currency settings as the cash-book imports check them at
// start: the ledger year, the currency type and the base currency.
#ifndef TP_CASHBOOK_CB_CURR_CHECK_H_
#define TP_CASHBOOK_CB_CURR_CHECK_H_

namespace tp {

// Reads system keys CBYEAR, CBCURRTYPE and BASECURR through the open
// system-key handle `sysdir` into `year`, `currency_type` and `base_currency`
// (32 bytes each; a missing key gives an empty text). Ends the program
// through fw::aborterr with the text of "curr_type_invalid" when the currency
// type is not a valid type (empty, or one or two letters or digits) and with
// "base_curr_invalid" when the base currency is not a valid currency code
// (empty, or three letters). Returns normally only when both are valid.
void cb_curr_check(int sysdir, char* year, char* currency_type, char* base_currency);

}  // namespace tp

#endif  // TP_CASHBOOK_CB_CURR_CHECK_H_
