// Feature predicates: numbered switches under each cache protocol, the
// system-key and database predicates, combinations, rule checks and wrappers.
#include "foundation/features.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "scripted_keys.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::AbortText;
using tptest::Msg;

// Gives each test a run that starts with no switch installed and no remembered answer. The
// predicates keep answers from one call to the next, beyond the life of a test object, so without
// the reset a test would see what an earlier one asked.
class FeaturesTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    TableEnvTest::SetUp();
    features_reset_caches();
    Install("");
  }
  void TearDown() override {
    unsetenv("TALLYPORT_FEATURES");
    TableEnvTest::TearDown();
  }

  // Makes `list` ("DA0370 DA0417") the installed numbered switches.
  static void Install(const std::string& list) {
    // An empty list is stored as one blank: the variable then stays set and non-empty but names no
    // switch. That differs from an unset variable, for which the list in the settings file counts,
    // as SwitchAnswersAreKeptForTheRun shows.
    setenv("TALLYPORT_FEATURES", list.empty() ? " " : list.c_str(), 1);
  }
  static void Set(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0);
  }
};

TEST_F(FeaturesTest, ProjectInstalledAsksTheDigitsOfTheName) {
  // DA0000 is in the list so that a name without digits has a number 0 to find, and DA0037 so that
  // DA37 has 37 to find. DA03701 passes through its characters 3 to 6, 0370, which the list holds.
  Install("DA0370 DA0037 DA0000");
  struct Case {
    const char* name;
    int answer;
  };
  const Case cases[] = {
      {"DA0370", 1},  {"DA0371", 0}, {"DA37", 1},  // four characters: the two digits present
      {"DA", 1},                                   // no digits: number 0
      {"DAxxxx", 1},                               // no digits: number 0
      {"DA03701", 1},                              // only characters 3 to 6 count
  };
  for (const Case& c : cases) {
    *fw::Geterrcode() = -4;
    EXPECT_EQ(project_installed(c.name), c.answer) << c.name;
    EXPECT_EQ(*fw::Geterrcode(), -4) << c.name << ": the status cell is kept";
  }
  Install("DA0370");
  EXPECT_EQ(project_installed("DA"), 0);
}

// A switch's answer is kept for the run: a list changed in the settings file
// is seen after the end of the run forgets the answers; a list changed in
// the environment is seen at once.
TEST_F(FeaturesTest, SwitchAnswersAreKeptForTheRun) {
  unsetenv("TALLYPORT_FEATURES");
  const std::string conf = fw::company_dir() + "/tallyport.conf";
  const auto saved = fw::read_conf_file(conf);
  auto values = saved;
  values["features"] = "DA0370";
  ASSERT_TRUE(fw::write_conf_file(conf, values));
  fw::set_company_dir(fw::company_dir());  // the settings file read again
  features_reset_caches();
  EXPECT_EQ(project_installed("DA0370"), 1);
  values["features"] = "DA0383";
  ASSERT_TRUE(fw::write_conf_file(conf, values));
  fw::set_company_dir(fw::company_dir());  // the settings file read again
  // The file names just DA0383 by now, so this 1 has to be the remembered answer; reading the
  // settings again does not forget it.
  EXPECT_EQ(project_installed("DA0370"), 1);
  features_reset_caches();  // the end of the run
  EXPECT_EQ(project_installed("DA0370"), 0);
  EXPECT_EQ(project_installed("DA0383"), 1);
  // No reset follows this change, yet both answers turn over. DA0383 is still in the settings file
  // but answers 0, which shows that the environment list replaces the file's list and is not added
  // to it.
  Install("DA0370");
  EXPECT_EQ(project_installed("DA0370"), 1);
  EXPECT_EQ(project_installed("DA0383"), 0);
  ASSERT_TRUE(fw::write_conf_file(conf, saved));
  fw::set_company_dir(fw::company_dir());  // the settings file read again
  features_reset_caches();
}

