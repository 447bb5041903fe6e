// Conversion of a re-committed order line: per NL code split, a movement
// row after the new commitment row that records what had already been
// received or invoiced (reference "CONV" or the line's invoice reference),
// in the currency and gross forms, with the project rows and summaries; and
// after the last split the remainder the rounded parts left over.
#ifndef TP_PROJECTS_COM_CONVERT_H_
#define TP_PROJECTS_COM_CONVERT_H_

#include "foundation/currency.h"
#include "projects/com_summaries.h"

namespace tp {

// One split: `pc` the consumed part of the currency form, `pi` of the gross
// form; `header` and `line` the order header and line rows (no kind byte);
// `out_key` the commitment key of the commitment row just written; the
// memos the project key structures of the project rows just written (an
// empty project: none); `conversion_text` the reference of goods-received
// rows, set to "CONV" when empty.
void com_convert_line(double pc, double pi, const char* header, const char* line,
                      const char* out_key, const ProjectKey* currency_memo,
                      const ProjectKey* gross_memo, char* conversion_text);

// The two passes.
void com_convert_currency(double consumed, const char* out_key, const ProjectKey* memo,
                          const char* header, const char* line, const char* period,
                          const char* period6, int base_decimals, char* conversion_text);
void com_convert_gross(double consumed, const char* out_key, const ProjectKey* memo,
                       const char* header, const char* line, const char* period,
                       const char* period6, int base_decimals, char* conversion_text);

// After the last split: the remaining consumed parts `cr` (currency) and
// `ir` (gross) raise the transvalue of the last commitment rows and their
// project rows.
void com_conv_topup(double cr, double ir, cur_conv* conv, int decimals, const char* out_key,
                    const ProjectKey* currency_memo, const ProjectKey* gross_memo);

// Key builders: the history key after `key` (sequence + 1); the project key
// structure after `key`.
void com_conv_history_key(const char* key, char* out);
void com_conv_project_key(ProjectKey* out, const ProjectKey& key);
// Keys 2-4 of a project conversion row (key 1 set) of the form `form` ("C"
// the currency row, "G" the gross row) with the requisition number the
// order was raised from.
void com_conv_project_keys(char* currency_row, char* gross_row, const char* form,
                           const char* requisition);
void com_prco_key_copy(ProjectKey* out, const ProjectKey& key);

}  // namespace tp

#endif  // TP_PROJECTS_COM_CONVERT_H_
