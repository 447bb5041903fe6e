// Bill printing: amounts in words from message texts, the pap table of a
// run's new bills (jobs, reads, writes) and the spooling of its jobs.
#include "bills/bill_print.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bills/bill_records.h"
#include "bills/sl_letters.h"
#include "bills_test_env.h"
#include "extensions/fx_layout.h"
#include "foundation/features.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "framework/syskeys.h"
#include "salesdocs/legal_paper.h"
#include "table/extension_rows.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using billtest::BillsEngineTest;

// Expected words are taken from the message texts themselves, so the cases below hold in whatever
// language those texts are set up.
std::string W(const char* id) { return fw::fmsg(id, nullptr); }

class BillPrintTest : public BillsEngineTest {};

TEST_P(BillPrintTest, AmountsInWords) {
  // The currency text is cut to ten characters here because the expected results carry no more of
  // it than that.
  const std::string c = std::string(W("currency")).substr(0, 10);
  struct Case {
    double amount;
    std::string words;
  };
  // The blanks are part of the expected result: a part with no word still leaves its separator.
  // 35.00 is built from a tens word and a units word. 21.00 has one word of its own and an empty
  // units part, so two blanks stand before the currency. For 0.00 only the currency is left.
  const Case cases[] = {
      {35.00, " " + W("word_30") + " " + W("word_5") + " " + c},
      {21.00, " " + W("word_21") + "  " + c},
      {115.00, W("word_100") + " " + W("word_15") + "  " + c},
      {1000.00, W("word_thousand") + " " + c},
      {1000000.50, W("word_1million") + " 50" + c},
      {2001000.00, "  " + W("word_2") + " " + W("word_million") + " " + W("word_thousand") + " " + c},
      {0.00, c},
      {10.00, " " + W("word_10") + "  " + c},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.amount);
    // Room for 118 characters and the closing null, the same length as the row of asterisks
    // expected further down.
    char out[119];
    EXPECT_EQ(std::string(cm_amount_words(k.amount, out)), k.words);
  }
  // Outside the twelve-character layout: asterisks, never an overrun.
  for (double amount : {-1.0, 1000000000.0, 5e15}) {
    // With two decimals 1000000000.00 takes thirteen characters, one more than the layout holds.
    // -1.00 would fit by length, so there it is the sign that leads to the asterisks.
    char out[119];
    EXPECT_EQ(std::string(cm_amount_words(amount, out)), std::string(118, '*')) << amount;
  }
}

