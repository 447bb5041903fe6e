// The data dictionary: definition texts, the dictionary tables and
// descriptions.
#include <cstring>
#include <memory>
#include <string>

#include "fixtures/company.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"

namespace {

using DescPtr = std::unique_ptr<fw::DbDescription, void (*)(fw::DbDescription*)>;

// Gives the description an owner, so db_undescribe runs when the pointer goes out of scope, even
// after a failed ASSERT. When db_describe returns null, unique_ptr skips the deleter and the
// result tests as false.
DescPtr Describe(const char* name) { return DescPtr(fw::db_describe(name), fw::db_undescribe); }

const char kGood[] =
    "# comment\n"
    "table       plsupp\n"
    "description Suppliers of the purchase ledger\n"
    "file        plsupp.m\n"
    "type        S\n"
    "dirkey      PLFILESDD\n"
    "reclen      40\n"
    "column supplier  1  0  8\n"
    "column name      1  8 21 terminated\n"
    "column balance   5 29  8\n"
    "column count    51 37  2\n"
    "key    by_code unique     supplier\n"
    "key    by_name duplicates name supplier\n"
    "join   items plitem supplier=supplier\n";

TEST(ParseDefinitionTest, ReadsEveryStatement) {
  fw::DbDefinition def;
  std::string error;
  ASSERT_TRUE(fw::parse_definition(kGood, &def, &error)) << error;
  const fw::DbDescription& d = def.table;
  EXPECT_EQ(d.name, "plsupp");
  EXPECT_EQ(d.description, "Suppliers of the purchase ledger");
  EXPECT_EQ(d.file, "plsupp.m");
  EXPECT_EQ(d.dirkey, "PLFILESDD");
  EXPECT_EQ(d.type_letter, 'S');
  EXPECT_EQ(d.reclen, 40);
  // No statement in kGood gives keykind a value by name.
  EXPECT_EQ(d.keykind, 1);
  // The sizes are asserted, not just expected, before the vectors are indexed, so a short result
  // ends the test instead of reading past the end.
  ASSERT_EQ(d.columns.size(), 4u);
  EXPECT_EQ(d.columns[1].flags, fw::kColumnTerminated);
  EXPECT_EQ(d.columns[3].type, fw::kTypeShort);
  ASSERT_EQ(d.keys.size(), 2u);
  EXPECT_EQ(d.keys[0].flags, fw::kKeyUnique);
  EXPECT_EQ(d.keys[1].flags, fw::kKeyDuplicates);
  // Parts are zero-based column indexes in key order, not row order: name is column 1 and supplier
  // column 0. The key length is the sum of its parts, 21 + 8 = 29.
  EXPECT_EQ(d.keys[1].parts, (std::vector<int>{1, 0}));
  EXPECT_EQ(d.keys[1].length, 29);
  ASSERT_EQ(def.joins.size(), 1u);
  EXPECT_EQ(def.joins[0].columns, "supplier=supplier");
  EXPECT_EQ(def.joins[0].kind, "MO");  // the kind when none is given
}

TEST(ParseDefinitionTest, AJoinMayNameItsKind) {
  std::string text = kGood;
  // The 13 is the length of "items plitem " with its trailing space, so the kind lands between the
  // table and the column pair.
  text.replace(text.find("items plitem "), 13, "items plitem OM ");
  fw::DbDefinition def;
  std::string error;
  ASSERT_TRUE(fw::parse_definition(text, &def, &error)) << error;
  ASSERT_EQ(def.joins.size(), 1u);
  EXPECT_EQ(def.joins[0].kind, "OM");
  EXPECT_EQ(def.joins[0].columns, "supplier=supplier");
}

struct BadDefinition {
  std::string name;
  std::string replace;  // a line of kGood to replace ...
  std::string with;     // ... by this one
  std::string error;    // part of the message
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const BadDefinition& c, std::ostream* os) { *os << c.name; }

class ParseDefinitionErrorTest : public ::testing::TestWithParam<BadDefinition> {};

TEST_P(ParseDefinitionErrorTest, IsRefusedWithALineNumber) {
  const BadDefinition& c = GetParam();
  std::string text = kGood;
  size_t at = text.find(c.replace);
  // Stops a case whose text no longer occurs in kGood; replacing at npos would throw out_of_range
  // instead of giving a readable failure.
  ASSERT_NE(at, std::string::npos);
  text.replace(at, c.replace.size(), c.with);
  fw::DbDefinition def;
  std::string error;
  EXPECT_FALSE(fw::parse_definition(text, &def, &error));
  EXPECT_NE(error.find(c.error), std::string::npos) << error;
}

// Each case makes one change to kGood, so the expected message can be tied to it. The numbers
// matter: a count column at 36 with length 4 ends at byte 40 and still fits, so only its length is
// wrong, while 39 + 2 = 41 passes the end of the 40-byte row. The lambda turns name into the
// test's suffix, so names must be unique and contain only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDefinitionErrorTest,
    ::testing::Values(
        BadDefinition{"UnknownType", "balance   5", "balance  13", "cannot have length"},
        BadDefinition{"ShortOfWrongLength", "count    51 37  2", "count    51 36  4",
                      "cannot have length"},
        BadDefinition{"OutsideTheRow", "count    51 37  2", "count    51 39  2", "outside the row"},
        BadDefinition{"KeyOnUnknownColumn", "unique     supplier", "unique     nosuch",
                      "line 12: key by_code: no column nosuch"},
        BadDefinition{"ColumnTwice", "column name  ", "column supplier  ", "defined twice"},
        BadDefinition{"ReservedPrefix", "column count", "column tp_count", "bad column name"},
        BadDefinition{"UpperCaseColumn", "column count", "column Count", "bad column name"},
        BadDefinition{"TerminatedNumber", "balance   5 29  8", "balance   5 29  8 terminated",
                      "only text"},
        BadDefinition{"UnknownStatement", "type        S", "kind        S", "unknown statement"},
        BadDefinition{"BadTypeLetter", "type        S", "type        X", "type letter"},
        BadDefinition{"FileWithoutDot", "file        plsupp.m", "file        plsuppm",
                      "bad file name"},
        BadDefinition{
            "NoKey",
            "key    by_code unique     supplier\nkey    by_name duplicates name supplier\n", "",
            "no key"},
        BadDefinition{"NoTable", "table       plsupp\n", "", "no table name"},
        BadDefinition{"BadJoinKind", "items plitem ", "items plitem XO ", "join kind"},
        BadDefinition{"JoinWithoutColumns", "items plitem supplier=supplier", "items plitem OO",
                      "expected"}),
    [](const auto& info) { return info.param.name; });

