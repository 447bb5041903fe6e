// Entry of the test host: the registered programs under the package's own
// version text and header.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/host_registry.h"
#include "programs/package_id.h"
#include "programs/program_entry.h"

namespace tphost {
namespace {

// Function-local, so the list is constructed by the first registrar that calls in: registrars are
// static objects in other source files, whose initialisation order is not fixed.
std::vector<fw::ProgramTableEntry>& entries() {
  static std::vector<fw::ProgramTableEntry> list;
  return list;
}

}  // namespace

Registrar::Registrar(const char* name, fw::ProgramEntry entry) {
  entries().push_back({name, entry});
}

const fw::ProgramTableEntry* program_table() {
  static std::vector<fw::ProgramTableEntry> table;
  // Copied once, so a program registered after the first call would not appear.
  if (table.empty()) {
    table = entries();
    std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) {
      return std::strcmp(a.name, b.name) < 0;
    });
    // Added after the sort, since strcmp must not be given its null name.
    table.push_back({nullptr, nullptr});
  }
  return table.data();
}

}  // namespace tphost

int main(int argc, char** argv) {
  static char version[tp::kVersionTextSize];
  tp::version_text(version, sizeof version, tp::kVersionPackageCode);
  return fw::tmain(argc, argv, version, &tp::kPackageHeader, tphost::program_table());
}
