// The resource-postings import on a fresh company of each engine: lines
// written with rl_posting_line_write become transaction rows and summary
// rows up the project hierarchy; code checks go to the run log; the file is
// gone afterwards.
#include "projects/rl_postings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "framework/syskeys.h"
#include "nominal/nl_test_env.h"
#include "projects/com_rows.h"
#include "table/accessors.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

namespace fs = std::filesystem;
using comrow::GetD;
using comrow::GetT;
using comrow::Pad;
using comrow::PutI;
using comrow::PutT;

// Gives the engine's own table name in double quotes, ready to be put into raw SQL.
std::string RlTable(const char* file) {
  return "\"" + fw::db_table_name((std::string("rlfiles/") + file).c_str()) + "\"";
}

// An imported line touches one row in each of these for its project and for every project above
// it, so the tests expect the same row count in all eight.
const char* const kSummaryTables[] = {"rlrp.m", "rlpp.m", "rlgr.m", "rlgp.m",
                                      "rltr.m", "rltp.m", "rlcr.m", "rlcs.m"};

// A posting line: project, expense code, resource period, project period,
// resource type, resource, unit, quantity and value.
RlPostingRecord Line(const char* project, const char* expense, const char* res_period,
                     const char* resource, const char* res_type, const char* unit, double quantity,
                     double value) {
  // Fields not set below stay zero or empty. The project period is fixed at 2601, so a test varies
  // the resource period alone.
  RlPostingRecord r{};
  std::snprintf(r.project, sizeof r.project, "%s", project);
  std::snprintf(r.expense, sizeof r.expense, "%s", expense);
  std::snprintf(r.res_period, sizeof r.res_period, "%s", res_period);
  std::snprintf(r.period, sizeof r.period, "2601");
  std::snprintf(r.calendar, sizeof r.calendar, "CAL");
  std::snprintf(r.res_type, sizeof r.res_type, "%s", res_type);
  std::snprintf(r.resource, sizeof r.resource, "%s", resource);
  std::snprintf(r.unit, sizeof r.unit, "%s", unit);
  std::snprintf(r.nl_code, sizeof r.nl_code, "4000");
  std::snprintf(r.narrative[0], sizeof r.narrative[0], "first text");
  std::snprintf(r.narrative[9], sizeof r.narrative[9], "last text");
  // Eleven characters, one more than the transaction row keeps of it.
  std::snprintf(r.journal_ref, sizeof r.journal_ref, "JREF0000001");
  std::snprintf(r.line_desc, sizeof r.line_desc, "Line text");
  r.date = fw::datchk("15/01/26");
  r.quantity = quantity;
  r.amount = -12.5;
  r.value = value;
  return r;
}

// The text of the import's message `id` with `arg`.
std::string RlMsg(const char* id, const char* arg) {
  // The message is looked up under the current application, so that is switched for the call and
  // put back afterwards. The text is copied into a string before the switch back.
  fw::saveapp();
  fw::setapp("rl", "resource_postings");
  std::string text = fw::fmsg(id, arg, nullptr);
  fw::restapp();
  return text;
}

