// The SQL calls of the database layer on both engines: filters, set-wise
// deletes and updates, counts, refused conditions, names and date forms.
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "framework/db.h"
#include "framework/db_internal.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/settings.h"

namespace {

// fwtest: code 0 (10, blank-padded), grp 10 (4, blank-padded), title 14 (20,
// NUL-terminated), int_no 82 (int); key 1 code, key 2 grp.
constexpr int kRecLen = 120;

std::string Row(const std::string& code, const std::string& grp, const std::string& title) {
  std::string row(kRecLen, '\0');
  std::string c = code, g = grp;
  c.resize(10, ' ');
  g.resize(4, ' ');
  std::memcpy(row.data(), c.data(), 10);
  std::memcpy(row.data() + 10, g.data(), 4);
  std::memcpy(row.data() + 14, title.data(), title.size());
  return row;
}

std::string Code(const std::string& row) {
  std::string c = row.substr(0, 10);
  while (!c.empty() && c.back() == ' ') c.pop_back();
  return c;
}

std::string Title(const std::string& row) { return std::string(row.data() + 14); }

class DbSqlTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    path_ = fw::buildpath("WORKDD", "fwtest.m");
    h_ = fw::dbi_open(path_.c_str(), fw::kOpenUpdate);
    ASSERT_GE(h_, 0);
    for (auto& [code, grp, title] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"A", "G1", "O'Brien"}, {"B", "G2", "b"}, {"C", "G1", "c"}, {"D", "G2", "d"}}) {
      ASSERT_EQ(fw::dbi_write(h_, Row(code, grp, title).data(), kRecLen), 1);
    }
  }

  // Codes of the rows in key 1 order (the handle's filter applies).
  std::string Scan() {
    std::string out, row(kRecLen, '\0');
    char key[32] = "";
    for (int m = fw::kReadFirst; fw::dbi_read(h_, m, key, 1, 0, row.data(), kRecLen);
         m = fw::kReadNext) {
      out += (out.empty() ? "" : ",") + Code(row);
    }
    return out;
  }

  long Count(const char* cond) {
    long n = -1;
    EXPECT_EQ(fw::DBCountRows(h_, cond, &n), 0) << cond;
    return n;
  }

  // Adds `amount` to column "amount" of the rows of `key` by key `keyno`:
  // the number of rows changed, or the call's failed status.
  int Add(int keyno, const char* key, double amount) {
    const char* columns[] = {"amount"};
    char k[32] = {};
    std::snprintf(k, sizeof k, "%s", key);
    const int result = fw::DBAddToColumns(h_, keyno, k, columns, &amount, 1);
    return result < 0 ? result : *fw::Geterrcode();
  }

  std::string path_;
  int h_ = -1;
};

TEST_P(DbSqlTest, ConditionsFindBlankPaddedTextsWithTrimmedValues) {
  // grp is stored blank-padded ("G1  "); DBStringToSQL trims.
  std::string g = fw::DBStringToSQL("G1  ", 4);
  EXPECT_EQ(g, "G1");
  EXPECT_EQ(Count(("grp = '" + g + "'").c_str()), 2);
  EXPECT_EQ(Count(""), 4);
  std::string quoted = fw::DBStringToSQL("O'Brien", 20);
  EXPECT_EQ(quoted, "O''Brien");
  EXPECT_EQ(Count(("title = '" + quoted + "'").c_str()), 1);
}

// The keys of the rows meeting a condition, in key order, are the keys a
// read hands back for those rows (key 2 holds duplicates: each row's own).
TEST_P(DbSqlTest, RowKeysListTheKeysOfTheRowsMeetingTheCondition) {
  auto read_keys = [&](int keyno, const std::string& grp) {
    std::vector<std::string> keys;
    std::string row(kRecLen, '\0');
    char key[32] = "";
    for (int m = fw::kReadFirst; fw::dbi_read(h_, m, key, keyno, 0, row.data(), kRecLen);
         m = fw::kReadNext) {
      if (grp.empty() || row.compare(10, grp.size(), grp) == 0) keys.emplace_back(key);
    }
    return keys;
  };
  struct Case {
    int keyno;
    const char* condition;
    const char* grp;  // the rows the condition leaves, by their group
    size_t rows;
  };
  const Case cases[] = {{1, "grp = 'G1'", "G1", 2},
                        {1, "", "", 4},
                        {2, "", "", 4},
                        {2, "grp = 'G2'", "G2", 2},
                        {1, "grp = 'none'", "none", 0}};
  for (const Case& c : cases) {
    std::vector<std::string> keys = {"left over"};
    ASSERT_EQ(fw::DBRowKeys(h_, c.keyno, c.condition, &keys), 0) << c.condition;
    EXPECT_EQ(keys.size(), c.rows) << c.condition;
    EXPECT_EQ(keys, read_keys(c.keyno, c.grp)) << c.keyno << " " << c.condition;
  }
  std::vector<std::string> keys;
  EXPECT_EQ(fw::DBRowKeys(h_, 1, "grp = 'G1'; DELETE FROM x", &keys), fw::kStatusMissing);
  EXPECT_EQ(fw::DBRowKeys(h_, 9, "", &keys), fw::kStatusError) << "no such key";
  EXPECT_EQ(Count(""), 4) << "nothing deleted";
}

