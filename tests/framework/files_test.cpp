/*
 * Checks the file layer against a real temporary directory: pattern search, opening, renaming,
 * removing, path expansion, directory validation and the opening of outside input. The base
 * fixture makes a fresh directory and installs it as the company directory, so relative names
 * resolve below it, and puts the earlier one back afterwards. The tests share process-wide state:
 * the company directory, environment variables, the cell behind Geterrcode() and the record of
 * files the run writes. The input tests clear that record before the base fixture removes the
 * directory.
 */
#include "framework/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "framework/globals.h"
#include "framework/run_state.h"
#include "framework/settings.h"

namespace fw {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of a scope and then puts the earlier state back. An
// unset variable is told apart from an empty one: old_ holds a value only if getenv found one, so
// the first is unset again and the second restored as empty. Objects for the same name must end in
// reverse order of creation.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, since the text getenv points to may not survive
    // the change.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh directory that is also the company directory during the test.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tp_files_XXXXXX").string();
    // mkdtemp replaces the X's in tmpl itself, so tmpl must be writable and holds the real name
    // only after this call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    saved_company_ = company_dir();
    set_company_dir(dir_);
  }
  void TearDown() override {
    set_company_dir(saved_company_);
    // With an error_code, remove_all reports a failed deletion through ec instead of throwing. ec
    // is not examined, so leftovers do not fail a test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Makes the parent directories first, since an ofstream creates a file but not its directories.
  // An existing file is truncated. The temporary stream closes at the end of its statement, so the
  // text can be read as soon as Write returns.
  void Write(const std::string& rel, const std::string& text) {
    fs::path p = fs::path(dir_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  // A file that cannot be opened reads as empty text, just like an empty file, so tests that care
  // about existence ask fs::exists.
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every path findfiles gives for one search, and the final count.
  static std::vector<std::string> FindAll(const std::string& directory, const std::string& pattern,
                                          int* count) {
    // A count of 0 begins a new search, and findfiles raises it by one for each match. The empty
    // path that ends the search sets the error cell to -1 and leaves the count alone: two matches
    // take three calls and end with a count of 2.
    std::vector<std::string> out;
    *count = 0;
    // The limit turns a search that never ends into a failure instead of a hang. The closing empty
    // path uses one call as well, so a test may have at most 99 matches.
    for (int guard = 0; guard < 100; ++guard) {
      std::string p = findfiles(directory.c_str(), pattern.c_str(), count, 0);
      if (p.empty()) {
        EXPECT_EQ(*Geterrcode(), -1);
        return out;
      }
      EXPECT_EQ(*Geterrcode(), 0);
      out.push_back(p);
    }
    ADD_FAILURE() << "search never ended";
    return out;
  }

  std::string dir_;
  std::string saved_company_;
};

TEST_F(FilesTest, FindfilesMatchesShellPatternsInNameOrder) {
  // For *.txt only a.txt and b.txt pass: .hidden.txt needs an explicit dot, c.TXT differs in case,
  // notes.txt.bak goes on after .txt, and dir.txt is a directory. The names are written out of
  // order, so the sorted answers cannot come from the order of creation.
  for (const char* name : {"b.txt", "INV02.csv", "a.txt", "INV01.csv", "INV100.csv", "inv03.csv",
                           ".hidden.txt", "c.TXT", "dir.txt/inner", "notes.txt.bak"}) {
    Write(name, "x");
  }
  const std::string d = dir_ + "/";
  int count = -1;

  EXPECT_EQ(FindAll(d, "*.txt", &count), (std::vector<std::string>{d + "a.txt", d + "b.txt"}));
  EXPECT_EQ(count, 2);

  // Each ? stands for exactly one character, so INV100.csv with its three digits is left out, and
  // inv03.csv fails on case.
  EXPECT_EQ(FindAll(d, "INV??.csv", &count),
            (std::vector<std::string>{d + "INV01.csv", d + "INV02.csv"}));
  EXPECT_EQ(count, 2);

  // Upper case sorts before lower case, which puts inv03.csv last. INV100.csv fails because the
  // pattern wants a 0 right after the letters.
  EXPECT_EQ(FindAll(d, "[Ii][Nn][Vv]0*.csv", &count),
            (std::vector<std::string>{d + "INV01.csv", d + "INV02.csv", d + "inv03.csv"}));

  EXPECT_TRUE(FindAll(d, "*.doc", &count).empty());
  EXPECT_EQ(count, 0);

  // The pattern is joined to the directory text as it stands.
  EXPECT_EQ(FindAll(dir_ + "/INV", "0?.csv", &count),
            (std::vector<std::string>{d + "INV01.csv", d + "INV02.csv"}));

  // A missing directory matches nothing.
  EXPECT_TRUE(FindAll(dir_ + "/missing/", "*", &count).empty());
}

TEST_F(FilesTest, FindfilesNeverLeavesItsDirectory) {
  Write("import/in.txt", "x");
  Write("secret.txt", "x");
  int count = 0;
  EXPECT_TRUE(FindAll(dir_ + "/import/", "../*.txt", &count).empty());
  EXPECT_TRUE(FindAll(dir_ + "/import/", "sub/*.txt", &count).empty());
  EXPECT_EQ(FindAll(dir_ + "/import/", "*.txt", &count),
            (std::vector<std::string>{dir_ + "/import/in.txt"}));
}

TEST_F(FilesTest, FindfilesRestartsWhenTheCountIsZero) {
  Write("a.txt", "x");
  Write("b.txt", "x");
  const std::string d = dir_ + "/";
  int count = 0;
  EXPECT_EQ(std::string(findfiles(d.c_str(), "*.txt", &count, 0)), d + "a.txt");
  EXPECT_EQ(count, 1);
  Write("0.txt", "x");  // appears only to a new search
  EXPECT_EQ(std::string(findfiles(d.c_str(), "*.txt", &count, 0)), d + "b.txt");
  EXPECT_EQ(std::string(findfiles(d.c_str(), "*.txt", &count, 0)), "");
  EXPECT_EQ(count, 2);
  count = 0;
  EXPECT_EQ(std::string(findfiles(d.c_str(), "*.txt", &count, 0)), d + "0.txt");
  // A null count gives an empty path although three files match.
  EXPECT_EQ(std::string(findfiles(d.c_str(), "*.txt", nullptr, 0)), "");
}

TEST_F(FilesTest, FindfilesWithoutDirectorySearchesTheCompany) {
  Write("x1.dat", "x");
  int count = 0;
  // With no directory text the search runs in the company directory, but the path comes back
  // relative, without that directory in front.
  EXPECT_EQ(FindAll("", "x?.dat", &count), (std::vector<std::string>{"x1.dat"}));
}

TEST_F(FilesTest, TopenResolvesRelativePathsUnderTheCompany) {
  FILE* f = topen("rel.txt", "w", 0);
  ASSERT_NE(f, nullptr);
  std::fputs("line 1\n", f);
  // Closing must come before Read, since the line may still sit in the stream's buffer.
  EXPECT_EQ(tclose(f), 0);
  EXPECT_EQ(Read(dir_ + "/rel.txt"), "line 1\n");
  {
    // The inner scope closes the stream, so the appended line has reached the file before it is
    // read back. The absolute path names the same file as rel.txt above.
    TextFile append(topen((dir_ + "/rel.txt").c_str(), "a"));
    ASSERT_TRUE(append);
    std::fputs("line 2\n", append.get());
  }
  EXPECT_EQ(Read(dir_ + "/rel.txt"), "line 1\nline 2\n");
  // A missing file, a null name, a null mode and an empty name each give a null stream, which
  // callers must test for. tclose accepts that null and returns 0.
  EXPECT_EQ(topen("missing.txt", "r"), nullptr);
  EXPECT_EQ(topen(nullptr, "r"), nullptr);
  EXPECT_EQ(topen("rel.txt", nullptr), nullptr);
  EXPECT_EQ(topen("", "w"), nullptr);
  EXPECT_EQ(tclose(nullptr), 0);
}

TEST_F(FilesTest, TrenameMovesAcrossDirectoriesAndReplaces) {
  Write("in/a.txt", "new");
  Write("done/a.txt.1", "old");
  EXPECT_EQ(trename("in/a.txt", "done/a.txt.1"), 0);
  EXPECT_EQ(*Geterrcode(), 0);
  EXPECT_FALSE(fs::exists(dir_ + "/in/a.txt"));
  EXPECT_EQ(Read(dir_ + "/done/a.txt.1"), "new");

  // The source is gone after the first move, so this call fails on it. The next has a good source
  // but a target directory that does not exist, and trename does not create one.
  EXPECT_NE(trename("in/a.txt", "done/b.txt"), 0);
  EXPECT_EQ(*Geterrcode(), -1);
  EXPECT_NE(trename("done/a.txt.1", "nodir/b.txt"), 0);
  EXPECT_EQ(Read(dir_ + "/done/a.txt.1"), "new") << "a failed move keeps the source";
}

TEST_F(FilesTest, TrenameCopiesAcrossFileSystems) {
  struct stat a {
  }, b{};
  // A plain rename cannot move a file between file systems, so the case needs two different device
  // numbers. Where /dev/shm is missing, not writable or on the same device, the test is skipped
  // and not failed.
  if (stat(dir_.c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev ||
      access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system";
  }
  // The process id keeps test processes running side by side from sharing a target. The target
  // lies outside the fixture's directory, so TearDown does not delete it; the move back does.
  std::string target = "/dev/shm/tp_files_move_" + std::to_string(getpid()) + ".txt";
  Write("moving.txt", "payload\n");
  EXPECT_EQ(trename("moving.txt", target.c_str()), 0);
  EXPECT_FALSE(fs::exists(dir_ + "/moving.txt"));
  EXPECT_EQ(Read(target), "payload\n");
  EXPECT_EQ(trename(target.c_str(), "back.txt"), 0);
  EXPECT_EQ(Read(dir_ + "/back.txt"), "payload\n");
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(FilesTest, Tremove) {
  Write("gone.txt", "x");
  EXPECT_EQ(tremove("gone.txt"), 0);
  EXPECT_FALSE(fs::exists(dir_ + "/gone.txt"));
  EXPECT_EQ(tremove("gone.txt"), -1);
  EXPECT_EQ(*Geterrcode(), -1);
}

TEST_F(FilesTest, RmcAndEvalpath) {
  ScopedEnv data("TP_TEST_DATA", "/srv/data");
  ScopedEnv home("HOME", "/home/clerk");
  // Backslashes become slashes, repeated slashes become one, $NAME and ${NAME} take the variable's
  // value, an unset variable vanishes and a leading ~ becomes HOME. The company directory goes in
  // front only if the expanded path is not absolute, so $TP_TEST_DATA/f.t gives /srv/data/f.t. A $
  // without a name is kept, and an empty name stays empty.
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"a\\b.txt", dir_ + "/a/b.txt"},
      {"/x//y", "/x/y"},
      {"$TP_TEST_DATA/f.t", "/srv/data/f.t"},
      {"${TP_TEST_DATA}f.t", "/srv/dataf.t"},
      {"$TP_TEST_UNSET_VAR/f", "/f"},
      {"~/f", "/home/clerk/f"},
      {"cost$", dir_ + "/cost$"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(rmc(c.in)), c.out) << c.in;
  // A name that is too long gives an empty string and not a cut path, which could name a different
  // file.
  EXPECT_EQ(std::string(rmc(std::string(5000, 'a').c_str())), "");

  // One slash joins the parts whether or not the directory ends in one, and trailing blanks are
  // dropped from both. A relative or empty directory goes under the company directory, and two
  // empty parts give the company directory with no slash at its end.
  EXPECT_EQ(evalpath("/data/pl/", "plsupp.m"), "/data/pl/plsupp.m");
  EXPECT_EQ(evalpath("/data/pl", "plsupp.m"), "/data/pl/plsupp.m");
  EXPECT_EQ(evalpath("plfiles  ", "plsupp.m  "), dir_ + "/plfiles/plsupp.m");
  EXPECT_EQ(evalpath("", "plsupp.m"), dir_ + "/plsupp.m");
  EXPECT_EQ(evalpath("$TP_TEST_DATA", "x.m"), "/srv/data/x.m");
  EXPECT_EQ(evalpath("", ""), dir_);
}

// The same names asked again, the way a run asks for its tables for every
// document: each answer follows the company as it is now and the variables
// as they are now.
TEST_F(FilesTest, TheSameNamesAskedAgainFollowTheCompanyAndTheEnvironment) {
  // This directory is not created, since rmc and evalpath only build the text of a path.
  const std::string other = dir_ + "/other";
  const char* names[] = {"plfiles\\plsupp.m", "work//post1.w", "/abs//f", "$TP_TEST_DATA/f.t",
                         "~/f"};
  auto answers = [&] {
    std::string out;
    for (const char* n : names) out += std::string(rmc(n)) + "|";
    return out;
  };
  const std::string here = dir_ + "/plfiles/plsupp.m|" + dir_ + "/work/post1.w|/abs/f|";
  const std::string there = other + "/plfiles/plsupp.m|" + other + "/work/post1.w|/abs/f|";
  {
    ScopedEnv data("TP_TEST_DATA", "/srv/one");
    ScopedEnv home("HOME", "/home/ann");
    // The second pass asks with nothing changed, so an answer that is remembered must equal a
    // fresh one.
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(answers(), here + "/srv/one/f.t|/home/ann/f|") << pass;
    }
    // Only the two relative names move to the new company. The other three are absolute once
    // expanded and stay as they were.
    set_company_dir(other);
    EXPECT_EQ(answers(), there + "/srv/one/f.t|/home/ann/f|");
  }
  // The steps change one input at a time: the company above, the variables here, then the company
  // again. An answer remembered by name alone would fail at one of them.
  ScopedEnv data("TP_TEST_DATA", "/srv/two");
  ScopedEnv home("HOME", "/home/bob");
  EXPECT_EQ(answers(), there + "/srv/two/f.t|/home/bob/f|");
  set_company_dir(dir_);
  EXPECT_EQ(answers(), here + "/srv/two/f.t|/home/bob/f|");
  EXPECT_EQ(evalpath("plfiles", "plsupp.m"), dir_ + "/plfiles/plsupp.m");
}

// A company directory of 4,000 characters: every path call keeps the whole
// path, relative or absolute, and the files it names are really reached.
TEST_F(FilesTest, CompanyDirectoriesOfFourThousandCharacters) {
  std::string company = dir_;
  // Components stay at 200 characters or fewer because common file systems limit a single name to
  // 255 bytes. Each step also adds a slash, so the loop ends at 4,000 or 4,001: with 150
  // characters left it adds 151.
  while (company.size() < 4000) {
    company += "/" + std::string(std::min<size_t>(200, 4000 - company.size()), 'c');
  }
  ASSERT_GE(company.size(), 4000u);
  // The longest path below adds 27 characters, /import/plinv/done/INV1.TXT, to at most 4,001. That
  // makes 4,028, still under the 4,096 bytes Linux accepts for one path.
  fs::create_directories(company + "/import/plinv/done");
  set_company_dir(company);

  EXPECT_EQ(evalpath("plfiles/", "plsupp.m"), company + "/plfiles/plsupp.m");
  EXPECT_EQ(evalpath(company, "sysdir.m"), company + "/sysdir.m");
  EXPECT_EQ(evalpath("", ""), company);
  EXPECT_EQ(std::string(rmc("work\\plipost1.w")), company + "/work/plipost1.w");
  EXPECT_EQ(std::string(rmc((company + "//import").c_str())), company + "/import");
  EXPECT_EQ(validpath("import/plinv"), 1);
  EXPECT_EQ(validpath((company + "/import/plinv/done").c_str()), 1);

  {
    TextFile out(topen("import/plinv/INV1.TXT", "w"));
    ASSERT_NE(out, nullptr);
    std::fputs("H,1\n", out.get());
  }
  EXPECT_TRUE(fs::exists(company + "/import/plinv/INV1.TXT"));
  // Matches carry the directory text as it was given, so a relative search returns relative paths
  // and an absolute one absolute paths.
  for (const std::string& directory : {std::string("import/plinv/"), company + "/import/plinv/"}) {
    int count = 0;
    EXPECT_EQ(std::string(findfiles(directory.c_str(), "INV*", &count)), directory + "INV1.TXT");
    EXPECT_EQ(std::string(findfiles(directory.c_str(), "INV*", &count)), "");
    EXPECT_EQ(count, 1);
  }
  EXPECT_EQ(trename("import/plinv/INV1.TXT", "import/plinv/done/INV1.TXT"), 0);
  EXPECT_TRUE(fs::exists(company + "/import/plinv/done/INV1.TXT"));
  EXPECT_EQ(tremove((company + "/import/plinv/done/INV1.TXT").c_str()), 0);
  EXPECT_FALSE(fs::exists(company + "/import/plinv/done/INV1.TXT"));
}

TEST(Uniqueno, StableWithinTheRun) {
  // The number itself is not fixed: it must be positive, and a second call must return the same
  // one.
  int n = uniqueno();
  EXPECT_GT(n, 0);
  EXPECT_EQ(uniqueno(), n);
}

TEST(HomePath, IsTheResourceRoot) { EXPECT_EQ(std::string(HomePath()), home_dir()); }

}  // namespace
}  // namespace fw

