// Journal authorisation: entitlement by limit, expiry and manager chain, the
// authorisation of held journals (with the regeneration of inter-company
// control lines), the authorisation log, and the authoriser login with
// stored password hashes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/currency.h"
#include "foundation/currency_tables.h"
#include "foundation/features.h"
#include "foundation/scripted_keys.h"
#include "foundation/systemkeys.h"
#include "framework/browse_db.h"
#include "framework/db.h"
#include "framework/passwords.h"
#include "framework/report.h"
#include "framework/user.h"
#include "nominal/gen_text.h"
#include "nominal/ie_services.h"
#include "nominal/journal_register.h"
#include "nominal/nl_journal.h"
#include "nominal/nl_test_env.h"
#include "nominal/nliefunc.h"
#include "nominal/nluactfns.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

// A user activity row.
void UserRow(const char* user, const char* manager, const char* allow, double limit,
             const char* expiry = "") {
  // User and manager are blank-padded to ten characters. A limit of -1 means no limit, and a blank
  // expiry leaves the user entitled, as head shows in the cases below.
  tptest::Row row(kNluactRowLength);
  row.Padded(0, user, 10).Padded(10, manager, 10).Text(20, std::string("User ") + user);
  row.Text(96, allow).Padded(98, "", 10).Text(108, expiry).Double(136, limit);
  tptest::PutRow(kNluactTable, row);
}

// Sets up a small company: system keys, two nominal accounts, a few users linked by manager, and
// an open journal table. Tests write journals with Journal(), act on them by number and read the
// outcome back with State(), so a check sees what was stored and not what a call left in memory.
// Keys and user rows put by a test come on top of those of SetUp().
class AuthoriseTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    tptest::TableEnvTest::SetUp();
    // Pop-ups must not wait for a key here. Tests that script key strokes switch this off
    // themselves before the first prompt.
    fw::set_unattended(true);
    tptest::Features("DA0594");
    cur_cache_clear();
    // The structure 4-2 in NLCODESTR is the shape of the account codes used here, such as 1234-56.
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NLBASECURR", "GBP"}, {"BASECURR", "GBP"}, {"NLCODESTR", "4-2"}, {"NLCCSTR", ""},
             {"NLACSTR", ""}, {"NLYEAR", "26"}, {"NLPERIOD", "05"}, {"LOCALDEC", "2"},
             {"IE_INSTAL", "YES"}, {"PR_INSTAL", "NO"}, {"NLAUTO", "NO"}}) {
      tptest::NlKey(k, v);
    }
    tptest::CurrencyTables tables(tptest::Scheme::kOlder);
    tables.Currency("GBP", "Pounds", 2);
    // These two are the known accounts to start with, so a line coded 9999-99 is invalid.
    // Journal() uses one for the debit and the other for the credit.
    for (const char* code : {"1234-56", "1234-57"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    // clerk -> lead -> head -> head; boss has a limit of 500.00.
    UserRow("clerk", "lead", "y", 100);
    UserRow("lead", "head", "n", 0);
    UserRow("head", "head", "y", -1);
    UserRow("boss", "head", "y", 500);
    // Without a limit, but expired in 2020: the expiry alone must refuse him.
    UserRow("old", "head", "y", -1, "01/01/20");
    int sysdir = sysdir_handle(1, fw::kOpenRead);
    nl_files_open(sysdir, &ctx_, 1);
    // Opened for update because the helpers write journals through this handle as well as read
    // them.
    jrn_ = AOpen("nlfiles/nljrn.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(jrn_, 0);
  }
  void TearDown() override {
    // The tables are closed before the base fixture takes its environment down.
    fw::dbi_close(jrn_);
    nl_files_close(&ctx_);
    tptest::TableEnvTest::TearDown();
    // The variable goes first and the cache after it; otherwise the switches set by this test
    // would stay in force for the next one.
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
  }
  // Held journal `number` of one debit and one credit line, assigned to
  // `authoriser`.
  void Journal(const char* number, double debit, double credit, const char* authoriser,
               char status = 'H') {
    // Both buffers start as NULs, so every field not set below is blank: no authorising user, no
    // target company, no inter-company status.
    std::vector<char> page(kNljrnRowLength, '\0'), x(kNljrnExtLength, '\0');
    nljrn_page_key(number, 0, page.data());
    std::snprintf(page.data() + kJrPeriod, 3, "05");
    std::snprintf(page.data() + kJrTotalLines, 4, "%3d", 2);
    page[kJrStatus] = status;
    const NlJournalLayout& m = nl_journal_layout(false);
    // Line fields are arrays within the page. The first line sits in slot s, not necessarily slot
    // 0, so line i is found at 18 * (s + i) for its code and 8 * (s + i) for its amount.
    const int s = nljrn_first_slot();
    // A credit is negative on its line but positive in the journal's credit total. Journal("J2",
    // 10, 20, ...) stores lines of 10 and -20 with totals of 10 and 20, which do not balance.
    const double amounts[2] = {debit, -credit};
    for (int i = 0; i < 2; ++i) {
      std::snprintf(page.data() + m.nl_code + 18 * (s + i), 18, "%s", i ? "1234-57" : "1234-56");
      // The amount is copied as bytes because its offset in a character buffer need not be aligned
      // for a double.
      std::memcpy(page.data() + m.base_amount + 8 * (s + i), &amounts[i], 8);
    }
    std::memcpy(page.data() + kJrDebitTotal, &debit, 8);
    std::memcpy(page.data() + kJrCreditTotal, &credit, 8);
    jrn_x_put(x.data(), "authoriser", 9, authoriser);
    ASSERT_EQ(nljrn_writex(jrn_, page.data(), x.data()), 1);
  }
  // Status letter and the authorising user of journal `number`.
  std::string State(const char* number = "J1") {
    // The result reads status, slash, user. A NUL status is shown as a blank, so a held journal
    // gives "H/" and one authorised by head gives " /head".
    std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
    char key[kJrKeyLength + 1];
    nljrn_page_key(number, 0, key);
    // The fourth argument is 0 here because the row is not written back; the tests that go on to
    // rewrite a page read it with 1.
    EXPECT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 0, page.data(), x.data()), 1);
    return std::string(1, page[kJrStatus] ? page[kJrStatus] : ' ') + "/" +
           jrn_x_text(x.data(), "authorised_by", 9);
  }
  nl_valid_ctx ctx_{};
  int jrn_ = -1;
};

