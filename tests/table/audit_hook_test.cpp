// Audit recording: control rows, events, key rows, row images and values.
#include "table/audit_hook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audit/audit_records.h"
#include "audit/audit_shadow.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/syskeys.h"
#include "table/audit_notes.h"
#include "table/audit_test_env.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::EventsText;
using tptest::kLongTable;
using tptest::kShortTable;
using tptest::kTestTable;
using tptest::MakeRow;
using tptest::ReadAll;
using tptest::TestRow;
using tptest::WriteControl;

// Each test writes control rows, changes a row of a test table through the ordinary file_ calls
// and then looks at what was recorded. The letters of a control row stand in the order write,
// change, delete: "NRNN" records changes alone. E keeps the event, C adds the changed column
// values and R adds row images. EventsText gives one "operation/level" pair for each event, such
// as "C/R", and Images does the same for the shadow table. Changes go through slot 2, because the
// locked read before them supplies the before-image.
class AuditTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    TableEngineTest::SetUp();
    // A skip in the base class ends just that function, so without this check the set-up would go
    // on for an engine that is not there.
    if (IsSkipped()) return;
    fw::set_unattended(true);
    ASSERT_EQ(fw::syskey_write("AU_ON", "YES"), 0);
  }

  // The images in the shadow table of tp_row_test: "<letter>:<code>" each.
  static std::string Images() {
    // Walks the shadow table from the first row to the last in the order of its key 1. Byte 12 of
    // a shadow row is the image letter and the copied row starts at byte 16, so a written row A1
    // appears as "A:A1". A missing shadow table gives "<no shadow>", which no expected text
    // matches.
    fw::DbDescription* shadow = fw::db_describe("tp_row_testa");
    if (shadow == nullptr) return "<no shadow>";
    const int handle = fw::dbi_genopen(shadow->path.c_str(), shadow->name.c_str(), 0);
    const int length = shadow->reclen;
    // The path, name and record length have been used or copied by now; the description must not
    // be touched after this call.
    fw::db_undescribe(shadow);
    std::string text;
    std::vector<char> row(static_cast<size_t>(length));
    char key[64] = "";
    // The first read positions on the first row, and the loop then changes the mode to step on. It
    // ends when a read fails or leaves a negative error code.
    int mode = fw::kReadFirst;
    while (fw::dbi_read(handle, mode, key, 1, 0, row.data(), length) >= 0 &&
           *fw::Geterrcode() >= 0) {
      if (!text.empty()) text += " ";
      text += std::string(1, row[12]) + ":" + CodeOf(row.data() + 16);
      mode = fw::kReadNext;
    }
    fw::dbi_close(handle, 0);
    return text;
  }
  static std::string CodeOf(const char* bytes) {
    // Takes the ten bytes of the code column and drops the padding: "A1" and eight spaces become
    // "A1".
    std::string code(bytes, 10);
    while (!code.empty() && code.back() == ' ') code.pop_back();
    return code;
  }
  // Reads `code` with lock through slot 2 (the before-image of a change).
  static TestRow ReadLocked(const char* code) {
    // The key is padded to ten characters, as the code column is stored. The lock and slot 2
    // matter to the callers, whose rewrite or delete acts on the row held there. A failed read is
    // reported with EXPECT, since ASSERT cannot be used in a function that returns a value.
    TestRow row{};
    char key[16];
    std::snprintf(key, sizeof key, "%-10s", code);
    EXPECT_EQ(file_read(kTestTable, 2, 'D', 1, key, 1, &row, 0), 1) << code;
    return row;
  }
  // Defines and creates the shadow table of tp_row_test.
  static void MakeShadow() {
    // The name is padded with spaces to 20 characters. The first call makes the definition and
    // gives 1, the second creates the table itself and gives -1, so they have to run in this
    // order.
    ASSERT_EQ(audit_table_create("tp_row_test         "), 1);
    ASSERT_EQ(audit_table_open_create("tp_row_test         "), -1);
  }
};

