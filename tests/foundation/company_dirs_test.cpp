// Company directories and company checks: paths of tables and directories in
// the current and another company, the directory cache, other-company opens,
// module checks, system keys of another company, the purchase-order company
// list and the department level.
#include "foundation/company_dirs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "fixtures/company.h"
#include "foundation/nl_validation.h"
#include "foundation/systemkeys.h"
#include "framework/browse_db.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "framework/user.h"
#include "scripted_keys.h"
#include "table/catalogue.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::AbortText;
using tptest::Msg;

// The current company is "MAIN"; "OTHER" is a second company with directory
// keys of its own, "ASLEEP" the same directory listed as an inactive company.
class CompanyDirsTest : public tptest::TableEngineTest {
 protected:
  // OTHER differs from MAIN in its PLFILESDD directory, which lets a path tell which company it
  // was built for. ASLEEP shares OTHER's directory and modules and is merely inactive. MAIN is
  // made current again after the second company is created, because system keys are written to the
  // current company.
  void SetUp() override {
    TableEngineTest::SetUp();
    if (IsSkipped()) return;
    company_dirs_reset_caches();
    main_ = company().dir();
    other_company_ = std::make_unique<tptest::TestCompany>(engine());
    ASSERT_TRUE(other_company_->ok()) << other_company_->error();
    other_ = other_company_->dir();
    company().MakeCurrent();
    std::ofstream list(main_ + "/companies.conf");
    list << "[MAIN]\ndirectory = " << main_ << "\ntitle = Main company\n"
         << "modules = ce nl op pl po sl\n"
         << "[OTHER]\ndirectory = " << other_ << "\ntitle = Other company\nmodules = op sl\n"
         << "[ASLEEP]\ndirectory = " << other_ << "\nactive = N\nmodules = op sl\n";
    // The list is closed first so that its text is on disk before the keys below are written and
    // companies are looked up.
    list.close();
    SetIn(other_, "PLFILESDD", "plother/");
    SetIn(other_, "OP_INSTAL", "YES");
    Set("OP_INSTAL", "YES");
  }
  // The run is ended while both companies still exist, and only then is the second one removed.
  // MAIN is made current again before the base class clears up. A skipped test never got a second
  // company, so only the base teardown applies.
  void TearDown() override {
    if (IsSkipped()) return TableEngineTest::TearDown();
    company().MakeCurrent();
    fw::db_end_of_run(true);
    other_company_.reset();
    company().MakeCurrent();
    TableEngineTest::TearDown();
  }

  static void Set(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0);
  }
  // Sets a system key of the company in `dir`.
  void SetIn(const std::string& dir, const char* name, const char* value) {
    // syskey_write has no company argument and works on the current one, hence the switch there
    // and back. EXPECT rather than ASSERT lets a failed write still reach MakeCurrent; otherwise
    // the rest of the test would run in the wrong company.
    fw::set_company_dir(dir);
    EXPECT_EQ(fw::syskey_write(name, value), 0);
    company().MakeCurrent();
  }
  // Writes a narrative-type row "<type>" into "cenatype.m" of the company in
  // `dir`, so that a read tells the companies apart.
  void MarkTable(const std::string& dir, const char* type) {
    const std::string path = dir + "/cefiles/cenatype.m";
    // The table is opened by its full path, so the current company does not have to change.
    const int handle = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
    ASSERT_GE(handle, 0);
    char row[20] = {};
    std::snprintf(row, sizeof row, "%s", type);
    ASSERT_EQ(fw::dbi_write(handle, row, sizeof row), 1);
    fw::dbi_close(handle);
  }
  // The first narrative type read through `handle`.
  static std::string FirstType(int handle) {
    char key[32] = {};
    char row[20] = {};
    // A failed read gives a text of its own, so it cannot be mistaken for a row of either company.
    // The type is taken from at most the first 4 bytes.
    if (!fw::dbi_read(handle, fw::kReadFirst, key, 1, 0, row, sizeof row)) return "<none>";
    return std::string(row, strnlen(row, 4));
  }
  static std::string Details(const char* code) {
    // The string keeps the full record length, NULs included, because the company checks take the
    // whole record and not just its first text.
    std::string record(fw::kCompanyRecordLength, '\0');
    EXPECT_EQ(fw::CompanyDetails(code, record.data()), 1) << code;
    return record;
  }
  static std::string Resolve(const char* company, const char* name, int is_directory,
                             const char* table = "") {
    // co_resolve can write the current company's code back into its argument, so it gets a
    // writable copy. The path starts as "unchanged" to expose a call that reports success without
    // setting it.
    char code[kCoCodeSize];
    std::snprintf(code, sizeof code, "%s", company);
    std::string path = "unchanged";
    if (!co_resolve(code, name, is_directory, &path, nullptr, table)) return "<refused>";
    return path;
  }

  std::string main_;
  std::string other_;
  std::unique_ptr<tptest::TestCompany> other_company_;
};

