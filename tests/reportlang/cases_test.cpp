// Report cases as files: tests/reportlang/cases/<name>.case holds the
// command line, the report files, the environment and the expected status,
// standard output and standard error of one run. Directives, each at the
// start of a line:
//   args: WORDS...          the arguments (words split at blanks; "..." keeps blanks)
//   env: NAME=VALUE         an environment setting for the run
//   file: NAME              the following lines (to the next directive) are a file
//   stdout: / stderr:       the following lines are the exact expected output
//   status: N               the expected exit status
// A block's lines each end with a newline; a last line holding only a
// backslash takes the newline before it away (a file without a final newline).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "reportlang/rsl_run.h"
#include "tp_paths.h"

namespace tptest {
namespace {

namespace fs = std::filesystem;

struct Case {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::vector<std::pair<std::string, std::string>> files;
  bool has_out = false, has_err = false;
  std::string out, err;
  int status = 0;
};

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string w;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(w);
      w.clear();
      any = false;
    } else {
      w += c;
      any = true;
    }
  }
  if (any) words.push_back(w);
  return words;
}

bool Directive(const std::string& line, const char* name, std::string* rest) {
  std::string prefix = std::string(name) + ":";
  if (line.rfind(prefix, 0) != 0) return false;
  *rest = line.substr(prefix.size());
  if (!rest->empty() && (*rest)[0] == ' ') rest->erase(0, 1);
  return true;
}

Case ReadCase(const fs::path& path) {
  Case c;
  std::ifstream in(path);
  std::string line, rest;
  std::string* block = nullptr;
  auto close = [&] {
    if (!block) return;
    if (block->size() >= 3 && block->compare(block->size() - 3, 3, "\n\\\n") == 0)
      block->erase(block->size() - 3);
    else if (*block == "\\\n")
      block->clear();
    block = nullptr;
  };
  while (std::getline(in, line)) {
    if (Directive(line, "args", &rest)) {
      close();
      c.args = Words(rest);
    } else if (Directive(line, "env", &rest)) {
      close();
      auto eq = rest.find('=');
      c.env[rest.substr(0, eq)] = rest.substr(eq + 1);
    } else if (Directive(line, "file", &rest)) {
      close();
      c.files.emplace_back(rest, "");
      block = &c.files.back().second;
    } else if (Directive(line, "stdout", &rest)) {
      close();
      c.has_out = true;
      block = &c.out;
    } else if (Directive(line, "stderr", &rest)) {
      close();
      c.has_err = true;
      block = &c.err;
    } else if (Directive(line, "status", &rest)) {
      close();
      c.status = std::stoi(rest);
    } else if (block) {
      *block += line + "\n";
    }
  }
  close();
  return c;
}

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(fs::path(TP_SOURCE_DIR) / "tests/reportlang/cases"))
    if (e.path().extension() == ".case") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ReportCase : public RslTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ReportCase, Runs) {
  Case c = ReadCase(fs::path(TP_SOURCE_DIR) / "tests/reportlang/cases" / (GetParam() + ".case"));
  for (auto& [name, text] : c.files) Put(name, text);
  RslResult r = Run(c.args, c.env);
  EXPECT_EQ(r.status, c.status) << "stdout:\n" << r.out << "stderr:\n" << r.err;
  if (c.has_out) {
    EXPECT_EQ(r.out, c.out);
  }
  if (c.has_err) {
    EXPECT_EQ(r.err, c.err);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportCase, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                           std::string n = i.param;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace tptest
