// Data-dictionary helpers: typed values, lookups, name checks, key captions
// and the dictionary browses.
#include "table/dict_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "fixtures/program_end.h"
#include "foundation/date_helpers.h"
#include "framework/browse_db.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "framework/screen_fixture.h"
#include "framework/settings.h"

namespace tp {
namespace {

// Runs `fn` with no screen driver and returns what it showed (pop-ups write
// their text to standard error then).
std::string Shown(const std::function<void()>& fn) {
  // The driver is removed before the capture begins. Captures do not nest, so `fn` must not start
  // one of its own.
  fw::use_screen_driver(nullptr);
  testing::internal::CaptureStderr();
  fn();
  std::string out = testing::internal::GetCapturedStderr();
  // Undoes the change of driver for whatever uses the screen next.
  fw::reset_screen();
  return out;
}

// A value's bytes: a text of `length` bytes (NUL-filled), or a binary number.
std::string Text(const std::string& s, int length) {
  std::string v = s;
  // Shorter texts are filled with NULs and longer ones are cut, so the result has exactly the
  // column's length.
  v.resize(static_cast<size_t>(length), '\0');
  return v;
}
// The bytes are those in memory, in the machine's own order, just as a row holds them. The type
// argument matters: a plain literal would give an int, and a column of 2 bytes needs int16_t.
template <typename T>
std::string Bin(T value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Builds a column on its own, without a table. The tests pass the address of the value itself, so
// no offset is set.
fw::DbColumn Column(int type, int length, int flags = 0) {
  fw::DbColumn c;
  c.name = "col";
  c.type = type;
  c.length = length;
  c.flags = flags;
  return c;
}

// ---------------------------------------------------------------------------
// Values as text

struct ToStringCase {
  const char* name;
  // The numeric type code that selects the format. Several codes can share one form: 7 is a day
  // number held as an int, 8 the same number held as text.
  int type;
  std::string value;
  int length;
  // The number of decimals as text; empty means that no number was given, so 1234.5 is shown as it
  // is and not as 1234.50.
  const char* precision;
  // The most characters to write, not counting the NUL; the buffer must be one byte larger.
  int size;
  // The expected return value: false for a type that cannot be formatted, which also gives an
  // empty text.
  bool known;
  std::string text;
};

// Expected texts with the words of the message catalogue.
std::string Words(const std::string& pattern) {
  // The case table holds message ids in place of the words, and they are replaced while the test
  // runs. The table is built before main starts, and the texts do not depend on the wording of the
  // messages.
  std::string out = pattern;
  for (const char* id : {"hours_word", "minutes_word", "seconds_word"}) {
    size_t p = out.find(id);
    // Replaces the first occurrence alone, which is enough because a pattern names each unit at
    // most once. The null after the id ends the argument list of fmsg.
    if (p != std::string::npos) out.replace(p, std::strlen(id), fw::fmsg(id, nullptr));
  }
  return out;
}

// Worked values: 3725 seconds are 3600 + 120 + 5, so 1 hour, 2 minutes and 5 seconds. 754 minutes
// are 12 * 60 + 34, shown as 12:34:00, and 45296 seconds are 43200 + 2040 + 56, shown as 12:34:56.
// Day 738916 is 30 days after 738886, hence 31/01/24. For type 5 the length chooses between float
// (4 bytes) and double (8).
const ToStringCase kToStringCases[] = {
    {"DayNumberZeroIsEmpty", 7, Bin<int32_t>(0), 4, "", 40, true, ""},
    {"NegativeDayNumberIsEmpty", 7, Bin<int32_t>(-5), 4, "", 40, true, ""},
    {"DayNumber", 7, Bin<int32_t>(738886), 4, "", 40, true, "01/01/24"},
    {"DayNumberAsText", 8, Text("738916", 7), 7, "", 40, true, "31/01/24"},
    {"SecondsAsDuration", 11, Bin<int32_t>(3725), 4, "", 80, true,
     "1 hours_word 2 minutes_word 5 seconds_word"},
    {"MinutesAsDuration", 58, Bin<int32_t>(125), 4, "", 80, true, "2 hours_word 5 minutes_word"},
    {"TimeOfDayInMinutes", 59, Bin<int32_t>(754), 4, "", 40, true, "12:34:00"},
    {"TimeInSeconds", 9, Bin<int32_t>(45296), 4, "", 40, true, "12:34:56"},
    {"TimeAsText", 10, Text("45296", 6), 6, "", 40, true, "12:34:56"},
    {"BlankTimeText", 10, Text("", 6), 6, "", 40, true, ""},
    {"DoubleWithPrecision", 5, Bin(1234.5), 8, "2", 40, true, "1234.50"},
    {"DoubleWithoutPrecision", 5, Bin(1234.5), 8, "", 40, true, "1234.5"},
    {"FloatColumn", 5, Bin(2.5f), 4, "1", 40, true, "2.5"},
    {"LongInt", 3, Bin<int32_t>(-42), 4, "", 40, true, "-42"},
    {"ShortInt", 51, Bin<int16_t>(-7), 2, "", 40, true, "-7"},
    {"Int", 52, Bin<int32_t>(123456), 4, "", 40, true, "123456"},
    {"TextKeepsItsBlanks", 1, "AB  ", 4, "", 40, true, "AB  "},
    {"TextStopsAtItsNul", 1, Text("AB", 10) + "XYZ", 10, "", 40, true, "AB"},
    {"TextOfLengthZeroRunsToItsNul", 1, Text("ABCDEFGH", 9), 0, "", 40, true, "ABCDEFGH"},
    {"TextIsCutToTheSize", 1, "ABCDEFGHIJ", 10, "", 4, true, "ABCD"},
    {"NumberIsCutToTheSize", 52, Bin<int32_t>(123456), 4, "", 3, true, "123"},
    {"YesNo", 2, "Y", 1, "", 40, true, "Y"},
    {"DateText", 53, Text("1/3/24", 11), 11, "", 40, true, "1/3/24"},
    {"UnknownType", 6, Bin(1.0), 8, "", 40, false, ""},
};

class DbValToStringTest : public ::testing::TestWithParam<ToStringCase> {};

TEST_P(DbValToStringTest, FormatsByType) {
  const ToStringCase& c = GetParam();
  // The buffer has just the one byte more that the NUL needs. The filler means a missing NUL is
  // not hidden by bytes that happen to be zero.
  std::vector<char> out(static_cast<size_t>(c.size) + 1, '@');
  EXPECT_EQ(DbValToString(out.data(), c.value.data(), c.type, c.length, c.precision, c.size),
            c.known);
  EXPECT_EQ(std::string(out.data()), Words(c.text));
}

// The name of the case becomes part of the test's name, so within a table the names must differ
// and hold no blanks.
INSTANTIATE_TEST_SUITE_P(Types, DbValToStringTest, ::testing::ValuesIn(kToStringCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds the expected text straight from the message calls, without the replacing helper above. It
// also shows that a duration needs no precision: null is passed for it.
TEST(DbValuesTest, DurationTextsUseTheWordMessages) {
  char out[100];
  int32_t seconds = 3725;
  ASSERT_TRUE(DbValToString(out, &seconds, 11, 4, nullptr, 99));
  std::string want = std::string("1 ") + fw::fmsg("hours_word", nullptr) + " 2 " +
                     fw::fmsg("minutes_word", nullptr) + " 5 " + fw::fmsg("seconds_word", nullptr);
  EXPECT_EQ(std::string(out), want);
  EXPECT_NE(want.find("hours"), std::string::npos);  // the catalogue has the words
}

struct ExternalCase {
  const char* name;
  int type;
  // 1 marks a text column that holds the code of a period unit, which is shown as the unit's text
  // and not as the code.
  int unit_flag;
  std::string value;
  int length;
  const char* precision;
  // Tells what to show for a value that has no display text: 1 gives the text of the
  // "unknown_value" message, 0 an empty one.
  int unknown_flag;
  // The expected return value. An empty date or an empty unit code counts as shown, although its
  // text is empty.
  bool shown;
  std::string text;  // "unknown_value" stands for that message's text
};

// The flag for unknown values is set in the two empty cases as well: they must still give an empty
// text, so an empty value is not an unknown one. Code "009" has no unit and is refused.
const ExternalCase kExternalCases[] = {
    {"NumberInLocalFormat", 5, 0, Bin(1234567.5), 8, "2", 0, true, "1,234,567.50"},
    {"NegativeInt", 52, 0, Bin<int32_t>(-1234), 4, "", 0, true, "-1,234"},
    {"YesAsFirstLetterOfTheMessage", 2, 0, "Y", 1, "", 0, true, "Y"},
    {"NoAsFirstLetterOfTheMessage", 2, 0, "N", 1, "", 0, true, "N"},
    {"DayNumber", 7, 0, Bin<int32_t>(738886), 4, "", 0, true, "01/01/24"},
    {"EmptyDate", 7, 0, Bin<int32_t>(0), 4, "", 1, true, ""},
    {"DateTextInDisplayForm", 53, 0, Text("1/3/24", 11), 11, "", 0, true, "01/03/24"},
    {"Text", 1, 0, Text("Widget", 10), 10, "", 0, true, "Widget"},
    {"UnknownTypeWithFallback", 6, 0, Bin(1.0), 8, "", 1, false, "unknown_value"},
    {"UnknownTypeWithoutFallback", 6, 0, Bin(1.0), 8, "", 0, false, ""},
    {"EmptyUnitCode", 1, 1, Text("", 4), 4, "", 1, true, ""},
    {"UnknownUnitCode", 1, 1, Text("009", 4), 4, "", 1, false, "unknown_value"},
};

class DbValToExternalTest : public ::testing::TestWithParam<ExternalCase> {};

TEST_P(DbValToExternalTest, ShowsTheDisplayText) {
  const ExternalCase& c = GetParam();
  char out[81];
  std::string shown = Shown([&] {
    // The expectation stands inside the captured function, because the result and the pop-up text
    // both come from this one call.
    EXPECT_EQ(DbValToExternal(out, c.value.data(), c.type, c.unit_flag, c.length, c.precision, 80,
                              c.unknown_flag),
              c.shown);
  });
  // Just the marker text is replaced by the message; the other expected texts are compared as they
  // stand in the table.
  std::string want = c.text == "unknown_value" ? fw::fmsg("unknown_value", nullptr) : c.text;
  EXPECT_EQ(std::string(out), want);
  EXPECT_EQ(shown, "") << "nothing pops up while values are shown";
}

INSTANTIATE_TEST_SUITE_P(Types, DbValToExternalTest, ::testing::ValuesIn(kExternalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DbValuesTest, PeriodUnitColumnsShowTheirUnitText) {
  char out[41];
  std::string code = Text("003", 4);
  std::string want = period_unit_text("003");
  // An empty unit text would make the comparison below prove nothing, so the test stops here if
  // the code has none.
  ASSERT_FALSE(want.empty());
  EXPECT_TRUE(DbValToExternal(out, code.data(), 1, 1, 4, "", 40, 1));
  EXPECT_EQ(std::string(out), want);
  // A null value is answered like an unknown one: false, with the message text in the buffer.
  EXPECT_FALSE(DbValToExternal(out, nullptr, 1, 0, 4, "", 40, 1));
  EXPECT_STREQ(out, fw::fmsg("unknown_value", nullptr));
}

// ---------------------------------------------------------------------------
// Conversion between stored and display texts

struct ConvertCase {
  const char* name;
  int type;
  // 'O' turns a stored text into its display form, 'I' an entered text into its stored form.
  char direction;
  const char* in;
  bool ok;
  const char* out;      // when ok
  const char* message;  // shown when refused (a message id)
};

// Entering a number removes blanks, thousands commas and trailing zeros: " 1,234.50 " becomes
// "1234.5". Dates come out in the form dd/mm/yy in both directions, with "1.3.2024" becoming
// "01/03/24". Type 4 is copied like a text, so "1234" gets no comma, unlike the same digits in a
// number column.
const ConvertCase kConvertCases[] = {
    {"NumberToDisplay", 5, 'O', "1234567.25", true, "1,234,567.25", nullptr},
    {"IntToDisplay", 3, 'O', "-1234", true, "-1,234", nullptr},
    {"NumberFromDisplay", 5, 'I', " 1,234.50 ", true, "1234.5", nullptr},
    {"IntFromDisplay", 52, 'I', "12,345", true, "12345", nullptr},
    {"BadNumberFromDisplay", 5, 'I', "12x", false, nullptr, "invalid_number"},
    {"DateToDisplay", 8, 'O', "1/3/24", true, "01/03/24", nullptr},
    {"DateFromDisplay", 7, 'I', "1.3.2024", true, "01/03/24", nullptr},
    {"BadDate", 53, 'I', "31/02/24", false, nullptr, "invalid_date"},
    {"BlankDateStaysEmpty", 7, 'O', "", true, "", nullptr},
    {"YesFromDisplay", 2, 'I', "y", true, "Y", nullptr},
    {"NoFromDisplay", 2, 'I', "n", true, "N", nullptr},
    {"TextIsCopied", 1, 'I', " a b ", true, " a b ", nullptr},
    {"ShortTextIsATextNotANumber", 4, 'O', "1234", true, "1234", nullptr},
    {"TimeIsCopied", 9, 'O', "12:34:56", true, "12:34:56", nullptr},
    {"UnknownType", 6, 'O', "1", false, nullptr, "cannot_valid_dbtype"},
};

class DbValConvertTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(DbValConvertTest, ConvertsByType) {
  const ConvertCase& c = GetParam();
  char out[100] = "untouched";
  bool ok = false;
  // The result is carried out of the lambda so that it can be checked together with the captured
  // text.
  std::string shown = Shown([&] { ok = DbValConvert(out, c.in, c.type, c.direction); });
  EXPECT_EQ(ok, c.ok);
  if (c.ok) {
    EXPECT_STREQ(out, c.out);
    EXPECT_EQ(shown, "");
  } else {
    // The message is formatted with the entered text as its argument. It is searched for rather
    // than compared whole, since the pop-up may write more than that.
    std::string first_line = fw::fmsg(c.message, c.in, nullptr);
    EXPECT_NE(shown.find(first_line), std::string::npos) << shown;
  }
}

INSTANTIATE_TEST_SUITE_P(Types, DbValConvertTest, ::testing::ValuesIn(kConvertCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Input and output may be the same buffer. The result can be longer than the input, here 7
// characters after 6, so the buffer must have room for the commas.
TEST(DbValuesTest, ConvertWorksInPlace) {
  char buf[64] = "1234.5";
  ASSERT_TRUE(DbValConvert(buf, buf, 5, 'O'));
  EXPECT_STREQ(buf, "1,234.5");
}

struct EditCase {
  const char* name;
  fw::DbColumn column;
  std::string value;
  // Unlike the two functions above, DbValToEdit takes its precision as a number and not as text.
  int precision;
  bool ok;
  std::string text;
};

// 2.5 with no decimals gives "2", not "3": a half goes to the even digit here, whereas
// CompareDbVal below rounds it away from zero. A date text that is no date is handed over
// unchanged and still counts as a success. A duration has no entry form, so it is refused with an
// empty text.
const EditCase kEditCases[] = {
    {"Text", Column(1, 8), Text("Widget", 8), 0, true, "Widget"},
    {"LongTextIsCutTo200", Column(1, 250), std::string(250, 'x'), 0, true, std::string(200, 'x')},
    {"Double", Column(5, 8), Bin(2.0 / 3.0), 6, true, "0.666667"},
    {"DoubleNoDecimals", Column(5, 8), Bin(2.5), 0, true, "2"},
    {"LongInt", Column(3, 4), Bin<int32_t>(-9), 0, true, "-9"},
    {"Int", Column(52, 4), Bin<int32_t>(77), 0, true, "77"},
    {"DayNumber", Column(7, 4), Bin<int32_t>(738886), 0, true, "01/01/24"},
    {"DayNumberText", Column(8, 7), Text("738886", 7), 0, true, "01/01/24"},
    {"Time", Column(9, 4), Bin<int32_t>(3600), 0, true, "01:00:00"},
    {"DateTextBecomesADate", Column(53, 11), Text("1/3/2024", 11), 0, true, "01/03/24"},
    {"DateTextThatIsNoDate", Column(53, 11), Text("soon", 11), 0, true, "soon"},
    {"Duration", Column(11, 4), Bin<int32_t>(60), 0, false, ""},
};

class DbValToEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(DbValToEditTest, FormatsForAnEntryField) {
  const EditCase& c = GetParam();
  // Room for the longest result, 200 characters, and its NUL; a wider column is cut to that.
  char out[201];
  EXPECT_EQ(DbValToEdit(c.column, out, c.value.data(), c.precision), c.ok);
  EXPECT_EQ(std::string(out), c.text);
}

INSTANTIATE_TEST_SUITE_P(Types, DbValToEditTest, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Comparison

struct CompareCase {
  const char* name;
  fw::DbColumn column;
  std::string a, b;
  // Both doubles are rounded to this many decimals before they are compared; -1 compares them as
  // they are.
  int precision;
  // Applies to texts: true keeps upper and lower case apart, false ignores the difference.
  bool exact;
  int sign;
};

// 1.005 is stored slightly below its decimal value, yet at 2 decimals it must round up to 1.01 and
// so differ from 1.0. The largest and the smallest int must be compared and not subtracted, since
// their difference overflows. As dates 01/02/24 is after 31/01/24, although it sorts before it as
// a text. Types without a comparison count as equal.
const CompareCase kCompareCases[] = {
    {"DoublesEqualAtTheirPrecision", Column(5, 8), Bin(1.004), Bin(1.0), 2, false, 0},
    {"DoublesUnrounded", Column(5, 8), Bin(1.004), Bin(1.0), -1, false, 1},
    {"DoublesRoundHalfAway", Column(5, 8), Bin(1.005), Bin(1.0), 2, false, 1},
    {"DoubleBelow", Column(5, 8), Bin(-3.0), Bin(2.0), 2, false, -1},
    {"TextIgnoresCase", Column(1, 6), Text("abc", 6), Text("ABC", 6), 0, false, 0},
    {"TextExactCase", Column(1, 6), Text("abc", 6), Text("ABC", 6), 0, true, 1},
    {"TextOnlyItsLength", Column(1, 3), "ABCx", "ABCy", 0, false, 0},
    {"TerminatedTextExact", Column(1, 6, fw::kColumnTerminated), Text("AB", 6), Text("AC", 6), 0,
     true, -1},
    {"DateTextAsText", Column(8, 7), Text("738887", 7), Text("738886", 7), 0, false, 1},
    {"Ints", Column(52, 4), Bin<int32_t>(-5), Bin<int32_t>(3), 0, false, -1},
    {"LongIntsFarApart", Column(3, 4), Bin<int32_t>(INT32_MAX), Bin<int32_t>(INT32_MIN), 0, false,
     1},
    {"DayNumbers", Column(7, 4), Bin<int32_t>(738886), Bin<int32_t>(738886), 0, false, 0},
    {"DateTextsByDayNumber", Column(53, 11), Text("01/02/24", 11), Text("31/01/24", 11), 0, false,
     1},
    {"OtherTypesAreEqual", Column(11, 4), Bin<int32_t>(1), Bin<int32_t>(2), 0, false, 0},
};

class CompareDbValTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareDbValTest, ComparesByType) {
  const CompareCase& c = GetParam();
  int r = CompareDbVal(c.column, c.a.data(), c.b.data(), c.precision, c.exact);
  // Just the sign of the result is specified, so it is reduced to -1, 0 or 1 before it is
  // compared.
  EXPECT_EQ((r > 0) - (r < 0), c.sign);
  int back = CompareDbVal(c.column, c.b.data(), c.a.data(), c.precision, c.exact);
  // Exchanging the values must reverse the sign; a comparison that fails this would give a sort no
  // stable order.
  EXPECT_EQ((back > 0) - (back < 0), -c.sign);
}

INSTANTIATE_TEST_SUITE_P(Types, CompareDbValTest, ::testing::ValuesIn(kCompareCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Checks of typed values

struct CheckCase {
  const char* name;
  fw::DbColumn column;
  const char* text;
  // The id of the message that refuses the text. Null means the text is valid, so this one field
  // also gives the expected return value.
  const char* message;  // null: valid
};

// "ABCDE   " has eight characters but fits a column of five, because trailing blanks do not count.
// A text that is no number at all gets the same message in an int column as one with decimals.
// 29/02/24 is valid because 2024 is a leap year. For dates just the first eight characters are
// looked at, so "xyz" after them does no harm.
const CheckCase kCheckCases[] = {
    {"TextWithinItsLength", Column(1, 5), "ABCDE   ", nullptr},
    {"TextTooLong", Column(1, 5), "ABCDEF", "too_many_characters"},
    {"WholeNumber", Column(52, 4), "-12", nullptr},
    {"DecimalsInAnInt", Column(3, 4), "1.5", "too_many_dec"},
    {"NoNumberInAnInt", Column(52, 4), "abc", "too_many_dec"},
    {"DisplayNumber", Column(5, 8), "1,234.50", nullptr},
    {"BadNumber", Column(5, 8), "1.2.3", "invalid_number"},
    {"Date", Column(7, 4), "29/02/24", nullptr},
    {"DateInTheFirstEightCharacters", Column(53, 11), "01/03/24xyz", nullptr},
    {"NoDate", Column(8, 7), "31/02/24", "invalid_date"},
    {"OtherType", Column(9, 4), "12:00", "cannot_valid_dbtype"},
};

class CheckDbValueTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckDbValueTest, ChecksAndShowsTheMessageWhenAsked) {
  const CheckCase& c = GetParam();
  bool ok = false;
  // With the last argument true a refusal is shown as a message as well as returned.
  std::string shown = Shown([&] { ok = CheckDbValue(c.column, c.text, true); });
  EXPECT_EQ(ok, c.message == nullptr);
  if (c.message) {
    EXPECT_NE(shown.find(fw::fmsg(c.message, c.text, nullptr)), std::string::npos) << shown;
  } else {
    EXPECT_EQ(shown, "");
  }
  // The second run asks for silence: it must give the same answer and show nothing, even for a
  // text that is refused.
  std::string silent = Shown([&] { EXPECT_EQ(CheckDbValue(c.column, c.text, false), ok); });
  EXPECT_EQ(silent, "");
}

INSTANTIATE_TEST_SUITE_P(Types, CheckDbValueTest, ::testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Row differences

// A description of 40-byte rows: a terminated text, a padded text, an int.
fw::DbDescription RowDescription() {
  fw::DbDescription d;
  d.name = "rows";
  d.reclen = 40;
  // The values are name, type, offset, length and flags. The columns cover bytes 0 to 11, 12 to 19
  // and 20 to 23, so bytes 24 to 39 of the row belong to no column; a test below relies on that
  // gap.
  fw::DbColumn name{"name", 1, 0, 12, fw::kColumnTerminated};
  fw::DbColumn code{"code", 1, 12, 8, 0};
  fw::DbColumn qty{"qty", 52, 20, 4, 0};
  d.columns = {name, code, qty};
  return d;
}

std::string Row(const std::string& name, const std::string& code, int32_t qty) {
  std::string row(40, '\0');
  // Each text is cut to the width of its column so that it cannot run into the next one; what it
  // does not fill stays NUL.
  std::memcpy(row.data(), name.data(), std::min<size_t>(name.size(), 12));
  std::memcpy(row.data() + 12, code.data(), std::min<size_t>(code.size(), 8));
  // Copied as bytes to the offset the description gives for the int column.
  std::memcpy(row.data() + 20, &qty, 4);
  return row;
}

TEST(RecordsDifferTest, BytesAfterATextsTerminatorDoNotCount) {
  fw::DbDescription d = RowDescription();
  // The length is given because the text holds a NUL: built from the literal alone, the string
  // would end after "AB" and the two rows would be equal.
  std::string a = Row(std::string("AB\0XXXX", 7), "C1", 5);
  std::string b = Row(std::string("AB\0YYYY", 7), "C1", 5);
  // -1 compares all columns; any other number is the index of the one column to compare.
  EXPECT_FALSE(RecordsDiffer(d, -1, a.data(), b.data()));
  EXPECT_FALSE(RecordsDiffer(d, 0, a.data(), b.data()));
  // The padded text column too compares as a text up to its terminator.
  std::string c = Row("AB", std::string("C1\0Z", 4), 5);
  // The temporary row lives until the end of the full expression, so its data may be used in the
  // call but must not be kept.
  EXPECT_FALSE(RecordsDiffer(d, -1, Row("AB", "C1", 5).data(), c.data()));
}

TEST(RecordsDifferTest, AnyColumnOrTheOneAskedFor) {
  fw::DbDescription d = RowDescription();
  std::string a = Row("AB", "C1", 5);
  std::string b = Row("AB", "C1", 6);
  EXPECT_TRUE(RecordsDiffer(d, -1, a.data(), b.data()));
  // Column 2 is the int, where the rows differ; column 0 is the name, which is the same in both.
  EXPECT_TRUE(RecordsDiffer(d, 2, a.data(), b.data()));
  EXPECT_FALSE(RecordsDiffer(d, 0, a.data(), b.data()));
  EXPECT_TRUE(RecordsDiffer(d, 0, Row("AB", "", 5).data(), Row("AC", "", 5).data()));
  EXPECT_FALSE(RecordsDiffer(d, -1, a.data(), a.data()));
  // Bytes outside every column differ the rows, but no column differs.
  std::string e = a;
  // Byte 30 is beyond the last column, which ends at byte 23.
  e[30] = 'x';
  EXPECT_FALSE(RecordsDiffer(d, -1, a.data(), e.data()));
}

TEST(RecordsDifferTest, LongPaddedTextColumnsDifferByTheirBytes) {
  // A column without the terminated flag, 1200 bytes wide.
  fw::DbColumn wide{"notes", 1, 0, 1200, 0};
  std::string a(1200, ' '), b(1200, ' ');
  a[0] = b[0] = 'A';
  // Byte 2 is a blank in one value and a NUL in the other, with the same text before it and blanks
  // after it.
  b[2] = '\0';
  EXPECT_TRUE(ColumnsDiffer(wide, a.data(), b.data()));
  wide.flags = fw::kColumnTerminated;
  // Both values now end after their first letter. Byte 2 still differs, but with the flag set it
  // lies behind the terminator and no longer counts.
  a[1] = b[1] = '\0';
  EXPECT_FALSE(ColumnsDiffer(wide, a.data(), b.data()));
}

// ---------------------------------------------------------------------------
// Small tables

TEST(DictHelpersTest, DisplayWidths) {
  // Five groups can be read from the table: one character for types 2 and 50, 5 for whole numbers,
  // 15 for other numbers, 8 for dates, and for texts their own length up to 78, so 200 gives 78.
  // The last two types shown fall back to the column's length.
  struct {
    int type, length, width;
  } cases[] = {{2, 1, 1},   {50, 9, 1}, {3, 4, 5},   {4, 8, 5},    {51, 2, 5}, {52, 4, 5},
               {5, 8, 15},  {6, 8, 15}, {12, 4, 15}, {60, 8, 15},  {7, 4, 8},  {8, 7, 8},
               {53, 11, 8}, {57, 4, 8}, {1, 30, 30}, {1, 200, 78}, {9, 4, 4},  {58, 4, 4}};
  for (auto& c : cases) {
    EXPECT_EQ(db_display_width(c.type, c.length), c.width) << c.type << "/" << c.length;
  }
}

// Table and column decide together: "price_unit" is a unit in rb_equipment but not in
// rb_meter_card, and "charge_lag_unit" is none under pr_charge. Blanks after either name are
// ignored, as the rb_system case shows.
TEST(DictHelpersTest, PeriodUnitColumnsOfTheResourceTables) {
  struct {
    const char* table;
    const char* column;
    bool unit;
  } cases[] = {
      {"rb_price_category", "allow_period_unit", true},
      {"rb_allowed_usage", "average_period_unit", true},
      {"rb_equipment", "buy_period_unit", true},
      {"rb_equipment", "price_unit", true},
      {"rb_charge", "charge_lag_unit", true},
      {"rb_charge", "charge_term_unit", true},
      {"rb_charge", "invoice_lag_unit", true},
      {"rb_charge", "price_period_unit", true},
      {"rb_charge", "charge_period_unit", true},
      {"rb_meter_card", "charge_period_unit", true},
      {"rb_contract", "effective_unit", true},
      {"rb_contract", "renewal_notice_unit", true},
      {"rb_contract", "renewal_term_unit", true},
      {"rb_inv_def", "frequency_unit", true},
      {"rb_usage_type", "tolerance_unit", true},
      {"rb_component", "warranty_term_unit", true},
      {"rb_model", "warranty_term_unit", true},
      {"rb_system  ", "warranty_term_unit  ", true},
      {"rb_meter_card", "price_unit", false},
      {"rb_contract", "frequency_unit", false},
      {"pr_charge", "charge_lag_unit", false},
      {"rb_charge", "charge_lag", false},
      {"", "", false},
  };
  for (auto& c : cases)
    EXPECT_EQ(rb_unit_column(c.table, c.column), c.unit) << c.table << "." << c.column;
}

// ---------------------------------------------------------------------------
// Lookups and checks over a company's dictionary

// Test tables: an item table whose primary key is its second key, a table
// whose keys all take duplicates, and three definitions sharing one file.
constexpr const char* kDefinitions[] = {
    R"(table dhitem
description Dictionary helper items
file dhitem.m
dirkey WORKDD
reclen 64
column grp        1  0  4
column code       1  4 10
column long_name  1 14 20 terminated
column qty       52 34  4
column amount     5 38  8
column day_no     7 46  4
column label      1 50 10
key by_grp  duplicates grp
key by_code unique     grp code
key by_name duplicates long_name
)",
    R"(table dhunique
description Keys marked unique
file dhunique.m
dirkey WORKDD
keykind 0
reclen 8
column a 1 0 4
column b 1 4 4
key by_a duplicates a
key by_b unique b
)",
    R"(table dhnokey
file dhnokey.m
dirkey WORKDD
keykind 0
reclen 8
column a 1 0 8
key by_a duplicates a
)",
    R"(table dhdup_s
file dhdup.m
type S
dirkey WORKDD
reclen 8
column a 1 0 8
key by_a unique a
)",
    R"(table dhdup_a
file dhdup.m
type A
dirkey AUFILESDD
reclen 8
column a 1 0 8
key by_a unique a
)",
    R"(table dhdup_t
description Work copy
file dhdup.m
type T
dirkey WORKDD
reclen 8
column a 1 0 8
key by_a unique a
)",
};

void StoreDefinitions() {
  std::vector<fw::DbDefinition> defs;
  // Three of the definitions name the file dhdup.m: dhdup_s and dhdup_t share the directory key
  // WORKDD and differ by their type, while dhdup_a has another directory key. The lookups below
  // are built on that overlap.
  for (const char* text : kDefinitions) {
    fw::DbDefinition def;
    std::string error;
    // A failed assertion leaves this function but not its caller, so the tests then run without
    // the definitions and fail on their own checks.
    ASSERT_TRUE(fw::parse_definition(text, &def, &error)) << error;
    defs.push_back(def);
  }
  std::string error;
  // The definitions are stored in one call, after all of them have been parsed, so a faulty text
  // leaves the dictionary as it was.
  ASSERT_TRUE(fw::dictionary_store(defs, &error)) << error;
}

// One company for the whole suite: its tests only read the dictionary.
class DictLookupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Created once, before the first test of the suite. A test added here must not change the
    // dictionary, because the others would see the change.
    company_ = std::make_unique<tptest::TestCompany>();
    // No assertion is made here; SetUp reports a company that could not be made, with its error,
    // in each test.
    if (company_->ok()) StoreDefinitions();
  }
  // Releases the company after the last test instead of leaving it to the end of the program.
  static void TearDownTestSuite() { company_.reset(); }
  void SetUp() override { ASSERT_TRUE(company_->ok()) << company_->error(); }
  // Some of the tests replace the screen driver through Shown, so the screen is put back after
  // each of them.
  void TearDown() override { fw::reset_screen(); }

  static std::unique_ptr<tptest::TestCompany> company_;
};

std::unique_ptr<tptest::TestCompany> DictLookupTest::company_;

// The dictionary name in a table-of-tables row.
std::string RowName(const char* row) { return std::string(row, strnlen(row, 21)); }

// The table of tables read by its file-name key, on both engines.
class FindTableDefTest : public tptest::EngineTest {};

TEST_P(FindTableDefTest, TakesTheDefinitionOfItsDirectory) {
  StoreDefinitions();
  int h = OpenDictTable(kDictTables, 0);
  ASSERT_GE(h, 0);
  char row[fw::kDictTableRowLength] = {};
  // Two definitions fit this file and directory, dhdup_s and dhdup_t. The one of type T is passed
  // over, which leaves a single answer.
  EXPECT_EQ(FindTableDef(h, "dhdup.m", "WORKDD", row), 1);
  EXPECT_EQ(RowName(row), "dhdup_s");  // the type T definition does not count
  EXPECT_EQ(FindTableDef(h, "dhdup.m", "AUFILESDD", row), 1);
  EXPECT_EQ(RowName(row), "dhdup_a");
  // Without a directory any definition of the file is taken, provided there is just one.
  EXPECT_EQ(FindTableDef(h, "dhitem.m", nullptr, row), 1);
  EXPECT_EQ(RowName(row), "dhitem");
  // A blank directory counts as none, and the row may be null if the caller wants the answer
  // alone.
  EXPECT_EQ(FindTableDef(h, "dhitem.m", "   ", nullptr), 1);
  // The filler shows that a lookup which finds nothing leaves the caller's row alone, so after an
  // answer of 0 the row must not be read as a result.
  std::memset(row, 'x', sizeof row);
  EXPECT_EQ(FindTableDef(h, "dhitem.m", "AUFILESDD", row), 0);
  EXPECT_EQ(row[0], 'x');
  EXPECT_EQ(FindTableDef(h, "nothing.m", nullptr, row), 0);
  // Without a directory both dhdup_s and dhdup_a fit. The function does not choose between them
  // but ends the program, so a caller that may meet a shared file name has to pass the directory.
  fw::ProgramEnd end = tptest::program_end([&] { FindTableDef(h, "dhdup.m", nullptr, row); });
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.message, "More than 1 table definition for dhdup.m");
  fw::dbi_close(h);
}

INSTANTIATE_TEST_SUITE_P(Engines, FindTableDefTest, tptest::AllEngines(), tptest::EngineParamName);

TEST_F(DictLookupTest, DescribeTableEndsTheProgramForAnUnknownTable) {
  DescriptionPtr d = DescribeTable("dhitem", "test");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->columns.size(), 7u);
  // An unknown table ends the program instead of answering null, so callers need not test the
  // pointer. CheckTable is the function for names that may be wrong.
  fw::ProgramEnd end = tptest::program_end([] { DescribeTable("nosuch", "test"); });
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.message, fw::fmsg("db_describe_failed", "nosuch", nullptr));
}

