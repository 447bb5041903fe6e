// Postings that only the gross form of the commitments has (nlcohisg.m,
// prcog.m; DA0585 with NLCOMMGRS "YES"): receipts recorded against a
// commitment (transtype "R") and their removal, and the builders of gross
// project commitment rows that the other postings share.
#ifndef TP_PROJECTS_COM_GROSS_H_
#define TP_PROJECTS_COM_GROSS_H_

#include "foundation/currency.h"

namespace tp {

// Catalogue numbers of the purchase module's rows read here.
inline constexpr int kPoheadTable = 48;
inline constexpr int kPoreqdTable = 256;
inline constexpr int kPodetcTable = 739;

// Splits a document line text "DOC/LINE" into the document number (11
// bytes: the text up to the "/", at most 10 characters) and the document
// line reference (15 bytes: "%-10.10s%4.4s", the line right-aligned; for a
// requisition, "R...", blanks left in the line become "0"). A text without a
// "/" among its first ten characters names no line: the reference is empty.
void com_ref_split(char* document, char* reference, const char* text);

// The split of the line `prefix` (15 characters: kind and line reference)
// whose NL code is `nl_code`, into `out`: 1 found, else 0.
int com_split_find(const char* prefix, const char* nl_code, char* out);

// Records `amount` (document currency, positive for goods received) against
// the gross commitment of `nl_code` on the line named by `text`
// ("DOC/LINE"; a requisition when the number begins with "R"): the
// commitment's outstanding values go down, a receipt row "R" is written and,
// when the split has a project, the project commitment line and the gross
// summaries follow with a project receipt row. A void line, a missing split
// or a missing commitment writes nothing.
void com_gross_receipt_post(const char* reference, const char* text, const char* nl_code,
                            const char* project, const char* expense, double amount);

// Removes every receipt row of nlcohisg.m and (PR_INSTAL) prcog.m, giving
// its amounts back to the outstanding values of its commitment and
// project commitment line (and the gross summaries).
void com_receipts_purge();

// Gross project commitment rows: header fields (kind 1 "C", 2 "G", 3 "A",
// 4 "R"), keys 2-4 from key 1, and the amounts of a new commitment row.
void com_prcog_header(int kind, const char* document, const char* line, const char* split,
                      char* row, const char* period);
void com_prcog_keys(char* row, const char* split_ext, const char* line, const char* link,
                    const char* project_period, const char* document);
void com_prcog_amounts(const char* split, char* row, int decimals, cur_conv* conv, double used,
                       int recommit);

// 1 when the gross history behind `handle` holds rows of the document.
int com_gross_doc_in_file(const char* kind, const char* document_number, int handle);

}  // namespace tp

#endif  // TP_PROJECTS_COM_GROSS_H_
