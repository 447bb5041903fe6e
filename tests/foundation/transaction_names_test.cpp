// Transaction short names read from "trans.ini" of the company.
#include "foundation/transaction_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/company.h"
#include "foundation/scripted_keys.h"
#include "foundation/systemkeys.h"
#include "framework/files.h"

namespace tp {
namespace {

// Runs the short-name functions against a "trans.ini" in the files directory of the test company.
// Write replaces the whole file, so a test states its full content before it calls
// trans_check_shortname, trans_get_value or trans_browse; a test without Write starts with no
// file. Where a message or list appears, ScriptedKeys must exist before the call, since it
// supplies the key presses and keeps the screen text that is checked afterwards.
class TransactionNamesTest : public tptest::CompanyTest {
 protected:
  std::string Path() { return fw::evalpath(syskey_val("CEFILESDD", "00"), "trans.ini"); }
  void Write(const std::string& text) {
    // An output stream does not create missing directories, so the folder must exist before the
    // file is opened.
    std::filesystem::create_directories(std::filesystem::path(Path()).parent_path());
    std::ofstream(Path(), std::ios::trunc) << text;
  }
};

TEST_F(TransactionNamesTest, AnEmptyNameIsAcceptedWithoutTheFile) {
  EXPECT_EQ(trans_check_shortname("", "PL", 1), -1);
  // This check has to come before the next lookup, which creates the file.
  EXPECT_FALSE(std::filesystem::exists(Path()));
  // Any other name creates the missing file empty and is unknown.
  EXPECT_EQ(trans_check_shortname("ICR", "PL", 0), 0);
  EXPECT_TRUE(std::filesystem::exists(Path()));
}

TEST_F(TransactionNamesTest, SectionsAreFoundByTheirExactLine) {
  Write("[ICR]\nDESCRIPTION = \"Recharge\"\n[ICS] trailing\n[AB]\n");
  struct Case {
    const char* name;
    int result;
  } cases[] = {{"ICR", -1}, {"ICS", 0}, {"AB", 0}, {"ZZZ", 0}};
  // ICS fails because text follows its bracket; AB fails although its line is exact, so a matching
  // line alone is not enough.
  for (const Case& c : cases) EXPECT_EQ(trans_check_shortname(c.name, "", 0), c.result) << c.name;
  // With 1 as the last argument the unknown name is shown, so a key is needed to go on.
  tptest::ScriptedKeys keys({"<RETURN>"});
  EXPECT_EQ(trans_check_shortname("ZZZ", "", 1), 0);
  EXPECT_TRUE(keys.Shows("ZZZ")) << keys.Transcript();
}

TEST_F(TransactionNamesTest, ValuesComeFromTheirSection) {
  Write(
      "[ICR]\n"
      "DESCRIPTION = \"Recharge\" comment\n"
      "ACCOUNTCODE = \"first\"\n"
      "ACCOUNTCODE = \"second\"\n"
      "SHORTVAL = \"no closing quote\n"
      "[ICS]\n"
      "DESCRIPTION = \"Other\"\n");
  struct Case {
    const char* name;
    const char* value;
    const char* expected;
  } cases[] = {
      {"ICR", "DESCRIPTION", "Recharge"},
      {"ICR", "ACCOUNTCODE", "second"},        // a later line replaces an earlier one
      {"ICR", "SHORTVAL", "no closing quote"},  // 8 characters, rest of the line
      {"ICR", "MISSING", "dflt"},
      {"ICS", "DESCRIPTION", "Other"},
      {"XXX", "DESCRIPTION", "dflt"},
      {"ICR", "DESCR", "dflt"},  // neither 8 nor 11 characters long
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(trans_get_value(c.name, c.value, "dflt"), c.expected) << c.name << " " << c.value;
  }
}

TEST_F(TransactionNamesTest, TheBrowseListsEachNameOnceAndGivesTheChoice) {
  Write(
      "[ICR]\nDESCRIPTION = \"Recharge first\"\n"
      "[ICS]\nDESCRIPTION = \"Sales recharge\"\n"
      "[ICR]\nDESCRIPTION = \"Recharge again\"\n"
      "[NOD]\nOTHER = \"no description\"\n");
  // The rows are ICR and ICS, so one step down from ICR reaches ICS.
  tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
  char name[4] = "ICR";
  EXPECT_EQ(trans_browse(name), 1);
  EXPECT_STREQ(name, "ICS");
  EXPECT_TRUE(keys.Shows("Recharge first")) << keys.Transcript();
  EXPECT_FALSE(keys.Shows("Recharge again"));
  EXPECT_FALSE(keys.Shows("NOD"));
}

TEST_F(TransactionNamesTest, AnEmptyFileHasNothingToBrowse) {
  tptest::ScriptedKeys keys({"<RETURN>"});
  char name[4] = "ICR";
  EXPECT_EQ(trans_browse(name), 0);
  EXPECT_STREQ(name, "ICR");
  EXPECT_TRUE(keys.Shows("There is nothing to show")) << keys.Transcript();
}

}  // namespace
}  // namespace tp
