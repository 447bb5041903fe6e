// Cash-posting letters: when a sales-ledger posting settles an open item
// that stands for a bill of exchange, the bill is marked cashed and an
// audit record of the change is written.
#ifndef TP_CASHBOOK_SL_CASH_LETTERS_H_
#define TP_CASHBOOK_SL_CASH_LETTERS_H_

namespace tp {

// Marks the bill of the settled item `item_row` (slitem.m) cashed and
// writes its audit record with the item's control account and the "CA"
// control account.
void cash_letter_done(const char* item_row, const char* item_control, const char* ca_control);

}  // namespace tp

#endif  // TP_CASHBOOK_SL_CASH_LETTERS_H_