// SetUp stores all the codes a posting line refers to, so that a plain Line() posts without
// complaint and a test brings about a missing code by naming one that is not here. Helpers write
// rows by byte offset, which ties them to the table layouts.
class RlPostingsTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    if (IsSkipped()) return;
    fw::set_unattended(true);
    // The feature settings are cached, so clearing the variable takes effect only once the caches
    // are reset as well; TearDown does the same for the next test.
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    // The counter is kept as ten digits of text; from zero, the first transaction gets 0000000001.
    Set("RLSEQNUM", "0000000000");
    // The import compares this with the resource period of the last line. The next two keys start
    // at NO and YES, the opposite of what a match sets, so that a change can be seen.
    Set("PRPERIOD", "2601");
    Set("RLTRANPOST", "NO");
    Set("RLGLRECON", "YES");
    Set("NLBASECURR", "GBP");
    // Values are rounded to this many decimals in the summary rows.
    Set("LOCALDEC", "2");
    // Expense "ABC" in group "GRP", resource type "RT1" in group "RG1",
    // resource "RES1", unit "HRS" with 3 decimals; projects TOP > MID > LEAF.
    Expense("ABC", "GRP");
    Group("preg", "GRP");
    Type("RT1", "RG1");
    Group("rlrg", "RG1");
    Resource("RES1", "Senior engineer");
    Unit("HRS", 3);
    // An empty parent ends the climb. A line on LEAF therefore reaches three projects, a line on
    // TOP only one.
    Project("TOP", "");
    Project("MID", "TOP");
    Project("LEAF", "MID");
  }
  void TearDown() override {
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    tptest::TableEngineTest::TearDown();
  }
  static void Set(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0) << name;
  }
  static void Expense(const char* code, const char* group) {
    char row[1024] = {};
    PutT(row, 0, 21, Pad(code, 20));
    PutT(row, 21, 11, Pad(group, 10));
    PutT(row, 32, 2, "E");
    ASSERT_EQ(prer_write(row, 4, 1), 1);
  }
  static void Group(const char* table, const char* code) {
    char row[1024] = {};
    PutT(row, 0, 11, Pad(code, 10));
    // "preg" selects the expense groups; any other name writes a resource group.
    ASSERT_EQ(std::string(table) == "preg" ? preg_write(row, 4, 1) : rlrg_write(row, 4, 1), 1);
  }
  static void Type(const char* code, const char* group) {
    char row[1024];
    std::memset(row, ' ', sizeof row);
    std::memcpy(row, Pad(code, 10).data(), 10);
    // The resource group sits at byte 123 and becomes part of the transaction and summary keys of
    // lines with this type.
    std::memcpy(row + 123, Pad(group, 10).data(), 10);
    ASSERT_EQ(rlrt_write(row, 4, 1), 1);
  }
  static void Resource(const char* code, const char* desc) {
    char row[1024];
    std::memset(row, ' ', sizeof row);
    std::memcpy(row, Pad(code, 10).data(), 10);
    PutT(row, 43, 41, desc);
    ASSERT_EQ(rlrs_write(row, 4, 1), 1);
  }
  static void Unit(const char* code, int decimals) {
    char row[1024] = {};
    PutT(row, 0, 11, Pad(code, 10));
    // The number of decimals to which quantities in this unit are rounded, and the value rlun_flag
    // returns.
    PutI(row, 63, decimals);
    ASSERT_EQ(rlun_write(row, 4, 1), 1);
  }
  static void Project(const char* code, const char* parent) {
    char row[1024] = {};
    PutT(row, 0, 21, Pad(code, 20));
    PutT(row, 21, 41, Pad(parent, 20));
    ASSERT_EQ(prpj_write(row, 4, 1), 1);
  }
  // Writes `lines` into a posting file; its path.
  std::string File(const std::vector<RlPostingRecord>& lines) {
    // One fixed name serves all calls: each call overwrites the file, and the import removes it.
    const std::string path = company().dir() + "/work/rlp123.t";
    fs::create_directories(company().dir() + "/work");
    FILE* f = std::fopen(path.c_str(), "w");
    for (const RlPostingRecord& r : lines) rl_posting_line_write(f, &r);
    // Closing flushes the lines to disk; the import opens the file by its path and would otherwise
    // miss buffered ones.
    std::fclose(f);
    return path;
  }
  static int Rows(const char* table) {
    return std::atoi(tptest::Sql("SELECT count(*) FROM " + RlTable(table)).c_str());
  }
  // The four amounts of the summary row of `table` under primary key `key`.
  static std::vector<double> Amounts(const char* table, const std::string& key) {
    char row[1024] = {};
    // The read functions take a plain char pointer, so the key is copied into a writable buffer.
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%s", key.c_str());
    struct Reader {
      const char* name;
      int (*read)(void*, int, int, int, int, char*);
      int amounts;
    };
    // The number is the byte offset of the first of four consecutive doubles, which differs from
    // table to table.
    const Reader readers[] = {{"rlrp.m", rlrp_read, 208}, {"rlpp.m", rlpp_read, 181},
                              {"rlgr.m", rlgr_read, 476}, {"rlgp.m", rlgp_read, 422},
                              {"rltr.m", rltr_read, 536}, {"rltp.m", rltp_read, 482},
                              {"rlcr.m", rlcr_read, 536}, {"rlcs.m", rlcs_read, 482}};
    for (const Reader& r : readers) {
      if (std::string(r.name) != table) continue;
      // No row gives an empty list, so a comparison with four amounts fails and a size of 4 proves
      // that the row exists.
      if (r.read(row, 0, 1, 'D', 1, k) != 1) return {};
      // The order is own quantity, quantity from projects below, own value, value from projects
      // below.
      return {GetD(row, r.amounts), GetD(row, r.amounts + 8), GetD(row, r.amounts + 16),
              GetD(row, r.amounts + 24)};
    }
    return {};
  }
  static std::string RunLog() {
    std::ifstream in(fw::run_log_path());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The rlrp.m key of a line of resource RES1, type RT1, group RG1, unit HRS.
  static std::string RpKey(const char* project, const char* unit = "HRS", const char* group = "RG1",
                           const char* type = "RT1") {
    // Each part is padded to its full column width, 75 characters in all; a part of the wrong
    // length would shift the rest and the row would not be found.
    return Pad(project, 20) + Pad("CAL", 10) + Pad(group, 10) + Pad(type, 10) + Pad("RES1", 10) +
           Pad(unit, 10) + Pad("2601", 5);
  }
};

