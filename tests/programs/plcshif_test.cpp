// The purchase-ledger payments import "pl:plcshif" on both engines: batch
// rows, document references, batches, refusals, the staging table, trial
// runs and the hand-over to posting.
#include "programs/plcshif.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cb_test_env.h"
#include "extensions/fx_layout.h"
#include "fixtures/company.h"
#include "foundation/currency_tables.h"
#include "foundation/features.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "programs/program_entry.h"
#include "table/cash_layouts.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "tp_paths.h"

namespace tp {
namespace {

using cbtest::ReadFile;
using cbtest::WriteFile;
namespace fs = std::filesystem;

// A header line of the fixed layout.
std::string H(const std::string& supplier, const std::string& bank, const std::string& cash,
              const std::string& unallocated, const std::string& ref = "CHQ",
              const std::string& date = "15/01/26", const std::string& batch = "",
              const std::string& eff = "", const std::string& short_code = "") {
  char line[128];
  std::snprintf(line, sizeof line, "H%-8.8s%-8.8s%-10.10s%-2.2s%10.10s%10.10s%-10s%-10s%-10s%-4.4s%-8.8s%-3.3s",
                supplier.c_str(), date.c_str(), ref.c_str(), bank.c_str(), cash.c_str(),
                unallocated.c_str(), "", "", "", batch.c_str(), eff.c_str(), short_code.c_str());
  return line;
}

std::string D(const std::string& item, const std::string& value) {
  char line[64];
  std::snprintf(line, sizeof line, "D%-10.10s%10.10s", item.c_str(), value.c_str());
  return line;
}

class PlcshifTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    setenv("TALLYPORT_TODAY", "15/01/2026", 1);
    setenv("TALLYPORT_TIME", "09:30:00", 1);
    setenv("TALLYPORT_USER", "tester", 1);
    unsetenv("TALLYPORT_KEYS");
    tptest::EngineTest::SetUp();
    if (testing::Test::IsSkipped()) return;
    fs::path demo = fs::path(TP_SOURCE_DIR) / "resources/demo";
    std::ifstream keys(demo / "syskeys.txt");
    std::string line;
    while (std::getline(keys, line)) {
      if (line.empty() || line[0] == '#') continue;
      size_t b = line.find(' ');
      fw::syskey_write(line.substr(0, b).c_str(), fw::demo_text(line.substr(b + 1)).c_str());
    }
    // The imports are tested on their own, without the nominal ledger the
    // demo company installs (its accounts are not loaded here).
    fw::syskey_write("NL_INSTAL", "NO");
    for (auto [k, v] : {std::pair{"PLPERIOD", "01"}, {"PLYEAR", "26"}, {"PLCURRTYPE", "1"},
                        {"PLCFAUDIT", "plcshif.log"}, {"PLCASCDONE", "import/plcsh/done/"},
                        {"PLLASTCSH", "0000"}}) {
      fw::syskey_write(k, v);
    }
    Load("cecaldr", ReadFile(demo / "tables/cecaldr.csv"));
    Load("cencur.m",
         "cur_key,description,operator,type_description,rate_basis\n"
         "\"     GBP  \",Pounds,*,,\n\"     USD  \",Dollars,*,,\n\"        1 \",,,Standard,S\n");
    Load("plsupp.m",
         "supplier,alpha,name,currency\nSUPP01,ALPHA,Supplier One,\nSUPP02,BETA,Supplier "
         "Two,\nSUPPUS,GAMMA,Supplier Dollar,USD\n");
    Load("plbank.m", "bank,account_no,name\n01,12345,Main bank\n02,22222,Second bank\n");
    std::string items = "supplier,item_ref\nSUPP02,INV100\nSUPPUS,INV200\n";
    for (int i = 1; i <= 31; ++i) items += "SUPP01,INV" + std::string(i < 10 ? "00" : "0") + std::to_string(i) + "\n";
    Load("plitem.m", items);
    fs::create_directories(Dir() / "import/plcsh/done");
  }
  void TearDown() override {
    fw::reset_reports();
    fw::reset_screen();
    tptest::EngineTest::TearDown();
    for (const char* v : {"TALLYPORT_TODAY", "TALLYPORT_TIME", "TALLYPORT_USER", "TALLYPORT_KEYS"}) {
      unsetenv(v);
    }
    fw::reset_settings();
  }

  void Load(const char* table, const std::string& csv) { cbtest::LoadCsv(Dir(), table, csv); }

  fs::path Dir() const { return company().dir(); }

  void Input(const std::string& name, const std::vector<std::string>& lines) {
    WriteFile(Dir() / "import/plcsh" / name, cbtest::Lines(lines));
  }

  int Run(std::vector<std::string> args) {
    int status = cbtest::RunProgram(std::move(args), &stderr_);
    company().MakeCurrent();
    return status;
  }

  int RunAttended(const std::string& keys) {
    fs::path keys_file = Dir() / "keys.txt";
    WriteFile(keys_file, keys);
    setenv("TALLYPORT_KEYS", keys_file.c_str(), 1);
    fw::reset_settings();
    company().MakeCurrent();
    int status = Run({"pl:plcshif"});
    unsetenv("TALLYPORT_KEYS");
    fw::reset_settings();
    company().MakeCurrent();
    transcript_ = ReadFile(Dir() / "keys.txt.transcript");
    return status;
  }

