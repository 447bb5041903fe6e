// The ledger forms, prints and sums: the sales-invoice batch print, the
// effective-date change form, the posting-method form, the batch-type menu,
// cheque words in a currency's language, customer item totals and the
// delete of an invoice's authorisation row.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cashbook/cheque_words.h"
#include "foundation/calendar.h"
#include "foundation/currency.h"
#include "foundation/currency_tables.h"
#include "foundation/ledger_checks.h"
#include "foundation/scripted_keys.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "framework/syskeys.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

namespace fs = std::filesystem;

constexpr int kSlinvTable = 156;
constexpr int kSlitemTable = 76;

// Fixture with a monthly calendar for 2024 and 2025. Tests that need a date outside the calendar
// use 2030.
class LedgerFormsTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    TableEngineTest::SetUp();
    // A skip inside the base SetUp only returns from that function, so this one must stop as well
    // before it uses the database.
    if (IsSkipped()) return;
    // Cached calendar and system key values go first, so that the tests read the values written
    // below and not those of an earlier test.
    calendar_reset_caches();
    syskey_cache_clear();
    unsetenv("INTPHASE");
    ASSERT_EQ(fw::syskey_write("FINPERCAL", "MONTHLY"), 0);
    // Twelve monthly periods in 2024 and 2025.
    const int handle = fw::dbi_open("cefiles/cecaldr.m", fw::kOpenUpdate);
    ASSERT_GE(handle, 0);
    fw::dbi_beginx();
    for (int year : {2024, 2025}) {
      for (int period = 1; period <= 12; ++period) {
        char row[kCalendarRowLength] = {};
        char text[kCalendarRowLength + 1];
        // The key is 10 + 4 + 2 = 16 characters, for example MONTHLY, three blanks and 202503. It
        // is formatted in a separate buffer and copied without its null. The start date at offset
        // 27 is then 20250301.
        std::snprintf(text, sizeof text, "%-10s%04d%02d", "MONTHLY", year, period);
        std::memcpy(row, text, 16);
        std::snprintf(text, sizeof text, "%04d%02d01", year, period);
        std::memcpy(row + 27, text, 8);
        ASSERT_EQ(fw::dbi_write(handle, row, sizeof row), 1);
      }
    }
    fw::dbi_commitx();
    fw::dbi_close(handle);
  }
  void TearDown() override {
    // The environment and the caches belong to the whole process, so they are put back here, or a
    // test that sets INTPHASE would affect the next one.
    unsetenv("INTPHASE");
    calendar_reset_caches();
    TableEngineTest::TearDown();
  }

  // The text of the newest spooled list.
  static std::string LastSpool() {
    std::string newest;
    fs::file_time_type when{};
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fw::spool_dir(), ec)) {
      if (newest.empty() || entry.last_write_time() >= when) {
        newest = entry.path().string();
        when = entry.last_write_time();
      }
    }
    std::ifstream in(newest);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search moves on by one character after each hit, so overlapping matches are counted too.
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
  // Copies the bytes because the offsets used, such as 118 and 126, are not aligned for a double.
  static void PutD(char* row, int offset, double v) { std::memcpy(row + offset, &v, sizeof v); }
};

// ---------------------------------------------------------------------------
// Sales-invoice batch print.

