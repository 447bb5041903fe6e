// Reading `select` inputs: joins and outer joins through the access plan and
// through one SQL statement (RWSQL), with the same records either way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/syskeys.h"
#include "reportlang/rsl_run.h"

namespace tptest {
namespace {

const char* kJoinTables[] = {
    "table rwj_dept\nfile rwjdept.m\ndirkey -\nreclen 16\n"
    "column code 1 0 4\ncolumn dname 1 4 12\n"
    "key by_code unique code\n",
    "table rwj_emp\nfile rwjemp.m\ndirkey -\nreclen 40\n"
    "column id 1 0 4\ncolumn dept 1 4 4\ncolumn ename 1 8 10\ncolumn salary 3 20 4\n"
    "column hired 7 24 4\ncolumn pay 6 32 8\n"
    "key by_id unique id\nkey by_dept duplicates dept\n"
    "money pay module=pl\n",
    "table rwj_prj\nfile rwjprj.m\ndirkey -\nreclen 16\n"
    "column emp 1 0 4\ncolumn ptitle 1 4 10\n"
    "key by_emp duplicates emp\n",
};

class JoinTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped()) return;
    char buf[PATH_MAX];
    saved_cwd_ = getcwd(buf, sizeof buf) ? buf : ".";
    ASSERT_EQ(chdir(company().dir().c_str()), 0);
    std::vector<fw::DbDefinition> defs;
    for (const char* text : kJoinTables) {
      fw::DbDefinition def;
      std::string error;
      ASSERT_TRUE(fw::parse_definition(text, &def, &error)) << error;
      defs.push_back(def);
    }
    std::string error;
    ASSERT_TRUE(fw::dictionary_store(defs, &error)) << error;
    Load("rwj_dept", "code,dname\nD1,Sales\nD2,Stores\nD3,Empty\n");
    // E3's department does not exist; E2 has no project, E1 two.
    Load("rwj_emp",
         "id,dept,ename,salary,hired,pay\n"
         "E1,D1,Ann,100,738886,1.5\nE2,D2,Bob,200,738887,2.5\nE3,D9,Cy,300,738888,3.5\n"
         "E4,D1,Di,400,738889,4.5\n");
    Load("rwj_prj", "emp,ptitle\nE1,Alpha\nE1,Beta\nE4,Gamma\nE9,Orphan\n");
  }
  void TearDown() override {
    if (!saved_cwd_.empty() && chdir(saved_cwd_.c_str()) != 0) ADD_FAILURE();
    EngineTest::TearDown();
  }
  void Load(const std::string& table, const std::string& csv) {
    std::string path = company().dir() + "/" + table + ".csv";
    std::ofstream(path) << csv;
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, path, nullptr, &error)) << error;
  }
  // Runs the report with the engine and with the SQL pass-through: both
  // must print the same; returns the engine's run. The pass-through run
  // must not have fallen back unless `fallback` is expected.
  RslResult Both(const std::string& text, bool fallback = false) {
    std::ofstream(company().dir() + "/r.rw") << text;
    fw::syskey_write("RWSQL", "NO");
    RslResult engine = RunRsl({"-l", "r.rw"}, {{"TESTING", "1"}});
    fw::syskey_write("RWSQL", "ENABLED");
    RslResult sql = RunRsl({"-l", "r.rw"}, {{"TESTING", "1"}});
    fw::syskey_write("RWSQL", "NO");
    EXPECT_EQ(engine.status, sql.status);
    EXPECT_EQ(engine.out, sql.out) << "engine:\n" << engine.err << "sql:\n" << sql.err;
    bool fell_back = sql.err.find("RWSQL functionality DISABLED") != std::string::npos;
    EXPECT_EQ(fell_back, fallback) << sql.err;
    last_sql_err_ = sql.err;
    return engine;
  }
  std::string saved_cwd_;
  std::string last_sql_err_;
};

struct JoinCase {
  const char* name;
  const char* report;
  const char* out;
};

