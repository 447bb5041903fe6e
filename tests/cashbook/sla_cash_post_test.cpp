// Sales-ledger cash posting: advance receipts and their failures, the
// bank's suspense account in place of the nominal bank account, and the
// split nominal files kept in consolidation lists on the master database.
#include "cashbook/sl_cash_post.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cashbook/cb_posting.h"
#include "cashbook/slc_engine.h"
#include "extensions/fx_layout.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/files.h"
#include "nominal/nl_test_env.h"
#include "posting/control_accounts.h"
#include "posting/sl_credit_check.h"
#include "posting/slitem.h"
#include "programs/pl_test_env.h"
#include "table/cash_layouts.h"
#include "table/catalogue.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

namespace item = slitemrow;

// Drives the sales-ledger cash posting against a real database and checks what it leaves behind:
// nominal lines, ledger items, post flags, advance balances and advance records. The fixture seeds
// system keys, nominal accounts and customers; a test then adds items and unposted receipts, calls
// Post, and reads the tables back along with the totals of the last run. The posting text must be
// kept for the account sums to work, so SetUp switches that on and TearDown off. Cases looped
// inside one test share a database, which is why they number their references and batches.
struct SlaReceipt {
  std::string customer = "CUST01";
  std::string ref = "R1";
  double amount = 0;
  std::string alloc_item = "";  // the one allocation, or none
  double alloc = 0;
  double unallocated = 0;
  std::string batch = "SC0001";
};

