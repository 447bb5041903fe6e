// Job-costing posting: posts a job-costing posting file (one 109-character
// transaction a line: job, expense code, date, description, kind "P" or
// "R", quantity, amount, account, employee or document reference) into the
// job transactions (jcpert.m, and jcyert.m for jobs that keep them) and the
// summary of each job and expense code (jcsumm.m). Rejected lines go to the
// run log and leave no row behind; they alone are kept in the work
// directory as "jc" + the run's number + ".db", so that a repost of that
// file posts nothing twice.
#ifndef TP_CASHBOOK_JOB_COSTING_H_
#define TP_CASHBOOK_JOB_COSTING_H_

#include <string>

namespace tp {

// Row layouts of the job-costing tables.
namespace jcrow {
inline constexpr int kMastLength = 358;
inline constexpr int kMastCompleted = 236;  // not blank: the job is completed
inline constexpr int kMastYearFlag = 266;   // "Y"/"y": also written to jcyert.m
inline constexpr int kExpsLength = 56;
inline constexpr int kExpsKind = 46;
inline constexpr int kExpsRate = 48;  // double, percent
inline constexpr int kTranLength = 110;
inline constexpr int kTranEmployee = 22;
inline constexpr int kTranDescription = 34;
inline constexpr int kTranCode = 56;
inline constexpr int kTranDate = 60;
inline constexpr int kTranQuantity = 70;
inline constexpr int kTranMarker = 92;
inline constexpr int kTranAmount = 94;
inline constexpr int kTranRated = 102;
inline constexpr int kSummLength = 72;
inline constexpr int kSummKind = 22;
inline constexpr int kSummTotals = 24;    // five doubles
inline constexpr int kSummQuantity = 64;  // double
}  // namespace jcrow

// An expense code as posting keys it: every blank removed, the rest
// left-justified in 10 characters.
std::string jc_expense_key(const std::string& code);

// The rated amount of `amount` at `rate` percent, rounded to 2 decimals.
double jc_rated_amount(double amount, double rate);

// Posts job-costing posting file `file` (its whole name, through the path
// conversion). `mode` "" for ledger postings; a mode beginning
// with "V" is vote mode ("VP" purchase, else sales), where an unknown job or
// expense code falls back to the vote ledger company's JCVDEFJOB and
// JCVDEFEXP / JCVDEFREV. Names the application "jc"/"post" and leaves it;
// closes every open table at the end. Returns the number of rejected lines
// (-1 when the file cannot be read).
int jc_post(const char* file, const char* mode);

// jc_post with an empty mode for a ledger posting run. 0 when every line
// was posted, else non-zero.
int jc_post_file(const char* file);

}  // namespace tp

#endif  // TP_CASHBOOK_JOB_COSTING_H_
