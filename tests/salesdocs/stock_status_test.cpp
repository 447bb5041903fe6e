// Stock status and held quantities: the quantities kept per code, their
// audit rows, a line's codes and the held sums, on both engines.
#include "salesdocs/stock_status.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

// Runs stock status changes against real tables and compares what the tables hold afterwards, once
// for each engine. Tests feed change records to the update function, then read the stored rows
// back as text and count the audit rows. Where a starting state is needed, rows are written
// straight to the table, so that the code under test has no part in it. The system keys are set
// before each test because the table paths and the rounding of quantities depend on them.
class StockStatusTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    // A skip in the base SetUp returns only from that function, so this one has to stop by itself
    // before it touches the tables.
    if (IsSkipped()) return;
    Set("STFILESDD", "stfiles/");
    Set("STQTYDEC", "2");
    Set("STVALDEC", "0");
    fw::use_db_browse_source();
  }
  void TearDown() override {
    fw::reset_screen();
    tptest::TableEngineTest::TearDown();
  }
  static void Set(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0) << name;
  }
  // The ststcode.m rows as "warehouse product|type|code=qty" lines.
  static std::string Codes() {
    std::string out;
    const int h = fw::dbi_open("stfiles/ststcode.m", 0);
    char key[48] = {};
    char row[kStatusCodeRowLength];
    // Mode 4 starts the walk and mode 2 continues it with the same key buffer, until a read
    // returns 0. The expected strings below therefore also fix the order of the rows.
    for (int ok = fw::dbi_read(h, 4, key, 1, 0, row, sizeof row); ok;
         ok = fw::dbi_read(h, 2, key, 1, 0, row, sizeof row)) {
      std::string product(row + 2, 20);
      while (!product.empty() && product.back() == ' ') product.pop_back();
      double q;
      // The quantity starts at byte 36, which is not a multiple of 8, so it is copied out and not
      // read through a double pointer.
      std::memcpy(&q, row + 36, sizeof q);
      char text[32];
      std::snprintf(text, sizeof text, "%.3f", q);
      // The code field is 11 bytes wide; strnlen keeps the text inside it even when no terminator
      // is found there.
      out += std::string(row, 2) + " " + product + "|" + std::string(row + 22, 3) + "|" +
             std::string(row + 25, strnlen(row + 25, 11)) + "=" + text + "\n";
    }
    fw::dbi_close(h);
    return out;
  }
  static long Count(const char* path) {
    const int h = fw::dbi_open(path, 0);
    // Starting at -1 keeps a count that was never filled in apart from an empty table.
    long n = -1;
    fw::DBCountRows(h, "", &n);
    fw::dbi_close(h);
    return n;
  }
  static void CodeRow(const char* wh, const char* product, const char* type, const char* code,
                      double qty) {
    char row[kStatusCodeRowLength] = {};
    char text[32];
    std::snprintf(text, sizeof text, "%-2.2s%-20.20s%-3.3s", wh, product, type);
    // Warehouse 2, product 20 and type 3 make the 25 blank-padded characters of the key. The
    // terminator stays behind in text; the code that follows in the row is zero-terminated
    // instead.
    std::memcpy(row, text, 25);
    std::snprintf(row + 25, 11, "%s", code);
    std::memcpy(row + 36, &qty, sizeof qty);
    const int h = fw::dbi_open("stfiles/ststcode.m", 1);
    ASSERT_EQ(fw::dbi_write(h, row, sizeof row), 1);
    fw::dbi_close(h);
  }
  // Both status codes stay empty from the zeroed record, so a test of statuses sets them
  // afterwards. The old_ arguments describe the line before the change, and the update takes its
  // reversal from them.
  static StStatusChange Change(const char* held_flag, const char* held_code, double qty,
                               char old_flag, const char* old_code, double old_qty, int new_line) {
    StStatusChange c{};
    std::snprintf(c.line_key, sizeof c.line_key, "%-2.2s%-20.20s", "01", "WIDGET");
    std::snprintf(c.held_flag, sizeof c.held_flag, "%s", held_flag);
    c.qty = qty;
    std::snprintf(c.reference, sizeof c.reference, "ORD1");
    std::snprintf(c.reference2, sizeof c.reference2, "LINE1");
    std::snprintf(c.held_code, sizeof c.held_code, "%s", held_code);
    c.old_held_flag = old_flag;
    std::snprintf(c.old_held_code, sizeof c.old_held_code, "%s", old_code);
    c.old_qty = old_qty;
    c.new_line = new_line;
    return c;
  }
};