namespace fw {
namespace {

// Adds nothing to the fixture and only gives these tests a suite name of their own.
class ValidPathTest : public FilesTest {};

TEST_F(ValidPathTest, OnlyExistingDirectoriesPass) {
  Write("archive/file.txt", "x");
  // Trailing blanks are dropped before the check, so a name of blanks alone counts as empty. An
  // empty name is refused here, whereas evalpath takes it as the company directory. An existing
  // regular file fails too.
  const struct {
    std::string path;
    int valid;
  } cases[] = {
      {"archive", 1},           {"archive   ", 1},         {dir_ + "/archive", 1},
      {"archive/file.txt", 0},  {"missing", 0},            {"", 0},
      {"   ", 0},
  };
  for (const auto& c : cases) {
    // The quotes make trailing blanks and empty paths visible in a failure message.
    SCOPED_TRACE("'" + c.path + "'");
    EXPECT_EQ(validpath(c.path.c_str()), c.valid);
  }
  EXPECT_EQ(validpath(nullptr), 0);
}

}  // namespace
}  // namespace fw

namespace fw {
namespace {

// Outside input: only regular files inside their directory, never a file the
// run writes, each read to the length it had when it was opened.
class InputFileTest : public FilesTest {
 protected:
  // The record of written files outlives the fixture object, so it is cleared here to keep one
  // test's outputs from being refused as input in the next.
  void TearDown() override {
    reset_run_state();
    FilesTest::TearDown();
  }
  // What open_input_file makes of `name` in "in/": the text read, or the
  // refusal.
  std::string Open(const std::string& name) {
    // Starts as a refusal, so the kNone check after a successful open holds only if
    // open_input_file sets it.
    InputRefusal why = InputRefusal::kCannotOpen;
    TextFile in(open_input_file("in/", name, &why));
    if (!in) {
      EXPECT_NE(why, InputRefusal::kNone);
      switch (why) {
        case InputRefusal::kOutside:
          return "<outside>";
        case InputRefusal::kNotRegular:
          return "<not regular>";
        case InputRefusal::kRunOutput:
          return "<run output>";
        default:
          return "<cannot open>";
      }
    }
    EXPECT_EQ(why, InputRefusal::kNone);
    std::string text;
    // An int keeps EOF apart from the byte 0xFF, which a char could confuse with it.
    int c;
    while ((c = std::fgetc(in.get())) != EOF) text += static_cast<char>(c);
    return text;
  }
};

TEST_F(InputFileTest, OnlyRegularFilesInsideTheDirectory) {
  Write("in/plain.txt", "plain\n");
  Write("in/sub/deep.txt", "deep\n");
  Write("elsewhere.txt", "secret\n");
  fs::create_directories(dir_ + "/in/folder");
  // Nobody writes to this pipe, so an ordinary blocking open for reading would hang. The refusal
  // has to come without waiting for a writer.
  ASSERT_EQ(mkfifo((dir_ + "/in/pipe").c_str(), 0600), 0);
  fs::create_symlink("plain.txt", dir_ + "/in/alias.txt");
  fs::create_symlink("sub/deep.txt", dir_ + "/in/down.txt");
  fs::create_symlink("../elsewhere.txt", dir_ + "/in/up.txt");
  fs::create_symlink(dir_ + "/elsewhere.txt", dir_ + "/in/absolute.txt");
  fs::create_symlink("/etc/passwd", dir_ + "/in/passwd");
  fs::create_symlink("pipe", dir_ + "/in/to_pipe");
  fs::create_symlink("missing.txt", dir_ + "/in/dangling");
  // A link is judged by where it leads: alias.txt and down.txt stay below in/ and are read, while
  // up.txt and absolute.txt leave it and are refused. The name given must be a single component,
  // so sub/deep.txt is refused although down.txt reaches the same file.
  const struct {
    const char* name;
    const char* result;
  } cases[] = {
      {"plain.txt", "plain\n"},      {"alias.txt", "plain\n"},
      {"down.txt", "deep\n"},        {"up.txt", "<outside>"},
      {"absolute.txt", "<outside>"}, {"passwd", "<outside>"},
      {"folder", "<not regular>"},   {"pipe", "<not regular>"},
      {"to_pipe", "<not regular>"},  {"dangling", "<cannot open>"},
      {"missing.txt", "<cannot open>"}, {"sub/deep.txt", "<cannot open>"},
      {"..", "<cannot open>"},       {"", "<cannot open>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Open(c.name), c.result);
  }
}

TEST_F(InputFileTest, AFileIsReadToTheLengthItHadWhenOpened) {
  Write("in/growing.log", "line 1\nline 2\n");
  // The reason pointer may be null when the caller does not want to know why a file was refused.
  TextFile in(open_input_file("in/", "growing.log", nullptr));
  ASSERT_NE(in, nullptr);
  char line[64];
  ASSERT_NE(std::fgets(line, sizeof line, in.get()), nullptr);
  EXPECT_STREQ(line, "line 1\n");
  // Whatever is appended now, by this process or another, is not read.
  {
    std::ofstream more(dir_ + "/in/growing.log", std::ios::app);
    more << std::string(100000, 'x') << "\nline 3\n";
  }
  std::string rest;
  while (std::fgets(line, sizeof line, in.get()) != nullptr) rest += line;
  EXPECT_EQ(rest, "line 2\n");
  // Reading must stop with an ordinary end of file, so that callers do not take the limit for a
  // read error.
  EXPECT_TRUE(std::feof(in.get()));
}

TEST_F(InputFileTest, AnInputFileTellsAndSeeksWithinItsLengthAtOpen) {
  // A rerun resumes a file after the part an earlier run committed: the
  // position must be told and set, but never past the length at open.
  Write("in/resume.txt", "line 1\nline 2\nline 3\n");
  TextFile in(open_input_file("in/", "resume.txt", nullptr));
  ASSERT_NE(in, nullptr);
  char line[64];
  ASSERT_NE(std::fgets(line, sizeof line, in.get()), nullptr);
  EXPECT_EQ(std::ftell(in.get()), 7);
  {
    std::ofstream more(dir_ + "/in/resume.txt", std::ios::app);
    more << "line 4\n";
  }
  ASSERT_EQ(std::fseek(in.get(), 14, SEEK_SET), 0);
  EXPECT_EQ(std::ftell(in.get()), 14);
  std::string rest;
  while (std::fgets(line, sizeof line, in.get()) != nullptr) rest += line;
  EXPECT_EQ(rest, "line 3\n");
  // The file has grown to 28 bytes, but the bound is still 21, so 22 is refused. The stream
  // remains usable after the failed seek, as the return to 0 shows.
  EXPECT_NE(std::fseek(in.get(), 22, SEEK_SET), 0) << "past the length at open";
  ASSERT_EQ(std::fseek(in.get(), 0, SEEK_SET), 0);
  ASSERT_NE(std::fgets(line, sizeof line, in.get()), nullptr);
  EXPECT_STREQ(line, "line 1\n");
}

TEST_F(InputFileTest, FilesTheRunWritesAreNeverInput) {
  Write("in/data.txt", "data\n");
  // Written through topen: a log opened for appending, a file rewritten.
  TextFile log(topen("in/run.log", "a"));
  ASSERT_NE(log, nullptr);
  std::fputs("log line\n", log.get());
  std::fflush(log.get());
  TextFile read_only(topen("in/data.txt", "r"));
  ASSERT_NE(read_only, nullptr);
  EXPECT_EQ(Open("run.log"), "<run output>");
  EXPECT_EQ(Open("data.txt"), "data\n") << "a file only read stays input";
  EXPECT_TRUE(run_writes_file("in/run.log"));
  EXPECT_TRUE(run_writes_file((dir_ + "/in//run.log").c_str())) << "any spelling";
  // Another name of the same file is the same file.
  fs::create_hard_link(dir_ + "/in/run.log", dir_ + "/in/hard.log");
  fs::create_symlink("run.log", dir_ + "/in/soft.log");
  // A hard link has a path of its own that leads to no other name, so comparing paths, even
  // resolved ones, would miss it. The match must rest on the identity of the file.
  EXPECT_EQ(Open("hard.log"), "<run output>");
  EXPECT_EQ(Open("soft.log"), "<run output>");
  // A file recorded before it exists counts once it does.
  note_run_output("in/later.log");
  EXPECT_FALSE(run_writes_file("in/later.log"));
  Write("in/later.log", "x\n");
  EXPECT_EQ(Open("later.log"), "<run output>");
  // A file handed over as input on purpose, and the end of the run.
  forget_run_output("in/later.log");
  EXPECT_EQ(Open("later.log"), "x\n");
  log.reset();
  // Clearing the record is what makes run.log readable as input again; the file itself has not
  // changed.
  reset_run_state();
  EXPECT_FALSE(run_writes_file("in/run.log"));
  EXPECT_EQ(Open("run.log"), "log line\n");
}

}  // namespace
}  // namespace fw
