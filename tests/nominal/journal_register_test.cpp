/*
 * Tests how nominal journals are numbered, registered, audited out of the journal table, cleared
 * down, and built from a failed posting file, with the tests repeated on the engines the suite is
 * instantiated for. The fixture sets the system keys and holds one update handle on the journal
 * table, which the helpers share. A typical test writes pages as raw fixed-layout rows, runs the
 * audit or another call on them, then reads the journal, audit and register tables back. Reading a
 * page with lock must come before auditing it, because the audit works on the record the handle
 * stands on.
 */
#include "nominal/journal_register.h"
#include "nominal/nl_journal_post.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/analysis_codes.h"
#include "foundation/company_dirs.h"
#include "foundation/currency.h"
#include "foundation/currency_tables.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/settings.h"
#include "framework/user.h"
#include "nominal/nl_create_journal.h"
#include "nominal/nl_journal.h"
#include "nominal/nl_services.h"
#include "nominal/nl_test_env.h"
#include "nominal/posting_file.h"
#include "table/handles.h"

namespace tp {
namespace {

using tptest::NlKey;
using tptest::Sql;

// Reads one amount out of a raw page, where field is the byte offset of slot 0 and slots are 8
// bytes apart. The bytes are copied because a char buffer promises no alignment for a double.
double Amount(const char* page, int field, int slot) {
  double value;
  std::memcpy(&value, page + field + 8 * slot, sizeof value);
  return value;
}

// Fixture whose counter starts at 41, so the first number issued in a test is 000000042 unless the
// test sets the counter itself.
class JournalTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    // A skip in the base class does not leave this function by itself. Returning here keeps jrn_
    // at -1, and TearDown then has nothing to close.
    if (IsSkipped()) return;
    fw::set_unattended(true);
    tptest::Features("");
    // The counter value carries a trailing blank to fill ten characters, the width in which
    // journal numbers are handed out. Period 05 and year 26 match the dates used in the posting
    // lines below.
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NLLASTJRN", "000000041 "}, {"NLSEQJRN", "NO"},  {"NLBASECURR", "GBP"},
             {"BASECURR", "GBP"},         {"NLCURRTYPE", "PE"}, {"NLYEAR", "26"},
             {"NLPERIOD", "05"},          {"LOCALDEC", "2"},    {"PR_INSTAL", "NO"},
             {"NLVATLINES", "NO"}}) {
      NlKey(k, v);
    }
    jrn_ = AOpen("nlfiles/nljrn.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(jrn_, 0);
  }
  // The handle is closed while the base fixture is still up. The feature switches live in the
  // process environment and in caches, so both are cleared, or a switch set by one test would
  // still be on in the next.
  void TearDown() override {
    if (!IsSkipped() && jrn_ >= 0) fw::dbi_close(jrn_);
    tptest::TableEngineTest::TearDown();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
  }
  // Gives the register as number:state:text entries in number order, joined by "|", or an empty
  // string when it has no rows. rtrim drops the blanks that pad the number.
  static std::string Register() {
    fw::dbi_close(AOpen("nlfiles/nljreg.m", nullptr, fw::kOpenRead, nullptr, 1, 0));
    return Sql("SELECT rtrim(journal_no) || ':' || state || ':' || state_text FROM " +
               tptest::NlTable("nljreg.m") + " ORDER BY journal_no");
  }
  // Writes page `page_no` of `journal` with `lines` lines of 10.00 each.
  void WritePage(const char* journal, int page_no, const char* action, int lines) {
    std::vector<char> page(kNljrnRowLength, '\0'), x(kNljrnExtLength, '\0');
    nljrn_page_key(journal, page_no, page.data());
    std::snprintf(page.data() + kJrAction, 4, "%s", action);
    // The count is right-aligned in three characters, so 2 is stored as "  2". The audit copies
    // are compared in the same form later.
    std::snprintf(page.data() + kJrTotalLines, 4, "%3d", lines);
    const NlJournalLayout& m = nl_journal_layout(false);
    for (int i = 0; i < lines; ++i) {
      // Lines do not start at slot 0 of the arrays, so the first line goes to nljrn_first_slot()
      // and readers must add the same offset.
      const int slot = nljrn_first_slot() + i;
      std::snprintf(page.data() + m.nl_code + 18 * slot, 18, "AB-CD-%02d", i);
      const double base = 10.0 + i, trans = 12.0 + i, rep = 14.0 + i;
      std::memcpy(page.data() + m.base_amount + 8 * slot, &base, 8);
      std::memcpy(page.data() + m.trans_amount + 8 * slot, &trans, 8);
      std::memcpy(page.data() + m.rep_amount + 8 * slot, &rep, 8);
    }
    // A fatal assertion in a helper returns from the helper alone; the calling test carries on
    // with the failure recorded.
    ASSERT_EQ(nljrn_writex(jrn_, page.data(), x.data()), 1);
  }
  // Reads a page; false when it is not there.
  bool ReadPage(const char* journal, int page_no, std::vector<char>* page) {
    // The vector is reused between reads, so it is sized and cleared first and nothing of an
    // earlier page can pass for the new one.
    page->assign(kNljrnRowLength, '\0');
    char key[kJrKeyLength + 1];
    nljrn_page_key(journal, page_no, key);
    return nljrn_read(jrn_, fw::kReadDirect, key, 0, page->data()) == 1;
  }
  // Reads the page with lock, which leaves jrn_ standing on it, and audits it through that handle.
  // Returns the audit's own result, 0 when it worked.
  int Audit(const char* journal, int page_no) {
    std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
    char key[kJrKeyLength + 1];
    nljrn_page_key(journal, page_no, key);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 1, page.data(), x.data()), 1);
    return nl_journal_audit(page.data(), "nlfiles/", jrn_, x.data());
  }
  // -1 means not open, which is what TearDown tests for.
  int jrn_ = -1;
};

