// The purchase-invoice import "pl:plinvif", unattended, on both engines:
// header and detail checks, pages of plinv.m, due dates and our
// references, batch numbers, the run's one transaction, analysis rows,
// long lines and posting.
#include "programs/plinvif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "maintenance/plsupp.h"
#include "posting/plipst.h"
#include "posting/vat_register.h"
#include "programs/pl_test_env.h"

namespace tp {
namespace {

using pltest::D;
using pltest::H;
using pltest::Hdr;
namespace fs = std::filesystem;
using namespace plinvrow;

class PlinvifTest : public pltest::PlImportTest {
 protected:
  static std::string Key(const char* name) {
    std::string v = fw::syskey(name, 0);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  }
  // An attended run from scripted keys.
  int RunAttended(const std::string& keys) {
    fs::path keys_file = Dir() / "keys.txt";
    cbtest::WriteFile(keys_file, keys);
    setenv("TALLYPORT_KEYS", keys_file.c_str(), 1);
    fw::reset_settings();
    company().MakeCurrent();
    int status = Run({"pl:plinvif"});
    unsetenv("TALLYPORT_KEYS");
    fw::reset_reports();
    fw::reset_screen();
    fw::reset_settings();
    company().MakeCurrent();
    return status;
  }
  // The rows of the analysis table: key "|" codes.
  std::vector<std::string> AnalysisRows() {
    std::vector<std::string> rows;
    for (const std::string& row : cbtest::TableRows("plfiles/planal.m", 58)) {
      rows.push_back(row.substr(0, 24) + "|" + std::string(row.c_str() + 25));
    }
    return rows;
  }
  std::string Msg(const char* id, const char* a = nullptr, const char* b = nullptr) {
    fw::setapp("pl", "invoice_interface");
    return fw::fmsg(id, a, b, nullptr);
  }
};

Hdr Header(const std::string& invoice, const std::string& value) {
  Hdr h;
  h.invoice = invoice;
  h.value = value;
  return h;
}

struct HeaderCase {
  const char* name;
  Hdr header;
  std::vector<std::string> details;
  const char* message;  // message id of the log line, "" for an accepted document
  const char* arg;
};

std::vector<HeaderCase> HeaderCases() {
  auto with = [](Hdr h, auto change) {
    change(h);
    return h;
  };
  const std::vector<std::string> hundred = {D("5000", "100.00")};
  return {
      {"Accepted", Header("A1", "100.00"), hundred, "", nullptr},
      {"DiscountAboveValue", with(Header("A2", "100"), [](Hdr& h) { h.discount = "150"; }),
       {D("5000", "100")}, "disc_too_large", nullptr},
      {"NegativeDiscountOnInvoice", with(Header("A3", "100"), [](Hdr& h) { h.discount = "-10"; }),
       {D("5000", "100")}, "disc_too_large", nullptr},
      {"DiscountOnCreditNote", with(Header("A4", "-100"), [](Hdr& h) { h.discount = "-150"; }),
       {D("5000", "-100")}, "disc_too_large", nullptr},
      {"ThreeDecimals", Header("A5", "100.001"), {D("5000", "100.001")}, "invalid_inv_val",
       "100.001"},
      {"RegisterFlagX", with(Header("A6", "100"), [](Hdr& h) { h.reg = "x"; }), hundred,
       "invalid_reg_coded", nullptr},
      {"BlankInvoiceNumber", Header("", "100"), hundred, "blank_invoice_no", nullptr},
      {"UnknownSupplier", with(Header("A7", "100"), [](Hdr& h) { h.supplier = "NOBODY"; }),
       hundred, "supplier_not_found", nullptr},
      {"BadInvoiceDate", with(Header("A8", "100"), [](Hdr& h) { h.date = "31/02/26"; }), hundred,
       "invalid_invoice_date", "31/02/26"},
      {"BlankValue", Header("A9", ""), hundred, "blank_value", nullptr},
      {"OutsideTheCalendar", with(Header("B1", "100"), [](Hdr& h) { h.eff = "05/01/40"; }),
       hundred, "post_period_error", nullptr},
      {"BlankVatCode", Header("B2", "100"), {D("5000", "60"), D("5000", "40", "")},
       "blank_vat_code", nullptr},
      {"UnknownVatCode", Header("B3", "100"), {D("5000", "100", "Q")}, "invalid_vat_code", "Q"},
      {"LineValue", Header("B4", "100"), {D("5000", "1OO")}, "invalid_line_val", "1OO"},
      // A header without lines is refused, and says so.
      {"NoLines", Header("C1", "100"), {}, "no_detail_lines", nullptr},
      // More digits than a double holds are never stored as a nearby value.
      {"ValueDigits", Header("C2", "12345678901234567890"), {D("5000", "12345678901234567890")},
       "invalid_inv_val", "12345678901234567890"},
      {"ValueCents", Header("C3", "1000000000000000.01"), {D("5000", "1000000000000000.01")},
       "invalid_inv_val", "1000000000000000.01"},
      {"LineCents", Header("C4", "100"), {D("5000", "99.99"), D("5000", "0.0100000000000001")},
       "invalid_line_val", "0.0100000000000001"},
  };
}

TEST_P(PlinvifTest, HeaderAndDetailChecks) {
  for (const HeaderCase& c : HeaderCases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = {H(c.header)};
    lines.insert(lines.end(), c.details.begin(), c.details.end());
    const fs::path log = Dir() / "import/plinv/plinvif.log";
    fs::remove(log);
    Input(std::string(c.name).substr(0, 10) + ".TXT", lines);
    ASSERT_EQ(Run({"pl:plinvif", std::string(c.name).substr(0, 10) + ".TXT"}), 0) << stderr_;
    const std::string text = Log();
    if (c.message[0] == '\0') {
      EXPECT_NE(text.find(Msg("invoice_created")), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find(Msg(c.message, c.arg)), std::string::npos) << text;
      // One refusal (a date outside the calendar may also be outside the
      // posting range), nothing created, nothing of the document written.
      if (std::string(c.message) != "post_period_error") {
        EXPECT_NE(text.find("Errors            :    1"), std::string::npos) << text;
      }
      EXPECT_EQ(text.find(Msg("invoice_created")), std::string::npos) << text;
    }
  }
  // Only the accepted document has pages.
  std::vector<std::string> keys = Keys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], "PI0001SUPP01  A1        /001");
}

