// next_doc_number on both engines: stepping past numbers in use, a missing
// key, exhausted numbers and a picture from a system key.
#include "maintenance/doc_numbers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fixtures/company.h"
#include "foundation/scripted_keys.h"
#include "foundation/systemkeys.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "foundation/features.h"
#include "table/handles.h"

namespace tp {
namespace {

class DocNumberTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    if (testing::Test::IsSkipped()) return;
    ASSERT_EQ(fw::syskey_write("PONUMBER", "000123"), 0);
  }
  // Loads the schedule numbers into "posched.m". A test company is its own
  // master database, where the selector names the document table.
  void Schedules(const std::string& numbers_csv) {
    ASSERT_EQ(using_master_db(), 1);
    const std::string file = company().dir() + "/posched.csv";
    std::ofstream(file) << "schedule\n" << numbers_csv;
    std::string error;
    ASSERT_TRUE(fw::load_csv("posched.m", file, nullptr, &error)) << error;
  }
};

TEST_P(DocNumberTest, StepsPastNumbersAlreadyUsed) {
  Schedules("000124\n000125\n000127\n");
  char number[kDocNumberSize] = {};
  EXPECT_EQ(next_doc_number("PONUMBER", nullptr, nullptr, number, kDocCheckSchedules), 1);
  EXPECT_STREQ(number, "000126");
  EXPECT_EQ(syskey_val("PONUMBER", "00"), std::string("000126"));
  // Without a duplicate check the next number is simply the next one.
  EXPECT_EQ(next_doc_number("PONUMBER", "", "", number, -1), 1);
  EXPECT_STREQ(number, "000127");
  // Requisitions ("poreq.m", empty here) are the other document table.
  EXPECT_EQ(next_doc_number("PONUMBER", "", "", number, 0), 1);
  EXPECT_STREQ(number, "000128");
}

TEST_P(DocNumberTest, MissingKeyGivesNothingSilently) {
  char number[kDocNumberSize] = "unchanged";
  tptest::ScriptedKeys keys({});
  EXPECT_EQ(next_doc_number("NOSUCHKEY", nullptr, nullptr, number, -1), 0);
  EXPECT_STREQ(number, "unchanged");
  EXPECT_FALSE(keys.Shows("in use"));
}

TEST_P(DocNumberTest, PictureAndMarkersFromSystemKeys) {
  ASSERT_EQ(fw::syskey_write("PONUMBER", "AZ-99"), 0);
  ASSERT_EQ(fw::syskey_write("POPICT", "LL-NN"), 0);
  ASSERT_EQ(fw::syskey_write("POMARK", "LN"), 0);
  char number[kDocNumberSize] = {};
  EXPECT_EQ(next_doc_number("PONUMBER", "POPICT", "POMARK", number, -1), 1);
  EXPECT_STREQ(number, "BA-00");
  // Markers count only when the picture key gave a picture.
  ASSERT_EQ(fw::syskey_write("PONUMBER", "A9"), 0);
  EXPECT_EQ(next_doc_number("PONUMBER", "NOPICT", "POMARK", number, -1), 1);
  EXPECT_STREQ(number, "B0");
}

TEST_P(DocNumberTest, ExhaustedNumbersAreRefusedWithAMessage) {
  ASSERT_EQ(fw::syskey_write("PONUMBER", "5"), 0);
  ASSERT_EQ(fw::syskey_write("POPICT", "#"), 0);
  Schedules("0\n1\n2\n3\n4\n6\n7\n8\n9\n");
  tptest::ScriptedKeys keys({"<ENTER>"});
  char number[kDocNumberSize] = {};
  EXPECT_EQ(next_doc_number("PONUMBER", "POPICT", nullptr, number, kDocCheckSchedules), 0);
  EXPECT_TRUE(keys.Shows("Every number of system key PONUMBER is in use")) << keys.Transcript();
  EXPECT_EQ(syskey_val("PONUMBER", "00"), std::string("5"));
}

INSTANTIATE_TEST_SUITE_P(Engines, DocNumberTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
