// "nl:nljrnif", the nominal journal import: reads journals (a header record
// and its detail records) from fixed-column or comma-separated files in the
// journal import directory (NLJASCDD) or from a staging table there,
// validates every record, builds each journal page by page in "nljrn.m"
// with its analysis rows, prints it on the import report (attended) or the
// unattended log, checks its balance, registers it as unposted and, when
// asked, posts every balanced journal that is not held into the nominal
// ledger with its VAT-register entries, project postings, audit copies and
// register entry.
//
// Parameters: file name or pattern, post flag, input type ("F", "C" or
// "S"). The run is unattended when the post flag is not empty.
//
// Transactions: each journal is written under a savepoint of its own inside
// the import's commit group, so a rejected record takes back everything its
// journal wrote; a journal to be posted is committed first and then posted
// in one transaction of its own, which is rolled back on any failure (the
// journal then stays in "nljrn.m", registered as unposted). Files move to
// the done directory only after their journals are committed.
#ifndef TP_PROGRAMS_NLJRNIF_H_
#define TP_PROGRAMS_NLJRNIF_H_

#include <string>

namespace tp {

// The staging-table row of the journal import (500 bytes; texts
// NUL-terminated within their slots). The key begins with the journal
// number and the line number; line "0000" is the journal's header row.
namespace jrnstg {
inline constexpr int kRowLength = 500;
inline constexpr int kJournal = 0;     // 10
inline constexpr int kLineNo = 10;     // 4
inline constexpr int kProcessed = 16;  // 2
inline constexpr int kProcDate = 18;   // 10
inline constexpr int kDate = 28;       // 9
inline constexpr int kDesc = 38;       // 21
inline constexpr int kHold = 60;       // 2
inline constexpr int kAction = 62;     // 4
inline constexpr int kPeriod = 66;     // 3
inline constexpr int kHdrAnal = 70;    // 3 x 12
inline constexpr int kCode = 106;      // 17
inline constexpr int kLineDesc = 124;  // 12 (read up to 20)
inline constexpr int kVat = 136;       // 4
inline constexpr int kValue = 140;     // 21
inline constexpr int kDetAnal = 162;   // 3 x 12
inline constexpr int kFlag = 198;      // 2
inline constexpr int kProject = 200;   // 21
inline constexpr int kExpense = 222;   // 21
}  // namespace jrnstg

// The program's entry (program table "nl:nljrnif").
int nljrnif(int argc, char** argv);

}  // namespace tp

#endif  // TP_PROGRAMS_NLJRNIF_H_
