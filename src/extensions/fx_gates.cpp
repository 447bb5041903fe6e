/*
 * Turns the text of a gate expression into the number that decides whether an extension table is
 * active. fx_gate_value answers an empty gate itself and hands any other to a GateReader, which
 * walks the text once from left to right: Expression handles the operators, Term the names,
 * arguments and parentheses, and Word cuts out the names. They share the read position at_ and
 * pass down a flag that says whether predicates may still be called. Terms whose answer no longer
 * matters are parsed all the same, so a malformed gate ends the program whatever the switches say.
 */
#include "extensions/fx_gates.h"

#include <cstring>
#include <string>

#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/program.h"

namespace tp {

namespace {

using Predicate = int (*)();

// Pairs a name as gates write it with the function to call. A new predicate needs its entry in the
// table below before a definition can name it; the forms that take an argument are handled in Term
// instead.
struct NamedPredicate {
  const char* name;
  Predicate predicate;
};

// The predicates that gates name on their own.
constexpr NamedPredicate kPredicates[] = {
    {"ba_local_format", ba_local_format},
    {"legal_paper_type", legal_paper_type},
    {"using_bm_pr", using_bm_pr},
    {"using_da0167", using_da0167},
    {"using_da0199", using_da0199},
    {"using_da0235", using_da0235},
    {"using_da0236", using_da0236},
    {"using_da0237", using_da0237},
    {"using_da0238", using_da0238},
    {"using_da0263", using_da0263},
    {"using_da0331_unless_vl", using_da0331_unless_vl},
    {"using_da0361", using_da0361},
    {"using_da0361_and_0370", using_da0361_and_0370},
    {"using_da0370", using_da0370},
    {"using_da0398", using_da0398},
    {"using_da0403", using_da0403},
    {"using_da0405", using_da0405},
    {"using_da0408", using_da0408},
    {"using_da0417", using_da0417},
    {"using_da0431", using_da0431},
    {"using_da0432", using_da0432},
    {"using_da0460_unless_0417", using_da0460_unless_0417},
    {"using_da0467", using_da0467},
    {"using_da0476", using_da0476},
    {"using_da0477_and_0417", using_da0477_and_0417},
    {"using_da0481", using_da0481},
    {"using_da0483", using_da0483},
    {"using_da0501", using_da0501},
    {"using_da0512", using_da0512},
    {"using_da0515", using_da0515},
    {"using_da0525_and_0460", using_da0525_and_0460},
    {"using_da0526", using_da0526},
    {"using_da0533", using_da0533},
    {"using_da0534", using_da0534},
    {"using_da0534_w", using_da0534_w},
    {"using_da0537", using_da0537},
    {"using_da0543", using_da0543},
    {"using_da0545", using_da0545},
    {"using_da0551_w", using_da0551_w},
    {"using_da0552", using_da0552},
    {"using_da0569", using_da0569},
    {"using_da0585", using_da0585},
    {"using_da0588", using_da0588},
    {"using_da0594", using_da0594},
    {"using_da0615", using_da0615},
    {"using_da0616", using_da0616},
    {"using_da0617", using_da0617},
    {"using_da0650", using_da0650},
    {"using_da0654", using_da0654},
    {"using_da0658", using_da0658},
    {"using_da0659", using_da0659},
    {"using_da0674", using_da0674},
    {"using_da0675", using_da0675},
    {"using_da0682", using_da0682},
    {"using_da0687", using_da0687},
    {"using_da0688", using_da0688},
    {"using_da0689", using_da0689},
    {"using_da0690", using_da0690},
    {"using_da0702", using_da0702},
    {"using_da0715", using_da0715},
    {"using_da0720", using_da0720},
    {"using_da0740", using_da0740},
    {"using_da0746_and_0820", using_da0746_and_0820},
    {"using_da0766", using_da0766},
    {"using_da0769", using_da0769},
    {"using_da0789", using_da0789},
    {"using_da0813_and_0659", using_da0813_and_0659},
    {"using_da0814_and_0659", using_da0814_and_0659},
    {"using_da0820", using_da0820},
    {"using_da0838_or_0789", using_da0838_or_0789},
    {"using_da0848_raw", using_da0848_raw},
    {"using_da0930", using_da0930},
    {"using_da0940", using_da0940},
    {"using_da0995", using_da0995},
    {"using_ie", using_ie},
    {"using_india", using_india},
    {"using_master_db", using_master_db},
    {"using_narr_079", using_narr_079},
    {"using_op_partrel", using_op_partrel},
    {"using_plabcanal", using_plabcanal},
    {"using_pr_da0554", using_pr_da0554},
    {"using_pr_da0558", using_pr_da0558},
    {"using_rb", using_rb},
    {"using_ws_pr", using_ws_pr},
};

// Exact, case-sensitive match; null for an unknown name, which Term turns into the end of the
// program.
Predicate FindPredicate(const std::string& name) {
  for (const NamedPredicate& p : kPredicates) {
    if (name == p.name) return p.predicate;
  }
  return nullptr;
}

// A recursive-descent reading of one gate expression that asks predicates
// only while their answer can still change the result.
class GateReader {
 public:
  explicit GateReader(const char* gate) : gate_(gate), at_(gate) {}

