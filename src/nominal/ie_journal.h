// Inter-company transfer records of a posted nominal journal: the transfer
// header (ieauhdr.m) that routes the journal from its source company towards
// its destination, the inter-company journal header and lines (ieglphd.m
// and ieglpdt.m with the newer inter-company module, else iegljhd.m and
// iegljdt.m), and the back-references in the journal.
#ifndef TP_NOMINAL_IE_JOURNAL_H_
#define TP_NOMINAL_IE_JOURNAL_H_

namespace tp {

// Row lengths of the inter-company journal header and line rows.
inline constexpr int kIeJrnHeaderLength = 533;
inline constexpr int kIeJrnLineLength = 567;

// True when a journal whose extension record (the x struct of "nljrn.m") is
// `x` calls for inter-company transfer records: its original target company
// is given and its inter-company status is "S" or "C", or "T" with an
// inter-company or a phantom company.
bool ie_journal_due(const char* x);

// Writes the inter-company transfer records of journal `journal`; `handle`
// is the journal table's handle, or -1 for the catalogue's (slot 3 to read,
// slot 4 to rewrite). The transfer header is retried under the next transfer
// number on a duplicate key only, at most kIeWriteTries times. 1 on success
// (also when the inter-company journal header was missing or already there,
// which is reported); 0 when the journal cannot be read or the transfer
// header cannot be written ("ie_update_error"), nothing being written then;
// 0 also when a line row cannot be written ("ie_update_error"; what was
// written stays for the caller's transaction to undo).
int ie_journal_write(const char* journal, int handle);
inline constexpr int kIeWriteTries = 100;

// The key of the next inter-company journal line of transfer `seqno`: the
// transfer number and a running number of 10 digits that starts again at 1
// whenever another transfer number is asked for. `key` holds 21 bytes.
void ie_line_key(const char* seqno, char* key);

}  // namespace tp

#endif  // TP_NOMINAL_IE_JOURNAL_H_
