// The audit report: current rows of a key range, events with their values,
// and the event selection.
#include "audit/audit_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "audit/audit_records.h"
#include "audit/audit_screens_env.h"
#include "audit/audit_shadow.h"
#include "audit/row_history.h"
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
using tptest::TestRow;
using tptest::WriteControl;

// Checks the printed audit report by writing rows, producing a report and searching the spool
// text, and checks separately, without a report, which events a selection lets through. Tests that
// need events call Audited before their first Write, so that the adds are recorded as well as the
// later changes. PrintEvents then builds a complete selection for a key range and prints it in the
// foreground. The spool directory keeps earlier reports, so a test that prints more than once
// empties it in between.
class AuditReportTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    TableEngineTest::SetUp();
    // After a skip there is no database, and the system key below could not be written.
    if (IsSkipped()) return;
    fw::setapp("au", "tables");
    fw::set_unattended(true);
    ASSERT_EQ(fw::syskey_write("AU_ON", "YES"), 0);
  }
  // The control row is written first, then the audit table is created and opened. Tables are named
  // here with blanks up to 20 characters, unlike the name given to WriteControl.
  static void Audited() {
    WriteControl("tp_row_test", "ALL", "RRRN");
    ASSERT_EQ(audit_table_create("tp_row_test         "), 1);
    ASSERT_EQ(audit_table_open_create("tp_row_test         "), -1);
  }
  static void Write(const TestRow& row) { ASSERT_EQ(file_write(kTestTable, 2, &row, 0), 1); }
  // Reads the stored row before rewriting it, so the fields other than title and quantity keep
  // their values. Passing the quantity the row already has makes the title the single difference.
  static void Change(const char* code, const char* title, int qty) {
    TestRow row{};
    char key[16];
    // The key is read at its full width of ten characters, so "U1" is followed by eight blanks.
    std::snprintf(key, sizeof key, "%-10s", code);
    ASSERT_EQ(file_read(kTestTable, 2, 'D', 1, key, 1, &row, 0), 1);
    std::snprintf(row.title, sizeof row.title, "%s", title);
    row.qty = qty;
    ASSERT_EQ(file_rewrite(kTestTable, 2, &row), 1);
  }
  static AuditKeyRecord Key(const char* code) {
    AuditKeyRecord key{};
    std::snprintf(key.table_name, sizeof key.table_name, "tp_row_test");
    std::snprintf(key.key_values[0], sizeof key.key_values[0], "%s", code);
    return key;
  }
  // The key values of the "Key" lines of a report, in order.
  static std::string KeysPrinted(const std::string& spool) {
    std::istringstream in(spool);
    std::string line;
    std::string keys;
    while (std::getline(in, line)) {
      if (line.rfind("Key code", 0) != 0) continue;
      std::istringstream words(line.substr(line.find(':') + 1));
      std::string value;
      words >> value;
      if (!keys.empty()) keys += " ";
      keys += value;
    }
    return keys;
  }
  // Prints the events of keys `low` to `high` with every kind selected.
  static void PrintEvents(const char* low, const char* high, const char* unchanged) {
    const fw::DbDescription& description = *FileDbt(kTestTable);
    // The selection keeps a pointer to this buffer, so it has to be as long as a row of the table
    // and stay alive until the report is done.
    std::vector<char> record(static_cast<size_t>(description.reclen));
    AuditSelection selection{};
    std::snprintf(selection.kind, sizeof selection.kind, "R");
    std::snprintf(selection.table_name, sizeof selection.table_name, "tp_row_test");
    selection.description = &description;
    selection.record = record.data();
    selection.table_handle =
        fw::dbi_genopen(description.path.c_str(), description.name.c_str(), fw::kOpenRead);
    selection.catalogue_number = kTestTable;
    // Comes before the single flags below, so whatever it sets cannot overwrite them.
    audit_report_kinds_set(&selection, "Y");
    std::snprintf(selection.show_unchanged_col, 2, "%s", unchanged);
    std::snprintf(selection.current, 2, "Y");
    // The tests read the spool as soon as this helper returns, so the report may not be left to a
    // background run.
    std::snprintf(selection.run_in_background, 2, "N");
    const AuditKeyRecord lower = Key(low);
    const AuditKeyRecord upper = Key(high);
    SpoolAuditReport(&selection, lower, &upper, 0, fw::kSpoolReport);
    fw::dbi_close(selection.table_handle);
  }
};