  int Value() {
    const int value = Expression(true);
    // Anything left over is an error, such as a stray ")" or the rest of "a b": blanks are not
    // skipped.
    if (*at_ != '\0') Invalid();
    return value;
  }

 private:
  // term ("|" term)* or term ("&" term)*; a lone term keeps its own value.
  int Expression(bool ask) {
    int value = Term(ask);
    const char op = *at_;
    // Parentheses alone do not change a value: if a gives -1, so does (a), whereas a|b gives 1.
    if (op != '|' && op != '&') return value;
    bool holds = value != 0;
    while (*at_ == op) {
      ++at_;
      // The first term that holds settles an "|", the first that fails settles an "&". For a|b
      // with a giving -1, b is parsed with ask false and the result is 1; for a&b with a giving 0,
      // b is skipped likewise and the result is 0.
      const bool decided = op == '|' ? holds : !holds;
      const int next = Term(ask && !decided);
      // An unasked term returns a placeholder 0, which must not replace a result that is already
      // settled.
      if (ask && !decided) holds = next != 0;
    }
    if (*at_ == '|' || *at_ == '&') Invalid();  // mixed operators need parentheses
    return holds ? 1 : 0;
  }

  // name, name(ARG) or (expression); not asked when `ask` is false.
  int Term(bool ask) {
    if (*at_ == '(') {
      ++at_;
      const int value = Expression(ask);
      if (*at_ != ')') Invalid();
      ++at_;
      return value;
    }
    const std::string name = Word("abcdefghijklmnopqrstuvwxyz0123456789_");
    if (name.empty()) Invalid();
    if (*at_ != '(') {
      const Predicate predicate = FindPredicate(name);
      // Tested before ask is looked at, so an unknown name is caught even where its value is not
      // needed.
      if (predicate == nullptr) Invalid();
      return ask ? predicate() : 0;
    }
    ++at_;
    const std::string argument = Word("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    if (argument.empty() || *at_ != ')') Invalid();
    ++at_;
    if (name == "syskey_yes") return ask ? syskey_yes(argument.c_str(), "00") : 0;
    if (name == "project_installed") return ask ? project_installed(argument.c_str()) : 0;
    // "&&" binds tighter than "?:", so with ask false the key is not read and the value is 0.
    if (name == "syskey_val") return ask && syskey_val(argument.c_str(), "00")[0] != '\0' ? 1 : 0;
    Invalid();
  }

  std::string Word(const char* letters) {
    // The loop tests for the terminator itself because strchr also finds the NUL that ends
    // `letters`; without that test at_ would run past the end of the gate.
    const char* start = at_;
    while (*at_ != '\0' && std::strchr(letters, *at_) != nullptr) ++at_;
    return std::string(start, at_);
  }

  // Does not return, which is why Term may end with this call and no value. The message quotes the
  // whole gate, so gate_ stays at its start while at_ moves on.
  [[noreturn]] void Invalid() {
    fw::aborterr((std::string("Invalid extension gate ") + gate_).c_str());
  }

  const char* gate_;
  const char* at_;
};

}  // namespace

int fx_gate_value(const char* gate) {
  // A null gate counts as empty and gives -1 too.
  if (gate == nullptr || gate[0] == '\0') return -1;
  return GateReader(gate).Value();
}

}  // namespace tp
