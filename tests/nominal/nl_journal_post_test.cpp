#include "nominal/nl_journal_post.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/currency.h"
#include "foundation/currency_tables.h"
#include "foundation/vat_codes.h"
#include "framework/db.h"
#include "framework/files.h"
#include "nominal/journal_register.h"
#include "nominal/nl_journal.h"
#include "nominal/nl_test_env.h"
#include "nominal/posting_file.h"
#include "extensions/fx_layout.h"
#include "table/handles.h"

namespace tp {
namespace {

using tptest::NlKey;

struct JLine {
  const char* code;
  double amount;
  const char* vat;
};

class JournalPostTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    if (IsSkipped()) return;
    fw::set_unattended(true);
    tptest::Features("");
    cur_cache_clear();
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NLBASECURR", "GBP"}, {"BASECURR", "GBP"}, {"NLCURRTYPE", "PE"},
             {"NLCODESTR", "2-2-2"}, {"NLCCSTR", ""},    {"NLACSTR", ""},
             {"NLYEAR", "26"},       {"NLPERIOD", "05"}, {"LOCALDEC", "2"},
             {"NLMULTI", "NO"},      {"NLVATLINES", "NO"}, {"PR_INSTAL", "NO"},
             {"NLGROUPNO", "0000000000"}, {"NL_INSTAL", "YES"}, {"NLAUTO", "NO"}}) {
      NlKey(k, v);
    }
    tptest::CurrencyTables tables(tptest::Scheme::kOlder);
    tables.Currency("GBP", "Pounds", 2);
    tables.Type("PE", "Period", "P");
    // Dollars at 2 to the pound in period 05, at 4 from period 06 on.
    tables.Currency("USD", "Dollars", 2);
    tables.Pair("GBP", "USD", "/", {26}, "PE");
    tables.Rate("GBP", 26, "USD", "PE", "", "05", 2.0);
    tables.Rate("GBP", 26, "USD", "PE", "", "06", 4.0);
    for (const char* code : {"AB-CD-EF", "AB-CD-GH", "VT-AA-00"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    cevat_row row{};
    std::snprintf(row.code, sizeof row.code, "S1");
    row.rate = 19;
    std::snprintf(row.account, sizeof row.account, "VT-AA-00");
    ASSERT_EQ(file_write(kCevatTable, 2, &row, 0), 1);
    jrn_ = AOpen("nlfiles/nljrn.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(jrn_, 0);
    std::string path;
    err_ = nl_error_table_create(&path);
    ASSERT_GE(err_, 0);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      fw::dbi_close(jrn_);
      fw::dbi_close(err_);
    }
    tptest::TableEngineTest::TearDown();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
  }
  void Journal(const std::vector<JLine>& lines) { Page("J1", 0, lines); }
  // Writes page `page_no` of journal `journal` with `lines`.
  void Page(const char* journal, int page_no, const std::vector<JLine>& lines) {
    std::vector<char> page(kNljrnRowLength, '\0'), x(kNljrnExtLength, '\0');
    nljrn_page_key(journal, page_no, page.data());
    std::snprintf(page.data() + kJrDesc, 21, "Test journal");
    std::snprintf(page.data() + kJrPeriod, 3, "05");
    std::snprintf(page.data() + kJrTotalLines, 4, "%3zu", lines.size());
    const NlJournalLayout& m = nl_journal_layout(false);
    page[m.ic_flag] = ic_flag_;
    page[m.new_group] = new_group_;
    // One-to-one transaction and reporting rates (used under DA0659).
    for (const char* name : {"txn_rate1", "rep_rate1"}) {
      const int at = fx_x_offset(kNljrnTable, name);
      const double one = 1;
      for (int s = 0; s < kNljrnMemSlots; ++s) std::memcpy(x.data() + at + 8 * s, &one, 8);
    }
    for (const char* name : {"txn_op1", "rep_op1"}) {
      const int at = fx_x_offset(kNljrnTable, name);
      for (int s = 0; s < kNljrnMemSlots; ++s) x[at + 2 * s] = '*';
    }
    int slot = nljrn_first_slot();
    for (const JLine& l : lines) {
      std::snprintf(page.data() + m.nl_code + 18 * slot, 18, "%s", l.code);
      std::snprintf(page.data() + m.vat_code + 4 * slot, 4, "%s", l.vat);
      std::snprintf(page.data() + m.curr_code + 4 * slot, 4, "GBP");
      std::snprintf(page.data() + m.curr_type + 4 * slot, 4, "PE");
      std::snprintf(page.data() + m.rate_status + 2 * slot, 2, "B");
      std::memcpy(page.data() + m.base_amount + 8 * slot, &l.amount, 8);
      std::memcpy(page.data() + m.trans_amount + 8 * slot, &l.amount, 8);
      std::memcpy(page.data() + m.rep_amount + 8 * slot, &l.amount, 8);
      ++slot;
    }
    ASSERT_EQ(nljrn_writex(jrn_, page.data(), x.data()), 1);
  }
  // Posts J1 into "work/j1.t": the result, and the lines as "code base type col93".
  int Post(std::string* lines, int remap = 0) {
    const std::string path = fw::rmc("work/j1.t");
    FILE* file = std::fopen(path.c_str(), "w");
    const int result = nl_journal_post("J1", jrn_, file, "cefiles/", 2, "05", "N", "", err_,
                                       "15/05/26", 0, remap, "15/05/26");
    if (result != 0) std::fclose(file);
    std::ifstream in(path);
    std::string line;
    lines->clear();
    rep_.clear();
    while (std::getline(in, line)) {
      if (line.compare(0, 6, "HEADER") == 0 || line.compare(0, 4, " EMU") == 0) continue;
      char rep[64];
      std::snprintf(rep, sizeof rep, "%s %.2f|", post_field(line.c_str(), 1, 16).c_str(),
                    post_amount(line.c_str(), 120, 20));
      rep_ += rep;
      char text[96];
      std::snprintf(text, sizeof text, "%s %.2f %s %s|", post_field(line.c_str(), 1, 16).c_str(),
                    post_amount(line.c_str(), 55, 20), post_field(line.c_str(), 91, 2).c_str(),
                    post_field(line.c_str(), 93, 1).c_str());
      *lines += text;
    }
    return result;
  }
  // The error rows as "line:code".
  std::string Errors() {
    std::string out;
    char key[32] = "";
    char row[kJrnErrRowLength];
    for (int mode = fw::kReadFirst; fw::dbi_read(err_, mode, key, 1, 0, row, kJrnErrRowLength) > 0;
         mode = fw::kReadNext) {
      int code;
      std::memcpy(&code, row + kJrnErrNumber, sizeof code);
      out += std::string(row + kJrnErrLine, 5) + ":" + std::to_string(code) + " ";
    }
    return out;
  }
  // The names of the journal work tables in the company database.
  static std::string WorkTables() {
    std::string names, error;
    EXPECT_GE(fw::db_exec_sql("SELECT name FROM tp_catalog WHERE name LIKE '%nlj%.t' ORDER BY name",
                              &names, &error),
              0)
        << error;
    return names;
  }
  int jrn_ = -1, err_ = -1;
  char ic_flag_ = '\0';
  char new_group_ = '\0';  // "Y": the journal takes a global group number
  std::string rep_;  // the posted lines' account-currency amounts
};

