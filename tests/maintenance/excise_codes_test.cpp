// Use and excise codes, tax forms, excise amounts, the tax report tables and
// the discount window, on both engines.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "foundation/scripted_keys.h"
#include "framework/browse_db.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "maintenance/disc_display.h"
#include "maintenance/excise.h"
#include "maintenance/use_codes.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

class ExciseTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    // The date is fixed before the base SetUp, so whatever reads it during set-up already sees the
    // same day.
    setenv("TALLYPORT_TODAY", "14/12/2026", 1);
    tptest::EngineTest::SetUp();
    if (IsSkipped()) return;
    fw::set_unattended(false);
    fw::use_db_browse_source();
    // The description functions answer a repeated code from a cache, so each test starts with a
    // reset and not with what an earlier test asked for.
    use_codes_reset();
    *fw::Geterrcode() = 0;
  }
  void TearDown() override {
    if (!IsSkipped()) {
      // The window is closed while the run and the screen still exist; a skipped test never got
      // that far and leaves out both steps.
      disc_display_close();
      tptest::EndRun();
    }
    fw::reset_screen();
    tptest::EngineTest::TearDown();
    unsetenv("TALLYPORT_TODAY");
  }
  void Load(const std::string& table, const std::string& csv) {
    const std::string file = company().dir() + "/load.csv";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before load_csv opens it. The first line of the text names the columns; the rows are
    // added to those the table already holds.
    std::ofstream(file) << csv;
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file, nullptr, &error)) << error;
  }
  // The two matrix tables join an item type and an account type to a code: DISC with ACCT gives
  // E10, ITEM with CUST gives U1. SUPP has no matrix row, which the failing lookup relies on. NR
  // has rate 12 and its no-rate flag set, so a result of 0 must come from the flag.
  void LoadTypes() {
    Load("ceusetyp.m",
         "class,type_code,descr\nA,CUST,Customer use\nA,SUPP,Supplier use\nI,ITEM,Item use\n"
         "I,SERV,Service use\n");
    Load("ceextyp.m", "class,type_code,descr\nA,ACCT,Account excise\nI,DISC,Discount item\n");
    Load("ceexcod.m",
         "code,descr,no_rate,rate\nE10,Ten per cent,N,10\nE05,Five,N,5\nNR,No rate,Y,12\n");
    Load("ceexmat.m", "item_type,account_type,descr,excise_code\nDISC,ACCT,Discount,E10\n");
    Load("ceusecod.m", "code,descr\nU1,Use one\n");
    Load("ceusemat.m", "item_type,account_type,descr,use_code\nITEM,CUST,Item to cust,U1\n");
  }
};

TEST_P(ExciseTest, KeysAreBuiltAndSplitByTheirWidths) {
  char key[40];
  // The code part is ten characters wide, so "CODE12345678" loses its last two; the class letter
  // stands in front.
  EXPECT_STREQ(use_type_key(key, 'A', "CODE12345678"), "ACODE123456");
  // Inner parts are blank-padded to their width, here ten, while the last part is left unpadded.
  EXPECT_STREQ(use_matrix_key(key, "IT", "AC"), "IT        AC");
  EXPECT_STREQ(tax_form_key(key, "S", "FORM", "I"), "SFORM      I");
  EXPECT_STREQ(form_group_key(key, "L", "GRP", "FORM", "X"), "LGRPFORM      X");
  // After the letter the parts A, B and C take 10, 8 and 10 characters; a change of one width
  // moves all that follows.
  EXPECT_STREQ(letter_key(key, 'Z', "A", "B", "C", "D"), "ZA         B       C         D");
  char a[12], b[12], c[12], d[12];
  // Splitting cuts at the same widths and strips the padding, including blanks after the last
  // part.
  use_matrix_key_split("IT        AC  ", a, b);
  EXPECT_STREQ(a, "IT");
  EXPECT_STREQ(b, "AC");
  tax_form_key_split("SFORM      I", a, b, c);
  EXPECT_STREQ(a, "S");
  EXPECT_STREQ(b, "FORM");
  EXPECT_STREQ(c, "I");
  letter_key_split("ZA         B       C         D", a, b, c, d);
  EXPECT_STREQ(a, "A");
  EXPECT_STREQ(b, "B");
  EXPECT_STREQ(c, "C");
  EXPECT_STREQ(d, "D");
}