// The keys that begin with a prefix, found through the key's index, are the
// keys of the full listing that begin with it, the condition applied too.
TEST_P(DbSqlTest, RowKeysWithAPrefixListOnlyTheKeysBeginningWithIt) {
  for (const char* code : {"AB", "AB2", "AC", "BA"}) {
    ASSERT_EQ(fw::dbi_write(h_, Row(code, "G1", "x").data(), kRecLen), 1);
  }
  struct Case {
    int keyno;
    const char* prefix;
    const char* condition;
  };
  const Case cases[] = {{1, "AB", ""},   {1, "A", ""},  {1, "A", "grp = 'G2'"},
                        {1, "AB2", ""},  {1, "", ""},   {1, "Z", ""},
                        {1, "\xff", ""}, {2, "G1", ""}, {2, "G2", "code = 'B'"},
                        {1, "AB ", ""}};
  for (const Case& c : cases) {
    std::vector<std::string> all, want, keys = {"left over"};
    ASSERT_EQ(fw::DBRowKeys(h_, c.keyno, c.condition, &all), 0);
    for (const std::string& k : all) {
      if (k.compare(0, std::strlen(c.prefix), c.prefix) == 0) want.push_back(k);
    }
    ASSERT_EQ(fw::DBRowKeysWithPrefix(h_, c.keyno, c.prefix, c.condition, &keys), 0) << c.prefix;
    EXPECT_EQ(keys, want) << c.keyno << " '" << c.prefix << "' " << c.condition;
  }
  std::vector<std::string> keys;
  ASSERT_EQ(fw::DBRowKeysWithPrefix(h_, 1, "A", "", &keys), 0);
  EXPECT_EQ(keys.size(), 4u) << "A, AB, AB2, AC";
  EXPECT_EQ(fw::DBRowKeysWithPrefix(h_, 1, "A", "grp = 'G1'; DELETE FROM x", &keys),
            fw::kStatusMissing);
}

TEST_P(DbSqlTest, SumColAddsADoubleColumnOverTheCondition) {
  // Amounts 1.5, 2.25 (A, C in G1) and 10 (B); D keeps 0.
  const double amounts[] = {1.5, 10, 2.25};
  const char* codes[] = {"A", "B", "C"};
  for (int i = 0; i < 3; ++i) {
    std::string row(kRecLen, '\0');
    char key[32] = {};
    std::snprintf(key, sizeof key, "%s", codes[i]);
    ASSERT_EQ(fw::dbi_read(h_, fw::kReadDirect, key, 1, 1, row.data(), kRecLen), 1);
    std::memcpy(row.data() + 47, &amounts[i], sizeof(double));
    ASSERT_EQ(fw::dbi_rewrt(h_, row.data(), kRecLen), 1);
  }
  double sum = -1;
  EXPECT_EQ(fw::DBSumCol(h_, "amount", "grp = 'G1'", &sum), 0);
  EXPECT_DOUBLE_EQ(sum, 3.75);
  EXPECT_EQ(fw::DBSumCol(h_, "amount",
                         ("title = '" + fw::DBStringToSQL("O'Brien", 20) + "'").c_str(), &sum),
            0);
  EXPECT_DOUBLE_EQ(sum, 1.5) << "a quote in a value sums that row only";
  EXPECT_EQ(fw::DBSumCol(h_, "amount", "grp = 'none'", &sum), 0);
  EXPECT_DOUBLE_EQ(sum, 0) << "no rows";
  EXPECT_EQ(fw::DBSumCol(h_, "amount", "", &sum), 0);
  EXPECT_DOUBLE_EQ(sum, 13.75);
  EXPECT_EQ(fw::DBSumCol(h_, "title", "", &sum), fw::kStatusMissing) << "not a double column";
  EXPECT_EQ(fw::DBSumCol(h_, "amount) FROM x; --", "", &sum), fw::kStatusMissing);
  EXPECT_EQ(fw::DBSumCol(h_, "amount", "grp = 'G1'; DELETE FROM x", &sum), fw::kStatusMissing);
}

