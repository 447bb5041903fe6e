// Inter-company journals: the set-up services (company-pair mapping with
// pseudo companies, code mapping by patterns, transfer numbers, transfer
// files, the error report's arguments), the window of closed periods, the
// generation of control lines and the transfer records of a posted journal.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/currency.h"
#include "foundation/currency_tables.h"
#include "foundation/systemkeys.h"
#include "foundation/features.h"
#include "foundation/scripted_keys.h"
#include "framework/dates.h"
#include "framework/browse_db.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/syskeys.h"
#include "nominal/ie_journal.h"
#include "nominal/journal_register.h"
#include "nominal/ie_services.h"
#include "nominal/nl_journal.h"
#include "nominal/nl_test_env.h"
#include "nominal/nliefunc.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

// Reads at most `width` bytes and stops at the first zero byte, so a column filled to its last
// byte without a terminator is read correctly. Trailing blanks are then dropped: "IE9" padded to
// ten characters comes back as "IE9".
std::string Trimmed(const char* p, int width) {
  std::string text(p, strnlen(p, static_cast<size_t>(width)));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Copies the eight bytes out instead of casting the pointer, because an amount inside a row buffer
// need not lie on an address aligned for a double.
double DoubleAt(const char* p) {
  double d;
  std::memcpy(&d, p, sizeof d);
  return d;
}

// A company of "iecodet.m".
void IeCompanyRow(const char* code, const char* pseudo_ind, const char* pseudo, const char* wd,
                  const char* account_type = "") {
  // Columns are placed by byte offset: code at 0, name at 4, pseudo flag at 45, the pseudo company
  // it belongs to at 47, working directory at 51, account type at 66. These offsets have to follow
  // the layout of the table.
  tptest::Row row(kIecodetRowLength);
  row.Text(0, code).Text(4, std::string("Company ") + code).Text(45, pseudo_ind);
  row.Text(47, pseudo).Text(51, wd).Text(66, account_type);
  tptest::PutRow(kIecodetTable, row);
}

// A row of a table whose extension definition declares the whole row,
// column by column.
void XRow(int table, const std::vector<std::pair<const char*, std::string>>& columns) {
  const FxDefinitionData* d = fx_definition_data(table);
  ASSERT_NE(d, nullptr);
  // The zero fill leaves every column the caller does not name empty. The extra byte keeps a zero
  // after the last column.
  std::vector<char> x(static_cast<size_t>(fx_x_size(*d)) + 1, '\0');
  for (const auto& [name, value] : columns) {
    // An unknown column name gives a negative offset. The assertion then ends this helper only,
    // not the calling test, which runs on and is still marked as failed.
    const int at = fx_x_offset(table, name);
    ASSERT_GE(at, 0) << name;
    // The length of the value decides how much is copied and the column width is not checked, so a
    // caller must pass values that fit or they run into the next column.
    std::memcpy(x.data() + at, value.data(), value.size());
  }
  // The selection of the extension columns is set for this one write and cleared afterwards, so
  // that later calls on the same table start without it.
  file_select_ext(table, -1, 0);
  ASSERT_EQ(file_write(table, 2, x.data(), 1), 1) << "table " << table;
  fx_clear_selections(table);
}

// Runs its tests once for each engine the suite is instantiated with, unlike the other fixtures
// here, which run once.
class IeServicesTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    // A skip raised in the base class's SetUp returns only from that function. Without this check
    // the lines below would still run on an engine that was never set up.
    if (IsSkipped()) return;
    fw::set_unattended(true);
    tptest::Features("");
    tptest::NlKey("IE_INSTAL", "YES");
  }
  // The feature list lives in an environment variable with caches in front of it, and the code map
  // can hold a loaded list. All of these outlive a test within the same process, so each is put
  // back here, otherwise the next test would start with this one's settings.
  void TearDown() override {
    tptest::TableEngineTest::TearDown();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    ie_code_map_reset();
  }
};

TEST_P(IeServicesTest, MappingBetweenPseudoCompaniesIsFoundForTheirMembers) {
  IeCompanyRow("PA", "Y", "", "");
  IeCompanyRow("PB", "Y", "", "");
  IeCompanyRow("AAA", "N", "PA", "ca");
  IeCompanyRow("BBB", "N", "PB", "cb");
  // The only mapping row is between the two pseudo companies. AAA belongs to PA and BBB to PB, so
  // the lookup for AAA and BBB can succeed only by going through the pseudo companies.
  XRow(kIectcsTable, {{"source_co", "PA"}, {"target_co", "PB"}, {"mapping_co", "PB"},
                      {"period_map", "P1"}, {"account_map", "AM1"}});
  IeMapping map;
  ASSERT_EQ(ie_company_mapping("S", "", "AAA", "BBB", "", &map), -1);
  EXPECT_EQ(map.mapping_co, "BBB");  // the target's pseudo company stands for the target
  EXPECT_EQ(map.account_map, "AM1");
  EXPECT_EQ(map.period_map, "P1");
  // A target journal looks the pair up the other way round: none exists.
  EXPECT_EQ(ie_company_mapping("T", "", "AAA", "BBB", "", &map), 0);
  // Without a journal type there is no direction to look in, and ZZZ in the next check has no
  // company row. Both end as "not found" (0), where a hit is -1.
  EXPECT_EQ(ie_company_mapping("", "", "AAA", "BBB", "", &map), 0);
  EXPECT_EQ(ie_company_mapping("S", "", "AAA", "ZZZ", "", &map), 0);
  // Through an intermediate company a via-row is needed as well (looked up
  // for the pair itself with the newer module).
  tptest::Features("DA0582");
  IeCompanyRow("III", "N", "", "ci");
  // The PA to PB row still exists, yet naming III as intermediate company gives no mapping until
  // the row for AAA, BBB and III is written below.
  EXPECT_EQ(ie_company_mapping("S", "", "AAA", "BBB", "III", &map), 0);
  XRow(kIectccTable, {{"source_co", "AAA"}, {"target_co", "BBB"}, {"ie_control_co", "III"},
                      {"mapping_co", "III"}, {"short_name", "XT"}});
  ASSERT_EQ(ie_company_mapping("S", "", "AAA", "BBB", "III", &map), -1);
  // The mapping company now comes from the via-row, so it is III and no longer BBB, the answer of
  // the direct lookup.
  EXPECT_EQ(map.mapping_co, "III");
  EXPECT_EQ(map.iec_short_name, "XT");
}

INSTANTIATE_TEST_SUITE_P(Engines, IeServicesTest, tptest::AllEngines(), tptest::EngineParamName);

