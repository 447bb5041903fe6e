// The sales-invoice import "sl:slinvif" on both engines: header and detail
// checks, pages of slinv.m, batch numbers, comma-separated fields and
// customer substitution, due dates, calculated VAT, analysis rows, trial
// runs and the posting of the batches written.
#include "programs/slinvif.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/project_validation.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "posting/slitem.h"
#include "programs/pl_test_env.h"
#include "table/accessors.h"

namespace tp {
namespace {

namespace fs = std::filesystem;
using namespace slinvrow;

// Fields of a header line of the fixed layout.
struct Hdr {
  // The defaults give a header the import accepts once its detail lines add up to 100.00, so a
  // test sets just the fields it is about. Customer CUST01 is loaded by the fixture's SetUp, and
  // both dates are 5 January 2026.
  std::string batch = "0042", customer = "CUST01", invoice = "INV1", reference = "";
  std::string date = "05/01/26", due = "", value = "100.00", discount = "", sett = "";
  std::string eff = "05/01/26", analysis_a = "", short_name = "", local = "", subst = "";
};

// Builds the header from blank-filled columns. Each "%-N.Ns" both pads and cuts to N, so a value
// that is too long loses its end instead of pushing later fields out of place. The two empty
// arguments after analysis_a keep the columns of two fields that Hdr does not offer. The widths
// must stay in step with the layout the import reads.
std::string H(const Hdr& h) {
  char line[256];
  std::snprintf(line, sizeof line,
                "H%-4.4s%-8.8s%-10.10s%-10.10s%-8.8s%-8.8s%-20.20s%-20.20s%-8.8s%-8.8s%-10.10s"
                "%-10.10s%-10.10s%-3.3s%-20.20s%-3.3s",
                h.batch.c_str(), h.customer.c_str(), h.invoice.c_str(), h.reference.c_str(),
                h.date.c_str(), h.due.c_str(), h.value.c_str(), h.discount.c_str(), h.sett.c_str(),
                h.eff.c_str(), h.analysis_a.c_str(), "", "", h.short_name.c_str(), h.local.c_str(),
                h.subst.c_str());
  // Trailing blanks go, so a header without the late fields ends early: with nothing after the
  // effective date it is 105 characters long instead of the full 161. The import therefore also
  // gets short lines to read here.
  std::string s = line;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A detail line of the fixed layout; `analysis` fills columns 102-131.
std::string D(const std::string& code, const std::string& value, const std::string& vat = "S",
              const std::string& type = "G", const std::string& desc = "Line",
              const std::string& job = "", const std::string& analysis = "") {
  // The columns before the analysis text add up to 101: 1 for the letter, then 16, 20, 3, 1, 10,
  // 10, 20 and 20. The value starts at offset 61 and the local value, left blank here, at offset
  // 81. The analysis text has no width of its own, so the caller spaces its codes: in "AA
  // BB" the second code starts ten columns after the first.
  char line[256];
  std::snprintf(line, sizeof line,
                "D%-16.16s%-20.20s%-3.3s%-1.1s%-10.10s%-10.10s%-20.20s%-20.20s%s", code.c_str(),
                desc.c_str(), vat.c_str(), type.c_str(), job.c_str(), "", value.c_str(), "",
                analysis.c_str());
  std::string s = line;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A header that differs from the defaults in invoice number and value alone. The value stays text,
// so a test can pass on forms such as "100.001" unchanged.
Hdr Header(const std::string& invoice, const std::string& value) {
  Hdr h;
  h.invoice = invoice;
  h.value = value;
  return h;
}

class SlinvifTest : public pltest::PlImportTest {
 protected:
  // Gives every test the same settings, customers and directories. Tests override single settings
  // afterwards with syskey_write, before they call Run.
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    // A skip in the base SetUp returns from that function only, so without this check the lines
    // below would still run.
    if (IsSkipped()) return;
    // SLPERIOD and SLYEAR name January 2026, the month of the default dates. SLIDEFAULT is the
    // nominal code that replaces an unknown one, and SLIASCSUFF gives the ending of a file moved
    // to the done directory, "_100126" in these tests.
    for (const auto& [k, v] :
         std::vector<std::pair<const char*, const char*>>{{"SLPERIOD", "01"},
                                                          {"SLYEAR", "26"},
                                                          {"SLCURRTYPE", "1"},
                                                          {"SLIFAUDIT", "slinvif.log"},
                                                          {"SLIASCDONE", "import/slinv/done/"},
                                                          {"SLIASCSUFF", "_dmy"},
                                                          {"SLIDEFAULT", "4000"},
                                                          {"SLLASTINV", "0000"}}) {
      ASSERT_EQ(fw::syskey_write(k, v), 0);
    }
    // CUST01 has an analysis code and CUST02 has none. The due-date test relies on AREA1 coming
    // from the customer when the header leaves the field blank.
    Load("slcust",
         "customer,alpha,name,currency,analysis_a\n"
         "CUST01,NORTH,Northern Retail Ltd,,AREA1\n"
         "CUST02,SOUTH,Southern Stores plc,,\n");
    fs::create_directories(Dir() / "import/slinv/done");
  }

  void SlInput(const std::string& name, const std::vector<std::string>& lines) {
    cbtest::WriteFile(Dir() / "import/slinv" / name, pltest::Lines(lines));
  }
  // The rows come in key order, not in the order of import. Tests that use front(), back() or a
  // fixed index depend on this: batch 0001 written last is still the first row.
  std::vector<std::string> Rows() { return cbtest::TableRows("slfiles/slinv.m", kRowLength); }
  // The first 28 characters identify a page: "SI", 4 for the batch, 8 for the customer, 10 for the
  // invoice, then "/" and a three-digit page number, as in "SI0042CUST01  A1        /001".
  std::vector<std::string> RowKeys() {
    std::vector<std::string> keys;
    for (auto& r : Rows()) keys.push_back(r.substr(0, 28));
    return keys;
  }
  std::string SlLog() { return cbtest::ReadFile(Dir() / "import/slinv/slinvif.log"); }
  // Takes the expected text from the message files the program uses, so the tests hold when the
  // wording changes. The application is set first because message ids are looked up within it.
  std::string Msg(const char* id, const char* a = nullptr, const char* b = nullptr) {
    fw::setapp("sl", "invoice_interface");
    return fw::fmsg(id, a, b, nullptr);
  }
  // Reads a setting without its trailing blanks, so that it compares equal to a plain literal such
  // as "0043".
  static std::string Key(const char* name) {
    std::string v = fw::syskey(name, 0);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  }
  // Runs the import with a script of keystrokes, one per line, in place of the command-line
  // arguments. The settings are reset after the variable is set and again after it is removed, and
  // the company is made current after each reset. The status is held back until the reports and
  // the screen are reset too, so the next run starts afresh.
  int RunAttended(const std::string& keys) {
    fs::path keys_file = Dir() / "keys.txt";
    cbtest::WriteFile(keys_file, keys);
    setenv("TALLYPORT_KEYS", keys_file.c_str(), 1);
    fw::reset_settings();
    company().MakeCurrent();
    int status = Run({"sl:slinvif"});
    unsetenv("TALLYPORT_KEYS");
    fw::reset_reports();
    fw::reset_screen();
    fw::reset_settings();
    company().MakeCurrent();
    return status;
  }
};

// One document and the outcome expected of it. The details are complete detail lines, and the
// document is imported from a file of its own.
struct CheckCase {
  const char* name;
  Hdr header;
  std::vector<std::string> details;
  const char* message;  // message id of the log line, "" for an accepted document
  // The value quoted in the message, or nullptr for a message without one. The two amounts of
  // "total_not_equal" do not fit here and are filled in by the test.
  const char* arg;
};

std::vector<CheckCase> CheckCases() {
  // Takes the header by value and returns the changed copy, so each case can be written as a
  // single expression in the table.
  auto with = [](Hdr h, auto change) {
    change(h);
    return h;
  };
  const std::vector<std::string> hundred = {D("4000", "100.00")};
  // Apart from its one intended failure each case is sound, because the test expects exactly one
  // error. A discount must not exceed the value in the direction of its sign: 10 on 5 fails, -10
  // on a credit note of -100 passes, and -10 on an invoice of 100 fails. In "1OO" the last two
  // characters are letters, not zeros.
  return {
      {"Accepted", Header("A1", "100.00"), hundred, "", nullptr},
      {"DiscountAboveValue",
       with(Header("A2", "5"), [](Hdr& h) { h.discount = "10"; }),
       {D("4000", "5")},
       "disc_too_large",
       nullptr},
      {"CreditNoteDiscount",
       with(Header("A3", "-100"), [](Hdr& h) { h.discount = "-10"; }),
       {D("4000", "-100")},
       "",
       nullptr},
      {"NegativeDiscountOnInvoice", with(Header("A4", "100"), [](Hdr& h) { h.discount = "-10"; }),
       hundred, "disc_too_large", nullptr},
      {"OffByOnePenny", Header("A5", "100.00"), {D("4000", "99.99")}, "total_not_equal", nullptr},
      {"UnknownCustomer", with(Header("A6", "100"), [](Hdr& h) { h.customer = "NOBODY"; }), hundred,
       "customer_not_found", nullptr},
      {"BlankInvoiceNumber", Header("", "100"), hundred, "blank_invoice_no", nullptr},
      {"BadInvoiceDate", with(Header("A7", "100"), [](Hdr& h) { h.date = "31/02/26"; }), hundred,
       "invalid_invoice_date", "31/02/26"},
      {"BadSettlementDate",
       with(Header("A8", "100"),
            [](Hdr& h) {
              // A discount of 5 on 100 is itself acceptable, which leaves the settlement date as
              // the single error.
              h.discount = "5";
              h.sett = "99/99/99";
            }),
       hundred, "invalid_sett_date", "99/99/99"},
      {"ThreeDecimals",
       Header("A9", "100.001"),
       {D("4000", "100.001")},
       "invalid_inv_val",
       "100.001"},
      {"BlankVatCode",
       Header("B1", "100"),
       {D("4000", "60"), D("4000", "40", "")},
       "blank_vat_code",
       nullptr},
      {"UnknownVatCode", Header("B2", "100"), {D("4000", "100", "Q")}, "invalid_vat_code", "Q"},
      {"LineValue", Header("B3", "100"), {D("4000", "1OO")}, "invalid_line_val", "1OO"},
  };
}

TEST_P(SlinvifTest, HeaderAndDetailChecks) {
  for (const CheckCase& c : CheckCases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = {H(c.header)};
    lines.insert(lines.end(), c.details.begin(), c.details.end());
    // The log is removed before each case, so the counts and messages found below belong to this
    // case alone.
    fs::remove(Dir() / "import/slinv/slinvif.log");
    // The name is cut to ten characters, and the cases must still differ within them, since the
    // check for the moved file goes by name. "BlankInvoiceNumber" and "BlankVatCode" become
    // "BlankInvoi" and "BlankVatCo".
    const std::string file = std::string(c.name).substr(0, 10) + ".TXT";
    SlInput(file, lines);
    ASSERT_EQ(Run({"sl:slinvif", file}), 0) << stderr_;
    const std::string text = SlLog();
    if (c.message[0] == '\0') {
      EXPECT_NE(text.find(Msg("invoice_created")), std::string::npos) << text;
      EXPECT_NE(text.find("Errors            :    0"), std::string::npos) << text;
    } else {
      std::string expected = Msg(c.message, c.arg);
      // This message quotes the total of the lines and then the header's value, both blank-filled.
      // For OffByOnePenny these are 99.99 and 100.00.
      if (std::string(c.message) == "total_not_equal") {
        expected = Msg(c.message, "99.99               ", "100.00              ");
      }
      EXPECT_NE(text.find(expected), std::string::npos) << text;
      EXPECT_NE(text.find("Errors            :    1"), std::string::npos) << text;
      EXPECT_EQ(text.find(Msg("invoice_created")), std::string::npos) << text;
    }
    // A refused document does not hold its file back: the file is moved to the done directory in
    // both outcomes.
    EXPECT_TRUE(fs::exists(Dir() / "import/slinv/done" / (file + "_100126")));
  }
  // The cases share one table, so after the loop it holds exactly the two accepted documents, A1
  // and the credit note A3.
  EXPECT_EQ(RowKeys(), (std::vector<std::string>{"SI0042CUST01  A1        /001",
                                                 "SI0042CUST01  A3        /001"}));
}

TEST_P(SlinvifTest, LineKindsHeadersWithoutLinesAndFailedHeaders) {
  // A lower-case "h" is no header; a header without lines is refused and
  // named; the lines of a refused header are ignored without a reason.
  Hdr unknown = Header("X2", "10");
  // The unknown customer makes the header of X2 fail, which puts the two lines after it under a
  // refused header.
  unknown.customer = "NOBODY";
  SlInput("KINDS.TXT", {"h0042CUST01  X1", H(Header("X0", "10")), H(unknown), D("4000", "10"),
                        D("4000", "bad"), H(Header("X3", "10")), D("4000", "10")});
  ASSERT_EQ(Run({"sl:slinvif", "KINDS.TXT"}), 0) << stderr_;
  const std::string text = SlLog();
  EXPECT_NE(text.find(Msg("invalid_line_type", "h")), std::string::npos) << text;
  EXPECT_NE(text.find("Lines read        :    7"), std::string::npos) << text;
  EXPECT_NE(text.find("Invoices created  :    1"), std::string::npos) << text;
  EXPECT_NE(text.find("X0            CUST01        " + std::string(Msg("no_detail_lines"))),
            std::string::npos)
      << text;
  // The three errors are the "h" line, X0 without lines, and the unknown customer of X2. The value
  // "bad" under X2 would be a fourth if the lines of a refused header were still checked.
  EXPECT_NE(text.find("Errors            :    3"), std::string::npos) << text;
  EXPECT_EQ(RowKeys(), std::vector<std::string>{"SI0042CUST01  X3        /001"});
  // With SLISKIPHDR the first line of a file goes unread, even a header: its
  // lines then belong to no document.
  ASSERT_EQ(fw::syskey_write("SLISKIPHDR", "YES"), 0);
  fs::remove(Dir() / "import/slinv/slinvif.log");
  SlInput("SKIP.TXT",
          {H(Header("Y1", "10")), D("4000", "10"), H(Header("Y2", "10")), D("4000", "10")});
  ASSERT_EQ(Run({"sl:slinvif", "SKIP.TXT"}), 0) << stderr_;
  // The header of Y1 is the line skipped, so its detail line is passed over without an error and
  // Y2 is the single new row beside X3.
  EXPECT_EQ(RowKeys().back(), "SI0042CUST01  Y2        /001");
  EXPECT_EQ(RowKeys().size(), 2u);
  EXPECT_NE(SlLog().find("Errors            :    0"), std::string::npos) << SlLog();
}

// A document of one page is written once with its totals; one of several
// pages gets them on every page afterwards: both end the same.
// An invoice whose open item exists already is refused, however many
// documents of the run ask, and the others are created.
TEST_P(SlinvifTest, AnInvoiceWithAnOpenItemIsRefused) {
  // The two open items stand for the first and the third document of the file. This shows that a
  // refusal neither stops the run nor keeps a later document from being refused as well.
  for (const char* item : {"OLD1", "OLD2"}) {
    Load("slitem", std::string("customer,item_ref,item_type,open_indicator\nCUST01,") + item +
                       ",INV,O\n");
  }
  SlInput("OPEN.TXT", {H(Header("OLD1", "10")), D("4000", "10"), H(Header("NEW1", "10")),
                       D("4000", "10"), H(Header("OLD2", "10")), D("4000", "10"),
                       H(Header("NEW2", "10")), D("4000", "10")});
  ASSERT_EQ(Run({"sl:slinvif", "OPEN.TXT"}), 0) << stderr_;
  EXPECT_EQ(RowKeys(), (std::vector<std::string>{"SI0042CUST01  NEW1      /001",
                                                 "SI0042CUST01  NEW2      /001"}));
  const std::string log = SlLog();
  size_t refused = 0;
  // Counts the occurrences of the message by searching on from one character past the last hit. A
  // single find would not tell one refusal from two.
  for (size_t at = log.find(Msg("open_item_exists")); at != std::string::npos;
       at = log.find(Msg("open_item_exists"), at + 1)) {
    ++refused;
  }
  EXPECT_EQ(refused, 2u) << log;
  // A second run finds them again.
  SlInput("AGAIN.TXT", {H(Header("OLD1", "10")), D("4000", "10")});
  ASSERT_EQ(Run({"sl:slinvif", "AGAIN.TXT"}), 0) << stderr_;
  EXPECT_EQ(Rows().size(), 2u);
  // The log is not removed between the runs, but the first run reported two errors, so a count of
  // 1 can come only from the second.
  EXPECT_NE(SlLog().find("Errors            :    1"), std::string::npos) << SlLog();
}

// Checks the totals of documents that fill part of a page, run over to a second page, or have a
// single line. A page has ten slots, so the 12 lines of TWO need two pages, and each must carry
// the whole document's value 12.30 and count 12, not its own share.
TEST_P(SlinvifTest, EveryPageCarriesTheDocumentsValueAndLineCount) {
  std::vector<std::string> lines = {H(Header("ONE", "0.60"))};
  // Three lines of 0.10 and one of 0.30 make 0.60. Added as plain doubles they give slightly more
  // than 0.6, so the exact comparison below fails if such a sum is stored unrounded.
  for (int i = 0; i < 4; ++i) lines.push_back(D("4000", i == 3 ? "0.30" : "0.10"));
  lines.push_back(H(Header("TWO", "12.30")));
  for (int i = 0; i < 12; ++i) lines.push_back(D("4000", i == 11 ? "1.30" : "1.00"));
  lines.push_back(H(Header("ALONE", "7.00")));
  lines.push_back(D("4000", "7.00"));
  SlInput("PAGES.TXT", lines);
  ASSERT_EQ(Run({"sl:slinvif", "PAGES.TXT"}), 0) << stderr_;
  struct Expect {
    const char* key;
    double value;
    int count;
  };
  // In key order, which here is alphabetical by invoice, so ALONE comes first although it is the
  // last document of the file.
  const std::vector<Expect> expect = {{"SI0042CUST01  ALONE     /001", 7.0, 1},
                                      {"SI0042CUST01  ONE       /001", 0.6, 4},
                                      {"SI0042CUST01  TWO       /001", 12.3, 12},
                                      {"SI0042CUST01  TWO       /002", 12.3, 12}};
  std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), expect.size()) << SlLog();
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expect[i].key);
    EXPECT_EQ(rows[i].substr(0, 28), expect[i].key);
    EXPECT_EQ(Value(rows[i], kValue), expect[i].value);
    EXPECT_EQ(Value(rows[i], kBaseValue), expect[i].value);
    EXPECT_EQ(Int(rows[i], kLineCount), expect[i].count);
  }
  EXPECT_NE(SlLog().find("Invoices created  :    3"), std::string::npos) << SlLog();
}

