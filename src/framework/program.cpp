#include "framework/program.h"

#include <cstdio>

namespace fw {

namespace {
bool g_unattended = false;
}  // namespace

void finish(int status) { throw ProgramEnd{status, ""}; }

void aborterr(const char* text) {
  std::fprintf(stderr, "%s\n", text ? text : "");
  throw ProgramEnd{1, text ? text : ""};
}

bool is_unattended() { return g_unattended; }
void set_unattended(bool on) { g_unattended = on; }

}  // namespace fw
