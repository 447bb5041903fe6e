/*
 * Reads a print form's statement file into a FormSlotData and formats values for printing.
 * openformslotdata checks the names, builds the path and passes a fresh FormSlotData to load,
 * which splits each line into words and fills the line texts, subform owners and fields.
 * parse_picture is the shared reader of pictures: load uses it to refuse bad ones, and fmtfld
 * parses the picture text again when a value is formatted. The caller owns the returned data and
 * must hand it to pclosform.
 */
#include "framework/form_slots.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "framework/settings.h"
#include "framework/messages.h"
#include "framework/screen.h"

namespace fw {

namespace {

// A name that stays one path component.
bool plain_name(const std::string& s) {
  // Refusing a leading '.' rules out "." and "..", and '/' fails the character test below, so a
  // name cannot lead to another directory.
  if (s.empty() || s[0] == '.' || s.size() > 64) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
      return false;
  return true;
}

bool parse_int(const std::string& s, int low, int high, int* out) {
  // Six digits at most keep atoi within an int; signs and blanks fail the digit test. When only
  // the range check fails, *out already holds the refused number.
  if (s.empty() || s.size() > 6) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  *out = std::atoi(s.c_str());
  return *out >= low && *out <= high;
}

struct Picture {
  char kind = 'S';
  int width = 0;
  int decimals = 0;
  bool valid = false;
};

// Each early return leaves valid false, so callers must test it before using the rest. "-N8.2"
// skips the '-', then gives kind N, width 8 and decimals 2.
Picture parse_picture(const std::string& text) {
  Picture p;
  size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  if (i >= text.size()) return p;
  char k = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++])));
  if (!std::strchr("SULYDNTM", k)) return p;
  p.kind = k;
  size_t digits = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  if (i == digits || i - digits > 3) return p;
  p.width = std::atoi(text.substr(digits, i - digits).c_str());
  if (i < text.size() && text[i] == '.' && k == 'N') {
    size_t d = ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == d || i - d > 2) return p;
    p.decimals = std::atoi(text.substr(d, i - d).c_str());
  }
  // Leftover characters make a picture invalid: "S10x" stops at the x, and "S5.2" at the point,
  // since only N takes decimals.
  p.valid = i == text.size() && p.width > 0 && p.width <= kFormLineWidth;
  return p;
}

void lay_text(std::string* line, int column, const std::string& text) {
  // Columns count from 1, string positions from 0. Five characters at column 238 give at 237 and
  // end 240, so only the first three are laid.
  size_t at = static_cast<size_t>(column - 1);
  size_t end = std::min<size_t>(at + text.size(), kFormLineWidth);
  if (end <= at) return;
  // Blanks fill the gap up to the new text; where two texts overlap, the later statement
  // overwrites the earlier.
  if (line->size() < end) line->resize(end, ' ');
  line->replace(at, end - at, text.substr(0, end - at));
}

