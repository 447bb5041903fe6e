// Text dumps for debugging: tree nodes, values, types, symbols, the program.
#ifndef TP_REPORTLANG_DUMP_H_
#define TP_REPORTLANG_DUMP_H_

#include <cstdio>

#include "reportlang/actions.h"
#include "reportlang/values.h"

namespace tp::rsl {

void tree_print(FILE* stream, const Node* node, int depth);
void prval(FILE* stream, Payload p, const Type* type);
void prtype(const Type* type);
void rsl_dump_symbols();
void rsl_dump_program(const Program& program);

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_DUMP_H_
