// The period of a repeating schedule that holds a date: periods of `length`
// units ("001" days, "002" weeks, "003" months, "004" years) following each
// other from a start day.
#ifndef TP_CASHBOOK_PERIOD_WINDOW_H_
#define TP_CASHBOOK_PERIOD_WINDOW_H_

namespace tp {

// Finds the period holding day number `date` in the schedule that begins on
// day number `start`, moved on by `offset` x `offset_units` units when both
// are non-zero, with periods of `length` units of `unit`. On success the
// period's first and last day and its number (0 for the first period) go to
// the outputs that are given (each may be null). Result: 0 found, 1 the date
// is zero, 2 the start is zero, 3 the start lies after the date, 4 no period
// holds the date (the periods do not move on, e.g. a length of 0).
int period_window(int date, int start, double length, const char* unit, double offset,
                  double offset_units, int* first_out, int* last_out, int* index_out);

}  // namespace tp

#endif  // TP_CASHBOOK_PERIOD_WINDOW_H_
