// The table browse by key, driven by scripted keys.
#include "audit/table_browse.h"

#include <gtest/gtest.h>

#include <functional>

#include <cstring>
#include <string>
#include <vector>

#include "audit/audit_report.h"
#include "audit/audit_screens_env.h"
#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::ScreenHas;
using tptest::TranscriptScreens;

// Checks the keyed table browse and the pick lists end to end: a test defines a table, writes rows
// through the database layer, scripts the keystrokes, runs the browse, and then reads the
// transcript, the return value or the buffers filled. Rows have to be written before the browse
// starts, and the key script has to exist before the call that consumes it. The fourth argument to
// the browse call receives the selected key and the fifth the row, and viewing tests pass null for
// both. The empty-browse test shares two globals with its callback, so it resets them for each
// case.
class TableBrowseTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    TableEnvTest::SetUp();
    fw::use_db_browse_source();
    fw::setapp("au", "tables");
  }
  // Defines `text` and writes rows with keys "R1".."Rn" (first key column),
  // note "note n" and amount n + 0.5.
  fw::DbDescription* DefineWithRows(const std::string& text, int rows) {
    tptest::DefineAuditScreenTable(text);
    // Skips the six characters of "table " and stops at the first newline. For "table
    // tp_one_key\n" the newline is at 16, so 16 - 6 = 10 characters are taken. The definition text
    // must therefore start with its table line.
    const std::string name = text.substr(6, text.find('\n') - 6);
    fw::DbDescription* description = fw::db_describe(name.c_str());
    EXPECT_NE(description, nullptr);
    if (description == nullptr) return nullptr;
    const int handle =
        fw::dbi_genopen(description->path.c_str(), description->name.c_str(), fw::kOpenUpdate);
    EXPECT_GE(handle, 0);
    for (int i = 1; i <= rows; ++i) {
      // Blanks fill the whole record first, so columns not set below hold spaces rather than zero
      // bytes.
      std::vector<char> row(static_cast<size_t>(description->reclen), ' ');
      char key[8];
      // The left-justified width of 3 makes the key exactly four characters up to row 999: row 2
      // gives "R2  ". The copy below takes those four bytes without the terminator.
      std::snprintf(key, sizeof key, "R%-3d", i);
      std::memcpy(row.data(), key, 4);
      char note[21];
      // Five characters of "note " plus a field of 15 give exactly 20, which leaves one byte of
      // the buffer for the terminator.
      std::snprintf(note, sizeof note, "note %-15d", i);
      std::memcpy(row.data() + 100, note, 20);
      const double amount = i + 0.5;
      // The amount is stored as the raw bytes of a double, not as text, so its decimals are
      // decided only when it is displayed.
      std::memcpy(row.data() + 120, &amount, sizeof amount);
      EXPECT_GE(fw::dbi_write(handle, row.data(), description->reclen, 0), 0);
    }
    fw::dbi_close(handle);
    return description;
  }
};

TEST_F(TableBrowseTest, ASingleKeyIsNeverAskedForAndTwoKeysAre) {
  fw::DbDescription* one = DefineWithRows(tptest::KeyedTableDef("tp_one_key", 1, false), 2);
  // The appended line gives this table a second key. Both tables are browsed with key number 0, so
  // the number of keys is what decides whether the user is asked.
  fw::DbDescription* two = DefineWithRows(
      tptest::KeyedTableDef("tp_two_keys", 1, false) + "key by_note duplicates note\n", 2);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  {
    tptest::ScriptedKeys keys({"<F1>"});
    EXPECT_EQ(table_browse_by_key(*one, -1, 0, nullptr, nullptr, kBrowseView, nullptr), 0);
    const auto screens = TranscriptScreens(keys.Transcript());
    ASSERT_FALSE(screens.empty());
    EXPECT_TRUE(ScreenHas(screens[0], "tp_one_key"));
    EXPECT_TRUE(ScreenHas(screens[0], "note 1"));
  }
  {
    // A fresh script in its own block keeps this transcript apart from the previous one, where
    // "note 1" was shown. F1 now leaves the key selection, so no rows are reached.
    tptest::ScriptedKeys keys({"<F1>"});
    EXPECT_EQ(table_browse_by_key(*two, -1, 0, nullptr, nullptr, kBrowseView, nullptr), 0);
    EXPECT_TRUE(keys.Shows(fw::fmsg("select_browse_key", "tp_two_keys", nullptr)));
    EXPECT_FALSE(keys.Shows("note 1"));
  }
  fw::db_undescribe(one);
  fw::db_undescribe(two);
}

