/*
 * Models a text screen as one session object holding the open forms, their shown values, the
 * numbered field declarations and the keys that end input. An input call resolves the declarations
 * against the open forms, copies the callers' buffers onto them, renders a fresh image, has the
 * driver read an event, checks the entry and stores it in both buffer and form. Forms must be open
 * and fields declared before input starts, and the declared buffers must stay valid throughout.
 * When no driver is available, input calls answer with the abandon key, up to a limit that ends
 * the program.
 */
#include "framework/screen.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/run_state.h"
#include "framework/screen_driver.h"
#include "framework/settings.h"

namespace fw {

namespace {

// Inputs asked after the scripted entries ran out (or with nobody to ask)
// before the program is taken to loop and is ended.
constexpr int kMaxInputsAfterEnd = 100;

constexpr int kMessageRow = 21;
constexpr int kLegendRow = 22;

// ---- Pictures ----

struct Picture {
  char kind = 'S';  // S text, U upper, L y/n lower, Y y/n upper, D date, N number
  int width = 0;
  int decimals = 0;
  bool protect = false;  // shown, never entered
  bool valid = false;
};

// Reads an optional '-', a letter, a width and, for N, optional decimals: "-n8.2" gives a
// protected number of width 8 with 2 decimals. Each early return hands back a partly filled
// picture with valid still false, so callers test valid before using the rest.
Picture parse_picture(const std::string& text) {
  Picture p;
  size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    p.protect = true;
    ++i;
  }
  if (i >= text.size()) return p;
  char k = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++])));
  if (!std::strchr("SULYDN", k)) return p;
  p.kind = k;
  size_t digits = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  if (i == digits) return p;
  p.width = std::atoi(text.substr(digits, i - digits).c_str());
  // Decimals belong to N alone; "S10.2" stops at the dot here and then fails the end-of-text test
  // below.
  if (i < text.size() && text[i] == '.' && k == 'N') {
    size_t d = ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == d) return p;
    p.decimals = std::atoi(text.substr(d, i - d).c_str());
  }
  if (i != text.size() || p.width <= 0) return p;
  // The two widths match the two date layouts; valid_date compares the length of an entry with
  // this width.
  if (k == 'D' && p.width != 8 && p.width != 10) return p;
  p.valid = true;
  return p;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// A date text dd/mm/yy (width 8) or dd/mm/yyyy (width 10) that names a real day.
// A date entry: exactly dd/mm/yy (width 8) or dd/mm/yyyy (width 10), valid
// by the framework's own date check.
bool valid_date(const std::string& t, int width) {
  // The length is tested first, so that positions 2 and 5 exist when they are looked at.
  if (static_cast<int>(t.size()) != width || t[2] != '/' || t[5] != '/') return false;
  for (int i = 0; i < width; ++i) {
    if (i == 2 || i == 5) continue;
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  }
  return datchk(t.c_str()) > 0;
}

// The width counts every character, sign and point included, so "-12.50" needs width 6 and 2
// decimals. "5." passes even with no decimals, and "-" or "." alone fails because at least one
// digit is required.
bool valid_number(const std::string& s, int width, int decimals) {
  if (static_cast<int>(s.size()) > width) return false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  int digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    int places = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++places;
    if (places > decimals) return false;
    digits += places;
  }
  return i == s.size() && digits > 0;
}

// Checks an entry against its picture. On success *out is the text to store.
bool check_entry(const Picture& p, const std::string& entry, std::string* out, std::string* error) {
  // Text kinds keep their blanks; the other kinds are trimmed first and take a blank entry as an
  // empty text. *out changes only on success and *error only on failure.
  switch (p.kind) {
    case 'U':
    case 'S':
      if (static_cast<int>(entry.size()) > p.width) {
        *error = ui_text("scr_too_long", "Too long: at most") + " " + std::to_string(p.width) +
                 " " + ui_text("scr_characters", "characters");
        return false;
      }
      *out = entry;
      if (p.kind == 'U') {
        for (char& c : *out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      return true;
    case 'L':
    case 'Y': {
      std::string t = trim(entry);
      if (t.empty()) {
        out->clear();
        return true;
      }
      // Either case is accepted and the picture decides what is stored: "Y" under L becomes "y",
      // "n" under Y becomes "N". "yes" is refused because one letter is the limit.
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[0])));
      if (t.size() != 1 || (c != 'y' && c != 'n')) {
        *error = ui_text("scr_yes_no", "Answer y or n");
        return false;
      }
      *out = std::string(1, p.kind == 'Y' ? static_cast<char>(std::toupper(c)) : c);
      return true;
    }
    case 'D': {
      std::string t = trim(entry);
      if (t.empty()) {
        out->clear();
        return true;
      }
      if (!valid_date(t, p.width)) {
        *error = ui_text("scr_invalid_date", "Not a valid date") +
                 (p.width == 8 ? " (dd/mm/yy): " : " (dd/mm/yyyy): ") + t;
        return false;
      }
      *out = t;
      return true;
    }
    case 'N': {
      // The number is checked but not rewritten: " 1.50 " under N8.2 is passed on as "1.50".
      std::string t = trim(entry);
      if (t.empty()) {
        out->clear();
        return true;
      }
      if (!valid_number(t, p.width, p.decimals)) {
        *error = ui_text("scr_invalid_number", "Not a number of") + " " + std::to_string(p.width) +
                 " " + ui_text("scr_characters", "characters") + ", " + std::to_string(p.decimals) +
                 " " + ui_text("scr_decimals", "decimals") + ": " + t;
        return false;
      }
      *out = t;
      return true;
    }
  }
  *error = "bad picture";
  return false;
}

// ---- Forms ----

struct FieldDef {
  std::string name;
  int row = 0;  // 1-based screen row
  int col = 0;  // 1-based screen column
  std::string picture_text;
  Picture picture;
  int rows = 0;  // 0 plain, n an array of n elements
  // Has the same effect as a protected picture: resolve does not offer the field for input.
  bool display = false;
  // Kept apart from the text so that init="" still counts as an initial value, one that is empty.
  bool has_init = false;
  std::string init;
  // The section open where the field was read, empty when there was none; clearsub clears fields
  // by it.
  std::string section;
  // A plain field counts as one element, so drawing loops and range checks need no case of their
  // own for it.
  int elements() const { return rows > 0 ? rows : 1; }
};

struct LabelDef {
  int row = 0;
  int col = 0;
  std::string text;
};

struct BoxDef {
  int row = 0;
  int col = 0;
  int height = 0;
  int width = 0;
};

struct Value {
  std::string text;
  // Set from the chattr value by putfield and putarray, and back to 0 when a declared buffer is
  // shown; render highlights the field when it is not 0.
  int attr = 0;
};

// An open form: the parsed file together with the texts it shows now. The values are keyed by
// position in `fields`, so the fields must keep their order once any value is stored.
struct FormDef {
  std::string app;  // "ledger/application" the form was opened in
  std::string name;
  std::vector<FieldDef> fields;
  std::vector<LabelDef> labels;
  std::vector<BoxDef> boxes;
  std::map<std::pair<int, int>, Value> values;  // (field index, element 1..n)

  // Returns -1 for an unknown name. There can be one match at most, since load_form refuses a name
  // given twice.
  int field_index(const std::string& field) const {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name == field) return static_cast<int>(i);
    }
    return -1;
  }
};

// Gives exactly `width` characters, cut or filled with blanks: "abc" at 5 becomes "abc  ". The
// blanks also cover whatever was painted in those cells before.
std::string pad(const std::string& text, int width) {
  std::string s = text.substr(0, std::min<size_t>(text.size(), width));
  s.resize(width, ' ');
  return s;
}

