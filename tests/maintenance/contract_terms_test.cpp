// The instalment lines of contracts and service contracts on both engines.
#include "maintenance/contract_terms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bills/cmpaydet.h"
#include "fixtures/company.h"
#include "framework/db.h"
#include "framework/globals.h"

namespace tp {
namespace {

// The routines of one of the two tables.
struct Variant {
  const char* name;
  int (*handle)(int, int);
  // The first character selects the access: 'D' reads the given owner and line directly, 'N' steps
  // to the owner's next line. The line comes back split over the two structures.
  int (*read)(char, const char*, const char*, int, PayDetails*, PayTermsLine*);
  int (*write_line)(const char*, const PayDetails*, const PayTermsLine*);
  void (*delete_all)(const char*);
  int (*read_key)(char*, int, char*);
  int (*update)(char*, char);
  int row_length;
  // The key opens with the owner, cut or blank-padded to this width, and the three-character line
  // number follows it.
  int owner_width;
};

// The name does more than label the test: PaymentDetailsStandInAcceptsNothing compares it with
// "contracts" to choose the routine, so a renamed first row would fall into the services branch.
const Variant kVariants[] = {
    {"contracts", rbconp_handle, rbconp_line_read, rbconp_line_write, rbconp_delete_all,
     rbconp_read_key, rbconp_update, kRbconpRowLength, kRbconpOwnerWidth},
    {"services", sbcservp_handle, sbcservp_line_read, sbcservp_line_write, sbcservp_delete_all,
     sbcservp_read_key, sbcservp_update, kSbcservpRowLength, kSbcservpOwnerWidth},
};

class ContractTermsTest : public tptest::EngineCaseTest<Variant> {
 protected:
  const Variant& v() const { return std::get<1>(GetParam()); }
  void TearDown() override {
    // handle(3, 0) gives a negative number when the table is not open, so the closing call
    // handle(2, 0) is made just for an open one, and before the base class tears the engine down.
    if (!testing::Test::IsSkipped() && v().handle(3, 0) >= 0) v().handle(2, 0);
    tptest::EngineCaseTest<Variant>::TearDown();
  }
  // The arguments are what the tests vary; the fixed indicator, payment type and status give the
  // round trip something to compare in the remaining fields.
  static PayTermsLine Line(const char* no, const char* terms, double apport) {
    PayTermsLine l{};
    std::snprintf(l.line_no, sizeof l.line_no, "%s", no);
    std::snprintf(l.terms, sizeof l.terms, "%s", terms);
    l.apport = apport;
    std::strcpy(l.balance_ind, "B");
    std::strcpy(l.payment_type, "CHQ");
    std::strcpy(l.status, "A");
    return l;
  }
  int Write(const char* owner, const PayDetails& d, const PayTermsLine& l) {
    return v().write_line(owner, &d, &l);
  }
  static PayDetails Details() {
    PayDetails d{};
    std::strcpy(d.method, "CAT1");
    std::strcpy(d.terms_class, "CLASS");
    std::strcpy(d.sales_type, "ST");
    // A non-zero amount is needed here: the round trip expects 0 back, which would prove nothing
    // if 0 had gone in.
    d.amount = 99;
    std::strcpy(d.charge, "I");
    std::strcpy(d.description, "Thirty days");
    return d;
  }
  // The owner's lines in key order, "line:terms" each.
  std::string Lines(const std::string& owner) {
    std::string text;
    PayDetails d;
    PayTermsLine l;
    // The result is ignored because no line has a blank number. The read serves to position in
    // front of the owner's first line, which the first 'N' read then returns.
    v().read('D', owner.c_str(), "", 0, &d, &l);
    while (v().read('N', owner.c_str(), "", 0, &d, &l)) {
      if (!text.empty()) text += " ";
      text += std::string(l.line_no) + ":" + l.terms;
    }
    return text;
  }
};

TEST_P(ContractTermsTest, LinesRoundTripAndStayWithTheirOwner) {
  ASSERT_GE(v().handle(1, 1), 0);
  const PayDetails details = Details();
  const std::string owner(60, 'K');  // longer than either owner width
  // "7" is shorter than the key's line number field and sorts after "002", so it tests the padding
  // and comes last in the listing.
  for (const char* no : {"001", "002", "7"}) {
    ASSERT_EQ(Write(owner.c_str(), details, Line(no, "30", 50)), 1) << no;
  }
  // "OTHER" sorts after the row of K's, so stepping on from the last K line runs straight into
  // this row.
  ASSERT_EQ(Write("OTHER", details, Line("001", "60", 100)), 1);

  PayDetails d;
  PayTermsLine l;
  ASSERT_EQ(v().read('D', owner.c_str(), "002", 0, &d, &l), 1);
  EXPECT_STREQ(l.line_no, "002");
  EXPECT_STREQ(l.terms, "30");
  EXPECT_EQ(l.apport, 50);
  EXPECT_STREQ(l.balance_ind, "B");
  EXPECT_STREQ(l.payment_type, "CHQ");
  EXPECT_STREQ(l.status, "A");
  EXPECT_STREQ(d.method, "CAT1");
  EXPECT_STREQ(d.terms_class, "CLASS");
  EXPECT_STREQ(d.sales_type, "ST");
  EXPECT_EQ(+d.amount, 0);  // not kept in the line rows
  EXPECT_STREQ(d.charge, "I");
  EXPECT_STREQ(d.description, "Thirty days");

  // The key: the owner cut to its width, line "7" blank-padded.
  std::vector<char> row(static_cast<size_t>(v().row_length), '\0');
  std::string key = owner.substr(0, static_cast<size_t>(v().owner_width)) + "7  ";
  std::memcpy(row.data(), key.c_str(), key.size() + 1);
  // The same buffer supplies the key and receives the row, so it must have the full row length and
  // not just the length of the key.
  ASSERT_EQ(v().read_key(row.data(), 0, row.data()), 1);
  EXPECT_EQ(std::string(row.data(), key.size()), key);

  // A next read that meets another owner's line ends this owner's lines.
  EXPECT_EQ(Lines(owner), "001:30 002:30 7  :30");
  EXPECT_EQ(Lines("OTHER"), "001:60");
  // "NOBODY" sorts between the K's and "OTHER", so the first step meets a foreign row at once and
  // must yield nothing.
  EXPECT_EQ(Lines("NOBODY"), "");
}

TEST_P(ContractTermsTest, UnchangedRewriteWritesNothingAndDeleteAllEmptiesOneOwner) {
  ASSERT_GE(v().handle(1, 1), 0);
  const PayDetails details = Details();
  ASSERT_EQ(Write("A", details, Line("001", "30", 50)), 1);
  ASSERT_EQ(Write("A", details, Line("002", "60", 50)), 1);
  ASSERT_EQ(Write("B", details, Line("001", "90", 100)), 1);

  std::vector<char> row(static_cast<size_t>(v().row_length), '\0');
  // "A" and width - 1 blanks fill the owner field; "001" after it completes a key of width + 3
  // characters.
  std::string key = std::string("A") + std::string(v().owner_width - 1, ' ') + "001";
  std::memcpy(row.data(), key.c_str(), key.size() + 1);
  ASSERT_EQ(v().read_key(row.data(), 0, row.data()), 1);
  EXPECT_EQ(v().update(row.data(), '2'), 1);  // unchanged: nothing to write
  EXPECT_EQ(*fw::Geterrcode(), 0);
  // The table is closed first, so delete_all starts without an open handle; the check after it
  // expects the table to be closed again.
  v().handle(2, 0);

  // An owner without lines must be accepted and must leave the rows of A and B alone.
  v().delete_all("NONE");
  v().delete_all("A");
  EXPECT_EQ(v().handle(3, 0), -1);
  ASSERT_GE(v().handle(1, 1), 0);
  EXPECT_EQ(Lines("A"), "");
  EXPECT_EQ(Lines("B"), "001:90");
}

TEST_P(ContractTermsTest, PaymentDetailsStandInAcceptsNothing) {
  const int owner = std::string(v().name) == "contracts" ? kOwnerContracts : kOwnerServices;
  EXPECT_EQ(owner == kOwnerContracts ? rbconp_pay_details("A", 0, nullptr, nullptr, 0)
                                     : sbcservp_pay_details("A", 0, nullptr, nullptr, 0),
            0);
}

INSTANTIATE_TEST_SUITE_P(Engines, ContractTermsTest,
                         ::testing::Combine(tptest::AllEngines(), ::testing::ValuesIn(kVariants)),
                         tptest::EngineCaseName<Variant>);

}  // namespace
}  // namespace tp
