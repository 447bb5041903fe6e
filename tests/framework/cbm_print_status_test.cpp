// The print-status cell: a section that does not fit on the page of a form
// whose definition says "overflow = report" is not printed and the cell
// reads -1; the caller then starts the next page and prints it again.
#include <gtest/gtest.h>

#include <string>

#include "framework/messages.h"
#include "framework/report.h"
#include "run_test_env.h"

namespace {

using fw_test::read_file;
using fw_test::write_file;

class PrintStatusTest : public fw_test::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    use_own_home();
  }
  void write_form(const std::string& rel, const std::string& text) {
    write_file(home() + "/resources/reports/" + rel, text);
  }
  int open_spool() {
    int spool = -1, output = -1;
    EXPECT_EQ(fw::spoolopn(fw::kSpoolReport, "cb:test", &spool, &output, ""), 0);
    return spool;
  }
};

TEST_F(PrintStatusTest, LineThatDoesNotFitIsReportedAndPrintedAgainOnTheNextPage) {
  write_form("tt/app/rem.rpt",
             "page_length = 4\n"
             "page_heading = head\n"
             "overflow = report\n"
             "[head]\n"
             "|HEAD\n"
             "[detail]\n"
             "|line {n}\n");
  fw::setapp("tt", "app", 10);
  const int spool = open_spool();
  ASSERT_EQ(fw::useprint("rem", spool), 0);
  std::string statuses;
  for (int n = 1; n <= 5; ++n) {
    const std::string text = std::to_string(n);
    fw::printfld("detail", "n", text.c_str(), nullptr);
    if (*fw::Getprinterr() == -1) {
      statuses += "-";
      fw::print_new_page(spool);
      fw::printfld("detail", "n", text.c_str(), nullptr);
    }
    statuses += std::to_string(*fw::Getprinterr());
  }
  fw::endprint("rem");
  const std::string path = fw::spool_path(spool);
  fw::spoolcl(spool, spool);
  // Page 1 holds the heading and three lines; line 4 did not fit.
  EXPECT_EQ(statuses, "000-00");
  EXPECT_EQ(read_file(path), "HEAD\nline 1\nline 2\nline 3\n\fHEAD\nline 4\nline 5\n");
}

TEST_F(PrintStatusTest, FormsWithoutTheSettingStartANewPageAsBefore) {
  write_form("tt/app/plain.rpt", "page_length = 2\n[detail]\n|line {n}\n");
  fw::setapp("tt", "app", 10);
  const int spool = open_spool();
  ASSERT_EQ(fw::useprint("plain", spool), 0);
  for (int n = 1; n <= 4; ++n) {
    fw::printfld("detail", "n", std::to_string(n).c_str(), nullptr);
    EXPECT_EQ(*fw::Getprinterr(), 0) << n;
  }
  fw::endprint("plain");
  const std::string path = fw::spool_path(spool);
  fw::spoolcl(spool, spool);
  const std::string text = read_file(path);
  for (const char* line : {"line 1", "line 2", "line 3", "line 4"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

}  // namespace
