/*
 * Turns an access plan into one SQL select and copies its rows into a record file, in place of the
 * engine's own reading of the tables. sql_read opens the tables, has sql_build write the
 * statement, binds the parameters by position, then fetches row by row into the steps' bindings.
 * sql_build renders the where terms through a Builder and sorts them into joins, outer joins and
 * the where clause. A construct it does not handle makes it give up with a reason, and sql_read
 * then warns and returns false. Throughout, parameters have to stay in the order of their question
 * marks in the text.
 */
#include "reportlang/sql_pass.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "framework/db.h"
#include "framework/db_dict.h"
#include "framework/syskeys.h"
#include "reportlang/columns.h"
#include "reportlang/eval.h"
#include "reportlang/heap.h"
#include "reportlang/rsl_messages.h"
#include "reportlang/table_desc.h"

namespace tp::rsl {

namespace {

constexpr int kMaxSqlTables = 15;
constexpr int kMaxSqlColumns = 255;
constexpr size_t kMaxSqlText = 16384;

// The pass-through switch: -1 not yet worked out.
thread_local int t_enabled = -1;

// What a rendered expression is, for the comparisons: text, number, date.
enum Class { kNone, kText, kNumber, kDate };

// The state of one statement while it is built. `kind` is the driver type, which decides the join
// syntax. `params` follows the question marks of the text being rendered, and `why` holds the
// reason for giving up.
struct Builder {
  AccessPlan* plan;
  int kind;
  std::vector<std::string> aliases;  // by plan index
  std::vector<SqlParam> params;
  std::string why;
};

// Keeps the first reason, which lies nearest the cause, and returns false so that a caller can
// return its result.
bool give_up(Builder* b, const std::string& why) {
  if (b->why.empty()) b->why = why;
  return false;
}

// Column names are written between double quotes, so a name with a quote or another character
// outside a-z, 0-9 and the underscore is refused.
bool plain_name(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

Class column_class(const fw::DbColumn& c) {
  switch (c.type) {
    case 1: case 61: return kText;
    case 3: case 50: case 51: case 52: case 9: case 11: case 58: case 59: return kNumber;
    case 5: case 60: case 62: return kNumber;
    case 7: return kDate;
    default: return kNone;  // money, units, dates and times held as text
  }
}

// The dictionary column a field reads (an alias field names its column).
const fw::DbColumn* real_column(const fw::DbDescription* d, const fw::DbColumn* c) {
  // An alias has a name of its own but shares offset, type and length with the column it stands
  // for, and the statement needs the real name.
  for (const fw::DbColumn& x : d->columns)
    if (x.offset == c->offset && x.type == c->type && x.length == c->length) return &x;
  return nullptr;
}

// Appends the column with its table's alias, such as b."custno", and sets its class. The alias is
// found by plan index, so a table that is not in the plan is refused.
bool column_text(Builder* b, const Node* n, std::string* out, Class* cls) {
  Symbol* table = n->left->sym;
  int i = plan_index(b->plan, table);
  const fw::DbDescription* d = table_description(table);
  const auto* c = static_cast<const fw::DbColumn*>(n->right->sym->column);
  const fw::DbColumn* real = d && c ? real_column(d, c) : nullptr;
  if (i < 0 || !real || !plain_name(real->name))
    return give_up(b, "build_where: column not in the input");
  *cls = column_class(*real);
  if (*cls == kNone) return give_up(b, "build_where: unsupported column " + real->name);
  std::string name = b->aliases[static_cast<size_t>(i)] + ".\"" + real->name + "\"";
  // An empty day number is read as -1, never as null: compare it so.
  *out += *cls == kDate ? "coalesce(" + name + ", -1)" : name;
  return true;
}

// Adds the parameter and its question mark together, which keeps the two in step.
void bind(Builder* b, SqlParam p, std::string* out) {
  b->params.push_back(std::move(p));
  *out += "?";
}

bool is_column(const Node* n) {
  return n && n->op == O_DOT && n->left && n->left->op == O_VAR && n->left->sym &&
         n->left->sym->kind == V_TABLE && n->right && n->right->op == O_VAR && n->right->sym &&
         n->right->sym->column;
}

// Appends the SQL of `n` to `out` and its parameters to the builder. `cls` receives what the
// result is, kNone for a condition. `want` is the kind the surrounding expression expects and
// matters only to a text value that meets a date. On false the reason is in the builder.
bool render(Builder* b, const Node* n, std::string* out, Class* cls, Class want);

// A value (constant, parameter or variable) bound as a parameter; a text
// wanted as a date is read as the engine would compare it.
bool bind_value(Builder* b, Value v, std::string* out, Class* cls, Class want) {
  // A comparison with null is never true in SQL, so a null value is not passed on.
  if (val_isnull(v)) return give_up(b, "build_where: null value");
  switch (v.type->kind) {
    case T_STR:
      if (want == kDate) {
        // The text becomes a day number here, since the date column it meets is compared as a
        // number too.
        Value d = val_cast(v, ty_date());
        if (val_isnull(d)) return give_up(b, "build_where: object type T_DATE: bad conversion");
        bind(b, SqlParam{'I', pint(d.p), 0, ""}, out);
        *cls = kDate;
        return true;
      }
      bind(b, SqlParam{'S', 0, 0, v.p.s}, out);
      *cls = kText;
      return true;
    case T_INT: case T_TIME: case T_DUR:
      bind(b, SqlParam{'I', pint(v.p), 0, ""}, out);
      *cls = kNumber;
      return true;
    case T_FLOAT:
      bind(b, SqlParam{'F', 0, v.p.f, ""}, out);
      *cls = kNumber;
      return true;
    case T_DATE:
      bind(b, SqlParam{'I', pint(v.p), 0, ""}, out);
      *cls = kDate;
      return true;
    default:
      return give_up(b, std::string("build_where: unexpected type ") + kind_name(v.type->kind));
  }
}

bool render_compare(Builder* b, const Node* n, std::string* out) {
  // Indexed by the distance from O_LT, so the six comparison operators have to keep this order in
  // their enumeration, without gaps.
  static const char* const kOps[] = {"<", "<=", "=", "<>", ">=", ">"};
  std::string l, r;
  Class lc = kNone, rc = kNone;
  // Columns first, so a text constant knows it meets a date.
  bool left_first = is_column(n->left) || !is_column(n->right);
  if (left_first) {
    if (!render(b, n->left, &l, &lc, kNone)) return false;
    if (!render(b, n->right, &r, &rc, lc)) return false;
  } else {
    // The right side is rendered first but written second. Parameters it added are taken off and
    // put back after those of the left, to match the order of the question marks.
    size_t at = b->params.size();
    if (!render(b, n->right, &r, &rc, kNone)) return false;
    std::vector<SqlParam> right(b->params.begin() + static_cast<long>(at), b->params.end());
    b->params.resize(at);
    if (!render(b, n->left, &l, &lc, rc)) return false;
    b->params.insert(b->params.end(), right.begin(), right.end());
  }
  // Conditions have the kind kNone, so comparing the result of another comparison is refused here,
  // as is text against number.
  if (lc != rc || lc == kNone) return give_up(b, "build_where: operands of different kinds");
  // Texts compare without their trailing blanks, as the language compares
  // them; a column met with a value is trimmed in the statement itself (the
  // engines' blank-insensitive column comparison is not applied alike in
  // every join form).
  if (lc == kText && !(is_column(n->left) && is_column(n->right))) {
    if (is_column(n->left)) l = "rtrim(" + l + ")";
    if (is_column(n->right)) r = "rtrim(" + r + ")";
  }
  *out += "(" + l + kOps[n->op - O_LT] + r + ")";
  return true;
}

// Works down the tree and puts each operation in parentheses, so the operator precedence of the
// database plays no part. An operator without a case here makes the whole statement give up.
bool render(Builder* b, const Node* n, std::string* out, Class* cls, Class want) {
  if (!n) return give_up(b, "build_where: empty term");
  *cls = kNone;
  switch (n->op) {
    case O_AND: case O_OR: {
      std::string l, r;
      Class c;
      if (!render(b, n->left, &l, &c, kNone) || !render(b, n->right, &r, &c, kNone)) return false;
      *out += "(" + l + (n->op == O_AND ? " and " : " or ") + r + ")";
      return true;
    }
    case O_NOT: {
      std::string l;
      Class c;
      if (!render(b, n->left, &l, &c, kNone)) return false;
      *out += "(not " + l + ")";
      return true;
    }
    case O_LT: case O_LE: case O_EQ: case O_NE: case O_GE: case O_GT:
      return render_compare(b, n, out);
    case O_ISNULL: {
      std::string l;
      Class c;
      if (!render(b, n->left, &l, &c, kNone)) return false;
      // column_text writes a date as coalesce(..., -1), which is never null, so the test could not
      // hold for an empty date.
      if (c == kDate) return give_up(b, "build_where: is null on a date");
      *out += "(" + l + " is null)";
      return true;
    }
    case O_ADD: case O_SUB: case O_MUL: {
      std::string l, r;
      Class lc, rc;
      if (!render(b, n->left, &l, &lc, kNumber) || !render(b, n->right, &r, &rc, kNumber))
        return false;
      if (lc != kNumber || rc != kNumber) return give_up(b, "build_where: arithmetic on non-numbers");
      const char* op = n->op == O_ADD ? "+" : n->op == O_SUB ? "-" : "*";
      *out += "(" + l + op + r + ")";
      *cls = kNumber;
      return true;
    }
    case O_TOLOWER: {
      if (b->kind == 3) return give_up(b, "build_where: tolower found");
      std::string l;
      Class c;
      if (!render(b, n->left, &l, &c, kText)) return false;
      if (c != kText) return give_up(b, "build_where: tolower of a non-text");
      *out += "lower(" + l + ")";
      *cls = kText;
      return true;
    }
    case O_SLICE: {
      const Node* bounds = n->right;
      if (!is_column(n->left) || !bounds || bounds->op != O_PASTE || !bounds->left ||
          !bounds->right || bounds->left->op != O_INT || bounds->right->op != O_INT)
        return give_up(b, "build_where: O_SLICE: CheckNode... failed");
      std::string col;
      Class c;
      if (!column_text(b, n->left, &col, &c)) return false;
      if (c != kText) return give_up(b, "build_where: slice of a non-text");
      // The bounds count from 0 and include both ends, while substr counts from 1 and takes a
      // length: 2 to 4 becomes substr(col, 3, 3).
      int64_t from = bounds->left->ival, to = bounds->right->ival;
      if (from < 0 || to < from) return give_up(b, "build_where: cannot construct substr");
      *out += "rtrim(substr(" + col + ", " + std::to_string(from + 1) + ", " +
              std::to_string(to - from + 1) + "))";
      *cls = kText;
      return true;
    }
    case O_DOT:
      if (is_column(n)) return column_text(b, n, out, cls);
      return give_up(b, "build_where: unexpected record reference");
    case O_INT:
      bind(b, SqlParam{'I', n->ival, 0, ""}, out);
      *cls = kNumber;
      return true;
    case O_FLOAT:
      bind(b, SqlParam{'F', 0, n->fval, ""}, out);
      *cls = kNumber;
      return true;
    case O_STR: case O_VAR: case O_TODAY: {
      if (n->op == O_VAR && (!n->sym || n->sym->kind == V_TABLE))
        return give_up(b, "build_where: O_VAR but var is NULL");
      // The value is worked out now and stays fixed for the statement. What the evaluation puts on
      // the heap is released only after the value has been bound.
      HeapMark* mark = heap_mark(heap_current());
      bool ok = bind_value(b, ev_expr(const_cast<Node*>(n)), out, cls, want);
      heap_release(heap_current(), mark);
      return ok;
    }
    default:
      return give_up(b, std::string("build_where: unexpected p->op type - ") + op_name(n->op) +
                            ": not added to xreferences");
  }
}

// The terms written: one of each term and its mirror.
std::vector<int> written_terms(const AccessPlan* plan) {
  std::vector<int> out;
  for (size_t i = 0; i < plan->terms.size(); ++i) {
    int ring = plan->terms[i].ring;
    // A term whose `ring` points to an earlier term is the mirror of one already written. With
    // terms 0 and 1 pointing at each other, 0 is written and 1 is skipped; a term with a negative
    // `ring` is written.
    if (ring >= 0 && ring < static_cast<int>(i)) continue;
    out.push_back(static_cast<int>(i));
  }
  return out;
}

// The tables a term touches. A key term's own table is added to its mask: table 2 with the binary
// mask 001 gives 101.
TableMask needs(const WhereTerm& t) {
  return t.key ? t.mask | (TableMask{1} << t.table) : t.mask;
}

int bits(TableMask m) {
  int n = 0;
  for (; m; m &= m - 1) ++n;
  return n;
}

}  // namespace

// Counts in base 26 with a as zero: 0 is a, 25 is z, 26 is ba. The first three-letter name, at
// 676, ends the run; sql_build stops at 15 tables, so it gets no further than o.
std::string get_alias_name(int position) {
  std::string s;
  int n = position;
  do {
    s.insert(s.begin(), static_cast<char>('a' + n % 26));
    n /= 26;
  } while (n > 0);
  if (s.size() > 2) rsl_fatal(1, "get_alias_name(): MAX_SQL_ALIAS_BYTES exceeded");
  return s;
}

bool rwsql_enabled() {
  if (t_enabled >= 0) return t_enabled == 1;
  // Stored first, so that each way out below leaves an answer; the key and the environment are
  // then not read again on this thread until sql_pass_reset.
  t_enabled = 0;
  const char* v = fw::syskey("RWSQL", 0);
  if (v && std::strncmp(v, "ENABLE", 6) == 0) {
    if (std::getenv("NORWSQL")) {
      rsl_warning(nullptr, "NORWSQL is SET in environment: RWSQL functionality DISABLED");
    } else {
      t_enabled = 1;
    }
  }
  return t_enabled == 1;
}

// Opens each table just long enough to ask whether it is an SQL table and stops at the first that
// is not. A table that has no description or cannot be opened counts as not SQL.
bool CheckAllSQLTables(AccessPlan* plan) {
  for (Symbol* t : plan->tables) {
    const fw::DbDescription* d = table_description(t);
    int h = d ? fw::dbi_genopen(d->path.c_str(), d->name.c_str(), 0) : -1;
    bool sql = h >= 0 && fw::DBIsTablefd(h);
    if (h >= 0) fw::dbi_close(h);
    if (!sql) {
      rsl_warning(nullptr, "CheckAllSQLTables: %s is not a SQL table", t->name);
      return false;
    }
  }
  return true;
}

// Writes the statement for the plan. Both callbacks take a plan index; an empty list from
// row_columns means that the table is not SQL. On false `why` is set and `out` is not to be used,
// since its steps may be partly filled while text and parameters are not.
bool sql_build(AccessPlan* plan, int kind, const std::function<std::string(int)>& table_name,
               const std::function<std::string(int, const std::string&)>& row_columns,
               SqlStatement* out, std::string* why) {
  Builder b{plan, kind, {}, {}, {}};
  auto fail = [&](const std::string& w) {
    *why = b.why.empty() ? w : b.why;
    return false;
  };
  int n = static_cast<int>(plan->steps.size());
  if (n > kMaxSqlTables) return fail("get_sort_info: Too many tables defined");
  b.aliases.assign(plan->tables.size(), "");
  // Aliases follow the order of the steps but are stored by plan index: if step 0 reads plan table
  // 1, aliases[1] is a.
  for (int i = 0; i < n; ++i)
    b.aliases[static_cast<size_t>(plan->steps[static_cast<size_t>(i)].plan_index)] =
        get_alias_name(i);
  // The select list: each table's row. Money and unit fields are not passed.
  std::string select;
  int columns = 0;
  for (int i = 0; i < n; ++i) {
    const AccessStep& s = plan->steps[static_cast<size_t>(i)];
    for (const ColumnBinding& cb : s.bindings) {
      int k = col_kind(cb.column->type);
      if (k == T_MONEY || k == T_UNIT)
        return fail("sqldirect: unsupported column KIND " + std::to_string(k));
      ++columns;
    }
    std::string list = row_columns(s.plan_index, b.aliases[static_cast<size_t>(s.plan_index)]);
    if (list.empty()) return fail("get_sort_info: " + std::string(s.table->name) + " not a SQL table");
    // sql_read takes the fetched columns apart in this same step order, so the two loops have to
    // agree.
    select += (i ? ", " : "") + list;
    out->steps.push_back(i);
  }
  if (columns > kMaxSqlColumns)
    return fail("get_sort_info: Too many columns defined - using Report Writer Engine");
  // Groups: a table's outer group (0 for the outermost list). Groups inside
  // groups have no form here.
  std::vector<int> group(plan->tables.size(), 0);
  // Entry 0 is a placeholder for the outermost list, so real groups are numbered from 1.
  std::vector<FromItem*> groups{nullptr};
  for (FromItem* it = plan->input->select->from; it; it = it->next) {
    if (it->kind != 1) continue;
    groups.push_back(it);
    for (FromItem* g = it->group; g; g = g->next) {
      if (g->kind != 0) return fail("constructFrom: Nested outer join required but not supported");
      group[static_cast<size_t>(plan_index(plan, g->table))] = static_cast<int>(groups.size()) - 1;
    }
    if (it->group && it->group->next && kind != 1)
      return fail("constructFrom: outer join of several tables not supported");
  }
  if (groups.size() > 1 && (kind == 2 || kind == 3))
    return fail("constructFrom: outer join not supported by this database");
  // Terms: the where clause, or the "on" clause of the group they touch.
  std::vector<std::string> where;
  std::vector<std::vector<std::string>> on(groups.size());
  std::vector<std::pair<TableMask, std::string>> relations;  // plain joins
  // Kept apart by clause: the text is put together later as joins, outer joins, where, and the
  // parameters have to be strung together in that order, not in the order of the terms.
  std::vector<std::vector<SqlParam>> on_params(groups.size());
  std::vector<SqlParam> where_params;
  std::vector<std::vector<SqlParam>> relation_params;
  for (int t : written_terms(plan)) {
    const WhereTerm& term = plan->terms[static_cast<size_t>(t)];
    TableMask m = needs(term);
    std::set<int> touched;
    for (size_t i = 0; i < plan->tables.size(); ++i)
      if ((m & (TableMask{1} << i)) && group[i] != 0) touched.insert(group[i]);
    if (touched.size() > 1) return fail("build_where: a term relates two outer groups");
    std::string text;
    Class c;
    b.params.clear();
    if (!render(&b, term.expr, &text, &c, kNone)) return fail(b.why);
    if (touched.empty()) {
      // A term over two or more plain tables becomes a join condition for kind 1; the other kinds
      // list the tables with commas and leave it in the where clause.
      if (kind == 1 && bits(m) >= 2) {
        relations.emplace_back(m, text);
        relation_params.push_back(b.params);
      } else {
        where.push_back(text);
        where_params.insert(where_params.end(), b.params.begin(), b.params.end());
      }
      continue;
    }
    int g = *touched.begin();
    if (kind == 4) {
      // Only a column equality with the group's table marked can be written.
      if (term.expr->op != O_EQ || !is_column(term.expr->left) || !is_column(term.expr->right))
        return fail("build_where: outer-join condition cannot be written for Oracle");
      std::string l, r;
      Class lc, rc;
      b.params.clear();
      if (!column_text(&b, term.expr->left, &l, &lc) || !column_text(&b, term.expr->right, &r, &rc))
        return fail(b.why);
      auto outer = [&](const Node* col) {
        return group[static_cast<size_t>(plan_index(plan, col->left->sym))] != 0;
      };
      bool lo = outer(term.expr->left), ro = outer(term.expr->right);
      // With the group's table on the right, the result reads (a."x"=b."y"(+)). Both sides are
      // columns, so there are no parameters to reorder.
      if (lo && !ro) {  // the enclosing table's column first
        std::swap(l, r);
        std::swap(lo, ro);
      }
      where.push_back("(" + l + (lo ? "(+)" : "") + "=" + r + (ro ? "(+)" : "") + ")");
      continue;
    }
    on[static_cast<size_t>(g)].push_back(text);
    on_params[static_cast<size_t>(g)].insert(on_params[static_cast<size_t>(g)].end(),
                                             b.params.begin(), b.params.end());
  }
  // The from clause, in the source order of the tables.
  std::string from;
  std::vector<SqlParam> params;
  TableMask written = 0;
  auto table_text = [&](int i) {
    std::string name = table_name(i);
    return name + " " + b.aliases[static_cast<size_t>(i)];
  };
  std::vector<bool> relation_used(relations.size(), false);
  for (FromItem* it = plan->input->select->from; it; it = it->next) {
    if (it->kind != 0) continue;
    int i = plan_index(plan, it->table);
    TableMask bit = TableMask{1} << i;
    if (!written) {
      from += table_text(i);
      written |= bit;
      continue;
    }
    if (kind != 1) {
      from += ", " + table_text(i);
      written |= bit;
      continue;
    }
    written |= bit;
    std::string cond;
    // A relation is used at the table that completes it. For a, b, c in this order, one between a
    // and c waits until c is written, and so does one over all three.
    for (size_t r = 0; r < relations.size(); ++r) {
      if (relation_used[r] || !(relations[r].first & bit) ||
          (relations[r].first & ~written))
        continue;
      cond += (cond.empty() ? "" : " and ") + relations[r].second;
      params.insert(params.end(), relation_params[r].begin(), relation_params[r].end());
      relation_used[r] = true;
    }
    // The join form needs a condition, so a table unrelated to those before it ends the attempt.
    if (cond.empty()) return fail("constructFrom: a joined table has no relation to the tables before it");
    from += " join " + table_text(i) + " on " + cond;
  }
  for (size_t g = 1; g < groups.size(); ++g) {
    // The outer join is expressed by the (+) marks in the where clause, so the tables are just
    // listed.
    if (kind == 4) {
      for (FromItem* t = groups[g]->group; t; t = t->next)
        from += ", " + table_text(plan_index(plan, t->table));
      continue;
    }
    std::string inner;
    TableMask inner_mask = 0;
    for (FromItem* t = groups[g]->group; t; t = t->next) {
      int i = plan_index(plan, t->table);
      inner += (inner.empty() ? "" : " cross join ") + table_text(i);
      inner_mask |= TableMask{1} << i;
    }
    // The parentheses make the group one operand: a row of the enclosing list finds partners in
    // all its tables or in none.
    if (bits(inner_mask) > 1) inner = "(" + inner + ")";
    std::string cond;
    for (const std::string& c : on[g]) cond += (cond.empty() ? "" : " and ") + c;
    if (cond.empty()) return fail("constructFrom: an outer-joined table has no relation");
    from += " left outer join " + inner + " on " + cond;
    params.insert(params.end(), on_params[g].begin(), on_params[g].end());
  }
  for (size_t r = 0; r < relations.size(); ++r) {
    if (relation_used[r]) continue;
    where.push_back(relations[r].second);
    where_params.insert(where_params.end(), relation_params[r].begin(), relation_params[r].end());
  }
  // These come last, as the where clause follows the from clause in the text.
  params.insert(params.end(), where_params.begin(), where_params.end());
  // The order: the order-by list, then the engine's own order of the loop
  // (each step's index, ties by row), so both readings agree.
  std::string order;
  Node* list = plan->input->select->order;
  int count = tree_count(list);
  std::vector<Node*> items(static_cast<size_t>(count) + 1);
  if (list) tree_flatten(items.data(), list, 0);
  for (int k = 0; k < count; ++k) {
    Node* it = items[static_cast<size_t>(k)];
    Node* ref = it->op == O_ORDERDOWN || it->op == O_ORDERUP ? it->left : it;
    Symbol* f = ref ? undot(ref) : nullptr;
    const auto* c = f ? static_cast<const fw::DbColumn*>(f->column) : nullptr;
    int table = -1;
    for (size_t i = 0; c && i < plan->tables.size(); ++i) {
      const fw::DbDescription* d = table_description(plan->tables[i]);
      if (d && d->name == c->owner) {
        table = static_cast<int>(i);
        break;
      }
    }
    if (table < 0) return fail("SQL: \"order by\" column not found - using Report Writer Engine");
    const fw::DbColumn* real = real_column(table_description(plan->tables[static_cast<size_t>(table)]), c);
    if (!real || !plain_name(real->name) || column_class(*real) == kNone)
      return fail("SQL: \"order by\" column cannot be ordered - using Report Writer Engine");
    std::string name = b.aliases[static_cast<size_t>(table)] + ".\"" + real->name + "\"";
    // Empty dates sort as -1, the way the language reads them, and not where the database would
    // put nulls.
    if (column_class(*real) == kDate) name = "coalesce(" + name + ", -1)";
    order += (order.empty() ? "" : ", ") + name + (it->op == O_ORDERDOWN ? " desc" : " asc");
  }
  for (int i = 0; i < n; ++i) {
    const AccessStep& s = plan->steps[static_cast<size_t>(i)];
    const std::string& a = b.aliases[static_cast<size_t>(s.plan_index)];
    // Index 0 under alias a gives a.tp_k1, a.tp_rid; the number in the name is one more than the
    // index.
    order += (order.empty() ? "" : ", ") + a + ".tp_k" + std::to_string(s.index + 1) + ", " + a +
             ".tp_rid";
  }
  std::string text = "select " + select + " from " + from;
  if (!where.empty()) {
    text += " where ";
    for (size_t w = 0; w < where.size(); ++w) text += (w ? " and " : "") + where[w];
  }
  if (!order.empty()) text += " order by " + order;
  if (text.size() >= kMaxSqlText)
    return fail("SQL query is too large for the database - using Report Writer Engine.");
  out->text = text;
  out->params = params;
  return true;
}

// Runs the plan as one statement and writes a record for each row. False may come after some
// records have been written, when a fetch fails, so the caller cannot take it to mean an untouched
// file.
bool sql_read(AccessPlan* plan, RecordFile* file) {
  fw::DBStmt* stmt = nullptr;
  if (fw::DBAllocStmt(&stmt) != 0 || !stmt) {
    rsl_warning(nullptr, "%s: DBAllocStmt() failed", "get_sort_info");
    return false;
  }
  std::vector<int> handles(plan->tables.size(), -1);
  auto close_all = [&] {
    for (int h : handles)
      if (h >= 0) fw::dbi_close(h);
    fw::DBFreeResults(stmt);
  };
  // The handles are stored by plan index, and they have to be open before sql_build, whose
  // callbacks ask them for table names and columns.
  for (size_t i = 0; i < plan->tables.size(); ++i) {
    const fw::DbDescription* d = table_description(plan->tables[i]);
    handles[i] = fw::dbi_genopen(d->path.c_str(), d->name.c_str(), 0);
    if (handles[i] < 0) {
      rsl_warning(nullptr, "%s: cannot OPEN '%s'", "constructFrom", d->name.c_str());
      close_all();
      return false;
    }
  }
  SqlStatement st;
  std::string why;
  bool built = sql_build(
      plan, fw::DBDriverType(stmt),
      [&](int i) { return fw::DBTableNamefd(handles[static_cast<size_t>(i)]); },
      [&](int i, const std::string& alias) {
        return fw::DBRowColumns(stmt, handles[static_cast<size_t>(i)], alias);
      },
      &st, &why);
  if (!built) {
    rsl_warning(nullptr, "%s", why.c_str());
    rsl_warning(nullptr, "%s: get_sort_info() failed: RWSQL functionality DISABLEDSQL RSL disabled",
                "in_read");
    close_all();
    return false;
  }
  bool ok = fw::DBPrepare(stmt, st.text) == 0;
  for (size_t p = 0; ok && p < st.params.size(); ++p) {
    const SqlParam& v = st.params[p];
    // Parameters are numbered from 1. `st` lives on past DBExecute, so the bound text stays in
    // place until it has been used.
    int i = static_cast<int>(p) + 1;
    if (v.kind == 'I') fw::DBBindParamInt(stmt, i, v.i);
    else if (v.kind == 'F') fw::DBBindParamDouble(stmt, i, v.f);
    else fw::DBBindParamText(stmt, i, v.s.c_str());
  }
  if (ok) ok = fw::DBExecute(stmt) == 0;
  if (!ok) {
    rsl_warning(nullptr, "%s: SQPrepare(%s) failed(%d)", "sqldirect", st.text.c_str(),
                *fw::Geterrcode());
    rsl_warning(nullptr, "%s: rslsqlsort() failed: RWSQL functionality DISABLEDSQL RSL disabled",
                "in_read");
    close_all();
    return false;
  }
  Symbol* rec = plan->input->record;
  int status;
  // 0 is a row, a negative status an error, and anything else the end of the rows.
  while ((status = fw::DBFetchResults(stmt)) == 0) {
    int first = 0;
    for (AccessStep& s : plan->steps) {
      int h = handles[static_cast<size_t>(s.plan_index)];
      s.current = fw::db_recfor(s.desc);
      bool missing = false;
      fw::DBFetchRow(stmt, h, first, s.current.data(), static_cast<int>(s.current.size()),
                     &missing);
      // Moves to the next table's columns: with tables of 5 and 3 columns, the steps start at 0
      // and 5.
      first += fw::DBRowColumnCount(h);
      for (ColumnBinding& cb : s.bindings) {
        // An outer-joined table without a matching row has no values of its own, so its fields
        // become null.
        if (missing) rval_tonull(cb.current, cb.type);
        else col_read(*cb.column, s.current.data(), cb.current);
      }
    }
    // Written only after each step has filled its bindings, so that the fields come from the same
    // row.
    rf_write_next(file, rec->value);
  }
  close_all();
  if (status < 0) {
    rsl_warning(nullptr, "%s: DBFetchResults() returned %d", "sqlfetchnext", status);
    rsl_warning(nullptr, "%s: rslsqlsort() failed: RWSQL functionality DISABLEDSQL RSL disabled",
                "in_read");
    return false;
  }
  return true;
}

void sql_pass_reset() { t_enabled = -1; }

}  // namespace tp::rsl
