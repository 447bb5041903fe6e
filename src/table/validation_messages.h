// Validation messages and their router, and small services of the project
// validation: the project status in force at a date, the fields of a project
// line record joined for a caller, and the result messages of the project
// set-up checks.
//
// The router delivers a validation message in the way the validator was
// asked for on entry (msg_set_mode): as a pop-up, as an entry of the system
// log, both, or not at all; in every case the message is kept as the last
// one delivered (msg_last). Until a mode is set, delivery is a pop-up. The
// mode and the last message are module state for the run.
#ifndef TP_TABLE_VALIDATION_MESSAGES_H_
#define TP_TABLE_VALIDATION_MESSAGES_H_

#include <array>
#include <string>

namespace tp {

// Argument slots of a message record, and how many of them the delivery
// handlers pass on to the message text.
inline constexpr int kMsgArgSlots = 20;
inline constexpr int kMsgShownArgs = 9;
// Longest message id of a record.
inline constexpr int kMsgIdLength = 81;

// One validation message: its result code, message id and arguments. The
// arguments are copies, so a kept record never refers to a caller's buffer.
struct MsgRecord {
  int code = 0;
  std::string id;
  std::array<std::string, kMsgArgSlots> args;
  int arg_count = 0;
};

// Sets the delivery: both flags set, the log then the pop-up; the pop-up
// flag alone, a pop-up; the log flag alone, the log; neither, the message is
// only kept.
void msg_set_mode(int log_flag, int popup_flag);

// Builds a message record of `code`, `id` (cut to 81 characters) and the
// arguments that follow (const char* texts ended by a null pointer; an empty
// text also ends them; only the first 20 are kept) and hands it to the
// current delivery. Returns the delivery's result: the key that ended the
// pop-up when one is shown, else 0.
int msg_send(int code, const char* id, ...);

// The last message delivered (a record with code 0 and an empty id before
// any) and its result code.
const MsgRecord& msg_last();
int msg_last_code();

// Shows message `id` with up to nine arguments (const char* texts ended by a
// null pointer) as a pop-up when `popup_flag` is set, and writes its text as
// an entry of the system log when `log_flag` is set. Returns 0 when the log
// was written, else the key that ended the pop-up (0 when none was shown).
int msg_popup_or_log(int popup_flag, int log_flag, const char* id, ...);

// The message id of validation result `code` of the project set-up checks
// ("bad_s_e_date" for 1 ... "enter_uv" for 22; 23-25 as 18-20); "unknown_err"
// for any other code.
const char* msg_result_id(int code);

// Shows the message of validation result `code` as a pop-up and returns the
// key that ended it; code 0 stands for the code kept by the shipping-details
// screens (ship_flag). Codes 2 and 3 show a pop-up list of the message with
// the first or second part length of the two-part code structure
// (code_split, "%d") and the message "press_return".
int msg_show_lengths(int code);

// The result code of the level warning.
inline constexpr int kWarnLevelCode = 37;

// Under the application "pr" / "pr_valid_set_up" (the caller's application
// is restored afterwards): when the digit of `level` (0-9) is at or above
// the character `threshold`, sends "warn_level" (result 37) with the digit
// and the threshold through the router and returns its result; else 0.
int pr_warn_level(int level, char threshold);

// msg_set_mode(log_flag, popup_flag), then pr_warn_level.
int pr_warn_set(int level, char threshold, int log_flag, int popup_flag);

// Project status history ("prsh.m"): rows keyed by the 20-character project
// code, the status value at byte 21, a reference at byte 32 that must not be
// empty, the effective date text ("dd/mm/yy") at byte 50.
inline constexpr int kPrshRowLength = 60;
inline constexpr int kPrshValueOffset = 21;
inline constexpr int kPrshValueWidth = 10;
inline constexpr int kPrshReferenceOffset = 32;
inline constexpr int kPrshDateOffset = 50;

// The status value of project `code` in force at `date` ("dd/mm/yy"): the
// value of the latest "prsh.m" row of the project, among those with a
// reference, whose effective date is on or before the date; among rows of
// the same date the one read later wins. `output` (kPrshValueWidth + 1
// bytes) is emptied first and stays empty when there is none.
void prsh_effective_value(const char* code, const char* date, char* output);

// Appends field `field` (1-9) of a project line record to `text` (a buffer
// of `size` bytes; the text is cut to fit). The fields lie at bytes 21, 0,
// 32, 43, 54, 71, 82, 103 and 124 of the record. Other numbers append
// nothing.
void pr_field_append(int field, const char* record, char* text, int size);

// The pattern of an integration code row: the one-character field at byte
// 46 followed by those at bytes 48, 50, ..., 62, into `output` (10 bytes).
void pr_codes_join(const char* record, char* output);

}  // namespace tp

#endif  // TP_TABLE_VALIDATION_MESSAGES_H_
