/*
 * Splits a command text into words and runs it as a child process, waiting for its exit status.
 * The text form of t_link goes through link_words to the vector form, which does the fork, exec
 * and wait.
 */
#include "framework/link.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/settings.h"

namespace fw {

std::vector<std::string> link_words(const char* command) {
  std::vector<std::string> words;
  std::string w;
  bool quoted = false, any = false;
  for (const char* p = command ? command : ""; *p; ++p) {
    if (*p == '"') {
      quoted = !quoted;
      // Marks a word as begun even if the quotes hold nothing, so "" yields an empty word.
      any = true;
    } else if ((*p == ' ' || *p == '\t') && !quoted) {
      if (any) words.push_back(w);
      w.clear();
      any = false;
    } else {
      w += *p;
      any = true;
    }
  }
  if (any) words.push_back(w);
  return words;
}

namespace {

// The `tallyport` executable beside the running program.
std::string suite_executable() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "tallyport";
  return (self.parent_path() / "tallyport").string();
}

bool is_program_name(const std::string& w) {
  size_t colon = w.find(':');
  return colon != std::string::npos && colon > 0 && colon + 1 < w.size() &&
         w.find('/') == std::string::npos;
}

}  // namespace

int t_link(const char* command, int flag) { return t_link(link_words(command), flag); }

int t_link(const std::vector<std::string>& given, int) {
  std::vector<std::string> words = given;
  if (words.empty() || words[0].empty()) return -1;
  std::string file = words[0];
  if (is_program_name(words[0])) {
    file = suite_executable();
    // The name stays as the first argument: "nl:report" runs tallyport with "nl:report".
    words.insert(words.begin(), file);
  }
  std::vector<char*> argv;
  // These pointers refer to the strings in `words`, which must not change before exec.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string company = company_dir();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!company.empty()) setenv("TALLYPORT_COMPANY", company.c_str(), 1);
    if (file.find('/') != std::string::npos) execv(file.c_str(), argv.data());
    else execvp(file.c_str(), argv.data());
    // Reached only when exec fails. _exit skips the exit handlers and buffered output copied from
    // the parent.
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status)) return -1;
  int code = WEXITSTATUS(status);
  // A program that itself exits with 127 is also reported as -1.
  return code == 127 ? -1 : code;
}

}  // namespace fw
