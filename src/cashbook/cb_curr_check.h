// The cash book's currency settings as the cash-book imports check them at
// start: the ledger year, the currency type and the base currency.
#ifndef TP_CASHBOOK_CB_CURR_CHECK_H_
#define TP_CASHBOOK_CB_CURR_CHECK_H_

namespace tp {

// Reads system keys CBYEAR, CBCURRTYPE and BASECURR through the open
// system-key handle `sysdir` into `year`, `currency_type` and `base_currency`
// (32 bytes each; the base currency is emptied first, so a missing BASECURR
// leaves it empty). Ends the program through fw::aborterr with the text of
// "curr_type_invalid" when the currency tables do not know the currency type
// (ce_currtype_valid), then with "base_curr_invalid" when they do not know
// the base currency (ce_curr_valid). The year is not checked.
void cb_curr_check(int sysdir, char* year, char* currency_type, char* base_currency);

}  // namespace tp

#endif  // TP_CASHBOOK_CB_CURR_CHECK_H_
