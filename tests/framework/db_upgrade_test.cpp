// Schema upgrades: a company made with older table definitions opened with
// newer ones, on both engines.
#include "framework/db_upgrade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "fixtures/resource_home.h"
#include "framework/db.h"
#include "framework/db_internal.h"
#include "framework/dictionary.h"
#include "framework/settings.h"

namespace {

namespace fs = std::filesystem;

// The older release's definition: bytes 40..59 belong to no column.
const char kOldDef[] = R"(table upgtest
file upgtest.m
dirkey WORKDD
reclen 60
column code 1 0 8
column name 1 8 20 terminated
column amount 5 28 8
column qty 52 36 4
key by_code unique code
key by_qty duplicates qty
)";

// Today's: two columns carved out of the unused bytes, two past the old row
// end; key 2 becomes a key on a new column, the old key 2 moves to key 3.
const char kNewDef[] = R"(table upgtest
file upgtest.m
dirkey WORKDD
reclen 80
column code 1 0 8
column name 1 8 20 terminated
column amount 5 28 8
column qty 52 36 4
column note 1 40 12
column flag 2 52 1
column extra 1 60 10
column total 5 70 8
key by_code unique code
key by_note duplicates note code
key by_qty duplicates qty
)";

// A table the older release did not have.
const char kNewTable[] = R"(table upgnew
file upgnew.m
dirkey WORKDD
reclen 20
column code 1 0 8
column text 1 8 12
key by_code unique code
)";

constexpr int kOldReclen = 60;
constexpr int kNewReclen = 80;
constexpr int kRows = 300;  // more than one page of the row rewrite

std::string Table() { return fw::company_dir() + "/work/upgtest.m"; }

// Row i of the older layout; every third keeps bytes in the unused part.
std::string OldRow(int i) {
  std::string row(kOldReclen, '\0');
  char code[16];
  std::snprintf(code, sizeof code, "R%03d", i);
  std::memset(row.data(), ' ', 8);
  std::memcpy(row.data(), code, std::strlen(code));
  std::string name = "Name " + std::to_string(i);
  std::memcpy(row.data() + 8, name.data(), name.size());
  double amount = i * 1.25;
  std::memcpy(row.data() + 28, &amount, 8);
  int32_t qty = i;
  std::memcpy(row.data() + 36, &qty, 4);
  if (i % 3 == 0) {
    std::string note = "N" + std::string(code).substr(1);
    note.resize(12, ' ');
    std::memcpy(row.data() + 40, note.data(), 12);
    row[52] = 'Y';
    row[58] = '\x7f';  // a byte no column of either layout keeps
  }
  return row;
}

