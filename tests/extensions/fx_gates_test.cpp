// The gates of the extension tables over switches, system keys and the
// feature predicates.
#include "extensions/fx_gates.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "extensions/fx_tables.h"
#include "foundation/features.h"
#include "framework/syskeys.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::AbortText;

class FxGatesTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    TableEnvTest::SetUp();
    features_reset_caches();
    Install("");
  }
  void TearDown() override {
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    TableEnvTest::TearDown();
  }
  // Makes `list` ("DA0370 DA0417") the installed numbered switches.
  static void Install(const std::string& list) {
    setenv("TALLYPORT_FEATURES", list.empty() ? " " : list.c_str(), 1);
  }
  static void Set(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0);
  }
};

TEST_F(FxGatesTest, ValuesPassedToTheLayer) {
  Install("DA0370 DA0417 DA0659 DA0766 DA0611");
  Set("WP_INSTAL", "YES");
  Set("LEGALPAPER", "COMMERCIAL");
  struct Case {
    const char* gate;
    int value;
  };
  const Case cases[] = {
      {"", -1},                                         // always
      {"using_da0370", 1},                              // a predicate's own value
      {"using_da0236", 0},                              //
      {"legal_paper_type", 2},                          // "COMMERCIAL"
      {"syskey_yes(WP_INSTAL)", -1},                    // a system key reading YES
      {"syskey_yes(CK_INSTAL)", 0},                     // a missing key
      {"project_installed(DA0611)", 1},                 // a switch asked in place
      {"project_installed(DA0609)", 0},                 //
      {"using_da0236|using_da0370", 1},                 // either: 1 or 0
      {"using_da0236|using_da0237", 0},                 //
      {"syskey_yes(WP_INSTAL)|using_da0370", 1},        //
      {"using_da0417&using_da0659&using_da0766", 1},    // all: 1 or 0
      {"using_da0417&using_da0659&using_da0740", 0},    //
      {"using_da0370&(using_da0236|using_da0659)", 1},  // parentheses
      {"using_da0370&(using_da0236|using_da0237)", 0},  //
      {"(legal_paper_type)", 2},                        // a lone term keeps its value
  };
  for (const Case& c : cases) EXPECT_EQ(fx_gate_value(c.gate), c.value) << c.gate;
}

TEST_F(FxGatesTest, SyskeyValHoldsForAValue) {
  Install("DA0405");
  const char* gate = "syskey_val(STLIFOFIFO)&(using_da0545|using_da0405)";
  EXPECT_EQ(fx_gate_value(gate), 0) << "no key";
  Set("STLIFOFIFO", "");
  EXPECT_EQ(fx_gate_value(gate), 0) << "an empty value";
  Set("STLIFOFIFO", "FIFO");
  EXPECT_EQ(fx_gate_value(gate), 1);
  Install("");
  EXPECT_EQ(fx_gate_value(gate), 0) << "a value, but neither switch";
}

TEST_F(FxGatesTest, APredicateThatCannotChangeTheResultIsNotAsked) {
  // using_da0235 keeps the first answer it is asked for the rest of the run:
  // when a gate asked it while DA0235 was missing it would stay 0.
  Install("DA0370");
  EXPECT_EQ(fx_gate_value("using_da0370|using_da0235"), 1);
  EXPECT_EQ(fx_gate_value("using_da0236&using_da0235"), 0);
  EXPECT_EQ(fx_gate_value("using_da0236&(using_da0370|using_da0235)"), 0);
  Install("DA0235");
  EXPECT_NE(using_da0235(), 0) << "not asked before";
}

TEST_F(FxGatesTest, AGateThatDoesNotReadEndsTheProgram) {
  for (const char* gate :
       {"using_da9999", "using_da0370|", "using_da0370|using_da0236&using_da0417", "(using_da0370",
        "syskey_yes(WP_INSTAL", "syskey_no(WP_INSTAL)", "using_da0370 "}) {
    EXPECT_EQ(AbortText([&] { fx_gate_value(gate); }),
              std::string("Invalid extension gate ") + gate);
  }
}

TEST_F(FxGatesTest, EveryGateOfTheDataReads) {
  // With nothing installed only the tables that are always active are on,
  // and those of the master database (a test company is its own master).
  int on = 0;
  for (int i = 0; i < kFxExtensionCount; ++i) {
    const std::string gate = kFxExtensions[i].gate;
    const int value = fx_gate_value(gate.c_str());
    EXPECT_EQ(value != 0, gate.empty() || gate == "using_master_db") << gate << " " << value;
    on += value != 0;
  }
  EXPECT_EQ(on, 37 + 2 + 14);  // the audit tables are always on
  for (int i = 0; i < kFxColumnCount; ++i) {
    if (kFxColumns[i].unless != nullptr) {
      EXPECT_EQ(fx_gate_value(kFxColumns[i].unless), 0);
    }
  }
}

}  // namespace
}  // namespace tp
