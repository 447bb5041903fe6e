// Runs every scenario folder under tests/e2e/cases with the real executables.
#include <gtest/gtest.h>
#include <glob.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/db_engine.h"
#include "tp_paths.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits a step line into words; "..." keeps blanks.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) out.push_back(cur);
  return out;
}

// The fields of one CSV line as the dump writes it ("..." may hold commas).
std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        out.back() += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == ',' && !quoted) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

struct RunResult {
  int status = -1;
  std::string out, err;
};

class Scenario {
 public:
  Scenario(const fs::path& dir) : case_dir_(dir) {
    std::string pattern = (fs::temp_directory_path() / "tp_e2e_XXXXXX").string();
    root_ = mkdtemp(pattern.data()) ? pattern : std::string();
    company_ = root_;
    const char* pg = std::getenv("TALLYPORT_TEST_PG");
    if (std::getenv("TALLYPORT_E2E_PG") && pg && *pg) {
      pg_server_ = pg;
      pg_base_ = "tp_e2e_" + std::to_string(getpid()) + "_" +
                 fs::path(root_).filename().string().substr(7);
      for (char& c : pg_base_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    BaseEnv();
  }
  ~Scenario() {
    std::error_code ec;
    for (const std::string& database : pg_databases_) {
      std::string error;
      fw::dbe::DropPostgresDatabase(pg_server_, database, &error);
    }
    if (!root_.empty() && !std::getenv("TALLYPORT_E2E_KEEP")) fs::remove_all(root_, ec);
  }

  // The environment a company starts with. On PostgreSQL each company of a
  // scenario gets a database of its own, dropped after.
  void BaseEnv() {
    env_.clear();
    env_["TALLYPORT_COMPANY"] = company_;
    env_["TALLYPORT_HOME"] = TP_BINARY_DIR;
    env_["TALLYPORT_TODAY"] = "01/01/2026";
    env_["SLEEP"] = "1";
    if (!pg_server_.empty()) {
      std::string database = pg_base_;
      if (!pg_databases_.empty()) database += "_" + std::to_string(pg_databases_.size());
      pg_databases_.push_back(database);
      env_["TALLYPORT_DB"] = fw::dbe::PostgresWithDatabase(pg_server_, database);
    }
  }

  // Starts a new, empty company in the scratch directory (`company-path`,
  // `new-company`): its directory path is at least path_length_ characters
  // long, made of nested directories of at most 100 characters each.
  void NewCompany() {
    ++companies_;
    std::string dir = root_ + "/c" + std::to_string(companies_);
    while (dir.size() < path_length_) {
      const size_t part = std::min<size_t>(100, std::max<size_t>(path_length_ - dir.size(), 2) - 1);
      dir += "/" + std::string(part, static_cast<char>('a' + dir.size() % 26));
    }
    fs::create_directories(dir);
    company_ = dir;
    BaseEnv();
  }

  // The shell command that runs `exe` in the company with the scenario's
  // environment, its output going to files ending in `tag`.
  std::string Command(const std::string& exe, const std::vector<std::string>& args,
                      const std::string& stdin_file, const std::string& tag) {
    std::string cmd = "cd " + ShellQuote(company_) + " && env";
    for (const std::string& k : unset_) cmd += " -u " + ShellQuote(k);
    for (auto& [k, v] : env_) cmd += " " + k + "=" + ShellQuote(v);
    cmd += " " + ShellQuote(exe);
    for (auto& a : args) cmd += " " + ShellQuote(a);
    cmd += " >" + ShellQuote(company_ + "/.e2e_stdout" + tag) + " 2>" +
           ShellQuote(company_ + "/.e2e_stderr" + tag);
    cmd += " <" + (stdin_file.empty() ? std::string("/dev/null") : ShellQuote(stdin_file));
    return cmd;
  }

  // Collects (and removes) the output files of the command run with `tag`.
  void TakeOutput(const std::string& tag, RunResult* r) {
    std::string out = company_ + "/.e2e_stdout" + tag, err = company_ + "/.e2e_stderr" + tag;
    r->out += ReadAll(out);
    r->err += ReadAll(err);
    fs::remove(out);
    fs::remove(err);
  }

  RunResult Exec(const std::string& exe, const std::vector<std::string>& args,
                 const std::string& stdin_file = "") {
    RunResult r;
    int rc = std::system(Command(exe, args, stdin_file, "").c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    TakeOutput("", &r);
    return r;
  }

  // Starts every command at once and waits for all; the statuses in order.
  std::vector<int> ExecTogether(const std::vector<std::vector<std::string>>& commands,
                                RunResult* r) {
    std::vector<pid_t> pids;
    for (size_t i = 0; i < commands.size(); ++i) {
      std::string cmd = Command(std::string(TP_BINARY_DIR) + "/tallyport", commands[i], "",
                                "." + std::to_string(i));
      pid_t pid = fork();
      if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      pids.push_back(pid);
    }
    std::vector<int> statuses;
    for (size_t i = 0; i < pids.size(); ++i) {
      int rc = 0;
      if (pids[i] < 0 || waitpid(pids[i], &rc, 0) < 0) rc = -1;
      statuses.push_back(pids[i] >= 0 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1);
      TakeOutput("." + std::to_string(i), r);
    }
    return statuses;
  }

  RunResult Admin(const std::vector<std::string>& args) {
    return Exec(std::string(TP_BINARY_DIR) + "/tallyport-admin", args);
  }

  // The single company file matching a glob.
  std::string CompanyFile(const std::string& rel) {
    glob_t g{};
    std::string pat = company_ + "/" + rel;
    std::string found;
    if (glob(pat.c_str(), 0, nullptr, &g) == 0 && g.gl_pathc == 1) found = g.gl_pathv[0];
    globfree(&g);
    return found;
  }

  void Run() {
    std::ifstream in(case_dir_ / "steps");
    ASSERT_TRUE(in) << "no steps file in " << case_dir_;
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
      ++lineno;
      if (auto h = line.find('#'); h != std::string::npos && line.find('"') > h) line.erase(h);
      auto w = Words(line);
      if (w.empty()) continue;
      SCOPED_TRACE(case_dir_.filename().string() + "/steps:" + std::to_string(lineno) + ": " +
                   line);
      Step(w);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }

 private:
  void Step(const std::vector<std::string>& w) {
    const std::string& op = w[0];
    std::vector<std::string> rest(w.begin() + 1, w.end());
    if (op == "company-path") {
      // company-path LENGTH: from here on the company (a new, empty one)
      // lives in a directory whose absolute path has at least LENGTH
      // characters.
      path_length_ = std::stoul(rest.at(0));
      NewCompany();
      ASSERT_GE(company_.size(), path_length_);
    } else if (op == "new-company") {
      NewCompany();
    } else if (op == "include") {
      // include CASE: the steps of the scenario folder CASE, its files
      // taken from that folder, in the current company.
      const fs::path saved = case_dir_;
      case_dir_ = case_dir_.parent_path() / rest.at(0);
      Run();
      case_dir_ = saved;
    } else if (op == "today") {
      env_["TALLYPORT_TODAY"] = rest.at(0);
    } else if (op == "env") {
      env_[rest.at(0)] = rest.size() > 1 ? rest[1] : "";
      unset_.erase(rest.at(0));
    } else if (op == "unenv") {
      env_.erase(rest.at(0));
      unset_.insert(rest.at(0));
    } else if (op == "admin" || op == "init" || op == "syskey" || op == "load") {
      std::vector<std::string> args;
      int want = 0;
      if (!rest.empty() && rest[0].rfind("status=", 0) == 0) {
        want = std::stoi(rest[0].substr(7));
        rest.erase(rest.begin());
      }
      if (op == "admin") {
        args = rest;
      } else if (op == "init") {
        args = {"init", company_};
        args.insert(args.end(), rest.begin(), rest.end());
      } else if (op == "syskey") {
        args = {"syskey", "set", rest.at(0), rest.size() > 1 ? rest[1] : ""};
      } else {
        args = {"load", rest.at(0), (case_dir_ / rest.at(1)).string()};
        // Options after the file (--file NAME) go to the admin as they stand.
        args.insert(args.end(), rest.begin() + 2, rest.end());
      }
      auto r = Admin(args);
      ASSERT_EQ(r.status, want) << r.err << r.out;
      last_ = r;
    } else if (op == "sql") {
      // sql FILE: `tallyport-admin sql` reads the case file's SQL; its
      // output is the last output.
      last_ = Exec(std::string(TP_BINARY_DIR) + "/tallyport-admin", {"sql"},
                   (case_dir_ / rest.at(0)).string());
      ASSERT_EQ(last_.status, 0) << last_.err << last_.out;
    } else if (op == "put") {
      fs::path dest = fs::path(company_) / rest.at(1);
      fs::create_directories(dest.parent_path());
      fs::copy_file(case_dir_ / rest.at(0), dest, fs::copy_options::overwrite_existing);
    } else if (op == "remove") {
      // remove PATH: the company path (a file or a whole directory) goes, as
      // when a user or another program takes it away between runs.
      const fs::path target = fs::path(company_) / rest.at(0);
      ASSERT_TRUE(fs::exists(target)) << rest.at(0);
      fs::remove_all(target);
    } else if (op == "run" || op == "report" || op == "host") {
      int want = 0;
      std::string keys;
      size_t i = 0;
      for (; i < rest.size(); ++i) {
        if (rest[i].rfind("status=", 0) == 0) want = std::stoi(rest[i].substr(7));
        else if (rest[i].rfind("keys=", 0) == 0) keys = (case_dir_ / rest[i].substr(5)).string();
        else break;
      }
      std::vector<std::string> args(rest.begin() + i, rest.end());
      auto saved = env_;
      if (!keys.empty()) {
        env_["TALLYPORT_KEYS"] = keys;
        // The screen transcript goes to the scratch company, never beside
        // the keys file in the source tree.
        if (env_.find("TALLYPORT_TRANSCRIPT") == env_.end()) {
          env_["TALLYPORT_TRANSCRIPT"] =
              (fs::path(company_) / (fs::path(keys).filename().string() + ".transcript")).string();
        }
      }
      const char* exe = op == "run" ? "/tallyport" : op == "host" ? "/tallyport-testhost"
                                                                 : "/tallyport-report";
      last_ = Exec(std::string(TP_BINARY_DIR) + exe, args);
      env_ = saved;
      ASSERT_EQ(last_.status, want) << "stdout:\n" << last_.out << "stderr:\n" << last_.err;
    } else if (op == "together") {
      int want = 0;
      if (!rest.empty() && rest[0].rfind("status=", 0) == 0) {
        want = std::stoi(rest[0].substr(7));
        rest.erase(rest.begin());
      }
      std::vector<std::vector<std::string>> commands(1);
      for (auto& word : rest) {
        if (word == "|") {
          commands.emplace_back();
        } else {
          commands.back().push_back(word);
        }
      }
      last_ = RunResult();
      std::vector<int> statuses = ExecTogether(commands, &last_);
      for (size_t i = 0; i < statuses.size(); ++i) {
        EXPECT_EQ(statuses[i], want) << "command " << i + 1 << "\nstdout:\n"
                                     << last_.out << "stderr:\n" << last_.err;
      }
      last_.status = statuses.empty() ? -1 : statuses[0];
    } else if (op == "dump-count") {
      // dump-count TABLE ROWS [COLUMN DISTINCT]: the table holds ROWS rows,
      // and COLUMN holds DISTINCT different values.
      auto r = Admin({"dump", rest.at(0)});
      ASSERT_EQ(r.status, 0) << r.err;
      std::vector<std::vector<std::string>> rows;
      std::istringstream lines(r.out);
      std::string row;
      while (std::getline(lines, row)) rows.push_back(CsvFields(row));
      ASSERT_FALSE(rows.empty()) << "no header line";
      EXPECT_EQ(rows.size() - 1, std::stoul(rest.at(1))) << r.out.substr(0, 2000);
      if (rest.size() >= 4) {
        auto col = std::find(rows[0].begin(), rows[0].end(), rest[2]);
        ASSERT_NE(col, rows[0].end()) << "no column " << rest[2];
        size_t c = static_cast<size_t>(col - rows[0].begin());
        std::set<std::string> values;
        for (size_t i = 1; i < rows.size(); ++i) values.insert(c < rows[i].size() ? rows[i][c] : "");
        EXPECT_EQ(values.size(), std::stoul(rest[3]));
      }
    } else if (op == "file-lacks") {
      std::string f = CompanyFile(rest.at(0));
      ASSERT_FALSE(f.empty()) << "no single file matches " << rest.at(0);
      std::string text = ReadAll(f);
      EXPECT_EQ(text.find(rest.at(1)), std::string::npos) << text;
    } else if (op == "stdout-has") {
      EXPECT_NE(last_.out.find(rest.at(0)), std::string::npos) << last_.out;
    } else if (op == "stderr-has") {
      EXPECT_NE(last_.err.find(rest.at(0)), std::string::npos) << last_.err;
    } else if (op == "dump-equals") {
      auto r = Admin({"dump", rest.at(0)});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, ReadAll(case_dir_ / rest.at(1)));
    } else if (op == "file-equals") {
      std::string f = CompanyFile(rest.at(0));
      ASSERT_FALSE(f.empty()) << "no single file matches " << rest.at(0);
      EXPECT_EQ(ReadAll(f), ReadAll(case_dir_ / rest.at(1)));
    } else if (op == "file-has") {
      std::string f = CompanyFile(rest.at(0));
      ASSERT_FALSE(f.empty()) << "no single file matches " << rest.at(0);
      std::string text = ReadAll(f);
      EXPECT_NE(text.find(rest.at(1)), std::string::npos) << text;
    } else if (op == "exists") {
      EXPECT_FALSE(CompanyFile(rest.at(0)).empty()) << rest.at(0);
    } else if (op == "missing") {
      // No company path matches (a glob: "work/rlp*" matches none).
      const std::string pat = (fs::path(company_) / rest.at(0)).string();
      glob_t g{};
      const bool any = glob(pat.c_str(), 0, nullptr, &g) == 0 && g.gl_pathc > 0;
      globfree(&g);
      EXPECT_FALSE(any) << rest.at(0);
    } else {
      FAIL() << "unknown step " << op;
    }
  }

  fs::path case_dir_;
  std::string root_;     // the scratch directory, removed after
  std::string company_;  // the company directory (root_ or under it)
  size_t path_length_ = 0;
  int companies_ = 0;
  std::string pg_server_, pg_base_;
  std::vector<std::string> pg_databases_;
  std::map<std::string, std::string> env_;
  std::set<std::string> unset_;  // variables the runs do not inherit (unenv)
  RunResult last_;
};

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  fs::path root = fs::path(TP_SOURCE_DIR) / "tests/e2e/cases";
  for (auto& e : fs::directory_iterator(root))
    if (e.is_directory()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class E2E : public ::testing::TestWithParam<std::string> {};

TEST_P(E2E, Scenario) {
  if (std::getenv("TALLYPORT_E2E_PG") && !std::getenv("TALLYPORT_TEST_PG")) {
    GTEST_SKIP() << "TALLYPORT_TEST_PG is not set";
  }
  Scenario s(fs::path(TP_SOURCE_DIR) / "tests/e2e/cases" / GetParam());
  s.Run();
}

INSTANTIATE_TEST_SUITE_P(Cases, E2E, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                           std::string n = i.param;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
