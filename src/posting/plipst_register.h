// The register workflow of purchase-invoice posting. A registered invoice
// (registration flag "y") is posted once while it waits for approval
// (`reg_status` "1": its batch rows stay unposted) and a copy of its batch
// rows is kept in the register history ("plreghst.m": the row key with a
// version suffix in place of its "/", "0" for the first registration). When
// the approved invoice is posted (status "2" approved in another period,
// "3" in the registration's period), it is compared with its latest
// registration: an unchanged invoice posts no lines again; a changed one
// has the registration's lines reversed and its own posted.
#ifndef TP_POSTING_PLIPST_REGISTER_H_
#define TP_POSTING_PLIPST_REGISTER_H_

#include <string>
#include <vector>

namespace tp {

// Register-history rows: batch rows (1393 bytes) whose character 25 is the
// version suffix; the history year and period ("%-2.2s%-2.2s" of the
// ledger's year and period at the registration) are kept at byte 1333.
inline constexpr int kRegHistRowLength = 1393;
inline constexpr int kRegHistSuffix = 24;
inline constexpr int kRegHistPeriod = 1333;  // 5: year (2), period (2), NUL

// The latest version of register row `key` (the 28-character batch-row
// key) in the history through `handle`: the row with suffix "0", then each
// higher suffix while one exists. 0 when there is none (a row stored under
// the key itself counts as found); 1 found, the latest into `row`; 2 found,
// but its suffix is the highest character (no further version can be kept).
// REQUIRES: `row` holds kRegHistRowLength bytes.
int reg_history_latest(int handle, const char* key, char* row);

// Sets `reg_status` of every row of document `doc_key` (24 characters) in
// the batch table through `batch` to "1", "2" or "3" (any other number: "1").
// Rows are read with lock, changed, rewritten and unlocked.
void plipst_set_reg_status(int batch, const char* doc_key, int status);

// True unless a line of document `doc_key` posts to the goods-received
// suspense account `suspense` or, when not empty, to `po_account`.
bool plipst_no_suspense_lines(int batch, const char* doc_key, const std::string& suspense,
                              const std::string& po_account);

// Decides the status of registered document `doc_key` for `application`
// and sets it: for "pr" (the approval of register batches) 3 without
// history or with history of `pl_year`/`pl_period`, 2 with history of
// another period; every other application 1. A history without a free
// suffix leaves the status and answers false (the caller pops up
// "no_more_history").
bool plipst_reg_status_decide(int batch, int history, const char* doc_key,
                              const std::string& application, const std::string& pl_year,
                              const std::string& pl_period);

// Compares the rows of registered document `doc_key` with their latest
// history: 0 no history, 1 every line equal, 2 a line differs (nominal code,
// VAT code, transaction or base amount, line type) or the rows differ in
// number. *vat_changed: a differing line is a "V" line on either side or
// its VAT code differs. *ret_changed (may be null): a differing line is a
// retention line ("R") on either side; set only when retentions are in use
// (DA0370).
int plipst_reg_compare(int batch, int history, const char* doc_key, bool* vat_changed,
                       bool* ret_changed = nullptr);

// The latest history rows of document `doc_key`, in row order.
std::vector<std::string> plipst_reg_history(int batch, int history, const char* doc_key);

// Keeps batch row `row` in the history through `history`, under the next
// free suffix after the row's latest version ("0" when none), raised to
// *suffix (the suffix used for the document so far, 0 before its first
// row), which receives the suffix used; `year_period` ("%-2.2s%-2.2s") is
// stored in it. False when the row cannot be written or no suffix is left.
bool plipst_reg_hist_write(int history, const char* row, const std::string& year_period,
                           char* suffix);

// Deletes the register-history row `key` (28 characters, its suffix in
// place of the "/") through `history` with its extension rows and, when
// `projects`, the project history record `project_key` through `prih`.
// False when the history row is not there or cannot be deleted.
bool plipst_reg_hist_delete(int history, const char* key, bool projects, int prih,
                            const char* project_key);

}  // namespace tp

#endif  // TP_POSTING_PLIPST_REGISTER_H_