  // Rows of "plcash.m" in key order, in the full layout.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    int h = AOpen("plfiles/plcash.m", nullptr, fw::kOpenRead, nullptr, 0, 0);
    char key[64] = {};
    char row[plcash::kFullLength];
    ARead(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
    for (;;) {
      plcash_sql_read_next(h, key, 0, row);
      if (*fw::Geterrcode() < 0) break;
      rows.emplace_back(row, sizeof row);
    }
    if (h >= 0) fw::dbi_close(h);
    return rows;
  }
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (auto& r : Rows()) keys.push_back(r.substr(0, 28));
    return keys;
  }
  static double Value(const std::string& row, int offset) {
    double v;
    std::memcpy(&v, row.data() + offset, sizeof v);
    return v;
  }
  static std::string Text(const std::string& row, int offset, int width) {
    return std::string(row.data() + offset, strnlen(row.data() + offset, width));
  }
  std::string Log() { return ReadFile(Dir() / "import/plcsh/plcshif.log"); }

  std::string stderr_;
  std::string transcript_;
};

TEST_P(PlcshifTest, PaymentsBecomeCashDocumentsWithTheirAllocations) {
  Input("PAY1.TXT", {H("SUPP01", "01", "0.30", "0.10"), D("INV001", "0.20"),
                     H("SUPP01", "01", "100.00", "0.00", "CHQ2", ""), D("INV002", "60.00"),
                     D("INV003", "40.00"), H("SUPP02", "02", "25.00", "5.00"),
                     D("INV100", "20.00")});
  ASSERT_EQ(Run({"pl:plcshif", "PAY*"}), 0) << stderr_;
  // A second payment of a supplier in the batch takes the letter "A"; the
  // change of bank draws a new batch.
  EXPECT_EQ(Keys(), (std::vector<std::string>{"PC0001SUPP01  PC0001    /001",
                                              "PC0001SUPP01  PC0001A   /001",
                                              "PC0002SUPP02  PC0002    /001"}));
  std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  const std::string& r = rows[1];
  EXPECT_EQ(Text(r, plcash::kAllocRef + 12, 12), "INV002");
  EXPECT_EQ(Value(r, plcash::kAllocAmount + 8), 60.0);
  EXPECT_EQ(Text(r, plcash::kAllocRef + 24, 12), "INV003");
  EXPECT_EQ(Text(r, plcash::kAllocUsed + 4, 2), "u");
  EXPECT_EQ(Text(r, plcash::kAllocUsed + 6, 2), " ");
  EXPECT_EQ(Text(r, plcash::kAllocRef, 12), "");  // slot 0 stays free
  EXPECT_EQ(Text(r, plcash::kCashDate, 10), "15/01/26");  // blank date: today
  EXPECT_EQ(Text(r, plcash::kName, 34), "Supplier One");
  EXPECT_EQ(Text(r, plcash::kPostFlag, 2), "N");
  EXPECT_EQ(Text(r, plcash::kUser, 11), "tester");
  EXPECT_EQ(Text(r, plcash::kYear, 5), "2026");
  EXPECT_EQ(Value(r, plcash::kExchRate), 1.0);
  // 0.30 less 0.10 against one line of 0.20 balances.
  EXPECT_EQ(Value(rows[0], plcash::kCashValue), 0.30);
  EXPECT_NE(Log().find("Lines read        :    7"), std::string::npos) << Log();
  EXPECT_TRUE(fs::exists(Dir() / "import/plcsh/done/PAY1.TXT_150126_093000"));
  EXPECT_EQ(std::string(fw::syskey("PLLASTCSH", 1)), "0002");
}

// The reference letters of a supplier's payments in one batch: each payment
// takes the first letter free, a refused payment leaves its letter to the
// next one, and a later run into the same batch (batch numbers from the
// file) goes on after the letters taken.
TEST_P(PlcshifTest, ASuppliersPaymentsInABatchTakeTheFreeLettersInTurn) {
  fw::syskey_write("PLCIMPBAT", "YES");
  auto pay = [](const std::string& supplier, const std::string& item, const std::string& value,
                const std::string& line_value) {
    return std::vector<std::string>{H(supplier, "01", value, "0.00", "CHQ", "15/01/26", "0007"),
                                    D(item, line_value)};
  };
  std::vector<std::string> first;
  for (const auto& p : {pay("SUPP01", "INV001", "1.00", "1.00"),
                        pay("SUPP01", "INV002", "2.00", "1.00"),  // refused: 1.00 of 2.00
                        pay("SUPP02", "INV100", "3.00", "3.00"),
                        pay("SUPP01", "INV003", "4.00", "4.00")}) {
    first.insert(first.end(), p.begin(), p.end());
  }
  Input("PAY1.TXT", first);
  Run({"pl:plcshif", "PAY1*"});
  EXPECT_EQ(Keys(), (std::vector<std::string>{"PC0007SUPP01  PC0007    /001",
                                              "PC0007SUPP01  PC0007A   /001",
                                              "PC0007SUPP02  PC0007    /001"}))
      << stderr_;
  std::vector<std::string> second;
  for (const auto& p : {pay("SUPP01", "INV004", "5.00", "5.00"),
                        pay("SUPP02", "INV100", "6.00", "6.00"),
                        pay("SUPP01", "INV005", "7.00", "7.00")}) {
    second.insert(second.end(), p.begin(), p.end());
  }
  Input("PAY2.TXT", second);
  ASSERT_EQ(Run({"pl:plcshif", "PAY2*"}), 0) << stderr_;
  const std::vector<std::string> keys = Keys();
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "PC0007SUPP01  PC0007    /001", "PC0007SUPP01  PC0007A   /001",
                      "PC0007SUPP01  PC0007B   /001", "PC0007SUPP01  PC0007C   /001",
                      "PC0007SUPP02  PC0007    /001", "PC0007SUPP02  PC0007A   /001"}));
  // Each payment kept its own allocation under its letter.
  const std::vector<std::string> rows = Rows();
  const char* items[] = {"INV001", "INV003", "INV004", "INV005", "INV100", "INV100"};
  ASSERT_EQ(rows.size(), std::size(items));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(Text(rows[i], plcash::kAllocRef + 12, 12), items[i]) << keys[i];
  }
}