TEST_P(AuditReportTest, CurrentRowsOnlyPrintUnderTheirOwnHeading) {
  Write(MakeRow("A1", "G1", "alpha"));
  Write(MakeRow("B1", "G1", "beta"));
  audit_report_open(*FileDbt(kTestTable), -1, "", "", fw::kSpoolList, "all rows", "");
  const std::string spool = tptest::SpoolText();
  EXPECT_NE(spool.find("Table rows: tp_row_test"), std::string::npos) << spool;
  EXPECT_NE(spool.find("all rows"), std::string::npos);
  EXPECT_NE(spool.find("alpha"), std::string::npos);
  EXPECT_NE(spool.find("beta"), std::string::npos);
  // These three headings belong to the report with events; a list of current rows may not carry
  // them.
  EXPECT_EQ(spool.find("Selections"), std::string::npos);
  EXPECT_EQ(spool.find("Audit report"), std::string::npos);
  EXPECT_EQ(spool.find("Audit events"), std::string::npos);
}

TEST_P(AuditReportTest, AnEmptyUpperKeyIsOpenUpward) {
  for (const char* code : {"A1", "B1", "C1", "D1"}) Write(MakeRow(code, "G1", code));
  const struct {
    const char* low;
    const char* high;
    const char* printed;
  } cases[] = {
      {"B1        ", "", "B1 C1 D1"},
      {"B1        ", "C1        ", "B1 C1"},
      {"", "", "A1 B1 C1 D1"},
      {"E1        ", "", ""},
  };
  // From "B1" with no upper key the rows B1, C1 and D1 are printed; with "C1" as upper key that
  // row is still included. No keys at all give the whole table, and "E1" lies above the last row,
  // so nothing is printed.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.low) + "-" + c.high);
    std::error_code ec;
    // Without this, the keys of the case before would be collected again. The error code keeps a
    // directory that does not exist from throwing.
    std::filesystem::remove_all(fw::spool_dir(), ec);
    audit_report_open(*FileDbt(kTestTable), -1, c.low, c.high, fw::kSpoolList, "", "");
    EXPECT_EQ(KeysPrinted(tptest::SpoolText()), c.printed);
  }
}

TEST_P(AuditReportTest, UnchangedColumnsArePrintedOnlyWhenAsked) {
  Audited();
  Write(MakeRow("U1", "G1", "unchanged", 1.5, 2));
  // The quantity is passed as 2, the value the row was written with, so this event changes the
  // title and nothing else.
  Change("U1", "changed", 2);
  PrintEvents("U1", "U1", "N");
  std::string spool = tptest::SpoolText();
  // The change lists the title only; the add lists every column.
  const size_t change = spool.find(fw::fmsg("event_change", nullptr));
  ASSERT_NE(change, std::string::npos) << spool;
  // The search is limited to the part from the change heading to the current row. The add before
  // it and the row after it name the quantity too and would hide a mistake.
  const std::string after_change = spool.substr(change, spool.find("Current row") - change);
  EXPECT_NE(after_change.find("title"), std::string::npos) << after_change;
  EXPECT_EQ(after_change.find("qty"), std::string::npos) << after_change;
  std::error_code ec;
  std::filesystem::remove_all(fw::spool_dir(), ec);
  PrintEvents("U1", "U1", "Y");
  spool = tptest::SpoolText();
  const size_t change2 = spool.find(fw::fmsg("event_change", nullptr));
  const std::string all = spool.substr(change2, spool.find("Current row") - change2);
  EXPECT_NE(all.find("qty"), std::string::npos) << all;
  // With unchanged columns included, a star marks the changed column and two blanks stand before
  // an unchanged one.
  EXPECT_NE(all.find("* title"), std::string::npos) << all;
  EXPECT_NE(all.find("  qty"), std::string::npos) << all;
}

