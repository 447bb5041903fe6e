/*
 * Import programs call these helpers before and after reading their files: the two list functions
 * fill the caller's work table with names, and the rename functions later put a processed file
 * away. File names from outside pass bare_file_name before they are joined to a directory. Moves
 * and failed directory probes report through vxl_log, which wraps a DailyLog that lives for one
 * entry. The framework's shared date, time and error cells link the steps: DailyLogPath refreshes
 * the date before it is read, and move_done_file reads the outcome that rename_done_file leaves in
 * the error cell.
 */
#include "programs/interface_files.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "framework/user.h"

namespace tp {

namespace {

constexpr int kListNameWidth = 14;
// The longest name kept from a list file; the read buffer adds two bytes, for the newline and the
// terminating null.
constexpr int kListLineWidth = 81;
constexpr int kPatternChars = 16;
// Callers of done_suffix size their buffer as this plus one, so raising it means checking every
// such buffer.
constexpr int kSuffixChars = 21;
constexpr int kLogRetries = 1000;

// Strips tabs and line ends as well as blanks, unlike rtrimmed, which takes off trailing blanks
// only. For "  ab \r\n" the first kept index is 2 and the last 3, so 3 - 2 + 1 = 2 characters
// remain.
std::string TrimBoth(const std::string& text) {
  size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = text.find_last_not_of(" \t\r\n");
  return text.substr(b, e - b + 1);
}

// The value of a system key of the current company ("" when missing).
std::string KeyValue(const char* name) { return fw::syskey(name, 1); }

// Existence here means that the file opens for reading; a file that is present but unreadable
// counts as missing.
bool FileExists(const std::string& path) {
  fw::TextFile f(fw::topen(path.c_str(), "r"));
  return f != nullptr;
}

// The day's interface log of directory `dir` on the framework's date.
std::string DailyLogPath(const std::string& dir) {
  // Refreshes the framework's shared date and time cells. DailyLog::write relies on this when it
  // prints both right after asking for the path.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  const char* date = fw::Getsysdate();
  char name[64];
  // Takes the digit pairs at offsets 0, 3 and 6 and skips the separators: "05/03/24" gives
  // "zq.vxl050324".
  std::snprintf(name, sizeof name, "zq.vxl%-2.2s%-2.2s%-2.2s", date, date + 3, date + 6);
  return dir + name;
}

// The length of the UTF-8 sequence that `lead` begins, 0 when no sequence
// begins with it.
int Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms, and
  // leads above 0xF4 would pass U+10FFFF; these all fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

bool bare_file_name(const char* name) {
  std::string n = rtrimmed(name);
  if (n.empty()) return false;
  if (n.find_first_of("/\\:$") != std::string::npos) return false;
  // Two dots in a row are refused anywhere, so "a..b" fails too. Wildcard characters are not
  // checked, which lets the same test serve name patterns.
  return n.find("..") == std::string::npos;
}

int list_import_files(char* import_path, char* pattern, int list_handle) {
  fw::s_rspace(import_path);
  fw::s_rspace(pattern);
  if (!bare_file_name(pattern)) return 0;
  // Every file moved logs to the day's interface log: it is the run's own.
  if (KeyValue("VXLLOGGING") == "YES") {
    // Has to run before the search, so that the log is already noted when run_writes_file is asked
    // about each match.
    fw::note_run_output(DailyLogPath(rtrimmed(KeyValue("VXLLOGDD").c_str())).c_str());
  }
  int count = 0;
  int listed = 0;
  for (;;) {
    // The same count variable goes into each call and must live outside the loop; a null or empty
    // result ends the search.
    const char* found = fw::findfiles(import_path, pattern, &count);
    if (found == nullptr || found[0] == '\0') break;
    // A file the run writes (its log, its report) is never its input.
    if (fw::run_writes_file(found)) continue;
    ++listed;
    const char* slash = std::strrchr(found, '/');
    const char* name = slash ? slash + 1 : found;
    char row[kImportListRowLength] = {};
    // Writes at most 14 characters and a null; the zeroed row keeps its last byte 0, so no stray
    // bytes reach the table.
    std::snprintf(row, sizeof row, "%-14.14s", name);
    fw::dbi_write(list_handle, row, kImportListRowLength, 1);
  }
  static_assert(kListNameWidth + 2 == kImportListRowLength);
  return listed;
}

int list_files_from_txt(char* directory, char* list_name, int list_handle) {
  fw::s_rspace(directory);
  fw::s_rspace(list_name);
  std::string path = std::string(directory) + list_name;
  fw::TextFile file(bare_file_name(list_name)
                        ? fw::open_input_file(directory, list_name, nullptr)
                        : nullptr);
  if (!file) {
    fw::poplist("Cannot open file", path.c_str(), nullptr);
    return 0;
  }
  int written = 0;
  char line[kListLineWidth + 2];
  while (std::fgets(line, sizeof line, file.get()) != nullptr) {
    size_t n = std::strlen(line);
    bool whole = n > 0 && line[n - 1] == '\n';
    if (whole) line[--n] = '\0';
    if (n > 0 && line[n - 1] == '\r') line[--n] = '\0';
    // A full buffer without a newline means that more of the line is waiting, and unread it would
    // come back as a second name. An 81-character line ending in "\r\n" does not get here: its
    // "\r" was just removed, and the leftover "\n" reads as an empty line and is skipped.
    if (!whole && n == sizeof line - 1) {
      // An over-long line: drop the rest of it.
      int c;
      while ((c = std::fgetc(file.get())) != EOF && c != '\n') {
      }
    }
    std::string name = TrimBoth(line).substr(0, kListLineWidth);
    if (name.empty()) continue;
    // Counted after the empty-line test, so blank lines leave no gaps in the numbering.
    ++written;
    bool has_txt = name.size() >= 12 && name.compare(8, 4, ".txt") == 0;
    char text[128];
    // "ABC" as the first name becomes "001ABC.txt", while "ABCDEFGH.txt" has ".txt" at offset 8
    // and becomes "001ABCDEFGH.txt", exactly the 15 characters a row holds.
    std::snprintf(text, sizeof text, has_txt ? "%03d%s" : "%03d%s.txt", written, name.c_str());
    char row[kImportListRowLength] = {};
    std::snprintf(row, sizeof row, "%-15.15s", text);
    fw::dbi_write(list_handle, row, kImportListRowLength, 0);
  }
  return written;
}

void done_keys(const char* program, const char** done_key, const char** suffix_key) {
  static const struct {
    const char* program;
    const char* done;
    const char* suffix;
  } kKeys[] = {
      {"nljrnif", "NLJASCDONE", "NLJASCSUFF"}, {"plinvif", "PLIASCDONE", "PLIASCSUFF"},
      {"plsupif", "PLSASCDONE", "PLSASCSUFF"}, {"slinvif", "SLIASCDONE", "SLIASCSUFF"},
      {"cbrecif", "CBIASCDONE", "CBIASCSUFF"}, {"cbpmtif", "CBIASCDONP", "CBIASCSUFP"},
      {"slcusif", "SLCASCDONE", "SLCASCSUFF"}, {"slcshif", "SLSASCDONE", "SLSASCSUFF"},
      {"plcshif", "PLCASCDONE", "PLCASCSUFF"},
  };
  *done_key = "ZQASCDONE";
  *suffix_key = "ZQASCSUFF";
  // The default pair is already set, so a null or unknown program simply runs through. The match
  // is exact, including case and trailing blanks.
  for (const auto& k : kKeys) {
    if (program != nullptr && std::strcmp(program, k.program) == 0) {
      *done_key = k.done;
      *suffix_key = k.suffix;
      return;
    }
  }
}

// With date "05/03/24" the pattern ".DMY" gives ".050324". The six letters are replaced wherever
// they stand, even inside a word: ".done" gives ".05one".
char* done_suffix(char* out, const char* pattern, const char* date, const char* time) {
  std::string p = TrimBoth(pattern ? pattern : "");
  for (char& c : p) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (p.size() > static_cast<size_t>(kPatternChars)) p.resize(kPatternChars);
  // Copies the two characters at the given offset, leaving out blanks and positions past the end
  // of the text, so a null or short date adds less instead of reading beyond it.
  auto part = [](const char* text, int from) {
    std::string s;
    size_t len = text ? std::strlen(text) : 0;
    for (int i = from; i < from + 2; ++i) {
      if (static_cast<size_t>(i) < len && text[i] != ' ') s += text[i];
    }
    return s;
  };
  std::string suffix;
  for (char c : p) {
    switch (c) {
      case 'd':
        suffix += part(date, 0);
        break;
      case 'm':
        suffix += part(date, 3);
        break;
      case 'y':
        suffix += part(date, 6);
        break;
      case 'h':
        suffix += part(time, 0);
        break;
      case 't':
        suffix += part(time, 3);
        break;
      case 's':
        suffix += part(time, 6);
        break;
      case ' ':
        break;
      default:
        suffix += c;
    }
  }
  // Sixteen pattern letters can expand to 32 characters; this cut keeps the copy below, null
  // included, within 22 bytes.
  if (suffix.size() > static_cast<size_t>(kSuffixChars)) suffix.resize(kSuffixChars);
  std::memcpy(out, suffix.c_str(), suffix.size() + 1);
  return out;
}

void rename_done_file(const char* program, const char* import_path, const char* file_name) {
  // This return and the same-path return leave the error cell untouched, which is why
  // move_done_file clears it beforehand.
  if (!bare_file_name(file_name)) return;
  const char* done_key;
  const char* suffix_key;
  done_keys(program, &done_key, &suffix_key);
  std::string done_dir = rtrimmed(KeyValue(done_key).c_str());
  std::string pattern = KeyValue(suffix_key);

  std::string name = rtrimmed(file_name);
  std::string source = rtrimmed((rtrimmed(import_path) + name).c_str());
  // Joined without a separator, so the key's value must end in "/" itself.
  std::string target = done_dir + name;
  if (!TrimBoth(pattern).empty()) {
    fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
    char suffix[kSuffixChars + 1];
    target += done_suffix(suffix, pattern.c_str(), fw::Getsysdate(), fw::Getsystime());
    target = rtrimmed(target.c_str());
  }
  // The same file under two spellings counts as the same path: deleting the
  // "existing target" would otherwise delete the source itself.
  if (source == target || std::string(fw::rmc(source.c_str())) == fw::rmc(target.c_str())) return;

  char log1[512], log2[512];
  std::snprintf(log1, sizeof log1, "%-20.20s>>%s<<", "FileRename - start:", source.c_str());
  // Twenty blanks stand in for the label, so the target lines up under the source. The 512-byte
  // buffers can shorten only the logged paths; the rename uses the full strings.
  std::snprintf(log2, sizeof log2, "%20.20s>>%s<<", "", target.c_str());
  vxl_log(log1, log2);
  // An earlier file of the target name is replaced only by the rename
  // itself, which puts the source in its place in one step: when there is
  // no source, or the rename fails, the earlier file stays.
  int status = -1;
  // A missing source skips the rename and keeps the status at -1, the same value as a failure.
  if (FileExists(source)) status = fw::trename(source.c_str(), target.c_str());
  std::snprintf(log1, sizeof log1, "%-20.20s>>%s<<", "FileRename - done :", source.c_str());
  vxl_log(log1, log2);
  *fw::Geterrcode() = status;
}

// Success is -1, not 0. The probe tests that a file can really be created there, which a mere look
// at the directory would not show.
int check_syskey_dir(const char* key) {
  std::string sysdir = fw::company_dir() + "/sysdir.m";
  int handle = fw::dbi_open(sysdir.c_str(), fw::kOpenRead);
  if (handle < 0) return 0;
  char name[16];
  std::snprintf(name, sizeof name, "%-10.10s", key ? key : "");
  char value[fw::kSyskeyValueLength + 1] = {};
  int result = 0;
  if (fw::t_rdsys(handle, name, value, 1)) {
    std::string dir = rtrimmed(value);
    char probe_name[64];
    std::snprintf(probe_name, sizeof probe_name, "zqi%d", fw::uniqueno());
    std::string probe = dir + probe_name;
    fw::TextFile probe_file(fw::topen(probe.c_str(), "w"));
    if (probe_file) {
      // Closes the probe before it is deleted.
      probe_file.reset();
      fw::tremove(probe.c_str());
      result = -1;
    } else {
      const char* row = fw::Getsyrec();
      // The length is bounded because the row is a fixed-width record that need not end in a null.
      std::string row_text(row, strnlen(row, fw::kSyskeyRowLength));
      std::string text1 = "Dir does not exist :  " + row_text;
      std::string text2 = ">>" + dir + "<<";
      vxl_log(text1.c_str(), text2.c_str());
    }
  }
  fw::dbi_close(handle);
  return result;
}

void vxl_log(const char* text1, const char* text2) {
  // A fresh object for each call reads the keys again and opens and closes the file for this one
  // entry; a run with many entries should hold its own DailyLog.
  DailyLog log;
  log.write(text1, text2);
}

DailyLog::DailyLog() = default;

DailyLog::~DailyLog() { fw::tclose(file_); }

void DailyLog::write(const char* text1, const char* text2) {
  // Logging happens between a caller's operation and its look at the error cell, so the value is
  // saved here and put back on both ways out.
  int saved = *fw::Geterrcode();
  if (!keys_read_) {
    on_ = KeyValue("VXLLOGGING") == "YES";
    if (on_) dir_ = rtrimmed(KeyValue("VXLLOGDD").c_str());
    keys_read_ = true;
  }
  if (!on_) {
    *fw::Geterrcode() = saved;
    return;
  }
  std::string path = DailyLogPath(dir_);
  const char* date = fw::Getsysdate();
  // When the date changes during a run, the path differs from the open one, and the entry goes to
  // the new day's file.
  if (file_ != nullptr && path != path_) {
    fw::tclose(file_);
    file_ = nullptr;
  }
  // One first try plus 1,000 retries, without a pause; an already open file skips the loop.
  for (int attempt = 0; attempt <= kLogRetries && file_ == nullptr; ++attempt) {
    file_ = fw::topen(path.c_str(), "a");
  }
  path_ = file_ != nullptr ? path : "";
  if (file_ != nullptr) {
    // The entry laid out whole and written at once: a line of dashes, the
    // date, time, user and program ("%-10.10s%-14.14s%-12.12s%-32.32s"), the
    // texts that are not empty, a line of dashes.
    static const std::string kDashes = std::string(80, '-') + "\n";
    std::string entry;
    entry.reserve(512);
    entry.assign(kDashes);
    // Cuts or pads a text to exactly the given width: an 8-character date gets two blanks, and the
    // four fields always make 68 characters.
    const auto field = [&](const char* text, size_t width) {
      const size_t n = strnlen(text, width);
      entry.append(text, n);
      entry.append(width - n, ' ');
    };
    field(date, 10);
    field(fw::Getsystime(), 14);
    field(fw::ch_getuser(), 12);
    field(fw::getprog(), 32);
    entry += '\n';
    for (const char* text : {text1, text2}) {
      if (text && text[0]) {
        entry += text;
        entry += '\n';
      }
    }
    entry += kDashes;
    std::fwrite(entry.data(), 1, entry.size(), file_);
    // Flushing each entry puts it in the file even if the run ends abnormally later.
    std::fflush(file_);
  }
  *fw::Geterrcode() = saved;
}

int move_done_file(const char* program, const char* import_path, const char* file_name) {
  *fw::Geterrcode() = 0;  // left so when the move has nothing to do
  rename_done_file(program, import_path, file_name);
  if (*fw::Geterrcode() == 0 || !bare_file_name(file_name)) return 0;
  std::string source = rtrimmed(import_path) + rtrimmed(file_name);
  struct stat st {};
  // The error cell alone cannot tell a missing source from a failed rename, so the directory is
  // asked: a file already gone gives 0. Since lstat does not follow links, a dangling symbolic
  // link still counts as present.
  return ::lstat(fw::rmc(source.c_str()), &st) == 0 ? -1 : 0;
}

bool plain_text(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = Utf8Length(lead);
    if (length == 0 || i + static_cast<size_t>(length) > text.size()) return false;
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For
    // E2 82 AC the code goes 0x2, 0x82, 0x20AC.
    unsigned int code = length == 1 ? lead : lead & (0xFFu >> (length + 1));
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are no text.
    static constexpr unsigned int kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // Indexed by sequence length, the table gives the smallest code that needs that many bytes: E0
    // 80 80 decodes to 0, below 0x800, and is refused.
    if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      return false;
    }
    // Control characters: C0, DEL and C1.
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return false;
    i += static_cast<size_t>(length);
  }
  return true;
}

std::string rtrimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace tp
