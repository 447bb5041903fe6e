// The row audit history over real audit recording of the table layer's
// test table: the event list, one event's saved values, and the audit
// report printed from the history.
#include "audit/row_history.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audit/audit_records.h"
#include "audit/audit_screens_env.h"
#include "audit/audit_shadow.h"
#include "audit/table_browse.h"
#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "table/audit_test_env.h"
#include "table/catalogue.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::kTestTable;
using tptest::MakeRow;
using tptest::ScreenHas;
using tptest::TestRow;
using tptest::TranscriptScreens;
using tptest::WriteControl;

// Rows are written through the table layer with auditing on, so that it records the events itself;
// the history is then run under scripted keys and its screens are examined. Two tests write the
// audit records directly instead, to get events that open a group. Writing happens unattended and
// browsing attended, and the helpers keep that switch.
class RowHistoryTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    TableEngineTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be checked here
    // before anything else is prepared.
    if (IsSkipped()) return;
    fw::use_db_browse_source();
    fw::setapp("au", "tables");
    fw::set_unattended(true);  // no notes are asked while rows are written
    // Set before the first row is written, because whether auditing is on is asked once per run.
    ASSERT_EQ(fw::syskey_write("AU_ON", "YES"), 0);
  }

  static void MakeShadow() {
    // The name is padded with blanks to 20 characters. The tests that save row images call this
    // after WriteControl and before the first audited write.
    ASSERT_EQ(audit_table_create("tp_row_test         "), 1);
    ASSERT_EQ(audit_table_open_create("tp_row_test         "), -1);
  }
  static void Write(const TestRow& row) { ASSERT_EQ(file_write(kTestTable, 2, &row, 0), 1); }
  // Replaces title and qty only. Passing the quantity the row already has leaves the title as the
  // single changed column.
  static void Change(const char* code, const char* title, int qty) {
    TestRow row{};
    char key[16];
    std::snprintf(key, sizeof key, "%-10s", code);
    // This read comes first for two reasons: it fills the columns that are to stay as they are,
    // and file_rewrite takes no key, so it works on the row just read.
    ASSERT_EQ(file_read(kTestTable, 2, 'D', 1, key, 1, &row, 0), 1);
    std::snprintf(row.title, sizeof row.title, "%s", title);
    row.qty = qty;
    ASSERT_EQ(file_rewrite(kTestTable, 2, &row), 1);
  }
  static void Delete(const char* code) {
    TestRow row{};
    char key[16];
    std::snprintf(key, sizeof key, "%-10s", code);
    // file_delete is given neither key nor row, so the row to delete is settled by this read.
    ASSERT_EQ(file_read(kTestTable, 2, 'D', 1, key, 1, &row, 0), 1);
    ASSERT_EQ(file_delete(kTestTable, 2), 1);
  }
  // Runs the history of row `code` under `keys`; returns the transcript.
  static std::string History(const char* code, const std::vector<std::string>& keys,
                             const char* current = "Y") {
    // The history needs an attended run to take the scripted keys. The flag is set back below, so
    // that rows written later do not ask for notes.
    fw::set_unattended(false);
    tptest::ScriptedKeys scripted(keys);
    char key[16];
    // The key is padded to ten characters, so "A1" is followed by eight blanks.
    std::snprintf(key, sizeof key, "%-10s", code);
    audit_row_history(*FileDbt(kTestTable), kTestTable, key, 1, current, "");
    fw::set_unattended(true);
    return scripted.Transcript();
  }
  // The first screen showing the saved values of an event, and the next.
  static std::vector<std::vector<std::string>> ValueScreens(const std::string& transcript,
                                                            const char* label) {
    std::vector<std::vector<std::string>> found;
    for (const auto& screen : TranscriptScreens(transcript)) {
      // Collects each matching screen in the order shown, not just two: index 0 is the event as
      // opened, and later ones follow the keys pressed while it is open.
      if (ScreenHas(screen, label) && ScreenHas(screen, "Saved")) found.push_back(screen);
    }
    return found;
  }
};

