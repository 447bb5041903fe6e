// Declarations: symbols, types and initial values of `define`, `dbdefine`,
// `parameter` and `record`, dotted references, constant integers.
#include <cstdio>
#include <vector>

#include "reportlang/actions.h"
#include "reportlang/compile_errors.h"
#include "reportlang/rsl_messages.h"

namespace tp::rsl {

void add_param_init(Symbol* symbol, Node* initialiser);

namespace {

// One declaration element per name, each with the shared O_TYPE.
int extvardec(Node** array, Node* list, int index) {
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
  if (!list->right->tval) {
    pushpos(list);
    rsl_cerror("must give type in variable declaration");
    pospop();
    list->right->tval = ty_int();
    list->right->type = ty_int();
  }
  int n = tree_count(list->left);
  if (n == 1) {
    array[index] = list;
    return index + 1;
  }
  std::vector<Node*> names(n + 1);
  tree_flatten(names.data(), list->left, 0);
  for (int i = 0; i < n; ++i) array[index++] = tree_node2(list->op, names[i], list->right);
  return index;
}

}  // namespace

Node* newvar_node(const char* name, Node* initialiser) {
  return tree_node2(O_NEWVAR, tree_strconst(name), initialiser);
}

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
    if (el->op == O_DOT) continue;  // a field parameter, declared already
    if (el->op != O_VARDEC && el->op != O_CONDEC) rsl_badtree("dclvars");
    Node* nv = el->left;
    if (!nv || nv->op != O_NEWVAR || !nv->left) rsl_badtree("dclvars");
    pushpos(nv);
    Symbol* s = sym_declare(nv->left->str, kind);
    Type* type = el->right->tval;
    if (in_param_section() && type->kind == T_RECORD)
      rsl_cerror("parameters cannot have record type");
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
  Type* record = type_record(n);
  for (int i = 0; i < n; ++i) {
    Node* el = items[i];
    if (el->op != O_VARDEC && el->op != O_CONDEC) rsl_badtree("dclrecord");
    Node* nv = el->left;
    pushpos(nv);
    if (el->op == O_CONDEC) rsl_cerror("record fields cannot be `constant'");
    Symbol* f = sym_declare_field(nv->left->str, record, i);
    dcl_settype(f, el->right->tval, nv->right);
    record->fields[i] = f;
    pospop();
  }
  return record;
}

void dcl_settype(Symbol* symbol, Type* type, Node* initialiser) {
  symbol->type = type;
  if (!initialiser) return;
  if (in_param_section())
    add_param_init(symbol, initialiser);
  else
    dcl_init(symbol, initialiser);
}

// Initial values are folded once values run (stand-in: the symbol is marked
// as having a value).
void dcl_init(Symbol* symbol, Node* initialiser) {
  if (initialiser->op == O_NULL) return;
  symbol->flags |= S_HASVALUE | S_SET;
}

Symbol* undot(Node* node) {
  if (!node) return nullptr;
  if (node->op == O_VAR) return node->sym;
  if (node->op != O_DOT) rsl_cfatal("undot expected O_VAR");
  if (node->right && node->right->op == O_VAR) return node->right->sym;
  if (!node->right || node->right->op != O_STR) rsl_badtree("undot");
  pushpos(node);
  Symbol* left = undot(node->left);
  Symbol* result;
  const char* name = node->right->str;
  if (left && left->type && left->type->kind == T_RECORD) {
    result = sym_lookup(name, left->type);
    if (!result) {
      rsl_cerror("%s is not a component of given record or table", name);
      result = sym_declare_field(name, left->type, 0);
      result->type = ty_defstr();
    }
  } else {
    if (left && left->type != ty_defstr())
      rsl_cerror("component can only be selected from record or table");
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
    return 100;
  }
  int v = static_cast<int>(node->ival);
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
  if (n >= 30001) {
    pushpos(node);
    rsl_cerror("string length must be less than %d characters", 30001);
    pospop();
    return 100;
  }
  return n;
}

}  // namespace tp::rsl