TEST_P(ExciseTest, TypeBrowseListsTheRowsOfItsClass) {
  LoadTypes();
  const int h = file_handle(usecode::kUseTypeTable, 1);
  ASSERT_GE(h, 0);
  struct Case {
    char cls;
    std::vector<std::string> keys;
    int result;
    const char* code;
    const char* shown;
    const char* hidden;
  };
  const Case cases[] = {
      {'X', {"<F9>"}, 1, "ITEM", "Service use", "Customer use"},  // any class but 'A': 'I'
      {'A', {"<DOWN>", "<F9>"}, 1, "SUPP", "Customer use", "Item use"},
      {'A', {"<F1>"}, 0, "", "Customer use", "Item use"},
  };
  for (const Case& c : cases) {
    tptest::ScriptedKeys keys(c.keys);
    // The code starts empty, so the highlight begins on the first row of the class: F9 alone takes
    // ITEM, one step down from CUST takes SUPP, and F1 must leave the buffer empty.
    char code[11] = {};
    EXPECT_EQ(use_type_browse(h, code, c.cls), c.result);
    EXPECT_STREQ(code, c.code);
    EXPECT_TRUE(keys.Shows(c.shown)) << keys.Transcript();
    EXPECT_FALSE(keys.Shows(c.hidden)) << keys.Transcript();
  }
}

TEST_P(ExciseTest, TaxFormBrowseStartsAtThePaddedNameAndSplitsTheChoice) {
  Load("ceforms.m",
       "ledger_ind,form_name,issue_collect,descr\nS,ABC,I,First form\nS,ABCDEF,C,Second form\n"
       "S,AB,I,Before\n");
  const int h = file_handle(usecode::kTaxFormTable, 1);
  tptest::ScriptedKeys keys({"<F9>"});
  // The name is padded before the search: "ABC" with blanks sorts after "AB" and before "ABCDEF",
  // so F9 at once takes the exact name. The issue letter starts empty and is filled from the
  // chosen key.
  char ledger[2] = "S", form[11] = "ABC", issue[2] = "";
  EXPECT_EQ(tax_form_browse(h, ledger, form, issue), 1);
  EXPECT_STREQ(form, "ABC");
  EXPECT_STREQ(issue, "I");
  EXPECT_STREQ(ledger, "S");
  // The list starts at "SABC       " and the name column is right-aligned.
  EXPECT_TRUE(keys.Shows("|> ABC          S            I             First form"))
      << keys.Transcript();
}

TEST_P(ExciseTest, ExistenceChecksAndBlankCodes) {
  LoadTypes();
  // The third argument asks for a message on failure, the fourth allows a blank code. With both 0
  // a missing code returns 0 quietly, and no scripted key is needed.
  EXPECT_EQ(use_type_check('A', "CUST", 0, 0), 1);
  EXPECT_EQ(use_type_check('I', "CUST", 0, 0), 0);
  EXPECT_EQ(excise_type_check('I', "DISC", 0, 0), 1);
  EXPECT_EQ(use_code_check("U1", 0, 0), 1);
  EXPECT_EQ(excise_code_check("E99", 0, 0), 0);
  char row[usecode::kExciseRowLength] = {};
  EXPECT_EQ(excise_code_fetch("E05", row, 0, 0), 1);
  EXPECT_STREQ(row + usecode::kExciseDesc, "Five");
  // Blank and allowed: -1 without a read (no table is needed).
  EXPECT_EQ(use_type_check('A', "   ", 1, -1), -1);
  EXPECT_EQ(excise_code_check("", 1, 1), -1);
  // Blank, not allowed, reported.
  {
    tptest::ScriptedKeys keys({"<RETURN>"});
    EXPECT_EQ(use_type_check('A', "", 1, 0), 0);
    EXPECT_TRUE(keys.Shows("The use type must not be blank")) << keys.Transcript();
  }
  // Missing, reported.
  {
    tptest::ScriptedKeys keys({"<RETURN>"});
    EXPECT_EQ(use_type_check('A', "NONE", 1, 0), 0);
    // The message names the whole key, class letter and code together, hence "ANONE" for the code
    // NONE.
    EXPECT_TRUE(keys.Shows("The use type ANONE cannot be found")) << keys.Transcript();
  }
}

