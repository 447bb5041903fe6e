/*
 * Checks how the pages of a nominal journal turn into project postings and resource postings, with
 * the TEST_P cases run once per database engine. A case writes journal pages through one open
 * handle, adds side rows that share the page or line key, runs nl_project_postings or
 * nl_res_postings and then looks at what was handed over. The project fakes report into one
 * global, which must be emptied before a second run is counted. Some side rows are used up by a
 * posting, so the order of runs within a case matters. The last case checks the written line
 * alone, without a database.
 */
#include "nominal/nl_project_postings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/analysis_codes.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "foundation/features.h"
#include "framework/files.h"
#include "framework/syskeys.h"
#include "nominal/journal_register.h"
#include "nominal/nl_journal.h"
#include "nominal/nl_test_env.h"
#include "table/converting_accessors.h"
#include "table/handles.h"
#include "tp_paths.h"

namespace tp {
namespace {

// What posting runs handed over: the records in writing order and the names of the files given to
// the poster. The result field goes the other way, as the answer FakePost gives; it starts at -1,
// the value a run that goes through returns, so a case sets it only to make the poster fail.
struct Posted {
  std::vector<PrPostingRecord> records;
  std::vector<std::string> files;
  int result = -1;
};
// The two fakes are free functions without state of their own, so they report through this global.
// SetUp empties it, and a case that counts the records of a further run assigns a new Posted
// first, or the counts would add up.
Posted g_posted;

// Keeps a copy of the record and still calls the real writer, so the posting code goes on to work
// with a file that has contents.
void FakeWrite(FILE* file, const PrPostingRecord* r) {
  g_posted.records.push_back(*r);
  pr_write_posting(file, r);
}
// Notes the name before removing the file, then gives the answer the case has chosen. With the
// file removed here, a case sees through g_posted.files whether the poster was reached.
int FakePost(const char* file) {
  g_posted.files.push_back(file);
  fw::tremove(file);
  return g_posted.result;
}
const ProjectPoster kFake{FakeWrite, FakePost};

class ProjectPostingsTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    // A skip raised in the base SetUp only returns to this function, so it has to be asked for
    // here before the settings below are touched.
    if (IsSkipped()) return;
    fw::set_unattended(true);
    tptest::Features("");
    tptest::NlKey("NLVATLINES", "NO");
    g_posted = Posted{};
  }
  void TearDown() override {
    // TearDown also runs for a skipped case, and a case may have closed the journal itself. Such a
    // case sets jrn_ back to -1, which keeps the handle from being closed twice; an open one is
    // closed before the base class takes the environment down.
    if (!IsSkipped() && jrn_ >= 0) fw::dbi_close(jrn_);
    tptest::TableEngineTest::TearDown();
    // The switches outlive a case in the process environment and in a cache. Both are cleared,
    // otherwise the next case could start with the switches of this one.
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
  }
  // Opens the journal for the helpers and the posting calls, after the case has chosen its layout.
  // It returns void because the ASSERT macros need that, and a failed ASSERT leaves this helper
  // only, not the calling case.
  void Open() {
    jrn_ = AOpen("nlfiles/nljrn.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(jrn_, 0);
  }
  // Page `page_no` of J1 with a line in `slot` (code, amount, VAT amount) and
  // its project link row when `project` is given.
  void Page(int page_no, int slot, const char* code, const char* project, char year_ind = ' ') {
    // Both rows start as zero bytes, so a slot or field that is not set below reads as an empty
    // string or zero.
    std::vector<char> page(kNljrnRowLength, '\0'), x(kNljrnExtLength, '\0');
    nljrn_page_key("J1", page_no, page.data());
    std::snprintf(page.data() + kJrPeriod, 3, "05");
    std::snprintf(page.data() + kJrDate, 10, "15/05/26");
    // The page states how many lines it has, counted up to and including this slot: the first slot
    // plus 3 gives "  4". The slots before it are counted but stay empty, so a posting has to pass
    // over them without making a record.
    const int used = slot - nljrn_first_slot() + 1;
    const std::string count = std::to_string(used);
    std::snprintf(page.data() + kJrTotalLines, 4, "%3s", count.c_str());
    const NlJournalLayout& m = nl_journal_layout(false);
    page[m.year_ind] = year_ind;
    std::snprintf(page.data() + m.nl_code + 18 * slot, 18, "%s", code);
    // The base amount includes the VAT, so the project postings expect 119 - 19 = 100. The values
    // are copied with memcpy because a byte offset in the row need not be aligned for a double.
    const double base = 119, vat = 19;
    std::memcpy(page.data() + m.base_amount + 8 * slot, &base, 8);
    std::memcpy(page.data() + m.vat_amount + 8 * slot, &vat, 8);
    ASSERT_EQ(nljrn_writex(jrn_, page.data(), x.data()), 1);
    if (project != nullptr) {
      // The link row repeats the page's key and has one project code per slot, so page and link
      // are paired by key and slot number. Without a project no row is written, which differs from
      // a row with blank codes.
      std::vector<char> row(kPrjxRowLength, '\0');
      std::memcpy(row.data(), page.data(), kJrKeyLength);
      std::snprintf(row.data() + kPrjxProjectOffset + kPrjxCodeSize * slot, kPrjxCodeSize, "%s",
                    project);
      int prjx = AOpen("nlfiles/prjx.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
      ASSERT_GE(prjx, 0);
      ASSERT_GE(AWrite(prjx, row.data(), kPrjxRowLength, 1), 0);
      fw::dbi_close(prjx);
    }
  }
  int jrn_ = -1;
};

// The analysis codes are stored under a line number, while a journal line is found by page and
// slot. The case passes only if the posting turns page and slot into the same number that the
// codes were stored under.
TEST_P(ProjectPostingsTest, LineNumberOfAPageSlotOnEachLayout) {
  for (const char* layout : {"sql", "native"}) {
    tptest::NlSetting(std::string("layout = ") + layout);
    g_posted = Posted{};
    Open();
    Page(0, nljrn_first_slot(), "AB-CD-EF", nullptr);
    Page(1, nljrn_first_slot(), "AB-CD-EF", nullptr);
    Page(2, nljrn_first_slot(), "AB-CD-EF", nullptr);
    // The fourth line of page 3: line 34 on the SQL layout, 94 on the native one.
    Page(3, nljrn_first_slot() + 3, "AB-CD-EF", "PROJ1");
    // Page 3 follows three full pages, so the line number is 3 * 10 + 4 = 34 with ten lines a page
    // and 3 * 30 + 4 = 94 with thirty.
    const int line = std::string(layout) == "sql" ? 34 : 94;
    anal_table("nl", 1, fw::kOpenUpdate);
    ASSERT_EQ(anal_put_codes(anal_key("J1", "", line), "A34", "B", "C", "2"), 1);
    EXPECT_EQ(nl_project_postings("J1", "work/", "05", "26", jrn_, 0, kFake), -1);
    ASSERT_EQ(g_posted.records.size(), 1u) << layout;
    const PrPostingRecord& r = g_posted.records[0];
    EXPECT_STREQ(r.project, "PROJ1");
    EXPECT_STREQ(r.anal1, "A34") << layout;
    // The year "26" comes before the period "05", although the call passes them the other way
    // round.
    EXPECT_STREQ(r.period, "2605");
    EXPECT_STREQ(r.source, "NL");
    EXPECT_DOUBLE_EQ(r.amount, 100.0) << "the line less its VAT";
    ASSERT_EQ(g_posted.files.size(), 1u);
    // The next round uses the same journal and page numbers under the other layout, so the pages
    // and link rows of this round have to go first. The handle is closed as well, because Open
    // takes a new one once the layout has changed.
    ASSERT_GE(fw::db_exec_sql("DELETE FROM " + tptest::NlTable("nljrn.m"), nullptr, nullptr), 0);
    ASSERT_GE(fw::db_exec_sql("DELETE FROM " + tptest::NlTable("prjx.m"), nullptr, nullptr), 0);
    fw::dbi_close(jrn_);
    jrn_ = -1;
    anal_table("nl", 2, 0);
  }
}

// Two pages carry the indicator 'A' and a project, yet one record comes out, because a line whose
// code is "DELETE" is passed over even with a project linked. The period passed in is "05", but
// the indicator turns "2605" into "2619".
TEST_P(ProjectPostingsTest, AdjustmentIndicatorPostsToPeriod19AndDeletedLinesNever) {
  Open();
  Page(0, nljrn_first_slot(), "AB-CD-EF", "PROJ1", 'A');
  Page(1, nljrn_first_slot(), "DELETE", "PROJ2", 'A');
  // FakePost now answers 0, and the posting has to pass that on instead of its usual -1.
  g_posted.result = 0;
  EXPECT_EQ(nl_project_postings("J1", "work/", "05", "26", jrn_, 0, kFake), 0)
      << "the poster's failure is the result";
  ASSERT_EQ(g_posted.records.size(), 1u);
  EXPECT_STREQ(g_posted.records[0].period, "2619");
}

// Two kinds of nothing to post are kept apart: a journal that exists but has no project lines
// returns -1, as a normal run does, and a journal that has no pages returns 0.
TEST_P(ProjectPostingsTest, NoProjectLinesDeleteTheFileWithoutPosting) {
  Open();
  Page(0, nljrn_first_slot(), "AB-CD-EF", nullptr);
  EXPECT_EQ(nl_project_postings("J1", "work/", "05", "26", jrn_, 0, kFake), -1);
  EXPECT_TRUE(g_posted.files.empty());
  // The posting file's name starts with "prp", so a file left behind in the work directory would
  // show up here.
  for (const auto& e : std::filesystem::directory_iterator(fw::rmc("work"))) {
    EXPECT_NE(e.path().filename().string().substr(0, 3), "prp") << e.path();
  }
  EXPECT_EQ(nl_project_postings("NOSUCH", "work/", "05", "26", jrn_, 0, kFake), 0);
}

// Under switch DA0552 a journal line takes the pb lines of the "pbpost.m"
// row of its resource line key, which it consumes: a second posting of the
// same journal finds none.
TEST_P(ProjectPostingsTest, PbLinksAreConsumedByTheFirstPosting) {
  tptest::Features("DA0552");
  tptest::NlKey("PBFILESDD", "pbfiles/");
  std::filesystem::create_directories(fw::rmc("pbfiles"));
  Open();
  const int slot = nljrn_first_slot();
  Page(0, slot, "AB-CD-EF", "PROJ1");
  // The row has its own key text at 0, the two pb codes at 34 and 44 and the resource line key at
  // 54. That last key is built from page 0 and the line number of the slot, and it is what ties
  // the row to the journal line.
  std::vector<char> row(84, '\0');
  std::snprintf(row.data(), 33, "POST1");
  std::snprintf(row.data() + 34, 10, "PB1");
  std::snprintf(row.data() + 44, 10, "PB2");
  pr_res_key("J1", 0, nljrn_line_number(0, slot), row.data() + 54);
  const int h = AOpen("pbfiles/pbpost.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  ASSERT_GE(AWrite(h, row.data(), 84, 1), 0);
  fw::dbi_close(h);
  // The journal and its project link stay in place, so both rounds post one record. Only the pb
  // code differs: "PB1" in the first round, and blank in the second because the row has been
  // taken.
  for (const char* expected : {"PB1", ""}) {
    g_posted = Posted{};
    EXPECT_EQ(nl_project_postings("J1", "work/", "05", "26", jrn_, 0, kFake), -1);
    ASSERT_EQ(g_posted.records.size(), 1u);
    EXPECT_STREQ(g_posted.records[0].pb_code1, expected);
  }
  // g_posted was emptied at the start of the second round, so this looks at the second posting.
  EXPECT_STREQ(g_posted.records[0].pb_code2, "");
}

// The extended row of J1's page `page_no`, with the further fields of the
// line in `slot`.
void Prsx(int page_no, int slot, const char* resource, double quantity) {
  // The row is a 15-byte key followed by one array per field, each with 31 entries, and an entry's
  // width includes its closing zero. The next array's start follows from that: 15 + 31 * 11 = 356
  // for the descriptions, then 356 + 31 * 41 = 1627 for the references. The quantities at 3022
  // take 31 * 8 bytes, which puts the rates at 3270.
  std::vector<char> row(kPrsxFullRow + 1, '\0');
  nljrn_page_key("J1", page_no, row.data());
  std::snprintf(row.data() + 15 + 11 * slot, 11, "%s", resource);
  std::snprintf(row.data() + 356 + 41 * slot, 41, "Description of %s", resource);
  std::snprintf(row.data() + 1627 + 11 * slot, 11, "REF-%d", page_no);
  std::snprintf(row.data() + 1968 + 3 * slot, 3, "RL");
  std::snprintf(row.data() + 2061 + 9 * slot, 9, "01/06/26");
  std::snprintf(row.data() + 2340 + 11 * slot, 11, "TYPE1");
  std::snprintf(row.data() + 2681 + 11 * slot, 11, "HOURS");
  const double rate = 40;
  std::memcpy(row.data() + 3022 + 8 * slot, &quantity, 8);
  std::memcpy(row.data() + 3270 + 8 * slot, &rate, 8);
  // prsx_write works on the file opened in slot 2, so the same slot number is used for opening,
  // writing and closing.
  ASSERT_GE(file_open_msg(410, 2, 0), 0);
  ASSERT_EQ(prsx_write(row.data(), 2, 0), 1);
  file_close_slot(410, 2);
}

// With extended rows each line takes its resource fields from its page's
// row (blank without one), the lines are flagged "C", " ", "C", ... and all
// "y", the switches' fields stay blank, and the rows are consumed: a second
// posting finds none. On both layouts (the row keeps ten slots under SQL).
TEST_P(ProjectPostingsTest, ExtendedRowsGiveTheResourceFieldsAndAreConsumed) {
  for (const char* layout : {"sql", "native"}) {
    tptest::NlSetting(std::string("layout = ") + layout);
    tptest::Features("DA0589 DA0583");
    g_posted = Posted{};
    Open();
    // The ninth line of each page is used, so a field is read correctly only if both the array's
    // start and its entry width are right.
    const int slot = nljrn_first_slot() + 8;
    for (int p = 0; p < 3; ++p) Page(p, slot, "AB-CD-EF", "PROJ1");
    // Page 1 gets no extended row on purpose. Its record must come out blank instead of repeating
    // the resource of page 0, and page 2 must find its own row again.
    Prsx(0, slot, "RES1", 3);
    Prsx(2, slot, "RES3", 5);
    EXPECT_EQ(nl_project_postings("J1", "work/", "05", "26", jrn_, 1, kFake), -1);
    ASSERT_EQ(g_posted.records.size(), 3u) << layout;
    const PrPostingRecord& r = g_posted.records[0];
    EXPECT_STREQ(r.account, "RES1") << layout;
    EXPECT_STREQ(r.description, "Description of RES1");
    EXPECT_STREQ(r.second_ref, "REF-0");
    EXPECT_STREQ(r.source, "RL");
    EXPECT_STREQ(r.date, "01/06/26");
    EXPECT_STREQ(r.code, "TYPE1");
    EXPECT_STREQ(r.unit, "HOURS");
    EXPECT_DOUBLE_EQ(r.quantity, 3);
    EXPECT_DOUBLE_EQ(r.rate, 40);
    EXPECT_DOUBLE_EQ(r.amount, 100);
    EXPECT_STREQ(r.doc_kind, "") << "DA0589 is not consulted";
    EXPECT_STREQ(r.text_key, "") << "DA0583 is not consulted";
    const PrPostingRecord& none = g_posted.records[1];
    EXPECT_STREQ(none.account, "");
    // Without an extended row the source stays blank here; it does not fall back to the "NL" that
    // a posting without extended rows gives.
    EXPECT_STREQ(none.source, "");
    EXPECT_DOUBLE_EQ(none.quantity, 0);
    EXPECT_DOUBLE_EQ(none.rate, 0);
    EXPECT_STREQ(g_posted.records[2].account, "RES3");
    std::string flags;
    // Each record adds its two flags, so the three records give "Cy", " y" and "Cy" in turn.
    for (const auto& posted : g_posted.records) flags += {posted.flag1, posted.flag2};
    EXPECT_EQ(flags, "Cy yCy");

    char key[kMaxKeyLength + 1];
    std::vector<char> row(kPrsxFullRow + 1, '\0');
    nljrn_page_key("J1", 0, key);
    ASSERT_GE(file_open_msg(410, 1, 0), 0);
    // A read by the key of page 0 answers 0 when there is no such row. The second posting below
    // shows the same from the outside: three records again, but the first one without its
    // resource.
    EXPECT_EQ(prsx_read(row.data(), 0, 1, 'D', 1, key), 0) << "the row was consumed";
    file_close_slot(410, 1);
    g_posted = Posted{};
    EXPECT_EQ(nl_project_postings("J1", "work/", "05", "26", jrn_, 1, kFake), -1);
    ASSERT_EQ(g_posted.records.size(), 3u);
    EXPECT_STREQ(g_posted.records[0].account, "");

    // Only the pages and the project links need deleting before the next layout, since the
    // extended rows were taken by the first posting.
    for (const char* table : {"nljrn.m", "prjx.m"}) {
      ASSERT_GE(fw::db_exec_sql("DELETE FROM " + tptest::NlTable(table), nullptr, nullptr), 0);
    }
    fw::dbi_close(jrn_);
    jrn_ = -1;
  }
}

// Resource details of line `line` of J1's page `page_no`.
void Rljx(int page_no, int line, const char* project, const char* expense, double quantity,
          double rate) {
  // The line key takes 18 characters and a closing zero, so the project starts at 19, and the text
  // fields follow with room for their own zeros. The narratives are 41 bytes apart from 148; only
  // the second is filled, which shows whether they are told apart. The quantity and the rate fill
  // the last 16 of the 616 bytes.
  std::vector<char> row(616, '\0');
  pr_res_key("J1", page_no, line, row.data());
  std::snprintf(row.data() + 19, 21, "%s", project);
  std::snprintf(row.data() + 40, 21, "%s", expense);
  std::snprintf(row.data() + 61, 6, "P0001");
  std::snprintf(row.data() + 67, 11, "CAL1");
  std::snprintf(row.data() + 78, 11, "TYPE1");
  std::snprintf(row.data() + 89, 11, "RES1");
  std::snprintf(row.data() + 100, 11, "HOURS");
  const int sequence = 7;
  std::memcpy(row.data() + 144, &sequence, 4);
  std::snprintf(row.data() + 148 + 41, 41, "Second narrative");
  std::memcpy(row.data() + 600, &quantity, 8);
  std::memcpy(row.data() + 608, &rate, 8);
  const int h = AOpen("nlfiles/rljx.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  ASSERT_GE(AWrite(h, row.data(), 616, 1), 0);
  fw::dbi_close(h);
}

// The resource line key is the page key and the line number; lines with
// resource details naming a project or expense code become one line each of
// the resource posting file, with the value and rate negated; a line whose
// details name neither, a deleted line and a line without details post
// nothing. The project period is the calendar's financial period, moved on
// to PRPERIOD when it lies before it.
TEST_P(ProjectPostingsTest, ResourcePostings) {
  char key[kPrResKeyLength + 1];
  // The key is the journal padded to ten, a slash with three digits for the page, and four digits
  // for the line. On page 0 the slash and page number are four blanks instead, so the length stays
  // at 18.
  pr_res_key("J1", 3, 34, key);
  EXPECT_STREQ(key, "J1        /0030034");
  pr_res_key("J1", 0, 5, key);
  EXPECT_STREQ(key, "J1            0005");

  tptest::NlKey("RLFILESDD", "rlfiles/");
  std::filesystem::create_directories(fw::rmc("rlfiles"));
  tptest::NlKey("PRPERIOD", "2605");
  tptest::NlKey("FINPERCAL", "MAIN");
  std::string error;
  ASSERT_TRUE(fw::load_csv("cecaldr", (std::filesystem::path(TP_SOURCE_DIR) /
                                       "resources/demo/tables/cecaldr.csv").string(),
                           nullptr, &error))
      << error;
  std::vector<char> cal(64, '\0');
  // The calendar row is keyed by the code padded to ten and the period padded to five, matching
  // "CAL1" and "P0001" in the resource details. It gives financial period "2607", which is not
  // before the PRPERIOD of "2605" and so reaches the file unchanged.
  std::snprintf(cal.data(), 16, "%-10.10s%-5.5s", "CAL1", "P0001");
  std::snprintf(cal.data() + 16, 5, "2607");
  const int rlcl = AOpen("rlfiles/rlcl.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(rlcl, 0);
  ASSERT_GE(AWrite(rlcl, cal.data(), 64, 1), 0);
  fw::dbi_close(rlcl);

  Open();
  const int first = nljrn_first_slot();
  Page(0, first + 2, "AB-CD-EF", nullptr);
  Page(1, first, "DELETE", nullptr);
  const int line0 = nljrn_line_number(0, first + 2);
  // Of the three detail rows only this one may post: the next belongs to a deleted line, and the
  // last names neither a project nor an expense code. The second line of page 0 has no details at
  // all.
  Rljx(0, line0, "PROJ1", "EXP1", 3, 40);
  Rljx(1, nljrn_line_number(1, first), "PROJ1", "EXP1", 1, 1);
  Rljx(0, nljrn_line_number(0, first), "", "", 1, 1);

  // The lambda captures nothing, so what it records has to be static. Statics keep their contents
  // from one engine's run to the next, hence the clear.
  static std::vector<std::string> files;
  static std::string content;
  files.clear();
  auto import = [](const char* file) {
    files.push_back(file);
    std::ifstream in(fw::rmc(file), std::ios::binary);
    // The contents are read before the file is removed, as this is the only moment they can be
    // seen.
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    fw::tremove(file);
    return -1;
  };
  EXPECT_EQ(nl_res_postings("J1", "work/", jrn_, import), -1);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].substr(0, 8), "work/rlp");
  ASSERT_EQ(content.size(), 658u) << content;
  EXPECT_EQ(content.substr(0, 20), "PROJ1               ");
  EXPECT_EQ(content.substr(20, 20), "EXP1                ");
  EXPECT_EQ(content.substr(40, 5), "P0001");
  EXPECT_EQ(content.substr(45, 4), "2607");
  EXPECT_EQ(content.substr(69, 10), "RES1      ");
  EXPECT_EQ(content.substr(116, 16), "AB-CD-EF        ");
  EXPECT_EQ(content.substr(172, 40), "Second narrative                        ");
  EXPECT_EQ(content.substr(589, 6), "     7");
  EXPECT_EQ(content.substr(595, 20), "            3.000000");
  EXPECT_EQ(content.substr(615, 20), "          -40.000000");
  // The value is the full base amount of 119 with its sign turned; the VAT is not taken off here,
  // unlike in the project postings, which give 100.
  EXPECT_EQ(content.substr(635, 23), "          -119.00000  \n");

  // An earlier financial period moves on to the current project period.
  EXPECT_STREQ(pr_period_of("2603"), "2605");
  EXPECT_STREQ(pr_period_of("2609"), "2609");
  EXPECT_STREQ(pr_period_of(""), "2605");
  EXPECT_STREQ(pr_period_of("9901"), "") << "a period the calendar does not know";

  // The project postings take the resource's details with the bm switches.
  tptest::Features("DA0550");
  tptest::NlKey("PR_INSTAL", "YES");
  tptest::NlKey("BM_INSTAL", "YES");
  tptest::NlKey("BMPRPOST", "YES");
  // The switches and keys have just changed in the middle of a case, so values cached by the
  // earlier calls are dropped before the next posting.
  features_reset_caches();
  int prjx = AOpen("nlfiles/prjx.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  std::vector<char> row(kPrjxRowLength, '\0');
  nljrn_page_key("J1", 0, row.data());
  std::snprintf(row.data() + kPrjxProjectOffset + kPrjxCodeSize * (first + 2), kPrjxCodeSize,
                "PROJ1");
  // Page 0 was written without a project, so its link row is added now for the same slot. The
  // resource details are still in the table, because nl_res_postings reads them without using them
  // up.
  ASSERT_GE(AWrite(prjx, row.data(), kPrjxRowLength, 1), 0);
  fw::dbi_close(prjx);
  EXPECT_EQ(nl_project_postings("J1", "work/", "05", "26", jrn_, 0, kFake), -1);
  ASSERT_EQ(g_posted.records.size(), 1u);
  const PrPostingRecord& r = g_posted.records[0];
  EXPECT_STREQ(r.source, "RL");
  EXPECT_STREQ(r.account, "RES1");
  EXPECT_STREQ(r.anal1, "RES1");
  // The analysis field holds ten characters, so "Second narrative" is cut to "Second nar".
  EXPECT_STREQ(r.anal2, "Second nar");
  EXPECT_DOUBLE_EQ(r.quantity, 3);
  // The rate keeps its sign here, while the resource posting file has -40 for the same details.
  EXPECT_DOUBLE_EQ(r.rate, 40);

  // Nothing to post: no file is left and the import is not called.
  files.clear();
  ASSERT_GE(fw::db_exec_sql("DELETE FROM " + tptest::NlTable("rljx.m"), nullptr, nullptr), 0);
  EXPECT_EQ(nl_res_postings("J1", "work/", jrn_, import), -1);
  EXPECT_TRUE(files.empty());
  for (const auto& e : std::filesystem::directory_iterator(fw::rmc("work"))) {
    EXPECT_NE(e.path().filename().string().substr(0, 3), "rlp") << e.path();
  }
}

// The page rows of the journal screens: a page's project link row is made
// when missing and kept when there; prjx_put writes a new row and replaces
// an existing one; the resource details of one line, or of every line of a
// page (also past line 999 of a long journal), are deleted and those of the
// other pages kept.
TEST_P(ProjectPostingsTest, PageRowsOfTheJournalScreens) {
  Open();
  std::vector<char> page(kNljrnRowLength, '\0');
  nljrn_page_key("J1", 2, page.data());
  // Filling the buffer with 'x' shows that prjx_page_row clears it for a new row; bytes left over
  // would fail the check on the first project code.
  std::vector<char> row(kPrjxRowLength, 'x');
  prjx_page_row(page.data(), 2, row.data());
  EXPECT_EQ(std::string(row.data(), kJrKeyLength), "J1        /002");
  EXPECT_EQ(row[kPrjxProjectOffset], '\0') << "an empty row";
  std::snprintf(row.data() + kPrjxProjectOffset + kPrjxCodeSize * 3, kPrjxCodeSize, "PROJ3");
  ASSERT_EQ(prjx_put(row.data()), 1) << "rewritten";
  std::vector<char> again(kPrjxRowLength, '\0');
  prjx_page_row(page.data(), 2, again.data());
  EXPECT_STREQ(again.data() + kPrjxProjectOffset + kPrjxCodeSize * 3, "PROJ3") << "kept";
  std::vector<char> other(kPrjxRowLength, '\0');
  // This row is keyed with jrn_page_key and looked up further down by a page keyed with
  // nljrn_page_key, so the two must give the same key for page 5.
  jrn_page_key("J1", 5, other.data());
  std::snprintf(other.data() + kPrjxExpenseOffset, kPrjxCodeSize, "EXP5");
  ASSERT_EQ(prjx_put(other.data()), 1) << "written";
  std::vector<char> page5(kNljrnRowLength, '\0');
  nljrn_page_key("J1", 5, page5.data());
  prjx_page_row(page5.data(), 5, again.data());
  EXPECT_STREQ(again.data() + kPrjxExpenseOffset, "EXP5");

  // Walks the table from the first row to the first negative answer and collects the keys. A key
  // ends at its zero byte, so taking the row as a string yields just the 18 characters.
  auto count = [] {
    std::vector<std::string> keys;
    const int h = AOpen("nlfiles/rljx.m", nullptr, fw::kOpenRead, nullptr, 1, 0);
    std::vector<char> r(616);
    char key[32] = "";
    for (int mode = fw::kReadFirst; ARead(h, mode, key, 1, 0, r.data(), 616) >= 0;
         mode = fw::kReadNext) {
      keys.emplace_back(r.data());
    }
    fw::dbi_close(h);
    return keys;
  };
  Rljx(2, 61, "P", "E", 1, 1);
  Rljx(2, 62, "P", "E", 1, 1);
  Rljx(2, 1001, "P", "E", 1, 1);
  Rljx(3, 91, "P", "E", 1, 1);
  Rljx(1, 31, "P", "E", 1, 1);
  EXPECT_EQ(rljx_delete_lines(page.data(), "J1", 62), 1);
  EXPECT_EQ(rljx_delete_lines(page.data(), "J1", 62), 0) << "gone already";
  EXPECT_EQ(count().size(), 4u);
  EXPECT_EQ(rljx_delete_lines(page.data(), "J1", 0), 2);
  const std::vector<std::string> left = count();
  ASSERT_EQ(left.size(), 2u);
  // The rows come back in key order, page 1 before page 3, although page 3 was written first.
  EXPECT_EQ(left[0], "J1        /0010031");
  EXPECT_EQ(left[1], "J1        /0030091");
}

INSTANTIATE_TEST_SUITE_P(Engines, ProjectPostingsTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp

namespace tp {
namespace {

TEST(PrWritePostingTest, OneLineOf431Characters) {
  // The record starts as all zeros, so fields not set here must still come out as blanks of full
  // width. The flag1 left at zero shows this: the two flags read " C".
  PrPostingRecord r{};
  std::snprintf(r.project, sizeof r.project, "PROJ1");
  std::snprintf(r.period, sizeof r.period, "2605");
  std::snprintf(r.source, sizeof r.source, "NL");
  r.amount = -12.5;
  r.flag2 = 'C';
  std::snprintf(r.last_code, sizeof r.last_code, "LAST");
  char buffer[1024] = "";
  FILE* file = fmemopen(buffer, sizeof buffer, "w");
  ASSERT_NE(file, nullptr);
  pr_write_posting(file, &r);
  // The stream is buffered, so the text is sure to be in the buffer only after the close. That is
  // why the line is taken from it afterwards.
  std::fclose(file);
  const std::string line(buffer);
  // The 431 characters of the title and the newline make 432. The last code starts at 421 and is
  // padded to ten, which leaves position 431 for the newline.
  ASSERT_EQ(line.size(), 432u) << line;
  EXPECT_EQ(line.substr(0, 20), "PROJ1               ");
  EXPECT_EQ(line.substr(40, 4), "2605");
  EXPECT_EQ(line.substr(160, 2), "NL");
  EXPECT_EQ(line.substr(260, 20), "           -12.50000");
  EXPECT_EQ(line.substr(280, 2), " C");
  EXPECT_EQ(line.substr(421, 11), "LAST      \n");
}

}  // namespace
}  // namespace tp
