// Bills of contract and service charges: the charge lines as the schedule,
// the print job of lines due at once, the base amounts shown at the
// invoice's rate under the older currency handling, the contract header's
// customer and date, the charge line readers, the charge work table
// that each generation leaves behind dropped, and the bill batch table's
// holder and readers.
#include "bills/contract_bills.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bills/bill_print.h"
#include "bills/sl_letters.h"
#include "bills_test_env.h"
#include "bm_letters_env.h"
#include "framework/dates.h"
#include "framework/files.h"

namespace tp {
namespace {

using billtest::BillsEngineTest;

struct ChargeLineSpec {
  int days;
  double pct;
  double amount;
  char balance;
  const char* type;
  const char* status;
  const char* terms;
};

void FillTail(CmChargeLineTail* t, const ChargeLineSpec& l) {
  std::snprintf(t->terms_code, sizeof t->terms_code, "%s", l.terms);
  std::snprintf(t->pay_days, sizeof t->pay_days, "%03u", static_cast<unsigned>(l.days) % 1000u);
  t->percentage = l.pct;
  t->amount = l.amount;
  t->balance_ind[0] = l.balance;
  std::snprintf(t->payment_type, sizeof t->payment_type, "%s", l.type);
  std::snprintf(t->status, sizeof t->status, "%s", l.status);
}

// Writes the lines of charge `key` (its width: 78 or 104) into `file`.
template <typename Row>
void PutChargeLines(const char* file, const char* dirkey, int width, const char* key,
                    const std::vector<ChargeLineSpec>& lines) {
  unsigned n = 0;
  for (const ChargeLineSpec& l : lines) {
    Row row{};
    char k[128];
    std::snprintf(k, sizeof k, "%-*.*s%03u", width, width, key, ++n % 1000u);
    std::memcpy(row.key, k, sizeof row.key);
    FillTail(&row.line, l);
    billtest::Put(dirkey, file, row);
  }
}

void PutContractLines(const char* key, const std::vector<ChargeLineSpec>& lines) {
  PutChargeLines<CmRbChargeLine>("rbacchp.m", "RBFILESDD", 78, key, lines);
}

void PutServiceLines(const char* key, const std::vector<ChargeLineSpec>& lines) {
  PutChargeLines<CmSbChargeLine>("sbacchgp.m", "SBFILESDD", 104, key, lines);
}

#pragma pack(push, 1)
struct ContractHeaderRow {
  char key[79];
  char filler1[9];
  char customer[8];
  char filler2[10];
  std::int32_t date;
  char rest[kRbContractLength - 110];
};
static_assert(sizeof(ContractHeaderRow) == kRbContractLength);
#pragma pack(pop)

void PutContractHeader(const char* key, const char* customer, int date) {
  ContractHeaderRow h{};
  std::snprintf(h.key, sizeof h.key, "%-78.78s", key);
  std::memcpy(h.customer, customer, std::min<size_t>(8, std::strlen(customer)));
  h.date = date;
  billtest::Put("RBFILESDD", "rbconth.m", h);
}

void PutChargeType(const char* code, double maximum) {
  billtest::PutLetterPayType(code, maximum);
}

class ContractBillsTest : public BillsEngineTest {
 protected:
  void SetUp() override {
    BillsEngineTest::SetUp();
    if (IsSkipped()) return;
    billtest::PutLetterRunKeys();
    customer_.assign(kCmSlCustRowLength + 64, '\0');
    ext_.assign(kCmSlCustExtLength, '\0');
    std::snprintf(customer_.data(), 9, "C001");
  }
  int Contract(const char* key, const char* doc, double amount, const char* currency = "",
               double rate = 1.0) {
    return cm_rb_letters(amount, key, doc, "07/01/26", pap_, 2, "BILL", customer_.data(),
                         ext_.data(), "", currency, rate, nullptr, "FUNC", "01", "BILL", nullptr);
  }
  int Service(const char* key, const char* doc, double amount, int date) {
    return cm_sb_letters(amount, key, doc, "07/01/26", pap_, 2, "BILL", customer_.data(),
                         ext_.data(), "", "", 1.0, nullptr, "FUNC", "01", "BILL", nullptr, date);
  }
  // The bills of `doc` as "series amount net copy base;".
  static std::string Bills(const char* doc, std::vector<CmLetter>* rows = nullptr) {
    ScopedHolder letters(cm_letters_handle, fw::kOpenRead);
    char key[32];
    std::snprintf(key, sizeof key, "%-8.8s%-10.10s", "C001", doc);
    std::string s;
    CmLetter row{};
    CmLetterExt ext{};
    for (int first = 1; cm_letters_read(key, 0, &row, &ext, first); first = 0) {
      char text[96];
      std::snprintf(text, sizeof text, "%s %.2f %.2f %.2f %.2f;", row.series_no, row.amount,
                    ext.net_amount, row.amount_copy, row.base_amount);
      s += text;
      if (rows != nullptr) rows->push_back(row);
    }
    return s;
  }
  // The job of bill `number` in print table kind `kind`, "" without a row.
  std::string Job(char kind, int number) {
    if (cm_pap_handle(kind, pap_, 1, fw::kOpenRead) < 0) return "<no table>";
    std::string job;
    for (int j = 0; j < 15 && job.empty(); ++j) {
      char key[32];
      std::snprintf(key, sizeof key, "%02d%06d    ", j, number);
      CmPapRow row{};
      if (cm_pap_read(kind, key, 0, &row)) job = std::string(row.job, 2);
    }
    cm_pap_handle(kind, pap_, 2, 0);
    return job;
  }
  static bool WorkTableExists() {
    const std::string path = bills_path("WORKDD", "chgfile.t");
    const int h = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
    if (h < 0) return false;
    fw::dbi_close(h, 0);
    return true;
  }
  char pap_[32] = "";
  std::vector<char> customer_, ext_;
};

TEST_P(ContractBillsTest, ContractLinesBecomeBills) {
  PutChargeType("BIL", 0);
  // 40 % at once and 60 % in 30 days; another contract's line in between
  // is not read.
  PutContractLines("K1", {{0, 40, 0, ' ', "BIL", "A", ""}, {30, 60, 0, ' ', "BIL", "U", ""}});
  PutContractLines("K2", {{0, 100, 0, ' ', "BIL", "A", ""}});
  PutContractHeader("K1", "C001", fw::datchk("05/01/26"));
  std::vector<CmLetter> rows;
  ASSERT_EQ(Contract("K1", "INV1", 1000), 2);
  EXPECT_EQ(Bills("INV1", &rows), "01 400.00 400.00 400.00 400.00;02 600.00 600.00 600.00 600.00;");
  EXPECT_EQ(Job('R', 1), "13");
  EXPECT_EQ(Job('R', 2), "03");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_STREQ(rows[0].reference, "") << "the bills of a charge have no reference";
  EXPECT_STREQ(rows[0].status, "A");
  EXPECT_STREQ(rows[1].status, "U");
  EXPECT_STREQ(rows[0].invoice_date, "07/01/26");
  EXPECT_STREQ(rows[0].raise_date, "10/01/26");
  EXPECT_STREQ(rows[1].due_date, "06/02/26");
  EXPECT_FALSE(WorkTableExists());
}

TEST_P(ContractBillsTest, DueDateCategoryOfTheLineElseTheCustomers) {
  PutChargeType("BIL", 0);
  // "EOM" moves the due date to the end of its month; the customer's own
  // category "BILL" adds plain days.
  billtest::PutCategory("EOM", 'E', 0, 'Y', 2);
  const int at = cm_cust_ext_offset("payment_category");
  ASSERT_GE(at, 0);
  std::snprintf(ext_.data() + at, 5, "BILL");
  PutContractLines("K1", {{30, 50, 0, ' ', "BIL", "A", "EOM"}, {30, 50, 0, ' ', "BIL", "A", ""}});
  std::vector<CmLetter> rows;
  ASSERT_EQ(Contract("K1", "INV1", 100), 2);
  Bills("INV1", &rows);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_STREQ(rows[0].due_date, "28/02/26");
  EXPECT_STREQ(rows[1].due_date, "06/02/26");
}

TEST_P(ContractBillsTest, DueTodayIsNotJobThirteenWithoutZeroDays) {
  PutChargeType("BIL", 0);
  // Days 3 from the invoice date fall due today: the sales-ledger bills
  // would print in job 13, a charge's bills only for lines of 0 days.
  PutContractLines("K1", {{3, 100, 0, ' ', "BIL", "A", ""}});
  ASSERT_EQ(Contract("K1", "INV1", 200), 1);
  EXPECT_EQ(Job('R', 1), "02");
}

TEST_P(ContractBillsTest, NoLinesGiveOneBill) {
  ASSERT_EQ(Contract("NONE", "INV1", 250), 1);
  EXPECT_EQ(Bills("INV1"), "01 250.00 250.00 250.00 250.00;");
  // The second generation of the run starts without a work table too.
  ASSERT_EQ(Contract("NONE", "INV2", 100), 1);
  EXPECT_EQ(Bills("INV2"), "01 100.00 100.00 100.00 100.00;");
  EXPECT_FALSE(WorkTableExists());
}

TEST_P(ContractBillsTest, OlderConversionShowsBaseAmountsAtTheRate) {
  PutChargeType("BIL", 0);
  PutContractLines("K1", {{30, 100, 0, ' ', "BIL", "A", ""}});
  ASSERT_EQ(Contract("K1", "INV1", 100, "USD", 1.5), 1);
  EXPECT_EQ(Bills("INV1"), "01 150.00 100.00 150.00 100.00;");
  // Three thirds: the last bill takes the rounding difference, at the rate
  // as well.
  PutContractLines("K3", {{30, 33.33, 0, ' ', "BIL", "A", ""},
                          {60, 33.33, 0, ' ', "BIL", "A", ""},
                          {90, 33.33, 0, ' ', "BIL", "A", ""}});
  ASSERT_EQ(Contract("K3", "INV3", 100, "USD", 2), 3);
  EXPECT_EQ(Bills("INV3"),
            "01 66.66 33.33 66.66 33.33;02 66.66 33.33 66.66 33.33;03 66.68 33.33 66.68 33.34;");
  // Without a currency the rate plays no part.
  PutContractLines("K4", {{30, 100, 0, ' ', "BIL", "A", ""}});
  ASSERT_EQ(Contract("K4", "INV4", 100, "", 1.5), 1);
  EXPECT_EQ(Bills("INV4"), "01 100.00 100.00 100.00 100.00;");
}

TEST_P(ContractBillsTest, ServiceLinesAndWithoutTheModule) {
  PutChargeType("BIL", 0);
  PutServiceLines("S1", {{0, 40, 0, ' ', "BIL", "A", ""}, {30, 60, 0, ' ', "BIL", "A", ""}});
  ASSERT_EQ(Service("S1", "INV1", 1000, fw::datchk("05/01/26")), 2);
  EXPECT_EQ(Bills("INV1"), "01 400.00 400.00 400.00 400.00;02 600.00 600.00 600.00 600.00;");
  EXPECT_EQ(Job('B', 1), "13");
  EXPECT_EQ(Job('B', 2), "03");
  EXPECT_FALSE(WorkTableExists());
  // Without the bills module the lines' percentages still make the bills
  // (no print rows), and the charge work table is made and dropped all
  // the same.
  Module(false);
  PutServiceLines("S2", {{0, 25, 0, ' ', "", "", ""}, {30, 75, 0, ' ', "", "", ""}});
  ASSERT_EQ(Service("S2", "INV2", 400, 0), 2);
  std::vector<CmLetter> rows;
  Bills("INV2", &rows);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(+rows[0].amount, 100);
  EXPECT_EQ(+rows[1].amount, 300);
  EXPECT_FALSE(WorkTableExists());
}

TEST_P(ContractBillsTest, ChargeLineReaders) {
  PutContractLines("K1", {{0, 40, 0, ' ', "BIL", "A", "T1"}, {30, 60, 0, ' ', "BIL", "U", "T2"}});
  PutContractLines("K2", {{0, 100, 0, ' ', "BIL", "A", ""}});
  ASSERT_GE(cm_rbacchp_handle(1, fw::kOpenRead), 0);
  char position[kMaxKeyLength + 1];
  std::snprintf(position, sizeof position, "%-78.78s000", "K1");
  ARead(cm_rbacchp_handle(3, 0), fw::kReadDirect, position, 1, 0, nullptr, 0);
  CmRbChargeLine row{};
  ASSERT_EQ(cm_rbacchp_read("K1", 0, &row), 1);
  EXPECT_STREQ(row.line.terms_code, "T1");
  ASSERT_EQ(cm_rbacchp_read("K1", 0, &row), 1);
  EXPECT_STREQ(row.line.terms_code, "T2");
  EXPECT_EQ(cm_rbacchp_prev("K1", 0, &row), 1);
  EXPECT_STREQ(row.line.terms_code, "T1");
  ASSERT_EQ(cm_rbacchp_read("K1", 0, &row), 1);
  EXPECT_EQ(cm_rbacchp_read("K1", 0, &row), 0) << "K2's line";
  // At the end the position goes back to the start and -4 stays.
  EXPECT_EQ(cm_rbacchp_read("K1", 0, &row), 0);
  EXPECT_EQ(*fw::Geterrcode(), -4);
  ASSERT_EQ(cm_rbacchp_read("K1", 0, &row), 1);
  EXPECT_STREQ(row.line.terms_code, "T1");
  // At the start the previous read goes to the end.
  EXPECT_EQ(cm_rbacchp_prev("K1", 0, &row), 0);
  EXPECT_EQ(*fw::Geterrcode(), -4);
  EXPECT_EQ(cm_rbacchp_prev("K2", 0, &row), 1);
  cm_rbacchp_handle(2, 0);
}

// A bill batch row of 94 bytes: the header (number, bank, date, status,
// total) and a tail that only the long readers return.
std::vector<char> RemitRow(const char* batch, double total, const char* tail) {
  std::vector<char> row(kCmRemitLong, '\0');
  std::snprintf(row.data(), 11, "%s", batch);
  std::snprintf(row.data() + 11, 3, "01");
  std::snprintf(row.data() + 14, 10, "10/01/26");
  std::snprintf(row.data() + 24, 2, "O");
  std::memcpy(row.data() + 26, &total, sizeof total);
  std::snprintf(row.data() + 40, 40, "%s", tail);
  return row;
}

TEST_P(ContractBillsTest, BillBatchTableOfEitherLedger) {
  for (bool module : {true, false}) {
    SCOPED_TRACE(module ? "cmbat.m" : "slrem.m");
    Module(module);
    const std::string path = module ? bills_path("CMFILESDD", "cmbat.m")
                                    : bills_path("SLFILESDD", "slrem.m");
    const char* tail = module ? "bills module" : "sales ledger";
    {
      const int h = AOpen(path.c_str(), nullptr, fw::kOpenUpdate, nullptr, 0, 0);
      ASSERT_GE(h, 0);
      for (const char* batch : {"B0002", "B0001", "B0003"}) {
        const std::vector<char> row = RemitRow(batch, 100.5, tail);
        ASSERT_GE(AWrite(h, row.data(), kCmRemitLong, 0), 0);
      }
      fw::dbi_close(h, 0);
    }
    EXPECT_EQ(cm_remit_handle(3, 0), -1);
    ASSERT_GE(cm_remit_handle(1, fw::kOpenRead), 0);
    // The short read stops after the header; the long one brings the tail.
    std::vector<char> row(kCmRemitLong + 1, 'x');
    ASSERT_EQ(cm_remit_read34("B0002", 0, row.data()), 1);
    EXPECT_STREQ(row.data(), "B0002");
    double total = 0;
    std::memcpy(&total, row.data() + 26, sizeof total);
    EXPECT_EQ(total, 100.5);
    EXPECT_EQ(row[40], 'x');
    ASSERT_EQ(cm_remit_read94("B0002", 0, row.data()), 1);
    EXPECT_STREQ(row.data() + 40, tail);
    EXPECT_EQ(cm_remit_read34("B0009", 0, row.data()), 0);
    // Walks in key order; the end repositions at the start and says so.
    EXPECT_EQ(cm_remit_position("B0001"), 1);
    EXPECT_EQ(cm_remit_position("B0009"), 0);
    ASSERT_EQ(cm_remit_position("B0001"), 1);
    std::string walked;
    while (cm_remit_next34(0, row.data())) walked += std::string(row.data()) + ";";
    EXPECT_EQ(walked, "B0002;B0003;");
    EXPECT_EQ(*fw::Geterrcode(), -4);
    ASSERT_EQ(cm_remit_next94(0, row.data()), 1);
    EXPECT_STREQ(row.data(), "B0001");
    EXPECT_STREQ(row.data() + 40, tail);
    cm_remit_handle(2, 0);
    EXPECT_EQ(cm_remit_handle(3, 0), -1);
    EXPECT_EQ(cm_remit_read34("B0001", 0, row.data()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ContractBillsTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
