/*
 * Finds, checks and opens the files that archive runs have written, and lets the user look into
 * them. Runs are rows of kArchiveRunTable, reached through several keys: a browse reads columns
 * from the stored row by offset, then loads the whole record by key 1. The set and directory for a
 * new archive come from system keys or, when no set is configured, from an entry screen that can
 * copy them from an earlier run. The history screen goes the other way, from a run to its file,
 * which it opens for reading and passes by handle to a browse or a report. The table filter of the
 * browse is a file-level variable, so it must be set before the browse starts.
 */
#include "audit/archive_runs.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audit/audit_records.h"
#include "audit/audit_report.h"
#include "audit/row_enquiry.h"
#include "audit/row_history.h"
#include "audit/table_browse.h"
#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/db.h"
#include "framework/dates.h"
#include "framework/dictionary.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "table/catalogue.h"
#include "table/dict_helpers.h"
#include "table/handles.h"
#include "table/extension_rows.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Stored layout of an archive run row (the key text, then the columns).
constexpr int kRowSet = 0;
// Offsets count bytes from the start of the stored row. The text columns are read with a fixed
// precision (6 for the number, 20 for the table), while the time is a binary int. A change to the
// row layout must be matched here and in those precisions.
constexpr int kRowNumber = 14;
constexpr int kRowTable = 21;
constexpr int kRowDate = 41;
constexpr int kRowFile = 61;
constexpr int kRowTime = 110;

// Null gives an empty string, and blanks and tabs go from both ends. Comparisons of names and
// files below depend on this, because stored values may be padded.
std::string Trimmed(const char* text) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t b = s.find_first_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b);
}

