#include "foundation/spill_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tp {
namespace {

// Records of 8 bytes: a key of 4 characters, then a payload of 4 (which run
// and where in it), ordered by the key alone.
constexpr int kSize = 8;
bool KeyBefore(const char* a, const char* b) { return std::memcmp(a, b, 4) < 0; }

std::string Record(const std::string& key, int run, int index) {
  char text[kSize + 1];
  std::snprintf(text, sizeof text, "%-4.4s%02d%02d", key.c_str(), run, index);
  return std::string(text, kSize);
}

// Writes each run (records given in order) and returns false on a failed
// write.
bool WriteRuns(SpillRuns* runs, const std::vector<std::vector<std::string>>& records) {
  for (const std::vector<std::string>& run : records) {
    std::vector<const char*> pointers;
    for (const std::string& r : run) pointers.push_back(r.data());
    if (!runs->Write(pointers)) return false;
  }
  return true;
}

std::vector<std::string> ReadAll(SpillRuns* runs) {
  std::vector<std::string> out;
  EXPECT_TRUE(runs->Rewind());
  for (const char* r = runs->Peek(); r != nullptr; r = runs->Peek()) {
    out.emplace_back(r, kSize);
    EXPECT_TRUE(runs->Pop());
  }
  return out;
}

TEST(SpillRunsTest, ReadingMergesTheRunsEqualKeysInTheOrderOfTheirRuns) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> keys;  // the keys of each run, in order
    std::vector<std::string> expected;           // key and run of each record read
  };
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"one run", {{"A", "B", "C"}}, {"A:0", "B:0", "C:0"}},
      {"empty runs among others", {{}, {"B"}, {}, {"A"}}, {"A:3", "B:1"}},
      {"interleaved", {{"A", "C", "E"}, {"B", "D", "F"}}, {"A:0", "B:1", "C:0", "D:1", "E:0", "F:1"}},
      {"equal keys across and within runs",
       {{"B", "B", "D"}, {"A", "B"}, {"B", "D", "D"}},
       {"A:1", "B:0", "B:0", "B:1", "B:2", "D:0", "D:2", "D:2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::string>> records;
    for (size_t run = 0; run < c.keys.size(); ++run) {
      records.emplace_back();
      for (size_t i = 0; i < c.keys[run].size(); ++i) {
        records.back().push_back(Record(c.keys[run][i], static_cast<int>(run), static_cast<int>(i)));
      }
    }
    SpillRuns runs(kSize, &KeyBefore);
    EXPECT_TRUE(runs.empty());
    ASSERT_TRUE(WriteRuns(&runs, records));
    EXPECT_EQ(runs.empty(), c.keys.empty());
    std::vector<std::string> read;
    std::vector<int> last_index(c.keys.size(), -1);
    for (const std::string& r : ReadAll(&runs)) {
      const int run = std::stoi(r.substr(4, 2));
      const int index = std::stoi(r.substr(6, 2));
      // Within a run, the records in the order written.
      EXPECT_GT(index, last_index[static_cast<size_t>(run)]) << r;
      last_index[static_cast<size_t>(run)] = index;
      std::string key = r.substr(0, 4);
      key.erase(key.find_last_not_of(' ') + 1);
      read.push_back(key + ":" + std::to_string(run));
    }
    EXPECT_EQ(read, c.expected);
    // A second reading gives the same.
    EXPECT_EQ(ReadAll(&runs).size(), c.expected.size());
  }
}

TEST(SpillRunsTest, ManyRunsComeBackSortedAndClearStartsAfresh) {
  std::mt19937 random(7);
  std::vector<std::vector<std::string>> records(50);
  std::vector<std::string> all;
  for (size_t run = 0; run < records.size(); ++run) {
    std::vector<std::string> keys;
    for (int i = 0; i < 40; ++i) keys.push_back(std::to_string(1000 + random() % 9000));
    std::sort(keys.begin(), keys.end());
    for (size_t i = 0; i < keys.size(); ++i) {
      records[run].push_back(Record(keys[i], static_cast<int>(run), static_cast<int>(i)));
    }
    all.insert(all.end(), records[run].begin(), records[run].end());
  }
  // Sorted by key, equal keys by run and place: the merge's order.
  std::sort(all.begin(), all.end());
  SpillRuns runs(kSize, &KeyBefore);
  ASSERT_TRUE(WriteRuns(&runs, records));
  EXPECT_EQ(ReadAll(&runs), all);

  runs.Clear();
  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(ReadAll(&runs).empty());
  ASSERT_TRUE(WriteRuns(&runs, {{Record("Z", 0, 0)}, {Record("Y", 1, 0)}}));
  EXPECT_EQ(ReadAll(&runs), (std::vector<std::string>{Record("Y", 1, 0), Record("Z", 0, 0)}));
  EXPECT_TRUE(runs.usable());
}

// Runs longer than the blocks a reading loads at a time: each run is read
// in several blocks, the last one short, and the merge still gives every
// record once, in order.
TEST(SpillRunsTest, LongRunsAreReadBlockByBlock) {
  struct Case {
    const char* name;
    int runs, per_run;
  };
  // Records of 16 bytes: a block holds at most 4096 of them, fewer when
  // many runs share the reading's memory.
  const std::vector<Case> cases = {
      {"few long runs", 3, 10001},
      {"many runs, small blocks", 300, 700},
  };
  constexpr int kWide = 16;
  const auto before = [](const char* a, const char* b) { return std::memcmp(a, b, 6) < 0; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(11);
    SpillRuns runs(kWide, before);
    std::vector<std::string> all;
    for (int run = 0; run < c.runs; ++run) {
      std::vector<std::string> records;
      for (int i = 0; i < c.per_run; ++i) {
        char text[kWide + 1];
        std::snprintf(text, sizeof text, "%06u%04d%06d", static_cast<unsigned>(random() % 500000),
                      run, i);
        records.emplace_back(text, kWide);
      }
      std::stable_sort(records.begin(), records.end(), [&](const std::string& a, const std::string& b) {
        return before(a.data(), b.data());
      });
      std::vector<const char*> pointers;
      for (const std::string& r : records) pointers.push_back(r.data());
      ASSERT_TRUE(runs.Write(pointers));
      all.insert(all.end(), records.begin(), records.end());
    }
    // The merge's order: by key, equal keys by run and place.
    std::stable_sort(all.begin(), all.end(), [&](const std::string& a, const std::string& b) {
      return before(a.data(), b.data());
    });
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_TRUE(runs.Rewind());
      size_t n = 0;
      for (const char* r = runs.Peek(); r != nullptr; r = runs.Peek(), ++n) {
        ASSERT_LT(n, all.size());
        ASSERT_EQ(std::string(r, kWide), all[n]) << "record " << n;
        ASSERT_TRUE(runs.Pop());
      }
      EXPECT_EQ(n, all.size());
    }
  }
}

}  // namespace
}  // namespace tp
