// The commitment audit file: every project commitment row of the currency
// form (prco.m) written as a block of labelled lines into "prcom.out", for
// inspection of the project commitments. Nothing in the database changes.
#ifndef TP_PROJECTS_COM_AUDIT_H_
#define TP_PROJECTS_COM_AUDIT_H_

namespace tp {

// Writes "prcom.out" (a relative path, so in the company directory; an
// existing file is overwritten): the title, then one block per row of
// prco.m in first-key order, read without lock through slot 3. Returns the
// status of closing the file (0). A file that cannot be created shows
// "Failed to open prcom.out" and ends the run through the abort path.
int com_audit_file();

}  // namespace tp

#endif  // TP_PROJECTS_COM_AUDIT_H_
