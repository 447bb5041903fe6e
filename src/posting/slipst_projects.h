// Project remapping and the project posting lines of sales-invoice posting.
// The project and expense codes of a batch row's ten analysis lines are
// kept beside it in "prsi.m". Under SLPRREMAP "YES" each document's nominal
// codes are first replaced by the codes project validation derives from
// them; every analysis line with a project or expense code then becomes one
// line of the run's project posting file, its amount converted from the
// sales ledger's base currency into the nominal ledger's.
#ifndef TP_POSTING_SLIPST_PROJECTS_H_
#define TP_POSTING_SLIPST_PROJECTS_H_

#include <cstdio>
#include <string>

#include "nominal/posting_file.h"

namespace tp {

// The project and expense codes of a batch row's ten lines (blank when the
// row has no project record).
struct SlProjects {
  std::string project[10];
  std::string expense[10];
};

// Reads the project record of batch row `row` (its 28-character key).
SlProjects slprj_read(const char* row);

// Project remapping of the run over the batch read through `batch`:
// op 1 starts it (every later op 2 remaps); op 2 remaps document `doc_key`
// once (each row read with lock, its lines' nominal codes replaced, in a
// transaction of its own that nests in the engine's) and answers 0, or -1
// when the document is one whose remapping failed (it is not to be
// posted); without a started remap op 2 answers 0 and changes nothing;
// op 3 ends it and answers 1 when every remap succeeded, else 0.
int slprj_remap(int op, int batch, const char* doc_key);

// Settles the conversion of the document of batch row `row` from the sales
// ledger's base currency (BASECURR) into the nominal ledger's (NLBASECURR)
// at today's rate of the row's year and period. False when the rate is not
// known (the engine logs "no_gl_conv_dets" and skips the document).
bool slprj_conversion_known(const char* row);

// Writes the project line of analysis line `slot` of batch row `row`,
// posted as nominal line `line` in NL posting group `group`, to `file`:
// nothing when the line has neither project nor expense code. Under switch
// DA0589 the line's text is the key of its sales-order line: the order
// line's two fields go into the project line (blank when it is not found),
// its text stays blank, and the text is cleared in `row` (the engine's
// working copy), so that later uses of the row take the document's
// description.
void slprj_line(FILE* file, char* row, int slot, const PostingDetail& line,
                const std::string& group);

}  // namespace tp

#endif  // TP_POSTING_SLIPST_PROJECTS_H_
