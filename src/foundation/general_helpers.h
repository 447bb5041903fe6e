// Small services used all over the application: the function-key legend
// built from message ids, rotating buffers for short formatted texts, the
// system-log header, the opening of a module's main form, the table of
// allowed keys, batch identifiers, a check digit, and text and date helpers.
//
// Results handed out in rotating buffers stay valid for the next 19 calls of
// the same helper (20 buffers, the index steps before each use).
#ifndef TP_FOUNDATION_GENERAL_HELPERS_H_
#define TP_FOUNDATION_GENERAL_HELPERS_H_

namespace tp {

// Number of buffers in each rotating ring.
inline constexpr int kRingBuffers = 20;
// Size in bytes of one legend buffer of msg_join (at most 99 characters).
inline constexpr int kMsgJoinSize = 100;
// Size in bytes of one buffer of the number rings (at most 20 characters).
inline constexpr int kRingNumberSize = 21;

// The function-key legend of the message ids given (const char* texts ended
// by a null pointer), in the next legend buffer. An empty id is skipped; an
// id whose leading number is 1 to 10 gets "f" put in front ("9" is "f9",
// "2_search" is "f2_search"); each id is turned into its text with fw::fmsg
// and an empty text is skipped; texts after the first are preceded by the
// text of message "separator" and a blank. A text that no longer fits the
// 99 characters is left out with everything after it.
const char* msg_join(const char* id, ...);

// `c` as a one-character text in the next buffer of the character ring.
const char* ring_char(char c);

// `value` printed "%<width>d" in the next buffer of the whole-number ring.
// The width is capped at 20; a number that still needs more than 20
// characters is shown as 20 '*' rather than cut to wrong digits.
const char* ring_fmt_int(int value, int width);

// `value` printed "%<width>.<decimals>f" in the next buffer of the real ring,
// with the same limit of 20 characters as ring_fmt_int.
const char* ring_fmt_real(double value, int width, int decimals);

// Writes an entry to the system log (the run log): the header of print form
// "log_header" of module "sy", application "system" (fields "module",
// "program", "date", "time", "user", "device" of the caller's context), then
// each text given (`text` when not null, then further const char* texts up
// to a null pointer) as "\t%-s\n", then one empty line. The caller's
// application context is kept. Nothing is written when the log cannot be
// opened.
void log_header(const char* text, ...);

// Writes the message "field_change" with the three texts as one line
// "\t%-s\n" to the system log (opened and closed again).
void log_field_change(const char* field, const char* old_value, const char* new_value);

// Names `module` and `application` to the framework; unless `no_header` is
// set, refreshes date and time, blanks the screen and shows the screen
// header with `version_label`; then opens form "main". The form's status
// (0, or negative when it cannot be opened) is left in the error cell,
// whose address is returned.
int* open_main_form(const char* module, const char* application, int no_header,
                    const char* version_label);

// Starts a new set of allowed keys: clears the table, then marks each key
// code of the list (ints ended by 0) that lies in 1..40; other codes are
// ignored.
void keys_allow(int key, ...);
// Marks further key codes (ints ended by 0) without clearing.
void keys_allow_more(int key, ...);
// Hands the allowed codes, in ascending order and at most 31 of them, to the
// framework (fw::allowkey) as the keys that end the next input. With none
// marked the framework's key set is cleared.
void keys_apply();

// The holder of one handle of the customer table "slcust.m" (-1 when not
// open). op 1 opens the table with AOpen (open mode `value`) from the path of
// the SLFILESDD directory (sl_files_dd) and "slcust.m", closing a handle
// still held first; a failed open leaves -1 (the status stays in the error
// cell). op 2 closes the held handle (fw::dbi_close) and sets -1, doing
// nothing when none is held. op 4 stores `value` as the handle. The holder is
// watched: when the framework closes its handle (a close-all, the end of the
// run) it goes back to -1. Any op returns the handle held afterwards.
int slcust_handle(int op, int value);

// 1 when `code` is blank or equals the base currency (system key BASECURR,
// read mode "00"; trailing blanks do not count), else 0.
int is_base_curr(const char* code);

// `code`, or the base currency (BASECURR, read mode "00") when `code` is
// blank, printed "%-3.3s" into one module buffer that the next call
// overwrites.
const char* curr_code_or_base(const char* code);

// -1 when `module` is "po" or system key PO_INSTAL (read mode "00") is
// "YES", else 0. The key is read in either case.
int po_in_use(const char* module);

// 1 when system key PLLASTINVA is missing or blank, else 0. The key is read
// on the first call only; the answer is kept for the run.
int pl_lastinva_empty();
// The same for SLLASTCSHA.
int sl_lastcsha_empty();

// Steps the batch identifier `id` (a prefix character and three digits,
// "%c%03d"; REQUIRES: `id` holds 5 bytes) in place: the number goes up by
// one below 999; at 999 a digit prefix '0'-'8' moves to the next digit with
// number 000, '9' moves to 'A' with 001, a letter 'A'-'Y' to the next letter
// with 001. Returns -1 when stepped. Any other prefix ('Z' included) cannot
// move: the result is 0 and `id` is unchanged, after the pop-up
// "cant_get_next_batch" naming the identifier when `message_flag` is -1.
int batch_next_id(char* id, int message_flag);

// The check digit of `number` printed with at least six digits ("%.6d"): its first six characters
// weighted 7, 3, 1, 7, 3, 1, the sum modulo 10 (a character that is not a
// digit, such as a sign, counts 0). check_digit_731(123456) is 5.
int check_digit_731(long number);

// *result = amount x rate when `op` begins with '*', else amount / rate,
// rounded with fw::veskround to `decimals`. A division by a rate of 0 gives 0
// (never an infinite amount).
void conv_round(double* result, double amount, const char* op, double rate, int decimals);

// -1 when `a` or `b` is empty (blank) or `a` does not collate after `b`
// (fw::_scomp), else 0.
int text_le_or_empty(const char* a, const char* b);

// Copies the text before the first occurrence of `c` into `first` and the
// text after its last occurrence into `second` ("a:b:c" at ':' gives "a" and
// "c"). Without any occurrence `first` gets the whole text and `second` is
// empty; both are empty when the text is. Returns 0.
// REQUIRES: `first` and `second` each hold strlen(text) + 1 bytes.
int split_at_char(const char* text, char* first, char* second, char c);

// Limits the rows read through table `handle` to those whose `column` lies
// in the range: at or after `from` when it is not empty, and at or before
// `to` when it is not empty and not the open upper end (nothing but the
// highest collating character, fw::HighChar of its length). The values go
// into the condition only through fw::DBStringToSQL; trailing blanks do not
// count. The handle's filter (fw::DBFilter) is replaced; with neither bound
// it is left as it was. Returns 0, or a negative status when the filter is
// refused (-2 also for a column that is not a plain column name).
int set_range_filters(int handle, const char* column, const char* from, const char* to);

// Writes "yyyymmdd" of the date text "dd/mm/yy": the four-digit year of
// characters 7-8 (the framework's year rule, fw::fixyear: 00-49 are
// 2000-2049, 50-99 are 1950-1999), then characters 4-5 and 1-2 as they stand.
// REQUIRES: `out` holds 9 bytes.
void date_to_ymd(char* out, const char* date);

// Size in bytes that the output of date_with_month_name must hold.
inline constexpr int kDateWithMonthNameSize = 32;
// Writes "%-2.2s %s %2.2s" of the day (characters 1-2), the month's name
// (message "mon_01" ... "mon_12" of the number at characters 4-5, cut to 24
// characters; empty for a number outside 1-12) and the two-digit year
// (characters 7-8): "14/05/24" gives "14 May 24".
// REQUIRES: `out` holds kDateWithMonthNameSize bytes.
void date_with_month_name(char* out, const char* date);

// Screen hooks that callers place around their screens: the first four do
// nothing, the last two save and restore the application context.
void show_clear();
void show_clear_background();
void show_clear_2();
void show_clear_background_2();
void show_new_record();
void show_new_record_2();

}  // namespace tp

#endif  // TP_FOUNDATION_GENERAL_HELPERS_H_
