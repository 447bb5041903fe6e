// Test helpers of the program, message, report, user and memory tests: a
// temporary company directory and resource root, fixed date, clean
// framework state.
#ifndef TP_TESTS_FRAMEWORK_RUN_TEST_ENV_H_
#define TP_TESTS_FRAMEWORK_RUN_TEST_ENV_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fixtures/resource_home.h"

#include "framework/db.h"
#include "framework/db_upgrade.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "framework/settings.h"
#include "tp_paths.h"

namespace fw_test {

// A directory removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tp_run_XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void write_file(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::trunc) << text;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test runs in a fresh company directory with today fixed at
// 14/05/2024; resources come from the source tree unless a test writes its
// own under home().
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The resource root and the date come back as they were after the test:
    // the next test of the process must not find the root of this one, which
    // is removed with it.
    today_env_ = std::make_unique<tptest::ScopedEnv>("TALLYPORT_TODAY", "14/05/2024");
    home_env_ = std::make_unique<tptest::ScopedEnv>("TALLYPORT_HOME", TP_SOURCE_DIR);
    for (const char* v :
         {"TALLYPORT_COMPANY", "TALLYPORT_USER", "TALLYPORT_GROUP", "TALLYPORT_MASTER",
          "TALLYPORT_TITLE", "TALLYPORT_FEATURES", "TALLYPORT_MODULES"}) {
      unsetenv(v);
    }
    fw::set_company_dir(company_.path());
    fw::reset_messages();
    fw::reset_reports();
  }

  void TearDown() override {
    fw::reset_reports();
    fw::reset_messages();
    home_env_.reset();
    today_env_.reset();
    fw::reset_settings();
  }

  // Uses a resource root of the test's own (resources/ under home()).
  void use_own_home() {
    setenv("TALLYPORT_HOME", home_.path().c_str(), 1);
    fw::reset_messages();
    fw::reset_reports();
  }

  const std::string& company() const { return company_.path(); }
  const std::string& home() const { return home_.path(); }

  // Makes the test's directory a company as a program run sees one: its
  // settings file, naming SQLite. tmain runs programs in companies only.
  // Its database is made up to date at once, so that no run logs an upgrade.
  void make_company() {
    write_file(company() + "/tallyport.conf", "db = sqlite\n");
    fw::set_company_dir(company());
    fw::SchemaUpgrade report;
    ASSERT_TRUE(fw::db_upgrade(false, &report)) << report.refusal;
    fw::db_end_of_run(false);
  }

 private:
  TempDir company_;
  TempDir home_;
  std::unique_ptr<tptest::ScopedEnv> today_env_, home_env_;
};

}  // namespace fw_test

#endif  // TP_TESTS_FRAMEWORK_RUN_TEST_ENV_H_
