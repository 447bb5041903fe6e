// Close-off of an order line's gross commitments, and the project
// commitment rows that mirror a history row just written with the
// outstanding values of their project commitment line.
#ifndef TP_PROJECTS_COM_CLOSEOFF_H_
#define TP_PROJECTS_COM_CLOSEOFF_H_

#include "projects/com_summaries.h"

namespace tp {

// Closes the gross commitments of the order line: every split's gross
// commitment row gets outstanding 0 and a closing row "X" (grninvno
// `reference`), and the project commitment line and gross summaries
// follow. `header` and `line` are the order header and line rows.
void com_line_close_gross(const char* reference, const char* header, const char* line,
                          const char* link);
// Writes the gross closing row of one commitment; its commitment key into
// `key_out` (44 bytes).
void com_close_row_gross(const char* reference, char* key_out, const char* period,
                         const char* split, const char* line_record, const char* document,
                         const char* link);
// Writes the project row (form "C" prco.m, "G" prcog.m) mirroring the
// history row `history_key` with transtype `transtype`, then brings the
// outstanding values of its project commitment line up to date. `flag` is
// the invoice line's quantity flag ("Y": by quantity).
void com_project_history_add(const char* split, const char* split_ext, const char* period6,
                             const char* history_key, const char* line_record,
                             const char* document, const char* link, const char* form,
                             const char* transtype, const char* flag);
// The first row of the project commitment line of `k`: form "C" outstanding
// = transvalue - `consumed`, the summaries by the change; form "G" reduced
// by the magnitudes of `transvalue` and `basevalue`, the gross summaries by
// `basevalue`. Nothing when the row is missing.
int com_project_os_update(const ProjectKey& k, double transvalue, double basevalue,
                          double consumed, const char* form);
// The totals of the line's "A" (invoiced) and "G" (received) rows.
void com_project_sum_ag(const ProjectKey& k, double* invoiced, double* received);
// 1 when the order was raised from a consolidated requisition.
int com_order_from_consolidated(const char* order_number);

}  // namespace tp

#endif  // TP_PROJECTS_COM_CLOSEOFF_H_
