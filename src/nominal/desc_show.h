// Description lookups of project and expense codes for the journal line
// forms and the other entry screens: whether a code is on file and may be
// used, with its description shown on the forms the caller names.
#ifndef TP_NOMINAL_DESC_SHOW_H_
#define TP_NOMINAL_DESC_SHOW_H_

namespace tp {

// Reads project `code` ("prpj.m", slot 1, no lock, 20-character key) into
// `row` (at least 798 bytes). 1 when it is on file and the user may use it
// (the user-rights check, access code 0): its description (row position 94)
// is then put into field "proj_desc" of form "lindet" when `on_line_form` is
// non-zero and of form "prexploded" when `on_exploded_form` is. -1 when it
// is on file but the check refuses it (nothing shown); 0 when it is missing
// (the description in `row` is cleared). With both flags 0 nothing is shown.
int proj_desc_show(char* row, const char* code, int on_line_form, int on_exploded_form);

// The same for expense/revenue code `code` ("prer.m", description at 34,
// field "exp_desc"); `row` holds at least 111 bytes.
int exp_desc_show(char* row, const char* code, int on_line_form, int on_exploded_form);

}  // namespace tp

#endif  // TP_NOMINAL_DESC_SHOW_H_
