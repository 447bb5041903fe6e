#include "framework/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "framework/messages.h"

namespace fw {

namespace {

char g_work[2][kWorkAreaSize];
int g_next_work = 0;

// The next work area in turn; the caller's size is capped to it.
char* next_work_area(int* size) {
  g_next_work ^= 1;
  if (*size <= 0 || *size > kWorkAreaSize) *size = kWorkAreaSize;
  return g_work[g_next_work];
}

constexpr unsigned char kHighCharByte = 0xFF;
constexpr int kHighCharMax = 255;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A plain decimal number split into its parts (no blanks, no separators).
struct PlainNumber {
  bool negative = false;
  std::string int_digits;   // may be empty (".5")
  std::string frac_digits;  // digits written after the point
  bool has_point = false;
};

// Parses [sign] digits [. digits] from text[b, e). False when anything else
// is there or there are no digits at all.
bool parse_plain(const char* text, size_t b, size_t e, PlainNumber* out) {
  size_t i = b;
  if (i < e && (text[i] == '+' || text[i] == '-')) out->negative = text[i++] == '-';
  while (i < e && is_digit(text[i])) out->int_digits += text[i++];
  if (i < e && text[i] == '.') {
    out->has_point = true;
    ++i;
    while (i < e && is_digit(text[i])) out->frac_digits += text[i++];
  }
  return i == e && !(out->int_digits.empty() && out->frac_digits.empty());
}

// The digits of a parsed number from its first non-zero digit to its units
// or its last non-zero decimal, whichever comes later: "1000" and "10.50"
// have 4, "0.0012" 2, "0" and "0.00" none. A number of at most kExactDigits
// of them is held by a double exactly enough to be written back unchanged.
size_t significant_digits(const PlainNumber& n) {
  const size_t lead = n.int_digits.find_first_not_of('0');
  const size_t last = n.frac_digits.find_last_not_of('0');
  const size_t decimals = last == std::string::npos ? 0 : last + 1;
  if (lead != std::string::npos) return n.int_digits.size() - lead + decimals;
  const size_t first = n.frac_digits.find_first_not_of('0');
  return first == std::string::npos ? 0 : decimals - first;
}

// The double nearest the exact decimal value of a parsed number; never -0.
double plain_value(const PlainNumber& n) {
  std::string s = n.negative ? "-" : "";
  s += n.int_digits.empty() ? "0" : n.int_digits;
  if (!n.frac_digits.empty()) s += "." + n.frac_digits;
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
  return v == 0 ? 0.0 : v;
}

// The 15 significant digits and the decimal exponent of a finite, non-zero
// value: value = d0.d1...d14 x 10^exponent.
struct Digits15 {
  bool negative = false;
  char digits[15] = {};
  int exponent = 0;
};

// The shortest text that reads back as `value` is nearer to it than half a
// step of the 15th significant digit (a double carries more than 15.9 digits),
// so when it has at most 15 digits, padded with zeros it is the value rounded
// to 15 digits: the same digits as the rounding below, found several times
// faster.
bool ShortDigits15(double value, Digits15* d) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') d->negative = true, ++p;
  int n = 0;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (!is_digit(*p)) continue;
    if (n == 15) return false;
    d->digits[n++] = *p;
  }
  for (; n < 15; ++n) d->digits[n] = '0';
  if (p < res.ptr) std::from_chars(p + 1 + (p[1] == '+'), res.ptr, d->exponent);
  return true;
}

Digits15 digits15(double value) {
  {
    Digits15 d;
    if (ShortDigits15(value, &d)) return d;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  Digits15 d;
  const char* p = buf;
  if (*p == '-') d.negative = true, ++p;
  int n = 0;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (is_digit(*p) && n < 15) d.digits[n++] = *p;
  }
  if (p < res.ptr) std::from_chars(p + 1 + (p[1] == '+'), res.ptr, d.exponent);
  return d;
}

// Number format characters of Get_numfmt.
char thousands_char() {
  char c = Get_numfmt()[4];
  if (c == ' ' || c == 'X') return ',';
  if (c == 'S') return ' ';
  return c;
}
char decimal_char() {
  char c = Get_numfmt()[5];
  return c == ' ' ? '.' : c;
}

}  // namespace

// ---------------------------------------------------------------------------
// Work areas and strings

char* Getworkarea(int which) { return g_work[((which % 2) + 2) % 2]; }

char* s_cpsubstr(char* dest, const char* source, int start, int length, int size) {
  if (dest == nullptr) dest = next_work_area(&size);
  if (size <= 0) return dest;
  const char* src = source ? source : "";
  if (start < 1) start = 1;
  if (length < 0) length = 0;
  size_t skip = static_cast<size_t>(start - 1);
  // Never read past the characters asked for: the source may be a field
  // that is not terminated right after them.
  size_t avail = strnlen(src, skip + static_cast<size_t>(length));
  size_t n = avail > skip ? avail - skip : 0;
  n = std::min(n, static_cast<size_t>(size - 1));
  if (n > 0) std::memmove(dest, src + skip, n);
  dest[n] = '\0';
  return dest;
}

