// The cash-book payment and receipt module on both engines: the run type,
// user rights, batch numbers, the reservation of a batch and the checks
// made when a batch is opened.
#include "cashbook/cb_module.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cashbook/cbm_test_env.h"

namespace tp {
namespace {

using cbmtest::CbmTest;

class CbModuleTest : public CbmTest {
 protected:
  // A restrict.m row of group G1 for option `option` with the four flags.
  static void Restrict(const char* option, const char* flags) {
    std::vector<char> row(48, '\0');
    std::snprintf(row.data(), 27, "%-4.4s%-2.2s%-20.20s", "G1", "cb", option);
    for (int i = 0; i < 4; ++i) row[28 + 2 * i] = flags[i];
    const int h = AOpen("restrict.m", "restrict", fw::kOpenUpdate, nullptr, 0, 0);
    ASSERT_GE(h, 0);
    ASSERT_GE(AWrite(h, row.data(), 48, 0), 0);
    fw::dbi_close(h);
  }
  void Group(const char* group) {
    setenv("TALLYPORT_GROUP", group, 1);
    fw::reset_settings();
    company().MakeCurrent();
  }
};

TEST_P(CbModuleTest, TypeOtherThanPOrREndsAfterParamInvalid) {
  for (const char* type : {"X", "", "PR", "p"}) {
    const fw::ProgramEnd end = RunModule(type, "", {});
    EXPECT_EQ(end.status, 0) << type;
    EXPECT_TRUE(Shows(Msg("param_invalid"))) << type << transcript_;
    EXPECT_TRUE(BatchRows().empty()) << type;
  }
}

TEST_P(CbModuleTest, RefusingRowEndsAfterOptionRestrictedWhateverIntphaseSays) {
  Restrict("cb_payment", "0111");
  Group("G1");
  for (const char* phase : {"", "4"}) {
    if (phase[0]) setenv("INTPHASE", phase, 1);
    calendar_reset_caches();
    const fw::ProgramEnd end = RunModule("P", "", {"<F1>"});
    EXPECT_EQ(end.status, 0);
    EXPECT_TRUE(Shows(Msg("option_restricted"))) << "INTPHASE=" << phase << transcript_;
    EXPECT_FALSE(Shows("--- screen 2")) << "the batch must not be asked";
  }
  // The receipts option of the same group is not refused.
  const fw::ProgramEnd end = RunModule("R", "", {"<F1>"});
  EXPECT_FALSE(Shows(Msg("option_restricted"))) << transcript_;
  EXPECT_EQ(end.status, 0);
}

TEST_P(CbModuleTest, RightsOfTheRowAreReadForEachFlag) {
  Restrict("cb_receipts", "1000");
  Group("G1");
  cbm_state().type = 'R';
  ASSERT_EQ(cb_rights_read(), -1);
  EXPECT_TRUE(cbm_state().may_access);
  EXPECT_FALSE(cbm_state().may_maintain);
  EXPECT_FALSE(cbm_state().may_delete);
  EXPECT_FALSE(cbm_state().may_post);
  // Without a group nothing is restricted.
  Group("");
  ASSERT_EQ(cb_rights_read(), -1);
  EXPECT_TRUE(cbm_state().may_maintain && cbm_state().may_delete && cbm_state().may_post);
}

TEST_P(CbModuleTest, OpeningABatchChecksItsTypeAndStatus) {
  struct Case {
    const char* run;
    char type;
    char status;
    const char* message;  // shown, and the batch field asked again
  };
  const Case cases[] = {{"P", 'P', 'y', "batch_number_used"},
                        {"P", 'R', 'n', "receipts_batch"},
                        {"R", 'P', 'n', "payment_batch"},
                        {"R", 'R', 'y', "batch_number_used"}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string batch = "0000007" + std::to_string(n++);
    PutControl(batch, c.type, c.status);
    const fw::ProgramEnd end = RunModule(c.run, batch.c_str(), {"<F1>"});
    EXPECT_EQ(end.status, 0);
    EXPECT_TRUE(Shows(Msg(c.message))) << c.message << transcript_;
    // The bank is not asked; the batch field is.
    EXPECT_EQ(transcript_.find("account_no"), std::string::npos) << c.message;
    // The control row keeps its status and type.
    const std::string control = Control(batch);
    ASSERT_FALSE(control.empty()) << c.message;
    EXPECT_EQ(control[cbmrow::kStatus], c.status);
    EXPECT_EQ(control[cbbatch::kRecordType], c.type);
  }
}

TEST_P(CbModuleTest, BatchLeftAtPostingStartedShowsPostCrashAndCanBeWorkedOn) {
  PutControl("00000042", 'P', 'p');
  const fw::ProgramEnd end = RunModule("P", "00000042", {"<F1>", "<F1>"});
  EXPECT_EQ(end.status, 0);
  EXPECT_TRUE(Shows(Msg("post_crash"))) << transcript_;
  EXPECT_NE(transcript_.find("account_no"), std::string::npos) << "the bank is asked next";
  EXPECT_EQ(Control("00000042")[cbmrow::kStatus], 'p');
}

TEST_P(CbModuleTest, NextBatchNumberWrapsAfterTheLargestAndSkipsNumbersInUse) {
  cbm_state().type = 'P';
  Key("CBLASTPAY", "99999999");
  std::string batch;
  ASSERT_EQ(nextno(&batch), -1);
  EXPECT_EQ(batch, "00000001");
  EXPECT_EQ(tptest::NlKeyValue("CBLASTPAY"), "00000001");
  // A number whose rows exist is passed over.
  PutControl("00000002", 'P', 'n');
  ASSERT_EQ(nextno(&batch), -1);
  EXPECT_EQ(batch, "00000003");
  // Receipts have their own key; blanks count as zeros.
  cbm_state().type = 'R';
  Key("CBLASTREC", "      41");
  ASSERT_EQ(nextno(&batch), -1);
  EXPECT_EQ(batch, "00000042");
}

TEST_P(CbModuleTest, MissingNumberKeyGivesNoBatch) {
  cbm_state().type = 'P';
  const int h = AOpen("sysdir.m", nullptr, fw::kOpenUpdate, nullptr, 0, 0);
  ASSERT_GE(h, 0);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-12.12s", "CBLASTPAY");
  char row[128] = {};
  ASSERT_GE(ARead(h, fw::kReadDirect, key, 1, 1, row, 96), 0);
  ASSERT_GE(AErase(h), 0);
  fw::dbi_close(h);
  syskey_cache_clear();
  std::string batch = "unchanged";
  EXPECT_EQ(nextno(&batch), 0);
  EXPECT_EQ(batch, "unchanged");
}

// The search for a free number stops after one full cycle instead of
// looping for ever when every number is in use.
TEST(CbNextFree, StopsAfterOneFullCycleOfUsedNumbers) {
  std::string number = "none";
  int asked = 0;
  EXPECT_FALSE(cbm_next_free(3, 9, 8, [&](const std::string&) { return ++asked, true; }, &number));
  EXPECT_EQ(asked, 9);
  EXPECT_EQ(number, "none");
  // The last free one is found wherever it lies in the cycle.
  EXPECT_TRUE(cbm_next_free(3, 9, 8, [](const std::string& n) { return n != "00000002"; },
                            &number));
  EXPECT_EQ(number, "00000002");
  EXPECT_TRUE(cbm_next_free(99999999, 99999999, 8, [](const std::string&) { return false; },
                            &number));
  EXPECT_EQ(number, "00000001");
}

TEST_P(CbModuleTest, ReservationCreatesTheControlRowAndReleaseDropsAnEmptyNewBatch) {
  cbm_state().type = 'R';
  std::vector<char> row(1632, '\0');
  ASSERT_EQ(create_read_dummy("00000005", row.data()), 1);
  EXPECT_TRUE(fw::dbi_in_transaction());
  EXPECT_EQ(row[cbmrow::kStatus], 'n');
  EXPECT_EQ(row[cbbatch::kRecordType], 'R');
  del_dummy("00000005");
  EXPECT_FALSE(fw::dbi_in_transaction());
  EXPECT_TRUE(Control("00000005").empty()) << "an empty new batch is not kept";
  // A batch with items keeps its control row (and with it its type).
  PutControl("00000006", 'R', 'n');
  std::vector<char> item(1632, '\0');
  std::memcpy(item.data(), cbm_item_key("00000006", "REF1", "CUST01", 1).data(), 32);
  item[cbbatch::kRecordType] = 'R';
  ASSERT_EQ(file_write(kCbbatchTable, 2, item.data(), 0), 1);
  ASSERT_EQ(create_read_dummy("00000006", row.data()), 1);
  del_dummy("00000006");
  EXPECT_FALSE(Control("00000006").empty());
}

// The second user: reserves batch CBM_HELPER_BATCH of company
// CBM_HELPER_COMPANY and expects the result CBM_HELPER_EXPECT.
TEST(CbReserveHelper, Run) {
  const char* company = std::getenv("CBM_HELPER_COMPANY");
  if (company == nullptr || !company[0]) GTEST_SKIP() << "run by the two-user test only";
  fw::set_company_dir(company);
  cbm_state().type = 'P';
  std::vector<char> row(1632, '\0');
  const int reserved = create_read_dummy(std::getenv("CBM_HELPER_BATCH"), row.data());
  EXPECT_EQ(reserved, std::atoi(std::getenv("CBM_HELPER_EXPECT")));
  if (reserved) del_dummy(std::getenv("CBM_HELPER_BATCH"));
  fw::db_end_of_run(false);
}

// Runs the second user in a process of its own; true when it passed.
bool SecondUser(const std::string& company, const std::string& batch, int expect) {
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) env_store.push_back(*e);
  env_store.push_back("CBM_HELPER_COMPANY=" + company);
  env_store.push_back("CBM_HELPER_BATCH=" + batch);
  env_store.push_back("CBM_HELPER_EXPECT=" + std::to_string(expect));
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=CbReserveHelper.Run";
  std::string exe = "/proc/self/exe";
  char* argv[] = {exe.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, exe.c_str(), &quiet, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&quiet);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Two users on PostgreSQL: a batch held by one is refused to the other
// ("batch_lock") and free again once released. (On SQLite the held
// reservation keeps every other writer out.)
TEST_P(CbModuleTest, BatchHeldByOneUserIsRefusedToAnother) {
  if (GetParam() != tptest::Engine::kPostgres) GTEST_SKIP() << "one writer on SQLite";
  cbm_state().type = 'P';
  PutControl("00000009", 'P', 'n');
  std::vector<char> row(1632, '\0');
  ASSERT_EQ(create_read_dummy("00000009", row.data()), 1);
  EXPECT_TRUE(SecondUser(company().dir(), "00000009", 0));
  // Another batch is free to the second user meanwhile.
  EXPECT_TRUE(SecondUser(company().dir(), "00000010", 1));
  del_dummy("00000009");
  EXPECT_TRUE(SecondUser(company().dir(), "00000009", 1));
}

INSTANTIATE_TEST_SUITE_P(Engines, CbModuleTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
