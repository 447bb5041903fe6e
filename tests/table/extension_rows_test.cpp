// Extension rows: main rows with their extension columns through readx,
// writex, rewritex and erasex, rolled columns, ROWKEY definitions,
// selections, and the row operations and slot opens of tables with an
// extension definition. The definitions are the tests' own (see
// fx_test_definition.h) over the test tables "tp_fx_*".
#include "table/extension_rows.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/db.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "table/catalogue.h"
#include "table/fx_test_definition.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::AbortText;
using tptest::Msg;
using tptest::RegisterTestDefinition;
using tptest::TestDefinition;

constexpr int kMain = 804;     // tp_fx_main, "opxref.m"
constexpr int kNote = 805;     // tp_fx_note, "oppick.m"
constexpr int kShape = 806;    // tp_fx_shape, "oppaset.m"
constexpr int kRating = 974;   // tp_fx_rating, "ophtxt.m"
constexpr int kRowkey = 975;   // tp_fx_rowkey, "opxtxt.m"
constexpr int kPartial = 976;  // tp_fx_partial, "opihtxt.m"

// A row of tp_fx_main. The caller's part is the code and the title (the
// definition's main length); colour and size are where rolled extension
// columns live.
struct MainRow {
  char code[12];
  char title[20];
  char colour[8];
  int size;
};
static_assert(sizeof(MainRow) == 44);
constexpr int kCallersPart = offsetof(MainRow, colour);

// The x struct of tp_fx_main.
struct MainX {
  char note[20];
  double amount;
  char colour[8];
  int size;
  int rating;
};

// The caller's record of the ROWKEY table tp_fx_rowkey.
struct RowkeyX {
  char group[5];
  int number;
  char label[20];
  char note[20];
  double amount;
};

// Row hooks and functions of the definitions, with what they saw.
std::string g_hook_calls;
void RatingDefaults(char* row) {
  const int rating = 5;
  std::memcpy(row + 12, &rating, sizeof rating);
}
void RatingHook(char* /*row*/, void* /*x*/, char direction) { g_hook_calls += direction; }
const char* NoteKeyFromTitle(const char* main_row) {
  static char key[13];
  std::snprintf(key, sizeof key, "T-%.10s", main_row + 12);
  return key;
}
char* RowkeyKeys(char* row, void* x, char direction, int /*key_index*/) {
  RowkeyX* record = static_cast<RowkeyX*>(x);
  if (direction == 'I') {
    std::snprintf(record->group, sizeof record->group, "%.4s", row);
    char digits[9] = {};
    std::memcpy(digits, row + 4, 8);
    record->number = std::atoi(digits);
    return nullptr;
  }
  char key[32];
  std::snprintf(key, sizeof key, "%-4.4s%08d", record->group, record->number % 100000000);
  std::memcpy(row, key, 12);
  return row;
}

// The definition of tp_fx_main: notes (active), shapes (inactive: its
// columns are the main table's colour and size), ratings (active, with
// defaults and a hook).
TestDefinition MainDefinition(int note_gate = -1, int shape_gate = 0, int rating_gate = -1) {
  TestDefinition definition;
  definition.x_size = sizeof(MainX);
  definition.main_length = kCallersPart;
  definition.entries = {
      {kNote,
       note_gate,
       {{"note", offsetof(MainX, note), 12, 20}, {"amount", offsetof(MainX, amount), 32, 8}}},
      {kShape,
       shape_gate,
       {{"size", offsetof(MainX, size), 20, 4}, {"colour", offsetof(MainX, colour), 12, 8}}},
      {kRating,
       rating_gate,
       {{"rating", offsetof(MainX, rating), 12, 4}},
       RatingDefaults,
       RatingHook},
  };
  return definition;
}

// The definition of tp_fx_rowkey: the table itself, then notes.
TestDefinition RowkeyDefinition(tp::FxKeysFunction keys = RowkeyKeys) {
  TestDefinition definition;
  definition.x_size = sizeof(RowkeyX);
  definition.main_length = 32;
  definition.record_length = offsetof(RowkeyX, note);
  definition.rowkey = true;
  definition.keys = keys;
  definition.entries = {
      {kRowkey, -1, {{"label", offsetof(RowkeyX, label), 12, 20}}},
      {kNote,
       -1,
       {{"note", offsetof(RowkeyX, note), 12, 20}, {"amount", offsetof(RowkeyX, amount), 32, 8}}},
  };
  return definition;
}

MainRow Main(const char* code, const char* title) {
  MainRow row;
  std::memset(&row, 0, sizeof row);
  std::memset(row.code, ' ', sizeof row.code);
  std::memcpy(row.code, code, std::strlen(code));
  std::snprintf(row.title, sizeof row.title, "%s", title);
  return row;
}

MainX Extras(const char* note, double amount, int rating) {
  MainX x;
  std::memset(&x, 0, sizeof x);
  std::snprintf(x.note, sizeof x.note, "%s", note);
  x.amount = amount;
  x.rating = rating;
  return x;
}

