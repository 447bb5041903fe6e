// Inter-company transfer records of a posted nominal journal: the transfer
// header that routes the journal from its source company towards its
// destination, the inter-company journal header and lines, and the
// back-references in the journal.
//
// Stand-in until the inter-company transfer records are built:
// ie_journal_write writes nothing and answers success.
#ifndef TP_NOMINAL_IE_JOURNAL_H_
#define TP_NOMINAL_IE_JOURNAL_H_

namespace tp {

// True when a journal whose extension record (the x struct of "nljrn.m") is
// `x` calls for inter-company transfer records: its original target company
// is given and its inter-company status is "S" or "C", or "T" with an
// inter-company or a phantom company.
bool ie_journal_due(const char* x);

// Writes the inter-company transfer records of journal `journal`; `handle`
// is the journal table's handle, or -1 for the catalogue's. 1 on success,
// 0 on failure.
int ie_journal_write(const char* journal, int handle);

}  // namespace tp

#endif  // TP_NOMINAL_IE_JOURNAL_H_