// One write leaves traces in three places, and the test ties them together: the key row carries
// the same audit reference as the event, and the event says '1' for the key table that holds it.
TEST_P(AuditTest, AWriteAtLevelRRecordsOneEventOneKeyRowAndOneImage) {
  WriteControl("tp_row_test", "ALL", "RRRN");
  MakeShadow();
  const TestRow row = MakeRow("A1", "G1", "first");
  ASSERT_EQ(file_write(kTestTable, 2, &row, 0), 1);
  EXPECT_EQ(EventsText(), "A/R");
  const auto keys = ReadAll<AuditKeyRecord>(kAuditKeyTableFirst);  // one key column: class 1
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_STREQ(keys[0].table_name, "tp_row_test");
  EXPECT_STREQ(keys[0].key_values[0], "A1");
  const auto events = ReadAll<AuditEventRecord>(kAuditEventTable);
  EXPECT_STREQ(keys[0].audit_reference, events[0].audit_reference);
  EXPECT_EQ(events[0].audit_key_table, '1');
  EXPECT_EQ(Images(), "A:A1");
}

// The rewrite moves the row from A1 to B2, so a single changed record would have no one key to be
// filed under. The events after the first must be D/R for the old key and A/R for the new one,
// with one image each.
TEST_P(AuditTest, AChangeOfThePrimaryKeyIsADeleteAndAWrite) {
  WriteControl("tp_row_test", "ALL", "RRRN");
  MakeShadow();
  const TestRow row = MakeRow("A1", "G1", "first");
  ASSERT_EQ(file_write(kTestTable, 2, &row, 0), 1);
  TestRow changed = ReadLocked("A1");
  std::memcpy(changed.code, "B2        ", 10);
  ASSERT_EQ(file_rewrite(kTestTable, 2, &changed), 1);
  EXPECT_EQ(EventsText(), "A/R D/R A/R");
  EXPECT_EQ(Images(), "A:A1 D:A1 A:B2");
}

// The write is not recorded, so both images belong to the rewrite: C is the row after the change
// and P the row before it. Both show A1 because the title changed and the key did not.
TEST_P(AuditTest, AChangeAtLevelRKeepsBothImages) {
  WriteControl("tp_row_test", "ALL", "NRNN");
  MakeShadow();
  const TestRow row = MakeRow("A1", "G1", "first");
  ASSERT_EQ(file_write(kTestTable, 2, &row, 0), 1);
  EXPECT_EQ(EventsText(), "");
  TestRow changed = ReadLocked("A1");
  std::snprintf(changed.title, sizeof changed.title, "second");
  ASSERT_EQ(file_rewrite(kTestTable, 2, &changed), 1);
  EXPECT_EQ(EventsText(), "C/R");
  EXPECT_EQ(Images(), "C:A1 P:A1");
  // A rewrite that changes nothing is not recorded.
  TestRow same = ReadLocked("A1");
  ASSERT_EQ(file_rewrite(kTestTable, 2, &same), 1);
  EXPECT_EQ(EventsText(), "C/R");
}

// Both grp and qty are controlled but only grp changes, so exactly one value row may appear. The
// second half adds a column too wide for value rows and expects the same kind of change to end as
// C/R.
TEST_P(AuditTest, AColumnChangeAtLevelCKeepsTheNewAndPreviousValue) {
  WriteControl("tp_row_test", "grp", "NCNN");
  WriteControl("tp_row_test", "qty", "NCNN");
  const TestRow row = MakeRow("A1", "G1", "first", 0, 5);
  ASSERT_EQ(file_write(kTestTable, 2, &row, 0), 1);
  TestRow changed = ReadLocked("A1");
  std::memcpy(changed.grp, "G2  ", 4);
  ASSERT_EQ(file_rewrite(kTestTable, 2, &changed), 1);
  EXPECT_EQ(EventsText(), "C/C");
  const auto events = ReadAll<AuditEventRecord>(kAuditEventTable);
  EXPECT_EQ(events[0].saved_few_char, 'Y');
  EXPECT_EQ(events[0].saved_common, 'N');
  const auto values = ReadAll<AuditValueRecord>(kAuditValueFewTable);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_STREQ(values[0].column_name, "grp");
  // The values keep the trailing spaces of the four-byte column.
  EXPECT_STREQ(values[0].new_value, "G2  ");
  EXPECT_STREQ(values[0].prev_value, "G1  ");
  // The unary plus hands over the value as an int, so the comparison does not bind a reference to
  // the member of the record.
  EXPECT_EQ(+values[0].value_kind, 'F');
  EXPECT_TRUE(ReadAll<AuditValueRecord>(kAuditValueCommonTable).empty());
  // A 34-character text counts 239, beyond 2 x (64 + 38): a row image then.
  WriteControl("tp_row_test", "title", "NCNN");
  // Ends the run, so that the control row for title just written counts for the next change. The
  // row has to be read with lock again afterwards. With the limit at 204, the 239 of the title is
  // too much, and the event becomes C/R although the control row asks for C.
  tptest::EndRun();
  changed = ReadLocked("A1");
  std::snprintf(changed.title, sizeof changed.title, "second");
  ASSERT_EQ(file_rewrite(kTestTable, 2, &changed), 1);
  EXPECT_EQ(EventsText(), "C/C C/R");
}

