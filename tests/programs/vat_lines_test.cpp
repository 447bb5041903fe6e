// The invoice-line VAT analysis over the purchase-invoice import's VAT work
// table and its line hooks: VAT lines per code from the goods lines, exact
// per-code rounding, placement into free slots and new pages.
#include "posting/vat_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/vat_codes.h"
#include "framework/db.h"
#include "nominal/nl_test_env.h"
#include "programs/pl_test_env.h"
#include "programs/plinvif.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

using namespace plinvrow;

constexpr const char* kDoc = "PI0001SUPP01  INV1      ";

struct Line {
  const char* account;
  const char* type;
  const char* code;
  double value;
};

class VatLinesTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    if (IsSkipped()) return;
    std::string error;
    const std::string csv =
        "code,descr,rate,ledger,nl_account\nS20,Standard,20,I,2200\nT10,Ten,10,I,2210\n"
        "Z00,Zero,0,I,2220\n";
    cbtest::WriteFile(Dir() / "cevat_extra.csv", csv);
    ASSERT_TRUE(fw::load_csv("cevat.m", (Dir() / "cevat_extra.csv").string(), nullptr, &error))
        << error;
    fw::dbi_create(kPath, 0, kPliVatRowLength, -1, 1, 0, kPageKeyLength, 0, 0);
    handle_ = fw::dbi_open(kPath, fw::kOpenUpdate);
    ASSERT_GE(handle_, 0);
    cevat_ = AOpen("cefiles/cevat.m", nullptr, fw::kOpenRead, nullptr, 1, 0);
  }
  void TearDown() override {
    if (handle_ >= 0) fw::dbi_close(handle_);
    if (cevat_ >= 0) fw::dbi_close(cevat_);
    pltest::PlImportTest::TearDown();
  }

  // Writes page `page` of the document with `lines` in slots 0 onward.
  void Page(int page, const std::vector<Line>& lines, const char* currency = "",
            double rate = 0) {
    std::vector<char> row(kPliVatRowLength, '\0');
    char key[40];
    std::snprintf(key, sizeof key, "%s/%03d", kDoc, page);
    std::memcpy(row.data(), key, kPageKeyLength);
    std::snprintf(row.data() + kCurrency, 4, "%s", currency);
    std::memcpy(row.data() + kRate, &rate, sizeof rate);
    for (size_t n = 0; n < lines.size(); ++n) {
      std::snprintf(row.data() + kCodes + 18 * n, 18, "%s", lines[n].account);
      std::snprintf(row.data() + kLineTypes + 2 * n, 2, "%s", lines[n].type);
      std::snprintf(row.data() + kVatCodes + 4 * n, 4, "%s", lines[n].code);
      std::memcpy(row.data() + kLineValues + 8 * n, &lines[n].value, sizeof(double));
      std::memcpy(row.data() + kLineBase + 8 * n, &lines[n].value, sizeof(double));
    }
    ASSERT_TRUE(fw::dbi_write(handle_, row.data(), kPliVatRowLength));
  }

  int Calculate(double goods_total = 0, double discount = 0) {
    static const InvoiceLineHooks kHooks = {pli_line_next,     pli_line_rewrite,
                                            pli_line_write,    pli_line_key_make,
                                            pli_line_key_copy, pli_line_key_seq};
    return vat_write_lines(handle_, 2, cevat_, "", kDoc, goods_total, discount, "NO", 0, 0, "", "",
                           "", &kHooks);
  }

  std::vector<PliLineRecord> Pages() {
    std::vector<PliLineRecord> pages;
    char key[kMaxKeyLength + 1] = {};
    ARead(handle_, fw::kReadDirect, key, 1, 0, nullptr, 0);
    PliLineRecord r{};
    while (pli_line_next(handle_, &r) != 0) pages.push_back(r);
    return pages;
  }

  static constexpr const char* kPath = "work/vatlines.t";
  int handle_ = -1;
  int cevat_ = -1;
};

TEST_P(VatLinesTest, OneLinePerCodeInFirstAppearanceOrderRoundedOncePerCode) {
  // 10 % of 0.04 three times is 0.012 (never 0.00 + 0.00 + 0.00); 20 % of
  // 33.33 and 0.02 is 6.67 (6.666 + 0.004 = 6.670). The old VAT line goes.
  Page(1, {{"5000", "G", "T10", 0.04},
           {"5001", "G", "S20", 33.33},
           {"2200", "V", "S20", 99.99},
           {"5002", "G", "T10", 0.04},
           {"5003", "G", "S20", 0.02},
           {"5004", "G", "T10", 0.04},
           {"5005", "G", "Z00", 50.00}});
  EXPECT_EQ(Calculate(), 0);
  std::vector<PliLineRecord> pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  const PliLineRecord& p = pages[0];
  // The freed slot 2 takes the first code's line, the next free slot (7)
  // the second; the zero-rate code gets none.
  EXPECT_STREQ(p.types[2], "V");
  EXPECT_STREQ(p.vat_codes[2], "T10");
  EXPECT_STREQ(p.codes[2], "2210");
  EXPECT_DOUBLE_EQ(p.values[2], 0.01);
  EXPECT_DOUBLE_EQ(p.base_values[2], 0.01);
  EXPECT_STREQ(p.types[7], "V");
  EXPECT_STREQ(p.vat_codes[7], "S20");
  EXPECT_DOUBLE_EQ(p.values[7], 6.67);
  EXPECT_STREQ(p.codes[8], "");
  int vat_lines = 0;
  for (int n = 0; n < 10; ++n) vat_lines += p.types[n][0] == 'V';
  EXPECT_EQ(vat_lines, 2);
}

