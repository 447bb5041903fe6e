// The HEADER line of the sales-ledger cash nominal files.
#include <gtest/gtest.h>

#include <string>

#include "cashbook/sl_cash_lines.h"

namespace tp {
namespace {

TEST(SlcNominalHeader, HeaderLineColumns) {
  const std::string line = slcash_header_line("SC0001", "15/01/26", "S/L cash 01", 'N', "0000000042");
  ASSERT_EQ(line.size(), 59u);
  EXPECT_EQ(line.substr(0, 6), "HEADER");
  EXPECT_EQ(line.substr(6, 10), "SC0001    ");
  EXPECT_EQ(line.substr(16, 8), "15/01/26");
  // Column 47 "N": a failed posting rolls the run back; no journal is made.
  EXPECT_EQ(line.substr(44, 4), "NNN ");
  EXPECT_EQ(line.substr(48, 10), "0000000042");
  EXPECT_EQ(line.back(), '\n');
}

}  // namespace
}  // namespace tp
