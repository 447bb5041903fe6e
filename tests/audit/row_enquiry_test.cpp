// The row enquiry, driven by scripted keys: its forms, its key line, the
// column pop-up, the row print and the checks around it.
#include "audit/row_enquiry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audit/audit_screens_env.h"
#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::RowOf;
using tptest::ScreenHas;
using tptest::TranscriptScreens;

// Each test scripts its keys, runs the enquiry and then reads the transcript and, where rows were
// printed, the spool text. Define and Row must agree on one layout, that of KeyedTableDef: a
// 200-byte record with 4-byte key columns from offset 0, the note at 100 and the amount at 120.
class RowEnquiryTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    TableEnvTest::SetUp();
    fw::use_db_browse_source();
    fw::setapp("au", "tables");
  }

  // Defines table `name` with `keys` key columns and describes it.
  fw::DbDescription* Define(const std::string& name, int keys, bool key_only = false) {
    // The caller owns the description returned and gives it back with db_undescribe. A null is
    // only reported here, because a gtest ASSERT cannot stand in a function that returns a value;
    // callers therefore assert on it themselves.
    tptest::DefineAuditScreenTable(tptest::KeyedTableDef(name, keys, key_only));
    fw::DbDescription* description = fw::db_describe(name.c_str());
    EXPECT_NE(description, nullptr);
    return description;
  }

  // A row of such a table: key values "K1", "K2" ..., a note and an amount.
  static std::vector<char> Row(int keys, const char* note, double amount) {
    // Filling the whole record with blanks keeps the gap between the keys and the note free of
    // stray bytes.
    std::vector<char> row(200, ' ');
    for (int i = 0; i < keys; ++i) {
      char value[16];
      // The format makes exactly four characters for numbers up to 999: i = 0 gives "K1" and two
      // blanks, the full width of a key column.
      std::snprintf(value, sizeof value, "K%-3d", i + 1);
      std::memcpy(row.data() + i * 4, value, 4);
    }
    std::memset(row.data() + 100, ' ', 20);
    // The note is copied without its terminator and must not exceed 20 characters, since the
    // amount begins at 120.
    std::memcpy(row.data() + 100, note, std::strlen(note));
    std::memcpy(row.data() + 120, &amount, sizeof amount);
    return row;
  }

  // The legend lines (rows 23 and 24) of a screen.
  static std::string Legend(const std::vector<std::string>& screen) {
    std::string text;
    // Index 22 is row 23, as rows count from 1. A screen with fewer lines gives an empty text.
    for (size_t i = 22; i < screen.size(); ++i) text += screen[i] + "\n";
    return text;
  }
};

