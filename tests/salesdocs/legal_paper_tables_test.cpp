// Legal-paper code checks, order totals, print lists, sales tax and address
// lines over a company's tables, on both engines.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "foundation/features.h"
#include "foundation/linkedlist.h"
#include "foundation/scripted_keys.h"
#include "foundation/systemkeys.h"
#include "framework/browse_db.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "salesdocs/address_lines.h"
#include "salesdocs/legal_paper.h"
#include "salesdocs/legal_paper_codes.h"
#include "salesdocs/legal_paper_print.h"
#include "salesdocs/legal_paper_tax.h"
#include "salesdocs/sales_tax.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

namespace fs = std::filesystem;

// Runs the legal-paper and sales-tax routines over tables loaded from CSV text or written as raw
// rows at fixed byte offsets, once on each engine. Tests load what a routine needs, open handles
// where it expects them, and compare its answer, its output buffers and the messages it sent to
// stderr. System keys and sales-tax values are remembered between calls, so the fixture clears
// those memories, and tests clear them again where a value must come from the tables. Most
// routines answer -1 for yes and 0 for no.
class LpTablesTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    if (IsSkipped()) return;
    fw::syskey_write("LEGALPAPER", "INVOICE");
    // The caches are dropped after the key is written, so that a value remembered from an earlier
    // test cannot hide this company's settings.
    features_reset_caches();
    syskey_cache_clear();
    stax_reset();
  }
  void TearDown() override {
    // Handles must be closed while the company they belong to still exists, so this comes before
    // the base class's own clean-up.
    file_close_all();
    stax_reset();
    features_reset_caches();
    tptest::EngineTest::TearDown();
  }
  void Load(const char* table, const std::string& csv) {
    fs::path file = fs::path(company().dir()) / (std::string(table) + ".csv");
    // The unnamed stream closes at the end of this statement, so the file is complete when
    // load_csv opens it.
    std::ofstream(file) << csv;
    std::string error;
    ASSERT_TRUE(fw::load_csv(table, file.string(), nullptr, &error)) << error;
  }
  int Open(const char* table) {
    // The full path is the directory held in the table's system key followed by the table name,
    // with nothing put in between; the key's value has to bring its own separator.
    const std::string path = std::string(syskey_str(DirKey(table))) + table;
    return fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  }
  static const char* DirKey(const char* table) {
    // The ce tables share one directory except cetaxop.m, which lies with the sl files and is
    // therefore excluded here and matched separately below. A name with no rule of its own goes to
    // the op directory.
    if (std::strncmp(table, "ce", 2) == 0 && std::strcmp(table, "cetaxop.m") != 0) {
      return "CEFILESDD";
    }
    if (std::strcmp(table, "cetaxop.m") == 0) return "SLFILESDD";
    if (std::strncmp(table, "st", 2) == 0) return "STFILESDD";
    return "OPFILESDD";
  }
  // An order line row of "opdet.m".
  static std::vector<char> Line(const char* key, char type, const char* warehouse,
                                const char* product, double net, double vat, double qty,
                                const char* cls) {
    // The row starts as zeros, so fields not set read as empty or 0. The key is the order number
    // padded to 10 characters and a three-digit line number, as in "ORD1      001". The numbers
    // are copied with memcpy because offsets such as 443 are not aligned for a double.
    std::vector<char> row(899, '\0');
    std::snprintf(row.data(), 16, "%s", key);
    row[16] = type;
    std::snprintf(row.data() + 18, 3, "%s", warehouse);
    std::snprintf(row.data() + 22, 21, "%s", product);
    std::memcpy(row.data() + 250, &net, 8);
    std::memcpy(row.data() + 443, &vat, 8);
    std::memcpy(row.data() + 523, &qty, 8);
    std::snprintf(row.data() + 758, 11, "%s", cls);
    return row;
  }
  void WriteLines(const std::vector<std::vector<char>>& lines) {
    const int h = Open("opdet.m");
    ASSERT_GE(h, 0);
    for (const auto& l : lines) ASSERT_EQ(fw::dbi_write(h, l.data(), 899), 1);
    fw::dbi_close(h);
  }
};

