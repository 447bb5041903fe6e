// Compiling `select` inputs into access plans: table numbers, index checks,
// where terms, outer-join checks, the cost-chosen loop order and the steps
// with their key ranges, tests and column bindings.
//
// Key ranges follow the byte order of the framework's key strings: texts
// sort as the language compares them, other key parts (integers, dates) do
// not, so those take only equalities into a key range and an order-by on
// them is always sorted.
#include "reportlang/access_plan.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <memory>

#include "framework/db.h"
#include "framework/db_dict.h"
#include "reportlang/compile_errors.h"
#include "reportlang/rsl_messages.h"
#include "reportlang/table_desc.h"

namespace tp::rsl {

namespace {

// Three separate limits: program-wide table numbers, tables in one select, and tables of one from
// list or group at one nesting level.
constexpr int kMaxTableNumber = 99;
constexpr int kMaxTables = 32;
constexpr int kMaxLevelTables = 31;

// Ends the run through rsl_fatal. Because it is marked noreturn, functions that return a value can
// end in a call to it.
[[noreturn]] void badcase(const char* routine) {
  rsl_fatal(1, "internal error in %s (rsl/input/plan)", routine);
}

// Table numbers are keyed by symbol and outlive a single input, so a table named in two selects
// keeps its first number. The state owns the plans; pointers handed out by plan_of die with it.
struct PlanState {
  std::map<const Symbol*, int> numbers;  // table numbers, for the whole program
  int next_number = 1;
  std::map<const InputStruct*, std::unique_ptr<AccessPlan>> plans;
};

// Each thread has its own state, created on first use by ps() and dropped by access_plan_reset.
thread_local std::unique_ptr<PlanState> t_plans;

PlanState& ps() {
  if (!t_plans) t_plans = std::make_unique<PlanState>();
  return *t_plans;
}

// The five comparisons that can bound a key. Any other operator leaves its term as a plain row
// test.
bool is_relop(int op) {
  return op == O_LT || op == O_LE || op == O_EQ || op == O_GE || op == O_GT;
}

// A table column: O_DOT(O_VAR table, O_VAR field with a column).
bool is_column(const Node* n) {
  return n && n->op == O_DOT && n->left && n->left->op == O_VAR && n->left->sym &&
         n->left->sym->kind == V_TABLE && n->right && n->right->op == O_VAR && n->right->sym &&
         n->right->sym->column;
}

// Valid only after is_column has accepted the node, since none of the pointers is tested here.
const fw::DbColumn* column_of(const Node* n) {
  return static_cast<const fw::DbColumn*>(n->right->sym->column);
}

// Plain text column types: their key bytes sort as the language compares.
bool text_ordered(const fw::DbColumn& c) {
  return c.type == 1 || c.type == 2 || c.type == 4 || c.type == 61;
}

// Turns a comparison round without changing its meaning: 5 < t.a becomes t.a > 5. The new node
// points at the same operand subtrees, and copies the position so that errors still point at the
// source text.
Node* swapped(Node* n) {
  Node* s = tree_node2(revrelop(n->op), n->right, n->left);
  s->type = n->type;
  s->pos = n->pos;
  return s;
}

// Adds the bit of each table of this plan found under the node. A table that belongs to no from
// item of the plan adds nothing, so a term does not wait for it.
void walk_mask(const AccessPlan* plan, const Node* n, TableMask* mask) {
  if (!n) return;
  if (n->op == O_VAR) {
    if (n->sym && n->sym->kind == V_TABLE) {
      int i = plan_index(plan, n->sym);
      if (i >= 0) *mask |= TableMask{1} << i;
    }
    return;
  }
  if (n->op > O_LEAFSTART) return;
  walk_mask(plan, n->left, mask);
  walk_mask(plan, n->right, mask);
}

// ---------------------------------------------------------------------------
// Terms

void orient(AccessPlan* plan, int t) {
  // Flags a key term whose other side is a column of a table in a nested group. Of a mirrored pair
  // at most one half gets the flag: the first half is oriented before its ring is set, and the
  // second gives way if the first already has it.
  WhereTerm& term = plan->terms[static_cast<size_t>(t)];
  if (!term.key) return;
  if (CheckNodeIsTable(plan, term.expr->left) == 2 && is_column(term.expr->right)) {
    if (term.ring >= 0 && plan->terms[static_cast<size_t>(term.ring)].outer_rel) return;
    term.outer_rel = true;
  }
}

// Files one condition. A comparison with a column of this input on one side becomes a key term,
// with that column on the left. When both sides are such columns, a mirror is filed too: o.cust =
// c.id is a key term of o that needs c, and its mirror c.id = o.cust is a key term of c that needs
// o, so either loop order can use an index.
void add_term(AccessPlan* plan, Node* n) {
  WhereTerm term;
  term.expr = n;
  if (is_relop(n->op) && !is_column(n->left) && is_column(n->right)) term.expr = swapped(n);
  if (is_relop(term.expr->op) && is_column(term.expr->left)) {
    int i = plan_index(plan, term.expr->left->left->sym);
    // The column may belong to a table outside this input; the term then stays a plain test.
    if (i >= 0) {
      term.key = true;
      term.table = i;
      term.desc = table_description(term.expr->left->left->sym);
      // For a key term the mask covers the other side alone; the key's own table is kept in
      // `table`, and term_needs joins the two. A plain term's mask covers the whole expression.
      walk_mask(plan, term.expr->right, &term.mask);
    }
  }
  if (!term.key) walk_mask(plan, term.expr, &term.mask);
  int first = static_cast<int>(plan->terms.size());
  plan->terms.push_back(term);
  orient(plan, first);
  if (term.key && is_column(term.expr->right) &&
      plan_index(plan, term.expr->right->left->sym) >= 0) {
    WhereTerm mirror;
    mirror.expr = swapped(term.expr);
    mirror.key = true;
    mirror.table = plan_index(plan, mirror.expr->left->left->sym);
    mirror.desc = table_description(mirror.expr->left->left->sym);
    mirror.mask = TableMask{1} << term.table;
    mirror.ring = first;
    plan->terms.push_back(mirror);
    // Written through the vector because `term` is a local copy, and the push above may have moved
    // the elements.
    plan->terms[static_cast<size_t>(first)].ring = first + 1;
    orient(plan, first + 1);
  }
}

// Splits the condition at its top-level ands, so that each part can be tested as soon as its own
// tables are read. An or stays whole: a and (b or c) gives two terms.
void chopwhere(AccessPlan* plan, Node* n) {
  if (!n) return;
  if (n->op == O_AND) {
    chopwhere(plan, n->left);
    chopwhere(plan, n->right);
    return;
  }
  add_term(plan, n);
}

// The tables whose rows must be present before the term can be tested, as opposed to the mask,
// which tells when its value can go into a key.
TableMask term_needs(const WhereTerm& t) {
  return t.key ? t.mask | (TableMask{1} << t.table) : t.mask;
}

// Uses up both halves of a mirrored pair, so that a join condition is tested at one step and not
// again at a later one.
void mark_used(AccessPlan* plan, int t) {
  plan->terms[static_cast<size_t>(t)].used = true;
  int r = plan->terms[static_cast<size_t>(t)].ring;
  if (r >= 0) plan->terms[static_cast<size_t>(r)].used = true;
}

// ---------------------------------------------------------------------------
// Numbering and outer-join checks

void number_list(AccessPlan* plan, FromItem* list, int group) {
  // The list's own tables are numbered before those of its groups, so the outermost tables get the
  // lowest plan indexes. `group` is the nesting depth and does not identify a group: two groups
  // side by side both get 1.
  for (FromItem* it = list; it; it = it->next) {
    if (it->kind != 0) continue;
    Symbol* t = it->table;
    auto& numbers = ps().numbers;
    // The program-wide number is separate from the plan index, which is the position in
    // plan->tables and the bit in a TableMask.
    if (!numbers.count(t)) numbers[t] = ps().next_number++;
    if (numbers[t] > kMaxTableNumber)
      rsl_cerror("too many tables in the program (table %s is number %d, at most %d)", t->name,
                 numbers[t], kMaxTableNumber);
    plan->tables.push_back(t);
    plan->items.push_back(it);
    plan->group_of.push_back(group);
    const fw::DbDescription* d = table_description(t);
    if (it->index && d && fw::db_findkey(d, it->index) < 0)
      rsl_cerror("%s is not an index of table %s", it->index, t->name);
  }
  for (FromItem* it = list; it; it = it->next)
    if (it->kind == 1) number_list(plan, it->group, group + 1);
}

// Covers the tables standing directly in the list; those inside its groups are left out.
TableMask list_mask(const AccessPlan* plan, FromItem* list) {
  TableMask m = 0;
  for (FromItem* it = list; it; it = it->next)
    if (it->kind == 0) m |= TableMask{1} << plan_index(plan, it->table);
  return m;
}

// True when `a` is a subset of `b`: 0101 is within 0111, but 1001 is not.
bool within(TableMask a, TableMask b) { return (a & ~b) == 0; }

// Checks each group of the list. A condition touching the group may use only tables of the
// enclosing list, the group itself and the groups directly inside it, and at least one must tie
// the group to the enclosing list. With table a and two sibling groups b and c, b.x = c.x needs
// {b, c}, which is not within {a, b}, and is reported. The result holds the tables of this list's
// own groups.
TableMask check_outer(AccessPlan* plan, FromItem* list) {
  TableMask result = 0;
  TableMask list_set = list_mask(plan, list);
  for (FromItem* it = list; it; it = it->next) {
    if (it->kind != 1) continue;
    TableMask nested = check_outer(plan, it->group);
    TableMask group = list_mask(plan, it->group);
    bool illegal = false, linked = false;
    for (WhereTerm& t : plan->terms) {
      TableMask req = term_needs(t);
      if (!(req & group)) continue;
      if (!within(req, list_set | group | nested)) {
        // The same condition turns up again when the sibling group is checked, and again as its
        // mirror; the flag on both halves keeps it to one message.
        if (!t.reported) {
          pushpos(t.expr);
          rsl_cerror("illegal outer join relation");
          pospop();
          t.reported = true;
          if (t.ring >= 0) plan->terms[static_cast<size_t>(t.ring)].reported = true;
        }
        illegal = true;
        break;
      }
      // A condition on the group alone, such as b.x = 5, does not count as a link.
      if (within(req, list_set | group) && (req & list_set)) linked = true;
    }
    // After an illegal relation the missing link is not reported as well.
    if (!illegal && !linked) rsl_cerror("cartesian product in outer join");
    result |= group;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Costs and the join order

// The best key condition on the column among the unused terms of the table
// whose other side needs only available tables.
int choosewhere(AccessPlan* plan, int table, const fw::DbColumn* col, TableMask avail,
                bool lower) {
  // An equality replaces a held inequality; otherwise the first match in term order stays.
  // Equalities serve both as lower and as upper bound, so `lower` only matters for inequalities.
  int held = -1;
  for (size_t i = 0; i < plan->terms.size(); ++i) {
    const WhereTerm& t = plan->terms[i];
    if (!t.key || t.used || t.table != table || !within(t.mask, avail)) continue;
    const fw::DbColumn* c = column_of(t.expr->left);
    // Columns are matched by offset, length and type, not by pointer; the table has been compared
    // already.
    if (c->offset != col->offset || c->length != col->length || c->type != col->type) continue;
    int op = t.expr->op;
    bool ok = op == O_EQ || (text_ordered(*col) && (lower ? (op == O_GT || op == O_GE)
                                                          : (op == O_LT || op == O_LE)));
    if (!ok) continue;
    if (held < 0 || (plan->terms[static_cast<size_t>(held)].expr->op != O_EQ && op == O_EQ))
      held = static_cast<int>(i);
  }
  return held;
}

// A key without flags is not considered at all, and an index imposed in the from list rules out
// the others.
bool eligible(const fw::DbKey& k, const char* imposed) {
  if (k.flags == 0) return false;
  return !imposed || k.name == imposed;
}

// The index is -1 when no key was eligible; k is the number of leading key parts that have a
// condition.
struct IndexChoice {
  long cost = 0;
  int index = -1;
  int k = 0;
};

// Estimates the cheapest way to read the table once, given the tables already read. With 1000
// rows: no usable condition costs 4000, a range 800, a full unique key 4 and a full non-unique key
// 8. One part of a two-part unique key lies between on a logarithmic scale: 1000 * sqrt(4 / 4000)
// * 4 = 126.
IndexChoice best_index(AccessPlan* plan, int table, TableMask avail, const char* imposed) {
  const fw::DbDescription* d = table_description(plan->tables[static_cast<size_t>(table)]);
  if (plan->rows.size() < plan->tables.size()) plan->rows.resize(plan->tables.size(), -1);
  long& rows = plan->rows[static_cast<size_t>(table)];
  // The table is opened and counted once per plan, and -1 marks it as not yet counted. A table
  // that is empty or cannot be opened counts as one row, which keeps the logarithm below defined.
  if (rows < 0) {
    rows = 1;
    int h = d ? fw::db_open(d, 0) : -1;
    if (h >= 0) {
      rows = std::max(1L, fw::dbi_nrecords(h));
      fw::db_close(h);
    }
  }
  IndexChoice best;
  best.cost = 4 * rows;  // a table without an eligible index is read whole
  bool any = false;
  if (!d) return best;
  for (size_t x = 0; x < d->keys.size(); ++x) {
    const fw::DbKey& key = d->keys[x];
    if (!eligible(key, imposed)) continue;
    int k = 0;
    bool inequality = false;
    for (int p : key.parts) {
      const fw::DbColumn* col = &d->columns[static_cast<size_t>(p)];
      int t = choosewhere(plan, table, col, avail, true);
      if (t < 0) t = choosewhere(plan, table, col, avail, false);
      // Only an unbroken run of leading parts helps: for key (a, b, c), conditions on a and c give
      // k = 1.
      if (t < 0) break;
      if (plan->terms[static_cast<size_t>(t)].expr->op != O_EQ) inequality = true;
      ++k;
    }
    long cost;
    if (k == 0) {
      cost = 4 * rows;
    } else if (inequality) {
      cost = 4 * rows / 5;
    } else {
      long dd = (key.flags & fw::kKeyUnique) ? 4 : 8;
      if (k < key.nparts())
        cost = static_cast<long>(static_cast<double>(rows) *
                                 std::exp(std::log(static_cast<double>(dd) / (4.0 * rows)) /
                                          key.nparts() * k) *
                                 4.0);
      else
        cost = dd;
    }
    // The first eligible key is taken even with k = 0, so such a table is read through that index.
    // On equal cost the earlier key stays.
    if (!any || cost < best.cost) {
      best.cost = cost;
      best.index = static_cast<int>(x);
      best.k = k;
      any = true;
    }
  }
  return best;
}

// A state of the join search: the set of tables placed so far, with the cheapest way found to
// reach it. Following the parents gives the order, and the root has last = -1.
struct SearchNode {
  TableMask set = 0;
  long cost = 0;
  bool penalty = false;
  int depth = 0;
  int last = -1;   // plan index of the last table placed
  int index = -1;  // its chosen index
  bool closed = false;
  SearchNode* parent = nullptr;
};

// The loop order and indexes that would deliver rows in order-by sequence. `order` may be partly
// filled while `exists` is false, so test `exists` first.
struct Preference {
  std::vector<std::pair<int, int>> order;  // (plan index, index number)
  bool exists = false;
};

// An order that loses the order-by sequence counts five times its cost, so it wins only if it is
// much cheaper than one that keeps it.
long weighted(const SearchNode* n) { return n->penalty ? n->cost * 5 : n->cost; }

// The loop order of one level's tables: (plan index, index) outermost first.
std::vector<std::pair<int, int>> join_order_search(AccessPlan* plan, const std::vector<int>& tables,
                                                   TableMask outer_avail, const Preference* pref,
                                                   long* cost_out, bool* penalty_out) {
  // Best-first search over sets of tables. The open list is sorted by weighted cost; the front
  // node is taken off and extended by each table not yet placed, and the first complete set to
  // reach the front is the answer. A level without tables ends at once with an empty order and
  // cost 0. The map owns the nodes, so the raw pointers in the list and in `parent` stay valid.
  std::map<TableMask, std::unique_ptr<SearchNode>> nodes;
  std::vector<SearchNode*> open;
  TableMask all = 0;
  for (int t : tables) all |= TableMask{1} << t;
  auto& root = nodes[0];
  root = std::make_unique<SearchNode>();
  open.push_back(root.get());
  // A new node goes behind those of equal weight, so ties are settled by order of insertion.
  auto insert_open = [&](SearchNode* n) {
    auto it = open.begin();
    while (it != open.end() && weighted(*it) <= weighted(n)) ++it;
    open.insert(it, n);
  };
  while (!open.empty()) {
    SearchNode* node = open.front();
    if (node->set == all) {
      std::vector<std::pair<int, int>> path;
      for (SearchNode* n = node; n && n->last >= 0; n = n->parent)
        path.insert(path.begin(), {n->last, n->index});
      if (cost_out) *cost_out = node->cost;
      if (penalty_out) *penalty_out = node->penalty;
      return path;
    }
    open.erase(open.begin());
    node->closed = true;
    for (int i : tables) {
      TableMask bit = TableMask{1} << i;
      if (node->set & bit) continue;
      TableMask set = node->set | bit;
      auto found = nodes.find(set);
      // A closed set has already been extended and its children point to it, so it is not changed
      // any more.
      if (found != nodes.end() && found->second->closed) continue;
      TableMask avail = node->set | outer_avail;
      const char* imposed = plan->items[static_cast<size_t>(i)]->index;
      IndexChoice c = best_index(plan, i, avail, imposed);
      // A read cost is 4 per row, so child / 4 stands for the rows fetched per pass: an outer cost
      // of 400 and an inner cost of 8 give 400 + 400 * 8 / 4 = 1200. The first table simply brings
      // its own cost.
      auto combine = [&](long child) {
        long v = node->cost == 0 ? child : node->cost + node->cost * child / 4;
        return v & 0x7fffffffL;
      };
      long cost = combine(c.cost);
      bool penalty = node->penalty;
      int index = c.index;
      // Only as many leading positions as the preference names are compared; tables placed after
      // them are free.
      if (pref && pref->exists && node->depth < static_cast<int>(pref->order.size())) {
        auto [ptable, pindex] = pref->order[static_cast<size_t>(node->depth)];
        if (i != ptable || index != pindex) {
          bool newly = !penalty;
          penalty = true;
          // The right table with the wrong index gets a second chance: the preferred index is
          // taken, without penalty, if it costs less than five times the best one. Against a best
          // cost of 100, 450 is accepted and 500 is not. A path already penalised is past saving
          // and skips this.
          if (newly && i == ptable) {
            const fw::DbDescription* d = table_description(plan->tables[static_cast<size_t>(i)]);
            IndexChoice pc =
                best_index(plan, i, avail, d->keys[static_cast<size_t>(pindex)].name.c_str());
            long pcost = combine(pc.cost);
            if (pcost < cost * 5) {
              cost = pcost;
              index = pindex;
              penalty = false;
            }
          }
        }
      }
      int remaining = static_cast<int>(tables.size()) - node->depth - 1;
      long estimate = cost + 4L * remaining;
      if (found == nodes.end()) {
        auto n = std::make_unique<SearchNode>();
        n->set = set;
        n->cost = cost;
        n->penalty = penalty;
        n->depth = node->depth + 1;
        n->last = i;
        n->index = index;
        n->parent = node;
        SearchNode* raw = n.get();
        nodes[set] = std::move(n);
        insert_open(raw);
      } else {
        SearchNode* n = found->second.get();
        long existing = (n->penalty ? n->cost * 5 : n->cost) + 4L * remaining;
        long fresh = (penalty ? cost * 5 : cost) + 4L * remaining;
        (void)estimate;
        // Both figures carry the same allowance for the remaining tables, so this compares
        // weighted costs, and a tie keeps the older path.
        if (existing <= fresh) continue;
        n->cost = cost;
        n->penalty = penalty;
        n->parent = node;
        n->last = i;
        n->index = index;
        // The list is sorted by cost, so a node whose cost changed has to be taken out and
        // inserted anew.
        for (auto it = open.begin(); it != open.end(); ++it)
          if (*it == n) {
            open.erase(it);
            break;
          }
        insert_open(n);
      }
    }
  }
  badcase("A*2");
}

// The order-by preference of the outermost level.
Preference order_preference(AccessPlan* plan, const std::vector<int>& level0) {
  // Tries to cover the order-by columns from left to right with index runs, each from a different
  // outermost table. Order by a.x, a.y, b.z with keys a(x, y) and b(z) prefers a with the first
  // key, then b with the second. Any column that cannot be covered leaves `exists` false, and the
  // result is sorted.
  Preference pref;
  Node* order = plan->input->select->order;
  if (!order) return pref;
  int n = tree_count(order);
  std::vector<Node*> items(static_cast<size_t>(n) + 1);
  tree_flatten(items.data(), order, 0);
  std::vector<const fw::DbColumn*> cols;
  for (int i = 0; i < n; ++i) {
    Node* it = items[static_cast<size_t>(i)];
    if (it->op == O_ORDERDOWN) return pref;  // a decreasing item always sorts
    Node* ref = it->op == O_ORDERUP ? it->left : it;
    Symbol* f = ref ? undot(ref) : nullptr;
    // An expression or variable has no column, and so no index can supply its order.
    if (!f || !f->column) return pref;
    cols.push_back(static_cast<const fw::DbColumn*>(f->column));
  }
  std::vector<bool> taken(plan->tables.size(), false);
  size_t at = 0;
  while (at < cols.size()) {
    int table = -1;
    for (int t : level0) {
      const fw::DbDescription* d = table_description(plan->tables[static_cast<size_t>(t)]);
      if (d && d->name == cols[at]->owner && !taken[static_cast<size_t>(t)]) table = t;
    }
    if (table < 0) return pref;
    const fw::DbDescription* d = table_description(plan->tables[static_cast<size_t>(table)]);
    const char* imposed = plan->items[static_cast<size_t>(table)]->index;
    int best = -1;
    size_t best_run = 0;
    for (size_t x = 0; x < d->keys.size(); ++x) {
      const fw::DbKey& key = d->keys[x];
      if (!eligible(key, imposed)) continue;
      size_t run = 0;
      // Counts how many leading key parts match the order-by columns from `at` on. A part whose
      // key bytes do not sort like the language's values ends the run.
      while (run < key.parts.size() && at + run < cols.size()) {
        const fw::DbColumn& kc = d->columns[static_cast<size_t>(key.parts[run])];
        const fw::DbColumn* oc = cols[at + run];
        if (oc->owner != d->name || oc->offset != kc.offset || !text_ordered(kc)) break;
        ++run;
      }
      if (run > best_run) {
        best_run = run;
        best = static_cast<int>(x);
      }
    }
    if (best < 0) return pref;
    pref.order.emplace_back(table, best);
    taken[static_cast<size_t>(table)] = true;
    // The run is at least 1 here, so the loop moves forward.
    at += best_run;
  }
  pref.exists = true;
  return pref;
}

// ---------------------------------------------------------------------------
// Steps

void bind_record(AccessStep* step, Type* type, Payload* cur, Payload* old, bool top) {
  // Collects where each column of the step's table is to be stored in the input record. The
  // bindings point straight into the record's payload, which must therefore stay in place as long
  // as the plan is used.
  for (int i = 0; i < type->nfields; ++i) {
    Symbol* f = type->fields[i];
    if (!f) badcase("mkcolseq3");
    if (f->type && f->type->kind == T_RECORD) {
      // Only a nested record named after the step's table is entered, and only from the top. The
      // names are compared as pointers, so equal names must share one string.
      if (top && f->name == step->table->name)
        bind_record(step, f->type, static_cast<Payload*>(cur[i].p),
                    old && old[i].p ? static_cast<Payload*>(old[i].p) : nullptr, false);
      continue;
    }
    const auto* col = static_cast<const fw::DbColumn*>(f->column);
    if (!col) continue;
    // A field of another table is filled by that table's own step.
    if (col->owner != step->desc->name) continue;
    step->bindings.push_back(ColumnBinding{col, f->type, &cur[i], old ? &old[i] : nullptr});
  }
}

void mkcolseq(AccessPlan* plan, AccessStep* step) {
  // The record needs its value storage before planning, since addresses inside it are taken here;
  // its old values may be absent.
  Symbol* rec = plan->input->record;
  if (!rec->type || rec->type->kind != T_RECORD) badcase("mkcolseq1");
  if (!rec->value.p) badcase("mkcolseq2");
  bind_record(step, rec->type, static_cast<Payload*>(rec->value.p),
              static_cast<Payload*>(rec->old.p), true);
}

// `avail` holds the tables read before this step. A term whose other side
// needs this table's own row neither starts nor ends the key range (the row
// is not read when the key is built, and such a term is not in key order);
// it is tested on each row instead.
void fill_step(AccessPlan* plan, AccessStep* step, int index, TableMask avail) {
  const fw::DbDescription* d = step->desc;
  step->index = index < 0 ? 0 : index;
  step->k = 0;
  if (index < 0) {
    // Mode 4 means no key condition: the table is read from end to end. The index number is then
    // set to 0.
    step->mode = 4;
    return;
  }
  const fw::DbKey& key = d->keys[static_cast<size_t>(index)];
  bool all_eq = true, all_gt = true;
  for (int p : key.parts) {
    const fw::DbColumn* col = &d->columns[static_cast<size_t>(p)];
    int t = choosewhere(plan, step->plan_index, col, avail, true);
    bool start = t >= 0;
    if (t < 0) t = choosewhere(plan, step->plan_index, col, avail, false);
    if (t < 0) break;
    KeyPart part;
    part.column = col;
    part.type = dbtorsltype(col->type, col->length);
    int op = plan->terms[static_cast<size_t>(t)].expr->op;
    // A part found through an upper bound alone has no start value, but still counts in k.
    if (start) part.start = plan->terms[static_cast<size_t>(t)].expr->right;
    if (op != O_EQ) all_eq = false;
    if (op != O_GT) all_gt = false;
    // Gathers all the conditions that can end the range at this part, as positions in plan->terms.
    // For t.a >= "B" and t.a < "D" the start is "B", the second condition is the end, and the mode
    // is 2.
    for (size_t i = 0; i < plan->terms.size(); ++i) {
      const WhereTerm& e = plan->terms[i];
      if (!e.key || e.used || e.table != step->plan_index || !within(e.mask, avail)) continue;
      const fw::DbColumn* c = column_of(e.expr->left);
      if (c->offset != col->offset || c->type != col->type) continue;
      int eop = e.expr->op;
      if (eop == O_EQ || (text_ordered(*col) && (eop == O_LT || eop == O_LE)))
        part.ends.push_back(static_cast<int>(i));
    }
    step->parts.push_back(part);
    ++step->k;
  }
  // 1: equalities only; 3: `>` only; 2: any other mix of conditions; 4: none.
  step->mode = step->k == 0 ? 4 : all_eq ? 1 : all_gt ? 3 : 2;
}

void plan_level(AccessPlan* plan, FromItem* list, TableMask* avail, TableMask parent_nest,
                int* level_counter, const Preference* pref, bool top) {
  // Levels are numbered as they are met, and `nest` holds the bits of a level and its enclosing
  // levels. Two groups side by side in the outermost list get levels 1 and 2 with nests 011 and
  // 101.
  int level = (*level_counter)++;
  TableMask nest = parent_nest | (TableMask{1} << level);
  std::vector<int> tables;
  for (FromItem* it = list; it; it = it->next)
    if (it->kind == 0) tables.push_back(plan_index(plan, it->table));
  if (static_cast<int>(tables.size()) > kMaxLevelTables) {
    rsl_cerror("too many tables joined at one level (at most %d)", kMaxLevelTables);
    return;
  }
  long cost = 0;
  bool penalty = false;
  auto order = join_order_search(plan, tables, *avail, top ? pref : nullptr, &cost, &penalty);
  if (top) {
    plan->cost = cost;
    // Sorting is needed when no index order matches the order-by, or when the search gave that
    // order up for a cheaper one.
    if (plan->input->select->order && (!pref || !pref->exists || penalty)) plan->must_sort = true;
  }
  size_t first = plan->steps.size();
  for (auto [t, index] : order) {
    plan->steps.emplace_back();
    AccessStep& s = plan->steps.back();
    s.table = plan->tables[static_cast<size_t>(t)];
    s.desc = table_description(s.table);
    s.plan_index = t;
    s.nest = nest;
    s.level = level;
    // The key is built before the table's row is read, so the table joins `avail` only after this
    // call.
    fill_step(plan, &s, index, *avail);
    *avail |= TableMask{1} << t;
    mkcolseq(plan, &s);
    // Puts each remaining term on the first step where all its tables have been read. fill_step
    // marks nothing as used, so conditions that shaped the key range are also listed here as row
    // tests.
    for (size_t i = 0; i < plan->terms.size(); ++i) {
      WhereTerm& term = plan->terms[i];
      if (term.used || !within(term_needs(term), *avail)) continue;
      s.terms.push_back(static_cast<int>(i));
      mark_used(plan, static_cast<int>(i));
    }
  }
  // A list made up of groups alone has no steps to mark.
  if (plan->steps.size() > first) {
    plan->steps[first].first_of_level = true;
    plan->steps.back().last_of_level = true;
  }
  // Groups are planned after the level's own steps, so their keys can use the enclosing tables'
  // columns.
  for (FromItem* it = list; it; it = it->next)
    if (it->kind == 1) plan_level(plan, it->group, avail, nest, level_counter, nullptr, false);
}

// Plans one select. A return before the end stores no plan, so plan_of answers null; an outer-join
// error stores a plan without steps. Every path out must undo the pushpos made here.
void compile_select(InputStruct* in) {
  auto plan = std::make_unique<AccessPlan>();
  plan->input = in;
  Rselect* sel = in->select;
  if (sel->where) pushpos(sel->where);
  number_list(plan.get(), sel->from, 0);
  if (plan->tables.size() > static_cast<size_t>(kMaxTables)) {
    rsl_cerror("too many tables in one input (at most %d)", kMaxTables);
    if (sel->where) pospop();
    return;
  }
  for (Symbol* t : plan->tables)
    if (!table_description(t)) {  // reported when the from list was read
      if (sel->where) pospop();
      return;
    }
  // Must follow the table count check, because terms shift a bit by the plan index.
  chopwhere(plan.get(), sel->where);
  for (WhereTerm& t : plan->terms)
    if (t.key && !t.desc) badcase("chopwhere");
  // check_outer reports through rsl_cerror, so the growth of the error count tells whether it
  // failed.
  int before = rsl_error_count();
  check_outer(plan.get(), sel->from);
  if (rsl_error_count() == before) {
    for (size_t i = 0; i < plan->terms.size(); ++i) {
      // A term that needs no table, such as a comparison of two constants, is set aside here so
      // that no step tests it for each row.
      if (term_needs(plan->terms[i]) == 0 && !plan->terms[i].used) {
        plan->initial.push_back(static_cast<int>(i));
        mark_used(plan.get(), static_cast<int>(i));
      }
    }
    std::vector<int> level0;
    for (FromItem* it = sel->from; it; it = it->next)
      if (it->kind == 0) level0.push_back(plan_index(plan.get(), it->table));
    Preference pref = order_preference(plan.get(), level0);
    TableMask avail = 0;
    int levels = 0;
    plan_level(plan.get(), sel->from, &avail, 0, &levels, &pref, true);
  }
  if (sel->where) pospop();
  ps().plans[in] = std::move(plan);
}

}  // namespace

// The operator for exchanged operands, not the negation: `<` becomes `>`, not `>=`. Anything but
// the five comparisons is fatal, so test with is_relop first.
int revrelop(int op) {
  switch (op) {
    case O_LT: return O_GT;
    case O_GT: return O_LT;
    case O_LE: return O_GE;
    case O_GE: return O_LE;
    case O_EQ: return O_EQ;
    default: badcase("revrelop");
  }
}

// Position of the table in this plan, or -1 if the input does not read it. Check for -1 before
// using it as a shift or subscript.
int plan_index(const AccessPlan* plan, const Symbol* table) {
  for (size_t i = 0; i < plan->tables.size(); ++i)
    if (plan->tables[i] == table) return static_cast<int>(i);
  return -1;
}

TableMask plan_mask(const AccessPlan* plan, const Node* node) {
  TableMask m = 0;
  walk_mask(plan, node, &m);
  return m;
}

// Answers 1 for a table of the outermost list, 2 for one in a nested group, 0 for anything else
// and -1, with a warning, for a broken tree or a table the plan lacks. Dots and slices are
// followed to the left, so a column or part of one counts as its table, while a sum such as t.a +
// 1 gives 0.
int CheckNodeIsTable(const AccessPlan* plan, const Node* node) {
  if (!node) return 0;
  if (node->op == O_SLICE || node->op == O_DOT) {
    if (!node->left) {
      rsl_warning(nullptr, "%s: O_DOT but no left node", "CheckNodeIsTable");
      return -1;
    }
    return CheckNodeIsTable(plan, node->left);
  }
  if (node->op != O_VAR) return 0;
  if (!node->sym) {
    rsl_warning(nullptr, "%s: O_VAR: var is NULL", "CheckNodeIsTable");
    return -1;
  }
  if (node->sym->kind != V_TABLE) return 0;
  int i = plan_index(plan, node->sym);
  if (i < 0) {
    rsl_warning(nullptr, "%s: V_TABLE %s not found", "CheckNodeIsTable", node->sym->name);
    return -1;
  }
  return plan->group_of[static_cast<size_t>(i)] == 0 ? 1 : 2;
}

// Null before the input is planned, after a failed plan and after a reset. The plan stays owned by
// the thread's state.
AccessPlan* plan_of(const InputStruct* input) {
  if (!t_plans) return nullptr;
  auto it = t_plans->plans.find(input);
  return it == t_plans->plans.end() ? nullptr : it->second.get();
}

AccessStep* plan_step(AccessPlan* plan, const Symbol* table) {
  for (AccessStep& s : plan->steps)
    if (s.table == table) return &s;
  return nullptr;
}

// Gives the search's own estimate for one table, imposed index included. The first call for a
// table may open it to count its rows.
long best_index_cost(AccessPlan* plan, int table, TableMask available, int* index, int* k) {
  IndexChoice c =
      best_index(plan, table, available, plan->items[static_cast<size_t>(table)]->index);
  if (index) *index = c.index;
  if (k) *k = c.k;
  return c.cost;
}

namespace {

// Appends a readable form of the tree. No parentheses are written, so nested expressions do not
// show their grouping.
void node_text(const AccessPlan* plan, const Node* n, std::string* out) {
  if (!n) return;
  switch (n->op) {
    case O_DOT:
      node_text(plan, n->left, out);
      *out += ".";
      node_text(plan, n->right, out);
      return;
    case O_VAR: *out += n->sym ? n->sym->name : "?"; return;
    case O_INT: *out += std::to_string(n->ival); return;
    case O_STR: *out += "\""; *out += n->str ? n->str : ""; *out += "\""; return;
    default: break;
  }
  if (n->op > O_LEAFSTART) {
    *out += op_name(n->op);
    return;
  }
  node_text(plan, n->left, out);
  *out += " ";
  *out += ty_opname(n->op);
  *out += " ";
  node_text(plan, n->right, out);
}

}  // namespace

// The condition followed by its marks: a key term of o that needs c, where c is in a nested group,
// ends in [key o] [needs c] [outer].
std::string term_text(const AccessPlan* plan, const WhereTerm& term) {
  std::string s;
  node_text(plan, term.expr, &s);
  if (term.key) s += " [key " + std::string(plan->tables[static_cast<size_t>(term.table)]->name) + "]";
  std::string needs;
  for (size_t i = 0; i < plan->tables.size(); ++i)
    if (term.mask & (TableMask{1} << i)) needs += " " + std::string(plan->tables[i]->name);
  if (!needs.empty()) s += " [needs" + needs + "]";
  if (term.outer_rel) s += " [outer]";
  return s;
}

namespace {

// Tables whose columns the program reads as table.column.
void column_tables(const Node* n, std::set<const Symbol*>* out) {
  // Unlike is_column, this does not ask whether the field has a column; any use of the table
  // before a dot counts.
  if (!n) return;
  if (n->op == O_DOT && n->left && n->left->op == O_VAR && n->left->sym &&
      n->left->sym->kind == V_TABLE)
    out->insert(n->left->sym);
  if (n->op > O_LEAFSTART) return;
  column_tables(n->left, out);
  column_tables(n->right, out);
}

}  // namespace

// Plans each select input, after gathering the tables whose columns the statements and print
// events read directly. A plan containing such a table loses sql_allowed. The result is 0 only for
// a null program; compile errors show in the error count and not in the result.
int checkouter(Program* program) {
  if (!program) return 0;
  std::set<const Symbol*> read_columns;
  column_tables(program->statements, &read_columns);
  for (OutputStruct* out = program->outputs; out; out = out->next) {
    if (!out->print) continue;
    for (Routevent* ev : out->print->events)
      for (; ev; ev = ev->next) column_tables(ev->body, &read_columns);
  }
  for (InputStruct* in = program->inputs; in; in = in->next) {
    switch (in->kind) {
      case 0:
        compile_select(in);
        if (AccessPlan* plan = plan_of(in))
          for (Symbol* t : plan->tables)
            if (read_columns.count(t)) plan->sql_allowed = false;
        break;
      case 1: break;  // a transfer file is read whole
      case 2:
        rsl_cerror("interface file `%s' cannot be read as an input", in->file_name);
        break;
      default: badcase("checkouter");
    }
  }
  return 1;
}

// Closes the tables that steps still hold open before the plans go, as the handles are known only
// there. The table numbers go too, so the next program starts again at 1. Only the calling
// thread's state is affected.
void access_plan_reset() {
  if (t_plans)
    for (auto& [in, plan] : t_plans->plans)
      for (AccessStep& s : plan->steps)
        if (s.handle >= 0) fw::db_close(s.handle);
  t_plans.reset();
}

}  // namespace tp::rsl
