#include "nominal/deferred_updates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/nl_validation.h"
#include "framework/db.h"
#include "nominal/nl_test_env.h"
#include "table/handles.h"

namespace tp {
namespace {

using tptest::AccBalance;
using tptest::MastBalance;
using tptest::NlKey;
using tptest::NlKeyValue;
using tptest::Row;

class DeferredUpdatesTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    if (IsSkipped()) return;
    fw::set_unattended(true);
  }
  // Opens the nominal tables as the posting routine does.
  void Open(nl_valid_ctx* ctx) {
    ctx->mast_handle = AOpen("nlfiles/nlmast.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ctx->acc_handle = AOpen("nlfiles/nlacc.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(ctx->mast_handle, 0);
    ASSERT_GE(ctx->acc_handle, 0);
  }
};

// Adds the amounts of one posting of `b` to the kind and code's entry.
void Add(llist* list, char kind, const char* code, double b, int period) {
  NlBalanceEntry e;
  int fresh = nl_balance_entry(kind, code, &e, list);
  e.current_balance += b;
  e.opening_year_bal += 1;
  e.prev_adj_rep += 2;
  e.period_actual[period - 1] += b;
  e.period_actual_re[period - 1] += 10 * b;
  if (kind == 'N') {
    e.open_per_bal += 3;
    e.futr_n[period - 1] += 4;
  } else {
    e.futr_a[period - 1] += 5;
  }
  if (fresh) {
    ll_write(list, &e);
  } else {
    ll_rewrite(list, &e);
  }
}

TEST_P(DeferredUpdatesTest, BalanceListUpdatesOnlyFlaggedPeriods) {
  tptest::PutRow(kNlmastTable, tptest::MasterRow("O'BRIEN-1"));
  Row account(1190);
  account.Text(0, "ACC");
  tptest::PutRow(kNlaccTable, account);
  llist list;
  nl_balance_list_create(&list);
  Add(&list, 'N', "O'BRIEN-1", 100, 3);
  Add(&list, 'N', "O'BRIEN-1", 50, 14);
  Add(&list, 'N', "O'BRIEN-1", 7, 4);  // period 4 is not flagged
  Add(&list, 'A', "ACC", 20, 3);
  EXPECT_EQ(list.record_count, 2);
  int flags[kNlPeriods] = {};
  flags[2] = flags[13] = 1;
  nl_valid_ctx ctx{};
  Open(&ctx);
  ASSERT_EQ(nl_balance_update(&list, flags, &ctx), 0);
  EXPECT_EQ(MastBalance("O'BRIEN-1", "current_balance"), 157);
  EXPECT_EQ(MastBalance("O'BRIEN-1", "opening_year_bal"), 3);
  EXPECT_EQ(MastBalance("O'BRIEN-1", "open_per_bal"), 9);
  EXPECT_EQ(MastBalance("O'BRIEN-1", "prev_adj_rep"), 6);
  EXPECT_EQ(MastBalance("O'BRIEN-1", "period_actual03"), 100);
  EXPECT_EQ(MastBalance("O'BRIEN-1", "period_actual_re14"), 500);
  EXPECT_EQ(MastBalance("O'BRIEN-1", "futr_year_moveme14"), 4);
  EXPECT_EQ(MastBalance("O'BRIEN-1", "period_actual04"), 0) << "period 04 is not flagged";
  EXPECT_EQ(AccBalance("ACC", "current_balance"), 20);
  EXPECT_EQ(AccBalance("ACC", "period_actual03"), 20);
  EXPECT_EQ(AccBalance("ACC", "futr_year_moveme03"), 5);
  EXPECT_EQ(AccBalance("ACC", "prev_adj_rep"), 2);
  ll_close(&list);
}

TEST_P(DeferredUpdatesTest, MissingAccountFailsTheUpdate) {
  llist list;
  nl_balance_list_create(&list);
  Add(&list, 'N', "GONE", 1, 1);
  int flags[kNlPeriods] = {1};
  nl_valid_ctx ctx{};
  Open(&ctx);
  EXPECT_EQ(nl_balance_update(&list, flags, &ctx), -1);
  ll_close(&list);
  llist empty;
  nl_balance_list_create(&empty);
  EXPECT_EQ(nl_balance_update(&empty, flags, &ctx), 0) << "an empty list updates nothing";
  ll_close(&empty);
}

TEST_P(DeferredUpdatesTest, SequenceBlocksAreReserved) {
  NlKey("NLSEQUENCE", "0000000009");
  NlKey("NLSEQGROUP", "0000000100");
  char seq[11], group[11];
  EXPECT_EQ(nl_seq_reserve(seq, group, 0, 0), -1);
  EXPECT_STREQ(seq, "unused");
  EXPECT_STREQ(group, "unused");
  EXPECT_EQ(NlKeyValue("NLSEQUENCE"), "0000000009");
  EXPECT_EQ(nl_seq_reserve(seq, group, 2, 3), -1);
  EXPECT_STREQ(seq, "0000000009");
  EXPECT_STREQ(group, "0000000100");
  EXPECT_EQ(NlKeyValue("NLSEQUENCE"), "0000000012");
  EXPECT_EQ(NlKeyValue("NLSEQGROUP"), "0000000102");
}

TEST_P(DeferredUpdatesTest, DiscreteReservation) {
  NlKey("NLSEQUENCE", "0000000099");
  char start[11] = "keep", end[11] = "keep";
  EXPECT_EQ(syskey_reserve_discrete("NLSEQUENCE", 0, start, end, 10), 1);
  EXPECT_STREQ(start, "keep");
  EXPECT_EQ(NlKeyValue("NLSEQUENCE"), "0000000099");
  EXPECT_EQ(syskey_reserve_discrete("NLSEQUENCE", 3, start, end, 10), 1);
  EXPECT_STREQ(start, "0000000099");
  EXPECT_STREQ(end, "0000000102");
  EXPECT_EQ(NlKeyValue("NLSEQUENCE"), "0000000102");
  EXPECT_EQ(syskey_reserve_discrete("NOSUCHKEY", 1, start, end, 10), 0);
}

TEST_P(DeferredUpdatesTest, YesNoFlag) {
  NlKey("NLPDETBAL", "YES");
  EXPECT_EQ(syskey_set_yesno("NLPDETBAL", 0), -1);
  EXPECT_EQ(NlKeyValue("NLPDETBAL"), "NO");
  EXPECT_EQ(syskey_set_yesno("NLPDETBAL", 0), -1);
  EXPECT_EQ(syskey_set_yesno("NLPDETBAL", 1), -1);
  EXPECT_EQ(NlKeyValue("NLPDETBAL"), "YES");
  EXPECT_EQ(syskey_set_yesno("NOSUCHKEY", 1), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, DeferredUpdatesTest, tptest::AllEngines(),
                         tptest::EngineParamName);

TEST(DeferredCellsTest, VatregCells) {
  EXPECT_EQ(vatreg_count(0), 0);
  EXPECT_EQ(vatreg_count(1), 1);
  EXPECT_EQ(vatreg_count(1), 2);
  EXPECT_EQ(vatreg_count(7), 2);
  llist list;
  EXPECT_EQ(vatreg_list_ptr(&list, 3), &list);
  EXPECT_EQ(vatreg_list_ptr(nullptr, 4), &list);
  EXPECT_EQ(vatreg_list_ptr(nullptr, 1), nullptr);
  EXPECT_EQ(int_identity(1, 2, 3, 4), 2);
  tptest::EndRun();
}

}  // namespace
}  // namespace tp