// The same statement serves call after call (kept by the connection): each
// call adds its own amounts to the row of its own key, also by the non-unique
// key and after a table was dropped and made again.
TEST_P(DbSqlTest, AddToColumnsAddsEachCallsAmountsToTheRowsOfItsKey) {
  auto add = [&](int keyno, const char* key, double amount) { return Add(keyno, key, amount); };
  auto sum = [&](const char* cond) {
    double total = -1;
    EXPECT_EQ(fw::DBSumCol(h_, "amount", cond, &total), 0) << cond;
    return total;
  };
  EXPECT_EQ(add(1, "A", 1.25), 1);
  EXPECT_EQ(add(1, "A", 2.5), 1);
  EXPECT_EQ(add(1, "B", -4), 1);
  EXPECT_EQ(add(1, "Z", 9), 0) << "no such key: no row changed";
  EXPECT_DOUBLE_EQ(sum("code = 'A'"), 3.75);
  EXPECT_DOUBLE_EQ(sum("code = 'B'"), -4);
  EXPECT_DOUBLE_EQ(sum(""), -0.25);
  EXPECT_EQ(add(2, "G1", 1), 2) << "both rows of group G1";
  EXPECT_DOUBLE_EQ(sum("grp = 'G1'"), 5.75);
  const char* title[] = {"title"};
  const double one = 1;
  EXPECT_EQ(fw::DBAddToColumns(h_, 1, "A", title, &one, 1), fw::kStatusMissing);
  // A table dropped and made again is a new table: the kept statement of the
  // old one is not used for it.
  fw::dbi_close(h_);
  ASSERT_EQ(fw::dbi_drop(path_.c_str(), 0), 0);
  h_ = fw::dbi_open(path_.c_str(), fw::kOpenUpdate);
  ASSERT_GE(h_, 0);
  ASSERT_EQ(fw::dbi_write(h_, Row("A", "G1", "a").data(), kRecLen), 1);
  EXPECT_EQ(add(1, "A", 0.5), 1);
  EXPECT_DOUBLE_EQ(sum(""), 0.5);
}

// A list of names the table cannot add to is refused on every call, also
// after the same list was refused once or a good list was used.
TEST_P(DbSqlTest, AddToColumnsRefusesEveryListWithANameThatIsNoDoubleColumn) {
  const double amounts[] = {1, 2};
  const char* good[] = {"amount"};
  ASSERT_EQ(fw::DBAddToColumns(h_, 1, "A", good, amounts, 1), 0);
  struct {
    std::vector<const char*> names;
  } cases[] = {{{"title"}}, {{"amount", "title"}}, {{"nosuch"}}, {{"amount", nullptr}}};
  for (const auto& c : cases) {
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(fw::DBAddToColumns(h_, 1, "A", c.names.data(), amounts,
                                   static_cast<int>(c.names.size())),
                fw::kStatusMissing)
          << c.names[0] << " call " << call;
    }
  }
  double total = -1;
  ASSERT_EQ(fw::DBSumCol(h_, "amount", "", &total), 0);
  EXPECT_DOUBLE_EQ(total, 1) << "only the good call added";
}

// An addition the database refuses part-way (here a trigger refusing an
// amount over 100 on one of the two rows of group G1) changes no row, is
// reported, and leaves the open transaction usable; when the caller then
// aborts, nothing of the transaction stays.
TEST_P(DbSqlTest, AFailedAdditionChangesNothingAndKeepsTheTransaction) {
  std::string out, error;
  ASSERT_EQ(fw::db_exec_sql("SELECT name FROM tp_catalog WHERE name LIKE '%fwtest.m'", &out,
                            &error),
            0)
      << error;
  const std::string name = out.substr(out.find('\n') + 1, out.rfind('\n') - out.find('\n') - 1);
  ASSERT_NE(name.find("fwtest.m"), std::string::npos) << out;
  const std::string table = "\"" + name + "\"";
  std::vector<std::string> ddl;
  if (GetParam() == tptest::Engine::kPostgres) {
    ddl = {"CREATE OR REPLACE FUNCTION tp_refuse_over_100() RETURNS trigger LANGUAGE plpgsql AS "
           "'BEGIN IF NEW.amount > 100 THEN RAISE EXCEPTION ''refused''; END IF; RETURN NEW; END'",
           "CREATE TRIGGER tp_refuse BEFORE UPDATE ON " + table +
               " FOR EACH ROW EXECUTE FUNCTION tp_refuse_over_100()"};
  } else {
    ddl = {"CREATE TRIGGER tp_refuse BEFORE UPDATE ON " + table +
           " WHEN NEW.amount > 100 BEGIN SELECT RAISE(ABORT, 'refused'); END"};
  }
  for (const std::string& sql : ddl) ASSERT_EQ(fw::db_exec_sql(sql, nullptr, &error), 0) << error;

  auto add = [&](int keyno, const char* key, double amount) { return Add(keyno, key, amount); };
  auto sums = [&]() {
    std::string text;
    for (const char* code : {"A", "B", "C", "D"}) {
      double total = -1;
      const std::string cond = std::string("code = '") + code + "'";
      if (fw::DBSumCol(h_, "amount", cond.c_str(), &total) < 0) return std::string("unreadable");
      text += (text.empty() ? "" : " ") + std::string(code) + "=" + std::to_string(int(total));
    }
    return text;
  };

  ASSERT_EQ(fw::dbi_beginx(), 0);
  EXPECT_EQ(add(1, "B", 5), 1);
  EXPECT_EQ(add(1, "C", 90), 1);
  EXPECT_LT(add(2, "G1", 20), 0) << "C would pass 100: reported";
  EXPECT_LT(*fw::Geterrcode(), 0);
  EXPECT_EQ(sums(), "A=0 B=5 C=90 D=0") << "A is not changed either";
  EXPECT_EQ(add(1, "D", 1), 1) << "the transaction goes on";
  ASSERT_EQ(fw::dbi_commitx(), 0);
  EXPECT_EQ(sums(), "A=0 B=5 C=90 D=1");

  ASSERT_EQ(fw::dbi_beginx(), 0);
  EXPECT_EQ(add(1, "A", 3), 1);
  EXPECT_LT(add(2, "G1", 20), 0);
  ASSERT_EQ(fw::dbi_abortx(), 0);
  EXPECT_EQ(sums(), "A=0 B=5 C=90 D=1") << "the caller's abort leaves nothing";
}

