// The period calendar: named lists of financial periods, each with its year,
// period number and start date, kept in the table "cecaldr.m" (catalogue
// table 296, directory CEFILESDD).
//
// This unit turns a date into the period and year that contain it, a period
// into its start or end date or into the next period, counts the periods of
// a year, gives a ledger's current period with its dates, and browses the
// periods of a calendar. It also holds the helpers for the two-digit years
// and the period keys that the calendar and its callers pass around, and the
// INTPHASE switch that decides whether the ledgers take their current period
// from this calendar or from the framework (fw::getper).
//
// Calendar rows: bytes 0-9 calendar name (blank-padded), 10-13 year (four
// digits), 14-15 period number (two digits), 27-34 start date (yyyymmdd);
// 63 bytes. Key 1 is name + year + period, key 2 name + start date. Within a
// calendar the periods of a year are numbered 01 upwards without gaps; the
// last period number of a year is its period count; a period ends the day
// before the start of the calendar's next row.
//
// Texts: dates are "dd/mm/yy"; years pass as two-digit texts ("10"); a period
// key "yypp" is a two-digit year and a two-digit period ("1005"), "yyyypp"
// the same with the four-digit year. Output buffers receive texts: a period,
// a year or a count needs kPeriodSize bytes, a date kDateSize.
//
// True is -1 and false 0 unless stated otherwise. A calendar name that is
// empty means the default calendar, the value of system key FINPERCAL. When a
// lookup answers false its outputs may be partly written and must not be used.
//
// Caches, kept for the run (a change of the tables during the run is not
// seen through them): the values of CEFILESDD and FINPERCAL, read on first
// use by each family of lookups (period count, date to period, period start,
// next period; a failed read is tried again at the next call); the last
// successful date-to-period lookup, shared by every caller of
// cal_date_lookup; the INTPHASE answer. They are forgotten when the run ends.
#ifndef TP_FOUNDATION_CALENDAR_H_
#define TP_FOUNDATION_CALENDAR_H_

