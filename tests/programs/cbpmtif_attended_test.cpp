// The cash-book payments import, attended from scripted keys.
#include <gtest/gtest.h>

#include "framework/syskeys.h"
#include "programs/cb_test_env.h"

namespace tp {
namespace {

using cbtest::D;
using cbtest::H;
using cbtest::Lines;
using cbtest::WriteFile;
namespace fs = std::filesystem;

class CbpmtifAttendedTest : public cbtest::CbImportTest {
 protected:
  void Input(const std::string& name, const std::vector<std::string>& lines) {
    WriteFile(Dir() / "import/cbpmt" / name, Lines(lines));
  }
};

TEST_F(CbpmtifAttendedTest, TrialWriteFailureCountsOnlyAnError) {
  // The same payment twice: the trial table refuses the second row.
  Input("PAY1.TXT", {H("00000101", "PAY1", "SUPP01", "BANK1", "5.00"), D("7000", "5.00"),
                     H("00000101", "PAY1", "SUPP01", "BANK1", "5.00"), D("7000", "5.00")});
  ASSERT_EQ(RunAttended("cb:cbpmtif", "<TAB>\nPAY1.TXT\n<TAB>\ny\n<F9>\n<F1>\n"), 0) << transcript_;
  std::string report = Report();
  EXPECT_NE(report.find("PAY1       SUPP01   5.00                 Payment accepted"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("PAY1       SUPP01                        The document could not be "
                        "written"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Payments accepted 1   Errors 1"), std::string::npos) << report;
  EXPECT_NE(report.find("Trial run with errors: nothing was written"), std::string::npos);
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(fs::exists(Dir() / "import/cbpmt/PAY1.TXT")) << "unconverted: the file stays";
}

TEST_F(CbpmtifAttendedTest, FormRefusesNamesOutsideTheImportDirectory) {
  Input("PAY1.TXT", {H("00000101", "PAY1", "SUPP01", "BANK1", "5.00"), D("7000", "5.00")});
  ASSERT_EQ(
      RunAttended("cb:cbpmtif",
                  "<TAB>\n../../sysdir.m\n<TAB>\nn\n<F9>\n<ENTER>\nPAY1.TXT\n<TAB>\nn\n<F9>\n"),
      0)
      << transcript_;
  EXPECT_NE(transcript_.find("File name ../../sysdir.m must be a plain name in the import "
                             "directory"),
            std::string::npos)
      << transcript_;
  EXPECT_EQ(Rows().size(), 1u) << transcript_;
}

TEST_F(CbpmtifAttendedTest, BatchDateAndBankFromTheForm) {
  fw::syskey_write("CBIMPBATP", "NO");
  fw::syskey_write("CBIMPEFFP", "NO");
  fw::syskey_write("CBIMPBANKP", "NO");
  fw::syskey_write("CBLASTPAY", "00000041");
  Input("PAY1.TXT", {H("IGNORED", "PAY1", "SUPP01", "NOBANK", "5.00", "05/01/26", "01/01/99"),
                     D("7000", "5.00")});
  // F6 draws the next batch number; the bank is refused once, then given.
  ASSERT_EQ(RunAttended("cb:cbpmtif",
                        "<TAB>\nPAY1.TXT\n<TAB>\nn\n\n<F6>\n<TAB>\n<TAB>\n<TAB>\n<TAB>\n<TAB>\n"
                        "20/01/26\nNOBANK\n<F9>\n<ENTER>\nBANK2\n<F9>\n"),
            0)
      << transcript_;
  EXPECT_STREQ(fw::syskey("CBLASTPAY", 1), "00000042");
  EXPECT_NE(transcript_.find("Invalid bank NOBANK"), std::string::npos) << transcript_;
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u) << Report();
  EXPECT_EQ(rows[0].substr(0, 8), "00000042");
  EXPECT_EQ(Text(rows[0], cbbatch::kBank, 18), "BANK2");
  EXPECT_EQ(Text(rows[0], cbbatch::kEffDate, 9), "20/01/26");
}

TEST_F(CbpmtifAttendedTest, ListedFileThatCannotBeOpenedIsReportedAndCounted) {
  fw::syskey_write("CBPMTIFTYP", "QUILLMOR");
  WriteFile(Dir() / "qmcbp/LIST.TXT", "MISSING1\nQMDATA01\n");
  Input("QMDATA01.txt", {H("00000101", "X", "SUPP01", "BANK1", "5.00"), D("7000", "5.00")});
  ASSERT_EQ(RunAttended("cb:cbpmtif", "<TAB>\nLIST.TXT\nn\n<F9>\n"), 0) << transcript_;
  std::string report = Report();
  EXPECT_NE(report.find("Cannot open file import/cbpmt/MISSING1.txt"), std::string::npos) << report;
  EXPECT_NE(report.find("Payments created 1   Errors 1"), std::string::npos) << report;
  EXPECT_EQ(Keys(), (std::vector<std::string>{"000001010001      SUPP01       1"}));
}

TEST_F(CbpmtifAttendedTest, AbandonLeavesEverythingAsItWas) {
  Input("PAY1.TXT", {H("00000101", "PAY1", "SUPP01", "BANK1", "5.00"), D("7000", "5.00")});
  ASSERT_EQ(RunAttended("cb:cbpmtif", "<TAB>\nPAY1.TXT\n<F1>\n"), 0) << transcript_;
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(fs::exists(Dir() / "import/cbpmt/PAY1.TXT"));
}

}  // namespace
}  // namespace tp
