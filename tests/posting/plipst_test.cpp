// The purchase-invoice posting engine over documents imported by
// "pl:plinvif": open items, supplier balances, the nominal posting files and
// the nominal ledger they leave.
#include "posting/plipst.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cashbook/vl_documents.h"
#include "foundation/calendar.h"
#include "foundation/currency.h"
#include "foundation/currency_tables.h"
#include "foundation/features.h"
#include "foundation/nl_validation.h"
#include "foundation/scripted_keys.h"
#include "framework/globals.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/sleep.h"
#include "framework/syskeys.h"
#include "maintenance/plsupp.h"
#include "nominal/nl_test_env.h"
#include "posting/control_accounts.h"
#include "posting/plipst_cash.h"
#include "posting/plipst_forms.h"
#include "posting/plipst_register.h"
#include "posting/plxref.h"
#include "posting/retentions.h"
#include "posting/vat_register.h"
#include "foundation/systemkeys.h"
#include "programs/pl_test_env.h"
#include "table/accessors.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

using pltest::D;
using pltest::H;
using pltest::Hdr;

Hdr Doc(const std::string& supplier, const std::string& invoice, const std::string& value) {
  Hdr h;
  h.supplier = supplier;
  h.invoice = invoice;
  h.value = value;
  return h;
}

class PlipstTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    if (IsSkipped()) return;
    unsetenv("INTPHASE");
    calendar_reset_caches();
    tptest::Features("");
    plipst_keep_text(true);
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
    for (const char* code : {"2100", "2200", "5000", "5001", "5999", "9999"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    int h = AOpen("cefiles/cecont.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    char row[cecont::kRowLength] = {};
    std::snprintf(row, sizeof row, "%-11.11s", "P");
    std::snprintf(row + cecont::kCa, 17, "%s", "2100");
    ASSERT_GE(AWrite(h, row, cecont::kRowLength, 0), 0);
    fw::dbi_close(h);
  }
  void TearDown() override {
    plipst_keep_text(false);
    unsetenv("INTPHASE");
    calendar_reset_caches();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    pltest::PlImportTest::TearDown();
  }

  // Three documents of batch 0001: two invoices (one with VAT) and a credit
  // note.
  void ImportThree(const char* post) {
    Input("T.TXT", {H(Doc("SUPP01", "A1", "120.00")), D("5000", "100.00", "S", "G"),
                    D("2200", "20.00", "S", "V"), H(Doc("SUPP02", "A2", "50.00")),
                    D("5001", "50.00", "Z", "G"), H(Doc("SUPP01", "A3", "-30.00")),
                    D("5000", "-30.00", "Z", "G")});
    ASSERT_EQ(Run({"pl:plinvif", "T.TXT", "", post}), 0) << stderr_ << RunLog();
  }

  std::vector<std::string> Items() {
    return cbtest::TableRows("plfiles/plitem.m", plitemrow::kRowLength);
  }
  // Projects in use, with projects PRJ1 and PRJ2 on file, so that the
  // project posting step of a run can post.
  static void ProjectsOnFile() {
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"PR_INSTAL", "YES"}, {"PRSEQNUM", "0000000000"}, {"PRPERIOD", "2601"}}) {
      ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
    }
    syskey_cache_clear();
    for (const char* code : {"PRJ1", "PRJ2"}) {
      std::vector<char> row(2048, '\0');
      std::snprintf(row.data(), 21, "%-20.20s", code);
      ASSERT_EQ(prpj_write(row.data(), 2, 1), 1);
    }
  }
  // Minus the outstanding transaction amounts of the open items, per supplier.
  std::map<std::string, double> OpenPerSupplier() {
    std::map<std::string, double> open;
    for (auto& i : Items()) open[Text(i, 0, 8)] -= Value(i, plitemrow::kOsTrans);
    return open;
  }
  double SupplierBalance(const std::string& code) {
    for (auto& s : cbtest::TableRows("plfiles/plsupp.m", plsupp::kRowLength)) {
      if (Text(s, 0, 9) == code) return Value(s, plsuppbal::kBalance1);
    }
    return -1e9;
  }
  static double NlBalance(const char* code) { return tptest::MastBalance(code, "current_balance"); }
  static double NlSum() {
    return tptest::SqlNumber("SELECT coalesce(sum(current_balance), 0) FROM " +
                             tptest::NlTable("nlmast.m"));
  }
  static long NlTransactions() {
    fw::dbi_close(AOpen("nlfiles/nltran.m", nullptr, fw::kOpenRead, nullptr, 1, 0));
    return static_cast<long>(
        tptest::SqlNumber("SELECT count(*) FROM " + tptest::NlTable("nltran.m")));
  }
  static std::vector<std::string> NlLines() {
    std::vector<std::string> lines;
    std::istringstream in(plipst_last_totals().nl_text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  void SetUnposted() {
    tptest::Sql("UPDATE \"" + fw::db_table_name("plfiles/plinv.m") + "\" SET posting_ind = 'N'");
  }
};

TEST_P(PlipstTest, PostingLeavesOpenItemsSupplierBalancesAndABalancedLedger) {
  ImportThree("y");
  for (auto& page : Pages()) EXPECT_EQ(page[plinvrow::kPostingInd], 'Y');
  auto items = Items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(Text(items[0], plitemrow::kType, 4), "INV");
  EXPECT_EQ(Text(items[1], plitemrow::kType, 4), "CRN");
  EXPECT_EQ(Text(items[0], plitemrow::kStatus, 2), "O");
  EXPECT_DOUBLE_EQ(Value(items[0], plitemrow::kVat), -20);
  // Independent check: the open amounts per supplier are the invoices'
  // gross totals.
  auto open = OpenPerSupplier();
  EXPECT_DOUBLE_EQ(open["SUPP01"], 90);
  EXPECT_DOUBLE_EQ(open["SUPP02"], 50);
  // The balances move by the net amounts in the open items' sign.
  EXPECT_DOUBLE_EQ(SupplierBalance("SUPP01"), -70);
  EXPECT_DOUBLE_EQ(SupplierBalance("SUPP02"), -50);
  // The nominal ledger balances to zero; the control account carries the
  // gross total.
  EXPECT_NEAR(NlSum(), 0, 1e-9);
  EXPECT_DOUBLE_EQ(NlBalance("2100"), -140);
  EXPECT_DOUBLE_EQ(NlBalance("5000"), 70);
  EXPECT_DOUBLE_EQ(NlBalance("2200"), 20);
  EXPECT_DOUBLE_EQ(NlBalance("5001"), 50);
  EXPECT_EQ(std::string(fw::syskey("PLINVPOST", 1)), "YES");
  const auto& t = plipst_last_totals();
  EXPECT_EQ(t.posted, 3);
  EXPECT_EQ(t.nl_lines, 4);
  EXPECT_EQ(t.errors, 0);
  // Control lines per document: one per invoice, on the split file of the
  // ledger's period.
  EXPECT_NE(t.nl_files.find(".T01"), std::string::npos) << t.nl_files;
  int control = 0;
  for (auto& l : NlLines()) control += l.compare(0, 4, "2100") == 0;
  EXPECT_EQ(control, 3);
}

// A document of two pages between others: every page is posted and keeps
// its own key and lines (each page's rewrite lands on that page).
TEST_P(PlipstTest, EveryPageOfALongDocumentIsPostedAndKeepsItsOwnLines) {
  std::vector<std::string> lines = {H(Doc("SUPP01", "L0", "30.00")), D("5001", "30.00", "Z", "G"),
                                    H(Doc("SUPP01", "L1", "120.00"))};
  for (int i = 0; i < 12; ++i) lines.push_back(D("5000", "10.00", "Z", "G"));
  lines.push_back(H(Doc("SUPP02", "L2", "50.00")));
  lines.push_back(D("5001", "50.00", "Z", "G"));
  Input("L.TXT", lines);
  ASSERT_EQ(Run({"pl:plinvif", "L.TXT", "", "n"}), 0) << stderr_ << RunLog();
  const auto before = Pages();
  ASSERT_EQ(before.size(), 4u) << Log();
  ASSERT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0);
  EXPECT_EQ(plipst_last_totals().posted, 3);
  EXPECT_EQ(plipst_last_totals().errors, 0);
  const auto after = Pages();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i][plinvrow::kPostingInd], 'Y') << i;
    // The key, codes, descriptions and amounts of the lines are the page's own.
    EXPECT_EQ(after[i].substr(0, plinvrow::kPostingInd), before[i].substr(0, plinvrow::kPostingInd))
        << i;
  }
  EXPECT_EQ(Items().size(), 3u);
  EXPECT_NEAR(NlSum(), 0, 1e-9);
  EXPECT_DOUBLE_EQ(NlBalance("5000"), 120);
  EXPECT_DOUBLE_EQ(NlBalance("5001"), 80);
  EXPECT_DOUBLE_EQ(NlBalance("2100"), -200);
}

// The documents of a batch are found from its keys, and each one's first
// row is read with lock before the document begins: a document posted by an
// earlier run is passed over, one refused before its rows are read (its
// supplier is gone) stays unposted and does not stop the run, and every
// page posted keeps its own key and lines.
TEST_P(PlipstTest, TheBatchsDocumentsArePostedOnceFromTheirFirstRows) {
  auto doc = [](const char* supplier, const char* invoice, const char* value) {
    Hdr h = Doc(supplier, invoice, value);
    return H(h);
  };
  std::vector<std::string> lines = {doc("SUPP01", "W1", "10.00"), D("5000", "10.00", "Z", "G"),
                                    doc("SUPP02", "W2", "20.00"), D("5000", "20.00", "Z", "G"),
                                    doc("SUPP01", "W3", "120.00")};
  for (int i = 0; i < 12; ++i) lines.push_back(D("5001", "10.00", "Z", "G"));
  for (const std::string& l : {doc("SUPP02", "W4", "40.00"), D("5000", "40.00", "Z", "G"),
                               doc("SUPP03", "W5", "50.00"), D("5000", "50.00", "Z", "G")}) {
    lines.push_back(l);
  }
  Input("W.TXT", lines);
  ASSERT_EQ(Run({"pl:plinvif", "W.TXT", "", "n"}), 0) << stderr_ << RunLog();
  tptest::Sql("UPDATE \"" + fw::db_table_name("plfiles/plinv.m") +
              "\" SET posting_ind = 'Y' WHERE invoice_no = 'W2'");
  int h = AOpen("plfiles/plsupp.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  char key[24] = "SUPP02";
  ASSERT_GE(ARead(h, fw::kReadDirect, key, 1, 1, nullptr, 0), 0);
  ASSERT_GE(AErase(h), 0);
  fw::dbi_close(h);
  const auto before = Pages();
  ASSERT_EQ(before.size(), 6u) << Log();

  ASSERT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0) << RunLog();
  EXPECT_EQ(plipst_last_totals().posted, 3);
  EXPECT_EQ(plipst_last_totals().missing, 1);
  const auto after = Pages();
  ASSERT_EQ(after.size(), before.size());
  std::string indicators;
  for (size_t i = 0; i < after.size(); ++i) {
    indicators += after[i][plinvrow::kPostingInd];
    EXPECT_EQ(after[i].substr(0, plinvrow::kPostingInd), before[i].substr(0, plinvrow::kPostingInd))
        << i;
  }
  // In key order: W1, W3 (two pages), W2, W4, W5.
  EXPECT_EQ(indicators, "YYYYNY");
  std::vector<std::string> items;
  for (auto& i : Items()) items.push_back(i.substr(0, 18));
  EXPECT_EQ(items, (std::vector<std::string>{"SUPP01  W1        ", "SUPP01  W3        ",
                                             "SUPP03  W5        "}));
  EXPECT_NEAR(NlSum(), 0, 1e-9);
  EXPECT_DOUBLE_EQ(NlBalance("2100"), -180);
}