TEST(PaymentSuffixTest, LettersOnlyAndLongerOnceTheWidthIsUsedUp) {
  const struct {
    const char* from;
    const char* next;
  } cases[] = {
      {"", "A"},     {"A", "B"},       {"Y", "Z"},         {"Z", "AA"},    {"AZ", "BA"},
      {"ZZ", "AAA"}, {"AZZZ", "BAAA"}, {"ZZZZ", "AAAAA"},
  };
  for (const auto& c : cases) EXPECT_EQ(next_payment_suffix(c.from), c.next) << c.from;
  // Every suffix of the stored width, and no other character, is used once.
  std::string suffix;
  long count = 1;
  for (; suffix.size() <= static_cast<size_t>(kPaymentSuffixWidth); ++count) {
    suffix = next_payment_suffix(suffix);
    if (suffix.size() > static_cast<size_t>(kPaymentSuffixWidth)) break;
    ASSERT_TRUE(std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        << suffix;
  }
  EXPECT_EQ(count, kMaxPaymentsPerSupplier);
}

// Past "Z" a supplier's payments in one batch go on with "AA": never a
// character that is not a letter.
TEST_P(PlcshifTest, PaymentsPastZGoOnWithTwoLetters) {
  fw::syskey_write("PLCIMPBAT", "YES");
  std::vector<std::string> lines;
  for (int i = 0; i < 29; ++i) {
    lines.push_back(H("SUPP01", "01", "1.00", "0.00", "CHQ", "15/01/26", "0007"));
    lines.push_back(D("INV001", "1.00"));
  }
  Input("PAYZ.TXT", lines);
  ASSERT_EQ(Run({"pl:plcshif", "PAYZ*"}), 0) << stderr_;
  const std::vector<std::string> keys = Keys();
  ASSERT_EQ(keys.size(), 29u) << Log();
  std::vector<std::string> references;
  for (const std::string& key : keys) {
    const std::string reference = key.substr(14, 10);
    EXPECT_TRUE(std::all_of(reference.begin(), reference.end(),
                            [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == ' '; }))
        << reference;
    references.push_back(reference);
  }
  for (const char* wanted : {"PC0007    ", "PC0007Z   ", "PC0007AA  ", "PC0007AB  "}) {
    EXPECT_NE(std::find(references.begin(), references.end(), wanted), references.end()) << wanted;
  }
  EXPECT_EQ(std::find(references.begin(), references.end(), "PC0007AC  "), references.end());
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> lines;
  const char* message;
};

TEST_P(PlcshifTest, RefusedPaymentsLeaveNothingAndAreLoggedAndCounted) {
  std::vector<std::string> many = {H("SUPP01", "01", "31.00", "0.00")};
  for (int i = 1; i <= 31; ++i) {
    many.push_back(D("INV" + std::string(i < 10 ? "00" : "0") + std::to_string(i), "1.00"));
  }
  const RefusalCase cases[] = {
      {"lines_do_not_add_up", {H("SUPP02", "01", "50.00", "0.00"), D("INV100", "49.00")},
       "Total of the lines 49.00"},
      {"unknown_item", {H("SUPP01", "01", "10.00", "0.00"), D("NOSUCH", "10.00")},
       "Item does not exist or is closed : NOSUCH"},
      {"unknown_supplier", {H("NOBODY", "01", "10.00", "0.00"), D("INV001", "10.00")},
       "Supplier not found"},
      {"unknown_bank", {H("SUPP01", "09", "10.00", "0.00"), D("INV001", "10.00")},
       "Invalid Bank Code 09"},
      {"bad_date", {H("SUPP01", "01", "10.00", "0.00", "CHQ", "45/01/26"), D("INV001", "10.00")},
       "Invalid payment date 45/01/26"},
      {"bad_value", {H("SUPP01", "01", "1x.00", "0.00"), D("INV001", "10.00")},
       "Invalid cash value      1x.00"},
      {"more_than_30_lines", many, "more than 30 allocation lines"},
      {"no_rate_for_currency", {H("SUPPUS", "01", "10.00", "0.00"), D("INV200", "10.00")},
       "No exchange rate found for currency USD"},
      // A second allocation hides after byte 511 of the payment's only line.
      {"line_too_long",
       {H("SUPP01", "01", "20.00", "0.00"),
        D("INV001", "10.00") + std::string(511 - D("INV001", "10.00").size(), ' ') +
            D("INV002", "10.00")},
       "Line longer than 511 characters"},
      // The value fills its 10 columns and runs on: never cut to 1000000000.
      {"value_runs_on", {H("SUPP01", "01", "20.00", "0.00"), "DINV001    1000000000000.00"},
       "Line value 1000000000000.00 is longer than its field of 10 characters"},
      {"cash_runs_on", {H("SUPP01", "01", "", "").replace(29, 14, "10000000000.00"),
                        D("INV001", "10.00")},
       "Cash value 10000000000.00 is longer than its field of 10 characters"},
      {"unknown_line_type", {"XJUNK"}, "Invalid line type X"},
      {"blank_cash_value", {H("SUPP01", "01", "", "0.00"), D("INV001", "10.00")},
       "Cash value is blank"},
      {"bad_unallocated_value", {H("SUPP01", "01", "10.00", "1y.00"), D("INV001", "10.00")},
       "Invalid unallocated value"},
      {"bad_line_value", {H("SUPP01", "01", "10.00", "0.00"), D("INV001", "1z.00")},
       "Invalid line value"},
  };
  int n = 0;
  for (const RefusalCase& c : cases) Input("R" + std::to_string(++n) + ".TXT", c.lines);
  ASSERT_EQ(Run({"pl:plcshif", "R*"}), 0) << stderr_;
  EXPECT_TRUE(Rows().empty());
  std::string log = Log();
  for (const RefusalCase& c : cases) {
    EXPECT_NE(log.find(c.message), std::string::npos) << c.name << "\n" << log;
  }
  char errors[64];
  // The unknown item, the 31st line, the line too long, the line value too
  // long and the bad line value leave lines that no longer add up to the
  // payment: each of those payments also counts "total_not_equal".
  std::snprintf(errors, sizeof errors, "Errors            : %4d",
                static_cast<int>(std::size(cases)) + 5);
  EXPECT_NE(log.find(errors), std::string::npos) << log;
}

struct FailedLineCase {
  const char* name;
  std::vector<std::string> lines;
  bool total_not_equal;
  int errors;
};

TEST_P(PlcshifTest, AFailedLineAlsoCountsTheTotalThatNoLongerAddsUp) {
  const FailedLineCase cases[] = {
      {"line_value_lost", {H("SUPP01", "01", "30.00", "0.00"), D("INV001", "10.00"),
                           D("NOSUCH", "20.00")}, true, 2},
      {"bad_value_lost", {H("SUPP01", "01", "30.00", "0.00"), D("INV001", "10.00"),
                          D("INV002", "2x.00")}, true, 2},
      // The lines kept still make up the payment: only the line's error.
      {"zero_line", {H("SUPP01", "01", "10.00", "0.00"), D("INV001", "10.00"),
                     D("NOSUCH", "0.00")}, false, 1},
  };
  int n = 0;
  for (const FailedLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Dir() / "import/plcsh/plcshif.log");
    std::string file = "L" + std::to_string(++n) + ".TXT";
    Input(file, c.lines);
    ASSERT_EQ(Run({"pl:plcshif", file}), 0) << stderr_;
    std::string log = Log();
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(log.find("Total of the lines") != std::string::npos, c.total_not_equal) << log;
    char errors[64];
    std::snprintf(errors, sizeof errors, "Errors            : %4d", c.errors);
    EXPECT_NE(log.find(errors), std::string::npos) << log;
    // A payment that is not kept is never counted as created.
    EXPECT_EQ(log.find("Payment created"), std::string::npos) << log;
    EXPECT_NE(log.find("Payments created  :    0"), std::string::npos) << log;
  }
}