// With switch DA0370 the VAT of a positive amount is cut to its
// recoverable part, and a VAT code with a rounding rule rounds the VAT by
// the rule; a negative amount keeps its whole VAT.
TEST_P(JournalPostTest, VatSplitUnderRecoverableRatesAndRoundingRules) {
  tptest::Features("DA0370");
  cerrule_row rule{};
  std::snprintf(rule.rule, sizeof rule.rule, "R1");
  rule.method[0] = '2';
  rule.smallest_unit = 1.0;
  ASSERT_EQ(file_write(kCerruleTable, 2, &rule, 0), 1);
  struct Case {
    const char* features;
    const char* rule;
    double amount;
    const char* lines;
  };
  // Under DA0659 the rule converts through the line's transaction rates and
  // the account-currency VAT through its reporting rates (one to one here).
  const Case cases[] = {
      {"DA0370", "", 119.00, "AB-CD-EF 109.50 G Y|VT-AA-00 9.50 V N|AB-CD-GH -119.00 G Y|"},
      {"DA0370", "R1", 119.00, "AB-CD-EF 109.00 G Y|VT-AA-00 10.00 V N|AB-CD-GH -119.00 G Y|"},
      {"DA0370", "", -119.00, "AB-CD-EF -100.00 G Y|VT-AA-00 -19.00 V N|AB-CD-GH 119.00 G Y|"},
      {"DA0370 DA0659", "R1", 119.00,
       "AB-CD-EF 109.00 G Y|VT-AA-00 10.00 V N|AB-CD-GH -119.00 G Y|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.features) + " " + c.rule + " " + std::to_string(c.amount));
    tptest::Features(c.features);
    ASSERT_GE(fw::db_exec_sql("DELETE FROM " + tptest::NlTable("nljrn.m"), nullptr, nullptr), 0);
    // The extension table is made by its first write.
    fw::db_exec_sql("DELETE FROM \"" + fw::db_table_name("cefiles/cevatg.m") + "\"", nullptr,
                    nullptr);
    char g[55] = {};
    std::snprintf(g, 4, "S1");
    std::snprintf(g + 4, 4, "%s", c.rule);
    const double non_recov = 50;
    std::memcpy(g + 47, &non_recov, sizeof non_recov);
    ASSERT_EQ(file_write(kCevatgTable, 2, g, 0), 1);
    Journal({{"AB-CD-EF", c.amount, "S1"}, {"AB-CD-GH", -c.amount, ""}});
    std::string lines;
    ASSERT_EQ(Post(&lines), 0) << Errors();
    EXPECT_EQ(lines, c.lines);
    if (std::string(c.rule) == "R1") {
      EXPECT_NE(rep_.find("VT-AA-00 10.00|"), std::string::npos) << rep_;
    }
  }
}

// In a multi-company ledger an inter-company journal gets, for each line of
// another company, a "from" control line on its own company's control
// account and a "to" line on the other's with the amounts negated, on a
// control page appended after the journal's last page; both are posted. A
// line of a company without a link is error 4 and nothing is appended.
TEST_P(JournalPostTest, InterCompanyControlLines) {
  NlKey("NLMULTI", "YES");
  for (const char* code : {"XY-CD-EF", "ZZ-CD-EF", "AB-IC-00", "XY-IC-00"}) {
    tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
  }
  std::vector<char> link(198, '\0');
  std::snprintf(link.data(), 17, "AB");
  std::snprintf(link.data() + 17, 17, "XY");
  std::snprintf(link.data() + 34, 18, "AB-IC-00");
  std::snprintf(link.data() + 52, 18, "XY-IC-00");
  const int intco = AOpen("nlfiles/nlintco.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(intco, 0);
  ASSERT_EQ(fw::dbi_write(intco, link.data(), 198), 1);
  fw::dbi_close(intco);
  ic_flag_ = 'Y';

  Journal({{"AB-CD-EF", -50.00, ""}, {"XY-CD-EF", 50.00, ""}});
  std::string lines;
  ASSERT_EQ(Post(&lines), 0) << Errors();
  EXPECT_EQ(lines,
            "AB-CD-EF -50.00 G Y|XY-CD-EF 50.00 G Y|AB-IC-00 50.00 G Y|XY-IC-00 -50.00 G Y|");
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  char key[kJrKeyLength + 1] = "J1        /001";
  ASSERT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 0, page.data(), x.data()), 1);
  const NlJournalLayout& m = nl_journal_layout(false);
  const int s = nljrn_first_slot();
  EXPECT_EQ(std::string(page.data() + m.line_desc + 22 * s), "Inter-company from  ");
  EXPECT_EQ(std::string(page.data() + kJrStatus), "I");
  EXPECT_EQ(std::atoi(page.data() + kJrTotalLines), 2);

  ASSERT_GE(fw::db_exec_sql("DELETE FROM " + tptest::NlTable("nljrn.m"), nullptr, nullptr), 0);
  Journal({{"AB-CD-EF", -50.00, ""}, {"ZZ-CD-EF", 50.00, ""}});
  EXPECT_EQ(Post(&lines), -1);
  EXPECT_EQ(Errors(), "00002:4 ");
  std::strcpy(key, "J1        /001");
  EXPECT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 0, page.data(), x.data()), 0);
}