// A row with extra bytes (what its columns do not keep: -0.0, a NaN, bytes
// after a text's end, bytes outside every column) changed by SQL reads back
// as the same change made to the row itself gives: the extra bytes over a
// changed column go, the others stay. Read inside the transaction (after a
// read the layer keeps) and after its commit. Plain rows are the control.
TEST_P(DbSqlTest, RowsWithExtraBytesReadBackAsChangedBySql) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string tail("AB\0XY", 5);  // title with bytes after its end
  struct Case {
    const char* name;
    double amount;      // before
    std::string title;  // before (its bytes)
    std::string gap;    // before: bytes 110.. (no column there)
    const char* set;    // DBUpdate's assignment; null: an addition
    int keyno;          // the addition's key: 1 its code, 2 its group (with a plain row)
    bool deferred;      // the addition through a handle deferring its writes
    double add;
    double amount_after;  // after an update (after an addition: amount + add)
    std::string title_after;
    int int_no_after;
  };
  const Case cases[] = {
      {"minus zero plus 2.25", -0.0, "t", "", nullptr, 1, false, 2.25, 0, "t", 0},
      {"NaN plus 2.25", nan, "t", "", nullptr, 1, false, 2.25, 0, "t", 0},
      {"minus zero plus minus zero", -0.0, "t", "", nullptr, 1, false, -0.0, 0, "t", 0},
      {"minus zero, a text tail and bytes outside the columns, plus 1", -0.0, tail, "GAP", nullptr,
       1, false, 1, 0, tail, 0},
      {"minus zero and a plain row of one group plus 2.25", -0.0, "t", "", nullptr, 2, false, 2.25,
       0, "t", 0},
      {"minus zero plus 2.25, the addition deferred", -0.0, "t", "", nullptr, 1, true, 2.25, 0, "t",
       0},
      {"plain row plus 2.25", 1.5, "t", "", nullptr, 1, false, 2.25, 0, "t", 0},
      {"text tail, the text set", 0, tail, "GAP", "title = 'ABCDEFGH'", 0, false, 0, 0, "ABCDEFGH",
       0},
      {"text tail and minus zero, another column set", -0.0, tail, "", "int_no = 7", 0, false, 0,
       -0.0, tail, 7},
      {"minus zero set to its sum", -0.0, "t", "", "amount = amount + 2.25", 0, false, 0, 2.25, "t",
       0},
      {"NaN set to 5", nan, "t", "", "amount = 5", 0, false, 0, 5, "t", 0},
      {"plain row, the text set", 1.5, "t", "", "title = 'new'", 0, false, 0, 1.5, "new", 0},
  };
  auto hex = [](const std::string& b) {
    std::string out;
    char x[4];
    for (unsigned char c : b) {
      std::snprintf(x, sizeof x, "%02x", c);
      out += x;
    }
    return out;
  };
  auto make = [](const std::string& code, const std::string& grp, double amount,
                 const std::string& title, const std::string& gap, int int_no) {
    std::string row = Row(code, grp, "");
    std::memcpy(row.data() + 14, title.data(), title.size());
    std::memcpy(row.data() + 47, &amount, sizeof amount);
    std::memcpy(row.data() + 82, &int_no, sizeof int_no);
    std::memcpy(row.data() + 110, gap.data(), gap.size());
    return row;
  };
  auto read = [&](const std::string& code) {
    std::string row(kRecLen, '\0');
    char key[32] = {};
    std::snprintf(key, sizeof key, "%s", code.c_str());
    EXPECT_EQ(fw::dbi_read(h_, fw::kReadDirect, key, 1, 0, row.data(), kRecLen), 1) << code;
    return row;
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string code = "E" + std::to_string(n), other = "F" + std::to_string(n);
    const std::string grp = "H" + std::to_string(n++);
    ASSERT_EQ(fw::dbi_write(h_, make(code, grp, c.amount, c.title, c.gap, 0).data(), kRecLen), 1);
    ASSERT_EQ(fw::dbi_write(h_, make(other, grp, 1, "plain", "", 0).data(), kRecLen), 1);
    const double amount_after = c.set ? c.amount_after : c.amount + c.add;
    const std::string want = make(code, grp, amount_after, c.title_after, c.gap, c.int_no_after);
    const std::string other_want = make(other, grp, c.keyno == 2 ? 1 + c.add : 1, "plain", "", 0);
    ASSERT_EQ(fw::dbi_beginx(), 0);
    read(code);
    read(other);
    if (c.set) {
      EXPECT_EQ(fw::DBUpdate(h_, c.set, ("code = '" + code + "'").c_str()), 0);
      EXPECT_EQ(*fw::Geterrcode(), 1) << "rows changed";
    } else {
      ASSERT_EQ(fw::dbi_defer_writes(h_, c.deferred ? 1 : 0), 0);
      EXPECT_EQ(Add(c.keyno, (c.keyno == 1 ? code : grp).c_str(), c.add), c.keyno == 1 ? 1 : 2)
          << "rows changed";
      ASSERT_EQ(fw::dbi_defer_writes(h_, 0), 0);
    }
    EXPECT_EQ(hex(read(code)), hex(want)) << "in the transaction";
    EXPECT_EQ(hex(read(other)), hex(other_want)) << "in the transaction";
    ASSERT_EQ(fw::dbi_commitx(), 0);
    EXPECT_EQ(hex(read(code)), hex(want)) << "after the commit";
    EXPECT_EQ(hex(read(other)), hex(other_want)) << "after the commit";
  }
  EXPECT_EQ(Add(1, "NOSUCH", 1), 0) << "no such key: no row changed";
}

