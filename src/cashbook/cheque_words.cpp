/*
 * Writes an amount in words onto the line fields of a cheque form, guided by a language file of
 * number records. cheque_words checks the file, measures the form's lines, loads the records
 * unless that language is already in memory, and splits the amount into integer and decimals.
 * WriteValue then breaks the integer down recursively, record by record, and Append places each
 * word on the current line or a later one. A fault in the file or a lack of room turns the lines
 * into asterisks and stops further writing. The loaded records, special texts and line widths are
 * shared module state, so calls must not overlap.
 */
#include "cashbook/cheque_words.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/base_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/run_state.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// The most characters written to a line, whatever the form allows. Asterisks puts a NUL at this
// index, so kChequeLineSize must be larger.
constexpr int kLineWidth = 100;
constexpr int kSpecialTexts = 5;
constexpr int kCheqlanTable = 1025;
constexpr int kReadSlot = 1;
constexpr int kKeyChoose = 9;
// Deeper than any number a language file can describe needs: a file whose
// records never reduce the value is stopped here instead of recursing on.
constexpr int kMaxDepth = 64;

// Byte layout of a language-file row.
constexpr int kRecNo = 0;
constexpr int kMultiplier = 8;
constexpr int kQtyOp1 = 10;
constexpr int kQtyOp2 = 12;
constexpr int kQtyLimit1 = 14;
constexpr int kQtyLimit2 = 22;
constexpr int kDivOffset = 30;
constexpr int kWord = 38;
constexpr int kConOp1 = 89;
constexpr int kConOp2 = 91;
constexpr int kConLimit1 = 93;
constexpr int kConLimit2 = 101;
constexpr int kRemOffset = 109;
constexpr int kConnector = 117;
constexpr int kNumberWidth = 8;
constexpr int kTextWidth = 50;

// One comparison from a record; a blank or NUL operator means that the condition is not there.
struct Condition {
  char op = ' ';
  long limit = 0;
};

// One step in breaking a value down. A multiplier record counts how often number - div_offset goes
// into the value; each record then covers number - rem_offset and leaves the rest to another
// record. The `quantity` conditions tell when the count is left unwritten, the `connector`
// conditions when the connecting text is written.
struct NumberRecord {
  long number = 0;
  bool multiplier = false;
  Condition quantity[2];
  Condition connector[2];
  long div_offset = 0;
  long rem_offset = 0;
  std::string word;
  std::string connector_text;
};

// Module state, one set for the run (ForgetRunState).
std::vector<NumberRecord> g_records;  // sorted by number, equal numbers in the order read
// Names the language whose records are in memory; another language makes cheque_words load again.
std::string g_loaded_language;
bool g_loaded = false;
// By index: the name after the decimals, the same for a value of 1, the separator, the name after
// the integer, the same for a value of 1.
std::string g_special[kSpecialTexts];
int g_special_count = 0;
// The width of each line on the form, 0 for a line it lacks; g_last_line is the index of the last
// line found, or -1.
int g_width[kChequeLines] = {};
int g_last_line = -1;
std::string g_current_language;
bool g_inside_decimals = false;
bool g_notice_shown = false;
std::string g_notice_language;

// The writing state of one call.
struct Writer {
  char (*lines)[kChequeLineSize] = nullptr;
  // Index of the line being filled; it only moves forward.
  int current = 0;
  bool failed = false;  // the file could not write the amount: lines are asterisks
};

std::string RTrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// A field that fills its width has no NUL, so the length is bounded by `width`.
std::string Field(const char* row, int offset, int width) {
  return RTrim(std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width))));
}

// A numeric field: a decimal integer from its first character; a field
// beginning with a blank counts as 0.
long Number(const char* row, int offset) {
  if (row[offset] == ' ' || row[offset] == '\0') return 0;
  std::string s = Field(row, offset, kNumberWidth);
  return std::strtol(s.c_str(), nullptr, 10);
}

// Trailing blanks removed, then a leading and a trailing "." each stand for a
// blank.
std::string Dotted(std::string s) {
  s = RTrim(std::move(s));
  if (!s.empty() && s.back() == '.') s.back() = ' ';
  if (!s.empty() && s.front() == '.') s.front() = ' ';
  return s;
}

