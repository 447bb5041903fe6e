// Dictionary-level table calls on both engines (reads and scans by whole and
// partial keys, column moves), money and unit column information through the
// dictionary tables, and t_link.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "framework/db.h"
#include "framework/db_dict.h"
#include "framework/dictionary.h"
#include "framework/link.h"

namespace tptest {
namespace {

// Each test starts on a table of five known rows: SetUp parses the text definition, stores it in
// the dictionary, then describes the table again from there, so the tests see what the dictionary
// gives back rather than the parsed text. TearDown releases that description before the engine
// goes.
class DbDictTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A skip inside the base SetUp only returns from that function, so it has to be checked again
    // here before any database call.
    if (IsSkipped()) return;
    fw::DbDefinition def;
    std::string error;
    ASSERT_TRUE(fw::parse_definition(
        "table dd_rate\nfile ddrate.m\ndirkey -\nreclen 32\n"
        "column year 1 0 2\ncolumn code 1 2 3\ncolumn day 8 5 8\ncolumn amount 6 16 8\n"
        "column pieces 12 24 8\n"
        "key by_all unique year code day\n"
        "money amount code=code module=pl txtype=INV\n"
        "unit pieces decimals=2 foreign=dd_other:by_all:by_code\n",
        &def, &error))
        << error;
    ASSERT_TRUE(fw::dictionary_store({def}, &error)) << error;
    table_ = fw::db_describe("dd_rate");
    ASSERT_NE(table_, nullptr);
    int h = fw::db_open(table_, 1);
    ASSERT_GE(h, 0);
    // The two 26 USD days are written in descending order, so a scan that returns them ascending
    // took its order from the key and not from insertion.
    const char* rows[][3] = {{"25", "USD", "00739252"}, {"26", "EUR", "00739617"},
                             {"26", "USD", "00739676"}, {"26", "USD", "00739617"},
                             {"27", "USD", "00739982"}};
    for (auto& r : rows) {
      std::vector<char> row = fw::db_recfor(table_);
      // The key's columns lie side by side from offset 0: year 2 bytes, code 3, day 8. The first
      // 13 bytes of a record therefore equal its by_all key.
      std::memcpy(row.data(), r[0], 2);
      std::memcpy(row.data() + 2, r[1], 3);
      std::memcpy(row.data() + 5, r[2], 8);
      ASSERT_EQ(fw::dbi_write(h, row.data(), table_->reclen), 1);
    }
    fw::db_close(h);
  }
  void TearDown() override {
    // The pointer is still null when SetUp skipped or failed before describing the table.
    if (table_) fw::db_undescribe(table_);
    EngineTest::TearDown();
  }
  bool IsSkipped() { return ::testing::Test::IsSkipped(); }
  // The year, code and day of a row.
  static std::string Of(const std::vector<char>& row) { return std::string(row.data(), 13); }
  fw::DbDescription* table_ = nullptr;
};

TEST_P(DbDictTest, ScansAPrefixForwardAndBackward) {
  int h = fw::db_open(table_, 0);
  ASSERT_GE(h, 0);
  std::vector<char> row = fw::db_recfor(table_);
  std::vector<char> key = fw::db_keyfor(table_, 0);
  std::memcpy(key.data(), "26USD", 5);
  std::vector<std::string> seen;
  // The scan positions on the prefix but does not stop at its end. After 26USD00739676 the next
  // key starts with 27USD, and the comparison with db_scankey ends the loop.
  for (int s = fw::db_scan(h, 1, 0, key.data(), 5, row.data());
       s >= 0 && std::memcmp(fw::db_scankey(h), "26USD", 5) == 0; s = fw::db_next(h, row.data()))
    seen.push_back(Of(row));
  EXPECT_EQ(seen, (std::vector<std::string>{"26USD00739617", "26USD00739676"}));
  // Backwards from the prefix: the rows below it.
  ASSERT_EQ(fw::db_scan(h, 1, 0, key.data(), 5, row.data()), 0);
  // The scan stands on 26USD00739617, and EUR sorts before USD within year 26, so one step back
  // leaves the prefix.
  ASSERT_EQ(fw::db_prev(h, row.data()), 0);
  EXPECT_EQ(Of(row), "26EUR00739617");
  // Modes 2 and 3: the row after a key and the row before a prefix.
  std::memcpy(key.data(), "26USD00739617", 13);
  ASSERT_EQ(fw::db_scan(h, 2, 0, key.data(), 13, row.data()), 0);
  EXPECT_EQ(Of(row), "26USD00739676");
  // Only the first 5 bytes count here, although the buffer still holds a whole key.
  ASSERT_EQ(fw::db_scan(h, 3, 0, key.data(), 5, row.data()), 0);
  EXPECT_EQ(Of(row), "26EUR00739617");
  // Past the end: nothing; mode 5 reads the last row.
  std::memcpy(key.data(), "99", 2);
  EXPECT_LT(fw::db_scan(h, 1, 0, key.data(), 2, row.data()), 0);
  ASSERT_EQ(fw::db_scan(h, 5, 0, key.data(), 0, row.data()), 0);
  EXPECT_EQ(Of(row), "27USD00739982");
  fw::db_endscan(h);
  // A read with a partial key finds the first row that begins with it.
  std::memcpy(key.data(), "26USD", 5);
  ASSERT_EQ(fw::db_read(h, 1, 0, 0, key.data(), row.data(), 5), 0);
  EXPECT_EQ(Of(row), "26USD00739617");
  std::memcpy(key.data(), "26GBP", 5);
  // 26GBP would sort between 26EUR and 26USD. The read reports it missing instead of sliding on to
  // the next row.
  EXPECT_EQ(fw::db_read(h, 1, 0, 0, key.data(), row.data(), 5), fw::kStatusMissing);
  // A whole key.
  std::memcpy(key.data(), "26USD00739676", 13);
  // Length -1 asks for the whole key, here 13 bytes.
  ASSERT_EQ(fw::db_read(h, 1, 0, 0, key.data(), row.data(), -1), 0);
  EXPECT_GE(fw::db_getread(), 1);
  fw::db_close(h);
}

