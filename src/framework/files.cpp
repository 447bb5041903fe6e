#include "framework/files.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "framework/globals.h"
#include "framework/run_state.h"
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
std::string make_system_path(const std::string& in) {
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

// The paths made so far, for the company they were made under: a run makes
// the same few paths (its tables, its posting files) again for every
// document. A path that names a variable ($NAME, a leading "~") is made
// afresh each time, as the environment may have changed.
struct MadePaths {
  std::string company;
  std::unordered_map<std::string, std::string> made;
};
constexpr size_t kMadePathsKept = 256;

std::string system_path(const std::string& in) {
  if (in.empty() || in[0] == '~' || in.find('$') != std::string::npos) {
    return make_system_path(in);
  }
  static MadePaths paths;
  const std::string company = company_dir();
  if (company != paths.company) {
    paths.made.clear();
    paths.company = company;
  }
  if (auto it = paths.made.find(in); it != paths.made.end()) return it->second;
  if (paths.made.size() >= kMadePathsKept) paths.made.clear();
  return paths.made.emplace(in, make_system_path(in)).first->second;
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
// Nothing is replaced unless the source can be deleted afterwards: a source
// whose directory cannot be written fails before the target is touched.
bool move_by_copy(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::string from_dir = fs::path(from).parent_path().string();
  if (::access(from_dir.empty() ? "." : from_dir.c_str(), W_OK | X_OK) != 0) return false;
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
  // Should the source still not go, the target keeps the copy: it is never
  // left empty-handed, and the source stays (the move counts as failed).
  return std::remove(from.c_str()) == 0;
}

// The files this run writes (system paths), for run_writes_file.
std::vector<std::string> g_run_outputs;

void forget_run_outputs() { g_run_outputs.clear(); }
const RunStateReset kForgetRunOutputs(&forget_run_outputs);

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_run_output(const struct stat& file) {
  struct stat st {};
  for (const std::string& out : g_run_outputs) {
    if (::stat(out.c_str(), &st) == 0 && same_file(st, file)) return true;
  }
  return false;
}

bool writing_mode(const char* mode) {
  return std::strpbrk(mode, "wa+") != nullptr;
}

// An input stream that ends at a fixed length: reads from a descriptor it
// owns and closes.
struct BoundedInput {
  int fd = -1;
  off_t size = 0;  // the length the file had when opened
  off_t left = 0;  // what is left to read of it
};

ssize_t bounded_read(void* cookie, char* buffer, size_t size) {
  auto* in = static_cast<BoundedInput*>(cookie);
  if (in->left <= 0) return 0;
  size_t want = std::min(size, static_cast<size_t>(in->left));
  ssize_t got;
  do {
    got = ::read(in->fd, buffer, want);
  } while (got < 0 && errno == EINTR);
  if (got > 0) in->left -= got;
  return got;
}

// Seeks within the length the file had when opened (a rerun resumes a file
// after the part an earlier run committed; ftell must answer too).
int bounded_seek(void* cookie, off64_t* offset, int whence) {
  auto* in = static_cast<BoundedInput*>(cookie);
  const off_t position = in->size - in->left;
  off_t target = *offset;
  if (whence == SEEK_CUR) target += position;
  if (whence == SEEK_END) target += in->size;
  if (target < 0 || target > in->size) {
    errno = EINVAL;
    return -1;
  }
  // The descriptor stands at `position` (only this stream reads it): ftell,
  // asked at every line, needs no system call.
  if (target != position && ::lseek(in->fd, target, SEEK_SET) < 0) return -1;
  in->left = in->size - target;
  *offset = target;
  return 0;
}

int bounded_close(void* cookie) {
  std::unique_ptr<BoundedInput> in(static_cast<BoundedInput*>(cookie));
  return ::close(in->fd);
}

// True when `path` lies under directory `dir` (both real paths).
bool lies_under(const std::string& path, const std::string& dir) {
  if (dir == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

std::string real_path(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string out(real);
  std::free(real);
  return out;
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
  std::string p = rmc(path);
  if (p.empty()) return nullptr;
  // "e": the stream is not inherited by programs started from this one.
  std::string m = std::string(mode) + "e";
  FILE* file = std::fopen(p.c_str(), m.c_str());
  if (file != nullptr && writing_mode(mode)) note_run_output(p.c_str());
  return file;
}

void note_run_output(const char* path) {
  std::string p = rmc(path);
  if (p.empty()) return;
  if (std::find(g_run_outputs.begin(), g_run_outputs.end(), p) == g_run_outputs.end()) {
    g_run_outputs.push_back(p);
  }
}

void forget_run_output(const char* path) {
  std::string p = rmc(path);
  g_run_outputs.erase(std::remove(g_run_outputs.begin(), g_run_outputs.end(), p),
                      g_run_outputs.end());
}

bool run_writes_file(const char* path) {
  std::string p = rmc(path);
  struct stat st {};
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && is_run_output(st);
}

FILE* open_input_file(const std::string& directory, const std::string& name,
                      InputRefusal* refusal) {
  InputRefusal ignored;
  InputRefusal& why = refusal != nullptr ? *refusal : ignored;
  why = InputRefusal::kCannotOpen;
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return nullptr;
  }
  std::string dir = trim_right_blanks(directory.c_str());
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::string path = rmc((dir + name).c_str());
  std::string real_dir = real_path(dir.empty() ? company_dir() : std::string(rmc(dir.c_str())));
  if (path.empty() || real_dir.empty()) return nullptr;
  std::string real = real_path(path);
  if (real.empty()) return nullptr;
  if (!lies_under(real, real_dir)) {
    why = InputRefusal::kOutside;
    return nullptr;
  }
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return nullptr;
  if (!S_ISREG(st.st_mode)) {
    why = InputRefusal::kNotRegular;
    return nullptr;
  }
  if (is_run_output(st)) {
    why = InputRefusal::kRunOutput;
    return nullptr;
  }
  // O_NONBLOCK: a pipe put in the file's place meanwhile cannot hold the
  // open; the descriptor must then still be the file that was checked.
  int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !same_file(opened, st)) {
    ::close(fd);
    return nullptr;
  }
  auto in = std::make_unique<BoundedInput>();
  in->fd = fd;
  in->size = opened.st_size;
  in->left = opened.st_size;
  cookie_io_functions_t io = {};
  io.read = bounded_read;
  io.seek = bounded_seek;
  io.close = bounded_close;
  FILE* file = fopencookie(in.get(), "r", io);
  if (file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  in.release();  // owned by the stream now: bounded_close frees it
  why = InputRefusal::kNone;
  return file;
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