class SlaCashPostTest : public pltest::PlImportTest {
 protected:
  // Builds a state in which an ordinary batch posts without further setup. A test changes only
  // what it is about, through Key, Bank or the feature switch, after this has run.
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    // A skip raised in the base SetUp only returns from that function, so without this check the
    // writes below would run with no environment behind them.
    if (IsSkipped()) return;
    unsetenv("INTPHASE");
    calendar_reset_caches();
    tptest::Features("");
    // Lines and OnAccount read the nominal text out of the last run's totals, so it has to be kept
    // after the run finishes.
    slcpst_keep_text(true);
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NL_INSTAL", "YES"},     {"SLNLPOST", "YES"},      {"NLBASECURR", "GBP"},
             {"NLCURRTYPE", "1"},      {"NLCODESTR", "4"},       {"NLCCSTR", ""},
             {"NLACSTR", ""},          {"NLYEAR", "26"},         {"NLPERIOD", "01"},
             {"NLROUNDACC", "9999"},   {"NLROUNDTOL", "0"},      {"NLADJOPEN", "NO"},
             {"NLSEQUENCE", "0000000000"}, {"NLSEQGROUP", "0000000000"},
             {"NLGROUPNO", "0000000000"}, {"SECURITY", "NO"},    {"CONNLDISCR", "NO"},
             {"NLMULTI", "NO"},        {"SLCONTMETH", "0"},      {"SLCONTPOST", "BATCH"},
             {"SLPERIOD", "01"},       {"SLYEAR", "26"},         {"SLCURRTYPE", "1"},
             {"CB_INSTAL", "YES"},     {"SLCBPOST", "YES"},      {"CBPERIOD", "01"},
             {"CBYEAR", "26"},         {"SLNLBANKB1", "1200"},   {"PLNLBANKB1", "1201"},
             {"CBBANKB1", "BANK1"},    {"SLCSHPOST", "NO"},      {"SLREFPOST", "NO"},
             {"VL_INSTAL", "NO"},      {"CM_INSTAL", "NO"},      {"CBTRHIST", "NO"},
             {"CBSUSPENSE", "NO"},     {"CONLINKEDL", "NO"}}) {
      ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
    }
    // The keys were written to storage; clearing the cache keeps a value read earlier from hiding
    // them.
    syskey_cache_clear();
    // Account 8888 is left out on purpose: the suspense case "not on the ledger" names it and
    // expects the posting to fall back to 1200.
    for (const char* code : {"1100", "1200", "1201", "1210", "1211", "7000", "7001", "7100",
                             "9999"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    // The zero-filled buffer leaves every field not set here empty. The receivables side uses
    // control account 1100, which the tests expect to carry the opposite of the bank line.
    char cont[cecont::kRowLength] = {};
    std::snprintf(cont, sizeof cont, "%-11.11s", "R");
    std::snprintf(cont + cecont::kCa, 17, "1100");
    std::snprintf(cont + cecont::kAsd, 17, "7000");
    std::snprintf(cont + cecont::kUsd, 17, "7001");
    std::snprintf(cont + cecont::kEd, 17, "7100");
    PutBytes("cefiles/cecont.m", std::vector<char>(cont, cont + cecont::kRowLength));
    // Only these two customers exist. The test that posts for GONE depends on that code having no
    // row.
    for (const char* c : {"CUST01", "CUST02"}) Customer(c);
  }
  // Undoes the process-wide state (environment variables, caches, the text switch) before the base
  // class takes its environment down, so that the next test starts from defaults.
  void TearDown() override {
    file_cleanup();
    slcpst_keep_text(false);
    unsetenv("INTPHASE");
    calendar_reset_caches();
    syskey_cache_clear();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    pltest::PlImportTest::TearDown();
  }

  // Clears the cache after the write, so a key can be changed between two postings of the same
  // test and the second one sees the new value.
  void Key(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0) << name;
    syskey_cache_clear();
  }
  static void PutBytes(const char* path, const std::vector<char>& row) {
    int h = AOpen(path, nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0) << path;
    ASSERT_GE(AWrite(h, row.data(), static_cast<int>(row.size()), 0), 0) << path;
    fw::dbi_close(h);
  }
  // The row is zero-filled, so the advance balance starts at exactly 0.0. The balance tests count
  // from there: receipts of 75 and 65 must end at -140.
  static void Customer(const char* code) {
    std::vector<char> customer(slcustpost::kRowLength, '\0');
    std::snprintf(customer.data(), 11, "%-10.10s", code);
    std::snprintf(customer.data() + 20, 34, "Customer %s", code);
    PutBytes("slfiles/slcust.m", customer);
  }
  // The cash-book bank BANK1 with payments suspense `pay` and receipts
  // suspense `rec`.
  static void Bank(const char* pay, const char* rec) {
    std::vector<char> bank(cbbankrow::kRowLength, '\0');
    std::snprintf(bank.data(), 17, "%-16.16s", "BANK1");
    std::snprintf(bank.data() + 662, 17, "%s", pay);
    std::snprintf(bank.data() + 680, 17, "%s", rec);
    int h = AOpen("cbfiles/cbbank.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-16.16s", "BANK1");
    // Updates the bank if it is already there and inserts it otherwise. The suspense test calls
    // this once per case on the same database, so from the second case on BANK1 exists.
    if (ARead(h, fw::kReadDirect, key, 1, 1, nullptr, 0) >= 0) {
      ASSERT_GE(ARewrite(h, bank.data(), cbbankrow::kRowLength, 0), 0);
    } else {
      ASSERT_GE(AWrite(h, bank.data(), cbbankrow::kRowLength, 0), 0);
    }
    fw::dbi_close(h);
  }
  // Stores one amount in four fields, total and open, base and document currency, which makes the
  // item wholly open at a rate of one. Credit notes are passed with a negative amount.
  static void Item(const std::string& customer, const std::string& ref, double amount,
                   const std::string& type = "INV") {
    std::vector<char> r(item::kRowLength, '\0');
    char* row = r.data();
    // The key is customer padded to 8 and reference padded to 10, for example "CUST01  I1
    // ". ItemRow and AdvanceFlag build the same 18 characters to find the row again.
    std::snprintf(row, item::kKeyLength + 1, "%-8.8s%-10.10s", customer.c_str(), ref.c_str());
    std::snprintf(row + item::kType, 4, "%s", type.c_str());
    std::memcpy(row + item::kBase, &amount, 8);
    std::memcpy(row + item::kAmount, &amount, 8);
    std::memcpy(row + item::kBaseOpen, &amount, 8);
    std::memcpy(row + item::kOpen, &amount, 8);
    row[item::kOpenInd] = 'O';
    std::snprintf(row + item::kControl, 17, "1100");
    std::snprintf(row + item::kYear, 5, "2026");
    std::snprintf(row + item::kPeriod, 3, "01");
    PutBytes("slfiles/slitem.m", r);
  }
  // Writes one unposted document line to the receipts file, or to the refunds file when refund is
  // set. Amounts are positive in both; the posting supplies the sign.
  static void Receipt(const SlaReceipt& d, bool refund = false) {
    std::vector<char> r(slcash::kFullLength, '\0');
    char* row = r.data();
    // The key is 28 characters: batch 6, customer 8, reference 10 and "/001". The size of 29
    // leaves room for the terminator.
    std::snprintf(row, 29, "%-6.6s%-8.8s%-10.10s/%03d", d.batch.c_str(), d.customer.c_str(),
                  d.ref.c_str(), 1);
    std::snprintf(row + slcrow::kCashDate, 10, "15/01/26");
    std::snprintf(row + slcrow::kBank, 4, "B1");
    std::memcpy(row + slcrow::kAmount, &d.amount, 8);
    std::memcpy(row + slcrow::kUnallocated, &d.unallocated, 8);
    if (!d.alloc_item.empty()) {
      // The allocation goes one slot past the start of each array: 12 bytes on for the reference,
      // 8 for the amount, 2 for the kind. The three steps must stay on the same slot, or the
      // amount would belong to another reference.
      std::snprintf(row + slcrow::kAllocRef + 12, 12, "%s", d.alloc_item.c_str());
      std::memcpy(row + slcrow::kAllocAmount + 8, &d.alloc, 8);
      std::snprintf(row + slcrow::kDiscKind + 2, 2, "A");
    }
    // 'N' marks the line as not yet posted. Flags reads this byte back to show that a rolled-back
    // run left it unchanged.
    row[slcrow::kPostFlag] = 'N';
    std::snprintf(row + slcrow::kEffDate, 9, "15/01/26");
    std::snprintf(row + slcrow::kPeriod, 3, "01");
    std::snprintf(row + slcrow::kYear, 5, "2026");
    int h = AOpen(refund ? "slfiles/slrefd.m" : "slfiles/slcash.m", nullptr, fw::kOpenUpdate,
                  nullptr, 1, 0);
    ASSERT_GE(h, 0);
    slcash_sql_writex(h, row, nullptr, refund ? 1 : 0);
    // The write's outcome is taken from the error code, so this check must directly follow it,
    // before another file call can replace the code.
    ASSERT_GE(*fw::Geterrcode(), 0);
    fw::dbi_close(h);
  }
  // Posts unattended (a handle of slcash.m passed).
  int Post(const char* batch = "SC0001", const char* mode = "") {
    fw::setapp("sl", "cash_entry", 10);
    const int h = AOpen("slfiles/slcash.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    int result = 0;
    try {
      result = slcpst_b_main(batch, mode, h);
    } catch (const fw::ProgramEnd&) {
      result = 99;
    }
    // Makes the test company current again after the run, also after a program end, because the
    // helpers that follow read that company's tables.
    company().MakeCurrent();
    return result;
  }
  // Returns the whole stored row, or "" when there is none, which the rollback tests use as proof
  // that no item was left. Comparing all 18 padded characters keeps R1 from matching R10.
  static std::string ItemRow(const std::string& customer, const std::string& ref) {
    char key[24];
    std::snprintf(key, sizeof key, "%-8.8s%-10.10s", customer.c_str(), ref.c_str());
    for (auto& i : cbtest::TableRows("slfiles/slitem.m", item::kRowLength)) {
      if (i.compare(0, 18, key) == 0) return i;
    }
    return "";
  }
  // The advance marker of an item (slitema.m), or "" without one.
  static std::string AdvanceFlag(const std::string& customer, const std::string& ref) {
    const int h = AOpen("slfiles/slitem.m", nullptr, fw::kOpenRead, nullptr, 1, 0);
    const FxDefinitionData* def = fx_definition_data(76);
    // The buffer has 8 bytes to spare, taken off again in the size given to readx. Being
    // zero-filled, it yields an empty marker if the read puts nothing there.
    std::vector<char> x(static_cast<size_t>(def != nullptr ? fx_x_size(*def) : 0) + 8, '\0');
    std::vector<char> row(item::kRowLength + 8, '\0');
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-8.8s%-10.10s", customer.c_str(), ref.c_str());
    file_select_ext(76, 871, 0);
    readx(76, h, 'D', 1, key, 0, row.data(), x.data(), 0, item::kRowLength,
          static_cast<int>(x.size()) - 8);
    fw::dbi_close(h);
    const int at = fx_x_offset(76, "advance_flag");
    return at < 0 ? "" : std::string(x.data() + at, strnlen(x.data() + at, 2));
  }
  // Gives one letter per row of the receipts file, across batches: two unposted receipts read as
  // "NN".
  static std::string Flags() {
    std::string flags;
    for (auto& r : cbtest::TableRows("slfiles/slcash.m",
                                     static_cast<size_t>(slcash_stored_length()))) {
      flags += r[slcrow::kPostFlag];
    }
    return flags;
  }
  // Splits the text into detail lines and drops the HEADER lines, so an empty result means that no
  // detail was written, even if the file text itself is not empty.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.compare(0, 6, "HEADER") != 0) lines.push_back(line);
    }
    return lines;
  }
  // The base amount sits in columns 54 to 73. A line shorter than 54 characters makes substr
  // throw, so only detail lines may be passed.
  static double Base(const std::string& line) { return std::atof(line.substr(54, 20).c_str()); }
  static std::string Code(const std::string& line) {
    std::string s = line.substr(0, 16);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  // Sums the signed base amounts of one account over both the file text and the listed text, so
  // callers need not know where the lines went. Zero means either no line or lines that cancel
  // out.
  static double OnAccount(const std::string& code) {
    double s = 0;
    for (auto& l : Lines(slcpst_last_totals().nl_text + slcpst_last_totals().nl_listed)) {
      if (Code(l) == code) s += Base(l);
    }
    return s;
  }
  // Counts the whole transaction table, not one batch, so callers take the count before and after
  // a posting and compare the two.
  static long Transactions() {
    fw::dbi_close(AOpen("nlfiles/nltran.m", nullptr, fw::kOpenRead, nullptr, 1, 0));
    return static_cast<long>(
        tptest::SqlNumber("SELECT count(*) FROM " + tptest::NlTable("nltran.m")));
  }
  std::string RunLog() { return cbtest::ReadFile(Dir() / "log/run.log"); }
  // The customer's advance balance in slcust.m.
  static double AdvanceBalance(const std::string& customer) {
    for (auto& c : cbtest::TableRows("slfiles/slcust.m", slcustpost::kRowLength)) {
      // The space after the code is part of the match, so a customer whose code merely begins with
      // the same letters is not taken.
      if (c.compare(0, customer.size(), customer) == 0 && c[customer.size()] == ' ') {
        double v;
        std::memcpy(&v, c.data() + slcustpost::kAdvanceBalance, sizeof v);
        return v;
      }
    }
    // A value no test expects, so a missing customer cannot pass for a balance of zero.
    return -999;
  }
  // The advance records (sladv.m): "key=amount;" in key order.
  static std::string AdvanceRecords() {
    std::string out;
    for (auto& r : cbtest::TableRows("slfiles/sladv.m", 28)) {
      double v;
      // The amount follows the 18-character key at offset 20 of the 28-byte record. It is copied
      // out because that position in the string need not be aligned for a double.
      std::memcpy(&v, r.data() + 20, sizeof v);
      char amount[32];
      std::snprintf(amount, sizeof amount, "%.2f", v);
      out += r.substr(0, 18) + "=" + amount + ";";
    }
    return out;
  }
};

