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

// The parser's three stacks (states, values, locations) once they have left
// the initial arrays.
constexpr int kStacks = 3;
thread_local void* t_stacks[kStacks] = {};

void free_stacks() {
  for (void*& stack : t_stacks) {
    fw::dy_free(stack);
    stack = nullptr;
  }
}

bool move_to(long size, void** stacks[kStacks], const size_t sizes[kStacks], long used) {
  void* grown[kStacks] = {};
  for (int i = 0; i < kStacks; ++i) {
    grown[i] = fw::dy_alloc(sizes[i] * static_cast<size_t>(size + 1));
    if (!grown[i]) {
      for (void* g : grown) fw::dy_free(g);
      return false;
    }
  }
  bool own = *stacks[0] == t_stacks[0];
  for (int i = 0; i < kStacks; ++i) {
    std::memcpy(grown[i], *stacks[i], sizes[i] * static_cast<size_t>(used));
    if (own) fw::dy_free(t_stacks[i]);
    *stacks[i] = t_stacks[i] = grown[i];
  }
  return true;
}

}  // namespace

bool rsl_yyoverflow(void** states, size_t state_size, void** values, size_t value_size,
                    void** locations, size_t location_size, long used, long* stacksize) {
  void** stacks[kStacks] = {states, values, locations};
  const size_t sizes[kStacks] = {state_size, value_size, location_size};
  long size = *stacksize;
  if (*states != t_stacks[0]) {
    // The first growth leaves the initial arrays for the configured size.
    size = g_stack_size;
    if (size > used) {
      if (!move_to(size, stacks, sizes, used)) {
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
  if (grown < size || grown <= used || !move_to(grown, stacks, sizes, used)) {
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
  parse_position_clear();
  if (status != 0) {
    rsl_cerror("syntax error");
    return 0;
  }
  return 1;
}

}  // namespace tp::rsl