TEST_P(RlPostingsTest, WrittenLineIsFixedWidthAndReadsBack) {
  RlPostingRecord r = Line("LEAF", "ABC-01", "2601", "RES1", "RT1", "HRS", 7.5, -100.25);
  r.flag[0] = 'Y';
  r.flag1 = 'a';
  const std::string path = File({r});
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  // getline drops the newline, so it is added back: 657 characters and the line end.
  EXPECT_EQ(line.size() + 1, 658u);
  RlPostingRecord back;
  const char* bad = nullptr;
  ASSERT_TRUE(rl_posting_line_read(line.c_str(), &back, &bad));
  EXPECT_STREQ(back.project, "LEAF");
  EXPECT_STREQ(back.expense, "ABC-01");
  EXPECT_STREQ(back.narrative[9], "last text");
  EXPECT_STREQ(back.journal_ref, "JREF0000001");
  EXPECT_STREQ(back.line_desc, "Line text");
  EXPECT_STREQ(back.flag, "Y");
  EXPECT_EQ(back.date, r.date);
  EXPECT_DOUBLE_EQ(back.quantity, 7.5);
  EXPECT_DOUBLE_EQ(back.amount, -12.5);
  EXPECT_DOUBLE_EQ(back.value, -100.25);
  EXPECT_EQ(back.flag1, 'a');
  // Line() leaves flag2 as a zero byte; it is written as a blank and comes back as one.
  EXPECT_EQ(back.flag2, ' ');
}

TEST_P(RlPostingsTest, MalformedNumberColumnsAreRefused) {
  RlPostingRecord r = Line("LEAF", "ABC", "2601", "RES1", "RT1", "HRS", 1, 1);
  const std::string path = File({r});
  std::ifstream in(path);
  std::string good;
  std::getline(in, good);
  struct Case {
    int at;  // 0-based column start
    const char* text;
    const char* column;
  };
  // A letter inside the digits, a second decimal point, text in place of a number, and a number
  // too large for a double. The reader refuses each and names the column at fault.
  const Case cases[] = {
      {589, "  12x4", "transaction date"},
      {595, "      1.5.0000000000", "quantity"},
      {615, "abc                 ", "amount"},
      {635, "   1e400            ", "value"},
  };
  for (const Case& c : cases) {
    std::string line = good;
    // Each replacement is as long as the column it covers, so the columns after it keep their
    // places and only one is wrong.
    line.replace(static_cast<size_t>(c.at), std::strlen(c.text), c.text);
    RlPostingRecord back;
    const char* bad = nullptr;
    EXPECT_FALSE(rl_posting_line_read(line.c_str(), &back, &bad)) << c.column;
    EXPECT_STREQ(bad, c.column);
  }
  // A short line reads its missing columns as blank and 0.
  RlPostingRecord back;
  const char* bad = nullptr;
  // The first 40 characters still hold the expense code, while the value column at 635 lies far
  // past the end.
  EXPECT_TRUE(rl_posting_line_read(good.substr(0, 40).c_str(), &back, &bad));
  EXPECT_STREQ(back.expense, "ABC");
  EXPECT_DOUBLE_EQ(back.value, 0);
}

