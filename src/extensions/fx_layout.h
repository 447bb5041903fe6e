// Where the columns of an extension definition lie: in each extension row
// (after the key area, one after the other in declaration order) and in the
// caller's x struct, whose arrangement this unit fixes:
//  - ordinary definitions: every declared column of every extension table,
//    in declaration order, each at a place of its own and of its full length,
//    whatever the gates say; a column that two extension tables of one
//    definition declare (slcash.m's allocation columns) has one place;
//  - ROWKEY definitions with a keys function: the key record of the keys
//    function (extensions/fx_keys.h) first, then the columns as above;
//  - ROWKEY definitions with whole-row copy: the disk row itself, each of the
//    base table's own columns at its place in the row, then the columns of
//    the further extension tables;
//  - ROWKEY definitions without either: the base table's own columns, which
//    cover its row from byte 0, then the further columns.
// The x struct has no padding; callers reach its fields by offset or through
// packed structures of the same layout.
#ifndef TP_EXTENSIONS_FX_LAYOUT_H_
#define TP_EXTENSIONS_FX_LAYOUT_H_

#include <vector>

#include "extensions/fx_tables.h"

namespace tp {

// The definition that serves base table `table`, or null when it has none.
const FxDefinitionData* fx_definition_data(int table);

// The extension tables of `definition` in declaration order.
inline const FxExtensionData* fx_extensions(const FxDefinitionData& definition) {
  return &kFxExtensions[definition.first_extension];
}

// One declared column and its two places.
struct FxColumnPlace {
  int extension;  // index of its extension table in the definition
  const FxColumnData* column;
  int row_offset;  // in its extension table's row
  int x_offset;    // in the x struct
};

// Every column of `definition`, in declaration order, with its places.
std::vector<FxColumnPlace> fx_column_places(const FxDefinitionData& definition);

// The size of the x struct of `definition`.
int fx_x_size(const FxDefinitionData& definition);

// For a ROWKEY definition: the size of the leading part of its x struct that
// stands for the base table (its key record or whole disk row and its own
// columns), which is the record the plain row operations move; the further
// extension tables' columns lie after it. For any other definition 0.
int fx_base_record_size(const FxDefinitionData& definition);

// The length of an extension table's row: its key area (or, for the base
// table of a ROWKEY definition, the bytes before its first column) and all
// of its columns.
int fx_extension_row_length(const FxExtensionData& extension);

// The place in the x struct of base table `table` of the column `name` (as
// declared), in extension table `ext_table` or, with -1, in the first one
// that declares it; -1 when there is no such column.
int fx_x_offset(int table, const char* name, int ext_table = -1);

// The place of column `name` in the row of extension table `ext_table`, as
// the first definition that declares the table has it; -1 when none does.
int fx_row_offset(int ext_table, const char* name);

}  // namespace tp

#endif  // TP_EXTENSIONS_FX_LAYOUT_H_
