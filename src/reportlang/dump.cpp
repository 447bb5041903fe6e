/*
 * Turns compiler structures into indented text by walking them recursively. rsl_dump_program walks
 * the chains of inputs and outputs and hands conditions, actions and statements to tree_print,
 * which descends through the node tree. rsl_dump_symbols gives dump_symbol to the symbol walk;
 * that function uses prtype and prval for a symbol's type and value and calls itself for record
 * fields. The program goes to stdout and the symbols to stderr, while tree_print and prval write
 * to the stream they are given. The one piece of shared state is the nesting depth of the symbol
 * dump.
 */
#include "reportlang/dump.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "reportlang/rsl_messages.h"

namespace tp::rsl {

namespace {

// Indexed by a type's numeric kind, so the order must follow the kind constants. The last entry,
// index 9, doubles as the answer for a missing or out-of-range kind in prtype.
const char* const kKindNames[] = {"T_STR",  "T_DATE", "T_FLOAT", "T_INT", "T_CASH",
                                  "T_TIME", "T_DUR",  "T_UNIT",  "T_REC", "T_VOID"};
const char* const kMargins[] = {"top", "bottom", "left", "right"};
// Parallel to the events array of a print output: entry k names the handlers chained at events[k],
// so both must keep the same order and the same seven places.
const char* const kEvents[] = {"before first row", "header", "before", "row",
                               "after",            "after last row", "trailer"};

// Tabs in front of the symbol being printed. It lives outside dump_symbol because the walk's
// callback takes a symbol and nothing else, so the depth cannot travel as an argument.
thread_local int t_depth = 0;

void tabs(FILE* f, int n) {
  for (int i = 0; i < n; ++i) std::fputc('\t', f);
}

void dump_symbol(Symbol* s) {
  tabs(stderr, t_depth);
  std::fprintf(stderr, "`%s' (%lx) kind:%d ", s->name,
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s)), s->kind);
  // A record shows the address of its type instead of the field list prtype would give, since its
  // fields follow below as lines of their own. Symbols sharing one record type can be matched by
  // that address.
  if (s->type && s->type->kind == T_RECORD)
    std::fprintf(stderr, "type:%lx ",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s->type)));
  else
    prtype(s->type);
  if (s->kind == V_FIELD)
    std::fprintf(stderr, "owner:%lx ",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s->owner)));
  if ((s->kind == V_VAR || s->kind == V_PROGPAR) && s->type && s->type->kind != T_VOID &&
      s->value.p)
    prval(stderr, s->value, s->type);
  std::fputc('\n', stderr);
  if (s->type && s->type->kind == T_RECORD) {
    // Raised around the recursion and lowered again after it, so a record inside a record moves
    // one tab further right and the next sibling returns to the old column.
    ++t_depth;
    for (int i = 0; i < s->type->nfields; ++i)
      if (s->type->fields[i]) dump_symbol(s->type->fields[i]);
    --t_depth;
  }
}

void dump_order(const Order* order) {
  // The array has no count: an entry with a null field ends it, and a null array prints nothing.
  for (int i = 0; order && order[i].field; ++i)
    std::printf("\t`%s' %s\n", order[i].field->name,
                order[i].direction == 1 ? "decreasing" : "increasing");
}

// The order-by list of a select input: its items are ordering fields,
// bare or under O_ORDERUP / O_ORDERDOWN.
void dump_select_order(Node* order) {
  int n = tree_count(order);
  if (n <= 0) return;
  // Sized from tree_count because tree_flatten takes no limit; the vector must exist at full size
  // before it is filled.
  std::vector<Node*> items(static_cast<size_t>(n) + 1);
  tree_flatten(items.data(), order, 0);
  for (int i = 0; i < n; ++i) {
    const Node* item = items[static_cast<size_t>(i)];
    if (!item) continue;
    bool down = item->op == O_ORDERDOWN;
    // Strips the direction wrapper, then for a qualified name keeps the part right of the dot. A
    // descending node over t.amount therefore prints `amount' decreasing, and an item with no
    // wrapper prints as increasing.
    const Node* ref = down || item->op == O_ORDERUP ? item->left : item;
    const char* name = nullptr;
    if (ref && ref->op == O_DOT) ref = ref->right;
    if (ref && ref->op == O_VAR && ref->sym) name = ref->sym->name;
    else if (ref && ref->op == O_STR) name = ref->str;
    std::printf("\t`%s' %s\n", name ? name : "?", down ? "decreasing" : "increasing");
  }
}

