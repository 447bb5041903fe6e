// The sales-ledger receipts import "sl:slcshif" on both engines: batch rows
// and their continuation pages, document keys and batches, the balance rule,
// refusals, the staging table and trial runs.
#include "programs/slcshif.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cb_test_env.h"
#include "extensions/fx_layout.h"
#include "fixtures/company.h"
#include "foundation/currency_tables.h"
#include "foundation/features.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "programs/program_entry.h"
#include "table/cash_layouts.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "tp_paths.h"

namespace tp {
namespace {

using cbtest::ReadFile;
using cbtest::WriteFile;
namespace fs = std::filesystem;

// A header line of the fixed layout.
std::string H(const std::string& customer, const std::string& bank, const std::string& cash,
              const std::string& unallocated, const std::string& ref = "REC",
              const std::string& date = "15/01/26", const std::string& batch = "",
              const std::string& eff = "", const std::string& override_code = "") {
  char line[128];
  // The precisions cut long values to their column and the widths pad short ones, so fields stay
  // in place: 94 characters in all, within the buffer. Amounts are right-aligned, which is why
  // refusal messages quote them with leading blanks, as in "     1x.00".
  std::snprintf(line, sizeof line,
                "H%-8.8s%-8.8s%-10.10s%-2.2s%10.10s%10.10s%-10s%-10s%-10s%-4.4s%-8.8s%-3.3s",
                customer.c_str(), date.c_str(), ref.c_str(), bank.c_str(), cash.c_str(),
                unallocated.c_str(), "C1", "", "", batch.c_str(), eff.c_str(),
                override_code.c_str());
  return line;
}

std::string D(const std::string& item, const std::string& value) {
  char line[64];
  // An item reference of 10 characters on the left, then the value right-aligned in 10; with the
  // letter the line is 21 characters long.
  std::snprintf(line, sizeof line, "D%-10.10s%10.10s", item.c_str(), value.c_str());
  return line;
}

std::string Item(int i) {
  char ref[16];
  // Three digits with leading zeros, so Item(7) is "INV007"; the loaded items and the allocation
  // lines both use this form.
  std::snprintf(ref, sizeof ref, "INV%03d", i);
  return ref;
}

// One row of slcash.m in the full layout with its extension record.
struct Row {
  // Raw record bytes with binary doubles and zero bytes inside, so read them by offset through
  // Value and Text, not as C strings.
  std::string row, x;
};

class SlcshifTest : public tptest::EngineTest {
 protected:
  // Builds a company with just enough tables for the import. The environment is set and the
  // feature caches are dropped before the base class sets up, so that nothing read earlier in the
  // process decides the features; keys and tables follow, as they need the company to exist.
  void SetUp() override {
    setenv("TALLYPORT_TODAY", "15/01/2026", 1);
    setenv("TALLYPORT_TIME", "09:30:00", 1);
    setenv("TALLYPORT_USER", "tester", 1);
    // The newer currency scheme with its extension tables, the receipts'
    // allocation table and the cash headers.
    setenv("TALLYPORT_FEATURES", "DA0659 DA0814 DA0848", 1);
    features_reset_caches();
    unsetenv("TALLYPORT_KEYS");
    tptest::EngineTest::SetUp();
    // A skip in the base class only returns from its own SetUp, so this one has to stop by itself
    // before it touches the company.
    if (testing::Test::IsSkipped()) return;
    fs::path demo = fs::path(TP_SOURCE_DIR) / "resources/demo";
    std::ifstream keys(demo / "syskeys.txt");
    std::string line;
    while (std::getline(keys, line)) {
      if (line.empty() || line[0] == '#') continue;
      size_t b = line.find(' ');
      fw::syskey_write(line.substr(0, b).c_str(), fw::demo_text(line.substr(b + 1)).c_str());
    }
    // The imports are tested on their own, without the nominal ledger the
    // demo company installs (its accounts are not loaded here).
    fw::syskey_write("NL_INSTAL", "NO");
    // The batch counter starts at "0000", so the first batch drawn in a test is SC0001. The import
    // paths are relative to the company directory.
    for (auto [k, v] : {std::pair{"SLPERIOD", "01"}, {"SLYEAR", "26"}, {"SLCURRTYPE", "1"},
                        {"SLCSHASCDD", "import/slcsh/"}, {"SLSFAUDIT", "slcshif.log"},
                        {"SLSASCDONE", "import/slcsh/done/"}, {"SLLASTCSH", "0000"}}) {
      fw::syskey_write(k, v);
    }
    Load("cecaldr", ReadFile(demo / "tables/cecaldr.csv"));
    // The blanks inside the quotes belong to the keys, which are ten characters long whether they
    // hold a currency or a currency type.
    Load("cencur.m",
         "cur_key,description,operator,type_description,rate_basis\n"
         "\"     GBP  \",Pounds,*,,\n\"     USD  \",Dollars,*,,\n\"        1 \",,,Standard,S\n");
    Load("cecutyp.m", "currency_type,description,frequency\n1,Standard,M\n");
    Load("cecucod.m", "code,description,decimals\nGBP,Pounds,2\nUSD,Dollars,2\n");
    // Only CUSTUS has a currency of its own. No exchange rate is loaded here, so its receipts are
    // refused unless a test adds one.
    Load("slcust.m",
         "customer,alpha,name,currency\nCUST01,ALPHA,Customer One,\nCUST02,BETA,Customer "
         "Two,\nCUSTUS,GAMMA,Customer Dollar,USD\n");
    Load("slbank.m", "bank,account_no,name\n01,12345,Main bank\n02,22222,Second bank\n");
    std::string items = "customer,item_ref\nCUST02,INV100\nCUSTUS,INV200\n";
    // 31 items, one more than the 30 allocations a page takes, so that tests can force a
    // continuation page.
    for (int i = 1; i <= 31; ++i) items += "CUST01," + Item(i) + "\n";
    Load("slitem.m", items);
    // Creates the input directory as well, which Input writes to, and the directory that finished
    // files are moved into.
    fs::create_directories(Dir() / "import/slcsh/done");
  }
  void TearDown() override {
    fw::reset_reports();
    fw::reset_screen();
    tptest::EngineTest::TearDown();
    for (const char* v : {"TALLYPORT_TODAY", "TALLYPORT_TIME", "TALLYPORT_USER", "TALLYPORT_KEYS",
                          "TALLYPORT_FEATURES"}) {
      // The environment belongs to the whole process, so it is cleared before the caches are
      // reset; otherwise later tests could pick up these features and the fixed date.
      unsetenv(v);
    }
    features_reset_caches();
    fw::reset_settings();
  }

