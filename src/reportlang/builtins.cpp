/*
 * Runs the report language's built-ins that deal with the process, the framework and text, and
 * those that name or convert money and units. An entry point gets the call's argument list,
 * flattens it with args_of and evaluates the arguments with ev_expr. Text arguments then pass
 * through text_arg, which turns a null into void, so callers test the type's kind alone. Void also
 * stands for "no answer", while an unexpected operator or node shape ends the run through badcase.
 */
#include "reportlang/builtins.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/globals.h"
#include "framework/link.h"
#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "framework/user.h"
#include "reportlang/convert.h"
#include "reportlang/driver.h"
#include "reportlang/eval.h"
#include "reportlang/money.h"
#include "reportlang/rsl_messages.h"
#include "reportlang/syslog.h"
#include "reportlang/units.h"

namespace tp::rsl {

namespace {

// Counts name and value without the "=" between them, so the longest pair is 199 characters, or
// 200 bytes with its terminator.
constexpr size_t kPutenvMax = 198;

[[noreturn]] void badcase(const char* routine) {
  rsl_fatal(1, "internal error in %s (rsl/eval/builtin)", routine);
}

// Slots past n stay null; a caller with optional arguments looks at n before it evaluates a slot.
struct Args {
  Node* a[3] = {nullptr, nullptr, nullptr};
  int n = 0;
};

Args args_of(Node* list) {
  Args r;
  r.n = list ? tree_count(list) : 0;
  if (r.n > 3) r.n = 3;
  if (r.n > 0) tree_flatten(r.a, list, 0);
  return r;
}

// A clipped text of a value (void for a null); with `keep_strings` a string
// value is taken as it stands, trailing blanks included.
Value text_arg(Value v, bool keep_strings) {
  if (val_isnull(v)) return rval_void();
  // Strings skip the clipping because their trailing blanks count for some callers: strlen of "ab
  // " is 4.
  if (keep_strings && v.type->kind == T_STR) return v;
  return ev_clip(O_CLIP, v);
}

std::string stripped(const char* text) {
  // A null pointer is read as empty text, since std::string cannot be built from null.
  std::string s = text ? text : "";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A string value of the text without trailing blanks.
Value text_result(const char* text) { return val_str(stripped(text).c_str()); }

// A null string.
Value null_string() {
  // The result has a string type, unlike void, so getenv can tell an unset variable (null string)
  // from a null name (void).
  Type* t = rval_strtype(1);
  return Value{t, rval_new(t)};
}

// The selector of the name functions: 1 unless 2 or `most`.
int selector(const Args& a, int index, int most) {
  // A missing, null, void or out-of-range selector falls back to 1 and raises no error: with
  // `most` 2, a 3 gives 1.
  if (a.n <= index) return 1;
  Value w = ev_expr(a.a[index]);
  if (val_isnull(w) || w.type->kind == T_VOID) return 1;
  int n = val_toint(w);
  return n >= 1 && n <= most ? n : 1;
}

// A code argument: a string interned as it stands, another value clipped.
const char* code_arg(Value v) {
  Value t = text_arg(v, true);
  // A null pointer means that there is no code; callers test for it before they look the code up
  // or store it.
  if (t.type->kind == T_VOID || val_isnull(t)) return nullptr;
  return code_intern(t.p.s);
}

// Works on the tree without evaluating anything. A dot node joins the names of its two sides, so
// `orders` and `qty` give "orders.qty".
Value name_of(Node* node) {
  if (!node) badcase("nameof");
  if (node->op == O_DOT) {
    Value l = name_of(node->left), r = name_of(node->right);
    return val_str((std::string(l.p.s) + "." + r.p.s).c_str());
  }
  if (node->op != O_VAR || !node->sym) badcase("nameof");
  Symbol* s = node->sym;
  // A field parameter bound to an actual field reports the name of that field, not its own.
  if ((s->flags & S_FIELDPARAM) && s->actual_field) return name_of(s->actual_field);
  return val_str(s->name);
}

}  // namespace

Value ev_builtin(Node* call) {
  Args a = args_of(call->left);
  switch (call->op) {
    case O_NAMEOF: {
      Node* ref = call->left;
      // Takes the raw argument node, as the name is lost once the expression is evaluated.
      // Anything but a dotted reference to a symbol that has a value gives void.
      if (!ref || ref->op != O_DOT || !ref->right || !ref->right->sym ||
          !(ref->right->sym->flags & S_HASVALUE))
        return rval_void();
      return name_of(ref);
    }
    case O_STRLEN: {
      Value t = text_arg(ev_expr(a.a[0]), true);
      if (t.type->kind == T_VOID) return rval_void();
      return val_int(static_cast<int64_t>(std::strlen(t.p.s)));
    }
    case O_STRPOS: {
      // The pattern, though second in the call, is evaluated first; this order shows if the
      // arguments have side effects.
      Value pattern = text_arg(ev_expr(a.a[1]), true);
      Value text = text_arg(ev_expr(a.a[0]), true);
      if (pattern.type->kind == T_VOID || text.type->kind == T_VOID) return rval_void();
      const char* p = pattern.p.s;
      size_t plen = std::strlen(p);
      // An empty pattern counts as not found, which is void and not position 0.
      if (plen == 0) return rval_void();
      for (const char* t = text.p.s; *t; ++t) {
        if (*t != p[0]) continue;
        // Reading t[1] stays inside the text because *t is not the terminator. Positions count
        // from 0: "ca" in "abcabc" passes both quick tests at index 2 and returns 2.
        if (plen > 1 && t[1] != p[1]) continue;
        if (std::strncmp(t, p, plen) == 0) return val_int(t - text.p.s);
      }
      return rval_void();
    }
    case O_GETENV: {
      Value name = text_arg(ev_expr(a.a[0]), false);
      if (name.type->kind == T_VOID) return rval_void();
      const char* v = std::getenv(name.p.s);
      return v ? text_result(v) : null_string();
    }
    case O_GETSYSKEY: {
      Value name = text_arg(ev_expr(a.a[0]), false);
      if (name.type->kind == T_VOID) return rval_void();
      int notfound = 0;
      const char* v = fw::syskey(name.p.s, 0, nullptr, &notfound);
      // An unknown key gives a null string, as an unset variable does in getenv.
      return notfound || !v ? null_string() : text_result(v);
    }
    case O_GETMSG: {
      Value id = text_arg(ev_expr(a.a[0]), true);
      if (id.type->kind == T_VOID) return rval_void();
      // The lookup runs under the report's own module and application. The caller's setting is put
      // back by restapp, so no return may be added between the two.
      fw::saveapp();
      fw::setapp(rsl_run_module(), rsl_run_application(), 0);
      bool known = fw::message_known(id.p.s);
      char text[200] = "";
      if (known) fw::chgetmsg(text, sizeof text, id.p.s, nullptr);
      fw::restapp();
      return known ? text_result(text) : rval_void();
    }
    case O_USERNAME: {
      const char* u = fw::ch_getuser();
      return u ? text_result(u) : rval_void();
    }
    case O_COMPANY: {
      const char* c = fw::getmcor(0);
      return c ? text_result(c) : rval_void();
    }
    case O_SYSTEM: {
      Value command = text_arg(ev_expr(a.a[0]), true);
      if (command.type->kind == T_VOID) return rval_void();
      // Writes out buffered output first, so that it comes before anything the command prints
      // itself.
      std::fflush(stdout);
      // The status goes two ways: into the framework's error code and back as the function's
      // result.
      int status = fw::t_link(command.p.s, 0);
      *fw::Geterrcode() = status;
      return val_int(status);
    }
    case O_HIGHCHAR: {
      Value v = ev_expr(a.a[0]);
      if (val_isnull(v)) return rval_void();
      if (v.type->kind != T_INT) v = val_cast(v, ty_int());
      // Tested a second time because the cast to integer can itself yield a null.
      if (val_isnull(v)) return rval_void();
      int n = pint(v.p);
      if (n <= 0) return rval_void();
      std::string text(fw::HighChar(n));
      // Cuts by bytes, so the text does not exceed the length n handed to val_strn.
      if (text.size() > static_cast<size_t>(n)) text.resize(static_cast<size_t>(n));
      return val_strn(text.c_str(), n);
    }
    default: badcase("ev_builtin");
  }
}

// Procedures have no result to carry a failure: a null argument makes the call do nothing, without
// a message.
void ex_builtin(Node* call) {
  Args a = args_of(call->left);
  switch (call->op) {
    case O_PUTENV: {
      Value value = text_arg(ev_expr(a.a[1]), true);
      // The name is clipped but the value is not, so blanks at the end of a value reach the
      // environment.
      Value name = text_arg(ev_expr(a.a[0]), false);
      if (value.type->kind == T_VOID || name.type->kind == T_VOID) return;
      // A pair that is too long is dropped silently and the variable keeps its old value: a name
      // of 8 characters allows a value of 190, not 191.
      if (std::strlen(name.p.s) + std::strlen(value.p.s) > kPutenvMax) return;
      std::string pair = std::string(name.p.s) + "=" + value.p.s;
      // The environment keeps the text for the rest of the process.
      char* kept = fw::dy_strsave(pair.c_str());
      putenv(kept);
      return;
    }
    case O_WRITELOG: {
      Value text = text_arg(ev_expr(a.a[0]), true);
      if (text.type->kind == T_VOID) return;
      update_log(rsl_report_name(), text.p.s);
      return;
    }
    case O_PROGRESS: {
      Value text = text_arg(ev_expr(a.a[0]), true);
      if (text.type->kind == T_VOID) return;
      rsl_progress("Execution", text.p.s);
      return;
    }
    default: badcase("ex_builtin");
  }
}

Value ev_unitname(Node* arguments) {
  Args a = args_of(arguments);
  if (a.n < 1 || a.n > 2) badcase("ev_unitname");
  Value u = ev_expr(a.a[0]);
  // Evaluated before the kind of the first argument is tested, so the selector expression runs
  // even when the result is void.
  int which = selector(a, 1, 3);
  if (u.type->kind != T_UNIT) return rval_void();
  StockUnit* def = unit_find(punit(u.p)->unit);
  if (!def) return rval_void();
  if (which == 2) return val_str(def->description.c_str());
  if (which == 3) return val_str(def->long_description.c_str());
  return val_str(def->code);
}

Value ev_unitvalue(Node* arguments) {
  Args a = args_of(arguments);
  if (a.n < 2 || a.n > 3) badcase("ev_unitvalue");
  Value v = ev_expr(a.a[0]);
  Value code = ev_expr(a.a[1]);
  // The third argument counts by its first character; left out or empty it means a blank, but a
  // null makes the whole result void.
  char alt = ' ';
  if (a.n == 3) {
    Value flag = text_arg(ev_expr(a.a[2]), true);
    if (flag.type->kind == T_VOID) return rval_void();
    if (flag.p.s[0]) alt = flag.p.s[0];
  }
  const char* unit = code_arg(code);
  if (!unit || !unit_find(unit)) return rval_void();
  // Gives the conversion a typed null number to work on in place of a void.
  if (v.type->kind == T_VOID) v = val_float(kNullFloat);
  return unit_convert_value(v, unit, alt);
}

Value ev_moneyname(Node* arguments) {
  Args a = args_of(arguments);
  if (a.n < 1 || a.n > 2) badcase("ev_moneyname");
  Value m = ev_expr(a.a[0]);
  int which = selector(a, 1, 2);
  if (m.type->kind != T_MONEY) return rval_void();
  Currency* c = money_find(pmoney(m.p)->currency);
  if (!c) return rval_void();
  return val_str(which == 2 ? c->description.c_str() : c->code);
}

Value ev_moneytype(Node* arguments) {
  Args a = args_of(arguments);
  if (a.n < 1 || a.n > 2) badcase("ev_moneytype");
  Value m = ev_expr(a.a[0]);
  int which = selector(a, 1, 2);
  if (m.type->kind != T_MONEY) return rval_void();
  CurrencyType* t = money_type_find(pmoney(m.p)->ctype);
  if (!t) return rval_void();
  return val_str(which == 2 ? t->description.c_str() : t->code);
}

Value ev_moneybase(Node* arguments) {
  Args a = args_of(arguments);
  if (a.n > 1) badcase("ev_moneybase");
  // The selector is the sole argument here, hence index 0; the currency comes from money_basecurr.
  int which = selector(a, 0, 2);
  Currency* c = money_find(money_basecurr());
  if (!c) return rval_void();
  return val_str(which == 2 ? c->description.c_str() : c->code);
}

Value ev_moneyunit(Node* arguments) {
  Args a = args_of(arguments);
  if (a.n > 1) badcase("ev_moneyunit");
  if (a.n == 0) return rval_void();  // no money value to look at
  Value m = ev_expr(a.a[0]);
  if (m.type->kind != T_MONEY) return rval_void();
  Currency* c = money_find(pmoney(m.p)->currency);
  return c ? val_float(c->smallest) : rval_void();
}

Value ev_moneyvalue(Node* arguments) {
  Args a = args_of(arguments);
  if (a.n < 2 || a.n > 3) badcase("ev_moneyvalue");
  Value v = ev_expr(a.a[0]);
  Value code = ev_expr(a.a[1]);
  const char* ctype = nullptr;
  if (a.n == 3) {
    Value t = text_arg(ev_expr(a.a[2]), true);
    if (t.type->kind == T_VOID) return rval_void();
    // The type is interned without being looked up in the table of currency types.
    ctype = code_intern(t.p.s);
  }
  if (val_isnull(v) || val_isnull(code)) return rval_void();
  const char* currency = code_arg(code);
  if (!currency) return rval_void();
  // Without a third argument a money value keeps its own type, and any other value gets the
  // default one.
  if (!ctype)
    ctype = v.type->kind == T_MONEY ? pmoney(v.p)->ctype : money_default_type(nullptr, nullptr);
  if (v.type->kind == T_MONEY) return money_convert_value(v, currency, ctype);
  // A plain value has no currency to convert from, so it is cast to money and then labelled with
  // the code and type, without a call to money_convert_value.
  Value r = val_cast(v, ty_money());
  pmoney(r.p)->currency = currency;
  pmoney(r.p)->ctype = ctype;
  return r;
}

// Declared noreturn, so it relies on rsl_runerror not coming back.
void bg_refuse(int line) {
  rsl_runerror(line, "background mode not supported within this product");
}

}  // namespace tp::rsl
