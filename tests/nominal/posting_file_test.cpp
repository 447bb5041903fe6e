// The detail line of the posting file: its columns, byte for byte as the
// printf layout it has always had, over ordinary and edge values.
#include "nominal/posting_file.h"

#include "framework/globals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tp {
namespace {

// The line as the printf layout writes it.
std::string LayoutLine(const PostingDetail& d, bool short_form) {
  char buffer[1200];
  int n = std::snprintf(
      buffer, sizeof buffer,
      "%-16.16s%-10.10s%-8.8s%-20.20s%-20.5f%-16.16s%-2.2s%1.1s%-2.2s%-2.2s%-2.2s%20.5f%20.5f"
      "%-8.8s%-3.3s%-2.2s%20.6f%1.1s%1.1s%-3.3s",
      d.code.c_str(), d.reference.c_str(), d.date.c_str(), d.description.c_str(), d.base,
      d.second_code.c_str(), d.line_type.c_str(), d.direct_warning.c_str(), d.origin.c_str(),
      d.period.c_str(), d.period_from.c_str(), d.trans, d.rept, d.posting_date.c_str(),
      d.currency.c_str(), d.curr_type.c_str(), d.rate, d.rate_kind.c_str(), d.rate_op.c_str(),
      d.vat_code.c_str());
  if (!short_form) {
    std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n),
                  "%-10.10s%-10.10s%-10.10s%-20.20s%-20.20s", d.anal_a.c_str(), d.anal_b.c_str(),
                  d.anal_c.c_str(), d.project.c_str(), d.expense.c_str());
  }
  return std::string(buffer) + "\n";
}

PostingDetail Ordinary() {
  PostingDetail d;
  d.code = "4000";
  d.reference = "INV0001";
  d.date = "10/01/26";
  d.description = "Purchase invoice";
  d.base = 123.45;
  d.second_code = "SUPP01";
  d.line_type = "PI";
  d.direct_warning = "Y";
  d.origin = "PI";
  d.period = "01";
  d.period_from = "01";
  d.trans = 123.45;
  d.rept = -123.45;
  d.posting_date = "10/01/26";
  d.currency = "GBP";
  d.curr_type = "L";
  d.rate = 1.0;
  d.vat_code = "S";
  d.anal_a = "A1";
  d.anal_b = "B2";
  d.anal_c = "C3";
  d.project = "PROJ";
  d.expense = "EXP";
  return d;
}

TEST(PostingFileTest, DetailLineIsTheLayoutByteForByte) {
  std::vector<PostingDetail> cases;
  cases.push_back(Ordinary());
  cases.push_back(PostingDetail());  // every text empty, every number zero
  {
    // Texts longer than their columns are cut to them.
    PostingDetail d = Ordinary();
    d.code = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    d.description = std::string(40, 'D');
    d.rate_kind = "OX";
    d.vat_code = "SSSS";
    d.expense = std::string(30, 'E');
    cases.push_back(d);
  }
  const double amounts[] = {-0.0,  0.005,   -0.005, 0.000005, -0.0000049, 9999999999999.99,
                            -0.99, 0.125,   2.5,    -0.0049,  1.0 / 3,    -99999999999.99,
                            0.999999995, 99999999999.999};
  for (double a : amounts) {
    PostingDetail d = Ordinary();
    d.base = a;
    d.trans = -a;
    d.rept = a * 3;
    d.rate = a;
    cases.push_back(d);
  }
  for (const PostingDetail& d : cases) {
    for (bool short_form : {false, true}) {
      EXPECT_EQ(posting_detail_line(d, short_form), LayoutLine(d, short_form))
          << "code " << d.code << " base " << d.base << (short_form ? " short" : "");
    }
  }
  const std::string line = posting_detail_line(Ordinary());
  EXPECT_EQ(line.size(), 248u);  // 247 columns and the "\n"
  EXPECT_EQ(posting_detail_line(Ordinary(), true).size(), 178u);
}

