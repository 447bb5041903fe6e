/*
 * Checks number rounding, the conversions between numbers and text, and the fixed-width string
 * helpers. Rounding is compared with two independent calculations done on decimal text: one
 * confirms a table of hand-rounded cases, the other supplies the wanted result for many generated
 * values. Most of the remaining tests run over tables of inputs and exact results, including which
 * buffers a refused input must leave alone. The string tests also cover limits of size, sources
 * that overlap their destination, and how long a returned pointer stays good.
 */
#include "framework/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fw {
namespace {

// ---------------------------------------------------------------------------
// veskround, checked against rounding done on the decimal text itself.

// Rounds a plain decimal text ("-2.675") half away from zero at `decimals`
// places using digit arithmetic only, and returns the rounded text.
std::string round_decimal_text(const std::string& text, int decimals) {
  bool negative = !text.empty() && text[0] == '-';
  std::string body = negative ? text.substr(1) : text;
  size_t point = body.find('.');
  std::string int_part = point == std::string::npos ? body : body.substr(0, point);
  std::string frac = point == std::string::npos ? "" : body.substr(point + 1);
  // Cuts or pads the fraction to one digit more than is kept, because the first dropped digit
  // alone decides a half-up rounding. For "-2.675" at 2 places the fraction is "675", the 5 rounds
  // up, and the digits "267" become "268", giving "-2.68".
  frac.resize(static_cast<size_t>(decimals) + 1, '0');
  bool up = frac[static_cast<size_t>(decimals)] >= '5';
  frac.resize(static_cast<size_t>(decimals));
  std::string digits = int_part + frac;
  if (up) {
    // Carries through trailing nines. "99.995" at 2 places gives the digits "9999", which all turn
    // to 0; i falls below 0 and a leading 1 is added, so the result is "100.00".
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
    if (i < 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[static_cast<size_t>(i)];
    }
  }
  std::string int_out = digits.substr(0, digits.size() - static_cast<size_t>(decimals));
  // The sign is kept even when all digits are zero, so "-0.0049" gives "-0.00". That still
  // compares equal to 0, which is why the test looks at the sign of a zero separately.
  std::string out = (negative ? "-" : "") + (int_out.empty() ? "0" : int_out);
  if (decimals > 0) out += "." + digits.substr(digits.size() - static_cast<size_t>(decimals));
  return out;
}

struct RoundCase {
  const char* value;
  int decimals;
  const char* expected;  // what a person gets rounding the text by hand
};

class VeskroundTest : public ::testing::TestWithParam<RoundCase> {};

TEST_P(VeskroundTest, RoundsTheDecimalTextHalfAwayFromZero) {
  const RoundCase& c = GetParam();
  // The table's expectations are themselves checked by the digit arithmetic.
  std::string exact = round_decimal_text(c.value, c.decimals);
  ASSERT_EQ(std::strtod(exact.c_str(), nullptr), std::strtod(c.expected, nullptr))
      << c.value << " by hand gives " << exact;
  double got = veskround(std::strtod(c.value, nullptr), c.decimals, 0);
  EXPECT_EQ(got, std::strtod(exact.c_str(), nullptr)) << c.value << " at " << c.decimals;
  EXPECT_FALSE(std::signbit(got) && got == 0) << "negative zero for " << c.value;
}

// Many of these have no exact binary form. The double for 1.005 lies slightly below it, so
// rounding the stored value would give 1.00; the table wants the 1.01 that the written text calls
// for.
INSTANTIATE_TEST_SUITE_P(
    Table, VeskroundTest,
    ::testing::Values(
        RoundCase{"1.005", 2, "1.01"}, RoundCase{"-2.675", 2, "-2.68"},
        RoundCase{"2.675", 2, "2.68"}, RoundCase{"1234.567", 2, "1234.57"},
        RoundCase{"0.5", 0, "1"}, RoundCase{"-0.5", 0, "-1"}, RoundCase{"2.5", 0, "3"},
        RoundCase{"-5.5", 0, "-6"}, RoundCase{"12345678.905", 2, "12345678.91"},
        RoundCase{"9999999999.995", 2, "10000000000.00"}, RoundCase{"99.995", 2, "100.00"},
        RoundCase{"0.0049", 2, "0"}, RoundCase{"-0.0049", 2, "0"}, RoundCase{"0.005", 2, "0.01"},
        RoundCase{"1.015", 2, "1.02"}, RoundCase{"0.285", 2, "0.29"}, RoundCase{"1.45", 1, "1.5"},
        RoundCase{"8.345", 2, "8.35"}, RoundCase{"0.125", 2, "0.13"},
        RoundCase{"-0.125", 2, "-0.13"}, RoundCase{"1234567.8949", 2, "1234567.89"},
        RoundCase{"123456789012.345", 2, "123456789012.35"}, RoundCase{"2.0005", 3, "2.001"},
        RoundCase{"1.0000000005", 9, "1.000000001"}, RoundCase{"12.34", 2, "12.34"},
        RoundCase{"7", 2, "7"}, RoundCase{"0.00000001", 2, "0"}, RoundCase{"449.5", 0, "450"},
        RoundCase{"-1234.5", 0, "-1235"}, RoundCase{"5.55", 1, "5.6"}));

TEST(Veskround, AbsorbsArithmeticNoiseBelowFifteenDigits) {
  EXPECT_EQ(veskround(0.1 + 0.2, 2), 0.3);
  EXPECT_EQ(veskround(1.1 * 1.1, 2), 1.21);
  EXPECT_EQ(veskround(3 * 0.335, 2), 1.01);  // 1.0050000000000001
  EXPECT_EQ(veskround(100.5 / 100, 2), 1.01);
}

// NaN needs isnan because it is not equal to itself. At 1e20 doubles are thousands apart, so there
// are no decimals left to round, and a negative number of places changes nothing. Negative zero is
// the exception: it comes back as plain zero.
TEST(Veskround, LeavesWhatItCannotRoundUnchanged) {
  EXPECT_TRUE(std::isnan(veskround(NAN, 2)));
  EXPECT_EQ(veskround(INFINITY, 2), INFINITY);
  EXPECT_EQ(veskround(1.23456, -1), 1.23456);
  EXPECT_EQ(veskround(1e20 + 0.3, 2), 1e20 + 0.3);
  EXPECT_FALSE(std::signbit(veskround(-0.0, 2)));
}

// The rounding through text: the value's 15 significant digits (correctly
// rounded, as printf's "%.14e" gives them), rounded half up at the place,
// and the text of the result read back.
double veskround_by_text(double value, int decimals) {
  char buf[64];
  // One digit before the point and 14 after it make 15. The value must be finite, since the loop
  // below stops at the 'e'.
  std::snprintf(buf, sizeof buf, "%.14e", value);
  const char* p = buf;
  bool negative = *p == '-';
  if (negative) ++p;
  std::string digits;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits += *p;
  }
  const int exponent = std::atoi(p + 1);
  // How many of the 15 digits survive. For 1234.567 at 2 places the exponent is 3, so 6 are kept:
  // 123456 goes up to 123457 because a 7 follows, and "123457e-2" reads back as 1234.57. From 15
  // on there is nothing to drop and the value is returned as it came.
  const long long keep = exponent + 1LL + decimals;
  if (keep >= 15) return value;
  long long n = 0;
  // With keep at 0 no digit is kept but the first can still round up: 0.005 at 2 places gives n =
  // 1, that is 0.01. Below 0 the value is too small to reach half a unit.
  if (keep >= 0) {
    for (long long i = 0; i < keep; ++i) n = n * 10 + (digits[static_cast<size_t>(i)] - '0');
    if (digits[static_cast<size_t>(keep)] >= '5') ++n;
  }
  if (n == 0) return 0.0;
  const std::string text = (negative ? "-" : "") + std::to_string(n) + "e-" +
                           std::to_string(decimals);
  return std::strtod(text.c_str(), nullptr);
}

