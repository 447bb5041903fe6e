// The report's system-log entries: start and end around the run unless -l,
// and one per writelog.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "framework/report.h"
#include "reportlang/rsl_run.h"

namespace tptest {
namespace {

class SystemLog : public RslTest {
 protected:
  // A log that does not exist reads as an empty string.
  std::string Log() {
    std::ifstream in(fw::run_log_path());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(SystemLog, StartEndAndWritelogEntries) {
  // The variable none is never assigned, so the second writelog is passed a null.
  const char* program =
      "define none char(3) program call writelog(\"first\") call writelog(none) "
      "call writelog(12) end program";
  struct Case {
    bool logging;
    bool start_end;
  };
  for (const Case& c : {Case{true, true}, Case{false, false}}) {
    // Removing the log keeps the first case's entries out of the second, which expects no start or
    // end and counts the updates.
    std::remove(fw::run_log_path().c_str());
    Put("w.rw", program);
    RslResult r = c.logging ? Run({"w.rw"}) : Run({"-l", "w.rw"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string log = Log();
    EXPECT_EQ(log.find("Report w.rw started") != std::string::npos, c.start_end) << log;
    EXPECT_EQ(log.find("Report w.rw ended") != std::string::npos, c.start_end) << log;
    EXPECT_NE(log.find("Report w.rw: first"), std::string::npos) << log;
    EXPECT_NE(log.find("Report w.rw: 12\n"), std::string::npos) << log;
    // A null writes nothing: two update entries in all.
    size_t updates = 0;
    // The colon keeps the "started" and "ended" entries out of the count, so "first" and 12 give 2
    // with or without -l.
    for (size_t p = log.find("Report w.rw: "); p != std::string::npos;
         p = log.find("Report w.rw: ", p + 1))
      ++updates;
    EXPECT_EQ(updates, 2u) << log;
  }
}

}  // namespace
}  // namespace tptest