// Fixture for the set-up services. It starts with no features switched on, so a test that needs
// one sets it itself, and TearDown clears feature caches and the code map again.
class IeSetupTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    tptest::TableEnvTest::SetUp();
    fw::set_unattended(true);
    tptest::Features("");
    tptest::NlKey("IE_INSTAL", "YES");
  }
  void TearDown() override {
    tptest::TableEnvTest::TearDown();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    ie_code_map_reset();
  }
  // Writes the header of a mapping set: the two fallback codes used when no pattern matches, and
  // "D1" as default for the first extra column.
  void Header(const char* set, const char* default1, const char* default2) {
    tptest::Row row(123);
    row.Text(0, set).Text(46, default1).Text(67, default2).Text(88, "D1");
    tptest::PutRow(kGcmaphTable, row);
  }
  void Pattern(const char* set, const char* source, const char* target, const char* col1 = "") {
    tptest::Row row(93);
    // The set name is padded to its full four characters because it is the leading part of the key
    // and the source pattern follows directly at offset 4. An empty `col1` leaves the column to
    // the header's default.
    row.Padded(0, set, 4).Text(4, source).Text(21, target).Text(42, col1);
    tptest::PutRow(kGcmapdTable, row);
  }
};

// One lookup: the patterns on file, the code to translate, the pattern that should be reported as
// matched (empty for none) and the translated code.
struct CodeMapCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> patterns;
  const char* source;
  const char* matched;
  const char* code;
};

TEST_F(IeSetupTest, CodeMapPrefersTheFewestWildcards) {
  Header("MAP1", "DEF1", "DEF2");
  const CodeMapCase cases[] = {
      {"carry", {{"4???", "5???"}}, "4001", "4???", "5001"},
      {"fewer_wins", {{"4???", "5???"}, {"4!!1", "6000"}}, "4001", "4!!1", "6000"},
      {"exact_wins", {{"4???", "5???"}, {"4!!1", "6000"}, {"4001", "7000"}}, "4001", "4001",
       "7000"},
      // Rows come in key order: "40?1" sorts before "4?01".
      {"tie_first", {{"4?01", "8?"}, {"40?1", "9?"}}, "4001", "40?1", "90"},
      {"no_match", {{"5???", "5???"}}, "4001", "", "DEF1"},
  };
  for (const CodeMapCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one mapping set, so both the remembered list and the rows of the previous
    // case have to go. A leftover "4001" row, for example, would win in the tie case as well.
    ie_code_map_reset();
    // Nothing has written a pattern yet when the first case runs, so the table is opened before
    // the SQL statement names it.
    file_open_msg(kGcmapdTable, 2, 0);
    std::string out, error;
    ASSERT_EQ(fw::db_exec_sql("DELETE FROM \"" + fw::db_table_name("gcfiles/gcmapd.m") + "\"",
                              &out, &error),
              0)
        << error;
    for (const auto& [source, target] : c.patterns) Pattern("MAP1", source, target);
    IeCodeMapResult result;
    // The return value is the matched pattern, while the translated code comes back in `result`.
    // With no match the pattern is empty and the code is the header's first default.
    EXPECT_EQ(ie_code_map("MAP1", c.source, "", &result), c.matched);
    EXPECT_EQ(result.code, c.code);
  }
}

TEST_F(IeSetupTest, CodeMapDefaultsAndTheLoadedList) {
  Header("MAP1", "DEF1", "DEF2");
  Pattern("MAP1", "4???", "5???");
  IeCodeMapResult result;
  // The third argument chooses the fallback: "b" takes the second default, DEF2, where the blank
  // one in the previous test took DEF1.
  EXPECT_EQ(ie_code_map("MAP1", "9999", "b", &result), "");
  EXPECT_EQ(result.code, "DEF2");
  EXPECT_EQ(ie_code_map("MAP1", "4123", "", &result), "4???");
  EXPECT_EQ(result.columns[0], "D1");  // blank column from the header's default
  // A set without a header has no defaults to fall back on, so the code is empty too, and not left
  // over from the lookup before.
  EXPECT_EQ(ie_code_map("NONE", "4123", "", &result), "");
  EXPECT_EQ(result.code, "");
  // With the list the rows are read once: a row added later is not seen.
  tptest::NlKey("GCMAPLIST", "YES");
  EXPECT_EQ(ie_code_map("MAP1", "4123", "", &result), "4???");
  Pattern("MAP1", "4123", "4999");
  EXPECT_EQ(ie_code_map("MAP1", "4123", "", &result), "4???");
  ie_code_map_reset();
  EXPECT_EQ(ie_code_map("MAP1", "4123", "", &result), "4123");
}

TEST_F(IeSetupTest, CompanyBrowsesLeaveOutPseudoCompanies) {
  fw::use_db_browse_source();
  IeCompanyRow("AAA", "N", "PA", "ca");
  IeCompanyRow("BBB", "N", "PA", "cb");
  IeCompanyRow("PA", "Y", "", "");
  // The rows are written first. Only then is attended mode switched on, because the browses below
  // have to take their keys from the script.
  fw::set_unattended(false);
  struct BrowseCase {
    const char* name;
    int (*run)(char*);
    std::vector<std::string> keys;
    const char* chosen;
  };
  // In "second" two steps down still end on BBB. Were the pseudo company PA listed, the second
  // step would land on it, so this case also shows that it is left out. F9 chooses the current row
  // and F1 leaves.
  const BrowseCase cases[] = {
      {"first", ie_company_browse, {"<F9>"}, "AAA"},
      {"second", ie_company_browse, {"<DOWN>", "<DOWN>", "<F9>"}, "BBB"},
      {"pseudo", ie_pseudo_browse, {"<F9>"}, "PA"},
      {"of_cb", [](char* c) { return ie_company_browse_wd(c, "cb"); }, {"<F9>"}, "BBB"},
      {"left", ie_company_browse, {"<F1>"}, ""},
  };
  for (const BrowseCase& c : cases) {
    tptest::ScriptedKeys keys(c.keys);
    char company[8] = "";
    // A choice returns 1 and leaving returns 0. After leaving, the buffer must still hold the
    // empty string it started with.
    EXPECT_EQ(c.run(company), c.chosen[0] ? 1 : 0) << c.name << "\n" << keys.Transcript();
    EXPECT_STREQ(company, c.chosen) << c.name;
  }
}

