// The program tree: nodes and their operator codes, constructors, the table
// of built-in functions and procedures, the compiler's string table (every
// name and text constant interned, so texts compare by identity) and the
// general-purpose lists.
#ifndef TP_REPORTLANG_TREE_H_
#define TP_REPORTLANG_TREE_H_

#include <cstdint>

#include "reportlang/compile_errors.h"
#include "reportlang/types.h"

namespace tp::rsl {

enum OpCode {
  O_VARDEC = 0, O_CONDEC = 1, O_IF = 2, O_THENELSE = 3, O_WHILE = 4, O_EXIT = 5,
  O_CONTINUE = 6, O_PRINT = 7, O_HEADER = 8, O_TRAILER = 9, O_RETAIN = 10, O_NEED = 11,
  O_NEWPAGE = 12, O_ASSIGN = 13, O_ADD = 14, O_SUB = 15, O_MUL = 16, O_DIV = 17, O_MDIV = 18,
  O_REM = 19, O_MOD = 20, O_NEG = 21, O_CAT = 22, O_SLICE = 23, O_LT = 24, O_LE = 25,
  O_EQ = 26, O_NE = 27, O_GE = 28, O_GT = 29, O_AND = 30, O_OR = 31, O_NOT = 32, O_READ = 33,
  O_WRITE = 34, O_ISNULL = 35, O_DOT = 36, O_CLIP = 37, O_SPACE = 38, O_USING = 39,
  O_OLD = 40, O_TRUNC = 41, O_ROUND = 42, O_PROMPT = 43, O_TOLOWER = 44, O_BACKGROUND = 45,
  O_UNITNAME = 46, O_UNITVALUE = 47, O_NAMEOF = 48, O_STRLEN = 49, O_STRPOS = 50,
  O_GETENV = 51, O_PUTENV = 52, O_GETSYSKEY = 53, O_GETMSG = 54, O_USERNAME = 55,
  O_COMPANY = 56, O_WRITELOG = 57, O_PROGRESS = 58, O_SYSTEM = 59, O_MONEYNAME = 61,
  O_MONEYBASE = 62, O_MONEYTYPE = 63, O_MONEYUNIT = 64, O_MONEYVALUE = 65, O_HIGHCHAR = 66,
  O_LIST = 67, O_ORDERUP = 68, O_ORDERDOWN = 69, O_PASTE = 70, O_NEWVAR = 71, O_ROWCOL = 72,
  O_FIELD = 73, O_FORMAT = 74, O_PAPER = 75, O_PLASTIC = 76, O_LEAFSTART = 77, O_TYPE = 78,
  O_ID = 79, O_VAR = 80, O_INT = 81, O_FLOAT = 82, O_STR = 83, O_UNITCONST = 84,
  O_MONEYCONST = 85, O_TODAY = 86, O_NOW = 87, O_NULL = 88
};

struct Symbol;

struct Node {
  int op;
  Type* type;
  SrcPos pos;
  Node* left;   // inner nodes: first operand
  Node* right;  // second operand
  // Leaf payloads.
  Symbol* sym;       // O_VAR
  Type* tval;        // O_TYPE
  int64_t ival;      // O_INT, O_EXIT and O_CONTINUE (loops to leave)
  const char* str;   // O_STR (interned)
  double fval;       // O_FLOAT
  void* rec;         // O_UNITCONST, O_MONEYCONST: the value record
};

// The display name of an operator code, "?" when it has none.
const char* op_name(int op);

Node* tree_node(int op);
Node* tree_node2(int op, Node* left, Node* right);
Node* tree_intconst(int64_t n);
Node* tree_floatconst(double x);
Node* tree_strconst(const char* text);
Node* tree_typenode(Type* type);
Node* tree_var(Symbol* symbol);
bool tree_isconst(const Node* node);
int tree_count(const Node* node);
int tree_flatten(Node** array, Node* node, int index);
Node* tree_copy(const Node* node);
// A call of built-in `name` with the argument list; kind 0 from an
// expression (function), 1 from `call` (procedure).
Node* tree_call(const char* name, Node* arguments, int kind);
// The name of built-in `code` ("strlen"), "?" when there is none.
const char* builtin_name(int code);

// The interned copy of `text` without its trailing blanks.
const char* rsl_intern(const char* text);

// General-purpose lists.
struct SeqNode {
  void* data;
  SeqNode* next;
  SeqNode* prev;
};
struct Seq {
  SeqNode* last;
  SeqNode* first;
};
Seq* seq_new();
void seq_free(Seq* list);
void seq_free_with(Seq* list, void (*function)(void*));
Seq* seq_single(void* data);
Seq* seq_append(Seq* list, void* data);
void seq_insert_before(Seq* list, void* data, SeqNode* node);
void seq_remove(Seq* list, SeqNode* node);
int seq_count(const Seq* list);
bool seq_empty(const Seq* list);

void tree_reset();

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_TREE_H_