TEST_F(TableBrowseTest, AtMostNineteenColumnsAreShownKeyColumnsFirst) {
  // The dictionary allows keys of 16 columns: with four more columns the
  // nineteenth column is the last shown.
  std::string text = "table tp_wide_key\ndescription Wide key\nfile tp_wide_key.m\ntype S\n"
                     "dirkey OPFILESDD\nreclen 200\n";
  std::string key = "key by_key unique";
  for (int i = 1; i <= 16; ++i) {
    // Offsets run from 4 in steps of 4, so w16 starts at 64 and ends before 68. The x columns
    // start at 150, clear of the key.
    text += "column w" + std::to_string(i) + " 1 " + std::to_string(4 + (i - 1) * 4) + " 4\n";
    key += " w" + std::to_string(i);
  }
  for (int i = 1; i <= 4; ++i) {
    text += "column x" + std::to_string(i) + " 1 " + std::to_string(150 + (i - 1) * 4) + " 4\n";
  }
  tptest::DefineAuditScreenTable(text + key + "\n");
  fw::DbDescription* description = fw::db_describe("tp_wide_key");
  ASSERT_NE(description, nullptr);
  std::vector<char> row(200, ' ');
  // The remainder by 10 keeps the label at two characters, so that with two blanks it fills the
  // four-byte column: column 10 holds "W0  " and column 11 holds "W1  " again.
  for (int i = 1; i <= 16; ++i) std::memcpy(row.data() + 4 + (i - 1) * 4, ("W" + std::to_string(i % 10) + "  ").c_str(), 4);
  for (int i = 1; i <= 4; ++i) std::memcpy(row.data() + 150 + (i - 1) * 4, ("X" + std::to_string(i) + "  ").c_str(), 4);
  const int handle =
      fw::dbi_genopen(description->path.c_str(), description->name.c_str(), fw::kOpenUpdate);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(fw::dbi_write(handle, row.data(), 200, 0), 1);
  fw::dbi_close(handle);
  tptest::ScriptedKeys keys({"<F1>"});
  table_browse_by_key(*description, -1, 1, nullptr, nullptr, kBrowseView, nullptr);
  const std::string transcript = keys.Transcript();
  const size_t line = transcript.find("browse line 1: ");
  ASSERT_NE(line, std::string::npos) << transcript;
  const std::string shown = transcript.substr(line, transcript.find('\n', line) - line);
  EXPECT_EQ(shown.find("W1"), 15u) << shown;  // the key columns come first
  // Sixteen key columns leave room for three more, 16 + 3 = 19, so x3 is the last one shown and x4
  // drops out.
  EXPECT_NE(shown.find("X3"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("X4"), std::string::npos) << shown;
  fw::db_undescribe(description);
}

TEST_F(TableBrowseTest, DoublesShowTwoDecimalsUnlessTheOptionsSay) {
  fw::DbDescription* description =
      DefineWithRows(tptest::KeyedTableDef("tp_amounts", 1, false), 1);
  ASSERT_NE(description, nullptr);
  {
    tptest::ScriptedKeys keys({"<F1>"});
    table_browse_by_key(*description, -1, 1, nullptr, nullptr, kBrowseView, nullptr);
    EXPECT_TRUE(keys.Shows(" 1.50"));
    // The text " 1.50" is also found inside " 1.500", so the check above passes with three
    // decimals too. This one rules that out.
    EXPECT_FALSE(keys.Shows("1.500"));
  }
  {
    // Value initialisation leaves the other options at zero or null, so only the decimals differ
    // from the call without options.
    TableBrowseOptions options{};
    options.decimals = "3";
    tptest::ScriptedKeys keys({"<F1>"});
    table_browse_by_key(*description, -1, 1, nullptr, nullptr, kBrowseView, &options);
    EXPECT_TRUE(keys.Shows("1.500"));
  }
  fw::db_undescribe(description);
}

TEST_F(TableBrowseTest, ViewingShowsTheRowOnF9AndStaysOrRings) {
  fw::DbDescription* description =
      DefineWithRows(tptest::KeyedTableDef("tp_view_rows", 1, false), 2);
  ASSERT_NE(description, nullptr);
  {
    // F9 shows the row enquiry (F1 leaves it), then the browse again.
    tptest::ScriptedKeys keys({"<F9>", "<F1>", "<F1>"});
    EXPECT_EQ(table_browse_by_key(*description, -1, 1, nullptr, nullptr, kBrowseView, nullptr),
              0);
    const auto screens = TranscriptScreens(keys.Transcript());
    ASSERT_GE(screens.size(), 3u);
    EXPECT_TRUE(ScreenHas(screens[1], "Column"));  // the row enquiry
    EXPECT_TRUE(ScreenHas(screens[1], "note 1"));
    EXPECT_FALSE(ScreenHas(screens[2], "Column"));  // back in the browse
    EXPECT_TRUE(ScreenHas(screens[2], "note 2"));
  }
  {
    TableBrowseOptions options{};
    options.no_row_display = 1;
    // With the row display turned off, F9 must not open the enquiry. The final F1 still has to end
    // the browse, which shows that the earlier keys left it running.
    tptest::ScriptedKeys keys({"<F9>", "<F8>", "<F1>"});
    EXPECT_EQ(table_browse_by_key(*description, -1, 1, nullptr, nullptr, kBrowseView, &options),
              0);
    EXPECT_TRUE(keys.Shows("(bell)"));
    const auto screens = TranscriptScreens(keys.Transcript());
    for (const auto& screen : screens) EXPECT_FALSE(ScreenHas(screen, "Column"));
  }
  fw::db_undescribe(description);
}

TEST_F(TableBrowseTest, SelectingGivesTheKeyAndTheRowBack) {
  fw::DbDescription* description =
      DefineWithRows(tptest::KeyedTableDef("tp_pick_rows", 1, false), 3);
  ASSERT_NE(description, nullptr);
  char key[kMaxKeyLength + 1] = "";
  // The buffer holds a full record plus one byte and starts zeroed, so the note can be read at its
  // record offset, 100, after the call.
  std::vector<char> row(static_cast<size_t>(description->reclen) + 1, '\0');
  tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
  EXPECT_EQ(table_browse_by_key(*description, -1, 1, key, row.data(), kBrowseSelect, nullptr),
            1);
  // DOWN moves from the first row to the second before F9 selects. The key comes back at its full
  // column width, with the trailing blanks kept.
  EXPECT_STREQ(key, "R2  ");
  EXPECT_EQ(std::string(row.data() + 100, 6), "note 2");
  fw::db_undescribe(description);
}

TEST_F(TableBrowseTest, AMissingKeyOrTableIsRefused) {
  fw::DbDescription* description =
      DefineWithRows(tptest::KeyedTableDef("tp_key_check", 1, false), 1);
  ASSERT_NE(description, nullptr);
  // One F9 is scripted for each of the two refused calls. The first asks for key number 3 on a
  // table with a single key, the second names a table that was never defined.
  tptest::ScriptedKeys keys({"<F9>", "<F9>"});
  EXPECT_EQ(table_browse_by_key(*description, -1, 3, nullptr, nullptr, kBrowseView, nullptr), 0);
  EXPECT_TRUE(keys.Shows(fw::fmsg("browse_invalid_index", nullptr)));
  table_browse_by_name("tp_no_such_table");
  EXPECT_TRUE(keys.Shows(fw::fmsg("table_not_described", "tp_no_such_table", nullptr)));
  fw::db_undescribe(description);
}

// Counts the runs of the empty-browse routine; `g_empty_leaves` is what it
// answers.
int g_empty_runs = 0;
int g_empty_leaves = 0;
// The routine takes no arguments, so the globals carry the wanted answer in and the run count out.
int CountEmptyBrowse() {
  ++g_empty_runs;
  return g_empty_leaves;
}

TEST_F(TableBrowseTest, TheEmptyBrowseRoutineRunsOnlyWhenNothingIsThere) {
  fw::DbDescription* none =
      DefineWithRows(tptest::KeyedTableDef("tp_empty_rows", 1, false), 0);
  fw::DbDescription* some =
      DefineWithRows(tptest::KeyedTableDef("tp_some_rows", 1, false), 1);
  ASSERT_NE(none, nullptr);
  ASSERT_NE(some, nullptr);
  TableBrowseOptions options{};
  options.empty_browse = CountEmptyBrowse;
  struct Case {
    fw::DbDescription* description;
    int leaves;
    int runs;
    bool list_shown;
  } cases[] = {
      {none, 1, 1, false},  // the routine ends it: no list is shown
      {none, 0, 1, true},   // the routine lets the empty list show
      {some, 1, 0, true},   // rows to show: the routine does not run
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description->name + " answer " + std::to_string(c.leaves));
    // The counter outlives a case. Without the reset, the second case would read 2 instead of 1.
    g_empty_runs = 0;
    g_empty_leaves = c.leaves;
    tptest::ScriptedKeys keys({"<F1>"});
    EXPECT_EQ(table_browse_by_key(*c.description, -1, 1, nullptr, nullptr, kBrowseSelect,
                                  &options),
              0);
    EXPECT_EQ(g_empty_runs, c.runs);
    // A list with rows prints "browse line" and an empty one prints "browse (no rows)", so either
    // text counts as the list having been shown.
    EXPECT_EQ(keys.Shows("browse line") || keys.Shows("browse (no rows)"), c.list_shown)
        << keys.Transcript();
  }
  fw::db_undescribe(none);
  fw::db_undescribe(some);
}