TEST_P(CompanyDirsTest, ResolvesPathsInTheCurrentCompany) {
  char code[kCoCodeSize] = "";
  std::string path;
  // Success is -1 and refusal is 0. With is_directory set, the name is appended to the company
  // directory as it stands; without it, the name is a system key whose value supplies the
  // directory, as with PLFILESDD below. An empty code and a null one both mean the current
  // company.
  EXPECT_EQ(co_resolve(code, "import", 1, &path, nullptr, ""), -1);
  EXPECT_STREQ(code, "MAIN") << "the current company's code is copied back";
  EXPECT_EQ(path, main_ + "/import");
  EXPECT_EQ(co_resolve(nullptr, "PLFILESDD", 0, &path, nullptr, ""), -1);
  EXPECT_EQ(path, main_ + "/plfiles/");

  struct Case {
    const char* table;
    const char* relative;
  };
  // The first two letters of a table name choose the module directory. Names such as "cbbatch.m"
  // and "x" have none among the cached directories and lie directly in the company directory.
  const Case cases[] = {
      {"plsupp.m", "plfiles/plsupp.m"}, {"nlpocom.m", "nlfiles/nlpocom.m"},
      {"slcust.m", "slfiles/slcust.m"}, {"cecaldr.m", "cefiles/cecaldr.m"},
      {"poinvh.m", "pofiles/poinvh.m"}, {"ophead.m", "opfiles/ophead.m"},
      {"stock.m", "stfiles/stock.m"},   {"bmwoh.m", "bmfiles/bmwoh.m"},
      {"cbbatch.m", "cbbatch.m"},       {"x", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Resolve("", nullptr, 0, c.table), main_ + "/" + c.relative) << c.table;
    // co_module_dir is given no company and answers for the one last resolved, here the current
    // one through the Resolve call above.
    EXPECT_STREQ(co_module_dir(c.table), c.relative) << c.table;
  }
  EXPECT_STREQ(co_dir_of_key("NLFILESDD"), "nlfiles/");
  EXPECT_STREQ(co_dir_of_key("CBFILESDD"), "");
}

TEST_P(CompanyDirsTest, ResolvesPathsInAnotherCompany) {
  std::string path;
  EXPECT_EQ(co_table_path("OTHER", "PLFILESDD", &path), -1);
  EXPECT_EQ(path, other_ + "/plother/");
  // After OTHER has been resolved the same question gives OTHER's directory, although MAIN is
  // still the current company.
  EXPECT_STREQ(co_module_dir("plsupp.m"), "plother/plsupp.m");
  EXPECT_EQ(co_path("OTHER", "import/plinv", &path), -1);
  EXPECT_EQ(path, other_ + "/import/plinv");
  // A directory key outside the cached eight is read from the company.
  EXPECT_EQ(co_table_path("OTHER", "CBFILESDD", &path), -1);
  EXPECT_EQ(path, other_ + "/cbfiles/");
  // An unknown key also empties the path, so the result of the previous call cannot be taken for
  // an answer.
  EXPECT_EQ(co_table_path("OTHER", "NOSUCHDD", &path), 0);
  EXPECT_EQ(path, "");
}

