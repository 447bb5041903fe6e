// The extension definitions as data: their shape against the rules every
// definition follows, the counts and sums the definitions state about
// themselves, and the dictionary definitions generated from the same data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "extensions/fx_tables.h"
#include "framework/dictionary.h"
#include "table/catalogue.h"
#include "tp_paths.h"

namespace tp {
namespace {

// The base tables with an extension definition, by number.
constexpr int kBaseTables[] = {
    3,   6,   7,    8,    11,   12,   15,   18,   19,   22,   23,  26,  27,  28,  44,  45,
    46,  47,  48,   49,   50,   59,   63,   64,   65,   66,   70,  73,  74,  76,  127, 139,
    149, 156, 157,  165,  166,  167,  168,  169,  170,  171,  172, 173, 174, 175, 176, 177,
    187, 191, 200,  205,  208,  210,  212,  224,  229,  233,  242, 244, 256, 268, 271, 275,
    299, 301, 317,  319,  327,  333,  335,  339,  340,  354,  368, 385, 387, 406, 409, 414,
    416, 421, 422,  423,  436,  447,  457,  459,  463,  464,  465, 466, 467, 468, 476, 482,
    488, 512, 514,  525,  537,  549,  550,  553,  564,  566,  573, 579, 596, 603, 623, 635,
    642, 648, 652,  725,  729,  735,  741,  742,  743,  753,  759, 764, 769, 789, 793, 811,
    812, 813, 837,  840,  856,  859,  880,  916,  924,  925,  926, 927, 928, 929, 930, 931,
    981, 982, 1003, 1005, 1007, 1009, 1021, 1022, 1023, 1024, 1025};

// The audit tables, ROWKEY definitions whose keys functions and row hooks
// move their whole rows.
bool IsAuditTable(int table) { return (table >= 165 && table <= 177) || table == 187; }

// Checks both number slots of each definition, so the two numbers of a shared definition give the
// same pointer and definitions can be compared by address. A slot below zero is unused, so pass
// only real table numbers: a negative one could match an unused slot. Null when no definition
// serves the table; callers that dereference at once rely on it being served.
const FxDefinitionData* Find(int table) {
  for (int i = 0; i < kFxDefinitionCount; ++i) {
    const FxDefinitionData& d = kFxDefinitions[i];
    if (d.tables[0] == table || d.tables[1] == table) return &d;
  }
  return nullptr;
}

// `i` counts from 0 within the definition, not within the whole array. There is no bounds check,
// and definitions lie back to back, so an `i` at or past extension_count reads the next
// definition's entry instead of failing.
const FxExtensionData& Extension(const FxDefinitionData& d, int i) {
  return kFxExtensions[d.first_extension + i];
}

const FxExtensionData* FindExtension(const FxDefinitionData& d, int ext_table) {
  for (int i = 0; i < d.extension_count; ++i) {
    if (Extension(d, i).table == ext_table) return &Extension(d, i);
  }
  return nullptr;
}

// Adds the column lengths to the key area, as columns are packed with nothing between them. For
// cmilett.m the columns start at byte 23 and take 59 bytes, which gives 82. A table without
// columns gives just row_start.
int RowLength(const FxExtensionData& e) {
  int n = e.row_start;
  for (int c = 0; c < e.column_count; ++c) n += kFxColumns[e.first_column + c].length;
  return n;
}

// "name length, name length, ..." of an extension table's columns.
std::string Columns(const FxExtensionData& e) {
  std::string s;
  for (int c = 0; c < e.column_count; ++c) {
    const FxColumnData& col = kFxColumns[e.first_column + c];
    if (!s.empty()) s += ", ";
    s += std::string(col.name) + " " + std::to_string(col.length);
  }
  return s;
}

// The byte of the row where column `name` of extension `e` lies, -1 when absent.
int RowOffset(const FxExtensionData& e, const char* name) {
  int at = e.row_start;
  for (int c = 0; c < e.column_count; ++c) {
    const FxColumnData& col = kFxColumns[e.first_column + c];
    // The name is tested before its length is added, so the first column answers row_start itself:
    // payment_type of cmilett.m is at 23. Array elements are columns of their own, so `name` has
    // to include the index.
    if (std::strcmp(col.name, name) == 0) return at;
    at += col.length;
  }
  return -1;
}

TEST(FxTablesTest, TotalsOfTheData) {
  EXPECT_EQ(kFxDefinitionCount, 153);
  EXPECT_EQ(kFxExtensionCount, 359);
  // 1496 declared columns and the two exchange amounts of plcashmc.m this
  // system adds after them.
  EXPECT_EQ(kFxColumnCount, 1498);
  // The definitions index the arrays one after the other, without gaps.
  int next_extension = 0;
  // Running totals of the counts seen so far; each block has to start exactly where the one before
  // it ended. A wrong count therefore shows up at the entry after the one that holds it.
  int next_column = 0;
  for (int i = 0; i < kFxDefinitionCount; ++i) {
    const FxDefinitionData& d = kFxDefinitions[i];
    EXPECT_EQ(d.first_extension, next_extension) << d.name;
    next_extension += d.extension_count;
    for (int k = 0; k < d.extension_count; ++k) {
      EXPECT_EQ(Extension(d, k).first_column, next_column) << d.name;
      next_column += Extension(d, k).column_count;
    }
  }
  // The loop checks only where each block starts, so these two catch a wrong count in the last
  // block or leftover entries at the end of an array.
  EXPECT_EQ(next_extension, kFxExtensionCount);
  EXPECT_EQ(next_column, kFxColumnCount);
}

TEST(FxTablesTest, EveryBaseTableNumberHasExactlyOneDefinition) {
  std::set<int> served;
  for (int i = 0; i < kFxDefinitionCount; ++i) {
    for (int table : kFxDefinitions[i].tables) {
      if (table < 0) continue;
      EXPECT_TRUE(served.insert(table).second) << table << " served twice";
    }
  }
  std::set<int> expected;
  for (int table : kBaseTables) expected.insert(table);
  // Comparing whole sets catches both a missing table and an extra one. The size follows from the
  // totals: 153 definitions, two of them with a second number, make 155.
  EXPECT_EQ(served, expected);
  EXPECT_EQ(served.size(), 155u);
  // Two definitions serve two numbers each; every other one its own.
  EXPECT_EQ(Find(64), Find(648));
  EXPECT_EQ(Find(859), Find(880));
  EXPECT_NE(Find(741), Find(742));
  EXPECT_NE(Find(339), Find(596));
}

TEST(FxTablesTest, DefinitionsAndExtensionTablesNameTheirCatalogueTables) {
  for (int i = 0; i < kFxDefinitionCount; ++i) {
    const FxDefinitionData& d = kFxDefinitions[i];
    EXPECT_STREQ(FileName(d.tables[0]), d.name);
    for (int k = 0; k < d.extension_count; ++k) {
      const int table = Extension(d, k).table;
      ASSERT_TRUE(file_number_valid(table)) << d.name << " " << table;
      // The first entry of a ROWKEY definition is the base table itself.
      if (d.rowkey && k == 0) {
        EXPECT_EQ(table, d.tables[0]) << d.name;
      }
    }
  }
  const FxDefinitionData& cust = *Find(18);
  EXPECT_STREQ(FileName(Extension(cust, 0).table), "slcustp.m");
  EXPECT_STREQ(FileName(Extension(cust, 17).table), "slcustck.m");
}

// Counts include the base table's own entry for ROWKEY definitions: 573 with 2 has itself and one
// extension table, while 1021 with 1 has only itself. Table 18 is not ROWKEY, so its 18 entries
// are all extension tables, at indexes 0 to 17.
TEST(FxTablesTest, NumberOfExtensionTablesPerDefinition) {
  struct Case {
    int table;
    int count;
  };
  const Case cases[] = {
      {18, 18},  {19, 10},  {70, 7},  {652, 12}, {354, 5},  {339, 3},  {596, 2},  {488, 7},
      {793, 2},  {317, 1},  {789, 1}, {409, 4},  {566, 1},  {406, 1},  {1003, 1}, {1005, 1},
      {1007, 1}, {1009, 1}, {573, 2}, {579, 2},  {275, 2},  {244, 1},  {242, 2},  {725, 1},
      {981, 1},  {916, 1},  {729, 1}, {422, 2},  {423, 2},  {416, 2},  {421, 1},  {149, 2},
      {623, 1},  {139, 2},  {127, 1}, {191, 1},  {66, 1},   {924, 1},  {925, 1},  {926, 1},
      {927, 1},  {928, 1},  {929, 1}, {930, 1},  {931, 1},  {1021, 1}, {1022, 1}, {1023, 1},
      {1024, 1}, {59, 1},   {537, 1}, {525, 1},  {1025, 1}, {635, 1},  {759, 1},  {764, 2},
      {753, 1},  {769, 1},  {514, 2}, {550, 4},  {11, 1},   {28, 1},   {459, 1},  {549, 1},
      {553, 1},  {603, 1},  {642, 1}, {735, 1},  {741, 1},  {742, 1},  {743, 1},  {64, 2},
      {648, 2},  {859, 1},  {880, 1}, {447, 1},  {564, 1},  {811, 2},  {812, 1},  {813, 1},
      {856, 1},  {476, 2},  {837, 2}, {46, 1},   {512, 1},  {63, 1},   {468, 1},  {436, 1},
      {463, 1},  {464, 1},  {465, 1}, {466, 1},  {467, 1},  {840, 1},  {333, 1},  {335, 2},
      {340, 2},  {387, 2},  {385, 2}, {982, 2},  {327, 1},  {368, 1},
  };
  for (const Case& c : cases) {
    const FxDefinitionData* d = Find(c.table);
    ASSERT_NE(d, nullptr) << c.table;
    EXPECT_EQ(d->extension_count, c.count) << d->name << " (" << c.table << ")";
  }
}

TEST(FxTablesTest, WholeRowZeroedInitialisersCoverTheKeyAreaAndEveryColumn) {
  struct Case {
    int ext_table;
    int bytes;
  };
  // Every initialiser that zeroes its whole row, with the length it states.
  const Case cases[] = {{500, 206},  {532, 26},  {552, 107},  {556, 18},  {625, 195}, {448, 85},
                        {1160, 160}, {1161, 24}, {1204, 498}, {1195, 27}, {1202, 28}, {515, 32},
                        {602, 44},   {531, 74},  {565, 65},   {1068, 355}};
  std::map<int, int> zeroing;
  for (int i = 0; i < kFxExtensionCount; ++i) {
    if (kFxExtensions[i].zero_defaults > 0) {
      zeroing[kFxExtensions[i].table] = kFxExtensions[i].zero_defaults;
      // zero_defaults is the number of bytes the initialiser clears, and 0 means that it does not
      // zero the row. It has to equal key area plus columns: for 602, 13 + 10 + 21 = 44. A smaller
      // count would leave the last columns unset, a larger one would reach past the row.
      EXPECT_EQ(RowLength(kFxExtensions[i]), kFxExtensions[i].zero_defaults)
          << FileName(kFxExtensions[i].table);
      EXPECT_FALSE(kFxExtensions[i].named_defaults);
    }
  }
  std::map<int, int> expected;
  for (const Case& c : cases) expected[c.ext_table] = c.bytes;
  EXPECT_EQ(zeroing, expected);
}

TEST(FxTablesTest, RowkeyDefinitionsFillTheirDiskRow) {
  int rowkey = 0;
  for (int i = 0; i < kFxDefinitionCount; ++i) {
    const FxDefinitionData& d = kFxDefinitions[i];
    if (!d.rowkey) continue;
    ++rowkey;
    EXPECT_EQ(d.disk_choice, kFxDiskFixed) << d.name;
    const FxExtensionData& first = Extension(d, 0);
    EXPECT_STREQ(first.gate, "") << d.name << ": the base table itself is always active";
    if (first.column_count == 0) {
      // No columns: the whole row moves, or the keys function and row hook
      // of an audit table move it.
      EXPECT_TRUE(d.whole_row || IsAuditTable(d.tables[0])) << d.name;
      continue;
    }
    // Key text and columns have to fill the disk row to the last byte: 157 has 43 bytes of key
    // text and 318 of columns for a disk row of 361.
    EXPECT_EQ(RowLength(first), d.disk_row) << d.name;
  }
  // This count ties in with the later totals: each of the 41 spends one extension entry on the
  // base table itself, which leaves 359 - 41 = 318 entries for extension tables proper.
  EXPECT_EQ(rowkey, 41);
  // Where the columns of a ROWKEY row begin: after the key text and its NUL.
  EXPECT_EQ(Extension(*Find(157), 0).row_start, 43);
  EXPECT_EQ(Extension(*Find(573), 0).row_start, 23);
  EXPECT_EQ(Extension(*Find(927), 0).row_start, 206);
  EXPECT_EQ(Extension(*Find(422), 0).row_start, 0);
  EXPECT_EQ(Extension(*Find(354), 0).row_start, 0);
}

TEST(FxTablesTest, RowkeyFlagsAndFunctions) {
  struct Case {
    int table;
    bool whole_row;
    const char* keys_function;  // null: none
    const char* row_hook;
  };
  // Three ways to carry a ROWKEY row appear here: a keys function, a whole-row move, or neither,
  // where the declared columns alone fill the row. No entry has both a whole-row move and a keys
  // function, and a row hook stands only beside a keys function.
  const Case cases[] = {
      {157, false, "KeysSAD", nullptr},    {573, false, "KeysCMILT", nullptr},
      {924, false, "KeysCURRTB", nullptr}, {925, false, "KeysCURRC", nullptr},
      {926, false, "KeysCURRJ", nullptr},  {927, false, "KeysCURRA", "KeysCURRATail"},
      {928, false, "KeysCURRF", nullptr},  {929, false, "KeysCURRD", nullptr},
      {930, false, "KeysCURRBH", nullptr}, {931, false, "KeysCURRBD", nullptr},
      {1023, false, "KeysCUOP", nullptr},  {1024, false, "KeysCUPAI", nullptr},
      {1021, true, nullptr, nullptr},      {1022, true, nullptr, nullptr},
      {1025, true, nullptr, nullptr},      {139, true, nullptr, nullptr},
      {422, false, nullptr, nullptr},      {423, false, nullptr, nullptr},
      {416, false, nullptr, nullptr},      {335, false, nullptr, nullptr},
      {339, false, nullptr, nullptr},      {596, false, nullptr, nullptr},
      {340, false, nullptr, nullptr},      {354, false, nullptr, nullptr},
      {387, false, nullptr, nullptr},      {385, false, nullptr, nullptr},
      {982, false, nullptr, nullptr},      {165, false, "KeysCEAUK1", nullptr},
      {170, false, "KeysCEAUK6", nullptr}, {171, false, "KeysCEAUK7", "RowCEAUK7"},
      {172, false, "KeysCEAUK8", "RowCEAUK8"}, {173, false, "KeysCEAUVF", "RowCEAUVF"},
      {176, false, "KeysCEAUVO", "RowCEAUVO"}, {177, false, "KeysCEAUNOT", nullptr},
      {187, false, "KeysCEAH", nullptr},
  };
  for (const Case& c : cases) {
    const FxDefinitionData& d = *Find(c.table);
    EXPECT_TRUE(d.rowkey) << d.name;
    EXPECT_EQ(d.whole_row, c.whole_row) << d.name;
    EXPECT_STREQ(d.keys_function ? d.keys_function : "-", c.keys_function ? c.keys_function : "-")
        << d.name;
    EXPECT_STREQ(d.row_hook ? d.row_hook : "-", c.row_hook ? c.row_hook : "-") << d.name;
  }
  // Only nltran.m keys its extension rows by a main-key function.
  for (int i = 0; i < kFxDefinitionCount; ++i) {
    const FxDefinitionData& d = kFxDefinitions[i];
    if (d.tables[0] == 242) {
      EXPECT_STREQ(d.main_key_function, "NltranExtensionKey");
    } else {
      EXPECT_EQ(d.main_key_function, nullptr) << d.name;
    }
  }
}

TEST(FxTablesTest, DiskRowChoices) {
  struct Case {
    int table;
    FxDiskChoice choice;
    int disk_row;
    int alternative;
  };
  // disk_row and disk_row_alt are the two lengths a choosing definition can have on disk; the
  // fixed ones listed repeat one length in both, as 18 does with 1759. The first six entries are
  // the six choosing definitions counted below, where 64 and 859 count once each although they
  // also serve 648 and 880.
  const Case cases[] = {
      {205, kFxDiskAnsisql, 3487, 1303},   {488, kFxDiskAnsisql, 1952, 1266},
      {793, kFxDiskAnsisql, 1952, 1266},   {409, kFxDiskAnsisql, 1814, 1256},
      {64, kFxDiskStockAudit, 2914, 1902}, {859, kFxDiskStockAudit, 2914, 1902},
      {18, kFxDiskFixed, 1759, 1759},      {157, kFxDiskFixed, 361, 361},
  };
  int choosing = 0;
  for (int i = 0; i < kFxDefinitionCount; ++i) {
    if (kFxDefinitions[i].disk_choice != kFxDiskFixed) ++choosing;
  }
  EXPECT_EQ(choosing, 6);
  for (const Case& c : cases) {
    const FxDefinitionData& d = *Find(c.table);
    EXPECT_EQ(d.disk_choice, c.choice) << d.name;
    EXPECT_EQ(d.disk_row, c.disk_row) << d.name;
    EXPECT_EQ(d.disk_row_alt, c.alternative) << d.name;
  }
}

TEST(FxTablesTest, ColumnNamesAreUniqueWithinAnExtensionTable) {
  for (int i = 0; i < kFxExtensionCount; ++i) {
    std::set<std::string> names;
    const FxExtensionData& e = kFxExtensions[i];
    for (int c = 0; c < e.column_count; ++c) {
      const FxColumnData& col = kFxColumns[e.first_column + c];
      EXPECT_GT(col.length, 0) << col.name;
      // Names have to differ within their first 20 characters, not merely as a whole:
      // def_transport_priority is compared as def_transport_priori. The set is new for each
      // extension table, so a name may recur in another, as trn_amount does in 992 and 995.
      EXPECT_TRUE(names.insert(std::string(col.name).substr(0, 20)).second)
          << FileName(e.table) << " " << col.name;
    }
  }
}

TEST(FxTablesTest, ColumnOrderOfSelectedTables) {
  struct Case {
    int base_table;
    int ext_table;
    const char* columns;
  };
  // Order fixes where each column lies, and a swap leaves the row length unchanged: 602 and 605
  // hold the same two columns in opposite order, 31 bytes either way. Spelling counts too, as 844
  // has "op_expense[0]" and 841 has "op_expense [0]" with a blank.
  const Case cases[] = {
      {76, 992,
       "mc_extension 2, delivery_account 9, invoice_account 9, trn_currency 4, bank_code 4, "
       "bank_account 17, bank_currency 4, bank_amount 8, trn_amount 8, trn_uamount 8, "
       "trn_discount 8, trn_discval 24, trn_charge 8, trn_acc_fixedrate 2, trn_base_fixedrate 2"},
      {210, 995,
       "mc_extension 2, trn_currency 4, bank_code 4, bank_account 17, bank_currency 4, "
       "bank_amount 8, trn_amount 8, trn_uamount 8, trn_discount 8, trn_discval 24, "
       "trn_retention 8, trn_acc_fixedrate 2, trn_base_fixedrate 2"},
      {514, 602, "deb_due_date 10, supp_ret_no 21"},
      {550, 605, "supp_ret_no 21, deb_due_date 10"},
      {603, 604, "supp_ret_no 21, deb_due_date 10"},
      {18, 1029,
       "working_days 8, start_time_window 12, end_time_window 12, def_transport_priority 4, "
       "def_vehicle_type 6, ban_vehicle_type 90, def_plan_level 2, def_bookin_time 6, "
       "calendar 4, plan_zone 11"},
      {70, 1071,
       "del_addr_source 2, del_addr_name 34, del_addr_line[0] 65, del_addr_line[1] 65, "
       "del_addr_line[2] 65, del_addr_line[3] 65, del_addr_line[4] 65"},
      {467, 844,
       "op_expense[0] 22, op_expense[1] 22, op_expense[2] 22, op_expense[3] 22, "
       "op_expense[4] 22, mc_resource 12, setup_resource 12, run_resource 12"},
      {840, 841,
       "op_expense [0] 22, op_expense [1] 22, op_expense [2] 22, op_expense [3] 22, "
       "op_expense [4] 22, mc_resource 12, setup_resource 12, run_resource 12"},
      {1003, 1004, "cshcur 4, loc_chq_amt 8, loc_unaloc_amt 8, exch_rate 8, exch_diff 8"},
      {64, 922, "line_status 10, posted_quantity 80, jobcode 140, expense_head 80, expense_det 80"},
      {157, 511, "saanald 12, saanale 12, saanalf 12"},
  };
  for (const Case& c : cases) {
    const FxExtensionData* e = FindExtension(*Find(c.base_table), c.ext_table);
    ASSERT_NE(e, nullptr) << c.ext_table;
    EXPECT_EQ(Columns(*e), c.columns) << FileName(c.ext_table);
  }
}

TEST(FxTablesTest, PlacesInTheRowThatTheDefinitionsRestate) {
  // cewtaxaa.m and cestaxaa.m: the same four columns at bytes 11, 19, 27, 35.
  for (int base : {537, 525}) {
    const FxExtensionData& e = Extension(*Find(base), 0);
    EXPECT_EQ(RowOffset(e, "inv_amountf"), 11);
    EXPECT_EQ(RowOffset(e, "tax_amountf"), 19);
    EXPECT_EQ(RowOffset(e, "ex_rate"), 27);
    EXPECT_EQ(RowOffset(e, "curr_code"), 35);
  }
  // cmilett.m's own columns lie at row bytes 23 to 81 of its 82-byte row.
  const FxExtensionData& letter = Extension(*Find(573), 0);
  EXPECT_EQ(RowOffset(letter, "payment_type"), 23);
  EXPECT_EQ(RowLength(letter), 82);
  // nltran.m's extension rows begin with 41 bytes of main-key text.
  EXPECT_EQ(Find(242)->key_area, 41);
  EXPECT_EQ(Extension(*Find(242), 0).row_start, 41);
  // The stock audit family's extension columns fill its 401-byte extension buffer.
  int extension_bytes = 0;
  for (int k = 0; k < 2; ++k) {
    const FxExtensionData& e = Extension(*Find(64), k);
    // row_start is taken off because the buffer is measured in columns only, without the key area
    // of each row. Table 922 brings 10 + 80 + 140 + 80 + 80 = 390 bytes, so the other table brings
    // 11.
    extension_bytes += RowLength(e) - e.row_start;
  }
  EXPECT_EQ(extension_bytes, 401);
}

TEST(FxTablesTest, SharedExtensionTablesAreDeclaredAlike) {
  // An extension table declared by more than one definition has the same
  // key area and columns in each of them.
  std::map<int, std::pair<int, std::string>> seen;
  std::map<int, int> declared;
  for (int i = 0; i < kFxDefinitionCount; ++i) {
    const FxDefinitionData& d = kFxDefinitions[i];
    // Entry 0 of a ROWKEY definition is the base table itself, not an extension table, so the scan
    // starts at 1 there.
    for (int k = d.rowkey ? 1 : 0; k < d.extension_count; ++k) {
      const FxExtensionData& e = Extension(d, k);
      const auto shape = std::make_pair(e.row_start, Columns(e));
      // emplace keeps the first shape seen and sets `fresh` to false on a repeat, so every later
      // declaration is measured against the same stored shape.
      auto [it, fresh] = seen.emplace(e.table, shape);
      if (!fresh) {
        EXPECT_EQ(it->second, shape) << FileName(e.table);
      }
      ++declared[e.table];
    }
  }
  EXPECT_EQ(declared[518], 2);   // stkaudt.m: stkaud.m/stkaudh.m and scaud.m/scaudh.m
  EXPECT_EQ(declared[917], 2);   // nlrdefc.m: nlrdefh.m and nlrdefh1.m
  EXPECT_EQ(declared[1153], 2);  // stockrv.m: stock.m and astock.m
  // 318 entries remain once the 41 base-table entries are skipped; three tables are declared
  // twice, which leaves 315 different ones.
  EXPECT_EQ(seen.size(), 315u);
}

TEST(FxTablesTest, ColumnsLeftOutUnderASwitch) {
  // Only slcashmc.m leaves columns out, the three that slcashdmc.m then carries.
  std::vector<std::string> left_out;
  for (int i = 0; i < kFxColumnCount; ++i) {
    // `unless` names the switch under which the column is left out; null means that no switch
    // removes it.
    if (kFxColumns[i].unless != nullptr) {
      left_out.push_back(kFxColumns[i].name);
      EXPECT_STREQ(kFxColumns[i].unless, "using_da0848_raw");
    }
  }
  EXPECT_EQ(left_out, (std::vector<std::string>{"alloc_trn", "alloc_orig", "item_currency"}));
  const FxDefinitionData& cash = *Find(488);
  EXPECT_EQ(Columns(*FindExtension(cash, 1158)),
            "alloc_trn 248, alloc_orig 248, item_currency 124");
  // The gate is the very switch that leaves the columns out of slcashmc.m, so the three are held
  // in one table or the other. Renaming the switch in one place only would lose or double them.
  EXPECT_STREQ(FindExtension(cash, 1158)->gate, "using_da0848_raw");
}

TEST(FxTablesTest, GatesOfSelectedTables) {
  struct Case {
    int base_table;
    int ext_table;
    const char* gate;
  };
  // Gates are compared as text, not evaluated, so the order of the terms counts: 575 and 578 name
  // the same two switches the other way round. An empty gate, as for 230, means always active.
  const Case cases[] = {
      {18, 181, "using_op_partrel"},
      {18, 526, "using_da0460_unless_0417"},
      {18, 1093, "syskey_yes(WP_INSTAL)"},
      {18, 1192, "using_narr_079"},
      {229, 230, ""},
      {229, 988, "using_da0813_and_0659|using_da0814_and_0659"},
      {271, 952, "using_da0417&using_da0659&using_da0766"},
      {45, 503, "using_da0512|project_installed(DA0609)|using_da0263"},
      {564, 565, "syskey_val(STLIFOFIFO)&(using_da0545|using_da0405)"},
      {205, 575, "using_da0594|using_ie"},
      {339, 578, "using_ie|using_da0594"},
      {299, 300, "using_da0331_unless_vl|using_da0417"},
      {414, 907, "using_da0659&using_da0534_w"},
      {244, 628, "project_installed(DA0567)"},
      {149, 1125, "syskey_yes(FACENTURY)"},
      {8, 480, "using_da0512|using_da0658|using_da0533|using_da0263"},
      {70, 255, "legal_paper_type"},
      {436, 842, "using_ws_pr"},
  };
  for (const Case& c : cases) {
    const FxExtensionData* e = FindExtension(*Find(c.base_table), c.ext_table);
    ASSERT_NE(e, nullptr) << c.ext_table;
    EXPECT_STREQ(e->gate, c.gate) << FileName(c.ext_table);
  }
  int always = 0;
  // Each comparison adds 0 or 1. The 14 audit tables are 165 to 177 and 187. All 41 ROWKEY base
  // entries have an empty gate, so 51 - 41 = 10 extension tables proper are always active.
  for (int i = 0; i < kFxExtensionCount; ++i) always += kFxExtensions[i].gate[0] == '\0';
  EXPECT_EQ(always, 37 + 14);  // and the audit tables themselves
}

// The dictionary definitions of the extension tables carry the key area and
// every column of the data, at the same places.
TEST(FxTablesTest, DictionaryDefinitionsMatchTheData) {
  std::vector<fw::DbDefinition> defs;
  std::string error;
  ASSERT_TRUE(fw::read_definition_files(std::string(TP_SOURCE_DIR) + "/resources/dictionary", &defs,
                                        &error))
      << error;
  // Keyed by file name and directory key together, since the file name alone need not be unique.
  // The values point into `defs`, so that vector must not grow or go away while the map is used.
  std::map<std::pair<std::string, std::string>, const fw::DbDescription*> by_file;
  for (const fw::DbDefinition& def : defs) {
    by_file[{def.table.file, def.table.dirkey}] = &def.table;
  }
  int checked = 0;
  std::set<int> done;
  for (int i = 0; i < kFxDefinitionCount; ++i) {
    const FxDefinitionData& d = kFxDefinitions[i];
    for (int k = d.rowkey ? 1 : 0; k < d.extension_count; ++k) {
      const FxExtensionData& e = Extension(d, k);
      // A table shared by several definitions is checked once;
      // SharedExtensionTablesAreDeclaredAlike covers the shape of its other declarations.
      if (!done.insert(e.table).second) continue;
      const char* dirkey = FileKeyDir(e.table);
      // A table without a directory key gives null here, so null is turned into an empty string to
      // form a usable map key.
      auto it = by_file.find({FileName(e.table), dirkey ? dirkey : ""});
      ASSERT_NE(it, by_file.end()) << FileName(e.table);
      const fw::DbDescription& t = *it->second;
      ++checked;
      EXPECT_EQ(t.reclen, RowLength(e)) << t.file;
      // The columns tile the row; the first is the unique key over the key area.
      std::set<int> starts, ends;
      int at = 0;
      for (const fw::DbColumn& c : t.columns) {
        // Each column has to begin where the last one ended, so a gap and an overlap both fail.
        // `starts` and `ends` collect the boundaries for the comparison with the data below.
        EXPECT_EQ(c.offset, at) << t.file << " " << c.name;
        starts.insert(c.offset);
        at = c.offset + c.length;
        ends.insert(at);
      }
      EXPECT_EQ(at, t.reclen) << t.file;
      ASSERT_FALSE(t.keys.empty()) << t.file;
      EXPECT_EQ(t.keys[0].flags, fw::kKeyUnique) << t.file;
      ASSERT_EQ(t.keys[0].parts.size(), 1u) << t.file;
      EXPECT_EQ(t.columns[static_cast<size_t>(t.keys[0].parts[0])].length, e.row_start) << t.file;
      int place = e.row_start;
      for (int c = 0; c < e.column_count; ++c) {
        const FxColumnData& col = kFxColumns[e.first_column + c];
        // Only the outer edges of a data column have to fall on dictionary boundaries, so the
        // dictionary may split one into several: a 24-byte trn_discval could be three columns of
        // 8. Comparing column by column would reject that.
        EXPECT_TRUE(starts.count(place)) << t.file << " " << col.name;
        place += col.length;
        EXPECT_TRUE(ends.count(place)) << t.file << " " << col.name;
      }
    }
  }
  EXPECT_EQ(checked, 315);
}

}  // namespace
}  // namespace tp