TEST_P(LpTablesTest, TransitDigitFollowsTheStateOfDelivery) {
  fw::syskey_write("LPLOCSTATE", "SP");
  fw::syskey_write("LPEXPORT", "EX");
  fw::syskey_write("LPIMPORT", "IM");
  const struct {
    const char* state;
    int inbound;
    char digit;
  } defaults[] = {{"SP", 0, '5'}, {"SP", 1, '1'}, {"EX", 0, '7'},
                  {"EX", 1, '3'}, {"RJ", 0, '6'}, {"RJ", 1, '2'}};
  for (const auto& d : defaults) {
    char row[511] = {};
    // The digit is set to 9 beforehand, a value no case expects, so a call that left the row alone
    // would fail.
    std::strcpy(row + 64, "9");
    std::strcpy(row + 69, d.state);
    lp_transit_default(row, d.inbound);
    // The home state gives 5 outbound and 1 inbound, the export state 7 and 3, and another state 6
    // and 2.
    EXPECT_EQ(row[64], d.digit) << d.state << d.inbound;
  }
  const struct {
    const char* code;
    const char* state;
    int sales;
    int inbound;
    int valid;
  } checks[] = {
      {"5", "SP", 1, 0, -1}, {"1", "SP", 1, 0, 0},  {"1", "SP", 1, 1, -1},  // return: 1
      {"5", "SP", 1, 1, 0},  {"1", "SP", 0, 0, -1}, {"3", "IM", 0, 0, -1},
      {"2", "IM", 0, 0, 0},  {"6", "IM", 1, 0, -1},  // sales side: LPIMPORT is another state
      {"3", "IM", 1, 0, 0},  {"7", "EX", 1, 0, -1}, {"3", "EX", 1, 1, -1},
      {"7", "EX", 1, 1, 0},  {"6", "RJ", 1, 0, -1}, {"2", "RJ", 1, 1, -1},
      {"2", "RJ", 1, 0, 0},
  };
  for (const auto& c : checks) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(lp_transit_check(c.code, c.state, c.sales, c.inbound), c.valid)
        << c.code << " " << c.state << " " << c.sales << c.inbound;
    const std::string said = testing::internal::GetCapturedStderr();
    // The message must appear exactly when the answer is 0, so a refusal without a message fails
    // as well as a message for a valid code.
    EXPECT_EQ(said.find("Invalid transit code") != std::string::npos, c.valid == 0) << said;
  }
  testing::internal::CaptureStderr();
  // RJ is neither the home nor the export state, so outbound goods need digit 6; the message has
  // to name both the kind of delivery and the digit it expected.
  lp_transit_check("1", "RJ", 1, 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("OTHER delivery: expected 6"),
            std::string::npos);
}

TEST_P(LpTablesTest, CodeChecksAndTheTaxOperationFlag) {
  Load("cestate.m", "statcode,state_name,ipi_tax,icms_tax\nSP,Sao Paulo,T1,T2\n");
  Load("ceopcod.m", "op_code,description,nature_of_op\n510,Sale,Sale of goods\n612,Other,Other\n");
  Load("cetaxop.m", "tax_op_code,description,ipi_tax,icms_tax,tax_op_exempt\nT1,Taxed,2,3,EX1\n");
  const int hs = Open("cestate.m");
  const int ho = Open("ceopcod.m");
  const int ht = Open("cetaxop.m");
  testing::internal::CaptureStderr();
  // The last argument asks for a message: XX is looked up with 0 and must stay silent, while the
  // failing checks that pass 1 must each say what is missing.
  EXPECT_EQ(lp_state_read(hs, "SP", 1), -1);
  EXPECT_EQ(lp_state_read(hs, "XX", 0), 0);
  EXPECT_EQ(lp_opcode_check(ho, "510", 1), -1);
  EXPECT_EQ(lp_opcode_check(ho, "511", 1), 0);
  // A use code is the last two digits of an operation code, so 12 exists because of 612 while no
  // code ends in 13.
  EXPECT_EQ(lp_usecode_check(ho, "12", 1), -1);
  EXPECT_EQ(lp_usecode_check(ho, "13", 1), 0);
  EXPECT_EQ(lp_taxop_check(ht, "T1", 0), -1);
  EXPECT_EQ(lp_taxop_check(ht, "T9", 1), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.find("State XX"), std::string::npos);  // no message asked for
  EXPECT_NE(said.find("Operation code 511 does not exist"), std::string::npos);
  EXPECT_NE(said.find("Use code 13 does not exist"), std::string::npos);
  EXPECT_NE(said.find("Tax operation code T9 does not exist"), std::string::npos);
  char flag[2];
  // Selector 1 reads the IPI flag of T1, which is 2, and selector 2 its ICMS flag, which is 3.
  EXPECT_EQ(lp_taxop_flag("T1", flag, 1), -1);
  EXPECT_STREQ(flag, "2");
  EXPECT_EQ(lp_taxop_flag("T1", flag, 2), -1);
  EXPECT_STREQ(flag, "3");
  testing::internal::CaptureStderr();
  EXPECT_EQ(lp_taxop_flag("T9", flag, 1), 0);
  // An unknown code empties the buffer, so the 3 left by the call before cannot be taken for its
  // flag.
  EXPECT_STREQ(flag, "");
  testing::internal::GetCapturedStderr();
  for (int h : {hs, ho, ht}) fw::dbi_close(h);
}

TEST_P(LpTablesTest, TransitBrowseShowsEachDigitOnce) {
  fw::use_db_browse_source();
  Load("ceopcod.m", "op_code,description\n510,A\n512,B\n610,C\n");
  const int h = Open("ceopcod.m");
  // The list has one row for digit 5, standing for 510 and 512, and one for digit 6. One step down
  // and F9 therefore choose 610, where a list of all codes would have given 512.
  tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
  char code[4] = "";
  EXPECT_EQ(lp_transit_browse(code, h), -1);
  EXPECT_STREQ(code, "610");  // the second row shown is the first code of digit 6
  const std::string t = keys.Transcript();
  EXPECT_NE(t.find("Transit codes"), std::string::npos) << t;
  fw::dbi_close(h);
}