// A document whose first row another user holds is refused after the
// bounded wait and stays unposted for a later run; the others are posted.
TEST_P(PlipstTest, ADocumentWhoseFirstRowIsHeldElsewhereIsLeftForALaterRun) {
  // On SQLite another session's lock holds the whole database: every
  // locked read of the run would wait its bounded time, for minutes.
  if (GetParam() != tptest::Engine::kPostgres) GTEST_SKIP() << "row locks are PostgreSQL's";
  Input("K.TXT", {H(Doc("SUPP01", "K1", "10.00")), D("5000", "10.00", "Z", "G"),
                  H(Doc("SUPP02", "K2", "20.00")), D("5000", "20.00", "Z", "G")});
  ASSERT_EQ(Run({"pl:plinvif", "K.TXT", "", "n"}), 0) << stderr_ << RunLog();
  const int previous = fw::db_session(1);
  int h = AOpen("plfiles/plinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  char key[40] = "PI0001SUPP02  K2        /001";
  EXPECT_GE(ARead(h, fw::kReadDirect, key, 1, 1, nullptr, 0), 0);
  fw::db_session(previous);
  fw::set_sleep_enabled(false);  // the waits between tries are not slept
  EXPECT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0) << RunLog();
  fw::set_sleep_enabled(true);
  fw::db_session(1);
  fw::dbi_close(h);
  fw::db_session(previous);
  std::string indicators;
  for (auto& page : Pages()) indicators += page[plinvrow::kPostingInd];
  EXPECT_EQ(indicators, "YN");
  EXPECT_EQ(plipst_last_totals().errors, 1);
  EXPECT_NE(RunLog().find("Batch row PI0001SUPP02  K2        /001 is locked by another user"),
            std::string::npos)
      << RunLog();
  // A later run posts what was left.
  ASSERT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0) << RunLog();
  indicators.clear();
  for (auto& page : Pages()) indicators += page[plinvrow::kPostingInd];
  EXPECT_EQ(indicators, "YY");
  EXPECT_EQ(Items().size(), 2u);
  EXPECT_NEAR(NlSum(), 0, 1e-9);
}

TEST_P(PlipstTest, ABatchAlreadyPostedStillPostsItsHeader) {
  ImportThree("y");
  const long transactions = NlTransactions();
  ASSERT_EQ(fw::syskey_write("PLINVPOST", "NO"), 0);
  EXPECT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0);
  const auto& t = plipst_last_totals();
  EXPECT_EQ(t.documents, 0);
  auto lines = NlLines();
  ASSERT_EQ(lines.size(), 1u) << t.nl_text;
  EXPECT_EQ(lines[0].compare(0, 12, "HEADERPI0001"), 0) << lines[0];
  EXPECT_EQ(NlTransactions(), transactions);
  EXPECT_EQ(std::string(fw::syskey("PLINVPOST", 1)), "YES");
}

TEST_P(PlipstTest, ZeroInvoicesCloseAndASecondPostingIsADuplicate) {
  ASSERT_EQ(fw::syskey_write("PLCLOSZERO", "YES"), 0);
  Input("Z.TXT", {H(Doc("SUPP01", "Z1", "0.00")), D("5000", "10.00", "Z", "G"),
                  D("5000", "-10.00", "Z", "G")});
  ASSERT_EQ(Run({"pl:plinvif", "Z.TXT", "", "y"}), 0) << stderr_;
  auto items = Items();
  ASSERT_EQ(items.size(), 1u) << Log();
  EXPECT_EQ(Text(items[0], plitemrow::kStatus, 2), "C");
  EXPECT_DOUBLE_EQ(Value(items[0], plitemrow::kOsTrans), 0);

  // The same document posted again: refused and counted, nothing changes.
  SetUnposted();
  EXPECT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0);
  EXPECT_EQ(plipst_last_totals().errors, 1);
  EXPECT_EQ(plipst_last_totals().posted, 0);
  EXPECT_EQ(Items(), items);
  EXPECT_NE(RunLog().find("Duplicate open item: supplier SUPP01, invoice Z1"), std::string::npos);
  for (auto& page : Pages()) EXPECT_EQ(page[plinvrow::kPostingInd], 'N');
}

// An open item already on file for a document in the middle of a batch
// (on PostgreSQL the item goes with the rewrite of the document's rows, and
// its refusal is found there): that document alone is refused as a
// duplicate, nothing of it is written (its rows stay unposted, no VAT line,
// no balance), the item on file is left as it was, and the documents around
// it are posted whole.
TEST_P(PlipstTest, ADuplicateItemBetweenDocumentsRefusesThatDocumentAlone) {
  ImportThree("n");
  std::string existing(plitemrow::kRowLength, '\0');
  std::snprintf(existing.data(), 19, "%-8.8s%-10.10s", "SUPP02", "A2");
  std::memcpy(existing.data() + plitemrow::kType, "INV", 3);
  existing[plitemrow::kStatus] = 'O';
  {
    const int h = AOpen("plfiles/plitem.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    ASSERT_GE(AWrite(h, existing.data(), plitemrow::kRowLength, 0), 0);
    fw::dbi_close(h);
  }
  const long vat_before = static_cast<long>(cbtest::TableRows("cefiles/cevatreg.m", 142).size());
  EXPECT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0) << RunLog();
  const auto& t = plipst_last_totals();
  EXPECT_EQ(t.errors, 1);
  EXPECT_EQ(t.posted, 2);
  EXPECT_NE(RunLog().find("Duplicate open item: supplier SUPP02, invoice A2"), std::string::npos)
      << RunLog();
  auto items = Items();
  ASSERT_EQ(items.size(), 3u);
  for (auto& i : items) {
    if (Text(i, 0, 8) == "SUPP02") {
      EXPECT_EQ(i, existing) << "the item on file is left as it was";
    } else {
      EXPECT_EQ(Text(i, plitemrow::kStatus, 2), "O");
    }
  }
  for (auto& page : Pages()) {
    const bool refused = page.compare(6, 8, "SUPP02  ") == 0;
    EXPECT_EQ(page[plinvrow::kPostingInd], refused ? 'N' : 'Y') << page.substr(0, 28);
  }
  int a2_lines = 0;
  const auto vat = cbtest::TableRows("cefiles/cevatreg.m", 142);
  for (auto& r : vat) a2_lines += r.find("A2        SUPP02") != std::string::npos;
  EXPECT_EQ(a2_lines, 0);
  EXPECT_GT(static_cast<long>(vat.size()), vat_before);
  EXPECT_DOUBLE_EQ(SupplierBalance("SUPP01"), -70);
  EXPECT_DOUBLE_EQ(SupplierBalance("SUPP02"), 0);
  EXPECT_NEAR(NlSum(), 0, 1e-9);
  EXPECT_DOUBLE_EQ(NlBalance("5001"), 0) << "no line of the refused document";
  EXPECT_DOUBLE_EQ(NlBalance("2100"), -90);
}

TEST_P(PlipstTest, DetailLinesOfTheSingleFile) {
  setenv("INTPHASE", "4", 1);
  calendar_reset_caches();
  // Lines on 5001 take the batch number as their reference.
  int h = AOpen("nlfiles/nlmast.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  char key[24] = "5001";
  char row[kNlMastRowLength];
  ASSERT_GE(ARead(h, fw::kReadDirect, key, 1, 1, row, kNlMastRowLength), 0);
  row[126] = 'Y';
  ASSERT_GE(ARewrite(h, row, kNlMastRowLength, 0), 0);
  fw::dbi_close(h);
  ImportThree("n");
  EXPECT_EQ(plipst("PI0001  ", "  ", "N", "", "pl", "y"), 0);
  auto lines = NlLines();
  ASSERT_EQ(lines.size(), 6u) << plipst_last_totals().nl_text;
  EXPECT_EQ(lines[0].compare(0, 6, "HEADER"), 0);
  EXPECT_EQ(lines[0][45], 'N');  // the caller's year indicator
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    ASSERT_EQ(l.size(), 247u) << l;
    EXPECT_EQ(l[92], 'N') << l;
    EXPECT_EQ(l.substr(93, 2), "PI") << l;
    EXPECT_EQ(l[172], 'O') << l;
  }
  // Distribution lines of the documents, then one control line of the batch.
  EXPECT_EQ(lines[4].substr(0, 4), "5001");
  EXPECT_EQ(lines[4].substr(16, 10), "PI0001    ");
  EXPECT_EQ(lines[1].substr(16, 10), "A1        ");
  EXPECT_EQ(lines[5].substr(0, 4), "2100");
  EXPECT_EQ(lines[5].substr(16, 10), "PI0001    ");
  // The year indicator "N" posts into the next year: five transactions.
  EXPECT_EQ(NlTransactions(), 5);
}

TEST_P(PlipstTest, EuroLinesFollowEveryDetailLine) {
  setenv("INTPHASE", "4", 1);
  calendar_reset_caches();
  ImportThree("n");
  tptest::Features("DA0659");
  plipst("PI0001  ", "  ", "", "", "pl", "y");
  auto lines = NlLines();
  ASSERT_GE(lines.size(), 3u);
  int details = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].compare(0, 4, " EMU") == 0) continue;
    ++details;
    ASSERT_LT(i + 1, lines.size());
    EXPECT_EQ(lines[i + 1].compare(0, 4, " EMU"), 0) << lines[i + 1];
    if (i + 2 < lines.size()) {
      EXPECT_NE(lines[i + 2].compare(0, 4, " EMU"), 0);
    }
  }
  EXPECT_EQ(details, 5);
}

TEST_P(PlipstTest, AFailedNominalPostingPostsNothing) {
  ImportThree("n");
  // The control account disappears: the nominal posting refuses the file.
  int h = AOpen("nlfiles/nlmast.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  char key[24] = "2100";
  ASSERT_GE(ARead(h, fw::kReadDirect, key, 1, 1, nullptr, 0), 0);
  ASSERT_GE(AErase(h), 0);
  fw::dbi_close(h);
  EXPECT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), -1);
  EXPECT_TRUE(plipst_last_totals().nl_failed);
  EXPECT_TRUE(Items().empty());
  for (auto& page : Pages()) EXPECT_EQ(page[plinvrow::kPostingInd], 'N');
  EXPECT_EQ(SupplierBalance("SUPP01"), 0);
  EXPECT_NE(RunLog().find("the nominal posting failed, nothing was posted"), std::string::npos);
  EXPECT_EQ(NlTransactions(), 0);  // The run is rolled back: no journal is made of its posting file, and
  // none is named as made.
  EXPECT_EQ(RunLog().find("was created from the posting file"), std::string::npos) << RunLog();
}

// A ledger row the database refuses (the first one, or one after others
// were written) fails the nominal posting as the table's own failure, row
// by row or through the deferred list, numbered as posted or from numbers
// drawn first: the run posts nothing. On PostgreSQL the deferred list's rows
// are sent ahead of their answers and waited for after the last.
TEST_P(PlipstTest, ALedgerRowThatCannotBeWrittenPostsNothing) {
  const bool postgres = GetParam() == tptest::Engine::kPostgres;
  const struct {
    const char* name;
    const char* features;
    const char* discrete;  // CONNLDISCR
    const char* when;      // the rows refused
  } cases[] = {
      {"row by row, every row", "", "NO", ""},
      {"deferred list, every row", "DA0651", "NO", ""},
      {"deferred list, the control account's row", "DA0651", "NO", "NEW.nominal_code = '2100'"},
      {"numbers drawn first, the control account's row", "DA0651", "YES",
       "NEW.nominal_code = '2100'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* t : {"plfiles/plitem.m", "plfiles/plinv.m", "nlfiles/nltran.m"}) {
      fw::dbi_close(AOpen(t, nullptr, fw::kOpenRead, nullptr, 1, 0));
      tptest::Sql("DELETE FROM \"" + fw::db_table_name(t) + "\"");
    }
    tptest::Features(c.features);
    ASSERT_EQ(fw::syskey_write("CONNLDISCR", c.discrete), 0);
    syskey_cache_clear();
    ImportThree("n");
    const std::string batch =
        cbtest::TableRows("plfiles/plinv.m", plinvrow::kRowLength).at(0).substr(0, 6) + "  ";
    tptest::RefuseWrites(postgres, "nlfiles/nltran.m", "INSERT", c.when);
    EXPECT_EQ(plipst(batch.c_str(), "  ", "", "", "pl", "y"), -1) << RunLog();
    tptest::DropRefusal(postgres, "nlfiles/nltran.m");
    EXPECT_TRUE(plipst_last_totals().nl_failed);
    EXPECT_TRUE(Items().empty()) << "no document stays posted";
    for (auto& page : Pages()) EXPECT_EQ(page[plinvrow::kPostingInd], 'N');
    EXPECT_EQ(SupplierBalance("SUPP01"), 0);
    EXPECT_EQ(NlTransactions(), 0);
    EXPECT_NE(RunLog().find("the nominal posting failed, nothing was posted"), std::string::npos)
        << RunLog();
  }
}

TEST_P(PlipstTest, SelectionAndSingleDocument) {
  ImportThree("n");
  tptest::Sql("UPDATE \"" + fw::db_table_name("plfiles/plinv.m") +
              "\" SET flag_1105 = 'y' WHERE invoice_no = 'A2        '");
  EXPECT_EQ(plipst_main("S", "", "", "", "pl", -1, 1), 0);
  auto items = Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].substr(0, 18), "SUPP02  A2        ");
  EXPECT_EQ(plipst_main("IPI0001SUPP01  A3        ", "", "", "", "pl", -1, 1), 0);
  items = Items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].substr(0, 18), "SUPP01  A3        ");
  EXPECT_NEAR(NlSum(), 0, 1e-9);
}

