// Expression evaluation: the program tree's expressions into values, with
// the arithmetic, comparison, logic and string operations.
#ifndef TP_REPORTLANG_EVAL_H_
#define TP_REPORTLANG_EVAL_H_

#include "reportlang/tree.h"
#include "reportlang/values.h"

namespace tp::rsl {

// The value of an expression (no node: the void value).
Value ev_expr(Node* node);

Value ev_addsub(int op, Value l, Value r);
Value ev_neg(int op, Value v);
Value ev_muldiv(int op, Value l, Value r);
Value ev_rem(int op, Value l, Value r);
Value ev_idiv(int op, Value l, Value r);
Value ev_cmp(int op, Value l, Value r);
Value ev_andor(int op, Value l, Value r);
Value ev_not(int op, Value v);
Value ev_isnull(int op, Value v);
Value ev_clip(int op, Value v);
Value ev_cat(int op, Value l, Value r);
Value ev_slice(int op, Value s, Value from, Value to);
Value ev_space(int op, Value count);
Value ev_using(int op, Value v, Value picture);
Value ev_round(Node* arguments);
Value ev_trunc(int op, Value v);
Value ev_tolower(Value v);
// 1 when the values differ, 0 when not.
int val_differ(Value a, Value b);

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_EVAL_H_
