// Throughput of the purchase-invoice staging import "pl:plinvsql", one pass
// (PLGENINV "ONCE") with posting, attended from scripted keys as it is
// always run: N invoices (a header row and five line rows each, for the demo
// company's suppliers, accounts and VAT codes, dated in its calendar) loaded
// into the staging tables, imported and posted in a fresh demo company whose
// first run, over one staged invoice, has already created its tables.
//
//   bench_plinvsql_bench [INVOICES] [--pg]
//
// The work is checked (invoices created = invoices staged, by the run's
// report and by the rows of "plinv.m" and "plitem.m"; every header it
// staged flagged processed (the demo company's own staged invoices are not
// counted: one of them names an unknown supplier and is flagged failed);
// the nominal transactions summing to zero) before the figures are
// printed: see import_bench.h. Not part of the tests.
#include <string>

#include "demo_inputs.h"
#include "import_bench.h"

using namespace tpbench;

namespace {

struct Staged {
  std::string headers = "invoice_no,supplier,invoice_date,eff_date,processed,inv_value\n";
  std::string lines = "invoice_no,nominal,description,vat_code,line_type,line_value\n";

  // Invoice `number`: the lines of PlInvoice(.., n).
  void Add(const std::string& number, int n) {
    headers += number + "," + kDemoSuppliers[n % 3] + ",05/01/26,05/01/26,," +
               Money(PlInvoicePence(n)) + "\n";
    for (int i = 0; i < kLinesPerDocument; ++i) {
      lines += number + "," + kDemoCostAccounts[(n + i) % 8] + ",Goods,S,G," +
               Money(LinePence(n, i)) + "\n";
    }
  }
  bool Load(Company& company) const {
    return company.Load("plisqld", lines) && company.Load("plisqlh", headers);
  }
};

// Post: yes, then accept.
constexpr const char* kKeys = "y\n<F9>\n";

}  // namespace

int main(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, 20000, false);
  if (!args.ok) return 2;
  Company company;
  if (!company.Create(args.pg) || !PostingSetUp(company) ||
      !company.Syskeys({{"PLGENINV", "ONCE"}})) {
    return 1;
  }
  Staged warmup;
  warmup.Add(BenchNumber('W', 1), 0);
  if (!warmup.Load(company) || !company.Program({"pl:plinvsql", "0001"}, kKeys)) return 1;
  Staged bench;
  for (int n = 1; n <= args.documents; ++n) bench.Add(BenchNumber('B', n), n);
  if (!bench.Load(company)) return 1;

  Measured m;
  if (!company.Measure({"pl:plinvsql", "0002"}, kKeys, &m)) return 1;
  const long documents = args.documents;
  const bool done =
      ExpectCount(NumberAfter(m.report, "Documents read"), documents, "documents read by the report") &&
      ExpectCount(NumberAfter(m.report, "Invoices created"), documents,
                  "invoices created by the report") &&
      ExpectCount(NumberAfter(m.report, "Errors"), 0, "errors by the report") &&
      ExpectCount(Company::Grown(m, "plfiles/plinv.m"), documents, "new plinv.m pages") &&
      ExpectCount(Company::Grown(m, "plfiles/plitem.m"), documents, "new open items") &&
      ExpectCount(static_cast<long>(company.Number(
                      "SELECT count(*) FROM \"plfiles/plisqlh.m\" WHERE invoice_no LIKE 'B%' AND "
                      "coalesce(processed, '') <> 'Y'")),
                  0, "staged invoices not flagged processed") &&
      ExpectCount(static_cast<long>(company.Number(
                      "SELECT count(*) FROM \"plfiles/plinv.m\" WHERE posting_ind <> 'Y'")),
                  0, "pages left unposted") &&
      ExpectNominalBalanced(company, m);
  if (!done) return 1;
  return Report(company, "pl:plinvsql one pass with posting", m, documents,
                documents * (kLinesPerDocument + 1));
}
