// The stock audit trail in its single and split layouts, and the switch-over
// between them.
#include "salesdocs/stock_audit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "extensions/fx_definition.h"
#include "extensions/fx_test_env.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "table/catalogue.h"
#include "table/extension_rows.h"
#include "table/rowops.h"

namespace tp {
namespace {

using tptest::AbortText;

// A whole record under `key`, every other byte patterned by `seed`.
std::vector<char> Record(const char* key, int seed) {
  std::vector<char> r(kStockAuditRecord);
  // The pattern runs from 1 to 251 and so holds no null byte: with seed 3, byte 0 is 4 and byte 12
  // is (84 + 3) % 251 + 1 = 88. A byte that an operation drops or leaves at zero therefore shows
  // up in a comparison of whole records.
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>((i * 7 + seed) % 251 + 1);
  // The key area is cleared before the text goes in, because the text is copied without its
  // terminator. A ten-character key leaves two null bytes of the twelve; a key longer than the
  // area would run into the patterned bytes.
  std::memset(r.data(), 0, kStockAuditKey);
  std::memcpy(r.data(), key, std::strlen(key));
  return r;
}

// An extension buffer: txntime, then stauds.m's columns.
std::vector<char> Extension(const char* time, char status) {
  std::vector<char> x(kStockAuditExtension, '\0');
  std::strcpy(x.data(), time);
  // The time text has the first 11 bytes to itself and the status columns take the ten after them,
  // so the eight characters of "10:15:00" end in nulls and not in a status.
  std::memset(x.data() + 11, status, 10);
  return x;
}

class StockAuditTest : public tptest::FxEngineTest {
 protected:
  void SetUp() override {
    tptest::FxEngineTest::SetUp();
    // A skip in the base class returns only from the base's own SetUp, so this one has to leave by
    // itself before it installs anything.
    if (IsSkipped()) return;
    Install("DA0526");
  }
  // Ends the run, so that the next one reads the layout afresh.
  static void NewRun() { tptest::EndRun(); }
  // File names are appended to this prefix as they stand, with no separator put between.
  static std::string Directory() { return FilePrefix(kStockAuditTable); }
  static int Open() { return st_audit_open(Directory().c_str(), 1); }
  // Switches the company to the split layout and starts a new run.
  void Convert() {
    // A fatal assertion in a helper ends the helper only. When the switch-over fails, the calling
    // test still goes on, in the layout it had.
    ASSERT_EQ(st_audit_convert(Directory().c_str()), 0);
    // The layout is read once per run, so without a new run the tests would go on working in the
    // single layout after the switch-over.
    NewRun();
    ASSERT_EQ(st_audit_converted(), 1);
  }
  // The row of table `file` in the stock directory under `key`, "" when none.
  static std::string RowOf(const char* file, const char* key, int length) {
    // The row is read through a handle of its own, past st_audit_op, so that the tests see what is
    // really stored in each table. A table that can't be opened and a row that isn't there both
    // give "".
    const int handle = fw::dbi_open((Directory() + file).c_str(), 0);
    if (handle < 0) return "";
    std::vector<char> row(static_cast<size_t>(length));
    // The array starts as nulls, which pads a short key in the same way as Record does.
    char k[kStockAuditKey + 1] = {};
    std::memcpy(k, key, std::strlen(key));
    const int found = fw::dbi_read(handle, 1, k, 1, 0, row.data(), length);
    fw::dbi_close(handle);
    // The string is built with the row's length, since the rows contain null bytes and a plain C
    // string would stop at the first of them.
    return found ? std::string(row.data(), row.size()) : "";
  }
};

TEST_P(StockAuditTest, TheSwitchIsReadOncePerRun) {
  EXPECT_EQ(st_audit_converted(), 0);
  // The layout has already been asked for in this run, so the new key value must not show until
  // the next one.
  Set("STAUDITNT", "CONVERTED");
  EXPECT_EQ(st_audit_converted(), 0) << "kept for the run";
  NewRun();
  EXPECT_EQ(st_audit_converted(), 1);
  Set("STAUDITNT", "CONVERTED ");
  NewRun();
  EXPECT_EQ(st_audit_converted(), 1) << "trailing blanks are not part of the value";
  // The value is compared with its case: lower case counts as not converted.
  Set("STAUDITNT", "converted");
  NewRun();
  EXPECT_EQ(st_audit_converted(), 0);
}

TEST_P(StockAuditTest, TheFamilysDiskRowFollowsTheLayout) {
  for (int table : {64, 648, 859, 880}) {
    FxContext context;
    context.table = table;
    FXDefinition(table, &context);
    // 2914 is the whole record, which is the 1902 bytes of the header and the 1012 bytes that move
    // to the second table.
    EXPECT_EQ(context.main_length, 2914) << table;
  }
  Set("STAUDITNT", "CONVERTED");
  NewRun();
  for (int table : {64, 648, 859, 880}) {
    FxContext context;
    context.table = table;
    FXDefinition(table, &context);
    EXPECT_EQ(context.main_length, 1902) << table;
    // The main length is the same for the four tables, but the extension size is not: 64 and 648
    // have 401 bytes, 859 and 880 have 11.
    EXPECT_EQ(context.x_size, table == 64 || table == 648 ? 401 : 11) << table;
  }
}

TEST_P(StockAuditTest, SingleLayoutKeepsWholeRecordsInOneTable) {
  const int handle = Open();
  ASSERT_GE(handle, 0);
  std::vector<char> record = Record("A000000001", 3);
  std::vector<char> x = Extension("10:15:00", 'P');
  EXPECT_GE(st_audit_op(kStockAuditWriteX, handle, nullptr, 0, record.data(), x.data()), 0);
  EXPECT_EQ(RowOf("stkaud.m", "A000000001", kStockAuditRecord),
            std::string(record.data(), record.size()));

  std::vector<char> back(kStockAuditRecord);
  std::vector<char> back_x(kStockAuditExtension);
  char key[kStockAuditKey + 1] = "A000000001";
  EXPECT_GE(st_audit_op(kStockAuditReadX, handle, key, 0, back.data(), back_x.data()), 0);
  EXPECT_EQ(back, record);
  EXPECT_EQ(back_x, x);

  // Rewritten with its extension rows, then deleted with its time row.
  record[500] = 'Z';
  x[0] = '2';
  // The fourth argument is 1 in the reads that prepare a rewrite or a delete, and 0 where the
  // record is only looked at. Keep such a read directly before the change it serves.
  ASSERT_GE(st_audit_op(kStockAuditReadX, handle, key, 1, back.data(), back_x.data()), 0);
  EXPECT_GE(st_audit_op(kStockAuditRewriteX, handle, key, 0, record.data(), x.data()), 0);
  ASSERT_GE(st_audit_op(kStockAuditReadX, handle, key, 1, back.data(), back_x.data()), 0);
  EXPECT_EQ(back, record);
  EXPECT_EQ(back_x[0], '2');
  EXPECT_GE(st_audit_op(kStockAuditDeleteX, handle, key, 0, nullptr, nullptr), 0);
  EXPECT_EQ(RowOf("stkaud.m", "A000000001", kStockAuditRecord), "");
  // -2 is the status for a record that isn't there.
  EXPECT_EQ(st_audit_op(kStockAuditRead, handle, key, 0, back.data(), nullptr), -2);
  fw::dbi_close(handle);
}

TEST_P(StockAuditTest, SplitLayoutWritesTwoHalvesAndReadsTheWholeRecord) {
  Convert();
  const int handle = Open();
  ASSERT_GE(handle, 0);
  std::vector<char> record = Record("B000000001", 5);
  std::vector<char> x = Extension("11:00:00", 'C');
  EXPECT_GE(st_audit_op(kStockAuditWriteX, handle, nullptr, 0, record.data(), x.data()), 0);
  // The halves: the first 1902 bytes, and the key with the other 1012.
  EXPECT_EQ(RowOf("stkaudh.m", "B000000001", kStockAuditHeader),
            std::string(record.data(), kStockAuditHeader));
  const std::string second = RowOf("stkauds.m", "B000000001", kStockAuditSecond);
  ASSERT_EQ(second.size(), static_cast<size_t>(kStockAuditSecond));
  // The second half starts with its own copy of the twelve key bytes, padding included, so it can
  // be found without the header: 12 + 1012 = 1024 bytes in all.
  EXPECT_EQ(second.substr(0, 12), std::string("B000000001\0\0", 12));
  EXPECT_EQ(second.substr(12), std::string(record.data() + 1902, 1012));
  // The old table gets nothing in the split layout; the whole record exists only as its two
  // halves.
  EXPECT_EQ(RowOf("stkaud.m", "B000000001", kStockAuditRecord), "");

  // Both kinds of read must put the same record together. The extension is compared for the
  // extended read alone.
  for (int operation : {kStockAuditReadX, kStockAuditRead}) {
    std::vector<char> back(kStockAuditRecord);
    std::vector<char> back_x(kStockAuditExtension);
    char key[kStockAuditKey + 1] = "B000000001";
    EXPECT_GE(st_audit_op(operation, handle, key, 0, back.data(), back_x.data()), 0) << operation;
    EXPECT_EQ(back, record) << operation;
    if (operation == kStockAuditReadX) {
      EXPECT_EQ(back_x, x);
    }
  }
  fw::dbi_close(handle);
}

TEST_P(StockAuditTest, SplitReadOfAHeaderWithoutItsSecondHalfIsMissing) {
  Convert();
  const int handle = Open();
  // This key sorts directly before the damaged one, so that a read of the next record from here
  // arrives at the header without a second half.
  std::vector<char> whole = Record("C000000000", 7);
  ASSERT_GE(st_audit_op(kStockAuditWrite, handle, nullptr, 0, whole.data(), nullptr), 0);
  std::vector<char> record = Record("C000000001", 1);
  ASSERT_GE(st_audit_op(kStockAuditWrite, handle, nullptr, 0, record.data(), nullptr), 0);
  // Lose the second half.
  char key[kStockAuditKey + 1] = "C000000001";
  const int second = fw::dbi_open((Directory() + "stkauds.m").c_str(), 1);
  // The erase takes no key and acts on the row just read, so this read has to come first. No
  // buffer is passed because the contents don't matter.
  ASSERT_EQ(fw::dbi_read(second, 1, key, 1, 1, nullptr, 0), 1);
  ASSERT_EQ(fw::dbi_erase(second), 1);
  fw::dbi_close(second);

  for (int operation : {kStockAuditRead, kStockAuditReadX, kStockAuditNext}) {
    // Both buffers are filled with a marker, which shows whether a failed read has copied the half
    // it did find.
    std::vector<char> back(kStockAuditRecord, 'u');
    std::vector<char> back_x(kStockAuditExtension, 'u');
    char k[kStockAuditKey + 1] = "C000000001";
    if (operation == kStockAuditNext) {
      // Positioned on the whole record before it.
      std::vector<char> first(kStockAuditRecord);
      char before[kStockAuditKey + 1] = "C000000000";
      // Reading the whole record sets the position on the handle. Reading by key in the earlier
      // rounds would otherwise decide where the next record is looked for.
      ASSERT_GE(st_audit_op(kStockAuditRead, handle, before, 0, first.data(), nullptr), 0);
      EXPECT_EQ(first, whole);
    }
    EXPECT_EQ(st_audit_op(operation, handle, k, 0, back.data(), back_x.data()), -2) << operation;
    // The status is also left in the framework's error code, not only returned.
    EXPECT_EQ(*fw::Geterrcode(), -2);
    EXPECT_EQ(back, std::vector<char>(kStockAuditRecord, 'u')) << "the record is untouched";
    EXPECT_EQ(back_x, std::vector<char>(kStockAuditExtension, 'u'));
  }
  // A header that is not there: the first half's status, nothing read.
  std::vector<char> back(kStockAuditRecord, 'u');
  char missing[kStockAuditKey + 1] = "Z999999999";
  EXPECT_EQ(st_audit_op(kStockAuditRead, handle, missing, 0, back.data(), nullptr), -2);
  EXPECT_EQ(back, std::vector<char>(kStockAuditRecord, 'u'));
  fw::dbi_close(handle);
}

TEST_P(StockAuditTest, SplitRewriteAndDeleteActOnBothHalves) {
  Convert();
  const int handle = Open();
  std::vector<char> record = Record("D000000001", 9);
  std::vector<char> x = Extension("12:00:00", 'C');
  ASSERT_GE(st_audit_op(kStockAuditWriteX, handle, nullptr, 0, record.data(), x.data()), 0);
  std::vector<char> back(kStockAuditRecord);
  std::vector<char> back_x(kStockAuditExtension);
  char key[kStockAuditKey + 1] = "D000000001";
  ASSERT_GE(st_audit_op(kStockAuditReadX, handle, key, 1, back.data(), back_x.data()), 0);
  record[100] = 'h';   // in the header
  // Byte 2900 lies in the second half at 2900 - 1902 + 12 = 1010, after the repeated key.
  record[2900] = 's';  // in the second half
  EXPECT_GE(st_audit_op(kStockAuditRewriteX, handle, key, 0, record.data(), x.data()), 0);
  ASSERT_GE(st_audit_op(kStockAuditReadX, handle, key, 1, back.data(), back_x.data()), 0);
  EXPECT_EQ(back, record);

  EXPECT_GE(st_audit_op(kStockAuditDeleteX, handle, key, 0, nullptr, nullptr), 0);
  EXPECT_EQ(RowOf("stkaudh.m", "D000000001", kStockAuditHeader), "");
  EXPECT_EQ(RowOf("stkauds.m", "D000000001", kStockAuditSecond), "");
  // The extended delete must also take away the row that table 518 keeps under the same key.
  EXPECT_FALSE(file_read(518, 1, 'D', 1, key, 0, back.data(), 0));
  fw::dbi_close(handle);
}

// A header half the table refuses (here a duplicate key) ends the write
// with its status, and no second half is written on its own.
TEST_P(StockAuditTest, SplitWriteOfARefusedHeaderWritesNoSecondHalf) {
  Convert();
  const int handle = Open();
  std::vector<char> record = Record("E000000001", 3);
  ASSERT_GE(st_audit_op(kStockAuditWrite, handle, nullptr, 0, record.data(), nullptr), 0);
  // Lose the second half: a second write of the key meets the header only.
  char key[kStockAuditKey + 1] = "E000000001";
  const int second = fw::dbi_open((Directory() + "stkauds.m").c_str(), 1);
  ASSERT_EQ(fw::dbi_read(second, 1, key, 1, 1, nullptr, 0), 1);
  ASSERT_EQ(fw::dbi_erase(second), 1);
  fw::dbi_close(second);
  // The other seed gives different contents under the same key, so the header check below can tell
  // the first write's row from the refused one's.
  std::vector<char> other = Record("E000000001", 4);
  // A duplicate key gives -3, distinct from the -2 of a missing record.
  EXPECT_EQ(st_audit_op(kStockAuditWrite, handle, nullptr, 0, other.data(), nullptr), -3);
  EXPECT_EQ(RowOf("stkauds.m", "E000000001", kStockAuditSecond), "");
  EXPECT_EQ(RowOf("stkaudh.m", "E000000001", kStockAuditHeader),
            std::string(record.data(), kStockAuditHeader));
  fw::dbi_close(handle);
}

TEST_P(StockAuditTest, SwitchingOverKeepsWhatExists) {
  // A split table that already holds a row keeps it.
  const std::string header = Directory() + "stkaudh.m";
  // The header table is created and filled before the switch-over, which must then accept it as it
  // is and create only the table that is lacking.
  ASSERT_EQ(fw::dbi_gencreate(header.c_str(), "st_audit_trail_h", kStockAuditHeader), 0);
  std::vector<char> record = Record("E000000001", 2);
  const int h = fw::dbi_open(header.c_str(), 1);
  ASSERT_EQ(fw::dbi_write(h, record.data(), kStockAuditHeader), 1);
  fw::dbi_close(h);
  // The key exists with another value, so the switch-over has to rewrite it and not just add it.
  Set("STAUDITNT", "NO");

  EXPECT_EQ(st_audit_convert(Directory().c_str()), 0);
  EXPECT_EQ(RowOf("stkaudh.m", "E000000001", kStockAuditHeader),
            std::string(record.data(), kStockAuditHeader));
  EXPECT_STREQ(fw::syskey("STAUDITNT", 1), "CONVERTED") << "an existing key is rewritten";
  const int sysdir = fw::dbi_open("sysdir.m", 0);
  char name[13] = "STAUDITNT   ";
  char row[96];
  ASSERT_EQ(fw::dbi_read(sysdir, 1, name, 1, 0, row, 96), 1);
  fw::dbi_close(sysdir);
  std::string description = fw::fmsg("audit_key_desc", nullptr);
  // The description is stored from byte 44, blank-padded to 50 characters, so the message text is
  // brought to that width before the comparison.
  description.resize(50, ' ');
  EXPECT_EQ(std::string(row + 44), description);

  // Once converted, a second switch-over changes nothing.
  std::vector<char> second(kStockAuditSecond, '\0');
  std::memcpy(second.data(), "E000000001", 10);
  const int s = fw::dbi_open((Directory() + "stkauds.m").c_str(), 1);
  ASSERT_GE(s, 0) << "created";
  ASSERT_EQ(fw::dbi_write(s, second.data(), kStockAuditSecond), 1);
  fw::dbi_close(s);
  // Both tables hold a row by now. A switch-over that created either of them again would lose its
  // row.
  EXPECT_EQ(st_audit_convert(Directory().c_str()), 0);
  EXPECT_NE(RowOf("stkaudh.m", "E000000001", kStockAuditHeader), "");
  EXPECT_NE(RowOf("stkauds.m", "E000000001", kStockAuditSecond), "");
}

TEST_P(StockAuditTest, AnUnknownOperationEndsTheProgram) {
  for (int operation : {0, 11}) {
    // A handle of 0 and null buffers will do here, because the operation number alone must end the
    // program with this message.
    EXPECT_EQ(AbortText([&] { st_audit_op(operation, 0, nullptr, 0, nullptr, nullptr); }),
              fw::fmsg("invalid_audit_type", nullptr))
        << operation;
  }
}

// Splitting and joining work on memory alone, so this test has no engine parameter and runs once.
TEST(StockAuditRecordTest, SplitAndJoinAreInverse) {
  std::vector<char> record = Record("F000000001", 4);
  std::vector<char> header(kStockAuditHeader, 'x');
  std::vector<char> second(kStockAuditSecond, 'x');
  st_audit_split(record.data(), header.data(), second.data());
  EXPECT_EQ(std::string(second.data(), 12), std::string("F000000001\0\0", 12));
  std::vector<char> joined(kStockAuditRecord, 'y');
  st_audit_join(joined.data(), header.data(), second.data());
  EXPECT_EQ(joined, record);
  // A key text that fills the key area is cut to leave its terminator.
  std::memset(record.data(), 'K', kStockAuditKey);
  st_audit_split(record.data(), header.data(), second.data());
  EXPECT_EQ(std::string(second.data(), 12), std::string(11, 'K') + '\0');
}

INSTANTIATE_TEST_SUITE_P(Engines, StockAuditTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
