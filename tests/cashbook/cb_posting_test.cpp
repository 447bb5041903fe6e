// Cash-book batch posting, the cash-book history and payment schedules on
// both engines: transactions and bank buckets by period flag, numbering,
// refused lines, currency mode, history numbers and schedule numbers.
#include "cashbook/cb_posting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "cashbook/cb_history.h"
#include "cashbook/payment_schedules.h"
#include "fixtures/program_end.h"
#include "foundation/calendar.h"
#include "foundation/systemkeys.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/run_state.h"
#include "maintenance/plsupp.h"
#include "nominal/nl_test_env.h"
#include "programs/pl_test_env.h"
#include "table/cash_key_codecs.h"
#include "table/cash_layouts.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

namespace fs = std::filesystem;

CbPostingLine Line(const std::string& bank, const std::string& period, double amount) {
  CbPostingLine l;
  l.bank = bank;
  l.period = period;
  l.reference = "CHQ1";
  l.date = "15/01/26";
  l.source = "P/L";
  l.account = "SUPP01";
  l.amount1 = amount;
  l.amount2 = amount * 2;
  l.batch = "PC0001";
  l.pay_ref = "PC0001";
  l.kind = 'C';
  return l;
}

// The detail line is laid out as this formatted print lays it out, field
// for field, cut and padded alike: texts longer than their fields, shorter,
// empty, with a terminator inside, amounts of every size and sign, the
// kind blank or not, and a line that passes the print's 399 characters.
TEST(CbPostingLineTest, LaysTheFieldsOutAsTheFormattedPrint) {
  const auto printed = [](const CbPostingLine& l) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "%-16.16s%-4.4s%-10.10s%-8.8s%-3.3s%-8.8s%20.5f%20.5f%-10.10s%-10.10s%-10.10s"
                  "%-10.10s%-32.32s%-8.8s%-10.10s%c%-10.10s\n",
                  l.bank.c_str(), l.period.c_str(), l.reference.c_str(), l.date.c_str(),
                  l.source.c_str(), l.account.c_str(), l.amount1, l.amount2, l.anal[0].c_str(),
                  l.anal[1].c_str(), l.anal[2].c_str(), l.group_no.c_str(), l.name.c_str(),
                  l.batch.c_str(), l.pay_ref.c_str(), l.kind == '\0' ? ' ' : l.kind,
                  l.receipt_type.c_str());
    return std::string(text);
  };
  std::vector<CbPostingLine> cases;
  cases.push_back(Line("BANK1", "2601", 25.5));
  cases.push_back(CbPostingLine{});
  CbPostingLine longer = Line("A-BANK-NAME-LONGER-THAN-SIXTEEN", "260123", -1234567.891236);
  longer.reference = "REFERENCE-TOO-LONG";
  longer.date = "15/01/2026";
  longer.source = "C/B/X";
  longer.account = "ACCOUNT-TOO-LONG";
  longer.anal[0] = "ANALYSIS-ONE-LONG";
  longer.anal[1] = "A2";
  longer.anal[2] = "";
  longer.group_no = "GROUP-NUMBER-LONG";
  longer.name = "A supplier name much longer than thirty-two characters";
  longer.batch = "BATCH-LONG";
  longer.pay_ref = "PAYMENT-REFERENCE";
  longer.kind = '\0';
  longer.receipt_type = "RECEIPT-TYPE-LONG";
  cases.push_back(longer);
  CbPostingLine cut = Line("BANK1", "2601", 0.000004);
  cut.reference = std::string("AB\0CD", 5);
  cut.name = std::string("NAME\0HIDDEN", 11);
  cut.amount2 = -0.0;
  cut.kind = 'R';
  cases.push_back(cut);
  CbPostingLine huge = Line("BANK1", "2601", 1e250);
  huge.amount2 = -9.87654321e120;
  cases.push_back(huge);
  // Amounts at the edge of the fifth decimal, the largest and smallest
  // doubles, and values printf writes as words.
  for (const double amount : {0.000005, -0.000015, 2.675, 1e15 + 0.125, 123456789012.345675,
                              1.7976931348623157e308, -4.9e-324, std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), std::nan("")}) {
    CbPostingLine edge = Line("BANK1", "2601", amount);
    edge.amount2 = -amount;
    cases.push_back(edge);
  }
  for (const CbPostingLine& l : cases) {
    const std::string expected = printed(l);
    EXPECT_EQ(cb_posting_line(l), expected) << "bank " << l.bank << ", amount " << l.amount1;
  }
  // The last case passes 399 characters: cut there, without its newline.
  EXPECT_EQ(cb_posting_line(huge).size(), 399u);
}

class CbPostingTest : public pltest::PlImportTest {
 protected:
  void SetUp() override {
    pltest::PlImportTest::SetUp();
    if (IsSkipped()) return;
    calendar_reset_caches();
    for (auto [k, v] : {std::pair{"CBPERIOD", "03"}, {"CBYEAR", "26"}, {"CBTRHIST", "NO"},
                        {"CBCSHPOST", "NO"}, {"CECHEQNUM", "6"}, {"PGNEXTSCHD", "41"}}) {
      fw::syskey_write(k, v);
    }
    syskey_cache_clear();
    Bank("BANK1", "", 0);
    Bank("USD1", "USD", 0);
  }
  void TearDown() override {
    calendar_reset_caches();
    syskey_cache_clear();
    pltest::PlImportTest::TearDown();
  }

