// The fixed-asset template entry, driven headless by scripted keys: a new
// template numbered from FATEMPLATE and filled from the document line, the
// checks of the first page and of the disposal form, the confirmation and
// the saved template with its run-log entry.
#include "projects/fa_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/scripted_keys.h"
#include "foundation/systemkeys.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "maintenance/app_utils.h"
#include "nominal/nl_test_env.h"
#include "programs/pl_test_env.h"
#include "projects/fa_assets.h"
#include "projects/fa_templates.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Fixture whose tests run against a database holding one depreciation code, two categories and a
// known set of system keys. A test adds its own rows with Put, runs the entry with Enter, then
// checks the result, the transcript and the rows read back through Templates. Rows stay for the
// whole test, so the cases of a loop see what earlier cases saved.
class FaEntryTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    // A skip raised in the base SetUp only returns from that call, so without this line the rows
    // and keys below would still be written.
    if (IsSkipped()) return;
    tptest::Features("DA0237");
    tptest::EndRun();
    // The current period 03/26 of 12 is the base for the periods the tests expect. FATEMPLATE
    // holds the last number given out, so new templates here are numbered after 00007.
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NL_INSTAL", "YES"}, {"FA_INSTAL", "YES"}, {"FATEMPLATE", "00007"},
             {"FANLCAT", "PLNT"}, {"FADEPCAT", "SL5"}, {"FAPERIOD", "03/26"},
             {"FAPERIODS", "12"}, {"FAVALDEC", "2"}, {"FANUMBERS", "NO"},
             {"FASTATUS", "READY"}, {"OPDSPLZERO", "NO"}}) {
      ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
    }
    // The default depreciation code. Its delay of 1 moves the transaction period one past the
    // current one, so 03/26 gives the 04/26 that the tests look for.
    Put("fafiles/fadep.m", 54, [](char* r) {
      std::snprintf(r, 4, "SL5");
      std::snprintf(r + 36, 4, "SLL");
      const int delay = 1;
      // The delay is stored as a binary int inside the row, so it is copied bytewise and not
      // printed as text like the codes.
      std::memcpy(r + 48, &delay, 4);
    });
    Put("fafiles/fanlcat.m", 352, [](char* r) { std::snprintf(r, 6, "PLNT"); });
    // PL is on file on purpose: the "short category" case is then refused for its length and not
    // because the category is missing.
    Put("fafiles/fanlcat.m", 352, [](char* r) { std::snprintf(r, 6, "PL"); });
  }
  void TearDown() override {
    // The variable goes first and the caches second; a cache refilled in between would carry this
    // test's switches into the next one.
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    pltest::PlImportTest::TearDown();
  }
  // Appends one row of `length` bytes to the file at `path`. `fill` must stay within that length,
  // the terminating nulls of its snprintf calls included. The ASSERTs return from Put only, so the
  // calling test goes on after a failed write, although it is marked as failed.
  template <typename Fill>
  void Put(const char* path, int length, Fill fill) {
    // The row starts zeroed, so a field that `fill` leaves alone reads as an empty text or a zero
    // number.
    std::vector<char> row(static_cast<size_t>(length), '\0');
    fill(row.data());
    int h = AOpen(path, nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    ASSERT_GE(AWrite(h, row.data(), length, 0), 0);
    fw::dbi_close(h);
  }
  // A document line with a cost of 250 and everything not set here zeroed, the kind and category
  // included. Tests change the type, kind or cost on their own copy before they run the entry.
  FaDocRecord Doc() {
    FaDocRecord doc{};
    std::snprintf(doc.batch, sizeof doc.batch, "PI0001");
    std::snprintf(doc.document, sizeof doc.document, "INV42");
    std::snprintf(doc.account, sizeof doc.account, "SUPP01");
    doc.type = '1';
    doc.cost = 250;
    doc.cost_input = 1;
    return doc;
  }
  // Runs the entry with `keys`; the result, the template number and the
  // transcript.
  int Enter(const std::vector<std::string>& keys, FaDocRecord* doc, std::string* number,
            const std::string& given = "") {
    // The buffer works both ways: it carries the given number in, empty for a new template, and
    // brings back the number the entry settled on.
    char n[16] = {};
    std::snprintf(n, sizeof n, "%s", given.c_str());
    tptest::ScriptedKeys script(keys);
    fw::set_unattended(false);
    const int result = fa_template_entry_run(n, doc);
    // The transcript is copied while the script object still exists. Each run replaces the
    // previous text, so a check on it must come before the next Enter.
    transcript_ = script.Transcript();
    *number = n;
    return result;
  }
  // Reads the file afresh on each call, so the result holds the rows a test stored itself as well
  // as those the entry saved.
  std::vector<std::string> Templates() {
    return cbtest::TableRows("fafiles/fatemp.m", kFaTemplateLength);
  }
  std::string transcript_;
};