TEST_P(JournalTest, NumbersWrapAndPassOverUsedOnes) {
  NlKey("NLLASTJRN", "999999999 ");
  char journal[11];
  // -1 is the good result of this call; 0 means that no number was issued, as the refused counter
  // test below shows. After 999999999 the count starts again at 1, not 0.
  ASSERT_EQ(nl_next_journal(journal, jrn_, 0), -1);
  EXPECT_STREQ(journal, "000000001 ");
  EXPECT_EQ(tptest::NlKeyValue("NLLASTJRN"), "000000001");
  EXPECT_EQ(Register(), "") << "NLSEQJRN NO writes no U row";
  // 000000002 has a page, 000000003 a register row: the next is 000000004.
  WritePage("000000002 ", 0, "", 1);
  int reg = AOpen("nlfiles/nljreg.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  // An abandoned row takes its number just as a posted one does: the numbering has to step over
  // it.
  ASSERT_EQ(nl_journal_register("000000003", reg, 'A'), 1);
  fw::dbi_close(reg);
  NlKey("NLSEQJRN", "YES");
  ASSERT_EQ(nl_next_journal(journal, jrn_, 0), -1);
  EXPECT_STREQ(journal, "000000004 ");
  // With 1 as the last argument the number is registered as "G" generated, where 0 gave "U"
  // unposted.
  ASSERT_EQ(nl_next_journal(journal, jrn_, 1), -1);
  EXPECT_STREQ(journal, "000000005 ");
  EXPECT_EQ(Register(), "000000003:A:abandoned|000000004:U:unposted|000000005:G:generated");
}

// A register row is written when new and rewritten when its number is
// there already, with NLSEQJRN "NO" (where a new row is written first) and
// "YES" alike; a "U" row is written only with "YES".
TEST_P(JournalTest, RegisterRowIsWrittenOrRewrittenWhateverTheSequenceSetting) {
  // The expected strings hold one entry for each state written in turn, U, A, P and P. "-" stands
  // for no register row, which is what "U" leaves under "NO".
  const struct {
    const char* seq;
    const char* journal;
    const char* expected;
  } cases[] = {{"NO", "J1", "-|A:abandoned|P:posted|P:posted"},
               {"YES", "J2", "U:unposted|A:abandoned|P:posted|P:posted"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seq);
    NlKey("NLSEQJRN", c.seq);
    const int reg = AOpen("nlfiles/nljreg.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(reg, 0);
    std::string states;
    // "P" comes twice so that a rewrite with the state already there is tried as well.
    for (char state : {'U', 'A', 'P', 'P'}) {
      // The call returns 1 even for "U" under "NO", where it writes nothing, so the result does
      // not tell whether a row exists.
      ASSERT_EQ(nl_journal_register(c.journal, reg, state), 1) << state;
      const std::string row = Sql("SELECT state || ':' || state_text FROM " +
                                  tptest::NlTable("nljreg.m") + " WHERE rtrim(journal_no) = '" +
                                  c.journal + "'");
      states += (states.empty() ? "" : "|") + (row.empty() ? std::string("-") : row);
    }
    fw::dbi_close(reg);
    EXPECT_EQ(states, c.expected);
  }
}

// A counter the database refuses to rewrite issues no number: the number
// would be issued again by the next call.
TEST_P(JournalTest, CounterThatCannotBeRewrittenIssuesNoNumber) {
  std::string out, error;
  // The trigger must name the real table, so its name is looked up in the catalogue instead of
  // being built here.
  ASSERT_EQ(fw::db_exec_sql("SELECT name FROM tp_catalog WHERE name LIKE '%sysdir.m'", &out, &error),
            0)
      << error;
  // The output is a heading line followed by the rows, and the name lies between the first and the
  // last line break. For "name\nab_sysdir.m\n" these are at 4 and 16, which gives the 11
  // characters from 5 on.
  const std::string name = out.substr(out.find('\n') + 1, out.rfind('\n') - out.find('\n') - 1);
  ASSERT_NE(name.find("sysdir.m"), std::string::npos) << out;
  // The name holds a dot, which SQL would read as schema and table if it were not quoted.
  const std::string table = "\"" + name + "\"";
  std::vector<std::string> ddl;
  // PostgreSQL triggers call a function, so one is created that raises the error; its quotes are
  // doubled because the body is itself a quoted string. The other engine takes the refusal inline
  // in the trigger.
  if (GetParam() == tptest::Engine::kPostgres) {
    ddl.push_back(
        "CREATE OR REPLACE FUNCTION tp_refuse_update() RETURNS trigger LANGUAGE plpgsql AS "
        "'BEGIN RAISE EXCEPTION ''refused''; END'");
    ddl.push_back("CREATE TRIGGER tp_refuse BEFORE UPDATE ON " + table +
                  " FOR EACH ROW EXECUTE FUNCTION tp_refuse_update()");
  } else {
    ddl.push_back("CREATE TRIGGER tp_refuse BEFORE UPDATE ON " + table +
                  " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  for (const std::string& sql : ddl) ASSERT_EQ(fw::db_exec_sql(sql, nullptr, &error), 0) << error;
  char journal[11] = "";
  // Inside a transaction, as its callers work; they undo it on the failure.
  ASSERT_GE(fw::dbi_beginx(), 0);
  EXPECT_EQ(nl_next_journal(journal, jrn_, 0), 0) << journal;
  // After a failed statement PostgreSQL refuses further ones until the transaction is rolled back,
  // so the abort must come before the counter is read.
  ASSERT_GE(fw::dbi_abortx(), 0);
  EXPECT_EQ(tptest::NlKeyValue("NLLASTJRN"), "000000041");
  // PostgreSQL wants the table named when a trigger is dropped; the other engine takes the trigger
  // name alone.
  ASSERT_EQ(fw::db_exec_sql("DROP TRIGGER tp_refuse" +
                                std::string(GetParam() == tptest::Engine::kPostgres
                                                ? " ON " + table
                                                : ""),
                            nullptr, &error),
            0)
      << error;
  // With the trigger gone the next call gives 42, so the refused attempt used up no number.
  ASSERT_EQ(nl_next_journal(journal, jrn_, 0), -1);
  EXPECT_STREQ(journal, "000000042 ");
}

TEST_P(JournalTest, RecurringPageLeavesAStandingCopyWithItsAnalysis) {
  WritePage("T0000012", 0, "REC", 2);
  WritePage("T0000012", 1, "REC", 2);
  anal_table("nl", 1, fw::kOpenUpdate);
  ASSERT_EQ(anal_put_codes(anal_key("T0000012", "/001", 11), "A1", "B1", "C1", "2"), 1);
  // Only page 1 is audited here. Its standing copy keeps the page number and puts "S" in front of
  // the journal number.
  ASSERT_EQ(Audit("T0000012", 1), 0);
  std::vector<char> page;
  EXPECT_FALSE(ReadPage("T0000012", 1, &page)) << "the posted page leaves nljrn.m";
  ASSERT_TRUE(ReadPage("ST0000012", 1, &page));
  // The copy starts with action and status blank, while the audit copy checked further down
  // carries "P".
  EXPECT_STREQ(page.data() + kJrAction, "");
  EXPECT_STREQ(page.data() + kJrStatus, "");
  EXPECT_EQ(Amount(page.data(), nl_journal_layout(false).base_amount, nljrn_first_slot()), 10.0);
  char a[11], b[11], c[11];
  // The analysis codes move instead of being copied: they are found under the standing journal's
  // key and no longer under the old one.
  EXPECT_EQ(anal_get_codes(anal_key("ST0000012", "/001", 11), a, b, c), 1);
  EXPECT_STREQ(a, "A1");
  EXPECT_EQ(anal_get_codes(anal_key("T0000012", "/001", 11), a, b, c), 0);
  // The audit copy is marked posted; the register says posted.
  int aud = AOpen("nlfiles/nljaud.m", nullptr, fw::kOpenRead, nullptr, 1, 0);
  char key[kJrKeyLength + 1];
  nljrn_page_key("T0000012", 1, key);
  ASSERT_EQ(nljrn_read(aud, fw::kReadDirect, key, 0, page.data()), 1);
  EXPECT_STREQ(page.data() + kJrStatus, "P");
  fw::dbi_close(aud);
  EXPECT_EQ(Register(), "T0000012:P:posted");
  anal_table("nl", 2, 0);
}

// With switch DA0583 a recurring journal's general texts (the header's and
// a line's) follow it to its standing copy; another journal's stay alone.
TEST_P(JournalTest, RecurringJournalTakesItsGeneralTextsAlong) {
  tptest::Features("DA0583");
  const int texts = AOpen("cefiles/cegtext.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(texts, 0);
  // Builds a raw text row with the key padded by blanks to 46 characters and the text, at most 60
  // characters, at offset 94.
  auto put = [&](const std::string& key, const char* text) {
    std::vector<char> row(kCegtextRowLength, '\0');
    std::snprintf(row.data(), kCegtextKeyLength + 1, "%-46.46s", key.c_str());
    std::snprintf(row.data() + 94, 61, "%s", text);
    ASSERT_EQ(fw::dbi_write(texts, row.data(), kCegtextRowLength), 1);
  };
  put("NL001 T0000012", "header text");
  put("NL001 T0000012              1", "line text");
  put("NL001 T0000013", "someone else's");
  fw::dbi_close(texts);
  WritePage("T0000012", 0, "REC", 2);
  ASSERT_EQ(Audit("T0000012", 0), 0);
  // The texts are copied, so the originals remain and five rows result. The line number stays in
  // its column: the "S" makes the journal number one longer, and one blank fewer follows it.
  EXPECT_EQ(Sql("SELECT rtrim(text_key) || ':' || text_1 FROM \"" +
                fw::db_table_name("cefiles/cegtext.m") + "\" ORDER BY text_key"),
            "NL001 ST0000012:header text|NL001 ST0000012             1:line text|"
            "NL001 T0000012:header text|NL001 T0000012              1:line text|"
            "NL001 T0000013:someone else's");
}

TEST_P(JournalTest, ReversingPageNegatesEveryAmount) {
  WritePage("J7", 0, "REV", 3);
  ASSERT_EQ(Audit("J7", 0), 0);
  std::vector<char> page;
  // The reversing page is stored under "R" and the old number. Its third line must hold -12, -14
  // and -16 where the original had 12, 14 and 16.
  ASSERT_TRUE(ReadPage("RJ7", 0, &page));
  const NlJournalLayout& m = nl_journal_layout(false);
  for (int i = 0; i < 3; ++i) {
    const int slot = nljrn_first_slot() + i;
    EXPECT_EQ(Amount(page.data(), m.base_amount, slot), -(10.0 + i));
    EXPECT_EQ(Amount(page.data(), m.trans_amount, slot), -(12.0 + i));
    EXPECT_EQ(Amount(page.data(), m.rep_amount, slot), -(14.0 + i));
  }
  EXPECT_FALSE(ReadPage("J7", 0, &page));
}

TEST_P(JournalTest, StandingJournalStaysAndCanBeAuditedAgain) {
  // The leading "S" is what keeps this page in the journal table after its audit; its action is
  // blank like that of an ordinary journal.
  WritePage("SJ1", 0, "", 1);
  ASSERT_EQ(Audit("SJ1", 0), 0);
  std::vector<char> page;
  EXPECT_TRUE(ReadPage("SJ1", 0, &page));
  EXPECT_EQ(Audit("SJ1", 0), 0) << "the audit copy of the first posting is replaced";
  EXPECT_TRUE(ReadPage("SJ1", 0, &page));
}

// The audit keeps its tables open from one page to the next: pages of
// journals audited one after another, a replaced audit copy (read with lock
// to be rewritten) that no lock outlives, and the run's close-all between
// two audits.
TEST_P(JournalTest, AuditsInARowKeepNoLockAndSurviveTheCloseAll) {
  for (const char* journal : {"J1", "J2", "SJ3"}) WritePage(journal, 0, "", 1);
  ASSERT_EQ(Audit("J1", 0), 0);
  ASSERT_EQ(Audit("SJ3", 0), 0);
  ASSERT_EQ(Audit("SJ3", 0), 0) << "the audit copy is replaced";
  const int aud = AOpen("nlfiles/nljaud.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(aud, 0);
  std::vector<char> page(kNljrnRowLength);
  char key[kJrKeyLength + 1];
  nljrn_page_key("SJ3", 0, key);
  // Reading with lock through a second handle would fail if the audit still held the row.
  EXPECT_EQ(nljrn_read(aud, fw::kReadDirect, key, 1, page.data()), 1)
      << "the replaced copy is not left locked";
  EXPECT_STREQ(page.data() + kJrStatus, "P");
  fw::dbi_close(aud);
  // Closing -1 closes every open handle, jrn_ among them, so jrn_ has to be opened again before
  // the helpers or TearDown use it.
  fw::dbi_close(-1);
  jrn_ = AOpen("nlfiles/nljrn.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(jrn_, 0);
  ASSERT_EQ(Audit("J2", 0), 0) << "after the close-all";
  EXPECT_FALSE(ReadPage("J2", 0, &page));
  EXPECT_EQ(Register(), "J1:P:posted|J2:P:posted|SJ3:P:posted");
}

// A journal's pages read once with lock and audited from memory in one
// transaction, as the journal import does: the first page held by the
// handle is removed without another read, the later page registers nothing
// again; the journal after it is neither read into the pages nor touched.
TEST_P(JournalTest, PagesHeldInMemoryAreAuditedOnceEach) {
  WritePage("J7", 0, "", 10);
  WritePage("J7", 1, "", 2);
  WritePage("J8", 0, "", 1);
  ASSERT_GE(fw::dbi_beginx(), 0);
  NlJournalPages none;
  // J7 and J8 exist but J6 does not, so a read that slid on to the next journal would be caught
  // here.
  EXPECT_EQ(nl_journal_read_pages("J6", jrn_, &none), 0) << "no first page, no journal";
  EXPECT_TRUE(none.pages.empty());
  NlJournalPages pages;
  pages.keep_current = true;
  ASSERT_EQ(nl_journal_read_pages("J7", jrn_, &pages), 1);
  ASSERT_EQ(pages.pages.size(), 2u);
  EXPECT_EQ(pages.current, 1) << "the handle ends on the last page";
  // As after posting, which rewrites the pages and ends on the first.
  ASSERT_TRUE(nl_journal_stand_on(&pages, jrn_, 0));
  EXPECT_EQ(pages.current, 0);
  for (size_t i = 0; i < pages.pages.size(); ++i) {
    const int index = static_cast<int>(i);
    // The first page gets kAuditPageHeld because current is 0. By the second pass current is -1,
    // so page 1 gets kAuditLaterPage alone.
    const int flags =
        (i > 0 ? kAuditLaterPage : 0) | (pages.current == index ? kAuditPageHeld : 0);
    // The audit takes the page out of the table, so the handle no longer stands on it. Leaving the
    // old index would claim a held page that is gone.
    pages.current = -1;
    ASSERT_EQ(nl_journal_audit(pages.pages[i].page.data(), "nlfiles/", jrn_,
                               pages.pages[i].x.data(), flags),
              0);
  }
  ASSERT_GE(fw::dbi_commitx(), 0);
  std::vector<char> page;
  EXPECT_FALSE(ReadPage("J7", 0, &page));
  EXPECT_FALSE(ReadPage("J7", 1, &page));
  EXPECT_TRUE(ReadPage("J8", 0, &page));
  EXPECT_EQ(Register(), "J7:P:posted");
  // Page 0 has a key of just the journal number, while page 1 has the number padded to ten
  // characters and then "/001".
  EXPECT_EQ(Sql("SELECT rtrim(page_key) || ':' || hold_indicator FROM " +
                tptest::NlTable("nljaud.m") + " ORDER BY page_key"),
            "J7:P|J7        /001:P");
}

// The audit copy and register row sent ahead of their answers: a copy or
// register row already there (found on PostgreSQL only when the page's
// removal carries the inserts) is replaced as the audit one statement at a
// time replaces it, and the transaction commits as if nothing had been
// sent ahead; with neither there the rows are simply written.
TEST_P(JournalTest, AuditSentAheadMeetsTakenKeysAsBefore) {
  // The four cases cover every mix of an audit copy and a register row being there or not.
  const struct {
    const char* journal;
    bool copy_there;
    bool register_there;
  } cases[] = {{"J1", false, false}, {"J2", true, false}, {"J3", false, true}, {"J4", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.journal);
    WritePage(c.journal, 0, "", 3);
    if (c.copy_there) {
      // An older copy of the page, of one line and not marked posted.
      std::vector<char> old(kNljrnRowLength, '\0');
      nljrn_page_key(c.journal, 0, old.data());
      // The older copy says 1 line and has no status, so the "P" and "  3" expected below can come
      // only from the new page.
      std::snprintf(old.data() + kJrTotalLines, 4, "%3d", 1);
      const int aud = AOpen("nlfiles/nljaud.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
      ASSERT_GE(aud, 0);
      ASSERT_EQ(nljrn_write(aud, old.data()), 1);
      fw::dbi_close(aud);
    }
    if (c.register_there) {
      const int reg = AOpen("nlfiles/nljreg.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
      ASSERT_GE(reg, 0);
      ASSERT_EQ(nl_journal_register(c.journal, reg, 'A'), 1);
      fw::dbi_close(reg);
    }
    ASSERT_GE(fw::dbi_beginx(), 0);
    NlJournalPages pages;
    pages.keep_current = true;
    ASSERT_EQ(nl_journal_read_pages(c.journal, jrn_, &pages), 1);
    // The journal has one page, so reading it leaves the handle on page 0. This is what entitles
    // the call below to pass kAuditPageHeld.
    ASSERT_EQ(pages.current, 0);
    pages.current = -1;
    EXPECT_EQ(nl_journal_audit(pages.pages[0].page.data(), "nlfiles/", jrn_,
                               pages.pages[0].x.data(), kAuditPageHeld | kAuditSendAhead),
              0);
    // On PostgreSQL an insert that fails on a taken key spoils the whole transaction unless it is
    // undone, so the reads after this commit also prove that such a failure was dealt with.
    ASSERT_GE(fw::dbi_commitx(), 0);
    std::vector<char> page;
    EXPECT_FALSE(ReadPage(c.journal, 0, &page)) << "the posted page leaves nljrn.m";
    // The audit table keeps the copies of earlier cases, so the query is narrowed to this case's
    // journal.
    EXPECT_EQ(Sql("SELECT rtrim(page_key) || ':' || hold_indicator || ':' || total_lines FROM " +
                  tptest::NlTable("nljaud.m") + " WHERE rtrim(page_key) = '" + c.journal + "'"),
              std::string(c.journal) + ":P:  3");
    EXPECT_EQ(Sql("SELECT state || ':' || state_text FROM " + tptest::NlTable("nljreg.m") +
                  " WHERE rtrim(journal_no) = '" + c.journal + "'"),
              "P:posted");
  }
  EXPECT_EQ(Register(), "J1:P:posted|J2:P:posted|J3:P:posted|J4:P:posted");
}

TEST_P(JournalTest, ClearDownRemovesAbandonedDeletedAndExpired) {
  WritePage("KEEP", 0, "", 1);
  WritePage("GONEA", 0, "", 1);
  WritePage("GONED", 0, "", 1);
  WritePage("OLD", 0, "", 1);
  WritePage("OLD", 1, "", 1);
  WritePage("LATER", 0, "", 1);
  // Changes status and expiry of a stored page. The read takes the lock and sets the current
  // record that nljrn_rewrite then replaces.
  auto set = [this](const char* journal, int page_no, const char* status, const char* expiry) {
    std::vector<char> page(kNljrnRowLength);
    char key[kJrKeyLength + 1];
    nljrn_page_key(journal, page_no, key);
    ASSERT_EQ(nljrn_read(jrn_, fw::kReadDirect, key, 1, page.data()), 1);
    std::snprintf(page.data() + kJrStatus, 2, "%s", status);
    std::snprintf(page.data() + kJrExpiry, 10, "%s", expiry);
    ASSERT_EQ(nljrn_rewrite(jrn_, page.data()), 1);
  };
  set("GONEA", 0, "A", "");
  set("GONED", 0, "D", "");
  set("OLD", 0, "H", "30/04/26");
  set("OLD", 1, "H", "30/04/26");
  set("LATER", 0, "H", "01/06/26");
  anal_table("nl", 1, fw::kOpenUpdate);
  ASSERT_EQ(anal_put_codes(anal_key("OLD", "", 1), "A", "", "", "2"), 1);
  ASSERT_EQ(anal_put_codes(anal_key("KEEP", "", 1), "K", "", "", "2"), 1);
  // The run date goes in both as the number datchk makes of it and as text. Against 15/05/26 the
  // expiry 30/04/26 has passed and 01/06/26 has not, so OLD goes and LATER stays.
  jrn_clear_down(jrn_, fw::datchk("15/05/26"), "15/05/26");
  std::vector<char> page;
  EXPECT_TRUE(ReadPage("KEEP", 0, &page));
  EXPECT_TRUE(ReadPage("LATER", 0, &page));
  for (const char* gone : {"GONEA", "GONED", "OLD"}) EXPECT_FALSE(ReadPage(gone, 0, &page)) << gone;
  EXPECT_FALSE(ReadPage("OLD", 1, &page));
  char a[11], b[11], c[11];
  // Clearing a journal down takes its analysis codes along, and those of a journal that is kept
  // must survive.
  EXPECT_EQ(anal_get_codes(anal_key("OLD", "", 1), a, b, c), 0);
  EXPECT_EQ(anal_get_codes(anal_key("KEEP", "", 1), a, b, c), 1);
  anal_table("nl", 2, 0);
}

// A detail line of a failed posting file.
std::string Detail(const std::string& code, double amount, const char* period) {
  // Base and transaction amounts are the same because the line is in GBP at rate 1.
  PostingDetail d;
  d.code = code;
  d.reference = "REF1";
  d.date = "15/05/26";
  d.description = "Line of " + code;
  d.base = amount;
  d.origin = "NJ";
  d.period = period;
  d.trans = amount;
  d.posting_date = "14/05/26";
  d.currency = "GBP";
  d.curr_type = "PE";
  d.rate = 1;
  return posting_detail_line(d);
}

TEST_P(JournalTest, FailedFileBecomesAHeldJournalInPagesOfItsLayout) {
  for (const char* layout : {"sql", "native"}) {
    tptest::NlSetting(std::string("layout = ") + layout);
    std::string text;
    char header[80];
    std::snprintf(header, sizeof header, kHeaderFormat, "HEADER", "BATCH1", "15/05/26", "Test",
                  "N", " ", "Y", "N", "GROUP00007");
    text += header;
    for (int i = 0; i < 25; ++i) {
      // Even lines give debits 2, 4 to 26 and odd lines credits -2, -4 to -24: 13 and 12 lines, 25
      // in all. Only the first line carries period 19.
      text += Detail("AB-CD-EF", i % 2 ? -(1.0 + i) : (2.0 + i), i == 0 ? "19" : "05");
    }
    // The stream is a temporary, so the file is written out and closed by the end of this
    // statement, before the journal is made from it.
    std::ofstream(fw::rmc("work/failed.t")) << text;
    char journal[11] = "";
    ASSERT_EQ(nl_create_journal("work/failed.t", journal), 0) << layout;
    std::vector<char> page;
    ASSERT_TRUE(ReadPage(journal, 0, &page)) << journal;
    const NlJournalLayout& m = nl_journal_layout(false);
    EXPECT_STREQ(page.data() + kJrStatus, "H");
    EXPECT_STREQ(page.data() + kJrPeriod, "") << "period 19 is stored blank";
    EXPECT_STREQ(page.data() + m.year_ind, "A");
    EXPECT_STREQ(page.data() + m.group_no, "GROUP00007");
    EXPECT_STREQ(page.data() + m.nl_code + 18 * nljrn_first_slot(), "AB-CD-EF");
    // The first page shows the line count of the whole journal, 25, even in the "sql" layout where
    // it holds ten lines itself.
    EXPECT_STREQ(page.data() + kJrLineCount, " 25");
    double debit, credit;
    std::memcpy(&debit, page.data() + kJrDebitTotal, 8);
    std::memcpy(&credit, page.data() + kJrCreditTotal, 8);
    // The totals are 182 and 156, and the credit total is kept as a positive number.
    EXPECT_DOUBLE_EQ(debit, 2 + 4 + 6 + 8 + 10 + 12 + 14 + 16 + 18 + 20 + 22 + 24 + 26);
    EXPECT_DOUBLE_EQ(credit, 2 + 4 + 6 + 8 + 10 + 12 + 14 + 16 + 18 + 20 + 22 + 24);
    std::string pages;
    // Pages are numbered without gaps from 0, so the first one missing ends the loop. Cutting the
    // key at 10 leaves the page part, blank for page 0 and "/001" for the next.
    for (int p = 0; ReadPage(journal, p, &page); ++p) {
      pages += std::string(page.data(), kJrKeyLength).substr(10) + ":" +
               std::string(page.data() + kJrTotalLines) + " ";
    }
    if (std::string(layout) == "sql") {
      EXPECT_EQ(pages, "    : 10 /001: 10 /002:  5 ");
    } else {
      EXPECT_EQ(pages, "    : 25 ");
    }
  }
  EXPECT_EQ(Register(), "000000042:G:generated|000000043:G:generated");
}

// Under DA0659, a purchase line in a foreign currency of a company whose
// base currency is not the ledger's is converted with the conversion record
// into the ledger's currency, whose rates become the line's base conversion
// (the line's rate 1, its operator blank); a line in the ledger's currency
// keeps rate 1 and "*".
TEST_P(JournalTest, SubLedgerLineTakesItsConversionRecordUnderTheEuroSwitch) {
  tptest::Features("DA0659");
  // The company's currency now differs from the ledger's, which SetUp left at GBP. Currency data
  // cached earlier is dropped before the new tables are filled.
  NlKey("BASECURR", "EUR");
  cur_cache_clear();
  tptest::CurrencyTables tables(tptest::Scheme::kOlder);
  tables.Currency("GBP", "Pounds", 2);
  tables.Currency("USD", "Dollars", 2);
  tables.Type("PE", "Period", "P");
  tables.Pair("GBP", "USD", "/", {26}, "PE");
  // At 2 dollars to the pound and operator "/", 100 USD becomes 100 / 2 = 50 GBP, which balances
  // the second line of -50 GBP.
  tables.Rate("GBP", 26, "USD", "PE", "", "05", 2.0);
  auto line = [](const char* currency, double trans) {
    PostingDetail d;
    d.code = "AB-CD-EF";
    d.reference = "REF1";
    d.date = "15/05/26";
    d.description = "Purchase";
    d.base = trans;
    d.origin = "PI";
    d.period = "05";
    d.trans = trans;
    d.posting_date = "14/05/26";
    d.currency = currency;
    d.curr_type = "PE";
    d.rate = 1;
    d.rate_kind = "O";
    return posting_detail_line(d);
  };
  std::ofstream(fw::rmc("work/failed.t")) << line("USD", 100.0) << line("GBP", -50.0);
  char journal[11] = "";
  ASSERT_EQ(nl_create_journal("work/failed.t", journal), 0);
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  char key[kJrKeyLength + 1];
  nljrn_page_key(journal, 0, key);
  ASSERT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 0, page.data(), x.data()), 1);
  const NlJournalLayout& m = nl_journal_layout(false);
  const int s = nljrn_first_slot();
  EXPECT_DOUBLE_EQ(Amount(page.data(), m.base_amount, s), 50.0);
  EXPECT_DOUBLE_EQ(Amount(page.data(), m.rate, s), 1.0);
  // Operators are two bytes apart, one character and its terminator, so the second line's is found
  // 2 bytes on.
  EXPECT_STREQ(page.data() + m.rate_op + 2 * s, "");
  EXPECT_DOUBLE_EQ(Amount(page.data(), m.base_amount, s + 1), -50.0);
  EXPECT_DOUBLE_EQ(Amount(page.data(), m.rate, s + 1), 1.0);
  EXPECT_STREQ(page.data() + m.rate_op + 2 * (s + 1), "*");
}

// A journal of several pages whose first page cannot take the journal's
// totals (the database refuses the rewrite) is reported as not made: its
// first page would show the totals of its first page alone.
TEST_P(JournalTest, FirstPageThatCannotTakeTheTotalsFailsTheJournal) {
  // This layout puts ten lines on a page, so the 12 lines below need a second page, and the first
  // has to be rewritten with the totals of both.
  tptest::NlSetting("layout = sql");
  fw::dbi_close(AOpen("nlfiles/nljrn.m", nullptr, fw::kOpenRead, nullptr, 1, 0));
  const std::string table = tptest::NlTable("nljrn.m");
  std::vector<std::string> ddl;
  if (GetParam() == tptest::Engine::kPostgres) {
    ddl.push_back(
        "CREATE OR REPLACE FUNCTION tp_refuse_update() RETURNS trigger LANGUAGE plpgsql AS "
        "'BEGIN RAISE EXCEPTION ''refused''; END'");
    // The trigger refuses updates and not inserts, so the pages themselves can be written and the
    // failure comes from the totals.
    ddl.push_back("CREATE TRIGGER tp_refuse BEFORE UPDATE ON " + table +
                  " FOR EACH ROW EXECUTE FUNCTION tp_refuse_update()");
  } else {
    ddl.push_back("CREATE TRIGGER tp_refuse BEFORE UPDATE ON " + table +
                  " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  std::string error;
  for (const std::string& sql : ddl) ASSERT_EQ(fw::db_exec_sql(sql, nullptr, &error), 0) << error;
  std::string text;
  for (int i = 0; i < 12; ++i) text += Detail("AB-CD-EF", i % 2 ? -5.0 : 5.0, "05");
  std::ofstream(fw::rmc("work/failed.t")) << text;
  char journal[11] = "";
  EXPECT_EQ(nl_create_journal("work/failed.t", journal), -1);
  // The caller gets no number for a journal that was not made.
  EXPECT_STREQ(journal, "");
}

// A journal made for a target company goes into that company's tables and
// takes that company's periods from its own system keys.
TEST_P(JournalTest, TargetCompanyJournalTakesItsOwnKeys) {
  tptest::TestCompany other(engine());
  ASSERT_TRUE(other.ok()) << other.error();
  const std::string main_dir = company().dir();
  const std::string other_dir = other.dir();
  // The main company is made current again because setting up a second one may have changed it;
  // the paths and files that follow rely on it.
  company().MakeCurrent();
  std::ofstream(main_dir + "/companies.conf")
      << "[MAIN]\ndirectory = " << main_dir << "\nmodules = ce nl\n"
      << "[OTHER]\ndirectory = " << other_dir << "\nmodules = ce nl\n";
  // The company list has just been written, so anything cached from before is dropped.
  company_dirs_reset_caches();
  // NlKey writes to the current company, so the other company's directory is set while its keys
  // are filled in.
  fw::set_company_dir(other_dir);
  for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"NLLASTJRN", "000000500 "}, {"NLSEQJRN", "NO"}, {"NLBASECURR", "GBP"},
           {"NLCURRTYPE", "PE"}, {"NLYEAR", "26"}, {"NLPERIOD", "09"}, {"LOCALDEC", "2"}}) {
    NlKey(k, v);
  }
  company().MakeCurrent();
  std::ofstream(fw::rmc("work/failed.t")) << Detail("AB-CD-EF", 5.0, "05")
                                          << Detail("AB-CD-EF", -5.0, "05");
  char target[16] = "OTHER";
  nl_target_company(target, 1);
  char journal[11] = "";
  // The result is kept and checked after the target is reset, because a failed ASSERT returns at
  // once and would leave the target set for later tests.
  const int result = nl_create_journal("work/failed.t", journal);
  nl_target_company(nullptr, 2);
  ASSERT_EQ(result, 0);
  // The number follows the other company's counter of 500; the main company's counter would have
  // given 42.
  EXPECT_STREQ(journal, "000000501 ");
  std::vector<char> page;
  EXPECT_FALSE(ReadPage(journal, 0, &page)) << "not in the current company";
  const int handle = fw::dbi_open((other_dir + "/nlfiles/nljrn.m").c_str(), fw::kOpenRead);
  ASSERT_GE(handle, 0);
  // The key is written out in full: the number padded to ten characters and four blanks for page
  // 0.
  char key[kMaxKeyLength + 1] = "000000501     ";
  std::vector<char> row(kNljrnRowLength);
  ASSERT_EQ(fw::dbi_read(handle, fw::kReadDirect, key, 1, 0, row.data(), kNljrnRowLength), 1);
  fw::dbi_close(handle);
  // 09 can come only from the other company's NLPERIOD, since both the main company's key and the
  // posting lines say 05.
  EXPECT_STREQ(row.data() + kJrCreatePeriod, "09");
  fw::db_end_of_run(true);
  company().MakeCurrent();
}

// Runs the tests once for each engine, which the trigger tests read through GetParam to choose
// their SQL.
INSTANTIATE_TEST_SUITE_P(Engines, JournalTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
