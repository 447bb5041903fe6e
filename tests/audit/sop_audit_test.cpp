// The sales-order audit trail: which columns write lines, what a line keeps,
// the sequence numbers and the reason form.
#include "audit/sop_audit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audit/audit_screens_env.h"
#include "fixtures/refuse_writes.h"
#include "foundation/scripted_keys.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

// The order header as these tests describe it: a key, a 60-character text,
// a 10-character date text, an int, a long, a double and a day number.
constexpr int kLongText = 20;
constexpr int kDateText = 100;
constexpr int kCounter = 120;
constexpr int kQuantity = 130;
constexpr int kPrice = 140;
constexpr int kDue = 150;

// Each test runs once per database engine. The save, amend and delete calls share a slot number,
// and a row saved in a slot is what a later amend compares against and a later delete writes out.
class SopAuditTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    TableEngineTest::SetUp();
    // A skip raised in the base SetUp only returns from that function, so without this test the
    // lines below would still run on an engine that was skipped.
    if (IsSkipped()) return;
    // Called here and again in TearDown, so that what the audit code holds between calls does not
    // pass from one test to the next.
    sop_audit_reset();
    // Each column line gives name, type, offset and length, as in "price 5 140 8". The offsets are
    // repeated in the constants above, which Header uses to place its values, so both must change
    // together.
    tptest::DefineAuditScreenTable(
        "table ophead\ndescription Sales-order headers\nfile ophead.m\ntype S\n"
        "dirkey OPFILESDD\nreclen 1542\ncolumn order_no 1 0 11 terminated\n"
        "column long_text 1 20 60\ncolumn date_text 53 100 10\ncolumn counter 52 120 4\n"
        "column quantity 3 130 4\ncolumn price 5 140 8\ncolumn due 7 150 4\n"
        "key by_order unique order_no\n");
    // Set again for each test, because the reason test turns it off to have its form shown.
    fw::set_unattended(true);
  }
  void TearDown() override {
    sop_audit_reset();
    TableEngineTest::TearDown();
  }

  // A control row: table, column, the create / amend / delete flags and the
  // reason type.
  static void Control(const char* table, const char* column, const char* flags,
                      const char* reason = "") {
    OrderAuditControl row{};
    // The names are copied in without a terminator, so the blanks laid down here are what fills
    // the rest of each name field.
    std::memset(&row, ' ', sizeof row);
    std::memcpy(row.table_name, table, std::strlen(table));
    std::memcpy(row.column_name, column, std::strlen(column));
    row.on_create = flags[0];
    row.on_amend = flags[1];
    row.on_delete = flags[2];
    // Unlike the names, the reason type is a terminated string. Clearing the field first leaves
    // zeros, not blanks, behind a short or empty reason.
    std::memset(row.reason_type, 0, sizeof row.reason_type);
    std::snprintf(row.reason_type, sizeof row.reason_type, "%s", reason);
    // A failed assertion here leaves only this helper; the calling test records the failure and
    // carries on.
    ASSERT_EQ(file_write(kOrderAuditControlTable, 2, &row, 0), 1);
  }

  // Only the order number and price vary between rows, so two headers for the same order can
  // differ in nothing but the price. An order number is cut at ten characters to leave room for
  // its terminator.
  static std::vector<char> Header(const char* order, double price) {
    std::vector<char> row(kOrderHeaderLength, '\0');
    std::snprintf(row.data(), 11, "%s", order);
    std::memset(row.data() + kLongText, 'x', 60);
    std::memcpy(row.data() + kDateText, "01/02/2026", 10);
    const int counter = 7;
    const int quantity = 12;
    const int due = 739700;
    // Copied byte by byte because offsets such as 130 and 150 are not multiples of four, so
    // writing through an int pointer would be misaligned.
    std::memcpy(row.data() + kCounter, &counter, 4);
    std::memcpy(row.data() + kQuantity, &quantity, 4);
    std::memcpy(row.data() + kPrice, &price, 8);
    std::memcpy(row.data() + kDue, &due, 4);
    return row;
  }

  // Reads the whole table in the order of key 1, which the tests rely on when they index the
  // result. The last read finds no row and leaves the end-of-table status in the error code, so a
  // test must check or reset that status with this in mind.
  static std::vector<OrderAuditLine> Lines() {
    std::vector<OrderAuditLine> lines;
    OrderAuditLine line{};
    char key[256] = "";
    for (int found = file_read(kOrderAuditTable, 3, 'F', 1, key, 0, &line, 0); found;
         found = file_read(kOrderAuditTable, 3, 'N', 1, key, 0, &line, 0)) {
      lines.push_back(line);
      // Starts each read from an empty line, so nothing of the previous row can show through.
      line = OrderAuditLine{};
    }
    return lines;
  }

  // "event:column" of each line.
  static std::string LinesText() {
    std::string text;
    for (const OrderAuditLine& line : Lines()) {
      if (!text.empty()) text += " ";
      text += std::string(line.event) + ":" + line.column_name;
    }
    return text;
  }
};