// A database made before the server-side helper of balance updates existed
// (on PostgreSQL the function is dropped here, as such a database lacks it)
// has it made again when the company is next opened: an addition to a row
// with extra bytes (-0.0) then takes them off the column added to, sent at
// once and sent ahead, and a plain row stays plain. SQLite runs the same
// steps without the drop.
TEST_P(DbSqlTest, AnOldDatabaseGetsWhatBalanceUpdatesNeedOnItsNextOpen) {
  auto row_of = [](const std::string& code, const std::string& title, double amount) {
    std::string row = Row(code, code == "A" ? "G1" : "G9", title);
    std::memcpy(row.data() + 47, &amount, sizeof amount);
    return row;
  };
  ASSERT_EQ(fw::dbi_write(h_, row_of("M", "t", -0.0).data(), kRecLen), 1);
  ASSERT_EQ(fw::dbi_write(h_, row_of("N", "t", -0.0).data(), kRecLen), 1);
  fw::dbi_close(h_);
  h_ = -1;
  std::string out, error;
  if (GetParam() == tptest::Engine::kPostgres) {
    ASSERT_EQ(fw::db_exec_sql("DROP FUNCTION tp_extra_without(bytea, integer[], integer[])",
                              nullptr, &error),
              0)
        << error;
  }
  fw::dbi::ForgetDatabase(fw::company_dir());
  h_ = fw::dbi_open(path_.c_str(), fw::kOpenUpdate);
  ASSERT_GE(h_, 0);
  ASSERT_EQ(fw::dbi_beginx(), 0);
  EXPECT_EQ(Add(1, "M", 2.25), 1) << "sent at once";
  ASSERT_EQ(fw::dbi_defer_writes(h_, 1), 0);
  EXPECT_EQ(Add(1, "N", -1.5), 1) << "sent ahead";
  EXPECT_EQ(Add(1, "A", 0.5), 1) << "a plain row, sent ahead";
  ASSERT_EQ(fw::dbi_defer_writes(h_, 0), 0);
  ASSERT_EQ(fw::dbi_commitx(), 0);
  const std::vector<std::pair<std::string, std::string>> wants = {
      {"M", row_of("M", "t", 2.25)}, {"N", row_of("N", "t", -1.5)}, {"A", row_of("A", "O'Brien", 0.5)}};
  for (const auto& [code, want] : wants) {
    std::string row(kRecLen, '\0');
    char key[32] = {};
    std::snprintf(key, sizeof key, "%s", code.c_str());
    ASSERT_EQ(fw::dbi_read(h_, fw::kReadDirect, key, 1, 0, row.data(), kRecLen), 1) << code;
    EXPECT_EQ(row, want) << code;
  }
  // What tp_extra holds afterwards is what a row written with the sum holds
  // (the rows' bytes outside the amount column are alike).
  ASSERT_EQ(fw::dbi_write(h_, row_of("P", "t", 7).data(), kRecLen), 1);
  ASSERT_EQ(fw::db_exec_sql("SELECT name FROM tp_catalog WHERE name LIKE '%fwtest.m'", &out,
                            &error),
            0)
      << error;
  const std::string name = out.substr(out.find('\n') + 1, out.rfind('\n') - out.find('\n') - 1);
  out.clear();
  ASSERT_EQ(fw::db_exec_sql("SELECT count(*) AS n, count(DISTINCT coalesce(tp_extra, '')) AS d "
                            "FROM \"" + name + "\" WHERE code IN ('M', 'N', 'P')",
                            &out, &error),
            0)
      << error;
  EXPECT_EQ(out, "n\td\n3\t1\n") << "the rows' extra bytes";
}

