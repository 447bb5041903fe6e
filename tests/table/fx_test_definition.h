// Extension definitions for tests: a definition written as data (its
// entries with their gates and columns) and registered with the dispatcher
// for one table number, so that the layer builds the table's context from it
// as it would from a definition of the extensions layer.
#ifndef TP_TESTS_TABLE_FX_TEST_DEFINITION_H_
#define TP_TESTS_TABLE_FX_TEST_DEFINITION_H_

#include <map>
#include <vector>

#include "extensions/fx_definition.h"
#include "foundation/linkedlist.h"
#include "table/extension_rows.h"

namespace tptest {

// One column: `length` bytes at `x_offset` in the x struct and at
// `row_offset` in the extension row.
struct TestColumn {
  const char* name;
  int x_offset;
  int row_offset;
  int length;
};

// One extension table, with the value its gate passes to FXDisk.
struct TestEntry {
  int table;
  int gate;
  std::vector<TestColumn> columns;
  tp::FxDefaultsFunction defaults = nullptr;
  tp::FxTransferHook hook = nullptr;
};

struct TestDefinition {
  int x_size = 0;
  int main_length = 0;
  std::vector<TestEntry> entries;
  bool rowkey = false;
  int copy_flag = 0;
  tp::FxKeysFunction keys = nullptr;
  tp::FxMainKeyFunction main_key = nullptr;
  // ROWKEY: the leading bytes of the x struct that stand for the table
  // itself (0: the whole x struct).
  int record_length = 0;
};

// Runs `definition` as an extension definition does: without a context it
// answers its entry count; with one it fills the context through the
// registration calls (columns only for active or rolled entries, one active
// count per active entry) and answers the count again.
inline int RunTestDefinition(tp::FxContext* context, const TestDefinition& definition) {
  const int count = static_cast<int>(definition.entries.size());
  if (context == nullptr) return count;
  // Offsets are handed to fx_add_column as addresses within these blocks.
  static char x_block[1024];
  static char row_block[1024];
  tp::llist columns;
  tp::FxEntry* entry = tp::FXInit(context, definition.x_size, definition.main_length, &columns);
  if (definition.rowkey) {
    tp::fx_set_rowkey(context, definition.copy_flag, definition.keys);
    context->record_length = definition.record_length;
  }
  context->main_key_function = definition.main_key;
  for (const TestEntry& declared : definition.entries) {
    tp::FXDisk(context, entry, declared.table, declared.gate);
    if (entry->active != 0) ++context->active_count;
    entry->defaults = declared.defaults;
    entry->transfer_hook = declared.hook;
    if (entry->active != 0 || entry->rolled != 0) {
      for (const TestColumn& column : declared.columns) {
        tp::fx_add_column(&columns, column.name, x_block + column.x_offset, x_block,
                          row_block + column.row_offset, row_block, column.length, declared.table);
      }
    }
    tp::TransferFXCols(entry, &columns);
    ++entry;
  }
  tp::ll_close(&columns);
  return count;
}

inline std::map<int, TestDefinition>& TestDefinitions() {
  static std::map<int, TestDefinition> definitions;
  return definitions;
}

template <int kTable>
int RunRegisteredDefinition(tp::FxContext* context) {
  return RunTestDefinition(context, TestDefinitions()[kTable]);
}

// Makes `definition` the extension definition of table kTable.
template <int kTable>
void RegisterTestDefinition(const TestDefinition& definition) {
  TestDefinitions()[kTable] = definition;
  tp::fx_definition_register_for_test(kTable, &RunRegisteredDefinition<kTable>);
}

// Removes every definition registered by RegisterTestDefinition.
inline void UnregisterTestDefinitions() {
  for (const auto& [table, definition] : TestDefinitions()) {
    tp::fx_definition_register_for_test(table, nullptr);
  }
  TestDefinitions().clear();
}

}  // namespace tptest

#endif  // TP_TESTS_TABLE_FX_TEST_DEFINITION_H_