TEST_P(RlPostingsTest, LinePostsTransactionAndSummariesUpTheHierarchy) {
  const std::string path =
      File({Line("LEAF", "ABC-01", "2601", "RES1", "RT1", "HRS", 2.0004, 100)});
  // Success is -1 and failure is 0.
  EXPECT_EQ(rl_postings_import(path.c_str()), -1);
  EXPECT_FALSE(fs::exists(path));
  // The transaction: the code before "-" looked up, the whole code keyed.
  EXPECT_EQ(Rows("rlta.m"), 1);
  char row[1024] = {};
  char key[kMaxKeyLength + 1];
  // These parts add up to 115 characters, the transaction number last, so lines that agree in
  // everything else still get separate rows.
  const std::string k = Pad("LEAF", 20) + Pad("GRP", 10) + Pad("ABC-01", 20) + Pad("CAL", 10) +
                        Pad("RG1", 10) + Pad("RT1", 10) + Pad("RES1", 10) + Pad("HRS", 10) +
                        Pad("2601", 5) + "0000000001";
  std::snprintf(key, sizeof key, "%s", k.c_str());
  char x[16] = {};
  ASSERT_EQ(rlta_read(row, 0, 1, 'D', 1, key, x), 1);
  // The reference is cut to its first ten characters, "JREF000000", and the ten-digit transaction
  // number follows directly.
  EXPECT_EQ(GetT(row, 116, 20), "JREF000000" + std::string("0000000001"));
  EXPECT_EQ(GetT(row, 137, 10), "Line text");
  EXPECT_EQ(GetT(row, 165, 16), "4000");
  // The line carries no description of the resource; this one comes from the row of RES1.
  EXPECT_EQ(comrow::Trim(GetT(row, 182, 40)), "Senior engineer");
  EXPECT_EQ(GetT(row, 223, 40), "first text");
  // The narratives are 41 bytes apart, so the tenth starts at 223 + 369 = 592.
  EXPECT_EQ(GetT(row, 223 + 41 * 9, 40), "last text");
  EXPECT_EQ(GetT(row, 633, 8), "15/01/26");
  EXPECT_EQ(GetT(row, 651, 6), "2601");
  // The transaction keeps the quantity as it was read. The summaries below hold 2.0, because
  // 2.0004 is rounded to the three decimals of HRS.
  EXPECT_DOUBLE_EQ(GetD(row, 710), 2.0004);
  EXPECT_DOUBLE_EQ(GetD(row, 718), -12.5);
  EXPECT_DOUBLE_EQ(GetD(row, 726), 100);
  // LEAF's own columns, MID's and TOP's "below" columns: 24 rows.
  for (const char* t : kSummaryTables) EXPECT_EQ(Rows(t), 3) << t;
  EXPECT_EQ(Amounts("rlrp.m", RpKey("LEAF")), (std::vector<double>{2.0, 0, 100, 0}));
  EXPECT_EQ(Amounts("rlrp.m", RpKey("MID")), (std::vector<double>{0, 2.0, 0, 100}));
  EXPECT_EQ(Amounts("rlrp.m", RpKey("TOP")), (std::vector<double>{0, 2.0, 0, 100}));
  // This key has no calendar and pads the period to six characters where the rlrp.m key uses five.
  const std::string cs = Pad("TOP", 20) + Pad("ABC-01", 20) + Pad("RG1", 10) + Pad("RT1", 10) +
                         Pad("RES1", 10) + Pad("HRS", 10) + Pad("2601", 6);
  EXPECT_EQ(Amounts("rlcs.m", cs), (std::vector<double>{0, 2.0, 0, 100}));
  // The alternate keys of a new row are filled.
  EXPECT_EQ(tptest::Sql("SELECT key_4 FROM " + RlTable("rlgr.m") + " WHERE key_1 LIKE 'LEAF%'"),
            Pad("GRP", 10) + Pad("LEAF", 20) + Pad("CAL", 10) + Pad("RG1", 10) + Pad("RT1", 10) +
                Pad("RES1", 10) + Pad("HRS", 10) + Pad("2601", 5));
  // Every line imported, the last one in PRPERIOD.
  EXPECT_EQ(tptest::NlKeyValue("RLTRANPOST"), "YES");
  EXPECT_EQ(tptest::NlKeyValue("RLGLRECON"), "NO");
  EXPECT_EQ(tptest::NlKeyValue("RLSEQNUM"), "0000000001");
}