TEST_P(RowHistoryTest, EventsInReferenceOrderWithTheCurrentRow) {
  WriteControl("tp_row_test", "ALL", "RRRN");
  MakeShadow();
  Write(MakeRow("A1", "G1", "first"));
  Change("A1", "second", 3);
  // A row of the same group but with another key; its event gets the third reference, which must
  // stay out of the history of A1.
  Write(MakeRow("B1", "G1", "other row"));
  const std::string transcript = History("A1", {"<F1>"});
  const auto screens = TranscriptScreens(transcript);
  ASSERT_FALSE(screens.empty());
  const auto& list = screens[0];
  // RowOf gives 0 for a missing text, so the comparisons below also prove that the lines exist.
  // The current row comes first, then the add, with the change directly under it.
  const int current = tptest::RowOf(list, fw::fmsg("event_current", nullptr));
  const int added = tptest::RowOf(list, fw::fmsg("event_add", nullptr));
  const int changed = tptest::RowOf(list, fw::fmsg("event_change", nullptr));
  EXPECT_GT(current, 0);
  EXPECT_GT(added, current);
  EXPECT_EQ(changed, added + 1);
  EXPECT_TRUE(ScreenHas(list, "000000000001"));
  EXPECT_TRUE(ScreenHas(list, "000000000002"));
  EXPECT_FALSE(ScreenHas(list, "000000000003"));  // row B1's event
  EXPECT_TRUE(ScreenHas(list, "tp_row_test"));     // the head
}

TEST_P(RowHistoryTest, ADeletedRowListsItsEventsButNoCurrentRow) {
  WriteControl("tp_row_test", "ALL", "RRRN");
  MakeShadow();
  Write(MakeRow("D1", "G1", "to go"));
  // The history is still asked for with "Y", yet no current row can be listed because the row is
  // gone.
  Delete("D1");
  const auto screens = TranscriptScreens(History("D1", {"<F1>"}));
  ASSERT_FALSE(screens.empty());
  EXPECT_TRUE(ScreenHas(screens[0], fw::fmsg("event_add", nullptr)));
  EXPECT_TRUE(ScreenHas(screens[0], fw::fmsg("event_delete", nullptr)));
  EXPECT_FALSE(ScreenHas(screens[0], fw::fmsg("event_current", nullptr)));
}

TEST_P(RowHistoryTest, ARowWhoseOnlyEventOpensAGroupHasNoHistory) {
  // An opening event of a clear-down, as the layer records it: its super
  // reference is the later reference that closes the group.
  AuditEventRecord event{};
  std::snprintf(event.audit_reference, sizeof event.audit_reference, "000000000007");
  event.audit_event = 'B';
  std::snprintf(event.super_audit_ref, sizeof event.super_audit_ref, "000000000009");
  ASSERT_EQ(file_write(kAuditEventTable, 2, &event, 0), 1);
  AuditKeyRecord key{};
  std::snprintf(key.table_name, sizeof key.table_name, "tp_row_test");
  std::snprintf(key.key_values[0], sizeof key.key_values[0], "G7");
  // The same reference as in the event above; it is what ties the key value G7 to that event.
  std::snprintf(key.audit_reference, sizeof key.audit_reference, "000000000007");
  ASSERT_EQ(file_write(kAuditKeyTableFirst, 2, &key, 0), 1);
  // The F9 answers the message, which appears in place of a list.
  const std::string transcript = History("G7", {"<F9>"}, "N");
  EXPECT_NE(transcript.find(fw::fmsg("no_row_history", nullptr)), std::string::npos);
}

