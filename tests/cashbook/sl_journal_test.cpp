// Sales-ledger journal posting on both engines: journals settling open
// items, the journal's own item, refused journals leaving nothing behind,
// the nominal lines in split-file and single-file mode, the bills cashed by
// a journal, and the run's key and form.
#include "cashbook/sl_journal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/globals.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "nominal/nl_test_env.h"
#include "posting/control_accounts.h"
#include "posting/sl_credit_check.h"
#include "posting/slitem.h"
#include "posting/vat_cash.h"
#include "posting/vat_register.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "programs/pl_test_env.h"
#include "table/cash_layouts.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// The amount keeps the sign of the item it settles: 100 against an invoice of 100, but -30 against
// a credit of -30.
struct SljAlloc {
  std::string item;
  double amount;
};

// A test puts items on file with Item, journal rows with Jrn, runs the batch with Post, and then
// reads the tables back through ItemRow, Flags, NlLines and Nl. The helpers write raw rows by the
// layout offsets, so a change of layout has to reach them too.
class SlJournalTest : public pltest::PlImportTest {
 protected:
  // The base fixture may skip the test. The return then leaves the company untouched, because
  // nothing below has a database to write to.
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    if (IsSkipped()) return;
    // Split-file mode is the starting point. The single-file tests set INTPHASE to 4 themselves
    // after this, and the calendar cache has to be dropped at each change for the new value to be
    // seen.
    unsetenv("INTPHASE");
    calendar_reset_caches();
    tptest::Features("");
    // NlLines takes the nominal text out of the run's totals, so the text is kept for the length
    // of the test; TearDown turns this off again.
    sl_journal_keep_text(true);
    // SLJRNPOST, CMLETTPOST and CM_INSTAL start at "NO" on purpose: tests that find one of the
    // first two at "YES" afterwards know that the run set it, and the bill test has to switch
    // CM_INSTAL on for itself.
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NL_INSTAL", "YES"},     {"SLNLPOST", "YES"},      {"NLBASECURR", "GBP"},
             {"NLCURRTYPE", "1"},      {"NLCODESTR", "4"},       {"NLCCSTR", ""},
             {"NLACSTR", ""},          {"NLYEAR", "26"},         {"NLPERIOD", "01"},
             {"NLROUNDACC", "9999"},   {"NLROUNDTOL", "0"},      {"NLADJOPEN", "NO"},
             {"NLSEQUENCE", "0000000000"}, {"NLSEQGROUP", "0000000000"},
             {"NLGROUPNO", "0000000000"}, {"SECURITY", "NO"},    {"CONNLDISCR", "NO"},
             {"NLMULTI", "NO"},        {"SLCONTMETH", "0"},      {"SLCONTPOST", "BATCH"},
             {"SLPERIOD", "01"},       {"SLMULTCOMP", "NO"},     {"SLJRNPOST", "NO"},
             {"CM_INSTAL", "NO"},      {"SLNLCONTRL", "1100"},   {"SLNLJRNACC", "4900"},
             {"CMLETTPOST", "NO"}}) {
      ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
    }
    // The keys were written straight to the store, so values cached earlier must go before posting
    // reads them.
    syskey_cache_clear();
    // The control account, the journal account and the rounding account named in NLROUNDACC get a
    // nominal master row. Other codes, such as 4999, have none, and the missing-account test
    // relies on that.
    for (const char* code : {"1100", "4900", "9999"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    // The control record "R" names the same two accounts as SLNLCONTRL and SLNLJRNACC, so the
    // expected balances are the same whichever of the two a posting mode reads.
    int h = AOpen("cefiles/cecont.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    char row[cecont::kRowLength] = {};
    std::snprintf(row, sizeof row, "%-11.11s", "R");
    std::snprintf(row + cecont::kCa, 17, "%s", "1100");
    std::snprintf(row + cecont::kJa, 17, "%s", "4900");
    ASSERT_GE(AWrite(h, row, cecont::kRowLength, 0), 0);
    fw::dbi_close(h);
    Customer("CUST01");
  }
  // The environment variables are removed before the matching caches are reset; the other way
  // round, a cache could be filled again from the old value and carry over into the next test.
  // RefusedJournalsLeaveNothingBehind also calls this by hand between its cases.
  void TearDown() override {
    file_cleanup();
    sl_journal_keep_text(false);
    unsetenv("INTPHASE");
    calendar_reset_caches();
    syskey_cache_clear();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    pltest::PlImportTest::TearDown();
  }

  // The row is zero-filled, so apart from the code the customer has no limits, terms or names. A
  // code longer than ten characters is cut by the buffer size.
  static void Customer(const std::string& code) {
    std::vector<char> row(slcustpost::kRowLength, '\0');
    std::snprintf(row.data(), 11, "%s", code.c_str());
    int h = AOpen("slfiles/slcust.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    ASSERT_GE(AWrite(h, row.data(), slcustpost::kRowLength, 0), 0);
    fw::dbi_close(h);
  }

  // An open item of CUST01 of `amount`, outstanding `open` (the amount when
  // negative), of type `type`.
  static void Item(const std::string& ref, double amount, double open = -1e9,
                   const std::string& status = "O", const std::string& type = "INV") {
    // The exact default -1e9 is what stands for "same as the amount"; another negative value is
    // stored as given. A credit made with Item("CRN1", -30) therefore gets -30 outstanding.
    if (open == -1e9) open = amount;
    char row[slitemrow::kRowLength] = {};
    // The key is the customer in 8 characters and the reference in 10, both padded with blanks.
    // ItemRow builds the same 18 characters to find the row again.
    std::snprintf(row, 19, "%-8.8s%-10.10s", "CUST01", ref.c_str());
    std::snprintf(row + slitemrow::kType, 4, "%s", type.c_str());
    // Base and transaction fields get equal figures, so the items behave as home-currency items
    // and no exchange difference enters the expected balances.
    std::memcpy(row + slitemrow::kBase, &amount, 8);
    std::memcpy(row + slitemrow::kAmount, &amount, 8);
    std::memcpy(row + slitemrow::kBaseOpen, &open, 8);
    std::memcpy(row + slitemrow::kOpen, &open, 8);
    row[slitemrow::kOpenInd] = status[0];
    std::snprintf(row + slitemrow::kControl, 17, "1100");
    std::snprintf(row + slitemrow::kYear, 5, "2026");
    std::snprintf(row + slitemrow::kPeriod, 3, "01");
    int h = AOpen("slfiles/slitem.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    ASSERT_GE(AWrite(h, row, slitemrow::kRowLength, 0), 0);
    fw::dbi_close(h);
  }

  // A row of batch JN0001: journal `ref` of CUST01, row `line`.
  void Jrn(const std::string& ref, double value, const std::vector<SljAlloc>& allocs,
           int line = 1, const std::string& flag = "N", const std::string& batch = "JN0001") {
    // A journal with more than one row is made by calling this again with the next `line`; the
    // value given is stored in each row, while the allocations belong to the row itself.
    std::vector<char> r(slcash::kFullLength, '\0');
    char* row = r.data();
    char key[64];
    // The key is batch, customer, reference and row number, for instance "JN0001CUST01  J1
    // /001": 6 + 8 + 10 + 4 = 28 characters.
    std::snprintf(key, sizeof key, "%-6.6s%-8.8s%-10.10s/%03d", batch.c_str(),
                  jrn_customer_.c_str(), ref.c_str(), line);
    std::memcpy(row, key, 30);
    std::snprintf(row + plcash::kCashDate, 10, "15/01/26");
    std::memcpy(row + plcash::kCashValue, &value, 8);
    for (size_t i = 0; i < allocs.size(); ++i) {
      // Allocation slots count from 1, so the first reference lies 12 bytes past kAllocRef and the
      // first amount 8 bytes past kAllocAmount. Starting at 0 would write in front of the slots.
      const int slot = static_cast<int>(i) + 1;
      std::snprintf(row + plcash::kAllocRef + 12 * slot, 12, "%s", allocs[i].item.c_str());
      std::memcpy(row + plcash::kAllocAmount + 8 * slot, &allocs[i].amount, 8);
    }
    // "N" marks a row still to be posted and "Y" one already posted; the run passes over the
    // latter.
    std::snprintf(row + plcash::kPostFlag, 2, "%s", flag.c_str());
    std::snprintf(row + slcash::kEffDate, 9, "15/01/26");
    std::snprintf(row + slcash::kPeriod, 3, "01");
    std::snprintf(row + slcash::kYear, 5, "26");
    int h = AOpen("slfiles/sljrn.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    slcash_sql_writex(h, row, nullptr, 1);
    // The write's outcome is taken from the framework's error code, which has to be read before
    // the close can change it.
    ASSERT_GE(*fw::Geterrcode(), 0);
    fw::dbi_close(h);
  }

  // Posts JN0001 with the scripted keys `keys` (F9 posts).
  int Post(const std::string& keys = "<F9>\n", const char* batch = "JN0001") {
    // The screen is driven from a file of keys named by TALLYPORT_KEYS. Settings are reset once
    // the variable is set, and again once it is removed, so that the script does not reach later
    // code; the company is made current again after each reset. The result is -1 when the run went
    // through, even if it refused journals, and 0 when it was left with F1 or stopped by a set-up
    // error.
    std::filesystem::path keys_file = Dir() / "jrn_keys.txt";
    cbtest::WriteFile(keys_file, keys);
    setenv("TALLYPORT_KEYS", keys_file.c_str(), 1);
    fw::reset_settings();
    company().MakeCurrent();
    fw::setapp("sl", "journal_entry", 10);
    const int result = sl_journal_post(batch);
    unsetenv("TALLYPORT_KEYS");
    fw::reset_settings();
    fw::reset_screen();
    company().MakeCurrent();
    return result;
  }

  // An empty string means that CUST01 has no such item, which is how the tests show that a
  // journal's own item was not written.
  static std::string ItemRow(const std::string& ref) {
    char key[20];
    std::snprintf(key, sizeof key, "%-8.8s%-10.10s", "CUST01", ref.c_str());
    for (auto& i : cbtest::TableRows("slfiles/slitem.m", slitemrow::kRowLength)) {
      if (i.compare(0, 18, key) == 0) return i;
    }
    return "";
  }
  // One letter for each row of the whole journal table, in table order and whatever the batch. A
  // refused J1 followed by a posted J2 reads "NY".
  static std::string Flags() {
    std::string flags;
    for (auto& r : cbtest::TableRows("slfiles/sljrn.m",
                                     static_cast<size_t>(slcash_stored_length()))) {
      flags += r[plcash::kPostFlag];
    }
    return flags;
  }
  // HEADER lines are left out, so the number of entries is the number of nominal lines, and an
  // empty result means that nothing was sent to the nominal ledger.
  static std::vector<std::string> NlLines() {
    std::vector<std::string> lines;
    std::istringstream in(sl_journal_last_totals().nl_text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.compare(0, 6, "HEADER") != 0) lines.push_back(line);
    }
    return lines;
  }
  // Jrn puts this customer in the row's key. Item and ItemRow stay with CUST01, so changing it
  // separates the journal from the items on file.
  std::string jrn_customer_ = "CUST01";

  void Load(const char* table, const std::string& csv) {
    std::filesystem::path file = Dir() / (std::string(table) + ".csv");
    cbtest::WriteFile(file, csv);
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file.string(), nullptr, &error)) << error;
  }
  // VAT on cash (DA0370, VATREGPART `mode`): register R1 numbered from
  // 0000000001, VAT code S with VAT account 2200 and pending account 2300,
  // and invoice INV1 of CUST01 with 20 of VAT pending on a net of 100.
  void VatOnCashSetUp(const char* mode) {
    // The feature and VATREGPART are set before any VAT table is loaded, and their caches dropped,
    // because SetUp has already run with no features.
    setenv("TALLYPORT_FEATURES", "DA0370", 1);
    features_reset_caches();
    ASSERT_EQ(fw::syskey_write("VATREGPART", mode), 0);
    syskey_cache_clear();
    Load("ceregs.m", "register,description,reg_type,normal_reg\nR1,Register,N,\n");
    Load("cevprot.m", "register,protno,last_date\nR1,0000000001,0\n");
    Load("cevatg.m", "code,round_rule,line_code,cevatg_ledger,pending_account\nS,,,,2300\n");
    fw::dbi_close(AOpen("cefiles/cevat.m", nullptr, fw::kOpenRead, nullptr, 1, 0));
    // There is no WHERE clause: all rows of the VAT table get account 2200, code S among them.
    tptest::Sql("UPDATE \"" + fw::db_table_name("cefiles/cevat.m") +
                "\" SET nl_account = '2200'");
    for (const char* code : {"2200", "2300"}) tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    // 120 is the net of 100 plus the VAT of 20, so a payment's share of the invoice is also its
    // share of the pending VAT.
    Item("INV1", 120);
    Load("slitemg.m",
         "base_key,vat_register,vat_type,vat_protocol\n\"CUST01  INV1      \",R1,P,0000000001\n");
    std::vector<char> row(kCevatrgRowLength, '\0');
    std::snprintf(row.data(), 60, "2601%-8.8sS  %-2.2sINV%-10.10s%-8.8s%-3.3s%s",
                  Trim(fw::Get_wdname()).c_str(), "SL", "INV1", "CUST01", "",
                  "R1 0000000001");
    // `amounts` is the offset just past the rate, which is why the rate is written 8 bytes before
    // it. The key and protocol key lengths each count one further byte.
    const int amounts = kVatrgKeyLength + 1 + kVatregProtKeyLength + 1 + 2 + 4 + 4 + 8;
    const double rate = 20, net = 100, vat = 20;
    std::memcpy(row.data() + amounts - 8, &rate, 8);
    // Four doubles follow one another as net, VAT, net, VAT, at 0, 8, 16 and 24 bytes from
    // `amounts`; the 'N' goes right behind them at 32.
    for (int i = 0; i < 4; ++i) std::memcpy(row.data() + amounts + 8 * i, i % 2 == 0 ? &net : &vat, 8);
    row[amounts + 32] = 'N';
    // All 20 of the VAT is still pending, in base and in transaction currency, so nothing of the
    // invoice counts as paid yet.
    std::memcpy(row.data() + kVatrgPendingBase, &vat, 8);
    std::memcpy(row.data() + kVatrgPendingTrans, &vat, 8);
    int h = AOpen("cefiles/cevatrg.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    ASSERT_GE(AWrite(h, row.data(), kCevatrgRowLength, 0), 0);
    fw::dbi_close(h);
  }
  // Strips blanks and NULs from the end, leaving those inside the text alone.
  static std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
  }

  // Credits come back negative: a journal of 150 leaves 1100 at -150 and 4900 at 150.
  static double Nl(const char* code) { return tptest::MastBalance(code, "current_balance"); }
  // The run may have changed the key in the store, so the cache is dropped first; otherwise the
  // value from before the run could be returned.
  static std::string SysKey(const char* name) {
    syskey_cache_clear();
    return fw::syskey(name, 1);
  }
};

// The journal's value equals its allocations, 100 + 50 = 150, so nothing is left over and its own
// item closes together with the two invoices.
TEST_P(SlJournalTest, AFullyAllocatedJournalClosesItsItemsAndItsOwnItem) {
  Item("INV1", 100);
  Item("INV2", 50);
  Jrn("J1", 150, {{"INV1", 100}, {"INV2", 50}});
  ASSERT_EQ(Post(), -1) << RunLog();
  const SlJournalTotals& t = sl_journal_last_totals();
  EXPECT_EQ(t.posted, 1);
  EXPECT_EQ(t.errors, 0);
  for (const char* ref : {"INV1", "INV2"}) {
    const std::string it = ItemRow(ref);
    EXPECT_EQ(it[slitemrow::kOpenInd], 'C') << ref;
    EXPECT_DOUBLE_EQ(Value(it, slitemrow::kBaseOpen), 0) << ref;
  }
  const std::string own = ItemRow("J1");
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(Text(own, slitemrow::kType, 4), "JRN");
  EXPECT_EQ(own[slitemrow::kOpenInd], 'C');
  // The journal's own item carries the opposite sign to the invoices it settles.
  EXPECT_DOUBLE_EQ(Value(own, slitemrow::kAmount), -150);
  EXPECT_EQ(Flags(), "Y");
  // One cross-reference for each allocation.
  EXPECT_EQ(cbtest::TableRows("slfiles/slxref.m", 79).size(), 2u);
  // The customer's control is credited, the journal account debited.
  EXPECT_NEAR(Nl("1100"), -150, 0.005);
  EXPECT_NEAR(Nl("4900"), 150, 0.005);
  for (const std::string& line : NlLines()) EXPECT_EQ(line.substr(93, 2), "SJ") << line;
  EXPECT_EQ(SysKey("SLJRNPOST"), "YES");
}

// Of 80, 30 is allocated: the invoice keeps 100 - 30 = 70 outstanding and the journal's own item
// -80 + 30 = -50.
TEST_P(SlJournalTest, APartlyAllocatedJournalLeavesBothItemsOpen) {
  Item("INV1", 100);
  Jrn("J1", 80, {{"INV1", 30}});
  ASSERT_EQ(Post(), -1) << RunLog();
  const std::string inv = ItemRow("INV1");
  EXPECT_EQ(inv[slitemrow::kOpenInd], 'O');
  EXPECT_DOUBLE_EQ(Value(inv, slitemrow::kOpen), 70);
  const std::string own = ItemRow("J1");
  EXPECT_EQ(own[slitemrow::kOpenInd], 'O');
  EXPECT_DOUBLE_EQ(Value(own, slitemrow::kOpen), -50);
  // The part not allocated reaches the nominal ledger as well.
  EXPECT_NEAR(Nl("1100"), -80, 0.005);
  EXPECT_NEAR(Nl("4900"), 80, 0.005);
}

// Refused journals: nothing of them is written, their rows stay "N", and
// the items they named stay as they were.
TEST_P(SlJournalTest, RefusedJournalsLeaveNothingBehind) {
  struct Case {
    const char* name;
    // The outer vector holds rows and the inner one the slots of a row, so a case can spread one
    // journal over several rows.
    std::vector<std::vector<SljAlloc>> rows;  // the allocations of rows /001, /002...
    const char* report;                       // what the run log says
  };
  // In the second case both slots would pass alone, but 60 + 40.01 = 100.01 exceeds 100, so the
  // check has to add up the slots naming the same item. In the third, row /001 is good and must
  // still be undone because row /002 fails.
  const std::vector<Case> cases = {
      {"one cent beyond the outstanding", {{{"INV1", 100.01}}}, "amount_exceeded"},
      {"two slots beyond it together", {{{"INV1", 60}, {"INV1", 40.01}}}, "amount_exceeded"},
      {"a later row beyond it", {{{"INV2", 50}}, {{"INV1", 100.01}}}, "amount_exceeded"},
      {"the wrong direction", {{{"INV1", -5}}}, "amount_exceeded"},
      {"a closed item", {{{"INV3", 10}}}, "no_open_item"},
      {"an item not on file", {{{"NONE", 10}}}, "no_open_item"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh company, since items and rows of the case before would otherwise
    // count. The last SetUp is matched by the TearDown that the test framework calls itself.
    TearDown();
    SetUp();
    Item("INV1", 100);
    Item("INV2", 50);
    Item("INV3", 40, 0, "C");
    // The value is the sum over all rows, 50 + 100.01 = 150.01 in the third case, so the journal
    // balances and the allocations alone are the reason for its refusal.
    double value = 0;
    for (const auto& r : c.rows) {
      for (const auto& a : r) value += a.amount;
    }
    for (size_t i = 0; i < c.rows.size(); ++i) Jrn("J1", value, c.rows[i], static_cast<int>(i) + 1);
    // Whole rows are kept and compared, so a change to any field of an item shows, not just one to
    // its outstanding amount.
    const std::string inv1 = ItemRow("INV1"), inv2 = ItemRow("INV2");
    ASSERT_EQ(Post(), -1);
    // A journal counts as one error however many rows it has.
    EXPECT_EQ(sl_journal_last_totals().errors, 1);
    EXPECT_EQ(sl_journal_last_totals().posted, 0);
    EXPECT_EQ(ItemRow("INV1"), inv1);
    EXPECT_EQ(ItemRow("INV2"), inv2);
    EXPECT_EQ(ItemRow("J1"), "");
    // Both rows of the two-row case must read "N", including the one that was good in itself.
    EXPECT_EQ(Flags(), std::string(c.rows.size(), 'N'));
    EXPECT_TRUE(cbtest::TableRows("slfiles/slxref.m", 79).empty());
    EXPECT_TRUE(NlLines().empty()) << sl_journal_last_totals().nl_text;
    EXPECT_NE(RunLog().find(c.report), std::string::npos) << RunLog();
  }
}

// 100 + (-30) = 70 matches the value, so the journal's own item closes too. The limit is on the
// side of the item's sign: -30 may be allocated to a credit of -30, taking it to zero.
TEST_P(SlJournalTest, AnAllocationEqualToTheOutstandingPassesAndANegativeOneGoesToZero) {
  Item("INV1", 100);
  Item("CRN1", -30);
  Jrn("J1", 70, {{"INV1", 100}, {"CRN1", -30}});
  ASSERT_EQ(Post(), -1) << RunLog();
  EXPECT_EQ(sl_journal_last_totals().posted, 1);
  EXPECT_EQ(ItemRow("INV1")[slitemrow::kOpenInd], 'C');
  EXPECT_EQ(ItemRow("CRN1")[slitemrow::kOpenInd], 'C');
  EXPECT_EQ(ItemRow("J1")[slitemrow::kOpenInd], 'C');
}

// J1 asks for 200 of an item with 100 outstanding. The balances of 50 come from J2 alone, which
// shows that no nominal amount of J1 stayed in the batch.
TEST_P(SlJournalTest, ARefusedJournalDoesNotStopTheRestOfTheBatch) {
  Item("INV1", 100);
  Item("INV2", 50);
  Jrn("J1", 200, {{"INV1", 200}});
  Jrn("J2", 50, {{"INV2", 50}});
  ASSERT_EQ(Post(), -1);
  EXPECT_EQ(sl_journal_last_totals().errors, 1);
  EXPECT_EQ(sl_journal_last_totals().posted, 1);
  EXPECT_EQ(Flags(), "NY");
  EXPECT_EQ(ItemRow("INV2")[slitemrow::kOpenInd], 'C');
  EXPECT_EQ(ItemRow("INV1")[slitemrow::kOpenInd], 'O');
  EXPECT_NEAR(Nl("1100"), -50, 0.005);
  EXPECT_NEAR(Nl("4900"), 50, 0.005);
}

TEST_P(SlJournalTest, ABatchPostedBeforePostsNothingAndStillSetsTheKey) {
  Item("INV1", 100);
  Jrn("J1", 100, {{"INV1", 100}}, 1, "Y");
  ASSERT_EQ(Post(), -1);
  // Rows flagged "Y" are not even counted as journals, so this is neither a posting nor an error.
  EXPECT_EQ(sl_journal_last_totals().journals, 0);
  EXPECT_EQ(sl_journal_last_totals().posted, 0);
  EXPECT_EQ(ItemRow("INV1")[slitemrow::kOpenInd], 'O');
  EXPECT_EQ(ItemRow("J1"), "");
  EXPECT_EQ(SysKey("SLJRNPOST"), "YES");
  // A second run of a posted batch finds nothing either.
  Jrn("J2", 100, {{"INV1", 100}});
  // The first run posts J2 and the second finds J1 and J2 both flagged; the totals are those of
  // the latest run, hence no journals.
  ASSERT_EQ(Post(), -1);
  ASSERT_EQ(Post(), -1);
  EXPECT_EQ(sl_journal_last_totals().journals, 0);
  EXPECT_EQ(ItemRow("INV1")[slitemrow::kOpenInd], 'C');
}

TEST_P(SlJournalTest, F1LeavesWithoutPosting) {
  Item("INV1", 100);
  Jrn("J1", 100, {{"INV1", 100}});
  EXPECT_EQ(Post("<F1>\n"), 0);
  EXPECT_EQ(Flags(), "N");
  EXPECT_EQ(ItemRow("J1"), "");
  // This is still the value SetUp wrote: leaving the screen does not mark the journals as posted.
  EXPECT_EQ(SysKey("SLJRNPOST"), "NO");
}

// The journal would write its own item under customer and reference, and CUST01 already has an
// item J1, so it is refused before INV1 is touched.
TEST_P(SlJournalTest, AJournalAlreadyOnFileIsADuplicate) {
  Item("INV1", 100);
  Item("J1", -10);
  Jrn("J1", 100, {{"INV1", 100}});
  ASSERT_EQ(Post(), -1);
  EXPECT_EQ(sl_journal_last_totals().errors, 1);
  EXPECT_EQ(ItemRow("INV1")[slitemrow::kOpenInd], 'O');
  EXPECT_NE(RunLog().find("duplicate"), std::string::npos);
}

TEST_P(SlJournalTest, AnUnknownCustomerIsRefused) {
  Item("INV1", 100);
  // CUST09 has no customer row, as SetUp adds just CUST01.
  jrn_customer_ = "CUST09";
  Jrn("J1", 100, {{"INV1", 100}});
  ASSERT_EQ(Post(), -1);
  EXPECT_EQ(sl_journal_last_totals().errors, 1);
  EXPECT_EQ(Flags(), "N");
}

TEST_P(SlJournalTest, SingleFileModePostsTheBatchTotalToTheTwoAccounts) {
  // SetUp has cleared INTPHASE and reset the calendar, so the mode is set here and the cache
  // dropped once more.
  setenv("INTPHASE", "4", 1);
  calendar_reset_caches();
  Item("INV1", 100);
  Item("INV2", 50);
  Jrn("J1", 100, {{"INV1", 100}});
  Jrn("J2", 20, {{"INV2", 20}});
  ASSERT_EQ(Post(), -1) << RunLog();
  EXPECT_EQ(sl_journal_last_totals().posted, 2);
  const std::vector<std::string> lines = NlLines();
  // Two journals give two lines, one for each account and not one for each journal, with the sum
  // 100 + 20 = 120 on both.
  ASSERT_EQ(lines.size(), 2u) << sl_journal_last_totals().nl_text;
  EXPECT_NEAR(Nl("1100"), -120, 0.005);
  EXPECT_NEAR(Nl("4900"), 120, 0.005);
}

TEST_P(SlJournalTest, SingleFileModeWithoutTheJournalAccountPostsNothing) {
  setenv("INTPHASE", "4", 1);
  calendar_reset_caches();
  // 4999 has no nominal master row. The run finds this out before it takes up a journal, so it
  // returns 0 with a set-up error and no row or item changes.
  ASSERT_EQ(fw::syskey_write("SLNLJRNACC", "4999"), 0);
  syskey_cache_clear();
  Item("INV1", 100);
  Jrn("J1", 100, {{"INV1", 100}});
  EXPECT_EQ(Post(), 0);
  EXPECT_EQ(sl_journal_last_totals().setup_error, "journal_account");
  EXPECT_EQ(Flags(), "N");
  EXPECT_EQ(ItemRow("INV1")[slitemrow::kOpenInd], 'O');
}

TEST_P(SlJournalTest, ASettledBillItemCashesItsBill) {
  ASSERT_EQ(fw::syskey_write("CM_INSTAL", "YES"), 0);
  syskey_cache_clear();
  // The item's reference is "CP" followed by the number of the bill, 000123, and its type is COP;
  // the bill row below is stored under the number alone.
  Item("CP000123", 60, 60, "O", "COP");
  std::vector<char> bill(382, '\0');
  std::snprintf(bill.data(), 11, "%-10.10s", "000123");
  std::snprintf(bill.data() + 12, 19, "%-8.8s%-10.10s", "CUST01", "INV9");
  std::snprintf(bill.data() + 104, 2, "A");
  const double amount = 60;
  std::memcpy(bill.data() + 94, &amount, 8);
  int h = AOpen("cmfiles/cmletts.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  ASSERT_GE(AWrite(h, bill.data(), 382, 0), 0);
  fw::dbi_close(h);
  Jrn("J1", 60, {{"CP000123", 60}});
  ASSERT_EQ(Post(), -1) << RunLog();
  const std::string item = ItemRow("CP000123");
  EXPECT_EQ(item[slitemrow::kOpenInd], 'C');
  EXPECT_EQ(item[slitemrow::kField1], 'C');
  const auto bills = cbtest::TableRows("cmfiles/cmletts.m", 382);
  ASSERT_EQ(bills.size(), 1u);
  // The bill's status byte went in as 'A' and is 'C' once its item is settled in full.
  EXPECT_EQ(bills[0][104], 'C');
  const auto audits = cbtest::TableRows("cmfiles/cmletaud.m", 313);
  ASSERT_EQ(audits.size(), 1u);
  // The audit row starts with the bill number padded to ten characters and then the new status.
  EXPECT_EQ(audits[0].substr(0, 11), "000123    C");
  EXPECT_DOUBLE_EQ(Value(audits[0], 234), 60);
  EXPECT_EQ(SysKey("CMLETTPOST"), "YES");
}

// A journal paying half of an invoice whose VAT is due at payment moves
// half of its pending VAT into the register and the VAT account; a refused
// journal moves nothing.
TEST_P(SlJournalTest, VatOnCashMovesThePaidShareAndARefusedJournalNone) {
  // J1 pays 60 of 120, so half of the pending VAT, 10 of 20, moves. J2 sits in a second batch so
  // that it meets the 60 left by J1: its first row takes all of that and its second asks for 40.01
  // more, which refuses both.
  VatOnCashSetUp("PART");
  Jrn("J1", 60, {{"INV1", 60}});
  Jrn("J2", 100, {{"INV1", 60}}, 1, "N", "JN0002");
  Jrn("J2", 100, {{"INV1", 40.01}}, 2, "N", "JN0002");
  ASSERT_EQ(Post(), -1) << RunLog();
  EXPECT_EQ(sl_journal_last_totals().posted, 1);
  // Output VAT: the VAT account is credited, the pending account debited.
  EXPECT_NEAR(Nl("2200"), -10, 0.005) << RunLog();
  EXPECT_NEAR(Nl("2300"), 10, 0.005);
  // The pending row from the set-up and the row for the share that was paid.
  const size_t rows = cbtest::TableRows("cefiles/cevatrg.m", kCevatrgRowLength).size();
  EXPECT_EQ(rows, 2u);
  ASSERT_EQ(Post("<F9>\n", "JN0002"), -1);
  EXPECT_EQ(sl_journal_last_totals().errors, 1);
  EXPECT_EQ(cbtest::TableRows("cefiles/cevatrg.m", kCevatrgRowLength).size(), rows);
  EXPECT_NEAR(Nl("2200"), -10, 0.005);
}

// A bill item stands for the documents its cross-references name: each
// document whose VAT is due at payment comes with its share of the bill,
// and a payment of the bill moves that share of each document's pending
// VAT.
TEST_P(SlJournalTest, BillItemsMoveThePendingVatOfTheirDocuments) {
  VatOnCashSetUp("PART");
  Item("INV2", 80);  // VAT not due at payment: passed over
  Item("BILL1", 200, -1e9, "O", "COP");
  const int xref = AOpen("slfiles/slxref.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(xref, 0);
  struct Link {
    const char* from;
    const char* item;
    double amount;
  };
  // BILL2 also names INV1. Its 5 must not enter the figures for BILL1, so the lookup has to keep
  // to the bill it was asked for.
  for (const Link& l : {Link{"BILL1", "INV1", 120}, Link{"BILL1", "INV2", 80},
                        Link{"BILL2", "INV1", 5}}) {
    char row[79] = {};
    std::snprintf(row, 19, "%-8.8s%-10.10s", "CUST01", l.from);
    std::snprintf(row + 20, 12, "%s", l.item);
    std::memcpy(row + 42, &l.amount, 8);
    ASSERT_GE(AWrite(xref, row, 79, 0), 0);
  }
  const int items = AOpen("slfiles/slitem.m", nullptr, fw::kOpenRead, nullptr, 1, 0);
  ASSERT_GE(items, 0);
  // The layout tells the lookup where type, year, period, amount and outstanding lie in an item
  // row; the order of the values here must follow the order of the struct's fields.
  const VatCashItemLayout layout{slitemrow::kRowLength, slitemrow::kType, slitemrow::kYear,
                                 slitemrow::kPeriod,    slitemrow::kAmount, slitemrow::kOpen};
  std::vector<BillDocument> docs;
  // The result is the number of documents found. INV1 has 120 of the bill's 200, a ratio of 0.6.
  ASSERT_EQ(xref_bill_docs("SL", xref, "CUST01", "BILL1", 200, 76, items, layout, &docs), 1);
  EXPECT_EQ(docs[0].document, "INV1");
  EXPECT_EQ(docs[0].account, "CUST01");
  EXPECT_DOUBLE_EQ(docs[0].ratio, 0.6);
  EXPECT_EQ(docs[0].item.reg, "R1");
  EXPECT_EQ(docs[0].item.type, "INV");
  // Without the bill's amount the ratio is of the cross-references' sum.
  std::vector<BillDocument> by_sum;
  // INV2 is passed over as a document, yet its 80 still counts in the sum: 120 / (120 + 80) = 0.6.
  // Leaving it out would give INV1 a ratio of 1 and move too much VAT.
  ASSERT_EQ(xref_bill_docs("SL", xref, "CUST01", "BILL1", 0, 76, items, layout, &by_sum), 1);
  EXPECT_DOUBLE_EQ(by_sum[0].ratio, 0.6);
  EXPECT_EQ(xref_bill_docs("SL", xref, "CUST01", "BILL9", 0, 76, items, layout, &by_sum), 0);
  EXPECT_EQ(xref_bill_docs("XX", xref, "CUST01", "BILL1", 0, 76, items, layout, &by_sum), 0);
  // Half the bill paid: INV1's share is 60 of its 120, so half its VAT.
  VatCashItem bill;
  bill.type = "COP";
  bill.full = 200;
  bill.outstanding = 200;
  int result = -1;
  VatCashCollection collection;
  // The entries are written inside a transaction opened by the caller, and committed before the
  // register is read back below.
  ASSERT_EQ(fw::dbi_beginx(), 0);
  EXPECT_EQ(vatreg_cash_bill_entries(bill, docs, 100, "PART", "", "SL", 2, 2, 0, "20/01/26", "01",
                                     "2026", "", "NONE", &result, &collection, "B00001"),
            1);
  ASSERT_EQ(fw::dbi_commitx(), 0);
  EXPECT_EQ(result, kVatCashDone);
  ASSERT_EQ(collection.size(), 1u);
  // 100 paid × 0.6 = 60, which is half of INV1's 120, and half of its 20 of VAT is 10.
  EXPECT_NEAR(collection.begin()->second.trans, 10, 1e-9);
  EXPECT_EQ(cbtest::TableRows("cefiles/cevatrg.m", kCevatrgRowLength).size(), 2u);
  // Mode NONE moves nothing.
  collection.clear();
  EXPECT_EQ(vatreg_cash_bill_entries(bill, docs, 100, "NONE", "", "SL", 2, 2, 0, "20/01/26", "01",
                                     "2026", "", "NONE", &result, &collection, "B00001"),
            0);
  EXPECT_TRUE(collection.empty());
  fw::dbi_close(items);
  fw::dbi_close(xref);
}

// Each test runs once for every engine in the list, with the engine in its name, so a failure on
// one of them can be told apart.
INSTANTIATE_TEST_SUITE_P(Engines, SlJournalTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
