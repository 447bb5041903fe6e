// The project and expense/revenue code browses (driven by scripted keys),
// the expense/revenue report, the reader of the project rows of NL code
// splits and the resource-ledger routines, on a fresh company of each
// engine.
#include "projects/pr_browse.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "nominal/account_filters.h"
#include "projects/com_rows.h"
#include "table/accessors.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

namespace fs = std::filesystem;
using comrow::Pad;
using comrow::PutI;
using comrow::PutT;

// File number that Split passes to file_write; the rows stored under it are the ones ponlext_read
// returns.
constexpr int kPonlext = 365;

// Every test starts from the same three codes: A and A-1 of type E, and B of type R. The scripted
// cursor moves and the report total count on exactly this set, so another code added in SetUp
// shifts their expected results.
class PrBrowseTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    // A skip raised in the base SetUp does not end this function, so it has to return by itself
    // before it writes to any table.
    if (IsSkipped()) return;
    // Some tests switch unattended mode on and this class's TearDown leaves it so; the browses
    // below need it off to be driven by keys.
    fw::set_unattended(false);
    fw::use_db_browse_source();
    // The filters outlast the call that sets them and steer later browses and reports. With 'B'
    // both E and R codes pass.
    acc_type_filter(1, 'B');
    acc_dash_filter(1, 0);
    Expense("A", 'E', "Main code A");
    Expense("A-1", 'E', "Sub code A-1");
    Expense("B", 'R', "Main code B");
  }
  void TearDown() override {
    // gtest calls TearDown after a skipped SetUp too. Otherwise the filters go back to their
    // starting values here, because tests narrow the type to 'E'.
    if (!IsSkipped()) {
      acc_type_filter(1, 'B');
      acc_dash_filter(1, 0);
    }
    fw::reset_screen();
    tptest::TableEngineTest::TearDown();
  }
  static void Expense(const char* code, char type, const char* desc) {
    char row[1024] = {};
    PutT(row, 0, 21, Pad(code, 20));
    PutT(row, prer::kGroup, 11, Pad("GRP", 10));
    row[prer::kType] = type;
    PutT(row, prer::kDesc, 41, desc);
    PutT(row, prer::kStart, 5, "2601");
    PutT(row, prer::kEnd, 5, "2612");
    PutT(row, prer::kChargeable, 2, "Y");
    PutT(row, prer::kIntegration, 11, "INT1");
    // ASSERT_EQ returns from this helper only, so SetUp carries on with the next code after a
    // failed write, but gtest then leaves out the test body.
    ASSERT_EQ(prer_write(row, 4, 1), 1);
  }
  static void Project(const char* code, const char* alpha, char status) {
    char row[1024] = {};
    PutT(row, 0, 21, Pad(code, 20));
    PutT(row, prpj::kAlpha, 21, alpha);
    row[prpj::kStatus] = status;
    PutI(row, prpj::kLevel, 1);
    ASSERT_EQ(prpj_write(row, 4, 1), 1);
  }
  static void Split(char kind, const char* doc, int split, const char* project) {
    char row[77] = {};
    // Ten characters of document and four digits make 14 characters, so "ORD1" becomes "ORD1
    // 0001"; the copy into the row leaves the terminator behind.
    char ref[16];
    std::snprintf(ref, sizeof ref, "%-10.10s%04d", doc, 1);
    row[0] = kind;
    std::memcpy(row + 1, ref, 14);
    // Right-aligned in bytes 23 to 28; the terminator falls on byte 29, just before the project
    // column at 30.
    std::snprintf(row + 23, 7, "%6d", split);
    PutT(row, 30, 21, project);
    PutT(row, 51, 21, "LAB");
    ASSERT_EQ(file_write(kPonlext, 4, row, 1), 1);
  }
};

TEST_P(PrBrowseTest, ExpenseBrowsesShowTheirCodes) {
  struct Case {
    const char* name;
    int (*browse)(char*);
    std::vector<std::string> keys;
    int result;
    const char* code;
  };
  // The codes sort as A, A-1, B. <F9> picks the highlighted one and gives -1, while <F1> gives 0
  // and leaves the code empty. The main-code browse needs a single <DOWN> to get from A to B,
  // because A-1 is not in its list.
  const Case cases[] = {
      {"all, first", browse_exprev, {"<F9>"}, -1, "A"},
      {"all, second", browse_exprev, {"<DOWN>", "<F9>"}, -1, "A-1"},
      {"main codes skip A-1", browse_exprev_main, {"<DOWN>", "<F9>"}, -1, "B"},
      {"sub codes show only A-1", browse_exprev_sub, {"<F9>"}, -1, "A-1"},
      {"sub codes: nothing after A-1", browse_exprev_sub, {"<DOWN>", "<F9>"}, -1, "A-1"},
      {"abandoned", browse_exprev, {"<F1>"}, 0, ""},
  };
  for (const Case& c : cases) {
    tptest::ScriptedKeys keys(c.keys);
    char code[21] = "";
    EXPECT_EQ(c.browse(code), c.result) << c.name;
    EXPECT_STREQ(code, c.code) << c.name;
  }
  // The type filter keeps revenue codes out.
  acc_type_filter(1, 'E');
  // Only A and A-1 pass the filter, so the second <DOWN> finds no further row and the pick stays
  // on A-1. With both types let through, the same keys would reach B.
  tptest::ScriptedKeys keys({"<DOWN>", "<DOWN>", "<F9>"});
  char code[21] = "";
  EXPECT_EQ(browse_exprev(code), -1);
  EXPECT_STREQ(code, "A-1");
  EXPECT_TRUE(keys.Shows("Expense codes")) << keys.Transcript();
}