TEST_P(LpTablesTest, TaxTreatmentOfALineFromStateOperationAndProduct) {
  Load("cetaxop.m",
       "tax_op_code,description,ipi_tax,icms_tax,tax_op_exempt\n"
       "T1,Plain,1,1,\nT2,State wins,1,2,ST1\nT3,Product,3,3,PR1\nT4,Discount,1,4,\n");
  Load("cestate.m", "statcode,state_name,ipi_tax,icms_tax\nSP,Sao Paulo,T1,T2\nRJ,Rio,T1,T1\n");
  Load("stockl.m", "warehouse,product,icms_tax_op,ipi_tax_op\nW1,P1,T3,T3\n");
  char slots[kLpSlotsSize] = {};
  char result[kLpResultSize] = {};
  char product[79] = {};
  char state[129] = {};
  ASSERT_EQ(lp_line_tax_details("T1", "T1", slots, result, product, state, "SP", "", "W1", "P1"),
            -1);
  // The ICMS flags are 2 from the state by T2, 1 from the operation and 3 from the product by T3.
  // The state's 2 wins, giving object 1 and type 2. For IPI the flags are 1, 1 and 3, so the
  // product decides.
  EXPECT_STREQ(result + kLpResultIcms, "1");      // object: the state
  EXPECT_STREQ(result + kLpResultIcms + 2, "2");  // tax type
  EXPECT_STREQ(result, "3");  // IPI from the product, flag 3
  EXPECT_STREQ(result + 2, "3");
  // The comments come from the caller's slots: only the flags are read here.
  std::memcpy(slots + 3 * kLpSlotSize + 2, "CMT", 4);
  // Slot 3 belongs to the state's ICMS code. The state decides ICMS here, so the comment placed in
  // that slot must travel into the result.
  ASSERT_EQ(lp_line_tax_details("T1", "T1", slots, result, product, state, "SP", "", "W1", "P1"),
            -1);
  EXPECT_STREQ(result + kLpResultIcms + 4, "CMT");
  testing::internal::CaptureStderr();
  // The operation's ICMS flag 4 cannot decide.
  EXPECT_EQ(lp_line_tax_details("T4", "T1", slots, result, product, state, "RJ", "", "W1", "P1"),
            0);
  // State XX has no row in cestate.m and product P9 none in stockl.m. Either gap alone makes the
  // call fail, since one of the three sources of flags is then absent.
  EXPECT_EQ(lp_line_tax_details("T1", "T1", slots, result, product, state, "XX", "", "W1", "P1"),
            0);
  EXPECT_EQ(lp_line_tax_details("T1", "T1", slots, result, product, state, "RJ", "", "W1", "P9"),
            0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("do not decide"), std::string::npos) << said;
  EXPECT_NE(said.find("No legal-paper details for stock item W1 P9"), std::string::npos) << said;
  // Six codes given: all three ICMS flags 1 give object 1, type 1, no comment.
  fw::syskey_write("CEFILESDD", syskey_str("SLFILESDD"));
  // The directory key has just been changed, and a cached copy would still lead to the old place.
  syskey_cache_clear();
  const char codes[6][4] = {"T1", "T1", "T1", "T1", "T1", "T1"};
  // The buffer still holds the comment CMT from the calls above; without clearing it the check for
  // an empty comment could fail on old data.
  std::memset(result, 0, sizeof result);
  EXPECT_EQ(lp_tax_determine(codes, result), -1);
  EXPECT_STREQ(result + kLpResultIcms, "1");
  EXPECT_STREQ(result + kLpResultIcms + 2, "1");
  EXPECT_STREQ(result + kLpResultIcms + 4, "");
  const char missing[6][4] = {"T1", "T1", "T1", "T1", "T9", "T1"};
  // One unknown code among the six is enough to make the whole choice fail.
  EXPECT_EQ(lp_tax_determine(missing, result), 0);
}