TEST_F(DictLookupTest, DescriptionText) {
  EXPECT_STREQ(table_description_text("dhitem"), "Dictionary helper items");
  // A table without a description and an unknown table both give an empty text, so the answer
  // cannot be used to test whether a table exists.
  EXPECT_STREQ(table_description_text("dhnokey"), "");
  EXPECT_STREQ(table_description_text("nosuch"), "");
}

TEST_F(DictLookupTest, OpenDictTableOpensTheFourDictionaryTables) {
  for (int which : {kDictTables, kDictColumns, kDictKeys, kDictJoins}) {
    int h = OpenDictTable(which, 0);
    EXPECT_GE(h, 0) << which;
    // Just a handle that was opened is closed; a negative one is the failure already reported
    // above.
    if (h >= 0) fw::dbi_close(h);
  }
  // A number other than those of the four tables gives a negative handle and does not end the
  // program.
  EXPECT_LT(OpenDictTable(5, 0), 0);
  EXPECT_TRUE(db_sql_available());
}

TEST_F(DictLookupTest, PrimaryKeyByKeyKind) {
  DescriptionPtr item = DescribeTable("dhitem", "test");
  // The key is chosen from the definition's key kind and flags, not by its position: by_grp comes
  // first in dhitem but takes duplicates, so the second key is the primary one.
  const fw::DbKey* key = PrimaryKeyDef(*item, "test");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->name, "by_code");  // the first key without duplicates
  int offset = -1, length = -1, count = -1;
  PrimaryKeyProperties(*item, &offset, &length, &count);
  // by_code begins with grp at offset 0, and its length is the sum of its parts: 4 + 10 = 14.
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(length, 14);
  EXPECT_EQ(count, 2);
  // Each of the three results can be left out by passing null.
  PrimaryKeyProperties(*item, nullptr, &length, nullptr);
  EXPECT_EQ(length, 14);

  DescriptionPtr unique = DescribeTable("dhunique", "test");
  EXPECT_EQ(PrimaryKeyDef(*unique, nullptr)->name, "by_b");  // the first marked unique
  PrimaryKeyProperties(*unique, &offset, nullptr, nullptr);
  // by_b covers the second column, which starts at byte 4.
  EXPECT_EQ(offset, 4);

  DescriptionPtr none = DescribeTable("dhnokey", "test");
  // Null as the second argument asks for a null answer when there is no primary key. With a name
  // given, the program ends and the message carries that name.
  EXPECT_EQ(PrimaryKeyDef(*none, nullptr), nullptr);
  fw::ProgramEnd end = tptest::program_end([&] { PrimaryKeyDef(*none, "Fxi"); });
  EXPECT_EQ(end.message, "failed to find primary key in Fxi");
  // This function has no quiet form: a table without a primary key ends the program.
  end = tptest::program_end([&] { PrimaryKeyProperties(*none, &offset, nullptr, nullptr); });
  EXPECT_EQ(end.status, 1);

  // Works on a copy, as the description behind the pointer may be shared with other users.
  fw::DbDescription broken = *item;
  // Key 1 is the primary key, so the bad part is sure to be met: 99 is no index into the seven
  // columns.
  broken.keys[1].parts = {99};
  end = tptest::program_end([&] { PrimaryKeyProperties(broken, &offset, nullptr, nullptr); });
  EXPECT_EQ(end.message, "PrimaryKeyProperties can't find column");
}

