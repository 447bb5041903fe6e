/*
 * Drives small shared routines through tables of cases and compares the exact text, number or
 * record list they yield. The simpler ones need at most a message catalogue. Range filters run
 * against a real table on each database engine, system-key helpers against a test company, and the
 * log and form routines against a directory tree built for the test. Much of the state is
 * process-wide: ring buffers, marked keys, the current application, the environment and remembered
 * answers. The fixtures therefore set up what a test needs and clear it afterwards, and the ring
 * tests count calls from the first buffer they receive.
 */
#include "foundation/general_helpers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "fixtures/scoped_messages.h"
#include "foundation/closeall.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "framework/text.h"

namespace tp {
namespace {

// What `fn` wrote to standard error (where pop-ups go without a screen driver).
std::string shown(const std::function<void()>& fn) {
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

// There is no text for function key 11 or month 13, and blank_text is present but empty; cases
// below rely on each of these gaps.
constexpr char kMessages[] =
    "separator = ;\n"
    "f1 = F1 Quit\n"
    "f9 = F9 Go\n"
    "f10 = F10 Print\n"
    "f2_search = F2 Find\n"
    "blank_text =\n"
    "long_a = aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n"
    "long_b = bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"
    "short_c = c\n"
    "cant_get_next_batch = No batch follows %s\n"
    "mon_05 = May\n"
    "mon_10 = October\n"
    "mon_12 = December\n";

class GeneralHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override { fw::use_screen_driver(nullptr); }
  void TearDown() override { fw::reset_screen(); }

  tptest::ScopedMessages messages_{kMessages};
};

// --- Function-key legend ----------------------------------------------------

struct JoinCase {
  std::vector<const char*> ids;
  const char* legend;
};

void PrintTo(const JoinCase& c, std::ostream* os) {
  for (const char* id : c.ids) *os << "\"" << id << "\" ";
}

class MsgJoinTest : public GeneralHelpersTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(MsgJoinTest, JoinsTheTexts) {
  // msg_join takes a variable argument list and cannot be given a vector. The ids are copied and
  // filled up to six with nulls; the first null ends the list, so a row may hold at most six ids
  // and an empty row passes none.
  std::vector<const char*> ids = GetParam().ids;
  ids.resize(6, nullptr);
  EXPECT_STREQ(msg_join(ids[0], ids[1], ids[2], ids[3], ids[4], ids[5], nullptr),
               GetParam().legend);
}

// Id 10 finds the text f10 and 2_search finds f2_search. In the last row the short text is missing
// too, although c alone would still fit: joining ends at the first text that is too long for the
// room left.
INSTANTIATE_TEST_SUITE_P(
    Legends, MsgJoinTest,
    ::testing::Values(JoinCase{{"1", "9"}, "F1 Quit; F9 Go"}, JoinCase{{"", "9"}, "F9 Go"},
                      JoinCase{{"blank_text", "9"}, "F9 Go"},                // no separator first
                      JoinCase{{"1", "blank_text", "9"}, "F1 Quit; F9 Go"},  // nor twice
                      JoinCase{{"10"}, "F10 Print"}, JoinCase{{"2_search"}, "F2 Find"},
                      JoinCase{{"11"}, "11"},  // not a function key: the id's own text
                      JoinCase{{"0"}, "0"}, JoinCase{{}, ""},
                      // A text that does not fit the 99 characters is left out.
                      JoinCase{{"long_a", "long_b", "short_c"},
                               "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa; "
                               "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb; c"},
                      JoinCase{{"long_a", "long_b", "long_a", "short_c"},
                               "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa; "
                               "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"}));

TEST_F(GeneralHelpersTest, LegendStaysValidForNineteenCallsAndTheTwentyFirstReusesIt) {
  const char* first = msg_join("1", nullptr);
  std::set<const char*> buffers{first};
  // The first call and these 19 give 20 different buffers. The next call takes the first buffer
  // again, so the pointer kept in first then reads F10 Print; a caller must copy a legend it wants
  // to keep longer.
  for (int call = 2; call <= 20; ++call) buffers.insert(msg_join("9", nullptr));
  EXPECT_EQ(buffers.size(), 20u);
  EXPECT_STREQ(first, "F1 Quit");
  EXPECT_EQ(msg_join("10", nullptr), first);
  EXPECT_STREQ(first, "F10 Print");
}

// --- Rings of short texts ---------------------------------------------------

TEST(Rings, Character) {
  const char* a = ring_char('a');
  const char* b = ring_char('b');
  EXPECT_STREQ(a, "a");
  EXPECT_STREQ(b, "b");
  for (int i = 0; i < 18; ++i) ring_char('x');
  EXPECT_STREQ(a, "a");
  EXPECT_EQ(ring_char('z'), a);
}

struct NumberCase {
  std::function<const char*()> format;
  const char* text;
};

TEST(Rings, Numbers) {
  // A negative width puts the number on the left. Results are limited to 20 characters: an
  // integer's width is cut to 20, while a real number that needs more becomes 20 asterisks.
  // 12345678901234567 with two decimals takes 17 + 3 = 20 and fits, ending in 568 because a double
  // of that size holds just even integers; one digit more makes 21.
  const NumberCase cases[] = {
      {[] { return ring_fmt_int(42, 5); }, "   42"},
      {[] { return ring_fmt_int(-42, 1); }, "-42"},
      {[] { return ring_fmt_int(7, -3); }, "7  "},
      {[] { return ring_fmt_int(5, 25); }, "                   5"},  // width capped at 20
      {[] { return ring_fmt_real(3.14159, 8, 2); }, "    3.14"},
      {[] { return ring_fmt_real(-0.5, 1, 0); }, "-0"},
      {[] { return ring_fmt_real(1234.5, 0, 3); }, "1234.500"},
      {[] { return ring_fmt_real(1e30, 5, 2); }, "********************"},  // too wide
      {[] { return ring_fmt_real(12345678901234567.0, 20, 2); }, "12345678901234568.00"},
      {[] { return ring_fmt_real(123456789012345678.0, 20, 2); }, "********************"},
  };
  for (const NumberCase& c : cases) EXPECT_STREQ(c.format(), c.text);
}

TEST(Rings, NumberRingsAreSeparate) {
  const char* i = ring_fmt_int(1, 1);
  // 25 calls would have gone right round a shared ring of 20 and overwritten i, so its unchanged
  // text shows two separate rings.
  for (int n = 0; n < 25; ++n) ring_fmt_real(2, 1, 0);
  EXPECT_STREQ(i, "1");
  for (int n = 0; n < 19; ++n) ring_fmt_int(3, 1);
  EXPECT_STREQ(i, "1");
  EXPECT_EQ(ring_fmt_int(4, 1), i);
}

// --- Allowed keys -----------------------------------------------------------

class KeysTest : public GeneralHelpersTest {};

TEST_F(KeysTest, OnlyCodesOneToFortyAreApplied) {
  // Marking and applying are two steps: the framework's list is checked after keys_apply. 128 and
  // -3 lie outside 1 to 40 and are dropped, and the 7 behind the closing 0 is not read. Keys come
  // out in ascending order, not in the order given.
  keys_allow(9, 1, 128, -3, 0, 7);  // the list ends at 0
  keys_apply();
  EXPECT_EQ(fw::allowed_keys(), (std::vector<int>{1, 9}));
  keys_allow_more(40, 3, 41, 0);
  keys_apply();
  EXPECT_EQ(fw::allowed_keys(), (std::vector<int>{1, 3, 9, 40}));
  keys_allow(5, 0);
  keys_apply();
  EXPECT_EQ(fw::allowed_keys(), (std::vector<int>{5}));
}

TEST_F(KeysTest, NoneMarkedClearsAndAtMostThirtyOneAreApplied) {
  keys_allow(0);
  fw::allowkey(4, 0);
  keys_apply();
  EXPECT_TRUE(fw::allowed_keys().empty());
  keys_allow(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 0);
  // 20 and 15 keys make 35 marks; the lowest 31 are applied and 32 to 35 fall away.
  keys_allow_more(21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 0);
  keys_apply();
  std::vector<int> expected;
  for (int k = 1; k <= 31; ++k) expected.push_back(k);
  EXPECT_EQ(fw::allowed_keys(), expected);
}

// --- Batch identifiers and the check digit ----------------------------------

struct BatchCase {
  const char* before;
  int result;
  const char* after;
};

class BatchNextIdTest : public GeneralHelpersTest,
                        public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchNextIdTest, Steps) {
  const BatchCase& c = GetParam();
  char id[5];
  std::strcpy(id, c.before);
  std::string out = shown([&] { EXPECT_EQ(batch_next_id(id, -1), c.result); });
  EXPECT_STREQ(id, c.after);
  EXPECT_EQ(out, c.result ? "" : std::string("No batch follows ") + c.before + "\n");
}

// Four digits count up to 9999, then a capital letter and three digits go on from A001 to Z999. A
// new letter starts at 001, not 000. Z999 has no successor, nor has 999 behind a small letter or a
// minus sign; the id is then left as it was.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, BatchNextIdTest,
    ::testing::Values(BatchCase{"0001", -1, "0002"}, BatchCase{"0998", -1, "0999"},
                      BatchCase{"0999", -1, "1000"}, BatchCase{"8999", -1, "9000"},
                      BatchCase{"9999", -1, "A001"}, BatchCase{"A123", -1, "A124"},
                      BatchCase{"A999", -1, "B001"}, BatchCase{"Y999", -1, "Z001"},
                      BatchCase{"Z998", -1, "Z999"}, BatchCase{"Z999", 0, "Z999"},
                      BatchCase{"a999", 0, "a999"}, BatchCase{"-999", 0, "-999"}));