TEST_P(SlinvifTest, TwentyFiveLinesMakeThreePagesAndAFailedLineRemovesThemAll) {
  // BIG and BAD both have 25 lines that add up to their header's 25.00. BAD differs only in the
  // VAT code of its last line, which comes after two full pages of good lines, so no page of it
  // may be left behind.
  std::vector<std::string> lines = {H(Header("BIG", "25.00"))};
  for (int i = 0; i < 25; ++i) lines.push_back(D("4000", "1.00"));
  lines.push_back(H(Header("BAD", "25.00")));
  for (int i = 0; i < 24; ++i) lines.push_back(D("4000", "1.00"));
  lines.push_back(D("4000", "1.00", "Q"));
  SlInput("BIG.TXT", lines);
  ASSERT_EQ(Run({"sl:slinvif", "BIG.TXT"}), 0) << stderr_;
  std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 3u) << SlLog();
  const int filled[] = {10, 10, 5};
  // Line numbers run on across the pages: page 2 starts at 11 and page 3 at 21. The counter is
  // therefore kept outside the page loop and must end at 25.
  int seq = 0;
  for (int p = 0; p < 3; ++p) {
    const std::string& row = rows[p];
    EXPECT_EQ(row.substr(0, 28), "SI0042CUST01  BIG       /00" + std::to_string(p + 1));
    EXPECT_EQ(Int(row, kLineCount), 25);
    EXPECT_EQ(Value(row, kValue), 25.0);
    EXPECT_EQ(Text(row, kCustName, 33), "Northern Retail Ltd");
    EXPECT_EQ(row[kPostingInd], 'N');
    // The fields of a slot lie in separate arrays within the row, each with its own step: 4 bytes
    // for the line number, 8 for the value and 18 for the code. Slots past the last line must be
    // zero or blank, as the last five of page 3 are.
    for (int n = 0; n < kSlots; ++n) {
      if (n < filled[p]) {
        EXPECT_EQ(Int(row, kLineSeq + 4 * n), ++seq);
        EXPECT_EQ(Value(row, kLineValues + 8 * n), 1.0);
      } else {
        EXPECT_EQ(Int(row, kLineSeq + 4 * n), 0);
        EXPECT_EQ(Text(row, kCodes + 18 * n, 18), "");
      }
    }
  }
  EXPECT_EQ(seq, 25);
  EXPECT_NE(SlLog().find(Msg("invalid_vat_code", "Q")), std::string::npos);
}