RowkeyX Record(const char* group, int number, const char* label) {
  RowkeyX x;
  std::memset(&x, 0, sizeof x);
  std::snprintf(x.group, sizeof x.group, "%s", group);
  x.number = number;
  std::snprintf(x.label, sizeof x.label, "%s", label);
  return x;
}

// The path of tp_fx_main, for handles the layer does not record.
std::string MainPath() { return std::string(FilePrefix(kMain)) + FileName(kMain); }

// The selected flags of a table's entries, as "101".
std::string Selected(int table) {
  FxSelection selection;
  SaveSelected(table, &selection);
  std::string flags;
  for (int flag : selection) flags += flag ? '1' : '0';
  return flags;
}

class ExtensionRowsTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    TableEngineTest::SetUp();
    g_hook_calls.clear();
  }
  void TearDown() override {
    tptest::UnregisterTestDefinitions();
    TableEngineTest::TearDown();
  }

  // Writes a main row with its extension rows (all entries selected).
  void WriteWithExtras(const char* code, const char* title, const MainX& x) {
    const MainRow row = Main(code, title);
    file_select_ext(kMain, -1, 0);
    ASSERT_EQ(file_writex(kMain, 2, -1, &row, &x, 1, 0, 0), 1) << code;
  }

  // Reads the main row of `code` and, into *x (filled with junk first), the
  // extension rows of extension table `ext_table` (-1: every active one; 0:
  // nothing selected). Returns readx's result.
  static int ReadWithExtras(const char* code, int ext_table, MainRow* row, MainX* x) {
    char key[16];
    std::snprintf(key, sizeof key, "%s", code);
    std::memset(x, 0x7f, sizeof *x);
    if (ext_table != 0) file_select_ext(kMain, ext_table, 0);
    return file_readx(kMain, 1, -1, 'D', 1, key, 0, row, x, 0, 0, 0);
  }

  // The note of the extension row of `code` in tp_fx_note, "<none>" when
  // there is no such row.
  static std::string NoteRow(const char* code) {
    char key[16];
    std::snprintf(key, sizeof key, "%s", code);
    char row[40];
    if (!file_read(kNote, 1, 'D', 1, key, 0, row, 0)) return "<none>";
    return std::string(row + 12);
  }
  // The rating of the extension row of `code` in tp_fx_rating, -1 when none.
  static int RatingRow(const char* code) {
    char key[16];
    std::snprintf(key, sizeof key, "%s", code);
    char row[16];
    if (!file_read(kRating, 1, 'D', 1, key, 0, row, 0)) return -1;
    int rating;
    std::memcpy(&rating, row + 12, sizeof rating);
    return rating;
  }
  // Number of rows of a table.
  static int RowCount(int table) {
    char key[64] = "";
    char row[64];
    int count = 0;
    for (char mode = 'F'; file_findkey(table, 1, mode, 1, key); mode = 'N') ++count;
    (void)row;
    return count;
  }
  // The full disk row of `code` in tp_fx_main, read straight from the
  // framework.
  static MainRow Disk(const char* code) {
    char key[16];
    std::snprintf(key, sizeof key, "%s", code);
    MainRow row;
    std::memset(&row, 0, sizeof row);
    EXPECT_EQ(fw::dbi_read(file_handle(kMain, 1), fw::kReadDirect, key, 1, 0, &row, sizeof row), 1)
        << code;
    return row;
  }
};

TEST_P(ExtensionRowsTest, WriteThenReadMovesTheSelectedExtensionRows) {
  RegisterTestDefinition<kMain>(MainDefinition());
  WriteWithExtras("A1", "first", Extras("note A1", 12.5, 3));
  EXPECT_EQ(NoteRow("A1"), "note A1");
  EXPECT_EQ(RatingRow("A1"), 3);

  MainRow row;
  MainX x;
  ASSERT_EQ(ReadWithExtras("A1", -1, &row, &x), 1);
  EXPECT_STREQ(row.title, "first");
  EXPECT_STREQ(x.note, "note A1");
  EXPECT_EQ(x.amount, 12.5);
  EXPECT_EQ(x.rating, 3);
  EXPECT_EQ(x.size, 0) << "the inactive shape columns are cleared";
  EXPECT_EQ(g_hook_calls, "OI");
}

TEST_P(ExtensionRowsTest, MissingExtensionRowReadsAsZerosOrItsDefaults) {
  RegisterTestDefinition<kMain>(MainDefinition());
  // The main row alone: the plain write moves no extension row.
  const MainRow plain = Main("B1", "alone");
  ASSERT_EQ(file_write(kMain, 2, &plain, 1), 1);
  ASSERT_EQ(NoteRow("B1"), "<none>");

  MainRow row;
  MainX x;
  EXPECT_EQ(ReadWithExtras("B1", -1, &row, &x), 1);
  EXPECT_EQ(*fw::Geterrcode(), 0) << "the main read's status";
  EXPECT_STREQ(x.note, "");
  EXPECT_EQ(x.amount, 0.0);
  EXPECT_EQ(x.rating, 5) << "the rating entry has defaults";
}

