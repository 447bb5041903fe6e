// Input through the scripted driver: pictures, keys, menus, passwords and the
// transcript; input with no driver.
#include <cstring>

#include "framework/screen_driver.h"
#include "screen_fixture.h"

namespace fw {
namespace {

using InputTest = ScriptedScreenTest;

// One field of form "entry" entered from a script ended by F9.
struct PictureCase {
  const char* field;
  const char* picture;  // "" = the form's
  // Each element is one script line. A refused entry leaves the input on the field, so the next
  // element is tried there; a later accepted entry replaces an earlier one.
  std::vector<std::string> entries;
  const char* stored;
  int refusals;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
  *os << c.field << " " << c.picture << " -> \"" << c.stored << "\"";
}

class PictureTest : public ScriptedScreenTest, public ::testing::WithParamInterface<PictureCase> {};

// With a single field in the call, the input comes back to it after an accepted entry, and the
// added <F9> line then ends getfield with 9. In the first case 31/02/24 is refused, 29/02/24 is
// stored and the transcript holds one "! " line.
TEST_P(PictureTest, EntriesAreCheckedAgainstThePicture) {
  const PictureCase& c = GetParam();
  std::vector<std::string> keys = c.entries;
  keys.push_back("<F9>");
  Keys(keys);
  ASSERT_EQ(openform("entry"), 0);
  char buffer[32] = "";
  int key = getfield("entry", 1, 0, c.field, buffer, c.picture, nullptr);
  EXPECT_EQ(key, 9);
  EXPECT_EQ(*Getfnkey(), 9);
  EXPECT_STREQ(buffer, c.stored);
  EXPECT_EQ(CountLines("! "), c.refusals) << Transcript();
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureTest,
    ::testing::Values(
        PictureCase{"when", "D8", {"31/02/24", "29/02/24"}, "29/02/24", 1},
        PictureCase{"when", "D8", {"29/02/23", "1/2/24", "31/12/99"}, "31/12/99", 2},
        PictureCase{"when", "D8", {"00/01/24", "01/13/24", "ab/cd/ef", ""}, "", 3},
        PictureCase{"when", "D8", {"29/02/00"}, "29/02/00", 0},  // 2000 was a leap year
        PictureCase{"code", "U3", {"ab"}, "AB", 0},
        PictureCase{"code", "U3", {"abcd", "x-1"}, "X-1", 1},
        PictureCase{"trial_run", "L1", {"x", "yes", "Y"}, "y", 2},
        PictureCase{"trial_run", "L1", {"n"}, "n", 0}, PictureCase{"confirm", "Y1", {"n"}, "N", 0},
        PictureCase{"confirm", "Y1", {"q", "y"}, "Y", 1},
        PictureCase{"amount", "N10.2", {"12.345", "abc", "1.2.3", "-12.34"}, "-12.34", 3},
        PictureCase{"amount", "N10.2", {"12345678901", "1234567.89"}, "1234567.89", 1},
        PictureCase{"count", "N5", {"1.5", "123456", "-", "42"}, "42", 3},
        PictureCase{"name", "S10", {"12345678901", "Smith & Co"}, "Smith & Co", 1},
        PictureCase{"name", "", {"abcdefghijk", "<F1>x"}, "<F1>x", 1},  // the form's S10
        PictureCase{"name", "S10", {"\\<F1>", "\\#1"}, "#1", 0}));      // escaped texts

// Bob goes into name and moves the input to code, where Return passes on to trial_run. Two Ups
// lead back to name, Ann replaces Bob, and the input is on code again. Tab, BackTab and Down step
// to trial_run, back to code and to trial_run once more; y is stored there and the input wraps to
// field 1, where F9 ends it.
TEST_F(InputTest, ReturnAndUpMoveBetweenFieldsAndF9EndsInput) {
  Keys({"Bob", "<ENTER>", "<UP>", "<UP>", "Ann", "<TAB>", "<BACKTAB>", "<DOWN>", "y", "<F9>"});
  ASSERT_EQ(openform("entry"), 0);
  // Each buffer has one byte more than its picture's width, for the terminator: 11 for S10, 4 for
  // U3, 2 for L1.
  char name[11] = "", code[4] = "ABC", trial[2] = "n";
  int key = getfield("entry", 1, 0, "name", name, "S10", "code", code, "U3", "trial_run", trial,
                     "L1", nullptr);
  EXPECT_EQ(key, 9);
  EXPECT_STREQ(name, "Ann");
  EXPECT_STREQ(code, "ABC");  // Return kept it
  EXPECT_STREQ(trial, "y");
  EXPECT_EQ(Getfieldnum(), 1);  // after the last field input went back to the first
  EXPECT_EQ(*Getgotkey(), 9);
}

// An entry is stored as soon as it is accepted, not when the input ends, so F1 does not take Bob
// back. The field number is 2 because Bob had already moved the input on.
TEST_F(InputTest, F1AbandonsAndKeepsWhatWasEntered) {
  Keys({"Bob", "<F1>"});
  ASSERT_EQ(openform("entry"), 0);
  char name[11] = "", code[4] = "";
  EXPECT_EQ(getfield("entry", 1, 0, "name", name, "S10", "code", code, "U3", nullptr), 1);
  EXPECT_EQ(*Getfnkey(), 1);
  EXPECT_STREQ(name, "Bob");
  EXPECT_EQ(Getfieldnum(), 2);
}

TEST_F(InputTest, OnlyAllowedKeysEndInput) {
  Keys({"<F5>", "<F9>", "<F6>"});
  ASSERT_EQ(openform("entry"), 0);
  // The list ends at the 0 and replaces the usual ending keys, so even F9 is refused here. A
  // refused key leaves a transcript line and the input goes on with the next script line.
  allowkey(1, 6, 0);
  char name[11] = "";
  EXPECT_EQ(getfield("entry", 1, 0, "name", name, "S10", nullptr), 6);
  EXPECT_EQ(CountLines("! Key not available here: F5"), 1);
  EXPECT_EQ(CountLines("! Key not available here: F9"), 1);
}

TEST_F(InputTest, SetkeysNamesTheEndingKeys) {
  Keys({"<F9>", "<F2>"});
  ASSERT_EQ(openform("entry"), 0);
  setkeys(1, 1, 0, 0, 2, 1, 0, 0, 0);
  char name[11] = "";
  EXPECT_EQ(getfield("entry", 1, 0, "name", name, "S10", nullptr), 2);
  EXPECT_EQ(CountLines("! Key not available here: F9"), 1);
}

TEST_F(InputTest, InputStartsAtTheStartFieldAndSkipsFieldsNotEntered) {
  Keys({"first", "second", "<F9>"});
  ASSERT_EQ(openform("entry"), 0);
  char name[11] = "", prot[5] = "lock", status[41] = "shown", lines[21] = "";
  usefield(1, "name", 0, name, "S10");
  usefield(2, "protected", 0, prot, "");
  AccessScreen(kAccessDisplay, nullptr, nullptr, 3, "status", 0, 0, status, 0, 0);
  usefield(4, "lines", 2, lines, "S20");
  useform("entry");
  // The arguments say four fields, starting at field 2. Since 2 and 3 take no entry, "first" lands
  // in field 4. No field follows it, so the input wraps to field 1 for "second", and F9 ends it
  // there.
  EXPECT_EQ(get(4, 2, 0), 9);
  EXPECT_STREQ(lines, "first");  // fields 2 and 3 are not entered: input began on 4
  EXPECT_STREQ(name, "second");  // after the last field comes the first
  EXPECT_STREQ(prot, "lock");
  // The lookup goes by name and row among the bound fields. A field bound with row 0 is found
  // under 0 and 1 alike; row 1 of "lines" was not bound, which gives 0.
  EXPECT_EQ(getfieldno("lines", 2), 4);
  EXPECT_EQ(getfieldno("name", 0), 1);
  EXPECT_EQ(getfieldno("name", 1), 1);
  EXPECT_EQ(getfieldno("lines", 1), 0);
  std::vector<std::string> s = screen_lines();
  EXPECT_EQ(s[10].substr(19), "lock");
  EXPECT_EQ(s[18].substr(1), "shown");
  EXPECT_EQ(s[12].substr(19), "first");
}

// The amount is bound with two decimals, so 1.234 is refused and 12.5 is taken in its place and
// shown as 12.50. The input then moves to count, takes 77, wraps to amount and ends on F9.
TEST_F(InputTest, AccessScreenBindsNumbers) {
  Keys({"1.234", "12.5", "77", "<F9>"});
  ASSERT_EQ(openform("entry"), 0);
  double amount = 3;
  int count = 5;
  AccessScreen(kAccessDouble, "entry", nullptr, 1, "amount", 0, 20, &amount, 2, 0);
  AccessScreen(kAccessInt, "entry", nullptr, 2, "count", 1, 5, &count, 0, 0);
  EXPECT_EQ(newget(2, 1, 0), 9);
  EXPECT_DOUBLE_EQ(amount, 12.5);
  EXPECT_EQ(count, 77);
  EXPECT_EQ(CountLines("! "), 1);
  EXPECT_EQ(screen_lines()[8].substr(19), "12.50");
  EXPECT_EQ(AccessScreen(5, nullptr, nullptr, 1, "amount", 0, 0, &amount, 0, 0), -1);
}

// Numbers of a packed record sit at any offset: shown and stored by copy
// (the sanitizer build fails on a misaligned typed load).
TEST_F(InputTest, AccessScreenBindsNumbersAtAnyOffsetOfARecord) {
  Keys({"7.25", "41", "<F9>"});
  ASSERT_EQ(openform("entry"), 0);
  // The aligned start makes the offsets reliably odd: the double at 3 to 10 and the int at 13 to
  // 16 are both misaligned and do not overlap. The test itself therefore reads and writes them
  // through memcpy.
  alignas(8) char record[32] = {};
  const double amount = 3.5;
  const int count = 6;
  std::memcpy(record + 3, &amount, sizeof amount);
  std::memcpy(record + 13, &count, sizeof count);
  AccessScreen(kAccessDouble, "entry", nullptr, 1, "amount", 0, 20, record + 3, 2, 0);
  AccessScreen(kAccessInt, "entry", nullptr, 2, "count", 1, 5, record + 13, 0, 0);
  EXPECT_EQ(newget(2, 1, 0), 9);
  double amount_after = 0;
  int count_after = 0;
  std::memcpy(&amount_after, record + 3, sizeof amount_after);
  std::memcpy(&count_after, record + 13, sizeof count_after);
  EXPECT_DOUBLE_EQ(amount_after, 7.25);
  EXPECT_EQ(count_after, 41);
  EXPECT_EQ(screen_lines()[8].substr(19), "7.25");
}

TEST_F(InputTest, NewputShowsTheBuffers) {
  ASSERT_EQ(openform("entry"), 0);
  char name[11] = "Shown";
  usefield(1, "name", 0, name, "S10");
  newput(1);
  EXPECT_EQ(screen_lines()[3].substr(19), "Shown");
  EXPECT_FALSE(TranscriptExists());  // showing asks nothing
}

TEST_F(InputTest, TranscriptShowsScreensLocationsEntriesAndRefusals) {
  Keys({"31/02/24", "01/03/24", "<F9>"});
  ASSERT_EQ(openform("entry"), 0);
  header("ZQ/1.18", "Demo Company", "Period  05", "");
  putfield("entry", "status", "ready", nullptr);
  // Must come before the input it describes. Both screens of the getfield below carry it, as one
  // call can draw more than one screen.
  WRecordSourceLocation("GET", "src/programs/demo.cpp", 120);
  char when[9] = "";
  ASSERT_EQ(getfield("entry", 1, 0, "when", when, "D8", nullptr), 9);
  std::string t = Transcript();
  EXPECT_NE(t.find("--- screen 1 (GET src/programs/demo.cpp:120)\n"), std::string::npos) << t;
  EXPECT_NE(t.find("|ZQ/1.18"), std::string::npos);
  EXPECT_NE(t.find("| Date\n"), std::string::npos);
  EXPECT_NE(t.find("| ready\n"), std::string::npos);
  EXPECT_NE(
      t.find("--- field 1 when D8\n< 31/02/24\n! Not a valid date (dd/mm/yy): 31/02/24\n(bell)\n"),
      std::string::npos);
  EXPECT_NE(t.find("--- screen 2 (GET src/programs/demo.cpp:120)\n"), std::string::npos);
  EXPECT_NE(t.find("| Date              01/03/24"), std::string::npos);  // after the entry
  EXPECT_NE(t.find("< <F9>\n"), std::string::npos);

  // The location belongs to that input only.
  Keys({});
  // Ends the first run, so the second starts its screen count at 1 again. The newline right after
  // the number proves that no location is left over.
  reset_screen();
  Keys({"<F9>"});
  ASSERT_EQ(openform("entry"), 0);
  getfield("entry", 1, 0, "when", when, "D8", nullptr);
  EXPECT_NE(Transcript().find("--- screen 1\n"), std::string::npos);
}

TEST_F(InputTest, FinalScreenIsWrittenWhenTheRunEnds) {
  Keys({"<F9>", "spare"});
  ASSERT_EQ(openform("entry"), 0);
  char name[11] = "";
  getfield("entry", 1, 0, "name", name, "S10", nullptr);
  // Put after the last input, so no input's screen can hold it. Finding it beyond final_at shows
  // that the final screen is drawn from the current state when reset_screen ends the run.
  putfield("entry", "lines_read", "     7", nullptr);
  scrflush(1);
  reset_screen();
  std::string t = Transcript();
  size_t final_at = t.find("--- final screen\n");
  ASSERT_NE(final_at, std::string::npos) << t;
  EXPECT_NE(t.find("| Lines read             7", final_at), std::string::npos);
  EXPECT_NE(t.find("--- 1 entries not used, from line 2"), std::string::npos);
}

TEST_F(InputTest, TheFinalScreenIsFollowedByTheReportsTheRunWrote) {
  Keys({"<F9>"});
  ASSERT_EQ(openform("entry"), 0);
  char name[11] = "";
  getfield("entry", 1, 0, "name", name, "S10", nullptr);
  const std::string path = dir_ + "/spool/xx_report_1.txt";
  report_written(path);
  reset_screen();
  std::string t = Transcript();
  size_t final_at = t.find("--- final screen\n");
  ASSERT_NE(final_at, std::string::npos) << t;
  EXPECT_NE(t.find("\nReport: " + path + "\n", final_at), std::string::npos) << t;
  // The next run names only its own.
  Keys({"<F9>"});
  ASSERT_EQ(openform("entry"), 0);
  getfield("entry", 1, 0, "name", name, "S10", nullptr);
  reset_screen();
  EXPECT_EQ(Transcript().find("Report: "), std::string::npos) << Transcript();
}

TEST_F(InputTest, KeysThatRunOutEndAsAbandon) {
  Keys({"Bob"});
  ASSERT_EQ(openform("entry"), 0);
  char name[11] = "";
  EXPECT_EQ(getfield("entry", 1, 0, "name", name, "S10", nullptr), 1);
  EXPECT_STREQ(name, "Bob");
  EXPECT_NE(Transcript().find("< (no entries left: F1)"), std::string::npos);
  EXPECT_EQ(getkey(0), 1);
}

TEST_F(InputTest, AProgramThatKeepsAskingAfterTheKeysRanOutIsEnded) {
  Keys({});
  ASSERT_EQ(openform("entry"), 0);
  char name[11] = "";
  try {
    // The first calls after the script has run out return F1, which a looping program may ignore;
    // later the framework throws ProgramEnd. The bound of 1000 keeps the test finite if that throw
    // does not come.
    for (int i = 0; i < 1000; ++i) getfield("entry", 1, 0, "name", name, "S10", nullptr);
    FAIL() << "not ended";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
    EXPECT_NE(end.message.find("keys ran out"), std::string::npos);
  }
}

// A line written as a key name that names no key stops the run before
// anything is typed, instead of being typed into a field as text.
class UnknownKeyTest : public ScriptedScreenTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnknownKeyTest, IsRefusedNotTyped) {
  Keys({"Bob", GetParam(), "<F9>"});
  ASSERT_EQ(openform("entry"), 0);
  char name[11] = "";
  try {
    getfield("entry", 1, 0, "name", name, "S10", nullptr);
    FAIL() << "not ended";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
    EXPECT_NE(end.message.find(std::string("line 2: unknown key ") + GetParam()), std::string::npos)
        << end.message;
  }
  EXPECT_STREQ(name, "");
}

INSTANTIATE_TEST_SUITE_P(Names, UnknownKeyTest,
                         ::testing::Values("<F17>", "<F0>", "<ENTRE>", "<up2>", "<PGUPP>"));

// The backslash is dropped and the rest stored as text, so <F17> passes here though it names no
// key. Up and Tab stay on the only field.
TEST_F(InputTest, KnownKeyNamesInAnyCaseAndEscapedTextsAreTaken) {
  Keys({"\\<F17>", "<up>", "<Tab>", "<f9>"});
  ASSERT_EQ(openform("entry"), 0);
  char name[11] = "";
  EXPECT_EQ(getfield("entry", 1, 0, "name", name, "S10", nullptr), 9);
  EXPECT_STREQ(name, "<F17>");
}

// The first getkey skips F5, which is not in the list, and then takes "text" as 31. The second
// reads F10. A list holding nothing but the closing 0 lifts the limit, so F4 is returned
// afterwards.
TEST_F(InputTest, GetkeyWaitsForAnAllowedKey) {
  Keys({"<F5>", "text", "<F10>"});
  allowkey(31, 10, 0);
  EXPECT_EQ(getkey(1), 31);  // a text counts as Return
  EXPECT_EQ(getkey(1), 10);
  EXPECT_EQ(*Getgotkey(), 10);
  EXPECT_EQ(CountLines("! Key not available here: F5"), 1);
  allowkey(0);
  Keys({"<F4>"});
  reset_screen();
  EXPECT_EQ(getkey(1), 4);  // none allowed: any key
}

TEST_F(InputTest, GetlabelNamesKeys) {
  EXPECT_STREQ(getlabel(9), "F9");
  EXPECT_STREQ(getlabel(16), "F16");
  EXPECT_STREQ(getlabel(31), "Return");
  EXPECT_STREQ(getlabel(35), "Up");
  EXPECT_STREQ(getlabel(99), "");
}

struct MenuCase {
  std::vector<std::string> keys;
  int key;
  int line;
};

void PrintTo(const MenuCase& c, std::ostream* os) {
  for (const auto& k : c.keys) *os << k << " ";
  *os << "-> " << c.key << " line " << c.line;
}

class MenuTest : public ScriptedScreenTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuTest, MenuEndsOnAKeyWithTheChosenLine) {
  Keys(GetParam().keys);
  ASSERT_EQ(openform("menu"), 0);
  char lines[4][24] = {"Invoices", "Cash", "Journals", "Refunds"};
  for (int i = 0; i < 4; ++i) usefield(i + 1, "type", i + 1, lines[i], "S23");
  WRecordSourceLocation("MENU", "src/x.cpp", 7);
  EXPECT_EQ(menu(4, 1, 0), GetParam().key);
  EXPECT_EQ(Getfieldnum(), GetParam().line);
  EXPECT_EQ(*Getfnkey(), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Menus, MenuTest,
    ::testing::Values(MenuCase{{"<DOWN>", "<DOWN>", "<F9>"}, 9, 3},
                      MenuCase{{"<UP>", "<F9>"}, 9, 4},            // wraps to the last
                      MenuCase{{"4", "<DOWN>", "<ENTER>"}, 9, 1},  // Return chooses as F9
                      MenuCase{{"9", "2", "<F1>"}, 1, 2},          // no line 9
                      MenuCase{{}, 1, 1}));

TEST_F(InputTest, MenuShowsItsLinesInTheTranscript) {
  Keys({"<DOWN>", "<F9>"});
  ASSERT_EQ(openform("menu"), 0);
  char lines[2][24] = {"Invoices", "Cash"};
  usefield(1, "type", 1, lines[0], "S23");
  usefield(2, "type", 2, lines[1], "S23");
  menu(2, 1, 0);
  std::string t = Transcript();
  EXPECT_NE(t.find("--- menu line 1 of 2: Invoices"), std::string::npos) << t;
  EXPECT_NE(t.find("--- menu line 2 of 2: Cash"), std::string::npos);
  EXPECT_NE(t.find("|                   | Choose a document type"), std::string::npos);
}

// A typed text ends entpass with 9, as if F9 had followed; F1 returns 1 and empties the buffer, so
// an earlier password does not stay behind. reset_screen comes before the transcript is read so
// that the final screen is searched for the password as well.
TEST_F(InputTest, PasswordIsNeverEchoedNorWritten) {
  Keys({"s3cret-Pw", "<F1>"});
  char pw[16] = "old";
  EXPECT_EQ(entpass("Password:", pw, sizeof pw), 9);
  EXPECT_STREQ(pw, "s3cret-Pw");
  for (const auto& line : screen_lines()) EXPECT_EQ(line.find("s3cret"), std::string::npos);
  EXPECT_EQ(entpass("Password:", pw, sizeof pw), 1);
  EXPECT_STREQ(pw, "");
  reset_screen();
  std::string t = Transcript();
  EXPECT_EQ(t.find("s3cret"), std::string::npos) << t;
  EXPECT_NE(t.find("--- password\n< (hidden)\n"), std::string::npos);
  EXPECT_NE(t.find("|Password:"), std::string::npos);
}

// Five bytes hold four characters and the terminator. The cut is silent: the result is still 9.
TEST_F(InputTest, PasswordIsCutToTheBuffer) {
  Keys({"abcdefgh"});
  char pw[5];
  EXPECT_EQ(entpass("Password:", pw, sizeof pw), 9);
  EXPECT_STREQ(pw, "abcd");
}

// Keys are scripted but must stay unread: the four input calls below answer 1 at once, name stays
// empty and no transcript is begun. entpass still empties its buffer, which held "x".
TEST_F(InputTest, UnattendedInputNeverTouchesTheDriver) {
  Keys({"Bob", "<F9>"});
  set_unattended(true);
  ASSERT_EQ(openform("entry"), 0);
  char name[11] = "";
  char pw[8] = "x";
  testing::internal::CaptureStderr();
  EXPECT_EQ(getfield("entry", 1, 0, "name", name, "S10", nullptr), 1);
  EXPECT_EQ(*Getfnkey(), 1);
  EXPECT_EQ(getkey(0), 1);
  EXPECT_EQ(menu(1, 1, 0), 1);
  EXPECT_EQ(entpass("Password:", pw, sizeof pw), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(pw, "");
  EXPECT_NE(err.find("form \"entry\" needs input but there is no terminal to ask; taken as F1"),
            std::string::npos)
      << err;
  EXPECT_FALSE(TranscriptExists());
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

// Tokens are read without regard to case, and <esc> is another name for key 1. Missing brackets or
// a trailing blank give 0, which means no key.
TEST(KeyTokens, EveryKeyHasATokenThatReadsBack) {
  for (int key : {1, 2, 9, 10, 16, kKeyTab, kKeyReturn, kKeyBackTab, kKeyLeft, kKeyRight, kKeyUp,
                  kKeyDown, kKeyPageDown, kKeyPageUp}) {
    EXPECT_EQ(key_from_token(key_token(key)), key) << key;
  }
  EXPECT_EQ(key_from_token("<esc>"), 1);
  EXPECT_EQ(key_from_token("<RETURN>"), kKeyReturn);
  for (const char* text : {"<F0>", "<F17>", "<FOO>", "F9", "<F9", "<>", "<F9> "}) {
    EXPECT_EQ(key_from_token(text), 0) << text;
  }
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

// A driver that answers every input with one key and counts what it was asked.
class OneKeyDriver : public ScreenDriver {
 public:
  // The count lives in the test because the driver is handed over as a unique_ptr and can't be
  // asked afterwards. The int must outlive the driver.
  OneKeyDriver(int key, int* asked) : key_(key), asked_(asked) {}
  InputEvent read(const ScreenImage&, const InputRequest&) override {
    ++*asked_;
    InputEvent ev;
    ev.key = key_;
    return ev;
  }
  void show(const ScreenImage&) override {}
  void note(const std::string&) override {}
  void bell() override {}
  void finish(const ScreenImage&) override {}

 private:
  int key_;
  int* asked_;
};

// The script would answer F1; getting 9 and finding no transcript shows that the installed driver
// alone was asked, and just once.
TEST_F(InputTest, AnInstalledDriverTakesThePlaceOfTheChosenOne) {
  Keys({"<F1>"});
  int asked = 0;
  use_screen_driver(std::make_unique<OneKeyDriver>(9, &asked));
  ASSERT_EQ(openform("entry"), 0);
  char name[11] = "";
  EXPECT_EQ(getfield("entry", 1, 0, "name", name, "S10", nullptr), 9);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(TranscriptExists());

  use_screen_driver(nullptr);  // nobody to ask, even at a terminal
  testing::internal::CaptureStderr();
  EXPECT_EQ(getkey(0), 1);
  testing::internal::GetCapturedStderr();
}

// A driver that keeps the screens scrflush shows it, or says it shows none.
class ShowingDriver : public ScreenDriver {
 public:
  ShowingDriver(bool shows, std::vector<ScreenImage>* shown) : shows_(shows), shown_(shown) {}
  InputEvent read(const ScreenImage&, const InputRequest&) override {
    InputEvent ev;
    ev.key = kKeyAbandon;
    return ev;
  }
  // Keeps a copy, so what is drawn later does not alter a screen already collected.
  void show(const ScreenImage& image) override { shown_->push_back(image); }
  bool shows_between_inputs() const override { return shows_; }
  void note(const std::string&) override {}
  void bell() override {}
  void finish(const ScreenImage&) override {}

 private:
  bool shows_;
  std::vector<ScreenImage>* shown_;
};

// Two flushes must give two images though nothing changed between them; a driver that answers
// false to shows_between_inputs must get none.
TEST_F(InputTest, ScrflushDrawsOnlyForADriverThatShowsBetweenInputs) {
  for (bool shows : {true, false}) {
    SCOPED_TRACE(shows ? "shows" : "keeps nothing");
    std::vector<ScreenImage> shown;
    use_screen_driver(std::make_unique<ShowingDriver>(shows, &shown));
    ASSERT_EQ(openform("entry"), 0);
    putfield("entry", "lines_read", "     7", nullptr);
    scrflush(1);
    scrflush(1);
    ASSERT_EQ(shown.size(), shows ? 2u : 0u);
    if (shows) {
      bool found = false;
      for (const std::string& line : shown.back().lines) {
        found = found || line.find(" Lines read             7") != std::string::npos;
      }
      EXPECT_TRUE(found);
    }
    reset_screen();
  }
}

// The scripted transcript records no flushed screen of its own; the next
// input's screen holds what was put before the flush.
TEST_F(InputTest, AFlushBetweenScriptedInputsAddsNothingToTheTranscript) {
  Keys({"<F9>", "<F9>"});
  ASSERT_EQ(openform("entry"), 0);
  char name[11] = "";
  getfield("entry", 1, 0, "name", name, "S10", nullptr);
  putfield("entry", "lines_read", "     7", nullptr);
  scrflush(1);
  getfield("entry", 1, 0, "name", name, "S10", nullptr);
  const std::string t = Transcript();
  const size_t second = t.find("--- screen 2");
  ASSERT_NE(second, std::string::npos) << t;
  EXPECT_EQ(t.find("--- screen 3"), std::string::npos) << t;
  // The first match in the whole transcript must be the first match from screen 2 on, so screen 1
  // does not hold the text. If it were missing everywhere both searches would give npos and agree,
  // which is why the next check is needed too.
  EXPECT_EQ(t.find("Lines read             7"), t.find("Lines read             7", second)) << t;
  EXPECT_NE(t.find("Lines read             7", second), std::string::npos) << t;
}

}  // namespace
}  // namespace fw
