// Journal creation from a posting file that could not be posted: the file's
// detail lines become a nominal journal, held ("H") for correction, 10 lines
// a page on the SQL layout and 30 on the native one.
#ifndef TP_NOMINAL_NL_CREATE_JOURNAL_H_
#define TP_NOMINAL_NL_CREATE_JOURNAL_H_

namespace tp {

// Creates a nominal journal from posting file `file` (a path of any length)
// in "nljrn.m" of the current company, or of the company set
// with nl_target_company (whose own system keys then give the periods,
// currencies and decimals). Its number (registered "G") goes into `journal`
// (11 bytes). The pages carry today's date, the text of
// "create_description", status "H", the period and origin of each page's
// first line, the file's year indicator and group number; each line its
// code, amounts, description, currencies and rate; analysis codes go to the
// nominal analysis table and, with PR_INSTAL "YES", projects and expense
// codes to "prjx.m". The first page carries the journal's debit and credit
// totals and line count.
// Returns 0 when the journal was written; -1 when a table (or the target
// company's system keys) cannot be opened,
// no journal number is available, a page cannot be written or the file
// needs more than 1,000 pages (pages written before a failure stay for the
// caller's transaction to decide).
int nl_create_journal(const char* file, char* journal);

// Takes the next journal number (registered "G") through `jrn_handle`
// ("nljrn.m"). 0, or -1 when none is available.
int nl_take_journal_number(char* journal, int jrn_handle);

}  // namespace tp

#endif  // TP_NOMINAL_NL_CREATE_JOURNAL_H_