TEST_P(FaEntryTest, ANewTemplateIsNumberedFilledAndSaved) {
  // The highest five-digit number, so the next one has to wrap: 99999 is followed by 00001 and the
  // template becomes T00001.
  ASSERT_EQ(fw::syskey_write("FATEMPLATE", "99999"), 0);
  FaDocRecord doc = Doc();
  std::string number;
  // Asset number blank, description, alpha, date; dep code and category
  // keep their defaults; cost as given; F9 then F9 to confirm.
  ASSERT_EQ(Enter({"<TAB>", "Lathe", "LATHE", "05/01/26", "<F9>", "<F9>"}, &doc, &number),
            1)
      << transcript_;
  // The number comes back as T, five digits and two blanks, eight characters in all, while the
  // system key keeps the five digits alone.
  EXPECT_EQ(number, "T00001  ");
  EXPECT_EQ(std::string(fw::syskey("FATEMPLATE", 1)), "00001");
  EXPECT_DOUBLE_EQ(doc.cost, 250);
  // Doc() leaves the category blank, so PLNT can only have been written back by the entry, from
  // the default in FANLCAT.
  EXPECT_STREQ(doc.category, "PLNT");
  auto rows = Templates();
  // This has to be an ASSERT because the checks below index rows[0], which does not exist if
  // nothing was saved.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Text(rows[0], fa_tmpl::kNumber, 10), "T00001");
  EXPECT_EQ(Text(rows[0], fa_tmpl::kStatus, 2), "0");
  EXPECT_EQ(Text(rows[0], fa_tmpl::kDocument, 12), "INV42");
  EXPECT_EQ(Text(rows[0], fa_tmpl::kBatch, 8), "PI0001");
  EXPECT_EQ(Text(rows[0], fa_tmpl::kDescription, 22), "Lathe");
  EXPECT_EQ(Text(rows[0], fa_tmpl::kDepCode, 4), "SL5");
  // The period follows from the current period and the code's delay, 03/26 plus one, and not from
  // the typed date 05/01/26.
  EXPECT_EQ(Text(rows[0], fa_tmpl::kTranPeriod, 6), "04/26");
  EXPECT_EQ(Text(rows[0], fa_tmpl::kNlPost, 2), "Y");
  EXPECT_DOUBLE_EQ(Value(rows[0], fa_tmpl::kCost), 250);
  EXPECT_NE(RunLog().find("Template T00001 created"), std::string::npos) << RunLog();
}

