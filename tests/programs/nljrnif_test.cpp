// The nominal journal import "nl:nljrnif" on both engines and both row
// layouts: page geometry and line numbers, header and detail refusals, the
// default posting code, the balance check, posting, rollback of a rejected
// journal, the staging table and the start-up checks.
#include "programs/nljrnif.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "cb_test_env.h"
#include "fixtures/company.h"
#include "fixtures/refuse_writes.h"
#include "foundation/features.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "nominal/nl_journal.h"
#include "table/handles.h"
#include "table/layout_converters.h"
#include "table/rowops.h"
#include "tp_paths.h"

namespace tp {
namespace {

using cbtest::ReadFile;
using cbtest::WriteFile;
namespace fs = std::filesystem;
using tptest::Engine;

std::string H(const std::string& number, const std::string& desc = "Journal",
              const std::string& action = "", const std::string& period = "",
              const std::string& hold = " ", const std::string& date = "15/01/26") {
  char line[96];
  std::snprintf(line, sizeof line, "H%-10.10s%-8.8s%-20.20s%-1.1s%-3.3s%-2.2s", number.c_str(),
                date.c_str(), desc.c_str(), hold.c_str(), action.c_str(), period.c_str());
  return line;
}

std::string D(const std::string& code, const std::string& value, const std::string& anal = "") {
  char line[128];
  std::snprintf(line, sizeof line, "D%-16.16s%-20.20s%-3.3s%20.20s%-10.10s", code.c_str(), "line",
                "", value.c_str(), anal.c_str());
  return line;
}

// `line` blank-padded to `width` characters.
std::string Padded(std::string line, size_t width) {
  line.resize(std::max(line.size(), width), ' ');
  return line;
}

// One journal of `n` lines of 1.00 against code 5000 and a balancing line.
std::vector<std::string> Journal(const std::string& number, int n) {
  std::vector<std::string> lines = {H(number)};
  for (int i = 0; i < n - 1; ++i) lines.push_back(D("5000", "1.00", "A"));
  char total[32];
  std::snprintf(total, sizeof total, "%d.00", -(n - 1));
  lines.push_back(D("5001", total, "A"));
  return lines;
}

class NljrnifTest : public ::testing::TestWithParam<std::tuple<Engine, const char*>> {
 protected:
  void SetUp() override {
    setenv("TALLYPORT_TODAY", "15/01/2026", 1);
    setenv("TALLYPORT_TIME", "09:30:00", 1);
    unsetenv("TALLYPORT_KEYS");
    company_ = std::make_unique<tptest::TestCompany>(std::get<0>(GetParam()), "",
                                                     std::get<1>(GetParam()));
    if (company_->skipped()) GTEST_SKIP() << company_->error();
    ASSERT_TRUE(company_->ok()) << company_->error();
    fs::path demo = fs::path(TP_SOURCE_DIR) / "resources/demo";
    std::ifstream keys(demo / "syskeys.txt");
    std::string line;
    while (std::getline(keys, line)) {
      if (line.empty() || line[0] == '#') continue;
      size_t b = line.find(' ');
      fw::syskey_write(line.substr(0, b).c_str(), fw::demo_text(line.substr(b + 1)).c_str());
    }
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NL_INSTAL", "YES"},        {"NLBASECURR", "GBP"},       {"NLCURRTYPE", "1"},
             {"NLCODESTR", "4"},          {"NLYEAR", "26"},            {"NLPERIOD", "01"},
             {"LASTPERIOD", "12"},        {"NLROUNDACC", "9999"},      {"NLROUNDTOL", "0"},
             {"NLADJOPEN", "NO"},         {"NLSEQUENCE", "0000000000"}, {"NLSEQGROUP", "0000000000"},
             {"NLGROUPNO", "0000000000"}, {"NLINTVERBO", "NO"}}) {
      fw::syskey_write(k, v);
    }
    Load("cecaldr", ReadFile(demo / "tables/cecaldr.csv"));
    Load("cencur.m",
         "cur_key,description,operator,type_description,rate_basis\n"
         "\"     GBP  \",Pounds,*,,\n\"        1 \",,,Standard,S\n");
    Load("nlmast",
         "nominal_code,description,summarise\n2100,A,N\n5000,B,N\n5001,C,N\n9999,D,N\n");
    fs::create_directories(Dir() / "import/nljrn/done");
  }
  void TearDown() override {
    fw::reset_reports();
    fw::reset_screen();
    company_.reset();
    for (const char* v : {"TALLYPORT_TODAY", "TALLYPORT_TIME", "TALLYPORT_KEYS"}) unsetenv(v);
    fw::reset_settings();
  }