TEST_P(DbSqlTest, FilterLimitsReadsUntilCleared) {
  ASSERT_EQ(fw::DBFilter(h_, "grp = 'G2'"), 0);
  EXPECT_EQ(Scan(), "B,D");
  char key[32] = "A";
  std::string row(kRecLen, '\0');
  // A direct read finds the row its key names, filter or not.
  EXPECT_EQ(fw::dbi_read(h_, fw::kReadDirect, key, 1, 0, row.data(), kRecLen), 1);
  EXPECT_EQ(Scan(), "B,D");
  ASSERT_EQ(fw::DBFilter(h_, ""), 0);
  EXPECT_EQ(Scan(), "A,B,C,D");
}

// Texts refused before anything runs.
struct BadCondition {
  std::string name;
  std::string condition;
};

void PrintTo(const BadCondition& c, std::ostream* os) { *os << c.name; }

const BadCondition kBadConditions[] = {
    {"SecondStatement", "grp = 'G1'; DELETE FROM x"},
    {"LineComment", "grp = 'G1' -- rest"},
    {"BlockComment", "grp = 'G1' /* rest */"},
    {"UnclosedQuote", "grp = 'G1"},
    {"UnknownColumn", "nosuch = 1"},
    {"NotSql", "grp = = 'G1'"},
};

class DbBadConditionTest : public tptest::EngineCaseTest<BadCondition> {};

TEST_P(DbBadConditionTest, IsRefusedAndNothingHappens) {
  const BadCondition& c = std::get<1>(GetParam());
  std::string path = fw::buildpath("WORKDD", "fwtest.m");
  int h = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  ASSERT_EQ(fw::dbi_write(h, Row("A", "G1", "a").data(), kRecLen), 1);
  // Inside a transaction too: a refused text must not spoil it.
  fw::dbi_beginx();
  ASSERT_EQ(fw::dbi_write(h, Row("B", "G1", "b").data(), kRecLen), 1);
  long n = 0;
  EXPECT_EQ(fw::DBFilter(h, c.condition.c_str()), fw::kStatusMissing);
  EXPECT_EQ(fw::DBDelete(h, c.condition.c_str()), fw::kStatusMissing);
  EXPECT_EQ(fw::DBUpdate(h, "title = 'x'", c.condition.c_str()), fw::kStatusMissing);
  EXPECT_EQ(fw::DBUpdate(h, c.condition.c_str(), "grp = 'G1'"), fw::kStatusMissing);
  EXPECT_EQ(fw::DBCountRows(h, c.condition.c_str(), &n), fw::kStatusMissing);
  std::vector<std::string> keys;
  double sum = 0;
  EXPECT_EQ(fw::DBRowKeys(h, 1, c.condition.c_str(), &keys), fw::kStatusMissing);
  EXPECT_EQ(fw::DBRowKeysWithPrefix(h, 1, "A", c.condition.c_str(), &keys), fw::kStatusMissing);
  EXPECT_EQ(fw::DBSumCol(h, "amount", c.condition.c_str(), &sum), fw::kStatusMissing);
  ASSERT_EQ(fw::dbi_commitx(), 0);
  ASSERT_EQ(fw::DBCountRows(h, "title = 'x'", &n), 0);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(fw::DBCountRows(h, "", &n), 0);
  EXPECT_EQ(n, 2);
}

TEST_P(DbSqlTest, DeleteRemovesMatchingRows) {
  EXPECT_EQ(fw::DBDelete(h_, "grp = 'G1'"), 0);
  EXPECT_EQ(*fw::Geterrcode(), 2) << "rows deleted";
  EXPECT_EQ(Scan(), "B,D");
}

