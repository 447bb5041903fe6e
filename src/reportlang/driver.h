// The report runner's command-line driver: options, start-up, the source,
// compilation, parameters, the run and the exit.
#ifndef TP_REPORTLANG_DRIVER_H_
#define TP_REPORTLANG_DRIVER_H_

#include <cstdio>

namespace tp::rsl {

// "rsl [options] reportname [parameter=value...]". argv[0] is the program
// name. Returns 0 only after printing the usage text; every other outcome
// ends the run through rsl_exit.
int rsl_main(int argc, char** argv);
// The usage text on `out` (standard error by default), the command named
// `name` in its first line ("usage: rsl [options] ...").
void rsl_usage(const char* name = "rsl", std::FILE* out = stderr);
// Whether the picture override (system key RWOVERRIDE = "YES") is on.
bool rsl_picture_override();
// Progress reporting (-p).
bool rsl_progress_on();
// The report's name ("" for a program given with -e) and the run's module
// and application (-m, -a).
const char* rsl_report_name();
const char* rsl_run_module();
const char* rsl_run_application();
// Warn about string overflow (-w).
bool rsl_warn_overflow();
// Parameters keep their defaults, nothing is asked (-n).
bool rsl_no_params();
// Clears every piece of compiler and run state of this thread (tests).
void rsl_reset();

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_DRIVER_H_