struct EntitlementCase {
  const char* name;
  const char* user;
  const char* assigned;
  double amount;
  int expected;
};

TEST_F(AuthoriseTest, EntitlementByLimitExpiryAndManagers) {
  // The limit is inclusive: 500.00 passes for boss and 500.01 does not. For another user's journal
  // the chain decides: clerk leads to lead and then head, so head may act for clerk. boss may not,
  // although 50 is within his limit. An assigned user without a row does not stop boss, who is
  // entitled by his own limit.
  const EntitlementCase cases[] = {
      {"own_limit", "boss", "boss", 500.00, -1},
      {"over_limit", "boss", "boss", 500.01, 0},
      {"no_limit", "head", "head", 1e9, -1},
      {"two_levels_up", "head", "clerk", 50, -1},
      {"subordinate", "clerk", "head", 50, 0},
      {"not_on_chain", "boss", "clerk", 50, 0},
      {"expired", "old", "old", 1, 0},
      {"no_row", "ghost", "ghost", 1, 0},
      // Not allowed to authorise: refused even as the assigned authoriser.
      {"not_allowed", "lead", "lead", 0, 0},
      {"assigned_unknown", "boss", "nobody", 10, -1},
  };
  tptest::ScopedSettingsEnv today("TALLYPORT_TODAY", "15/05/2026");
  for (const EntitlementCase& c : cases) {
    EXPECT_EQ(user_may_authorise_for(c.user, c.assigned, c.amount), c.expected) << c.name;
  }
  // For 200 the search passes clerk, whose limit is 100, and lead, who may not authorise, and ends
  // at head. For 50 clerk himself will do.
  EXPECT_EQ(nluact_find_authoriser("clerk", 200), "head");
  EXPECT_EQ(nluact_find_authoriser("clerk", 50), "clerk");
}

TEST_F(AuthoriseTest, AManagerCycleEnds) {
  // ann leads to bob, bob to cid and cid back to bob, so a walk that just followed managers would
  // never end. head is not on this chain and is refused. From bob nobody is allowed to authorise,
  // and the search answers cid, the last user before the chain repeats.
  UserRow("ann", "bob", "y", -1);
  UserRow("bob", "cid", "n", 0);
  UserRow("cid", "bob", "n", 0);
  EXPECT_EQ(user_may_authorise_for("head", "ann", 10), 0);
  EXPECT_EQ(nluact_find_authoriser("bob", 10), "cid");
}