TEST_P(PlinvifTest, ZeroDecimalValuesRefuseADecimal) {
  // Documents in a currency without decimals (here the base currency with
  // LOCALDEC 0): two decimals pass the first check, the second names "00".
  ASSERT_EQ(fw::syskey_write("LOCALDEC", "0"), 0);
  Input("DEC.TXT", {H(Header("Z1", "100.5")), D("5000", "100.5"), H(Header("Z2", "100")),
                    D("5000", "100")});
  ASSERT_EQ(Run({"pl:plinvif", "DEC.TXT"}), 0) << stderr_;
  EXPECT_NE(Log().find(Msg("invalid_inv_val_dp", "00")), std::string::npos) << Log();
  EXPECT_EQ(Keys(), std::vector<std::string>{"PI0001SUPP01  Z2        /001"});
}

TEST_P(PlinvifTest, TwentyFiveLinesMakeThreePages) {
  std::vector<std::string> lines = {H(Header("BIG", "25.00"))};
  for (int i = 0; i < 25; ++i) lines.push_back(D("5000", "1.00"));
  Input("BIG.TXT", lines);
  ASSERT_EQ(Run({"pl:plinvif", "BIG.TXT"}), 0) << stderr_;
  std::vector<std::string> pages = Pages();
  ASSERT_EQ(pages.size(), 3u) << Log();
  const int filled[] = {10, 10, 5};
  int seq = 0;
  for (int p = 0; p < 3; ++p) {
    const std::string& page = pages[p];
    EXPECT_EQ(page.substr(0, 28), "PI0001SUPP01  BIG       /00" + std::to_string(p + 1));
    EXPECT_EQ(Int(page, kLineCount), 25);
    EXPECT_EQ(Value(page, kValue), 25.0);
    for (int n = 0; n < kSlots; ++n) {
      if (n < filled[p]) {
        EXPECT_EQ(Int(page, kLineSeq + 4 * n), ++seq);
        EXPECT_EQ(Value(page, kLineValues + 8 * n), 1.0);
      } else {
        EXPECT_EQ(Int(page, kLineSeq + 4 * n), 0);
        EXPECT_EQ(Text(page, kCodes + 18 * n, 18), "");
      }
    }
  }
  EXPECT_EQ(seq, 25);
}

TEST_P(PlinvifTest, AFailedLineOnTheThirdPageRemovesTheWrittenPages) {
  std::vector<std::string> lines = {H(Header("BAD", "25.00"))};
  for (int i = 0; i < 24; ++i) lines.push_back(D("5000", "1.00"));
  lines.push_back(D("5000", "1.00", "Q"));
  Input("BAD.TXT", lines);
  ASSERT_EQ(Run({"pl:plinvif", "BAD.TXT"}), 0) << stderr_;
  EXPECT_TRUE(Pages().empty());
  EXPECT_NE(Log().find(Msg("invalid_vat_code", "Q")), std::string::npos);
  EXPECT_NE(Log().find("Invoices created  :    0"), std::string::npos) << Log();
}

TEST_P(PlinvifTest, DueDatesOurReferencesAndPageFields) {
  // SUPP01 has terms E030: the 15th of December gives the 30th of January.
  Hdr e = Header("E1", "120.00");
  e.date = "15/12/25";
  Hdr credit = Header("C1", "-30.00");
  credit.date = "20/12/25";
  Hdr given = Header("G1", "10.00");
  given.due = "28/02/26";
  Hdr discount = Header("S1", "50.00");
  discount.discount = "5";
  Input("DUE.TXT", {H(e), D("5000", "100.00"), D("2200", "20.00", "S", "V"), H(credit),
                    D("5000", "-30.00"), H(given), D("5000", "10.00"), H(discount),
                    D("5000", "50.00")});
  ASSERT_EQ(Run({"pl:plinvif", "DUE.TXT"}), 0) << stderr_;
  std::vector<std::string> pages = Pages();
  ASSERT_EQ(pages.size(), 4u) << Log();
  // Key order: C1, E1, G1, S1.
  EXPECT_EQ(Text(pages[1], kDueDate, 10), "30/01/26");
  EXPECT_EQ(Text(pages[0], kDueDate, 10), "20/12/25") << "a credit note is due on its date";
  EXPECT_EQ(Text(pages[2], kDueDate, 10), "28/02/26");
  // Invoices count PLLASTOURI on, credit notes PLLASTOURC.
  EXPECT_EQ(Text(pages[1], kOurRef, 10), "PI000001");
  EXPECT_EQ(Text(pages[0], kOurRef, 10), "PC000001");
  EXPECT_EQ(Text(pages[2], kOurRef, 10), "PI000002");
  EXPECT_STREQ(Key("PLLASTOURI").c_str(), "PI000003");
  // The settlement date defaults to the invoice date when a discount is given.
  EXPECT_EQ(Text(pages[3], kSettDate, 10), "05/01/26");
  EXPECT_EQ(Value(pages[3], kDiscount), 5.0);
  EXPECT_EQ(Text(pages[1], kSuppName, 34), "Acme Office Supplies");
  EXPECT_EQ(Text(pages[1], kPostingInd, 2), "N");
  EXPECT_EQ(Text(pages[1], kPeriod, 3), "01");
  EXPECT_EQ(Text(pages[1], kYear, 5), "2026");
  EXPECT_EQ(Text(pages[1], kLineTypes + 2, 2), "V");
  EXPECT_EQ(Value(pages[1], kBaseValue), 120.0);
}