  void Load(const char* table, const std::string& csv) { cbtest::LoadCsv(Dir(), table, csv); }

  fs::path Dir() const { return company().dir(); }

  void Input(const std::string& name, const std::vector<std::string>& lines) {
    WriteFile(Dir() / "import/slcsh" / name, cbtest::Lines(lines));
  }

  int Run(std::vector<std::string> args) {
    // Takes the program name, then the file or pattern and optionally the type. The company is
    // made current again afterwards because the checks that follow read its tables and keys
    // directly.
    int status = cbtest::RunProgram(std::move(args), &stderr_);
    company().MakeCurrent();
    return status;
  }

  int RunAttended(const std::string& keys) {
    // Plays a script of keystrokes into the program's screen and keeps the transcript written
    // beside the script. The key variable is set for this run only, and screen and settings are
    // reset around it so that neither run sees the other's state.
    fs::path keys_file = Dir() / "keys.txt";
    WriteFile(keys_file, keys);
    setenv("TALLYPORT_KEYS", keys_file.c_str(), 1);
    fw::reset_screen();  // a fresh key script for every run
    fw::reset_settings();
    company().MakeCurrent();
    int status = Run({"sl:slcshif"});
    unsetenv("TALLYPORT_KEYS");
    fw::reset_settings();
    company().MakeCurrent();
    transcript_ = ReadFile(Dir() / "keys.txt.transcript");
    return status;
  }

  // Rows of slcash.m in key order with their extension records.
  std::vector<Row> Rows() {
    std::vector<Row> rows;
    int h = AOpen("slfiles/slcash.m", nullptr, fw::kOpenRead, nullptr, 0, 0);
    char key[64] = {};
    char row[slcash::kFullLength];
    char x[slcash::kExtLength];
    // Places the cursor without fetching a row; the loop below then takes the rows one after
    // another.
    ARead(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
    for (;;) {
      // Cleared for every row, so that nothing of the previous extension record can show through
      // in the next one.
      std::memset(x, 0, sizeof x);
      slcash_sql_readx_next(h, key, 0, row, x, 0);
      // The end of the table shows in the error code, so it is tested before the row is stored.
      if (*fw::Geterrcode() < 0) break;
      rows.push_back({std::string(row, sizeof row), std::string(x, sizeof x)});
    }
    if (h >= 0) fw::dbi_close(h);
    return rows;
  }
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    // The first 28 characters are the document key: batch (6), customer (8), reference (10) and
    // page (4), as in "SC0001CUST01  SC0001    /001".
    for (auto& r : Rows()) keys.push_back(r.row.substr(0, 28));
    return keys;
  }
  static double Value(const std::string& row, int offset) {
    double v;
    // Copied rather than read through a cast pointer, because the offset need not be aligned for a
    // double.
    std::memcpy(&v, row.data() + offset, sizeof v);
    return v;
  }
  static double Ext(const Row& r, const char* column, int slot = 0) {
    // Array columns hold 8-byte doubles, so slot 1 begins 8 bytes after the column's own offset.
    return Value(r.x, fx_x_offset(slcash::kTable, column) + 8 * slot);
  }
  static std::string Text(const std::string& row, int offset, int width) {
    // Stops at the first zero byte or at the width, whichever comes first; trailing blanks are
    // kept, so an unused flag compares as " ".
    return std::string(row.data() + offset, strnlen(row.data() + offset, width));
  }
  std::string Log() { return ReadFile(Dir() / "import/slcsh/slcshif.log"); }

  // The processed flags of the staging table at `path`, one character a row.
  std::string StageFlags(const std::string& path) {
    int h = AOpen(path.c_str(), "slcshstg", fw::kOpenRead, nullptr, 0, 0);
    std::string flags;
    char key[32] = {}, r[slcshstg::kRowLength];
    for (int mode = fw::kReadFirst; ARead(h, mode, key, 1, 0, r, slcshstg::kRowLength) >= 0;
         mode = fw::kReadNext) {
      // Anything but 'Y' shows as '-', which covers a flag that was never written.
      flags += r[slcshstg::kProcessed] == 'Y' ? 'Y' : '-';
    }
    if (h >= 0) fw::dbi_close(h);
    return flags;
  }

