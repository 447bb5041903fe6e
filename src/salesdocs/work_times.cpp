// Work times.
#include "salesdocs/work_times.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tp {
namespace {

// length - 1 copies of `c` into text (nothing for a length below 1).
void Fill(char* text, int length, char c) {
  // For a length of 0 the cast of -1 to size_t would make memset run far past the buffer.
  if (length < 1) return;
  std::memset(text, c, static_cast<size_t>(length - 1));
  text[length - 1] = '\0';
}

}  // namespace

int ws_duration_format(char* text, int minutes, int length) {
  char work[40];
  // The sign is left to the format string, so it appears once and survives an hour part of zero:
  // -30 gives "-0h30m", -125 gives "-2h 5m".
  const int a = std::abs(minutes);
  std::snprintf(work, sizeof work, minutes < 0 ? "-%dh%2dm" : "%dh%2dm", a / 60, a % 60);
  if (static_cast<int>(std::strlen(work)) > length - 1) {
    Fill(text, length, '*');
    return 0;
  }
  std::snprintf(text, static_cast<size_t>(length), "%s", work);
  return -1;
}

int ws_time_format(char* text, int minutes, int length) {
  if (length < 1) return 0;
  text[0] = '\0';
  // Five characters and the terminator need 6 bytes; with length 1 the empty string set above is
  // the whole result.
  if (length < 6) {
    if (length >= 2) Fill(text, length, '*');
    return 0;
  }
  if (minutes == -1) {
    Fill(text, length, ' ');
    return -1;
  }
  int result = -1;
  int hours = minutes / 60;
  int rest = minutes - hours * 60;
  // Division truncates toward zero, so -90 splits into -1 and -30; both parts are raised to 0
  // separately.
  if (rest < 0 || hours < 0) {
    rest = rest < 0 ? 0 : rest;
    hours = hours < 0 ? 0 : hours;
    result = 0;
  }
  const size_t n = static_cast<size_t>(length);
  // Exactly 1440 still prints as "24:00"; 1445 becomes "00:05*" and 1500 becomes "01:00*".
  if (hours > 24 || (hours == 24 && rest > 0)) {
    if (length < 7) {
      Fill(text, length, '*');
      return 0;
    }
    std::snprintf(text, n, "%2.2d:%2.2d*", hours > 24 ? hours % 24 : 0, rest);
    return result;
  }
  std::snprintf(text, n, "%2.2d:%2.2d", hours, rest);
  return result;
}

int ws_time_parse(const char* text, int* minutes) {
  *minutes = 0;
  long number = 0, hours = 0;
  bool digits = false, colon = false;
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    const char c = *p;
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits = true;
      // Further digits are dropped once the number reaches 100000, which prevents overflow while
      // leaving a value that the range checks below still reject.
      if (number < 100000) number = number * 10 + (c - '0');
    } else if (c == ':') {
      if (colon || number > 23) return 0;
      colon = true;
      hours = number;
      number = 0;
    } else if (c != ' ') {
      return 0;
    }
  }
  if (!digits && !colon) {
    *minutes = -1;
    return -1;
  }
  if (colon) {
    if (number > 59) return 0;
    *minutes = static_cast<int>(hours * 60 + number);
    return -1;
  }
  // Without a colon the last two digits are the minutes: "930" gives 9 * 60 + 30 = 570, and "9"
  // gives 9.
  if (number / 100 > 23 || number % 100 > 59) return 0;
  *minutes = static_cast<int>(number / 100 * 60 + number % 100);
  return -1;
}

// Moving day 10, 1410 by 60 gives 1470, hence day 11, 30. A zero amount returns the point as
// given, so minutes of 1440 are not carried into the next day.
int ws_time_add(int day, int minutes, int amount, int* day_out, int* minutes_out) {
  if (amount == 0) {
    *day_out = day;
    *minutes_out = minutes;
    return 1;
  }
  const int total = minutes + amount;
  int q = total / 1440, r = total % 1440;
  // A negative remainder borrows a day to bring the minutes back into 0..1439.
  if (r < 0) {
    r += 1440;
    --q;
  }
  *day_out = day + q;
  *minutes_out = r;
  return 1;
}

// Mirrors ws_time_add with the amount subtracted: day 10, 30 less 60 gives -30, hence day 9, 1410.
int ws_time_sub(int day, int minutes, int amount, int* day_out, int* minutes_out) {
  if (amount == 0) {
    *day_out = day;
    *minutes_out = minutes;
    return 1;
  }
  const int total = minutes - amount;
  int q = total / 1440, r = total % 1440;
  if (r < 0) {
    r += 1440;
    --q;
  }
  *day_out = day + q;
  *minutes_out = r;
  return 1;
}

// The result is negative when the second point is earlier; day 3, 1410 to day 4, 30 gives 1440 +
// 30 - 1410 = 60.
int ws_time_diff(int day1, int minutes1, int day2, int minutes2) {
  return (day2 - day1) * 1440 + minutes2 - minutes1;
}

}  // namespace tp