TEST_P(CompanyDirsTest, AnUnknownCompanyIsNeverResolved) {
  EXPECT_EQ(Resolve("NOPE", nullptr, 0, "plsupp.m"), "<refused>");
  EXPECT_EQ(Resolve("NOPE", "PLFILESDD", 0), "<refused>");
  // ... nor does it disturb the cache.
  EXPECT_EQ(Resolve("", nullptr, 0, "plsupp.m"), main_ + "/plfiles/plsupp.m");
  EXPECT_EQ(Resolve("NOPE", "import", 1), "<refused>");
  // The refused company must not have replaced the cached directories: the answer is still that of
  // MAIN, resolved before it.
  EXPECT_STREQ(co_module_dir("plsupp.m"), "plfiles/plsupp.m");
}

TEST_P(CompanyDirsTest, TheSameCompanyAskedTwiceReadsItsKeysOnce) {
  EXPECT_EQ(Resolve("OTHER", nullptr, 0, "plsupp.m"), other_ + "/plother/plsupp.m");
  // The key changes behind the cache, so the next call must still answer plother/. Only one
  // company is cached at a time: resolving MAIN pushes OTHER out, and the following request reads
  // plnew/.
  SetIn(other_, "PLFILESDD", "plnew/");
  EXPECT_EQ(Resolve("OTHER", nullptr, 0, "plsupp.m"), other_ + "/plother/plsupp.m");
  // Another company refills the cache; asking again reads the new value.
  EXPECT_EQ(Resolve("MAIN", nullptr, 0, "plsupp.m"), main_ + "/plfiles/plsupp.m");
  EXPECT_EQ(Resolve("OTHER", nullptr, 0, "plsupp.m"), other_ + "/plnew/plsupp.m");
}

TEST_P(CompanyDirsTest, APermitRoutineMayRefuseAnotherCompany) {
  char code[kCoCodeSize] = "OTHER";
  std::string path;
  // No purchase-order list key is set yet, so co_permitted refuses OTHER. Without a permit routine
  // the same company resolves, as the earlier tests show.
  EXPECT_EQ(co_resolve(code, nullptr, 0, &path, co_permitted, "plsupp.m"), 0);
  code[0] = '\0';
  EXPECT_EQ(co_resolve(code, nullptr, 0, &path, co_permitted, "plsupp.m"), -1)
      << "the current company needs no permit";
  // The permitted list is kept after its first reading, so the new key counts only once the caches
  // are reset.
  Set("POPLCOMP01", "OTHER");
  company_dirs_reset_caches();
  // The code must be filled in again, since the call for the current company wrote MAIN into it.
  std::snprintf(code, sizeof code, "OTHER");
  EXPECT_EQ(co_resolve(code, nullptr, 0, &path, co_permitted, "plsupp.m"), -1);
  EXPECT_EQ(path, other_ + "/plother/plsupp.m");
}

TEST_P(CompanyDirsTest, OpensTheTableOfTheCompanyAsked) {
  MarkTable(main_, "AAA");
  MarkTable(other_, "BBB");
  // The handle starts at -7, which is neither a valid handle nor the -1 of a failed open, so a
  // call that leaves it alone is noticed.
  int handle = -7;
  EXPECT_GE(co_open_table("", nullptr, "cenatype.m", fw::kOpenRead, &handle, 1, 0), 0);
  EXPECT_EQ(file_other_company(), 0);
  EXPECT_EQ(FirstType(handle), "AAA");
  fw::dbi_close(handle);

  // Both ways of opening must keep the same contract: the return value, the handle and the error
  // code agree, and the row read is OTHER's.
  for (int direct : {0, 1}) {
    SCOPED_TRACE(direct);
    handle = -7;
    const int status =
        co_open_table("OTHER", nullptr, "cenatype.m", fw::kOpenRead, &handle, 1, direct);
    EXPECT_EQ(status, handle);
    EXPECT_EQ(*fw::Geterrcode(), handle);
    EXPECT_EQ(file_other_company(), 0) << "other-company mode ends with the open";
    EXPECT_EQ(FirstType(handle), "BBB");
    fw::dbi_close(handle);
  }
}

