// How table paths map to databases and SQL tables, seen from the SQLite
// files themselves.
#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "framework/user.h"

namespace {

// Runs a query on an SQLite file and returns its rows, fields joined by "|"
// and rows by "\n".
std::string Query(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  // Without the create flag a missing file is an error instead of a new empty database. SQLite
  // usually hands back a handle even when the open fails, so the failure branch closes it too.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot open " + file;
  }
  sqlite3_stmt* st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    // Errors come back as ordinary text, so a test can expect one: the master test below compares
    // against the "no such table" message built here.
    out = std::string("error: ") + sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (!out.empty()) out += "\n";
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const unsigned char* t = sqlite3_column_text(st, c);
        out += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
      }
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// Builds a 120-byte fwtest record: the code cut or blank-padded to 10 bytes, group G1 at 10,
// amount at 47, int_no at 82, all other bytes zero. The numbers are copied bytewise because
// offsets such as 47 are not aligned for a double.
std::string FwRow(const std::string& code, double amount, int int_no) {
  std::string row(120, '\0');
  std::string c = code;
  c.resize(10, ' ');
  std::memcpy(row.data(), c.data(), 10);
  std::memcpy(row.data() + 10, "G1  ", 4);
  std::memcpy(row.data() + 47, &amount, 8);
  std::memcpy(row.data() + 82, &int_no, 4);
  return row;
}

class DbPathsTest : public tptest::CompanyTest {
 protected:
  std::string DbFile() const { return company().dir() + "/tallyport.db"; }
};

