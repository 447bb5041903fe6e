// The list browse over a keyed list, driven by scripted keys on test forms.
#include "foundation/list_browse.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/resource_home.h"
#include "foundation/linkedlist.h"
#include "foundation/scripted_keys.h"
#include "framework/messages.h"
#include "tp_paths.h"

namespace tp {
namespace {

namespace fs = std::filesystem;

// The list key covers the three characters of key and not its terminator, so a fourth key
// character would not fit here or be compared.
struct Rec {
  char key[4];
  char name[20];
};

// A resource home whose application "tp" "lbtest" holds the test forms: a
// 10-line browse "codes" with two more layouts, and the shipped forms and
// messages beside them.
class ListBrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the template must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tp_lb_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    const fs::path shipped = fs::path(TP_SOURCE_DIR) / "resources";
    // Creates the parents too. The symlinks below need resources and resources/forms to exist,
    // because create_directory_symlink makes no missing parent.
    fs::create_directories(fs::path(home_) / "resources" / "forms" / "tp" / "lbtest");
    for (const char* dir : {"messages", "reports", "dictionary"}) {
      fs::create_directory_symlink(shipped / dir, fs::path(home_) / "resources" / dir);
    }
    fs::create_directory_symlink(shipped / "forms" / "ce",
                                 fs::path(home_) / "resources" / "forms" / "ce");
    // The three forms differ only in their label, so each layout has the same fields and ten rows.
    // LayoutsTurnRound relies on there being exactly three.
    for (const char* name : {"codes", "codes_02", "codes_03"}) {
      std::ofstream out(fs::path(home_) / "resources" / "forms" / "tp" / "lbtest" /
                        (std::string(name) + ".form"));
      out << "label 3 2 \"" << name << "\"\n"
          << "field lines 3 20 S4 display\nfield page 3 30 S4 display\n"
          << "field pages 3 40 S4 display\n"
          << "field code 5 2 S3 rows=10 display\nfield name 5 8 S20 rows=10 display\n"
          << "field end_of_file 5 30 S20 rows=10 display\n";
    }
    env_ = std::make_unique<tptest::ScopedEnv>("TALLYPORT_HOME", home_);
    fw::reset_messages();
    fw::setapp("tp", "lbtest");
    list_.record_size = sizeof(Rec);
    list_.key0_rule = 'U';
    list_.key_count = 1;
    list_.key_offset[0] = 0;
    list_.key_length[0] = 3;
    ll_create(&list_);
  }
  // remove_all deletes the symlinks themselves without following them, so the shipped resources
  // stay in place. The error_code overload reports a failure without throwing out of the teardown.
  void TearDown() override {
    ll_close(&list_);
    env_.reset();
    fw::reset_messages();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  // Two digits keep key order equal to number order. Keep count at 99 or below: record 100 would
  // be cut by snprintf to "K10" and repeat an earlier key.
  void Fill(int count) {
    for (int i = 1; i <= count; ++i) {
      Rec r{};
      std::snprintf(r.key, sizeof r.key, "K%02d", i);
      std::snprintf(r.name, sizeof r.name, "Name %02d", i);
      ll_write(&list_, &r);
    }
  }
  // Runs a browse from record `start` under `keys`; returns the result.
  int Run(const char* start, const std::vector<std::string>& keys, bool paging,
          std::string* transcript = nullptr, char direction = 0,
          LbFilter filter = nullptr) {
    tptest::ScriptedKeys scripted(keys);
    std::memset(&rec_, 0, sizeof rec_);
    std::snprintf(rec_.key, sizeof rec_.key, "%s", start);
    // Both columns point into rec_, and the start key is already there. The tests read the chosen
    // record from rec_ after the run, so it has to outlive the browse.
    lb_init(&b_, &list_, &rec_, "codes", "code");
    lb_add(&b_, rec_.key, "code");
    lb_add(&b_, rec_.name, "name");
    if (direction) lb_set_key(&b_, -1, direction);
    if (filter) lb_set_filter(&b_, filter, nullptr);
    if (paging) lb_set_paging(&b_);
    const int result = lb_run(&b_);
    // Copied out here because the scripted keys are destroyed on return.
    if (transcript) *transcript = scripted.Transcript();
    return result;
  }

  std::string home_;
  std::unique_ptr<tptest::ScopedEnv> env_;
  llist list_;
  Rec rec_{};
  lb_browse b_;
};

TEST_F(ListBrowseTest, PagingPutsTheLocatedRecordOnItsPageAndLine) {
  Fill(25);
  std::string shown;
  EXPECT_EQ(Run("K17", {"<F9>"}, true, &shown), 9);
  EXPECT_EQ(b_.page, 2);
  EXPECT_EQ(b_.current, 7);
  EXPECT_EQ(b_.lines, 10);
  EXPECT_STREQ(rec_.key, "K17");
  EXPECT_NE(shown.find("25"), std::string::npos);  // "lines"
  EXPECT_NE(shown.find("Name 11"), std::string::npos);
  EXPECT_EQ(shown.find("Name 21"), std::string::npos);
}

TEST_F(ListBrowseTest, ScrollingPutsTheLocatedRecordInTheMiddle) {
  Fill(25);
  EXPECT_EQ(Run("K17", {"<F9>"}, false), 9);
  EXPECT_EQ(b_.current, 5);
  EXPECT_STREQ(b_.first_key, "K13");
  EXPECT_STREQ(rec_.key, "K17");
}

TEST_F(ListBrowseTest, KeysMoveTheHighlightAndThePage) {
  Fill(25);
  struct Case {
    const char* start;
    bool paging;
    std::vector<std::string> keys;
    const char* chosen;
  } cases[] = {
      {"K10", true, {"<DOWN>", "<F9>"}, "K01"},           // wraps to line 1 of the page
      {"K01", true, {"<UP>", "<F9>"}, "K10"},             // and back to the last line
      {"K01", true, {"<F6>", "<F9>"}, "K11"},             // next page, line 1
      {"K01", true, {"<F6>", "<F6>", "<F6>", "<RETURN>", "<F9>"}, "K21"},  // no page after the last
      {"K15", true, {"<F7>", "<F9>"}, "K01"},             // previous page
      {"K17", false, {"<F3>", "<F9>"}, "K01"},            // top
      {"K05", false, {"<F2>", "K20", "<F9>", "<F9>"}, "K20"},  // search
      {"K05", false, {"<DOWN>", "<DOWN>", "<F9>"}, "K07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.start, c.keys, c.paging), 9) << c.keys[0];
    EXPECT_STREQ(rec_.key, c.chosen) << c.start << " " << c.keys[0];
  }
}

// F9 does not end the run when no line is shown, so F1 is needed and gives the result 1. The start
// key K01 is gone from the record afterwards.
TEST_F(ListBrowseTest, AnEmptyListShowsNoLinesAndCannotBeAccepted) {
  std::string shown;
  EXPECT_EQ(Run("K01", {"<F9>", "<F1>"}, false, &shown), 1);
  EXPECT_EQ(b_.shown, 0);
  EXPECT_STREQ(rec_.key, "");
  EXPECT_NE(shown.find(fw::fmsg("end_of_file", nullptr)), std::string::npos);
}

// F3 goes to the top of the list in the browse's own order, which is K25 here and K01 in an
// ascending browse.
TEST_F(ListBrowseTest, DescendingShowsTheHighestKeyFirst) {
  Fill(25);
  EXPECT_EQ(Run("K10", {"<F3>", "<F9>"}, false, nullptr, 'D'), 9);
  EXPECT_STREQ(rec_.key, "K25");
}

TEST_F(ListBrowseTest, AFilterThatRejectsEverythingShowsAnEmptyPage) {
  Fill(5);
  EXPECT_EQ(Run("K01", {"<F1>"}, false, nullptr, 0,
                [](lb_browse*, void*, void*) { return 0; }),
            1);
  EXPECT_EQ(b_.shown, 0);
}

// The first run goes from layout 1 to 2 to 3. The second starts at 1 again, although it reuses b_:
// left wraps to 3, right wraps to 1, right gives 2. Had it carried on from 3, it would have ended
// at 1.
TEST_F(ListBrowseTest, LayoutsTurnRound) {
  Fill(3);
  EXPECT_EQ(Run("K01", {"<RIGHT>", "<RIGHT>", "<F1>"}, false), 1);
  EXPECT_EQ(b_.variants, 3);
  EXPECT_EQ(b_.variant, 3);
  EXPECT_STREQ(b_.current_form, "codes_03");
  EXPECT_EQ(Run("K01", {"<LEFT>", "<RIGHT>", "<RIGHT>", "<F9>"}, false), 9);
  EXPECT_EQ(b_.variant, 2);
}

}  // namespace
}  // namespace tp
