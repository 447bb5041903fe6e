// The cash-batch row layouts: the converters, the wrappers on both row
// layouts and both engines, and the sales-ledger cash-header mirror.
#include "table/cash_layouts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "extensions/fx_layout.h"
#include "extensions/fx_tables.h"
#include "fixtures/company.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table_test_env.h"

namespace tp {
namespace {

using tptest::Engine;

// A full row with a recognisable byte everywhere, and texts (with their
// terminator, zero bytes after it) in the fields the converters copy one by
// one.
std::vector<char> PatternRow(int length, const std::vector<std::pair<int, int>>& texts) {
  // The bytes run from 1 to 200 and start again, so none is zero and a stretch that comes back
  // cleared differs from what went in. Half of each text is letters and the rest zero, for
  // instance four letters in a width of 9, because a copy that stops at the terminator would not
  // bring back other bytes behind it.
  std::vector<char> row(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) row[static_cast<size_t>(i)] = static_cast<char>(1 + i % 200);
  for (auto [offset, width] : texts) {
    std::memset(row.data() + offset, 0, static_cast<size_t>(width));
    std::memset(row.data() + offset, 'T', static_cast<size_t>(width / 2));
  }
  return row;
}

struct ConvCase {
  const char* name;
  int full_length;
  int sql_length;
  std::vector<std::pair<int, int>> texts;  // copied field by field
  std::vector<std::pair<int, int>> lost;   // stretches that come back zero
  // The first argument is the direction: 1 fills the SQL row from the full row, 0 goes back. The
  // SQL row is the second argument and the full row the third in both directions.
  void (*conv)(int, char*, char*);
};

TEST(CashConvTest, FullToSqlAndBackKeepsEverythingButTheStretchNotCarried) {
  // The first lost stretch ends where the first text begins: 908 + 558 = 1466 for purchase cash
  // and 909 + 558 = 1467 for sales cash. Sales cash also loses the 128 bytes after its last text,
  // which ends at 1807 + 17 = 1824.
  const ConvCase cases[] = {
      {"plcash", plcash::kFullLength, plcash::kSqlLength,
       {{1466, 4}, {1470, 9}, {1479, 3}, {1482, 5}, {1797, 17}}, {{908, 558}}, plcash_conv},
      {"slcash", slcash::kFullLength, slcash::kSqlLength,
       {{1467, 4}, {1471, 9}, {1480, 3}, {1483, 5}, {1807, 17}},
       {{909, 558}, {1824, 128}}, slcash_conv},
  };
  for (const ConvCase& c : cases) {
    std::vector<char> full = PatternRow(c.full_length, c.texts);
    // The targets start full of 'x' so that a byte the converter leaves unset shows up as a
    // difference. The lost stretches must come back as zero, not as whatever the buffer held.
    std::vector<char> sql(static_cast<size_t>(c.sql_length), 'x');
    c.conv(1, sql.data(), full.data());
    std::vector<char> back(static_cast<size_t>(c.full_length), 'x');
    c.conv(0, sql.data(), back.data());
    std::vector<char> expected = full;
    for (auto [offset, width] : c.lost) std::memset(expected.data() + offset, 0, static_cast<size_t>(width));
    for (int i = 0; i < c.full_length; ++i) {
      // The fatal form stops at the first differing byte, which names the offset and avoids a
      // failure for each byte after a shifted field.
      ASSERT_EQ(back[static_cast<size_t>(i)], expected[static_cast<size_t>(i)])
          << c.name << " byte " << i;
    }
  }
}

TEST(CashConvTest, TextsStopAtTheirTerminatorAndNeverPassTheirWidth) {
  std::vector<char> full(plcash::kFullLength, 'Z');  // no terminators at all
  std::vector<char> sql(plcash::kSqlLength);
  plcash_conv(1, sql.data(), full.data());
  // The effective date (9 wide at SQL 912) is followed by the period at 921:
  // the unterminated text stops at its width.
  EXPECT_EQ(std::string(sql.data() + 912, 9), std::string(9, 'Z'));
  // The eight characters of the date and the terminator fill the nine bytes of the field, and the
  // two Q's fall into what follows it. memcpy with a length of 11 is needed because a string copy
  // would stop at the zero.
  std::memcpy(full.data() + plcash::kEffDate, "01/02/26\0QQ", 11);
  plcash_conv(1, sql.data(), full.data());
  EXPECT_EQ(sql[912 + 8], '\0');
  std::vector<char> back(plcash::kFullLength);
  plcash_conv(0, sql.data(), back.data());
  EXPECT_STREQ(back.data() + plcash::kEffDate, "01/02/26");
}

TEST(CashConvTest, CashHeaderFromASalesLedgerRow) {
  std::vector<char> row(slcash::kFullLength, '\0');
  // The key is 6 + 8 + 10 characters, a slash and a three-digit line, 28 in all. The header takes
  // the first 24, so the rows of one receipt that differ in the line share one header key.
  std::memcpy(row.data(), "SC0001CUST0001SC0001    /001", 28);
  std::memcpy(row.data() + 30, "01/02/26", 8);
  std::memcpy(row.data() + 44, "Customer", 8);
  double value = 12.5;
  std::memcpy(row.data() + 106, &value, 8);
  row[908] = 'q';
  std::memcpy(row.data() + 1807, "posted text", 11);
  char header[slcashh::kLength];
  slcashh_build(row.data(), header);
  EXPECT_EQ(std::string(header, 24), "SC0001CUST0001SC0001    ");
  // Bytes that the sales row does not supply hold the character '0', not a zero byte. A copied
  // text brings its own terminator and the filler continues after it.
  EXPECT_EQ(header[24], '0');
  EXPECT_EQ(std::string(header + 125, 8), "00000000");
  // The literal is split because "\00" in one piece would be read as a single octal escape. The
  // ten bytes are the date, its terminator and one filler character.
  EXPECT_EQ(std::string(header + 25, 10), std::string("01/02/26\0" "0", 10));
  EXPECT_EQ(std::string(header + 39, 10), std::string("Customer\0" "0", 10));
  // Date, name and value all lie five bytes earlier in the header than in the row, here 106 - 5 =
  // 101. That offset is not aligned for a double, so the value is copied out before it is
  // compared.
  double copied;
  std::memcpy(&copied, header + 101, 8);
  EXPECT_EQ(copied, 12.5);
  EXPECT_EQ(header[221], 'q');
  EXPECT_STREQ(header + 252, "posted text");
}

// ---- Stored rows, per engine and row layout

class CashStoreTest : public ::testing::TestWithParam<std::tuple<Engine, const char*>> {
 protected:
  // An engine that is not available skips the test instead of failing it. TearDown still runs
  // after a skip or a failed setup, which is why it checks the company before using it.
  void SetUp() override {
    company_ = std::make_unique<tptest::TestCompany>(std::get<0>(GetParam()), "",
                                                     std::get<1>(GetParam()));
    if (company_->skipped()) GTEST_SKIP() << company_->error();
    ASSERT_TRUE(company_->ok()) << company_->error();
    *fw::Geterrcode() = 0;
  }
  void TearDown() override {
    // The feature list lives in the environment of the process, so it would carry over into the
    // next test. The run is ended while the company still exists, and the company is released
    // last.
    unsetenv("TALLYPORT_FEATURES");
    if (company_ && company_->ok()) tptest::EndRun();
    company_.reset();
  }
  // Builds the path from the directory key and the file name and opens it for update. The callers
  // take a negative result as a failed open and close the handle themselves.
  int Open(const char* dir_key, const char* file) {
    return AOpen(fw::evalpath(syskey_val(dir_key, "00"), file).c_str(), nullptr, fw::kOpenUpdate,
                 nullptr, 0, 0);
  }
  std::unique_ptr<tptest::TestCompany> company_;
};

// Builds a full purchase-cash row whose slots all differ, so that an exchange of two slots is
// noticed. Slot 3, for example, has the reference "INV003", the amount 3.25 and the second amount
// -3. Bytes not set here are zero, and the text fields keep their terminators.
std::vector<char> PlRow(const char* key) {
  std::vector<char> row(plcash::kFullLength, '\0');
  std::snprintf(row.data(), 30, "%s", key);
  std::strcpy(row.data() + plcash::kBank, "01");
  for (int s = 0; s < plcash::kSlots; ++s) {
    std::snprintf(row.data() + plcash::kAllocRef + 12 * s, 12, "INV%03d", s);
    double v = s + 0.25;
    std::memcpy(row.data() + plcash::kAllocAmount + 8 * s, &v, 8);
    std::strcpy(row.data() + plcash::kAllocFlag + 2 * s, "n");
    std::strcpy(row.data() + plcash::kAllocUsed + 2 * s, "u");
    // The sign is applied to the integer, so slot 0 gives plain zero and not negative zero, whose
    // bytes would differ.
    double w = -s;
    std::memcpy(row.data() + plcash::kAllocAmount2 + 8 * s, &w, 8);
  }
  std::strcpy(row.data() + plcash::kPostFlag, "N");
  std::strcpy(row.data() + plcash::kEffDate, "15/01/26");
  std::strcpy(row.data() + plcash::kPeriod, "01");
  std::strcpy(row.data() + plcash::kYear, "2026");
  // Sixteen characters and the terminator make 17 bytes, the longest text that the field carries
  // whole.
  std::strcpy(row.data() + plcash::kPostText, "sixteen chars ok");
  return row;
}

TEST_P(CashStoreTest, PurchaseCashRowWithExtensionRecordSurvivesWriteAndRead) {
  // The rate and multi-currency extension tables are in use.
  setenv("TALLYPORT_FEATURES", "DA0659 DA0813", 1);
  int h = Open("PLFILESDD", "plcash.m");
  ASSERT_GE(h, 0);
  std::vector<char> row = PlRow("PC0001SUPP0001PC0001    /001");
  // The extension record as the table's extension definition lays it out.
  int rate1 = -1, op1 = -1, alloc = -1;
  // The offsets come from the extension definition and not from constants, so the test follows a
  // change of the layout. A column that is missing leaves its -1 and is caught by the assertion
  // after the loop.
  for (const FxColumnPlace& p : fx_column_places(*fx_definition_data(plcash::kTable))) {
    std::string name = p.column->name;
    if (name == "exrate1") rate1 = p.x_offset;
    if (name == "exop1") op1 = p.x_offset;
    if (name == "alloc_trn") alloc = p.x_offset;
  }
  ASSERT_TRUE(rate1 >= 0 && op1 >= 0 && alloc >= 0);
  std::vector<char> x(plcash::kExtLength, '\0');
  double rate = 1.5;
  std::memcpy(x.data() + rate1, &rate, 8);
  std::strcpy(x.data() + op1, "*");
  // The allocation column is a row of doubles, and index 30 starts 240 bytes into it. Checking a
  // late element shows that more than the start of the array is stored.
  std::memcpy(x.data() + alloc + 8 * 30, &rate, 8);
  fw::dbi_beginx();
  plcash_sql_writex(h, row.data(), x.data());
  ASSERT_GE(*fw::Geterrcode(), 0);
  fw::dbi_commitx();

  std::vector<char> back(plcash::kFullLength, 'x');
  std::vector<char> xb(plcash::kExtLength, 'x');
  char key[64] = "PC0001SUPP0001PC0001    /001";
  plcash_sql_readx(h, key, 0, back.data(), xb.data());
  ASSERT_GE(*fw::Geterrcode(), 0);
  for (int i = 0; i < plcash::kFullLength; ++i) {
    // This stretch does not survive the SQL layout, so it is left out of the comparison for both
    // layouts. Everything before and after it must match byte for byte.
    if (i >= plcash::kNotCarried && i < plcash::kCode3) continue;
    ASSERT_EQ(back[static_cast<size_t>(i)], row[static_cast<size_t>(i)]) << "byte " << i;
  }
  double r;
  std::memcpy(&r, xb.data() + rate1, 8);
  EXPECT_EQ(r, 1.5);
  std::memcpy(&r, xb.data() + alloc + 8 * 30, 8);
  EXPECT_EQ(r, 1.5);
  EXPECT_STREQ(xb.data() + op1, "*");

  // A missing row leaves the caller's row as it was.
  std::vector<char> untouched(plcash::kFullLength, 'q');
  char missing[64] = "PC0009";
  plcash_sql_read(h, missing, 0, untouched.data());
  EXPECT_LT(*fw::Geterrcode(), 0);
  EXPECT_EQ(untouched[0], 'q');

  // The next row of a batch, and the end of it.
  char start[64];
  // The start key is the six-character batch and 22 blanks, 28 in all, which sorts before the rows
  // of that batch.
  std::snprintf(start, sizeof start, "%-6.6s%-22.22s", "PC0001", "");
  // The read without a buffer only sets the position. No row has exactly this key, so its status
  // is not checked, and the following call must move on to the first row of the batch.
  ARead(h, fw::kReadDirect, start, 1, 0, nullptr, 0);
  plcash_sql_read_next(h, start, 0, back.data());
  ASSERT_GE(*fw::Geterrcode(), 0);
  EXPECT_EQ(std::string(back.data(), 28), "PC0001SUPP0001PC0001    /001");
  fw::dbi_close(h);
}

TEST_P(CashStoreTest, SalesCashFirstRowsAreMirroredWithDA0848) {
  // The feature has to be set before the files are opened and written. With it, a sales-cash row
  // gets a header when its line is 001 and it is not a refund: /002 fails the first condition, and
  // the row written to the refund file fails the second.
  setenv("TALLYPORT_FEATURES", "DA0848", 1);
  int h = Open("SLFILESDD", "slcash.m");
  ASSERT_GE(h, 0);
  struct Case {
    const char* key;
    int refund;
    bool mirrored;
  };
  const Case cases[] = {
      {"SC0001CUST0001SC0001    /001", 0, true},
      {"SC0003CUST0001SC0003    /002", 0, false},
      {"SC0002CUST0001SC0002    /001", 1, false},
  };
  int refunds = Open("SLFILESDD", "slrefd.m");
  ASSERT_GE(refunds, 0);
  for (const Case& c : cases) {
    std::vector<char> row(slcash::kFullLength, '\0');
    std::snprintf(row.data(), 30, "%s", c.key);
    std::strcpy(row.data() + 44, "First name");
    fw::dbi_beginx();
    slcash_sql_writex(c.refund ? refunds : h, row.data(), nullptr, c.refund);
    // The status is read straight after the write, because the commit may change the error cell.
    EXPECT_GE(*fw::Geterrcode(), 0) << c.key;
    fw::dbi_commitx();
    int hh = file_handle(slcashh::kTable, 1);
    char key[32];
    // The header is looked up by the first 24 characters of the row key, without the slash and
    // line number.
    std::snprintf(key, sizeof key, "%.24s", c.key);
    char header[slcashh::kLength];
    bool found = ARead(hh, fw::kReadDirect, key, 1, 0, header, slcashh::kLength) >= 0;
    EXPECT_EQ(found, c.mirrored) << c.key;
  }
  // Rewriting the first row replaces its header; a failed write leaves the
  // header alone and its status in the error cell.
  char key[64] = "SC0001CUST0001SC0001    /001";
  std::vector<char> row(slcash::kFullLength, '\0');
  fw::dbi_beginx();
  // The row is read first so that the rewrite applies to the current row of the handle, and both
  // happen in the same transaction.
  slcash_sql_readx(h, key, 1, row.data(), nullptr, 0);
  ASSERT_GE(*fw::Geterrcode(), 0);
  std::strcpy(row.data() + 44, "Second name");
  slcash_sql_rewritex(h, row.data(), nullptr, 0);
  EXPECT_GE(*fw::Geterrcode(), 0);
  std::strcpy(row.data() + 44, "Third name");
  // The key exists already, so the status must be -3. The new name differs from the rewritten one
  // so that a header replaced in spite of the failure would be seen.
  slcash_sql_writex(h, row.data(), nullptr, 0);  // duplicate key
  EXPECT_EQ(*fw::Geterrcode(), -3);
  // The commit comes after the failed write and must still keep the rewrite made before it, so the
  // header shows "Second name" on both engines.
  fw::dbi_commitx();
  char hkey[32] = "SC0001CUST0001SC0001    ";
  char header[slcashh::kLength];
  ASSERT_GE(ARead(file_handle(slcashh::kTable, 1), fw::kReadDirect, hkey, 1, 0, header,
                  slcashh::kLength),
            0);
  EXPECT_STREQ(header + 39, "Second name");
  fw::dbi_close(h);
  fw::dbi_close(refunds);
}

// Two engines and two layouts give four variants of each test above. The generator names them by
// engine and layout, joined by an underscore, since test names may not contain other punctuation.
INSTANTIATE_TEST_SUITE_P(
    EnginesAndLayouts, CashStoreTest,
    ::testing::Combine(::testing::Values(Engine::kSqlite, Engine::kPostgres),
                       ::testing::Values("sql", "native")),
    [](const ::testing::TestParamInfo<std::tuple<Engine, const char*>>& info) {
      return std::string(tptest::EngineName(std::get<0>(info.param))) + "_" +
             std::get<1>(info.param);
    });

}  // namespace
}  // namespace tp