TEST_P(ExciseTest, MatrixLookupsAndCachedDescriptions) {
  LoadTypes();
  char result[11] = "KEEP";
  // The account type comes before the item type in the call, the reverse of the matrix key. A
  // failed lookup leaves the caller's buffer as it was.
  EXPECT_EQ(use_code_for(result, "SUPP", "ITEM"), 0);
  EXPECT_STREQ(result, "KEEP");
  EXPECT_EQ(use_code_for(result, "CUST", "ITEM"), 1);
  EXPECT_STREQ(result, "U1");
  char exc[4] = {};
  EXPECT_EQ(excise_code_for(exc, "ACCT", "DISC"), 1);
  EXPECT_STREQ(exc, "E10");
  EXPECT_STREQ(excise_code_desc("E10"), "Ten per cent");
  // A miss is remembered too, with an empty description, and that is what the next steps depend
  // on.
  EXPECT_STREQ(excise_code_desc("E77"), "");
  // The missing code is added now; the second ask of the same code is
  // answered from the cache, without a read.
  Load("ceexcod.m", "code,descr,no_rate,rate\nE77,Seventy-seven,N,77\n");
  EXPECT_STREQ(excise_code_desc("E77"), "");
  // Asking for another code replaces the remembered one, so the following request for E77 reads
  // the table again and finds the new row.
  EXPECT_STREQ(excise_code_desc("E05"), "Five");
  EXPECT_STREQ(excise_code_desc("E77"), "Seventy-seven");
  EXPECT_STREQ(use_code_desc("U1"), "Use one");
}

TEST_P(ExciseTest, ExciseAmountsOfALine) {
  LoadTypes();
  struct Case {
    char inclusive, exempt;
    double line_amount;  // excise_amount
    double stored;       // excise_line_amount with the group's own rate 10
  };
  // The amount is 110 at 10 per cent. Inclusive takes the excise out of it, 110 * 10 / 110 = 10;
  // otherwise it is added on top, 110 * 10 / 100 = 11. A small 'y' counts as inclusive in both
  // functions, but as exempt just in excise_line_amount, so the last case gives 11 and 0.
  const Case cases[] = {
      {'Y', 'N', 10.00, 10.00}, {'N', 'N', 11.00, 11.00}, {'Y', 'Y', 0, 0},
      {'y', 'N', 10.00, 10.00}, {'N', 'y', 11.00, 0},
  };
  for (const Case& c : cases) {
    ExciseLine line{};
    std::memcpy(line.excise.code, "E10", 4);
    line.excise.inclusive = c.inclusive;
    line.excise.exempt = c.exempt;
    line.excise.rate = 10;
    EXPECT_DOUBLE_EQ(excise_amount(110, &line, 2), c.line_amount) << c.inclusive << c.exempt;
    EXPECT_DOUBLE_EQ(excise_line_amount(&line, 110, 2), c.stored) << c.inclusive << c.exempt;
    // excise_line_amount also stores its result in the line, unlike excise_amount, whose result is
    // checked by its return value alone.
    EXPECT_DOUBLE_EQ(line.excise.amount, c.stored);
    ExciseShort s{};
    s.excise = line.excise;
    EXPECT_DOUBLE_EQ(excise_amount_short(110, &s, 2), c.line_amount);
  }
  EXPECT_DOUBLE_EQ(excise_rate("E05"), 5);
  EXPECT_DOUBLE_EQ(excise_rate("ZZZ"), 0);
  EXPECT_DOUBLE_EQ(excise_rate(""), 0);
  // The divisor comes first: 10 / 3 is rounded up to 4. A divisor of 0 gives 0 instead of a
  // division by zero, and an exact quotient stays as it is.
  EXPECT_EQ(ceil_div(3, 10), 4);
  EXPECT_EQ(ceil_div(0, 10), 0);
  EXPECT_EQ(ceil_div(5, 10), 2);
}