  // A bank with its currency and last transaction number.
  void Bank(const std::string& code, const std::string& currency, int32_t last) {
    std::vector<char> row(cbbankrow::kRowLength, '\0');
    std::snprintf(row.data(), 17, "%-16.16s", code.c_str());
    std::snprintf(row.data() + cbbankrow::kCurrency, 4, "%s", currency.c_str());
    std::memcpy(row.data() + cbbankrow::kLastTran, &last, sizeof last);
    int h = AOpen("cbfiles/cbbank.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    char key[32];
    std::snprintf(key, sizeof key, "%-16.16s", code.c_str());
    std::vector<char> old(cbbankrow::kRowLength, '\0');
    if (ARead(h, fw::kReadDirect, key, 1, 1, old.data(), cbbankrow::kRowLength) >= 0) {
      ARewrite(h, row.data(), cbbankrow::kRowLength, 0);
    } else {
      ASSERT_GE(AWrite(h, row.data(), cbbankrow::kRowLength, 0), 0);
    }
    fw::dbi_close(h);
  }
  std::string BankRow(const std::string& code) {
    for (auto& r : cbtest::TableRows("cbfiles/cbbank.m", cbbankrow::kRowLength)) {
      if (r.compare(0, code.size(), code) == 0) return r;
    }
    return std::string(cbbankrow::kRowLength, '\0');
  }
  static double At(const std::string& row, int offset) { return Value(row, offset); }
  // Adds a row to the table at `path`.
  static void AddRow(const char* path, const std::vector<char>& row) {
    int h = AOpen(path, nullptr, fw::kOpenUpdate, nullptr, 1, 0);
    ASSERT_GE(h, 0);
    ASSERT_GE(AWrite(h, row.data(), static_cast<int>(row.size()), 0), 0);
    fw::dbi_close(h);
  }
  // A history row of BANK1 for January 2026 under `number`.
  static void History(int number) {
    std::vector<char> row(cbtranhrow::kRowLength, '\0');
    CbtranhKey k{};
    std::snprintf(k.first, sizeof k.first, "BANK1");
    std::snprintf(k.second, sizeof k.second, "26");
    std::snprintf(k.third, sizeof k.third, "01");
    std::snprintf(k.fourth, sizeof k.fourth, "%d", number);
    cbtranh_key_pack(row.data(), &k);
    AddRow("cbfiles/cbtranh.m", row);
  }
  std::vector<std::string> Trans() {
    return cbtest::TableRows("cbfiles/cbtran.m", cbtranrow::kRowLength);
  }
  // Writes the file and posts it inside a transaction, as the engines do.
  int Post(const std::string& text, const std::string& name = "work/plc1.t") {
    fs::create_directories(Dir() / "work");
    cbtest::WriteFile(Dir() / name, text);
    fw::dbi_beginx();
    const int result = batch_posting(name.c_str());
    fw::dbi_commitx();
    company().MakeCurrent();
    return result;
  }
};

// The period flag decides which buckets of the bank a line moves.
TEST_P(CbPostingTest, PeriodFlagsMoveTheirBuckets) {
  struct Case {
    const char* cb_period;
    const char* line_period;
    char flag;
    int bucket;  // offset of the moved movement
    bool balance, brought_forward;
  };
  const Case cases[] = {
      {"03", "2605", 'F', cbbankrow::kThisYear + 8 * 4, false, false},
      {"05", "2605", 'C', cbbankrow::kThisYear + 8 * 4, true, false},
      {"07", "2605", 'C', cbbankrow::kThisYear + 8 * 4, true, false},
      {"03", "2505", 'P', cbbankrow::kLastYear + 8 * 4, true, true},
      {"03", "2705", 'F', cbbankrow::kNextYear + 8 * 4, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cb_period) + " " + c.line_period);
    for (const char* t : {"cbfiles/cbtran.m", "cbfiles/cbtrnac.m"}) {
      fw::dbi_close(AOpen(t, nullptr, fw::kOpenRead, nullptr, 1, 0));
      tptest::Sql("DELETE FROM \"" + fw::db_table_name(t) + "\"");
    }
    Bank("BANK1", "", 0);
    fw::syskey_write("CBPERIOD", c.cb_period);
    syskey_cache_clear();
    ASSERT_EQ(Post(cb_posting_line(Line("BANK1", c.line_period, 25.5))), 0) << RunLog();
    const std::string bank = BankRow("BANK1");
    EXPECT_DOUBLE_EQ(At(bank, c.bucket), 25.5);
    EXPECT_DOUBLE_EQ(At(bank, cbbankrow::kBalance), c.balance ? 25.5 : 0);
    EXPECT_DOUBLE_EQ(At(bank, cbbankrow::kBfBalance), c.brought_forward ? 25.5 : 0);
    auto trans = Trans();
    ASSERT_EQ(trans.size(), 1u);
    EXPECT_EQ(trans[0][cbtranrow::kPeriodCode + 4], c.flag);
    EXPECT_EQ(trans[0].substr(0, 22), "           BANK1/    1");
  }
  EXPECT_FALSE(fs::exists(Dir() / "work/plc1.t"));
  EXPECT_EQ(std::string(fw::syskey("CBCSHPOST", 1)), "YES");
}

