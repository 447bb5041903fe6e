// The compiler's source: a stack of inputs (the report file, standard input,
// a report block, the "-e" text, and the include files above them) read one
// character at a time with its source position; the file-name table; the
// include directories; the debug letters.
#ifndef TP_REPORTLANG_SOURCE_INPUT_H_
#define TP_REPORTLANG_SOURCE_INPUT_H_

#include <cstdio>

#include "reportlang/compile_errors.h"

namespace tp::rsl {

struct ReportBlock;

// Pushes an open text file (closed when popped unless it is stdin); counts
// towards the nesting depth.
void inp_push_file(FILE* file, const char* name);
// Pushes an open report block; counts towards the depth.
void inp_push_block(ReportBlock* block, const char* name);
// Pushes a text held in memory (copied); does not count towards the depth.
void inp_push_string(const char* text, const char* name);
// The next character, or -1 when the stack is empty. The end of an included
// input is never seen: reading goes on below it.
int inp_getc();
// Pushes one character back (ignored for -1 or without an input).
void inp_ungetc(int c);
// Closes and removes the current input. Returns whether an input remains.
bool inp_pop();
// The position of the current input, or the end-of-input position.
SrcPos src_input_pos();
// The name of file number n, or "?".
const char* src_file_name(int n);
// Reads an include clause (after the keyword `include`) and pushes the file.
void inp_include();
// Adds a directory to the front of the include-directory list.
void inp_add_dir(const char* name);
// Sets the debug flags of the letters (unknown letters are reported).
void rsl_debug_flags(const char* letters);
// Whether the debug flag of `letter` is set.
bool rsl_debug(char letter);

// Empties the stack, the file-name table, the include directories and the
// debug flags.
void source_input_reset();

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_SOURCE_INPUT_H_
