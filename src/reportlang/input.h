// Reading input records (`read` on an input stream).
#ifndef TP_REPORTLANG_INPUT_H_
#define TP_REPORTLANG_INPUT_H_

#include "reportlang/symtab.h"
#include "reportlang/tree.h"
#include "reportlang/values.h"

namespace tp::rsl {

// The next record of an input stream into its record variable: the integer
// 1, or 0 at the end (the variable keeps the last record; later reads stay
// 0). The variable's previous value is the record read before.
Value in_read(Symbol* record);
// The value of a table column (O_DOT(table, field)) from the row of that
// table in the plan read last: `old` 0 the row being read, 1 the row of the
// record before. A table without a row there gives the null value.
Value var_dblvalue(Node* node, int old);
// Closes the scans of the inputs read (end of a run).
void input_reset();

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_INPUT_H_
