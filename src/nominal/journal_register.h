// The life of a nominal journal after it has been written: the journal
// register ("nljreg.m") with the issuing of journal numbers from system key
// NLLASTJRN, the audit of a posted page (audit copies, register state "P",
// the page removed, a standing or reversal copy left behind), the moving and
// deleting of a journal's analysis rows and the journal clear-down.
#ifndef TP_NOMINAL_JOURNAL_REGISTER_H_
#define TP_NOMINAL_JOURNAL_REGISTER_H_

namespace tp {

// Register row ("nljreg.m", 46 bytes): the journal number "%-10.10s" and a
// NUL, the state letter at byte 12 and a NUL, the state text from byte 14.
inline constexpr int kNljregRowLength = 46;
inline constexpr int kNljregStateOffset = 12;
inline constexpr int kNljregTextOffset = 14;

// Project link row ("prjx.m", and its audit copy "prja.m"): the page key
// (14 and a NUL), then 31 project codes and 31 expense codes of 20
// characters and a NUL each.
inline constexpr int kPrjxRowLength = 1317;
inline constexpr int kPrjxProjectOffset = 15;
inline constexpr int kPrjxExpenseOffset = 15 + 31 * 21;
inline constexpr int kPrjxCodeSize = 21;

// Issues the next journal number into `journal` (11 bytes: nine digits, a
// blank and a NUL): NLLASTJRN (read with lock; a locked key is retried after
// the pop-up "key_locked") plus 1, starting again at 1 after 999999999,
// passing over numbers that have a page in "nljrn.m" (read through
// `jrn_handle`) or a register row; the number goes back into NLLASTJRN and
// is registered "G" when `generated` is set, else "U" (written only with
// NLSEQJRN "YES"). With a target company (nl_target_company) its keys and
// register are used. -1 when issued; 0 after the pop-up "key_not_found" when
// NLLASTJRN is missing (or the register cannot be opened); 0 without a
// pop-up when the counter could not be rewritten (no number is issued).
int nl_next_journal(char* journal, int jrn_handle, int generated);

// Writes or rewrites the register row of `journal` through `reg_handle`
// ("nljreg.m" open for update) with state `state`: "A" abandoned, "D"
// deleted, "G" generated, "P" posted, "U" unposted (only when NLSEQJRN is
// "YES"; otherwise nothing is written); any other letter writes the number
// alone. 1 when written (or nothing was to be written), 0 when it failed.
int nl_journal_register(const char* journal, int reg_handle, char state);

// -1 when the register holds `journal`, else 0.
int jrn_reg_exists(const char* journal, int reg_handle);

// Audits one posted page: `page` (in-memory form) and its extension record
// `x` as read from "nljrn.m" through `jrn_handle`; `nl_dir` the nominal
// directory ("nlfiles/"). Writes the audit copies (the page with status "P"
// to "nljaud.m"; the key and extension record, poster filled in, to
// "nljaudx.m" under switch DA0594; the key and line types to "nljaudx2.m"
// with NLVATLINES "YES"; the project link row to "prja.m" with PR_INSTAL
// "YES"), registers the journal "P", and, unless the journal number begins
// with "S", removes the page with its extension rows from "nljrn.m" (with a
// blank action also the journal's analysis rows and, with PR_INSTAL "YES",
// the page's project link row). A recurring ("REC") page leaves a standing
// copy "S" + the first nine characters of the number, a reversing ("REV")
// page a reversal copy "R" + ..., with every line amount negated; the
// analysis rows and project link row move to the copy. A copy of an audit
// table that already holds the page (a standing journal posted again) is
// replaced.
// Returns 0; -1 when an audit copy, the register row or a standing or
// reversal copy cannot be written (the page then stays in "nljrn.m") or the
// page cannot be removed. The caller's transaction decides what stays.
// `flags` (a caller that audits a journal's pages in one transaction):
// kAuditPageHeld - `jrn_handle` stands on this page with its lock, so the
// page is removed without being read again (a recurring or reversing page,
// whose copy is written through the handle first, is read again all the
// same); kAuditLaterPage - an earlier page of the journal was audited in
// this transaction, which registered the journal and removed its analysis
// rows already; kAuditSendAhead (with kAuditPageHeld, inside the caller's
// transaction) - where nothing but the page's removal follows them, the
// audit copy and the register row are sent ahead of their answers (on
// PostgreSQL they go with the removal's statement) after a savepoint: when
// the removal fails, a key already taken among them included, everything
// since the savepoint is undone and the page is audited again the usual way,
// which replaces a copy or register row that is there and meets any other
// failure as always.
inline constexpr int kAuditPageHeld = 1;
inline constexpr int kAuditLaterPage = 2;
inline constexpr int kAuditSendAhead = 4;
int nl_journal_audit(char* page, const char* nl_dir, int jrn_handle, char* x, int flags = 0);

// Deletes every analysis row of `journal` from the nominal analysis table.
// On an SQL table with one DELETE (the number quoted by fw::DBStringToSQL);
// a failure ends the program with "integrity_violation", "syntax_error",
// "lock_encountered" or "unknown_error".
void jrn_anal_delete(const char* journal);

// Moves the analysis rows of journal `from` to journal `to`: on an SQL table
// with one UPDATE (both numbers quoted by fw::DBStringToSQL), otherwise row
// by row. 1, or 0 when a row could not be moved.
int jrn_anal_rename(const char* from, const char* to);

// General-text rows ("cegtext.m", 575 bytes, key the first 46 bytes:
// "NL001 ", the journal number and 30 characters of page part or line).
inline constexpr int kCegtextRowLength = 575;
inline constexpr int kCegtextKeyLength = 46;
// Copies the general texts of journal `from` (every "cegtext.m" row whose
// key begins "NL001 " and the number) to journal `to`, keyed "NL001 ", the
// new number and the rest of the old key; a text the new journal already
// has is replaced. 1 when copied (or nothing to copy), 0 when the table
// cannot be opened or a copy cannot be written.
int jrn_text_copy(const char* from, const char* to);
// Copies the project link row of page `from_key` to page `to_key` in
// "prjx.m". -1 when copied or when there is nothing to copy, 0 when the
// write failed.
int jrn_prjx_copy(const char* from_key, const char* to_key);

// Copies the project link row of page `key` into "prja.m" (replacing an
// earlier copy). -1 when copied or nothing to copy, 0 when the write failed.
int jrn_prja_write(const char* key);

// The journal clear-down: removes from "nljrn.m" (open for update through
// `jrn_handle`) every page whose status is "A" or "D" or whose expiry date
// is set and not later than day `cutoff_day`, with its extension rows and
// the analysis rows of its journal; on an SQL analysis table the analysis
// rows whose journal has no page left are deleted too.
// `cutoff_date` is the same day as a date text (kept for the callers).
void jrn_clear_down(int jrn_handle, int cutoff_day, const char* cutoff_date);

// On an SQL analysis table deletes the analysis rows whose journal has no
// page in "nljrn.m". A failure ends the program as jrn_anal_delete does.
void jrn_anal_orphans_delete();

}  // namespace tp

#endif  // TP_NOMINAL_JOURNAL_REGISTER_H_