TEST_F(DbPathsTest, DescribedTablesAreRealSqlTables) {
  int h = fw::dbi_open(fw::buildpath("WORKDD", "fwtest.m").c_str(), fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  ASSERT_EQ(fw::dbi_write(h, FwRow("X1", 12.5, 42).data(), 120), 1);
  // Query opens a connection of its own and sees only committed rows; a write outside a
  // transaction is committed by the time it returns.
  fw::dbi_close(h);
  std::string schema = Query(DbFile(),
                             "SELECT sql FROM sqlite_master WHERE tbl_name = 'work/fwtest.m' AND "
                             "type = 'table'");
  // Each entry is searched for as a fragment of the CREATE TABLE text, so column order and any
  // further constraints do not matter.
  for (const char* column : {"\"code\" TEXT", "\"amount\" REAL", "\"int_no\" INTEGER",
                             "\"day_no\" INTEGER", "\"title\" TEXT"}) {
    EXPECT_NE(schema.find(column), std::string::npos) << column << " in " << schema;
  }
  EXPECT_EQ(Query(DbFile(),
                  "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                  "tbl_name = 'work/fwtest.m'"),
            "3");
  // The code keeps its padding in the table: X1 and eight blanks fill the ten bytes.
  EXPECT_EQ(Query(DbFile(), "SELECT code, amount, int_no FROM \"work/fwtest.m\""),
            "X1        |12.5|42");
  // The stored name carries six trailing blanks yet equals the bare literal, so this comparison
  // must ignore trailing blanks, which SQLite's default collation does not.
  EXPECT_EQ(Query(DbFile(), "SELECT name FROM \"sysdir.m\" WHERE name = 'WORKDD'"), "WORKDD      ");
}

TEST_F(DbPathsTest, PathsNameTablesRelativeToTheCompany) {
  std::string abs = fw::buildpath("WORKDD", "fwtest.m");
  EXPECT_EQ(abs, company().dir() + "/work/fwtest.m");
  EXPECT_EQ(fw::db_table_name(abs.c_str()), "work/fwtest.m");
  EXPECT_EQ(fw::db_table_name("work/fwtest.m"), "work/fwtest.m");
  EXPECT_EQ(fw::db_table_name("work/fwtestm"), "work/fwtest.m") << "the framework's dotless name";
  EXPECT_EQ(fw::db_table_name("work\\fwtest.m  "), "work/fwtest.m");
  EXPECT_EQ(fw::db_table_name("/nonexistent-tallyport-dir/t.m"), "");

  int a = fw::dbi_open("work/fwtestm", fw::kOpenUpdate);
  ASSERT_GE(a, 0);
  ASSERT_EQ(fw::dbi_write(a, FwRow("SAME", 1, 1).data(), 120), 1);
  // Written through the relative dotless name and read through the absolute path: finding SAME
  // shows that both handles reach one table. The null row with length 0 asks only whether the key
  // is there.
  int b = fw::dbi_open(abs.c_str(), fw::kOpenRead);
  char key[16] = "SAME";
  EXPECT_EQ(fw::dbi_read(b, fw::kReadDirect, key, 1, 0, nullptr, 0), 1);
  EXPECT_LT(fw::dbi_open("/nonexistent-tallyport-dir/fwtest.m", fw::kOpenRead), 0);
}

// A path names its table in the company current at each open: the same
// relative path, opened again after a switch of company, is the other
// company's table, and back.
TEST(DbPathsSwitchTest, ARelativePathFollowsTheCurrentCompany) {
  tptest::TestCompany first;
  ASSERT_TRUE(first.ok()) << first.error();
  tptest::TestCompany second;
  ASSERT_TRUE(second.ok()) << second.error();
  // The ASSERT macros return from this lambda only, so after a failure here the test itself
  // carries on.
  auto write_one = [](const char* code) {
    int h = fw::dbi_open("work/fwtestm", fw::kOpenUpdate);
    ASSERT_GE(h, 0);
    ASSERT_EQ(fw::dbi_write(h, FwRow(code, 1, 1).data(), 120), 1);
    fw::dbi_close(h);
  };
  auto codes = [](const tptest::TestCompany& c) {
    return Query(c.dir() + "/tallyport.db",
                 "SELECT group_concat(trim(code), ',') FROM "
                 "(SELECT code FROM \"work/fwtest.m\" ORDER BY code)");
  };
  // The second round matters: by then each company has already resolved the same relative path. If
  // the mapping stuck to the company used last, F2 would land beside S1 instead of F1.
  for (int round = 0; round < 2; ++round) {
    first.MakeCurrent();
    EXPECT_EQ(fw::db_table_name("work/fwtestm"), "work/fwtest.m");
    write_one(round == 0 ? "F1" : "F2");
    second.MakeCurrent();
    write_one(round == 0 ? "S1" : "S2");
    // An absolute path names the first company's table from the second.
    const std::string other = first.dir() + "/work/fwtest.m";
    int h = fw::dbi_open(other.c_str(), fw::kOpenRead);
    ASSERT_GE(h, 0);
    // F1 is written only to the first company, in round 0, so finding it while the second is
    // current proves that the absolute path decided the database.
    char key[16] = "F1";
    EXPECT_EQ(fw::dbi_read(h, fw::kReadDirect, key, 1, 0, nullptr, 0), 1);
    fw::dbi_close(h);
  }
  EXPECT_EQ(codes(first), "F1,F2");
  EXPECT_EQ(codes(second), "S1,S2");
}

TEST(DbMasterTest, MasterTablesLiveInTheMastersDatabase) {
  tptest::TestCompany master;
  ASSERT_TRUE(master.ok()) << master.error();
  // The master is declared first because its directory is needed here, and so it is also destroyed
  // after the company that refers to it.
  tptest::TestCompany company(tptest::Engine::kSqlite, master.dir());
  ASSERT_TRUE(company.ok()) << company.error();
  EXPECT_EQ(std::string(fw::Get_mdpath()), master.dir());
  EXPECT_FALSE(fw::ismasterdb());
  // The company registered itself in its master.
  EXPECT_EQ(Query(master.dir() + "/tallyport.db", "SELECT company FROM \"tpcomp.m\" ORDER BY 1"),
            "company\ncompany");
  EXPECT_NE(
      Query(master.dir() + "/tallyport.db", "SELECT path FROM \"tpcomp.m\"").find(company.dir()),
      std::string::npos);
  // ... and in the master's company list, where the company details find it.
  std::string code = std::filesystem::path(company.dir()).filename().string().substr(0, 9);
  // The code is at most nine characters of the directory name in upper case: tp_company1 would
  // give TP_COMPAN. The cast to unsigned char keeps toupper defined for bytes above 127.
  for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  char record[fw::kCompanyRecordLength];
  ASSERT_EQ(fw::CompanyDetails(code.c_str(), record), 1);
  EXPECT_EQ(std::string(record + fw::kCompanyDirOffset), company.dir());
  // A table under the master's directory is a table of the master's database.
  std::string path = master.dir() + "/work/fwtest.m";
  int h = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  ASSERT_EQ(fw::dbi_write(h, FwRow("M1", 1, 1).data(), 120), 1);
  fw::dbi_close(h);
  EXPECT_EQ(Query(master.dir() + "/tallyport.db", "SELECT count(*) FROM \"work/fwtest.m\""), "1");
  // The table must be absent here, not just empty: opening the master's path may not create a
  // table of the same name in the company's own database.
  EXPECT_EQ(Query(company.dir() + "/tallyport.db", "SELECT count(*) FROM \"work/fwtest.m\""),
            "error: no such table: work/fwtest.m");
}

}  // namespace