TEST_P(SopAuditTest, CreateWritesTheFlaggedColumnsCutToTheirWidths) {
  // Six columns are set up and four lines are expected: counter drops out by its type, and price
  // because its create flag is N.
  Control("sop_order_header", "long_text", "YNN");
  Control("sop_order_header", "date_text", "YNN");
  Control("sop_order_header", "counter", "YYY");  // type 52: never a line
  Control("sop_order_header", "quantity", "YNN");
  Control("sop_order_header", "price", "NYN");
  Control("sop_order_header", "due", "YNN");
  const std::vector<char> row = Header("ORD0001", 9.5);
  sop_audit_create(kOrderHeaderTable, row.data());
  const std::vector<OrderAuditLine> lines = Lines();
  ASSERT_EQ(lines.size(), 4u) << LinesText();
  for (const OrderAuditLine& line : lines) {
    SCOPED_TRACE(line.column_name);
    // These fields are filled with blanks and compared by length, not as terminated strings: 16
    // characters of name and 4 blanks make 20.
    EXPECT_EQ(std::string(line.table_name, 20), "sop_order_header    ");
    EXPECT_EQ(std::string(line.order_key, 10), "ORD0001   ");
    EXPECT_NE(std::string(line.sequence, 12), std::string(12, ' '));
    EXPECT_STREQ(line.event, "C");
    EXPECT_STREQ(line.audit_program, fw::getprog());
  }
  std::string text;
  for (const OrderAuditLine& line : lines) {
    if (std::strcmp(line.column_name, "long_text") == 0) {
      // The column holds 60 characters and the line keeps the first 40.
      EXPECT_EQ(std::string(line.char_value), std::string(40, 'x'));
      // The unary plus hands the macro a value instead of a reference to the struct member.
      EXPECT_EQ(+line.column_type, 1);
    } else if (std::strcmp(line.column_name, "date_text") == 0) {
      // The ten characters "01/02/2026" are cut to eight, which leaves only the first half of the
      // year.
      EXPECT_STREQ(line.ddmmyy_value, "01/02/20");
    } else if (std::strcmp(line.column_name, "quantity") == 0) {
      EXPECT_EQ(+line.long_value, 12);
    } else if (std::strcmp(line.column_name, "due") == 0) {
      EXPECT_EQ(+line.date_value, 739700);
    } else {
      ADD_FAILURE() << "unexpected line for " << line.column_name;
    }
  }
}

TEST_P(SopAuditTest, AmendWritesOnlyChangedColumnsAndDeleteTheKeptRow) {
  Control("sop_order_header", "price", "NYY");
  // Quantity is watched too but is 12 in every header, so it must not appear beside price in the
  // amend below.
  Control("sop_order_header", "quantity", "NYN");
  const std::vector<char> before = Header("ORD0002", 10.0);
  sop_audit_save(0, kOrderHeaderTable, before.data());
  sop_audit_amend(0, kOrderHeaderTable, before.data());
  EXPECT_EQ(LinesText(), "");  // an unchanged rewrite writes nothing
  // A difference below the sixth decimal is no change.
  const std::vector<char> nearly = Header("ORD0002", 10.0000001);
  sop_audit_amend(0, kOrderHeaderTable, nearly.data());
  EXPECT_EQ(LinesText(), "");
  const std::vector<char> after = Header("ORD0002", 12.75);
  sop_audit_amend(0, kOrderHeaderTable, after.data());
  ASSERT_EQ(LinesText(), "A:price");
  EXPECT_DOUBLE_EQ(Lines()[0].double_value, 12.75);
  // The amended row is now kept: deleting audits its values.
  sop_audit_delete(0, kOrderHeaderTable);
  // Quantity has no delete flag, so the delete adds a line for price alone.
  ASSERT_EQ(LinesText(), "A:price D:price");
  EXPECT_DOUBLE_EQ(Lines()[1].double_value, 12.75);
}

