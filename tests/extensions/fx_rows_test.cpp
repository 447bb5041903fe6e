// Base tables read, written, rewritten and deleted with their extension
// columns through the extension-row layer, as their definitions declare them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "extensions/fx_definition.h"
#include "extensions/fx_keys.h"
#include "extensions/fx_layout.h"
#include "framework/globals.h"
#include "framework/run_state.h"
#include "fx_test_env.h"
#include "table/extension_rows.h"
#include "table/rowops.h"

namespace tp {
namespace {

using tptest::AbortText;

// A base row and an x struct of table `table`, both zeroed.
struct Record {
  int table;
  std::vector<char> row;
  std::vector<char> x;
  explicit Record(int t, const char* key, int key_at = 0)
      : table(t),
        row(static_cast<size_t>(std::max(fx_definition_data(t)->disk_row, file_reclen(t))), '\0'),
        x(static_cast<size_t>(fx_x_size(*fx_definition_data(t))), '\0') {
    std::memcpy(row.data() + key_at, key, std::strlen(key));
  }
  char* At(const char* column, int ext_table = -1) {
    const int offset = fx_x_offset(table, column, ext_table);
    EXPECT_GE(offset, 0) << column;
    return x.data() + offset;
  }
  std::string Text(const char* column) { return At(column); }
  double Number(const char* column) {
    double v = 0;
    std::memcpy(&v, At(column), sizeof v);
    return v;
  }
  void Put(const char* column, const char* text) { std::strcpy(At(column), text); }
  void PutNumber(const char* column, double v) { std::memcpy(At(column), &v, sizeof v); }
  int Size() const { return static_cast<int>(row.size()); }
  int XSize() const { return static_cast<int>(x.size()); }
};

class FxRowsTest : public tptest::FxEngineTest {
 protected:
  // Writes the record's base row with the extension rows of every active
  // extension table.
  static int WriteX(Record& r) {
    file_select_ext(r.table, -1, 0);
    return file_writex(r.table, 2, -1, r.row.data(), r.x.data(), 1, r.Size(), r.XSize());
  }
  // Reads `key` with every active extension table into a fresh record.
  static Record ReadX(int table, const char* key, int lock = 0) {
    Record r(table, "");
    char buffer[64] = {};
    std::snprintf(buffer, sizeof buffer, "%s", key);
    file_select_ext(table, -1, 0);
    EXPECT_EQ(file_readx(table, 2, -1, 'D', 1, buffer, lock, r.row.data(), r.x.data(), 0, r.Size(),
                         r.XSize()),
              1)
        << key;
    return r;
  }
  // True when extension table `ext` holds a row under `key`.
  static bool HasRow(int ext, const char* key) {
    char buffer[64] = {};
    std::snprintf(buffer, sizeof buffer, "%s", key);
    std::vector<char> row(static_cast<size_t>(file_reclen(ext)));
    return file_read(ext, 1, 'D', 1, buffer, 0, row.data(), 0) != 0;
  }
};

TEST_P(FxRowsTest, ACustomerWithoutItsPartialReleaseRowReadsN) {
  Set("OP_INSTAL", "YES");
  Set("OPPARTREL", "YES");
  Record customer(18, "C001");
  ASSERT_EQ(file_write(18, 2, customer.row.data(), 1), 1);
  EXPECT_FALSE(HasRow(181, "C001"));
  EXPECT_EQ(ReadX(18, "C001").Text("partial_release"), "N");
}

TEST_P(FxRowsTest, ExtensionColumnsTravelWithTheirBaseRow) {
  Install("DA0370 DA0417");
  Set("OP_INSTAL", "YES");
  Set("OPPARTREL", "YES");
  Record customer(18, "C002");
  customer.Put("partial_release", "Y");
  customer.Put("vat_register", "R1");
  customer.Put("payment_category", "PC1");
  customer.PutNumber("maximum_value", 1250.5);
  ASSERT_EQ(WriteX(customer), 1);
  EXPECT_TRUE(HasRow(181, "C002"));
  EXPECT_TRUE(HasRow(218, "C002"));
  EXPECT_TRUE(HasRow(265, "C002"));
  EXPECT_FALSE(HasRow(199, "C002")) << "an inactive extension table gets no row";

  Record read = ReadX(18, "C002", 1);
  EXPECT_EQ(read.Text("partial_release"), "Y");
  EXPECT_EQ(read.Text("vat_register"), "R1");
  EXPECT_EQ(read.Text("payment_category"), "PC1");
  EXPECT_EQ(read.Number("maximum_value"), 1250.5);

  // Rewritten with the base row.
  read.Put("vat_register", "R2");
  file_select_ext(18, -1, 0);
  ASSERT_EQ(
      file_rewritex(18, 2, -1, read.row.data(), read.x.data(), nullptr, read.Size(), read.XSize()),
      1);
  EXPECT_EQ(ReadX(18, "C002").Text("vat_register"), "R2");

  // Deleted with the base row.
  ReadX(18, "C002", 1);
  ASSERT_EQ(file_erasex(18, 2, -1, "C002", 1), 1);
  EXPECT_FALSE(HasRow(181, "C002"));
  EXPECT_FALSE(HasRow(218, "C002"));
  EXPECT_FALSE(HasRow(265, "C002"));
}

TEST_P(FxRowsTest, WithEveryGateOffACustomerHasNoExtensionRows) {
  Record customer(18, "C003");
  customer.Put("partial_release", "Y");
  customer.Put("vat_register", "R1");
  ASSERT_EQ(WriteX(customer), 1);
  EXPECT_EQ(fx_active_count(18), 0);
  EXPECT_FALSE(HasRow(181, "C003"));
  EXPECT_FALSE(HasRow(218, "C003"));
  const Record read = ReadX(18, "C003");
  EXPECT_EQ(read.x, std::vector<char>(read.x.size(), '\0'));
}

// The extension tables in use are worked out when the run first uses the
// table and kept for the run; the next run works them out again from the
// switches as they are then.
TEST_P(FxRowsTest, ASwitchChangedDuringARunTakesEffectAtTheNextRun) {
  Record customer(18, "C005");
  ASSERT_EQ(WriteX(customer), 1);
  ASSERT_EQ(fx_active_count(18), 0);
  Set("OP_INSTAL", "YES");
  Set("OPPARTREL", "YES");
  EXPECT_EQ(fx_active_count(18), 0) << "the run keeps the layout it started with";
  EXPECT_FALSE(HasRow(181, "C005"));

  fw::end_of_run(0, false);
  EXPECT_GT(fx_active_count(18), 0) << "the next run sees the switches as they are now";
  Record again(18, "C006");
  again.Put("partial_release", "Y");
  ASSERT_EQ(WriteX(again), 1);
  EXPECT_TRUE(HasRow(181, "C006"));
  EXPECT_EQ(ReadX(18, "C006").Text("partial_release"), "Y");
}

TEST_P(FxRowsTest, AReceiptWithoutItsExtensionRowReadsRateOne) {
  Record receipt(1003, "R0001");
  ASSERT_EQ(file_write(1003, 2, receipt.row.data(), 1), 1);
  Record read = ReadX(1003, "R0001");
  EXPECT_EQ(read.Number("exch_rate"), 1.0);
  EXPECT_EQ(read.Number("loc_chq_amt"), 0.0);
  EXPECT_EQ(read.Number("loc_unaloc_amt"), 0.0);
  EXPECT_EQ(read.Number("exch_diff"), 0.0);
  EXPECT_EQ(read.Text("cshcur"), "");
  // The extension table is always active: a written receipt keeps its values.
  Record other(1003, "R0002");
  other.Put("cshcur", "USD");
  other.PutNumber("exch_rate", 1.25);
  ASSERT_EQ(WriteX(other), 1);
  read = ReadX(1003, "R0002");
  EXPECT_EQ(read.Text("cshcur"), "USD");
  EXPECT_EQ(read.Number("exch_rate"), 1.25);
}

TEST_P(FxRowsTest, NominalTransactionsShareExtensionRowsByTheirMainKey) {
  Install("DA0659");
  // Bytes 20 and 21 belong to the primary key but not to the main key, which
  // takes the first 20 characters of the text at byte 0.
  Record first(242, "JOURNAL-0001        A");
  std::memcpy(first.row.data() + 371, "REF", 3);
  first.PutNumber("txn_rate1", 1.5);
  ASSERT_EQ(WriteX(first), 1);
  Record second(242, "JOURNAL-0001        B");
  std::memcpy(second.row.data() + 371, "REF", 3);
  ASSERT_EQ(file_write(242, 2, second.row.data(), 1), 1);
  // The primary key: the posting key, the two bytes after it, the code and
  // its first tail, the group and the transaction number.
  char key[96] = {};
  std::snprintf(key, sizeof key, "%-20.20s%-2.2s%-34.34s%-10.10s%-11.11s", second.row.data(),
                second.row.data() + 20, "", "REF", "");
  Record read(242, "");
  file_select_ext(242, -1, 0);
  ASSERT_EQ(file_readx(242, 2, -1, 'D', 1, key, 0, read.row.data(), read.x.data(), 0, read.Size(),
                       read.XSize()),
            1);
  EXPECT_EQ(read.row[20], 'B');
  EXPECT_EQ(read.Number("txn_rate1"), 1.5) << "the first transaction's extension row";
  EXPECT_TRUE(HasRow(897, "JOURNAL-0001        REF                 "));
}

TEST_P(FxRowsTest, StockItemsAndArchivedItemsShareTheProjectReviewRow) {
  // stockrv.m is the extension table of both stock.m and astock.m, under the
  // same 24-character key: an archived item reads the live item's row, and
  // deleting either base row with its extension rows deletes it for both.
  Set("PR_INSTAL", "YES");
  Install("DA0558");
  Record item(8, "ITEM1");
  item.PutNumber("proj_res_qty", 5);
  item.Put("po_review", "Y");
  ASSERT_EQ(WriteX(item), 1);
  Record archived(652, "ITEM1");
  ASSERT_EQ(file_write(652, 2, archived.row.data(), 1), 1);
  EXPECT_EQ(ReadX(652, "ITEM1").Number("proj_res_qty"), 5);
  ReadX(8, "ITEM1", 1);
  ASSERT_EQ(file_erasex(8, 2, -1, "ITEM1", 1), 1);
  EXPECT_FALSE(HasRow(1153, "ITEM1"));
  const Record after = ReadX(652, "ITEM1");
  EXPECT_EQ(after.row[0], 'I') << "the archived item itself stays";
  EXPECT_EQ(ReadX(652, "ITEM1").Number("proj_res_qty"), 0)
      << "its review columns went with the item";
}

TEST_P(FxRowsTest, SalesAnalysisRowsAreAssembledFromTheirRecord) {
  Install("DA0512");
  // The record: the key fields, then the columns.
  Record record(157, "");
  auto* key = reinterpret_cast<SalesAnalysisKey*>(record.x.data());
  std::snprintf(key->part1, sizeof key->part1, "AREA");
  std::snprintf(key->part2, sizeof key->part2, "T");
  std::snprintf(key->part3, sizeof key->part3, "CODE");
  key->number = 42;
  std::snprintf(key->part5, sizeof key->part5, "SUFFIX");
  record.Put("sainvno", "INV0001");
  record.Put("saanald", "GROUPD");
  ASSERT_EQ(record.XSize(), 414);
  // The whole record with its extension columns goes through the x write.
  file_select_ext(157, -1, 0);
  ASSERT_EQ(file_writex(157, 2, -1, nullptr, record.x.data(), 1, 0, 0), 1);

  // The stored row: the key text, then the columns from byte 43.
  std::vector<char> row(static_cast<size_t>(file_reclen(157)));
  char text[64] = "AREA    T CODE                000042SUFFIX";
  const int handle = fw::dbi_open((std::string(FilePrefix(157)) + "opsadet.m").c_str(), 0);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(fw::dbi_read(handle, 1, text, 1, 0, row.data(), static_cast<int>(row.size())), 1);
  fw::dbi_close(handle);
  EXPECT_EQ(std::string(row.data(), 42), "AREA    T CODE                000042SUFFIX");
  EXPECT_EQ(std::string(row.data() + 43), "INV0001");
  EXPECT_TRUE(HasRow(511, "AREA    T CODE                000042SUFFIX"));

  // Read back by the key its keys function builds from the record.
  Record back(157, "");
  std::memcpy(back.x.data(), key, sizeof *key);
  file_select_ext(157, -1, 0);
  ASSERT_EQ(file_readx(157, 1, -1, 'D', 1, nullptr, 0, nullptr, back.x.data(), 0, 0, 0), 1);
  EXPECT_EQ(reinterpret_cast<SalesAnalysisKey*>(back.x.data())->number, 42);
  EXPECT_EQ(back.Text("sainvno"), "INV0001");
  EXPECT_EQ(back.Text("saanald"), "GROUPD");
  EXPECT_EQ(AbortText([&] { file_read(157, 1, 'D', 2, nullptr, 0, back.x.data(), 0); }),
            "Invalid index for KeysSAD");
}

TEST_P(FxRowsTest, ConversionAuditRowsKeepTheirWholeValueText) {
  struct Audit {
    CurrencyAuditKey key;
    char columns[320 - 206];
  } record{};
  ASSERT_EQ(static_cast<int>(sizeof(Audit)), fx_x_size(*fx_definition_data(927)));
  std::snprintf(record.key.field1, sizeof record.key.field1, "A");
  std::snprintf(record.key.field4, sizeof record.key.field4, "plitem");
  std::string value;
  for (int i = 0; i < 120; ++i) value += static_cast<char>('a' + i % 26);
  std::snprintf(record.key.value, sizeof record.key.value, "%s", value.c_str());
  std::snprintf(record.columns + 2 + 2, 21, "OLD");  // orig_code
  ASSERT_EQ(file_write(927, 2, &record, 1), 1);
  Audit back{};
  back.key = record.key;
  std::memset(back.key.value, 0, sizeof back.key.value);
  ASSERT_EQ(file_read(927, 1, 'D', 1, nullptr, 0, &back, 0), 1);
  EXPECT_EQ(std::string(back.key.value), value);
  EXPECT_STREQ(back.columns + 4, "OLD");
}

TEST_P(FxRowsTest, RowkeyTablesWithoutKeysFunctionNeedAKeyText) {
  for (int table : {335, 354, 139, 1025, 1021}) {
    std::vector<char> record(static_cast<size_t>(fx_x_size(*fx_definition_data(table))));
    EXPECT_EQ(AbortText([&] { file_read(table, 1, 'D', 1, nullptr, 0, record.data(), 0); }),
              "Read with ROWKEY but no keysfunc")
        << FileName(table);
  }
}

TEST_P(FxRowsTest, ProjectTransactionsMoveTheirRowWithEverySwitchOff) {
  // prtr.m's 20 row columns cover its whole row from byte 0: the x struct
  // carries the row, and its extension fields stay zero.
  Record transaction(354, "");
  transaction.Put("prtrkey_string", "T0001");
  transaction.Put("description", "Site visit");
  transaction.PutNumber("amount", 99.5);
  transaction.Put("recomkey", "ignored");  // prtrr.m is not active
  ASSERT_EQ(file_write(354, 2, transaction.x.data(), 1), 1);
  Record back(354, "");
  char key[80] = "T0001";
  ASSERT_EQ(file_read(354, 1, 'D', 1, key, 0, back.x.data(), 0), 1);
  EXPECT_EQ(back.Text("prtrkey_string"), "T0001");
  EXPECT_EQ(back.Text("description"), "Site visit");
  EXPECT_EQ(back.Number("amount"), 99.5);
  EXPECT_EQ(back.Text("recomkey"), "");
  EXPECT_EQ(std::vector<char>(back.x.begin() + 325, back.x.end()),
            std::vector<char>(back.x.size() - 325, '\0'));
}

INSTANTIATE_TEST_SUITE_P(Engines, FxRowsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
