/*
 * Answers run settings from the environment and the company's conf file. The directory, the parsed
 * file and the layout answer are each worked out on first use and kept in file-level optionals,
 * while the variables behind setting() and setting_is() are read on each call. The conf file's
 * path comes from company_dir(), so a change of company has to drop the parsed file and the layout
 * answer with it, as set_company_dir and reset_settings do.
 */
#include "framework/settings.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

#include "framework/user.h"

namespace fw {

namespace {

std::optional<std::string> g_company;
// An empty map is also a cached answer: a missing conf file is not looked for again until a reset.
std::optional<std::map<std::string, std::string>> g_conf;
// The layout setting's answer (Ansisql), taken when it is first asked after
// the settings were (re)loaded and kept with them: it is asked for every row
// of some tables.
std::optional<bool> g_layout_sql;

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// The reference stays good only until set_company_dir or reset_settings drops g_conf.
const std::map<std::string, std::string>& conf() {
  if (!g_conf) g_conf = read_conf_file(company_dir() + "/tallyport.conf");
  return *g_conf;
}

}  // namespace

std::string company_dir() {
  if (!g_company) {
    const char* env = std::getenv("TALLYPORT_COMPANY");
    std::filesystem::path p = (env && *env) ? std::filesystem::path(env)
                                            : std::filesystem::current_path();
    std::error_code ec;
    auto abs = std::filesystem::absolute(p, ec);
    // The path is tidied as text, without resolving symbolic links: "/data/a/../b/" becomes
    // "/data/b/", and the loop then drops the last slash. If absolute() fails, the path is used as
    // given.
    std::string s = (ec ? p : abs).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    g_company = s;
  }
  return *g_company;
}

// Filling g_company directly means TALLYPORT_COMPANY is not consulted again until reset_settings.
void set_company_dir(const std::string& dir) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(dir, ec);
  std::string s = (ec ? std::filesystem::path(dir) : abs).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  g_company = s;
  g_conf.reset();
  g_layout_sql.reset();
  forget_access_rules();
}

// Leaves the directory unset too, so the next company_dir() call goes back to the environment and
// a directory given to set_company_dir is forgotten.
void reset_settings() {
  g_company.reset();
  g_conf.reset();
  g_layout_sql.reset();
  forget_access_rules();
}

std::string setting(const std::string& name, const std::string& fallback) {
  std::string env = "TALLYPORT_";
  for (char c : name) env += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (const char* v = std::getenv(env.c_str()); v && *v) return v;
  auto& c = conf();
  // A name present with an empty value returns "", not the fallback.
  if (auto it = c.find(name); it != c.end()) return it->second;
  return fallback;
}

bool setting_is(const std::string& name, const char* env, std::string_view value) {
  // A non-empty variable decides alone: when it differs from `value` the conf file is not asked.
  if (const char* v = std::getenv(env); v && *v) return value == v;
  auto& c = conf();
  auto it = c.find(name);
  return it != c.end() && it->second == value;
}

// Declared with the database layer's interface (db.h), whose tables it
// lays out.
bool Ansisql() {
  // Only the exact text "native" gives false; an unset layout gives true.
  if (!g_layout_sql) g_layout_sql = !setting_is("layout", "TALLYPORT_LAYOUT", "native");
  return *g_layout_sql;
}

std::string company_engine(std::string* conflict) {
  if (conflict) conflict->clear();
  const char* env = std::getenv("TALLYPORT_DB");
  // Trimmed, so a variable holding only blanks counts as unset.
  const std::string exported = env ? trim(env) : "";
  auto& c = conf();
  auto it = c.find("db");
  if (it == c.end() || it->second.empty()) return exported.empty() ? "sqlite" : exported;
  const std::string own = it->second;
  // "sqlite" and an empty setting are one engine.
  auto same = [](const std::string& a, const std::string& b) {
    auto lite = [](const std::string& v) { return v.empty() || v == "sqlite"; };
    return a == b || (lite(a) && lite(b));
  };
  if (!exported.empty() && !same(exported, own) && conflict) {
    *conflict = "TALLYPORT_DB names the database \"" + exported + "\" but the company " +
                company_dir() + " keeps its data in \"" + own +
                "\" (its tallyport.conf): unset TALLYPORT_DB or set it to the company's database";
  }
  return own;
}

std::map<std::string, std::string> read_conf_file(const std::string& path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    // Only the first '=' splits, so "db = host=x dbname=y" gives the key "db" and the value
    // "host=x dbname=y".
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = trim(line.substr(0, eq));
    // When a key is repeated, the last line wins.
    if (!k.empty()) out[k] = trim(line.substr(eq + 1));
  }
  return out;
}

bool write_conf_file(const std::string& path, const std::map<std::string, std::string>& values) {
  // Truncating discards what the file held, comments included; only the pairs in `values` are
  // written, in key order.
  std::ofstream out(path, std::ios::trunc);
  if (!out) return false;
  for (auto& [k, v] : values) out << k << " = " << v << "\n";
  return static_cast<bool>(out);
}

std::string home_dir() {
  if (const char* v = std::getenv("TALLYPORT_HOME"); v && *v) return v;
  char buf[4096];
  // readlink writes no terminator, so one byte is kept back for the 0 added below.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = 0;
    return std::filesystem::path(buf).parent_path().string();
  }
  return ".";
}

void today(int* day, int* month, int* year) {
  // Asked several times for every document (stamps, the run log): the last
  // answer is kept with what it came from, the variable's text or the
  // clock's second, and given again while that has not changed.
  struct Date {
    int d = 0, m = 0, y = 0;
    bool valid = false;
  };
  static std::string env_text;
  static Date from_env;
  static bool env_read = false;
  if (const char* v = std::getenv("TALLYPORT_TODAY"); v && *v) {
    // Text that failed to parse is remembered as well, so it is not parsed again on each call.
    if (!env_read || env_text != v) {
      from_env = Date{};
      int a = 0, b = 0, c = 0;
      // A first number above 31 can only be a year: "2024-03-05" gives day 5, month 3, year 2024.
      // "05-03-2024" matches neither form and leaves the date invalid, so the clock is used.
      if (std::sscanf(v, "%d-%d-%d", &a, &b, &c) == 3 && a > 31) {
        from_env = Date{c, b, a, true};
      } else if (std::sscanf(v, "%d/%d/%d", &a, &b, &c) == 3) {
        // Two-digit years fall in this century: "5/3/24" gives 2024.
        from_env = Date{a, b, c < 100 ? 2000 + c : c, true};
      }
      env_text = v;
      env_read = true;
    }
    if (from_env.valid) {
      *day = from_env.d, *month = from_env.m, *year = from_env.y;
      return;
    }
  }
  static std::time_t clock_second = 0;
  static Date from_clock;
  const std::time_t t = std::time(nullptr);
  if (t != clock_second || !from_clock.valid) {
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_mon counts from 0 and tm_year from 1900.
    from_clock = Date{tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, true};
    clock_second = t;
  }
  *day = from_clock.d;
  *month = from_clock.m;
  *year = from_clock.y;
}

}  // namespace fw
