// Database and transfer table descriptions as the compiler sees them.
#ifndef TP_REPORTLANG_TABLE_DESC_H_
#define TP_REPORTLANG_TABLE_DESC_H_

#include "reportlang/symtab.h"

namespace tp::rsl {

// The table symbol of `name` for a `from` item (transfer false) or a
// transfer-file input (true). A global table symbol with a record type is
// taken as it is; a global of another kind reports "`%s' is not a database
// table" ("... transfer file"); an unknown name reports "unknown database
// table `%s'" ("unknown transfer file `%s'") and is declared as a table of
// integer type, so it is reported once.
Symbol* table_symbol(const char* name, bool transfer);

// The dictionary description of a table (none until the database input
// lands: every name is unknown).
Symbol* dbtable(const char* name);

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_TABLE_DESC_H_