// A batch that holds a posted document, one imported without post and
// marked with a lower-case indicator, and a new one: a run with post posts
// both unposted documents and names none as left unposted.
TEST_P(PlipstTest, ARunWithPostPostsTheBatchesUnpostedDocumentsBesideThePostedOnes) {
  Input("V1.TXT", {H(Doc("SUPP01", "V1", "10.00")), D("5000", "10.00", "Z", "G")});
  ASSERT_EQ(Run({"pl:plinvif", "V1.TXT", "", "y"}), 0) << stderr_ << RunLog();
  Input("V2.TXT", {H(Doc("SUPP02", "V2", "20.00")), D("5000", "20.00", "Z", "G")});
  ASSERT_EQ(Run({"pl:plinvif", "V2.TXT", "", "n"}), 0) << stderr_ << RunLog();
  const std::string plinv = "\"" + fw::db_table_name("plfiles/plinv.m") + "\"";
  tptest::Sql("UPDATE " + plinv + " SET posting_ind = 'n' WHERE invoice_no = 'V2'");
  Input("V3.TXT", {H(Doc("SUPP01", "V3", "5.00")), D("5000", "5.00", "Z", "G")});
  ASSERT_EQ(Run({"pl:plinvif", "V3.TXT", "", "y"}), 0) << stderr_ << RunLog();
  std::vector<std::string> keys;
  for (auto& page : Pages()) {
    keys.push_back(page.substr(0, 28));
    EXPECT_EQ(page[plinvrow::kPostingInd], 'Y') << page.substr(0, 28);
  }
  EXPECT_EQ(keys.size(), 3u);
  EXPECT_EQ(RunLog().find("Not posted:"), std::string::npos) << RunLog();
  EXPECT_EQ(Items().size(), 3u);
  EXPECT_NEAR(NlSum(), 0, 1e-9);
}

TEST_P(PlipstTest, DocumentsWithoutControlAccountsOrSupplierAreRefusedWhole) {
  ImportThree("n");
  // SUPP02 disappears; then the control row too.
  int h = AOpen("plfiles/plsupp.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  char key[24] = "SUPP02";
  ASSERT_GE(ARead(h, fw::kReadDirect, key, 1, 1, nullptr, 0), 0);
  ASSERT_GE(AErase(h), 0);
  fw::dbi_close(h);
  EXPECT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0);
  EXPECT_EQ(plipst_last_totals().missing, 1);
  EXPECT_EQ(plipst_last_totals().posted, 2);
  EXPECT_EQ(Items().size(), 2u);

  h = AOpen("cefiles/cecont.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  char cont[16] = "P          ";
  ASSERT_GE(ARead(h, fw::kReadDirect, cont, 1, 1, nullptr, 0), 0);
  ASSERT_GE(AErase(h), 0);
  fw::dbi_close(h);
  Input("C.TXT", {H([] {
                    Hdr d = Doc("SUPP03", "C1", "10.00");
                    d.batch = "0002";
                    return d;
                  }()),
                  D("5000", "10.00", "Z", "G")});
  // The import accepted C1 and the posting refused it: the run names it as
  // left unposted and ends with exit status 1.
  ASSERT_EQ(Run({"pl:plinvif", "C.TXT", "", "y"}), 1) << stderr_;
  EXPECT_EQ(plipst_last_totals().errors, 1);
  EXPECT_EQ(Items().size(), 2u);  // nothing of C1
  EXPECT_NE(RunLog().find("No control accounts for class"), std::string::npos);
  EXPECT_NE(RunLog().find("Not posted: invoice C1 (SUPP03) of PI0002"), std::string::npos)
      << RunLog();
  for (auto& page : Pages()) {
    if (page.compare(0, 6, "PI0002") == 0) {
      EXPECT_EQ(page[plinvrow::kPostingInd], 'N');
    }
  }
  EXPECT_NEAR(NlSum(), 0, 1e-9);
}

// An advance payment of SUPP01 (reference ADV1, outstanding `open`,
// status `status`) allocated to invoice A1 for `allocation`.
void Advance(double open, double allocation, const char* status = "O") {
  int h = AOpen("plfiles/plitem.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  char item[plitemrow::kRowLength] = {};
  std::snprintf(item, 19, "%-8.8s%-10.10s", "SUPP01", "ADV1");
  std::snprintf(item + plitemrow::kType, 4, "PMT");
  std::snprintf(item + plitemrow::kStatus, 2, "%s", status);
  for (int offset : {plitemrow::kBase, plitemrow::kTrans, plitemrow::kOsBase, plitemrow::kOsTrans}) {
    std::memcpy(item + offset, &open, sizeof open);
  }
  ASSERT_GE(AWrite(h, item, plitemrow::kRowLength, 0), 0);
  fw::dbi_close(h);
  h = AOpen("plfiles/plxref.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  char xref[plxrefrow::kRowLength] = {};
  std::snprintf(xref, 19, "%-8.8s%-10.10s", "SUPP01", "A1");
  std::snprintf(xref + plxrefrow::kSecond, 11, "%-10.10s", "ADV1");
  std::memcpy(xref + plxrefrow::kAmount, &allocation, sizeof allocation);
  ASSERT_GE(AWrite(h, xref, plxrefrow::kRowLength, 0), 0);
  fw::dbi_close(h);
}

struct AdvanceCase {
  const char* name;
  double open, allocation;
  const char* status;
  double invoice_open, advance_open;  // after posting (item sign)
  const char* invoice_status;
  const char* link;  // the cross-reference after posting
  int errors;
};

TEST_P(PlipstTest, AdvancesAllocatedToTheInvoiceAreMatched) {
  ASSERT_EQ(fw::syskey_write("PLADVANCE", "YES"), 0);
  const AdvanceCase cases[] = {
      {"whole", 30, -30, "O", -90, 0, "O", "SUPP01  ADV1      A1", 0},
      {"excess stays on the advance", 150, -150, "O", 0, 30, "C", "SUPP01  ADV1      A1", 0},
      {"advance not open", 30, -30, "C", -120, 30, "O", "SUPP01  A1        ADV1", 1},
  };
  for (const AdvanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh ledger for each case.
    for (const char* t : {"plitem.m", "plxref.m", "plinv.m"}) {
      fw::dbi_close(AOpen((std::string("plfiles/") + t).c_str(), nullptr, fw::kOpenRead, nullptr,
                          1, 0));
      tptest::Sql("DELETE FROM \"" + fw::db_table_name((std::string("plfiles/") + t).c_str()) +
                  "\"");
    }
    Advance(c.open, c.allocation, c.status);
    ImportThree("y");
    EXPECT_EQ(plipst_last_totals().errors, c.errors);
    std::map<std::string, std::string> items;
    for (auto& i : Items()) items[Text(i, 0, 18)] = i;
    const std::string& invoice = items["SUPP01  A1"];
    const std::string& advance = items["SUPP01  ADV1"];
    EXPECT_DOUBLE_EQ(Value(invoice, plitemrow::kOsTrans), c.invoice_open);
    EXPECT_DOUBLE_EQ(Value(advance, plitemrow::kOsTrans), c.advance_open);
    EXPECT_EQ(Text(invoice, plitemrow::kStatus, 2), c.invoice_status);
    auto links = cbtest::TableRows("plfiles/plxref.m", plxrefrow::kRowLength);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].substr(0, 18) + Text(links[0], plxrefrow::kSecond, 10), c.link);
    // The matching moves nothing between accounts here: the ledger still
    // balances with the gross total on the control account.
    EXPECT_NEAR(NlSum(), 0, 1e-9);
  }
  EXPECT_NE(RunLog().find("Advance SUPP01 ADV1 of invoice A1 is not open"), std::string::npos);
}

// A write of the matching that fails (the advance, the invoice item or the
// link turned round) takes the whole matching back: the advance keeps its
// open amount, the link stays as it was, the invoice stays posted in full
// and the failure is counted and logged.
TEST_P(PlipstTest, AMatchingWhoseWriteFailsIsTakenBackWhole) {
  ASSERT_EQ(fw::syskey_write("PLADVANCE", "YES"), 0);
  const struct {
    const char* table;
    const char* event;
  } cases[] = {{"plfiles/plxref.m", "INSERT"}, {"plfiles/plitem.m", "UPDATE"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    for (const char* t : {"plitem.m", "plxref.m", "plinv.m"}) {
      const std::string path = std::string("plfiles/") + t;
      tptest::DropRefusal(GetParam() == tptest::Engine::kPostgres, path);
      tptest::Sql("DELETE FROM \"" + fw::db_table_name(path.c_str()) + "\"");
    }
    ImportThree("n");
    Advance(30, -30);
    tptest::RefuseWrites(GetParam() == tptest::Engine::kPostgres, c.table, c.event);
    // The batch of this import (each import takes the next number).
    const std::string batch =
        cbtest::TableRows("plfiles/plinv.m", plinvrow::kRowLength).at(0).substr(0, 6) + "  ";
    EXPECT_EQ(plipst(batch.c_str(), "  ", "", "", "pl", "y"), 0) << RunLog();
    EXPECT_EQ(plipst_last_totals().failed_step, PostStep::kNone) << RunLog();
    EXPECT_EQ(plipst_last_totals().errors, 1);
    std::map<std::string, std::string> items;
    for (auto& i : Items()) items[Text(i, 0, 18)] = i;
    ASSERT_EQ(items.count("SUPP01  A1"), 1u) << RunLog();
    EXPECT_DOUBLE_EQ(Value(items["SUPP01  A1"], plitemrow::kOsTrans), -120);
    EXPECT_EQ(Text(items["SUPP01  A1"], plitemrow::kStatus, 2), "O");
    EXPECT_DOUBLE_EQ(Value(items["SUPP01  ADV1"], plitemrow::kOsTrans), 30);
    EXPECT_EQ(Text(items["SUPP01  ADV1"], plitemrow::kStatus, 2), "O");
    auto links = cbtest::TableRows("plfiles/plxref.m", plxrefrow::kRowLength);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].substr(0, 18) + Text(links[0], plxrefrow::kSecond, 10),
              "SUPP01  A1        ADV1");
    // No control entry of the matching is left over: the ledger balances.
    EXPECT_NEAR(NlSum(), 0, 1e-9);
    EXPECT_NE(RunLog().find("The advances of invoice A1 of supplier SUPP01 could not be written"),
              std::string::npos)
        << RunLog();
  }
  tptest::DropRefusal(GetParam() == tptest::Engine::kPostgres, "plfiles/plitem.m");
}