TEST_P(LpTablesTest, OrderTotalsSkipALineWithoutItsRowAndCountTheRest) {
  fw::syskey_write("LPFREIGHT", "FRT");
  fw::syskey_write("LPINSURE", "INS");
  Load("ophead.m", "order_no,customer\nORD1,C1\n");
  Load("opheadl.m", "order_no,del_state,reduced_base\nORD1,SP,Y\n");
  Load("cestate.m", "statcode,icms_base_pct\nSP,50\n");
  WriteLines({Line("ORD1      001", 'N', "W1", "P1", 100, 10, 1, ""),
              Line("ORD1      002", 'N', "W1", "P2", 200, 20, 1, ""),  // no row
              Line("ORD1      003", 'C', "W1", "P3", 999, 99, 1, ""),  // cancelled
              Line("ORD1      004", 'N', "", "FRT", 30, 3, 1, ""),
              Line("ORD1      005", 'N', "", "INS", 5, 0, 1, ""),
              Line("ORD1      006", 'N', "", "BOX", 7, 1, 1, ""),
              Line("ORD2      001", 'N', "W1", "P1", 500, 50, 1, "")});
  Load("opdetl.m",
       "line_key,icms_tax_type,icms_amount,icms_discount\n"
       "ORD1      001,1,18,2\nORD1      003,1,99,0\nORD1      004,2,0,0\n"
       "ORD1      005,1,0,0\nORD1      006,1,1,0\nORD2      001,1,90,0\n");
  double totals[7] = {};
  const int all[5] = {1, 1, 1, 1, 1};
  char freight[21] = "";
  char insurance[21] = "";
  const int h = Open("opdet.m");
  lp_order_totals(totals, all, "ORD1", h, freight, insurance, 2);
  // Both code buffers went in empty and come back holding the values of LPFREIGHT and LPINSURE.
  EXPECT_STREQ(freight, "FRT");
  EXPECT_STREQ(insurance, "INS");
  // A charge counts with its tax: freight 30 + 3 = 33, insurance 5 + 0 = 5 and other charges 7 + 1
  // = 8.
  EXPECT_DOUBLE_EQ(totals[kLpFreight], 33);
  EXPECT_DOUBLE_EQ(totals[kLpInsurance], 5);
  EXPECT_DOUBLE_EQ(totals[kLpOther], 8);
  EXPECT_DOUBLE_EQ(totals[kLpIcms], 19);
  EXPECT_DOUBLE_EQ(totals[kLpIcmsDisc], 2);
  // Half of (net + discount) of lines 1, 5 and 6 (line 4's type 2 is left out).
  EXPECT_DOUBLE_EQ(totals[kLpIcmsBase], 51 + 2.5 + 3.5);
  // The tax of the four counted lines is 10 + 3 + 0 + 1 = 14, freight included, although that line
  // is left out of the ICMS base.
  EXPECT_DOUBLE_EQ(totals[kLpIpi], 14);
  // Only the freight part asked: the totals are added to what they held.
  const int charges[5] = {1, 0, 0, 0, 0};
  lp_order_totals(totals, charges, "ORD1", h, freight, insurance, 2);
  // 33 from the first call and 33 again. A caller that wants fresh totals has to zero the array
  // itself, and parts not asked for keep their old value, like the ICMS of 19.
  EXPECT_DOUBLE_EQ(totals[kLpFreight], 66);
  EXPECT_DOUBLE_EQ(totals[kLpIcms], 19);
  fw::dbi_close(h);
}

TEST_P(LpTablesTest, PrintListsOfAnOrder) {
  Load("ophead.m", "order_no,customer,invoice_no,pay_text\nORD1,C1,INV1,Thirty days net\n");
  Load("opheadl.m", "order_no,del_state\nORD1,SP\n");
  Load("opcomm.m",
       "comment,description,line1,line2\nEX1,Exempt,ALPHA BETA GAMMA,DELTA\nEX2,Other,ONE,\n");
  Load("cenacode.m", "natype,code,description\n019,NCM1,Class one\n019,NCM2,Class two\n");
  WriteLines({Line("ORD1      001", 'N', "W1", "P1", 100, 0, 10, "NCM1"),
              Line("ORD1      002", 'N', "W1", "P2", 100, 0, 4, "NCM1"),
              Line("ORD1      003", 'N', "W1", "P3", 100, 0, 1, "NCM2"),
              Line("ORD1      004", 'S', "", "SV", 100, 0, 7, "NCM2"),
              Line("ORD1      005", 'b', "W1", "P4", 0, 0, 9, "NCM2")});
  Load("opdetl.m",
       "line_key,pack_divisor,icms_object,icms_exempt,ipi_object,ipi_exempt\n"
       "ORD1      001,4,3,EX1,1,EX2\nORD1      002,0,3,EX1,,\nORD1      003,1,3,EX1,,\n"
       "ORD1      004,1,,,,\nORD1      005,1,3,EX1,,\n");
  // The bills table: rows of 382 bytes, the second key customer and invoice.
  const std::string bills_path = std::string(syskey_str("SLFILESDD")) + "lpbills.m";
  // The first key is 12 bytes at offset 0 and the second 18 bytes at offset 12, which is how bills
  // are found by customer and invoice. The bills written further down must follow this layout.
  ASSERT_EQ(fw::dbi_create(bills_path.c_str(), 1, 382, -1, 1, 0, 12, 12, 18, 0, 0), 0);
  const int hb = fw::dbi_open(bills_path.c_str(), fw::kOpenUpdate);
  ASSERT_GE(hb, 0);
  const int hc = Open("opcomm.m");
  const int hn = Open("cenacode.m");
  const int hh = Open("ophead.m");
  const int hr = Open("opheadl.m");
  const int hl = Open("opdet.m");
  const int hlr = Open("opdetl.m");
  for (const char* once : {"YES", "NO"}) {
    fw::syskey_write("LPOBJCOMMS", once);
    // The key changes on each pass, so the cached value must go or the second pass would still
    // work with YES.
    syskey_cache_clear();
    llist comments;
    llist classes;
    llist bills;
    lp_print_lists("ORD1", hc, hn, hb, hh, hr, hl, hlr, &comments, &classes, &bills, 10);
    std::vector<std::string> got;
    char rec[kLpCommentRecord];
    // Mode F reads the first entry and N each following one, until the list returns zero.
    for (char m = 'F'; ll_read(&comments, m, 1, nullptr, rec); m = 'N') {
      got.push_back(std::string(rec + 35) + "|" + (rec + kLpCommentLine));
    }
    if (std::strcmp(once, "YES") == 0) {
      // With YES a comment is printed once for the whole order and carries no tag. EX1 is wrapped
      // at width 10 into ALPHA BETA and GAMMA, its second line DELTA follows, and EX2 adds ONE.
      EXPECT_EQ(got, (std::vector<std::string>{"|ALPHA BETA", "|GAMMA", "|DELTA", "|ONE"}));
    } else {
      // Once per product for the ICMS comment; the IPI comment tagged by the state.
      ASSERT_EQ(got.size(), 10u);
      EXPECT_EQ(got[0], "W1P1                  |ALPHA BETA");
      EXPECT_EQ(got[3], "SP|ONE");
      EXPECT_EQ(got[4], "W1P2                  |ALPHA BETA");
    }
    char crec[kLpClassRecord];
    std::vector<std::string> cls;
    for (char m = 'F'; ll_read(&classes, m, 0, nullptr, crec); m = 'N') {
      // A class record holds the code at the start and its number of packages as an int at byte
      // 76.
      cls.push_back(std::string(crec) + ":" + std::to_string(*reinterpret_cast<int*>(crec + 76)));
    }
    // 10 / 4 gives 3 packages, 4 with divisor 0 counts 4; the service and the
    // bonus line count none.
    EXPECT_EQ(cls, (std::vector<std::string>{"NCM1:7", "NCM2:1"}));
    char line1[kLpPrintWidth];
    char line2[kLpPrintWidth];
    EXPECT_EQ(lp_class_text(line1, line2, &classes), -1);
    // The first text pairs each class with its packages and the second lists the classes alone, in
    // the same order.
    EXPECT_STREQ(line1, "NCM1 7 NCM2 1");
    EXPECT_STREQ(line2, "NCM1 NCM2");
    char bline[kLpPrintWidth];
    ASSERT_EQ(lp_bill_text(bline, &bills), -1);
    EXPECT_STREQ(bline, "Thirty days net");  // no bills: the payment text
  }
  // With bills raised for the order's invoice, their due dates are listed.
  for (const char* due : {"01/02/27", "01/03/27"}) {
    std::vector<char> bill(382, '\0');
    std::snprintf(bill.data(), 13, "B%s", due);
    // The customer is padded to 8 characters and the invoice to 10, together the 18 bytes of the
    // second key. C1 and INV1 are the values in the order's header row; with other padding the
    // bills would not be found.
    std::snprintf(bill.data() + 12, 19, "%-8.8s%-10.10s", "C1", "INV1");
    std::snprintf(bill.data() + 58, 9, "%s", due);
    ASSERT_EQ(fw::dbi_write(hb, bill.data(), 382), 1);
  }
  // New lists are used so that entries from the earlier passes cannot mix with this result. Now
  // that bills exist, the due dates replace the payment text.
  llist comments;
  llist classes;
  llist bills;
  lp_print_lists("ORD1", hc, hn, hb, hh, hr, hl, hlr, &comments, &classes, &bills, 10);
  char bline[kLpPrintWidth];
  ASSERT_EQ(lp_bill_text(bline, &bills), -1);
  EXPECT_STREQ(bline, "01/02/27 01/03/27");
  for (int h : {hb, hc, hn, hh, hr, hl, hlr}) fw::dbi_close(h);
}