TEST_F(GeneralHelpersTest, BatchEndWithoutMessageFlagIsSilent) {
  char id[] = "Z999";
  EXPECT_EQ(shown([&] { EXPECT_EQ(batch_next_id(id, 0), 0); }), "");
  EXPECT_STREQ(id, "Z999");
}

// The weights 7, 3, 1, 7, 3, 1 apply to six digits from the left, and the last digit of the sum is
// the answer: 65 gives 5 and 198 gives 8.
TEST(CheckDigit, WeightsSevenThreeOne) {
  struct {
    long number;
    int digit;
  } cases[] = {
      {123456, 5},             // 7 + 6 + 3 + 28 + 15 + 6 = 65
      {0, 0},       {12, 5},   // 000012: 1 x 3 + 2 x 1
      {999999, 8},             // 9 x 22 = 198
      {1234567, 5},            // only the first six digits count
      {100000, 7},  {-12, 1},  // "-00001" of "-000012": the sign counts 0
  };
  for (const auto& c : cases) EXPECT_EQ(check_digit_731(c.number), c.digit) << c.number;
}

// --- Conversion, comparison and text helpers ---------------------------------

TEST(ConvRound, MultipliesOrDividesThenRounds) {
  // A * with blanks behind it still multiplies; an empty or null operator divides, as / does.
  // 1.005 is held slightly below its decimal value, yet rounds to 1.01, and -2.675 goes away from
  // zero to -2.68. A zero rate gives 0.
  struct {
    double amount;
    const char* op;
    double rate;
    int decimals;
    double expected;
  } cases[] = {
      {100, "*", 1.5, 2, 150},    {100, "/", 3, 2, 33.33}, {100, "*  ", 1.0 / 3, 2, 33.33},
      {1.005, "*", 1, 2, 1.01},   {2, "/", 3, 4, 0.6667},  {100, "", 4, 2, 25},
      {100, nullptr, 4, 2, 25},   {100, "/", 0, 2, 0},  // no infinite amount
      {-2.675, "*", 1, 2, -2.68},
  };
  for (const auto& c : cases) {
    double result = -1;
    conv_round(&result, c.amount, c.op, c.rate, c.decimals);
    EXPECT_DOUBLE_EQ(result, c.expected) << c.amount << " " << (c.op ? c.op : "null");
  }
}