TEST_F(DictLookupTest, ColumnsOfKeysAndTables) {
  DescriptionPtr d = DescribeTable("dhitem", "test");
  const fw::DbKey& by_code = d->keys[1];
  EXPECT_TRUE(KeyHasColumn("code", by_code, *d));
  // Blanks after the column name are ignored, so a padded name from a row can be passed as it is.
  EXPECT_TRUE(KeyHasColumn("grp  ", by_code, *d));
  EXPECT_FALSE(KeyHasColumn("qty", by_code, *d));

  const fw::DbColumn* c = nullptr;
  int index = -1;
  EXPECT_TRUE(find_column(*d, "amount ", &c, &index));
  // Columns are counted from 0 in the order of the definition: grp, code, long_name, qty, amount.
  EXPECT_EQ(index, 4);
  EXPECT_EQ(c->type, 5);
  // Both results may be null when just the existence of the column is asked for.
  EXPECT_TRUE(find_column(*d, "qty", nullptr, nullptr));
  EXPECT_FALSE(find_column(*d, "nothing", &c, &index));

  std::string name;
  EXPECT_EQ(longest_column_name(*d, &name), 9);
  EXPECT_EQ(name, "long_name");
  DescriptionPtr u = DescribeTable("dhunique", "test");
  // Both names have one character, so a later name replaces the earlier one only if it is longer.
  EXPECT_EQ(longest_column_name(*u, &name), 1);
  EXPECT_EQ(name, "a");  // the first of equal lengths
}

