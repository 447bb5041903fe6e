// The entry screens of the cash-book payment and receipt module
// (cashbook/cb_module.h): the bank account of a batch, its currency and
// totals, and the items of the batch, each with its payee or payer, amount,
// dates, VAT register, analysis codes and up to ten nominal lines with
// their VAT. Forms "main" (header and item) and "pay_form" (nominal lines)
// of application "cb"/"pay_receipt_entry".
#ifndef TP_CASHBOOK_CB_BATCH_ENTRY_H_
#define TP_CASHBOOK_CB_BATCH_ENTRY_H_

#include <string>

#include "posting/vat_lines.h"

namespace tp {

// The bank account of the batch (field "account_no"): an empty account
// takes the first bank; the account must exist ("acc_not_on_file") and,
// when the cash book posts to the nominal ledger, have a valid nominal
// code. With `control_row` holding a bank already, that bank is taken
// without asking. -1 when chosen (the run's bank, currency, decimals and
// rate are set), 0 when abandoned (F1).
int L1500(const char* control_row);

// Shows the account's name and currency and the batch's item count and
// total.
void L1700();

// The items of the batch, one after the other, until the user leaves:
// returns 1 (leave the batch), 3 (post it) or 5 (delete it).
int L2000();

// Deletes the whole batch: only with the right to delete
// ("deletion_restricted") and not while it is being posted
// ("no_delete_allowed"); after the confirmation every row of the batch is
// erased with its vote entries and project postings and the audit row gets
// "D". -1 when deleted, 0 when not.
int L10000(const char* control_row);

// The item total check: an amount of 0 or less pops up "pos_amount" (a
// manual cheque "M" gets the warning "neg_warning" and passes); for cheques
// ("C") or with CBCHEQREM "R" the total must pass checktot. -1 when the
// amount may stand, 0 when refused.
int cb_item_amount_check(double amount, char pay_type, const std::string& cheqrem);

// The balance of an item on leaving it: the sum of its line amounts,
// rounded to `decimals`, must equal the total ("unequal_totals" with the
// sum). -1 when it does, 0 after the message.
int cb_item_balanced(double total, const double* amounts, int count, int decimals);

// -1 when the VAT register already holds an entry of this company's cash
// book ("CB" with "PMT" for payments, "REC" for receipts) of the same
// reference, number, period and year, else 0.
int cb_vatreg_match(bool payments, const std::string& reference, const std::string& number,
                    const std::string& period, const std::string& year);

// The duplicate check of an item: on a match the choice "vat_duplicate" /
// "vat_duplicate1" is offered; 0 when the user chose to reject the item
// (the first line), -1 otherwise.
int cb_vat_duplicate(bool payments, const std::string& reference, const std::string& number,
                     const std::string& period, const std::string& year);

// The six invoice-line hooks over cbbatch.m for the VAT analysis of an
// item (pages of ten lines: the item key, 26 characters, and the line).
int cb_line_read_next(int handle, void* page);
int cb_line_rewrite(int handle, void* page);
int cb_line_write(int handle, void* page, const char* pattern_key);
void cb_line_key_make(char* destination, const char* doc_key, int page);
void cb_line_key_copy(const char* page_key, char* destination);
int cb_line_key_page(const char* page_key, int* number);
const InvoiceLineHooks& cb_line_hooks();

// Item row to and from the VAT analysis page.
void cb_line_to_vat(const char* row, InvLinePage* page);
void cb_line_from_vat(const InvLinePage* page, char* row);

}  // namespace tp

#endif  // TP_CASHBOOK_CB_BATCH_ENTRY_H_
