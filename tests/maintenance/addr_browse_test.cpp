// The browse of general address codes, driven by scripted keys.
#include "maintenance/addr_browse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "framework/globals.h"
#include "table/rowops.h"

namespace tp {
namespace {

class AddrBrowseTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    fw::use_db_browse_source();
  }
};

TEST_P(AddrBrowseTest, AChosenRowGivesItsCode) {
  for (const char* code : {"ADDR1", "ADDR2", "ADDR3"}) {
    char row[kAddrRowLength] = {};
    // The code takes up to ten characters and a terminator at offset 0, the name up to 32 at
    // offset 72.
    std::snprintf(row, 11, "%s", code);
    std::snprintf(row + 72, 33, "Name of %s", code);
    ASSERT_EQ(file_write(kAddrTable, 2, row, 0), 1);
  }
  // <F9> returns 1 and puts the current row's code in the buffer, so one <DOWN> from ADDR1 gives
  // ADDR2. <F1> returns 0 and leaves the starting code as it was.
  struct Case {
    std::vector<std::string> keys;
    const char* start;
    int result;
    const char* code;
  } cases[] = {
      {{"<F9>"}, "ADDR2", 1, "ADDR2"},
      {{"<DOWN>", "<F9>"}, "ADDR1", 1, "ADDR2"},
      {{"<F1>"}, "ADDR3", 0, "ADDR3"},
  };
  for (const Case& c : cases) {
    tptest::ScriptedKeys keys(c.keys);
    char code[11] = {};
    std::snprintf(code, sizeof code, "%s", c.start);
    char row[kAddrRowLength];
    EXPECT_EQ(addr_browse(code, row, nullptr), c.result) << c.keys.back();
    EXPECT_STREQ(code, c.code);
    // Checked for the starts at ADDR1 and ADDR2 too, so the rows after the starting one must have
    // been on the screen as well.
    EXPECT_TRUE(keys.Shows("Name of ADDR3")) << keys.Transcript();
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, AddrBrowseTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
