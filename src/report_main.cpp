// The report runner's entry: runs the report language in a company the same
// way `tallyport` runs a program (the framework opens the company, ends the
// run and gives the exit status). --help and --version answer without a
// company; no arguments at all is a usage error that touches no company.
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/program.h"
#include "programs/package_id.h"
#include "programs/program_entry.h"
#include "reportlang/driver.h"

namespace {

int report_entry(int argc, char** argv) {
  // rsl_main takes the runner's own name first, like a command line.
  std::vector<char*> args;
  static char name[] = "tallyport-report";
  args.push_back(name);
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  return tp::rsl::rsl_main(argc + 1, args.data());
}

const fw::ProgramTableEntry kReportTable[] = {{"rw:rsl", report_entry}, {nullptr, nullptr}};

}  // namespace

int main(int argc, char** argv) {
  static char version[tp::kVersionTextSize];
  tp::version_text(version, sizeof version, tp::kVersionPackageCode);
  if (argc < 2) {
    tp::rsl::rsl_usage("tallyport-report", stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    tp::rsl::rsl_usage("tallyport-report", stdout);
    std::printf(
        "A report name of - reads the report from standard input; name=value sets a parameter.\n"
        "The company is TALLYPORT_COMPANY, else the working directory.\n"
        "Exit status: 0 done, 1 an error (compile errors included), 2 a usage error.\n");
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("tallyport-report %s\n", version);
    return 0;
  }
  std::vector<char*> args;
  args.push_back(argc > 0 ? argv[0] : nullptr);
  static char program[] = "rw:rsl";
  args.push_back(program);
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  return fw::tmain(static_cast<int>(args.size()) - 1, args.data(), version, &tp::kPackageHeader,
                   kReportTable);
}