// The journal posting work tables keep pages with their extension records
// in key order, start reading where they are rewound to, refuse a page key
// twice, and are gone after a drop or with a rolled-back transaction.
TEST_P(JournalPostTest, WorkTablesKeepPagesInKeyOrder) {
  NljWorkfiles w;
  ASSERT_EQ(nlj_workfiles_open(&w), 1);
  EXPECT_NE(w.page_path.find("nlj"), std::string::npos);
  EXPECT_NE(w.ext_path.find("nljx"), std::string::npos);
  EXPECT_NE(w.page_path, w.ext_path);
  std::vector<char> page(kNljrnRowLength, '\0'), x(kNljrnExtLength, '\0');
  for (int n : {4, 1, 2}) {
    nljrn_page_key("J9", n, page.data());
    page[kJrDesc] = static_cast<char>('a' + n);
    x[kNljrnExtLength - 1] = static_cast<char>('A' + n);
    ASSERT_EQ(nlj_workfiles_write(&w, page.data(), x.data()), 1) << n;
  }
  EXPECT_EQ(nlj_workfiles_write(&w, page.data(), x.data()), 0) << "a page key twice";
  auto read_all = [&](const char* from) {
    std::string seen;
    nlj_workfiles_rewind(&w, from);
    while (nlj_workfiles_next(&w, page.data(), x.data())) {
      seen += std::string(page.data() + 10, 4) + page[kJrDesc] + x[kNljrnExtLength - 1] + " ";
    }
    return seen;
  };
  EXPECT_EQ(read_all(""), "/001bB /002cC /004eE ");
  EXPECT_EQ(read_all("J9        /002"), "/002cC /004eE ");
  EXPECT_EQ(read_all("J9        /003"), "/004eE ") << "a key between two pages";
  nlj_workfiles_close(&w);
  EXPECT_EQ(w.page, -1);
  ASSERT_EQ(nlj_workfiles_reopen(&w), 1);
  EXPECT_EQ(read_all(nullptr), "/001bB /002cC /004eE ");
  const std::string page_path = w.page_path, ext_path = w.ext_path;
  nlj_workfiles_drop(&w);
  EXPECT_EQ(fw::dbi_exists(page_path.c_str()), 0);
  EXPECT_EQ(fw::dbi_exists(ext_path.c_str()), 0);
  EXPECT_EQ(nlj_workfiles_reopen(&w), 0);
  // Made inside a transaction that is rolled back: nothing stays.
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  ASSERT_EQ(nlj_workfiles_open(&w), 1);
  ASSERT_EQ(nlj_workfiles_write(&w, page.data(), x.data()), 1);
  const std::string rolled = w.page_path;
  nlj_workfiles_close(&w);
  fw::dbi_abortx();
  EXPECT_EQ(fw::dbi_exists(rolled.c_str()), 0);
}