// ---------------------------------------------------------------------------
// The bank's suspense account

struct SlaSuspenseCase {
  const char* name;
  const char* suspense_key;  // CBSUSPENSE
  const char* cb_post;       // SLCBPOST
  const char* pay;           // the bank's payments suspense account
  const char* rec;           // the bank's receipts suspense account
  // Selects the refunds file, an SR batch, mode "R" and a credit note of -40 in place of an
  // invoice of 40.
  bool refund;
  const char* bank;  // the account the bank lines take
};

// The suspense account is used only when both keys are YES and the account is filled in and exists
// on the ledger; otherwise the lines go to 1200. Receipts take the receipts suspense 1210, refunds
// the payments suspense 1211.
TEST_P(SlaCashPostTest, SuspenseAccountTakesTheBanksPlace) {
  const std::vector<SlaSuspenseCase> cases = {
      {"receipt", "YES", "YES", "1211", "1210", false, "1210"},
      {"refund", "YES", "YES", "1211", "1210", true, "1211"},
      {"not on the ledger", "YES", "YES", "1211", "8888", false, "1200"},
      {"blank", "YES", "YES", "1211", "", false, "1200"},
      {"key off", "NO", "YES", "1211", "1210", false, "1200"},
      {"no cash-book posting", "YES", "NO", "1211", "1210", false, "1200"},
  };
  int n = 0;
  for (const SlaSuspenseCase& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    Key("CBSUSPENSE", c.suspense_key);
    Key("SLCBPOST", c.cb_post);
    file_cleanup();
    Bank(c.pay, c.rec);
    // The number keeps the cases apart on the shared database: the second one uses I2, R2 and
    // batch SR1002, so its keys do not collide with those of the first.
    const std::string inv = "I" + std::to_string(n), ref = "R" + std::to_string(n);
    const std::string batch = std::string(c.refund ? "SR" : "SC") + std::to_string(1000 + n);
    Item("CUST01", inv, c.refund ? -40 : 40, c.refund ? "CRN" : "INV");
    Receipt({.ref = ref, .amount = 40, .alloc_item = inv, .alloc = 40, .batch = batch},
            c.refund);
    ASSERT_EQ(Post(batch.c_str(), c.refund ? "R" : ""), -1);
    // A receipt gives +40 on the bank side and -40 on 1100; a refund turns both round, giving -40
    // on 1211 and +40 on 1100.
    const double sign = c.refund ? -1 : 1;
    EXPECT_NEAR(OnAccount(c.bank), sign * 40, 0.005);
    // Checks that the amount moved rather than being posted twice. 1201, the purchase ledger's
    // bank, is included because it must stay untouched as well.
    for (const char* other : {"1200", "1201", "1210", "1211"}) {
      if (std::string(other) != c.bank) {
        EXPECT_NEAR(OnAccount(other), 0, 0.005) << other;
      }
    }
    EXPECT_NEAR(OnAccount("1100"), -sign * 40, 0.005);
  }
}

