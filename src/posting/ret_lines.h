// The retention calculator: derives the retention lines (type "R") of a
// purchase invoice from its goods lines under the retention codes of
// "cercode.m" and their types in "certype.m", and checks the retention
// lines an invoice carries.
//
// A document is the batch rows sharing its 24-character key prefix; each
// row's retention codes and types are in its "plinvg.m" extension row (a
// default code for the document, and a code and a type per line).
#ifndef TP_POSTING_RET_LINES_H_
#define TP_POSTING_RET_LINES_H_

#include <string>
#include <vector>

namespace tp {

struct cur_conv;

// One retention type of the working list: the total retention the goods
// lines call for and the retention the document's "R" line of the type
// carries.
struct RetEntry {
  std::string code;  // retention code
  std::string type;  // retention type
  double percent = 0;
  double existing = 0;
  double computed = 0;
  std::string nominal;      // the type's nominal code
  std::string description;  // the type's description
};

// The retention one goods line calls for: -round(base * percent / 100),
// where the base is the line amount less its share of the settlement
// discount (amount - amount / gross * (discount / divisor * amount)) when
// `discounted` and the document's gross amount is not 0, else the amount. A
// divisor of 0 counts as 1.
double ret_line_retention(double amount, double percent, int decimals, bool discounted,
                          double gross, double discount, double divisor);

// The working list of document `key` (its first 24 characters) in the batch
// table through `batch` with its extension rows through `plinvg`, in code
// and type order. `release`: goods lines only (a release replaces the "R"
// lines); else every line, the "R" lines setting the existing retention.
std::vector<RetEntry> ret_lines_collect(int batch, int plinvg, const char* key, bool release,
                                        int decimals, double divisor);

// Replaces the retention lines of document `key`: every "R" line is
// cleared; each type whose computed retention is not 0 gets an "R" line in
// the first free line of the document (a new row with the next row number
// when none is free) with the type's nominal code (its first character
// replaced by `company` unless NUL), the code and type, the retention as
// the transaction amount and, with a currency, as base amount converted
// (through `conv` under DA0659 when given, else divided by the rate). False
// when a row cannot be written.
bool ret_lines_release(int batch, int plinvg, const char* key, int decimals, double divisor,
                       char company, cur_conv* conv);

// Checks the retention lines of document `key`: each type whose existing
// retention differs from the computed one is shown ("ret_check_incorrect",
// "ret_check_amts") and the answer is false. When every type checked
// agrees, `show_success` pops up "ret_check_success".
bool ret_lines_check(int batch, int plinvg, const char* key, int decimals, double divisor,
                     bool show_success);

}  // namespace tp

#endif  // TP_POSTING_RET_LINES_H_
