// Type descriptors of the report language (standard types, strings of a
// length, records), `like` types, and the operator and assignment type rules.
#ifndef TP_REPORTLANG_TYPES_H_
#define TP_REPORTLANG_TYPES_H_

namespace tp::rsl {

// Value and type kinds.
enum TypeKind {
  T_STR = 0,
  T_DATE = 1,
  T_FLOAT = 2,
  T_INT = 3,
  T_MONEY = 4,
  T_TIME = 5,
  T_DUR = 6,
  T_UNIT = 7,
  T_RECORD = 8,
  T_VOID = 9
};

struct Symbol;
struct Node;

struct Type {
  int kind;
  int length;       // string: the most characters it holds
  Symbol** fields;  // record: field symbols in order, ended by null
  int nfields;      // record: number of fields
};

Type* type_new(int kind);
Type* type_string(int length);
Type* type_record(int n);
// Makes the standard types of this thread (once per compilation).
void types_init();

// The standard types.
Type* ty_int();
Type* ty_date();
Type* ty_float();
Type* ty_money();
Type* ty_time();
Type* ty_dur();
Type* ty_void();
Type* ty_unit();
Type* ty_defstr();  // the default string type (length 100)

// "string", "date", ..., "void".
const char* typename_of(const Type* type);
const char* kind_name(int kind);
// The operator's name in type messages ("+", "unary -", "slicing", ...).
const char* ty_opname(int op);

// The type of the variable a tree names; see `like` and `record like`.
Type* type_like(Node* variable, bool want_record);
// `record like group (a, b, ...)`.
Type* mklikegroup(Node* list);

// The result type of operator `op` on the operand types (right null for one
// operand). A refused combination is a run-time error.
Type* ty_op(int op, const Type* left, const Type* right);
// Checks that a value of type `source` may be assigned to `target`; a refused
// assignment is a run-time error.
void ty_assign(const Type* target, const Type* source);
// Whether the assignment table allows source into target (no message).
bool ty_assign_ok(int target_kind, int source_kind);

void types_reset();

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_TYPES_H_
