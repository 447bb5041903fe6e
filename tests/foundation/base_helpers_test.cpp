/*
 * Checks the base helpers through their C-style results: returned texts and status codes, buffers
 * and offsets changed in place, and the messages that reach standard error. Two small wrappers do
 * most of the observing: one runs a function that may end the program and returns its abort text,
 * the other captures what a pop-up prints. Fixtures decide where texts and screens come from,
 * being a message table held in memory, a temporary resource root with a label form, or a scripted
 * screen that plays back keys. Error code and got-key cell are global to the framework, so tests
 * that depend on them set them first, and some check that a helper leaves them as they were.
 */
#include "foundation/base_helpers.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/program_end.h"
#include "fixtures/scoped_messages.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "framework/screen_fixture.h"
#include "framework/text.h"

namespace tp {
namespace {

// The abort text of `fn`, or "" when it did not end the program.
std::string abort_text(const std::function<void()>& fn) {
  // A function that returns normally is reported with status -1 and no message, so this
  // expectation fails just for an ordinary end with status 0. Tests of such an end, as F1 gives in
  // a debug pop-up, call program_end themselves.
  fw::ProgramEnd end = tptest::program_end(fn);
  EXPECT_NE(end.status, 0);
  return end.message;
}

// What `fn` wrote to standard error (where pop-ups go in an unattended run).
std::string shown(const std::function<void()>& fn) {
  // GoogleTest allows one capture of standard error at a time, so fn must not call shown again.
  // Where fn is expected to end the program, program_end goes inside it, so that control comes
  // back here and the capture is closed.
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

// Ids starting with "c_" are captions. A refusal has two forms: "_p" takes the caption of a named
// field in place of %s, and "_n" is used when no field is named. The long caption id holds exactly
// 18 characters after "c_", which the truncation test relies on.
constexpr char kMessages[] =
    "c_customer = Customer\n"
    "c_a_very_long_field_ = Long caption\n"
    "invalid_yes_p = %s must be Y or N\n"
    "invalid_yes_n = Answer Y or N\n"
    "invalid_range_p = %s: from is after to\n"
    "press_label = Press F1\n"
    "out_of_memory = Out of memory in %s\n"
    "pop_debug_keys = F1 stop, F2-F9 go\n"
    "c_amount = Amount\n"
    "c_wide = Wide\n"
    "cb:cbpmtif = Payments import\n";

class BaseHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override { fw::use_screen_driver(nullptr); }
  void TearDown() override { fw::reset_screen(); }

  // As a member it is constructed before SetUp and destroyed after TearDown, so it outlives both
  // screen calls.
  tptest::ScopedMessages messages_{kMessages};
};

// --- Sequence numbers -------------------------------------------------------

struct SequenceCase {
  double value;
  int width;
  const char* expected;
};

class SequenceNumberTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceNumberTest, PrintsRightAligned) {
  const SequenceCase& c = GetParam();
  EXPECT_STREQ(EncodeSequenceNumber(c.value, c.width), c.expected);
}

// The width is a minimum, not a limit: 1234567 in width 6 keeps its seven digits, and width 0 adds
// no blanks. 1e18 has 19 digits, so width 20 leaves one leading blank; the value is a double and
// may lie far beyond the range of int.
INSTANTIATE_TEST_SUITE_P(Cases, SequenceNumberTest,
                         ::testing::Values(SequenceCase{42, 6, "    42"}, SequenceCase{0, 3, "  0"},
                                           SequenceCase{999999, 6, "999999"},
                                           SequenceCase{1234567, 6, "1234567"},
                                           SequenceCase{7, 0, "7"},
                                           SequenceCase{1e18, 20, " 1000000000000000000"}));

TEST(SequenceNumber, WidthAboveTwentyEndsProgram) {
  EXPECT_EQ(abort_text([] { EncodeSequenceNumber(1, 21); }),
            "EncodeSequenceNumber length too long");
  // Twenty is the last width accepted. The call returns, so the abort text is empty.
  EXPECT_EQ(abort_text([] { EncodeSequenceNumber(1, 20); }), "");
}

TEST(SequenceNumber, Maximum) {
  // The result is as many nines as the width asks for, the largest number that fits in it.
  EXPECT_STREQ(max_sequence_number(3), "999");
  EXPECT_STREQ(max_sequence_number(1), "9");
  EXPECT_STREQ(max_sequence_number_6(), "999999");
}

// --- Packing at a running offset -------------------------------------------

TEST(Packing, PadThenCopyBack) {
  char buffer[16];
  std::memset(buffer, '.', sizeof buffer);
  int offset = 2;
  // Four characters go to positions 2 to 5 and the rest of the text is cut. A NUL follows at
  // position 6, so the buffer needs one byte more than the packed width, and the offset moves to
  // 6, where the next part would start.
  padstr_at(buffer, "ABCDEF", &offset, 4);
  EXPECT_EQ(offset, 6);
  EXPECT_EQ(std::string(buffer, 6), "..ABCD");
  EXPECT_EQ(buffer[6], '\0');
  char back[8];
  // Packing moved the offset to 6, so it must go back to the start of the part before reading.
  offset = 2;
  cpsubstr_at(back, buffer, &offset, 4);
  EXPECT_STREQ(back, "ABCD");
  EXPECT_EQ(offset, 6);
}

TEST(Packing, KeyOfSeveralParts) {
  char key[32];
  int offset = 0;
  padstr_at(key, "S1", &offset, 8);
  padstr_at(key, "INV42", &offset, 10);
  // An empty part still takes its full width in blanks, which keeps later parts at fixed places.
  // Each part overwrites the NUL of the one before: 8 + 10 + 2 gives offset 20, and the finished
  // key fills 21 bytes.
  padstr_at(key, "", &offset, 2);
  EXPECT_STREQ(key, "S1      INV42       ");
  EXPECT_EQ(offset, 20);
  char part[16];
  offset = 0;
  cpsubstr_at(part, key, &offset, 8);
  EXPECT_STREQ(part, "S1      ");
  cpsubstr_at(part, key, &offset, 10);
  EXPECT_STREQ(part, "INV42     ");
  EXPECT_EQ(offset, 18);
}

TEST(Packing, CopyFromShortSource) {
  char part[8];
  int offset = 2;
  // Only "C" is left from position 2, yet the offset advances by the full width, from 2 to 6. The
  // second call therefore starts past the three characters, gives an empty text and still moves on
  // to 10, so a short source does not shift the parts after it.
  cpsubstr_at(part, "ABC", &offset, 4);
  EXPECT_STREQ(part, "C");
  EXPECT_EQ(offset, 6);
  cpsubstr_at(part, "ABC", &offset, 4);  // start beyond the end
  EXPECT_STREQ(part, "");
  EXPECT_EQ(offset, 10);
}

// --- Allocation -------------------------------------------------------------

TEST_F(BaseHelpersTest, ChkAllocSizes) {
  // A count of 0 asks for one block of the given size, not for an empty one. With a count, as
  // below, the block is count times size, 4 * 16 = 64 bytes, and is zeroed. The caller frees both.
  void* plain = chk_alloc(0, 16, "test");
  ASSERT_NE(plain, nullptr);
  std::memset(plain, 0x5a, 16);  // 16 bytes are usable
  std::free(plain);
  auto* zeroed = static_cast<unsigned char*>(chk_alloc(4, 16, "test"));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(zeroed[i], 0) << i;
  std::free(zeroed);
}

TEST_F(BaseHelpersTest, ChkAllocFailureEndsProgramNamingCaller) {
  // Four times SIZE_MAX / 2 does not fit in size_t, so the request cannot be met on any machine.
  // The last argument serves to name the caller in the message.
  EXPECT_EQ(abort_text([] { chk_alloc(4, SIZE_MAX / 2, "load_rows"); }),
            "Out of memory in load_rows");
}

// --- Captions ---------------------------------------------------------------

TEST_F(BaseHelpersTest, ColumnCaption) {
  EXPECT_STREQ(col_caption("customer"), "Customer");
  // Only the first 18 characters of the name make the id.
  EXPECT_STREQ(col_caption("a_very_long_field_name"), "Long caption");
}

TEST(Captions, CaptionFound) {
  // Two percent signs before an id mean that no caption was found. A single one, as in "%c", still
  // counts as a caption.
  EXPECT_EQ(caption_found("%%c_unknown"), 0);
  EXPECT_EQ(caption_found("Customer"), 1);
  EXPECT_EQ(caption_found("%c"), 1);
}

// --- Validators -------------------------------------------------------------

struct YesNoCase {
  const char* answer;
  int flags;
  int valid;
  const char* after;
};

// BaseHelpersTest already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class YesNoTest : public BaseHelpersTest, public ::testing::WithParamInterface<YesNoCase> {};

TEST_P(YesNoTest, Checks) {
  const YesNoCase& c = GetParam();
  char answer[8];
  // The check rewrites its argument, so it gets a writable copy. The array has room for answers of
  // up to seven characters.
  std::strcpy(answer, c.answer);
  std::string out =
      shown([&] { EXPECT_EQ(check_yes_no(answer, "", "", nullptr, c.flags), c.valid); });
  EXPECT_STREQ(answer, c.after);
  // Output is expected exactly when the answer is refused and the silent flag is not set.
  EXPECT_EQ(out.empty(), c.valid == 1 || (c.flags & kCheckSilent)) << out;
}

// A valid answer is put in capitals as a whole, "no" becoming "NO", while a refused one stays as
// typed. An empty answer is refused unless kCheckEmptyValid is given.
INSTANTIATE_TEST_SUITE_P(Cases, YesNoTest,
                         ::testing::Values(YesNoCase{"n", 0, 1, "N"}, YesNoCase{"y", 0, 1, "Y"},
                                           YesNoCase{"Y", 0, 1, "Y"}, YesNoCase{"no", 0, 1, "NO"},
                                           YesNoCase{"", 0, 0, ""},
                                           YesNoCase{"", kCheckEmptyValid, 1, ""},
                                           YesNoCase{"x", 0, 0, "x"},
                                           YesNoCase{"x", kCheckSilent, 0, "x"}));

TEST_F(BaseHelpersTest, RefusalMessageNamesField) {
  char answer[] = "q";
  EXPECT_EQ(shown([&] { check_yes_no(answer, "customer", "", nullptr, 0); }),
            "Customer must be Y or N\n");
  EXPECT_EQ(shown([&] { check_yes_no(answer, "", "", nullptr, 0); }), "Answer Y or N\n");
  EXPECT_EQ(shown([&] { check_yes_no(answer, "customer", "", nullptr, kCheckSilent); }), "");
}

TEST_F(BaseHelpersTest, RefusalWithShowTextFlagShowsFieldArgument) {
  EXPECT_EQ(
      shown([] { field_error_msg("invalid_yes", "Type Y or N", "", nullptr, kCheckShowText); }),
      "Type Y or N\nPress F1\n");
}

TEST_F(BaseHelpersTest, MessageIdIsCutToEighteenCharacters) {
  // The 26 letters are cut after "r", the 18th, and only then is "_n" added, so the suffix
  // survives the cut. The table has no such id, and the id itself is shown.
  EXPECT_EQ(shown([] { field_error_msg("abcdefghijklmnopqrstuvwxyz", "", "", nullptr, 0); }),
            "abcdefghijklmnopqr_n\n");
}

struct RangeCase {
  const char* from;
  const char* to;
  int valid;
};

class RangeTest : public BaseHelpersTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeTest, Checks) {
  const RangeCase& c = GetParam();
  std::string out =
      shown([&] { EXPECT_EQ(check_range(c.from, c.to, "customer", "", nullptr, 0), c.valid); });
  EXPECT_EQ(out, c.valid ? "" : "Customer: from is after to\n");
}

