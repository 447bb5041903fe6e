/*
 * Checks the table catalogue from three sides: what its entries hold, how the accessors answer or
 * end the program, and how set-up treats substitute entries. The first groups read the catalogue
 * in use through filedef_entry and the lookups built on it, and compare counts, names and flags
 * with literal lists. The set-up fixture copies the entries, reorders or spoils the copy, installs
 * it and lets the first accessor call trigger set-up. The catalogue is state shared by all these
 * tests, so the fixture puts the built-in one back after each test, and a test that marks a
 * built-in entry resets it.
 */
#include "table/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "framework/globals.h"

namespace tp {
namespace {

// Runs `f` and returns the text it ended the program with, or "<no abort>".
std::string AbortText(const std::function<void()>& f) {
  try {
    f();
  } catch (const fw::ProgramEnd& end) {
    // The text is copied out before the exception object goes; an exception of another type is not
    // caught and fails the calling test.
    return end.message;
  }
  return "<no abort>";
}

// The directory group of an entry as the catalogue's listing names it.
std::string DirectoryGroup(const filedef& entry) {
  // The null test comes first because building the returned string from a null pointer is
  // undefined.
  if (entry.directory == nullptr) return "no directory";
  // For a directory that is no system key the pointer itself is compared, not its text, so the
  // label does not depend on what the master directory cell holds at the time.
  if (!entry.directory_is_syskey) {
    return entry.directory == filedef_master_directory ? "master data directory" : "<other cell>";
  }
  return entry.directory;
}

// A copy of the set-up catalogue, in number order.
std::vector<filedef> CatalogueCopy() {
  std::vector<filedef> entries;
  // Each entry is copied as a struct: its handles become the copy's own, while its name still
  // points at the same text.
  for (int i = 0; i < kFileCount; ++i) entries.push_back(filedef_entry(i));
  return entries;
}

TEST(CatalogueContents, EveryEntryStandsAtItsNumberWithClosedHandles) {
  for (int i = 0; i < kFileCount; ++i) {
    const filedef& entry = filedef_entry(i);
    // Number and name are asserted rather than expected: with an entry out of place, the checks
    // below would be reported against the wrong table.
    ASSERT_EQ(entry.number, i);
    ASSERT_NE(entry.name, nullptr) << i;
    EXPECT_EQ(entry.audit_row_handle, -1) << i;
    // -1 stands for a closed handle. The entries are shared by all tests, so one that marks a slot
    // of the built-in catalogue must put -1 back.
    for (int handle : entry.slot_handles) EXPECT_EQ(handle, -1) << i;
    EXPECT_EQ(entry.dbt, nullptr) << i;
    EXPECT_EQ(entry.fxi, nullptr) << i;
    EXPECT_EQ(entry.extensions_defined, 0) << i;
    EXPECT_EQ(entry.audit_key_table, 0) << i;
  }
}

// The groups add up to the whole catalogue: 1214 tables under a system key, 5 in the master data
// directory and 1 with no directory make 1220. A table moved between directories changes two of
// the numbers but not the sum.
TEST(CatalogueContents, TablesPerDirectory) {
  const std::map<std::string, int> expected = {
      {"AUFILESDD", 17},
      {"BAFILESDD", 4},
      {"BCFILESDD", 7},
      {"BMFILESDD", 25},
      {"BUFILESDD", 13},
      {"CBFILESDD", 28},
      {"CECONVDIR", 1},
      {"CEFILESDD", 100},
      {"CKFILESDD", 4},
      {"CMFILESDD", 22},
      {"FAFILESDD", 12},
      {"GCFILESDD", 6},
      {"GLOBALDD", 2},
      {"IEFILESDD", 19},
      {"ISFILESDD", 3},
      {"JCFILESDD", 5},
      {"MAFILESDD", 3},
      {"MRFILESDD", 13},
      {"NFFILESDD", 2},
      {"NLFILESDD", 55},
      {"OPFILESDD", 98},
      {"OUFILESDD", 13},
      {"PBFILESDD", 11},
      {"PDFILESDD", 8},
      {"PGFILESDD", 2},
      {"PLFILESDD", 58},
      {"POFILESDD", 120},
      {"PRFILESDD", 75},
      {"PYFILESDD", 43},
      {"RBFILESDD", 54},
      {"RCFILESDD", 2},
      {"RLFILESDD", 42},
      {"RWFILESDD", 2},
      {"SBFILESDD", 39},
      {"SCFILESDD", 15},
      {"SEFILESDD", 3},
      {"SIFILESDD", 4},
      {"SLFILESDD", 84},
      {"SOFILESDD", 11},
      {"STFILESDD", 114},
      {"TLFILESDD", 4},
      {"VLFILESDD", 1},
      {"WPCONTRLDD", 3},
      {"WPFILESDD", 22},
      {"WSCPDD", 1},
      {"WSFILESDD", 44},
      {"master data directory", 5},
      {"no directory", 1},
  };
  std::map<std::string, int> counted;
  int system_key_tables = 0;
  for (int i = 0; i < kFileCount; ++i) {
    ++counted[DirectoryGroup(filedef_entry(i))];
    // Counted through FileKeyDir and not through the entry's fields, so the accessor is held
    // against the groups counted above.
    if (FileKeyDir(i) != nullptr) ++system_key_tables;
  }
  // The maps are compared whole, so a group that is not listed, such as "<other cell>", fails as
  // well as a wrong count.
  EXPECT_EQ(counted, expected);
  EXPECT_EQ(system_key_tables, 1214);
}

TEST(CatalogueContents, MasterDirectoryAndBareTables) {
  // These are the five tables counted under "master data directory" above. FileKeyDir answers null
  // for them although their directory pointer is set, because that pointer is no system key name.
  for (int table : {25, 185, 186, 802, 1025}) {
    EXPECT_EQ(filedef_entry(table).directory, filedef_master_directory) << table;
    EXPECT_EQ(FileKeyDir(table), nullptr) << table;
  }
  EXPECT_STREQ(FileName(0), "sysdir.m");
  EXPECT_EQ(filedef_entry(0).directory, nullptr);
  EXPECT_EQ(FileKeyDir(0), nullptr);
  EXPECT_STREQ(FileName(25), "workdir.m");
  EXPECT_STREQ(FileName(1025), "cheqlan.m");
}

TEST(CatalogueContents, NamesAndKeysOfSelectedTables) {
  struct Case {
    int table;
    const char* name;
    const char* key;
  };
  // Where a name occurs twice, only the key tells the tables apart: prpj.m is under PRFILESDD at
  // 339 and under GLOBALDD at 596. Table 1097 shows that a name need not end in ".m".
  const Case cases[] = {
      {19, "plsupp.m", "PLFILESDD"},    {18, "slcust.m", "SLFILESDD"},
      {200, "cbbatch.m", "CBFILESDD"},  {205, "nljrn.m", "NLFILESDD"},
      {339, "prpj.m", "PRFILESDD"},     {596, "prpj.m", "GLOBALDD"},
      {578, "prpjx1.m", "PRFILESDD"},   {597, "prpjx1.m", "GLOBALDD"},
      {686, "bcPLpay.m", "BCFILESDD"},  {927, "cecuraud.m", "CECONVDIR"},
      {1097, "wpfilesdd", "WPFILESDD"}, {1219, "slinvsag.m", "SLFILESDD"},
      {82, "cetaxop.m", "SLFILESDD"},   {1030, "tpexpb.m", "OPFILESDD"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(FileName(c.table), c.name) << c.table;
    EXPECT_STREQ(FileKeyDir(c.table), c.key) << c.table;
  }
}

TEST(CatalogueContents, FileNamesAreUniqueButForTheTwoGlobalCopies) {
  std::map<std::string, std::vector<int>> tables_by_name;
  // Numbers are added in ascending order, so each list is sorted and can be compared directly with
  // the expected pairs.
  for (int i = 0; i < kFileCount; ++i) tables_by_name[FileName(i)].push_back(i);
  std::map<std::string, std::vector<int>> repeated;
  for (const auto& [name, tables] : tables_by_name) {
    if (tables.size() > 1) repeated[name] = tables;
  }
  const std::map<std::string, std::vector<int>> expected = {{"prpj.m", {339, 596}},
                                                            {"prpjx1.m", {578, 597}}};
  EXPECT_EQ(repeated, expected);
}

TEST(CatalogueContents, AlternateOpenTables) {
  const std::set<int> expected = {42,  86,  203, 204, 242, 278, 312,  341,  342,
                                  393, 407, 408, 462, 631, 913, 1036, 1179, 1193};
  std::set<int> found;
  for (int i = 0; i < kFileCount; ++i) {
    const char flag = filedef_entry(i).alternate_open;
    // The flag is a char, so its exact value is checked first; a stray value such as 2 would
    // otherwise pass as set in the test below.
    ASSERT_TRUE(flag == 0 || flag == 1) << i;
    if (flag) found.insert(i);
  }
  EXPECT_EQ(found, expected);
  EXPECT_STREQ(FileName(1193), "isstatu.m");
  EXPECT_STREQ(FileName(913), "cbnlpte.m");
}

TEST(CatalogueContents, ArchivePrefixes) {
  const std::map<int, std::string> expected = {
      {126, "rbag"}, {127, "rbih"}, {128, "rbiv"}, {129, "rbrh"},
      {144, "rbhg"}, {146, "rblg"}, {159, "rbip"}, {909, "rbie"},
  };
  std::map<int, std::string> found;
  for (int i = 0; i < kFileCount; ++i) {
    // A null prefix means the table has none; it must be tested before the text is copied into the
    // map.
    if (filedef_entry(i).archive_prefix) found[i] = filedef_entry(i).archive_prefix;
  }
  EXPECT_EQ(found, expected);
  EXPECT_STREQ(FileName(909), "rbihise.m");
}

TEST(CatalogueContents, AuditKeyClasses) {
  int never = 0;
  for (int i = 0; i < kFileCount; ++i) {
    const char cls = filedef_entry(i).audit_key_class;
    // With just these two classes allowed, the 235 tables counted as never leave 985 derived ones.
    ASSERT_TRUE(cls == kAuditNever || cls == kAuditDerived) << i;
    if (cls == kAuditNever) ++never;
  }
  EXPECT_EQ(never, 235);
  // The edges of the listed ranges.
  for (int table : {25, 151, 152, 164, 177, 830, 867, 1109, 1124, 1126, 1159, 1166, 1175, 1194}) {
    // Together with the next loop this tests range ends from both sides: 164 and 177 are inside,
    // their neighbours 163 and 178 outside. A range listed one too long or too short fails here
    // even if the total still fits.
    EXPECT_EQ(filedef_entry(table).audit_key_class, kAuditNever) << table;
  }
  for (int table : {0, 19, 150, 153, 163, 178, 829, 868, 1125, 1160, 1165, 1176, 1195, 1219}) {
    EXPECT_EQ(filedef_entry(table).audit_key_class, kAuditDerived) << table;
  }
}

// The static order of the built-in array is not reproduced from number order,
// so whether 440 entries stood out of place before set-up is not checked here.

TEST(CatalogueNumbers, Validity) {
  EXPECT_TRUE(file_number_valid(0));
  // The highest number is one below the count: 1219 is the last of 1220 entries.
  EXPECT_TRUE(file_number_valid(1219));
  EXPECT_FALSE(file_number_valid(-1));
  EXPECT_FALSE(file_number_valid(1220));
}

TEST(CatalogueNumbers, BadNumbersEndTheProgramNamingTheAccessor) {
  struct Case {
    std::function<void()> call;
    const char* text;
  };
  const Case cases[] = {
      {[] { FileName(1220); }, "Invalid call of FileName : file = 1220"},
      {[] { FileName(-1); }, "Invalid call of FileName : file = -1"},
      {[] { FileKeyDir(1220); }, "Invalid call of FileKeyDir : file = 1220"},
      {[] { filedef_entry(-5); }, "Invalid call of filedef_entry : file = -5"},
      {[] { file_message_id(2000, "key"); }, "Invalid call of file_message_id : file = 2000"},
      {[] { file_check_number(1220, "AuditRowHandle"); },
       "Invalid call of AuditRowHandle : file = 1220"},
      {[] { file_check_number(1219, "AuditRowHandle"); }, "<no abort>"},
  };
  // The text names the function the caller used. file_check_number takes that name as an argument,
  // so a call with "AuditRowHandle" reports that accessor and not itself; with the valid number
  // 1219 it simply returns.
  for (const Case& c : cases) EXPECT_EQ(AbortText(c.call), c.text);
}

TEST(CatalogueMessageIds, Forms) {
  struct Case {
    int table;
    const char* prefix;
    const char* id;
  };
  // The parts are "file_", the prefix with an underscore, then the name. For table 1011 with
  // "caption" that is 5 + 8 characters, which leaves 7 of the 20 for the name: "bmwocst". An empty
  // and a null prefix both drop the extra underscore.
  const Case cases[] = {
      {19, "key", "file_key_plsupp.m"},
      {19, "", "file_plsupp.m"},
      {19, nullptr, "file_plsupp.m"},
      {108, "key", "file_key_rbcovgp.m"},
      // The name is cut to leave 15 characters for prefix and name together.
      {1011, "caption", "file_caption_bmwocst"},
      // Cut to the 20 characters a 21-byte buffer holds.
      {1011, "abcdefghij", "file_abcdefghij_bmwo"},
      {1011, "abcdefghijklmnopq", "file_abcdefghijklmno"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(file_message_id(c.table, c.prefix), c.id) << c.table << " " << c.prefix;
  }
}

TEST(CatalogueMessageIds, FiveBuffersRotate) {
  const char* first = file_message_id(19, "key");
  // The texts are kept as strings because the buffers behind the returned pointers are used again.
  std::vector<std::string> kept = {first};
  for (int table : {18, 200, 205, 241}) kept.push_back(file_message_id(table, "key"));
  EXPECT_STREQ(first, "file_key_plsupp.m");  // still valid after four more calls
  const char* sixth = file_message_id(42, "key");
  // This compares addresses, not texts: the sixth call must hand out the buffer of the first. A
  // caller may therefore hold at most five ids at once.
  EXPECT_EQ(sixth, first);
  EXPECT_STREQ(first, "file_key_isstat.m");
  EXPECT_EQ(kept[1], "file_key_slcust.m");
}

TEST(CatalogueMessageIds, KeepTheErrorCell) {
  *fw::Geterrcode() = fw::kStatusRowLocked;
  // Building an id must leave the error cell alone, so that code composing a message about a
  // failed call can still read the code of that failure afterwards.
  file_message_id(19, "key");
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusRowLocked);
  *fw::Geterrcode() = 0;
}

TEST(CataloguePaths, AddSlash) {
  struct Case {
    const char* in;
    int size;
    const char* out;
  };
  // The size counts the whole buffer with its NUL: "abc" needs 3 + 1 + 1 = 5 bytes and fits,
  // "abcd" would need 6. An empty path stays empty, since a slash alone would name the root. A
  // backslash at the end does not count as a separator.
  const Case cases[] = {
      {"", 10, ""},
      {"/data/co1", 20, "/data/co1/"},
      {"/data/co1/", 20, "/data/co1/"},
      {"C:\\data\\", 20, "C:\\data\\/"},
      {"/", 20, "/"},
      {"abc", 5, "abc/"},   // exactly room for the slash and the NUL
      {"abcd", 5, "abcd"},  // no room: left as is
  };
  for (const Case& c : cases) {
    // Larger than the sizes passed, so that size alone decides whether the slash fits.
    char buffer[32];
    std::strcpy(buffer, c.in);
    EXPECT_EQ(path_add_slash(buffer, c.size), buffer);
    EXPECT_STREQ(buffer, c.out) << c.in;
  }
}

TEST(CatalogueCompany, CodeAndMode) {
  file_set_company("COMPANY12345");
  // The code is cut to eight characters; a shorter code set afterwards replaces it whole, with
  // nothing left of the longer one.
  EXPECT_STREQ(file_company(), "COMPANY1");
  file_set_company("C2");
  EXPECT_STREQ(file_company(), "C2");
  file_set_company("");
  EXPECT_STREQ(file_company(), "");

  // The mode is shared state that starts off, and the test leaves it off again for the tests after
  // it.
  EXPECT_EQ(file_other_company(), 0);
  file_other_company_on();
  EXPECT_EQ(file_other_company(), 1);
  file_other_company_off();
  EXPECT_EQ(file_other_company(), 0);
}

// Set-up over substitute catalogues built from a copy of the real one.
class CatalogueSetUpTest : public testing::Test {
 protected:
  // Runs while the built-in catalogue is in use, so each test starts from a complete and correct
  // copy.
  void SetUp() override { entries_ = CatalogueCopy(); }
  // An empty list brings the built-in catalogue back. This must happen before entries_ is
  // destroyed with the fixture, as the catalogue in use may still refer to it.
  void TearDown() override { filedef_use_entries_for_test({}); }

  // Installs entries_ and sets it up; returns the abort text or "<no abort>".
  std::string Install() {
    filedef_use_entries_for_test(entries_);
    // Installing alone checks nothing; set-up runs on the first use, and this call is that use.
    // Its answer is ignored, since just the program end matters.
    return AbortText([] { file_number_valid(0); });
  }

  // Every position holds the entry of its number, with the original name.
  void ExpectNumberOrder() {
    for (int i = 0; i < kFileCount; ++i) {
      // Reads the fixture's own vector after set-up: sorting takes place in the installed entries
      // themselves, not in a copy of them. A failed assertion leaves this helper but not the
      // calling test.
      ASSERT_EQ(entries_[i].number, i);
      ASSERT_STREQ(entries_[i].name, FileName(i));
    }
  }

  std::vector<filedef> entries_;
};

TEST_F(CatalogueSetUpTest, ShuffledOrderSortsIntoNumberOrder) {
  // A fixed seed gives the same order on each run with the same standard library, so a failure can
  // be repeated.
  std::mt19937 random(20240514);
  std::shuffle(entries_.begin(), entries_.end(), random);
  // A leftover handle value that set-up has to overwrite with -1; entry 19 is checked for it
  // below.
  for (filedef& entry : entries_) entry.slot_handles[3] = 7;
  ASSERT_EQ(Install(), "<no abort>");
  ExpectNumberOrder();
  EXPECT_EQ(entries_[19].slot_handles[3], -1);
  EXPECT_STREQ(FileName(19), "plsupp.m");
}

TEST_F(CatalogueSetUpTest, ReversedOrderSortsIntoNumberOrder) {
  // The count is even, so no entry keeps its place: number i lands at 1219 - i.
  std::reverse(entries_.begin(), entries_.end());
  ASSERT_EQ(Install(), "<no abort>");
  ExpectNumberOrder();
}

TEST_F(CatalogueSetUpTest, OneEntryOutOfPlaceAtEachEndSorts) {
  // This moves more than the first entry: position i now holds number i + 1, and number 0 stands
  // last.
  std::rotate(entries_.begin(), entries_.begin() + 1, entries_.end());  // 0 goes last
  // After the rotation these positions hold numbers 501 and 901, which adds two distant
  // misplacements to the shift by one.
  std::swap(entries_[500], entries_[900]);
  ASSERT_EQ(Install(), "<no abort>");
  ExpectNumberOrder();
}

TEST_F(CatalogueSetUpTest, FaultyCataloguesStopTheProgram) {
  struct Case {
    const char* what;
    std::function<void(std::vector<filedef>&)> spoil;
  };
  // The cases break different rules. A duplicated 701 keeps the count at 1220 but leaves no 700; a
  // number of 1220 is past the end; the extra entry repeats number 10. Entry 19 without a
  // directory is still marked as having a system key, which then has no name.
  const Case cases[] = {
      {"duplicated number", [](std::vector<filedef>& e) { e[700].number = 701; }},
      {"missing entry", [](std::vector<filedef>& e) { e.erase(e.begin() + 300); }},
      {"missing first entry", [](std::vector<filedef>& e) { e.erase(e.begin()); }},
      {"number out of range", [](std::vector<filedef>& e) { e[1219].number = 1220; }},
      {"no name", [](std::vector<filedef>& e) { e[5].name = nullptr; }},
      {"system key without a name", [](std::vector<filedef>& e) { e[19].directory = nullptr; }},
      {"extra entry", [](std::vector<filedef>& e) { e.push_back(e[10]); }},
  };
  // Each case starts from this sound copy, so the faults do not add up from one case to the next.
  const std::vector<filedef> original = entries_;
  for (const Case& c : cases) {
    entries_ = original;
    c.spoil(entries_);
    EXPECT_EQ(Install(), "filedef array is wrongly set up") << c.what;
    // Nothing was marked set up: the next use tries again and fails again.
    EXPECT_EQ(AbortText([] { FileName(0); }), "filedef array is wrongly set up") << c.what;
  }
}

TEST_F(CatalogueSetUpTest, NameLookupFollowsTheCatalogueInUse) {
  // The built-in catalogue: the first entry of a name, and whether it is
  // there twice ("prpj.m" stands at 339 and 596).
  bool twice = true;
  // The flag starts true so that the lookup has to clear it for a name found once.
  EXPECT_EQ(file_number_of_name("plsupp.m", &twice), 19);
  EXPECT_FALSE(twice);
  EXPECT_EQ(file_number_of_name("prpj.m", &twice), 339);
  EXPECT_TRUE(twice);
  // An unknown name answers -1 and clears the flag too, which was true from the lookup before.
  EXPECT_EQ(file_number_of_name("nosuch.m", &twice), -1);
  EXPECT_FALSE(twice);
  // The flag pointer may be null when the caller does not need it.
  EXPECT_EQ(file_number_of_name("plsupp.", nullptr), -1) << "whole names only";

  // A substituted catalogue is looked up, not the index of the one before.
  for (filedef& entry : entries_) {
    if (entry.number == 19) entry.name = "renamed.m";
    // The name now stands at 20, 339 and 596, so the lookup must answer the lowest number, 20, and
    // report the repeat.
    if (entry.number == 20) entry.name = "prpj.m";
  }
  // Entries were renamed by number before the shuffle; the lookup must answer numbers, not the
  // positions they had when installed.
  std::shuffle(entries_.begin(), entries_.end(), std::mt19937(7));
  ASSERT_EQ(Install(), "<no abort>");
  EXPECT_EQ(file_number_of_name("plsupp.m", &twice), -1);
  EXPECT_EQ(file_number_of_name("renamed.m", &twice), 19);
  EXPECT_FALSE(twice);
  EXPECT_EQ(file_number_of_name("prpj.m", &twice), 20);
  EXPECT_TRUE(twice);

  filedef_use_entries_for_test({});
  EXPECT_EQ(file_number_of_name("plsupp.m", &twice), 19);
  EXPECT_FALSE(twice);
}

TEST_F(CatalogueSetUpTest, BuiltInCatalogueReturnsAsItWas) {
  // Marks the built-in entry after SetUp made its copy, so 42 is in the built-in catalogue alone.
  // Were set-up to run again on return, it would reset the handle to -1 and show itself.
  filedef_entry(19).slot_handles[1] = 42;
  ASSERT_EQ(Install(), "<no abort>");
  filedef_use_entries_for_test({});
  EXPECT_EQ(filedef_entry(19).slot_handles[1], 42);  // not set up a second time
  // Closes the marked slot again, because the built-in entries outlive this test.
  filedef_entry(19).slot_handles[1] = -1;
}

}  // namespace
}  // namespace tp