TEST(TextLeOrEmpty, Cases) {
  // Blanks at the end do not count, and an empty text on either side gives -1, so an empty bound
  // sets no limit. The last row compares bytes without sign: 0xe9 comes after z, while a signed
  // char would put it before.
  struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"A", "B", -1}, {"B", "A", 0},   {"A", "A  ", -1}, {"", "A", -1},
      {"B", "", -1},  {"  ", "A", -1}, {"AB", "A", 0},   {"A\xe9", "Az", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text_le_or_empty(c.a, c.b), c.expected) << c.a << "|" << c.b;
}

TEST(SplitAtChar, Cases) {
  // The first part ends at the first separator and the second begins after the last one, so a:b:c
  // gives a and c and loses b. Without a separator the whole text is the first part.
  struct {
    const char* text;
    char c;
    const char* first;
    const char* second;
  } cases[] = {
      {"a:b:c", ':', "a", "c"}, {"key=value", '=', "key", "value"},
      {"abc", ':', "abc", ""},  {"", ':', "", ""},
      {":x", ':', "", "x"},     {"x:", ':', "x", ""},
      {"a::", ':', "a", ""},
  };
  for (const auto& c : cases) {
    char first[16] = "junk";
    char second[16] = "junk";
    EXPECT_EQ(split_at_char(c.text, first, second, c.c), 0);
    EXPECT_STREQ(first, c.first) << c.text;
    EXPECT_STREQ(second, c.second) << c.text;
  }
}