TEST_F(DictLookupTest, CheckTableByTypeLetter) {
  DescriptionPtr d;
  // The letters list the accepted table types. dhitem has no type line in its definition and still
  // passes here, and below with "S" alone.
  EXPECT_TRUE(CheckTable("dhitem", "SA", true, &d));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->name, "dhitem");
  // An empty or a null list accepts any type, even T, which "SA" refuses further down.
  EXPECT_TRUE(CheckTable("dhdup_t", "", false, nullptr));
  EXPECT_TRUE(CheckTable("dhdup_t", nullptr, false, nullptr));

  struct {
    const char* name;
    const char* message;
  } refused[] = {
      {"  ", "table_blank"}, {"dhdup_t", "invalid_table_type"}, {"nosuch", "table_missing"}};
  for (auto& r : refused) {
    std::string shown = Shown([&] {
      EXPECT_FALSE(CheckTable(r.name, "SA", true, &d));
      // The pointer still holds the description of a table accepted earlier, so this shows that a
      // refusal clears it. A caller cannot go on with an old description by mistake.
      EXPECT_FALSE(d);
    });
    EXPECT_NE(shown.find(fw::fmsg(r.message, r.name, nullptr)), std::string::npos) << shown;
    // Without the show flag the same refusals are silent, and the description pointer may be null.
    EXPECT_EQ(Shown([&] { CheckTable(r.name, "SA", false, nullptr); }), "");
  }
}

