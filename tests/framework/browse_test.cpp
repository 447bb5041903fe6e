// The browse over a fake row source, driven by scripted keys.
#include "framework/browse.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

#include "screen_fixture.h"

namespace fw {
namespace {

// Rows of 32 bytes: code (5 characters and a NUL) at 0, name (20 and a NUL)
// at 6, a 32-bit quantity at 28. The key is the code.
constexpr int kBrowseRowLen = 32;

// Builds one 32-byte record. The buffer starts as NULs, so the length limits of 5 and 20 leave
// bytes 5 and 26 as terminators even for text that is too long: a code of "ABCDEFG" is stored as
// "ABCDE".
std::string MakeRow(const std::string& code, const std::string& name, std::int32_t qty) {
  std::string row(kBrowseRowLen, '\0');
  std::memcpy(&row[0], code.data(), std::min<size_t>(code.size(), 5));
  std::memcpy(&row[6], name.data(), std::min<size_t>(name.size(), 20));
  // Fills bytes 28 to 31 in the machine's own byte order, which is how Qty and the 'L' column read
  // them back.
  std::memcpy(&row[28], &qty, sizeof qty);
  return row;
}

std::int32_t Qty(const char* row) {
  std::int32_t q;
  // A copy rather than a cast, because a pointer into a row need not be aligned for a 32-bit read.
  std::memcpy(&q, row + 28, sizeof q);
  return q;
}

// Rows in key order, held in memory.
class FakeSource : public BrowseSource {
 public:
  // Takes the rows in whatever order they come. The sort must stay, since seek does a binary
  // search; being stable, it keeps rows with equal keys in the order given.
  explicit FakeSource(std::vector<std::pair<std::string, std::string>> rows)
      : rows_(std::move(rows)) {
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  // Stops at the first row whose key is not below the one asked for, so "K030A" lands on K031.
  // Past the last key it returns false and leaves the position where it was.
  bool seek(const std::string& key) override {
    auto it = std::lower_bound(rows_.begin(), rows_.end(), key,
                               [](const auto& r, const std::string& k) { return r.first < k; });
    if (it == rows_.end()) return false;
    pos_ = it - rows_.begin();
    return true;
  }
  // The comma expression sets the position and yields true; an empty list leaves pos_ alone.
  bool first() override { return rows_.empty() ? false : (pos_ = 0, true); }
  bool last() override {
    return rows_.empty() ? false : (pos_ = static_cast<long>(rows_.size()) - 1, true);
  }
  bool next() override {
    // Refuses both before any positioning and on the last row, where pos_ stays put so that
    // previous() still works from there.
    if (pos_ < 0 || pos_ + 1 >= static_cast<long>(rows_.size())) return false;
    ++pos_;
    return true;
  }
  bool previous() override {
    // Covers the first row (0) and the unpositioned state (-1) in one test.
    if (pos_ <= 0) return false;
    --pos_;
    return true;
  }
  // Needs an earlier successful seek, first or last, because pos_ is used as an index directly;
  // row() has the same precondition.
  std::string key() const override { return rows_[pos_].first; }
  std::string row() const override { return rows_[pos_].second; }

 private:
  std::vector<std::pair<std::string, std::string>> rows_;
  // Index into rows_, or -1 until a call has found a row.
  long pos_ = -1;
};

// Forty rows K001..K040 named "Item n", quantity n.
std::vector<std::pair<std::string, std::string>> FortyRows() {
  std::vector<std::pair<std::string, std::string>> rows;
  for (int i = 1; i <= 40; ++i) {
    char code[8];
    // Zero padding makes text order equal to number order, so K009 sorts before K010 and the item
    // number can be read off the key.
    std::snprintf(code, sizeof code, "K%03d", i);
    rows.push_back({code, MakeRow(code, "Item " + std::to_string(i), i)});
  }
  return rows;
}

// Rows in groups by their first three characters.
std::vector<std::pair<std::string, std::string>> GroupedRows() {
  std::vector<std::pair<std::string, std::string>> rows;
  int qty = 0;
  for (const char* k : {"AAA1", "AAA2", "BBB1", "BBB2", "BBB3", "CCC1", "DDD1", "DDD2"}) {
    // Quantities run from 1 to 8 in list order. The groups hold two, three, one and two rows, so
    // they include a group of one and a last group with more than one row.
    rows.push_back({k, MakeRow(k, std::string("name ") + k, ++qty)});
  }
  return rows;
}

// Row filters answer nonzero to keep a row. On the forty rows this one leaves K002, K004, K006 and
// so on.
int EvenQty(const char* row) { return Qty(row) % 2 == 0; }
// Drops only the head of the BBB group, so BBB2 has to stand in for it; NotBBB drops the whole
// group.
int NotBBB1(const char* row) { return std::strncmp(row, "BBB1", 4) != 0; }
int NotBBB(const char* row) { return std::strncmp(row, "BBB", 3) != 0; }
const char* QtyText(const char* row) {
  // Static because the pointer is returned to the caller; the next call overwrites the text.
  static char buf[16];
  std::snprintf(buf, sizeof buf, "#%d", Qty(row));
  return buf;
}

// Plays the calling program: row_ and key_ are its buffers, which the columns point into and the
// browse fills when a row is chosen. Columns must be declared before each Run, since settings last
// for one browse.
class BrowseTest : public ScriptedScreenTest {
 protected:
  // Declares the two columns over the test row buffer.
  void Columns() {
    BrFormat(1, "Code", 'S', 5, 0, row_);
    BrFormat(2, "Name", 'S', 20, 0, row_ + 6);
  }
  int Run(FakeSource* source, const std::string& start = "") {
    std::memset(key_, 0, sizeof key_);
    // Copies at most 8 bytes over a cleared buffer, so the ninth byte stays NUL and key_ can be
    // compared as a string.
    std::memcpy(key_, start.data(), std::min<size_t>(start.size(), 8));
    return browse_source(2, source, key_, 8, row_, kBrowseRowLen);
  }
  // Stops at the first NUL or after five characters, the width of the code field.
  std::string ChosenCode() const { return std::string(row_, strnlen(row_, 5)); }