TEST(DateTexts, ToYmdUsesTheFrameworkCentury) {
  // Two-digit years up to 49 belong to 20xx and those from 50 to 19xx; 31/12/49 and 01/01/50 lie
  // on either side of the change.
  struct {
    const char* date;
    const char* ymd;
  } cases[] = {
      {"14/05/24", "20240514"}, {"31/12/99", "19991231"}, {"01/01/00", "20000101"},
      {"31/12/49", "20491231"}, {"01/01/50", "19500101"},
  };
  for (const auto& c : cases) {
    char out[9];
    date_to_ymd(out, c.date);
    EXPECT_STREQ(out, c.ymd) << c.date;
  }
}

TEST_F(GeneralHelpersTest, DateWithMonthName) {
  // The month is looked up as mon_ and two digits. mon_13 has no text, which leaves the two blanks
  // round an empty name. An empty date still gives two blanks for the day, two for the year and
  // the two between, six in all.
  struct {
    const char* date;
    const char* text;
  } cases[] = {
      {"14/05/24", "14 May 24"},
      {"01/10/99", "01 October 99"},
      {"31/12/00", "31 December 00"},
      {"01/13/24", "01  24"},
      {"", "      "},
  };
  for (const auto& c : cases) {
    char out[kDateWithMonthNameSize];
    date_with_month_name(out, c.date);
    EXPECT_STREQ(out, c.text) << c.date;
  }
}

// --- Range filters on a table ----------------------------------------------------

// The framework's test table "fwtest.m": code in bytes 0-9 and grp in 10-13
// (blank-padded), title from 14 (NUL-terminated); key 1 is the code.
constexpr int kRowLength = 120;

struct RangeCase {
  const char* name;
  const char* column;
  const char* from;
  const char* to;
  int result;
  const char* codes;  // the codes read afterwards, in key order
};

class RangeFilterTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so it is checked
    // here before a table is opened.
    if (IsSkipped() || HasFatalFailure()) return;
    std::string path = fw::buildpath("WORKDD", "fwtest.m");
    handle_ = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
    ASSERT_GE(handle_, 0);
    const char* rows[][3] = {
        {"A", "G1", "O'Brien"}, {"B", "G2", "b"}, {"C", "G1", "c"}, {"D", "G2", "d"}};
    for (const auto& r : rows) {
      std::string row(kRowLength, '\0');
      // The two padded fields fill bytes 0 to 13, and the NUL lands on byte 14, where the title is
      // copied next. Writing the title first would lose its first letter.
      std::snprintf(row.data(), 15, "%-10s%-4s", r[0], r[1]);
      std::strcpy(row.data() + 14, r[2]);
      ASSERT_EQ(fw::dbi_write(handle_, row.data(), kRowLength), 1);
    }
  }

  std::string Codes() {
    std::string out, row(kRowLength, '\0');
    char key[32] = "";
    for (int mode = fw::kReadFirst; fw::dbi_read(handle_, mode, key, 1, 0, row.data(), kRowLength);
         mode = fw::kReadNext) {
      std::string code = row.substr(0, 10);
      // For a code of blanks find_last_not_of returns npos, and npos + 1 is 0, so the whole text
      // is erased.
      code.erase(code.find_last_not_of(' ') + 1);
      out += (out.empty() ? "" : ",") + code;
    }
    return out;
  }

  int handle_ = -1;
};

// Defined above the table because kRangeCases keeps the pointer from c_str(): these objects are
// initialised in the order of their definition, and the string has to live as long as the table.
const std::string kHigh10 = fw::HighChar(10);

// Both bounds are included, so B to C gives B and C. In the title row, O'Brien sorts before the
// small letters b, c and d, which leaves A. The value with OR in it stays one long text greater
// than A, so no code lies between it and the upper bound A. A refused column sets no filter, hence
// the full list.
const RangeCase kRangeCases[] = {
    {"both", "code", "B", "C", 0, "B,C"},
    {"from_only", "code", "B", "", 0, "B,C,D"},
    {"to_only", "code", "", "B", 0, "A,B"},
    {"blank_padded", "code", "B   ", "C    ", 0, "B,C"},
    {"open_upper_end", "code", "C", kHigh10.c_str(), 0, "C,D"},
    {"none", "code", "", "", 0, "A,B,C,D"},
    {"other_column", "grp", "G2", "G2", 0, "B,D"},
    {"quote_in_value", "title", "", "O'Brien", 0, "A"},
    {"injection_stays_a_value", "code", "A' OR '1'='1", "A", 0, ""},
    {"not_a_column_name", "code = code OR code", "A", "", fw::kStatusMissing, "A,B,C,D"},
    {"unknown_column", "nosuch", "A", "", fw::kStatusMissing, "A,B,C,D"},
};

// One company per engine serves every case: the filter is cleared between them.
TEST_P(RangeFilterTest, LimitsTheRowsRead) {
  for (const RangeCase& c : kRangeCases) {
    ASSERT_EQ(fw::DBFilter(handle_, ""), 0);
    EXPECT_EQ(set_range_filters(handle_, c.column, c.from, c.to), c.result) << c.name;
    EXPECT_EQ(Codes(), c.codes) << c.name;
  }
}

TEST_P(RangeFilterTest, NoBoundKeepsTheFilterInForce) {
  // The lower bound C is in force from the first call. An empty from and a to of high characters
  // both mean no bound, so the second call adds no condition and leaves the filter as it is; it
  // does not clear it.
  ASSERT_EQ(set_range_filters(handle_, "code", "C", ""), 0);
  EXPECT_EQ(set_range_filters(handle_, "code", "", kHigh10.c_str()), 0);
  EXPECT_EQ(Codes(), "C,D");
}

