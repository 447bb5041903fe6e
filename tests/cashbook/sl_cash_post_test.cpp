// Sales-ledger cash posting on both engines: the gates of a batch, the
// allocations and their refusals, the document's own items, the settled
// items, the nominal and cash-book lines of receipts and refunds.
#include "cashbook/sl_cash_post.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "cashbook/cb_posting.h"
#include "cashbook/payment_schedules.h"
#include "cashbook/posting_steps.h"
#include "cashbook/sl_cash_docs.h"
#include "cashbook/slc_engine.h"
#include "extensions/fx_layout.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "framework/sleep.h"
#include "nominal/nl_test_env.h"
#include "posting/control_accounts.h"
#include "posting/sl_credit_check.h"
#include "posting/slitem.h"
#include "posting/vat_register.h"
#include "programs/pl_test_env.h"
#include "table/cash_layouts.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

namespace item = slitemrow;

// One allocation line of a document. The amount is gross of the discount: 100 with a discount of
// 10 settles 100 of the item and brings in 90 of cash.
struct SlcAlloc {
  std::string item;
  double amount;
  double discount = 0;
  // Chooses the discount account in either case of the letter: "A" leads to 7000 and "U" to 7001
  // under the accounts of SetUp.
  const char* kind = "A";
};

// A cash document as Doc stores it. The defaults give an unposted one-line receipt, and tests name
// just the fields they change. Designated initialisers must follow the order of declaration, so
// moving a field breaks the tests that use it.
struct SlcDoc {
  std::string customer = "CUST01";
  std::string ref = "R1";
  double amount = 0;
  std::vector<SlcAlloc> allocs;
  // The part of the amount that no allocation takes: a document of 125 with 100 allocated has 25
  // here.
  double unallocated = 0;
  double discount = 0;
  double exch = 0;
  std::string date = "15/01/26";
  char flag = 'N';
  std::string batch = "SC0001";
  char method = ' ';
  int line = 1;
  double wht = 0;  // withholding tax of the first slot (extension record)
};