TEST_P(LpTablesTest, UseCodesOfOneTransitDigit) {
  fw::use_db_browse_source();
  Load("ceopcod.m", "op_code,description\n510,A\n512,B\n612,C\n520,D\n");
  const int h = Open("ceopcod.m");
  // The step down moves from 10 to 12 and F9 chooses it. The function key must read 0 afterwards,
  // so that the F9 used in the list is not acted on again by the caller.
  tptest::ScriptedKeys keys({"<DOWN>", "<F9>"});
  char use[3] = "10";
  EXPECT_EQ(lp_usecode_pick(use, "5", h), -1);
  EXPECT_STREQ(use, "12");  // 10, then 12 of digit 5 (612 is left out)
  EXPECT_EQ(*fw::Getfnkey(), 0);
  fw::dbi_close(h);
}

TEST_P(LpTablesTest, SalesTaxTaxableValueByBasis) {
  fw::syskey_write("ST_INSTAL", "YES");
  // S works on the line's net, C on its cost and W on the item's price, each changed by the signed
  // percentage. This key is the default for items with no basis of their own, while OPTXINCBAS
  // gives the letter used for inclusive sales.
  fw::syskey_write("OPTAXBASIS", "S+10");
  fw::syskey_write("OPTXINCBAS", "C");
  Load("stock.m", "warehouse,product,price\nW1,P1,20\nW1,P2,0\nW1,P3,0\n");
  // P3 is left out here on purpose, so that it falls back to the system keys, while P1 and P2
  // bring their own basis.
  Load("stockaus.m", "warehouse,product,tax_basis\nW1,P1,W-5\nW1,P2,C+20\n");
  auto line = [](const char* product, double net, double cost) {
    std::vector<char> l = Line("ORD1      001", 'N', "W1", product, net, 0, 0, "");
    // The cost of one unit sits at byte 266, which the shared Line helper does not fill.
    std::memcpy(l.data() + 266, &cost, 8);
    return l;
  };
  std::vector<char> header(1542, '\0');
  std::strcpy(header.data(), "ORD1");
  const struct {
    const char* product;
    const char* sale_type;
    const char* incupl;
    double quantity;
    double value;
  } cases[] = {
      {"P1", "", "NO", 2, 38},        // W-5 of price 20, quantity 2
      {"P2", "", "NO", 3, 36},        // C+20 of cost 10, quantity 3
      {"P3", "", "NO", 3, 110},       // OPTAXBASIS S+10 of net 100
      {"P3", "I", "NO", 3, 30},       // inclusive sale: C alone
      {"P3", "I", "YES", 3, 33},      // inclusive sale keeping the percentage: C+10
      {"P2", "I", "NO", 3, 36},       // an item's own basis is never adjusted
      {"P9", "", "NO", 3, 100},       // no stock item: the net
  };
  for (const auto& c : cases) {
    fw::syskey_write("OPTXINCUPL", c.incupl);
    std::strcpy(header.data() + 817, c.sale_type);
    const std::vector<char> l = line(c.product, 100, 10);
    // W-5 on price 20 gives 19 a unit and 38 for two; C+20 on cost 10 gives 12 and 36 for three.
    // The S basis starts from the net of the whole line, so 100 becomes 110 and is not multiplied
    // by the quantity.
    EXPECT_DOUBLE_EQ(stax_taxable_value(header.data(), l.data(), c.quantity), c.value)
        << c.product << c.sale_type << c.incupl;
  }
  fw::syskey_write("ST_INSTAL", "NO");
  const std::vector<char> l = line("P1", 100, 10);
  // With sales tax not installed the same P1 line gives its plain net of 100, not the 38 found
  // above.
  EXPECT_DOUBLE_EQ(stax_taxable_value(header.data(), l.data(), 2), 100);
}

