// Legal-paper rules that need no tables: the federal identifier's check
// digits, the choice of the tax treatment by priority, the ICMS amounts of a
// line, the word wrap of print lines and the sales-tax basis texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "salesdocs/legal_paper_codes.h"
#include "salesdocs/legal_paper_print.h"
#include "salesdocs/legal_paper_tax.h"
#include "salesdocs/sales_tax.h"

namespace tp {
namespace {

// Checks the arithmetic and text rules of legal papers through tables of cases, with nothing read
// from a company. Most routines answer -1 for yes and 0 for no, and write their result into
// buffers or totals the caller owns. Some also keep a memory in the caller's variables between
// calls, so the order of calls within those tests matters. The tests set such outputs to known
// values first, to show what a call writes and what it leaves alone.
TEST(LpFedIdTest, CheckDigitsOfTheFourteenDigits) {
  // In 11222333000181 the weighted sum of the first twelve digits is 102, which leaves 3 on
  // division by 11, so the first check digit is 11 - 3 = 8. In 00000000000604 the sum is 6 x 2 =
  // 12, remainder 1, and 11 - 1 = 10 is written as 0.
  const struct {
    const char* text;
    int valid;
  } cases[] = {
      {"11.222.333/0001-81", -1},
      {"11222333000181", -1},
      {"11.222.333/0001-82", 0},
      {"11.222.333/0001-91", 0},
      {"111.222.333/0001-81", 0},      // 15 digits within the first 18 characters
      {"11.222.333/0001-8", 0},        // 13 digits
      {"11.222.333/0001-81XYZ99", -1},  // nothing after the 18th character counts
      {"", 0},
      // A first check digit computed as 10 or 11 is written 0.
      {"00000000000000", -1},
      {"00000000000604", -1},
      {"00000000000614", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(lp_fed_id_check(c.text), c.valid) << c.text;
}

// Slots from six flags (IPI state, operation, product; ICMS the same).
std::string Slots(const char* flags) {
  // Starting from zero bytes matters: the comment is copied without its terminator and ends at the
  // zeros already there.
  std::string s(kLpSlotsSize, '\0');
  for (int i = 0; i < 6; ++i) {
    // A slot holds its flag in byte 0 and its comment from byte 2. The comments C0 to C5 carry the
    // slot's number, so a result shows which slot it was taken from.
    s[static_cast<size_t>(i * kLpSlotSize)] = flags[i];
    std::string comment = "C" + std::to_string(i);
    std::memcpy(&s[static_cast<size_t>(i * kLpSlotSize + 2)], comment.c_str(), comment.size());
  }
  return s;
}

std::string Part(const char* result, int at) {
  // Byte 0 is the deciding object, byte 2 the tax type, and the comment starts at byte 4. A zero
  // byte is shown as a dot, so a tax left undecided reads "../".
  return std::string(1, result[at] ? result[at] : '.') +
         std::string(1, result[at + 2] ? result[at + 2] : '.') + "/" + (result + at + 4);
}

TEST(LpTaxChooseTest, LowestRankWinsPerTax) {
  // For 111322 the ICMS flags are state 3, operation 2, product 2. Flag 2 on the operation
  // outranks both others, so the result is object 2, type 2 and comment C4. Three flags of 1 give
  // object 1, type 1 and no comment.
  const struct {
    const char* flags;
    int ok;
    const char* ipi;
    const char* icms;
  } cases[] = {
      {"111111", -1, "11/", "11/"},
      {"111211", -1, "11/", "12/C3"},  // ICMS state flag 2 beats all
      {"111233", -1, "11/", "12/C3"},
      {"111322", -1, "11/", "22/C4"},  // operation flag 2 beats state flag 3
      {"111113", -1, "11/", "33/C5"},
      {"111411", -1, "11/", "14/C3"},  // ICMS state flag 4: discount type
      {"321111", -1, "22/C1", "11/"},
      {"111141", 0, "11/", "../"},    // ICMS operation flag 4 is invalid
      {"411111", 0, "../", "11/"},    // IPI state flag 4 is invalid
      {"11191X", 0, "11/", "../"},
  };
  for (const auto& c : cases) {
    const std::string slots = Slots(c.flags);
    char result[kLpResultSize] = {};
    // The answer is 0 as soon as one of the two taxes cannot be decided, yet the other one is
    // still filled in, so both halves are compared in the failing cases too.
    EXPECT_EQ(lp_tax_choose(slots.data(), result), c.ok) << c.flags;
    EXPECT_EQ(Part(result, 0), c.ipi) << c.flags;
    EXPECT_EQ(Part(result, kLpResultIcms), c.icms) << c.flags;
  }
}

TEST(LpTaxAmountsTest, DiscountIsDeductedOnceFromAnUnchangedLine) {
  double icms = 0;
  double disc = 0;
  double net = 1000;
  double mem_net = 0;
  double mem_value = 0;
  char mem_wh[3] = "";
  char mem_pr[21] = "";
  // At 18 % and 12 % of 1000 the tax is 180 and the discount 120, which leaves a net of 1000 - 120
  // = 880. The call also records the line in the mem_ variables.
  lp_tax_amounts("4", 18, 12, &icms, &disc, 1000, 0, "N", &net, "W1", "P1", 1000, &mem_net,
                 mem_wh, mem_pr, &mem_value, 2);
  EXPECT_DOUBLE_EQ(icms, 180);
  EXPECT_DOUBLE_EQ(disc, 120);
  EXPECT_DOUBLE_EQ(net, 880);
  // Again with the net now 880 and the memory as it was left.
  EXPECT_EQ(lp_tax_amounts("4", 18, 12, &icms, &disc, 1000, 0, "N", &net, "W1", "P1", 1000,
                           &mem_net, mem_wh, mem_pr, &mem_value, 2),
            -1);
  // The memory marks the line as unchanged, so the discount is not taken off a second time;
  // otherwise the net would fall to 760.
  EXPECT_DOUBLE_EQ(net, 880);
  // Another product is a new line: its discount comes off its own net.
  double other = 1000;
  lp_tax_amounts("4", 18, 12, &icms, &disc, 1000, 0, "N", &other, "W1", "P2", 1000, &mem_net,
                 mem_wh, mem_pr, &mem_value, 2);
  EXPECT_DOUBLE_EQ(other, 880);
}

TEST(LpTaxAmountsTest, ByTaxTypeAndIpi) {
  const struct {
    const char* type;
    double rate;
    const char* add_ipi;
    double icms;
  } cases[] = {
      {"1", 18, "Y", 19.80}, {"1", 18, "y", 19.80}, {"1", 18, "N", 18.00},
      {"1", 0.0000001, "Y", 0}, {"2", 18, "Y", 0},    {"3", 18, "Y", 0},
  };
  for (const auto& c : cases) {
    // The starting values -1 and 5 are wrong on purpose, so the call must overwrite both. With the
    // IPI of 10 added the base is 110 and 18 % of it is 19.80; without it the tax is 18.00.
    double icms = -1;
    double disc = 5;
    double net = 100;
    double mn = 0;
    double mv = 0;
    char mw[3] = "";
    char mp[21] = "";
    EXPECT_EQ(lp_tax_amounts(c.type, c.rate, 0, &icms, &disc, 100, 10, c.add_ipi, &net, "", "",
                             100, &mn, mw, mp, &mv, 2),
              -1);
    EXPECT_DOUBLE_EQ(icms, c.icms) << c.type << c.add_ipi;
    EXPECT_DOUBLE_EQ(disc, 0);
    EXPECT_DOUBLE_EQ(net, 100);
  }
}

TEST(LpTaxInputsChangedTest, ComparesAndRemembers) {
  // The zeroed memory matches no real input, so the first call reports a change. Each call that
  // finds one stores the new values for the next comparison, and a difference of 0.0000001 in an
  // amount is too small to count.
  char memory[26] = {};
  EXPECT_EQ(lp_tax_inputs_changed("1", "2", "3", "4", "", 10, 20, memory), -1);
  EXPECT_EQ(lp_tax_inputs_changed("1", "2", "3", "4", "", 10, 20, memory), 0);
  EXPECT_EQ(lp_tax_inputs_changed("1", "2", "3", "4", "", 10.0000001, 20, memory), 0);
  EXPECT_EQ(lp_tax_inputs_changed("1", "2", "3", "4", "", 10, 21, memory), -1);
  EXPECT_EQ(lp_tax_inputs_changed("1", "9", "3", "4", "", 10, 21, memory), -1);
  EXPECT_EQ(lp_flag_set4(0xFF), 0x3C);
  EXPECT_EQ(lp_flag_set1(0), 1);
}

TEST(LpChargeAddTest, OnlyLinesWithoutAWarehouseCount) {
  double freight = 0;
  double insurance = 0;
  double other = 0;
  // Net and tax are added together and rounded: 10.004 + 1 becomes 11.00. A warehouse of blanks
  // counts as none, while the W1 line is left out although its product is FRT.
  lp_charge_add("", "FRT", 10.004, 1, &freight, &insurance, &other, "FRT", "INS", 2);
  lp_charge_add("W1", "FRT", 50, 0, &freight, &insurance, &other, "FRT", "INS", 2);
  lp_charge_add("  ", "INS", 5, 0.5, &freight, &insurance, &other, "FRT", "INS", 2);
  lp_charge_add("", "BOX", 3, 0, &freight, &insurance, &other, "FRT", "INS", 2);
  EXPECT_DOUBLE_EQ(freight, 11);
  EXPECT_DOUBLE_EQ(insurance, 5.5);
  EXPECT_DOUBLE_EQ(other, 3);
}

TEST(LpWrapTakeTest, TakesWhatFitsAndGivesBackTheRest) {
  const struct {
    const char* line;
    const char* text;
    int width;
    int taken;
    const char* line_after;
    const char* rest;
  } cases[] = {
      {"", "ALPHA BETA GAMMA", 10, -1, "ALPHA BETA", " GAMMA"},
      {"", "ABCDEFGHIJKL", 10, -1, "**********", ""},
      {"AB", "CDEF", 6, 0, "AB", "CDEF"},
      {"AB", "CD", 6, -1, "AB CD", ""},
      {"AB", "CD EF", 6, -1, "AB CD", " EF"},
      {"", " GAMMA", 10, -1, "GAMMA", ""},
  };
  for (const auto& c : cases) {
    // The separator counts towards the width: AB, a blank and CDEF need 7 places, so at width 6
    // nothing is taken and the text goes back whole. A single word too long for an empty line is
    // replaced by asterisks and not handed back, which keeps a caller that loops over the rest
    // from never ending.
    char line[kLpPrintWidth] = {};
    std::strcpy(line, c.line);
    char rest[64] = {};
    const std::string text = c.text;
    EXPECT_EQ(lp_wrap_take(line, text.c_str(), rest, " ", c.width), c.taken) << c.text;
    EXPECT_STREQ(line, c.line_after) << c.text;
    EXPECT_STREQ(rest, c.rest) << c.text;
    EXPECT_EQ(text, c.text);
  }
}

TEST(StaxBasisParseTest, LetterSignAndDigits) {
  const struct {
    const char* text;
    int valid;
    char letter;
    int percent;
  } cases[] = {
      {"S", -1, 'S', 0},     {"C+20", -1, 'C', 20}, {"W-5", -1, 'W', -5},
      {"S+10  ", -1, 'S', 10}, {"", -1, ' ', 0},     {" C+2", -1, ' ', 0},
      {"X+1", 0, 0, 0},      {"S10", 0, 0, 0},      {"C+ 2", 0, 0, 0},
      {"C+2A", 0, 0, 0},     {"C+2 3", 0, 0, 0},
  };
  for (const auto& c : cases) {
    StaxBasis b;
    // A text that is empty or starts with a blank is valid and means no basis, letter blank and
    // percentage 0. After a letter only a signed number may follow, so S10 fails while trailing
    // blanks are accepted. Both functions must give the same answer for each text.
    EXPECT_EQ(stax_basis_parse(&b, c.text), c.valid) << c.text;
    EXPECT_EQ(stax_basis_valid(c.text), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(b.letter, c.letter) << c.text;
      EXPECT_EQ(b.percent, c.percent) << c.text;
    }
  }
}

}  // namespace
}  // namespace tp