// Every way of changing the environment is seen by the next question, also
// when other variables are added or removed around the switch list.
TEST_F(FeaturesTest, EnvironmentChangesAreSeenAtOnce) {
  unsetenv("TP_FEATURES_TEST_A");
  unsetenv("TP_FEATURES_TEST_B");
  struct Step {
    const char* what;
    void (*change)();
    int answer;  // of DA0370 afterwards
  };
  // The order counts, since a step starts from the environment the one before left.
  // TP_FEATURES_TEST_A, for instance, is added in the second step and taken out in the seventh,
  // and in those two steps the switch list itself is not touched.
  const Step steps[] = {
      {"set", [] { setenv("TALLYPORT_FEATURES", "DA0370", 1); }, 1},
      {"another set after it", [] { setenv("TP_FEATURES_TEST_A", "1", 1); }, 1},
      {"changed in place", [] { setenv("TALLYPORT_FEATURES", "DA0383", 1); }, 0},
      {"back to an earlier value", [] { setenv("TALLYPORT_FEATURES", "DA0370", 1); }, 1},
      {"removed", [] { unsetenv("TALLYPORT_FEATURES"); }, 0},
      {"set again last", [] { setenv("TALLYPORT_FEATURES", "DA0370", 1); }, 1},
      {"an earlier one removed", [] { unsetenv("TP_FEATURES_TEST_A"); }, 1},
      {"removed again", [] { unsetenv("TALLYPORT_FEATURES"); }, 0},
      {"another removed and this one added",
       [] {
         setenv("TP_FEATURES_TEST_B", "1", 1);
         unsetenv("TP_FEATURES_TEST_B");
         setenv("TALLYPORT_FEATURES", "DA0370", 1);
       },
       1},
      {"another added and this one removed",
       [] {
         // One variable is added while the list goes, so the environment has as many entries as
         // before; a check that compared just their number would miss the change.
         setenv("TP_FEATURES_TEST_B", "1", 1);
         unsetenv("TALLYPORT_FEATURES");
       },
       0},
      {"added behind another", [] { setenv("TALLYPORT_FEATURES", "DA0417 DA0370", 1); }, 1},
  };
  features_reset_caches();
  unsetenv("TALLYPORT_FEATURES");
  EXPECT_EQ(project_installed("DA0370"), 0);
  for (const Step& s : steps) {
    s.change();
    EXPECT_EQ(project_installed("DA0370"), s.answer) << s.what;
    EXPECT_EQ(project_installed("DA0370"), s.answer) << s.what << ", asked again";
  }
  unsetenv("TP_FEATURES_TEST_B");
}

// How a numbered predicate's cache behaves.
enum class Protocol {
  kEveryCall,  // follows the register at every call
  kPositive,   // asked again while positive; a zero answer is kept
  kOnce,       // the first answer is kept, whatever it is
};

struct SwitchCase {
  const char* name;
  int (*predicate)();
  const char* number;  // the switch it asks
  Protocol protocol;
};

const SwitchCase kSwitchCases[] = {
    {"da0199", using_da0199, "DA0199", Protocol::kEveryCall},
    {"da0684", using_da0684, "DA0684", Protocol::kEveryCall},
    {"da1000", using_da1000, "DA1000", Protocol::kEveryCall},
    {"da1046", using_da1046, "DA1046", Protocol::kEveryCall},
    {"da0848_raw", using_da0848_raw, "DA0848", Protocol::kEveryCall},
    {"da0848", using_da0848, "DA0848", Protocol::kEveryCall},
    {"da0848_w", using_da0848_w, "DA0848", Protocol::kEveryCall},
    {"da0167", using_da0167, "DA0167", Protocol::kPositive},
    {"da0370", using_da0370, "DA0370", Protocol::kPositive},
    {"da0669", using_da0669, "DA0669", Protocol::kPositive},
    {"da0512_w", using_da0512_w, "DA0512", Protocol::kPositive},
    {"da0526_w", using_da0526_w, "DA0526", Protocol::kPositive},
    {"da0551_w", using_da0551_w, "DA0551", Protocol::kPositive},
    {"da0326", using_da0326, "DA0326", Protocol::kOnce},
    {"da0534_w", using_da0534_w, "DA0534", Protocol::kOnce},
    {"da0235", using_da0235, "DA0235", Protocol::kOnce},
    {"da0658", using_da0658, "DA0658", Protocol::kOnce},
    {"da0536", using_da0536, "DA0536", Protocol::kOnce},
    {"da0683", using_da0683, "DA0683", Protocol::kOnce},
    {"da0262_0526_0615", using_da0262_0526_0615, "DA0615", Protocol::kOnce},
};