TEST_F(AuthoriseTest, AuthoriseResults) {
  // Both totals are zero, so the journal balances, yet it is refused for having no value and stays
  // held.
  Journal("J0", 0, 0, "boss");
  EXPECT_EQ(journal_authorise("boss", "J0", &ctx_), kAuthNoValue);
  EXPECT_EQ(State("J0"), "H/");
  // One hundredth above boss's limit. head is boss's manager and has no limit, so the same journal
  // then passes under him.
  Journal("J1", 500.01, 500.01, "boss");
  EXPECT_EQ(journal_authorise("boss", "J1", &ctx_), kAuthNotEntitled);
  EXPECT_EQ(journal_authorise("head", "J1", &ctx_), kAuthOk);
  EXPECT_EQ(State("J1"), " /head");
  // Authorised already: no longer awaiting.
  EXPECT_EQ(journal_authorise("head", "J1", &ctx_), kAuthNotAwaiting);
  EXPECT_EQ(journal_authorise("head", "J9", &ctx_), kAuthNotFound);
  Journal("J2", 10, 20, "head");
  EXPECT_EQ(journal_authorise("head", "J2", &ctx_), kAuthNotBalanced);
  // A held journal with no authoriser assigned does not count as awaiting authorisation, even for
  // a user without a limit.
  Journal("J3", 10, 10, "");
  EXPECT_EQ(journal_authorise("head", "J3", &ctx_), kAuthNotAwaiting);
}

TEST_F(AuthoriseTest, AnInvalidLineIsRefused) {
  Journal("J1", 10, 10, "head");
  // The bad code is written into the stored page afterwards, since Journal() writes known
  // accounts. The totals still balance, so it is the line check that refuses, with 6, and the
  // journal stays held.
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  char key[kJrKeyLength + 1];
  nljrn_page_key("J1", 0, key);
  ASSERT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 1, page.data(), x.data()), 1);
  std::snprintf(page.data() + nl_journal_layout(false).nl_code + 18 * nljrn_first_slot(), 18,
                "9999-99");
  ASSERT_EQ(nljrn_rewritex(jrn_, page.data(), x.data()), 1);
  EXPECT_EQ(journal_authorise("head", "J1", &ctx_), 6);
  EXPECT_EQ(State(), "H/");
}

// Project and expense codes on line 1 of journal J1 (its project row).
void ProjectLine(const char* project, const char* expense) {
  // The project row has the same key as page 0 of the journal, and its codes sit in the same slot
  // as the line they belong to. A different slot would attach them to another line.
  tptest::Row prjx(kPrjxRowLength);
  char key[kJrKeyLength + 1];
  nljrn_page_key("J1", 0, key);
  prjx.Text(0, key);
  const int slot = nljrn_first_slot();
  prjx.Text(kPrjxProjectOffset + kPrjxCodeSize * slot, project);
  prjx.Text(kPrjxExpenseOffset + kPrjxCodeSize * slot, expense);
  tptest::PutRow(352, prjx);
}