// With the enhanced vote ledger a selection run lists the documents whose
// advances it matched in a work table and hands that to the vote ledger,
// which writes one matched-invoice line for each listed document (a batch
// run names its batch instead).
TEST_P(PlipstTest, ASelectionRunListsItsMatchedDocumentsForTheVoteLedger) {
  ASSERT_EQ(fw::syskey_write("PLADVANCE", "YES"), 0);
  ImportThree("n");
  Advance(30, -30);
  ASSERT_EQ(fw::syskey_write("VL_INSTAL", "YES"), 0);
  ASSERT_EQ(fw::syskey_write("VLDETAIL", "ENHANCED"), 0);
  syskey_cache_clear();
  tptest::Sql("UPDATE \"" + fw::db_table_name("plfiles/plinv.m") + "\" SET flag_1105 = 'y'");
  vl_keep_text(true);
  plipst("S", "  ", "", "", "pl", "y");
  const std::vector<VlPostedFile> files = vl_posting_texts();
  vl_keep_text(false);
  ASSERT_FALSE(files.empty()) << RunLog();
  size_t lines = 0;
  for (size_t at = files[0].text.find("A/P Matched Invoice"); at != std::string::npos;
       at = files[0].text.find("A/P Matched Invoice", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << files[0].text;  // A1 only: A2 and A3 matched nothing
}

TEST_P(PlipstTest, AnAdvanceKeepingAnExcessKeepsItsOwnCurrencyShare) {
  ASSERT_EQ(fw::syskey_write("PLADVANCE", "YES"), 0);
  ImportThree("n");
  tptest::Features("DA0659 DA0813");
  // An advance of 150 paid as 300 dollars; 120 of it goes to the invoice.
  Advance(150, -150);
  int h = AOpen("plfiles/plitemmc.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  char details[119] = {};
  std::snprintf(details, 19, "%-8.8s%-10.10s", "SUPP01", "ADV1");
  details[20] = 'Y';
  std::snprintf(details + 22, 4, "USD");
  const double own = 300;
  std::memcpy(details + 59, &own, sizeof own);
  std::memcpy(details + 67, &own, sizeof own);
  ASSERT_GE(AWrite(h, details, sizeof details, 0), 0);
  fw::dbi_close(h);
  EXPECT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0) << RunLog();
  std::map<std::string, std::string> rows;
  for (auto& r : cbtest::TableRows("plfiles/plitemmc.m", 119)) rows[Text(r, 0, 18)] = r;
  ASSERT_EQ(rows.count("SUPP01  ADV1"), 1u);
  // 30 of 150 stays outstanding: 60 of the 300 dollars.
  EXPECT_DOUBLE_EQ(Value(rows["SUPP01  ADV1"], 67), 60);
  EXPECT_DOUBLE_EQ(Value(rows["SUPP01  ADV1"], 59), 300);
}

// A document in a currency of three decimals keeps them when its advances
// are matched: the invoice's outstanding amount is rounded to the
// document's decimals, not to those of the base currency.
TEST_P(PlipstTest, AMatchInACurrencyOfThreeDecimalsKeepsThem) {
  ASSERT_EQ(fw::syskey_write("PLADVANCE", "YES"), 0);
  ASSERT_EQ(fw::syskey_write("NLROUNDTOL", "1"), 0);  // base amounts are cut to 2 places
  ImportThree("n");
  tptest::CurrencyTables tables(tptest::Scheme::kOlder);
  tables.Currency("KWD", "Dinar", 3);
  cur_cache_clear();
  tptest::Sql("UPDATE \"" + fw::db_table_name("plfiles/plinv.m") +
              "\" SET currency = 'KWD' WHERE invoice_no = 'A1'");
  Advance(30.005, -30.005);
  EXPECT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0) << RunLog();
  ASSERT_EQ(plipst_last_totals().failed_step, PostStep::kNone) << RunLog();
  std::map<std::string, std::string> items;
  for (auto& i : Items()) items[Text(i, 0, 18)] = i;
  EXPECT_NEAR(Value(items["SUPP01  A1"], plitemrow::kOsTrans), -89.995, 1e-9);
  EXPECT_EQ(Text(items["SUPP01  ADV1"], plitemrow::kStatus, 2), "C");
}

// Each document's register lines take the next protocol number of its
// type's counter, and the counters keep the last numbers handed out,
// however many the run took from them at a time.
TEST_P(PlipstTest, ProtocolNumbersFollowTheDocumentsAndTheCountersKeepTheLast) {
  ImportThree("n");
  ASSERT_EQ(fw::syskey_write("PLLASTVPI", "000040"), 0);
  ASSERT_EQ(fw::syskey_write("PLLASTVPC", "000070"), 0);
  EXPECT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0) << RunLog();
  ASSERT_EQ(plipst_last_totals().failed_step, PostStep::kNone) << RunLog();
  std::map<std::string, std::string> numbers;  // invoice and type: protocol number
  for (auto& r : cbtest::TableRows("cefiles/cevatreg.m", 142)) {
    numbers[Text(r, 20, 10) + " " + Text(r, 17, 3)] = Text(r, 60, 6);
  }
  // In posting order: A1 and A3 of SUPP01, then A2 of SUPP02.
  const std::map<std::string, std::string> want = {
      {"A1 IN1", "000041"}, {"A3 CR1", "000071"}, {"A2 IN1", "000042"}};
  EXPECT_EQ(numbers, want);
  int missing = 0;
  EXPECT_EQ(std::string(fw::syskey("PLLASTVPI", 1, nullptr, &missing)), "000042");
  EXPECT_EQ(std::string(fw::syskey("PLLASTVPC", 1, nullptr, &missing)), "000071");
}

// A VAT-register line whose key is on file already (a line of an earlier
// posting of the same supplier's invoice number, VAT period, code and
// currency) goes to the next digit of its type; the run is otherwise as it
// would be without that line on file: the same lines with the same protocol
// numbers (also when the document's line takes the counter's next block of
// numbers), the counters left at the last number handed out, the same open
// items and ledger lines, and the documents after it posted whole.
TEST_P(PlipstTest, AVatLineOnFileGoesToItsTypesNextDigitAndTheRunIsOtherwiseTheSame) {
  ImportThree("n");
  fw::dbi_close(AOpen("cefiles/cevatreg.m", nullptr, fw::kOpenRead, nullptr, 1, 0));
  const std::string vat_table = fw::db_table_name("cefiles/cevatreg.m");
  const std::string item_table = fw::db_table_name("plfiles/plitem.m");
  auto vat_rows = [] { return cbtest::TableRows("cefiles/cevatreg.m", kCevatregRowLength); };
  auto invoice_of = [](const std::string& r) { return Text(r, 20, 10); };
  // Every document unposted again, its item gone, the counters where the
  // first posting found them (the group number too, which the items and
  // the posting file carry).
  auto reset = [&] {
    tptest::Sql("DELETE FROM \"" + item_table + "\"");
    SetUnposted();
    ASSERT_EQ(fw::syskey_write("PLLASTVPI", "000040"), 0);
    ASSERT_EQ(fw::syskey_write("PLLASTVPC", "000070"), 0);
    ASSERT_EQ(fw::syskey_write("NLGROUPNO", "0000000000"), 0);
  };
  auto post = [&] {
    EXPECT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0) << RunLog();
    EXPECT_EQ(plipst_last_totals().posted, 3) << RunLog();
    EXPECT_EQ(plipst_last_totals().errors, 0) << RunLog();
    EXPECT_EQ(plipst_last_totals().failed_step, PostStep::kNone) << RunLog();
  };
  // Leaves on file only the register lines of `invoices`.
  auto keep_lines_of = [&](const std::vector<std::string>& invoices) {
    const auto rows = vat_rows();
    tptest::Sql("DELETE FROM \"" + vat_table + "\"");
    const int h = AOpen("cefiles/cevatreg.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    for (const auto& r : rows) {
      if (std::find(invoices.begin(), invoices.end(), invoice_of(r)) != invoices.end()) {
        ASSERT_GE(AWrite(h, r.data(), kCevatregRowLength, 0), 0);
      }
    }
    fw::dbi_close(h);
  };
  // The digit of a line's type, in its key and in its protocol key.
  constexpr int kKeyDigit = 19, kProtDigit = 42 + 16;
  const struct {
    const char* name;
    std::vector<std::string> on_file;  // invoices whose earlier lines stay on file
    int earlier;                       // postings of those lines before the run
  } cases[] = {
      {"the first document, whose line takes the counter's next block", {"A1"}, 1},
      {"a document after another", {"A2"}, 1},
      {"a credit note", {"A3"}, 1},
      {"every document", {"A1", "A2", "A3"}, 1},
      {"a document whose first two digits are taken", {"A2"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tptest::Sql("DELETE FROM \"" + vat_table + "\"");
    reset();
    const double before_2100 = NlBalance("2100");
    post();
    // The run without a line on file, to compare with.
    const auto plain_lines = vat_rows();
    ASSERT_EQ(plain_lines.size(), 3u);
    const auto plain_items = Items();
    const auto plain_nl = NlLines();
    const double plain_2100 = NlBalance("2100");
    keep_lines_of(c.on_file);
    for (int i = 1; i < c.earlier; ++i) {
      reset();
      post();
      keep_lines_of(c.on_file);
    }
    const auto on_file = vat_rows();
    ASSERT_EQ(on_file.size(), c.on_file.size() * static_cast<size_t>(c.earlier));

    reset();
    post();
    std::vector<std::string> want = on_file;
    for (std::string r : plain_lines) {
      if (std::find(c.on_file.begin(), c.on_file.end(), invoice_of(r)) != c.on_file.end()) {
        r[kKeyDigit] = r[kProtDigit] = static_cast<char>('1' + c.earlier);
      }
      want.push_back(r);
    }
    std::sort(want.begin(), want.end());
    auto got = vat_rows();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    std::map<std::string, std::string> numbers;  // invoice and type: protocol number
    for (auto& r : vat_rows()) numbers[invoice_of(r) + " " + Text(r, 17, 3)] = Text(r, 60, 6);
    for (const auto& [line, number] : numbers) {
      const std::string invoice = line.substr(0, 2);
      EXPECT_EQ(number, invoice == "A1" ? "000041" : invoice == "A2" ? "000042" : "000071")
          << line;
    }
    int missing = 0;
    EXPECT_EQ(std::string(fw::syskey("PLLASTVPI", 1, nullptr, &missing)), "000042");
    EXPECT_EQ(std::string(fw::syskey("PLLASTVPC", 1, nullptr, &missing)), "000071");
    EXPECT_EQ(Items(), plain_items);
    EXPECT_EQ(NlLines(), plain_nl);
    for (auto& page : Pages()) EXPECT_EQ(page[plinvrow::kPostingInd], 'Y') << page.substr(0, 28);
    EXPECT_NEAR(NlSum(), 0, 1e-9);
    EXPECT_NEAR(NlBalance("2100") - plain_2100, (plain_2100 - before_2100) * c.earlier, 1e-9)
        << "each posting's lines, once";
  }
}

// A document whose VAT-register lines cannot be written would leave the
// register short of the ledger: the run is rolled back, nothing stays
// posted and the batch waits for a later run.
TEST_P(PlipstTest, VatRegisterLinesThatCannotBeWrittenFailTheRun) {
  ImportThree("n");
  ASSERT_EQ(fw::syskey_write("PLLASTVPI", "000000"), 0);
  ASSERT_EQ(fw::syskey_write("PLLASTVPC", "000000"), 0);
  tptest::RefuseWrites(GetParam() == tptest::Engine::kPostgres, "cefiles/cevatreg.m", "INSERT");
  EXPECT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), -1) << RunLog();
  tptest::DropRefusal(GetParam() == tptest::Engine::kPostgres, "cefiles/cevatreg.m");
  EXPECT_EQ(plipst_last_totals().failed_step, PostStep::kVatRegister) << RunLog();
  EXPECT_TRUE(Items().empty()) << "no document stays posted";
  for (auto& r : cbtest::TableRows("plfiles/plinv.m", plinvrow::kRowLength)) {
    EXPECT_EQ(r[plinvrow::kPostingInd], 'N');
  }
  EXPECT_NE(RunLog().find("VAT register not updated: supplier SUPP01 invoice A1"),
            std::string::npos)
      << RunLog();
  int missing = 0;
  EXPECT_EQ(std::string(fw::syskey("PLLASTVPI", 1, nullptr, &missing)), "000000")
      << "no protocol number stays taken";
}

// A batch row that cannot be marked posted, or a commit the database
// refuses, fails the run: nothing of it stays posted, every batch row stays
// unposted for a later run (which would otherwise post its document again),
// and the run log says the run was rolled back.
TEST_P(PlipstTest, ARunWhoseRowsOrCommitAreRefusedPostsNothing) {
  const bool postgres = GetParam() == tptest::Engine::kPostgres;
  const struct {
    tptest::RefusedUpdate refusal;
    const char* logged;
  } cases[] = {{{"the posting indicator's rewrite is refused", "plfiles/plinv.m",
                 "NEW.posting_ind = 'Y'", false},
                "the nominal posting failed, nothing was posted"},
               {{"the supplier balance's rewrite is refused", "plfiles/plsupp.m", "true", false},
                "the nominal posting failed, nothing was posted"},
               {{"the commit is refused", "plfiles/plinv.m", "NEW.posting_ind = 'Y'", true},
                "the nominal-ledger posting step failed, nothing of it was posted"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal.name);
    for (const char* t : {"plfiles/plitem.m", "plfiles/plinv.m", "nlfiles/nltran.m"}) {
      fw::dbi_close(AOpen(t, nullptr, fw::kOpenRead, nullptr, 1, 0));
      tptest::Sql("DELETE FROM \"" + fw::db_table_name(t) + "\"");
    }
    ImportThree("n");
    std::filesystem::remove(Dir() / "log/run.log");
    tptest::RefuseUpdate(postgres, c.refusal);
    EXPECT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), -1) << RunLog();
    tptest::DropRefusal(postgres, c.refusal.table);
    EXPECT_EQ(plipst_last_totals().failed_step, PostStep::kNominal) << RunLog();
    EXPECT_TRUE(Items().empty()) << "no document stays posted";
    for (auto& page : Pages()) EXPECT_EQ(page[plinvrow::kPostingInd], 'N');
    EXPECT_EQ(SupplierBalance("SUPP01"), 0);
    EXPECT_EQ(NlTransactions(), 0);
    EXPECT_NE(RunLog().find(c.logged), std::string::npos) << RunLog();
  }
}