// The cast to unsigned char is needed because toupper is undefined for negative char values.
std::string Upper(const char* text) {
  std::string s = text != nullptr ? text : "";
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Reads a run by key index `key_index` with the key built from `run`.
bool ReadRun(int key_index, ArchiveRunRecord* run) {
  char key[kFxKeyTextSize] = {};
  if (!fx_rowkey_key_text(kArchiveRunTable, run, key_index, key)) return false;
  // The record is both the source of the key and the target of the read. Results other than 1
  // count as not found.
  return file_read(kArchiveRunTable, 1, 'D', key_index, key, 0, run, 0) == 1;
}

// The display fields of a run.
AuditFields RunFields(const ArchiveRunRecord& run) {
  // Sixteen bytes hold the longest int, 11 characters with its sign, and the terminator. The
  // buffer can be used twice because the field list keeps its own copy of the text.
  char number[16];
  AuditFields fields = {{"archive_set", run.archive_set},
                        {"set_instance", run.set_instance},
                        {"archive_number", run.archive_number},
                        {"table_name", run.table_name},
                        {"table_description", table_description_text(run.table_name)},
                        {"archive_date", audit_date_text(run.archive_date)},
                        {"audit_reference", run.audit_reference},
                        {"archive_file", run.archive_file},
                        {"archive_path", run.archive_path},
                        {"archive_user", run.archive_user},
                        {"archive_time", audit_time_text(run.archive_time)},
                        {"completed", run.completed}};
  std::snprintf(number, sizeof number, "%10d", run.rows_written);
  fields.push_back({"rows_written", number});
  std::snprintf(number, sizeof number, "%10d", run.rows_missed);
  fields.push_back({"rows_missed", number});
  return fields;
}

void PutFields(const char* form, const AuditFields& fields) {
  for (const auto& f : fields) fw::putfield(form, f.first.c_str(), f.second.c_str(), nullptr);
}

// Column texts of the run browse, from the stored row.
const char* RunNumber(const char* row) {
  // The text is static so that it outlives the return, and the next call overwrites it. The
  // precision stops the copy at the end of the column, which runs straight into the next one.
  static char text[8];
  std::snprintf(text, sizeof text, "%.6s", row + kRowNumber);
  return text;
}
const char* RunSet(const char* row) {
  static char text[10];
  std::snprintf(text, sizeof text, "%.8s", row + kRowSet);
  return text;
}
const char* RunTable(const char* row) {
  static char text[22];
  std::snprintf(text, sizeof text, "%.20s", row + kRowTable);
  return text;
}
const char* RunDate(const char* row) {
  static char text[16];
  char digits[8];
  std::snprintf(digits, sizeof digits, "%.6s", row + kRowDate);
  // The date is stored as a day number in six characters. Blank or zero gives 0 and shows as empty
  // text instead of being converted.
  const int day = std::atoi(digits);
  text[0] = '\0';
  if (day > 0) fw::datconv(text, day);
  return text;
}
const char* RunTime(const char* row) {
  static std::string text;
  int time;
  // Offset 110 is not a multiple of four, so the int is copied out byte by byte instead of being
  // read through a cast pointer.
  std::memcpy(&time, row + kRowTime, sizeof time);
  text = audit_time_text(time);
  return text.c_str();
}
const char* RunFile(const char* row) {
  static char text[10];
  std::snprintf(text, sizeof text, "%.8s", row + kRowFile);
  return text;
}

// The table whose runs the browse shows, when one is given.
std::string g_browse_table;
// The browse passes only the row to this callback, so the wanted name has to come from
// g_browse_table. It returns 1 to keep the row and 0 to leave it out.
int OnlyTable(const char* row) {
  char name[21];
  std::snprintf(name, sizeof name, "%.20s", row + kRowTable);
  return Trimmed(name) == g_browse_table ? 1 : 0;
}

// Browses the runs by key `key_number` (1, 2, 3 or 5); true with the chosen
// run read by key 1.
bool BrowseRuns(int key_number, const char* table, ArchiveRunRecord* run) {
  struct Column {
    const char* caption;
    fw::BrFormatter formatter;
    int width;
  };
  const Column number = {"c_archive_number", RunNumber, 6};
  const Column set = {"c_archive_set", RunSet, 8};
  const Column name = {"c_table_name", RunTable, 20};
  const Column date = {"date", RunDate, 8};
  const Column time = {"time", RunTime, 8};
  const Column file = {"c_archive_file", RunFile, 8};
  std::vector<Column> columns;
  // The columns that lead the chosen key come first, so the list reads in its sort order.
  switch (key_number) {
    case 2:
      columns = {set, number, name, date, time, file};
      break;
    case 3:
      columns = {name, date, time, set, number, file};
      break;
    case 5:
      columns = {file, name, date, time, set, number};
      break;
    default:
      columns = {number, name, date, time, set, file};
      break;
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    // Browse columns are numbered from 1, the vector from 0.
    fw::BrFormat(static_cast<int>(i) + 1, fw::fmsg(columns[i].caption, nullptr), 'S',
                 columns[i].width, 0, nullptr);
    fw::brfmtfld(static_cast<int>(i) + 1, columns[i].formatter);
  }
  fw::BrTitle(fw::fmsg("browse_archive_title", nullptr));
  std::string low;
  std::string high;
  g_browse_table = Trimmed(table);
  // A blank table name sets neither filter nor range, so the runs of all tables are listed.
  if (!g_browse_table.empty()) {
    fw::BrSelrec(OnlyTable);
    if (key_number == 3) {
      char padded[21];
      // The name is padded to its full 20 characters so that the range holds this table alone:
      // unpadded, "ORD" would also be the start of "ORDERS". Six high characters then cover each
      // value of the date that follows in key 3. In the other orders the table's runs are
      // scattered, so only the filter applies.
      std::snprintf(padded, sizeof padded, "%-20.20s", g_browse_table.c_str());
      low = padded;
      high = low + fw::HighChar(6);
      fw::brrange(low.c_str(), high.c_str());
    }
  }
  const int reclen = file_reclen(kArchiveRunTable);
  // One extra zero byte keeps the buffer terminated even when the record fills it.
  std::vector<char> row(static_cast<size_t>(reclen) + 1, '\0');
  char key[kFxKeyTextSize] = {};
  if (!low.empty()) std::snprintf(key, sizeof key, "%s", low.c_str());
  const int pressed = fw::browse(static_cast<int>(columns.size()),
                                 file_handle(kArchiveRunTable, 1), key, 70, key_number,
                                 row.data(), reclen);
  if (pressed != 9) return false;
  *run = ArchiveRunRecord{};
  char digits[8];
  std::snprintf(digits, sizeof digits, "%.6s", row.data() + kRowNumber);
  // Leading blanks are skipped before the key is built, so a stored "    42" becomes "42".
  std::snprintf(run->archive_number, sizeof run->archive_number, "%s",
                digits + std::strspn(digits, " "));
  return ReadRun(1, run);
}

// Lets the user choose the order and then a run; true with the run.
bool ChooseRun(const char* table, ArchiveRunRecord* run) {
  static const int kOrderKeys[4] = {3, 2, 1, 5};
  static const char* const kCaptions[4] = {"c_table_name", "c_archive_set", "c_archive_number",
                                           "c_archive_file"};
  for (;;) {
    fw::openform("Aarchive_browse_pick");
    fw::useform("Aarchive_browse_pick");
    char lines[4][41];
    for (int i = 0; i < 4; ++i) {
      std::snprintf(lines[i], sizeof lines[i], "%s", fw::fmsg(kCaptions[i], nullptr));
      fw::usefield(i + 1, "text", i + 1, lines[i], "S40");
    }
    fw::fkeys(msg_join("1", "up_down", "f9_accept", nullptr), nullptr);
    fw::allowkey(1, 9, 0);
    fw::WRecordSourceLocation("MENU", __FILE__, __LINE__);
    const int pressed = fw::menu(4, 1, 0);
    const int line = fw::Getfieldnum();
    fw::allowkey(0);
    fw::closform("Aarchive_browse_pick");
    if (pressed != 9 || line < 1 || line > 4) return false;
    // Leaving the browse without a choice returns to the order menu; only leaving the menu itself
    // gives up.
    if (BrowseRuns(kOrderKeys[line - 1], table, run)) return true;
  }
}

// The set entry screen; true with the directory and set accepted.
bool ArchiveSetEntry(const char* table_name, char* directory, char* set) {
  // Each way out of the loop below reaches the restapp at the end, so the caller's application
  // setting comes back. Keep it so when adding an exit.
  fw::saveapp();
  fw::setapp("au", "tables");
  fw::openform("Aarchive_set_entry");
  fw::useform("Aarchive_set_entry");
  fw::putfield("Aarchive_set_entry", "main_table", table_name, nullptr);
  ArchiveRunRecord latest{};
  fw::DbDescription* described = fw::db_describe(table_name);
  // The latest run is shown only for a table that can be described. The description serves as that
  // test alone and is released at once.
  if (described != nullptr) {
    if (archive_latest_run(table_name, &latest)) PutFields("Aarchive_set_entry", RunFields(latest));
    fw::db_undescribe(described);
  }
  // The user edits local copies, so a cancelled screen leaves the caller's directory and set as
  // they were.
  char set_text[4] = {};
  char path_text[31] = {};
  std::snprintf(set_text, sizeof set_text, "%s", set);
  std::snprintf(path_text, sizeof path_text, "%s", directory);
  fw::usefield(1, "archive_set_enter", 0, set_text, "S3");
  fw::usefield(2, "archive_path_enter", 0, path_text, "S30");
  int start = 1;
  bool accepted = false;
  for (;;) {
    fw::fkeys(msg_join("1", "2", "f9_accept", nullptr), nullptr);
    fw::allowkey(1, 2, 9, 0);
    fw::WRecordSourceLocation("NEWGET", __FILE__, __LINE__);
    const int pressed = fw::newget(2, start, 0);
    fw::allowkey(0);
    if (pressed == 1) break;
    if (pressed == 2) {
      ArchiveRunRecord run{};
      if (ChooseRun(table_name, &run)) {
        // The entry field takes three characters, so a longer set from the run is cut to fit.
        std::snprintf(set_text, sizeof set_text, "%.3s", run.archive_set);
        std::snprintf(path_text, sizeof path_text, "%s", run.archive_path);
      }
      // ChooseRun has worked on other forms, so this one is made current again and its fields are
      // bound to the new texts.
      fw::useform("Aarchive_set_entry");
      fw::usefield(1, "archive_set_enter", 0, set_text, "S3");
      fw::usefield(2, "archive_path_enter", 0, path_text, "S30");
      continue;
    }
    if (pressed == 9) {
      const int error = archive_check(path_text, set_text, true);
      if (error == kArchiveFieldNone) {
        accepted = true;
        break;
      }
      // After an error the next entry starts on the field at fault, 1 for the set and 2 for the
      // path.
      start = error == kArchiveFieldSet ? 1 : 2;
    }
  }
  fw::fkeys(nullptr);
  fw::closform("Aarchive_set_entry");
  fw::restapp();
  if (accepted) {
    // The sizes are those the caller must provide: 31 bytes for the directory and 4 for the set,
    // terminators included.
    std::snprintf(directory, 31, "%s", path_text);
    std::snprintf(set, 4, "%s", set_text);
  }
  return accepted;
}

}  // namespace

