/*
 * Reads the payment category, terms and payment-type tables and works out due dates from them. The
 * readers use three shared handles, so the matching holder must have opened the table first, and
 * next-reads continue from the position the last read left. A sales due date goes through stages:
 * days and month end by rule, then payment days, then forbidden ranges; cm_pl_due_date stops after
 * the first and fills the caller's buffer. The other due-date routines return static buffers,
 * which a later call overwrites, and cm_cust_due_date and cm_terms_due_date share that of
 * cm_due_date_calc.
 */
#include "bills/payment_terms.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "bills/bills_tables.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "posting/sl_credit_ref.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// -1 is a closed table. The bills module decides which table the first two stand for, so the row
// type passed to a reader must match it.
int g_paycat_handle = -1;
int g_payterm_handle = -1;
int g_paytype_handle = -1;

// Result buffers of the due-date routines, one per routine.
char g_sl_due[11];
char g_calc_due[11];
char g_month_day[10];

constexpr int kKeyBuffer = kMaxKeyLength + 1;

bool Blank(const char* text) {
  if (text == nullptr) return true;
  for (; *text != '\0'; ++text) {
    if (*text != ' ') return false;
  }
  return true;
}

std::string Trim(const char* text) {
  std::string s = text == nullptr ? "" : text;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A direct read by key on `index`; 1 when found.
int ReadDirect(int handle, const char* key, int index, int lock, void* row, int length) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key);
  return ARead(handle, fw::kReadDirect, k, index, lock, row, length) >= 0 ? 1 : 0;
}

// Positions on `key` without reading a row; 1 when the key exists.
int Find(int handle, const char* key, int index) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key);
  return ARead(handle, fw::kReadDirect, k, index, 0, nullptr, 0) >= 0 ? 1 : 0;
}

// The next row on index 1 into `row`; at end of file the table goes back to
// an empty key and the error cell to -4. 1 when a row was read.
int ReadNext(int handle, const char* key, void* row, int length) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key == nullptr ? "" : key);
  // `k` was copied before the row is cleared, so `key` may point into `row`. The row then starts
  // with the key, and the min keeps a long key from running past its end.
  std::memset(row, 0, static_cast<size_t>(length));
  std::memcpy(row, k, std::min<size_t>(std::strlen(k), static_cast<size_t>(length)));
  const int status = ARead(handle, fw::kReadNext, k, 1, 0, row, length);
  if (status == -4) {
    char empty[kKeyBuffer] = "";
    ARead(handle, fw::kReadDirect, empty, 1, 0, nullptr, 0);
    *fw::Geterrcode() = -4;
  }
  return status >= 0 ? 1 : 0;
}

// Day, month and two-digit year of a day number.
void Split(int daynum, int* d, int* m, int* y) {
  char text[12];
  fw::datconv(text, daynum);
  *d = std::atoi(text);
  *m = std::atoi(text + 3);
  *y = std::atoi(text + 6);
}

int DayNumber(int d, int m, int y) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", d, m, y);
  return fw::datchk(text);
}

int DaysInMonth(int m, int y) {
  // Counting from one first of the month to the next needs no leap-year case: 01/03/24 less
  // 01/02/24 is 29.
  const int next = m == 12 ? DayNumber(1, 1, yy_add(y, 1)) : DayNumber(1, m + 1, y);
  return next - DayNumber(1, m, y);
}

// Writes day, month and year packed (yymmdd) or as dd/mm/yy.
char* Format(char* out, int d, int m, int y, int packed) {
  char text[40];
  // 5 March 2025 is "250305" packed and "05/03/25" otherwise. `out` needs 11 bytes.
  if (packed != 0) {
    std::snprintf(text, sizeof text, "%02d%02d%02d", y % 100, m % 100, d % 100);
  } else {
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", d % 100, m % 100, y % 100);
  }
  std::snprintf(out, 11, "%.10s", text);
  return out;
}

