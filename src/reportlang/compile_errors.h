// Compile-time messages (counted errors, warnings, fatal errors), each
// prefixed with the source position of the node under examination, and the
// compiler's memory.
#ifndef TP_REPORTLANG_COMPILE_ERRORS_H_
#define TP_REPORTLANG_COMPILE_ERRORS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace tp::rsl {

// A source position: line from 1 (0: none), column from 0, file number.
struct SrcPos {
  uint16_t line;
  uint16_t col;
  uint16_t file;
};

struct Node;

// The position text: "\"file\", line n" (the name alone when the line is 0).
std::string pos_text(SrcPos pos);

// A counted error: printed with the position; compilation goes on.
void rsl_cerror(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A warning (printed only under TESTING); not counted.
void rsl_cwarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A fatal compile error: "compiler: position: message" and the run ends with
// status 1. After an earlier counted error only "errors too severe;
// compilation abandoned" is shown (the fault is put down to that error).
[[noreturn]] void rsl_cfatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// rsl_cfatal("bad tree in %s", routine).
[[noreturn]] void rsl_badtree(const char* routine);

// Errors counted so far.
int rsl_error_count();
void rsl_set_error_count(int count);

// The pushed position when one is pushed; else, while the parser carries out
// a rule, the end of the rule's last token; else the input position.
SrcPos src_pos();
// The parser's position while it carries out a rule: the end of the rule's
// last token, so that what the rule makes and reports is placed there and
// not after the token the parser read ahead. Cleared when the parser reads
// on (and when it reports a syntax error, which is at the token read).
void parse_position_set(SrcPos pos);
void parse_position_clear();
// Brackets work on a node so that messages point at it; at most 50 deep.
void pushpos(const Node* node);
void pushpos_at(SrcPos pos);
void pospop();

// Compiler memory from the framework heap (which ends the run when none is
// left). Blocks live until compile_errors_reset or rsl_free.
void* rsl_alloc(size_t size, const char* label);
void* rsl_calloc(size_t size, const char* label);
void* rsl_realloc(void* block, size_t size, const char* label);
void rsl_free(void* block);
char* rsl_strsave(const char* text);
// True when the text holds a character other than a blank.
bool text_nonblank(const char* text);

// Clears the error count, the position stack and frees compiler memory.
void compile_errors_reset();

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_COMPILE_ERRORS_H_