// The lines of one file each take the start and flag of their own period,
// also when periods come back after others.
TEST_P(CbPostingTest, EachLineTakesItsOwnPeriodsCode) {
  const std::pair<const char*, const char*> lines[] = {
      {"2605", "2605F"}, {"2601", "2601C"}, {"2605", "2605F"}, {"2505", "2505P"}, {"2603", "2603C"}};
  std::string text;
  for (const auto& [period, code] : lines) text += cb_posting_line(Line("BANK1", period, 1));
  ASSERT_EQ(Post(text), 0) << RunLog();
  const std::vector<std::string> trans = Trans();
  ASSERT_EQ(trans.size(), std::size(lines));
  std::multiset<std::string> codes, expected;
  for (const std::string& t : trans) codes.insert(t.substr(cbtranrow::kPeriodCode, 5));
  for (const auto& [period, code] : lines) expected.insert(code);
  EXPECT_EQ(codes, expected);
}

TEST_P(CbPostingTest, NumbersWrapAfter99999AndSkipTakenNumbers) {
  Bank("BANK1", "", 99999);
  ASSERT_EQ(Post(cb_posting_line(Line("BANK1", "2601", 1)) + cb_posting_line(Line("BANK1", "2601", 2))),
            0);
  auto trans = Trans();
  ASSERT_EQ(trans.size(), 2u);
  EXPECT_EQ(trans[0].substr(16, 6), "/    1");
  EXPECT_EQ(trans[1].substr(16, 6), "/    2");
  // Number 3 is taken: the next line, with the bank at 2, gets 4.
  Bank("BANK1", "", 2);
  std::vector<char> taken(cbtranrow::kRowLength, '\0');
  std::snprintf(taken.data(), 24, "%16.16s/%5d", "BANK1", 3);
  AddRow("cbfiles/cbtran.m", taken);
  ASSERT_EQ(Post(cb_posting_line(Line("BANK1", "2601", 3))), 0);
  int32_t last = 0;
  std::memcpy(&last, BankRow("BANK1").data() + cbbankrow::kLastTran, sizeof last);
  EXPECT_EQ(last, 4);
}

TEST_P(CbPostingTest, TheBankCurrencyChoosesTheAmount) {
  ASSERT_EQ(Post(cb_posting_line(Line("BANK1", "2601", 10)) + cb_posting_line(Line("USD1", "2601", 10))),
            0);
  EXPECT_DOUBLE_EQ(At(BankRow("BANK1"), cbbankrow::kBalance), 10);
  EXPECT_DOUBLE_EQ(At(BankRow("USD1"), cbbankrow::kBalance), 20);
}

// Lines of one bank one after another, and a bank named again after
// another's lines: every line moves its bank's balance and takes its next
// transaction number.
TEST_P(CbPostingTest, BanksTakeEveryLineInAnyOrder) {
  Bank("BANK1", "", 4);
  const std::string text = cb_posting_line(Line("BANK1", "2601", 10)) +
                           cb_posting_line(Line("BANK1", "2601", 5)) +
                           cb_posting_line(Line("USD1", "2601", 10)) +
                           cb_posting_line(Line("BANK1", "2601", 7));
  ASSERT_EQ(Post(text), 0) << RunLog();
  EXPECT_EQ(batch_posting_counts().posted, 4);
  struct Expected {
    const char* bank;
    double balance;
    int32_t last;
  };
  for (const Expected& e : {Expected{"BANK1", 22, 7}, Expected{"USD1", 20, 1}}) {
    const std::string row = BankRow(e.bank);
    EXPECT_DOUBLE_EQ(At(row, cbbankrow::kBalance), e.balance) << e.bank;
    int32_t last = 0;
    std::memcpy(&last, row.data() + cbbankrow::kLastTran, sizeof last);
    EXPECT_EQ(last, e.last) << e.bank;
  }
  std::vector<std::string> keys;
  for (const std::string& t : Trans()) keys.push_back(t.substr(0, 22));
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"            USD1/    1", "           BANK1/    5",
                                            "           BANK1/    6", "           BANK1/    7"}));
}

// CHEQLAYOUT "YES": a purchase-ledger line takes the supplier's name, or
// its payee's when the supplier names one that is on file.
TEST_P(CbPostingTest, ChequeLayoutNamesThePayee) {
  fw::syskey_write("CHEQLAYOUT", "YES");
  syskey_cache_clear();
  struct Supplier {
    const char* code;
    const char* name;
    const char* payee;
  };
  // Suppliers of their own: the company's own suppliers are left as they are.
  for (const Supplier& s : {Supplier{"CHQS01", "First Supplier", "PAYEE1"},
                            Supplier{"PAYEE1", "The Payee", ""},
                            Supplier{"CHQS02", "Second Supplier", "NOSUCH"}}) {
    std::vector<char> row(2048, '\0');
    std::snprintf(row.data(), 11, "%-10.10s", s.code);
    std::snprintf(row.data() + plsupp::kName, 34, "%s", s.name);
    std::snprintf(row.data() + plsupp::kPayee, 9, "%s", s.payee);
    AddRow("plfiles/plsupp.m", row);
  }
  CbPostingLine first = Line("BANK1", "2601", 10);
  first.account = "CHQS01";
  CbPostingLine second = Line("BANK1", "2601", 20);
  second.account = "CHQS02";
  fw::setapp("pl", "cash_entry", 10);
  ASSERT_EQ(Post(cb_posting_line(first) + cb_posting_line(second)), 0);
  EXPECT_EQ(tptest::Sql("SELECT rtrim(account_name) FROM \"" +
                        fw::db_table_name("cbfiles/cbtrnac.m") + "\" ORDER BY base_key"),
            "The Payee|Second Supplier");
}