TEST_P(AuditReportTest, EachKeysCurrentRowFollowsItsLastEvent) {
  Audited();
  Write(MakeRow("K1", "G1", "first key"));
  Write(MakeRow("K2", "G1", "second key"));
  // K1 is changed after K2 was added, so in order of time the events run K1, K2, K1. The report
  // has to group them by key rather than print them as they happened.
  Change("K1", "first key again", 0);
  PrintEvents("K1", "K2", "N");
  const std::string spool = tptest::SpoolText();
  const size_t key1 = spool.find("Key code");
  const size_t current1 = spool.find("Current row", key1);
  // Searched from just after the first key and not from its current row, so the comparison below
  // really tests that the current row of K1 comes before the heading of K2.
  const size_t key2 = spool.find("Key code", key1 + 1);
  const size_t current2 = spool.find("Current row", key2);
  ASSERT_NE(key1, std::string::npos) << spool;
  ASSERT_NE(current1, std::string::npos) << spool;
  ASSERT_NE(key2, std::string::npos) << spool;
  ASSERT_NE(current2, std::string::npos) << spool;
  EXPECT_LT(current1, key2);
  // K1's events (add, change) come before its current row, K2's after.
  const std::string first = spool.substr(key1, current1 - key1);
  EXPECT_NE(first.find(fw::fmsg("event_change", nullptr)), std::string::npos) << first;
  // The current row shows the title after the change, not the one it was added with.
  EXPECT_NE(spool.substr(current1, key2 - current1).find("first key again"), std::string::npos);
  EXPECT_NE(spool.substr(current2).find("second key"), std::string::npos);
}

TEST_P(AuditReportTest, EventSelection) {
  AuditSelection all{};
  audit_report_kinds_set(&all, "Y");
  // The base event is an add by "clerk" with reference 5 and day 739626, outside any group. The
  // selection "all" accepts it, so a rejection in a case comes from the one change made there.
  AuditEventRecord event{};
  std::snprintf(event.audit_reference, sizeof event.audit_reference, "000000000005");
  std::snprintf(event.audit_user, sizeof event.audit_user, "clerk");
  event.audit_date = 739626;
  event.audit_event = 'A';
  // Each case alters the selection, the event or neither through plain function pointers, so the
  // lambdas may not capture anything.
  struct Case {
    const char* name;
    void (*change_selection)(AuditSelection*);
    void (*change_event)(AuditEventRecord*);
    bool selected;
  };
  const Case cases[] = {
      {"all", [](AuditSelection*) {}, [](AuditEventRecord*) {}, true},
      {"adds off", [](AuditSelection* s) { s->audit_add[0] = 'N'; }, [](AuditEventRecord*) {},
       false},
      {"date before", [](AuditSelection* s) { s->audit_date = 739627; },
       [](AuditEventRecord*) {}, false},
      {"date after", [](AuditSelection* s) { s->audit_date_end = 739625; },
       [](AuditEventRecord*) {}, false},
      {"user range", [](AuditSelection* s) { std::snprintf(s->audit_user, 9, "d"); },
       [](AuditEventRecord*) {}, false},
      {"user open upward", [](AuditSelection* s) { std::snprintf(s->audit_user, 9, "a"); },
       [](AuditEventRecord*) {}, true},
      {"reference to", [](AuditSelection* s) { std::snprintf(s->audit_reference_end, 13, "000000000004"); },
       [](AuditEventRecord*) {}, false},
      {"unknown letter", [](AuditSelection*) {}, [](AuditEventRecord* e) { e->audit_event = 'Z'; },
       false},
      {"single off", [](AuditSelection* s) { s->single_events[0] = 'N'; },
       [](AuditEventRecord*) {}, false},
      {"inside a group", [](AuditSelection* s) { s->sub_events[0] = 'N'; },
       [](AuditEventRecord* e) { std::snprintf(e->super_audit_ref, 13, "000000000001"); }, false},
      {"opening a group", [](AuditSelection* s) { s->sub_events[0] = 'N'; },
       [](AuditEventRecord* e) { std::snprintf(e->super_audit_ref, 13, "000000000009"); }, true},
  };
  // The ranges miss the event by one: from day 739627, to day 739625, or up to reference 4. User
  // "d" sorts after "clerk" and rejects it, while "a" with no upper user accepts it. With
  // sub-events off, group reference 1 lies below the event's own 5 and counts as inside a group,
  // whereas 9 lies above it and counts as opening one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both are copied for each case, so a change made by one does not carry over to the next.
    AuditSelection selection = all;
    AuditEventRecord e = event;
    c.change_selection(&selection);
    c.change_event(&e);
    EXPECT_EQ(audit_event_selected(selection, e), c.selected);
  }
}

// The selection test needs no table, but it runs once per engine like the others because it shares
// their fixture.
INSTANTIATE_TEST_SUITE_P(Engines, AuditReportTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
