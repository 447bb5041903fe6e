// Defining tables at run time: db_new_dbase, the column and key calls,
// db_define's answers, rows written and the definition removed again.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/company.h"
#include "framework/db.h"
#include "framework/db_dict.h"
#include "framework/dictionary.h"

namespace tptest {
namespace {

class DbDefineTest : public EngineTest {};

std::unique_ptr<fw::DbDescription> Transfer(const char* name) {
  auto d = fw::db_new_dbase(name, "", 1, "RWTRANSDD", name, 1);
  if (!d) return d;
  EXPECT_EQ(fw::db_addcolumn(d.get(), "customer", fw::kTypeText, 8, 32, 1), 0);
  EXPECT_EQ(fw::db_addcolumn(d.get(), "n", fw::kTypeLong, 0, 32, 1), 0);
  EXPECT_EQ(fw::db_addmoneycol(d.get(), "amount", "amount_c", "amount_t"), 0);
  int number = -1;
  EXPECT_EQ(fw::db_addkey(d.get(), "i_customer", 1, 0, 1, 1, &number), 0);
  EXPECT_EQ(number, 0);
  return d;
}

TEST_P(DbDefineTest, DefinesWritesAndDropsATable) {
  auto d = Transfer("tt");
  ASSERT_TRUE(d);
  // Repeated names and types the calls cannot hold are refused.
  EXPECT_EQ(fw::db_addcolumn(d.get(), "n", fw::kTypeLong, 0, 32, 1), -1);
  EXPECT_EQ(fw::db_addcolumn(d.get(), "Upper", fw::kTypeLong, 0, 32, 1), -1);
  EXPECT_EQ(fw::db_addmoneycol(d.get(), "m2", "amount_c", "m2_t"), -1);
  ASSERT_EQ(fw::db_define(d.get(), 1, 1, 1), 0);

  fw::DbDescription* known = fw::db_describe("tt");
  ASSERT_NE(known, nullptr);
  EXPECT_EQ(known->type_letter, 'T');
  std::vector<std::string> names;
  for (auto& c : known->columns) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"customer", "n", "amount", "amount_c", "amount_t"}));
  int h = fw::db_open(known, fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  std::vector<char> row = fw::db_recfor(known);
  for (const char* who : {"b", "a", "a"}) {
    std::fill(row.begin(), row.end(), '\0');
    std::memset(row.data(), ' ', 8);
    row[0] = who[0];
    EXPECT_EQ(fw::db_write(h, row.data()), 0);  // the key admits equal values
  }
  char first[16] = {};
  ASSERT_EQ(fw::db_read(h, 4, 0, 0, "", row.data(), 0), 0);
  fw::db_col_read(known->columns[0], row.data(), first);
  EXPECT_STREQ(first, "a       ");
  fw::db_close(h);

  // Defined again: in use; a dictionary table of the name: refused.
  auto again = Transfer("tt");
  EXPECT_EQ(fw::db_define(again.get(), 1, 1, 1), -5);
  auto clash = fw::db_new_dbase("currency", "", 1, "RWTRANSDD", "currency", 1);
  ASSERT_TRUE(clash);
  ASSERT_EQ(fw::db_addcolumn(clash.get(), "x", fw::kTypeLong, 0, 32, 1), 0);
  EXPECT_EQ(fw::db_define(clash.get(), 1, 1, 1), -3);

  // Removed from the dictionary and dropped, it can be defined afresh.
  std::string path = known->path;
  EXPECT_EQ(fw::db_delete(known, 0), 0);
  fw::db_undescribe(known);
  EXPECT_EQ(fw::dbi_drop(path.c_str(), 0, 0), 0);
  EXPECT_EQ(fw::db_describe("tt"), nullptr);
  EXPECT_EQ(fw::db_define(again.get(), 1, 1, 1), 0);
  h = fw::db_open(again.get(), fw::kOpenRead);
  ASSERT_GE(h, 0);
  EXPECT_NE(fw::db_read(h, 4, 0, 0, "", row.data(), 0), 0);  // empty
  fw::db_close(h);
}

TEST_P(DbDefineTest, NamesTheDictionaryCannotHoldAreRefused) {
  EXPECT_FALSE(fw::db_new_dbase("", "", 1, "RWTRANSDD", "", 1));
  EXPECT_FALSE(fw::db_new_dbase("a_name_much_longer_than_20", "", 1, "RWTRANSDD", "x", 1));
  EXPECT_FALSE(fw::db_new_dbase("bad-name", "", 1, "RWTRANSDD", "bad-name", 1));
}

INSTANTIATE_TEST_SUITE_P(Engines, DbDefineTest, AllEngines(), EngineParamName);

// A company's transfer table asked for in the master database lives in the
// master data directory, and its description finds it there again.
class DbDefineMasterTest : public ::testing::TestWithParam<Engine> {};

TEST_P(DbDefineMasterTest, AMasterTransferTableIsDescribedWhereItWasMade) {
  TestCompany master(GetParam());
  if (master.skipped()) GTEST_SKIP() << master.error();
  ASSERT_TRUE(master.ok()) << master.error();
  TestCompany company(GetParam(), master.dir());
  ASSERT_TRUE(company.ok()) << company.error();
  auto d = Transfer("tm");
  ASSERT_TRUE(d);
  const std::string in_master = master.dir() + "/rwtrans/tm.t";
  EXPECT_EQ(d->path, in_master);
  ASSERT_EQ(fw::db_define(d.get(), 1, 1, 1), 0);
  int h = fw::db_open(d.get(), fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  std::vector<char> row = fw::db_recfor(d.get());
  std::memcpy(row.data(), "C1", 2);
  ASSERT_EQ(fw::db_write(h, row.data()), 0);
  fw::db_close(h);
  fw::DbDescription* known = fw::db_describe("tm");
  ASSERT_NE(known, nullptr);
  EXPECT_EQ(known->path, in_master);
  EXPECT_EQ(fw::dbi_exists(in_master.c_str()), 1);
  EXPECT_EQ(fw::dbi_exists((company.dir() + "/tm.t").c_str()), 0);
  h = fw::db_open(known, fw::kOpenRead);
  ASSERT_GE(h, 0);
  EXPECT_EQ(fw::db_read(h, 4, 0, 0, "", row.data(), 0), 0);
  EXPECT_EQ(std::string(row.data(), 2), "C1");
  fw::db_close(h);
  // Dropped where it is.
  EXPECT_EQ(fw::db_delete(known, 0), 0);
  EXPECT_EQ(fw::dbi_drop(known->path.c_str(), 0, 0), 0);
  EXPECT_EQ(fw::dbi_exists(in_master.c_str()), 0);
  fw::db_undescribe(known);
  // In the master data directory itself the table is its own.
  master.MakeCurrent();
  auto own = Transfer("tmo");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->path, master.dir() + "/rwtrans/tmo.t");
  EXPECT_EQ(own->dirkey, "RWTRANSDD");
  company.MakeCurrent();
}

INSTANTIATE_TEST_SUITE_P(Engines, DbDefineMasterTest, AllEngines(), EngineParamName);

}  // namespace
}  // namespace tptest
