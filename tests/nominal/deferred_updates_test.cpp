#include "nominal/deferred_updates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fixtures/refuse_writes.h"
#include "foundation/features.h"
#include "foundation/nl_validation.h"
#include "framework/db.h"
#include "framework/screen_fixture.h"
#include "nominal/nl_test_env.h"
#include "table/handles.h"
#include "table/rowops.h"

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

// Inside a posting's transaction (on PostgreSQL the updates go ahead of
// their answers): every entry of the list is applied, or, when one account
// is missing, the update fails and the document's rollback leaves every
// balance as it was; the transaction goes on.
TEST_P(DeferredUpdatesTest, UpdatesInATransactionAreAppliedWholeOrRefused) {
  tptest::PutRow(kNlmastTable, tptest::MasterRow("KEPT"));
  tptest::PutRow(kNlmastTable, tptest::MasterRow("LATER"));
  int flags[kNlPeriods] = {1};
  nl_valid_ctx ctx{};
  Open(&ctx);
  struct Case {
    const char* name;
    const char* second;  // the list's second account
    int result;
    double kept;  // KEPT's balance after the document
  };
  const Case cases[] = {
      {"both found", "LATER", 0, 5},
      {"second missing", "GONE", -1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    llist list;
    nl_balance_list_create(&list);
    Add(&list, 'N', "KEPT", 5, 1);
    Add(&list, 'N', c.second, 7, 1);
    ASSERT_EQ(fw::dbi_beginx(), 0);
    ASSERT_EQ(fw::dbi_savepointx(), 0);
    EXPECT_EQ(nl_balance_update(&list, flags, &ctx), c.result);
    if (c.result == 0) {
      ASSERT_EQ(fw::dbi_release_savepointx(), 0);
    } else {
      ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
    }
    ASSERT_EQ(fw::dbi_commitx(), 0);
    ll_close(&list);
    EXPECT_EQ(MastBalance("KEPT", "current_balance"), c.kept);
    EXPECT_EQ(MastBalance("LATER", "current_balance"), 7);
  }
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

// The balance flags a posting marks stale, set together: whatever the flags
// held before (a flag already "NO", "YES", another case, nothing), each one
// named and present ends "NO", the others are left as they were and a
// missing key is not made.
TEST_P(DeferredUpdatesTest, FlagsSetNoTogether) {
  struct Case {
    const char* before[3];  // NLPDETBAL, NLYDETBAL, NLADJPRINT
    int count;              // how many of them are named, in that order
    const char* after[3];
  };
  const Case cases[] = {
      {{"NO", "NO", "NO"}, 3, {"NO", "NO", "NO"}},
      {{"NO", "YES", "NO"}, 3, {"NO", "NO", "NO"}},
      {{"YES", "YES", "YES"}, 3, {"NO", "NO", "NO"}},
      {{"no", "NO", "NO"}, 3, {"NO", "NO", "NO"}},
      {{"NO", "NO", ""}, 3, {"NO", "NO", "NO"}},
      {{"NO", "NO", "NO "}, 3, {"NO", "NO", "NO"}},
      {{"YES", "NO", "YES"}, 2, {"NO", "NO", "YES"}},
      {{"YES", "YES", "YES"}, 1, {"NO", "YES", "YES"}},
      {{"YES", "YES", "YES"}, 0, {"YES", "YES", "YES"}},
  };
  const char* names[] = {"NLPDETBAL", "NLYDETBAL", "NLADJPRINT"};
  for (const Case& c : cases) {
    for (int i = 0; i < 3; ++i) NlKey(names[i], c.before[i]);
    syskeys_set_no(names, c.count);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(NlKeyValue(names[i]), c.after[i])
          << names[i] << " from " << c.before[i] << ", " << c.count << " named";
    }
  }
  // A missing key among present ones stays missing.
  NlKey("NLPDETBAL", "YES");
  const char* with_missing[] = {"NOSUCHFLAG", "NLPDETBAL"};
  syskeys_set_no(with_missing, 2);
  EXPECT_EQ(NlKeyValue("NLPDETBAL"), "NO");
  int missing = 0;
  fw::syskey("NOSUCHFLAG", 0, nullptr, &missing);
  EXPECT_EQ(missing, 1);
}

// The register rows of the VAT-register numbering: the table, its row
// length, key width and the offset of the 18 characters before the ordinal.
struct RegisterTable {
  const char* features;
  int table, length, key_width, prefix;
};

TEST_P(DeferredUpdatesTest, VatRegisterRowsAreNumberedFromTheCounterByTheirOrdinals) {
  const RegisterTable variants[] = {{"", 10, 142, 41, 42}, {"DA0370", 224, 280, 54, 55}};
  for (const RegisterTable& v : variants) {
    SCOPED_TRACE(v.table);
    setenv("TALLYPORT_FEATURES", v.features, 1);
    features_reset_caches();
    NlKey("PLLASTVPI", "000120");
    // Rows written on the master database carry their ordinal in the
    // batch; the list holds them in another order.
    const char* keys[] = {"K1", "K2", "K3"};
    const char* ordinals[] = {"000003", "000001", "000002"};
    llist list;
    list.record_size = 74;
    list.key0_rule = 'U';
    list.key_count = 1;
    list.key_offset[0] = 0;
    list.key_length[0] = kVatregEntryKeyLength;
    ll_create(&list);
    for (int i = 0; i < 3; ++i) {
      Row row(v.length);
      row.Padded(0, keys[i], v.key_width).Padded(v.prefix, "2601DEMO    PIINV", 18);
      row.Padded(v.prefix + 18, ordinals[i], 6);
      PutRow(v.table, row);
      Row entry(74);
      entry.Padded(0, std::string("E") + std::to_string(3 - i), kVatregEntryKeyLength);
      entry.Text(kVatregEntryKeyLength, std::string(keys[i]) + std::string(v.key_width - 2, ' '));
      ASSERT_NE(ll_write(&list, entry.data()), 0);
    }
    EXPECT_EQ(vatreg_number(3, &list, "PLLASTVPI"), 0);
    EXPECT_EQ(NlKeyValue("PLLASTVPI").substr(0, 6), "000123");
    const int handle = file_handle(v.table, 2);
    const char* want[] = {"000123", "000121", "000122"};
    for (int i = 0; i < 3; ++i) {
      std::vector<char> row(static_cast<size_t>(v.length));
      char key[kMaxKeyLength + 1];
      std::snprintf(key, sizeof key, "%-*s", v.key_width, keys[i]);
      ASSERT_GE(ARead(handle, fw::kReadDirect, key, 1, 0, row.data(), v.length), 0) << keys[i];
      EXPECT_EQ(std::string(row.data() + v.prefix, 24), "2601DEMO    PIINV " + std::string(want[i]));
    }
    // An entry whose register row is missing fails the numbering.
    Row missing(74);
    missing.Padded(0, "E9", kVatregEntryKeyLength).Text(kVatregEntryKeyLength, "NOSUCHROW");
    ASSERT_NE(ll_write(&list, missing.data()), 0);
    EXPECT_EQ(vatreg_number(4, &list, "PLLASTVPI"), -1);
    ll_close(&list);
  }
  unsetenv("TALLYPORT_FEATURES");
  features_reset_caches();
}

TEST_P(DeferredUpdatesTest, SupplierBalancesAreSummedAndAppliedOnce) {
  Row supplier(1369);
  supplier.Text(0, "SUPP01").Double(836, 1000).Double(844, 2000).Text(774, "01/12/25");
  PutRow(19, supplier);
  llist list;
  pl_supp_bal_list_create(&list);
  pl_supp_bal_add("SUPP01", 100.5, "05/01/26", "PI000001", "INV1", &list);
  pl_supp_bal_add("NOSUCH", 10, "05/01/26", "PI000002", "INV2", &list);
  pl_supp_bal_add("SUPP01", 49.5, "06/01/26", "PI000003", "INV3", &list);
  EXPECT_EQ(list.record_count, 2);
  const int handle = AOpen("plfiles/plsupp.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(handle, 0);
  // The missing supplier is the one failure.
  EXPECT_EQ(pl_supp_bal_apply(&list, handle), 1);
  std::vector<char> row(1369);
  char key[kMaxKeyLength + 1] = "SUPP01";
  ASSERT_GE(ARead(handle, fw::kReadDirect, key, 1, 0, row.data(), 1369), 0);
  double ytd, cum;
  std::memcpy(&ytd, row.data() + 836, sizeof ytd);
  std::memcpy(&cum, row.data() + 844, sizeof cum);
  EXPECT_EQ(ytd, 1150.0);
  EXPECT_EQ(cum, 2150.0);
  EXPECT_STREQ(row.data() + 774, "05/01/26") << "the date of the first posting";
  ll_close(&list);
}

// A supplier row found whose rewrite is refused fails as a missing one does,
// and is told apart from it.
TEST_P(DeferredUpdatesTest, ARefusedSupplierRewriteIsToldApartFromAMissingSupplier) {
  const bool postgres = GetParam() == tptest::Engine::kPostgres;
  Row supplier(1369);
  supplier.Text(0, "SUPP01").Double(836, 1000).Double(844, 2000);
  PutRow(19, supplier);
  llist list;
  pl_supp_bal_list_create(&list);
  pl_supp_bal_add("SUPP01", 100, "05/01/26", "PI000001", "INV1", &list);
  pl_supp_bal_add("NOSUCH", 10, "05/01/26", "PI000002", "INV2", &list);
  const int handle = AOpen("plfiles/plsupp.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(handle, 0);
  int refused = -1;
  EXPECT_EQ(pl_supp_bal_apply(&list, handle, &refused), 1);
  EXPECT_EQ(refused, 0) << "a missing supplier is not a refused rewrite";
  ll_close(&list);
  pl_supp_bal_list_create(&list);
  pl_supp_bal_add("SUPP01", 100, "05/01/26", "PI000001", "INV1", &list);
  tptest::RefuseWrites(postgres, "plfiles/plsupp.m", "UPDATE");
  EXPECT_EQ(pl_supp_bal_apply(&list, handle, &refused), 1);
  tptest::DropRefusal(postgres, "plfiles/plsupp.m");
  EXPECT_EQ(refused, 1);
  ll_close(&list);
  fw::dbi_close(handle);
}

INSTANTIATE_TEST_SUITE_P(Engines, DeferredUpdatesTest, tptest::AllEngines(),
                         tptest::EngineParamName);

// A balance entry is shown in five pop-ups: its single amounts, then its
// four period arrays, three periods a line; an account's next-year
// movements come from its own pair of arrays.
class BalanceEntryShowTest : public fw::ScriptedScreenTest {};

TEST_F(BalanceEntryShowTest, FivePopupsWithTheEntrysOwnArrays) {
  Keys({"<ENTER>", "<ENTER>", "<ENTER>", "<ENTER>", "<ENTER>"});
  NlBalanceEntry e{};
  e.kind = 'A';
  std::snprintf(e.code, sizeof e.code, "AB-CD");
  e.current_balance = 12.5;
  e.prev_adj_rep = -3.25;
  e.futr_a[16] = 77;       // period 17 of an account's next-year movements
  e.futr_n[16] = 999;      // not an account's array
  e.futr_rep_a[0] = 5;
  e.period_actual[2] = 40;
  e.period_actual_re[17] = 18;
  nl_balance_entry_show(&e, "after posting");
  const std::string t = Transcript();
  auto count = [&t](const std::string& text) {
    int n = 0;
    for (size_t at = t.find(text); at != std::string::npos; at = t.find(text, at + 1)) ++n;
    return n;
  };
  for (const char* title : {"nl list check ", "nlfumov_for ", "nlfumove ", "nlmove ", "nlmove_for "}) {
    EXPECT_EQ(count(std::string("| ") + title), 1) << title << "\n" << t;
  }
  EXPECT_EQ(count("| after posting "), 5);
  EXPECT_EQ(count("| A AB-CD "), 1) << t;
  EXPECT_EQ(count("| current_balance                12.50000"), 1) << t;
  EXPECT_EQ(count("| prev_adj_rep                   -3.25000"), 1) << t;
  EXPECT_EQ(count("17           77.00000"), 1) << t;
  EXPECT_EQ(count("999.00000"), 0) << "a posting code's array" << t;
  EXPECT_EQ(count("| 01            5.00000  02"), 1) << t;
  EXPECT_EQ(count("03           40.00000"), 1) << t;
  EXPECT_EQ(count("18           18.00000"), 1) << t;
  // Six lines of three periods each in every array pop-up.
  EXPECT_EQ(count("| 16 "), 4) << t;
}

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