TEST_P(BillPrintTest, PapRowsByJobAndAnEmptyRunPrintsNothing) {
  const char* name = "paptest1.t";
  ASSERT_EQ(cm_pap_create('S', name), 0);
  // Mode 1 opens the table, mode 3 further down fetches the open handle and mode 2 closes it. The
  // writes and reads in between work on this open table.
  ASSERT_GE(cm_pap_op_handle(name, 1, fw::kOpenUpdate), 0);
  // Builds a row from its twelve-byte key: two characters of job and the bill number padded to
  // ten. Job "01" and number "000001" give "01000001    ". The key is copied over the front of the
  // row without its closing null, so this relies on job and number being the first fields of
  // CmPapRow.
  auto row = [](const char* job, const char* number, char medium) {
    CmPapRow r{};
    char key[16];
    std::snprintf(key, sizeof key, "%2s%-10.10s", job, number);
    std::memcpy(&r, key, 12);
    r.medium = medium;
    return r;
  };
  // The rows go in out of key order, job 02 before job 01, so that the reads below show the order
  // of the key and not the order of writing.
  for (const CmPapRow& r : {row("02", "000002", 'P'), row("01", "000001", 'R'),
                           row("02", "000003", '\0')}) {
    ASSERT_GE(cm_pap_write('S', &r, "1"), 1);
  }
  CmPapRow got{};
  EXPECT_EQ(cm_pap_read('S', "01000001    ", 0, &got), 1);
  EXPECT_TRUE(got.medium == 'R');
  // The rows of job 02 in key order, then the end of the job.
  char position[32] = "02";
  // No row has the bare key "02". This read only sets the position ahead of the first row of job
  // 02, which cm_pap_next then returns, so its own result is not checked.
  fw::dbi_read(cm_pap_op_handle(name, 3, 0), fw::kReadDirect, position, 1, 0, nullptr, 0);
  EXPECT_EQ(cm_pap_next('S', "02", 0, &got), 1);
  EXPECT_EQ(std::string(got.letter_no, 6), "000002");
  EXPECT_EQ(cm_pap_next('S', "02", 0, &got), 1);
  EXPECT_EQ(std::string(got.letter_no, 6), "000003");
  EXPECT_EQ(cm_pap_next('S', "02", 0, &got), 0);
  // A rewrite of an unchanged row succeeds without change.
  CmPapRow same = row("01", "000001", 'R');
  EXPECT_EQ(cm_pap_write('S', &same, "2"), 1);
  cm_pap_op_handle(name, 2, 0);

  // The form follows from the two-digit job code; these four codes reach the four forms
  // print_letter0 to print_letter3.
  EXPECT_STREQ(cm_letter_form("00"), "print_letter0");
  EXPECT_STREQ(cm_letter_form("07"), "print_letter1");
  EXPECT_STREQ(cm_letter_form("13"), "print_letter2");
  EXPECT_STREQ(cm_letter_form("14"), "print_letter3");

  // An empty pap table: every job is passed over, no spool file is made,
  // and the table is dropped.
  const char* empty = "paptest2.t";
  ASSERT_EQ(cm_pap_create('S', empty), 0);
  // Directory entries are counted before and after the run, so files left in the spool directory
  // by earlier prints do not disturb the check.
  const auto before = std::distance(std::filesystem::directory_iterator(fw::spool_dir()),
                                    std::filesystem::directory_iterator{});
  // The result -1 means that the run went through, even with nothing printed. The calls at the end
  // of this test return 0 instead, because there is no table to run over.
  EXPECT_EQ(cm_letters_spool(empty, "S", -1), -1);
  // Jobs are numbered 0 to 14, in step with the two-digit job codes that go up to "14".
  for (int job = 0; job < 15; ++job) EXPECT_EQ(cm_letters_spool_count(job), 0);
  const auto after = std::distance(std::filesystem::directory_iterator(fw::spool_dir()),
                                   std::filesystem::directory_iterator{});
  EXPECT_EQ(after, before);
  const std::string path = bills_path("OPFILESDD", empty);
  EXPECT_EQ(fw::dbi_exists(path.c_str()), 0);
  // A blank name, or a table that does not exist, prints nothing.
  EXPECT_EQ(cm_letters_spool("", "S", -1), 0);
  EXPECT_EQ(cm_letters_spool("nosuch.t", "S", -1), 0);
}

