/*
 * Works out where each extension column lies, both in its stored extension row and in the caller's
 * x struct. fx_column_places does the calculation; the size and x-offset queries read its result
 * through Places, which keeps it for built-in definitions. The two row-only queries add up column
 * lengths directly. Offsets follow from declaration order, so moving a column or changing its
 * length shifts those after it.
 */
#include "extensions/fx_layout.h"

#include <algorithm>
#include <cstring>

#include "extensions/fx_keys.h"

namespace tp {

namespace {

// Where the x struct's columns begin for a ROWKEY definition's base table.
int FirstColumnsStart(const FxDefinitionData& definition) {
  // Without a key record in front, columns start at 0; a whole_row definition takes its base
  // columns' places from the row itself.
  if (!definition.rowkey || definition.whole_row) return 0;
  const int block = fx_key_block_size(definition.keys_function);
  return block > 0 ? block : 0;
}

// The places of a definition of the built-in table (a constant): worked out
// once, since the row routines ask for them on every row they move. Other
// definitions (tests build their own) are worked out on each call.
const std::vector<FxColumnPlace>& Places(const FxDefinitionData& definition,
                                         std::vector<FxColumnPlace>* scratch) {
  // Membership is judged by address, so a copy of a built-in definition is worked out anew on each
  // call. The reference returned then points at `scratch`, which the caller must keep alive while
  // using it.
  const FxDefinitionData* first = &kFxDefinitions[0];
  if (&definition < first || &definition >= first + kFxDefinitionCount) {
    *scratch = fx_column_places(definition);
    return *scratch;
  }
  // Sized once and not resized, so references handed out earlier stay valid.
  static std::vector<std::vector<FxColumnPlace>> known(static_cast<size_t>(kFxDefinitionCount));
  static std::vector<bool> done(static_cast<size_t>(kFxDefinitionCount), false);
  const size_t i = static_cast<size_t>(&definition - first);
  if (!done[i]) {
    known[i] = fx_column_places(definition);
    done[i] = true;
  }
  return known[i];
}

}  // namespace

const FxDefinitionData* fx_definition_data(int table) {
  for (int i = 0; i < kFxDefinitionCount; ++i) {
    const FxDefinitionData& d = kFxDefinitions[i];
    // A negative second number marks an unused slot and must not match a negative `table`.
    if (d.tables[0] == table || (d.tables[1] >= 0 && d.tables[1] == table)) return &d;
  }
  return nullptr;
}

std::vector<FxColumnPlace> fx_column_places(const FxDefinitionData& definition) {
  std::vector<FxColumnPlace> places;
  const FxExtensionData* extensions = fx_extensions(definition);
  int next_x = FirstColumnsStart(definition);
  for (int e = 0; e < definition.extension_count; ++e) {
    const FxExtensionData& extension = extensions[e];
    const bool base_row = definition.rowkey && e == 0;
    // The columns after the base row go behind the full disk row, clear of the base columns placed
    // within it.
    if (definition.rowkey && definition.whole_row && e == 1) next_x = definition.disk_row;
    int row = extension.row_start;
    for (int c = 0; c < extension.column_count; ++c) {
      const FxColumnData* column = &kFxColumns[extension.first_column + c];
      int x = -1;
      if (definition.whole_row && base_row) {
        x = row;
      } else {
        for (const FxColumnPlace& earlier : places) {
          // A name already placed by another extension reuses that x offset and takes no new
          // space. With A(4) and B(8) in the first extension, B(8) and C(2) in the second, and a
          // start at 0, the x offsets are 0, 4, 4 and 12.
          if (earlier.extension != e && std::strcmp(earlier.column->name, column->name) == 0) {
            x = earlier.x_offset;
            break;
          }
        }
        if (x < 0) {
          x = next_x;
          next_x += column->length;
        }
      }
      places.push_back({e, column, row, x});
      row += column->length;
    }
  }
  return places;
}

int fx_x_size(const FxDefinitionData& definition) {
  int size = FirstColumnsStart(definition);
  if (definition.rowkey && definition.whole_row) size = definition.disk_row;
  std::vector<FxColumnPlace> scratch;
  for (const FxColumnPlace& place : Places(definition, &scratch)) {
    // Shared places make a sum of lengths too large, so the furthest column end counts.
    size = std::max(size, place.x_offset + place.column->length);
  }
  return size;
}

int fx_base_record_size(const FxDefinitionData& definition) {
  if (!definition.rowkey) return 0;
  int size = definition.whole_row ? definition.disk_row : FirstColumnsStart(definition);
  std::vector<FxColumnPlace> scratch;
  for (const FxColumnPlace& place : Places(definition, &scratch)) {
    // Extension 0 of a ROWKEY definition holds the base table's own columns.
    if (place.extension == 0) size = std::max(size, place.x_offset + place.column->length);
  }
  return size;
}

int fx_extension_row_length(const FxExtensionData& extension) {
  int length = extension.row_start;
  for (int c = 0; c < extension.column_count; ++c) {
    length += kFxColumns[extension.first_column + c].length;
  }
  return length;
}

int fx_x_offset(int table, const char* name, int ext_table) {
  const FxDefinitionData* definition = fx_definition_data(table);
  if (definition == nullptr) return -1;
  const FxExtensionData* extensions = fx_extensions(*definition);
  std::vector<FxColumnPlace> scratch;
  for (const FxColumnPlace& place : Places(*definition, &scratch)) {
    // A negative ext_table accepts every extension; the first match is enough, since columns of
    // one name share their x offset across extensions.
    if (ext_table >= 0 && extensions[place.extension].table != ext_table) continue;
    if (std::strcmp(place.column->name, name) == 0) return place.x_offset;
  }
  return -1;
}

int fx_row_offset(int ext_table, const char* name) {
  for (int e = 0; e < kFxExtensionCount; ++e) {
    const FxExtensionData& extension = kFxExtensions[e];
    if (extension.table != ext_table) continue;
    int row = extension.row_start;
    for (int c = 0; c < extension.column_count; ++c) {
      const FxColumnData& column = kFxColumns[extension.first_column + c];
      if (std::strcmp(column.name, name) == 0) return row;
      row += column.length;
    }
    // The search ends at the first entry with this table number, even if the column is not in it.
    return -1;
  }
  return -1;
}

}  // namespace tp
