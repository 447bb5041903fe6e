/*
 * Runs the statement tree of a report and keeps its variables. rsl_exec walks statement lists and
 * hands each single statement to run, which evaluates expressions, assigns, or passes printing on
 * to the output routines. Leaving loops works through two per-thread counters: while either is
 * set, rsl_exec skips statements until run_loop has counted it down. Each variable has a current
 * and a previous payload; var_lvalue finds either in place, reads return duplicates, and
 * rsl_assign moves the current one to the previous before storing. var_init_all has to make this
 * storage before statements use it.
 */
#include "reportlang/exec.h"

#include <cstdio>
#include <cstring>

#include "reportlang/builtins.h"
#include "reportlang/convert.h"
#include "reportlang/dump.h"
#include "reportlang/eval.h"
#include "reportlang/input.h"
#include "reportlang/output.h"
#include "reportlang/rsl_messages.h"

namespace tp::rsl {

namespace {

// The number of loops still to be left, or for t_continue, still to be unwound with the last one
// going on to its next round. Zero means normal running.
thread_local int t_exit = 0;
thread_local int t_continue = 0;

[[noreturn]] void badcase(const char* routine) {
  rsl_fatal(1, "internal error in %s (rsl/eval/var)", routine);
}

// Returns 1 for an input record, 2 for an output record and 0 for anything else; the input flag is
// tested first.
int stream_kind(const Symbol* s) {
  if (s->flags & S_INREC) return 1;
  if (s->flags & S_OUTREC) return 2;
  return 0;
}

bool var_iscolumn(Node* ref) {
  return ref && ref->op == O_DOT && ref->left && ref->left->op == O_VAR && ref->left->sym &&
         ref->left->sym->kind == V_TABLE;
}

// A place in storage rather than a copy: writing through `payload` changes the variable itself.
struct Slot {
  Type* type;
  Payload* payload;
};

// The field a path of fields (a field, or an O_DOT chain of fields through
// nested records) reaches from a record.
Slot field_path(Slot rec, Node* path) {
  // The left part of the path is resolved first, so each field is looked up in the record found by
  // the part before it.
  if (path->op == O_DOT) rec = field_path(rec, path->left);
  Symbol* f = path->op == O_DOT ? (path->right ? path->right->sym : nullptr) : path->sym;
  if (!f || !rec.type || rec.type->kind != T_RECORD || !rec.payload->p) badcase("field_path");
  auto* fields = static_cast<Payload*>(rec.payload->p);
  return Slot{f->type, &fields[f->index]};
}

// Slot 0 is the current value and any other slot the previous one. For a field the choice is made
// at the root variable and carried down through the nested records.
Slot var_lvalue(Node* ref, int slot) {
  if (ref->op == O_VAR) {
    Symbol* s = ref->sym;
    return Slot{s->type, slot == 0 ? &s->value : &s->old};
  }
  if (ref->op == O_DOT) {
    Slot rec = var_lvalue(ref->left, slot);
    Symbol* f = ref->right ? ref->right->sym : nullptr;
    if (!f || !rec.type || rec.type->kind != T_RECORD) badcase("var_lvalue");
    // A field parameter has no place of its own in the record; it stands for the path of the
    // actual field, followed within the same record.
    if ((f->flags & S_FIELDPARAM) && f->actual_field) return field_path(rec, f->actual_field);
    if (f->flags & S_FIELDPARAM)
      rsl_runerror(ref->pos.line, "field parameter %s has no field", f->name);
    auto* fields = static_cast<Payload*>(rec.payload->p);
    return Slot{f->type, &fields[f->index]};
  }
  badcase("var_lvalue");
}

Value var_value(Node* ref, int slot) {
  if (var_iscolumn(ref)) return var_dblvalue(ref, slot);
  Slot s = var_lvalue(ref, slot);
  if (s.type->kind == T_VOID) return rval_void();
  // The duplicate keeps the result independent of later assignments to the variable.
  return Value{s.type, rval_dup(*s.payload, s.type)};
}

void run(Node* node, int context);

void run_loop(Node* node, int context) {
  for (;;) {
    HeapMark* mark = heap_mark(heap_current());
    bool go = val_truth(ev_expr(node->left));
    // The condition's temporaries are released on every round, so a long loop does not pile them
    // up. The truth value has already been taken out as a plain bool.
    heap_release(heap_current(), mark);
    if (!go) return;
    rsl_exec(node->right, context);
    // With a count of 2 the inner loop lowers it to 1 and returns, the statements after it are
    // skipped, and the outer loop lowers it to 0 and tests its condition again. An exit counts the
    // same way, but the last loop returns as well.
    if (t_continue != 0) {
      --t_continue;
      if (t_continue != 0) return;
    }
    if (t_exit != 0) {
      --t_exit;
      return;
    }
  }
}

void run(Node* node, int context) {
  switch (node->op) {
    case O_IF: {
      bool t = val_truth(ev_expr(node->left));
      Node* branches = node->right;
      rsl_exec(t ? branches->left : branches->right, context);
      break;
    }
    case O_WHILE: run_loop(node, context); break;
    // The operand counts extra loops, so 0 leaves the innermost loop and 1 also the one around it.
    case O_EXIT: t_exit = static_cast<int>(node->ival) + 1; break;
    case O_CONTINUE: t_continue = static_cast<int>(node->ival) + 1; break;
    case O_PRINT: ou_print(node, context); break;
    case O_ASSIGN: {
      Value v = ev_expr(node->right);
      rsl_assign(node->left, v);
      break;
    }
    case O_WRITE: {
      Node* var = node->left;
      if (!var || var->op != O_VAR || stream_kind(var->sym) != 2)
        rsl_runerror(node->pos.line, "can only `write' to an output stream");
      ou_write(var->sym, node);
      break;
    }
    case O_HEADER: case O_TRAILER: ou_headtrail(node->op, ev_expr(node->left)); break;
    case O_RETAIN: ou_retain(ev_expr(node->left)); break;
    case O_NEED: ou_need(ev_expr(node->left)); break;
    case O_NEWPAGE: ou_newpage(); break;
    case O_BACKGROUND: bg_refuse(node->pos.line);
    case O_PUTENV: case O_WRITELOG: case O_PROGRESS: ex_builtin(node); break;
    default: rsl_runerror(node->pos.line, "illegal statement");
  }
}

}  // namespace

void rsl_exec(Node* statement, int context) {
  if (!statement) return;
  if (t_exit != 0 || t_continue != 0) return;
  if (statement->op == O_LIST) {
    rsl_exec(statement->left, context);
    rsl_exec(statement->right, context);
    return;
  }
  // Temporary values live for one statement. Lists take no mark of their own, because each of
  // their members comes through here and releases its own.
  HeapMark* mark = heap_mark(heap_current());
  rsl_set_current_line(statement->pos.line);
  run(statement, context);
  heap_release(heap_current(), mark);
}

Symbol* treetovar(Node* ref) {
  while (ref && ref->op == O_DOT) ref = ref->left;
  if (!ref || ref->op != O_VAR) badcase("treetovar");
  return ref->sym;
}

// Checks the target first, then saves the old value, converts and stores. The result is the value
// as given, before conversion to the target's type or rounding, though after the unit step.
Value rsl_assign(Node* target, Value value) {
  if (var_iscolumn(target)) rsl_runerror(target->pos.line, "assignment to a database column");
  Symbol* root = treetovar(target);
  if (root->flags & S_CONST) rsl_runerror(target->pos.line, "assignment to a constant");
  Slot cur = var_lvalue(target, 0);
  // Fields of input and output records are left out, since their previous slot holds the previous
  // record, not the value before the last assignment.
  if (stream_kind(root) == 0) {
    Slot old = var_lvalue(target, 1);
    rval_copy(old.payload, *cur.payload, cur.type);
  }
  if (cur.type->kind == T_UNIT) {
    // The unit step: a variable whose declaration gave its unit converts
    // what it is given into that unit.
    value = unit_assign_prepare(punit(*cur.payload), value, (root->flags & S_OWNUNIT) != 0);
  }
  Value stored = value;
  if (value.type->kind == T_VOID) {
    rval_tonull(cur.payload, cur.type);
    return value;
  }
  // Two strings need no check or cast even when their types differ. Money, unit and record values
  // of the same kind pass ty_assign but are copied without a cast.
  if (value.type != cur.type && !(value.type->kind == T_STR && cur.type->kind == T_STR)) {
    ty_assign(cur.type, value.type);
    if (!(value.type->kind == cur.type->kind &&
          (cur.type->kind == T_MONEY || cur.type->kind == T_UNIT || cur.type->kind == T_RECORD)))
      stored = val_cast(value, cur.type);
  }
  if (cur.type->kind == T_MONEY) {
    // Rounding works in place, so a payload still shared with `value` is duplicated first;
    // otherwise the returned value would be rounded too.
    if (stored.p.p == value.p.p) stored = val_dup(stored);
    money_round(pmoney(stored.p));
  }
  rval_copy(cur.payload, stored.p, cur.type);
  return value;
}

Value var_rvalue(Node* ref) { return var_value(ref, 0); }
Value var_oldvalue(Node* ref) { return var_value(ref, 1); }

Value const_value(Node* c, Type* type) {
  switch (c->op) {
    case O_INT: return val_cast(val_int(c->ival), type);
    case O_FLOAT: return val_cast(val_float(c->fval), type);
    case O_STR: return val_cast(val_str(c->str), type);
    // Starts from a new money value and overrides the currency and ctype only where the constant
    // gives them. Here and for units `type` is not used, and the result has the general money or
    // unit type.
    case O_MONEYCONST: {
      Payload p{};
      p.p = rval_new_money(nullptr);
      const auto* rec = static_cast<MoneyRec*>(c->rec);
      pmoney(p)->amount = rec->amount;
      if (rec->currency) pmoney(p)->currency = rec->currency;
      if (rec->ctype) pmoney(p)->ctype = rec->ctype;
      return Value{ty_money(), p};
    }
    case O_UNITCONST: {
      Payload p{};
      p.p = rval_new_unit(nullptr);
      *punit(p) = *static_cast<UnitRec*>(c->rec);
      return Value{ty_unit(), p};
    }
    default: return Value{type, rval_new(type)};
  }
}

namespace {

void init_fields(Payload record, Type* type) {
  auto* fields = static_cast<Payload*>(record.p);
  for (int i = 0; i < type->nfields; ++i) {
    Symbol* f = type->fields[i];
    if (!f || !f->type) continue;
    // A nested record is filled from the initial constants of its own fields.
    if (f->type->kind == T_RECORD) init_fields(fields[i], f->type);
    else if ((f->flags & S_HASVALUE) && f->init)
      rval_copy(&fields[i], const_value(f->init, f->type).p, f->type);
  }
}

void init_symbol(Symbol* s) {
  if (s->kind != V_VAR && s->kind != V_PROGPAR) return;
  if (!s->type || s->type->kind == T_VOID) return;
  s->value = rval_new(s->type);
  // The previous value starts as a new value of the type and does not receive the initial
  // constant.
  s->old = rval_new(s->type);
  if (s->type->kind == T_RECORD) {
    init_fields(s->value, s->type);
  } else if ((s->flags & S_HASVALUE) && s->init) {
    rval_copy(&s->value, const_value(s->init, s->type).p, s->type);
  }
}

}  // namespace

void var_init_all() { sym_walk(init_symbol, nullptr); }

// An exit or continue met outside a loop finds no loop to count it down, and a counter left set
// would make rsl_exec skip every statement of the next run.
void exec_reset() {
  t_exit = 0;
  t_continue = 0;
}

}  // namespace tp::rsl
