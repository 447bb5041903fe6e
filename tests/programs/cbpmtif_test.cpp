// The cash-book payments import, unattended (first parameter given).
#include "programs/cbpmtif.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "fixtures/program_end.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "programs/cb_test_env.h"
#include "programs/import_skeleton.h"

namespace tp {
namespace {

using cbtest::D;
using cbtest::H;
using cbtest::Lines;
using cbtest::WriteFile;
namespace fs = std::filesystem;

class CbpmtifTest : public cbtest::CbImportTest {
 public:
  void Input(const std::string& name, const std::vector<std::string>& lines) {
    WriteFile(Dir() / "import/cbpmt" / name, Lines(lines));
  }
  // Writes a batch row directly (rows of earlier runs).
  void ExistingRow(const char* batch, const char* doc, char type, char state, const char* bank) {
    char row[cbbatch::kRowLength] = {};
    std::snprintf(row, 33, "%-8.8s%-10.10s%-8.8s%6d", batch, doc, "OLD", 1);
    row[cbbatch::kRecordType] = type;
    std::snprintf(row + cbbatch::kBank, 18, "%s", bank);
    row[cbbatch::kPostState] = state;
    int h = fw::dbi_open("cbfiles/cbbatch.m", fw::kOpenUpdate);
    ASSERT_TRUE(fw::dbi_write(h, row, sizeof row));
    fw::dbi_close(h);
  }
};

TEST_F(CbpmtifTest, ElevenLinesGiveTwoRowsWithTheRoundedTotal) {
  std::vector<std::string> lines = {H("00000101", "PAY0001", "SUPP01", "BANK1", "1.01")};
  for (int i = 0; i < 10; ++i) lines.push_back(D("70" + std::to_string(i), "0.10"));
  lines.push_back(D("7999", "0.01", "Z"));
  Input("PAY1.TXT", lines);
  ASSERT_EQ(Run({"cb:cbpmtif", "PAY*"}), 0) << stderr_;

  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u) << PaymentLog();
  EXPECT_EQ(rows[0].substr(0, 33), std::string("00000101PAY0001   SUPP01       1\0", 33));
  EXPECT_EQ(rows[1].substr(0, 32), "00000101PAY0001   SUPP01       2");
  for (const auto& r : rows) {
    EXPECT_EQ(r.size(), 1632u);
    EXPECT_EQ(Value(r, cbbatch::kValue), 1.01) << "the total rounded to 2 decimals";
    EXPECT_EQ(Text(r, cbbatch::kRecordType, 2), "P");
    EXPECT_EQ(Text(r, cbbatch::kPostState, 2), "N");
    EXPECT_EQ(Text(r, cbbatch::kPayType, 2), "C");
    EXPECT_EQ(Text(r, cbbatch::kPeriod, 3), "01");
    EXPECT_EQ(Text(r, cbbatch::kYear, 5), "2026");
  }
  EXPECT_EQ(Text(rows[0], cbbatch::kCodes + 18 * 9, 18), "709");
  EXPECT_EQ(Value(rows[0], cbbatch::kLineValues + 8 * 9), 0.10);
  EXPECT_EQ(Text(rows[1], cbbatch::kCodes, 18), "7999");
  EXPECT_EQ(Text(rows[1], cbbatch::kCodes + 18, 18), "") << "an unfilled slot stays empty";
  EXPECT_EQ(Text(rows[1], cbbatch::kVatCodes, 4), "Z");

