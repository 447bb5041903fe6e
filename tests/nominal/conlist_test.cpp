/*
 * Exercises the registry that ties line lists to a report name or an open file, together with the
 * adding, reading and dumping of their lines. The caller owns each llist: the registry creates it,
 * keeps a pointer to it under the name, and closes it on removal. Each test has to set CONLINKEDL
 * and the feature first, since an inactive registry returns null and leaves the list uncreated.
 */
#include "nominal/conlist.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "framework/files.h"
#include "nominal/nl_test_env.h"

namespace tp {
namespace {

using tptest::Features;
using tptest::NlKey;

class ConlistTest : public tptest::CodesTest {
 protected:
  // The variable is cleared before the caches are dropped, so features read afterwards come from
  // the clean environment.
  void TearDown() override {
    tptest::CodesTest::TearDown();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
  }
  // Makes the registry active for the run: CONLINKEDL and the master database.
  static void Activate() {
    NlKey("CONLINKEDL", "YES");
    Features("DA0651");
  }
};

TEST_F(ConlistTest, InactiveRegistryAnswersNothing) {
  // A test company is its own master database: CONLINKEDL decides.
  for (const char* key : {"NO", ""}) {
    tptest::EndRun();
    NlKey("CONLINKEDL", key);
    llist list;
    // Starts at a value the registry does not return here, so the 0 below proves that the call
    // wrote it.
    int active = 9;
    EXPECT_EQ(conlist_registry(kConlistFindOrCreate, kConlistByName, nullptr, &list, "pln00001.t",
                               &active),
              nullptr);
    EXPECT_EQ(active, 0) << key;
    EXPECT_NE(list.state, kListCreated);
  }
}

TEST_F(ConlistTest, LinesKeepTheirOrderAndAreCutAt264) {
  Activate();
  llist list;
  int active = 0;
  ASSERT_EQ(conlist_registry(kConlistFindOrCreate, kConlistByName, nullptr, &list, "pln00001.t",
                             &active),
            &list);
  EXPECT_EQ(active, 1);
  char line[400];
  // 300 characters fit the 400-byte buffer, so the cut to 264 is made by conlist_add_line and not
  // by snprintf.
  std::snprintf(line, sizeof line, "%s", std::string(300, 'x').c_str());
  conlist_add_line(&list, line);
  EXPECT_STREQ(line, "") << "the caller's buffer reads as empty";
  std::snprintf(line, sizeof line, "second\n");
  conlist_add_line(&list, line);
  char read[kConlistRecordSize];
  // The first argument is no index: 1 reads the first line and 0 the one after the last read. -1
  // means a line was read, 0 that none was, as at the end or for the argument 2.
  ASSERT_EQ(conlist_read_line(1, read, &list), -1);
  EXPECT_EQ(std::string(read), std::string(264, 'x'));
  ASSERT_EQ(conlist_read_line(0, read, &list), -1);
  EXPECT_STREQ(read, "second\n");
  EXPECT_EQ(conlist_read_line(0, read, &list), 0);
  EXPECT_EQ(conlist_read_line(2, read, &list), 0);
  // The list is found by its name alone, and removal also closes the caller's llist.
  conlist_registry(kConlistRemove, kConlistByName, nullptr, nullptr, "pln00001.t", &active);
  EXPECT_NE(list.state, kListCreated);
}

TEST_F(ConlistTest, ListsAreKeptApartAndFoundByNameOrFile) {
  Activate();
  llist a, b;
  int active = 0;
  conlist_registry(kConlistFindOrCreate, kConlistByName, nullptr, &a, "pln00001.t", &active);
  conlist_registry(kConlistFindOrCreate, kConlistByName, nullptr, &b, "sln00002.t", &active);
  char line[kConlistRecordSize] = "for a";
  conlist_add_line(&a, line);
  FILE* reader = reinterpret_cast<FILE*>(&b);  // any distinct handle value
  EXPECT_EQ(conlist_registry(kConlistFind, kConlistByName, reader, nullptr, "sln00002.t", &active),
            &b);
  EXPECT_EQ(conlist_registry(kConlistFind, kConlistByFile, reader, nullptr, "", &active), &b)
      << "the reader's file handle was stored in the slot";
  EXPECT_EQ(b.record_count, 0);
  EXPECT_EQ(a.record_count, 1);
  EXPECT_EQ(conlist_registry(kConlistFind, kConlistByName, nullptr, nullptr, "xxx", &active),
            nullptr);
  // An unknown name gives 0 just as an inactive registry does, so this value alone does not tell
  // the two apart.
  EXPECT_EQ(active, 0);
  // Removing a list that is not registered changes nothing.
  conlist_registry(kConlistRemove, kConlistByName, nullptr, nullptr, "xxx", &active);
  EXPECT_EQ(conlist_registry(kConlistFind, kConlistByName, nullptr, nullptr, "pln00001.t", &active),
            &a);
}

TEST_F(ConlistTest, DumpWritesTheLinesUnchanged) {
  Activate();
  llist list;
  conlist_registry(kConlistFindOrCreate, kConlistByName, nullptr, &list, "p.t", nullptr);
  char line[kConlistRecordSize] = "one\n";
  conlist_add_line(&list, line);
  std::snprintf(line, sizeof line, "two\n");
  conlist_add_line(&list, line);
  ASSERT_EQ(conlist_dump(&list), 0);
  std::ifstream in(fw::rmc("workll.tmp"));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "one\ntwo\n");
}

TEST_F(ConlistTest, FullRegistryEndsTheProgram) {
  Activate();
  // One list more than there are slots, so the last call brings a list that is not yet registered.
  static llist lists[kConlistSlots + 1];
  for (int i = 0; i < kConlistSlots; ++i) {
    std::string name = "f" + std::to_string(i);
    ASSERT_NE(conlist_registry(kConlistFindOrCreate, kConlistByName, nullptr, &lists[i],
                               name.c_str(), nullptr),
              nullptr);
  }
  // AbortText gives "<no abort>" when its body returns normally; anything else means the program
  // was ended.
  EXPECT_NE(tptest::AbortText([] {
              conlist_registry(kConlistFindOrCreate, kConlistByName, nullptr,
                               &lists[kConlistSlots], "one more", nullptr);
            }),
            "<no abort>");
  for (int i = 0; i < kConlistSlots; ++i) ll_close(&lists[i]);
}

}  // namespace
}  // namespace tp
