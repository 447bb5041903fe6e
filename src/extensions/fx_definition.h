// The dispatcher of the table extension definitions: which base tables have
// extension tables, and the filling of a table's extension context.
//
// No base table has an extension definition in this build: every table is
// read and written without extension rows, except tables whose definition a
// test registers (fx_definition_register_for_test).
#ifndef TP_EXTENSIONS_FX_DEFINITION_H_
#define TP_EXTENSIONS_FX_DEFINITION_H_

namespace tp {

// A base table's extension context, built by the table access layer
// (table/extension_rows.h).
struct FxContext;

// Non-zero when table `table` has an extension definition; 0 when it has
// none. With a `context` the dispatcher first stores in its entry count the
// number of extension tables the definition declares, then runs the
// definition, which fills it; asked with a context for a table without a
// definition, the program ends (fw::aborterr) with "No file extension
// definition specified for " followed by the table's file name.
// REQUIRES: `table` is a valid table number when `context` is given.
int FXDefinition(int table, FxContext* context);

// One base table's extension definition. Without a context it declares
// nothing, evaluates no gate and returns the number of extension tables it
// declares; with one it fills the context through the registration calls of
// table/extension_rows.h (FXInit, fx_set_rowkey, FXDisk, fx_add_column,
// TransferFXCols), counts its active entries, closes its column list and
// returns that number again.
using FxDefinitionRoutine = int (*)(FxContext* context);

// Test hook: makes `routine` the definition of table `table` (null removes
// it). Register before the table is first used in a run: the layer asks the
// dispatcher once per table and run.
void fx_definition_register_for_test(int table, FxDefinitionRoutine routine);

}  // namespace tp

#endif  // TP_EXTENSIONS_FX_DEFINITION_H_