// strchr also finds the NUL that ends `letters`, so without the first test the empty rule of a
// missing category would match every list.
bool RuleIn(char rule, const char* letters) { return rule != '\0' && std::strchr(letters, rule); }

// The payment category of `code` (an empty row when it is missing).
CmPayCategory ReadCategory(const char* code) {
  CmPayCategory cat{};
  ScopedHolder holder(cm_paycat_handle, fw::kOpenRead);
  char key[8];
  std::snprintf(key, sizeof key, "%-4.4s", code == nullptr ? "" : code);
  if (holder.handle() < 0 || !cm_paycat_read(key, 0, &cat)) cat = CmPayCategory{};
  return cat;
}

// Moves the date of `*d`/`*m`/`*y` past the forbidden ranges of the two
// codes: once, or until clear when `repeat` is set.
void ForbidMove(int* d, int* m, int* y, const char* code1, const char* code2, bool repeat) {
  if (Blank(code1) && Blank(code2)) return;
  char text[12];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", *d, *m, *y);
  // Each move goes past a range's end, so the loop ends; the bound only
  // guards against a calendar that the date never clears.
  for (int guard = 0; guard < 1000; ++guard) {
    // A further pass matters when a move lands in a range tested earlier. With 27/12 to 28/12
    // stored before 24/12 to 26/12, the 25th goes to the 27th in the first pass and to the 29th in
    // the second.
    if (cm_forbid_move(text, code1, code2) == 0 || !repeat) break;
  }
  const int day = fw::datchk(text);
  if (day > 0) Split(day, d, m, y);
}

}  // namespace

// ---------------------------------------------------------------------------
// Holders

int cm_paycat_handle(int op, int value) {
  return using_da0417() ? bills_holder(&g_paycat_handle, "CMFILESDD", "cmpaycat.m", op, value)
                        : bills_holder(&g_paycat_handle, "SLFILESDD", "slpaym.m", op, value);
}

int cm_payterm_handle(int op, int value) {
  return using_da0417() ? bills_holder(&g_payterm_handle, "CMFILESDD", "cmpayt.m", op, value)
                        : bills_holder(&g_payterm_handle, "SLFILESDD", "slpayt.m", op, value);
}

int cm_paytype_handle(int op, int value) {
  return bills_holder(&g_paytype_handle, "CMFILESDD", "cmpaytyp.m", op, value);
}

// ---------------------------------------------------------------------------
// Readers

int cm_paycat_read(const char* key, int lock, CmPayCategory* row) {
  return ReadDirect(g_paycat_handle, key, 1, lock, row, sizeof *row);
}
int cm_paycat_read39(const char* key, int lock, SlPayMethod* row) {
  return ReadDirect(g_paycat_handle, key, 1, lock, row, sizeof *row);
}
int cm_paycat_read_by(const char* key, int index, int lock, CmPayCategory* row) {
  return ReadDirect(g_paycat_handle, key, index, lock, row, sizeof *row);
}
int cm_paycat_next(const char* key, CmPayCategory* row) {
  return ReadNext(g_paycat_handle, key, row, sizeof *row);
}
void cm_paycat_clear(CmPayCategory* row) {
  // Keeps the first five bytes and clears the rest, so the 5 depends on the front of the struct.
  std::memset(reinterpret_cast<char*>(row) + 5, 0, sizeof *row - 5);
}
int sl_paym_read_by(const char* key, int index, int lock, SlPayMethod* row) {
  return ReadDirect(g_paycat_handle, key, index, lock, row, sizeof *row);
}
int sl_paym_next(const char* key, SlPayMethod* row) {
  return ReadNext(g_paycat_handle, key, row, sizeof *row);
}
int sl_paym_find(const char* key, int index) { return Find(g_paycat_handle, key, index); }

