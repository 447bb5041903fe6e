// Where a transfer table is created: in the company's own database, or in
// the master database when the SQL pass-through is on and system key
// RWTRANSDB does not disable it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <fstream>
#include <memory>
#include <string>

#include "framework/db.h"
#include "framework/db_dict.h"
#include "framework/syskeys.h"
#include "reportlang/rsl_run.h"

namespace tptest {
namespace {

// One setting of the three switches and the place where the table must then appear. The two unset
// marks differ: an empty rwsql, but a null rwtransdb.
struct MasterCase {
  const char* name;
  const char* rwsql;      // RWSQL; "" leaves it unset
  const char* rwtransdb;  // RWTRANSDB; nullptr leaves it unset
  bool norwsql;           // NORWSQL in the environment
  bool in_master;
};

// Both DISABLE and DISABLED keep the table in the company, but the match depends on case:
// "disabled" still sends it to the master. NORWSQL wins over an enabled RWSQL.
const MasterCase kMasterCases[] = {
    {"PassThroughWithoutKey", "ENABLE", nullptr, false, true},
    {"PassThroughKeyEnabled", "ENABLE", "ENABLED", false, true},
    {"PassThroughKeyDisabled", "ENABLE", "DISABLED", false, false},
    {"PassThroughKeyDisableExactly", "ENABLE", "DISABLE", false, false},
    {"PassThroughKeyLowerCase", "ENABLE", "disabled", false, true},
    {"NoPassThrough", "", nullptr, false, false},
    {"PassThroughSwitchedOffByEnvironment", "ENABLE", nullptr, true, false},
};

class TransferMasterTest : public ::testing::TestWithParam<std::tuple<Engine, MasterCase>> {
 protected:
  void SetUp() override {
    const Engine engine = std::get<0>(GetParam());
    // The master must exist first, because the company is created with the master's directory.
    master_ = std::make_unique<TestCompany>(engine);
    if (master_->skipped()) GTEST_SKIP() << master_->error();
    ASSERT_TRUE(master_->ok()) << master_->error();
    company_ = std::make_unique<TestCompany>(engine, master_->dir());
    ASSERT_TRUE(company_->ok()) << company_->error();
    // Were the company its own master, the two places compared by the test would be the same.
    ASSERT_FALSE(fw::ismasterdb());
    char buf[PATH_MAX];
    saved_cwd_ = getcwd(buf, sizeof buf) ? buf : ".";
    ASSERT_EQ(chdir(company_->dir().c_str()), 0);
  }
  void TearDown() override {
    // The saved directory is empty when SetUp skipped or failed before reaching it, and there is
    // then nothing to return to.
    if (!saved_cwd_.empty() && chdir(saved_cwd_.c_str()) != 0) ADD_FAILURE();
    // The company goes before the master it was created on.
    company_.reset();
    master_.reset();
  }
  RslResult RunReport(const std::string& text, const std::map<std::string, std::string>& env) {
    std::ofstream(company_->dir() + "/r.rw") << text;
    return RunRsl({"-l", "r.rw"}, env);
  }
  std::unique_ptr<TestCompany> master_;
  std::unique_ptr<TestCompany> company_;
  std::string saved_cwd_;
};

TEST_P(TransferMasterTest, TheTableGoesWhereThePassThroughAndRwtransdbSay) {
  const MasterCase& c = std::get<1>(GetParam());
  if (c.rwsql[0] != '\0') {
    ASSERT_EQ(fw::syskey_write("RWSQL", c.rwsql), 0);
  }
  if (c.rwtransdb != nullptr) {
    ASSERT_EQ(fw::syskey_write("RWTRANSDB", c.rwtransdb), 0);
  }
  std::map<std::string, std::string> env;
  // NORWSQL is passed with the run, so RunRsl unsets it again before the next case.
  if (c.norwsql) env["NORWSQL"] = "1";
  RslResult r = RunReport(R"(output t record code char(4), n integer end record
  transfer file "trm"
end output
program
  t.code := "A"
  t.n := 1
  write t
  t.code := "B"
  t.n := 2
  write t
end program
)",
                          env);
  ASSERT_EQ(r.status, 0) << r.err;
  fw::DbDescription* d = fw::db_describe("trm");
  ASSERT_NE(d, nullptr);
  const std::string in_master = master_->dir() + "/rwtrans/trm.t";
  const std::string in_company = company_->dir() + "/rwtrans/trm.t";
  EXPECT_EQ(d->path, c.in_master ? in_master : in_company);
  // Checking both paths shows that the table is in the expected place and that no second one was
  // made in the other.
  EXPECT_EQ(fw::dbi_exists(in_master.c_str()), c.in_master ? 1 : 0);
  EXPECT_EQ(fw::dbi_exists(in_company.c_str()), c.in_master ? 0 : 1);
  // Both rows are in the table, wherever it is.
  int h = fw::db_open(d, fw::kOpenRead);
  ASSERT_GE(h, 0);
  std::vector<char> row = fw::db_recfor(d);
  std::string codes;
  // Mode 4 reads the first row and mode 2 each following one, until a read returns something other
  // than 0.
  for (int mode = 4; fw::db_read(h, mode, 0, 0, "", row.data(), 0) == 0; mode = 2) {
    // The code column comes first in the record, so byte 0 of the row is its letter.
    codes += row[0];
  }
  EXPECT_EQ(codes, "AB");
  fw::db_close(h);
  fw::db_undescribe(d);
  // RWNEWTRN drops the table where it is, and the next run makes it anew.
  RslResult again = RunReport(R"(output t record code char(4), n integer end record
  transfer file "trm"
end output
program
  t.code := "C"
  write t
end program
)",
                              [&] {
                                // The first run's settings are kept beside RWNEWTRN; without
                                // NORWSQL the second run could look for the table in the other
                                // place.
                                auto e = env;
                                e["RWNEWTRN"] = "1";
                                return e;
                              }());
  ASSERT_EQ(again.status, 0) << again.err;
  // The table was made anew, so it is described again rather than read through the old
  // description.
  d = fw::db_describe("trm");
  ASSERT_NE(d, nullptr);
  h = fw::db_open(d, fw::kOpenRead);
  ASSERT_GE(h, 0);
  codes.clear();
  for (int mode = 4; fw::db_read(h, mode, 0, 0, "", row.data(), 0) == 0; mode = 2) {
    codes += row[0];
  }
  // The second run writes one row, so "ABC" here would mean that the old table had been kept and
  // added to.
  EXPECT_EQ(codes, "C");
  fw::db_close(h);
  fw::db_undescribe(d);
}

// Each of the seven cases runs once for every engine.
INSTANTIATE_TEST_SUITE_P(Engines, TransferMasterTest,
                         ::testing::Combine(AllEngines(), ::testing::ValuesIn(kMasterCases)),
                         EngineCaseName<MasterCase>);

}  // namespace
}  // namespace tptest
