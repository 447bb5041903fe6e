// The detail line of the posting file: its columns, byte for byte as the
// printf layout it has always had, over ordinary and edge values.
#include "nominal/posting_file.h"

#include "framework/globals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// What a reader sees of a stream: the first line by fgets and the position
// after it, back to the start by fseek and by rewind, every line as the
// posting file's reader takes it (a long line in pieces) with its position,
// the end, and the positions a seek from the end and past it give.
std::vector<std::string> AsReadersSeeIt(FILE* in) {
  std::vector<std::string> seen;
  char line[kPostLineSize + 8] = "";
  seen.push_back(std::fgets(line, sizeof line, in) ? line : "<end>");
  seen.push_back("at " + std::to_string(std::ftell(in)));
  seen.push_back("seek " + std::to_string(std::fseek(in, 0, SEEK_SET)));
  seen.push_back(std::fgets(line, 40, in) ? line : "<end>");
  std::rewind(in);
  int first = 1;
  while (post_read_line(false, in, line, &first, nullptr)) {
    seen.push_back(std::string(line) + " @" + std::to_string(std::ftell(in)));
  }
  seen.push_back("eof " + std::to_string(std::feof(in) != 0) + " error " +
                 std::to_string(std::ferror(in) != 0));
  std::fseek(in, -3, SEEK_END);
  seen.push_back("from end " + std::to_string(std::ftell(in)) + " " +
                 std::to_string(std::fgetc(in)));
  std::fseek(in, 100000, SEEK_SET);
  seen.push_back("past end " + std::to_string(std::fgetc(in)));
  return seen;
}

std::string DiskText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A posting file held while it is written reads through posting_file_open
// exactly as the file on disk does; it is read from memory until it is let
// go, and from disk when its writing failed or is not finished.
TEST(PostingFileTest, AHeldFileIsReadAsTheFileOnDisk) {
  std::string dir = (std::filesystem::temp_directory_path() / "tp_heldXXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string detail = posting_detail_line(Ordinary());
  std::string many;
  for (int i = 0; i < 200; ++i) many += detail;  // more than a stream's buffer
  const std::pair<const char*, std::string> cases[] = {
      {"header and details", "HEADER12345     10/01/26Journals            NA N0000000042\n" +
                                 detail + " EMU 1.0\n" + detail},
      {"a line longer than the reader takes", std::string(300, 'x') + "\n" + detail},
      {"no newline at the end", detail + "0838 last"},
      {"blank lines", "\n\n" + detail + "\n"},
      {"many lines", many},
      {"empty", ""},
  };
  int n = 0;
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/nlp" + std::to_string(++n) + ".t";
    FILE* out = posting_file_hold(path.c_str());
    ASSERT_NE(out, nullptr);
    // Written as the writers write: line by line.
    for (size_t from = 0; from < text.size();) {
      const size_t end = std::min(text.find('\n', from), text.size() - 1) + 1;
      ASSERT_GE(std::fputs(text.substr(from, end - from).c_str(), out), 0);
      from = end;
    }
    EXPECT_EQ(std::fclose(out), 0);
    EXPECT_EQ(DiskText(path), text) << "the file is written as it always was";

    FILE* disk = std::fopen(path.c_str(), "r");
    ASSERT_NE(disk, nullptr);
    const std::vector<std::string> want = AsReadersSeeIt(disk);
    std::fclose(disk);
    // The disk changed under the held copy: the copy is what is read.
    { std::ofstream(path, std::ios::trunc) << "changed\n"; }
    for (int reader = 0; reader < 2; ++reader) {
      FILE* held = posting_file_open(path.c_str());
      ASSERT_NE(held, nullptr);
      EXPECT_EQ(AsReadersSeeIt(held), want) << "reader " << reader;
      std::fclose(held);
    }
    // A reader open when the file is let go reads on to its end.
    FILE* open_reader = posting_file_open(path.c_str());
    ASSERT_NE(open_reader, nullptr);
    posting_file_release(path.c_str());
    EXPECT_EQ(AsReadersSeeIt(open_reader), want);
    std::fclose(open_reader);
    // Let go: the disk is read.
    FILE* after = posting_file_open(path.c_str());
    ASSERT_NE(after, nullptr);
    char line[32] = "";
    EXPECT_STREQ(std::fgets(line, sizeof line, after), "changed\n");
    std::fclose(after);
  }

  // Still being written: what reached the disk is read, not the copy.
  const std::string path = dir + "/nlp_open.t";
  FILE* out = posting_file_hold(path.c_str());
  ASSERT_NE(out, nullptr);
  std::fputs(detail.c_str(), out);
  std::fflush(out);
  { std::ofstream(path, std::ios::trunc) << "on disk\n"; }
  FILE* in = posting_file_open(path.c_str());
  ASSERT_NE(in, nullptr);
  char line[32] = "";
  EXPECT_STREQ(std::fgets(line, sizeof line, in), "on disk\n");
  std::fclose(in);
  std::fclose(out);
  posting_file_release(path.c_str());

  EXPECT_EQ(posting_file_hold((dir + "/no/such/dir/nlp.t").c_str()), nullptr);
  // A file whose writing failed (a full device) is read from the disk.
  if (access("/dev/full", W_OK) == 0) {
    FILE* full = posting_file_hold("/dev/full");
    ASSERT_NE(full, nullptr);
    std::fputs(many.c_str(), full);
    std::fflush(full);
    EXPECT_NE(std::ferror(full), 0);
    std::fclose(full);
    FILE* again = posting_file_open("/dev/full");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::fgetc(again), 0) << "the device, not the copy";
    std::fclose(again);
    posting_file_release("/dev/full");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tp
