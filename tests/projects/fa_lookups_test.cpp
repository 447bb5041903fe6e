// The fixed-asset lookups and template print, and the asset enquiry and
// print routines of the CCA reports, driven headless by scripted keys.
#include "projects/fa_lookups.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/scripted_keys.h"
#include "framework/globals.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "nominal/nl_test_env.h"
#include "programs/pl_test_env.h"
#include "projects/fa_assets.h"
#include "projects/fa_cca.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

namespace fs = std::filesystem;

// Tests store zero-filled rows with Put, then either let scripted keys answer a browse or call a
// print routine directly. They compare the key handed back, or search the text gathered from the
// spool directory. The settings in s_ are read once at the end of SetUp, so a system key written
// later in a test does not change them. Each test runs once per database engine.
class FaLookupsTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    // A skip in the base SetUp returns from that function only, so it is asked again here before
    // anything touches the database.
    if (IsSkipped()) return;
    tptest::Features("DA0237");
    tptest::EndRun();
    // The CCA answer is kept between calls, so it is dropped here and in TearDown to keep one
    // test's setting out of the next.
    fa_cca_reset();
    ASSERT_EQ(fw::syskey_write("NL_INSTAL", "YES"), 0);
    ASSERT_EQ(fw::syskey_write("FAVALDEC", "2"), 0);
    fa_settings(&s_);
  }
  void TearDown() override {
    fa_cca_reset();
    // The variable goes first: caches emptied before that could be filled again with this test's
    // features.
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    pltest::PlImportTest::TearDown();
  }
  template <typename Fill>
  void Put(const char* path, int length, Fill fill) {
    std::vector<char> row(static_cast<size_t>(length), '\0');
    fill(row.data());
    int h = AOpen(path, nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    ASSERT_GE(AWrite(h, row.data(), length, 0), 0);
    fw::dbi_close(h);
  }
  void PutAsset(const char* number, const char* alpha) {
    // The number is padded with blanks to 14 columns, so 0000000003 is stored with four blanks
    // after it, while an add-on number such as 00000000120003 fills the key by itself.
    Put("fafiles/famast.m", kFaAssetRowLength, [&](char* r) {
      std::snprintf(r, 16, "%-14.14s", number);
      std::snprintf(r + fa_asset::kAlpha, 10, "%s", alpha);
    });
  }
  std::string Spool() {
    std::string all;
    // Directory order is unspecified, so a test may look for text in the result but not rely on
    // the order of text from different files.
    for (auto& e : fs::directory_iterator(fw::spool_dir())) all += cbtest::ReadFile(e.path());
    return all;
  }
  fa_settings_rec s_{};
};

// F9 takes the first row offered. PL sorts ahead of PLNT, so getting PLNT back shows that PL was
// left out. The transcript is searched for "Desc PL " with its closing blank, because without it
// "Desc PLNT" would match too.
TEST_P(FaLookupsTest, TheCategoryBrowseOffersCategoriesOnly) {
  for (const char* code : {"PL", "PLNT", "VEHI"}) {
    Put("fafiles/fanlcat.m", 352, [&](char* r) {
      std::snprintf(r, 6, "%s", code);
      std::snprintf(r + 6, 22, "Desc %s", code);
    });
  }
  FaHandles h;
  fa_open_tables(&h.assets, &h.deps, &h.cats, &s_);
  std::vector<char> row(4096, '\0');
  char code[16] = {};
  {
    tptest::ScriptedKeys keys({"<F9>"});
    fw::set_unattended(false);
    ASSERT_EQ(fa_class_browse(h.cats, row.data(), code), 1) << keys.Transcript();
    EXPECT_EQ(keys.Transcript().find("Desc PL "), std::string::npos) << keys.Transcript();
  }
  fa_close_tables(&h.assets, &h.deps, &h.cats);
  EXPECT_STREQ(code, "PLNT");
}

