#include "framework/dates.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "framework/run_state.h"
#include "framework/settings.h"

namespace fw {

namespace {

constexpr int kMaxYear = 9999;
// Day number of 01/01/1970 when 01/01/0001 is day 1.
constexpr long kUnixEpochDay = 719163;

char g_sysdate[9];
char g_systime[9];
char g_syspdate[11];

// Days since 01/01/1970 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
long days_from_civil(long y, int m, int d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(long z, int* y, int* m, int* d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

// Writes `value` as exactly `width` digits (leading zeros, higher digits
// dropped) at p; returns the position after them.
char* put_digits(char* p, int value, int width) {
  unsigned v = static_cast<unsigned>(value < 0 ? -value : value);
  for (int i = width - 1; i >= 0; --i, v /= 10) p[i] = static_cast<char>('0' + v % 10);
  return p + width;
}

// "dd/mm/yy" or, with a four-digit year, "dd/mm/yyyy".
void write_dmy(char* out, int d, int m, int y, int year_width) {
  char* p = put_digits(out, d, 2);
  *p++ = '/';
  p = put_digits(p, m, 2);
  *p++ = '/';
  p = put_digits(p, y, year_width);
  *p = '\0';
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads 1..max_len digits at *p into *value; returns the count read.
int read_digits(const char*& p, int max_len, int* value) {
  int n = 0, v = 0;
  while (n < max_len + 1 && is_digit(*p)) v = v * 10 + (*p++ - '0'), ++n;
  *value = v;
  return n;
}

// The time of day in seconds: TALLYPORT_TIME ("HH:MM:SS" or "HH:MM") when it
// is set and valid, else the system clock.
// Asked a few times for every document: the last answer is kept with what it
// came from (the variable's text, or the clock's second).
long time_of_day() {
  static std::string env_text;
  static long from_env = -1;  // -1: the text is not a valid time
  static bool env_read = false;
  if (const char* v = std::getenv("TALLYPORT_TIME"); v && *v) {
    if (!env_read || env_text != v) {
      from_env = -1;
      int h = 0, m = 0, s = 0;
      int n = std::sscanf(v, "%d:%d:%d", &h, &m, &s);
      if (n >= 2 && h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60) {
        from_env = h * 3600L + m * 60L + (n == 3 ? s : 0);
      }
      env_text = v;
      env_read = true;
    }
    if (from_env >= 0) return from_env;
  }
  static std::time_t clock_second = 0;
  static long from_clock = -1;  // -1: not read yet
  const std::time_t t = std::time(nullptr);
  if (from_clock < 0 || t != clock_second) {
    std::tm tm{};
    localtime_r(&t, &tm);
    from_clock = tm.tm_hour * 3600L + tm.tm_min * 60L + tm.tm_sec;
    clock_second = t;
  }
  return from_clock;
}

void refresh_cells() {
  int d = 0, m = 0, y = 0;
  today(&d, &m, &y);
  write_dmy(g_sysdate, d, m, y, 2);
  write_dmy(g_syspdate, d, m, y, 4);
  numtim(g_systime, time_of_day(), ":9y");
}

void ensure_cells() {
  if (g_sysdate[0] == '\0') refresh_cells();
}

// A run reads the date and time when it first needs them; the next run of
// the process reads them again (a run on another day, or under another
// TALLYPORT_TODAY, does not keep the date of the run before).
void ForgetCells() {
  g_sysdate[0] = '\0';
  g_syspdate[0] = '\0';
  g_systime[0] = '\0';
}
const RunStateReset kForgetCells(&ForgetCells);

}  // namespace

// ---------------------------------------------------------------------------
// System date and time

char* Getsysdate() {
  ensure_cells();
  return g_sysdate;
}

char* Getsystime() {
  ensure_cells();
  return g_systime;
}

char* Getsyspdate() {
  ensure_cells();
  return g_syspdate;
}

void gettime(char* pdate, char* time, char* date) {
  refresh_cells();
  if (pdate && pdate != g_syspdate) std::memcpy(pdate, g_syspdate, sizeof g_syspdate);
  if (time && time != g_systime) std::memcpy(time, g_systime, sizeof g_systime);
  if (date && date != g_sysdate) std::memcpy(date, g_sysdate, sizeof g_sysdate);
}

// ---------------------------------------------------------------------------
// Day numbers

int dmytodate(int day, int month, int year) {
  if (year < 1 || year > kMaxYear || month < 1 || month > 12) return -1;
  if (day < 1 || day > days_in_month(year, month)) return -1;
  return static_cast<int>(days_from_civil(year, month, day) + kUnixEpochDay);
}

bool datetodmy(int daynum, int* day, int* month, int* year) {
  static const int kLastDay = dmytodate(31, 12, kMaxYear);
  if (daynum < 1 || daynum > kLastDay) return false;
  int y = 0, m = 0, d = 0;
  civil_from_days(daynum - kUnixEpochDay, &y, &m, &d);
  if (day) *day = d;
  if (month) *month = m;
  if (year) *year = y;
  return true;
}

int fixyear(int year) {
  if (year < 0 || year >= 100) return year;
  return year < 50 ? 2000 + year : 1900 + year;
}

int datchk(const char* date) {
  if (date == nullptr) return -1;
  const char* p = date;
  while (is_blank(*p)) ++p;
  int day = 0, month = 0, year = 0;
  int n = read_digits(p, 2, &day);
  if (n < 1 || n > 2) return -1;
  char sep = *p;
  if (sep != '/' && sep != '.' && sep != '-') return -1;
  ++p;
  n = read_digits(p, 2, &month);
  if (n < 1 || n > 2 || *p != sep) return -1;
  ++p;
  n = read_digits(p, 4, &year);
  if (n == 1 || n == 2) {
    year = fixyear(year);
  } else if (n != 4) {
    return -1;
  }
  while (is_blank(*p)) ++p;
  if (*p != '\0') return -1;
  return dmytodate(day, month, year);
}

char* datconv(char* out, int daynum) {
  int d = 0, m = 0, y = 0;
  if (!datetodmy(daynum, &d, &m, &y)) {
    out[0] = '\0';
    return out;
  }
  write_dmy(out, d, m, y, 2);
  return out;
}

int getdyoffset() {
  // (day + 5 + 2) % 7 == day % 7, and day 1 (01/01/0001) was a Monday.
  return 5;
}

// ---------------------------------------------------------------------------
// Display formats

const char* Get_datfmt() { return "/222E   "; }

char* numdat(char* out, int daynum, const char* format) {
  const char* f = (format && *format) ? format : Get_datfmt();
  size_t flen = std::strlen(f);
  auto at = [&](size_t i) { return i < flen ? f[i] : ' '; };
  int d = 0, m = 0, y = 0;
  if (!datetodmy(daynum, &d, &m, &y)) {
    out[0] = '\0';
    return out;
  }
  std::string sep = at(0) == ' ' ? "" : std::string(1, at(0));
  auto field = [](int value, int width) {
    char buf[8];
    return std::string(buf, put_digits(buf, value, width));
  };
  std::string dt = at(1) == '1' ? std::to_string(d) : field(d, 2);
  std::string mt = at(2) == '1' ? std::to_string(m) : field(m, 2);
  std::string yt = at(3) == '4' ? field(y, 4) : field(y, 2);
  std::string text;
  switch (at(4)) {
    case 'A':
      text = mt + sep + dt + sep + yt;
      break;
    case 'J':
      text = yt + sep + mt + sep + dt;
      break;
    default:
      text = dt + sep + mt + sep + yt;
      break;
  }
  std::memcpy(out, text.c_str(), std::min<size_t>(text.size(), 10) + 1);
  out[std::min<size_t>(text.size(), 10)] = '\0';
  return out;
}

int fmtdat(char* out, const char* date) {
  int day = datchk(date);
  if (day < 0) {
    out[0] = '\0';
    return -1;
  }
  numdat(out, day, Get_datfmt());
  return day;
}

int valdat(char* out, const char* text) {
  int day = datchk(text);
  if (day < 0) {
    out[0] = '\0';
    return -1;
  }
  datconv(out, day);
  return day;
}

char* FormatPerDates(char* out, const char* start, const char* end) {
  std::snprintf(out, 20, "%-8.8s - %-8.8s", start ? start : "", end ? end : "");
  return out;
}

// ---------------------------------------------------------------------------
// Times

const char* Get_timfmt() { return ":9y"; }

char* numtim(char* out, long seconds, const char* format) {
  if (seconds < 0) {
    out[0] = '\0';
    return out;
  }
  const char* f = (format && *format) ? format : Get_timfmt();
  size_t flen = std::strlen(f);
  char sep = f[0] == ' ' ? ':' : f[0];
  bool with_seconds = !(flen > 2 && (f[2] == 'n' || f[2] == 'N'));
  long s = seconds % 86400;
  int h = static_cast<int>(s / 3600), m = static_cast<int>(s / 60 % 60),
      sec = static_cast<int>(s % 60);
  char* p = put_digits(out, h, 2);
  *p++ = sep;
  p = put_digits(p, m, 2);
  if (with_seconds) {
    *p++ = sep;
    p = put_digits(p, sec, 2);
  }
  *p = '\0';
  return out;
}

}  // namespace fw