// Control lines that fill more than one control page: the pages go through
// the work tables and are appended in order; no work table is left.
TEST_P(JournalPostTest, InterCompanyControlLinesOverSeveralPages) {
  NlKey("NLMULTI", "YES");
  for (const char* code : {"XY-CD-EF", "AB-IC-00", "XY-IC-00"}) {
    tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
  }
  std::vector<char> link(198, '\0');
  std::snprintf(link.data(), 17, "AB");
  std::snprintf(link.data() + 17, 17, "XY");
  std::snprintf(link.data() + 34, 18, "AB-IC-00");
  std::snprintf(link.data() + 52, 18, "XY-IC-00");
  const int intco = AOpen("nlfiles/nlintco.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(intco, 0);
  ASSERT_EQ(fw::dbi_write(intco, link.data(), 198), 1);
  fw::dbi_close(intco);
  ic_flag_ = 'Y';
  // Two control lines per line of company XY: a page and a half of them.
  const int per_page = nljrn_lines_per_page();
  const int others = per_page * 3 / 4;
  // The first line's company (AB) is the journal's own.
  std::vector<JLine> lines = {{"AB-CD-EF", -1.00 * others, ""}};
  for (int i = 0; i < others; ++i) lines.push_back({"XY-CD-EF", 1.00, ""});
  Journal(lines);
  const std::string before = WorkTables();
  std::string posted;
  ASSERT_EQ(Post(&posted), 0) << Errors();
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  int control_lines = 0;
  for (const char* at : {"J1        /001", "J1        /002"}) {
    char key[kJrKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", at);
    ASSERT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 0, page.data(), x.data()), 1) << at;
    EXPECT_EQ(std::string(page.data() + kJrStatus), "I");
    control_lines += std::atoi(page.data() + kJrTotalLines);
  }
  EXPECT_EQ(control_lines, 2 * others);
  char key[kJrKeyLength + 1] = "J1        /003";
  EXPECT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 0, page.data(), x.data()), 0);
  EXPECT_EQ(WorkTables(), before);
}