// Names become path parts in load_form, so a slash or a leading dot is refused; that rules out
// ".." and hidden files.
bool plain_name(const std::string& s) {
  if (s.empty() || s[0] == '.' || s.size() > 64) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

// A tag compared for equality by find_form and openform, not a path; it contains the slash even
// when both parts are empty.
std::string current_app() { return std::string(Get_module()) + "/" + Get_application(); }

// Splits a statement into words; double quotes group (\" and \\ escape inside).
bool split_words(const std::string& line, std::vector<std::string>* words, std::string* error) {
  // Quotes may open in the middle of a word, so init="two words" gives the single word init=two
  // words. A '#' starts a comment only between words; a#b stays whole.
  words->clear();
  std::string word;
  bool in_word = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c == '\\' && i + 1 < line.size()) {
        word += line[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
      continue;
    }
    if (c == '#' && !in_word) break;
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (in_word) words->push_back(word), word.clear(), in_word = false;
      continue;
    }
    // Set before the quote is looked at, so that "" yields an empty word instead of nothing.
    in_word = true;
    if (c == '"') {
      quoted = true;
    } else {
      word += c;
    }
  }
  if (quoted) {
    *error = "unterminated text";
    return false;
  }
  if (in_word) words->push_back(word);
  return true;
}

// Takes unsigned digits only, and at most six of them, which keeps atoi within the range of an
// int. *out is written before the range test, so it counts only when the result is true.
bool parse_int(const std::string& s, int low, int high, int* out) {
  if (s.empty() || s.size() > 6) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  *out = std::atoi(s.c_str());
  return *out >= low && *out <= high;
}

// Reads a form file. 0, -2 when missing, -1 when malformed (reported on stderr).
int load_form(const std::string& name, FormDef* form) {
  // A name that cannot be a path part gives the same status as a file that does not exist.
  if (!plain_name(name)) return kStatusMissing;
  std::string ledger = Get_module(), app = Get_application();
  std::string path = home_dir() + "/resources/forms/";
  // An empty module or application adds no directory, so the path has between zero and two levels
  // below forms/.
  if (!ledger.empty()) {
    if (!plain_name(ledger)) return kStatusMissing;
    path += ledger + "/";
  }
  if (!app.empty()) {
    if (!plain_name(app)) return kStatusMissing;
    path += app + "/";
  }
  path += name + ".form";
  std::ifstream in(path);
  if (!in) return kStatusMissing;
  // Recorded because two applications may each have a form of the same name; find_form prefers the
  // one opened in the current application.
  form->app = current_app();
  form->name = name;
  std::string line, error, section;
  std::vector<std::string> w;
  int lineno = 0;
  // Reads the line number by reference, so the message names the line in hand, and returns the
  // error status so that callers can write "return fail(...)". By then *form may be partly filled
  // and should be dropped.
  auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "form %s line %d: %s\n", path.c_str(), lineno, what.c_str());
    return kStatusError;
  };
  while (std::getline(in, line)) {
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!split_words(line, &w, &error)) return fail(error);
    if (w.empty()) continue;
    const std::string& kw = w[0];
    if (kw == "label") {
      LabelDef l;
      if (w.size() != 4 || !parse_int(w[1], 1, kScreenRows, &l.row) ||
          !parse_int(w[2], 1, kScreenCols, &l.col)) {
        return fail("label <row> <col> \"text\"");
      }
      l.text = w[3];
      form->labels.push_back(l);
    } else if (kw == "field") {
      FieldDef f;
      if (w.size() < 5 || !parse_int(w[2], 1, kScreenRows, &f.row) ||
          !parse_int(w[3], 1, kScreenCols, &f.col)) {
        return fail("field <name> <row> <col> <picture> [rows=n] [display] [init=\"text\"]");
      }
      f.name = w[1];
      f.picture_text = w[4];
      f.picture = parse_picture(w[4]);
      if (!f.picture.valid) return fail("bad picture " + w[4]);
      // Options may stand in any order after the picture; when one is repeated, the last one
      // counts.
      for (size_t i = 5; i < w.size(); ++i) {
        if (w[i] == "display") {
          f.display = true;
        } else if (w[i].rfind("rows=", 0) == 0) {
          // At least 1 is demanded, so that a `rows` of 0 remains the mark of a plain field.
          if (!parse_int(w[i].substr(5), 1, kScreenRows, &f.rows)) return fail("bad " + w[i]);
        } else if (w[i].rfind("init=", 0) == 0) {
          f.has_init = true;
          f.init = w[i].substr(5);
        } else {
          return fail("unknown option " + w[i]);
        }
      }
      // A second field of this name could never be reached, because lookups by name stop at the
      // first match.
      if (form->field_index(f.name) >= 0) return fail("field " + f.name + " twice");
      f.section = section;
      form->fields.push_back(f);
    } else if (kw == "box") {
      BoxDef b;
      // Height and width start at 2, since draw_frame needs room for two separate edges each way.
      if (w.size() != 5 || !parse_int(w[1], 1, kScreenRows, &b.row) ||
          !parse_int(w[2], 1, kScreenCols, &b.col) || !parse_int(w[3], 2, kScreenRows, &b.height) ||
          !parse_int(w[4], 2, kScreenCols, &b.width)) {
        return fail("box <row> <col> <height> <width>");
      }
      form->boxes.push_back(b);
    } else if (kw == "section") {
      // Sections do not nest, so a single string is enough to remember which one is open.
      if (w.size() != 2 || !section.empty()) return fail("section <name> (not nested)");
      section = w[1];
    } else if (kw == "end") {
      if (w.size() != 1 || section.empty()) return fail("end without section");
      section.clear();
    } else {
      return fail("unknown statement " + kw);
    }
  }
  if (!section.empty()) return fail("section " + section + " has no end");
  return 0;
}

// ---- Declarations and key settings ----

struct Declaration {
  int kind = kAccessText;
  std::string form;  // "" = the form current at input time
  std::string field;
  // Counts from 1; anything lower is taken as 1 by element_of.
  int element = 1;
  // Owned by the caller. It is read whenever the field is shown and written on each accepted
  // entry, so it must outlive the declaration's use. A text buffer needs the picture's width plus
  // one byte for the terminator.
  void* buffer = nullptr;
  std::string picture;  // "" = the form's
  // Read for the number kinds only; 0 or less selects the default width in decl_picture.
  int width = 0;
  int decimals = 0;
  // Called with the buffer after a text entry has been stored in it; a zero result asks the same
  // field again.
  FieldCheck check = nullptr;
};

struct KeySetting {
  int key = 0;
  int mode = 2;  // 2 take the entry first, 1 take it only when valid
};

// Declared ahead because Session::close_driver renders a last image from inside the class.
struct Session;
ScreenImage render(const Session& s);

struct Session {
  std::vector<FormDef> forms;  // drawing order; the last is current
  std::string version_label, company, period_line, period_dates;
  std::vector<std::string> legend;
  std::string message;
  std::vector<std::string> notice;
  std::map<int, Declaration> decls;
  // When empty, ending_key falls back on the default abandon and accept keys.
  std::vector<KeySetting> keys;
  // The keys were set after the last screen input began: they are meant for
  // the pop-ups that follow (allowkey before fpopmsg or poplist). Once a
  // screen input (get, getkey, menu) has used them they are the screen's,
  // and pop-ups no longer take them.
  bool keys_for_popups = false;
  // Describes the source line of the coming input; the next input call takes it and leaves it
  // empty.
  std::string location;
  int fieldnum = 0;
  int attr = 0;
  int gotkey = 0;
  // Inputs that nobody could answer, whether the script ran out or no driver exists. It grows
  // until reset_screen, and passing kMaxInputsAfterEnd ends the program.
  int inputs_after_end = 0;
  // True as well when the search found no driver, so that active_driver searches once per run.
  bool driver_chosen = false;
  std::unique_ptr<ScreenDriver> driver;
  std::vector<std::string> reports;  // report files written, for the last screen