// The same three changes are made in two tables that differ in their limit, so the limit alone
// decides the outcome: 429 is over 276 and gives a row image and no value rows, but under 676 and
// gives three value rows.
TEST_P(AuditTest, ChangedValuesBeyondTheLimitFallBackToARowImage) {
  tptest::DefineAuditTestTables();
  struct Case {
    int table;
    const char* name;
    std::string expected_events;
    size_t value_rows;
  };
  // Three changed texts count 3 x 143 = 429: more than 2 x (100 + 38) = 276,
  // less than 2 x (300 + 38) = 676.
  const Case cases[] = {{kShortTable, "tp_audit_short", "C/R", 0},
                        {kLongTable, "tp_audit_long", "C/C", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteControl(c.name, "ALL", "NCNN");
    ASSERT_EQ(audit_table_create((std::string(c.name) + "      ").c_str()), 1);
    ASSERT_EQ(audit_table_open_create(c.name), -1);
    // The buffer takes its size from the table definition, as the two tables need not have rows of
    // one length. Spaces everywhere but in the key make the later texts real changes.
    std::vector<char> row(static_cast<size_t>(file_reclen(c.table)), ' ');
    std::memcpy(row.data(), "K1", 2);
    ASSERT_EQ(file_write(c.table, 2, row.data(), 0), 1);
    char key[16] = "K1        ";
    // Reads into the same buffer, so the three copies that follow change the stored row and
    // nothing else differs from it.
    ASSERT_EQ(file_read(c.table, 2, 'D', 1, key, 1, row.data(), 0), 1);
    std::memcpy(row.data() + 10, "new one", 7);
    std::memcpy(row.data() + 30, "new two", 7);
    std::memcpy(row.data() + 50, "new three", 9);
    // Both passes write to the same audit tables, so the value rows and events are counted from
    // here.
    const size_t before = ReadAll<AuditValueRecord>(kAuditValueFewTable).size();
    const std::string events_before = EventsText();
    ASSERT_EQ(file_rewrite(c.table, 2, row.data()), 1);
    const std::string events = EventsText();
    // Cuts off the earlier events and the space after them. In the second pass the text before is
    // "C/R" and after it "C/R C/C"; starting at 3 + 1 = 4 leaves "C/C". An empty text has no space
    // behind it, hence the case for 0.
    EXPECT_EQ(events.substr(events_before.empty() ? 0 : events_before.size() + 1),
              c.expected_events);
    EXPECT_EQ(ReadAll<AuditValueRecord>(kAuditValueFewTable).size() - before, c.value_rows);
  }
}

// Three kinds of unusable row: level C for ALL, which names no column, a column the table does not
// have, and a row with no level at all. The first two must be reported on stderr, none may be
// loaded, and the write at the end must leave no event.
TEST_P(AuditTest, ControlRowsThatCannotBeUsedAreLeftOut) {
  WriteControl("tp_row_test", "ALL", "CNNN");
  WriteControl("tp_row_test", "no_such", "RNNN");
  WriteControl("tp_row_test", "title", "NNNN");
  // The capture has to start before the load, since the messages come out during it.
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadAuditControl(kTestTable), 0);
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find(tptest::Msg("audit_all_bad_save", "tp_row_test")), std::string::npos)
      << shown;
  EXPECT_NE(shown.find(tptest::Msg("audit_unknown_column", "tp_row_test", "no_such")),
            std::string::npos)
      << shown;
  const TestRow row = MakeRow("A1", "G1", "first");
  ASSERT_EQ(file_write(kTestTable, 2, &row, 0), 1);
  EXPECT_EQ(EventsText(), "");
}