TEST_F(DictLookupTest, OptionalTableAnswersBlankNames) {
  // The last argument allows a blank name. It does nothing else: dhdup_t is refused below although
  // the flag is set.
  EXPECT_TRUE(check_table_opt("", "S", true, true));
  std::string shown = Shown([] { EXPECT_FALSE(check_table_opt(" ", "S", true, false)); });
  EXPECT_NE(shown.find(fw::fmsg("table_blank", nullptr)), std::string::npos);
  EXPECT_TRUE(check_table_opt("dhitem", "S", false, false));
  EXPECT_FALSE(check_table_opt("dhdup_t", "S", false, true));
}

TEST_F(DictLookupTest, CheckColumnByTypeLetter) {
  DescriptionPtr d = DescribeTable("dhitem", "test");
  // A blank or a NUL letter accepts any type. 'A' takes the text, the double and the day number
  // but not the int, 'E' takes the int and the longer text, and 'X' refuses even a column that
  // exists.
  struct {
    const char* column;
    char letter;
    bool ok;
  } cases[] = {
      {"code", ' ', true},      {"code", 'A', true},   {"qty", 'A', false},
      {"qty", 'E', true},       {"amount", 'A', true}, {"day_no", 'A', true},
      {"long_name", 'E', true}, {"code", 'X', false},  {"code", '\0', true},
  };
  for (auto& c : cases) {
    const fw::DbColumn* found = nullptr;
    int index = -1;
    EXPECT_EQ(CheckColumn(*d, c.column, c.letter, false, &found, &index), c.ok)
        << c.column << " " << c.letter;
    // The column pointer is looked at only after success; after a refusal it may still be the null
    // set above.
    if (c.ok) {
      EXPECT_EQ(found->name, c.column);
    }
  }
  // A missing column and one of the wrong type have messages of their own, both with the column
  // and the table as arguments.
  std::string shown = Shown([&] { CheckColumn(*d, "nothing", ' ', true, nullptr, nullptr); });
  EXPECT_NE(shown.find(fw::fmsg("column_missing", "nothing", "dhitem", nullptr)),
            std::string::npos);
  shown = Shown([&] { CheckColumn(*d, "qty", 'A', true, nullptr, nullptr); });
  EXPECT_NE(shown.find(fw::fmsg("invalid_column_type", "qty", "dhitem", nullptr)),
            std::string::npos);
}