// Installed, removed, installed again: what each protocol answers.
TEST_F(FeaturesTest, NumberedPredicatesFollowTheirCacheProtocol) {
  for (const SwitchCase& c : kSwitchCases) {
    SCOPED_TRACE(c.name);
    features_reset_caches();
    Install(c.number);
    EXPECT_EQ(c.predicate(), 1) << "installed";
    Install("");
    const int removed = c.predicate();
    // The switch comes back after the question that found it missing. That order separates the
    // protocols: kEveryCall gives 1, 0, 1 over the three calls, kPositive 1, 0, 0 and kOnce 1, 1,
    // 1.
    Install(c.number);
    const int again = c.predicate();
    switch (c.protocol) {
      case Protocol::kEveryCall:
        EXPECT_EQ(removed, 0);
        EXPECT_EQ(again, 1);
        break;
      case Protocol::kPositive:
        EXPECT_EQ(removed, 0) << "a positive answer is asked again";
        EXPECT_EQ(again, 0) << "a zero answer is asked once";
        break;
      case Protocol::kOnce:
        EXPECT_EQ(removed, 1) << "the first answer is kept";
        EXPECT_EQ(again, 1);
        break;
    }
  }
}

// A zero first answer: kept by every cached protocol.
TEST_F(FeaturesTest, NumberedPredicatesKeepAZeroFirstAnswer) {
  for (const SwitchCase& c : kSwitchCases) {
    SCOPED_TRACE(c.name);
    features_reset_caches();
    Install("");
    EXPECT_EQ(c.predicate(), 0);
    Install(c.number);
    // Here kPositive and kOnce cannot be told apart: both hold on to the first zero, so installing
    // the switch afterwards changes the answer of the kEveryCall rows alone.
    EXPECT_EQ(c.predicate(), c.protocol == Protocol::kEveryCall ? 1 : 0);
  }
}

TEST_F(FeaturesTest, CellsGoBackToTheirSentinelsWhenTheRunEnds) {
  Install("DA0326");
  EXPECT_EQ(using_da0326(), 1);
  Install("");
  EXPECT_EQ(using_da0326(), 1);
  // The answers are dropped here by ending the run, without a direct call of
  // features_reset_caches, so this also checks that the end of a run reaches them.
  tptest::EndRun();
  EXPECT_EQ(using_da0326(), 0);
}

// Combinations answered from fresh caches.
struct CombinationCase {
  const char* name;
  int (*predicate)();
  const char* installed;
  int answer;
};

