// Shared set-up of the fuzz targets (tests/fuzz/fuzz_*.cpp).
//
// Each target defines LLVMFuzzerTestOneInput. Built with Clang and
// TALLYPORT_FUZZ it links libFuzzer (scripts/fuzz TARGET SECONDS runs it);
// otherwise it links replay_main.cpp, which runs the target once over every
// file named on its command line (the seed corpus, tests/fuzz/corpus/<target>/,
// replayed by ctest as the tests "fuzz/<target>").
//
// The targets that need a company share one per process: a fresh SQLite
// company in a temporary directory, set up like the demo company (system keys,
// calendar, banks, VAT codes, import directories), removed at exit. Dates and
// times are fixed and sleeps are off, so a run is the same every time.
#ifndef TP_TESTS_FUZZ_FUZZ_ENV_H_
#define TP_TESTS_FUZZ_FUZZ_ENV_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tpfuzz {

// The fuzz input as a string.
inline std::string Input(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Creates the shared company on first use (aborting the process when that
// fails) and makes it current; returns its directory.
const std::string& Company(bool demo_tables = true);

// Writes `text` into file `path` (relative to the company), creating folders.
void WriteCompanyFile(const std::string& path, const std::string& text);

// Loads `csv` (a header line of column names, then rows) into `table` of the
// company, as `tallyport-admin load` does; a refused load ends the run
// (the fuzz set-up is wrong).
void LoadTable(const char* table, const std::string& csv);

// Runs a program of the program table through the framework's start routine
// with `args` (program name first) and returns its exit status. Aborts the
// process when the status is neither 0 (finished) nor 1 (ended with its
// message): input must never make a program fail otherwise.
int RunProgram(const std::vector<std::string>& args);

// Number of rows of table `sql_table` (its SQL name) in the company.
long CountRows(const std::string& sql_table);

// Removes every row of `sql_table` and what a run leaves behind in the
// company (import, done and spool files, logs), so every input starts from
// the same state.
void ResetRuns(const std::string& sql_table);

}  // namespace tpfuzz

#endif  // TP_TESTS_FUZZ_FUZZ_ENV_H_