// With AUDUMMY at NO, the write made in new record mode leaves no event, and the first rewrite
// stands in for it as A/E. With YES the write is recorded at once, and the rewrite follows as an
// ordinary C/E.
TEST_P(AuditTest, NewRecordModeRecordsTheFirstRewriteAsAWrite) {
  for (const bool dummy : {false, true}) {
    SCOPED_TRACE(dummy ? "AUDUMMY YES" : "AUDUMMY NO");
    // Ends the run before the keys are changed, so that the second pass works with its own AUDUMMY
    // setting.
    tptest::EndRun();
    ASSERT_EQ(fw::syskey_write("AUDUMMY", dummy ? "YES" : "NO"), 0);
    ASSERT_EQ(fw::syskey_write("AU_ON", "YES"), 0);
    // Written in the first pass alone; the row stays in the table and serves the second pass as
    // well.
    if (!dummy) WriteControl("tp_row_test", "ALL", "EEEN");
    // Each pass has its own code, because the row of the first is still there and a second write
    // of it would be a duplicate.
    const char* code = dummy ? "D1" : "N1";
    const std::string before = EventsText();
    audit_new_record();
    const TestRow row = MakeRow(code, "G1", "first");
    ASSERT_EQ(file_write(kTestTable, 2, &row, 0), 1);
    // The mode is asked for again before the rewrite: it is set once for each of the two
    // operations.
    audit_new_record();
    TestRow changed = ReadLocked(code);
    std::snprintf(changed.title, sizeof changed.title, "second");
    ASSERT_EQ(file_rewrite(kTestTable, 2, &changed), 1);
    const std::string events = EventsText();
    // In the second pass the text before is "A/E", so the cut starts at 4 and "A/E A/E C/E" leaves
    // "A/E C/E".
    EXPECT_EQ(events.substr(before.empty() ? 0 : before.size() + 1), dummy ? "A/E C/E" : "A/E");
  }
}

// The duplicate write goes through the slot that holds A1 under lock. Besides adding no event, it
// must leave the handle's current row as the read had set it, since a later change through this
// handle relies on that row.
TEST_P(AuditTest, AFailedWriteIsNotRecordedAndKeepsTheCurrentRow) {
  WriteControl("tp_row_test", "ALL", "EEEN");
  const TestRow row = MakeRow("A1", "G1", "first");
  ASSERT_EQ(file_write(kTestTable, 2, &row, 0), 1);
  const TestRow read = ReadLocked("A1");
  ASSERT_EQ(file_write(kTestTable, 2, &row, 0), 0);  // duplicate
  EXPECT_EQ(EventsText(), "A/E");
  const char* current = handle_current_row(file_handle(kTestTable, 2), nullptr);
  // Checked first because memcmp must not be given a null pointer.
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(std::memcmp(current, &read, sizeof read), 0);
}

// No control row is written and MakeShadow is not called: AUALL alone has to bring about the level
// R events and the shadow table, on the first write.
TEST_P(AuditTest, AuditAllCreatesTheShadowTableAndRecordsEveryChange) {
  ASSERT_EQ(fw::syskey_write("AUALL", "YES"), 0);
  const TestRow row = MakeRow("A1", "G1", "first");
  ASSERT_EQ(file_write(kTestTable, 2, &row, 0), 1);
  // The returned row is not needed; the call is there for the lock and the current row that the
  // delete works on.
  ReadLocked("A1");
  ASSERT_EQ(file_delete(kTestTable, 2), 1);
  EXPECT_EQ(EventsText(), "A/R D/R");
  EXPECT_EQ(Images(), "A:A1 D:A1");
  // A second create finds the definition and writes nothing.
  EXPECT_EQ(audit_table_defined("tp_row_test"), -1);
  EXPECT_EQ(audit_table_create("tp_row_test"), 1);
}