// ---------------------------------------------------------------------------
// Advance receipts

struct SlaAdvanceCase {
  const char* name;
  const char* features;
  const char* batch;
  const char* flag;  // the receipt item's advance marker
};

// The marker needs both the feature switch and a batch such as A00001; SC0002 with the switch on
// gets none. In the three cases the receipt still becomes an open CSH item.
TEST_P(SlaCashPostTest, AdvanceReceiptsAreMarked) {
  Bank("", "");
  int n = 0;
  for (const SlaAdvanceCase& c : std::vector<SlaAdvanceCase>{
           {"advance batch", "DA0688", "A00001", "A"},
           {"other batch", "DA0688", "SC0002", ""},
           {"switch off", "", "A00003", ""},
       }) {
    SCOPED_TRACE(c.name);
    tptest::Features(c.features);
    const std::string ref = "R" + std::to_string(++n);
    // Nothing is allocated, so the full 75 stays open on the receipt's own item.
    Receipt({.ref = ref, .amount = 75, .unallocated = 75, .batch = c.batch});
    ASSERT_EQ(Post(c.batch), -1) << slcpst_last_totals().ended << RunLog();
    EXPECT_EQ(slcpst_last_totals().posted, 1);
    const std::string own = ItemRow("CUST01", ref);
    // Stops here when the item is missing, since the lines below index into the row.
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.substr(item::kType, 3), "CSH");
    EXPECT_EQ(own[item::kOpenInd], 'O');
    // The marker is read back only with the switch on; with it off the case ends at the open CSH
    // item.
    if (std::strcmp(c.features, "DA0688") == 0) {
      EXPECT_EQ(AdvanceFlag("CUST01", ref), c.flag);
    }
  }
}

