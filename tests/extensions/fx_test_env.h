// Test environment of the extension definitions: a fresh company (SQLite, or
// each engine in turn) whose
// numbered switches the test installs, and, for the base tables that the
// shipped dictionary does not describe yet, a plain description (the disk row
// of the definition, the key area's width as one text key at byte 0) so that
// the extension-row layer can build their contexts and move their rows.
#ifndef TP_TESTS_EXTENSIONS_FX_TEST_ENV_H_
#define TP_TESTS_EXTENSIONS_FX_TEST_ENV_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/features.h"
#include "framework/dictionary.h"
#include "framework/syskeys.h"
#include "table/catalogue.h"
#include "table/dict_helpers.h"
#include "table/table_test_env.h"

namespace tptest {

// `Base` is TableEnvTest (SQLite) or TableEngineTest (each engine).
template <typename Base>
class FxTestBase : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (this->IsSkipped()) return;
    tp::features_reset_caches();
    Install("");
    DescribeBaseTables();
  }
  void TearDown() override {
    unsetenv("TALLYPORT_FEATURES");
    unsetenv("TALLYPORT_LAYOUT");
    tp::features_reset_caches();
    Base::TearDown();
  }

  // Makes `list` ("DA0370 DA0417") the installed numbered switches.
  static void Install(const std::string& list) {
    setenv("TALLYPORT_FEATURES", list.empty() ? " " : list.c_str(), 1);
  }
  static void Set(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0);
  }

  // Describes every base table of a definition that the dictionary lacks.
  static void DescribeBaseTables() {
    std::vector<fw::DbDefinition> defs;
    for (int i = 0; i < tp::kFxDefinitionCount; ++i) {
      const tp::FxDefinitionData& d = tp::kFxDefinitions[i];
      for (int table : d.tables) {
        if (table < 0 || Described(table)) continue;
        fw::DbDefinition def;
        const char* dirkey = tp::FileKeyDir(table);
        std::string stem = tp::FileName(table);
        stem.resize(stem.size() - 2);
        def.table.name = "fxbase_" + stem + (table == 596 ? "_g" : "");
        def.table.file = tp::FileName(table);
        def.table.dirkey = dirkey != nullptr ? dirkey : "";
        def.table.reclen = std::max(d.disk_row, d.disk_row_alt);
        const int key = d.key_area > 0 ? d.key_area : 4;
        def.table.columns.push_back({"base_key", fw::kTypeText, 0, key, fw::kColumnTerminated});
        def.table.keys.push_back({"by_key", fw::kKeyUnique, key, {0}});
        def.table.keykind = 1;
        defs.push_back(def);
      }
    }
    std::string error;
    ASSERT_TRUE(fw::dictionary_store(defs, &error)) << error;
    fw::dictionary_reset_cache();
  }

 private:
  static bool Described(int table) {
    const char* dirkey = tp::FileKeyDir(table);
    return tp::FindTableDef(tp::DbtHandle(), tp::FileName(table), dirkey, nullptr) == 1;
  }
};

using FxTest = FxTestBase<TableEnvTest>;
using FxEngineTest = FxTestBase<TableEngineTest>;

}  // namespace tptest

#endif  // TP_TESTS_EXTENSIONS_FX_TEST_ENV_H_
