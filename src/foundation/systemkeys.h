// System keys and sequence numbers: the library through which code reads
// configuration from the system-key table "sysdir.m" (catalogue table 0),
// writes it back, and uses counter keys as sequence numbers.
//
// A system-key row (`sysdir_rec`) is 96 bytes: the key name, upper case,
// blank-padded in bytes 0-11; the value, NUL-terminated, at most 31
// characters, from byte 12; further text from byte 44.
//
// Every read names a two-character read mode ("00", "01", "10", "11"); it
// becomes the flag word of the framework's key lookup (syskey_mode_flags).
//
// Truth values: the read routines syskey_yes, syskey_exists, syskey_get,
// syskey_put and syskeys_needed return -1 for true and 0 for false; the
// sequence routines return the step's non-zero result (1 or -1, see
// seq_increment) for success and 0 for failure; the cached yes-tests of the
// named getters return 1 for true and 0 for false.
//
// Counter keys are shared with the other users of the database: each step
// holds the key's row lock from its locked read to its rewrite and unlock, so
// no number is given out twice. A locked key row is waited for without limit,
// one second between tries (sleep_seconds of foundation/closeall.h).
#ifndef TP_FOUNDATION_SYSTEMKEYS_H_
#define TP_FOUNDATION_SYSTEMKEYS_H_