char* _cpsubstr(char* dest, const char* source, int start, int length) {
  return s_cpsubstr(dest, source, start, length, std::max(length, 0) + 1);
}

char* s_joinstr(char* dest, int size, int count, ...) {
  std::string joined;
  va_list ap;
  va_start(ap, count);
  for (int i = 0; i < count; ++i) {
    const char* t = va_arg(ap, const char*);
    if (t) joined += t;
  }
  va_end(ap);
  if (dest == nullptr) dest = next_work_area(&size);
  if (size <= 0) return dest;
  size_t n = std::min(joined.size(), static_cast<size_t>(size - 1));
  std::memcpy(dest, joined.data(), n);
  dest[n] = '\0';
  return dest;
}

char* s_rspace(char* text) {
  if (text == nullptr) return text;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') --n;
  text[n] = '\0';
  return text;
}

int clplen(const char* text) {
  if (text == nullptr) return 0;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') --n;
  return static_cast<int>(n);
}

int _scomp(const char* a, const char* b) {
  // Compared as if both were blank-padded to the same width, which is how
  // keys compare in the tables.
  const unsigned char* pa = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* pb = reinterpret_cast<const unsigned char*>(b ? b : "");
  int la = clplen(a), lb = clplen(b);
  int n = std::max(la, lb);
  for (int i = 0; i < n; ++i) {
    unsigned char ca = i < la ? pa[i] : ' ';
    unsigned char cb = i < lb ? pb[i] : ' ';
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

char* strpad(char* dest, const char* text, int width) {
  if (width < 0) width = 0;
  const char* src = text ? text : "";
  size_t n = strnlen(src, static_cast<size_t>(width));
  if (n > 0) std::memmove(dest, src, n);
  std::memset(dest + n, ' ', static_cast<size_t>(width) - n);
  dest[width] = '\0';
  return dest;
}

char GetHighCharVal() { return static_cast<char>(kHighCharByte); }

const char* HighChar(int n) {
  static const char* const kHigh = [] {
    static char buf[kHighCharMax + 1];
    std::memset(buf, kHighCharByte, kHighCharMax);
    buf[kHighCharMax] = '\0';
    return buf;
  }();
  n = std::clamp(n, 0, kHighCharMax);
  return kHigh + (kHighCharMax - n);
}

// ---------------------------------------------------------------------------
// Numbers

int numchk(const char* text, double* value, int decimals) {
  const char* t = text ? text : "";
  size_t b = 0, e = std::strlen(t);
  while (b < e && is_blank(t[b])) ++b;
  while (e > b && is_blank(t[e - 1])) --e;
  if (b == e) {
    if (value) *value = 0.0;
    return 0;
  }
  PlainNumber n;
  if (!parse_plain(t, b, e, &n)) return -1;
  if (decimals >= 0 && n.frac_digits.size() > static_cast<size_t>(decimals)) return -2;
  if (significant_digits(n) > kExactDigits) return -3;
  if (value) *value = plain_value(n);
  return 0;
}

const char* Get_numfmt() { return "    X."; }

int numval(const char* text, double* value, char* error, int size) {
  const char* t = text ? text : "";
  const char sep = thousands_char(), point = decimal_char();
  size_t b = 0, e = std::strlen(t);
  while (b < e && is_blank(t[b])) ++b;
  while (e > b && is_blank(t[e - 1])) --e;

  PlainNumber n;
  size_t i = b;
  if (i < e && (t[i] == '+' || t[i] == '-')) n.negative = t[i++] == '-';
  // Integer part: plain digits, or groups of three after the first group.
  bool ok = true;
  size_t group = 0;
  bool grouped = false;
  while (i < e && (is_digit(t[i]) || t[i] == sep)) {
    if (t[i] == sep) {
      // A separator needs 1-3 digits before it (first group) or exactly 3.
      if (group == 0 || group > 3 || (grouped && group != 3)) ok = false;
      grouped = true;
      group = 0;
    } else {
      n.int_digits += t[i];
      ++group;
    }
    ++i;
  }
  if (grouped && group != 3) ok = false;
  if (i < e && t[i] == point) {
    n.has_point = true;
    ++i;
    while (i < e && is_digit(t[i])) n.frac_digits += t[i++];
  }
  if (i != e || (n.int_digits.empty() && n.frac_digits.empty())) ok = false;

  if (!ok) {
    if (error && size > 0) {
      const char* msg = fmsg("invalid_number", t, static_cast<const char*>(nullptr));
      s_cpsubstr(error, msg, 1, size, size);
    }
    return -1;
  }
  if (value) *value = plain_value(n);
  if (error && size > 0) error[0] = '\0';
  return 0;
}

char* encnum(char* dest, double value, int decimals) {
  if (!std::isfinite(value)) {
    std::to_chars_result r = std::to_chars(dest, dest + kNumTextSize - 1, value);
    *r.ptr = '\0';
    return dest;
  }
  if (decimals >= 0 && std::fabs(value) < 1e15) {
    int d = std::min(decimals, 15);
    double v = veskround(value, d);
    if (v == 0) v = 0.0;
    std::to_chars_result r =
        std::to_chars(dest, dest + kNumTextSize - 1, v, std::chars_format::fixed, d);
    *r.ptr = '\0';
    return dest;
  }
  if (value == 0) {  // also drops the sign of a negative zero
    std::strcpy(dest, "0");
    return dest;
  }
  Digits15 d = digits15(value);
  int nd = 15;
  while (nd > 1 && d.digits[nd - 1] == '0') --nd;
  std::string s = d.negative ? "-" : "";
  if (d.exponent >= 15 || d.exponent < -20) {
    s += d.digits[0];
    if (nd > 1) s.append(1, '.').append(d.digits + 1, d.digits + nd);
    s.append(1, 'e').append(std::to_string(d.exponent));
  } else if (d.exponent < 0) {
    s += "0." + std::string(static_cast<size_t>(-d.exponent - 1), '0');
    s.append(d.digits, d.digits + nd);
  } else {
    int int_len = d.exponent + 1;
    for (int i = 0; i < int_len; ++i) s += i < nd ? d.digits[i] : '0';
    if (nd > int_len) s.append(1, '.').append(d.digits + int_len, d.digits + nd);
  }
  size_t n = std::min(s.size(), static_cast<size_t>(kNumTextSize - 1));
  std::memcpy(dest, s.data(), n);
  dest[n] = '\0';
  return dest;
}

char* locnfmt(char* text) {
  if (text == nullptr) return text;
  size_t len = std::strlen(text);
  size_t b = 0, e = len;
  while (b < e && is_blank(text[b])) ++b;
  while (e > b && is_blank(text[e - 1])) --e;
  PlainNumber n;
  if (b == e || !parse_plain(text, b, e, &n)) return text;

  const char sep = thousands_char(), point = decimal_char();
  auto build = [&](bool group) {
    std::string s = n.negative ? "-" : (text[b] == '+' ? "+" : "");
    size_t digits = n.int_digits.size();
    for (size_t i = 0; i < digits; ++i) {
      if (group && i > 0 && (digits - i) % 3 == 0) s += sep;
      s += n.int_digits[i];
    }
    if (n.has_point) s += point + n.frac_digits;
    return s;
  };
  std::string s = build(true);
  if (s.size() > len) s = build(false);  // same length as the number itself
  std::string out = std::string(len - s.size(), ' ') + s;
  std::memcpy(text, out.data(), len);
  return text;
}

// Powers of ten that are exact doubles.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

double veskround(double value, int decimals, int /*flag*/) {
  if (!std::isfinite(value) || decimals < 0) return value;
  if (value == 0) return 0.0;
  // A value already at the place: the double nearest to n x 10^-decimals
  // for an integer n of at most 15 digits. Two different decimals of at most
  // 15 significant digits lie further apart than one step of a double, so n
  // is the value's 15 significant digits, nothing below the place rounds it
  // up, and the rounding below would give n / 10^decimals: the value itself.
  if (decimals <= 22) {
    const double n = std::nearbyint(value * kExactPowers[decimals]);
    if (n != 0 && std::fabs(n) < 1e15 && n / kExactPowers[decimals] == value) return value;
  }
  Digits15 d = digits15(value);
  // Number of the 15 significant digits that lie at or above the rounding
  // place 10^-decimals.
  long long keep = static_cast<long long>(d.exponent) + 1 + decimals;
  if (keep >= 15) return value;
  long long n = 0;
  if (keep >= 0) {
    for (long long i = 0; i < keep; ++i) n = n * 10 + (d.digits[i] - '0');
    if (d.digits[keep] >= '5') ++n;
  }
  if (n == 0) return 0.0;
  // n (at most 15 digits) and 10^decimals up to 10^22 are exact doubles, so
  // their quotient is the double nearest to n x 10^-decimals, as reading the
  // text "ne-decimals" gives.
  if (decimals <= 22) {
    const double v = static_cast<double>(n) / kExactPowers[decimals];
    return d.negative ? -v : v;
  }
  std::string s = d.negative ? "-" : "";
  s.append(std::to_string(n)).append("e-").append(std::to_string(decimals));
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::scientific);
  return v;
}

}  // namespace fw