TEST_F(AuthoriseTest, ProjectAndExpenseCodesOfTheLines) {
  tptest::NlKey("PR_INSTAL", "YES");
  tptest::Row project(745), expense(109);
  project.Text(0, "P1");
  expense.Text(0, "E1");
  tptest::PutRow(339, project);
  tptest::PutRow(335, expense);
  struct CodeCase {
    const char* name;
    const char* project;
    const char* expense;
    const char* access;  // access rules of the company
    int expected;
  };
  // The project is checked before the expense code. In project_refused the rule denies both P1 and
  // E1 and the answer is 8, not 10, so the refusal of an expense code needs a case with a blank
  // project.
  const CodeCase cases[] = {
      {"both_known", "P1", "E1", "", kAuthOk},
      {"no_codes", "", "", "", kAuthOk},
      {"unknown_project", "P9", "E1", "", 7},
      {"project_refused", "P1", "E1", "* 0 = no\n", 8},
      {"unknown_expense", "P1", "E9", "", 9},
      {"expense_refused", "", "E1", "* 0 = no\n", 10},
  };
  for (const CodeCase& c : cases) {
    Journal("J1", 10, 10, "head");
    ProjectLine(c.project, c.expense);
    {
      // The enclosing block closes the stream, so the rules are on disk before they are looked up.
      std::ofstream out(fw::company_dir() + "/access.conf");
      out << c.access;
    }
    // Rules read for an earlier case are remembered, so they must be dropped once the file has
    // changed, and again after it is removed.
    fw::forget_access_rules();
    EXPECT_EQ(jrn_line_checks("J1", &ctx_, "A"), c.expected) << c.name;
    // Mode "E" looks at nothing but the error flags.
    EXPECT_EQ(jrn_line_checks("J1", &ctx_, "E"), 0) << c.name;
    // A refusal found by the line checks must come out of the whole authorisation as the same
    // number and leave the journal held.
    if (c.expected != kAuthOk) {
      EXPECT_EQ(journal_authorise("head", "J1", &ctx_), c.expected) << c.name;
      EXPECT_EQ(State(), "H/") << c.name;
    }
    std::remove((fw::company_dir() + "/access.conf").c_str());
    fw::forget_access_rules();
    // Each case writes J1 anew, so its rows are cleared from the page, extension and project
    // tables first.
    for (const char* table : {"nljrn.m", "nljrnauth.m", "nljrnie.m", "prjx.m"}) {
      tptest::Sql("DELETE FROM " + tptest::NlTable(table));
    }
  }
}

// A general text of journal J1 whose key ends in `rest`, disputed with
// `reason` (blank: a text only).
void JournalText(const std::string& rest, const char* reason) {
  tptest::Row row(kGenTextRowLength);
  char key[kGenTextKeyLength + 1];
  // The key begins with a six-character and a ten-character field, so `rest` starts at offset 16.
  // A blank `rest` makes a text of the journal as a whole.
  std::snprintf(key, sizeof key, "%-6.6s%-10.10s%s", "NL001", "J1", rest.c_str());
  row.Padded(0, key, kGenTextKeyLength).Text(kGenTextLineAt, "some text");
  row.Text(kGenDisputeReasonAt, reason);
  tptest::PutRow(599, row);
}

TEST_F(AuthoriseTest, DisputesPreventOrWarn) {
  tptest::Features("DA0594,DA0583");
  Journal("J1", 10, 10, "head");
  // A text without a dispute is no dispute.
  JournalText("", "");
  EXPECT_EQ(jrn_has_dispute("J1"), 0);
  char line_key[32];
  std::snprintf(line_key, sizeof line_key, "%-10.10s%4d%-16.16s", "", nljrn_line_number(0, 2), "");
  JournalText(line_key, "01");
  EXPECT_EQ(jrn_has_dispute("J1"), -1);
  EXPECT_EQ(jrn_has_dispute("J2"), 0);
  std::vector<char> page(kNljrnRowLength, '\0');
  nljrn_page_key("J1", 0, page.data());
  EXPECT_EQ(jrn_line_has_dispute(page.data(), 2), -1);
  EXPECT_EQ(jrn_line_has_dispute(page.data(), 1), 0);

  tptest::NlKey("NLDISPACT", "PREVENT");
  EXPECT_EQ(journal_authorise("head", "J1", &ctx_), kAuthDisputed);
  EXPECT_EQ(State(), "H/");
  tptest::NlKey("NLDISPACT", "WARN");
  // WARN asks the user, so the scripted keys must be able to answer. <F1> at the warning gives the
  // same result as PREVENT, while <F9> goes on and authorises.
  fw::set_unattended(false);
  {
    tptest::ScriptedKeys keys({"<F1>", ""});
    EXPECT_EQ(journal_authorise("head", "J1", &ctx_), kAuthDisputed);
    EXPECT_TRUE(keys.Shows("Journal J1 is in dispute")) << keys.Transcript();
  }
  {
    tptest::ScriptedKeys keys({"<F9>"});
    EXPECT_EQ(journal_authorise("head", "J1", &ctx_), kAuthOk) << keys.Transcript();
  }
  EXPECT_EQ(State(), " /head");
  // Without the switch a dispute does not count.
  tptest::Features("DA0594");
  tptest::NlKey("NLDISPACT", "PREVENT");
  Journal("J2", 10, 10, "head");
  EXPECT_EQ(journal_authorise("head", "J2", &ctx_), kAuthOk);
}