// The run takes our-reference numbers from their counter a block at a time;
// the documents get the numbers one step each would give them, and the
// counter ends at the last one given, also where the numbers wrap round and
// where the run needs more than one block. (Each case has numbers of its
// own: a number in use is passed over.)
TEST_P(PlinvifTest, OurReferencesTakenAheadLeaveTheCounterAtTheLastOneGiven) {
  struct Case {
    const char* start;
    int invoices;
    const char* first;
    const char* last;
  };
  const Case cases[] = {{"PI000041", 2, "PI000042", "PI000043"},
                        {"PI999998", 3, "PI999999", "PI000001"},
                        {"PI000200", 101, "PI000201", "PI000301"},
                        {"PI000400", 100, "PI000401", "PI000500"}};
  int run = 0;
  for (const Case& c : cases) {
    ++run;
    ASSERT_EQ(fw::syskey_write("PLLASTOURI", c.start), 0);
    const std::string prefix = "R" + std::to_string(run) + "N";
    std::vector<std::string> lines;
    for (int n = 1; n <= c.invoices; ++n) {
      lines.push_back(H(Header(prefix + std::to_string(n), "10.00")));
      lines.push_back(D("5000", "10.00"));
    }
    const std::string file = "REF" + std::to_string(run) + ".TXT";
    Input(file, lines);
    ASSERT_EQ(Run({"pl:plinvif", file}), 0) << stderr_;
    std::vector<std::string> refs;
    for (const std::string& page : Pages()) {
      // The invoice number follows the batch and the supplier in the key.
      if (page.compare(14, prefix.size(), prefix) == 0) refs.push_back(Text(page, kOurRef, 10));
    }
    ASSERT_EQ(refs.size(), static_cast<size_t>(c.invoices)) << c.start << "\n" << Log();
    std::sort(refs.begin(), refs.end());
    std::vector<std::string> wanted;
    std::string number = c.first;
    for (int n = 0; n < c.invoices; ++n) {
      wanted.push_back(number);
      // The next of six digits after "PI", round from 999999 to 000000.
      const int next = (std::stoi(number.substr(2)) + 1) % 1000000;
      char text[16];
      std::snprintf(text, sizeof text, "PI%06d", next);
      number = text;
    }
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(refs, wanted) << c.start;
    EXPECT_EQ(Key("PLLASTOURI"), c.last) << c.start;
  }
}

TEST_P(PlinvifTest, BatchNumbersFromTheCounterPassOverUsedOnes) {
  ASSERT_EQ(fw::syskey_write("PLIMPBATNO", "NO"), 0);
  ASSERT_EQ(fw::syskey_write("PLLASTINV", "9999"), 0);
  Input("B1.TXT", {H(Header("N1", "10")), D("5000", "10")});
  ASSERT_EQ(Run({"pl:plinvif", "B1.TXT", "77"}), 0) << stderr_;
  ASSERT_EQ(Keys(), std::vector<std::string>{"PI0001SUPP01  N1        /001"});
  EXPECT_EQ(Key("PLLASTINV"), "0001");
  // 0002 is taken: the next run passes over it.
  ASSERT_EQ(fw::syskey_write("PLLASTINV", "0000"), 0);
  Input("B2.TXT", {H(Header("N2", "10")), D("5000", "10")});
  ASSERT_EQ(Run({"pl:plinvif", "B2.TXT"}), 0) << stderr_;
  EXPECT_EQ(Keys().back(), "PI0002SUPP01  N2        /001");
}

TEST_P(PlinvifTest, TheSameInvoiceTwiceInOneRunIsRefusedWithItsMessage) {
  ASSERT_EQ(fw::syskey_write("PLIMPDETAN", "YES"), 0);
  std::vector<std::string> lines = {H(Header("DUP", "12.00"))};
  for (int i = 0; i < 12; ++i) lines.push_back(D("5000", "1.00", "S", "G", "L", "AA        BB"));
  lines.push_back(H(Header("DUP", "1.00")));
  lines.push_back(D("5000", "1.00", "S", "G", "L", "CC"));
  Input("DUP.TXT", lines);
  ASSERT_EQ(Run({"pl:plinvif", "DUP.TXT"}), 0) << stderr_;
  EXPECT_NE(Log().find(Msg("inv_in_this_batch")), std::string::npos) << Log();
  EXPECT_EQ(Pages().size(), 2u);
  // Analysis rows of the accepted document: lines 0-11.
  int h = fw::dbi_open("plfiles/planal.m", fw::kOpenRead);
  ASSERT_GE(h, 0);
  char key[64] = {};
  char row[58];
  std::vector<std::string> rows;
  for (int mode = fw::kReadFirst; fw::dbi_read(h, mode, key, 1, 0, row, sizeof row);
       mode = fw::kReadNext) {
    rows.push_back(std::string(row, 24) + "|" + std::string(row + 25));
  }
  fw::dbi_close(h);
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0], "SUPP01    DUP          0|AA");
  EXPECT_EQ(rows[11], "SUPP01    DUP         11|AA");
}

TEST_P(PlinvifTest, ALineTooLongIsRefusedWholeWithItsDocument) {
  std::string long_line = D("5000", "5.00") + std::string(600, ' ') + "X";
  Input("LONG.TXT",
        {H(Header("L1", "10.00")), D("5000", "5.00"), long_line, H(Header("L2", "5.00")),
         D("5000", "5.00")});
  ASSERT_EQ(Run({"pl:plinvif", "LONG.TXT"}), 0) << stderr_;
  const std::string text = Log();
  EXPECT_NE(text.find(Msg("line_too_long", "511")), std::string::npos) << text;
  EXPECT_EQ(text.find(Msg("invalid_line_type", " ")), std::string::npos) << text;
  EXPECT_EQ(text.find(Msg("invalid_line_type", "X")), std::string::npos) << text;
  EXPECT_EQ(Keys(), std::vector<std::string>{"PI0001SUPP01  L2        /001"});
}

