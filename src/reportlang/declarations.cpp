// Declarations: symbols, types and initial values of `define`, `dbdefine`,
// `parameter` and `record`, dotted references, constant integers.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/dates.h"
#include "framework/settings.h"

#include "reportlang/actions.h"
#include "reportlang/compile_errors.h"
#include "reportlang/money.h"
#include "reportlang/rsl_messages.h"
#include "reportlang/values.h"

namespace tp::rsl {

// Receives the initialiser in place of dcl_init while the parameter section is being compiled.
void add_param_init(Symbol* symbol, Node* initialiser);

namespace {

// One declaration element per name, each with the shared O_TYPE.
int extvardec(Node** array, Node* list, int index) {
  // Elements are written from `index` on and the next free index is returned, which lets the left
  // and right halves of a list follow each other. The array must have room for varcount(list)
  // elements.
  if (!list) return index;
  if (list->op == O_LIST) {
    index = extvardec(array, list->left, index);
    return extvardec(array, list->right, index);
  }
  if (list->op == O_DOT) {  // a field parameter
    array[index] = list;
    return index + 1;
  }
  if (list->op != O_VARDEC && list->op != O_CONDEC) rsl_badtree("extvardec");
  if (!list->right || list->right->op != O_TYPE) rsl_badtree("extvardec-2");
  // The error is reported once and int is stored in the shared type node, so each name of the
  // declaration gets a usable type and compilation can go on.
  if (!list->right->tval) {
    pushpos(list);
    rsl_cerror("must give type in variable declaration");
    pospop();
    list->right->tval = ty_int();
    list->right->type = ty_int();
  }
  int n = tree_count(list->left);
  // A single name needs no new node; the declaration itself is the element.
  if (n == 1) {
    array[index] = list;
    return index + 1;
  }
  std::vector<Node*> names(n + 1);
  tree_flatten(names.data(), list->left, 0);
  // Three names in one declaration become three elements that point at the same type node, each
  // with its own O_NEWVAR.
  for (int i = 0; i < n; ++i) array[index++] = tree_node2(list->op, names[i], list->right);
  return index;
}

}  // namespace

Node* newvar_node(const char* name, Node* initialiser) {
  // dclvars and dclrecord rely on this shape: the name text in left->str, the initialiser, or
  // null, in right.
  return tree_node2(O_NEWVAR, tree_strconst(name), initialiser);
}

// Counts what extvardec will produce, so both must treat each kind of node alike. Two declarations
// with two names and one name give 3; an empty list gives 0.
int varcount(Node* list) {
  if (!list) return 0;
  if (list->op == O_LIST) return varcount(list->left) + varcount(list->right);
  if (list->op == O_DOT) {
    if (!in_param_section()) rsl_badtree("varcount0");
    return 1;
  }
  if (list->op == O_VARDEC || list->op == O_CONDEC) return tree_count(list->left);
  rsl_badtree("varcount");
}

void dclvars(Node* list, int kind) {
  int n = varcount(list);
  std::vector<Node*> items(n + 1);
  int got = extvardec(items.data(), list, 0);
  if (got != n) rsl_cfatal("list count in dclrecord");
  for (int i = 0; i < n; ++i) {
    Node* el = items[i];
    // It still takes a place in the array, because varcount counted it as 1.
    if (el->op == O_DOT) continue;  // a field parameter, declared already
    if (el->op != O_VARDEC && el->op != O_CONDEC) rsl_badtree("dclvars");
    Node* nv = el->left;
    if (!nv || nv->op != O_NEWVAR || !nv->left) rsl_badtree("dclvars");
    pushpos(nv);
    Symbol* s = sym_declare(nv->left->str, kind);
    Type* type = el->right->tval;
    if (in_param_section() && type->kind == T_RECORD)
      rsl_cerror("parameters cannot have record type");
    // The type and initialiser are handled before S_CONST is set; a constant without an
    // initialiser is reported but still flagged.
    dcl_settype(s, type, nv->right);
    if (el->op == O_CONDEC) {
      if (!nv->right) rsl_cerror("constant declared without value");
      s->flags |= S_CONST;
    }
    pospop();
  }
}

Type* dclrecord(Node* list) {
  int n = varcount(list);
  std::vector<Node*> items(n + 1);
  int got = extvardec(items.data(), list, 0);
  if (got != n) rsl_cfatal("list count in dclrecord");
  // The record is made with its full field count first, since each field is declared into it
  // together with its index.
  Type* record = type_record(n);
  for (int i = 0; i < n; ++i) {
    Node* el = items[i];
    if (el->op != O_VARDEC && el->op != O_CONDEC) rsl_badtree("dclrecord");
    Node* nv = el->left;
    pushpos(nv);
    // The field is declared all the same, so that the later ones keep their positions and `fields`
    // has no gap.
    if (el->op == O_CONDEC) rsl_cerror("record fields cannot be `constant'");
    Symbol* f = sym_declare_field(nv->left->str, record, i);
    dcl_settype(f, el->right->tval, nv->right);
    record->fields[i] = f;
    pospop();
  }
  return record;
}

void dcl_settype(Symbol* symbol, Type* type, Node* initialiser) {
  // The type must be stored before the initialiser is handled, because dcl_init folds the constant
  // to symbol->type.
  symbol->type = type;
  if (!initialiser) return;
  if (in_param_section())
    add_param_init(symbol, initialiser);
  else
    dcl_init(symbol, initialiser);
}

namespace {

// Splits a date text into three numbers ("d/m/y", also with "." or "-").
bool split_dmy(const char* text, int* d, int* m, int* y) {
  char s1 = 0, s2 = 0;
  int used = 0;
  // %n is not counted in the result, so 5 means that the three numbers and both separators were
  // read. The blank before it skips trailing spaces, after which text[used] must be the end.
  if (std::sscanf(text, " %d%c%d%c%d %n", d, &s1, m, &s2, y, &used) != 5) return false;
  // Both separators must agree: "1/2/99" passes and "1/2.99" does not. Whether the numbers form a
  // real date is left to dcl_init.
  return s1 == s2 && (s1 == '/' || s1 == '.' || s1 == '-') && text[used] == '\0';
}

// Seconds are optional, so "9:30" passes. Only the shape is tested here; dcl_init puts the text
// through text_to_time afterwards.
bool split_hms(const char* text) {
  int h, m, sec;
  return std::sscanf(text, " %d:%d:%d", &h, &m, &sec) >= 2;
}

// Turns the node itself into a text constant typed by its length. The text is interned because
// callers such as dcl_init pass a local buffer.
Node* str_node(Node* node, const char* text) {
  node->op = O_STR;
  node->str = rsl_intern(text);
  node->type = type_string(static_cast<int>(std::strlen(node->str)));
  return node;
}

bool full_double(const char* text, double* out, bool* range) {
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old value would be
  // taken for one.
  errno = 0;
  *out = std::strtod(text, &end);
  *range = errno == ERANGE;
  // The whole text must be a number: an empty text and "12x" both fail.
  return end != text && end && *end == '\0';
}

// A float amount from a constant node (integer or text); false with an error.
bool amount_of(Node* c, const char* what, double* amount) {
  if (c->op == O_INT) {
    *amount = static_cast<double>(c->ival);
    return true;
  }
  if (c->op == O_FLOAT) {
    *amount = c->fval;
    return true;
  }
  bool range = false;
  // Text such as "12.5" is accepted as an amount. On failure the callers keep the null amount they
  // stored beforehand.
  if (c->op != O_STR || !full_double(c->str, amount, &range)) {
    rsl_cerror("illegal %s value", what);
    return false;
  }
  if (range) {
    rsl_cerror("%s value out of range", what);
    return false;
  }
  return true;
}

// Stands in for a refused initialiser, so that cvstatic returns a node in the error cases too.
Node* zero() { return tree_intconst(0); }

}  // namespace

// Folds a constant initialiser to the type; the node is changed in place.
Node* cvstatic(Node* c, Type* type) {
  // Parameter initialisers go to add_param_init instead, so arriving here from the parameter
  // section is an internal error.
  if (in_param_section()) rsl_badtree("cvstatic");
  pushpos(c);
  int kind = type->kind;
  // unitvalue() and moneyvalue() are folded only for a target of their own kind; for other targets
  // they are refused here, before the switch.
  bool call = c->op == O_UNITVALUE || c->op == O_MONEYVALUE;
  if (call && !((c->op == O_UNITVALUE && kind == T_UNIT) ||
                (c->op == O_MONEYVALUE && kind == T_MONEY))) {
    rsl_cerror(c->op == O_UNITVALUE ? "only unit variables can be initialised with unitvalue()"
                                    : "only money variables can be initialised with moneyvalue()");
    pospop();
    return zero();
  }
  if (!call && c->op != O_INT && c->op != O_STR && c->op != O_FLOAT) {
    rsl_cerror("initialiser must be constant");
    pospop();
    return zero();
  }
  char buf[64];
  Node* result = c;
  switch (kind) {
    case T_STR:
      if (c->op == O_INT) {
        // Numbers become text: the integer 7 gives "7" and the float 1.5 gives "1.500000000000".
        std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(c->ival));
        str_node(c, buf);
      } else if (c->op == O_FLOAT) {
        std::snprintf(buf, sizeof buf, "%.12f", c->fval);
        str_node(c, buf);
      }
      break;
    case T_DATE: case T_TIME: case T_DUR: {
      const char* what = kind == T_DATE ? "date" : kind == T_TIME ? "time" : "duration";
      const char* fallback = kind == T_DATE ? "1/1/1900" : kind == T_TIME ? "0:0:0" : "0d 0h 0m 0s";
      // A number is reported and replaced by a well-formed text, so that dcl_init still finds an
      // O_STR node.
      if (c->op != O_STR) {
        rsl_cerror("bad %s", what);
        str_node(c, fallback);
        break;
      }
      int d, m, y;
      int64_t dur;
      // These three kinds stay as text in the folded node; only the form is checked and no
      // converted value is kept.
      bool ok = kind == T_DATE   ? split_dmy(c->str, &d, &m, &y)
                : kind == T_TIME ? split_hms(c->str)
                                 : text_to_duration(c->str, &dur);
      if (!ok) rsl_cerror("bad %s: %s", what, c->str);
      break;
    }
    case T_FLOAT: {
      if (c->op == O_INT) {
        c->fval = static_cast<double>(c->ival);
      } else if (c->op == O_STR) {
        double x;
        bool range = false;
        if (!full_double(c->str, &x, &range)) {
          rsl_cerror("illegal %s value", "floating-point");
          x = 0;
        } else if (range) {
          rsl_cerror("%s value out of range", "floating-point");
        }
        // An illegal text becomes 0, while an out-of-range one keeps what strtod returned; in both
        // cases the error has been counted.
        c->fval = x;
      }
      c->op = O_FLOAT;
      c->type = ty_float();
      break;
    }
    case T_INT: {
      // No float is truncated here: even 2.0 is refused and replaced by 0.
      if (c->op == O_FLOAT) {
        rsl_cerror("cannot initialise integer with floating-point");
        c->op = O_INT;
        c->ival = 0;
      } else if (c->op == O_STR) {
        const char* p = c->str;
        // Only an optional minus and decimal digits are allowed: "-12" passes, while "+12", "1.5",
        // " 12" and a lone "-" are refused.
        if (*p == '-') ++p;
        bool digits = *p != '\0';
        for (; *p; ++p)
          if (*p < '0' || *p > '9') digits = false;
        if (!digits) {
          rsl_cerror("`%s' is not an integer", c->str);
          c->ival = 0;
        } else {
          // strtoll stops at the limits of long long when the digits exceed them, so such a number
          // also fails the 32-bit test below.
          long long v = std::strtoll(c->str, nullptr, 10);
          // As for an integer constant: a number past 32 bits is refused,
          // never taken as another number.
          if (v > 2147483647LL || v < -2147483647LL - 1) {
            rsl_cerror("number too large for host machine");
            v = 0;
          }
          c->ival = static_cast<int32_t>(v);
        }
        c->op = O_INT;
      }
      c->type = ty_int();
      break;
    }
    case T_MONEY: {
      auto* rec = static_cast<MoneyRec*>(rsl_calloc(sizeof(MoneyRec), "money value"));
      // Stays null when the first argument is null or is not a valid amount.
      rec->amount = kNullFloat;
      // The currency and type default when the run starts (const_value):
      // the dictionary is not asked while compiling.
      rec->currency = nullptr;
      rec->ctype = nullptr;
      if (c->op == O_MONEYVALUE) {
        Node* args[3] = {nullptr, nullptr, nullptr};
        int n = tree_count(c->left);
        if (n >= 2 && n <= 3) {
          tree_flatten(args, c->left, 0);
          if (args[0]->op != O_NULL) {
            double a;
            if (amount_of(args[0], "money", &a)) rec->amount = a;
          }
          // Interned because money_ipconvert compares currency codes as pointers. An argument that
          // is not a text constant leaves the field null.
          if (args[1]->op == O_STR) rec->currency = code_intern(args[1]->str);
          if (n == 3 && args[2]->op == O_STR) rec->ctype = code_intern(args[2]->str);
        }
      } else {
        double a;
        if (amount_of(c, "money", &a)) rec->amount = a;
      }
      // Money and unit constants get a new node, unlike the other kinds, so the caller must go on
      // with the returned node and not with the one it passed.
      result = tree_node(O_MONEYCONST);
      result->rec = rec;
      result->type = ty_money();
      break;
    }
    case T_UNIT: {
      auto* rec = static_cast<UnitRec*>(rsl_calloc(sizeof(UnitRec), "unit value"));
      rec->amount = kNullFloat;
      rec->decimals = -1;
      if (c->op == O_UNITVALUE) {
        Node* args[3] = {nullptr, nullptr, nullptr};
        int n = tree_count(c->left);
        if (n >= 2 && n <= 3) {
          tree_flatten(args, c->left, 0);
          if (args[0]->op != O_NULL) {
            double a;
            if (amount_of(args[0], "unit", &a)) rec->amount = a;
          }
          if (args[1]->op == O_STR) rec->unit = code_intern(args[1]->str);
        }
      } else {
        double a;
        // A plain number sets the amount alone; the unit stays null from the zeroed block and the
        // decimals stay -1.
        if (amount_of(c, "unit", &a)) rec->amount = a;
      }
      result = tree_node(O_UNITCONST);
      result->rec = rec;
      result->type = ty_unit();
      break;
    }
    default:
      rsl_cerror("illegal type of initialiser");
      break;
  }
  pospop();
  return result;
}