TEST_F(RowEnquiryTest, KeysOfFourColumnsOpenTheBigFormAndF12SwitchesForms) {
  // One to four key columns open with the heading in row 10, five with it in row 13. F12 swaps the
  // two, so the second F12 must bring back the first position.
  const struct {
    int keys;
    int first_row;  // the row of the column heading on the first screen
    int other_row;  // after F12
  } cases[] = {{4, 10, 13}, {5, 13, 10}, {1, 10, 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // The number of key columns is part of the name, so each pass defines a table of its own, such
    // as tp_keys4.
    fw::DbDescription* description = Define("tp_keys" + std::to_string(c.keys), c.keys);
    ASSERT_NE(description, nullptr);
    const std::vector<char> row = Row(c.keys, "first note", 12.5);
    tptest::ScriptedKeys keys({"<F12>", "<F12>", "<F1>"});
    audit_show_row(*description, row.data(), 1, "N", "", "");
    const auto screens = TranscriptScreens(keys.Transcript());
    ASSERT_GE(screens.size(), 3u);
    EXPECT_EQ(RowOf(screens[0], "Column"), c.first_row);
    EXPECT_EQ(RowOf(screens[1], "Column"), c.other_row);
    EXPECT_EQ(RowOf(screens[2], "Column"), c.first_row);
    EXPECT_TRUE(ScreenHas(screens[0], "first note"));
    EXPECT_TRUE(ScreenHas(screens[0], "K1"));
    fw::db_undescribe(description);
  }
}

TEST_F(RowEnquiryTest, KeyColumnsOnlyGiveAnEmptyListWithoutMovingActions) {
  fw::DbDescription* only_keys = Define("tp_only_keys", 3, true);
  // Both tables have three key columns and differ only in note and amount, so a difference between
  // their legends comes from the columns outside the key.
  fw::DbDescription* with_columns = Define("tp_with_cols", 3, false);
  ASSERT_NE(only_keys, nullptr);
  ASSERT_NE(with_columns, nullptr);
  // One record serves both tables. For the table of keys only, the bytes from 100 on belong to no
  // column.
  const std::vector<char> row = Row(3, "a note", 1);
  {
    tptest::ScriptedKeys keys({"<F12>", "<F3>", "<F1>"});
    audit_show_row(*only_keys, row.data(), 1, "N", "", "");
    const auto screens = TranscriptScreens(keys.Transcript());
    ASSERT_GE(screens.size(), 1u);
    const std::string legend = Legend(screens[0]);
    EXPECT_NE(legend.find("F1 Abandon"), std::string::npos) << legend;
    EXPECT_NE(legend.find("F10 Print"), std::string::npos) << legend;
    EXPECT_NE(legend.find("F14 Notes"), std::string::npos) << legend;
    for (const char* absent : {"F12", "F2 Search", "F3 Top", "F9 Accept", "Up/Down"}) {
      EXPECT_EQ(legend.find(absent), std::string::npos) << absent << "\n" << legend;
    }
    // F12 and F3 are refused with the bell; the form stays the big one.
    EXPECT_TRUE(keys.Shows("(bell)"));
    EXPECT_EQ(RowOf(screens[2], "Column"), 10);
  }
  {
    tptest::ScriptedKeys keys({"<F1>"});
    audit_show_row(*with_columns, row.data(), 1, "N", "", "");
    const auto screens = TranscriptScreens(keys.Transcript());
    const std::string legend = Legend(screens[0]);
    for (const char* present : {"F12 Page size", "F2 Search", "F3 Top", "F9 Accept", "Up/Down"}) {
      EXPECT_NE(legend.find(present), std::string::npos) << present << "\n" << legend;
    }
  }
  fw::db_undescribe(only_keys);
  fw::db_undescribe(with_columns);
}

TEST_F(RowEnquiryTest, HistoryIsOfferedForAuditedTablesWhenAllowed) {
  // The first case meets all the conditions; each later one changes a single condition, so each is
  // shown to be enough to withhold F11.
  const struct {
    const char* au_on;
    const char* table;
    const char* history;
    bool offered;
  } cases[] = {
      {"YES", "tp_row_test", "Y", true},
      {"NO", "tp_row_test", "Y", false},
      {"YES", "tp_row_test", "N", false},
      {"YES", "tp_not_audited", "Y", false},
  };
  tptest::DefineAuditScreenTable(tptest::KeyedTableDef("tp_not_audited", 1, false));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.au_on) + " " + c.table + " " + c.history);
    tptest::EndRun();  // auditing is asked once per run
    // The setting has to be written after EndRun and before the enquiry opens, or the answer of
    // the previous case would still count.
    ASSERT_EQ(fw::syskey_write("AU_ON", c.au_on), 0);
    fw::DbDescription* description = fw::db_describe(c.table);
    ASSERT_NE(description, nullptr);
    // A blank record is enough, as only the legend is looked at; its length comes from the
    // description because the two tables need not be equally long.
    std::vector<char> row(static_cast<size_t>(description->reclen), ' ');
    tptest::ScriptedKeys keys({"<F1>"});
    audit_show_row(*description, row.data(), 1, c.history, "", "");
    const auto screens = TranscriptScreens(keys.Transcript());
    EXPECT_EQ(Legend(screens[0]).find("F11 History") != std::string::npos, c.offered)
        << Legend(screens[0]);
    fw::db_undescribe(description);
  }
}

TEST_F(RowEnquiryTest, F9ShowsTheValueF10PrintsTheRowF8FindsNoJoins) {
  // Written before the enquiry opens. KeyedTableDef writes no join lines, so F8 can only end in
  // the no_joins message, which takes the last F9 of the script.
  ASSERT_EQ(fw::syskey_write("AUJOIN", "YES"), 0);
  fw::DbDescription* description = Define("tp_print_rows", 2);
  ASSERT_NE(description, nullptr);
  const std::vector<char> row = Row(2, "printed note", 7.25);
  tptest::ScriptedKeys keys({"<DOWN>", "<F9>", "<F9>", "<F10>", "<F8>", "<F9>", "<F1>"});
  audit_show_row(*description, row.data(), 1, "N", "the comment", "2");
  const std::string transcript = keys.Transcript();
  EXPECT_NE(transcript.find(fw::fmsg("no_joins", nullptr)), std::string::npos);
  // The column pop-up shows the second column (note) in full.
  const auto screens = TranscriptScreens(transcript);
  // The third screen is the one reached after DOWN and the first F9.
  ASSERT_GE(screens.size(), 3u);
  EXPECT_TRUE(ScreenHas(screens[2], "printed note"));
  // The spool is read after the enquiry has returned, when the print is finished.
  const std::string spool = tptest::SpoolText();
  EXPECT_NE(spool.find("Table rows: tp_print_rows"), std::string::npos) << spool;
  EXPECT_NE(spool.find("the comment"), std::string::npos) << spool;
  EXPECT_NE(spool.find("printed note"), std::string::npos) << spool;
  // 7.25 has an exact binary form, so the printed digits do not depend on rounding.
  EXPECT_NE(spool.find("7.25"), std::string::npos) << spool;
  EXPECT_NE(spool.find("K1"), std::string::npos) << spool;
  fw::db_undescribe(description);
}