TEST_F(AuthoriseTest, TheLogRecordsEachAttempt) {
  Journal("J1", 10, 10, "head");
  // The journal is assigned to head, and boss is not above him, so the first attempt fails with 0.
  // The second succeeds with -1. Both leave a line on the log.
  EXPECT_EQ(auth_log_print("boss", "J1"), 0);
  EXPECT_EQ(auth_log_print("head", "J1"), -1);
  // One detail line per attempt (the refusal's pop-up, unattended, is on
  // the run log too).
  EXPECT_EQ(RunLogLinesWith("J1         Not authorised"), 1);
  EXPECT_EQ(RunLogLinesWith("J1         Authorised"), 1);
  // A result number without a text of its own is still reported, with the number in it.
  EXPECT_EQ(auth_reason_text(77), "Unknown result 77");
}

TEST_F(AuthoriseTest, AuthorisingAnInterCompanyJournalGeneratesItsControlLines) {
  for (const char* code : {"4000-56", "5000-56", "4000-57", "5000-57"}) {
    tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
  }
  tptest::Row cont(113);
  cont.Text(0, "I").Text(11, "4000-??").Text(28, "5000-??");
  tptest::PutRow(299, cont);
  Journal("J1", 10, 10, "head");
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  char key[kJrKeyLength + 1];
  nljrn_page_key("J1", 0, key);
  ASSERT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 1, page.data(), x.data()), 1);
  // Journal() leaves the extension row without inter-company data, so the target company and
  // status are added to the stored row before authorising.
  jrn_x_put(x.data(), "orig_target_co", 4, "BBB");
  jrn_x_put(x.data(), "ie_status", 2, "S");
  ASSERT_EQ(nljrn_rewritex(jrn_, page.data(), x.data()), 1);
  EXPECT_EQ(journal_authorise("head", "J1", &ctx_), kAuthOk);
  EXPECT_EQ(State(), " /head");
  ASSERT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 0, page.data(), x.data()), 1);
  // The count field is three characters wide, so exactly three are copied before conversion. Two
  // entered lines and four generated ones make 6.
  EXPECT_EQ(std::atoi(std::string(page.data() + kJrTotalLines, 3).c_str()), 6);
  // Slot s + 2 is the third line, the first one after the two that were entered.
  EXPECT_EQ(jrn_x_letter(x.data(), nljrn_first_slot() + 2), 'B');
}

TEST_F(AuthoriseTest, BrowsesShowTheUsersWhoMayAuthorise) {
  fw::use_db_browse_source();
  tptest::ScopedSettingsEnv today("TALLYPORT_TODAY", "15/05/2026");
  fw::set_unattended(false);
  struct BrowseCase {
    const char* name;
    double amount;  // < 0: every user
    std::vector<std::string> keys;
    const char* chosen;
  };
  // The users come in name order: boss, clerk, head, lead, old. For 200 that leaves boss and head,
  // as clerk is over his limit, lead is not allowed and old has expired. For 600 boss drops out
  // too. With every user listed, one step down is clerk.
  const BrowseCase cases[] = {
      {"first_entitled", 200, {"<F9>"}, "boss"},
      {"second_entitled", 200, {"<DOWN>", "<F9>"}, "head"},
      {"over_the_limit", 600, {"<F9>"}, "head"},
      {"everyone", -1, {"<DOWN>", "<F9>"}, "clerk"},
      {"left", 200, {"<F1>"}, ""},
  };
  for (const BrowseCase& c : cases) {
    tptest::ScriptedKeys keys(c.keys);
    // Cleared for each case, so that leaving with <F1> must show a blank user and not the choice
    // of the case before.
    char user[16] = "";
    const int chosen =
        c.amount < 0 ? nluact_browse(user, 0) : nluact_browse_authorisers(user, c.amount);
    EXPECT_EQ(chosen, c.chosen[0] ? 1 : 0) << c.name << "\n" << keys.Transcript();
    EXPECT_STREQ(user, c.chosen) << c.name;
  }
}

