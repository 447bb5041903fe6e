// The browse over a real table through the database adapter (browse_db.cpp).
// Rename to browse_db_test.cpp once the database layer is in the tree: until
// then the adapter cannot be linked.
#include "framework/browse_db.h"

#include <cstring>
#include <filesystem>

#include "framework/db.h"
#include "screen_fixture.h"

namespace fw {
namespace {

// A work table of 24-byte rows: key (6 bytes) at 0, text at 6.
constexpr int kRowLen = 24;
constexpr int kKeyLen = 6;

class BrowseDbTest : public ScriptedScreenTest {
 protected:
  void SetUp() override {
    ScriptedScreenTest::SetUp();
    set_company_dir(dir_);
    path_ = dir_ + "/brtest.t";
    ASSERT_EQ(dbi_create(path_.c_str(), 0, kRowLen, -1, 1, 0, kKeyLen, 0, 0), 0);
    handle_ = dbi_open(path_.c_str(), kOpenUpdate);
    ASSERT_GE(handle_, 0);
    for (int i = 1; i <= 30; ++i) {
      char row[kRowLen] = {};
      std::snprintf(row, sizeof row, "R%04d Row %d", i, i);
      row[5] = ' ';  // the key is blank-padded to its 6 bytes
      ASSERT_EQ(dbi_write(handle_, row, kRowLen), 1);
    }
    old_ = set_browse_source_factory(nullptr);
    use_db_browse_source();
  }
  void TearDown() override {
    set_browse_source_factory(old_);
    dbi_close(handle_);
    dbi_drop(path_.c_str(), 0, 1);
    ScriptedScreenTest::TearDown();
    reset_settings();
  }

  std::string path_;
  int handle_ = -1;
  BrowseSourceFactory old_;
};

TEST_F(BrowseDbTest, PagesAndChoosesARowOfATable) {
  Keys({"<F6>", "<DOWN>", "<F9>"});
  char row[kRowLen] = {};
  char key[kKeyLen + 1] = {};
  BrFormat(1, "Key", 'S', 5, 0, row);
  BrFormat(2, "Text", 'S', 12, 0, row + 6);
  EXPECT_EQ(browse(2, handle_, key, kKeyLen, 1, row, kRowLen), 9);
  EXPECT_EQ(std::string(row, 5), "R0016");
  EXPECT_EQ(std::string(key, 5), "R0016");
  EXPECT_NE(Transcript().find("|> R0015 Row 15"), std::string::npos) << Transcript();
}

TEST_F(BrowseDbTest, StartsAtAKeyAndScrollsBackOverTheStart) {
  Keys({"<UP>", "<UP>", "<F9>"});
  char row[kRowLen] = {};
  char key[kKeyLen + 1] = "R0020";
  BrFormat(1, "Key", 'S', 5, 0, row);
  EXPECT_EQ(browse(1, handle_, key, kKeyLen, 1, row, kRowLen), 9);
  EXPECT_EQ(std::string(row, 5), "R0018");
}

TEST_F(BrowseDbTest, RangeAndFilterOverTheTable) {
  Keys({"<DOWN>", "<DOWN>", "<DOWN>", "<F9>"});
  char row[kRowLen] = {};
  char key[kKeyLen + 1] = {};
  BrFormat(1, "Key", 'S', 5, 0, row);
  brrange("R0010", "R0019");
  BrSelrec([](const char* r) { return static_cast<int>(r[4] == '1' || r[4] == '3'); });
  EXPECT_EQ(browse(1, handle_, key, kKeyLen, 1, row, kRowLen), 9);
  // Shown: R0011, R0013; Down past the last stays there.
  EXPECT_EQ(std::string(row, 5), "R0013");
}

TEST_F(BrowseDbTest, AbandonLeavesTheStatusCellAlone) {
  Keys({"<F6>", "<F6>", "<F6>", "<F1>"});
  *Geterrcode() = 0;
  char row[kRowLen] = "keep";
  char key[kKeyLen + 1] = {};
  BrFormat(1, "Key", 'S', 5, 0, row);
  EXPECT_EQ(browse(1, handle_, key, kKeyLen, 1, row, kRowLen), 1);
  EXPECT_STREQ(row, "keep");
  EXPECT_EQ(*Geterrcode(), 0);  // the end-of-table reads do not leak their status
}

}  // namespace
}  // namespace fw