TEST_P(ExtensionRowsTest, OnlySelectedEntriesAreRead) {
  RegisterTestDefinition<kMain>(MainDefinition());
  WriteWithExtras("C1", "sel", Extras("note C1", 1, 4));
  MainRow row;
  MainX x;
  ASSERT_EQ(ReadWithExtras("C1", kNote, &row, &x), 1);
  EXPECT_STREQ(x.note, "note C1");
  EXPECT_EQ(x.rating, 0);

  // With nothing selected only the main row is read and the x struct cleared.
  ASSERT_EQ(ReadWithExtras("C1", 0, &row, &x), 1);
  EXPECT_STREQ(x.note, "");
  // The pending-clear-down flag reads every active entry, through slot 0
  // (whole-table work, which opens alone).
  file_close_all();
  char key[16] = "C1";
  ASSERT_EQ(file_readx(kMain, 0, -1, 'D', 1, key, 0, &row, &x, 1, 0, 0), 1);
  EXPECT_STREQ(x.note, "note C1");
  EXPECT_EQ(x.rating, 4);
}

TEST_P(ExtensionRowsTest, InactiveEntriesAreNeverSelected) {
  RegisterTestDefinition<kMain>(MainDefinition(/*note_gate=*/0));
  file_select_ext(kMain, kNote, 0);
  EXPECT_EQ(Selected(kMain), "000");
  file_select_ext(kMain, -1, 0);
  EXPECT_EQ(Selected(kMain), "001");
  EXPECT_EQ(fx_active_count(kMain), 1);
}

TEST_P(ExtensionRowsTest, ReadByNextCopiesTheKeyReached) {
  RegisterTestDefinition<kMain>(MainDefinition());
  WriteWithExtras("D1", "one", Extras("n1", 1, 1));
  WriteWithExtras("D2", "two", Extras("n2", 2, 2));
  char key[16] = "D1";
  MainRow row;
  MainX x;
  ASSERT_EQ(file_readx(kMain, 1, -1, 'D', 1, key, 0, &row, &x, 0, 0, 0), 1);
  file_select_ext(kMain, -1, 0);
  ASSERT_EQ(file_readx(kMain, 1, -1, 'N', 1, key, 0, &row, &x, 0, 0, 0), 1);
  EXPECT_EQ(std::string(key), "D2          ");
  EXPECT_STREQ(x.note, "n2");
}

TEST_P(ExtensionRowsTest, RewriteStoresTheExtensionsEvenWhenTheMainRewriteFails) {
  RegisterTestDefinition<kMain>(MainDefinition());
  WriteWithExtras("E1", "before", Extras("old note", 1, 1));
  // Remove the rating row: the rewrite writes it anew.
  char key[16] = "E1";
  char rating_row[16];
  ASSERT_EQ(file_read(kRating, 2, 'D', 1, key, 1, rating_row, 0), 1);
  ASSERT_EQ(file_delete(kRating, 2), 1);

  // No row was read with lock, so the main rewrite fails.
  const MainRow row = Main("E1", "after");
  const MainX x = Extras("new note", 2, 9);
  file_select_ext(kMain, -1, 0);
  EXPECT_EQ(file_rewritex(kMain, 2, -1, &row, &x, nullptr, 0, 0), 0);
  EXPECT_LT(*fw::Geterrcode(), 0);
  EXPECT_EQ(NoteRow("E1"), "new note");
  EXPECT_EQ(RatingRow("E1"), 9);
  EXPECT_STREQ(Disk("E1").title, "before");

  // With the row locked the main row changes too.
  MainRow locked;
  ASSERT_EQ(file_read(kMain, 2, 'D', 1, key, 1, &locked, 0), 1);
  file_select_ext(kMain, kNote, 0);
  const MainX x2 = Extras("third note", 3, 0);
  EXPECT_EQ(file_rewritex(kMain, 2, -1, &row, &x2, nullptr, 0, 0), 1);
  EXPECT_STREQ(Disk("E1").title, "after");
  EXPECT_EQ(NoteRow("E1"), "third note");
  EXPECT_EQ(RatingRow("E1"), 9) << "not selected";
}

TEST_P(ExtensionRowsTest, RewriteFindsExtensionRowsUnderTheOldKey) {
  RegisterTestDefinition<kMain>(MainDefinition());
  WriteWithExtras("F1", "moving", Extras("keeps", 1, 1));
  char key[16] = "F1";
  MainRow row;
  ASSERT_EQ(file_read(kMain, 2, 'D', 1, key, 1, &row, 0), 1);
  const MainRow moved = Main("F2", "moved");
  const MainX x = Extras("moved note", 1, 1);
  file_select_ext(kMain, kNote, 0);
  ASSERT_EQ(file_rewritex(kMain, 2, -1, &moved, &x, "F1", 0, 0), 1);
  EXPECT_EQ(NoteRow("F1"), "<none>");
  EXPECT_EQ(NoteRow("F2"), "moved note");
}

