// Minimal pop-ups: write the text to standard error and take the default
// answer. The screen driver replaces this behaviour for attended runs.
#include "framework/popups.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/messages.h"

namespace fw {

namespace {
std::vector<std::string> collect(va_list ap) {
  std::vector<std::string> args;
  while (const char* a = va_arg(ap, const char*)) args.emplace_back(a);
  return args;
}
}  // namespace

int fpopmsg(const char* id, ...) {
  va_list ap;
  va_start(ap, id);
  auto args = collect(ap);
  va_end(ap);
  std::fprintf(stderr, "%s\n", message_text(id ? id : "", args).c_str());
  return 0;
}

int poplist(const char* text, ...) {
  va_list ap;
  va_start(ap, text);
  auto lines = collect(ap);
  va_end(ap);
  if (text) std::fprintf(stderr, "%s\n", text);
  for (auto& l : lines) std::fprintf(stderr, "%s\n", l.c_str());
  return 0;
}

void popup(const char* text, ...) {
  if (text) std::fprintf(stderr, "%s\n", text);
}

void popdown() {}

int pop_a(const char* text, ...) {
  if (text) std::fprintf(stderr, "%s\n", text);
  return 0;
}

void bell() {}

}  // namespace fw