TEST_P(PlinvifTest, CommaSeparatedFilesAndTheDefaultSupplier) {
  ASSERT_EQ(fw::syskey_write("PLSDEFAULT", "SUPP02"), 0);
  Input("CSV.TXT", {"H,0003,NEWSUPP,\"INV,7\",,05/01/26,,30.00,,,05/01/26",
                    "D,5000,Goods,S,G,,,30.00"});
  ASSERT_EQ(Run({"pl:plinvif", "CSV.TXT", "", "n", "c"}), 0) << stderr_;
  EXPECT_EQ(Keys(), std::vector<std::string>{"PI0003SUPP02  INV,7     /001"}) << Log();
}

TEST_P(PlinvifTest, PostingLeavesOpenItemsAndRaisesTheSupplierBalance) {
  Input("P1.TXT", {H(Header("P1", "10")), D("5000", "10"), H(Header("P2", "-4")),
                   D("5000", "-4")});
  ASSERT_EQ(Run({"pl:plinvif", "P1.TXT", "", "y"}), 0) << stderr_;
  for (auto& page : Pages()) EXPECT_EQ(page[plinvrow::kPostingInd], 'Y') << page.substr(0, 28);
  auto items = cbtest::TableRows("plfiles/plitem.m", plitemrow::kRowLength);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].substr(0, 18), "SUPP01  P1        ");
  EXPECT_EQ(std::string(items[0].data() + plitemrow::kType), "INV");
  EXPECT_EQ(std::string(items[1].data() + plitemrow::kType), "CRN");
  EXPECT_DOUBLE_EQ(Value(items[0], plitemrow::kOsTrans), -10);
  EXPECT_DOUBLE_EQ(Value(items[1], plitemrow::kOsTrans), 4);
  double balance = 0;
  for (auto& s : cbtest::TableRows("plfiles/plsupp.m", plsupp::kRowLength)) {
    if (s.compare(0, 6, "SUPP01") == 0) balance = Value(s, plsuppbal::kBalance1);
  }
  EXPECT_DOUBLE_EQ(balance, -6);  // the net amounts, in the open items' sign
  EXPECT_EQ(std::string(fw::syskey("PLINVPOST", 1)), "YES");

}

TEST_P(PlinvifTest, CalculatedVatReplacesTheVatLinesAndTakesTheLinesTotal) {
  ASSERT_EQ(fw::syskey_write("PLICALCVAT", "YES"), 0);
  Load("cevat.m", "code,descr,rate,ledger,nl_account\nS20,Standard,20,I,2200\nR05,Reduced,5,I,2210\n");
  Input("VAT.TXT", {H(Header("V1", "120.00")), D("5000", "100.00", "S20"), D("5001", "33.33", "R05"),
                    D("5002", "0.02", "S20"), D("5003", "0.02", "S20"), D("2200", "20.00", "S", "V"),
                    D("", "999", "", "V")});
  ASSERT_EQ(Run({"pl:plinvif", "VAT.TXT"}), 0) << stderr_;
  std::vector<std::string> pages = Pages();
  ASSERT_EQ(pages.size(), 1u) << Log();
  // The file's VAT lines are neither checked nor kept and the value is not
  // compared: one VAT line per code, in the order the codes first appear,
  // each the rounded sum of its goods lines' VAT (20.008, not 20.00 + 0.00
  // + 0.00, and 1.6665), and the document takes the total of its lines.
  EXPECT_EQ(Text(pages[0], kLineTypes + 8, 2), "V");
  EXPECT_EQ(Text(pages[0], kVatCodes + 16, 4), "S20");
  EXPECT_EQ(Text(pages[0], kCodes + 18 * 4, 18), "2200");
  EXPECT_EQ(Value(pages[0], kLineValues + 32), 20.01);
  EXPECT_EQ(Text(pages[0], kLineTypes + 10, 2), "V");
  EXPECT_EQ(Text(pages[0], kVatCodes + 20, 4), "R05");
  EXPECT_EQ(Text(pages[0], kCodes + 18 * 5, 18), "2210");
  EXPECT_EQ(Value(pages[0], kLineValues + 40), 1.67);
  EXPECT_EQ(Text(pages[0], kLineTypes + 12, 2), "");
  EXPECT_NEAR(Value(pages[0], kValue), 155.05, 1e-9);
  EXPECT_NE(Log().find("Errors            :    0"), std::string::npos) << Log();
  EXPECT_FALSE(fs::exists(Dir() / "PI0001.tmp"));
}

// A run reads each VAT code once: every line of a code takes that code's
// row (a VAT line without a nominal code takes the code's account from it),
// whichever document and place it comes in, and every line of a code that
// is not there refuses its document.
TEST_P(PlinvifTest, EachLineOfAVatCodeTakesThatCodesRowWhereverItComes) {
  ASSERT_EQ(fw::syskey_write("NL_INSTAL", "YES"), 0);
  ASSERT_EQ(fw::syskey_write("NLCODESTR", "4"), 0);
  Load("nlmast",
       "nominal_code,description,summarise\n5000,Purchases,N\n5999,Suspense,N\n2200,VAT,N\n"
       "2210,VAT low,N\n");
  Load("cevat.m", "code,descr,rate,ledger,nl_account\nS20,Standard,20,I,2200\nR05,Reduced,5,I,2210\n");
  Input("VC.TXT", {H(Header("V1", "125.00")), D("5000", "100.00", "S20"), D("", "20.00", "S20", "V"),
                   D("", "5.00", "R05", "V"), H(Header("V2", "100.00")), D("5000", "100.00", "Q9"),
                   H(Header("V3", "125.00")), D("5000", "100.00", "R05"), D("", "5.00", "R05", "V"),
                   D("", "20.00", "S20", "V"), H(Header("V4", "10.00")), D("5000", "10.00", "S20"),
                   D("", "0.00", "Q9", "V")});
  ASSERT_EQ(Run({"pl:plinvif", "VC.TXT"}), 0) << stderr_;
  const std::vector<std::string> pages = Pages();
  ASSERT_EQ(pages.size(), 2u) << Log();
  EXPECT_EQ(Text(pages[0], kInvoice, 10), "V1");
  EXPECT_EQ(Text(pages[1], kInvoice, 10), "V3");
  const std::vector<std::vector<const char*>> codes = {{"5000", "2200", "2210"},
                                                       {"5000", "2210", "2200"}};
  for (size_t p = 0; p < codes.size(); ++p) {
    for (size_t l = 0; l < codes[p].size(); ++l) {
      EXPECT_EQ(Text(pages[p], kCodes + static_cast<int>(18 * l), 18), codes[p][l]) << p << l;
    }
  }
  const std::string log = Log();
  const std::string refusal = Msg("invalid_vat_code", "Q9");
  const size_t first = log.find(refusal);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(refusal, first + 1), std::string::npos) << "both documents of Q9\n" << log;
}

