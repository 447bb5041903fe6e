#include "framework/program.h"
#include "framework/run_state.h"

#include "framework/browse_db.h"
#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/db_upgrade.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/messages.h"
#include "framework/report.h"
#include "framework/settings.h"

namespace fw {

namespace {

bool g_unattended = false;
std::string g_self = "tallyport";  // the executable's name, for messages
// The text of finish_error, written to standard error when the run has ended.
std::string g_failure;
// Set by aborterr, so the end of the run knows it ends in error even when
// the status was caught and passed on by code in between.
bool g_aborted = false;
std::string g_program;
std::string g_progcode;
std::string g_progdesc;
std::string g_device;
std::vector<FinishRoutine> g_finish_routines;
ExitRoutine g_exit_routine = nullptr;

std::vector<EndOfRunHook>& end_of_run_hooks() {
  static std::vector<EndOfRunHook> hooks;
  return hooks;
}

// Made on first use: modules register from their static initialisers.
std::vector<RunStateRoutine>& run_state_routines() {
  static std::vector<RunStateRoutine> routines;
  return routines;
}

const char* base_name(const char* path) {
  if (!path || !*path) return "tallyport";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Runs one step of the end-of-run sequence. A step that ends the program
// itself (or fails) does not stop the sequence: the run then counts as
// aborted, with status 1 unless it already had a non-zero status.
template <typename Step>
void run_step(Step step, int* status, bool* aborting) {
  try {
    step();
  } catch (const ProgramEnd& end) {
    if (end.status != 0) {
      *aborting = true;
      if (*status == 0) *status = end.status != 0 ? end.status : 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    *aborting = true;
    if (*status == 0) *status = 1;
  }
}

// The end-of-run sequence: onfinish routines (last first), the hooks, the
// exit routine. Returns the final exit status.
int end_run(int status, bool aborting) {
  std::vector<FinishRoutine> routines;
  routines.swap(g_finish_routines);
  for (auto it = routines.rbegin(); it != routines.rend(); ++it) {
    run_step([&] { (*it)(); }, &status, &aborting);
  }
  // A hook may add hooks; index so the vector may grow.
  for (size_t i = 0; i < end_of_run_hooks().size(); ++i) {
    EndOfRunHook hook = end_of_run_hooks()[i];
    bool now_aborting = aborting;
    run_step([&] { hook(now_aborting); }, &status, &aborting);
  }
  ExitRoutine exit_routine = g_exit_routine;
  g_exit_routine = nullptr;
  if (exit_routine) run_step([&] { exit_routine(status); }, &status, &aborting);
  run_step([] { reset_run_state(); }, &status, &aborting);
  g_aborted = false;
  return status;
}

}  // namespace

RunStateReset::RunStateReset(RunStateRoutine routine) {
  auto& routines = run_state_routines();
  if (routine && std::find(routines.begin(), routines.end(), routine) == routines.end()) {
    routines.push_back(routine);
  }
}

void reset_run_state() {
  for (RunStateRoutine routine : run_state_routines()) routine();
}

int end_of_run(int status, bool aborting) { return end_run(status, aborting); }

// The database closes with the run (rolling back an open transaction on
// abort) and browses read their rows from it.
static void connect_database_layer() {
  static bool connected = false;
  if (connected) return;
  connected = true;
  add_end_of_run_hook(db_end_of_run);
  use_db_browse_source();
}

namespace {

bool IsHelp(const char* arg) {
  return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

// The program's description and parameters from the message catalogue
// ("<name>" and "<name>_params"), or "" when the catalogue has none.
std::string CatalogueText(const std::string& id) {
  return message_known(id.c_str()) ? message_text(id, {}) : std::string();
}

void PrintUsage(FILE* out, const char* self) {
  std::fprintf(out,
               "usage: %s PROGRAM [PARAMETER ...]   run an import program in the company\n"
               "       %s PROGRAM --help            the program's parameters\n"
               "       %s --list                    the programs, with what each imports\n"
               "       %s --version                 the version\n"
               "The company is TALLYPORT_COMPANY, else the working directory.\n"
               "Exit status: 0 the run did its job, 1 an error (the reason on standard error),\n"
               "2 a usage error (nothing was read or written).\n",
               self, self, self, self);
}

void PrintProgramHelp(const char* self, const ProgramTableEntry& program) {
  const std::string name = program.name;
  const std::string desc = CatalogueText(name);
  const std::string params = CatalogueText(name + "_params");
  const std::string help = CatalogueText(name + "_help");
  std::printf("usage: %s %s%s%s\n", self, name.c_str(), params.empty() ? "" : " ",
              params.c_str());
  if (!desc.empty()) std::printf("%s\n", desc.c_str());
  if (!help.empty()) std::printf("%s\n", help.c_str());
}

// The one-line usage of a program, for a usage error's message.
std::string ProgramUsage(const char* self, const std::string& name) {
  const std::string params = CatalogueText(name + "_params");
  return std::string(self) + " " + name + (params.empty() ? "" : " " + params);
}

}  // namespace

[[noreturn]] void usage_error(const char* text) {
  std::fprintf(stderr, "%s: %s\n", g_self.c_str(), text ? text : "");
  throw ProgramEnd{2, text ? text : ""};
}

std::string program_usage(const char* program) {
  std::string name = (program && *program) ? program : g_program;
  return ProgramUsage(g_self.c_str(), name);
}

int tmain(int argc, char** argv, const char* version_text, const PackageHeader* header,
          const ProgramTableEntry* table) {
  const char* self = base_name(argc > 0 ? argv[0] : nullptr);
  g_self = self;
  if (argc < 2 || !argv[1] || !*argv[1]) {
    std::fprintf(
        stderr,
        "%s: no program named\nusage: %s PROGRAM [PARAMETER ...]  (%s --list shows the programs, "
        "%s --help tells more)\n",
        self, self, self, self);
    if (version_text && *version_text) std::fprintf(stderr, "%s\n", version_text);
    return 2;
  }
  // The texts of --list and --help come from the message catalogue, which
  // needs no company.
  if (IsHelp(argv[1])) {
    PrintUsage(stdout, self);
    std::fflush(stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", self, version_text ? version_text : "");
    std::fflush(stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "--list") == 0) {
    for (const ProgramTableEntry* p = table; p && p->name; ++p) {
      const std::string desc = CatalogueText(p->name);
      if (desc.empty()) {
        std::printf("%s\n", p->name);
      } else {
        std::printf("%-13s %s\n", p->name, desc.c_str());
      }
    }
    std::fflush(stdout);
    return 0;
  }
  if (argv[1][0] == '-') {
    std::fprintf(stderr, "%s: unknown option %s (%s --help shows the usage)\n", self, argv[1],
                 self);
    return 2;
  }
  const ProgramTableEntry* found = nullptr;
  for (const ProgramTableEntry* p = table; p && p->name; ++p) {
    if (std::strcmp(p->name, argv[1]) == 0) {
      found = p;
      break;
    }
  }
  if (!found || !found->entry) {
    std::fprintf(stderr, "%s: unknown program \"%s\" (%s --list shows the programs)\n", self,
                 argv[1], self);
    return 2;
  }
  // A program's parameters are texts (file patterns, batch numbers, flags):
  // one that looks like an option is the user asking for help, or a mistake.
  for (int i = 2; i < argc; ++i) {
    const char* arg = argv[i] ? argv[i] : "";
    if (IsHelp(arg)) {
      PrintProgramHelp(self, *found);
      std::fflush(stdout);
      return 0;
    }
    if (std::strncmp(arg, "--", 2) != 0) continue;
    std::fprintf(stderr, "%s: unknown option %s; usage: %s\n", self, argv[i],
                 ProgramUsage(self, found->name).c_str());
    return 2;
  }
  std::string company = company_dir();
  std::error_code ec;
  if (!std::filesystem::is_directory(company, ec)) {
    std::fprintf(
        stderr,
        "%s: company directory %s does not exist (set TALLYPORT_COMPANY or run the program in the "
        "company directory)\n",
        self, company.c_str());
    return 2;
  }
  // Nothing is made in a directory that is not a company: no database, no
  // run log.
  if (!is_company_dir(company)) {
    std::fprintf(stderr,
                 "%s: %s is not a company (it has no tallyport.conf): set TALLYPORT_COMPANY or "
                 "run the program in the company directory (tallyport-admin init DIR creates "
                 "one)\n",
                 self, company.c_str());
    return 2;
  }
  std::string conflict;
  company_engine(&conflict);
  if (!conflict.empty()) {
    std::fprintf(stderr, "%s: %s\n", self, conflict.c_str());
    return 2;
  }
  // Scripted keys that cannot be read would leave every form unanswered.
  if (const std::string keys = setting("keys"); !keys.empty()) {
    std::ifstream readable(keys);
    if (!readable || std::filesystem::is_directory(keys, ec)) {
      std::fprintf(stderr,
                   "%s: TALLYPORT_KEYS names %s, which cannot be read (a file of scripted keys is "
                   "expected)\n",
                   self, keys.c_str());
      return 2;
    }
  }
  // Every table is described from the dictionary definitions under the
  // resources folder; without them no table can be opened at all.
  const std::string definitions = home_dir() + "/resources/dictionary";
  if (!std::filesystem::is_directory(definitions, ec)) {
    std::fprintf(stderr,
                 "%s: the resources folder %s/resources is missing or incomplete (set "
                 "TALLYPORT_HOME to the folder that holds it)\n",
                 self, home_dir().c_str());
    return 2;
  }
  if (header && header->record) header->record();
  // A run frees and allocates blocks of the database engine's caches over and
  // over (every savepoint, every statement that sorts); by default the C
  // library hands the top of the heap back to the system after each such free
  // and asks for it again at once, which costs more than the work. The run
  // keeps what it freed for its own later use: its peak size is unchanged.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  connect_database_layer();
  // The handles the program opens are its run's: its close-all and its end
  // leave the handles opened before it (by a host running several programs
  // in one process) alone.
  db_begin_run();

  g_program = found->name;
  g_aborted = false;
  g_unattended = false;
  int status = 0;
  bool aborting = false;
  try {
    // A company made by an older release is brought up to this release's
    // table definitions before any program touches it.
    // A database that cannot be reached says why, in the engine's words,
    // before anything else is tried on it.
    std::string refused;
    if (!db_check_company(false, &refused)) {
      aborterr(fmsg("database_unreachable", refused.c_str(), nullptr));
    }
    if (!db_upgrade_on_open(&refused)) aborterr(fmsg("schema_refused", refused.c_str(), nullptr));
    status = found->entry(argc - 2, argv + 2);
    aborting = status != 0;
  } catch (const ProgramEnd& end) {
    status = end.status;
    aborting = g_aborted || status != 0;
  } catch (const std::exception& e) {
    // An error no code caught: end as an abort, so the hooks roll back.
    std::string text = std::string("unexpected error: ") + e.what();
    std::fprintf(stderr, "%s\n", text.c_str());
    printlog(fmsg("run_aborted", text.c_str(), nullptr), nullptr);
    status = 1;
    aborting = true;
  }
  status = end_run(status, aborting);
  if (!g_failure.empty()) {
    std::fprintf(stderr, "%s\n", g_failure.c_str());
    g_failure.clear();
  }
  std::fflush(stdout);
  g_program.clear();
  return status;
}

void finish(int status) { throw ProgramEnd{status, ""}; }

void finish_error(const char* text) {
  g_failure = text && *text ? text : "the run ended with an error";
  g_aborted = true;
  throw ProgramEnd{1, g_failure};
}

void aborterr(const char* text) {
  const char* t = text ? text : "";
  std::fprintf(stderr, "%s\n", t);
  g_aborted = true;
  printlog(fmsg("run_aborted", t, nullptr), nullptr);
  throw ProgramEnd{1, t};
}

int onfinish(int flag, FinishRoutine routine) {
  if (!routine) return 0;
  auto it = std::find(g_finish_routines.begin(), g_finish_routines.end(), routine);
  if (flag) {
    if (it == g_finish_routines.end()) g_finish_routines.push_back(routine);
  } else if (it != g_finish_routines.end()) {
    g_finish_routines.erase(it);
  }
  return 0;
}

void run_onfinish_routines() {
  std::vector<FinishRoutine> routines;
  routines.swap(g_finish_routines);
  for (auto it = routines.rbegin(); it != routines.rend(); ++it) (*it)();
}

void setexitfunc(ExitRoutine routine) { g_exit_routine = routine; }

void add_end_of_run_hook(EndOfRunHook hook) {
  auto& hooks = end_of_run_hooks();
  if (hook && std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

const char* getprog() { return g_program.c_str(); }

const char* getprogname(const char* program) {
  std::string name = (program && *program) ? program : g_program;
  if (name.empty()) return nullptr;
  size_t colon = name.find(':');
  g_progcode = colon == std::string::npos ? name : name.substr(colon + 1);
  return g_progcode.c_str();
}

const char* prognamedesc(const char* program) {
  std::string name = (program && *program) ? program : g_program;
  if (name.empty() || !message_known(name.c_str())) return nullptr;
  g_progdesc = message_text(name, {});
  return g_progdesc.c_str();
}

const char* getdev() {
  g_device.clear();
  if (isatty(STDIN_FILENO)) {
    if (const char* tty = ttyname(STDIN_FILENO)) {
      g_device = tty;
      if (g_device.rfind("/dev/", 0) == 0) g_device.erase(0, 5);
    }
  }
  return g_device.c_str();
}

bool is_unattended() { return g_unattended; }
void set_unattended(bool on) { g_unattended = on; }

}  // namespace fw
