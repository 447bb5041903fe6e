// Cash-book project detail entry: the screen on which the cashier enters or
// changes one analysis line of a cash-book batch row together with its
// project and expense code (or, without a project, its NL code), the list
// of the row's ten lines to pick the line from, the project analysis row of
// the batch row ("prcb.m"), and the project posting line of one batch line.
//
// The screens work in application "pr"/"cb_project_detail" on forms
// "project_detail", "pay_form", "proj_desc" and "exp_desc"; the caller's
// application is restored.
#ifndef TP_PROJECTS_CBPROJ_H_
#define TP_PROJECTS_CBPROJ_H_

#include <cstdio>

namespace tp {

// Layout of a cash-book batch row as this unit uses it (line i = 0..9).
namespace cbrow {
inline constexpr int kLength = 1632;
inline constexpr int kBank = 0;          // 8
inline constexpr int kBatch = 8;         // 10
inline constexpr int kDate = 18;         // 8
inline constexpr int kSequence = 26;     // 6
inline constexpr int kType = 34;         // "P" for a payment batch
inline constexpr int kText = 54;         // 40
inline constexpr int kNlCode = 859;      // + 18 i, 16 and a NUL
inline constexpr int kNarrative = 1039;  // + 22 i, 20 and a NUL
inline constexpr int kAmount = 1259;     // + 8 i, double
inline constexpr int kGorv = 1519;       // + 2 i, "G" or "V"
inline constexpr int kVat = 1539;        // + 4 i, 3 and a NUL
inline constexpr int kPeriod = 1579;     // 2
inline constexpr int kAnalysis = 1582;   // three of 10, 11 apart
inline constexpr int kLines = 10;
}  // namespace cbrow

// The project analysis row ("prcb.m").
namespace prcbrow {
inline constexpr int kLength = 453;
inline constexpr int kKeyLength = 32;
inline constexpr int kProject = 33;   // + 21 i
inline constexpr int kExpense = 243;  // + 21 i
}  // namespace prcbrow

// The NL posting record of a cash-book line as the cash-book posting-line
// writer builds it before the project line.
namespace cbnlrec {
inline constexpr int kReference = 34;   // 10
inline constexpr int kDate = 46;        // 8
inline constexpr int kDesc = 56;        // 20
inline constexpr int kBaseAmount = 78;  // double
inline constexpr int kLedger = 129;     // 2
}  // namespace cbnlrec

// Enters or changes line *line (0-9) of cash-book batch row `batch_row`
// with its project analysis. `payment` (non-zero for a payment batch)
// chooses the VAT code browse; `status` is passed on to the project
// validation; `year` (two characters) and the row's period make the posting
// period; `display` is passed on to the NL amounts display; `prcb_row`
// (prcbrow::kLength bytes) receives the batch row's project analysis row;
// *amount is loaded from the line's amount and left holding the edited
// amount (the caller stores it); `page` is shown in the list heading;
// `decimals` are the amounts' decimal places. The list may change *line.
// Returns the key that ended the entry: 1, 3, 5, 6 or 9. Unless it is 5
// the project and expense codes of the lines worked on are written into the
// project analysis row, read again with lock, so that the other lines of
// the row keep what another user wrote meanwhile. A project analysis row
// that can be neither read nor created ends the program (aborterr).
int cbproj_detail_entry(int payment, int* line, const char* status, const char* year,
                        char* batch_row, const void* display, char* prcb_row, double* amount,
                        int page, int decimals);

// Writes the project posting line of line `line` of `batch_row` into
// `file` through pr_write_posting: project and expense code from
// `prcb_row`, the NL posting record `nl_record` of the line, `period` and
// `reference`. Returns the writer's result.
int cbproj_posting_write(FILE* file, int line, const char* prcb_row, const char* nl_record,
                         const char* period, const char* reference, const char* batch_row);

}  // namespace tp

#endif  // TP_PROJECTS_CBPROJ_H_
