/*
 * Supplies the library version and program tables, and a package header that holds package_record
 * as a function pointer, so the record is filled on first call.
 */
#include "programs/program_entry.h"

#include "framework/library_versions.h"

namespace tp {

const LibraryVersion kLibraryVersions[] = {
    {fw::TAX_Version, 0},  {fw::CSMSG_Version, 3}, {fw::BRELM_Version, 3},
    {fw::DEFS_Version, 3}, {nullptr, 0},
};

void* package_record() {
  // Static storage keeps the returned pointer valid, and callers share this one record.
  static PackageRecord record;
  static int filled = -1;
  if (filled != 1) {
    pkg_header_fill(&record, kPackageCode, kPackageTitle, kLibraryVersions);
    filled = 1;
  }
  return &record;
}

const fw::PackageHeader kPackageHeader = {package_record, 3, 0, 0};

// New programs go above the null pair, since the table carries no count.
const fw::ProgramTableEntry kProgramTable[] = {
    {"cb:cbpmtif", cbpmtif}, {"cb:cbrecif", cbrecif},   {"nl:nljrnif", nljrnif},
    {"pl:plcshif", plcshif}, {"pl:plinvif", plinvif},   {"pl:plinvsql", plinvsql},
    {"pl:plsupif", plsupif}, {"sl:slcshif", slcshif},   {"sl:slcusif", slcusif},
    {"sl:slinvif", slinvif}, {"sl:slinvsql", slinvsql}, {nullptr, nullptr},
};

}  // namespace tp
