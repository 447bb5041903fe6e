// Dates and times: the framework's system date and time texts, date texts
// and day numbers, the two-digit-year rule, display formats and period dates.
//
// Date texts are "dd/mm/yy" (eight characters). Day numbers are ints counting
// days in the proleptic Gregorian calendar with 01/01/0001 as day 1, so
// 01/01/2024 is day 738886 and (day number % 7) is the weekday, 0 = Sunday to
// 6 = Saturday. Day numbers of real dates are always above 0; -1 means
// invalid.
//
// Today's date comes from TALLYPORT_TODAY when set (settings.h, fw::today)
// and the time of day from TALLYPORT_TIME ("HH:MM:SS" or "HH:MM") when set,
// else from the system clock, so tests and scripted runs are reproducible.
#ifndef TP_FRAMEWORK_DATES_H_
#define TP_FRAMEWORK_DATES_H_

namespace fw {

// ---------------------------------------------------------------------------
// System date and time texts

// The framework's date text cell: today as "dd/mm/yy".
char* Getsysdate();
// The framework's time text cell: the time as "HH:MM:SS" (24-hour clock).
char* Getsystime();
// The framework's printable date text cell: today as "dd/mm/yyyy".
char* Getsyspdate();

// Refreshes the three cells from today's date and the time of day, then
// copies the printable date, time and date texts into `pdate`, `time` and
// `date` unless those are null or the cells themselves (the usual call is
// gettime(Getsyspdate(), Getsystime(), Getsysdate())). The cells are filled on
// first use, so they are never empty; they change only through gettime.
// REQUIRES: a caller's own buffers hold 11 (pdate) and 9 (time, date) bytes.
void gettime(char* pdate, char* time, char* date);

// ---------------------------------------------------------------------------
// Day numbers and date texts

// The day number of day/month/year (four-digit year 1..9999); -1 when that is
// no date of the calendar (31/04, 29/02 outside leap years, month 13, ...).
int dmytodate(int day, int month, int year);

// Splits a day number into day, month and four-digit year; false (outputs
// untouched) when the day number is outside 01/01/0001 .. 31/12/9999.
bool datetodmy(int daynum, int* day, int* month, int* year);

// The four-digit year of a two-digit one: 00-49 are 2000-2049 and 50-99 are
// 1950-1999, so a year rolling over from 99 to 00 moves forward. Years of 100
// and above, and negative years, are returned as they are.
int fixyear(int year);

// The day number of a date text; -1 when the text is no valid date.
// Accepted: day, month and year separated by "/", "." or "-" (the same
// separator both times); day and month of one or two digits; a year of one or
// two digits (through fixyear) or of four digits; blanks before and after.
// So "29/02/24", "1/3/0", "29.02.2000" and "31-12-1999" are dates;
// "29/02/23", "31/04/24", "00/01/24", "1/13/24", "" and "29/02/1900" are not.
int datchk(const char* date);

// Writes the date text "dd/mm/yy" of a day number into `out`; the empty text
// for a day number of 0 or less or beyond 31/12/9999. Returns `out`.
// REQUIRES: `out` holds at least 9 bytes.
char* datconv(char* out, int daynum);

// The weekday offset for `day_of_week`: (day number + getdyoffset() + 2) % 7
// is 0 for Sunday to 6 for Saturday.
int getdyoffset();

// The framework's date display format: character 0 the separator, 1-3 the
// widths of day, month and year (1 or 2, 1 or 2, 2 or 4), 4 the order ("E"
// day month year, "A" month day year, "J" year month day). This system's
// format is "/222E" (dd/mm/yy).
const char* Get_datfmt();

// Writes the day number in the date format `format` (see Get_datfmt; null or
// empty: Get_datfmt) into `out`: numdat(out, 738886, "/224E   ") gives
// "01/01/2024". A day number of 0 or less (or beyond the calendar) gives the
// empty text. Returns `out`.
// REQUIRES: `out` holds at least 11 bytes.
char* numdat(char* out, int daynum, const char* format);

// Display form of a stored date text: `out` receives the date of `date` in
// the display format ("1/3/24" gives "01/03/24"), or the empty text when
// `date` is no valid date. Returns the day number, -1 when invalid.
// REQUIRES: `out` holds at least 11 bytes.
int fmtdat(char* out, const char* date);

// Checks a date typed in display form and writes its stored date text
// ("dd/mm/yy") into `out` (the empty text when invalid). Returns the day
// number, -1 when the text is no valid date.
// REQUIRES: `out` holds at least 9 bytes.
int valdat(char* out, const char* text);

// The period dates text of a screen header: "<start> - <end>", each date text
// cut to 8 characters and blank-padded ("01/01/24 - 31/01/24"). Returns `out`.
// REQUIRES: `out` holds at least 20 bytes.
char* FormatPerDates(char* out, const char* start, const char* end);

// ---------------------------------------------------------------------------
// Times

// The framework's time display format: character 0 the separator, 1 "9"
// (24-hour clock), 2 "y" with seconds or "n" without. This system's format is
// ":9y" (HH:MM:SS).
const char* Get_timfmt();

// Writes a time of day given in seconds since midnight (taken modulo one
// day) in the time format `format` (see Get_timfmt; null or empty:
// Get_timfmt) into `out`: numtim(out, 45296, ":9y") gives "12:34:56" and
// with ":9n" "12:34". A negative time gives the empty text. Returns `out`.
// REQUIRES: `out` holds at least 9 bytes.
char* numtim(char* out, long seconds, const char* format);

}  // namespace fw

#endif  // TP_FRAMEWORK_DATES_H_
