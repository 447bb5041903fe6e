// The dispatcher of the table extension definitions: which base tables have
// extension tables, and the filling of a table's extension context from the
// table's definition (extensions/fx_tables.h) when the table access layer
// first uses the table (table/extension_rows.h).
//
// A definition runs as one routine over its data: it chooses its disk row
// length, calls FXInit (and fx_set_rowkey for a ROWKEY definition), then for
// each extension table in declaration order evaluates its gate once
// (extensions/fx_gates.h), declares the table with FXDisk, counts it when
// active, sets its default-value initialiser and row hook, declares its
// columns with fx_add_column when the table is active or rolled up, and
// hands them over with TransferFXCols; it closes its column list at the end.
// Gates are therefore evaluated once per table and run.
//
// The audit tables (165 to 177, 187) are ROWKEY definitions whose keys
// functions and row hooks are those of audit/audit_records.h.
#ifndef TP_EXTENSIONS_FX_DEFINITION_H_
#define TP_EXTENSIONS_FX_DEFINITION_H_

#include "extensions/fx_tables.h"

namespace tp {

// A base table's extension context, built by the table access layer
// (table/extension_rows.h).
struct FxContext;

// Non-zero when table `table` has an extension definition; 0 when it has
// none. Without a context it only answers, from its list of table numbers.
// With a `context` it stores in its entry count the number of extension
// tables the definition declares, then runs the definition, which fills it;
// asked with a context for a table without a definition, the program ends
// (fw::aborterr) with "No file extension definition specified for "
// followed by the table's file name.
// REQUIRES: `table` is a valid table number when `context` is given.
int FXDefinition(int table, FxContext* context);

// Runs `definition`: without a context it evaluates no gate, declares
// nothing and returns the number of extension tables it declares; with one
// it fills the context as the file comment says and returns that number
// again. A column name that repeats the first 20 characters of another in
// the same extension table ends the program ("Extension file <table> :
// duplicate column name <name>", from fx_add_column).
int fx_run_definition(const FxDefinitionData& definition, FxContext* context);

// One base table's extension definition as a routine: see fx_run_definition.
using FxDefinitionRoutine = int (*)(FxContext* context);

// Test hook: makes `routine` the definition of table `table` in place of its
// own (null removes it). Register before the table is first used in a run:
// the layer asks the dispatcher once per table and run.
void fx_definition_register_for_test(int table, FxDefinitionRoutine routine);

}  // namespace tp

#endif  // TP_EXTENSIONS_FX_DEFINITION_H_
