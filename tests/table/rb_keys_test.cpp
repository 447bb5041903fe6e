// Keys of the contract tables: builders and part extractors.
#include "table/rb_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/program_end.h"
#include "foundation/scripted_keys.h"
#include "framework/text.h"

namespace tp {
namespace {

// The table number picks the layout. The increase key is a run id of 10, a contract of 15, a
// coverage group of 10, a charge of 10, a price category of 10 and a date of 6, so the contract
// starts at offset 10, the group at 25 and the date at 55.
TEST(RbKeysTest, ExtractorsTakeThePartOfEachTable) {
  const std::string charge_key = "CONTRACT-000001GROUP0001 CHARGE001PRICECAT01201224";
  const std::string increase_key = "       123CONTRACT-000002GROUP0002 CHARGE002 PRICECAT02201225";
  EXPECT_STREQ(ExtractContract(charge_key.c_str(), 110), "CONTRACT-000001");
  EXPECT_STREQ(ExtractContract(increase_key.c_str(), 161), "CONTRACT-000002");
  EXPECT_STREQ(ExtractCoverageGroup(increase_key.c_str(), 162), "GROUP0002 ");
  EXPECT_STREQ(ExtractIncreaseRunId(increase_key.c_str(), 161), "       123");
  EXPECT_EQ(ExtractPriceCatDate(increase_key.c_str(), 162), 201225);
  // With kRbPriceCategoryAlone the text begins at the price category, so the date is read from
  // offset 10 instead of 55.
  EXPECT_EQ(ExtractPriceCatDate("PRICECAT01201224", kRbPriceCategoryAlone), 201224);
  EXPECT_EQ(ExtractEffectiveDate(increase_key.c_str(), 161), 201225);
  // Extracted parts keep their fill: the usage type sits after 10 + 10 + 6 characters and comes
  // back with its blanks.
  EXPECT_STREQ(ExtractUsageType(rb_key_10_10_z6_10("SYS", "COMP", 201224, "USAGE"), 118),
               "USAGE     ");
}

TEST(RbKeysTest, AnUnknownTableShowsFileNotDefined) {
  tptest::ScriptedKeys keys({"<RETURN>", "<RETURN>"});
  // A table without the wanted part yields an empty string after the message, so the result can
  // still be compared as text.
  EXPECT_STREQ(ExtractCoverageGroup("CONTRACT-000001", 105), "");
  EXPECT_TRUE(keys.Shows("ExtractCoverageGroup")) << keys.Transcript();
  EXPECT_TRUE(keys.Shows("File not defined"));
  EXPECT_TRUE(keys.Shows("105"));
  // Only 161 carries an effective date among the increase tables.
  EXPECT_EQ(ExtractEffectiveDate(std::string(70, '1').c_str(), 162), 0);
}

// Text parts are left-aligned, filled with blanks and cut to their width, as "CONTRACTNAMELONGER"
// becomes "CONTRACTNAMELON". Numbers are right-aligned, and -1 turns into 999999 in the six-digit
// part.
TEST(RbKeysTest, BuildersPadAlignAndFill) {
  struct Case {
    std::string built;
    std::string expected;
  } cases[] = {
      {rb_key_15_8("ABC", "USER"), "ABC            USER    "},
      {rb_key_10_10_z6_n6("SYS", "COMP", -1, 7), "SYS       COMP      999999     7"},
      {rb_key_10_10_z6_n6("SYS", "COMP", 201224, 12),
       "SYS       COMP      201224    12"},
      {rb_key_15_10_10_10_z6_n3("C", "G", "CH", "PC", 5, "7"),
       std::string("C") + std::string(14, ' ') + "G" + std::string(9, ' ') + "CH" +
           std::string(8, ' ') + "PC" + std::string(8, ' ') + "000005  7"},
      {rb_key_15_10_10_10_z6_n3("C", "G", "CH", "PC", 5, fw::HighChar(3)),
       std::string("C") + std::string(14, ' ') + "G" + std::string(9, ' ') + "CH" +
           std::string(8, ' ') + "PC" + std::string(8, ' ') + "000005" + fw::HighChar(3)},
      {rb_key_n10_n10(12, 345), "        12       345"},
      {rb_key_n10_15_10_10_10_z6("42", "CONTRACTNAMELONGER", "G", "C", "P", 1),
       "        42CONTRACTNAMELON" + std::string("G") + std::string(9, ' ') + "C" +
           std::string(9, ' ') + "P" + std::string(9, ' ') + "000001"},
      {rb_key_s_z6("PFX", 12), "PFX000012"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built, c.expected);
  // 15 + 8 + 5 * 10 + 5 = 78 characters.
  EXPECT_EQ(std::string(rb_key_15_8_10_10_10_10_10_n5("A", "B", "C", "D", "E", "F", "G", 3)).size(),
            78u);
}

// A number is never cut to fit, since that would give the key of another row. 123456 has six
// digits for a part of five and ends the program; 99999 just fits, and status -1 means that the
// program did not end.
TEST(RbKeysTest, ANumberTooWideForItsPartEndsTheProgram) {
  const fw::ProgramEnd end = tptest::program_end([] { rb_key_10_10_n5("M", "U", 123456); });
  EXPECT_EQ(end.status, 1);
  EXPECT_NE(end.message.find("rb_key_10_10_n5"), std::string::npos) << end.message;
  EXPECT_EQ(tptest::program_end([] { rb_key_10_10_z6_10("S", "C", 1234567, "U"); }).status, 1);
  EXPECT_EQ(tptest::program_end([] { rb_key_10_10_n5("M", "U", 99999); }).status, -1);
}

}  // namespace
}  // namespace tp
