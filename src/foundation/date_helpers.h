// Date services used across the ledgers: comparing dates, adding days,
// weeks, months or years, building a date from its parts with the end of the
// month respected, and the period units that some records carry (a quantity
// and a unit, such as 3 months): their codes and texts, their entry checks,
// the choice list and the check of an end date against a start date plus a
// period. A weekday and a time-of-day parser complete the set.
//
// Dates are date texts "dd/mm/yy"; day numbers come from fw::datchk (below 0
// when invalid) and go back to texts with fw::datconv.
#ifndef TP_FOUNDATION_DATE_HELPERS_H_
#define TP_FOUNDATION_DATE_HELPERS_H_

namespace tp {

// Period unit codes.
inline constexpr char kUnitUnlimited[] = "000";
inline constexpr char kUnitDays[] = "001";
inline constexpr char kUnitWeeks[] = "002";
inline constexpr char kUnitMonths[] = "003";
inline constexpr char kUnitYears[] = "004";

// Flags of the unit checks.
inline constexpr int kUnitNoPopups = 1;        // report nothing
inline constexpr int kUnitBlankAllowed = 2;    // a blank unit (and period) is allowed
inline constexpr int kUnitUnlimitedOk = 4;     // the unlimited unit "000" is allowed
inline constexpr int kUnitZeroQtyOk = 8;       // a quantity of 0 is allowed
inline constexpr int kUnitNegativeQtyOk = 16;  // a negative quantity is allowed

// Size in bytes of a unit-code buffer ("003" and its NUL).
inline constexpr int kUnitCodeSize = 4;

// -1 when date `a`'s day number is below `b`'s, 0 when equal, 1 when above.
int date_cmp(const char* a, const char* b);

// The weekday of `date`: (day number + fw::getdyoffset() + 2) modulo 7, 0 for
// Sunday to 6 for Saturday.
int day_of_week(const char* date);

// The day number `quantity` units after day number `day` (before it for a
// negative quantity). A quantity of 0 gives `day` unchanged for any code.
// "001": the quantity cut to a whole number in days; "002": 7 days for each
// whole unit of the quantity. "003" and "004": as many whole months or years
// as the quantity reaches (1.5 makes two steps), the day pulled back to the
// last day of the month it lands in (31/01/10 plus one month is 28/02/10).
// A start of day number 0 or less, a result outside the calendar and any
// other code (also "000") give 0.
int period_unit_add(int day, double quantity, const char* unit);

// The display text of a unit code (message "period_unit_" + code) in one
// module buffer that the next call overwrites; empty for any other code.
const char* period_unit_text(const char* unit);

// Checks a unit entered as its text. Returns -1 and writes the code into
// `code` (kUnitCodeSize bytes) when the text names an allowed unit, else 0.
// A blank text is allowed with kUnitBlankAllowed (code empty); the unlimited
// unit with kUnitUnlimitedOk (code "000"); units 001-004 always. Refusals pop
// up (unless kUnitNoPopups) "blank_unit", "unlim_unit" or "invalid_unit",
// with the text of message `field_id` (the field's name) and, for
// "invalid_unit", the allowed unit texts joined by the separator.
int period_unit_code(const char* field_id, const char* unit_text, char* code, int flags);

// Checks a quantity and unit entered together. `field_id` names the first
// field of the pair (its message text heads the pop-ups), `unit_field_id` the
// unit's field. Returns 0 when they fit, with the quantity in *quantity_out
// and the unit's code in `code` (kUnitCodeSize bytes); otherwise the number
// of the declared field to go back to (fw::getfieldno; 1 when the field is
// not declared), after a pop-up unless kUnitNoPopups: "period+unit_blank"
// (both blank without kUnitBlankAllowed), the unit check's refusals (the
// unit field), "unit_qty_not_blank" (a quantity with the unlimited or a blank
// unit), "unit_qty_blank", "unit_qty_not_an_int", "unit_qty_zero" (unless
// kUnitZeroQtyOk), "unit_qty_negative" (unless kUnitNegativeQtyOk).
int period_unit_check(const char* field_id, const char* unit_field_id, const char* quantity_text,
                      double* quantity_out, const char* unit_text, char* code, int flags);

// Offers the units in a choice list (form "period_units" of module "sy"),
// from "000" when `unlimited_allowed`, else from "001", the cursor on the
// code `code` holds. Returns -1 when a unit was chosen with F9 (its code
// written into `code`, kUnitCodeSize bytes), else 0 with `code` unchanged.
// The caller's application context is kept.
int period_unit_choose(char* code, int unlimited_allowed);

// Reconciles an end date with start + period. `field_id` and `end_field_id`
// name the period's first field and the end date's field (message ids and
// declared field names). Returns 0 when settled: no start, a blank unit, or
// an end day equal to the expected one (start + period - 1 day; none for the
// unlimited unit). An end day of 0 is filled with the expected one. When the
// two differ a box asks: "wrong_end_date" (or "end_date_not_reqd" when no end
// is expected) with the keys F3 re-enter (result: the field to go back to),
// F5 blank the period (quantity 0, unit three blanks; result 0) and F7
// overwrite the end date with the expected one (result 0). The function-key
// cell is then 9.
int period_end_check(const char* field_id, const char* end_field_id, int start_day, int* end_day,
                     double* quantity, char* unit);

// The numbers in characters 1-2, 4-5 and 7-8 of the date text.
void date_split(const char* date, int* day, int* month, int* year);

// The day number of day/month/two-digit year; a day of 29, 30 or 31 beyond
// the month's end is pulled back to its last day. 0 when there is no such
// date.
int date_from_parts(int day, int month, int year);

// Seconds since midnight of a time text "hh:mm", "hh:mm:ss" or "hhmmss"
// (missing seconds count 0): "12:30" is 45000.
long time_to_seconds(const char* time);

}  // namespace tp

#endif  // TP_FOUNDATION_DATE_HELPERS_H_
