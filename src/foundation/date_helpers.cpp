/*
 * Turns quantities with period units into day numbers, checks such entries and reconciles end
 * dates with them. Unit codes are reduced to an index from 0 to 4, which also selects the display
 * text and the kind of calendar step. Entry checks go from text to code and then to the quantity,
 * while the end-date check adds the period to a start day and compares the results. Day arithmetic
 * works on day numbers, month and year arithmetic on day, month and four-digit year. Unit texts
 * are cached separately for the entry check and the choice list, each on first use.
 */
#include "foundation/date_helpers.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/general_helpers.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "framework/text.h"

namespace tp {

namespace {

// Codes, array positions and message numbers share one numbering: index 3 is code "003" and
// message "period_unit_003". A change in order must be made in all three.
constexpr int kUnitCount = 5;
constexpr int kUnitTextWidth = 79;
// Steps beyond the whole calendar (01/01/0001 to 31/12/9999) all end outside it.
constexpr double kMaxMonthSteps = 12.0 * 10000;

// The five unit texts, filled on first use and kept for the run.
struct UnitTexts {
  bool loaded = false;
  char text[kUnitCount][kUnitTextWidth + 1] = {};

  // Fetches the texts once; later calls return at once, so texts already loaded stay as they were
  // for the rest of the run.
  void load() {
    if (loaded) return;
    for (int i = 0; i < kUnitCount; ++i) {
      char id[24];
      std::snprintf(id, sizeof id, "period_unit_%0*d", 3, i);
      fw::s_cpsubstr(text[i], fw::fmsg(id, nullptr), 1, kUnitTextWidth, sizeof text[i]);
    }
    loaded = true;
  }
};

// One cache for the text-to-code check, one for the choice list.
UnitTexts g_check_texts;
UnitTexts g_choose_texts;

// The last unit text given out by period_unit_text.
char g_unit_text[kUnitTextWidth + 1];

// Null, empty, and spaces or tabs alone all count as blank, so callers may pass a missing text
// without testing it first.
bool is_blank(const char* text) {
  if (text == nullptr) return true;
  for (const char* p = text; *p; ++p) {
    if (*p != ' ' && *p != '\t') return false;
  }
  return true;
}

// 0-4 for the codes "000"-"004" (trailing blanks ignored), else -1.
int unit_index(const char* unit) {
  if (unit == nullptr) return -1;
  for (int i = 0; i < kUnitCount; ++i) {
    char code[kUnitCodeSize];
    std::snprintf(code, sizeof code, "%0*d", 3, i);
    // The prefix test alone would accept "0031"; the length without trailing blanks must be 3 as
    // well, so "003 " passes and "0031" does not.
    if (std::strncmp(unit, code, 3) == 0 && fw::clplen(unit) == 3) return i;
  }
  return -1;
}

// The number in characters `start`..`start`+`length`-1 (1-based) of `text`.
int number_at(const char* text, int start, int length) {
  char part[8];
  fw::_cpsubstr(part, text, start, length);
  return std::atoi(part);
}

// The day number of day/month/four-digit year, a day of 29-31 beyond the
// month's end pulled back to its last day; 0 when there is no such date.
int day_from_dmy(int day, int month, int year) {
  int result = fw::dmytodate(day, month, year);
  if (result <= 0 && day >= 29 && day <= 31) {
    // Tries one day less at a time, down to 28, which every month has: 31/02/2010 fails as 31, 30
    // and 29 and succeeds as 28. A bad month or year fails throughout and ends as 0.
    for (int d = day - 1; d >= 28 && result <= 0; --d) result = fw::dmytodate(d, month, year);
  }
  return result < 0 ? 0 : result;
}

// The declared field number of `field`, 0 when it is not declared.
int field_number(const char* field) { return field ? fw::getfieldno(field, 0) : 0; }

std::string field_text(const char* field_id) { return fw::fmsg(field_id ? field_id : "", nullptr); }

// `day` + `days`, or 0 when the result is no day number.
int add_days(int day, double days) {
  // The sum is formed as a double and its range tested before the cast, because converting an
  // out-of-range double to int is undefined.
  double result = static_cast<double>(day) + days;
  if (result < INT_MIN || result > INT_MAX) return 0;
  return static_cast<int>(result);
}

}  // namespace

// Invalid dates have day numbers below 0, so they sort before valid ones.
int date_cmp(const char* a, const char* b) {
  int da = fw::datchk(a);
  int db = fw::datchk(b);
  return da < db ? -1 : (da == db ? 0 : 1);
}

int day_of_week(const char* date) { return (fw::datchk(date) + fw::getdyoffset() + 2) % 7; }

int period_unit_add(int day, double quantity, const char* unit) {
  // Comes before the unit is looked at, so even a blank or unknown unit returns the start
  // unchanged.
  if (quantity == 0) return day;
  int index = unit_index(unit);
  // Days and weeks drop the fraction, towards zero: 1.5 days adds 1 and 1.5 weeks adds 7. Months
  // and years below round away from zero instead.
  if (index == 1) return add_days(day, std::trunc(quantity));
  if (index == 2) return add_days(day, 7 * std::trunc(quantity));
  if (index != 3 && index != 4) return 0;
  // Whole steps: as many as the quantity reaches, 1.5 makes two.
  double steps = quantity > 0 ? std::ceil(quantity) : std::floor(quantity);
  // Must precede the cast to int, which a huge quantity would overflow.
  if (std::fabs(steps) > kMaxMonthSteps) return 0;
  int d = 0, m = 0, y = 0;
  if (day <= 0 || !fw::datetodmy(day, &d, &m, &y)) return 0;
  // The steps are taken on the four-digit year, so a period crossing from
  // 2049 into 2050 (or any century) lands in the right year.
  int n = static_cast<int>(steps);
  if (index == 4) {
    y += n;
  } else {
    // Months are counted from year 0 so that year ends carry over: 01/2010 plus 1 is 2010 * 12 + 0
    // + 1 = 24121, giving year 2010 and month 2; minus 1 is 24119, giving 2009 and 12. A negative
    // count is refused because division and remainder would then round towards zero.
    int months = y * 12 + (m - 1) + n;
    if (months < 0) return 0;
    y = months / 12;
    m = months % 12 + 1;
  }
  if (y < 1 || y > 9999) return 0;
  return day_from_dmy(d, m, y);
}

const char* period_unit_text(const char* unit) {
  g_unit_text[0] = '\0';
  int index = unit_index(unit);
  if (index >= 0) {
    char id[24];
    std::snprintf(id, sizeof id, "period_unit_%0*d", 3, index);
    fw::s_cpsubstr(g_unit_text, fw::fmsg(id, nullptr), 1, kUnitTextWidth, sizeof g_unit_text);
  }
  return g_unit_text;
}

// The result doubles as a truth value, -1 for accepted. On a refusal `code` is left untouched.
int period_unit_code(const char* field_id, const char* unit_text, char* code, int flags) {
  g_check_texts.load();
  bool popups = !(flags & kUnitNoPopups);
  if (is_blank(unit_text)) {
    if (flags & kUnitBlankAllowed) {
      code[0] = '\0';
      return -1;
    }
    if (popups) fw::fpopmsg("blank_unit", field_text(field_id).c_str(), nullptr);
    return 0;
  }
  if (fw::_scomp(unit_text, g_check_texts.text[0]) == 0) {
    if (flags & kUnitUnlimitedOk) {
      std::snprintf(code, kUnitCodeSize, "%s", kUnitUnlimited);
      return -1;
    }
    if (popups) fw::fpopmsg("unlim_unit", field_text(field_id).c_str(), nullptr);
    return 0;
  }
  for (int i = 1; i < kUnitCount; ++i) {
    if (fw::_scomp(unit_text, g_check_texts.text[i]) == 0) {
      std::snprintf(code, kUnitCodeSize, "%0*d", 3, i);
      return -1;
    }
  }
  if (popups) {
    std::string allowed;
    std::string separator = std::string(fw::fmsg("separator", nullptr)) + " ";
    for (int i = (flags & kUnitUnlimitedOk) ? 0 : 1; i < kUnitCount; ++i) {
      if (!allowed.empty()) allowed += separator;
      allowed += g_check_texts.text[i];
    }
    fw::fpopmsg("invalid_unit", field_text(field_id).c_str(), allowed.c_str(), nullptr);
  }
  return 0;
}

int period_unit_check(const char* field_id, const char* unit_field_id, const char* quantity_text,
                      double* quantity_out, const char* unit_text, char* code, int flags) {
  int first_no = field_number(field_id);
  // A field number of 0 would read as "accepted" to the caller, hence the fallback to 1.
  if (first_no == 0) first_no = 1;
  int unit_no = field_number(unit_field_id);
  if (unit_no == 0) unit_no = 1;
  bool quantity_blank = is_blank(quantity_text);

  // Reports `id` with the first field's text; the input goes back there.
  auto refuse = [&](const char* id) {
    if (!(flags & kUnitNoPopups)) fw::fpopmsg(id, field_text(field_id).c_str(), nullptr);
    return first_no;
  };

  // Tested before the unit check, which would otherwise report the blank unit alone and send the
  // input to the unit field.
  if (!(flags & kUnitBlankAllowed) && quantity_blank && is_blank(unit_text)) {
    return refuse("period+unit_blank");
  }
  char unit_code[kUnitCodeSize] = "";
  if (!period_unit_code(unit_field_id, unit_text, unit_code, flags)) return unit_no;
  // From here on `code` holds the unit even if the quantity is then refused; `*quantity_out` is
  // written only on acceptance.
  std::memcpy(code, unit_code, kUnitCodeSize);
  if (unit_code[0] == '\0' || unit_index(unit_code) == 0) {
    if (!quantity_blank) return refuse("unit_qty_not_blank");
    *quantity_out = 0;
    return 0;
  }
  double value = 0;
  if (quantity_blank) return refuse("unit_qty_blank");
  if (fw::numchk(quantity_text, &value, 0) != 0) return refuse("unit_qty_not_an_int");
  if (value == 0 && !(flags & kUnitZeroQtyOk)) return refuse("unit_qty_zero");
  if (value < 0 && !(flags & kUnitNegativeQtyOk)) return refuse("unit_qty_negative");
  *quantity_out = value;
  return 0;
}

int period_unit_choose(char* code, int unlimited_allowed) {
  fw::saveapp();
  fw::setapp("sy", "period_units");
  int result = 0;
  if (fw::openform("period_units") == 0) {
    g_choose_texts.load();
    fw::allowkey(1, 9, 0);
    int first = unlimited_allowed ? 0 : 1;
    int count = kUnitCount - first;
    for (int i = 0; i < count; ++i) {
      fw::usefield(i + 1, "unit", i + 1, g_choose_texts.text[first + i], "");
    }
    // Converts the code to a 1-based row. "003" is row 3 when the list starts at "001" and row 4
    // when it starts at "000"; a blank code, or "000" in the shorter list, is raised to row 1.
    int start = std::atoi(code ? code : "") - first + 1;
    if (start < 1) start = 1;
    if (start > count) start = count;
    fw::WRecordSourceLocation("MENU", "src/foundation/date_helpers.cpp", __LINE__);
    int key = fw::menu(count, start, 0);
    if (key == 9) {
      // The reverse of the row calculation: row 3 with `first` 1 gives 3 - 1 + 1, code "003".
      std::snprintf(code, kUnitCodeSize, "%0*d", 3, fw::Getfieldnum() - 1 + first);
      result = -1;
    }
    fw::closform("period_units");
  }
  fw::restapp();
  return result;
}

int period_end_check(const char* field_id, const char* end_field_id, int start_day, int* end_day,
                     double* quantity, char* unit) {
  int field_no = field_number(field_id);
  if (field_no == 0) field_no = field_number(end_field_id);
  if (field_no == 0) field_no = 1;
  if (start_day == 0 || is_blank(unit)) return 0;

  int expected = 0;
  if (unit_index(unit) != 0) {
    // A period whose end cannot be computed expects no end date, rather than
    // an end day of -1.
    int after = period_unit_add(start_day, *quantity, unit);
    // The end day is the last day inside the period: 01/01/10 plus 3 months is 01/04/10, so
    // 31/03/10 is expected.
    expected = after > 0 ? after - 1 : 0;
    // A filled-in end day equals the expected one, so the box below appears only for an end day
    // the caller supplied.
    if (*end_day == 0) *end_day = expected;
  } else if (*end_day == 0) {
    return 0;
  }
  if (expected == *end_day) return 0;

  fw::allowkey(3, 5, 7, 0);
  std::string end_text = field_text(end_field_id);
  std::string text;
  if (expected < 1) {
    text = fw::fmsg("end_date_not_reqd", end_text.c_str(), nullptr);
  } else {
    char date[9];
    fw::datconv(date, expected);
    text = fw::fmsg("wrong_end_date", end_text.c_str(), date, nullptr);
  }
  std::string legend = msg_join("f3_reenter", "f5_blank_period", "f7_overwrite_end", nullptr);
  int key = fw::poplist(text.c_str(), legend.c_str(), nullptr);
  int result = field_no;
  if (key == 5) {
    *quantity = 0;
    // Copies three blanks and the NUL, so `unit` must have kUnitCodeSize bytes. The end day stays
    // as entered; a later call returns 0 early because the unit is blank.
    std::memcpy(unit, "   ", kUnitCodeSize);
    result = 0;
  } else if (key == 7) {
    *end_day = expected;
    result = 0;
  }
  *fw::Getfnkey() = 9;
  return result;
}

void date_split(const char* date, int* day, int* month, int* year) {
  *day = number_at(date, 1, 2);
  *month = number_at(date, 4, 2);
  *year = number_at(date, 7, 2);
}

// Goes through a date text, so fw::datchk settles the century of a two-digit year, unlike
// day_from_dmy, which takes four digits.
int date_from_parts(int day, int month, int year) {
  char text[48];
  std::snprintf(text, sizeof text, "%d/%d/%d", day, month, year);
  int result = fw::datchk(text);
  if (result <= 0 && day >= 29 && day <= 31) {
    for (int d = day - 1; d >= 28 && result <= 0; --d) {
      std::snprintf(text, sizeof text, "%d/%d/%d", d, month, year);
      result = fw::datchk(text);
    }
  }
  return result < 0 ? 0 : result;
}

long time_to_seconds(const char* time) {
  const char* t = time ? time : "";
  size_t length = std::strlen(t);
  auto digit_at = [&](size_t i) {
    return i < length && std::isdigit(static_cast<unsigned char>(t[i]));
  };
  long hours = number_at(t, 1, 2);
  long minutes = 0;
  long seconds = 0;
  // The third character (index 2 here, position 3 for number_at) decides the layout. A digit means
  // no separators: "123045" is 12, 30 and 45, or 45045 seconds. Hours and minutes are not checked
  // against a range.
  if (!digit_at(2)) {
    minutes = number_at(t, 4, 2);
    if (length > 5 && !digit_at(5)) seconds = number_at(t, 7, 2);
  } else {
    minutes = number_at(t, 3, 2);
    seconds = number_at(t, 5, 2);
  }
  return hours * 3600 + minutes * 60 + seconds;
}

}  // namespace tp