TEST_P(SlinvifTest, BatchNumbersFromTheCounterPassOverUsedOnes) {
  SlInput("B0.TXT", {H(Header("N0", "10")), D("4000", "10")});
  ASSERT_EQ(Run({"sl:slinvif", "B0.TXT"}), 0) << stderr_;  // batch 0042 from the file
  // With SLIMPBATNO set to "NO" the batch number comes from the counter, and neither the 0042 in
  // the header nor the "77" on the command line is used. The counter moves from 41 to 42, finds
  // that batch taken by N0, and goes on to 43.
  ASSERT_EQ(fw::syskey_write("SLIMPBATNO", "NO"), 0);
  ASSERT_EQ(fw::syskey_write("SLLASTINV", "41"), 0);
  SlInput("B1.TXT", {H(Header("N1", "10")), D("4000", "10")});
  ASSERT_EQ(Run({"sl:slinvif", "B1.TXT", "77"}), 0) << stderr_;
  EXPECT_EQ(RowKeys().back(), "SI0043CUST01  N1        /001");
  EXPECT_EQ(Key("SLLASTINV"), "0043");
  // After 9999 the counter starts again at 0001, not 0000. The new batch sorts before 0042 and
  // 0043, so its row is now at the front.
  ASSERT_EQ(fw::syskey_write("SLLASTINV", "9999"), 0);
  SlInput("B2.TXT", {H(Header("N2", "10")), D("4000", "10")});
  ASSERT_EQ(Run({"sl:slinvif", "B2.TXT"}), 0) << stderr_;
  EXPECT_EQ(RowKeys().front(), "SI0001CUST01  N2        /001");
  EXPECT_EQ(Key("SLLASTINV"), "0001");
}

