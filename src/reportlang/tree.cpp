/*
 * Builds and walks the operator tree of a report program, and keeps the interned strings and
 * linked lists used with it. The constructors go through tree_node, which stamps the operator, a
 * void type and the current source position, and then add operands or a leaf value. Argument lists
 * are O_LIST nodes whose leaves tree_count counts and tree_flatten stores left to right; tree_call
 * checks that count against the built-in table. Interned texts live in a per-thread hash table
 * until tree_reset empties it.
 */
#include "reportlang/tree.h"

#include <cstring>
#include <string>

#include "framework/memory.h"
#include "reportlang/symtab.h"

namespace tp::rsl {

namespace {

struct OpNameEntry {
  int op;
  const char* name;
};

constexpr OpNameEntry kOpNames[] = {
    {O_VARDEC, "O_VARDEC"},     {O_CONDEC, "O_CONDEC"},       {O_IF, "O_IF"},
    {O_THENELSE, "O_THENELSE"}, {O_WHILE, "O_WHILE"},         {O_EXIT, "O_EXIT"},
    {O_CONTINUE, "O_CONTINUE"}, {O_PRINT, "O_PRINT"},         {O_HEADER, "O_HEADER"},
    {O_TRAILER, "O_TRAILER"},   {O_RETAIN, "O_RETAIN"},       {O_NEED, "O_NEED"},
    {O_NEWPAGE, "O_NEWPAGE"},   {O_ASSIGN, "O_ASSIGN"},       {O_ADD, "O_ADD"},
    {O_SUB, "O_SUB"},           {O_MUL, "O_MUL"},             {O_DIV, "O_DIV"},
    {O_MDIV, "O_MDIV"},         {O_REM, "O_REM"},             {O_MOD, "O_MOD"},
    {O_NEG, "O_NEG"},           {O_CAT, "O_CAT"},             {O_SLICE, "O_SLICE"},
    {O_LT, "O_LT"},             {O_LE, "O_LE"},               {O_EQ, "O_EQ"},
    {O_NE, "O_NE"},             {O_GE, "O_GE"},               {O_GT, "O_GT"},
    {O_AND, "O_AND"},           {O_OR, "O_OR"},               {O_NOT, "O_NOT"},
    {O_READ, "O_READ"},         {O_WRITE, "O_WRITE"},         {O_ISNULL, "O_ISNULL"},
    {O_DOT, "O_DOT"},           {O_CLIP, "O_CLIP"},           {O_SPACE, "O_SPACE"},
    {O_USING, "O_USING"},       {O_OLD, "O_OLD"},             {O_TRUNC, "O_TRUNC"},
    {O_ROUND, "O_ROUND"},       {O_PROMPT, "O_PROMPT"},       {O_NAMEOF, "O_NAMEOF"},
    {O_STRLEN, "O_STRLEN"},     {O_STRPOS, "O_STRPOS"},       {O_GETENV, "O_GETENV"},
    {O_PUTENV, "O_PUTENV"},     {O_GETSYSKEY, "O_GETSYSKEY"}, {O_GETMSG, "O_GETMSG"},
    {O_USERNAME, "O_USERNAME"}, {O_COMPANY, "O_COMPANY"},     {O_WRITELOG, "O_WRITELOG"},
    {O_PROGRESS, "O_PROGRESS"}, {O_SYSTEM, "O_SYSTEM"},       {O_HIGHCHAR, "O_HIGHCHAR"},
    {O_LIST, "O_LIST"},         {O_ORDERUP, "O_ORDERUP"},     {O_ORDERDOWN, "O_ORDERDOWN"},
    {O_PASTE, "O_PASTE"},       {O_NEWVAR, "O_NEWVAR"},       {O_ROWCOL, "O_ROWCOL"},
    {O_FIELD, "O_FIELD"},       {O_FORMAT, "O_FORMAT"},       {O_PAPER, "O_PAPER"},
    {O_PLASTIC, "O_PLASTIC"},   {O_LEAFSTART, "O_LEAFSTART"}, {O_TYPE, "O_TYPE"},
    {O_ID, "O_ID"},             {O_VAR, "O_VAR"},             {O_INT, "O_INT"},
    {O_FLOAT, "O_FLOAT"},       {O_STR, "O_STR"},             {O_TODAY, "O_TODAY"},
    {O_NOW, "O_NOW"},           {O_NULL, "O_NULL"},
};

// When min equals max the argument count must match exactly; otherwise a count from min to max is
// accepted, as for round with 1 to 3. The kind field doubles as an index into kKindWords.
struct Builtin {
  const char* name;
  int code;
  int min;
  int max;
  int kind;  // 0 function, 1 procedure
};

constexpr Builtin kBuiltins[] = {
    {"trunc", O_TRUNC, 1, 1, 0},         {"round", O_ROUND, 1, 3, 0},
    {"prompt", O_PROMPT, 2, 2, 0},       {"mod", O_MOD, 2, 2, 0},
    {"div", O_MDIV, 2, 2, 0},            {"tolower", O_TOLOWER, 1, 1, 0},
    {"background", O_BACKGROUND, 0, 0, 1}, {"unitname", O_UNITNAME, 1, 2, 0},
    {"unitvalue", O_UNITVALUE, 2, 3, 0}, {"nameof", O_NAMEOF, 1, 1, 0},
    {"strlen", O_STRLEN, 1, 1, 0},       {"strpos", O_STRPOS, 2, 2, 0},
    {"getenv", O_GETENV, 1, 1, 0},       {"putenv", O_PUTENV, 2, 2, 1},
    {"getsyskey", O_GETSYSKEY, 1, 1, 0}, {"getmsg", O_GETMSG, 1, 1, 0},
    {"username", O_USERNAME, 0, 0, 0},   {"company", O_COMPANY, 0, 0, 0},
    {"writelog", O_WRITELOG, 1, 1, 1},   {"progress", O_PROGRESS, 1, 1, 1},
    {"system", O_SYSTEM, 1, 1, 0},       {"moneyname", O_MONEYNAME, 1, 2, 0},
    {"moneybase", O_MONEYBASE, 0, 1, 0}, {"moneytype", O_MONEYTYPE, 1, 2, 0},
    {"moneyunit", O_MONEYUNIT, 0, 1, 0}, {"moneyvalue", O_MONEYVALUE, 2, 3, 0},
    {"highchar", O_HIGHCHAR, 1, 1, 0},
};

const char* const kKindWords[] = {"function", "procedure"};

struct StringEntry {
  const char* text;
  int hash;
  StringEntry* next;
};

// Heads of the hash chains, private to the thread, so two equal texts share a pointer only if they
// were interned on the same thread with no reset between.
thread_local StringEntry* t_strings[64];

// Sums the first 20 characters times 8 and masks the sum down to a bucket from 0 to 63. For "ab"
// that is 97*8 + 98*8 = 1560, then 24 after & 0xff, and still 24 after & 63. "ba" lands in the
// same bucket, so a lookup must still compare whole texts. The mask must stay in step with the
// size of t_strings.
int string_hash(const char* text) {
  unsigned sum = 0;
  for (int i = 0; i < 20 && text[i]; ++i) sum += static_cast<unsigned char>(text[i]) * 8u;
  return static_cast<int>(sum & 0xff) & 63;
}

}  // namespace

const char* op_name(int op) {
  for (const auto& e : kOpNames)
    if (e.op == op) return e.name;
  return "?";
}

// The position is taken at the moment of the call, so a node should be made while src_pos() still
// points at the source it stands for.
Node* tree_node(int op) {
  auto* n = static_cast<Node*>(rsl_calloc(sizeof(Node), "Rtree node"));
  n->op = op;
  n->type = ty_void();
  n->pos = src_pos();
  return n;
}

Node* tree_node2(int op, Node* left, Node* right) {
  Node* n = tree_node(op);
  n->left = left;
  n->right = right;
  return n;
}

Node* tree_intconst(int64_t n) {
  Node* node = tree_node(O_INT);
  node->type = ty_int();
  node->ival = n;
  return node;
}

Node* tree_floatconst(double x) {
  Node* node = tree_node(O_FLOAT);
  node->type = ty_float();
  node->fval = x;
  return node;
}

// Keeps the pointer and does not intern it, so the caller must pass interned text that outlives
// the node. The type's length is the text's own length, with null counted as 0.
Node* tree_strconst(const char* text) {
  Node* node = tree_node(O_STR);
  node->str = text;
  node->type = type_string(static_cast<int>(std::strlen(text ? text : "")));
  return node;
}

Node* tree_typenode(Type* type) {
  Node* node = tree_node(O_TYPE);
  node->type = type;
  node->tval = type;
  return node;
}

// A missing symbol, or one without a type yet, gives the default string type. The type is read
// once here; a type given to the symbol later does not reach this node.
Node* tree_var(Symbol* symbol) {
  Node* node = tree_node(O_VAR);
  node->sym = symbol;
  node->type = symbol && symbol->type ? symbol->type : ty_defstr();
  return node;
}

// Holds for integer, string and float leaves. A negated number under O_NEG is not a constant here,
// nor are O_NULL, O_UNITCONST and O_MONEYCONST.
bool tree_isconst(const Node* node) {
  return node && (node->op == O_INT || node->op == O_STR || node->op == O_FLOAT);
}

// Counts the non-list nodes below nested O_LIST nodes; null adds nothing. A list of (list of a, b)
// and c gives 2 + 1 = 3.
int tree_count(const Node* node) {
  if (!node) return 0;
  if (node->op == O_LIST) return tree_count(node->left) + tree_count(node->right);
  return 1;
}

// Stores the items from left to right starting at `index` and returns the next free index. The
// array needs room for tree_count(node) items beyond the starting index, so both functions must
// treat null and O_LIST alike.
int tree_flatten(Node** array, Node* node, int index) {
  if (!node) return index;
  if (node->op == O_LIST) {
    index = tree_flatten(array, node->left, index);
    return tree_flatten(array, node->right, index);
  }
  array[index] = node;
  return index + 1;
}

Node* tree_copy(const Node* node) {
  if (!node) return nullptr;
  auto* n = static_cast<Node*>(rsl_alloc(sizeof(Node), "tree copy"));
  *n = *node;
  // Codes up to O_LEAFSTART are inner nodes, whose operands are copied in depth. Leaves keep the
  // pointers from the struct copy, so symbols, types, texts and value records are shared with the
  // source tree. A new operator with operands must therefore be numbered below O_LEAFSTART.
  if (node->op <= O_LEAFSTART) {
    n->left = tree_copy(node->left);
    n->right = tree_copy(node->right);
  }
  return n;
}

const char* builtin_name(int code) {
  for (const auto& b : kBuiltins)
    if (b.code == code) return b.name;
  return "?";
}

// Looks the name up with an exact, case-sensitive match. An unknown name is reported and the bare
// argument list handed back; a wrong kind or argument count is reported too, but the call node is
// still built. `kind` must be 0 or 1, since it indexes kKindWords.
Node* tree_call(const char* name, Node* arguments, int kind) {
  const Builtin* found = nullptr;
  for (const auto& b : kBuiltins)
    if (std::strcmp(b.name, name) == 0) found = &b;
  if (!found) {
    rsl_cerror("unknown %s `%s'", kKindWords[kind], name);
    return arguments;
  }
  if (found->kind != kind) rsl_cerror("`%s' is a %s", name, kKindWords[found->kind]);
  int count = tree_count(arguments);
  if (found->min == found->max) {
    if (count != found->min)
      rsl_cerror("%s `%s' takes %d parameter%s", kKindWords[kind], name, found->min,
                 found->min == 1 ? "" : "s");
  } else if (count < found->min || count > found->max) {
    // A range of two neighbouring counts reads "1 or 2", as for unitname; a wider one reads "1 to
    // 3", as for round.
    rsl_cerror("%s `%s' takes %d %s %d parameters", kKindWords[kind], name, found->min,
               found->max - found->min == 1 ? "or" : "to", found->max);
  }
  return tree_node2(found->code, arguments, nullptr);
}

// Null is taken as the empty text, and "abc  " and "abc" return the same pointer because blanks
// are cut before hashing.
const char* rsl_intern(const char* text) {
  std::string t = text ? text : "";
  while (!t.empty() && t.back() == ' ') t.pop_back();
  int h = string_hash(t.c_str());
  for (StringEntry* e = t_strings[h]; e; e = e->next)
    if (std::strcmp(e->text, t.c_str()) == 0) return e->text;
  auto* e = static_cast<StringEntry*>(rsl_calloc(sizeof(StringEntry), "string entry"));
  // The text is saved separately because `t` is destroyed on return.
  e->text = rsl_strsave(t.c_str());
  e->hash = h;
  e->next = t_strings[h];
  t_strings[h] = e;
  return e->text;
}

Seq* seq_new() { return static_cast<Seq*>(fw::dy_calloc(1, sizeof(Seq))); }

// Frees the nodes and the list head but not the data they point to; seq_free_with is for lists
// that own their data.
void seq_free(Seq* list) {
  if (!list) return;
  SeqNode* n = list->first;
  while (n) {
    // The link must be read before the node is freed.
    SeqNode* next = n->next;
    fw::dy_free(n);
    n = next;
  }
  fw::dy_free(list);
}

// Calls the function on the data while the nodes are still linked, then frees them. The function
// must not remove nodes from this list, as the loop reads n->next after the call.
void seq_free_with(Seq* list, void (*function)(void*)) {
  if (!list) return;
  for (SeqNode* n = list->first; n; n = n->next) function(n->data);
  seq_free(list);
}

Seq* seq_single(void* data) { return seq_append(seq_new(), data); }

// The list must not be null. Data is not checked for duplicates, and the same list comes back so
// that calls can be nested.
Seq* seq_append(Seq* list, void* data) {
  auto* n = static_cast<SeqNode*>(fw::dy_calloc(1, sizeof(SeqNode)));
  n->data = data;
  n->prev = list->last;
  if (list->last) list->last->next = n;
  else list->first = n;
  list->last = n;
  return list;
}

// A null node stands for the end of the list, so the data is appended. Otherwise the node must
// belong to this list, or `first` would go wrong.
void seq_insert_before(Seq* list, void* data, SeqNode* node) {
  if (!node) {
    seq_append(list, data);
    return;
  }
  auto* n = static_cast<SeqNode*>(fw::dy_calloc(1, sizeof(SeqNode)));
  n->data = data;
  n->next = node;
  n->prev = node->prev;
  if (node->prev) node->prev->next = n;
  else list->first = n;
  node->prev = n;
}

// Frees the node but leaves its data to the caller. A loop that removes nodes must fetch the next
// one beforehand. Removing the sole node sets both ends to null.
void seq_remove(Seq* list, SeqNode* node) {
  if (node->prev) node->prev->next = node->next;
  else list->first = node->next;
  if (node->next) node->next->prev = node->prev;
  else list->last = node->prev;
  fw::dy_free(node);
}

int seq_count(const Seq* list) {
  int n = 0;
  for (SeqNode* p = list ? list->first : nullptr; p; p = p->next) ++n;
  return n;
}

bool seq_empty(const Seq* list) { return !list || !list->first; }

// Only drops the chain heads. Texts interned earlier must not be compared by pointer with later
// ones, because the same text then gets a new entry.
void tree_reset() {
  for (auto*& b : t_strings) b = nullptr;
}

}  // namespace tp::rsl