// The bills a run raises are printed only once the run is committed: a run
// the database takes back prints none, and the run that posts the invoice
// after it prints them under the same numbers.
TEST_P(PlipstTest, BillsArePrintedOnlyWhenTheRunIsCommitted) {
  const bool postgres = GetParam() == tptest::Engine::kPostgres;
  tptest::Features("DA0417");
  for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"CM_INSTAL", "YES"}, {"CMPLLETTNO", "000041"}, {"PLBANK", "01"}}) {
    ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
  }
  tptest::PutRow(kNlmastTable, tptest::MasterRow("2150"));
  const std::vector<std::pair<const char*, const char*>> tables = {
      {"plsupp.m",
       "supplier,alpha,name,currency,payment_term,bank_account,bank_sort_code,bank_name\n"
       "BILL01,BILL,Billed Paper Ltd,,BILL,12345678,20-00-00,Northern Bank\n"},
      {"plsuppc.m", "base_key,control_digit,copstat_ind\nBILL01,45,\n"},
      {"plbank.m", "bank,account_no,name\n01,99887766,Company Bank\n"},
      {"cmpaycat.m",
       "code,description,terms_flag,days,rule,inst_count\nBILL,Bills of exchange,Y,0,,1\n"},
      {"cmpayt.m",
       "terms_key,terms,apport,description,amount,balance_ind,payment_type,status\n"
       "BILL          001,030,100,All at 30 days,0,,PLB,A\n"},
      {"cmpaytyp.m",
       "code,description,medium,max_amount,charge_code,charge_incl,print_kind,no_print,"
       "forbid_code,acceptance,nature\nPLB,Purchase bill,P,400,,,1,N,,A,L\n"},
      {"cmptypex.m", "base_key,ledger\nPLB,P\n"},
      {"cmmatrix.m", "pay_type,status,account1,permission,account2,xref_flag\nPLB,A,2150,,,C\n"}};
  for (const auto& [table, csv] : tables) {
    cbtest::WriteFile(Dir() / "t.csv", csv);
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, (Dir() / "t.csv").string(), nullptr, &error))
        << table << ": " << error;
  }
  Input("B.TXT", {H(Doc("BILL01", "BIL-0900", "900.00")), D("5000", "900.00", "S", "G")});
  ASSERT_EQ(Run({"pl:plinvif", "B.TXT", "", "n"}), 0) << stderr_ << RunLog();
  auto printed = [] {
    std::string text;
    for (const auto& e : std::filesystem::directory_iterator(fw::spool_dir())) {
      text += cbtest::ReadFile(e.path());
    }
    return text;
  };
  tptest::RefuseCommits(postgres, "plfiles/plinv.m", "UPDATE", "NEW.posting_ind = 'Y'");
  EXPECT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), -1) << RunLog();
  tptest::DropRefusal(postgres, "plfiles/plinv.m");
  EXPECT_EQ(printed().find("Bill 0000"), std::string::npos) << printed();
  EXPECT_TRUE(Items().empty());
  ASSERT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0) << RunLog();
  const std::string text = printed();
  EXPECT_NE(text.find("Bill 000042"), std::string::npos) << text;
  EXPECT_NE(text.find("Bill 000044"), std::string::npos) << text;
}

// A nominal posting file that cannot be written loses the lines meant for
// it: the run is rolled back rather than posting documents whose nominal
// lines went nowhere.
TEST_P(PlipstTest, NominalLinesWithoutAFileFailTheRun) {
  ImportThree("n");
  ASSERT_EQ(fw::syskey_write("WORKDD", "nosuchdir/"), 0);
  syskey_cache_clear();
  plipst("PI0001  ", "  ", "", "", "pl", "y");
  EXPECT_EQ(plipst_last_totals().failed_step, PostStep::kPostingFile) << RunLog();
  EXPECT_TRUE(Items().empty()) << "no document stays posted";
  for (auto& r : cbtest::TableRows("plfiles/plinv.m", plinvrow::kRowLength)) {
    EXPECT_EQ(r[plinvrow::kPostingInd], 'N');
  }
}

TEST_P(PlipstTest, MasterDatabaseBalancesGoThroughTheDeferredList) {
  // On the master database the balances are summed per supplier and
  // applied once, at the end of the run.
  tptest::Features("DA0651");
  ImportThree("y");
  EXPECT_EQ(plipst_last_totals().posted, 3);
  EXPECT_EQ(plipst_last_totals().missing, 0);
  EXPECT_DOUBLE_EQ(SupplierBalance("SUPP01"), -70);
  EXPECT_DOUBLE_EQ(SupplierBalance("SUPP02"), -50);
  for (auto& s : cbtest::TableRows("plfiles/plsupp.m", plsupp::kRowLength)) {
    if (Text(s, 0, 9) == "SUPP01") {
      EXPECT_DOUBLE_EQ(Value(s, plsuppbal::kBalance2), -70);
      EXPECT_EQ(Text(s, plsuppbal::kLastInvoiceDate, 12), "05/01/26");
    }
  }
  EXPECT_EQ(std::string(fw::syskey("PLINVPOST", 1)), "YES");
}

TEST_P(PlipstTest, LinesCarryTheirOwnAnalysisCodes) {
  setenv("INTPHASE", "4", 1);
  calendar_reset_caches();
  ASSERT_EQ(fw::syskey_write("PLIMPDETAN", "YES"), 0);
  Hdr h = Doc("SUPP01", "A1", "120.00");
  h.analysis_a = "HDRA";
  // Eleven lines: the second page's line keeps its codes under line 10.
  std::vector<std::string> input = {H(h), D("5000", "10.00", "Z", "G", "L", "LA1       LB1"),
                                    D("2200", "20.00", "S", "V")};
  for (int i = 0; i < 8; ++i) input.push_back(D("5000", "10.00", "Z", "G"));
  input.push_back(D("5001", "10.00", "Z", "G", "L", "          LB11"));
  Input("AN.TXT", input);
  ASSERT_EQ(Run({"pl:plinvif", "AN.TXT", "", "n"}), 0) << stderr_;
  ASSERT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0);
  std::map<std::string, std::string> codes;  // nominal code -> columns 178-207
  std::vector<std::string> plain;
  for (auto& l : NlLines()) {
    if (l.compare(0, 6, "HEADER") == 0) continue;
    ASSERT_EQ(l.size(), 247u);
    const std::string code = l.substr(0, 4);
    if (code == "5000" && l.substr(177, 3) != "LA1") {
      plain.push_back(l.substr(177, 30));
    } else {
      codes[code] = l.substr(177, 30);
    }
  }
  // A blank code of a line takes the document's header code.
  EXPECT_EQ(codes["5000"], "LA1       LB1                 ");
  EXPECT_EQ(codes["2200"], "HDRA                          ");
  EXPECT_EQ(codes["5001"], "HDRA      LB11                ");
  ASSERT_EQ(plain.size(), 8u);
  EXPECT_EQ(plain[0], "HDRA                          ");
}

TEST_P(PlipstTest, EuroLinesCarryTheDocumentsConversion) {
  setenv("INTPHASE", "4", 1);
  calendar_reset_caches();
  ImportThree("n");
  tptest::Features("DA0659 DA0813");
  // SUPP02's invoice becomes a dollar document whose rates are in its
  // extension row.
  tptest::Sql("UPDATE \"" + fw::db_table_name("plfiles/plinv.m") +
              "\" SET currency = 'USD' WHERE invoice_no = 'A2'");
  int h = AOpen("plfiles/plinve.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  char ext[50] = {};
  std::snprintf(ext, 31, "%s", "PI0001SUPP02  A2        /001");
  const double rate = 1.25;
  std::memcpy(ext + 30, &rate, sizeof rate);
  ext[46] = '/';
  char key[40] = "PI0001SUPP02  A2        /001";
  if (ARead(h, fw::kReadDirect, key, 1, 1, nullptr, 0) >= 0) {
    ASSERT_GE(ARewrite(h, ext, sizeof ext, 0), 0);
  } else {
    ASSERT_GE(AWrite(h, ext, sizeof ext, 0), 0);
  }
  fw::dbi_close(h);
  cbtest::WriteFile(Dir() / "usd.csv", "cur_key,description,operator,type_description,decimals\n"
                               "\"     USD  \",US dollar,*,,2\n");
  std::string error;
  ASSERT_TRUE(fw::load_csv("ce_currency", (Dir() / "usd.csv").string(), nullptr, &error)) << error;
  EXPECT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0) << RunLog();
  auto lines = NlLines();
  std::string emu_of_5001, emu_of_5000;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    if (lines[i].substr(0, 4) == "5001") emu_of_5001 = lines[i + 1];
    if (lines[i].substr(0, 4) == "5000") emu_of_5000 = lines[i + 1];
  }
  char expected[128];
  std::snprintf(expected, sizeof expected, " EMU%20.9f%20.9f/", 1.25, 0.0);
  EXPECT_EQ(emu_of_5001.substr(0, std::strlen(expected)), expected) << emu_of_5001;
  // A document in the base currency has no conversion.
  std::snprintf(expected, sizeof expected, " EMU%20.9f%20.9f", 0.0, 0.0);
  EXPECT_EQ(emu_of_5000.substr(0, std::strlen(expected)), expected) << emu_of_5000;
  // The dollar invoice's open item keeps its rates in its extension row.
  auto rates = cbtest::TableRows("plfiles/pliteme.m", 40);
  ASSERT_EQ(rates.size(), 1u);
  EXPECT_EQ(Text(rates[0], 0, 18), "SUPP02  A2");
  EXPECT_DOUBLE_EQ(Value(rates[0], 20), 1.25);
  // Its currency details: the currency, the amounts, a rate not fixed.
  auto details = cbtest::TableRows("plfiles/plitemmc.m", 119);
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(Text(details[0], 22, 4), "USD");
  EXPECT_DOUBLE_EQ(Value(details[0], 59), -50);
  EXPECT_EQ(details[0][117], ' ');
  // The detail line of the dollar document carries its currency.
  for (auto& l : lines) {
    if (l.substr(0, 4) == "5001") {
      EXPECT_EQ(l.substr(147, 3), "USD") << l;
    }
  }
}

