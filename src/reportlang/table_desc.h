// Database and transfer table descriptions as the compiler sees them.
#ifndef TP_REPORTLANG_TABLE_DESC_H_
#define TP_REPORTLANG_TABLE_DESC_H_

#include <string>
#include <vector>

#include "framework/dictionary.h"
#include "reportlang/symtab.h"
#include "reportlang/types.h"

namespace tp::rsl {

// The table symbol of `name` for a `from` item (transfer false) or a
// transfer-file input (true). A global table symbol with a record type is
// taken as it is; a global of another kind reports "`%s' is not a database
// table" ("... transfer file"); an unknown name reports "unknown database
// table `%s'" ("unknown transfer file `%s'") and is declared as a table of
// integer type, so it is reported once.
Symbol* table_symbol(const char* name, bool transfer);

// The table symbol of a dictionary table: a record type with one field per
// column (in column order, typed by dbtorsltype, the column description in
// the field's `column`), then one per alias of the site's mapping file; the
// table description in the table symbol's `column`. An existing symbol of
// the name is returned as it is; none when the dictionary does not know the
// table.
Symbol* dbtable(const char* name);
// The language type of a column type code and length (an unknown code ends
// the run with an internal error).
Type* dbtorsltype(int type, int length);
// The table description of a table symbol made by dbtable, else null.
const fw::DbDescription* table_description(const Symbol* table);

// One line of the mapping file of alternative column names: the alias and
// the column it stands for.
struct MappingEntry {
  std::string alias;
  std::string column;
};
// The mapping file (master directory, "/rw/rwlrwl.txt").
std::string mapping_path();
// Reads the mapping file, each line pushed at the head of `list` (so the
// list holds the lines in reverse order). False when the file is missing.
bool mapping_load(std::vector<MappingEntry>* list);
// Forgets the mapping and the alias columns (end of a run).
void table_desc_reset();

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_TABLE_DESC_H_