  ~Session() { close_driver(); }
  // Gives the driver a last image, with the report paths as closing lines. The driver is moved out
  // first, so a second call, such as the destructor's after reset_screen, finds nothing left to
  // finish.
  void close_driver() {
    if (driver) {
      auto d = std::move(driver);
      ScreenImage image = render(*this);
      for (const std::string& path : reports) image.closing.push_back("Report: " + path);
      d->finish(image);
    }
  }
};

// The one session, built on first use, so callers need not care in which order namespace-scope
// objects are set up.
Session& S() {
  static Session session;
  return session;
}

// Takes positions from 0. The area is cleared first so that nothing painted earlier shows inside
// the frame.
void draw_frame(ScreenImage* image, int row, int col, int height, int width) {
  clear_rect(image, row, col, height, width);
  std::string edge = "+" + std::string(std::max(0, width - 2), '-') + "+";
  put_text(image, row, col, edge);
  put_text(image, row + height - 1, col, edge);
  for (int r = row + 1; r < row + height - 1; ++r) {
    put_text(image, r, col, "|");
    put_text(image, r, col + width - 1, "|");
  }
}

// Paints in layers where the later covers the earlier: heading, forms from the oldest to the
// current one, message, legend, and the notice box on top. Form positions count from 1, hence the
// -1 on rows and columns.
ScreenImage render(const Session& s) {
  ScreenImage im;
  im.lines.assign(kScreenRows, std::string(kScreenCols, ' '));
  put_text(&im, 0, 0, s.version_label);
  if (!s.company.empty()) {
    // A name wider than the screen would give a negative column; starting at 0 keeps its beginning
    // and lets put_text cut the end.
    put_text(&im, 0, std::max(0, (kScreenCols - static_cast<int>(s.company.size())) / 2),
             s.company);
  }
  put_text(&im, 0, std::max(0, kScreenCols - static_cast<int>(s.period_line.size())),
           s.period_line);
  put_text(&im, 1, std::max(0, kScreenCols - static_cast<int>(s.period_dates.size())),
           s.period_dates);
  for (const FormDef& form : s.forms) {
    for (const BoxDef& b : form.boxes) draw_frame(&im, b.row - 1, b.col - 1, b.height, b.width);
    for (const LabelDef& l : form.labels) put_text(&im, l.row - 1, l.col - 1, l.text);
    for (size_t i = 0; i < form.fields.size(); ++i) {
      const FieldDef& f = form.fields[i];
      for (int e = 1; e <= f.elements(); ++e) {
        auto it = form.values.find({static_cast<int>(i), e});
        // An empty value is not drawn, so that of two fields sharing a place
        // the one holding a text shows.
        if (it == form.values.end() || it->second.text.empty()) continue;
        // Element e stands e - 1 rows below the first: for a field on row 5, element 3 is painted
        // at index 5 - 1 + 3 - 1 = 6.
        put_text(&im, f.row - 1 + e - 1, f.col - 1, pad(it->second.text, f.picture.width));
        if (it->second.attr) {
          im.marks.push_back(
              {f.row - 1 + e - 1, f.col - 1, f.picture.width, ScreenMark::kHighlight});
        }
      }
    }
  }
  put_text(&im, kMessageRow, 0, s.message);
  // The legend may hold more lines, but only the first two are drawn.
  for (size_t i = 0; i < s.legend.size() && i < 2; ++i) {
    put_text(&im, kLegendRow + static_cast<int>(i), 0, s.legend[i]);
  }
  if (!s.notice.empty()) draw_box(&im, s.notice, "");
  return im;
}

// Searches from the newest form back, first within the current application and then in any. The
// pointer leads into the session's vector, so it must not be kept across openform, useform or
// closform.
FormDef* find_form(const std::string& name) {
  auto& forms = S().forms;
  std::string app = current_app();
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
    if (it->name == name && it->app == app) return &*it;
  }
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
    if (it->name == name) return &*it;
  }
  return nullptr;
}

FormDef* current_form() { return S().forms.empty() ? nullptr : &S().forms.back(); }

// The form named, open or read for the enquiry into `scratch`.
const FormDef* form_for_enquiry(const char* name, FormDef* scratch) {
  // A form that is not open is read into the caller's scratch without being opened, so the result
  // lasts only as long as scratch does.
  if (!name) return current_form();
  if (FormDef* f = find_form(name)) return f;
  return load_form(name, scratch) == 0 ? scratch : nullptr;
}

// Callers may give 0 for a plain field; that and anything below mean the first element.
int element_of(int occurrence) { return occurrence < 1 ? 1 : occurrence; }

// A declaration resolved against its form.
struct Slot {
  int n = 0;
  // Null when the number has no declaration or its field is not on the form; the form and field
  // below mean something only when this is set.
  Declaration* decl = nullptr;
  // Leads into the session's form list, so it ends with any opening, closing or reordering of
  // forms.
  FormDef* form = nullptr;
  int field = -1;
  int element = 1;
  Picture picture;
  bool input = false;
};

// The number kinds build their picture from the declared width and ignore the form's: an int
// without a width gets N9, a double of width 12 with 2 decimals gets N12.2. The text kinds use the
// declared picture when it parses and otherwise the form's.
Picture decl_picture(const Declaration& d, const FieldDef& f) {
  switch (d.kind) {
    case kAccessInt: {
      Picture p = parse_picture("N" + std::to_string(d.width > 0 ? d.width : 9));
      return p;
    }
    case kAccessDouble:
      return parse_picture("N" + std::to_string(d.width > 0 ? d.width : 20) + "." +
                           std::to_string(std::max(0, d.decimals)));
    default: {
      if (d.picture.empty()) return f.picture;
      Picture p = parse_picture(d.picture);
      return p.valid ? p : f.picture;
    }
  }
}

// Turns the buffer into the text to show: a double of 2.5 with 2 decimals reads "2.50", and a null
// buffer reads as empty.
std::string decl_text(const Declaration& d, const Picture& p) {
  if (!d.buffer) return "";
  switch (d.kind) {
    // A number may sit at any offset of a packed record: copied, not
    // loaded through a typed pointer.
    case kAccessInt: {
      int v = 0;
      std::memcpy(&v, d.buffer, sizeof v);
      return std::to_string(v);
    }
    case kAccessDouble: {
      double v = 0;
      std::memcpy(&v, d.buffer, sizeof v);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*f", std::max(0, d.decimals), v);
      return buf;
    }
    default: {
      const char* b = static_cast<const char*>(d.buffer);
      // Reads at most the picture's width, so a text that fills its buffer without a terminator is
      // not read past that width.
      return std::string(b, strnlen(b, p.width));
    }
  }
}