void WriteOldRows() {
  int h = fw::dbi_open(Table().c_str(), fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  fw::dbi_beginx();
  for (int i = 0; i < kRows; ++i) {
    std::string row = OldRow(i);
    ASSERT_EQ(fw::dbi_write(h, row.data(), kOldReclen), 1) << i;
  }
  ASSERT_EQ(fw::dbi_commitx(), 0);
  fw::dbi_close(h);
}

// Every row in key order as the layer gives it back, `reclen` bytes each.
std::vector<std::string> ReadRows(int reclen) {
  std::vector<std::string> rows;
  int h = fw::dbi_open(Table().c_str(), fw::kOpenRead);
  EXPECT_GE(h, 0);
  if (h < 0) return rows;
  char key[64] = "";
  std::string row(static_cast<size_t>(reclen), '\0');
  for (int mode = fw::kReadFirst; fw::dbi_read(h, mode, key, 1, 0, row.data(), reclen);
       mode = fw::kReadNext) {
    rows.push_back(row);
  }
  fw::dbi_close(h);
  return rows;
}

std::string Sql(const std::string& sql) {
  std::string out, error;
  if (fw::db_exec_sql(sql, &out, &error) < 0) return "error: " + error;
  return out;
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (auto& l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (auto& l : lines) s += l + "\n";
  return s;
}

bool Described(const char* table, const char* column) {
  fw::DbDescription* d = nullptr;
  int found = fw::fieldenq(table, &d, column);
  if (d) fw::db_undescribe(d);
  return found == 1;
}

// A company made by the older release, with its rows; `homes_` holds the
// older and today's resource homes.
class UpgradeFixture {
 public:
  // `legacy`: the company predates recorded layouts (its catalogue has no
  // layout column and no dictionary fingerprint).
  void Make(tptest::Engine engine, bool legacy, const std::string& new_def) {
    char tmpl[] = "/tmp/tpupgrade-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    temp_ = tmpl;
    old_home_ = temp_ + "/old";
    new_home_ = temp_ + "/new";
    ASSERT_TRUE(tptest::MakeResourceHome(old_home_, {{"upgtest.def", kOldDef}}));
    ASSERT_TRUE(
        tptest::MakeResourceHome(new_home_, {{"upgtest.def", new_def}, {"upgnew.def", kNewTable}}));
    {
      tptest::ScopedEnv home("TALLYPORT_HOME", old_home_);
      company_ = std::make_unique<tptest::TestCompany>(engine);
      if (company_->skipped()) return;
      ASSERT_TRUE(company_->ok()) << company_->error();
      ASSERT_NO_FATAL_FAILURE(WriteOldRows());
      if (legacy) {
        ASSERT_EQ(Sql("DELETE FROM tp_catalog WHERE kind = 'V'"), "");
        ASSERT_EQ(Sql("ALTER TABLE tp_catalog DROP COLUMN layout"), "");
      }
      fw::db_end_of_run(false);
    }
    home_ = std::make_unique<tptest::ScopedEnv>("TALLYPORT_HOME", new_home_);
  }
  ~UpgradeFixture() {
    home_.reset();
    company_.reset();
    std::error_code ec;
    if (!temp_.empty()) fs::remove_all(temp_, ec);
  }
  bool skipped() const { return company_ && company_->skipped(); }

 private:
  std::string temp_, old_home_, new_home_;
  std::unique_ptr<tptest::TestCompany> company_;
  std::unique_ptr<tptest::ScopedEnv> home_;
};

struct UpgradeCase {
  std::string name;
  bool legacy;
};

class SchemaUpgradeTest : public ::testing::TestWithParam<std::tuple<tptest::Engine, UpgradeCase>> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(
        fixture_.Make(std::get<0>(GetParam()), std::get<1>(GetParam()).legacy, kNewDef));
    if (fixture_.skipped()) GTEST_SKIP() << "TALLYPORT_TEST_PG is not set";
  }
  UpgradeFixture fixture_;
};

