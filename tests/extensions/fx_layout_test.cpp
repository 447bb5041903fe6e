// The places of the declared columns in the extension rows and the x
// structs, and the default values of missing extension rows.
#include "extensions/fx_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "extensions/fx_defaults.h"
#include "extensions/fx_keys.h"
#include "table/catalogue.h"

namespace tp {
namespace {

TEST(FxLayoutTest, EveryDefinitionGivesEachColumnAPlaceOfItsOwn) {
  for (int i = 0; i < kFxDefinitionCount; ++i) {
    const FxDefinitionData& d = kFxDefinitions[i];
    const int size = fx_x_size(d);
    std::map<int, std::pair<std::string, int>> taken;  // x offset -> (name, length)
    std::vector<int> owner(static_cast<size_t>(size), -1);
    const std::vector<FxColumnPlace> places = fx_column_places(d);
    for (size_t p = 0; p < places.size(); ++p) {
      const FxColumnPlace& place = places[p];
      const int length = place.column->length;
      ASSERT_LE(place.x_offset + length, size) << d.name << " " << place.column->name;
      auto [it, fresh] = taken.emplace(place.x_offset, std::make_pair(place.column->name, length));
      if (!fresh) {
        // Only a column that two extension tables declare shares its place.
        EXPECT_EQ(it->second, std::make_pair(std::string(place.column->name), length))
            << d.name << " " << place.column->name;
        continue;
      }
      for (int b = place.x_offset; b < place.x_offset + length; ++b) {
        EXPECT_EQ(owner[static_cast<size_t>(b)], -1) << d.name << " " << place.column->name;
        owner[static_cast<size_t>(b)] = static_cast<int>(p);
      }
    }
    // Rows: each extension table's columns follow its key area in order.
    for (int e = 0; e < d.extension_count; ++e) {
      int row = fx_extensions(d)[e].row_start;
      for (const FxColumnPlace& place : places) {
        if (place.extension != e) continue;
        EXPECT_EQ(place.row_offset, row) << d.name << " " << place.column->name;
        row += place.column->length;
      }
      EXPECT_EQ(row, fx_extension_row_length(fx_extensions(d)[e])) << d.name;
    }
  }
}

TEST(FxLayoutTest, SizesOfSelectedXStructs) {
  struct Case {
    int table;
    int size;
  };
  const Case cases[] = {
      {64, 401},   // 11 + 390: the stock audit trail's extension buffer
      {859, 11},   // scaud.m: txntime alone
      {1003, 36},  // pdrec.m: the five receipt columns
      {1021, 75},  // cecucod.m: its whole row
      {1025, 45},  // cheqlan.m: its whole row
      {139, 48},   // rbgar.m: its 46-byte row, then invoiced_only
      {422, 28},   // iectcs.m: its 23-byte row in columns, then expense_map
      {1023, static_cast<int>(sizeof(CurrencyPairKey)) + 2},
      {157, static_cast<int>(sizeof(SalesAnalysisKey)) + (361 - 43) + 36 + 16},
      // slcash.m: the three allocation columns have one place for two tables
      {488, 11 + 72 + 62 + 20 + 48 + 817 - 30},
  };
  for (const Case& c : cases) {
    const FxDefinitionData* d = fx_definition_data(c.table);
    ASSERT_NE(d, nullptr) << c.table;
    EXPECT_EQ(fx_x_size(*d), c.size) << d->name;
  }
}

// The record of a ROWKEY table in a caller's buffer: the part of its x
// struct before the further extension tables' columns.
TEST(FxLayoutTest, BaseRecordsOfRowkeyDefinitions) {
  struct Case {
    int table;
    int record;
  };
  const Case cases[] = {
      {335, 109},  // prer.m: its own columns; prerj.m's journal flag after them
      {339, 745},  // prpj.m
      {139, 46},   // rbgar.m: its whole row, invoiced_only after it
      {422, 23},   // iectcs.m: its row in columns, expense_map after it
      {1025, 45},  // cheqlan.m: no further extension table
      {1023, static_cast<int>(sizeof(CurrencyPairKey)) + 2},  // its key record, its columns
      {18, 0},     // slcust.m: not a ROWKEY definition
  };
  for (const Case& c : cases) {
    const FxDefinitionData* d = fx_definition_data(c.table);
    ASSERT_NE(d, nullptr) << c.table;
    EXPECT_EQ(fx_base_record_size(*d), c.record) << d->name;
    if (d->rowkey) {
      EXPECT_LE(fx_base_record_size(*d), fx_x_size(*d)) << d->name;
    }
  }
  for (int i = 0; i < kFxDefinitionCount; ++i) {
    const FxDefinitionData& d = kFxDefinitions[i];
    if (!d.rowkey) continue;
    const int record = fx_base_record_size(d);
    EXPECT_GT(record, 0) << d.name;
    // No column of a further extension table lies inside the record.
    for (const FxColumnPlace& place : fx_column_places(d)) {
      if (place.extension != 0) {
        EXPECT_GE(place.x_offset, record) << d.name << " " << place.column->name;
      }
    }
  }
}

TEST(FxLayoutTest, PlacesOfSelectedColumns) {
  // slcash.m: slcashdmc.m carries slcashmc.m's allocation columns in the same fields.
  EXPECT_EQ(fx_x_offset(488, "alloc_trn", 1158), fx_x_offset(488, "alloc_trn", 990));
  EXPECT_EQ(fx_x_offset(488, "item_currency", 1158), fx_x_offset(488, "item_currency", 990));
  EXPECT_GE(fx_x_offset(488, "alloc_trn"), 0);
  // rbgar.m copies its whole row: its columns lie in the x struct as in the row.
  EXPECT_EQ(fx_x_offset(139, "gl_rule_code"), 0);
  EXPECT_EQ(fx_x_offset(139, "criterion"), 11);
  EXPECT_EQ(fx_x_offset(139, "spread_method"), 44);
  EXPECT_EQ(fx_x_offset(139, "invoiced_only"), 46);
  // ROWKEY tables with a keys function: the key record comes first.
  EXPECT_EQ(fx_x_offset(157, "sainvno"), static_cast<int>(sizeof(SalesAnalysisKey)));
  EXPECT_EQ(fx_x_offset(927, "audit_level"), static_cast<int>(sizeof(CurrencyAuditKey)));
  // Ordinary tables: declaration order.
  EXPECT_EQ(fx_x_offset(18, "partial_release"), 0);
  EXPECT_EQ(fx_x_offset(18, "excise_type"), 2);
  EXPECT_EQ(fx_x_offset(18, "no_such_column"), -1);
  EXPECT_EQ(fx_x_offset(296, "partial_release"), -1);  // no definition
  // The rows.
  EXPECT_EQ(fx_row_offset(181, "partial_release"), 10);
  EXPECT_EQ(fx_row_offset(157, "sainvno"), 43);
  EXPECT_EQ(fx_row_offset(990, "trn_acc_rate1"), 30 + 716);
  EXPECT_EQ(fx_row_offset(990, "nothing"), -1);
  EXPECT_EQ(fx_row_offset(19, "nothing"), -1);
}

TEST(FxDefaultsTest, EveryInitialiserTheDataNamesExists) {
  int with = 0;
  for (int i = 0; i < kFxExtensionCount; ++i) {
    const FxExtensionData& e = kFxExtensions[i];
    const FxDefaults defaults = fx_defaults_function(e);
    EXPECT_EQ(defaults != nullptr, e.zero_defaults > 0 || e.named_defaults) << FileName(e.table);
    if (defaults == nullptr) continue;
    ++with;
    // An initialiser stays inside the row of its table.
    const int length = fx_extension_row_length(e);
    std::vector<char> row(static_cast<size_t>(length) + 16, '\x7f');
    std::memset(row.data(), 0, static_cast<size_t>(length));
    defaults(row.data());
    for (size_t b = static_cast<size_t>(length); b < row.size(); ++b) {
      ASSERT_EQ(row[b], '\x7f') << FileName(e.table);
    }
  }
  EXPECT_EQ(with, 37);
}

// The row of extension table `ext` of base table `base`, zeroed and defaulted.
std::vector<char> Defaulted(int base, int ext) {
  const FxDefinitionData& d = *fx_definition_data(base);
  for (int e = 0; e < d.extension_count; ++e) {
    const FxExtensionData& data = fx_extensions(d)[e];
    if (data.table != ext) continue;
    std::vector<char> row(static_cast<size_t>(fx_extension_row_length(data)), '\0');
    fx_defaults_function(data)(row.data());
    return row;
  }
  ADD_FAILURE() << "no extension table " << ext << " of " << base;
  return {};
}

std::string At(const std::vector<char>& row, int ext, const char* column, int length) {
  return std::string(row.data() + fx_row_offset(ext, column), static_cast<size_t>(length));
}

TEST(FxDefaultsTest, ValuesThatMissingRowsStandFor) {
  EXPECT_EQ(At(Defaulted(18, 181), 181, "partial_release", 2), std::string("N\0", 2));
  EXPECT_EQ(At(Defaulted(44, 179), 179, "partial_release", 2), std::string("N\0", 2));
  std::string flags;
  for (int i = 0; i < 10; ++i) flags += std::string("n\0", 2);
  const std::vector<char> fax = Defaulted(208, 469);
  EXPECT_EQ(At(fax, 469, "det_fa_flag", 20), flags);
  EXPECT_EQ(At(fax, 469, "det_fa_tempno", 100), std::string(100, '\0'));
  const std::vector<char> control = Defaulted(299, 300);
  EXPECT_EQ(At(control, 300, "unrealised_gains", 17), std::string(16, ' ') + '\0');
  EXPECT_EQ(At(control, 300, "spare_acc4", 17), std::string(16, ' ') + '\0');
  const std::vector<char> diff = Defaulted(301, 302);
  EXPECT_EQ(At(diff, 302, "ex_diff_losses_bs", 17), std::string(16, ' ') + '\0');
  EXPECT_EQ(At(diff, 302, "ex_diff_desc_lbs", 31), std::string(30, ' ') + '\0');
  const std::vector<char> line = Defaulted(45, 253);
  EXPECT_EQ(At(line, 253, "excise_included", 2), std::string("N\0", 2));
  EXPECT_EQ(At(line, 253, "excise_exempt", 2), std::string("N\0", 2));
  EXPECT_EQ(At(Defaulted(22, 499), 499, "pgroupe", 12), std::string(10, ' ') + '\0' + '\0');
  const std::vector<char> warehouse = Defaulted(15, 310);
  EXPECT_EQ(At(warehouse, 310, "currency", 4), std::string("   \0", 4));
  EXPECT_EQ(At(warehouse, 310, "company", 9), std::string(8, ' ') + '\0');
  EXPECT_EQ(At(warehouse, 310, "central_local", 2), std::string(" \0", 2));
  EXPECT_EQ(At(warehouse, 310, "value_dp", 4), std::string(4, '\0'));
  const std::vector<char> history = Defaulted(319, 320);
  EXPECT_EQ(At(history, 320, "invoice_status", 2), std::string(" \0", 2));
  EXPECT_EQ(At(history, 320, "transfer_price", 8), std::string(8, '\0'));
  for (int base : {1003, 1005, 1007, 1009}) {
    const int ext = base + 1;
    const std::vector<char> cash = Defaulted(base, ext);
    double rate = 0;
    std::memcpy(&rate, cash.data() + fx_row_offset(ext, "exch_rate"), sizeof rate);
    EXPECT_EQ(rate, 1.0) << base;
    EXPECT_EQ(At(cash, ext, "cshcur", 4), std::string(4, '\0'));
    EXPECT_EQ(At(cash, ext, "loc_chq_amt", 16), std::string(16, '\0'));
  }
  EXPECT_EQ(At(Defaulted(244, 628), 628, "post_type", 2), std::string(" \0", 2));
  const std::vector<char> currency = Defaulted(66, 892);
  for (const char* column : {"fixed_indicator", "sub_denomination", "obsolete_indicator"}) {
    EXPECT_EQ(At(currency, 892, column, 2), std::string("N\0", 2)) << column;
  }
  const std::vector<char> audit = Defaulted(64, 922);
  EXPECT_EQ(At(audit, 922, "line_status", 10), "CCCCCCCCCC");
  EXPECT_EQ(At(audit, 922, "posted_quantity", 80), std::string(80, '\0'));
}

}  // namespace
}  // namespace tp