INSTANTIATE_TEST_SUITE_P(Engines, RangeFilterTest, tptest::AllEngines(), tptest::EngineParamName);

// --- Tests over system keys and the customer-table holder ---------------------

class SystemKeyHelpersTest : public tptest::CompanyTest {
 protected:
  void SetUp() override {
    tptest::CompanyTest::SetUp();
    fw::use_screen_driver(nullptr);
  }
  void TearDown() override {
    fw::reset_screen();
    tptest::CompanyTest::TearDown();
  }
};

TEST_F(SystemKeyHelpersTest, BaseCurrency) {
  ASSERT_EQ(fw::syskey_write("BASECURR", "GBP"), 0);
  // A code is three characters, padded or cut: EU becomes EU and a blank, EURO becomes EUR. An
  // empty or blank code stands for the base currency. Case counts, so gbp is not GBP.
  struct {
    const char* code;
    int base;
    const char* shown;
  } cases[] = {{"", 1, "GBP"},    {"   ", 1, "GBP"}, {"GBP", 1, "GBP"}, {"GBP ", 1, "GBP"},
               {"EUR", 0, "EUR"}, {"gbp", 0, "gbp"}, {"EU", 0, "EU "},  {"EURO", 0, "EUR"}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_base_curr(c.code), c.base) << c.code;
    EXPECT_STREQ(curr_code_or_base(c.code), c.shown) << c.code;
  }
  ASSERT_EQ(fw::syskey_write("BASECURR", ""), 0);
  EXPECT_EQ(is_base_curr(""), 1);  // whatever BASECURR holds
  EXPECT_EQ(is_base_curr("GBP"), 0);
  EXPECT_STREQ(curr_code_or_base(""), "   ");
}

TEST_F(SystemKeyHelpersTest, PurchaseOrdersInUse) {
  EXPECT_EQ(po_in_use("pl"), 0);  // PO_INSTAL missing
  // Module po answers yes without the key, while pl depends on PO_INSTAL being YES. The upper-case
  // PO at the end is not taken for the module po, so it follows the key too.
  EXPECT_EQ(po_in_use("po"), -1);
  ASSERT_EQ(fw::syskey_write("PO_INSTAL", "YES"), 0);
  EXPECT_EQ(po_in_use("pl"), -1);
  ASSERT_EQ(fw::syskey_write("PO_INSTAL", "yes"), 0);  // only "YES" counts
  EXPECT_EQ(po_in_use("pl"), 0);
  EXPECT_EQ(po_in_use("PO"), 0);
}

// The answers are kept for the run, so each is asked in this one test only.
TEST_F(SystemKeyHelpersTest, LastNumberKeysAreAskedOnce) {
  // One key starts empty and the other filled, and then they swap. A second look at the keys would
  // turn both answers over, so unchanged answers mean the first ones were kept.
  ASSERT_EQ(fw::syskey_write("PLLASTINVA", ""), 0);
  ASSERT_EQ(fw::syskey_write("SLLASTCSHA", "A001"), 0);
  EXPECT_EQ(pl_lastinva_empty(), 1);
  EXPECT_EQ(sl_lastcsha_empty(), 0);
  ASSERT_EQ(fw::syskey_write("PLLASTINVA", "B002"), 0);
  ASSERT_EQ(fw::syskey_write("SLLASTCSHA", ""), 0);
  EXPECT_EQ(pl_lastinva_empty(), 1);
  EXPECT_EQ(sl_lastcsha_empty(), 0);
}