struct WriteFailureCase {
  const char* name;
  const char* failing_write;  // TALLYPORT_FAIL_ROW_WRITE
  std::vector<std::string> lines;
  std::vector<std::string> kept;  // the keys of the payments kept
  int write_errors;
  bool total_not_equal;
};

// A payment whose row cannot be written is refused for that, also when it
// would have been refused for its lines: with auditing on (its row written
// at the header and rewritten at its end) and off (written once at its end)
// alike. A later payment's row is written as usual.
TEST_P(PlcshifTest, APaymentWhoseRowCannotBeWrittenIsRefusedForIt) {
  const WriteFailureCase cases[] = {
      {"balanced", "1", {H("SUPP01", "01", "10.00", "0.00"), D("INV001", "10.00")}, {}, 1, false},
      {"lines_do_not_add_up", "1", {H("SUPP01", "01", "10.00", "0.00"), D("INV001", "9.00")},
       {}, 1, false},
      {"failed_line", "1",
       {H("SUPP01", "01", "10.00", "0.00"), D("INV001", "10.00"), D("NOSUCH", "1.00")}, {}, 1,
       false},
      {"second_payment", "2",
       {H("SUPP01", "01", "10.00", "0.00"), D("INV001", "10.00"),
        H("SUPP02", "01", "5.00", "0.00"), D("INV100", "5.00")},
       {"PC0001SUPP01  PC0001    /001"}, 1, false},
      {"refused_first_then_failing", "2",
       {H("SUPP01", "01", "10.00", "0.00"), D("INV001", "9.00"),
        H("SUPP02", "01", "5.00", "0.00"), D("INV100", "5.00")},
       {}, 1, true},
      {"no_failure", "9", {H("SUPP01", "01", "10.00", "0.00"), D("INV001", "9.00")}, {}, 0, true},
  };
  int n = 0;
  for (const char* audit : {"NO", "YES"}) {
    fw::syskey_write("AU_ON", audit);
    for (const WriteFailureCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", AU_ON " + audit);
      fs::remove(Dir() / "import/plcsh/plcshif.log");
      fw::syskey_write("PLLASTCSH", "0000");
      const std::string file = "W" + std::to_string(++n) + ".TXT";
      Input(file, c.lines);
      setenv("TALLYPORT_FAIL_ROW_WRITE", c.failing_write, 1);
      const int status = Run({"pl:plcshif", file});
      unsetenv("TALLYPORT_FAIL_ROW_WRITE");
      ASSERT_EQ(status, 0) << stderr_;
      const std::string log = Log();
      EXPECT_EQ(Keys(), c.kept);
      size_t found = 0;
      int write_errors = 0;
      while ((found = log.find("The payment could not be written", found)) != std::string::npos) {
        ++write_errors;
        ++found;
      }
      EXPECT_EQ(write_errors, c.write_errors) << log;
      EXPECT_EQ(log.find("Total of the lines") != std::string::npos, c.total_not_equal) << log;
      // The next case starts from an empty batch table.
      const int h = AOpen("plfiles/plcash.m", nullptr, fw::kOpenUpdate, nullptr, 0, 0);
      ASSERT_GE(h, 0);
      ASSERT_EQ(fw::DBDelete(h, ""), 0);
      fw::dbi_close(h);
    }
  }
}

