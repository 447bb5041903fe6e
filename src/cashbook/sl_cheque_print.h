// Cheque and remittance printing of sales-ledger refunds: the cheque in
// three layouts (the amount in words, or spelt digit by digit in one of two
// box layouts), the remittance advice (header, detail lines, page overflow,
// total), the voiding of the cheque area of a continued remittance page,
// and the cheque numbering and print outputs of a refund posting run.
//
// Everything prints through report definitions: section "cheques" of the
// cheque form ("cheque_form1", "cheque_form2", "cheque_form3"), sections
// "companyname", "suppliername", "rem_detail" and "rem_total" of the
// remittance form ("remittance_header", "remittance_form"). The remittance
// form's "rem_detail" is a scroll area: a line that does not fit leaves -1
// in the print-status cell (fw::Getprinterr).
//
// Cash rows are full rows (1952 bytes) of the sales-ledger cash batch
// layout (slcash.m, slrefd.m): batch in key characters 1-6, customer in
// 7-14, date (dd/mm/yy) at 30, currency at 88, cheque number at 92 (12),
// payment method at 104 (one character), amount at 106, unallocated amount
// at 122, discount at 138, allocation slot n (1-30) with its item reference
// at 162 + 12n and its amount at 534 + 8n. An extension record (1,000 bytes,
// or null) carries the payment-currency amounts when switches DA0814 and
// DA0659 both hold.
#ifndef TP_CASHBOOK_SL_CHEQUE_PRINT_H_
#define TP_CASHBOOK_SL_CHEQUE_PRINT_H_

#include <string>

#include "cashbook/cheque_words.h"