// Kind 0 is a table with an optional index; other kinds hold a group, printed by recursion. A
// table a followed by a group of b and c gives "a, outer (b, c)".
void dump_from(const FromItem* item) {
  for (const FromItem* p = item; p; p = p->next) {
    if (p != item) std::printf(", ");
    if (p->kind == 0) {
      std::printf("%s", p->table ? p->table->name : "?");
      if (p->index) std::printf(" index %s", p->index);
    } else {
      std::printf("outer (");
      dump_from(p->group);
      std::printf(")");
    }
  }
}

}  // namespace

void tree_print(FILE* f, const Node* node, int depth) {
  // List nodes are transparent: their members print at the list's own depth, so a long statement
  // chain does not drift to the right. A list with neither side prints "-", the same mark as a
  // null node.
  if (node && node->op == O_LIST) {
    if (!node->left && !node->right) {
      tabs(f, depth);
      std::fputs("-\n", f);
      return;
    }
    if (node->left) tree_print(f, node->left, depth);
    if (node->right) tree_print(f, node->right, depth);
    return;
  }
  tabs(f, depth);
  if (!node) {
    std::fputs("-\n", f);
    return;
  }
  std::fprintf(f, "%d,%d: %s", node->pos.line, node->pos.col, op_name(node->op));
  // Operators above O_LEAFSTART carry data instead of children. They print it on the same line and
  // return before the descent below, which must not follow left and right for them.
  if (node->op > O_LEAFSTART) {
    switch (node->op) {
      case O_TYPE:
        std::fprintf(f, " %ld", static_cast<long>(reinterpret_cast<intptr_t>(node->tval)));
        break;
      case O_ID: std::fprintf(f, " %s", node->str ? node->str : ""); break;
      case O_VAR:
        if (node->sym) std::fprintf(f, " %s %d", node->sym->name, node->sym->kind);
        else std::fputs(" ???", f);
        break;
      case O_INT: std::fprintf(f, " %ld", static_cast<long>(node->ival)); break;
      case O_FLOAT: std::fprintf(f, " %g", node->fval); break;
      case O_STR: std::fprintf(f, " %s", node->str); break;
      case O_UNITCONST: {
        auto* u = static_cast<UnitRec*>(node->rec);
        std::fprintf(f, " %g(%s)", u->amount, u->unit ? u->unit : "(null)");
        break;
      }
      case O_MONEYCONST: {
        auto* m = static_cast<MoneyRec*>(node->rec);
        std::fprintf(f, " %g(%s)", m->amount, m->currency ? m->currency : "(null)");
        break;
      }
      default: break;
    }
    std::fputc('\n', f);
    return;
  }
  std::fputc('\n', f);
  if (node->left) tree_print(f, node->left, depth + 1);
  if (node->right) tree_print(f, node->right, depth + 1);
}

void prval(FILE* f, Payload p, const Type* type) {
  // Must come before the switch, whose cases dereference the payload for strings, money, units and
  // records.
  if (rval_isnull(p, type)) {
    std::fputs("`null'", f);
    return;
  }
  // The cast only satisfies Value's non-const type pointer. The value is needed so that dates,
  // times and durations can be turned into text by val_cast, at widths of 10, 8 and 15.
  Value v{const_cast<Type*>(type), p};
  switch (type->kind) {
    case T_STR: std::fprintf(f, "\"%s\"", p.s); break;
    case T_DATE: std::fprintf(f, "[%s]", val_cast(v, rval_strtype(10)).p.s); break;
    case T_FLOAT: std::fprintf(f, "%f", p.f); break;
    case T_INT: std::fprintf(f, "%ld", static_cast<long>(pint(p))); break;
    case T_MONEY: {
      char buf[200];
      money_text(buf, sizeof buf, pmoney(p));
      std::fputs(buf, f);
      break;
    }
    case T_TIME: std::fprintf(f, "[%s]", val_cast(v, rval_strtype(8)).p.s); break;
    case T_DUR: std::fprintf(f, "[%s]", val_cast(v, rval_strtype(15)).p.s); break;
    case T_UNIT: {
      char buf[200];
      unit_text(buf, sizeof buf, punit(p));
      std::fputs(buf, f);
      break;
    }
    case T_RECORD: {
      std::fputs("{ ", f);
      // A record's payload is an array of payloads parallel to its type's fields, so index i must
      // address both even when a field is skipped.
      auto* fields = static_cast<Payload*>(p.p);
      for (int i = 0; i < type->nfields; ++i) {
        Symbol* s = type->fields[i];
        if (!s || !s->type) continue;
        if (i > 0) std::fputc(' ', f);
        // A void field is written as null directly, without looking at its payload.
        if (s->type->kind == T_VOID) std::fputs("`null'", f);
        else prval(f, fields[i], s->type);
      }
      std::fputs(" }", f);
      break;
    }
    default: rsl_fatal(1, "internal error in prval");
  }
}

