// The close registry, close-all and the library's sleeps.
#include "foundation/closeall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/sleep.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::AbortText;
using tptest::kTestTable;

// The registered routines take no arguments, so they can only report through globals.
std::vector<std::string> g_calls;
// -2 means the routine never ran, as -1 is what a closed slot holds.
int g_handle_seen = -2;

void First() { g_calls.push_back("first"); }
void Second() { g_calls.push_back("second"); }
void UsesATable() {
  g_calls.push_back("table");
  // Tables are still open while the registry runs.
  g_handle_seen = filedef_entry(kTestTable).slot_handles[1];
}

class CloseAllTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    TableEnvTest::SetUp();
    g_calls.clear();
    g_handle_seen = -2;
  }
  void TearDown() override {
    // Leave the registry empty for the next test.
    for (OncloseRoutine routine : {First, Second, UsesATable}) {
      // One routine can hold several slots, even all of them, so removal is repeated once per
      // slot. Removing a routine that isn't registered does nothing.
      for (int i = 0; i < kOncloseSlots; ++i) onclose_register(0, routine);
    }
    TableEnvTest::TearDown();
  }
};

TEST_F(CloseAllTest, RoutinesRunInSlotOrderBeforeTheTablesClose) {
  const int handle = file_handle(kTestTable, 1);
  ASSERT_GE(handle, 0);
  onclose_register(1, UsesATable);
  onclose_register(1, First);
  onclose_register(1, Second);
  onclose_register(1, First);  // twice: two slots
  onclose_register(0, Second);
  onclose_register(0, Second);  // not registered any more: no change
  *fw::Geterrcode() = -7;
  // The error code was set to -7 above, so the 0 below shows that close_all clears it.
  int* cell = close_all();
  EXPECT_EQ(cell, fw::Geterrcode());
  EXPECT_EQ(*cell, 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"table", "first", "first"}));
  EXPECT_EQ(g_handle_seen, handle);
  EXPECT_EQ(filedef_entry(kTestTable).slot_handles[1], -1);

  g_calls.clear();
  close_all();
  EXPECT_TRUE(g_calls.empty()) << "the registry is emptied";
}

TEST_F(CloseAllTest, KeptHandleHoldersAreResetByCloseAll) {
  const int sysdir = sysdir_handle(1, fw::kOpenRead);
  ASSERT_GE(sysdir, 0);
  // Operation 1 opens the handle, and operation 2 closes it and answers -1.
  EXPECT_EQ(sysdir_handle(3, 0), sysdir) << "any operation answers the held handle";
  ASSERT_GE(DbtHandle(), 0);
  ASSERT_GE(file_handle(0, 2), 0);
  close_all();
  EXPECT_EQ(sysdir_handle(3, 0), -1);
  EXPECT_EQ(filedef_entry(0).slot_handles[2], -1);
  // Opened again through their own calls after a close-all.
  EXPECT_GE(sysdir_handle(1, fw::kOpenRead), 0);
  EXPECT_GE(DbtHandle(), 0);
  // This closes the handle opened again just above, leaving the holder empty for the next call.
  EXPECT_EQ(sysdir_handle(2, 0), -1);
  EXPECT_EQ(sysdir_handle(2, 0), -1) << "closing an empty holder does nothing";
}

TEST_F(CloseAllTest, TheSeventeenthRegistrationEndsTheProgram) {
  for (int i = 0; i < kOncloseSlots; ++i) onclose_register(1, First);
  EXPECT_EQ(AbortText([] { onclose_register(1, Second); }), tptest::Msg("onclose_too_many"));
  onclose_register(0, First);
  EXPECT_EQ(AbortText([] { onclose_register(1, Second); }), "<no abort>")
      << "a removed routine frees its slot";
  close_all();
  // The 15 remaining First entries and the one Second.
  EXPECT_EQ(g_calls.size(), 16u);
}

TEST(SleepTest, SleepsGoThroughTheFrameworkOrTheHook) {
  fw::set_sleep_enabled(false);
  fw::reset_sleep_calls();
  EXPECT_EQ(sleep_seconds(0), 0);
  EXPECT_EQ(sleep_seconds(2), 0);
  EXPECT_EQ(sleep_ms(30), 0);
  EXPECT_EQ(fw::sleep_calls(), 3);
  // 0 + 2000 + 30 milliseconds; the zero sleep still counts as a call.
  EXPECT_EQ(fw::sleep_requested_ms(), 2030);

  std::vector<long long> asked;
  // A static can be used in the lambda without a capture. It points at a local vector, so the hook
  // has to be removed before the test returns.
  static std::vector<long long>* record = nullptr;
  record = &asked;
  set_sleep_hook([](long long ms) { record->push_back(ms); });
  sleep_seconds(10);
  sleep_ms(250);
  sleep_seconds(0);
  set_sleep_hook(nullptr);
  // The zero sleep never reaches the hook.
  EXPECT_EQ(asked, (std::vector<long long>{10000, 250}));
  EXPECT_EQ(fw::sleep_calls(), 3) << "the hook stands in for the framework's wait";
  // The switch is global, so it is put back for later tests.
  fw::set_sleep_enabled(true);
}

}  // namespace
}  // namespace tp
