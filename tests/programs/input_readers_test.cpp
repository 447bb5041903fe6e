// The readers of outside input every file import shares: the physical line
// reader and the amount fields of comma-separated and fixed-column lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/messages.h"
#include "programs/import_skeleton.h"

namespace tp {
namespace {

// ---------------------------------------------------------------------------
// read_input_line

struct LineCase {
  const char* name;
  std::string text;  // the whole file
  // What each read gives: the text kept and whether the line was too long.
  std::vector<std::pair<std::string, bool>> reads;
};

std::string A(size_t n) { return std::string(n, 'a'); }

class ReadInputLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadInputLineTest, ReadsWholePhysicalLines) {
  const LineCase& c = GetParam();
  std::string text = c.text;
  FILE* f = fmemopen(text.data(), text.size(), "r");
  ASSERT_NE(f, nullptr);
  char line[512];
  std::vector<std::pair<std::string, bool>> got;
  bool overlong = true;
  while (read_input_line(f, line, sizeof line, &overlong)) got.emplace_back(line, overlong);
  std::fclose(f);
  ASSERT_EQ(got.size(), c.reads.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first.size(), c.reads[i].first.size()) << "read " << i;
    EXPECT_EQ(got[i].first, c.reads[i].first) << "read " << i;
    EXPECT_EQ(got[i].second, c.reads[i].second) << "read " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ReadInputLineTest,
    ::testing::Values(
        LineCase{"Length510", A(510) + "\nH\n", {{A(510), false}, {"H", false}}},
        LineCase{"Length511", A(511) + "\nH\n", {{A(511), false}, {"H", false}}},
        LineCase{"Length512", A(512) + "\nH\n", {{A(511), true}, {"H", false}}},
        LineCase{"Length600", A(600) + "\nH\n", {{A(511), true}, {"H", false}}},
        LineCase{"Length100000", A(100000) + "\nD1\n", {{A(511), true}, {"D1", false}}},
        LineCase{"Length511Crlf", A(511) + "\r\nH\r\n", {{A(511), false}, {"H", false}}},
        LineCase{"Length510Crlf", A(510) + "\r\nH", {{A(510), false}, {"H", false}}},
        LineCase{"Length512Crlf", A(512) + "\r\nH", {{A(511), true}, {"H", false}}},
        LineCase{"Length511TwoCr", A(511) + "\r\r\n", {{A(511), true}}},
        LineCase{"Length511AtEndWithoutLineFeed", A(511), {{A(511), false}}},
        LineCase{"Length512AtEndWithoutLineFeed", A(512), {{A(511), true}}},
        // A NUL byte does not end the line: what follows it is no record.
        LineCase{"NulInsideALongLine",
                 "H1" + std::string(1, '\0') + A(600) + "\nD2\n",
                 {{"H1", true}, {"D2", false}}},
        LineCase{"EmptyLinesKept", "\n\r\nx", {{"", false}, {"", false}, {"x", false}}},
        LineCase{"EmptyFile", "", {}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Amount fields

const ImportNames kNames = {"cb",        "cb_payment_interface", "ZQ/0", "id", "zzprog",
                            "CBFILESDD", "CBPERIOD",  "CBPERS", "CBPMTASCDD", "CBIFAUDITP",
                            "CBIASCDONP", "CBIDEFAULP", "ZZLAST", "CBIMPBATP", "CBIMPEFFP",
                            nullptr,     "CBPMTIFTYP", "CBPMTIVAT", "CBISKIPHDR", "zzi",
                            "zzt",       14,          "cbbatch", 1632,       1,
                            9.0,         "payment_no", "payee_no", "value", "pmt_created",
                            "pmt_read",  "pmt_accepted", "pmt_err"};

// A skeleton that reads fields from a line it is given.
class FieldReader : public ImportSkeleton {
 public:
  FieldReader() : ImportSkeleton(kNames, 0, nullptr) {}
  void set_line(const std::string& text) {
    std::snprintf(line_, sizeof line_, "%s", text.c_str());
    csv_pos_ = 0;
    long_amount_.clear();
  }
  // The next comma-separated amount of `width`.
  bool csv(int width, std::string* text) {
    char buffer[64];
    bool fits = csv_amount(buffer, width, "Value");
    *text = buffer;
    return fits;
  }
  bool fixed(int column, int width, std::string* text) {
    char buffer[64];
    bool fits = line_amount(buffer, column, width, "Value");
    *text = buffer;
    return fits;
  }
  const std::string& refusal() const { return long_amount_; }

 protected:
  void open_tables() override {}
  bool batch_in_use(const char*) override { return false; }
  void validate_hdr() override {}
  void create_hdr() override {}
  void validate_det() override {}
  void create_det() override {}
  void end_of_document() override {}
  const char* end_of_document_name() const override { return "EndOfTest"; }
};

// ---------------------------------------------------------------------------
// The unattended log held between commits

// A skeleton whose unattended log is a file of the test's.
class LogWriter : public FieldReader {
 public:
  explicit LogWriter(const std::string& path) { silent_log_.reset(std::fopen(path.c_str(), "a")); }
  void hold() { hold_silent_log(); }
  void write(const char* text) { silent_write(text); }
  void flush() { silent_flush(); }
  void close() { silent_log_.reset(); }
};

std::string FileText(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// A held log keeps a document's lines until they are written out together
// (at a commit or a kill point); a log that is not held writes each line at
// once; closing a held log writes what it holds.
TEST(HeldLogTest, LinesAreWrittenAtTheFlushAndAtTheClose) {
  const std::string path = testing::TempDir() + "held_log_test.log";
  std::remove(path.c_str());
  {
    LogWriter log(path);
    log.write("at once\n");
    EXPECT_EQ(FileText(path), "at once\n");
  }
  LogWriter log(path);
  log.hold();
  log.write("journal: J1\n");
  log.write("journal no: J1\n");
  EXPECT_EQ(FileText(path), "at once\n") << "held until the commit";
  log.flush();
  EXPECT_EQ(FileText(path), "at once\njournal: J1\njournal no: J1\n");
  log.write("posted\n");
  log.close();
  EXPECT_EQ(FileText(path), "at once\njournal: J1\njournal no: J1\nposted\n");
  std::remove(path.c_str());
}

struct CsvCase {
  const char* line;
  int width;
  bool fits;
  const char* kept;  // the field as read
};

class CsvAmountTest : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvAmountTest, RefusesWhatItWouldCut) {
  fw::setapp("cb", "cb_payment_interface");
  const CsvCase& c = GetParam();
  FieldReader reader;
  reader.set_line(c.line);
  std::string type, text, next;
  reader.csv(1, &type);
  EXPECT_EQ(reader.csv(c.width, &text), c.fits) << c.line;
  EXPECT_EQ(text, c.kept);
  if (c.fits) {
    EXPECT_EQ(reader.refusal(), "");
  } else {
    // Named by its field, shown whole.
    EXPECT_NE(reader.refusal().find("Value"), std::string::npos) << reader.refusal();
    EXPECT_NE(reader.refusal().find(c.line + 2), std::string::npos) << reader.refusal();
  }
  // The field after it is read from its own start.
  EXPECT_TRUE(reader.csv(12, &next));
}

INSTANTIATE_TEST_SUITE_P(Widths, CsvAmountTest,
                         ::testing::Values(CsvCase{"D,123456789.00", 12, true, "123456789.00"},
                                           CsvCase{"D,1234567890.00", 12, false, "1234567890.0"},
                                           CsvCase{"D,1000000000000.00", 12, false, "100000000000"},
                                           CsvCase{"D,10000000000.00", 10, false, "1000000000"},
                                           CsvCase{"D,-1234567890123456789", 20, true,
                                                   "-1234567890123456789"},
                                           CsvCase{"D,-12345678901234567890", 20, false,
                                                   "-1234567890123456789"},
                                           CsvCase{"D,\"1,00\"", 4, true, "1,00"},
                                           CsvCase{"D,", 12, true, ""}));

struct FixedCase {
  const char* line;
  int column;
  int width;
  bool fits;
};

class LineAmountTest : public ::testing::TestWithParam<FixedCase> {};

TEST_P(LineAmountTest, RefusesANumberRunningPastItsColumns) {
  fw::setapp("cb", "cb_payment_interface");
  const FixedCase& c = GetParam();
  FieldReader reader;
  reader.set_line(c.line);
  std::string text;
  EXPECT_EQ(reader.fixed(c.column, c.width, &text), c.fits) << c.line;
  EXPECT_EQ(reader.refusal().empty(), c.fits) << reader.refusal();
}

INSTANTIATE_TEST_SUITE_P(
    Columns, LineAmountTest,
    ::testing::Values(
        // The line: a 10-column field at column 12.
        FixedCase{"DINV001    1000000000000.00", 12, 10, false},
        FixedCase{"DINV001    100000.00", 12, 10, true},
        FixedCase{"DINV001    1000000.00", 12, 10, true},
        FixedCase{"DINV001    10000000.00", 12, 10, false},
        FixedCase{"DINV001    -100000000", 12, 10, true},
        FixedCase{"DINV001    -1000000000", 12, 10, false},
        // Blanks in the field: the next columns are a field of their own.
        FixedCase{"DINV001      100.00A001", 12, 10, true},
        FixedCase{"DINV001        100.0001/01/26", 12, 10, true},
        // A full field followed by a text that is no part of a number.
        FixedCase{"DINV001    1000000.0001/01/26", 12, 10, true},
        FixedCase{"DINV001    1000000.00X", 12, 10, true},
        FixedCase{"DINV001    1000000.00 5", 12, 10, true},
        FixedCase{"DINV001", 12, 10, true}));

}  // namespace
}  // namespace tp
