// A report source for the report runner "tallyport-report", checked only
// (-c, parameters at their defaults with -n): the lexer, include clauses,
// the grammar and its error recovery, the declaration and section actions,
// the type checks and the outer-join checks over any text. Programs are not
// run (a report may loop for ever or start commands).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/globals.h"
#include "fuzz/fuzz_env.h"
#include "reportlang/driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool set_up = [] {
    // Include clauses name files relative to the working directory.
    if (chdir(tpfuzz::Company(false).c_str()) != 0) __builtin_trap();
    unsetenv("TESTING");
    unsetenv("YYSTACKSIZE");
    unsetenv("YYSTACKINC");
    unsetenv("RWNEWTRN");
    return true;
  }();
  (void)set_up;
  tpfuzz::Company(false);
  tpfuzz::WriteCompanyFile("fuzz.rw", tpfuzz::Input(data, size));
  std::vector<std::string> words = {"tallyport-report", "-n", "-c", "fuzz.rw"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  tp::rsl::rsl_reset();
  int status;
  try {
    status = tp::rsl::rsl_main(static_cast<int>(words.size()), argv.data());
  } catch (const fw::ProgramEnd& end) {
    status = end.status;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  tp::rsl::rsl_reset();
  // A check ends with 0 (a sound report) or 1 (its errors reported).
  if (status != 0 && status != 1) {
    std::fprintf(stderr, "report check ended with status %d\n", status);
    std::abort();
  }
  return 0;
}