  void Load(const char* table, const std::string& csv) { cbtest::LoadCsv(Dir(), table, csv); }
  fs::path Dir() const { return company_->dir(); }
  bool Native() const { return std::string(std::get<1>(GetParam())) == "native"; }

  int Run(const std::vector<std::string>& lines, const std::string& post = "n",
          const std::string& type = "F") {
    WriteFile(Dir() / "import/nljrn/JRN.TXT", cbtest::Lines(lines));
    return RunArgs({"nl:nljrnif", "JRN.TXT", post, type});
  }
  int RunArgs(std::vector<std::string> args) {
    const int status = cbtest::RunProgram(std::move(args), &stderr_);
    company_->MakeCurrent();
    log_ = ReadFile(Dir() / "import/nljrn/nljrnif.log");
    run_log_ = ReadFile(Dir() / "log/run.log");
    return status;
  }

  // The pages of "nljrn.m" in key order (full layout).
  std::vector<std::vector<char>> Pages() {
    std::vector<std::vector<char>> pages;
    int h = AOpen("nlfiles/nljrn.m", nullptr, fw::kOpenRead, nullptr, 0, 0);
    char key[kMaxKeyLength + 1] = {};
    std::vector<char> page(kNljrnRowLength);
    nljrn_sql_read_first(h, key, 0, page.data());
    while (*fw::Geterrcode() >= 0) {
      pages.push_back(page);
      nljrn_sql_read_next(h, key, 0, page.data());
    }
    fw::dbi_close(h);
    return pages;
  }
  std::string Sql(const std::string& sql) {
    std::string out, error;
    EXPECT_EQ(fw::db_exec_sql(sql, &out, &error), 0) << sql << ": " << error;
    return out;
  }

  std::unique_ptr<tptest::TestCompany> company_;
  std::string stderr_;
  std::string log_;
  std::string run_log_;
};

// 30 lines fit page 0 of the native layout and the 31st starts page 001; on
// the SQL layout a page holds 10. Line numbers run 1, 2, 3 ... on both.
TEST_P(NljrnifTest, FilesWithoutThePostFlagAreAUsageErrorThatReadsNothing) {
  WriteFile(Dir() / "import/nljrn/JRN.TXT", cbtest::Lines({"H"}));
  EXPECT_EQ(RunArgs({"nl:nljrnif", "JRN.TXT"}), 2);
  EXPECT_EQ(stderr_,
            "tallyport: nl:nljrnif FILES needs the post flag y or n after it; usage: tallyport "
            "nl:nljrnif [FILES y|n [F|C|S]]\n");
  EXPECT_TRUE(log_.empty()) << log_;
  EXPECT_TRUE(fs::exists(Dir() / "import/nljrn/JRN.TXT"));
}