TEST_F(DictLookupTest, OptionalColumnChecksTheTableFirst) {
  // The letter belongs to the column and the text after it to the table's type; the last two
  // arguments are the show flag and whether a blank column is allowed.
  EXPECT_TRUE(check_column_opt("qty", "dhitem", 'E', "S", false, false));
  EXPECT_FALSE(check_column_opt("qty", "dhitem", 'A', "S", false, true));
  EXPECT_TRUE(check_column_opt("", "dhitem", 'A', "S", false, true));
  // The table is checked even when the column is blank and may be, so a wrong table name is not
  // passed over.
  EXPECT_FALSE(check_column_opt("", "nosuch", 'A', "S", false, true));
  std::string shown =
      Shown([] { EXPECT_FALSE(check_column_opt("", "dhitem", 'A', "", true, false)); });
  EXPECT_NE(shown.find(fw::fmsg("column_blank", nullptr)), std::string::npos);
}

TEST_F(DictLookupTest, KeyNumbersFromZeroToTheKeyCount) {
  // dhitem has three keys, so 0 to 3 are valid: the range includes 0 as well as the count itself.
  // Blanks around the number are accepted.
  for (const char* n : {"0", "1", "3", " 2 "}) {
    EXPECT_TRUE(check_key_number(n, "dhitem", "S", false)) << n;
  }
  // A number out of range, a letter and a number with decimals all get the same message.
  for (const char* n : {"4", "-1", "x", "1.5"}) {
    std::string shown = Shown([&] { EXPECT_FALSE(check_key_number(n, "dhitem", "S", true)) << n; });
    EXPECT_NE(shown.find(fw::fmsg("keyno_missing", n, "dhitem", nullptr)), std::string::npos)
        << shown;
  }
  // dhdup_t has one key, so the number 1 would fit; the refusal comes from the table's type.
  EXPECT_FALSE(check_key_number("1", "dhdup_t", "S", false));
}

