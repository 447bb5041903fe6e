// Print forms: forms laid out for printing, whose lines are grouped into
// subforms that a report prints as blocks, and the field formatting they use.
//
// A print form is read from resources/forms/<ledger>/<application>/<form>.pform
// under home_dir(), in the application named last with setapp(). One statement
// a line, '#' starts a comment, texts in double quotes (\" and \\ inside),
// lines 1-24 and columns 1-240 of the form:
//
//   subform <name> <first> <last>    lines first..last of the form belong to
//                                    the subform (subforms do not overlap)
//   text    <line> <col> "text"      fixed text
//   field   <name> <line> <col> <picture> [attr=<n>] [noprint]
//           [table "from" "to" ...]  a field; a table translates printed
//                                    texts (pictures T<n> and M<n> only)
//   last    <line>                   the form's last line (default: the
//                                    highest line a statement uses)
//
// Pictures: those of screen forms ("S<n>", "U<n>", "N<w>.<d>", "D8", "D10",
// "Y1", "L1", a leading '-' for a shown-only field) and "T<n>" / "M<n>"
// (texts with a translation table). Two fields may share a name: a value
// printed to the name goes to both.
#ifndef TP_FRAMEWORK_FORM_SLOTS_H_
#define TP_FRAMEWORK_FORM_SLOTS_H_

#include <string>
#include <vector>

namespace fw {

inline constexpr int kFormLineWidth = 240;
inline constexpr int kFormLines = 24;

// A fixed text of the form (its line as in the form).
struct FormFixed {
  int line = 0;
  int column = 0;
  std::string text;
};

struct FormFieldDef {
  std::string name;
  int line = 0;
  int column = 0;
  int width = 0;
  int attribute = 0;
  char type = 'S';     // the picture's letter
  std::string picture;
  bool printable = true;
  // Translation table: pairs of source and replacement texts (kept only for
  // fields of type T and M).
  std::vector<std::pair<std::string, std::string>> table;
};

struct FormSlotData {
  std::string name;
  int first_line = 1;
  int last_line = 0;
  // Lines 1..kFormLines: the text of the line (fixed texts laid out, blank
  // padded to the last text) and the subform it belongs to ("" none).
  std::vector<std::string> text;
  std::vector<std::string> subform;
  std::vector<FormFixed> fixed;
  std::vector<FormFieldDef> fields;
};

// Opens the slot data of print form `form` of the current application.
// Null when the form file is missing or malformed (reported on stderr).
FormSlotData* openformslotdata(const char* form);
void pclosform(FormSlotData* data);

// The display picture of a field (at most 80 characters).
std::string buildfmt(const FormFieldDef& field);
// `text` formatted with `picture` in `width` characters: texts left-aligned
// and cut, numbers right-aligned with the picture's decimals, "U" texts
// upper-cased.
std::string fmtfld(const std::string& text, const std::string& picture, int width);
// A yes/no flag as the words "Yes" and "No" (other texts unchanged).
std::string yntran(const std::string& text);

}  // namespace fw

#endif  // TP_FRAMEWORK_FORM_SLOTS_H_