// Each predicate has a row that holds and one that fails. Some failing rows install the switch of
// a similar predicate: DA0938 must not satisfy using_da0838_or_0789, nor DA0838
// using_da0938_or_0789. The row of using_da0525_and_0460 with DA0417 gives 0 although both named
// switches are there, because the refusal of DA0460 beside DA0417 carries over.
const CombinationCase kCombinationCases[] = {
    {"da0361_and_0370", using_da0361_and_0370, "DA0361 DA0370", 1},
    {"da0361_and_0370", using_da0361_and_0370, "DA0361", 0},
    {"da0361_and_0370", using_da0361_and_0370, "DA0370", 0},
    {"da0477_and_0417", using_da0477_and_0417, "DA0477 DA0417", 1},
    {"da0477_and_0417", using_da0477_and_0417, "DA0477", 0},
    {"da0460_unless_0417", using_da0460_unless_0417, "DA0460", 1},
    {"da0460_unless_0417", using_da0460_unless_0417, "DA0460 DA0417", 0},
    {"da0525_and_0460", using_da0525_and_0460, "DA0460 DA0525", 1},
    {"da0525_and_0460", using_da0525_and_0460, "DA0460 DA0525 DA0417", 0},
    {"da0525_and_0460", using_da0525_and_0460, "DA0525", 0},
    {"da0262_0526_0615", using_da0262_0526_0615, "DA0262", 1},
    {"da0262_0526_0615", using_da0262_0526_0615, "", 0},
    {"da0746_and_0820", using_da0746_and_0820, "DA0746 DA0820", 1},
    {"da0746_and_0820", using_da0746_and_0820, "DA0820", 0},
    {"da0813_and_0659", using_da0813_and_0659, "DA0813 DA0659", 1},
    {"da0813_and_0659", using_da0813_and_0659, "DA0813", 0},
    {"da0814_and_0659", using_da0814_and_0659, "DA0814 DA0659", 1},
    {"da0814_and_0659", using_da0814_and_0659, "DA0659", 0},
    {"da0838_or_0789", using_da0838_or_0789, "DA0789", 1},
    {"da0838_or_0789", using_da0838_or_0789, "DA0838", 1},
    {"da0838_or_0789", using_da0838_or_0789, "DA0938", 0},
    {"da0938_or_0789", using_da0938_or_0789, "DA0938", 1},
    {"da0938_or_0789", using_da0938_or_0789, "DA0838", 0},
    {"da0514_and_0864", using_da0514_and_0864, "DA0514 DA0864", 1},
    {"da0514_and_0864", using_da0514_and_0864, "DA0864", 0},
    {"da0403_0533_0534", using_da0403_0533_0534, "DA0534", 1},
    {"da0403_0533_0534", using_da0403_0533_0534, "DA0533", 1},
    {"da0403_0533_0534", using_da0403_0533_0534, "DA0501", 0},
    {"da0403_or_0501", using_da0403_or_0501, "DA0501", 1},
    {"da0403_or_0501", using_da0403_or_0501, "DA0533", 0},
};

TEST_F(FeaturesTest, Combinations) {
  for (const CombinationCase& c : kCombinationCases) {
    SCOPED_TRACE(std::string(c.name) + " with \"" + c.installed + "\"");
    features_reset_caches();
    Install(c.installed);
    EXPECT_EQ(c.predicate(), c.answer);
  }
}

TEST_F(FeaturesTest, Da0460IsRefusedWhileDa0417HoldsWhateverItsCell) {
  Install("DA0460 DA0417");
  EXPECT_EQ(using_da0460_unless_0417(), 0);
  Install("DA0460");
  EXPECT_EQ(using_da0460_unless_0417(), 1);  // DA0417 was asked again: no longer installed
  // With the zero of DA0417 kept, DA0417 no longer refuses anything; the 0 comes from DA0460,
  // which has left the list and is asked again because its last answer was positive.
  Install("DA0417");
  EXPECT_EQ(using_da0460_unless_0417(), 0);  // DA0417 answered zero once: kept
}

TEST_F(FeaturesTest, Da0331IsNeverInForceInModuleVl) {
  Install("DA0331");
  fw::setapp("nl", "journal");
  EXPECT_EQ(using_da0331_unless_vl(), 1);
  fw::setapp("vl", "ledger");
  // The 0 given in vl must not be remembered. The list does not change and the caches are not
  // reset, yet the answer goes 1, 0, 1 with the module, so the module has to be looked at apart
  // from the kept answer of the switch.
  EXPECT_EQ(using_da0331_unless_vl(), 0);
  fw::setapp("nl", "journal");
  EXPECT_EQ(using_da0331_unless_vl(), 1);
}

TEST_F(FeaturesTest, Da0262ChainAsksAllThreeOnceThenAnswersFromItsCell) {
  Install("DA0615");
  EXPECT_EQ(using_da0262_0526_0615(), 1);
  Install("DA0262 DA0526");
  EXPECT_EQ(using_da0262_0526_0615(), 1);
  Install("");
  EXPECT_EQ(using_da0262_0526_0615(), 1);
}

