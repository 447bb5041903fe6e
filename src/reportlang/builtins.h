// Built-in functions and procedures that reach outside the report (system
// keys, messages, environment, user and company, commands, progress, the
// system log) and the money and unit functions.
#ifndef TP_REPORTLANG_BUILTINS_H_
#define TP_REPORTLANG_BUILTINS_H_

#include "reportlang/tree.h"
#include "reportlang/values.h"

namespace tp::rsl {

// The functions nameof, strlen, strpos, getenv, getsyskey, getmsg, username,
// company, system and highchar: `call` is the built-in's node.
Value ev_builtin(Node* call);
// The procedures putenv, writelog and progress.
void ex_builtin(Node* call);
// Refuses background mode: the runtime error "background mode not supported
// within this product" at `line` (0: the current statement's), ending the
// run. The procedure `background` and the -b option both end here.
[[noreturn]] void bg_refuse(int line);

// Money and unit functions over their argument list.
Value ev_unitname(Node* arguments);
Value ev_unitvalue(Node* arguments);
Value ev_moneyname(Node* arguments);
Value ev_moneytype(Node* arguments);
Value ev_moneybase(Node* arguments);
Value ev_moneyunit(Node* arguments);
Value ev_moneyvalue(Node* arguments);

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_BUILTINS_H_
