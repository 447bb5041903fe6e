// Commitments of one requisition or order line: per NL code split of the
// line, the commitment row (transtype "C") in the currency and gross forms
// as the system keys ask, the vote ledger's copy, and the project
// commitment rows with their summaries. In re-commit mode (an amended order
// line against which goods were already received or invoiced) the new rows
// show as outstanding only what is still to come, and the conversion
// records what was consumed (com_convert.h).
#ifndef TP_PROJECTS_COM_COMMIT_H_
#define TP_PROJECTS_COM_COMMIT_H_

#include "foundation/currency.h"

namespace tp {

// Records the commitments of one line. `kind` "R" requisition commitments,
// "O" order commitments; `document` and `line` are records (kind byte, then
// the row); `counter` is the number of the order line being made from a
// requisition line (kind "O" with a requisition document); `link` the
// order line link record (38 bytes; zeros for a requisition line). The
// handles are the split table and the histories as com_open_files gave
// them (vote ledger and gross -1 when not in use). In re-commit mode
// (`recommit` non-zero) `out_key` (44 bytes) receives the commitment key of
// the last commitment row written; `conversion_text` (at least 11 bytes) is
// handed to the conversion.
void com_line_commit(const char* kind, const char* document, const char* line, int counter,
                     const char* link, int split_handle, int currency_handle, int vote_handle,
                     int gross_handle, int recommit, char* out_key, char* conversion_text);

// The conversion record of a commitment row under DA0659: the rate lookup
// for `currency` (BASECURR when blank) into NLBASECURR with the currency type
// PLCURRTYPE, POYEAR, POPERIOD and today's date, into `record`; the shared
// record of the currency services is left as it was.
void com_conv_lookup(cur_conv* record, const char* currency);

}  // namespace tp

#endif  // TP_PROJECTS_COM_COMMIT_H_