TEST_F(FeaturesTest, RuleChecksStopTheProgram) {
  Install("DA0421");
  // DA0421 alone is the forbidden case and ends in an abort with the message text. DA0383 alone is
  // allowed and gives 0; both together give -1. The list then changes three times with no reset,
  // so the rule is judged on the current list.
  EXPECT_EQ(AbortText([] { using_da0421_and_0383(); }), Msg("need_421_and_383"));
  Install("DA0383");
  EXPECT_EQ(using_da0421_and_0383(), 0);
  Install("DA0383 DA0421");
  EXPECT_EQ(using_da0421_and_0383(), -1);
  Install("");
  EXPECT_EQ(using_da0421_and_0383(), 0);

  Install("DA0619 DA0514");
  EXPECT_EQ(AbortText([] { using_da0619_guarded(); }), Msg("da0514_da619_not_tog"));
  // DA0514 was installed during the first question, so the caches are emptied before the same
  // predicate is asked about DA0619 alone. Its yes is 1, where using_da0421_and_0383 says -1; the
  // tests therefore compare exact values.
  features_reset_caches();
  Install("DA0619");
  EXPECT_EQ(using_da0619_guarded(), 1);
}

struct GuardCase {
  const char* name;
  int (*predicate)();
  const char* installed;
  int answer;
  const char* popup;  // message id shown, or null
};

// DA0277 needs DA0282 beside it, while DA0282 must stand without DA0514 and DA0619. The row
// da0282_with_0514 installs all three yet expects just the DA0514 message, which fixes the order:
// DA0514 is checked before DA0619, and the first clash ends the check.
const GuardCase kGuardCases[] = {
    {"da0277_alone", using_da0277_guarded, "DA0277", 0, "need_282_for_277"},
    {"da0277_with_0282", using_da0277_guarded, "DA0277 DA0282", -1, nullptr},
    {"da0277_absent", using_da0277_guarded, "DA0282", 0, nullptr},
    {"da0282_alone", using_da0282_guarded, "DA0282", -1, nullptr},
    {"da0282_with_0514", using_da0282_guarded, "DA0282 DA0514 DA0619", 0, "not_282_and_514"},
    {"da0282_with_0619", using_da0282_guarded, "DA0282 DA0619", 0, "not_282_and_619"},
    {"da0282_absent", using_da0282_guarded, "DA0514", 0, nullptr},
};

TEST_F(FeaturesTest, GuardsAnswerAndWarn) {
  for (const GuardCase& c : kGuardCases) {
    SCOPED_TRACE(c.name);
    Install(c.installed);
    tptest::ScriptedKeys keys({"<ENTER>"});
    EXPECT_EQ(c.predicate(), c.answer);
    // Every row is checked against all three texts, so a wrong or second pop-up fails, and a row
    // without a message must show none of them.
    for (const char* id : {"need_282_for_277", "not_282_and_514", "not_282_and_619"}) {
      const bool wanted = c.popup != nullptr && std::strcmp(c.popup, id) == 0;
      EXPECT_EQ(keys.Shows(Msg(id)), wanted) << id;
    }
  }
}

TEST_F(FeaturesTest, SystemKeyPredicates) {
  // None of the rows has been written yet, and a missing row counts as no. The same predicates are
  // asked again further down without a reset, so these zeros are not kept.
  EXPECT_EQ(using_rb(), 0);
  EXPECT_EQ(using_isuk2001(), 0);
  EXPECT_EQ(using_plabcanal(), 0);
  EXPECT_EQ(using_cbtrhist(), 0);
  EXPECT_EQ(using_india(), 0);
  Set("RB_INSTAL", "YES");
  Set("ISUK2001", "YES");
  Set("PLABCANAL", "YES");
  Set("CBTRHIST", "yes");  // "YES" exactly
  Set("LEGALPAPER", "INDIA");
  *fw::Geterrcode() = -4;
  EXPECT_EQ(using_rb(), -1);
  EXPECT_EQ(using_isuk2001(), -1);
  EXPECT_EQ(using_plabcanal(), -1);
  EXPECT_EQ(using_cbtrhist(), 0);
  EXPECT_EQ(using_india(), 1);
  EXPECT_EQ(*fw::Geterrcode(), -4);

  EXPECT_EQ(using_op_partrel(), 0);
  Set("OPPARTREL", "YES");
  EXPECT_EQ(using_op_partrel(), 0);
  Set("OP_INSTAL", "YES");
  EXPECT_EQ(using_op_partrel(), 1);

  EXPECT_EQ(using_ie(), 0);
  Set("IE_INSTAL", "YES");
  EXPECT_EQ(using_ie(), 0);
  Install("DA0582");
  EXPECT_EQ(using_ie(), 1);
}