TEST_P(RlPostingsTest, TwoLinesAddUpRoundedToTheirDecimals) {
  // A unit missing from rlun.m rounds quantities to 2 decimals.
  const std::string path = File({Line("TOP", "ABC", "2601", "RES1", "RT1", "BOX", 1.004, 10.004),
                                 Line("TOP", "ABC", "2601", "RES1", "RT1", "BOX", 1.004, 10.004)});
  EXPECT_EQ(rl_postings_import(path.c_str()), -1);
  EXPECT_EQ(Rows("rlta.m"), 2);
  for (const char* t : kSummaryTables) EXPECT_EQ(Rows(t), 1) << t;
  // Each line is rounded before it is added: 1.00 + 1.00 = 2.00 and 10.00 + 10.00 = 20.00.
  // Rounding the sums instead would give 2.01 and 20.01.
  EXPECT_EQ(Amounts("rlrp.m", RpKey("TOP", "BOX")), (std::vector<double>{2.0, 0, 20.0, 0}));
}

TEST_P(RlPostingsTest, MissingCodesAreLoggedAndTheLineStillPosts) {
  // It has no parent, so its line leaves exactly one row in each summary table.
  Project("ORPHAN", "");
  const std::string path = File({Line("ORPHAN", "NOPE-1", "2512", "GHOST", "RTX", "HRS", 1, 5),
                                 Line("", "ABC", "2512", "RES1", "RT1", "HRS", 1, 5)});
  // Missing expense, type and resource codes do not fail the import; it still returns -1.
  EXPECT_EQ(rl_postings_import(path.c_str()), -1);
  const std::string log = RunLog();
  // The message names NOPE and not NOPE-1, since the lookup uses the part before the dash.
  EXPECT_NE(log.find(RlMsg("exp_type_missing", "NOPE")), std::string::npos) << log;
  EXPECT_NE(log.find(RlMsg("res_type_missing", "RTX")), std::string::npos) << log;
  EXPECT_NE(log.find(RlMsg("resource_missing", "GHOST")), std::string::npos) << log;
  // The blank project writes its transaction only.
  EXPECT_EQ(Rows("rlta.m"), 2);
  for (const char* t : kSummaryTables) EXPECT_EQ(Rows(t), 1) << t;
  // Blank expense group and resource group in the keys.
  EXPECT_EQ(Amounts("rlrp.m", Pad("ORPHAN", 20) + Pad("CAL", 10) + Pad("", 10) + Pad("RTX", 10) +
                                  Pad("GHOST", 10) + Pad("HRS", 10) + Pad("2512", 5))
                .size(),
            4u);
  // The last line's resource period is not PRPERIOD: the keys stay.
  EXPECT_EQ(tptest::NlKeyValue("RLTRANPOST"), "NO");
  EXPECT_EQ(tptest::NlKeyValue("RLGLRECON"), "YES");
}