// An empty upper end leaves the range open, so "B" to "" is valid. Trailing blanks do not count:
// "A  " to "A" is a range of one value, whereas "AB" to "A" runs backwards.
INSTANTIATE_TEST_SUITE_P(Cases, RangeTest,
                         ::testing::Values(RangeCase{"B", "A", 0}, RangeCase{"B", "", 1},
                                           RangeCase{"A", "B", 1}, RangeCase{"A", "A", 1},
                                           RangeCase{"A  ", "A", 1}, RangeCase{"AB", "A", 0},
                                           RangeCase{"", "", 1}));

TEST(Validators, Dates) {
  EXPECT_EQ(check_date(1, "d", "", nullptr, kCheckSilent), 1);
  EXPECT_EQ(check_date(0, "d", "", nullptr, kCheckSilent), 0);
  // Zero is the empty date, and the flag makes it valid. A negative date is refused even with the
  // flag, as the next line shows. In a date range, an end of 0 means no upper limit.
  EXPECT_EQ(check_date(0, "d", "", nullptr, kCheckSilent | kCheckEmptyValid), 1);
  EXPECT_EQ(check_date(-1, "d", "", nullptr, kCheckSilent | kCheckEmptyValid), 0);
  EXPECT_EQ(check_date_range(10, 0, "d", "", nullptr, kCheckSilent), 1);
  EXPECT_EQ(check_date_range(10, 10, "d", "", nullptr, kCheckSilent), 1);
  EXPECT_EQ(check_date_range(10, 9, "d", "", nullptr, kCheckSilent), 0);
}