// Returns the field at fault, or kArchiveFieldNone. The path is tested first, so when both are
// wrong only the path is reported. The set is cut to three characters before its test.
int archive_check(const char* directory, const char* set, bool popup) {
  const std::string path = Trimmed(directory);
  char code[4] = {};
  std::snprintf(code, sizeof code, "%s", set != nullptr ? set : "");
  const std::string trimmed_set = Trimmed(code);
  // Nothing entered at all is accepted, and validpath is not asked about an empty path in that
  // case.
  if (path.empty() && trimmed_set.empty()) return kArchiveFieldNone;
  if (!fw::validpath(path.c_str())) {
    if (popup) fw::fpopmsg("bad_path", path.c_str(), nullptr);
    return kArchiveFieldPath;
  }
  for (const char* c = code; *c != '\0'; ++c) {
    if (!std::isalnum(static_cast<unsigned char>(*c))) {
      if (popup) fw::fpopmsg("archive_invalid_set", code, nullptr);
      return kArchiveFieldSet;
    }
  }
  return kArchiveFieldNone;
}

// Returns false when the values are refused or the user cancels. When the ARCHGEN key is off it
// returns true without touching directory or set, so the caller must initialise both. System key
// names are the upper-cased prefix plus a suffix: "ab" gives "ABARCHGEN".
bool archive_sets(const char* prefix, const char* table_name, char* directory, char* set) {
  const std::string p = Upper(prefix);
  if (!syskey_yes((p + "ARCHGEN").c_str(), "00")) return true;
  char dir[31] = {};
  char code[4] = {};
  const std::string configured = Trimmed(syskey_val((p + "ARCHDD").c_str(), "00"));
  // The directory is kept in the run record's 30-character field: a longer
  // one is refused, never cut to another directory.
  if (configured.size() >= sizeof dir) {
    fw::fpopmsg("bad_path", configured.c_str(), nullptr);
    return false;
  }
  std::snprintf(dir, sizeof dir, "%s", configured.c_str());
  std::snprintf(code, sizeof code, "%s", syskey_val((p + "ARCHSET").c_str(), "00"));
  // Trimmed returns its own copy, so writing back into code does not overlap the source.
  std::snprintf(code, sizeof code, "%s", Trimmed(code).c_str());
  bool ok;
  if (code[0] != '\0') {
    ok = archive_check(dir, code, true) == kArchiveFieldNone;
  } else {
    // The configured directory goes in as the starting value of the screen, where the user can
    // change it.
    ok = ArchiveSetEntry(table_name, dir, code);
  }
  if (ok) {
    std::snprintf(directory, 31, "%s", dir);
    std::snprintf(set, 4, "%s", code);
  }
  return ok;
}

