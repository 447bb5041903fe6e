// Bill charges: the charge lines of a charge code on one bill (percentages
// alone or cumulated, fixed values, the VAT slot after a charge), their sum
// per payment type in the charge work table and the charge VAT list.
#include "bills/bill_charges.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bills_test_env.h"
#include "foundation/vat_codes.h"
#include "framework/files.h"

namespace tp {
namespace {

using billtest::BillsEngineTest;

struct ChargeLine {
  const char* kind;
  double value;
  const char* cumulate;
  const char* vat;
};

CmChargeRow Charge(const char* code, std::initializer_list<ChargeLine> lines) {
  CmChargeRow c{};
  std::snprintf(c.code, sizeof c.code, "%s", code);
  int i = 0;
  for (const ChargeLine& l : lines) {
    std::snprintf(c.line_desc[i], sizeof c.line_desc[i], "Charge %d", i + 1);
    std::snprintf(c.account[i], sizeof c.account[i], "49%02d", i);
    std::snprintf(c.kind[i], sizeof c.kind[i], "%s", l.kind);
    c.value[i] = l.value;
    std::snprintf(c.cumulate[i], sizeof c.cumulate[i], "%s", l.cumulate);
    std::snprintf(c.vat_code[i], sizeof c.vat_code[i], "%s", l.vat);
    ++i;
  }
  return c;
}

class BillChargesTest : public BillsEngineTest {
 protected:
  void SetUp() override {
    BillsEngineTest::SetUp();
    if (IsSkipped()) return;
    PutVat("Z", 0);
    PutVat("S", 20);
    vat_ = Open("CEFILESDD", "cevat.m");
  }
  void TearDown() override {
    if (vat_ >= 0) fw::dbi_close(vat_, 0);
    BillsEngineTest::TearDown();
  }
  static void PutVat(const char* code, double rate) {
    cevat_row v{};
    std::snprintf(v.code, sizeof v.code, "%s", code);
    v.rate = rate;
    std::snprintf(v.account, sizeof v.account, "2200");
    billtest::Put("CEFILESDD", "cevat.m", v);
  }
  static int Open(const char* dirkey, const char* file) {
    const std::string path = bills_path(dirkey, file);
    return AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
  }
  // The slots in use as "kind amount;".
  static std::string Slots(const CmChargeWork& w) {
    std::string s;
    for (int i = 0; i < 20; ++i) {
      if (w.kind[i][0] == '\0' && w.amount[i] == 0) continue;
      char text[48];
      std::snprintf(text, sizeof text, "%d%s %.2f;", i, w.kind[i], w.amount[i]);
      s += text;
    }
    return s;
  }
  int vat_ = -1;
};

TEST_P(BillChargesTest, ChargeLinesOfOneBill) {
  struct Case {
    const char* name;
    CmChargeRow charge;
    double sum;
    const char* slots;
  };
  const Case cases[] = {
      // 5 % of the bill plus the 10.00 before it; a fixed 3.00.
      {"cumulated percentages and a fixed value",
       Charge("C1", {{"P", 10, "n", "Z"}, {"P", 5, "", "Z"}, {"V", 3, "", "Z"}}), 18.50,
       "0G 10.00;1G 5.50;2G 3.00;"},
      // VAT of 20 % on the first charge takes the slot after it and counts
      // in the base of the cumulated second line.
      {"VAT after a charge", Charge("C2", {{"P", 10, "n", "S"}, {"P", 5, "", "Z"}}), 17.60,
       "0G 10.00;1V 2.00;2G 5.60;"},
      // A zero or negative value uses no slot.
      {"values not above zero", Charge("C3", {{"P", 0, "n", "Z"}, {"V", -2, "", "Z"}, {"V", 1, "", "Z"}}),
       1.00, "0G 1.00;"},
      // An unknown VAT code passes its slot over.
      {"unknown VAT code", Charge("C4", {{"V", 2, "", "Q"}, {"V", 1, "", "Z"}}), 3.00,
       "0G 2.00;2G 1.00;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CmChargeWork work{};
    const double sum = cm_charge_lines(100, 2, &c.charge, vat_, &work, -1, 1, nullptr, "");
    EXPECT_NEAR(sum, c.sum, 1e-9);
    EXPECT_EQ(Slots(work), c.slots);
  }
}

TEST_P(BillChargesTest, BillsOfOnePaymentTypeAddIntoOneWorkRowAndTheVatList) {
  Module(true, "DA0370");
  billtest::Put("CMFILESDD", "cmcharge.m", Charge("C2", {{"P", 10, "n", "S"}, {"V", 1, "", "Z"}}));
  char path[4096];
  std::snprintf(path, sizeof path, "%s", fw::evalpath(syskey_val("WORKDD", "01"), "chtest.t").c_str());
  ASSERT_EQ(fw::dbi_create(path, 0, static_cast<int>(sizeof(CmChargeWork)), -1, 1, 0, 4, 0, 0), 0);
  int work = -1;
  AOpen(path, nullptr, fw::kOpenUpdate, &work, 1, 0);
  ASSERT_GE(work, 0);
  llist vat{};
  vat.record_size = sizeof(CmChargeVat);
  vat.key0_rule = 'U';
  vat.key_count = 1;
  vat.key_length[0] = 14;
  ll_create(&vat);

  CmPayType type{};
  std::snprintf(type.code, sizeof type.code, "BIL");
  std::snprintf(type.charge_code, sizeof type.charge_code, "C2");
  double total = 0;
  cm_charges_for_paytype(100, &type, work, 2, &total, &vat, "");
  cm_charges_for_paytype(50, &type, work, 2, &total, &vat, "");
  // 10.00 + 2.00 VAT + 1.00, then 5.00 + 1.00 VAT + 1.00.
  EXPECT_NEAR(total, 20.00, 1e-9);
  CmChargeWork row{};
  char key[kMaxKeyLength + 1] = "BIL ";
  ASSERT_GE(ARead(work, fw::kReadDirect, key, 1, 0, &row, sizeof row), 0);
  EXPECT_EQ(Slots(row), "0G 15.00;1V 3.00;2G 2.00;");

  CmChargeVat rec{};
  char s_key[16];
  std::snprintf(s_key, sizeof s_key, "%-10.10s%-3.3s", "", "S");
  ASSERT_EQ(ll_read(&vat, 'D', 0, s_key, &rec), -1);
  EXPECT_NEAR(rec.base, 15.00, 1e-9);
  EXPECT_NEAR(rec.vat, 3.00, 1e-9);
  char z_key[16];
  std::snprintf(z_key, sizeof z_key, "%-10.10s%-3.3s", "", "Z");
  ASSERT_EQ(ll_read(&vat, 'D', 0, z_key, &rec), -1);
  EXPECT_NEAR(rec.base, 2.00, 1e-9);

  // A charge code given directly keys its row by the code.
  EXPECT_NEAR(cm_charges_for_code(100, 2, "C2", work, ""), 13.00, 1e-9);
  std::snprintf(key, sizeof key, "C2");
  EXPECT_GE(ARead(work, fw::kReadDirect, key, 1, 0, &row, sizeof row), 0);
  // A charge code that does not exist adds nothing.
  testing::internal::CaptureStderr();
  EXPECT_EQ(cm_charges_for_code(100, 2, "XX", work, ""), 0);
  testing::internal::GetCapturedStderr();
  ll_close(&vat);
  fw::dbi_close(work, 0);
  fw::dbi_drop(path, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, BillChargesTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
