/*
 * Collects the values of report parameters from a form or the terminal and turns them into texts
 * of a fixed shape. param_screen() loads the defaults for the standard form and runs entry_loop(),
 * which binds each entry's value buffer to a field and repeats until the checks pass or the user
 * gives up. After acceptance param_normalise() rewrites the same buffers. param_value_check() is
 * the terminal route and calls neither the type checks nor param_normalise(). Message lookups
 * depend on the current application, so code that changes it brackets the change with saveapp()
 * and restapp().
 */
#include "reportlang/param_screen.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/dates.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "reportlang/compile_errors.h"
#include "reportlang/driver.h"

namespace tp::rsl {

namespace {

// The longest duration in seconds that param_check_duration() accepts; param_normalise() clamps
// integers to the same number.
constexpr long kDurationMax = 2147483646L;
constexpr const char* kModule = "rw";
constexpr const char* kApplication = "rw_parameters";
constexpr int kF1 = 1, kF2 = 2, kF6 = 6, kF9 = 9;

std::string msg(const char* id) { return fw::message_raw(id); }

// The message text of `id` in the parameter application.
std::string param_msg(const char* id) {
  // The application is switched only for the lookup, so this also works while a program's own form
  // has another application current.
  fw::saveapp();
  fw::setapp(kModule, kApplication, 10);
  std::string s = msg(id);
  fw::restapp();
  return s;
}

void pop(const char* id) {
  fw::saveapp();
  fw::setapp(kModule, kApplication, 10);
  fw::fpopmsg(id, nullptr);
  fw::restapp();
}

// Strips trailing blanks only: " ab  " becomes " ab", and an all-blank text becomes empty. Callers
// that care about leading blanks look for them separately.
std::string trimmed(const std::string& s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? "" : s.substr(0, e + 1);
}

// Numbers and letters as separate tokens, blanks between tokens.
std::vector<std::string> dur_tokens(const char* text) {
  // "2d3h" and "2 d 3 h" both give 2, d, 3, h. Signs and points count as non-digits, so "1.5h"
  // gives 1, ".", 5, h, which dur_parse() then refuses because "." is no unit.
  std::vector<std::string> out;
  std::string cur;
  int kind = 0;  // 1 digits, 2 other
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      kind = 0;
      continue;
    }
    int k = std::isdigit(c) ? 1 : 2;
    if (kind && k != kind && !cur.empty()) {
      out.push_back(cur);
      cur.clear();
    }
    cur += static_cast<char>(c);
    kind = k;
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// The unit (0 days .. 3 seconds) of a unit text, -1 when none.
int dur_unit(const std::string& word) {
  // These are message ids, not the words themselves, so the accepted spellings come from the
  // message texts. The comparison is exact, including case.
  static const char* const kIds[4][3] = {{"day_char", "day_word", "days_word"},
                                         {"hour_char", "hour_word", "hours_word"},
                                         {"minute_char", "minute_word", "minutes_word"},
                                         {"second_char", "second_word", "seconds_word"}};
  for (int u = 0; u < 4; ++u)
    for (const char* id : kIds[u])
      if (word == param_msg(id)) return u;
  return -1;
}

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Parses a duration: false when invalid; the parts given in *given.
bool dur_parse(const char* text, long parts[4], bool given[4], bool drop_unknown) {
  // Cleared before any return, because dur_seconds() and dur_canonical() ignore the result and
  // read the arrays even after a failure.
  for (int u = 0; u < 4; ++u) {
    parts[u] = 0;
    given[u] = false;
  }
  std::vector<std::string> t = dur_tokens(text);
  // A duration is one to four number and unit pairs, so an empty text or an odd number of tokens
  // is invalid. The order of the units is free.
  if (t.empty() || t.size() > 8 || t.size() % 2) return false;
  for (size_t i = 0; i < t.size(); i += 2) {
    if (!all_digits(t[i])) return false;
    int u = dur_unit(t[i + 1]);
    // The number goes with its unknown unit: with drop_unknown set, "2d5x3h" yields 2 days and 3
    // hours.
    if (u < 0) {
      if (drop_unknown) continue;
      return false;
    }
    // A unit may appear once. On "2d3d" the result is false, but the first 2 days stay in parts.
    if (given[u]) return false;
    given[u] = true;
    parts[u] = std::strtol(t[i].c_str(), nullptr, 10);
  }
  return true;
}

// Recognises a default that stands for the highest number: at least 30 characters, the first 30
// all nines. What follows them is not looked at.
bool is_max_number(const std::string& def) {
  if (def.size() < 30) return false;
  for (int i = 0; i < 30; ++i)
    if (def[static_cast<size_t>(i)] != '9') return false;
  return true;
}

// The string counterpart of is_max_number(): the first 30 characters must each be the high
// character or "~", in any mixture.
bool is_max_string(const std::string& def) {
  if (def.size() < 30) return false;
  char high = fw::GetHighCharVal();
  for (int i = 0; i < 30; ++i) {
    char c = def[static_cast<size_t>(i)];
    if (c != high && c != '~') return false;
  }
  return true;
}

void set_value(ParamEntry* e, const std::string& text) {
  // Cuts at 80 characters, which with the terminator fills value exactly.
  std::snprintf(e->value, sizeof e->value, "%.80s", text.c_str());
}

// The display form of a duration default: unit words become the unit
// characters, a blank after each unit.
std::string dur_display(const std::string& text) {
  std::vector<std::string> t = dur_tokens(text.c_str());
  if (t.size() > 8) return text;
  // The words recognised here are fixed, while the letters written come from the messages, the
  // same ones dur_unit() accepts. With the letters d and h, "2 days 3 hours" becomes "2d 3h".
  static const char* const kWords[4][3] = {{"d", "day", "days"},
                                           {"h", "hour", "hours"},
                                           {"m", "minute", "minutes"},
                                           {"s", "second", "seconds"}};
  static const char* const kChars[4] = {"day_char", "hour_char", "minute_char", "second_char"};
  std::string out;
  for (const std::string& tok : t) {
    std::string w = tok;
    bool unit = false;
    for (int u = 0; u < 4 && !unit; ++u)
      for (const char* word : kWords[u])
        if (tok == word) {
          w = param_msg(kChars[u]).substr(0, 1);
          unit = true;
          break;
        }
    // An unknown word keeps its spelling but is followed by a blank like a unit, so "5x3h" still
    // reads as two groups.
    if (!unit && !all_digits(tok)) unit = true;
    std::string next = out + w + (unit ? " " : "");
    // Stops at a whole token, before the text outgrows the 80 characters of an entry.
    if (next.size() > 80) break;
    out = next;
  }
  return trimmed(out);
}

// The check of an entry by its type letter.
int check_entry(ParamEntry* e) {
  // A check pops its own message when it fails. Strings and choices pass here; choices are held to
  // their list by allowed_ok().
  switch (e->type) {
    case 'I': return param_check_integer(e->value);
    case 'F': case 'M': return param_check_float(e->value);
    case 'D': return param_check_date(e->value);
    case 'T': return param_check_time(e->value);
    case 'E': return param_check_duration(e->value);
    default: return 1;
  }
}

bool allowed_ok(const ParamEntry& e) {
  // An entry without a list accepts any text. Otherwise the match is exact apart from trailing
  // blanks in the entry.
  if (e.allowed.empty()) return true;
  std::string v = trimmed(e.value);
  for (const std::string& a : e.allowed)
    if (a == v) return true;
  return false;
}

// F2: the allowed values of an entry as a menu; a chosen line is copied in.
void allowed_menu(ParamEntry* e) {
  if (e->allowed.empty()) return;
  fw::saveapp();
  fw::setapp(kModule, kApplication, 10);
  // If the help form does not open, the entry keeps its value and the application is restored.
  if (fw::openform("default_help") != 0) {
    fw::restapp();
    return;
  }
  std::string field = msg("help_array");
  int first = 1, last = 1;
  fw::arraylim("default_help", field.c_str(), &first, &last);
  int page = last - first + 1;
  size_t at = 0;
  // One buffer per visible row, declared outside the paging loop so that the pointers given to
  // usefield() stay valid during menu().
  std::vector<std::vector<char>> lines(static_cast<size_t>(page), std::vector<char>(81));
  for (;;) {
    int shown = 0;
    for (int i = 0; i < page; ++i) {
      size_t k = at + static_cast<size_t>(i);
      // A row shows at most 20 characters, but the choice below is copied from the allowed list
      // itself, so longer names are not cut to what is shown.
      std::snprintf(lines[static_cast<size_t>(i)].data(), 81, "%.20s",
                    k < e->allowed.size() ? e->allowed[k].c_str() : "");
      fw::usefield(i + 1, field.c_str(), first + i, lines[static_cast<size_t>(i)].data(), "S80");
      if (k < e->allowed.size()) ++shown;
    }
    fw::allowkey(kF1, kF9, kF6, 0);
    fw::fkeys(msg("fkeys_valids").c_str(), nullptr);
    fw::WRecordSourceLocation("MENU", __FILE__, __LINE__);
    int key = fw::menu(shown > 0 ? shown : 1, 1, 0);
    if (key == kF6) {
      // F6 pages forward and wraps. With 25 values and 10 rows the pages start at 0, 10, 20 and
      // then 0 again.
      at += static_cast<size_t>(page);
      if (at >= e->allowed.size()) at = 0;
      continue;
    }
    if (key == kF9) {
      // The field number counts from 1 within the page: row 3 of the page starting at 10 is value
      // 12. An empty row gives an index past the end and changes nothing.
      size_t k = at + static_cast<size_t>(fw::Getfieldnum() - 1);
      if (k < e->allowed.size()) set_value(e, e->allowed[k]);
    }
    break;
  }
  fw::allowkey(0);
  fw::closform("default_help");
  fw::restapp();
}

// Input over the entries on form `form` until accepted (0) or abandoned (1).
int entry_loop(const char* form, std::vector<ParamEntry>* recs, bool standard,
               const char* report_no, const char* batch_no) {
  std::vector<ParamEntry>& r = *recs;
  int count = static_cast<int>(r.size());
  std::string prompts = msg("prompt_array"), values = msg("value_array");
  int current = 1;
  std::vector<std::vector<char>> names(r.size());
  for (;;) {
    // Form and fields are bound again on each pass, since allowed_menu() may have opened and bound
    // its own form in between.
    fw::useform(form);
    for (int i = 0; i < count; ++i) {
      ParamEntry& e = r[static_cast<size_t>(i)];
      if (standard) {
        char p[21];
        std::snprintf(p, sizeof p, "%.20s", e.prompt.c_str());
        fw::putarray(form, prompts.c_str(), i + 1, p);
        // The entry's own buffer is bound, so typed text lands directly in the record. The vector
        // must not be resized while the loop runs.
        fw::usefield(i + 1, values.c_str(), i + 1, e.value, "S80");
      } else {
        std::string n = e.name;
        // The program's form names its fields without these prefixes: "_param_x" is bound as "x".
        // A name that consists of the prefix alone is kept.
        for (const char* prefix : {"_param_", "_hci_"})
          if (n.size() > std::strlen(prefix) && n.rfind(prefix, 0) == 0) n = n.substr(std::strlen(prefix));
        names[static_cast<size_t>(i)].assign(n.begin(), n.end());
        names[static_cast<size_t>(i)].push_back('\0');
        const char* pic = e.type == 'F' ? "N80." : e.type == 'I' ? "N80" : e.type == 'M' ? "M80." : "S80";
        fw::usefield(i + 1, names[static_cast<size_t>(i)].data(), 0, e.value, pic);
      }
    }
    if (!standard) {
      if (report_no) fw::putfield(form, msg("param_report_no").c_str(), report_no, nullptr);
      if (batch_no) fw::putfield(form, msg("param_batch_no").c_str(), batch_no, nullptr);
    }
    fw::setkeys(kF1, 1, 0, 0, kF2, 1, 0, 0, kF9, 2, 0, 0, 0);
    if (standard) fw::fkeys(msg("fkeys_parameters").c_str(), nullptr);
    else fw::fkeys(msg("f1").c_str(), msg("f2").c_str(), msg("f9").c_str(), nullptr);
    fw::WRecordSourceLocation("VALIDGET", __FILE__, __LINE__);
    int key = fw::enewget(0, count, current, 0, -1);
    fw::fkeys(nullptr);
    // Taken before allowed_menu() runs, as that uses the same field number for its menu rows.
    int at = fw::Getfieldnum();
    if (key == kF1) return 1;
    if (key == kF2) {
      if (at >= 1 && at <= count) allowed_menu(&r[static_cast<size_t>(at - 1)]);
      current = at >= 1 ? at : 1;
      continue;
    }
    // Accepted: every entry must pass its check and its allowed values.
    current = 0;
    for (int i = 0; i < count && !current; ++i) {
      ParamEntry& e = r[static_cast<size_t>(i)];
      if (!check_entry(&e)) {
        current = i + 1;
      } else if (!allowed_ok(e)) {
        pop("bad_value");
        current = i + 1;
      }
    }
    if (!current) return 0;
  }
}

}  // namespace

long dur_seconds(const char* text) {
  long parts[4];
  bool given[4];
  // The result is ignored: unknown units are skipped and a failure leaves the parts read so far.
  // "1d2h" gives 86400 + 7200 = 93600.
  dur_parse(text, parts, given, true);
  return parts[0] * 86400 + parts[1] * 3600 + parts[2] * 60 + parts[3];
}

int param_check_integer(char* text) {
  std::string t = trimmed(text);
  size_t b = t.find_first_not_of(' ');
  if (b != std::string::npos) t = t.substr(b);
  if (!t.empty() && t.back() == '.') {
    t.pop_back();
    // The buffer must hold 81 characters. It is rewritten only when a trailing point is dropped,
    // which also drops leading blanks: " 12." becomes "12".
    std::snprintf(text, 81, "%s", t.c_str());
  }
  if (t.empty()) return 1;
  // One sign is allowed but needs a digit after it, so "-" alone fails. Size is not checked here;
  // param_normalise() clamps it.
  size_t i = t[0] == '-' || t[0] == '+' ? 1 : 0;
  bool ok = i < t.size();
  for (; i < t.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) ok = false;
  if (!ok) pop("invalid_integer");
  return ok ? 1 : 0;
}

int param_check_float(const char* text) {
  std::string t = trimmed(text);
  if (t.find_first_not_of(' ') == std::string::npos) return 1;
  char* end = nullptr;
  std::strtod(t.c_str(), &end);
  // The number must use up the whole text: "1e5" passes, "1.5x" stops at the x and fails.
  bool ok = end && end != t.c_str() && *end == '\0';
  if (!ok) pop("invalid_float");
  return ok ? 1 : 0;
}

int param_check_date(const char* text) {
  std::string t = trimmed(text);
  if (t.empty()) return 1;
  char out[16];
  // Only the sign of the result matters here; the text written to out is discarded.
  if (fw::valdat(out, t.c_str()) < 0) {
    pop("invalid_date");
    return 0;
  }
  return 1;
}

int param_check_time(const char* text) {
  std::string t = trimmed(text);
  if (t.empty()) return 1;
  // The length is tested first, so positions 2 and 5 exist when they are read. Accepted shapes are
  // "hh:mm" and "hh:mm:ss".
  bool ok = (t.size() == 5 || t.size() == 8) && t[2] == ':' && (t.size() == 5 || t[5] == ':');
  for (size_t i = 0; ok && i < t.size(); ++i)
    if (i != 2 && i != 5 && !std::isdigit(static_cast<unsigned char>(t[i]))) ok = false;
  if (!ok) {
    pop("invalid_time");
    return 0;
  }
  int h = std::atoi(t.substr(0, 2).c_str()), m = std::atoi(t.substr(3, 2).c_str());
  int s = t.size() == 8 ? std::atoi(t.substr(6, 2).c_str()) : 0;
  // Only the first fault is reported: "25:70" gives the hours message.
  const char* bad = h > 23 ? "invalid_hours" : m > 59 ? "invalid_minutes" : s > 59 ? "invalid_seconds" : nullptr;
  if (bad) {
    pop(bad);
    return 0;
  }
  return 1;
}

int param_check_duration(const char* text) {
  long p[4];
  bool g[4];
  // Unknown units are an error here, unlike in dur_canonical(). A blank text also fails, although
  // the other checks accept one.
  if (!dur_parse(text, p, g, false)) {
    std::string d = param_msg("day_char"), h = param_msg("hour_char"), m = param_msg("minute_char"),
                s = param_msg("second_char");
    fw::saveapp();
    fw::setapp(kModule, kApplication, 10);
    fw::fpopmsg("invalid_duration", d.c_str(), h.c_str(), m.c_str(), s.c_str(), nullptr);
    fw::restapp();
    return 0;
  }
  long total = p[0] * 86400 + p[1] * 3600 + p[2] * 60 + p[3];
  const char* bad = nullptr;
  // A part must stay below the next larger unit that was given; the largest part is bound only by
  // the total. "30h" passes and "1d 24h" fails; "1h 90s" passes because 90 is below 3600, but "1h
  // 0m 90s" fails against the minutes.
  if (total > kDurationMax) bad = "duration_too_big";
  else if (g[0] && g[1] && p[1] >= 24) bad = "bad_days_and_hours";
  else if (g[0] && !g[1] && g[2] && p[2] >= 1440) bad = "bad_days_and_mins";
  else if (g[0] && !g[1] && !g[2] && g[3] && p[3] >= 86400) bad = "bad_days_and_secs";
  else if (g[1] && g[2] && p[2] >= 60) bad = "bad_hours_and_mins";
  else if (g[1] && !g[2] && g[3] && p[3] >= 3600) bad = "bad_hours_and_secs";
  else if (g[2] && g[3] && p[3] >= 60) bad = "bad_mins_and_secs";
  if (bad) {
    pop(bad);
    return 0;
  }
  return 1;
}

std::string dur_canonical(const char* text) {
  long p[4];
  bool g[4];
  dur_parse(text, p, g, true);
  // The letters are fixed rather than taken from the messages, and the order is always days to
  // seconds: "3h 2d" becomes "2d3h". A part given as zero is kept.
  static const char kUnits[] = "dhms";
  std::string out;
  for (int u = 0; u < 4; ++u)
    if (g[u]) out += std::to_string(p[u]) + kUnits[u];
  return out;
}

void param_normalise(std::vector<ParamEntry>* records) {
  for (ParamEntry& e : *records) {
    std::string v = trimmed(e.value);
    bool empty = v.find_first_not_of(' ') == std::string::npos;
    char buf[128];
    // The first switch rewrites entered values and restores highest-value defaults that were shown
    // blank. The second fills in what is still blank.
    switch (e.type) {
      case 'D': {
        if (empty) break;
        char out[16];
        int day = fw::valdat(out, v.c_str());
        fw::numdat(buf, day > 0 ? day : 0, "/224E   ");
        set_value(&e, trimmed(buf));
        break;
      }
      case 'E':
        if (!empty) set_value(&e, dur_canonical(v.c_str()));
        break;
      case 'F': case 'M': {
        // A blank entry over an all-nines default means the maximum, 1e36. Any other blank is left
        // for the second switch, which writes zero.
        double x = empty && is_max_number(e.def) ? 1e36 : std::strtod(v.c_str(), nullptr);
        if (empty && !is_max_number(e.def)) break;
        if (x > 1e36) x = 1e36;
        if (x < -1e36) x = -1e36;
        std::snprintf(buf, sizeof buf, "%f", x);
        set_value(&e, buf);
        break;
      }
      case 'I': {
        if (empty && !is_max_number(e.def)) break;
        double x = empty ? 2147483646.0 : std::strtod(v.c_str(), nullptr);
        // Clamped before the cast, so the result fits a 32-bit long too: "3000000000" becomes
        // 2147483646.
        if (x > 2147483646.0) x = 2147483646.0;
        if (x < -2147483646.0) x = -2147483646.0;
        std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(x));
        set_value(&e, buf);
        break;
      }
      case 'S':
        if (empty && is_max_string(e.def)) set_value(&e, fw::HighChar(80));
        break;
      default: break;
    }
    // Read again, because the first switch may have filled a blank value.
    v = trimmed(e.value);
    if (v.find_first_not_of(' ') != std::string::npos) continue;
    // Times and durations have no substitute here and stay blank.
    switch (e.type) {
      case 'C': case 'S': set_value(&e, std::string(80, ' ')); break;
      case 'D': set_value(&e, "1/1/1800"); break;
      case 'F': case 'M': std::snprintf(buf, sizeof buf, "%f", 0.0); set_value(&e, buf); break;
      case 'I': set_value(&e, "0"); break;
      default: break;
    }
  }
}