TEST_P(LedgerFormsTest, BatchPrintShowsEachInvoiceOnceWithItsAnalysisLines) {
  tptest::CurrencyTables currencies(tptest::Scheme::kOlder);
  // The 3 is the number of decimals, which is why the foreign amount is expected as 60.125 further
  // down.
  currencies.Currency("EUR", "Euro", 3);
  // INV001 is spread over two rows of the same batch, with two analysis codes in the first and one
  // in the second. INV002 is in a foreign currency, and INV003 is in another batch and must stay
  // off the list.
  struct Row {
    const char* batch;
    const char* customer;
    const char* invoice;
    const char* line;
    const char* currency;
    double amount;
    double foreign;
    std::vector<const char*> codes;
  } rows[] = {
      {"SI0001", "CUST1", "INV001", "   1", "", 120, 120, {"4000", "2200"}},
      {"SI0001", "CUST1", "INV001", "   2", "", 120, 120, {"4010"}},
      {"SI0001", "CUST2", "INV002", "   1", "EUR", 50.5, 60.125, {"4000"}},
      {"SI0002", "CUST3", "INV003", "   1", "", 9, 9, {"4999"}},
  };
  for (const Row& r : rows) {
    std::vector<char> row(1376, '\0');
    // The key takes 6 + 8 + 10 + 4 = 28 characters, and its null fills the 29th byte. The line
    // number is right-aligned in its four places.
    std::snprintf(row.data(), 29, "%-6.6s%-8.8s%-10.10s%-4.4s", r.batch, r.customer, r.invoice,
                  r.line);
    std::snprintf(row.data() + 62, 30, "Name of %s", r.customer);
    std::snprintf(row.data() + 106, 4, "%s", r.currency);
    PutD(row.data(), 118, r.foreign);
    PutD(row.data(), 126, r.amount);
    // Each analysis field is an array of its own in the row, with its own step. For i = 1 the code
    // is at 160, the text at 354, the job at 674, the expense at 794 and the two amounts at 910
    // and 990. The code array has room for ten entries, as 142 + 10 * 18 = 322 is where the texts
    // begin.
    for (int i = 0; i < static_cast<int>(r.codes.size()); ++i) {
      std::snprintf(row.data() + 142 + 18 * i, 18, "%s", r.codes[i]);
      std::snprintf(row.data() + 322 + 32 * i, 32, "Line of %s", r.codes[i]);
      std::snprintf(row.data() + 662 + 12 * i, 12, "JOB%d", i % 10);
      std::snprintf(row.data() + 782 + 12 * i, 12, "EXP%d", i % 10);
      PutD(row.data(), 902 + 8 * i, r.foreign);
      PutD(row.data(), 982 + 8 * i, r.amount);
    }
    ASSERT_EQ(file_write(kSlinvTable, 2, row.data(), 0), 1) << r.invoice << r.line;
  }
  sl_inv_batch_print(file_handle(kSlinvTable, 1), file_handle(kCencurTable, 1), "SI0001", 2);
  const std::string list = LastSpool();
  EXPECT_NE(list.find("Sales-invoice batch SI0001"), std::string::npos) << list;
  EXPECT_EQ(Count(list, "Customer CUST1"), 1u) << list;  // two rows, one invoice
  EXPECT_EQ(Count(list, "Customer CUST2"), 1u) << list;
  EXPECT_EQ(Count(list, "CUST3"), 0u) << list;           // another batch
  // The lines for 4000 and 4010 of INV001 and 4000 of INV002 make three. The line for 4999 would
  // be a fourth if the other batch were printed.
  EXPECT_EQ(Count(list, "Line of 4"), 3u) << list;
  EXPECT_EQ(Count(list, "Line of 2200"), 1u) << list;
  EXPECT_NE(list.find("foreign amount          60.125"), std::string::npos) << list;
  EXPECT_NE(list.find("Amount           50.50"), std::string::npos) << list;
  // JOB1 and EXP1 exist only in the second analysis entry of the first row, so finding them shows
  // that the print goes beyond the first entry.
  EXPECT_NE(list.find("JOB1"), std::string::npos) << list;
  EXPECT_NE(list.find("EXP1"), std::string::npos) << list;
}

// ---------------------------------------------------------------------------
// Effective-date change.

