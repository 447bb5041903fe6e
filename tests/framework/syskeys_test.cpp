// System keys, the company's directories and sequence numbers.
#include <cstring>
#include <filesystem>
#include <string>

#include "fixtures/company.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/syskeys.h"

namespace {

class SyskeysTest : public tptest::CompanyTest {
 protected:
  // The base SetUp comes first because it makes the company whose directory is opened here.
  void SetUp() override {
    tptest::CompanyTest::SetUp();
    sysdir_ = fw::dbi_open((company().dir() + "/sysdir.m").c_str(), fw::kOpenRead);
    ASSERT_GE(sysdir_, 0);
  }
  int sysdir_ = -1;
};

// The stored values end in a slash, while syskey_path gives the path without it, as WORKDD shows.
// The check for an empty value must stop the test, since back() needs a character.
TEST_F(SyskeysTest, NewCompanyHasItsDirectoryKeys) {
  for (const char* name : {"CBFILESDD", "PLFILESDD", "SLFILESDD", "NLFILESDD", "GLFILESDD",
                           "SYFILESDD", "WORKDD", "RWDICTDD", "CEFILESDD"}) {
    int notfound = 1;
    std::string v = fw::syskey(name, 1, nullptr, &notfound);
    EXPECT_EQ(notfound, 0) << name;
    ASSERT_FALSE(v.empty()) << name;
    EXPECT_EQ(v.back(), '/') << name;
    EXPECT_TRUE(std::filesystem::is_directory(fw::syskey_path(name))) << name;
  }
  EXPECT_EQ(fw::syskey_path("WORKDD"), company().dir() + "/work");
}

// The key written as "co" is found as "CO". The destination gets the value without trailing
// blanks, but the record buffer keeps them, after a name padded to 12 characters.
TEST_F(SyskeysTest, ReadKeyIntoRowBufferAndDestination) {
  ASSERT_EQ(fw::syskey_write("co", "Demo Company Ltd   "), 0);
  char value[32] = "old";
  EXPECT_EQ(fw::t_rdsys(sysdir_, "CO", value, 0, 1), 1);
  EXPECT_STREQ(value, "Demo Company Ltd");
  const char* rec = fw::Getsyrec();
  EXPECT_EQ(std::string(rec, fw::kSyskeyNameLength), "CO          ");
  EXPECT_STREQ(rec + fw::kSyskeyNameLength, "Demo Company Ltd   ");
}

// The fourth argument decides: 0 leaves the destination as it was, so a caller can preset a
// default, and 1 empties it. The return value is 0 either way.
TEST_F(SyskeysTest, MissingKeyKeepsOrEmptiesDestinationByFlag) {
  char value[32] = "default";
  EXPECT_EQ(fw::t_rdsys(sysdir_, "NOSUCHKEY", value, 0, 1), 0);
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusMissing);
  EXPECT_STREQ(value, "default");
  EXPECT_EQ(fw::t_rdsys(sysdir_, "NOSUCHKEY", value, 1, 1), 0);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(fw::Getsyrec()[0], '\0');
}

TEST_F(SyskeysTest, AllReadModesReadAlike) {
  ASSERT_EQ(fw::syskey_write("PLYEAR", "2024"), 0);
  for (int flag : {1, 5, 17, 21}) {
    int notfound = -1;
    EXPECT_STREQ(fw::syskey("PLYEAR", flag, nullptr, &notfound), "2024") << flag;
    EXPECT_EQ(notfound, 0);
    EXPECT_STREQ(fw::syskey("NOPE", flag, nullptr, &notfound), "");
    EXPECT_EQ(notfound, 1);
  }
}

// The limits are 12 characters for a name and 31 for a value: 13 and 32 are refused, and exactly
// 31 comes back whole.
TEST_F(SyskeysTest, WritingReplacesAndRefusesTooLong) {
  ASSERT_EQ(fw::syskey_write("PLYEAR", "2024"), 0);
  ASSERT_EQ(fw::syskey_write("PLYEAR", "2025"), 0);
  EXPECT_STREQ(fw::syskey("PLYEAR", 1), "2025");
  EXPECT_EQ(fw::syskey_write("ABCDEFGHIJKLM", "x"), fw::kStatusError);
  EXPECT_EQ(fw::syskey_write("LONG", std::string(32, 'x').c_str()), fw::kStatusError);
  EXPECT_EQ(fw::syskey_write("FULL", std::string(31, 'x').c_str()), 0);
  EXPECT_EQ(std::string(fw::syskey("FULL", 1)), std::string(31, 'x'));
}

TEST_F(SyskeysTest, CompanyDirectories) {
  EXPECT_EQ(std::string(fw::Get_wdpath()), company().dir());
  EXPECT_STREQ(fw::Get_wdname(), "company");
  EXPECT_EQ(std::string(fw::Get_mdpath()), company().dir()) << "its own master";
  EXPECT_TRUE(fw::ismasterdb());
}

}  // namespace