// Expects an entry that check_entry accepted. The shown value is read back from the buffer, so the
// form shows what the program now holds: "007" typed into an int field appears as "7", and an
// empty entry stores 0 and appears as "0".
void store_entry(const Slot& s, const std::string& text) {
  Declaration& d = *s.decl;
  if (d.buffer) {
    switch (d.kind) {
      case kAccessInt: {
        const int v = std::atoi(text.c_str());
        std::memcpy(d.buffer, &v, sizeof v);
        break;
      }
      case kAccessDouble: {
        const double v = std::strtod(text.c_str(), nullptr);
        std::memcpy(d.buffer, &v, sizeof v);
        break;
      }
      default: {
        char* b = static_cast<char*>(d.buffer);
        size_t n = std::min<size_t>(text.size(), s.picture.width);
        std::memcpy(b, text.data(), n);
        // Written at index n, which can equal the width; hence the extra byte that a text buffer
        // needs.
        b[n] = '\0';
        break;
      }
    }
  }
  s.form->values[{s.field, s.element}] = Value{decl_text(d, s.picture), 0};
}

// Gives one slot for each number from 1 to count, usable or not, so that slots[n - 1] is always
// field n. The input loop and menu rely on that.
std::vector<Slot> resolve(int count) {
  std::vector<Slot> slots;
  auto& s = S();
  for (int n = 1; n <= count; ++n) {
    Slot slot;
    slot.n = n;
    auto it = s.decls.find(n);
    if (it != s.decls.end()) {
      Declaration& d = it->second;
      // A declaration without a form name goes to whichever form is current now, not to the one
      // current when it was declared.
      FormDef* form = d.form.empty() ? current_form() : find_form(d.form);
      int idx = form ? form->field_index(d.field) : -1;
      if (idx >= 0 && element_of(d.element) <= form->fields[idx].elements()) {
        const FieldDef& f = form->fields[idx];
        slot.decl = &d;
        slot.form = form;
        slot.field = idx;
        slot.element = element_of(d.element);
        slot.picture = decl_picture(d, f);
        // Three things each bar entry: a display declaration, the display option in the form file,
        // and a protected picture.
        slot.input = d.kind != kAccessDisplay && !f.display && !slot.picture.protect;
      } else {
        // The mismatch is reported and the slot left without a declaration, so the other fields
        // can still be used.
        std::fprintf(stderr, "screen: field %d \"%s\" is not on form \"%s\"\n", n, d.field.c_str(),
                     form ? form->name.c_str() : "(none)");
      }
    }
    slots.push_back(slot);
  }
  return slots;
}

// Replaces the shown value and sets its attribute to 0, so a highlight given earlier by putfield
// is lost here.
void show_slots(const std::vector<Slot>& slots) {
  for (const Slot& s : slots) {
    if (!s.decl) continue;
    s.form->values[{s.field, s.element}] = Value{decl_text(*s.decl, s.picture), 0};
  }
}

// Returns null for a key that does not end input. Setting any key replaces the defaults
// altogether: after allowkey with key 5 alone, the abandon key no longer ends a field input unless
// it is listed too.
const KeySetting* ending_key(int key) {
  static const KeySetting kDefaults[] = {{kKeyAbandon, 1}, {kKeyAccept, 2}};
  auto& keys = S().keys;
  if (keys.empty()) {
    for (const auto& k : kDefaults) {
      if (k.key == key) return &k;
    }
    return nullptr;
  }
  for (const auto& k : keys) {
    if (k.key == key) return &k;
  }
  return nullptr;
}

// Leaves the result in the places programs read it from: the Getfnkey cell, the Getgotkey cell and
// Getfieldnum.
void end_input(int key, int field) {
  *Getfnkey() = key;
  S().gotkey = key;
  S().fieldnum = field;
}

// The text stays on the message line until something replaces it; run_input empties the line at
// the next valid entry.
void refuse(ScreenDriver* driver, const std::string& text) {
  set_message_line(text);
  driver->note(text);
  driver->bell();
}

// Names the field for the input request, as in "field 3 amount(2)"; the element is given for array
// fields only.
std::string field_what(const Slot& s) {
  const FieldDef& f = s.form->fields[s.field];
  std::string w = "field " + std::to_string(s.n) + " " + f.name;
  if (f.rows > 0) w += "(" + std::to_string(s.element) + ")";
  return w;
}

void mark_fields(ScreenImage* image, const std::vector<Slot>& slots, int current_n,
                 ScreenMark::Attr current_attr) {
  for (const Slot& s : slots) {
    if (!s.decl) continue;
    // The current field is marked even when it takes no input, because menu highlights lines that
    // are display fields.
    if (!s.input && s.n != current_n) continue;
    const FieldDef& f = s.form->fields[s.field];
    ScreenMark m;
    m.row = f.row - 1 + (s.element - 1);
    m.col = f.col - 1;
    m.width = std::min(f.picture.width, kScreenCols - m.col);
    m.attr = s.n == current_n ? current_attr : ScreenMark::kInput;
    image->marks.push_back(m);
  }
}

// Takes input over declared fields 1..count from `start`; returns the ending key.
int run_input(int count, int start) {
  // Pending keys are claimed for the screen first, then the declared buffers are copied onto their
  // forms, so that the first image already shows the program's values.
  auto& s = S();
  keys_taken_by_input();
  std::vector<Slot> slots = resolve(std::max(count, 0));
  show_slots(slots);
  ScreenDriver* driver = active_driver();
  std::string where = s.forms.empty() ? "a form" : "form \"" + current_form()->name + "\"";
  if (!driver) {
    // Taken and dropped, so that it is not reported later for a different input.
    take_source_location();
    int key = no_driver_abandon(where);
    end_input(key, start);
    return key;
  }
  std::string location = take_source_location();
  std::vector<int> inputs;
  for (const Slot& sl : slots) {
    if (sl.input) inputs.push_back(sl.n);
  }
  if (inputs.empty()) {
    // Nothing to enter: wait for a key that ends input.
    for (;;) {
      InputRequest req;
      req.kind = InputRequest::kKey;
      req.what = "key (" + where + ", no input fields)";
      req.location = location;
      InputEvent ev = read_input(render_screen(), req);
      // A typed line has nowhere to go here, so it counts as the Return key.
      int key = ev.typed ? kKeyReturn : ev.key;
      if (ev.exhausted || ending_key(key)) {
        end_input(key, start);
        return key;
      }
      refuse(driver, ui_text("scr_key_not_here", "Key not available here:") + " " + key_name(key));
    }
  }
  // Start on `start`, or on the next input field after it.
  size_t pos = 0;
  // With input fields 2, 5 and 7, a start of 3 begins at field 5. A start of 9 matches none and
  // leaves the first, field 2.
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i] >= start) {
      pos = i;
      break;
    }
  }
  std::string refused;  // a refused entry, offered again for correction
  for (;;) {
    const Slot& cur = slots[inputs[pos] - 1];
    const FieldDef& f = cur.form->fields[cur.field];
    ScreenImage image = render_screen();
    mark_fields(&image, slots, cur.n, ScreenMark::kInput);
    InputRequest req;
    req.kind = InputRequest::kField;
    req.what = field_what(cur) + " " + f.picture_text;
    // Adds the picture in force when the declaration overrides the form's, for example " as N9".
    if (cur.picture.kind != f.picture.kind || cur.picture.width != f.picture.width) {
      req.what += " as " + std::string(1, cur.picture.kind) + std::to_string(cur.picture.width);
    }
    req.location = location;
    req.row = f.row - 1 + (cur.element - 1);
    req.col = f.col - 1;
    req.width = std::min(cur.picture.width, kScreenCols - req.col);
    req.value = refused.empty() ? decl_text(*cur.decl, cur.picture) : refused;
    refused.clear();
    s.fieldnum = cur.n;
    InputEvent ev = read_input(image, req);
    int key = ev.key;
    const KeySetting* ends = ev.exhausted ? nullptr : ending_key(key);
    // Tested before anything else: once the input source has run out, the buffer is left as it is
    // and the call ends as abandoned.
    if (ev.exhausted) {
      end_input(kKeyAbandon, cur.n);
      return kKeyAbandon;
    }
    // Text typed before an ending abandon key is dropped, so abandoning does not change the field
    // being entered.
    if (ev.typed && !(ends && key == kKeyAbandon)) {
      std::string out, error;
      if (check_entry(cur.picture, ev.text, &out, &error)) {
        store_entry(cur, out);
        set_message_line("");
        // The check looks at the buffer, so the entry has to be stored before it runs. A text it
        // refuses therefore remains in the buffer and is offered again on the next turn.
        if (cur.decl->check && cur.decl->kind == kAccessText && key != kKeyAbandon &&
            !cur.decl->check(static_cast<char*>(cur.decl->buffer))) {
          continue;  // the field's own check refused it: ask the same field again
        }
      } else if (!(ends && ends->mode == 1)) {
        // Reached when the entry is invalid and the key is not a mode 1 ending key. With mode 1
        // input ends and the bad entry is simply not stored; with mode 2 the user stays on the
        // field until it is right.
        refuse(driver, error);
        refused = ev.text;
        continue;
      }
    }
    if (ends) {
      end_input(key, cur.n);
      return key;
    }
    // Movement wraps round. With three input fields, Down at position 2 gives (2 + 1) % 3 = 0, and
    // Up at position 0 gives (0 + 3 - 1) % 3 = 2.
    switch (key) {
      case 0:
      case kKeyReturn:
      case kKeyTab:
      case kKeyDown:
        pos = (pos + 1) % inputs.size();
        break;
      case kKeyBackTab:
      case kKeyUp:
        pos = (pos + inputs.size() - 1) % inputs.size();
        break;
      default:
        refuse(driver,
               ui_text("scr_key_not_here", "Key not available here:") + " " + key_name(key));
        break;
    }
  }
}