// Lines of an unknown bank or of a period outside 1-18 are refused and
// logged; the file stays so that they are not lost; the others post.
TEST_P(CbPostingTest, RefusedLinesKeepTheFile) {
  const std::string text = cb_posting_line(Line("NOBANK", "2601", 5)) +
                           cb_posting_line(Line("BANK1", "2619", 6)) +
                           cb_posting_line(Line("BANK1", "2601", 7));
  EXPECT_EQ(Post(text), -1);
  EXPECT_EQ(batch_posting_counts().posted, 1);
  EXPECT_EQ(batch_posting_counts().refused, 2);
  EXPECT_DOUBLE_EQ(At(BankRow("BANK1"), cbbankrow::kBalance), 7);
  EXPECT_TRUE(fs::exists(Dir() / "work/plc1.t"));
  EXPECT_NE(RunLog().find("Cash-book line of bank NOBANK not posted"), std::string::npos) << RunLog();
}

TEST_P(CbPostingTest, CurrencyModeTakesTheEmuLineAndAMissingOneEndsTheRun) {
  const std::string line = cb_posting_line(Line("BANK1", "2601", 10));
  ASSERT_EQ(Post(" EMUHEADER\n" + line + cb_posting_emu_line("USD", 12.5)), 0);
  EXPECT_DOUBLE_EQ(At(BankRow("BANK1"), cbbankrow::kBalance), 12.5);
  fs::create_directories(Dir() / "work");
  cbtest::WriteFile(Dir() / "work/plc2.t", " EMUHEADER\n" + line);
  fw::ProgramEnd end = tptest::program_end([] { batch_posting("work/plc2.t"); });
  EXPECT_EQ(end.status, 1);
  EXPECT_NE(end.message.find("currency line"), std::string::npos) << end.message;
  EXPECT_TRUE(fs::exists(Dir() / "work/plc2.t"));
  // An empty file posts nothing and is removed.
  EXPECT_EQ(Post(" EMUHEADER\n", "work/plc3.t"), 0);
  EXPECT_FALSE(fs::exists(Dir() / "work/plc3.t"));
  EXPECT_EQ(Post("", "work/none.t"), 0);
  EXPECT_EQ(batch_posting("work/missing.t"), -1);
}

TEST_P(CbPostingTest, HistoryNumbersFollowTheHighestInUse) {
  fw::syskey_write("CBTRHIST", "YES");
  syskey_cache_clear();
  ASSERT_EQ(Post(cb_posting_line(Line("BANK1", "2601", 10))), 0) << RunLog();
  auto hist = cbtest::TableRows("cbfiles/cbtranh.m", cbtranhrow::kRowLength);
  ASSERT_EQ(hist.size(), 1u);
  EXPECT_EQ(Trans()[0].substr(cbtranrow::kHistNo, 5), "    1");
  // A purchase-ledger cheque is recorded in the cheque register.
  EXPECT_EQ(cbtest::TableRows("cbfiles/cbchq.m", 744).size(), 1u);
  // History number 2 is taken: the history takes the number after the
  // highest one in use for the bank and month (5).
  History(2);
  History(5);
  ASSERT_EQ(Post(cb_posting_line(Line("BANK1", "2601", 10))), 0);
  auto trans = Trans();
  ASSERT_EQ(trans.size(), 2u);
  EXPECT_EQ(trans[1].substr(cbtranrow::kHistNo, 5), "    6");
}

TEST_P(CbPostingTest, AFullHistoryGivesZero) {
  fw::syskey_write("CBTRHIST", "YES");
  syskey_cache_clear();
  History(1);
  History(99999);
  ASSERT_EQ(Post(cb_posting_line(Line("BANK1", "2601", 10))), 0);
  EXPECT_EQ(Trans()[0].substr(cbtranrow::kHistNo, 5), "    0");
}

TEST_P(CbPostingTest, ChequeTextAndPaymentSchedules) {
  EXPECT_EQ(cb_cheque_text(42, "P"), "0000424");
  EXPECT_EQ(cb_cheque_text(42, "R"), "000042");
  fw::dbi_beginx();
  EXPECT_EQ(pg_sched_head_write("15/01/26", "BANK1", "PL"), 41);
  EXPECT_EQ(pg_sched_det_write(41, "123", "PC0001SUPP01", "A payee whose name is far longer than 32",
                               50, "PL"),
            -1);
  fw::dbi_commitx();
  syskey_cache_clear();
  EXPECT_EQ(std::string(fw::syskey("PGNEXTSCHD", 1)), "42");
  auto heads = cbtest::TableRows("pgfiles/pmgohead.m", pmgo::kHeadLength);
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].substr(0, 6), "000041");
  auto details = cbtest::TableRows("pgfiles/pmgodet.m", pmgo::kDetLength);
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(details[0].substr(46, 32), "A payee whose name is far longer");
  // A header number on file already: the next one.
  fw::syskey_write("PGNEXTSCHD", "41");
  syskey_cache_clear();
  fw::dbi_beginx();
  EXPECT_EQ(pg_sched_head_write("15/01/26", "BANK1", "PL"), 42);
  // Without the counter nothing is written and nothing loops.
  tptest::Sql("DELETE FROM \"" + fw::db_table_name("sysdir.m") + "\" WHERE rtrim(name) = 'PGNEXTSCHD'");
  syskey_cache_clear();
  EXPECT_EQ(pg_sched_head_write("15/01/26", "BANK1", "PL"), 0);
  fw::dbi_commitx();
  EXPECT_EQ(cbtest::TableRows("pgfiles/pmgohead.m", pmgo::kHeadLength).size(), 2u);
}

