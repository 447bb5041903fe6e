// Retentions of purchase invoices: amounts withheld from the supplier on
// retention lines (line type "R") under a retention code ("cercode.m", up
// to five retention types of "certype.m" with their percentages). Posting
// writes one retention audit record ("ceretaud.m") per retention line.
#ifndef TP_POSTING_RETENTIONS_H_
#define TP_POSTING_RETENTIONS_H_

#include <string>

namespace tp {

// Retention audit records (125 bytes).
namespace retaudrow {
inline constexpr int kRowLength = 125;
inline constexpr int kKey = 0;           // 32: supplier (8), number (10), code (3), type (10)
inline constexpr int kInvoice = 32;      // 11
inline constexpr int kDate = 43;         // 9
inline constexpr int kPercent = 52;      // double
inline constexpr int kBase = 60;         // double: minus the line's base amount
inline constexpr int kTrans = 68;        // double: minus the line's transaction amount
inline constexpr int kTakenBase = 76;    // double: the amount at 84 in base currency
inline constexpr int kTaken = 84;        // double: minus the amount the retention was taken on
inline constexpr int kNominal = 92;      // 17
inline constexpr int kDocBase = 109;     // double
inline constexpr int kDocTrans = 117;    // double
}  // namespace retaudrow

// Retention codes: code (3), description (20), five types (10) and their
// percentages.
namespace rcoderow {
inline constexpr int kRowLength = 120;
inline constexpr int kDescription = 4;
inline constexpr int kTypes = 25;     // 11 x 5
inline constexpr int kPercents = 80;  // 8 x 5
}  // namespace rcoderow

// What a document carries beside its batch rows for its retention lines
// (its "plinvg.m" extension row): a code and a type per line and the
// retention amount calculated for the document.
struct RetDocument {
  std::string code[10];
  std::string type[10];
  double amount = 0;
};

// Reads the retention extension of batch row `row` (its first 28
// characters are the key) through `handle` (plinvg.m); blank without one.
RetDocument ret_document_read(int handle, const char* row);

// Builds the audit record of line `line` (0-9) of batch row `row` into
// `record` (kRowLength bytes). The first call of a document (`*numbered`
// false) takes the next PLLASTRET number and sets *numbered; later calls
// reuse its current value. -1 when the line's code is not in cercode.m or
// its type is not one of the code's types; 0 otherwise. A document rate of
// 0 counts as 1; a type of 0 % takes no amount on (base 0).
int ret_audit_build(const char* row, char* record, int line, int decimals, bool* numbered,
                    const RetDocument& doc);

// Writes an audit record for each retention line of `row`; a line whose
// record cannot be built or written logs "ret_aud_fail" (invoice,
// supplier). Returns true.
bool ret_audit_write(const char* row, int decimals, bool* numbered, const RetDocument& doc);

// True when a batch row carries a retention ("R") line: only such rows need
// their document read and their audit records written.
bool ret_row_has_retention(const char* row);

}  // namespace tp

#endif  // TP_POSTING_RETENTIONS_H_
