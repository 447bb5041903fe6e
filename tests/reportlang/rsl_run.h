// Runs the report runner's driver in the test process, in a fresh SQLite
// company that is also the working directory, and keeps what it printed.
#ifndef TP_TESTS_REPORTLANG_RSL_RUN_H_
#define TP_TESTS_REPORTLANG_RSL_RUN_H_

#include <map>
#include <string>
#include <vector>

#include "fixtures/company.h"

namespace tptest {

struct RslResult {
  int status;
  std::string out;
  std::string err;
};

// Runs `tallyport-report args...` in the current working directory with the
// environment settings given (unset again afterwards).
RslResult RunRsl(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {});

// A company that is the working directory while the test runs.
class RslTest : public CompanyTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes a file (relative to the company directory).
  void Put(const std::string& name, const std::string& text);
  // Runs `tallyport-report args...` with the environment settings given
  // (unset again afterwards).
  RslResult Run(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {});

 private:
  std::string saved_cwd_;
};

}  // namespace tptest

#endif  // TP_TESTS_REPORTLANG_RSL_RUN_H_