  std::string stderr_;
  std::string transcript_;
};

TEST_P(SlcshifTest, ThirtyOneAllocationsMakeTwoPagesAndTheTotalRunsAcrossThem) {
  // 41.00 less 10.00 unallocated leaves 31.00, which is what 31 lines of 1.00 add up to, so the
  // receipt balances only if the total is carried over the page break.
  std::vector<std::string> lines = {H("CUST01", "01", "41.00", "10.00")};
  for (int i = 1; i <= 31; ++i) lines.push_back(D(Item(i), "1.00"));
  Input("REC1.TXT", lines);
  ASSERT_EQ(Run({"sl:slcshif", "REC*"}), 0) << stderr_;
  std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), 2u) << Log();
  EXPECT_EQ(rows[0].row.substr(0, 28), "SC0001CUST01  SC0001    /001");
  EXPECT_EQ(rows[1].row.substr(0, 28), "SC0001CUST01  SC0001    /002");
  // Page 001: slots 1-30, slot 0 free; page 002: the 31st allocation in slot 1.
  const std::string& p1 = rows[0].row;
  const std::string& p2 = rows[1].row;
  EXPECT_EQ(Text(p1, plcash::kAllocRef, 12), "");
  EXPECT_EQ(Text(p1, plcash::kAllocRef + 12, 12), "INV001");
  // Allocation references take 12 bytes a slot, so slot 30, the last on the page, starts 360 bytes
  // into the array.
  EXPECT_EQ(Text(p1, plcash::kAllocRef + 12 * 30, 12), "INV030");
  EXPECT_EQ(Text(p1, slcash::kAllocUsed + 2 * 30, 2), "u");
  EXPECT_EQ(Text(p2, plcash::kAllocRef + 12, 12), "INV031");
  EXPECT_EQ(Text(p2, slcash::kAllocUsed + 2, 2), "u");
  // Slot 2 of the second page must be unused: nothing may be left over from the full first page.
  EXPECT_EQ(Text(p2, slcash::kAllocUsed + 4, 2), " ");
  EXPECT_EQ(Text(p2, plcash::kAllocRef + 24, 12), "");
  EXPECT_EQ(Ext(rows[1], "alloc_trn", 1), 1.0);
  // Both pages carry the header fields.
  for (const Row& r : rows) {
    EXPECT_EQ(Text(r.row, plcash::kName, 34), "Customer One");
    EXPECT_EQ(Text(r.row, plcash::kAlpha, 10), "ALPHA");
    // The cash value is that of the whole receipt on both pages, not a share for each page.
    EXPECT_EQ(Value(r.row, plcash::kCashValue), 41.0);
    EXPECT_EQ(Value(r.row, plcash::kUnallocated), 10.0);
    EXPECT_EQ(Text(r.row, plcash::kPostFlag, 2), "N");
    EXPECT_EQ(Text(r.row, plcash::kCodes, 11), "C1");
    EXPECT_EQ(Text(r.row, plcash::kUser, 11), "tester");
    EXPECT_EQ(Text(r.row, slcash::kEffDate, 9), "15/01/26");
    EXPECT_EQ(Text(r.row, slcash::kPeriod, 3), "01");
    EXPECT_EQ(Text(r.row, slcash::kYear, 5), "2026");
    EXPECT_EQ(r.row[slcash::kChar2], 'n');
    EXPECT_EQ(Ext(r, "trn_amount"), 41.0);
    EXPECT_EQ(Ext(r, "trn_alloc"), 31.0);
    EXPECT_EQ(Ext(r, "trn_unalloc"), 10.0);
    EXPECT_EQ(Text(r.x, fx_x_offset(slcash::kTable, "trn_currency"), 4), "GBP");
  }
  EXPECT_NE(Log().find("Receipts created  :    1"), std::string::npos) << Log();
  // The moved file's name ends in the run's date and time, which SetUp fixed at 15/01/2026 and
  // 09:30:00.
  EXPECT_TRUE(fs::exists(Dir() / "import/slcsh/done/REC1.TXT_150126_093000"));
}

TEST_P(SlcshifTest, SuffixesAndBatchesFollowCustomerAndBank) {
  // The second receipt repeats customer and bank, so it stays in batch 0001 and gets the suffix A
  // to keep its key apart. The third differs in both and opens batch 0002.
  Input("REC1.TXT", {H("CUST01", "01", "10.00", "0.00"), D("INV001", "10.00"),
                     H("CUST01", "01", "20.00", "0.00"), D("INV002", "20.00"),
                     H("CUST02", "02", "5.00", "0.00"), D("INV100", "5.00")});
  ASSERT_EQ(Run({"sl:slcshif", "REC1.TXT"}), 0) << stderr_;
  EXPECT_EQ(Keys(), (std::vector<std::string>{"SC0001CUST01  SC0001    /001",
                                              "SC0001CUST01  SC0001A   /001",
                                              "SC0002CUST02  SC0002    /001"}));
  // The counter holds the last batch used, so the next run would draw 0003.
  EXPECT_EQ(std::string(fw::syskey("SLLASTCSH", 1)), "0002");
}