TEST_P(ExciseTest, DiscountExciseFollowsOpdiscexcAndTheMatrix) {
  LoadTypes();
  char party[32] = {};
  // The account type is read from the party row at offset 6, behind six filler characters; the
  // zeroed array ends the text.
  std::memcpy(party, "xxxxxxACCT", 10);
  ExciseOrder order{50};
  double total = 200, tax = 20;
  // OPDISCEXC missing or empty: rate 0, nothing changes.
  EXPECT_DOUBLE_EQ(discount_excise_rate("ACCT"), 0);
  discount_excise_split(&order, &total, &tax, 2, party);
  EXPECT_DOUBLE_EQ(total, 200);
  EXPECT_DOUBLE_EQ(tax, 20);
  ASSERT_EQ(fw::syskey_write("OPDISCEXC", "DISC"), 0);
  EXPECT_DOUBLE_EQ(discount_excise_rate("ACCT"), 10);
  EXPECT_DOUBLE_EQ(discount_excise_rate("NOPE"), 0);  // type fails its check
  // The rate of 10 per cent on the order's 50 is 5, which is added to both figures: tax 20 becomes
  // 25 and total 200 becomes 205.
  discount_excise_split(&order, &total, &tax, 2, party);
  EXPECT_DOUBLE_EQ(tax, 25);
  EXPECT_DOUBLE_EQ(total, 205);
  // The code's no-rate flag stops it.
  Load("ceexmat.m", "item_type,account_type,descr,excise_code\nDISC,ACC2,No rate,NR\n");
  // ACC2 must exist as an account type; otherwise the type check would already give 0 and the
  // no-rate flag would go untested.
  Load("ceextyp.m", "class,type_code,descr\nA,ACC2,Second\n");
  EXPECT_DOUBLE_EQ(discount_excise_rate("ACC2"), 0);
  // The party is still ACCT, whose rate of 10 added 5 above, so the unchanged tax shows that
  // OPSPLITVAT set to "YES" switches the split off.
  ASSERT_EQ(fw::syskey_write("OPSPLITVAT", "YES"), 0);
  discount_excise_split(&order, &total, &tax, 2, party);
  EXPECT_DOUBLE_EQ(tax, 25);
}

TEST_P(ExciseTest, TotalsTablesTakeFreeSlotsAndAFifthCodeAddsIntoSlotOne) {
  ExciseTotal t[kTotalSlots];
  excise_totals_clear(t);
  excise_totals_add(t, "E1", 10, 1.5, 1);
  excise_totals_add(t, "E2", 20, 2.5, 2);
  // A code already in the table adds to both sums, 10 + 5 and 1 + 1, but keeps the value of its
  // first entry: 1.5 stays and 9.9 is dropped.
  excise_totals_add(t, "E1", 5, 9.9, 1);
  EXPECT_STREQ(t[0].code, "E1");
  EXPECT_DOUBLE_EQ(t[0].value, 1.5);
  EXPECT_DOUBLE_EQ(t[0].sum_a, 15);
  EXPECT_DOUBLE_EQ(t[0].sum_b, 2);
  excise_totals_add(t, "E3", 1, 0, 0);
  excise_totals_add(t, "E4", 1, 0, 0);
  // E1 to E4 fill the slots, so the 100 of E5 goes into slot one, 15 + 100 = 115, under the code
  // E1.
  excise_totals_add(t, "E5", 100, 0, 0);
  EXPECT_STREQ(t[0].code, "E1");
  EXPECT_DOUBLE_EQ(t[0].sum_a, 115);
  UseTotal u[kTotalSlots];
  use_totals_clear(u);
  use_totals_add(u, "U1", 2);
  use_totals_add(u, "U1", 3);
  EXPECT_STREQ(u[0].code, "U1");
  EXPECT_EQ(u[0].count, 5);
  // A '}' as the first character of the code marks a free slot; the clear functions must run
  // before anything is added.
  EXPECT_EQ(u[1].code[0], '}');
}