// One bill of customer "C001" (currency `currency`) for order "ORD1",
// printed through a pap table; the text of the spool files it made.
class BillPrintFieldsTest : public BillsEngineTest {
 protected:
  // Switches for the run: the bills module with `more`.
  static void Run(const char* more) {
    Module(true, more);
    // The extension tables in use are fixed for a run, so the run has to end before changed
    // switches take effect.
    tptest::EndRun();
  }
  // Stores a customer as raw bytes. The base row is filled at fixed offsets: code at 0, name at
  // 20, currency at 652. Places in the extension block are looked up by field name, and a negative
  // offset stops the helper before it writes outside the block.
  static void Customer(const char* currency, const char* alt, const char* print_base,
                       const char* code = "C001") {
    std::vector<char> row(kCmSlCustRowLength, '\0');
    std::snprintf(row.data(), 9, "%s", code);
    std::snprintf(row.data() + 20, 34, "Customer One");
    std::snprintf(row.data() + 652, 4, "%s", currency);
    std::vector<char> ext(kCmSlCustExtLength, '\0');
    const int alt_at = fx_x_offset(18, "alt_currcode");
    const int base_at = fx_x_offset(18, "print_base_curr");
    const int cat_at = fx_x_offset(18, "payment_category");
    ASSERT_GE(alt_at, 0);
    ASSERT_GE(base_at, 0);
    ASSERT_GE(cat_at, 0);
    std::snprintf(ext.data() + alt_at, 4, "%s", alt);
    std::snprintf(ext.data() + base_at, 2, "%s", print_base);
    // The customer's category is PCAT and the order's is OCAT, so a printed payment column shows
    // which record it came from.
    std::snprintf(ext.data() + cat_at, 5, "PCAT");
    file_select_ext(18, -1, 0);
    ASSERT_EQ(file_writex(18, 4, -1, row.data(), ext.data(), 0, kCmSlCustRowLength,
                          kCmSlCustExtLength),
              1);
  }
  static void Order(const char* order_no = "ORD1") {
    std::vector<char> row(cmorderhead::kRowLength, '\0');
    std::snprintf(row.data(), 11, "%s", order_no);
    const FxDefinitionData* def = fx_definition_data(44);
    ASSERT_NE(def, nullptr);
    // The block is sized from the table's own definition, so it keeps in step when fields are
    // added to the extension.
    std::vector<char> ext(static_cast<size_t>(fx_x_size(*def)), '\0');
    const int cat_at = fx_x_offset(44, "payment_category");
    ASSERT_GE(cat_at, 0);
    std::snprintf(ext.data() + cat_at, 5, "OCAT");
    file_select_ext(44, -1, 0);
    ASSERT_EQ(file_writex(44, 4, -1, row.data(), ext.data(), 0, cmorderhead::kRowLength,
                          static_cast<int>(ext.size())),
              1);
  }
  // Stores one bill and closes the table again, so that the print run opens it for itself. The
  // number is padded to ten characters, so 7 becomes "000007    ". cust_doc joins the customer in
  // eight characters and the document in ten. The reference holds the order number through which a
  // bill of kind "I" finds its order.
  static void Bill(int number = 7, const char* customer = "C001", const char* order_no = "ORD1") {
    ASSERT_GE(cm_letters_handle(1, fw::kOpenUpdate), 0);
    CmLetter b{};
    CmLetterExt x{};
    std::snprintf(b.letter_no, sizeof b.letter_no, "%06d%4s", number, "");
    std::snprintf(b.cust_doc, sizeof b.cust_doc, "%-8.8s%-10.10s", customer, "INV77");
    std::snprintf(b.reference, sizeof b.reference, "%s", order_no);
    std::snprintf(b.series_no, sizeof b.series_no, "03");
    std::snprintf(b.due_date, sizeof b.due_date, "31/03/26");
    std::snprintf(b.status, sizeof b.status, "A");
    b.amount = 250;
    b.amount_copy = 250;
    ASSERT_EQ(cm_letter_write(&b, &x, "1"), 1);
    cm_letters_handle(2, 0);
  }
  // The legal-paper rows of the order, the customer and its operation code.
  static void Fiscal() {
    // The order's operation code is stored in two pieces, "5" at 64 and "12" at 66, which print
    // together as 512. SP and ROAD follow them on the same printed line.
    std::vector<char> order(static_cast<size_t>(lp_length(kLpOrderHeader)), '\0');
    std::snprintf(order.data(), 11, "ORD1");
    std::snprintf(order.data() + 64, 2, "5");
    std::snprintf(order.data() + 66, 3, "12");
    std::snprintf(order.data() + 69, 3, "SP");
    std::snprintf(order.data() + 230, 21, "ROAD");
    // lp_write reports a successful write with -1, unlike the bill and pap writes, which return 1.
    ASSERT_EQ(lp_write(4, 1, order.data(), kLpOrderHeader), -1);
    std::vector<char> cust(static_cast<size_t>(lp_length(kLpCustomer)), '\0');
    std::snprintf(cust.data(), 12, "C001");
    std::snprintf(cust.data() + 12, 19, "FED-0001");
    std::snprintf(cust.data() + 31, 21, "STATE-0002");
    ASSERT_EQ(lp_write(4, 1, cust.data(), kLpCustomer), -1);
    std::vector<char> op(static_cast<size_t>(lp_length(11)), '\0');
    // The key "512" is the order's "5" and "12" joined; the two texts of this row are found only
    // if both sides agree. The text at 80 prints ahead of the one at 4, as "Resale / Sale of
    // goods".
    std::snprintf(op.data(), 4, "512");
    std::snprintf(op.data() + 4, 76, "Sale of goods");
    std::snprintf(op.data() + 80, 76, "Resale");
    ASSERT_EQ(lp_write(4, 1, op.data(), 11), -1);
  }
  static void LegalPaper(const char* type) {
    ASSERT_EQ(fw::syskey_write("LEGALPAPER", type), 0);
    // The feature caches are emptied after the write, so that an answer kept from an earlier type
    // is not used for the next print.
    features_reset_caches();
  }
  // Prints the bill as kind `kind` (job 01) and returns what was spooled.
  static std::string Print(const char* kind, char medium = 'P', int number = 7,
                           const CmOrderHeaderSource* orders = nullptr) {
    // Files already in the spool directory are remembered, and whatever is there after the run but
    // not in this set counts as its output.
    std::set<std::string> before;
    for (const auto& e : std::filesystem::directory_iterator(fw::spool_dir())) {
      before.insert(e.path().string());
    }
    const char* name = "pap77.t";
    // Kinds beginning with R or B have a pap table of their own letter and the others share 'S'.
    // Kind "I" therefore uses an 'S' table, while cm_letters_spool below is still given "I".
    const char k = kind[0] == 'R' || kind[0] == 'B' ? kind[0] : 'S';
    EXPECT_EQ(cm_pap_create(k, name), 0);
    EXPECT_GE(cm_pap_handle(k, name, 1, fw::kOpenUpdate), 0);
    CmPapRow r{};
    char key[16];
    // Number 7 gives "01000007    ", the twelve key bytes of job 01. The row needs the same
    // padding as the bill's own number.
    std::snprintf(key, sizeof key, "01%06d    ", number);
    std::memcpy(&r, key, 12);
    r.medium = medium;
    EXPECT_EQ(cm_pap_write(k, &r, "1"), 1);
    // The table is closed before the run, which opens it by name and drops it at the end; that
    // lets the next call create the same name again.
    cm_pap_handle(k, name, 2, 0);
    // The result is -1 also when the bill itself is passed over for a missing order, so callers
    // judge by the returned text and the job's count.
    EXPECT_EQ(cm_letters_spool(name, kind, -1, orders), -1);
    std::string text;
    for (const auto& e : std::filesystem::directory_iterator(fw::spool_dir())) {
      if (before.count(e.path().string()) != 0) continue;
      std::ifstream in(e.path());
      std::stringstream s;
      s << in.rdbuf();
      text += s.str();
    }
    return text;
  }
  // Returns the text from the first place where `start` occurs to the end of that line, or an
  // empty string if it does not occur. If no line end follows, the rest of the text is taken.
  // Trailing blanks are dropped, so a line whose last fields are blank or undeclared compares
  // equal to its fixed part.
  static std::string Line(const std::string& text, const char* start) {
    const size_t at = text.find(start);
    if (at == std::string::npos) return "";
    std::string line = text.substr(at, text.find('\n', at) - at);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  }
};

