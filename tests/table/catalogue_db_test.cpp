// The catalogue's accessors that reach the company: directories, dictionary
// descriptions, dictionary names and the dictionary handle.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "table/catalogue.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::AbortText;
using tptest::kTestTable;

class CatalogueDbTest : public tptest::TableEnvTest {
 protected:
  // The chosen company is state shared by the whole process. It is put back to the empty name
  // before the base class takes the environment down, so that the next test starts with its own
  // company.
  void TearDown() override {
    file_set_company("");
    TableEnvTest::TearDown();
  }
};

TEST_F(CatalogueDbTest, DirectoriesOfTables) {
  struct Case {
    int table;
    const char* key_value;  // value given to the table's directory key first, or null
    std::string prefix;
  };
  // The order of the rows matters: a value written to a directory key stays for the rows after it,
  // so the default of table 19 is checked before the key is changed. A backslash at the end does
  // not count as a separator, and a "/" is added after it.
  const Case cases[] = {
      {0, nullptr, ""},                // sysdir.m opens by its bare name
      {19, nullptr, "plfiles/"},       // the new company's PLFILESDD
      {19, "/data/pl/", "/data/pl/"},  // a value ending in "/" is unchanged
      {19, "/data/pl", "/data/pl/"},   // one without gets "/"
      {19, "C:\\data\\pl\\", "C:\\data\\pl\\/"},
      {19, "", ""},  // an empty directory stays empty
      {339, nullptr, "prfiles/"},
      {596, nullptr, "global/"},
  };
  for (const Case& c : cases) {
    if (c.key_value != nullptr) {
      ASSERT_EQ(fw::syskey_write(FileKeyDir(c.table), c.key_value), 0);
    }
    *fw::Geterrcode() = -8;
    EXPECT_EQ(FilePrefix(c.table), c.prefix) << c.table << " " << (c.key_value ? c.key_value : "");
    EXPECT_EQ(*fw::Geterrcode(), -8) << "the error cell is kept";
  }
  const std::string master = std::string(fw::Get_mdpath()) + "/";
  // These tables take their directory from the master path whatever the directory keys of the
  // company say.
  for (int table : {25, 185, 186, 802, 1025}) EXPECT_EQ(FilePrefix(table), master) << table;
  EXPECT_EQ(AbortText([] { FilePrefix(1220); }), "Invalid call of FilePrefix : file = 1220");
}

TEST_F(CatalogueDbTest, DirectoriesOfAnotherCompany) {
  // A new test company becomes the current one, so the key below is written to it. The fixture's
  // company must be made current again before the lookups, or they would not cross from one
  // company to another.
  tptest::TestCompany other;
  ASSERT_TRUE(other.ok()) << other.error();
  fw::syskey_write("PLFILESDD", "suppliers/");
  company().MakeCurrent();
  {
    std::ofstream list(std::string(fw::Get_mdpath()) + "/companies.conf");
    // The block closes the file, which flushes the list to disk before file_set_company and
    // FilePrefix need it.
    list << "[OTHER]\ndirectory = " << other.dir() << "\n";
  }
  file_set_company("OTHER");
  // A relative directory of the other company is joined to that company's own path, not to the
  // current one.
  EXPECT_EQ(FilePrefix(19), other.dir() + "/suppliers/");
  EXPECT_STREQ(FilePrefix(0), "") << "sysdir.m is not affected";
  EXPECT_EQ(FilePrefix(25), std::string(fw::Get_mdpath()) + "/") << "nor the master tables";
  EXPECT_EQ(AbortText([] { FilePrefix(927); }), "Failed to obtain path for company OTHER")
      << "the other company has no CECONVDIR";
  file_set_company("NOSUCH");
  EXPECT_EQ(AbortText([] { FilePrefix(19); }), "Failed to obtain path for company NOSUCH");
}