TEST_P(PrBrowseTest, MultiBrowseWritesTheMarkedCodes) {
  {
    tptest::ScriptedKeys keys({"<F9>"});
    char codes[63] = "untouched";
    // With room for no codes the browse returns 0 before it draws a screen, and the buffer keeps
    // its text.
    EXPECT_EQ(browse_exprev_multi(codes, 0), 0);
    EXPECT_STREQ(codes, "untouched");
    EXPECT_EQ(keys.Transcript().find("--- screen"), std::string::npos) << "nothing shown";
  }
  // The first <ENTER> marks A, two <DOWN> keys pass over A-1 to B, the second <ENTER> marks B and
  // <F9> accepts both.
  tptest::ScriptedKeys keys({"<ENTER>", "<DOWN>", "<DOWN>", "<ENTER>", "<F9>"});
  // Three slots of 21 bytes: A goes to byte 0 and B to byte 21, and the slot at byte 42 stays
  // empty as only two codes were marked.
  char codes[63];
  std::memset(codes, 0, sizeof codes);
  EXPECT_EQ(browse_exprev_multi(codes, 3), 1);
  EXPECT_EQ(std::string(codes, 20), Pad("A", 20));
  EXPECT_EQ(std::string(codes + 21, 20), Pad("B", 20));
  EXPECT_EQ(codes[42], '\0') << "the list ends at the first blank selection";
}

TEST_P(PrBrowseTest, ProjectBrowseFiltersAndSwitchesKeys) {
  Project("P1", "ZULU", 'P');
  Project("P2", "ALPHA", 'S');
  Project("P3", "MIKE", 'o');
  char filter[42] = {};
  // The accepted status letters start at byte 21 and the first part stays empty. P1 ('P') and P3
  // ('o') are in the list, P2 ('S') is not, so one <DOWN> from P1 lands on P3.
  std::snprintf(filter + 21, 21, "POpo");
  struct Case {
    const char* name;
    const char* filter;
    std::vector<std::string> keys;
    int result;
    const char* code;
  };
  // By code the order is P1, P2, P3; by alpha it is P2 (ALPHA), P3 (MIKE), P1 (ZULU). After <F4>
  // the highlighted P1 is therefore the last row, and <F3> leads back to P2.
  const Case cases[] = {
      {"all projects", nullptr, {"<DOWN>", "<F9>"}, 1, "P2"},
      {"suspended P2 filtered out", filter, {"<DOWN>", "<F9>"}, 1, "P3"},
      // F4: by alpha, from the highlighted P1 (ZULU): nothing after it ...
      {"alpha order", nullptr, {"<F4>", "<F3>", "<F9>"}, 1, "P2"},
      {"abandoned", nullptr, {"<F1>"}, 0, ""},
  };
  for (const Case& c : cases) {
    tptest::ScriptedKeys keys(c.keys);
    char code[21] = "";
    // A picked project gives 1, where the expense browses give -1.
    EXPECT_EQ(browse_projects(code, c.filter), c.result) << c.name << keys.Transcript();
    EXPECT_STREQ(code, c.code) << c.name;
  }
}

TEST_P(PrBrowseTest, ReportPrintsEveryAcceptedCodeAndATotal) {
  fw::set_unattended(true);
  acc_type_filter(1, 'E');
  exprev_report(nullptr);
  std::string text;
  // The report's file name is not known here, so the text of all spool files is joined and
  // searched.
  for (const auto& e : fs::directory_iterator(fw::spool_dir())) {
    std::ifstream in(e.path());
    std::stringstream ss;
    ss << in.rdbuf();
    text += ss.str();
  }
  EXPECT_NE(text.find("Main code A"), std::string::npos) << text;
  EXPECT_NE(text.find("Sub code A-1"), std::string::npos);
  EXPECT_EQ(text.find("Main code B"), std::string::npos) << "a revenue code";
  EXPECT_NE(text.find("Codes printed: 2"), std::string::npos) << text;
  EXPECT_NE(text.find("INT1"), std::string::npos) << "a sub-code shows its integration code";
}

