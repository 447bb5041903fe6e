// Statement execution and variables: running the statement tree, assignment,
// and the storage of variables (current and previous value).
#ifndef TP_REPORTLANG_EXEC_H_
#define TP_REPORTLANG_EXEC_H_

#include "reportlang/tree.h"
#include "reportlang/values.h"

namespace tp::rsl {

// Carries out a statement tree; `context` goes unchanged to print statements.
void rsl_exec(Node* statement, int context);
// Stores a value into a variable or record field; returns the value as given.
Value rsl_assign(Node* target, Value value);
// A copy of the current (previous) value of a variable, field or column.
Value var_rvalue(Node* reference);
Value var_oldvalue(Node* reference);
// The variable symbol at the root of a reference.
Symbol* treetovar(Node* reference);
// Makes the storage of every variable and program parameter.
void var_init_all();
// The value of a folded initial constant as a value of `type`.
Value const_value(Node* constant, Type* type);
void exec_reset();

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_EXEC_H_
