// Parameter entry: the parameters a report still needs are asked on the
// parameter screen (screen mode) or on the terminal, checked by type and
// turned into the canonical texts the compiler converts to values.
#ifndef TP_REPORTLANG_PARAM_SCREEN_H_
#define TP_REPORTLANG_PARAM_SCREEN_H_

#include <string>
#include <vector>

namespace tp::rsl {

// One parameter to ask: type letter "S" string, "D" date, "F" float or unit,
// "I" integer, "M" money, "T" time, "E" duration, "C" a choice among the
// allowed values (field parameters).
struct ParamEntry {
  char type = 'S';
  const char* name = "";
  std::string prompt;
  std::string def;                   // default value text
  std::vector<std::string> allowed;  // "C": the choices
  char value[81] = {};               // the value text entered
};

// Asks the entries on a form: the program's own form `form` of the
// module/application given, or with no form the standard form
// "parameter_entry" of "rw"/"rw_parameters". Returns 1 when the user
// abandoned (F1, or a form that cannot be opened), else 0 with every value
// normalised. With the no-prompt option the defaults are taken.
int param_screen(const char* module, const char* application, const char* form,
                 std::vector<ParamEntry>* records, const char* report_no, const char* batch_no);
// Asks the entries on the terminal ("prompt (default) "); an empty answer
// takes the default; a choice must be one of the allowed values (else a
// counted compile error). Returns 0.
int param_value_check(std::vector<ParamEntry>* records);

// The seconds of a duration text (parts not given count 0); validates
// nothing.
long dur_seconds(const char* text);
// The checks of the entry fields: 1 when accepted, else the message is
// popped and 0 returned. An integer with a trailing "." loses it.
int param_check_integer(char* text);
int param_check_float(const char* text);
int param_check_date(const char* text);
int param_check_time(const char* text);
int param_check_duration(const char* text);
// A duration in canonical form ("2d3h"); unit words not recognised are
// dropped with their numbers.
std::string dur_canonical(const char* text);
// Rewrites the entered values after acceptance (screen mode).
void param_normalise(std::vector<ParamEntry>* records);

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_PARAM_SCREEN_H_