bool Holds(const Condition& c, long value) {
  switch (c.op) {
    case '<':
      return value < c.limit;
    case '=':
      return value == c.limit;
    case '>':
      return value > c.limit;
    case 'X':
    case 'x':
      return value != c.limit;
    default:
      return false;
  }
}

// Two conditions together: met when at least one is present and every
// present one holds.
bool Met(const Condition (&c)[2], long value) {
  bool any = false;
  for (const Condition& one : c) {
    if (one.op == ' ' || one.op == '\0') continue;
    any = true;
    if (!Holds(one, value)) return false;
  }
  return any;
}

// strchr also finds the terminating NUL, so an empty first byte has to be ruled out separately.
bool IsSpecial(char c) { return std::strchr("WwDdSs", c) != nullptr && c != '\0'; }

// The language code as it names a file; empty when it may not name one.
std::string FileCode(const std::string& language) {
  const std::string code = language.substr(0, 4);
  if (code.empty()) return "";
  // Letters and digits only, so that a code cannot bring a path separator or dot into the file
  // name.
  for (char c : code) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return "";
  }
  return code;
}

std::string LanguagePath(const std::string& code) {
  char file[16];
  // The code is cut to four characters and not padded: "ENG" gives "ENGlang.m".
  std::snprintf(file, sizeof file, "%-.4s%6s", code.c_str(), "lang.m");
  std::string dir = fw::Get_mdpath();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + file;
}

void Asterisks(char (*lines)[kChequeLineSize], int from, int to) {
  for (int i = from; i <= to && i < kChequeLines; ++i) {
    std::memset(lines[i], '*', kLineWidth);
    lines[i][kLineWidth] = '\0';
  }
}

// A language file that cannot write the amount: logged once per call, the
// lines become asterisks.
void FileFault(Writer* w, const std::string& why) {
  if (w->failed) return;
  w->failed = true;
  std::string entry = "Language file " + g_loaded_language + "lang.m: " + why;
  fw::printlog(entry.c_str(), nullptr);
  Asterisks(w->lines, 0, kChequeLines - 1);
}

// Replaces the records and special texts with those of the file at `path`. Special texts are kept
// as they stand in the row; cheque_words turns their dots into blanks afterwards.
void LoadFile(const std::string& code, const std::string& path) {
  int h = fw::dbi_genopen(path.c_str(), "chqlang", fw::kOpenRead);
  if (h < 0) fw::aborterr(fw::fmsg("no_file", path.c_str(), nullptr));
  g_records.clear();
  for (auto& s : g_special) s.clear();
  g_special_count = 0;
  char row[kChqlangRowLength + 1];
  char key[kNumberWidth + 1] = "";
  int mode = 4;  // first
  while (fw::dbi_read(h, mode, key, 1, 0, row, kChqlangRowLength)) {
    // Later reads go on from the row just read; with the mode left at 4 the loop would read the
    // first row forever.
    mode = 2;
    row[kChqlangRowLength] = '\0';
    if (IsSpecial(row[0])) {
      // Only the first five special texts have a place.
      if (g_special_count < kSpecialTexts) {
        g_special[g_special_count++] = std::string(row + kWord, strnlen(row + kWord, kTextWidth));
      }
      continue;
    }
    NumberRecord r;
    r.number = std::strtol(Field(row, kRecNo, kNumberWidth).c_str(), nullptr, 10);
    r.multiplier = row[kMultiplier] == 'Y';
    r.quantity[0] = {row[kQtyOp1], Number(row, kQtyLimit1)};
    r.quantity[1] = {row[kQtyOp2], Number(row, kQtyLimit2)};
    r.div_offset = Number(row, kDivOffset);
    r.word = Field(row, kWord, kTextWidth);
    r.connector[0] = {row[kConOp1], Number(row, kConLimit1)};
    r.connector[1] = {row[kConOp2], Number(row, kConLimit2)};
    r.rem_offset = Number(row, kRemOffset);
    r.connector_text = Field(row, kConnector, kTextWidth);
    // upper_bound puts a record behind those of equal number, so RecordFor finds the one read
    // first.
    auto at = std::upper_bound(g_records.begin(), g_records.end(), r.number,
                               [](long n, const NumberRecord& rec) { return n < rec.number; });
    try {
      g_records.insert(at, std::move(r));
    } catch (const std::bad_alloc&) {
      // A half-loaded table must not serve a later call, so it is emptied and marked as not loaded
      // before the error is raised.
      g_records.clear();
      g_records.shrink_to_fit();
      fw::dbi_close(h);
      g_loaded = false;
      fw::aborterr(fw::fmsg("cannot_allocate", nullptr));
    }
  }
  fw::dbi_close(h);
  g_loaded_language = code;
  g_loaded = true;
}