TEST_P(PlinvifTest, LineHooksReadRewriteAndWriteTheVatWorkTable) {
  const char* path = "work/hooks.t";
  fw::dbi_create(path, 0, kPliVatRowLength, -1, 1, 0, kPageKeyLength, 0, 0);
  int h = fw::dbi_open(path, fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  std::vector<char> row(kPliVatRowLength, '\0');
  std::memcpy(row.data(), "PI0001SUPP01  INV1      /001", kPageKeyLength);
  std::snprintf(row.data() + kSuppName, 34, "Acme");
  std::snprintf(row.data() + kCodes, 18, "5000");
  const double value = 100;
  std::memcpy(row.data() + kLineValues, &value, sizeof value);
  ASSERT_TRUE(fw::dbi_write(h, row.data(), kPliVatRowLength));

  PliLineRecord r{};
  char key[64] = {};
  fw::dbi_read(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
  ASSERT_EQ(pli_line_next(h, &r), 1);
  EXPECT_STREQ(r.page_key, "PI0001SUPP01  INV1      /001");
  EXPECT_STREQ(r.codes[0], "5000");
  EXPECT_EQ(r.values[0], 100.0);
  EXPECT_EQ(pli_line_next(h, &r), 0);

  // A changed value is rewritten; a line written after the page as pattern
  // carries the page's header fields.
  r.values[0] = 80;
  r.values[1] = 20;
  std::snprintf(r.types[1], 2, "V");
  ASSERT_EQ(pli_line_rewrite(h, &r), 1);
  PliLineRecord second = r;
  pli_line_key_make(second.page_key, "PI0001SUPP01  INV1      ", 2);
  ASSERT_EQ(pli_line_write(h, &second, "PI0001SUPP01  INV1      /001"), 1);
  std::vector<std::string> rows;
  char k2[64] = {};
  for (int mode = fw::kReadFirst; fw::dbi_read(h, mode, k2, 1, 0, row.data(), kPliVatRowLength);
       mode = fw::kReadNext) {
    rows.emplace_back(row.data(), kPliVatRowLength);
  }
  fw::dbi_close(h);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Value(rows[0], kLineValues), 80.0);
  EXPECT_EQ(Text(rows[0], kLineTypes + 2, 2), "V");
  EXPECT_EQ(rows[1].substr(0, 28), "PI0001SUPP01  INV1      /002");
  EXPECT_EQ(Text(rows[1], kSuppName, 34), "Acme");
}

TEST_P(PlinvifTest, LongTextsDocumentTextsAndProjectRows) {
  ASSERT_EQ(fw::syskey_write("PLIMPLGTXT", "YES"), 0);
  ASSERT_EQ(fw::syskey_write("PLINVTEXT", "YES"), 0);
  ASSERT_EQ(fw::syskey_write("PR_INSTAL", "YES"), 0);
  setenv("TALLYPORT_FEATURES", "DA0904", 1);
  fw::reset_settings();
  company().MakeCurrent();
  std::string header = H(Header("T1", "12.00"));
  header.resize(169, ' ');
  header += "First text line               Second" + std::string(24, ' ') + std::string(90, ' ') +
            "Sixth text line";
  std::vector<std::string> lines = {header};
  for (int i = 1; i <= 12; ++i) {
    std::string d = D("5000", "1.00");
    d.resize(131, ' ');
    lines.push_back(d + "Long text " + std::to_string(i));
  }
  Input("TXT.TXT", lines);
  const int status = Run({"pl:plinvif", "TXT.TXT"});
  unsetenv("TALLYPORT_FEATURES");
  fw::reset_settings();
  company().MakeCurrent();
  ASSERT_EQ(status, 0) << stderr_;
  ASSERT_EQ(Pages().size(), 2u) << Log();

  auto rows = [](const char* path, int length) {
    std::vector<std::string> out;
    int h = fw::dbi_open(path, fw::kOpenRead);
    char key[64] = {};
    std::vector<char> row(length);
    for (int mode = fw::kReadFirst; h >= 0 && fw::dbi_read(h, mode, key, 1, 0, row.data(), length);
         mode = fw::kReadNext) {
      out.emplace_back(row.data(), length);
    }
    if (h >= 0) fw::dbi_close(h);
    return out;
  };
  // Long texts: one row per page, the second holding lines 11 and 12.
  std::vector<std::string> texts = rows("plfiles/plinvlg.m", 1913);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(Text(texts[0], 1393, 52), "Long text 1");
  EXPECT_EQ(Text(texts[0], 1393 + 52 * 9, 52), "Long text 10");
  EXPECT_EQ(Text(texts[1], 0, 28), "PI0001SUPP01  T1        /002");
  EXPECT_EQ(Text(texts[1], 1393, 52), "Long text 11");
  EXPECT_EQ(Text(texts[1], 1393 + 52, 52), "Long text 12");
  EXPECT_EQ(Text(texts[1], 1393 + 104, 52), "");
  // The document's texts: one row, written once.
  std::vector<std::string> doc = rows("plfiles/plitemext.m", 382);
  ASSERT_EQ(doc.size(), 1u);
  EXPECT_EQ(doc[0].substr(0, 18), "SUPP01  T1        ");
  EXPECT_EQ(Text(doc[0], 62, 31), "First text line");
  EXPECT_EQ(Text(doc[0], 94, 31), "Second");
  EXPECT_EQ(Text(doc[0], 20, 31), "Sixth text line");
  // Project rows: one per page of the batch.
  std::vector<std::string> projects = rows("plfiles/prpi.m", 559);
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(Text(projects[1], 0, 28), "PI0001SUPP01  T1        /002");
}

TEST_P(PlinvifTest, OpenItemsRefuseTheInvoiceAndTakeTheirOurReferences) {
  // SUPP01 has an open item OPEN1; another supplier's item holds our
  // reference PI000001, which the counter passes over.
  Load("plitem.m", "supplier,item_ref,our_ref\nSUPP01,OPEN1,PX000009\nSUPP02,OTHER,PI000001\n");
  Input("OI.TXT", {H(Header("OPEN1", "10")), D("5000", "10"), H(Header("NEW1", "10")),
                   D("5000", "10")});
  ASSERT_EQ(Run({"pl:plinvif", "OI.TXT"}), 0) << stderr_;
  EXPECT_NE(Log().find(Msg("open_item_exists")), std::string::npos) << Log();
  std::vector<std::string> pages = Pages();
  ASSERT_EQ(pages.size(), 1u) << Log();
  EXPECT_EQ(pages[0].substr(0, 28), "PI0001SUPP01  NEW1      /001");
  EXPECT_EQ(Text(pages[0], kOurRef, 10), "PI000002");
  // The same invoice number of another supplier is no open item of SUPP02.
  Hdr other = Header("OPEN1", "10");
  other.supplier = "SUPP02";
  Input("OI2.TXT", {H(other), D("5000", "10")});
  ASSERT_EQ(Run({"pl:plinvif", "OI2.TXT"}), 0) << stderr_;
  EXPECT_EQ(Keys().back(), "PI0001SUPP02  OPEN1     /001") << Log();
}

TEST_P(PlinvifTest, RetentionAndVatRegisterFieldsWithTheRegisterSwitch) {
  setenv("TALLYPORT_FEATURES", "DA0370", 1);
  features_reset_caches();
  // A register of type "C" linked to the normal register N01; RZZ is no
  // register; SUPP03 has no extension row (no register: type "N").
  Load("ceregs.m", "register,description,reg_type,normal_reg\nRC1,Reverse charge,C,N01\n"
                   "N01,Normal,N,\n");
  Load("plsuppg.m",
       "base_key,retention_code,vat_register\n\"SUPP01  \",R10,RC1\n\"SUPP02  \",R20,RZZ\n");
  Hdr two = Header("RG2", "10");
  two.supplier = "SUPP02";
  Hdr three = Header("RG3", "10");
  three.supplier = "SUPP03";
  Input("RG.TXT", {H(Header("RG1", "10")), D("5000", "10"), H(two), D("5000", "10"), H(three),
                   D("5000", "10")});
  const int status = Run({"pl:plinvif", "RG.TXT"});
  unsetenv("TALLYPORT_FEATURES");
  features_reset_caches();
  ASSERT_EQ(status, 0) << stderr_;
  // The pages' extension rows in plinvg.m, in key order of the pages.
  std::vector<std::string> ext = cbtest::TableRows("plfiles/plinvg.m", 362);
  ASSERT_EQ(ext.size(), 3u) << Log();
  struct Want {
    const char* key;
    const char* retention;
    const char* reg;
    const char* normal;
    const char* type;
  };
  const Want want[] = {{"PI0001SUPP01  RG1       /001", "R10", "RC1", "N01", "C"},
                       {"PI0001SUPP02  RG2       /001", "R20", "RZZ", "", ""},
                       {"PI0001SUPP03  RG3       /001", "", "", "", "N"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].key);
    EXPECT_EQ(Text(ext[i], 0, 30), want[i].key);
    EXPECT_EQ(Text(ext[i], 30, 4), want[i].retention);
    EXPECT_EQ(Text(ext[i], 184, 4), want[i].reg);
    EXPECT_EQ(Text(ext[i], 188, 4), want[i].normal);
    EXPECT_EQ(Text(ext[i], 192, 2), want[i].type);
  }
}

