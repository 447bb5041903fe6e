/*
 * Turns dates into periods and periods into dates by key reads on a calendar table sorted by name,
 * year and period or by name and start date. Each public lookup comes in layers: a default form
 * passes an empty calendar name, a middle form obtains a table handle, and a form taking that
 * handle builds a key, reads near it and checks that the row still belongs to the wanted calendar.
 * System key values, the last date lookup and the INTPHASE answer live in file-level variables
 * that calendar_reset_caches clears. The ledger functions take the year from the system keys, then
 * use the same lookups.
 */
#include "foundation/calendar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/fixed_format.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/ledger_period.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Calendar row layout.
constexpr int kNameWidth = 10;
constexpr int kYearOffset = 10;
constexpr int kPeriodOffset = 14;
constexpr int kStartOffset = 27;

// Key index of name + start date.
constexpr int kKeyByStart = 2;

// The values of CEFILESDD and FINPERCAL as one family of lookups read them.
struct CalendarSettings {
  char directory[kSysdirValueLength + 1];
  char calendar[kSysdirValueLength + 1];
  // Set only after both keys were read, so a half-filled structure is never taken for a usable
  // one.
  bool loaded;
};

// One copy for each family of lookups, so a family that has not run yet reads the keys for itself
// even when another has already loaded them.
CalendarSettings g_count_settings;
CalendarSettings g_date_settings;
CalendarSettings g_start_settings;
CalendarSettings g_next_settings;

// The last successful date-to-period lookup.
struct LastLookup {
  // An empty key means that no lookup is held; the size is 10 characters of name, 8 of date and
  // the ending NUL.
  char key[kNameWidth + 8 + 1];  // calendar name and yyyymmdd
  char period[kPeriodSize];
  char yy[kPeriodSize];
};
LastLookup g_last_lookup;

// "%04d" of a year from 0 to 9999 into out[0..3] (no NUL).
void PutYear(char* out, int year) {
  // The four characters are written without an end, so the caller must add what follows. 2005
  // gives 2, then 20 % 10 = 0, then 200 % 10 = 0, then 5. A year outside 0 to 9999 would give
  // characters that are not digits.
  out[0] = static_cast<char>('0' + year / 1000);
  out[1] = static_cast<char>('0' + year / 100 % 10);
  out[2] = static_cast<char>('0' + year / 10 % 10);
  out[3] = static_cast<char>('0' + year % 10);
}

// The INTPHASE switch: the answer and whether the variable was read.
int g_intphase = -1;
// Nonzero until intphase_check has looked at the environment; kept apart because -1 in g_intphase
// is also a valid answer.
int g_intphase_unread = -1;

// Reads CEFILESDD and FINPERCAL into `settings` unless they are loaded.
// A missing key fails the load, but the other key is still read.
bool cal_settings_read(CalendarSettings* settings) {
  if (settings->loaded) return true;
  const int handle = AOpen("sysdirm", nullptr, fw::kOpenRead, nullptr, 1, 0);
  if (handle < 0) return false;
  bool complete = true;
  struct {
    const char* key;
    char* value;
  } wanted[] = {{"CEFILESDD", settings->directory}, {"FINPERCAL", settings->calendar}};
  for (auto& w : wanted) {
    char key[kMaxKeyLength + 1];
    ff::Copy(key, sizeof key, w.key);
    char* row = fw::Getsyrec();
    if (ARead(handle, fw::kReadDirect, key, 1, 0, row, fw::kSyskeyRowLength) >= 0) {
      fw::s_cpsubstr(w.value, row + kSysdirValueOffset, 1, kSysdirValueLength,
                     kSysdirValueLength + 1);
      // The directory is later joined directly to a file name, so padding left at its end would
      // land inside the path.
      fw::s_rspace(w.value);
    } else {
      complete = false;
    }
  }
  fw::dbi_close(handle);
  // After a partial read this stays false, and the next call reads both keys again.
  settings->loaded = complete;
  // Each family registers the reset when it loads. Running the reset more than once is harmless,
  // as it only stores the initial values.
  if (complete) fw::onfinish(1, calendar_reset_caches);
  return complete;
}