TEST_P(ExtensionRowsTest, FailedExtensionWriteIsShownAndFailsTheWrite) {
  RegisterTestDefinition<kMain>(MainDefinition());
  // A note row already stands under the key: the extension write meets a
  // duplicate.
  char stray[40] = {};
  std::memset(stray, ' ', 12);
  std::memcpy(stray, "G1", 2);
  std::snprintf(stray + 12, 20, "%s", "stray");
  ASSERT_EQ(file_write(kNote, 2, stray, 1), 1);

  testing::internal::CaptureStderr();
  const MainRow row = Main("G1", "main");
  const MainX x = Extras("lost", 1, 1);
  file_select_ext(kMain, -1, 0);
  EXPECT_EQ(file_writex(kMain, 2, -1, &row, &x, 1, 0, 0), 0)
      << "the row does not carry the extension columns asked for";
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusDuplicate);
  EXPECT_NE(shown.find(Msg("write_ext_failed", "oppick.m", "G1          ")), std::string::npos)
      << shown;
  EXPECT_EQ(NoteRow("G1"), "stray");
  EXPECT_EQ(RatingRow("G1"), 1);
}

TEST_P(ExtensionRowsTest, FailedMainWriteWritesNoExtensionRow) {
  RegisterTestDefinition<kMain>(MainDefinition());
  WriteWithExtras("H1", "first", Extras("first", 1, 1));
  const MainRow again = Main("H1", "again");
  const MainX x = Extras("second", 2, 2);
  file_select_ext(kMain, -1, 0);
  EXPECT_EQ(file_writex(kMain, 2, -1, &again, &x, 1, 0, 0), 0);
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusDuplicate);
  EXPECT_EQ(NoteRow("H1"), "first");
}

TEST_P(ExtensionRowsTest, DeleteTakesTheExtensionRowsUnderTheCurrentRowsKey) {
  RegisterTestDefinition<kMain>(MainDefinition());
  WriteWithExtras("J1", "gone", Extras("gone", 1, 1));
  WriteWithExtras("J2", "stays", Extras("stays", 1, 1));
  char key[16] = "J1";
  MainRow row;
  ASSERT_EQ(file_read(kMain, 2, 'D', 1, key, 1, &row, 0), 1);
  EXPECT_EQ(file_delete(kMain, 2), 1);
  EXPECT_EQ(NoteRow("J1"), "<none>");
  EXPECT_EQ(RatingRow("J1"), -1);
  EXPECT_EQ(NoteRow("J2"), "stays");
  EXPECT_EQ(RowCount(kMain), 1);
}

TEST_P(ExtensionRowsTest, FailedMainDeleteKeepsTheExtensionRows) {
  RegisterTestDefinition<kMain>(MainDefinition());
  WriteWithExtras("J3", "kept", Extras("kept note", 1, 1));
  // No row was read with lock: the main delete fails.
  EXPECT_EQ(file_erasex(kMain, 2, -1, "J3", -1), 0);
  EXPECT_LT(*fw::Geterrcode(), 0);
  EXPECT_EQ(NoteRow("J3"), "kept note");
  EXPECT_EQ(RatingRow("J3"), 1);
  EXPECT_EQ(RowCount(kMain), 1);
}

TEST_P(ExtensionRowsTest, EraseOfExtensionRowsAlone) {
  RegisterTestDefinition<kMain>(MainDefinition());
  WriteWithExtras("K1", "kept", Extras("note", 1, 1));
  // Without the main row the result is 0, the extension rows go.
  EXPECT_EQ(file_erasex(kMain, 2, -1, "K1", 0), 0);
  EXPECT_EQ(NoteRow("K1"), "<none>");
  EXPECT_EQ(RatingRow("K1"), -1);
  EXPECT_EQ(RowCount(kMain), 1);
  // Without a key nothing is deleted and the user is told.
  WriteWithExtras("K2", "kept", Extras("note", 1, 1));
  testing::internal::CaptureStderr();
  EXPECT_EQ(file_erasex(kMain, 2, -1, nullptr, 0), 0);
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find(Msg("fx_no_key_erase", "opxref.m")), std::string::npos) << shown;
  EXPECT_EQ(NoteRow("K2"), "note");
}

// After every operation no entry stays selected but a ROWKEY first entry.
struct SelectionCase {
  const char* name;
  std::function<void()> operation;
};