TEST_P(PlinvifTest, ACodedDocumentKeepsTheExtensionRowsOfItsPages) {
  setenv("TALLYPORT_FEATURES", "DA0370", 1);
  features_reset_caches();
  Load("ceregs.m", "register,description,reg_type,normal_reg\nRC1,Reverse charge,C,N01\n"
                   "N01,Normal,N,\n");
  Load("plsuppg.m", "base_key,retention_code,vat_register\n\"SUPP01  \",R10,RC1\n");
  Hdr reg = Header("R1", "30.00");
  reg.reg = "r";
  Input("REG.TXT", {H(reg), D("5000", "10.00"), D("5000", "20.00")});
  int status = Run({"pl:plinvif", "REG.TXT"});
  ASSERT_EQ(status, 0) << stderr_;
  ASSERT_EQ(cbtest::TableRows("plfiles/plinvg.m", 362).size(), 1u) << Log();
  Hdr coded = Header("R1", "30.00");
  coded.reg = "c";
  std::vector<std::string> lines = {H(coded)};
  for (int i = 0; i < 10; ++i) lines.push_back(D("6000", "2.00"));
  // Refused on its second page, after the first was written: the registered
  // document stays as it was, its extension row with it.
  cbtest::WriteFile(Dir() / "import/plinv/BAD.TXT", pltest::Lines(lines) + D("6000", "1x") + "\n");
  status = Run({"pl:plinvif", "BAD.TXT"});
  ASSERT_EQ(status, 0) << stderr_;
  std::vector<std::string> ext = cbtest::TableRows("plfiles/plinvg.m", 362);
  ASSERT_EQ(ext.size(), 1u) << Log();
  EXPECT_EQ(Text(ext[0], 30, 4), "R10");
  EXPECT_EQ(Value(Pages()[0], kLineValues + 8), 20.0) << "the registered lines stay";
  // The coded document replaces it, live, with two pages.
  lines.push_back(D("6000", "10.00"));
  Input("COD.TXT", lines);
  status = Run({"pl:plinvif", "COD.TXT"});
  unsetenv("TALLYPORT_FEATURES");
  features_reset_caches();
  ASSERT_EQ(status, 0) << stderr_;
  ASSERT_NE(Log().find(Msg("invoice_coded")), std::string::npos) << Log();
  ASSERT_EQ(Keys(), (std::vector<std::string>{"PI0001SUPP01  R1        /001",
                                              "PI0001SUPP01  R1        /002"}));
  ext = cbtest::TableRows("plfiles/plinvg.m", 362);
  ASSERT_EQ(ext.size(), 2u) << Log();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Text(ext[i], 0, 30), Keys()[i]);
    EXPECT_EQ(Text(ext[i], 30, 4), "R10");
    EXPECT_EQ(Text(ext[i], 184, 4), "RC1");
    EXPECT_EQ(Text(ext[i], 192, 2), "C");
  }
}

