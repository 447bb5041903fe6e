// How a receipts batch of the cash-book payment and receipt module is
// posted when system key CBRECPOST is "YES": as one compound posting (the
// cash-book lines carry "B") or receipt by receipt (they carry "R").
#ifndef TP_CASHBOOK_CBR_RECEIPT_POST_H_
#define TP_CASHBOOK_CBR_RECEIPT_POST_H_

namespace tp {

// Asks the posting method of the reserved receipts batch ("comporpart"):
// the legend "compost_fnkey" offers F7 (compound) and F8 (one by one), F1
// abandons; in single-file mode (INTPHASE "4") the cash-book posting-method
// form decides instead ("B" batch: compound, "I" item: one by one). Returns
// 'B', 'R', or 0 when abandoned.
char comporpart();

}  // namespace tp

#endif  // TP_CASHBOOK_CBR_RECEIPT_POST_H_
