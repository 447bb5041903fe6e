// The test host: an executable, built only with the tests and never
// installed, that runs the library modules no program of the package starts
// (the cash-book payment and receipt module, sales-ledger cash and journal
// posting). Each module registers one host program from its own source file
// in this folder:
//
//   TP_HOST_PROGRAM("cb:payrec", run_payrec);
//
// and the host runs it like the package executable runs an import program:
// `tallyport-testhost <name> <parameters...>` in the company directory.
#ifndef TP_TESTS_HOST_HOST_REGISTRY_H_
#define TP_TESTS_HOST_HOST_REGISTRY_H_

#include "framework/program.h"

namespace tphost {

// Adds a program to the host's table. Called from static initialisers only.
struct Registrar {
  Registrar(const char* name, fw::ProgramEntry entry);
};

// The table of every registered program, sorted by name and ended by
// {nullptr, nullptr}; built on the first call.
const fw::ProgramTableEntry* program_table();

}  // namespace tphost

#define TP_HOST_CONCAT2(a, b) a##b
#define TP_HOST_CONCAT(a, b) TP_HOST_CONCAT2(a, b)
#define TP_HOST_PROGRAM(name, entry) \
  static const ::tphost::Registrar TP_HOST_CONCAT(tp_host_registrar_, __LINE__)(name, entry)

#endif  // TP_TESTS_HOST_HOST_REGISTRY_H_