// ---------------------------------------------------------------------------
// Key captions on a form

// A scripted screen in an application whose form "keys" has the two arrays.
class KeyColumnsTest : public fw::ScriptedScreenTest {
 protected:
  void SetUp() override {
    // The base class goes first, as dir_ is used below.
    fw::ScriptedScreenTest::SetUp();
    const char* home = std::getenv("TALLYPORT_HOME");
    ASSERT_NE(home, nullptr);
    // Kept as a string, since the pointer from getenv may no longer be valid after the setenv
    // below.
    saved_home_ = home;
    namespace fs = std::filesystem;
    // The form's directory is named after the application and module that setapp is given below.
    fs::create_directories(dir_ + "/home/resources/forms/tp/dict");
    // The test's home has a form of its own but uses the real messages through a link. The target
    // is made absolute because a relative one would be resolved from the link's directory.
    fs::create_symlink(fs::absolute(saved_home_ + "/resources/messages"),
                       dir_ + "/home/resources/messages");
    std::ofstream(dir_ + "/home/resources/forms/tp/dict/keys.form")
        << "field key_column_name 4 2 S20 rows=8 display\n"
        << "field range_separator 4 24 S1 rows=8 display\n";
    setenv("TALLYPORT_HOME", (dir_ + "/home").c_str(), 1);
    // Makes the new home directory take effect, so it must come after setenv and before the form
    // is opened.
    fw::reset_settings();
    fw::setapp("tp", "dict");
    ASSERT_EQ(fw::openform("keys"), 0);
    desc_.columns = {{"project_code", 1, 0, 10, 0},
                     {"a_rather_long_column_name", 1, 10, 4, 0},
                     {"period", 1, 14, 4, 0}};
    // The parts are column indexes in key order, not in column order: period first, then
    // project_code, then the long name. The captions must follow this order.
    key_.parts = {2, 0, 1};
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the real home is put back before the base
    // class ends its part.
    setenv("TALLYPORT_HOME", saved_home_.c_str(), 1);
    fw::ScriptedScreenTest::TearDown();
  }

  // Rows are counted from 1, as in the form's definition, while the vector starts at 0.
  std::string Line(int row) const { return fw::screen_lines()[static_cast<size_t>(row - 1)]; }

  std::string saved_home_;
  fw::DbDescription desc_;
  fw::DbKey key_;
};