// Key 3 sorts by table and then date, so the search starts beyond the table's last date and steps
// backwards. The first row met fixes the latest date, and among runs of that date the highest
// number wins. With runs 7 and 8 on day 45010 and run 9 on day 45009, the result is run 8.
bool archive_latest_run(const char* table_name, ArchiveRunRecord* run) {
  const std::string table = Trimmed(table_name);
  char key[kFxKeyTextSize] = {};
  std::snprintf(key, sizeof key, "%-20.20s999999", table.c_str());
  ArchiveRunRecord row{};
  // This read only sets the position, so its result is not tested.
  file_read(kArchiveRunTable, 1, 'D', 3, key, 0, &row, 0);
  bool found = false;
  int latest_date = 0;
  // Starting below zero lets even a number text without digits, which counts as 0, be chosen.
  // Numbers are compared as integers, so 10 beats 9.
  int best = -1;
  ArchiveRunRecord best_run{};
  for (;;) {
    row = ArchiveRunRecord{};
    if (file_read(kArchiveRunTable, 1, 'P', 3, key, 0, &row, 0) != 1) break;
    if (Trimmed(row.table_name) != table) break;
    if (!found) {
      latest_date = row.archive_date;
      found = true;
    }
    if (row.archive_date != latest_date) break;
    const int number = std::atoi(row.archive_number);
    if (number > best) {
      best = number;
      best_run = row;
    }
  }
  if (!found) return false;
  *run = best_run;
  // By now run has been overwritten, so it may hold data even if this read fails and the result is
  // false.
  return ReadRun(1, run);
}

// Counts the runs stored in one archive file and adds up their rows: two runs of 100 and 250 rows
// give 2 and 350. The file name must not be null, but rows_written may be. If the key cannot be
// built, rows_written is left unset, so callers start it at 0.
int archive_file_uses(const char* file, long* rows_written) {
  ArchiveRunRecord row{};
  std::snprintf(row.archive_file, sizeof row.archive_file, "%s", file);
  char key[kFxKeyTextSize] = {};
  if (!fx_rowkey_key_text(kArchiveRunTable, &row, 5, key)) return 0;
  const std::string wanted = Trimmed(file);
  int count = 0;
  long sum = 0;
  int found = file_read(kArchiveRunTable, 1, 'D', 5, key, 0, &row, 0);
  // Without an exact match the next row in key order is taken, and the loop condition decides
  // whether it belongs to the file.
  if (!found) found = file_read(kArchiveRunTable, 1, 'N', 5, key, 0, &row, 0);
  while (found && Trimmed(row.archive_file) == wanted) {
    ++count;
    sum += row.rows_written;
    row = ArchiveRunRecord{};
    found = file_read(kArchiveRunTable, 1, 'N', 5, key, 0, &row, 0);
  }
  if (rows_written != nullptr) *rows_written = sum;
  return count;
}