// Declares field n for input and binds it as print field n, so that
// printout prints what the screen holds (a number field binds no text).
void declare(int n, const Declaration& d) {
  // Declaring a number again replaces the whole record, including a check set by fieldvalid.
  S().decls[n] = d;
  const bool text = d.kind == kAccessText || d.kind == kAccessDisplay;
  print_bind_field(n, d.field.c_str(), text ? static_cast<const char*>(d.buffer) : nullptr);
}

}  // namespace

// ---- Shared by the screen units ----

std::string key_name(int key) {
  // Key codes 1 to 16 are the function keys themselves; a code without a name gives an empty text.
  if (key >= 1 && key <= 16) return "F" + std::to_string(key);
  switch (key) {
    case kKeyTab:
      return "Tab";
    case kKeyReturn:
      return "Return";
    case kKeyBackTab:
      return "Back-tab";
    case kKeyLeft:
      return "Left";
    case kKeyRight:
      return "Right";
    case kKeyUp:
      return "Up";
    case kKeyDown:
      return "Down";
    case kKeyPageDown:
      return "Page-down";
    case kKeyPageUp:
      return "Page-up";
  }
  return "";
}

// Reads a key written in angle brackets in either case: "<f12>" gives 12. Anything that is not a
// known key, such as "<F17>" or plain text, gives 0. The minimum length of 3 makes sure there is a
// character between the brackets.
int key_from_token(const std::string& token) {
  if (token.size() < 3 || token.front() != '<' || token.back() != '>') return 0;
  std::string t;
  for (size_t i = 1; i + 1 < token.size(); ++i) {
    t += static_cast<char>(std::toupper(static_cast<unsigned char>(token[i])));
  }
  if (t[0] == 'F' && t.size() <= 3) {
    int n = 0;
    if (parse_int(t.substr(1), 1, 16, &n)) return n;
    return 0;
  }
  static const std::map<std::string, int> kNames = {
      {"ESC", kKeyAbandon},     {"ENTER", kKeyReturn}, {"RETURN", kKeyReturn}, {"TAB", kKeyTab},
      {"BACKTAB", kKeyBackTab}, {"UP", kKeyUp},        {"DOWN", kKeyDown},     {"LEFT", kKeyLeft},
      {"RIGHT", kKeyRight},     {"PGUP", kKeyPageUp},  {"PGDN", kKeyPageDown}};
  auto it = kNames.find(t);
  return it == kNames.end() ? 0 : it->second;
}

// Return is written as <ENTER>, one of the two spellings key_from_token accepts for it. An unknown
// key gives an empty text.
std::string key_token(int key) {
  if (key >= 1 && key <= 16) return "<F" + std::to_string(key) + ">";
  switch (key) {
    case kKeyTab:
      return "<TAB>";
    case kKeyReturn:
      return "<ENTER>";
    case kKeyBackTab:
      return "<BACKTAB>";
    case kKeyLeft:
      return "<LEFT>";
    case kKeyRight:
      return "<RIGHT>";
    case kKeyUp:
      return "<UP>";
    case kKeyDown:
      return "<DOWN>";
    case kKeyPageDown:
      return "<PGDN>";
    case kKeyPageUp:
      return "<PGUP>";
  }
  return "";
}

// The previous driver gets its closing image before it is replaced. Passing null also counts as a
// choice, after which active_driver returns null and does not look for another.
void use_screen_driver(std::unique_ptr<ScreenDriver> driver) {
  auto& s = S();
  s.close_driver();
  s.driver = std::move(driver);
  s.driver_chosen = true;
}

// Chooses a driver on the first attended call and keeps it: scripted keys come before a terminal,
// and a terminal needs both standard input and standard output. An unattended run gets null
// without the choice being recorded.
ScreenDriver* active_driver() {
  if (is_unattended()) return nullptr;
  auto& s = S();
  if (!s.driver_chosen) {
    s.driver_chosen = true;
    std::string keys = setting("keys");
    if (!keys.empty()) {
      // Without a transcript setting the name comes from the key script: keys.txt gives
      // keys.txt.transcript.
      s.driver = make_script_driver(keys, setting("transcript", keys + ".transcript"));
    } else if (isatty(0) && isatty(1)) {
      s.driver = make_terminal_driver();
    }
  }
  return s.driver.get();
}

// Cuts the text at the screen's edges instead of failing: "abcd" at column -2 leaves "cd" in
// columns 0 and 1, and a row outside the screen writes nothing.
void put_text(ScreenImage* image, int row, int col, const std::string& text) {
  if (row < 0 || row >= kScreenRows || col >= kScreenCols) return;
  std::string& line = image->lines[row];
  for (size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    if (c < 0) continue;
    if (c >= kScreenCols) break;
    char ch = text[i];
    // Line ends and tabs become blanks, so that each character takes exactly one cell and the
    // columns stay aligned.
    line[c] = (ch == '\n' || ch == '\t' || ch == '\r') ? ' ' : ch;
  }
}

void clear_rect(ScreenImage* image, int row, int col, int height, int width) {
  for (int r = row; r < row + height; ++r) put_text(image, r, col, std::string(width, ' '));
}