TEST_F(SystemKeyHelpersTest, CustomerTableHolder) {
  std::string path = fw::buildpath("WORKDD", "fwtest.m");
  int other = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  ASSERT_GE(other, 0);
  char key[32] = "";
  std::string row(kRowLength, '\0');
  ASSERT_EQ(fw::dbi_write(other, row.data(), kRowLength), 1);

  // The first argument picks the action: 0 asks for the held handle, 2 closes it, 4 hands one over
  // and 1 opens the table. -1 means nothing is held.
  EXPECT_EQ(slcust_handle(0, 0), -1);
  EXPECT_EQ(slcust_handle(2, 0), -1);  // nothing held: nothing else is closed
  EXPECT_EQ(fw::dbi_read(other, fw::kReadFirst, key, 1, 0, row.data(), kRowLength), 1);

  int held = fw::dbi_open(path.c_str(), fw::kOpenRead);
  ASSERT_GE(held, 0);
  EXPECT_EQ(slcust_handle(4, held), held);
  EXPECT_EQ(slcust_handle(0, 0), held);
  EXPECT_EQ(slcust_handle(2, 0), -1);
  EXPECT_EQ(fw::dbi_read(held, fw::kReadFirst, key, 1, 0, row.data(), kRowLength), 0);
  EXPECT_EQ(fw::dbi_read(other, fw::kReadFirst, key, 1, 0, row.data(), kRowLength), 1);

  // A close-all leaves no stale handle in the holder.
  held = fw::dbi_open(path.c_str(), fw::kOpenRead);
  ASSERT_EQ(slcust_handle(4, held), held);
  close_all();
  EXPECT_EQ(slcust_handle(0, 0), -1);
}

TEST_F(SystemKeyHelpersTest, CustomerTableOpensFromTheLedgerDirectory) {
  ASSERT_EQ(fw::syskey_write("SLFILESDD", "slfiles/"), 0);
  int handle = slcust_handle(1, fw::kOpenRead);
  // Both outcomes are accepted, as the open depends on a description of the customer table. In
  // either case the holder must agree with the result: -1 after a failure, the new handle after
  // success.
  if (handle < 0) {
    // Without a description of the table the open fails and nothing is held.
    EXPECT_LT(*fw::Geterrcode(), 0);
    EXPECT_EQ(slcust_handle(0, 0), -1);
    return;
  }
  EXPECT_EQ(slcust_handle(0, 0), handle);
  EXPECT_GE(slcust_handle(1, fw::kOpenRead), 0);  // opened again, the first handle closed
  EXPECT_EQ(slcust_handle(2, 0), -1);
}

// --- System log, main form and hooks -----------------------------------------

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A company directory and a resource root of the test's own, with today and
// the user fixed.
class LogAndFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tp_general_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/company");
    std::filesystem::create_directories(root_ + "/home/resources/messages");
    std::filesystem::create_directories(root_ + "/home/resources/reports/common");
    std::filesystem::create_directories(root_ + "/home/resources/forms/zz/app");
    std::ofstream(root_ + "/home/resources/messages/common.msg")
        << "field_change = %s changed from %s to %s\n";
    std::ofstream(root_ + "/home/resources/reports/common/log_header.rpt")
        << "[header]\n|{module} {program} {user} {device} {date} {time}\n";
    std::ofstream(root_ + "/home/resources/forms/zz/app/main.form") << "label 4 2 \"Main form\"\n";
    saved_company_ = fw::company_dir();
    // getenv returns null for an unset variable, from which a string must not be made. saved_home_
    // then stays empty and TearDown removes the variable instead of setting it.
    if (const char* home = std::getenv("TALLYPORT_HOME")) saved_home_ = home;
    setenv("TALLYPORT_HOME", (root_ + "/home").c_str(), 1);
    setenv("TALLYPORT_TODAY", "14/05/2024", 1);
    setenv("TALLYPORT_TIME", "08:05:09", 1);
    setenv("TALLYPORT_USER", "ann", 1);
    fw::set_company_dir(root_ + "/company");
    // Reset after the new home and company are set, so that texts and reports are looked up in the
    // test's own tree and not kept from an earlier test.
    fw::reset_messages();
    fw::reset_reports();
    fw::use_screen_driver(nullptr);
    fw::setapp("pl", "payments");
  }

  void TearDown() override {
    fw::reset_screen();
    fw::reset_reports();
    unsetenv("TALLYPORT_TODAY");
    unsetenv("TALLYPORT_TIME");
    unsetenv("TALLYPORT_USER");
    if (saved_home_.empty()) {
      unsetenv("TALLYPORT_HOME");
    } else {
      setenv("TALLYPORT_HOME", saved_home_.c_str(), 1);
    }
    fw::set_company_dir(saved_company_);
    fw::reset_settings();
    fw::reset_messages();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string Log() const { return read_file(fw::run_log_path()); }

  std::string root_;
  std::string saved_company_;
  std::string saved_home_;
};

