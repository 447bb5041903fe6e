// The keys functions of the ROWKEY tables, the row hook of the conversion
// audit and the main-key function of the nominal transactions.
#include "extensions/fx_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "fixtures/program_end.h"

namespace tp {
namespace {

// Pins down the exact bytes that pass between a key record and a row. A build with direction 'O'
// goes into a Row prefilled with a mark, so a test can check the padded text, its terminator and
// how far the function wrote; a split with 'I' fills a record whose fields are then compared.
// Calls expected to end the program run through AbortText, which turns the ending into a message
// to compare. The currency tables share one parameterised test fed by CurrencyCase. The mark must
// not occur at the end of an expected text, because Written would take it for an untouched byte.
constexpr char kUntouched = '\x7f';

std::string AbortText(const std::function<void()>& f) {
  const fw::ProgramEnd end = tptest::program_end(f);
  // A negative status means that f returned normally. The placeholder differs from the expected
  // messages, so a missing abort fails the comparison.
  return end.status < 0 ? "<no abort>" : end.message;
}

// A row buffer filled with a mark, to see how far a function writes.
struct Row {
  char bytes[400];
  Row() { std::memset(bytes, kUntouched, sizeof bytes); }
  std::string Text(int from, int length) const { return std::string(bytes + from, length); }
  // Index of the last byte written before the untouched rest.
  int Written() const {
    // Scans back from the end, so gaps inside the written area are not noticed. The result is an
    // index, not a length: 42 means bytes 0 to 42, and -1 means that the whole buffer still holds
    // the mark.
    int last = static_cast<int>(sizeof bytes) - 1;
    while (last >= 0 && bytes[last] == kUntouched) --last;
    return last;
  }
};

SalesAnalysisKey Sad(const char* p1, const char* p2, const char* p3, int32_t number,
                     const char* p5) {
  // The record starts zeroed and snprintf cuts a text that is too long for its field, so the texts
  // set here are terminated.
  SalesAnalysisKey k{};
  std::snprintf(k.part1, sizeof k.part1, "%s", p1);
  std::snprintf(k.part2, sizeof k.part2, "%s", p2);
  std::snprintf(k.part3, sizeof k.part3, "%s", p3);
  k.number = number;
  std::snprintf(k.part5, sizeof k.part5, "%s", p5);
  return k;
}

TEST(KeysSadTest, BuildsTheFortyTwoCharacterKeyText) {
  SalesAnalysisKey key = Sad("AREA", "T", "CODE", 42, "SUFFIX");
  Row row;
  EXPECT_EQ(KeysSAD(row.bytes, &key, 'O', 0), row.bytes);
  // The widths are 8, 2, 20, 6 and 6, which add up to 42. Texts are padded with blanks on the
  // right and the number with zeros on the left.
  EXPECT_EQ(row.Text(0, 42), "AREA    T CODE                000042SUFFIX");
  EXPECT_EQ(row.Text(30, 6), "000042");  // characters 31 to 36
  EXPECT_EQ(row.bytes[42], '\0');
  EXPECT_EQ(row.Written(), 42) << "nothing written past the key area";
  // Key index 1 gives the same text; any direction but 'I' builds it.
  Row again;
  EXPECT_EQ(KeysSAD(again.bytes, &key, 'X', 1), again.bytes);
  EXPECT_EQ(again.Text(0, 43), row.Text(0, 43));
}

TEST(KeysSadTest, LongFieldsAreCutToTheirWidths) {
  SalesAnalysisKey key{};
  std::memset(key.part3, 'C', 20);  // exactly 20, no terminator in its width
  key.part3[20] = '\0';
  std::snprintf(key.part1, sizeof key.part1, "%s", "12345678");
  // The builder has to stop at the width of 6 here, as it would find no terminator inside the
  // field.
  std::memset(key.part5, 'Z', sizeof key.part5);  // no terminator at all
  // The largest number that six digits hold; 1000000 is refused in the next test.
  key.number = 999999;
  Row row;
  KeysSAD(row.bytes, &key, 'O', 0);
  EXPECT_EQ(row.Text(0, 42), "12345678  CCCCCCCCCCCCCCCCCCCC999999ZZZZZZ");
  EXPECT_EQ(row.bytes[42], '\0');
  EXPECT_EQ(row.Written(), 42);
}

TEST(KeysSadTest, ANumberTheSixDigitsCannotHoldIsRefused) {
  // -99999 takes exactly six characters with its sign, so a check on the length of the text alone
  // would let it through.
  for (int32_t number : {1000000, -1, -99999}) {
    SalesAnalysisKey key = Sad("A", "B", "C", number, "D");
    Row row;
    EXPECT_EQ(AbortText([&] { KeysSAD(row.bytes, &key, 'O', 0); }), "Invalid key for KeysSAD")
        << number;
    // -1 shows that the number is checked before the first byte is written, so a refused key
    // leaves no half-built text.
    EXPECT_EQ(row.Written(), -1) << "the row is left alone";
  }
}

TEST(KeysSadTest, AnUnknownKeyIndexEndsTheProgram) {
  SalesAnalysisKey key = Sad("A", "B", "C", 1, "D");
  Row row;
  EXPECT_EQ(AbortText([&] { KeysSAD(row.bytes, &key, 'O', 2); }), "Invalid index for KeysSAD");
}

TEST(KeysSadTest, SplitsTheKeyTextIntoTheRecord) {
  Row row;
  // 43 bytes are the 42 characters and the terminator of the literal.
  std::memcpy(row.bytes, "AREA    T CODE                000042SUFFIX", 43);
  SalesAnalysisKey key{};
  // A value that the split has to overwrite, so the 42 below cannot be a leftover.
  key.number = -5;
  // Index 7 passes because the index is not refused when splitting, whereas building with index 2
  // ends the program. The padding blanks stay in the split fields.
  EXPECT_EQ(KeysSAD(row.bytes, &key, 'I', 7), nullptr);
  EXPECT_STREQ(key.part1, "AREA    ");
  EXPECT_STREQ(key.part2, "T ");
  EXPECT_STREQ(key.part3, "CODE                ");
  EXPECT_EQ(key.number, 42);
  EXPECT_STREQ(key.part5, "SUFFIX");
}

TEST(KeysCmiltTest, BuildsSplitsAndRefusesAnUnknownIndex) {
  BillLetterKey key{};
  std::snprintf(key.kind, sizeof key.kind, "S");
  std::snprintf(key.account, sizeof key.account, "CUST1");
  std::snprintf(key.letter, sizeof key.letter, "L123456789");
  std::snprintf(key.sequence, sizeof key.sequence, "7");
  Row row;
  EXPECT_EQ(KeysCMILT(row.bytes, &key, 'O', 1), row.bytes);
  // The widths are 1, 8, 10 and 3, so the text has 22 characters and its terminator is at byte 22.
  EXPECT_EQ(row.Text(0, 23), std::string("SCUST1   L1234567897  ") + '\0');
  EXPECT_EQ(row.Written(), 22);
  BillLetterKey back{};
  EXPECT_EQ(KeysCMILT(row.bytes, &back, 'I', 0), nullptr);
  EXPECT_STREQ(back.kind, "S");
  EXPECT_STREQ(back.account, "CUST1   ");
  EXPECT_STREQ(back.letter, "L123456789");
  EXPECT_STREQ(back.sequence, "7  ");
  EXPECT_EQ(AbortText([&] { KeysCMILT(row.bytes, &key, 'O', 2); }), "Invalid index for KeysCMILT");
}

// The conversion set-up tables' keys functions over one record of texts.
struct CurrencyCase {
  // Used for the expected abort messages and the name of the test instance, and it also selects
  // the field sizes, so it must match the function exactly.
  const char* name;
  char* (*keys)(char*, void*, char, int);
  // A null pointer ends the list early for keys with fewer than three fields.
  const char* fields[3];  // the key fields, in order
  const char* text;       // the key text built from them
};

class CurrencyKeysTest : public ::testing::TestWithParam<CurrencyCase> {};

// Fills a key record whose fields lie one after another as texts of 21, 21
// and 4 bytes (the layouts of fx_keys.h begin alike).
void Fill(char* record, const CurrencyCase& c, const int* sizes) {
  int at = 0;
  for (int i = 0; i < 3 && c.fields[i] != nullptr; ++i) {
    std::snprintf(record + at, static_cast<size_t>(sizes[i]), "%s", c.fields[i]);
    // Sizes include the terminator, so with 21, 21 and 4 the fields start at bytes 0, 21 and 42.
    at += sizes[i];
  }
}

TEST_P(CurrencyKeysTest, BuildsSplitsAndChecksIndexAndDirection) {
  const CurrencyCase& c = GetParam();
  // The second field of this key is a text of 3 characters, not 20, so its record needs a size of
  // 4 there.
  const bool balance = std::strcmp(c.name, "KeysCURRBH") == 0;
  const int sizes[3] = {21, balance ? 4 : 21, 4};
  alignas(8) char record[64] = {};
  Fill(record, c, sizes);
  Row row;
  EXPECT_EQ(c.keys(row.bytes, record, 'O', 0), row.bytes);
  const size_t n = std::strlen(c.text);
  EXPECT_EQ(row.Text(0, static_cast<int>(n) + 1), std::string(c.text) + '\0');
  EXPECT_EQ(row.Written(), static_cast<int>(n));
  alignas(8) char back[64] = {};
  EXPECT_EQ(c.keys(row.bytes, back, 'I', 0), nullptr);
  // Compares just the first field, which is 20 characters wide in these key texts; later fields
  // are not checked after the split.
  EXPECT_EQ(std::string(back, 20), std::string(c.text, 20));
  EXPECT_EQ(AbortText([&] { c.keys(row.bytes, record, 'O', 2); }),
            std::string("Invalid index for ") + c.name);
  // Unlike KeysSAD, these functions refuse a direction other than 'O' and 'I' instead of building
  // the text.
  EXPECT_EQ(AbortText([&] { c.keys(row.bytes, record, 'X', 0); }),
            std::string("Invalid mode for ") + c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, CurrencyKeysTest,
    ::testing::Values(
        CurrencyCase{
            "KeysCURRTB", KeysCURRTB, {"plsupp", nullptr, nullptr}, "plsupp              "},
        CurrencyCase{"KeysCURRD", KeysCURRD, {"round", nullptr, nullptr}, "round               "},
        CurrencyCase{"KeysCURRC",
                     KeysCURRC,
                     {"plitem", "balance_with_a_long_name", nullptr},
                     "plitem              balance_with_a_long_"},
        CurrencyCase{"KeysCURRJ",
                     KeysCURRJ,
                     {"a", "b", "001"},
                     "a                   b                   001"},
        CurrencyCase{
            "KeysCURRF", KeysCURRF, {"a", "b", "1"}, "a                   b                   1  "},
        CurrencyCase{"KeysCURRBD",
                     KeysCURRBD,
                     {"x", "y", "12"},
                     "x                   y                   12 "},
        CurrencyCase{
            "KeysCURRBH", KeysCURRBH, {"nlmast", "3", nullptr}, "nlmast              3  "}),
    [](const ::testing::TestParamInfo<CurrencyCase>& info) {
      return std::string(info.param.name);
    });

CurrencyAuditKey Audit(const std::string& value) {
  CurrencyAuditKey k{};
  std::snprintf(k.field1, sizeof k.field1, "A");
  std::snprintf(k.field2, sizeof k.field2, "B");
  std::snprintf(k.field3, sizeof k.field3, "CCC");
  std::snprintf(k.field4, sizeof k.field4, "plitem");
  std::snprintf(k.field5, sizeof k.field5, "balance");
  std::snprintf(k.field6, sizeof k.field6, "000001");
  std::snprintf(k.value, sizeof k.value, "%s", value.c_str());
  return k;
}

TEST(KeysCurraTest, AValueOf120CharactersIsSplitBetweenKeyText2AndTheTail) {
  std::string value;
  // The running alphabet makes a shifted split visible: character 100 is 'w', since 100 % 26 is
  // 22, and it must land at byte 185.
  for (int i = 0; i < 120; ++i) value += static_cast<char>('a' + i % 26);
  CurrencyAuditKey key = Audit(value);
  Row row;
  EXPECT_EQ(KeysCURRA(row.bytes, &key, 'O', 0), row.bytes);
  KeysCURRATail(row.bytes, &key, 'O');
  EXPECT_EQ(row.Text(0, 65),
            std::string("ABCCC             plitem              balance             000001") + '\0');
  // Key text 2 starts right after the terminator at byte 64. It repeats field4 in 20 characters
  // and adds the first 100 of the value, so it ends at byte 184; the tail holds the other 20 and
  // its terminator at byte 205.
  EXPECT_EQ(row.Text(65, 20), "plitem              ");
  EXPECT_EQ(row.Text(85, 100), value.substr(0, 100));
  EXPECT_EQ(row.Text(185, 21), value.substr(100) + '\0');
  EXPECT_EQ(row.Written(), 205) << "the columns from byte 206 are not touched";
  CurrencyAuditKey back{};
  KeysCURRA(row.bytes, &back, 'I', 0);
  KeysCURRATail(row.bytes, &back, 'I');
  EXPECT_EQ(std::string(back.value), value);
  EXPECT_STREQ(back.field3, "CCC             ");
  EXPECT_STREQ(back.field6, "000001");
}

TEST(KeysCurraTest, AShortValueLeavesAnEmptyTail) {
  CurrencyAuditKey key = Audit("short");
  Row row;
  KeysCURRA(row.bytes, &key, 'O', 0);
  KeysCURRATail(row.bytes, &key, 'O');
  EXPECT_EQ(row.bytes[185], '\0');
  CurrencyAuditKey back{};
  KeysCURRA(row.bytes, &back, 'I', 0);
  KeysCURRATail(row.bytes, &back, 'I');
  // The split keeps the padding of key text 2, so 5 characters come back as 100. The empty tail
  // adds nothing.
  EXPECT_EQ(std::string(back.value), "short" + std::string(95, ' '));
}

TEST(KeysCurraTest, IndexTwoGivesKeyText2AndIndexThreeEndsTheProgram) {
  CurrencyAuditKey key = Audit(std::string(110, 'v'));
  Row row;
  char* text2 = KeysCURRA(row.bytes, &key, 'O', 2);
  ASSERT_EQ(text2, row.bytes + 65);
  // The text ends after 20 + 100 characters, so its terminator is at byte 185, where the tail
  // begins. A tail written first would lose its first character to it; the last 10 characters of
  // this value are absent here.
  EXPECT_EQ(std::string(text2), "plitem              " + std::string(100, 'v'));
  EXPECT_EQ(AbortText([&] { KeysCURRA(row.bytes, &key, 'O', 3); }), "Invalid index for KeysCURRA");
  EXPECT_EQ(AbortText([&] { KeysCURRA(row.bytes, &key, 'R', 0); }), "Invalid mode for KeysCURRA");
}

TEST(KeysCurrencyPairTest, WriteForAnyDirectionButIAndNeverEndTheProgram) {
  for (auto keys : {KeysCUOP, KeysCUPAI}) {
    CurrencyPairKey key{};
    std::snprintf(key.first, sizeof key.first, "GBP");
    std::snprintf(key.second, sizeof key.second, "E");
    for (char direction : {'O', 'X', '\0'}) {
      Row row;
      // Index 99 is accepted, as this pair of functions does not check the index.
      EXPECT_EQ(keys(row.bytes, &key, direction, 99), row.bytes);
      EXPECT_EQ(row.Text(0, 7), std::string("GBPE  ") + '\0');
      EXPECT_EQ(row.Written(), 6);
    }
    Row row;
    std::memcpy(row.bytes, "USDEUR", 7);
    CurrencyPairKey back{};
    // Splitting returns the row buffer here, where the other keys functions return null.
    EXPECT_EQ(keys(row.bytes, &back, 'I', -4), row.bytes);
    EXPECT_STREQ(back.first, "USD");
    EXPECT_STREQ(back.second, "EUR");
  }
}

TEST(NltranExtensionKeyTest, KeysByThreeTextsOfTheBaseRow) {
  char a[403] = {};
  char b[403] = {};
  std::memcpy(a, "JOURNAL-0001", 12);
  std::memcpy(a + 371, "REF", 3);
  // Copies just the ten digits, which fill the third text at bytes 381 to 390. The zero bytes
  // after the shorter texts come out as blanks in the key.
  std::memcpy(a + 381, "0123456789XYZ", 10);
  std::memcpy(b, a, sizeof a);
  b[30] = 'Q';  // a byte outside the three texts
  b[200] = 'Q';
  const std::string key_a = NltranExtensionKey(a);
  EXPECT_EQ(key_a, "JOURNAL-0001        REF       0123456789");
  EXPECT_EQ(key_a.size(), 40u);
  EXPECT_EQ(std::string(NltranExtensionKey(b)), key_a);
  // Turns REF into RXF, inside the second text, so the key has to change.
  b[372] = 'X';
  EXPECT_NE(std::string(NltranExtensionKey(b)), key_a);
}

TEST(KeyBlockSizeTest, EveryKeysFunctionHasItsRecord) {
  EXPECT_EQ(fx_key_block_size("KeysSAD"), static_cast<int>(sizeof(SalesAnalysisKey)));
  EXPECT_EQ(fx_key_block_size("KeysCURRA"), static_cast<int>(sizeof(CurrencyAuditKey)));
  EXPECT_EQ(fx_key_block_size("KeysCUPAI"), static_cast<int>(sizeof(CurrencyPairKey)));
  // The literal sizes are fixed expectations: a change to one of these records has to be repeated
  // here.
  EXPECT_EQ(fx_key_block_size("KeysCEAUK1"), 738);
  EXPECT_EQ(fx_key_block_size("KeysCEAUVC"), 204);
  EXPECT_EQ(fx_key_block_size("KeysCEAUNOT"), 34);
  EXPECT_EQ(fx_key_block_size("KeysCEAH"), 70);
  // An unknown name and a null name both give -1, which cannot be mistaken for a size.
  EXPECT_EQ(fx_key_block_size("KeysNONE"), -1);
  EXPECT_EQ(fx_key_block_size(nullptr), -1);
}

}  // namespace
}  // namespace tp
