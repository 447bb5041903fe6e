// Interface-file helpers shared by the file-driven import programs: filling a
// program's import file list (from a name pattern or from a list file of
// names), moving a processed file into the program's done directory under a
// new name, proving that a directory key names a usable directory, and the
// daily interface log.
//
// The routines keep no state between calls (a DailyLog object keeps the
// log's keys and open file for its own life). Directories are system-key
// values (relative to the company directory, ending in "/"); every path goes
// through the framework's path conversion (fw::rmc) before it reaches the
// system.
//
// File names and patterns that come from outside (parameters, forms, list
// files) must be bare names inside their directory: see bare_file_name. The
// routines here refuse any other name, so nothing outside the configured
// directories is read, moved or deleted through them.
#ifndef TP_PROGRAMS_INTERFACE_FILES_H_
#define TP_PROGRAMS_INTERFACE_FILES_H_

#include <cstdio>
#include <string>

namespace tp {

// Row length of an import file list (a work table the program creates).
inline constexpr int kImportListRowLength = 16;

// True when `name` (trailing blanks ignored) is a non-empty bare file name or
// name pattern: it holds no "/", "\", ":" or "$" (a path separator, a drive
// or an environment reference) and no "..".
bool bare_file_name(const char* name);

// `text` without its trailing blanks ("" for a null text): the fixed-width
// fields of input lines and rows as the import programs compare them.
std::string rtrimmed(const char* text);

// Lists the files that match `import_path` immediately followed by `pattern`
// into the import file list `list_handle`: one 16-byte row per file, the name
// after the last "/" cut to 14 characters and blank-padded ("%-14.14s"),
// written with write flag 1. Both texts lose their trailing blanks in place.
// A file that this run writes is never listed (fw::run_writes_file: its
// logs, its reports, and the day's interface log when VXLLOGGING is "YES").
// Returns the number of files listed, 0 when none (also when the pattern is
// no bare name: nothing is searched then).
int list_import_files(char* import_path, char* pattern, int list_handle);

// Lists the names of list file `list_name` in `directory` into the import file
// list: every non-empty line (at most 81 characters, blanks around it
// removed) gives one row "%03d" running number from 001, then the name with
// ".txt" added unless characters 9-12 already are ".txt", cut to 15
// characters ("%-15.15s"), written with write flag 0. Both texts lose their
// trailing blanks in place. A list file that cannot be opened as input
// (fw::open_input_file: a regular file inside `directory` that the run does
// not write), or whose name is no bare name, pops up "Cannot open file" with
// the name and gives 0.
// Returns the number of rows written (0 when none).
int list_files_from_txt(char* directory, char* list_name, int list_handle);

// The done-directory and suffix-pattern keys of program code `program`
// ("cbpmtif" gives CBIASCDONP and CBIASCSUFP; an unknown code ZQASCDONE and
// ZQASCSUFF).
void done_keys(const char* program, const char** done_key, const char** suffix_key);

// The suffix of suffix pattern `pattern` on date text `date` ("dd/mm/yy")
// and time text `time` ("hh:mm:ss"): the pattern loses blanks around it and
// is lower-cased; of its first 16 characters "d", "m", "y" give day, month
// and year, "h", "t", "s" hour, minute and second (two digits each, blanks
// dropped), a blank nothing and any other character itself. The expansion is
// cut to 21 characters. Writes into `out` (at least 22 bytes); returns `out`.
char* done_suffix(char* out, const char* pattern, const char* date, const char* time);

// Moves processed file `file_name` from `import_path` into the done directory
// of program code `program` (see done_keys), its name followed by the suffix
// of the suffix pattern on today's date and the time. Nothing happens when the
// source path equals the target path, or when the file name is no bare name.
// Otherwise logs "FileRename - start:", and when the source exists renames
// it to the target, replacing an existing file of the target name in one
// step; logs "FileRename - done :" (daily log). An existing target is never
// deleted when the source is missing or the rename fails. The error cell is
// left 0 when the file moved, -1 when there was no source or the rename
// failed (the file then stays where it is).
void rename_done_file(const char* program, const char* import_path, const char* file_name);

// Moves the file as rename_done_file does. Returns -1 when the file could
// not be moved and still lies in the import directory, else 0 (moved, or
// nothing to do: the done directory is the import directory and no suffix
// is set).
int move_done_file(const char* program, const char* import_path, const char* file_name);

// True when `text` is text a party's code or name may hold: well-formed
// UTF-8 (no overlong forms or surrogates) without control characters (C0,
// DEL, C1).
bool plain_text(const std::string& text);

// -1 when system key `key` exists and a probe file "<dir>zqi<uniqueno>" can
// be created (and is deleted again) in the directory it names; 0 when the key
// is missing, or (after logging "Dir does not exist :  " with the key row and
// ">>dir<<" in the daily log) when the probe cannot be created.
int check_syskey_dir(const char* key);

// Appends an entry to the daily interface log (directory VXLLOGDD, file
// "zq.vxl" + ddmmyy) when system key VXLLOGGING is "YES": a line of 80 "-",
// a line of date, time, user and program, `text1` and `text2` when not empty,
// and the dashes again. A log that cannot be opened is retried at once up to
// 1,000 more times, then the entry is dropped. Keeps the error cell.
void vxl_log(const char* text1, const char* text2);

// The daily interface log of a run that writes many entries: VXLLOGGING and
// VXLLOGDD are read once, by the first entry, and hold for the object's
// life; the day's file stays open between entries (opened again when the
// date names another file) and every entry is flushed whole, so the file
// holds the same bytes, entry for entry, as vxl_log writes.
class DailyLog {
 public:
  DailyLog();
  ~DailyLog();
  DailyLog(const DailyLog&) = delete;
  DailyLog& operator=(const DailyLog&) = delete;
  // Appends an entry as vxl_log does. Keeps the error cell.
  void write(const char* text1, const char* text2);

 private:
  bool keys_read_ = false;
  bool on_ = false;
  std::string dir_;
  std::string path_;   // the file open in file_, "" when none
  std::FILE* file_ = nullptr;
};

}  // namespace tp

#endif  // TP_PROGRAMS_INTERFACE_FILES_H_