// Fixed-width fields end in blanks or zero bytes, and both are stripped from the end only. A zero
// byte inside the text stays, so a field with bytes after its terminator has to be cut with
// c_str() first.
std::string SlcTrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// A test sets up open items with Item and documents with Doc, runs the batch with Post, then reads
// the results back. ItemRow and Flags read the tables; NlLines and CbLines split the posting text
// kept in slcpst_last_totals, which describes the latest run only. System keys and switches are
// cached, so a change in the middle of a test must clear the matching cache before Post.
class SlcpstTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    if (IsSkipped()) return;
    // Environment variables belong to the whole process, so a value left by an earlier test would
    // carry over. The calendar caches are reset after the change for the same reason.
    unsetenv("INTPHASE");
    calendar_reset_caches();
    tptest::Features("");
    // NlLines and CbLines read the text this setting keeps. TearDown switches it off again.
    slcpst_keep_text(true);
    // The bank keys end in B1, the bank code Doc writes into its rows. Receipts therefore reach
    // nominal account 1200 and refunds 1201, which lets a test tell the two apart.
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
             {"VL_INSTAL", "NO"},      {"CM_INSTAL", "NO"},      {"CBTRHIST", "NO"}}) {
      ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
    }
    syskey_cache_clear();
    // Each account named by the keys above or by the control record below gets a master row.
    for (const char* code : {"1100", "1200", "1201", "7000", "7001", "7100", "9999"}) {
      tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    }
    // The control record for ledger "R": 1100 is the control account, 7000 and 7001 take the two
    // kinds of discount, and 7100 the exchange differences. Each code has 16 characters and a
    // terminator, hence the size 17.
    char cont[cecont::kRowLength] = {};
    std::snprintf(cont, sizeof cont, "%-11.11s", "R");
    std::snprintf(cont + cecont::kCa, 17, "1100");
    std::snprintf(cont + cecont::kAsd, 17, "7000");
    std::snprintf(cont + cecont::kUsd, 17, "7001");
    std::snprintf(cont + cecont::kEd, 17, "7100");
    PutBytes("cefiles/cecont.m", std::vector<char>(cont, cont + cecont::kRowLength));
    // The key CBBANKB1 points at this bank record, so the name must be the same in both places.
    std::vector<char> bank(cbbankrow::kRowLength, '\0');
    std::snprintf(bank.data(), 17, "%-16.16s", "BANK1");
    PutBytes("cbfiles/cbbank.m", bank);
    for (const char* c : {"CUST01", "CUST02"}) {
      std::vector<char> customer(slcustpost::kRowLength, '\0');
      std::snprintf(customer.data(), 11, "%-10.10s", c);
      std::snprintf(customer.data() + 20, 34, "Customer %s", c);
      PutBytes("slfiles/slcust.m", customer);
    }
  }
  // Undoes what outlives the test: the kept text, the environment variables and the caches filled
  // from them.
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

  // Clears the cache after the write, so the next read takes the new value. A failed ASSERT here
  // leaves just this helper and not the test that called it.
  void Key(const char* name, const char* value) {
    ASSERT_EQ(fw::syskey_write(name, value), 0) << name;
    syskey_cache_clear();
  }
  // The vector's size is used as the record length, so callers size it with the row length of the
  // table.
  static void PutBytes(const char* path, const std::vector<char>& row) {
    int h = AOpen(path, nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0) << path;
    ASSERT_GE(AWrite(h, row.data(), static_cast<int>(row.size()), 0), 0) << path;
    fw::dbi_close(h);
  }

  // An open item of `customer`: an invoice of `amount` outstanding in full.
  void Item(const std::string& customer, const std::string& ref, double amount,
            const std::string& type = "INV", double outstanding = 1e9) {
    // Fields not set below stay zero. The same figures go into the base and the document currency,
    // so tests of these items work at a rate of one.
    std::vector<char> r(item::kRowLength, '\0');
    char* row = r.data();
    std::snprintf(row, item::kKeyLength + 1, "%-8.8s%-10.10s", customer.c_str(), ref.c_str());
    std::snprintf(row + item::kType, 4, "%s", type.c_str());
    // Any outstanding amount above 1e8 means "the full amount", which is what the default of 1e9
    // selects. Passing 0 gives an item with nothing left to settle.
    const double os = outstanding > 1e8 ? amount : outstanding;
    std::memcpy(row + item::kBase, &amount, 8);
    std::memcpy(row + item::kAmount, &amount, 8);
    std::memcpy(row + item::kBaseOpen, &os, 8);
    std::memcpy(row + item::kOpen, &os, 8);
    // Set to open whatever the outstanding amount is, even for an item created with 0.
    row[item::kOpenInd] = 'O';
    std::snprintf(row + item::kControl, 17, "1100");
    std::snprintf(row + item::kYear, 5, "2026");
    std::snprintf(row + item::kPeriod, 3, "01");
    PutBytes("slfiles/slitem.m", r);
  }

  // Stores one row of a document in the receipt table or, with refund set, in the refund table. A
  // document of several rows needs one call for each line number.
  void Doc(const SlcDoc& d, bool refund = false) {
    std::vector<char> r(slcash::kFullLength, '\0');
    char* row = r.data();
    // The key is batch 6, customer 8, reference 10, a slash and three digits: 28 characters and
    // the terminator, such as "SC0001CUST01  R1        /001". Tests that lock a row build the same
    // text.
    std::snprintf(row, 29, "%-6.6s%-8.8s%-10.10s/%03d", d.batch.c_str(), d.customer.c_str(),
                  d.ref.c_str(), d.line);
    std::snprintf(row + slcrow::kCashDate, 10, "%s", d.date.c_str());
    std::snprintf(row + slcrow::kBank, 4, "B1");
    row[slcrow::kMethod] = d.method;
    std::memcpy(row + slcrow::kAmount, &d.amount, 8);
    std::memcpy(row + slcrow::kUnallocated, &d.unallocated, 8);
    std::memcpy(row + slcrow::kDiscount, &d.discount, 8);
    std::memcpy(row + slcrow::kExchDiff, &d.exch, 8);
    for (size_t i = 0; i < d.allocs.size(); ++i) {
      // Slots count from 1: the first allocation's reference lies 12 bytes past kAllocRef and its
      // amount 8 bytes past kAllocAmount. Counting from 0 would put the values one slot too early.
      const int n = static_cast<int>(i) + 1;
      std::snprintf(row + slcrow::kAllocRef + 12 * n, 12, "%s", d.allocs[i].item.c_str());
      std::memcpy(row + slcrow::kAllocAmount + 8 * n, &d.allocs[i].amount, 8);
      std::memcpy(row + slcrow::kDiscAmount + 8 * n, &d.allocs[i].discount, 8);
      std::snprintf(row + slcrow::kDiscKind + 2 * n, 2, "%s", d.allocs[i].kind);
    }
    row[slcrow::kPostFlag] = d.flag;
    std::snprintf(row + slcrow::kEffDate, 9, "%s", d.date.c_str());
    std::snprintf(row + slcrow::kPeriod, 3, "01");
    std::snprintf(row + slcrow::kYear, 5, "2026");
    int h = AOpen(refund ? "slfiles/slrefd.m" : "slfiles/slcash.m", nullptr, fw::kOpenUpdate,
                  nullptr, 1, 0);
    ASSERT_GE(h, 0);
    std::vector<char> x;
    // The extension record is built only for a document with withholding tax. Otherwise x stays
    // empty and the write gets a null pointer.
    if (d.wht != 0) {
      const FxDefinitionData* def = fx_definition_data(slcash::kTable);
      // Takes the larger of the defined size and kExtLength, with 8 bytes to spare. Without a
      // definition its part counts as 0, so the buffer still has the fixed length.
      x.assign(static_cast<size_t>(std::max(def != nullptr ? fx_x_size(*def) : 0,
                                            slcash::kExtLength)) + 8, '\0');
      // The offset is looked up by field name, and a negative result means the field was not
      // found. The check must come before the copy, which would otherwise write in front of the
      // buffer.
      const int at = fx_x_offset(slcash::kTable, "wtax_amount");
      ASSERT_GE(at, 0);
      std::memcpy(x.data() + at, &d.wht, 8);
    }
    slcash_sql_writex(h, row, x.empty() ? nullptr : x.data(), refund ? 1 : 0);
    // Success is taken from the error code, where a negative value means the write failed.
    ASSERT_GE(*fw::Geterrcode(), 0);
    fw::dbi_close(h);
  }

  // Posts unattended (a handle of slcash.m passed).
  int Post(const char* batch = "SC0001", const char* mode = "") {
    fw::setapp("sl", "cash_entry", 10);
    const int h = AOpen("slfiles/slcash.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    int result = 0;
    try {
      // Gives -1 when the run went through to its end, even if it refused documents; those are
      // counted in the totals as errors. It gives 0 when the run stopped or was rolled back.
      result = slcpst_b_main(batch, mode, h);
    } catch (const fw::ProgramEnd&) {
      // A program end thrown out of the run becomes 99, which matches neither result the tests
      // expect, so it shows up as a failure.
      result = 99;
    }
    // Puts the test's own company back in place before the helpers read the tables.
    company().MakeCurrent();
    return result;
  }

  // Scans the table for an exact 18-byte key and returns an empty string if there is none, which
  // tests use as proof that an item was not written. The padding is part of the comparison, so
  // "R1" does not find "R1/D".
  std::string ItemRow(const std::string& customer, const std::string& ref) {
    char key[24];
    std::snprintf(key, sizeof key, "%-8.8s%-10.10s", customer.c_str(), ref.c_str());
    for (auto& i : cbtest::TableRows("slfiles/slitem.m", item::kRowLength)) {
      if (i.compare(0, 18, key) == 0) return i;
    }
    return "";
  }
  // Copies the bytes because a double inside a packed row need not be aligned.
  static double D(const std::string& row, int offset) {
    double v;
    std::memcpy(&v, row.data() + offset, sizeof v);
    return v;
  }
  // The posted flags of the batch rows, in key order.
  std::string Flags(bool refund = false) {
    // One character for each row of the table, whatever its batch. A test with several batches or
    // rows must count them all in key order, as in "NNY" for two rows of F1 and one of F2.
    std::string flags;
    int h = AOpen(refund ? "slfiles/slrefd.m" : "slfiles/slcash.m", nullptr, fw::kOpenRead,
                  nullptr, 1, 0);
    char key[kMaxKeyLength + 1] = {};
    std::vector<char> row(slcash::kFullLength + 8, '\0');
    // Reading with an empty key puts the position ahead of the first row, and the loop then steps
    // through until the error code turns negative.
    ARead(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
    for (;;) {
      slcash_sql_readx_next(h, key, 0, row.data(), nullptr, refund ? 1 : 0);
      if (*fw::Geterrcode() < 0) break;
      flags += row[slcrow::kPostFlag];
    }
    fw::dbi_close(h);
    return flags;
  }
  // The nominal lines of the latest run without the header lines, which carry no amount to add up.
  static std::vector<std::string> NlLines() {
    std::vector<std::string> lines;
    std::istringstream in(slcpst_last_totals().nl_text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.compare(0, 6, "HEADER") != 0) lines.push_back(line);
    }
    return lines;
  }
  static std::vector<std::string> CbLines() {
    std::vector<std::string> lines;
    std::istringstream in(slcpst_last_totals().cb_text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  // The amount is text in columns 54 to 73. A line shorter than 54 characters makes substr throw
  // instead of giving 0.
  static double Base(const std::string& line) { return std::atof(line.substr(54, 20).c_str()); }
  static std::string Code(const std::string& line) { return SlcTrim(line.substr(0, 16)); }
  // A balanced posting adds up to 0. So does an empty list, which is why a zero sum alone does not
  // prove that lines were written.
  static double Sum(const std::vector<std::string>& lines) {
    double s = 0;
    for (auto& l : lines) s += Base(l);
    return s;
  }
  // Adds up the lines of one account, debits positive and credits negative: a receipt of 80 gives
  // 80 on 1200 and -80 on 1100. An account without lines gives 0.
  static double OnAccount(const std::string& code) {
    double s = 0;
    for (auto& l : NlLines()) {
      if (Code(l) == code) s += Base(l);
    }
    return s;
  }
};

// ---------------------------------------------------------------------------
// Gates of a batch

TEST_P(SlcpstTest, FirstRowLockedPostsNothing) {
  // On SQLite another session's row lock holds the whole database: the
  // locked read would wait out the engine's busy timeout first.
  if (GetParam() != tptest::Engine::kPostgres) GTEST_SKIP() << "row locks of another session";
  Item("CUST01", "INV1", 100);
  Doc({.amount = 100, .allocs = {{"INV1", 100}}});
  // The lock is taken in a second database session, because a session is not held up by its own
  // row locks.
  const int previous = fw::db_session(1);
  int held = AOpen("slfiles/slcash.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%-6.6s%-8.8s%-10.10s/001", "SC0001", "CUST01", "R1");
  ASSERT_GE(ARead(held, fw::kReadDirect, k, 1, 1, nullptr, 0), 0);
  // Post has to run in the first session; left in the second it would own the lock and simply go
  // on.
  fw::db_session(previous);
  EXPECT_EQ(Post(), 0);
  fw::db_session(1);
  fw::dbi_close(held);
  fw::db_session(previous);
  // Both a refused batch reference and a lock return 0, so the reason for the end tells them
  // apart.
  EXPECT_EQ(slcpst_last_totals().ended, "record_locked");
  EXPECT_EQ(Flags(), "N");
  EXPECT_NEAR(D(ItemRow("CUST01", "INV1"), item::kBaseOpen), 100, 1e-9);
  EXPECT_EQ(ItemRow("CUST01", "R1"), "");
}

TEST_P(SlcpstTest, BatchReferenceOfLettersAndDigitsOnly) {
  Item("CUST01", "INV1", 100);
  Doc({.amount = 100, .allocs = {{"INV1", 100}}});
  // A slash, a dot, dots alone, blanks and an empty reference each stop the run with 0, before the
  // waiting document is touched.
  for (const char* bad : {"SC/001", "SC.001", "..", "SC 0 1", ""}) {
    EXPECT_EQ(Post(bad), 0) << bad;
    EXPECT_EQ(slcpst_last_totals().ended, "invalid_batch_ref") << bad;
  }
  EXPECT_EQ(Flags(), "N");
  EXPECT_NE(cbtest::ReadFile(Dir() / "log/run.log").find("letters and digits only"),
            std::string::npos);
}

// One row flag under one setting of INTPHASE, where an empty text means the variable is not set.
struct FlagCase {
  const char* intphase;
  char flag;
  bool posted;
};

// Each case uses its own item, reference and batch, so a row left unposted by one case cannot be
// picked up by the next.
TEST_P(SlcpstTest, OnlyUnpostedFlagsArePosted) {
  // Outside INTPHASE "4" only "N" (either case) is posted; with "4" only
  // "Y" is skipped.
  for (const FlagCase& c : std::vector<FlagCase>{{"", 'N', true},
                                                 {"", 'n', true},
                                                 {"", 'X', false},
                                                 {"", 'Y', false},
                                                 {"4", 'X', true},
                                                 {"4", 'Y', false}}) {
    SCOPED_TRACE(std::string(c.intphase) + " " + c.flag);
    static int n = 0;
    // The declarators are evaluated from left to right, so the item takes the number that the
    // reference has just counted up: R1 goes with I1.
    const std::string ref = "R" + std::to_string(++n), inv = "I" + std::to_string(n);
    // Adding 1000 keeps the reference at six characters, the full width of the batch field:
    // SC1001, SC1002 and so on.
    const std::string batch = "SC" + std::to_string(1000 + n);
    if (c.intphase[0] != '\0') {
      setenv("INTPHASE", c.intphase, 1);
      // These keys name the same control, discount and exchange accounts as the control record of
      // SetUp.
      Key("SLNLCONTRL", "1100");
      Key("SLNLDISCNT", "7000");
      Key("SLNLEXCHD", "7100");
    } else {
      unsetenv("INTPHASE");
    }
    // INTPHASE has changed since the last case, and cached values would still follow the old
    // setting.
    calendar_reset_caches();
    Item("CUST01", inv, 50);
    Doc({.ref = ref, .amount = 50, .allocs = {{inv, 50}}, .flag = c.flag, .batch = batch});
    // A batch whose only row is skipped still ends with -1; the posted count shows the difference.
    EXPECT_EQ(Post(batch.c_str()), -1);
    EXPECT_EQ(slcpst_last_totals().posted, c.posted ? 1 : 0);
    EXPECT_EQ(ItemRow("CUST01", inv)[item::kOpenInd], c.posted ? 'C' : 'O');
    if (c.posted) {
      EXPECT_NEAR(Sum(NlLines()), 0, 0.005);
    }
  }
}

TEST_P(SlcpstTest, ReceiptsAndRefundsTakeTheirOwnBankKey) {
  Item("CUST01", "INV1", 80);
  // A credit note is held as a negative item, while the refund that settles it has a positive
  // amount and a positive allocation of 30.
  Item("CUST02", "CRN1", -30, "CRN");
  Doc({.amount = 80, .allocs = {{"INV1", 80}}});
  Doc({.customer = "CUST02", .ref = "F1", .amount = 30, .allocs = {{"CRN1", 30}},
       .batch = "SR0001"},
      true);
  ASSERT_EQ(Post(), -1);
  EXPECT_NEAR(OnAccount("1200"), 80, 0.005);
  EXPECT_NEAR(OnAccount("1201"), 0, 0.005);
  // Columns 93 and 94 carry the kind of run, "SC" for receipts and "SR" for refunds.
  for (auto& l : NlLines()) EXPECT_EQ(l.substr(93, 2), "SC");
  ASSERT_EQ(Post("SR0001", "R"), -1);
  EXPECT_NEAR(OnAccount("1201"), -30, 0.005);
  // The totals are those of the refund run alone, so the 80 posted to 1200 by the receipt run no
  // longer counts.
  EXPECT_NEAR(OnAccount("1200"), 0, 0.005);
  EXPECT_NEAR(OnAccount("1100"), 30, 0.005);
  for (auto& l : NlLines()) EXPECT_EQ(l.substr(93, 2), "SR");
  // The refund's own item carries the refund with the refund sign and the
  // credit note is settled.
  const std::string ref = ItemRow("CUST02", "F1");
  ASSERT_FALSE(ref.empty());
  EXPECT_EQ(SlcTrim(ref.substr(item::kType, 4)), "REF");
  EXPECT_NEAR(D(ref, item::kBase), 30, 1e-9);
  EXPECT_EQ(ItemRow("CUST02", "CRN1")[item::kOpenInd], 'C');
  EXPECT_EQ(Flags(true), "Y");
}

TEST_P(SlcpstTest, VotePostingTypeFollowsTheBatchReference) {
  // Both batches are receipts posted in the same mode. They differ in the reference only: SC0001
  // gives type "SR" and XY0001 gives "SP".
  Key("VL_INSTAL", "YES");
  Item("CUST01", "INV1", 10);
  Item("CUST01", "INV2", 10);
  Doc({.amount = 10, .allocs = {{"INV1", 10}}});
  Doc({.ref = "R2", .amount = 10, .allocs = {{"INV2", 10}}, .batch = "XY0001"});
  ASSERT_EQ(Post("SC0001"), -1);
  EXPECT_EQ(slcpst_last_totals().vote_type, "SR");
  ASSERT_EQ(Post("XY0001"), -1);
  EXPECT_EQ(slcpst_last_totals().vote_type, "SP");
  // The vote work table of the run is gone.
  EXPECT_NE(fw::dbi_exists(fw::evalpath(syskey_val("WORKDD", "00"), "SC0001V").c_str()), 1);
}

// ---------------------------------------------------------------------------
// Allocations

struct ExceedCase {
  const char* name;
  double outstanding;
  double allocated;
  bool accepted;
};

// The limit follows the sign of the item. Allocating 40 of 100 leaves 60, and -10 of -30 leaves
// -20, but 100.01 against 100 and -30.01 against -30 both go past zero and are refused.
TEST_P(SlcpstTest, AllocationAgainstTheOutstandingAmount) {
  int n = 0;
  for (const ExceedCase& c : std::vector<ExceedCase>{{"equal", 100, 100, true},
                                                     {"one cent more", 100, 100.01, false},
                                                     {"less", 100, 40, true},
                                                     {"negative equal", -30, -30, true},
                                                     {"negative part", -30, -10, true},
                                                     {"negative beyond", -30, -30.01, false}}) {
    SCOPED_TRACE(c.name);
    const std::string inv = "I" + std::to_string(++n), ref = "R" + std::to_string(n);
    const std::string batch = "SC" + std::to_string(2000 + n);
    Item("CUST01", inv, c.outstanding, c.outstanding < 0 ? "CRN" : "INV");
    Doc({.ref = ref, .amount = c.allocated, .allocs = {{inv, c.allocated}}, .batch = batch});
    ASSERT_EQ(Post(batch.c_str()), -1);
    // A refusal is counted as an error without stopping the run, so the result above is -1 in each
    // case.
    EXPECT_EQ(slcpst_last_totals().errors, c.accepted ? 0 : 1);
    const std::string it = ItemRow("CUST01", inv);
    EXPECT_NEAR(D(it, item::kBaseOpen), c.accepted ? c.outstanding - c.allocated : c.outstanding,
                0.005);
    // The document's own item is on file exactly when the document was accepted.
    EXPECT_EQ(ItemRow("CUST01", ref).empty(), !c.accepted);
  }
  EXPECT_NE(cbtest::ReadFile(Dir() / "log/run.log").find("exceeds the item's outstanding"),
            std::string::npos);
}

TEST_P(SlcpstTest, TwoLinesOnOneItemMayNotExceedItTogether) {
  Item("CUST01", "INV1", 100);
  // Either line of 60 fits the 100 by itself; together they ask for 120. The second line has to be
  // measured against what the first leaves, 40, and not against the item as stored.
  Doc({.amount = 120, .allocs = {{"INV1", 60}, {"INV1", 60}}});
  ASSERT_EQ(Post(), -1);
  EXPECT_EQ(slcpst_last_totals().errors, 1);
  EXPECT_NEAR(D(ItemRow("CUST01", "INV1"), item::kBaseOpen), 100, 1e-9);
}

TEST_P(SlcpstTest, RefusedDocumentLeavesNothingAndTheRestIsPosted) {
  Item("CUST01", "INV1", 50);
  Item("CUST01", "INV2", 50);
  // The second document names a closed item in its second line: its first
  // line's entries do not reach the nominal ledger.
  Item("CUST02", "OLD", 0, "INV", 0);
  Doc({.amount = 50, .allocs = {{"INV1", 50}}});
  // The first allocation of 20 is valid and the second names an item that is not on file. That
  // refuses the whole document, so INV2 keeps its 50.
  Doc({.customer = "CUST01", .ref = "R2", .amount = 50, .allocs = {{"INV2", 20}, {"MISSING", 30}}});
  ASSERT_EQ(Post(), -1);
  EXPECT_EQ(slcpst_last_totals().posted, 1);
  EXPECT_EQ(slcpst_last_totals().errors, 1);
  EXPECT_NEAR(D(ItemRow("CUST01", "INV2"), item::kBaseOpen), 50, 1e-9);
  EXPECT_EQ(ItemRow("CUST01", "R2"), "");
  // Only the first document's 50 reaches the bank; a figure of 70 would mean that the valid line
  // of R2 had stayed.
  EXPECT_NEAR(OnAccount("1200"), 50, 0.005);
  EXPECT_NEAR(Sum(NlLines()), 0, 0.005);
  EXPECT_EQ(Flags(), "YN");
}

TEST_P(SlcpstTest, DiscountKindChoosesTheAccount) {
  Item("CUST01", "INV1", 100);
  Item("CUST01", "INV2", 100);
  Item("CUST01", "INV3", 100);
  // Three items of 100 make 300, less discounts of 10, 6 and 8, which leaves 276 in cash. Kinds
  // "a" and "A" together put 16 on 7000, and "u" puts 8 on 7001.
  Doc({.amount = 276, .allocs = {{"INV1", 100, 10, "a"}, {"INV2", 100, 6, "A"},
                                 {"INV3", 100, 8, "u"}},
       .discount = 24});
  ASSERT_EQ(Post(), -1);
  EXPECT_NEAR(OnAccount("7000"), 16, 0.005);
  EXPECT_NEAR(OnAccount("7001"), 8, 0.005);
  EXPECT_NEAR(OnAccount("1200"), 276, 0.005);
  // The control account is credited with the gross 300, made up of the 276 received and the 24 of
  // discount.
  EXPECT_NEAR(OnAccount("1100"), -300, 0.005);
  // The discount becomes an item of its own under the reference with "/D", negative like the
  // receipt because it reduces what the customer owes.
  const std::string dsc = ItemRow("CUST01", "R1/D");
  ASSERT_FALSE(dsc.empty());
  EXPECT_EQ(SlcTrim(dsc.substr(item::kType, 4)), "DSC");
  EXPECT_NEAR(D(dsc, item::kBase), -24, 1e-9);
}

TEST_P(SlcpstTest, SecondRunSkipsPostedRowsBeforeTheDuplicateCheck) {
  Item("CUST01", "INV1", 100);
  Doc({.amount = 100, .allocs = {{"INV1", 100}}});
  ASSERT_EQ(Post(), -1);
  ASSERT_EQ(slcpst_last_totals().posted, 1);
  ASSERT_EQ(Post(), -1);
  // The first run left R1's own item on file. Checking for duplicates before the posted flag would
  // report it as an error, but the row is passed over without even being counted as a document.
  EXPECT_EQ(slcpst_last_totals().documents, 0);
  EXPECT_EQ(slcpst_last_totals().errors, 0);
  EXPECT_EQ(cbtest::ReadFile(Dir() / "log/run.log").find("Duplicate"), std::string::npos);
}

TEST_P(SlcpstTest, DocumentOnFileIsRefusedAsDuplicate) {
  Item("CUST01", "INV1", 100);
  // Only the exchange item "R1/E" is on file, not "R1" itself. It is enough to refuse the
  // document, although this one has no exchange difference to write.
  Item("CUST01", "R1/E", 0, "EXD", 0);
  Doc({.amount = 100, .allocs = {{"INV1", 100}}});
  ASSERT_EQ(Post(), -1);
  EXPECT_EQ(slcpst_last_totals().errors, 1);
  EXPECT_NE(cbtest::ReadFile(Dir() / "log/run.log").find("Duplicate: document R1 of customer CUST01"),
            std::string::npos);
  EXPECT_EQ(Flags(), "N");
}

TEST_P(SlcpstTest, WithholdingItemOnFileRefusesTheDocumentBeforeAnythingIsWritten) {
  // The switch is set after SetUp has already settled the features, so their cache must be reset
  // for it to count.
  setenv("TALLYPORT_FEATURES", "DA0460", 1);
  features_reset_caches();
  Item("CUST01", "INV1", 100);
  Item("CUST01", "INV2", 100);
  Item("CUST01", "R1/W", 0, "WHT", 0);
  Item("CUST01", "R2/W", 0, "WHT", 0);
  // R1 withholds tax: its "/W" item would be written, so the one on file
  // refuses it whole. R2 withholds none: its "/W" key is not its own.
  Doc({.amount = 95, .allocs = {{"INV1", 95}}, .wht = 5});
  Doc({.ref = "R2", .amount = 100, .allocs = {{"INV2", 100}}});
  ASSERT_EQ(Post(), -1);
  EXPECT_EQ(slcpst_last_totals().errors, 1);
  // R1 is refused and R2 posted, which shows that "/W" is checked only for a document that
  // withholds tax.
  EXPECT_EQ(Flags(), "NY");
  EXPECT_EQ(ItemRow("CUST01", "R1"), "");
  EXPECT_NEAR(D(ItemRow("CUST01", "INV1"), item::kBaseOpen), 100, 1e-9);
  EXPECT_EQ(ItemRow("CUST01", "INV2")[item::kOpenInd], 'C');
  EXPECT_NE(cbtest::ReadFile(Dir() / "log/run.log").find("Duplicate: document R1 of customer CUST01"),
            std::string::npos);
}

// VAT on cash (DA0370, VATREGPART "PART"): invoice INV1 of CUST01 with net
// 100 and VAT 20 pending in register R1 under protocol 0000000001.
class SlcpstVatTest : public SlcpstTest {
 protected:
  // Adds the VAT tables on top of the base fixture. The skip has to be tested again, because
  // returning from the base SetUp does not leave this one.
  void SetUp() override {
    SlcpstTest::SetUp();
    if (IsSkipped()) return;
    setenv("TALLYPORT_FEATURES", "DA0370", 1);
    features_reset_caches();
    Key("VATREGPART", "PART");
    LoadCsv("ceregs.m", "register,description,reg_type,normal_reg\nR1,Register,N,\n");
    LoadCsv("cevprot.m", "register,protno,last_date\nR1,0000000001,0\n");
    // Code S holds VAT not yet due on account 2300. The normal VAT account, 2200, is set in the
    // rate table below.
    LoadCsv("cevatg.m", "code,round_rule,line_code,cevatg_ledger,pending_account\nS,,,,2300\n");
    fw::dbi_close(AOpen("cefiles/cevat.m", nullptr, fw::kOpenRead, nullptr, 1, 0));
    // Without a WHERE clause the update gives each row of the rate table the account 2200.
    tptest::Sql("UPDATE \"" + fw::db_table_name("cefiles/cevat.m") + "\" SET nl_account = '2200'");
    for (const char* code : {"2200", "2300"}) tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
    Item("CUST01", "INV1", 120);
    // The key is quoted with its blanks, 8 characters of customer and 10 of reference, so that it
    // matches the item row written just before.
    LoadCsv("slitemg.m",
            "base_key,vat_register,vat_type,vat_protocol\n\"CUST01  INV1      \",R1,P,0000000001\n");
    std::vector<char> row(kCevatrgRowLength, '\0');
    std::snprintf(row.data(), 60, "2601%-8.8sS  %-2.2sINV%-10.10s%-8.8s%-3.3s%s",
                  SlcTrim(fw::Get_wdname()).c_str(), "SL", "INV1", "CUST01", "", "R1 0000000001");
    // The offset where the amounts begin, added up from the lengths of the fields before them. The
    // VAT rate takes the 8 bytes just in front.
    const int amounts = kVatrgKeyLength + 1 + kVatregProtKeyLength + 1 + 2 + 4 + 4 + 8;
    const double vat_rate = 20, net = 100, vat = 20;
    std::memcpy(row.data() + amounts - 8, &vat_rate, 8);
    // Fills four doubles in turn, 100, 20, 100, 20: net and VAT, then the same pair again. They
    // take 32 bytes, so the next field starts at amounts + 32.
    for (int i = 0; i < 4; ++i) std::memcpy(row.data() + amounts + 8 * i, i % 2 == 0 ? &net : &vat, 8);
    row[amounts + 32] = 'N';
    // The whole VAT of 20 is still pending, in the base and in the transaction currency.
    std::memcpy(row.data() + kVatrgPendingBase, &vat, 8);
    std::memcpy(row.data() + kVatrgPendingTrans, &vat, 8);
    PutBytes("cefiles/cevatrg.m", row);
  }
  // Writes the text to a file in the test's directory and imports it from there; a failed import
  // prints the loader's own message.
  void LoadCsv(const char* table, const std::string& csv) {
    std::filesystem::path file = Dir() / (std::string(table) + ".csv");
    cbtest::WriteFile(file, csv);
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file.string(), nullptr, &error)) << error;
  }
  // Stands at 1 after SetUp, so 2 means one further register row was written.
  static size_t RegisterCount() {
    return cbtest::TableRows("cefiles/cevatrg.m", kCevatrgRowLength).size();
  }
};

