// The extension-definition dispatcher before any definition exists.
#include "extensions/fx_definition.h"

#include <gtest/gtest.h>

#include "fixtures/program_end.h"

namespace tp {
namespace {

TEST(FxDefinitionTest, NoTableHasADefinition) {
  for (int table : {0, 1, 25, 296, 1109, 1219}) EXPECT_EQ(FXDefinition(table, nullptr), 0) << table;
}

TEST(FxDefinitionTest, AskedWithAContextTheProgramEnds) {
  alignas(8) unsigned char storage[64] = {};
  FxContext* context = reinterpret_cast<FxContext*>(storage);
  const fw::ProgramEnd end = tptest::program_end([&] { FXDefinition(296, context); });
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.message, "No file extension definition specified for cecaldr.m");
}

}  // namespace
}  // namespace tp