TEST_P(CompanyDirsTest, OpenFailuresAreFatalOrReported) {
  int handle = -7;
  // The argument after the handle decides what a failure does. With 0 the call returns a negative
  // status and sets the handle to -1; with 1 it ends the run with a message, which AbortText
  // catches.
  EXPECT_EQ(co_open_table("NOPE", nullptr, "cenatype.m", fw::kOpenRead, &handle, 0, 0), -1);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(*fw::Geterrcode(), -1);
  EXPECT_EQ(AbortText([&] { co_open_table("NOPE", nullptr, "cenatype.m", 0, &handle, 1, 0); }),
            Msg("missing_company", "NOPE"));
  EXPECT_EQ(co_open_table("OTHER", co_permitted, "cenatype.m", 0, &handle, 0, 0), -1)
      << "refused by the permit routine";

  // Here the company is found but the table is not, so the fatal form names both the company and
  // the table instead of reporting a missing company.
  EXPECT_LT(co_open_table("OTHER", nullptr, "zzmissing.m", 0, &handle, 0, 0), 0);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(AbortText([&] { co_open_table("OTHER", nullptr, "zzmissing.m", 0, &handle, 1, 0); }),
            Msg("file_missing_from_co", "OTHER", "zzmissing.m"));
}

TEST_P(CompanyDirsTest, SystemKeyTableOfADirectory) {
  int handle = -7;
  EXPECT_EQ(co_sysdir_open(other_.c_str(), &handle, 0), 1);
  char value[32];
  // The value identifies the directory: plother/ is set only in OTHER, while MAIN stays current
  // throughout.
  EXPECT_EQ(fw::t_rdsys(handle, "PLFILESDD", value, 1), 1);
  EXPECT_STREQ(value, "plother/");
  fw::dbi_close(handle);
  // A directory that does not exist gives 0 and a handle of -1, with no abort when the last
  // argument is 0.
  EXPECT_EQ(co_sysdir_open((main_ + "/nowhere").c_str(), &handle, 0), 0);
  EXPECT_EQ(handle, -1);
}

TEST_P(CompanyDirsTest, PurchaseOrderCompanyList) {
  // The list is made of the keys that begin with POPLCOMP, with or without a suffix. A company may
  // appear twice, and trailing blanks in a value do not count. POPLCOMQ differs in its last letter
  // and must not be taken in.
  Set("POPLCOMP", "OTHER");
  Set("POPLCOMP2", "OTHER");
  Set("POPLCOMPZ", "THIRD  ");
  Set("POPLCOMQ", "FOURTH");  // not of the list
  // The current company is permitted without being listed, whether it is asked for by its code or
  // by an empty one.
  EXPECT_EQ(co_permitted("MAIN"), 1);
  EXPECT_EQ(co_permitted(""), 1);
  EXPECT_EQ(co_permitted("OTHER"), 1);
  EXPECT_EQ(co_permitted("THIRD"), 1);
  EXPECT_EQ(co_permitted("FOURTH"), 0);
  EXPECT_EQ(co_permitted("NOPE"), 0);
  Set("POPLCOMP3", "NOPE");
  EXPECT_EQ(co_permitted("NOPE"), 0) << "the list is read once";
}

TEST_P(CompanyDirsTest, ModulesInstalledInACompany) {
  const std::string main_details = Details("MAIN");
  const std::string other_details = Details("OTHER");
  const std::string asleep = Details("ASLEEP");
  // A module counts as installed when the company is active, its module list names the module and
  // its own install key says so. The checks below take away one of these at a time.
  EXPECT_EQ(co_op_installed(other_details.c_str()), 1);
  EXPECT_EQ(co_module_installed(other_details.c_str(), "OP"), 1);
  EXPECT_EQ(co_sl_installed(other_details.c_str()), 0) << "SL_INSTAL is missing";
  // This is the reverse of the SL case: the install key is present but the module list lacks st.
  SetIn(other_, "ST_INSTAL", "YES");
  EXPECT_EQ(co_st_installed(other_details.c_str()), 0) << "not among its modules";
  EXPECT_EQ(co_op_installed(asleep.c_str()), 0) << "inactive";
  EXPECT_EQ(co_op_installed(main_details.c_str()), 1);

  // The key has to be set before the first permit question of the test, because the list is then
  // kept. Being listed is not enough for OTHER, whose modules do not include po.
  Set("POPLCOMP1", "OTHER");
  EXPECT_EQ(co_po_permitted(main_details.c_str()), 1);
  EXPECT_EQ(co_po_permitted(other_details.c_str()), 0) << "no module po";
}

