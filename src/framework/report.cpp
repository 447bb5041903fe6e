#include "framework/report.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "framework/files.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/settings.h"
#include "framework/user.h"

namespace fw {

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Section {
  std::vector<std::string> lines;
};

struct FormDef {
  int page_length = -1;  // -1: not given
  std::string page_heading;
  bool overflow_report = false;  // "overflow = report": see Getprinterr
  std::map<std::string, Section> sections;
  std::map<std::string, int> areas;  // scroll areas: section and lines it holds
};

// The print-status cell (Getprinterr).
int g_print_status = 0;

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};

struct Channel {
  std::unique_ptr<FILE, FileCloser> file;  // a spool's file; none for the run log
  std::string path;
  bool run_log = false;  // written to the run's run log (run_log_stream)
  std::string program;  // the program a spool was opened for
  int page = 0;         // current page, 0 before anything was printed
  int line = 0;         // lines used on the current page
  bool page_break = false;  // the next lines begin a new page
  std::vector<std::string> running_header;
  std::string report_header;  // the text handed over with printspc
};

struct FormUse {
  std::string name;
  std::shared_ptr<const FormDef> def;
  int channel;
  std::string area;  // the scroll area printed last, empty after another section
  int area_used = 0; // its lines printed since it began
};

std::map<int, Channel> g_channels;
int g_next_channel = 1;
std::vector<FormUse> g_forms;  // in order of use; the last is current
std::map<std::string, std::shared_ptr<const FormDef>> g_defs;
// Definition files looked for and not found: the resources do not change
// during a run, and a run looks for its forms at every section it prints.
std::set<std::string> g_missing_defs;
std::map<int, std::pair<std::string, const char*>> g_bound;
bool g_hook_added = false;

// The run log, kept open for the run instead of opened for every entry:
// the file open at `path`, and its device and inode as opened.
struct RunLogFile {
  std::unique_ptr<FILE, FileCloser> file;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  // The user its lines name, looked up at the first line written after the
  // log was opened: the user does not change during a run, and a run of
  // another company opens its own log.
  std::string user;
  bool user_known = false;
};
RunLogFile g_run_log;

// The heading of a form without a page_heading section.
const std::vector<std::string> kDefaultHeading = {
    "{company:58}  {date:>10}  Page {page:>4}",
    "{program}  {description}",
    "",
};

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// A name that may become part of a path: letters, digits, '_', '-', '.', not
// starting with '.'.
bool safe_name(const std::string& s) {
  if (s.empty() || s[0] == '.') return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
      return false;
  }
  return true;
}

std::string date_text() {
  int d, m, y;
  today(&d, &m, &y);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d % 100, m % 100, y % 10000);
  return buf;
}

std::string date_stamp() {
  int d, m, y;
  today(&d, &m, &y);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y % 10000, m % 100, d % 100);
  return buf;
}

std::string time_text() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::shared_ptr<const FormDef> load_def(const std::string& path) {
  auto def = std::make_shared<FormDef>();
  std::ifstream in(path);
  std::string line;
  Section* current = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '|') {
      if (current) current->lines.push_back(line.substr(1));
      continue;
    }
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']') {
      current = &def->sections[trim(t.substr(1, t.size() - 2))];
      continue;
    }
    if (auto hash = t.find('#'); hash != std::string::npos) t = trim(t.substr(0, hash));
    auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(t.substr(0, eq));
    std::string value = trim(t.substr(eq + 1));
    if (key == "page_length") {
      def->page_length = std::max(0, std::atoi(value.c_str()));
    } else if (key == "page_heading") {
      def->page_heading = value;
    } else if (key == "overflow") {
      def->overflow_report = value == "report";
    } else if (key == "area") {
      std::istringstream words(value);
      std::string name;
      int lines = 0;
      if (words >> name >> lines && lines > 0) def->areas[name] = lines;
    }
  }
  return def;
}