void dcl_init(Symbol* symbol, Node* initialiser) {
  Node* c = initialiser;
  // An explicit null is the same as no initialiser: neither init nor the value flags are set.
  if (c->op == O_NULL) return;
  // The date or time is read once, at compile time, and turned into dd/mm/yyyy or time text. It
  // then passes through the same folding and checks as a written constant, so a string variable
  // simply takes the text.
  if (c->op == O_TODAY || c->op == O_NOW) {
    char buf[16];
    int d, m, y;
    fw::today(&d, &m, &y);
    if (c->op == O_TODAY) std::snprintf(buf, sizeof buf, "%.2d/%.2d/%.4d", d, m, y);
    else std::snprintf(buf, sizeof buf, "%s", fw::Getsystime());
    str_node(c, buf);
  }
  if (!symbol->type) return;
  Node* folded = cvstatic(c, symbol->type);
  pushpos(c);
  switch (symbol->type->kind) {
    case T_DATE: {
      int d, m, y;
      // cvstatic checked the form; this checks that the numbers make a date, after fixyear has
      // adjusted the year.
      if (folded->op != O_STR || !split_dmy(folded->str, &d, &m, &y) ||
          fw::dmytodate(d, m, fw::fixyear(y)) == -1) {
        rsl_cerror("invalid date initialiser for %s", symbol->name);
        folded = nullptr;
      }
      break;
    }
    case T_TIME:
      if (folded->op != O_STR || text_to_time(folded->str) < 0) {
        rsl_cerror("invalid time initialiser for %s", symbol->name);
        folded = nullptr;
      }
      break;
    case T_DUR: {
      int64_t dur;
      if (folded->op != O_STR || !text_to_duration(folded->str, &dur)) {
        rsl_cerror("invalid duration initialiser for %s", symbol->name);
        folded = nullptr;
      }
      break;
    }
    case T_UNIT:
      symbol->flags |= S_OWNUNIT;
      break;
    case T_STR: case T_INT: case T_FLOAT: case T_MONEY:
      break;
    default:
      rsl_cerror("illegal initialiser for %s", symbol->name);
      folded = nullptr;
      break;
  }
  pospop();
  // After a failed check init is null although both flags are set; the counted error makes
  // rsl_main end the run before var_init_all.
  symbol->init = folded;
  symbol->flags |= S_HASVALUE | S_SET;
}