TEST_P(PlipstTest, AnAttendedRunShowsWhereThePostingsGoAndItsTotals) {
  ImportThree("n");
  fw::set_unattended(false);  // the import ran unattended
  tptest::ScriptedKeys keys({});
  EXPECT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "n"), 0);
  const std::string shown = keys.Transcript();
  EXPECT_NE(shown.find("Nominal postings go to the nominal ledger"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Posting to the nominal ledger"), std::string::npos) << shown;
  EXPECT_EQ(Items().size(), 3u);

  // The totals of a run: errors and missing suppliers only when counted.
  fw::setapp("pl", "invoice_entry", 10);
  for (int errors : {0, 2}) {
    SCOPED_TRACE(errors);
    PlipstStartShown start;
    start.nl_post = true;
    start.pl_period = "01";
    start.nl_period = "02";
    plipst_forms_open(start);
    PlipstTotalsShown totals;
    totals.records = 3;
    totals.amount = 140;
    totals.errors = errors;
    plipst_forms_totals(totals);
    std::string screen;
    for (auto& l : fw::screen_lines()) screen += l + "\n";
    plipst_forms_close();
    EXPECT_NE(screen.find("Nominal period 02 differs from purchase period 01"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("Processing completed"), std::string::npos) << screen;
    EXPECT_NE(screen.find("140.00000"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Suppliers missing") != std::string::npos, errors > 0) << screen;
  }
}

TEST_P(PlipstTest, SelectionAcrossCompaniesAsksForTheCompany) {
  ASSERT_EQ(fw::syskey_write("PLMULTCOMP", "YES"), 0);
  ImportThree("n");
  tptest::Sql("UPDATE \"" + fw::db_table_name("plfiles/plinv.m") +
              "\" SET flag_1105 = 'y' WHERE invoice_no = 'A2        '");
  // The control account of company "0".
  tptest::PutRow(kNlmastTable, tptest::MasterRow("0100"));
  fw::set_unattended(false);  // the import ran unattended
  {
    // F1 ends the call before anything is posted.
    tptest::ScriptedKeys keys({"<F1>"});
    EXPECT_EQ(plipst_main("S", "", "", "", "pl", -1, 0), 0);
    EXPECT_TRUE(keys.Shows("Company")) << keys.Transcript();
    EXPECT_TRUE(Items().empty());
  }
  {
    // Company "1": no batch of that company is posted.
    tptest::ScriptedKeys keys({"1", "<F9>"});
    EXPECT_EQ(plipst_main("S", "", "", "", "pl", -1, 0), 0);
    EXPECT_TRUE(Items().empty());
  }
  {
    // An empty code is asked again; company "0" (third character of the
    // batch) posts its selected document.
    tptest::ScriptedKeys keys({"<F9>", "0", "<F9>"});
    EXPECT_EQ(plipst_main("S", "", "", "", "pl", -1, 0), 0);
    auto items = Items();
    ASSERT_EQ(items.size(), 1u) << keys.Transcript() << RunLog();
    EXPECT_EQ(items[0].substr(0, 18), "SUPP02  A2        ");
  }
}

TEST_P(PlipstTest, RegisteredInvoicesArePostedOnceThenApproved) {
  Hdr h = Doc("SUPP01", "R1", "120.00");
  h.reg = "r";
  Input("R.TXT", {H(h), D("5000", "100.00", "S", "G"), D("2200", "20.00", "S", "V")});
  ASSERT_EQ(Run({"pl:plinvif", "R.TXT", "", "y"}), 0) << stderr_ << RunLog();
  auto history = [] { return cbtest::TableRows("plfiles/plreghst.m", kRegHistRowLength); };
  auto status = [this] {
    std::string s;
    for (auto& page : Pages()) s += std::string(1, page[plinvrow::kPostingInd]) + page[1248];
    return s;
  };
  // The registration: an item on registration status, the rows waiting
  // for approval, their copy kept as version "0".
  auto items = Items();
  ASSERT_EQ(items.size(), 1u) << RunLog();
  EXPECT_EQ(Text(items[0], plitemrow::kStatus, 2), "R");
  EXPECT_EQ(status(), "N1");
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history()[0].substr(0, 28), "PI0001SUPP01  R1        0001");
  EXPECT_EQ(Text(history()[0], kRegHistPeriod, 5), "2601");
  EXPECT_DOUBLE_EQ(SupplierBalance("SUPP01"), -100);
  EXPECT_DOUBLE_EQ(NlBalance("5000"), 100);
  const long registered = NlTransactions();

  // Approved unchanged: nothing is posted again, the item opens.
  const std::string reg = "REGPI0001SUPP01  R1        ";
  ASSERT_EQ(plipst_main(reg.c_str(), "", "", "", "pr", -1, 1), 0);
  items = Items();
  EXPECT_EQ(Text(items[0], plitemrow::kStatus, 2), "O");
  EXPECT_EQ(status(), "Y3");
  EXPECT_EQ(NlTransactions(), registered);
  EXPECT_DOUBLE_EQ(SupplierBalance("SUPP01"), -100);
  EXPECT_EQ(plipst_last_totals().nl_lines, 0);
  ASSERT_EQ(history().size(), 2u);
  EXPECT_EQ(history()[1][24], '1');

  // Approved changed (the goods line falls to 90): the registration's lines
  // are reversed and the new ones posted; its VAT stands.
  tptest::Sql("UPDATE \"" + fw::db_table_name("plfiles/plinv.m") +
              "\" SET posting_ind = 'N', doc_value = 110, base_value = 110, line_value_0 = 90,"
              " line_base_0 = 90");
  ASSERT_EQ(plipst_main(reg.c_str(), "", "", "", "pr", -1, 1), 0) << RunLog();
  items = Items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_DOUBLE_EQ(Value(items[0], plitemrow::kOsTrans), -110);
  EXPECT_DOUBLE_EQ(SupplierBalance("SUPP01"), -90);
  EXPECT_DOUBLE_EQ(NlBalance("5000"), 90);
  EXPECT_DOUBLE_EQ(NlBalance("2200"), 20);
  EXPECT_DOUBLE_EQ(NlBalance("2100"), -110);
  EXPECT_NEAR(NlSum(), 0, 1e-9);
  int reversed = 0;
  for (auto& l : NlLines()) reversed += l.find("Reverse Reg Invoice") != std::string::npos;
  EXPECT_EQ(reversed, 1) << plipst_last_totals().nl_text;
  EXPECT_EQ(history().size(), 3u);
  // The VAT register: the registration's row, taken back by a reverse-charge
  // row of the same digit, and the changed invoice's own row.
  auto vat = cbtest::TableRows("cefiles/cevatreg.m", 142);
  ASSERT_EQ(vat.size(), 3u);
  const struct {
    const char* type;
    double net, vat;
  } want[] = {{"IN1", 100, 20}, {"IN2", 90, 20}, {"RI1", -100, -20}};
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(vat[n].substr(17, 3), want[n].type);
    EXPECT_DOUBLE_EQ(Value(vat[n], 101), want[n].net);
    EXPECT_DOUBLE_EQ(Value(vat[n], 109), want[n].vat);
  }
}

TEST_P(PlipstTest, UnchangedRetentionLinesOfARegistrationAreNotPostedAgain) {
  Hdr h = Doc("SUPP01", "R3", "115.00");
  h.reg = "r";
  Input("R.TXT", {H(h), D("5000", "100.00", "S", "G"), D("5001", "-5.00", "Z", "R"),
                  D("2200", "20.00", "S", "V")});
  ASSERT_EQ(Run({"pl:plinvif", "R.TXT", "", "y"}), 0) << stderr_ << RunLog();
  EXPECT_DOUBLE_EQ(NlBalance("5001"), -5);
  tptest::Features("DA0370");
  const std::string reg = "REGPI0001SUPP01  R3        ";
  auto reversed = [] {
    int n = 0;
    for (auto& l : NlLines()) n += l.find("Reverse Reg Invoice") != std::string::npos;
    return n;
  };
  // The goods line changes: it alone is reversed and posted again.
  tptest::Sql("UPDATE \"" + fw::db_table_name("plfiles/plinv.m") +
              "\" SET posting_ind = 'N', doc_value = 105, base_value = 105, line_value_0 = 90,"
              " line_base_0 = 90");
  ASSERT_EQ(plipst_main(reg.c_str(), "", "", "", "pr", -1, 1), 0) << RunLog();
  EXPECT_EQ(reversed(), 1) << plipst_last_totals().nl_text;
  EXPECT_DOUBLE_EQ(NlBalance("5000"), 90);
  EXPECT_DOUBLE_EQ(NlBalance("5001"), -5);
  EXPECT_NEAR(NlSum(), 0, 1e-9);
  // The retention line changes: it is reversed and posted again, with the
  // goods line (this run's lines).
  tptest::Sql("UPDATE \"" + fw::db_table_name("plfiles/plinv.m") +
              "\" SET posting_ind = 'N', doc_value = 105.5, base_value = 105.5,"
              " line_value_1 = -4.5, line_base_1 = -4.5");
  ASSERT_EQ(plipst_main(reg.c_str(), "", "", "", "pr", -1, 1), 0) << RunLog();
  EXPECT_EQ(reversed(), 2) << plipst_last_totals().nl_text;
  EXPECT_DOUBLE_EQ(NlBalance("5000"), 90);
  EXPECT_DOUBLE_EQ(NlBalance("5001"), -4.5);
  EXPECT_NEAR(NlSum(), 0, 1e-9);
}

TEST_P(PlipstTest, RegisterStatusOfTheApproval) {
  // Registration history of another period gives status "2"; a line on the
  // goods-received suspense account keeps the registration at "1".
  Hdr h = Doc("SUPP01", "R2", "100.00");
  h.reg = "r";
  Input("R.TXT", {H(h), D("5000", "100.00", "Z", "G")});
  ASSERT_EQ(Run({"pl:plinvif", "R.TXT", "", "y"}), 0) << stderr_;
  ASSERT_EQ(fw::syskey_write("PLPERIOD", "02"), 0);
  const std::string reg = "REGPI0001SUPP01  R2        ";
  ASSERT_EQ(plipst_main(reg.c_str(), "", "", "", "pr", -1, 1), 0);
  EXPECT_EQ(Pages()[0][1248], '2');
  EXPECT_EQ(Pages()[0][plinvrow::kPostingInd], 'Y');

  tptest::Sql("UPDATE \"" + fw::db_table_name("plfiles/plinv.m") +
              "\" SET posting_ind = 'N', flag_1249 = '3'");
  ASSERT_EQ(fw::syskey_write("PLGOODSUSP", "5000"), 0);
  ASSERT_EQ(plipst_main(reg.c_str(), "", "", "", "pr", -1, 1), 0);
  EXPECT_EQ(Pages()[0][1248], '1');
  EXPECT_EQ(Pages()[0][plinvrow::kPostingInd], 'N');
}

TEST_P(PlipstTest, ProjectLinesGoToTheProjectFile) {
  setenv("INTPHASE", "4", 1);
  calendar_reset_caches();
  ProjectsOnFile();
  ImportThree("n");
  // The goods line of A1 carries a project and an expense code.
  tptest::Sql("UPDATE \"" + fw::db_table_name("plfiles/prpi.m") +
              "\" SET project_0 = 'PRJ1', expense_0 = 'EXP-1' WHERE page_key = "
              "'PI0001SUPP01  A1        /001'");
  ASSERT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0) << RunLog();
  std::vector<std::string> lines;
  std::istringstream in(plipst_last_totals().pr_text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 1u) << plipst_last_totals().pr_text;
  const std::string& l = lines[0];
  EXPECT_EQ(l.substr(0, 20), "PRJ1                ");
  EXPECT_EQ(l.substr(20, 20), "EXP-1               ");
  EXPECT_EQ(l.substr(40, 4), "2601");
  EXPECT_EQ(l.substr(54, 4), "5000");
  EXPECT_EQ(l.substr(70, 2), "A1");
  EXPECT_NE(l.find("PL"), std::string::npos);
  char amount[32];
  std::snprintf(amount, sizeof amount, "%20.5f", 100.0);
  EXPECT_NE(l.find(amount), std::string::npos) << l;
}

// The project ledger keeps 8 characters of a document's authoriser: a
// document with project lines and a longer authoriser is refused before
// anything of it is written (not posted under a cut name); 8 characters
// post whole, and a document without project lines is not concerned.
TEST_P(PlipstTest, AnAuthoriserTooLongForTheProjectLedgerRefusesTheDocument) {
  setenv("INTPHASE", "4", 1);
  calendar_reset_caches();
  ProjectsOnFile();
  tptest::Features("DA0589");
  const struct {
    const char* authoriser;
    int errors;
  } cases[] = {{"AUTHOR12345", 1}, {"AUTHOR12", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.authoriser);
    for (const char* t : {"plitem.m", "plinv.m", "prpi.m"}) {
      const std::string path = std::string("plfiles/") + t;
      fw::dbi_close(AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0));
      tptest::Sql("DELETE FROM \"" + fw::db_table_name(path.c_str()) + "\"");
    }
    ImportThree("n");
    tptest::Sql("UPDATE \"" + fw::db_table_name("plfiles/prpi.m") +
                "\" SET project_0 = 'PRJ1', expense_0 = 'EXP-1' WHERE page_key = "
                "'" + cbtest::TableRows("plfiles/plinv.m", plinvrow::kRowLength).at(0).substr(0, 6) +
                "SUPP01  A1        /001'");
    tptest::Sql("UPDATE \"" + fw::db_table_name("plfiles/plinv.m") + "\" SET authoriser = '" +
                c.authoriser + "'");
    const std::string batch =
        cbtest::TableRows("plfiles/plinv.m", plinvrow::kRowLength).at(0).substr(0, 6) + "  ";
    ASSERT_EQ(plipst(batch.c_str(), "  ", "", "", "pl", "y"), 0) << RunLog();
    EXPECT_EQ(plipst_last_totals().errors, c.errors) << RunLog();
    std::map<std::string, std::string> items;
    for (auto& i : Items()) items[Text(i, 0, 18)] = i;
    EXPECT_EQ(items.count("SUPP01  A1"), c.errors == 0 ? 1u : 0u);
    EXPECT_EQ(items.count("SUPP02  A2"), 1u);  // no project lines: posted either way
    if (c.errors == 0) {
      EXPECT_NE(plipst_last_totals().pr_text.find(c.authoriser), std::string::npos)
          << plipst_last_totals().pr_text;
    } else {
      EXPECT_EQ(plipst_last_totals().pr_text.find("AUTHOR12"), std::string::npos)
          << plipst_last_totals().pr_text;
      EXPECT_NE(RunLog().find("Authoriser AUTHOR12345 of invoice A1 of supplier SUPP01"),
                std::string::npos)
          << RunLog();
    }
  }
}

TEST_P(PlipstTest, ARegistrationWhoseProjectsCannotBeRemappedIsNotPosted) {
  ASSERT_EQ(fw::syskey_write("PR_INSTAL", "YES"), 0);
  ASSERT_EQ(fw::syskey_write("PLPRREMAP", "YES"), 0);
  Hdr h = Doc("SUPP01", "R3", "100.00");
  h.reg = "r";
  Input("R.TXT", {H(h), D("5000", "100.00", "Z", "G")});
  ASSERT_EQ(Run({"pl:plinvif", "R.TXT", "", "n"}), 0) << stderr_;
  // A project that does not exist.
  tptest::Sql("UPDATE \"" + fw::db_table_name("plfiles/prpi.m") +
              "\" SET project_0 = 'NOPROJ', expense_0 = 'NO-EXP'");
  ASSERT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(plipst_last_totals().errors, 1);
  EXPECT_EQ(Pages()[0][plinvrow::kPostingInd], 'N');
  EXPECT_NE(RunLog().find("Project remapping failed for PI0001SUPP01  R3"), std::string::npos)
      << RunLog();
}

