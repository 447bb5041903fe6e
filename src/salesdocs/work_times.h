// Times of day and durations held as minutes: formatting, parsing, and moving
// a (day number, minutes) point by a number of minutes. A time of day is
// 0..1439 minutes after midnight (1440 = 24:00; -1 = no time); a day has 1440
// minutes.
#ifndef TP_SALESDOCS_WORK_TIMES_H_
#define TP_SALESDOCS_WORK_TIMES_H_

namespace tp {

// "%dh%2dm" of `minutes` (a negative count with a leading '-') into `text`
// (`length` bytes). When it needs more than length - 1 characters the text is
// length - 1 '*' and the result 0; else -1.
int ws_duration_format(char* text, int minutes, int length);

// "hh:mm" of a time of day into `text` (`length` bytes): -1 minutes gives
// length - 1 blanks; past 24:00 the time of the next day followed by '*'
// (needs length 7). A length below 6, or a mark that does not fit, gives
// length - 1 '*' and 0; a negative time is shown as 00:00 and gives 0;
// otherwise -1.
int ws_time_format(char* text, int minutes, int length);

// Parses "hh:mm" or "hhmm" (blanks ignored) into *minutes; a text without
// digits and ':' is no time (-1). Hours above 23 or minutes above 59, a
// second ':' or any other character are invalid. Returns -1 valid, 0 not.
int ws_time_parse(const char* text, int* minutes);

// (day, minutes) moved forward by `amount` minutes into (*day_out,
// *minutes_out). Returns 1.
int ws_time_add(int day, int minutes, int amount, int* day_out, int* minutes_out);
// (day, minutes) moved back by `amount` minutes. Returns 1.
int ws_time_sub(int day, int minutes, int amount, int* day_out, int* minutes_out);
// Minutes from the first point to the second.
int ws_time_diff(int day1, int minutes1, int day2, int minutes2);

}  // namespace tp

#endif  // TP_SALESDOCS_WORK_TIMES_H_