TEST_P(PlinvifTest, AConvertedTrialCountsEachDocumentOnceWhateverItsPages) {
  // 1001 lines: pages 001 to 101; page 101 is no document of its own.
  std::vector<std::string> lines = {H(Header("BIG", "1001.00"))};
  for (int i = 0; i < 1001; ++i) lines.push_back(D("5000", "1.00"));
  lines.push_back(H(Header("SMALL", "5.00")));
  lines.push_back(D("5000", "5.00"));
  Input("BIG.TXT", lines);
  ASSERT_EQ(RunAttended("<TAB>\nBIG*\n<TAB>\nn\ny\n<F9>\n<F9>\n"), 0) << stderr_;
  ASSERT_EQ(Pages().size(), 102u) << RunLog();
  EXPECT_NE(RunLog().find("documents created 2,"), std::string::npos) << RunLog();
}

TEST_P(PlinvifTest, TheTotalsCarryTheRunTotal) {
  Input("T1.TXT", {H(Header("T1", "120.50")), D("5000", "120.50")});
  Input("T2.TXT", {H(Header("T2", "-20.25")), D("5000", "-20.25"), H(Header("T3", "bad")),
                   D("5000", "1")});
  ASSERT_EQ(Run({"pl:plinvif", "T*"}), 0) << stderr_;
  // Refused documents add nothing: 120.50 - 20.25.
  EXPECT_NE(RunLog().find("total_value=100.25"), std::string::npos) << RunLog();
}

TEST_P(PlinvifTest, AConvertedTrialWritesItsAnalysisRowsAndReplacesOlderPages) {
  // A registered document of two lines, live in plinv.m.
  Hdr reg = Header("R1", "30.00");
  reg.reg = "r";
  Input("REG.TXT", {H(reg), D("5000", "10.00"), D("5000", "20.00")});
  ASSERT_EQ(Run({"pl:plinvif", "REG.TXT"}), 0) << stderr_;
  ASSERT_EQ(Pages().size(), 1u) << Log();
  ASSERT_EQ(fw::syskey_write("PLIMPDETAN", "YES"), 0);
  // The trial codes it with one line and brings an ordinary document with
  // line analysis codes.
  Hdr coded = Header("R1", "30.00");
  coded.reg = "c";
  Input("TRI.TXT", {H(coded), D("6000", "30.00"), H(Header("A1", "5.00")),
                    D("5000", "2.00", "S", "G", "L", "AA"), D("5000", "3.00", "S", "G", "L", "BB")});
  // Discarded first: nothing of it is written.
  ASSERT_EQ(RunAttended("<TAB>\nTRI*\n<TAB>\nn\ny\n<F9>\n<F1>\n"), 0) << stderr_;
  ASSERT_EQ(Pages().size(), 1u);
  EXPECT_EQ(Text(Pages()[0], kCodes, 18), "5000");
  EXPECT_TRUE(AnalysisRows().empty());
  // Converted.
  ASSERT_EQ(RunAttended("<TAB>\nTRI*\n<TAB>\nn\ny\n<F9>\n<F9>\n"), 0) << stderr_;
  std::vector<std::string> pages = Pages();
  ASSERT_EQ(pages.size(), 2u) << cbtest::ReadFile(Dir() / "keys.txt.transcript") << RunLog();
  EXPECT_EQ(pages[0].substr(0, 28), "PI0001SUPP01  A1        /001");
  EXPECT_EQ(pages[1].substr(0, 28), "PI0001SUPP01  R1        /001");
  EXPECT_EQ(Text(pages[1], kCodes, 18), "6000");
  EXPECT_EQ(Value(pages[1], kLineValues), 30.0);
  EXPECT_EQ(Value(pages[1], kLineValues + 8), 0.0) << "the registered lines are gone";
  // Analysis rows of every converted document (the coded line has none).
  EXPECT_EQ(AnalysisRows(), (std::vector<std::string>{"SUPP01    A1           0|AA",
                                                      "SUPP01    A1           1|BB",
                                                      "SUPP01    R1           0|"}));
}

// With the conversion records of DA0659, a header's local value gives the
// rate of the document in the direction of the pair's operator: lines
// without a local value of their own convert to their share of it, whether
// the operator multiplies or divides.
TEST_P(PlinvifTest, AHeaderLocalValueConvertsTheLinesWhateverTheOperator) {
  setenv("TALLYPORT_FEATURES", "DA0659 DA0848", 1);
  features_reset_caches();
  // Pounds are dollars times 0.8, and Canadian dollars divided by 1.25.
  LoadPoundConversions();
  Load("plsupp.m", "supplier,alpha,name,currency\nSUPPUS,YANK,Yankee Imports,USD\n"
                   "SUPPCA,MAPLE,Maple Imports,CAD\n");
  ASSERT_EQ(fw::syskey_write("PLIMPLOCAL", "YES"), 0);
  std::vector<std::string> lines;
  for (const char* supplier : {"SUPPUS", "SUPPCA"}) {
    Hdr h = Header(std::string("L") + supplier, "120.00");
    h.supplier = supplier;
    std::string header = H(h);
    header.resize(149, ' ');
    header += "100.00";  // the local value, columns 150-169
    lines.insert(lines.end(), {header, D("5000", "60.00"), D("5000", "60.00")});
  }
  Input("LOCAL.TXT", lines);
  ASSERT_EQ(Run({"pl:plinvif", "LOCAL.TXT"}), 0) << stderr_;
  const std::vector<std::string> pages = Pages();
  ASSERT_EQ(pages.size(), 2u) << Log();
  for (const std::string& page : pages) {
    SCOPED_TRACE(Text(page, kSupplier, 8));
    EXPECT_DOUBLE_EQ(Value(page, kLineBase), 50.0);
    EXPECT_DOUBLE_EQ(Value(page, kLineBase + 8), 50.0);
    EXPECT_DOUBLE_EQ(Value(page, kBaseValue), 100.0);
  }
  unsetenv("TALLYPORT_FEATURES");
  features_reset_caches();
}

