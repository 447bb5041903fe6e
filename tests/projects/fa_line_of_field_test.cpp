// Which invoice line the current entry field belongs to: the field where
// input ended, looked up among the declared line fields of an invoice form.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/scripted_keys.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "projects/fa_templates.h"

namespace tp {
namespace {

// Each test gets its own home directory holding a small invoice form, declares some of its fields,
// lets scripted keys move through them and then asks fa_line_of_field where input stopped. The
// answer comes back through a pointer and counts lines from 0, with 10 standing for a field that
// is on no line. TearDown puts back the application and the environment variable.
class FaLineOfFieldTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the name has to be a writable array and is copied to
    // dir_ only afterwards.
    char tmpl[] = "/tmp/tp_faline_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::create_directories(dir_ + "/resources/forms/t/a");
    std::ofstream(dir_ + "/resources/forms/t/a/lines.form")
        << "field  comment       2  2 S20\n"
           "field  nl_code       4  2 S16 rows=10\n"
           "field  vat_code      4 20 S3  rows=10\n"
           "field  amount        4 25 S12 rows=10\n"
           "field  gorv          4 40 S1  rows=10\n"
           "field  project_code  4 43 S10 rows=10\n"
           "field  expense_code  4 55 S10 rows=10\n";
    const char* home = std::getenv("TALLYPORT_HOME");
    // The value is copied before setenv replaces it. The flag keeps an unset variable apart from
    // an empty one, so that TearDown can restore either.
    had_home_ = home != nullptr;
    if (home) old_home_ = home;
    setenv("TALLYPORT_HOME", dir_.c_str(), 1);
    fw::saveapp();
    fw::setapp("t", "a");
  }
  void TearDown() override {
    fw::clear_declarations();
    fw::restapp();
    if (had_home_) {
      setenv("TALLYPORT_HOME", old_home_.c_str(), 1);
    } else {
      unsetenv("TALLYPORT_HOME");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Declares the comment, then nl_code and amount of lines 1-3, then
  // expense_code of line 10, and ends input after `tabs` tabs with F9.
  int LineAfter(int tabs) {
    std::vector<std::string> keys(static_cast<size_t>(tabs), "<TAB>");
    keys.push_back("<F9>");
    tptest::ScriptedKeys script(keys);
    fw::set_unattended(false);
    EXPECT_EQ(fw::openform("lines"), 0);
    fw::clear_declarations();
    int n = 0;
    // Field numbers start at 1 and buffers at 0, so n is raised between the two uses. One comment,
    // three pairs and one expense code make 8 declarations, which is exactly what buffers_ holds.
    auto declare = [&](const char* field, int element) {
      char* buffer = buffers_[n];
      ++n;
      fw::AccessScreen(fw::kAccessText, "lines", nullptr, n, field, element, 0, buffer, 0, 0);
    };
    declare("comment", 0);
    for (int line = 1; line <= 3; ++line) {
      declare("nl_code", line);
      declare("amount", line);
    }
    declare("expense_code", 10);
    fw::enewget(0, n, 1, 0, 0);
    int index = -1;
    fa_line_of_field(&index);
    fw::closform("lines");
    return index;
  }
  std::string dir_, old_home_;
  bool had_home_ = false;
  char buffers_[8][24] = {};
};

TEST_F(FaLineOfFieldTest, TheLineOfTheCurrentField) {
  struct Case {
    int tabs;
    const char* field;
    int line;
  } cases[] = {
      {0, "comment", 10},       {1, "nl_code 1", 0}, {2, "amount 1", 0},
      {4, "amount 2", 1},       {5, "nl_code 3", 2}, {7, "expense_code 10", 9},
      {8, "comment again", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(LineAfter(c.tabs), c.line);
  }
}

TEST_F(FaLineOfFieldTest, NoInputYetIsNoLine) {
  tptest::ScriptedKeys script({});
  fw::clear_declarations();
  int index = -1;
  fa_line_of_field(&index);
  EXPECT_EQ(index, 10);
}

}  // namespace
}  // namespace tp
