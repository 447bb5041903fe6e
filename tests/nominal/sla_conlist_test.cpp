// Consolidation lists of posting files named with their directory: the
// split files of one run share the directory and differ only in their
// names, so each must find its own list.
#include <gtest/gtest.h>

#include <string>

#include "nominal/conlist.h"
#include "nominal/nl_test_env.h"

namespace tp {
namespace {

class SlaConlistTest : public tptest::CodesTest {
 protected:
  void TearDown() override {
    tptest::CodesTest::TearDown();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
  }
};

TEST_F(SlaConlistTest, FilesOfOneDirectoryKeepTheirOwnLists) {
  tptest::NlKey("CONLINKEDL", "YES");
  tptest::Features("DA0651");
  const std::string dir = "/a/rather/long/work/directory/of/the/company/";
  const std::string t01 = dir + "sln01234.T01", t02 = dir + "sln01234.T02";
  llist first, second;
  int active = 0;
  ASSERT_EQ(conlist_registry(kConlistFindOrCreate, kConlistByName, nullptr, &first, t01.c_str(),
                             &active),
            &first);
  ASSERT_EQ(active, 1);
  EXPECT_EQ(conlist_registry(kConlistFindOrCreate, kConlistByName, nullptr, &second,
                             t02.c_str(), &active),
            &second);
  char line[kConlistRecordSize] = "to T02";
  conlist_add_line(&second, line);
  // The reader names the file as the writer did, or by its name alone.
  EXPECT_EQ(conlist_registry(kConlistFind, kConlistByName, nullptr, nullptr, t01.c_str(), &active),
            &first);
  EXPECT_EQ(conlist_registry(kConlistFind, kConlistByName, nullptr, nullptr, "sln01234.T02",
                             &active),
            &second);
  EXPECT_EQ(first.record_count, 0);
  EXPECT_EQ(second.record_count, 1);
  // Removing one leaves the other registered.
  conlist_registry(kConlistRemove, kConlistByName, nullptr, nullptr, t01.c_str(), nullptr);
  EXPECT_EQ(conlist_registry(kConlistFind, kConlistByName, nullptr, nullptr, t01.c_str(), &active),
            nullptr);
  EXPECT_EQ(conlist_registry(kConlistFind, kConlistByName, nullptr, nullptr, t02.c_str(), &active),
            &second);
  conlist_registry(kConlistRemove, kConlistByName, nullptr, nullptr, t02.c_str(), nullptr);
}

}  // namespace
}  // namespace tp
