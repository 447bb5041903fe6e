// Table descriptions of the report language: dictionary tables as record
// types, and the aliases of the site's mapping file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/db.h"
#include "reportlang/driver.h"
#include "reportlang/rsl_run.h"
#include "reportlang/table_desc.h"
#include "reportlang/types.h"

namespace tptest {
namespace {

class TableDescTest : public RslTest {
 protected:
  void SetUp() override {
    RslTest::SetUp();
    tp::rsl::rsl_reset();
    tp::rsl::types_init();
  }
  void TearDown() override {
    tp::rsl::rsl_reset();
    RslTest::TearDown();
  }
  static std::vector<std::string> Fields(const tp::rsl::Symbol* table) {
    std::vector<std::string> out;
    for (int i = 0; i < table->type->nfields; ++i) out.push_back(table->type->fields[i]->name);
    return out;
  }
  void Mapping(const std::string& text) {
    std::string dir = std::string(fw::Get_mdpath()) + "/rw";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/rwlrwl.txt") << text;
  }
};

TEST_F(TableDescTest, ColumnsBecomeTypedFieldsInColumnOrder) {
  tp::rsl::Symbol* t = tp::rsl::dbtable("currency_rate");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, tp::rsl::V_TABLE);
  EXPECT_EQ(Fields(t), (std::vector<std::string>{"year", "currency_code", "currency_type",
                                                 "base_currency", "from_date", "period",
                                                 "rate"}));
  EXPECT_EQ(t->type->fields[1]->type->kind, tp::rsl::T_STR);
  EXPECT_EQ(t->type->fields[1]->type->length, 3);
  EXPECT_EQ(t->type->fields[4]->type, tp::rsl::ty_date());
  EXPECT_EQ(t->type->fields[6]->type, tp::rsl::ty_float());
  ASSERT_NE(tp::rsl::table_description(t), nullptr);
  EXPECT_EQ(tp::rsl::table_description(t)->name, "currency_rate");
  // Named again: the same symbol.
  EXPECT_EQ(tp::rsl::dbtable("currency_rate"), t);
  EXPECT_EQ(tp::rsl::dbtable("no_such_table"), nullptr);
}

TEST_F(TableDescTest, TheMappingFileAddsOneAliasPerColumn) {
  // Comments, lines beginning with a blank and empty lines are skipped; of
  // two aliases of one column the later line's is taken; an alias of a
  // column the table lacks adds nothing.
  Mapping("# aliases\n"
          " yr year\n"
          "\n"
          "cur currency_code\n"
          "ccy\tcurrency_code\n"
          "fx rate\n"
          "other no_such_column\n");
  tp::rsl::Symbol* t = tp::rsl::dbtable("currency_rate");
  ASSERT_NE(t, nullptr);
  std::vector<std::string> f = Fields(t);
  ASSERT_EQ(f.size(), 9u);
  // Aliases follow the columns, the later columns' first.
  EXPECT_EQ(f[7], "fx");
  EXPECT_EQ(f[8], "ccy");
  EXPECT_EQ(t->type->fields[7]->type, tp::rsl::ty_float());
  EXPECT_EQ(t->type->fields[8]->type->length, 3);
  const auto* col = static_cast<const fw::DbColumn*>(t->type->fields[8]->column);
  ASSERT_NE(col, nullptr);
  EXPECT_EQ(col->name, "ccy");
  EXPECT_EQ(col->offset, 2);
}

TEST_F(TableDescTest, ASelectFromADictionaryTableCompiles) {
  Put("r.rw", "input r select currency_code, rate from currency_rate end input\n"
              "program\nend program\n");
  RslResult r = Run({"-c", "r.rw"});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace tptest