// The record for value v: the one whose number equals it, else the one
// before; past the end, the last. Null below the smallest number.
const NumberRecord* RecordFor(long v) {
  const NumberRecord* before = nullptr;
  for (const NumberRecord& r : g_records) {
    if (r.number == v) return &r;
    // With records 20 and 30, a value of 23 gives record 20.
    if (r.number > v) return before;
    before = &r;
  }
  return before;
}

void SystemOutput(const std::string& word, const Writer& w) {
  int ch = fw::sysopen();
  if (ch < 0) return;
  char text[512];
  std::snprintf(text, sizeof text,
                "aword:    %-50s\t\t\t\t\t\t\nendlimit: %-10d\t\t\t\t\t\t\ncurr:     %-10d\n",
                word.c_str(), g_last_line, w.current);
  fw::print_text(ch, text);
  for (int i = 0; i <= g_last_line; ++i) {
    std::snprintf(text, sizeof text,
                  "limits:   %-10d\t\t\t\t\t              \ntext:     %-70s\n\n\n", g_width[i],
                  w.lines[i]);
    fw::print_text(ch, text);
  }
  fw::sysclose(ch);
}

// Appends one word (a word, connector, name or the decimals) to the lines.
void Append(Writer* w, const std::string& word) {
  if (w->failed) return;
  const int len = static_cast<int>(word.size());
  // Null once the current line has moved past the last one on the form.
  char* line = w->current <= g_last_line ? w->lines[w->current] : nullptr;
  const int room = line ? g_width[w->current] - static_cast<int>(std::strlen(line)) : 0;
  if (line && len <= room) {
    size_t used = std::strlen(line);
    // Where both sides bring a blank, one is dropped so that a single blank joins the words.
    if (used > 0 && line[used - 1] == ' ' && !word.empty() && word[0] == ' ') line[--used] = '\0';
    std::snprintf(line + used, static_cast<size_t>(kChequeLineSize) - used, "%s", word.c_str());
  } else if (line && len > 0 && word.back() == ' ' && len - 1 <= room) {
    size_t used = std::strlen(line);
    std::snprintf(line + used, static_cast<size_t>(kChequeLineSize) - used, "%.*s", len - 1,
                  word.c_str());
    ++w->current;
  } else {
    int target = -1;
    // Words are not split: the search passes over lines too narrow for the whole word, which stay
    // empty.
    for (int j = w->current + 1; j <= g_last_line; ++j) {
      if (g_width[j] >= len) {
        target = j;
        break;
      }
    }
    if (target >= 0) {
      std::snprintf(w->lines[target], kChequeLineSize, "%s", word.c_str());
      w->current = target;
    } else {
      fw::printlog("Text will not fit in field", nullptr);
      // Printed before the asterisks go in, while the lines still show what had been placed.
      SystemOutput(word, *w);
      Asterisks(w->lines, 0, g_last_line);
      // The lines are full: no later word may replace one of them.
      w->failed = true;
      return;
    }
  }
  // A line must not begin with a blank, which a connector or the decimals may bring. Moving
  // strlen(l) bytes from l + 1 takes the NUL along.
  if (w->current <= g_last_line && w->lines[w->current][0] == ' ') {
    char* l = w->lines[w->current];
    std::memmove(l, l + 1, std::strlen(l));
  }
}

long DecimalsValue(const std::string& decimals) {
  // The first character is the separator, so ".05" gives 5; an empty text or a lone separator
  // gives 0.
  return decimals.size() > 1 ? std::strtol(decimals.c_str() + 1, nullptr, 10) : 0;
}