TEST_P(SchemaUpgradeTest, KeepsTheRowsAndAddsColumnsKeysAndTables) {
  // A check lists the changes and changes nothing.
  fw::SchemaUpgrade check;
  ASSERT_TRUE(fw::db_upgrade(true, &check)) << check.refusal;
  std::string listed = Joined(check.changes);
  for (const char* line :
       {"work/upgtest.m (upgtest): new column note (text, offset 40, length 12)",
        "work/upgtest.m (upgtest): new column total (double, offset 70, length 8)",
        "work/upgtest.m (upgtest): row length from 60 to 80",
        "work/upgtest.m (upgtest): key 2 (by_note) changed",
        "work/upgtest.m (upgtest): new key by_qty", "new table work/upgnew.m (upgnew)"}) {
    EXPECT_TRUE(Contains(check.changes, line)) << line << " not in\n" << listed;
  }
  EXPECT_FALSE(Described("upgtest", "note"));
  EXPECT_FALSE(Described("upgnew", "code"));
  EXPECT_EQ(Sql("SELECT count(*) AS n FROM tp_catalog WHERE name = 'work/upgnew.m'"), "n\n0\n");
  EXPECT_EQ(Sql("SELECT note FROM \"work/upgtest.m\"").rfind("error: ", 0), 0u);
  ASSERT_EQ(ReadRows(kOldReclen).size(), static_cast<size_t>(kRows));

  fw::SchemaUpgrade done;
  ASSERT_TRUE(fw::db_upgrade(false, &done)) << done.refusal;
  EXPECT_EQ(done.changes, check.changes);

  // The old rows are intact; the new columns hold what the rows kept in
  // their unused bytes, or are empty.
  std::vector<std::string> rows = ReadRows(kNewReclen);
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
  std::string empty_tail(kNewReclen - kOldReclen, '\0');
  std::memset(empty_tail.data(), ' ', 10);  // extra: a blank-padded text
  for (int i = 0; i < kRows; ++i) {
    EXPECT_EQ(rows[static_cast<size_t>(i)].substr(0, kOldReclen), OldRow(i)) << i;
    EXPECT_EQ(rows[static_cast<size_t>(i)].substr(kOldReclen), empty_tail) << i;
  }
  EXPECT_EQ(Sql("SELECT count(*) AS n FROM \"work/upgtest.m\" WHERE rtrim(note) = 'N003' AND "
                "flag = 'Y'"),
            "n\n1\n");
  EXPECT_EQ(Sql("SELECT count(*) AS n FROM \"work/upgtest.m\" WHERE note = ''"), "n\n200\n");
  EXPECT_EQ(Sql("SELECT count(*) AS n FROM \"work/upgtest.m\" WHERE extra = '' AND total = 0"),
            "n\n300\n");
  // The new key finds rows by the values the old rows held.
  int h = fw::dbi_open(Table().c_str(), fw::kOpenRead);
  ASSERT_GE(h, 0);
  char key[64] = "N297        R297";
  std::string row(kNewReclen, '\0');
  ASSERT_EQ(fw::dbi_read(h, fw::kReadDirect, key, 2, 0, row.data(), kNewReclen), 1);
  EXPECT_EQ(row.substr(0, kOldReclen), OldRow(297));
  ASSERT_EQ(fw::dbi_read(h, fw::kReadPrevious, key, 2, 0, row.data(), kNewReclen), 1);
  EXPECT_EQ(row.substr(0, kOldReclen), OldRow(294));
  // Rows without a note have a blank one and come first.
  ASSERT_EQ(fw::dbi_read(h, fw::kReadFirst, key, 2, 0, row.data(), kNewReclen), 1);
  EXPECT_EQ(row.substr(0, kOldReclen), OldRow(1));
  // The old key 2 is key 3 now.
  int32_t qty = 123;
  std::memcpy(key, &qty, 4);
  ASSERT_EQ(fw::dbi_read(h, fw::kReadDirect, key, 3, 0, row.data(), kNewReclen), 1);
  EXPECT_EQ(row.substr(0, kOldReclen), OldRow(123));
  ASSERT_EQ(fw::dbi_read(h, fw::kReadNext, key, 3, 0, row.data(), kNewReclen), 1);
  EXPECT_EQ(row.substr(0, kOldReclen), OldRow(124));
  fw::dbi_close(h);
  // The dictionary has today's definitions, the new table exists and the
  // catalogue records the layouts.
  EXPECT_TRUE(Described("upgtest", "note"));
  EXPECT_TRUE(Described("upgnew", "text"));
  EXPECT_EQ(Sql("SELECT count(*) AS n FROM \"work/upgnew.m\""), "n\n0\n");
  EXPECT_NE(Sql("SELECT layout FROM tp_catalog WHERE name = 'work/upgtest.m'")
                .find("column note 1 40 12\n"),
            std::string::npos);
  // Done once: nothing is left to change, and opening the company is quiet.
  fw::SchemaUpgrade again;
  ASSERT_TRUE(fw::db_upgrade(true, &again)) << again.refusal;
  EXPECT_TRUE(again.changes.empty()) << Joined(again.changes);
  std::string error;
  EXPECT_TRUE(fw::db_upgrade_on_open(&error)) << error;
  // Rows written now carry the new columns.
  h = fw::dbi_open(Table().c_str(), fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  std::string fresh = OldRow(999);
  fresh.resize(kNewReclen, '\0');
  std::memcpy(fresh.data() + 60, "EXTRA     ", 10);
  ASSERT_EQ(fw::dbi_write(h, fresh.data(), kNewReclen), 1);
  fw::dbi_close(h);
  EXPECT_EQ(Sql("SELECT count(*) AS n FROM \"work/upgtest.m\" WHERE extra = 'EXTRA'"), "n\n1\n");
}

TEST_P(SchemaUpgradeTest, OpeningTheCompanyUpgradesIt) {
  std::string error;
  ASSERT_TRUE(fw::db_upgrade_on_open(&error)) << error;
  EXPECT_TRUE(Described("upgnew", "code"));
  ASSERT_EQ(ReadRows(kNewReclen).size(), static_cast<size_t>(kRows));
  fw::SchemaUpgrade again;
  ASSERT_TRUE(fw::db_upgrade(true, &again)) << again.refusal;
  EXPECT_TRUE(again.changes.empty()) << Joined(again.changes);
}

const UpgradeCase kUpgradeCases[] = {{"recorded", false}, {"legacy", true}};

INSTANTIATE_TEST_SUITE_P(Engines, SchemaUpgradeTest,
                         ::testing::Combine(tptest::AllEngines(),
                                            ::testing::ValuesIn(kUpgradeCases)),
                         tptest::EngineCaseName<UpgradeCase>);

// A company's master data directory is a company of its own whose tables
// the company's runs use: opening the company upgrades both.
class MasterUpgradeTest : public ::testing::TestWithParam<tptest::Engine> {};

TEST_P(MasterUpgradeTest, OpeningTheCompanyUpgradesItsMasterToo) {
  char tmpl[] = "/tmp/tpupgrade-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string temp = tmpl;
  ASSERT_TRUE(tptest::MakeResourceHome(temp + "/old", {{"upgtest.def", kOldDef}}));
  ASSERT_TRUE(tptest::MakeResourceHome(temp + "/new",
                                       {{"upgtest.def", kNewDef}, {"upgnew.def", kNewTable}}));
  std::unique_ptr<tptest::TestCompany> master, company;
  std::string master_table;
  {
    tptest::ScopedEnv home("TALLYPORT_HOME", temp + "/old");
    master = std::make_unique<tptest::TestCompany>(GetParam());
    if (master->skipped()) {
      fs::remove_all(temp);
      GTEST_SKIP() << master->error();
    }
    ASSERT_TRUE(master->ok()) << master->error();
    company = std::make_unique<tptest::TestCompany>(GetParam(), master->dir());
    ASSERT_TRUE(company->ok()) << company->error();
    master_table = master->dir() + "/work/upgtest.m";
    int h = fw::dbi_open(master_table.c_str(), fw::kOpenUpdate);
    ASSERT_GE(h, 0);
    std::string row = OldRow(3);
    ASSERT_EQ(fw::dbi_write(h, row.data(), kOldReclen), 1);
    fw::dbi_close(h);
    fw::db_end_of_run(false);
  }
  {
    tptest::ScopedEnv home("TALLYPORT_HOME", temp + "/new");
    std::string error;
    ASSERT_TRUE(fw::db_upgrade_on_open(&error)) << error;
    EXPECT_EQ(fw::company_dir(), company->dir());
    // The master's table has the new key and columns.
    int h = fw::dbi_open(master_table.c_str(), fw::kOpenRead);
    ASSERT_GE(h, 0);
    char key[64] = "N003        R003";
    std::string row(kNewReclen, '\0');
    EXPECT_EQ(fw::dbi_read(h, fw::kReadDirect, key, 2, 0, row.data(), kNewReclen), 1);
    EXPECT_EQ(row.substr(0, kOldReclen), OldRow(3));
    fw::dbi_close(h);
    fw::SchemaUpgrade again;
    EXPECT_TRUE(fw::db_upgrade(true, &again)) << again.refusal;
    EXPECT_TRUE(again.changes.empty()) << Joined(again.changes);
    master->MakeCurrent();
    EXPECT_TRUE(fw::db_upgrade(true, &again)) << again.refusal;
    EXPECT_TRUE(again.changes.empty()) << Joined(again.changes);
    company->MakeCurrent();
  }
  company.reset();
  master.reset();
  fs::remove_all(temp);
}

INSTANTIATE_TEST_SUITE_P(Engines, MasterUpgradeTest, tptest::AllEngines(), tptest::EngineParamName);

// A column the SQL table lost (dropped by hand, or by a restore of an older
// backup) while the catalogue still records it: an open names the table and
// the column instead of reading the rows without it; a check lists it; the
// upgrade adds it again, empty, keeping the rows and their other columns.
struct LostColumnCase {
  std::string name;
  std::vector<std::string> drop;  // statements that take the column away
  std::string line;               // what the check lists
  int key;                        // a key the rows are read by afterwards
};

const LostColumnCase kLostColumnCases[] = {
    {"data_column",
     {"ALTER TABLE \"work/upgtest.m\" DROP COLUMN name"},
     "work/upgtest.m (upgtest): column name is missing from the database table: added again (its "
     "values are empty)",
     1},
    {"key_column",
     {"DROP INDEX IF EXISTS \"work/upgtest.m#k2\"",
      "ALTER TABLE \"work/upgtest.m\" DROP COLUMN tp_k2"},
     "work/upgtest.m (upgtest): column tp_k2 is missing from the database table: added again "
     "(its values are empty)",
     2},
};

class LostColumnTest
    : public ::testing::TestWithParam<std::tuple<tptest::Engine, LostColumnCase>> {
 protected:
  void SetUp() override {
    // Both homes have the same definitions: only the SQL table differs.
    ASSERT_NO_FATAL_FAILURE(fixture_.Make(std::get<0>(GetParam()), false, kOldDef));
    if (fixture_.skipped()) GTEST_SKIP() << "TALLYPORT_TEST_PG is not set";
    std::string error;
    ASSERT_TRUE(fw::db_upgrade_on_open(&error)) << error;  // the new table of the new home
  }
  UpgradeFixture fixture_;
};

TEST_P(LostColumnTest, IsNamedListedAndAddedAgainWithTheRowsKept) {
  const LostColumnCase& c = std::get<1>(GetParam());
  fw::SchemaUpgrade none;
  ASSERT_TRUE(fw::db_upgrade(true, &none)) << none.refusal;
  ASSERT_TRUE(none.changes.empty()) << Joined(none.changes);
  for (const std::string& sql : c.drop) ASSERT_EQ(Sql(sql), "") << sql;

  fw::SchemaUpgrade check;
  ASSERT_TRUE(fw::db_upgrade(true, &check)) << check.refusal;
  EXPECT_EQ(Joined(check.changes), c.line + "\n");
  // Not mended by the check: the open refuses the table, naming the column.
  std::string column = c.key == 1 ? "name" : "tp_k2";
  EXPECT_LT(fw::dbi_open(Table().c_str(), fw::kOpenRead), 0);
  EXPECT_EQ(fw::db_layout_error(),
            "table work/upgtest.m (upgtest): column " + column +
                " is missing from the database table (tallyport-admin upgrade adds it)");

  // Opening the company mends it.
  std::string error;
  ASSERT_TRUE(fw::db_upgrade_on_open(&error)) << error;
  std::vector<std::string> rows = ReadRows(kOldReclen);
  EXPECT_TRUE(fw::db_layout_error().empty()) << fw::db_layout_error();
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
  for (int i = 0; i < kRows; ++i) {
    std::string want = OldRow(i);
    if (c.key == 1) want.replace(8, 20, std::string(20, '\0'));  // the name is gone
    EXPECT_EQ(rows[static_cast<size_t>(i)], want) << i;
  }
  int h = fw::dbi_open(Table().c_str(), fw::kOpenRead);
  ASSERT_GE(h, 0);
  char key[64] = "R123    ";
  if (c.key == 2) {
    int32_t qty = 123;
    std::memcpy(key, &qty, 4);
  }
  std::string row(kOldReclen, '\0');
  ASSERT_EQ(fw::dbi_read(h, fw::kReadDirect, key, c.key, 0, row.data(), kOldReclen), 1);
  EXPECT_EQ(row.substr(0, 8), OldRow(123).substr(0, 8));
  ASSERT_EQ(fw::dbi_read(h, fw::kReadNext, key, c.key, 0, row.data(), kOldReclen), 1);
  EXPECT_EQ(row.substr(0, 8), OldRow(124).substr(0, 8));
  fw::dbi_close(h);
  fw::SchemaUpgrade again;
  ASSERT_TRUE(fw::db_upgrade(true, &again)) << again.refusal;
  EXPECT_TRUE(again.changes.empty()) << Joined(again.changes);
}

// A table made on first use records the layout it was made with, as the
// tables of a new company do: the check on open reads it from there, and a
// column such a table loses is found and added again as for any other.
TEST_P(LostColumnTest, ATableMadeOnFirstUseIsCheckedByTheLayoutItRecorded) {
  const LostColumnCase& c = std::get<1>(GetParam());
  ASSERT_EQ(Sql("DROP TABLE \"work/upgtest.m\""), "");
  ASSERT_EQ(Sql("DELETE FROM tp_catalog WHERE name = 'work/upgtest.m'"), "");
  fw::dbi::ForgetDatabase(fw::company_dir());
  std::string error;
  ASSERT_TRUE(fw::db_upgrade_on_open(&error)) << error;  // checked without the table
  int h = fw::dbi_open(Table().c_str(), fw::kOpenUpdate);  // made again, empty
  ASSERT_GE(h, 0);
  for (int i = 0; i < 3; ++i) {
    std::string row = OldRow(i);
    ASSERT_EQ(fw::dbi_write(h, row.data(), kOldReclen), 1);
  }
  fw::dbi_close(h);
  auto recorded = fw::dbi::DescribeShared("upgtest");
  ASSERT_TRUE(recorded);
  EXPECT_EQ(Sql("SELECT layout FROM tp_catalog WHERE name = 'work/upgtest.m'"),
            "layout\n" + fw::format_definition(*recorded) + "\n");
  EXPECT_FALSE(fw::db_upgrade_pending());
  // SQLite: the mark of the check on open follows the table's creation (the
  // schema version it names is the one after it), so the next open need
  // not check the columns again.
  fw::dbi::Route r;
  ASSERT_GE(fw::dbi::RouteForCompany(&r), 0);
  int64_t version = 0;
  bool known = false;
  ASSERT_GE(fw::dbi::SchemaVersion(r, &version, &known), 0);
  EXPECT_EQ(known, std::get<0>(GetParam()) == tptest::Engine::kSqlite);
  const std::string mark = Sql("SELECT layout FROM tp_catalog WHERE name = 'tp_columns_checked'");
  if (known) {
    std::string digest = Sql("SELECT layout FROM tp_catalog WHERE name = 'tp_dictionary'");
    ASSERT_EQ(digest.rfind("layout\n", 0), 0u);
    digest = digest.substr(7, digest.size() - 8);
    EXPECT_EQ(mark, "layout\n" + digest + "@" + std::to_string(version) + "\n");
  } else {
    EXPECT_EQ(mark, "layout\n");
  }

  for (const std::string& sql : c.drop) ASSERT_EQ(Sql(sql), "") << sql;
  fw::dbi::ForgetDatabase(fw::company_dir());
  EXPECT_TRUE(fw::db_upgrade_pending());
  ASSERT_TRUE(fw::db_upgrade_on_open(&error)) << error;
  EXPECT_FALSE(fw::db_upgrade_pending());
  std::vector<std::string> rows = ReadRows(kOldReclen);
  ASSERT_EQ(rows.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    std::string want = OldRow(i);
    if (c.key == 1) want.replace(8, 20, std::string(20, '\0'));  // the name is gone
    EXPECT_EQ(rows[static_cast<size_t>(i)], want) << i;
  }
}

// A table renamed: its catalogue row and key indexes go with it, and the
// mark of the last check (SQLite) no longer names the schema, so the next
// open checks every table's columns again, finds none missing and leaves its
// mark; the rows read back under the new name. A column the renamed table
// loses later is found under that name and added again.
TEST_P(LostColumnTest, ARenamedTableIsCheckedAgainUnderItsNewName) {
  const LostColumnCase& c = std::get<1>(GetParam());
  const bool lite = std::get<0>(GetParam()) == tptest::Engine::kSqlite;
  auto mark = [] { return Sql("SELECT layout FROM tp_catalog WHERE name = 'tp_columns_checked'"); };
  auto names_schema = [&] {
    fw::dbi::Route r;
    int64_t version = 0;
    bool known = false;
    EXPECT_GE(fw::dbi::RouteForCompany(&r), 0);
    EXPECT_GE(fw::dbi::SchemaVersion(r, &version, &known), 0);
    const std::string m = mark();
    const std::string end = "@" + std::to_string(version) + "\n";
    return known && m.size() > end.size() && m.compare(m.size() - end.size(), end.size(), end) == 0;
  };
  std::string error;
  fw::dbi::ForgetDatabase(fw::company_dir());
  ASSERT_TRUE(fw::db_upgrade_on_open(&error)) << error;
  EXPECT_EQ(names_schema(), lite);
  const std::string renamed = fw::company_dir() + "/work/upgren.m";
  ASSERT_EQ(fw::dbi_rename(Table().c_str(), renamed.c_str(), 0), 0);
  EXPECT_FALSE(names_schema()) << "the next open checks again";
  EXPECT_EQ(Sql("SELECT count(*) AS n FROM tp_catalog WHERE name = 'work/upgtest.m'"), "n\n0\n");

  fw::dbi::ForgetDatabase(fw::company_dir());
  EXPECT_FALSE(fw::db_upgrade_pending());
  ASSERT_TRUE(fw::db_upgrade_on_open(&error)) << error;
  EXPECT_EQ(names_schema(), lite) << "the check leaves its mark";
  auto rows = [&] {
    std::vector<std::string> out;
    const int h = fw::dbi_open(renamed.c_str(), fw::kOpenRead);
    EXPECT_GE(h, 0) << fw::db_layout_error();
    char key[64] = "";
    std::string row(kOldReclen, '\0');
    for (int mode = fw::kReadFirst; h >= 0 && fw::dbi_read(h, mode, key, c.key, 0, row.data(),
                                                               kOldReclen);
         mode = fw::kReadNext) {
      out.push_back(row);
    }
    if (h >= 0) fw::dbi_close(h);
    return out;
  };
  EXPECT_EQ(rows().size(), static_cast<size_t>(kRows));

  for (std::string sql : c.drop) {
    for (size_t at; (at = sql.find("work/upgtest.m")) != std::string::npos;) {
      sql.replace(at, 14, "work/upgren.m");
    }
    ASSERT_EQ(Sql(sql), "") << sql;
  }
  fw::dbi::ForgetDatabase(fw::company_dir());
  EXPECT_TRUE(fw::db_upgrade_pending());
  ASSERT_TRUE(fw::db_upgrade_on_open(&error)) << error;
  EXPECT_FALSE(fw::db_upgrade_pending());
  const std::vector<std::string> after = rows();
  ASSERT_EQ(after.size(), static_cast<size_t>(kRows));
  std::string want = OldRow(0);
  if (c.key == 1) want.replace(8, 20, std::string(20, '\0'));  // the name is gone
  EXPECT_EQ(after[0], want);
}

INSTANTIATE_TEST_SUITE_P(Engines, LostColumnTest,
                         ::testing::Combine(tptest::AllEngines(),
                                            ::testing::ValuesIn(kLostColumnCases)),
                         tptest::EngineCaseName<LostColumnCase>);

// The definitions change between two runs while the set of files stays the
// same: a definition edited in place (the same row length, the new column in
// bytes no column held) is seen by the next open and upgraded, and the
// catalogue's digest of the definitions follows. The digest is the one
// companies already hold (FNV-1a over each file's name and contents, each
// ended by a NUL, in name order): a company whose definitions did not change
// is not upgraded again by a newer build.
class EditedDefinitionTest : public ::testing::TestWithParam<tptest::Engine> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(fixture_.Make(GetParam(), false, kOldDef));
    if (fixture_.skipped()) GTEST_SKIP() << "TALLYPORT_TEST_PG is not set";
    std::string error;
    ASSERT_TRUE(fw::db_upgrade_on_open(&error)) << error;
  }
  UpgradeFixture fixture_;
};