  std::string log = PaymentLog();
  EXPECT_NE(log.find("PAY0001       SUPP01        Payment created\n"), std::string::npos) << log;
  EXPECT_NE(
      log.find("Lines read        :   12\nPayments created  :    1\nErrors            :    0\n"),
      std::string::npos)
      << log;
  EXPECT_TRUE(fs::exists(Dir() / "import/cbpmt/done/PAY1.TXT_100126_093000"));
}

struct RefusalCase {
  const char* name;
  std::function<void(CbpmtifTest*)> setup;
  std::vector<std::string> lines;
  const char* message;   // the refused payment's log line text
  size_t rows_expected;  // rows left in cbbatch.m
};

class CbpmtifRefusalTest : public CbpmtifTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CbpmtifRefusalTest, RefusedPaymentLeavesNoRowAndOneErrorLine) {
  const RefusalCase& c = GetParam();
  if (c.setup) c.setup(this);
  size_t before = Rows().size();
  Input("PAY1.TXT", c.lines);
  ASSERT_EQ(Run({"cb:cbpmtif", "PAY1.TXT"}), 0) << stderr_;
  std::string log = PaymentLog();
  EXPECT_NE(log.find(c.message), std::string::npos) << log;
  EXPECT_NE(log.find("Errors            :    1\n"), std::string::npos) << log;
  EXPECT_EQ(Rows().size(), before + c.rows_expected) << log;
}

const RefusalCase kRefusals[] = {
    {"PaymentAlreadyInBatch",
     nullptr,
     {H("00000101", "PAY1", "SUPP01", "BANK1", "10.00"), D("7000", "10.00"),
      H("00000101", "PAY1", "SUPP01", "BANK1", "10.00"), D("7000", "10.00")},
     "PAY1          SUPP01        The payment is already in this batch\n",
     1},
    {"BatchOfReceipts",
     [](CbpmtifTest* t) { t->ExistingRow("00000101", "R1", 'R', 'N', "BANK1"); },
     {H("00000101", "PAY1", "SUPP01", "BANK1", "10.00"), D("7000", "10.00")},
     "The batch holds receipts",
     0},
    {"PostedBatch",
     [](CbpmtifTest* t) { t->ExistingRow("00000101", "P0", 'P', 'P', "BANK1"); },
     {H("00000101", "PAY1", "SUPP01", "BANK1", "10.00"), D("7000", "10.00")},
     "The batch has been posted",
     0},
    {"BatchOfAnotherBank",
     [](CbpmtifTest* t) { t->ExistingRow("00000101", "P0", 'P', 'N', "BANK2"); },
     {H("00000101", "PAY1", "SUPP01", "BANK1", "10.00"), D("7000", "10.00")},
     "Bank BANK1 differs from the bank of the batch",
     0},
    {"SecondBankInOneRun",
     nullptr,
     {H("00000101", "PAY1", "SUPP01", "BANK1", "10.00"), D("7000", "10.00"),
      H("00000102", "PAY2", "SUPP02", "BANK2", "10.00"), D("7000", "10.00")},
     "PAY2          SUPP02        Bank BANK2 differs from the bank of the batch\n",
     1},
    {"TotalNotEqual",
     nullptr,
     {H("00000101", "PAY1", "SUPP01", "BANK1", "10.00"), D("7000", "6.00"), D("7000", "3.00")},
     "Total of the lines 9.00                 does not equal the value 10.00",
     0},
    {"NoDetailLines",
     nullptr,
     {H("00000101", "PAY1", "SUPP01", "BANK1", "10.00")},
     "PAY1          SUPP01        The document has no detail lines\n",
     0},
    {"InvalidBank",
     nullptr,
     {H("00000101", "PAY1", "SUPP01", "NOBANK", "10.00"), D("7000", "10.00")},
     "Invalid bank NOBANK",
     0},
    {"InvalidVatCode",
     nullptr,
     {H("00000101", "PAY1", "SUPP01", "BANK1", "10.00"), D("7000", "10.00", "Q")},
     "Invalid VAT code Q",
     0},
    {"DateOutsideCalendar",
     nullptr,
     {H("00000101", "PAY1", "SUPP01", "BANK1", "10.00", "05/01/26", "05/01/40"),
      D("7000", "10.00")},
     "The effective date is not in a period of the calendar",
     0},
    {"BadValue",
     nullptr,
     {H("00000101", "PAY1", "SUPP01", "BANK1", "10.001"), D("7000", "10.00")},
     "Invalid payment value 10.001",
     0},
    {"BlankBatchNumber",
     nullptr,
     {H("", "PAY1", "SUPP01", "BANK1", "10.00"), D("7000", "10.00")},
     "Batch number is blank",
     0},
    {"BlankPaymentNumber",
     nullptr,
     {H("00000101", "", "SUPP01", "BANK1", "10.00"), D("7000", "10.00")},
     "Payment number is blank",
     0},
    {"BlankPayee",
     nullptr,
     {H("00000101", "PAY1", "", "BANK1", "10.00"), D("7000", "10.00")},
     "Payee is blank",
     0},
    {"InvalidPaymentDate",
     nullptr,
     {H("00000101", "PAY1", "SUPP01", "BANK1", "10.00", "45/01/26"), D("7000", "10.00")},
     "Invalid payment date 45/01/26",
     0},
    {"BlankValue",
     nullptr,
     {H("00000101", "PAY1", "SUPP01", "BANK1", ""), D("7000", "10.00")},
     "Value is blank",
     0},
    {"BlankVatCode",
     nullptr,
     {H("00000101", "PAY1", "SUPP01", "BANK1", "10.00"), D("7000", "10.00", "")},
     "VAT code is blank",
     0},
};