// The program part printing every record, then the read after the end and
// the record it leaves.
#define EVERY_RECORD                                         \
  "program\n"                                                \
  "  while read r\n"                                         \
  "    print r.ename, \"|\", r.dname\n"                  \
  "    print r.ptitle is null\n"                          \
  "  end while\n"                                            \
  "  print read r\n"                                         \
  "  print r.ename\n"                                        \
  "end program\n"

const JoinCase kJoinCases[] = {
    // An employee without a department yields nothing; without a project
    // one record with the project's fields null; with two projects two.
    {"OuterGroup",
     "input r select ename, dname, ptitle from rwj_emp, rwj_dept, outer rwj_prj\n"
     "  where rwj_emp.dept = rwj_dept.code and rwj_prj.emp = rwj_emp.id\n"
     "  order by ename\nend input\n" EVERY_RECORD,
     "\"Ann       |Sales       \"\n0\n\"Ann       |Sales       \"\n0\n"
     "\"Bob       |Stores      \"\n1\n\"Di        |Sales       \"\n0\n0\n\"Di        \"\n"},
    // Inner join only: Bob has no project and is left out.
    {"InnerJoin",
     "input r select ename, dname, ptitle from rwj_emp, rwj_dept, rwj_prj\n"
     "  where rwj_emp.dept = rwj_dept.code and rwj_prj.emp = rwj_emp.id\n"
     "  order by ptitle decreasing\nend input\n" EVERY_RECORD,
     "\"Di        |Sales       \"\n0\n\"Ann       |Sales       \"\n0\n"
     "\"Ann       |Sales       \"\n0\n0\n\"Ann       \"\n"},
    // A term on the outer table goes with the group: rows whose projects
    // all fail it are null-extended, not dropped.
    {"OuterGroupTest",
     "input r select ename, dname, ptitle from rwj_emp, rwj_dept, outer rwj_prj\n"
     "  where rwj_emp.dept = rwj_dept.code and rwj_prj.emp = rwj_emp.id and ptitle = \"Beta\"\n"
     "  order by ename\nend input\n" EVERY_RECORD,
     "\"Ann       |Sales       \"\n0\n\"Bob       |Stores      \"\n1\n"
     "\"Di        |Sales       \"\n1\n0\n\"Di        \"\n"},
    // A false term without tables: the first read answers 0.
    {"FalseConstantTerm",
     "input r select ename, dname, ptitle from rwj_emp, rwj_dept, outer rwj_prj\n"
     "  where rwj_emp.dept = rwj_dept.code and rwj_prj.emp = rwj_emp.id and 1 = 2\n"
     "end input\n" EVERY_RECORD,
     "0\n`null'\n"},
    // Ranges, parameters-free constants and dates compared with a text.
    {"RangesAndDates",
     "input r select ename, dname, ptitle from rwj_emp, rwj_dept, outer rwj_prj\n"
     "  where rwj_emp.dept = rwj_dept.code and rwj_prj.emp = rwj_emp.id\n"
     "    and code >= \"D1\" and code < \"D2\" and hired > \"01/01/2024\" and salary * 2 > 100\n"
     "  order by ename\nend input\n" EVERY_RECORD,
     "\"Di        |Sales       \"\n0\n0\n\"Di        \"\n"},
};