TEST_P(VatLinesTest, AFullPageGetsANewPageWithTheVatLinesInItsFirstSlots) {
  std::vector<Line> goods;
  for (int n = 0; n < 10; ++n) goods.push_back({"5000", "G", n % 2 ? "S20" : "T10", 10.0});
  Page(1, goods);
  EXPECT_EQ(Calculate(), 0);
  std::vector<PliLineRecord> pages = Pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_STREQ(pages[1].page_key, "PI0001SUPP01  INV1      /002");
  EXPECT_STREQ(pages[1].vat_codes[0], "T10");
  EXPECT_DOUBLE_EQ(pages[1].values[0], 5.0);
  EXPECT_STREQ(pages[1].vat_codes[1], "S20");
  EXPECT_DOUBLE_EQ(pages[1].values[1], 10.0);
  EXPECT_STREQ(pages[1].codes[2], "");
}

TEST_P(VatLinesTest, TheDiscountRuleReducesEachAmountByItsShare) {
  // Goods total 200, discount 20: 100 at 10 % gives 9, not 10.
  Page(1, {{"5000", "G", "T10", 100.0}, {"5001", "G", "Z00", 100.0}});
  EXPECT_EQ(Calculate(200, 20), 0);
  std::vector<PliLineRecord> pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_STREQ(pages[0].vat_codes[2], "T10");
  EXPECT_DOUBLE_EQ(pages[0].values[2], 9.0);
}

TEST_P(VatLinesTest, AnUnknownCodeComputesNothingAndIsReported) {
  Page(1, {{"5000", "G", "XX9", 100.0}, {"2200", "V", "XX9", 20.0}});
  EXPECT_EQ(Calculate(), -1);
  std::vector<PliLineRecord> pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_STREQ(pages[0].codes[1], "");  // the old VAT line went, none came
  EXPECT_DOUBLE_EQ(pages[0].values[1], 0.0);
}

TEST_P(VatLinesTest, ADocumentWithoutGoodsLinesLosesItsVatLines) {
  Page(1, {{"2200", "V", "S20", 20.0}, {"2210", "V", "T10", 1.0}});
  EXPECT_EQ(Calculate(), 0);
  std::vector<PliLineRecord> pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  for (int n = 0; n < 10; ++n) EXPECT_STREQ(pages[0].codes[n], "") << n;
}

// Non-recoverable VAT charged to the goods lines (switch DA0370): codes
// with a share of their VAT not recoverable, rounding rules and transfer
// accounts (switch DA0361).
class VatLinesNonrecTest : public VatLinesTest {
 protected:
  void SetUp() override {
    VatLinesTest::SetUp();
    if (IsSkipped()) return;
    tptest::Features("DA0370 DA0361");
    // R20: 20 %, half not recoverable, VAT rounded to whole units.
    // T20: 20 %, half not recoverable, transferred from PODR to POCR.
    Extension("R20", "RU1", 50, "", "");
    Extension("T20", "", 50, "PODR", "POCR");
    cerrule_row rule{};
    std::snprintf(rule.rule, sizeof rule.rule, "RU1");
    rule.method[0] = '2';
    rule.smallest_unit = 1;
    ASSERT_EQ(file_write(kCerruleTable, 2, &rule, 0), 1);
    std::string error;
    const std::string csv =
        "code,descr,rate,ledger,nl_account\nR20,Rounded,20,I,2230\nT20,Transfer,20,I,2240\n";
    cbtest::WriteFile(Dir() / "cevat_more.csv", csv);
    ASSERT_TRUE(fw::load_csv("cevat.m", (Dir() / "cevat_more.csv").string(), nullptr, &error))
        << error;
  }
  void TearDown() override {
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    VatLinesTest::TearDown();
  }
  static void Extension(const char* code, const char* rule, double nonrec, const char* debit,
                        const char* credit) {
    char g[55] = {};
    std::snprintf(g, 4, "%s", code);
    std::snprintf(g + 4, 4, "%s", rule);
    std::memcpy(g + 47, &nonrec, sizeof nonrec);
    ASSERT_EQ(file_write(kCevatgTable, 2, g, 0), 1);
    char rx[38] = {};
    std::snprintf(rx, 4, "%s", code);
    std::snprintf(rx + 4, 17, "%s", debit);
    std::snprintf(rx + 21, 17, "%s", credit);
    ASSERT_EQ(file_write(kCevatrxTable, 2, rx, 0), 1);
  }
  int Charge(const char* round_mode) {
    static const InvoiceLineHooks kHooks = {pli_line_next,     pli_line_rewrite,
                                            pli_line_write,    pli_line_key_make,
                                            pli_line_key_copy, pli_line_key_seq};
    return vat_write_lines(handle_, 2, cevat_, "", kDoc, 0, 0, "NO", 1, 0, round_mode, "", "",
                           &kHooks);
  }
};

