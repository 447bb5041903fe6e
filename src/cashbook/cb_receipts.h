// Receipts: the record of money received from a payer, kept in the receipts
// table cerect.m (CEFILESDD) with the payer, receipt number, receipt type and
// the card or cheque details, entered with a cash-book item or a sales-ledger
// cash document, and printed with its distributions.
//
// A receipt belongs to a ledger ("cb" cash book, "sl" sales-ledger cash) and
// a batch. It is new (written with its key and the default type as soon as
// its number is given), entered (printed flag "n"), printed ("y") or deleted.
//
// Card numbers are kept and printed with every digit but the last four
// replaced by "*"; the checks of an entry run on the number as typed.
#ifndef TP_CASHBOOK_CB_RECEIPTS_H_
#define TP_CASHBOOK_CB_RECEIPTS_H_

#include <cstdint>

namespace tp {

inline constexpr int kCerectRowLength = 847;

#pragma pack(push, 1)
// A row of cerect.m. Texts end with a zero byte within their width.
struct CerectRow {
  char payer[8];          // payer (customer) account, blank-padded
  char number[11];        // receipt number (10) and a zero byte
  char ledger[2];         // "cb" or "sl"
  char batch[9];          // batch (8) and a zero byte
  char printed[2];        // "n" entered, "y" printed
  char bank[17];
  char card_number[21];   // stored masked
  char expiry[6];         // mm/yy
  char auth_code[9];
  char user[9];
  char cheque_number[11];
  char cheque_date[9];
  char type[11];          // receipt type: narrative code of type "023"
  char date[9];           // receipt date
  double amount;
  int32_t decimals;
  char code[4];
  char name[33];
  char address[5][65];
  char spare[328];
  char cash_ref[11];
};
#pragma pack(pop)
static_assert(sizeof(CerectRow) == kCerectRowLength);

// Classes of receipt type.
enum class ReceiptClass { kCheque, kCash, kCard };

// The class of receipt type `type` (its code up to the first blank): a cheque
// type when the code occurs anywhere in CHEQRTYPE, else a cash type when it
// occurs in CASHRTYPE, else a card type. `cheque_types` and `cash_types` are
// the keys' values.
ReceiptClass receipt_class(const char* type, const char* cheque_types, const char* cash_types);

// The check of an entered receipt. Returns null when it passes, else the
// message id of the failure, with the field to go back to in *field.
// The receipt type must be given and, when `check_type` is set, be a narrative
// code of type "023" (whose check shows its own message; the result is then
// "" with *field "receipt_type"). Cheque and cash types take no card details;
// cheque types need the cheque number and date, which cash and card types do
// not take; card types need an expiry date "mm/yy" ("01/" before it must be
// a date), a card number and an authorisation code.
const char* receipt_check(const CerectRow& row, const char* cheque_types, const char* cash_types,
                          bool check_type, const char** field);

// `number` with every digit but the last four replaced by "*" (in place).
void receipt_mask_card(char* number);

// -1 when no confirmation is asked (SLCONFCUST not "YES") or the user accepts
// the payer on form "cust_details" with F9; 0 when the payer is not in the
// customer table ("payer_not_found") or the user declines.
int receipt_payer_confirm(const char* payer, int customer_handle);

// The next receipt number of the ledger into `number` (11 bytes): SLLASTRECP
// through SLFORMRECP for "sl", else CBLASTRECP through CBFORMRECP; shown in
// "cash_ref" of form "detail_mc" (DA0814 and DA0659) or "detail" for "sl",
// else in "reference" of form "main". Non-zero when a number was given; 0
// with `number` empty when not.
int receipt_next_number(char* number, const char* ledger);

// Enters a receipt of `ledger` and `batch` for `payer` on form
// "receipt_details". An empty `number` (11 bytes, in and out) gets the next
// free number; a number of another ledger or batch is refused
// ("receipt_exists"); one of the same ledger and batch is edited. Returns -1
// when the receipt was accepted with F9, 0 when abandoned or refused.
int receipt_entry(const char* ledger, const char* payer, char* number, const char* default_type,
                  const char* batch, const char* bank, const char* date, const char* code,
                  const char* cash_ref, double amount, int decimals, const char* payer_name);

// Deletes the receipts of `ledger` and `batch` that match: kind 1 payer and
// cash reference, kinds 2 and 4 every receipt, kind 3 payer and receipt
// number. A locked receipt is waited for through "record_locked" (a bounded
// number of times; a receipt still locked then is left). Returns 1.
int receipt_delete(int kind, const char* ledger, const char* batch, const char* payer,
                   const char* cash_ref, const char* number);

// Deletes the receipts of a sales-ledger cash document (batch 6, customer 8,
// reference 10) that is no longer in slcash.m.
void receipt_sync_cash(const char* batch, const char* customer, const char* reference);

// Marks the receipts of `ledger` and `batch` printed and, when AUTORECPRT is
// "YES", prints each on form "report_main" with its distributions. Returns
// the number of receipts marked.
int receipt_print(const char* ledger, const char* batch);

// The decimals of `currency` (DA0848: curr_decimals, else cencur.m), kept
// for the next call with the same currency.
int receipt_curr_decimals(const char* currency);

}  // namespace tp

#endif  // TP_CASHBOOK_CB_RECEIPTS_H_
