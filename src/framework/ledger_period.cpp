/*
 * Works out a ledger's current month from two system keys. getper first sets the failure answer,
 * then reads both keys through ReadLedgerKey, and replaces that answer only once the digits, the
 * month and the day numbers have passed their checks.
 */
#include "framework/ledger_period.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/syskeys.h"

namespace fw {

namespace {

// Reads the ledger's key "<LL><suffix>" into `value` (32 bytes).
bool ReadLedgerKey(int handle, const char* ledger, const char* suffix, char* value) {
  char name[kSyskeyNameLength + 1];
  // Takes at most two letters of the ledger: "NL" with "PERIOD" makes "NLPERIOD".
  std::snprintf(name, sizeof name, "%.2s%s", ledger ? ledger : "", suffix);
  value[0] = '\0';
  return t_rdsys(handle, name, value, 1) == 1 && value[0] != '\0';
}

bool AllDigits(const char* text) {
  if (*text == '\0') return false;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

}  // namespace

int getper(int handle, const char* ledger, char* period, char* start, char* end, int* start_day,
           int* end_day) {
  // The key reads can change the status cell, so its value is put back right after them.
  const int saved = *Geterrcode();
  std::strcpy(period, "ERROR");
  start[0] = '\0';
  end[0] = '\0';
  *start_day = 0;
  *end_day = 0;
  char period_value[kSyskeyValueLength + 1];
  char year_value[kSyskeyValueLength + 1];
  bool found = ReadLedgerKey(handle, ledger, "PERIOD", period_value) &&
               ReadLedgerKey(handle, ledger, "YEAR", year_value);
  *Geterrcode() = saved;
  if (!found || !AllDigits(period_value) || !AllDigits(year_value)) return -1;
  const int month = std::atoi(period_value);
  if (month < 1 || month > 12) return -1;
  const int year = fixyear(std::atoi(year_value));
  const int first = dmytodate(1, month, year);
  // The day before the next month's first is the last day, whatever the month's length; December
  // is given directly because month 13 does not exist.
  const int last = month == 12 ? dmytodate(31, 12, year) : dmytodate(1, month + 1, year) - 1;
  if (first <= 0 || last <= 0) return -1;
  std::snprintf(period, 6, "%02d", month);
  datconv(start, first);
  datconv(end, last);
  *start_day = first;
  *end_day = last;
  return 0;
}

}  // namespace fw