TEST_P(ExtensionRowsTest, SelectionsDoNotOutliveAnOperation) {
  RegisterTestDefinition<kMain>(MainDefinition());
  RegisterTestDefinition<kRowkey>(RowkeyDefinition());
  WriteWithExtras("L1", "row", Extras("n", 1, 1));
  static char key[16];
  static MainRow row;
  static MainX x;
  static RowkeyX record;
  const MainX extras = Extras("n", 1, 1);
  const SelectionCase cases[] = {
      {"readx", [] { file_readx(kMain, 1, -1, 'D', 1, key, 0, &row, &x, 0, 0, 0); }},
      {"failed readx", [] { file_readx(kMain, 1, -1, 'D', 1, nullptr, 0, &row, &x, 0, 0, 0); }},
      {"writex", [&] { file_writex(kMain, 2, -1, &row, &extras, 1, 0, 0); }},
      {"rewritex", [&] { file_rewritex(kMain, 2, -1, &row, &extras, nullptr, 0, 0); }},
      {"erasex", [] { file_erasex(kMain, 2, -1, "none", 0); }},
      {"file_read", [] { file_read(kMain, 1, 'F', 1, key, 0, &row, 0); }},
      {"file_findkey", [] { file_findkey(kMain, 1, 'F', 1, key); }},
      {"file_open", [] { file_open(kMain, 3, 0); }},
  };
  for (const SelectionCase& c : cases) {
    std::snprintf(key, sizeof key, "L1");
    row = Main("L1", "row");
    file_select_ext(kMain, -1, 0);
    ASSERT_EQ(Selected(kMain), "101") << c.name;
    c.operation();
    EXPECT_EQ(Selected(kMain), "000") << c.name;
  }
  // The ROWKEY first entry stays selected.
  record = Record("GRP", 1, "label");
  file_select_ext(kRowkey, -1, 0);
  EXPECT_EQ(Selected(kRowkey), "11");
  file_writex(kRowkey, 2, -1, nullptr, &record, 1, 0, 0);
  EXPECT_EQ(Selected(kRowkey), "10");
  file_select_ext(kRowkey, -1, 0);
  file_read(kRowkey, 1, 'D', 1, nullptr, 0, &record, 0);
  EXPECT_EQ(Selected(kRowkey), "10");
}

TEST_P(ExtensionRowsTest, FilexrollRollsAnInactiveExtensionIntoTheMainRow) {
  ASSERT_EQ(fw::syskey_write("FILEXROLL", "YES"), 0);
  RegisterTestDefinition<kMain>(MainDefinition());
  const FxContext* fx = Fxi(kMain);
  ASSERT_EQ(fx->entries.size(), 3u);
  EXPECT_EQ(fx->entries[1].active, 0);
  EXPECT_EQ(fx->entries[1].rolled, -1);
  EXPECT_EQ(fx->entries[0].rolled, 0) << "the note columns are not the main table's";
  EXPECT_EQ(fx->roll_buffer.size(), sizeof(MainRow));
  EXPECT_EQ(fx->entries[1].columns.size(), 2u);
  EXPECT_STREQ(fx->entries[1].columns[0].name, "colour") << "columns in name order";
  EXPECT_TRUE(handle_needs_recording(kMain, 0, 0));

  // A plain write fills the caller's part; the rolled columns, which have
  // no defaults, stay zero.
  MainRow row = Main("M1", "rolled");
  ASSERT_EQ(file_write(kMain, 2, &row, 1), 1);
  EXPECT_EQ(Disk("M1").size, 0);
  // Values stored in the rolled columns by another program survive a
  // rewrite of the caller's part: they come from the row as read.
  {
    char key[16] = "M1";
    MainRow disk;
    const int raw = fw::dbi_open(MainPath().c_str(), fw::kOpenUpdate);
    ASSERT_GE(raw, 0);
    ASSERT_EQ(fw::dbi_read(raw, fw::kReadDirect, key, 1, 1, &disk, sizeof disk), 1);
    std::memcpy(disk.colour, "RED     ", 8);
    disk.size = 7;
    ASSERT_EQ(fw::dbi_rewrt(raw, &disk, sizeof disk), 1);
    fw::dbi_close(raw);
  }
  char key[16] = "M1";
  MainRow read;
  ASSERT_EQ(file_read(kMain, 2, 'D', 1, key, 1, &read, 0), 1);
  EXPECT_STREQ(read.title, "rolled");
  std::snprintf(read.title, sizeof read.title, "%s", "retitled");
  ASSERT_EQ(file_rewrite(kMain, 2, &read), 1);
  const MainRow disk = Disk("M1");
  EXPECT_STREQ(disk.title, "retitled");
  EXPECT_EQ(std::string(disk.colour, 8), "RED     ");
  EXPECT_EQ(disk.size, 7);
  EXPECT_EQ(RowCount(kShape), 0) << "a rolled table has no extension rows";
}

TEST_P(ExtensionRowsTest, WithoutFilexrollAnInactiveExtensionStaysOutOfTheMainRow) {
  RegisterTestDefinition<kMain>(MainDefinition());
  const FxContext* fx = Fxi(kMain);
  EXPECT_EQ(fx->entries[1].rolled, 0);
  EXPECT_TRUE(fx->entries[1].row_buffer.empty());
  EXPECT_TRUE(fx->roll_buffer.empty());
}