// A journal of several pages posts every page's lines in page order and
// stops at its last page (the next journal's page is not read as its own);
// each page gets the group number.
TEST_P(JournalPostTest, JournalOfSeveralPagesPostsThemAllAndStopsAtItsEnd) {
  Page("J1", 0, {{"AB-CD-EF", 10.00, ""}, {"AB-CD-GH", -4.00, ""}});
  Page("J1", 1, {{"AB-CD-GH", -3.00, ""}});
  Page("J1", 2, {{"AB-CD-GH", -3.00, ""}});
  Page("J2", 0, {{"AB-CD-EF", 99.00, ""}, {"AB-CD-GH", -99.00, ""}});
  std::string lines;
  // Inside a transaction, as the import posts (the group number's key is
  // written between the read of a page and its rewrite).
  ASSERT_GE(fw::dbi_beginx(), 0);
  ASSERT_EQ(Post(&lines), 0) << Errors();
  ASSERT_GE(fw::dbi_commitx(), 0);
  EXPECT_EQ(lines, "AB-CD-EF 10.00 G Y|AB-CD-GH -4.00 G Y|AB-CD-GH -3.00 G Y|AB-CD-GH -3.00 G Y|");
  const NlJournalLayout& m = nl_journal_layout(false);
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  for (int page_no : {0, 1, 2}) {
    char key[kJrKeyLength + 1];
    nljrn_page_key("J1", page_no, key);
    ASSERT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 0, page.data(), x.data()), 1) << page_no;
    EXPECT_EQ(std::string(page.data() + m.group_no), "0000000001") << page_no;
  }
  char key[kJrKeyLength + 1];
  nljrn_page_key("J2", 0, key);
  ASSERT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 0, page.data(), x.data()), 1);
  EXPECT_EQ(std::string(page.data() + m.group_no), "") << "the next journal is left alone";
}

// Under DA0659 a foreign-currency line is revalued through its conversion
// record into the base currency (whose rates go into the line's transaction
// rates), and the line's own rate is 0 with a blank operator.
TEST_P(JournalPostTest, ForeignLineIsRevaluedThroughItsConversionRecordUnderTheEuroSwitch) {
  tptest::Features("DA0659");
  Journal({{"AB-CD-EF", 0.0, ""}, {"AB-CD-GH", -50.00, ""}});
  const NlJournalLayout& m = nl_journal_layout(false);
  const int s = nljrn_first_slot();
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  char key[kJrKeyLength + 1];
  nljrn_page_key("J1", 0, key);
  ASSERT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 1, page.data(), x.data()), 1);
  std::snprintf(page.data() + m.curr_code + 4 * s, 4, "USD");
  std::snprintf(page.data() + m.rate_status + 2 * s, 2, " ");
  const double dollars = 100.0;
  std::memcpy(page.data() + m.trans_amount + 8 * s, &dollars, 8);
  ASSERT_EQ(nljrn_rewritex(jrn_, page.data(), x.data()), 1);
  std::string lines;
  ASSERT_EQ(Post(&lines), 0) << Errors();
  EXPECT_EQ(lines, "AB-CD-EF 50.00 G Y|AB-CD-GH -50.00 G Y|");
  ASSERT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 0, page.data(), x.data()), 1);
  double value;
  std::memcpy(&value, page.data() + m.rate + 8 * s, 8);
  EXPECT_DOUBLE_EQ(value, 0.0);
}

// A journal of year indicator "B" is revalued at its own period (the rate
// of period 05); only its posting lines carry period 20.
TEST_P(JournalPostTest, YearBJournalIsRevaluedAtItsOwnPeriod) {
  Journal({{"AB-CD-EF", 0.0, ""}, {"AB-CD-GH", -50.00, ""}});
  const NlJournalLayout& m = nl_journal_layout(false);
  const int s = nljrn_first_slot();
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  char key[kJrKeyLength + 1];
  nljrn_page_key("J1", 0, key);
  ASSERT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 1, page.data(), x.data()), 1);
  std::snprintf(page.data() + m.year_ind, 4, "B");
  std::snprintf(page.data() + m.curr_code + 4 * s, 4, "USD");
  std::snprintf(page.data() + m.rate_status + 2 * s, 2, " ");
  const double dollars = 100.0;
  std::memcpy(page.data() + m.trans_amount + 8 * s, &dollars, 8);
  ASSERT_EQ(nljrn_rewritex(jrn_, page.data(), x.data()), 1);
  std::string lines;
  ASSERT_EQ(Post(&lines), 0) << Errors();
  EXPECT_EQ(lines, "AB-CD-EF 50.00 G Y|AB-CD-GH -50.00 G Y|");
  std::ifstream in(fw::rmc("work/j1.t"));
  std::string header, first;
  std::getline(in, header);
  std::getline(in, first);
  EXPECT_EQ(post_field(first.c_str(), 96, 2), "20");
}