TEST_P(ExciseTest, TaxReportKeysHeadersAndDetails) {
  char row[kTaxDetailRowLength] = {};
  ASSERT_EQ(tax_report_next_key(row, "INV", "DOC1"), 1);
  // The key is the type in 4 characters, the document in 10 and a three-digit line number; a
  // document without lines starts at 001.
  EXPECT_STREQ(row, "INV DOC1      001");
  ExciseLine line{};
  std::memcpy(line.wh_product, "01PRODUCT", 10);
  std::memcpy(line.vat_code, "S1", 3);
  line.tax_included = 'N';
  line.vat_amount = 20;
  line.vat_rate = 20;
  line.net_amount = 100;
  ExciseShort exc{};
  std::memcpy(exc.reference, "REF", 4);
  std::memcpy(exc.excise.code, "E10", 4);
  exc.excise.inclusive = 'N';
  exc.excise.amount = 10;
  exc.excise.rate = 10;
  ASSERT_EQ(tax_report_detail_write("INV", "DOC1", &line, &exc, "ABC", "XYZ", 2, 2), 1);
  ASSERT_EQ(tax_report_detail_write("INV", "DOC1", &line, &exc, "ABC", "XYZ", 0, 2), 1);
  // DOC2 follows directly behind DOC1's lines in the table, so the search for DOC1's last number
  // must stop short of it and still give 003.
  ASSERT_EQ(tax_report_detail_write("INV", "DOC2", &line, &exc, "ABC", "XYZ", 0, 2), 1);
  ASSERT_EQ(tax_report_next_key(row, "INV", "DOC1"), 1);
  EXPECT_STREQ(row, "INV DOC1      003");
  ASSERT_EQ(tax_report_next_key(row, "INV", "DOC0"), 1);
  EXPECT_STREQ(row, "INV DOC0      001");
  char key[32] = "INV DOC1      001";
  char got[kTaxDetailRowLength] = {};
  ASSERT_EQ(file_read(kTaxDetailTable, 1, 'D', 1, key, 0, got, 0), 1);
  EXPECT_STREQ(got + 18, "01PRODUCT             ");
  // The field holds two characters, so "XYZ" is cut.
  EXPECT_STREQ(got + 75, "XY");
  double v = 0;
  // The figures lie in the byte row at offsets that are not multiples of eight, so they are copied
  // out and not read through a double pointer.
  std::memcpy(&v, got + 98, 8);
  EXPECT_DOUBLE_EQ(v, 10);  // VAT 20 divided by the rate 2
  std::memcpy(&v, got + 106, 8);
  EXPECT_DOUBLE_EQ(v, 5);

  ASSERT_EQ(tax_report_head_write(12.5, "INV", "DOC1", "FIRST", "SECOND"), 1);
  // A second header for the same document replaces the first, as the text and the amount read back
  // below show.
  ASSERT_EQ(tax_report_head_write(15, "INV", "DOC1", "FIRST2", "SECOND2"), 1);
  char hkey[32] = "INV DOC1";
  char head[kTaxHeadRowLength] = {};
  ASSERT_EQ(file_read(kTaxHeadTable, 1, 'D', 1, hkey, 0, head, 0), 1);
  EXPECT_STREQ(head + 15, "FIRST2");
  std::memcpy(&v, head + 33, 8);
  EXPECT_DOUBLE_EQ(v, 15);
}

