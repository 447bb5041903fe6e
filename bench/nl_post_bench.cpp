// Nominal posting throughput: a generated balanced posting file of N lines
// (100,000 by default) over 300 posting codes of three levels is posted into
// a fresh SQLite company inside one transaction. Prints lines posted per
// second and balance rows updated per second, beside the plain insert rate
// of the same number of transaction rows measured in the same run, and the
// process's peak resident memory after the posting (the file is generated
// straight to disk: the peak is the company's set-up and the posting's).
//
//   bench_nl_post_bench [LINES] [benchmark options]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "foundation/currency.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "nominal/posting_file.h"
#include "nominal/posting_routine.h"
#include "table/rowops.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNlmastTable = 244;
constexpr int kMastRowLength = 1192;

std::string Code(int n) {
  char code[16];
  std::snprintf(code, sizeof code, "%02d-%02d-%02d", n / 100 % 3 + 10, n / 10 % 10, n % 10);
  return code;
}

void Setup(const std::string& dir) {
  fw::CompanyOptions options;
  std::string error;
  if (!fw::create_company(dir, options, &error)) std::fprintf(stderr, "%s\n", error.c_str());
  fw::set_company_dir(dir);
  for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"NLBASECURR", "GBP"}, {"NLCURRTYPE", "PE"}, {"NLCODESTR", "2-2-2"},
           {"NLYEAR", "26"}, {"NLPERIOD", "05"}, {"LOCALDEC", "2"}, {"NLROUNDTOL", "0"},
           {"NLSEQUENCE", "0000000000"}, {"SECURITY", "NO"}}) {
    fw::syskey_write(k, v);
  }
  // The base currency and its type (older scheme rows of "cencur.m").
  tp::cencur_row currency{};
  std::snprintf(currency.key, sizeof currency.key, "     GBP  ");
  currency.decimals = 2;
  tp::file_write(tp::kCencurTable, 2, &currency, 0);
  tp::cencur_row type{};
  std::snprintf(type.key, sizeof type.key, "        PE");
  tp::file_write(tp::kCencurTable, 2, &type, 0);
  std::vector<std::string> codes;
  for (int n = 0; n < 300; ++n) {
    std::string code = Code(n);
    for (size_t length : {size_t{2}, size_t{5}, size_t{8}}) codes.push_back(code.substr(0, length));
  }
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  for (const std::string& code : codes) {
    std::vector<char> row(kMastRowLength, '\0');
    std::snprintf(row.data(), 18, "%s", code.c_str());
    tp::file_write(kNlmastTable, 2, row.data(), 1);
  }
}

void BM_PostFile(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const fs::path dir = fs::temp_directory_path() / ("tp_nlbench_" + std::to_string(getpid()));
  fs::remove_all(dir);
  Setup(dir.string());
  // Written line by line: the file is never held in memory.
  std::ofstream out((dir / "work" / "bench.t").string());
  std::mt19937 random(7);
  out << "HEADER" << std::string(52, ' ') << "\n";
  double sum = 0;
  for (int i = 0; i < lines - 1; ++i) {
    tp::PostingDetail d;
    d.code = Code(static_cast<int>(random() % 300));
    d.reference = "R" + std::to_string(i % 1000);
    d.base = d.trans = static_cast<int>(random() % 20000 - 10000) / 100.0;
    sum += d.base;
    d.origin = "NJ";
    d.period = "05";
    d.currency = "GBP";
    d.curr_type = "PE";
    d.rate = 1;
    out << tp::posting_detail_line(d);
  }
  tp::PostingDetail last;
  last.code = Code(0);
  last.base = last.trans = -sum;
  last.origin = "NJ";
  last.period = "05";
  last.currency = "GBP";
  last.curr_type = "PE";
  last.rate = 1;
  out << tp::posting_detail_line(last);
  out.close();
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    fw::dbi_beginx();
    int result = tp::nl_post_file("work/bench.t", "");
    fw::dbi_abortx();  // every round posts into the same balances
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != 0) state.SkipWithError("posting failed");
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mib"] = benchmark::Counter(static_cast<double>(usage.ru_maxrss) / 1024);
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(lines) * state.iterations() / seconds);
  // Three levels per transaction (at most one transaction per code and key).
  state.counters["balance_rows_per_s"] =
      benchmark::Counter(3.0 * lines * state.iterations() / seconds);
  // The plain insert rate of the same number of rows into a work table.
  const std::string work = "work/plain.t";
  fw::dbi_create(work.c_str(), 1, 403, -1, 1, 0, 20, 0, 0);
  int handle = fw::dbi_open(work.c_str(), fw::kOpenUpdate);
  std::vector<char> row(403, 'x');
  auto start = std::chrono::steady_clock::now();
  fw::dbi_beginx();
  for (int i = 0; i < lines; ++i) fw::dbi_write(handle, row.data(), 403);
  fw::dbi_commitx();
  const double insert =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["plain_inserts_per_s"] = benchmark::Counter(lines / insert);
  fw::dbi_close(-1);
  fw::db_end_of_run(false);
  std::string error;
  fw::remove_company(dir.string(), &error);
}

}  // namespace

int main(int argc, char** argv) {
  long lines = 100000;
  if (argc > 1 && argv[1][0] != '-') {
    lines = std::atol(argv[1]);
    if (lines < 2) {
      std::fprintf(stderr, "usage: %s [LINES >= 2] [benchmark options]\n", argv[0]);
      return 2;
    }
    argv[1] = argv[0];
    --argc;
    ++argv;
  }
  benchmark::RegisterBenchmark("BM_PostFile", BM_PostFile)
      ->Arg(lines)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
