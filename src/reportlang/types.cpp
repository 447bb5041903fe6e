/*
 * Makes the type descriptors of the report language and decides which operand and assignment types
 * go together. Each thread holds one shared descriptor per standard type, made on first use and
 * dropped by types_reset. ty_op turns operand kinds into a result kind through 8 by 8 tables and
 * maps that back to a shared descriptor. Assignment reuses the comparison table, so a change there
 * alters both rules. Record types come from existing variables, through type_like or mklikegroup.
 */
#include "reportlang/types.h"

#include "reportlang/compile_errors.h"
#include "reportlang/rsl_messages.h"
#include "reportlang/symtab.h"
#include "reportlang/tree.h"

namespace tp::rsl {

// Resolves a variable or dotted reference to its symbol (declarations unit).
Symbol* undot(Node* node);

namespace {

struct StandardTypes {
  Type* integer;
  Type* date;
  Type* flt;
  Type* money;
  Type* time;
  Type* dur;
  Type* vd;
  Type* unit;
  Type* defstr;
};

// Null pointers here mean that the types are not made yet; ensure_types tests `integer` alone, so
// types_init must fill the whole set.
thread_local StandardTypes t_std{};

// Type kinds in table order: string date float integer money time duration unit.
constexpr int S = T_STR, D = T_DATE, F = T_FLOAT, I = T_INT, M = T_MONEY, TM = T_TIME,
              DU = T_DUR, U = T_UNIT, X = -1;

// Rows are the left kind and columns the right, in TypeKind order, with X for a refused pair. Date
// + integer is kAdd[1][3], a date, while date + date is refused. Two strings add up to a float.
constexpr int kAdd[8][8] = {
    {F, D, F, F, M, TM, DU, U},      {D, X, D, D, X, X, D, D},
    {F, D, F, F, M, TM, DU, U},      {F, D, F, I, M, TM, DU, U},
    {M, X, M, M, M, X, X, M},        {TM, X, TM, TM, X, X, TM, TM},
    {DU, D, DU, DU, X, TM, DU, DU},  {U, D, U, U, M, TM, U, U},
};
// Unlike addition, the order of operands matters: date - integer is a date, but integer - date is
// refused. Date - date and time - time give a duration.
constexpr int kSub[8][8] = {
    {F, DU, F, F, M, X, DU, U},      {DU, DU, D, D, X, X, D, D},
    {F, X, F, F, M, X, DU, U},       {F, X, F, I, M, X, DU, U},
    {M, X, M, M, M, X, X, M},        {TM, X, TM, TM, X, DU, TM, TM},
    {DU, X, DU, DU, X, X, DU, DU},   {U, X, U, U, M, X, U, U},
};
// Money times integer stays money, while money times money and unit times unit give a plain float.
constexpr int kMul[8][8] = {
    {F, X, F, F, M, X, DU, U},       {X, X, X, X, X, X, X, X},
    {F, X, F, F, M, X, DU, U},       {F, X, F, I, M, X, DU, U},
    {M, X, M, M, F, X, X, M},        {X, X, X, X, X, X, X, X},
    {DU, X, DU, DU, X, X, X, DU},    {U, X, U, U, M, X, DU, F},
};
// Serves both / and %. Integer by integer gives a float, and money by money a float ratio, but
// money by integer stays money.
constexpr int kDiv[8][8] = {
    {F, X, F, F, F, X, X, F},        {X, X, X, X, X, X, X, X},
    {F, X, F, F, F, X, X, F},        {F, X, F, F, F, X, X, F},
    {M, X, M, M, F, X, X, M},        {X, X, X, X, X, X, X, X},
    {DU, X, DU, DU, X, X, F, DU},    {U, X, U, U, X, X, X, F},
};
// Serves both div and mod, and accepted pairs yield an integer. Money by integer is accepted,
// integer by money is not.
constexpr int kMdiv[8][8] = {
    {I, X, I, I, X, X, I, I},        {X, X, X, X, X, X, X, X},
    {I, X, I, I, X, X, I, I},        {I, X, I, I, X, X, I, I},
    {I, X, I, I, I, X, I, I},        {X, X, X, X, X, X, X, X},
    {I, X, I, I, X, X, I, I},        {I, X, I, I, X, X, I, I},
};
// Accepted pairs yield an integer truth value. ty_assign_ok reads the same table with the target
// as row and the source as column, so a pair that can be compared can also be assigned.
constexpr int kCmp[8][8] = {
    {I, I, I, I, I, I, I, I},        {I, I, X, X, X, X, X, X},
    {I, X, I, I, I, X, I, I},        {I, X, I, I, I, X, I, I},
    {I, X, I, I, I, X, X, I},        {I, X, X, X, X, I, X, X},
    {I, X, I, I, X, X, I, I},        {I, X, I, I, I, X, I, I},
};
// One-operand rows: unary -, not, space, slicing, clipped/tolower, trunc/round.
constexpr int kNeg[8] = {F, X, F, I, M, X, X, U};
// Dates and times are refused; the other standard kinds give an integer.
constexpr int kNot[8] = {I, X, I, I, I, X, I, I};
constexpr int kSpace[8] = {S, X, S, S, X, X, X, X};
constexpr int kAnyStr[8] = {S, S, S, S, S, S, S, S};
// An integer or a duration becomes a float, while money and units keep their kind.
constexpr int kRound[8] = {F, X, F, F, M, X, F, U};

// Reads t_std directly, so ensure_types must have run first. Kinds outside the eight standard
// value types fall to void.
Type* std_of_kind(int kind) {
  switch (kind) {
    case T_STR: return t_std.defstr;
    case T_DATE: return t_std.date;
    case T_FLOAT: return t_std.flt;
    case T_INT: return t_std.integer;
    case T_MONEY: return t_std.money;
    case T_TIME: return t_std.time;
    case T_DUR: return t_std.dur;
    case T_UNIT: return t_std.unit;
    default: return t_std.vd;
  }
}

void ensure_types() {
  if (!t_std.integer) types_init();
}

}  // namespace

Type* type_new(int kind) {
  auto* t = static_cast<Type*>(rsl_calloc(sizeof(Type), "type node"));
  t->kind = kind;
  return t;
}

// Makes a new descriptor on each call, so string types of equal length are still different
// pointers.
Type* type_string(int length) {
  Type* t = type_new(T_STR);
  t->length = length;
  return t;
}

// Allocates one slot more than `n` for the null that ends the field list. The caller fills in the
// fields.
Type* type_record(int n) {
  Type* t = type_new(T_RECORD);
  t->fields = static_cast<Symbol**>(rsl_calloc(sizeof(Symbol*) * (n + 1), "record type"));
  t->nfields = n;
  return t;
}

void types_init() {
  t_std.integer = type_new(T_INT);
  t_std.date = type_new(T_DATE);
  t_std.flt = type_new(T_FLOAT);
  t_std.money = type_new(T_MONEY);
  t_std.time = type_new(T_TIME);
  t_std.dur = type_new(T_DUR);
  t_std.vd = type_new(T_VOID);
  t_std.unit = type_new(T_UNIT);
  t_std.defstr = type_string(100);
}

Type* ty_int() { ensure_types(); return t_std.integer; }
Type* ty_date() { ensure_types(); return t_std.date; }
Type* ty_float() { ensure_types(); return t_std.flt; }
Type* ty_money() { ensure_types(); return t_std.money; }
Type* ty_time() { ensure_types(); return t_std.time; }
Type* ty_dur() { ensure_types(); return t_std.dur; }
Type* ty_void() { ensure_types(); return t_std.vd; }
Type* ty_unit() { ensure_types(); return t_std.unit; }
Type* ty_defstr() { ensure_types(); return t_std.defstr; }

// The names must stay in TypeKind order. A kind out of range reads as "void".
const char* kind_name(int kind) {
  static const char* const kNames[] = {"string", "date",     "float", "integer", "money",
                                       "time",   "duration", "unit",  "record",  "void"};
  return kind >= 0 && kind <= T_VOID ? kNames[kind] : "void";
}

const char* typename_of(const Type* type) { return kind_name(type ? type->kind : T_VOID); }

const char* ty_opname(int op) {
  switch (op) {
    case O_ADD: return "+";
    case O_SUB: return "-";
    case O_MUL: return "*";
    case O_DIV: return "/";
    case O_MDIV: return "div";
    case O_REM: return "%";
    case O_MOD: return "mod";
    case O_NEG: return "unary -";
    case O_CAT: return "concatenation";
    case O_SLICE: return "slicing";
    case O_LT: return "<";
    case O_LE: return "<=";
    case O_EQ: return "=";
    case O_NE: return "!=";
    case O_GE: return ">=";
    case O_GT: return ">";
    case O_NOT: return "not";
    case O_ISNULL: return "is null";
    case O_CLIP: return "clipped";
    case O_SPACE: return "spaces";
    case O_USING: return "using";
    case O_TRUNC: return "trunc";
    case O_ROUND: return "round";
    case O_TOLOWER: return "tolower";
    default: return "unknown";
  }
}

// Falls back to the default string type when no typed symbol is found. A mismatch between
// `want_record` and the variable's type is reported, yet the type is still returned. The result is
// the variable's own descriptor, not a copy.
Type* type_like(Node* variable, bool want_record) {
  Symbol* s = variable ? undot(variable) : nullptr;
  if (!s || !s->type) return ty_defstr();
  if (want_record && s->type->kind != T_RECORD) rsl_cerror("%srecord type required", "");
  if (!want_record && s->type->kind == T_RECORD)
    rsl_cerror("need `like record' if record type desired");
  return s->type;
}

// Builds a record with one field per listed variable, taking its name and sharing its type
// descriptor. The items are flattened into a temporary array first, so that the position in the
// list becomes the field number.
Type* mklikegroup(Node* list) {
  int n = tree_count(list);
  auto** items = static_cast<Node**>(rsl_calloc(sizeof(Node*) * (n + 1), "variable list"));
  tree_flatten(items, list, 0);
  Type* record = type_record(n);
  for (int i = 0; i < n; ++i) {
    Node* item = items[i];
    // Needs a matching pospop for each item, done at the end of the loop body.
    pushpos(item);
    Symbol* field;
    if (item->op == O_DOT) {
      rsl_cerror("cannot use record field in `record like group'");
      // After the error a placeholder integer field fills the slot, so the record keeps its `n`
      // fields.
      field = sym_declare_field(rsl_intern("$fake"), record, i);
      field->type = ty_int();
    } else if (item->op == O_VAR && item->sym) {
      field = sym_declare_field(item->sym->name, record, i);
      field->type = item->sym->type ? item->sym->type : ty_defstr();
    } else {
      // `field` has no value on this path, so rsl_badtree must not return.
      rsl_badtree("mklikegroup");
    }
    record->fields[i] = field;
    pospop();
  }
  rsl_free(items);
  return record;
}

// Date - date has l = r = 1, and kSub[1][1] is a duration, so ty_dur's descriptor comes back. A
// string result is the default string type whatever the operand lengths. The two-operand table
// operators need `right`, except O_SUB, since the tables have no void column.
Type* ty_op(int op, const Type* left, const Type* right) {
  int l = left ? left->kind : T_VOID;
  int r = right ? right->kind : T_VOID;
  auto refuse = [&]() -> Type* {
    if (right)
      rsl_runerror(0, "operation `%s' is invalid on types `%s' and `%s'", ty_opname(op),
                   kind_name(l), kind_name(r));
    rsl_runerror(0, "operation `%s' is invalid on type `%s'", ty_opname(op), kind_name(l));
  };
  bool two = right != nullptr;
  // Records and void, which includes a null left type, are refused before their kinds can index a
  // table.
  if (l >= T_RECORD || (two && r >= T_RECORD)) return refuse();
  int result;
  switch (op) {
    case O_ADD: result = kAdd[l][r]; break;
    // A minus sign with no right operand is treated as negation.
    case O_SUB: result = two ? kSub[l][r] : kNeg[l]; break;
    case O_MUL: result = kMul[l][r]; break;
    case O_DIV:
    case O_REM: result = kDiv[l][r]; break;
    case O_MDIV:
    case O_MOD: result = kMdiv[l][r]; break;
    case O_LT: case O_LE: case O_EQ: case O_NE: case O_GE: case O_GT:
      result = kCmp[l][r];
      break;
    case O_NEG: result = kNeg[l]; break;
    case O_NOT: result = kNot[l]; break;
    case O_SPACE: result = kSpace[l]; break;
    case O_SLICE: case O_CLIP: case O_TOLOWER: result = kAnyStr[l]; break;
    case O_TRUNC: case O_ROUND: result = kRound[l]; break;
    case O_CAT: case O_USING: result = T_STR; break;
    default:
      rsl_fatal(1, "internal error in ty_op: operator %d", op);
  }
  if (result == X) return refuse();
  ensure_types();
  return std_of_kind(result);
}

// The range check keeps records, void and negative kinds away from the table lookup.
bool ty_assign_ok(int target, int source) {
  if (target < 0 || target >= T_RECORD || source < 0 || source >= T_RECORD) return false;
  return kCmp[target][source] != X;
}

// The order of tests matters: the same descriptor passes first, so a record can be assigned to its
// own type, while two separate record types are refused even with equal fields. A null or void
// source passes, and so does a null target. String lengths are not compared.
void ty_assign(const Type* target, const Type* source) {
  if (target == source || !source || source->kind == T_VOID) return;
  if (!target) return;
  if (target->kind == T_RECORD || source->kind == T_RECORD) {
    rsl_runerror(0, "assignment between different record types");
  }
  if (!ty_assign_ok(target->kind, source->kind))
    rsl_runerror(0, "assignment from type `%s' to type `%s'", typename_of(source),
                 typename_of(target));
}

// The next ty_ call makes new descriptors, so type pointers kept from before no longer compare
// equal to the standard ones.
void types_reset() { t_std = StandardTypes{}; }

}  // namespace tp::rsl