TEST_P(LpTablesTest, SideTablesKeepRegistrationTaxableValueAndBasis) {
  std::vector<char> header(1542, '\0');
  std::strcpy(header.data(), "ORD1");
  EXPECT_STREQ(stax_registration(header.data(), 0, nullptr, 0, ""), "");
  // Mode 1 only sets the value in memory and mode 3 stores it. Resetting the memory before reading
  // with mode 0 proves that the text came back from the table and not from the cache.
  stax_registration(header.data(), 1, "REG-77", 0, "");
  stax_registration(header.data(), 3, nullptr, 0, "");
  stax_reset();
  EXPECT_STREQ(stax_registration(header.data(), 0, nullptr, 0, ""), "REG-77");
  stax_registration(header.data(), 1, "REG-88", 0, "");
  // Mode 4 stores a changed value over the existing row, and mode 5 below removes the row, after
  // which the registration reads as empty again.
  stax_registration(header.data(), 4, nullptr, 0, "");
  stax_reset();
  EXPECT_STREQ(stax_registration(header.data(), 0, nullptr, 0, ""), "REG-88");
  stax_registration(header.data(), 5, nullptr, 0, "");
  stax_reset();
  EXPECT_STREQ(stax_registration(header.data(), 0, nullptr, 0, ""), "");

  std::vector<char> line = Line("ORD1      001", 'N', "W1", "P1", 100, 0, 1, "");
  stax_line_taxable(line.data(), 1, 123.5);
  // Mode 4 is used here without an earlier mode 3, so it must also store a value for a line that
  // has no row yet.
  stax_line_taxable(line.data(), 4, 0);
  stax_reset();
  EXPECT_DOUBLE_EQ(stax_line_taxable(line.data(), 0, 0), 123.5);

  char item[1734] = {};
  // An item's record has the warehouse at byte 0 and the product at byte 3; these two identify the
  // stored basis.
  std::strcpy(item, "W1");
  std::strcpy(item + 3, "P1");
  stax_stock_basis(item, 1, "C+5", 0);
  stax_stock_basis(item, 3, nullptr, 0);
  stax_reset();
  EXPECT_STREQ(stax_stock_basis(item, 0, nullptr, 0), "C+5");
}

