// tallyport-admin: the framework's administration tool.
//
//   tallyport-admin [-C DIR] init DIR [--demo] [--master MDIR] [--layout sql|native]
//   tallyport-admin [-C DIR] syskey get NAME
//   tallyport-admin [-C DIR] syskey set NAME VALUE
//   tallyport-admin [-C DIR] load TABLE FILE.csv [--file NAME]
//   tallyport-admin [-C DIR] dump TABLE
//   tallyport-admin [-C DIR] tables
//   tallyport-admin [-C DIR] sql
//   tallyport-admin [-C DIR] upgrade [--check]
//   tallyport-admin [-C DIR] password TABLE USER   (the password on standard input)
//
// The company is DIR of -C, else TALLYPORT_COMPANY, else the working
// directory. Every command that writes (syskey set, load, sql, password)
// first brings a company made by an older release up to this release's table
// definitions (sql goes on when that is refused, to let the database be
// inspected); the commands that only read (dump, tables, syskey get, upgrade
// --check) change nothing. --help prints the usage, --version the
// framework's library versions. init takes the
// engine from TALLYPORT_DB ("sqlite" or empty for SQLite, else a PostgreSQL
// connection string naming the company's database).
// Exit status 0 on success, 1 when the command failed, 2 for a usage error.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "framework/company_store.h"
#include "framework/db.h"
#include "framework/db_upgrade.h"
#include "framework/dictionary.h"
#include "framework/library_versions.h"
#include "framework/passwords.h"
#include "framework/settings.h"
#include "framework/syskeys.h"

namespace {

constexpr const char* kUsage =
    "usage: tallyport-admin [-C DIR] COMMAND\n"
    "  init DIR [--demo] [--master MDIR] [--layout sql|native]   create a company\n"
    "  syskey get NAME                     print a system key\n"
    "  syskey set NAME VALUE               set a system key\n"
    "  load TABLE FILE.csv [--file NAME]   load rows from CSV (into NAME, with TABLE's definition)\n"
    "  dump TABLE                          print rows as CSV\n"
    "  tables                              list the company's tables\n"
    "  sql                                 run SQL statements from standard input\n"
    "  upgrade [--check]                   bring the company up to this release's tables\n"
    "                                      (--check lists the changes, changes nothing)\n"
    "  password TABLE USER                 set USER's password in password table TABLE\n"
    "                                      (read from the first line of standard input;\n"
    "                                      an empty line removes it)\n"
    "  --help, --version                   this text; the version\n"
    "The company is DIR of -C, else TALLYPORT_COMPANY, else the working directory.\n"
    "dump, tables, syskey get and upgrade --check only read: they change nothing.\n"
    "Exit status: 0 done, 1 the command failed, 2 a usage error.\n";

int Usage(const std::string& why) {
  if (!why.empty()) std::cerr << "tallyport-admin: " << why << "\n";
  std::cerr << kUsage;
  return 2;
}

int Fail(const std::string& why) {
  std::cerr << "tallyport-admin: " << why << "\n";
  return 1;
}

// True when the line ends a statement: a ";" outside quotes at its end.
bool EndsStatement(const std::string& text) {
  char quote = 0;
  size_t last = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      last = i;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      last = std::string::npos;
    }
  }
  return !quote && last != std::string::npos;
}

int RunSql() {
  bool tty = isatty(STDIN_FILENO);
  int failures = 0;
  std::string statement, line;
  if (tty) std::cout << "sql> " << std::flush;
  while (std::getline(std::cin, line)) {
    statement += line + "\n";
    if (!EndsStatement(statement)) {
      if (tty) std::cout << "...> " << std::flush;
      continue;
    }
    std::string out, error;
    if (fw::db_exec_sql(statement, &out, &error) < 0) {
      std::cerr << "error: " << error << "\n";
      ++failures;
    } else {
      std::cout << out;
    }
    statement.clear();
    if (tty) std::cout << "sql> " << std::flush;
  }
  if (statement.find_first_not_of(" \t\r\n") != std::string::npos) {
    std::string out, error;
    if (fw::db_exec_sql(statement, &out, &error) < 0) {
      std::cerr << "error: " << error << "\n";
      ++failures;
    } else {
      std::cout << out;
    }
  }
  return failures ? 1 : 0;
}

// upgrade [--check]: lists what changes (or would change).
int Upgrade(bool check) {
  fw::SchemaUpgrade report;
  bool ok = fw::db_upgrade(check, &report);
  fw::db_end_of_run(!ok || check);
  if (!ok) {
    return Fail("cannot upgrade the company database (nothing was changed): " + report.refusal);
  }
  for (auto& line : report.changes) std::cout << line << "\n";
  if (report.changes.empty()) {
    std::cout << "the company database is up to date\n";
  } else if (check) {
    std::cout << "(checked only: nothing was changed)\n";
  } else {
    std::cout << "the company database is upgraded\n";
  }
  return 0;
}

// password TABLE USER: the password is the first line of standard input, so
// it never stands in a command line or a process list; it is wiped after use.
int SetPassword(const std::vector<std::string>& args) {
  if (args.size() != 3) return Usage("password TABLE USER");
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const bool removing = line.empty();
  std::string error;
  const bool ok = fw::password_set(args[1].c_str(), args[2].c_str(), line.c_str(), &error);
  fw::password_wipe(line.data(), line.size());
  if (!ok) return Fail(error);
  std::cout << (removing ? "password removed for " : "password set for ") << args[2] << "\n";
  return 0;
}

