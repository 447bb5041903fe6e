/*
 * Looks up three-character short names and their quoted values in the sectioned text file
 * "trans.ini", and lets the user pick one from a list. Nothing is cached: each lookup opens the
 * file afresh and scans it from the top to the wanted section line. The value lookup then reads on
 * to the next section, while the browse gathers sections into a temporary list and shows that.
 */
#include "foundation/transaction_names.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/linkedlist.h"
#include "foundation/list_browse.h"
#include "foundation/systemkeys.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/popups.h"

namespace tp {
namespace {

constexpr int kLineMax = 79;

struct TransRecord {
  char name[4];
  char description[kTransDescriptionMax + 1];
  char unused[kTransBrowseRecordSize - 4 - kTransDescriptionMax - 1];
};
// List entries are copied as raw records, so the padding in `unused` must bring the struct to
// exactly the list's record size.
static_assert(sizeof(TransRecord) == kTransBrowseRecordSize);

// Opens "trans.ini" for reading, creating it empty first when it is missing.
fw::TextFile OpenFile() {
  const std::string path = fw::evalpath(syskey_val("CEFILESDD", "00"), "trans.ini");
  fw::TextFile file(fw::topen(path.c_str(), "r"));
  if (!file) {
    fw::TextFile created(fw::topen(path.c_str(), "w"));
    // Closed before the reopen below, so that the new file exists on disk when it is opened for
    // reading.
    created.reset();
    file.reset(fw::topen(path.c_str(), "r"));
  }
  return file;
}

// Reads the next piece of a line (at most 79 characters, line end removed).
bool ReadLine(FILE* file, std::string* line) {
  if (file == nullptr) return false;
  char buf[kLineMax + 1];
  if (std::fgets(buf, sizeof buf, file) == nullptr) return false;
  size_t n = std::strlen(buf);
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = 0;
  line->assign(buf, n);
  return true;
}

// The name is cut to three characters, or blank-padded on the left: "ABCD" gives "[ABC]", "AB"
// gives "[ AB]".
std::string SectionLine(const char* name) {
  char text[16];
  std::snprintf(text, sizeof text, "[%*.*s]", 3, 3, name);
  return text;
}

// Reads lines up to the section line of `name`; false at the end of the file.
bool FindSection(FILE* file, const char* name) {
  const std::string section = SectionLine(name);
  std::string line;
  while (ReadLine(file, &line)) {
    if (line == section) return true;
  }
  return false;
}

// The text after the first double quote, up to the next one (or the end).
std::string QuotedValue(const std::string& line) {
  const size_t open = line.find('"');
  if (open == std::string::npos) return "";
  const size_t close = line.find('"', open + 1);
  return line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

// The name's length must equal `width`, so with the widths 11 and 8 used below a value name of any
// other length never matches and the default is returned.
bool NameMatches(const std::string& line, const char* value_name, size_t width) {
  return std::strlen(value_name) == width && line.compare(0, width, value_name) == 0 &&
         line.size() >= width;
}

}  // namespace

// Returns -1 for a known name and also for an empty one, 0 otherwise.
int trans_check_shortname(const char* name, const char* /*ledger*/, int popup) {
  if (name == nullptr || name[0] == 0) return -1;
  fw::TextFile file = OpenFile();
  if (FindSection(file.get(), name)) return -1;
  if (popup) fw::fpopmsg("shortname_not_found", name, nullptr);
  return 0;
}

// The result lives in a static buffer that the next call overwrites.
const char* trans_get_value(const char* name, const char* value_name, const char* default_value) {
  static std::string result;
  result = default_value != nullptr ? default_value : "";
  fw::TextFile file = OpenFile();
  if (!FindSection(file.get(), name)) return result.c_str();
  std::string line;
  while (ReadLine(file.get(), &line)) {
    if (!line.empty() && line[0] == '[') break;
    if (NameMatches(line, value_name, 11) || NameMatches(line, value_name, 8)) {
      // The scan goes on after a match, so the last matching line of the section wins; a match
      // without quotes replaces the default with "".
      result = QuotedValue(line);
    }
  }
  return result.c_str();
}

// `name` must hold four bytes; it is changed only when a row is chosen, which returns 1.
int trans_browse(char* name) {
  fw::saveapp();
  fw::setapp("ce", "ini_browse", 10);
  llist list{.record_size = kTransBrowseRecordSize,
             .key0_rule = 'U',
             .key_count = 1,
             .key_offset = {0},
             .key_length = {3}};
  ll_create(&list);
  {
    fw::TextFile file = OpenFile();
    std::string line;
    TransRecord entry{};
    bool open = false;
    while (ReadLine(file.get(), &line)) {
      if (!line.empty() && line[0] == '[') {
        entry = TransRecord{};
        std::snprintf(entry.name, sizeof entry.name, "%s", line.substr(1, 3).c_str());
        open = true;
      } else if (open && line.compare(0, 11, "DESCRIPTION") == 0) {
        std::snprintf(entry.description, sizeof entry.description, "%s",
                      QuotedValue(line).c_str());
        // A short name whose section comes again keeps its first section.
        ll_write_if_new(&list, &entry);
        // Later descriptions in the same section are ignored; a section without one is never
        // listed.
        open = false;
      }
    }
  }
  int result = 0;
  if (list.record_count > 0) {
    TransRecord record{};
    std::snprintf(record.name, sizeof record.name, "%s", name);
    lb_browse browse;
    lb_init(&browse, &list, &record, "inibrowse", "shortname");
    lb_add(&browse, record.name, "shortname");
    lb_add(&browse, record.description, "description");
    if (lb_run(&browse) == 9) {
      std::snprintf(name, 4, "%s", record.name);
      result = 1;
    }
  } else {
    fw::fpopmsg("no_recs", nullptr);
  }
  ll_close(&list);
  fw::restapp();
  return result;
}

}  // namespace tp
