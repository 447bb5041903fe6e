/*
 * Reports messages to a popup or to stderr, and ends the run in an orderly way. The reporting
 * functions pass their arguments down to rsl_vreport, which picks the output by the screen mode;
 * the fatal ones then go through rsl_exit, which runs the registered cleanup routines before
 * finishing. Mode, current line and cleanup list are kept per thread.
 */
#include "reportlang/rsl_messages.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/popups.h"
#include "framework/program.h"
#include "framework/syskeys.h"

namespace tp::rsl {

namespace {

thread_local bool t_screen_mode = false;
thread_local int t_line = 0;
// Three characters and the terminating zero.
thread_local char t_basecurr[4] = "";
thread_local std::vector<ExitCleanup> t_cleanups;

}  // namespace

bool rsl_screen_mode() { return t_screen_mode; }
void rsl_set_screen_mode(bool on) { t_screen_mode = on; }
int rsl_current_line() { return t_line; }
void rsl_set_current_line(int line) { t_line = line; }

// A routine already registered is not added again, so callers may ask as often as they like.
void rsl_on_exit(ExitCleanup routine) {
  for (ExitCleanup r : t_cleanups)
    if (r == routine) return;
  t_cleanups.push_back(routine);
}

void rsl_vreport(const char* category, const char* position, const char* format,
                 va_list args) {
  if (t_screen_mode) {
    // The popup text is cut to 99 characters; the stderr form below has no such limit.
    char message[100];
    std::vsnprintf(message, sizeof message, format, args);
    std::string title = std::string("RWL ") + (category ? category : "error");
    if (position)
      fw::poplist(title.c_str(), position, "", message, nullptr);
    else
      fw::poplist(title.c_str(), "", message, nullptr);
    return;
  }
  std::string text;
  if (category) text += std::string(category) + ": ";
  if (position) text += std::string(position) + ": ";
  // An argument list can be walked only once, so the measuring call uses a copy and the formatting
  // call the original.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string body(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(body.data(), body.size() + 1, format, args);
  text += body;
  text += '\n';
  // Output already written goes out first, so the message appears after it.
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void rsl_report(const char* category, const char* position, const char* format, ...) {
  va_list args;
  va_start(args, format);
  rsl_vreport(category, position, format, args);
  va_end(args);
}

void rsl_fatal(int status, const char* format, ...) {
  va_list args;
  va_start(args, format);
  rsl_vreport("fatal error", nullptr, format, args);
  va_end(args);
  rsl_exit(status);
}

void rsl_runerror(int line, const char* format, ...) {
  // 0 means the line last set with rsl_set_current_line. If that is 0 too, the message carries no
  // position.
  if (line == 0) line = t_line;
  char position[32];
  if (line != 0) std::snprintf(position, sizeof position, "Line %d", line);
  va_list args;
  va_start(args, format);
  rsl_vreport("runtime error", line != 0 ? position : nullptr, format, args);
  va_end(args);
  rsl_exit(1);
}

void rsl_vmessage(int status, const char* category, const char* position, const char* format,
                  va_list args) {
  rsl_vreport(category, position, format, args);
  // A negative status only reports and returns to the caller; 0 and above end the run.
  if (status >= 0) rsl_exit(status);
}

void rsl_message(int status, const char* category, const char* position, const char* format,
                 ...) {
  va_list args;
  va_start(args, format);
  rsl_vmessage(status, category, position, format, args);
  va_end(args);
}

void rsl_vwarning(const char* position, const char* format, va_list args) {
  // Warnings are shown only when TESTING is set in the environment, whatever its value.
  if (!std::getenv("TESTING")) return;
  rsl_vreport("warning", position, format, args);
}

void rsl_warning(const char* position, const char* format, ...) {
  va_list args;
  va_start(args, format);
  rsl_vwarning(position, format, args);
  va_end(args);
}

void rsl_exit(int status) {
  std::vector<ExitCleanup> cleanups;
  // The list is emptied before the routines run. If one of them fails and comes back here, they
  // are not started a second time.
  cleanups.swap(t_cleanups);
  for (ExitCleanup r : cleanups) r();
  std::fflush(stdout);
  fw::finish(status);
}

const char* rsl_basecurr_key() {
  const char* value = fw::syskey("BASECURR", 1);
  // Pads or cuts to exactly three characters: "EU" becomes "EU" and a blank, and a missing value
  // three blanks. The result lives in the thread's buffer, which the next call overwrites.
  std::snprintf(t_basecurr, sizeof t_basecurr, "%-3.3s", value ? value : "");
  return t_basecurr;
}

}  // namespace tp::rsl