TEST_P(ExtensionRowsTest, ActiveRolledExtensionTravelsInTheMainRow) {
  RegisterTestDefinition<kMain>(MainDefinition(-1, /*shape_gate=*/-1));
  MainX x = Extras("note", 1, 1);
  std::memcpy(x.colour, "BLUE    ", 8);
  x.size = 3;
  WriteWithExtras("N1", "shaped", x);
  const MainRow disk = Disk("N1");
  EXPECT_EQ(std::string(disk.colour, 8), "BLUE    ");
  EXPECT_EQ(disk.size, 3);
  EXPECT_EQ(RowCount(kShape), 0);

  MainRow row;
  MainX back;
  ASSERT_EQ(ReadWithExtras("N1", -1, &row, &back), 1);
  EXPECT_EQ(std::string(back.colour, 8), "BLUE    ");
  EXPECT_EQ(back.size, 3);
  EXPECT_STREQ(row.title, "shaped");

  // A rewrite without the shape selected keeps the rolled values.
  char key[16] = "N1";
  ASSERT_EQ(file_read(kMain, 2, 'D', 1, key, 1, &row, 0), 1);
  const MainRow retitled = Main("N1", "retitled");
  file_select_ext(kMain, kNote, 0);
  ASSERT_EQ(file_rewritex(kMain, 2, -1, &retitled, &x, nullptr, 0, 0), 1);
  EXPECT_EQ(Disk("N1").size, 3);
  EXPECT_STREQ(Disk("N1").title, "retitled");
}

TEST_P(ExtensionRowsTest, DefinitionErrorsEndTheProgram) {
  TestDefinition partial;
  partial.x_size = sizeof(MainX);
  partial.main_length = kCallersPart;
  partial.entries = {{kPartial, -1, {}}};
  RegisterTestDefinition<kMain>(partial);
  EXPECT_EQ(AbortText([] { Fxi(kMain); }), Msg("fx_roll_incomplete", "opxref.m", "opihtxt.m"));
  tptest::EndRun();

  TestDefinition duplicate = MainDefinition();
  duplicate.entries[0].columns.push_back({"note", 0, 12, 4});
  RegisterTestDefinition<kMain>(duplicate);
  EXPECT_EQ(AbortText([] { Fxi(kMain); }), "Extension file 805 : duplicate column name note");
  tptest::EndRun();

  EXPECT_EQ(AbortText([] { Fxi(tptest::kTestTable); }),
            "No file extension definition specified for tpexpb.m");
  EXPECT_EQ(file_fx(tptest::kTestTable), nullptr);
  EXPECT_EQ(fx_active_count(tptest::kTestTable), 0);
  EXPECT_EQ(file_select_ext(tptest::kTestTable, -1, 0), 1);
}

TEST_P(ExtensionRowsTest, RewriteOfARolledTableNeedsACurrentRow) {
  RegisterTestDefinition<kMain>(MainDefinition(-1, /*shape_gate=*/-1));
  const MainRow row = Main("P1", "x");
  ASSERT_EQ(file_write(kMain, 2, &row, 1), 1);
  // A handle the layer did not record has no current row.
  const int raw = fw::dbi_open(MainPath().c_str(), fw::kOpenUpdate);
  ASSERT_GE(raw, 0);
  EXPECT_EQ(AbortText([&] { rewritex(kMain, raw, &row, nullptr, nullptr, 0, 0); }),
            Msg("fx_no_row_rewrite", "opxref.m"));
}

// The x-size checks of the three operations.
struct SizeCase {
  const char* name;
  std::function<void(int x_size)> operation;
  const char* text;
};

TEST_P(ExtensionRowsTest, WrongXSizeEndsTheProgramWhenAnEntryIsHandled) {
  RegisterTestDefinition<kMain>(MainDefinition());
  WriteWithExtras("Q1", "sized", Extras("n", 1, 1));
  static MainRow row = Main("Q1", "sized");
  static MainX x = Extras("n", 1, 1);
  const SizeCase cases[] = {
      {"readx",
       [](int size) {
         char key[16] = "Q1";
         file_readx(kMain, 1, -1, 'D', 1, key, 0, &row, &x, 0, 0, size);
       },
       "readx : size of x struct differs from definition for opxref.m"},
      {"writex",
       [](int size) {
         // A new row each time: extension rows follow a successful write.
         static int written = 0;
         row = Main(("Q" + std::to_string(++written + 1)).c_str(), "new");
         file_writex(kMain, 2, -1, &row, &x, 1, 0, size);
       },
       "writex : size of x struct differs from definition for opxref.m"},
      {"rewritex", [](int size) { file_rewritex(kMain, 2, -1, &row, &x, nullptr, 0, size); },
       "rewritex : size of x struct differs from definition for opxref.m"},
  };
  for (const SizeCase& c : cases) {
    // Nothing selected: no entry is handled, so no check.
    EXPECT_EQ(AbortText([&] { c.operation(4); }), "<no abort>") << c.name;
    file_select_ext(kMain, -1, 0);
    EXPECT_EQ(AbortText([&] { c.operation(0); }), "<no abort>") << c.name;
    file_select_ext(kMain, -1, 0);
    EXPECT_EQ(AbortText([&] { c.operation(static_cast<int>(sizeof x)); }), "<no abort>") << c.name;
    file_select_ext(kMain, -1, 0);
    EXPECT_EQ(AbortText([&] { c.operation(4); }), c.text) << c.name;
    tptest::EndRun();
  }
}