TEST(Veskround, GivesWhatRoundingTheTextGivesOverManyValues) {
  // Amounts as an import reads and adds them (cents and mils, sums and
  // products of them), values a step of the last bit away from a half, and
  // random values of every magnitude, each at every place from 0 to 24.
  std::vector<double> values;
  for (int cents = -20000; cents <= 20000; cents += 7) values.push_back(cents / 100.0);
  // Adding 0.0005 puts each value on a half at the third decimal; its two neighbours test that a
  // single bit to either side is handled as the text rounding does.
  for (int mils = 0; mils < 5000; mils += 3) {
    const double v = mils / 1000.0 + 0.0005;
    values.push_back(v);
    values.push_back(std::nextafter(v, 0.0));
    values.push_back(std::nextafter(v, 1e300));
    values.push_back(v * 3.1 - 0.7);
  }
  unsigned long long seed = 0x9E3779B97F4A7C15ULL;
  auto next = [&seed] {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return seed;
  };
  for (int i = 0; i < 20000; ++i) {
    // Shifting by 11 leaves 53 bits, and dividing by 2 to the 53rd gives a fraction from 0 up to
    // but not including 1. The exponent runs from -20 to 19.
    const double mantissa = static_cast<double>(next() >> 11) / 9007199254740992.0;
    const int exponent = static_cast<int>(next() % 40) - 20;
    values.push_back((next() & 1 ? -1 : 1) * mantissa * std::pow(10.0, exponent));
  }
  values.push_back(0.1 + 0.2);
  values.push_back(999999999999999.5);
  values.push_back(9.9999999999999995);
  int wrong = 0;
  for (double v : values) {
    for (int decimals = 0; decimals <= 24; ++decimals) {
      const double want = veskround_by_text(v, decimals);
      const double got = veskround(v, decimals, 0);
      // Every mismatch is counted, but only the first ten are reported, to keep a broad failure
      // readable.
      if (got != want && wrong++ < 10) {
        ADD_FAILURE() << std::hexfloat << v << " at " << decimals << ": " << got << " instead of "
                      << want;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(Veskround, ValuesAlreadyAtThePlaceComeBackBitForBit) {
  // k / 10^p for places up to 22 and integers k of up to 15 digits (the
  // widest a value at its place can have), the doubles either side of each,
  // and the same values at every other place: each exactly as the text
  // rounding gives it, bit for bit.
  unsigned long long seed = 0x2545F4914F6CDD1DULL;
  auto next = [&seed] {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return seed;
  };
  // Powers of ten up to 1e22 are exact as doubles, and so is k, so the division below is rounded
  // just once.
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  std::vector<double> values;
  for (int place = 0; place <= 22; ++place) {
    for (int i = 0; i < 300; ++i) {
      long long k = 0;
      switch (i % 3) {
        case 0: k = static_cast<long long>(next() % 2000000); break;
        case 1: k = static_cast<long long>(next() % 1000000000000000ULL); break;
        default: k = 999999999999999LL - static_cast<long long>(next() % 1000); break;
      }
      if (k == 0) continue;
      const double v = static_cast<double>(next() & 1 ? -k : k) / kPowers[place];
      values.push_back(v);
      values.push_back(std::nextafter(v, 0.0));
      values.push_back(std::nextafter(v, 1e300));
    }
  }
  values.push_back(1e15);
  values.push_back(-999999999999999.0);
  values.push_back(1e-22);
  int wrong = 0;
  for (double v : values) {
    for (int decimals = 0; decimals <= 24; ++decimals) {
      const double want = veskround_by_text(v, decimals);
      const double got = veskround(v, decimals, 0);
      // Compares bytes because != would treat 0.0 and -0.0 as equal.
      if (std::memcmp(&got, &want, sizeof got) != 0 && wrong++ < 10) {
        ADD_FAILURE() << std::hexfloat << v << " at " << decimals << ": " << got << " instead of "
                      << want;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// ---------------------------------------------------------------------------
// numchk

struct NumCase {
  const char* text;
  int decimals;
  int status;    // 0, -1 not a number, -2 too many decimals, -3 too many digits
  double value;  // when status is 0
};

// A limit of -1 allows any number of decimals. At most 15 significant digits are taken: leading
// zeros and trailing zeros after the point do not count, so "12.50000000000000000000" passes, but
// the zeros of "1000000000000000" do count and make 16. Blank text is accepted as 0.
class NumchkTest : public ::testing::TestWithParam<NumCase> {};

TEST_P(NumchkTest, ChecksAndConverts) {
  const NumCase& c = GetParam();
  double value = 42.0;
  EXPECT_EQ(numchk(c.text, &value, c.decimals), c.status) << '"' << c.text << '"';
  if (c.status == 0) {
    EXPECT_EQ(value, c.value) << c.text;
  } else {
    EXPECT_EQ(value, 42.0) << "value changed by a refused text " << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Accepted, NumchkTest,
                         ::testing::Values(NumCase{"123.45", 2, 0, 123.45},
                                           NumCase{"  -12.5  ", 2, 0, -12.5},
                                           NumCase{"+7", 0, 0, 7}, NumCase{"1.", 0, 0, 1},
                                           NumCase{".5", 1, 0, 0.5}, NumCase{"-.25", 2, 0, -0.25},
                                           NumCase{"007", 0, 0, 7}, NumCase{"1.005", 3, 0, 1.005},
                                           NumCase{"12.3\r", 2, 0, 12.3},
                                           NumCase{"1.23456789", -1, 0, 1.23456789},
                                           NumCase{"", 2, 0, 0}, NumCase{"    ", 2, 0, 0}));

// "1.50" at one place is refused although its last digit is zero. In "1.2345x" the stray letter
// outweighs the extra decimals, so the status is -1 and not -2.
INSTANTIATE_TEST_SUITE_P(Refused, NumchkTest,
                         ::testing::Values(NumCase{"1.234", 2, -2, 0}, NumCase{"1.50", 1, -2, 0},
                                           NumCase{"3.1", 0, -2, 0}, NumCase{"12a", 2, -1, 0},
                                           NumCase{"abc", 2, -1, 0}, NumCase{"1e5", 2, -1, 0},
                                           NumCase{"1,000", 2, -1, 0}, NumCase{"1 000", 2, -1, 0},
                                           NumCase{"- 5", 2, -1, 0}, NumCase{"--5", 2, -1, 0},
                                           NumCase{"5-", 2, -1, 0}, NumCase{"+-5", 2, -1, 0},
                                           NumCase{"+", 2, -1, 0}, NumCase{"-", 2, -1, 0},
                                           NumCase{".", 2, -1, 0}, NumCase{"1.2.3", 2, -1, 0},
                                           NumCase{"0x10", 2, -1, 0},
                                           NumCase{"1.2345x", 2, -1, 0}));

// 15 significant digits are what a double gives back unchanged: an amount of
// more is refused rather than stored as a nearby value.
INSTANTIATE_TEST_SUITE_P(
    SignificantDigits, NumchkTest,
    ::testing::Values(NumCase{"9999999999999.99", 2, 0, 9999999999999.99},
                      NumCase{"-9999999999999.99", 2, 0, -9999999999999.99},
                      NumCase{"999999999999999", 0, 0, 999999999999999.0},
                      NumCase{"100000000000000", 2, 0, 1e14},
                      NumCase{"0.123456789012345", -1, 0, 0.123456789012345},
                      NumCase{"0000000000000000012.50", 2, 0, 12.5},
                      NumCase{"12.50000000000000000000", -1, 0, 12.5},
                      NumCase{"0.00", 2, 0, 0}, NumCase{"-0000000000000000000", 0, 0, 0},
                      NumCase{"99999999999999.99", 2, -3, 0},
                      NumCase{"1000000000000000", 2, -3, 0},
                      NumCase{"1000000000000000.01", 2, -3, 0},
                      NumCase{"12345678901234567890", 2, -3, 0},
                      NumCase{"-12345678901234567890", 2, -3, 0},
                      NumCase{"0.1234567890123456", -1, -3, 0},
                      NumCase{"1e15", 2, -1, 0}, NumCase{"1E+15", 2, -1, 0},
                      NumCase{"1.5e2", 2, -1, 0}, NumCase{"1.005", 2, -2, 0}));

// ---------------------------------------------------------------------------
// encnum, numval, locnfmt

struct EncCase {
  double value;
  int decimals;
  const char* text;
};

class EncnumTest : public ::testing::TestWithParam<EncCase> {};

TEST_P(EncnumTest, WritesPlainText) {
  char buf[kNumTextSize];
  EXPECT_STREQ(encnum(buf, GetParam().value, GetParam().decimals), GetParam().text);
}

// With -1 the text has as few digits as 15 significant ones allow, so 0.1 + 0.2 is written "0.3".
// At 1e15 the text turns to exponent form, which numchk refuses. A value that rounds to zero loses
// its minus.
INSTANTIATE_TEST_SUITE_P(Table, EncnumTest,
                         ::testing::Values(EncCase{123.45, -1, "123.45"}, EncCase{100, -1, "100"},
                                           EncCase{0.1 + 0.2, -1, "0.3"}, EncCase{-0.0, -1, "0"},
                                           EncCase{-12.5, -1, "-12.5"},
                                           EncCase{1234567.891, -1, "1234567.891"},
                                           EncCase{0.000012345, -1, "0.000012345"},
                                           EncCase{999999999999999, -1, "999999999999999"},
                                           EncCase{1e15, -1, "1e15"}, EncCase{1.005, 2, "1.01"},
                                           EncCase{2.5, 0, "3"}, EncCase{-0.001, 2, "0.00"},
                                           EncCase{12, 2, "12.00"}, EncCase{-2.675, 2, "-2.68"}));

// 0.1 + 0.7 is slightly under 0.8 as a double, yet its text is "0.8" and passes at two decimals.
// 12.345 is refused, not quietly rounded; the null pointer there asks for the check alone.
TEST(Encnum, TextOfAStagedAmountPassesTheFileCheck) {
  // The staging programs turn amounts into text and check them like file text.
  for (double v : {19.99, -0.01, 1234567.5, 0.1 + 0.7, 10.0 / 4}) {
    char buf[kNumTextSize];
    double back = 0;
    ASSERT_EQ(numchk(encnum(buf, v), &back, 2), 0) << buf;
    EXPECT_EQ(back, veskround(v, 2)) << buf;
  }
  char buf[kNumTextSize];
  EXPECT_EQ(numchk(encnum(buf, 12.345), nullptr, 2), -2) << buf;
}

TEST(Numval, AcceptsTheLocalFormatAndExplainsRefusals) {
  double v = 0;
  char err[80] = "x";
  EXPECT_EQ(numval("1,234,567.25", &v, err, sizeof err), 0);
  EXPECT_EQ(v, 1234567.25);
  EXPECT_STREQ(err, "");
  EXPECT_EQ(numval("  -1234.5 ", &v, err, sizeof err), 0);
  EXPECT_EQ(v, -1234.5);
  // A comma is accepted only where it separates thousands, so it can't stand for a decimal point.
  // Empty text is refused here, unlike in numchk, and the caller's number stays untouched.
  for (const char* bad : {"12,50", ",123", "1,,234", "1,2345", "", "abc", "1.2.3"}) {
    double w = 7;
    EXPECT_EQ(numval(bad, &w, err, sizeof err), -1) << bad;
    EXPECT_EQ(w, 7) << bad;
    EXPECT_NE(err[0], '\0') << bad;
  }
}

// The separators take the place of leading blanks, so the width stays the same: "   1234567.5" has
// three blanks, two become commas and one is left. The text is changed in place, hence the copy
// into buf.
TEST(Locnfmt, GroupsThousandsWithinTheTextsWidth) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"   1234567.5", " 1,234,567.5"},
      {"     -1234.50", "    -1,234.50"},
      {"   999", "   999"},
      {"1234567", "1234567"},  // no room for separators
      {"abc", "abc"},
  };
  for (const Case& c : cases) {
    char buf[64];
    std::strcpy(buf, c.in);
    EXPECT_STREQ(locnfmt(buf), c.out) << c.in;
  }
}

// ---------------------------------------------------------------------------
// Fixed-width strings

struct SubCase {
  const char* source;
  // start counts from 1, and 0 is treated as 1. size includes the terminator, so 4 leaves room for
  // "ABC".
  int start, length, size;
  const char* expected;
};

class SubstrTest : public ::testing::TestWithParam<SubCase> {};

TEST_P(SubstrTest, CopiesTheStatedPositions) {
  const SubCase& c = GetParam();
  char buf[32];
  std::memset(buf, '#', sizeof buf);
  EXPECT_STREQ(s_cpsubstr(buf, c.source, c.start, c.length, c.size), c.expected);
  for (size_t i = static_cast<size_t>(c.size); i < sizeof buf; ++i) {
    ASSERT_EQ(buf[i], '#') << "written beyond the size at " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SubstrTest,
    ::testing::Values(SubCase{"ABCDEF", 2, 3, 10, "BCD"}, SubCase{"ABCDEF", 5, 10, 10, "EF"},
                      SubCase{"ABCDEF", 7, 2, 10, ""}, SubCase{"ABCDEF", 100, 2, 10, ""},
                      SubCase{"ABCDEF", 0, 2, 10, "AB"}, SubCase{"ABCDEF", 1, 6, 4, "ABC"},
                      SubCase{"ABCDEF", 2, -1, 10, ""}, SubCase{"ABCDEF", 1, 3, 1, ""},
                      SubCase{"AB  CD", 2, 4, 10, "B  C"}, SubCase{"", 1, 5, 10, ""}));

TEST(Substr, EdgeCases) {
  char buf[16] = "unchanged";
  s_cpsubstr(buf, "ABC", 1, 2, 0);
  EXPECT_STREQ(buf, "unchanged");

  // Reads no further than the characters asked for.
  const char field[4] = {'W', 'X', 'Y', 'Z'};
  // field has no terminator, so a search for the end of the source would run past the array.
  EXPECT_STREQ(s_cpsubstr(buf, field, 2, 3, sizeof buf), "XYZ");

  char same[] = "HELLO WORLD";
  EXPECT_STREQ(s_cpsubstr(same, same, 7, 5, sizeof same), "WORLD");

  char small[3];
  EXPECT_STREQ(_cpsubstr(small, "ABCDEF", 3, 2), "CD");
}

// A null destination means one of two shared areas, used in turn. Two results can be held
// together, but the next such call overwrites the older one: c gets a's area. A size of 0 stands
// for the whole area, a smaller size still cuts, and a larger one is held to the area's own limit.
TEST(WorkAreas, NullDestinationsAlternateBetweenTheTwoAreas) {
  char* a = s_cpsubstr(nullptr, "first", 1, 5, 0);
  char* b = s_joinstr(nullptr, 0, 2, "sec", "ond");
  EXPECT_NE(a, b);
  EXPECT_STREQ(a, "first");
  EXPECT_STREQ(b, "second");
  EXPECT_TRUE((a == Getworkarea(0) && b == Getworkarea(1)) ||
              (a == Getworkarea(1) && b == Getworkarea(0)));
  char* c = s_cpsubstr(nullptr, "third", 1, 5, 3);  // size still limits
  EXPECT_EQ(c, a);
  EXPECT_STREQ(c, "th");
  std::string big(3000, 'x');
  EXPECT_EQ(std::strlen(s_joinstr(nullptr, 5000, 1, big.c_str())),
            static_cast<size_t>(kWorkAreaSize - 1));
}

TEST(Joinstr, JoinsCutsAndAppendsInPlace) {
  char buf[20];
  EXPECT_STREQ(s_joinstr(buf, sizeof buf, 3, "ab", "cd", "ef"), "abcdef");
  EXPECT_STREQ(s_joinstr(buf, 5, 2, "abc", "def"), "abcd");
  EXPECT_STREQ(s_joinstr(buf, sizeof buf, 2, static_cast<const char*>(nullptr), "x"), "x");
  EXPECT_STREQ(s_joinstr(buf, sizeof buf, 0), "");
  std::strcpy(buf, "dir/");
  // buf is destination and source at once. In the next call it comes second, so writing "pre-"
  // straight into it would destroy the text still to be joined.
  EXPECT_STREQ(s_joinstr(buf, sizeof buf, 2, buf, "file"), "dir/file");
  EXPECT_STREQ(s_joinstr(buf, sizeof buf, 2, "pre-", buf), "pre-dir/file");
}

// Only trailing blanks are removed, so the tab stays. strpad cuts as well as pads and takes no
// buffer size, so the buffer needs the width plus one byte.
TEST(Strings, TrimLengthPad) {
  char a[] = "abc   ", b[] = "   ", c[] = "a b ", d[] = "tab\t";
  EXPECT_STREQ(s_rspace(a), "abc");
  EXPECT_STREQ(s_rspace(b), "");
  EXPECT_STREQ(s_rspace(c), "a b");
  EXPECT_STREQ(s_rspace(d), "tab\t");
  EXPECT_EQ(clplen("abc  "), 3);
  EXPECT_EQ(clplen(""), 0);
  EXPECT_EQ(clplen(nullptr), 0);

  char buf[8];
  EXPECT_STREQ(strpad(buf, "abc", 5), "abc  ");
  EXPECT_STREQ(strpad(buf, "abcdef", 3), "abc");
  EXPECT_STREQ(strpad(buf, nullptr, 2), "  ");
}

// The shorter text counts as if filled with blanks, so "AB\x01" sorts before "AB" because 1 is
// less than a blank. Bytes compare as unsigned, which puts "\xC3" after "z". Null equals empty,
// and only the sign of the result matters.
TEST(Scomp, ComparesAsBlankPaddedBytes) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"YES", "YES  ", 0}, {"", "   ", 0},     {nullptr, "", 0},     {"A", "B", -1},
      {"B", "A", 1},       {"AB", "AB C", -1}, {"AB\x01", "AB", -1}, {"\xC3", "z", 1},
      {"abc", "ABC", 1},   {"10", "9", -1},
  };
  for (const Case& c : cases) {
    int r = _scomp(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.a ? c.a : "null") << " vs " << c.b;
  }
}

TEST(HighChar, TopsEveryOtherText) {
  EXPECT_EQ(std::strlen(HighChar(3)), 3u);
  EXPECT_EQ(std::strlen(HighChar(0)), 0u);
  EXPECT_EQ(std::strlen(HighChar(1000)), 255u);
  for (const char* p = HighChar(80); *p; ++p) ASSERT_EQ(*p, GetHighCharVal());
  EXPECT_GT(_scomp(HighChar(3), "ZZZ"), 0);
  EXPECT_GT(_scomp(HighChar(3), "~~~"), 0);
  EXPECT_GT(_scomp(HighChar(2), "\xC3\xA9"), 0);  // after UTF-8 letters too
  // A result must survive a later call that asks for another length.
  const char* kept = HighChar(5);
  HighChar(1);
  EXPECT_EQ(std::strlen(kept), 5u);
}

}  // namespace
}  // namespace fw