// A journal flagged for a new group takes the next global group number
// (NLGGROUPNO) into its HEADER and its pages; a counter that cannot be
// stepped (missing, or a value with nothing to step) stops the posting
// before anything is written, never handing out the counter's old value.
TEST_P(JournalPostTest, NewGroupTakesTheGlobalCounterOrStopsWhenItCannotStep) {
  const struct {
    const char* value;  // nullptr: no such key
    int result;
    const char* group;  // in the HEADER and the page
    const char* after;  // the key afterwards
  } cases[] = {
      {nullptr, -1, "", ""},  // first: the fixture has no such key
      {"----------", -1, "", "----------"},
      {"0000000100", 0, "0000000101", "0000000101"},
  };
  new_group_ = 'Y';
  const NlJournalLayout& m = nl_journal_layout(false);
  Journal({{"AB-CD-EF", 10.00, ""}, {"AB-CD-GH", -10.00, ""}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(missing)");
    if (c.value) tptest::NlKey("NLGGROUPNO", c.value);
    ASSERT_GE(fw::dbi_beginx(), 0);
    std::string lines;
    EXPECT_EQ(Post(&lines), c.result) << Errors();
    std::ifstream in(fw::rmc("work/j1.t"));
    std::string header;
    std::getline(in, header);
    std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
    char key[kJrKeyLength + 1];
    nljrn_page_key("J1", 0, key);
    ASSERT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 0, page.data(), x.data()), 1);
    if (c.result == 0) {
      ASSERT_GE(fw::dbi_commitx(), 0);
      EXPECT_EQ(post_field(header.c_str(), 49, 10), c.group) << header;
      EXPECT_EQ(std::string(page.data() + m.group_no), c.group);
    } else {
      EXPECT_EQ(header, "") << "nothing written";
      EXPECT_EQ(lines, "");
      ASSERT_GE(fw::dbi_abortx(), 0);
    }
    EXPECT_EQ(tptest::NlKeyValue("NLGGROUPNO"), c.after);
  }
}