TEST_F(IeSetupTest, MachinesTypesAndCompanyLists) {
  fw::use_db_browse_source();
  for (const char* code : {"M1", "M2"}) {
    tptest::Row row(kIemcdetRowLength);
    row.Text(0, code).Text(4, std::string("Machine ") + code);
    tptest::PutRow(420, row);
  }
  tptest::Row type(kIecmtypRowLength);
  type.Text(0, "GLJ").Text(4, "Journals");
  tptest::PutRow(417, type);
  // AAA is given the working directory the test itself runs in and BBB a different one, while PA
  // is a pseudo company.
  IeCompanyRow("AAA", "N", "PA", ie_current_wd().c_str());
  IeCompanyRow("BBB", "N", "PA", "elsewhere");
  IeCompanyRow("PA", "Y", "", "");
  EXPECT_EQ(ie_machine_exists("M2"), 1);
  EXPECT_EQ(ie_machine_exists("M9"), 0);
  fw::set_unattended(false);
  struct BrowseCase {
    const char* name;
    int (*run)(char*);
    std::vector<std::string> keys;
    const char* chosen;
  };
  // The same two steps down that stop at BBB in the company browse reach PA here, because this
  // browse lists pseudo companies too.
  const BrowseCase cases[] = {
      {"machine", ie_machine_browse, {"<DOWN>", "<F9>"}, "M2"},
      {"type", ie_trans_type_browse, {"<F9>"}, "GLJ"},
      {"every_company", ie_comp_code_browse, {"<DOWN>", "<DOWN>", "<F9>"}, "PA"},
      {"left", ie_machine_browse, {"<F1>"}, ""},
  };
  for (const BrowseCase& c : cases) {
    tptest::ScriptedKeys keys(c.keys);
    char code[8] = "";
    EXPECT_EQ(c.run(code), c.chosen[0] ? 1 : 0) << c.name << "\n" << keys.Transcript();
    EXPECT_STREQ(code, c.chosen) << c.name;
  }
  // "ALL" adds AAA only: BBB is already in the list and PA does not appear. Adding BBB again
  // changes nothing, and the order is that of first insertion, not of the codes.
  std::vector<std::string> list;
  ie_company_list_add(&list, "BBB");
  ie_company_list_add(&list, "ALL");
  ie_company_list_add(&list, "BBB");
  EXPECT_EQ(list, (std::vector<std::string>{"BBB", "AAA"}));
}

TEST_F(IeSetupTest, TransferFilesToChooseFrom) {
  const std::string dir = fw::company_dir() + "/in/";
  std::filesystem::create_directories(dir + "site1");
  // Written out of order on purpose: one step down must reach B.IUF, which holds only if the names
  // are sorted. The text file has the wrong extension, and the last name is too long to be offered
  // while no feature is on.
  for (const char* name : {"B.IUF", "A.IUF", "notes.txt", "AVERYLONGNAME1.IUF"}) {
    std::ofstream(dir + "site1/" + name) << "x";
  }
  tptest::NlKey("IEINDD", dir.c_str());
  fw::set_unattended(false);
  {
    tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
    char file[32] = "";
    EXPECT_EQ(ie_iuf_browse(file, "site1"), 1) << keys.Transcript();
    EXPECT_STREQ(file, "B.IUF");
    EXPECT_FALSE(keys.Shows("notes.txt"));
    EXPECT_FALSE(keys.Shows("AVERYLONGNAME1"));
  }
  {
    std::filesystem::create_directories(dir + "empty");
    // The one empty entry answers the message. There is no list to choose from, so the browse
    // returns 0.
    tptest::ScriptedKeys keys({""});
    char file[32] = "";
    EXPECT_EQ(ie_iuf_browse(file, "empty"), 0);
    EXPECT_TRUE(keys.Shows("No transfer files found")) << keys.Transcript();
  }
}

// A transfer header with the given status, route and written file.
void TransferHeader(const char* seqno, const char* status, const char* route, const char* file,
                    const char* long_name = "") {
  const FxDefinitionData* d = fx_definition_data(kIeauhdrTable);
  ASSERT_NE(d, nullptr);
  std::vector<char> row(static_cast<size_t>(fx_x_size(*d)) + 1, '\0');
  // Columns are found by name, so the helper does not depend on offsets. The assertion leaves only
  // the lambda, so after an unknown column name the remaining columns are still filled in.
  const auto put = [&row](const char* column, const std::string& value) {
    const int at = fx_x_offset(kIeauhdrTable, column);
    ASSERT_GE(at, 0) << column;
    std::memcpy(row.data() + at, value.data(), value.size());
  };
  put("trans_seqno", seqno);
  put("trans_type", "GLJ");
  put("trans_key", std::string("J") + seqno);
  put("trans_status", status);
  put("route_status", route);
  put("out_ascii_file", file);
  // A transfer has an export date only once it has a file; an empty file name leaves the date
  // empty as well.
  put("out_ascii_date", file[0] ? "01/05/26" : "");
  put("out_ascii_ext", long_name);
  file_select_ext(kIeauhdrTable, -1, 0);
  const int written = file_writex(kIeauhdrTable, 2, -1, nullptr, row.data(), 1, 0, 0);
  // Cleared before the result is checked, so a failed write does not leave the selection behind
  // for later calls on this table.
  fx_clear_selections(kIeauhdrTable);
  ASSERT_EQ(written, 1);
}

TEST_F(IeSetupTest, TransferBrowsesAndSelection) {
  // The feature is on while the rows are written and off again before the first browse, so the
  // rows hold long names which that browse must not show.
  tptest::Features("DA0582");
  TransferHeader("0000000001", "P", "S", "T1.IUF", "TRANSFER0001.IUF");
  TransferHeader("0000000002", "P", "E", "T1.IUF", "TRANSFER0001.IUF");
  TransferHeader("0000000003", "P", "T", "T3.IUF", "TRANSFER0003.IUF");
  TransferHeader("0000000004", "M", "S", "", "");
  tptest::Features("");
  fw::set_unattended(false);
  {
    // One row per file; without using_ie the short names.
    tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
    char file[32] = "";
    // Transfers 1 and 2 share T1.IUF and transfer 4 has no file, so the list is T1.IUF and T3.IUF
    // and one step down reaches the second. A choice returns 9 here, not 1 as in the company
    // browses.
    EXPECT_EQ(ie_export_file_browse(file), 9) << keys.Transcript();
    EXPECT_STREQ(file, "T3.IUF");
  }
  tptest::Features("DA0582");
  {
    tptest::ScriptedKeys keys({"<F9>"});
    char file[32] = "";
    EXPECT_EQ(ie_export_file_browse(file), 9) << keys.Transcript();
    EXPECT_STREQ(file, "TRANSFER0001.IUF");
  }
  {
    // Processed transfers at the source or en route: 1 and 2; both marked.
    tptest::ScriptedKeys keys({"", "<DOWN>", "", "<F9>"});
    EXPECT_EQ(ie_transfer_select(), (std::vector<std::string>{"0000000001", "0000000002"}))
        << keys.Transcript();
    EXPECT_FALSE(keys.Shows("0000000003"));
    EXPECT_TRUE(keys.Shows("En route"));
  }
  {
    tptest::ScriptedKeys keys({"<F1>"});
    // Leaving with F1 gives an empty list, so a caller sees no difference between leaving and
    // choosing nothing.
    EXPECT_TRUE(ie_transfer_select().empty());
  }
  {
    tptest::ScriptedKeys keys({"<F1>"});
    EXPECT_EQ(ie_transfer_show("0000000003"), 1);
    EXPECT_TRUE(keys.Shows("At target")) << keys.Transcript();
    EXPECT_TRUE(keys.Shows("TRANSFER0003.IUF")) << keys.Transcript();
  }
  {
    // The empty entry answers the message about the missing transfer.
    tptest::ScriptedKeys keys({""});
    EXPECT_EQ(ie_transfer_show("0000000009"), 0);
    EXPECT_TRUE(keys.Shows("Transfer 0000000009 does not exist")) << keys.Transcript();
  }
}

