/*
 * Reports compile errors with their source position, counts them, and manages the compiler's
 * memory. Messages take their place from src_pos, which prefers a pushed position, then the one
 * set for a parsed rule, then that of the input. Blocks from rsl_alloc are recorded with their
 * size, which rsl_realloc needs for copying and compile_errors_reset for freeing what is left. All
 * this state is per thread.
 */
#include "reportlang/compile_errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "framework/memory.h"

#include "reportlang/rsl_messages.h"
#include "reportlang/source_input.h"
#include "reportlang/tree.h"

namespace tp::rsl {

namespace {

constexpr int kPosStackSize = 50;

thread_local int t_errors = 0;
thread_local SrcPos t_stack[kPosStackSize];
thread_local int t_depth = 0;
// Counts just while t_depth is above 0; t_stack holds the positions it displaced.
thread_local SrcPos t_pushed{};
thread_local bool t_parsing_rule = false;
thread_local SrcPos t_rule_end{};
// Every live compiler block with its size (for rsl_realloc).
thread_local std::unordered_map<void*, size_t> t_blocks;

}  // namespace

std::string pos_text(SrcPos pos) {
  std::string text = "\"" + std::string(src_file_name(pos.file)) + "\"";
  if (pos.line != 0) text += ", line " + std::to_string(pos.line);
  return text;
}

void rsl_cerror(const char* format, ...) {
  std::string where = pos_text(src_pos());
  va_list args;
  va_start(args, format);
  rsl_vmessage(-1, nullptr, where.c_str(), format, args);
  va_end(args);
  ++t_errors;
}

void rsl_cwarning(const char* format, ...) {
  std::string where = pos_text(src_pos());
  va_list args;
  va_start(args, format);
  rsl_vwarning(where.c_str(), format, args);
  va_end(args);
}

void rsl_cfatal(const char* format, ...) {
  std::string where = pos_text(src_pos());
  if (t_errors != 0) {
    rsl_message(1, "compiler", where.c_str(), "errors too severe; compilation abandoned");
  }
  va_list args;
  va_start(args, format);
  rsl_vmessage(1, "compiler", where.c_str(), format, args);
  va_end(args);
  rsl_exit(1);  // not reached: rsl_vmessage ends the run
}

void rsl_badtree(const char* routine) { rsl_cfatal("bad tree in %s", routine); }

int rsl_error_count() { return t_errors; }
void rsl_set_error_count(int count) { t_errors = count; }

SrcPos src_pos() {
  if (t_depth > 0) return t_pushed;
  return t_parsing_rule ? t_rule_end : src_input_pos();
}

void parse_position_set(SrcPos pos) {
  t_rule_end = pos;
  t_parsing_rule = true;
}

void parse_position_clear() { t_parsing_rule = false; }

void pushpos_at(SrcPos pos) {
  if (t_depth >= kPosStackSize) rsl_cfatal("excessive recursion (pushpos)");
  // The right side is evaluated before the depth goes up, so the entry saved is the position in
  // force until now.
  t_stack[t_depth++] = src_pos();
  t_pushed = pos;
}

// A null node pushes the current position again, so the matching pospop still has an entry to
// remove.
void pushpos(const Node* node) { pushpos_at(node ? node->pos : src_pos()); }

void pospop() {
  if (t_depth <= 0) rsl_cfatal("pospop");
  t_pushed = t_stack[--t_depth];
}

void* rsl_alloc(size_t size, const char* label) {
  // The framework heap ends the run itself when it has no memory left; the
  // label names the allocation in that case through the framework's message.
  (void)label;
  // A size of zero still gets one byte, so the block has an address to be recorded under.
  void* p = fw::dy_alloc(size == 0 ? 1 : size);
  t_blocks[p] = size;
  return p;
}

void* rsl_calloc(size_t size, const char* label) {
  void* p = rsl_alloc(size, label);
  std::memset(p, 0, size);
  return p;
}

void* rsl_realloc(void* block, size_t size, const char* label) {
  void* p = rsl_alloc(size, label);
  if (block) {
    auto it = t_blocks.find(block);
    if (it != t_blocks.end()) {
      // Copies the smaller size: going from 100 to 40 bytes copies 40. Added space is not cleared.
      std::memcpy(p, block, it->second < size ? it->second : size);
      rsl_free(block);
    }
  }
  return p;
}

void rsl_free(void* block) {
  if (!block) return;
  // A pointer that is not recorded is ignored.
  if (t_blocks.erase(block)) fw::dy_free(block);
}

char* rsl_strsave(const char* text) {
  size_t n = std::strlen(text ? text : "") + 1;
  char* p = static_cast<char*>(rsl_alloc(n, "name"));
  std::memcpy(p, text ? text : "", n);
  return p;
}

bool text_nonblank(const char* text) {
  for (const char* p = text; p && *p; ++p)
    if (*p != ' ') return true;
  return false;
}

void compile_errors_reset() {
  t_errors = 0;
  t_depth = 0;
  t_pushed = SrcPos{};
  t_parsing_rule = false;
  // Ends the life of all recorded blocks, so nothing built from them may be kept past this call.
  for (auto& [p, size] : t_blocks) fw::dy_free(p);
  t_blocks.clear();
}

}  // namespace tp::rsl