void WriteValue(Writer* w, long v, bool top, const std::string& decimals, int depth);

void WriteDecimals(Writer* w, long v, const std::string& decimals_text, int depth) {
  // Changes go to a copy, because the choice of name at the end needs the text with its separator
  // still in front.
  std::string decimals = decimals_text;
  const char separator = g_special[2].empty() ? ' ' : g_special[2][0];
  if (fw::syskey("CHEQDPTEXT", 1) == std::string("YES")) {
    // The decimals go through the same records as the integer; the flag and `top` = false keep
    // WriteValue from adding the names and decimals a second time.
    g_inside_decimals = true;
    WriteValue(w, DecimalsValue(decimals), false, decimals, depth + 1);
  } else {
    // ".50" becomes " 50", which sets the figures apart from the name before them.
    if (!decimals.empty() && decimals[0] == separator) decimals[0] = ' ';
    int missing = 0;
    const std::string layout = fw::syskey("CHEQLAYOUT", 1, nullptr, &missing);
    // A missing CHEQLAYOUT key counts as "YES".
    if (layout == "YES" || missing) {
      std::string id =
          "separator_" + (g_current_language.empty() ? std::string("LOC") : g_current_language);
      // The catalogue keeps no leading blank, so a leading or trailing dot
      // stands for a blank here as in the language files.
      std::string text = RTrim(fw::message_raw(id.c_str()).substr(0, 10));
      // An empty text, or one beginning with "%", puts nothing before the decimals.
      if (text.empty() || text[0] != '%') decimals = Dotted(text) + decimals;
    }
    Append(w, decimals);
  }
  (void)v;
  Append(w, DecimalsValue(decimals_text) == 1 ? g_special[1] : g_special[0]);
  g_inside_decimals = false;
}

// Writes `v` in words, calling itself for the count and for the rest. With a multiplier record 100
// without offsets or conditions, 345 gives the count 3, written first, then the record's word,
// then the rest 45. `top` is true only for the whole integer, which is followed by its name and
// the decimals.
void WriteValue(Writer* w, long v, bool top, const std::string& decimals, int depth) {
  if (w->failed) return;
  if (g_records.empty()) fw::aborterr(fw::fmsg("no_records_in_lang", nullptr));
  if (depth > kMaxDepth) return FileFault(w, "the records do not reduce " + std::to_string(v));
  const NumberRecord* r = RecordFor(v);
  if (!r) return FileFault(w, "no record for " + std::to_string(v));
  if (r->multiplier) {
    // The offset lets a record start above its unit: number 2000 with offset 1000 serves values
    // from 2000 on but divides by 1000, so 5300 gives the count 5.
    const long d = r->number - r->div_offset;
    if (d <= 0) return FileFault(w, "multiplier " + std::to_string(r->number) + " divides by 0");
    const long q = v / d;
    // A met condition leaves the count out: with "= 1", a value of 145 at record 100 starts with
    // the record's word alone.
    if (!Met(r->quantity, q)) {
      // A divisor of 1 gives back the value itself, and the recursion would not end.
      if (q >= v) return FileFault(w, "multiplier " + std::to_string(r->number) + " loops");
      WriteValue(w, q, false, decimals, depth + 1);
    }
    // Leaves the remainder plus the record's number once, so the rest is worked out as for a plain
    // record: 345 - 300 + 100 = 145, and 145 - 100 leaves 45.
    v = v - d * q + r->number;
  }
  Append(w, Dotted(r->word));
  // A record 70 with offset 10 covers only 60, so 75 leaves 15 to be written by another record.
  const long rest = v - (r->number - r->rem_offset);
  if (Met(r->connector, rest)) Append(w, Dotted(r->connector_text));
  if (rest != 0) {
    // A rest as large as the value would find the same record again.
    if (rest >= v) return FileFault(w, "record " + std::to_string(r->number) + " loops");
    WriteValue(w, rest, false, decimals, depth + 1);
  }
  // The integer's name has to come after all its words and before the decimals, so only the
  // outermost call writes them.
  if (top && !g_inside_decimals) {
    Append(w, v == 1 ? g_special[4] : g_special[3]);
    WriteDecimals(w, v, decimals, depth);
  }
}

