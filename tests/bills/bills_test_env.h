// Test helpers of the bills unit: a company per engine with or without the
// bills module, and writers of payment categories, terms lines, payment
// types and forbidden-date calendars.
#ifndef TP_TESTS_BILLS_BILLS_TEST_ENV_H_
#define TP_TESTS_BILLS_BILLS_TEST_ENV_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bills/bill_records.h"
#include "bills/bills_tables.h"
#include "bills/installments.h"
#include "bills/payment_terms.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/syskeys.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace billtest {

// Writes `row` into table file `file` of the company (by path).
template <typename Row>
inline void Put(const char* dirkey, const char* file, const Row& row) {
  const std::string path = bills_path(dirkey, file);
  const int h = AOpen(path.c_str(), nullptr, fw::kOpenUpdate, nullptr, 0, 0);
  ASSERT_GE(h, 0) << file;
  ASSERT_GE(AWrite(h, &row, sizeof row, 0), 0) << file;
  fw::dbi_close(h, 0);
}

inline void PutCategory(const char* code, char rule, int days, char terms_flag = 'N',
                        int count = 0) {
  CmPayCategory c{};
  std::snprintf(c.code, sizeof c.code, "%-4.4s", code);
  c.rule[0] = rule;
  c.days = days;
  c.terms_flag[0] = terms_flag;
  c.inst_count = count;
  Put("CMFILESDD", "cmpaycat.m", c);
}

inline void PutTermsLine(const char* category, const char* terms_class, const char* sales_type,
                         int line, int days, double apport, double amount, char balance,
                         const char* paytype, const char* status = "A") {
  CmPayTermsLine t{};
  std::snprintf(t.key, sizeof t.key, "%-4.4s%-8.8s%-2.2s%03d", category, terms_class,
                sales_type, line);
  std::snprintf(t.terms, sizeof t.terms, "%03d", days);
  t.apport = apport;
  t.amount = amount;
  t.balance_ind[0] = balance;
  std::snprintf(t.payment_type, sizeof t.payment_type, "%s", paytype);
  std::snprintf(t.status, sizeof t.status, "%s", status);
  Put("CMFILESDD", "cmpayt.m", t);
}

inline void PutPayType(const char* code, const char* forbid = "", int risk_days = 0) {
  CmPayType t{};
  std::snprintf(t.code, sizeof t.code, "%-4.4s", code);
  std::snprintf(t.charge_code, sizeof t.charge_code, "C1");
  std::snprintf(t.forbid_code, sizeof t.forbid_code, "%s", forbid);
  std::snprintf(t.nature, sizeof t.nature, "L");
  CmPayTypeExt x{};
  x.risk_days = risk_days;
  x.ledger[0] = 'R';
  file_select_ext(kCmPayTypeTable, -1, 0);
  ASSERT_EQ(file_writex(kCmPayTypeTable, 4, -1, &t, &x, 0, sizeof t, sizeof x), 1);
}

// A calendar row of `code` and year `yy` with the given ranges.
inline void PutForbid(const char* code, const char* yy,
                      std::initializer_list<std::pair<const char*, const char*>> ranges) {
  CmForbidRow r{};
  std::snprintf(r.key, sizeof r.key, "%-2.2s%-2.2s", code, yy);
  int i = 0;
  for (const auto& [from, to] : ranges) {
    std::snprintf(r.from_dates[i], 9, "%s", from);
    std::snprintf(r.to_dates[i], 9, "%s", to);
    ++i;
  }
  Put("CMFILESDD", "cmforbid.m", r);
}

// Payment-day cells from up to three texts.
struct Days {
  PayDays cells{};
  Days(const char* a = "", const char* b = "", const char* c = "") {
    std::snprintf(cells[0], 4, "%s", a);
    std::snprintf(cells[1], 4, "%s", b);
    std::snprintf(cells[2], 4, "%s", c);
  }
};

// A company per engine; `Module(true)` installs the bills module (with the
// newer currency handling when asked).
class BillsEngineTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    if (IsSkipped()) return;
    Module(true);
  }
  void TearDown() override {
    unsetenv("TALLYPORT_FEATURES");
    unsetenv("TALLYPORT_TODAY");
    features_reset_caches();
    tptest::TableEngineTest::TearDown();
  }
  static void Module(bool on, const char* more = "") {
    std::string list = on ? std::string("DA0417 ") + more : std::string(" ");
    setenv("TALLYPORT_FEATURES", list.c_str(), 1);
    features_reset_caches();
  }
};

}  // namespace billtest
}  // namespace tp

#endif  // TP_TESTS_BILLS_BILLS_TEST_ENV_H_
