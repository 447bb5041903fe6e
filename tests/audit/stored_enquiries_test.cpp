// Stored enquiries, driven by scripted keys: the checks of a definition
// before anything shows, the selection texts, key ranges and filters, sorted
// and paged windows, and windows that follow an earlier window's row.
#include "audit/stored_enquiries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "audit/audit_screens_env.h"
#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::ScreenHas;
using tptest::TranscriptScreens;

// Rows of the enquiry tests: a 4-character key, a note and an amount; key 1
// on k1, key 2 on the note (duplicates).
constexpr const char* kRowsDef =
    "table tp_erows\ndescription Enquiry rows\nfile tp_erows.m\ntype S\ndirkey OPFILESDD\n"
    "reclen 200\ncolumn k1 1 0 4\ncolumn note 1 100 20\ncolumn amount 5 120 8\n"
    "key by_k unique k1\nkey by_note duplicates note\n";
// The same layout with a column name long enough to make a prefix too long.
constexpr const char* kLongDef =
    "table tp_elong\ndescription Long names\nfile tp_elong.m\ntype S\ndirkey OPFILESDD\n"
    "reclen 200\ncolumn k1 1 0 4\ncolumn a_very_long_name_1 1 100 20\nkey by_k unique k1\n";

// One window row of ceenqw.m, by field name.
struct WindowSpec {
  std::string name, sequence, table = "tp_erows", prefix = "T", select_form, browse_form,
                              array_column = "k1", call_name, sort_column;
  char key_number = '0', ask_advancing = 'N', ask_returning = 'N', stop_advancing = 'Y',
       stop_returning = 'Y', call_type = ' ', sort_order = ' ';
};

struct ColumnSpec {
  std::string window, column, default_text;
  char exact = 'Y';
};

void Put(std::vector<char>* row, int offset, const std::string& text) {
  std::memcpy(row->data() + offset, text.data(), text.size());
}

class StoredEnquiriesTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    TableEnvTest::SetUp();
    fw::use_db_browse_source();
    fw::setapp("au", "tables");
    tptest::DefineAuditScreenTable(kRowsDef);
    tptest::DefineAuditScreenTable(kLongDef);
  }

  static void Write(const char* table, const std::vector<char>& row) {
    fw::DbDescription* d = fw::db_describe(table);
    ASSERT_NE(d, nullptr);
    const int handle = fw::dbi_genopen(d->path.c_str(), d->name.c_str(), fw::kOpenUpdate);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(fw::dbi_write(handle, row.data(), d->reclen, 0), 1);
    fw::dbi_close(handle);
    fw::db_undescribe(d);
  }

  static void Header(const std::string& name, const std::string& related = "") {
    std::vector<char> row(114, '\0');
    Put(&row, 0, name);
    Put(&row, 21, "Test enquiry");
    Put(&row, 72, "test_enquiry");
    Put(&row, 93, related);
    Write("ceenqh", row);
  }

  static void Window(const std::string& enquiry, const WindowSpec& w) {
    std::vector<char> row(269, '\0');
    char padded[21];
    std::snprintf(padded, sizeof padded, "%-20.20s", enquiry.c_str());
    Put(&row, 0, padded);
    Put(&row, 20, w.name);
    Put(&row, 41, padded);
    char sequence[4];
    std::snprintf(sequence, sizeof sequence, "%3s", w.sequence.c_str());
    Put(&row, 61, sequence);
    Put(&row, 65, "A window");
    Put(&row, 116, w.table);
    row[137] = w.key_number;
    Put(&row, 139, w.prefix);
    Put(&row, 142, w.select_form);
    row[163] = w.ask_returning;
    row[165] = w.ask_advancing;
    row[167] = 'N';
    row[169] = 'N';
    row[171] = 'N';
    Put(&row, 173, w.browse_form);
    row[194] = w.stop_returning;
    row[196] = w.stop_advancing;
    row[198] = 'N';
    row[200] = 'N';
    Put(&row, 202, w.array_column);
    Put(&row, 223, w.call_name);
    row[244] = w.call_type;
    Put(&row, 246, w.sort_column);
    row[267] = w.sort_order;
    Write("ceenqw", row);
  }

  static void Column(const std::string& enquiry, const ColumnSpec& c) {
    std::vector<char> row(397, '\0');
    char padded[41];
    std::snprintf(padded, sizeof padded, "%-20.20s%-20.20s", enquiry.c_str(), c.window.c_str());
    Put(&row, 0, padded);
    Put(&row, 40, c.column);
    Put(&row, 61, c.default_text);
    row[143] = c.exact;
    Write("ceenqc", row);
  }

  static void RowsOf(const std::vector<std::pair<std::string, double>>& rows) {
    int n = 0;
    for (const auto& [note, amount] : rows) {
      std::vector<char> row(200, ' ');
      char key[16];
      ++n;
      std::snprintf(key, sizeof key, "%c%03d", n < 1000 ? 'R' : 'S', n % 1000);
      Put(&row, 0, key);
      Put(&row, 100, note);
      std::memcpy(row.data() + 120, &amount, sizeof amount);
      Write("tp_erows", row);
    }
  }

  // Runs enquiry `name` in `mode`; the result and the transcript.
  static int Run(const std::string& name, char mode, const std::vector<std::string>& keys,
                 std::string* transcript) {
    tptest::ScriptedKeys scripted(keys);
    EnqCall call{};
    std::snprintf(call.enquiry_name, sizeof call.enquiry_name, "%s", name.c_str());
    call.mode = mode;
    const int result = enq_run(&call);
    *transcript = scripted.Transcript();
    return result;
  }

  static WindowSpec ListWindow(const std::string& name, const std::string& sequence) {
    WindowSpec w;
    w.name = name;
    w.sequence = sequence;
    w.browse_form = "rows_list";
    return w;
  }
};

