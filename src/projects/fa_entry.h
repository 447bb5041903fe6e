// Fixed-asset template entry: the screens on which the user of a document
// entry describes, for one document line, the asset the line creates, adds
// to, adjusts or disposes of. The template is prepared (loaded, or numbered
// from FATEMPLATE and filled from the document), entered on the forms
// "fa_fat1", "fa_fat2" and "fa_disposal" of application "fa" /
// "fa_integration", checked, saved and logged on the run log.
//
// Runs only with one of the switches DA0237, DA0476 or DA0617 on.
#ifndef TP_PROJECTS_FA_ENTRY_H_
#define TP_PROJECTS_FA_ENTRY_H_

#include "projects/fixed_assets.h"

namespace tp {

// The document line the calling entry program hands over (and gets back).
struct FaDocRecord {
  char batch[9];      // the batch of a new template (a sales order: its line)
  char document[11];  // the document number
  char account[9];    // customer or supplier code
  char type;          // "8" sales invoice, "1" purchase invoice, "3" order
                      // invoice, "9" sales order, "a" sales order with stepping
  double cost;        // in: the line's cost; out: the template's cost
  char category[5];   // out: the template's category
  char order[11];     // the reference of a new template
  char date[9];       // the template date when DA0476 is off
  int cost_input;     // 1: the "cap" field is offered
  char kind;          // DA0476: "N" new asset, "A" adjustment, "D" disposal
  // Pre-fill of a sales-order line (type "9" with `prefill` set, kind "N").
  char alpha[9];
  char description[21];
  char dep[4];
  char post[2];
  double wdv, rval, insured;
  int prefill;
  char anal[9][11];
  char memo[5][39];
  int no_period;  // DA0476: date and period neither asked nor tested
};

// Runs the entry for template `number` (blank: a new template) of `doc`.
// 1 when the user saved (F9): `number` holds the template number ("%-8.8s"),
// `doc` the cost and category; 0 otherwise. REQUIRES: number holds 9 bytes.
int fa_template_entry_run(char* number, FaDocRecord* doc);

// The depreciation start period of `dep` ("%02d/%02d"): the code's delay
// added to the current period, years stepped (99 wraps to 00). A code not
// found leaves `period` as it was. REQUIRES: period holds 6 bytes.
void fa_template_period(const char* dep, char* period, const fa_settings_rec* s);

// One entry of the run log: "fate_exists_log" or "fate_new_log" with the
// template number.
void fa_template_log(const char* row, int existing);

}  // namespace tp

#endif  // TP_PROJECTS_FA_ENTRY_H_