INSTANTIATE_TEST_SUITE_P(Refusals, CbpmtifRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CbpmtifTest, NoMatchingFileLogsAndDrawsNoBatchNumber) {
  fw::syskey_write("CBIMPBATP", "NO");
  ASSERT_EQ(Run({"cb:cbpmtif", "NONE*"}), 0) << stderr_;
  EXPECT_EQ(PaymentLog(),
            "\nRun started 10/01/2026 09:30:00\n"
            "Input file : import/cbpmt/NONE*\n"
            "No input files found\n\n"
            "Run ended 10/01/2026 09:30:00\n\n");
  EXPECT_STREQ(fw::syskey("CBLASTPAY", 1), "00000000");
  EXPECT_NE(RunLog().find("cb:cbpmtif root: Run ended 10/01/2026 09:30:00"), std::string::npos)
      << RunLog();
}

TEST_F(CbpmtifTest, AnUnattendedRunEndsWithOneSummaryLine) {
  const std::string log = (Dir() / "import/cbpmt/cbpmtif.log").string();
  testing::internal::CaptureStdout();
  ASSERT_EQ(Run({"cb:cbpmtif", "NONE*"}), 0) << stderr_;
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "cb:cbpmtif: 0 lines read, 0 documents created, 0 refused; log " + log + "\n");

  Input("PAY1.TXT", {H("00000101", "PAY1", "SUPP01", "BANK1", "2.00"), D("7000", "2.00"),
                     H("00000101", "PAY2", "SUPP01", "BANK1", "3.00"), D("7000", "2.00")});
  testing::internal::CaptureStdout();
  ASSERT_EQ(Run({"cb:cbpmtif", "PAY*"}), 0) << stderr_;
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "cb:cbpmtif: 4 lines read, 1 documents created, 1 refused; log " + log + "\n");
}

TEST_F(CbpmtifTest, BatchNumberAfterTheLargestStartsAgainAtOne) {
  fw::syskey_write("CBIMPBATP", "NO");
  fw::syskey_write("CBLASTPAY", "99999999");
  ExistingRow("00000001", "OLD", 'P', 'N', "BANK1");
  Input("PAY1.TXT", {H("IGNORED", "PAY1", "SUPP01", "BANK1", "10.00"), D("7000", "10.00")});
  ASSERT_EQ(Run({"cb:cbpmtif", "PAY1.TXT", "55555555"}), 0) << stderr_;
  EXPECT_STREQ(fw::syskey("CBLASTPAY", 1), "00000002") << "00000001 is in use";
  EXPECT_EQ(Keys(), (std::vector<std::string>{"00000001OLD       OLD          1",
                                              "00000002PAY1      SUPP01       1"}));
}