// A coded document converts its lines with the currency and rates of the
// registered document it completes, never with those of the document read
// before it in the file.
TEST_P(PlinvifTest, ACodedDocumentConvertsWithTheRegisteredDocumentsRates) {
  setenv("TALLYPORT_FEATURES", "DA0659 DA0848", 1);
  features_reset_caches();
  // Pounds are dollars divided by 1.2.
  Load("cecucod.m", "code,description,decimals,language\nGBP,Pound sterling,2,ENG\n"
                    "USD,US dollar,2,ENG\n");
  Load("cecutyp.m", "currency_type,description,frequency\n1,Monthly,P\n");
  Load("cecuop.m", "pair_key,code_a,code_b,currconv\nGBPUSD,GBP,USD,/\n");
  Load("cecupai.m", "pair_key,code_a,code_b,significant_digits,fixed_indicator,sub_denomination\n"
                    "GBPUSD,GBP,USD,5,N,N\n");
  Load("cerate.m", "rate_key,rate\n\"GBP26USD1         01\",1.2\n");
  Load("plsupp.m", "supplier,alpha,name,currency\nSUPPUS,YANK,Yankee Imports,USD\n");
  Hdr reg = Header("R1", "120.00");
  reg.supplier = "SUPPUS";
  reg.reg = "r";
  Input("REG.TXT", {H(reg), D("5000", "120.00")});
  ASSERT_EQ(Run({"pl:plinvif", "REG.TXT"}), 0) << stderr_;
  ASSERT_EQ(Pages().size(), 1u) << Log();
  ASSERT_DOUBLE_EQ(Value(Pages()[0], kLineBase), 100.0);
  // A pound invoice first, then the coding of the dollar invoice.
  Hdr coded = Header("R1", "120.00");
  coded.supplier = "SUPPUS";
  coded.reg = "c";
  Input("COD.TXT", {H(Header("P1", "10.00")), D("5000", "10.00"), H(coded),
                    D("6000", "60.00"), D("6000", "60.00")});
  ASSERT_EQ(Run({"pl:plinvif", "COD.TXT"}), 0) << stderr_;
  unsetenv("TALLYPORT_FEATURES");
  features_reset_caches();
  ASSERT_NE(Log().find(Msg("invoice_coded")), std::string::npos) << Log();
  bool found = false;
  for (const std::string& page : Pages()) {
    if (Text(page, kInvoice, 10) != "R1") continue;
    found = true;
    EXPECT_EQ(Text(page, kCurrency, 4), "USD");
    EXPECT_DOUBLE_EQ(Value(page, kLineBase), 50.0);
    EXPECT_DOUBLE_EQ(Value(page, kLineBase + 8), 50.0);
    EXPECT_DOUBLE_EQ(Value(page, kBaseValue), 100.0);
  }
  EXPECT_TRUE(found) << Log();
}

TEST(PlinvPostPeriod, PeriodTextAndYearFlag) {
  struct Case {
    bool nl;
    const char* nl_period;
    const char* pl_period;
    const char* period;
    const char* flag;
  };
  const Case cases[] = {
      {true, "07", "06", "06", "N"},
      {true, "05", "06", "06", " "},
      {true, "06", "06", "  ", ""},
      {false, "07", "06", "  ", ""},
  };
  for (const Case& c : cases) {
    std::string period, flag;
    plinv_post_period(c.nl, c.nl_period, c.pl_period, &period, &flag);
    EXPECT_EQ(period, c.period) << c.nl_period << " " << c.pl_period;
    EXPECT_EQ(flag, c.flag) << c.nl_period << " " << c.pl_period;
  }
}

TEST(PlinvPageKeys, MakeCopyAndNumber) {
  char key[29];
  pli_line_key_make(key, "PI0001SUPP01  INV1      ", 12);
  EXPECT_STREQ(key, "PI0001SUPP01  INV1      /012");
  char doc[25];
  pli_line_key_copy(key, doc);
  EXPECT_STREQ(doc, "PI0001SUPP01  INV1      ");
  int n = 0;
  EXPECT_EQ(pli_line_key_seq(key, &n), 12);
  EXPECT_EQ(n, 12);
}

// Page keys are "%-24.24s/%03d" of the document key and the page modulo
// 1000, cut at 28 characters.
TEST(PlinvPageKeys, MatchTheirPrintfConversion) {
  const char* documents[] = {"PI0001SUPP01  INV1      ", "PI0001", "",
                             "PI0001SUPP01  INV1      TOO LONG"};
  const int pages[] = {0, 1, 9, 10, 99, 100, 999, 1000, 1001, 12345, -1, -7, -999, -1000};
  for (const char* document : documents) {
    for (const int page : pages) {
      char text[64];
      std::snprintf(text, sizeof text, "%-24.24s/%03d", document, page % 1000);
      const std::string expected(text, 28);
      char key[29];
      pli_line_key_make(key, document, page);
      EXPECT_EQ(std::string(key), expected.c_str()) << "\"" << document << "\" page " << page;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, PlinvifTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
