// Throughput of the purchase-invoice import "pl:plinvif", unattended, with
// or without posting: a generated file of N invoices (a header and five
// goods lines each, for the demo company's suppliers, accounts and VAT
// codes, dated in its calendar) imported into a fresh demo company whose
// first run, over a one-invoice file, has already created its tables.
//
//   bench_plimport_bench [INVOICES] [--pg] [--post]
//
// The work is checked (invoices created = invoices in the file, by the run
// log and by the rows of "plinv.m"; with --post every one an open item, every
// page posted and the nominal transactions summing to zero) before the
// figures are printed: see import_bench.h. Not part of the tests.
#include <string>

#include "demo_inputs.h"
#include "import_bench.h"

using namespace tpbench;

int main(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, 20000, true);
  if (!args.ok) return 2;
  const std::string post = args.post ? "y" : "n";
  Company company;
  if (!company.Create(args.pg) || !PostingSetUp(company)) return 1;

  // The first run, over one invoice of a batch of its own.
  if (!company.Write("import/plinv/WARMUP.TXT", PlInvoice("0001", BenchNumber('W', 1), 0)) ||
      !company.Program({"pl:plinvif", "WARMUP.TXT", "", post})) {
    return 1;
  }
  std::string file;
  for (int n = 1; n <= args.documents; ++n) file += PlInvoice("0002", BenchNumber('B', n), n);
  if (!company.Write("import/plinv/BENCH.TXT", file)) return 1;

  Measured m;
  if (!company.Measure({"pl:plinvif", "BENCH.TXT", "", post}, "", &m)) return 1;
  const long documents = args.documents;
  bool done = ExpectCount(NumberAfter(m.log, "documents created"), documents,
                          "invoices created by the run log") &&
              ExpectCount(NumberAfter(m.log, ", errors"), 0, "errors by the run log") &&
              ExpectCount(Company::Grown(m, "plfiles/plinv.m"), documents, "new plinv.m pages") &&
              Expect(!std::filesystem::exists(company.dir() / "import/plinv/BENCH.TXT"),
                     "the file moved to the done directory");
  if (done && args.post) {
    done = ExpectCount(Company::Grown(m, "plfiles/plitem.m"), documents, "new open items") &&
           ExpectCount(static_cast<long>(company.Number(
                           "SELECT count(*) FROM \"plfiles/plinv.m\" WHERE posting_ind <> 'Y'")),
                       0, "pages left unposted") &&
           Expect(m.log.find("nothing was posted") == std::string::npos, "the batch was posted") &&
           ExpectNominalBalanced(company, m);
  }
  if (!done) return 1;
  return Report(company, std::string("pl:plinvif ") + (args.post ? "with posting" : "without posting"),
                m, documents, documents * (kLinesPerDocument + 1));
}
