/*
 * Runs one report from the command line: options are read, the source is pushed on the input,
 * parsed, given its parameters, prepared and executed. The settings live in one per-thread record
 * that rsl_main and rsl_reset replace, and the small query functions expose it to the other units.
 * The error count is tested after the parameters and again after the access plans, so no statement
 * is executed once an error has been counted. The normal path ends in rsl_exit; only the help and
 * usage cases return to the caller.
 */
#include "reportlang/driver.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "framework/files.h"
#include "framework/messages.h"
#include "framework/report_defs.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "reportlang/access_plan.h"
#include "reportlang/actions.h"
#include "reportlang/builtins.h"
#include "reportlang/columns.h"
#include "reportlang/compile_errors.h"
#include "reportlang/convert.h"
#include "reportlang/dump.h"
#include "reportlang/exec.h"
#include "reportlang/output.h"
#include "reportlang/heap.h"
#include "reportlang/lexer.h"
#include "reportlang/money.h"
#include "reportlang/parser.h"
#include "reportlang/rfile.h"
#include "reportlang/rsl_messages.h"
#include "reportlang/report_blocks.h"
#include "reportlang/source_input.h"
#include "reportlang/sql_pass.h"
#include "reportlang/symtab.h"
#include "reportlang/syslog.h"
#include "reportlang/input.h"
#include "reportlang/table_desc.h"
#include "reportlang/tree.h"
#include "reportlang/types.h"
#include "reportlang/units.h"