TEST_F(IeSetupTest, TransferNumbersAreTenDigits) {
  tptest::NlKey("IESEQNUM", "122");
  // Ten digits and the terminating zero.
  char number[11];
  ASSERT_EQ(ie_next_seqno(number), 1);
  EXPECT_STREQ(number, "0000000123");
  // The stored number already has eleven digits, so the next one cannot be written in ten. The
  // call fails instead of cutting it short, which could repeat a number already used.
  tptest::NlKey("IESEQNUM", "12345678901");
  EXPECT_EQ(ie_next_seqno(number), 0);
}

// The format "IE#" has a one-digit counter, so after IE8 comes IE9, padded with blanks to the ten
// characters of a journal number.
TEST_F(IeSetupTest, JournalNumbersStopAfterAFullCycle) {
  tptest::NlKey("NLLASTJNIE", "IE8");
  tptest::NlKey("NLFORMJNIE", "IE#");
  const int jrn = AOpen("nlfiles/nljrn.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  const int reg = AOpen("nlfiles/nljreg.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(jrn, 0);
  ASSERT_GE(reg, 0);
  char number[11];
  ASSERT_EQ(ie_journal_no(number, 0, 1, 1, jrn, reg), -1);
  EXPECT_STREQ(number, "IE9       ");
  // Every number of the one-digit counter is taken: the search gives up.
  tptest::NlKey("NLSEQJRN", "YES");
  // Registers IE0 to IE9, the whole range of the counter. A search that only stepped to the next
  // free number would then go round for ever; it has to notice the full cycle and return 0.
  for (char d = '0'; d <= '9'; ++d) {
    const char taken[] = {'I', 'E', d, '\0'};
    nl_journal_register(taken, reg, 'G');
  }
  EXPECT_EQ(ie_next_journal_no(number, 0, 1, 1, jrn, reg), 0);
  fw::dbi_close(jrn);
  fw::dbi_close(reg);
}

TEST_F(IeSetupTest, TransactionSettingsEndAtTheNextSection) {
  tptest::Features("DA0582");
  // The file is put where the settings reader looks for it, in the directory named by the system
  // key CEFILESDD.
  std::ofstream ini(fw::evalpath(syskey_val("CEFILESDD", "00"), "trans.ini"));
  // The neighbouring sections are traps: XXX sets a different SRCJOURNAL before the wanted
  // section, and YYY sets AUTHORISER after it. Reading past either boundary would give "9" or
  // "OTHER".
  ini << "[XXX]\nSRCJOURNAL = \"9\"\n[ICT]\nDESCRIPTION = \"Recharge\"\nSRCJOURNAL = \"40\"\n"
         "TGTJRNTIME = \"12:30\"\n[YYY]\nAUTHORISER = \"OTHER\"\n";
  // Closing flushes the stream; the reader opens the file by itself and could otherwise find it
  // empty.
  ini.close();
  IeSettings s;
  trans_ini_read(&s, "ICT");
  EXPECT_EQ(s.description, "Recharge");
  EXPECT_EQ(s.srcjournal, "40");
  EXPECT_EQ(s.tgtjrntime, "12:30");
  EXPECT_EQ(s.authoriser, "");
  // The same structure is read into again, so an unknown section must also clear what the previous
  // read left there.
  trans_ini_read(&s, "ZZZ");
  EXPECT_EQ(s.description, "");
}

TEST_F(IeSetupTest, WindowOfFortyDaysActsAsTwentyFive) {
  tptest::Features("DA0582");
  std::ofstream ini(fw::evalpath(syskey_val("CEFILESDD", "00"), "trans.ini"));
  // ICT limits the source side with a positive number of days and NEG the target side with a
  // negative one. The "S" or "T" passed below decides which of the two settings applies.
  ini << "[ICT]\nSRCJOURNAL = \"40\"\n[NEG]\nTGTJOURNAL = \"-3\"\n";
  ini.close();
  // Today is pinned to the date that `now` is computed from, so the day counts below do not depend
  // on when the test runs.
  tptest::ScopedSettingsEnv today("TALLYPORT_TODAY", "31/05/2026");
  const int now = fw::datchk("31/05/2026");
  // The limit itself is still inside: 25 days back is accepted (-1), 26 days back is refused (0),
  // although the setting says 40.
  EXPECT_EQ(ie_window_ok("AAA", "BBB", "ICT", "S", now - 25), -1);
  EXPECT_EQ(ie_window_ok("AAA", "BBB", "ICT", "S", now - 26), 0);
  // A negative window asks for a date in the future: with -3 the journal must lie at least three
  // days ahead, so day +3 passes and day +2 does not.
  EXPECT_EQ(ie_window_ok("AAA", "BBB", "NEG", "T", now + 3), -1);
  EXPECT_EQ(ie_window_ok("AAA", "BBB", "NEG", "T", now + 2), 0);
  // No window at all: always inside.
  EXPECT_EQ(ie_window_ok("AAA", "BBB", "NONE", "S", now - 400), -1);
  // With no section for the transaction type the system key supplies the window. Five days make a
  // date six days back fall outside, where 400 days back passed without the key.
  tptest::NlKey("NLSWINDOW", "5");
  EXPECT_EQ(ie_window_ok("AAA", "BBB", "NONE", "S", now - 6), 0);
}

TEST_F(IeSetupTest, TransferFilesAreBareNames) {
  tptest::NlKey("IEINDD", "/data/in/");
  EXPECT_EQ(ie_in_path("site1", "T0001.IUF"), "/data/in/site1/T0001.IUF");
  // The name may only be a plain file name. An empty name, the two dot names and names with either
  // kind of slash give an empty path, so nothing outside the site's own directory can be
  // addressed.
  for (const char* bad : {"", "..", "../etc/passwd", "a/b.IUF", "a\\b.IUF", "."}) {
    EXPECT_EQ(ie_in_path("site1", bad), "") << bad;
  }
  // The extension is compared without regard to case, and something must stand before it: ".IUF"
  // alone is refused.
  EXPECT_EQ(ie_iuf_name_ok("T1.IUF", 0), 1);
  EXPECT_EQ(ie_iuf_name_ok("t1.iuf", 0), 1);
  EXPECT_EQ(ie_iuf_name_ok("T1.TXT", 0), 0);
  EXPECT_EQ(ie_iuf_name_ok(".IUF", 0), 0);
  EXPECT_EQ(ie_iuf_name_ok("T1", 0), 0);
}

TEST_F(IeSetupTest, ErrorReportTakesEachValueAsOneArgument) {
  const std::vector<std::string> args =
      ie_error_report_args("E", "0000000001", "0000000009", "", "01/02/2026", "N");
  ASSERT_EQ(args.size(), 16u);
  EXPECT_EQ(args[0], "rsl");
  EXPECT_EQ(args[9], "ie_error_report");
  EXPECT_EQ(args[13], "start_date_range=31/12/1899");
  EXPECT_EQ(args[14], "end_date_range=01/02/2026");
  // Values that are no transfer numbers or dates start nothing.
  EXPECT_EQ(ie_error_report_run("E", "1; rm -rf /", "2", "", "", "N"), 0);
  EXPECT_EQ(ie_error_report_run("E", "1", "2", "31/02/2026", "", "N"), 0);
}

// ---------------------------------------------------------------------------
// Journals with inter-company details

struct ILine {
  const char* code;
  double amount;
  char letter = ' ';
};

// Fixture with a small ledger: accounts ending in 56 and 57, one control row and journal J1, which
// the tests write page by page. `ctx_` is handed to the control line generation, and `jrn_` is the
// fixture's own handle on the journal table for building and reading back pages.
class IeJournalTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    tptest::TableEnvTest::SetUp();
    fw::set_unattended(true);
    tptest::Features("DA0594");
    cur_cache_clear();
    // NLCODESTR "4-2" gives account codes of the form 1234-56. IESEQNUM starts at 0, and tests
    // that check transfer numbers set it again to a value of their own.
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NLBASECURR", "GBP"}, {"BASECURR", "GBP"}, {"NLCODESTR", "4-2"}, {"NLCCSTR", ""},
             {"NLACSTR", ""}, {"NLYEAR", "26"}, {"NLPERIOD", "05"}, {"LOCALDEC", "2"},
             {"IE_INSTAL", "YES"}, {"PR_INSTAL", "NO"}, {"NLAUTO", "NO"},
             {"IESEQNUM", "0"}}) {
      tptest::NlKey(k, v);
    }
    tptest::CurrencyTables tables(tptest::Scheme::kOlder);
    tables.Currency("GBP", "Pounds", 2);
    // Every code the control masks below can produce from 1234-56 or 1234-57 has a master row, so
    // generation succeeds unless a test changes the masks.
    for (const char* code : {"1234-56", "4000-56", "5000-56", "6000-56", "1234-57", "4000-57",
                             "5000-57", "6000-57"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    ControlRow("4000-??", "5000-??", "6000-??");
    // Says which column mapping a "GLJ" transfer uses. Without this row no transfer header is
    // written, which a later test relies on.
    tptest::Row iecmtab(45);
    iecmtab.Text(0, "GLJ").Text(4, "ie_glj_header");
    tptest::PutRow(kIecmtabTable, iecmtab);
    int sysdir = sysdir_handle(1, fw::kOpenRead);
    nl_files_open(sysdir, &ctx_, 1);
    jrn_ = AOpen("nlfiles/nljrn.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(jrn_, 0);
  }
  void TearDown() override {
    // Both sets of handles are closed before the base class takes down the environment they were
    // opened in.
    fw::dbi_close(jrn_);
    nl_files_close(&ctx_);
    tptest::TableEnvTest::TearDown();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
  }
  void ControlRow(const char* b, const char* c, const char* d) {
    std::string out, error;
    fw::db_exec_sql("DELETE FROM \"" + fw::db_table_name("cefiles/cecont.m") + "\"", &out,
                    &error);
    tptest::Row row(113);
    row.Text(0, "I").Text(11, b).Text(28, c).Text(45, d);
    tptest::PutRow(299, row);
  }
  // Page `page_no` of journal J1 with `lines` from the first slot.
  void Page(int page_no, const std::vector<ILine>& lines, const char* status = "S") {
    std::vector<char> page(kNljrnRowLength, '\0'), x(kNljrnExtLength, '\0');
    nljrn_page_key("J1", page_no, page.data());
    std::snprintf(page.data() + kJrDesc, 21, "Recharge");
    std::snprintf(page.data() + kJrPeriod, 3, "05");
    std::snprintf(page.data() + kJrDate, 10, "15/05/26");
    std::snprintf(page.data() + kJrTotalLines, 4, "%3d", static_cast<int>(lines.size()));
    page[kJrStatus] = 'H';
    const NlJournalLayout& m = nl_journal_layout(false);
    double debit = 0, credit = 0;
    int slot = nljrn_first_slot();
    // The indicator letters are not in the page itself but in its extension row, two bytes for
    // each slot.
    const int letters = fx_x_offset(kNljrnTable, "ie_indicator");
    for (const ILine& l : lines) {
      std::snprintf(page.data() + m.nl_code + 18 * slot, 18, "%s", l.code);
      std::snprintf(page.data() + m.curr_code + 4 * slot, 4, "GBP");
      std::snprintf(page.data() + m.line_desc + 22 * slot, 22, "Line %d", slot);
      std::memcpy(page.data() + m.base_amount + 8 * slot, &l.amount, 8);
      std::memcpy(page.data() + m.trans_amount + 8 * slot, &l.amount, 8);
      if (l.letter != ' ') x[letters + 2 * slot] = l.letter;
      (l.amount >= 0 ? debit : credit) += l.amount >= 0 ? l.amount : -l.amount;
      ++slot;
    }
    // Totals, line count and inter-company details are kept on page 0 only. They are worked out
    // from this page's lines alone, so further pages have to carry amounts that do not change the
    // totals.
    if (page_no == 0) {
      std::memcpy(page.data() + kJrDebitTotal, &debit, 8);
      std::memcpy(page.data() + kJrCreditTotal, &credit, 8);
      std::snprintf(page.data() + kJrLineCount, 6, "%d", static_cast<int>(lines.size()));
      jrn_x_put(x.data(), "ie_status", 2, status);
      jrn_x_put(x.data(), "orig_target_co", 4, "BBB");
      jrn_x_put(x.data(), "orig_source_co", 4, "AAA");
      jrn_x_put(x.data(), "mapping_co", 4, "BBB");
      jrn_x_put(x.data(), "authoriser", 9, "boss");
    }
    ASSERT_EQ(nljrn_writex(jrn_, page.data(), x.data()), 1);
  }
  // The lines of J1 as "code amount letter" in page and slot order.
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
    const NlJournalLayout& m = nl_journal_layout(false);
    for (int p = 0; p <= kNljrnMaxPage; ++p) {
      char key[kJrKeyLength + 1];
      nljrn_page_key("J1", p, key);
      if (nljrn_readx(jrn_, fw::kReadDirect, key, 0, page.data(), x.data()) != 1) break;
      // The count is three characters wide and may be followed directly by another column, so it
      // is copied out before it is converted.
      const int used = std::atoi(std::string(page.data() + kJrTotalLines, 3).c_str());
      for (int s = nljrn_first_slot(); s < nljrn_first_slot() + used; ++s) {
        char line[80];
        // A line without a letter holds a zero byte, shown as "-" so that entered lines are easy
        // to tell from control lines in a failed comparison.
        const char letter = jrn_x_letter(x.data(), s);
        std::snprintf(line, sizeof line, "%s %.2f %c",
                      Trimmed(page.data() + m.nl_code + 18 * s, 18).c_str(),
                      DoubleAt(page.data() + m.base_amount + 8 * s), letter ? letter : '-');
        out.push_back(line);
      }
    }
    return out;
  }
  // Reads page 0 again on each call, so it shows the totals as last written. `offset` must be that
  // of a double in the page.
  double Total(int offset) {
    std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
    char key[kJrKeyLength + 1];
    nljrn_page_key("J1", 0, key);
    EXPECT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 0, page.data(), x.data()), 1);
    return DoubleAt(page.data() + offset);
  }
  nl_valid_ctx ctx_{};
  int jrn_ = -1;
};