TEST_P(JoinTest, JoinsReadTheSameRecordsWithAndWithoutThePassThrough) {
  for (const JoinCase& c : kJoinCases) {
    SCOPED_TRACE(c.name);
    RslResult r = Both(c.report);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_P(JoinTest, TheOldRecordIsTheOneReadBefore) {
  RslResult r = Both(
      "input r select ename, salary from rwj_emp where salary > 100 order by ename end input\n"
      "program\n  while read r\n    print r.ename, old r.ename\n  end while\nend program\n");
  EXPECT_EQ(r.out, "`null'\n\"Cy        Bob       \"\n\"Di        Cy        \"\n");
}

TEST_P(JoinTest, ATermBetweenTwoColumnsOfOneRowNeitherStartsNorEndsTheKey) {
  // The key column compared with another column of the same row: the key
  // cannot start from a row not read yet, nor end where one row fails it,
  // so the term is tested row by row.
  Load("rwj_dept", "code,dname\nD5,D5\nD6,Stores\nD7,D7\n");
  for (const char* where : {"rwj_dept.code = rwj_dept.dname",
                            "code >= \"D5\" and rwj_dept.code = rwj_dept.dname"}) {
    SCOPED_TRACE(where);
    RslResult r = Both(std::string("input r select code from rwj_dept where ") + where +
                       " end input\n"
                       "program\n  while read r\n    print r.code\n  end while\nend program\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\"D5  \"\n\"D7  \"\n");
  }
}

TEST_P(JoinTest, AMoneyColumnKeepsTheInputOnTheEngine) {
  fw::syskey_write("BASECURR", "GBP");
  Load("currency",
       "currency_code,base_currency,description,conversion_method,display_precision,"
       "rounding_method,smallest_unit\nGBP,GBP,Pound,*,2,2,0.01\n");
  Load("currency_type", "currency_type,description,frequency\nSP,Spot,S\n");
  Load("currency_def_type", "module,transaction_type,currency_type\nsy,,SP\npl,,SP\n");
  RslResult r = Both(
      "input r select ename, pay from rwj_emp where salary = 200 end input\n"
      "program\n  while read r\n    print r.ename\n  end while\nend program\n",
      true);
  EXPECT_EQ(r.out, "\"Bob       \"\n");
  EXPECT_NE(last_sql_err_.find("unsupported column KIND"), std::string::npos) << last_sql_err_;
}

TEST_P(JoinTest, ATextParameterWithAQuoteIsBoundNotPasted) {
  Load("rwj_emp", "id,dept,ename,salary,hired,pay\nE5,D1,it's,1,738886,0\nE6,D1,x'or'1'='1,2,0,0\n");
  std::ofstream(company().dir() + "/r.rw")
      << "parameter who char(20)\n"
         "input r select ename from rwj_emp where ename = who end input\n"
         "program\n  while read r\n    print r.ename\n  end while\nend program\n";
  for (const char* rwsql : {"NO", "ENABLED"}) {
    fw::syskey_write("RWSQL", rwsql);
    RslResult a = RunRsl({"-l", "r.rw", "who=it's"}, {{"TESTING", "1"}});
    EXPECT_EQ(a.out, "\"it's      \"\n") << rwsql << a.err;
    EXPECT_EQ(a.err.find("DISABLED"), std::string::npos) << a.err;
    RslResult b = RunRsl({"-l", "r.rw", "who=x'or'1'='1"}, {{"TESTING", "1"}});
    EXPECT_EQ(b.out, "\"x'or'1'='1\"\n") << rwsql << b.err;
  }
  fw::syskey_write("RWSQL", "NO");
}

TEST_P(JoinTest, NorwsqlDisablesThePassThroughWithAWarning) {
  std::ofstream(company().dir() + "/r.rw")
      << "input r select ename from rwj_emp where salary = 100 end input\n"
         "program\n  while read r\n    print r.ename\n  end while\nend program\n";
  fw::syskey_write("RWSQL", "ENABLE");
  RslResult r = RunRsl({"-l", "r.rw"}, {{"TESTING", "1"}, {"NORWSQL", "1"}});
  fw::syskey_write("RWSQL", "NO");
  EXPECT_EQ(r.out, "\"Ann       \"\n");
  EXPECT_NE(r.err.find("NORWSQL is SET in environment: RWSQL functionality DISABLED"),
            std::string::npos)
      << r.err;
}

TEST_P(JoinTest, AMappingAliasAddsAFieldToEveryTableHavingTheColumn) {
  std::string dir = std::string(fw::Get_mdpath()) + "/rw";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/rwlrwl.txt") << "staff_name ename\ndept_code code\n";
  RslResult r = Both(
      "input r select staff_name, dname from rwj_emp, rwj_dept\n"
      "  where dept = dept_code and dept_code = \"D2\" end input\n"
      "program\n  while read r\n    print r.staff_name, r.dname\n  end while\nend program\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\"Bob       Stores      \"\n");
  std::filesystem::remove(dir + "/rwlrwl.txt");
}

INSTANTIATE_TEST_SUITE_P(Engines, JoinTest, AllEngines(), EngineParamName);

}  // namespace
}  // namespace tptest