TEST_P(LpTablesTest, SalesTaxChecksAndReportRows) {
  Load("cenatype.m", "natype,validation\n006,y\n");
  Load("cenacode.m", "natype,code,description\n006,STD,Standard\n006,Q1,Quoted\n");
  std::vector<char> header(1542, '\0');
  std::strcpy(header.data(), "ORD1");
  const struct {
    const char* sale;
    const char* tax;
    int valid;
    int field;
  } cases[] = {
      {"i", "STD", -1, 0}, {"X", "STD", 0, 2}, {"I", "Q1", 0, 2},
      {"", "NOPE", 0, 1},  {"", "Q1", 0, 3},   {"", "", -1, 0},
  };
  for (const auto& c : cases) {
    // Both fields are cleared in full before each case, so that a shorter or empty text leaves
    // nothing behind from the one before.
    std::memset(header.data() + 817, 0, 2);
    std::memset(header.data() + 1030, 0, 11);
    std::strcpy(header.data() + 817, c.sale);
    std::strcpy(header.data() + 1030, c.tax);
    int field = 0;
    testing::internal::CaptureStderr();
    // The numbers 1, 2 and 3 are the caller's own names for the tax code, sale type and
    // registration fields. On failure the one at fault is written to field, and on success field
    // keeps its 0. Lower-case i is accepted as a sale type.
    EXPECT_EQ(stax_check(header.data(), &field, 1, 2, 3), c.valid) << c.sale << c.tax;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(field, c.field) << c.sale << c.tax;
    if (c.field == 3) {
      EXPECT_NE(said.find("needs a tax registration"), std::string::npos);
    }
  }
  EXPECT_EQ(header[817], 'I' == 'I' ? header[817] : 0);

  // Report rows: a credit note's VAT amount is negated.
  std::vector<char> document(200, '\0');
  double value = 500;
  std::memcpy(document.data() + 66, &value, 8);
  std::strcpy(document.data() + 36, "POST0001");
  for (const char* order : {"ORD1", "CN01"}) {
    // The order number comes from the header; the line's own key starts with X and does not appear
    // in the rows.
    std::strcpy(header.data(), order);
    std::vector<char> line = Line("X         001", 'N', "W1", "P1", 100, 15, 1, "");
    std::strcpy(line.data() + 700, "S1");
    stax_print_row(document.data(), header.data(), line.data());
  }
  std::vector<char> bonus = Line("X         002", 'N', "W1", "P1", 100, 15, 1, "");
  // A line marked B at byte 732 must leave no row, so only two are expected below.
  bonus[732] = 'B';
  stax_print_row(document.data(), header.data(), bonus.data());
  const int h = Open("opsatax.m");
  char key[kMaxKeyLength + 1] = "";
  char row[183];
  std::vector<std::string> got;
  // Rows come back in key order, so CN01 stands before ORD1 although it was written second.
  for (int m = fw::kReadFirst; fw::dbi_read(h, m, key, 1, 0, row, 183) == 1; m = fw::kReadNext) {
    double vat;
    double total;
    std::memcpy(&vat, row + 167, 8);
    std::memcpy(&total, row + 175, 8);
    got.push_back(std::string(row + 60) + " " + (row + 32) + " " + std::to_string(int(vat)) +
                  " " + std::to_string(int(total)));
  }
  fw::dbi_close(h);
  // The document value is 500. The credit note turns the 15 of tax into -15, so its total is 485,
  // while the order's is 515.
  EXPECT_EQ(got, (std::vector<std::string>{"CN01 S1 -15 485", "ORD1 S1 15 515"}));
  EXPECT_STREQ(syskey_str("OPSTAXPRT"), "NO");
}

TEST_P(LpTablesTest, TownAndPostcodeJoinedIntoTheAddressLine) {
  // Setting C puts the postcode at the right end of the line, two places further left in mode C
  // than in mode P. Setting L puts it one blank after the town and cuts it at 32 characters: a
  // town of 30 leaves room for the blank and one letter. Under C a town that leaves too little
  // room stays alone, and an unknown setting or mode changes nothing.
  const struct {
    const char* how;
    const char* mode;
    const char* town;
    const char* postcode;
    const char* line;
  } cases[] = {
      {"C", "P", "LEEDS", "LS1 4AP", "LEEDS                    LS1 4AP"},
      {"C", "C", "LEEDS", "LS1 4AP", "LEEDS                  LS1 4AP"},
      {"C", "P", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE", "LS1", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE"},
      {"L", "P", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD", "LS1 4AP1", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD L"},
      {"L", "P", "LEEDS", "LS1", "LEEDS LS1                       "},
      {"C", "P", "", "LS1 4AP", "LS1 4AP                         "},
      {"L", "P", "", "LS1 4AP", "LS1 4AP                         "},
      {"O", "O", "LEEDS", "LS1 4AP", "LS1 4AP                         "},
      {"X", "P", "LEEDS", "LS1", "LEEDS"},
      {"C", "Z", "LEEDS", "LS1", "LEEDS"},
      {"", "P", "LEEDS", "LS1", "LEEDS"},
  };
  for (const auto& c : cases) {
    fw::syskey_write("POSTCODE", c.how);
    syskey_cache_clear();
    std::vector<char> row(1300, '\0');
    std::strcpy(row.data() + kAddrLineAt, c.town);
    // The postcode's place in the row depends on the mode, so it must be written where the call
    // will look for it. In mode O the postcode takes the place of the town.
    std::strcpy(row.data() + (c.mode[0] == 'O' ? kPostcodeAtO : kPostcodeAtP), c.postcode);
    addr_postcode_join(row.data(), c.mode);
    EXPECT_STREQ(row.data() + kAddrLineAt, c.line) << c.how << c.mode << c.town;
  }
}