TEST_P(BillPrintFieldsTest, CurrencyFieldsFollowTheNewerCurrencyTables) {
  // The base currency differs from the customer's USD and EUR, so GBP in the output can only come
  // from this key.
  ASSERT_EQ(fw::syskey_write("BASECURR", "GBP"), 0);
  struct Case {
    const char* more;
    const char* currency;
    const char* alt;
    const char* print_base;
    const char* line;
  };
  const Case cases[] = {
      {"DA0659", "USD", "EUR", "Y", "Currency USD EUR"},
      // A blank currency prints the base currency only when the customer asks.
      {"DA0659", "", "EUR", "Y", "Currency GBP EUR"},
      {"DA0659", "", "EUR", "N", "Currency     EUR"},
      // Without the newer tables neither field is declared.
      {"", "USD", "EUR", "Y", "Currency"},
  };
  int number = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.more) + "/" + c.currency + "/" + c.print_base);
    // A customer and bill of its own per case.
    ++number;
    char customer[16];
    std::snprintf(customer, sizeof customer, "C%03d", number);
    // The customer is stored with the newer tables in use in every case, and only then are the
    // case's own switches set. In the last case USD and EUR are thus on file and still not
    // printed.
    Run("DA0659");
    Customer(c.currency, c.alt, c.print_base, customer);
    Bill(number, customer);
    Run(c.more);
    const std::string text = Print("S", 'P', number);
    // The code prints in eight characters followed by a blank, which gives five blanks after a
    // four-character code such as C011.
    EXPECT_NE(text.find(std::string("Customer ") + customer + "     Customer One"),
              std::string::npos)
        << text;
    EXPECT_EQ(Line(text, "Currency"), c.line) << text;
  }
}