TEST_P(SopAuditTest, OtherSlotsAndTablesDoNothing) {
  Control("sop_order_header", "price", "YYY");
  const std::vector<char> row = Header("ORD0003", 1.0);
  const std::vector<char> other = Header("ORD0003", 2.0);
  // The two rows differ in a flagged column, so the amend would write a line if slot 6 were
  // accepted. Slots 0 and 1 are the ones that work in the other tests.
  sop_audit_save(6, kOrderHeaderTable, row.data());
  sop_audit_amend(6, kOrderHeaderTable, other.data());
  sop_audit_amend(-1, kOrderHeaderTable, other.data());
  sop_audit_delete(6, kOrderHeaderTable);
  // Price is flagged for creation as well, so it is the table number 45 that keeps this call from
  // writing.
  sop_audit_create(45, row.data());
  sop_audit_delete(0, 45);
  EXPECT_EQ(LinesText(), "");
}

TEST_P(SopAuditTest, TheCallersStatusSurvives) {
  Control("sop_order_header", "price", "YYN");
  const std::vector<char> row = Header("ORD0004", 1.0);
  const std::vector<char> other = Header("ORD0004", 3.0);
  *fw::Geterrcode() = -3;
  sop_audit_create(kOrderHeaderTable, row.data());  // a failed write: nothing
  EXPECT_EQ(*fw::Geterrcode(), -3);
  sop_audit_save(1, kOrderHeaderTable, other.data());  // not kept either
  EXPECT_EQ(*fw::Geterrcode(), -3);
  *fw::Geterrcode() = 0;
  sop_audit_save(1, kOrderHeaderTable, row.data());
  *fw::Geterrcode() = -2;
  // Create and save do nothing when an error status is already set, but amend still writes its
  // line, here with -2 set, and then leaves that status as it was.
  sop_audit_amend(1, kOrderHeaderTable, other.data());
  EXPECT_EQ(*fw::Geterrcode(), -2);
  // The status is checked before this line because reading the audit table changes it. A single
  // line also shows that the create above wrote nothing.
  EXPECT_EQ(LinesText(), "A:price");
  EXPECT_DOUBLE_EQ(Lines()[0].double_value, 3.0);
}

TEST_P(SopAuditTest, SequenceNumbersFromTheKeyOrTheFramework) {
  char number[13];
  ASSERT_EQ(fw::syskey_write("CEAUSEQNO", "41"), 0);
  ASSERT_TRUE(audit_seqno(number));
  // The key holds the last number given out: 41 becomes 42, set to the right in 12 characters, and
  // is stored back before the next call.
  EXPECT_STREQ(number, "          42");
  EXPECT_STREQ(syskey_str("CEAUSEQNO"), "42");
  ASSERT_TRUE(audit_seqno(number));
  EXPECT_STREQ(number, "          43");
  // "SEQNO": the framework's sequence, the key left alone.
  ASSERT_EQ(fw::syskey_write("CEAUSEQNO", "SEQNO"), 0);
  ASSERT_TRUE(audit_seqno(number));
  // Four leading blanks out of 12 mean that the framework's number has eight digits.
  EXPECT_EQ(std::string(number).find_first_not_of(' '), 4u) << number;
  EXPECT_STREQ(syskey_str("CEAUSEQNO"), "SEQNO");
  // Empty: a framework number, stored as the key's value.
  ASSERT_EQ(fw::syskey_write("CEAUSEQNO", ""), 0);
  ASSERT_TRUE(audit_seqno(number));
  std::string digits = number;
  digits.erase(0, digits.find_first_not_of(' '));
  EXPECT_STREQ(syskey_str("CEAUSEQNO"), digits.c_str());
}

