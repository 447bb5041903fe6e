// The dispatcher of the table extension definitions: which base tables have
// extension tables, and the filling of a table's extension context.
//
// No base table has an extension definition in this build: every table is
// read and written without extension rows.
#ifndef TP_EXTENSIONS_FX_DEFINITION_H_
#define TP_EXTENSIONS_FX_DEFINITION_H_

namespace tp {

// A base table's extension context, built by the table access layer.
struct FxContext;

// Non-zero when table `table` has an extension definition; 0 when it has
// none. With a `context` the definition fills it; asked with a context for a
// table without a definition, the program ends (fw::aborterr) with "No file
// extension definition specified for " followed by the table's file name.
// Today every table answers 0.
// REQUIRES: `table` is a valid table number when `context` is given.
int FXDefinition(int table, FxContext* context);

}  // namespace tp

#endif  // TP_EXTENSIONS_FX_DEFINITION_H_