// Reads the row after the current position, not the row of `key`, so the table must be positioned
// first, as with cm_payterm_find. The row counts only when its first 14 characters match: category
// 4, class 8 and sales type 2, blank-padded. The copy `k` keeps the comparison valid when `key`
// points into `*row`.
int cm_payterm_read(const char* key, CmPayTermsLine* row) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key);
  return ReadNext(g_payterm_handle, k, row, sizeof *row) && std::strncmp(row->key, k, 14) == 0
             ? 1
             : 0;
}
// Works as cm_payterm_read does, but on SlPayTermsLine rows, whose set key is compared over 12
// characters.
int cm_payterm_next(const char* key, SlPayTermsLine* row) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key);
  return ReadNext(g_payterm_handle, k, row, sizeof *row) && std::strncmp(row->key, k, 12) == 0
             ? 1
             : 0;
}
int cm_payterm_read_by(const char* key, int index, int lock, CmPayTermsLine* row) {
  return ReadDirect(g_payterm_handle, key, index, lock, row, sizeof *row);
}
int sl_payt_read_by(const char* key, int index, int lock, SlPayTermsLine* row) {
  return ReadDirect(g_payterm_handle, key, index, lock, row, sizeof *row);
}
int cm_payterm_find(const char* key, int index) { return Find(g_payterm_handle, key, index); }
int cm_payterm_next69(const char* key, CmPayTermsLine* row) {
  // ReadNext repositions on an empty key at the end, as cm_payterm_find on
  // index 1 with an empty key does.
  return ReadNext(g_payterm_handle, key, row, sizeof *row);
}
int sl_payt_next(const char* key, SlPayTermsLine* row) {
  return ReadNext(g_payterm_handle, key, row, sizeof *row);
}
int cm_paytype_read(const char* key, int lock, CmPayType* row) {
  return ReadDirect(g_paytype_handle, key, 1, lock, row, sizeof *row);
}
// Returns 0 also when the row read has the code in `key`, trailing blanks aside, so a type does
// not count as its own successor.
int cm_paytype_next(const char* key, CmPayType* row) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%s", key);
  return ReadNext(g_paytype_handle, k, row, sizeof *row) && Trim(row->code) != Trim(k) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Date arithmetic

int cm_installed() { return syskey_yes("CM_INSTAL", "00") ? -1 : 0; }

// Steps to the first of the next month and back one day: 10/02/24 gives 01/03/24 and then
// 29/02/24.
int cm_end_of_month(int daynum) {
  int d = 0, m = 0, y = 0;
  Split(daynum, &d, &m, &y);
  const int first_of_next = m == 12 ? DayNumber(1, 1, yy_add(y, 1)) : DayNumber(1, m + 1, y);
  return first_of_next - 1;
}

// Moves the date forward to the next payment day. The cells are tried in order, so the days must
// ascend, and the first must be set because it is the one used in the next month. With 10, 20 and
// 30, the 15th becomes the 20th and the 31st the 10th of the next month. With just 10 set, the
// empty cells read as 0 and are passed over, so the 15th becomes the 10th of the next month.
void cm_apply_pay_days(const PayDays days, int* d, int* m, int* y) {
  for (int j = 0; j < 3; ++j) {
    // "F" gives the last day of the month, so no later cell is tried and the limit at the end is
    // not needed.
    if (days[j][0] == 'F') {
      const int next_month = *m == 12 ? 1 : *m + 1;
      const int next_year = *m == 12 ? yy_add(*y, 1) : *y;
      Split(DayNumber(1, next_month, next_year) - 1, d, m, y);
      return;
    }
    const int cell = std::atoi(days[j]);
    if (*d <= cell) {
      *d = cell;
      break;
    }
    if (j == 2) {
      *d = std::atoi(days[0]);
      if (++*m == 13) {
        *m = 1;
        *y = yy_add(*y, 1);
      }
      break;
    }
  }
  // A payment day beyond the month's end (31 in April) is the month's last
  // day, as the month/day rule does, so the result is always a date.
  const int last = DaysInMonth(*m, *y);
  if (last > 0 && *d > last) *d = last;
}