TEST_F(KeyColumnsTest, CaptionsAndSeparatorsArePutOnTheForm) {
  char captions[kKeyColumnLines][kKeyColumnCaption];
  key_columns_put("keys", captions, key_, desc_, true);
  // A caption has 20 characters: the name in 18, a blank and a colon. "a_rather_long_column_name"
  // is therefore cut to "a_rather_long_colu".
  EXPECT_STREQ(captions[0], "period             :");
  EXPECT_STREQ(captions[2], "a_rather_long_colu :");
  // The key has three parts; the lines after them are made empty rather than left with what the
  // array held before.
  EXPECT_STREQ(captions[3], "");
  // The form's positions show here: one blank before column 2, 20 characters of caption up to
  // column 21, two blanks, and the separator in column 24.
  EXPECT_EQ(Line(4), " period             :  -");
  EXPECT_EQ(Line(6), " a_rather_long_colu :  -");
  EXPECT_EQ(Line(7), "");
  key_columns_put("keys", captions, key_, desc_, false);
  // With the flag off, the separator shown by the call before is removed again, not just left
  // undrawn.
  EXPECT_EQ(Line(4), " period             :");
}

TEST_F(KeyColumnsTest, CaptionsAndSeparatorsAreDeclaredAsFields) {
  char captions[kKeyColumnLines][kKeyColumnCaption];
  // Two fields are taken to be declared already; the function counts on from there. Eight lines of
  // a caption and a separator add 16, which gives 18.
  int count = 2;
  EXPECT_EQ(key_columns_screen(captions, &count, key_, desc_, true), 18);
  EXPECT_EQ(count, 18);
  EXPECT_EQ(fw::getfieldno("key_column_name", 1), 3);
  EXPECT_EQ(fw::getfieldno("range_separator", 1), 4);
  EXPECT_EQ(fw::getfieldno("range_separator", 8), 18);
  fw::newput(18);
  EXPECT_EQ(Line(5), " project_code       :  -");
  EXPECT_EQ(Line(7), "");
}

// ---------------------------------------------------------------------------
// Browses of the dictionary

class DictBrowseTest : public fw::ScriptedScreenTest {
 protected:
  void SetUp() override {
    fw::ScriptedScreenTest::SetUp();
    // Each test has a company of its own here, with the definitions stored again.
    company_ = std::make_unique<tptest::TestCompany>();
    ASSERT_TRUE(company_->ok()) << company_->error();
    StoreDefinitions();
    // Setting a null factory returns the one in use, which is kept for TearDown. The browses below
    // then read the dictionary tables through the database source.
    old_factory_ = fw::set_browse_source_factory(nullptr);
    fw::use_db_browse_source();
  }
  void TearDown() override {
    // Taken out before the company goes, so that no source is left that reads from its tables.
    fw::set_browse_source_factory(old_factory_);
    company_.reset();
    fw::ScriptedScreenTest::TearDown();
  }

  // The entries of the next browse (the driver starts again with them).
  void Script(const std::vector<std::string>& keys) {
    // The reset must come before the keys are set, or the new entries would not be read from their
    // start.
    fw::reset_screen();
    Keys(keys);
  }

  std::unique_ptr<tptest::TestCompany> company_;
  fw::BrowseSourceFactory old_factory_;
};

TEST_F(DictBrowseTest, TablesOfTheAcceptedTypes) {
  // From dhdup_a the next rows are dhdup_s, dhdup_t (type T, not shown),
  // dhitem.
  Script({"<DOWN>", "<DOWN>", "<F9>"});
  char name[fw::kDictNameLength + 1] = "dhdup_a";
  // The first DOWN goes from dhdup_a to dhdup_s and the second to dhitem, because the type T table
  // between them is not accepted and takes no step.
  EXPECT_TRUE(BrowseTables(name, "SA"));
  EXPECT_STREQ(name, "dhitem");
  EXPECT_NE(Transcript().find(fw::fmsg("browse_tables_title", nullptr)), std::string::npos);
  EXPECT_NE(Transcript().find("Dictionary helper items"), std::string::npos);
  // "Work copy" is the description of dhdup_t, so its absence shows that the table was not drawn
  // at all.
  EXPECT_EQ(Transcript().find("Work copy"), std::string::npos);
}

TEST_F(DictBrowseTest, AbandonedBrowseKeepsTheName) {
  Script({"<DOWN>", "<F1>"});
  char name[fw::kDictNameLength + 1] = "dhitem";
  // The cursor had moved on before F1, yet the name stays as it was: it is written only when a row
  // is chosen with F9.
  EXPECT_FALSE(BrowseTables(name, ""));
  EXPECT_STREQ(name, "dhitem");
}

TEST_F(DictBrowseTest, ColumnsOfOneTableByName) {
  // dhitem's columns by name: amount, code, day_no, grp, label, long_name, qty.
  Script({"<DOWN>", "<F9>"});
  char column[fw::kDictNameLength + 1] = "day_no";
  EXPECT_TRUE(BrowseColumns(column, "dhitem"));
  // Rows are ordered by column name and not by position in the table, so the row after day_no is
  // grp.
  EXPECT_STREQ(column, "grp");
  EXPECT_NE(Transcript().find(fw::fmsg("browse_columns_title", "dhitem", nullptr)),
            std::string::npos);

  // Six steps lead from the first column, amount, to the last, qty. The other two must not run on
  // into the columns of another table.
  Script({"<DOWN>", "<DOWN>", "<DOWN>", "<DOWN>", "<DOWN>", "<DOWN>", "<DOWN>", "<DOWN>", "<F9>"});
  std::strcpy(column, "");
  EXPECT_TRUE(BrowseColumns(column, "dhitem"));
  EXPECT_STREQ(column, "qty");  // the range ends with the table's last column
}

TEST_F(DictBrowseTest, KeysOfOneTable) {
  Script({"<DOWN>", "<F9>"});
  char number[5] = "";
  // An empty number starts at the first key, so one step down chooses key 2. The null title gives
  // the usual heading.
  EXPECT_TRUE(BrowseKeys(number, "dhitem", nullptr));
  EXPECT_STREQ(number, "2");
  EXPECT_NE(Transcript().find(fw::fmsg("browse_keys_title", "dhitem", nullptr)), std::string::npos);

  Script({"<DOWN>", "<DOWN>", "<DOWN>", "<F9>"});
  // The third argument replaces the heading by another message id, which is formatted with the
  // table's name just the same. Three steps down stop at the last key.
  EXPECT_TRUE(BrowseKeys(number, "dhunique", "browse_columns_title"));
  EXPECT_STREQ(number, "2");  // dhunique has two keys
  EXPECT_NE(Transcript().find(fw::fmsg("browse_columns_title", "dhunique", nullptr)),
            std::string::npos);

  Script({"<F1>"});
  std::strcpy(number, "x");
  EXPECT_FALSE(BrowseKeys(number, "dhitem", nullptr));
  // An abandoned browse leaves the caller's text alone, even one that is no key number.
  EXPECT_STREQ(number, "x");
}

}  // namespace
}  // namespace tp