// The definition of `form` in the current application, else the common one;
// an empty definition when there is none.
std::shared_ptr<const FormDef> resolve_form(const std::string& form) {
  static const auto kUndefined = std::make_shared<const FormDef>();
  if (!safe_name(form)) return kUndefined;
  std::string root = home_dir() + "/resources/reports/";
  std::vector<std::string> candidates;
  std::string ledger = Get_module(), application = Get_application();
  if (safe_name(ledger) && safe_name(application)) {
    candidates.push_back(root + ledger + "/" + application + "/" + form + ".rpt");
  }
  candidates.push_back(root + "common/" + form + ".rpt");
  for (const std::string& path : candidates) {
    if (auto it = g_defs.find(path); it != g_defs.end()) return it->second;
    if (g_missing_defs.count(path) != 0) continue;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return g_defs[path] = load_def(path);
    g_missing_defs.insert(path);
  }
  return kUndefined;
}

// Fields every section may use without the caller giving them.
class Builtins {
 public:
  explicit Builtins(const Channel& ch) : ch_(ch) {}

  bool has(const std::string& name) const {
    static const std::set<std::string> kNames = {"company", "program", "description",
                                                 "date",    "time",    "page",
                                                 "user",    "report_header"};
    return kNames.count(name) > 0;
  }

  std::string get(const std::string& name) {
    if (auto it = cache_.find(name); it != cache_.end()) return it->second;
    std::string v;
    if (name == "company") {
      v = getmcor(0);
    } else if (name == "program") {
      v = ch_.program.empty() ? getprog() : ch_.program;
    } else if (name == "description") {
      const char* d = prognamedesc(get("program").c_str());
      v = d ? d : "";
    } else if (name == "date") {
      v = date_text();
    } else if (name == "time") {
      v = time_text();
    } else if (name == "page") {
      v = std::to_string(ch_.page);
    } else if (name == "user") {
      v = ch_getuser();
    } else if (name == "report_header") {
      v = ch_.report_header;
    }
    return cache_[name] = v;
  }

 private:
  const Channel& ch_;
  std::map<std::string, std::string> cache_;
};

struct Placeholder {
  std::vector<std::string> names;
  bool star = false;
  bool right = false;
  int width = -1;
};