// A schedule from an open table: one header, one detail per row in key
// order, the fields taken from their places in the 109-byte row.
TEST_P(CbPostingTest, PaymentScheduleFromATable) {
  const std::string path = "pgsrc.t";
  ASSERT_EQ(fw::dbi_create(path.c_str(), 0, kPgSourceRowLength, -1, 1, 0, 32, 0, 0), 0);
  const int h = AOpen(path.c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  struct Source {
    const char* key;
    const char* cheque;
    const char* payee;
    double amount;
  };
  for (const Source& s : {Source{"PC0002SUPP02", "0000125", "Second payee", 20.5},
                          Source{"PC0001SUPP01", "0000124", "A payee whose name is far longer than 32", 10.25}}) {
    char row[kPgSourceRowLength] = {};
    std::snprintf(row, 33, "%s", s.key);
    std::memcpy(row + 48, s.cheque, 7);
    std::memcpy(row + 68, s.payee, std::min<size_t>(32, std::strlen(s.payee)));
    std::memcpy(row + 101, &s.amount, sizeof s.amount);
    ASSERT_GE(AWrite(h, row, kPgSourceRowLength, 0), 0);
  }
  fw::dbi_beginx();
  EXPECT_EQ(pg_sched_from_table("15/01/26", h, "BANK1", "PL"), 41);
  fw::dbi_commitx();
  fw::dbi_close(h);
  auto heads = cbtest::TableRows("pgfiles/pmgohead.m", pmgo::kHeadLength);
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].substr(0, 6), "000041");
  EXPECT_EQ(heads[0].substr(7, 18), "BANK1             ");
  auto details = cbtest::TableRows("pgfiles/pmgodet.m", pmgo::kDetLength);
  ASSERT_EQ(details.size(), 2u);
  std::sort(details.begin(), details.end());
  EXPECT_EQ(details[0].substr(0, 13), "0000410000124");
  EXPECT_EQ(details[0].substr(13, 32), "PC0001SUPP01                    ");
  EXPECT_EQ(details[0].substr(46, 32), "A payee whose name is far longer");
  double amount = 0;
  std::memcpy(&amount, details[0].data() + 79, sizeof amount);
  EXPECT_DOUBLE_EQ(amount, 10.25);
  EXPECT_EQ(details[1].substr(6, 7), "0000125");
  EXPECT_EQ(details[1].substr(46, 32), "Second payee                    ");
  // Without the counter no header is written and no detail either.
  tptest::Sql("DELETE FROM \"" + fw::db_table_name("sysdir.m") + "\" WHERE rtrim(name) = 'PGNEXTSCHD'");
  syskey_cache_clear();
  const int again = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  fw::dbi_beginx();
  EXPECT_EQ(pg_sched_from_table("15/01/26", again, "BANK1", "PL"), 0);
  fw::dbi_commitx();
  fw::dbi_close(again);
  EXPECT_EQ(cbtest::TableRows("pgfiles/pmgodet.m", pmgo::kDetLength).size(), 2u);
  fw::dbi_drop(path.c_str(), 0);
}

// PG_INSTAL is read once a run: a change later in the run is not seen; the
// next run reads it afresh. The error cell is left as it was.
TEST_P(CbPostingTest, PaymentsModuleInstalled) {
  struct Case {
    const char* value;
    int answer;
  };
  for (const Case& c : {Case{"YES", -1}, Case{"YES  ", -1}, Case{"NO", 0}, Case{"yes", 0},
                        Case{nullptr, 0}}) {
    if (c.value) {
      fw::syskey_write("PG_INSTAL", c.value);
    } else {
      tptest::Sql("DELETE FROM \"" + fw::db_table_name("sysdir.m") +
                  "\" WHERE rtrim(name) = 'PG_INSTAL'");
    }
    syskey_cache_clear();
    fw::reset_run_state();
    *fw::Geterrcode() = -4;
    EXPECT_EQ(pg_installed(), c.answer) << (c.value ? c.value : "(missing)");
    EXPECT_EQ(*fw::Geterrcode(), -4);
    fw::syskey_write("PG_INSTAL", c.answer ? "NO" : "YES");
    syskey_cache_clear();
    EXPECT_EQ(pg_installed(), c.answer) << "kept for the run";
  }
  fw::reset_run_state();
}

