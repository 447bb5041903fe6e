// Throughput of the sales-invoice import "sl:slinvif", unattended from a
// comma-separated file, with or without posting: N invoices (a header, four
// goods lines and a VAT line each, for the demo company's customers and
// accounts, dated in its calendar) imported into a fresh demo company whose
// first run, over a one-invoice file, has already created its tables.
//
//   bench_slimport_bench [INVOICES] [--pg] [--post] [--ledger ITEMS]
//
// With --ledger each of the two customers already holds ITEMS open items
// (open, part-paid, closed and in another currency) before the measured
// run, as a customer with a long ledger does: the credit check of posting
// must not cost more per invoice as the ledger grows.
//
// The work is checked (invoices created = invoices in the file, by the run
// log and by the rows of "slinv.m"; with --post every one an open item and
// the nominal transactions summing to zero) before the figures are printed:
// see import_bench.h. Not part of the tests.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demo_inputs.h"
#include "import_bench.h"

using namespace tpbench;

namespace {

// Invoice `number` of batch `batch`: four goods lines at the standard rate
// and their VAT, the header's value the total.
std::string SlInvoice(const std::string& batch, const std::string& number, int n) {
  long goods = 0;
  std::string lines;
  for (int i = 0; i < kLinesPerDocument - 1; ++i) {
    const long pence = LinePence(n, i) / 5 * 5;
    goods += pence;
    lines += "D,4000,Goods,S,G,,," + Money(pence) + ",,\n";
  }
  const long vat = goods / 5;
  lines += "D,2200,VAT,S,V,,," + Money(vat) + ",,\n";
  return "H," + batch + "," + kDemoCustomers[n % 2] + "," + number + ",REF,07/01/26,," +
         Money(goods + vat) + ",,,07/01/26,,,,,\n" + lines;
}

// `items` open items of each demo customer, numbered before the
// benchmark's invoices: a quarter each open, part-paid, closed and in
// another currency.
std::string LedgerItems(int items) {
  std::string csv =
      "customer,item_ref,invoice_date,due_date,item_type,base_amt,trans_amt,os_base,os_trans,"
      "open_indicator,currency\n";
  char line[160];
  for (const char* customer : kDemoCustomers) {
    for (int i = 0; i < items; ++i) {
      const char* amounts[] = {"10.25,10.25,10.25,10.25,O,", "20,20,5.5,5.5,O,", "30,30,0,0,C,",
                               "8,13,8,13,O,USD"};
      std::snprintf(line, sizeof line, "%s,A%07d,07/01/26,07/01/26,INV,%s\n", customer, i,
                    amounts[i % 4]);
      csv += line;
    }
  }
  return csv;
}

}  // namespace

int main(int argc, char** argv) {
  int ledger = 0;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ledger") == 0 && i + 1 < argc) {
      ledger = std::atoi(argv[++i]);
    } else {
      rest.push_back(argv[i]);
    }
  }
  const Args args = ParseArgs(static_cast<int>(rest.size()), rest.data(), 20000, true);
  if (!args.ok || ledger < 0) return 2;
  const std::string post = args.post ? "y" : "n";
  Company company;
  if (!company.Create(args.pg) || !PostingSetUp(company)) return 1;
  if (ledger > 0 && !company.Load("slitem.m", LedgerItems(ledger))) return 1;

  if (!company.Write("import/slinv/WARMUP.TXT", SlInvoice("0001", BenchNumber('W', 1), 0)) ||
      !company.Program({"sl:slinvif", "WARMUP.TXT", "", post, "C"})) {
    return 1;
  }
  std::string file;
  for (int n = 1; n <= args.documents; ++n) file += SlInvoice("0002", BenchNumber('B', n), n);
  if (!company.Write("import/slinv/BENCH.TXT", file)) return 1;

  Measured m;
  if (!company.Measure({"sl:slinvif", "BENCH.TXT", "", post, "C"}, "", &m)) return 1;
  const long documents = args.documents;
  bool done = ExpectCount(NumberAfter(m.log, "documents created"), documents,
                          "invoices created by the run log") &&
              ExpectCount(NumberAfter(m.log, ", errors"), 0, "errors by the run log") &&
              ExpectCount(Company::Grown(m, "slfiles/slinv.m"), documents, "new slinv.m pages") &&
              Expect(!std::filesystem::exists(company.dir() / "import/slinv/BENCH.TXT"),
                     "the file moved to the done directory");
  if (done && args.post) {
    done = ExpectCount(Company::Grown(m, "slfiles/slitem.m"), documents, "new open items") &&
           Expect(m.log.find("nothing was posted") == std::string::npos, "the batch was posted") &&
           ExpectNominalBalanced(company, m);
  }
  if (!done) return 1;
  return Report(company,
                std::string("sl:slinvif ") + (args.post ? "with posting" : "without posting") +
                    (ledger > 0 ? ", customers with " + std::to_string(ledger) + " open items" : ""),
                m, documents, documents * (kLinesPerDocument + 1));
}
