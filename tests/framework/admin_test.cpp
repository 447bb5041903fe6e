// Company creation, CSV loads and dumps, and the tallyport-admin tool.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fixtures/company.h"
#include "fixtures/resource_home.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/passwords.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "tp_paths.h"

namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed when the statement ends, before
// load_csv or the tool opens it. Binary mode keeps line ends exactly as given, and an existing
// file is replaced, which lets one test reuse a path.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Dumps inside the test process, unlike Admin("... dump ..."), which goes through the tool. A
// failed dump is recorded by EXPECT and whatever text was written is still returned, so the
// caller's comparison runs as well.
std::string Dump(const std::string& table) {
  std::ostringstream out;
  std::string error;
  EXPECT_TRUE(fw::dump_csv(table, out, &error)) << error;
  return out.str();
}

// All 17 columns of fwtest in the order a dump writes them. The closing newline is part of the
// string, so a dump of the empty table equals kHeader alone.
const char kHeader[] =
    "code,grp,title,flag_yn,long_no,text4,amount,day_no,date_text,time_no,time_text,seconds,"
    "short_no,int_no,date10,minutes,time_of_day\n";

class AdminLoadTest : public tptest::EngineTest {};

// B1 stands before A1 in the input, so the expected text also proves the sorting. The values sit
// at the edges: -32768 and 2147483647 are the lowest 16-bit and the highest 32-bit integer, and
// the title holds a comma and doubled quotes.
TEST_P(AdminLoadTest, LoadThenDumpGivesTheRowsBack) {
  std::string csv = std::string(kHeader) +
                    "B1,G2,\"Smith, \"\"Jr\"\"\",N,-7,abcdefgh,0.1,738886,010124,3725,12:30,59,"
                    "-32768,2147483647,2024-01-31,90,1439\n"
                    "A1,G1,plain,Y,0,,1e+100,0,,0,,0,0,0,,0,0\n";
  std::string path = company().dir() + "/in.csv";
  WriteFile(path, csv);
  int rows = 0;
  std::string error;
  // ASSERT, because a dump after a failed load would only add a confusing second failure.
  ASSERT_TRUE(fw::load_csv("fwtest", path, &rows, &error)) << error;
  EXPECT_EQ(rows, 2);
  // Rows come back in key order.
  std::string expected = std::string(kHeader) + "A1,G1,plain,Y,0,,1e+100,0,,0,,0,0,0,,0,0\n" +
                         "B1,G2,\"Smith, \"\"Jr\"\"\",N,-7,abcdefgh,0.1,738886,010124,3725,12:30,"
                         "59,-32768,2147483647,2024-01-31,90,1439\n";
  // Comparing the whole text pins quoting and number format too: the title with a comma gets its
  // quotes back, "plain" stays bare, and 0.1 and 1e+100 return as they were written.
  EXPECT_EQ(Dump("fwtest"), expected);
  // A header may name some columns only; the table is found by file name too.
  WriteFile(path, "int_no,code\n5,C1\n");
  // The header has int_no before code, so values must be placed by column name, not by position: 5
  // turns up in the 14th field and C1 in the first. Columns the header leaves out come back as
  // empty text or 0.
  ASSERT_TRUE(fw::load_csv("fwtest.m", path, &rows, &error)) << error;
  EXPECT_NE(Dump("fwtestm").find("C1,,,,0,,0,0,,0,,0,0,5,,0,0\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, AdminLoadTest, tptest::AllEngines(), tptest::EngineParamName);

// One broken input: `name` becomes part of the test's name, `text` is the whole file, and `error`
// is a fragment that must occur somewhere in the message.
struct BadCsv {
  std::string name;
  std::string text;
  std::string error;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadCsv. Failures then show the case name instead of the struct's raw contents.
void PrintTo(const BadCsv& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter; the ::testing::Test base that TEST_P needs comes
// from CompanyTest. TestWithParam would bring in a second Test base.
class AdminBadCsvTest : public tptest::CompanyTest, public ::testing::WithParamInterface<BadCsv> {};

TEST_P(AdminBadCsvTest, LoadsNothing) {
  std::string path = company().dir() + "/bad.csv";
  WriteFile(path, GetParam().text);
  // Starts at -1 so that the 0 expected below must have been written by load_csv.
  int rows = -1;
  std::string error;
  EXPECT_FALSE(fw::load_csv("fwtest", path, &rows, &error));
  EXPECT_EQ(rows, 0);
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  EXPECT_EQ(Dump("fwtest"), std::string(kHeader));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdminBadCsvTest,
    ::testing::Values(
        BadCsv{"ShortRow", "code,int_no\nA,1\nB\n", "line 3: 1 fields where the header has 2"},
        BadCsv{"NotANumber", "code,int_no\nA,1\nB,x1\n", "line 3: value of int_no is not"},
        BadCsv{"OutOfRange", "code,short_no\nA,40000\n", "line 2: value of short_no out of range"},
        BadCsv{"TooLong", "code\nA\nABCDEFGHIJK\n", "line 3: value of code longer than 10"},
        BadCsv{"UnknownColumn", "code,colour\nA,red\n",
               "line 1: table fwtest has no column colour"},
        BadCsv{"OpenQuote", "code,title\nA,\"open\nB,x\n", "line 2: quote not closed"},
        BadCsv{"DuplicateKey", "code\nA\nB\nA\n", "line 4: a row with this key exists"},
        BadCsv{"Empty", "", "no header line"}),
    [](const auto& info) { return info.param.name; });

TEST(AdminCompanyTest, UnknownTableAndExistingCompanyAreRefused) {
  tptest::TestCompany company;
  ASSERT_TRUE(company.ok()) << company.error();
  std::string error;
  int rows = 0;
  // The test never writes x.csv, so the exact message below shows that the unknown table is what
  // gets reported, not the absent file.
  EXPECT_FALSE(fw::load_csv("nosuch", company.dir() + "/x.csv", &rows, &error));
  EXPECT_EQ(error, "unknown table nosuch");
  std::ostringstream out;
  EXPECT_FALSE(fw::dump_csv("nosuch", out, &error));
  EXPECT_FALSE(fw::create_company(company.dir(), {}, &error));
  EXPECT_NE(error.find("already holds a company"), std::string::npos);
  // The master must itself be a company folder; the work folder inside a company does not count as
  // one. The target "/other" is a fresh path, so the refusal can only come from the master.
  fw::CompanyOptions bad_master;
  bad_master.master = company.dir() + "/work";
  EXPECT_FALSE(fw::create_company(company.dir() + "/other", bad_master, &error));
  EXPECT_NE(error.find("is no company"), std::string::npos);
}

TEST(AdminCompanyTest, ListsTheDictionarysTables) {
  tptest::TestCompany company;
  ASSERT_TRUE(company.ok()) << company.error();
  std::ostringstream out;
  std::string error;
  ASSERT_TRUE(fw::list_tables(out, &error)) << error;
  // Each line holds table name, file and title, separated by tabs. The file is given relative to
  // the company folder: fwtest lies under work/, sysdir at the top.
  EXPECT_NE(out.str().find("fwtest\twork/fwtest.m\tFramework test table: every column type\n"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("sysdir\tsysdir.m\tSystem keys\n"), std::string::npos);
}

// Runs tallyport-admin with `args` and `input` on standard input; returns the
// exit status and the output (standard output and error).
int Admin(const std::string& args, std::string* output, const std::string& input = "",
          const std::string& env = "") {
  // The process id keeps test processes running side by side from sharing an input file. Within
  // one process the calls follow each other, so the name can be used again.
  std::string in = fs::temp_directory_path() / ("tp-admin-in-" + std::to_string(getpid()));
  WriteFile(in, input);
  // A shell runs this line. `env` is glued straight onto the program path, so a non-empty value
  // must end with a space, and `args` needs shell quotes around values with blanks, as in 'Demo
  // Ltd'.
  std::string cmd =
      env + std::string(TP_BINARY_DIR) + "/tallyport-admin " + args + " <" + in + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  output->clear();
  // Reads to the end of the output before pclose; closing the pipe early could kill the tool while
  // it is still writing and change its exit status.
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) output->append(buf, n);
  int status = pclose(p);
  fs::remove(in);
  // An end by signal becomes -1, which matches none of the statuses the tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives each test its own temporary folder. `dir_` is only a path inside it: the test's own "init"
// has to create the company there, which is why most tests begin with an ASSERT on that call.
class AdminToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(std::string(TP_BINARY_DIR) + "/tallyport-admin")) {
      GTEST_SKIP() << "tallyport-admin is not built";
    }
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tpadmin-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    temp_ = tmpl;
    dir_ = temp_ + "/co";
  }
  // GoogleTest calls this even when SetUp skipped or failed, hence the checks for empty paths. The
  // order matters: database use in this process ends first, then remove_company runs while the
  // folder still identifies the company, and the folder goes last. A PostgreSQL database lives
  // outside the folder, so remove_all alone would not reach it.
  void TearDown() override {
    std::string error;
    fw::db_end_of_run(true);
    if (!dir_.empty() && fw::is_company_dir(dir_)) fw::remove_company(dir_, &error);
    if (!temp_.empty()) fs::remove_all(temp_);
  }
  std::string temp_, dir_;
};

TEST_F(AdminToolTest, PasswordsAreSetFromStandardInputAndStoredHashed) {
  std::string out;
  ASSERT_EQ(Admin("init " + dir_, &out), 0) << out;
  // The password travels on standard input, so it does not appear among the command's arguments.
  EXPECT_EQ(Admin("-C " + dir_ + " password nluapw boss", &out, "Open Sesame 42\n"), 0) << out;
  EXPECT_EQ(out, "password set for boss\n");
  EXPECT_EQ(Admin("-C " + dir_ + " dump nluapw", &out), 0) << out;
  EXPECT_EQ(out.find("Sesame"), std::string::npos) << out;
  // The field is quoted in the dump because an encoded Argon2 hash contains commas between its
  // parameters.
  EXPECT_NE(out.find("boss,\"$argon2id$"), std::string::npos) << out;
  // The next checks run in the test process, which must first be pointed at the company the tool
  // created.
  fw::set_company_dir(dir_);
  EXPECT_EQ(fw::password_check("nluapw", "boss", "Open Sesame 42"), 1);
  // Differs from the stored password only in the case of its letters, and must fail.
  EXPECT_EQ(fw::password_check("nluapw", "boss", "open sesame 42"), 0);
  // Ends this process's database use before the tool, a separate process, writes to the same
  // company again.
  fw::db_end_of_run(true);
  // An empty line removes the password instead of storing a hash of empty text.
  EXPECT_EQ(Admin("-C " + dir_ + " password nluapw boss", &out, "\n"), 0) << out;
  EXPECT_EQ(out, "password removed for boss\n");
  EXPECT_EQ(Admin("-C " + dir_ + " password fwtest boss", &out, "x\n"), 1);
  EXPECT_NE(out.find("fwtest is no password table"), std::string::npos) << out;
  // The user is left out, which is a usage error with status 2; a well-formed command that is
  // refused gives 1, as just above.
  EXPECT_EQ(Admin("-C " + dir_ + " password nluapw", &out), 2);
}

TEST_F(AdminToolTest, InitLoadDumpAndKeys) {
  std::string out;
  ASSERT_EQ(Admin("init " + dir_ + " --demo", &out), 0) << out;
  EXPECT_TRUE(fs::is_regular_file(dir_ + "/tallyport.db"));
  EXPECT_EQ(Admin("-C " + dir_ + " syskey get WORKDD", &out), 0) << out;
  EXPECT_EQ(out, "work/\n");
  // Set as "co" and read back as "CO": the case of a key's name does not matter here.
  EXPECT_EQ(Admin("-C " + dir_ + " syskey set co 'Demo Ltd'", &out), 0) << out;
  EXPECT_EQ(Admin("-C " + dir_ + " syskey get CO", &out), 0);
  EXPECT_EQ(out, "Demo Ltd\n");
  EXPECT_EQ(Admin("-C " + dir_ + " syskey get NOSUCH", &out), 1);
  EXPECT_NE(out.find("no system key NOSUCH"), std::string::npos);

  WriteFile(temp_ + "/rows.csv", "code,title,int_no\nK1,first,1\nK2,\"a, b\",2\n");
  EXPECT_EQ(Admin("-C " + dir_ + " load fwtest " + temp_ + "/rows.csv", &out), 0) << out;
  EXPECT_EQ(out, "2 rows loaded into fwtest\n");
  // K3 is a good row ahead of the bad K4. The full dump further down lists K1 and K2 only, so K3
  // was not kept.
  WriteFile(temp_ + "/bad.csv", "code,int_no\nK3,3\nK4,four\n");
  EXPECT_EQ(Admin("-C " + dir_ + " load fwtest " + temp_ + "/bad.csv", &out), 1);
  EXPECT_NE(out.find("line 3: value of int_no is not a whole number: four (nothing loaded)"),
            std::string::npos)
      << out;
  EXPECT_EQ(Admin("-C " + dir_ + " dump fwtest", &out), 0) << out;
  EXPECT_EQ(out, std::string(kHeader) + "K1,,first,,0,,0,0,,0,,0,0,1,,0,0\n" +
                     "K2,,\"a, b\",,0,,0,0,,0,,0,0,2,,0,0\n");
  EXPECT_EQ(Admin("-C " + dir_ + " dump nosuch", &out), 1);
  EXPECT_NE(out.find("unknown table nosuch"), std::string::npos);
  EXPECT_EQ(Admin("-C " + dir_ + " tables", &out), 0);
  EXPECT_NE(out.find("fwtest\twork/fwtest.m\t"), std::string::npos);

  // The statement spans two lines of standard input, so the tool may not treat each line as a
  // statement of its own.
  EXPECT_EQ(Admin("-C " + dir_ + " sql", &out,
                  "SELECT code, int_no FROM \"work/fwtest.m\"\n ORDER BY code;\n"),
            0)
      << out;
  // Raw SQL output shows code padded with blanks to its 10 characters, where a dump gives K1
  // without them.
  EXPECT_EQ(out, "code\tint_no\nK1        \t1\nK2        \t2\n");
  EXPECT_EQ(Admin("-C " + dir_ + " sql", &out, "SELECT nosuch FROM nowhere;\n"), 1);
  EXPECT_NE(out.find("error:"), std::string::npos);
}

// A wrong TALLYPORT_HOME (no table definitions) is reported plainly; reading
// a system key then used to describe sysdir without end and crash.
// The demo data's date fields, filled in for the day the company is made.
struct DemoTextCase {
  // The day as dd/mm/yyyy, handed over through TALLYPORT_TODAY.
  const char* today;
  const char* text;
  const char* filled;
};

class DemoTextTest : public ::testing::TestWithParam<DemoTextCase> {
 protected:
  // The variable goes first and the reset second, so settings read afterwards no longer see this
  // case's day.
  void TearDown() override {
    unsetenv("TALLYPORT_TODAY");
    fw::reset_settings();
  }
};

TEST_P(DemoTextTest, FillsTheDateFieldsForToday) {
  const DemoTextCase& c = GetParam();
  setenv("TALLYPORT_TODAY", c.today, 1);
  // Settings have to be reset after the variable changes, or a day read earlier could still be in
  // force.
  fw::reset_settings();
  EXPECT_EQ(fw::demo_text(c.text), c.filled) << c.today << " " << c.text;
}

// Day offsets are taken from today but stop at the first of the month: 10 January less 26 days
// would be 15 December, so 01/01/26 comes out. 31 December less 30 lands exactly on the 1st. The
// offset needs two digits, which is why {-5DAY} is left as it stands.
INSTANTIATE_TEST_SUITE_P(
    Days, DemoTextTest,
    ::testing::Values(
        DemoTextCase{"10/01/2026", "PLPERIOD {MM} PLYEAR {YY}", "PLPERIOD 01 PLYEAR 26"},
        DemoTextCase{"10/01/2026", "{YYYY-1},{YYYY},{YYYY+1}", "2025,2026,2027"},
        DemoTextCase{"10/01/2026", "H{-05DAY}x{-00DAY}", "H05/01/26x10/01/26"},
        // Never before the first of the month: the open period.
        DemoTextCase{"10/01/2026", "{-26DAY}", "01/01/26"},
        DemoTextCase{"01/03/2028", "{-03DAY} {MM}", "01/03/28 03"},
        DemoTextCase{"31/12/2027", "{-30DAY} {YY}", "01/12/27 27"},
        DemoTextCase{"29/02/2028", "{-01DAY}", "28/02/28"},
        // Anything else stays as it is.
        DemoTextCase{"10/01/2026", "{X} {MMM} {-5DAY} {-05DAYS} { {YY", "{X} {MMM} {-5DAY} {-05DAYS} { {YY"}));

TEST_F(AdminToolTest, TheDemoCompanyOpensThePeriodOfTheDayItIsMade) {
  std::string out;
  // Only this call gets the made-up day. The later commands run without it, so the values they
  // show were fixed when the company was made.
  ASSERT_EQ(Admin("init " + dir_ + " --demo", &out, "", "TALLYPORT_TODAY=15/07/2030 "), 0) << out;
  for (const char* key : {"PLPERIOD", "SLPERIOD", "NLPERIOD", "CBPERIOD"}) {
    EXPECT_EQ(Admin("-C " + dir_ + " syskey get " + key, &out), 0) << out;
    EXPECT_EQ(out, "07\n") << key;
  }
  EXPECT_EQ(Admin("-C " + dir_ + " syskey get PLYEAR", &out), 0) << out;
  EXPECT_EQ(out, "30\n");
  std::ifstream in(dir_ + "/import/plinv/INVOICES.TXT");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("10/07/30"), std::string::npos) << text.str();
  // No brace may be left over, which shows that every field in the import file was recognised and
  // filled.
  EXPECT_EQ(text.str().find('{'), std::string::npos) << text.str();
  EXPECT_EQ(Admin("-C " + dir_ + " dump plisqlh", &out), 0) << out;
  EXPECT_NE(out.find("INV-4001,SUPP03,HIRE-77,13/07/30"), std::string::npos) << out;
}

TEST_F(AdminToolTest, MissingDefinitionsAreReportedNotFollowedForever) {
  std::string out;
  ASSERT_EQ(Admin("init " + dir_, &out), 0) << out;
  // The folder exists but is empty, so the definitions are what is absent, not the home folder
  // itself.
  fs::create_directories(temp_ + "/nohome");
  std::string env = "TALLYPORT_HOME=" + temp_ + "/nohome ";
  EXPECT_EQ(Admin("-C " + dir_ + " syskey get CO", &out, "", env), 1);
  EXPECT_EQ(out, "tallyport-admin: no table definitions in " + temp_ +
                     "/nohome/resources/dictionary (TALLYPORT_HOME must name the folder that "
                     "holds resources/)\n");
}

TEST_F(AdminToolTest, RefusesWhatIsNoCompanyAndBadUsage) {
  std::string out;
  EXPECT_EQ(Admin("-C " + temp_ + " tables", &out), 1);
  EXPECT_NE(out.find("is no company"), std::string::npos);
  EXPECT_EQ(Admin("-C " + temp_ + "/missing dump fwtest", &out), 1);
  // No command and an unknown command are usage errors (2), while the folders refused above give
  // 1.
  EXPECT_EQ(Admin("", &out), 2);
  EXPECT_EQ(Admin("frobnicate", &out), 2);
  ASSERT_EQ(Admin("init " + dir_, &out), 0) << out;
  EXPECT_EQ(Admin("init " + dir_, &out), 1);
  EXPECT_NE(out.find("already holds a company"), std::string::npos);
  EXPECT_EQ(Admin("init " + temp_ + "/second --master " + dir_, &out), 0) << out;
  EXPECT_EQ(fw::read_conf_file(temp_ + "/second/tallyport.conf")["master"], dir_);
  // TearDown calls remove_company for dir_ only, so the second company is removed here. `out`
  // merely receives the error text.
  fw::remove_company(temp_ + "/second", &out);
}

TEST_F(AdminToolTest, InitOnPostgresqlCreatesTheDatabase) {
  std::string server = tptest::TestPostgres();
  if (server.empty()) GTEST_SKIP() << "TALLYPORT_TEST_PG is not set";
  // The process id keeps the database name apart from those of other runs on the same server.
  std::string name = "tpadmin_" + std::to_string(getpid());
  std::string db = server + " dbname=" + name;
  std::string out;
  // The connection string contains blanks, so it needs double quotes to reach the tool as one
  // value.
  ASSERT_EQ(Admin("init " + dir_, &out, "", "TALLYPORT_DB=\"" + db + "\" "), 0) << out;
  EXPECT_EQ(fw::read_conf_file(dir_ + "/tallyport.conf")["db"], db);
  EXPECT_FALSE(fs::exists(dir_ + "/tallyport.db"));
  EXPECT_EQ(Admin("-C " + dir_ + " syskey get RWDICTDD", &out), 0) << out;
  EXPECT_EQ(out, "dict/\n");
  EXPECT_EQ(Admin("-C " + dir_ + " sql", &out, "SELECT count(*) FROM \"sysdir.m\";\n"), 0) << out;
  EXPECT_EQ(out, "count\n66\n");
  // A second company may not take the same database.
  EXPECT_EQ(Admin("init " + temp_ + "/again", &out, "", "TALLYPORT_DB=\"" + db + "\" "), 1);
  // The folder "again" is new, so the refusal must come from what the database already holds.
  EXPECT_NE(out.find("already holds a company"), std::string::npos) << out;
}

// A company made by an older release: `upgrade --check` lists, `upgrade`
// and any other command bring it up to today's definitions, a lossy change
// is refused by both tools and changes nothing.
// A column dropped from a table by hand (or left out by the restore of an
// older backup) while the catalogue still records it: the check lists it,
// the next open of the company adds it again, empty, and the rows stay.
TEST_F(AdminToolTest, AColumnDroppedFromATableIsListedAndAddedAgain) {
  std::string out;
  ASSERT_EQ(Admin("init " + dir_, &out), 0) << out;
  WriteFile(temp_ + "/banks.csv", "bank,name,currency\nB1,First,GBP\nB2,Second,EUR\n");
  ASSERT_EQ(Admin("-C " + dir_ + " load cbbank " + temp_ + "/banks.csv", &out), 0) << out;
  ASSERT_EQ(Admin("-C " + dir_ + " tables", &out), 0) << out;
  // The added newline lets the search match a table on the first line too. It also shifts
  // positions by one, so `at` is where the name starts in `out`, and 7 more skips "cbbank" and its
  // tab. For a first line, at is 0 and the file name starts at 7.
  size_t at = ("\n" + out).find("\ncbbank\t");
  ASSERT_NE(at, std::string::npos) << out;
  size_t from = at + 7;
  std::string table = out.substr(from, out.find('\t', from) - from);
  // Goes through plain SQL, so the table changes while the catalogue keeps its record of the
  // column.
  ASSERT_EQ(Admin("-C " + dir_ + " sql", &out, "ALTER TABLE \"" + table + "\" DROP COLUMN currency;\n"),
            0)
      << out;

  // Pending changes are no failure: --check lists them and still exits with 0.
  EXPECT_EQ(Admin("-C " + dir_ + " upgrade --check", &out), 0) << out;
  EXPECT_EQ(out, table +
                     " (cbbank): column currency is missing from the database table: added again "
                     "(its values are empty)\n(checked only: nothing was changed)\n");
  // The commands that only read change nothing: the column stays missing
  // for the next check to list.
  for (const char* reading : {"dump cbbank", "tables", "syskey get RWDICTDD"}) {
    EXPECT_EQ(Admin("-C " + dir_ + " " + reading, &out), 1) << reading;
    EXPECT_NE(out.find("not up to date with this release, so it is not read (nothing was "
                       "changed)"),
              std::string::npos)
        << out;
  }
  // The same finding again proves that none of the three refused reading commands repaired the
  // table on the way.
  EXPECT_EQ(Admin("-C " + dir_ + " upgrade --check", &out), 0) << out;
  EXPECT_NE(out.find("column currency is missing"), std::string::npos) << out;
  EXPECT_EQ(Admin("-C " + dir_ + " upgrade", &out), 0) << out;
  EXPECT_EQ(Admin("-C " + dir_ + " dump cbbank", &out), 0) << out;
  EXPECT_NE(out.find("\nB1,First,,"), std::string::npos) << out;
  EXPECT_NE(out.find("\nB2,Second,,"), std::string::npos) << out;
  // The header must not end in currency: the column returns to its defined place, although it was
  // the last one added to the table.
  EXPECT_EQ(out.find("currency\n"), std::string::npos);
  EXPECT_EQ(Admin("-C " + dir_ + " upgrade --check", &out), 0) << out;
  EXPECT_EQ(out.find("missing"), std::string::npos) << out;
}

TEST_F(AdminToolTest, UpgradesACompanyOfAnOlderRelease) {
  const std::string head = "table upgtest\nfile upgtest.m\ndirkey WORKDD\n";
  // The figures after a column's name are type, offset and length. code fills bytes 0 to 7 and qty
  // bytes 8 to 11 of a 40-byte row.
  const std::string old_def = head +
                              "reclen 40\ncolumn code 1 0 8\ncolumn qty 52 8 4\n"
                              "key by_code unique code\nkey by_qty duplicates qty\n";
  // note (bytes 12 to 31) would fit the old row, but extra starts at byte 40, just past its end,
  // so the row must grow to 60. by_qty is left out to make the upgrade drop a key.
  const std::string new_def = head +
                              "reclen 60\ncolumn code 1 0 8\ncolumn qty 52 8 4\n"
                              "column note 1 12 20\ncolumn extra 1 40 10\n"
                              "key by_code unique code\n";
  // Leaves out qty, which holds values in the loaded rows; this is the lossy change that must be
  // refused.
  const std::string drop_def = head + "reclen 40\ncolumn code 1 0 8\nkey by_code unique code\n";
  const std::string new_table =
      "table upgnew\nfile upgnew.m\ndirkey WORKDD\nreclen 8\ncolumn code 1 0 8\n"
      "key by_code unique code\n";
  ASSERT_TRUE(tptest::MakeResourceHome(temp_ + "/old", {{"upgtest.def", old_def}}));
  ASSERT_TRUE(tptest::MakeResourceHome(temp_ + "/new",
                                       {{"upgtest.def", new_def}, {"upgnew.def", new_table}}));
  ASSERT_TRUE(tptest::MakeResourceHome(temp_ + "/drop", {{"upgtest.def", drop_def}}));
  // Builds the environment prefix for Admin, with the blank it needs at the end. Switching homes
  // lets one build of the tool stand for several releases.
  auto home = [&](const char* which) { return "TALLYPORT_HOME=" + temp_ + "/" + which + " "; };
  std::string out;
  ASSERT_EQ(Admin("init " + dir_, &out, "", home("old")), 0) << out;
  WriteFile(temp_ + "/rows.csv", "code,qty\nA1,1\nB2,2\n");
  ASSERT_EQ(Admin("-C " + dir_ + " load upgtest " + temp_ + "/rows.csv", &out, "", home("old")), 0)
      << out;

  // Compared as a whole, so the order counts: changes to existing tables, then the dictionary,
  // then new tables.
  const std::string changes =
      "work/upgtest.m (upgtest): new column note (text, offset 12, length 20)\n"
      "work/upgtest.m (upgtest): new column extra (text, offset 40, length 10)\n"
      "work/upgtest.m (upgtest): row length from 40 to 60\n"
      "work/upgtest.m (upgtest): key by_qty dropped\n"
      "dictionary: 8 table definitions loaded\n"
      "new table work/upgnew.m (upgnew)\n";
  EXPECT_EQ(Admin("-C " + dir_ + " upgrade --check", &out, "", home("new")), 0) << out;
  EXPECT_EQ(out, changes + "(checked only: nothing was changed)\n");
  // The old definitions still read the table without complaint, which shows that --check left it
  // as it was.
  EXPECT_EQ(Admin("-C " + dir_ + " dump upgtest", &out, "", home("old")), 0) << out;
  EXPECT_EQ(out, "code,qty\nA1,1\nB2,2\n");

  const std::string refused = "table work/upgtest.m (upgtest): column qty would be removed";
  EXPECT_EQ(Admin("-C " + dir_ + " upgrade", &out, "", home("drop")), 1);
  EXPECT_EQ(out, "tallyport-admin: cannot upgrade the company database (nothing was changed): " +
                     refused + "\n");
  // A command that writes tries the upgrade first, so it fails with the same reason as "upgrade".
  // The dump below only reads and therefore reports that the company is out of date.
  EXPECT_EQ(Admin("-C " + dir_ + " syskey set UPGTEST 1", &out, "", home("drop")), 1);
  EXPECT_NE(out.find(refused), std::string::npos) << out;
  EXPECT_EQ(Admin("-C " + dir_ + " dump upgtest", &out, "", home("drop")), 1);
  EXPECT_NE(out.find("not up to date with this release"), std::string::npos) << out;
  // A program run refuses the same way, before the program starts.
  std::string cmd = home("drop") + "TALLYPORT_COMPANY=" + dir_ + " " + TP_BINARY_DIR +
                    "/tallyport cb:cbpmtif 'NONE*.TXT' 2>&1";
  // Admin can only start tallyport-admin, so its pipe handling is repeated here for the main
  // program.
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  // `out` still holds the text of the last Admin call, and the loop below only appends.
  out.clear();
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
  EXPECT_NE(out.find("The company database cannot be upgraded to this release (nothing was "
                     "changed): " +
                     refused),
            std::string::npos)
      << out;

  // Reading it with today's definitions changes nothing; a command that
  // writes upgrades it first.
  EXPECT_EQ(Admin("-C " + dir_ + " dump upgtest", &out, "", home("new")), 1) << out;
  // The list is still complete, so neither the refused upgrades nor the refused dump left part of
  // the work done.
  EXPECT_EQ(Admin("-C " + dir_ + " upgrade --check", &out, "", home("new")), 0) << out;
  EXPECT_EQ(out, changes + "(checked only: nothing was changed)\n");
  EXPECT_EQ(Admin("-C " + dir_ + " syskey set UPGTEST 1", &out, "", home("new")), 0) << out;
  EXPECT_EQ(Admin("-C " + dir_ + " dump upgtest", &out, "", home("new")), 0) << out;
  // The old rows keep their qty, and the two new text columns start out empty.
  EXPECT_EQ(out, "code,qty,note,extra\nA1,1,,\nB2,2,,\n");
  EXPECT_EQ(Admin("-C " + dir_ + " dump upgnew", &out, "", home("new")), 0) << out;
  // A header with no rows: the new table exists and is empty.
  EXPECT_EQ(out, "code\n");
  EXPECT_EQ(Admin("-C " + dir_ + " upgrade", &out, "", home("new")), 0) << out;
  EXPECT_EQ(out, "the company database is up to date\n");
  // The upgrade was set off by "syskey set", not by "upgrade", and must still be written to the
  // company's run log.
  std::ifstream log(dir_ + "/log/run.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(
      text.str().find("Company database upgraded: work/upgtest.m (upgtest): new column note (text, "
                      "offset 12, length 20)"),
      std::string::npos)
      << text.str();
}

}  // namespace