TEST_P(ExciseTest, TaxReportRefusesAThousandthLine) {
  std::string csv = "line_key,wh_product\n";
  // 999 is the highest number that fits the three digits of the key, so the next key is refused,
  // the caller's row stays untouched and the detail write fails as well.
  csv += "INV DOC9      999,01X\n";
  Load("cetaxrpd.m", csv);
  char row[kTaxDetailRowLength] = "unchanged";
  EXPECT_EQ(tax_report_next_key(row, "INV", "DOC9"), 0);
  EXPECT_STREQ(row, "unchanged");
  ExciseLine line{};
  ExciseShort exc{};
  EXPECT_EQ(tax_report_detail_write("INV", "DOC9", &line, &exc, "", "", 1, 2), 0);
}

TEST_P(ExciseTest, TaxFormFillFormatsTheGridAndUseCodes) {
  ExciseTotal t[kTotalSlots];
  excise_totals_clear(t);
  excise_totals_add(t, "E1", 10, 1.5, 1);
  UseTotal u[kTotalSlots];
  use_totals_clear(u);
  use_totals_add(u, "U1", 2);
  TaxFormPrint p{};
  const char* texts[6] = {"a", "b", "c", "d", "e", "f"};
  tax_form_fill(&p, t, u, 12.345, 7, "%.2f", "", nullptr, texts, "");
  // The grid rows are the value, the first sum and the second sum, in that order, with one column
  // for each slot; this differs from the argument order of excise_totals_add, where the first sum
  // leads.
  EXPECT_STREQ(p.grid[0][0], "1.50");
  EXPECT_STREQ(p.grid[1][0], "10.00");
  EXPECT_STREQ(p.grid[2][0], "1.00");
  EXPECT_STREQ(p.amount_a, "12.35");
  EXPECT_STREQ(p.amount_b, "7.00");
  EXPECT_STREQ(p.use_codes[0], "U1");
  EXPECT_STREQ(p.use_counts[0], "2");
  EXPECT_STREQ(p.texts[5], "f");
  EXPECT_STREQ(p.words[0], "");
}

// A discount row with `n` breaks 10, 20, ... and discounts 1, 2, ...
std::string DiscountRow(char type, int n) {
  std::string row(165, '\0');
  row[18] = type;
  // Breaks begin at byte 42 and discounts at 98, eight bytes each, which leaves room for seven; a
  // larger n would write breaks over the discounts.
  for (int i = 0; i < n; ++i) {
    const double brk = 10.0 * (i + 1), disc = 1.0 + i;
    std::memcpy(&row[42 + 8 * i], &brk, 8);
    std::memcpy(&row[98 + 8 * i], &disc, 8);
  }
  std::memcpy(&row[154], "BOX", 3);
  return row;
}

// The screen lines of the discount window's rows (9 to 17), right-trimmed
// and without the frame.
std::vector<std::string> WindowRows() {
  std::vector<std::string> out;
  const auto lines = fw::screen_lines();
  for (int r = 8; r < 17 && r < static_cast<int>(lines.size()); ++r) {
    // Text left of column 38 lies outside the window. A shorter line gives an empty entry, which
    // is still added, so an index always means the same screen row.
    std::string s = lines[r].size() > 38 ? lines[r].substr(38) : "";
    if (!s.empty() && s.back() == '|') s.pop_back();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    out.push_back(s);
  }
  return out;
}

