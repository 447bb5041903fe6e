// Fixed-asset templates ("fatemp.m" in FAFILESDD, 500-byte rows keyed by
// the template number, "%-8.8s"; extension rows in "fatempa.m").
//
// Stand-in until the fixed-asset subsystem is built: plain reads, writes
// and deletes of the current company's template table, without the
// fixed-asset module's own checks and without reaching another company.
#ifndef TP_PROJECTS_FA_TEMPLATES_H_
#define TP_PROJECTS_FA_TEMPLATES_H_

namespace tp {

inline constexpr int kFaTemplateTable = 623;
inline constexpr int kFaTemplateLength = 500;
inline constexpr int kFaTemplateAmount = 468;
// A saved copy of fa_template_restore: "temp" and the number (4 + 8), the
// template row from byte 34.
inline constexpr int kFaTemplateSaveLength = 534;
inline constexpr int kFaTemplateSaveRow = 34;

// Operation 1 opens the template table into *cell (when not open yet),
// operation 2 closes it and sets -1. True (1) when the table is open
// afterwards (operation 1) or closed (operation 2); "open_error_template"
// when it cannot be opened. `company` and `flag` are not used yet.
int fa_template_handle(int* cell, int operation, const char* company, int flag);
// Reads template `number` into `row` (500 bytes) through `handle`, locked
// when `lock` is 1. 1 when read; 0 when missing, or after "template_locked"
// / "read_err_temp".
int fa_template_read(int handle, const char* number, char* row, int lock);
// Deletes template `number` with its extension row: 1, or 0 when it is
// missing or locked; a blank number pops up "fa_no_delete" and gives 0.
int fa_template_delete(const char* number, const char* company, int flag);
// Reads the saved copy of template `number` from the table of handle
// `save_handle` and rewrites the template from it (writes it when the
// template is missing). The framework status of the last operation (-2 when
// there is no saved copy).
int fa_template_restore(const char* company, const char* number, int save_handle);

}  // namespace tp

#endif  // TP_PROJECTS_FA_TEMPLATES_H_
