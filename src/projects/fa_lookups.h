// Fixed-asset lookups and the template print: the browses of templates,
// assets, categories and depreciation codes, the reads and derived texts
// the asset screens show, and the printed details of one template. All run
// in the application "fa" / "fa_integration" and restore the caller's.
#ifndef TP_PROJECTS_FA_LOOKUPS_H_
#define TP_PROJECTS_FA_LOOKUPS_H_

#include "projects/fa_templates.h"
#include "projects/fixed_assets.h"

namespace tp {

// Handles of fa_open_tables: assets, depreciation codes, categories.
struct FaHandles {
  int assets = -1, deps = -1, cats = -1;
};

// Template browses over `templates`: 1 when a template was chosen (F9) and
// read into `buffer` (quiet); `number` (9 bytes) holds "%-8.8s" of it.
// By document number, by asset number, by template number (from the number
// given), and the used templates only.
int fa_template_browse_invoice(int templates, char* buffer, char* number);
int fa_template_browse_asset(int templates, char* buffer, char* number);
int fa_template_browse(int templates, char* buffer, char* number);
int fa_template_browse_history(int templates, char* buffer, char* number);

// Asset and code browses; on F9 `code` is set and 1 returned. `code` holds
// 16 bytes for assets, 8 for categories and depreciation codes.
int fa_asset_browse_key(int assets, char* row, char* code);
int fa_asset_browse_serial(int assets, char* row, char* code);
int fa_asset_browse_system(int assets, char* row, char* code);
int fa_asset_browse_contract(int assets, char* row, char* code);
int fa_class_browse(int cats, char* row, char* code);
int fa_dep_browse(int deps, char* row, char* code);
// The lookup menu (form "fa_asset_browse"): by model and serial number, by
// asset number, by system number or (with RB_INSTAL) by contract number.
// 1 when an asset was chosen: `row` holds it (zeroed when it has gone).
int fa_asset_lookup(int assets, char* row, char* number);

// Plain reads: 1 when found.
int fa_asset_read(const char* number, char* row, const FaHandles& h);
int fa_dep_read(const char* code, char* row, const FaHandles& h);
int fa_supplier_read(const char* code, char* row, const fa_settings_rec* s);
int fa_customer_read(const char* code, char* row, const fa_settings_rec* s);

// The depreciation life of the template's code in field "life" of `form`
// and in `text` (79 bytes). 1 when the code exists.
int fa_life_text(const FaHandles& h, const char* templ, const char* form, char* text);
// The category description in field "nldesc": 1 shown, -1 code too short,
// 0 not found or the nominal ledger not installed.
int fa_category_desc(const FaHandles& h, const char* templ, const fa_settings_rec* s,
                     const char* form);
// 1 when the template's category is valid (always without the nominal
// ledger), 0 for a missing or short code.
int fa_category_check(const FaHandles& h, const char* templ, const fa_settings_rec* s);

// Prints the details of template `templ` (with extension `ext`) on a spooled
// report: the asset's values when the template is used and its asset can
// be read. 1.
int fa_template_print(const char* form, const char* templ, const FaTemplateExt* ext,
                      const fa_settings_rec* s, const FaHandles& h);

}  // namespace tp

#endif  // TP_PROJECTS_FA_LOOKUPS_H_