  char row_[kBrowseRowLen] = {};
  char key_[9] = {};
};

// A page holds 14 rows: F6 goes from K001 to K015, two downs reach K017, and F9 returns its own
// key number with key and row filled in.
TEST_F(BrowseTest, PagedAndChosenByF9) {
  Keys({"<F6>", "<DOWN>", "<DOWN>", "<F9>"});
  FakeSource src(FortyRows());
  Columns();
  BrTitle("Items");
  EXPECT_EQ(Run(&src), 9);
  EXPECT_EQ(*Getfnkey(), 9);
  EXPECT_EQ(ChosenCode(), "K017");  // page 2 starts at K015
  EXPECT_STREQ(key_, "K017");
  EXPECT_EQ(Qty(row_), 17);
  std::string t = Transcript();
  EXPECT_NE(t.find("|  Items\n|  Code  Name\n|> K001  Item 1\n|  K002  Item 2\n"),
            std::string::npos)
      << t;
  // After a move the transcript names the highlighted line, counted from 1 within the page, just
  // before the key read next.
  EXPECT_NE(t.find("--- browse line 1: K015  Item 15\n< <DOWN>"), std::string::npos);
}

// The highlight has moved to another row by the time F1 is pressed, yet neither the row buffer nor
// the start key may show any trace of it.
TEST_F(BrowseTest, F1LeavesTheBuffersAsTheyWere) {
  Keys({"<DOWN>", "<F1>"});
  FakeSource src(FortyRows());
  Columns();
  std::memcpy(row_, "mine", 5);
  EXPECT_EQ(Run(&src, "K010"), 1);
  EXPECT_EQ(*Getfnkey(), 1);
  EXPECT_STREQ(row_, "mine");
  EXPECT_STREQ(key_, "K010");
}

// One scripted browse: the keys to press, the settings to make first and the key expected in key_
// afterwards. A null filter keeps all rows, low and high are inclusive bounds, and nodupl is the
// number of leading key characters that make a group, with 0 showing each row.
struct BrowseCase {
  const char* name;
  std::vector<std::string> keys;
  const char* start;
  BrRowFilter filter;
  int nodupl;
  const char* low;
  const char* high;
  bool grouped;
  const char* chosen;  // "" when nothing is chosen
};

// Found by GoogleTest through the parameter's namespace, so a failure names the case instead of
// dumping the bytes of the struct.
void PrintTo(const BrowseCase& c, std::ostream* os) { *os << c.name; }

class BrowseCaseTest : public BrowseTest, public ::testing::WithParamInterface<BrowseCase> {};

TEST_P(BrowseCaseTest, ChoosesTheExpectedRow) {
  const BrowseCase& c = GetParam();
  std::vector<std::string> keys = c.keys;
  // Each case ends by choosing the highlighted row, so the key returned tells where the moves led.
  keys.push_back("<F9>");
  keys.push_back("<F1>");  // ends a browse that could not choose
  Keys(keys);
  FakeSource src(c.grouped ? GroupedRows() : FortyRows());
  Columns();
  BrSelrec(c.filter);
  BrNodupl(c.nodupl);
  brrange(c.low, c.high);
  int key = Run(&src, c.start);
  // With nothing to choose, F9 is refused and the F1 after it ends the browse with 1.
  if (*c.chosen) {
    EXPECT_EQ(key, 9);
    EXPECT_EQ(std::string(key_), c.chosen) << Transcript();
  } else {
    EXPECT_EQ(key, 1) << Transcript();
  }
}

// Worked examples: F6 twice tops the page at K029, and further page downs stay there. With EvenQty
// a start at K011 moves on to K012, so one up gives K010. A start past the end falls back to the
// last row. With groups of three characters only the first accepted row of each group shows:
// starting at BBB3 lands on BBB1, starting at ZZZ lands on DDD1 rather than DDD2, and without BBB1
// the group is shown as BBB2.
INSTANTIATE_TEST_SUITE_P(
    Moves, BrowseCaseTest,
    ::testing::Values(
        BrowseCase{"start_key", {}, "K030", nullptr, 0, "", "", false, "K030"},
        BrowseCase{"start_between_keys", {}, "K030A", nullptr, 0, "", "", false, "K031"},
        BrowseCase{"start_past_the_end", {}, "ZZZ", nullptr, 0, "", "", false, "K040"},
        BrowseCase{"near_end_shows_last_page", {"<UP>"}, "K035", nullptr, 0, "", "", false, "K034"},
        BrowseCase{"down_scrolls",
                   {"<F6>", "<F6>", "<DOWN>", "<DOWN>"},
                   "",
                   nullptr,
                   0,
                   "",
                   "",
                   false,
                   "K031"},
        BrowseCase{
            "up_scrolls_back", {"<F6>", "<UP>", "<UP>"}, "", nullptr, 0, "", "", false, "K013"},
        BrowseCase{"previous_page",
                   {"<F6>", "<F6>", "<F7>", "<DOWN>"},
                   "",
                   nullptr,
                   0,
                   "",
                   "",
                   false,
                   "K016"},
        BrowseCase{
            "previous_page_at_start", {"<F7>", "<DOWN>"}, "", nullptr, 0, "", "", false, "K002"},
        BrowseCase{"last_page_stops",
                   {"<F6>", "<F6>", "<F6>", "<F6>", "<PGDN>"},
                   "",
                   nullptr,
                   0,
                   "",
                   "",
                   false,
                   "K029"},
        BrowseCase{"down_at_end_stays",
                   {"<DOWN>", "<DOWN>", "<DOWN>"},
                   "K039",
                   nullptr,
                   0,
                   "",
                   "",
                   false,
                   "K040"},
        BrowseCase{"top", {"<F6>", "<DOWN>", "<F3>"}, "", nullptr, 0, "", "", false, "K001"},
        BrowseCase{"search", {"K025", "<DOWN>"}, "", nullptr, 0, "", "", false, "K026"},
        BrowseCase{"filter", {"<DOWN>", "<DOWN>"}, "", EvenQty, 0, "", "", false, "K006"},
        BrowseCase{"filter_from_start_key", {"<UP>"}, "K011", EvenQty, 0, "", "", false, "K010"},
        BrowseCase{
            "range", {"<DOWN>", "<DOWN>", "<DOWN>"}, "", nullptr, 0, "K010", "K012", false, "K012"},
        BrowseCase{"range_start_below", {"<UP>"}, "A", nullptr, 0, "K010", "K012", false, "K010"},
        BrowseCase{
            "range_prefix_bound", {"<F6>", "<DOWN>"}, "", nullptr, 0, "K02", "K02~", false, "K021"},
        BrowseCase{"empty_range", {}, "", nullptr, 0, "L", "M", false, ""},
        BrowseCase{
            "filter_rejects_all", {}, "", [](const char*) { return 0; }, 0, "", "", false, ""},
        BrowseCase{"nodupl", {"<DOWN>"}, "", nullptr, 3, "", "", true, "BBB1"},
        BrowseCase{"nodupl_down_up",
                   {"<DOWN>", "<DOWN>", "<DOWN>", "<UP>"},
                   "",
                   nullptr,
                   3,
                   "",
                   "",
                   true,
                   "CCC1"},
        BrowseCase{"nodupl_start_mid_group", {}, "BBB3", nullptr, 3, "", "", true, "BBB1"},
        BrowseCase{
            "nodupl_filter_moves_the_head", {"<DOWN>"}, "", NotBBB1, 3, "", "", true, "BBB2"},
        BrowseCase{"nodupl_filter_up", {"<UP>"}, "CCC1", NotBBB1, 3, "", "", true, "BBB2"},
        BrowseCase{"nodupl_group_filtered_out", {"<DOWN>"}, "BBB", NotBBB, 3, "", "", true, "DDD1"},
        BrowseCase{"nodupl_last_group_from_end", {}, "ZZZ", nullptr, 3, "", "", true, "DDD1"}),
    [](const auto& info) { return std::string(info.param.name); });

// F9 and the down key each ring the bell, as there is no row to choose or move to; only F1 gets
// out.
TEST_F(BrowseTest, EmptyListRefusesF9) {
  Keys({"<F9>", "<DOWN>", "<F1>"});
  FakeSource src({});
  Columns();
  EXPECT_EQ(Run(&src), 1);
  EXPECT_EQ(CountLines("(bell)"), 2);
  EXPECT_NE(Transcript().find("(no rows)"), std::string::npos);
}

TEST_F(BrowseTest, MultipleSelectionMarksRows) {
  Keys({"<ENTER>", "<DOWN>", "<ENTER>", "<DOWN>", "<ENTER>", "<UP>", "<UP>", "<ENTER>", "<DOWN>",
        "<DOWN>", "<ENTER>", "<F9>"});
  FakeSource src(FortyRows());
  Columns();
  // The second argument is the limit on marked rows. Taking the mark off K001 frees a place, which
  // is why K003 is accepted on the second try.
  BrSelect(0, 2, 0, 0);
  EXPECT_EQ(Run(&src), 9);
  EXPECT_STREQ(brselkey(1), "K002");  // K001 marked, K002 marked, K003 refused, K001 unmarked,
  EXPECT_STREQ(brselkey(2), "K003");  // then K003 marked
  EXPECT_STREQ(brselkey(3), "");
  // Marked keys are counted from 1; index 0 and an index past the last mark give empty text.
  EXPECT_STREQ(brselkey(0), "");
  EXPECT_EQ(CountLines("! No more rows can be marked"), 1);
  EXPECT_NE(Transcript().find("|>*K001"), std::string::npos);
}

// Marking is allowed here but not used, so the highlighted row becomes the single selection.
TEST_F(BrowseTest, F9WithoutMarksSelectsTheHighlightedRow) {
  Keys({"<DOWN>", "<F9>"});
  FakeSource src(FortyRows());
  Columns();
  BrSelect(0, 5, 0, 0);
  EXPECT_EQ(Run(&src), 9);
  EXPECT_STREQ(brselkey(1), "K002");
  EXPECT_STREQ(brselkey(2), "");
}

int g_calls = 0;
int CountAndStay() {
  ++g_calls;
  // Zero tells the browse to carry on, so the keys after F5 are still read.
  return 0;
}

// The highlight goes to K002, F5 runs the counter, F2 has no routine and only gives a message, the
// second down reaches K003, and F4 leaves through brexit with 4 as the result.
TEST_F(BrowseTest, BoundKeysRunTheirRoutines) {
  Keys({"<DOWN>", "<F5>", "<F2>", "<DOWN>", "<F4>"});
  FakeSource src(FortyRows());
  Columns();
  // The counter is shared by the whole program, so it starts from zero here.
  g_calls = 0;
  brfunc(5, CountAndStay);
  brfunc(4, brexit);
  brmsg(1, "F4 leave here");
  EXPECT_EQ(Run(&src), 4);
  EXPECT_EQ(*Getfnkey(), 4);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(ChosenCode(), "K003");  // the row the browse stopped at
  EXPECT_EQ(CountLines("! Key not available here: F2"), 1);
  EXPECT_NE(Transcript().find("|  F4 leave here"), std::string::npos);
}

TEST_F(BrowseTest, ColumnsOfEachType) {
  Keys({"<F9>"});
  FakeSource src(FortyRows());
  BrFormat(1, "Code", 'S', 5, 0, row_);
  BrFormat(2, "Qty", 'L', 4, 0, row_ + 28);
  // Has no field in the row; its text comes from the routine attached below.
  BrFormat(3, "Tag", 'S', 6, 0, nullptr);
  EXPECT_EQ(brfmtfld(3, QtyText), 0);
  // Column 7 was not declared, so attaching a routine to it fails.
  EXPECT_EQ(brfmtfld(7, QtyText), -1);
  // Adds a column after those already declared and returns its number, 4, which is also the column
  // count passed to browse_source.
  EXPECT_EQ(brformat("Name", "S", row_ + 6, 8), 4);
  std::memset(key_, 0, sizeof key_);
  EXPECT_EQ(browse_source(4, &src, key_, 8, row_, kBrowseRowLen), 9);
  // The long is right-aligned in its four characters, while text, the "#1" from QtyText included,
  // is left-aligned.
  EXPECT_NE(Transcript().find("|  Code  Qty  Tag    Name\n|> K001     1 #1     Item 1\n"),
            std::string::npos)
      << Transcript();
}

// The second browse begins at K001, not K005, so the range is gone along with the title. The
// columns are gone too and must be declared again.
TEST_F(BrowseTest, SettingsHoldForOneBrowse) {
  Keys({"<F9>", "<F9>"});
  FakeSource src(FortyRows());
  Columns();
  BrTitle("First title");
  brrange("K005", "K006");
  Run(&src);
  EXPECT_EQ(ChosenCode(), "K005");
  Columns();
  Run(&src);
  EXPECT_EQ(ChosenCode(), "K001");
  std::string t = Transcript();
  // The first and last occurrence coincide when the title is there once.
  EXPECT_EQ(t.find("First title"), t.rfind("First title"));  // shown in the first browse only
}

TEST_F(BrowseTest, BrowseOverAHandleUsesTheInstalledSource) {
  Keys({"<DOWN>", "<F9>", "<F9>"});
  int seen_handle = -1, seen_keyno = -1;
  // The factory is shared state; the old one is kept and put back at the end so that later tests
  // find it unchanged.
  auto old = set_browse_source_factory(
      [&](int handle, int keyno, int, int) -> std::unique_ptr<BrowseSource> {
        seen_handle = handle;
        seen_keyno = keyno;
        return std::make_unique<FakeSource>(FortyRows());
      });
  Columns();
  std::memset(key_, 0, sizeof key_);
  // The handle 7 and the key number 2, the fifth argument, must reach the factory unchanged.
  EXPECT_EQ(browse(2, 7, key_, 8, 2, row_, kBrowseRowLen), 9);
  EXPECT_EQ(seen_handle, 7);
  EXPECT_EQ(seen_keyno, 2);
  EXPECT_EQ(ChosenCode(), "K002");

  // Without a factory the browse has no rows, reports that on stderr and answers 1, as if
  // abandoned.
  set_browse_source_factory(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(browse(2, 7, key_, 8, 1, row_, kBrowseRowLen), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no rows to browse"), std::string::npos);
  set_browse_source_factory(old);
}

// The scripted F9 would choose a row, but in unattended mode the answer is 1 and no transcript is
// made.
TEST_F(BrowseTest, UnattendedBrowseAnswersAbandon) {
  Keys({"<F9>"});
  set_unattended(true);
  FakeSource src(FortyRows());
  Columns();
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(&src), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(*Getfnkey(), 1);
  EXPECT_FALSE(TranscriptExists());
}

}  // namespace
}  // namespace fw