// An amount longer than its 20 columns would run into the fields after it
// (read back as another currency or rate): the run ends, naming it, and
// nothing is written.
TEST(PostingFileTest, AnAmountTooLargeForItsColumnsEndsTheRun) {
  struct Case {
    double PostingDetail::*field;
    double value;
  };
  const Case cases[] = {{&PostingDetail::base, 1e15},  {&PostingDetail::base, -1e14},
                        {&PostingDetail::trans, 1e19}, {&PostingDetail::rept, -1e14},
                        {&PostingDetail::rate, 1e13}};
  for (const Case& c : cases) {
    PostingDetail d = Ordinary();
    d.*c.field = c.value;
    int status = -1;
    try {
      posting_detail_line(d);
    } catch (const fw::ProgramEnd& end) {
      status = end.status;
    }
    EXPECT_EQ(status, 1) << c.value;
  }
  // The widest amounts that fit are written as before.
  PostingDetail d = Ordinary();
  d.base = -9999999999999.99;
  d.trans = -9999999999999.99;
  d.rept = 9999999999999.99;
  d.rate = 999999999999.999999;
  EXPECT_EQ(posting_detail_line(d), LayoutLine(d, false));
}

TEST(PostingFileTest, FieldsReadBackFromTheirColumns) {
  const std::string line = posting_detail_line(Ordinary());
  EXPECT_EQ(post_field(line.c_str(), 1, 16), "4000");
  EXPECT_EQ(post_col(line.c_str(), 17, 10), "INV0001   ");
  EXPECT_DOUBLE_EQ(post_amount(line.c_str(), 55, 20), 123.45);
  EXPECT_DOUBLE_EQ(post_amount(line.c_str(), 120, 20), -123.45);
  EXPECT_EQ(post_field(line.c_str(), 175, 3), "S");
  EXPECT_EQ(post_field(line.c_str(), 208, 20), "PROJ");
  EXPECT_EQ(post_col(line.c_str(), 300, 5), "");
}

// Columns past the end of a line, or partly past it, read as blank-padded
// (post_col), trimmed (post_field) or as numbers that stop at the blanks.
TEST(PostingFileTest, ColumnsNearTheEndOfTheLine) {
  struct Case {
    const char* line;
    int start, width;
    const char* col;
    const char* field;
    double amount;
  };
  const Case cases[] = {
      {"", 1, 5, "", "", 0},
      {"ABC", 4, 2, "", "", 0},
      {"ABC", 3, 4, "C   ", "C", 0},
      {"ABC", 10, 4, "", "", 0},
      {"  12.50  X", 1, 9, "  12.50  ", "12.50", 12.5},
      {"  12.50  X", 1, 10, "  12.50  X", "12.50  X", 12.5},
      {"-0.005", 1, 20, "-0.005              ", "-0.005", -0.005},
      {"1 2", 1, 3, "1 2", "1 2", 1},
      {"     ", 1, 5, "     ", "", 0},
      {"XX1e3", 3, 3, "1e3", "1e3", 1000},
      {"XX  7", 3, 30, "  7                           ", "7", 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(post_col(c.line, c.start, c.width), c.col) << '"' << c.line << "\" " << c.start;
    EXPECT_EQ(post_field(c.line, c.start, c.width), c.field) << '"' << c.line << "\" " << c.start;
    EXPECT_DOUBLE_EQ(post_amount(c.line, c.start, c.width), c.amount)
        << '"' << c.line << "\" " << c.start;
    // Copied into buffers shorter than, as long as and longer than the column.
    for (int size : {1, 2, c.width, c.width + 1, c.width + 5}) {
      if (size < 1) continue;
      char got[64];
      std::memset(got, 'x', sizeof got);
      post_col_copy(got, size, c.line, c.start, c.width);
      const std::string want = std::string(c.col).substr(0, static_cast<size_t>(size - 1));
      EXPECT_EQ(std::string(got), want) << '"' << c.line << "\" " << c.start << " size " << size;
    }
  }
}

// A number field reads as atof reads its text, whatever the text.
TEST(PostingFileTest, AmountsReadAsAtof) {
  const char* fields[] = {"0", "-0", "  -0.00000  ", "123.45000", "-123.45000", "1.", ".5",
                          "-.5", "-", ".", "--1", "12-3", "1.2.3", "+5", "0x1A", "1e3", "1e",
                          "\t7", "inf", "nan", "  12 34", "0.1", "0.30000000000000004",
                          "99999999999999999999", "0.000000001", "123456789012.345678",
                          "-00012.5", "5-"};
  for (const char* f : fields) {
    const std::string line = std::string("CODE") + f;
    const double got = post_amount(line.c_str(), 5, 20), want = std::atof(f);
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << '"' << f << "\": " << got << ", " << want;
  }
}

}  // namespace
}  // namespace tp