namespace tp {

// Catalogue number of the calendar table.
inline constexpr int kCalendarTable = 296;
// Row length of the calendar table.
inline constexpr int kCalendarRowLength = 63;
// Sizes in bytes of the output buffers.
inline constexpr int kPeriodSize = 3;  // "05", "10", a count "12"
inline constexpr int kDateSize = 9;    // "dd/mm/yy"

// ---------------------------------------------------------------------------
// Period count of a year: the highest period number of year `yy` into
// `count` (two digits).

// In the default calendar.
int year_period_count(const char* yy, char* count);
// In calendar `calendar`.
int year_period_count_cal(const char* yy, char* count, const char* calendar);
// In calendar `calendar`, read through `handle`, an open handle of the
// calendar table.
int cal_period_count(const char* yy, char* count, const char* calendar, int handle);

// ---------------------------------------------------------------------------
// Period of a date: the period whose start date is the latest one not after
// `date`, into `period` and its two-digit year into `yy`. A date before the
// calendar's first start date, or after the start date of its last row, has
// no period (false); the start date of the last row itself is found.

// In the default calendar.
int date_to_period(const char* date, char* period, char* yy);
// In calendar `calendar`, through the catalogue's read handle of the calendar
// table (tp::file_handle(296, 1)), which stays open.
int date_to_period_cal(const char* date, char* period, char* yy, const char* calendar);
// The lookup itself, on `handle`, an open handle of the calendar table. A
// lookup of the same calendar and date as the last successful one answers
// from the cache without reading.
int cal_date_lookup(const char* date, char* period, char* yy, const char* calendar, int handle);

// ---------------------------------------------------------------------------
// Start date of a period into `start`. A period beyond the count of its year
// runs on into the following years (period 13 of a 12-period year is period
// 01 of the next year); period 00 is never found.

// In the default calendar.
int period_dates(const char* period, const char* yy, char* start);
// In calendar `calendar`.
int period_dates_cal(const char* period, const char* yy, char* start, const char* calendar);
// In calendar `calendar` through `handle`.
int cal_period_start(const char* period, const char* yy, char* start, const char* calendar,
                     int handle);
// The start of `period` in the current year of `ledger` (system key
// "<LL>YEAR", the first two characters of `ledger`), default calendar. False
// when the year key is missing.
int ledger_period_dates(const char* period, char* start, const char* ledger);
// The same in calendar `calendar`.
int ledger_period_dates_cal(const char* period, char* start, const char* calendar,
                            const char* ledger);

// ---------------------------------------------------------------------------
// End date and next period.

// The end date of `period` of year `yy`: the day before the start of the
// calendar's next row, into `end` (the empty text when that is day 0). False
// when the calendar has no next row.
int period_end_date(const char* period, const char* yy, char* end, const char* calendar,
                    int handle);
// The period after `period` of year `yy`: its two-digit year into `next_yy`
// and its period into `next_period`. False when the period or its successor
// is missing.
int period_next_default(const char* period, const char* yy, char* next_yy, char* next_period);
int period_next(const char* period, const char* yy, char* next_yy, char* next_period,
                const char* calendar);
int cal_period_next(const char* period, const char* yy, char* next_yy, char* next_period,
                    const char* calendar, int handle);

// ---------------------------------------------------------------------------
// Current period of a ledger.

// The current period of `ledger` ("NL", "CB", "PL", ...), with the arguments
// and kind of result of the framework's fw::getper: `sysdir_handle` is an
// open handle of "sysdir.m"; `period` receives the period, `start` and `end`
// its first and last days, *start_day and *end_day their day numbers.
// When intphase_check() is false the framework's fw::getper answers (a period
// "ERROR" then means failure). Otherwise the answer comes from the default
// calendar (FINPERCAL, table in CEFILESDD): the period is the ledger's key
// "<LL>PERIOD", the year its key "<LL>YEAR" (when missing: PLYEAR for "PO",
// SLYEAR for "OP", NLYEAR for any other ledger), the end the day before the
// next period's start; the result is 0, and a failure ends the program
// (fw::aborterr) with the text of "no_year", "calendar_file_error",
// "per_start_error", "next_per_year_error", "next_per_start_error",
// "period_start_invalid" or "period_end_invalid".
// REQUIRES: `period` holds 6 bytes, `start` and `end` kDateSize bytes.
int ledger_getper(int sysdir_handle, const char* ledger, char* period, char* start, char* end,
                  int* start_day, int* end_day);

// ---------------------------------------------------------------------------
// Browse.

// Shows the periods of calendar `calendar` (module "ce", application
// "calendar") from the period `yypp` when it is not empty, and lets the user
// pick one. Returns 1 when a period was chosen with F9 (`yypp` then holds
// it), else 0 with `yypp` unchanged. The caller's application context is
// kept.
// REQUIRES: `yypp` holds 5 bytes.
int calendar_browse(const char* calendar, char* yypp);

// ---------------------------------------------------------------------------
// Helpers.

// True (-1) when the ledgers take their current period from this calendar,
// false (0) when from the framework: the environment variable INTPHASE, read
// on the first call, set to the number 4 makes it false; unset or any other
// value true.
int intphase_check();

// The four-digit year of the two-digit year `yy` (fw::fixyear: 00-49 are
// 2000-2049, 50-99 are 1950-1999).
int year4(int yy);

// Two-digit year arithmetic: (yy + n) modulo 100, never negative (99 + 1 is
// 0, 0 - 1 is 99).
int yy_add(int yy, int n);

// Compares two period keys "yypp" in time order (the year widened to four
// digits): below 0, 0 or above 0 as `a` comes before, with or after `b`. An
// empty `a` comes before every key, an empty `b` after every key.
int yearper_cmp(const char* a, const char* b);

// The "yyyypp" form of the period key `yypp`, in one static buffer that the
// next call overwrites.
const char* yypp_to_yyyypp(const char* yypp);

// The date text "dd/mm/yy" as "yyyymmdd" (the year through year4) into `out`
// (9 bytes).
void date_to_yyyymmdd(const char* date, char* out);
// The text "yyyymmdd" as the date text "dd/mm/yy" into `out` (kDateSize
// bytes); the century is dropped.
void yyyymmdd_to_date(char* out, const char* yyyymmdd);

// Forgets every cache of this unit (settings, last lookup, INTPHASE), as at
// the start of a run. Registered with fw::onfinish when a cache is filled, so
// it runs when the run ends.
void calendar_reset_caches();

}  // namespace tp

#endif  // TP_FOUNDATION_CALENDAR_H_