// Stops at the first bad statement and may leave `d` partly filled, so the caller must discard it
// on false.
bool load(const std::string& path, FormSlotData* d) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line, error;
  std::vector<std::string> w;
  int lineno = 0, highest = 0, last = 0;
  auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "print form %s line %d: %s\n", path.c_str(), lineno, what.c_str());
    return false;
  };
  while (std::getline(in, line)) {
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!form_words(line, &w, &error)) return fail(error);
    if (w.empty()) continue;
    const std::string& kw = w[0];
    if (kw == "subform") {
      int first = 0, to = 0;
      if (w.size() != 4 || !plain_name(w[1]) || !parse_int(w[2], 1, kFormLines, &first) ||
          !parse_int(w[3], first, kFormLines, &to))
        return fail("subform <name> <first> <last>");
      for (int l = first; l <= to; ++l) {
        std::string& owner = d->subform[static_cast<size_t>(l)];
        if (!owner.empty()) return fail("line " + std::to_string(l) + " is in subform " + owner);
        owner = w[1];
      }
      highest = std::max(highest, to);
    } else if (kw == "text") {
      FormFixed f;
      if (w.size() != 4 || !parse_int(w[1], 1, kFormLines, &f.line) ||
          !parse_int(w[2], 1, kFormLineWidth, &f.column))
        return fail("text <line> <col> \"text\"");
      f.text = w[3];
      lay_text(&d->text[static_cast<size_t>(f.line)], f.column, f.text);
      highest = std::max(highest, f.line);
      d->fixed.push_back(f);
    } else if (kw == "field") {
      FormFieldDef f;
      if (w.size() < 5 || !plain_name(w[1]) || !parse_int(w[2], 1, kFormLines, &f.line) ||
          !parse_int(w[3], 1, kFormLineWidth, &f.column))
        return fail("field <name> <line> <col> <picture> [attr=n] [noprint] [table ...]");
      Picture p = parse_picture(w[4]);
      if (!p.valid) return fail("bad picture " + w[4]);
      f.name = w[1];
      f.picture = w[4];
      f.type = p.kind;
      f.width = p.width;
      // Options start at the sixth word and run up to "table"; whatever follows that word is read
      // as table texts, not options.
      size_t i = 5;
      for (; i < w.size() && w[i] != "table"; ++i) {
        if (w[i] == "noprint") {
          f.printable = false;
        } else if (w[i].rfind("attr=", 0) == 0) {
          if (!parse_int(w[i].substr(5), 0, 99999, &f.attribute)) return fail("bad " + w[i]);
        } else {
          return fail("unknown option " + w[i]);
        }
      }
      if (i < w.size()) {
        // Counts the words after "table": with 9 words and "table" at index 5, 3 remain, which
        // cannot form pairs.
        if ((w.size() - i - 1) % 2 != 0 || w.size() - i - 1 == 0)
          return fail("table takes pairs of texts");
        // Only translated types keep their table; others skip it.
        if (f.type == 'T' || f.type == 'M')
          for (size_t j = i + 1; j + 1 < w.size(); j += 2)
            f.table.emplace_back(w[j].substr(0, 21), w[j + 1].substr(0, 21));
      }
      highest = std::max(highest, f.line);
      d->fields.push_back(f);
    } else if (kw == "last") {
      if (w.size() != 2 || !parse_int(w[1], 1, kFormLines, &last)) return fail("last <line>");
    } else {
      return fail("unknown statement " + kw);
    }
  }
  // Zero means no `last` statement was read, as parse_int accepts only 1 or more. A given `last`
  // wins even when it is below the highest line used.
  d->last_line = last > 0 ? last : highest;
  return true;
}

}  // namespace

FormSlotData* openformslotdata(const char* form) {
  std::string name = form ? form : "";
  std::string ledger = Get_module(), app = Get_application();
  // An empty ledger or application is allowed and just drops its directory from the path; an empty
  // or null form name is refused.
  if (!plain_name(name) || (!ledger.empty() && !plain_name(ledger)) ||
      (!app.empty() && !plain_name(app)))
    return nullptr;
  std::string path = home_dir() + "/resources/forms/";
  if (!ledger.empty()) path += ledger + "/";
  if (!app.empty()) path += app + "/";
  path += name + ".pform";
  auto* d = new FormSlotData;
  d->name = name;
  // One element more than there are lines lets a line number index directly; element 0 is unused.
  d->text.assign(kFormLines + 1, std::string());
  d->subform.assign(kFormLines + 1, std::string());
  if (!load(path, d)) {
    delete d;
    return nullptr;
  }
  return d;
}

void pclosform(FormSlotData* data) { delete data; }

std::string buildfmt(const FormFieldDef& field) { return field.picture.substr(0, 80); }

std::string yntran(const std::string& text) {
  if (text == "y" || text == "Y") return "Yes";
  if (text == "n" || text == "N") return "No";
  return text;
}

// A width of zero or less falls back to the picture's own, or to the text's length when the
// picture is invalid. "3.14159" with "N8.2" gives "3.14" behind four blanks.
std::string fmtfld(const std::string& text, const std::string& picture, int width) {
  Picture p = parse_picture(picture);
  if (width <= 0) width = p.valid ? p.width : static_cast<int>(text.size());
  std::string out;
  if (p.valid && p.kind == 'N') {
    std::string t = text;
    t.erase(0, t.find_first_not_of(' '));
    // For an all-blank text the line above erases everything; here npos + 1 wraps to 0, so the
    // text stays empty and prints as blanks.
    t.erase(t.find_last_not_of(' ') + 1);
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    // strtod must consume the whole text: "12a" is not a number and is kept as it stands, still
    // right-aligned.
    if (!t.empty() && end && *end == '\0') {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*f", p.decimals, v);
      out = buf;
    } else {
      out = t;
    }
    // A number that does not fit becomes asterisks, because cutting digits would show a wrong
    // value: 1234.5 with "N5.2" needs 7 characters and prints "*****".
    if (static_cast<int>(out.size()) > width) return std::string(static_cast<size_t>(width), '*');
    return std::string(static_cast<size_t>(width) - out.size(), ' ') + out;
  }
  out = text.substr(0, static_cast<size_t>(width));
  if (p.valid && p.kind == 'U')
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  out.resize(static_cast<size_t>(width), ' ');
  return out;
}

}  // namespace fw