// Parses the placeholder text between braces; false when it is not one.
bool parse_placeholder(const std::string& body, Placeholder* p) {
  if (body == "*") {
    p->star = true;
    return true;
  }
  // The width follows the last colon; a name may end in a colon itself
  // (caption fields such as "notes_code_:"), so a colon with nothing after
  // it belongs to the name.
  std::string names = body, spec;
  if (auto colon = body.rfind(':'); colon != std::string::npos && colon + 1 < body.size()) {
    names = body.substr(0, colon);
    spec = body.substr(colon + 1);
  }
  size_t start = 0;
  while (true) {
    size_t bar = names.find('|', start);
    std::string n =
        trim(names.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (n.empty()) return false;
    p->names.push_back(n);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  if (!spec.empty()) {
    size_t i = 0;
    if (spec[0] == '>' || spec[0] == '<') {
      p->right = spec[0] == '>';
      i = 1;
    }
    if (i >= spec.size() || spec.find_first_not_of("0123456789", i) != std::string::npos)
      return false;
    p->width = std::atoi(spec.c_str() + i);
  }
  return true;
}

// Calls `fn` for each placeholder of `line` and `lit` for each literal run.
void scan_line(const std::string& line, const std::function<void(const std::string&)>& lit,
               const std::function<void(const Placeholder&)>& fn) {
  std::string text;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if ((c == '{' || c == '}') && i + 1 < line.size() && line[i + 1] == c) {
      text += c;
      ++i;
      continue;
    }
    if (c == '{') {
      size_t close = line.find('}', i + 1);
      Placeholder p;
      if (close != std::string::npos && parse_placeholder(line.substr(i + 1, close - i - 1), &p)) {
        lit(text);
        text.clear();
        fn(p);
        i = close;
        continue;
      }
    }
    text += c;
  }
  lit(text);
}

std::string clean(std::string v) {
  for (char& c : v) {
    if (c == '\n' || c == '\r' || c == '\f') c = ' ';
  }
  return v;
}

const std::string* given(const Fields& fields, const std::string& name) {
  for (const auto& [n, v] : fields) {
    if (n == name) return &v;
  }
  return nullptr;
}

std::string star_text(const Fields& fields, const std::set<std::string>& named) {
  std::string out;
  for (const auto& [n, v] : fields) {
    if (named.count(n)) continue;
    if (!out.empty()) out += ' ';
    out += n + "=" + trim(clean(v));
  }
  return out;
}

// A section's lines cut into literal texts and placeholders once (a run
// prints the same few sections many times): each line a literal text before
// each placeholder and one after the last; the names its placeholders use.
struct ParsedTemplate {
  struct Line {
    std::vector<std::string> texts;
    std::vector<Placeholder> places;
  };
  std::vector<Line> lines;
  std::set<std::string> named;
};

const ParsedTemplate& parsed(const std::vector<std::string>& tmpl) {
  static std::map<std::vector<std::string>, ParsedTemplate> cache;
  if (auto it = cache.find(tmpl); it != cache.end()) return it->second;
  if (cache.size() >= 256) cache.clear();
  ParsedTemplate t;
  for (const std::string& line : tmpl) {
    ParsedTemplate::Line& l = t.lines.emplace_back();
    scan_line(
        line, [&](const std::string& text) { l.texts.push_back(text); },
        [&](const Placeholder& p) {
          l.places.push_back(p);
          t.named.insert(p.names.begin(), p.names.end());
        });
  }
  return cache.emplace(tmpl, std::move(t)).first->second;
}

// Renders the lines of a section with the given fields.
std::vector<std::string> render(const std::vector<std::string>& tmpl, const Fields& fields,
                                Builtins& builtins) {
  const ParsedTemplate& parts = parsed(tmpl);
  std::vector<std::string> out;
  for (const ParsedTemplate::Line& line : parts.lines) {
    std::string text = line.texts[0];
    for (size_t i = 0; i < line.places.size(); ++i) {
      const Placeholder& p = line.places[i];
      if (p.star) {
        text += star_text(fields, parts.named);
      } else {
        std::string v;
        bool found = false;
        for (const std::string& n : p.names) {
          if (const std::string* g = given(fields, n)) {
            v = clean(*g);
            found = true;
            break;
          }
        }
        if (!found) {
          for (const std::string& n : p.names) {
            if (builtins.has(n)) {
              v = builtins.get(n);
              break;
            }
          }
        }
        if (p.width < 0) {
          text += trim(v);
        } else if (p.right) {
          v = trim(v).substr(0, p.width);
          text += std::string(p.width - v.size(), ' ') + v;
        } else {
          v = v.substr(0, p.width);
          text += v + std::string(p.width - v.size(), ' ');
        }
      }
      text += line.texts[i + 1];
    }
    out.push_back(rtrim(text));
  }
  return out;
}

std::vector<std::string> render_section(const FormDef& def, const std::string& section,
                                        const Fields& fields, Builtins& builtins) {
  if (auto it = def.sections.find(section); it != def.sections.end()) {
    return render(it->second.lines, fields, builtins);
  }
  std::string star = star_text(fields, {});
  return {rtrim(star.empty() ? section : section + " " + star)};
}

// Opens the run log at its path (made when missing) for appending, not
// inherited by programs started from this one. False when it cannot be.
bool open_run_log(const std::string& path) {
  g_run_log = RunLogFile{};
  std::error_code ec;
  if (!std::filesystem::is_directory(company_dir(), ec)) return false;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  FILE* f = std::fopen(path.c_str(), "ae");
  if (!f) return false;
  struct stat st {};
  if (::fstat(fileno(f), &st) != 0) {
    std::fclose(f);
    return false;
  }
  note_run_output(path.c_str());
  g_run_log.file.reset(f);
  g_run_log.path = path;
  g_run_log.device = st.st_dev;
  g_run_log.inode = st.st_ino;
  return true;
}

// The run log's stream for what is written now: the one kept open while the
// file at the run log's path is still the one it has open; when the file
// there is another (moved aside, rotated, removed) or the company changed,
// the file at the path, opened anew. Null when it cannot be opened.
FILE* run_log_stream() {
  const std::string path = run_log_path();
  if (g_run_log.file && g_run_log.path == path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_dev == g_run_log.device &&
        st.st_ino == g_run_log.inode) {
      return g_run_log.file.get();
    }
  }
  return open_run_log(path) ? g_run_log.file.get() : nullptr;
}

// Writes onto a channel. What goes to the run log is flushed at once, so a
// run killed afterwards has every line it printed in its log.
void write(Channel& ch, const std::string& text) {
  if (ch.run_log) {
    FILE* log = run_log_stream();
    if (!log) return;
    std::fwrite(text.data(), 1, text.size(), log);
    std::fflush(log);
    return;
  }
  if (!ch.file) return;
  std::fwrite(text.data(), 1, text.size(), ch.file.get());
}