TEST_P(DbDictTest, ColumnsMoveAsValuesAndKeepTheirInformation) {
  const fw::DbColumn& day = table_->columns[static_cast<size_t>(fw::db_findcol(table_, "day"))];
  std::vector<char> row = fw::db_recfor(table_);
  std::memcpy(row.data() + 5, "00739676", 8);
  int32_t daynum = 0;
  // The read takes the start of the record and finds the column by its offset, while _db_col_write
  // below takes the address of the field itself.
  fw::db_col_read(day, row.data(), &daynum);
  EXPECT_EQ(daynum, 739676);
  // Clearing the field proves that the digits checked next, leading zeros included, come from the
  // write.
  std::memset(row.data() + 5, 0, 8);
  fw::_db_col_write(day, row.data() + 5, &daynum);
  EXPECT_EQ(std::string(row.data() + 5, 8), "00739676");
  // Three characters of code and the terminating null.
  char text[4];
  const fw::DbColumn& code = table_->columns[static_cast<size_t>(fw::db_findcol(table_, "code"))];
  fw::_db_col_write(code, row.data() + code.offset, "US");
  fw::db_col_read(code, row.data(), text);
  EXPECT_STREQ(text, "US ");
  EXPECT_EQ(fw::db_findcol(table_, "nothing"), -1);
  EXPECT_EQ(fw::db_findkey(table_, ""), 0);
  // The money and unit information came back from the dictionary tables.
  const fw::DbColumn& amount = table_->columns[3];
  ASSERT_TRUE(amount.info);
  EXPECT_EQ(amount.info->kind, 'M');
  EXPECT_EQ(amount.info->code_column, "code");
  EXPECT_EQ(amount.info->module, "pl");
  EXPECT_TRUE(amount.info->has_txtype);
  EXPECT_EQ(amount.owner, "dd_rate");
  const fw::DbColumn& pieces = table_->columns[4];
  ASSERT_TRUE(pieces.info);
  EXPECT_EQ(pieces.info->decimals, 2);
  // The definition's foreign=dd_other:by_all:by_code is split at the colons: the first part is the
  // table and the third the foreign key.
  EXPECT_EQ(pieces.info->foreign_table, "dd_other");
  EXPECT_EQ(pieces.info->foreign_key, "by_code");
}

INSTANTIATE_TEST_SUITE_P(Engines, DbDictTest, AllEngines(), EngineParamName);

TEST(ColumnInfo, BadDefinitionsAreRefused) {
  const char* base = "table t\nfile t.m\ndirkey -\nreclen 16\ncolumn a 5 0 8\ncolumn m 6 8 8\n"
                     "key k unique a\n";
  struct Case {
    const char* line;
    bool ok;
  };
  // The lines are tried against column a of type 5 and column m of type 6; only the first is
  // accepted.
  const Case cases[] = {{"money m code=a", true},         {"money a code=a", false},
                        {"money x code=a", false},        {"money m colour=red", false},
                        {"unit m decimals=2", false},     {"money m foreign=t:k", false}};
  for (const Case& c : cases) {
    fw::DbDefinition def;
    std::string error;
    EXPECT_EQ(fw::parse_definition(std::string(base) + c.line + "\n", &def, &error), c.ok)
        << c.line << ": " << error;
  }
}

TEST(Link, RunsWithoutAShellAndGivesTheExitStatus) {
  // Quotes group words and are dropped, and a run of blanks separates only once.
  EXPECT_EQ(fw::link_words("a \"b c\"  d"), (std::vector<std::string>{"a", "b c", "d"}));
  EXPECT_EQ(fw::t_link("true"), 0);
  EXPECT_EQ(fw::t_link("false"), 1);
  // The quotes keep "exit 3" as one argument; split, sh would run a bare exit and return 0.
  EXPECT_EQ(fw::t_link("sh -c \"exit 3\""), 3);
  // A program that cannot be started gives -1, which no exit status can equal.
  EXPECT_EQ(fw::t_link("no-such-program-anywhere"), -1);
  // Shell characters are plain text: "test" sees three arguments.
  EXPECT_EQ(fw::t_link("test a = \"a;b\""), 1);
  EXPECT_EQ(fw::t_link(""), -1);
}

TEST(Link, AnArgumentVectorReachesTheProgramAsItStands) {
  // Each element is one argument, blanks, quotes and shell characters included.
  EXPECT_EQ(fw::t_link(std::vector<std::string>{"test", "a b\"; exit 0", "=", "a b\"; exit 0"}),
            0);
  // Were "a b" split in two, test would report a usage error, a status above 1, instead of a plain
  // false.
  EXPECT_EQ(fw::t_link(std::vector<std::string>{"test", "a", "=", "a b"}), 1);
  EXPECT_EQ(fw::t_link(std::vector<std::string>{"sh", "-c", "exit 4"}), 4);
  EXPECT_EQ(fw::t_link(std::vector<std::string>{}), -1);
  EXPECT_EQ(fw::t_link(std::vector<std::string>{""}), -1);
}

}  // namespace
}  // namespace tptest
