// Code structures, the date text forms, the module cell, the column type
// letters and the stepping of numbers by a picture.
#include "maintenance/app_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures/company.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "maintenance/column_types.h"
#include "maintenance/doc_numbers.h"

namespace tp {
namespace {

// The lengths end with a 0, so six ints hold at most five segments. The result is 0 when every
// segment is filled, the number of filled segments when the code stops at the end of an earlier
// one, and -1 when it is refused, with the text left as given. With 4-3-3, ABCDEFG fills two
// segments and gives 2, while ABCDE stops inside the second and gives -1.
struct CheckCase {
  const char* code;
  int lengths[6];
  int result;
  const char* after;
};

TEST(CodeStructureCheck, FillsSegmentsOrRefuses) {
  const CheckCase cases[] = {
      {"ABCDEFGHIJ", {4, 3, 3, 0}, 0, "ABCD-EFG-HIJ"},
      {"ABCDEFG", {4, 3, 3, 0}, 2, "ABCD-EFG"},
      {"ABCD", {4, 3, 3, 0}, 1, "ABCD"},
      {"ABCDE", {4, 3, 3, 0}, -1, "ABCDE"},
      {"ABCD-EFG-HIJ  ", {4, 3, 3, 0}, 0, "ABCD-EFG-HIJ"},
      {"AB*?", {2, 2, 0}, 0, "AB-*?"},
      {"A!", {1, 1, 0}, 0, "A-!"},
      {"AB#C", {2, 2, 0}, -1, "AB#C"},
      {"AB C", {2, 2, 0}, -1, "AB C"},
      {"ABCDEFGHIJKLMNOP", {8, 8, 0}, 0, "ABCDEFGH-IJKLMNOP"},
      {"ABCDEFGHIJKLMNOPQ", {8, 9, 0}, -1, "ABCDEFGHIJKLMNOPQ"},
      {"ABCDEFGH", {2, 2, 2, 2, 2, 0}, 4, "AB-CD-EF-GH"},
      {"ABCDEFGHIJ", {2, 2, 2, 2, 2, 0}, 0, "AB-CD-EF-GH-IJ"},
      {"", {2, 2, 0}, -1, ""},
  };
  for (const CheckCase& c : cases) {
    // The check rewrites the code in place and adds hyphens, so the buffer must have room for the
    // dashed form, not just for the text passed in.
    char code[kCodeDashedLength + 1] = {};
    std::strcpy(code, c.code);
    EXPECT_EQ(code_structure_check(code, c.lengths), c.result) << c.code;
    EXPECT_STREQ(code, c.after) << c.code;
  }
}

// Hyphens and blanks in the input are dropped before the segments are cut. A short last segment is
// kept (ABCDE by 2-2-2 gives AB-CD-E); characters beyond the last segment are cut off and reported
// by a result of 1.
TEST(CodeHyphenate, BuildsByStructureTextOrWidths) {
  struct Case {
    const char* code;
    const char* structure;
    const char* out;
    int dropped;
  };
  const Case cases[] = {
      {"ABCD-EFG-HIJ", "4-3-3", "ABCD-EFG-HIJ", 0},
      {"ABCDEFGHIJ", "4-3", "ABCD-EFG", 1},
      {"AB CD", "4-3-3  ", "ABCD", 0},
      {"ABCDEFGHIJKLMNOPQ", "10-6", "ABCDEFGHIJ-KLMNOP", 1},
      {"ABCDE", "2-2-2", "AB-CD-E", 0},
      {"", "4-3", "", 0},
  };
  for (const Case& c : cases) {
    char code[64];
    std::strcpy(code, c.code);
    char out[50];
    EXPECT_EQ(code_hyphenate(out, code, c.structure, 'S'), c.dropped) << c.code;
    EXPECT_STREQ(out, c.out) << c.code;
  }
  // Widths as ints, the same buffer in and out (as the browses pass it).
  const int widths[5] = {3, 3, 4, 0, 0};
  char code[64] = "ABC123-4567";
  EXPECT_EQ(code_hyphenate(code, code, widths, 'I'), 0);
  EXPECT_STREQ(code, "ABC-123-4567");
  // Five widths are used at most: the sixth, 9, is ignored, so F and G are dropped and the result
  // is 1.
  const int six[6] = {1, 1, 1, 1, 1, 9};
  char longer[64] = "ABCDEFG";
  EXPECT_EQ(code_hyphenate(longer, longer, six, 'I'), 1);
  EXPECT_STREQ(longer, "A-B-C-D-E");
}

TEST(CodeStructure, TokensStripAndInsert) {
  const char* text = "10-6-4";
  // A second argument of 1 starts at the front of the text and 0 goes on from where the last call
  // stopped, so the order of these calls matters. Past the last number the result is 0.
  EXPECT_EQ(codestr_token(text, 1), 10);
  EXPECT_EQ(codestr_token(text, 0), 6);
  EXPECT_EQ(codestr_token(text, 0), 4);
  EXPECT_EQ(codestr_token(text, 0), 0);
  EXPECT_EQ(codestr_token(" 4", 1), 0);
  char code[] = "A-B C-D ";
  code_strip_hyphens(code);
  EXPECT_STREQ(code, "ABCD");
  // What is left after the last length becomes one more segment: 1 and 2 take A and BC, and DE
  // follows.
  const int lengths[5] = {1, 2, 0, 0, 0};
  char out[16];
  code_insert_hyphens(lengths, out, "ABCDE");
  EXPECT_STREQ(out, "A-BC-DE");
}

TEST(AppUtils, DateFormsAndTheModuleCell) {
  EXPECT_STREQ(date_yymmdd_to_text("991231"), "31/12/99");
  EXPECT_STREQ(date_text_to_yymmdd("31/12/99"), "991231");
  // The cell keeps its value between calls, so it is reset here before the first read and again at
  // the end for later tests.
  app_utils_reset();
  EXPECT_EQ(app_int_cell_get(), 0);
  EXPECT_EQ(app_int_cell(3, 7), 0);
  EXPECT_EQ(app_int_cell(4, 7), 7);
  EXPECT_EQ(app_int_cell_get(), 7);
  int cell = 0;
  new_record_notice_set(&cell, -1);
  EXPECT_EQ(cell, -1);
  app_utils_reset();
}

TEST(ColumnTypes, LettersAndFill) {
  struct Case {
    int type;
    char letter;
    char fill;
  };
  // The fill passed in comes back only for some numeric types, such as 5 and 6; types 3 and 52
  // give '0' whatever is passed, and the rest a blank.
  const Case cases[] = {{0, 'S', ' '},  {61, 'S', ' '}, {6, 'M', '*'},  {3, 'N', '0'},
                        {2, 'Y', ' '},  {50, 'Y', ' '}, {5, 'N', '*'},  {60, 'N', '*'},
                        {52, 'N', '0'}, {7, 'D', ' '},  {57, 'D', ' '}, {58, 'S', ' '},
                        {1, 'S', ' '},  {12, 'N', '*'}, {-3, 'S', ' '}};
  for (const Case& c : cases) {
    EXPECT_EQ(column_type_letter(c.type), c.letter) << c.type;
    EXPECT_EQ(column_type_fill(c.type, '*'), c.fill) << c.type;
  }
}

TEST(RefIncrement, StepsByPictureWithCarry) {
  struct Case {
    const char* picture;
    const char* markers;
    const char* number;
    const char* after;
  };
  // Stepping runs from the right, and the carry passes over characters that are no marker: AB-9999
  // turns its nines to 0 and steps B to C. A blank that receives a carry becomes the first
  // character of its kind, so "  9" gives " 00", not " 10". A number that overflows wraps round,
  // and the result is still -1.
  const Case cases[] = {
      {"AA-####", "A#", "AB-9999", "AC-0000"},
      {"@@###", "@#", "ZZ999", "AA000"},
      {"@@#", "@#", "az9", "ba0"},
      {"###", "@#", "  7", "  8"},
      {"###", "@#", "  9", " 00"},
      {"###", "@#", " 09", " 10"},
      {"######", "@#", "999999", "000000"},
      {"######", "@#", "000123", "000124"},
      {"##", "@#", "AB19", "AB20"},
      {"@", "@#", " ", "A"},
      {"#", "@#", "", ""},
  };
  for (const Case& c : cases) {
    char number[32];
    std::strcpy(number, c.number);
    EXPECT_EQ(ref_increment(c.picture, c.markers, number), -1);
    EXPECT_STREQ(number, c.after) << c.picture << " " << c.number;
  }
  char c = '9';
  // A result of 0 means the carry goes on to the next character on the left, -1 that the step is
  // finished. A picture character that is no marker leaves its character alone and passes the
  // carry on.
  EXPECT_EQ(ref_increment_char('#', "@#", &c), 0);
  EXPECT_EQ(c, '0');
  c = 'x';
  EXPECT_EQ(ref_increment_char('-', "@#", &c), 0);
  EXPECT_EQ(c, 'x');
  c = 'y';
  EXPECT_EQ(ref_increment_char('@', "@#", &c), -1);
  EXPECT_EQ(c, 'z');
}

class StructureKeyTest : public tptest::EngineTest {};

TEST_P(StructureKeyTest, SegmentLengthsAreReadOncePerRun) {
  app_utils_reset();
  ASSERT_EQ(fw::syskey_write("NLCODESTR", "4-3-10"), 0);
  ASSERT_EQ(fw::syskey_write("NLCCSTR", "2-2"), 0);
  EXPECT_EQ(nl_codestr_key(0), 4);
  EXPECT_EQ(nl_codestr_key(2), 10);
  EXPECT_EQ(nl_codestr_key(3), 0);
  EXPECT_EQ(nl_codestr_key(7), 0);
  EXPECT_EQ(nl_ccstr_len(1), 2);
  EXPECT_EQ(nl_acstr_len(0), 0);
  ASSERT_EQ(fw::syskey_write("NLCODESTR", "1-1"), 0);
  // The lengths read first are still in use, so the changed key shows only after the reset below.
  EXPECT_EQ(nl_codestr_key(0), 4);
  app_utils_reset();
  EXPECT_EQ(nl_codestr_key(0), 1);
  app_utils_reset();
}

INSTANTIATE_TEST_SUITE_P(Engines, StructureKeyTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