TEST_F(CbpmtifTest, CommaSeparatedFields) {
  Input("PAY1.CSV", {"H,00000101,PAY1,SUPP01,BANK1,\"Smith, John\",,,,,05/01/26,,t1,t2,CODE,REF,"
                     "12.50,05/01/26",
                     "D,7000,\"Desk, oak\",12.50,G,S"});
  ASSERT_EQ(Run({"cb:cbpmtif", "PAY1.CSV", "", "c"}), 0) << stderr_;
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u) << PaymentLog();
  EXPECT_EQ(Text(rows[0], cbbatch::kName, 32), "Smith, John");
  EXPECT_EQ(Text(rows[0], cbbatch::kDescriptions, 22), "Desk, oak");
  EXPECT_EQ(Text(rows[0], cbbatch::kHeaderRef, 22), "REF");
  EXPECT_EQ(Text(rows[0], cbbatch::kAnalysis[0], 11), "") << "missing trailing fields are empty";
  EXPECT_EQ(Value(rows[0], cbbatch::kValue), 12.5);
}

TEST_F(CbpmtifTest, UnsafeFileNameParameterIsRefused) {
  WriteFile(Dir() / "import/secret.txt", Lines({H("00000101", "PAY1", "S", "BANK1", "1.00")}));
  // A set-up failure: exit status 1.
  ASSERT_EQ(Run({"cb:cbpmtif", "../secret.txt"}), 1);
  EXPECT_NE(PaymentLog().find("File name ../secret.txt must be a plain name in the import "
                              "directory"),
            std::string::npos)
      << PaymentLog();
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(fs::exists(Dir() / "import/secret.txt"));
}