// The prefix of a run log line: "dd/mm/yyyy hh:mm:ss program user: ". The
// date and time part is kept for the second it was made in (and the date it
// shows), the user for the log as opened: a run prints a line or two for
// every document.
std::string run_log_prefix() {
  struct Stamp {
    bool made = false;
    std::time_t second = 0;
    int d = 0, m = 0, y = 0;
    char text[32] = "";
  };
  static Stamp stamp;
  int d, m, y;
  today(&d, &m, &y);
  const std::time_t now = std::time(nullptr);
  if (!stamp.made || now != stamp.second || d != stamp.d || m != stamp.m || y != stamp.y) {
    std::tm tm{};
    localtime_r(&now, &tm);
    std::snprintf(stamp.text, sizeof stamp.text, "%02d/%02d/%04d %02d:%02d:%02d ", d % 100,
                  m % 100, y % 10000, tm.tm_hour, tm.tm_min, tm.tm_sec);
    stamp.made = true;
    stamp.second = now;
    stamp.d = d, stamp.m = m, stamp.y = y;
  }
  if (!g_run_log.user_known) {
    g_run_log.user = ch_getuser();
    g_run_log.user_known = true;
  }
  const char* program = getprog();
  std::string prefix;
  prefix.reserve(64);
  prefix += stamp.text;
  prefix += *program != '\0' ? program : "-";
  prefix += ' ';
  prefix += g_run_log.user;
  prefix += ": ";
  return prefix;
}

// Starts a new page on a spool: form feed, page heading, running header.
void new_page(Channel& ch, const FormDef& def) {
  std::string out = ch.page > 0 ? "\f" : "";
  ++ch.page;
  ch.line = 0;
  Builtins builtins(ch);
  std::vector<std::string> heading;
  auto it = def.page_heading.empty() ? def.sections.end() : def.sections.find(def.page_heading);
  heading = render(it != def.sections.end() ? it->second.lines : kDefaultHeading, {}, builtins);
  for (const auto* part : {&heading, &ch.running_header}) {
    for (const std::string& l : *part) {
      out += l + "\n";
      ++ch.line;
    }
  }
  write(ch, out);
}

int page_length(const FormDef& def) {
  return def.page_length >= 0 ? def.page_length : kDefaultPageLength;
}

// Writes rendered lines onto a channel. A running header that starts a new
// page is printed by the page start itself.
void write_lines(Channel& ch, const FormDef& def, const std::vector<std::string>& lines,
                 bool running_header) {
  g_print_status = 0;
  if (ch.run_log) {
    // The log first: the prefix names the user of the log as it is open.
    FILE* log = run_log_stream();
    if (!log) return;
    std::string prefix = run_log_prefix(), out;
    for (const std::string& l : lines) out += rtrim(prefix + l) + "\n";
    std::fwrite(out.data(), 1, out.size(), log);
    std::fflush(log);
    return;
  }
  int n = static_cast<int>(lines.size());
  int plen = page_length(def);
  const bool page_break = ch.page_break && ch.page > 0;
  ch.page_break = false;
  if (def.overflow_report && !running_header && plen > 0 && ch.page > 0 && !page_break &&
      ch.line + n > plen) {
    // The caller handles the overflow (a continuation total, a new page)
    // and prints the same lines again.
    g_print_status = -1;
    return;
  }
  if (page_break && plen <= 0) {
    write(ch, "\f");
    ch.line = 0;
  }
  if (plen > 0 && (ch.page == 0 || ch.line + n > plen || page_break)) {
    new_page(ch, def);
    if (running_header) return;
  } else if (ch.page == 0) {
    ch.page = 1;
  }
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  write(ch, out);
  ch.line += n;
}

Channel* channel(int handle) {
  auto it = g_channels.find(handle);
  return it == g_channels.end() ? nullptr : &it->second;
}

void close_all_channels(bool) {
  g_forms.clear();
  g_channels.clear();
  g_bound.clear();
  g_run_log = RunLogFile{};
}

int open_channel(Channel ch) {
  if (!g_hook_added) {
    add_end_of_run_hook(close_all_channels);
    g_hook_added = true;
  }
  int handle = g_next_channel++;
  g_channels.emplace(handle, std::move(ch));
  return handle;
}