TEST_P(SlcpstVatTest, HalfPaidInvoiceMovesHalfItsPendingVat) {
  // 60 of 120 is half the invoice, so half of the pending 20, that is 10, moves between accounts
  // 2300 and 2200.
  Doc({.amount = 60, .allocs = {{"INV1", 60}}});
  ASSERT_EQ(Post(), -1);
  EXPECT_EQ(slcpst_last_totals().posted, 1);
  EXPECT_EQ(RegisterCount(), 2u);
  // Checks the size of the move without its sign. The next check makes the two accounts cancel
  // out.
  EXPECT_NEAR(std::fabs(OnAccount("2200")), 10, 0.005);
  EXPECT_NEAR(OnAccount("2200") + OnAccount("2300"), 0, 0.005);
  EXPECT_NEAR(Sum(NlLines()), 0, 0.005);
}

TEST_P(SlcpstVatTest, RefusedDocumentMovesNoVat) {
  // The first line moves VAT; the second is refused: the register and the
  // nominal lines keep nothing of the document.
  Doc({.amount = 90, .allocs = {{"INV1", 60}, {"NOSUCH", 30}}});
  ASSERT_EQ(Post(), -1);
  EXPECT_EQ(slcpst_last_totals().errors, 1);
  // Only the row from SetUp is left: what the valid first line had moved was taken back with the
  // refused document.
  EXPECT_EQ(RegisterCount(), 1u);
  EXPECT_NEAR(OnAccount("2200"), 0, 0.005);
  EXPECT_NEAR(OnAccount("2300"), 0, 0.005);
}

