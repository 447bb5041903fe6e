// Cash-book history record updates for programs that keep history records
// outside cash-book batch posting: a history transaction written or
// rewritten from a cash-book transaction, a history distribution row, and a
// distribution of a cash-book batch line put into the distribution work
// table (cashbook/cb_history.h) for the posting to copy into the history.
#ifndef TP_CASHBOOK_CB_HISTORY_UPDATE_H_
#define TP_CASHBOOK_CB_HISTORY_UPDATE_H_

namespace tp {

// The distribution part of a history distribution row (the 109 bytes after
// its 26-byte key; cashbook/cb_history.h kCbDistRowLength): offsets.
namespace cbdist {
inline constexpr int kLength = 109;
inline constexpr int kBank = 0;       // 16 and a NUL
inline constexpr int kCode = 17;      // nominal code, 16 and a NUL
inline constexpr int kAmount = 34;    // double: base currency
inline constexpr int kAmount2 = 42;   // double: transaction currency
inline constexpr int kRate = 50;      // double
inline constexpr int kFlag = 58;      // "G" or "V" and a NUL
inline constexpr int kText1 = 60;     // 20 and a NUL
inline constexpr int kText2 = 81;     // 20 and a NUL
inline constexpr int kVatCode = 102;  // 3 and a NUL
}  // namespace cbdist

// Writes the history transaction of cash-book transaction `tran_row` (a
// cbtran.m row). With `number` greater than 0 the history transaction of
// that number (same bank, year and month) is read with lock, filled again
// from the transaction and rewritten; the result is `number`. With 0 or
// less a new history transaction of kind `kind` is written under the first
// free number; the result is that number, 0 when the history is full or the
// row cannot be written.
int cb_hist_tran_put(const char* tran_row, char kind, int number);

// Writes one history distribution row to cbdisth.m from distribution
// record `record` (the 109 bytes after a distribution row's key): its key is
// the bank (the first 16 characters of the record), the year and month
// (characters 1-2 and 3-4 of `period_code`) and `number`. With switch
// DA0659 the row's rate is its second amount over its first, rounded to 9
// decimals. Returns the write's result (1 written, 0 not).
int cb_hist_dist_put(const char* record, int number, const char* period_code);

// The distribution-line table of cb_hist_batch_dist: two 20-character texts
// for each of the ten lines of a batch row.
struct CbDistLineTexts {
  char text1[10][21];
  char text2[10][21];
};

// Writes one row into the distribution work table: its distribution part
// from `record`; with `lines` given, the two texts of line `index` (0-9) and
// the G/V flag of that line of `batch_row`; its key the batch, reference
// and account of cbbatch.m row `batch_row` (the account only for a row of
// type "P"; blank otherwise). Returns the write's result (1 or 0).
int cb_hist_batch_dist(const char* record, const char* batch_row, const CbDistLineTexts* lines,
                       int index);

}  // namespace tp

#endif  // TP_CASHBOOK_CB_HISTORY_UPDATE_H_