TEST_P(PlipstTest, TheExcessOfAnAdvanceIsReturnedAsCash) {
  ASSERT_EQ(fw::syskey_write("PLADVANCE", "YES"), 0);
  ASSERT_EQ(fw::syskey_write("CB_INSTAL", "YES"), 0);
  ASSERT_EQ(fw::syskey_write("PLNLBANK01", "5999"), 0);
  ASSERT_EQ(fw::syskey_write("CBBANK01", "BANK1"), 0);
  int h = AOpen("plfiles/plbank.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  char bank[111] = "01";
  ASSERT_GE(AWrite(h, bank, sizeof bank, 0), 0);
  fw::dbi_close(h);
  h = AOpen("cbfiles/cbbank.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  char cb[128] = {};
  std::snprintf(cb, 17, "%-16.16s", "BANK1");
  ASSERT_GE(AWrite(h, cb, sizeof cb, 0), 0);
  fw::dbi_close(h);
  Advance(150, -150);
  ImportThree("n");
  fw::set_unattended(false);  // the import ran unattended
  {
    // A bank that does not exist is refused, then the cash is returned to
    // bank 01.
    tptest::ScriptedKeys keys({"CASH1", "07", "<F9>", "<ENTER>", "<TAB>", "01", "<F9>"});
    ASSERT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "n"), 0) << RunLog();
    EXPECT_TRUE(keys.Shows("Bank 07 not found")) << keys.Transcript();
  }
  std::map<std::string, std::string> items;
  for (auto& i : Items()) items[Text(i, 0, 18)] = i;
  ASSERT_EQ(items.count("SUPP01  CASH1"), 1u) << RunLog();
  const std::string& cash = items["SUPP01  CASH1"];
  EXPECT_EQ(Text(cash, plitemrow::kType, 4), "REC");
  EXPECT_EQ(Text(cash, plitemrow::kStatus, 2), "C");
  EXPECT_DOUBLE_EQ(Value(cash, plitemrow::kTrans), -30);
  EXPECT_EQ(Text(items["SUPP01  ADV1"], plitemrow::kStatus, 2), "C");
  EXPECT_DOUBLE_EQ(Value(items["SUPP01  ADV1"], plitemrow::kOsTrans), 0);
  EXPECT_EQ(Text(items["SUPP01  A1"], plitemrow::kStatus, 2), "C");
  // The bank receives the cash; the ledger still balances.
  EXPECT_DOUBLE_EQ(NlBalance("5999"), 30);
  EXPECT_NEAR(NlSum(), 0, 1e-9);
  // The invoice is linked to the returned cash.
  int links = 0;
  for (auto& l : cbtest::TableRows("plfiles/plxref.m", plxrefrow::kRowLength)) {
    links += Text(l, plxrefrow::kSecond, 10) == "CASH1";
  }
  EXPECT_EQ(links, 1);
  // One cash-book line: the bank, the cash reference, "P/L", the amount.
  const std::string& cb_text = plipst_last_totals().cb_text;
  ASSERT_EQ(cb_text.size(), 191u) << cb_text;
  EXPECT_EQ(cb_text.substr(0, 16), "BANK1           ");
  EXPECT_EQ(cb_text.substr(20, 10), "CASH1     ");
  EXPECT_EQ(cb_text.substr(38, 3), "P/L");
  char amount[32];
  std::snprintf(amount, sizeof amount, "%20.5f", 30.0);
  EXPECT_EQ(cb_text.substr(49, 20), amount);
  EXPECT_EQ(cb_text[179], 'R');
}