TEST_F(AuthoriseTest, TheUserListIsChosenFirst) {
  fw::use_db_browse_source();
  fw::set_unattended(false);
  {
    // The activity records: their first user.
    tptest::ScriptedKeys keys({"1", "<F9>"});
    char user[16] = "";
    EXPECT_EQ(user_browse_choice(user), 1) << keys.Transcript();
    EXPECT_STREQ(user, "boss");
    EXPECT_TRUE(keys.Shows("Users of the system")) << keys.Transcript();
  }
  {
    // Leaving the choice of lists returns 0 and no user is filled in.
    tptest::ScriptedKeys keys({"<F1>"});
    char user[16] = "";
    EXPECT_EQ(user_browse_choice(user), 0);
    EXPECT_STREQ(user, "");
  }
}

// ---------------------------------------------------------------------------
// The journal defaults form

class JournalDefaultsTest : public AuthoriseTest {
 protected:
  // Page 0 and extension row of journal `number`.
  void Read(const char* number, std::vector<char>* page, std::vector<char>* x) {
    // Refilled on each call, so changes a form made to the buffers without storing them are gone
    // after a new Read().
    page->assign(kNljrnRowLength, '\0');
    x->assign(kNljrnExtLength, '\0');
    char key[kJrKeyLength + 1];
    nljrn_page_key(number, 0, key);
    ASSERT_EQ(nljrn_readx(jrn_, fw::kReadDirect, key, 0, page->data(), x->data()), 1);
  }
};

TEST_F(JournalDefaultsTest, AnAuthoriserIsChosenAndChecked) {
  tptest::ScopedSettingsEnv today("TALLYPORT_TODAY", "15/05/2026");
  fw::set_unattended(false);
  // No authoriser is assigned, so the form has to propose one from the user it is given and the
  // journal's value of 200.
  Journal("J1", 200, 200, "");
  std::vector<char> page, x;
  Read("J1", &page, &x);
  {
    // clerk may authorise 100 only: his chain's authoriser, head, is chosen.
    tptest::ScriptedKeys keys({"<F9>"});
    EXPECT_TRUE(ie_project_defaults("", page.data(), x.data(), &ctx_, "clerk", 0))
        << keys.Transcript();
  }
  EXPECT_EQ(jrn_x_text(x.data(), "authoriser", 9), "head");
  EXPECT_EQ(jrn_x_text(x.data(), "authoriser_name", 31), "User head");
  {
    // boss may authorise 200 himself; clerk is refused and blanked, then
    // head is accepted.
    Read("J1", &page, &x);
    // clerk is refused because 200 is over his limit of 100. The empty entry closes the message
    // before head is typed.
    tptest::ScriptedKeys keys({"clerk", "<F9>", "", "head", "<F9>"});
    EXPECT_TRUE(ie_project_defaults("", page.data(), x.data(), &ctx_, "boss", 0))
        << keys.Transcript();
    EXPECT_TRUE(keys.Shows("clerk may not authorise this journal")) << keys.Transcript();
    EXPECT_EQ(jrn_x_text(x.data(), "authoriser", 9), "head");
  }
  {
    Read("J1", &page, &x);
    tptest::ScriptedKeys keys({"<F1>"});
    EXPECT_FALSE(ie_project_defaults("", page.data(), x.data(), &ctx_, "boss", 0));
    // Leaving the form returns false, but the proposed authoriser has already been put in the
    // caller's buffer. A caller must go by the return value before using it.
    EXPECT_EQ(jrn_x_text(x.data(), "authoriser", 9), "boss");
  }
  {
    tptest::ScriptedKeys keys({"<F9>"});
    // <F9> takes head, whom clerk's chain gives for 200, although boss comes first in the browse
    // of users entitled to that amount. <F1> keeps the user passed in.
    EXPECT_EQ(authoriser_pick("clerk", 200), "head") << keys.Transcript();
  }
  {
    tptest::ScriptedKeys keys({"<F1>"});
    EXPECT_EQ(authoriser_pick("clerk", 200), "clerk");
  }
}

