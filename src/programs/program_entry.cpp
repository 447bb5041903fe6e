#include "programs/program_entry.h"

#include <string>

#include "framework/library_versions.h"

namespace tp {

const LibraryVersion kLibraryVersions[] = {
    {fw::TAX_Version, 0},  {fw::CSMSG_Version, 3}, {fw::BRELM_Version, 3},
    {fw::DEFS_Version, 3}, {nullptr, 0},
};

void* package_record() {
  static PackageRecord record;
  static int filled = -1;
  if (filled != 1) {
    pkg_header_fill(&record, kPackageCode, kPackageTitle, kLibraryVersions);
    filled = 1;
  }
  return &record;
}

const fw::PackageHeader kPackageHeader = {package_record, 3, 0, 0};

const fw::ProgramTableEntry kProgramTable[] = {
    {"cb:cbpmtif", cbpmtif}, {"cb:cbrecif", cbrecif},   {"nl:nljrnif", nljrnif},
    {"pl:plcshif", plcshif}, {"pl:plinvif", plinvif},   {"pl:plinvsql", plinvsql},
    {"pl:plsupif", plsupif}, {"sl:slcshif", slcshif},   {"sl:slcusif", slcusif},
    {"sl:slinvif", slinvif}, {"sl:slinvsql", slinvsql}, {nullptr, nullptr},
};

namespace {

[[noreturn]] void program_not_built(const char* name) {
  fw::aborterr((std::string(name) + ": program not built yet").c_str());
}

}  // namespace

// Programs still to come: each entry is replaced by the program's own unit
// ("cb:cbpmtif", "cb:cbrecif", "nl:nljrnif", "pl:plinvif", "pl:plcshif", "pl:plsupif",
// "sl:slcshif", "sl:slcusif" and "sl:slinvif" live in programs/cbpmtif.cpp,
// cbrecif.cpp, plinvif.cpp, plcshif.cpp, plsupif.cpp, slcshif.cpp, slcusif.cpp
// and slinvif.cpp).
int plinvsql(int, char**) { program_not_built("pl:plinvsql"); }
int slinvsql(int, char**) { program_not_built("sl:slinvsql"); }

}  // namespace tp
