// Asset enquiry and the print routines of the CCA reports (application
// "ca"): the asset lookups by number or alpha code, the category lookup,
// the progress forms of a report run, its sort headings and totals and its
// run-log entries. The report programs hand these routines finished
// figures; nothing here computes depreciation.
#ifndef TP_PROJECTS_FA_CCA_H_
#define TP_PROJECTS_FA_CCA_H_

namespace tp {

// A sort heading of a CCA report.
struct CcaHeading {
  char marker[4];        // "1": no heading text
  char value[13];        // sort value
  char description[15];  // sort description
  int new_page;          // -1: this heading may start a page
  int page_breaks;       // non-zero: pages break at the top level
  int level;             // indented by five blanks per level
};

// The sort totals of a CCA report.
struct CcaTotals {
  int layout;            // 1-5: which amounts print
  char marker[4];        // "1": only a blank line
  char text[11];         // the sort total's text
  char short_text[11];
  char anal_key[13];
  double periods;
  double amounts[7];
  char format[16];       // the format of every amount
  int level;             // 11: grand total
  int lowest;            // the lowest level
};

// The lookup of an asset by number or by alpha code (a choice of the two):
// 1 chosen by number, 2 by alpha, 0 none. REQUIRES: key holds 643 bytes
// (it receives the chosen row).
int asset_enquiry(int assets, char* key);
// The browse by asset number (with FANUMBERS "YES" a number given is
// written out: ten digits and the add-on suffix "%04d", or four blanks when
// the suffix is below 1). 1 on F9: `key` then holds the chosen row;
// otherwise the key given comes back. REQUIRES: key holds 643 bytes.
int asset_browse_by_number(int assets, char* key);
// The browse by alpha code, from the alpha in `key`. As above.
int asset_browse_by_alpha(int assets, char* key);
// The browse of the asset categories (66-byte rows of a table the caller
// opens). 1 on F9 (`key` holds the chosen row; REQUIRES: 67 bytes).
int cca_category_browse(int categories, char* key);

// 1 when system key CCA_INSTAL reads "YES"; read once and kept.
int fa_cca_installed();
// Forgets the kept answer (tests).
void fa_cca_reset();

// Progress of a report run: the tick form ("tick_form") opened on the first
// call (*open set), `text` shown; closed by cca_tick_close.
void cca_tick_show(int* open, const char* text);
void cca_tick_close(int* open);
// Form "progress" with six lines; waits for F1 or F9 (left in the
// framework's key cells).
void cca_progress_confirm(const char* l1, const char* l2, const char* l3, const char* l4,
                          const char* l5, const char* l6);
void cca_creating_report_show(const char* text);
void cca_creating_report_close();

// Record set-up.
void cca_heading_clear(CcaHeading* h);
void cca_heading_clear_page(CcaHeading* h, int new_page);
void cca_heading_set(CcaHeading* h, const char* marker, const char* description,
                     const char* value, int page_breaks, int level);
void cca_totals_clear(CcaTotals* t);
void cca_totals_init(CcaTotals* t, const char* short_text, const char* format, int lowest,
                     int layout);
// `values`: the period count and seven amounts. The analysis key is not set
// for level 11.
void cca_totals_set(CcaTotals* t, const char* marker, const char* text, const char* anal_key,
                    const double* values, int level);

// Prints a sort heading on the current print form (`channel` its channel,
// for a new page).
void cca_heading_print(const CcaHeading& h, int channel);
// Prints sort totals on the current print form.
void cca_totals_print(const CcaTotals& t);

// The run log of a CCA report on form "system_log": `type` 1 the start (the
// report type -1 year to date, 0 period; each of the flags printed unless
// it is "U"; the selection when a bound is given), 2 the end.
struct CcaRunLog {
  const char* title;
  int report_type;
  const char* print_zeroes;
  const char* consolidate;
  const char* sort_sequence;
  const char* summary;
  const char* background;
  const char* selection_start;
  const char* selection_end;
};
void cca_run_log(int type, const CcaRunLog& log);

}  // namespace tp

#endif  // TP_PROJECTS_FA_CCA_H_
