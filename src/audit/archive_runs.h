// Archive runs: the choice of the archive set and directory before a
// clear-down, the browses of the recorded runs ("cearc.m"), and the archive
// history screen, which shows one run and lists or prints the rows it
// archived from its archive file.
//
// Per-prefix system keys (the prefix upper-cased; read in mode "00"):
//   <prefix>ARCHGEN  "YES": runs of this prefix take a set and a directory
//   <prefix>ARCHDD   the archive directory
//   <prefix>ARCHSET  a fixed archive set (its first 3 characters); blank: ask
#ifndef TP_AUDIT_ARCHIVE_RUNS_H_
#define TP_AUDIT_ARCHIVE_RUNS_H_

namespace tp {

struct ArchiveRunRecord;

// Fields of the set entry screen that a check can find in error.
inline constexpr int kArchiveFieldNone = 0;
inline constexpr int kArchiveFieldSet = 1;
inline constexpr int kArchiveFieldPath = 2;

// Chooses the archive set and directory of a clear-down of table
// `table_name` (dictionary name). True without asking when ARCHGEN is not
// "YES" (outputs untouched). With a fixed set the directory and the set are
// checked with pop-ups; otherwise the set entry screen asks for them. On true
// the directory (31 bytes) and the set (4 bytes) are copied out.
bool archive_sets(const char* prefix, const char* table_name, char* directory, char* set);

// Checks a directory and a set (both blank: nothing to check): the trimmed
// directory must pass the framework's path check ("bad_path"), every
// character of the set (cut to 3) must be a letter or a digit
// ("archive_invalid_set"). Pop-ups with `popup` set. Returns the field in
// error, kArchiveFieldNone when both pass.
int archive_check(const char* directory, const char* set, bool popup);

// The latest run of table `table_name` into `run`: the latest date, and of
// that date the highest number. False when the table has no run.
bool archive_latest_run(const char* table_name, ArchiveRunRecord* run);

// The number of runs that wrote archive file `file`, and the sum of their
// rows written.
int archive_file_uses(const char* file, long* rows_written);

// Opens the archive file of `run` in `directory` for reading, never creating
// it. The file name must be a plain name (no "/", "\" or ".."). Returns the
// handle, or -1 after "archive_fail_open" (with `popup`) with the path.
int archive_file_open(const ArchiveRunRecord& run, const char* directory, bool popup);

// The archive history screen of one run: asks for the directory (starting
// from the run's), then F9 browses the archived rows, F10 prints them, F1
// leaves. Never changes the run records or the archive files.
void ShowArchiveHistory(const ArchiveRunRecord& run);

}  // namespace tp

#endif  // TP_AUDIT_ARCHIVE_RUNS_H_