// Past "Z" a customer's receipts in one batch go on with "AA": the suffix
// stays letters in the four characters the reference keeps after the batch.
TEST_P(SlcshifTest, ReceiptsPastZGoOnWithTwoLetters) {
  std::vector<std::string> lines;
  // 29 receipts reach just past the single letters: the first has no suffix, the next 26 take A to
  // Z, and the last two take AA and AB.
  for (int i = 0; i < 29; ++i) {
    lines.push_back(H("CUST01", "01", "1.00", "0.00"));
    lines.push_back(D("INV001", "1.00"));
  }
  Input("RECZ.TXT", lines);
  ASSERT_EQ(Run({"sl:slcshif", "RECZ*"}), 0) << stderr_;
  const std::vector<std::string> keys = Keys();
  ASSERT_EQ(keys.size(), 29u) << Log();
  std::vector<std::string> references;
  for (const std::string& key : keys) {
    const std::string reference = key.substr(14, 10);
    // Counting on by character code past 'Z' would give '[', which this check would catch.
    EXPECT_TRUE(std::all_of(reference.begin(), reference.end(),
                            [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == ' '; }))
        << reference;
    // One allocation each, so no receipt needs a second page; a suffix that ran into the page part
    // of the key would show here.
    EXPECT_EQ(key.substr(24), "/001");
    references.push_back(reference);
  }
  for (const char* wanted : {"SC0001    ", "SC0001Z   ", "SC0001AA  ", "SC0001AB  "}) {
    EXPECT_NE(std::find(references.begin(), references.end(), wanted), references.end()) << wanted;
  }
  EXPECT_NE(Log().find("Receipts created  :   29"), std::string::npos) << Log();
}

// With SLCSHCALC the cash value worked out from the allocations stands on
// every page of a receipt, not only on its last: the posting takes the
// first page's.
TEST_P(SlcshifTest, ACalculatedCashValueStandsOnEveryPage) {
  fw::syskey_write("SLCSHCALC", "YES");
  // The header claims 50.00, but 31.00 allocated and 10.00 unallocated make 41.00, and that is the
  // value to be stored. The second receipt already agrees, 5.00 and 4.00 making 9.00, so it must
  // come through unchanged.
  std::vector<std::string> lines = {H("CUST01", "01", "50.00", "10.00")};
  for (int i = 1; i <= 31; ++i) lines.push_back(D(Item(i), "1.00"));
  lines.push_back(H("CUST02", "01", "9.00", "4.00"));
  lines.push_back(D("INV100", "5.00"));
  // Live, and as a trial converted with F9.
  Input("REC1.TXT", lines);
  ASSERT_EQ(Run({"sl:slcshif", "REC*"}), 0) << stderr_;
  std::vector<Row> rows = Rows();
  Input("REC2.TXT", lines);
  // The live run has moved REC1.TXT away, so the pattern finds only REC2.TXT. The first F9 starts
  // the trial and the second converts it.
  ASSERT_EQ(RunAttended("<TAB>\nREC*\n<TAB>\ny\n<F6>\n<F9>\n<F9>\n"), 0) << stderr_;
  const std::vector<Row> trial = Rows();
  ASSERT_EQ(rows.size(), 3u) << Log();
  ASSERT_EQ(trial.size(), 6u) << transcript_;
  // The trial drew later batch numbers, so in key order its three rows follow the three live ones.
  // Both sets then go through the same checks.
  rows.insert(rows.end(), trial.begin() + 3, trial.end());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.row.substr(0, 28));
    if (r.row.compare(6, 6, "CUST02") == 0) {
      EXPECT_EQ(Value(r.row, plcash::kCashValue), 9.0);
      continue;
    }
    // The first page is the one at risk, as it is full before the 31st allocation is known.
    EXPECT_EQ(Value(r.row, plcash::kCashValue), 41.0);
    EXPECT_EQ(Ext(r, "trn_amount"), 41.0);
    EXPECT_EQ(Ext(r, "trn_alloc"), 31.0);
    EXPECT_EQ(Ext(r, "acc_alloc"), 31.0);
    EXPECT_EQ(Ext(r, "trn_unalloc"), 10.0);
    EXPECT_EQ(Ext(r, "bank_amount"), 41.0);
  }
}

// A batch number whose counter key cannot be written back is not used: it
// would be handed out again. The run ends before it reads a receipt.
TEST_P(SlcshifTest, ABatchCounterThatCannotBeWrittenEndsTheRun) {
  std::string out, error;
  // The table's name in the database is looked up in the catalog, because the trigger below has to
  // be created on that very table.
  ASSERT_EQ(fw::db_exec_sql("SELECT name FROM tp_catalog WHERE name LIKE '%sysdir.m'", &out,
                            &error),
            0)
      << error;
  // The result is a heading line followed by the name, so the name lies between the first and the
  // last line break.
  const std::string table = out.substr(out.find('\n') + 1, out.rfind('\n') - out.find('\n') - 1);
  ASSERT_NE(table.find("sysdir.m"), std::string::npos) << out;
  // The trigger refuses updates of the counter's row only, so other keys can still be written and
  // the failure is sure to come from the counter. PostgreSQL needs a separate function for a
  // trigger's body, hence two statements there and one for SQLite.
  const std::vector<std::string> refuse =
      engine() == tptest::Engine::kSqlite
          ? std::vector<std::string>{"CREATE TRIGGER tp_refuse BEFORE UPDATE ON \"" + table +
                                     "\" WHEN OLD.name LIKE 'SLLASTCSH%' BEGIN SELECT "
                                     "RAISE(ABORT, 'refused'); END"}
          : std::vector<std::string>{
                "CREATE FUNCTION tp_refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
                "'refused'; END $$ LANGUAGE plpgsql",
                "CREATE TRIGGER tp_refuse BEFORE UPDATE ON \"" + table +
                    "\" FOR EACH ROW WHEN (OLD.name LIKE 'SLLASTCSH%') EXECUTE FUNCTION "
                    "tp_refuse()"};
  for (const std::string& sql : refuse) ASSERT_EQ(fw::db_exec_sql(sql, nullptr, &error), 0) << error;
  Input("REC1.TXT", {H("CUST01", "01", "10.00", "0.00"), D("INV001", "10.00")});
  EXPECT_EQ(Run({"sl:slcshif", "REC1.TXT"}), 1) << stderr_;
  EXPECT_NE(stderr_.find("SLLASTCSH could not be written"), std::string::npos) << stderr_;
  EXPECT_TRUE(Rows().empty());
  // The counter is unchanged and the input file is still in place, so the same receipts can be
  // imported again later.
  EXPECT_EQ(std::string(fw::syskey("SLLASTCSH", 1)), "0000");
  EXPECT_TRUE(fs::exists(Dir() / "import/slcsh/REC1.TXT"));
}

