/*
 * Keeps run-wide state for the maintenance screens and converts codes and dates between their
 * stored and displayed forms. One validation context is loaded on first need and shared by its
 * accessors, so an option or message set by one caller is seen by the next. Segment lengths are
 * likewise parsed once and kept until the reset. The hyphenation routines take their structure
 * from the caller instead, as text walked token by token or as an array of widths.
 */
#include "maintenance/app_utils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/code_structure.h"
#include "foundation/general_helpers.h"
#include "foundation/nl_validation.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "nominal/nl_services.h"
#include "table/handles.h"

namespace tp {

namespace {

// The module's validation context and whether it is loaded.
nl_valid_ctx g_ctx;
bool g_ctx_loaded = false;

// The segment lengths of one code-structure key, parsed on first use.
struct StructureKey {
  const char* name;
  int lengths[kCodeSegments];
  bool parsed;
};
StructureKey g_acstr{"NLACSTR", {}, false};
StructureKey g_ccstr{"NLCCSTR", {}, false};
StructureKey g_codestr{"NLCODESTR", {}, false};

int g_new_record_notice = 0;
int g_int_cell = 0;

// Where codestr_token goes on.
const char* g_token_pos = nullptr;

// The longest structure text and the work text of a hyphenated code.
constexpr int kStructureText = 31;
constexpr int kHyphenWork = 50;
// The longest code code_structure_check takes (hyphens included).
constexpr size_t kCheckedCodeMax = 16;

// The key is read once and the result cached, so a later change to the system key shows only after
// app_utils_reset. The range check comes after parsing, so even an index out of range triggers the
// first read.
int SegmentLength(StructureKey& key, int n) {
  if (!key.parsed) {
    nl_codestr_parse(syskey_val(key.name, "00"), key.lengths);
    key.parsed = true;
  }
  if (n < 0 || n >= kCodeSegments) return 0;
  return key.lengths[n];
}

void TrimRight(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

void LoadContext() {
  int sysdir = AOpen("sysdir.m", nullptr, fw::kOpenRead, nullptr, 0, 0);
  nl_files_open(sysdir, &g_ctx, 1);
  if (sysdir >= 0) fw::dbi_close(sysdir);
  // Set whether or not "sysdir.m" could be opened, so a failed open is not retried until operation
  // 1 or 2, or the reset.
  g_ctx_loaded = true;
}

}  // namespace

nl_valid_ctx* nl_ctx(int operation) {
  switch (operation) {
    case 1:
      // The old tables are closed first because loading fills the same context object again.
      if (g_ctx_loaded) nl_files_close(&g_ctx);
      LoadContext();
      return &g_ctx;
    case 2:
      if (g_ctx_loaded) nl_files_close(&g_ctx);
      g_ctx_loaded = false;
      return nullptr;
    default:
      if (!g_ctx_loaded) LoadContext();
      return &g_ctx;
  }
}

nl_valid_ctx* nl_ctx_reset_options() {
  nl_valid_ctx* ctx = nl_ctx(3);
  ctx->short_codes = 0;
  ctx->direct_only = -1;
  ctx->no_create = syskey_yes("NLAUTO", "00") ? 0 : -1;
  ctx->popups = 0;
  return ctx;
}

// Even reading an option goes through operation 3, so it loads the context if nothing has done so
// yet.
int nl_ctx_option() { return nl_ctx(3)->popups; }

int nl_ctx_option_swap(int value) {
  nl_valid_ctx* ctx = nl_ctx(3);
  const int old = ctx->popups;
  ctx->popups = value;
  return old;
}

const char* nl_ctx_message() { return nl_ctx(3)->message; }

void nl_ctx_set_message(const char* text) {
  nl_valid_ctx* ctx = nl_ctx(3);
  std::snprintf(ctx->message, sizeof ctx->message, "%.99s", text ? text : "");
}

int nl_ctx_cc_length() { return nl_ctx(3)->cc_length; }
int nl_ctx_acc_length() { return nl_ctx(3)->acc_length; }

int nl_acstr_len(int n) { return SegmentLength(g_acstr, n); }
int nl_ccstr_len(int n) { return SegmentLength(g_ccstr, n); }
int nl_codestr_key(int n) { return SegmentLength(g_codestr, n); }

void app_utils_reset() {
  // Clearing the flags is enough: the old lengths stay in place but are parsed over before they
  // are next returned.
  g_acstr.parsed = g_ccstr.parsed = g_codestr.parsed = false;
  if (g_ctx_loaded) nl_files_close(&g_ctx);
  g_ctx_loaded = false;
  g_new_record_notice = 0;
  g_int_cell = 0;
  g_token_pos = nullptr;
}

int nl_account_ensure(const char* code, char* field) {
  nl_valid_ctx* ctx = nl_ctx(3);
  return nl_account_get_or_create(code, ctx->cc_length, ctx->acc_length, ctx->code_widths,
                                  ctx->nl_dir.c_str(), field);
}

void new_record_notice(int operation) {
  // The flag makes repeated requests harmless, since a screen hook runs only when the state really
  // changes.
  if (operation == 1 && !g_new_record_notice) {
    show_new_record_2();
    g_new_record_notice = 1;
  } else if (operation == 2 && g_new_record_notice) {
    show_new_record();
    g_new_record_notice = 0;
  }
}

void new_record_notice_set(int* cell, int value) {
  *cell = value;
  new_record_notice(value == -1 ? 1 : 2);
}

int app_int_cell(int operation, int value) {
  if (operation == 4) g_int_cell = value;
  return g_int_cell;
}

int app_int_cell_get() { return g_int_cell; }

const char* date_yymmdd_to_text(const char* yymmdd) {
  static char text[9];
  // Six blanks of padding keep the offsets 2 and 4 inside the string for short or null input.
  // "240131" becomes "31/01/24"; null gives blanks around the two slashes.
  const std::string s = std::string(yymmdd ? yymmdd : "") + "      ";
  std::snprintf(text, sizeof text, "%2.2s/%2.2s/%2.2s", s.c_str() + 4, s.c_str() + 2, s.c_str());
  return text;
}

const char* date_text_to_yymmdd(const char* text) {
  static char yymmdd[7];
  // Reads by position and never looks at the separators: "31/01/24" takes offsets 6, 3 and 0 and
  // gives "240131".
  const std::string s = std::string(text ? text : "") + "        ";
  std::snprintf(yymmdd, sizeof yymmdd, "%2.2s%2.2s%2.2s", s.c_str() + 6, s.c_str() + 3,
                s.c_str());
  return yymmdd;
}

void results_window(void* argument, ResultsRoutine routine) {
  fw::openform("results");
  // Shown as it stands when no routine is given.
  int value = 0;
  if (routine) routine(&value, argument);
  fw::AccessScreen(fw::kAccessInt, "results", nullptr, 1, "result", 1, 10, &value, 0, 0);
  fw::newput(1);
  fw::allowkey(fw::kKeyAbandon, 0);
  fw::fkeys(fw::fmsg("f1_continue", nullptr), nullptr);
  fw::WRecordSourceLocation("GETKEY", "V4gen/utils", 590);
  fw::getkey(0);
  fw::closform("results");
  fw::allowkey(0);
}

int codestr_token(const char* text, int restart) {
  if (restart) g_token_pos = text;
  if (g_token_pos == nullptr || *g_token_pos == '\0' || *g_token_pos == ' ') return 0;
  const char* hyphen = std::strchr(g_token_pos, '-');
  std::string token;
  if (hyphen != nullptr) {
    token.assign(g_token_pos, static_cast<size_t>(hyphen - g_token_pos));
    // Steps over the hyphen, so "4-3-3" yields 4, 3, 3 and then 0. An empty segment also yields 0,
    // which a caller looping on positive lengths takes as the end.
    g_token_pos = hyphen + 1;
  } else {
    token = g_token_pos;
    g_token_pos += token.size();
  }
  if (token.size() > 31) token.resize(31);
  return std::atoi(token.c_str());
}

void code_strip_hyphens(char* code) {
  char* out = code;
  for (const char* in = code; *in; ++in) {
    if (*in != '-' && *in != ' ') *out++ = *in;
  }
  *out = '\0';
}

// With widths 4, 3, 3 the code "1234567890" becomes "1234-567-890"; with only 4, 3 it becomes
// "1234-567" and the result is 1. The text is built apart from `output` and copied last, which is
// why both may be the same buffer.
int code_hyphenate(char* output, char* code, const void* lengths, char kind) {
  code_strip_hyphens(code);
  TrimRight(code);
  std::string work;
  char structure[kStructureText + 1] = {};
  const int* widths = static_cast<const int*>(lengths);
  int length;
  int used = 1;
  if (kind == 'S') {
    // The token position points into this local copy, so a token walk begun elsewhere cannot be
    // continued after this call; it has to restart.
    std::snprintf(structure, sizeof structure, "%s", static_cast<const char*>(lengths));
    TrimRight(structure);
    length = codestr_token(structure, 1);
  } else {
    length = widths[0];
  }
  const size_t total = std::strlen(code);
  size_t pos = 0;
  while (length > 0 && pos < total) {
    const size_t take = std::min(static_cast<size_t>(length), total - pos);
    work.append(code + pos, take);
    work += '-';
    pos += take;
    // Stops before `widths[used]` would read past the last segment of a full array.
    if (used >= kCodeSegments) break;
    length = kind == 'S' ? codestr_token(structure, 0) : widths[used];
    ++used;
  }
  const int dropped = pos < total ? 1 : 0;
  // Each segment was given a hyphen after it, so the last one is taken off here.
  if (!work.empty()) work.pop_back();
  while (!work.empty() && work.back() == ' ') work.pop_back();
  if (work.size() >= static_cast<size_t>(kHyphenWork)) work.resize(kHyphenWork - 1);
  std::memcpy(output, work.c_str(), work.size() + 1);
  return dropped;
}

void code_insert_hyphens(const int* lengths, char* output, const char* plain) {
  // Copies first: `output` may be the buffer `plain` was taken from.
  const std::string source = plain;
  int used = 0;
  int boundary = lengths[used++];
  char* out = output;
  for (size_t i = 0; i < source.size(); ++i) {
    // Widths 4, 3, 3 put boundaries at 4, 7 and 10; a ten-character code ends at index 9, so no
    // hyphen trails. Once a width of 0 is reached the boundary stays behind `i` and no more
    // hyphens are added.
    if (static_cast<int>(i) == boundary && i > 0) {
      *out++ = '-';
      boundary += used < kCodeSegments ? lengths[used++] : 0;
    }
    *out++ = source[i];
  }
  *out = '\0';
}

int code_structure_check(char* code, const int* lengths) {
  std::string text = code;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // Measured with the hyphens still in, and before anything is written, so a refused code stays
  // untouched.
  if (text.size() > kCheckedCodeMax) return -1;
  std::string plain;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '-') continue;
    if (!std::isdigit(u) && !((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) && c != '!' &&
        c != '*' && c != '?') {
      return -1;
    }
    plain += c;
  }
  const int size = static_cast<int>(plain.size());
  int total = 0;
  int used = 0;
  while (used < kCodeSegments && lengths[used] >= 1) {
    total += lengths[used++];
    // With widths 4, 3, 3 a seven-character code matches after the second segment and returns 2.
    // Ten characters match only at the last segment, fail the "longer structure" test and return 0
    // below. Five characters match no boundary and are refused.
    if (total == size && used < kCodeSegments && lengths[used] >= 1) {
      code_insert_hyphens(lengths, code, plain.c_str());
      return used;
    }
  }
  if (total != size) return -1;
  code_insert_hyphens(lengths, code, plain.c_str());
  return 0;
}

namespace {
char g_fa_kind[2] = {' ', '\0'};
}  // namespace

void fa_kind_remember(char* kind) {
  if (kind == nullptr) return;
  // Only the first character counts; an empty string is treated like a blank and gets filled in.
  if (kind[0] != '\0' && kind[0] != ' ') {
    g_fa_kind[0] = kind[0];
    return;
  }
  kind[0] = g_fa_kind[0];
  kind[1] = '\0';
}

}  // namespace tp