std::string Trim(const std::string& s) {
  // The pointer marks and frame bars are stripped along with the blanks, so a row's text compares
  // equal whether or not the pointer is on it.
  size_t a = s.find_first_not_of(" >|"), b = s.find_last_not_of(" <|");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

TEST_P(ExciseTest, DiscountWindowShowsBreaksAndThePointer) {
  tptest::ScriptedKeys keys({});
  // Basis 9: line value 1; rate 1 "*": unchanged.
  const std::string one = DiscountRow('1', 1);
  disc_display_setup(one.data(), 9, 1, "*", 2, 2);
  EXPECT_EQ(disc_display_count(), 1);
  disc_display_show(5, 0, 0, 0, 0);
  ASSERT_TRUE(disc_display_open());
  auto rows = WindowRows();
  EXPECT_EQ(Trim(rows[0]), "No discount") << rows[0];
  EXPECT_NE(rows[0].find('>'), std::string::npos);  // nothing reached: pointer here
  EXPECT_NE(rows[1].find("10.00"), std::string::npos);
  EXPECT_NE(rows[1].find("-1"), std::string::npos);
  EXPECT_EQ(Trim(rows[2]), "Maximum discount");
  EXPECT_EQ(rows[1].find('>'), std::string::npos);
  // A value equal to the break reaches it, and then every break is reached.
  disc_display_show(10, 0, 0, 0, 0);
  rows = WindowRows();
  EXPECT_NE(rows[1].find('>'), std::string::npos) << rows[1];
  EXPECT_EQ(rows[0].find('>'), std::string::npos);
  // A value of 0 drops the "no discount" row in front.
  disc_display_show(0, 0, 0, 0, 0);
  rows = WindowRows();
  EXPECT_NE(rows[0].find("10.00"), std::string::npos) << rows[0];
  EXPECT_EQ(Trim(rows[1]), "Maximum discount");
  // Type '3': prices at the given precision; others "%-20.5g" of -discount.
  const std::string sp = DiscountRow('3', 2);
  disc_display_close();  // the headings are put when the window opens
  disc_display_setup(sp.data(), 9, 1, "*", 2, 3);
  disc_display_show(15, 0, 0, 0, 0);
  rows = WindowRows();
  EXPECT_NE(rows[1].find("1.000"), std::string::npos) << rows[1];
  EXPECT_NE(fw::screen_lines()[4].find("Special price"), std::string::npos);
  // A type without a table closes the window.
  const std::string none = DiscountRow('4', 2);
  // Type '4' gives a count of 0 even though the row holds two breaks, and the next show call then
  // closes the window that was open.
  disc_display_setup(none.data(), 9, 1, "*", 2, 2);
  EXPECT_EQ(disc_display_count(), 0);
  disc_display_show(15, 0, 0, 0, 0);
  EXPECT_FALSE(disc_display_open());
}

TEST_P(ExciseTest, SevenBreaksScrollToKeepTheReachedOneVisible) {
  tptest::ScriptedKeys keys({});
  const std::string seven = DiscountRow('1', 7);
  disc_display_setup(seven.data(), 9, 1, "*", 2, 2);
  // The window has seven rows: nine rows of text do not fit.
  struct Case {
    double value;
    const char* top;      // the first row's text
    int pointer_row;      // where the reached break shows
    const char* reached;  // its break
  };
  // Unscrolled, "No discount" is row 0 and break 40 is row 4. Break 50 would be row 5 and is
  // brought back to 4 by one scroll. For 70, row 7, the scroll stops at 9 - 7 = 2, so it shows in
  // row 5 under a top row of 20.00.
  const Case cases[] = {
      {40, "No discount", 4, "40.00"},  // before the roll position: no scrolling
      {50, "10.00", 4, "50.00"},        // scrolls by one
      {70, "20.00", 5, "70.00"},        // scrolls to the end: the last row is the maximum
  };
  for (const Case& c : cases) {
    disc_display_show(c.value, 0, 0, 0, 0);
    const auto rows = WindowRows();
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_NE(rows[0].find(c.top), std::string::npos) << c.value << ": " << rows[0];
    EXPECT_NE(rows[c.pointer_row].find('>'), std::string::npos) << c.value;
    EXPECT_NE(rows[c.pointer_row].find(c.reached), std::string::npos) << c.value;
  }
  // This relies on the case of 70 being the last one shown, which leaves the list scrolled to its
  // end.
  EXPECT_EQ(Trim(WindowRows()[6]), "Maximum discount");
  disc_display_close();
  EXPECT_FALSE(disc_display_open());
}

TEST_P(ExciseTest, UserCodeIsEightCharacters) {
  setenv("TALLYPORT_USER", "averylongname", 1);
  EXPECT_EQ(std::strlen(user_id8()), 8u);
  EXPECT_EQ(std::string(user_id8()), "averylon");
  // The variable belongs to the whole process and would otherwise carry over into the tests that
  // run after this one.
  unsetenv("TALLYPORT_USER");
}

INSTANTIATE_TEST_SUITE_P(Engines, ExciseTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
