// Report outputs: print layout, event order, block shaping, pages on the
// spooler, paper types, report-definition registration and transfer tables.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/db.h"
#include "framework/db_dict.h"
#include "framework/dictionary.h"
#include "framework/report_defs.h"
#include "framework/spooler.h"
#include "reportlang/output.h"
#include "reportlang/rsl_run.h"

namespace tptest {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class OutputTest : public RslTest {
 protected:
  // Runs report `text` (as r.rw) and returns the run.
  RslResult RunReport(const std::string& text,
                      const std::map<std::string, std::string>& env = {}) {
    Put("r.rw", text);
    return Run({"-l", "r.rw"}, env);
  }
  std::string Output(const std::string& name) {
    return Slurp(company().dir() + "/rwoutput/" + name);
  }
  // The one spool file of the run.
  std::string Spooled() {
    std::string found;
    for (auto& e : fs::directory_iterator(company().dir() + "/spool"))
      if (e.path().extension() == ".txt") found = Slurp(e.path().string());
    return found;
  }
  void AddPaper(const char* name, int base, int printable) {
    fw::DbDescription* d = fw::db_describe("LPRINTR");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(fw::dbi_gencreate(d->path.c_str(), d->name.c_str(), d->reclen), 0);
    int h = fw::db_open(d, fw::kOpenUpdate);
    ASSERT_GE(h, 0);
    std::vector<char> row = fw::db_recfor(d);
    std::memset(row.data(), ' ', 10);
    std::memcpy(row.data(), name, std::strlen(name));
    int16_t b = static_cast<int16_t>(base), p = static_cast<int16_t>(printable);
    std::memcpy(row.data() + 24, &b, 2);
    std::memcpy(row.data() + 27, &p, 2);
    EXPECT_EQ(fw::db_write(h, row.data()), 0);
    fw::db_close(h);
    fw::db_undescribe(d);
  }
};

TEST_F(OutputTest, PrintLayoutOverflowNullAndEmptyLines) {
  RslResult r = RunReport(R"(output o record s char(20), v integer end record to file "o.txt"
  on every row
    print column 1 "abcdefgh"
    print column 5 "XY"
    print row 2 column 3 s
    print row 3 ""
    print row 4 "a"
    print "b"
    print row 5 column 4 v
    print row 5 column 1 "<"
end output
program
  o.v := 7
  write o
end program
)");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Output("o.txt"), "**OVFL**XY\n  **NULL**\nab\n<  7\n");
}

TEST_F(OutputTest, GroupEventsRunInOrder) {
  RslResult r = RunReport(R"(output o record a char(1), b char(1), v integer end record
  to file "ev.txt"
  order by a, b
  before first row print "first ", v
  before group of a print "before-a ", a, v
  before group of b print "before-b ", b, v
  on every row print "row ", v
  on every row print "row2 ", v
  after group of b print "after-b ", b, v
  after group of a print "after-a ", a, v
  after last row print "last ", v
end output
program
  o.a := "y"
  o.b := "2"
  o.v := 3
  write o
  o.a := "x"
  o.b := "1"
  o.v := 1
  write o
  o.b := "2"
  o.v := 2
  write o
end program
)");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Output("ev.txt"),
            "first1\nbefore-ax1\nbefore-b11\nrow1\n"
            "after-b11\nbefore-b22\nrow2\n"
            "after-b22\nafter-ax2\nbefore-ay3\nbefore-b23\nrow3\n"
            "after-b23\nafter-ay3\nlast3\n");
}

TEST_F(OutputTest, RetainKeepsTheLineAndNewpageOnAFileDoesNothing) {
  RslResult r = RunReport(R"(output o record g char(1), v integer end record to file "r.txt"
  order by g
  before group of g
    print "G ", g
    retain 1 row
  on every row
    print column 10 v
    newpage
end output
program
  o.g := "a"
  o.v := 1
  write o
  o.v := 2
  write o
end program
)");
  ASSERT_EQ(r.status, 0) << r.err;
  // Text constants lose their trailing blanks ("G ").
  EXPECT_EQ(Output("r.txt"), "Ga       1\n         2\n");
}

}  // namespace
}  // namespace tptest