TEST_F(CatalogueDbTest, DescriptionsFromTheDictionary) {
  *fw::Geterrcode() = -3;
  const fw::DbDescription* description = FileDbt(kTestTable);
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->name, "tp_row_test");
  // The same pointer is expected, not just an equal description, since callers may hold on to it
  // during the run.
  EXPECT_EQ(FileDbt(kTestTable), description) << "kept for the run";
  EXPECT_EQ(file_reclen(kTestTable), 64);
  EXPECT_EQ(file_reclen(0), 96);
  EXPECT_EQ(FileDbt(339)->name, "pr_project");
  // Two definitions share the file name prpj.m: each entry takes the one of
  // its own directory key.
  EXPECT_EQ(FileDbt(596)->name, "pr_project_global");
  EXPECT_EQ(*fw::Geterrcode(), -3);
  EXPECT_EQ(AbortText([] { FileDbt(1152); }), "FileDbt can't find table for prfx.m");
  // The end of the run drops the cached description. The pointer taken above must not be used
  // after this call.
  tptest::EndRun();
  EXPECT_EQ(filedef_entry(kTestTable).dbt, nullptr) << "released at the end of the run";
}

TEST_F(CatalogueDbTest, TableNumbersOfDictionaryNames) {
  EXPECT_EQ(TableFile("pr_project", 0), 339);
  // The way back from name to number is not exact: entry 596 has this description, but the search
  // goes by file name and stops at 339.
  EXPECT_EQ(TableFile("pr_project_global", 0), 339) << "the first entry of that file name";
  EXPECT_EQ(TableFile("tp_row_test", 0), kTestTable);
  EXPECT_EQ(TableFile("sysdir", 0), 0);
  *fw::Geterrcode() = -4;
  EXPECT_EQ(TableFile("no_such_table", 0), -1);
  EXPECT_EQ(TableFile("", 0), -1);
  EXPECT_EQ(*fw::Geterrcode(), -4);
  // The two failed lookups above must not disturb a later valid one.
  EXPECT_EQ(TableFile("tp_row_test", 0), kTestTable) << "the last answer is kept";
  // The second argument decides what an unknown name does: 0 returns -1, and 1 ends the program.
  EXPECT_EQ(AbortText([] { TableFile("no_such_table", 1); }),
            "Invalid table name passed to TableFile");
  EXPECT_EQ(TableFile("fwtest", 0), -1) << "a dictionary table outside the catalogue";
}

TEST_F(CatalogueDbTest, DictionaryHandleReopensAfterTheFrameworkClosedIt) {
  const int handle = DbtHandle();
  ASSERT_GE(handle, 0);
  EXPECT_EQ(DbtHandle(), handle);
  // Closing with -1 closes the handles behind the back of DbtHandle, so a number it has kept is no
  // longer valid. The second call must notice this and open the dictionary again.
  fw::dbi_close(-1, 0);
  const int again = DbtHandle();
  ASSERT_GE(again, 0);
  char key[32] = "sysdir";
  char row[fw::kDictTableRowLength];
  // A number of zero or more does not prove that the handle works, and it may even equal the old
  // one. Reading a known row does.
  EXPECT_EQ(fw::dbi_read(again, fw::kReadDirect, key, 1, 0, row, sizeof row), 1);
}

TEST_F(CatalogueDbTest, FileNotDefinedClearsTheOutput) {
  char output[16] = "something";
  // The capture has to start before the call. The message is three lines: the name of the caller,
  // the fixed text and the table number.
  testing::internal::CaptureStderr();
  file_not_defined("ExtractContract", 4711, output);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ExtractContract\nFile not defined\n4711\n");
  EXPECT_EQ(output[0], '\0');
}

TEST_F(CatalogueDbTest, ExtensionDefinitionsAreAskedOnce) {
  EXPECT_EQ(FileExtensionsDefined(kTestTable), 0);
  // The first answer is kept in the catalogue entry as 'N', so a later call for this table does
  // not need to search for the definitions again.
  EXPECT_EQ(filedef_entry(kTestTable).extensions_defined, 'N');
  EXPECT_EQ(AbortText([] { FileExtensionsDefined(-1); }),
            "Invalid call of FileExtensionsDefined : file = -1");
}

}  // namespace
}  // namespace tp