TEST_F(JournalDefaultsTest, F8WithdrawsAnAuthorisation) {
  tptest::ScopedSettingsEnv today("TALLYPORT_TODAY", "15/05/2026");
  Journal("J1", 50, 50, "clerk");
  // Assigned to clerk but authorised by head, so withdrawing has to weigh both the assigned user's
  // chain and an authorisation already given.
  ASSERT_EQ(journal_authorise("head", "J1", &ctx_), kAuthOk);
  std::vector<char> page, x;
  Read("J1", &page, &x);
  fw::set_unattended(false);
  {
    // boss is not on clerk's chain: he may not withdraw it.
    tptest::ScriptedKeys keys({"<F8>", "", "<F1>"});
    EXPECT_FALSE(ie_project_defaults("", page.data(), x.data(), &ctx_, "boss", 0));
    EXPECT_TRUE(keys.Shows("You may not withdraw")) << keys.Transcript();
  }
  EXPECT_EQ(State(), " /head");
  {
    // head withdraws it; the form then offers the fields again.
    tptest::ScriptedKeys keys({"<F8>", "<F1>"});
    // The result is false because the form is left by <F1>, yet the withdrawal was already stored
    // by <F8>, as the state read back below shows.
    EXPECT_FALSE(ie_project_defaults("", page.data(), x.data(), &ctx_, "head", 0))
        << keys.Transcript();
  }
  EXPECT_EQ(State(), "H/");
  // Read from the table again to see what the withdrawal stored: the user who withdrew is the
  // modifier and the date of authorisation is blank.
  Read("J1", &page, &x);
  EXPECT_EQ(jrn_x_text(x.data(), "modifier", 9), "head");
  EXPECT_EQ(jrn_x_text(x.data(), "auth_date", 9), "");
  EXPECT_EQ(jrn_awaiting_auth("J1"), -1);
  // The journal is awaiting authorisation again, and clerk, its assigned authoriser, may pass 50
  // within his limit of 100.
  EXPECT_EQ(journal_authorise("clerk", "J1", &ctx_), kAuthOk);
}

TEST_F(JournalDefaultsTest, InterCompanyDefaultsAreChecked) {
  tptest::Features("DA0594 DA0582");
  tptest::NlKey("PR_INSTAL", "YES");
  tptest::ScopedSettingsEnv today("TALLYPORT_TODAY", "15/05/2026");
  tptest::Row project(745);
  project.Text(0, "P1");
  tptest::PutRow(339, project);
  Journal("J1", 50, 50, "head");
  std::vector<char> page, x;
  Read("J1", &page, &x);
  // `field` names the field at fault, which tells the form where to go back to.
  jrn_x_put(x.data(), "def_post_code", 17, "9999-99");
  std::string field;
  EXPECT_FALSE(jrn_defaults_valid(page.data(), x.data(), &ctx_, &field));
  EXPECT_EQ(field, "def_post_code");
  jrn_x_put(x.data(), "def_post_code", 17, "1234-56");
  // Both codes exist, but a default posting code and a default project exclude each other, and the
  // posting code is the one named. Once it is blanked, the project alone is accepted.
  jrn_x_put(x.data(), "def_project", 21, "P1");
  EXPECT_FALSE(jrn_defaults_valid(page.data(), x.data(), &ctx_, &field));
  EXPECT_EQ(field, "def_post_code");
  jrn_x_put(x.data(), "def_post_code", 17, "");
  EXPECT_TRUE(jrn_defaults_valid(page.data(), x.data(), &ctx_, &field));
  jrn_x_put(x.data(), "def_project", 21, "P9");
  EXPECT_FALSE(jrn_defaults_valid(page.data(), x.data(), &ctx_, &field));
  EXPECT_EQ(field, "def_project");
  fw::set_unattended(false);
  // On the form: the unknown project is refused and blanked, then a valid
  // expense-free posting code is accepted.
  tptest::ScriptedKeys keys({"head", "P9", "", "", "<F9>", "", "", "", "1234-56", "<F9>"});
  // Clears the P9 put in for the check above, so the refusal on the form comes from the code typed
  // there.
  jrn_x_put(x.data(), "def_project", 21, "");
  EXPECT_TRUE(ie_project_defaults("", page.data(), x.data(), &ctx_, "head", 0))
      << keys.Transcript();
  EXPECT_TRUE(keys.Shows("Project P9 does not exist")) << keys.Transcript();
  EXPECT_EQ(jrn_x_text(x.data(), "def_project", 21), "");
  EXPECT_EQ(jrn_x_text(x.data(), "def_post_code", 17), "1234-56");
}

// ---------------------------------------------------------------------------
// Login

class AuthLoginTest : public AuthoriseTest {};

struct LoginCase {
  const char* name;
  std::vector<std::string> keys;
  const char* expected;
};