TEST_P(PlcshifTest, SuppliersFromShortCodesAndTheDefaultSupplier) {
  fw::syskey_write("PLCSUPPXYZ", "SUPP02");
  // Comma-separated without the optional batch and effective-date fields:
  // the short code is the 11th field.
  Input("C1.TXT", {"H,SUPP01,15/01/26,CHQ,01,20.00,0.00,,,,XYZ", "D,INV100,20.00"});
  ASSERT_EQ(Run({"pl:plcshif", "C1.TXT", "C"}), 0) << stderr_;
  EXPECT_EQ(Keys(), (std::vector<std::string>{"PC0001SUPP02  PC0001    /001"}));

  // With PLCSUPP set, a header without a short code is booked to it.
  fw::syskey_write("PLCSUPP", "SUPP02");
  Input("F1.TXT", {H("SUPP01", "01", "20.00", "0.00"), D("INV100", "20.00")});
  ASSERT_EQ(Run({"pl:plcshif", "F1.TXT"}), 0) << stderr_;
  EXPECT_EQ(Keys().back(), "PC0002SUPP02  PC0002    /001");
}

// The short codes of one run: a code's supplier holds for each of its
// payments, and a code without a key keeps the supplier of the line.
TEST_P(PlcshifTest, EachPaymentOfARunTakesItsShortCodesSupplier) {
  fw::syskey_write("PLCSUPPXYZ", "SUPP02");
  // Unallocated payments: no item to allocate to.
  Input("S1.TXT", {H("SUPP01", "01", "20.00", "20.00", "CHQ", "15/01/26", "", "", "XYZ"),
                   H("SUPP01", "01", "20.00", "20.00", "CHQ", "15/01/26", "", "", "ABC"),
                   H("SUPP01", "01", "20.00", "20.00", "CHQ", "15/01/26", "", "", "XYZ"),
                   H("SUPP01", "01", "20.00", "20.00")});
  ASSERT_EQ(Run({"pl:plcshif", "S1.TXT"}), 0) << stderr_;
  std::vector<std::string> keys = Keys();
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "PC0001SUPP01  PC0001    /001", "PC0001SUPP01  PC0001A   /001",
                      "PC0001SUPP02  PC0001    /001", "PC0001SUPP02  PC0001A   /001"}))
      << Log();
}