int close_channel(int handle) {
  auto it = g_channels.find(handle);
  if (it == g_channels.end()) return -1;
  g_channels.erase(it);
  std::erase_if(g_forms, [handle](const FormUse& u) { return u.channel == handle; });
  return 0;
}

int print_section(const char* section, const Fields& fields, bool running_header) {
  if (g_forms.empty()) return -1;
  FormUse& use = g_forms.back();
  Channel* ch = channel(use.channel);
  if (!ch) return -1;
  g_print_status = 0;
  const std::string name = section ? section : "";
  if (auto area = use.def->areas.find(name); area != use.def->areas.end()) {
    if (use.area != name) {
      use.area = name;
      use.area_used = 0;
    }
    if (use.area_used >= area->second) {
      // The area is full: the section is not printed.
      g_print_status = -1;
      return 0;
    }
    ++use.area_used;
  } else {
    use.area.clear();
    use.area_used = 0;
  }
  Builtins builtins(*ch);
  std::vector<std::string> lines =
      render_section(*use.def, section ? section : "", fields, builtins);
  if (running_header && !ch->run_log) ch->running_header = lines;
  write_lines(*ch, *use.def, lines, running_header && !ch->run_log);
  return 0;
}

Fields collect_pairs(va_list ap) {
  Fields fields;
  while (const char* name = va_arg(ap, const char*)) {
    const char* value = va_arg(ap, const char*);
    fields.emplace_back(name, value ? value : "");
  }
  return fields;
}

std::string file_name_part(const std::string& program) {
  std::string out;
  for (char c : program) {
    out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
  }
  return out.empty() ? "report" : out;
}

}  // namespace


std::string spool_dir() { return company_dir() + "/spool"; }
std::string run_log_path() { return company_dir() + "/log/run.log"; }

int spoolopn(int kind, const char* program, int* spool, int* output, const char* report_id) {
  (void)kind;
  (void)report_id;
  if (spool) *spool = -1;
  if (output) *output = -1;
  std::string name = (program && *program) ? program : getprog();
  std::string path;
  FILE* f = spool_new_file(name.c_str(), &path);
  if (!f) return -1;
  Channel ch;
  ch.file.reset(f);
  ch.path = path;
  ch.program = name;
  int handle = open_channel(std::move(ch));
  if (spool) *spool = handle;
  if (output) *output = handle;
  return 0;
}

int printspc(int channel, const char* text) {
  auto it = g_channels.find(channel);
  if (it == g_channels.end() || it->second.run_log) return -1;
  it->second.report_header = text ? text : "";
  return 0;
}

FILE* spool_new_file(const char* program, std::string* path) {
  std::string name = (program && *program) ? program : getprog();
  std::error_code ec;
  std::filesystem::create_directories(spool_dir(), ec);
  std::string stem = spool_dir() + "/" + file_name_part(name) + "_" + date_stamp() + "_";
  for (int n = 1; n < 1000000; ++n) {
    std::string candidate = stem + std::to_string(n) + ".txt";
    FILE* f = std::fopen(candidate.c_str(), "wx");
    if (!f) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    if (path) *path = candidate;
    note_run_output(candidate.c_str());
    report_written(candidate);
    return f;
  }
  return nullptr;
}

int spoolcl(int spool, int output) {
  int a = close_channel(spool);
  int b = output != spool ? close_channel(output) : -1;
  return (a == 0 || b == 0) ? 0 : -1;
}

std::string spool_path(int handle) {
  Channel* ch = channel(handle);
  return ch ? ch->path : std::string();
}

int useprint(const char* form, int handle) {
  std::string name = form ? form : "";
  if (handle <= 0) {
    auto it = std::find_if(g_forms.begin(), g_forms.end(),
                           [&](const FormUse& u) { return u.name == name; });
    if (it != g_forms.end()) {
      FormUse use = *it;
      g_forms.erase(it);
      g_forms.push_back(use);
      return 0;
    }
    if (g_forms.empty()) return -1;
    handle = g_forms.back().channel;
  }
  if (!channel(handle)) return -1;
  std::erase_if(g_forms, [&](const FormUse& u) { return u.name == name; });
  g_forms.push_back(FormUse{name, resolve_form(name), handle, std::string(), 0});
  return 0;
}