TEST_P(LedgerFormsTest, DateChangesAreCheckedAndConfirmed) {
  // The keys fill the change flag, period, year and date in that order. The first F9 submits the
  // form and the second confirms the change. After a refusal, RETURN goes back to the form and F1
  // leaves it. Result 0 covers both leaving and answering N, so only -1 means that a change was
  // made.
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    int result;
    const char* refusal;  // message shown, "" for none
  } cases[] = {
      {"confirmed", {"Y", "3", "25", "15/03/25", "<F9>", "<F9>"}, -1, ""},
      {"no flag", {"", "3", "25", "15/03/25", "<F9>", "<RETURN>", "<F1>"}, 0, "Answer Y or N"},
      {"period above 18", {"N", "19", "25", "", "<F9>", "<RETURN>", "<F1>"}, 0,
       "The period is not valid"},
      {"no period with a change", {"Y", "0", "25", "15/03/25", "<F9>", "<RETURN>", "<F1>"}, 0,
       "The period is not valid"},
      {"bad year", {"Y", "3", "x", "15/03/25", "<F9>", "<RETURN>", "<F1>"}, 0,
       "The year is not valid"},
      {"year 00", {"N", "3", "00", "", "<F9>"}, 0, ""},
      {"no change", {"N", "3", "25", "", "<F9>"}, 0, ""},
      {"date outside the calendar", {"Y", "3", "25", "15/03/30", "<F9>", "<RETURN>", "<F1>"}, 0,
       "not in a period that may be posted to"},
      {"period closed to posting", {"Y", "3", "25", "15/05/25", "<F9>", "<RETURN>", "<F1>"}, 0,
       "not in a period that may be posted to"},
      {"back to the form", {"Y", "3", "25", "15/03/25", "<F9>", "<F1>", "<F1>"}, 0, ""},
  };
  for (const Case& c : cases) {
    tptest::ScriptedKeys keys(c.keys);
    char record[change_dates::kLength] = {};
    EXPECT_EQ(change_dates_form(record, "SL", "02", "25", "01/02/25", "28/02/25"), c.result)
        << c.name << "\n" << keys.Transcript();
    if (*c.refusal) {
      EXPECT_TRUE(keys.Shows(c.refusal)) << c.name << "\n" << keys.Transcript();
    }
    EXPECT_TRUE(keys.Shows("Current period")) << c.name;
    // The record keeps the change both as numbers and as text. Period 3 is also "03", and the year
    // is held as 25 and as 2025, so all of these have to agree.
    if (c.result == -1) {
      int period, year, full;
      std::memcpy(&period, record + change_dates::kPeriod, sizeof period);
      std::memcpy(&year, record + change_dates::kYear, sizeof year);
      std::memcpy(&full, record + change_dates::kFullYear, sizeof full);
      EXPECT_EQ(period, 3);
      EXPECT_EQ(year, 25);
      EXPECT_EQ(full, 2025);
      EXPECT_STREQ(record + change_dates::kNewPeriod, "03");
      EXPECT_STREQ(record + change_dates::kNewYear, "25");
      EXPECT_STREQ(record + change_dates::kNewDate, "15/03/25");
      EXPECT_TRUE(keys.Shows("period 03 of year 25")) << keys.Transcript();
    }
  }
}

// ---------------------------------------------------------------------------
// Posting method of the cash book.

TEST_P(LedgerFormsTest, PostingMethodIsAskedUntilBatchOrItem) {
  // Result -1 is batch posting and 0 is item posting. A date outside the calendar also gives 0, so
  // only the form column separates that refusal from a choice of item. Without the date check the
  // same date goes on to the form.
  struct Case {
    const char* name;
    const char* date;
    int check_date;
    std::vector<std::string> keys;
    int result;
    bool form;
  } cases[] = {
      {"batch by default", "10/03/25", 1, {"<F9>"}, -1, true},
      {"item", "10/03/25", 1, {"I", "<F9>"}, 0, true},
      {"asked again", "10/03/25", 1, {"X", "<F9>", "i", "<F9>"}, 0, true},
      {"outside the calendar", "10/03/30", 1, {}, 0, false},
      {"outside, unchecked", "10/03/30", 0, {"B", "<F9>"}, -1, true},
  };
  for (const Case& c : cases) {
    tptest::ScriptedKeys keys(c.keys);
    // The filler shows that the call itself sets period and year from the date, as 10/03/25 must
    // turn them into 03 and 25.
    char period[3] = "xx";
    char year[3] = "xx";
    EXPECT_EQ(cb_posting_method_form(c.date, "", period, year, nullptr, 0, c.check_date),
              c.result)
        << c.name << "\n" << keys.Transcript();
    EXPECT_EQ(keys.Shows("Batch or item posting"), c.form) << c.name;
    if (std::strcmp(c.date, "10/03/25") == 0) {
      EXPECT_STREQ(period, "03");
      EXPECT_STREQ(year, "25");
    }
  }
}