// A journal page the database refuses to rewrite (a trigger refusing the
// n-th update of the journal table and every one after it) stops the
// posting with -1, in the check pass (its pages, then the first page's
// totals) as in the posting pass (the pages taking their group number);
// the caller's abort then leaves the journal as it was.
TEST_P(JournalPostTest, APageThatCannotBeRewrittenStopsThePosting) {
  std::string out, error;
  ASSERT_EQ(fw::db_exec_sql("SELECT name FROM tp_catalog WHERE name LIKE '%nljrn.m'", &out, &error),
            0)
      << error;
  const std::string name = out.substr(out.find('\n') + 1, out.rfind('\n') - out.find('\n') - 1);
  ASSERT_NE(name.find("nljrn.m"), std::string::npos) << out;
  const std::string table = "\"" + name + "\"";
  std::vector<std::string> ddl = {"CREATE TABLE tp_updates (n INTEGER, refuse_from INTEGER)",
                                  "INSERT INTO tp_updates VALUES (0, 0)"};
  if (GetParam() == tptest::Engine::kPostgres) {
    ddl.push_back(
        "CREATE OR REPLACE FUNCTION tp_refuse_update() RETURNS trigger LANGUAGE plpgsql AS "
        "'BEGIN UPDATE tp_updates SET n = n + 1; IF (SELECT refuse_from > 0 AND n >= refuse_from "
        "FROM tp_updates) THEN RAISE EXCEPTION ''refused''; END IF; RETURN NEW; END'");
    ddl.push_back("CREATE TRIGGER tp_refuse BEFORE UPDATE ON " + table +
                  " FOR EACH ROW EXECUTE FUNCTION tp_refuse_update()");
  } else {
    ddl.push_back("CREATE TRIGGER tp_refuse BEFORE UPDATE ON " + table +
                  " BEGIN UPDATE tp_updates SET n = n + 1; SELECT RAISE(ABORT, 'refused') "
                  "FROM tp_updates WHERE refuse_from > 0 AND n >= refuse_from; END");
  }
  for (const std::string& sql : ddl) ASSERT_EQ(fw::db_exec_sql(sql, nullptr, &error), 0) << error;
  Page("J1", 0, {{"AB-CD-EF", 10.00, ""}, {"AB-CD-GH", -4.00, ""}});
  Page("J1", 1, {{"AB-CD-GH", -3.00, ""}});
  Page("J1", 2, {{"AB-CD-GH", -3.00, ""}});
  const NlJournalLayout& m = nl_journal_layout(false);
  auto groups = [&]() {
    std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
    std::string text;
    for (int page_no : {0, 1, 2}) {
      char key[kJrKeyLength + 1];
      nljrn_page_key("J1", page_no, key);
      if (nljrn_readx(jrn_, fw::kReadDirect, key, 0, page.data(), x.data()) != 1) return std::string("?");
      text += "[" + std::string(page.data() + m.group_no) + "]";
    }
    return text;
  };
  // Three pages, each rewritten once after both passes (updates 1-3): a
  // refusal of any of them stops the posting.
  const struct {
    int refuse_from;
    int result;
  } cases[] = {{1, -1}, {2, -1}, {3, -1}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("refused from update " + std::to_string(c.refuse_from));
    ASSERT_EQ(fw::db_exec_sql("UPDATE tp_updates SET n = 0, refuse_from = " +
                                  std::to_string(c.refuse_from),
                              nullptr, &error),
              0)
        << error;
    ASSERT_GE(fw::dbi_beginx(), 0);
    std::string lines;
    const int result = Post(&lines);
    EXPECT_EQ(result, c.result) << Errors();
    if (result != 0) {
      ASSERT_GE(fw::dbi_abortx(), 0);
      EXPECT_EQ(groups(), "[][][]") << "the abort leaves the journal as it was";
    } else {
      ASSERT_GE(fw::dbi_commitx(), 0);
      // Every page takes the journal's group number. (On PostgreSQL the
      // number is drawn in a transaction of its own, so the attempts
      // undone above have used numbers up.)
      const std::string all = groups();
      ASSERT_EQ(all.size(), 36u) << all;
      EXPECT_EQ(all, all.substr(0, 12) + all.substr(0, 12) + all.substr(0, 12));
      EXPECT_NE(all.substr(0, 12), "[          ]");
    }
  }
}

TEST_P(JournalPostTest, VatLineIsSplitIntoNetAndVat) {
  Journal({{"AB-CD-EF", 119.00, "S1"}, {"AB-CD-GH", -119.00, ""}});
  std::string lines;
  ASSERT_EQ(Post(&lines), 0) << Errors();
  EXPECT_EQ(lines, "AB-CD-EF 100.00 G Y|VT-AA-00 19.00 V N|AB-CD-GH -119.00 G Y|");
  EXPECT_EQ(Errors(), "");
}

// A line marked deleted is left out of both passes: its code is not looked
// up, its amount does not count in the balance and it posts nothing, on
// every page of the journal.
TEST_P(JournalPostTest, LinesMarkedDeletedAreLeftOut) {
  Page("J1", 0, {{"AB-CD-EF", 100.00, ""}, {"DELETE", 999.00, ""}, {"AB-CD-GH", -60.00, ""}});
  Page("J1", 1, {{"DELETE", -5.00, ""}, {"AB-CD-GH", -40.00, ""}});
  std::string lines;
  ASSERT_GE(fw::dbi_beginx(), 0);
  ASSERT_EQ(Post(&lines), 0) << Errors();
  ASSERT_GE(fw::dbi_commitx(), 0);
  EXPECT_EQ(lines, "AB-CD-EF 100.00 G Y|AB-CD-GH -60.00 G Y|AB-CD-GH -40.00 G Y|");
  EXPECT_EQ(Errors(), "");
}