TEST_P(SlaCashPostTest, AdvanceMovesTheBalanceAndWritesItsRecord) {
  // The balance moves by the receipt item's base amount (receipts carry a
  // negative sign); the record keeps that amount with its sign changed.
  // An ordinary batch moves nothing.
  tptest::Features("DA0688");
  Bank("", "");
  Item("CUST01", "INV1", 40);
  Receipt({.ref = "R1", .amount = 75, .unallocated = 75, .batch = "A00001"});
  // Partly allocated on purpose: 40 settles INV1 and 25 is left over. The advance must still count
  // the full 65.
  Receipt({.ref = "R2", .amount = 65, .alloc_item = "INV1", .alloc = 40, .unallocated = 25,
           .batch = "A00001"});
  Receipt({.customer = "CUST02", .ref = "R3", .amount = 10, .unallocated = 10,
           .batch = "A00001"});
  // Written before the first run but in another batch, so the count of 3 also shows that posting
  // stays within the batch it is given.
  Receipt({.ref = "R4", .amount = 5, .unallocated = 5, .batch = "SC0001"});
  ASSERT_EQ(Post("A00001"), -1) << slcpst_last_totals().ended << RunLog();
  EXPECT_EQ(slcpst_last_totals().posted, 3);
  // 75 + 65 = 140, negative because receipts are. Counting only the unallocated parts would give
  // -100.
  EXPECT_NEAR(AdvanceBalance("CUST01"), -140, 1e-9);
  EXPECT_NEAR(AdvanceBalance("CUST02"), -10, 1e-9);
  EXPECT_EQ(AdvanceRecords(),
            "CUST01  R1        =75.00;CUST01  R2        =65.00;CUST02  R3        =10.00;");
  ASSERT_EQ(Post("SC0001"), -1) << slcpst_last_totals().ended << RunLog();
  // The ordinary receipt of 5 would have made this -145 had it been treated as an advance.
  EXPECT_NEAR(AdvanceBalance("CUST01"), -140, 1e-9);
  EXPECT_EQ(AdvanceRecords().find("R4"), std::string::npos);
  // A second run over the batch posts nothing again.
  ASSERT_EQ(Post("A00001"), -1);
  // The receipts were flagged as posted by the first run, so the second finds nothing to do and
  // the balance is not moved twice.
  EXPECT_EQ(slcpst_last_totals().posted, 0);
  EXPECT_NEAR(AdvanceBalance("CUST01"), -140, 1e-9);
}

