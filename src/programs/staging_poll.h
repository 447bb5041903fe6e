// What the two staging-table invoice imports ("pl:plinvsql" and
// "sl:slinvsql") share: reading the fixed-length staging rows (texts within
// their slots, amounts as the file imports' value texts), opening a staging
// table (creating it empty when it is missing), marking a header row
// processed, and the run key that chooses one pass ("ONCE") or polling while
// it reads "IN PROGRESS".
//
// Polling waits through the library's sleep (sleep_seconds of
// foundation/closeall.h), which tests replace with a fake clock. No
// transaction is held open across a wait: another program may write the
// staging tables and the run key meanwhile, on either engine.
#ifndef TP_PROGRAMS_STAGING_POLL_H_
#define TP_PROGRAMS_STAGING_POLL_H_

#include <string>

namespace tp {

// Run-key values.
inline constexpr char kRunKeyOnce[] = "ONCE";
inline constexpr char kRunKeyInProgress[] = "IN PROGRESS";
// Seconds between two polling passes.
inline constexpr int kStagingPollSeconds = 5;

// The text of the slot of `slot` bytes at `offset` of `row`: its characters
// up to the first NUL, at most `chars` and never past the slot's last byte
// (a slot that holds no NUL still ends inside itself).
std::string staging_text(const char* row, int offset, int slot, int chars);
// Copies staging_text into `destination` (`size` bytes, NUL-terminated).
void staging_text_to(char* destination, int size, const char* row, int offset, int slot,
                     int chars);
// The 8-byte floating-point amount at `offset` of `row` as the plain decimal
// text the file imports check (fw::encnum).
std::string staging_amount(const char* row, int offset);
// Copies staging_amount into `destination` (`size` bytes, NUL-terminated,
// cut to fit as "%s" would be).
void staging_amount_to(char* destination, int size, const char* row, int offset);
// True when staging_text(row, offset, slot, chars) equals the `length`
// characters at `text`.
bool staging_text_is(const char* row, int offset, int slot, int chars, const char* text,
                     int length);

// True when the processed flag (two-byte slot at `offset` of `row`) says
// the row is still to do: empty, or a single blank.
bool staging_flag_empty(const char* row, int offset);

// Opens the staging table at `path` (dictionary entry `dict`, rows of
// `length` bytes) for update. With `create` a table that cannot be opened is
// created empty and opened again. The handle, or a negative status when the
// table is not open (the reads then fail and a pass finds nothing).
int staging_open(const std::string& path, const char* dict, int length, bool create);

// Takes header row `row` (`length` bytes, as a scan read it from `handle`)
// for the document about to be imported: reads it again by its key (the
// invoice number at offset 0, `key_chars` characters) with a lock held to the
// end of the transaction, and copies what it holds now into `row`. Another
// run of the same import, or the feeding system, may have flagged or changed
// the row since the scan read it. 1 when the row is there and still to do, 0
// when it is gone, flagged or held by another run (nothing of it is to be
// imported now), or the read's negative status.
int staging_take(int handle, char* row, int length, int flag_offset, int key_chars);
// Sets the processed flag of header row `row` (read from `handle`, `length`
// bytes) to `flag` ('Y' or 'F') followed by a NUL in its two-byte slot at
// `flag_offset`, and rewrites the row as it was read with only the flag
// changed. The row is found again by its key (the invoice number at offset 0,
// `key_chars` characters) with a lock. False when it could not be rewritten.
bool staging_mark(int handle, char* row, int length, int flag_offset, int key_chars, char flag);

// True when the framework's answer for run key `key` is "ONCE".
bool run_key_once(const char* key);
// True when run key `key` exists in the system-key table.
bool run_key_exists(const char* key);
// Arms a polling run: in a transaction of its own writes "IN PROGRESS" into
// the value of run key `key` (read without waiting for a lock) and commits.
// False when the key's row is missing or could not be rewritten.
bool run_key_arm(const char* key);
// The check made before every header read of a polling run: true while the
// framework answers "ONCE" or the key's row, read afresh without a lock,
// holds "IN PROGRESS". A missing row stops the run.
bool run_key_goes_on(const char* key);

// The wait between two polling passes (kStagingPollSeconds).
void staging_wait();

}  // namespace tp

#endif  // TP_PROGRAMS_STAGING_POLL_H_
