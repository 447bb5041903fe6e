// Journal creation from a posting file that could not be posted: the file's
// lines become a nominal journal for correction.
#ifndef TP_NOMINAL_NL_CREATE_JOURNAL_H_
#define TP_NOMINAL_NL_CREATE_JOURNAL_H_

namespace tp {

// Creates a nominal journal from posting file `file`; its number goes into
// `journal` (11 bytes). -1 when created, 0 when not.
// Stand-in: journal creation is not built yet; it creates nothing and
// answers 0, so the posting routine reports "cannot_create_jrn".
int nl_create_journal(const char* file, char* journal);

}  // namespace tp

#endif  // TP_NOMINAL_NL_CREATE_JOURNAL_H_