struct BalanceCase {
  const char* name;
  const char* calc;         // SLCSHCALC
  const char* unallocated;  // of a receipt of 150.00 allocating 60.00 + 40.00
  bool kept;
  // Compared only when the receipt is kept; the refused case just fills it with 0.
  double cash;
  const char* message;
};

TEST_P(SlcshifTest, AllocationsMustBalanceTheCashLessTheUnallocatedValue) {
  // The lines make 100.00. With 50.00 unallocated, 150.00 balances; with 40.00 the lines would
  // have to make 110.00, so the receipt is refused. Under SLCSHCALC the cash value becomes 100.00
  // + 40.00 = 140.00 instead.
  const BalanceCase cases[] = {
      {"balanced", "NO", "50.00", true, 150.0, "Receipt created"},
      {"short", "NO", "40.00", false, 0,
       "Total of the lines 100.00               does not equal the cash value 150.00"},
      {"recalculated", "YES", "40.00", true, 140.0, "Receipt created"},
  };
  for (const BalanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    fw::syskey_write("SLCSHCALC", c.calc);
    // The log is removed so that the "Receipt created" of an earlier case cannot satisfy a later
    // one.
    fs::remove(Dir() / "import/slcsh/slcshif.log");
    Input("B.TXT", {H("CUST01", "01", "150.00", c.unallocated), D("INV001", "60.00"),
                    D("INV002", "40.00")});
    // Rows stay in the table from case to case, so only the growth is compared.
    size_t before = Rows().size();
    ASSERT_EQ(Run({"sl:slcshif", "B.TXT"}), 0) << stderr_;
    std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), before + (c.kept ? 1 : 0));
    if (c.kept) {
      // Each run draws a higher batch number, which puts the newest receipt last in key order.
      EXPECT_EQ(Value(rows.back().row, plcash::kCashValue), c.cash);
      EXPECT_EQ(Ext(rows.back(), "trn_amount"), c.cash);
    }
    EXPECT_NE(Log().find(c.message), std::string::npos) << Log();
  }
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> lines;
  const char* message;
};

TEST_P(SlcshifTest, RefusedReceiptsLeaveNothingAndAreLoggedAndCounted) {
  // Thirty good lines fill the first page before the bad one arrives, so this shows that a page
  // already complete is dropped along with the refused one.
  std::vector<std::string> many = {H("CUST01", "01", "31.00", "0.00")};
  for (int i = 1; i <= 30; ++i) many.push_back(D(Item(i), "1.00"));
  many.push_back(D("NOSUCH", "1.00"));  // on the second page
  const RefusalCase cases[] = {
      {"lines_do_not_add_up", {H("CUST02", "01", "50.00", "0.00"), D("INV100", "49.00")},
       "SC0001        CUST02        Total of the lines 49.00"},
      {"unknown_item", {H("CUST01", "01", "10.00", "0.00"), D("NOSUCH", "10.00")},
       "Item does not exist or is closed : NOSUCH"},
      {"second_page_refused", many, "Item does not exist or is closed : NOSUCH"},
      {"bad_line_value", {H("CUST01", "01", "10.00", "0.00"), D("INV001", "1x")},
       "Invalid line value         1x"},
      {"unknown_customer", {H("NOBODY", "01", "10.00", "0.00")}, "Customer not found"},
      {"unknown_bank", {H("CUST01", "09", "10.00", "0.00")}, "Invalid Bank Code 09"},
      {"bad_date", {H("CUST01", "01", "10.00", "0.00", "REC", "45/01/26")},
       "Invalid receipt date 45/01/26"},
      {"bad_value", {H("CUST01", "01", "1x.00", "0.00")}, "Invalid cash value      1x.00"},
      {"bad_unallocated", {H("CUST01", "01", "10.00", "y")}, "Invalid unallocated value"},
      {"blank_value", {H("CUST01", "01", "", "0.00")}, "Cash value is blank"},
      {"no_rate_for_currency", {H("CUSTUS", "01", "10.00", "0.00"), D("INV200", "10.00")},
       "Invalid currency USD"},
      {"unknown_line_type", {"X something"}, "Invalid line type X"},
      {"line_too_long", {H("CUST01", "01", "10.00", "0.00"), D("INV001", "10.00") + std::string(600, ' ') + "x"},
       "Line longer than 511 characters"},
  };
  int n = 0;
  for (const RefusalCase& c : cases) {
    // Each case gets a file of its own, so that an error in one cannot swallow the lines of the
    // next, and a single run takes them all.
    Input("R" + std::to_string(++n) + ".TXT", c.lines);
  }
  ASSERT_EQ(Run({"sl:slcshif", "R*"}), 0) << stderr_;
  // One check covers every case: a single page left behind by any of them would fail it.
  EXPECT_TRUE(Rows().empty());
  std::string log = Log();
  for (const RefusalCase& c : cases) {
    EXPECT_NE(log.find(c.message), std::string::npos) << c.name << "\n" << log;
  }
  char errors[64];
  // The unknown item, the refused second page, the bad line value and the
  // long line leave lines that no longer add up to the receipt: each of
  // those receipts also counts "total_not_equal".
  std::snprintf(errors, sizeof errors, "Errors            : %4d",
                static_cast<int>(std::size(cases)) + 4);
  EXPECT_NE(log.find(errors), std::string::npos) << log;
}