const char* cm_month_day_rule(const char* date, int packed) {
  std::snprintf(g_month_day, sizeof g_month_day, "%.9s", date == nullptr ? "" : date);
  const int daynum = fw::datchk(g_month_day);
  if (daynum < 0) return g_month_day;
  int d = 0, m = 0, y = 0;
  Split(daynum, &d, &m, &y);
  // `packed` is 32 x months + day: 79 gives 2 and 15, so 20/01/25 becomes 15/03/25. With day 0 the
  // date moves by months and keeps its day.
  int months = packed / 32;
  const int day = packed % 32;
  if (day != 0) {
    // A day already past in this month means the next one: 15 from 20/01/25 gives 15/02/25, but
    // from 10/01/25 it gives 15/01/25.
    if (months == 0 && day < d) months = 1;
    d = day;
  }
  for (int i = 0; i < months; ++i) {
    if (++m == 13) {
      m = 1;
      y = yy_add(y, 1);
    }
  }
  y %= 100;
  char text[40];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", d % 100, m % 100, y);
  // Steps back from a day the month does not have: 63 (1 month, day 31) from 10/01/25 tries
  // 31/02/25 and ends at 28/02/25.
  while (d > 1 && fw::datchk(text) < 0) {
    --d;
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", d % 100, m % 100, y);
  }
  std::snprintf(g_month_day, sizeof g_month_day, "%.9s", text);
  return g_month_day;
}

int cm_forbid_move(char* date, const char* code1, const char* code2) {
  const std::string path = bills_path("CMFILESDD", "cmforbid.m");
  const int handle = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  if (handle < 0) {
    fw::fpopmsg("forbid_file_not_found", nullptr);
    return 0;
  }
  int result = 0;
  int daynum = fw::datchk(date);
  char year[3];
  // The year is taken once, from the incoming date. A date moved into the next year meets that
  // year's row on a further call, which ForbidMove makes when it repeats.
  std::snprintf(year, sizeof year, "%.2s", std::strlen(date) >= 8 ? date + 6 : "");
  for (const char* code : {code1, code2}) {
    if (Blank(code)) continue;
    char key[kKeyBuffer];
    std::snprintf(key, sizeof key, "%-2.2s%-2.2s", code, year);
    CmForbidRow row{};
    if (ARead(handle, fw::kReadDirect, key, 1, 0, &row, sizeof row) < 0) break;
    // The moved date is tested against the ranges that follow: with 24/12 to 26/12 before 27/12 to
    // 28/12, the 25th goes to the 27th and then to the 29th. A range with a blank or unreadable
    // end is passed over.
    for (int i = 0; i < 10; ++i) {
      if (Blank(row.from_dates[i]) || Blank(row.to_dates[i])) continue;
      const int from = fw::datchk(row.from_dates[i]);
      const int to = fw::datchk(row.to_dates[i]);
      if (from < 0 || to < 0) continue;
      if (daynum >= from && daynum <= to) {
        daynum = to + 1;
        result = -1;
      }
    }
  }
  if (daynum > 0) {
    fw::datconv(date, daynum);
  } else if (daynum == 0) {
    date[0] = '\0';
  }
  fw::dbi_close(handle, 0);
  return result;
}

// ---------------------------------------------------------------------------
// Due dates

