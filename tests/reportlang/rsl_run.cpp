/*
 * Runs the report driver inside the test process and gathers its status, output and error text.
 * The fixture enters the company's directory once the company exists and leaves it before the
 * company is torn down, so a report named in a run is found where Put wrote it. Driver state is
 * reset on both sides of a run, and a ProgramEnd exception becomes the status.
 */
#include "reportlang/rsl_run.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "framework/globals.h"
#include "reportlang/driver.h"

namespace tptest {

void RslTest::SetUp() {
  CompanyTest::SetUp();
  char buf[PATH_MAX];
  saved_cwd_ = getcwd(buf, sizeof buf) ? buf : ".";
  ASSERT_EQ(chdir(company().dir().c_str()), 0);
}

void RslTest::TearDown() {
  // A failure is added rather than asserted, so that the company is still torn down.
  if (chdir(saved_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << saved_cwd_;
  CompanyTest::TearDown();
}

void RslTest::Put(const std::string& name, const std::string& text) {
  std::ofstream f(company().dir() + "/" + name, std::ios::binary);
  f << text;
}

RslResult RslTest::Run(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env) {
  return RunRsl(args, env);
}

RslResult RunRsl(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
  for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
  std::vector<std::string> words = {"tallyport-report"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  tp::rsl::rsl_reset();
  RslResult r{0, "", ""};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    r.status = tp::rsl::rsl_main(static_cast<int>(words.size()), argv.data());
  } catch (const fw::ProgramEnd& end) {
    r.status = end.status;
  }
  // Buffered output must be flushed before the captures end, or it would be missing from the
  // result.
  std::fflush(stdout);
  std::fflush(stderr);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  tp::rsl::rsl_reset();
  for (const auto& [k, v] : env) unsetenv(k.c_str());
  return r;
}

}  // namespace tptest