TEST_P(SlinvifTest, CommaSeparatedFieldsAndCustomerSubstitution) {
  // Without local values a header has 16 fields, the last the substitution
  // code; the key "SLICUST" + "X1 " names the customer that replaces CUST01.
  ASSERT_EQ(fw::syskey_write("SLICUSTX1", "CUST02"), 0);
  // INV1 ends in the substitution code X1 and INV2 leaves that field empty, so only the first
  // changes customer. The final "c" argument of Run selects the comma-separated form.
  SlInput("C1.TXT",
          {"H,0042,CUST01,INV1,REF1,05/01/26,,30.00,,,05/01/26,,,,,X1",
           "D,4000,\"Goods, boxed and labelled\",S,G,,,30.00,99.00",
           "H,0042,CUST01,INV2,,05/01/26,,12.00,,,05/01/26,,,,,", "D,4000,Goods,S,G,,,12.00,"});
  ASSERT_EQ(Run({"sl:slinvif", "C1.TXT", "", "n", "c"}), 0) << stderr_;
  std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 2u) << SlLog();
  // INV2 comes first because the customer stands before the invoice in the key: it kept CUST01,
  // while INV1 moved to CUST02.
  EXPECT_EQ(rows[0].substr(0, 28), "SI0042CUST01  INV2      /001");
  EXPECT_EQ(rows[1].substr(0, 28), "SI0042CUST02  INV1      /001");
  // The quoted comma stays, the quotes go, the text is cut to 20; the local
  // value of the line is ignored without SLIMPLOCAL.
  EXPECT_EQ(Text(rows[1], kDescriptions, 32), "Goods, boxed and lab");
  // The line gives 99.00 as its local value, so 30.00 here shows that the base value was taken
  // from the line's own value.
  EXPECT_EQ(Value(rows[1], kLineBase), 30.0);
  EXPECT_EQ(Text(rows[1], kReference, 11), "REF1");
  // With local values the header has a seventeenth field.
  ASSERT_EQ(fw::syskey_write("SLIMPLOCAL", "YES"), 0);
  SlInput("C2.TXT", {"H,0042,CUST01,INV3,,05/01/26,,30.00,,,05/01/26,,,,,30.00,X1",
                     "D,4000,Goods,S,G,,,30.00,30.00"});
  ASSERT_EQ(Run({"sl:slinvif", "C2.TXT", "", "n", "c"}), 0) << stderr_;
  EXPECT_EQ(RowKeys().back(), "SI0042CUST02  INV3      /001") << SlLog();
}