TEST_P(LedgerFormsTest, BatchPostingEmptiesThePostingFile) {
  // The process id keeps test programs that run at the same time from sharing one file.
  const std::string path = (fs::temp_directory_path() / ("tp_post_" + std::to_string(getpid()))).string();
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("an earlier line\n", file);
  // Item is answered first and batch second, on the same open file. The file is passed by address,
  // so the call is able to replace the pointer, and the test must go on with whatever it holds
  // afterwards.
  for (const char* answer : {"I", "B"}) {
    tptest::ScriptedKeys keys({answer, "<F9>"});
    char period[3];
    char year[3];
    cb_posting_method_form("10/03/25", path.c_str(), period, year, &file, 1, 1);
  }
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(*fw::Geterrcode(), 0);
  // Writing through the returned pointer shows that it is still open for writing. The content
  // check then shows that the new text starts an empty file, with the earlier line gone.
  std::fputs("new\n", file);
  // Closing flushes the buffered text, which the read below would otherwise miss.
  std::fclose(file);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "new\n");
  std::remove(path.c_str());
}

// ---------------------------------------------------------------------------
// Batch types.

TEST_P(LedgerFormsTest, BatchTypeMenuGivesTheLineAndKey) {
  struct Case {
    const char* intphase;  // null: unset
    std::vector<std::string> keys;
    int key;
    const char* choice;
  } cases[] = {
      {nullptr, {"<DOWN>", "<DOWN>", "<F9>"}, 9, "3"},
      {nullptr, {"<UP>", "<F10>"}, 10, "5"},
      {"4", {"<F10>", "<DOWN>", "<F9>"}, 9, "2"},  // F10 prints only with the calendar
  };
  for (const Case& c : cases) {
    if (c.intphase != nullptr) {
      setenv("INTPHASE", c.intphase, 1);
    } else {
      unsetenv("INTPHASE");
    }
    // This has to come after the change of INTPHASE, so that the menu does not work from a
    // calendar state kept from the case before.
    calendar_reset_caches();
    tptest::ScriptedKeys keys(c.keys);
    char choice[2] = "";
    EXPECT_EQ(batch_type_menu(choice), c.key) << keys.Transcript();
    EXPECT_STREQ(choice, c.choice);
    EXPECT_TRUE(keys.Shows("Registered invoices")) << keys.Transcript();
    EXPECT_EQ(keys.Shows("F10 Print"), c.intphase == nullptr) << keys.Transcript();
  }
}

// ---------------------------------------------------------------------------
// Cheque words in the currency's language.

TEST_P(LedgerFormsTest, ChequeWordsTakeTheCurrencysLanguage) {
  tptest::CurrencyTables currencies(tptest::Scheme::kOlder);
  currencies.Currency("EUR", "Euro", 2);  // language ENG
  // The row is zeroed and only the key and decimals are filled, so USD exists but has no language.
  cencur_row plain{};
  std::snprintf(plain.key, sizeof plain.key, "     USD  ");
  plain.decimals = 2;
  ASSERT_EQ(file_write(kCencurTable, 2, &plain, 0), 1);
  const std::string ce_dir = syskey_val("CEFILESDD", "11");
  // The application name is changed for the calls below and put back by restapp at the end, so the
  // two must stay paired.
  fw::saveapp();
  fw::setapp("test", "cheque_words_curr", 10);
  char lines[kChequeLines][kChequeLineSize];
  char amount[32] = "12.50";
  // With the lines filled beforehand, empty strings afterwards prove that the call cleared every
  // line even though CHEQLANG is off.
  std::memset(lines, 'x', sizeof lines);
  cheque_words_curr(lines, "EUR", ce_dir.c_str(), amount, "words_form");
  for (int i = 0; i < kChequeLines; ++i) EXPECT_STREQ(lines[i], "") << "CHEQLANG off, line " << i;
  EXPECT_EQ(RunLogLinesWith("Missing language file:  "), 0);

  ASSERT_EQ(fw::syskey_write("CHEQLANG", "YES"), 0);
  // Without this a value cached by the call above could hide the new setting.
  syskey_cache_clear();
  // EUR uses the file of its own language. USD has a row without a language, and the test adds no
  // row for GBP, so both fall back to the LOC file.
  struct Case {
    const char* currency;
    const char* file;
  } cases[] = {{"EUR", "/ENGlang.m"}, {"USD", "/LOClang.m"}, {"GBP", "/LOClang.m"}};
  for (const Case& c : cases) {
    // USD and GBP share one file, and each must log it once more. The reset keeps the second from
    // relying on what the first one left behind.
    cheque_words_reset();
    std::memset(lines, 'x', sizeof lines);
    std::snprintf(amount, sizeof amount, "12.50");
    const int before = RunLogLinesWith(c.file);
    cheque_words_curr(lines, c.currency, ce_dir.c_str(), amount, "words_form");
    EXPECT_EQ(RunLogLinesWith(c.file), before + 1) << c.currency;
    // When the language file is missing the first line is filled with 100 asterisks, so no words
    // are printed for the amount.
    EXPECT_EQ(std::string(lines[0]), std::string(100, '*')) << c.currency;
  }
  cheque_words_reset();
  fw::restapp();
}