struct FailedLineCase {
  const char* name;
  std::vector<std::string> lines;
  // Whether the log must also complain about the total; errors is the count with that complaint
  // included.
  bool total_not_equal;
  int errors;
};

TEST_P(SlcshifTest, ARejectedLineAlsoCountsTheTotalThatNoLongerAddsUp) {
  // In the first case 20.00 is lost and 10.00 is left against 30.00: one error for the line and
  // one for the total. In the second both lines are lost, which makes three. In the last the
  // rejected line is worth 0.00, so 10.00 still equals 10.00 and only the line counts.
  const FailedLineCase cases[] = {
      {"line_value_lost", {H("CUST01", "01", "30.00", "0.00"), D("NOSUCH", "20.00"),
                           D("INV001", "10.00")}, true, 2},
      {"two_lines_lost", {H("CUST01", "01", "30.00", "0.00"), D("NOSUCH", "20.00"),
                          D("INV001", "1x")}, true, 3},
      // The lines kept still make up the receipt: only the line's error.
      {"zero_line", {H("CUST01", "01", "10.00", "0.00"), D("INV001", "10.00"),
                     D("NOSUCH", "0.00")}, false, 1},
  };
  int n = 0;
  for (const FailedLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Dir() / "import/slcsh/slcshif.log");
    std::string file = "L" + std::to_string(++n) + ".TXT";
    Input(file, c.lines);
    ASSERT_EQ(Run({"sl:slcshif", file}), 0) << stderr_;
    std::string log = Log();
    // Holds for the last case too: a receipt whose total is right is still refused when one of its
    // lines was rejected.
    EXPECT_TRUE(Rows().empty());
    // Checked in both directions, so a complaint about a total that does add up fails as well.
    EXPECT_EQ(log.find("Total of the lines") != std::string::npos, c.total_not_equal) << log;
    char errors[64];
    std::snprintf(errors, sizeof errors, "Errors            : %4d", c.errors);
    EXPECT_NE(log.find(errors), std::string::npos) << log;
    // A receipt that is not kept is never counted as created.
    EXPECT_EQ(log.find("Receipt created"), std::string::npos) << log;
    EXPECT_NE(log.find("Receipts created  :    0"), std::string::npos) << log;
  }
}

// One receipt of 100.00 under a set of feature switches, with the figures expected on the row and
// in its extension record.
struct CurrencyCase {
  const char* name;
  const char* features;
  const char* customer;
  const char* currency;  // of the extension record's amounts (under DA0814)
  double row_rate;       // the batch row's exchange rate
  double bank_amount;
  double bank_rate;
  const char* bank_op;
};

TEST_P(SlcshifTest, TheReceiptsOwnCurrencyAndTheBankSideOfTheExtensionRecord) {
  // GBP = USD / 1.25, under a currency type of daily rates.
  tptest::CurrencyTables tables(tptest::Scheme::kNewer);
  // Type 2 is separate from the standard type 1 that SetUp loads, so SLCURRTYPE has to be switched
  // to it below for the rate to be found.
  tables.Type("2", "Daily", "S");
  tables.Pair("GBP", "USD", "/", {26}, "2");
  tables.Rate("GBP", 26, "USD", "2", "01/01/26", "", 1.25);
  fw::syskey_write("SLCURRTYPE", "2");
  // These two keys tie bank 01 to the account MAINBANK, which the extension record must name.
  fw::syskey_write("CB_INSTAL", "YES");
  fw::syskey_write("CBBANK01", "MAINBANK");
  const CurrencyCase cases[] = {
      // The sales ledger's own multi-currency switch keeps the receipt in
      // dollars and converts the bank's side.
      {"multi_currency", "DA0659 DA0814 DA0848", "CUSTUS", "USD", 0, 80, 1.25, "/"},
      {"base_currency", "DA0659 DA0814 DA0848", "CUST02", "GBP", 0, 100, 1, "*"},
      // The purchase ledger's switch does not touch the receipts (last: the
      // extension tables in use are settled for the rest of the process).
      {"other_ledgers_switch", "DA0659 DA0813 DA0848", "CUSTUS", "GBP", 1.25, 100, 1, "*"},
  };
  int n = 0;
  for (const CurrencyCase& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("TALLYPORT_FEATURES", c.features, 1);
    features_reset_caches();
    // The item has to belong to the customer of the case, or the allocation would be refused.
    std::string item = c.customer == std::string("CUSTUS") ? "INV200" : "INV100";
    std::string file = "M" + std::to_string(++n) + ".TXT";
    Input(file, {H(c.customer, "01", "100.00", "0.00"), D(item, "100.00")});
    size_t before = Rows().size();
    ASSERT_EQ(Run({"sl:slcshif", file}), 0) << stderr_;
    std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), before + 1) << Log();
    // Each run draws the next batch.
    char batch[8];
    // The runs are numbered like the batches, so the third case finds its row under SC0003.
    std::snprintf(batch, sizeof batch, "SC%04d", n);
    const Row* r = nullptr;
    for (const Row& row : rows) {
      // The new row is found by its batch because the cases use different customers and earlier
      // rows remain in the table.
      if (row.row.compare(0, 6, batch) == 0) r = &row;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Value(r->row, plcash::kExchRate), c.row_rate);
    // The receipts' currency extension is kept only under their own switch.
    if (std::strstr(c.features, "DA0814") == nullptr) continue;
    auto text = [&](const char* column, int width) {
      return Text(r->x, fx_x_offset(slcash::kTable, column), width);
    };
    EXPECT_EQ(text("trn_currency", 4), c.currency);
    EXPECT_EQ(text("alloc_currency", 4), c.currency);
    EXPECT_EQ(text("bank_account", 17), "MAINBANK");
    EXPECT_EQ(text("bank_currency", 4), "GBP");
    EXPECT_EQ(text("calc_bank_amount", 2), "Y");
    EXPECT_EQ(Ext(*r, "bank_amount"), c.bank_amount);
    EXPECT_EQ(Ext(*r, "trn_bank_rate1"), c.bank_rate);
    EXPECT_EQ(text("trn_bank_op1", 2), c.bank_op);
    EXPECT_EQ(Ext(*r, "trn_bank_rate2"), 0.0);
    // A rate of 1 with "*" leaves the amount as it is: the transaction and the account are in the
    // same currency.
    EXPECT_EQ(Ext(*r, "trn_acc_rate1"), 1.0);
    EXPECT_EQ(text("trn_acc_op1", 2), "*");
  }
}