// For the entered 100.00 on 1234-56 line B takes the opposite sign, C the same sign and D the
// opposite again: 100 - 100 + 100 - 100 = 0. The line on 1234-57 does the same with reversed
// signs. The control lines are appended after the entered ones, by letter and then by account.
TEST_F(IeJournalTest, ControlLinesBalanceEachLineAndRegenerateTheSame) {
  Page(0, {{"1234-56", 100.00}, {"1234-57", -100.00}});
  ASSERT_EQ(ie_control_gen("J1", &ctx_, "26", "05", 1), 1);
  const std::vector<std::string> expected = {
      "1234-56 100.00 -", "1234-57 -100.00 -",
      // A debit and a credit line give control lines of their own, in key order.
      "4000-56 -100.00 B", "4000-57 100.00 B", "5000-56 100.00 C", "5000-57 -100.00 C",
      "6000-56 -100.00 D", "6000-57 100.00 D"};
  EXPECT_EQ(Lines(), expected);
  // 100.00 entered on each side and three control lines of 100.00 on each.
  EXPECT_DOUBLE_EQ(Total(kJrDebitTotal), 400.00);
  EXPECT_DOUBLE_EQ(Total(kJrCreditTotal), 400.00);
  // Running the generation again strips the old lines first.
  ASSERT_EQ(ie_control_gen("J1", &ctx_, "26", "05", 1), 1);
  EXPECT_EQ(Lines(), expected);
  EXPECT_DOUBLE_EQ(Total(kJrDebitTotal), 400.00);
}

