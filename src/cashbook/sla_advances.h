// Customer advances of sales-ledger cash posting (switch DA0688): a batch
// whose reference begins with "A" holds advance receipts. Each document's
// own item is marked as an advance in the item's advance extension
// (slitema.m), the customer's advance balance is moved by the item's base
// amount and an advance record (the item key and the base amount with its
// sign changed) is written. When the balance or the record cannot be
// written the run ends rolled back ("posting_error1", "posting_error2").
#ifndef TP_CASHBOOK_SLA_ADVANCES_H_
#define TP_CASHBOOK_SLA_ADVANCES_H_

#include <string>

namespace tp {

// True when batch `batch` is a batch of advance receipts: switch DA0688 and
// a reference beginning with "A".
bool slc_advance_batch(const std::string& batch);

// Moves the advance balance of `customer` (its `advance_balance` in
// slcust.m) by `amount`: added when `add` is non-zero, taken off otherwise.
// The customer is read with lock, rewritten and unlocked. Returns 1 when
// done; otherwise the status of the failed read or rewrite: -8 or -6 when
// the customer is locked, another negative status when it cannot be read
// or written.
int customer_balance_update(const char* customer, double amount, int add);

// Writes the advance record (sladv.m) of the open item `item_key`
// (customer 8 + reference 10) with `amount`. 1 when written, 0 when not
// (the table cannot be opened, or the item already has a record).
int customer_advance_write(const char* item_key, double amount);

}  // namespace tp

#endif  // TP_CASHBOOK_SLA_ADVANCES_H_
