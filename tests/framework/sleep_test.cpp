#include "framework/sleep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace fw {
namespace {

// Runs each test with sleeping switched off by the test switch and SLEEP as
// the test run set it; restores both afterwards.
class SleepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("SLEEP")) saved_sleep_ = v;
    set_sleep_enabled(false);
    reset_sleep_calls();
  }
  void TearDown() override {
    if (saved_sleep_) {
      setenv("SLEEP", saved_sleep_->c_str(), 1);
    } else {
      unsetenv("SLEEP");
    }
    set_sleep_enabled(true);
  }
  std::optional<std::string> saved_sleep_;
};

TEST_F(SleepTest, SwitchedOffSleepsAreCountedNotWaited) {
  ASSERT_FALSE(sleep_enabled());
  EXPECT_EQ(sleep_seconds(10), 0);
  EXPECT_EQ(sleep_ms(250), 0);
  EXPECT_EQ(sleep_seconds(0), 0);
  EXPECT_EQ(sleep_calls(), 3);
  EXPECT_EQ(sleep_requested_ms(), 10250);
  reset_sleep_calls();
  EXPECT_EQ(sleep_calls(), 0);
  EXPECT_EQ(sleep_requested_ms(), 0);
}

TEST_F(SleepTest, EnvironmentVariableSleepSwitchesSleepingOff) {
  setenv("SLEEP", "1", 1);
  set_sleep_enabled(true);
  EXPECT_FALSE(sleep_enabled());
  setenv("SLEEP", "", 1);  // set, even if empty
  EXPECT_FALSE(sleep_enabled());
  unsetenv("SLEEP");
  EXPECT_TRUE(sleep_enabled());
  set_sleep_enabled(false);
  EXPECT_FALSE(sleep_enabled());
}

}  // namespace
}  // namespace fw
