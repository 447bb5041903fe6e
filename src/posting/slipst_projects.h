// Project remapping and the project posting lines of sales-invoice posting.
//
// Stand-in until project lines of sales invoices are built: no document is
// remapped, every document's conversion into the nominal base currency is
// taken as known, and no project line is written (the engine's project
// posting file stays empty).
#ifndef TP_POSTING_SLIPST_PROJECTS_H_
#define TP_POSTING_SLIPST_PROJECTS_H_

#include <cstdio>

#include "nominal/posting_file.h"

namespace tp {

// Starts (op 1), asks about document `doc_key` (op 2: 0 remapped or not
// needed, -1 remapping failed) and ends (op 3: true when every remap
// succeeded) the remapping of the batch read through `batch`. Stand-in: 0
// and true.
int slprj_remap(int op, int batch, const char* doc_key);

// The conversion of the document's base amounts into the nominal base
// currency is known for batch row `row`. Stand-in: true.
bool slprj_conversion_known(const char* row);

// Writes the project line of analysis line `slot` of batch row `row`,
// posted as `line`, to `file`. Stand-in: nothing.
void slprj_line(FILE* file, const char* row, int slot, const PostingDetail& line);

}  // namespace tp

#endif  // TP_POSTING_SLIPST_PROJECTS_H_