// The language file and the notice belong to the run: the next run may be
// another company's, with its own language files.
void ForgetRunState() {
  g_records.clear();
  g_loaded_language.clear();
  g_loaded = false;
  for (auto& s : g_special) s.clear();
  g_special_count = 0;
  for (int& w : g_width) w = 0;
  g_last_line = -1;
  g_current_language.clear();
  g_inside_decimals = false;
  g_notice_shown = false;
  g_notice_language.clear();
}
// Being at namespace scope, this hands the function over once, when the program starts.
const fw::RunStateReset kForgetRunState(&ForgetRunState);

}  // namespace

// Drops the loaded file and the memory of the notice, so that the next cheque_words reads its file
// anew. The widths and the current language may stay, as cheque_words sets them before it uses
// them.
void cheque_words_reset() {
  g_records.clear();
  g_loaded = false;
  g_loaded_language.clear();
  for (auto& s : g_special) s.clear();
  g_special_count = 0;
  g_notice_shown = false;
  g_notice_language.clear();
  g_inside_decimals = false;
}

// Returns 1 when the lines were written, asterisks included, and 0 when the form has no line
// field. `amount` is changed in its buffer: outer blanks go and its decimal point becomes the
// language's separator.
int cheque_words(char lines[][kChequeLineSize], const char* language, char* amount,
                 const char* form, int first_line) {
  for (int i = 0; i < kChequeLines; ++i) lines[i][0] = '\0';
  std::string code = RTrim(language ? language : "");
  if (code.empty()) code = "LOC";
  g_current_language = code;

  // A code that may not name a file is a missing language file.
  const std::string file_code = FileCode(code);
  const std::string path = LanguagePath(file_code.empty() ? code.substr(0, 4) : file_code);
  if (file_code.empty() || fw::dbi_exists(path.c_str()) != 1) {
    std::string entry = "Missing language file:  " + path;
    fw::printlog(entry.c_str(), nullptr);
    Asterisks(lines, 0, kChequeLines - 1);
    return 1;
  }
  // Looks for a first row at each call, even when the records are already in memory, so a file
  // emptied in the meantime is noticed.
  int h = fw::dbi_genopen(path.c_str(), "chqlang", fw::kOpenRead);
  if (h < 0) {
    std::string entry = "Missing language file:  " + path;
    fw::printlog(entry.c_str(), nullptr);
    Asterisks(lines, 0, kChequeLines - 1);
    return 1;
  }
  char row[kChqlangRowLength + 1];
  char key[kNumberWidth + 1] = "";
  const bool empty = !fw::dbi_read(h, 4, key, 1, 0, row, kChqlangRowLength);
  fw::dbi_close(h);
  if (empty) {
    std::string entry = "Empty language file:  " + path;
    fw::printlog(entry.c_str(), nullptr);
    Asterisks(lines, 0, kChequeLines - 1);
    // The user sees the notice once until another language's file is found empty; the log gets an
    // entry every time.
    if (!g_notice_shown || g_notice_language != code) {
      std::string file = path.substr(path.find_last_of('/') + 1);
      fw::fpopmsg("empty_language_file", file.c_str(), code.c_str(), nullptr);
    }
    g_notice_shown = true;
    g_notice_language = code;
    return 1;
  }

  const bool india = fw::syskey("LEGALPAPER", 1) == std::string("INDIA");
  // With LEGALPAPER "INDIA" the words may start on a later line; a `first_line` of 0 counts as 1.
  // Earlier lines stay empty.
  const int first = india ? std::clamp(first_line, 1, kChequeLines) : 1;
  g_last_line = -1;
  for (int n = 0; n < kChequeLines; ++n) g_width[n] = 0;
  for (int n = first; n <= kChequeLines; ++n) {
    char field[16];
    std::snprintf(field, sizeof field, "%4.4s%d", "line", n);
    int width = 0;
    if (fw::fieldenq(form, nullptr, field, &width) == 1) {
      // A line missing between two others keeps width 0, while g_last_line still moves on to the
      // later one.
      g_width[n - 1] = std::min(width, kLineWidth);
      g_last_line = n - 1;
    }
  }
  if (g_last_line < 0) return 0;

  if (!g_loaded || g_loaded_language != code) {
    LoadFile(code, path);
    // Done only right after a load: a second pass would strip the trailing blank that the first
    // put in place of a dot.
    for (auto& s : g_special) s = Dotted(s);
  }

  Writer w;
  w.lines = lines;
  w.current = first - 1;

  // The separator character: the first non-blank character of special text 3.
  std::string& sep = g_special[2];
  if (size_t nb = sep.find_first_not_of(' '); nb != std::string::npos) sep = sep.substr(nb, 1);
  const char separator = sep.empty() ? ' ' : sep[0];

  std::string text = amount ? amount : "";
  size_t b = text.find_first_not_of(' ');
  size_t e = text.find_last_not_of(' ');
  text = b == std::string::npos ? "" : text.substr(b, e - b + 1);
  // Reading stops at the first character that is no digit, and the sign is dropped: "-1234.50"
  // gives 1234.
  const long integer = std::labs(std::strtol(text.c_str(), nullptr, 10));
  std::string decimals;
  // The first character other than a digit or minus is taken as the decimal point, so the amount
  // must come without thousands separators: "1,234.50" would be read as 1. `decimals` keeps the
  // separator in front and holds at most ten characters.
  if (size_t p = text.find_first_not_of("-0123456789"); p != std::string::npos) {
    text[p] = separator;
    decimals = text.substr(p, 10);
  }
  // The text was only trimmed or changed in place, so it is no longer than what the buffer held.
  if (amount) std::memcpy(amount, text.c_str(), text.size() + 1);

  g_inside_decimals = false;
  WriteValue(&w, integer, true, decimals, 0);
  g_inside_decimals = false;
  return 1;
}

