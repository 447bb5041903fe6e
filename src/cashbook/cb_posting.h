// Cash-book batch posting: posts a cash-book posting file (written by the
// posting engines and the cash-book modules) into the cash book. Every
// detail line becomes one transaction of cbtran.m against the bank it names;
// the amount goes into the bank's balances and period movements in cbbank.m;
// a history record is written when the cash-book history is on. Runs inside
// the caller's transaction and begins, commits or aborts none of its own.
#ifndef TP_CASHBOOK_CB_POSTING_H_
#define TP_CASHBOOK_CB_POSTING_H_

#include <string>

namespace tp {

// The bank row of cbbank.m (842 bytes): the fields posting reads and writes.
namespace cbbankrow {
inline constexpr int kRowLength = 842;
inline constexpr int kCode = 0;         // 16
inline constexpr int kCurrency = 47;    // 4: blank for the base currency (at 47, after the
                                        // name, in this system's bank layout: cbbank.def)
inline constexpr int kBfBalance = 286;  // double: brought forward into this year
inline constexpr int kBalance = 302;    // double: balance to date
inline constexpr int kThisYear = 310;   // 18 doubles
inline constexpr int kLastYear = 454;   // 18 doubles
inline constexpr int kLastTran = 598;   // int32: 1-99999
inline constexpr int kNextYear = 698;   // 18 doubles
}  // namespace cbbankrow

// The cash-book transaction of cbtran.m (194 bytes).
namespace cbtranrow {
inline constexpr int kTable = 229;
inline constexpr int kRowLength = 194;
inline constexpr int kKey = 0;            // 24: "%16.16s/%5d"
inline constexpr int kPeriodCode = 24;    // 6: yy, mm, flag "C", "F" or "P"
inline constexpr int kReference = 30;     // 12
inline constexpr int kDate = 42;          // 10
inline constexpr int kSource = 52;        // 4
inline constexpr int kAccount = 56;       // 10
inline constexpr int kAmount = 66;        // double
inline constexpr int kHistNo = 74;        // 12: "%5d" with the history on, else blanks
inline constexpr int kText1 = 86;         // 10
inline constexpr int kText2 = 96;         // 6
inline constexpr int kAmount2 = 102;      // double
inline constexpr int kUser = 110;         // 11
inline constexpr int kDateEntered = 121;  // 9
inline constexpr int kTimeEntered = 130;  // 9
inline constexpr int kAnalysis = 139;     // 3 x 11
inline constexpr int kGroupNo = 172;      // 11
inline constexpr int kText3 = 183;        // 11
}  // namespace cbtranrow

// One detail line of a cash-book posting file, by its columns.
struct CbPostingLine {
  std::string bank;       // 1-16
  std::string period;     // 17-20: two-digit year and period 01-18
  std::string reference;  // 21-30
  std::string date;       // 31-38
  std::string source;     // 39-41: "P/L", "S/L", "C/B", "TFR"
  std::string account;    // 42-49
  double amount1 = 0;     // 50-69: posted to a bank without a currency
  double amount2 = 0;     // 70-89: posted to a bank with a currency
  std::string anal[3];    // 90-119
  std::string group_no;   // 120-129
  std::string name;       // 130-161
  std::string batch;      // 162-169
  std::string pay_ref;    // 170-179
  char kind = ' ';        // 180: "R", "B", "C" or blank
  std::string receipt_type;  // 181-190
};

// The 190-character detail line of `line` with its "\n".
std::string cb_posting_line(const CbPostingLine& line);
// The EMU detail line " EMUDETAIL%-3.3s%20.6f\n".
std::string cb_posting_emu_line(const char* currency, double amount);

// Posts the file `file_name` (a path of any length) and deletes it.
// Returns 0 when every line was posted; -1 when the file cannot be opened
// or the name is empty ("cb_posting_not_found"), when cbbank.m cannot be
// opened ("cb_bank_file_in_use"; the file is kept), or when lines were
// refused (a bank that cannot be read, a period outside 1-18, a
// transaction or the bank's balances that cannot be written):
// those lines are logged on the run log, the file is kept for them and
// "see_syslog" is shown. On -1 the lines before may already be written:
// the caller must abort its transaction, so that no ledger of its run is
// posted without the cash book. A period
// without a start date ends the program with "no_per_date", a missing EMU
// line in currency mode with "emu_line_missing" (the file is kept).
// Names the application "cb"/"batch_posting" and leaves it so.
int batch_posting(const char* file_name);

// Lines posted and lines refused by the last batch_posting (tests).
struct CbPostingCounts {
  int posted = 0;
  int refused = 0;
};
const CbPostingCounts& batch_posting_counts();

}  // namespace tp

#endif  // TP_CASHBOOK_CB_POSTING_H_
