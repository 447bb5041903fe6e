#include "reportlang/parser.h"

#include <cstdlib>
#include <cstring>

#include "framework/memory.h"
#include "reportlang/compile_errors.h"
#include "reportlang/types.h"

namespace tp::rsl {

namespace {

constexpr long kDefaultStackSize = 150;

// Process-wide: a size reached by growth stays in force for later parses.
long g_stack_size = kDefaultStackSize;
long g_stack_inc = -1;

thread_local void* t_states = nullptr;
thread_local void* t_values = nullptr;

void free_stacks() {
  fw::dy_free(t_states);
  fw::dy_free(t_values);
  t_states = t_values = nullptr;
}

bool move_to(long size, size_t state_size, size_t value_size, void** states, void** values,
             long used) {
  void* s = fw::dy_alloc(state_size * static_cast<size_t>(size + 1));
  void* v = fw::dy_alloc(value_size * static_cast<size_t>(size + 1));
  if (!s || !v) {
    fw::dy_free(s);
    fw::dy_free(v);
    return false;
  }
  std::memcpy(s, *states, state_size * static_cast<size_t>(used));
  std::memcpy(v, *values, value_size * static_cast<size_t>(used));
  if (*states == t_states) {
    fw::dy_free(t_states);
    fw::dy_free(t_values);
  }
  *states = t_states = s;
  *values = t_values = v;
  return true;
}

}  // namespace

bool rsl_yyoverflow(void** states, size_t state_size, void** values, size_t value_size,
                    long used, long* stacksize) {
  long size = *stacksize;
  if (*states != t_states) {
    // The first growth leaves the initial arrays for the configured size.
    size = g_stack_size;
    if (size > used) {
      if (!move_to(size, state_size, value_size, states, values, used)) {
        rsl_cerror("Not enough space for parser stacks");
        return false;
      }
      *stacksize = size;
      return true;
    }
  }
  if (g_stack_inc == 0) {
    rsl_cerror("Parser stack overflow");
    return false;
  }
  long grown = g_stack_inc < 0 ? size * 2 : size + g_stack_inc;
  if (grown < size || grown <= used ||
      !move_to(grown, state_size, value_size, states, values, used)) {
    rsl_cerror("Not enough space for parser stacks");
    return false;
  }
  g_stack_size = grown;
  *stacksize = grown;
  return true;
}

void parser_stack_settings_reset() {
  g_stack_size = kDefaultStackSize;
  g_stack_inc = -1;
}

int rsl_parse() {
  types_init();
  if (const char* size = std::getenv("YYSTACKSIZE")) {
    long n = std::atol(size);
    g_stack_size = n < 1 ? kDefaultStackSize : n;
  }
  const char* inc = std::getenv("YYSTACKINC");
  g_stack_inc = inc ? std::atol(inc) : -1;
  // Stacks left by a parse that ended the run from inside the parser.
  free_stacks();
  int status = yyparse();
  free_stacks();
  if (status != 0) {
    rsl_cerror("syntax error");
    return 0;
  }
  return 1;
}

}  // namespace tp::rsl