// The cheque-layout row: missing, another value, "YES"; each from a fresh run.
TEST_F(FeaturesTest, ChequeLayoutTellsAMissingRowFromAnotherValue) {
  *fw::Geterrcode() = -4;
  // using_cheqlayout has three answers: 1 for a missing row, 2 for YES and 0 for another value.
  // using_cheqlayout_yes reduces them to a yes or no, so the missing row gives 1 from the first
  // and 0 from the second.
  EXPECT_EQ(using_cheqlayout(), 1);
  EXPECT_EQ(using_cheqlayout_yes(), 0);
  EXPECT_EQ(*fw::Geterrcode(), -4);
  Set("CHEQLAYOUT", "YES");
  EXPECT_EQ(using_cheqlayout(), 1) << "kept for the run";
  features_reset_caches();
  EXPECT_EQ(using_cheqlayout(), 2);
  EXPECT_EQ(using_cheqlayout_yes(), 1);
  Set("CHEQLAYOUT", "NO");
  features_reset_caches();
  EXPECT_EQ(using_cheqlayout(), 0);
  EXPECT_EQ(using_cheqlayout_yes(), 0);
}

TEST_F(FeaturesTest, LegalPaperType) {
  EXPECT_EQ(legal_paper_type(), 0) << "missing row";
  // The value has to match in full and in case: invoice and INVOICES both give 0. INDIA in the
  // same key is what using_india looks for, but it is no paper type here.
  const std::pair<const char*, int> cases[] = {
      {"INVOICE", 1}, {"COMMERCIAL", 2}, {"invoice", 0}, {"INVOICES", 0}, {"INDIA", 0}, {"", 0},
  };
  for (const auto& [value, type] : cases) {
    Set("LEGALPAPER", value);
    features_reset_caches();
    *fw::Geterrcode() = -4;
    EXPECT_EQ(legal_paper_type(), type) << value;
    EXPECT_EQ(*fw::Geterrcode(), -4) << value;
  }
  Set("LEGALPAPER", "INVOICE");
  features_reset_caches();
  EXPECT_EQ(legal_paper_type(), 1);
  Set("LEGALPAPER", "COMMERCIAL");
  EXPECT_EQ(legal_paper_type(), 1) << "kept for the run";
}

TEST_F(FeaturesTest, ModuleChains) {
  Install("DA0550");
  EXPECT_EQ(using_pr_da0550(), 0);
  EXPECT_EQ(using_bm_pr(), 0);
  // The zeros just given may be kept, so each stage resets before asking again. Keys written in
  // one stage stay for the next: PR_INSTAL is still YES in the BM and WS stages, which add their
  // own keys.
  features_reset_caches();
  Set("PR_INSTAL", "YES");
  EXPECT_EQ(using_pr_da0550(), 1);
  EXPECT_EQ(using_bm_pr(), 0);
  features_reset_caches();
  Set("BM_INSTAL", "YES");
  Set("BMPRPOST", "YES");
  EXPECT_EQ(using_bm_pr(), 1);
  EXPECT_EQ(using_ws_pr(), 0);
  features_reset_caches();
  Set("WS_INSTAL", "YES");
  Set("WSPRPOST", "YES");
  EXPECT_EQ(using_ws_pr(), 1);
  EXPECT_EQ(using_ws_rl(), 0);
  features_reset_caches();
  Set("WSRLPOST", "YES");
  *fw::Geterrcode() = -4;
  EXPECT_EQ(using_ws_rl(), 1);
  EXPECT_EQ(*fw::Geterrcode(), -4);

  EXPECT_EQ(using_pr_da0554(), 0);
  EXPECT_EQ(using_pr_da0558(), 0);
  features_reset_caches();
  Install("DA0554 DA0558");
  EXPECT_EQ(using_pr_da0554(), 1);
  EXPECT_EQ(using_pr_da0554_w(), 1);
  EXPECT_EQ(using_pr_da0554_w2(), 1);
  EXPECT_EQ(using_pr_da0558(), 1);
}

