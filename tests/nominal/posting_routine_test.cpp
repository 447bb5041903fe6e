#include "nominal/posting_routine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/currency.h"
#include "foundation/currency_tables.h"
#include "framework/db.h"
#include "framework/files.h"
#include "nominal/gen_text.h"
#include "nominal/nl_journal.h"
#include "nominal/nl_services.h"
#include "nominal/nl_test_env.h"
#include "nominal/posting_file.h"
#include "table/handles.h"

namespace tp {
namespace {

using tptest::MastBalance;
using tptest::NlKey;
using tptest::Row;
using tptest::Sql;
using tptest::SqlNumber;

// A detail line posting `amount` to `code` in period `period`.
std::string Line(const std::string& code, double amount, const char* period = "05",
                 const char* origin = "NJ", const char* reference = "REF1") {
  PostingDetail d;
  d.code = code;
  d.reference = reference;
  d.date = "15/05/26";
  d.description = "Line of " + code;
  d.base = amount;
  d.origin = origin;
  d.period = period;
  d.trans = amount;
  d.posting_date = "15/05/26";
  d.currency = "GBP";
  d.curr_type = "PE";
  d.rate = 1;
  return posting_detail_line(d);
}

std::string Header(const char* summarise = "N", const char* year = " ",
                   const char* next_year = "N") {
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, kHeaderFormat, "HEADER", "BATCH1", "15/05/26",
                "Test posting", summarise, year, "N", next_year, "GROUP00001");
  return buffer;
}

class PostingTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    if (IsSkipped()) return;
    fw::set_unattended(true);
    tptest::Features("");
    cur_cache_clear();
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NLBASECURR", "GBP"},  {"BASECURR", "GBP"},      {"NLCURRTYPE", "PE"},
             {"NLCODESTR", "2-2-2"}, {"NLCCSTR", ""},          {"NLACSTR", ""},
             {"NLYEAR", "26"},       {"NLPERIOD", "05"},       {"LOCALDEC", "2"},
             {"NLROUNDACC", "RN-DD-00"}, {"NLROUNDTOL", "0"}, {"NLADJOPEN", "NO"},
             {"NLSEQUENCE", "0000000000"}, {"NLSEQGROUP", "0000000000"},
             {"SECURITY", "NO"},     {"CONNLDISCR", "NO"},     {"NLMULTI", "NO"}}) {
      NlKey(k, v);
    }
    tptest::CurrencyTables tables(tptest::Scheme::kOlder);
    tables.Currency("GBP", "Pounds", 2);
    tables.Type("PE", "Period", "P");
    for (const char* code : {"AB", "AB-CD", "AB-CD-EF", "AB-CD-GH", "AB-XY", "AB-XY-ZZ", "RN",
                             "RN-DD", "RN-DD-00"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
  }
  void TearDown() override {
    tptest::TableEngineTest::TearDown();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
  }
  // Writes the posting file and posts it in a transaction of its own, which
  // is committed on 0 and aborted on -1, as every caller must.
  static int Post(const std::string& text, const std::string& name = "post1.t") {
    std::string path = fw::rmc(("work/" + name).c_str());
    std::ofstream(path) << text;
    fw::dbi_beginx();
    int result = nl_post_file(("work/" + name).c_str(), "");
    if (result == 0) {
      fw::dbi_commitx();
    } else {
      fw::dbi_abortx();
    }
    return result;
  }
  static long Transactions() {
    fw::dbi_close(AOpen("nlfiles/nltran.m", nullptr, fw::kOpenRead, nullptr, 1, 0));
    return static_cast<long>(SqlNumber("SELECT count(*) FROM " + tptest::NlTable("nltran.m")));
  }
  static double Balance(const char* code) { return MastBalance(code, "current_balance"); }
};

TEST_P(PostingTest, MissingFileAndHeaderOnlyFile) {
  EXPECT_EQ(nl_post_file("", ""), -1);
  EXPECT_EQ(nl_post_file("work/nosuchfile.t", ""), -1);
  EXPECT_GE(RunLogLinesWith("work/nosuchfile.t"), 1);
  EXPECT_EQ(Post(Header()), 0);
  EXPECT_EQ(Transactions(), 0);
}

