#include "framework/files.h"

#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "framework/globals.h"
#include "framework/settings.h"

namespace fw {

namespace {

namespace fs = std::filesystem;

constexpr int kPathBuffers = 8;
char g_paths[kPathBuffers][kMaxPath + 1];
int g_next_path = 0;

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string env_value(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

// "\" to "/", $NAME / ${NAME} / a leading "~" expanded, relative paths under
// the company directory, runs of "/" made one.
std::string system_path(const std::string& in) {
  if (in.empty()) return "";
  std::string s;
  s.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '\\') {
      s += '/';
    } else if (c == '$' && i + 1 < in.size() && in[i + 1] == '{') {
      size_t close = in.find('}', i + 2);
      if (close == std::string::npos) {
        s += c;
        continue;
      }
      s += env_value(in.substr(i + 2, close - i - 2));
      i = close;
    } else if (c == '$' && i + 1 < in.size() && is_name_char(in[i + 1])) {
      size_t j = i + 1;
      while (j < in.size() && is_name_char(in[j])) ++j;
      s += env_value(in.substr(i + 1, j - i - 1));
      i = j - 1;
    } else {
      s += c;
    }
  }
  if (s == "~" || s.rfind("~/", 0) == 0) s = env_value("HOME") + s.substr(1);
  if (s.empty()) return "";
  if (s[0] != '/') s = company_dir() + "/" + s;
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

std::string trim_right_blanks(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int set_status(int status) {
  *Geterrcode() = status;
  return status;
}

// Copies `from` into the directory of `to` and then renames the copy over
// `to`, so that `to` never holds half a file; the source is deleted last.
bool move_by_copy(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::string tmp = to + ".tpmove" + std::to_string(getpid());
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return false;
  }
  if (std::rename(tmp.c_str(), to.c_str()) != 0) {
    fs::remove(tmp, ec);
    return false;
  }
  if (std::remove(from.c_str()) != 0) {
    // Keep the file in one place only: the source stays, the copy goes.
    fs::remove(to, ec);
    return false;
  }
  return true;
}

// The file search in progress.
struct Search {
  std::string text;      // directory + pattern as given
  std::string dir_part;  // up to and including the last "/"
  std::vector<std::string> names;
  std::string result;
};
Search g_search;

void start_search(const std::string& text, const std::string& pattern) {
  g_search = Search{};
  g_search.text = text;
  if (pattern.find('/') != std::string::npos) return;  // would leave the directory
  size_t slash = text.rfind('/');
  std::string pat = slash == std::string::npos ? text : text.substr(slash + 1);
  g_search.dir_part = slash == std::string::npos ? "" : text.substr(0, slash + 1);
  if (pat.empty()) return;
  std::string dir = g_search.dir_part.empty() ? company_dir() : system_path(g_search.dir_part);
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    if (fnmatch(pat.c_str(), name.c_str(), FNM_PERIOD) == 0) g_search.names.push_back(name);
  }
  std::sort(g_search.names.begin(), g_search.names.end());
}

}  // namespace

const char* rmc(const char* path) {
  std::string s = system_path(path ? path : "");
  char* buf = g_paths[g_next_path];
  g_next_path = (g_next_path + 1) % kPathBuffers;
  if (s.size() > static_cast<size_t>(kMaxPath)) s.clear();
  std::memcpy(buf, s.c_str(), s.size() + 1);
  return buf;
}

std::string evalpath(const std::string& directory, const std::string& name) {
  std::string dir = trim_right_blanks(directory.c_str());
  std::string n = trim_right_blanks(name.c_str());
  std::string joined = dir;
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\' && !n.empty()) joined += '/';
  joined += n;
  if (joined.empty()) joined = '.';  // the company directory itself
  std::string s = system_path(joined);
  if (s.size() > 2 && s.compare(s.size() - 2, 2, "/.") == 0) s.resize(s.size() - 2);
  return s;
}

int validpath(const char* directory) {
  if (directory == nullptr) return 0;
  std::string text(directory);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  if (text.empty()) return 0;
  const char* path = rmc(text.c_str());
  if (path[0] == '\0') return 0;
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return 0;
  return ::access(path, R_OK | X_OK) == 0 ? 1 : 0;
}

FILE* topen(const char* path, const char* mode, int /*flag*/) {
  if (path == nullptr || mode == nullptr || *mode == '\0') return nullptr;
  const char* p = rmc(path);
  if (*p == '\0') return nullptr;
  // "e": the stream is not inherited by programs started from this one.
  std::string m = std::string(mode) + "e";
  return std::fopen(p, m.c_str());
}

FILE* ch_fopen(const char* path, const char* mode) { return topen(path, mode); }

int tclose(FILE* file) { return file ? std::fclose(file) : 0; }

int trename(const char* from, const char* to) {
  std::string f = rmc(from), t = rmc(to);
  if (f.empty() || t.empty()) return set_status(-1);
  if (std::rename(f.c_str(), t.c_str()) == 0) return set_status(0);
  if (errno != EXDEV) return set_status(-1);
  return set_status(move_by_copy(f, t) ? 0 : -1);
}

int tremove(const char* path) {
  std::string p = rmc(path);
  if (p.empty()) return set_status(-1);
  return set_status(std::remove(p.c_str()) == 0 ? 0 : -1);
}

const char* findfiles(const char* directory, const char* pattern, int* count, int /*flag*/) {
  std::string pat = pattern ? pattern : "";
  std::string text = std::string(directory ? directory : "") + pat;
  int index = count ? std::max(*count, 0) : 0;
  if (count && (index == 0 || text != g_search.text)) start_search(text, pat);
  if (count == nullptr || static_cast<size_t>(index) >= g_search.names.size()) {
    g_search.result.clear();
    set_status(-1);
    return g_search.result.c_str();
  }
  g_search.result = g_search.dir_part + g_search.names[static_cast<size_t>(index)];
  if (count) *count = index + 1;
  set_status(0);
  return g_search.result.c_str();
}

const char* HomePath() {
  static std::string home;
  home = home_dir();
  return home.c_str();
}

int uniqueno() {
  static const int number = [] {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    int tag = static_cast<int>(std::hash<std::string>{}(host) % 100);
    // Process ids stay below 2^22 (4194304), well inside seven digits.
    return tag * 10000000 + static_cast<int>(getpid() % 10000000);
  }();
  return number;
}

}  // namespace fw