// The browse of the keys the audit trail recorded: each key once, none
// whose only event opens a group; F9 gives the key back without a reference.
TEST_P(RowHistoryTest, TheAuditKeyBrowseListsRecordedKeysOnce) {
  struct Recorded {
    const char* key;
    const char* reference;
    const char* super;
  } recorded[] = {{"G1", "000000000001", ""},
                  {"G1", "000000000002", ""},
                  {"G7", "000000000007", "000000000009"},
                  {"G2", "000000000003", ""}};
  for (const Recorded& r : recorded) {
    AuditEventRecord event{};
    std::snprintf(event.audit_reference, sizeof event.audit_reference, "%s", r.reference);
    // A super reference marks the opening event of a group, recorded as 'B'; the others are plain
    // adds.
    event.audit_event = r.super[0] != '\0' ? 'B' : 'A';
    std::snprintf(event.super_audit_ref, sizeof event.super_audit_ref, "%s", r.super);
    ASSERT_EQ(file_write(kAuditEventTable, 2, &event, 0), 1);
    AuditKeyRecord key{};
    std::snprintf(key.table_name, sizeof key.table_name, "tp_row_test");
    std::snprintf(key.key_values[0], sizeof key.key_values[0], "%s", r.key);
    std::snprintf(key.audit_reference, sizeof key.audit_reference, "%s", r.reference);
    ASSERT_EQ(file_write(kAuditKeyTableFirst, 2, &key, 0), 1);
  }
  fw::DbDescription* description = fw::db_describe("tp_row_test");
  ASSERT_NE(description, nullptr);
  AuditKeyRecord record{};
  // A reference is set beforehand so that the empty one expected afterwards shows that the browse
  // cleared it.
  std::snprintf(record.audit_reference, sizeof record.audit_reference, "000000000001");
  fw::set_unattended(false);
  std::string transcript;
  {
    // One DOWN leads from G1 to G2 only if G1 is listed once and G7 is left out, so the key
    // returned checks the list as well.
    tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
    EXPECT_EQ(BrowseAuditKey(*description, &record), 1);
    transcript = keys.Transcript();
  }
  EXPECT_STREQ(record.table_name, "tp_row_test");
  EXPECT_STREQ(record.key_values[0], "G2");
  EXPECT_STREQ(record.audit_reference, "");
  const auto screens = TranscriptScreens(transcript);
  ASSERT_FALSE(screens.empty());
  int g1 = 0;
  // Each line that holds G1 adds one, so a repeated key would give 2.
  for (const std::string& line : screens[0]) g1 += line.find("G1") != std::string::npos;
  EXPECT_EQ(g1, 1) << transcript;
  EXPECT_FALSE(ScreenHas(screens[0], "G7")) << transcript;
  {
    tptest::ScriptedKeys keys({"<F1>"});
    // Leaving with F1 returns 0, against 1 for a key chosen with F9.
    EXPECT_EQ(BrowseAuditKey(*description, &record), 0);
  }
  fw::set_unattended(true);
  fw::db_undescribe(description);
}

TEST_P(RowHistoryTest, AChangeSavedAsImagesShowsChangedColumnsUntilF5) {
  WriteControl("tp_row_test", "ALL", "RRRN");
  MakeShadow();
  Write(MakeRow("C1", "G1", "old title", 5.5, 1));
  // The quantity stays 1 as written, so title is the only column that differs between the two
  // images.
  Change("C1", "new title", 1);
  // Current row, add, change: down twice to the change, F9 opens it.
  const std::string transcript =
      History("C1", {"<DOWN>", "<DOWN>", "<F9>", "<F5>", "<F5>", "<F1>", "<F1>"});
  const auto screens = ValueScreens(transcript, "Previous value");
  // Three screens are needed: as opened, after the first F5 and after the second.
  ASSERT_GE(screens.size(), 3u) << transcript;
  EXPECT_TRUE(ScreenHas(screens[0], "title"));
  EXPECT_TRUE(ScreenHas(screens[0], "new title"));
  EXPECT_TRUE(ScreenHas(screens[0], "old title"));
  EXPECT_FALSE(ScreenHas(screens[0], "qty"));
  EXPECT_FALSE(ScreenHas(screens[0], "amount"));
  // F5: every column, the changed one marked.
  EXPECT_TRUE(ScreenHas(screens[1], "qty"));
  EXPECT_TRUE(ScreenHas(screens[1], "amount"));
  const int title_row = tptest::RowOf(screens[1], "new title");
  ASSERT_GT(title_row, 0);
  // Index 77 is column 78 of the screen, where the mark of a changed column stands. The row from
  // RowOf counts from 1, hence the subtraction.
  EXPECT_EQ(screens[1][static_cast<size_t>(title_row - 1)].substr(77, 1), "*");
  EXPECT_FALSE(ScreenHas(screens[2], "qty"));  // F5 again: changed only
}

