// Bills of exchange ("letters") and payment terms that sales-invoice posting
// raises through the bills module: the decision how a document is settled
// (ordinary open item, bills raised at posting, an instalment schedule),
// the bill records of a letter invoice, their lines in the posting totals
// and the printing of the run's bills.
//
// Stand-in until bills at posting are built: every document is settled as
// an ordinary open item, so no bill record is written and nothing is
// printed.
#ifndef TP_BILLS_SL_LETTERS_H_
#define TP_BILLS_SL_LETTERS_H_

#include <string>

#include "foundation/linkedlist.h"

namespace tp {

// How a posted sales document is settled.
inline constexpr int kSlSettleOpenItem = 0;
inline constexpr int kSlSettleLetters = 1;
inline constexpr int kSlSettleInstalments = 2;

struct SlSettlement {
  int outcome = kSlSettleOpenItem;
  std::string pay_class;  // the payment class written into the open item
  std::string reference;  // the document reference (an instalment document takes its item)
};

// Decides the settlement of the document whose first batch row (slinv.m,
// 1376 bytes) is `batch_row`, for the customer row `customer_row` (1807
// bytes), called by ledger `ledger` ("sl", "op"), for a document whose
// absolute value exceeds the customer's bill threshold. Stand-in: an
// ordinary open item, the class and reference unchanged.
SlSettlement cm_sl_settlement(const char* ledger, const char* customer_row, const char* batch_row);

// Writes the bill records of a letter invoice from its first batch row, its
// open item (443 bytes), the VAT-register protocol number, the document's
// decimals and the control account. 0 written; 1 or 2 a duplicate; 3 no
// bill could be made. Stand-in: 3.
int cm_sl_letter_records(const char* batch_row, const char* item_row, const char* protno,
                         int decimals, const char* control_account);

// Prints and spools the bills raised in the run for ledger `ledger` ("S").
// Stand-in: nothing.
void cm_letters_spool(const char* ledger);

}  // namespace tp

#endif  // TP_BILLS_SL_LETTERS_H_