// A counter whose rewrite the database refuses gives out no number and
// writes no line: its value stays with the key, so handing the number out
// would give the next line the same number.
TEST_P(SopAuditTest, ACounterThatCannotBeRewrittenGivesNoNumber) {
  ASSERT_EQ(fw::syskey_write("CEAUSEQNO", "41"), 0);
  // Only updates of this one key are refused, so it can still be read and the control row below
  // can still be written.
  tptest::RefuseWrites(GetParam() == tptest::Engine::kPostgres, "sysdir.m", "UPDATE",
                       "OLD.name LIKE 'CEAUSEQNO%'");
  // Starts with text in it, so the empty string expected below proves that the failed call cleared
  // the buffer.
  char number[13] = "unchanged";
  EXPECT_FALSE(audit_seqno(number));
  EXPECT_STREQ(number, "");
  EXPECT_STREQ(syskey_str("CEAUSEQNO"), "41");
  // The line of a flagged column is not written without its number.
  Control("sop_order_header", "price", "YNN");
  const std::vector<char> row = Header("ORD0009", 2.5);
  sop_audit_create(kOrderHeaderTable, row.data());
  EXPECT_EQ(LinesText(), "");
}

TEST_P(SopAuditTest, TheLinesOfOneRunCarryRisingSequenceNumbers) {
  // Each line takes its own number, not each run: the two flagged columns move the counter from
  // 100 to 101 and then 102.
  ASSERT_EQ(fw::syskey_write("CEAUSEQNO", "100"), 0);
  Control("sop_header_ec", "our_vat_state", "YNN");
  Control("sop_header_ec", "client_vat_reg", "YNN");
  std::vector<char> ec(kOrderHeaderEcLength, '\0');
  std::snprintf(ec.data(), 25, "ORD0005");
  std::snprintf(ec.data() + 25, 4, "GB");
  std::snprintf(ec.data() + 33, 31, "GB123456789");
  sop_audit_create(kOrderHeaderEcTable, ec.data());
  const std::vector<OrderAuditLine> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(std::string(lines[0].table_name, 20), "sop_header_ec       ");
  EXPECT_EQ(std::string(lines[0].sequence, 12), "         101");
  EXPECT_EQ(std::string(lines[1].sequence, 12), "         102");
}

TEST_P(SopAuditTest, AReasonIsAskedAndKeptAndCannotBeLeftOut) {
  Control("sop_order_header", "price", "YNN", "062");
  const std::vector<char> row = Header("ORD0006", 4.5);
  fw::set_unattended(false);
  {
    // The first F1 tries to leave without a reason and is not accepted; the form stays up for the
    // code, the two notes and F9.
    tptest::ScriptedKeys keys({"<F1>", "R1", "first line", "second line", "<F9>"});
    sop_audit_create(kOrderHeaderTable, row.data());
    EXPECT_TRUE(keys.Shows("4.500000"));
  }
  ASSERT_EQ(LinesText(), "C:price");
  OrderAuditReason reason{};
  char key[256] = "";
  ASSERT_EQ(file_read(kOrderAuditReasonTable, 3, 'F', 1, key, 0, &reason, 0), 1);
  // The sequence number ties a reason to its audit line. The line's copy has no terminator to rely
  // on, so exactly 12 characters are taken.
  EXPECT_EQ(std::string(reason.sequence), std::string(Lines()[0].sequence, 12));
  EXPECT_STREQ(reason.reason_type, "062");
  EXPECT_STREQ(reason.reason_code, "R1");
  EXPECT_STREQ(reason.notes1, "first line");
  EXPECT_STREQ(reason.notes2, "second line");
  // With nobody left to answer, the run ends instead of asking for ever.
  tptest::ScriptedKeys none({});
  *fw::Geterrcode() = 0;  // the reads above left the end of the table there
  // The status has to be zero by now, since create does nothing when an error is set and the run
  // would then never reach the reason form.
  const std::string text = tptest::AbortText([&] { sop_audit_create(kOrderHeaderTable, row.data()); });
  EXPECT_EQ(text, fw::fmsg("audit_reason_needed", nullptr));
}

// Supplies the engine that GetParam returns, which the refused-write test uses to choose between
// Postgres and the other case.
INSTANTIATE_TEST_SUITE_P(Engines, SopAuditTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