TEST_F(FeaturesTest, PurchaseOrderBudget) {
  struct Case {
    const char* installed;
    const char* nl;
    const char* commst;
    const char* budgexcd;
    const char* userbudg;
    int answer;
  };
  // Two ways lead to 1, both behind DA0246. One needs NL_INSTAL YES and a filled POBUDGEXCD: row
  // one passes, row two has it empty and row three has NL_INSTAL NO. The other is POUSERBUDG YES,
  // which carries row four with the rest NO or empty. Row five satisfies both ways but lacks the
  // switch, so it gives 0.
  const Case cases[] = {
      {"DA0246", "YES", "C1", "X", "NO", 1}, {"DA0246", "YES", "C1", "", "NO", 0},
      {"DA0246", "NO", "C1", "X", "NO", 0},  {"DA0246", "NO", "", "", "YES", 1},
      {"", "YES", "C1", "X", "YES", 0},
  };
  for (const Case& c : cases) {
    Install(c.installed);
    Set("NL_INSTAL", c.nl);
    Set("POCOMMST", c.commst);
    Set("POBUDGEXCD", c.budgexcd);
    Set("POUSERBUDG", c.userbudg);
    features_reset_caches();
    EXPECT_EQ(using_da0246_po_budget(), c.answer)
        << c.installed << " " << c.nl << " " << c.commst << " " << c.budgexcd << " " << c.userbudg;
  }
}

TEST_F(FeaturesTest, MasterDatabase) {
  const int master = fw::ismasterdb() ? 1 : 0;
  EXPECT_EQ(is_master_db(), master);
  EXPECT_EQ(using_master_db(), master);
  EXPECT_EQ(using_master_db_0459(), master);
  if (master) return;  // the switches are not asked on the master database
  features_reset_caches();
  Install("DA0651 DA0459");
  EXPECT_EQ(using_master_db(), 1);
  EXPECT_EQ(using_master_db_0459(), 1);
}

// Narrative type "079" with its codes.
TEST_F(FeaturesTest, NarrativeType079) {
  EXPECT_EQ(using_narr_079(), 0) << "no type row";
  const int types = fw::dbi_open("cefiles/cenatype.m", fw::kOpenUpdate);
  ASSERT_GE(types, 0);
  char type_row[20] = "079";
  ASSERT_EQ(fw::dbi_write(types, type_row, sizeof type_row), 1);
  fw::dbi_close(types);
  EXPECT_EQ(using_narr_079(), 0) << "no code of the type";

  const int codes = fw::dbi_open("cefiles/cenacode.m", fw::kOpenUpdate);
  ASSERT_GE(codes, 0);
  char code_row[75] = {};
  // The text is 13 bytes, type 080 first and the code padded with blanks; the bytes after it stay
  // zero. Type 080 sorts right after 079, so a search that takes the next row without comparing
  // the type would wrongly find it.
  std::memcpy(code_row, "080A         ", 13);  // a code of the next type only
  ASSERT_EQ(fw::dbi_write(codes, code_row, sizeof code_row), 1);
  EXPECT_EQ(using_narr_079(), 0);
  std::memcpy(code_row, "079DD01      ", 13);
  ASSERT_EQ(fw::dbi_write(codes, code_row, sizeof code_row), 1);
  fw::dbi_close(codes);
  // The zeros above were given in the same run, so this predicate looks at the tables again after
  // a zero answer. Its yes is -1.
  EXPECT_EQ(using_narr_079(), -1);
  EXPECT_EQ(*fw::Geterrcode(), 0) << "the close status";
}

}  // namespace
}  // namespace tp