// ---------------------------------------------------------------------------
// Item totals and authorisation rows.

TEST_P(LedgerFormsTest, ItemTotalsAddOpenInvoicesAndCreditNotes) {
  // Only A1, A2 and A5 count for CUST1. A3 is not open and A4 is neither an invoice nor a credit
  // note. CUST0 and CUST10 sort just before and after CUST1, so a scan that starts too early or
  // compares only the first five characters would add 1000.
  struct Item {
    const char* customer;
    const char* reference;
    const char* type;
    char status;
    double amount;
  } items[] = {
      {"CUST1", "A1", "INV", 'O', 100.004}, {"CUST1", "A2", "CRN", 'O', -20},
      {"CUST1", "A3", "INV", 'C', 500},     {"CUST1", "A4", "JRN", 'O', 7},
      {"CUST1", "A5", "INV", 'O', 0.996},   {"CUST10", "B1", "INV", 'O', 1000},
      {"CUST0", "B0", "INV", 'O', 1000},
  };
  for (const Item& it : items) {
    std::vector<char> row(443, '\0');
    std::snprintf(row.data(), 19, "%-8.8s%-10.10s", it.customer, it.reference);
    std::snprintf(row.data() + 52, 4, "%s", it.type);
    PutD(row.data(), 64, it.amount);
    row[96] = it.status;
    ASSERT_EQ(file_write(kSlitemTable, 2, row.data(), 0), 1) << it.reference;
  }
  // The starting values are not zero, to show that the call adds to them. The invoices bring 101
  // and end at 102, and the credit note of -20 turns 2 into -18.
  double invoices = 1;
  double credit_notes = 2;
  sl_item_totals("CUST1", file_handle(kSlitemTable, 1), &invoices, &credit_notes, 2);
  EXPECT_DOUBLE_EQ(invoices, 1 + 100 + 1);
  EXPECT_DOUBLE_EQ(credit_notes, 2 - 20);
  double none = 0;
  double none_crn = 0;
  sl_item_totals("NOBODY", file_handle(kSlitemTable, 1), &none, &none_crn, 2);
  EXPECT_DOUBLE_EQ(none, 0);
  EXPECT_DOUBLE_EQ(none_crn, 0);
}

TEST_P(LedgerFormsTest, AuthorisationRowsAreDeletedByKey) {
  // The two keys differ only in their last character, so a delete that matched on a shorter part
  // of the key would also remove the second row.
  for (const char* key : {"SUPP0001INV0000001", "SUPP0001INV0000002"}) {
    char row[kPoInvAuthRowLength] = {};
    std::snprintf(row, 19, "%s", key);
    std::snprintf(row + 19, 9, "BOSS");
    ASSERT_EQ(file_write(kPoInvAuthTable, 2, row, 0), 1);
  }
  po_inv_auth_delete("SUPP0001INV0000001");
  po_inv_auth_delete("SUPP0001INV0000009");  // none: nothing happens
  // The key is first copied into a buffer of the longest key length, and a return of 1 means that
  // the row was found.
  auto exists = [](const char* key) {
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%s", key);
    char row[kPoInvAuthRowLength + 1];
    return file_read(kPoInvAuthTable, 1, 'D', 1, k, 0, row, 0) == 1;
  };
  EXPECT_FALSE(exists("SUPP0001INV0000001"));
  EXPECT_TRUE(exists("SUPP0001INV0000002"));
}

INSTANTIATE_TEST_SUITE_P(Engines, LedgerFormsTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
