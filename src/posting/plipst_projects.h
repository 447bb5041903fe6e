// Projects in purchase-invoice posting: the project and expense codes of a
// batch row's lines (kept apart in "prpi.m"), the project posting line of
// each line that carries them, and the remapping of a registered document's
// nominal codes from its projects.
#ifndef TP_POSTING_PLIPST_PROJECTS_H_
#define TP_POSTING_PLIPST_PROJECTS_H_

#include <cstdio>
#include <string>
#include <vector>

namespace tp {

// The project record of a batch row ("prpi.m", 559 bytes): the row key,
// then per line a project code (21), an expense code (21) and an order
// number (11).
struct PlipstProjects {
  std::string project[10];
  std::string expense[10];
  std::string order[10];  // the purchase order of each line
  bool any() const;
};

// Reads the project record of batch row `row` through `prpi` (an open
// handle); a row without one gives blank codes. False when there is none.
bool plipst_projects_read(int prpi, const char* row, PlipstProjects* projects);

// The purchase order of a document from its lines' order numbers (the
// project records of its batch rows `rows`, read through `prpi`): the one
// number they carry, "MANY" (message) when they differ, "NONE" (message)
// when none carries one.
std::string plipst_po_numbers(int prpi, const std::vector<std::string>& rows);

// The project history of registered invoices ("prih.m"): the project
// record of a batch row as registered, under the row key with the history
// suffix in place of its "/".
//
// Keeps the project record of batch row `row` (read through `prpi`) in
// the history through `prih` under `suffix`: written, or rewritten when it
// is there already. False when it cannot be kept (a row without a project
// record keeps nothing and answers true).
bool plipst_prih_save(int prpi, int prih, const char* row, char suffix);
// Deletes the history record `key` (the row key with its suffix).
void plipst_prih_delete(int prih, const char* key);
// True when the project or expense code of a line of batch row `row`
// differs from its history record under `suffix` (a missing record counts
// as blank codes).
bool plipst_prih_differs(int prpi, int prih, const char* row, char suffix);

// What a project posting line carries beyond the batch row.
struct PlipstProjectLine {
  std::string period;       // year (2) and period (2)
  std::string group;        // the run's NL group number
  std::string nl_code, reference, second_ref, supplier, description, line_desc;
  std::string anal[3];
  std::string date;         // the invoice date
  std::string doc_kind;     // "INV" or "CRN" (DA0589), else blank
  std::string authoriser;   // DA0589, else blank
  std::string order1, order2;  // DA0589: the two fields of the line's order line
  std::string project, expense;
  double amount = 0;        // in the nominal base currency
  std::string pb_code;      // DA0552: the pb line of the line's pb link
  double pb_amount = 0;     // DA0552: the amount of that link
};

// Writes one line to the project posting file `file`.
void plipst_project_line(FILE* file, const PlipstProjectLine& line);

// Under switch DA0589 the line description of a project line holds the key
// of its purchase-order line: the order line's two fields go into
// order1 and order2 (blank when the line is not found) and the line
// description is blanked. Without the switch the line is left as it is.
void plipst_project_order_fields(PlipstProjectLine* line);

// Remaps the nominal codes of the lines of document `doc_key` (24
// characters) from their project and expense codes: every row is read with
// lock through `batch`, each line with a project or expense code gets the
// posting code `pr_validate_entry` derives for the row's period (its year
// and period, else `pl_year`/`pl_period`), and the row is rewritten. False
// when a line could not be remapped (its code is kept).
bool plipst_project_remap(int batch, int prpi, const char* doc_key, const std::string& pl_year,
                          const std::string& pl_period);

}  // namespace tp

#endif  // TP_POSTING_PLIPST_PROJECTS_H_
