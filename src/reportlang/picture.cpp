/*
 * Renders values as text by walking a picture string. Numbers are rounded to a digit string first
 * and then placed from the right end of the picture, because signs, currency and fill depend on
 * where the integer digits run out. Dates, times and durations are split into units and built left
 * to right, replacing letter runs and copying other characters. A failed split returns false
 * before `out` is touched. Point and separator are read from the framework's number format on each
 * call.
 */
#include "reportlang/picture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "framework/dates.h"
#include "framework/text.h"
#include "reportlang/driver.h"
#include "reportlang/values.h"

namespace tp::rsl {

namespace {

constexpr int kMaxDigits = 39;

void put(char* out, int size, const std::string& text) {
  std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
}

void overflow(char* out, int size, const char* picture) {
  put(out, size, std::string(std::strlen(picture), '*'));
}

// The sixth character of the number format; a null or short format, or a blank there, gives '.'.
char fw_point() {
  const char* f = fw::Get_numfmt();
  return f && std::strlen(f) > 5 && f[5] != ' ' ? f[5] : '.';
}

// The fifth character: a missing format, a blank or 'X' gives ',', and 'S' stands for a blank
// separator.
char fw_separator() {
  const char* f = fw::Get_numfmt();
  char c = f && std::strlen(f) > 4 ? f[4] : ' ';
  if (c == ' ' || c == 'X') return ',';
  if (c == 'S') return ' ';
  return c;
}

// The digits of magnitude x times 10^places, rounded half away from zero.
bool digits_of(double x, int places, std::string* out) {
  // With x = 1.005 and places = 2 the product is 100.49999999999999, which the tolerance below
  // still rounds to "101".
  double scaled = x * std::pow(10.0, places);
  // Written as a negated test so that NaN fails too, not only values that are too large.
  if (!(scaled < 1e39)) return false;
  double fl = std::floor(scaled);
  // Halves (also those a binary fraction holds just below .5) go up.
  if (scaled - fl >= 0.5 - 1e-9) fl += 1;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", fl);
  *out = buf;
  return static_cast<int>(out->size()) <= kMaxDigits;
}

enum Marker { kCurrency, kMinus, kPlus, kBracket };

}  // namespace

void picture_number(char* out, int size, const char* picture, double value, int decimals) {
  bool override_on = rsl_picture_override();
  char pp = override_on ? '.' : fw_point();
  char ps = override_on ? ',' : fw_separator();
  int points = 0, fraction = 0;
  for (const char* p = picture; *p; ++p) {
    if (*p == pp) ++points;
    else if (points > 0 && std::strchr("*&#<$-+", *p)) ++fraction;
  }
  if (points >= 2) return overflow(out, size, picture);
  bool negative = value < 0;
  double mag = std::fabs(value);
  // A negative `decimals` leaves the choice to the picture: as many places as it has positions
  // after the point.
  if (decimals < 0) decimals = fraction;
  std::string text, frac, intd;
  // Decimals beyond the picture's positions are rounded away. Spare positions become blanks
  // instead: 1.5 with one decimal under "##.##" gives " 1.5 ".
  int places = decimals >= fraction ? fraction : decimals;
  if (!digits_of(mag, places, &text)) return overflow(out, size, picture);
  while (static_cast<int>(text.size()) < places) text.insert(text.begin(), '0');
  frac = text.substr(text.size() - places);
  intd = text.substr(0, text.size() - places);
  if (decimals < fraction) frac += std::string(fraction - decimals, ' ');
  // An exact zero has no integer digits, so "###" prints blanks and "##&" prints "  0".
  if (mag == 0) intd.clear();
  if (static_cast<int>(intd.size() + frac.size()) > kMaxDigits)
    return overflow(out, size, picture);

  std::string result;  // built backwards
  char fill = ' ';
  bool no_fill = false;
  // Signs and currency float: a kind is queued once, when first met, and takes the next free
  // position left of the digits. 12.5 under "$$$$.##" gives " $12.50".
  std::deque<Marker> markers;
  bool seen[4] = {false, false, false, false};
  bool right_of_point = points == 1;
  int int_left = static_cast<int>(intd.size());
  int frac_left = static_cast<int>(frac.size());
  auto fill_position = [&] {
    if (markers.empty()) {
      if (!no_fill) result += fill;
      return;
    }
    Marker m = markers.front();
    markers.pop_front();
    switch (m) {
      case kCurrency: result += '$'; break;
      case kMinus:
        if (negative) result += '-';
        else if (!no_fill) result += fill;
        break;
      case kPlus: result += negative ? '-' : '+'; break;
      case kBracket:
        if (negative) result += '(';
        else if (!no_fill) result += fill;
        break;
    }
  };
  auto queue = [&](Marker m) {
    if (!seen[m]) {
      seen[m] = true;
      markers.push_back(m);
    }
  };
  for (int i = static_cast<int>(std::strlen(picture)) - 1; i >= 0; --i) {
    char c = picture[i];
    if (c == pp) {
      result += decimals == 0 ? ' ' : fw_point();
      right_of_point = false;
    } else if (c == ps) {
      // Once the integer digits are used up, a separator gives its place to a waiting marker or
      // the current fill: 12 under "&&,&&&" gives "000012".
      if (!right_of_point && int_left == 0) fill_position();
      else result += override_on ? fw_separator() : c;
    } else if (std::strchr("#&*<$-+(", c)) {
      // '<' adds nothing for an unused position, so the result gets shorter: 12 under "<<<<" gives
      // "12".
      no_fill = c == '<';
      fill = c == '&' ? '0' : c == '*' ? '*' : ' ';
      if (c == '$') queue(kCurrency);
      if (c == '-') queue(kMinus);
      if (c == '+') queue(kPlus);
      if (c == '(') queue(kBracket);
      if (right_of_point) {
        result += frac_left > 0 ? frac[--frac_left] : '0';
      } else if (int_left > 0) {
        result += intd[--int_left];
      } else {
        fill_position();
      }
    } else if (c == ')') {
      if (negative) result += ')';
      else fill_position();
    } else {
      result += c;
    }
  }
  // Digits or markers without a place are an overflow: 12 under "$$" uses both positions for
  // digits, leaves '$' waiting and gives "**".
  if (int_left > 0 || !markers.empty()) return overflow(out, size, picture);
  if (static_cast<int>(result.size()) >= size) return overflow(out, size, picture);
  put(out, size, std::string(result.rbegin(), result.rend()));
}

bool picture_date(char* out, int size, const char* picture, int32_t date) {
  int d, m, y;
  if (!fw::datetodmy(date, &d, &m, &y)) return false;
  static const char kDays[] = "SunMonTueWedThuFriSatSun";
  static const char kMonths[] = "???JanFebMarAprMayJunJulAugSepOctNovDec";
  std::string r;
  char buf[16];
  for (const char* p = picture; *p;) {
    char c = *p;
    // Longer runs are split: "dddd" is read as "ddd" followed by a literal "d".
    int max = c == 'y' ? 4 : 3;
    if (c != 'd' && c != 'm' && c != 'y') {
      r += c;
      ++p;
      continue;
    }
    int n = 0;
    while (p[n] == c && n < max) ++n;
    p += n;
    if (n == 1) {
      r += c;
    } else if (c == 'd') {
      if (n == 2) {
        std::snprintf(buf, sizeof buf, "%02d", d);
        r += buf;
      } else {
        // The second remainder keeps the index within 0 to 6 when the sum is negative.
        int dow = ((date + fw::getdyoffset() + 2) % 7 + 7) % 7;
        r.append(kDays + 3 * dow, 3);
      }
    } else if (c == 'm') {
      if (n == 2) {
        std::snprintf(buf, sizeof buf, "%02d", m);
        r += buf;
      } else {
        r.append(kMonths + 3 * m, 3);
      }
    } else {
      // Three y's are a two-digit year and a literal y: 2024 gives "24y".
      if (n == 4) std::snprintf(buf, sizeof buf, "%.4d", y);
      else std::snprintf(buf, sizeof buf, n == 3 ? "%02dy" : "%02d", y % 100);
      r += buf;
    }
  }
  if (static_cast<int>(r.size()) >= size) overflow(out, size, picture);
  else put(out, size, r);
  return true;
}

bool picture_time(char* out, int size, const char* picture, int32_t time) {
  if (time < 0 || time >= 86400) return false;
  int hms[3] = {time / 3600, time / 60 % 60, time % 60};
  std::string r;
  char buf[16];
  for (const char* p = picture; *p;) {
    char c = *p;
    const char* at = std::strchr("HMS", c);
    if (!at || c == '\0') {
      r += c;
      ++p;
      continue;
    }
    int n = p[1] == c ? 2 : 1;
    p += n;
    if (n == 1) {
      r += c;
    } else {
      std::snprintf(buf, sizeof buf, "%02d", hms[at - "HMS"]);
      r += buf;
    }
  }
  if (static_cast<int>(r.size()) >= size) overflow(out, size, picture);
  else put(out, size, r);
  return true;
}

bool picture_duration(char* out, int size, const char* picture, int32_t duration) {
  bool negative = duration < 0;
  // Widened before the negation, because the lowest int32_t has no positive counterpart in 32
  // bits.
  int64_t mag = duration < 0 ? -static_cast<int64_t>(duration) : duration;
  int d, h, m, s;
  if (!durtodhms(mag, &d, &h, &m, &s)) return false;
  int64_t units[4] = {d, h, m, s};  // D H M S
  bool has[4] = {std::strchr(picture, 'D') != nullptr, std::strchr(picture, 'H') != nullptr,
                 std::strchr(picture, 'M') != nullptr, std::strchr(picture, 'S') != nullptr};
  // Units the picture lacks roll into the next smaller one, largest first so that days can reach
  // seconds. 1 day 1 hour under "HH" gives "25".
  if (!has[0]) units[1] += units[0] * 24;
  if (!has[1]) units[2] += units[1] * 60;
  if (!has[2]) units[3] += units[2] * 60;
  static const int kMax[4] = {5, 7, 8, 10};
  static const int64_t kPow[11] = {1,         10,         100,         1000,
                                   10000,     100000,     1000000,     10000000,
                                   100000000, 1000000000, 10000000000LL};
  bool sign_shown = false;
  std::string r;
  for (const char* p = picture; *p;) {
    const char* at = std::strchr("DHMS", *p);
    if (!at || *p == '\0') {
      r += *p++;
      continue;
    }
    int u = static_cast<int>(at - "DHMS");
    int n = 0;
    while (p[n] == *p && n < kMax[u]) ++n;
    p += n;
    int64_t v = units[u];
    // Only S runs reach ten characters, and a 32-bit count of seconds has at most ten digits.
    if (n < 10 && v >= kPow[n]) {
      overflow(out, size, picture);
      return true;
    }
    for (int i = n - 1; i >= 1; --i) {
      if (v < kPow[i]) {
        // The minus is written once, directly before a leading digit: -25 hours under "HHH" gives
        // "-25". A unit of 0 leaves it to a later one.
        if (negative && !sign_shown && v >= kPow[i - 1]) {
          r += '-';
          sign_shown = true;
        } else {
          r += ' ';
        }
      } else {
        r += static_cast<char>('0' + v / kPow[i] % 10);
      }
    }
    r += static_cast<char>('0' + v % 10);
  }
  if (static_cast<int>(r.size()) >= size) overflow(out, size, picture);
  else put(out, size, r);
  return true;
}

}  // namespace tp::rsl