TEST_P(NljrnifTest, PagesAndLineNumbers) {
  ASSERT_EQ(Run(Journal("J1", 31)), 0) << stderr_;
  const auto pages = Pages();
  const int per_page = Native() ? 30 : 10;
  ASSERT_EQ(pages.size(), static_cast<size_t>((31 + per_page - 1) / per_page));
  EXPECT_EQ(std::string(pages[0].data(), 14), "J1            ");
  EXPECT_EQ(std::string(pages[1].data(), 14), "J1        /001");
  EXPECT_EQ(std::atoi(pages[0].data() + kJrTotalLines), per_page);
  EXPECT_EQ(std::atoi(pages[0].data() + kJrLineCount), 31);
  EXPECT_EQ(std::atoi(pages.back().data() + kJrTotalLines), 31 - per_page * (pages.size() - 1));
  // The first line sits in slot 1 (native) or 0 (SQL); the analysis rows
  // carry the line numbers 1 to 31.
  const NlJournalLayout& m = nl_journal_layout(false);
  const int first = Native() ? 1 : 0;
  EXPECT_EQ(std::string(pages[0].data() + m.nl_code + 18 * first, 4), "5000");
  EXPECT_EQ(std::string(pages[0].data() + m.nl_code + 18 * (first + per_page - 1), 4), "5000");
  std::string rows = Sql("SELECT count(*), min(CAST(trim(line_no) AS INTEGER)), max(CAST(trim(line_no) AS INTEGER)) FROM \"" +
                         fw::db_table_name("nlfiles/nlanal.m") + "\"");
  EXPECT_NE(rows.find("31\t1\t31"), std::string::npos) << rows;
  EXPECT_NE(log_.find("journal lines created: 31"), std::string::npos) << log_;
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> lines;
  const char* log_text;
  int pages;  // journal pages left
};

TEST_P(NljrnifTest, RefusalsAndWarnings) {
  const std::vector<RefusalCase> cases = {
      {"rev_with_period", {H("R1", "x", "REV", "03"), D("5000", "1.00"), D("5001", "-1.00")},
       "period: 03 - must be blank if action indicator is STD/REC/REV", 0},
      {"period_13", {H("P1", "x", "", "13"), D("5000", "1.00"), D("5001", "-1.00")},
       "period: 13 invalid", 0},
      {"std_without_t", {H("S1", "x", "STD"), D("5000", "1.00"), D("5001", "-1.00")},
       "journal number (S1        ) must start with 'T' if action 'STD'", 0},
      {"bad_type", {"X whatever"}, "record type: X invalid", 0},
      {"bad_date", {H("B1", "x", "", "", " ", "32/01/26"), D("5000", "1.00")},
       "date: 32/01/26 invalid", 0},
      {"unbalanced", {H("U1"), D("5000", "100.00")},
       "total debits (100.00) not equal to total credits (0.00)", 1},
      {"no_lines", {H("N1")}, "total debits (0.00) &/or total credits (0.00) are zero", 1},
      {"bad_vat", {H("V1"), D("5000", "1.00").replace(37, 3, "ZZ ")},
       "vat code: ZZ  not on file", 0},
      // The balancing credit hides after byte 511 of the journal's only line:
      // read in pieces, the journal would balance.
      {"line_too_long", {H("L1"), Padded(D("5000", "10.00"), 511) + D("5001", "-10.00")},
       "Line longer than 511 characters", 0},
      {"twenty_digits", {H("Z1"), D("5000", "12345678901234567890"),
                         D("5001", "-1234567890123456789")},
       "value: 12345678901234567890 invalid", 0},
      {"ten_to_the_fifteen", {H("Z2"), D("5000", "1000000000000000"),
                              D("5001", "-1000000000000000")},
       "    1000000000000000 invalid", 0},
      {"value_runs_on", {H("Z3"), Padded("D5000", 40) + "10000000000000000000000.00"},
       "Value 10000000000000000000000.00 is longer than its field of 20 characters", 0},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Dir() / "import/nljrn/nljrnif.log");
    ASSERT_EQ(Run(c.lines), 0) << stderr_;
    EXPECT_NE(log_.find(c.log_text), std::string::npos) << log_;
    EXPECT_EQ(Pages().size(), static_cast<size_t>(c.pages));
    Sql("DELETE FROM \"" + fw::db_table_name("nlfiles/nljrn.m") + "\"");
  }
}