TEST_P(StockStatusTest, HeldCodeChangesMoveTheQuantity) {
  EXPECT_EQ(st_status_update(Change("y", "A", 10, 'n', "", 0, 1)), 0);
  // One new line gives two rows: type 062 for its status, here blank, and type 063 for its held
  // code.
  EXPECT_EQ(Codes(), "01 WIDGET|062|=10.000\n01 WIDGET|063|A=10.000\n");
  EXPECT_EQ(Count("stfiles/stheldaud.m"), 1);
  EXPECT_EQ(Count("stfiles/ststataud.m"), 1) << "a new line's status is audited";

  // A to B: A's row goes at 0, B's row takes the quantity, one audit row.
  EXPECT_EQ(st_status_update(Change("y", "B", 10, 'y', "A", 10, 0)), 0);
  EXPECT_EQ(Codes(), "01 WIDGET|062|=10.000\n01 WIDGET|063|B=10.000\n");
  EXPECT_EQ(Count("stfiles/stheldaud.m"), 2);

  // Another line held under B, then this one released: B keeps the other's.
  StStatusChange other = Change("y", "B", 4, 'n', "", 0, 1);
  // A second reference makes this a different order line. B now holds 10 + 4 = 14.
  std::snprintf(other.reference, sizeof other.reference, "ORD2");
  st_status_update(other);
  // The code is still B but the flag is now n, so only the old side counts: 14 - 10 = 4.
  EXPECT_EQ(st_status_update(Change("n", "B", 10, 'y', "B", 10, 0)), 0);
  EXPECT_NE(Codes().find("063|B=4.000\n"), std::string::npos) << Codes();
  EXPECT_EQ(Count("stfiles/stheldaud.m"), 4);

  // A line that was not held takes nothing from the held rows.
  EXPECT_EQ(st_status_update(Change("y", "C", 1, 'n', "B", 1, 0)), 0);
  EXPECT_NE(Codes().find("063|B=4.000\n"), std::string::npos) << Codes();
  EXPECT_NE(Codes().find("063|C=1.000\n"), std::string::npos) << Codes();
}

TEST_P(StockStatusTest, StatusRowsMayGoNegativeHeldRowsMayNot) {
  StStatusChange c = Change("n", "", 5, 'n', "", 0, 1);
  std::snprintf(c.status_code, sizeof c.status_code, "S1");
  st_status_update(c);
  // The line moves to S2 with a larger quantity than S1 holds.
  StStatusChange move = Change("n", "", 8, 'n', "", 8, 0);
  std::snprintf(move.old_status_code, sizeof move.old_status_code, "S1");
  std::snprintf(move.status_code, sizeof move.status_code, "S2");
  // S1 holds 5 and gives up the line's old 8, which leaves -3, and S2 gains 8. The row stays
  // although it is negative.
  st_status_update(move);
  EXPECT_EQ(Codes(), "01 WIDGET|062|S1=-3.000\n01 WIDGET|062|S2=8.000\n");
  EXPECT_EQ(Count("stfiles/ststataud.m"), 2);
  // Unchanged status and quantity: nothing happens.
  StStatusChange same = move;
  std::snprintf(same.old_status_code, sizeof same.old_status_code, "S2");
  st_status_update(same);
  EXPECT_EQ(Codes(), "01 WIDGET|062|S1=-3.000\n01 WIDGET|062|S2=8.000\n");
  EXPECT_EQ(Count("stfiles/ststataud.m"), 2);

  // A held row reduced below zero goes.
  CodeRow("01", "WIDGET", "063", "H", 2);
  // 2 - 3 would be -1, so the held row is deleted, unlike the status row above.
  st_status_update(Change("n", "H", 3, 'y', "H", 3, 0));
  EXPECT_EQ(Codes().find("063|H"), std::string::npos) << Codes();
}