TEST_P(PrBrowseTest, PonlextRowsOfAProjectAndKind) {
  Split('R', "REQ1", 1, "P1");
  Split('O', "ORD1", 1, "P1");
  Split('O', "ORD1", 2, "P1");
  Split('O', "ORD2", 1, "P1");
  Split('R', "REQ2", 1, "P1");
  Split('O', "ORD3", 1, "P3");
  char row[77];
  // ponlext_read also writes to this buffer: under kind "O" it holds the project of the row just
  // returned.
  char code[21] = "P1";
  // Kind "R": the rows of the code, in order.
  ASSERT_EQ(ponlext_read(code, "R", "F", row), 1);
  EXPECT_EQ(std::string(row + 1, 4), "REQ1");
  ASSERT_EQ(ponlext_read(code, "R", "N", row), 1);
  EXPECT_EQ(std::string(row + 1, 4), "REQ2");
  EXPECT_EQ(ponlext_read(code, "R", "N", row), 0);
  // Kind "O": one per document, then on to the next project, then past
  // the last.
  std::vector<std::string> seen;
  // ORD1 has two splits but comes back once. After ORD2 the read leaves P1 and goes on to P3,
  // where kind "R" stopped at the end of its project.
  for (int r = ponlext_read(code, "O", "F", row); r == 1; r = ponlext_read(code, "O", "N", row)) {
    seen.push_back(std::string(code) + ":" + std::string(row + 1, 4));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"P1:ORD1", "P1:ORD2", "P3:ORD3"}));
  // The final read leaves the highest possible code in the buffer, which no project can follow.
  EXPECT_EQ(std::string(code, 20), std::string(fw::HighChar(20), 20));
}

TEST_P(PrBrowseTest, DeletionCheckOnlyWithRlcheckdel) {
  fw::set_unattended(true);
  // Resource type RT1 uses the code of kind 6 "X1".
  char row[1024];
  std::memset(row, ' ', sizeof row);
  std::memcpy(row, Pad("RT1", 10).data(), 10);
  std::memcpy(row + 90, Pad("X1", 10).data(), 10);
  ASSERT_EQ(rlrt_write(row, 4, 1), 1);
  struct Case {
    const char* key;
    const char* code;
    int type;
    int allowed;
  };
  // Only the second case is refused: the check is on, X1 is in use and the type is 6. Each of the
  // others changes one of these three, and that is enough to allow the deletion.
  const Case cases[] = {
      {"NO", "X1", 6, 1},
      {"YES", "X1", 6, 0},
      {"YES", "X2", 6, 1},
      {"YES", "X1", 5, 1},  // resource types are not checked for type 5
  };
  for (const Case& c : cases) {
    ASSERT_EQ(fw::syskey_write("RLCHECKDEL", c.key), 0);
    EXPECT_EQ(rl_deletion_allowed(c.code, c.type), c.allowed) << c.key << " " << c.code;
  }
}

TEST_P(PrBrowseTest, PeriodsDatesAndCounter) {
  // Names the calendar whose rows are written below; their keys must carry the same name for the
  // periods to be found.
  ASSERT_EQ(fw::syskey_write("FINPERCAL", "MONTHLY"), 0);
  const int handle = fw::dbi_open("cefiles/cecaldr.m", fw::kOpenUpdate);
  ASSERT_GE(handle, 0);
  fw::dbi_beginx();
  const struct {
    int period;
    const char* start;
  } periods[] = {{1, "20260101"}, {2, "20260201"}, {3, "20260301"}};
  for (const auto& p : periods) {
    char row[kCalendarRowLength] = {};
    char text[32];
    // The key is 16 characters, for period 1 "MONTHLY   202601": name padded to ten, year,
    // two-digit period.
    std::snprintf(text, sizeof text, "%-10s%04d%02d", "MONTHLY", 2026, p.period);
    std::memcpy(row, text, 16);
    std::memcpy(row + 27, p.start, 8);
    ASSERT_EQ(fw::dbi_write(handle, row, sizeof row), 1);
  }
  fw::dbi_commitx();
  fw::dbi_close(handle);
  struct Case {
    const char* a;
    const char* b;
    const char* later;
  };
  const Case cases[] = {
      {"2601", "2602", "2602"},
      {"2602", "2601", "2602"},
      {"2603", "2601", "2603"},
      // Periods the calendar lacks start alike: the second.
      {"2698", "2699", "2699"},
      {"2699", "2698", "2698"},
  };
  for (const Case& c : cases) EXPECT_STREQ(rl_later_period(c.a, c.b), c.later) << c.a << c.b;
  // Equal start dates give the second period itself.
  const char first[] = "2602", second[] = "2602";
  // EXPECT_EQ compares the pointers here, so the result must be the second argument itself and not
  // a copy or the equal text in first.
  EXPECT_EQ(rl_later_period(first, second), second);
  EXPECT_EQ(rl_date_diff("10/01/26", "01/01/26"), 9);
  // An argument of 1 starts the counter again at "1", and 0 steps it on.
  EXPECT_STREQ(rl_counter_text(1), "1");
  EXPECT_STREQ(rl_counter_text(0), "2");
  EXPECT_STREQ(rl_counter_text(1), "1");
}

INSTANTIATE_TEST_SUITE_P(Engines, PrBrowseTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
