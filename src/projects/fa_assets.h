// Fixed assets made, disposed of and adjusted from templates, with their
// history rows (fahist.m), audit files (faauda.m, faaudd.m), change audit
// rows (faaudc.m), run-log entries and lines of the "fai_creation" report,
// and the nominal transfer lines that move a line's value onto the asset
// category's account.
//
// Every routine runs inside its caller's transaction and commits nothing.
#ifndef TP_PROJECTS_FA_ASSETS_H_
#define TP_PROJECTS_FA_ASSETS_H_

#include <cstdio>

#include "projects/fa_cca.h"
#include "projects/fixed_assets.h"

namespace tp {

// Positions of the asset row (famast.m, 642 bytes).
namespace fa_asset {
inline constexpr int kNumber = 0;        // 14 (+2): number 10, add-on suffix 4
inline constexpr int kAlpha = 16;        // 8 (+2)
inline constexpr int kDescription = 26;  // 20 (+2)
inline constexpr int kDepCode = 48;      // 3 (+1)
inline constexpr int kAnalysis = 52;     // 9 x 12
inline constexpr int kMemo = 160;        // 5 x 40
inline constexpr int kBlank3 = 360;
inline constexpr int kCategory = 364;         // 4 (+2)
inline constexpr int kCategoryCreated = 370;  // 4 (+2)
inline constexpr int kDateCreated = 376;      // 8 (+2)
inline constexpr int kPeriodCreated = 386;    // 5 (+1)
inline constexpr int kDisposalDate = 392;     // 8 (+2)
inline constexpr int kDisposalPeriod = 402;   // 5 (+1)
inline constexpr int kDispEntryPeriod = 408;  // 5 (+1)
inline constexpr int kTranDate = 414;         // 8 (+2)
inline constexpr int kTranPeriod = 424;       // 5 (+1)
inline constexpr int kPeriod430 = 430;
inline constexpr int kPeriod436 = 436;
inline constexpr int kNlPost = 442;
inline constexpr int kFlag = 444;
inline constexpr int kText446 = 446;
inline constexpr int kNextAddon = 454;  // int
inline constexpr int kCost = 458;       // double
inline constexpr int kCostAdj = 466;    // 3 doubles
inline constexpr int kPeriodsDep = 490;
inline constexpr int kProceeds = 506;
inline constexpr int kDepPeriod = 514;
inline constexpr int kDepYear = 530;
inline constexpr int kDepToDate = 546;
inline constexpr int kWdv = 562;
inline constexpr int kRevaluation = 570;
inline constexpr int kInsured = 578;
inline constexpr int kWdvAdj = 586;  // 3 doubles
}  // namespace fa_asset

// Creates the asset that template `number` describes (a new asset or an
// add-on), marks the template used, writes history, audit and log lines.
// `row` is the invoice row (or order line) the template belongs to; values
// are divided by `rate` when it is neither 0 nor 1. 1 created, 0 not
// (after a pop-up; nothing written).
int fa_create_asset(const char* number, const char* row, double rate, const fa_settings_rec* s,
                    int log);
// Steps asset `parent`'s next add-on number: *suffix = "%04d" of it. 1, or
// 0 when the asset is missing. REQUIRES: suffix holds 5 bytes.
int fa_addon_suffix(const char* parent, char* suffix, const fa_settings_rec* s);
// The next asset number from FALASTNO ("%010.0f"), skipping numbers that a
// pending template other than `templ` reserves; FALASTNO is stored. 1, or
// 0 (missing key, or F1 at a negative value). REQUIRES: number holds 11.
int fa_next_asset_no(char* number, const char* templ, const fa_settings_rec* s);
// The number fa_next_asset_no would give, without storing it or testing
// templates.
int fa_peek_asset_no(char* number);
// The first depreciation period of depreciation code `code`: "%02d/%02d".
// A missing code leaves `period` unchanged. REQUIRES: period holds 6.
void fa_first_dep_period(const char* code, char* period, const fa_settings_rec* s);
// The additions account (position 154) of category `category`, else of its
// 2-character group. 1 found; 0 (with `report` 1: "can't_find_additions").
// REQUIRES: account holds 19 bytes.
int fa_additions_account(const char* directory, const char* category, char* account, int report);
// The account of category `category` for template type `type` ("n"
// additions, "d" disposals, "a" adjustments). 1 found.
int fa_category_account(const char* directory, const char* category, char* account,
                        const char* type);
// 0 when `code` matches `pattern` ("x" in the pattern matches any
// character; only the code's length is compared), -1 at the first mismatch.
int fa_code_match(const char* code, const char* pattern);
// The HEADER line of a transfer posting file. 1.
int fa_nl_header(FILE* file, const char* reference, const char* year_ind, const char* ledger);
// One transfer line of invoice line `line` of `row` to `code` with sign
// `sign` (+1, -1), origin "PI", description "FAI additions". 1.
int fa_nl_lines(FILE* file, int line, const char* code, const char* reference, const char* row,
                const char* period_to, const char* period_from, int sign);
// One line (or two) of the "fai_creation" report: kind -2 adjustment
// failed, -1 disposal failed, 0 creation failed, 1 created, 2 transfer
// posted (account `account`), 3 disposed, 4 adjusted.
int fa_report_line(int kind, const char* number, int templates, char* buffer,
                   const char* reference, const char* account);
// The run-log entry of an asset operation ("n", "d", "a"); `changes` (for
// "a") holds three 50-byte texts: name, old value, new value.
void fa_log(int log, const char* asset, const char* number, const char* row, const char* kind,
            const char* module, const char* changes);

// The asset run of one sales-order line `line_key` (14): every template
// linked to the line in opdettp.m (unless its `templates_attached` is "n")
// is applied by the line's `template_type` ("n" creation with rate 1, "d"
// disposal, "a" adjustment; module "op") and reported with the line as
// reference. With *first_call set the report headings are printed first and
// *first_call cleared. The number of templates applied.
int fa_op_integrate(int log, int templates, int spool, const char* line_key,
                    const fa_settings_rec* s, char* buffer, int* first_call);

// A purchase-order line as the asset run of an invoiced order takes it: the
// caller (the order invoice posting) fills it from its own order line and
// that line's extension.
struct FaPoLine {
  char key[29];          // the line's key text, named on the run log
  double quantity;       // units invoiced: one asset per unit
  char fa_mark[2];       // "y" (either case): the line is marked for assets
  char template_no[11];  // the line's template
};
// Creates the assets of an order line marked "y": one per unit of its
// quantity from its template, a new-asset template taking a fresh asset
// number (fa_next_asset_no_tmpl) for every unit after the first. With
// `headings` set the report headings are printed first. The number of
// assets created.
int fa_po_integrate(int log, int templates, int spool, const FaPoLine* line,
                    const fa_settings_rec* s, char* buffer, int headings);
// The next asset number from FALASTNO ("%010d") that no template holds as
// its asset number; FALASTNO is stored as the ten digits and 20 blanks. 1,
// or 0 when FALASTNO is missing ("invalid_falastno"). REQUIRES: number
// holds 11 bytes.
int fa_next_asset_no_tmpl(char* number);

// Disposes of the asset of template `number`: disposal date, periods and
// proceeds set, memo lines replaced, template used, history, audit file,
// log, FADSPOST "YES". 1 done, 0 not (after its pop-up).
int fa_dispose(const char* number, const char* row, const fa_settings_rec* s, const char* module,
               int log);
// Brings the asset of template `number` in line with the template, field by
// field, each change logged, audited and kept in the history. 1 done, 0 not.
int fa_adjust(const char* number, const char* row, const fa_settings_rec* s, const char* module,
              int log);


}  // namespace tp

#endif  // TP_PROJECTS_FA_ASSETS_H_