TEST_P(VatLinesNonrecTest, RoundedNonRecoverableVatIsSpreadOverTheGoodsLines) {
  // Three lines of 31 at 20 %: VAT 18.60, rounded to 19, of which 9.30
  // recoverable, rounded to 9. The 10 not recoverable are spread over the
  // lines by their net amounts (3.33 each), the 0.01 left over going to
  // the last line; the document still totals 93 + 19.
  Page(1, {{"5000", "G", "R20", 31.0}, {"5001", "G", "R20", 31.0}, {"5002", "G", "R20", 31.0}});
  EXPECT_EQ(Charge("TRANSACTION"), 0);
  std::vector<PliLineRecord> pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  const PliLineRecord& p = pages[0];
  const double lines[3] = {34.33, 34.33, 34.34};
  double total = 0;
  for (int n = 0; n < 3; ++n) {
    EXPECT_NEAR(p.values[n], lines[n], 1e-9) << n;
    EXPECT_NEAR(p.non_rec_trans[n], lines[n] - 31.0, 1e-9) << n;
    EXPECT_NEAR(p.base_values[n], lines[n], 1e-9) << n;
    total += p.values[n];
  }
  EXPECT_STREQ(p.types[3], "V");
  EXPECT_STREQ(p.codes[3], "2230");
  EXPECT_NEAR(p.values[3], 9.0, 1e-9);
  EXPECT_NEAR(p.non_rec_trans[3], 10.0, 1e-9);
  EXPECT_NEAR(total + p.values[3], 93.0 + 19.0, 1e-9);
  EXPECT_STREQ(p.codes[4], "");
}

TEST_P(VatLinesNonrecTest, TheNonRecoverablePartIsTransferredBetweenTheCodesAccounts) {
  Page(1, {{"5000", "G", "T20", 100.0}, {"PODR", "D", "T20", 7.0}, {"POCR", "C", "T20", -7.0}});
  EXPECT_EQ(Charge(""), 0);
  std::vector<PliLineRecord> pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  const PliLineRecord& p = pages[0];
  // The goods line carries its non-recoverable 10; the VAT line the
  // recoverable 10; the old transfer lines are replaced by new ones.
  EXPECT_NEAR(p.values[0], 110.0, 1e-9);
  EXPECT_NEAR(p.non_rec_trans[0], 10.0, 1e-9);
  const struct {
    const char* type;
    const char* account;
    double value, nonrec;
  } want[] = {{"V", "2240", 10, 10}, {"D", "PODR", 10, -10}, {"C", "POCR", -10, 10}};
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_STREQ(p.types[n + 1], want[n].type);
    EXPECT_STREQ(p.codes[n + 1], want[n].account);
    EXPECT_STREQ(p.vat_codes[n + 1], "T20");
    EXPECT_NEAR(p.values[n + 1], want[n].value, 1e-9);
    EXPECT_NEAR(p.non_rec_trans[n + 1], want[n].nonrec, 1e-9);
  }
  EXPECT_STREQ(p.codes[4], "");
}

TEST_P(VatLinesNonrecTest, TransferLinesOfARoundedCodeTakeTheirBaseAmountFromTheRate) {
  // A code with both a rounding rule and transfer accounts, in a document
  // of another currency at 2 to the base currency: the transfer lines'
  // base amounts are their amounts at that rate, as their non-recoverable
  // base amounts are.
  Extension("X20", "RU1", 50, "PODR", "POCR");
  std::string error;
  cbtest::WriteFile(Dir() / "cevat_x.csv", "code,descr,rate,ledger,nl_account\nX20,Both,20,I,2250\n");
  ASSERT_TRUE(fw::load_csv("cevat.m", (Dir() / "cevat_x.csv").string(), nullptr, &error)) << error;
  Page(1, {{"5000", "G", "X20", 100.0}}, "USD", 2.0);
  EXPECT_EQ(Charge(""), 0);
  std::vector<PliLineRecord> pages = Pages();
  ASSERT_EQ(pages.size(), 1u);
  const PliLineRecord& p = pages[0];
  const struct {
    const char* type;
    double value, nonrec;
  } want[] = {{"D", 10, -10}, {"C", -10, 10}};
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    EXPECT_STREQ(p.types[n + 2], want[n].type);
    EXPECT_NEAR(p.values[n + 2], want[n].value, 1e-9);
    EXPECT_NEAR(p.base_values[n + 2], want[n].value / 2, 1e-9);
    EXPECT_NEAR(p.non_rec_loc[n + 2], want[n].nonrec / 2, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, VatLinesTest, tptest::AllEngines(), tptest::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, VatLinesNonrecTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