TEST_P(SlinvifTest, DueDatesAndHeaderFields) {
  ASSERT_EQ(fw::syskey_write("SLICALCDUE", "YES"), 0);
  // Sets terms of 30 days for customers without their own. D1 has no due date and gets 5 January
  // plus 30 days: 26 days remain in January, which leads to 4 February.
  ASSERT_EQ(fw::syskey_write("SLCREDCAT", "I030"), 0);
  Hdr given = Header("D2", "10");
  given.due = "20/02/26";
  Hdr credit = Header("D3", "-10");
  credit.analysis_a = "OWN";
  SlInput("DUE.TXT", {H(Header("D1", "10")), D("4000", "10"), H(given), D("4000", "10"), H(credit),
                      D("4000", "-10")});
  ASSERT_EQ(Run({"sl:slinvif", "DUE.TXT"}), 0) << stderr_;
  std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 3u) << SlLog();
  EXPECT_EQ(Text(rows[0], kDueDate, 9), "04/02/26");  // 30 days on from the 5th of January
  EXPECT_EQ(Text(rows[1], kDueDate, 9), "20/02/26");  // as given
  EXPECT_EQ(Text(rows[2], kDueDate, 9), "05/01/26");  // a credit note: the invoice date
  EXPECT_EQ(Text(rows[0], kAnalysis, 11), "AREA1");   // the customer's own code
  EXPECT_EQ(Text(rows[2], kAnalysis, 11), "OWN");
  EXPECT_EQ(Value(rows[0], kRate), 1.0);
  EXPECT_EQ(Text(rows[0], kUser, 11).empty(), false);
  // The entry date is the day of the run, 10 January in this environment, and not the invoice
  // date. The "_100126" ending of moved files shows the same day.
  EXPECT_EQ(Text(rows[0], kEntryDate, 9), "10/01/26");
}

TEST_P(SlinvifTest, CalculatedVatReplacesTheVatLinesAndTakesTheLinesTotal) {
  ASSERT_EQ(fw::syskey_write("SLICALCVAT", "YES"), 0);
  // The header's value is not compared: the document takes its lines' total.
  SlInput("VAT.TXT", {H(Header("V1", "999.00")), D("4000", "100.00"), D("2200", "55.00", "S", "V"),
                      D("4001", "50.00", "E")});
  ASSERT_EQ(Run({"sl:slinvif", "VAT.TXT"}), 0) << stderr_;
  std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 1u) << SlLog();
  const std::string& row = rows[0];
  // 100.00 at code S gives 20.00 of VAT and 50.00 at code E gives none, so the total is 100 + 50 +
  // 20 = 170. The 55.00 given on the V line must not be part of it.
  EXPECT_EQ(Value(row, kValue), 170.0);
  int vat_lines = 0;
  for (int n = 0; n < kSlots; ++n) {
    // Slots of other types are passed over, so the count shows that one V line remains: the
    // calculated one, with 20.00 instead of 55.00.
    if (row[kLineTypes + 2 * n] != 'V') continue;
    ++vat_lines;
    EXPECT_EQ(Text(row, kVatCodes + 4 * n, 4), "S");
    EXPECT_EQ(Value(row, kLineValues + 8 * n), 20.0);
  }
  EXPECT_EQ(vat_lines, 1);
}

TEST_P(SlinvifTest, TheSameInvoiceTwiceWithAnalysisCodesIsRefusedNotFatal) {
  ASSERT_EQ(fw::syskey_write("SLIMPDETAN", "YES"), 0);
  std::vector<std::string> lines = {H(Header("DUP", "12.00"))};
  // Twelve lines push the first DUP onto a second page, so the repeated invoice meets a document
  // of several pages with analysis rows already written under the same customer and invoice.
  for (int i = 0; i < 12; ++i)
    lines.push_back(D("4000", "1.00", "S", "G", "L", "", "AA        BB"));
  lines.push_back(H(Header("DUP", "1.00")));
  lines.push_back(D("4000", "1.00", "S", "G", "L", "", "CC"));
  lines.push_back(H(Header("OK", "1.00")));
  lines.push_back(D("4000", "1.00", "S", "G", "L", "", "DD"));
  SlInput("DUP.TXT", lines);
  ASSERT_EQ(Run({"sl:slinvif", "DUP.TXT"}), 0) << stderr_;
  EXPECT_NE(SlLog().find(Msg("inv_in_this_batch")), std::string::npos) << SlLog();
  // Two pages of DUP and one of OK. The second DUP adds none.
  EXPECT_EQ(Rows().size(), 3u);
  std::vector<std::string> analysis;
  // The first 24 characters are the customer, the invoice and a four-character line number counted
  // from 0. The two codes are NUL-terminated strings at offsets 25 and 36. There are 12 rows for
  // DUP and one for OK, and "CC" from the refused document must not appear.
  for (const std::string& row : cbtest::TableRows("slfiles/slanal.m", 58)) {
    analysis.push_back(row.substr(0, 24) + "|" + std::string(row.c_str() + 25) + "|" +
                       std::string(row.c_str() + 36));
  }
  ASSERT_EQ(analysis.size(), 13u);
  EXPECT_EQ(analysis[0], "CUST01    DUP          0|AA|BB");
  EXPECT_EQ(analysis[11], "CUST01    DUP         11|AA|BB");
  EXPECT_EQ(analysis[12], "CUST01    OK           0|DD|");
}

