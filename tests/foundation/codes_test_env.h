// Test helpers for the code-validation units (nominal codes, narratives,
// analysis codes, projects and the nominal services): a test company whose
// run ends with the test, system keys, settings and rights of the user, and
// rows built field by field at their offsets.
#ifndef TP_TESTS_FOUNDATION_CODES_TEST_ENV_H_
#define TP_TESTS_FOUNDATION_CODES_TEST_ENV_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "framework/db.h"
#include "framework/globals.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "framework/user.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tptest {

// Drops the cached settings but keeps the company directory in force.
inline void ReloadSettings() {
  std::string company = fw::company_dir();
  fw::reset_settings();
  fw::set_company_dir(company);
}

// Sets an environment variable for the life of the object (null unsets it)
// and drops the cached settings both ways.
class ScopedSettingsEnv {
 public:
  ScopedSettingsEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
    ReloadSettings();
  }
  ~ScopedSettingsEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
    ReloadSettings();
  }
  ScopedSettingsEnv(const ScopedSettingsEnv&) = delete;
  ScopedSettingsEnv& operator=(const ScopedSettingsEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A row of `length` bytes built field by field; texts are written with their
// terminator.
class Row {
 public:
  explicit Row(int length) : bytes_(static_cast<size_t>(length), '\0') {}
  // Writes `text` and a NUL at `offset`.
  Row& Text(int offset, const std::string& text) {
    EXPECT_LE(offset + static_cast<int>(text.size()) + 1, size()) << "field beyond the row";
    std::memcpy(&bytes_[static_cast<size_t>(offset)], text.c_str(), text.size() + 1);
    return *this;
  }
  // Writes `text` left-justified and blank-padded to `width` (no NUL).
  Row& Padded(int offset, const std::string& text, int width) {
    std::string padded = text.substr(0, static_cast<size_t>(width));
    padded.resize(static_cast<size_t>(width), ' ');
    std::memcpy(&bytes_[static_cast<size_t>(offset)], padded.data(), padded.size());
    return *this;
  }
  Row& Double(int offset, double value) {
    std::memcpy(&bytes_[static_cast<size_t>(offset)], &value, sizeof value);
    return *this;
  }
  char* data() { return bytes_.data(); }
  const char* data() const { return bytes_.data(); }
  int size() const { return static_cast<int>(bytes_.size()); }
  // The NUL-terminated text at `offset`.
  std::string At(int offset) const { return std::string(bytes_.c_str() + offset); }

 private:
  std::string bytes_;
};

// A test company for the code units: unattended (pop-ups print and take
// their default answer), the run ended after each test.
class CodesTest : public TableEnvTest {
 protected:
  void SetUp() override {
    TableEnvTest::SetUp();
    fw::set_unattended(true);
  }

  // Sets system key `name` to `value`.
  static void Key(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0) << name;
  }

  // Writes `row` into catalogue table `table` through its update slot.
  static void Put(int table, const Row& row) {
    ASSERT_EQ(tp::file_write(table, 2, row.data(), 1), 1)
        << "table " << table << " status " << *fw::Geterrcode();
  }

  // Writes the company's access rules ("user code = yes|no" lines).
  static void Access(const std::string& lines) {
    {
      std::ofstream out(fw::company_dir() + "/access.conf");
      out << lines;
    }
    fw::forget_access_rules();
  }

  // Writes a line into the company's settings file and drops the cache.
  static void Setting(const std::string& line) {
    std::ofstream out(fw::company_dir() + "/tallyport.conf", std::ios::app);
    out << line << "\n";
    out.close();
    ReloadSettings();
  }
};

}  // namespace tptest

#endif  // TP_TESTS_FOUNDATION_CODES_TEST_ENV_H_