int param_screen(const char* module, const char* application, const char* form,
                 std::vector<ParamEntry>* records, const char* report_no, const char* batch_no) {
  if (records->empty()) return 0;
  // Without prompting, the defaults are normalised but the entry checks are not run.
  if (rsl_no_params()) {
    for (ParamEntry& e : *records) set_value(&e, e.def);
    param_normalise(records);
    return 0;
  }
  fw::saveapp();
  int result;
  if (form) {
    fw::setapp(module, application, 10);
    if (fw::openform(form) != 0) {
      if (!std::getenv("TESTING")) fw::fpopmsg("no_user_form", nullptr);
      fw::restapp();
      return 1;
    }
    result = entry_loop(form, records, false, report_no, batch_no);
    fw::closform(form);
  } else {
    fw::setapp(kModule, kApplication, 10);
    for (ParamEntry& e : *records) {
      // Defaults are shown in the form the checks accept: durations with the message unit letters,
      // and highest values as blanks, which param_normalise() turns back into the maximum.
      if (e.type == 'E') set_value(&e, dur_display(e.def));
      else if ((e.type == 'I' || e.type == 'F' || e.type == 'M') && is_max_number(e.def)) set_value(&e, "");
      else if (e.type == 'S' && is_max_string(e.def)) set_value(&e, "");
      else set_value(&e, e.def);
    }
    if (fw::openform("parameter_entry") != 0) {
      if (!std::getenv("TESTING")) fw::fpopmsg("no_default_form", nullptr);
      fw::restapp();
      return 1;
    }
    result = entry_loop("parameter_entry", records, true, report_no, batch_no);
    fw::closform("parameter_entry");
  }
  fw::setkeys(0);
  // Abandoned entries stay as typed; only accepted ones are rewritten.
  if (result == 0) param_normalise(records);
  fw::restapp();
  return result;
}

int param_value_check(std::vector<ParamEntry>* records) {
  for (ParamEntry& e : *records) {
    std::string answer;
    if (!rsl_no_params()) {
      std::printf("%s (%s) ", e.prompt.c_str(), e.def.c_str());
      std::fflush(stdout);
      // Starts empty, so end of input counts as an empty answer and takes the default.
      char line[128] = "";
      if (std::fgets(line, sizeof line, stdin)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        line[80] = '\0';
        answer = line;
      }
    }
    if (answer.empty()) answer = e.def;
    set_value(&e, answer);
    // Only choices are checked on this route; texts of other types are passed on as answered.
    if (e.type == 'C' && !allowed_ok(e))
      rsl_cerror("`%s' is not a valid value for parameter `%s'", trimmed(e.value).c_str(), e.name);
  }
  return 0;
}

}  // namespace tp::rsl