// The digest of the definition files of `dir`, computed the plain way.
std::string Digest(const std::string& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".def") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  uint64_t h = 1469598103934665603ULL;
  auto mix = [&h](const std::string& bytes) {
    for (char c : bytes + std::string(1, '\0')) {
      h ^= static_cast<unsigned char>(c);
      h *= 1099511628211ULL;
    }
  };
  for (auto& n : names) {
    mix(n);
    std::ifstream in(dir + "/" + n, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    mix(text);
  }
  char out[40];
  std::snprintf(out, sizeof out, "1:%016llx:%zu", static_cast<unsigned long long>(h), names.size());
  return out;
}

std::string StoredDigest() {
  return Sql("SELECT layout FROM tp_catalog WHERE name = 'tp_dictionary'");
}

TEST_P(EditedDefinitionTest, IsUpgradedOnTheNextOpen) {
  const std::string dir = fw::definitions_dir();
  EXPECT_EQ(StoredDigest(), "layout\n" + Digest(dir) + "\n");
  EXPECT_FALSE(Described("upgtest", "note"));

  std::string def = kOldDef;
  def.insert(def.find("key by_code"), "column note 1 40 12\n");
  {
    std::ofstream out(dir + "/upgtest.def", std::ios::binary | std::ios::trunc);
    out << def;
  }
  fw::SchemaUpgrade check;
  ASSERT_TRUE(fw::db_upgrade(true, &check)) << check.refusal;
  EXPECT_TRUE(Contains(check.changes, "work/upgtest.m (upgtest): new column note"))
      << Joined(check.changes);

  std::string error;
  ASSERT_TRUE(fw::db_upgrade_on_open(&error)) << error;
  EXPECT_TRUE(Described("upgtest", "note"));
  EXPECT_EQ(StoredDigest(), "layout\n" + Digest(dir) + "\n");
  EXPECT_EQ(ReadRows(kOldReclen).size(), static_cast<size_t>(kRows));
  fw::SchemaUpgrade again;
  ASSERT_TRUE(fw::db_upgrade(true, &again)) << again.refusal;
  EXPECT_TRUE(again.changes.empty()) << Joined(again.changes);
}

