// The dispatcher and the definitions it runs: which tables answer, the
// contexts they fill for the extension-row layer under the gates, the disk
// row choices, and the ROWKEY tables' keys.
#include "extensions/fx_definition.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "extensions/fx_keys.h"
#include "extensions/fx_layout.h"
#include "foundation/features.h"
#include "foundation/linkedlist.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "fx_test_env.h"
#include "table/catalogue.h"
#include "table/extension_rows.h"

namespace tp {
namespace {

using tptest::AbortText;

// Most tests here run one path: set the switches, call Build for a table number, then read the
// returned context. The gates are read while a context is being filled, so a context built before
// a change of switches keeps its old answers and has to be built again.
class FxDefinitionTest : public tptest::FxTest {
 protected:
  // A context filled by the dispatcher as the layer's Fxi does.
  static FxContext Build(int table) {
    // The dispatcher takes the table both as an argument and in the context, so the field is
    // filled in first. A wrong answer is recorded as a failure, but the context is still returned.
    FxContext context;
    context.table = table;
    EXPECT_EQ(FXDefinition(table, &context), 1) << table;
    return context;
  }
  // The names of an entry's columns, in the entry's (name) order.
  static std::string Names(const FxEntry& entry) {
    // One space goes between names and none after the last, so a name followed by a space can
    // match only when it ends there and another column follows it.
    std::string s;
    for (const FxColumn& c : entry.columns) s += std::string(s.empty() ? "" : " ") + c.name;
    return s;
  }
};

TEST_F(FxDefinitionTest, AnswersForItsBaseTablesOnly) {
  int answering = 0;
  for (int table = 0; table < kFileCount; ++table) {
    // With a null context the dispatcher only says whether it has a definition. A table without
    // one gives 0 here, where a real context would end the program.
    const int answer = FXDefinition(table, nullptr);
    EXPECT_EQ(answer != 0, fx_definition_data(table) != nullptr) << table;
    answering += answer;
  }
  // The sum equals the number of answering tables only because a table with a definition answers
  // exactly 1.
  EXPECT_EQ(answering, 155);
  for (int table : {0, 296, 160, 164, 184, 649}) EXPECT_EQ(FXDefinition(table, nullptr), 0);
  for (int table : {165, 172, 173, 177, 187}) EXPECT_EQ(FXDefinition(table, nullptr), 1);
}

TEST_F(FxDefinitionTest, AContextForATableWithoutADefinitionEndsTheProgram) {
  FxContext context;
  EXPECT_EQ(AbortText([&] { FXDefinition(296, &context); }),
            "No file extension definition specified for cecaldr.m");
  EXPECT_EQ(AbortText([&] { FXDefinition(164, &context); }),
            "No file extension definition specified for ceaueve.m");
}

TEST_F(FxDefinitionTest, WithEveryGateOffTheFullCountIsDeclared) {
  struct Case {
    int table;
    int count;
    int active;  // always-active entries
  };
  // Table 354, for example, declares five extension entries, of which one is active with no switch
  // installed.
  const Case cases[] = {{18, 18, 0}, {19, 10, 0}, {70, 7, 0},   {652, 12, 0}, {354, 5, 1},
                        {339, 3, 1}, {596, 2, 1}, {1003, 1, 1}, {229, 3, 1},  {764, 2, 2}};
  for (const Case& c : cases) {
    const FxContext context = Build(c.table);
    EXPECT_EQ(context.entry_count, c.count) << c.table;
    EXPECT_EQ(static_cast<int>(context.entries.size()), c.count) << c.table;
    EXPECT_EQ(context.active_count, c.active) << c.table;
    for (const FxEntry& entry : context.entries) {
      // An entry whose gate is off keeps its place in the list but has no columns. Positions
      // therefore don't shift with the switches, and other tests can index entries directly.
      if (entry.active == 0) {
        EXPECT_TRUE(entry.columns.empty()) << c.table << " " << entry.table;
      }
    }
  }
}

TEST_F(FxDefinitionTest, EveryDefinitionBuildsAContext) {
  // Everything installed that the gates ask for: every definition declares
  // every column it has, and the layer accepts them all.
  Install(
      "DA0167 DA0199 DA0235 DA0236 DA0237 DA0238 DA0263 DA0331 DA0361 DA0370 DA0398 "
      "DA0403 DA0405 DA0408 DA0417 DA0431 DA0432 DA0467 DA0476 DA0481 DA0483 DA0501 "
      "DA0512 DA0515 DA0526 DA0533 DA0534 DA0537 DA0543 DA0545 DA0551 DA0552 DA0569 "
      "DA0585 DA0588 DA0594 DA0615 DA0616 DA0617 DA0650 DA0654 DA0658 DA0659 DA0674 "
      "DA0675 DA0682 DA0687 DA0688 DA0689 DA0690 DA0702 DA0715 DA0720 DA0740 DA0746 "
      "DA0766 DA0769 DA0789 DA0813 DA0814 DA0820 DA0930 DA0940 DA0995");
  int columns = 0;
  for (int i = 0; i < kFxDefinitionCount; ++i) {
    const FxDefinitionData& d = kFxDefinitions[i];
    // A definition can serve several tables; its first one stands for them all here.
    const FxContext context = Build(d.tables[0]);
    EXPECT_EQ(context.x_size, fx_x_size(d)) << d.name;
    EXPECT_EQ(context.rowkey != 0, d.rowkey) << d.name;
    for (const FxEntry& entry : context.entries) columns += static_cast<int>(entry.columns.size());
  }
  // A floor, not an exact count: it fails if the gates stayed shut and the loop compared mostly
  // empty entries.
  EXPECT_GT(columns, 1000);
}

TEST_F(FxDefinitionTest, ALongColumnNameIsDeclaredUnderItsFirstTwentyCharacters) {
  Install("DA0746 DA0820");
  const FxContext context = Build(18);
  const FxEntry& transport = context.entries[4];
  ASSERT_EQ(transport.table, 1029);
  // The trailing space proves the cut: the full name has 22 characters, and the declared one must
  // stop after "priori", its 20th.
  EXPECT_NE(Names(transport).find("def_transport_priori "), std::string::npos) << Names(transport);
  // A second column with the same first 20 characters in one extension
  // table ends the program.
  llist list{};
  // A context made by hand with room for one entry, so that columns can be added directly without
  // a definition.
  FxContext scratch;
  scratch.table = 18;
  scratch.entry_count = 1;
  FXInit(&scratch, 8, 8, &list);
  char block[16] = {};
  fx_add_column(&list, "def_transport_priority", block, block, block, block, 4, 1029);
  EXPECT_EQ(AbortText([&] {
              // This name differs from the first only in its 22nd character, so both are cut to
              // the same 20.
              fx_add_column(&list, "def_transport_priorit2", block, block, block, block, 4, 1029);
            }),
            "Extension file 1029 : duplicate column name def_transport_priori");
  ll_close(&list);
}

TEST_F(FxDefinitionTest, DiskRowsByDatabaseKind) {
  struct Case {
    int table;
    int sql;
    int native;
  };
  // Table 18 has the same length under both layouts, which shows that the setting changes only the
  // definitions that have two row forms.
  const Case cases[] = {
      {205, 1303, 3487}, {488, 1266, 1952}, {793, 1266, 1952}, {409, 1256, 1814}, {18, 1759, 1759}};
  // The layout is kept with the settings: they are loaded again after the
  // variable changes, as a new run would.
  auto layout = [](const char* value) {
    setenv("TALLYPORT_LAYOUT", value, 1);
    fw::set_company_dir(fw::company_dir());
  };
  // From the second case on, "sql" is set after "native", so a layout that stuck from the previous
  // build would fail.
  for (const Case& c : cases) {
    layout("sql");
    EXPECT_EQ(Build(c.table).main_length, c.sql) << c.table;
    layout("native");
    EXPECT_EQ(Build(c.table).main_length, c.native) << c.table;
  }
}

TEST_F(FxDefinitionTest, ReceiptAllocationColumnsMoveToTheirOwnTableUnderDA0848) {
  Install("DA0814 DA0659");
  FxContext context = Build(488);
  ASSERT_EQ(context.entries[5].table, 990);
  EXPECT_NE(Names(context.entries[5]).find("alloc_trn"), std::string::npos);
  EXPECT_EQ(context.entries[6].active, 0);
  EXPECT_EQ(context.entries[5].columns.size(), 26u);
  Install("DA0814 DA0659 DA0848");
  context = Build(488);
  // The three columns that leave entry 5 are the ones entry 6 gains: 26 - 3 = 23.
  EXPECT_EQ(context.entries[5].columns.size(), 23u);
  EXPECT_EQ(Names(context.entries[5]).find("alloc_trn"), std::string::npos);
  ASSERT_NE(context.entries[6].active, 0);
  EXPECT_EQ(Names(context.entries[6]), "alloc_orig alloc_trn item_currency");
  // The same fields of the x struct either way.
  for (const FxColumn& moved : context.entries[6].columns) {
    EXPECT_EQ(moved.x_offset, fx_x_offset(488, moved.name, 990)) << moved.name;
  }
}

TEST_F(FxDefinitionTest, RowkeyDefinitionsRegisterTheirRoutines) {
  // Table 157 has a key routine and no copy flag, while table 1021 below has the flag and no
  // routine.
  const FxContext sales = Build(157);
  EXPECT_NE(sales.rowkey, 0);
  EXPECT_EQ(sales.copy_flag, 0);
  EXPECT_EQ(sales.keys_function, &KeysSAD);
  EXPECT_EQ(sales.main_length, 361);
  const FxContext audit = Build(927);
  EXPECT_EQ(audit.keys_function, &KeysCURRA);
  // The hook for the key's tail belongs to the extension entry, whereas the key routine belongs to
  // the whole context.
  EXPECT_EQ(audit.entries[0].transfer_hook, &KeysCURRATail);
  const FxContext codes = Build(1021);
  EXPECT_EQ(codes.keys_function, nullptr);
  EXPECT_NE(codes.copy_flag, 0);
  EXPECT_EQ(Build(242).main_key_function, &NltranExtensionKey);
  EXPECT_EQ(Build(18).main_key_function, nullptr);
}

TEST_F(FxDefinitionTest, SalesAnalysisKeyTextThroughTheLayer) {
  // The key comes first in the record, so the record's address is also the key's, as the key
  // routine expects.
  struct {
    SalesAnalysisKey key;
    char columns[400];
  } record{};
  std::snprintf(record.key.part1, sizeof record.key.part1, "A");
  record.key.number = 42;
  char text[kFxKeyTextSize] = {};
  ASSERT_TRUE(fx_rowkey_key_text(157, &record, 0, text));
  // The number is written as six digits with leading zeros, 42 as "000042". It starts at position
  // 30 although part1 holds just "A", so the text before it is padded.
  EXPECT_EQ(std::string(text).substr(30, 6), "000042");
  // An index the routine doesn't know ends the program; it doesn't come back as a false result.
  EXPECT_EQ(AbortText([&] { fx_rowkey_key_text(157, &record, 2, text); }),
            "Invalid index for KeysSAD");
}

TEST_F(FxDefinitionTest, StockAuditDiskRowFollowsTheLayout) {
  // These tables must agree on one row length, so a change to the row's layout has to reach them
  // all.
  for (int table : {64, 648, 859, 880}) EXPECT_EQ(Build(table).main_length, 2914) << table;
}

}  // namespace
}  // namespace tp