// The control row asks for everything, so the missing event can be put down to AU_ON. SetUp has
// already set that key to YES, which is why the run is ended after the change to NO.
TEST_P(AuditTest, WithAuditingOffNothingIsRecorded) {
  ASSERT_EQ(fw::syskey_write("AU_ON", "NO"), 0);
  tptest::EndRun();
  WriteControl("tp_row_test", "ALL", "RRRN");
  const TestRow row = MakeRow("A1", "G1", "first");
  ASSERT_EQ(file_write(kTestTable, 2, &row, 0), 1);
  EXPECT_EQ(EventsText(), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, AuditTest, tptest::AllEngines(), tptest::EngineParamName);

// Key tables, value tables and archive runs written and read back through
// their keys functions and row hooks.
class AuditRecordsTest : public tptest::TableEngineTest {};

// A table with n key columns uses key class n, and the classes have consecutive tables: class 3 is
// kAuditKeyTableFirst + 2. Each class is written with just as many values as it has columns and
// read back by its second key, the audit reference.
TEST_P(AuditRecordsTest, KeyRowsOfEveryClassSurviveAWriteAndARead) {
  for (int key_class = 1; key_class <= 8; ++key_class) {
    SCOPED_TRACE(key_class);
    AuditKeyRecord record{};
    std::snprintf(record.table_name, sizeof record.table_name, "some_table");
    for (int i = 0; i < key_class; ++i) {
      // The seventh and eighth values are made long: "V7-twenty-two-chars-x" has 21 characters, 22
      // with its terminator. The others stay at two characters.
      std::snprintf(record.key_values[i], sizeof record.key_values[i], "V%d%s", i + 1,
                    i >= 6 ? "-twenty-two-chars-x" : "");
    }
    std::snprintf(record.audit_reference, sizeof record.audit_reference, "000000000042");
    const int table = kAuditKeyTableFirst - 1 + key_class;
    ASSERT_EQ(file_write(table, 2, &record, 0), 1);
    AuditKeyRecord back{};
    char key[kAuditReferenceWidth + 1] = "000000000042";
    ASSERT_EQ(file_read(table, 1, 'D', 2, key, 0, &back, 0), 1);
    EXPECT_STREQ(back.table_name, "some_table");
    for (int i = 0; i < key_class; ++i) EXPECT_STREQ(back.key_values[i], record.key_values[i]);
    EXPECT_STREQ(back.audit_reference, "000000000042");
  }
}

// The first record is written without a column type or kind and must come back with type 1 and
// kind 'F', so those are filled in on the way through the table. The second carries its type, and
// its values have to come back as numbers.
TEST_P(AuditRecordsTest, ValueRowsKeepTheirValuesByType) {
  AuditValueRecord few{};
  std::snprintf(few.audit_reference, sizeof few.audit_reference, "000000000001");
  std::snprintf(few.column_name, sizeof few.column_name, "name");
  std::snprintf(few.new_value, sizeof few.new_value, "new name");
  std::snprintf(few.prev_value, sizeof few.prev_value, "old name");
  ASSERT_EQ(file_write(kAuditValueFewTable, 2, &few, 0), 1);
  AuditValueRecord common{};
  std::snprintf(common.audit_reference, sizeof common.audit_reference, "000000000001");
  std::snprintf(common.column_name, sizeof common.column_name, "amount");
  common.column_type = 5;
  const double after = 12.5;
  const double before = -3.25;
  // The value fields are char arrays, so the bytes of the double are copied in and out instead of
  // being reached through a cast pointer. 12.5 and -3.25 are exact in binary, which makes the
  // plain comparison below valid.
  std::memcpy(common.new_value, &after, sizeof after);
  std::memcpy(common.prev_value, &before, sizeof before);
  ASSERT_EQ(file_write(kAuditValueCommonTable, 2, &common, 0), 1);

  const auto fews = ReadAll<AuditValueRecord>(kAuditValueFewTable);
  ASSERT_EQ(fews.size(), 1u);
  EXPECT_EQ(+fews[0].column_type, 1);
  EXPECT_EQ(+fews[0].value_kind, 'F');
  EXPECT_STREQ(fews[0].new_value, "new name");
  EXPECT_STREQ(fews[0].prev_value, "old name");
  const auto commons = ReadAll<AuditValueRecord>(kAuditValueCommonTable);
  ASSERT_EQ(commons.size(), 1u);
  EXPECT_EQ(+commons[0].column_type, 5);
  double value = 0;
  std::memcpy(&value, commons[0].new_value, sizeof value);
  EXPECT_EQ(value, after);
  std::memcpy(&value, commons[0].prev_value, sizeof value);
  EXPECT_EQ(value, before);
}

TEST_P(AuditRecordsTest, NotesRowsGiveBackBothLines) {
  AuditNotesRecord notes{};
  std::snprintf(notes.audit_reference, sizeof notes.audit_reference, "000000000007");
  std::snprintf(notes.column_name, sizeof notes.column_name, "ALL");
  std::snprintf(notes.notes_type, sizeof notes.notes_type, "011");
  std::snprintf(notes.notes_code, sizeof notes.notes_code, "CODE");
  // Two full lines of different letters, so lines that were swapped, cut short or run together
  // would show.
  std::string line1(60, 'a');
  std::string line2(60, 'b');
  std::snprintf(notes.notes_text1, sizeof notes.notes_text1, "%s", line1.c_str());
  std::snprintf(notes.notes_text2, sizeof notes.notes_text2, "%s", line2.c_str());
  ASSERT_EQ(file_write(kAuditNotesTable, 2, &notes, 1), 1);
  const auto back = ReadAll<AuditNotesRecord>(kAuditNotesTable);
  ASSERT_EQ(back.size(), 1u);
  // The array is compared as a terminated text, so padding left at its end would fail the test
  // too.
  EXPECT_EQ(back[0].notes_text1, line1);
  EXPECT_EQ(back[0].notes_text2, line2);
  EXPECT_STREQ(back[0].notes_code, "CODE");
  EXPECT_STREQ(back[0].column_name, "ALL");
}

INSTANTIATE_TEST_SUITE_P(Engines, AuditRecordsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp

namespace tp {
namespace {

// Covers events that are switched on by name in a table of their own, and the references and
// message names that go with them.
class SpecialEventTest : public tptest::TableEngineTest {
 protected:
  static void WriteSpecial(const char* name, const char* level) {
    // The name has ten characters and a terminator in bytes 0 to 10, and the level is byte 11; the
    // other bytes stay zero. Names of ten characters, such as OPCREDOVER, just fit.
    char row[38] = {};
    std::snprintf(row, 11, "%s", name);
    row[11] = level[0];
    ASSERT_EQ(file_write(kAuditSpecialTable, 2, row, 0), 1);
  }
};

// A row with level N and a missing row must both count as off. For an event that is on, the call
// also fills in a control row as if one had been stored for the whole table.
TEST_P(SpecialEventTest, AnEventIsOnOnlyWhenItsRowHasALevel) {
  WriteSpecial("OPCREDOVER", "E");
  WriteSpecial("OTHEREVENT", "N");
  AuditControlRow row{};
  EXPECT_TRUE(SpecialEventOn("OPCREDOVER", &row));
  // The key is the table name padded to 20 characters and ALL padded to 20. The column index of -1
  // below goes with ALL, as no single column is meant.
  EXPECT_EQ(std::string(row.key, 40), "sop_order_header    ALL                 ");
  EXPECT_EQ(row.level[0][0], 'E');
  EXPECT_EQ(+row.column_index, -1);
  EXPECT_FALSE(SpecialEventOn("OTHEREVENT", &row));
  EXPECT_FALSE(SpecialEventOn("NOROW", &row));
  // The answers are cached for the run: a row written now is not seen.
  WriteSpecial("NOROW", "E");
  EXPECT_FALSE(SpecialEventOn("NOROW", &row));
  AuditSpecialDefinition definition;
  audit_special_desc("OPCREDOVER", &definition);
  EXPECT_STREQ(definition.table, "sop_order_header");
  EXPECT_STREQ(definition.flag, "Y");
  // A name without a definition gives an empty table name, so a caller can tell it from a known
  // event.
  audit_special_desc("OTHER", &definition);
  EXPECT_STREQ(definition.table, "");
}

// The number -1 stands for the program as a whole rather than a table. Nothing is set at the
// start, so the reference is null and the notes setting 0.
TEST_P(SpecialEventTest, SuperAuditReferencesPerTableAndForTheProgram) {
  EXPECT_EQ(SuperAuditRef(-1), nullptr);
  SetSuperAuditRef(-1, "0000000000123456");
  // Sixteen digits went in and the first twelve are kept, the width of an audit reference.
  EXPECT_STREQ(SuperAuditRef(-1), "000000000012");
  EXPECT_EQ(SubAuditNotes(-1), 0);
  SetSubAuditNotes(-1, 1);
  EXPECT_EQ(SubAuditNotes(-1), 1);
  // Null takes the reference away and resets the notes setting with it, as the check two lines on
  // shows.
  SetSuperAuditRef(-1, nullptr);
  EXPECT_EQ(SuperAuditRef(-1), nullptr);
  EXPECT_EQ(SubAuditNotes(-1), 0);
  EXPECT_STREQ(audit_note_msgid('C', ""), "audnote_C");
  // With 'S' the name of the event makes the message name, and the letter is not used in it. The
  // other letters give "audnote_" and the letter, and the super form adds "_S".
  EXPECT_STREQ(audit_note_msgid('S', "OPCREDOVER"), "auddesc_OPCREDOVER");
  EXPECT_STREQ(audit_super_msgid('B', ""), "audnote_B_S");
}

INSTANTIATE_TEST_SUITE_P(Engines, SpecialEventTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp

#include "audit/audit_screens_env.h"
#include "foundation/scripted_keys.h"

namespace tp {
namespace {

// The control row records writes at level E and names notes type 011, so each file_write of a test
// row opens the notes form. Unattended mode is turned off for that form, and each test must set up
// its scripted keys before the write, since the form reads them while the write is still running.
class AuditNotesTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    TableEnvTest::SetUp();
    ASSERT_EQ(fw::syskey_write("AU_ON", "YES"), 0);
    WriteControl("tp_row_test", "ALL", "ENNN", "011");
    fw::set_unattended(false);
  }
};

// The script fills in the code and both text lines and leaves with F9. The note must then share
// its audit reference with the event, and the event must be marked as one that may have notes.
TEST_F(AuditNotesTest, ANoteEnteredAfterAWriteIsKept) {
  tptest::ScriptedKeys keys({"CODE1", "first line", "second line", "<F9>"});
  const TestRow row = MakeRow("A1", "G1", "first");
  ASSERT_EQ(file_write(kTestTable, 2, &row, 0), 1);
  EXPECT_TRUE(keys.Shows("Notes for the new row of tp_row_test")) << keys.Transcript();
  const auto notes = ReadAll<AuditNotesRecord>(kAuditNotesTable);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_STREQ(notes[0].column_name, "ALL");
  EXPECT_STREQ(notes[0].notes_type, "011");
  // Just the ten characters typed are compared, so whatever follows them in the field does not
  // matter.
  EXPECT_EQ(std::string(notes[0].notes_text1).substr(0, 10), "first line");
  const auto events = ReadAll<AuditEventRecord>(kAuditEventTable);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].maybe_notes, 'Y');
  EXPECT_STREQ(notes[0].audit_reference, events[0].audit_reference);
}

// Leaving the form drops the note but not the audit: the row is written and its event stays.
TEST_F(AuditNotesTest, AbandoningTheFormKeepsNoNote) {
  tptest::ScriptedKeys keys({"<F1>"});
  const TestRow row = MakeRow("A1", "G1", "first");
  ASSERT_EQ(file_write(kTestTable, 2, &row, 0), 1);
  EXPECT_TRUE(ReadAll<AuditNotesRecord>(kAuditNotesTable).empty());
  EXPECT_EQ(EventsText(), "A/E");
}

TEST_F(AuditNotesTest, WithForcedNotesF1IsRefused) {
  ASSERT_EQ(fw::syskey_write("AUFORCENOT", "YES"), 0);
  // F1 is refused first, then F9 because the notes are still blank; after each refusal the script
  // has one empty entry before it goes on. Once CODE2 is entered, F9 is accepted.
  tptest::ScriptedKeys keys({"<F1>", "", "<F9>", "", "CODE2", "<F9>"});
  const TestRow row = MakeRow("A1", "G1", "first");
  ASSERT_EQ(file_write(kTestTable, 2, &row, 0), 1);
  EXPECT_TRUE(keys.Shows(tptest::Msg("invalid_fkey"))) << keys.Transcript();
  EXPECT_TRUE(keys.Shows(tptest::Msg("blank_notes"))) << keys.Transcript();
  const auto notes = ReadAll<AuditNotesRecord>(kAuditNotesTable);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_STREQ(notes[0].notes_code, "CODE2");
}

// Notes of one column show the column, its new and its previous value with
// their captions; notes of the whole row show neither.
TEST_F(AuditNotesTest, NotesOfAColumnShowItsNewAndPreviousValue) {
  // Joins the control row for ALL from SetUp, so two forms come up: one for the new row and one
  // for the change of amount. The F1 at the head of the script abandons the first, and the
  // remaining entries fill in the second with an empty code.
  WriteControl("tp_row_test", "amount", "NENN", "011");
  tptest::ScriptedKeys keys({"<F1>", "", "raised", "", "<F9>"});
  const TestRow row = MakeRow("A1", "G1", "first", 10);
  ASSERT_EQ(file_write(kTestTable, 2, &row, 0), 1);
  TestRow changed{};
  char key[16];
  std::snprintf(key, sizeof key, "%-10s", "A1");
  ASSERT_EQ(file_read(kTestTable, 2, 'D', 1, key, 1, &changed, 0), 1);
  changed.amount = 12.5;
  ASSERT_EQ(file_rewrite(kTestTable, 2, &changed), 1);
  const std::string transcript = keys.Transcript();
  const auto screens = tptest::TranscriptScreens(transcript);
  // The first form (the new row) and the last (the change of amount).
  std::vector<std::string> row_form, column_form;
  // A form appears on many screens as it is filled in. For the row the first one is kept, and for
  // the column each match replaces the one before, so the last one remains.
  for (const auto& screen : screens) {
    bool row_notes = false;
    bool column_notes = false;
    for (const std::string& line : screen) {
      row_notes = row_notes || line.find("Notes for the row") != std::string::npos;
      column_notes = column_notes || line.find("Notes for column amount") != std::string::npos;
    }
    if (row_notes && row_form.empty()) row_form = screen;
    if (column_notes) column_form = screen;
  }
  ASSERT_FALSE(row_form.empty()) << transcript;
  ASSERT_FALSE(column_form.empty()) << transcript;
  // Gives the first line that contains the text, or an empty string. Searching the result for a
  // value therefore fails when the caption itself is missing.
  auto line_of = [](const std::vector<std::string>& screen, const std::string& text) {
    for (const std::string& line : screen) {
      if (line.find(text) != std::string::npos) return line;
    }
    return std::string();
  };
  EXPECT_NE(line_of(column_form, "A1").find("A1"), std::string::npos) << transcript;
  const std::string value_line = line_of(column_form, tptest::Msg("column_value_:"));
  EXPECT_NE(value_line.find("12.5"), std::string::npos) << transcript;
  const std::string previous_line = line_of(column_form, "Previous value");
  EXPECT_NE(previous_line.find("10"), std::string::npos) << transcript;
  EXPECT_NE(line_of(column_form, "Notes for column amount").find("amount"), std::string::npos);
  // The empty result means that the form for the whole row has no such caption.
  EXPECT_TRUE(line_of(row_form, "Previous value").empty()) << transcript;
  const auto notes = ReadAll<AuditNotesRecord>(kAuditNotesTable);
  // A single note is left, the one for amount, because the first form was abandoned.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_STREQ(notes[0].column_name, "amount");
  EXPECT_EQ(std::string(notes[0].notes_text1).substr(0, 6), "raised");
}

}  // namespace
}  // namespace tp