const char* cm_sl_due_date(const PayDays paydays, const char* base_date, int days,
                           const char* category, int packed, const char* forbid1,
                           const char* forbid2) {
  g_sl_due[0] = '\0';
  const bool module = using_da0417() != 0;
  char rule = ' ';
  bool end_of_month = false;
  if (module) {
    const CmPayCategory cat = ReadCategory(category);
    rule = cat.rule[0];
    end_of_month = RuleIn(rule, "ABCE");
  } else {
    char value[kKeyBuffer] = "";
    const std::string name = "SLCREDCAT" + Trim(category);
    if (syskey_get(name.c_str(), value) && value[0] == 'E') end_of_month = true;
  }
  int daynum = fw::datchk(base_date);
  if (daynum < 0) return g_sl_due;
  // The rule decides whether the days count before or after the month end. From 20/01/25 with 30
  // days, "A", "B" and "E" reach 19/02/25 and then 28/02/25, while "C" reaches 31/01/25 and then
  // 02/03/25. Without the module, a SLCREDCAT value starting with "E" works as "C" does.
  if (module ? !RuleIn(rule, "CD") : !end_of_month) daynum += days;
  if (end_of_month) {
    daynum = cm_end_of_month(daynum);
    if (!module) daynum += days;
  }
  if (module && rule == 'C') daynum += days;
  int d = 0, m = 0, y = 0;
  Split(daynum, &d, &m, &y);
  if (module && rule == 'D') {
    // For rule "D" `days` holds the packed months and day, not a count of days, which is why it
    // was not added above.
    char text[12];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", d, m, y);
    Split(fw::datchk(cm_month_day_rule(text, days)), &d, &m, &y);
  }
  // Payment days come before the forbidden ranges, so a move out of a range has the last word,
  // even if the date is then no payment day.
  if (paydays[0][0] != '\0') cm_apply_pay_days(paydays, &d, &m, &y);
  if (module) ForbidMove(&d, &m, &y, forbid1, forbid2, true);
  return Format(g_sl_due, d, m, y, packed);
}

const char* cm_due_date_calc(const char* rule, const PayDays paydays, const char* base_date,
                             int days, int packed, const char* forbid1, const char* forbid2) {
  g_calc_due[0] = '\0';
  int daynum = fw::datchk(base_date);
  if (daynum < 0) return g_calc_due;
  // Here "E" takes the month end first and adds the days after it: 20/01/25 with 30 days gives
  // 02/03/25. Any other rule just adds the days.
  if (rule != nullptr && rule[0] == 'E') daynum = cm_end_of_month(daynum);
  daynum += days;
  int d = 0, m = 0, y = 0;
  Split(daynum, &d, &m, &y);
  if ((using_da0417() || cm_installed()) && paydays[0][0] != '\0') {
    cm_apply_pay_days(paydays, &d, &m, &y);
  }
  ForbidMove(&d, &m, &y, forbid1, forbid2, false);
  return Format(g_calc_due, d, m, y, packed);
}

const char* cm_cust_due_date(const PayDays paydays, const char* customer, const char* category,
                             const char* fallback, char* credcat_terms, const char* base_date) {
  char terms[kKeyBuffer];
  // The terms text is a rule character followed by the days, such as "E030". It stays `fallback`
  // when neither a category nor a system key supplies another.
  std::snprintf(terms, sizeof terms, "%s", fallback == nullptr ? "" : fallback);
  if (using_da0417()) {
    const CmPayCategory cat = ReadCategory(Blank(category) ? fallback : category);
    if (cat.code[0] != '\0') {
      // An empty rule is printed as one blank, so the days still start at the second character,
      // where atoi reads them below.
      std::snprintf(terms, sizeof terms, "%-1.1s%03d", cat.rule, static_cast<int>(cat.days));
    }
  } else {
    if (credcat_terms != nullptr) credcat_terms[0] = '\0';
    // A missing customer (or customer table) reads as an empty row.
    std::string row(kSlCustRowLength, '\0');
    // A customer table opened here is closed again; one that was already open stays open.
    const bool was_open = slcust_handle(3, 0) >= 0;
    if (!was_open) slcust_handle(1, fw::kOpenRead);
    if (slcust_handle(3, 0) >= 0) {
      char key[kKeyBuffer];
      std::snprintf(key, sizeof key, "%s", customer == nullptr ? "" : customer);
      if (ARead(slcust_handle(3, 0), fw::kReadDirect, key, 1, 0, row.data(), kSlCustRowLength) < 0) {
        row.assign(kSlCustRowLength, '\0');
      }
      if (!was_open) slcust_handle(2, 0);
    }
    const std::string ref = sl_credit_ref(sysdir_handle(3, 0), row.data());
    char value[kKeyBuffer] = "";
    const std::string name = "SLCREDCAT" + Trim(ref.c_str());
    if (syskey_get(name.c_str(), value)) {
      std::snprintf(terms, sizeof terms, "%s", value);
      if (credcat_terms != nullptr) std::snprintf(credcat_terms, 5, "%.4s", value);
    }
  }
  const char rule[2] = {terms[0], '\0'};
  return cm_due_date_calc(rule, paydays, base_date, terms[0] == '\0' ? 0 : std::atoi(terms + 1),
                          0, "", "");
}

