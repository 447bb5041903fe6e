// The SQL pass-through of `select` inputs: when system key RWSQL enables it,
// an input is read through one select statement (its tables joined, outer
// joins included, the where condition and the order-by list written in
// SQL) into a record-value file. Every value of the where condition
// (constants, program parameters, variables) is a bound parameter; only
// dictionary names, the generated table aliases and the framework's column
// lists are written into the text. Whatever cannot be written with the same
// meaning as the engine's reading gives up with a warning (shown with
// TESTING), and the engine reads the input.
#ifndef TP_REPORTLANG_SQL_PASS_H_
#define TP_REPORTLANG_SQL_PASS_H_

#include <functional>
#include <string>
#include <vector>

#include "reportlang/access_plan.h"
#include "reportlang/rfile.h"

namespace tp::rsl {

// 1 when RWSQL begins with "ENABLE" and NORWSQL is not in the environment
// (then with the warning "NORWSQL is SET in environment: RWSQL functionality
// DISABLED"). Worked out once per run.
bool rwsql_enabled();
// Every table of the plan is a described SQL table of the company database.
bool CheckAllSQLTables(AccessPlan* plan);

// A value bound to a "?" of the statement.
struct SqlParam {
  char kind;  // 'I' integer, 'F' float, 'S' text
  long long i = 0;
  double f = 0;
  std::string s;
};

struct SqlStatement {
  std::string text;
  std::vector<SqlParam> params;
  std::vector<int> steps;  // steps in the order of their select-list entries
};

// The alias of loop position i: i in base 26 with the letters "a" to "z"
// ("a", ..., "z", "ba", ...); more than two letters ends the run.
std::string get_alias_name(int position);

// Writes the statement of a plan for join syntax `kind` (1 ANSI joins, 2 and
// 3 without outer joins, 4 with "(+)" marks). `table_name` gives a table's
// SQL name by plan index, `row_columns` the select-list entries of a step's
// table under an alias. False with the warning text in *why when the input
// cannot be written.
bool sql_build(AccessPlan* plan, int kind, const std::function<std::string(int)>& table_name,
               const std::function<std::string(int, const std::string&)>& row_columns,
               SqlStatement* out, std::string* why);

// Runs the plan's statement into `file`: true when every row was read.
bool sql_read(AccessPlan* plan, RecordFile* file);

void sql_pass_reset();

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_SQL_PASS_H_