TEST_P(CompanyDirsTest, CompanyChecksOpenTablesOrWarn) {
  MarkTable(other_, "BBB");
  // Each warning waits for a key, so the script holds enough ENTERs for the failing checks.
  tptest::ScriptedKeys keys({"<ENTER>", "<ENTER>", "<ENTER>", "<ENTER>"});
  const int handle = company_check_op("OTHER", "cenatype.m", -1);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(FirstType(handle), "BBB");
  fw::dbi_close(handle);

  // The three failures have different causes and must give different messages: a module not
  // installed, an unknown company, and a table missing from a valid company.
  EXPECT_EQ(company_check_sl("OTHER", "cenatype.m", -1), -1);
  EXPECT_TRUE(keys.Shows(Msg("invalid_company_sl", "OTHER")));
  EXPECT_EQ(company_check_op("NOPE", "cenatype.m", -1), -1);
  EXPECT_TRUE(keys.Shows(Msg("invalid_company_sop", "NOPE")));
  EXPECT_EQ(company_check_op("OTHER", "zzmissing.m", -1), -1);
  EXPECT_TRUE(keys.Shows(Msg("file_missing_from_co", "OTHER", "zzmissing.m")));
  // The transcript is saved so that the silent call can be shown to add nothing to it.
  const std::string before = keys.Transcript();
  EXPECT_EQ(company_check_op("NOPE", "cenatype.m", 0), -1);
  EXPECT_EQ(keys.Transcript(), before) << "silent without the message flag";
}

TEST_P(CompanyDirsTest, SystemKeysOfAnotherCompany) {
  SetIn(other_, "COLOUR", "BLUE");
  char value[32] = "";
  // The answer is -1 for a key that was found and 0 otherwise. COLOUR exists only in OTHER, so
  // asking MAIN shows that the company named is the one read.
  EXPECT_EQ(company_key_check("OTHER", "COLOUR", value, 0), -1);
  EXPECT_STREQ(value, "BLUE");
  EXPECT_EQ(company_key_check("MAIN", "COLOUR", value, 0), 0);

  tptest::ScriptedKeys keys({"<ENTER>", "<ENTER>"});
  EXPECT_EQ(company_key_check("OTHER", "NOSUCHKEY", value, -1), 0);
  EXPECT_TRUE(keys.Shows(Msg("company_key_missing", "NOSUCHKEY", "OTHER")));
  // An unknown company is reported as a missing sysdir.m, the table its keys would have come from.
  EXPECT_EQ(company_key_check("NOPE", "COLOUR", value, -1), 0);
  EXPECT_TRUE(keys.Shows(Msg("file_missing_from_co", "NOPE", "sysdir.m")));
}

TEST_P(CompanyDirsTest, MultiCompanyCosting) {
  struct Case {
    const char* multcomp;
    const char* trcost;
    const char* amendcst;
    int answer;
  };
  // The answer is yes only with STMULTCOMP and OPTRCOST at YES and OPAMENDCST not at YES; an empty
  // OPAMENDCST passes like NO.
  const Case cases[] = {
      {"YES", "YES", "NO", -1}, {"YES", "YES", "", -1}, {"YES", "YES", "YES", 0},
      {"NO", "YES", "NO", 0},   {"YES", "NO", "NO", 0},
  };
  for (const Case& c : cases) {
    Set("STMULTCOMP", c.multcomp);
    Set("OPTRCOST", c.trcost);
    Set("OPAMENDCST", c.amendcst);
    // No cache reset is needed between the cases: the answer changes as soon as the keys do,
    // unlike the department level below.
    EXPECT_EQ(multi_company_costing_ok(0), c.answer)
        << c.multcomp << " " << c.trcost << " " << c.amendcst;
  }
  tptest::ScriptedKeys keys({"<ENTER>"});
  // The keys of the last case are still in force, so this call is refused again, now with the
  // message flag set.
  EXPECT_EQ(multi_company_costing_ok(-1), 0);
  EXPECT_TRUE(keys.Shows(Msg("invalid_combination")));
}

