// Posting totals by currency: the keyed list in which the posting engines
// collect the balancing amounts of their documents (control accounts,
// exchange differences, bill accounts, banks), one record per posting key,
// and from which they write one control line per record when a batch ends.
#ifndef TP_POSTING_POSTING_TOTALS_H_
#define TP_POSTING_POSTING_TOTALS_H_

#include <string>

#include "foundation/linkedlist.h"

namespace tp {

// Record layout (259 bytes, unique key: the first 44 bytes).
namespace sumcurr {
inline constexpr int kRecordSize = 259;
inline constexpr int kKeyLength = 44;
inline constexpr int kPostingDate = 45;  // 9, split-file mode only
inline constexpr int kDate = 54;         // 11
inline constexpr int kOperator = 65;     // 2
inline constexpr int kValue = 67;        // double
inline constexpr int kTrans = 75;        // double
inline constexpr int kRate = 83;         // double
inline constexpr int kConversion = 91;   // 135, conversion record (DA0659)
inline constexpr int kAnalysisA = 226;   // 11
inline constexpr int kAnalysisB = 237;   // 11
inline constexpr int kAnalysisC = 248;   // 11
}  // namespace sumcurr

// One entry of the list, as added and as read back.
struct SumcurrEntry {
  std::string type;          // "1" control, "2" exchange counterpart, "3" exchange, "4" bills
  std::string currency;      // 3
  double value = 0;          // base amount
  double trans = 0;          // transaction amount
  double rate = 0;
  std::string rate_op;       // "/" or "*"
  std::string year;          // 4 (two-digit years are kept as given)
  std::string period;        // 2
  std::string posting_date;  // kept only in split-file mode
  std::string code;          // nominal code, 16
  std::string reference;     // 10
  std::string party;         // 8: supplier or customer, or blank
  std::string date;          // date of the line
  std::string anal_a, anal_b, anal_c;
};

// Defines and creates the list (record size 259, unique key of 44 bytes).
void sumcurr_create(llist* list);

// Adds `e` under its key ("%1.1s%-4.4s%-2.2s%-3.3s%-16.16s%-10.10s%-8.8s" of
// type, year, period, currency, code, reference, party): an existing record
// gets the value and transaction amount added and takes the new rate and
// operator; a new record keeps the posting date (split-file mode only), the
// date, the amounts, the rate and operator and the analysis codes. Under
// switch DA0659 the rate is stored as 0 and the operator empty.
void sumcurr_add(llist* list, const SumcurrEntry& e);

// Reads the next record in key order (the first when *first is set, which
// is then cleared) into `e`: value and transaction amount with their signs
// reversed; type, year, period and currency always; code, reference and
// party only in split-file mode (intphase_check), else left empty; the
// analysis codes only when `control_mode` is not "BATCH". False at the end.
bool sumcurr_next(llist* list, bool* first, SumcurrEntry* e, const char* control_mode);

}  // namespace tp

#endif  // TP_POSTING_POSTING_TOTALS_H_
