// Forms: reading form files, enquiries, putting values and the rendered screen.
#include <cstring>

#include "framework/screen_driver.h"
#include "screen_fixture.h"

namespace fw {
namespace {

using FormTest = ScriptedScreenTest;

// Failure is reported twice, in the return value and in *Geterrcode(), and both must agree. Forms
// are looked up under the application set by setapp, so "entry" is found for test/screen but not
// for test/other. A failed open leaves the current form as it was.
TEST_F(FormTest, OpenformFindsTheFormOfTheCurrentApplication) {
  EXPECT_EQ(openform("entry"), 0);
  EXPECT_EQ(*Geterrcode(), 0);
  EXPECT_STREQ(Get_useform(), "entry");
  setapp("test", "other");
  EXPECT_EQ(openform("entry"), kStatusMissing);
  EXPECT_EQ(*Geterrcode(), kStatusMissing);
  EXPECT_STREQ(Get_useform(), "entry");
}

// Each name here is refused with the same status as a form that does not exist: a path, an empty
// name or a leading dot. The loop prints the name on failure, as the checks are otherwise alike.
TEST_F(FormTest, FormNamesThatLeaveTheFormsDirectoryAreMissing) {
  for (const char* name : {"../screen/entry", "/etc/passwd", "", ".hidden", "a/b"}) {
    EXPECT_EQ(openform(name), kStatusMissing) << name;
  }
  // The application's two parts are also used to find the form, so even the plain name "entry"
  // must be missing when they are "..".
  setapp("..", "..");
  EXPECT_EQ(openform("entry"), kStatusMissing);
}

// The enquiries return 1 for found and 0 for not found, unlike openform and putfield, where 0 is
// success.
TEST_F(FormTest, EnquiriesWorkOnFormsNotOpen) {
  int length = 0, first = 0, last = 0;
  EXPECT_EQ(fieldenq("entry", nullptr, "name", &length), 1);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(fieldenq("entry", nullptr, "amount", &length), 1);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(fieldenq("entry", nullptr, "nothing", &length), 0);
  EXPECT_EQ(fieldenq("missing_form", nullptr, "name", &length), 0);

  EXPECT_EQ(arraylim("entry", "lines", &first, &last), 1);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 3);
  // A field that is not an array answers as an array of one element.
  EXPECT_EQ(arraylim("entry", "name", &first, &last), 1);
  EXPECT_EQ(last, 1);
  EXPECT_EQ(arraylim("entry", "nothing", &first, &last), 0);