const char* cm_terms_due_date(const PayDays paydays, const char* code1, const char* code2,
                              const char* base_date) {
  // The chosen code serves twice: as the category to look up and, with the module off or the
  // category missing, as the terms text itself.
  const char* code = Blank(code1) ? code2 : code1;
  char terms[kKeyBuffer];
  std::snprintf(terms, sizeof terms, "%s", code == nullptr ? "" : code);
  if (using_da0417()) {
    const CmPayCategory cat = ReadCategory(code);
    if (cat.code[0] != '\0') {
      std::snprintf(terms, sizeof terms, "%-1.1s%03d", cat.rule, static_cast<int>(cat.days));
    }
  }
  const char rule[2] = {terms[0], '\0'};
  return cm_due_date_calc(rule, paydays, base_date, terms[0] == '\0' ? 0 : std::atoi(terms + 1),
                          0, "", "");
}

int cm_pl_due_date(const char* base_date, char* due_date, const char* category1,
                   const char* category2) {
  // Without the module `due_date` is left untouched and 0 says so; with it the result is -1 even
  // when the date comes out empty.
  if (!using_da0417()) return 0;
  const char* code = Blank(category1) ? category2 : category1;
  const CmPayCategory cat = ReadCategory(code);
  const char rule = cat.rule[0];
  const bool end_of_month = RuleIn(rule, "ABCE");
  int days = cat.days;
  if (cat.terms_flag[0] == 'Y') {
    // With flag "Y" the days come from the first terms line instead of the category; if there is
    // no such line they stay 0.
    days = 0;
    ScopedHolder holder(cm_payterm_handle, fw::kOpenRead);
    char key[kKeyBuffer];
    std::snprintf(key, sizeof key, "%-4.4s", cat.code);
    CmPayTermsLine line{};
    if (holder.handle() >= 0) {
      cm_payterm_find(key, 1);
      // Only a line of this category counts: the next line in key order
      // may belong to the next category when this one has none.
      if (cm_payterm_next69(key, &line) && std::strncmp(line.key, key, 4) == 0) {
        days = std::atoi(line.terms);
      }
    }
  }
  int daynum = fw::datchk(base_date);
  if (daynum < 0) {
    due_date[0] = '\0';
    return -1;
  }
  // "A" and "B" add the days before the month end, "C" and "E" after it: 30 days from 20/01/25
  // give 28/02/25 or 02/03/25. "D" starts again from the base date and takes the days as packed
  // months and day.
  if (!RuleIn(rule, "CED")) daynum += days;
  if (end_of_month) daynum = cm_end_of_month(daynum);
  if (rule == 'D') {
    daynum = fw::datchk(cm_month_day_rule(base_date, days));
  } else if (RuleIn(rule, "CE")) {
    daynum += days;
  }
  if (daynum <= 0) {
    due_date[0] = '\0';
  } else {
    fw::datconv(due_date, daynum);
  }
  return -1;
}

}  // namespace tp