TEST_F(LogAndFormTest, LogHeaderWritesHeaderTextsAndEmptyLine) {
  log_header("first", "second", nullptr);
  // The device depends on where the test runs, so it is asked for; date, time and user are fixed
  // by SetUp. The two blanks after pl stand where the empty program name was filled in.
  std::string device = fw::getdev();
  // The header line comes after the run log's own entry prefix.
  std::string log = Log();
  ASSERT_NE(log.find(": "), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.find(": ") + 2),
            "pl  ann " + device + " 14/05/2024 08:05:09\n\tfirst\n\tsecond\n\n");
  // The caller's application is kept.
  EXPECT_STREQ(fw::Get_module(), "pl");
  EXPECT_STREQ(fw::Get_application(), "payments");
}

TEST_F(LogAndFormTest, LogHeaderWithoutTexts) {
  log_header(nullptr);
  std::string log = Log();
  EXPECT_EQ(log.substr(log.find('\n') + 1), "\n");
}

TEST_F(LogAndFormTest, FieldChangeIsOneTabbedLine) {
  log_field_change("Rate", "1.5", "1.6");
  log_field_change("Name", nullptr, "B");
  EXPECT_EQ(Log(), "\tRate changed from 1.5 to 1.6\n\tName changed from  to B\n");
}

TEST_F(LogAndFormTest, OpenMainFormNamesApplicationAndDrawsHeader) {
  int* status = open_main_form("zz", "app", 0, "ZZ/1.2");
  // The result points at the status cell itself, not at a copy, so a later framework call can
  // change what status reads.
  EXPECT_EQ(status, fw::Geterrcode());
  EXPECT_EQ(*status, 0);
  EXPECT_STREQ(fw::Get_module(), "zz");
  EXPECT_STREQ(fw::Get_application(), "app");
  EXPECT_STREQ(fw::Get_useform(), "main");
  std::vector<std::string> screen = fw::screen_lines();
  EXPECT_EQ(screen[0].rfind("ZZ/1.2", 0), 0u) << screen[0];
  // The form file puts the label at 4 2, counted from 1: index 3 of the lines, with one blank
  // before the text.
  EXPECT_EQ(screen[3], " Main form");
}

TEST_F(LogAndFormTest, OpenMainFormWithoutHeaderAndMissingForm) {
  // An older header is drawn first, so its survival shows that -1 leaves the header line alone,
  // where 0 draws a new one.
  fw::header("OLD/1", "", "", "");
  EXPECT_EQ(*open_main_form("zz", "app", -1, "ZZ/1.2"), 0);
  EXPECT_EQ(fw::screen_lines()[0].rfind("OLD/1", 0), 0u);  // no new header drawn
  EXPECT_EQ(*open_main_form("zz", "none", 0, "ZZ/1.2"), fw::kStatusMissing);
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusMissing);
}

TEST_F(LogAndFormTest, NewRecordHooksKeepTheContext) {
  show_new_record();
  show_new_record_2();
  show_clear();
  show_clear_background();
  show_clear_2();
  show_clear_background_2();
  EXPECT_STREQ(fw::Get_module(), "pl");
  EXPECT_STREQ(fw::Get_application(), "payments");
}

}  // namespace
}  // namespace tp