TEST_P(PlcshifTest, StagingRowsAreMarkedOnlyWhenTheirPaymentIsAccepted) {
  std::string path = (Dir() / "import/plcsh/STAGE.m").string();
  ASSERT_EQ(fw::dbi_gencreate(path.c_str(), "plcshstg", plcshstg::kRowLength), 0);
  int h = AOpen(path.c_str(), "plcshstg", fw::kOpenUpdate, nullptr, 0, 0);
  ASSERT_GE(h, 0);
  auto row = [&](const char* supplier, const char* line, const char* cash, const char* item,
                 const char* value) {
    char r[plcshstg::kRowLength] = {};
    std::snprintf(r + plcshstg::kSupplier, 9, "%-8.8s", supplier);
    std::snprintf(r + plcshstg::kBatch, 5, "%-4.4s", "");
    std::snprintf(r + plcshstg::kLineNo, 5, "%-4.4s", line);
    std::strcpy(r + plcshstg::kPayDate, "15/01/26");
    std::strcpy(r + plcshstg::kBank, "01");
    std::strcpy(r + plcshstg::kCashValue, cash);
    std::strcpy(r + plcshstg::kUnallocated, "0.00");
    std::strcpy(r + plcshstg::kItemRef, item);
    std::strcpy(r + plcshstg::kLineValue, value);
    fw::dbi_beginx();
    EXPECT_GE(AWrite(h, r, plcshstg::kRowLength, 1), 0);
    fw::dbi_commitx();
  };
  row("SUPP01", "0000", "10.00", "", "");
  row("SUPP01", "0001", "", "INV001", "10.00");
  row("SUPP02", "0000", "30.00", "", "");
  row("SUPP02", "0001", "", "INV100", "20.00");
  fw::dbi_close(h);

  ASSERT_EQ(Run({"pl:plcshif", "STAGE.m", "S"}), 0) << stderr_;
  EXPECT_EQ(Keys(), (std::vector<std::string>{"PC0001SUPP01  PC0001    /001"}));
  h = AOpen(path.c_str(), "plcshstg", fw::kOpenRead, nullptr, 0, 0);
  std::string flags;
  char key[32] = {}, r[plcshstg::kRowLength];
  for (int mode = fw::kReadFirst; ARead(h, mode, key, 1, 0, r, plcshstg::kRowLength) >= 0;
       mode = fw::kReadNext) {
    flags += r[plcshstg::kProcessed] == 'Y' ? 'Y' : '-';
  }
  fw::dbi_close(h);
  EXPECT_EQ(flags, "YY--");
  // A second run passes over the processed rows.
  ASSERT_EQ(Run({"pl:plcshif", "STAGE.m", "S"}), 0) << stderr_;
  EXPECT_EQ(Keys().size(), 1u);
  EXPECT_NE(Log().find("Lines read        :    2"), std::string::npos) << Log();
}

TEST_P(PlcshifTest, TrialRunNotConvertedPostsNothing) {
  Input("PAY1.TXT", {H("SUPP01", "01", "10.00", "0.00"), D("INV001", "10.00")});
  // path, file, type, trial "y", post "y", F6 draws the batch, F9; at the
  // end F1: not converted.
  ASSERT_EQ(RunAttended("<TAB>\nPAY*\n<TAB>\ny\ny\n<F6>\n<F9>\n<F1>\n"), 0) << stderr_;
  EXPECT_TRUE(Rows().empty());
  EXPECT_NE(transcript_.find("There are no batches to post"), std::string::npos) << transcript_;
  EXPECT_EQ(transcript_.find("BACS"), std::string::npos);
  EXPECT_TRUE(fs::exists(Dir() / "import/plcsh/PAY1.TXT"));
}

TEST_P(PlcshifTest, ConvertedTrialIsWrittenAndHandedToPosting) {
  Input("PAY1.TXT", {H("SUPP01", "01", "10.00", "0.00"), D("INV001", "10.00")});
  // The fixture's items carry no status: the posting refuses the payment
  // (its item is not open), so the run names it as left unposted and ends
  // with exit status 1 instead of "Posting complete".
  ASSERT_EQ(RunAttended("<TAB>\nPAY*\n<TAB>\ny\ny\n<F6>\n<F9>\n<F9>\n"), 1) << stderr_;
  EXPECT_EQ(Keys(), (std::vector<std::string>{"PC0001SUPP01  PC0001    /001"}));
  EXPECT_EQ(Text(Rows()[0], plcash::kAllocRef + 12, 12), "INV001");
  // Without BACS and the cash book there is no BACS question.
  EXPECT_EQ(transcript_.find("BACS"), std::string::npos);
  EXPECT_NE(transcript_.find("Payments were imported but left unposted"), std::string::npos)
      << transcript_;
  EXPECT_EQ(transcript_.find("Posting complete"), std::string::npos) << transcript_;
  EXPECT_TRUE(fs::exists(Dir() / "import/plcsh/done/PAY1.TXT_150126_093000"));
}