TEST_P(ExtensionRowsTest, MainKeyFunctionKeysTheExtensionRows) {
  TestDefinition definition = MainDefinition();
  definition.main_key = NoteKeyFromTitle;
  RegisterTestDefinition<kMain>(definition);
  WriteWithExtras("R1", "titled", Extras("by title", 1, 1));
  EXPECT_EQ(NoteRow("R1"), "<none>");
  EXPECT_EQ(NoteRow("T-titled"), "by title");
  MainRow row;
  MainX x;
  ASSERT_EQ(ReadWithExtras("R1", kNote, &row, &x), 1);
  EXPECT_STREQ(x.note, "by title");
}

TEST_P(ExtensionRowsTest, RowkeyTableIsReadAndWrittenThroughItsRecord) {
  RegisterTestDefinition<kRowkey>(RowkeyDefinition());
  EXPECT_EQ(fx_active_count(kRowkey), 1);
  RowkeyX record = Record("GRP", 42, "the label");
  ASSERT_EQ(file_write(kRowkey, 2, &record, 1), 1);
  // The disk row is assembled by the keys function and the columns.
  char raw_key[16] = "GRP 00000042";
  char disk[32];
  ASSERT_EQ(
      fw::dbi_read(file_handle(kRowkey, 1), fw::kReadDirect, raw_key, 1, 0, disk, sizeof disk), 1);
  EXPECT_STREQ(disk + 12, "the label");

  // A direct read without a key reads by the key built from the record.
  RowkeyX back = Record("GRP", 42, "");
  ASSERT_EQ(file_read(kRowkey, 1, 'D', 1, nullptr, 0, &back, 0), 1);
  EXPECT_STREQ(back.label, "the label");
  EXPECT_STREQ(back.group, "GRP ");
  EXPECT_EQ(back.number, 42);
  char text[kMaxKeyLength + 1];
  EXPECT_STREQ(file_key_text(kRowkey, nullptr, &back, text), "GRP 00000042");

  // Its further extension tables are keyed by the assembled row's key.
  RowkeyX with_note = Record("GRP", 43, "noted");
  std::snprintf(with_note.note, sizeof with_note.note, "%s", "rowkey note");
  file_select_ext(kRowkey, kNote, 0);
  ASSERT_EQ(file_writex(kRowkey, 2, -1, nullptr, &with_note, 1, 0, 0), 1);
  EXPECT_EQ(NoteRow("GRP 00000043"), "rowkey note");
  RowkeyX read = Record("", 0, "");
  char key[16] = "GRP 00000043";
  file_select_ext(kRowkey, kNote, 0);
  ASSERT_EQ(file_readx(kRowkey, 1, -1, 'D', 1, key, 0, nullptr, &read, 0, 0, 0), 1);
  EXPECT_STREQ(read.note, "rowkey note");
  EXPECT_EQ(read.number, 43);

  // A rewrite through the record changes the assembled row.
  ASSERT_EQ(file_read(kRowkey, 2, 'D', 1, key, 1, &read, 0), 1);
  std::snprintf(read.label, sizeof read.label, "%s", "relabelled");
  ASSERT_EQ(file_rewrite(kRowkey, 2, &read), 1);
  RowkeyX again = Record("GRP", 43, "");
  ASSERT_EQ(file_read(kRowkey, 1, 'D', 1, nullptr, 0, &again, 0), 1);
  EXPECT_STREQ(again.label, "relabelled");
}

