// Direct fixed-column formatting against the printf conversions it replaces:
// every case must give the same bytes.
#include "foundation/fixed_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace tp {
namespace {

// Declared apart from its definition so that the attribute can stand on it; the compiler then
// checks the arguments against the printf format.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

const std::vector<double>& EdgeValues() {
  // Ties that are exact in binary, such as 0.125 and 2.5, go to the even digit in printf: 2.5 with
  // no decimals gives 2. Values such as 0.015 are merely near a tie and follow their true binary
  // value. -0.0049 with two decimals gives -0.00, sign included.
  static const std::vector<double> values = {
      0.0, -0.0, 0.005, -0.005, 0.015, 0.025, 0.125, 2.5, -2.5, 0.5, 1.5, -0.0049, 0.0049,
      0.000005, 0.0000049, -0.0000051, 1e15, -1e15, 1e15 + 0.3, 123456789012345.678,
      99999999999999999999.0, 1e21, 1e300, -1e300, 5e-324, 0.1, 0.2, 0.3, 1.0 / 3.0,
      -2.0 / 3.0, 12.345, 1234.5678905, 0.999999995, -0.999999995, 9.9999995, 100.0,
      -100.0, 42.0, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
  return values;
}

TEST(FixedFormatTest, FixedMatchesPrintfOverEdgeValues) {
  const int precisions[] = {0, 1, 2, 5, 6, 9};
  const int widths[] = {0, 1, 5, 20};
  for (double v : EdgeValues()) {
    for (int p : precisions) {
      for (int w : widths) {
        for (bool left : {false, true}) {
          std::string got;
          ff::Fixed(&got, v, p, w, left);
          std::string want = left ? Printf("%-*.*f", w, p, v) : Printf("%*.*f", w, p, v);
          // Printf's buffer takes 1023 characters and the NUL, so a text of that length may be
          // cut. The first snprintf just measures; the second writes n characters and puts its NUL
          // on the string's own terminator, which is why size() + 1 is allowed.
          if (want.size() >= 1023) {
            // The comparison buffer was too short: compare the full text.
            const int n = std::snprintf(nullptr, 0, left ? "%-*.*f" : "%*.*f", w, p, v);
            want.assign(static_cast<size_t>(n), '\0');
            std::snprintf(want.data(), want.size() + 1, left ? "%-*.*f" : "%*.*f", w, p, v);
          }
          EXPECT_EQ(got, want) << "value " << v << " precision " << p << " width " << w
                               << (left ? " left" : "");
        }
      }
    }
  }
}

TEST(FixedFormatTest, TextMatchesPrintf) {
  const char* texts[] = {"", "A", "ABCDEFGHIJ", "ABCDEFGHIJK", "  lead", "trail  ",
                         "ABCDEFGHIJKLMNOPQRSTUVWXYZ"};
  const int widths[] = {0, 1, 2, 10, 16, 20};
  for (const char* t : texts) {
    for (int w : widths) {
      std::string left, right;
      ff::Text(&left, t, w);
      ff::Text(&right, t, w, false);
      // The width is given twice, as least and as greatest length, so the field is exactly w wide:
      // with 10, ABCDEFGHIJK loses its K and A gains nine blanks.
      EXPECT_EQ(left, Printf("%-*.*s", w, w, t)) << '"' << t << "\" width " << w;
      EXPECT_EQ(right, Printf("%*.*s", w, w, t)) << '"' << t << "\" width " << w;
    }
  }
  // A string stops at its first NUL, as %s does.
  std::string with_nul("AB\0CD", 5);
  std::string got;
  ff::Text(&got, with_nul, 5);
  EXPECT_EQ(got, "AB   ");
  got.clear();
  // A null text counts as empty and gives three blanks. The result is written out here because
  // printf's %s has no defined behaviour for null.
  ff::Text(&got, nullptr, 3);
  EXPECT_EQ(got, "   ");
}

TEST(FixedFormatTest, IntMatchesPrintf) {
  // -7 in width 3 is one blank and -7 when padded with blanks, but -07 with zeros, the sign coming
  // first. A number wider than the field is kept whole. The smallest long is in the list because
  // its negation does not fit a long.
  const long values[] = {0, 1, -1, 7, -7, 12, 99, 100, -100, 123456, -123456,
                         std::numeric_limits<long>::max(), std::numeric_limits<long>::min()};
  const int widths[] = {0, 1, 2, 3, 5, 12};
  for (long v : values) {
    for (int w : widths) {
      std::string plain, zero;
      ff::Int(&plain, v, w);
      ff::Int(&zero, v, w, true);
      EXPECT_EQ(plain, Printf("%*ld", w, v)) << v << " width " << w;
      EXPECT_EQ(zero, Printf("%0*ld", w, v)) << v << " width " << w;
    }
  }
}

TEST(FixedFormatTest, CopyOutCutsAsSnprintf) {
  struct Case {
    const char* text;
    size_t size;
  };
  const Case cases[] = {{"", 1}, {"ABC", 1}, {"ABC", 3}, {"ABC", 4}, {"ABC", 10}, {"ABCDEF", 5}};
  for (const Case& c : cases) {
    char got[16], want[16];
    // Both arrays are filled with x and compared over their 16 bytes, so a byte written past the
    // given size shows. The return value is the uncut length: ABC with size 3 leaves AB and a NUL
    // but returns 3.
    std::memset(got, 'x', sizeof got);
    std::memset(want, 'x', sizeof want);
    const int n = ff::CopyOut(got, c.size, c.text);
    const int m = std::snprintf(want, c.size, "%s", c.text);
    EXPECT_EQ(n, m) << c.text << " size " << c.size;
    EXPECT_EQ(std::string(got, sizeof got), std::string(want, sizeof want))
        << c.text << " size " << c.size;
  }
  // The char-buffer forms of "%s", "%.Ns" and "%-W.Ws".
  const char* texts[] = {"", "A", "ABCD", "ABCDEFGHIJKL"};
  const size_t sizes[] = {1, 2, 4, 5, 9, 16};
  const int widths[] = {0, 1, 3, 4, 8, 12};
  for (const char* t : texts) {
    for (size_t size : sizes) {
      for (int w : widths) {
        char got[16], want[16];
        const auto same = [&](const char* what) {
          EXPECT_EQ(std::string(got, sizeof got), std::string(want, sizeof want))
              << what << " \"" << t << "\" size " << size << " width " << w;
        };
        std::memset(got, 'x', sizeof got);
        std::memset(want, 'x', sizeof want);
        EXPECT_EQ(ff::Copy(got, size, t), std::snprintf(want, size, "%s", t));
        same("copy");
        std::memset(got, 'x', sizeof got);
        std::memset(want, 'x', sizeof want);
        EXPECT_EQ(ff::CopyMax(got, size, t, static_cast<size_t>(w)),
                  std::snprintf(want, size, "%.*s", w, t));
        same("copy at most");
        std::memset(got, 'x', sizeof got);
        std::memset(want, 'x', sizeof want);
        // The two limits work one after the other: A padded to width 4 with size 4 leaves A, two
        // blanks and a NUL, and the return value is still 4.
        EXPECT_EQ(ff::CopyPad(got, size, t, w), std::snprintf(want, size, "%-*.*s", w, w, t));
        same("copy padded");
      }
    }
  }
  char untouched = 'x';
  // Size 0 leaves no room even for a NUL, so nothing is written and the length still comes back.
  EXPECT_EQ(ff::CopyOut(&untouched, 0, "ABC"), 3);
  EXPECT_EQ(untouched, 'x');
}

}  // namespace
}  // namespace tp
