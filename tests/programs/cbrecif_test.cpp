// The cash-book receipts import and the customer layout conversion.
#include "programs/cbrecif.h"

#include <gtest/gtest.h>

#include "framework/syskeys.h"
#include "programs/cb_test_env.h"
#include "programs/customer_layout.h"

namespace tp {
namespace {

using cbtest::D;
using cbtest::H;
using cbtest::Lines;
using cbtest::WriteFile;
namespace fs = std::filesystem;

// Each test sets its system keys and writes its input files before the run, then judges the run by
// the batch rows and the logs it left.
class CbrecifTest : public cbtest::CbImportTest {
 protected:
  void Input(const std::string& name, const std::vector<std::string>& lines) {
    WriteFile(Dir() / "import/cbrec" / name, Lines(lines));
  }
};

TEST_F(CbrecifTest, ReceiptRowsCarryTheTotalRoundedToLocalDecimals) {
  fw::syskey_write("LOCALDEC", "3");
  Input("REC1.TXT", {H("00000201", "REC1", "CUST01", "BANK1", "1.235"), D("4000", "1.2345"),
                     D("4000", "0.0005")});
  // Line values take 2 decimals: REC1's first line is refused. REC2's lines
  // add up to 1.24, which differs from 1.235 at 3 decimals.
  Input("REC2.TXT",
        {H("00000201", "REC2", "CUST02", "BANK1", "1.235"), D("4000", "1.23"), D("4000", "0.01")});
  Input("REC3.TXT",
        {H("00000201", "REC3", "CUST03", "BANK1", "1.24"), D("4000", "1.00"), D("4000", "0.24")});
  // The wildcard takes all three files in one run, and the exit code stays 0 although two receipts
  // are refused.
  ASSERT_EQ(Run({"cb:cbrecif", "REC*"}), 0) << stderr_;
  auto rows = Rows();
  std::string log = ReceiptLog();
  // Asserted rather than expected, since the lines below index rows[0].
  ASSERT_EQ(rows.size(), 1u) << log;
  // A receipt number padded to 10 columns and a customer padded to 8 follow the batch, then a 1
  // right-aligned in 6 columns.
  EXPECT_EQ(rows[0].substr(0, 32), "00000201REC3      CUST03       1");
  EXPECT_EQ(Text(rows[0], cbbatch::kRecordType, 2), "R");
  EXPECT_EQ(Text(rows[0], cbbatch::kPayType, 2), " ");
  EXPECT_EQ(Value(rows[0], cbbatch::kValue), 1.24);
  EXPECT_NE(log.find("REC1          CUST01        Invalid line value 1.2345"), std::string::npos)
      << log;
  // The blank after 1.24 is part of the match, so a longer figure such as 1.245 would not pass.
  EXPECT_NE(log.find("REC2          CUST02        Total of the lines 1.24 "), std::string::npos)
      << log;
  EXPECT_NE(log.find("Receipts created  :    1"), std::string::npos) << log;
}

TEST_F(CbrecifTest, LocalDecimalsRoundTheStoredTotal) {
  fw::syskey_write("LOCALDEC", "0");
  Input("REC1.TXT",
        {H("00000201", "REC1", "CUST01", "BANK1", "12"), D("4000", "5.40"), D("4000", "6.40")});
  ASSERT_EQ(Run({"cb:cbrecif", "REC1.TXT"}), 0) << stderr_;
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u) << ReceiptLog();
  EXPECT_EQ(Value(rows[0], cbbatch::kValue), 12.0) << "stored as compared: 11.80 rounds to 12";
}

TEST_F(CbrecifTest, ReceiptsRefusePaymentBatches) {
  Input("PAY.TXT", {H("00000201", "PAY1", "SUPP01", "BANK1", "1.00"), D("7000", "1.00")});
  // Input writes only to the receipts directory, so the payment file is moved to where cbpmtif
  // reads. That run must come first: it puts payments into batch 00000201, which the receipt then
  // names.
  fs::rename(Dir() / "import/cbrec/PAY.TXT", Dir() / "import/cbpmt/PAY.TXT");
  ASSERT_EQ(Run({"cb:cbpmtif", "PAY.TXT"}), 0);
  Input("REC.TXT", {H("00000201", "REC1", "CUST01", "BANK1", "1.00"), D("4000", "1.00")});
  ASSERT_EQ(Run({"cb:cbrecif", "REC.TXT"}), 0);
  EXPECT_NE(ReceiptLog().find("REC1          CUST01        The batch holds payments"),
            std::string::npos)
      << ReceiptLog();
  // The one row is the payment's; the refused receipt added none.
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(CbrecifTest, AttendedReportSwitchedOffLogsToTheRunLog) {
  fw::syskey_write("CBRECIFPRT", "NO");
  Input("REC.TXT", {H("00000201", "REC1", "CUST01", "NOBANK", "1.00"), D("4000", "1.00")});
  ASSERT_EQ(RunAttended("cb:cbrecif", "<TAB>\nREC.TXT\n<TAB>\nn\n<F9>\n"), 0) << transcript_;
  // An absent spool directory passes as well as an empty one. Existence is tested first because
  // is_empty throws on a missing path.
  EXPECT_FALSE(fs::exists(Dir() / "spool") && !fs::is_empty(Dir() / "spool"));
  EXPECT_NE(RunLog().find("Invalid bank NOBANK"), std::string::npos) << RunLog();
  EXPECT_NE(transcript_.find("Run completed"), std::string::npos) << transcript_;
}

// The column ranges below count from 1, while the substr offsets in the test count from 0: columns
// 291-302 are substr(290, 12).
struct ConvertCase {
  const char* name;
  const char* payer;
  const char* yymmdd;
  const char* amount;
  const char* reference;
  ConvertResult result;
  const char* header_value;  // columns 291-302
  const char* receipt_no;    // columns 10-19
};

// Builds a customer line of 153 characters: payer in columns 20-27, date in 46-51, amount in
// 52-67, reference in 124-153. The precisions cut longer values, so the 33-character reference of
// the first case loses its last three.
std::string CustomerLine(const ConvertCase& c) {
  char line[200];
  std::snprintf(line, sizeof line, "%19s%-8.8s%18s%-6.6s%-16.16s%56s%-30.30s", "", c.payer, "",
                c.yymmdd, c.amount, "", c.reference);
  return line;
}

TEST(ConvertReceiptLine, CustomerLineBecomesHeaderAndDetail) {
  // Amounts come in hundredths without a point: 12550 becomes 125.50. Eleven digits give
  // 999999999.99, exactly the 12 columns; a twelfth digit would need 13 and is refused.
  const ConvertCase cases[] = {
      {"Plain", "CUST01", "260105", "12550", "INV1001 Subscription renewal 2026",
       ConvertResult::kConverted, "125.50      ", "INV1001 Su"},
      {"Hundredths", "CUST02", "260106", "7", "R2", ConvertResult::kConverted, "0.07        ",
       "R2        "},
      {"TwelveColumnsFit", "C", "260106", "99999999999", "R3", ConvertResult::kConverted,
       "999999999.99", "R3        "},
      {"TooLong", "C", "260106", "100000000000", "R4", ConvertResult::kAmountTooLong, "", ""},
      {"NotANumber", "C", "260106", "12A", "R5", ConvertResult::kBadAmount, "", ""},
  };
  ReceiptDefaults defaults = {"00000500", "BANK1", "4000", "Z"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    ASSERT_EQ(convert_receipt_line(CustomerLine(c).c_str(), defaults, &out), c.result);
    if (c.result != ConvertResult::kConverted) {
      // A refused line leaves the output empty, with no header lacking its detail.
      EXPECT_EQ(out, "");
      continue;
    }
    size_t nl = out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    std::string header = out.substr(0, nl), detail = out.substr(nl + 1);
    ASSERT_EQ(header.size(), 310u);
    EXPECT_EQ(header.substr(0, 9), "H00000500");
    EXPECT_EQ(header.substr(9, 10), c.receipt_no);
    EXPECT_EQ(header.substr(19, 8), (std::string(c.payer) + "        ").substr(0, 8));
    EXPECT_EQ(header.substr(27, 16), "BANK1           ");
    EXPECT_EQ(header.substr(43, 30),
              (std::string(c.reference) + std::string(30, ' ')).substr(0, 30));
    // Turns 260105 into 05/01/26 by taking the pairs from the back.
    std::string date = std::string(c.yymmdd + 4, 2) + "/" + std::string(c.yymmdd + 2, 2) + "/" +
                       std::string(c.yymmdd, 2);
    EXPECT_EQ(header.substr(193, 8), date);
    EXPECT_EQ(header.substr(290, 12), c.header_value);
    EXPECT_EQ(header.substr(302, 8), date);
    EXPECT_EQ(detail.substr(0, 17), "D4000            ");
    // The detail keeps 20 characters of the reference, where the header keeps 30.
    EXPECT_EQ(detail.substr(17, 20),
              (std::string(c.reference) + std::string(20, ' ')).substr(0, 20));
    EXPECT_EQ(detail.substr(37, 12), c.header_value);
    EXPECT_EQ(detail.substr(49, 4), "GZ  ");
    // Holds only if the detail is 83 characters and one line feed; a shorter or longer line fails.
    EXPECT_EQ(detail, detail.substr(0, 83) + "\n");
  }
}

TEST(ReasonRow, KeyReasonAndEmptyText) {
  char row[kReasonRowLength];
  reason_row(row,
             "00000401000"
             "1      SUPP01       1",
             "Refund");
  // The explicit length 33 brings the NUL after the 32-character key into the comparison, which a
  // plain C string would stop at.
  EXPECT_EQ(std::string(row, 33), std::string("000004010001      SUPP01       1\0", 33));
  EXPECT_STREQ(row + 34, "Refund");
  // No text was passed for this field, yet it must read as an empty string.
  EXPECT_STREQ(row + 96, "");
}

}  // namespace
}  // namespace tp
