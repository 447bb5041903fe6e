// Cheque numbers of sales-ledger refunds and the HEADER line of the
// sales-ledger cash nominal files.
#include "cashbook/slc_refund_print.h"

#include <gtest/gtest.h>

#include <string>

#include "cashbook/sl_cash_lines.h"

namespace tp {
namespace {

TEST(SlcChequeNumbers, BoxChequeNumberCarriesItsCheckDigit) {
  struct Case {
    int counter;
    const char* number;
  };
  // The number is the counter less 1, six digits and the check digit of
  // the weights 7, 3, 1, 7, 3, 1 modulo 10.
  for (const Case& c : {Case{43, "0000424"}, Case{1, "0000000"}, Case{999999, "9999987"},
                        Case{123457, "1234565"}}) {
    EXPECT_EQ(slc_box_cheque_number(c.counter), c.number) << c.counter;
  }
}

TEST(SlcChequeNumbers, CountersStartAgainAfterTheirLargestNumber) {
  struct Case {
    double counter;
    char method;
    int width;
    double next;
  };
  for (const Case& c : {Case{5, 'C', 6, 6}, Case{999999, 'C', 6, 1}, Case{99, 'C', 2, 1},
                        Case{98, 'C', 2, 99}, Case{999998, 'P', 6, 999999},
                        Case{999999, 'P', 8, 1}}) {
    EXPECT_EQ(slc_next_cheque_counter(c.counter, c.method, c.width), c.next)
        << c.method << " " << c.counter;
  }
  // Method "P": after the number 999998 comes 000000.
  const double after = slc_next_cheque_counter(999999, 'P', 6);
  EXPECT_EQ(slc_box_cheque_number(static_cast<int>(after)).substr(0, 6), "000000");
}

TEST(SlcNominalHeader, HeaderLineColumns) {
  const std::string line = slcash_header_line("SC0001", "15/01/26", "S/L cash 01", 'N', "0000000042");
  ASSERT_EQ(line.size(), 59u);
  EXPECT_EQ(line.substr(0, 6), "HEADER");
  EXPECT_EQ(line.substr(6, 10), "SC0001    ");
  EXPECT_EQ(line.substr(16, 8), "15/01/26");
  EXPECT_EQ(line.substr(44, 4), "NNY ");
  EXPECT_EQ(line.substr(48, 10), "0000000042");
  EXPECT_EQ(line.back(), '\n');
}

}  // namespace
}  // namespace tp