// The result lies in one static buffer that the next call overwrites; a blank or null code gives
// "".
const char* cheque_lang_desc(const char* code) {
  static char buffer[41];
  std::string c = RTrim(code ? code : "");
  if (c.empty()) {
    buffer[0] = '\0';
    return buffer;
  }
  // Only the first three characters of the code choose the message.
  std::string id = "cheque_lang_desc_" + c.substr(0, 3);
  while (!id.empty() && id.back() == ' ') id.pop_back();
  std::snprintf(buffer, sizeof buffer, "%.40s", fw::fmsg(id.c_str(), nullptr));
  return buffer;
}

namespace {
// The code in the row may have no NUL after its four bytes, so it is copied before it is used as a
// string.
const char* DescColumn(const char* row) { return cheque_lang_desc(std::string(row, 4).c_str()); }
}  // namespace

// Lets the user pick a cheque language from a list that starts at `code`. Returns 1 with `code`
// and `row` filled from the chosen row, or 0 with `code` unchanged.
int cheque_lang_browse(char* code, char* row) {
  char browse_row[kCheqlanRowLength] = {};
  fw::BrFormat(1, col_caption("cheque_lang"), 'S', 3, 0, browse_row);
  fw::BrFormat(2, col_caption("description"), 'S', 40, 0, browse_row + 4);
  // The second column shows the text DescColumn makes from the code, not the bytes behind it in
  // the row.
  fw::brfmtfld(2, DescColumn);
  char key[5];
  std::snprintf(key, sizeof key, "%-4.4s", code ? code : "");
  int pressed = fw::browse(2, file_handle(kCheqlanTable, kReadSlot), key, 4, 1, browse_row,
                           kCheqlanRowLength);
  if (pressed != kKeyChoose) return 0;
  char read_key[5];
  std::snprintf(read_key, sizeof read_key, "%.4s", browse_row);
  file_select_ext(kCheqlanTable, -1, 0);
  // The chosen row is read again by its key, so `row` receives it from the table, not from the
  // browse's buffer.
  if (file_readx(kCheqlanTable, kReadSlot, -1, 'D', 1, read_key, 0, row, nullptr, 0,
                 kCheqlanRowLength, 0) != 1) {
    *fw::Getfnkey() = 1;
    *fw::Getgotkey() = 1;
    return 0;
  }
  // `code` needs room for four characters and a NUL.
  std::snprintf(code, 5, "%.4s", row);
  return 1;
}

}  // namespace tp