INSTANTIATE_TEST_SUITE_P(Engines, SlcpstVatTest, tptest::AllEngines(), tptest::EngineParamName);

// ---------------------------------------------------------------------------
// The document's own items

TEST_P(SlcpstTest, OwnItemsByTheirAmounts) {
  Item("CUST01", "INV1", 100);
  Item("CUST01", "INV2", 100);
  // Unallocated 0, no discount, no exchange difference: the receipt item
  // closed and nothing else.
  Doc({.amount = 100, .allocs = {{"INV1", 100}}});
  // Unallocated 25 and an exchange difference of 1.50: open, with "EXD".
  Doc({.ref = "R2", .amount = 125, .allocs = {{"INV2", 100}}, .unallocated = 25, .exch = 1.5});
  ASSERT_EQ(Post(), -1);
  const std::string r1 = ItemRow("CUST01", "R1");
  ASSERT_FALSE(r1.empty());
  // Nothing is left unallocated, so the receipt's own item of -100 is closed as soon as it is
  // written.
  EXPECT_EQ(r1[item::kOpenInd], 'C');
  EXPECT_EQ(SlcTrim(r1.substr(item::kType, 4)), "CSH");
  EXPECT_NEAR(D(r1, item::kBase), -100, 1e-9);
  EXPECT_EQ(ItemRow("CUST01", "R1/D"), "");
  EXPECT_EQ(ItemRow("CUST01", "R1/E"), "");
  const std::string r2 = ItemRow("CUST01", "R2");
  EXPECT_EQ(r2[item::kOpenInd], 'O');
  // The full 125 was received but only the unallocated 25 stays open, with the minus sign of a
  // credit to the customer.
  EXPECT_NEAR(D(r2, item::kOpen), -25, 1e-9);
  EXPECT_EQ(ItemRow("CUST01", "R2/D"), "");
  const std::string exd = ItemRow("CUST01", "R2/E");
  ASSERT_FALSE(exd.empty());
  // The exchange difference goes into its own item with the sign turned round: 1.5 on the document
  // gives -1.5.
  EXPECT_NEAR(D(exd, item::kBase), -1.5, 1e-9);
  // The settled items: closed with nothing outstanding in either currency.
  for (const char* inv : {"INV1", "INV2"}) {
    const std::string it = ItemRow("CUST01", inv);
    EXPECT_EQ(it[item::kOpenInd], 'C') << inv;
    EXPECT_NEAR(D(it, item::kBaseOpen), 0, 1e-9);
    EXPECT_NEAR(D(it, item::kOpen), 0, 1e-9);
  }
  // The unallocated part is credited to the control account.
  EXPECT_NEAR(OnAccount("1100"), -225, 0.005);
  // The bank takes both receipts, 100 and 125, and the control account is credited with the same
  // 225.
  EXPECT_NEAR(OnAccount("1200"), 225, 0.005);
  EXPECT_NEAR(Sum(NlLines()), 0, 0.005);
  EXPECT_EQ(Flags(), "YY");
}

