// Test fixture for the screen units: a scripted run in a temporary directory.
#ifndef TP_TESTS_FRAMEWORK_SCREEN_FIXTURE_H_
#define TP_TESTS_FRAMEWORK_SCREEN_FIXTURE_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/settings.h"

namespace fw {

class ScriptedScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tp_screen_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    keys_path_ = dir_ + "/keys";
    setenv("TALLYPORT_KEYS", keys_path_.c_str(), 1);
    unsetenv("TALLYPORT_TRANSCRIPT");
    reset_settings();
    reset_messages();
    reset_screen();
    set_unattended(false);
    setapp("test", "screen");
    *Getfnkey() = 0;
    *Getgotkey() = 0;
    *Geterrcode() = 0;
  }

  void TearDown() override {
    reset_screen();
    unsetenv("TALLYPORT_KEYS");
    set_unattended(false);
    reset_settings();
    reset_messages();
    std::filesystem::remove_all(dir_);
  }

  // Writes the scripted entries, one a line.
  void Keys(const std::vector<std::string>& lines) {
    std::ofstream out(keys_path_, std::ios::trunc);
    for (const auto& l : lines) out << l << "\n";
  }

  // The transcript as it stands (the driver flushes after every entry).
  std::string Transcript() const {
    std::ifstream in(keys_path_ + ".transcript");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  bool TranscriptExists() const { return std::filesystem::exists(keys_path_ + ".transcript"); }

  // Number of lines of the transcript that begin with `prefix`.
  int CountLines(const std::string& prefix) const {
    std::istringstream in(Transcript());
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line.rfind(prefix, 0) == 0;
    return n;
  }

  std::string dir_;
  std::string keys_path_;
};

}  // namespace fw

#endif  // TP_TESTS_FRAMEWORK_SCREEN_FIXTURE_H_
