// Inputs the demo company accepts, for the import benchmarks: documents
// dated inside its calendar (January 2026, period 01), for its suppliers,
// customers, nominal accounts and VAT codes, and the system keys and control
// accounts that let the imports post through the nominal ledger.
#ifndef TP_BENCH_DEMO_INPUTS_H_
#define TP_BENCH_DEMO_INPUTS_H_

#include <string>

#include "import_bench.h"

namespace tpbench {

inline const char* const kDemoSuppliers[] = {"SUPP01", "SUPP02", "SUPP03"};
inline const char* const kDemoCustomers[] = {"NORTH01", "SOUTH01"};
inline const char* const kDemoCostAccounts[] = {"5000", "5001", "5002", "5100",
                                                "7000", "7100", "7200", "7300"};
constexpr int kLinesPerDocument = 5;

// Pence of line `line` of document `n`: varied, never zero.
inline long LinePence(int n, int line) { return 100 + (n * 37 + line * 1291) % 90000; }

// The purchase ledger posts through the nominal ledger, with the creditors
// (P) and debtors (R) control accounts.
inline bool PostingSetUp(Company& company) {
  return company.Syskeys({{"PLNLPOST", "YES"},
                          {"PLCONTMETH", "0"},
                          {"PLCONTPOST", "DOCUMENT"},
                          {"SLNLPOST", "YES"},
                          {"SLCONTMETH", "0"},
                          {"SLCONTPOST", "DOCUMENT"}}) &&
         company.Load("cecont", "cont_key,ca_account\nP,2100\nR,1100\n");
}

// Purchase invoice `number` of batch `batch` (four digits) in the fixed
// layout of "pl:plinvif": a header and kLinesPerDocument goods lines at the
// standard VAT code, the header's value their total; for `supplier`, or
// for one of the demo suppliers when it is empty.
inline std::string PlInvoice(const std::string& batch, const std::string& number, int n,
                             const std::string& supplier = "") {
  long total = 0;
  std::string lines;
  for (int i = 0; i < kLinesPerDocument; ++i) {
    const long pence = LinePence(n, i);
    total += pence;
    lines += "D" + Pad(kDemoCostAccounts[(n + i) % 8], 16) + Pad("Goods", 20) + "S  G" +
             std::string(20, ' ') + Money(pence) + "\n";
  }
  return "H" + batch + Pad(supplier.empty() ? kDemoSuppliers[n % 3] : supplier, 8) + Pad(number, 20) + "05/01/26" +
         std::string(8, ' ') + Pad(Money(total), 48) + "05/01/26\n" + lines;
}

// The value in pence of PlInvoice(.., n).
inline long PlInvoicePence(int n) {
  long total = 0;
  for (int i = 0; i < kLinesPerDocument; ++i) total += LinePence(n, i);
  return total;
}

// A purchase-invoice number of the benchmarks: "B" and seven digits.
inline std::string BenchNumber(char prefix, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%07d", prefix, n);
  return text;
}

}  // namespace tpbench

#endif  // TP_BENCH_DEMO_INPUTS_H_