namespace tp {

namespace slrefund {
inline constexpr int kChequeNo = 92;   // 12
inline constexpr int kMethod = 104;    // 1: "C" cheque, "P" box layout
inline constexpr int kAmount = 106;    // double
inline constexpr int kUnallocated = 122;  // double
inline constexpr int kDiscount = 138;  // double
// Remittance line kinds besides the allocation slots 1-30.
inline constexpr int kLineUnallocated = 'b';
inline constexpr int kLineDiscount = 'c';
// Asterisks of each cancel field of a voided cheque area.
inline constexpr int kCancelWidth = 87;
}  // namespace slrefund

// The words of the digits 0-9 (entry d the word for d, at most 8
// characters).
struct ChequeDigitWords {
  char word[10][11];
};

// The record the cheque is filled in.
struct ChequeRecord {
  char payee[35];
  char address[4][66];
  char amount[22];  // the amount text ("%20.*f", leading blanks removed)
  char date[11];
  char whole[11];
  char fract[11];
  char boxes[9][11];
  char words[kChequeLines][kChequeLineSize];
  char language[5];
  char form[22];
  int words_flag;  // non-zero: the amount in words
};

// Fills `words` from the messages "word_zero" .. "word_nine", each cut to
// its first 8 characters.
void cheque_digit_words(ChequeDigitWords* words);

// Splits an amount text: the whole part is the text before the first ".",
// the fraction part the text after it, or empty when there is none. Both
// hold at most 10 characters (11-byte buffers).
void amount_split(const char* amount, char* whole, char* fract);

// Reads the customer row (slcust.m, 1807 bytes) whose key `row` holds
// (direct, key 1, no lock) through `handle`. When the read fails the name
// and the four address lines are emptied and the account is left as it was.
// 1 when read, else 0.
int customer_address_read(int handle, char* row);

// Section "companyname" (fields "name_line1".."name_line6", empty) and
// section "suppliername" (customer name, "address1".."address4", "account",
// "rem_date") of the refund's customer.
void remittance_head_print(const char* cash_row, int customer_handle);

// One section "rem_detail": "date", "type", "item", "reference", "amount",
// "payment_currency". `kind` 1-30 is allocation slot `kind`, with the
// item's row in `item_row`; kLineUnallocated the unallocated amount,
// kLineDiscount the discount (its sign changed), both with `item_row` null
// allowed. Amounts "%-20.*f" at `decimals`.
void remittance_line_print(const char* cash_row, const char* item_row, int kind, int decimals,
                           const void* extension);

// Section "rem_total": the customer, "page" ("%6d"), "cheque_no", and with
// `final_flag` "total_amount" (after emptying the "rem_detail" area), else
// "continued"; then "payment_currency".
void remittance_total_print(const char* cash_row, int customer_handle, int decimals, int page,
                            int final_flag, const char* cheque_no, const void* extension);

// Section "cheques" with "cancel_field1" and "cancel_field2", 87 asterisks
// each.
void cheque_area_cancel();

// Fills the cheque record of a refund and prints it (cheque_print). The
// result is cheque_print's.
int refund_cheque_print(const char* cash_row, int words_flag, int customer_handle, int decimals,
                        const char* language, const ChequeDigitWords& words,
                        const char* cheque_no, const void* extension);

// Declares the cheque's fields and prints them as section "cheques" of the
// current form. In the two box layouts the whole part of the amount must
// fit its boxes (9 digits for method "P", 7 otherwise) and be digits only:
// a cheque whose whole part is longer or carries a sign is not printed but
// voided (cheque_area_cancel) and logged ("cheque_voided"), since its boxes
// would show a wrong amount. 1 printed, 0 voided.
int cheque_print(ChequeRecord* record, const ChequeDigitWords& words, const char* cash_row,
                 const char* cheque_no, const char* payment_currency);

// The payment currency of a refund: the extension's in payment-currency
// mode, else the row's, else the base currency (BASECURR, else NLBASECURR).
std::string refund_payment_currency(const char* cash_row, const void* extension);

// ---------------------------------------------------------------------------
// Cheque numbers.

// Method "C": the number text of `counter` ("%0*.0f" at `width`).
std::string cheque_no_text(double counter, int width);
// Method "C": the counter after a cheque, back to 1 above 10^width - 1.
double cheque_no_next(double counter, int width);
// Method "P": the counter stepped before a refund (1 again past 999999),
// and the cheque number of the stepped counter: the counter less 1 in six
// digits and its check digit (weights 7, 3, 1, 7, 3, 1, sum modulo 10).
double cheque_p_step(double counter);
std::string cheque_p_number(double counter);

// ---------------------------------------------------------------------------
// The print outputs of a refund posting run.

struct RefundPrintRun {
  bool remittances = false;  // remittance advices asked for
  bool cheques = false;      // method "C" or "P"
  char method = ' ';         // the payment method of the batch's first row
  bool separate = false;     // SLSEPCHEQ "YES"
  bool words_flag = false;   // CHEQLANG "YES"
  int width = 6;             // cheque-number width
  double counter = 0;        // the cheque counter
  std::string first_no, last_no;  // first cheque number entered, last method "C" printed
  std::string cheque_form;
  int rem_spool = -1, rem_output = -1, chq_spool = -1, chq_output = -1;
  ChequeDigitWords words{};
  int page = 0;              // remittance pages of the refund in hand
  std::string cheque_no;     // the cheque number of the refund in hand
};

// Set-up of a run whose batch's first row has payment method `method`: the
// digit words, the remittance question ("printrem" on form "cash_posting";
// `remittances` answers it instead when not null), the spools and print
// forms, and for methods "C" and "P" the first cheque number (field
// "cheqno" of form "main", "main_mc" in payment-currency mode; `first_no`
// answers instead when not null). False when the user left with F1 (nothing
// is to be posted; everything opened is closed again).
bool refund_print_open(RefundPrintRun* run, char method, const bool* remittances,
                       const char* first_no);
// Before a refund: steps a method "P" counter, sets the refund's cheque
// number (method "C" and "P") and prints the remittance header.
void refund_print_begin(RefundPrintRun* run, const char* cash_row, int customer_handle);
// An allocation line of the refund; a line that does not fit continues the
// advice on a new page (the "continued" total, the cheque area voided, the
// header again) and is printed there.
void refund_print_allocation(RefundPrintRun* run, const char* cash_row, const char* item_row,
                             int slot, int customer_handle, int decimals, const void* extension);
// The unallocated or discount line (kind kLineUnallocated, kLineDiscount),
// dated and typed by `item_row` (null allowed: both empty).
void refund_print_other(RefundPrintRun* run, const char* cash_row, const char* item_row, int kind,
                        int customer_handle, int decimals, const void* extension);
// After a refund: the final total, the cheque and the next cheque number.
void refund_print_end(RefundPrintRun* run, const char* cash_row, int customer_handle,
                      int decimals, const char* language, const void* extension);
// End of the run: ends the forms and closes the spools; nothing when none
// is open.
void refund_print_close(RefundPrintRun* run);
// End of a run that is rolled back: closes as refund_print_close and
// removes the spool files, so that no cheque of an unposted refund is
// handed on.
void refund_print_discard(RefundPrintRun* run);

}  // namespace tp

#endif  // TP_CASHBOOK_SL_CHEQUE_PRINT_H_