TEST_F(RowEnquiryTest, ReadShowFindsTheRowOrSaysWhichMessage) {
  fw::DbDescription* description = Define("tp_read_rows", 1);
  ASSERT_NE(description, nullptr);
  const int handle =
      fw::dbi_genopen(description->path.c_str(), description->name.c_str(), fw::kOpenUpdate);
  ASSERT_GE(handle, 0);
  std::vector<char> row = Row(1, "stored", 1);
  ASSERT_GE(fw::dbi_write(handle, row.data(), 200, 0), 0);
  // The handle is closed before the enquiry reads the table through its own access.
  fw::dbi_close(handle);
  // With 1 as the last argument no keys are scripted: a stored key gives -1 and a missing one 0.
  // The key text is padded to the column's four characters.
  EXPECT_EQ(audit_row_read_show(*description, 1, "K1  ", 1, "N", "", 2, 1), -1);
  EXPECT_EQ(audit_row_read_show(*description, 1, "K9  ", 1, "N", "", 2, 1), 0);
  {
    // One F9 for each of the two calls below. They differ in the seventh argument, and between
    // them they must show both messages.
    tptest::ScriptedKeys keys({"<F9>", "<F9>"});
    EXPECT_EQ(audit_row_read_show(*description, 1, "K9  ", 1, "N", "", 1, 0), 0);
    EXPECT_EQ(audit_row_read_show(*description, 1, "K9  ", 1, "N", "", 2, 0), 0);
    EXPECT_TRUE(keys.Shows(fw::fmsg("no_current_row", nullptr)));
    EXPECT_TRUE(keys.Shows(fw::fmsg("no_data_found", nullptr)));
  }
  {
    // With 0 as the last argument a found row is displayed and stays until F1, and the result is
    // still -1.
    tptest::ScriptedKeys keys({"<F1>"});
    EXPECT_EQ(audit_row_read_show(*description, 1, "K1  ", 1, "N", "", 2, 0), -1);
    EXPECT_TRUE(keys.Shows("stored"));
  }
  fw::db_undescribe(description);
}

TEST_F(RowEnquiryTest, AuditableTableCheck) {
  // Starting from -1 shows that the 1030 was stored by the call.
  int number = -1;
  EXPECT_TRUE(audit_table_check("tp_row_test", 0, &number, 0));
  EXPECT_EQ(number, 1030);
  // Two keys serve three refused calls: the last one passes 0 instead of -1 as its fourth argument
  // and has no key of its own.
  tptest::ScriptedKeys keys({"<F9>", "<F9>"});
  EXPECT_FALSE(audit_table_check("", 0, nullptr, -1));
  EXPECT_FALSE(audit_table_check("tp_no_such", 0, nullptr, -1));
  EXPECT_FALSE(audit_table_check("tp_no_such", 0, nullptr, 0));
  EXPECT_TRUE(keys.Shows(fw::fmsg("blank_auditable_tab", nullptr)));
  EXPECT_TRUE(keys.Shows(fw::fmsg("table_not_auditable", "tp_no_such", nullptr)));
}

TEST_F(RowEnquiryTest, PageSizeToggleNames) {
  // The toggle puts "big_" after the leading "A" or takes it out again, so each pair is tried in
  // both directions.
  const struct {
    const char* from;
    const char* to;
  } cases[] = {{"Arow", "Abig_row"},
               {"Abig_row", "Arow"},
               {"Aaudit_events", "Abig_audit_events"},
               {"Abig_audit_events", "Aaudit_events"}};
  for (const auto& c : cases) {
    // Room for 20 characters and the terminator; the longest name here, "Abig_audit_events", takes
    // 17.
    char out[21];
    audit_toggle_form_name(c.from, out);
    EXPECT_STREQ(out, c.to);
  }
}

}  // namespace
}  // namespace tp
