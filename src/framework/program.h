// Program start and end.
//
// tmain runs one program of a package's program table; finish() and
// aborterr() end it by throwing ProgramEnd, which tmain catches. Every end
// then runs the end-of-run sequence: the onfinish routines (last registered
// first), the end-of-run hooks (in registration order; the database layer's
// hook rolls back an open transaction on abort and closes every table), and
// the setexitfunc routine. Exit status: 0 after finish(0), 1 after aborterr,
// 2 for a usage error before any program starts.
#ifndef TP_FRAMEWORK_PROGRAM_H_
#define TP_FRAMEWORK_PROGRAM_H_

#include <string>

#include "framework/globals.h"

namespace fw {

// Entry of one program: its parameter strings (argv after the program name,
// argv[argc] is null).
using ProgramEntry = int (*)(int argc, char** argv);

// One row of a package's program table; the table ends with a row whose name
// is null.
struct ProgramTableEntry {
  const char* name;  // "pl:plinvif"
  ProgramEntry entry;
};

// The package header: the function that fills and returns the package record
// on its first call, followed by three numbers.
struct PackageHeader {
  void* (*record)();
  int a, b, c;
};

// Runs the program named by argv[1] with argv[2..] as its parameter strings,
// in the company of the settings (TALLYPORT_COMPANY, default the working
// directory), and returns the process exit status: the status of finish or
// aborterr, or the entry's return value when it returns. "--list" prints the
// table's names with their descriptions, one a line; "--help" the usage;
// "--version" the version text; "PROGRAM --help" the program's parameters
// (all four need no company and return 0). A usage error gives a message on
// standard error and 2 before anything is read or written: no program name,
// an unknown name or option, a directory that is not a company (nothing is
// created there), TALLYPORT_DB naming another database than the company's
// tallyport.conf, TALLYPORT_KEYS naming a file that cannot be read. A
// company database that cannot be reached ends the run with status 1 and
// the engine's reason. `version_text` names the package; `header` may be
// null.
int tmain(int argc, char** argv, const char* version_text, const PackageHeader* header,
          const ProgramTableEntry* table);

// Ends the program with a usage error: "<executable>: <text>" on standard
// error (one line saying what is expected), exit status 2, nothing in the
// run log. For a program that finds before reading or writing anything that
// it was started wrongly. Does not return.
[[noreturn]] void usage_error(const char* text);

// The one-line usage of `program` (null or empty: the running program):
// "tallyport pl:plinvif FILES BATCH [y] [F|C]", from the message catalogue's
// "<program>_params".
std::string program_usage(const char* program = nullptr);

// Ends the program in order with `status`. Does not return.
[[noreturn]] void finish(int status);
// Ends the program with exit status 1 after an error the program has already
// written to its own logs (the run log, an unattended log): `text` goes to
// standard error once the run has ended (after the screen is closed), so that
// whoever started the run sees why; the end-of-run hooks see an abort. Does
// not return.
[[noreturn]] void finish_error(const char* text);
// Ends the program with an error: the text goes to standard error and the run
// log; the end-of-run hooks see an abort (an open transaction is rolled back);
// the exit status is 1. Does not return.
[[noreturn]] void aborterr(const char* text);

// Routines called at the end of this run (finish, abort or return), last
// registered first. flag non-zero registers `routine` (once: registering it
// again changes nothing), 0 removes it. Returns 0. The list is emptied once
// the routines have run.
using FinishRoutine = void (*)();
int onfinish(int flag, FinishRoutine routine);
// Runs the onfinish routines now, last registered first, and empties the
// list, as the end of a run does; for a host that does the work of several
// runs in one process without tmain (the tests, one company after another).
void run_onfinish_routines();

// Routine called with the exit status as the last step of the end-of-run
// sequence; a later call replaces it, null removes it. Cleared once it has run.
using ExitRoutine = void (*)(int status);
void setexitfunc(ExitRoutine routine);

// Adds a hook to the end-of-run sequence of every run of this process,
// called after the onfinish routines with aborting true when the run ended
// through aborterr (or an unexpected error) or with a non-zero status. Adding
// the same hook again changes nothing.
using EndOfRunHook = void (*)(bool aborting);
void add_end_of_run_hook(EndOfRunHook hook);

// The running program's name as the program table gives it ("cb:cbpmtif");
// empty when no program runs. Never null.
const char* getprog();

// The program code of `program` ("cb:cbpmtif" gives "cbpmtif"); null or empty
// `program`: of the running program. Null when there is no program.
const char* getprogname(const char* program = nullptr);

// The description of `program` (null or empty: the running program), the
// text of the message catalogue's id of that name ("Cash-book payments
// import"). Null when the catalogue has none.
const char* prognamedesc(const char* program = nullptr);

// The user's device: the terminal of standard input without "/dev/"
// ("pts/3"), empty when there is none. Never null.
const char* getdev();

// True when the running program has no terminal to ask (an unattended run):
// set by the program once it knows (first parameter given).
bool is_unattended();
void set_unattended(bool on);

}  // namespace fw

#endif  // TP_FRAMEWORK_PROGRAM_H_
