// Counters stepped under a mask.
#include "maintenance/mask_step.h"

#include <gtest/gtest.h>

#include <string>

namespace tp {
namespace {

// Steps counters in place from the right, carrying left over fixed characters: under "@-9", "A-9"
// becomes "B-0". A blank steps to A or 0, letter case is kept, and a carry off the left end is
// lost, so "zz" gives "aa".
TEST(MaskStepTest, LettersAndDigitsCarryOverFixedPositions) {
  struct Case {
    const char* mask;
    const char* text;
    const char* stepped;
  } cases[] = {
      {"@@99", "AZ99", "BA00"}, {"@@99", "AB12", "AB13"}, {"@-9", "A-9", "B-0"},
      {"@@", "zz", "aa"},       {"99", " 9", "00"},       {"9", " ", "0"},
      {"@9", " 9", "A0"},       {"999", "12", "13"},  // the text's right end counts
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(mask_step(c.mask, "@9", text.data()), -1);
    EXPECT_EQ(text, c.stepped) << c.mask << " " << c.text;
  }
}

}  // namespace
}  // namespace tp
