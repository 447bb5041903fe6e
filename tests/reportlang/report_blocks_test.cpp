// Report blocks: sources kept in the master database, 512 bytes a row, and
// reports compiled from them (-i, -x).
#include <gtest/gtest.h>

#include <string>

#include "framework/db.h"
#include "reportlang/report_blocks.h"
#include "reportlang/rsl_run.h"

namespace tptest {
namespace {

using tp::rsl::ReportBlock;

class ReportBlocksTest : public RslTest {
 protected:
  void Store(const std::string& report, const std::string& text, bool scrambled = false) {
    ReportBlock* b = tp::rsl::block_open("blocks", report.c_str(), false, scrambled);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(tp::rsl::block_write(text.data(), 1, text.size(), b), text.size());
    tp::rsl::block_close(b);
  }
  std::string ReadBack(const std::string& report, bool scrambled = false) {
    ReportBlock* b = tp::rsl::block_open("blocks", report.c_str(), true, scrambled);
    if (!b) return "<none>";
    std::string out;
    for (int c; (c = tp::rsl::block_getc(b)) >= 0;) out += static_cast<char>(c);
    tp::rsl::block_close(b);
    return out;
  }
  // The data bytes of row `n` of a report as stored.
  std::string RawRow(const std::string& report, int n) {
    std::string path = std::string(fw::Get_mdpath()) + "/blocks";
    int h = fw::dbi_genopen(path.c_str(), "rw_block", 0);
    if (h < 0) return "<no table>";
    char key[32];
    std::snprintf(key, sizeof key, "%-20s%4d", report.c_str(), n);
    char row[537] = {};
    int got = fw::dbi_read(h, 1, key, 1, 0, row, 537);
    fw::dbi_close(h);
    return got ? std::string(row + 25, 512) : "<missing>";
  }
};

TEST_F(ReportBlocksTest, TextsOfEveryLengthReadBackWhole) {
  struct {
    const char* name;
    size_t length;
  } cases[] = {{"empty", 0}, {"one", 1}, {"full", 512}, {"full_and_one", 513}, {"three", 1300}};
  for (const auto& c : cases) {
    std::string text;
    for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
    Store(c.name, text);
    EXPECT_EQ(ReadBack(c.name), text) << c.name;
  }
  // 512 bytes fill row 0 and leave an empty row 1; 513 put one byte in row 1.
  EXPECT_EQ(RawRow("full", 0).substr(0, 3), "abc");
  EXPECT_EQ(RawRow("full", 1), std::string(512, '\0'));
  EXPECT_EQ(RawRow("full_and_one", 1)[0], 'a' + 512 % 26);
  // Stored again shorter: the rows after it are gone.
  Store("three", "short");
  EXPECT_EQ(ReadBack("three"), "short");
  EXPECT_EQ(RawRow("three", 2), "<missing>");
  EXPECT_EQ(tp::rsl::block_delete("blocks", "three"), 0);
  EXPECT_EQ(ReadBack("three"), "<none>");
  EXPECT_LT(tp::rsl::block_delete("blocks", "three"), 0);
}

// A name past its 20 characters is not cut onto another report's, and a
// text past the last row number is refused instead of wrapping onto row 0.
TEST_F(ReportBlocksTest, NamesAndTextsBeyondTheirFieldsAreRefused) {
  Store("twenty_characters_ab", "kept");
  EXPECT_EQ(tp::rsl::block_open("blocks", "twenty_characters_abc", true, false), nullptr);
  EXPECT_EQ(tp::rsl::block_open("blocks", "twenty_characters_abc", false, false), nullptr);
  EXPECT_LT(tp::rsl::block_delete("blocks", "twenty_characters_abc"), 0);
  EXPECT_EQ(ReadBack("twenty_characters_ab"), "kept");
  ReportBlock* b = tp::rsl::block_open("blocks", "huge", false, false);
  ASSERT_NE(b, nullptr);
  const std::string row(512, 'x');
  for (int n = 0; n < 10000; ++n) ASSERT_EQ(tp::rsl::block_write(row.data(), 1, 512, b), 512u) << n;
  EXPECT_EQ(tp::rsl::block_write("y", 1, 1, b), 0u);
  tp::rsl::block_close(b);
  EXPECT_EQ(RawRow("huge", 0), row);
}

TEST_F(ReportBlocksTest, AReportRunsFromItsBlock) {
  Store("hello", "program\n  print \"from the block\"\nend program\n");
  RslResult r = Run({"-l", "-i", "blocks", "hello"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\"from the block\"\n");
  r = Run({"-l", "-i", "blocks", "nosuch"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot open report block file \"blocks-nosuch\""), std::string::npos)
      << r.err;
}

TEST_F(ReportBlocksTest, AScrambledBlockIsStoredChangedAndReadWithX) {
  std::string text = "program\n  print 6 * 7\nend program\n";
  Store("hidden", text, true);
  EXPECT_EQ(RawRow("hidden", 0).find("program"), std::string::npos);
  EXPECT_EQ(ReadBack("hidden", true), text);
  RslResult r = Run({"-l", "-x", "-i", "blocks", "hidden"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "42\n");
  r = Run({"-l", "-i", "blocks", "hidden"});
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace tptest
