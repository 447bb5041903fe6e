// Throughput of the nominal-journal import "nl:nljrnif", unattended with
// posting: N balanced journals (a header and four lines each, two debits
// and two credits on the demo company's accounts, in period 01) imported and
// posted into a fresh demo company whose first run, over a one-journal file,
// has already created its tables.
//
//   bench_nljrn_bench [JOURNALS] [--pg]
//
// The work is checked (journals posted = journals in the file, by the
// interface log and by the journal register; no journal left unposted; the
// nominal transactions summing to zero) before the figures are printed: see
// import_bench.h. Not part of the tests.
#include <string>

#include "demo_inputs.h"
#include "import_bench.h"

using namespace tpbench;

namespace {

constexpr int kJournalLines = 4;

std::string JournalLine(const char* account, long pence) {
  return "D" + Pad(account, 16) + Pad("Bench journal line", 20) + "   " + Right(Money(pence), 20) +
         "\n";
}

// Journal `number`: two debits on cost accounts, two credits on others.
std::string Journal(const std::string& number, int n) {
  const long a = LinePence(n, 0), b = LinePence(n, 1);
  return "H" + Pad(number, 10) + "10/01/26" + Pad("Bench journal", 20) + "    01\n" +
         JournalLine(kDemoCostAccounts[n % 8], a) + JournalLine(kDemoCostAccounts[(n + 3) % 8], b) +
         JournalLine("2100", -a) + JournalLine("1200", -b);
}

}  // namespace

int main(int argc, char** argv) {
  const Args args = ParseArgs(argc, argv, 5000, false);
  if (!args.ok) return 2;
  Company company;
  if (!company.Create(args.pg)) return 1;

  if (!company.Write("import/nljrn/WARMUP.TXT", Journal(BenchNumber('W', 1), 0)) ||
      !company.Program({"nl:nljrnif", "WARMUP.TXT", "y", "F"})) {
    return 1;
  }
  std::string file;
  for (int n = 1; n <= args.documents; ++n) file += Journal(BenchNumber('B', n), n);
  if (!company.Write("import/nljrn/BENCH.TXT", file)) return 1;

  // The interface log of the measured run: what it added to the file.
  const std::filesystem::path log_file = company.dir() / "import/nljrn/nljrnif.log";
  const std::string log_before = ReadFile(log_file);
  Measured m;
  if (!company.Measure({"nl:nljrnif", "BENCH.TXT", "y", "F"}, "", &m)) return 1;
  const long documents = args.documents;
  std::string interface_log = ReadFile(log_file);
  if (interface_log.compare(0, log_before.size(), log_before) == 0) {
    interface_log.erase(0, log_before.size());
  }
  const bool done =
      ExpectCount(NumberAfter(m.log, "documents"), documents * kJournalLines,
                  "journal lines created by the run log") &&
      ExpectCount(NumberAfter(m.log, ", errors"), 0, "errors by the run log") &&
      ExpectCount(Occurrences(interface_log, "successfully posted to NL"), documents,
                  "journals posted by the interface log") &&
      ExpectCount(Company::Grown(m, "nlfiles/nljreg.m"), documents, "new journal registrations") &&
      ExpectCount(static_cast<long>(company.Number(
                      "SELECT count(*) FROM \"nlfiles/nljreg.m\" WHERE state <> 'P'")),
                  0, "journals registered but not posted") &&
      ExpectCount(static_cast<long>(company.Number("SELECT count(*) FROM \"nlfiles/nljrn.m\"")), 0,
                  "journals left unposted") &&
      ExpectNominalBalanced(company, m);
  if (!done) return 1;
  return Report(company, "nl:nljrnif with posting", m, documents,
                documents * (kJournalLines + 1));
}
