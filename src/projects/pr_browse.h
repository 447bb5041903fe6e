// Look-ups and small services around project and resource-ledger codes:
// the expense/revenue code browses and report, the project browses, the
// reader of the project rows of NL code splits ("ponlext.m"), and the
// resource-ledger deletion check, counter and period helpers.
//
// The expense/revenue routines work in application "pr"/"pa_exprev_maint",
// the project browses in "pr"/"pa_proj_maint", the deletion check in
// "rl"/"check_deletion"; each restores the caller's application.
#ifndef TP_PROJECTS_PR_BROWSE_H_
#define TP_PROJECTS_PR_BROWSE_H_

namespace tp {

// Layout of an expense/revenue code row ("prer.m").
namespace prer {
inline constexpr int kGroup = 21;       // 10
inline constexpr int kType = 32;        // "E", "R" or "B"
inline constexpr int kDesc = 34;        // 40
inline constexpr int kStart = 75;       // 4
inline constexpr int kEnd = 80;         // 4
inline constexpr int kChargeable = 85;  // 1
inline constexpr int kIntegration = 87;
inline constexpr int kInclude = 109;  // 1, with DA0715
}  // namespace prer

// Layout of a project row ("prpj.m", company or global).
namespace prpj {
inline constexpr int kParent = 21;   // 20
inline constexpr int kAlpha = 62;    // 20
inline constexpr int kType = 83;     // 10
inline constexpr int kDesc = 94;     // 40
inline constexpr int kStatus = 185;  // the field the browse filter searches
inline constexpr int kLevel = 741;   // int
}  // namespace prpj

// The text of message "exp_desc", "rev_desc" or "exp_rev_desc" for the
// account-type filter letter "E", "R" or any other (acc_type_filter).
const char* exprev_title();
// "S%d" of the whole code length (main part + 1 + sub-part, code_split) /
// of the main part's length; "S20" while code_split holds no lengths.
const char* exprev_code_picture();
const char* exprev_main_picture();

// The expense/revenue code browse over key 1 of "prer.m", showing the rows
// acc_filter_match accepts, positioned at `code` (21 bytes, in and out).
// -1 with the chosen code in `code` when F9 chose one, else 0.
int browse_exprev(char* code);
// The same showing only main codes (without "-") / only sub-codes (with
// "-").
int browse_exprev_main(char* code);
int browse_exprev_sub(char* code);
// The same with up to `count` rows to mark, shown again until F1 or F9. On
// F9 the marked codes are written into `codes` one after the other, 21 bytes
// apart ("%-20.20s" each), up to the first blank one: 1. F1: 0. A count
// below 1 answers 0 at once and shows nothing.
int browse_exprev_multi(char* codes, int count);

// Prints the expense/revenue report (form "report" of a spooled report) for
// the code row `row`, or for every code of "prer.m" that acc_filter_match
// accepts when `row` is null, with a totals line.
void exprev_report(const char* row);

// The project browse over the company's / the global "prpj.m", from project
// `code` (21 bytes, in and out). `filter` (42 bytes: two texts of 21) lists
// in its second text the letters of which a project's status field must
// hold one; blank shows every project. F4 switches between the code and
// the alpha key. 1 with the chosen code in `code` after F9; 0 after F1.
int browse_projects(char* code, const char* filter);
int browse_global_projects(char* code, const char* filter);

// Reads the "ponlext.m" rows of project `code` (21 bytes, in and out) and
// `kind` in order into `row` (77 bytes): mode "F" the first, "N" the next.
// 1 when a row was found, 0 at the end. Kind "O" rows are gathered per
// project (one per document) into a list; when a project's rows are used
// up "N" goes on with the next project that has any, and `code` follows;
// after the last one `code` becomes 20 high characters.
int ponlext_read(char* code, const char* kind, const char* mode, char* row);

// A counter as "%ld" (module buffer): a set `reset` starts it at 1,
// otherwise it is increased by 1, starting again at 1 after the largest int.
const char* rl_counter_text(int reset);

// 1 when `code` of `code_type` may be deleted: 0 only when system key
// RLCHECKDEL is "YES" and rl_code_in_use finds the code.
int rl_deletion_allowed(const char* code, int code_type);
// 1 when a resource-ledger table still uses the code: the timesheets,
// "rlid.m", "rlrs.m", "rlrt.m" (not for code type 5) and "rlrr.m" (code
// types 6 and 8 only) are checked in that order, each announced with
// message "progress"; the first use found ends the search.
int rl_code_in_use(const char* code, int code_type);

// The day number of date text `date1` minus that of `date2` (datchk).
int rl_date_diff(const char* date1, const char* date2);
// `period2` when the start date of `period1` (finper_to_date) is not after
// that of `period2`, else `period1`.
const char* rl_later_period(const char* period1, const char* period2);

}  // namespace tp

#endif  // TP_PROJECTS_PR_BROWSE_H_