TEST_P(CbPostingTest, DuplicateChequeRules) {
  for (const char* cheque : {"000042", "000043"}) {
    std::vector<char> row(744, '\0');
    std::snprintf(row.data(), 27, "%-16.16s%-10.10s", "BANK1", cheque);
    AddRow("cbfiles/cbchq.m", row);
  }
  struct Case {
    const char* rule;
    int answer;
  };
  // Unattended, the warning takes F1: the number is refused.
  for (const Case& c : {Case{"YES", 2}, Case{"NO", 5}, Case{"WARN", 5}, Case{"MAYBE", 5}}) {
    fw::syskey_write("CBDUPCHEQ", c.rule);
    syskey_cache_clear();
    EXPECT_EQ(cb_dup_cheque_check("000042"), c.answer) << c.rule;
  }
  EXPECT_EQ(cb_cheque_refused("000042", "BANK1"), 0);
  EXPECT_EQ(cb_cheque_refused("000044", "BANK1"), -1);
  // Passing over duplicates: 42 and 43 are listed, 44 is used.
  long counter = 42;
  bool allow_all = false, skip = true;
  cb_dup_cheque_list().clear();
  EXPECT_EQ(cb_cheque_next_usable(&counter, "BANK1", "R", &allow_all, &skip), -1);
  EXPECT_EQ(counter, 44);
  EXPECT_EQ(cb_dup_cheque_list().size(), 2u);
  // "YES" uses the duplicate and allows every later one.
  fw::syskey_write("CBDUPCHEQ", "YES");
  syskey_cache_clear();
  counter = 42;
  skip = false;
  EXPECT_EQ(cb_cheque_next_usable(&counter, "BANK1", "R", &allow_all, &skip), -1);
  EXPECT_EQ(counter, 42);
  EXPECT_TRUE(allow_all);
  long number = 0;
  EXPECT_EQ(cb_cheque_no_check(" 12", &number), -1);
  EXPECT_EQ(number, 12);
  for (const char* bad : {"", "  ", "1a", "-3"}) EXPECT_EQ(cb_cheque_no_check(bad, &number), 0) << bad;
}

// Receipt numbering walks the selection rows: rows without their open
// item, cancelled, receipted or held rows, rows of another supplier when one
// is asked for, and with kind "B" rows within the limit are passed over;
// each new receipt reference reserves the next usable number of the
// register, whose duplicates are skipped, or refused by the rule.
TEST_P(CbPostingTest, ReceiptNumbering) {
  for (const char* item : {"INV1", "INV2", "INV3", "INV4", "INV6", "INV7"}) {
    std::vector<char> row(static_cast<size_t>(file_record_length(210)) + 1, '\0');
    std::snprintf(row.data(), 19, "%-8.8s%-10.10s", "SUPP01", item);
    ASSERT_EQ(file_write(210, 2, row.data(), 0), 1) << item;
  }
  std::vector<char> other(static_cast<size_t>(file_record_length(210)) + 1, '\0');
  std::snprintf(other.data(), 19, "%-8.8s%-10.10s", "SUPP02", "INV5");
  ASSERT_EQ(file_write(210, 2, other.data(), 0), 1);
  std::vector<char> cheque(744, '\0');
  std::snprintf(cheque.data(), 27, "%-16.16s%-10.10s", "BANK1", "000041");
  AddRow("cbfiles/cbchq.m", cheque);
  struct Sel {
    const char* ref;
    const char* supplier;
    const char* item;
    double amount;
    char cancelled, state;
  };
  const Sel rows[] = {
      {"R0000001", "SUPP01", "INV1", 100, ' ', ' '}, {"R0000001", "SUPP01", "INV2", 50, ' ', ' '},
      {"R0000002", "SUPP01", "INVX", 100, ' ', ' '}, {"R0000003", "SUPP01", "INV3", 100, ' ', 'H'},
      {"R0000003", "SUPP01", "INV4", 100, ' ', 'R'}, {"R0000004", "SUPP01", "INV4", 100, 'C', ' '},
      {"R0000005", "SUPP02", "INV5", 100, ' ', ' '}, {"R0000006", "SUPP01", "INV6", 5, ' ', ' '},
      {"R0000007", "SUPP01", "INV7", -200, ' ', ' '},
  };
  fs::create_directories(Dir() / "work");
  const char* path = "work/cbrecsel1.t";
  int h = fw::dbi_genopen(path, "cbrecsel", fw::kOpenUpdate, 0, 0);
  ASSERT_GE(h, 0);
  for (const Sel& r : rows) {
    std::vector<char> row(cbrecselrow::kLength, '\0');
    row[cbrecselrow::kCancelled] = r.cancelled;
    row[cbrecselrow::kState] = r.state;
    std::snprintf(row.data() + cbrecselrow::kReceiptRef, 27, "%-8.8s%-8.8s%-10.10s", r.ref,
                  r.supplier, r.item);
    std::memcpy(row.data() + cbrecselrow::kAmount, &r.amount, sizeof r.amount);
    ASSERT_GE(AWrite(h, row.data(), cbrecselrow::kLength, 0), 0) << r.ref << r.item;
  }
  fw::dbi_close(h);
  struct Case {
    const char* what;
    const char* account;
    char kind;
    bool skip;
    const char* rule;
    int result, numbered;
    const char* last_ref;
    long last_number, counter;
    size_t duplicates;
  };
  const Case cases[] = {
      {"one supplier, kind B", "SUPP01", 'B', true, "NO", 1, 2, "R0000007", 42, 43, 1},
      {"every supplier", "", ' ', true, "NO", 1, 4, "R0000007", 44, 45, 1},
      {"duplicate refused", "", ' ', false, "NO", 0, 1, "R0000001", 40, 41, 0},
      {"duplicate used", "", ' ', false, "YES", 1, 4, "R0000007", 43, 44, 0},
  };
  for (const Case& c : cases) {
    fw::syskey_write("CBDUPCHEQ", c.rule);
    syskey_cache_clear();
    cb_dup_cheque_list().clear();
    CbReceiptNumbering n;
    n.handle = fw::dbi_open(path, fw::kOpenRead);
    ASSERT_GE(n.handle, 0);
    n.counter = 40;
    n.bank = "BANK1";
    n.account = c.account;
    n.kind = c.kind;
    n.limit = 10;
    n.skip = c.skip;
    EXPECT_EQ(cb_receipt_numbering(&n), c.result) << c.what;
    fw::dbi_close(n.handle);
    EXPECT_EQ(n.numbered, c.numbered) << c.what;
    EXPECT_EQ(n.last_ref, c.last_ref) << c.what;
    EXPECT_EQ(n.last_number, c.last_number) << c.what;
    EXPECT_EQ(n.counter, c.counter) << c.what;
    EXPECT_EQ(cb_dup_cheque_list().size(), c.duplicates) << c.what;
  }
}

