// The forms of an attended purchase-invoice posting run (application "pl",
// "invoice_entry"): "main" and "post_batch" with where the postings go and,
// at the end, the run's totals; "select_company" for a selection across
// companies. Unattended runs never call these.
#ifndef TP_POSTING_PLIPST_FORMS_H_
#define TP_POSTING_PLIPST_FORMS_H_

#include <string>

namespace tp {

// What the start of a run shows.
struct PlipstStartShown {
  bool nl_post = false, jc_post = false;
  std::string pl_period, nl_period, jc_period;
  bool selection = false;  // key legend of the selection modes, else of batch mode
};

// Opens "main" and "post_batch" and shows the postings' destinations, the
// period differences and the key legend. No input is taken.
void plipst_forms_open(const PlipstStartShown& shown);

// The totals of a finished run, as printed ("%10d" counts, "%20.5f" money).
struct PlipstTotalsShown {
  int records = 0, nl_lines = 0, errors = 0, missing = 0;
  double inv = 0, vat = 0, amount = 0, reverse = 0, advance = 0;
  std::string tax;  // blank when tax lines do not apply
};

// Fills "post_batch" with the totals (errors and missing suppliers only when
// either is above 0).
void plipst_forms_totals(const PlipstTotalsShown& totals);

// Closes "post_batch" and "main".
void plipst_forms_close();

// Asks "select_company" for the company code until F9 with a non-empty code
// (true, *company set) or F1 (false).
bool plipst_select_company(std::string* company);

}  // namespace tp

#endif  // TP_POSTING_PLIPST_FORMS_H_
