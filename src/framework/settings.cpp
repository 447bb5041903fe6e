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
std::optional<std::map<std::string, std::string>> g_conf;

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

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
    std::string s = (ec ? p : abs).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    g_company = s;
  }
  return *g_company;
}

void set_company_dir(const std::string& dir) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(dir, ec);
  std::string s = (ec ? std::filesystem::path(dir) : abs).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  g_company = s;
  g_conf.reset();
  forget_access_rules();
}

void reset_settings() {
  g_company.reset();
  g_conf.reset();
  forget_access_rules();
}

std::string setting(const std::string& name, const std::string& fallback) {
  std::string env = "TALLYPORT_";
  for (char c : name) env += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (const char* v = std::getenv(env.c_str()); v && *v) return v;
  auto& c = conf();
  if (auto it = c.find(name); it != c.end()) return it->second;
  return fallback;
}

bool setting_is(const std::string& name, const char* env, std::string_view value) {
  if (const char* v = std::getenv(env); v && *v) return value == v;
  auto& c = conf();
  auto it = c.find(name);
  return it != c.end() && it->second == value;
}

std::string company_engine(std::string* conflict) {
  if (conflict) conflict->clear();
  const char* env = std::getenv("TALLYPORT_DB");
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
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = trim(line.substr(0, eq));
    if (!k.empty()) out[k] = trim(line.substr(eq + 1));
  }
  return out;
}

bool write_conf_file(const std::string& path, const std::map<std::string, std::string>& values) {
  std::ofstream out(path, std::ios::trunc);
  if (!out) return false;
  for (auto& [k, v] : values) out << k << " = " << v << "\n";
  return static_cast<bool>(out);
}

std::string home_dir() {
  if (const char* v = std::getenv("TALLYPORT_HOME"); v && *v) return v;
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = 0;
    return std::filesystem::path(buf).parent_path().string();
  }
  return ".";
}

void today(int* day, int* month, int* year) {
  if (const char* v = std::getenv("TALLYPORT_TODAY"); v && *v) {
    int a = 0, b = 0, c = 0;
    if (std::sscanf(v, "%d-%d-%d", &a, &b, &c) == 3 && a > 31) {
      *year = a, *month = b, *day = c;
      return;
    }
    if (std::sscanf(v, "%d/%d/%d", &a, &b, &c) == 3) {
      *day = a, *month = b, *year = c < 100 ? 2000 + c : c;
      return;
    }
  }
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  *day = tm.tm_mday;
  *month = tm.tm_mon + 1;
  *year = tm.tm_year + 1900;
}

}  // namespace fw