// Writes `rows` (each padded to the table's row length with blanks, fields
// placed at their offsets) into the described table `name`.
void WritePickRows(const char* name,
                   const std::vector<std::vector<std::pair<int, std::string>>>& rows) {
  // The table must already be defined, since this helper only describes it. A failed ASSERT here
  // returns from the helper alone, and the calling test carries on.
  fw::DbDescription* description = fw::db_describe(name);
  ASSERT_NE(description, nullptr);
  const int handle =
      fw::dbi_genopen(description->path.c_str(), description->name.c_str(), fw::kOpenUpdate);
  ASSERT_GE(handle, 0);
  for (const auto& fields : rows) {
    std::vector<char> row(static_cast<size_t>(description->reclen), ' ');
    for (const auto& [offset, text] : fields) {
      // Only the text itself is copied, so the blanks behind it remain as padding. Offset plus
      // text length must stay within the record length.
      std::memcpy(row.data() + offset, text.data(), text.size());
    }
    EXPECT_GE(fw::dbi_write(handle, row.data(), description->reclen, 0), 0);
  }
  fw::dbi_close(handle);
  fw::db_undescribe(description);
}

TEST_F(TableBrowseTest, TheUserAndOptionPickListsGiveTheChosenName) {
  WritePickRows("usermast", {{{0, "alice"}}, {{0, "bob"}}});
  WritePickRows("options", {{{0, "plimport"}, {21, "Supplier import"}},
                            {{0, "slimport"}, {21, "Customer import"}}});
  struct Case {
    const char* what;
    std::function<bool(char*)> pick;
    std::vector<std::string> keys;
    bool chosen;
    const char* value;  // the buffer afterwards
    const char* shown;  // a text of the list
  } cases[] = {
      {"second user", audit_user_pick, {"<DOWN>", "<F9>"}, true, "bob", "alice"},
      {"user abandoned", audit_user_pick, {"<DOWN>", "<F1>"}, false, "unchanged", "bob"},
      {"option", audit_option_pick, {"<DOWN>", "<F9>"}, true, "slimport", "Supplier import"},
      {"option abandoned", audit_option_pick, {"<F1>"}, false, "unchanged", "plimport"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The preset text reveals whether a pick wrote anything: an abandoned pick must return false
    // and leave it intact. The same buffer size serves both the user and the option picks.
    char buffer[kAuditOptionSize] = "unchanged";
    tptest::ScriptedKeys keys(c.keys);
    EXPECT_EQ(c.pick(buffer), c.chosen);
    EXPECT_STREQ(buffer, c.value);
    EXPECT_TRUE(keys.Shows(c.shown)) << keys.Transcript();
  }
}

TEST_F(TableBrowseTest, AUserNameLongerThanTheSelectionIsCut) {
  WritePickRows("usermast", {{{0, "averylongname"}}});
  char buffer[kAuditUserSize] = "";
  tptest::ScriptedKeys keys({"<F9>"});
  EXPECT_TRUE(audit_user_pick(buffer));
  // Of the 13 characters stored, the first eight are returned with a terminator, and the pick
  // still counts as successful.
  EXPECT_STREQ(buffer, "averylon");
}

}  // namespace
}  // namespace tp
