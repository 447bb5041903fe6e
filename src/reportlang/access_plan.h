// Access plans of `select` inputs: the tables of an input are numbered, the
// where condition is cut into and-ed terms, outer-joined groups are checked
// against the tables around them, and the loop order of the nested scans is
// chosen by a best-first search under a cost model. The input reader
// (input.cpp) executes the plans; the SQL pass-through (sql_pass.cpp) reads
// the same terms to write one statement.
#ifndef TP_REPORTLANG_ACCESS_PLAN_H_
#define TP_REPORTLANG_ACCESS_PLAN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "framework/dictionary.h"
#include "reportlang/actions.h"
#include "reportlang/symtab.h"
#include "reportlang/tree.h"
#include "reportlang/values.h"

namespace tp::rsl {

using TableMask = uint32_t;

// One and-ed part of a where condition (or the mirror of one).
struct WhereTerm {
  bool key = false;         // column of table `table`, comparison, expression
  bool outer_rel = false;   // the relation of an outer-joined group (not written as SQL)
  bool reported = false;    // an outer-join problem was reported for it
  bool used = false;        // placed on a step (or among the initial tests)
  int table = -1;           // key conditions: plan index of the table
  const fw::DbDescription* desc = nullptr;
  TableMask mask = 0;       // tables the other side (else the whole term) refers to
  Node* expr = nullptr;     // the term; key conditions: O_xx(column, other side)
  int ring = -1;            // the mirror term's number, -1 when none
};

// One used key column of a step.
struct KeyPart {
  Node* start = nullptr;          // the lower bound or equality's other side
  const fw::DbColumn* column = nullptr;
  Type* type = nullptr;
  std::vector<int> ends;          // terms ending the key range
};

// A column read into the input record: the column, the cells it fills.
struct ColumnBinding {
  const fw::DbColumn* column;
  Type* type;
  Payload* current;
  Payload* previous;
};

// One table of the loop nest.
struct AccessStep {
  Symbol* table = nullptr;
  const fw::DbDescription* desc = nullptr;
  int plan_index = 0;
  int index = 0;        // the index scanned
  int k = 0;            // key columns used
  int mode = 4;         // db_scan mode
  std::vector<KeyPart> parts;
  std::vector<int> terms;  // tested at this step
  std::vector<ColumnBinding> bindings;
  TableMask nest = 0;      // one bit per enclosing level, its own included
  int level = 0;
  bool first_of_level = false;
  bool last_of_level = false;
  // Run state: the open scan, the row being read, the rows of the record
  // delivered last and of the one before.
  int handle = -1;
  std::vector<char> current, delivered, previous, key;
  bool null_row = false, delivered_null = false, previous_null = false;
};

struct RunState;

// The plan of one input.
struct AccessPlan {
  InputStruct* input = nullptr;
  std::vector<WhereTerm> terms;
  std::vector<int> initial;            // terms depending on no table
  std::vector<AccessStep> steps;       // loop order, outermost first
  std::vector<Symbol*> tables;         // by plan index
  std::vector<FromItem*> items;        // by plan index
  std::vector<int> group_of;           // by plan index: the outer group level (0 plain)
  std::vector<long> rows;              // by plan index: rows counted (-1 not yet)
  bool must_sort = false;
  bool sql_allowed = true;              // the program reads no table.column of it
  long cost = 0;                        // cost of the chosen order (level 0)
  RunState* run = nullptr;
  Payload saved{};         // the record before a read (on `heap`)
  bool saved_made = false;
  Heap* heap = nullptr;    // the plan's own values, kept for the run

  AccessPlan() = default;
  AccessPlan(const AccessPlan&) = delete;
  AccessPlan& operator=(const AccessPlan&) = delete;
  ~AccessPlan() { heap_free(heap); }
};

// Compiles every input of the program (table numbers, index checks, terms,
// outer-join checks and the plans). Errors are counted compile errors.
// Returns 1 (0 when there is no program).
int checkouter(Program* program);
// The plan of an input (null before checkouter or for a transfer input).
AccessPlan* plan_of(const InputStruct* input);
// The step reading table `table` in the plan, or null.
AccessStep* plan_step(AccessPlan* plan, const Symbol* table);
// The comparison with its sides exchanged ("<" and ">" swap, "<=" and ">="
// swap, "=" stays); another operator ends the run with an internal error.
int revrelop(int op);
// The tables (bits of plan indexes) an expression refers to.
TableMask plan_mask(const AccessPlan* plan, const Node* node);
// The plan index of a table symbol, -1 when the table is not in the input.
int plan_index(const AccessPlan* plan, const Symbol* table);
// Whether a table column node (O_DOT(table, field)) names a table inside an
// outer-joined group: 1 plain, 2 inside a group, -1 not in the input, 0 not
// a table column.
int CheckNodeIsTable(const AccessPlan* plan, const Node* node);
// A term as text (tests and dumps): "t.a = 5", a key condition marked "key
// t", the tables it needs "needs s".
std::string term_text(const AccessPlan* plan, const WhereTerm& term);
// The cost of reading a table through its best index given the available
// tables (also tells the index and key columns): tests.
long best_index_cost(AccessPlan* plan, int table, TableMask available, int* index, int* k);
// Forgets the plans (end of a run).
void access_plan_reset();

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_ACCESS_PLAN_H_
