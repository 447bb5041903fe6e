// The cash-book payment and receipt module: the user opens or creates a
// batch of cash-book items for one bank account, enters the items (payee or
// payer, amounts, nominal analysis, VAT), and posts the batch to the nominal
// ledger, the cash book, the VAT register and projects, printing cheques,
// giros and remittances on the way. No program of the package starts it;
// a host program calls pay_receipt_entry with its parameters.
//
// A batch is reserved by its control row of cbbatch.m (the batch number
// padded with blanks to 32 characters), read with lock inside an open
// transaction for as long as the batch is worked on. Its status runs "n"
// (new) to "p" (posting started; committed before anything is posted) to
// "y" (posted; committed together with the postings), so a batch found at
// "p" had a posting that did not land.
#ifndef TP_CASHBOOK_CB_MODULE_H_
#define TP_CASHBOOK_CB_MODULE_H_

#include <string>

namespace tp {

// Runs the module for `type` "P" (payments) or "R" (receipts): anything
// else pops up "param_invalid" and ends the run. When `batch` is not empty
// its first eight characters name the batch opened first. `combined` is a
// combined request (a CbCombinedRequest, cashbook/cbr_request.h, whose text
// begins with "COMBINED"), honoured only with feature DA0382: the screens
// take the batch, its date, effective date and account and one item from it
// once, and the module returns instead of ending the program. Ends through
// fw::finish (or returns, with a combined request).
void pay_receipt_entry(const char* type, const char* batch, const void* combined);

// The run's user rights from restrict.m for the user group and option
// ("cb_payment" or "cb_receipts"): every right is allowed without a group
// or without a row. 0 after "no_restrict_file" when the table cannot be
// opened (under INTPHASE 4 a missing table means no restrictions: -1), and
// after "option_restricted" when the row refuses access; else -1.
int cb_rights_read();

// The next batch number ("nextno"): key CBLASTPAY (payments) or CBLASTREC
// (receipts) read with lock, stepped (after 99999999 back to 1), written
// with leading zeros, numbers whose rows exist passed over, and written
// back. -1 with the number in *batch; 0 after "syskey_unavailable" when the
// key is missing, after "system_key_locked" when it stays locked, or after
// "no_free_batch" when every number is in use (one full cycle).
int nextno(std::string* batch);

// Reserves `batch` ("create_read_dummy"): begins a transaction and reads
// the control row with lock into `row` (1632 bytes); a missing control row
// is written with status "n" and the run's type, committed and read again.
// 1 when reserved (the transaction stays open); 0 after "batch_lock" when
// another user holds it (committed).
int create_read_dummy(const std::string& batch, char* row);

// Releases the reservation ("del_dummy"): the control row of a new batch
// without items is erased, any other is kept; the lock is released and the
// transaction committed.
void del_dummy(const std::string& batch);

// Checks a reserved batch ("check_batch"): its type against the run's
// ("receipts_batch" / "payment_batch"), its status ("batch_number_used" when
// posted) and the right to maintain batches ("maint_restricted"). -1 when the
// batch can be worked on; 0 after the message.
int check_batch(const char* control_row);

// -1 when `batch` has rows in cbbatch.m, else 0.
int cb_batch_in_use(const std::string& batch);

// The VAT-register closing table cevregc.m (catalogue table 1112, 16-byte
// rows: register code and the last date it is closed for).
inline constexpr int kCevregcTable = 1112;

// -1 when VAT register `reg` is closed for a document dated `date`
// ("dd/mm/yy"): cevregc.m holds the register with a closing date on or
// after `date`; 0 otherwise (also for an empty register or date).
int cb_vat_reg_closed(const std::string& reg, const std::string& date);

// The closed-register check of a batch before posting (DA0789): every
// item whose VAT register is closed for its date pops up "vat_reg_close"
// with the register and the date; 0 when one did, else -1.
int cb_vat_reg_check_batch(const std::string& batch);

// The security tables of the module, registered around the run and removed
// around posting.
void cb_sec_tables_add();
void cb_sec_tables_remove();

}  // namespace tp

#endif  // TP_CASHBOOK_CB_MODULE_H_
