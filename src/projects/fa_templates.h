// Fixed-asset templates ("fatemp.m" in FAFILESDD, 500-byte rows keyed by the
// template number "%-8.8s"; index 2 the document number, index 3 the asset
// number; extension rows in "fatempa.m" under switch DA0476). A template is
// written pending (status "0"); applying it sets "1" and the asset number.
//
// The holder fa_template_handle and the read fa_template_read are declared
// with the integration (projects/fixed_assets.h).
#ifndef TP_PROJECTS_FA_TEMPLATES_H_
#define TP_PROJECTS_FA_TEMPLATES_H_

#include "projects/fixed_assets.h"

namespace tp {

inline constexpr int kFaTemplateTable = 623;
inline constexpr int kFaTemplateExtTable = 624;
inline constexpr int kFaAssetTable = 149;
inline constexpr int kFaAssetExtTable = 600;
inline constexpr int kFaTemplateLength = 500;
inline constexpr int kFaTemplateAmount = 468;
// A saved copy of a template: the 34-byte key ("%-28s%4d" of an invoice
// row's key text and line, or "%-4s%-8s" of "temp" and the number), the
// template row from byte 34.
inline constexpr int kFaTemplateSaveLength = 534;
inline constexpr int kFaTemplateSaveRow = 34;

// Positions of the template row.
namespace fa_tmpl {
inline constexpr int kNumber = 0;       // 8 (+2)
inline constexpr int kBatch = 10;       // 6 (+2)
inline constexpr int kDocument = 18;    // 10 (+2)
inline constexpr int kAccount = 30;     // 8 (+2)
inline constexpr int kOrigin = 40;      // "0" invoice header, else a detail line
inline constexpr int kStatus = 42;      // "0" pending, "1" used
inline constexpr int kReference = 44;   // 10 (+2)
inline constexpr int kCategory = 56;    // 4 (+2)
inline constexpr int kAssetNo = 70;     // 14 (+2)
inline constexpr int kAlpha = 86;       // 8 (+2)
inline constexpr int kDescription = 96; // 20 (+2)
inline constexpr int kDepCode = 118;    // 3 (+1)
inline constexpr int kAnalysis = 122;   // 9 x 12 (10 used)
inline constexpr int kMemo = 230;       // 5 x 40 (38 used)
inline constexpr int kTranDate = 446;   // 8 (+2)
inline constexpr int kTranPeriod = 456; // 5 (+1)
inline constexpr int kNlPost = 462;     // "Y" / "N"
inline constexpr int kAddOn = 464;      // int: 0 new, 1 add-on, 2 disposal, 3 adjustment
inline constexpr int kCost = 468;       // double
inline constexpr int kWdv = 476;
inline constexpr int kRevaluation = 484;
inline constexpr int kInsured = 492;
}  // namespace fa_tmpl

// The template extension record (fatempa.m's columns, as the x struct of
// fatemp.m holds them).
struct FaTemplateExt {
  char module[4];         // "pl", "sl", "op"
  char orderkey[16];      // order number (10) and line (4)
  char approved[2];       // "A" approved
  char disp_date[10];
  double proceeds;
  char contract[16];
  char system[12];
  char component[12];
  char model_no[12];
  char serial_no[22];
  char template_type[2];  // "N" addition, "D" disposal, "A" adjustment
};

// Reads template `number` with its extension into `row` / `ext` (either may
// be null) through the template table's slot `slot`, with lock when `lock`
// is set (waiting with "template_locked"). 1 found, 0 not (both zeroed).
int fa_template_read_ext(const char* number, char* row, FaTemplateExt* ext, int lock, int slot);
// Rewrites (or, with `write` set, writes) template `row` with `ext` (null:
// no extension) through slot `slot`. 1 done.
int fa_template_store(const char* row, const FaTemplateExt* ext, int slot, int write);

// The next template after the handle's position (the first after the
// last), read with lock: *number out "%-8.8s". 1 when a row was read.
// REQUIRES: number holds 9 bytes.
int fa_template_next(int handle, char* number, char* row, FaTemplateExt* ext);
// Writes template `row`. 1 when written.
int fa_template_write(int handle, const char* row);
// Reads the asset of template `row` (642 bytes) through `assets`. 1 read.
int fa_template_asset(const char* row, int assets, char* asset);
// Deletes template `number` (with its extension row under DA0476); with
// `confirm` -1 the deletion is asked for first. A blank number pops up
// "fa_no_delete". 1 deleted, 0 not.
int fa_template_delete(const char* number, const char* directory, int confirm);
int fa_template_erase(const char* number, int* cell, int confirm);
// Saves a copy of template `number` in work table `save` unless one is
// there; restores it (rewrites the template, or writes it anew when it was
// deleted). The framework status of the last operation.
int fa_template_save(const char* directory, const char* number, int save);
int fa_template_restore(const char* directory, const char* number, int save);
// Gives template `number` the cost `amount` when it differs (rewritten).
// 1 rewritten, 0 unchanged or missing.
int fa_template_cost_sync(const char* number, double amount);
// The text of a template type letter ("A", "D", "N"); empty for others.
const char* fa_type_text(const char* type);
// Fills the "x" positions of `code` from the template's analysis field
// FADEPTNO (at most its 10 characters). Nothing when FADEPTNO <= 0.
void fa_dept_substitute(const char* number, char* code);
// Deletes the asset's famastc.m row when there is one.
void fa_asset_ext_delete(const char* asset);

// The templates of a purchase batch's invoice lines (plinv.m with its
// plpifax.m marks), for the invoice maintenance:
// fa_invoice_templates_delete deletes, of the unposted rows whose first
// `length` characters are `key`, the template of every line with a number
// (`mode` 0) or of every line marked "y" (other modes); with mode -1 and a
// work table the invoice's saved templates come back afterwards.
void fa_invoice_templates_delete(int batch, char* row, const char* key, const char* directory,
                                 int length, int mode, int work, int second);
// Saves a copy ("%-28s%4d" of the row key and the line) of every template
// of the invoice's lines that the work table does not hold yet.
void fa_templates_save(const char* directory, int batch, int work, const char* key);
// Puts back the saved templates of the lines marked "c" (rewritten, or
// written anew when deleted).
void fa_templates_restore(const char* directory, const char* key, int work, int batch);
// Gives each template of the invoice's lines its line's amount; a missing
// template comes back from the work table when one is given.
void fa_templates_cost_sync(const char* directory, int batch, int work, const char* key);
// The ten template numbers of extension record `x` (plinv.m) in array
// field "fa_tempno" of `form`.
void fa_show_template_nos(const char* form, const char* x);
// The invoice line (0-9) whose entry field is the current one: the field
// where input last stood is element i of "nl_code", "vat_code", "amount",
// "gorv", "project_code" or "expense_code" among the declared fields; 10
// when it is none of them.
void fa_line_of_field(int* index);
// Checks an invoice line against its template: the line's code against
// the category's additions account (else its group's), its amount against
// the template's cost (F9 keeps a positive amount as the new cost, any
// other answer takes the cost into *amount). 1 accepted, 0 not.
int fa_template_line_check(const fa_settings_rec* s, const char* number, const char* code,
                           double* amount);

// 1 when a template with asset number `asset` exists whose status is not
// "1": with `compare` 0 any such template, with 1 only one whose number
// differs from `templ`'s (templ may be null with compare 0). `directory`
// blank: FAFILESDD.
int fa_asset_pending(const char* templ, int compare, const char* asset, const char* directory);
// -1 when another pending disposal template (kind "D") exists for `asset`.
int fa_disposal_pending(const char* templ, const char* asset);
// The next template number "T%05d" from FATEMPLATE (after 99999 from 1),
// numbered in a discrete transaction of its own; numbers already on file
// are passed over. 1, or 0 when FATEMPLATE is missing ("syskey_not_found").
// REQUIRES: number holds 9 bytes.
int fa_template_next_number(char* number, int handle);

}  // namespace tp

#endif  // TP_PROJECTS_FA_TEMPLATES_H_