TEST(ShippedDefinitionsTest, AllParse) {
  std::vector<fw::DbDefinition> defs;
  std::string error;
  ASSERT_TRUE(fw::read_definition_files(fw::definitions_dir(), &defs, &error)) << error;
  // A lower bound, so adding a definition file does not break the test.
  EXPECT_GE(defs.size(), 7u);
}

class DictionaryTest : public tptest::CompanyTest {};

TEST_F(DictionaryTest, DescribesByDictionaryOrFileName) {
  // The dictionary name, the file name and the file name without its dot must all lead to the same
  // description.
  for (const char* name : {"fwtest", "fwtest.m", "fwtestm"}) {
    DescPtr d = Describe(name);
    ASSERT_TRUE(d) << name;
    EXPECT_EQ(d->name, "fwtest");
    EXPECT_EQ(d->file, "fwtest.m");
    EXPECT_EQ(d->dirkey, "WORKDD");
    EXPECT_EQ(d->path, company().dir() + "/work/fwtest.m");
    EXPECT_EQ(d->reclen, 120);
    EXPECT_EQ(d->columns.size(), 17u);
    EXPECT_EQ(d->keys.size(), 3u);
  }
  EXPECT_FALSE(Describe("nosuchtable"));
  DescPtr sys = Describe("sysdir.m");
  ASSERT_TRUE(sys);
  // This table resolves to the company directory itself, whereas fwtest goes through WORKDD to the
  // work subdirectory.
  EXPECT_EQ(sys->path, company().dir() + "/sysdir.m");
}

