// Program start and end.
//
// tmain runs one program of a package's program table; finish() and
// aborterr() end it by throwing ProgramEnd, which tmain catches: on abort an
// open transaction is rolled back, every table is closed and the exit status
// is set (0 after finish(0), 1 after aborterr, 2 for a usage error).
#ifndef TP_FRAMEWORK_PROGRAM_H_
#define TP_FRAMEWORK_PROGRAM_H_

#include "framework/globals.h"

namespace fw {

// Entry of one program: its parameter strings (argv after the program name).
using ProgramEntry = int (*)(int argc, char** argv);

// One row of a package's program table; the table ends with a row whose name
// is null.
struct ProgramTableEntry {
  const char* name;     // "pl:plinvif"
  ProgramEntry entry;
};

// The package header: the function that fills and returns the package record
// on its first call, followed by three numbers.
struct PackageHeader {
  void* (*record)();
  int a, b, c;
};

// Runs the program named by argv[1] ("--list" prints the table). Returns the
// process exit status.
int tmain(int argc, char** argv, const char* version_text, const PackageHeader* header,
          const ProgramTableEntry* table);

// Ends the program in order with `status`. Does not return.
[[noreturn]] void finish(int status);
// Ends the program with an error: the text goes to standard error and the run
// log, an open transaction is rolled back. Does not return.
[[noreturn]] void aborterr(const char* text);

// Routine called at the end of the run (finish or abort), in reverse order of
// registration.
using FinishRoutine = void (*)();
int onfinish(int flag, FinishRoutine routine);
// Routine called with the exit status just before the process exits.
using ExitRoutine = void (*)(int status);
void setexitfunc(ExitRoutine routine);

// True when the running program has no terminal to ask (an unattended run):
// set by the program once it knows (first parameter given).
bool is_unattended();
void set_unattended(bool on);

}  // namespace fw

#endif  // TP_FRAMEWORK_PROGRAM_H_