TEST_P(FaEntryTest, FirstPageChecks) {
  // Keys fill the fields in order: asset number, description, alpha, date, depreciation code,
  // category, cost, revaluation, insured value. Typed text moves on by itself and TAB passes a
  // field unchanged, so "short category" reaches the sixth field after Lathe and three TABs. A
  // refused case leaves with F1. A revaluation of 150 over a cost of 100 only warns: ENTER closes
  // the message and the template is still saved.
  struct Case {
    const char* name;
    // The value of FANUMBERS for the case. With YES a typed number is written out to ten digits,
    // so 12 becomes 0000000012; with NO it stays as typed.
    const char* numbers;
    std::vector<std::string> keys;
    int saved;
    const char* message;
    // The asset number expected in the saved template; it is compared only when the case saves
    // one.
    const char* asset;
  } cases[] = {
      {"asset 0 with numbers on", "YES", {"0", "Lathe", "<F9>", "<F1>"}, 0,
       "greater than 0", ""},
      {"asset 12 written out", "YES", {"12", "Lathe", "<F9>", "<F9>"}, 1,
       "reserved for the new asset", "0000000012"},
      {"short category", "NO", {"<TAB>", "Lathe", "<TAB>", "<TAB>", "<TAB>", "PL", "<F9>", "<F1>"}, 0,
       "at least 3 characters", ""},
      {"no description", "NO", {"<F9>", "<F1>"}, 0,
       "Enter a description", ""},
      {"revaluation above the cost", "NO",
       {"<TAB>", "Lathe", "<TAB>", "<TAB>", "<TAB>", "<TAB>", "100", "150", "<F9>", "<ENTER>", "<F9>"}, 1,
       "below the revaluation", ""},
      {"unknown depreciation code", "NO", {"<TAB>", "Lathe", "<TAB>", "<TAB>", "XXX", "<F9>", "<F1>"},
       0, "Depreciation code not found", ""},
      {"unknown category", "NO",
       {"<TAB>", "Lathe", "<TAB>", "<TAB>", "<TAB>", "ZZZZ", "<F9>", "<F1>"}, 0,
       "Category not found", ""},
      {"cost 0", "NO", {"<TAB>", "Lathe", "<TAB>", "<TAB>", "<TAB>", "<TAB>", "0", "<F9>", "<F1>"},
       0, "The cost must be greater than 0", ""},
      {"negative insured value", "NO",
       {"<TAB>", "Lathe", "<TAB>", "<TAB>", "<TAB>", "<TAB>", "<TAB>", "<TAB>", "-5", "<F9>", "<F1>"},
       0, "The insured value cannot be negative", ""},
      {"disposed asset", "NO", {"9", "Lathe", "<F9>", "<F1>"}, 0,
       "The asset has been disposed of", ""},
      {"number held by another template", "NO", {"55", "Lathe", "<F9>", "<F1>"}, 0,
       "Another pending template holds this asset number", ""},
  };
  // A disposed asset, and a pending template that reserves asset 55.
  Put("fafiles/famast.m", kFaAssetRowLength, [](char* r) {
    std::snprintf(r, 16, "%-14.14s", "9");
    std::snprintf(r + fa_asset::kDescription, 22, "Press");
    // The disposal date alone marks the asset as disposed of; the row has no other sign of it.
    std::snprintf(r + fa_asset::kDisposalDate, 10, "01/01/26");
  });
  Put("fafiles/fatemp.m", kFaTemplateLength, [](char* r) {
    // T00099 lies well beyond the numbers this test can reach from 00007, so the lookup by number
    // below cannot hit this row by mistake.
    std::snprintf(r + fa_tmpl::kNumber, 10, "T00099");
    std::snprintf(r + fa_tmpl::kStatus, 2, "0");
    std::snprintf(r + fa_tmpl::kAssetNo, 16, "55");
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(fw::syskey_write("FANUMBERS", c.numbers), 0);
    // Each case needs a fresh record, since the entry writes back into it and a later case would
    // start from the earlier one's values.
    FaDocRecord doc = Doc();
    std::string number;
    EXPECT_EQ(Enter(c.keys, &doc, &number), c.saved) << transcript_;
    EXPECT_NE(transcript_.find(c.message), std::string::npos) << transcript_;
    if (c.saved) {
      bool found = false;
      for (auto& t : Templates()) {
        // Templates of earlier cases are still on file, so the row is found by its number. Both
        // sides go through Text because `number` comes back padded with blanks.
        if (Text(t, 0, 10) != Text(number, 0, 8)) continue;
        found = true;
        EXPECT_EQ(Text(t, fa_tmpl::kAssetNo, 16), c.asset);
      }
      EXPECT_TRUE(found) << number;
    }
  }
}

TEST_P(FaEntryTest, ZeroProceedsOfADisposalNeedTheSwitch) {
  tptest::Features("DA0237,DA0476");
  tptest::EndRun();
  std::vector<char> asset(kFaAssetRowLength, '\0');
  // The key is stored with ten digits because FANUMBERS is YES in this test; the typed 7 is
  // written out the same way and so finds it.
  std::snprintf(asset.data(), 16, "%-14.14s", "0000000007");
  std::snprintf(asset.data() + fa_asset::kDescription, 22, "Press");
  Put("fafiles/famast.m", kFaAssetRowLength,
      [&](char* r) { std::memcpy(r, asset.data(), kFaAssetRowLength); });
  ASSERT_EQ(fw::syskey_write("FANUMBERS", "YES"), 0);
  char kind[2] = "D";
  // The kind is set ahead of the run because none of the scripted keys chooses one.
  fa_kind_remember(kind);
  // NO has to come first. It saves nothing, whereas the YES run leaves asset 7 on a pending
  // disposal, and the form would then refuse the asset before it looked at the proceeds.
  for (const char* zero : {"NO", "YES"}) {
    SCOPED_TRACE(zero);
    ASSERT_EQ(fw::syskey_write("OPDSPLZERO", zero), 0);
    FaDocRecord doc = Doc();
    doc.type = '8';
    doc.kind = 'D';
    doc.cost = 0;
    std::string number;
    // One key list serves both runs; the closing F1 lets the refused run leave the form.
    const int saved = Enter({"7", "<TAB>", "20/01/26", "0", "<F9>", "<F9>", "<F1>"},
                            &doc, &number);
    if (std::string(zero) == "NO") {
      EXPECT_EQ(saved, 0);
      EXPECT_NE(transcript_.find("proceeds must be greater than 0"), std::string::npos)
          << transcript_;
    } else {
      EXPECT_EQ(saved, 1) << transcript_;
    }
  }
}

// The checks of the disposal form, in their order: an asset that exists, is
// not disposed of and is on no other pending disposal; a disposal date; a
// valid current fixed-asset period.
TEST_P(FaEntryTest, DisposalFormChecks) {
  tptest::Features("DA0237,DA0476");
  tptest::EndRun();
  ASSERT_EQ(fw::syskey_write("FANUMBERS", "YES"), 0);
  // Asset 7 can be disposed of, 6 is put on a pending disposal below, 8 already has a disposal
  // date, and 5 is left out so that a case can ask for an asset not on file.
  for (const char* number : {"0000000006", "0000000007", "0000000008"}) {
    Put("fafiles/famast.m", kFaAssetRowLength, [&](char* r) {
      std::snprintf(r, 16, "%-14.14s", number);
      std::snprintf(r + fa_asset::kDescription, 22, "Press");
      if (std::string(number) == "0000000008") {
        std::snprintf(r + fa_asset::kDisposalDate, 10, "01/01/26");
      }
    });
  }
  {
    // Asset 6 is already on a pending disposal template.
    std::vector<char> row(kFaTemplateLength, '\0');
    std::snprintf(row.data() + fa_tmpl::kNumber, 10, "T00050");
    std::snprintf(row.data() + fa_tmpl::kStatus, 2, "0");
    // The number has the same ten digits and padding as in the asset row, so that the two can be
    // matched.
    std::snprintf(row.data() + fa_tmpl::kAssetNo, 16, "%-14.14s", "0000000006");
    FaTemplateExt ext{};
    std::snprintf(ext.module, sizeof ext.module, "sl");
    // The type is kept in the extension and not in the template row, so this row is stored through
    // fa_template_store; Put would write the row alone.
    ext.template_type[0] = 'D';
    ASSERT_EQ(fa_template_store(row.data(), &ext, 2, 1), 1);
  }
  char kind[2] = "D";
  fa_kind_remember(kind);
  // Each case has a single fault, so its message cannot come from an earlier check. The last two
  // therefore use asset 7, which passes the asset checks.
  struct Case {
    const char* name;
    // The current period as a system key, not something typed on the form. 13/26 is invalid
    // because FAPERIODS allows 12 periods.
    const char* faperiod;
    std::vector<std::string> keys;
    const char* message;
  } cases[] = {
      {"no asset", "03/26", {"<TAB>", "<TAB>", "20/01/26", "100", "<F9>", "<F1>"},
       "Enter the number of an existing asset"},
      {"asset not on file", "03/26", {"5", "<TAB>", "20/01/26", "100", "<F9>", "<F1>"},
       "Enter the number of an existing asset"},
      {"disposed asset", "03/26", {"8", "<TAB>", "20/01/26", "100", "<F9>", "<F1>"},
       "The asset has been disposed of"},
      {"on another disposal", "03/26", {"6", "<TAB>", "20/01/26", "100", "<F9>", "<F1>"},
       "The asset is on another pending disposal template"},
      {"no disposal date", "03/26", {"7", "<TAB>", "<TAB>", "100", "<F9>", "<F1>"},
       "Enter the disposal date"},
      {"period 13 of 12", "13/26", {"7", "<TAB>", "20/01/26", "100", "<F9>", "<F1>"},
       "The current fixed-asset period (FAPERIOD) is not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(fw::syskey_write("FAPERIOD", c.faperiod), 0);
    // Counted anew for each case: the pending template stored above is already there, and a
    // refused disposal must leave the count unchanged.
    const size_t before = Templates().size();
    FaDocRecord doc = Doc();
    doc.type = '8';
    doc.kind = 'D';
    std::string number;
    EXPECT_EQ(Enter(c.keys, &doc, &number), 0) << transcript_;
    EXPECT_NE(transcript_.find(c.message), std::string::npos) << transcript_;
    EXPECT_EQ(Templates().size(), before);
  }
}

// A template number that is not on file ends the entry after its pop-up.
TEST_P(FaEntryTest, AMissingTemplateEndsTheEntry) {
  FaDocRecord doc = Doc();
  std::string number;
  EXPECT_EQ(Enter({"<F1>"}, &doc, &number, "T09999"), 0) << transcript_;
  EXPECT_NE(transcript_.find("Template T09999 not found"), std::string::npos) << transcript_;
}

// With DA0476 the first page ends by asking the transaction period: F9
// takes a valid one, a bad or (for a new asset) back-dated one is asked
// again, F1 goes back to the form. The derived period is 04/26 (current
// 03/26, one period's delay).
TEST_P(FaEntryTest, ThePeriodIsConfirmedOnTheFirstPage) {
  tptest::Features("DA0237,DA0476");
  tptest::EndRun();
  char kind[2] = "N";
  fa_kind_remember(kind);
  // The keys start with F9 on an untouched form, which leads to the period question; after a good
  // period one more F9 confirms. The limit is the current period 03/26, not the derived 04/26, so
  // 03/26 is accepted and 02/26 is not. The year counts before the period: 11/25 is too early
  // although 11 is above 3, and 01/27 is fine although 1 is below it.
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    int saved;
    const char* message;
    // The period expected in the saved template, empty for the cases that save none.
    const char* period;
  } cases[] = {
      {"derived period accepted", {"<F9>", "<F9>", "<F9>"}, 1, "Period (pp/yy)", "04/26"},
      {"period 13 of 12", {"<F9>", "13/26", "<F9>", "<ENTER>", "06/26", "<F9>", "<F9>"}, 1,
       "The period is not valid", "06/26"},
      {"no slash", {"<F9>", "06-26", "<F9>", "<ENTER>", "06/27", "<F9>", "<F9>"}, 1,
       "The period is not valid", "06/27"},
      {"period 0", {"<F9>", "00/26", "<F9>", "<ENTER>", "<F1>", "<F1>"}, 0,
       "The period is not valid", ""},
      {"before the current period", {"<F9>", "02/26", "<F9>", "<ENTER>", "03/26", "<F9>", "<F9>"},
       1, "before the current fixed-asset period", "03/26"},
      {"an earlier year", {"<F9>", "11/25", "<F9>", "<ENTER>", "01/27", "<F9>", "<F9>"}, 1,
       "before the current fixed-asset period", "01/27"},
      {"F1 goes back to the form", {"<F9>", "<F1>", "<F1>"}, 0, "Period (pp/yy)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = Templates().size();
    FaDocRecord doc = Doc();
    std::string number;
    EXPECT_EQ(Enter(c.keys, &doc, &number), c.saved) << transcript_;
    // For the cases without a bad period the text looked for is the question itself, which shows
    // that it was asked.
    EXPECT_NE(transcript_.find(c.message), std::string::npos) << transcript_;
    if (!c.saved) {
      EXPECT_EQ(Templates().size(), before);
      continue;
    }
    bool found = false;
    for (auto& t : Templates()) {
      if (Text(t, 0, 10) != Text(number, 0, 8)) continue;
      found = true;
      EXPECT_EQ(Text(t, fa_tmpl::kTranPeriod, 6), c.period);
    }
    EXPECT_TRUE(found) << number;
  }
}

// An adjustment of an asset that has been depreciated keeps its period
// unasked; one not yet depreciated is asked.
TEST_P(FaEntryTest, AnAdjustmentOfADepreciatedAssetIsNotAskedItsPeriod) {
  tptest::Features("DA0237,DA0476");
  tptest::EndRun();
  char kind[2] = "A";
  fa_kind_remember(kind);
  // The amount depreciated so far is the only difference between the two assets apart from their
  // numbers, so it alone decides whether the period is asked.
  for (const double depreciated : {0.0, 120.0}) {
    SCOPED_TRACE(depreciated);
    // Each pass has an asset of its own, because the asset and the pending template of the first
    // pass stay on file during the second.
    const char* asset = depreciated == 0 ? "7" : "8";
    Put("fafiles/famast.m", kFaAssetRowLength, [&](char* r) {
      std::snprintf(r, 16, "%-14.14s", asset);
      std::snprintf(r + fa_asset::kDescription, 22, "Press");
      std::snprintf(r + fa_asset::kDepCode, 4, "SL5");
      std::snprintf(r + fa_asset::kCategory, 6, "PLNT");
      // 01/25 lies before the current 03/26, yet both passes keep it: the refusal of back-dated
      // periods applies to new assets and not to an adjustment.
      std::snprintf(r + fa_asset::kTranPeriod, 6, "01/25");
      std::memcpy(r + fa_asset::kDepToDate, &depreciated, sizeof depreciated);
    });
    FaDocRecord doc = Doc();
    std::string number;
    // The asset; past the add-on, description, alpha, date, code and
    // category to the cost; F9 checks, then the period (when asked) and
    // the confirmation.
    std::vector<std::string> keys = {asset, "<TAB>", "<TAB>", "<TAB>", "<TAB>", "<TAB>", "<TAB>",
                                     "300", "<F9>"};
    // This F9 answers the period question. Without the question it would be taken as the
    // confirmation and leave one key over.
    if (depreciated == 0) keys.push_back("<F9>");
    keys.push_back("<F9>");
    ASSERT_EQ(Enter(keys, &doc, &number), 1) << transcript_;
    EXPECT_EQ(transcript_.find("Period (pp/yy)") != std::string::npos, depreciated == 0)
        << transcript_;
    bool found = false;
    for (auto& t : Templates()) {
      if (Text(t, 0, 10) != Text(number, 0, 8)) continue;
      found = true;
      EXPECT_EQ(Int(t, fa_tmpl::kAddOn), 3);
      EXPECT_EQ(Text(t, fa_tmpl::kTranPeriod, 6), "01/25");
    }
    EXPECT_TRUE(found) << number;
  }
}

// F5 on a sales-order line's template (document type "a") shows the next
// template recorded for the order line, after the last one the first; F9
// saves the template shown and hands its number back.
TEST_P(FaEntryTest, F5StepsThroughTheTemplatesOfAnOrderLine) {
  tptest::Features("DA0237,DA0476");
  tptest::EndRun();
  // Stores a pending template with all the fields the first page checks already filled, so that F9
  // passes the form without any typing.
  auto put_template = [](const char* number, const char* description) {
    std::vector<char> row(kFaTemplateLength, '\0');
    std::snprintf(row.data() + fa_tmpl::kNumber, 10, "%s", number);
    std::snprintf(row.data() + fa_tmpl::kStatus, 2, "0");
    std::snprintf(row.data() + fa_tmpl::kDescription, 22, "%s", description);
    std::snprintf(row.data() + fa_tmpl::kCategory, 6, "PLNT");
    std::snprintf(row.data() + fa_tmpl::kDepCode, 4, "SL5");
    std::snprintf(row.data() + fa_tmpl::kTranDate, 10, "05/01/26");
    std::snprintf(row.data() + fa_tmpl::kTranPeriod, 6, "04/26");
    std::snprintf(row.data() + fa_tmpl::kNlPost, 2, "Y");
    const double cost = 100;
    std::memcpy(row.data() + fa_tmpl::kCost, &cost, sizeof cost);
    FaTemplateExt ext{};
    std::snprintf(ext.module, sizeof ext.module, "op");
    // Ten characters of order number and four of line number. All three templates get the same key
    // here; the rows in opdettp.m below are what assign T00003 to another line.
    std::snprintf(ext.orderkey, sizeof ext.orderkey, "%-10.10s0001", "SO00000001");
    ext.template_type[0] = 'N';
    ext.approved[0] = 'A';
    ASSERT_EQ(fa_template_store(row.data(), &ext, 2, 1), 1);
  };
  put_template("T00001", "Lathe");
  put_template("T00002", "Drill");
  put_template("T00003", "Press");  // another line's
  for (const char* link : {"SO00000001000" "1T00001  ", "SO00000001000" "1T00002  ",
                           "SO00000001000" "2T00003  "}) {
    Put("opfiles/opdettp.m", 24, [&](char* r) { std::memcpy(r, link, 22); });
  }
  // Both cases start at T00001. One F5 shows T00002, and a second returns to T00001, with Drill
  // seen on the way. The three F9 keys then pass the form, the period and the confirmation.
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    const char* shown;
    const char* saved;
  } cases[] = {
      {"the next one", {"<F5>", "<F9>", "<F9>", "<F9>"}, "Drill", "T00002  "},
      {"after the last the first", {"<F5>", "<F5>", "<F9>", "<F9>", "<F9>"}, "Drill",
       "T00001  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaDocRecord doc = Doc();
    doc.type = 'a';
    std::string number;
    EXPECT_EQ(Enter(c.keys, &doc, &number, "T00001"), 1) << transcript_;
    EXPECT_NE(transcript_.find("F5 next template"), std::string::npos) << transcript_;
    EXPECT_NE(transcript_.find(c.shown), std::string::npos) << transcript_;
    EXPECT_EQ(transcript_.find("Press"), std::string::npos) << "another line's template";
    EXPECT_EQ(number, c.saved);
  }
  // Without stepping (a sales invoice's template) F5 is not offered.
  FaDocRecord doc = Doc();
  // The template and its links are the same as before; only the document type differs, so that is
  // what withholds F5.
  doc.type = '8';
  std::string number;
  EXPECT_EQ(Enter({"<F1>"}, &doc, &number, "T00001"), 0) << transcript_;
  EXPECT_EQ(transcript_.find("F5 next template"), std::string::npos) << transcript_;
}

// TEST_P bodies run only through this instantiation, once for each engine that AllEngines lists.
INSTANTIATE_TEST_SUITE_P(Engines, FaEntryTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