TEST_P(SlinvifTest, UnattendedRunsPostEveryBatchOfTheHeadersAndMoveTheFiles) {
  // Batch 0042 has documents in both files and U2 names 0043 before 0042. Posting therefore has to
  // collect the distinct batches of the whole run instead of posting file by file or header by
  // header.
  SlInput("U1.TXT",
          {"H,0042,CUST01,U1,,05/01/26,,10.00,,,05/01/26,,,,,", "D,4000,Goods,S,G,,,10.00,"});
  SlInput("U2.TXT",
          {"H,0043,CUST02,U2,,05/01/26,,20.00,,,05/01/26,,,,,", "D,4000,Goods,S,G,,,20.00,",
           "H,0042,CUST02,U3,,05/01/26,,5.00,,,05/01/26,,,,,", "D,4000,Goods,S,G,,,5.00,"});
  ASSERT_EQ(Run({"sl:slinvif", "U*", "", "Y", "c"}), 0) << stderr_;
  EXPECT_EQ(RowKeys(), (std::vector<std::string>{"SI0042CUST01  U1        /001",
                                                 "SI0042CUST02  U3        /001",
                                                 "SI0043CUST02  U2        /001"}));
  const std::string run_log = RunLog();
  // Each batch is handed to the posting engine once, and its pages are
  // posted.
  for (const std::string& row : Rows()) EXPECT_EQ(row[kPostingInd], 'Y') << row.substr(0, 28);
  for (const char* batch : {"SI0042", "SI0043"}) {
    const std::string line = std::string("Sales-invoice posting of batch ") + batch;
    EXPECT_NE(run_log.find(line), std::string::npos) << run_log;
    // The first and the last occurrence are at the same place only if the line appears once, so a
    // batch posted twice fails here.
    EXPECT_EQ(run_log.find(line), run_log.rfind(line)) << run_log;
  }
  EXPECT_TRUE(fs::exists(Dir() / "import/slinv/done/U1.TXT_100126"));
  EXPECT_TRUE(fs::exists(Dir() / "import/slinv/done/U2.TXT_100126"));
  EXPECT_FALSE(fs::exists(Dir() / "import/slinv/U1.TXT"));
}

// A batch that already holds posted documents and one imported without
// post: a later run with post posts every unposted document of the batch,
// names none as left unposted, and ends well.
TEST_P(SlinvifTest, ARunWithPostPostsTheBatchesUnpostedDocumentsBesideThePostedOnes) {
  SlInput("V1.TXT",
          {"H,0042,CUST01,V1,,05/01/26,,10.00,,,05/01/26,,,,,", "D,4000,Goods,S,G,,,10.00,"});
  ASSERT_EQ(Run({"sl:slinvif", "V1.TXT", "", "Y", "c"}), 0) << stderr_;
  // The second run passes "N" for posting, which leaves V2 unposted in the batch that V1 has
  // already been posted from. The third run then finds one posted and one older unposted document
  // beside its own.
  SlInput("V2.TXT",
          {"H,0042,CUST02,V2,,05/01/26,,20.00,,,05/01/26,,,,,", "D,4000,Goods,S,G,,,20.00,"});
  ASSERT_EQ(Run({"sl:slinvif", "V2.TXT", "", "N", "c"}), 0) << stderr_;
  SlInput("V3.TXT",
          {"H,0042,CUST01,V3,,05/01/26,,5.00,,,05/01/26,,,,,", "D,4000,Goods,S,G,,,5.00,"});
  ASSERT_EQ(Run({"sl:slinvif", "V3.TXT", "", "Y", "c"}), 0) << stderr_ << RunLog();
  std::map<std::string, char> posted;
  for (const std::string& row : Rows()) posted[row.substr(0, 28)] = row[kPostingInd];
  EXPECT_EQ(posted, (std::map<std::string, char>{{"SI0042CUST01  V1        /001", 'Y'},
                                                 {"SI0042CUST01  V3        /001", 'Y'},
                                                 {"SI0042CUST02  V2        /001", 'Y'}}));
  EXPECT_EQ(RunLog().find("Not posted:"), std::string::npos) << RunLog();
  // One open item for each invoice. Posting V1 again in the third run would show as a fourth row.
  EXPECT_EQ(cbtest::TableRows("slfiles/slitem.m", slitemrow::kRowLength).size(), 3u);
}

TEST_P(SlinvifTest, ATrialRunIsDiscardedWithF1AndWrittenWithF9) {
  ASSERT_EQ(fw::syskey_write("SLIMPDETAN", "YES"), 0);
  SlInput("TRI.TXT", {H(Header("T1", "5.00")), D("4000", "2.00", "S", "G", "L", "", "AA"),
                      D("4000", "3.00", "S", "G", "L", "", "BB")});
  // The "n" declines posting and the "y" after it asks for a trial run. The first <F9> starts the
  // import and the last key decides about the result: <F1> here discards the pages and analysis
  // rows and leaves the file in place, so the next attempt can read it again.
  ASSERT_EQ(RunAttended("<TAB>\nTRI*\n<TAB>\nn\ny\n<F9>\n<F1>\n"), 0) << stderr_;
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(cbtest::TableRows("slfiles/slanal.m", 58).empty());
  EXPECT_TRUE(fs::exists(Dir() / "import/slinv/TRI.TXT"));
  ASSERT_EQ(RunAttended("<TAB>\nTRI*\n<TAB>\nn\ny\n<F9>\n<F9>\n"), 0) << stderr_;
  EXPECT_EQ(RowKeys(), std::vector<std::string>{"SI0042CUST01  T1        /001"})
      << cbtest::ReadFile(Dir() / "keys.txt.transcript");
  EXPECT_EQ(cbtest::TableRows("slfiles/slanal.m", 58).size(), 2u);
  EXPECT_FALSE(fs::exists(Dir() / "import/slinv/TRI.TXT"));
}

TEST_P(SlinvifTest, ADateOutsideTheCalendarIsAlsoCheckedAgainstThePostingRange) {
  // Outside the calendar the period is empty, which no posting range holds:
  // the header records both failures.
  Hdr h = Header("C1", "100");
  // The invoice date stays within January 2026. Only the effective date, 14 years on, is out of
  // range, and it accounts for both errors.
  h.eff = "05/01/40";
  SlInput("CAL.TXT", {H(h), D("4000", "100")});
  ASSERT_EQ(Run({"sl:slinvif", "CAL.TXT"}), 0) << stderr_;
  const std::string text = SlLog();
  EXPECT_NE(text.find(Msg("post_period_error")), std::string::npos) << text;
  EXPECT_NE(text.find("Errors            :    2"), std::string::npos) << text;
  EXPECT_TRUE(Rows().empty());
}