// The pattern "*" over an import directory that holds the run's own log, a
// symlink leading out of the directory and a pipe: only the input file is
// read and moved; the symlink and the pipe are refused by name, counted and
// left where they are, the log is passed over.
TEST_F(CbpmtifTest, OnlyRegularFilesInsideTheImportDirectoryAreRead) {
  Input("PAY1.TXT", {H("00000101", "PAY0001", "SUPP01", "BANK1", "1.00"), D("7000", "1.00")});
  WriteFile(Dir() / "outside.txt", Lines({H("00000101", "PAY0002", "SUPP01", "BANK1", "2.00"),
                                          D("7000", "2.00")}));
  fs::create_symlink("../../outside.txt", Dir() / "import/cbpmt/LINK.TXT");
  ASSERT_EQ(mkfifo((Dir() / "import/cbpmt/PIPE").c_str(), 0600), 0);
  ASSERT_EQ(Run({"cb:cbpmtif", "NONE*"}), 0) << stderr_;  // leaves the log there
  ASSERT_EQ(Run({"cb:cbpmtif", "*"}), 0) << stderr_;
  const std::string log = PaymentLog();
  EXPECT_NE(log.find("File import/cbpmt/LINK.TXT leads outside the import directory: it is not "
                     "read"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("PIPE"), std::string::npos) << "the listing takes regular files only";
  EXPECT_NE(log.find("Payments created  :    1\nErrors            :    1\n"), std::string::npos)
      << log;
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_TRUE(fs::exists(Dir() / "import/cbpmt/done/PAY1.TXT_100126_093000"));
  EXPECT_TRUE(fs::is_symlink(Dir() / "import/cbpmt/LINK.TXT"));
  EXPECT_TRUE(fs::exists(Dir() / "import/cbpmt/cbpmtif.log"));
  EXPECT_FALSE(fs::exists(Dir() / "import/cbpmt/done/cbpmtif.log_100126_093000"));
}

TEST_F(CbpmtifTest, DetailsBeforeTheFirstHeaderAreReadButIgnored) {
  Input("PAY1.TXT", {D("7000", "1.00"), "", H("00000101", "PAY1", "SUPP01", "BANK1", "2.00"),
                     D("7000", "2.00"), "X junk"});
  ASSERT_EQ(Run({"cb:cbpmtif", "PAY1.TXT"}), 0);
  std::string log = PaymentLog();
  EXPECT_NE(log.find("Invalid line type X"), std::string::npos) << log;
  EXPECT_NE(
      log.find("Lines read        :    4\nPayments created  :    1\nErrors            :    1"),
      std::string::npos)
      << log;
}

TEST_F(CbpmtifTest, MissingSystemKeyEndsTheRun) {
  int h = fw::dbi_open("sysdir.m", fw::kOpenUpdate);
  char key[16] = "CBIDEFAULP";
  ASSERT_TRUE(fw::dbi_read(h, fw::kReadDirect, key, 1, 1, nullptr, 0));
  fw::dbi_erase(h);
  fw::dbi_close(h);
  Input("PAY1.TXT", {H("00000101", "PAY1", "SUPP01", "BANK1", "2.00"), D("7000", "2.00")});
  // A set-up failure: exit status 1, so that a scheduler sees it.
  ASSERT_EQ(Run({"cb:cbpmtif", "PAY1.TXT"}), 1);
  EXPECT_EQ(stderr_, "System key CBIDEFAULP not found\n") << "a scheduler sees why";
  EXPECT_NE(RunLog().find("System key CBIDEFAULP not found"), std::string::npos) << RunLog();
  EXPECT_NE(PaymentLog().find("System key CBIDEFAULP not found\nRun ended"), std::string::npos)
      << PaymentLog();
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(fs::exists(Dir() / "import/cbpmt/PAY1.TXT"));
}

// A program of the skeleton whose every batch number is in use.
const ImportNames kTinyNames = {"cb",
                                "cb_payment_interface",
                                "ZQ/0",
                                "id",
                                "zzprog",
                                "CBFILESDD",
                                "CBPERIOD",
                                "CBPERS",
                                "CBPMTASCDD",
                                "CBIFAUDITP",
                                "CBIASCDONP",
                                "CBIDEFAULP",
                                "ZZLAST",
                                "CBIMPBATP",
                                "CBIMPEFFP",
                                nullptr,
                                "CBPMTIFTYP",
                                "CBPMTIVAT",
                                "CBISKIPHDR",
                                "zzi",
                                "zzt",
                                14,
                                "cbbatch",
                                1632,
                                1,
                                9.0,
                                "payment_no",
                                "payee_no",
                                "value",
                                "pmt_created",
                                "pmt_read",
                                "pmt_accepted",
                                "pmt_err"};

class AllBatchesInUse : public ImportSkeleton {
 public:
  using ImportSkeleton::ImportSkeleton;
  void next_batch() { gosub(&AllBatchesInUse::get_next_batch, "get_next_batch"); }
  int asked = 0;

 protected:
  void open_tables() override {}
  bool batch_in_use(const char*) override {
    ++asked;
    return true;
  }
  void validate_hdr() override {}
  void create_hdr() override {}
  void validate_det() override {}
  void create_det() override {}
  void end_of_document() override {}
  const char* end_of_document_name() const override { return "EndOfTest"; }
};

TEST_F(CbpmtifTest, EveryBatchNumberInUseStopsAfterOneCycle) {
  fw::syskey_write("ZZLAST", "4");
  fw::setapp("cb", "cb_payment_interface");
  char param[] = "X";
  char* argv[] = {param, nullptr};
  AllBatchesInUse program(kTinyNames, 1, argv);
  testing::internal::CaptureStderr();
  fw::ProgramEnd end = tptest::program_end([&] { program.next_batch(); });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.message, "Every batch number after system key ZZLAST is in use");
  EXPECT_EQ(program.asked, 9);
  EXPECT_STREQ(fw::syskey("ZZLAST", 1), "4");
}

}  // namespace
}  // namespace tp