TEST_P(SlaCashPostTest, AdvanceWhoseRecordIsOnFileRollsTheRunBack) {
  // An advance record already under the receipt's item key cannot be
  // written: "posting_error2" ends the run and nothing of it stays, the
  // balance moved before the record included.
  tptest::Features("DA0688");
  Bank("", "");
  // A record with amount zero under R2's key. Zero can be told from the 20 that R2 would write, so
  // the final check shows the old record was not overwritten.
  std::vector<char> record(28, '\0');
  std::snprintf(record.data(), 19, "%-8.8s%-10.10s", "CUST01", "R2");
  PutBytes("slfiles/sladv.m", record);
  // R1 has no conflict of its own, so its missing item afterwards shows that the rollback covers
  // the run and not just the failing document.
  Receipt({.ref = "R1", .amount = 30, .unallocated = 30, .batch = "A00001"});
  Receipt({.ref = "R2", .amount = 20, .unallocated = 20, .batch = "A00001"});
  EXPECT_EQ(Post("A00001"), 0);
  EXPECT_EQ(slcpst_last_totals().ended, "posting_error2");
  EXPECT_FALSE(slcpst_last_totals().committed);
  EXPECT_EQ(Flags(), "NN");
  EXPECT_EQ(ItemRow("CUST01", "R1"), "");
  EXPECT_EQ(ItemRow("CUST01", "R2"), "");
  // Neither the -30 of R1 nor the -20 of R2 may remain on the customer.
  EXPECT_NEAR(AdvanceBalance("CUST01"), 0, 1e-9);
  EXPECT_EQ(AdvanceRecords(), "CUST01  R2        =0.00;");
  const std::string log = RunLog();
  EXPECT_NE(log.find("advance record cannot be written"), std::string::npos) << log;
}