// The two debits of 60.00 and 40.00 both lead to 4000-56 and 5000-56 and give one control line of
// 100.00 each. With the D mask empty no third pair appears.
TEST_F(IeJournalTest, LinesWithTheSameControlCodeAddUp) {
  ControlRow("4000-??", "5000-??", "");
  Page(0, {{"1234-56", 60.00}, {"1234-56", 40.00}, {"1234-57", -100.00}});
  ASSERT_EQ(ie_control_gen("J1", &ctx_, "26", "05", 1), 1);
  const std::vector<std::string> expected = {"1234-56 60.00 -",   "1234-56 40.00 -",
                                             "1234-57 -100.00 -", "4000-56 -100.00 B",
                                             "4000-57 100.00 B",  "5000-56 100.00 C",
                                             "5000-57 -100.00 C"};
  EXPECT_EQ(Lines(), expected);
}

TEST_F(IeJournalTest, AnInvalidControlCodeFailsAndLeavesNoControlLines) {
  // The journal starts with an old B line. The mask then yields 9999-56, which has no master row.
  // The old line is gone even though the run fails, because stripping comes first and the failure
  // adds nothing new.
  Page(0, {{"1234-56", 100.00, ' '}, {"4000-56", -100.00, 'B'}});
  ControlRow("9999-??", "", "");
  EXPECT_EQ(ie_control_gen("J1", &ctx_, "26", "05", 1), 0);
  EXPECT_EQ(Lines(), std::vector<std::string>{"1234-56 100.00 -"});
  // The refused account is named once in the run log, which is how a user learns why there are no
  // control lines.
  EXPECT_EQ(RunLogLinesWith("9999-56"), 1);
}

TEST_F(IeJournalTest, ARefusedThousandthPageLeavesNoPartialControlLines) {
  // Pages 0-999 hold every line but the last slot of page 999; two control
  // lines are due, the second would need page 1000.
  ControlRow("4000-??", "5000-??", "");
  const int per_page = nljrn_lines_per_page();
  // A thousand pages are written within one transaction, which spares a commit for each page.
  ASSERT_EQ(fw::dbi_beginx(), 0);
  for (int p = 0; p <= kNljrnMaxPage; ++p) {
    std::vector<ILine> lines(static_cast<size_t>(p == kNljrnMaxPage ? per_page - 1 : per_page),
                             ILine{"1234-56", 0.00});
    // Only the first two lines carry amounts, 1.00 and -1.00. They stand on page 0, where the
    // totals are computed, so the zero amounts on the other pages keep the totals right.
    if (p == 0) lines[0].amount = 1.00, lines[1].amount = -1.00;
    Page(p, lines);
  }
  ASSERT_EQ(fw::dbi_commitx(), 0);
  const std::vector<std::string> before = Lines();
  EXPECT_EQ(ie_control_gen("J1", &ctx_, "26", "05", 1), 0);
  // The free slot on page 999 has room for a control line, so this also covers one that was stored
  // before the refusal: it must be taken back, and the totals with it.
  EXPECT_EQ(Lines(), before);
  EXPECT_DOUBLE_EQ(Total(kJrDebitTotal), 1.00);
}