namespace tp::rsl {

struct ReportBlock;

namespace {

struct RunSettings {
  bool screen_requested = false;
  bool enciphered = false;
  bool progress = false;
  bool no_params = false;
  bool warn_overflow = false;
  bool logging = true;
  std::string module = "rw";
  std::string application = "report_writer";
  std::string report;
  bool picture_override = false;
};

thread_local RunSettings t_run;

void rsl_onsignal(int) {
  // Ignoring further interrupts first keeps a second one from breaking into the clean-up.
  std::signal(SIGINT, SIG_IGN);
  rf_unlink_all_signal();
  static const char kText[] = "\nInterrupted ...\n";
  // write and _Exit may be used inside a signal handler, while stdio and exit may not. _Exit runs
  // no exit handlers, which is why rf_unlink_all_signal is called by hand above.
  ssize_t written = write(STDERR_FILENO, kText, sizeof kText - 1);
  (void)written;
  std::_Exit(1);
}

void rsl_init() {
  // Installed only with -s; without it SIGINT keeps the disposition it had.
  if (t_run.screen_requested) std::signal(SIGINT, rsl_onsignal);
  const char* home = fw::HomePath();
  std::error_code ec;
  // Unset, empty and not a directory all end with the same message. Passing an error code keeps
  // the directory test from throwing.
  if (!home || !*home || !std::filesystem::is_directory(home, ec))
    rsl_fatal(1, "environment variable %s - not set", "TALLYPORT_HOME");
  fw::setapp("rw", "report_writer", 0);
  // An empty -m argument falls back to the default module.
  if (t_run.module.empty()) t_run.module = "rw";
  if (t_run.screen_requested) {
    // Screen mode starts here and not while the options are read, so option errors are reported
    // with it still off.
    rsl_set_screen_mode(true);
    fw::blkscn();
    fw::header("2.10.1.1", "", "", "");
  }
}

// The value of the option at argv[*i], which takes the next argument.
const char* option_value(int argc, char** argv, int* i) {
  if (*i + 1 >= argc) rsl_fatal(1, "option %s requires a value", argv[*i]);
  // Moves the caller's index onto the value, so that the option loop continues after it: with -m
  // at 1 the value is taken from 2 and the loop goes on at 3.
  return argv[++*i];
}

}  // namespace

bool rsl_picture_override() { return t_run.picture_override; }
bool rsl_progress_on() { return t_run.progress; }
// This and the next two point into t_run's strings, so the pointers do not outlive the next
// assignment of t_run.
const char* rsl_report_name() { return t_run.report.c_str(); }
const char* rsl_run_module() { return t_run.module.c_str(); }
const char* rsl_run_application() { return t_run.application.c_str(); }
bool rsl_warn_overflow() { return t_run.warn_overflow; }
bool rsl_no_params() { return t_run.no_params; }

void rsl_usage(const char* name, std::FILE* out) {
  std::fprintf(out, "usage: %s [options] reportname [parameter=value...]\n", name ? name : "rsl");
  static const char* const kLines[] = {
      "Options are:",
      "-h\t\tprints this message",
      "-x\t\tencrypted source",
      "-p\t\tprogress reporting",
      "-n\t\tno parameters (use defaults)",
      "-w\t\twarn about string overflow",
      "-s\t\tscreen handling",
      "-b\t\tbackground",
      "-c\t\tsyntax check only",
      "-e 'program'\tprogram on argument line",
      "-l\t\tsuppress logging",
      "-m module\tmodule name",
      "-a application\tapplication name",
      "-i blockfile\tblock file holding source",
  };
  for (const char* line : kLines) std::fprintf(out, "%s\n", line);
}

int rsl_main(int argc, char** argv) {
  // Step 1: the picture override from the system keys.
  int notfound = 0;
  const char* override_value = fw::syskey("RWOVERRIDE", 1, nullptr, &notfound);
  t_run = RunSettings{};
  // Must follow the reset of t_run, which would wipe it. The override is on only when the key
  // exists and is exactly "YES".
  t_run.picture_override = !notfound && std::strcmp(override_value, "YES") == 0;
  rsl_set_screen_mode(false);

  // Step 2: options.
  bool background = false, check_only = false, program_text = false;
  const char* block_file = nullptr;
  int i = 1;
  // A lone "-" ends the options, because it is the report name for standard input. Only the letter
  // after the dash selects the option, so flags cannot be joined: "-ps" acts as -p.
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    switch (argv[i][1]) {
      case 'a': t_run.application = option_value(argc, argv, &i); break;
      case 'b': background = true; break;
      case 'c': check_only = true; break;
      case 'd': rsl_debug_flags(argv[i] + 2); break;
      case 'e': {
        if (program_text) rsl_fatal(1, "only one -e option allowed");
        const char* text = option_value(argc, argv, &i);
        program_text = true;
        // The text becomes the input at once, so a report name given as well is refused further
        // down.
        inp_push_string(text, "<argument>");
        break;
      }
      case 'h': rsl_usage(); return 0;
      case 'i': block_file = option_value(argc, argv, &i); break;
      case 'l': t_run.logging = false; break;
      case 'm': t_run.module = option_value(argc, argv, &i); break;
      case 'n': t_run.no_params = true; break;
      case 'p': t_run.progress = true; break;
      case 's': t_run.screen_requested = true; break;
      case 'w': t_run.warn_overflow = true; break;
      case 'x': t_run.enciphered = true; break;
      default: rsl_fatal(1, "unknown option %s", argv[i]);
    }
  }
  // Step 3: the report name.
  if (i < argc && !std::strchr(argv[i], '=')) {
    // An argument containing '=' is the first parameter and not a report name, so -e 'text' a=1
    // passes with a=1 as the first parameter.
    if (program_text) rsl_fatal(1, "cannot give reportname and -e option together");
    t_run.report = argv[i++];
  } else if (!program_text) {
    rsl_usage();
    return 0;
  }
  int first_param = i;
  // Step 4.
  if (background && t_run.progress) rsl_fatal(1, "cannot have progress reports in the background");
  // Steps 5-6.
  rsl_init();
  inp_add_dir(".");
  // Step 7: the source.
  if (!t_run.report.empty()) {
    if (block_file) {
      ReportBlock* block = block_open(block_file, t_run.report.c_str(), true, t_run.enciphered);
      if (!block)
        rsl_fatal(1, "cannot open report block file \"%s-%s\"", block_file, t_run.report.c_str());
      inp_push_block(block, t_run.report.c_str());
    } else if (t_run.report != "-") {
      FILE* f = fw::topen(t_run.report.c_str(), "r");
      std::error_code ec;
      // Opening a directory for reading can succeed on Unix, so it is closed and treated as a file
      // that could not be opened.
      if (f && std::filesystem::is_directory(t_run.report, ec)) {
        std::fclose(f);
        f = nullptr;
      }
      if (!f) rsl_fatal(1, "cannot open report file \"%s\"", t_run.report.c_str());
      inp_push_file(f, t_run.report.c_str());
    } else {
      if (rsl_screen_mode()) rsl_fatal(1, "cannot take input from stdin with -s option set");
      inp_push_file(stdin, "<stdin>");
    }
  }
  // Step 8.
  heap_run_init();
  // Step 9.
  if (!rsl_parse()) rsl_exit(1);
  // Steps 10-11: program parameters.
  set_program_params(argc - first_param, argv + first_param);
  // Comes before the error count is tested, so that the test covers the whole of parsing and
  // parameter handling.
  params_check();
  // Step 12.
  Program program = rsl_take_program();
  // The dump precedes the error test, so a program with counted errors can still be printed.
  if (rsl_debug('P')) rsl_dump_program(program);
  if (rsl_error_count() > 0) {
    std::printf("** %d error(s) in all\n", rsl_error_count());
    rsl_exit(1);
  }
  // Step 13.
  if (background) bg_refuse(0);
  // Step 14: the storage of every variable.
  var_init_all();
  if (rsl_debug('S')) rsl_dump_symbols();
  // Step 15: the output side; a run that ends early closes what it opened.
  ou_init();
  // Registered only after ou_init, so that exits before this point do not reset an output side
  // that was never set up.
  rsl_on_exit(output_reset);
  // Step 16.
  if (std::getenv("RWNEWTRN")) transout_drop(program.outputs);
  // Step 17: report-definition printing.
  if (fw::DB_PRINTING()) {
    std::string id = t_run.report + "_" + t_run.application;
    // The id is the report name, "_" and the application, cut to 36 characters: a 30-character
    // report name leaves room for five characters of the application.
    rsl_set_report_id(id.substr(0, 36).c_str());
    fw::report_definitions().SetIsRSLReport();
    rdef_output_prepare(program);
  }
  // Step 18: compile the inputs (outer-join checks and access plans).
  checkouter(&program);
  // Step 19: the checks before the run may have counted errors.
  if (rsl_error_count() > 0) {
    // Only errors counted since the first test can lead here. With -c the run stops just after
    // this, so a syntax check also covers the access plans.
    std::printf("** %d error(s) in all\n", rsl_error_count());
    rsl_exit(1);
  }
  // Step 20.
  if (check_only) rsl_exit(0);
  // Steps 21-24: run the program (the system log, the output side and
  // progress reports come with their own units).
  if (t_run.logging) start_log(t_run.report.c_str());
  rsl_progress("Execution", "start");
  rsl_exec(program.statements, -1);
  // Follows the last statement and precedes the "done" report and the closing log entry, so both
  // are made after the output has been finished.
  ou_finish();
  rsl_progress("Execution", "done");
  if (t_run.logging) end_log(t_run.report.c_str());
  rsl_exit(0);
}

// Returns the compiler and run-time units to their starting state, so that rsl_main can be called
// again in the same process.
void rsl_reset() {
  source_input_reset();
  lexer_reset();
  actions_reset();
  parameters_reset();
  symtab_reset();
  table_desc_reset();
  tree_reset();
  types_reset();
  // Frees the compiler's memory blocks, after the symbol table, tree and types have been reset.
  compile_errors_reset();
  exec_reset();
  output_reset();
  input_reset();
  access_plan_reset();
  sql_pass_reset();
  money_reset();
  units_reset();
  columns_reset();
  convert_reset();
  rf_closeall();
  parser_stack_settings_reset();
  rsl_set_screen_mode(false);
  rsl_set_current_line(0);
  // Drops the strings behind rsl_report_name and its neighbours; pointers obtained from them are
  // invalid from here on.
  t_run = RunSettings{};
}

}  // namespace tp::rsl