TEST_P(DbSqlTest, UpdateChangesColumnsAndFollowsKeyChanges) {
  EXPECT_EQ(fw::DBUpdate(h_, "title = 'new'", "grp = 'G2'"), 0);
  EXPECT_EQ(*fw::Geterrcode(), 2);
  EXPECT_EQ(Count("title = 'new'"), 2);
  // Changing a key column moves the rows in key order.
  EXPECT_EQ(fw::DBUpdate(h_, "code = 'Z' || code", "grp = 'G1'"), 0);
  EXPECT_EQ(Scan(), "B,D,ZA,ZC");
  char key[32] = "ZA";
  std::string row(kRecLen, '\0');
  ASSERT_EQ(fw::dbi_read(h_, fw::kReadDirect, key, 1, 0, row.data(), kRecLen), 1);
  EXPECT_EQ(Title(row), "O'Brien");
}

TEST_P(DbSqlTest, UpdateMakingDuplicateKeysChangesNothing) {
  EXPECT_EQ(fw::DBUpdate(h_, "code = 'SAME'", "grp = 'G1'"), fw::kStatusDuplicate);
  EXPECT_EQ(Scan(), "A,B,C,D");
  EXPECT_EQ(Count("code = 'SAME'"), 0);
}

TEST_P(DbSqlTest, NamesAndExpressions) {
  EXPECT_EQ(fw::DBIsTablefd(h_), 1);
  EXPECT_EQ(fw::DBTableNamefd(h_), "\"work/fwtest.m\"");
  std::string first = fw::DBBuiltInFD(h_, 7, "grp", 2, 1);
  EXPECT_EQ(Count((first + " = '1'").c_str()), 2);
  EXPECT_EQ(fw::DBBuiltInFD(h_, 7, "grp; drop", 2, 1), "");
  EXPECT_EQ(fw::DBBuiltInFD(h_, 3, "grp", 2, 1), "");
  EXPECT_EQ(fw::DBIsTablefd(-1), 0);
  EXPECT_EQ(fw::DBTableNamefd(-1), "");
}

TEST_P(DbSqlTest, DayNumberColumnsCompareWithSqlDates) {
  // day_no (offset 55) of A is 01/01/2024, of B 0 (no date, NULL in SQL).
  std::string row(kRecLen, '\0');
  char key[32] = "A";
  ASSERT_EQ(fw::dbi_read(h_, fw::kReadDirect, key, 1, 1, row.data(), kRecLen), 1);
  int32_t day = 738886;
  std::memcpy(row.data() + 55, &day, 4);
  ASSERT_EQ(fw::dbi_rewrt(h_, row.data(), kRecLen), 1);
  std::string cut = fw::DBDateToSQL(fw::DBDateFromDMY(1, 1, 2024));
  EXPECT_EQ(Count(("day_no <= " + cut).c_str()), 1);
  EXPECT_EQ(Count("day_no is not null"), 1);
}

TEST_P(DbSqlTest, StatementsNeedTheCompanyDatabase) {
  fw::DBStmt* st = nullptr;
  ASSERT_EQ(fw::DBAllocStmt(&st), 0);
  EXPECT_NE(st, nullptr);
  EXPECT_EQ(fw::DBFreeResults(st), 0);
  EXPECT_NE(fw::DBFreeResults(st), 0) << "freed twice";
}

