// Nominal code structures: parsing, checking and dashing codes, the
// cost-centre check and the project and expense pair check.
#include "foundation/code_structure.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "framework/syskeys.h"
#include "table/accessors.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using Lengths = std::array<int, kCodeSegments>;

// A structure text and the segment lengths it must give. Segments that the text does not supply
// are expected as 0.
struct ParseCase {
  const char* structure;
  Lengths lengths;
};

TEST(CodeStructureTest, ParsesSegmentLengths) {
  // A segment that is empty or not a number becomes 0 but keeps its place, so "3--4" gives 3, 0, 4
  // and "x-3" gives 0, 3. A sixth segment is dropped.
  const ParseCase cases[] = {
      {"3-3-4", {3, 3, 4, 0, 0}},
      {"8", {8, 0, 0, 0, 0}},
      {"", {0, 0, 0, 0, 0}},
      {"16-1", {16, 1, 0, 0, 0}},
      {"3--4", {3, 0, 4, 0, 0}},
      {"x-3", {0, 3, 0, 0, 0}},
      {"1-2-3-4-5-6", {1, 2, 3, 4, 5}},
      // Cut after 30 characters: the segment the cut falls in stays unset.
      {"2-                            99", {2, 0, 0, 0, 0}},
  };
  for (const ParseCase& c : cases) {
    Lengths lengths;
    // The array starts at -7, a length no case expects, so an entry the parser failed to write
    // would show up.
    lengths.fill(-7);
    nl_codestr_parse(c.structure, lengths.data());
    EXPECT_EQ(lengths, c.lengths) << '"' << c.structure << '"';
  }
  Lengths lengths;
  lengths.fill(-7);
  // A null structure is read like an empty one: all five lengths are still set to 0.
  nl_codestr_parse(nullptr, lengths.data());
  EXPECT_EQ(lengths, (Lengths{0, 0, 0, 0, 0}));
}

// The result is 0 for a complete code, the number of whole segments for a code that stops at a
// segment boundary, and -1 for a refused one. On -1 the text must come back as it was given.
struct FormatCase {
  const char* structure;
  const char* code;
  int result;
  const char* formatted;
};

TEST(CodeStructureTest, FormatsCodesAgainstTheStructure) {
  // Dashes in the input are ignored and placed anew, so "AB-C1234567" becomes "ABC-123-4567".
  // Trailing blanks are dropped, but a leading or inner blank refuses the code. "ABC12" is refused
  // because it ends inside the second segment. Sixteen characters fit 4-4-4-4, yet seventeen are
  // refused even though they fill 4-4-4-5 exactly. Case is left alone.
  const FormatCase cases[] = {
      {"3-3-4", "abc123", 2, "abc-123"},
      {"3-3-4", "ABC1234567", 0, "ABC-123-4567"},
      {"3-3-4", "AB-C1234567", 0, "ABC-123-4567"},
      {"3-3-4", "ABC-123-4567", 0, "ABC-123-4567"},
      {"3-3-4", "ABC", 1, "ABC"},
      {"3-3-4", "ABC123   ", 2, "ABC-123"},
      {"3-3-4", "ABC12", -1, "ABC12"},
      {"3-3-4", "ABC12345678", -1, "ABC12345678"},
      {"3-3-4", "AB C123", -1, "AB C123"},
      {"3-3-4", "ABC_123", -1, "ABC_123"},
      {"3-3-4", " ABC", -1, " ABC"},
      {"4-4-4-4", "AAAABBBBCCCCDDDD", 0, "AAAA-BBBB-CCCC-DDDD"},
      // A complete code already in its dashed form passes again.
      {"4-4-4-4", "AAAA-BBBB-CCCC-DDDD", 0, "AAAA-BBBB-CCCC-DDDD"},
      {"4-4-4-5", "AAAABBBBCCCCDDDDE", -1, "AAAABBBBCCCCDDDDE"},
      {"8", "ABCDEFGH", 0, "ABCDEFGH"},
      {"8", "ABCD", -1, "ABCD"},
      {"8", "ABCDEFGHI", -1, "ABCDEFGHI"},
      {"", "", 0, ""},
      {"", "A", -1, "A"},
      {"2-2-2-2-2", "AABBCCDD", 4, "AA-BB-CC-DD"},
  };
  for (const FormatCase& c : cases) {
    int lengths[kCodeSegments];
    nl_codestr_parse(c.structure, lengths);
    // The code is formatted in place and grows by its dashes, for example from 16 to 19
    // characters, so the buffer must hold the dashed form and not merely the input.
    char code[kCodeDashedLength + 8] = {};
    std::snprintf(code, sizeof code, "%s", c.code);
    EXPECT_EQ(nl_code_format(code, lengths), c.result) << c.structure << " " << c.code;
    EXPECT_STREQ(code, c.formatted) << c.structure << " " << c.code;
  }
}

