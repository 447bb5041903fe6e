// Cash-book history: with system key CBTRHIST "YES" every cash-book
// transaction posted gets a numbered history transaction in cbtranh.m (and,
// for purchase- and sales-ledger and cash-book cheques, a cheque record in
// the cheque register cbchq.m). Also the cheque-number text of the register.
#ifndef TP_CASHBOOK_CB_HISTORY_H_
#define TP_CASHBOOK_CB_HISTORY_H_

#include <map>
#include <string>
#include <vector>

namespace tp {

// The history transaction of cbtranh.m (225 bytes).
namespace cbtranhrow {
inline constexpr int kTable = 406;
inline constexpr int kRowLength = 225;
inline constexpr int kKey = 0;          // 26: bank 16, year 2, month 2, number 5, right-aligned
inline constexpr int kSource = 26;      // 4
inline constexpr int kKind = 30;        // 2
inline constexpr int kReference = 32;   // 11
inline constexpr int kDate = 43;        // 9
inline constexpr int kAccount = 52;     // 9
inline constexpr int kAmount = 61;      // double
inline constexpr int kNumberText = 69;  // 11
inline constexpr int kText1 = 80;       // 5
inline constexpr int kText2 = 85;       // 9
inline constexpr int kAmount2 = 94;     // double
inline constexpr int kUser = 102;       // 11
inline constexpr int kDateEntered = 113;
inline constexpr int kTimeEntered = 122;
inline constexpr int kAnalysis = 131;   // 3 x 11
inline constexpr int kGroupNo = 164;    // 11
inline constexpr int kText3 = 175;      // 11
inline constexpr int kReceiptType = 186;
inline constexpr int kPayRef = 197;     // 11
inline constexpr int kBatch = 208;      // 9
inline constexpr int kPeriod = 217;     // 3
inline constexpr int kYear = 220;       // 3
inline constexpr int kCurrencyRecord = 28;  // bytes of the currency record beside the row
}  // namespace cbtranhrow

// Writes the history of cash-book transaction `tran_row` (a cbtran.m row)
// with the posting line's batch (8), payment reference (10), kind letter and
// receipt type (10); `tran_x` is the transaction's x struct (its currency
// extension makes the history's currency record). Returns the history
// number (1-99999); 0 when the history is full ("cb_history_full") or the
// row cannot be written.
int cb_history_write(const char* tran_row, const char* batch, const char* pay_ref, char kind,
                     const void* tran_x, const char* receipt_type);

// Writes `hist_row` under the number of its key, or, when that number is
// taken, under the number after the highest one in use for its bank, year
// and month. Returns the number; 0 when it would exceed 99999
// ("cb_history_full") or the write fails for another reason than a
// duplicate key.
int cb_history_next(char* hist_row, void* currency_record);

// Fills a history row from a cash-book transaction row.
void cb_hist_fill_tran(char* hist_row, const char* tran_row);

// The distribution rows the cash-book module hands to the history.
//  - The distribution work table (162-byte rows: a key of batch (8),
//    reference (10) and account (8) with its NUL, then a 135-byte
//    distribution row): op 1 creates and opens it, 2 closes and drops it, 3
//    gives its handle (creating it on first use). Returns the handle, -1
//    after op 2 or when it cannot be created.
//  - The transfer list: 134-byte records keyed by the kind letter of a
//    transfer line (first byte), the distribution record from the third.
inline constexpr int kCbDistRowLength = 135;
inline constexpr int kCbDistKey = 26;  // the history key at the start of a row
inline constexpr int kCbDistWorkKey = 27;
inline constexpr int kCbDistWorkLength = kCbDistWorkKey + kCbDistRowLength;
inline constexpr int kCbTransferLength = 134;
int cb_hist_work_table(int op);
// op 1 clears (creates) the list, 2 clears it, 3 gives it.
std::map<char, std::string>* cb_transfer_list(int op);

// Fills distribution row `dist_row` (135 bytes): its key is cleared, the
// 109 bytes after it come from `record` (the distribution part of a work
// table row or of a transfer record).
void cb_hist_fill_dist(char* dist_row, const char* record);

// Copies the distribution rows of a cash-book ("C/B") line to cbdisth.m
// under the history key of `hist_row`: with kind letter "B" every row of
// the work table, otherwise those keyed by the line's batch, reference and
// account (kind "R": a blank account). A payment line that carries no
// account (the payment module's: the cheque number as reference, the item
// reference as payment reference) takes the rows of the first payee under
// its batch and payment reference that no earlier line took.
void cb_hist_dist_copy(const char* hist_row, char kind);

// The cheque-number text: `number` with cheque_no_width() digits and
// leading zeros, followed by its check digit for kind "P".
std::string cb_cheque_text(long number, const char* kind);

// The duplicate-cheque rule of system key CBDUPCHEQ for cheque `cheque`:
// "YES" 2 (use it, and allow every duplicate); "WARN" asks: F9 1 (use this
// one), F1 5 (refuse), any other key 0 (abandon); "NO" 5; any other value
// "invalid_cbdupcheq" and 5.
int cb_dup_cheque_check(const char* cheque);

// 0 when cheque `cheque` of bank `bank` is in the cheque register and the
// rule refuses it; -1 otherwise.
int cb_cheque_refused(const char* cheque, const char* bank);

// Steps *counter to the next cheque number of kind `kind` not in the
// register for bank `bank` (or one the rule lets be used again). With
// `allow_all` set every duplicate is used; with `skip` set duplicates are
// passed over (both are set by the answers met). Each duplicate passed
// over is added to the duplicate-cheque list. -1 when a number was found,
// 0 when one was refused or the search abandoned.
int cb_cheque_next_usable(long* counter, const char* bank, const char* kind, bool* allow_all,
                          bool* skip);

// The cheque keys (bank and cheque text) passed over as duplicates since
// the list was last cleared.
std::vector<std::string>& cb_dup_cheque_list();

// Checks a typed cheque number: -1 with the number in *number (when given)
// for a number of 0 or more; 0 after "invalid_cheque_no" for a blank text,
// one that is not a number, or a negative number.
int cb_cheque_no_check(const char* text, long* number);

// The receipt selection rows the receipt numbering walks (cbrecsel, 142
// bytes; resources/dictionary/cbrecsel.def).
namespace cbrecselrow {
inline constexpr int kLength = 142;
inline constexpr int kCancelled = 0;   // "C": a cancelled row
inline constexpr int kState = 2;       // "R" receipted, "H" held
inline constexpr int kReceiptRef = 8;  // 8: the receipt's reference
inline constexpr int kSupplier = 16;   // 8: the open item's supplier
inline constexpr int kItemRef = 24;    // 10: the open item's reference
inline constexpr int kAmount = 34;     // double: the amount taken
}  // namespace cbrecselrow

// The numbering record of a receipt numbering run: the selection table
// walked, the cheque-register bank and counter the receipt numbers come
// from, and which rows are numbered.
struct CbReceiptNumbering {
  int handle = -1;            // the selection table, read on from its position
  long counter = 0;           // the next receipt number to try
  std::string bank;           // the cheque register's bank key
  std::string account;        // only this supplier's rows; "" for all
  char kind = ' ';            // "B": rows within `limit` are passed over
  double limit = 0;           // with kind "B": amounts up to this are passed over
  bool allow_all = false;     // every duplicate receipt number may be used
  bool skip = false;          // duplicate receipt numbers are passed over
  std::string last_ref;       // the receipt reference numbered last
  long last_number = 0;       // the receipt number it got
  int numbered = 0;           // receipts numbered in this run
};

// Numbers the receipts of a selection (cb_receipt_numbering): reads the
// rows of `numbering->handle` one after another from its position; a row
// whose open item (plitem.m: supplier and item reference) is missing, a
// row marked "C" (first character) or "R" or "H" (third), a row of another
// supplier when the record names one, and with kind "B" a row whose amount
// is within the limit are passed over. For every other row whose receipt
// reference differs from the previous numbered one, the next usable
// receipt number of kind "REC" of the register (cb_cheque_next_usable) is
// reserved: last_number, then the counter grows by 1. Returns 1 at the end
// of the table, 0 when a number was refused.
int cb_receipt_numbering(CbReceiptNumbering* numbering);

}  // namespace tp

#endif  // TP_CASHBOOK_CB_HISTORY_H_