// The calendar to use: `calendar`, or the family's default when it is empty.
// Null when the default is wanted and cannot be read.
const char* calendar_name(const char* calendar, CalendarSettings* settings) {
  // The caller's own pointer comes back uncopied and no key is read. The default below is instead
  // a pointer into `settings`, so its text is gone after calendar_reset_caches.
  if (calendar != nullptr && calendar[0] != '\0') return calendar;
  if (!cal_settings_read(settings)) return nullptr;
  return settings->calendar;
}

// Opens the calendar table in the family's directory; -1 when it cannot.
int open_calendar(CalendarSettings* settings) {
  // The directory is needed even when the caller names a calendar, and the load succeeds only as a
  // whole, so both CEFILESDD and FINPERCAL must exist for the table to open.
  if (!cal_settings_read(settings)) return -1;
  const std::string path = std::string(settings->directory) + "cecaldrm";
  const int handle = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  return handle < 0 ? -1 : handle;
}

// Closes a handle when it goes out of scope.
class HandleCloser {
 public:
  explicit HandleCloser(int handle) : handle_(handle) {}
  ~HandleCloser() {
    if (handle_ >= 0) fw::dbi_close(handle_);
  }
  // A copy would close the same handle a second time.
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;

 private:
  int handle_;
};

// Key 1 text: the calendar name cut or padded to 10, the four-digit year of
// `yy` and `tail` (the period, or the highest character).
void year_key(char* key, int size, const char* calendar, int yy, const char* tail) {
  // For calendar "MAIN", year 10 and tail "05" the key is "MAIN", six blanks and "201005". The
  // padding keeps the year at the same offset as in the row, whatever the length of the name.
  std::snprintf(key, size, "%-*.*s%4d%s", kNameWidth, kNameWidth, calendar, year4(yy), tail);
}

// Next and previous reads walk the whole table and can run into a neighbouring calendar, so the
// lookups check the rows they reach with this. The name is compared at its full padded width, so
// "MAIN" does not match "MAIN2"; a name longer than 10 counts by its first 10 characters.
bool same_calendar(const char* row, const char* calendar) {
  char name[kNameWidth + 1];
  std::snprintf(name, sizeof name, "%-*.*s", kNameWidth, kNameWidth, calendar);
  return std::memcmp(row, name, kNameWidth) == 0;
}

// Copies `width` characters of `row` from `offset` into `out` and ends it.
void field(char* out, const char* row, int offset, int width) {
  // `out` must hold width + 1 bytes; nothing here checks it.
  std::memcpy(out, row + offset, width);
  out[width] = '\0';
}