TEST_P(RowHistoryTest, AChangeSavedAsValuesShowsTheSavedColumnsMarked) {
  // The first letter governs adds and the second changes. With "NCNN" the add leaves no event, so
  // one DOWN from the current row reaches the change, and no shadow table is made.
  WriteControl("tp_row_test", "grp", "NCNN");
  Write(MakeRow("V1", "OLD", "kept title"));
  TestRow row{};
  char key[16] = "V1        ";
  ASSERT_EQ(file_read(kTestTable, 2, 'D', 1, key, 1, &row, 0), 1);
  std::memcpy(row.grp, "NEW ", 4);
  // The quantity changes too, but the control names only grp, so qty must not turn up among the
  // saved values.
  row.qty = 9;
  ASSERT_EQ(file_rewrite(kTestTable, 2, &row), 1);
  const std::string transcript = History("V1", {"<DOWN>", "<F9>", "<F1>", "<F1>"});
  const auto screens = ValueScreens(transcript, "Previous value");
  ASSERT_FALSE(screens.empty()) << transcript;
  const int line_row = tptest::RowOf(screens[0], "NEW");
  ASSERT_GT(line_row, 0) << transcript;
  const std::string& line = screens[0][static_cast<size_t>(line_row - 1)];
  EXPECT_NE(line.find("grp"), std::string::npos) << line;
  EXPECT_NE(line.find("OLD"), std::string::npos) << line;
  EXPECT_EQ(line.substr(77, 1), "*") << line;
  EXPECT_FALSE(ScreenHas(screens[0], "qty"));
  EXPECT_FALSE(ScreenHas(screens[0], "kept title"));
  // Only the controlled column was saved, so the offer to show all columns must not appear on any
  // screen.
  EXPECT_EQ(transcript.find(fw::fmsg("f5_show_all", nullptr)), std::string::npos);
}

TEST_P(RowHistoryTest, AnEventAtLevelEOpensWithAnEmptyList) {
  WriteControl("tp_row_test", "ALL", "ENNN");
  Write(MakeRow("E1", "G1", "event only"));
  const std::string transcript = History("E1", {"<DOWN>", "<F9>", "<F1>", "<F1>"});
  // Without this flag the test would pass even if the event never opened, as the checks in the
  // loop would simply be skipped.
  bool seen = false;
  for (const auto& screen : TranscriptScreens(transcript)) {
    if (!ScreenHas(screen, "Saved")) continue;
    seen = true;
    EXPECT_FALSE(ScreenHas(screen, "title"));
    EXPECT_FALSE(ScreenHas(screen, "event only"));
    // With no saved values the list has no line to accept, so the legend must not offer F9.
    EXPECT_FALSE(ScreenHas(screen, "F9 Accept"));
  }
  EXPECT_TRUE(seen) << transcript;
}

TEST_P(RowHistoryTest, F10PrintsTheRowsEventsAndItsCurrentRow) {
  WriteControl("tp_row_test", "ALL", "RRRN");
  MakeShadow();
  Write(MakeRow("P1", "G1", "printed", 2.5, 4));
  Change("P1", "printed again", 4);
  History("P1", {"<F10>", "<F1>"});
  const std::string spool = tptest::SpoolText();
  const size_t heading = spool.find("Audit report: tp_row_test");
  const size_t added = spool.find(fw::fmsg("event_add", nullptr));
  const size_t changed = spool.find(fw::fmsg("event_change", nullptr));
  const size_t current = spool.find("Current row on");
  // The positions are checked before they are compared: npos is the largest value, so a missing
  // current row would otherwise pass as coming last.
  ASSERT_NE(heading, std::string::npos) << spool;
  ASSERT_NE(added, std::string::npos) << spool;
  ASSERT_NE(changed, std::string::npos) << spool;
  ASSERT_NE(current, std::string::npos) << spool;
  EXPECT_LT(heading, added);
  EXPECT_LT(added, changed);
  // The report ends with the current row, whereas the list on the screen begins with it.
  EXPECT_LT(changed, current);
  // The change lists its changed column only, with the previous value.
  EXPECT_NE(spool.find("printed again"), std::string::npos);
  EXPECT_NE(spool.find("Selections"), std::string::npos);
}