void prtype(const Type* type) {
  // A null type counts as void. Only the table index is clamped, not k itself, so the record test
  // below still sees the real kind.
  int k = type ? type->kind : T_VOID;
  std::fprintf(stderr, "%s ", kKindNames[k < 0 || k > 9 ? 9 : k]);
  if (k == T_RECORD) {
    std::fputs("( ", stderr);
    for (int i = 0; i < type->nfields; ++i)
      if (type->fields[i]) std::fprintf(stderr, "%s ", type->fields[i]->name);
    std::fputs(") ", stderr);
  }
}

void rsl_dump_symbols() {
  std::printf("\n----- Symbols:\n\n");
  // The heading goes to stdout and the symbols to stderr; flushing here puts the heading out
  // before the first symbol.
  std::fflush(stdout);
  t_depth = 0;
  sym_walk(dump_symbol, nullptr);
}

void rsl_dump_program(const Program& program) {
  std::printf("----- Input:\n\n");
  // Kind 0 is a select, 1 a transfer from a table, and other values an interface file. The select
  // pointer is followed for kind 0 alone.
  for (InputStruct* in = program.inputs; in; in = in->next) {
    std::printf("input var %s ", in->record ? in->record->name : "?");
    if (in->kind == 0) {
      std::printf("select\nfrom:\n\t");
      if (in->select->from) dump_from(in->select->from);
      else std::printf("no query tree");
      std::printf("\n");
      if (in->select->where) {
        std::printf("where:\n");
        std::fflush(stdout);
        tree_print(stdout, in->select->where, 0);
        std::printf("\n");
      }
      std::printf("orderby %s\n", in->select->order ? "..." : "-none-");
      dump_select_order(in->select->order);
    } else if (in->kind == 1) {
      std::printf("transfer %s\n", in->transfer_table ? in->transfer_table->name : "?");
    } else {
      std::printf("interface %s\n", in->file_name);
    }
    std::printf("\n");
  }
  std::printf("----- Output:\n\n");
  for (OutputStruct* out = program.outputs; out; out = out->next) {
    std::printf("output var %s ", out->record ? out->record->name : "?");
    if (out->kind == 0) {
      const Rprint* p = out->print;
      std::printf("print\n%s \"%s\"\n", p->dest_kind ? "paper type" : "file",
                  p->name ? p->name : "");
      for (int i = 0; i < 4; ++i) std::printf("\t%s margin = %d\n", kMargins[i], p->margins[i]);
      std::printf("order%s %s\n", p->no_sort ? "is" : "by", p->order ? "..." : "-none-");
      dump_order(p->order);
      for (int k = 0; k < 7; ++k) {
        for (Routevent* e = p->events[k]; e; e = e->next) {
          std::printf("Event: %s", kEvents[k]);
          if (e->group) {
            // An event group is a field reference: for a qualified one the symbol sits on the
            // right of the dot, otherwise on the node itself.
            Symbol* g = e->group->op == O_DOT && e->group->right ? e->group->right->sym
                                                                 : e->group->sym;
            if (g) std::printf(" `%s'", g->name);
          }
          if (e->form) std::printf(" form:`%s'", e->form);
          if (e->subform) std::printf(" subform:`%s'", e->subform);
          std::printf("\n-action:\n");
          tree_print(stdout, e->body, 0);
        }
      }
    } else {
      std::printf("transfer %s\n", out->transfer_name);
    }
    std::printf("\n");
  }
  std::printf("----- Program:\n\n");
  tree_print(stdout, program.statements, 0);
  std::fflush(stdout);
}

}  // namespace tp::rsl