// The inside is as wide as the longest line, or the hint plus 4, limited by the screen. A longest
// line of 20 with a hint of 5 gives a width of 24: the frame and one blank on each side. Three
// lines give a height of 5; lines that do not fit are left out.
void draw_box(ScreenImage* image, const std::vector<std::string>& lines, const std::string& hint) {
  int inner = static_cast<int>(hint.size()) + 4;
  for (const auto& l : lines) inner = std::max(inner, static_cast<int>(l.size()));
  inner = std::min(inner, kScreenCols - 4);
  int height = std::min(static_cast<int>(lines.size()) + 2, kScreenRows - 4);
  int width = inner + 4;
  int row = std::max(2, (kScreenRows - height) / 2);
  int col = (kScreenCols - width) / 2;
  draw_frame(image, row, col, height, width);
  for (int i = 0; i + 2 < height; ++i)
    put_text(image, row + 1 + i, col + 2, lines[i].substr(0, inner));
  if (!hint.empty()) put_text(image, row + height - 1, col + 2, " " + hint + " ");
}

ScreenImage render_screen() { return render(S()); }

bool input_ended() { return S().inputs_after_end > 0; }

// Callers make sure through active_driver that a driver exists. An exhausted source is turned into
// an abandon key without text, so callers need just one way out.
InputEvent read_input(const ScreenImage& image, const InputRequest& request) {
  auto& s = S();
  InputEvent ev = s.driver->read(image, request);
  if (ev.exhausted) {
    ev.key = kKeyAbandon;
    ev.typed = false;
    // The count is shared with no_driver_abandon; the 101st unanswered input is the one that ends
    // the program.
    if (++s.inputs_after_end > kMaxInputsAfterEnd) {
      aborterr("scripted keys ran out and the program keeps asking for input");
    }
  }
  s.gotkey = ev.typed ? kKeyReturn : ev.key;
  return ev;
}

// Asking for the driver also chooses it, so a later use_screen_driver replaces a driver that may
// already be running.
void require_input_source() {
  if (is_unattended() || active_driver() != nullptr) return;
  const std::string text = std::string(getprog()) +
                           " shows its form, which needs a terminal or scripted keys "
                           "(TALLYPORT_KEYS); usage: " +
                           program_usage();
  usage_error(text.c_str());
}

int no_driver_abandon(const std::string& what) {
  auto& s = S();
  // A program run attended whose forms nobody can answer was started
  // wrongly (an unattended run answers its pop-ups with F1, and says so).
  if (!is_unattended() && *getprog()) require_input_source();
  std::fprintf(stderr,
               "tallyport: %s needs input but there is no terminal to ask; taken as F1 (abandon)\n",
               what.c_str());
  // Shares its count with read_input, so a loop that keeps asking after each abandon comes to an
  // end here as well.
  if (++s.inputs_after_end > kMaxInputsAfterEnd) {
    aborterr("no terminal to ask and the program keeps asking for input");
  }
  s.gotkey = kKeyAbandon;
  return kKeyAbandon;
}

std::string take_source_location() {
  // Cleared explicitly, because a string that was moved from has no guaranteed content and the
  // location should serve one input only.
  std::string l = std::move(S().location);
  S().location.clear();
  return l;
}

std::vector<int> allowed_keys() {
  std::vector<int> keys;
  for (const auto& k : S().keys) keys.push_back(k.key);
  return keys;
}

std::vector<int> popup_keys() {
  if (!S().keys_for_popups) return {};
  return allowed_keys();
}

void keys_taken_by_input() { S().keys_for_popups = false; }

// While the object lives, popup_keys returns nothing. The destructor puts back the saved state, so
// nested objects undo themselves in the right order.
AnyKeyPopups::AnyKeyPopups() : saved_(S().keys_for_popups) { S().keys_for_popups = false; }
AnyKeyPopups::~AnyKeyPopups() { S().keys_for_popups = saved_; }

void set_message_line(const std::string& text) { S().message = text; }

std::string ui_text(const char* id, const char* fallback) {
  // Getting the id itself back is taken to mean that no message is defined, and the built-in text
  // is used.
  std::string t = message_text(id, {});
  return t == id ? fallback : t;
}

void set_notice(const std::vector<std::string>& lines) { S().notice = lines; }

// ---- Forms ----

void blkscn() {
  // Empties the heading, the messages and the values shown on the forms. The forms stay open, and
  // declarations, keys and buffers are untouched, so the next show of declared fields brings their
  // values back.
  auto& s = S();
  s.version_label.clear();
  s.company.clear();
  s.period_line.clear();
  s.period_dates.clear();
  s.legend.clear();
  s.message.clear();
  s.notice.clear();
  for (FormDef& f : s.forms) f.values.clear();
}

int openform(const char* form) {
  int status = kStatusMissing;
  if (form) {
    // Read into a local form first, so a missing or malformed file leaves the open forms as they
    // were.
    FormDef def;
    status = load_form(form, &def);
    if (status == 0) {
      auto& forms = S().forms;
      // Opening a form again drops the earlier copy with its values; the fresh one goes to the end
      // of the list and is thereby current.
      forms.erase(
          std::remove_if(forms.begin(), forms.end(),
                         [&](const FormDef& f) { return f.name == def.name && f.app == def.app; }),
          forms.end());
      forms.push_back(std::move(def));
    }
  }
  *Geterrcode() = status;
  return status;
}

int useform(const char* form) {
  FormDef* f = form ? find_form(form) : nullptr;
  if (!f) return kStatusMissing;
  auto& forms = S().forms;
  auto it = forms.begin() + (f - forms.data());
  // Moves the form to the end and keeps the order of the rest: from A, B, C, using A gives B, C,
  // A. It is then both current and painted last.
  std::rotate(it, it + 1, forms.end());
  return 0;
}

// Closing the current form makes the one before it in drawing order current.
int closform(const char* form) {
  FormDef* f = form ? find_form(form) : nullptr;
  if (!f) return kStatusMissing;
  auto& forms = S().forms;
  forms.erase(forms.begin() + (f - forms.data()));
  return 0;
}

void header(const char* version_label, const char* company, const char* period_line,
            const char* period_dates) {
  auto& s = S();
  s.version_label = version_label ? version_label : "";
  s.company = company ? company : "";
  s.period_line = period_line ? period_line : "";
  s.period_dates = period_dates ? period_dates : "";
}

// Opening a form does not show its init texts; programs fetch them here. Returns 1 with the text
// cut to size - 1 characters, or 0 with the buffer unchanged.
int getinitval(const char* form, const char* field, char* buffer, int size) {
  FormDef scratch;
  const FormDef* f = form_for_enquiry(form, &scratch);
  int idx = f && field ? f->field_index(field) : -1;
  if (idx < 0 || !f->fields[idx].has_init || !buffer || size <= 0) return 0;
  std::snprintf(buffer, size, "%s", f->fields[idx].init.c_str());
  return 1;
}

// No form is recorded, so the field is looked up on the form that is current when it is shown or
// entered.
int usefield(int n, const char* field, int element, char* buffer, const char* picture) {
  if (n < 1 || !field) return -1;
  Declaration d;
  d.kind = kAccessText;
  d.field = field;
  d.element = element;
  d.buffer = buffer;
  d.picture = picture ? picture : "";
  declare(n, d);
  return 0;
}

int fieldvalid(int n, FieldCheck check) {
  // The field must be declared already, and declaring it again afterwards removes the check.
  auto it = S().decls.find(n);
  if (it == S().decls.end()) return -1;
  it->second.check = check;
  return 0;
}

void clear_declarations() { S().decls.clear(); }

int AccessScreen(int kind, const char* form, const char* picture, int n, const char* field,
                 int occurrence, int width, void* buffer, int decimals, int) {
  if (n < 1 || !field) return -1;
  // An unknown kind is refused before anything is declared, so an earlier declaration of the same
  // number stays in force.
  if (kind != kAccessText && kind != kAccessInt && kind != kAccessDouble &&
      kind != kAccessDisplay) {
    return -1;
  }
  Declaration d;
  d.kind = kind;
  d.form = form ? form : "";
  d.field = field;
  d.element = occurrence;
  d.buffer = buffer;
  d.picture = picture ? picture : "";
  d.width = width;
  d.decimals = decimals;
  declare(n, d);
  return 0;
}

