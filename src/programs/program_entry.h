// The package's program entry: the package record and header, the library
// version table, the version text and the program table that the
// executable's main hands to fw::tmain.
#ifndef TP_PROGRAMS_PROGRAM_ENTRY_H_
#define TP_PROGRAMS_PROGRAM_ENTRY_H_

#include "framework/program.h"
#include "programs/package_id.h"
#include "programs/plinvsql.h"
#include "programs/slinvsql.h"

namespace tp {

// Package code of the version text, and of the package record.
inline constexpr char kVersionPackageCode[] = "vexlan";
inline constexpr char kPackageCode[] = "VEXLAN";
// Title in the package record.
inline constexpr char kPackageTitle[] = "Tallyport";
// Room for the version text.
inline constexpr int kVersionTextSize = 128;

// The framework libraries' version functions with their numbers (tax library
// 0; screen, base and globals libraries 3), ended by {nullptr, 0}.
extern const LibraryVersion kLibraryVersions[];

// The package record, filled through pkg_header_fill on the first call (a
// flag goes from -1 to 1) and returned unchanged by every later call.
void* package_record();

// The package header: package_record followed by 3, 0 and 0.
extern const fw::PackageHeader kPackageHeader;

// The program table: the eleven import programs by name ("pl:plinvif"),
// ended by {nullptr, nullptr}.
extern const fw::ProgramTableEntry kProgramTable[];

// Entries of the import programs. Each takes its program's parameter strings
// and ends the program through fw::finish (or fw::aborterr); it never returns
// normally. Each lives in its own unit (programs/cbpmtif.h, ...,
// programs/plinvsql.h, programs/slinvsql.h).
int cbpmtif(int argc, char** argv);   // "cb:cbpmtif" cash-book payments import
int cbrecif(int argc, char** argv);   // "cb:cbrecif" cash-book receipts import
int nljrnif(int argc, char** argv);   // "nl:nljrnif" nominal journal import
int plcshif(int argc, char** argv);   // "pl:plcshif" purchase-ledger payments import
int plinvif(int argc, char** argv);   // "pl:plinvif" purchase-invoice file import
int plinvsql(int argc, char** argv);  // "pl:plinvsql" purchase-invoice staging-table import
int plsupif(int argc, char** argv);   // "pl:plsupif" supplier import
int slcshif(int argc, char** argv);   // "sl:slcshif" sales-ledger receipts import
int slcusif(int argc, char** argv);   // "sl:slcusif" customer import
int slinvif(int argc, char** argv);   // "sl:slinvif" sales-invoice file import
int slinvsql(int argc, char** argv);  // "sl:slinvsql" sales-invoice staging-table import

}  // namespace tp

#endif  // TP_PROGRAMS_PROGRAM_ENTRY_H_