TEST(CodeStructureTest, DashesAtTheBoundariesInsideTheCode) {
  // This routine only inserts dashes and checks nothing. A dash needs both a following segment in
  // the structure and a following character in the code: "ABC" gets none, "ABCD" becomes "ABC-D".
  // With a single segment of 3, "ABCD" stays whole. Characters beyond the last segment simply
  // follow it, as in the final AAAA.
  const struct {
    Lengths lengths;
    const char* compact;
    const char* dashed;
  } cases[] = {
      {{3, 3, 4, 0, 0}, "ABC1234567", "ABC-123-4567"},
      {{3, 3, 4, 0, 0}, "ABC", "ABC"},
      {{3, 3, 4, 0, 0}, "ABCD", "ABC-D"},
      {{0, 0, 0, 0, 0}, "AB", "AB"},
      {{3, 0, 0, 0, 0}, "ABCD", "ABCD"},
      {{2, 2, 2, 2, 2}, "AAAAAAAAAAAA", "AA-AA-AA-AA-AAAA"},
  };
  for (const auto& c : cases) {
    char dashed[32];
    nl_code_dash(c.lengths.data(), dashed, c.compact);
    EXPECT_STREQ(dashed, c.dashed) << c.compact;
  }
}

class CodeStructureTableTest : public tptest::TableEnvTest {};

TEST_F(CodeStructureTableTest, CostCentreMustBeCompleteAndExist) {
  ASSERT_EQ(fw::syskey_write("NLCCSTR", "3-3"), 0);
  char row[244] = {};
  // The row is stored in the dashed form, so finding it from "ABC123" requires the check to dash
  // the code first.
  std::strcpy(row, "ABC-123");
  ASSERT_EQ(nlcost_write(row, 2, 1), 1);
  // Here -1 means valid, unlike the -1 of nl_code_format. "ABC" is refused as incomplete,
  // "ABC1234" as too long, and "XYZ999" has the right shape but no row.
  const struct {
    const char* code;
    int valid;
  } cases[] = {
      {"ABC123", -1}, {"ABC-123", -1}, {"ABC-123  ", -1}, {"ABC", 0},
      {"XYZ999", 0},  {"ABC1234", 0},  {"", 0},
  };
  for (const auto& c : cases) {
    // The copy shows that the caller's text is left untouched, although the check works with a
    // dashed form.
    const std::string before = c.code;
    EXPECT_EQ(nl_costcentre_valid(c.code), c.valid) << '"' << c.code << '"';
    EXPECT_EQ(before, c.code);
  }
}

TEST_F(CodeStructureTableTest, ProjectAndExpensePairs) {
  // A prvt.m row: project (20), kind (1), expense code (20).
  char row[44];
  // The fields are padded with blanks and carry no NUL. The kind is stored as the character '2',
  // while the check takes the number 2.
  std::memset(row, ' ', sizeof row);
  std::memcpy(row, "PROJ1", 5);
  row[20] = '2';
  std::memcpy(row + 21, "TRAVEL", 6);
  ASSERT_EQ(prvt_write(row, 2, 1), 1);
  EXPECT_EQ(pr_exp_pair_check("PROJ1", "TRAVEL", 2), 1);
  // The three refusals each change one part of the stored pair, in turn the kind, the expense code
  // and the project, so every part must match.
  EXPECT_EQ(pr_exp_pair_check("PROJ1", "TRAVEL", 4), 0);
  EXPECT_EQ(pr_exp_pair_check("PROJ1", "HOTEL", 2), 0);
  EXPECT_EQ(pr_exp_pair_check("PROJ2", "TRAVEL", 2), 0);
  EXPECT_EQ(pr_exp_pair_check("PROJ1                    ", "TRAVEL", 2), 1)
      << "only the first 20 characters count";
}

}  // namespace
}  // namespace tp