TEST_P(SlcshifTest, LinesOfARefusedHeaderAreIgnoredAndCalendarFailuresCount) {
  // The effective date comes from the file: one outside the calendar refuses
  // its header (counted), and the allocation after it is passed over without
  // a message of its own.
  fw::syskey_write("SLCIMPEFF", "YES");
  // The two headers differ only in the effective date, 2040 against 2026, so the calendar alone
  // decides which is refused.
  Input("E.TXT", {H("CUST01", "01", "10.00", "0.00", "REC", "15/01/26", "", "15/01/40"),
                  D("NOSUCH", "10.00"), H("CUST01", "01", "10.00", "0.00", "REC", "15/01/26",
                                          "", "15/01/26"),
                  D("INV001", "10.00")});
  ASSERT_EQ(Run({"sl:slcshif", "E.TXT"}), 0) << stderr_;
  // The kept receipt is SC0001 without a suffix, so the refused header has used up neither a batch
  // number nor a letter.
  EXPECT_EQ(Keys(), (std::vector<std::string>{"SC0001CUST01  SC0001    /001"}));
  std::string log = Log();
  EXPECT_NE(log.find("The effective date is not in a period of the calendar"), std::string::npos)
      << log;
  // Had the line been looked up, NOSUCH would have been logged as an unknown item and the error
  // count would be more than 1.
  EXPECT_EQ(log.find("NOSUCH"), std::string::npos) << log;
  EXPECT_NE(log.find("Errors            :    1"), std::string::npos) << log;
}

TEST_P(SlcshifTest, CommaSeparatedReferencesAndOverrideCodes) {
  // The key's name ends in the override code from the file, and its value is the customer that
  // replaces the one in the header.
  fw::syskey_write("SLCCUSTXYZ", "CUST02");
  // Without the optional batch and effective-date fields the override code
  // is the 11th field; the reference keeps 8 characters.
  Input("C1.TXT", {"H,CUST01,15/01/26,REF4567890,01,20.00,0.00,,,,XYZ", "D,INV100,20.00"});
  ASSERT_EQ(Run({"sl:slcshif", "C1.TXT", "C"}), 0) << stderr_;
  std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), 1u) << Log();
  EXPECT_EQ(rows[0].row.substr(0, 28), "SC0001CUST02  SC0001    /001");
  EXPECT_EQ(Text(rows[0].row, plcash::kReference, 12), "REF45678");
}

// A staging table of two receipts: CUST01's balances, CUST02's does not.
std::string MakeStage(const std::string& path) {
  // Writes the rows directly, without going through the import, and hands the path back so that a
  // test can read the flags later.
  EXPECT_EQ(fw::dbi_gencreate(path.c_str(), "slcshstg", slcshstg::kRowLength), 0);
  int h = AOpen(path.c_str(), "slcshstg", fw::kOpenUpdate, nullptr, 0, 0);
  EXPECT_GE(h, 0);
  auto row = [&](const char* customer, const char* line, const char* cash, const char* item,
                 const char* value) {
    // Starts as zeros, so the processed flag is blank and StageFlags shows '-' for a new row.
    char r[slcshstg::kRowLength] = {};
    // The size counts the terminating zero: eight blank-padded characters for the customer here,
    // four each for the batch and the line number below.
    std::snprintf(r + slcshstg::kCustomer, 9, "%-8.8s", customer);
    std::snprintf(r + slcshstg::kBatch, 5, "%-4.4s", "");
    std::snprintf(r + slcshstg::kLineNo, 5, "%-4.4s", line);
    std::strcpy(r + slcshstg::kCashDate, "15/01/26");
    std::strcpy(r + slcshstg::kBank, "01");
    std::strcpy(r + slcshstg::kCashValue, cash);
    std::strcpy(r + slcshstg::kUnallocated, "0.00");
    std::strcpy(r + slcshstg::kItemRef, item);
    std::strcpy(r + slcshstg::kLineValue, value);
    // Each row is committed by itself, so the table is complete before the program under test
    // opens it.
    fw::dbi_beginx();
    EXPECT_GE(AWrite(h, r, slcshstg::kRowLength, 1), 0);
    fw::dbi_commitx();
  };
  row("CUST01", "0000", "10.00", "", "");
  row("CUST01", "0001", "", "INV001", "10.00");
  row("CUST02", "", "30.00", "", "");  // a blank line number is a header too
  // 20.00 allocated against 30.00 in cash with nothing unallocated: this receipt has to be
  // refused.
  row("CUST02", "0001", "", "INV100", "20.00");
  fw::dbi_close(h);
  return path;
}