// Under switch DA0167 every item the run closes carries the document date as
// its closing date in the interest extension; a settled item keeps the
// interest fields it had, and items left open get no closing date.
TEST_P(SlcpstTest, ClosedItemsCarryTheDocumentDateAsClosingDate) {
  tptest::Features("DA0167");
  // Offsets in the interest record: the closing date starts at 20 and takes 9 bytes up to the
  // interest field at 29.
  constexpr int kIxLength = 46, kIxClosed = 20, kIxInterest = 29;
  Item("CUST01", "INV1", 100);
  Item("CUST01", "INV2", 100);
  // Only INV1 has an interest record beforehand, so the test covers both an updated record and one
  // the run has to add, for R1.
  std::vector<char> ix(kIxLength, '\0');
  std::snprintf(ix.data(), 19, "%-8.8s%-10.10s", "CUST01", "INV1");
  std::snprintf(ix.data() + kIxInterest, 4, "YES");
  PutBytes("slfiles/slitemi.m", ix);
  Doc({.amount = 100, .allocs = {{"INV1", 100}}, .date = "12/01/26"});
  // 40 of 100 leaves 60 open on INV2, and the 20 not allocated keeps R2 open, so neither may get a
  // closing date.
  Doc({.ref = "R2", .amount = 60, .allocs = {{"INV2", 40}}, .unallocated = 20,
       .date = "13/01/26"});
  ASSERT_EQ(Post(), -1);
  EXPECT_EQ(slcpst_last_totals().errors, 0);
  std::map<std::string, std::pair<std::string, std::string>> closing;  // key: date, interest
  for (auto& r : cbtest::TableRows("slfiles/slitemi.m", kIxLength)) {
    // c_str() cuts each field at its first zero byte before the trim, so that bytes behind a
    // terminator do not enter the comparison.
    closing[SlcTrim(r.substr(0, 18))] = {SlcTrim(r.substr(kIxClosed, 9).c_str()),
                                         SlcTrim(r.substr(kIxInterest, 4).c_str())};
  }
  EXPECT_EQ(ItemRow("CUST01", "INV1")[item::kOpenInd], 'C');
  EXPECT_EQ(ItemRow("CUST01", "R1")[item::kOpenInd], 'C');
  EXPECT_EQ(ItemRow("CUST01", "INV2")[item::kOpenInd], 'O');
  EXPECT_EQ(ItemRow("CUST01", "R2")[item::kOpenInd], 'O');
  EXPECT_EQ(closing["CUST01  INV1"], std::make_pair(std::string("12/01/26"), std::string("YES")));
  EXPECT_EQ(closing["CUST01  R1"].first, "12/01/26");
  // Looking up a key that is absent adds an empty pair to the map. An item without an interest
  // record passes here just like one whose closing date is blank.
  EXPECT_EQ(closing["CUST01  INV2"].first, "");
  EXPECT_EQ(closing["CUST01  R2"].first, "");
  EXPECT_EQ(Flags(), "YY");
}