int Run(std::vector<std::string> args) {
  std::string company;
  if (args.size() >= 2 && args[0] == "-C") {
    company = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return Usage("");
  std::string cmd = args[0];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (cmd == "--version") {
    std::cout << "tallyport-admin, framework libraries: screen " << fw::CSMSG_Version() << ", base "
              << fw::BRELM_Version() << ", globals " << fw::DEFS_Version() << ", tax "
              << fw::TAX_Version() << "\n";
    return 0;
  }

  if (cmd == "init") {
    if (args.size() < 2) return Usage("init needs a directory");
    fw::CompanyOptions options;
    const char* db = std::getenv("TALLYPORT_DB");
    options.db = db ? db : "";
    for (size_t i = 2; i < args.size(); ++i) {
      if (args[i] == "--demo") {
        options.demo = true;
      } else if (args[i] == "--master" && i + 1 < args.size()) {
        options.master = args[++i];
      } else if (args[i] == "--layout" && i + 1 < args.size()) {
        options.layout = args[++i];
      } else {
        return Usage("unknown option " + args[i]);
      }
    }
    std::string error;
    if (!fw::create_company(args[1], options, &error)) return Fail(error);
    std::cout << "created company " << args[1] << "\n";
    return 0;
  }

  if (cmd != "syskey" && cmd != "load" && cmd != "dump" && cmd != "tables" && cmd != "sql" &&
      cmd != "upgrade" && cmd != "password") {
    return Usage("unknown command " + cmd);
  }
  if (!company.empty()) fw::set_company_dir(company);
  std::string dir = fw::company_dir();
  if (!fw::is_company_dir(dir)) return Fail(dir + " is no company (no tallyport.conf)");
  if (!std::filesystem::exists(fw::definitions_dir() + "/sysdir.def")) {
    return Fail("no table definitions in " + fw::definitions_dir() +
                " (TALLYPORT_HOME must name the folder that holds resources/)");
  }

  std::string conflict;
  fw::company_engine(&conflict);
  if (!conflict.empty()) {
    std::cerr << "tallyport-admin: " << conflict << "\n";
    return 2;
  }
  int status = 0;
  std::string error;
  // A database that cannot be reached says why, in the engine's words.
  if (!fw::db_check_company(false, &error)) {
    fw::db_end_of_run(true);
    return Fail("cannot open the company database: " + error);
  }
  if (cmd == "upgrade") {
    bool check = args.size() == 2 && args[1] == "--check";
    if (args.size() > 2 || (args.size() == 2 && !check)) return Usage("upgrade [--check]");
    return Upgrade(check);
  }
  // Commands that only read change nothing, not even by an upgrade: they
  // read the database as it stands (upgrade --check says what it lacks).
  const bool reads_only =
      cmd == "dump" || cmd == "tables" || (cmd == "syskey" && args.size() > 1 && args[1] == "get");
  if (reads_only && fw::db_upgrade_pending()) {
    // Its tables would be read with layouts they do not have yet.
    fw::db_end_of_run(true);
    return Fail(
        "the company database is not up to date with this release, so it is not read (nothing "
        "was changed): tallyport-admin upgrade --check lists what an upgrade changes, "
        "tallyport-admin upgrade makes it");
  }
  if (!reads_only && !fw::db_upgrade_on_open(&error)) {
    std::string why =
        "the company database cannot be upgraded to this release (nothing was "
        "changed): " +
        error;
    if (cmd != "sql") {
      fw::db_end_of_run(true);
      return Fail(why);
    }
    std::cerr << "tallyport-admin: warning: " << why << "\n";
  }
  if (cmd == "syskey") {
    if (args.size() == 3 && args[1] == "get") {
      int notfound = 0;
      std::string v = fw::syskey(args[2].c_str(), 5, nullptr, &notfound);
      if (notfound) {
        status = Fail("no system key " + args[2]);
      } else {
        std::cout << v << "\n";
      }
    } else if (args.size() == 4 && args[1] == "set") {
      if (args[2].size() > static_cast<size_t>(fw::kSyskeyNameLength)) {
        status = Fail("a system key name has at most 12 characters");
      } else if (args[3].size() > static_cast<size_t>(fw::kSyskeyValueLength)) {
        status = Fail("a system key value has at most 31 characters");
      } else if (fw::syskey_write(args[2].c_str(), args[3].c_str()) < 0) {
        status = Fail("cannot write system key " + args[2]);
      }
    } else {
      status = Usage("syskey get NAME | syskey set NAME VALUE");
    }
  } else if (cmd == "load") {
    bool named = args.size() == 5 && args[3] == "--file";
    if (args.size() != 3 && !named) {
      status = Usage("load TABLE FILE.csv [--file NAME]");
    } else {
      int rows = 0;
      std::string file = named ? args[4] : "";
      if (!fw::load_csv(args[1], args[2], &rows, &error, file)) {
        status = Fail(args[2] + ": " + error + " (nothing loaded)");
      } else {
        std::cout << rows << " rows loaded into " << (named ? file : args[1]) << "\n";
      }
    }
  } else if (cmd == "dump") {
    if (args.size() != 2) {
      status = Usage("dump TABLE");
    } else if (!fw::dump_csv(args[1], std::cout, &error)) {
      status = Fail(error);
    }
  } else if (cmd == "tables") {
    if (!fw::list_tables(std::cout, &error)) status = Fail(error);
  } else if (cmd == "sql") {
    status = RunSql();
  } else if (cmd == "password") {
    status = SetPassword(args);
  } else {
    status = Usage("unknown command " + cmd);
  }
  fw::db_end_of_run(status != 0);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return Run(args);
}