Symbol* undot(Node* node) {
  if (!node) return nullptr;
  if (node->op == O_VAR) return node->sym;
  if (node->op != O_DOT) rsl_cfatal("undot expected O_VAR");
  // A reference resolved earlier already holds O_VAR on its right, so a repeated call returns the
  // same symbol without a new lookup or message.
  if (node->right && node->right->op == O_VAR) return node->right->sym;
  if (!node->right || node->right->op != O_STR) rsl_badtree("undot");
  pushpos(node);
  // The left part is resolved first: for a.b.c the inner a.b yields the symbol of b, whose record
  // type is then searched for c.
  Symbol* left = undot(node->left);
  Symbol* result;
  const char* name = node->right->str;
  if (left && left->type && left->type->kind == T_RECORD) {
    result = sym_lookup(name, left->type);
    if (!result) {
      rsl_cerror("%s is not a component of given record or table", name);
      // The unknown name is declared as a string field of the record, so that the next use finds
      // it and the error is not repeated.
      result = sym_declare_field(name, left->type, 0);
      result->type = ty_defstr();
    }
  } else {
    if (left && left->type != ty_defstr())
      rsl_cerror("component can only be selected from record or table");
    // Marking the symbol with the default string type silences the same message for later
    // components selected from it; the reference then stands for the symbol itself.
    if (left) left->type = ty_defstr();
    result = left;
  }
  pospop();
  node->right = tree_var(result);
  node->type = node->right->type;
  return result;
}

int const_int(Node* node, int least) {
  if (!node || node->op != O_INT) {
    pushpos(node);
    rsl_cerror("constant required");
    pospop();
    // A usable number, so that the caller can carry on after the counted error.
    return 100;
  }
  int v = static_cast<int>(node->ival);
  // A negative `least` switches the lower limit off; otherwise a value that is too small is
  // replaced by the limit.
  if (least >= 0 && v < least) {
    pushpos(node);
    rsl_cerror("constant value must be >= %d", least);
    pospop();
    return least;
  }
  return v;
}

int const_strlen(Node* node) {
  int n = const_int(node, 1);
  // Accepted lengths run from 1 to 30000: 0 is reported and becomes 1, and 30001 is reported and
  // becomes 100.
  if (n >= 30001) {
    pushpos(node);
    rsl_cerror("string length must be less than %d characters", 30001);
    pospop();
    return 100;
  }
  return n;
}

}  // namespace tp::rsl
