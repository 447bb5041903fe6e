// Purchase-invoice posting and the VAT registers: the register rows of the
// posted documents, their protocol numbers and a refused number.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/nl_validation.h"
#include "framework/dates.h"
#include "nominal/nl_test_env.h"
#include "posting/control_accounts.h"
#include "posting/plipst.h"
#include "posting/tax_lines.h"
#include "posting/vat_register.h"
#include "programs/pl_test_env.h"
#include "programs/plinvif.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

using pltest::D;
using pltest::H;
using pltest::Hdr;

// The three characters at this offset are the type, such as CR1; the invoice follows at 20 and the
// supplier at 30.
constexpr int kTypeInKey = 17;
// Row offsets of four amounts, eight bytes apart. The credit note test expects the base pair and
// the transaction pair to agree.
constexpr int kNetBase = 85, kVatBase = 93, kNetTran = 101, kVatTran = 109;

// Sets only the invoice and its total, so all else keeps the Hdr defaults. The tests rely on the
// default supplier being SUPP01.
Hdr Doc(const std::string& invoice, const std::string& value) {
  Hdr h;
  h.invoice = invoice;
  h.value = value;
  return h;
}

class PlipstVatTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    // A skip raised in the base SetUp only returns from that function, so it has to be tested
    // again here before any table is touched.
    if (IsSkipped()) return;
    unsetenv("INTPHASE");
    calendar_reset_caches();
    tptest::Features("");
    // Year 26 and period 01 are the ones the tests later pass to cevat_pl_lines. A failed write
    // ends SetUp, and gtest then leaves the test body out.
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NL_INSTAL", "YES"},     {"PLNLPOST", "YES"},      {"NLBASECURR", "GBP"},
             {"NLCURRTYPE", "1"},      {"NLCODESTR", "4"},       {"NLCCSTR", ""},
             {"NLACSTR", ""},          {"NLYEAR", "26"},         {"NLPERIOD", "01"},
             {"NLROUNDACC", "9999"},   {"NLROUNDTOL", "0"},      {"NLADJOPEN", "NO"},
             {"NLSEQUENCE", "0000000000"}, {"NLSEQGROUP", "0000000000"},
             {"NLGROUPNO", "0000000000"}, {"SECURITY", "NO"},    {"CONNLDISCR", "NO"},
             {"NLMULTI", "NO"},        {"PLCONTMETH", "0"},      {"PLCONTPOST", "DOCUMENT"},
             {"PLNLCONTRL", "2100"},   {"PLCLOSZERO", "NO"}}) {
      ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
    }
    // Every account the documents or the keys above name needs a master row: 2100 control, 2200
    // VAT lines, 5000 and 5999 goods lines, 9999 rounding.
    for (const char* code : {"2100", "2200", "5000", "5999", "9999"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    int h = AOpen("cefiles/cecont.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    char row[cecont::kRowLength] = {};
    // The key is padded with blanks to eleven characters; the rest of the row stays zero bytes,
    // and the whole fixed length is written.
    std::snprintf(row, sizeof row, "%-11.11s", "P");
    std::snprintf(row + cecont::kCa, 17, "%s", "2100");
    ASSERT_GE(AWrite(h, row, cecont::kRowLength, 0), 0);
    fw::dbi_close(h);
  }
  // gtest calls this even when SetUp skipped or failed, so each step must bear a partly built
  // fixture.
  void TearDown() override {
    // Routines called outside a program run leave the table layer's
    // per-run state (extension contexts) behind: dropped here.
    file_cleanup();
    unsetenv("INTPHASE");
    calendar_reset_caches();
    // The environment belongs to the whole process: a feature set by one test would reach the
    // next. The variable goes first, then the cache is dropped.
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    pltest::PlImportTest::TearDown();
  }
  // An ASSERT in a helper returns from the helper only, so after a failed load the calling test is
  // marked failed but runs on.
  void Load(const char* table, const std::string& csv) {
    std::filesystem::path file = Dir() / (std::string(table) + ".csv");
    cbtest::WriteFile(file, csv);
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file.string(), nullptr, &error)) << error;
  }
  std::vector<std::string> Items() {
    return cbtest::TableRows("plfiles/plitem.m", plitemrow::kRowLength);
  }
};

