// Test helpers for the table layer and the units built on it: a run that ends
// as a program's would, a system key changed as another program would, a
// test company fixture that ends its run, rows of the test table "tpexpb.m"
// and a fake clock for the library's sleeps.
#ifndef TP_TESTS_TABLE_TABLE_TEST_ENV_H_
#define TP_TESTS_TABLE_TABLE_TEST_ENV_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "fixtures/company.h"
#include "fixtures/program_end.h"
#include "foundation/closeall.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/settings.h"
#include "table/handles.h"

namespace tptest {

// Ends the current run the way a program's end does: the onfinish routines
// (the layer's per-run state) and the end-of-run hooks run.
inline void EndRun() {
  static const fw::ProgramTableEntry kTable[] = {{"tt:end", [](int, char**) { return 0; }},
                                                 {nullptr, nullptr}};
  char self[] = "tallyport";
  char program[] = "tt:end";
  char* argv[] = {self, program, nullptr};
  fw::tmain(2, argv, "", nullptr, kTable);
  // A run's end closes only what the run opened; the tables the test opened
  // outside it are closed too, so the next run opens them afresh as a new
  // program would.
  tp::file_close_all();
}

// Changes system key `name`'s stored value without going through the key
// calls of this process, as another program would.
inline void ChangeStoredKey(const char* name, const char* value) {
  const int handle = fw::dbi_open("sysdir.m", fw::kOpenUpdate);
  ASSERT_GE(handle, 0);
  char key[16];
  std::snprintf(key, sizeof key, "%-12s", name);
  char row[tp::kSysdirRowLength];
  ASSERT_EQ(fw::dbi_read(handle, fw::kReadDirect, key, 1, 1, row, sizeof row), 1);
  std::memset(row + tp::kSysdirValueOffset, 0, tp::kSysdirValueLength + 1);
  std::memcpy(row + tp::kSysdirValueOffset, value, std::strlen(value));
  ASSERT_EQ(fw::dbi_rewrt(handle, row, sizeof row), 1);
  fw::dbi_unlock(handle);
  fw::dbi_close(handle);
}

// The text a call ended the program with, or "<no abort>".
inline std::string AbortText(const std::function<void()>& f) {
  fw::ProgramEnd end = program_end(f);
  return end.status < 0 ? "<no abort>" : end.message;
}

// The text of message `id` with up to two arguments.
inline std::string Msg(const char* id, const char* a = nullptr, const char* b = nullptr) {
  return fw::fmsg(id, a, b, nullptr);
}

// A fresh SQLite company for each test; the run ends before it goes.
class TableEnvTest : public CompanyTest {
 protected:
  void SetUp() override {
    CompanyTest::SetUp();
    fw::set_unattended(false);
    *fw::Geterrcode() = 0;
  }
  void TearDown() override {
    EndRun();
    tp::set_sleep_hook(nullptr);
    CompanyTest::TearDown();
  }

 public:
  // The run log's lines that contain `text`.
  static int RunLogLinesWith(const std::string& text) {
    std::ifstream in(fw::run_log_path());
    std::string line;
    int count = 0;
    while (std::getline(in, line)) count += line.find(text) != std::string::npos;
    return count;
  }
};

// The same per engine: run once on SQLite and once on PostgreSQL (skipped
// unless TALLYPORT_TEST_PG is set).
class TableEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    fw::set_unattended(false);
    *fw::Geterrcode() = 0;
  }
  void TearDown() override {
    if (!IsSkipped()) EndRun();
    tp::set_sleep_hook(nullptr);
    EngineTest::TearDown();
  }
  static int RunLogLinesWith(const std::string& text) {
    return TableEnvTest::RunLogLinesWith(text);
  }
};

// A 64-byte row of the test table "tp_row_test" ("tpexpb.m", table 1030).
struct TestRow {
  char code[10];
  char grp[4];
  char title[34];
  double amount;
  int qty;
  char flag;
  char filler[3];
};
static_assert(sizeof(TestRow) == 64);

inline constexpr int kTestTable = 1030;
inline constexpr int kLongKeyTable = 598;  // "ceean.m"

inline TestRow MakeRow(const char* code, const char* grp, const char* title, double amount = 0,
                       int qty = 0) {
  TestRow row;
  std::memset(&row, 0, sizeof row);
  std::memset(row.code, ' ', sizeof row.code);
  std::memcpy(row.code, code, std::min(std::strlen(code), sizeof row.code));
  std::memset(row.grp, ' ', sizeof row.grp);
  std::memcpy(row.grp, grp, std::min(std::strlen(grp), sizeof row.grp));
  std::snprintf(row.title, sizeof row.title, "%s", title);
  row.amount = amount;
  row.qty = qty;
  row.flag = 'N';
  return row;
}

// The code of a row without trailing blanks.
inline std::string CodeOf(const TestRow& row) {
  std::string code(row.code, sizeof row.code);
  while (!code.empty() && code.back() == ' ') code.pop_back();
  return code;
}

// A fake clock for the library's sleeps: each sleep advances it and then
// calls the test's action with the time reached (seconds).
class FakeClock {
 public:
  explicit FakeClock(std::function<void(long long)> on_advance) {
    Instance() = this;
    on_advance_ = std::move(on_advance);
    tp::set_sleep_hook(&FakeClock::Sleep);
  }
  ~FakeClock() {
    tp::set_sleep_hook(nullptr);
    Instance() = nullptr;
  }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  long long now_ms() const { return now_ms_; }
  int sleeps() const { return sleeps_; }
  const std::string& log() const { return log_; }

 private:
  static FakeClock*& Instance() {
    static FakeClock* instance = nullptr;
    return instance;
  }
  static void Sleep(long long ms) {
    FakeClock* clock = Instance();
    clock->now_ms_ += ms;
    ++clock->sleeps_;
    clock->log_ += std::to_string(ms) + ";";
    if (clock->on_advance_) clock->on_advance_(clock->now_ms_ / 1000);
  }

  std::function<void(long long)> on_advance_;
  long long now_ms_ = 0;
  int sleeps_ = 0;
  std::string log_;
};

}  // namespace tptest

#endif  // TP_TESTS_TABLE_TABLE_TEST_ENV_H_
