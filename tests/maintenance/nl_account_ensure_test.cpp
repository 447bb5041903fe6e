// The module's nominal context and the creation of a missing account on
// demand, on both engines.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/company.h"
#include "foundation/codes_test_env.h"
#include "foundation/nl_validation.h"
#include "foundation/vat_codes.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "maintenance/app_utils.h"
#include "table/rowops.h"

namespace tp {
namespace {

using tptest::Row;

// Checks the nominal context and the creation of an account on demand. The fixture writes the code
// structure keys, one cost centre and the account parts 20 and 20-3, but no combined account, so
// that nl_account_ensure has to build it from those rows.
class NlAccountEnsureTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    if (testing::Test::IsSkipped()) return;
    // Drops context kept from an earlier test, so that the structure keys written next are the
    // ones used.
    app_utils_reset();
    ASSERT_EQ(fw::syskey_write("NLCODESTR", "3-2-1"), 0);
    ASSERT_EQ(fw::syskey_write("NLCCSTR", "3"), 0);
    ASSERT_EQ(fw::syskey_write("NLACSTR", "2-1"), 0);
    ASSERT_EQ(fw::syskey_write("NLAUTO", "YES"), 0);
    Row cost(kNlcostRowLength);
    cost.Text(0, "100").Text(kNlcostDescOffset, "Head office ").Text(kNlcostFieldOffset, "EUR");
    cost.Text(kNlcostCreateOffset, "Y");
    ASSERT_EQ(file_write(kNlcostTable, 2, cost.data(), 1), 1);
    // Both levels of the account code are stored, the group 20 and the full 20-3.
    for (const char* code : {"20", "20-3"}) {
      Row account(kNlaccRowLength);
      account.Text(0, code).Text(kNlaccDescOffset, "Travel").Text(kNlaccCreateOffset, "Y");
      ASSERT_EQ(file_write(kNlaccTable, 2, account.data(), 1), 1);
    }
  }
  void TearDown() override {
    if (!testing::Test::IsSkipped()) app_utils_reset();
    tptest::EngineTest::TearDown();
  }
};

TEST_P(NlAccountEnsureTest, ContextLengthsAndOptions) {
  EXPECT_EQ(nl_ctx_cc_length(), 3);
  // The structure 2-1 gives 2 + 1 characters and the separator, hence 4.
  EXPECT_EQ(nl_ctx_acc_length(), 4);
  nl_valid_ctx* ctx = nl_ctx_reset_options();
  EXPECT_EQ(ctx->direct_only, -1);
  EXPECT_EQ(ctx->no_create, 0);  // NLAUTO is YES
  // The swap returns the previous option, 0, and leaves -1 in force.
  EXPECT_EQ(nl_ctx_option_swap(-1), 0);
  EXPECT_EQ(nl_ctx_option(), -1);
  // The message is cut to 99 characters.
  nl_ctx_set_message(std::string(150, 'x').c_str());
  EXPECT_EQ(std::string(nl_ctx_message()).size(), 99u);
  EXPECT_EQ(nl_ctx(2), nullptr);
  EXPECT_NE(nl_ctx(3), nullptr);
}

TEST_P(NlAccountEnsureTest, MissingAccountIsCreatedFromItsCostCentre) {
  char field[4] = "---";
  // 100 is the cost centre and 20-3 the account; the field returned comes from the cost centre's
  // row.
  EXPECT_EQ(nl_account_ensure("100-20-3", field), 0);
  EXPECT_STREQ(field, "EUR");
  // Now it exists: read, not created again.
  char again[4] = "---";
  EXPECT_EQ(nl_account_ensure("100-20-3", again), 0);
  EXPECT_STREQ(again, "EUR");
  // A cost centre that does not exist cannot give an account.
  char none[4] = "---";
  // On failure the caller's field is left untouched.
  EXPECT_EQ(nl_account_ensure("999-20-3", none), -1);
  EXPECT_STREQ(none, "---");
}

INSTANTIATE_TEST_SUITE_P(Engines, NlAccountEnsureTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