TEST_P(SlaCashPostTest, AdvanceWhoseCustomerCannotBeReadRollsTheRunBack) {
  // The older generation reads no customer before posting; the advance
  // balance's read then finds none and the whole run is rolled back, the
  // documents posted before it too.
  tptest::Features("DA0688");
  setenv("INTPHASE", "4", 1);
  // These keys name the same control, discount and exchange accounts as the cecont record from
  // SetUp, here for the run under INTPHASE 4.
  Key("SLNLCONTRL", "1100");
  Key("SLNLDISCNT", "7000");
  Key("SLNLEXCHD", "7100");
  Bank("", "");
  Item("CUST01", "INV1", 50);
  // This receipt is sound and would close INV1. The item must be open again at the end, which
  // shows that allocations are undone too.
  Receipt({.ref = "R1", .amount = 50, .alloc_item = "INV1", .alloc = 50, .batch = "A00001"});
  Receipt({.customer = "GONE", .ref = "R2", .amount = 20, .unallocated = 20,
           .batch = "A00001"});
  const long before = Transactions();
  EXPECT_EQ(Post("A00001"), 0);
  EXPECT_EQ(slcpst_last_totals().ended, "posting_error1");
  EXPECT_FALSE(slcpst_last_totals().committed);
  EXPECT_EQ(Flags(), "NN");
  EXPECT_EQ(ItemRow("CUST01", "R1"), "");
  EXPECT_EQ(ItemRow("GONE", "R2"), "");
  EXPECT_EQ(ItemRow("CUST01", "INV1")[item::kOpenInd], 'O');
  EXPECT_EQ(Transactions(), before);
  const std::string log = RunLog();
  // Two messages are expected: the reason the read failed and the advance update that was given up
  // because of it.
  EXPECT_NE(log.find("cannot be read"), std::string::npos) << log;
  EXPECT_NE(log.find("advance balance cannot be updated"), std::string::npos) << log;
}