TEST_P(PlipstTest, RegistrationsPrintTheirSlips) {
  ASSERT_EQ(fw::syskey_write("PLREGSLPRN", "YES"), 0);
  Hdr h = Doc("SUPP01", "R4", "120.00");
  h.reg = "r";
  Hdr h5 = Doc("SUPP02", "R5", "50.00");
  h5.reg = "r";
  Input("R.TXT", {H(h), D("5000", "100.00", "S", "G"), D("2200", "20.00", "S", "V"),
                  H(Doc("SUPP02", "N1", "50.00")), D("5001", "50.00", "Z", "G"), H(h5),
                  D("5002", "50.00", "Z", "G")});
  // The lines of R4 name their purchase order in their project records.
  int prpi = AOpen("plfiles/prpi.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(prpi, 0);
  std::vector<char> rec(559, '\0');
  std::memcpy(rec.data(), "PI0001SUPP01  R4        /001", 28);
  std::snprintf(rec.data() + 449, 11, "PO1234");
  std::snprintf(rec.data() + 449 + 11, 11, "PO1234");
  ASSERT_GE(AWrite(prpi, rec.data(), 559, 0), 0);
  fw::dbi_close(prpi);
  ASSERT_EQ(Run({"pl:plinvif", "R.TXT", "", "y"}), 0) << stderr_;
  std::string slips;
  for (const auto& e : std::filesystem::directory_iterator(fw::spool_dir())) {
    const std::string text = cbtest::ReadFile(e.path());
    if (text.find("Registered invoice") != std::string::npos) slips += text;
  }
  const size_t r4 = slips.find("Registered invoice R4 of supplier SUPP01");
  const size_t r5 = slips.find("Registered invoice R5 of supplier SUPP02");
  ASSERT_NE(r4, std::string::npos) << slips;
  ASSERT_NE(r5, std::string::npos) << slips;
  EXPECT_NE(slips.find("120.00"), std::string::npos) << slips;
  EXPECT_NE(slips.find("2200"), std::string::npos) << slips;
  // The order of R4's lines; none for R5. Each slip on its own page.
  EXPECT_NE(slips.find("order PO1234"), std::string::npos) << slips;
  EXPECT_NE(slips.find("order NONE"), std::string::npos) << slips;
  const size_t page_break = slips.find('\f');
  ASSERT_NE(page_break, std::string::npos) << slips;
  EXPECT_LT(std::min(r4, r5), page_break);
  EXPECT_GT(std::max(r4, r5), page_break);
  // Only the registrations have a slip.
  EXPECT_EQ(slips.find("N1"), std::string::npos) << slips;
}

TEST_P(PlipstTest, TheBankOfTheBillsIsAskedUntilOneExists) {
  int h = AOpen("plfiles/plbank.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  char bank[111] = "01";
  std::snprintf(bank + 26, 31, "%s", "Bank one");
  ASSERT_GE(AWrite(h, bank, sizeof bank, 0), 0);
  fw::dbi_close(h);
  fw::set_unattended(false);
  fw::setapp("pl", "invoice_entry", 10);
  struct Case {
    const char* mode;
    std::vector<std::string> keys;
    bool ask_again;
  };
  const Case cases[] = {
      {"", {"07", "<F9>", "<ENTER>", "01", "<F9>"}, false},
      {"B", {"01", "n", "<F9>"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    tptest::ScriptedKeys keys(c.keys);
    std::string code;
    EXPECT_EQ(plipst_bank_code_dialog(c.mode, "A1", "R1", "SUPP01", "Acme", &code), c.ask_again)
        << keys.Transcript();
    EXPECT_EQ(code, "01");
    EXPECT_TRUE(keys.Shows("Acme"));
  }
}

// Retention codes and the retention extension of the batch rows.
void RetentionCode(const char* code, const char* type, double percent) {
  int h = AOpen("cefiles/cercode.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  char row[rcoderow::kRowLength] = {};
  std::snprintf(row, 4, "%s", code);
  std::snprintf(row + rcoderow::kTypes, 11, "%s", type);
  std::memcpy(row + rcoderow::kPercents, &percent, sizeof percent);
  ASSERT_GE(AWrite(h, row, sizeof row, 0), 0);
  fw::dbi_close(h);
}
// Gives line `line` of every batch row the retention code and type.
void RowRetentions(int line, const char* code, const char* type) {
  fw::dbi_close(AOpen("plfiles/plinvg.m", nullptr, fw::kOpenRead, nullptr, 1, 0));
  tptest::Sql("DELETE FROM \"" + fw::db_table_name("plfiles/plinvg.m") + "\"");
  std::vector<std::string> keys;
  for (auto& r : cbtest::TableRows("plfiles/plinv.m", plinvrow::kRowLength)) {
    keys.push_back(r.substr(0, 28));
  }
  int h = AOpen("plfiles/plinvg.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  for (auto& k : keys) {
    char row[362] = {};
    std::snprintf(row, 30, "%s", k.c_str());
    std::snprintf(row + 34 + 11 * line, 11, "%s", type);
    std::snprintf(row + 144 + 4 * line, 4, "%s", code);
    ASSERT_GE(AWrite(h, row, sizeof row, 0), 0);
  }
  fw::dbi_close(h);
}

TEST_P(PlipstTest, RetentionLinesAreAuditedWithTheirNumbers) {
  struct Case {
    const char* name;
    const char* features;
    const char* code;  // the lines' retention code
    bool retention;    // the documents carry a retention line
    int records;
    std::vector<std::string> numbers;  // the audit numbers taken, in key order
    bool failure_logged;
  };
  const Case cases[] = {
      {"a number per document under DA0370", "DA0370", "R1", true, 2,
       {"0000000001", "0000000002"}, false},
      {"one number for the run", "", "R1", true, 2, {"0000000001", "0000000001"}, false},
      {"no retention line", "", "R1", false, 0, {}, false},
      {"an unknown code", "", "ZZ", true, 0, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tptest::Features(c.features);
    for (const char* t : {"plfiles/plinv.m", "plfiles/plitem.m", "cefiles/ceretaud.m"}) {
      fw::dbi_close(AOpen(t, nullptr, fw::kOpenRead, nullptr, 1, 0));
      tptest::Sql("DELETE FROM \"" + fw::db_table_name(t) + "\"");
    }
    ASSERT_EQ(fw::syskey_write("PLLASTRET", "0000000000"), 0);
    syskey_cache_clear();
    if (c.code == std::string("R1")) {
      fw::dbi_close(AOpen("cefiles/cercode.m", nullptr, fw::kOpenRead, nullptr, 1, 0));
      tptest::Sql("DELETE FROM \"" + fw::db_table_name("cefiles/cercode.m") + "\"");
      RetentionCode("R1", "T5", 5);
    }
    const char* type = c.retention ? "R" : "G";
    Input("R.TXT", {H(Doc("SUPP01", "T1", "95.00")), D("5000", "100.00", "Z", "G"),
                    D("5001", "-5.00", "Z", type), H(Doc("SUPP02", "T2", "190.00")),
                    D("5000", "200.00", "Z", "G"), D("5001", "-10.00", "Z", type)});
    ASSERT_EQ(Run({"pl:plinvif", "R.TXT", "", "n"}), 0) << stderr_ << RunLog();
    RowRetentions(1, c.code, "T5");
    const size_t logged = RunLog().size();
    ASSERT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0) << RunLog();
    auto records = cbtest::TableRows("cefiles/ceretaud.m", retaudrow::kRowLength);
    ASSERT_EQ(static_cast<int>(records.size()), c.records);
    std::vector<std::string> numbers;
    for (auto& r : records) numbers.push_back(r.substr(8, 10));
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, c.numbers);
    if (c.records == 2) {
      // SUPP01's record: its line, the amount it was taken on, the document.
      const std::string& r = records[0];
      EXPECT_EQ(r.substr(0, 8), "  SUPP01");
      EXPECT_EQ(r.substr(18, 13), " R1        T5");
      EXPECT_EQ(Text(r, retaudrow::kInvoice, 11), "T1");
      EXPECT_DOUBLE_EQ(Value(r, retaudrow::kPercent), 5);
      EXPECT_DOUBLE_EQ(Value(r, retaudrow::kTrans), 5);
      EXPECT_DOUBLE_EQ(Value(r, retaudrow::kTaken), 100);
      EXPECT_DOUBLE_EQ(Value(r, retaudrow::kDocTrans), 95);
      EXPECT_EQ(Text(r, retaudrow::kNominal, 17), "5001");
    }
    const bool failure =
        RunLog().substr(logged).find("The retention audit of invoice T1 of supplier SUPP01") !=
        std::string::npos;
    EXPECT_EQ(failure, c.failure_logged) << RunLog().substr(logged);
    if (!c.retention) {
      EXPECT_STREQ(syskey_val("PLLASTRET", "00"), "0000000000");
    }
  }
}

TEST_P(PlipstTest, AZeroPercentTypeTakesNoAmountOnAndARateOfZeroCountsAsOne) {
  // A 0 % type cannot say what amount it was taken on: 0, not a division.
  RetentionCode("R0", "T0", 0);
  ASSERT_EQ(fw::syskey_write("PLLASTRET", "0000000041"), 0);
  syskey_cache_clear();
  std::vector<char> row(1393, '\0');
  std::memcpy(row.data(), "PI0001SUPP01  T9        /001", 28);
  std::memcpy(row.data() + 106, "USD", 3);  // a currency, its rate left 0
  const double trans = -5, base = -4, gross = 95;
  std::memcpy(row.data() + 902 + 8, &trans, sizeof trans);
  std::memcpy(row.data() + 982 + 8, &base, sizeof base);
  std::memcpy(row.data() + 118, &gross, sizeof gross);
  RetDocument doc;
  doc.code[1] = "R0";
  doc.type[1] = "T0";
  doc.amount = 10;
  char record[retaudrow::kRowLength + 1] = {};
  bool numbered = false;
  ASSERT_EQ(ret_audit_build(row.data(), record, 1, 2, &numbered, doc), 0);
  EXPECT_TRUE(numbered);
  const std::string r(record, retaudrow::kRowLength);
  EXPECT_EQ(r.substr(8, 10), "0000000042");
  EXPECT_DOUBLE_EQ(Value(r, retaudrow::kTaken), 0);
  EXPECT_DOUBLE_EQ(Value(r, retaudrow::kTakenBase), 0);
  EXPECT_DOUBLE_EQ(Value(r, retaudrow::kBase), 4);
  EXPECT_DOUBLE_EQ(Value(r, retaudrow::kDocTrans), 85);
  EXPECT_DOUBLE_EQ(Value(r, retaudrow::kDocBase), 10);  // 10 / rate 1 + base 0
  // A later line of the document reuses the number; a type the code does
  // not name is refused.
  doc.type[1] = "T7";
  EXPECT_EQ(ret_audit_build(row.data(), record, 1, 2, &numbered, doc), -1);
  EXPECT_STREQ(syskey_val("PLLASTRET", "00"), "0000000042");
}

TEST_P(PlipstTest, RegisterStatusAndSuspenseLinesOfADocumentWithQuotesInItsKey) {
  // The document's codes reach the statements as quoted values: a quote in
  // the invoice number or an account changes nothing else.
  Hdr h = Doc("SUPP01", "R'1", "100.00");
  h.reg = "r";
  Input("Q.TXT", {H(h), D("5000", "100.00", "Z", "G"), H(Doc("SUPP01", "R1", "50.00")),
                  D("5000", "50.00", "Z", "G")});
  ASSERT_EQ(Run({"pl:plinvif", "Q.TXT", "", "n"}), 0) << stderr_ << RunLog();
  ASSERT_EQ(Pages().size(), 2u) << Log();
  int batch = AOpen("plfiles/plinv.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(batch, 0);
  plipst_set_reg_status(batch, "PI0001SUPP01  R'1       ", 3);
  EXPECT_TRUE(plipst_no_suspense_lines(batch, "PI0001SUPP01  R'1       ", "5'00", ""));
  EXPECT_FALSE(plipst_no_suspense_lines(batch, "PI0001SUPP01  R'1       ", "5999", "5000"));
  EXPECT_TRUE(plipst_no_suspense_lines(batch, "PI0001SUPP01  R'2       ", "5000", ""));
  fw::dbi_close(batch);
  for (auto& page : Pages()) {
    SCOPED_TRACE(page.substr(0, 24));
    EXPECT_EQ(page[1248] == '3', Text(page, 14, 10) == "R'1");
  }
}

TEST_P(PlipstTest, AnApprovalWithOtherProjectsReversesTheRegisteredProjectLines) {
  setenv("INTPHASE", "4", 1);
  calendar_reset_caches();
  ProjectsOnFile();
  Hdr h = Doc("SUPP01", "R5", "100.00");
  h.reg = "r";
  Input("R.TXT", {H(h), D("5000", "100.00", "Z", "G")});
  ASSERT_EQ(Run({"pl:plinvif", "R.TXT", "", "n"}), 0) << stderr_;
  const std::string prpi = "\"" + fw::db_table_name("plfiles/prpi.m") + "\"";
  tptest::Sql("UPDATE " + prpi + " SET project_0 = 'PRJ1', expense_0 = 'EXP-1'");
  auto project_lines = [] {
    std::vector<std::string> lines;
    std::istringstream in(plipst_last_totals().pr_text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  };
  ASSERT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0) << RunLog();
  ASSERT_EQ(project_lines().size(), 1u);
  const std::string reg = "REGPI0001SUPP01  R5        ";
  // Approved with the same codes: nothing again.
  ASSERT_EQ(plipst_main(reg.c_str(), "", "", "", "pr", -1, 1), 0);
  EXPECT_TRUE(project_lines().empty()) << plipst_last_totals().pr_text;
  // Approved with another project: the registered line is taken back from
  // its project, the line posted to the new one.
  tptest::Sql("UPDATE \"" + fw::db_table_name("plfiles/plinv.m") + "\" SET posting_ind = 'N'");
  tptest::Sql("UPDATE " + prpi + " SET project_0 = 'PRJ2'");
  ASSERT_EQ(plipst_main(reg.c_str(), "", "", "", "pr", -1, 1), 0) << RunLog();
  auto lines = project_lines();
  ASSERT_EQ(lines.size(), 2u) << plipst_last_totals().pr_text;
  char plus[32], minus[32];
  std::snprintf(plus, sizeof plus, "%20.5f", 100.0);
  std::snprintf(minus, sizeof minus, "%20.5f", -100.0);
  EXPECT_EQ(lines[0].substr(0, 4), "PRJ1");
  EXPECT_EQ(lines[0].substr(260, 20), minus);
  EXPECT_EQ(lines[1].substr(0, 4), "PRJ2");
  EXPECT_EQ(lines[1].substr(260, 20), plus);
  EXPECT_EQ(cbtest::TableRows("plfiles/prih.m", 559).size(), 3u);
}

TEST_P(PlipstTest, JobLinesAreCostedAtTheBaseAmountOfADocumentWithACurrency) {
  for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"JC_INSTAL", "YES"}, {"PLJCPOST", "YES"}, {"JCPERIOD", "01"}, {"JCP", "PIN N M"},
           {"PLNLPOST", "NO"}}) {
    ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
  }
  for (const char* table : {"jcfiles/jcmast.m", "jcfiles/jcexps.m"}) {
    int h = AOpen(table, nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    std::vector<char> row(table[10] == 'm' ? 358 : 56, '\0');
    std::snprintf(row.data(), 11, "%-10.10s", table[10] == 'm' ? "JOB1" : "MAT");
    ASSERT_GE(AWrite(h, row.data(), static_cast<int>(row.size()), 0), 0);
    fw::dbi_close(h);
  }
  Input("J.TXT", {H(Doc("SUPP01", "J1", "100.00")), D("5000", "100.00", "Z", "G"),
                  H(Doc("SUPP02", "J2", "100.00")), D("5000", "100.00", "Z", "G")});
  ASSERT_EQ(Run({"pl:plinvif", "J.TXT", "", "n"}), 0) << stderr_ << RunLog();
  // Both lines on job JOB1; J2 in dollars at 2 to the pound (the nominal
  // ledger is not posted here: only the job costing is looked at).
  const std::string plinv = "\"" + fw::db_table_name("plfiles/plinv.m") + "\"";
  tptest::Sql("UPDATE " + plinv + " SET project_0 = 'JOB1', expense_0 = 'MAT'");
  tptest::Sql("UPDATE " + plinv + " SET currency = 'USD', rate = 2, base_value = 50, "
              "line_base_0 = 50 WHERE invoice_no = 'J2'");
  ASSERT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0) << RunLog();
  auto trans = cbtest::TableRows("jcfiles/jcpert.m", 110);
  ASSERT_EQ(trans.size(), 2u) << RunLog();
  std::vector<double> amounts;
  for (auto& t : trans) amounts.push_back(Value(t, 94));
  std::sort(amounts.begin(), amounts.end());
  EXPECT_EQ(amounts, (std::vector<double>{50, 100}));
  EXPECT_EQ(RunLog().find("Not posted:"), std::string::npos) << RunLog();
}

// A job-costing step that fails after the nominal ledger was posted rolls
// the whole run back: no open item, no supplier balance, no nominal
// transaction, no job transaction, every batch row still unposted; the
// step is named on the run log and in the totals, and no posting file is
// left in the work directory. Once the cause is gone the batch posts.
struct JobStepCase {
  const char* name;
  const char* job;    // the job code of the lines
  const char* fault;  // TALLYPORT_FAIL_POSTING_STEP, or null
};
constexpr JobStepCase kJobStepCases[] = {
    {"UnknownJob", "JOB9", nullptr},            // the job-costing posting refuses the lines
    {"FileTakenAway", "JOB1", "jc"},            // its posting file is gone mid-run
};

TEST_P(PlipstTest, AJobCostingStepThatFailsRollsTheRunBack) {
  for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"JC_INSTAL", "YES"}, {"PLJCPOST", "YES"}, {"JCPERIOD", "01"}, {"JCP", "PIN N M"}}) {
    ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
  }
  for (const char* table : {"jcfiles/jcmast.m", "jcfiles/jcexps.m"}) {
    int h = AOpen(table, nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    std::vector<char> row(table[10] == 'm' ? 358 : 56, '\0');
    std::snprintf(row.data(), 11, "%-10.10s", table[10] == 'm' ? "JOB1" : "MAT");
    ASSERT_GE(AWrite(h, row.data(), static_cast<int>(row.size()), 0), 0);
    fw::dbi_close(h);
  }
  Input("J.TXT", {H(Doc("SUPP01", "J1", "100.00")), D("5000", "100.00", "Z", "G"),
                  H(Doc("SUPP02", "J2", "60.00")), D("5001", "60.00", "Z", "G")});
  ASSERT_EQ(Run({"pl:plinvif", "J.TXT", "", "n"}), 0) << stderr_ << RunLog();
  const std::string plinv = "\"" + fw::db_table_name("plfiles/plinv.m") + "\"";
  const std::string work = fw::evalpath(fw::syskey("WORKDD", 1), "");
  for (const JobStepCase& c : kJobStepCases) {
    SCOPED_TRACE(c.name);
    tptest::Sql("UPDATE " + plinv + " SET project_0 = '" + c.job + "', expense_0 = 'MAT'");
    if (c.fault != nullptr) setenv("TALLYPORT_FAIL_POSTING_STEP", c.fault, 1);
    const int result = plipst("PI0001  ", "  ", "", "", "pl", "y");
    unsetenv("TALLYPORT_FAIL_POSTING_STEP");
    EXPECT_EQ(result, -1) << RunLog();
    EXPECT_EQ(plipst_last_totals().failed_step, PostStep::kJobCosting);
    EXPECT_FALSE(plipst_last_totals().nl_failed);
    EXPECT_TRUE(Items().empty());
    for (auto& page : Pages()) EXPECT_EQ(page[plinvrow::kPostingInd], 'N');
    EXPECT_EQ(SupplierBalance("SUPP01"), 0);
    EXPECT_EQ(NlTransactions(), 0);
    EXPECT_NEAR(NlBalance("5000"), 0, 1e-9);
    EXPECT_TRUE(cbtest::TableRows("jcfiles/jcpert.m", 110).empty());
    EXPECT_NE(RunLog().find("rolled back: the job-costing posting step failed"), std::string::npos)
        << RunLog();
    for (const auto& e : std::filesystem::directory_iterator(work)) {
      const std::string leaf = e.path().filename().string();
      EXPECT_FALSE(leaf.rfind("pln", 0) == 0 || leaf.rfind("plj", 0) == 0) << leaf;
    }
  }
  // With the job on file and its file left alone the same batch posts.
  tptest::Sql("UPDATE " + plinv + " SET project_0 = 'JOB1'");
  ASSERT_EQ(plipst("PI0001  ", "  ", "", "", "pl", "y"), 0) << RunLog();
  EXPECT_EQ(plipst_last_totals().failed_step, PostStep::kNone);
  EXPECT_EQ(Items().size(), 2u);
  for (auto& page : Pages()) EXPECT_EQ(page[plinvrow::kPostingInd], 'Y');
  EXPECT_EQ(cbtest::TableRows("jcfiles/jcpert.m", 110).size(), 2u);
  EXPECT_NEAR(NlBalance("5000"), 100, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Engines, PlipstTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