// The payments named as left unposted are the batch's own unposted rows,
// found by the batch's key: neither an unposted payment of another batch
// nor a posted row of the same batch is named.
TEST_P(PlcshifTest, OnlyTheBatchsOwnUnpostedPaymentsAreNamedAsLeftUnposted) {
  {
    const int h = AOpen("plfiles/plcash.m", nullptr, fw::kOpenUpdate, nullptr, 0, 0);
    ASSERT_GE(h, 0);
    for (auto [key, flag] : std::vector<std::pair<const char*, char>>{
             {"PC0001SUPP00  PAY0      /001", 'Y'},
             {"PC0009SUPP01  PAY9      /001", 'N'},
             {"PC000 SUPP01  PAY8      /001", 'N'}}) {
      char row[plcash::kFullLength] = {};
      std::snprintf(row, sizeof row, "%s", key);
      row[plcash::kPostFlag] = flag;
      plcash_sql_write(h, row);
      ASSERT_GE(*fw::Geterrcode(), 0) << key;
    }
    fw::dbi_close(h);
  }
  // The batch comes from the file; the posting refuses the payment (the
  // fixture's item is not open).
  fw::syskey_write("PLCIMPBAT", "YES");
  Input("PAY1.TXT",
        {H("SUPP01", "01", "10.00", "0.00", "CHQ", "15/01/26", "0001"), D("INV001", "10.00")});
  ASSERT_EQ(RunAttended("<TAB>\nPAY*\n<TAB>\ny\ny\n<F6>\n<F9>\n<F9>\n"), 1) << stderr_;
  const std::string log = ReadFile(Dir() / "log/run.log");
  EXPECT_NE(log.find("Not posted: payment PC0001SUPP01  PC0001 of batch PC0001"), std::string::npos)
      << log;
  for (const char* other : {"PAY0", "PAY8", "PAY9"}) {
    EXPECT_EQ(log.find(other), std::string::npos) << other << "\n" << log;
  }
}

// A converted trial whose payment cannot be stored in the batch (another
// run has written a payment under the same key since the trial) is taken
// back whole: nothing of it is in the batch, the run ends with the write
// error and its file stays for a rerun.
TEST_P(PlcshifTest, ATrialThatCannotBeConvertedWholeLeavesNothingAndItsFile) {
  char taken[plcash::kFullLength] = {};
  std::snprintf(taken, sizeof taken, "%s", "PC0001SUPP02  PC0001    /001");
  {
    const int h = AOpen("plfiles/plcash.m", nullptr, fw::kOpenUpdate, nullptr, 0, 0);
    ASSERT_GE(h, 0);
    plcash_sql_write(h, taken);
    ASSERT_GE(*fw::Geterrcode(), 0);
    fw::dbi_close(h);
  }
  // The batch comes from the file: the trial checks its references in the
  // trial table only.
  fw::syskey_write("PLCIMPBAT", "YES");
  Input("PAY1.TXT", {H("SUPP01", "01", "10.00", "0.00", "CHQ", "15/01/26", "0001"),
                     D("INV001", "10.00"),
                     H("SUPP02", "01", "5.00", "0.00", "CHQ", "15/01/26", "0001"),
                     D("INV100", "5.00")});
  EXPECT_NE(RunAttended("<TAB>\nPAY*\n<TAB>\ny\nn\n<F9>\n<F9>\n"), 0) << stderr_;
  EXPECT_EQ(Keys(), (std::vector<std::string>{"PC0001SUPP02  PC0001    /001"}));
  EXPECT_NE(transcript_.find("The payment could not be written"), std::string::npos)
      << transcript_;
  EXPECT_TRUE(fs::exists(Dir() / "import/plcsh/PAY1.TXT"));
}

// A trial row whose write fails for any reason is handled alike.
TEST_P(PlcshifTest, ATrialRowWhoseWriteFailsTakesTheConversionBack) {
  Input("PAY1.TXT", {H("SUPP01", "01", "10.00", "0.00"), D("INV001", "10.00"),
                     H("SUPP02", "01", "5.00", "0.00"), D("INV100", "5.00")});
  // Writes 1 and 2 are the trial's, 3 and 4 the conversion's.
  setenv("TALLYPORT_FAIL_ROW_WRITE", "4", 1);
  const int status = RunAttended("<TAB>\nPAY*\n<TAB>\ny\nn\n<F6>\n<F9>\n<F9>\n");
  unsetenv("TALLYPORT_FAIL_ROW_WRITE");
  EXPECT_NE(status, 0) << stderr_;
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(fs::exists(Dir() / "import/plcsh/PAY1.TXT"));
}