// With the nominal ledger installed, an unknown nominal code takes the
// default code with a warning on the report; without a default code (an
// empty SLIDEFAULT is allowed) the line fails, and no warning that names an
// empty replacement comes before the failure.
TEST_P(SlinvifTest, AnUnknownNominalCodeTakesTheDefaultOrFailsWithoutOne) {
  ASSERT_EQ(fw::syskey_write("NL_INSTAL", "YES"), 0);
  ASSERT_EQ(fw::syskey_write("NLCODESTR", "4"), 0);
  Load("nlmast", "nominal_code,description,summarise\n4000,Sales,N\n4100,Other sales,N\n");
  struct Case {
    const char* name;
    const char* default_code;
    const char* invoice;
    bool warned;
    bool failed;
  };
  // Code 7777 is not in nlmast. With 4100 as the default the line is kept under 4100 with a
  // warning; with an empty default the document is refused.
  for (const Case& c : {Case{"with a default code", "4100", "G1", true, false},
                        Case{"without a default code", "", "G2", false, true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(fw::syskey_write("SLIDEFAULT", c.default_code), 0);
    // The table keeps the row of the first case, so the second is judged by how many rows were
    // added.
    const size_t before = Rows().size();
    SlInput("GL.TXT", {H(Header(c.invoice, "100")), D("7777", "100")});
    // The spool is emptied so that the report read below holds the output of this case only. The
    // run is attended because the warning is looked for on the report, not in the log.
    fs::remove_all(Dir() / "spool");
    ASSERT_EQ(RunAttended("<TAB>\nGL.TXT\n<TAB>\nn\nn\n<F9>\n"), 0) << stderr_;
    std::string report;
    if (fs::exists(Dir() / "spool")) {
      for (auto& e : fs::directory_iterator(Dir() / "spool")) report += cbtest::ReadFile(e.path());
    }
    // Only the first 24 characters are compared, so the search does not depend on the replacement
    // code that the message names.
    const std::string warning = Msg("invalid_gl_code", "7777", "").substr(0, 24);
    EXPECT_EQ(report.find(warning) != std::string::npos, c.warned) << report;
    EXPECT_EQ(report.find(Msg("invalid_gl_code_err", "7777")) != std::string::npos, c.failed)
        << report;
    const std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), before + (c.failed ? 0 : 1));
    if (!c.failed) {
      EXPECT_EQ(rows.back().substr(kCodes, 4), "4100");
    }
  }
}

// The code check looks a code up in the short-code table once per run and
// answers every later line of that code alike: lines of a 10-character short
// code, a shorter one, a valid code and an unknown one (which takes the
// default code), in two documents in different orders.
TEST_P(SlinvifTest, EachLineOfACodeIsCheckedAlikeWhereverItComesInTheRun) {
  ASSERT_EQ(fw::syskey_write("NL_INSTAL", "YES"), 0);
  ASSERT_EQ(fw::syskey_write("NLCODESTR", "4"), 0);
  Load("nlmast", "nominal_code,description,summarise\n4000,Sales,N\n4100,Other sales,N\n");
  // ABCDEFGHIJ fills all ten characters of a short code and SHORT leaves some blank, so a lookup
  // that mishandles either length shows up. The line number is quoted to keep its leading blanks.
  Load("nlcode",
       "short_code,line_no,description,target_1,percent_1\n"
       "ABCDEFGHIJ,\"   1\",Split,4000,100\n"
       "SHORT,\"   1\",Short,4100,100\n");
  // Code 7777 comes second in the first document and then twice in the next one. An answer
  // remembered from an earlier line must give the same replacement each time.
  const std::vector<std::vector<const char*>> documents = {
      {"ABCDEFGHIJ", "7777", "SHORT", "4100"},
      {"7777", "SHORT", "ABCDEFGHIJ", "7777"},
  };
  std::vector<std::string> lines;
  for (size_t d = 0; d < documents.size(); ++d) {
    lines.push_back(H(Header("S" + std::to_string(d + 1), "40.00")));
    for (const char* code : documents[d]) lines.push_back(D(code, "10.00"));
  }
  SlInput("SC.TXT", lines);
  ASSERT_EQ(Run({"sl:slinvif", "SC.TXT"}), 0) << stderr_;
  const std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), documents.size()) << SlLog();
  for (size_t d = 0; d < documents.size(); ++d) {
    SCOPED_TRACE(d);
    for (size_t l = 0; l < documents[d].size(); ++l) {
      const std::string given = documents[d][l];
      // The default 4000 comes from the fixture's SetUp. The short codes are stored as given and
      // not replaced by their targets 4000 and 4100.
      const std::string kept = given == "7777" ? "4000" : given;
      EXPECT_EQ(Text(rows[d], kCodes + static_cast<int>(18 * l), 17), kept) << l;
    }
  }
}