TEST_P(SlaCashPostTest, AdvanceOfALockedCustomerRollsTheRunBack) {
  // On SQLite another session's row lock holds the whole database.
  if (GetParam() != tptest::Engine::kPostgres) GTEST_SKIP() << "row locks of another session";
  tptest::Features("DA0688");
  Bank("", "");
  Receipt({.ref = "R1", .amount = 30, .unallocated = 30, .batch = "A00001"});
  // Switches to a second database session and remembers the first. The handle and transaction
  // opened next belong to that second session.
  const int previous = fw::db_session(1);
  // The row lock lasts only as long as this transaction, so it stays open across the Post call and
  // is aborted afterwards.
  fw::dbi_beginx();
  int held = AOpen("slfiles/slcust.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%-8.8s", "CUST01");
  ASSERT_GE(ARead(held, fw::kReadDirect, k, 1, 1, nullptr, 0), 0);
  // Goes back to the first session so that the posting competes with the lock instead of owning
  // it.
  fw::db_session(previous);
  EXPECT_EQ(Post("A00001"), 0);
  // The lock is released from the session that took it, and the first session is restored before
  // the checks read the tables.
  fw::db_session(1);
  fw::dbi_close(held);
  fw::dbi_abortx();
  fw::db_session(previous);
  EXPECT_EQ(slcpst_last_totals().ended, "posting_error1");
  EXPECT_EQ(Flags(), "N");
  EXPECT_EQ(ItemRow("CUST01", "R1"), "");
  const std::string log = RunLog();
  EXPECT_NE(log.find("in use by another user"), std::string::npos) << log;
  EXPECT_NE(log.find("advance balance cannot be updated"), std::string::npos) << log;
}

// ---------------------------------------------------------------------------
// Consolidation lists

TEST_P(SlaCashPostTest, SplitFilesGoToConsolidationListsOnTheMasterDatabase) {
  Bank("", "");
  int n = 0;
  for (const char* linked : {"NO", "YES"}) {
    SCOPED_TRACE(linked);
    Key("CONLINKEDL", linked);
    // Ends the run and makes the company current again after the key change, so the second pass
    // does not carry on in the first one's state.
    tptest::EndRun();
    company().MakeCurrent();
    // The two names are initialised from left to right, so the increment for the invoice is done
    // before the reference reads n: I1 goes with R1.
    const std::string inv = "I" + std::to_string(++n), ref = "R" + std::to_string(n);
    const std::string batch = "SC" + std::to_string(1000 + n);
    Item("CUST01", inv, 60);
    // 80 received is 60 against the invoice plus 20 left on account.
    Receipt({.ref = ref, .amount = 80, .alloc_item = inv, .alloc = 60, .unallocated = 20,
             .batch = batch});
    const long before = Transactions();
    ASSERT_EQ(Post(batch.c_str()), -1);
    const SlcpstTotals& t = slcpst_last_totals();
    const std::vector<std::string> in_files = Lines(t.nl_text);
    const std::vector<std::string> in_lists = Lines(t.nl_listed);
    const bool listed = std::strcmp(linked, "YES") == 0;
    // The files keep their HEADER lines; the detail lines are in one place.
    EXPECT_NE(t.nl_text.find("HEADER"), std::string::npos);
    EXPECT_EQ(in_files.empty(), listed);
    EXPECT_EQ(in_lists.empty(), !listed);
    const std::vector<std::string>& lines = listed ? in_lists : in_files;
    // One bank line of 80 and one control line of -80: the allocated 60 and the remaining 20 are
    // not posted as separate control lines.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(OnAccount("1200"), 80, 0.005);
    EXPECT_NEAR(OnAccount("1100"), -80, 0.005);
    // Either way the nominal ledger receives every line.
    EXPECT_EQ(Transactions() - before, 2);
    // The allocation of 60 equals the invoice's open amount, so it is closed.
    EXPECT_EQ(ItemRow("CUST01", inv)[item::kOpenInd], 'C');
  }
}

// Runs every test of the fixture once per database engine; GetParam gives the engine, which the
// locking test uses to skip where it cannot work.
INSTANTIATE_TEST_SUITE_P(Engines, SlaCashPostTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