TEST_P(BillPrintFieldsTest, FiscalFieldsOfTheLegalPaperTypes) {
  Run("DA0659");
  Customer("USD", "", "N");
  Order();
  Bill();
  LegalPaper("INVOICE");
  Fiscal();
  struct Case {
    const char* legal_paper;
    const char* kind;
    const char* series;
    const char* ids;
  };
  // The line starts have fixed columns: a blank value keeps its width, so the blanks between the
  // labels are part of what is checked.
  const Case cases[] = {
      // A bill for an order: the order's, the customer's and the operation's
      // fiscal values, and both payment methods.
      {"INVOICE", "I",
       "Series 03   Payment PCAT OCAT  Operation 512 SP ROAD",
       "Tax ids FED-0001 / STATE-0002  Resale / Sale of goods"},
      {"COMMERCIAL", "I",
       "Series 03   Payment PCAT OCAT  Operation 512 SP ROAD",
       "Tax ids FED-0001 / STATE-0002  Resale / Sale of goods"},
      // Any other kind: only the bill's and the customer's own values.
      {"INVOICE", "S", "Series 03   Payment PCAT       Operation", "Tax ids  /    /"},
      // No legal-paper type: no fiscal field is declared.
      {"", "I", "Series      Payment            Operation", "Tax ids  /    /"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.legal_paper) + "/" + c.kind);
    LegalPaper(c.legal_paper);
    const std::string text = Print(c.kind);
    EXPECT_NE(text.find("Bill 000007"), std::string::npos) << text;
    EXPECT_EQ(Line(text, "Series"), c.series) << text;
    EXPECT_EQ(Line(text, "Tax ids"), c.ids) << text;
    // The bill stays for the next case.
    ASSERT_GE(cm_letters_handle(1, fw::kOpenRead), 0);
    CmLetter b{};
    EXPECT_EQ(cm_letter_read("000007", 1, 0, &b, nullptr), 1);
    cm_letters_handle(2, 0);
  }
  // The type goes back to blank through the helper, which also empties the feature caches again.
  LegalPaper("");
}

TEST_P(BillPrintFieldsTest, ABillForAMissingOrderIsNotPrinted) {
  int number = 20;
  // The rule is checked in both variants of the bills table, with a customer, bill and order for
  // each pass.
  for (bool module : {true, false}) {
    SCOPED_TRACE(module ? "bills module" : "sales ledger");
    Module(module);
    tptest::EndRun();
    ++number;
    char customer[16];
    std::snprintf(customer, sizeof customer, "C%03d", number);
    // Each pass has its own order number; otherwise the order stored at the end of the first pass
    // would be found in the second, and no order would be missing.
    const char* order_no = module ? "ORDM" : "ORDS";
    Customer("", "", "N", customer);
    Bill(number, customer, order_no);
    // Adding 1000000 and cutting off the first digit pads with zeros: 21 becomes 1000021 and then
    // "000021".
    const std::string bill = "Bill " + std::to_string(1000000 + number).substr(1);
    // The order is not stored yet, so this print leaves the bill out. Once Order has run, the same
    // bill prints, which shows that the order alone made the difference.
    EXPECT_EQ(Print("I", 'P', number).find(bill), std::string::npos);
    EXPECT_EQ(cm_letters_spool_count(1), 0);
    Order(order_no);
    const std::string text = Print("I", 'R', number);
    EXPECT_NE(text.find(bill), std::string::npos) << text;
    EXPECT_EQ(cm_letters_spool_count(1), 1);
    // A bill of magnetic tape shows its indicator.
    EXPECT_NE(text.find("\nR\n"), std::string::npos) << text;
  }
}