// This and the next two calls differ only in their parameters; the flags they take without a name
// have no effect.
int get(int count, int start, int) { return run_input(count, start); }

int newget(int count, int start, int) { return run_input(count, start); }

int enewget(int, int count, int start, int, int) { return run_input(count, start); }

int getfield(const char* form, int start, int flag, ...) {
  auto& s = S();
  // The numbers start again from 1 below, so earlier declarations are dropped to keep higher ones
  // from lingering.
  s.decls.clear();
  va_list ap;
  va_start(ap, flag);
  int n = 0;
  // The arguments come in threes of field name, buffer and picture, and a null name ends the list.
  // A null picture takes the form's own.
  while (const char* field = va_arg(ap, const char*)) {
    char* buffer = va_arg(ap, char*);
    const char* picture = va_arg(ap, const char*);
    Declaration d;
    d.form = form ? form : "";
    d.field = field;
    d.buffer = buffer;
    d.picture = picture ? picture : "";
    declare(++n, d);
  }
  va_end(ap);
  if (form) useform(form);
  return run_input(n, start);
}

// Only updates the values held by the forms; they become visible with the next image, from
// scrflush or an input call.
int newput(int count) {
  show_slots(resolve(count));
  return 0;
}

int putfield(const char* form, ...) {
  FormDef* f = form ? find_form(form) : current_form();
  int status = f ? 0 : kStatusMissing;
  va_list ap;
  va_start(ap, form);
  while (const char* field = va_arg(ap, const char*)) {
    // Fetched before the field is looked up, so that an unknown name still uses up its pair and
    // the arguments stay in step.
    const char* text = va_arg(ap, const char*);
    int idx = f ? f->field_index(field) : -1;
    if (idx < 0) {
      // The remaining pairs are still stored; the status tells only that at least one was not.
      status = kStatusMissing;
      continue;
    }
    f->values[{idx, 1}] = Value{text ? text : "", S().attr};
  }
  va_end(ap);
  return status;
}

int putarray(const char* form, const char* field, int element, const char* text) {
  FormDef* f = form ? find_form(form) : current_form();
  int idx = f && field ? f->field_index(field) : -1;
  // An element below 1 is taken as the first, while one beyond the field's rows is refused.
  if (idx < 0 || element_of(element) > f->fields[idx].elements()) return kStatusMissing;
  f->values[{idx, element_of(element)}] = Value{text ? text : "", S().attr};
  return 0;
}

// The name is tried as a section first and then as a field. A field inside a section clears that
// whole section, while a field outside any section clears only itself.
int clearsub(const char* form, const char* name) {
  FormDef* f = form ? find_form(form) : current_form();
  if (!f || !name) return kStatusMissing;
  std::string section;
  bool found = false;
  for (const FieldDef& fd : f->fields) {
    if (fd.section == name) {
      section = name;
      found = true;
      break;
    }
  }
  int only = -1;
  if (!found) {
    only = f->field_index(name);
    if (only < 0) return kStatusMissing;
    section = f->fields[only].section;
    // Back to -1 so that the loop below goes by section and not by this one field.
    if (!section.empty()) only = -1;
  }
  for (auto it = f->values.begin(); it != f->values.end();) {
    const FieldDef& fd = f->fields[it->first.first];
    bool clear = only >= 0 ? it->first.first == only : fd.section == section;
    it = clear ? f->values.erase(it) : std::next(it);
  }
  return 0;
}

// A plain field reports 1 to 1. When the field is unknown the result is 0 and neither limit is
// written.
int arraylim(const char* form, const char* field, int* first, int* last) {
  FormDef scratch;
  const FormDef* f = form_for_enquiry(form, &scratch);
  int idx = f && field ? f->field_index(field) : -1;
  if (idx < 0) return 0;
  if (first) *first = 1;
  if (last) *last = f->fields[idx].elements();
  return 1;
}

// The declarations are kept in number order, so a field declared twice gives its lowest number.
// The form is not compared.
int getfieldno(const char* field, int occurrence) {
  if (!field) return 0;
  for (const auto& [n, d] : S().decls) {
    if (d.field == field && element_of(d.element) == element_of(occurrence)) return n;
  }
  return 0;
}

int Getfieldnum() { return S().fieldnum; }

// The text belongs to the current form, so it should be used before forms are opened, closed or
// reordered.
const char* Get_useform() {
  const FormDef* f = current_form();
  return f ? f->name.c_str() : "";
}

int fieldenq(const char* form, void*, const char* field, int* length) {
  FormDef scratch;
  const FormDef* f = form_for_enquiry(form, &scratch);
  int idx = f && field ? f->field_index(field) : -1;
  if (idx < 0) {
    // Not a screen form's field: perhaps a print form's.
    int width = form ? print_field_width(form, field) : 0;
    // A print field without a width gives 0 as well, and so counts as not found.
    if (width <= 0) return 0;
    if (length) *length = width;
    return 1;
  }
  if (length) *length = f->fields[idx].picture.width;
  return 1;
}

// Returns 0 when there is no such field, 1 when it is only shown, and 2 when it can be entered.
int FieldExistence(const char* form, const char* field) {
  FormDef scratch;
  const FormDef* f = form_for_enquiry(form, &scratch);
  const int idx = f && field ? f->field_index(field) : -1;
  if (idx < 0) return 0;
  const FieldDef& d = f->fields[static_cast<size_t>(idx)];
  return d.display || d.picture.protect ? 1 : 2;
}

bool form_words(const std::string& line, std::vector<std::string>* words, std::string* error) {
  return split_words(line, words, error);
}

// Drivers that show nothing between inputs are skipped; for them the changes appear with the next
// input's image.
void scrflush(int) {
  ScreenDriver* d = active_driver();
  if (d && d->shows_between_inputs()) d->show(render_screen());
}

// The lines end with a null pointer. A null or empty first line just removes the legend, and
// nothing after it is read.
void fkeys(const char* legend, ...) {
  auto& s = S();
  s.legend.clear();
  if (!legend || !*legend) return;
  s.legend.push_back(legend);
  va_list ap;
  va_start(ap, legend);
  while (const char* line = va_arg(ap, const char*)) s.legend.push_back(line);
  va_end(ap);
}

void allowkey(int key, ...) {
  auto& s = S();
  s.keys.clear();
  va_list ap;
  va_start(ap, key);
  // The list ends with 0, so a first key of 0 leaves no keys set and brings back the defaults of
  // ending_key.
  for (int k = key; k != 0; k = va_arg(ap, int)) s.keys.push_back({k, 2});
  va_end(ap);
  s.keys_for_popups = !s.keys.empty();
}

void setkeys(int key, ...) {
  auto& s = S();
  s.keys.clear();
  va_list ap;
  va_start(ap, key);
  // Each key is followed by three numbers: setkeys(5, 1, 0, 0, 0) sets key 5 with mode 1. The last
  // two of the three are read only to reach the next key.
  for (int k = key; k != 0; k = va_arg(ap, int)) {
    int mode = va_arg(ap, int);
    (void)va_arg(ap, int);
    (void)va_arg(ap, int);
    // Any mode other than 1 is treated as 2, which takes the entry before ending.
    s.keys.push_back({k, mode == 1 ? 1 : 2});
  }
  va_end(ap);
  s.keys_for_popups = !s.keys.empty();
}

