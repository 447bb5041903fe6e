// Scroll areas of print forms: a section declared as an area fills a given
// number of lines in a row; a line that does not fit is not printed and
// leaves -1 in the print-status cell; another section or scrollcr empties
// the area.
#include <gtest/gtest.h>

#include <string>

#include "framework/messages.h"
#include "framework/report.h"
#include "run_test_env.h"

namespace {

class PrintAreaTest : public fw_test::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    use_own_home();
    fw_test::write_file(home() + "/resources/reports/tt/app/advice.rpt",
                        "page_length = 0\n"
                        "area = line 2\n"
                        "[head]\n|H\n"
                        "[line]\n|L{n}\n"
                        "[total]\n|T\n");
    fw::setapp("tt", "app", 10);
    int output = -1;
    ASSERT_EQ(fw::spoolopn(fw::kSpoolReport, "tt:advice", &spool_, &output, ""), 0);
    ASSERT_EQ(fw::useprint("advice", spool_), 0);
  }
  void Line(const char* n, int expected_status) {
    fw::printfld("line", "n", n, nullptr);
    EXPECT_EQ(*fw::Getprinterr(), expected_status) << n;
  }
  std::string Text() {
    const std::string path = fw::spool_path(spool_);
    fw::spoolcl(spool_, spool_);
    return fw_test::read_file(path);
  }
  int spool_ = -1;
};

TEST_F(PrintAreaTest, AFullAreaRefusesTheLineUntilAnotherSectionIsPrinted) {
  fw::printfld("head", nullptr);
  Line("1", 0);
  Line("2", 0);
  Line("3", -1);
  fw::printfld("total", nullptr);
  EXPECT_EQ(*fw::Getprinterr(), 0);
  fw::printfld("head", nullptr);
  Line("3", 0);
  EXPECT_EQ(Text(), "H\nL1\nL2\nT\nH\nL3\n");
}

TEST_F(PrintAreaTest, ScrollcrEmptiesTheArea) {
  Line("1", 0);
  Line("2", 0);
  EXPECT_EQ(fw::scrollcr("line"), 0);
  Line("3", 0);
  EXPECT_EQ(Text(), "L1\nL2\nL3\n");
}

TEST_F(PrintAreaTest, AFormWithoutAreasPrintsEveryLine) {
  fw::endprint("advice");
  ASSERT_EQ(fw::useprint("plain", spool_), 0);
  for (const char* n : {"1", "2", "3"}) Line(n, 0);
  const std::string text = Text();
  EXPECT_NE(text.find("line n=1\nline n=2\nline n=3\n"), std::string::npos) << text;
}

}  // namespace
