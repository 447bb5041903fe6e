// Receipts: the receipt records of money received (cerect.m), their entry,
// deletion and printing.
#ifndef TP_CASHBOOK_CB_RECEIPTS_H_
#define TP_CASHBOOK_CB_RECEIPTS_H_

namespace tp {

// Enters the receipt record of ledger `ledger` for payer `account`:
// `receipt_no` (in and out, may be empty) receives the number. -1 when the
// receipt was accepted (F9), 0 when it was abandoned or refused.
int receipt_entry(const char* ledger, const char* account, char* receipt_no,
                  const char* default_type, const char* batch, const char* bank,
                  const char* receipt_date, const char* code, const char* cash_reference,
                  double amount, int decimals, const char* payer_name);

// Deletes the matching receipts; always 1.
int receipt_delete(const char* kind, const char* ledger, const char* batch, const char* account,
                   const char* cash_reference, const char* receipt_no);

// Marks and prints the receipts of batch `batch` of ledger `ledger`.
void receipt_print(const char* ledger, const char* batch);

}  // namespace tp

#endif  // TP_CASHBOOK_CB_RECEIPTS_H_