// An invalid posting code books NLJDEFAULT, holds the journal, warns with
// the validation result, and the journal is not posted.
TEST_P(NljrnifTest, InvalidCodeTakesDefaultAndHolds) {
  ASSERT_EQ(Run({H("J1"), D("7777", "5.00"), D("5001", "-5.00")}, "y"), 0) << stderr_;
  EXPECT_NE(log_.find("G/L code: 7777             invalid; NLJDEFAULT (9999            ) will "
                      "be used"),
            std::string::npos)
      << log_;
  EXPECT_EQ(log_.find("successfully posted"), std::string::npos);
  const auto pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0][kJrStatus], 'H');
  const NlJournalLayout& m = nl_journal_layout(false);
  EXPECT_EQ(std::string(pages[0].data() + m.nl_code + 18 * (Native() ? 1 : 0), 4), "9999");
}

// A balanced journal is posted with its audit copy and register entry; a
// rejected line in the middle of a journal that already wrote a page takes
// the whole journal back; the same number again is refused.
TEST_P(NljrnifTest, PostsAndRollsBack) {
  std::vector<std::string> lines = Journal("G1", 3);
  std::vector<std::string> bad = Journal("B1", 35);
  bad.insert(bad.begin() + 33, D("5000", "bad"));
  lines.insert(lines.end(), bad.begin(), bad.end());
  auto more = Journal("G2", 2);
  lines.insert(lines.end(), more.begin(), more.end());
  ASSERT_EQ(Run(lines, "y"), 0) << stderr_;
  EXPECT_NE(log_.find("journal no: G1         successfully posted to NL"), std::string::npos)
      << log_;
  EXPECT_NE(log_.find("journal no: G2         successfully posted to NL"), std::string::npos);
  EXPECT_NE(log_.find("- journal abandoned"), std::string::npos);
  EXPECT_NE(log_.find("journal lines created: 5"), std::string::npos) << log_;
  EXPECT_TRUE(Pages().empty());
  std::string balances = Sql("SELECT rtrim(nominal_code), current_balance FROM \"" +
                             fw::db_table_name("nlfiles/nlmast.m") +
                             "\" WHERE current_balance <> 0 ORDER BY 1");
  EXPECT_NE(balances.find("5000\t3"), std::string::npos) << balances;
  EXPECT_NE(balances.find("5001\t-3"), std::string::npos) << balances;
  std::string reg = Sql("SELECT count(*) FROM \"" + fw::db_table_name("nlfiles/nljreg.m") +
                        "\" WHERE state = 'P'");
  EXPECT_NE(reg.find("\n2"), std::string::npos) << reg;

  fs::remove(Dir() / "import/nljrn/nljrnif.log");
  ASSERT_EQ(Run(Journal("G1", 3), "y"), 0);
  EXPECT_NE(log_.find("journal number (G1        ) already on file"), std::string::npos) << log_;
  balances = Sql("SELECT current_balance FROM \"" + fw::db_table_name("nlfiles/nlmast.m") +
                 "\" WHERE rtrim(nominal_code) = '5000'");
  EXPECT_NE(balances.find("\n3"), std::string::npos) << balances;
}

