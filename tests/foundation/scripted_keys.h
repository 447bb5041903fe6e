// Test helper: scripted keystrokes for the pop-ups, boxes and browses of the
// code under test, with the transcript of every screen shown.
#ifndef TP_TESTS_FOUNDATION_SCRIPTED_KEYS_H_
#define TP_TESTS_FOUNDATION_SCRIPTED_KEYS_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/screen.h"

namespace tptest {

// While it lives, input is answered from `keys` (one scripted entry a line,
// such as "<F9>") and every screen goes to a transcript.
class ScriptedKeys {
 public:
  explicit ScriptedKeys(const std::vector<std::string>& keys) {
    char tmpl[] = "/tmp/tp_keys_XXXXXX";
    if (mkdtemp(tmpl) != nullptr) dir_ = tmpl;
    path_ = dir_ + "/keys";
    std::ofstream out(path_, std::ios::trunc);
    for (const auto& k : keys) out << k << "\n";
    out.close();
    setenv("TALLYPORT_KEYS", path_.c_str(), 1);
    unsetenv("TALLYPORT_TRANSCRIPT");
    fw::reset_screen();
  }
  ~ScriptedKeys() {
    fw::reset_screen();
    unsetenv("TALLYPORT_KEYS");
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  ScriptedKeys(const ScriptedKeys&) = delete;
  ScriptedKeys& operator=(const ScriptedKeys&) = delete;

  // Everything shown so far.
  std::string Transcript() const {
    std::ifstream in(path_ + ".transcript");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool Shows(const std::string& text) const { return Transcript().find(text) != std::string::npos; }

 private:
  std::string dir_;
  std::string path_;
};

}  // namespace tptest

#endif  // TP_TESTS_FOUNDATION_SCRIPTED_KEYS_H_
