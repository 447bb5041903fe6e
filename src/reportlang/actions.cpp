// Section and structure actions of the grammar.
#include "reportlang/actions.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "reportlang/compile_errors.h"
#include "reportlang/rsl_messages.h"
#include "reportlang/table_desc.h"

namespace tp::rsl {

namespace {

// One entry is pushed for each variable of a scope list, even when it names no record, so that
// scope_pop can remove entries by counting the same list. resolve_name skips the entries whose
// `record` is null.
struct Scope {
  Node* variable;
  Type* record;  // the record type it names, or null
};

// `label` is null for an unlabelled loop. Labels are compared by pointer, not by text, so equal
// names must arrive as the same pointer.
struct LoopLabel {
  const char* label;
  int depth;
};

// What the actions remember between calls while a program is parsed. The flags and `ordering`
// switch how resolve_name treats a bare name, so a section that sets one must clear it at its end
// or when it is abandoned. `from_tables` is a tree of distinct tables used for name lookup;
// `from_items` is the chain handed to the Rselect, and the two are cleared at different moments.
struct ActionState {
  Node* program = nullptr;
  bool program_recorded = false;
  bool in_program = false;
  bool in_param = false;
  bool in_where = false;
  bool in_events = false;
  Symbol* current_record = nullptr;
  bool record_typed = false;  // the input record was declared with a type
  // Non-null while an order list is read; names then resolve to fields of this record and to
  // nothing else.
  Symbol* ordering = nullptr;
  Node* from_tables = nullptr;
  FromItem* from_items = nullptr;
  int event_kind = 0;
  Rprint print{};
  // The event being read. The placement checks write row counts into it, and output_event_add
  // copies it into the list.
  Routevent event{};
  Order* order = nullptr;
  std::vector<Scope> scopes;
  std::vector<LoopLabel> loops;
  InputStruct* inputs = nullptr;
  OutputStruct* outputs = nullptr;
};

// Each thread compiles with its own state, made by the first call of st() and dropped by
// actions_reset.
thread_local std::unique_ptr<ActionState> t_state;

ActionState& st() {
  if (!t_state) t_state = std::make_unique<ActionState>();
  return *t_state;
}

Symbol* global(const char* name) { return sym_lookup(name, nullptr); }

// The field's type is copied up to the O_DOT node, so later checks can read the type of the whole
// reference from its root.
Node* dot_node(Node* left, Symbol* field) {
  Node* var = tree_var(field);
  Node* d = tree_node2(O_DOT, left, var);
  d->type = var->type;
  return d;
}

// Step 5 of name resolution: the global symbol, or a new variable of the
// default string type declared once so later uses are silent.
Node* fallback(const char* name) {
  Symbol* s = global(name);
  if (!s) {
    s = sym_new(name);
    s->kind = V_VAR;
    s->type = ty_defstr();
  }
  s->flags |= S_USED;
  return tree_var(s);
}

// Tables are matched by symbol, not by name. The extra element gives tree_flatten real storage
// even for an empty list.
bool in_from(Symbol* table) {
  int n = tree_count(st().from_tables);
  std::vector<Node*> items(n + 1);
  tree_flatten(items.data(), st().from_tables, 0);
  for (int i = 0; i < n; ++i)
    if (items[i]->sym == table) return true;
  return false;
}

// The one table among the from tables with a column of that name.
Symbol* findtable(const char* column, Symbol** field) {
  // The scan goes on after a hit in order to find ambiguities. The first table stays the answer:
  // with the column in a, b and c, a is returned and two errors are reported, one for a and b, one
  // for a and c. `*field` is written only for the table returned.
  int n = tree_count(st().from_tables);
  std::vector<Node*> items(n + 1);
  tree_flatten(items.data(), st().from_tables, 0);
  Symbol* found = nullptr;
  for (int i = 0; i < n; ++i) {
    if (items[i]->op != O_VAR) rsl_badtree("findtable");
    Symbol* t = items[i]->sym;
    if (!t->type || t->type->kind != T_RECORD) continue;
    Symbol* f = sym_lookup(column, t->type);
    if (!f) continue;
    if (found) {
      rsl_cerror("ambiguous reference to `%s' (appears in `%s' and `%s')", column, found->name,
                 t->name);
      continue;
    }
    found = t;
    *field = f;
  }
  return found;
}

// Walking the links themselves keeps declaration order and needs no special case for an empty
// list. The new struct's `next` is already null from rsl_calloc.
void append_input(InputStruct* in) {
  InputStruct** p = &st().inputs;
  while (*p) p = &(*p)->next;
  *p = in;
}

void append_output(OutputStruct* out) {
  OutputStruct** p = &st().outputs;
  while (*p) p = &(*p)->next;
  *p = out;
}

// The group variable's index in the ordering (1 for the first item), 0 when
// it is no ordering item or there is no group.
int order_index(Node* group, Order* order) {
  // Positions count from 1 so that 0 can mean "not an ordering item". The array has no stored
  // length; the entry with a null field ends it.
  if (!group || !order) return 0;
  Symbol* s = undot(group);
  for (int i = 0; order[i].field; ++i)
    if (order[i].field == s) return i + 1;
  return 0;
}

// Inserts a copy of the template. Group events are kept sorted by ordering position, ascending for
// before-group and descending for after-group; other events are appended. With an order of a, b
// the before-group list is a, b and the after-group list is b, a, so outer groups open first and
// close last.
void event_add(Routevent** list, const Routevent& tmpl, int kind, Order* order) {
  auto* ev = static_cast<Routevent*>(rsl_calloc(sizeof(Routevent), "Routevent"));
  *ev = tmpl;
  ev->next = nullptr;
  int index = order_index(ev->group, order);
  Routevent** at = list;
  if ((kind == EV_BEFORE_GROUP || kind == EV_AFTER_GROUP) && index != 0) {
    for (; *at; at = &(*at)->next) {
      int other = order_index((*at)->group, order);
      if (other == 0) continue;
      // Stops at the first event of the same item or of one that belongs behind the new event. For
      // before-group with index 2, the list positions 1, 3 stop the walk at 3.
      if (kind == EV_BEFORE_GROUP ? other >= index : other <= index) break;
    }
  } else {
    while (*at) at = &(*at)->next;
  }
  Routevent* there = *at;
  if (there && index != 0 && order_index(there->group, order) == index) {
    // A null body marks the slot prepared by output_order_build. It is filled in place, keeping
    // its link, so the item does not end up with an empty event beside the real one.
    if (!there->body) {
      Routevent* keep = there->next;
      *there = *ev;
      there->next = keep;
      rsl_free(ev);
      return;
    }
    // A further before-group event of the same item goes behind those already filled, which keeps
    // source order. An after-group event falls through and is put in front of them, giving the
    // reverse order.
    if (kind == EV_BEFORE_GROUP) {
      // After it (and after any other filled event of the same item).
      Routevent* p = there;
      while (p->next && p->next->body && order_index(p->next->group, order) == index) p = p->next;
      ev->next = p->next;
      p->next = ev;
      return;
    }
  }
  ev->next = there;
  *at = ev;
}

}  // namespace

// Sections.

void program_section_enter() { st().in_program = true; }
void program_section_leave() { st().in_program = false; }
void param_section_enter() { st().in_param = true; }
void param_section_leave() { st().in_param = false; }
bool in_param_section() { return st().in_param; }

void set_program(Node* statements) {
  // The error does not stop the compilation; the later section replaces the earlier one.
  if (st().program_recorded) rsl_cerror("can have at most one program section");
  st().program = statements;
  st().program_recorded = true;
}

// Copies the list heads without clearing them, so input_list and output_list still return the same
// lists afterwards.
Program rsl_take_program() { return Program{st().inputs, st().outputs, st().program}; }
InputStruct* input_list() { return st().inputs; }
OutputStruct* output_list() { return st().outputs; }

// Names.

Node* resolve_name(const char* name, bool global_only) {
  // The lookup order depends on where the name stands. In an order list only the record's fields
  // count. With from tables open, a global symbol wins over a column of the same name. Otherwise
  // the event's record comes first, then the scopes, then the globals. Every failing path reports
  // an error and still returns a usable node through fallback, so callers need no null check.
  ActionState& s = st();
  if (global_only) {
    Symbol* g = global(name);
    // A bare table name is accepted as a global only inside a where condition; elsewhere it is
    // reported as undeclared.
    if (g && (g->kind != V_TABLE || s.in_where)) {
      g->flags |= S_USED;
      return tree_var(g);
    }
    rsl_cerror("`%s' not previously declared", name);
    return fallback(name);
  }
  if (s.ordering) {
    if (s.ordering->type && s.ordering->type->kind == T_RECORD) {
      if (Symbol* f = sym_lookup(name, s.ordering->type))
        return dot_node(tree_var(s.ordering), f);
    }
    rsl_cerror("ordering field `%s' has not been selected", name);
    return fallback(name);
  }
  if (!s.from_tables) {
    // While events are read, the fields of the output record hide those of the scopes and the
    // globals.
    if (s.in_events && s.current_record && s.current_record->type &&
        s.current_record->type->kind == T_RECORD) {
      if (Symbol* f = sym_lookup(name, s.current_record->type))
        return dot_node(tree_var(s.current_record), f);
    }
    // Searched from the last pushed entry, so an inner scope hides an outer one. The variable's
    // tree is copied because each reference needs its own nodes.
    for (auto it = s.scopes.rbegin(); it != s.scopes.rend(); ++it) {
      if (!it->record) continue;
      if (Symbol* f = sym_lookup(name, it->record)) return dot_node(tree_copy(it->variable), f);
    }
    return resolve_name(name, true);
  }
  if (Symbol* g = global(name)) {
    g->flags |= S_USED;
    return tree_var(g);
  }
  Symbol* column = nullptr;
  if (Symbol* table = findtable(name, &column)) return dot_node(tree_var(table), column);
  rsl_cerror("`%s' not in any table selected", name);
  return fallback(name);
}

// Outside a where condition the tree passes unchecked. Inside, a column of a table, a program
// parameter, a table, or a constant whose value is known is accepted. The tree is returned even
// after an error so that parsing goes on.
Node* where_check(Node* tree, const char* name) {
  if (!st().in_where) return tree;
  bool ok = false;
  if (tree->op == O_DOT) {
    ok = tree->left && tree->left->op == O_VAR && tree->left->sym->kind == V_TABLE;
  } else if (tree->op == O_VAR && tree->sym) {
    Symbol* s = tree->sym;
    ok = s->kind == V_PROGPAR || s->kind == V_TABLE ||
         ((s->flags & S_CONST) && (s->flags & S_HASVALUE));
  }
  if (!ok)
    rsl_cerror("`where' clause must refer only to columns selected or to constants (%s)", name);
  return tree;
}

// Gives a dotted reference the type of its final field, or the default string type when the field
// has none. Other nodes pass unchanged.
Node* variable_ref(Node* name_ref) {
  if (name_ref && name_ref->op == O_DOT) {
    Symbol* s = undot(name_ref);
    if (s) name_ref->type = s->type ? s->type : ty_defstr();
  }
  return name_ref;
}

Node* read_check(Node* node) {
  if (!st().in_program) {
    rsl_cerror("`read' and `write' can only appear in the program section");
    // Behaving as if inside the program section from here on keeps one misplaced statement from
    // causing an error for each one that follows. output_stmt_check does the same the other way
    // round.
    st().in_program = true;
  }
  return node;
}

Node* output_stmt_check(Node* node) {
  if (st().in_program) {
    rsl_cerror("output statements cannot appear in the program section");
    st().in_program = false;
  }
  return node;
}

// Inside the program section a row count may be any expression. In first, page-header and
// page-trailer events it must be an integer constant, and for the trailer the value is also stored
// in the event.
Node* rows_check(Node* node) {
  ActionState& s = st();
  if (s.in_program) return node;
  int kind = s.event_kind;
  bool is_const = node->left && node->left->op == O_INT;
  if (kind == EV_PAGE_TRAILER) {
    const char* word = node->op == O_HEADER ? "header" : "trailer";
    int* count = node->op == O_HEADER ? &s.event.header_count : &s.event.trailer_count;
    // A nonzero count shows that a statement of the same kind was already seen in this event.
    if (*count != 0) rsl_cerror("only one %s statement is allowed in a trailer event", word);
    if (!is_const) {
      rsl_cerror("the %s row count must be given by an integer constant in a trailer event",
                 word);
      *count = 0;
    } else {
      *count = static_cast<int>(node->left->ival);
    }
  } else if (kind == EV_BEFORE_FIRST || kind == EV_PAGE_HEADER) {
    if (!is_const) rsl_cerror("number of rows must be given by an integer constant here");
  }
  return node;
}

// Tracks the largest row printed in a page-trailer event; a print without a row counts as row 1.
// Prints at rows 2, 5 and none leave trailer_rows at 5. Elsewhere the position is not restricted.
Node* print_pos_check(Node* node) {
  ActionState& s = st();
  if (s.in_program || !s.in_events || s.event_kind != EV_PAGE_TRAILER) return node;
  int row = 1;
  if (node->left) {
    if (node->left->op != O_INT) {
      rsl_cerror("the print row must be given by an integer constant in a trailer event");
      return node;
    }
    row = static_cast<int>(node->left->ival);
  }
  if (row > s.event.trailer_rows) s.event.trailer_rows = row;
  return node;
}

// Changes the node in place and returns it. Float and money constants are held as text, so their
// sign is put in front of the string: "12.50" becomes "-12.50", and the type's length grows from 5
// to 6.
Node* negate_const(Node* c) {
  if (c->op == O_INT) {
    c->ival = -c->ival;
    return c;
  }
  if (c->op == O_STR && c->str && *c->str) {
    char* end = nullptr;
    errno = 0;
    std::strtod(c->str, &end);
    // The whole text must be consumed by strtod; "12abc" is no number and goes on to the error
    // below.
    if (end && *end == '\0' && end != c->str) {
      if (std::strlen(c->str) >= 100) {
        rsl_cerror("constant too long");
        return c;
      }
      std::string neg = std::string("-") + c->str;
      // The text is interned because `neg` is gone when the block ends, while the node lives on.
      c->str = rsl_intern(neg.c_str());
      c->type = type_string(static_cast<int>(neg.size()));
      return c;
    }
  }
  rsl_cerror("only integer, float or money constants can be negated");
  return c;
}

// The null device is the one path let through. The name is returned even when errors were
// reported, and each bad character gives its own error: "a/b/c" yields two.
const char* file_name_check(const char* name) {
  if (std::strcmp(name, "/dev/null") == 0) return name;
  // Output and transfer names stay in their directories: no paths, no "."
  // or ".." and no empty name.
  if (!*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
    rsl_cerror("bad filename `%s'", name);
  for (const char* p = name; *p; ++p) {
    // std::isprint is undefined for negative values, so a plain char above 127 has to be converted
    // first.
    auto c = static_cast<unsigned char>(*p);
    if (c == '/') rsl_cerror("bad filename `%s' (pathnames not allowed)", name);
    else if (!std::isprint(c) || c == ' ') rsl_cerror("bad filename `%s'", name);
  }
  return name;
}

void transfer_name_check(const char* name) {
  for (const char* p = name; *p; ++p)
    if (*p == '.') rsl_cerror("bad filename `%s' (no dots allowed in transfer filenames)", name);
}

// Entries are pushed in list order, so a field found in two of the variables resolves to the later
// one.
void scope_push(Node* variables) {
  int n = tree_count(variables);
  std::vector<Node*> items(n + 1);
  tree_flatten(items.data(), variables, 0);
  for (int i = 0; i < n; ++i) {
    Symbol* s = undot(items[i]);
    Type* record = s && s->type && s->type->kind == T_RECORD ? s->type : nullptr;
    st().scopes.push_back(Scope{items[i], record});
  }
}

// Pops by count without comparing entries, so it must get the same list as the matching
// scope_push, with inner scopes closed first. Running out of entries means that this pairing is
// broken, hence the fatal error.
void scope_pop(Node* variables) {
  int n = tree_count(variables);
  for (int i = 0; i < n; ++i) {
    if (st().scopes.empty()) rsl_cfatal("popscope");
    st().scopes.pop_back();
  }
}

// The outermost loop has depth 1. A duplicate label is reported but still pushed, so that loop_pop
// stays balanced.
void loop_push(const char* label) {
  auto& loops = st().loops;
  if (label) {
    for (const auto& l : loops)
      if (l.label == label) rsl_cerror("duplicate loop label name `%s'", label);
  }
  int depth = loops.empty() ? 1 : loops.back().depth + 1;
  loops.push_back(LoopLabel{label, depth});
}

void loop_pop() {
  if (!st().loops.empty()) st().loops.pop_back();
}

// Tells how many loops lie inside the named one. With loops a, unlabelled, c at depths 1, 2, 3,
// the label a gives 3 - 1 = 2, while c or no label gives 0. The errors return 0 too.
int loop_count(const char* label, const char* word) {
  auto& loops = st().loops;
  if (loops.empty()) {
    rsl_cerror("`%s' cannot be used outside a loop", word);
    return 0;
  }
  if (!label) return 0;
  for (auto it = loops.rbegin(); it != loops.rend(); ++it)
    if (it->label == label) return loops.back().depth - it->depth;
  rsl_cerror("not within loop `%s'", label);
  return 0;
}

// Inputs.

Node* input_record_declare(const char* name, Type* type) {
  // A null type means that the shape comes later, from select_record or input_transfer. The from
  // lists are emptied so that names are not looked up in the tables of an earlier input.
  Symbol* s = sym_declare(name, V_VAR);
  s->flags |= S_INREC;
  s->type = type;
  st().current_record = s;
  st().record_typed = type != nullptr;
  st().from_tables = nullptr;
  st().from_items = nullptr;
  return tree_var(s);
}

// Links the record back to its input but does not put the input in the list; callers append it
// once it is filled.
static InputStruct* new_input(int kind, Symbol* record) {
  auto* in = static_cast<InputStruct*>(rsl_calloc(sizeof(InputStruct), "input structure"));
  in->kind = kind;
  in->record = record;
  record->owner_struct = in;
  return in;
}

void input_interface(Node* record, const char* file) {
  Symbol* s = record->sym;
  if (!st().record_typed) {
    rsl_cerror("type specifier required for interface file");
    // The default type keeps later uses of the record from meeting a null type.
    s->type = ty_defstr();
  }
  InputStruct* in = new_input(2, s);
  in->file_name = file;
  append_input(in);
}

void input_transfer(Node* record, const char* file) {
  Symbol* s = record->sym;
  if (st().record_typed) rsl_cerror("cannot give type specifier for select/transfer");
  Symbol* table = table_symbol(file, true);
  s->type = table->type;
  InputStruct* in = new_input(1, s);
  in->transfer_table = table;
  append_input(in);
}

// Takes over the current from chain and clears it. The lookup tree `from_tables` is left alone
// here; order_none or order_done closes that.
void input_select(Node* record, Node* where, Node* order) {
  Symbol* s = record->sym;
  auto* sel = static_cast<Rselect*>(rsl_calloc(sizeof(Rselect), "Rselect"));
  sel->where = where;
  sel->order = order;
  sel->from = st().from_items;
  InputStruct* in = new_input(0, s);
  in->select = sel;
  append_input(in);
  st().from_items = nullptr;
}

// Clears every mode an input can leave behind. A remaining `in_where` or `ordering` would change
// how names in the following sections resolve.
void input_abandon() {
  st().current_record = nullptr;
  st().from_tables = nullptr;
  st().from_items = nullptr;
  st().ordering = nullptr;
  st().in_where = false;
}

// Builds the record type from the select list, and needs the from tables to be known already.
// Dotted columns are grouped into one sub-record per table, followed by the plain columns: s.a, b,
// t.c, s.d gives s with a and d, t with c, then b.
void select_record(Node* select_list) {
  ActionState& s = st();
  Symbol* record = s.current_record;
  if (s.record_typed) rsl_cerror("cannot give type specifier for select/transfer");
  int n = tree_count(select_list);
  auto** items = static_cast<Node**>(rsl_calloc(sizeof(Node*) * (n + 1), "select list"));
  tree_flatten(items, select_list, 0);
  // Tables of dotted items in order of first use, then the plain items.
  std::vector<Symbol*> tables;
  std::vector<std::vector<Node*>> columns;
  std::vector<Node*> plain;
  for (int i = 0; i < n; ++i) {
    Node* item = items[i];
    if (item->op == O_STR) {
      plain.push_back(item);
      continue;
    }
    // Makes errors point at this item; every way out of the loop body after this has to call
    // pospop.
    pushpos(item);
    if (item->op != O_DOT || !item->left || item->left->op != O_STR || !item->right ||
        item->right->op != O_STR) {
      rsl_cerror("select requires column name or table.column");
      pospop();
      continue;
    }
    Symbol* t = global(item->left->str);
    if (!t || t->kind != V_TABLE || !t->type || t->type->kind != T_RECORD) {
      rsl_cerror("`%s' is not a table name", item->left->str);
      pospop();
      continue;
    }
    if (!in_from(t)) {
      rsl_cerror("`%s' does not appear in `from' clause", item->left->str);
      pospop();
      continue;
    }
    size_t k = 0;
    while (k < tables.size() && tables[k] != t) ++k;
    // The search ran to the end, so this is the table's first use and it gets its own column list.
    if (k == tables.size()) {
      tables.push_back(t);
      columns.emplace_back();
    }
    columns[k].push_back(item->right);
    pospop();
  }
  // Counted after the rejected items were dropped, so the record has no unfilled field slots.
  int nfields = static_cast<int>(tables.size() + plain.size());
  Type* rec = type_record(nfields);
  int index = 0;
  for (size_t k = 0; k < tables.size(); ++k) {
    Type* sub = type_record(static_cast<int>(columns[k].size()));
    for (size_t c = 0; c < columns[k].size(); ++c) {
      const char* col = columns[k][c]->str;
      Symbol* f = sym_declare_field(col, sub, static_cast<int>(c));
      Symbol* tc = sym_lookup(col, tables[k]->type);
      if (!tc) {
        rsl_cerror("`%s' is not a column of table `%s'", col, tables[k]->name);
        f->type = ty_int();
      } else {
        f->type = tc->type;
        f->column = tc->column;
      }
      sub->fields[c] = f;
    }
    Symbol* f = sym_declare_field(tables[k]->name, rec, index);
    f->type = sub;
    rec->fields[index++] = f;
  }
  for (Node* item : plain) {
    Symbol* f = sym_declare_field(item->str, rec, index);
    Symbol* column = nullptr;
    // findtable reports an ambiguous column itself and still returns the first table, so such a
    // field gets that table's type.
    if (findtable(item->str, &column)) {
      f->type = column->type;
      f->column = column->column;
    } else {
      pushpos(item);
      rsl_cerror("selected field `%s' is not in any table listed", item->str);
      pospop();
      f->type = ty_defstr();
    }
    rec->fields[index++] = f;
  }
  rsl_free(items);
  if (record) record->type = rec;
}

// A table named twice gets two items but one entry in `from_tables`; otherwise findtable would
// call its columns ambiguous. Tables inside outer groups pass through here as well, so their
// columns are visible by name.
FromItem* from_table(const char* name, const char* index) {
  Symbol* t = table_symbol(name, false);
  auto* item = static_cast<FromItem*>(rsl_calloc(sizeof(FromItem), "table description"));
  item->kind = 0;
  item->table = t;
  item->index = index;
  if (!in_from(t)) {
    Node* var = tree_var(t);
    st().from_tables = st().from_tables ? tree_node2(O_LIST, st().from_tables, var) : var;
  }
  st().from_items = item;
  return item;
}

// `list` must hold at least one item. from_table has just made the new item the current chain, so
// the head is put back here.
FromItem* from_append(FromItem* list, FromItem* item) {
  FromItem* p = list;
  while (p->next) p = p->next;
  p->next = item;
  st().from_items = list;
  return list;
}

// Wraps the items without touching the current chain; from_append is what joins the group to its
// neighbours.
FromItem* from_outer(FromItem* items) {
  auto* group = static_cast<FromItem*>(rsl_calloc(sizeof(FromItem), "outer tree"));
  group->kind = 1;
  group->group = items;
  return group;
}

void where_enter() { st().in_where = true; }
void where_leave() { st().in_where = false; }

// From here until order_done, names resolve to fields of the current record. Word 1 forces a sort,
// 3 forbids it, and 2 clears both flags. The flags live in `print`, which output_start resets, so
// for an output that call has to come first.
void order_start(int word) {
  ActionState& s = st();
  s.ordering = s.current_record;
  switch (word) {
    case 1: s.print.force_sort = true; s.print.no_sort = false; break;
    case 2: s.print.force_sort = false; s.print.no_sort = false; break;
    case 3: s.print.no_sort = true; s.print.force_sort = false; break;
    default: rsl_cerror("`by' or `is' required"); break;
  }
}

// Without an order list the from tables must still be closed, or later names would be looked up
// among their columns.
void order_none() { st().from_tables = nullptr; }

void order_done() {
  st().ordering = nullptr;
  st().from_tables = nullptr;
}

// Outputs.

void output_start() {
  ActionState& s = st();
  s.print = Rprint{};
  // A zero would read as a margin of 0, so "not given" needs its own value.
  for (int& m : s.print.margins) m = -1;
  s.order = nullptr;
  s.current_record = nullptr;
}

void output_abandon() {
  st().in_events = false;
  st().current_record = nullptr;
  st().ordering = nullptr;
}

void output_record_declare(const char* name, Type* type) {
  Symbol* s = sym_declare(name, V_VAR);
  s->flags |= S_OUTREC;
  s->type = type ? type : ty_defstr();
  st().current_record = s;
}

void output_destination(int kind, const char* name, const char* title) {
  st().print.dest_kind = kind;
  st().print.name = name;
  st().print.title = title;
}

// `which` must be 0 to 3, in the order of Rprint's margins.
void output_margin(int which, int value) { st().print.margins[which] = value; }

// Has to run before the output's events are added: event_add takes group positions from `order`
// and fills the slots prepared here. With an empty list `order` stays null and order_index returns
// 0 for every group.
void output_order_build(Node* order_list) {
  ActionState& s = st();
  int n = tree_count(order_list);
  if (n > 0) {
    std::vector<Node*> items(n + 1);
    tree_flatten(items.data(), order_list, 0);
    // The zeroed extra entry supplies the null field that ends the array.
    s.order = static_cast<Order*>(rsl_calloc(sizeof(Order) * (n + 1), "order structure"));
    for (int i = 0; i < n; ++i) {
      Node* item = items[i];
      int direction = 2;
      if (item->op == O_ORDERUP) direction = 0;
      if (item->op == O_ORDERDOWN) direction = 1;
      // A stated direction wraps the variable in an O_ORDERUP or O_ORDERDOWN node; without one the
      // item is the variable itself.
      Node* var = direction == 2 ? item : item->left;
      s.order[i].direction = direction;
      s.order[i].field = undot(var);
    }
    // One prepared group event per ordering item, from the last to the first.
    for (int i = n - 1; i >= 0; --i) {
      Node* var = items[i]->op == O_ORDERUP || items[i]->op == O_ORDERDOWN ? items[i]->left
                                                                             : items[i];
      Routevent tmpl{};
      tmpl.group = var;
      event_add(&s.print.events[EV_BEFORE_GROUP], tmpl, EV_BEFORE_GROUP, s.order);
      event_add(&s.print.events[EV_AFTER_GROUP], tmpl, EV_AFTER_GROUP, s.order);
    }
  }
  s.print.order = s.order;
  s.in_events = true;
}

// Starts with zeroed row counts and records the kind, which the placement checks and
// output_event_add read. It must therefore precede the event's statements.
Node* event_start(int kind, Node* group) {
  ActionState& s = st();
  s.event = Routevent{};
  s.event.group = group;
  s.event_kind = kind;
  return group;
}

void event_form(const char* form, const char* subform) {
  st().event.form = form;
  st().event.subform = subform;
}

void output_event_add(Node* head, Node* statements) {
  (void)head;
  ActionState& s = st();
  // The copy is taken after the statements were checked, so it carries the trailer row counts
  // gathered on the way.
  Routevent tmpl = s.event;
  // An event with no statements still counts as filled.
  tmpl.body = statements ? statements : tree_node(O_LIST);
  event_add(&s.print.events[s.event_kind], tmpl, s.event_kind, s.order);
  s.event = Routevent{};
}

// `print` is overwritten by the next output_start, so its content moves to a block of its own. The
// copy is shallow: the order array and event lists now belong to the finished output.
void output_printed_done() {
  ActionState& s = st();
  auto* print = static_cast<Rprint*>(rsl_calloc(sizeof(Rprint), "Rprint"));
  *print = s.print;
  auto* out = static_cast<OutputStruct*>(rsl_calloc(sizeof(OutputStruct), "output structure"));
  out->kind = 0;
  out->record = s.current_record;
  out->print = print;
  if (out->record) out->record->owner_struct = out;
  append_output(out);
  s.in_events = false;
  s.current_record = nullptr;
}

// A bad name is reported, but the output is still appended. The print settings are not used for
// this kind.
void output_transfer_done(const char* file) {
  ActionState& s = st();
  transfer_name_check(file);
  auto* out = static_cast<OutputStruct*>(rsl_calloc(sizeof(OutputStruct), "output structure"));
  out->kind = 1;
  out->record = s.current_record;
  out->transfer_name = file;
  if (out->record) out->record->owner_struct = out;
  append_output(out);
  s.in_events = false;
  s.current_record = nullptr;
}

// The next call of st() starts from an empty state. Structures already handed out are held by
// plain pointers and are not freed by this.
void actions_reset() {
  t_state.reset();
}

}  // namespace tp::rsl