// A journal whose page the database refuses is abandoned on its own, with
// nothing of it kept (no queue row, register entry, ledger line or balance),
// and the run goes on to post the next journal, on both engines: on
// PostgreSQL the page of an unattended one-page journal goes ahead with its
// queue row, whose insert the refusal fails as well.
TEST_P(NljrnifTest, ARefusedPageAbandonsItsJournalAndTheRunGoesOn) {
  tptest::RefuseWrites(std::get<0>(GetParam()) == Engine::kPostgres, "nlfiles/nljrn.m", "INSERT",
                       "NEW.page_key LIKE 'R1%'");
  std::vector<std::string> lines = Journal("R1", 3);
  auto more = Journal("G2", 2);
  lines.insert(lines.end(), more.begin(), more.end());
  ASSERT_EQ(Run(lines, "y"), 0) << stderr_;
  EXPECT_NE(log_.find("journal page cannot be written"), std::string::npos) << log_;
  EXPECT_NE(log_.find("- journal abandoned"), std::string::npos) << log_;
  EXPECT_EQ(log_.find("R1         successfully posted"), std::string::npos) << log_;
  EXPECT_NE(log_.find("journal no: G2         successfully posted to NL"), std::string::npos)
      << log_;
  EXPECT_NE(log_.find("journal lines created: 2"), std::string::npos) << log_;
  EXPECT_TRUE(Pages().empty());
  const std::string reg = Sql("SELECT rtrim(journal_no), state FROM \"" +
                              fw::db_table_name("nlfiles/nljreg.m") + "\" ORDER BY 1");
  EXPECT_NE(reg.find("\nG2\tP"), std::string::npos) << reg;
  EXPECT_EQ(reg.find("R1"), std::string::npos) << reg;
  const std::string queued =
      Sql("SELECT count(*) FROM \"" + fw::db_table_name("nlfiles/ifpostq.t") + "\"");
  EXPECT_NE(queued.find("\n0"), std::string::npos) << queued;
  const std::string balances = Sql("SELECT rtrim(nominal_code), current_balance FROM \"" +
                                   fw::db_table_name("nlfiles/nlmast.m") +
                                   "\" WHERE current_balance <> 0 ORDER BY 1");
  EXPECT_NE(balances.find("5000\t1"), std::string::npos) << balances;
  EXPECT_NE(balances.find("5001\t-1"), std::string::npos) << balances;
  tptest::DropRefusal(std::get<0>(GetParam()) == Engine::kPostgres, "nlfiles/nljrn.m");
}

// A write of the posting or of the import that the database refuses, where
// on PostgreSQL it goes ahead of its answer - the posting's step of the
// ledger's sequence counter, the import's progress row - abandons its
// journal whole on both engines: a refused counter leaves the journal
// imported, queued and unposted (no ledger line, balance or register
// change); a refused progress row leaves nothing of its journal, and the
// journal before it stays posted.
TEST_P(NljrnifTest, ARefusedWriteSentAheadAbandonsItsJournalWhole) {
  const bool pg = std::get<0>(GetParam()) == Engine::kPostgres;
  auto count = [&](const char* table, const std::string& where = "") {
    const std::string out = Sql("SELECT count(*) FROM \"" + fw::db_table_name(table) + "\"" +
                                (where.empty() ? "" : " WHERE " + where));
    return out.substr(out.find('\n') + 1, out.find('\n', out.find('\n') + 1) -
                                                out.find('\n') - 1);
  };
  auto balances = [&] {
    return Sql("SELECT rtrim(nominal_code), current_balance FROM \"" +
               fw::db_table_name("nlfiles/nlmast.m") + "\" WHERE current_balance <> 0 ORDER BY 1");
  };

  // The counter: the journal's posting fails and is rolled back.
  tptest::RefuseWrites(pg, "sysdir.m", "UPDATE", "rtrim(OLD.name) = 'NLSEQUENCE'");
  Run(Journal("R1", 3), "y");
  tptest::DropRefusal(pg, "sysdir.m");
  EXPECT_NE(log_.find("error posting journal no: R1         to NL"), std::string::npos) << log_;
  EXPECT_EQ(Pages().size(), 1u);
  EXPECT_EQ(count("nlfiles/nljreg.m", "rtrim(journal_no) = 'R1' AND state = 'P'"), "0");
  EXPECT_EQ(count("nlfiles/ifpostq.t"), "1") << "left for the next run to post";
  EXPECT_EQ(balances().find("5000"), std::string::npos) << balances();
  // The next run posts it.
  fs::remove(Dir() / "import/nljrn/nljrnif.log");
  ASSERT_EQ(Run(Journal("G1", 2), "y"), 0) << stderr_;
  EXPECT_NE(log_.find("R1         left unposted by an earlier run: posted now"),
            std::string::npos)
      << log_;
  EXPECT_TRUE(Pages().empty());
  EXPECT_EQ(count("nlfiles/ifpostq.t"), "0");
  EXPECT_EQ(count("nlfiles/nltran.m"), "5");

  // The progress row: the journal's import group fails and the run ends;
  // the journal before it stays imported and posted.
  fs::remove(Dir() / "import/nljrn/nljrnif.log");
  // The row of the file's first group is new; the second group's replaces
  // it (a rewrite on SQLite, a removal by key and an insert on PostgreSQL).
  tptest::RefuseWrites(pg, "ifprogress.m", "UPDATE");
  tptest::RefuseWrites(pg, "ifprogress.m", "DELETE");
  std::vector<std::string> lines = Journal("G2", 2);
  auto refused = Journal("R2", 3);
  lines.insert(lines.end(), refused.begin(), refused.end());
  Run(lines, "y");
  tptest::DropRefusal(pg, "ifprogress.m");
  EXPECT_NE(log_.find("journal no: G2         successfully posted to NL"), std::string::npos)
      << log_;
  EXPECT_EQ(log_.find("R2         successfully posted"), std::string::npos) << log_;
  EXPECT_NE(log_.find(fw::fmsg("database_error", nullptr)), std::string::npos) << log_;
  EXPECT_TRUE(Pages().empty());
  EXPECT_EQ(count("nlfiles/nljreg.m", "rtrim(journal_no) = 'R2'"), "0");
  EXPECT_EQ(count("nlfiles/ifpostq.t"), "0");
  EXPECT_EQ(count("nlfiles/nltran.m"), "7");
}

