// Text files, file search, paths and the run's unique number.
//
// Every path passes through rmc before it reaches the operating system: "\"
// becomes "/", $NAME and ${NAME} are replaced by environment variables, and a
// relative path is taken relative to the company directory (company_dir()),
// not to the process's working directory.
#ifndef TP_FRAMEWORK_FILES_H_
#define TP_FRAMEWORK_FILES_H_

#include <cstdio>
#include <memory>
#include <string>

namespace fw {

// Longest path (bytes, without the NUL) that the path calls give out.
inline constexpr int kMaxPath = 4095;

// The system form of a path (see above); the empty text for an empty path or
// one longer than kMaxPath. The result lies in one of several rotating
// buffers: use it at once.
const char* rmc(const char* path);

// Joins a directory and a name into the system form of a path, of any
// length: trailing blanks of both are removed, "/" is put between them when
// the directory does not end with one, and the result goes through the same
// rules as rmc (so a relative directory is under the company directory;
// evalpath("", "plsupp.m") names the file in the company directory itself).
std::string evalpath(const std::string& directory, const std::string& name);

// The path check: 1 when `directory` (trailing blanks dropped, through rmc)
// names an existing directory that can be read, else 0 (also for an empty or
// null text).
int validpath(const char* directory);

// Opens a text file (the path through rmc) with an fopen mode ("r", "w", "a",
// "r+b", "w+b", ...). Returns the stream, or null when the file cannot be
// opened (or path or mode is null). A file opened with a mode that writes
// ("w", "a" or "+") is recorded as one the run writes (note_run_output).
// `flag` is kept for callers and has no effect. The stream is closed with
// tclose (or owned by a TextFile).
FILE* topen(const char* path, const char* mode, int flag = 0);

// Records `path` (through rmc) as a file that this run writes: its logs, its
// reports, its work files, also one it has not created yet. The record holds
// until the end of the run (fw::reset_run_state).
void note_run_output(const char* path);

// Forgets a recorded path: for a file the run writes on purpose as its own
// input (a converted copy of an input file).
void forget_run_output(const char* path);

// True when `path` (through rmc) is the same file (device and inode: another
// spelling, a symlink or a hard link counts too) as a recorded path that
// exists now.
bool run_writes_file(const char* path);

// Why open_input_file gave no stream.
enum class InputRefusal {
  kNone,        // opened
  kCannotOpen,  // missing, unreadable, or `name` is no plain name
  kOutside,     // a symlink that leads out of the directory
  kNotRegular,  // a directory, device, pipe or socket
  kRunOutput,   // a file this run writes (run_writes_file)
};

// Opens file `name` (a plain name: no "/") of `directory` (through rmc) for
// reading as outside input. Only a regular file that lies inside the
// directory is opened: a symlink is followed, and its target must be a
// regular file under the directory's real path; a file that this run writes
// is never opened. The stream reads the file only up to the length it had
// when it was opened: what is appended while it is read is not read. Returns
// the stream (closed with tclose) with *refusal kNone, or null with the
// reason in *refusal (`refusal` may be null).
FILE* open_input_file(const std::string& directory, const std::string& name,
                      InputRefusal* refusal);

// Opens a text file as topen does, for the application routines that keep
// their own audit files (appended to with mode "a"). The stream is closed
// with tclose.
FILE* ch_fopen(const char* path, const char* mode);

// Closes a stream from topen. Returns 0, or EOF when the close failed. A null
// stream is ignored (0).
int tclose(FILE* file);

// Owns a stream from topen and closes it with tclose.
struct TcloseDeleter {
  void operator()(FILE* file) const { tclose(file); }
};
using TextFile = std::unique_ptr<FILE, TcloseDeleter>;

// Renames (moves) the file `from` to `to`, replacing an existing file `to`.
// Works across directories; across file systems the file is copied to the
// target directory and the source deleted. Returns 0 on success and -1 on
// failure (the source is then left in place); the same value is left in the
// error cell (*Geterrcode()).
int trename(const char* from, const char* to);

// Deletes a file. Returns 0 on success, -1 on failure (also left in the
// error cell).
int tremove(const char* path);

// Searches for the files that match `directory` immediately followed by
// `pattern` (no separator is put between them: a directory ends with "/").
// The text after the last "/" of that joined text is a shell-style pattern
// (*, ?, [...]; a leading "." must be matched explicitly) over the names of
// the regular files of the directory before it (the company directory when
// the text holds no "/"); a pattern part that comes from `pattern` and holds
// a "/" matches nothing, so a search never leaves its directory.
//
// One path per call, in bytewise name order: the caller passes the same count
// cell each time, 0 for the first call. A call with *count 0 starts the
// search (listing the directory); each call returns the next matching path
// (directory part, as joined, followed by the file name) and adds 1 to
// *count, and after the last match it returns the empty text with *count
// left at the number of matches. The error cell is 0 after a call that
// returned a path and -1 otherwise. The path is valid until the next call.
// A null `count` finds nothing. `flag` is kept for callers and has no effect.
const char* findfiles(const char* directory, const char* pattern, int* count, int flag = 0);

// The product home directory (resources/ lives under it): home_dir().
const char* HomePath();

// A number unique to the run, the same on every call within one process and
// different for processes running at the same time on one machine (its
// process id, with a per-machine tag in front so that two machines sharing a
// database rarely meet). Used to name work tables and files.
int uniqueno();

}  // namespace fw

#endif  // TP_FRAMEWORK_FILES_H_
