// Fixed-asset integration of invoice posting: the assets created from the
// batch lines marked for them.
//
// Stand-in until the fixed-asset subsystem is built: integration is never
// enabled and no line is marked, so invoice posting creates no asset.
#ifndef TP_PROJECTS_FIXED_ASSETS_H_
#define TP_PROJECTS_FIXED_ASSETS_H_

namespace tp {

// True when asset integration is on for ledger `ledger` ("pl", "sl").
// Stand-in: false.
bool fa_enabled(const char* ledger);
// True when a line of batch `batch` (or register number `reg`) is marked
// for assets. Stand-in: false.
bool fa_pl_lines_flagged(int handle, const char* reg, const char* batch);

// Sales invoices: true when a line of batch `batch` (read through `handle`,
// slinv.m) carries an asset template; true when every line that carries one
// names a valid template; the asset of batch row `row` made at posting.
// Stand-ins: false, true, nothing.
bool fa_sl_lines_flagged(int handle, const char* batch);
bool fa_sl_templates_check(int handle, const char* batch);
void fa_sl_integrate(const char* row);

}  // namespace tp

#endif  // TP_PROJECTS_FIXED_ASSETS_H_