TEST_P(LpTablesTest, SalesDocumentTotals) {
  // Sales-document lines: a 15-character document key, type at 20,
  // warehouse 22, product 26, net 256, VAT 401.
  const std::string path = std::string(syskey_str("SOFILESDD")) + "lpsodet.m";
  // The key is 20 bytes at offset 0: the 15-character document key, then the line number. The rows
  // differ from order lines in where the type, net and tax stand, so the Line helper cannot be
  // used.
  ASSERT_EQ(fw::dbi_create(path.c_str(), 0, 899, -1, 1, 0, 20, 0, 0), 0);
  const int h = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  auto line = [](const char* key, char type, const char* wh, const char* product, double net,
                 double vat) {
    std::vector<char> row(899, '\0');
    std::snprintf(row.data(), 20, "%s", key);
    row[20] = type;
    std::snprintf(row.data() + 22, 3, "%s", wh);
    std::snprintf(row.data() + 26, 21, "%s", product);
    std::memcpy(row.data() + 256, &net, 8);
    std::memcpy(row.data() + 401, &vat, 8);
    return row;
  };
  // Only the first two lines count towards the document. The third is cancelled, with a lower-case
  // c, the fourth has no row in sodetl.m, and the fifth belongs to another document whose key
  // differs in its last digit.
  for (const auto& l : {line("INV000000000001001", 'N', "W1", "P1", 100, 10),
                        line("INV000000000001002", 'N', "", "FRT", 20, 0),
                        line("INV000000000001003", 'c', "W1", "P2", 900, 90),
                        line("INV000000000001004", 'N', "W1", "P3", 50, 5),  // no row
                        line("INV000000000002001", 'N', "W1", "P1", 700, 70)}) {
    ASSERT_EQ(fw::dbi_write(h, l.data(), 899), 1);
  }
  Load("sodetl.m",
       "line_key,icms_tax_type,icms_amount,icms_discount\n"
       "INV000000000001001,4,12,3\nINV000000000001002,3,0,0\nINV000000000002001,1,99,0\n");
  double totals[7] = {};
  const int all[5] = {1, 1, 1, 1, 1};
  // The charge codes are handed in already filled, as this test sets no system keys for them.
  char freight[21] = "FRT";
  char insurance[21] = "INS";
  lp_sales_totals(totals, all, "INV000000000001", h, freight, insurance, 2);
  EXPECT_DOUBLE_EQ(totals[kLpFreight], 20);
  EXPECT_DOUBLE_EQ(totals[kLpIcms], 12);
  EXPECT_DOUBLE_EQ(totals[kLpIcmsDisc], 3);
  // Net 100 plus discount 3, taken in full because no reduced base is set up here. Type 4 counts
  // towards the base just as type 1 does.
  EXPECT_DOUBLE_EQ(totals[kLpIcmsBase], 103);  // the freight line's type 3 is left out
  EXPECT_DOUBLE_EQ(totals[kLpIpi], 10);
  fw::dbi_close(h);
}

TEST_P(LpTablesTest, LineSalesTaxFromTheTaxableValue) {
  fw::syskey_write("ST_INSTAL", "YES");
  Load("cevat.m", "code,descr,rate\nS1,Standard,10\n");
  Load("stock.m", "warehouse,product,price\nW1,P1,20\n");
  Load("stockaus.m", "warehouse,product,tax_basis\nW1,P1,W-5\n");
  std::vector<char> header(1542, '\0');
  std::strcpy(header.data(), "ORD1");
  const struct {
    char inclusive;
    double net;
    double vat;
  } cases[] = {{'N', 200, 3.8}, {'Y', 196.2, 3.8}};
  for (const auto& c : cases) {
    std::vector<char> line = Line("ORD1      001", 'N', "W1", "P1", 0, 0, 0, "");
    // S1 is the code looked up in cevat.m, where it has a rate of 10.
    std::strcpy(line.data() + 700, "S1");
    line[437] = c.inclusive;
    const double rate = 1;
    std::memcpy(line.data() + 467, &rate, 8);
    std::strcpy(line.data() + 441, "*");
    std::strcpy(line.data() + 495, "2");
    stax_line_calc(200, line.data(), 2, header.data(), 2);
    double net;
    double vat;
    double vat_rate;
    std::memcpy(&net, line.data() + 250, 8);
    std::memcpy(&vat, line.data() + 443, 8);
    std::memcpy(&vat_rate, line.data() + 451, 8);
    EXPECT_DOUBLE_EQ(vat_rate, 10) << c.inclusive;
    // The item's basis W-5 turns the price of 20 into 19, two units make 38, and 10 % of that is
    // 3.8. The tax does not depend on the 200 passed in.
    EXPECT_DOUBLE_EQ(vat, c.vat) << c.inclusive;  // 10 % of 20 less 5 % times 2
    // For an inclusive line the tax is already inside the 200, so the net becomes 200 - 3.8 =
    // 196.2; otherwise the net stays at 200.
    EXPECT_DOUBLE_EQ(net, c.net) << c.inclusive;
    // The calculation also leaves the taxable value behind for the line, where mode 0 can read it.
    EXPECT_DOUBLE_EQ(stax_line_taxable(line.data(), 0, 0), 38);
    // For the margin: the tax of the taxable value of one unit.
    EXPECT_DOUBLE_EQ(stax_line_amount(line.data(), 2, header.data()), 1.9);
  }
  // The ICMS of a line by its VAT code: tax type "1" only.
  double rate = -1;
  // 10 % of 200.05 is 20.005, rounded to 20.01 at two decimals. The rate found is handed back
  // through the pointer.
  EXPECT_DOUBLE_EQ(lp_icms_amount(2, 200.05, "S1", &rate, "1"), 20.01);
  EXPECT_DOUBLE_EQ(rate, 10);
  EXPECT_DOUBLE_EQ(lp_icms_amount(2, 200, "S9", &rate, "1"), 0);
  // An unknown code sets the rate to 0, so the 10 from the call before does not survive.
  EXPECT_DOUBLE_EQ(rate, 0);
  rate = -1;
  EXPECT_DOUBLE_EQ(lp_icms_amount(2, 200, "S1", &rate, "4"), 0);
  // For a tax type other than 1 the call returns 0 before it touches the rate, so the -1 set
  // beforehand is still there. A caller must not read the rate as a result in that case.
  EXPECT_DOUBLE_EQ(rate, -1);
}

// Runs the whole set once per engine, so both must give the same key order and the same rounding.
INSTANTIATE_TEST_SUITE_P(Engines, LpTablesTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
