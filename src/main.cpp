// The executable's entry: hands the framework the command line, the version
// text, the package header and the program table. The framework runs the
// program named by the first argument and gives back the exit status.
#include "framework/program.h"
#include "programs/package_id.h"
#include "programs/program_entry.h"

int main(int argc, char** argv) {
  static char version[tp::kVersionTextSize];
  tp::version_text(version, sizeof version, tp::kVersionPackageCode);
  return fw::tmain(argc, argv, version, &tp::kPackageHeader, tp::kProgramTable);
}