// A set-up failure of a multi-company ledger deletes the journal's
// inter-company pages (those of a missing currency or short-code table,
// which the tables' opens here cannot be made to give, do not).
TEST_P(PostingTest, InterCompanyPagesOfTheJournalOnFailure) {
  NlKey("NLMULTI", "YES");
  struct Case {
    const char* name;
    const char* year;  // "A": an adjustment run, refused without NLADJOPEN
    bool kept;
  };
  const Case cases[] = {
      {"adjustments_refused", "A", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int jrn = AOpen("nlfiles/nljrn.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(jrn, 0);
    std::vector<char> page(kNljrnRowLength, '\0');
    char key[kJrKeyLength + 1];
    ASSERT_TRUE(nljrn_page_key("J1", 0, key));
    std::memcpy(page.data(), key, kJrKeyLength);
    page[kJrStatus] = 'I';
    fw::dbi_beginx();
    ASSERT_EQ(nljrn_write(jrn, page.data()), 1);
    fw::dbi_commitx();
    fw::dbi_close(jrn);
    const std::string path = fw::rmc("work/ic.t");
    std::ofstream(path) << Header("N", c.year) + Line("AB-CD-EF", 1) + Line("AB-XY-ZZ", -1);
    // Committed, to see what the routine left (its callers abort).
    fw::dbi_beginx();
    EXPECT_EQ(nl_post_file("work/ic.t", "J1"), -1);
    fw::dbi_commitx();
    const int again = AOpen("nlfiles/nljrn.m", nullptr, fw::kOpenRead, nullptr, 1, 0);
    ASSERT_TRUE(nljrn_page_key("J1", 0, key));
    EXPECT_EQ(nljrn_read(again, fw::kReadDirect, key, 0, page.data()) == 1, c.kept);
    fw::dbi_close(again);
    ASSERT_GE(fw::db_exec_sql("DELETE FROM " + tptest::NlTable("nljrn.m"), nullptr, nullptr), 0);
  }
}

// The failure paths: what the run reports, whether the file becomes a held
// journal (header column 47 "Y"), and whether the file is listed (never for
// a file whose name begins "plnlP" or "slnlP", nor once a journal was made
// from it, nor for a failure before the lines are read). Each run is
// committed here to see what it left.
TEST_P(PostingTest, FailurePathsReportJournalAndListing) {
  NlKey("NLLASTJRN", "000000041 ");
  NlKey("NLADJOPEN", "NO");
  struct Case {
    const char* name;
    const char* file;
    char year;        // header column 46
    char on_fail;     // header column 47
    const char* code;  // of the first line; "ZZ-ZZ-ZZ" is not on file
    const char* currency;
    const char* message;  // in the run log
    bool journal;
    bool listing;
  };
  const Case cases[] = {
      {"refused line, journal made", "post1.t", ' ', 'Y', "ZZ-ZZ-ZZ", "GBP",
       "Journal 000000042", true, false},
      {"refused line, no journal asked", "post1.t", ' ', 'N', "ZZ-ZZ-ZZ", "GBP", "ZZ-ZZ-ZZ",
       false, true},
      {"purchase file never listed", "plnlP77.t", ' ', 'N', "ZZ-ZZ-ZZ", "GBP", "ZZ-ZZ-ZZ", false,
       false},
      {"sales file never listed", "slnlP77.t", ' ', 'N', "ZZ-ZZ-ZZ", "GBP", "ZZ-ZZ-ZZ", false,
       false},
      {"adjustments not open", "post1.t", 'A', 'Y', "AB-CD-EF", "GBP",
       "Adjustments to the previous year are not open", false, false},
      {"currency without a record", "post1.t", ' ', 'N', "AB-CD-EF", "XXX",
       "Currency XXX has no currency record", false, true},
      {"currency without a record, journal made", "post1.t", ' ', 'Y', "AB-CD-EF", "XXX",
       "Journal 000000043", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PostingDetail d;
    d.code = c.code;
    d.reference = "REF1";
    d.date = "15/05/26";
    d.description = "Line";
    d.base = 10;
    d.origin = "NJ";
    d.period = "05";
    d.trans = 10;
    d.posting_date = "15/05/26";
    d.currency = c.currency;
    d.curr_type = "PE";
    d.rate = 1;
    char header[80];
    std::snprintf(header, sizeof header, kHeaderFormat, "HEADER", "BATCH1", "15/05/26", "Failing",
                  "N", std::string(1, c.year).c_str(), std::string(1, c.on_fail).c_str(), "N",
                  "GROUP00001");
    std::ofstream(fw::rmc((std::string("work/") + c.file).c_str()))
        << header << posting_detail_line(d) << Line("AB-XY-ZZ", -10);
    const int listed = RunLogLinesWith("dist_heading");
    const int reported = RunLogLinesWith(c.message);
    fw::dbi_beginx();
    EXPECT_EQ(nl_post_file((std::string("work/") + c.file).c_str(), ""), -1);
    fw::dbi_commitx();
    EXPECT_EQ(RunLogLinesWith(c.message) > reported, true) << c.message;
    EXPECT_EQ(RunLogLinesWith("dist_heading") > listed, c.listing);
    const long journals =
        static_cast<long>(SqlNumber("SELECT count(*) FROM " + tptest::NlTable("nljrn.m")));
    EXPECT_EQ(journals > 0, c.journal);
    EXPECT_EQ(Transactions(), 0);
    EXPECT_EQ(Balance("AB-XY-ZZ"), 0);
    Sql("DELETE FROM " + tptest::NlTable("nljrn.m"));
  }
}

TEST_P(PostingTest, EveryLevelOfTheCodeIsUpdated) {
  EXPECT_EQ(Post(Header() + Line("AB-CD-EF", 100) + Line("AB-XY-ZZ", -100)), 0);
  EXPECT_EQ(Transactions(), 2);
  EXPECT_EQ(Balance("AB-CD-EF"), 100);
  EXPECT_EQ(Balance("AB-CD"), 100);
  EXPECT_EQ(Balance("AB-XY"), -100);
  EXPECT_EQ(Balance("AB"), 0);
  EXPECT_EQ(MastBalance("AB-CD-EF", "period_actual05"), 100);
  EXPECT_EQ(MastBalance("AB-CD-EF", "period_actual04"), 0);
  // Posting keys carry the year, the code and the period; numbers are given.
  EXPECT_EQ(Sql("SELECT rtrim(posting_key) FROM " + tptest::NlTable("nltran.m") +
                " ORDER BY posting_key"),
            "26AB-CD-EF        05|26AB-XY-ZZ        05");
  EXPECT_EQ(tptest::NlKeyValue("NLSEQUENCE"), "0000000002");
}

TEST_P(PostingTest, SummarisedPostingsBecomeOneTransaction) {
  EXPECT_EQ(Post(Header("Y") + Line("AB-CD-EF", 30, "05", "NJ", "R1") +
                 Line("AB-CD-EF", 70, "05", "NJ", "R2") + Line("AB-XY-ZZ", -100)),
            0);
  EXPECT_EQ(Transactions(), 2);
  const std::string where = " FROM " + tptest::NlTable("nltran.m") +
                            " WHERE rtrim(nominal_code) = 'AB-CD-EF'";
  EXPECT_EQ(Sql("SELECT rtrim(reference)" + where), "BATCH1") << "references differ";
  EXPECT_EQ(SqlNumber("SELECT base_amount" + where), 100);
}

// The postings are numbered in the order of their references as they stand
// when the file is posted (a summarised posting takes the batch reference),
// postings of equal reference in the order they were made; postings of the
// same code that are not summarised stay apart.
TEST_P(PostingTest, TransactionsAreNumberedInReferenceOrder) {
  const std::string numbered = "SELECT rtrim(reference) || ':' || rtrim(nominal_code) FROM " +
                               tptest::NlTable("nltran.m") + " ORDER BY trans_no";
  EXPECT_EQ(Post(Header() + Line("AB-CD-EF", 10, "05", "NJ", "R2") +
                 Line("AB-XY-ZZ", -10, "05", "NJ", "R2") + Line("AB-CD-GH", 5, "05", "NJ", "R1") +
                 Line("AB-XY-ZZ", -5, "05", "NJ", "R1") + Line("AB-CD-EF", 3, "05", "NJ", "R2") +
                 Line("AB-XY-ZZ", -3, "05", "NJ", "R10")),
            0);
  EXPECT_EQ(Sql(numbered),
            "R1:AB-CD-GH|R1:AB-XY-ZZ|R10:AB-XY-ZZ|R2:AB-CD-EF|R2:AB-XY-ZZ|R2:AB-CD-EF");
  Sql("DELETE FROM " + tptest::NlTable("nltran.m"));
  EXPECT_EQ(Post(Header("Y") + Line("AB-XY-ZZ", -100, "05", "NJ", "R2") +
                 Line("AB-CD-EF", 30, "05", "NJ", "Z1") + Line("AB-CD-EF", 70, "05", "NJ", "Z2")),
            0);
  EXPECT_EQ(Sql(numbered), "BATCH1:AB-CD-EF|R2:AB-XY-ZZ");
}

// With its tables kept from one file to the next (as the journal import
// asks), the routine sees the rows other handles wrote between its files,
// and opens a kept table again when it was closed meanwhile.
TEST_P(PostingTest, KeptTablesServeFileAfterFile) {
  nl_post_keep_tables();
  EXPECT_EQ(Post(Header() + Line("AB-CD-EF", 10) + Line("AB-XY-ZZ", -10)), 0);
  tptest::PutRow(kNlmastTable, tptest::MasterRow("AB-QQ"));
  tptest::PutRow(kNlmastTable, tptest::MasterRow("AB-QQ-01"));
  EXPECT_EQ(Post(Header() + Line("AB-QQ-01", 4) + Line("AB-XY-ZZ", -4)), 0);
  EXPECT_EQ(Balance("AB-QQ-01"), 4);
  EXPECT_EQ(Balance("AB-QQ"), 4);
  // A balance another handle changed after the kept handle read it.
  const int other = AOpen("nlfiles/nlmast.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(other, 0);
  std::vector<char> row(kNlMastRowLength);
  char key[20];
  std::snprintf(key, sizeof key, "%-16s", "AB-QQ-01");
  ASSERT_EQ(fw::dbi_read(other, fw::kReadDirect, key, 1, 1, row.data(), kNlMastRowLength), 1);
  double balance;
  std::memcpy(&balance, row.data() + 256, sizeof balance);
  balance += 1000;
  std::memcpy(row.data() + 256, &balance, sizeof balance);
  ASSERT_EQ(fw::dbi_rewrt(other, row.data(), kNlMastRowLength), 1);
  fw::dbi_close(other);
  EXPECT_EQ(Post(Header() + Line("AB-QQ-01", 6) + Line("AB-XY-ZZ", -6)), 0);
  EXPECT_EQ(Balance("AB-QQ-01"), 1010);
  EXPECT_EQ(Balance("AB-QQ"), 10);
  // Closes every handle opened outside a run, the kept ones among them.
  fw::dbi_close(-1);
  EXPECT_EQ(Post(Header() + Line("AB-CD-EF", 1) + Line("AB-XY-ZZ", -1)), 0);
  EXPECT_EQ(Post(Header() + Line("AB-CD-EF", 2) + Line("ZZ-ZZ-ZZ", -2)), -1);
  EXPECT_EQ(Post(Header() + Line("AB-CD-EF", 2) + Line("AB-XY-ZZ", -2)), 0);
  EXPECT_EQ(Balance("AB-CD-EF"), 13);
  EXPECT_EQ(Balance("AB-XY-ZZ"), -23);
  EXPECT_EQ(Transactions(), 10);
  fw::dbi_close(-1);
}

// Past a bound, postings that later lines cannot add to leave memory for a
// temporary file and are read back in order: a small bound (every posting but
// the summarised ones goes) posts exactly what the default posts, with
// summarised and unsummarised codes mixed, references out of order and
// both kinds of numbering.
TEST_P(PostingTest, PostingsMovedOutOfMemoryPostTheSame) {
  Sql("DELETE FROM " + tptest::NlTable("nlmast.m") + " WHERE rtrim(nominal_code) = 'AB-CD-GH'");
  tptest::PutRow(kNlmastTable, tptest::MasterRow("AB-CD-GH", "", "", "N"));
  const char* refs[] = {"R7", "R2", "R10", "R2", "R1", "R9", "R2", "R3", "R1", "R7", "R4"};
  const char* codes[] = {"AB-CD-GH", "AB-CD-EF", "AB-XY-ZZ"};
  std::string summarised = Header("Y"), plain = Header();
  double sum = 0;
  for (int i = 0; i < 33; ++i) {
    const double amount = (i * 37 % 23 - 11) + i / 100.0;
    const std::string line = Line(codes[i % 3], amount, i % 2 ? "05" : "04", "NJ", refs[i % 11]);
    summarised += line;
    plain += line;
    sum += amount;
  }
  summarised += Line("AB-CD-GH", -sum, "05", "NJ", "R5");
  plain += Line("AB-XY-ZZ", -sum, "04", "NJ", "R0");
  const std::string order = "SELECT rtrim(reference) || ':' || rtrim(nominal_code) || ':' || "
                            "rtrim(posting_key) || ':' || round(base_amount * 100) FROM " +
                            tptest::NlTable("nltran.m") + " ORDER BY trans_no";
  ASSERT_EQ(Transactions(), 0);  // made outside the transactions below
  auto posted = [&](size_t bound, int* moved) {
    nl_post_memory_rows(bound);
    std::ofstream(fw::rmc("work/sum.t")) << summarised;
    std::ofstream(fw::rmc("work/plain.t")) << plain;
    fw::dbi_beginx();
    std::string result = std::to_string(nl_post_file("work/sum.t", "")) + "/";
    result += std::to_string(nl_post_file("work/plain.t", "")) + "/";
    result += Sql(order);
    for (const char* code : {"AB", "AB-CD", "AB-CD-GH", "AB-CD-EF", "AB-XY-ZZ"}) {
      result += "/" + std::to_string(Balance(code));
    }
    // The rows the last file's run moved out of memory.
    *moved = static_cast<int>(nl_post_rows_moved());
    fw::dbi_abortx();
    nl_post_memory_rows(0);
    return result;
  };
  for (const char* discrete : {"NO", "YES"}) {
    SCOPED_TRACE(discrete);
    NlKey("CONNLDISCR", discrete);
    int moved = 0;
    const std::string expected = posted(0, &moved);
    EXPECT_EQ(expected.substr(0, 4), "0/0/");
    EXPECT_NE(expected.find("BATCH1:AB-CD-EF"), std::string::npos) << expected;
    for (size_t bound : {1, 2, 5}) {
      SCOPED_TRACE(bound);
      EXPECT_EQ(posted(bound, &moved), expected);
      EXPECT_GT(moved, 0);
    }
  }
}

TEST_P(PostingTest, RoundingDifferences) {
  struct Case {
    const char* tolerance;
    double second;
    int result;
    double rounding;
  };
  for (Case c : {Case{"1", -99.5, 0, -0.5}, Case{"1", -98.0, -1, 0},
                 Case{"0.05", -99.95, 0, 0.05 - 0.1}, Case{"0", -99.996, 0, 0}}) {
    NlKey("NLROUNDTOL", c.tolerance);
    const double before = Balance("RN-DD-00");
    EXPECT_EQ(Post(Header() + Line("AB-CD-EF", 100) + Line("AB-XY-ZZ", c.second)), c.result)
        << c.tolerance << " " << c.second;
    EXPECT_NEAR(Balance("RN-DD-00") - before, c.rounding, 1e-9) << c.second;
  }
  EXPECT_GE(RunLogLinesWith("posted to RN-DD-00"), 1);
  EXPECT_GE(RunLogLinesWith("does not balance: 2.00"), 1);
}

TEST_P(PostingTest, FailureLeavesNothingAfterTheAbort) {
  // Two bad codes are both reported; nothing is posted.
  EXPECT_EQ(Post(Header() + Line("ZZ-ZZ-ZZ", 50) + Line("ZZ-ZZ-YY", 50) + Line("AB-CD-EF", -100)),
            -1);
  EXPECT_GE(RunLogLinesWith("ZZ-ZZ-ZZ"), 1);
  EXPECT_GE(RunLogLinesWith("ZZ-ZZ-YY"), 1);
  EXPECT_EQ(RunLogLinesWith("Lines of the posting file were refused"), 0)
      << "the refused lines were logged one by one already";
  EXPECT_EQ(Transactions(), 0);
  EXPECT_EQ(Balance("AB-CD-EF"), 0);
}

// The security scheme's answers are kept for one posting file only: a
// rule added between two files refuses the second, also with the tables
// kept from file to file.
TEST_P(PostingTest, SecurityAnswersAreAskedAgainForEachFile) {
  tptest::ScopedSettingsEnv group("TALLYPORT_GROUP", "CLRK");
  NlKey("SECURITY", "YES");
  for (const char* code : {"AB-S8", "AB-S8-01", "AB-S9", "AB-S9-01"}) {
    tptest::Row row = tptest::MasterRow(code);
    row.Text(kNlmastSecurityOffset, code[4] == '8' ? "S8" : "S9");
    tptest::PutRow(kNlmastTable, row);
  }
  auto refuse = [](const char* security) {
    tptest::Row rule(kCesecRowLength);
    rule.Padded(0, "CLRK", 4)
        .Padded(4, security, 4)
        .Text(kCesecEnquiryOffset, "n")
        .Text(kCesecPostOffset, "n");
    tptest::PutRow(80, rule);
  };
  const std::string file = Header() + Line("AB-S9-01", 5) + Line("AB-XY-ZZ", -5);
  EXPECT_EQ(Post(file), 0);
  refuse("S9");
  const int refused = RunLogLinesWith("AB-S9-01");
  EXPECT_EQ(Post(file), -1);
  EXPECT_GT(RunLogLinesWith("AB-S9-01"), refused) << "the line is refused";
  EXPECT_EQ(Balance("AB-S9-01"), 5);

  nl_post_keep_tables();
  const std::string other = Header() + Line("AB-S8-01", 7) + Line("AB-XY-ZZ", -7);
  EXPECT_EQ(Post(other), 0);
  refuse("S8");
  EXPECT_EQ(Post(other), -1);
  EXPECT_EQ(Balance("AB-S8-01"), 7);
  fw::dbi_close(-1);
}

// A ledger row or a balance the database refuses fails the posting with
// its own message: on PostgreSQL the rows go ahead of their answers and the
// check of the balance flags carries the ledger rows, so a refused row is
// found there and must still be told apart from a refused balance.
TEST_P(PostingTest, RefusedLedgerRowOrBalanceFailsWithItsOwnMessage) {
  const bool pg = GetParam() == tptest::Engine::kPostgres;
  const struct {
    const char* table;
    const char* event;
    const char* message;
    const char* not_message;
  } cases[] = {
      {"nltran.m", "INSERT", "The nominal transaction table cannot be opened", "is not on file"},
      {"nlmast.m", "UPDATE", "is not on file", "The nominal transaction table cannot be opened"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    // Both tables made before the trigger goes on.
    fw::dbi_close(AOpen("nlfiles/nltran.m", nullptr, fw::kOpenRead, nullptr, 1, 0));
    const std::string table = tptest::NlTable(c.table);
    std::vector<std::string> ddl;
    if (pg) {
      ddl.push_back(
          "CREATE OR REPLACE FUNCTION tp_refuse_row() RETURNS trigger LANGUAGE plpgsql AS "
          "'BEGIN RAISE EXCEPTION ''refused''; END'");
      ddl.push_back(std::string("CREATE TRIGGER tp_refuse BEFORE ") + c.event + " ON " + table +
                    " FOR EACH ROW EXECUTE FUNCTION tp_refuse_row()");
    } else {
      ddl.push_back(std::string("CREATE TRIGGER tp_refuse BEFORE ") + c.event + " ON " + table +
                    " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    std::string error;
    for (const std::string& sql : ddl) {
      ASSERT_EQ(fw::db_exec_sql(sql, nullptr, &error), 0) << error;
    }
    const int reported = RunLogLinesWith(c.message);
    const int other = RunLogLinesWith(c.not_message);
    EXPECT_EQ(Post(Header() + Line("AB-CD-EF", 100) + Line("AB-XY-ZZ", -100)), -1);
    EXPECT_GT(RunLogLinesWith(c.message), reported);
    EXPECT_EQ(RunLogLinesWith(c.not_message), other);
    ASSERT_EQ(fw::db_exec_sql("DROP TRIGGER tp_refuse" + (pg ? " ON " + table : std::string()),
                              nullptr, &error),
              0)
        << error;
    EXPECT_EQ(Transactions(), 0);
    EXPECT_EQ(Balance("AB-CD-EF"), 0);
  }
  // The tables take the same posting afterwards.
  EXPECT_EQ(Post(Header() + Line("AB-CD-EF", 100) + Line("AB-XY-ZZ", -100)), 0);
  EXPECT_EQ(Transactions(), 2);
  EXPECT_EQ(Balance("AB-CD-EF"), 100);
}

TEST_P(PostingTest, ShortCodesDistributeTheLine) {
  Row two(kNlcodeRowLength);
  two.Padded(0, "SPLIT", 10).Text(10, "   1");
  two.Text(40, "AB-CD-EF").Text(58, "AB-CD-GH").Double(220, 60).Double(228, 40);
  tptest::PutRow(kNlcodeTable, two);
  Row three(kNlcodeRowLength);
  three.Padded(0, "THIRDS", 10).Text(10, "   1");
  three.Text(40, "AB-CD-EF").Text(58, "AB-CD-GH").Text(76, "AB-XY-ZZ");
  three.Double(220, 33.33).Double(228, 33.33).Double(236, 33.34);
  tptest::PutRow(kNlcodeTable, three);
  Row ninety(kNlcodeRowLength);
  ninety.Padded(0, "NINETY", 10).Text(10, "   1").Text(40, "AB-CD-EF").Double(220, 90);
  tptest::PutRow(kNlcodeTable, ninety);

  EXPECT_EQ(Post(Header() + Line("SPLIT", 100) + Line("RN-DD-00", -100)), 0);
  EXPECT_DOUBLE_EQ(Balance("AB-CD-EF"), 60);
  EXPECT_DOUBLE_EQ(Balance("AB-CD-GH"), 40);
  EXPECT_EQ(Post(Header() + Line("THIRDS", 100) + Line("RN-DD-00", -100)), 0);
  EXPECT_NEAR(Balance("AB-XY-ZZ"), 100 - 66.66, 1e-9);
  EXPECT_EQ(Post(Header() + Line("NINETY", 100) + Line("RN-DD-00", -100)), -1);
  EXPECT_GE(RunLogLinesWith("short code NINETY"), 1);
}

// A short code of twelve targets continues in a second row; the run reads
// the code once and distributes every file's line over all twelve targets.
TEST_P(PostingTest, ShortCodeOfTwoRowsIsDistributedFileAfterFile) {
  nl_post_keep_tables();
  Row first(kNlcodeRowLength);
  first.Padded(0, "TWELVE", 10).Text(10, "   1");
  for (int t = 0; t < 10; ++t) {
    first.Text(40 + 18 * t, t % 2 ? "AB-CD-GH" : "AB-CD-EF").Double(220 + 8 * t, 5);
  }
  tptest::PutRow(kNlcodeTable, first);
  Row second(kNlcodeRowLength);
  second.Padded(0, "TWELVE", 10).Text(10, "   2");
  second.Text(40, "AB-XY-ZZ").Text(58, "AB-CD-EF").Double(220, 25).Double(228, 25);
  tptest::PutRow(kNlcodeTable, second);
  for (int file = 1; file <= 2; ++file) {
    EXPECT_EQ(Post(Header() + Line("TWELVE", 100) + Line("RN-DD-00", -100)), 0) << file;
    EXPECT_DOUBLE_EQ(Balance("AB-CD-EF"), 50 * file);
    EXPECT_DOUBLE_EQ(Balance("AB-CD-GH"), 25 * file);
    EXPECT_DOUBLE_EQ(Balance("AB-XY-ZZ"), 25 * file);
  }
  EXPECT_EQ(Transactions(), 2 * 13);
  fw::dbi_close(-1);
}

TEST_P(PostingTest, YearIndicatorsAndNextYearPeriods) {
  EXPECT_EQ(Post(Header("N", "O") + Line("AB-CD-EF", 10) + Line("AB-XY-ZZ", -10)), 0);
  EXPECT_EQ(MastBalance("AB-CD-EF", "opening_year_bal"), 10);
  EXPECT_EQ(MastBalance("AB-CD-EF", "current_balance"), 10);
  EXPECT_EQ(MastBalance("AB-CD-EF", "period_actual05"), 0);
  EXPECT_EQ(Post(Header("N", "N", "Y") + Line("AB-CD-EF", 7, "03") + Line("AB-XY-ZZ", -7, "03")),
            0);
  EXPECT_EQ(MastBalance("AB-CD-EF", "futr_year_moveme03"), 7);
  EXPECT_EQ(MastBalance("AB-CD-EF", "current_balance"), 10);
  EXPECT_EQ(Post(Header("N", " ", "Y") + Line("AB-CD-EF", 5, "03") + Line("AB-XY-ZZ", -5, "03")),
            0);
  EXPECT_EQ(MastBalance("AB-CD-EF", "futr_year_moveme03"), 12);
  EXPECT_EQ(Sql("SELECT count(*) FROM " + tptest::NlTable("nltran.m") +
                " WHERE posting_key LIKE '27AB-CD-EF%'"),
            "1");
  // An unknown indicator writes the transactions and changes no balance.
  EXPECT_EQ(Post(Header("N", "X") + Line("AB-CD-EF", 1) + Line("AB-XY-ZZ", -1)), 0);
  EXPECT_EQ(MastBalance("AB-CD-EF", "current_balance"), 10);
}

TEST_P(PostingTest, EuroLinesAreRequiredWithTheNewerConversion) {
  tptest::Features("DA0659");
  EXPECT_EQ(Post(Header() + Line("AB-CD-EF", 10) + Line("AB-XY-ZZ", -10)), -1);
  EXPECT_GE(RunLogLinesWith("has no EMU line"), 1);
  EXPECT_EQ(Transactions(), 0);
}

TEST_P(PostingTest, ShortLineHasNoAnalysisAndNoProject) {
  std::string line = Line("AB-CD-EF", 10);
  line = line.substr(0, 177) + "\n";
  EXPECT_EQ(Post(Header() + line + Line("AB-XY-ZZ", -10)), 0);
  EXPECT_EQ(Sql("SELECT anal_code_a FROM " + tptest::NlTable("nltran.m") +
                " WHERE rtrim(nominal_code) = 'AB-CD-EF'"),
            "          ");
}

TEST_P(PostingTest, DiscreteNumberingReservesPerKind) {
  NlKey("CONNLDISCR", "YES");
  Row group = tptest::MasterRow("AB-CD-GH", "", "G");
  std::string table = tptest::NlTable("nlmast.m");
  Sql("DELETE FROM " + table + " WHERE rtrim(nominal_code) = 'AB-CD-GH'");
  tptest::PutRow(kNlmastTable, group);
  Row group2 = tptest::MasterRow("AB-XY-ZZ", "", "G");
  Sql("DELETE FROM " + table + " WHERE rtrim(nominal_code) = 'AB-XY-ZZ'");
  tptest::PutRow(kNlmastTable, group2);
  EXPECT_EQ(Post(Header() + Line("AB-CD-GH", 10) + Line("AB-XY-ZZ", 20) + Line("AB-CD-EF", -10) +
                 Line("RN-DD-00", -10) + Line("AB-CD-EF", -10)),
            0);
  EXPECT_EQ(tptest::NlKeyValue("NLSEQGROUP"), "0000000002");
  EXPECT_EQ(tptest::NlKeyValue("NLSEQUENCE"), "0000000003");
}

// The ledger's own numbering (not discrete) takes a row's kind from its
// code's posting flag too, summarised rows (counted once the file has been
// read) and the others alike.
TEST_P(PostingTest, LedgerNumberingTakesEachRowsKindFromItsCode) {
  std::string table = tptest::NlTable("nlmast.m");
  for (const char* code : {"AB-CD-GH", "AB-XY-ZZ"}) {
    Sql("DELETE FROM " + table + " WHERE rtrim(nominal_code) = '" + code + "'");
    tptest::PutRow(kNlmastTable, tptest::MasterRow(code, "", "G"));
  }
  const std::string lines = Line("AB-CD-GH", 10) + Line("AB-XY-ZZ", 20) + Line("AB-CD-EF", -10) +
                            Line("RN-DD-00", -10) + Line("AB-CD-EF", -10);
  struct {
    const char* summarise;
    const char* group;
    const char* sequence;
  } cases[] = {{"N", "0000000002", "0000000003"}, {"Y", "0000000004", "0000000005"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summarise);
    EXPECT_EQ(Post(Header(c.summarise) + lines), 0);
    EXPECT_EQ(tptest::NlKeyValue("NLSEQGROUP"), c.group);
    EXPECT_EQ(tptest::NlKeyValue("NLSEQUENCE"), c.sequence);
  }
  EXPECT_EQ(Sql("SELECT count(*) FROM " + tptest::NlTable("nltran.m") +
                " WHERE rtrim(nominal_code) IN ('AB-CD-GH', 'AB-XY-ZZ')"),
            "4");
}

// Under DA0583 a posting whose origin begins "N" stamps its journal line's
// general text (keyed by reference, page part and line number from columns
// 248-255) and, once per run, the text of its reference with the reference
// and transaction number; other origins, missing texts and runs without
// the switch stamp nothing.
TEST_P(PostingTest, JournalPostingsStampTheirGeneralTexts) {
  auto text_line = [](const std::string& code, double amount, const char* origin,
                      const char* reference, const char* page, int line) {
    std::string l = Line(code, amount, "05", origin, reference);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    char extra[16];
    std::snprintf(extra, sizeof extra, "%-4.4s%4d", page, line);
    return l + extra + "\n";
  };
  auto key_of = [](const char* reference, const char* page, int line) {
    char key[64];
    char number[8];
    std::snprintf(number, sizeof number, "%4d", line);
    std::snprintf(key, sizeof key, "NL001 %-10.10s%-10.10s%-4.4s%-16.16s", reference, page,
                  number, "");
    return std::string(key);
  };
  auto head_key = [](const char* reference) {
    char key[64];
    std::snprintf(key, sizeof key, "NL001 %-10.10s%-30.30s", reference, "");
    return std::string(key);
  };
  const std::vector<std::string> keys = {key_of("JR1", "0001", 1), key_of("JR1", "0001", 2),
                                         key_of("PI1", "0001", 3), head_key("JR1"),
                                         head_key("PI1")};
  auto put_texts = [&keys]() {
    const int h = gen_text_open(fw::kOpenUpdate);
    ASSERT_GE(h, 0);
    for (const std::string& k : keys) {
      std::vector<char> row(kGenTextRowLength, '\0');
      std::memcpy(row.data(), k.data(), k.size());
      fw::dbi_write(h, row.data(), kGenTextRowLength);
    }
    fw::dbi_close(h);
  };
  auto stamps = [&keys]() {
    std::vector<std::string> out;
    const int h = gen_text_open(fw::kOpenRead);
    for (const std::string& k : keys) {
      std::vector<char> row(kGenTextRowLength + 1, '\0');
      char key[64];
      std::snprintf(key, sizeof key, "%s", k.c_str());
      if (!fw::dbi_read(h, fw::kReadDirect, key, 1, 0, row.data(), kGenTextRowLength)) {
        out.push_back("missing");
        continue;
      }
      out.push_back(std::string(row.data() + 47, strnlen(row.data() + 47, 26)));
    }
    fw::dbi_close(h);
    return out;
  };
  const std::string file = Header() + text_line("AB-CD-EF", 10, "NJ", "JR1", "0001", 1) +
                           text_line("AB-CD-GH", -10, "NJ", "JR1", "0001", 2) +
                           text_line("AB-XY-ZZ", 5, "PI", "PI1", "0001", 3) +
                           text_line("RN-DD-00", -5, "PI", "PI1", "0001", 3);

  // Without the switch nothing is stamped.
  put_texts();
  ASSERT_EQ(Post(file), 0);
  for (const std::string& s : stamps()) EXPECT_EQ(s, "");

  tptest::Features("DA0583");
  ASSERT_EQ(Post(file, "post2.t"), 0);
  const std::vector<std::string> got = stamps();
  ASSERT_EQ(got.size(), 5u);
  // Postings are numbered in the order of their references; the first two
  // postings of the run were numbered 1 to 4.
  EXPECT_EQ(got[0].substr(0, 16), "NL001 JR1       ");
  EXPECT_EQ(got[0].size(), 26u);
  EXPECT_EQ(got[1].substr(0, 16), "NL001 JR1       ");
  EXPECT_NE(got[0].substr(16), got[1].substr(16));  // each line its own number
  EXPECT_EQ(got[2], "");                             // origin "PI": not stamped
  EXPECT_EQ(got[3], "NL001 JR1                 ");  // the run's text, blank number
  EXPECT_EQ(got[4], "");
  const std::string numbers[] = {got[0].substr(16), got[1].substr(16)};
  for (const std::string& n : numbers) {
    EXPECT_GE(n, "0000000005");
    EXPECT_LE(n, "0000000008");
  }
}

// Generated balanced files: the transactions sum to zero and every level's
// balance is the sum of its postings.
TEST_P(PostingTest, RandomBalancedFilesAddUp) {
  const char* codes[] = {"AB-CD-EF", "AB-CD-GH", "AB-XY-ZZ", "RN-DD-00"};
  std::mt19937 random(42);
  for (int file = 0; file < 3; ++file) {
    std::string text = Header(file == 1 ? "Y" : "N");
    double sum = 0;
    for (int i = 0; i < 40; ++i) {
      const double amount = static_cast<int>(random() % 200001 - 100000) / 100.0;
      sum += amount;
      char period[3];
      std::snprintf(period, sizeof period, "%02d", static_cast<int>(random() % 5) + 1);
      text += Line(codes[random() % 4], amount, period);
    }
    text += Line("AB-CD-EF", -sum);
    ASSERT_EQ(Post(text, "rand" + std::to_string(file) + ".t"), 0);
  }
  const std::string tran = tptest::NlTable("nltran.m");
  EXPECT_NEAR(SqlNumber("SELECT sum(base_amount) FROM " + tran), 0, 1e-6);
  for (const char* code : {"AB", "AB-CD", "AB-CD-EF", "AB-CD-GH", "AB-XY", "RN-DD-00"}) {
    const double posted = SqlNumber("SELECT coalesce(sum(base_amount), 0) FROM " + tran +
                                    " WHERE nominal_code LIKE '" + std::string(code) + "%'");
    EXPECT_NEAR(Balance(code), posted, 1e-6) << code;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, PostingTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp

namespace tp {
namespace {

// Inter-company postings: a purchase file of company 01 with a line of
// company 02 gets the two balancing lines on the linked accounts.
TEST_P(PostingTest, InterCompanyLinesBalanceEachCompany) {
  for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"NLMULTI", "YES"}, {"NLCCSTR", "2"}, {"NLACSTR", "2-2"}}) {
    NlKey(k, v);
  }
  for (const char* cc : {"01", "02"}) {
    Row cost(kNlcostRowLength);
    cost.Text(0, cc).Text(kNlcostDescOffset, "Company");
    tptest::PutRow(kNlcostTable, cost);
  }
  for (const char* account : {"CD", "CD-EF", "IC", "IC-01", "IC-02"}) {
    Row row(1190);
    row.Text(0, account);
    tptest::PutRow(kNlaccTable, row);
  }
  for (const char* code : {"01", "01-CD", "01-CD-EF", "01-IC", "01-IC-02", "02", "02-CD",
                           "02-CD-EF", "02-IC", "02-IC-01"}) {
    tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
  }
  Row link(198);
  link.Text(0, "01").Text(17, "02").Text(34, "01-IC-02").Text(52, "02-IC-01");
  tptest::PutRow(248, link);
  EXPECT_EQ(Post(Header() + Line("02-CD-EF", -100, "05", "PI") + Line("01-CD-EF", 100, "05", "PI")),
            0);

  EXPECT_EQ(Balance("02-CD-EF"), -100);
  EXPECT_EQ(Balance("02-IC-01"), 100) << "to_intercompany: negated";
  EXPECT_EQ(Balance("01-IC-02"), -100) << "from_intercompany: the same amount";
  EXPECT_EQ(Balance("01"), 0);
  EXPECT_EQ(Balance("02"), 0);
  EXPECT_EQ(tptest::AccBalance("IC-02", "current_balance"), -100);
  EXPECT_EQ(tptest::AccBalance("IC", "current_balance"), 0);
  // A company without a link fails the file.
  tptest::PutRow(kNlcostTable, [] {
    Row cost(kNlcostRowLength);
    cost.Text(0, "03");
    return cost;
  }());
  for (const char* code : {"03", "03-CD", "03-CD-EF"}) {
    tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
  }
  EXPECT_EQ(Post(Header() + Line("03-CD-EF", -1, "05", "PI") + Line("01-CD-EF", 1, "05", "PI")),
            -1);
  EXPECT_GE(RunLogLinesWith("Company 01 has no inter-company link with company 03"), 1);
  // The split applies the short codes' 100 % rule too.
  Row split(kNlcodeRowLength);
  split.Padded(0, "ICSPLIT", 10).Text(10, "   1");
  split.Text(40, "01-CD-EF").Text(58, "02-CD-EF").Double(220, 50).Double(228, 40);
  tptest::PutRow(kNlcodeTable, split);
  EXPECT_EQ(Post(Header() + Line("ICSPLIT", -10, "05", "PI") + Line("01-CD-EF", 10, "05", "PI")),
            -1);
  EXPECT_GE(RunLogLinesWith("short code ICSPLIT"), 1);
}

// Not on the master database: balances are read, changed and rewritten row
// by row, and transactions are numbered one by one.
TEST(PostingDirectTest, DirectPathUpdatesRowsAndFailsWhole) {
  tptest::TestCompany master(tptest::Engine::kSqlite);
  ASSERT_TRUE(master.ok()) << master.error();
  {
    tptest::TestCompany company(tptest::Engine::kSqlite, master.dir());
    ASSERT_TRUE(company.ok()) << company.error();
    fw::set_unattended(true);
    tptest::Features("");
    ASSERT_EQ(using_master_db(), 0);
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NLBASECURR", "GBP"}, {"NLCURRTYPE", "PE"}, {"NLCODESTR", "2-2"},
             {"NLCCSTR", "2"}, {"NLACSTR", "2"}, {"NLYEAR", "26"}, {"NLPERIOD", "06"},
             {"LOCALDEC", "2"}, {"NLROUNDTOL", "0"}, {"NLSEQUENCE", "0000000000"},
             {"SECURITY", "NO"}, {"NLYDETBAL", "YES"}, {"NLPDETBAL", "YES"}}) {
      NlKey(k, v);
    }
    cur_cache_clear();
    tptest::CurrencyTables tables(tptest::Scheme::kOlder);
    tables.Currency("GBP", "Pounds", 2);
    tables.Type("PE", "Period", "P");
    for (const char* cc : {"AA", "BB"}) {
      Row cost(kNlcostRowLength);
      cost.Text(0, cc);
      tptest::PutRow(kNlcostTable, cost);
    }
    Row account(1190);
    account.Text(0, "XX");
    tptest::PutRow(kNlaccTable, account);
    for (const char* code : {"AA", "AA-XX", "BB", "BB-XX"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    std::ofstream(fw::rmc("work/d1.t")) << Header() + Line("AA-XX", 25, "04") +
                                               Line("BB-XX", -25, "04");
    fw::dbi_beginx();
    ASSERT_EQ(nl_post_file("work/d1.t", ""), 0);
    fw::dbi_commitx();
    EXPECT_EQ(MastBalance("AA-XX", "current_balance"), 25);
    EXPECT_EQ(MastBalance("AA", "period_actual04"), 25);
    EXPECT_EQ(MastBalance("AA-XX", "open_per_bal"), 25) << "period 04 lies before period 06";
    EXPECT_EQ(tptest::AccBalance("XX", "current_balance"), 0);
    EXPECT_EQ(tptest::NlKeyValue("NLSEQUENCE"), "0000000002");
    EXPECT_EQ(tptest::NlKeyValue("NLYDETBAL"), "NO");
    EXPECT_EQ(tptest::NlKeyValue("NLPDETBAL"), "YES") << "period 06 was not touched";
    // The account row goes missing: the posting phase fails half-way and the
    // caller's abort takes back what was written.
    tptest::Sql("DELETE FROM " + tptest::NlTable("nlmast.m") + " WHERE rtrim(nominal_code) = 'BB'");
    std::ofstream(fw::rmc("work/d2.t")) << Header() + Line("AA-XX", 5, "04") +
                                               Line("BB-XX", -5, "04");
    fw::dbi_beginx();
    ASSERT_EQ(nl_post_file("work/d2.t", ""), -1);
    fw::dbi_abortx();
    EXPECT_EQ(MastBalance("AA-XX", "current_balance"), 25);
    EXPECT_EQ(SqlNumber("SELECT count(*) FROM " + tptest::NlTable("nltran.m")), 2)
        << "the transaction of AA-XX written before the failure is gone";
    EXPECT_GE(tptest::TableEnvTest::RunLogLinesWith("Nominal code BB is not on file"), 1);
    tptest::EndRun();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
  }
}

}  // namespace
}  // namespace tp
