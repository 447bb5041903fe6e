/*
 * Checks the printed report of journal errors and the texts behind its error numbers. Each report
 * test writes raw rows into an error table created during setup, runs the report on that handle
 * and then searches the spooled text. The journal line number stored in a row is what the report
 * turns into a page and a line on that page.
 */
#include "nominal/nl_error_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/db.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "nominal/nl_journal_post.h"
#include "nominal/nl_test_env.h"

namespace tp {
namespace {

class ErrorReportTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    // A skip raised in the base setup only returns from that function, so it has to be tested
    // again here before any table is created.
    if (IsSkipped()) return;
    fw::set_unattended(true);
    tptest::NlKey("PR_INSTAL", "NO");
    std::string path;
    err_ = nl_error_table_create(&path);
    ASSERT_GE(err_, 0);
  }
  void TearDown() override {
    // After a skip the handle is still -1, so there is no error table to close.
    if (!IsSkipped()) fw::dbi_close(err_);
    unsetenv("VOTE");
    tptest::TableEngineTest::TearDown();
  }
  // Builds the row by offset: the journal is padded or cut to 10 characters, and the line is
  // stored as five digits, so that 10 becomes "00010" and text order equals numeric order. The
  // amount and error number are copied in binary form.
  void Row(const char* journal, int line, int code, double base) {
    char row[kJrnErrRowLength] = {};
    std::snprintf(row, 11, "%-10.10s", journal);
    char number[16];
    std::snprintf(number, sizeof number, "%05d", line);
    std::memcpy(row + kJrnErrLine, number, 5);
    std::snprintf(row + kJrnErrPeriod, 3, "05");
    std::snprintf(row + kJrnErrCode, 17, "AB-CD-EF");
    std::memcpy(row + kJrnErrBase, &base, 8);
    std::memcpy(row + kJrnErrNumber, &code, sizeof code);
    ASSERT_GE(fw::dbi_write(err_, row, kJrnErrRowLength), 0);
  }
  // The text of the one spooled report.
  static std::string Report() {
    // Joins every file in the spool directory, so the result is one report only as long as the
    // test prints once.
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(fw::spool_dir())) {
      std::ifstream in(entry.path());
      std::stringstream s;
      s << in.rdbuf();
      text += s.str();
    }
    return text;
  }
  int err_ = -1;
};

TEST_P(ErrorReportTest, LinesPrintWithTheirPageAndLineOnThePage) {
  Row("J1", 1, 1, 12.5);
  Row("J1", 10, 7, 1);
  Row("J1", 11, 13, 1);
  Row("J2", 0, 6, 0);
  nl_error_report(err_, 2, "N");
  const std::string report = Report();
  // Returns the nth line that begins with "J1", or an empty string when there are fewer, which
  // skips headings and the J2 entry.
  auto line_of = [&report](int n) {
    std::istringstream in(report);
    std::string l;
    int seen = 0;
    while (std::getline(in, l)) {
      if (l.compare(0, 2, "J1") == 0 && ++seen == n) return l;
    }
    return std::string();
  };
  // Page and line columns: "{page_no:>5} {line_no:>4}" after journal, period and year.
  EXPECT_EQ(line_of(1).substr(18, 10), "    1    1") << report;
  EXPECT_NE(line_of(1).find("12.50"), std::string::npos);
  EXPECT_NE(line_of(1).find(fw::fmsg("nl_code_not_found", nullptr)), std::string::npos);
  EXPECT_EQ(line_of(2).substr(18, 10), "    1   10");
  EXPECT_EQ(line_of(3).substr(18, 10), "    2    1");
  EXPECT_NE(line_of(3).find(fw::fmsg("unknown_error", nullptr)), std::string::npos);
  EXPECT_NE(report.find(fw::fmsg("journal_unbalanced", nullptr)), std::string::npos);
}

// The two rows sit on either side of the page break: 30 is the last line of page 1 and 31 the
// first of page 2.
TEST_P(ErrorReportTest, NativeLayoutHasThirtyLinesAPage) {
  tptest::NlSetting("layout = native");
  Row("J1", 30, 1, 1);
  Row("J1", 31, 1, 1);
  nl_error_report(err_, 2, "V");
  const std::string report = Report();
  // Page and line columns: "{page_no:>5} {line_no:>4}" after journal, period and year.
  EXPECT_NE(report.find("J1         05         1   30"), std::string::npos) << report;
  EXPECT_NE(report.find("J1         05         2    1"), std::string::npos) << report;
}

TEST_P(ErrorReportTest, EmptyTablePrintsTheHeaderOnly) {
  setenv("VOTE", "N", 1);
  nl_error_report(err_, 2, "V");
  const std::string report = Report();
  EXPECT_NE(report.find("Journal errors"), std::string::npos);
  EXPECT_EQ(report.find("J1"), std::string::npos);
}

// Number 0 does not mean success here; it gets the unknown-error text like any number without an
// entry.
TEST(ErrorTextTest, KnownAndUnknownCodes) {
  char text[128];
  EXPECT_STREQ(nl_error_text(text, sizeof text, 6), fw::fmsg("journal_unbalanced", nullptr));
  EXPECT_STREQ(nl_error_text(text, sizeof text, 13), fw::fmsg("unknown_error", nullptr));
  EXPECT_STREQ(nl_error_text(text, sizeof text, 0), fw::fmsg("unknown_error", nullptr));
}

INSTANTIATE_TEST_SUITE_P(Engines, ErrorReportTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
