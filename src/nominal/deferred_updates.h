// Deferred ledger updates of a posting run on the master (consolidation)
// database, where many companies' runs meet on the same rows: balances are
// gathered per account in a list and applied once at the end of the run,
// blocks of sequence numbers are reserved at once, VAT-register rows are
// numbered at the end of a batch, and two small system-key operations. All
// of it runs inside the caller's transaction unless a discrete transaction
// is named.
//
// Failures are never skipped silently: an account row that cannot be read
// or updated, or a register row that cannot be numbered, makes the
// operation fail, and the caller aborts its transaction.
#ifndef TP_NOMINAL_DEFERRED_UPDATES_H_
#define TP_NOMINAL_DEFERRED_UPDATES_H_

#include <string>
#include <vector>

#include "foundation/linkedlist.h"
#include "foundation/nl_validation.h"

namespace tp {

inline constexpr int kNlPeriods = 18;

#pragma pack(push, 1)
// One entry of the deferred nominal balance list (947 bytes), unique on its
// kind and code. Kind 'N' is a posting code of "nlmast.m", kind 'A' an
// account of "nlacc.m". A kind-N entry keeps its next-year movements in
// `futr_rep_n` / `futr_n`, a kind-A entry in `futr_a` / `futr_rep_a`.
struct NlBalanceEntry {
  char kind;
  char code[18];
  double opening_year_bal;
  double current_balance;
  double prev_year_adj;
  double open_year_bal_rep;
  double current_bal_rep;
  double futr_rep_n[kNlPeriods];
  double futr_n[kNlPeriods];
  double period_actual[kNlPeriods];
  double period_actual_re[kNlPeriods];
  double open_per_bal;
  double open_per_bal_rep;
  double prev_adj_rep;
  double futr_a[kNlPeriods];
  double futr_rep_a[kNlPeriods];
};
#pragma pack(pop)
static_assert(sizeof(NlBalanceEntry) == 947);
inline constexpr int kNlBalanceKeyLength = 19;

// Creates the balance list in `list` (unique on kind and code).
void nl_balance_list_create(llist* list);

// Finds the entry of `kind` and `code` (up to 16 characters) in `list` and
// copies it to `entry`; when there is none, clears `entry`. Either way the
// kind and the code are put into it. 1 for a new entry (write it with
// ll_write), 0 for an existing one (ll_rewrite, the list is positioned on it).
int nl_balance_entry(char kind, const char* code, NlBalanceEntry* entry, llist* list);

// Shows `entry` under `title` in five pop-up lists: "nl list check" with
// its kind, code and single amounts, then "nlfumov_for", "nlfumove",
// "nlmove" and "nlmove_for" with its next-year movements in the reporting
// currency, its next-year movements, its period movements and its period
// movements in the reporting currency, six lines of three periods each.
// The next-year arrays shown are those of the entry's kind.
void nl_balance_entry_show(const NlBalanceEntry* entry, const char* title);

// Applies every entry of `list` to its account row, "A" entries before "N"
// entries, codes ascending: the eight (N) or six (A) balance columns, then
// for each period p (1-18) whose `period_flags[p - 1]` is set the period's
// four amounts. When the posting-code table (ctx->mast_handle) is an SQL
// table without audit control rows (handle_sql_unaudited) every entry is one
// UPDATE per group of columns with the code and every amount bound as
// parameters (ctx->mast_handle, ctx->acc_handle); otherwise the row is read
// with lock (a locked row is retried up to kNlLockRetries times, a second
// apart, after the pop-up "account_locked" / "account_code_locked"),
// changed and rewritten. Returns 0 when every entry was applied, -1 at the
// first entry whose row is missing, stays locked or whose update fails; the
// caller must then abort its transaction (nothing is skipped).
int nl_balance_update(llist* list, const int* period_flags, const nl_valid_ctx* ctx);

// How often a locked row or key is retried before the posting gives up.
inline constexpr int kNlLockRetries = 30;

// Reserves blocks of numbers of the counters NLSEQUENCE (`seq_count`
// numbers) and NLSEQGROUP (`group_count` numbers) in the caller's
// transaction. Each start (11 bytes) is the counter's value before the
// block, or "unused" when its count is 0 or the key cannot be read (the key
// is then unchanged). The caller steps a copy of the start with
// seq_increment once for each number it hands out. Returns -1 when every
// asked block was reserved, 0 when a key could not be read or rewritten.
int nl_seq_reserve(char* seq_start, char* group_start, int group_count, int seq_count);

// Reserves `count` numbers of counter key `name` in a discrete transaction of
// its own: `start` gets the value before the block, `end` the value after it
// (each `width` characters and a NUL). 1, or 0 when the key cannot be read
// or rewritten (the outputs are then not to be used). A count of 0 or less
// does nothing and returns 1.
int syskey_reserve_discrete(const char* name, int count, char* start, char* end, int width);

// Copies the run's transaction rows `rows` (work rows of kNlWorkRowLength
// bytes, in posting order) into "nltran.m" through `nltran_handle`, numbering
// the i-th row from a copy of `seq_start` when flags[i] is 1, from
// `group_start` when it is 0 (each stepped once per row); a row whose flag is
// kNlRowNotCopied (a posting of nothing that the routine skipped) is not
// written. `flag_count` flags are given; a row beyond them is an error. Under
// switch DA0583 each written row whose origin begins "N" stamps its general
// texts (nl_posting_text_stamps, the once-per-run stamp once per call).
// Returns 0, or -1 when a row could not be written.
inline constexpr char kNlRowNotCopied = 2;
int nltran_write_numbered(int nltran_handle, const std::vector<const char*>& rows,
                          const char* flags, int flag_count, const char* seq_start,
                          const char* group_start);

// The same one row at a time, for a caller that reads its rows in posting
// order from elsewhere: each Write copies work row `row` with its flag
// (1 sequence, 0 group, kNlRowNotCopied not written). False when the row
// could not be written.
class NltranNumbering {
 public:
  NltranNumbering(int nltran_handle, const char* seq_start, const char* group_start);
  bool Write(const char* row, char flag);