// The plain row operations move the table's record through the caller's
// buffer and nothing more: a buffer of file_record_length bytes is enough,
// and the extension columns travel only in the x struct of the x operations,
// whatever is selected.
TEST_P(ExtensionRowsTest, PlainRowOperationsMoveTheRecordWithoutExtensionColumns) {
  RegisterTestDefinition<kRowkey>(RowkeyDefinition());
  const int length = file_record_length(kRowkey);
  ASSERT_EQ(length, static_cast<int>(offsetof(RowkeyX, note)));
  RowkeyX stored = Record("GRP", 7, "labelled");
  std::snprintf(stored.note, sizeof stored.note, "%s", "kept note");
  file_select_ext(kRowkey, kNote, 0);
  ASSERT_EQ(file_writex(kRowkey, 2, -1, nullptr, &stored, 1, 0, 0), 1);

  // The record and guard bytes after it.
  std::vector<char> buffer(static_cast<size_t>(length) + 16, '\x5a');
  const std::string guard(16, '\x5a');
  auto guard_kept = [&] { return std::string(buffer.data() + length, 16) == guard; };
  char key[16] = "GRP 00000007";
  file_select_ext(kRowkey, -1, 0);
  ASSERT_EQ(file_read(kRowkey, 1, 'D', 1, key, 0, buffer.data(), 0), 1);
  EXPECT_STREQ(buffer.data() + offsetof(RowkeyX, label), "labelled");
  EXPECT_TRUE(guard_kept());
  // By a recorded handle: the smaller of the record and the caller's length.
  const std::string path = std::string(FilePrefix(kRowkey)) + FileName(kRowkey);
  const int handle = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(handle_table(handle), kRowkey);
  std::snprintf(key, sizeof key, "%s", "GRP 00000007");
  EXPECT_EQ(ARead(handle, fw::kReadDirect, key, 1, 0, buffer.data(), length + 16), 0);
  EXPECT_TRUE(guard_kept());
  fw::dbi_close(handle);

  // A plain rewrite leaves the extension row as it is.
  ASSERT_EQ(file_read(kRowkey, 2, 'D', 1, key, 1, buffer.data(), 0), 1);
  std::snprintf(buffer.data() + offsetof(RowkeyX, label), 20, "%s", "relabelled");
  file_select_ext(kRowkey, -1, 0);
  ASSERT_EQ(file_rewrite(kRowkey, 2, buffer.data()), 1);
  EXPECT_EQ(NoteRow("GRP 00000007"), "kept note");

  // The x operations bring the whole record; a direct read without a key
  // reads by the key built from the record.
  RowkeyX read = Record("GRP", 7, "");
  file_select_ext(kRowkey, kNote, 0);
  ASSERT_EQ(file_readx(kRowkey, 1, -1, 'D', 1, nullptr, 0, nullptr, &read, 0, 0, 0), 1);
  EXPECT_STREQ(read.label, "relabelled");
  EXPECT_STREQ(read.note, "kept note");
}

TEST_P(ExtensionRowsTest, RowkeyReadWithoutKeyNeedsAKeysFunction) {
  RegisterTestDefinition<kRowkey>(RowkeyDefinition(nullptr));
  RowkeyX record = Record("GRP", 1, "");
  EXPECT_EQ(AbortText([&] { file_read(kRowkey, 1, 'D', 1, nullptr, 0, &record, 0); }),
            "Read with ROWKEY but no keysfunc");
}

TEST_P(ExtensionRowsTest, OpenAndCloseTakeTheActiveExtensionTables) {
  RegisterTestDefinition<kMain>(MainDefinition());
  EXPECT_TRUE(handle_needs_recording(kMain, 0, 0));
  ASSERT_GE(file_open(kMain, 1, 0), 0);
  EXPECT_GE(filedef_entry(kNote).slot_handles[2], 0);
  EXPECT_GE(filedef_entry(kRating).slot_handles[2], 0);
  EXPECT_LT(filedef_entry(kShape).slot_handles[2], 0) << "inactive";
  EXPECT_GE(handle_table(filedef_entry(kMain).slot_handles[1]), 0) << "recorded";
  file_handle(kNote, 4);
  EXPECT_EQ(file_close(kMain, 1), 0);
  EXPECT_LT(filedef_entry(kMain).slot_handles[1], 0);
  for (int slot = 0; slot < kFileSlots; ++slot) {
    EXPECT_LT(filedef_entry(kNote).slot_handles[slot], 0) << slot;
    EXPECT_LT(filedef_entry(kRating).slot_handles[slot], 0) << slot;
  }
  // Whole-table work opens the extension tables in slot 0.
  ASSERT_GE(file_open_ext0(kMain, 0), 0);
  EXPECT_GE(filedef_entry(kNote).slot_handles[0], 0);
}

TEST_P(ExtensionRowsTest, TableWithoutActiveExtensionsIsAPlainTable) {
  RegisterTestDefinition<kMain>(MainDefinition(0, 0, 0));
  EXPECT_EQ(fx_active_count(kMain), 0);
  EXPECT_FALSE(handle_needs_recording(kMain, 0, 0));
  EXPECT_FALSE(fx_row_path(kMain));
}

TEST_P(ExtensionRowsTest, RetryingAndReportingReadsTakeTheXStruct) {
  RegisterTestDefinition<kMain>(MainDefinition());
  WriteWithExtras("S1", "lock", Extras("locked note", 1, 1));
  MainRow row;
  MainX x;
  file_select_ext(kMain, kNote, 0);
  ASSERT_EQ(file_read_lock(kMain, 2, "S1", &row, &x, 0, 0), 1);
  EXPECT_STREQ(x.note, "locked note");
  file_unlock(kMain, 2);
  std::memset(&x, 0, sizeof x);
  file_select_ext(kMain, kNote, 0);
  ASSERT_EQ(file_read_report(kMain, 1, "S1", &row, &x, 0, 0), 1);
  EXPECT_STREQ(x.note, "locked note");
}

INSTANTIATE_TEST_SUITE_P(Engines, ExtensionRowsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