TEST(Validators, InRange) {
  EXPECT_EQ(text_in_range("B", "D", "C"), 1);
  EXPECT_EQ(text_in_range("B", "D", "A"), 0);
  EXPECT_EQ(text_in_range("B", "D", "E"), 0);
  // An empty upper end is open here too, and for whole numbers 0 plays that part: 1000 lies in the
  // range 5 to 0. Both ends belong to the range.
  EXPECT_EQ(text_in_range("B", "", "Z"), 1);
  EXPECT_EQ(text_in_range("B", "D", "D  "), 1);
  EXPECT_EQ(int_in_range(5, 10, 5), 1);
  EXPECT_EQ(int_in_range(5, 10, 4), 0);
  EXPECT_EQ(int_in_range(5, 10, 11), 0);
  EXPECT_EQ(int_in_range(5, 0, 1000), 1);
}

// Comparison functions promise only the sign of their result, so the two are reduced to -1, 0 or 1
// before they are compared.
int sign(int n) { return (n > 0) - (n < 0); }

// The keyed lists' order is the framework's text comparison, the order of
// keys in the tables.
TEST(TextCollate, SameOrderAsTheFrameworkComparison) {
  const char* texts[] = {"",    "   ", "A", "A ", "A\x01", "A\x1f", "A!",  "AB",
                         "AB ", "AC",  "B", "z",  "\xe9",  "\xff",  "A B", "A\tB"};
  // Each text meets each other one in both orders, and itself, so a comparison that is right in
  // one direction only would be noticed.
  for (const char* a : texts) {
    for (const char* b : texts) {
      EXPECT_EQ(sign(text_collate(a, b)), sign(fw::_scomp(a, b)))
          << "\"" << a << "\" \"" << b << "\"";
    }
  }
  EXPECT_EQ(text_collate("AB", "AB   "), 0);
  EXPECT_LT(text_collate("A\x01", "A"), 0);  // below the blank: before the shorter text
  EXPECT_LT(text_collate("z", "\xe9"), 0);   // high characters after letters
  EXPECT_GT(text_collate("AB", "A"), 0);
  // The texts need no terminating NUL.
  EXPECT_EQ(text_collate(std::string_view("ABCD", 2), "AB"), 0);
}