int endprint(const char* form) {
  std::string name = form ? form : "";
  auto it = std::find_if(g_forms.begin(), g_forms.end(),
                         [&](const FormUse& u) { return u.name == name; });
  if (it == g_forms.end()) return -1;
  g_forms.erase(it);
  return 0;
}

int printfld(const char* section, ...) {
  va_list ap;
  va_start(ap, section);
  Fields fields = collect_pairs(ap);
  va_end(ap);
  return print_section(section, fields, false);
}

int print_field_width(const char* form, const char* field) {
  if (!form || !field || !*field) return 0;
  auto def = resolve_form(form);
  std::string want = trim(field);
  int width = 0;
  for (const auto& [name, section] : def->sections) {
    for (const std::string& line : section.lines) {
      scan_line(
          line, [](const std::string&) {},
          [&](const Placeholder& p) {
            if (width == 0 && p.width > 0 && p.names.size() == 1 && p.names[0] == want) {
              width = p.width;
            }
          });
      if (width > 0) return width;
    }
  }
  return 0;
}

int printhdx(const char* section, ...) {
  va_list ap;
  va_start(ap, section);
  Fields fields = collect_pairs(ap);
  va_end(ap);
  return print_section(section, fields, true);
}

int print_new_page(int handle) {
  Channel* ch = channel(handle);
  if (!ch) return -1;
  if (!ch->run_log) ch->page_break = true;
  return 0;
}

int print_text(int handle, const char* text) {
  Channel* ch = channel(handle);
  if (!ch) return -1;
  std::string t = text ? text : "";
  if (!ch->run_log) {
    int n = static_cast<int>(std::count(t.begin(), t.end(), '\n'));
    std::shared_ptr<const FormDef> def = resolve_form("");
    for (auto it = g_forms.rbegin(); it != g_forms.rend(); ++it) {
      if (it->channel == handle) {
        def = it->def;
        break;
      }
    }
    int plen = page_length(*def);
    if (plen > 0 && (ch->page == 0 || ch->line + n > plen)) {
      new_page(*ch, *def);
    } else if (ch->page == 0) {
      ch->page = 1;
    }
    ch->line += n;
  }
  write(*ch, t);
  return 0;
}

void print_bind_field(int n, const char* field, const char* buffer) {
  g_bound[n] = {field ? field : "", buffer};
}

void print_unbind_fields() { g_bound.clear(); }

int printout(const char* section, int count) {
  Fields fields;
  for (int n = 1; n <= count; ++n) {
    auto it = g_bound.find(n);
    if (it == g_bound.end()) continue;
    fields.emplace_back(it->second.first, it->second.second ? it->second.second : "");
  }
  return print_section(section, fields, false);
}

int newprintout(const char* section, int count) { return printout(section, count); }

int* Getprinterr() { return &g_print_status; }

int scrollcr(const char* area) {
  if (g_forms.empty() || area == nullptr) return -1;
  FormUse& use = g_forms.back();
  if (use.area == area) use.area_used = 0;
  return 0;
}

int sysopen() {
  // The log kept open serves; each write checks that it is still the file
  // at the path.
  const std::string path = run_log_path();
  if (!(g_run_log.file && g_run_log.path == path) && !open_run_log(path)) return -1;
  Channel ch;
  ch.path = path;
  ch.run_log = true;
  return open_channel(std::move(ch));
}

int sysclose(int handle) {
  Channel* ch = channel(handle);
  if (!ch || !ch->run_log) return -1;
  return close_channel(handle);
}

int syscloseex(int handle, int) { return sysclose(handle); }

int printlog(const char* text, ...) {
  std::vector<std::string> texts;
  va_list ap;
  va_start(ap, text);
  for (const char* t = text; t; t = va_arg(ap, const char*)) texts.emplace_back(t);
  va_end(ap);
  int handle = sysopen();
  if (handle < 0) return -1;
  Channel* ch = channel(handle);
  std::string prefix = run_log_prefix(), out;
  for (const std::string& t : texts) {
    size_t start = 0;
    while (true) {
      size_t nl = t.find('\n', start);
      out += rtrim(prefix +
                   t.substr(start, nl == std::string::npos ? std::string::npos : nl - start)) +
             "\n";
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  write(*ch, out);
  return close_channel(handle);
}

void reset_reports() {
  close_all_channels(false);
  g_defs.clear();
  g_missing_defs.clear();
}

}  // namespace fw