TEST_P(CompanyDirsTest, DepartmentLevel) {
  EXPECT_EQ(po_dept_level(), -1) << "missing key";
  // "1" to "3" give the levels 0 to 2 and everything else gives -1. The value "22" shows that the
  // whole text counts and not just its first character.
  const std::pair<const char*, int> cases[] = {
      {"1", 0}, {"2", 1}, {"3", 2}, {"4", -1}, {"0", -1}, {"", -1}, {"22", -1},
  };
  for (const auto& [value, level] : cases) {
    Set("PODEPTCODE", value);
    // The level is kept after the first reading, so without this reset each case would see the
    // answer of the one before.
    company_dirs_reset_caches();
    EXPECT_EQ(po_dept_level(), level) << value;
  }
  Set("PODEPTCODE", "2");
  company_dirs_reset_caches();
  EXPECT_EQ(po_dept_level(), 1);
  Set("PODEPTCODE", "3");
  EXPECT_EQ(po_dept_level(), 1) << "read once";
}

TEST_P(CompanyDirsTest, BrowsesTheCompanies) {
  // The browse is fed from the rows of workdir.m, so the records of both companies are copied
  // there first and the table is closed before browsing.
  const int handle = fw::dbi_open((main_ + "/workdir.m").c_str(), fw::kOpenUpdate);
  ASSERT_GE(handle, 0);
  for (const char* code : {"MAIN", "OTHER"}) {
    ASSERT_EQ(fw::dbi_write(handle, Details(code).data(), fw::kCompanyRecordLength), 1);
  }
  fw::dbi_close(handle);
  fw::use_db_browse_source();

  char code[kCoCodeSize] = "";
  {
    // DOWN moves from MAIN to the second row and F9 chooses it, which returns -1 and fills in the
    // code.
    tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
    EXPECT_EQ(co_dir_browse(code, nullptr), -1);
    EXPECT_STREQ(code, "OTHER");
    EXPECT_TRUE(keys.Shows("Other company"));
  }
  {
    tptest::ScriptedKeys keys({"<F1>"});
    // Leaving with F1 returns 0 and keeps the code the caller already had.
    EXPECT_EQ(co_dir_browse(code, nullptr), 0);
    EXPECT_STREQ(code, "OTHER");
  }
  {
    tptest::ScriptedKeys keys({"<F9>"});
    // The filter keeps only rows whose company code begins with M, so F9 alone chooses MAIN even
    // though the code came in as OTHER.
    EXPECT_EQ(co_dir_browse(code, [](const char* row) { return row[0] == 'M' ? 1 : 0; }), -1);
    EXPECT_STREQ(code, "MAIN");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, CompanyDirsTest, tptest::AllEngines(), tptest::EngineParamName);

// Two companies whose directories are 4,000 characters long: every path this
// unit gives out is whole, and the tables and keys it names are reached.
class CompanyDirsLongPathTest : public ::testing::TestWithParam<tptest::Engine> {
 protected:
  static constexpr size_t kLength = 4000;
  // The companies are created here with a directory length, so this fixture does not use the
  // company of the other one. An engine that is not available skips the test instead of failing
  // it. The keys and the marker row go into OTHER while it is current, and MAIN is current again
  // at the end.
  void SetUp() override {
    company_dirs_reset_caches();
    main_company_ = std::make_unique<tptest::TestCompany>(GetParam(), "", "sql", kLength);
    if (main_company_->skipped()) GTEST_SKIP() << main_company_->error();
    ASSERT_TRUE(main_company_->ok()) << main_company_->error();
    other_company_ = std::make_unique<tptest::TestCompany>(GetParam(), "", "sql", kLength);
    ASSERT_TRUE(other_company_->ok()) << other_company_->error();
    main_ = main_company_->dir();
    other_ = other_company_->dir();
    // The lengths are checked first; with shorter directories the test would pass without proving
    // anything about long paths.
    ASSERT_GE(main_.size(), kLength);
    ASSERT_GE(other_.size(), kLength);
    main_company_->MakeCurrent();
    std::ofstream list(main_ + "/companies.conf");
    list << "[MAIN]\ndirectory = " << main_ << "\nmodules = nl op pl\n"
         << "[OTHER]\ndirectory = " << other_ << "\nmodules = nl op pl\n";
    list.close();
    fw::set_company_dir(other_);
    ASSERT_EQ(fw::syskey_write("PLFILESDD", "plother/"), 0);
    ASSERT_EQ(fw::syskey_write("OP_INSTAL", "YES"), 0);
    const int handle = fw::dbi_open((other_ + "/cefiles/cenatype.m").c_str(), fw::kOpenUpdate);
    ASSERT_GE(handle, 0);
    char row[20] = "BBB";
    ASSERT_EQ(fw::dbi_write(handle, row, sizeof row), 1);
    fw::dbi_close(handle);
    main_company_->MakeCurrent();
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when either company may be absent. The
    // run is ended only if MAIN was really created, and before its directory goes.
    if (main_company_ != nullptr && main_company_->ok()) {
      main_company_->MakeCurrent();
      fw::db_end_of_run(true);
    }
    other_company_.reset();
    main_company_.reset();
  }

  std::unique_ptr<tptest::TestCompany> main_company_, other_company_;
  std::string main_, other_;
};

TEST_P(CompanyDirsLongPathTest, PathsTablesAndKeysOfBothCompanies) {
  char code[kCoCodeSize] = "";
  std::string path;
  EXPECT_EQ(co_resolve(code, "import", 1, &path, nullptr, ""), -1);
  EXPECT_STREQ(code, "MAIN");
  EXPECT_EQ(path, main_ + "/import");
  // The code now holds MAIN, written back by the call above, so this time the company is asked for
  // by name.
  EXPECT_EQ(co_resolve(code, nullptr, 0, &path, nullptr, "plsupp.m"), -1);
  EXPECT_EQ(path, main_ + "/plfiles/plsupp.m");
  // These calls cover both sources of a directory, the cached keys and one read from the company
  // itself, each joined to a long path.
  EXPECT_EQ(co_table_path("OTHER", "PLFILESDD", &path), -1);
  EXPECT_EQ(path, other_ + "/plother/");
  EXPECT_EQ(co_path("OTHER", "import/plinv", &path), -1);
  EXPECT_EQ(path, other_ + "/import/plinv");
  EXPECT_EQ(co_table_path("OTHER", "CBFILESDD", &path), -1);
  EXPECT_EQ(path, other_ + "/cbfiles/");

  int handle = -1;
  EXPECT_EQ(co_sysdir_open(other_.c_str(), &handle, 0), 1);
  fw::dbi_close(handle);
  char value[kSysdirValueLength + 1] = "";
  EXPECT_EQ(company_key_check("OTHER", "PLFILESDD", value, 0), -1);
  EXPECT_STREQ(value, "plother/");

  handle = -1;
  // The open is not fatal, so a path that was cut short would fail this line instead of ending the
  // run. The row BBB then proves that the right table was reached.
  EXPECT_GE(co_open_table("OTHER", nullptr, "cenatype.m", fw::kOpenRead, &handle, 0, 0), 0);
  char key[32] = {};
  char row[20] = {};
  ASSERT_EQ(fw::dbi_read(handle, fw::kReadFirst, key, 1, 0, row, sizeof row), 1);
  EXPECT_STREQ(row, "BBB");
  fw::dbi_close(handle);

  std::string details(fw::kCompanyRecordLength, '\0');
  ASSERT_EQ(fw::CompanyDetails("OTHER", details.data()), 1);
  EXPECT_EQ(co_op_installed(details.data()), 1);

  nl_valid_ctx ctx{};
  nl_files_open_co("OTHER", &ctx, 1);
  // The nominal files context holds its directory as a whole path too. It is closed again before
  // the test goes on, so that its tables do not stay open.
  EXPECT_EQ(ctx.nl_dir, other_ + "/nlfiles/");
  nl_files_close(&ctx);

  // The master data directory's tables (the company list, table 25).
  EXPECT_EQ(std::string(FilePrefix(25)), main_ + "/");
}

INSTANTIATE_TEST_SUITE_P(Engines, CompanyDirsLongPathTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
