// Reading input records: a transfer-file input reads its table whole
// (select inputs: join_test.cpp).
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>

#include "framework/db.h"
#include "framework/db_dict.h"
#include "framework/dictionary.h"
#include "reportlang/rsl_run.h"

namespace tptest {
namespace {

class InputTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped()) return;
    char buf[PATH_MAX];
    saved_cwd_ = getcwd(buf, sizeof buf) ? buf : ".";
    ASSERT_EQ(chdir(company().dir().c_str()), 0);
  }
  void TearDown() override {
    if (!saved_cwd_.empty() && chdir(saved_cwd_.c_str()) != 0) ADD_FAILURE();
    EngineTest::TearDown();
  }
  RslResult RunReport(const std::string& text) {
    std::ofstream(company().dir() + "/r.rw") << text;
    return RunRsl({"-l", "r.rw"});
  }
  std::string saved_cwd_;
};

// A report writes a transfer table, a second report reads it back.
TEST_P(InputTest, ATransferFileInputReadsEveryRowThenStaysAtTheEnd) {
  RslResult w = RunReport(R"(output t record code char(4), n integer end record
  transfer file "tin"
end output
program
  t.code := "a"
  t.n := 1
  write t
  t.code := "b"
  t.n := 2
  write t
  t.code := "c"
  t.n := 3
  write t
end program
)");
  ASSERT_EQ(w.status, 0) << w.err;
  RslResult r = RunReport(R"(input r transfer file "tin" end input
program
  while read r
    print r.code, r.n
    print old r.code
  end while
  print read r
  print r.code
end program
)");
  ASSERT_EQ(r.status, 0) << r.err;
  // Each record in turn with the one before as the old value; after the
  // end reads stay 0 and the record holds the last row.
  EXPECT_EQ(r.out,
            "\"a   1\"\n`null'\n\"b   2\"\n\"a   \"\n\"c   3\"\n\"b   \"\n0\n\"c   \"\n");
}

INSTANTIATE_TEST_SUITE_P(Engines, InputTest, AllEngines(), EngineParamName);

}  // namespace
}  // namespace tptest
