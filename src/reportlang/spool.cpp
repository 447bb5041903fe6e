// Spooled and file output: opening and closing the destinations of report
// outputs, paper types and the user's paper mapping.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "framework/db.h"
#include "framework/db_dict.h"
#include "framework/dictionary.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/report_defs.h"
#include "framework/spooler.h"
#include "framework/syskeys.h"
#include "framework/user.h"
#include "reportlang/convert.h"
#include "reportlang/driver.h"
#include "reportlang/output.h"
#include "reportlang/output_state.h"
#include "reportlang/rsl_messages.h"

namespace tp::rsl {

namespace {

constexpr int kPaperNameWidth = 10;
constexpr int kUserNameWidth = 12;
// Where the paper list starts in a usermast row. The entries follow one another, ten characters
// each: entry 2 starts at 384 + 2 * 10 = 404.
constexpr int kPaperListOffset = 384;

// Removes blanks and zero bytes at the end, so that fixed-width fields compare equal to plain
// names.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string padded(const std::string& s, size_t width) {
  std::string out = s.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// The paper mapping's outcome per paper name for this process.
std::map<std::string, std::pair<int, std::string>> g_paper_map;

// Finds the slot of `name` in the list of the user "system" and takes the same slot from the
// current user's list. Returns 0 with *mapped set; -1 when no slot holds the name, -2 when the
// user's slot is blank, -3 when the table or the system row cannot be read, -4 when the user's row
// cannot be read.
int lookup_mapping(const std::string& name, std::string* mapped) {
  fw::DbDescription* d = fw::db_describe("usermast");
  if (!d) return -3;
  int h = fw::db_open(d, fw::kOpenRead);
  if (h < 0) {
    fw::db_undescribe(d);
    return -3;
  }
  std::vector<char> row = fw::db_recfor(d);
  auto read_user = [&](const std::string& user) {
    std::string key = padded(user, kUserNameWidth);
    return fw::db_read(h, 1, 0, 0, key.c_str(), row.data(), -1) == 0;
  };
  auto entry = [&](int i) {
    return trimmed(std::string(row.data() + kPaperListOffset + i * kPaperNameWidth,
                               kPaperNameWidth));
  };
  int state = -3;
  if (read_user("system")) {
    state = -1;
    int entries = fw::Get_multico() ? 34 : 26;
    for (int i = 0; i < entries; ++i) {
      // Unused slots are passed over, or an empty name would match the first of them.
      if (entry(i).empty() || entry(i) != name) continue;
      // This read overwrites the system row, so entry(i) means the user's slot from here on and
      // the loop has to end.
      if (!read_user(fw::ch_getuser())) {
        state = -4;
      } else if (!entry(i).empty()) {
        *mapped = entry(i);
        state = 0;
      } else {
        state = -2;
      }
      break;
    }
  }
  fw::db_close(h);
  fw::db_undescribe(d);
  return state;
}

// A plain file name: no directory part, not "." or "..".
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Removes the spool job's row from the spool queue and its spool file, when
// the queue has one (spool jobs handed over to report definitions are
// printed from the print-buffer table).
void dequeue(const std::string& spool_name) {
  std::string path = std::string(fw::Get_spooldd()) + "/" + fw::Get_spoolq();
  if (fw::dbi_exists(path.c_str()) != 1) return;
  int h = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  if (h < 0) return;
  char row[103] = {};
  std::string key = padded(spool_name, 20);
  if (fw::dbi_read(h, fw::kReadDirect, key.data(), 1, 1, row, 102) == 1) {
    fw::dbi_erase(h);
    fw::dbi_unlock(h);
    std::string file = trimmed(std::string(row, strnlen(row, 102)));
    if (size_t blank = file.find(' '); blank != std::string::npos) file.resize(blank);
    // Only a name directly in the spool directory is removed; one with a path in it is left alone.
    if (plain_name(file)) {
      std::error_code ec;
      std::filesystem::remove(std::filesystem::path(fw::Get_spooldd()) / file, ec);
    }
  }
  fw::dbi_close(h);
}

}  // namespace

bool rwmap_on() {
  int notfound = 0;
  const char* v = fw::syskey("RWMAP", 1, nullptr, &notfound);
  return !notfound && (v[0] == 'y' || v[0] == 'Y');
}

// Results are kept under the trimmed name, failures included, so a changed usermast is not noticed
// before paper_map_reset. `out` needs 11 bytes and is written only when the result is 0.
int paper_map(const char* name, char* out) {
  std::string key = trimmed(name ? name : "");
  auto it = g_paper_map.find(key);
  if (it == g_paper_map.end()) {
    std::string mapped;
    int state = lookup_mapping(key, &mapped);
    it = g_paper_map.emplace(key, std::make_pair(state, mapped)).first;
  }
  if (it->second.first == 0 && out)
    std::snprintf(out, kPaperNameWidth + 1, "%s", it->second.second.c_str());
  return it->second.first;
}

// A positive `printable` is the length itself; zero or less is added to the base. So 66 and 60
// give 60, 66 and -6 give 60, and 0 and 0 fall back to 66.
int paper_page_length(int base_length, int printable) {
  int length = printable > 0 ? printable : base_length + printable;
  return length > 0 ? length : 66;
}

// Looks the paper type up by its name padded to ten characters. `name` may be rewritten, so its
// buffer needs 11 bytes; the two numbers are set only when the type is found.
bool papertype_open(char* name, int* base_length, int* printable) {
  const char* table = fw::Get_multico() ? "paperm" : "LPRINTR";
  fw::DbDescription* d = fw::db_describe(table);
  int h = d ? fw::db_open(d, fw::kOpenRead) : -1;
  if (h < 0) {
    if (d) fw::db_undescribe(d);
    rsl_fatal(1, "failed to open the paper-type file");
  }
  std::vector<char> row = fw::db_recfor(d);
  std::string want = trimmed(name);
  std::string key = padded(want, kPaperNameWidth);
  bool found = fw::db_read(h, 1, 0, 0, key.c_str(), row.data(), -1) == 0;
  // An eight-character name may be the beginning of a longer one: the row the scan finds is taken
  // if it really starts with those eight characters, and `name` becomes its full name.
  if (!found && want.size() == 8) {
    std::string prefix = padded(want, 8);
    if (fw::db_scan(h, 1, 0, prefix.c_str(), 8, row.data()) == 0 &&
        std::strncmp(row.data(), want.c_str(), 8) == 0) {
      found = true;
      std::string full = trimmed(std::string(row.data(), kPaperNameWidth));
      std::snprintf(name, kPaperNameWidth + 1, "%s", full.c_str());
    }
    fw::db_endscan(h);
  }
  if (found) {
    int32_t base = 0, lines = 0;
    fw::db_col_read(d->columns[static_cast<size_t>(fw::db_findcol(d, "page_length"))], row.data(),
                    &base);
    fw::db_col_read(d->columns[static_cast<size_t>(fw::db_findcol(d, "printable_lines"))],
                    row.data(), &lines);
    *base_length = base;
    *printable = lines;
  }
  fw::db_close(h);
  fw::db_undescribe(d);
  return found;
}

// Opens the print job once; while it is open, further calls return at once. The mapping is applied
// before the paper type is looked up, since the mapped name decides the page length, and
// papertype_open may lengthen the name that sp_open then gets.
void rsl_spool_open(Stream* s) {
  Destination* dest = s->dest;
  if (dest->open) return;
  OutputState& st = ou_state();
  rsl_progress("Spooling", "start");
  char name[kPaperNameWidth + 1];
  std::snprintf(name, sizeof name, "%s", dest->name ? dest->name : "");
  char mapped[kPaperNameWidth + 1];
  // Any result but 0 keeps the report's own paper name.
  if (rwmap_on() && paper_map(name, mapped) == 0) std::snprintf(name, sizeof name, "%s", mapped);
  int base = 0, printable = 0;
  if (!papertype_open(name, &base, &printable))
    rsl_runerror(0, "print spooler: unknown paper type `%s'", name);
  int length = paper_page_length(base, printable);
  const char* title = dest->title ? dest->title : "";
  int h = fw::sp_open(fw::Get_spoolq(), rsl_run_module(), name, title);
  if (h <= 0) rsl_runerror(0, "print spooler: open failure for (%s, %s)", name, title);
  dest->spool = h;
  dest->open = true;
  fw::sp_init(h, &dest->block);
  dest->block.page_length = static_cast<int16_t>(length);
  dest->page_length = length;
  const char* company = fw::getmcor(0);
  fw::prtop(h, title, company && *company ? company : "?");
  if (fw::DB_PRINTING()) {
    char status[4] = "";
    char code = fw::report_definitions().UpdateReportControlFile(srd_definition(), title,
                                                                  status);
    fw::report_definitions().addRPTSpoolDef(st.job, srd_definition(), title, h, code, -1);
    ++st.definitions_opened;
  }
}

// Finishes the report definition, writes the bottom of the job, then hands the job over: to the
// queue manager in screen mode, else straight to the spooler. The destination is marked closed
// last, and a second call does nothing.
void rsl_spool_close(Stream* s) {
  Destination* dest = s->dest;
  if (!dest->open) return;
  if (fw::DB_PRINTING()) srd_complete(s);
  fw::prbottom(dest->spool);
  if (rsl_screen_mode()) {
    // At a terminal the job goes to the queue manager, where the user
    // decides what becomes of it.
    char spool_name[64] = "";
    // Asked before sp_defer is called, so that the queue manager is told the earlier state.
    int deferred = fw::sp_isdeferred(dest->spool);
    fw::sp_defer(dest->spool, spool_name);
    fw::saveapp();
    fw::setapp("sp", "queue_manager", 0);
    fw::winspoolsub(1, 4, 0, spool_name, deferred, "rw", "report_writer");
    fw::restapp();
  } else {
    dest->block.flags |= 1;
    dest->block.closing = 1;
    if (fw::DB_PRINTING()) {
      fw::ReportDefinitionCalls& calls = fw::report_definitions();
      std::string action = calls.GetReportActionRecord(srd_definition());
      std::string printer = calls.Get_uprt(3);
      calls.SpoolReport(action.c_str(), printer.c_str(), calls.get_unique_id());
      // Taken while the job is open; dequeue needs the name after sp_close has ended it.
      std::string spool_name = fw::sp_getname(dest->spool);
      fw::sp_close(dest->spool, &dest->block);
      dequeue(spool_name);
    } else {
      fw::sp_close(dest->spool, &dest->block);
    }
    fw::awakensp(1, fw::Get_sqfname(), 0);
  }
  rsl_progress("Spooling", "done");
  if (fw::DB_PRINTING()) fw::report_definitions().DBPrintCleanUp();
  dest->open = false;
  dest->spool = 0;
}

void rsl_outfile_open(Stream* s) {
  Destination* dest = s->dest;
  if (dest->open) return;
  rsl_progress("Spooling", "start");
  std::string name = dest->name ? dest->name : "";
  std::string path;
  if (name == "nul" || name == "/dev/null") {
    path = "/dev/null";  // the null device, never a file of that name
  } else {
    int notfound = 0;
    // Only the presence of the key counts here: its name, not its value, goes to buildpath.
    fw::syskey("RWOUTPUTDD", 1, nullptr, &notfound);
    path = fw::buildpath(notfound ? "RWTRANSDD" : "RWOUTPUTDD", name.c_str());
  }
  FILE* f = rsl_topen(path.c_str(), "w");
  if (!f) rsl_runerror(0, "output file : open failure for `%s' (%s)", name.c_str(), path.c_str());
  dest->file = f;
  dest->path = path;
  dest->open = true;
  // No paper type is looked up for a file, so there is no page length to set.
  dest->page_length = 0;
}

bool rsl_outfile_close(Stream* s) {
  Destination* dest = s->dest;
  if (!dest->open) return true;
  // Failure is looked for twice: ferror remembers an earlier write that failed, and tclose reports
  // one that shows up on closing, as may happen when the disk fills with the last buffered text.
  bool stored = std::ferror(dest->file) == 0;
  if (fw::tclose(dest->file) != 0) stored = false;
  dest->file = nullptr;
  dest->open = false;
  rsl_progress("Spooling", "done");
  return stored;
}

void paper_map_reset() { g_paper_map.clear(); }

}  // namespace tp::rsl
