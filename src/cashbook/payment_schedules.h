// Payment schedules: one schedule header per posting run that pays by
// cheque (pmgohead.m) and one detail row per payment (pmgodet.m), numbered
// from the counter in system key PGNEXTSCHD.
#ifndef TP_CASHBOOK_PAYMENT_SCHEDULES_H_
#define TP_CASHBOOK_PAYMENT_SCHEDULES_H_

namespace tp {

namespace pmgo {
inline constexpr int kHeadTable = 182;
inline constexpr int kHeadLength = 43;
inline constexpr int kDetTable = 183;
inline constexpr int kDetLength = 90;
}  // namespace pmgo

// Takes the next schedule number: the value of PGNEXTSCHD, which is stepped
// by one. 0 when the key is missing (nothing is written).
int pg_next_schedule();

// Writes a schedule header (status "N") for `date`, `reference` (the
// cash-book bank key) and `ledger` under the next schedule number; a number
// already on file takes the next one, a bounded number of times. Returns
// the number used; 0 when no header was written: the counter key is missing
// ("pg_counter_missing" on the run log) or the write failed.
int pg_sched_head_write(const char* date, const char* reference, const char* ledger);

// Writes one detail row of schedule `number`: the cheque number (7), the
// document key (32), the payee (32) and the amount. -1 when written, else 0.
int pg_sched_det_write(int number, const char* cheque, const char* document_key,
                       const char* payee, double amount, const char* ledger);

// Writes a schedule header for `date`, `reference` and `ledger` and then one
// detail row for every row of the open table `handle` (109-byte rows), read
// from a blank key onwards: the cheque number is the 7 characters at 48, the
// document key the row's leading text (at most 32 characters), the payee the
// 32 characters at 68 and the amount the double at 101. Returns the schedule
// number; 0 when no header could be written (then no detail is written).
int pg_sched_from_table(const char* date, int handle, const char* reference, const char* ledger);
inline constexpr int kPgSourceRowLength = 109;

// -1 when system key PG_INSTAL holds "YES" (trailing blanks removed), else
// 0. Read once and kept for the run; the error cell is left as it was.
int pg_installed();

}  // namespace tp

#endif  // TP_CASHBOOK_PAYMENT_SCHEDULES_H_
