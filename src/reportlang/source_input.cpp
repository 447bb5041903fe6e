/*
 * Feeds the compiler characters from a stack of inputs and keeps a position for each. The push
 * functions wrap a file, a block or a text and hand it to one common push, which enforces the
 * limits and gives the input its number in the file-name table. Reading takes from the top of the
 * stack; when an input runs out it is popped and reading goes on in the one below, so an include
 * clause just has to push its file. The state is per thread and lasts until source_input_reset.
 */
#include "reportlang/source_input.h"

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/files.h"
#include "reportlang/report_blocks.h"
#include "reportlang/rsl_messages.h"
#include "reportlang/tree.h"

namespace tp::rsl {


namespace {

// Counts the pushes since the last reset, not the inputs now open: a file included twice takes two
// names.
constexpr int kMaxNames = 100;
constexpr int kMaxDepth = 7;
constexpr int kMaxIncludeName = 399;

enum InputKind { kFile = 0, kBlock = 1, kText = 2 };

struct Input {
  int kind;
  FILE* file = nullptr;
  ReportBlock* block = nullptr;
  std::string text;
  size_t text_at = 0;
  // A character given back by inp_ungetc. The empty mark is -2 because -1 already means end of
  // input.
  int pending = -2;  // -2: none
  SrcPos pos{};
  SrcPos at_newline{};
};

// The input stack; the current input is the last.
thread_local std::vector<std::unique_ptr<Input>> t_stack;
thread_local int t_depth = 0;
// Grows until the reset: positions hold an index into it, which has to stay valid after the input
// is popped.
thread_local std::vector<const char*> t_names;
thread_local SrcPos t_end_pos{};
thread_local std::vector<std::string> t_dirs;  // most recent first
thread_local bool t_flags[128];

// Ends the run with a fatal error that names where the source was read.
[[noreturn]] __attribute__((format(printf, 1, 2))) void input_fatal(const char* format, ...) {
  std::string where = pos_text(src_pos());
  va_list args;
  va_start(args, format);
  rsl_vmessage(1, "fatal error", where.c_str(), format, args);
  va_end(args);
  rsl_exit(1);
}

Input* top() { return t_stack.empty() ? nullptr : t_stack.back().get(); }

// Takes over the input. An open file is closed by hand on the error paths, since destroying an
// Input does not close its FILE.
void push(std::unique_ptr<Input> in, const char* name) {
  if (static_cast<int>(t_names.size()) >= kMaxNames) {
    if (in->file && in->file != stdin) std::fclose(in->file);
    input_fatal("too many `include' files used");
  }
  if (in->kind != kText && t_depth + 1 > kMaxDepth) {
    if (in->file && in->file != stdin) std::fclose(in->file);
    input_fatal("`include' files nested too deeply (limit: %d)", kMaxDepth + 1);
  }
  if (in->kind != kText) ++t_depth;
  in->pos.line = 1;
  in->pos.col = 0;
  in->pos.file = static_cast<uint16_t>(t_names.size());
  in->at_newline = in->pos;
  t_names.push_back(rsl_intern(name ? name : ""));
  t_stack.push_back(std::move(in));
}

// Whether `path` (resolved, links followed) lies inside directory `dir`.
bool inside(const std::filesystem::path& path, const std::string& dir) {
  std::error_code ec;
  auto base = std::filesystem::weakly_canonical(dir.empty() ? "." : dir, ec);
  if (ec) return false;
  auto full = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  // Compares whole path components, not characters: /r/inc holds /r/inc/a but not /r/include/a.
  auto b = base.begin(), f = full.begin();
  for (; b != base.end(); ++b, ++f) {
    if (b->empty()) continue;  // trailing separator of the base
    if (f == full.end() || *b != *f) return false;
  }
  return true;
}

}  // namespace

void inp_push_file(FILE* file, const char* name) {
  auto in = std::make_unique<Input>();
  in->kind = kFile;
  in->file = file;
  push(std::move(in), name);
}

void inp_push_block(ReportBlock* block, const char* name) {
  auto in = std::make_unique<Input>();
  in->kind = kBlock;
  in->block = block;
  push(std::move(in), name);
}

void inp_push_string(const char* text, const char* name) {
  auto in = std::make_unique<Input>();
  in->kind = kText;
  in->text = text ? text : "";
  push(std::move(in), name);
}

int inp_getc() {
  for (;;) {
    Input* in = top();
    if (!in) return -1;
    int c;
    if (in->pending != -2) {
      c = in->pending;
      in->pending = -2;
    } else if (in->kind == kText) {
      // The cast to unsigned char keeps a byte such as 0xFF from being taken for -1, the end mark.
      c = in->text_at < in->text.size() && in->text[in->text_at] != '\0'
              ? static_cast<unsigned char>(in->text[in->text_at++])
              : -1;
    } else if (in->kind == kBlock) {
      c = block_getc(in->block);
    } else {
      c = std::fgetc(in->file);
    }
    if (c == '\n') {
      in->at_newline = in->pos;
      ++in->pos.line;
      in->pos.col = 0;
      return c;
    }
    if (c != -1) {
      ++in->pos.col;
      return c;
    }
    // End of this input: its end is placed on its last line (a final
    // newline does not open a line of its own).
    if (in->pos.line >= 2 && in->pos.col == 0) in->pos = in->at_newline;
    SrcPos end = in->pos;
    if (!inp_pop()) {
      t_end_pos = end;
      return -1;
    }
  }
}

void inp_ungetc(int c) {
  Input* in = top();
  if (c == -1 || !in) return;
  // There is room for one character: a second call before the next read replaces the first. It
  // goes to the top input, which is still the one it came from, because inp_getc pops an input
  // only on the read that runs past its end.
  in->pending = c;
  if (c == '\n') {
    in->pos = in->at_newline;
  } else if (in->pos.col > 0) {
    --in->pos.col;
  }
}

bool inp_pop() {
  if (t_stack.empty()) return false;
  std::unique_ptr<Input> in = std::move(t_stack.back());
  t_stack.pop_back();
  if (in->kind == kFile) {
    if (in->file && in->file != stdin) std::fclose(in->file);
  } else if (in->kind == kBlock) {
    block_close(in->block);
  }
  if (in->kind != kText && t_depth > 0) --t_depth;
  if (t_stack.empty()) t_end_pos = in->pos;
  return !t_stack.empty();
}

SrcPos src_input_pos() { return t_stack.empty() ? t_end_pos : t_stack.back()->pos; }

const char* src_file_name(int n) {
  if (n < 0 || n >= static_cast<int>(t_names.size())) return "?";
  return t_names[n];
}

void inp_include() {
  int c = inp_getc();
  while (c == ' ' || c == '\t') c = inp_getc();
  if (c != '"' && c != '<') input_fatal("`include' requires \"filename\" or <filename>");
  int close = c == '"' ? '"' : '>';
  std::string name;
  for (;;) {
    c = inp_getc();
    // A backslash takes the next character as it is, so an escaped closing delimiter becomes part
    // of the name; a newline or the end of input is refused even then.
    if (c == '\\') c = inp_getc();
    else if (c == close) break;
    if (c == '\n' || c == -1) input_fatal("missing closing delimiter in `include'");
    if (static_cast<int>(name.size()) >= kMaxIncludeName)
      input_fatal("`include' name beginning \"%.20s\" is too long", name.c_str());
    name += static_cast<char>(c);
  }
  // The quoted form searches the whole list, the angle-bracket form leaves out its first entry.
  // With the directories src and lib, a quoted x tries src/x, then lib/x; in angle brackets it
  // tries lib/x alone.
  size_t first = close == '"' ? 0 : 1;
  for (size_t i = first; i < t_dirs.size(); ++i) {
    const std::string& dir = t_dirs[i];
    std::string path = (name[0] != '/' && !dir.empty()) ? dir + "/" + name : name;
    // An include file stays inside its include directory: a path that leaves
    // it (through "..", a link or an absolute name) is not opened.
    if (!inside(path, dir)) continue;
    std::error_code ec;
    // A directory of that name is passed over, so that a later entry can still supply the file.
    if (std::filesystem::is_directory(path, ec)) continue;
    FILE* f = fw::topen(path.c_str(), "r");
    if (f) {
      // The rest of the including line is read after the included file has ended.
      inp_push_file(f, path.c_str());
      return;
    }
  }
  input_fatal("cannot open include file \"%s\"", name.c_str());
}

void inp_add_dir(const char* name) { t_dirs.insert(t_dirs.begin(), name ? name : ""); }

void rsl_debug_flags(const char* letters) {
  static const struct {
    char letter;
    const char* message;
  } kLetters[] = {
      {'A', "astar debugging on\n"},      {'D', "data debugging on\n"},
      {'E', "exit debugging on\n"},       {'F', "form debugging on\n"},
      {'H', "heap debugging on\n"},       {'M', "memory debugging on\n"},
      {'O', "output debugging on\n"},     {'P', "program tree debugging on\n"},
      {'Q', "SQL debugging on\n"},        {'S', "symbol table debugging on\n"},
      {'T', "template debugging on\n"},   {'U', "unit debugging on\n"},
      {'Y', "yacc debugging on\n"},       {'e', "evaluator debugging on\n"},
      {'m', "money debugging on\n"},      {'p', "parameter debugging on\n"},
      {'s', "sort debugging on\n"},       {'t', "translator debugging on\n"},
  };
  for (const char* p = letters; p && *p; ++p) {
    bool known = false;
    for (const auto& l : kLetters) {
      if (l.letter == *p) {
        t_flags[static_cast<unsigned char>(*p)] = true;
        std::fputs(l.message, stderr);
        known = true;
        break;
      }
    }
    if (!known) std::fprintf(stderr, "unknown debug option %c\n", *p);
  }
}

bool rsl_debug(char letter) {
  auto i = static_cast<unsigned char>(letter);
  return i < 128 && t_flags[i];
}

void source_input_reset() {
  while (!t_stack.empty()) inp_pop();
  t_depth = 0;
  t_names.clear();
  // Cleared after the loop, because popping the last input sets this position again.
  t_end_pos = SrcPos{};
  t_dirs.clear();
  for (bool& f : t_flags) f = false;
}

}  // namespace tp::rsl