// Cash-book and transfer lines: their distribution rows follow them into
// the history; a cash-book cheque gets its record from the batch item.
TEST_P(CbPostingTest, DistributionRowsAndCashBookCheques) {
  fw::syskey_write("CBTRHIST", "YES");
  syskey_cache_clear();
  const int work = cb_hist_work_table(1);
  ASSERT_GE(work, 0);
  // Two rows of the cheque's item, one of another item.
  for (const char* ref : {"CHQ1", "CHQ1", "CHQ2"}) {
    std::vector<char> row(kCbDistWorkLength, '\0');
    std::snprintf(row.data(), kCbDistWorkKey, "%-8.8s%-10.10s%-8.8s", "00000001", ref, "PAY01");
    std::snprintf(row.data() + kCbDistWorkKey + kCbDistKey, 20, "5000 %s", ref);
    ASSERT_GE(AWrite(work, row.data(), kCbDistWorkLength, 0), 0);
  }
  std::vector<char> item(1632, '\0');
  std::snprintf(item.data(), 33, "%-8.8s%-10.10s%-8.8s%6d", "00000001", "CHQ1", "PAY01", 1);
  std::snprintf(item.data() + 54, 32, "Paid Person");
  AddRow("cbfiles/cbbatch.m", item);
  CbPostingLine l = Line("BANK1", "2601", -10);
  l.source = "C/B";
  l.account = "PAY01";
  l.batch = "00000001";
  std::string file = cb_posting_line(l);
  // A transfer whose distribution record was never handed over.
  CbPostingLine t = Line("BANK1", "2601", 5);
  t.source = "TFR";
  t.kind = 'X';
  file += cb_posting_line(t);
  ASSERT_EQ(Post(file), 0) << RunLog();
  EXPECT_EQ(cbtest::TableRows("cbfiles/cbtranh.m", cbtranhrow::kRowLength).size(), 2u);
  auto dists = cbtest::TableRows("cbfiles/cbdisth.m", kCbDistRowLength);
  ASSERT_EQ(dists.size(), 2u);
  for (auto& d : dists) EXPECT_EQ(d.substr(kCbDistKey, 9), "5000 CHQ1");
  auto cheques = cbtest::TableRows("cbfiles/cbchq.m", 744);
  ASSERT_EQ(cheques.size(), 1u);
  EXPECT_EQ(cheques[0].substr(48, 11), "Paid Person");
  // With its transfer record the transfer gets its row.
  std::string record(kCbTransferLength, '\0');
  record[0] = 'X';
  record.replace(2, 8, "7000 TFR");
  (*cb_transfer_list(3))['X'] = record;
  ASSERT_EQ(Post(cb_posting_line(t)), 0) << RunLog();
  dists = cbtest::TableRows("cbfiles/cbdisth.m", kCbDistRowLength);
  ASSERT_EQ(dists.size(), 3u);
  cb_transfer_list(2);
  cb_hist_work_table(2);
}