TEST_F(AuthLoginTest, LoginAsAnotherUserNeedsHisPassword) {
  tptest::ScopedSettingsEnv user("TALLYPORT_USER", "clerk");
  std::string error;
  // boss is the one user given a password. head has an activity row but no stored password.
  ASSERT_TRUE(fw::password_set(kNluactPasswords, "boss", "s3cret pass", &error)) << error;
  // An expected blank means that nobody was logged in. The user named by the environment may
  // continue as himself without a password; another user must give one, and having none stored is
  // a refusal, not a free pass. After a wrong password the user name is still in the field, so
  // <F9> alone asks again.
  const LoginCase cases[] = {
      {"self_without_password", {"<F9>"}, "clerk"},
      {"right_password", {"boss", "<F9>", "s3cret pass"}, "boss"},
      {"wrong_then_right", {"boss", "<F9>", "nope", "", "<F9>", "s3cret pass"}, "boss"},
      {"no_stored_password", {"head", "<F9>", "", "", "<F1>"}, ""},
      {"unknown_user", {"ghost", "<F9>", "", "<F1>"}, ""},
      {"left", {"<F1>"}, ""},
  };
  for (const LoginCase& c : cases) {
    tptest::ScriptedKeys keys(c.keys);
    fw::set_unattended(false);
    EXPECT_EQ(auth_login(0), c.expected) << c.name << "\n" << keys.Transcript();
  }
  // The skip flag takes the framework user's own row at once.
  EXPECT_EQ(auth_login(1), "clerk");
}

TEST_F(AuthLoginTest, TheFourthWrongPasswordEndsTheLogin) {
  tptest::ScopedSettingsEnv user("TALLYPORT_USER", "clerk");
  std::string error;
  ASSERT_TRUE(fw::password_set(kNluactPasswords, "boss", "right", &error)) << error;
  std::vector<std::string> keys;
  // One attempt uses four entries: the user, <F9>, the wrong password and an empty one that closes
  // the message.
  for (int i = 0; i < 4; ++i) {
    for (const char* k : {"boss", "<F9>", "wrong", ""}) keys.push_back(k);
  }
  keys.push_back("");  // the "too many" box
  // The right password follows the fourth failure and must make no difference: the login has ended
  // and returns blank.
  keys.push_back("boss");
  keys.push_back("<F9>");
  keys.push_back("right");
  tptest::ScriptedKeys script(keys);
  fw::set_unattended(false);
  EXPECT_EQ(auth_login(0), "");
  EXPECT_TRUE(script.Shows("Too many wrong passwords")) << script.Transcript();
  // Nothing of a password reaches the transcript.
  EXPECT_EQ(script.Transcript().find("wrong\n"), std::string::npos);
}

TEST_F(AuthLoginTest, PasswordsAreStoredAsSaltedHashesOnly) {
  std::string error;
  ASSERT_TRUE(fw::password_set(kNluactPasswords, "boss", "s3cret", &error)) << error;
  ASSERT_TRUE(fw::password_set(kNluactPasswords, "head", "s3cret", &error)) << error;
  // Ordered by user, the two hashes come back with '|' between them, boss's first. Both users have
  // the same password, so equal halves would mean that no salt was used.
  const std::string stored = tptest::Sql("SELECT pw_hash FROM \"" +
                                         fw::db_table_name("nlfiles/nluapw.m") +
                                         "\" ORDER BY user_id");
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  const size_t split = stored.find('|');
  ASSERT_NE(split, std::string::npos);
  EXPECT_NE(stored.substr(0, split), stored.substr(split + 1));  // salted
  // The check tells three results apart: 1 for a match, 0 for a wrong password, case included, and
  // -1 for a user with none stored.
  EXPECT_EQ(fw::password_check(kNluactPasswords, "boss", "s3cret"), 1);
  EXPECT_EQ(fw::password_check(kNluactPasswords, "boss", "S3cret"), 0);
  EXPECT_EQ(fw::password_check(kNluactPasswords, "lead", "s3cret"), -1);
  // The activity row's password column stays blank.
  EXPECT_EQ(tptest::Sql("SELECT count(*) FROM " + tptest::NlTable("nluact.m") +
                        " WHERE trim(password) <> ''"),
            "0");
  // Setting a blank password removes the stored one: the old password then gives -1, not 0.
  ASSERT_TRUE(fw::password_set(kNluactPasswords, "boss", "", &error)) << error;
  EXPECT_EQ(fw::password_check(kNluactPasswords, "boss", "s3cret"), -1);
}

}  // namespace
}  // namespace tp