TEST_F(BaseHelpersTest, RefusalGivesTheFieldToResumeAt) {
  char buffers[3][9] = {};
  // The fields get the numbers 1 to 3, which are the results expected below. Each buffer holds the
  // eight characters of "S8" and a NUL.
  fw::usefield(1, "name", 0, buffers[0], "S8");
  fw::usefield(2, "customer", 0, buffers[1], "S8");
  fw::usefield(3, "code", 0, buffers[2], "S8");
  struct {
    const char* field;
    const char* field2;
    int fieldno;
  } cases[] = {{"customer", "", 2},
               {"customer", "code", 3},
               {"customer", nullptr, 2},
               {"nowhere", "", 0},
               {"", "code", 3}};
  // The second field wins when it is named, so "customer" with "code" gives 3; an empty or null
  // one falls back to the first. A name that is no field gives 0, and starting at -1 tells that 0
  // apart from a cell never written.
  for (const auto& c : cases) {
    int fieldno = -1;
    field_error_msg("invalid_yes", c.field, c.field2, &fieldno, kCheckSilent);
    EXPECT_EQ(fieldno, c.fieldno) << c.field << "|" << (c.field2 ? c.field2 : "null");
  }
  int fieldno = -1;
  char answer[] = "q";
  EXPECT_EQ(check_yes_no(answer, "customer", "code", &fieldno, kCheckSilent), 0);
  EXPECT_EQ(fieldno, 3);
  fieldno = -1;
  EXPECT_EQ(check_date(5, "customer", "", &fieldno, 0), 1);
  EXPECT_EQ(fieldno, -1);  // a valid value leaves the cell alone
}

