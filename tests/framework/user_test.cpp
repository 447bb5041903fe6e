/*
 * Checks how the framework answers for user, group, layout, company, access and numbered
 * customisations from variables and from files. The cases write tallyport.conf, companies.conf or
 * access.conf below company(), make a directory current with set_company_dir, and then ask the fw
 * functions. The framework keeps what it has read, so a rewritten tallyport.conf is followed by
 * set_company_dir and a rewritten access.conf by forget_access_rules. Variables belong to the
 * whole process, so a test that sets one unsets it before it ends, or later tests would inherit
 * it.
 */
#include "framework/user.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "framework/db.h"
#include "framework/settings.h"
#include "run_test_env.h"

namespace {

using fw_test::write_file;

class UserTest : public fw_test::RunTest {
 protected:
  // The text field of a company record at `offset`.
  static std::string field(const char* record, int offset) { return std::string(record + offset); }
};

TEST_F(UserTest, UserAndGroupComeFromTheSettings) {
  // The login name differs between machines, so the check is only that there is one.
  EXPECT_STRNE(fw::ch_getuser(), "") << "defaults to the login name";
  EXPECT_STREQ(fw::Get_ugroup(), "") << "no group unless one is set";
  setenv("TALLYPORT_USER", "ann", 1);
  setenv("TALLYPORT_GROUP", "SALES", 1);
  EXPECT_STREQ(fw::ch_getuser(), "ann");
  EXPECT_STREQ(fw::Get_ugroup(), "SALES");
  unsetenv("TALLYPORT_USER");
  unsetenv("TALLYPORT_GROUP");
  // Both variables are unset by now, so the names expected below can come only from the file.
  write_file(company() + "/tallyport.conf", "user = bob\ngroup = PURCH\n");
  fw::set_company_dir(company());
  EXPECT_STREQ(fw::ch_getuser(), "bob");
  EXPECT_STREQ(fw::Get_ugroup(), "PURCH");
}

TEST_F(UserTest, LayoutComesFromTheEnvironmentThenTheCompanyFile) {
  struct Case {
    const char* env;   // TALLYPORT_LAYOUT, null for unset
    const char* conf;  // the company file's layout line, null for none
    bool sql;
  };
  // The variable goes before the file, but an empty one counts as unset: "" with a native file
  // gives false. An unknown word such as "nativ" leaves the SQL layout on.
  const Case cases[] = {
      {nullptr, nullptr, true},     {nullptr, "native", false}, {nullptr, "sql", true},
      {"native", nullptr, false},   {"sql", "native", true},    {"", "native", false},
      {"native", "sql", false},     {"nativ", nullptr, true},
  };
  for (const Case& c : cases) {
    if (c.env != nullptr) {
      setenv("TALLYPORT_LAYOUT", c.env, 1);
    } else {
      // Clears a value that the test process may have inherited from its caller.
      unsetenv("TALLYPORT_LAYOUT");
    }
    // The file is written even when the case has no layout line, because the line from the case
    // before would otherwise still answer.
    write_file(company() + "/tallyport.conf",
               c.conf != nullptr ? std::string("layout = ") + c.conf + "\n" : "");
    fw::set_company_dir(company());
    const std::string what = std::string("env ") + (c.env ? c.env : "unset") + ", file " +
                             (c.conf ? c.conf : "none");
    EXPECT_EQ(fw::Ansisql(), c.sql) << what;
    // The cached answer must agree with the setting itself, read with the same default of sql.
    EXPECT_EQ(fw::Ansisql(), fw::setting("layout", "sql") != "native") << what;
  }
  unsetenv("TALLYPORT_LAYOUT");
}

// The layout's answer is kept with the settings: a change of the variable
// alone is seen once the settings are loaded again (a new run, another
// company), and each company answers by its own file.
TEST_F(UserTest, LayoutIsKeptWithTheSettingsUntilTheyAreLoadedAgain) {
  const std::string other = company() + "/other";
  write_file(company() + "/tallyport.conf", "layout = native\n");
  write_file(other + "/tallyport.conf", "layout = sql\n");
  unsetenv("TALLYPORT_LAYOUT");
  fw::set_company_dir(company());
  EXPECT_FALSE(fw::Ansisql());
  setenv("TALLYPORT_LAYOUT", "sql", 1);
  EXPECT_FALSE(fw::Ansisql()) << "kept until the settings are loaded again";
  // Naming the same directory again is enough to have the settings loaded afresh.
  fw::set_company_dir(company());
  EXPECT_TRUE(fw::Ansisql()) << "the variable, once loaded again";
  // Must go before the switch, or the variable would answer in place of the other company's file.
  unsetenv("TALLYPORT_LAYOUT");
  fw::set_company_dir(other);
  EXPECT_TRUE(fw::Ansisql()) << "the other company's file";
  fw::set_company_dir(company());
  EXPECT_FALSE(fw::Ansisql()) << "this company's file";
  // The file says native, so a true answer after the reset can come only from the variable.
  setenv("TALLYPORT_LAYOUT", "sql", 1);
  fw::reset_settings();
  fw::set_company_dir(company());
  EXPECT_TRUE(fw::Ansisql()) << "after the settings were reset";
  unsetenv("TALLYPORT_LAYOUT");
}

TEST_F(UserTest, CurrentCompanyIsFoundWithoutACompanyList) {
  std::string dir = company() + "/acme_trading";
  // Commas and runs of blanks both separate modules, and capitals are lowered: "NL, PL  sl" is
  // read back as "nl pl sl".
  write_file(dir + "/tallyport.conf", "title = Acme Trading Ltd\nmodules = NL, PL  sl\n");
  fw::set_company_dir(dir);
  char record[fw::kCompanyRecordLength];
  // An empty code asks for the current company, as a null one does in the tests below.
  ASSERT_EQ(fw::CompanyDetails("", record), 1);
  EXPECT_EQ(field(record, fw::kCompanyCodeOffset), "acme_trad") << "directory name, 9 characters";
  EXPECT_EQ(field(record, fw::kCompanyDirOffset), dir);
  EXPECT_EQ(record[fw::kCompanyActiveOffset], 'Y');
  EXPECT_EQ(field(record, fw::kCompanyTitleOffset), "Acme Trading Ltd");
  EXPECT_EQ(field(record, fw::kCompanyPrefixOffset), "");
  EXPECT_EQ(fw::ReadComp("acme_trad", record), 1) << "found again by its code";
  EXPECT_STREQ(fw::GetModules(nullptr), "nl pl sl");
  EXPECT_STREQ(fw::gwdtitle(), "Acme Trading Ltd");
  EXPECT_STREQ(fw::getmcor(0), "Acme Trading Ltd");
  EXPECT_EQ(fw::Get_multico(), 0);
}

TEST_F(UserTest, CompaniesComeFromTheMasterCompanyList) {
  std::string master = company() + "/master";
  std::string demo = company() + "/demo";
  // The master path is relative to the company's own directory, and company_list_path gives it
  // back with the ".." resolved.
  write_file(demo + "/tallyport.conf", "title = Demo Ltd\nmaster = ../master\n");
  write_file(company() + "/branch/tallyport.conf", "title = Branch Office\n");
  // One directory is relative and one absolute, so both forms are read. BRANCH lists neither title
  // nor modules: its title then comes from its own tallyport.conf, and its modules are the full
  // set.
  write_file(master + "/companies.conf",
             "# companies\n"
             "[DEMO]\n"
             "directory = ../demo\n"
             "modules = cb nl\n"
             "[BRANCH]\n"
             "directory = " +
                 company() +
                 "/branch\n"
                 "active = N\n");
  fw::set_company_dir(demo);
  EXPECT_EQ(fw::company_list_path(), master + "/companies.conf");
  EXPECT_EQ(fw::Get_multico(), 1);

  char record[fw::kCompanyRecordLength];
  ASSERT_EQ(fw::CompanyDetails(nullptr, record), 1);
  // The code in capitals shows that the list entry was matched by directory. A code made from the
  // directory name would be "demo".
  EXPECT_EQ(field(record, fw::kCompanyCodeOffset), "DEMO")
      << "the current company by its listed code";
  EXPECT_EQ(field(record, fw::kCompanyDirOffset), demo);

  ASSERT_EQ(fw::ReadComp("BRANCH    ", record), 1) << "blank-padded codes are found";
  EXPECT_EQ(field(record, fw::kCompanyDirOffset), company() + "/branch");
  EXPECT_EQ(record[fw::kCompanyActiveOffset], 'N');
  EXPECT_EQ(field(record, fw::kCompanyTitleOffset), "Branch Office") << "from its own settings";
  EXPECT_EQ(field(record, fw::kCompanyModulesOffset), "bm cb ce nl op pl po sl st")
      << "none listed: all";

  EXPECT_STREQ(fw::GetModules("DEMO"), "cb nl");
  EXPECT_STREQ(fw::gwdtitle("BRANCH"), "Branch Office");

  // The record still holds BRANCH with its flag 'N', so the NUL checked next shows that a failed
  // lookup wipes old contents.
  EXPECT_EQ(fw::ReadComp("NOSUCH", record), 0);
  EXPECT_EQ(record[fw::kCompanyActiveOffset], '\0') << "record cleared";
  EXPECT_STREQ(fw::GetModules("NOSUCH"), "");
  EXPECT_STREQ(fw::gwdtitle("NOSUCH"), "");
}

// A company directory longer than the record's field: the company is known
// (code, title, active flag) with the field left empty, never cut, and its
// whole directory comes from CompanyDirectory. Up to 4,000 characters.
TEST_F(UserTest, DirectoryTooLongForTheRecordIsNotCut) {
  for (size_t length : {130u, 4000u}) {
    // Grows the path by names of at most 200 characters, as common file systems refuse a single
    // name above 255. The slash is not counted in the sum, so the result can be one over: from 40
    // characters towards 130 it adds a slash and 90 letters, giving 131.
    std::string dir = company();
    while (dir.size() < length) dir += "/" + std::string(std::min<size_t>(200, length - dir.size()), 'd');
    write_file(dir + "/tallyport.conf", "title = Long\n");
    fw::set_company_dir(dir);
    char record[fw::kCompanyRecordLength];
    ASSERT_EQ(fw::CompanyDetails(nullptr, record), 1) << length;
    EXPECT_STREQ(record + fw::kCompanyDirOffset, "") << length;
    EXPECT_EQ(record[fw::kCompanyActiveOffset], 'Y');
    EXPECT_NE(record[fw::kCompanyCodeOffset], '\0');
    EXPECT_EQ(fw::CompanyDirectory(nullptr), dir);
    // The code in the record is enough to get the whole directory back, although the record's own
    // directory field is empty.
    EXPECT_EQ(fw::CompanyDirectory(record + fw::kCompanyCodeOffset), dir);
    EXPECT_STREQ(fw::gwdtitle(), "Long");
  }
  EXPECT_EQ(fw::CompanyDirectory("NOSUCH"), "");
}

// One question to the access rules: may this user use this code, with 1 for yes and 0 for no.
struct AccessCase {
  const char* file;  // null: no access.conf
  const char* user;
  int code;
  int expected;
};

TEST_F(UserTest, AccessCodesFromTheCompanyFile) {
  // A star stands for any user or any code. Code 7 for ann fits both "ann * = yes" and "*   7 =
  // no" and is allowed, while cat fits only the second and is refused.
  const char* rules =
      "ann 4 = no\n"
      "ann * = yes\n"
      "*   7 = no\n"
      "bob * = no\n";
  const AccessCase cases[] = {
      {nullptr, "ann", 4, 1},  // no file: everyone has access
      {rules, "ann", 4, 0},
      {rules, "ann", 7, 1},  // the user's own line wins
      {rules, "cat", 7, 0},
      {rules, "cat", 0, 1},  // no line: access
      {rules, "bob", 0, 0},
      {"* * = no\n", "cat", 3, 0},
      {"ann 0 = maybe\n", "ann", 0, 0},  // anything but yes refuses
  };
  for (const AccessCase& c : cases) {
    std::string path = company() + "/access.conf";
    // Without this the case with no file would find the rules left by an earlier one.
    std::filesystem::remove(path);
    if (c.file) write_file(path, c.file);
    // Rules once read are kept, so each case has to drop those of the case before.
    fw::forget_access_rules();
    setenv("TALLYPORT_USER", c.user, 1);
    EXPECT_EQ(fw::SecAccessCode(c.code, 0), c.expected)
        << (c.file ? c.file : "no file") << c.user << c.code;
  }
  unsetenv("TALLYPORT_USER");
}

TEST_F(UserTest, NumberedCustomisationsFromTheFeaturesSetting) {
  EXPECT_EQ(fw::IsProjectInstalled(370), 0);
  // The DA prefix may be in either case or absent, leading zeros do not count, and comma,
  // semicolon and blank all separate. DAX1 is no number, so customisation 1 stays off.
  setenv("TALLYPORT_FEATURES", "DA0370, 659;da0814 DAX1", 1);
  EXPECT_EQ(fw::IsProjectInstalled(370), 1);
  EXPECT_EQ(fw::IsProjectInstalled(659), 1);
  EXPECT_EQ(fw::IsProjectInstalled(814), 1);
  EXPECT_EQ(fw::IsProjectInstalled(371), 0);
  EXPECT_EQ(fw::IsProjectInstalled(1), 0);
  unsetenv("TALLYPORT_FEATURES");
}

}  // namespace