// The day number of the start date held at kStartOffset of a row; -1 when it
// is no date.
int start_day_of(const char* row) {
  char text[9];
  field(text, row, kStartOffset, 8);
  for (int i = 0; i < 8; ++i) {
    // A blank or partly filled date stops here, before the digit arithmetic; whether month and day
    // are in range is left to dmytodate.
    if (text[i] < '0' || text[i] > '9') return -1;
  }
  const int year =
      (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
  const int month = (text[4] - '0') * 10 + (text[5] - '0');
  const int day = (text[6] - '0') * 10 + (text[7] - '0');
  return fw::dmytodate(day, month, year);
}

// Reduces the status of ARead to a plain yes or no: a negative status means no row. `row` must
// hold kCalendarRowLength bytes.
int read_at(int handle, int mode, char* key, int keyno, char* row) {
  return ARead(handle, mode, key, keyno, 0, row, kCalendarRowLength) >= 0;
}

// Browse column text: the work row's start date (yyyymmdd from byte 7) as
// dd/mm/yyyy.
const char* browse_date_text(const char* row) {
  // The result stays in this one buffer and is overwritten by the next call.
  static char text[11];
  // From "20050401" the day is taken at d + 6, the month at d + 4 and the year at d, giving
  // "01/04/2005".
  const char* d = row + 7;
  std::snprintf(text, sizeof text, "%.2s/%.2s/%.4s", d + 6, d + 4, d);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Period count

int cal_period_count(const char* yy, char* count, const char* calendar, int handle) {
  const char* name = calendar_name(calendar, &g_count_settings);
  if (name == nullptr) return 0;
  char key[kMaxKeyLength + 1];
  // As the tail of the key it sorts behind every period number of the year, so the row just before
  // the key is the year's last period.
  const char high[2] = {fw::GetHighCharVal(), '\0'};
  year_key(key, sizeof key, name, std::atoi(yy), high);
  char year[5];
  // The year as it stands in the key, four digits wide, for the comparison with the row found.
  field(year, key, kNameWidth, 4);
  char row[kCalendarRowLength] = {};
  // This read only sets the position in the key order; no such row is expected, so its result is
  // ignored. With periods 01 to 12 in 2010, the previous read then lands on "201012" and the count
  // is "12".
  ARead(handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  if (!read_at(handle, fw::kReadPrevious, key, 1, row)) return 0;
  // The row must be of the same calendar and year: a year without periods
  // has no count.
  if (!same_calendar(row, name) || std::memcmp(row + kYearOffset, year, 4) != 0) return 0;
  field(count, row, kPeriodOffset, 2);
  return -1;
}

int year_period_count_cal(const char* yy, char* count, const char* calendar) {
  const int handle = open_calendar(&g_count_settings);
  if (handle < 0) return 0;
  // Closes the table on return, after the lookup has finished with it.
  HandleCloser closer(handle);
  return cal_period_count(yy, count, calendar, handle);
}

int year_period_count(const char* yy, char* count) { return year_period_count_cal(yy, count, ""); }

// ---------------------------------------------------------------------------
// Date to period

int cal_date_lookup(const char* date, char* period, char* yy, const char* calendar, int handle) {
  const char* name = calendar_name(calendar, &g_date_settings);
  if (name == nullptr) return 0;
  // "%-10.10s%s" of the calendar's name and the date as yyyymmdd.
  char lookup[sizeof g_last_lookup.key];
  ff::CopyPad(lookup, sizeof lookup, name, kNameWidth);
  // Writes the date directly behind the padded name, which fills `lookup` exactly, NUL included.
  // This is the text of key 2 as well as the key of the cache.
  date_to_yyyymmdd(date, lookup + kNameWidth);
  if (g_last_lookup.key[0] != '\0' && std::strcmp(g_last_lookup.key, lookup) == 0) {
    std::memcpy(period, g_last_lookup.period, kPeriodSize);
    std::memcpy(yy, g_last_lookup.yy, kPeriodSize);
    return -1;
  }
  // Paired with the dbi_scroll(handle, 0) below, which runs whether or not a row was found; do not
  // return between the two.
  fw::dbi_scroll(handle, 1);
  char key[kMaxKeyLength + 1];
  ff::Copy(key, sizeof key, lookup);
  char row[kCalendarRowLength] = {};
  // A direct hit means that the date is itself the first day of a period.
  bool found = read_at(handle, fw::kReadDirect, key, kKeyByStart, row);
  if (!found) {
    // Otherwise step forward and then back. With starts 20050401 and 20050501, the date 20050415
    // goes forward to 20050501 and back to 20050401, the period containing it. The forward step
    // must stay in the calendar, because without a later row the last period has no known end; the
    // backward step fails for a date before the first start.
    found = read_at(handle, fw::kReadNext, key, kKeyByStart, row) && same_calendar(row, name) &&
            read_at(handle, fw::kReadPrevious, key, kKeyByStart, row) && same_calendar(row, name);
  }
  if (found) {
    field(period, row, kPeriodOffset, 2);
    // Skips the century: the row's "2005" gives "05".
    field(yy, row, kYearOffset + 2, 2);
  }
  fw::dbi_scroll(handle, 0);
  // Only a success is remembered, so a date that was not found is looked up in the table again
  // next time.
  if (found) {
    fw::onfinish(1, calendar_reset_caches);
    std::memcpy(g_last_lookup.key, lookup, sizeof lookup);
    std::memcpy(g_last_lookup.period, period, kPeriodSize);
    std::memcpy(g_last_lookup.yy, yy, kPeriodSize);
  }
  return found ? -1 : 0;
}

int date_to_period_cal(const char* date, char* period, char* yy, const char* calendar) {
  const int handle = file_handle(kCalendarTable, 1);
  if (handle < 0) return 0;
  return cal_date_lookup(date, period, yy, calendar, handle);
}

int date_to_period(const char* date, char* period, char* yy) {
  return date_to_period_cal(date, period, yy, "");
}

// ---------------------------------------------------------------------------
// Period start

int cal_period_start(const char* period, const char* yy, char* start, const char* calendar,
                     int handle) {
  const char* name = calendar_name(calendar, &g_start_settings);
  if (name == nullptr) return 0;
  int p = std::atoi(period);
  int y = std::atoi(yy);
  // Carry a period beyond its year's count into the following years, each
  // year by its own count.
  for (;;) {
    char year_text[kPeriodSize];
    char count[kPeriodSize];
    std::snprintf(year_text, sizeof year_text, "%02d", y);
    // The name already resolved is passed on, so the counts come from the same calendar as the
    // start date. A year without rows ends the lookup with false, which also bounds the loop for a
    // very large period.
    if (!cal_period_count(year_text, count, name, handle)) return 0;
    const int n = std::atoi(count);
    // A count of 0 would never reduce `p`, so the loop must stop there. With 12 periods in each
    // year, period 27 of year 10 becomes 15 of year 11 and then 3 of year 12.
    if (n <= 0 || p <= n) break;
    p -= n;
    y = yy_add(y, 1);
  }
  char key[kMaxKeyLength + 1];
  char tail[8];
  std::snprintf(tail, sizeof tail, "%02d", p);
  year_key(key, sizeof key, name, y, tail);
  char row[kCalendarRowLength] = {};
  // Period 00 passes the loop unchanged, since 0 is not above the count, and fails here because
  // periods are numbered from 01.
  if (!read_at(handle, fw::kReadDirect, key, 1, row)) return 0;
  char ymd[9];
  field(ymd, row, kStartOffset, 8);
  yyyymmdd_to_date(start, ymd);
  return -1;
}

int period_dates_cal(const char* period, const char* yy, char* start, const char* calendar) {
  const int handle = open_calendar(&g_start_settings);
  if (handle < 0) return 0;
  HandleCloser closer(handle);
  return cal_period_start(period, yy, start, calendar, handle);
}

int period_dates(const char* period, const char* yy, char* start) {
  return period_dates_cal(period, yy, start, "");
}

namespace {

// The current year of `ledger` from its key "<LL>YEAR", read straight from
// "sysdir.m". False when the key or the table is missing.
bool ledger_year(const char* ledger, char* year) {
  // Opened and read on every call, so unlike the calendar settings a changed ledger year is seen
  // at once.
  const int handle = AOpen("sysdirm", nullptr, fw::kOpenRead, nullptr, 1, 0);
  if (handle < 0) return false;
  char key[kMaxKeyLength + 1];
  // Only the first two characters of `ledger` count: "NL" gives "NLYEAR".
  std::snprintf(key, sizeof key, "%-2.2sYEAR", ledger);
  char* row = fw::Getsyrec();
  const bool found = ARead(handle, fw::kReadDirect, key, 1, 0, row, fw::kSyskeyRowLength) >= 0;
  if (found) {
    fw::s_cpsubstr(year, row + kSysdirValueOffset, 1, kSysdirValueLength, kSysdirValueLength + 1);
    fw::s_rspace(year);
  }
  fw::dbi_close(handle);
  return found;
}

}  // namespace

int ledger_period_dates(const char* period, char* start, const char* ledger) {
  char year[kSysdirValueLength + 1];
  // `year` is only filled when the key was found, so the failure must end the call here.
  if (!ledger_year(ledger, year)) return 0;
  return period_dates(period, year, start);
}

int ledger_period_dates_cal(const char* period, char* start, const char* calendar,
                            const char* ledger) {
  char year[kSysdirValueLength + 1];
  if (!ledger_year(ledger, year)) return 0;
  return period_dates_cal(period, year, start, calendar);
}

// ---------------------------------------------------------------------------
// End date and next period

int period_end_date(const char* period, const char* yy, char* end, const char* calendar,
                    int handle) {
  const char* name = calendar_name(calendar, &g_next_settings);
  if (name == nullptr) return 0;
  char key[kMaxKeyLength + 1];
  char tail[kPeriodSize];
  ff::CopyPad(tail, sizeof tail, period, 2);
  year_key(key, sizeof key, name, std::atoi(yy), tail);
  char row[kCalendarRowLength] = {};
  // Sets the position only and ignores the result, so the period itself need not exist: the end
  // date depends on the following row alone. cal_period_next is stricter and requires the period.
  ARead(handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  if (!read_at(handle, fw::kReadNext, key, 1, row) || !same_calendar(row, name)) return 0;
  const int next_start = start_day_of(row);
  if (next_start < 0) return 0;
  // Working on day numbers makes month and year ends come out right: a next start of 1 May gives
  // 30 April.
  fw::datconv(end, next_start - 1);
  return -1;
}

int cal_period_next(const char* period, const char* yy, char* next_yy, char* next_period,
                    const char* calendar, int handle) {
  const char* name = calendar_name(calendar, &g_next_settings);
  if (name == nullptr) return 0;
  char key[kMaxKeyLength + 1];
  char tail[kPeriodSize];
  ff::CopyPad(tail, sizeof tail, period, 2);
  year_key(key, sizeof key, name, std::atoi(yy), tail);
  char row[kCalendarRowLength] = {};
  // The period must exist, and this read also sets the position from which the next read moves on.
  if (!read_at(handle, fw::kReadDirect, key, 1, row)) return 0;
  if (!read_at(handle, fw::kReadNext, key, 1, row) || !same_calendar(row, name)) return 0;
  // The successor may lie in another year: after period 12 of 2010 the row "201101" gives "11" and
  // "01".
  field(next_yy, row, kYearOffset + 2, 2);
  field(next_period, row, kPeriodOffset, 2);
  return -1;
}

int period_next(const char* period, const char* yy, char* next_yy, char* next_period,
                const char* calendar) {
  const int handle = open_calendar(&g_next_settings);
  if (handle < 0) return 0;
  HandleCloser closer(handle);
  return cal_period_next(period, yy, next_yy, next_period, calendar, handle);
}

int period_next_default(const char* period, const char* yy, char* next_yy, char* next_period) {
  return period_next(period, yy, next_yy, next_period, "");
}

// ---------------------------------------------------------------------------
// Current period of a ledger

int ledger_getper(int sysdir_handle, const char* ledger, char* period, char* start, char* end,
                  int* start_day, int* end_day) {
  if (!intphase_check()) {
    // The framework's result is passed through as it is, so the meaning of the return value
    // depends on the switch.
    return fw::getper(sysdir_handle, ledger, period, start, end, start_day, end_day);
  }
  // The code after each call relies on aborterr ending the program: there is no return after a
  // failure, and the values that failed would otherwise be used.
  auto fail = [](const char* id) { fw::aborterr(fw::fmsg(id, nullptr)); };

  char value[kSysdirValueLength + 1];
  char name[kMaxKeyLength + 1];
  std::snprintf(name, sizeof name, "%-2s%-8s", ledger, "PERIOD");
  fw::t_rdsys(sysdir_handle, name, value, 1);
  // Two characters and the NUL are all this branch writes.
  fw::s_cpsubstr(period, value, 1, 2, kPeriodSize);

  // The year: the ledger's own key, else the key of the ledger it follows.
  char year[kSysdirValueLength + 1];
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-2s%-8s", ledger, "YEAR");
  char* row = fw::Getsyrec();
  // A negative result here means that the ledger has no year of its own and selects the key of
  // another ledger.
  if (ARead(sysdir_handle, fw::kReadDirect, key, 1, 0, row, fw::kSyskeyRowLength) < 0) {
    const char* fallback = "NLYEAR";
    if (std::strncmp(ledger, "PO", 2) == 0) fallback = "PLYEAR";
    if (std::strncmp(ledger, "OP", 2) == 0) fallback = "SLYEAR";
    ff::Copy(key, sizeof key, fallback);
    // Reads into the same `row`, so the year is taken out below in one place for both keys. Ledger
    // "CB" without its own key ends up with NLYEAR.
    if (ARead(sysdir_handle, fw::kReadDirect, key, 1, 0, row, fw::kSyskeyRowLength) < 0) {
      fail("no_year");
    }
  }
  fw::s_cpsubstr(year, row + kSysdirValueOffset, 1, kSysdirValueLength, kSysdirValueLength + 1);
  fw::s_rspace(year);

  char calendar[kSysdirValueLength + 1];
  char directory[kSysdirValueLength + 1];
  // Both values are read afresh through the caller's handle and not taken from the cached
  // settings.
  fw::t_rdsys(sysdir_handle, "FINPERCAL", calendar, 1);
  fw::t_rdsys(sysdir_handle, "CEFILESDD", directory, 1);
  const std::string path = std::string(directory) + "cecaldrm";
  const int handle = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  if (handle < 0) fail("calendar_file_error");
  // Created only after the open has been checked; from here on the table is closed at the normal
  // return.
  HandleCloser closer(handle);

  char next_yy[kPeriodSize];
  char next_period[kPeriodSize];
  char next_start[kDateSize];
  // The order matters: the period's own start first, then its successor, then the successor's
  // start, from which the end is derived.
  if (!cal_period_start(period, year, start, calendar, handle)) fail("per_start_error");
  if (!cal_period_next(period, year, next_yy, next_period, calendar, handle)) {
    fail("next_per_year_error");
  }
  if (!cal_period_start(next_period, next_yy, next_start, calendar, handle)) {
    fail("next_per_start_error");
  }
  *start_day = fw::datchk(start);
  if (*start_day < 0) fail("period_start_invalid");
  // The text is turned into a day number so that one day can be taken off; a next start on 1
  // January gives 31 December as the end.
  const int next_day = fw::datchk(next_start);
  if (next_day < 0) fail("period_end_invalid");
  *end_day = next_day - 1;
  fw::datconv(end, *end_day);
  return 0;
}

// ---------------------------------------------------------------------------
// Browse

int calendar_browse(const char* calendar, char* yypp) {
  // Work row: bytes 0-5 hold year and period, byte 6 a NUL, bytes 7-20 the 14 characters copied
  // from the start date onwards, byte 21 a NUL. The first six bytes are the key.
  constexpr int kWorkRowLength = 22;
  constexpr int kWorkKeyLength = 6;
  char name[kSysdirValueLength + 1];
  ff::Copy(name, sizeof name, calendar != nullptr && calendar[0] != '\0' ? calendar : syskey_val("FINPERCAL", "00"));
  // The caller's application context is put back by restapp at the end, so every path must reach
  // that call; there is no early return in between.
  fw::saveapp();
  fw::setapp("ce", "calendar");

  char work_name[16];
  // The unique number keeps the work tables of different browses apart; number 42 gives
  // "ce000042.t".
  std::snprintf(work_name, sizeof work_name, "ce%06d.t", fw::uniqueno());
  const std::string work_path_text = std::string(work_dd()) + work_name;
  // Points into `work_path_text`, which must stay alive and unchanged until the work table has
  // been dropped.
  const char* work_path = work_path_text.c_str();
  int chosen = 0;
  if (fw::dbi_create(work_path, 0, kWorkRowLength, -1, 1, 0, kWorkKeyLength, 0, 0) == 0) {
    const int work = fw::dbi_open(work_path, fw::kOpenUpdate);
    const std::string path = std::string(syskey_val("CEFILESDD", "01")) + "cecaldr.m";
    const int table = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
    // If either table failed to open, the browse is skipped, but the cleanup below still runs and
    // the result is 0.
    if (work >= 0 && table >= 0) {
      // Copy the calendar's periods into the work table.
      char key[kMaxKeyLength + 1];
      std::snprintf(key, sizeof key, "%-*.*s", kNameWidth, kNameWidth, name);
      char row[kCalendarRowLength] = {};
      // The key is the bare padded name, which sorts before all rows of that calendar, so the
      // first next read gives its earliest period. The result of this read does not matter.
      ARead(table, fw::kReadDirect, key, 1, 0, nullptr, 0);
      while (read_at(table, fw::kReadNext, key, 1, row) && same_calendar(row, name)) {
        char work_row[kWorkRowLength] = {};
        // The size of 7 covers six characters and the NUL in byte 6, just before the date.
        std::snprintf(work_row, 7, "%-4.4s%-2.2s", row + kYearOffset, row + kPeriodOffset);
        std::memcpy(work_row + 7, row + kStartOffset, 14);
        fw::dbi_write(work, work_row, kWorkRowLength);
      }

      char start_key[kMaxKeyLength + 1] = "";
      if (yypp[0] != '\0') {
        char year_text[3];
        char period_text[3];
        fw::s_cpsubstr(year_text, yypp, 1, 2, sizeof year_text);
        fw::s_cpsubstr(period_text, yypp, 3, 2, sizeof period_text);
        // The work table is keyed by the four-digit year, so "1005" must be widened to "201005" to
        // start at the right row.
        std::snprintf(start_key, sizeof start_key, "%-d%-2.2s", year4(std::atoi(year_text)),
                      period_text);
      }
      // The columns below are set up on addresses inside this buffer and the chosen row is read
      // from it afterwards, so it has to live until browse returns.
      char work_row[kWorkRowLength] = {};
      fw::BrFormat(1, fw::fmsg("calendar_period", nullptr), 'S', 6, 0, work_row);
      fw::BrFormat(2, fw::fmsg("calendar_date", nullptr), 'S', 10, 0, work_row + 7);
      // The function expects the start of the work row, not of the date column, and finds the date
      // at byte 7 itself.
      fw::brfmtfld(2, browse_date_text);
      fw::brmsg(1, fw::fmsg("f1_f2", nullptr));
      fw::brmsg(2, fw::fmsg("f3_f6_f7", nullptr));
      fw::brmsg(3, fw::fmsg("f9_f10", nullptr));
      fw::BrTitle(fw::fmsg("calendar_browse", "", nullptr));
      if (fw::browse(2, work, start_key, kWorkKeyLength, 1, work_row, kWorkRowLength) == 9) {
        // Leaves out the century: "201005" from position 3, counted from 1, gives "1005". Until
        // this point `yypp` is unchanged.
        fw::s_cpsubstr(yypp, work_row, 3, 4, 5);
        chosen = 1;
      }
    }
    // Both tables are closed before the work table is dropped; each is closed only if it was
    // opened.
    if (table >= 0) fw::dbi_close(table);
    if (work >= 0) fw::dbi_close(work);
    fw::dbi_drop(work_path, 0);
  }
  fw::restapp();
  return chosen;
}

// ---------------------------------------------------------------------------
// Helpers

int intphase_check() {
  if (g_intphase_unread) {
    fw::onfinish(1, calendar_reset_caches);
    // Cleared before the variable is looked up, so an unset INTPHASE is also remembered and not
    // asked for again.
    g_intphase_unread = 0;
    if (const char* value = std::getenv("INTPHASE"); value != nullptr) {
      // The value is compared as a number: "4" and "04" give 0, while text without a leading
      // number counts as 0 and so gives -1.
      g_intphase = std::atoi(value) == 4 ? 0 : -1;
    }
  }
  return g_intphase;
}

int year4(int yy) { return fw::fixyear(yy); }

int yy_add(int yy, int n) {
  while (yy + n < 0) yy += 100;
  // The sum is raised to 0 or more first, because % keeps the sign of a negative number in C++.
  // For yy = 5 and n = -110, yy grows to 205 and the result is 95.
  return (yy + n) % 100;
}

int yearper_cmp(const char* a, const char* b) {
  // Widening is what puts the keys in time order: "9912" becomes "199912" and "0001" becomes
  // "200001", while as they stand the first would sort last.
  auto widen = [](const char* key, char* out, int size) {
    char year_text[3];
    fw::s_cpsubstr(year_text, key, 1, 2, sizeof year_text);
    char period_text[3];
    fw::s_cpsubstr(period_text, key, 3, 2, sizeof period_text);
    const int year = year4(std::atoi(year_text));
    // PutYear can only write four digits, so any other year goes through snprintf, bounded by the
    // buffer.
    if (year < 0 || year > 9999) {
      std::snprintf(out, size, "%4.4d%2s", year, period_text);
      return;
    }
    // "%4.4d%2s": the year's four digits, the period right-aligned in two.
    PutYear(out, year);
    const size_t n = std::strlen(period_text);
    if (n < 2) out[4] = ' ';
    if (n == 0) out[5] = ' ';
    // Ends the period at byte 5 whatever its length: "5" in year 10 gives "2010 5", with the blank
    // set above. An empty period leaves two blanks and copies nothing.
    std::memcpy(out + 6 - n, period_text, n);
    out[6] = '\0';
  };
  // Stays empty for an empty `a`, while an empty `b` becomes high characters. The two sides are
  // therefore not interchangeable: two empty keys compare as `a` before `b`.
  char wa[16] = "";
  char wb[16];
  if (a != nullptr && a[0] != '\0') widen(a, wa, sizeof wa);
  if (b != nullptr && b[0] != '\0') {
    widen(b, wb, sizeof wb);
  } else {
    ff::Copy(wb, sizeof wb, fw::HighChar(6));
  }
  return fw::_scomp(wa, wb);
}

const char* yypp_to_yyyypp(const char* yypp) {
  static char buffer[8];
  char year_text[3];
  fw::s_cpsubstr(year_text, yypp, 1, 2, sizeof year_text);
  char rest[3];
  fw::s_cpsubstr(rest, yypp, 3, 2, sizeof rest);
  // The remainder keeps the year within four digits, so the text of six characters and its NUL fit
  // the buffer.
  std::snprintf(buffer, sizeof buffer, "%04d%-2.2s", year4(std::atoi(year_text)) % 10000, rest);
  return buffer;
}

void date_to_yyyymmdd(const char* date, char* out) {
  char day[3], month[3], year[3];
  // Positions count from 1, so 1, 4 and 7 step over the separators: "15/04/05" ends up as
  // "20050415".
  fw::s_cpsubstr(day, date, 1, 2, sizeof day);
  fw::s_cpsubstr(month, date, 4, 2, sizeof month);
  fw::s_cpsubstr(year, date, 7, 2, sizeof year);
  const int year_number = year4(std::atoi(year));
  if (year_number < 0 || year_number > 9999) {
    std::snprintf(out, 9, "%04d%-2.2s%-2.2s", year_number, month, day);
    return;
  }
  // "%04d%-2.2s%-2.2s": month and day blank-padded to two characters each.
  PutYear(out, year_number);
  // Month before day: the month's ending NUL falls on the byte where the day begins, and the day
  // then overwrites it and ends the text.
  ff::CopyPad(out + 4, 3, month, 2);
  ff::CopyPad(out + 6, 3, day, 2);
}

void yyyymmdd_to_date(char* out, const char* yyyymmdd) {
  char year[3], month[3], day[3];
  // Starts at position 3 to pass over the century: "20050415" becomes "15/04/05".
  fw::s_cpsubstr(year, yyyymmdd, 3, 2, sizeof year);
  fw::s_cpsubstr(month, yyyymmdd, 5, 2, sizeof month);
  fw::s_cpsubstr(day, yyyymmdd, 7, 2, sizeof day);
  std::snprintf(out, kDateSize, "%-2.2s/%-2.2s/%-2.2s", day, month, year);
}

void calendar_reset_caches() {
  // Clearing a structure also resets `loaded`, so the next lookup of that family reads the system
  // keys again.
  g_count_settings = {};
  g_date_settings = {};
  g_start_settings = {};
  g_next_settings = {};
  g_last_lookup = {};
  g_intphase = -1;
  // Without this, intphase_check would keep answering the default set above and never look at the
  // environment again.
  g_intphase_unread = -1;
}

}  // namespace tp