// Payment-currency mode (DA0813 with DA0659): a dollar supplier whose
// preferred payment currency is the euro is paid in euros; the input's
// amounts are euros.
class PlcshifPayCurrencyTest : public PlcshifTest {
 protected:
  void SetUp() override {
    setenv("TALLYPORT_FEATURES", "DA0659 DA0813 DA0848", 1);
    features_reset_caches();
    PlcshifTest::SetUp();
    if (testing::Test::IsSkipped()) return;
    // GBP = USD / 1.5 = EUR / 1.25, under a currency type of daily rates.
    tptest::CurrencyTables tables(tptest::Scheme::kNewer);
    tables.Type("2", "Daily", "S");
    tables.Pair("GBP", "USD", "/", {26}, "2");
    tables.Pair("GBP", "EUR", "/", {26}, "2");
    tables.Rate("GBP", 26, "USD", "2", "01/01/26", "", 1.5);
    tables.Rate("GBP", 26, "EUR", "2", "01/01/26", "", 1.25);
    Load("cecucod.m", "code,description,decimals\nGBP,Pounds,2\nUSD,Dollars,2\nEUR,Euro,2\n");
    fw::syskey_write("PLCURRTYPE", "2");
    Load("plitem.m",
         "supplier,item_ref,item_type,base_amt,trans_amt,os_base,os_trans,status,currency\n"
         "SUPPUS,INV201,INV,-100,-150,-100,-150,O,USD\n"
         "SUPPUS,INV202,INV,-160,-240,-160,-240,O,USD\n");
    // INV202 keeps 200 euros of its own.
    Load("plitemmc.m",
         "base_key,mc_extension,trn_currency,trn_amount,trn_uamount\n"
         "\"SUPPUS  INV202    \",Y,EUR,-200,-200\n");
  }
  void TearDown() override {
    PlcshifTest::TearDown();
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
  }
  // The batch rows with their extension records.
  std::vector<std::pair<std::string, std::string>> RowsX() {
    std::vector<std::pair<std::string, std::string>> rows;
    int h = AOpen("plfiles/plcash.m", nullptr, fw::kOpenRead, nullptr, 0, 0);
    char key[64] = {};
    char row[plcash::kFullLength];
    char x[plcash::kExtLength];
    ARead(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
    for (;;) {
      std::memset(x, 0, sizeof x);
      plcash_sql_readx_next(h, key, 0, row, x);
      if (*fw::Geterrcode() < 0) break;
      rows.emplace_back(std::string(row, sizeof row), std::string(x, sizeof x));
    }
    if (h >= 0) fw::dbi_close(h);
    return rows;
  }
  static double X(const std::string& x, const char* column, int slot = 0) {
    return Value(x, fx_x_offset(plcash::kTable, column) + 8 * slot);
  }
  static std::string XText(const std::string& x, const char* column, int width, int at = 0) {
    return Text(x, fx_x_offset(plcash::kTable, column) + at, width);
  }
};

// Without a preferred currency the payment is in the supplier's dollars;
// with the euro preferred it is in euros, the row keeps dollars (at 0.8333
// euros to the dollar), the extension the euros, the payment's conversion
// and, per slot, the allocation in the item's own currency.
TEST_P(PlcshifPayCurrencyTest, ASupplierIsPaidInItsPreferredCurrency) {
  Input("PAY1.TXT", {H("SUPPUS", "01", "150.00", "0.00"), D("INV201", "150.00")});
  ASSERT_EQ(Run({"pl:plcshif", "PAY1.TXT"}), 0) << stderr_;
  auto rows = RowsX();
  ASSERT_EQ(rows.size(), 1u) << Log();
  EXPECT_EQ(XText(rows[0].second, "trn_currency", 4), "USD");
  EXPECT_DOUBLE_EQ(X(rows[0].second, "trn_acc_rate1"), 1.0);
  EXPECT_DOUBLE_EQ(X(rows[0].second, "alloc_orig", 1), 150.0);

  Load("plsuppmc.m", "base_key,pref_payment_curr\nSUPPUS,EUR\n");
  Input("PAY2.TXT", {H("SUPPUS", "01", "230.00", "0.00"), D("INV201", "130.00"),
                     D("INV202", "100.00")});
  ASSERT_EQ(Run({"pl:plcshif", "PAY2.TXT"}), 0) << stderr_;
  rows = RowsX();
  ASSERT_EQ(rows.size(), 2u) << Log();
  const std::string& r = rows[1].first;
  const std::string& x = rows[1].second;
  EXPECT_EQ(Text(r, plcash::kCurrency, 4), "USD");
  EXPECT_NEAR(Value(r, plcash::kCashValue), 276, 1e-9);
  EXPECT_NEAR(Value(r, plcash::kAllocAmount + 8), 156, 1e-9);
  EXPECT_NEAR(Value(r, plcash::kAllocAmount + 16), 120, 1e-9);
  EXPECT_EQ(XText(x, "trn_currency", 4), "EUR");
  EXPECT_EQ(XText(x, "alloc_currency", 4), "EUR");
  EXPECT_DOUBLE_EQ(X(x, "trn_amount"), 230);
  EXPECT_DOUBLE_EQ(X(x, "exrate1"), 1.25);
  EXPECT_EQ(XText(x, "exop1", 2), "/");
  EXPECT_NEAR(X(x, "trn_acc_rate1"), 0.833333333, 1e-9);
  EXPECT_EQ(XText(x, "trn_acc_op1", 2), "*");
  EXPECT_NEAR(X(x, "bank_amount"), 184, 1e-9);
  // The slots: euros paid, and the amount in the item's currency (the
  // supplier's dollars for INV201, its own euros for INV202).
  EXPECT_DOUBLE_EQ(X(x, "alloc_trn", 1), 130);
  EXPECT_NEAR(X(x, "alloc_orig", 1), 156, 1e-9);
  EXPECT_EQ(XText(x, "item_currency", 3, 4), "USD");
  EXPECT_DOUBLE_EQ(X(x, "alloc_trn", 2), 100);
  EXPECT_DOUBLE_EQ(X(x, "alloc_orig", 2), 100);
  EXPECT_EQ(XText(x, "item_currency", 3, 8), "EUR");
}

INSTANTIATE_TEST_SUITE_P(Engines, PlcshifTest, tptest::AllEngines(), tptest::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, PlcshifPayCurrencyTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
