// Throughput of the sales-invoice staging import "sl:slinvsql", one pass
// (SLGENINV "ONCE"), attended from scripted keys as it is always run: N
// invoices (a header row and five goods line rows each, for the demo
// company's customers, at its sales account and standard VAT code, dated in
// its calendar) loaded into the staging tables, imported - and with --post
// posted, each document after its import as the program does - in a fresh
// demo company whose first run, over one staged invoice, has already
// created its tables.
//
//   bench_slinvsql_bench [INVOICES] [--pg] [--post]
//
// The work is checked (invoices created = invoices staged, by the run's
// report and by the rows of "slinv.m"; every header it staged flagged
// processed (the demo company's own staged invoices are not counted: one of
// them names an unknown customer and is flagged failed); with --post the
// open items written and the nominal transactions summing to zero) before
// the figures are printed: see import_bench.h. Not part of the tests.
#include <string>

#include "demo_inputs.h"
#include "import_bench.h"

using namespace tpbench;

namespace {

struct Staged {
  std::string headers = "invoice_no,customer,invoice_date,eff_date,processed,inv_value\n";
  std::string lines = "invoice_no,nominal,description,vat_code,line_type,line_value\n";

  // Invoice `number`: five goods lines of LinePence(n, i).
  void Add(const std::string& number, int n) {
    long total = 0;
    for (int i = 0; i < kLinesPerDocument; ++i) {
      total += LinePence(n, i);
      lines += number + ",4000,Goods,S,G," + Money(LinePence(n, i)) + "\n";
    }
    headers += number + "," + kDemoCustomers[n % 2] + ",05/01/26,05/01/26,," + Money(total) + "\n";
  }
  bool Load(Company& company) const {
    return company.Load("slisqld", lines) && company.Load("slisqlh", headers);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, 2000, true);
  if (!args.ok) return 2;
  // The post question, then accept.
  const std::string keys = std::string(args.post ? "y" : "n") + "\n<F9>\n";
  Company company;
  if (!company.Create(args.pg) || !PostingSetUp(company) ||
      !company.Syskeys({{"SLGENINV", "ONCE"}})) {
    return 1;
  }
  Staged warmup;
  warmup.Add(BenchNumber('W', 1), 0);
  if (!warmup.Load(company) || !company.Program({"sl:slinvsql", "0001"}, keys)) return 1;
  Staged bench;
  for (int n = 1; n <= args.documents; ++n) bench.Add(BenchNumber('B', n), n);
  if (!bench.Load(company)) return 1;

  Measured m;
  if (!company.Measure({"sl:slinvsql", "0002"}, keys, &m)) return 1;
  const long documents = args.documents;
  bool done =
      ExpectCount(NumberAfter(m.report, "Documents read"), documents, "documents read by the report") &&
      ExpectCount(NumberAfter(m.report, "Invoices created"), documents,
                  "invoices created by the report") &&
      ExpectCount(NumberAfter(m.report, "Errors"), 0, "errors by the report") &&
      ExpectCount(Company::Grown(m, "slfiles/slinv.m"), documents, "new slinv.m rows") &&
      ExpectCount(static_cast<long>(company.Number(
                      "SELECT count(*) FROM \"slfiles/slisqlh.m\" WHERE invoice_no LIKE 'B%' AND "
                      "coalesce(processed, '') <> 'Y'")),
                  0, "staged invoices not flagged processed");
  if (done && args.post) {
    done = ExpectCount(Company::Grown(m, "slfiles/slitem.m"), documents, "new open items") &&
           ExpectNominalBalanced(company, m);
  }
  if (!done) return 1;
  return Report(company,
                std::string("sl:slinvsql one pass ") +
                    (args.post ? "with posting" : "without posting"),
                m, documents, documents * (kLinesPerDocument + 1));
}
