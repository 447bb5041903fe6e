// Every message of the report language leaves through rsl_report: on
// standard error, or in a pop-up in screen mode. Every way out of a run goes
// through rsl_exit.
#ifndef TP_REPORTLANG_RSL_MESSAGES_H_
#define TP_REPORTLANG_RSL_MESSAGES_H_

#include <cstdarg>

namespace tp::rsl {

// Prints "category: position: message\n" on standard error (category and
// position left out when null), or in screen mode shows a pop-up titled
// "RWL category" ("RWL error" without one) with the position, an empty line
// and the message cut to 99 characters.
void rsl_report(const char* category, const char* position, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void rsl_vreport(const char* category, const char* position, const char* format, va_list args);

// "fatal error: message", then rsl_exit(status).
[[noreturn]] void rsl_fatal(int status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// "runtime error: Line n: message" (line 0: the current statement line; no
// position when that is 0 too), then rsl_exit(1).
[[noreturn]] void rsl_runerror(int line, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// rsl_report; then rsl_exit(status) when status >= 0, else returns.
void rsl_message(int status, const char* category, const char* position, const char* format,
                 ...) __attribute__((format(printf, 4, 5)));
void rsl_vmessage(int status, const char* category, const char* position, const char* format,
                  va_list args);
// Only with TESTING in the environment: rsl_report with the category "warning".
void rsl_warning(const char* position, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void rsl_vwarning(const char* position, const char* format, va_list args);
// Deletes the run's record-value files and ends the run through the
// framework's finish with `status`. Does not return.
[[noreturn]] void rsl_exit(int status);
// The base currency: system key BASECURR as three characters (blank-padded
// or cut).
const char* rsl_basecurr_key();

// Screen mode: messages as pop-ups.
bool rsl_screen_mode();
void rsl_set_screen_mode(bool on);
// The line of the statement now running (0 when none).
int rsl_current_line();
void rsl_set_current_line(int line);

// Routines run by rsl_exit before the framework's finish (the record-value
// files register their clean-up here).
using ExitCleanup = void (*)();
void rsl_on_exit(ExitCleanup routine);

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_RSL_MESSAGES_H_