int getkey(int) {
  auto& s = S();
  keys_taken_by_input();
  ScreenDriver* driver = active_driver();
  if (!driver) {
    take_source_location();
    return no_driver_abandon("a key wait");
  }
  std::string location = take_source_location();
  for (;;) {
    InputRequest req;
    req.kind = InputRequest::kKey;
    req.what = "key";
    req.location = location;
    InputEvent ev = read_input(render_screen(), req);
    int key = ev.typed ? kKeyReturn : ev.key;
    // With no keys set, any key is returned; the default ending keys apply here only in that
    // sense, unlike in run_input.
    if (ev.exhausted || s.keys.empty() || ending_key(key)) {
      s.gotkey = key;
      return key;
    }
    refuse(driver, ui_text("scr_key_not_here", "Key not available here:") + " " + key_name(key));
  }
}

const char* getlabel(int key) {
  // Overwritten by the next call, so a caller that needs two labels at once must copy the first.
  static std::string label;
  label = key_name(key);
  return label.c_str();
}

int* Getgotkey() { return &S().gotkey; }

void WRecordSourceLocation(const char* kind, const char* path, int line) {
  std::string p = path ? path : "";
  S().location = std::string(kind ? kind : "") + " " + p + ":" + std::to_string(line);
}

// The choices are declared fields 1 to count, and display fields serve as well. Typing a number
// moves to that line without choosing it; an ending key returns, with the line left in
// Getfieldnum.
int menu(int count, int start, int) {
  auto& s = S();
  keys_taken_by_input();
  std::vector<Slot> slots = resolve(std::max(count, 0));
  show_slots(slots);
  ScreenDriver* driver = active_driver();
  if (!driver || count < 1) {
    take_source_location();
    int key = driver ? kKeyAbandon : no_driver_abandon("a menu");
    end_input(key, start);
    return key;
  }
  std::string location = take_source_location();
  // A start outside the list is moved to its nearest end, which keeps slots[cur - 1] within range.
  int cur = std::clamp(start, 1, count);
  for (;;) {
    ScreenImage image = render_screen();
    mark_fields(&image, slots, cur, ScreenMark::kHighlight);
    // The chosen line is also shown in the transcript.
    std::string text;
    if (slots[cur - 1].decl) text = decl_text(*slots[cur - 1].decl, slots[cur - 1].picture);
    InputRequest req;
    req.kind = InputRequest::kKey;
    req.what = "menu line " + std::to_string(cur) + " of " + std::to_string(count) + ": " + text;
    req.location = location;
    s.fieldnum = cur;
    InputEvent ev = read_input(image, req);
    if (ev.exhausted) {
      end_input(kKeyAbandon, cur);
      return kKeyAbandon;
    }
    if (ev.typed) {
      int n = 0;
      if (parse_int(trim(ev.text), 1, count, &n)) {
        cur = n;
      } else {
        refuse(driver, ui_text("scr_no_such_line", "No such line:") + " " + ev.text);
      }
      continue;
    }
    int key = ev.key;
    // Return chooses the line when the accept key is allowed and Return has no setting of its own;
    // otherwise it moves down like the Down key.
    if (key == kKeyReturn && !ending_key(kKeyReturn) && ending_key(kKeyAccept)) key = kKeyAccept;
    if (ending_key(key)) {
      end_input(key, cur);
      return key;
    }
    switch (key) {
      case kKeyReturn:
      case kKeyDown:
      case kKeyTab:
        cur = cur % count + 1;
        break;
      case kKeyUp:
      case kKeyBackTab:
        cur = (cur + count - 2) % count + 1;
        break;
      default:
        refuse(driver,
               ui_text("scr_key_not_here", "Key not available here:") + " " + key_name(key));
    }
  }
}

int confdel(int, int, const void*) {
  std::string q = ui_text("scr_confirm_delete", "Delete this record?");
  return pop_a(q.c_str(), static_cast<const char*>(nullptr));
}

int entpass(const char* prompt, char* buffer, int size) {
  // Emptied before anything can go wrong, so that an abandoned entry does not leave an older text
  // behind.
  if (buffer && size > 0) buffer[0] = '\0';
  ScreenDriver* driver = active_driver();
  if (!driver) {
    take_source_location();
    return no_driver_abandon("a password entry");
  }
  std::string location = take_source_location();
  std::string p = prompt ? prompt : "";
  for (;;) {
    ScreenImage image = render_screen();
    // The row is blanked in this image only, so that a longer message does not show behind the
    // prompt; the session's message is kept.
    put_text(&image, kMessageRow, 0, std::string(kScreenCols, ' '));
    put_text(&image, kMessageRow, 0, p);
    InputRequest req;
    req.kind = InputRequest::kPassword;
    req.what = "password";
    req.location = location;
    req.row = kMessageRow;
    // Leaves one blank after the prompt but stays on the screen when the prompt is long.
    req.col = std::min(static_cast<int>(p.size()) + 1, kScreenCols - 1);
    req.width = std::max(1, std::min(size - 1, kScreenCols - req.col));
    InputEvent ev = read_input(image, req);
    if (ev.exhausted || ev.key == kKeyAbandon) {
      S().gotkey = kKeyAbandon;
      return kKeyAbandon;
    }
    if (ev.typed || ev.key == kKeyReturn || ev.key == kKeyAccept) {
      // Accepting without typed text gives an empty password, and a longer text is cut to size - 1
      // characters.
      if (buffer && size > 0) std::snprintf(buffer, size, "%s", ev.typed ? ev.text.c_str() : "");
      S().gotkey = kKeyAccept;
      return kKeyAccept;
    }
    refuse(driver, ui_text("scr_key_not_here", "Key not available here:") + " " + key_name(ev.key));
  }
}

// Applies to values put from now on by putfield and putarray. The previous setting is returned so
// that the caller can restore it.
int chattr(int attribute) {
  int old = S().attr;
  S().attr = attribute;
  return old;
}

// Returns -1 when the field or element does not exist, and 0 also when nothing has been put there
// yet.
int fieldattr(const char* form, const char* field, int element) {
  FormDef* f = form ? find_form(form) : current_form();
  int idx = f && field ? f->field_index(field) : -1;
  if (idx < 0 || element_of(element) > f->fields[idx].elements()) return -1;
  auto it = f->values.find({idx, element_of(element)});
  return it == f->values.end() ? 0 : it->second.attr;
}

std::vector<std::string> screen_lines() {
  std::vector<std::string> lines = render_screen().lines;
  for (auto& l : lines) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
  }
  return lines;
}

void report_written(const std::string& path) { S().reports.push_back(path); }

void reset_screen() {
  auto& s = S();
  // Must come first: the driver's closing image is rendered from the forms and report paths that
  // the lines below clear.
  s.close_driver();
  s.reports.clear();
  s.forms.clear();
  s.version_label.clear();
  s.company.clear();
  s.period_line.clear();
  s.period_dates.clear();
  s.legend.clear();
  s.message.clear();
  s.notice.clear();
  s.decls.clear();
  s.keys.clear();
  s.location.clear();
  s.fieldnum = 0;
  s.attr = 0;
  s.gotkey = 0;
  s.inputs_after_end = 0;
  // Lets the next run choose its own driver from its own settings.
  s.driver_chosen = false;
}

// The screen is run state: the driver chosen (or found missing) in one run,
// its forms and keys, are not the next run's. Without this a run that starts
// after a pop-up of a run without a driver would find "no driver" still
// chosen and ignore the key script it was given.
const RunStateReset kForgetScreen(&reset_screen);

}  // namespace fw