// Notes of a change (of the event and of its saved column) are shown by F4
// on the event and printed by F10, each with its captions and descriptions.
TEST_P(RowHistoryTest, NotesOfAnEventAndOfItsColumnAreShownAndPrinted) {
  WriteControl("tp_row_test", "grp", "NCNN", "011");
  Write(MakeRow("N1", "OLD", "noted row"));
  TestRow row{};
  char key[16] = "N1        ";
  ASSERT_EQ(file_read(kTestTable, 2, 'D', 1, key, 1, &row, 0), 1);
  std::memcpy(row.grp, "NEW ", 4);
  ASSERT_EQ(file_rewrite(kTestTable, 2, &row), 1);
  // Nobody was asked (unattended): the notes are written as the entry would.
  const auto events = tptest::ReadAll<AuditEventRecord>(kAuditEventTable);
  // The add is not recorded under "NCNN", so the single event is the change, and its reference can
  // be used for the notes.
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].maybe_notes, 'Y');
  // A note under "ALL" belongs to the event as a whole, one under a column name to that saved
  // column.
  for (const char* column : {"ALL", "grp"}) {
    AuditNotesRecord notes{};
    std::snprintf(notes.audit_reference, sizeof notes.audit_reference, "%s",
                  events[0].audit_reference);
    std::snprintf(notes.column_name, sizeof notes.column_name, "%s", column);
    std::snprintf(notes.notes_type, sizeof notes.notes_type, "011");
    std::snprintf(notes.notes_text1, sizeof notes.notes_text1, "%s text",
                  std::strcmp(column, "ALL") == 0 ? "event" : "column");
    ASSERT_EQ(file_write(kAuditNotesTable, 2, &notes, 1), 1);
  }
  // DOWN and F9 open the change and F4 brings up its notes; F9 and F1 lead back to the list, where
  // F10 prints and the last F1 leaves.
  const std::string transcript =
      History("N1", {"<DOWN>", "<F9>", "<F4>", "<F9>", "<F1>", "<F10>", "<F1>"});
  std::vector<std::string> popup;
  for (const auto& screen : TranscriptScreens(transcript)) {
    // If several screens show the notes, the last one is kept.
    if (ScreenHas(screen, "Event notes")) popup = screen;
  }
  ASSERT_FALSE(popup.empty()) << transcript;
  const std::string title = fw::fmsg("na_type_011", nullptr);
  EXPECT_NE(tptest::RowOf(popup, "event text"), 0) << transcript;
  EXPECT_NE(tptest::RowOf(popup, "column text"), 0) << transcript;
  const int column_row = tptest::RowOf(popup, "grp");
  ASSERT_GT(column_row, 0) << transcript;
  // The caption must stand on the same line as the column name, not just somewhere in the pop-up.
  EXPECT_NE(popup[static_cast<size_t>(column_row - 1)].find(fw::fmsg("notes_column_name_:", nullptr)),
            std::string::npos);
  int titles = 0;
  for (const std::string& line : popup) titles += line.find(title) != std::string::npos;
  // One title for each note: the event's and the column's are both of type 011.
  EXPECT_EQ(titles, 2) << transcript;
  const std::string spool = tptest::SpoolText();
  EXPECT_NE(spool.find("event text"), std::string::npos) << spool;
  EXPECT_NE(spool.find("column text"), std::string::npos) << spool;
  EXPECT_NE(spool.find(title), std::string::npos) << spool;
  EXPECT_NE(spool.find(fw::fmsg("free_text_:", nullptr)), std::string::npos) << spool;
}

// Runs each test above once per engine, so the history must look the same whichever engine stores
// the rows and audit records.
INSTANTIATE_TEST_SUITE_P(Engines, RowHistoryTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