TEST_P(StockStatusTest, HeldSumsAgreeBothWays) {
  // The parts add up to 7.666, shown as 7.67. Rounding each part first would give 3.33 + 4.33 =
  // 7.66, so the sum is what gets rounded. The apostrophe checks that a quote in a product code
  // does not upset either way of summing.
  CodeRow("01", "O'BRIEN", "063", "A", 3.333);
  CodeRow("01", "O'BRIEN", "063", "B", 4.333);
  CodeRow("01", "O'BRIEN", "062", "S", 50);
  // This product begins with the same letters and must stay out of the sum, as must the other type
  // and the other warehouse.
  CodeRow("01", "O'BRIEN2", "063", "A", 100);
  CodeRow("02", "O'BRIEN", "063", "A", 100);
  const char* key = "01O'BRIEN";
  EXPECT_DOUBLE_EQ(st_status_qty(key), 7.67) << "rounded to the quantity decimals";
  EXPECT_DOUBLE_EQ(st_status_qty(key), 7.67) << "a second call opens the table again";
  EXPECT_DOUBLE_EQ(st_status_qty_by_rows(key), 7.67);
  EXPECT_DOUBLE_EQ(st_status_qty("01NOTHING"), 0);
  EXPECT_DOUBLE_EQ(st_status_qty_by_rows("01NOTHING"), 0);
}

TEST_P(StockStatusTest, ALinesCodes) {
  const int h = fw::dbi_open("stfiles/stquea.m", 1);
  // Writes a line row by byte position: key at 0, status at 61, flag at 72 and held code at 74.
  auto line = [&](const char* key, const char* status, char flag, const char* held) {
    char row[kLineStatusRowLength] = {};
    std::snprintf(row, 30, "%s", key);
    std::snprintf(row + 61, 11, "%s", status);
    row[72] = flag;
    std::snprintf(row + 74, 11, "%s", held);
    ASSERT_EQ(fw::dbi_write(h, row, sizeof row), 1);
  };
  // Flagged as held but with no code, which is the case that reads as HELD.
  line("LINE1", "S1", 'y', "");
  line("LINE2", "", 'n', "H1");
  line("LINE3", "", 'x', "H1");
  fw::dbi_close(h);
  char code[11];
  EXPECT_STREQ(st_held_get(code, "LINE1"), "HELD");
  EXPECT_STREQ(st_status_code_get(code, "LINE1"), "S1");
  // The shared record still describes LINE1, the line read last.
  EXPECT_STREQ(st_current_status().held_code, "HELD");
  EXPECT_STREQ(st_held_get(code, "LINE2"), "") << "not held: no held code";
  char flag = 0;
  EXPECT_EQ(st_status_get(&flag, "LINE3"), 'n') << "another flag reads as n";
  EXPECT_EQ(st_status_get(&flag, "MISSING"), 'n');
  EXPECT_STREQ(st_current_status().status_code, "");
}

TEST_P(StockStatusTest, TheBrowseShowsOneLinesCodes) {
  // A held row with a blank code has to appear in the list as HELD.
  CodeRow("01", "WIDGET", "063", "", 2);
  CodeRow("01", "WIDGET", "063", "H2", 3);
  CodeRow("01", "WIDGET", "062", "S1", 9);
  CodeRow("01", "GADGET", "063", "H9", 7);
  tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
  // F9 ends the browse, and its number is the result.
  EXPECT_EQ(st_status_browse("01WIDGET", "063"), 9);
  const std::string t = keys.Transcript();
  EXPECT_NE(t.find("HELD"), std::string::npos) << t;
  EXPECT_NE(t.find("H2"), std::string::npos) << t;
  EXPECT_EQ(t.find("H9"), std::string::npos) << t;
  EXPECT_EQ(t.find("S1"), std::string::npos) << t;
}

INSTANTIATE_TEST_SUITE_P(Engines, StockStatusTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