// The payment module's lines carry the cheque number as reference, no
// account and the item reference as payment reference, while the batch
// lines' distributions are keyed by item reference and payee: each cheque
// takes the rows and the payee of its own item, also when two items of the
// batch share a reference.
TEST_P(CbPostingTest, ModuleChequesTakeTheirItemsDistributions) {
  fw::syskey_write("CBTRHIST", "YES");
  syskey_cache_clear();
  const int work = cb_hist_work_table(1);
  ASSERT_GE(work, 0);
  struct DistCase {
    const char* reference;
    const char* payee;
    const char* code;
  };
  for (const DistCase& c : {DistCase{"INV7", "PAY01", "5000"}, DistCase{"INV7", "PAY01", "2200"},
                            DistCase{"INV7", "PAY02", "6000"}, DistCase{"INV8", "PAY01", "7000"}}) {
    std::vector<char> row(kCbDistWorkLength, '\0');
    std::snprintf(row.data(), kCbDistWorkKey, "%-8.8s%-10.10s%-8.8s", "00000001", c.reference,
                  c.payee);
    std::snprintf(row.data() + kCbDistWorkKey + kCbDistKey, 20, "%s %s", c.code, c.payee);
    ASSERT_GE(AWrite(work, row.data(), kCbDistWorkLength, 0), 0);
  }
  for (const char* payee : {"PAY01", "PAY02"}) {
    std::vector<char> item(1632, '\0');
    std::snprintf(item.data(), 33, "%-8.8s%-10.10s%-8.8s%6d", "00000001", "INV7", payee, 1);
    std::snprintf(item.data() + 54, 32, "Payee %s", payee);
    AddRow("cbfiles/cbbatch.m", item);
  }
  // Cheques 000101 and 000102 in item order, as the module writes them.
  std::string file;
  for (const char* cheque : {"000101", "000102"}) {
    CbPostingLine l = Line("BANK1", "2601", -10);
    l.source = "C/B";
    l.reference = cheque;
    l.account = "";
    l.batch = "00000001";
    l.pay_ref = "INV7";
    file += cb_posting_line(l);
  }
  ASSERT_EQ(Post(file), 0) << RunLog();
  const auto hist = cbtest::TableRows("cbfiles/cbtranh.m", cbtranhrow::kRowLength);
  ASSERT_EQ(hist.size(), 2u);
  std::map<std::string, std::vector<std::string>> by_cheque;
  for (const auto& d : cbtest::TableRows("cbfiles/cbdisth.m", kCbDistRowLength)) {
    for (const auto& h : hist) {
      if (d.compare(0, 26, h, cbtranhrow::kKey, 26) != 0) continue;
      by_cheque[h.substr(cbtranhrow::kReference, 6)].push_back(d.substr(kCbDistKey, 10));
    }
  }
  for (auto& [cheque, rows] : by_cheque) std::sort(rows.begin(), rows.end());
  EXPECT_EQ(by_cheque["000101"], (std::vector<std::string>{std::string("2200 PAY01", 10),
                                                            std::string("5000 PAY01", 10)}));
  EXPECT_EQ(by_cheque["000102"], (std::vector<std::string>{std::string("6000 PAY02", 10)}));
  // The cheque register holds each cheque number with its own payee.
  std::map<std::string, std::string> payees;
  for (const auto& c : cbtest::TableRows("cbfiles/cbchq.m", 744)) {
    payees[c.substr(16, 6)] = std::string(c.data() + 48);
  }
  EXPECT_EQ(payees["000101"], "Payee PAY01");
  EXPECT_EQ(payees["000102"], "Payee PAY02");
  cb_hist_work_table(2);
}

// Purchase- and sales-ledger cheques get their record in the cheque
// register: the party's name and first address line, and the payment's
// date from its first batch row when that is on file (else today's).
TEST_P(CbPostingTest, LedgerChequesTakeTheirPartyAndThePaymentDate) {
  fw::syskey_write("CBTRHIST", "YES");
  syskey_cache_clear();
  std::vector<char> customer(1807, '\0');
  std::snprintf(customer.data(), 9, "CUST01");
  std::snprintf(customer.data() + 20, 33, "Cole Retail");
  std::snprintf(customer.data() + 54, 65, "1 High Street");
  AddRow("slfiles/slcust.m", customer);
  std::vector<char> receipt(1952, '\0');
  std::snprintf(receipt.data(), 29, "%-6.6s%-8.8s%-10.10s/001", "SC0001", "CUST01", "REC1");
  std::snprintf(receipt.data() + 30, 9, "12/01/26");
  int h = AOpen("slfiles/slcash.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  ASSERT_GE(h, 0);
  slcash_sql_writex_0(h, receipt.data(), nullptr);
  ASSERT_GE(*fw::Geterrcode(), 0);
  fw::dbi_close(h);
  struct Case {
    const char* source;
    const char* account;
    const char* reference;
    const char* batch;
    const char* pay_ref;
    const char* name;
    const char* address;
    const char* date;
  };
  const Case cases[] = {
      {"S/L", "CUST01", "CHQS1", "SC0001", "REC1", "Cole Retail", "1 High Street", "12/01/26"},
      {"S/L", "CUST09", "CHQS2", "SC0001", "REC9", "", "", "10/01/26"},
      {"P/L", "SUPP01", "CHQP1", "PC0001", "PAY1", "Acme Office Supplies", "", "10/01/26"},
      {"P/L", "SUPP99", "CHQP2", "PC0001", "PAY9", "Supplier not found", "", "10/01/26"},
  };
  std::string file;
  for (const Case& c : cases) {
    CbPostingLine l = Line("BANK1", "2601", -10);
    l.source = c.source;
    l.account = c.account;
    l.reference = c.reference;
    l.batch = c.batch;
    l.pay_ref = c.pay_ref;
    file += cb_posting_line(l);
  }
  // A line of a BACS batch gets its history but no cheque record.
  CbPostingLine bacs = Line("BANK1", "2601", -10);
  bacs.source = "S/L";
  bacs.kind = 'B';
  file += cb_posting_line(bacs);
  ASSERT_EQ(Post(file), 0) << RunLog();
  EXPECT_EQ(cbtest::TableRows("cbfiles/cbtranh.m", cbtranhrow::kRowLength).size(), 5u);
  auto cheques = cbtest::TableRows("cbfiles/cbchq.m", 744);
  ASSERT_EQ(cheques.size(), 4u);
  auto text = [](const std::string& row, size_t at, size_t width) {
    std::string s = row.substr(at, width);
    s.resize(strnlen(s.c_str(), width));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    const std::string* found = nullptr;
    for (auto& r : cheques) {
      if (text(r, 16, 10) == c.reference) found = &r;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(text(*found, 0, 16), "BANK1");
    EXPECT_EQ(text(*found, 39, 9), c.account);
    EXPECT_EQ(text(*found, 48, 33), c.name);
    EXPECT_EQ(text(*found, 81, 65), c.address);
    EXPECT_EQ(text(*found, 406, 2), "O");
    EXPECT_EQ(text(*found, 408, 9), c.date);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, CbPostingTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
