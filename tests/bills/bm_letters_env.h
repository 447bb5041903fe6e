// Test helpers shared by the bill generations' tests: the system keys of a
// generation run (today, print amount bands, bill counter, bank, the
// payment category "BILL") and a payment type writer.
#ifndef TP_TESTS_BILLS_BM_LETTERS_ENV_H_
#define TP_TESTS_BILLS_BM_LETTERS_ENV_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>

#include "bills/bill_print.h"
#include "bills_test_env.h"
#include "framework/dates.h"

namespace tp {
namespace billtest {

// Today 10/01/2026, the twelve print amount bands (0-100, 101-500,
// 501-1.000, then thousands up to 10.000), bill counter 0, bank "01" and
// the category "BILL".
inline void PutLetterRunKeys() {
  setenv("TALLYPORT_TODAY", "10/01/2026", 1);
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  const char* bands[12] = {"0 to 100",       "101 to 500",     "501 to 1.000",
                           "1.001 to 2.000", "2.001 to 3.000", "3.001 to 4.000",
                           "4.001 to 5.000", "5.001 to 6.000", "6.001 to 7.000",
                           "7.001 to 8.000", "8.001 to 9.000", "9.001 to 10.000"};
  for (int i = 0; i < 12; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "CMBREAK%02d", i + 1);
    ASSERT_EQ(fw::syskey_write(name, bands[i]), 0);
  }
  cm_break_amounts_reset();
  ASSERT_EQ(fw::syskey_write("CMLASTLETT", "000000"), 0);
  ASSERT_EQ(fw::syskey_write("SLBANK", "01"), 0);
  PutCategory("BILL", ' ', 0, 'Y', 2);
}

// A sales-ledger payment type with its maximum bill amount, charge code,
// charge inclusion letter and print kind.
inline void PutLetterPayType(const char* code, double maximum, const char* charge = "",
                             const char* incl = "", const char* print_kind = "1") {
  CmPayType t{};
  std::snprintf(t.code, sizeof t.code, "%s", code);
  t.max_amount = maximum;
  std::snprintf(t.charge_code, sizeof t.charge_code, "%s", charge);
  std::snprintf(t.charge_incl, sizeof t.charge_incl, "%s", incl);
  std::snprintf(t.print_kind, sizeof t.print_kind, "%s", print_kind);
  std::snprintf(t.nature, sizeof t.nature, "L");
  CmPayTypeExt x{};
  x.ledger[0] = 'R';
  file_select_ext(kCmPayTypeTable, -1, 0);
  ASSERT_EQ(file_writex(kCmPayTypeTable, 4, -1, &t, &x, 0, sizeof t, sizeof x), 1);
}

}  // namespace billtest
}  // namespace tp

#endif  // TP_TESTS_BILLS_BM_LETTERS_ENV_H_