TEST_P(SlcshifTest, StagingRowsAreMarkedOnlyWhenTheirReceiptIsKept) {
  std::string path = MakeStage((Dir() / "import/slcsh/STAGE.m").string());
  ASSERT_EQ(Run({"sl:slcshif", "STAGE.m", "S"}), 0) << stderr_;
  EXPECT_EQ(Keys(), (std::vector<std::string>{"SC0001CUST01  SC0001    /001"}));
  // Header and line are marked together; the refused receipt's two rows stay open so that they can
  // be corrected and imported again.
  EXPECT_EQ(StageFlags(path), "YY--");
  // A second run passes over the processed rows.
  ASSERT_EQ(Run({"sl:slcshif", "STAGE.m", "S"}), 0) << stderr_;
  EXPECT_EQ(Keys().size(), 1u);
  // The second run reads only CUST02's two rows; the first had read four, so this text can come
  // only from the second.
  EXPECT_NE(Log().find("Lines read        :    2"), std::string::npos) << Log();
}

TEST_P(SlcshifTest, ConvertedTrialMarksTheStagingRowsOfItsReceiptsOnly) {
  std::string path = MakeStage((Dir() / "import/slcsh/STAGE.m").string());
  // path, table, type "S", trial "y", F6 draws the batch, F9; F1 leaves
  // the trial unconverted and the flags blank.
  ASSERT_EQ(RunAttended("<TAB>\nSTAGE.m\nS\ny\n<F6>\n<F9>\n<F1>\n"), 0) << stderr_;
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(StageFlags(path), "----");
  // Converted (F9), the kept receipt's rows are marked.
  ASSERT_EQ(RunAttended("<TAB>\nSTAGE.m\nS\ny\n<F6>\n<F9>\n<F9>\n"), 0) << stderr_;
  // The batch is 0002 because the trial that was not converted had already used 0001, and a number
  // once drawn is not given back.
  EXPECT_EQ(Keys(), (std::vector<std::string>{"SC0002CUST01  SC0002    /001"})) << transcript_;
  EXPECT_EQ(StageFlags(path), "YY--");
}

TEST_P(SlcshifTest, TrialRunNotConvertedLeavesEverythingButTheBatchNumber) {
  Input("REC1.TXT", {H("CUST01", "01", "10.00", "0.00"), D("INV001", "10.00")});
  // path, file, type, trial "y", F6 draws the batch, F9; at the end F1.
  ASSERT_EQ(RunAttended("<TAB>\nREC*\n<TAB>\ny\n<F6>\n<F9>\n<F1>\n"), 0) << stderr_;
  EXPECT_TRUE(Rows().empty());
  EXPECT_NE(transcript_.find("Trial run completed without errors"), std::string::npos)
      << transcript_;
  // The file stays where it was, so the same receipts can still be imported for real.
  EXPECT_TRUE(fs::exists(Dir() / "import/slcsh/REC1.TXT"));
  EXPECT_EQ(std::string(fw::syskey("SLLASTCSH", 1)), "0001");
}

TEST_P(SlcshifTest, ConvertedTrialWritesEveryPageWithItsExtensionRecord) {
  // The first receipt balances at 31.00 over two pages. The second names an unknown item, so the
  // trial ends with errors while still having something to convert.
  std::vector<std::string> lines = {H("CUST01", "01", "31.00", "0.00")};
  for (int i = 1; i <= 31; ++i) lines.push_back(D(Item(i), "1.00"));
  lines.push_back(H("CUST02", "01", "5.00", "0.00"));
  lines.push_back(D("NOSUCH", "5.00"));
  Input("REC1.TXT", lines);
  ASSERT_EQ(RunAttended("<TAB>\nREC*\n<TAB>\ny\n<F6>\n<F9>\n<F9>\n"), 0) << stderr_;
  std::vector<Row> rows = Rows();
  // Conversion keeps both pages of the good receipt and nothing of the refused one.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].row.substr(0, 28), "SC0001CUST01  SC0001    /002");
  EXPECT_EQ(Ext(rows[0], "trn_amount"), 31.0);
  // Slot 1 of the second page holds the 31st allocation, so the extension record was carried
  // through the trial page by page.
  EXPECT_EQ(Ext(rows[1], "alloc_trn", 1), 1.0);
  EXPECT_NE(transcript_.find("Trial run completed with errors"), std::string::npos)
      << transcript_;
  // The file counts as finished once converted, even though one of its receipts was refused.
  EXPECT_TRUE(fs::exists(Dir() / "import/slcsh/done/REC1.TXT_150126_093000"));
}

// Runs every test above once for each engine, with the engine in the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, SlcshifTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