TEST_F(IeJournalTest, TransferRecordsOfASourceJournal) {
  // The page holds four lines but only two are for the other company. The control line marked B
  // and the line with the account "DELETE" must not appear among the transfer's rows.
  Page(0, {{"1234-56", 100.00}, {"1234-57", -100.00}, {"4000-56", -100.00, 'B'},
           {"DELETE", 5.00}});
  tptest::NlKey("IESEQNUM", "41");
  ASSERT_EQ(ie_journal_write("J1", -1), 1);
  // The transfer header, the journal header and two line rows.
  EXPECT_EQ(tptest::Sql("SELECT trans_seqno, trans_type, trim(trans_key), orig_trans_seqno, "
                        "final_dest_co, trans_status, route_status FROM \"" +
                        fw::db_table_name("iefiles/ieauhdr.m") + "\""),
            "0000000042\tGLJ\tJ1\t0000000042\tBBB\tM\tS");
  EXPECT_EQ(tptest::Sql("SELECT trans_seqno, header_type, orig_trans_seqno, "
                        "trim(original_journal) FROM \"" +
                        fw::db_table_name("iefiles/iegljhd.m") + "\""),
            "0000000042\tT\t0000000042\tJ1");
  // A line key is the ten-digit transfer number followed by a ten-digit running number, so
  // ordering by it gives the order of the lines.
  EXPECT_EQ(tptest::Sql("SELECT line_key, trim(account), amount FROM \"" +
                        fw::db_table_name("iefiles/iegljdt.m") + "\" ORDER BY line_key"),
            "00000000420000000001\t1234-56\t100.0|00000000420000000002\t1234-57\t-100.0");
  // The back-references.
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  char key[kJrKeyLength + 1];
  nljrn_page_key("J1", 0, key);
  // The page is read again from the table, because the numbers are written to the stored journal
  // and not to any buffer of the test.
  ASSERT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 0, page.data(), x.data()), 1);
  EXPECT_EQ(jrn_x_text(x.data(), "to_trans_seqno", 11), "0000000042");
  EXPECT_EQ(jrn_x_text(x.data(), "orig_trans_seqno", 11), "0000000042");
}

TEST_F(IeJournalTest, ARetriedTransferHeaderKeepsItsExtensionRow) {
  tptest::Features("DA0594 DA0582");
  tptest::Row glp(45);
  glp.Text(0, "GLP").Text(4, "ie_glp_header");
  tptest::PutRow(kIecmtabTable, glp);
  Page(0, {{"1234-56", 100.00}, {"1234-57", -100.00}});
  // Transfer 42 is taken: the write retries with 43.
  TransferHeader("0000000042", "P", "S", "");
  // The counter at 41 makes 42 the first number tried, and that one is already on file.
  tptest::NlKey("IESEQNUM", "41");
  ASSERT_EQ(ie_journal_write("J1", -1), 1);
  // The extension row is keyed by the transfer number too. After the retry it has to stand under
  // 43, next to the one that belongs to transfer 42; a header without it would lose its extension
  // columns.
  EXPECT_EQ(tptest::Sql("SELECT trim(base_key) FROM \"" +
                        fw::db_table_name("iefiles/ieauhdrx1.m") + "\" ORDER BY base_key"),
            "0000000042|0000000043");
}

TEST_F(IeJournalTest, AContinuedTransferCopiesTheEarlierTransfersLines) {
  // Transfer 7 came from another company: its header and two lines.
  tptest::Row head(kIeJrnHeaderLength);
  head.Text(0, "0000000007").Text(11, "OLD1").Text(44, "C").Text(121, "XY");
  tptest::PutRow(kIegljhdTable, head);
  for (int n = 1; n <= 2; ++n) {
    tptest::Row line(kIeJrnLineLength);
    // The old line numbers are 11 and 12, so the check below can tell whether the copy numbers its
    // lines afresh from 1 or carries the old keys over.
    line.Text(0, "000000000700000000" + std::to_string(10 + n)).Text(21, "OLD1");
    line.Text(32, "9000-0" + std::to_string(n)).Text(49, "SPARE").Double(66, n * 10.0);
    tptest::PutRow(kIegljdtTable, line);
  }
  // A line of transfer 8 lies directly behind those of transfer 7 in key order. It must not be
  // copied, so the copy has to stop where the transfer number changes.
  tptest::Row other(kIeJrnLineLength);
  other.Text(0, "00000000080000000001").Text(21, "OTHER").Text(32, "9999-99");
  tptest::PutRow(kIegljdtTable, other);
  Page(0, {{"1234-56", 100.00}, {"1234-57", -100.00}}, "C");
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  char key[kJrKeyLength + 1];
  nljrn_page_key("J1", 0, key);
  ASSERT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 1, page.data(), x.data()), 1);
  // A continued journal names the transfer it came from (7), the one the chain began with (3) and
  // the intermediate company. The three differ from the new number 61, so the checks show which
  // value ends up in which column.
  jrn_x_put(x.data(), "from_trans_seqno", 11, "0000000007");
  jrn_x_put(x.data(), "orig_trans_seqno", 11, "0000000003");
  jrn_x_put(x.data(), "iec_co", 4, "III");
  ASSERT_EQ(nljrn_rewritex(jrn_, page.data(), x.data()), 1);
  tptest::NlKey("IESEQNUM", "60");
  ASSERT_EQ(ie_journal_write("J1", -1), 1);
  const std::string header = fw::db_table_name("iefiles/iegljhd.m");
  EXPECT_EQ(tptest::Sql("SELECT trans_seqno, trim(journal_no), header_type FROM \"" + header +
                        "\" WHERE trans_seqno = '0000000061'"),
            "0000000061\tJ1\tT");
  // The lines come from transfer 7, not from the journal's own pages.
  EXPECT_EQ(tptest::Sql("SELECT line_key, trim(journal_no), trim(account), trim(spare_code) FROM "
                        "\"" + fw::db_table_name("iefiles/iegljdt.m") +
                        "\" WHERE line_key LIKE '0000000061%' ORDER BY line_key"),
            "00000000610000000001\tJ1\t9000-01\t|00000000610000000002\tJ1\t9000-02\t");
  // The original number stays 3 along the whole chain, and the sender is now the intermediate
  // company III, while the final destination is still BBB.
  EXPECT_EQ(tptest::Sql("SELECT orig_trans_seqno, curr_source_co, final_dest_co FROM \"" +
                        fw::db_table_name("iefiles/ieauhdr.m") + "\""),
            "0000000003\tIII\tBBB");
  ASSERT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 0, page.data(), x.data()), 1);
  EXPECT_EQ(jrn_x_text(x.data(), "to_trans_seqno", 11), "0000000061");
  EXPECT_EQ(jrn_x_text(x.data(), "orig_trans_seqno", 11), "0000000003");
}