TEST(BillPrintFieldNumbers, FieldsLeftOutCloseUp) {
  struct Case {
    bool currencies, charges, legal_paper;
    char medium;
    int count;
  };
  // The counts add up. From 32 fields, the currencies add 2, the legal paper adds 11, and charges
  // together with medium 'R' add 2, so everything at once gives 32 + 2 + 11 + 2 = 47.
  const Case cases[] = {{false, false, false, 'P', 32}, {true, false, false, 'P', 34},
                        {false, true, false, 'R', 34},  {false, false, true, 'P', 43},
                        {true, true, true, 'R', 47}};
  for (const Case& c : cases) {
    CmLetterValues v;
    v.currencies = c.currencies;
    v.show_charges = c.charges;
    v.legal_paper = c.legal_paper;
    v.medium = c.medium;
    EXPECT_EQ(cm_letter_fields(v), c.count)
        << c.currencies << c.charges << c.legal_paper << c.medium;
  }
  // The fields declared in the loop are unbound here, so that none of them stays bound for a later
  // print once the values are gone.
  fw::print_unbind_fields();
}

TEST_P(BillPrintFieldsTest, ABillOfAnOrderWithoutTheBillsModuleShowsTheOrdersCharges) {
  Module(false);
  tptest::EndRun();
  ASSERT_EQ(fw::syskey_write("CMCHARGE", "YES"), 0);
  Customer("", "", "N");
  Order();
  Bill();
  LegalPaper("INVOICE");
  char flag = ' ';
  std::vector<std::string> asked;
  // Stands in for the order system. It notes each order number asked for, and it captures `flag`
  // by reference, so the loop below changes the answer without building a new source.
  const CmOrderHeaderSource orders = [&](const std::string& order_no, CmOrderHeader* header) {
    asked.push_back(order_no);
    header->charges_flag = flag;
    header->pay_method = "TR";
    return true;
  };
  struct Case {
    char flag;
    const char* shown;
  };
  const Case cases[] = {{'I', "Charges included"}, {'E', "Charges excluded"}, {' ', ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.flag));
    flag = c.flag;
    const std::string text = Print("I", 'P', 7, &orders);
    // TR stands in the second payment column, where the order's category prints with the bills
    // module. The first column is blank, and so is the operation, since no fiscal rows are stored
    // in this test.
    EXPECT_EQ(Line(text, "Series"), "Series 03   Payment      TR    Operation") << text;
    // Both texts are looked for in every case, so a wrong one printed beside the right one fails
    // too. With a blank flag neither may appear.
    for (const char* charges : {"Charges included", "Charges excluded"}) {
      EXPECT_EQ(text.find(charges) != std::string::npos, std::string(charges) == c.shown)
          << text;
    }
  }
  // The order is asked for once per print: three prints, three entries.
  EXPECT_EQ(asked, std::vector<std::string>(3, "ORD1"));
  // Without the order's fields both stay blank; a bill of an invoice does
  // not ask for them.
  std::string text = Print("I", 'P', 7);
  EXPECT_EQ(Line(text, "Series"), "Series 03   Payment            Operation") << text;
  EXPECT_EQ(text.find("Charges "), std::string::npos) << text;
  text = Print("S", 'P', 7, &orders);
  // Kind "S" was given the source as well, yet the count stays at three, so it is the kind that
  // decides whether the order is asked for.
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(Line(text, "Series"), "Series 03   Payment            Operation") << text;
  // With the bills module the order's fields are not asked for.
  Module(true);
  tptest::EndRun();
  // Bill 7 was stored in the other table variant, so a bill has to be written again after the
  // switch.
  Bill(8);
  text = Print("I", 'P', 8, &orders);
  EXPECT_NE(text.find("Bill 000008"), std::string::npos) << text;
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(text.find("Charges "), std::string::npos) << text;
  LegalPaper("");
}

// Each TEST_P of this fixture runs once per database engine; a new fixture needs a line like this
// for its tests to run.
INSTANTIATE_TEST_SUITE_P(Engines, BillPrintFieldsTest, tptest::AllEngines(),
                         tptest::EngineParamName);

INSTANTIATE_TEST_SUITE_P(Engines, BillPrintTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