// --- Field labels -------------------------------------------------------------

// A resource root with a label form, in force for the test.
class FieldLabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tp_label_XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // storage, and the finished path is read from the same string.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/resources/messages");
    std::filesystem::create_directories(root_ + "/resources/forms/zz/labels");
    std::ofstream(root_ + "/resources/messages/common.msg") << kMessages;
    // A label field is named after its field with "_:" added. The numbers are row and column, and
    // S gives the width that decides whether padding and a colon fit.
    std::ofstream(root_ + "/resources/forms/zz/labels/labels.form")
        << "field customer_: 4 2 S12 rows=2\n"
           "field customer   4 20 S8\n"
           "field amount_:   5 2 S8\n"
           "field wide_:     6 2 S90\n"
           "field tight_:    7 2 S10\n";
    // The value is copied because setenv may invalidate the pointer from getenv. An empty copy
    // makes TearDown remove the variable.
    if (const char* home = std::getenv("TALLYPORT_HOME")) saved_home_ = home;
    setenv("TALLYPORT_HOME", root_.c_str(), 1);
    // Must follow the change of the home variable, so that texts are read from the new root and
    // not kept from an earlier one. TearDown resets them again after restoring the variable.
    fw::reset_messages();
    fw::use_screen_driver(nullptr);
    fw::setapp("zz", "labels");
  }

  void TearDown() override {
    fw::reset_screen();
    if (saved_home_.empty()) {
      unsetenv("TALLYPORT_HOME");
    } else {
      setenv("TALLYPORT_HOME", saved_home_.c_str(), 1);
    }
    fw::reset_messages();
    std::error_code ignored;
    // The overload with an error code does not throw, so a directory that cannot be removed does
    // not fail the test.
    std::filesystem::remove_all(root_, ignored);
  }

  std::string root_;
  std::string saved_home_;
};

TEST_F(FieldLabelTest, CaptionPaddedWithColonWhenTheLabelFieldIsWideEnough) {
  *fw::Geterrcode() = -4;
  // The caption is padded to one less than the field's width and the colon comes last: "Customer"
  // in S12 gets three blanks, "Amount" in S8 gets one.
  struct {
    const char* field;
    const char* label;
  } cases[] = {
      {"customer", "Customer   :"},  // 12 characters, the colon last
      {"amount", "Amount :"},        // exactly two wider than the caption
      {"tight", "c_tight  :"},       // no caption: the id's own text
      {"nolabel", ""},               // no field "nolabel_:" on the form
  };
  for (const auto& c : cases) EXPECT_STREQ(field_label("labels", c.field), c.label) << c.field;
  std::string wide = field_label("labels", "wide");  // the field is capped at 78
  EXPECT_EQ(wide.size(), 78u);
  // 4 letters, 73 blanks and the colon make 78.
  EXPECT_EQ(wide, "Wide" + std::string(73, ' ') + ":");
  // The error code set at the start is unchanged, although one of the lookups above found no label
  // field.
  EXPECT_EQ(*fw::Geterrcode(), -4);
}

TEST_F(FieldLabelTest, CaptionAloneWhenTheFieldIsNarrow) {
  // Width 9 is only one more than the 8 characters of "Customer". A blank and a colon need two, so
  // the caption stands alone.
  std::ofstream(root_ + "/resources/forms/zz/labels/narrow.form") << "field customer_: 4 2 S9\n";
  EXPECT_STREQ(field_label("narrow", "customer"), "Customer");
}

TEST_F(FieldLabelTest, LabelsRotateThroughTwentyBuffers) {
  const char* first = field_label("labels", "customer");
  // These 19 calls use up the other buffers, so the first label is still intact. The twentieth
  // call after it gets the first buffer again, which the last line proves by comparing pointers,
  // not texts. A caller may thus hold a label through 19 further calls.
  for (int i = 0; i < 19; ++i) field_label("labels", "amount");
  EXPECT_STREQ(first, "Customer   :");
  EXPECT_EQ(field_label("labels", "amount"), first);
}