  // The buffer starts with a known text, so that a call which finds no initial value can be shown
  // to leave it untouched.
  char buf[8] = "keep";
  EXPECT_EQ(getinitval("entry", "code", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "ABC");
  std::strcpy(buf, "keep");
  EXPECT_EQ(getinitval("entry", "name", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "keep");
  // The result is cut to the buffer and still terminated: two bytes hold "A" of "ABC" and the
  // closing null.
  char small[2];
  EXPECT_EQ(getinitval("entry", "code", small, sizeof small), 1);
  EXPECT_STREQ(small, "A");
  EXPECT_STREQ(Get_useform(), "");  // nothing was opened
}

// Rows of screen_lines() count from 0, with trailing blanks removed, so comparisons of whole lines
// need no padding.
TEST_F(FormTest, PutValuesAreDrawnAtTheirPositions) {
  ASSERT_EQ(openform("entry"), 0);
  header("ZQ/1.18", "Demo Company", "Period  05", "01/05/24 - 31/05/24");
  // The names and values run in pairs up to the nullptr, which must be there to end the list.
  EXPECT_EQ(putfield("entry", "name", "Smith", "code", "ABCDEFG", nullptr), 0);
  EXPECT_EQ(putarray("entry", "lines", 2, "second line"), 0);
  // The array has elements 1 to 3, so 4 is refused.
  EXPECT_EQ(putarray("entry", "lines", 4, "no such element"), kStatusMissing);
  EXPECT_EQ(putfield("entry", "nothing", "x", "status", "done", nullptr), kStatusMissing);
  fkeys("F1 abandon", "F9 accept", nullptr);

  std::vector<std::string> s = screen_lines();
  ASSERT_EQ(s.size(), 24u);
  EXPECT_EQ(s[0].substr(0, 7), "ZQ/1.18");
  EXPECT_NE(s[0].find("Demo Company"), std::string::npos);
  // The right-hand header texts end at column 80: 70 + 10 characters here, 61 + 19 in the line
  // below.
  EXPECT_EQ(s[0].substr(70), "Period  05");
  EXPECT_EQ(s[1].substr(61), "01/05/24 - 31/05/24");
  EXPECT_EQ(s[3], " Name              Smith");
  EXPECT_EQ(s[4], " Code              ABC");  // cut to the field's width
  EXPECT_EQ(s[12].substr(19), "second line");
  EXPECT_EQ(s[18].substr(1), "done");  // the other field of the call was still put
  EXPECT_EQ(s[22], "F1 abandon");
  EXPECT_EQ(s[23], "F9 accept");

  fkeys("", nullptr);
  EXPECT_EQ(screen_lines()[22], "");
}

TEST_F(FormTest, ClearsubClearsASectionOrAField) {
  ASSERT_EQ(openform("entry"), 0);
  auto fill = [] {
    putfield("entry", "lines_read", "12", "errors", "3", "status", "running", "name", "Bob",
             nullptr);
  };
  // Trailing blanks are cut, so a row with an empty value can be shorter than 19 characters. The
  // start is limited to the row's length because substr throws when it lies past the end.
  auto shown = [](int row) {
    return screen_lines()[row].substr(std::min<size_t>(19, screen_lines()[row].size()));
  };

  fill();
  EXPECT_EQ(clearsub("entry", "totals"), 0);
  EXPECT_EQ(shown(15), "");
  EXPECT_EQ(shown(16), "");
  EXPECT_NE(screen_lines()[18].find("running"), std::string::npos);

  // The values are put again before each case, since the clearing before it emptied some of them.
  fill();
  EXPECT_EQ(clearsub("entry", "errors"), 0);  // a field of a section: the whole section
  EXPECT_EQ(shown(15), "");
  EXPECT_EQ(shown(16), "");

  fill();
  EXPECT_EQ(clearsub("entry", "name"), 0);  // a field outside sections: that field
  EXPECT_EQ(shown(3), "");
  EXPECT_EQ(shown(15), "12");

  EXPECT_EQ(clearsub("entry", "nothing"), kStatusMissing);
}

// Header and values go, while the form's own labels stay: row 3 falls back from " Name" with
// "Smith" to " Name" alone.
TEST_F(FormTest, BlkscnBlanksTheScreenButKeepsTheForms) {
  ASSERT_EQ(openform("entry"), 0);
  header("V", "Company", "", "");
  putfield("entry", "name", "Smith", nullptr);
  blkscn();
  std::vector<std::string> s = screen_lines();
  EXPECT_EQ(s[0], "");
  EXPECT_EQ(s[3], " Name");
  EXPECT_STREQ(Get_useform(), "entry");
}

TEST_F(FormTest, UseformAndClosformKeepAStackOfForms) {
  ASSERT_EQ(openform("entry"), 0);
  ASSERT_EQ(openform("menu"), 0);
  EXPECT_STREQ(Get_useform(), "menu");
  // The menu's box is drawn over the entry form.
  EXPECT_EQ(screen_lines()[8].substr(19, 3), "| C");
  // useform brings an open form to the top, so closing "entry" next uncovers "menu". Closing a
  // form that is no longer open gives kStatusMissing.
  EXPECT_EQ(useform("entry"), 0);
  EXPECT_STREQ(Get_useform(), "entry");
  EXPECT_EQ(useform("nothing"), kStatusMissing);
  EXPECT_EQ(closform("entry"), 0);
  EXPECT_STREQ(Get_useform(), "menu");
  EXPECT_EQ(closform("menu"), 0);
  EXPECT_STREQ(Get_useform(), "");
  EXPECT_EQ(closform("menu"), kStatusMissing);
}

// chattr returns the attribute in force before the call, hence 0 and then 1. Only the highlighted
// value makes a mark; its row and column count from 0, so element 1 is at row 11 and element 2 at
// row 12.
TEST_F(FormTest, ChattrHighlightsTheValuesPutNext) {
  ASSERT_EQ(openform("entry"), 0);
  EXPECT_EQ(chattr(1), 0);
  putarray("entry", "lines", 1, "chosen");
  EXPECT_EQ(chattr(0), 1);
  putarray("entry", "lines", 2, "other");
  ScreenImage image = render_screen();
  ASSERT_EQ(image.marks.size(), 1u);
  EXPECT_EQ(image.marks[0].row, 11);
  EXPECT_EQ(image.marks[0].col, 19);
  EXPECT_EQ(image.marks[0].attr, ScreenMark::kHighlight);
}

// An element that exists but holds nothing answers 0; -1 is kept for an element, field or form
// that cannot be found.
TEST_F(FormTest, FieldattrGivesTheAttributeAValueWasPutWith) {
  ASSERT_EQ(openform("entry"), 0);
  EXPECT_EQ(fieldattr("entry", "lines", 1), 0);  // nothing put yet
  const int old = chattr(1);
  putarray("entry", "lines", 2, "chosen");
  chattr(old);
  putarray("entry", "lines", 3, "other");
  EXPECT_EQ(fieldattr("entry", "lines", 2), 1);
  EXPECT_EQ(fieldattr("entry", "lines", 3), 0);
  EXPECT_EQ(fieldattr(nullptr, "lines", 2), 1);  // the current form
  EXPECT_EQ(fieldattr("entry", "lines", 4), -1);
  EXPECT_EQ(fieldattr("entry", "nothing", 1), -1);
  EXPECT_EQ(fieldattr("nowhere", "lines", 1), -1);
}

// Forms written for one test under a home directory of its own.
class FormFileTest : public ScriptedScreenTest {
 protected:
  // The base SetUp must run first: it creates dir_, and it sets the application to test/screen,
  // which setapp here replaces. The old home is copied into a string because setenv may invalidate
  // the pointer from getenv.
  void SetUp() override {
    ScriptedScreenTest::SetUp();
    const char* home = std::getenv("TALLYPORT_HOME");
    had_home_ = home != nullptr;
    if (home) old_home_ = home;
    std::filesystem::create_directories(dir_ + "/resources/forms/t/a");
    setenv("TALLYPORT_HOME", dir_.c_str(), 1);
    setapp("t", "a");
  }
  // The home is put back before the base class removes the directory it points to. had_home_ keeps
  // a variable that was unset apart from one that was set but empty.
  void TearDown() override {
    if (had_home_) {
      setenv("TALLYPORT_HOME", old_home_.c_str(), 1);
    } else {
      unsetenv("TALLYPORT_HOME");
    }
    ScriptedScreenTest::TearDown();
  }
  // Writes into t/a, which SetUp has created, as ofstream makes no directories. The temporary
  // stream closes at the end of the statement, so the text is complete on disk before openform
  // reads it.
  void Form(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/resources/forms/t/a/" + name + ".form") << text;
  }
  bool had_home_ = false;
  std::string old_home_;
};

// One faulty form text, with the reason shown when a check on it fails.
struct BadForm {
  const char* text;
  const char* why;
};

// A form that exists but cannot be read gives kStatusError, not kStatusMissing. Positions count
// from 1, so row 25 and column 81 are each one past the screen. Every case overwrites the same
// bad.form.
TEST_F(FormFileTest, MalformedFormsAreRefused) {
  const BadForm cases[] = {
      {"field name 4 20\n", "no picture"},
      {"field name 4 20 X10\n", "unknown picture"},
      {"field name 25 1 S1\n", "row off the screen"},
      {"field name 4 81 S1\n", "column off the screen"},
      {"field name 4 20 S1 wide\n", "unknown option"},
      {"field name 4 20 S1\nfield name 5 20 S1\n", "field twice"},
      {"label 4 2 \"unterminated\n", "open quote"},
      {"section a\nfield x 4 2 S1\n", "section without end"},
      {"end\n", "end without section"},
      {"frame 1 1 2 2\n", "unknown statement"},
      {"field d 4 20 D6\n", "date of width 6"},
  };
  for (const BadForm& c : cases) {
    Form("bad", c.text);
    EXPECT_EQ(openform("bad"), kStatusError) << c.why;
    EXPECT_EQ(*Geterrcode(), kStatusError) << c.why;
  }
}

// The text passes through two levels of escapes. The compiler turns \\\" into \" in the file, and
// the form reader turns that into a plain quote; likewise four backslashes become two and then
// one. A # starts a comment only outside quotes.
TEST_F(FormFileTest, TextsAndCommentsAreRead) {
  Form("good",
       "# a comment line\n"
       "label 3 2 \"Say \\\"hi\\\" # not a comment\"   # a comment\n"
       "field path 4 2 S30 init=\"C:\\\\in dir\"\n");
  ASSERT_EQ(openform("good"), 0);
  EXPECT_EQ(screen_lines()[2], " Say \"hi\" # not a comment");
  // Room for the 30 characters of S30 and the closing null.
  char buf[31];
  ASSERT_EQ(getinitval("good", "path", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "C:\\in dir");
}

// Both applications have a form "main" with a field "f", open together. The name is resolved in
// the current application, so after restapp returns to t/a, "aaa" goes to row 4 and leaves "bbb"
// in row 5 alone.
TEST_F(FormFileTest, FormsOfTwoApplicationsStayApart) {
  Form("main", "label 3 2 \"first application\"\nfield f 4 2 S5\n");
  std::filesystem::create_directories(dir_ + "/resources/forms/t/b");
  std::ofstream(dir_ + "/resources/forms/t/b/main.form")
      << "label 3 2 \"second application\"\nfield f 5 2 S5\n";
  ASSERT_EQ(openform("main"), 0);
  saveapp();
  setapp("t", "b");
  ASSERT_EQ(openform("main"), 0);
  EXPECT_EQ(putfield("main", "f", "bbb", nullptr), 0);
  restapp();
  EXPECT_EQ(putfield("main", "f", "aaa", nullptr), 0);
  std::vector<std::string> s = screen_lines();
  EXPECT_EQ(s[3], " aaa");
  EXPECT_EQ(s[4], " bbb");
}

}  // namespace
}  // namespace fw
