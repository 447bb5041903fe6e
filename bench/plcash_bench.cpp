// Throughput of the supplier-payments import "pl:plcshif" with posting, run
// as a user runs it in bulk: attended from scripted keys (file pattern, no
// trial run, post the batches, the next batch number, accept). The demo
// company first takes N+1 purchase invoices, imported and posted with
// "pl:plinvif", from suppliers of its own (at most 20 payments each, see
// below); a first payments run pays one of them (so the tables the
// program creates on first use exist); the measured run imports N payments,
// each paying one invoice in full from bank 01, and posts them to the
// purchase ledger, the cash book and the nominal ledger.
//
//   bench_plcash_bench [PAYMENTS] [--pg]
//
// The work is checked (payments created = payments in the file, by the run
// log and the posting report; every paid invoice closed; one cash-book
// transaction a payment; every batch row posted; the nominal transactions
// summing to zero) before the figures are printed: see import_bench.h. Not
// part of the tests.
#include <string>

#include "demo_inputs.h"
#include "import_bench.h"

using namespace tpbench;

namespace {

// A supplier's payments in one batch are told apart by a suffix letter of
// their document reference ("PC" + batch, then "A", "B", ...): as in a real
// payment run, each supplier gets a few payments, here at most 20.
constexpr int kPaymentsPerSupplier = 20;

std::string Supplier(int n) {
  char code[16];
  std::snprintf(code, sizeof code, "BS%06d", n / kPaymentsPerSupplier);
  return code;
}

// The suppliers of Supplier(0 .. payments), as rows of "plsupp.m".
std::string Suppliers(int payments) {
  std::string csv = "supplier,alpha,name,currency,payment_term,analysis_d\n";
  for (int s = 0; s <= payments / kPaymentsPerSupplier; ++s) {
    const std::string code = Supplier(s * kPaymentsPerSupplier);
    csv += code + "," + code.substr(2) + ",Bench supplier " + code + ",,,\n";
  }
  return csv;
}

// The payment of invoice `n` (PlInvoice(.., number, n, Supplier(n))) in full.
std::string Payment(const std::string& number, int n) {
  const std::string value = Money(PlInvoicePence(n));
  return "H" + Pad(Supplier(n), 8) + "10/01/26" + Pad("CHQ" + std::to_string(n), 10) +
         "01" + Right(value, 10) + Right("0.00", 10) + std::string(30, ' ') + "\n" + "D" +
         Pad(number, 10) + Right(value, 10) + "\n";
}

// Import directory (kept), file pattern, file type (kept), no trial run,
// post the batches, F6 the next batch number, F9 accept; F9 answers the
// "Posting complete" message.
std::string Keys(const std::string& pattern) {
  return "<TAB>\n" + pattern + "\n<TAB>\nn\ny\n<F6>\n<F9>\n<F9>\n";
}

}  // namespace

int main(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, 5000, false);
  if (!args.ok) return 2;
  Company company;
  if (!company.Create(args.pg) || !PostingSetUp(company) ||
      !company.Syskeys({{"PLCSHASCDD", "import/plcsh/"},
                        {"PLNLBANK01", "1200"},
                        {"CB_INSTAL", "YES"},
                        {"PLCBPOST", "YES"},
                        {"CBBANK01", "BANK1"}}) ||
      !company.Load("plbank.m", "bank,account_no,name\n01,12345,Main bank\n") ||
      !company.Load("plsupp.m", Suppliers(args.documents))) {
    return 1;
  }
  // The invoices to pay: set-up, not measured.
  std::string invoices = PlInvoice("0001", BenchNumber('W', 1), 0, Supplier(0));
  for (int n = 1; n <= args.documents; ++n) {
    invoices += PlInvoice("0001", BenchNumber('B', n), n, Supplier(n));
  }
  if (!company.Write("import/plinv/BENCH.TXT", invoices) ||
      !company.Program({"pl:plinvif", "BENCH.TXT", "", "y"})) {
    return 1;
  }
  if (!company.Write("import/plcsh/WARMUP.TXT", Payment(BenchNumber('W', 1), 0)) ||
      !company.Program({"pl:plcshif"}, Keys("WARMUP*"))) {
    return 1;
  }
  std::string file;
  for (int n = 1; n <= args.documents; ++n) file += Payment(BenchNumber('B', n), n);
  if (!company.Write("import/plcsh/BENCH.TXT", file)) return 1;

  Measured m;
  if (!company.Measure({"pl:plcshif"}, Keys("BENCH*"), &m)) return 1;
  const long documents = args.documents;
  const std::string transcript = ReadFile(company.dir() / "work/bench.transcript");
  const bool done =
      ExpectCount(NumberAfter(m.log, "documents created"), documents,
                  "payments created by the run log") &&
      ExpectCount(NumberAfter(m.log, ", errors"), 0, "errors by the run log") &&
      ExpectCount(NumberAfter(m.log, "payments"), documents, "payments posted by the run log") &&
      Expect(transcript.find("Posting complete") != std::string::npos, "the posting completed") &&
      ExpectCount(Company::Grown(m, "cbfiles/cbtran.m"), documents, "new cash-book transactions") &&
      ExpectCount(static_cast<long>(company.Number(
                      "SELECT count(*) FROM \"plfiles/plitem.m\" WHERE item_ref LIKE 'B%' AND "
                      "status = 'C' AND os_trans = 0")),
                  documents, "paid invoices closed") &&
      ExpectCount(static_cast<long>(company.Number(
                      "SELECT count(*) FROM \"plfiles/plcash.m\" WHERE post_flag <> 'Y'")),
                  0, "batch rows left unposted") &&
      ExpectNominalBalanced(company, m);
  if (!done) return 1;
  return Report(company, "pl:plcshif with posting", m, documents, documents * 2);
}