namespace tp {

// Row layout of "sysdir.m".
inline constexpr int kSysdirRowLength = 96;
inline constexpr int kSysdirNameLength = 12;
inline constexpr int kSysdirValueOffset = 12;
inline constexpr int kSysdirValueLength = 31;
inline constexpr int kSysdirExtraOffset = 44;

// The flag word of read mode `mode`: 1, plus 4 for a '1' in the first place,
// plus 16 for a '1' in the second ("00" 1, "10" 5, "01" 17, "11" 21). Any
// other character, and a missing one, counts as '0'.
int syskey_mode_flags(const char* mode);

// ---------------------------------------------------------------------------
// Reading (values are the framework's texts: use them at once)

// The value of key `name` read with `mode` ("" when missing).
const char* syskey_val(const char* name, const char* mode);
// -1 when the value equals "YES" exactly (case counts), else 0.
int syskey_yes(const char* name, const char* mode);
// The value through atoi / atof.
int syskey_int(const char* name, const char* mode);
double syskey_real(const char* name, const char* mode);
// The value of key `name` as syskey_val(name, "00") gives it. For one of the
// company's settings that a run does not change (directories, code
// structures, currencies, installed modules, posting options) and for the
// nominal year (NLYEAR, kept for the run like nl_year) the value read first
// is kept for the rest of the run, so that a routine called once per
// document does not read it again; any other key (periods, other years,
// counters, flags that programs set) is read each time. What is kept is forgotten at
// the end of the run, when the company changes and whenever this process
// writes a key (fw::syskey_write or a write of this unit). The value is
// good until then: use it at once.
const char* syskey_setting(const char* name);
// As syskey_get, the value (or that the key is missing) kept as
// syskey_setting keeps it for the same settings (the formats of the
// purchase ledger's our-reference numbers among them); any other key is
// read each time.
int syskey_setting_get(const char* name, char* destination);
// The value, read with flag word 5.
const char* syskey_str(const char* name);
// Copies the value into `destination` (32 bytes) when the key exists: -1;
// 0 when it is missing (destination untouched).
int syskey_get(const char* name, char* destination);
// -1 when the key exists, else 0.
int syskey_exists(const char* name);
// Checks the key names (const char*, ended by a null pointer) in order; at
// the first missing one pops up "no_system_key" with its name and returns 0.
// -1 when all exist.
int syskeys_needed(const char* name, ...);

// The holder of one handle of "sysdir.m": op 1 opens it by name (AOpen, open
// mode `value`) into the holder; op 2 closes the held handle (status in the
// error cell) and sets the holder to -1, doing nothing when it is -1; op 4
// stores `value` as the handle. Any op returns the handle held afterwards.
// The holder is watched: when the framework closes its handle (a close-all,
// the end of the run) it goes back to -1.
int sysdir_handle(int op, int value);

// ---------------------------------------------------------------------------
// Writing and counting (through the update slot of table 0)

// Locked read of key `name` into `row` (96 bytes), retrying a locked row
// every second without limit. *not_found (when given) becomes 1 exactly
// when the key is missing; the row is then cleared (the name, an empty value
// and further text). Returns the value without trailing blanks (a module
// buffer, valid until the next call). A found row stays locked until the
// caller rewrites and unlocks it.
const char* sysdir_read_upd(const char* name, char* row, int* not_found);

// Overwrites the value of an existing key (cut to 31 characters): -1; 0 when
// the key is missing or the rewrite failed (nothing written, status in cell).
int syskey_put(const char* name, const char* value);

// Sets key `name` to `value` (cut to 31 characters), adding the key when it
// is missing. While another user holds the key's row, shows message
// `locked_id` (with the key's name) and reads again; an unattended run, where
// nobody can answer, waits a second between reads instead. -1 when stored;
// 0 when the read, write or rewrite failed (its status in the error cell).
int syskey_set_asking(const char* name, const char* value, const char* locked_id);

// Steps the counter field of `text` (1-based `start`, `length` characters)
// like an odometer, from its last character: a lower-case letter steps to
// the next ('z' wraps to 'a'), an upper-case letter likewise ('Z' to 'A'), a
// digit ('9' to '0'); any other character is passed over and takes no carry.
// The walk stops at the first character that steps without wrapping; a
// field that wraps entirely simply wraps. Returns 0 when the field holds no
// letter or digit (nothing changes), else 1 when the last character stepped
// is a lower-case letter and -1 otherwise.
int seq_increment(char* text, int start, int length);

// The field of `text` as `count` calls of seq_increment leave it, in one pass
// over the field (each letter or digit a place of 26 or 10 values; a carry
// past the field's first place is dropped, as a wrap is). Nothing changes
// when `count` is 0 or less.
void seq_advance(char* text, int start, int length, long long count);

// Start (1-based) and length of the first run of '#' in `format`; without
// '#' the start is the format's length + 1 and the length 0.
void seq_fmt_field(const char* format, int* start, int* length);

// The next value of counter key `name`: its value, left-justified in exactly
// `width` characters (blank-padded), stepped and written back; `buffer`
// (width + 1 bytes) receives the new value. A missing key ("key_not_found")
// or a value longer than `width` ("key_too_long"; the key is left unchanged)
// gives 0, as does a value without letters or digits or a rewrite that
// fails (`buffer` is then blank: the value stays with the key). Messages
// only while the message switch is on. The formatted variants below step
// and store the same way.
int syskey_next(const char* name, char* buffer, int width);

// The next reference of counter key `counter` through format key `format`:
// only the format's '#' field of the counter value is stepped ("INV000123"
// with "INV######" gives "INV000124"). Either key missing gives
// "seq_key_not_found", a format or counter value longer than `width`
// "format_too_long" or "key_too_long": 0.
int syskey_next_fmt(const char* counter, const char* format, char* buffer, int width);

// As syskey_next_fmt, reserving `n` numbers at once: `buffer` holds the first
// of them, the key the last.
int syskey_next_fmt_n(const char* counter, const char* format, char* buffer, int width, int n);

// As syskey_next_fmt on a handle of its own: a locked counter row pops up
// "record_locked" and is read again once the user answers (in an unattended
// run it is read again after a second); any failed read counts as missing.
// On the master database the step runs in a discrete transaction.
int syskey_next_fmt_open(const char* counter, const char* format, char* buffer, int width);

// Steps `text` (left-justified to `width`) through format key `format` into
// `destination` without touching any counter key. A missing format gives
// "system_key_missing", a format longer than `width` "format_too_long": 0.
int seq_next_text(const char* text, const char* format, char* destination, int width);

// The message switch of the sequence routines: op 1 sets it to `value`,
// op 2 back to 1. Returns it.
int syskey_msgs(int op, int value);

// The next value of counter key `name` on the master database, inside a
// discrete transaction, on a handle of its own: like syskey_next but a
// locked row is read again at once, only the first `width` characters of the
// value are stepped, and `buffer` receives them. 1, or 0 when the key was
// not read (nothing rewritten) or the rewrite failed; `buffer` is then
// blank.
int syskey_next_discrete(const char* name, char* buffer, int width);

// The NL posting group number of a posting run by ledger code ("" always
// numbers; "sl", "pl", "cb" also need SLNLPOST, PLNLPOST, CBNLPOST; every
// code needs NL_INSTAL): the next value of NLGROUPNO (width 10), or
// "UNDEFGROUP" when numbering is not allowed; ten blanks when the counter
// could not be stepped and stored (posting then numbers the group). A module
// buffer.
const char* nl_group_no(const char* ledger);

// Group numbers taken ahead for a run that posts many groups, on the master
// database where each NLGROUPNO step is a discrete transaction of its own
// (PostgreSQL, where it runs on a connection of its own; elsewhere every
// step stays single): from nl_group_ahead_begin on, nl_group_no takes the
// key forward by a block of numbers at once (2, then twice the last block,
// up to 128), each block in a discrete transaction that commits at once,
// and hands the block's numbers out from memory, the same numbers in the
// same order as single steps. The blocks of two runs never meet, so no
// number is handed out twice. nl_group_ahead_end puts the key back to the
// last number handed out when it still stands where this run's last block
// left it; when another run has stepped it since, the unused numbers stay
// a gap, as do those of a run that ends without nl_group_ahead_end (killed
// or aborted), like the number of a posting that was rolled back.
// nl_group_ahead_begin returns true when it began the holding (false: not
// the master database on PostgreSQL, or a holding already on, which its
// beginner ends).
bool nl_group_ahead_begin();
void nl_group_ahead_end();

// VAT protocol numbers: counter keys named by the ledger code, "LASTVP" and
// one letter, holding the last number given out as six digits. The keys
// stepped: with VATPROTSAM "YES" one key, 'I' for "SL" and "PL", 'R' for any
// other ledger; else, with a non-empty `letters`, one key with its first
// character; else two keys, 'I' and 'C' for "SL" and "PL", 'P' and 'R' for
// any other ledger. Next steps each key (999999 is followed by 000001), reset
// sets it to 0, current only reads it (no lock); `buffer` receives the six
// digits of the last key handled. A locked key row pops up
// "system_key_locked" and is read again once the user answers (in an
// unattended run after a second). A key that cannot be read: missing
// action 1 ends the program with "system_key_missing", -1 pops that message
// up, any other value is silent. Return -1 when every key succeeded, else 0.
// vatprot_current uses missing action 1.
int vatprot_next(char* buffer, const char* ledger, const char* letters, int missing_action);
int vatprot_reset(const char* ledger, int missing_action);
int vatprot_current(const char* ledger);

// Protocol numbers of `ledger`'s keys taken ahead inside the caller's
// transaction, for a run that hands out many: from vatprot_ahead_begin on,
// the first vatprot_next of a key in a transaction steps it by 100 at once
// (its row stays locked to the transaction) and the next 99 are handed out
// from memory, in the same order as single steps give them. Before the
// transaction commits, vatprot_ahead_end puts each key back to the last
// number handed out and ends the holding (-1, or 0 when a key could not be
// rewritten: the transaction must not commit); vatprot_ahead_drop ends it
// without writing, for a transaction that is rolled back. Only savepoints
// marked as below may be rolled back while numbers are held.
// Around a savepoint that may be rolled back: vatprot_ahead_mark when it is
// set, then vatprot_ahead_release when it is released or
// vatprot_ahead_undo when it is rolled back: the numbers handed out since
// the mark are handed out again, so a rolled-back document leaves no gap.
void vatprot_ahead_begin(const char* ledger);
int vatprot_ahead_end();
void vatprot_ahead_drop();
// Whether numbers are being taken ahead (a run nested in another leaves the
// outer run's holding alone).
bool vatprot_ahead_active();
// The next number of counter key `name` numbered as text, `width`
// characters stepped as seq_advance steps them (the master database's batch
// register numbers), taken ahead a hundred at a time while numbers are
// held (vatprot_ahead_begin, inside the transaction): -1 with the number in
// `buffer` (width + 1 characters), else 0 with `buffer` blank. A key not
// on file is created at all zeros. A key locked by another run is waited
// for ("system_key_locked" in an attended run). A key that cannot be read
// or rewritten makes vatprot_ahead_end report 0. The marks below cover
// these numbers too, and vatprot_ahead_end puts the key back to the last
// one handed out.
int vatprot_ahead_text(const char* name, int width, char* buffer);
void vatprot_ahead_mark();
void vatprot_ahead_release();
void vatprot_ahead_undo();

// ---------------------------------------------------------------------------
// Named getters (cached ones keep a found value for the run)

int sl_seq_cust();
int pl_seq_supp();
int local_dec();
int op_installed();
int ei_or_eo_installed();
const char* cb_files_dd();
const char* sl_files_dd();
const char* pl_files_dd();
const char* op_files_dd();
const char* nl_files_dd();
const char* work_dd();
const char* ce_files_dd();
const char* nf_files_dd();
const char* sl_period();
const char* nl_period();
const char* nl_year();
const char* nl_base_curr();
const char* sl_curr_type();
const char* pl_curr_type();
const char* pl_year();
const char* pl_period();
const char* sl_year();
const char* nl_nfa_acc();
const char* base_curr();
int cheque_no_width();
int sl_bforward();
int sl_mult_comp();
int pl_mult_comp();
int nl_mult_curr();
int cb_installed();
int nl_installed();
int nl_installed_yes();
int cheq_lang_on();
int cu_country_aus();
int sl_turnover_on();
int st_lifo_fifo();
int st_serial_fifo_lifo();
int po_nr_vat();
int po_bat_vat();
int ba_local_format();

// Forgets every cached getter value (the end of the run; tests).
void syskey_cache_clear();

// ---------------------------------------------------------------------------
// Other members

// 1 when the data dictionary has column `column` in table `table`
// (dictionary or file name), else 0.
int dict_field_exists(const char* table, const char* column);

// `text` without its '-' characters (at most 99), in a module buffer.
const char* strip_hyphens(const char* text);

// Called right after CBFILESDD is read by the posting code; does nothing.
void cb_syskeys_hook(int handle, char* buffer);

// Validates a text of two whole numbers separated by blanks (minimum,
// maximum): an empty text is valid (both 0); each number all digits
// ("contains_non_digit") and shorter than five digits ("greater_than_max");
// a missing second number "two_values_needed"; a maximum that is not 0 and
// below the minimum "mrfences_invalid". The message is popped up with
// `name`. 1 valid, 0 not; the numbers go to *minimum and *maximum.
int check_min_max_text(const char* name, const char* text, int* minimum, int* maximum);

// Validates request statuses: an empty text is valid; every non-blank
// character must be one of "01234" ("invalid_MRREQSTAT"); a '0' is refused
// with "both_zero" when `other` also begins with '0'. 1 valid, 0 not.
int check_mrreqstat(const char* text, const char* other);

}  // namespace tp

#endif  // TP_FOUNDATION_SYSTEMKEYS_H_