// The largest amounts the reader takes (15 significant digits) post whole:
// the posting row holds them without running into its next column.
TEST_P(NljrnifTest, LargestAmountsPost) {
  ASSERT_EQ(Run({H("M1"), D("5000", "9999999999999.99"), D("5001", "-9999999999999.99")}, "y"), 0)
      << stderr_;
  EXPECT_NE(log_.find("journal no: M1         successfully posted to NL"), std::string::npos)
      << log_;
  std::string balances = Sql("SELECT rtrim(nominal_code), current_balance FROM \"" +
                             fw::db_table_name("nlfiles/nlmast.m") +
                             "\" WHERE current_balance <> 0 ORDER BY 1");
  EXPECT_NE(balances.find("5000\t9999999999999.99"), std::string::npos) << balances;
  EXPECT_NE(balances.find("5001\t-9999999999999.99"), std::string::npos) << balances;
}

// The printed journal: its header and, with NLINTVERBO YES, one detail line
// per line, for a journal of one page (printed as written), a held one and
// one of two pages on SQL databases (read back page by page).
TEST_P(NljrnifTest, PrintedJournalShowsHeaderAndEveryLine) {
  fw::syskey_write("NLINTVERBO", "YES");
  std::vector<std::string> lines = Journal("A1", 3);
  std::vector<std::string> held = Journal("A3", 2);
  held[0] = H("A3", "Held one", "", "", "H");
  for (const std::vector<std::string>& more : {Journal("A2", 12), held}) {
    lines.insert(lines.end(), more.begin(), more.end());
  }
  ASSERT_EQ(Run(lines), 0) << stderr_;
  auto block = [&](const std::string& number) {
    const size_t at = log_.find("journal no: " + number + " ");
    const size_t end = log_.find("journal no: ", at + 1);
    return at == std::string::npos ? std::string() : log_.substr(at, end - at);
  };
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  const struct {
    const char* number;
    const char* status_line;
    const char* totals_line;
    size_t debit_lines;
  } cases[] = {
      {"A1", "journal status:   total lines:   3\n", "debits:        2.00 credits:        2.00\n",
       2},
      {"A2", "journal status:   total lines:  12\n", "debits:       11.00 credits:       11.00\n",
       11},
      {"A3", "journal status: H total lines:   2\n", "debits:        1.00 credits:        1.00\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const std::string text = block(std::string(c.number) + std::string(10 - std::strlen(c.number), ' '));
    ASSERT_FALSE(text.empty()) << log_;
    EXPECT_NE(text.find(c.status_line), std::string::npos) << text;
    EXPECT_NE(text.find(c.totals_line), std::string::npos) << text;
    EXPECT_NE(text.find("balance:        0.00\n"), std::string::npos) << text;
    EXPECT_EQ(count(text, "Posting Code\t"), 1u) << text;
    EXPECT_EQ(count(text, "\n5000             "), c.debit_lines) << text;
    EXPECT_EQ(count(text, "\n5001             "), 1u) << text;
  }
}

TEST_P(NljrnifTest, CommaSeparatedAndAutoNumbered) {
  fw::syskey_write("NLLASTJRN", "000000041");
  ASSERT_EQ(Run({"H,,15/01/26,\"Rent, January and a description too long\",,,",
                 "D,5000,x,,\"12.50\"", "D,5001,y,,-12.50"},
                "y", "C"),
            0)
      << stderr_;
  EXPECT_NE(log_.find("journal: 000000042  auto-generated for line 1"), std::string::npos)
      << log_;
  EXPECT_NE(log_.find("journal description: Rent, January and a  journal action"),
            std::string::npos)
      << log_;
  EXPECT_NE(log_.find("successfully posted to NL"), std::string::npos) << log_ << run_log_;
}

TEST_P(NljrnifTest, StagingTable) {
  int h = -1;
  ASSERT_GE(fw::dbi_gencreate("import/nljrn/jstage.m", "nljrnstg", jrnstg::kRowLength), 0);
  h = AOpen("import/nljrn/jstage.m", "nljrnstg", fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  auto row = [&](const char* number, const char* line, const char* code, const char* value) {
    std::vector<char> r(jrnstg::kRowLength, '\0');
    std::memcpy(r.data(), number, std::strlen(number));
    std::memcpy(r.data() + jrnstg::kLineNo, line, 4);
    std::snprintf(r.data() + jrnstg::kDate, 9, "15/01/26");
    std::snprintf(r.data() + jrnstg::kDesc, 21, "Staged");
    std::snprintf(r.data() + jrnstg::kCode, 17, "%s", code);
    std::snprintf(r.data() + jrnstg::kValue, 21, "%s", value);
    ASSERT_EQ(fw::dbi_write(h, r.data(), jrnstg::kRowLength), 1);
  };
  row("ST1", "0000", "", "");
  row("ST1", "0001", "5000", "4.00");
  row("ST1", "0002", "5001", "-4.00");
  fw::dbi_close(h);
  ASSERT_EQ(RunArgs({"nl:nljrnif", "jstage.m", "y", "S"}), 0) << stderr_;
  EXPECT_NE(log_.find("journal no: ST1        successfully posted to NL"), std::string::npos)
      << log_;
  std::string marked = Sql("SELECT count(*) FROM \"" +
                           fw::db_table_name("import/nljrn/jstage.m") + "\" WHERE processed = 'Y'");
  EXPECT_NE(marked.find("\n3"), std::string::npos) << marked;
  // A second run finds every row processed.
  ASSERT_EQ(RunArgs({"nl:nljrnif", "jstage.m", "y", "S"}), 0) << stderr_;
  EXPECT_EQ(log_.find("already on file"), std::string::npos) << log_;
  // A path is no table name.
  ASSERT_EQ(RunArgs({"nl:nljrnif", "../nlfiles/nljrn.m", "y", "S"}), 1);
  EXPECT_NE(log_.find("Cannot open file import/nljrn/../nlfiles/nljrn.m"), std::string::npos)
      << log_;
}

// With switch DA0583 and NLJRNTEXT the header's and the lines' text lines
// become general-text rows (a line without text gets none); with
// NLJIMPGORV the line flags of column 91 are kept per page in "nljrngv.m".
// A journal abandoned after a page was written leaves no text row behind.
TEST_P(NljrnifTest, TextRowsAndLineFlags) {
  setenv("TALLYPORT_FEATURES", "DA0583", 1);
  features_reset_caches();
  fw::syskey_write("NLJRNTEXT", "YES");
  fw::syskey_write("NLJIMPGORV", "YES");
  auto text = [](const std::string& line, const std::string& t1, const std::string& t2) {
    char out[512];
    std::snprintf(out, sizeof out, "%-*s%-60.60s%-60.60s", line[0] == 'H' ? 75 : 91,
                  line.c_str(), t1.c_str(), t2.c_str());
    return std::string(out);
  };
  auto flagged = [](std::string line, char flag) {
    line.resize(91, ' ');
    line[90] = flag;
    return line;
  };
  std::vector<std::string> lines = {text(H("T1"), "Header one", "Header two"),
                                    text(flagged(D("5000", "2.00"), 'V'), "First line", ""),
                                    flagged(D("5001", "-2.00"), 'G')};
  std::vector<std::string> bad = Journal("B1", 12);
  bad.insert(bad.begin() + 1, text(D("5000", "0.00"), "Lost", ""));
  bad.push_back(D("5000", "bad"));
  lines.insert(lines.end(), bad.begin(), bad.end());
  ASSERT_EQ(Run(lines), 0) << stderr_;
  unsetenv("TALLYPORT_FEATURES");
  features_reset_caches();
  const std::string texts =
      Sql("SELECT rtrim(text_key) || '|' || rtrim(text_1) || '|' || rtrim(text_2) AS t FROM \"" +
          fw::db_table_name("cefiles/cegtext.m") + "\" ORDER BY text_key");
  EXPECT_EQ(texts,
            "t\n"
            "NL001 T1|Header one|Header two\n"
            "NL001 T1                     1|First line|\n")
      << texts;
  const int h = AOpen("nlfiles/nljrngv.m", nullptr, fw::kOpenRead, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  std::vector<char> row(78, '\0');
  char key[kMaxKeyLength + 1] = "T1            ";
  ASSERT_EQ(fw::dbi_read(h, fw::kReadDirect, key, 1, 0, row.data(), 78), 1);
  const int first = Native() ? 1 : 0;
  EXPECT_EQ(row[16 + 2 * first], 'V');
  EXPECT_EQ(row[16 + 2 * (first + 1)], 'G');
  char other[kMaxKeyLength + 1] = "B1            ";
  EXPECT_EQ(fw::dbi_read(h, fw::kReadDirect, other, 1, 0, row.data(), 78), 0);
  fw::dbi_close(h);
}

TEST_P(NljrnifTest, StartUpChecks) {
  struct Case {
    const char* key;
    const char* value;
    const char* text;
  };
  for (const Case& c : {Case{"NLJRNTYPE", "100", "NLJRNTYPE (100) must be between 0 and 99"},
                        Case{"NLJRNTYPE", "", "must be between 0 and 99"},
                        Case{"NLJDEFAULT", "8888", "NLJDEFAULT (8888            ) is invalid"}}) {
    SCOPED_TRACE(c.text);
    const std::string saved = fw::syskey(c.key, 1);
    fw::syskey_write(c.key, c.value);
    fs::remove(Dir() / "import/nljrn/nljrnif.log");
    // A set-up failure: exit status 1.
    ASSERT_EQ(Run(Journal("J1", 2), "y"), 1);
    EXPECT_NE(log_.find(c.text), std::string::npos) << log_;
    EXPECT_TRUE(Pages().empty());
    EXPECT_TRUE(fs::exists(Dir() / "import/nljrn/JRN.TXT"));
    fw::syskey_write(c.key, saved.c_str());
  }
  // An input type other than F, C and S is refused.
  fs::remove(Dir() / "import/nljrn/nljrnif.log");
  ASSERT_EQ(Run(Journal("J1", 2), "y", "Q"), 1);
  EXPECT_NE(log_.find("Input type must be F"), std::string::npos) << log_;
  EXPECT_TRUE(Pages().empty());
  // No file to import is nothing to do: exit status 0.
  ASSERT_EQ(RunArgs({"nl:nljrnif", "NONE*.TXT", "y", "F"}), 0) << stderr_;
  EXPECT_TRUE(Pages().empty());
}

std::string ParamName(const testing::TestParamInfo<std::tuple<Engine, const char*>>& info) {
  return std::string(tptest::EngineName(std::get<0>(info.param))) + "_" +
         std::get<1>(info.param);
}

INSTANTIATE_TEST_SUITE_P(Engines, NljrnifTest,
                         testing::Combine(tptest::AllEngines(), testing::Values("sql", "native")),
                         ParamName);

}  // namespace
}  // namespace tp
