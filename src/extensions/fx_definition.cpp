/*
 * Turns the description of a table's extension rows into a filled FxContext, from a routine
 * registered for the table or else from its definition data. FXDefinition is the entry point: it
 * obtains the entry count with a null context, stores it, then runs the same routine or data again
 * to fill the context. For data, fx_run_definition walks the extensions and the context's entries
 * in step, collecting each one's columns in a list that TransferFXCols takes over to the entry.
 * Routines named in the data as text are resolved to functions here, and an unknown name ends the
 * program.
 */
#include "extensions/fx_definition.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "audit/audit_records.h"
#include "extensions/fx_defaults.h"
#include "extensions/fx_gates.h"
#include "extensions/fx_keys.h"
#include "extensions/fx_layout.h"
#include "foundation/linkedlist.h"
#include "framework/db.h"
#include "framework/program.h"
#include "salesdocs/stock_audit.h"
#include "table/catalogue.h"
#include "table/extension_rows.h"

namespace tp {

namespace {

std::map<int, FxDefinitionRoutine>& Registered() {
  static std::map<int, FxDefinitionRoutine> registered;
  return registered;
}

[[noreturn]] void UnknownRoutine(const char* kind, const char* name) {
  fw::aborterr((std::string("Unknown extension ") + kind + " " + name).c_str());
}

// A null name means no keys function. Names missing from the list below are tried with the audit
// records before the program is ended.
FxKeysFunction KeysFunction(const char* name) {
  struct Named {
    const char* name;
    FxKeysFunction keys;
  };
  static constexpr Named kKeys[] = {
      {"KeysSAD", KeysSAD},     {"KeysCMILT", KeysCMILT},   {"KeysCURRTB", KeysCURRTB},
      {"KeysCURRC", KeysCURRC}, {"KeysCURRJ", KeysCURRJ},   {"KeysCURRF", KeysCURRF},
      {"KeysCURRD", KeysCURRD}, {"KeysCURRBH", KeysCURRBH}, {"KeysCURRBD", KeysCURRBD},
      {"KeysCURRA", KeysCURRA}, {"KeysCUOP", KeysCUOP},     {"KeysCUPAI", KeysCUPAI},
  };
  if (name == nullptr) return nullptr;
  for (const Named& k : kKeys) {
    if (std::strcmp(k.name, name) == 0) return k.keys;
  }
  if (FxKeysFunction audit = audit_keys_function(name); audit != nullptr) return audit;
  UnknownRoutine("keys function", name);
}

FxTransferHook RowHook(const char* name) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "KeysCURRATail") == 0) return KeysCURRATail;
  if (FxTransferHook audit = audit_row_hook(name); audit != nullptr) return audit;
  UnknownRoutine("row hook", name);
}

FxMainKeyFunction MainKeyFunction(const char* name) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "NltranExtensionKey") == 0) return NltranExtensionKey;
  UnknownRoutine("main-key function", name);
}

// Picks between the definition's two disk rows at run time; a fixed choice, or a value outside the
// cases, gives disk_row.
int DiskRow(const FxDefinitionData& definition) {
  switch (definition.disk_choice) {
    case kFxDiskAnsisql:
      return fw::Ansisql() ? definition.disk_row_alt : definition.disk_row;
    case kFxDiskStockAudit:
      return st_audit_converted() ? definition.disk_row_alt : definition.disk_row;
    case kFxDiskFixed:
      break;
  }
  return definition.disk_row;
}

// Whether `gate` holds, asking it only the first time in `asked`.
bool Holds(const char* gate, std::map<std::string, bool>* asked) {
  auto found = asked->find(gate);
  if (found == asked->end()) found = asked->emplace(gate, fx_gate_value(gate) != 0).first;
  return found->second;
}

}  // namespace

// With a null context it returns the count before any gate is asked or routine name resolved, so
// counting has no other effect.
int fx_run_definition(const FxDefinitionData& definition, FxContext* context) {
  if (context == nullptr) return definition.extension_count;
  const int disk_row = DiskRow(definition);
  const int x_size = fx_x_size(definition);
  const std::vector<FxColumnPlace> places = fx_column_places(definition);
  // fx_add_column takes the two places as addresses within an x struct and
  // an extension row; one block long enough for either stands for both.
  int span = x_size;
  // A column may end beyond the x struct: with x_size 40 and a column of 8 bytes at row offset 36,
  // span becomes 44.
  for (const FxColumnPlace& place : places) {
    span = std::max(span, place.row_offset + place.column->length);
  }
  // The extra byte keeps the block from being empty when span is 0, so base is a real address.
  std::vector<char> block(static_cast<size_t>(span) + 1);
  char* const base = block.data();

  std::map<std::string, bool> asked;  // the columns' own gates, asked once
  llist columns{};
  FxEntry* entry = FXInit(context, x_size, disk_row, &columns);
  // The keys function is resolved only here, so an unknown name in a definition without rowkey
  // goes unnoticed.
  if (definition.rowkey) {
    fx_set_rowkey(context, definition.whole_row ? 1 : 0, KeysFunction(definition.keys_function));
    context->record_length = fx_base_record_size(definition);
  }
  context->main_key_function = MainKeyFunction(definition.main_key_function);
  const FxExtensionData* extensions = fx_extensions(definition);
  for (int e = 0; e < definition.extension_count; ++e, ++entry) {
    const FxExtensionData& extension = extensions[e];
    FXDisk(context, entry, extension.table, fx_gate_value(extension.gate));
    if (entry->active != 0) ++context->active_count;
    entry->defaults = fx_defaults_function(extension);
    // Only the first extension of a rowkey definition gets the row hook.
    if (definition.rowkey && e == 0) entry->transfer_hook = RowHook(definition.row_hook);
    // An entry that is rolled but not active still needs its columns, though it is not counted in
    // active_count.
    if (entry->active != 0 || entry->rolled != 0) {
      for (const FxColumnPlace& place : places) {
        if (place.extension != e) continue;
        const FxColumnData& column = *place.column;
        // The gate works in reverse: the column is left out when it holds.
        if (column.unless != nullptr && Holds(column.unless, &asked)) continue;
        fx_add_column(&columns, column.name, base + place.x_offset, base, base + place.row_offset,
                      base, column.length, extension.table);
      }
    }
    TransferFXCols(entry, &columns);
  }
  ll_close(&columns);
  return definition.extension_count;
}

// A null context only asks whether the table has a definition, answered 1 or 0; with a context, a
// table without one ends the program. A registered routine takes precedence over the data.
int FXDefinition(int table, FxContext* context) {
  const auto registered = Registered().find(table);
  if (registered != Registered().end()) {
    if (context != nullptr) {
      context->entry_count = registered->second(nullptr);
      registered->second(context);
    }
    return 1;
  }
  const FxDefinitionData* definition = fx_definition_data(table);
  if (definition == nullptr) {
    if (context != nullptr) {
      fw::aborterr(
          (std::string("No file extension definition specified for ") + FileName(table)).c_str());
    }
    return 0;
  }
  if (context != nullptr) {
    context->entry_count = fx_run_definition(*definition, nullptr);
    fx_run_definition(*definition, context);
  }
  return 1;
}

// A null routine removes the registration, so the table falls back to its data; a second routine
// replaces the first.
void fx_definition_register_for_test(int table, FxDefinitionRoutine routine) {
  if (routine == nullptr) {
    Registered().erase(table);
  } else {
    Registered()[table] = routine;
  }
}

}  // namespace tp