TEST_P(SlcpstTest, SettledBillItemsAreClosedWithTheirBills) {
  // With this key on, settling a bill item also sets its bill status, checked below next to the
  // open indicator.
  Key("CM_INSTAL", "YES");
  Item("CUST01", "BL00000001", 40, "COP");
  Item("CUST01", "BL00000002", 60, "COP");
  Doc({.amount = 100, .allocs = {{"BL00000001", 40}, {"BL00000002", 60}}});
  ASSERT_EQ(Post(), -1);
  for (const char* bill : {"BL00000001", "BL00000002"}) {
    const std::string it = ItemRow("CUST01", bill);
    EXPECT_EQ(it[item::kOpenInd], 'C') << bill;
    EXPECT_EQ(it[slcitem::kBillStatus], 'C') << bill;
  }
  EXPECT_NEAR(Sum(NlLines()), 0, 0.005);
}

// ---------------------------------------------------------------------------
// Posting-file lines

TEST_P(SlcpstTest, NominalLineWidthFollowsTheDetailSetting) {
  struct WidthCase {
    const char* setting;
    size_t width;
  };
  int n = 0;
  // Each case changes SLCONTPOST and then posts a batch of its own. The two coarser settings give
  // lines of 177 characters, the two finer ones 247.
  for (const WidthCase& c : std::vector<WidthCase>{
           {"BATCH", 177}, {"DOCUMENT", 177}, {"TRANSACTION", 247}, {"ITEM", 247}}) {
    SCOPED_TRACE(c.setting);
    Key("SLCONTPOST", c.setting);
    const std::string inv = "I" + std::to_string(++n), ref = "R" + std::to_string(n);
    const std::string batch = "SC" + std::to_string(3000 + n);
    Item("CUST01", inv, 70);
    Doc({.ref = ref, .amount = 70, .allocs = {{inv, 70}}, .batch = batch});
    ASSERT_EQ(Post(batch.c_str()), -1);
    const auto lines = NlLines();
    ASSERT_FALSE(lines.empty());
    for (auto& l : lines) EXPECT_EQ(l.size(), c.width) << l;
    if (c.width == 247) {
      // The wider lines name the customer from column 34: the code padded to 8, then " : ".
      EXPECT_EQ(lines[0].substr(34, 11), "CUST01   : ");
    }
  }
}

