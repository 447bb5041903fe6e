// Fixed-asset integration of invoice posting: the settings record, the
// on/off test, the holders of the template and asset tables, and the checks
// the posting engines make before they post a batch whose lines are marked
// for assets.
//
// Invoice batch rows carry ten lines; their asset marks are extension
// columns: plinv.m's "plpifax.m" (switch DA0237) and slinv.m's "slinvfa.m"
// (switch DA0476), each with `det_fa_flag` (ten 2-byte marks) and
// `det_fa_tempno` (ten 10-byte template numbers). A purchase line marked "c"
// is a capital line whose template is applied; "y" is a line marked for
// assets. A sales line takes part when its template number is not blank.
#ifndef TP_PROJECTS_FIXED_ASSETS_H_
#define TP_PROJECTS_FIXED_ASSETS_H_

#include <vector>

namespace tp {

// The fixed-asset settings of a posting run, filled once by fa_settings and
// handed to every later call. Texts are NUL-terminated; a flag holds -1
// when its key reads "YES", else 0.
struct fa_settings_rec {
  int rdg;            // FARDG
  int nl_installed;   // NL_INSTAL: the category table is opened
  int takeon;         // FATAKEON
  int numbers;        // FANUMBERS
  int history;        // FAHISTORY: history rows are written
  int val_dec;        // FAVALDEC: decimals of asset values
  int periods;        // FAPERIODS: periods in a fixed-asset year
  int gl_transfer;    // 1 when FAIGLENT reads "YES": transfer lines are written
  double period;      // current fixed-asset period (FAPERIOD characters 1-2)
  double year;        // current fixed-asset year (FAPERIOD characters 4-5)
  char header[32];    // cleared on load
  char val_format[10];   // "%20.<FAVALDEC>f"
  char val_picture[10];  // "N20.<FAVALDEC>"
  char fa_dir[32];       // FAFILESDD
  char work_dir[32];     // WORKDD
  char pl_dir[32];       // PLFILESDD
  char pl_integration[32];  // FAIPLINV
  char anal_titles[9][32];  // FAANAL1-9 as "%-13.12s"
  char dep_cat[32];         // FADEPCAT, 3 characters
  char nl_cat[32];          // FANLCAT, 4 characters
  char last_run[32];        // FALASTRUN
  char status[32];          // FASTATUS ("NOMA" switches the integration off)
  char fa_period[12];       // FAPERIOD, 5 characters: period "/" year
  char hist_period[12];     // year "/" period: the period part of history keys
  char sl_dir[32];          // SLFILESDD
  char op_dir[32];          // OPFILESDD
  char sl_integration[4];   // FAISLINV (read only under DA0476)
};

// Row sizes of the fixed-asset tables.
inline constexpr int kFaTemplateRowLength = 500;
inline constexpr int kFaAssetRowLength = 642;

// Fills `s` from the system keys (missing keys leave empty values). 1.
int fa_settings(fa_settings_rec* s);

// 1 when the integration is on for `ledger` ("pl", "sl"), else 0. FASTATUS
// "NOMA" pops up "noma_run" and answers 0.
int fa_enabled(const fa_settings_rec* s, const char* ledger);

// Holders of the template (fatemp.m) and asset (famast.m) tables: open the
// table of `directory` (the FAFILESDD directory when blank) into *cell with
// `mode` unless *cell already holds a handle. 1 when open; with `report` set
// an open failure pops up "open_error_template" / "open_error_famaster"
// and gives 0, without it the failure is quiet (still 0, *cell -1).
int fa_template_handle(int* cell, int mode, const char* directory, int report);
int fa_asset_handle(int* cell, int mode, const char* directory, int report);
// Closes the handle of *cell (when open) and sets it to -1.
void fa_close_handle(int* cell);
// Opens famast.m and fadep.m (read) and, with the nominal ledger installed,
// fanlcat.m. 1 when the asset table opened.
int fa_open_tables(int* assets, int* deps, int* cats, const fa_settings_rec* s);
void fa_close_tables(int* assets, int* deps, int* cats);

// Reads template `number` ("%-8.8s") with lock into `buffer` (500 bytes),
// waiting with "template_locked" while another user holds it. 1 found; 0
// otherwise (buffer zeroed; "read_err_temp" with `report` set, except for
// a template that is simply missing).
int fa_template_read(int handle, const char* number, char* buffer, int report);

// The stop notice of a refused batch: "fa_failure" on the run log and as a
// pop-up; the form is closed and every open table is closed.
void fa_fail(const char* form);

// The pre-posting checks of a purchase batch. `row` receives the rows read
// (1393 bytes). Rows are those the engine is about to post: from the
// invoice key (24, register mode) or the batch key (6), unposted, selected
// in selection mode, matched registrations only in register mode.
// fa_pl_templates_check: 1 when every line marked "c" names a valid
// template (each bad line is reported), else 0. fa_pl_lines_flagged: 1 when
// a row has a line marked "y".
int fa_pl_templates_check(int batch, char* row, int selection, const char* invoice_key,
                          const char* batch_key, int register_mode, const fa_settings_rec* s);
int fa_pl_lines_flagged(int batch, char* row, int selection, const char* invoice_key,
                        const char* batch_key, int register_mode);
// The check of one invoice's "c" lines; "fa_failure" when one fails.
int fa_pl_invoice_check(int report, int batch, char* row, const char* invoice_key,
                        const fa_settings_rec* s);

// The same for a sales batch (`row` 1376 bytes): the key is the invoice key
// (24) when `key_mode` is set, else the batch key (6).
int fa_sl_templates_check(int batch, char* row, int key_mode, const char* key,
                          const fa_settings_rec* s);
int fa_sl_lines_flagged(int batch, char* row, int key_mode, const char* key);

// One line's check against its template: 1 valid, 0 invalid after its
// pop-up. `row` is the batch row (document number at 14).
int fa_pl_line_check(int templates, int assets, const char* row, char* buffer,
                     const char* number);
int fa_sl_line_check(int templates, int assets, const char* row, char* buffer,
                     const char* number);

// The same check for a template of a sales-order line: `order_line` begins
// with the order number the messages name ("no_template_op",
// "temp_not_approved_op", "asset_nonexists_op", "asset_exists",
// "asset_disp_op").
int fa_op_line_check(int templates, int assets, const char* order_line, char* buffer,
                     const char* number);
// The check of every template linked (opdettp.m) to the lines of sales order
// `order_key` (10) that have templates attached: -1 when all are valid, 0
// otherwise (the first bad template of a line ends that line's check).
int fa_op_templates_check(const char* order_key, const fa_settings_rec* s);

// Posting. `log` is the engine's run-log channel, `spool` the fixed-asset
// report's channel ("fai_creation"), `row` the batch row with its
// extension record `x`. The number of assets created (purchase) or
// templates applied (sales) for the row. When the row's transfer file was
// refused by the nominal posting, *transfer_failed (when given) is set:
// part of the file may already be in the ledger, so the caller must abort
// its transaction, as for any failed nominal posting of its run.
int fa_pl_integrate(int log, int templates, int spool, const char* row, const fa_settings_rec* s,
                    char* buffer, const char* year_ind, const char* period_to,
                    const char* period_from, const char* x, bool* transfer_failed = nullptr);
int fa_sl_integrate(int log, int templates, int spool, const char* row, const fa_settings_rec* s,
                    char* buffer, const char* year_ind, const char* period_to,
                    const char* period_from, const char* x, bool* transfer_failed = nullptr);

// The batch tables whose rows carry asset marks.
inline constexpr int kFaPlinvTable = 208;
inline constexpr int kFaSlinvTable = 156;

// Reads the extension record of batch row `row` (its first 28 characters
// are the key) of `table` through `handle` into *x, sized for it. 1 read.
int fa_row_marks(int table, int handle, const char* row, std::vector<char>* x);

// Offsets of the line marks in a batch table's extension record (plinv.m
// 208, slinv.m 156).
int fa_flag_offset(int table);
int fa_tempno_offset(int table);

}  // namespace tp

#endif  // TP_PROJECTS_FIXED_ASSETS_H_