TEST_F(DictionaryTest, FieldEnquiry) {
  fw::DbDescription* d = nullptr;
  fw::DbColumn c;
  EXPECT_EQ(fw::fieldenq("fwtest", &d, "amount", &c), 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(c.type, fw::kTypeDouble);
  EXPECT_EQ(c.offset, 47);
  EXPECT_EQ(fw::fieldenq("fwtest", &d, "nosuch", &c), 0);
  // The caller releases the description that fieldenq handed out through d. Clearing d afterwards
  // keeps the next call from receiving a dangling pointer.
  fw::db_undescribe(d);
  d = nullptr;
  EXPECT_EQ(fw::fieldenq("nosuchtable", &d, "amount", &c), 0);
}

TEST_F(DictionaryTest, TableOfTablesRowLayout) {
  int h[5];
  ASSERT_EQ(fw::OpenDictionary(h), 1);
  EXPECT_GE(h[0], 0);
  EXPECT_EQ(h[4], -1);
  char key[32] = "fwtest";
  std::string row(fw::kDictTableRowLength, '\0');
  ASSERT_EQ(fw::dbi_read(h[0], fw::kReadDirect, key, 1, 0, row.data(), fw::kDictTableRowLength), 1);
  // The string comparisons rely on each text field in the row ending in a zero byte; the numbers
  // added to row.data() are byte offsets within the row. The type letter at 83 is a single
  // character, so it is compared directly.
  EXPECT_STREQ(row.data(), "fwtest");
  EXPECT_STREQ(row.data() + 21, "Framework test table: every column type");
  EXPECT_EQ(row[83], 'S');
  EXPECT_STREQ(row.data() + 84, "WORKDD");
  EXPECT_STREQ(row.data() + 115, "fwtestm");
  // Key 2 is the file name without its dot.
  char file[32] = "fwtestm";
  // With a null buffer and length 0 the read only reports whether the key was found.
  EXPECT_EQ(fw::dbi_read(h[0], fw::kReadDirect, file, 2, 0, nullptr, 0), 1);
  fw::CloseDictionary(h);
  EXPECT_EQ(h[0], -1);
}

TEST_F(DictionaryTest, StoringADefinitionReplacesTheOldOne) {
  fw::DbDefinition def;
  std::string error;
  ASSERT_TRUE(fw::parse_definition(kGood, &def, &error)) << error;
  ASSERT_TRUE(fw::dictionary_store({def}, &error)) << error;
  DescPtr d = Describe("plsupp");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->columns.size(), 4u);
  EXPECT_EQ(d->keys[1].parts, (std::vector<int>{1, 0}));
  EXPECT_EQ(d->path, company().dir() + "/plfiles/plsupp.m");

  // Drops count, the last column, which neither key uses, so the key parts {1, 0} stay valid. The
  // row then ends after balance, at 29 + 8 = 37.
  def.table.columns.pop_back();
  def.table.reclen = 37;
  ASSERT_TRUE(fw::dictionary_store({def}, &error)) << error;
  d = Describe("plsupp");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->reclen, 37);
  EXPECT_EQ(d->columns.size(), 3u);
  auto names = fw::dictionary_table_names();
  // A single entry after two stores shows that the second replaced the first instead of adding
  // another.
  EXPECT_EQ(std::count(names.begin(), names.end(), "plsupp"), 1);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST_F(DictionaryTest, BuildPathUsesDirectoryKeys) {
  EXPECT_EQ(fw::buildpath("RWDICTDD", fw::dbtablename()), company().dir() + "/dict/dbtables.m");
  // An empty directory key and an unknown one both fall back to the company directory.
  EXPECT_EQ(fw::buildpath("", "x.m"), company().dir() + "/x.m");
  EXPECT_EQ(fw::buildpath("NOSUCHDD", "x.m"), company().dir() + "/x.m");
}

}  // namespace