TEST_P(JournalPostTest, BalanceIsCheckedAtTheBaseDecimals) {
  struct Case {
    double rest;
    int result;
    const char* errors;
  };
  for (const Case& c : {Case{-99.996, 0, ""}, Case{-99.994, -1, "00000:6 "}}) {
    Journal({{"AB-CD-EF", 100.00, ""}, {"AB-CD-GH", c.rest, ""}});
    std::string lines;
    EXPECT_EQ(Post(&lines), c.result) << c.rest;
    EXPECT_EQ(Errors(), c.errors) << c.rest;
    if (c.result != 0) {
      EXPECT_EQ(lines, "");
    }
    ASSERT_GE(fw::db_exec_sql("DELETE FROM " + tptest::NlTable("nljrn.m"), nullptr, nullptr), 0);
    char key[32] = "";
    char row[kJrnErrRowLength];
    while (fw::dbi_read(err_, fw::kReadFirst, key, 1, 1, row, kJrnErrRowLength) > 0) {
      fw::dbi_erase(err_);
    }
  }
}

TEST_P(JournalPostTest, MissingAccountAndUnknownVatCodeGiveTwoRowsAndNoLines) {
  Journal({{"ZZ-ZZ-ZZ", 10.00, ""}, {"AB-CD-EF", -10.00, "XX"}});
  std::string lines;
  EXPECT_EQ(Post(&lines), -1);
  EXPECT_EQ(Errors(), "00001:1 00002:7 ");
  EXPECT_EQ(lines, "");
}

// The error table kept open from one journal to the next is emptied when it
// holds rows, and emptying an empty one is no error; the rows go with the
// journal's transaction when it is rolled back.
TEST_P(JournalPostTest, ErrorTableIsEmptiedForTheNextJournal) {
  EXPECT_EQ(nl_error_table_clear(err_), 0);
  Journal({{"ZZ-ZZ-ZZ", 10.00, ""}, {"AB-CD-EF", -10.00, "XX"}});
  std::string lines;
  EXPECT_EQ(Post(&lines), -1);
  EXPECT_EQ(Errors(), "00001:1 00002:7 ");
  fw::dbi_beginx();
  EXPECT_EQ(nl_error_table_clear(err_), 0);
  EXPECT_EQ(Errors(), "");
  fw::dbi_abortx();
  EXPECT_EQ(Errors(), "00001:1 00002:7 ");
  EXPECT_EQ(nl_error_table_clear(err_), 0);
  EXPECT_EQ(Errors(), "");
}

// The project re-mapping check: a line whose project the project validation
// refuses stops the posting with error 11 before any line is written, when
// the caller asks for it and NLPRREMAP is "YES".
TEST_P(JournalPostTest, ProjectRemappingCheckRefusesAnUnknownProject) {
  NlKey("PR_INSTAL", "YES");
  Journal({{"AB-CD-EF", 10.00, ""}, {"AB-CD-GH", -10.00, ""}});
  std::vector<char> row(kPrjxRowLength, '\0');
  nljrn_page_key("J1", 0, row.data());
  const int slot = nljrn_first_slot();
  std::snprintf(row.data() + kPrjxProjectOffset + kPrjxCodeSize * slot, kPrjxCodeSize, "NOPROJ");
  std::snprintf(row.data() + kPrjxExpenseOffset + kPrjxCodeSize * slot, kPrjxCodeSize, "EX-1");
  const int prjx = AOpen("nlfiles/prjx.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(prjx, 0);
  ASSERT_EQ(fw::dbi_write(prjx, row.data(), kPrjxRowLength), 1);
  fw::dbi_close(prjx);
  struct Case {
    const char* remap_key;
    int remap;
    int result;
    const char* errors;
  };
  for (const Case& c : {Case{"YES", 1, -1, "00001:11 "}, Case{"YES", 0, 0, ""},
                        Case{"NO", 1, 0, ""}}) {
    SCOPED_TRACE(std::string(c.remap_key) + std::to_string(c.remap));
    NlKey("NLPRREMAP", c.remap_key);
    std::string lines;
    EXPECT_EQ(Post(&lines, c.remap), c.result);
    EXPECT_EQ(Errors(), c.errors);
    if (c.result != 0) {
      EXPECT_EQ(lines, "");
    }
    char key[32] = "";
    char err_row[kJrnErrRowLength];
    while (fw::dbi_read(err_, fw::kReadFirst, key, 1, 1, err_row, kJrnErrRowLength) > 0) {
      fw::dbi_erase(err_);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, JournalPostTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