TEST_P(PlipstVatTest, ACreditNoteIsFiledPositiveAndItsReversalNegative) {
  // The lines add up to the header: -100 and -20 give -120.
  Input("C.TXT", {H(Doc("CN1", "-120.00")), D("5000", "-100.00", "S", "G"),
                  D("2200", "-20.00", "S", "V")});
  ASSERT_EQ(Run({"pl:plinvif", "C.TXT", "", "y"}), 0) << stderr_ << RunLog();
  ASSERT_EQ(plipst_last_totals().posted, 1) << RunLog();
  auto rows = cbtest::TableRows("cefiles/cevatreg.m", kCevatregRowLength);
  // The goods line and the VAT line share one register row, as its net and VAT amounts.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].substr(kTypeInKey, 3), "CR1");
  EXPECT_EQ(Text(rows[0], 20, 10), "CN1");
  EXPECT_EQ(Text(rows[0], 30, 8), "SUPP01");
  EXPECT_DOUBLE_EQ(Value(rows[0], kNetTran), 100);
  EXPECT_DOUBLE_EQ(Value(rows[0], kVatTran), 20);
  EXPECT_DOUBLE_EQ(Value(rows[0], kNetBase), 100);
  EXPECT_DOUBLE_EQ(Value(rows[0], kVatBase), 20);

  // The same document with the reverse flag: the reverse-charge type with
  // the amounts negated.
  int h = AOpen("plfiles/plinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  // The key is fixed width: PI0001, the supplier padded to eight, the invoice padded to ten. The
  // seventh argument is the reverse flag, and -1 is the result expected of a successful call.
  EXPECT_EQ(cevat_pl_lines("PI0001SUPP01  CN1       ", "26", "01", 0, h, 0, 1, "", "", 0, 0, 0,
                           0),
            -1);
  fw::dbi_close(h);
  rows = cbtest::TableRows("cefiles/cevatreg.m", kCevatregRowLength);
  // The reversal is added as a row of its own and the first row stays, so the two net to zero.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].substr(kTypeInKey, 3), "RC1");
  EXPECT_DOUBLE_EQ(Value(rows[1], kNetTran), -100);
  EXPECT_DOUBLE_EQ(Value(rows[1], kVatTran), -20);
}

// The register lines taken from rows the caller holds equal those read from
// the batch, over a document of two pages; a held row of another document
// ends the document.
TEST_P(PlipstVatTest, HeldRowsGiveTheLinesTheBatchGives) {
  std::vector<std::string> lines = {H(Doc("TWO", "264.00"))};
  // Even n takes 5999 and odd n 5000, giving six and five lines. Eleven times 20 is 220, and 44 of
  // VAT makes the header's 264.
  for (int n = 0; n < 11; ++n) lines.push_back(D(n % 2 ? "5000" : "5999", "20.00", "S", "G"));
  lines.push_back(D("2200", "44.00", "S", "V"));
  Input("T.TXT", lines);
  ASSERT_EQ(Run({"pl:plinvif", "T.TXT", "", "n"}), 0) << stderr_ << RunLog();
  std::vector<std::vector<char>> held;
  for (const std::string& row : cbtest::TableRows("plfiles/plinv.m", plinvrow::kRowLength)) {
    held.emplace_back(row.begin(), row.end());
  }
  ASSERT_EQ(held.size(), 2u) << "two pages";
  // The key is cut from the stored row, so it matches the padding of the batch.
  const std::string doc(held[0].data(), plinvrow::kDocKeyLength);
  std::vector<char> other = held[0];
  // The invoice TWO becomes XWO with the amounts unchanged. Were this row counted, the reversal
  // would take back too much and the sums below would not reach zero.
  other[plinvrow::kInvoice] = 'X';  // a row of another document
  held.push_back(other);

  int h = AOpen("plfiles/plinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  ASSERT_EQ(cevat_pl_lines(doc.c_str(), "26", "01", 0, h, 0, 0, "", "", 0, 0, 0, 0), -1);
  // Taken before the second call, so it holds the batch's lines alone.
  const auto read = cbtest::TableRows("cefiles/cevatreg.m", kCevatregRowLength);
  ASSERT_FALSE(read.empty());
  ASSERT_EQ(cevat_pl_lines(doc.c_str(), "26", "01", 0, h, 0, 1, "", "", 0, 0, 0, 0, &held), -1);
  fw::dbi_close(h);
  const auto both = cbtest::TableRows("cefiles/cevatreg.m", kCevatregRowLength);
  ASSERT_EQ(both.size(), 2 * read.size());
  double net = 0, vat = 0;
  for (const std::string& row : read) {
    net += Value(row, kNetTran);
    vat += Value(row, kVatTran);
  }
  EXPECT_DOUBLE_EQ(net, 220);
  EXPECT_DOUBLE_EQ(vat, 44);
  // The held rows' lines, reversed: every amount taken back.
  for (const std::string& row : both) {
    // The table now holds both sets; the RI type picks out the reversed ones, since the others are
    // already summed.
    if (row.substr(kTypeInKey, 2) != "RI") continue;
    net += Value(row, kNetTran);
    vat += Value(row, kVatTran);
  }
  EXPECT_NEAR(net, 0, 1e-9);
  EXPECT_NEAR(vat, 0, 1e-9);
}

TEST_P(PlipstVatTest, RegisteredDocumentsTakeProtocolNumbersOrAreRefused) {
  setenv("TALLYPORT_FEATURES", "DA0370", 1);
  features_reset_caches();
  ASSERT_EQ(fw::syskey_write("VATPROTSEQ", "YES"), 0);
  Load("ceregs.m",
       "register,description,reg_type,normal_reg\nN01,Normal,N,\nC01,Pair,C,N01\nN02,Late,N,\n");
  // N02's last date is later than the date L1 carries, which is what gets L1 refused.
  Load("cevprot.m", "register,protno,last_date\nN01,0000000009,0\nC01,0000000100,0\nN02,0000000001," +
                        std::to_string(fw::datchk("06/01/26")) + "\n");
  // The supplier decides the register: P1 goes to C01, and through its normal_reg also to N01,
  // while L1 goes to N02.
  Load("plsuppg.m", "base_key,retention_code,vat_register\n\"SUPP01  \",,C01\n\"SUPP02  \",,N02\n");
  Hdr late = Doc("L1", "120.00");
  late.supplier = "SUPP02";
  Input("R.TXT", {H(Doc("P1", "120.00")), D("5000", "100.00", "S", "G"),
                  D("2200", "20.00", "S", "V"), H(late), D("5000", "100.00", "S", "G"),
                  D("2200", "20.00", "S", "V")});
  // L1 was accepted by the import and refused by the posting: the run names
  // it as left unposted and ends with exit status 1.
  ASSERT_EQ(Run({"pl:plinvif", "R.TXT", "", "y"}), 1) << stderr_ << RunLog();
  const auto& t = plipst_last_totals();
  EXPECT_EQ(t.posted, 1) << RunLog();
  EXPECT_EQ(t.errors, 1);
  EXPECT_NE(RunLog().find("Not posted: invoice L1 (SUPP02)"), std::string::npos) << RunLog();
  // The document dated before N02's last document is refused: no item.
  auto items = Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(Text(items[0], 0, 8), "SUPP01");
  // The pair took a number in both registers.
  std::map<std::string, std::string> numbers;
  for (auto& r : cbtest::TableRows("cefiles/cevprot.m", kVatProtRowLength)) {
    // A register missing from the table would read back below as an empty string and fail the
    // comparison.
    numbers[Text(r, 0, 4)] = Text(r, kVatProtNumber, 11);
  }
  // C01 goes from 100 to 101 and N01 from 9 to 10. N02 stays at 1, as a refused document uses up
  // no number.
  EXPECT_EQ(numbers["C01"], "0000000101");
  EXPECT_EQ(numbers["N01"], "0000000010");
  EXPECT_EQ(numbers["N02"], "0000000001");
  // The register rows carry the register and its number: goods twice (the
  // pair), VAT once.
  auto rows = cbtest::TableRows("cefiles/cevatrg.m", kCevatrgRowLength);
  ASSERT_FALSE(rows.empty());
  bool pair_seen = false;
  for (auto& r : rows) {
    EXPECT_EQ(r.substr(kTypeInKey, 2), "IN");
    const std::string reg = r.substr(41, 3);
    const std::string number = r.substr(44, 10);
    if (reg == "C01") {
      EXPECT_EQ(number, "0000000101");
    }
    if (reg == "N01") {
      EXPECT_EQ(number, "0000000010");
      // The checks in this loop depend on the register found, so the flag proves that a row for
      // N01 was really met.
      pair_seen = true;
    }
  }
  EXPECT_TRUE(pair_seen);
}

// Runs each test above once for every engine in the list, with the engine in the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, PlipstVatTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