INSTANTIATE_TEST_SUITE_P(Engines, EditedDefinitionTest, tptest::AllEngines(),
                         tptest::EngineParamName);

// Changes that would lose data: refused, naming table and column.
struct LossyCase {
  std::string name;
  std::string from, to;  // a line of the older definition and its replacement
  std::string message;
};

const LossyCase kLossyCases[] = {
    {"removed", "column name 1 8 20 terminated\n", "", "column name would be removed"},
    {"shortened", "column name 1 8 20 terminated\n", "column name 1 8 12 terminated\n",
     "column name would be shortened from 20 to 12"},
    {"retyped", "column qty 52 36 4\n", "column qty 5 36 4\n",
     "column qty would change its type from 4-byte integer to float"},
    {"moved", "column amount 5 28 8\n", "column amount 5 44 8\n",
     "column amount would move from offset 28 to 44"},
    {"shorter_row", "reclen 60\n", "reclen 50\n", "its row length would shrink from 60 to 50"},
};

class LossyUpgradeTest : public ::testing::TestWithParam<std::tuple<tptest::Engine, LossyCase>> {
 protected:
  void SetUp() override {
    const LossyCase& c = std::get<1>(GetParam());
    std::string def = kOldDef;
    size_t at = def.find(c.from);
    ASSERT_NE(at, std::string::npos);
    def.replace(at, c.from.size(), c.to);
    ASSERT_NO_FATAL_FAILURE(fixture_.Make(std::get<0>(GetParam()), false, def));
    if (fixture_.skipped()) GTEST_SKIP() << "TALLYPORT_TEST_PG is not set";
  }
  UpgradeFixture fixture_;
};