 private:
  int handle_;
  std::string seq_, group_;
  bool text_stamped_ = false;
};

// VAT-register numbering state of a batch on the master database.
// vatreg_list_ptr: op 3 stores `list`, op 4 returns the stored list; ops 0
// and 1 store and return a second cell; any other op returns `list`.
llist* vatreg_list_ptr(llist* list, int op);
// vatreg_count: op 0 resets the counter, op 1 adds 1, any other op reads;
// every op returns the counter.
int vatreg_count(int op);

// A record of the VAT-register numbering list: the entry's own key
// (kVatregEntryKeyLength bytes), then the key of the register row written
// for it (NUL-terminated, as given to dbi_read on key 1).
inline constexpr int kVatregEntryKeyLength = 19;

// Numbers the register rows of `list` at the end of a batch: reads counter
// key `counter_key` ("PLLASTVPI", "SLLASTVPI") with lock, keeps its first 6
// characters as the start and advances it `count` times; then each row
// named by an entry ("cevatrg.m" under switch DA0370, else "cevatreg.m",
// read with lock) gets as its protocol number the start advanced by the
// ordinal the row holds ("%06d" written there by the register writer).
// A counter key that is not on file is created at "000000". Returns 0, or
// -1 when the key or a register row cannot be read or rewritten (the
// caller aborts its transaction).
int vatreg_number(int count, llist* list, const char* counter_key);

#pragma pack(push, 1)
// One entry of the deferred supplier-balance list (54 bytes), unique on the
// supplier code: the amount summed over the supplier's invoices, and the
// texts of its first posting (the date carried into the supplier row, our
// reference and invoice number, named when the row cannot be read).
struct PlSuppBalEntry {
  char supplier[11];
  double amount;
  char date[13];
  char our_ref[11];
  char invoice[11];
};
#pragma pack(pop)
static_assert(sizeof(PlSuppBalEntry) == 54);
inline constexpr int kPlSuppBalKeyLength = 11;

// Creates the supplier-balance list in `list` (unique on the supplier code).
void pl_supp_bal_list_create(llist* list);

// Adds `amount` to the entry of `supplier` in `list`; a new entry takes the
// date text, our reference and invoice number.
void pl_supp_bal_add(const char* supplier, double amount, const char* date, const char* our_ref,
                     const char* invoice, llist* list);

// Applies every entry of `list` to its row of "plsupp.m" through
// `supplier_handle` (unlocked first): read with lock (a locked row is
// retried as the balance update does), the amount added to both purchase
// totals, the date put into the last-invoice date, rewritten and unlocked.
// An entry whose row cannot be read or rewritten prints the report line
// "supplier_error" (supplier_no_error, invoice_no_error, ourref_no_error).
// Returns the number of entries that failed. `refused`, when given,
// receives how many of them were found but whose rewrite the database
// refused: their balance is short of documents posted, which a caller
// cannot let stand as it lets a missing supplier.
int pl_supp_bal_apply(llist* list, int supplier_handle, int* refused = nullptr);

// Sets system key `name` to "NO" (value 0) or "YES" (1) when it differs.
// Returns -1, or 0 when the key is missing or stays locked.
int syskey_set_yesno(const char* name, int value);

// Sets each of the `count` system keys `names` to "NO" as syskey_set_yesno
// does (a missing key stays missing), with one statement when none is to
// change.
void syskeys_set_no(const char* const* names, int count);
// The check syskeys_set_no makes first, on its own: on PostgreSQL, with more
// than one name, one read telling whether any of the keys is still to be set
// "NO" (1) or none is (0); -1 where no such check is made or it cannot be
// made. The error cell stays as it was.
int syskeys_no_check(const char* const* names, int count);
// syskeys_set_no with the answer of syskeys_no_check for the same keys,
// taken before in the same transaction: 0 sets nothing, any other answer
// sets each key as syskey_set_yesno does.
void syskeys_set_no_checked(const char* const* names, int count, int checked);

// Returns its second argument (the project summary update's identity hook).
int int_identity(int a, int b, int c, int d);

}  // namespace tp

#endif  // TP_NOMINAL_DEFERRED_UPDATES_H_