// Returns a handle the caller must close with dbi_close, or -1 for each kind of failure.
int archive_file_open(const ArchiveRunRecord& run, const char* directory, bool popup) {
  const std::string file = Trimmed(run.archive_file);
  std::string dir = Trimmed(directory);
  // The slash is added only when a directory is given: "arch" and "A1" make "arch/A1", while an
  // empty directory leaves the bare file name.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const std::string path = dir + file;
  // Only a plain file name is taken from the run record: it may not lead
  // out of the directory the user gave.
  const bool plain = !file.empty() && file.find('/') == std::string::npos &&
                     file.find('\\') == std::string::npos && file.find("..") == std::string::npos;
  int handle = -1;
  // The name test comes first, so a refused name is never looked up on disk.
  if (plain && fw::dbi_exists(path.c_str()) == 1) {
    handle = fw::dbi_genopen(path.c_str(), Trimmed(run.table_name).c_str(), fw::kOpenRead, 1, 0);
  }
  if (handle < 0) {
    if (popup) fw::fpopmsg("archive_fail_open", path.c_str(), nullptr);
    return -1;
  }
  return handle;
}

void ShowArchiveHistory(const ArchiveRunRecord& run) {
  AuditTraceHold hold;
  fw::saveapp();
  fw::setapp("au", "tables");
  DescriptionPtr description = DescribeTable(run.table_name, "ShowArchiveHistory");
  fw::openform("Aarchive_enquiry");
  fw::useform("Aarchive_enquiry");
  PutFields("Aarchive_enquiry", RunFields(run));
  // The user may point to another directory when the file has been moved. Only this copy changes,
  // not the run record.
  char directory[31] = {};
  std::snprintf(directory, sizeof directory, "%s", run.archive_path);
  for (;;) {
    fw::useform("Aarchive_enquiry");
    fw::usefield(1, "archive_path_now", 0, directory, "S30");
    fw::fkeys(msg_join("1", "f9_accept", "10", nullptr), nullptr);
    fw::allowkey(1, 9, 10, 0);
    fw::WRecordSourceLocation("NEWGET", __FILE__, __LINE__);
    const int pressed = fw::newget(1, 1, 0);
    fw::allowkey(0);
    if (pressed == 1) break;
    if (pressed != 9 && pressed != 10) continue;
    // Trimming happens in place through a temporary string, so the check, the open and the
    // messages below use the same text.
    std::snprintf(directory, sizeof directory, "%s", Trimmed(directory).c_str());
    if (!fw::validpath(directory)) {
      fw::fpopmsg("bad_path", directory, nullptr);
      continue;
    }
    const int handle = archive_file_open(run, directory, true);
    if (handle < 0) continue;
    long rows = 0;
    const int uses = archive_file_uses(run.archive_file, &rows);
    // The file is opened as a whole, so with two or more runs in it the user is told that the rows
    // are not from this run alone.
    if (uses >= 2) {
      fw::fpopmsg("archive_multiple", run.archive_file, std::to_string(uses).c_str(),
                  std::to_string(rows).c_str(), nullptr);
    }
    const std::string comment =
        fw::fmsg("comment_archive_file", run.archive_file, directory, nullptr);
    // Key 9 browses the file on screen, and key 10 sends the same rows to a report with the same
    // comment line.
    if (pressed == 9) {
      TableBrowseOptions options{};
      std::snprintf(options.title, sizeof options.title, "%s",
                    fw::fmsg("browse_archive_file", run.table_name, run.archive_file, directory,
                             nullptr));
      std::snprintf(options.row_heading, sizeof options.row_heading, "%s", comment.c_str());
      table_browse_by_key(*description, handle, 0, nullptr, nullptr, kBrowseView, &options);
    } else {
      audit_report_open(*description, handle, "", "", fw::kSpoolList, comment.c_str(), "");
    }
    // Each pass opens and closes its own handle. The continue statements above come before a
    // successful open, so none of them leaves one open.
    fw::dbi_close(handle);
  }
  fw::fkeys(nullptr);
  fw::closform("Aarchive_enquiry");
  fw::restapp();
}

}  // namespace tp
