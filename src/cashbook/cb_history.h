// Cash-book history: with system key CBTRHIST "YES" every cash-book
// transaction posted gets a numbered history transaction in cbtranh.m (and,
// for purchase-ledger cheques, a cheque record in the cheque register
// cbchq.m). Also the cheque-number text of the register.
#ifndef TP_CASHBOOK_CB_HISTORY_H_
#define TP_CASHBOOK_CB_HISTORY_H_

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

}  // namespace tp

#endif  // TP_CASHBOOK_CB_HISTORY_H_
