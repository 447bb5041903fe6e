// Reading input records: `read` on an input stream. A `select` input runs
// its access plan as nested loops over table scans (outer-joined groups
// null-extended once when nothing matches), or reads the result of one SQL
// statement when the pass-through is enabled; rows that the plan cannot
// deliver in the order asked for are sorted first. A transfer-file input
// reads its table whole, from the first row, each column into the field of
// the same place in the record.
#include "reportlang/input.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "framework/db.h"
#include "framework/db_dict.h"
#include "reportlang/access_plan.h"
#include "reportlang/actions.h"
#include "reportlang/columns.h"
#include "reportlang/convert.h"
#include "reportlang/eval.h"
#include "reportlang/rfile.h"
#include "reportlang/rsl_messages.h"
#include "reportlang/sql_pass.h"
#include "reportlang/table_desc.h"

namespace tp::rsl {

struct RunState {
  int position = 0;
  bool done = false;
  std::vector<bool> match;      // per level: a row of the level was found
  RecordFile* result = nullptr;  // sorted or SQL-read records
};

namespace {

[[noreturn]] void badcase(const char* routine) {
  rsl_fatal(1, "internal error in %s (rsl/input)", routine);
}

// The run state of a transfer-file input: its open scan, the row buffer.
struct ReadState {
  int handle = -1;
  bool started = false;
  bool done = false;
  long rows = 0;
  long reported = 0;
  std::vector<char> row;
};

struct InputRun {
  std::map<const InputStruct*, ReadState> reads;
  std::vector<std::unique_ptr<RunState>> runs;
  AccessPlan* current = nullptr;  // the plan whose row buffers table.column reads
  long reported = 0;
};

thread_local std::unique_ptr<InputRun> t_in;

InputRun& ir() {
  if (!t_in) t_in = std::make_unique<InputRun>();
  return *t_in;
}

void progress() {
  long n = fw::db_getread();
  if (n < ir().reported + 10) return;
  ir().reported = n / 10 * 10;
  char text[32];
  std::snprintf(text, sizeof text, "%5ld", ir().reported);
  rsl_progress("Records read   ", text);
}

// The next row of a table read whole into the record's fields.
bool next_row(const InputStruct* in, ReadState* rs) {
  Symbol* sym = in->record;
  const fw::DbDescription* d = table_description(in->transfer_table);
  if (!d || !sym->type || sym->type->kind != T_RECORD) badcase("in_read");
  if (!rs->started) {
    rs->started = true;
    rs->handle = fw::db_open(d, fw::kOpenRead);
    if (rs->handle < 0) {
      rs->done = true;
      return false;
    }
    rs->row = fw::db_recfor(d);
  }
  int mode = rs->rows == 0 ? 4 : 2;
  if (fw::db_read(rs->handle, mode, 0, 0, "", rs->row.data(), 0) != 0) {
    fw::db_close(rs->handle);
    rs->handle = -1;
    rs->done = true;
    return false;
  }
  ++rs->rows;
  if (rs->rows >= rs->reported + 10) {
    rs->reported = rs->rows / 10 * 10;
    char text[32];
    std::snprintf(text, sizeof text, "%5ld", rs->reported);
    rsl_progress("Records read   ", text);
  }
  rval_copy(&sym->old, sym->value, sym->type);
  auto* cells = static_cast<Payload*>(sym->value.p);
  size_t n = std::min(d->columns.size(), static_cast<size_t>(sym->type->nfields));
  for (size_t i = 0; i < n; ++i) col_read(d->columns[i], rs->row.data(), &cells[i]);
  return true;
}

// Every term true (a null or false term rejects).
bool terms_hold(AccessPlan* plan, const std::vector<int>& terms) {
  for (int t : terms) {
    HeapMark* mark = heap_mark(heap_current());
    bool ok = val_truth(ev_expr(plan->terms[static_cast<size_t>(t)].expr));
    heap_release(heap_current(), mark);
    if (!ok) return false;
  }
  return true;
}

void build_key(AccessPlan* plan, AccessStep* s) {
  const fw::DbDescription* d = s->desc;
  s->key = fw::db_keyfor(d, s->index);
  for (int i = 0; i < s->k; ++i) {
    KeyPart& part = s->parts[static_cast<size_t>(i)];
    char* at = s->key.data() + fw::db_keypart_offset(d, s->index, i);
    if (!part.start) {
      fw::_col_min(*part.column, at);
      continue;
    }
    HeapMark* mark = heap_mark(heap_current());
    Value v = val_cast(ev_expr(part.start), part.type);
    _col_write(*part.column, at, &v.p, true);
    heap_release(heap_current(), mark);
  }
  (void)plan;
}

int key_length(const AccessStep* s) {
  const fw::DbKey& key = s->desc->keys[static_cast<size_t>(s->index)];
  if (s->k >= key.nparts()) return key.length;
  return fw::db_keypart_offset(s->desc, s->index, s->k) - fw::db_keypart_offset(s->desc, s->index, 0);
}

// Whether the row is past the key range: an end condition of a key part
// is false. Parts after the first one that is not an equality do not bound
// the scan (their values are not in key order there).
bool range_passed(AccessPlan* plan, const AccessStep* s) {
  for (const KeyPart& part : s->parts) {
    bool equality = false;
    for (int t : part.ends) {
      HeapMark* mark = heap_mark(heap_current());
      bool ok = val_truth(ev_expr(plan->terms[static_cast<size_t>(t)].expr));
      heap_release(heap_current(), mark);
      if (!ok) return true;
      if (plan->terms[static_cast<size_t>(t)].expr->op == O_EQ) equality = true;
    }
    if (!equality) return false;
  }
  return false;
}

void read_bindings(AccessStep* s) {
  for (ColumnBinding& b : s->bindings) col_read(*b.column, s->current.data(), b.current);
}

void null_bindings(AccessStep* s) {
  for (ColumnBinding& b : s->bindings) rval_tonull(b.current, b.type);
}

void end_scan(AccessStep* s) {
  if (s->handle >= 0) {
    fw::db_endscan(s->handle);
    fw::db_close(s->handle);
  }
  s->handle = -1;
}

// Advances one step to its next row meeting its tests: true when found.
bool advance(AccessPlan* plan, AccessStep* s, RunState* rs) {
  int status;
  if (s->handle < 0) {
    s->handle = fw::db_open(s->desc, fw::kOpenRead);
    if (s->handle < 0) rsl_runerror(0, "cannot open table %s", s->table->name);
    s->current = fw::db_recfor(s->desc);
    if (s->first_of_level) rs->match[static_cast<size_t>(s->level)] = false;
    if (s->k == 0) {
      status = fw::db_scan(s->handle, 4, s->index, "", 0, s->current.data());
    } else {
      build_key(plan, s);
      status = fw::db_scan(s->handle, 1, s->index, s->key.data(), key_length(s),
                           s->current.data());
    }
  } else {
    status = fw::db_next(s->handle, s->current.data());
  }
  s->null_row = false;
  while (status >= 0) {
    progress();
    read_bindings(s);
    if (range_passed(plan, s)) break;
    if (terms_hold(plan, s->terms)) return true;
    status = fw::db_next(s->handle, s->current.data());
  }
  end_scan(s);
  return false;
}

int deepest_open(const AccessPlan* plan, int below) {
  for (int i = below - 1; i >= 0; --i)
    if (plan->steps[static_cast<size_t>(i)].handle >= 0) return i;
  return -1;
}

void finish_plan(AccessPlan* plan, RunState* rs) {
  rs->done = true;
  for (AccessStep& s : plan->steps) end_scan(&s);
}

// The next joined record into the input record: 1, or 0 at the end (the
// record then holds the last one again).
int next_joined(AccessPlan* plan) {
  RunState* rs = plan->run;
  Symbol* rec = plan->input->record;
  if (rs->done) return 0;
  ir().current = plan;
  if (!plan->saved_made) {
    if (!plan->heap) plan->heap = heap_new(1024);
    plan->saved = rsl_rval_new(rec->type, plan->heap);
    plan->saved_made = true;
  }
  rval_copy(&plan->saved, rec->value, rec->type);
  int n = static_cast<int>(plan->steps.size());
  int pos = rs->position;
  if (pos > 0) {
    pos = deepest_open(plan, n);
    if (pos < 0) {
      finish_plan(plan, rs);
      rval_copy(&rec->value, plan->saved, rec->type);
      return 0;
    }
  }
  while (pos < n) {
    AccessStep& s = plan->steps[static_cast<size_t>(pos)];
    if (advance(plan, &s, rs)) {
      if (s.last_of_level) rs->match[static_cast<size_t>(s.level)] = true;
      ++pos;
      continue;
    }
    if (s.first_of_level && s.level != 0 && !rs->match[static_cast<size_t>(s.level)]) {
      // The group has no row for the rows around it: one null-extended row.
      TableMask bit = TableMask{1} << s.level;
      int j = pos;
      while (j < n && (plan->steps[static_cast<size_t>(j)].nest & bit)) {
        AccessStep& g = plan->steps[static_cast<size_t>(j)];
        null_bindings(&g);
        end_scan(&g);
        g.null_row = true;
        ++j;
      }
      pos = j;
      continue;
    }
    pos = deepest_open(plan, pos);
    if (pos < 0) {
      finish_plan(plan, rs);
      rval_copy(&rec->value, plan->saved, rec->type);
      return 0;
    }
  }
  rs->position = n;
  rval_copy(&rec->old, plan->saved, rec->type);
  for (AccessStep& s : plan->steps) {
    s.previous = s.delivered;
    s.previous_null = s.delivered_null;
    s.delivered = s.current;
    s.delivered_null = s.null_row;
  }
  return 1;
}

void order_keys(const InputStruct* in, std::vector<OrderKey>* keys) {
  Node* order = in->select->order;
  int n = tree_count(order);
  std::vector<Node*> items(static_cast<size_t>(n) + 1);
  if (order) tree_flatten(items.data(), order, 0);
  for (int i = 0; i < n; ++i) {
    Node* it = items[static_cast<size_t>(i)];
    int dir = it->op == O_ORDERDOWN ? 1 : 0;
    Node* ref = it->op == O_ORDERDOWN || it->op == O_ORDERUP ? it->left : it;
    keys->push_back(OrderKey{dir, undot(ref)});
  }
  keys->push_back(OrderKey{0, nullptr});
}

// Makes the result file the source of the input's records.
void start_result(AccessPlan* plan, RecordFile* file) {
  Symbol* rec = plan->input->record;
  plan->run->result = file;
  plan->run->done = true;
  rf_rewind(file);
  rval_tonull(&rec->value, rec->type);
  rval_tonull(&rec->old, rec->type);
}

int next_from_result(AccessPlan* plan) {
  RecordFile* f = plan->run->result;
  Symbol* rec = plan->input->record;
  if (!f || rf_eof(f)) return 0;
  rval_copy(&rec->old, rec->value, rec->type);
  rf_read_next(f, rec->value);
  return 1;
}

Value read_select(const InputStruct* in) {
  AccessPlan* plan = plan_of(in);
  if (!plan) badcase("in_read");
  if (!plan->run) {
    ir().runs.push_back(std::make_unique<RunState>());
    RunState* rs = ir().runs.back().get();
    plan->run = rs;
    int levels = 0;
    for (const AccessStep& s : plan->steps) levels = std::max(levels, s.level + 1);
    rs->match.assign(static_cast<size_t>(levels) + 1, false);
    ir().current = plan;
    if (!terms_hold(plan, plan->initial)) rs->done = true;
    if (!rs->done && rwsql_enabled() && plan->sql_allowed) {
      if (CheckAllSQLTables(plan)) {
        RecordFile* file = rf_open(in->record->type);
        if (sql_read(plan, file)) {
          start_result(plan, file);
          return val_int(next_from_result(plan));
        }
        rf_close(file);
      } else {
        rsl_warning(nullptr, "%s: Not all tables in the database: RWSQL functionality DISABLED",
                    "in_read");
      }
    }
    if (!rs->done && plan->must_sort) {
      RecordFile* file = rf_open(in->record->type);
      while (next_joined(plan)) rf_write_next(file, in->record->value);
      std::vector<OrderKey> keys;
      order_keys(in, &keys);
      rf_sort(file, keys.data());
      start_result(plan, file);
      return val_int(next_from_result(plan));
    }
  }
  if (plan->run->result) return val_int(next_from_result(plan));
  return val_int(next_joined(plan));
}

}  // namespace

Value in_read(Symbol* record) {
  if (!record || !(record->flags & S_INREC)) badcase("in_read");
  const auto* in = static_cast<const InputStruct*>(record->owner_struct);
  if (!in) badcase("in_read");
  if (in->kind == 0) return read_select(in);
  if (in->kind != 1) badcase("in_read");
  ReadState& rs = ir().reads[in];
  if (rs.done) return val_int(0);
  return val_int(next_row(in, &rs) ? 1 : 0);
}

Value var_dblvalue(Node* node, int old) {
  AccessPlan* plan = t_in ? t_in->current : nullptr;
  if (!plan || !node || node->op != O_DOT || !node->right || !node->right->sym)
    badcase("var_dblvalue");
  Symbol* field = node->right->sym;
  const auto* col = static_cast<const fw::DbColumn*>(field->column);
  AccessStep* s = plan_step(plan, node->left->sym);
  Type* type = field->type;
  Payload p = rval_new(type);
  if (!s || !col) return Value{type, p};
  const std::vector<char>& row = old ? s->previous : s->current;
  bool null = old ? s->previous_null : s->null_row;
  if (row.empty() || null) return Value{type, p};
  col_read(*col, row.data(), &p);
  return Value{type, p};
}

void input_reset() {
  if (!t_in) return;
  for (auto& [in, rs] : t_in->reads)
    if (rs.handle >= 0) fw::db_close(rs.handle);
  t_in.reset();
}

}  // namespace tp::rsl