TEST_P(RlPostingsTest, UsedSequenceNumbersAreSkipped) {
  // Numbers 1 and 2 are taken under the key the next line gets.
  for (const char* seq : {"0000000001", "0000000002"}) {
    char row[1024] = {};
    const std::string k = Pad("TOP", 20) + Pad("GRP", 10) + Pad("ABC", 20) + Pad("CAL", 10) +
                          Pad("RG1", 10) + Pad("RT1", 10) + Pad("RES1", 10) + Pad("HRS", 10) +
                          Pad("2601", 5) + seq;
    // Only the key columns are filled, as the key alone is what makes the number count as used.
    PutT(row, 0, 116, k);
    char x[16] = {};
    ASSERT_EQ(rlta_write(row, 4, 1, x), 1);
  }
  const std::string path = File({Line("TOP", "ABC", "2601", "RES1", "RT1", "HRS", 1, 5)});
  EXPECT_EQ(rl_postings_import(path.c_str()), -1);
  EXPECT_EQ(Rows("rlta.m"), 3);
  // Numbers 1 and 2 are tried and passed over, 3 is used, and the counter is stored at that value.
  // The three rows are the two seeded ones and the new one.
  EXPECT_EQ(tptest::NlKeyValue("RLSEQNUM"), "0000000003");
}

TEST_P(RlPostingsTest, FailuresStopTheImportAndTheFileStillGoes) {
  struct Case {
    const char* name;
    const char* counter;
    const char* project;
    const char* message;
    int transactions;
  };
  // The order of the cases matters, because rows stay in the table from one to the next: the first
  // must leave none for the second to count exactly 1.
  const Case cases[] = {
      // A counter that is not a number gives no transaction number.
      {"counter not a number", "ABCDEFGHIJ", "TOP", "no_next_rlseqnum", 0},
      // The transaction and the levels reached stay written.
      {"project missing", "0000000000", "NOWHERE", "project_missing", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set("RLSEQNUM", c.counter);
    // The second line would post without trouble, so the transaction count also proves that
    // nothing is imported after the failing line.
    const std::string path = File({Line(c.project, "ABC", "2601", "RES1", "RT1", "HRS", 1, 5),
                                   Line("TOP", "ABC", "2601", "RES1", "RT1", "HRS", 1, 5)});
    EXPECT_EQ(rl_postings_import(path.c_str()), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_NE(RunLog().find(RlMsg(c.message, "NOWHERE")), std::string::npos) << RunLog();
    EXPECT_EQ(Rows("rlta.m"), c.transactions);
    // A failed import leaves the key alone although the lines are in the current period.
    EXPECT_EQ(tptest::NlKeyValue("RLTRANPOST"), "NO");
  }
}

TEST_P(RlPostingsTest, UnreadableFileOrNumberFailsWithARunLogLine) {
  EXPECT_EQ(rl_postings_import((company().dir() + "/work/none.t").c_str()), 0);
  EXPECT_NE(RunLog().find("cannot be opened"), std::string::npos);
  const std::string path = company().dir() + "/work/rlp9.t";
  fs::create_directories(company().dir() + "/work");
  // The 595 blanks put the text exactly at the start of the quantity column, and the blank date
  // before it is accepted. The temporary stream closes at the end of the statement, so the file is
  // complete when the import opens it.
  std::ofstream(path) << std::string(595, ' ') << "not a number\n";
  EXPECT_EQ(rl_postings_import(path.c_str()), 0);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_NE(RunLog().find("quantity column is not a number"), std::string::npos) << RunLog();
  EXPECT_EQ(Rows("rlta.m"), 0);
}

TEST_P(RlPostingsTest, RemembersUnitAndResourceUntilAnotherIsAsked) {
  EXPECT_EQ(rlun_flag(1, "HRS"), 3);
  Unit("DAY", 1);
  EXPECT_EQ(rlun_flag(0, "HRS"), 3);
  EXPECT_EQ(rlun_flag(0, "DAY"), 1);
  // An unknown unit gives 2, the default behind the rounding of the BOX quantities above.
  EXPECT_EQ(rlun_flag(0, "NONE"), 2);
  // The result is copied to a string at once, which makes the checks compare text and not
  // pointers. An argument of 0 returns the number already held, and 1 moves on to the next.
  EXPECT_EQ(std::string(rl_next_seqnum(0)), "0000000001");
  EXPECT_EQ(std::string(rl_next_seqnum(0)), "0000000001") << "held: not stepped again";
  EXPECT_EQ(std::string(rl_next_seqnum(1)), "0000000002");
  EXPECT_EQ(comrow::Trim(rl_resource_desc("RES1", 0)), "Senior engineer");
}

INSTANTIATE_TEST_SUITE_P(Engines, RlPostingsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