// A statement of the caller's own (a report's SQL) may change rows inside a
// transaction whose reads the layer keeps: the next read sees the change.
TEST_P(DbSqlTest, OwnStatementsChangesAreSeenByTheNextRead) {
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  std::string row(kRecLen, '\0');
  char key[32] = "B";
  ASSERT_EQ(fw::dbi_read(h_, fw::kReadDirect, key, 1, 0, row.data(), kRecLen), 1);
  EXPECT_EQ(Title(row), "b");
  fw::DBStmt* st = nullptr;
  ASSERT_EQ(fw::DBAllocStmt(&st), 0);
  const std::string sql =
      "UPDATE " + fw::DBTableNamefd(h_) + " SET title = ? WHERE code = ?";
  ASSERT_EQ(fw::DBPrepare(st, sql), 0) << sql;
  ASSERT_EQ(fw::DBBindParamText(st, 1, "by statement"), 0);
  ASSERT_EQ(fw::DBBindParamText(st, 2, "B"), 0);
  ASSERT_EQ(fw::DBExecute(st), 0);
  EXPECT_EQ(fw::DBFreeResults(st), 0);
  ASSERT_EQ(fw::dbi_read(h_, fw::kReadDirect, key, 1, 0, row.data(), kRecLen), 1);
  EXPECT_EQ(Title(row), "by statement");
  ASSERT_EQ(fw::dbi_commitx(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, DbSqlTest, tptest::AllEngines(), tptest::EngineParamName);
// A condition that PostgreSQL refuses only as it runs (a text that is no
// number cast to one), where SQLite gives zero: the call fails there, or
// finds nothing here, and either way the transaction goes on and commits
// what was written before and after it.
TEST_P(DbSqlTest, AConditionFailingAsItRunsKeepsTheTransaction) {
  const char* bad = "CAST(title AS integer) = 1";
  const bool pg = engine() == tptest::Engine::kPostgres;
  fw::dbi_beginx();
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  ASSERT_EQ(fw::dbi_write(h_, Row("N", "G1", "n").data(), kRecLen), 1);
  long n = -1;
  double sum = -1;
  std::vector<std::string> keys{"x"};
  struct Call {
    const char* name;
    std::function<int()> run;
  };
  const std::vector<Call> calls = {
      {"count", [&] { return fw::DBCountRows(h_, bad, &n); }},
      {"sum", [&] { return fw::DBSumCol(h_, "amount", bad, &sum); }},
      {"keys", [&] { return fw::DBRowKeys(h_, 1, bad, &keys); }},
      {"keys by prefix", [&] { return fw::DBRowKeysWithPrefix(h_, 1, "A", bad, &keys); }},
      {"delete", [&] { return fw::DBDelete(h_, bad); }},
      {"update", [&] { return fw::DBUpdate(h_, "title = 'changed'", bad); }},
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    const int status = c.run();
    if (pg) {
      EXPECT_EQ(status, fw::kStatusError) << c.name;
    } else {
      EXPECT_EQ(status, 0) << c.name;
    }
    ASSERT_EQ(fw::dbi_write(h_, Row("B" + std::to_string(i), "G1", "b").data(), kRecLen), 1)
        << "after " << c.name << ": status " << *fw::Geterrcode();
  }
  if (!pg) {
    EXPECT_EQ(n, 0);
    EXPECT_EQ(sum, 0);
    EXPECT_TRUE(keys.empty());
  }
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_commitx(), 0);
  ASSERT_EQ(fw::DBCountRows(h_, "", &n), 0);
  EXPECT_EQ(n, 5 + static_cast<long>(calls.size()));
  ASSERT_EQ(fw::DBCountRows(h_, "title = 'changed'", &n), 0);
  EXPECT_EQ(n, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, DbBadConditionTest,
                         ::testing::Combine(tptest::AllEngines(),
                                            ::testing::ValuesIn(kBadConditions)),
                         tptest::EngineCaseName<BadCondition>);

struct DateCase {
  int day, month, year;
  std::string value;  // DBDateFromDMY
  std::string sql;    // DBDateToSQL of it
};

TEST(DbDatesTest, DayMonthYearToSqlForms) {
  const DateCase cases[] = {
      {1, 1, 1, "2001-01-01", "730486"},  // a two-digit year
      {1, 1, 100, "0100-01-01", "36160"},
      {1, 1, 2024, "2024-01-01", "738886"},
      {29, 2, 24, "2024-02-29", "738945"},
      {31, 12, 99, "1999-12-31", "730119"},
      {29, 2, 2023, "", ""},
      {31, 4, 2024, "", ""},
      {0, 1, 2024, "", ""},
  };
  for (auto& c : cases) {
    std::string v = fw::DBDateFromDMY(c.day, c.month, c.year);
    EXPECT_EQ(v, c.value) << c.day << "/" << c.month << "/" << c.year;
    if (!v.empty()) {
      EXPECT_EQ(fw::DBDateToSQL(v), c.sql);
    }
  }
  EXPECT_EQ(fw::DBDateFromLong(738886), "2024-01-01");
  EXPECT_EQ(fw::DBDateFromLong(0), "");
  EXPECT_EQ(fw::DBDateToSQL(""), "NULL");
  EXPECT_EQ(fw::DBDateToSQL("2024-13-01"), "");
  EXPECT_EQ(fw::DBDateToSQL("1 or 1=1"), "");
}

TEST(DbStringToSqlTest, DoublesQuotesAndTrimsToLength) {
  EXPECT_EQ(fw::DBStringToSQL("it's  ", 6), "it''s");
  EXPECT_EQ(fw::DBStringToSQL("abcdef", 3), "abc");
  EXPECT_EQ(fw::DBStringToSQL("ab\0cd", 5), "ab");
  EXPECT_EQ(fw::DBStringToSQL("''", 2), "''''");
  EXPECT_EQ(fw::DBStringToSQL(nullptr, 4), "");
}

TEST(DbLayoutTest, AnsisqlFollowsTheLayoutSetting) {
  tptest::TestCompany company;
  ASSERT_TRUE(company.ok()) << company.error();
  EXPECT_TRUE(fw::Ansisql());
  fw::write_conf_file(company.dir() + "/tallyport.conf", {{"db", "sqlite"}, {"layout", "native"}});
  fw::reset_settings();
  company.MakeCurrent();
  EXPECT_FALSE(fw::Ansisql());
}

}  // namespace