TEST_P(LossyUpgradeTest, IsRefusedAndChangesNothing) {
  const LossyCase& c = std::get<1>(GetParam());
  std::string catalog = Sql("SELECT name, kind, dictname, layout FROM tp_catalog ORDER BY name");
  for (bool check : {true, false}) {
    fw::SchemaUpgrade report;
    EXPECT_FALSE(fw::db_upgrade(check, &report));
    EXPECT_EQ(report.refusal, "table work/upgtest.m (upgtest): " + c.message);
    EXPECT_TRUE(report.changes.empty()) << Joined(report.changes);
  }
  std::string error;
  EXPECT_FALSE(fw::db_upgrade_on_open(&error));
  EXPECT_NE(error.find(c.message), std::string::npos) << error;
  // Nothing changed: the rows, the dictionary, the catalogue.
  std::vector<std::string> rows = ReadRows(kOldReclen);
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRows));
  for (int i = 0; i < kRows; ++i) EXPECT_EQ(rows[static_cast<size_t>(i)], OldRow(i)) << i;
  EXPECT_TRUE(Described("upgtest", "name"));
  EXPECT_FALSE(Described("upgnew", "code"));
  EXPECT_EQ(Sql("SELECT name, kind, dictname, layout FROM tp_catalog ORDER BY name"), catalog);
}

INSTANTIATE_TEST_SUITE_P(Engines, LossyUpgradeTest,
                         ::testing::Combine(tptest::AllEngines(), ::testing::ValuesIn(kLossyCases)),
                         tptest::EngineCaseName<LossyCase>);

}  // namespace