TEST_F(StoredEnquiriesTest, HeaderProblemsArePlainPopUps) {
  std::string transcript;
  EXPECT_EQ(Run("", 'E', {"<RETURN>"}, &transcript), 0);
  EXPECT_NE(transcript.find(fw::fmsg("enquiry_blank", nullptr)), std::string::npos);
  EXPECT_EQ(Run("nowhere", 'E', {"<RETURN>"}, &transcript), 0);
  EXPECT_NE(transcript.find(fw::fmsg("enquiry_missing", "nowhere", nullptr)), std::string::npos);
  Header("about_rows", "tp_erows");
  EXPECT_EQ(Run("about_rows", 'E', {"<RETURN>"}, &transcript), 0);
  EXPECT_NE(transcript.find(fw::fmsg("passed_wrong_table", "about_rows", "tp_erows", nullptr)),
            std::string::npos)
      << transcript;
}

// Definitions refused when loaded, each with the message of its fault.
TEST_F(StoredEnquiriesTest, ADefinitionIsCheckedWholeBeforeAnythingShows) {
  struct Case {
    const char* name;
    std::vector<WindowSpec> windows;
    std::vector<ColumnSpec> columns;
    std::string message;
  };
  WindowSpec called = ListWindow("detail", "");
  WindowSpec long_prefix = ListWindow("long", "1");
  long_prefix.table = "tp_elong";
  long_prefix.prefix = "XY";
  WindowSpec no_browse = ListWindow("last", "2");
  no_browse.browse_form.clear();
  WindowSpec bad_sort = ListWindow("sorted", "1");
  bad_sort.sort_column = "missing";
  const std::vector<Case> cases = {
      {"no_main", {ListWindow("zero", "0"), called}, {}, fw::fmsg("no_windows", nullptr)},
      {"prefix_long", {long_prefix}, {}, fw::fmsg("prefix_too_long", "XY", nullptr)},
      {"no_last_browse",
       {ListWindow("first", "1"), no_browse},
       {},
       fw::fmsg("no_last_window_main", nullptr)},
      {"bad_sort", {bad_sort}, {}, fw::fmsg("invalid_sort_column", "sorted", "missing", nullptr)},
      {"later_xref",
       {ListWindow("w1", "1"), ListWindow("w2", "2")},
       {{"w1", "note", "w2.note"}},
       fw::fmsg("xref_window_too_late", "w2", nullptr)},
      {"own_xref",
       {ListWindow("w1", "1")},
       {{"w1", "note", "w1.note"}},
       fw::fmsg("xref_window_too_late", "w1", nullptr)},
      {"empty_window",
       {ListWindow("w1", "1")},
       {{"w1", "note", ".note"}},
       fw::fmsg("xref_window_missing", "", nullptr)},
      {"called_xref",
       {ListWindow("w1", "1"), ListWindow("w2", "2"), called},
       {{"w2", "note", "detail.note"}},
       fw::fmsg("xref_window_detail", "detail", nullptr)},
      {"bad_column",
       {ListWindow("w1", "1")},
       {{"w1", "nothing", ""}},
       fw::fmsg("cannot_obtain_column", "w1", "nothing", nullptr)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Header(c.name);
    for (const WindowSpec& w : c.windows) Window(c.name, w);
    for (const ColumnSpec& col : c.columns) Column(c.name, col);
    std::string transcript;
    EXPECT_EQ(Run(c.name, 'T', {"<RETURN>", "<RETURN>", "<RETURN>"}, &transcript), 0);
    EXPECT_NE(transcript.find(c.message), std::string::npos) << transcript;
    EXPECT_NE(transcript.find(fw::fmsg("enquiry_error", c.name, nullptr)), std::string::npos);
  }
}

TEST_F(StoredEnquiriesTest, ACheckOnlyRunOfASoundDefinitionShowsNothing) {
  Header("sound");
  Window("sound", ListWindow("w1", "1"));
  Window("sound", ListWindow("w2", "2"));
  WindowSpec w2 = ListWindow("w2", "2");
  w2.call_type = 'W';
  w2.call_name = "detail";
  // The called window's level is one above its caller's (3): it may refer
  // to windows 1 and 2.
  Header("levels");
  Window("levels", ListWindow("w1", "1"));
  Window("levels", w2);
  Window("levels", ListWindow("detail", ""));
  Column("levels", {"detail", "note", "w1.note:w2.note"});
  // A number with a decimal point is a value; a range may be open.
  Column("sound", {"w1", "amount", "1.5"});
  Column("sound", {"w2", "note", "w1.note:"});
  for (const char* name : {"sound", "levels"}) {
    std::string transcript;
    EXPECT_EQ(Run(name, 'T', {}, &transcript), 1) << transcript;
    EXPECT_EQ(transcript.find("---"), std::string::npos) << transcript;
  }
}

TEST_F(StoredEnquiriesTest, ACaseInsensitiveRangeReadsKeysAToLowerMAndFiltersUpperCased) {
  RowsOf({{"apple", 1}, {"Banana", 2}, {"m", 3}, {"mz", 4}, {"zebra", 5}, {"0ne", 6}});
  Header("range");
  WindowSpec w = ListWindow("w1", "1");
  w.key_number = '2';
  w.array_column = "note";
  Window("range", w);
  Column("range", {"w1", "note", "A:M", 'N'});
  std::string transcript;
  EXPECT_EQ(Run("range", 'E', {"<F6>", "<F1>"}, &transcript), 1);
  const auto screens = TranscriptScreens(transcript);
  ASSERT_FALSE(screens.empty()) << transcript;
  EXPECT_TRUE(ScreenHas(screens[0], "apple")) << transcript;
  EXPECT_TRUE(ScreenHas(screens[0], "Banana"));
  EXPECT_TRUE(ScreenHas(screens[0], "  m  "));
  // Read (its key is within A..m) but refused: "MZ" lies above "M".
  EXPECT_FALSE(ScreenHas(screens[0], "mz"));
  EXPECT_FALSE(ScreenHas(screens[0], "zebra"));
  EXPECT_FALSE(ScreenHas(screens[0], "0ne"));
}

TEST_F(StoredEnquiriesTest, AShortPageEndsWithTheEndMessageAndF6SaysSoAtOnce) {
  RowsOf({{"one", 1}, {"two", 2}});
  Header("short");
  Window("short", ListWindow("w1", "1"));
  std::string transcript;
  EXPECT_EQ(Run("short", 'E', {"<F6>", "<RETURN>", "<F1>"}, &transcript), 1);
  const auto screens = TranscriptScreens(transcript);
  ASSERT_FALSE(screens.empty());
  const int end_row = tptest::RowOf(screens[0], fw::fmsg("end_of_file", nullptr));
  EXPECT_EQ(end_row, tptest::RowOf(screens[0], "two") + 1) << transcript;
  EXPECT_NE(transcript.find("pop-up"), std::string::npos) << transcript;
}

TEST_F(StoredEnquiriesTest, PagesTurnBothWaysAndF7NearTheStartShowsTheFirstPage) {
  RowsOf({{"n1", 1}, {"n2", 2}, {"n3", 3}, {"n4", 4}, {"n5", 5}});
  Header("pages");
  Window("pages", ListWindow("w1", "1"));
  std::string transcript;
  EXPECT_EQ(Run("pages", 'E', {"<DOWN>", "<F6>", "<F7>", "<F1>"}, &transcript), 1);
  const auto screens = TranscriptScreens(transcript);
  ASSERT_GE(screens.size(), 4u) << transcript;
  EXPECT_TRUE(ScreenHas(screens[2], "n4")) << transcript;
  EXPECT_TRUE(ScreenHas(screens[2], "n5"));
  EXPECT_FALSE(ScreenHas(screens[2], "n1"));
  EXPECT_TRUE(ScreenHas(screens[3], "n1"));
  EXPECT_TRUE(ScreenHas(screens[3], "n3"));
  EXPECT_FALSE(ScreenHas(screens[3], "n4"));
}

// Sorting by a number column: negative, zero and positive amounts come in
// the order of the numbers, backwards with sort order "D".
TEST_F(StoredEnquiriesTest, ASortColumnOrdersRowsLikeItsNumbers) {
  RowsOf({{"plus", 3}, {"minus", -5}, {"zero", 0}, {"big", 250}});
  for (char order : {' ', 'D'}) {
    SCOPED_TRACE(order);
    const std::string name = order == 'D' ? "sort_down" : "sort_up";
    Header(name);
    WindowSpec w = ListWindow("w1", "1");
    w.sort_column = "amount";
    w.sort_order = order;
    Window(name, w);
    std::string transcript;
    EXPECT_EQ(Run(name, 'E', {"<F1>"}, &transcript), 1);
    const auto screens = TranscriptScreens(transcript);
    ASSERT_FALSE(screens.empty());
    const int minus = tptest::RowOf(screens[0], "minus");
    const int zero = tptest::RowOf(screens[0], "zero");
    const int plus = tptest::RowOf(screens[0], "plus");
    const int big = tptest::RowOf(screens[0], "big");
    if (order == 'D') {
      EXPECT_TRUE(big != 0 && big < plus && plus < zero) << transcript;
      EXPECT_EQ(minus, 0);
    } else {
      EXPECT_TRUE(minus != 0 && minus < zero && zero < plus) << transcript;
      EXPECT_EQ(big, 0);
    }
  }
}

TEST_F(StoredEnquiriesTest, MovingInTheFirstWindowReReadsTheWindowThatRefersToIt) {
  RowsOf({{"alpha", 1}, {"beta", 2}});
  Header("follow");
  Window("follow", ListWindow("w1", "1"));
  WindowSpec w2 = ListWindow("w2", "2");
  w2.prefix = "U";
  w2.browse_form = "rows_next";
  Window("follow", w2);
  Column("follow", {"w2", "k1", "w1.k1"});
  std::string transcript;
  // F9 to window 2 (window 1 keeps the cursor); Down moves window 1 on.
  EXPECT_EQ(Run("follow", 'E', {"<F9>", "<DOWN>", "<F1>", "<F1>"}, &transcript), 1);
  const auto screens = TranscriptScreens(transcript);
  ASSERT_GE(screens.size(), 3u) << transcript;
  // Window 2 lies on rows 16 to 18.
  auto second = [](const std::vector<std::string>& screen) {
    std::string text;
    for (size_t i = 15; i < 18 && i < screen.size(); ++i) text += screen[i] + "\n";
    return text;
  };
  EXPECT_NE(second(screens[1]).find("alpha"), std::string::npos) << transcript;
  EXPECT_EQ(second(screens[1]).find("beta"), std::string::npos);
  EXPECT_NE(second(screens[2]).find("beta"), std::string::npos) << transcript;
  EXPECT_EQ(second(screens[2]).find("alpha"), std::string::npos);
}

TEST_F(StoredEnquiriesTest, AnOrderHeaderOfStatusTIsNeverShown) {
  tptest::DefineAuditScreenTable(
      "table sop_order_header\ndescription Order headers\nfile tpsoph.m\ntype S\n"
      "dirkey OPFILESDD\nreclen 200\ncolumn k1 1 0 4\ncolumn note 1 100 20\n"
      "column status 1 140 2 terminated\nkey by_k unique k1\n");
  for (const char* order : {"O1 A", "O2 T", "O3  "}) {
    std::vector<char> row(200, ' ');
    Put(&row, 0, std::string(order, 2));
    Put(&row, 100, std::string("order ") + std::string(order, 2));
    row[140] = order[3];
    row[141] = '\0';
    Write("sop_order_header", row);
  }
  Header("orders");
  WindowSpec w = ListWindow("w1", "1");
  w.table = "sop_order_header";
  Window("orders", w);
  std::string transcript;
  EXPECT_EQ(Run("orders", 'E', {"<F1>"}, &transcript), 1);
  EXPECT_NE(transcript.find("order O1"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("order O3"), std::string::npos);
  EXPECT_EQ(transcript.find("order O2"), std::string::npos);
}

TEST_F(StoredEnquiriesTest, APrefixedMessageIsUsedOnlyWhereTheCatalogueHasIt) {
  RowsOf({{"alpha", 1}});
  Header("titles");
  Window("titles", ListWindow("w1", "1"));
  WindowSpec w2 = ListWindow("w2", "2");
  w2.prefix = "U";
  w2.browse_form = "rows_next";
  Window("titles", w2);
  std::string transcript;
  EXPECT_EQ(Run("titles", 'E', {"<F9>", "<F1>", "<F1>"}, &transcript), 1);
  const auto screens = TranscriptScreens(transcript);
  ASSERT_GE(screens.size(), 2u) << transcript;
  EXPECT_EQ(tptest::RowOf(screens[1], "Rows of the first window"), 8) << transcript;
  // Prefix "U" has no title of its own.
  EXPECT_EQ(tptest::RowOf(screens[1], "  Rows  "), 14) << transcript;
}

TEST_F(StoredEnquiriesTest, TheSelectionIsCheckedAndRememberedForTheRun) {
  RowsOf({{"alpha", 1}, {"beta", 2}});
  Header("select");
  WindowSpec w1 = ListWindow("w1", "1");
  w1.select_form = "rows_sel";
  w1.ask_advancing = 'Y';
  Window("select", w1);
  Window("select", [] {
    WindowSpec w2;
    w2.name = "w2";
    w2.sequence = "2";
    w2.prefix = "U";
    w2.browse_form = "rows_next";
    return w2;
  }());
  std::string transcript;
  // A reference to the window itself is refused at F9; then a plain value.
  EXPECT_EQ(Run("select", 'E', {"w1.k1", "<F9>", "<RETURN>", "R002", "<F9>", "<F1>"}, &transcript),
            1);
  EXPECT_NE(transcript.find(fw::fmsg("xref_window_too_late", "w1", nullptr)), std::string::npos)
      << transcript;
  const auto screens = TranscriptScreens(transcript);
  bool beta_alone = false;
  for (const auto& screen : screens) {
    if (ScreenHas(screen, "beta") && !ScreenHas(screen, "alpha")) beta_alone = true;
  }
  EXPECT_TRUE(beta_alone) << transcript;
}

TEST_F(StoredEnquiriesTest, ModeSTakesAnyTypedSelection) {
  RowsOf({{"alpha", 1}, {"beta", 2}});
  for (char mode : {'E', 'S'}) {
    SCOPED_TRACE(mode);
    const std::string name = mode == 'S' ? "unchecked" : "checked";
    Header(name);
    WindowSpec w1 = ListWindow("w1", "1");
    w1.select_form = "rows_sel";
    w1.ask_advancing = 'Y';
    Window(name, w1);
    std::string transcript;
    // In mode E the refused reference is replaced by a value after F9.
    std::vector<std::string> keys = {"w1.k1", "<F9>"};
    if (mode == 'E') keys.insert(keys.end(), {"<RETURN>", "R001", "<F9>"});
    keys.push_back("<F1>");
    EXPECT_EQ(Run(name, mode, keys, &transcript), 1);
    const bool refused =
        transcript.find(fw::fmsg("xref_window_too_late", "w1", nullptr)) != std::string::npos;
    EXPECT_EQ(refused, mode == 'E') << transcript;
    // Taken as a plain value, the text matches no key.
    EXPECT_EQ(transcript.find(fw::fmsg("enq_no_rows", nullptr)) != std::string::npos, mode == 'S')
        << transcript;
  }
}

TEST_F(StoredEnquiriesTest, TooManyRowsToSortAreShownInKeyOrder) {
  // Each row costs its unique key's length and 87 bytes: 4 + 87 over 1100
  // rows passes the budget.
  std::vector<std::pair<std::string, double>> rows;
  for (int i = 0; i < 1100; ++i) rows.push_back({"many", 1100.0 - i});
  RowsOf(rows);
  Header("too_many");
  WindowSpec w = ListWindow("w1", "1");
  w.sort_column = "amount";
  Window("too_many", w);
  std::string transcript;
  EXPECT_EQ(Run("too_many", 'E', {"<RETURN>", "<F1>"}, &transcript), 1);
  EXPECT_NE(transcript.find(fw::fmsg("cannot_sort", nullptr)), std::string::npos);
  const auto screens = TranscriptScreens(transcript);
  ASSERT_FALSE(screens.empty());
  // Key order: the first key carries the greatest amount.
  EXPECT_TRUE(ScreenHas(screens.back(), "R001")) << transcript;
  EXPECT_TRUE(ScreenHas(screens.back(), "1100.00"));
}

TEST_F(StoredEnquiriesTest, ReturningToAWindowShowsTheSelectionAcceptedLast) {
  RowsOf({{"alpha", 1}, {"beta", 2}});
  Header("again");
  WindowSpec w1 = ListWindow("w1", "1");
  w1.prefix = "U";
  w1.browse_form = "rows_next";
  Window("again", w1);
  WindowSpec w2 = ListWindow("w2", "2");
  w2.select_form = "rows_sel";
  w2.ask_advancing = 'Y';
  Window("again", w2);
  Column("again", {"w2", "k1", "R001"});
  std::string transcript;
  // Window 1, F9; window 2's selection: R002, F9; F1 back to window 1; F9
  // asks window 2's selection again.
  EXPECT_EQ(Run("again", 'E', {"<F9>", "R002", "<F9>", "<F1>", "<F9>", "<F1>", "<F1>", "<F1>"},
                &transcript),
            1);
  // The key line of each selection screen shown.
  std::vector<std::string> key_lines;
  for (const auto& screen : TranscriptScreens(transcript)) {
    const int row = tptest::RowOf(screen, " Key  ");
    if (row != 0) key_lines.push_back(screen[static_cast<size_t>(row - 1)]);
  }
  ASSERT_GE(key_lines.size(), 2u) << transcript;
  EXPECT_NE(key_lines.front().find("R001"), std::string::npos) << transcript;
  // Asked again, it shows what was accepted, not the default.
  EXPECT_NE(key_lines.back().find("R002"), std::string::npos) << transcript;
}

TEST_F(StoredEnquiriesTest, ARefusedSelectionLeavesTheRowsOfTheAcceptedOne) {
  RowsOf({{"alpha", 1}, {"beta", 2}});
  Header("refused");
  WindowSpec w1 = ListWindow("w1", "1");
  w1.prefix = "U";
  w1.browse_form = "rows_next";
  Window("refused", w1);
  WindowSpec w2 = ListWindow("w2", "2");
  w2.select_form = "rows_sel";
  w2.ask_returning = 'Y';
  Window("refused", w2);
  std::string transcript;
  // Window 1, F9; window 2 shows every row, F1; asked on the way back: a
  // good key then a bad reference, F9 is refused, F1 leaves; window 1, F9:
  // window 2 again, not asked, with the selection it had.
  EXPECT_EQ(Run("refused", 'E',
                {"<F9>", "<F1>", "R002", "zz.k1", "<F9>", "<RETURN>", "<F1>", "<F9>", "<F1>",
                 "<F1>", "<F1>"},
                &transcript),
            1);
  EXPECT_NE(transcript.find(fw::fmsg("xref_window_missing", "zz", nullptr)), std::string::npos)
      << transcript;
  // Window 2's first line: R001 whenever its rows show, never R002 alone.
  int shown = 0;
  for (const auto& screen : TranscriptScreens(transcript)) {
    if (screen.size() < 10) continue;
    EXPECT_EQ(screen[9].find("R002"), std::string::npos) << transcript;
    if (screen[9].find("R001") != std::string::npos) ++shown;
  }
  EXPECT_GE(shown, 2) << transcript;
}

// Rows keyed by a year (a long), a code and a day-number date; key 1 on the
// year and the code, key 2 on the date.
constexpr const char* kYearsDef =
    "table tp_eyears\ndescription Years\nfile tp_eyears.m\ntype S\ndirkey OPFILESDD\n"
    "reclen 200\ncolumn year 3 0 4\ncolumn code 1 4 4\ncolumn day 7 20 4\n"
    "column note 1 100 20\nkey by_year unique year code\nkey by_day duplicates day\n";

class EnquiryNumberKeysTest : public StoredEnquiriesTest {
 protected:
  void SetUp() override {
    StoredEnquiriesTest::SetUp();
    tptest::DefineAuditScreenTable(kYearsDef);
  }
  static void Year(int32_t year, const std::string& code, const std::string& date,
                   const std::string& note) {
    std::vector<char> row(200, '\0');
    std::memcpy(row.data(), &year, sizeof year);
    std::string padded = code;
    padded.resize(4, ' ');
    Put(&row, 4, padded);
    const int32_t day = fw::datchk(date.c_str());
    std::memcpy(row.data() + 20, &day, sizeof day);
    Put(&row, 100, note);
    Write("tp_eyears", row);
  }
  // Runs a one-window enquiry over tp_eyears on key `key` with selections
  // `columns` (column, text); the transcript.
  static std::string RunYears(const std::string& name, char key,
                              const std::vector<std::pair<std::string, std::string>>& columns) {
    Header(name);
    WindowSpec w = ListWindow("w1", "1");
    w.table = "tp_eyears";
    w.array_column = "note";
    w.key_number = key;
    Window(name, w);
    for (const auto& [column, text] : columns) Column(name, {"w1", column, text});
    std::string transcript;
    EXPECT_EQ(Run(name, 'E', {"<F1>"}, &transcript), 1);
    return transcript;
  }
  static std::string Notice() { return "! notice: " + std::string(fw::fmsg("searching", nullptr)); }
};

// Key parts held as raw numbers do not sort like the numbers (256 lies below
// 1 byte for byte): a range over such a part must still show every row in it.
TEST_F(EnquiryNumberKeysTest, ANumberRangeShowsEveryRowInItWhateverTheKeyBytes) {
  Year(1, "A", "01/01/24", "year one");
  Year(256, "A", "01/01/24", "year 256");
  Year(300, "A", "01/01/24", "year 300");
  Year(2026, "A", "01/01/24", "year 2026");
  const std::string transcript = RunYears("year_range", '1', {{"year", "1:300"}});
  EXPECT_NE(transcript.find("year one"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("year 256"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("year 300"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("year 2026"), std::string::npos) << transcript;
}

// One year (and a code after it) narrows the key: the rows of other years
// are not read, so the "searching" notice never comes up; on a second
// enquiry that reads them all, it comes up at the 20th read.
TEST_F(EnquiryNumberKeysTest, OneNumberValueNarrowsTheKeyAndTheNoticeComesAtTheTwentiethRead) {
  for (int i = 0; i < 30; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "C%02d", i);
    Year(2025, code, "01/01/24", std::string("old ") + code);
  }
  Year(2026, "A", "01/01/24", "new A");
  Year(2026, "B", "01/01/24", "new B");
  Year(2026, "C", "01/01/24", "new C");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> columns;
    std::vector<std::string> shown, hidden;
    bool notice;
  };
  const std::vector<Case> cases = {
      {"one_year", {{"year", "2026"}}, {"new A", "new B", "new C"}, {"old C"}, false},
      {"year_and_code", {{"year", "2026"}, {"code", "B:C"}}, {"new B", "new C"}, {"new A"}, false},
      // A code alone cannot use the key (the year comes first): every row
      // is read and filtered.
      {"code_only", {{"code", "B"}}, {"new B"}, {"new A", "old C"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string transcript = RunYears(c.name, '1', c.columns);
    for (const std::string& text : c.shown) {
      EXPECT_NE(transcript.find(text), std::string::npos) << transcript;
    }
    for (const std::string& text : c.hidden) {
      EXPECT_EQ(transcript.find(text), std::string::npos) << transcript;
    }
    EXPECT_EQ(transcript.find(Notice()) != std::string::npos, c.notice) << transcript;
  }
}

TEST_F(EnquiryNumberKeysTest, ADayNumberKeyPartSelectsOneDate) {
  for (int i = 0; i < 25; ++i) {
    Year(2000 + i, "A", "01/01/24", "early " + std::to_string(i));
  }
  Year(3000, "A", "15/06/24", "midsummer");
  Year(3001, "A", "16/06/24", "day after");
  const std::string transcript = RunYears("one_day", '2', {{"day", "15/06/24"}});
  EXPECT_NE(transcript.find("midsummer"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("day after"), std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("early"), std::string::npos) << transcript;
  // Read by the key: the 25 earlier rows are not read.
  EXPECT_EQ(transcript.find(Notice()), std::string::npos) << transcript;
}

}  // namespace
}  // namespace tp
