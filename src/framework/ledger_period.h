// The framework's own current period of a ledger.
//
// The framework keeps no period calendar of its own: its periods are the
// calendar months of the financial year, period pp of year yy running from
// the first to the last day of month pp of the four-digit year (fixyear).
// The ledger's current period and year are its system keys "<LL>PERIOD" and
// "<LL>YEAR" (for ledger "NL": NLPERIOD and NLYEAR).
#ifndef TP_FRAMEWORK_LEDGER_PERIOD_H_
#define TP_FRAMEWORK_LEDGER_PERIOD_H_

namespace fw {

// The current period of `ledger` (a two-letter code such as "NL"), read
// through `handle` (an open handle of "sysdir.m"). On success returns 0 with
// the period ("05") in `period`, its first and last days as date texts in
// `start` and `end` and their day numbers in *start_day and *end_day. When
// the ledger's period or year key is missing or the period is not 1 to 12,
// returns -1 with `period` "ERROR", `start` and `end` empty and both day
// numbers 0. The error cell is kept.
// REQUIRES: `period` holds 6 bytes, `start` and `end` 9 bytes each.
int getper(int handle, const char* ledger, char* period, char* start, char* end, int* start_day,
           int* end_day);

}  // namespace fw

#endif  // TP_FRAMEWORK_LEDGER_PERIOD_H_