// The given 12 is written out to 0000000012 before the browse starts, and F9 takes the row it
// starts on. With a suffix, the number fills the first ten columns: 12, eight blanks and 0003
// become 00000000120003. Asset 0000000003 sorts lower and would be chosen if the browse began at
// the top.
TEST_P(FaLookupsTest, TheNumberLookupStartsFromTheWrittenOutNumber) {
  ASSERT_EQ(fw::syskey_write("FANUMBERS", "YES"), 0);
  PutAsset("0000000003", "THREE");
  PutAsset("0000000012", "TWELVE");
  PutAsset("00000000120003", "ADDON");
  PutAsset("0000000099", "LAST");
  struct Case {
    const char* given;
    const char* chosen;
  } cases[] = {{"12", "0000000012"}, {"12        0003", "00000000120003"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const int assets = AOpen("fafiles/famast.m", nullptr, fw::kOpenRead, nullptr, 1, 0);
    std::vector<char> key(700, '\0');
    std::snprintf(key.data(), key.size(), "%s", c.given);
    tptest::ScriptedKeys keys({"<F9>"});
    fw::set_unattended(false);
    ASSERT_EQ(asset_browse_by_number(assets, key.data()), 1) << keys.Transcript();
    EXPECT_EQ(Text(std::string(key.data(), 16), 0, 16), c.chosen);
    fw::dbi_close(assets);
  }
}

// The browses of the asset extension rows start from the number given and
// give back the chosen row's asset.
TEST_P(FaLookupsTest, ExtensionBrowsesStartFromTheNumberGiven) {
  struct Ext {
    const char* asset;
    const char* model_serial;
    const char* system;
    const char* contract;
  };
  for (const Ext& e : {Ext{"0000000001", "M1        S1", "SYS1", "C1"},
                       Ext{"0000000002", "M2        S2", "SYS2", "C2"},
                       Ext{"0000000003", "M3        S3", "SYS3", "C3"}}) {
    Put("fafiles/famastc.m", 98, [&](char* r) {
      std::snprintf(r, 16, "%s", e.asset);
      // Model and serial share one field, with the model padded to 10 columns. The contract's 16
      // bytes from 82 end at 98, the length of the row.
      std::snprintf(r + 16, 32, "%s", e.model_serial);
      std::snprintf(r + 58, 12, "%s", e.system);
      std::snprintf(r + 82, 16, "%s", e.contract);
    });
  }
  struct Case {
    const char* name;
    int (*browse)(int, char*, char*);
    const char* given;
    const char* chosen;
  } cases[] = {
      {"model and serial", fa_asset_browse_serial, "M2", "0000000002"},
      {"system", fa_asset_browse_system, "SYS2", "0000000002"},
      {"contract", fa_asset_browse_contract, "C3", "0000000003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> row(4096, '\0');
    char code[24] = {};
    std::snprintf(code, sizeof code, "%s", c.given);
    tptest::ScriptedKeys keys({"<F9>"});
    fw::set_unattended(false);
    // The browse gets -1 instead of an open handle. The code buffer works both ways: M2 goes in as
    // the search value and 0000000002 comes out.
    ASSERT_EQ(c.browse(-1, row.data(), code), 1) << keys.Transcript();
    EXPECT_EQ(Text(code, 0, 14), c.chosen);
  }
}

TEST_P(FaLookupsTest, CcaInstalledIsReadOnce) {
  ASSERT_EQ(fw::syskey_write("CCA_INSTAL", "YES"), 0);
  EXPECT_EQ(fa_cca_installed(), 1);
  ASSERT_EQ(fw::syskey_write("CCA_INSTAL", "NO"), 0);
  EXPECT_EQ(fa_cca_installed(), 1);
  fa_cca_reset();
  EXPECT_EQ(fa_cca_installed(), 0);
}

// The same totals are printed twice. With marker "1" they give one blank line, and with an empty
// marker they give the figures and two more, which makes 3. Values 4 to 7 are set as well, but the
// text must show total4 empty.
TEST_P(FaLookupsTest, SortTotalsPrintTheirLayout) {
  int spool = -1, output = -1;
  ASSERT_EQ(fw::spoolopn(fw::kSpoolReport, "cca_test", &spool, &output, ""), 0);
  fw::useprint("cca_report", spool);
  CcaTotals t;
  cca_totals_clear(&t);
  cca_totals_init(&t, "Cat", "%14.2f", 2, 3);
  const double values[8] = {12, 1, 2, 3, 4, 5, 6, 7};
  cca_totals_set(&t, "1", "PLNT", "A1", values, 1);
  cca_totals_print(t);  // marker "1": one blank line only
  cca_totals_set(&t, "", "PLNT", "A1", values, 1);
  cca_totals_print(t);
  fw::endprint("cca_report");
  fw::spoolcl(spool, output);
  const std::string text = Spool();
  size_t blanks = 0;
  for (size_t at = text.find("blank_line"); at != std::string::npos;
       at = text.find("blank_line", at + 1)) {
    ++blanks;
  }
  EXPECT_EQ(blanks, 3u) << text;  // the marker's line and the two after the totals
  // Layout 3: the period count and amounts 1-3.
  EXPECT_NE(text.find("totals_period=12 total1=1.00"), std::string::npos) << text;
  EXPECT_NE(text.find("total3=3.00 total4= "), std::string::npos) << text;
}

// No asset 0000000077 is stored, so the cost printed can only be the template's own: 1234.5, shown
// as 1234.50. The key-obtained cell is set to 9 beforehand, since a 0 afterwards would otherwise
// prove nothing.
TEST_P(FaLookupsTest, AUsedTemplateWhoseAssetIsGonePrintsItsOwnValues) {
  std::vector<char> t(kFaTemplateLength, '\0');
  std::snprintf(t.data(), 10, "T00001");
  std::snprintf(t.data() + fa_tmpl::kStatus, 2, "1");
  std::snprintf(t.data() + fa_tmpl::kAssetNo, 16, "0000000077");
  std::snprintf(t.data() + fa_tmpl::kDescription, 22, "Press");
  const double cost = 1234.5;
  std::memcpy(t.data() + fa_tmpl::kCost, &cost, 8);
  FaHandles h;
  fa_open_tables(&h.assets, &h.deps, &h.cats, &s_);
  testing::internal::CaptureStderr();
  *fw::Getgotkey() = 9;
  EXPECT_EQ(fa_template_print("", t.data(), nullptr, &s_, h), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(*fw::Getgotkey(), 0) << "the key-obtained cell is cleared";
  fa_close_tables(&h.assets, &h.deps, &h.cats);
  const std::string text = Spool();
  EXPECT_NE(text.find("TEMPLATE HISTORY"), std::string::npos) << text;
  EXPECT_NE(text.find("1234.50"), std::string::npos) << text;
}

// The number at byte 40 is read according to the method at byte 36: 60 is a count of periods for
// SLL, and 12.5 is a percentage for RED. The table is emptied for each case because both use code
// D1.
TEST_P(FaLookupsTest, LifeTextsFollowTheMethod) {
  struct Case {
    const char* method;
    double life;
    const char* text;
  } cases[] = {{"SLL", 60, "SLL life 60 periods"}, {"RED", 12.5, "RED rate 12.50 per cent"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    cbtest::TableRows("fafiles/fadep.m", 54);
    tptest::Sql("DELETE FROM \"" + fw::db_table_name("fafiles/fadep.m") + "\"");
    Put("fafiles/fadep.m", 54, [&](char* r) {
      std::snprintf(r, 4, "D1");
      std::snprintf(r + 36, 4, "%s", c.method);
      std::memcpy(r + 40, &c.life, 8);
    });
    FaHandles h;
    fa_open_tables(&h.assets, &h.deps, &h.cats, &s_);
    std::vector<char> t(kFaTemplateLength, '\0');
    std::snprintf(t.data() + fa_tmpl::kDepCode, 4, "D1");
    char text[80] = {};
    EXPECT_EQ(fa_life_text(h, t.data(), "", text), 1);
    EXPECT_STREQ(text, c.text);
    fa_close_tables(&h.assets, &h.deps, &h.cats);
  }
}

// Parameterised tests run only when instantiated, here once for each engine.
INSTANTIATE_TEST_SUITE_P(Engines, FaLookupsTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
