// Posting totals by currency: the keyed list in which the posting engines
// collect the balancing amounts of their documents (control accounts,
// exchange differences, bill accounts, banks), one record per posting key,
// and from which they write one control line per record when a batch ends.
//
// The list keeps at most `memory_records` records in memory. When a batch
// has more keys than that (control lines per document), the records move in
// sorted runs to a temporary file of the process, and reading merges the
// runs with the records in memory. Once a run has been written, later
// entries are kept one by one instead of summed, and reading sums each
// key's entries in the order they were added: the totals, the rate and
// operator that win and the order of the records are exactly those of a
// list that never left memory.
#ifndef TP_POSTING_POSTING_TOTALS_H_
#define TP_POSTING_POSTING_TOTALS_H_

#include <cstddef>
#include <memory>
#include <string>

#include "foundation/currency.h"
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
  // Under switch DA0659: the conversion of the entry's document, kept with
  // a new record (its currencies, decimals, rates and operators) and given
  // back with it, so that each control line carries its own conversion.
  cur_conv conv{};
};

// The runs a list has written to its temporary file, and the state of a
// reading.
struct SumcurrSpill;
struct SumcurrSpillDeleter {
  void operator()(SumcurrSpill* spill) const;
};

// How many records a list keeps in memory unless told otherwise (about
// 0.5 MiB).
inline constexpr std::size_t kSumcurrMemoryRecords = 1024;

// A posting-totals list. Movable, not copyable.
struct SumcurrList {
  llist memory;  // the records in memory
  // Records kept in memory before they move to the temporary file; set
  // before the first sumcurr_add (tests set it small).
  std::size_t memory_records = kSumcurrMemoryRecords;
  std::unique_ptr<SumcurrSpill, SumcurrSpillDeleter> spill = nullptr;
};

// Defines and creates the list (record size 259, unique key of 44 bytes).
void sumcurr_create(SumcurrList* list);
// Empties the list (its temporary file too); it stays created.
void sumcurr_clear(SumcurrList* list);
// Empties the list and closes its temporary file; the list is then not
// created. Nothing happens when it was not created.
void sumcurr_close(SumcurrList* list);

// Adds `e` under its key ("%1.1s%-4.4s%-2.2s%-3.3s%-16.16s%-10.10s%-8.8s" of
// type, year, period, currency, code, reference, party): an existing record
// gets the value and transaction amount added and takes the new rate and
// operator; a new record keeps the posting date (split-file mode only), the
// date, the amounts, the rate and operator and the analysis codes. Under
// switch DA0659 the rate is stored as 0 and the operator empty, and a new
// record keeps the entry's conversion (`conv`).
// When the temporary file cannot be made or written, the records stay in
// memory.
void sumcurr_add(SumcurrList* list, const SumcurrEntry& e);

// Reads the next record in key order (the first when *first is set, which
// is then cleared) into `e`: value and transaction amount with their signs
// reversed; type, year, period and currency always; code, reference and
// party only in split-file mode (intphase_check), else left empty; the
// analysis codes only when `control_mode` is not "BATCH"; under switch
// DA0659 the record's conversion in `conv`. False at the end.
// A list may be read again from its first record (REQUIRES: no entry is
// added between a first read and the end of that reading). A temporary file that cannot be read back
// ends the program (fw::aborterr).
bool sumcurr_next(SumcurrList* list, bool* first, SumcurrEntry* e, const char* control_mode);

}  // namespace tp

#endif  // TP_POSTING_POSTING_TOTALS_H_