TEST_P(SlinvifTest, TheDefaultCustomerAndLocalValues) {
  ASSERT_EQ(fw::syskey_write("SLCDEFAULT", "CUST02"), 0);
  ASSERT_EQ(fw::syskey_write("SLIMPLOCAL", "YES"), 0);
  Hdr stranger = Header("L1", "20.00");
  stranger.customer = "NOBODY";
  stranger.local = "20.00";
  // The local value 19.00 disagrees with the single line's 20.00 while the ordinary values match,
  // so L2 fails on its local total alone.
  Hdr off = Header("L2", "20.00");
  off.local = "19.00";
  auto local_line = [](const std::string& value, const std::string& local) {
    std::string d = D("4000", value);
    // D has stripped the trailing blanks, so the line is first filled up to 81 characters. The
    // local value then lands in its own columns, 82 to 101, whatever the length of the value
    // before it.
    d.resize(81, ' ');
    char field[32];
    std::snprintf(field, sizeof field, "%-20.20s", local.c_str());
    return d + field;
  };
  SlInput("LOC.TXT",
          {H(stranger), local_line("20.00", "20.00"), H(off), local_line("20.00", "20.00")});
  ASSERT_EQ(Run({"sl:slinvif", "LOC.TXT"}), 0) << stderr_;
  const std::string text = SlLog();
  // The unknown customer becomes the default one, without an error.
  EXPECT_EQ(RowKeys(), std::vector<std::string>{"SI0042CUST02  L1        /001"}) << text;
  EXPECT_NE(text.find(Msg("loc_total_not_equal", "20.00               ", "19.00               ")),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Errors            :    1"), std::string::npos) << text;
}

TEST_P(SlinvifTest, ProjectCodesGoToTheProjectRows) {
  ASSERT_EQ(fw::syskey_write("PR_INSTAL", "YES"), 0);
  ASSERT_EQ(fw::syskey_write("PRPERIOD", "2601"), 0);
  {
    // Writes a project and an expense code straight into their tables. Each snprintf size is one
    // more than the field's text, as it includes the closing NUL, and the rest of the record stays
    // zero.
    std::vector<char> row(kPrpjRecordLength, '\0');
    std::snprintf(row.data(), 21, "%s", "P1");
    std::snprintf(row.data() + kPrpjAttrOffset, 11, "%s", "TYPEA");
    std::snprintf(row.data() + kPrpjStatusValueOffset, 11, "%s", "ACTIVE");
    std::snprintf(row.data() + kPrpjIndicatorOffset, 2, "%s", " ");
    std::snprintf(row.data() + kPrpjStatusOffset, 2, "%s", "O");
    ASSERT_EQ(prpj_write(row.data(), 2, 1), 1);
    std::vector<char> expense(kPrerRecordLength, '\0');
    std::snprintf(expense.data(), 21, "%s", "REV-01");
    std::snprintf(expense.data() + kPrerKindOffset, 2, "%s", "E");
    ASSERT_EQ(prer_write(expense.data(), 2, 1), 1);
  }
  // Lays out a detail line as D does up to the value, but also fills the expense columns, which D
  // leaves blank.
  auto project_line = [](const std::string& code, const std::string& project,
                         const std::string& expense) {
    char line[128];
    std::snprintf(line, sizeof line, "D%-16.16s%-20.20s%-3.3s%-1.1s%-10.10s%-10.10s%-20.20s",
                  code.c_str(), "Line", "S", "G", project.c_str(), expense.c_str(), "10.00");
    return std::string(line);
  };
  // P1 is accepted: each of its lines has either a nominal code or a project with an expense code.
  // P2 gives both on one line and is refused, and P3 names a project that does not exist.
  SlInput("PR.TXT",
          {H(Header("P1", "20.00")), project_line("", "P1", "REV-01"), project_line("4000", "", ""),
           H(Header("P2", "10.00")), project_line("4000", "P1", "REV-01"), H(Header("P3", "10.00")),
           project_line("", "NOPROJ", "REV-01")});
  ASSERT_EQ(Run({"sl:slinvif", "PR.TXT"}), 0) << stderr_;
  const std::string text = SlLog();
  EXPECT_NE(text.find(Msg("enter_gl_or_pe")), std::string::npos) << text;
  EXPECT_NE(text.find(Msg("invalid_project", "NOPROJ")), std::string::npos) << text;
  std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 1u) << text;
  // The batch row keeps no job or expense; the project row under the same
  // key holds them.
  EXPECT_EQ(Text(rows[0], kJobs, 12), "");
  EXPECT_EQ(Text(rows[0], kExpenses, 12), "");
  std::vector<std::string> projects = cbtest::TableRows("slfiles/prsi.m", prsirow::kRowLength);
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0].substr(0, 28), rows[0].substr(0, 28));
  EXPECT_EQ(Text(projects[0], prsirow::kProjects, 21), "P1");
  EXPECT_EQ(Text(projects[0], prsirow::kExpenses, 21), "REV-01");
  // The second slot, 21 bytes on, is blank because the second line of P1 has a nominal code and no
  // project. Slots of the project row thus match the lines of the document by position.
  EXPECT_EQ(Text(projects[0], prsirow::kProjects + 21, 21), "");
}

// A line key is the 24-character document key followed by "/" and the number in three digits. The
// copy gives the document key back, and the sequence function both returns the number and stores
// it through its pointer.
TEST(SlinvLineKeys, MakeCopyAndSequence) {
  char key[32];
  sli_line_key_make(key, "SI0001CUST01  INV1      ", 12);
  EXPECT_STREQ(key, "SI0001CUST01  INV1      /012");
  char doc[32];
  sli_line_key_copy(key, doc);
  EXPECT_STREQ(doc, "SI0001CUST01  INV1      ");
  int n = 0;
  EXPECT_EQ(sli_line_key_seq(key, &n), 12);
  EXPECT_EQ(n, 12);
}

// With the conversion records of DA0659, a header's local value gives the
// rate in the direction of the pair's operator: lines without a local value
// of their own convert to their share of it.
TEST_P(SlinvifTest, AHeaderLocalValueConvertsTheLinesWhateverTheOperator) {
  // The feature list is read through caches, so these are reset after the variable is set and
  // again after it is removed.
  setenv("TALLYPORT_FEATURES", "DA0659 DA0848", 1);
  features_reset_caches();
  // Pounds are dollars times 0.8, and Canadian dollars divided by 1.25.
  LoadPoundConversions();
  Load("slcust", "customer,alpha,name,currency\nCUSTUS,YANK,Yankee Stores,USD\n"
                 "CUSTCA,MAPLE,Maple Stores,CAD\n");
  ASSERT_EQ(fw::syskey_write("SLIMPLOCAL", "YES"), 0);
  std::vector<std::string> lines;
  for (const char* customer : {"CUSTUS", "CUSTCA"}) {
    Hdr h = Header(std::string("L") + customer, "120.00");
    h.customer = customer;
    // The header makes 120.00 foreign worth 100.00 local, so a line of 60.00 is worth 60 / 120 x
    // 100 = 50.00. Both table rates would give 96.00 for the header and 48.00 a line, so 50.00
    // shows that the header's own rate was used for the multiplying and the dividing currency
    // alike.
    h.local = "100.00";
    lines.insert(lines.end(), {H(h), D("4000", "60.00"), D("4000", "60.00")});
  }
  SlInput("LOCAL.TXT", lines);
  ASSERT_EQ(Run({"sl:slinvif", "LOCAL.TXT"}), 0) << stderr_;
  unsetenv("TALLYPORT_FEATURES");
  features_reset_caches();
  const std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 2u) << SlLog();
  for (const std::string& row : rows) {
    SCOPED_TRACE(row.substr(0, 28));
    EXPECT_DOUBLE_EQ(Value(row, kLineBase), 50.0);
    EXPECT_DOUBLE_EQ(Value(row, kLineBase + 8), 50.0);
    EXPECT_DOUBLE_EQ(Value(row, kBaseValue), 100.0);
  }
}

// Repeats each TEST_P above for every engine in the list. The line key test is a plain TEST and
// runs once.
INSTANTIATE_TEST_SUITE_P(Engines, SlinvifTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