TEST_P(SlcpstTest, RefundOfMethodCMarksItsCashBookLine) {
  Item("CUST02", "CRN1", -30, "CRN");
  Doc({.customer = "CUST02", .ref = "F1", .amount = 30, .allocs = {{"CRN1", 30}},
       .batch = "SR0001", .method = 'C'},
      true);
  ASSERT_EQ(Post("SR0001", "R"), -1);
  const auto refund = CbLines();
  ASSERT_EQ(refund.size(), 1u);
  ASSERT_GE(refund[0].size(), 180u);
  // Column 179 is the 180th character, hence the length check before it. It repeats the payment
  // method of the refund row.
  EXPECT_EQ(refund[0][179], 'C');
  EXPECT_EQ(refund[0].substr(38, 3), "S/L");
  // A refund is money going out, so the 30 of the document appears as -30 in the cash book.
  EXPECT_NEAR(std::atof(refund[0].substr(49, 20).c_str()), -30, 0.005);
  // Method "C" writes the cheque number into the row and onto the line.
  EXPECT_NE(refund[0].substr(20, 10).find("000001"), std::string::npos);
}

// Unattended refund runs number their cheques on from the last run of the
// same payment method, not from 1 again.
TEST_P(SlcpstTest, UnattendedRefundChequesNumberOnAcrossRuns) {
  Item("CUST02", "CRN1", -30, "CRN");
  Item("CUST02", "CRN2", -20, "CRN");
  Doc({.customer = "CUST02", .ref = "F1", .amount = 30, .allocs = {{"CRN1", 30}},
       .batch = "SR0001", .method = 'C'},
      true);
  Doc({.customer = "CUST02", .ref = "F2", .amount = 20, .allocs = {{"CRN2", 20}},
       .batch = "SR0002", .method = 'C'},
      true);
  ASSERT_EQ(Post("SR0001", "R"), -1);
  ASSERT_EQ(CbLines().size(), 1u);
  // The first cheque number on file is 1. Each refund is in a batch of its own, so the second
  // number can only come from a counter kept between runs.
  EXPECT_NE(CbLines()[0].substr(20, 10).find("000001"), std::string::npos);
  ASSERT_EQ(Post("SR0002", "R"), -1);
  ASSERT_EQ(CbLines().size(), 1u);
  EXPECT_NE(CbLines()[0].substr(20, 10).find("000002"), std::string::npos) << CbLines()[0];
  syskey_cache_clear();
  // The key holds the next number to give out: 3 after cheques 1 and 2.
  EXPECT_EQ(std::string(syskey_val("SLREFCHQC", "00")), "3");
}

// Refunds of method "P" join the run's payment schedule only once posted;
// a schedule that cannot be written rolls the run back, cheques and all.
TEST_P(SlcpstTest, RefundScheduleWithoutItsCounterRollsTheRunBack) {
  // Payment schedules are switched on here, but PGNEXTSCHD, the counter that numbers them, is left
  // out so that the schedule step fails.
  Key("PG_INSTAL", "YES");
  Item("CUST02", "CRN1", -30, "CRN");
  Doc({.customer = "CUST02", .ref = "F1", .amount = 30, .allocs = {{"CRN1", 30}},
       .batch = "SR0001", .method = 'P'},
      true);
  namespace fs = std::filesystem;
  // Counts the files in the spool directory and gives 0 if the directory does not exist yet. A
  // database rollback does not remove files, so they are checked separately.
  auto spooled = [] {
    size_t n = 0;
    if (fs::exists(fw::spool_dir())) {
      for ([[maybe_unused]] auto& e : fs::directory_iterator(fw::spool_dir())) ++n;
    }
    return n;
  };
  const size_t before = spooled();
  EXPECT_EQ(Post("SR0001", "R"), 0);
  EXPECT_EQ(slcpst_last_totals().failed_step, PostStep::kPaymentSchedule);
  EXPECT_EQ(Flags(true), "N");
  EXPECT_EQ(ItemRow("CUST02", "F1"), "");
  EXPECT_EQ(spooled(), before);
  // With its counter the refund is posted and scheduled once.
  Key("PGNEXTSCHD", "41");
  // The same batch can be posted now because the rollback left its flag at "N". The single
  // schedule detail shows that the failed run left none behind.
  ASSERT_EQ(Post("SR0001", "R"), -1);
  EXPECT_EQ(Flags(true), "Y");
  EXPECT_EQ(cbtest::TableRows("pgfiles/pmgodet.m", pmgo::kDetLength).size(), 1u);
}

TEST_P(SlcpstTest, RefundRefusedAtItsUpdateIsNeitherPaidNorScheduled) {
  if (GetParam() != tptest::Engine::kPostgres) GTEST_SKIP() << "row locks of another session";
  Key("PG_INSTAL", "YES");
  Key("PGNEXTSCHD", "41");
  Item("CUST02", "CRN1", -30, "CRN");
  Item("CUST02", "CRN2", -20, "CRN");
  // F1's second row is held by another user when the update pass reaches
  // it: F1 is refused there and rolled back; F2 is posted.
  Doc({.customer = "CUST02", .ref = "F1", .amount = 30, .allocs = {{"CRN1", 30}},
       .batch = "SR0001", .method = 'P'},
      true);
  // The second row of F1 has no amount and no allocations. It is there to be locked, while the
  // first row stays free.
  Doc({.customer = "CUST02", .ref = "F1", .allocs = {}, .batch = "SR0001", .method = 'P', .line = 2},
      true);
  Doc({.customer = "CUST02", .ref = "F2", .amount = 20, .allocs = {{"CRN2", 20}},
       .batch = "SR0001", .method = 'P'},
      true);
  const int previous = fw::db_session(1);
  int held = AOpen("slfiles/slrefd.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%-6.6s%-8.8s%-10.10s/%03d", "SR0001", "CUST02", "F1", 2);
  ASSERT_GE(ARead(held, fw::kReadDirect, k, 1, 1, nullptr, 0), 0);
  fw::db_session(previous);
  // The result is kept and checked only after the lock is released, since a failing ASSERT would
  // leave the test with the row still held.
  const int result = Post("SR0001", "R");
  fw::db_session(1);
  fw::dbi_close(held);
  fw::db_session(previous);
  ASSERT_EQ(result, -1);
  // Both rows of F1 stay unposted although only its second was locked, and F2 behind it is still
  // posted.
  EXPECT_EQ(Flags(true), "NNY");
  EXPECT_EQ(ItemRow("CUST02", "F1"), "");
  const auto details = cbtest::TableRows("pgfiles/pmgodet.m", pmgo::kDetLength);
  ASSERT_EQ(details.size(), 1u);
  // The detail carries the key of the refund row. Its first 24 characters are batch, customer and
  // reference.
  EXPECT_EQ(SlcTrim(details[0].substr(13, 32)).substr(0, 24), "SR0001CUST02  F2        ");
}

