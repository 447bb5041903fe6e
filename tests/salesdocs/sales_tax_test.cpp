// Masks of nominal codes filled from a line's text.
#include "salesdocs/sales_tax.h"

#include <gtest/gtest.h>

#include <string>

namespace tp {
namespace {

// Checks that stax_mask_fill puts the next non-blank character of the text in place of each
// question mark, from left to right, within the mask's own buffer, and returns that buffer. Marks
// with no character left stay, and surplus text is dropped.
TEST(StaxMaskFillTest, QuestionMarksTakeTheTextsNonBlankCharacters) {
  struct Case {
    const char* mask;
    const char* text;
    const char* filled;
  } cases[] = {
      {"4000-???", "A B C", "4000-ABC"},
      {"?? ??", "XY", "XY ??"},
      {"4000", "ABC", "4000"},
      {"?", "", "?"},
      {"10?" "?-?" "?", " AB CD", "10AB-CD"},
      {"10?" "?-?" "?", "A", "10A?-?" "?"},
  };
  for (const Case& c : cases) {
    std::string mask = c.mask;
    EXPECT_EQ(stax_mask_fill(mask.data(), c.text), mask.data());
    EXPECT_EQ(mask, c.filled) << c.mask << " " << c.text;
  }
}

}  // namespace
}  // namespace tp