TEST_F(FieldLabelTest, PutAndShow) {
  ASSERT_EQ(fw::openform("labels"), 0);
  EXPECT_EQ(field_label_put("labels", "customer"), 0);
  EXPECT_EQ(field_label_put("labels", "nolabel"), fw::kStatusMissing);
  EXPECT_EQ(field_label_show(1, "amount"), 0);
  fw::newput(1);
  std::vector<std::string> screen = fw::screen_lines();
  // The lines count from 0 and the form's rows from 1, so row 4 is at index 3; column 2 leaves one
  // blank in front.
  EXPECT_EQ(screen[3], " Customer   :");
  EXPECT_EQ(screen[4], " Amount :");
  // The label field was registered under the number given to field_label_show, and is found by its
  // full name with "_:".
  EXPECT_EQ(fw::getfieldno("amount_:", 0), 1);
}

// --- Rounding deltas, program names ------------------------------------------

TEST(RoundDelta, ReturnsTheChangeOfTheRoundedValue) {
  double previous = 0;
  // The product of the first two arguments is rounded to the given decimals and stored in
  // previous; the result is the new value less the old. Summed over calls, the changes give the
  // last rounded value: 10.01 - 0.01 - 18 = -8.
  EXPECT_DOUBLE_EQ(round_delta(1, 10.005, &previous, 2), 10.01);
  EXPECT_DOUBLE_EQ(previous, 10.01);
  // 10 - 10.01 is not exact in binary, hence the tolerance.
  EXPECT_NEAR(round_delta(1, 10, &previous, 2), -0.01, 1e-12);
  EXPECT_DOUBLE_EQ(previous, 10);
  EXPECT_DOUBLE_EQ(round_delta(-2.5, 3, &previous, 0), -18);  // -7.5 rounds to -8
  EXPECT_DOUBLE_EQ(previous, -8);
}

TEST_F(BaseHelpersTest, ProgramNames) {
  // The module prefix up to the colon is dropped from the name, but the description is looked up
  // by the full text including the prefix. An unknown program has an empty description.
  EXPECT_STREQ(prog_name("cb:cbpmtif"), "cbpmtif");
  EXPECT_STREQ(prog_name(""), "");  // no program runs
  EXPECT_STREQ(prog_name_desc("cb:cbpmtif"), "Payments import");
  EXPECT_STREQ(prog_name_desc("zz:unknown"), "");
}

// --- Debug pop-ups ----------------------------------------------------------

struct DebugCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::function<int()> show;
  const char* line;
};

class DebugPopupTest : public BaseHelpersTest, public ::testing::WithParamInterface<DebugCase> {};

TEST_P(DebugPopupTest, ShowsOneLineWithLegend) {
  const DebugCase& c = GetParam();
  *fw::Geterrcode() = -3;
  EXPECT_EQ(shown([&] { c.show(); }), std::string(c.line) + "\nDebug - F1 stop, !F1 go\n");
}