TEST_P(SlcpstTest, UnattendedReceiptInTheCalendarWritesTheBatchLine) {
  Item("CUST01", "INV1", 30);
  Item("CUST01", "INV2", 20);
  Doc({.amount = 30, .allocs = {{"INV1", 30}}});
  Doc({.ref = "R2", .amount = 20, .allocs = {{"INV2", 20}}});
  ASSERT_EQ(Post(), -1);
  auto lines = CbLines();
  // The receipts of 30 and 20 share one line of 50. It carries the batch reference and leaves the
  // customer blank, as it stands for several documents.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(SlcTrim(lines[0].substr(20, 10)), "SC0001");
  EXPECT_EQ(SlcTrim(lines[0].substr(41, 8)), "");
  EXPECT_NEAR(std::atof(lines[0].substr(49, 20).c_str()), 50, 0.005);
  EXPECT_EQ(lines[0][179], ' ');
  // A batch dated outside the calendar keeps a line per document.
  Item("CUST01", "INV3", 12);
  Item("CUST01", "INV4", 8);
  // The year 60 lies outside the calendar set up for the test, so each receipt keeps a line with
  // its own reference and customer.
  Doc({.ref = "R3", .amount = 12, .allocs = {{"INV3", 12}}, .date = "15/01/60", .batch = "SC0002"});
  Doc({.ref = "R4", .amount = 8, .allocs = {{"INV4", 8}}, .date = "15/01/60", .batch = "SC0002"});
  ASSERT_EQ(Post("SC0002"), -1);
  lines = CbLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(SlcTrim(lines[0].substr(20, 10)), "R3");
  EXPECT_EQ(SlcTrim(lines[0].substr(41, 8)), "CUST01");
}

TEST_P(SlcpstTest, ReceiptRunOfTheOlderGenerationWritesTheBatchLine) {
  // With INTPHASE "4" a receipt writes no line of its own: the batch line
  // carries the whole run's cash.
  setenv("INTPHASE", "4", 1);
  Key("SLNLCONTRL", "1100");
  Key("SLNLDISCNT", "7000");
  Key("SLNLEXCHD", "7100");
  calendar_reset_caches();
  Item("CUST01", "INV1", 30);
  Item("CUST01", "INV2", 20);
  // Flag "X" is posted only under INTPHASE "4", so two posted documents also confirm that the
  // setting took effect.
  Doc({.amount = 30, .allocs = {{"INV1", 30}}, .flag = 'X'});
  Doc({.ref = "R2", .amount = 20, .allocs = {{"INV2", 20}}, .flag = 'X'});
  ASSERT_EQ(Post(), -1);
  EXPECT_EQ(slcpst_last_totals().posted, 2);
  const auto lines = CbLines();
  ASSERT_EQ(lines.size(), 1u) << slcpst_last_totals().cb_text;
  EXPECT_EQ(SlcTrim(lines[0].substr(20, 10)), "SC0001");
  // Both amount columns of the line, at 49 and at 69, carry the run's total of 30 + 20.
  EXPECT_NEAR(std::atof(lines[0].substr(49, 20).c_str()), 50, 0.005);
  EXPECT_NEAR(std::atof(lines[0].substr(69, 20).c_str()), 50, 0.005);
}

TEST_P(SlcpstTest, UnattendedRunGivesUpOnALockedItemRolledBack) {
  if (GetParam() != tptest::Engine::kPostgres) GTEST_SKIP() << "row locks of another session";
  Item("CUST01", "INV1", 40);
  Item("CUST01", "INV2", 60);
  Doc({.amount = 40, .allocs = {{"INV1", 40}}});
  Doc({.ref = "R2", .amount = 60, .allocs = {{"INV2", 60}}});
  const int previous = fw::db_session(1);
  int held = AOpen("slfiles/slitem.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  char k[kMaxKeyLength + 1];
  // Locks the item of the second document, so the run has already posted the first one when it
  // meets the lock.
  std::snprintf(k, sizeof k, "%-8.8s%-10.10s", "CUST01", "INV2");
  ASSERT_GE(ARead(held, fw::kReadDirect, k, 1, 1, nullptr, 0), 0);
  fw::db_session(previous);
  // Sleeping is switched off while the calls are still counted, so the test sees how often the run
  // waited without spending the time.
  fw::reset_sleep_calls();
  fw::set_sleep_enabled(false);
  EXPECT_EQ(Post(), 0);
  fw::set_sleep_enabled(true);
  const int waits = fw::sleep_calls();
  fw::db_session(1);
  fw::dbi_close(held);
  fw::db_session(previous);
  // A bounded number of waits, then nothing of the run stays: not even
  // the first document, which was posted before the lock was met.
  EXPECT_GT(waits, 0);
  EXPECT_LT(waits, 100);
  EXPECT_EQ(slcpst_last_totals().ended, "slitem_locked");
  EXPECT_EQ(Flags(), "NN");
  // INV1 was settled earlier in the run and is open again, so the rollback covers the whole run
  // and not just the document that met the lock.
  EXPECT_EQ(ItemRow("CUST01", "INV1")[item::kOpenInd], 'O');
  EXPECT_EQ(ItemRow("CUST01", "R1"), "");
  EXPECT_NE(cbtest::ReadFile(Dir() / "log/run.log").find("Open item CUST01  INV2"),
            std::string::npos);
}

// The slash and the letter must fit into the 10 characters of an item reference. The base is cut
// to 8, so "ABCDEFGHIJ" gives "ABCDEFGH/E"; trailing blanks are dropped, while a blank inside
// stays.
TEST(SlcOwnItems, ReferencesOfTheOwnItems) {
  EXPECT_EQ(slc_own_item_ref("R1", 'D'), "R1/D");
  EXPECT_EQ(slc_own_item_ref("ABCDEFGHIJ", 'E'), "ABCDEFGH/E");
  EXPECT_EQ(slc_own_item_ref("AB CD     ", 'W'), "AB CD/W");
}

// Runs each parameterised test of the fixture once per engine. The reference test above is a plain
// TEST, needs no database and runs once.
INSTANTIATE_TEST_SUITE_P(Engines, SlcpstTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