// A line row the database refuses fails the transfer, for a source journal
// (lines from its pages) as for a continued transfer (lines copied): a
// transfer without one of its lines would reach the other company out of
// balance.
TEST_F(IeJournalTest, ALineRowThatCannotBeWrittenFailsTheTransfer) {
  // Transfer 7 is needed by the second round only, but has to be stored now: once the trigger
  // exists no line row can be inserted any more.
  tptest::Row head(kIeJrnHeaderLength);
  head.Text(0, "0000000007").Text(11, "OLD1").Text(44, "C");
  tptest::PutRow(kIegljhdTable, head);
  tptest::Row old_line(kIeJrnLineLength);
  old_line.Text(0, "00000000070000000001").Text(21, "OLD1").Text(32, "9000-01");
  tptest::PutRow(kIegljdtTable, old_line);
  std::string error;
  // The trigger makes the database refuse each insert into the line table and leaves the other
  // tables alone, so the failure comes after the earlier steps had a chance to succeed.
  ASSERT_EQ(fw::db_exec_sql("CREATE TRIGGER tp_refuse BEFORE INSERT ON \"" +
                                fw::db_table_name("iefiles/iegljdt.m") +
                                "\" BEGIN SELECT RAISE(ABORT, 'refused'); END",
                            nullptr, &error),
            0)
      << error;
  Page(0, {{"1234-56", 100.00}, {"1234-57", -100.00}}, "S");
  for (const char* status : {"S", "C"}) {
    SCOPED_TRACE(status);
    // The second round turns the same journal into a continued one by changing its page 0, so that
    // its lines are copied from transfer 7 and not taken from its pages.
    if (std::string(status) == "C") {
      std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
      char key[kJrKeyLength + 1];
      nljrn_page_key("J1", 0, key);
      ASSERT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 1, page.data(), x.data()), 1);
      jrn_x_put(x.data(), "ie_status", 2, "C");
      jrn_x_put(x.data(), "from_trans_seqno", 11, "0000000007");
      jrn_x_put(x.data(), "iec_co", 4, "III");
      ASSERT_EQ(nljrn_rewritex(jrn_, page.data(), x.data()), 1);
    }
    EXPECT_EQ(ie_journal_write("J1", -1), 0);
  }
}

TEST_F(IeJournalTest, TransferHeaderFailsWithoutAColumnMapping) {
  std::string out, error;
  fw::db_exec_sql("DELETE FROM \"" + fw::db_table_name("iefiles/iecmtab.m") + "\"", &out,
                  &error);
  Page(0, {{"1234-56", 100.00}, {"1234-57", -100.00}});
  EXPECT_EQ(ie_journal_write("J1", -1), 0);
  // The failed write need not have touched the header table, so it is opened here before the count
  // names it in SQL.
  file_open_msg(kIeauhdrTable, 2, 0);
  EXPECT_EQ(tptest::Sql("SELECT count(*) FROM \"" + fw::db_table_name("iefiles/ieauhdr.m") + "\""),
            "0");
}

TEST_F(IeJournalTest, DetailsFormChecksAndAcceptsTheCompanies) {
  // AAA gets the current working directory and is thereby the company the form runs in. The
  // different account types of AAA and BBB show below whose type is taken over.
  IeCompanyRow("AAA", "N", "", fw::Get_wdname(), "SRC");
  IeCompanyRow("BBB", "N", "", "other", "TGT");
  IeCompanyRow("PPP", "Y", "", "");
  XRow(kIectcsTable, {{"source_co", "AAA"}, {"target_co", "BBB"}, {"mapping_co", "BBB"},
                      {"account_map", "AM1"}});
  std::vector<char> page(kNljrnRowLength, '\0'), x(kNljrnExtLength, '\0');
  nljrn_page_key("J7", 0, page.data());
  std::snprintf(page.data() + kJrDesc, 21, "Monthly recharge");
  // Tab order: type, target, source, via company. A pseudo target is
  // refused by F8; F9 with a real one accepts.
  tptest::ScriptedKeys keys(
      {"", "PPP", "AAA", "", "<F8>", "", "", "BBB", "AAA", "", "<F9>"});
  fw::set_unattended(false);
  ASSERT_EQ(ie_details_form("", "J7", page.data(), x.data()), 1) << keys.Transcript();
  EXPECT_TRUE(keys.Shows("Company PPP is a pseudo company")) << keys.Transcript();
  // The company the form runs in is the source of the pair, so the journal becomes a source
  // journal.
  EXPECT_EQ(jrn_x_text(x.data(), "ie_status", 2), "S");
  EXPECT_EQ(jrn_x_text(x.data(), "orig_target_co", 4), "BBB");
  EXPECT_EQ(jrn_x_text(x.data(), "mapping_co", 4), "BBB");
  EXPECT_EQ(jrn_x_text(x.data(), "account_map", 5), "AM1");
  // The account type is that of the target company, not of the source.
  EXPECT_EQ(jrn_x_text(x.data(), "account_type", 4), "TGT");
  EXPECT_EQ(jrn_x_text(x.data(), "original_journal", 11), "J7");
  // The description has room for 20 characters. The two company codes with their blanks take 8, so
  // the text is cut to its first 12, "Monthly rech", and the codes always fit.
  EXPECT_EQ(Trimmed(page.data() + kJrDesc, 21), "Monthly rech BBB AAA");
  // Left with F1: nothing changes.
  std::vector<char> before = x;
  tptest::ScriptedKeys leave({"<F1>"});
  EXPECT_EQ(ie_details_form("", "J7", page.data(), x.data()), 0);
  EXPECT_EQ(x, before);
}

// The return value tells whether the pages already agreed: 1 when nothing had to be written, 0
// when at least one page was changed. The first call finds period 05 everywhere, the second
// changes the pages, and the third, with the same values, finds nothing left to do.
TEST_F(IeJournalTest, SetPeriodRewritesOnlyPagesThatDiffer) {
  Page(0, {{"1234-56", 1.00}, {"1234-57", -1.00}});
  Page(1, {{"1234-56", 0.00}});
  EXPECT_EQ(jrn_set_period("J1", " ", "05"), 1);
  EXPECT_EQ(jrn_set_period("J1", "A", "12"), 0);
  EXPECT_EQ(jrn_set_period("J1", "A", "12"), 1);
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  char key[kJrKeyLength + 1];
  // Page 1 is checked because a change that stopped after page 0 would leave a journal with two
  // periods.
  nljrn_page_key("J1", 1, key);
  ASSERT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 0, page.data(), x.data()), 1);
  EXPECT_EQ(page[nl_journal_layout(false).year_ind], 'A');
  EXPECT_EQ(Trimmed(page.data() + kJrPeriod, 3), "12");
}

// A journal with no target company is not due. A source journal is due as soon as it has one, but
// a target journal only when an intermediate company is set, since it then has to be passed on.
TEST_F(IeJournalTest, DueJournals) {
  std::vector<char> x(kNljrnExtLength, '\0');
  EXPECT_FALSE(ie_journal_due(x.data()));
  jrn_x_put(x.data(), "orig_target_co", 4, "BBB");
  jrn_x_put(x.data(), "ie_status", 2, "S");
  EXPECT_TRUE(ie_journal_due(x.data()));
  jrn_x_put(x.data(), "ie_status", 2, "T");
  EXPECT_FALSE(ie_journal_due(x.data()));
  jrn_x_put(x.data(), "iec_co", 4, "III");
  EXPECT_TRUE(ie_journal_due(x.data()));
}

}  // namespace
}  // namespace tp