// Strings and dates stand between > and < so that trailing blanks and an empty date can be seen. A
// whole real keeps one decimal, 2 printing as 2.0. As truth values -1 is TRUE and 0 is FALSE;
// another number, such as 7, is reported as invalid with its value.
INSTANTIATE_TEST_SUITE_P(
    Lines, DebugPopupTest,
    ::testing::Values(
        DebugCase{"text", [] { return debug_text_popup("hello", 0); }, "hello"},
        DebugCase{"character", [] { return debug_char_popup("c", 'x', 0); }, "c = x"},
        DebugCase{"real", [] { return debug_real_popup("r", 1.25, 0); }, "r = 1.25"},
        DebugCase{"whole_real", [] { return debug_real_popup("r", 2, 0); }, "r = 2.0"},
        DebugCase{"negative_real", [] { return debug_real_popup("r", -0.5, 0); }, "r = -0.5"},
        DebugCase{"errcode", [] { return debug_errcode_popup(0); }, "errcode = -3 (DUPLICATE)"},
        DebugCase{"true", [] { return debug_truth_popup("t", -1, 0); }, "t = TRUE"},
        DebugCase{"false", [] { return debug_truth_popup("t", 0, 0); }, "t = FALSE"},
        DebugCase{"bad_truth", [] { return debug_truth_popup("t", 7, 0); },
                  "t = Invalid value : 7"},
        DebugCase{"string", [] { return debug_string_popup("s", "ab ", 0); }, "s = >ab <"},
        DebugCase{"long", [] { return debug_long_popup("n", -123456789L, 0); }, "n = -123456789"},
        DebugCase{"date", [] { return debug_date_popup("d", 738886, 0); }, "d = >01/01/24<"},
        DebugCase{"no_date", [] { return debug_date_popup("d", 0, 0); }, "d = ><"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BaseHelpersTest, DebugPopupWithKeysHasTitleAndLegendMessage) {
  // Without a screen driver the pop-up takes the default answer, F1, which is
  // allowed here: the program ends.
  fw::ProgramEnd end{-1, ""};
  EXPECT_EQ(shown([&] { end = tptest::program_end([] { debug_text_popup("hello", 1); }); }),
            "Debug\nhello\nF1 stop, F2-F9 go\n");
  EXPECT_EQ(end.status, 0);
}

TEST_F(BaseHelpersTest, DebugPopupWithoutKeysTakesAnyKey) {
  fw::allowkey(1, 9, 0);  // the caller's keys do not restrict the pop-up
  fw::ProgramEnd end = tptest::program_end([] {
    EXPECT_EQ(shown([] { EXPECT_EQ(debug_text_popup("x", 0), 31); }),
              "x\nDebug - F1 stop, !F1 go\n");
  });
  // Still -1, so the pop-up was answered without ending the program.
  EXPECT_EQ(end.status, -1);
}

TEST_F(BaseHelpersTest, ErrcodeNames) {
  struct {
    int status;
    const char* name;
  } cases[] = {{0, "NOERROR"},  {5, "NOERROR"},  {-1, "ERROR"},  {-2, "MISSING"},
               {-4, "ENDFILE"}, {-6, "FLOCKED"}, {-8, "LOCKED"}, {-9, "ERROR"}};
  for (const auto& c : cases) {
    *fw::Geterrcode() = c.status;
    std::string out = shown([] { debug_errcode_popup(0); });
    // The brackets belong to the search, since a bare "ERROR" would also be found inside
    // "NOERROR".
    EXPECT_NE(out.find(std::string("(") + c.name + ")"), std::string::npos) << c.status << out;
  }
  *fw::Geterrcode() = 0;
}

// Debug pop-ups on a scripted screen: the keys they allow, F1 ending the
// program, and the got-key cell kept for the caller.
class DebugScreenTest : public fw::ScriptedScreenTest {
 protected:
  // This fixture derives from the scripted screen and not from BaseHelpersTest, so it has to bring
  // the messages itself.
  tptest::ScopedMessages messages_{kMessages};
};

TEST_F(DebugScreenTest, KeysOneToNineAndTheGotKeyKept) {
  // The script is used up in order across three pop-ups: the first refuses F10 and takes F5, the
  // second takes Enter, and the third gets F1. Adding or removing a pop-up shifts the keys for
  // those after it.
  Keys({"<F10>", "<F5>", "<ENTER>", "<F1>"});
  *fw::Getgotkey() = 42;
  EXPECT_EQ(debug_long_popup("n", 7, 1), 5);  // F10 is not one of the keys
  EXPECT_EQ(*fw::Getgotkey(), 42);
  EXPECT_EQ(CountLines("! Key not available here: F10"), 1);
  // 31 is what Enter returns here, the same answer that a pop-up without keys gives when no screen
  // is attached.
  EXPECT_EQ(debug_long_popup("n", 7, 0), 31);  // without keys any key answers
  EXPECT_EQ(*fw::Getgotkey(), 42);
  fw::ProgramEnd end = tptest::program_end([] { debug_long_popup("n", 7, 0); });
  EXPECT_EQ(end.status, 0);  // F1 ends the program
  std::string t = Transcript();
  EXPECT_NE(t.find("| Debug"), std::string::npos) << t;
  EXPECT_NE(t.find("F1 stop, F2-F9 go"), std::string::npos);
  EXPECT_NE(t.find("Debug - F1 stop, !F1 go"), std::string::npos);
}

}  // namespace
}  // namespace tp
