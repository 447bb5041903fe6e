// Posting code, project and integration validation. A posting line that
// carries a project and an expense code does not name its nominal posting
// code: the code is derived from the project's integration codes through the
// integration mapping tables. This unit validates the project and expense of
// a line (existence, user rights, status, pairing, active periods, the
// earliest open project period), derives the posting code and checks it
// against the nominal ledger under the policy of system key PRPOSTMISS
// ("SKIP", "WARNSKIP" or "ERROR").
//
// Results: positive (1-5) when a code was derived, the number of the
// integration code that produced it; 0 when none could be derived; negative
// for a refusal (see pr_validate_entry).
#ifndef TP_FOUNDATION_PROJECT_VALIDATION_H_
#define TP_FOUNDATION_PROJECT_VALIDATION_H_

namespace tp {

// The project line record: the values the integration patterns refer to by
// field type 1-9, each a NUL-terminated text, left-justified and padded
// where a value is found; a project or expense that is not found leaves its
// fields empty.
struct pr_line_rec {
  char project[21];       // field type 2: project code
  char project_attr[11];  // 1: the project's type (row offset 83)
  char project_anal[11];  // 3: the project's integration analysis (205)
  char status[11];        // 4: the project status, or the one in force at the date
  char cost_centre[17];   // 5: the project's cost centre (164)
  char expense_attr[11];  // 6: the expense group (21)
  char expense_main[21];  // 7: the part of the expense code before its "-"
  char expense[21];       // 8: expense code
  char expense_anal[11];  // 9: the expense's integration analysis (87)
};
static_assert(sizeof(pr_line_rec) == 135, "the record layout of the field offsets");

// Size of the buffer of a derived posting code (its structure length is cut
// to 20 characters).
inline constexpr int kPrCodeSize = 21;

// Project rows ("prpj.m", read with their extension columns): the record is
// 798 bytes (the 745-byte row and the extension columns of "prpjx1.m" and
// "prpjj.m").
inline constexpr int kPrpjRecordLength = 798;
inline constexpr int kPrpjAttrOffset = 83;
inline constexpr int kPrpjStatusValueOffset = 135;
inline constexpr int kPrpjCostCentreOffset = 164;
inline constexpr int kPrpjIndicatorOffset = 181;
inline constexpr int kPrpjStatusOffset = 185;
inline constexpr int kPrpjAnalOffset = 205;
inline constexpr int kPrpjIntgOffset = 227;  // five codes of 4, 5 bytes apart
// Where the first and last active periods of a project would lie; both are
// beyond the project record, which carries no active periods, so a project's
// active periods read as open at both ends.
inline constexpr int kPrpjFirstPeriodOffset = 899;
inline constexpr int kPrpjLastPeriodOffset = 904;

// Expense rows ("prer.m", 111 bytes with their extension column).
inline constexpr int kPrerRecordLength = 111;
inline constexpr int kPrerAttrOffset = 21;
inline constexpr int kPrerKindOffset = 32;
inline constexpr int kPrerAnalOffset = 87;

// Integration code rows ("prig.m", 229 bytes): the code, nine pattern
// characters at 46, 48, ..., 62 and nine masks of 16 characters from 76,
// 17 bytes apart.
inline constexpr int kPrigRowLength = 229;
inline constexpr int kPrigMaskOffset = 76;
inline constexpr int kPrigMaskSize = 17;
// Integration detail rows ("prid.m", 63 bytes): key of 45 characters, the
// mapped value at 46.
inline constexpr int kPridRowLength = 63;
inline constexpr int kPridKeyLength = 45;
inline constexpr int kPridValueOffset = 46;

// Sets the validation message delivery (msg_set_mode: `log_flag` to the
// system log, `popup_flag` as pop-ups), then runs pr_validate. `period` is the
// posting period as a two-digit year and a two-digit period ("2403"); `date`
// the posting date ("dd/mm/yy") or null. On a positive result `output`
// (kPrCodeSize bytes) holds the derived posting code; otherwise it is left
// as it was. Results, in the order decided:
//   -1 project missing or refused by the user-rights check
//   -7 project status "S" or any other than "P" and "O"
//   -2 expense missing or refused by the user-rights check
//   -8 the expense code holds no "-"
//  -12 status "P" and the project-expense pairing does not exist
//   -9 the period lies outside the project's active periods
//  -10 system key PRPERIOD is blank
//  -11 the period lies before PRPERIOD
//   -3 a non-blank integration code of the project is missing
//  -14 DA0567: the derived account allows no project
//   -4 the integration indicator differs from the account's flag
//  -13 the derived posting code is suspended
//   -5 the derived code does not exist and PRPOSTMISS is "ERROR"
//   -6 the derived code does not exist and PRPOSTMISS is blank or unknown
//  1-5 the code derived through integration code 1-5 is valid
//    0 no integration code is set, or none produced a usable code
int pr_validate_entry(const char* project, const char* expense, char* output, int log_flag,
                      int popup_flag, const char* period, const char* date);

// pr_line_fields, then pr_validate_project_expense.
int pr_validate(const char* project, const char* expense, char* output, const char* period,
                const char* date);

// Fills `record` (cleared first) from the project and expense rows. The
// status (field type 4) is the one in force at `date` (prsh_effective_value)
// when a date is given and system key PRCURRSTAT (mode "01") is not "YES".
void pr_line_fields(const char* project, const char* expense, pr_line_rec* record,
                    const char* date);

// The project and expense rules, then intg_map_code; under the application
// "pr" / "pr_valid_set_up", the caller's application restored.
int pr_validate_project_expense(const pr_line_rec* record, char* output, const char* period);

// Derives the posting code of the project row `project_row` through its five
// integration codes in order (blank ones skipped) and checks each derived
// code (nl_validate_code); the first that is not to be skipped decides.
int intg_map_code(const char* project_row, const pr_line_rec* record, char* output);

// Checks derived code `code` under `policy`: found: with DA0567 an account
// whose post_type is "D" gives -14 (skipped under SKIP and WARNSKIP); an
// `indicator` that is not blank and differs from the row's flag at 120 -4; a
// suspended code -13; else `index` + 1. Not found: SKIP and WARNSKIP skip
// (0), ERROR -5, anything else -6. *skip is set when the caller is to try
// the next integration code.
int nl_validate_code(const char* code, const char* policy, char indicator, int index, int* skip);

// Maps the integration code row `intg_row` for the record into `output`
// (kPrCodeSize bytes, cleared first): a blank pattern gives the first mask;
// otherwise each mapping number 1-9 with a mask reads its detail row and
// places the mapped value through its mask, until a mask is blank or a
// detail row is missing. 1 when every mapping found its row and the code is
// not blank, else 0.
int intg_map_lookup(const char* intg_row, const pr_line_rec* record, char* output);

// Mapping `mapping` (1-9) of `intg_row` into `output`: reads its detail row
// (intg_detail_read) and places the mapped value through the mapping's mask.
// 1 when the detail row was found, else 0.
int intg_map_piece(const char* intg_row, const pr_line_rec* record, int mapping, char* output);

// Reads the detail row of `mapping` into `row` (kPridRowLength bytes): the
// key is the integration code, the mapping digit and the record's values of
// the first two field types whose pattern character is that digit (each 20
// characters; blank when fewer carry it). 1 when found, else 0.
int intg_detail_read(const char* intg_row, const pr_line_rec* record, int mapping, char* row);

// The value of field type `type` (1-9) of the record; "" for another type.
const char* pr_record_value(const pr_line_rec* record, int type);

// Places `value` into `output` through `mask`: a blank output is first
// filled with "-" for the length of the posting-code structure (NLCODESTR,
// at most 20). With the value's "-" removed and trailing blanks trimmed, the
// mask and the code are walked together while value characters remain: at
// an "X" the next value character is written; at a mask character equal to
// the next value character that character is consumed; otherwise the
// position keeps its character.
void nl_apply_code_mask(char* output, const char* value, const char* mask);

// The decimals of the nominal base currency: with `refresh` 1 read from
// NLBASECURR's currency and kept for the run; any call answers the kept
// value (2 until the first refresh of the run).
int nl_base_decimals(int refresh);

// Entry wrappers that set the delivery first (msg_set_mode).
int nl_validate_code_entry(const char* code, const char* policy, char indicator, int index,
                           int* skip, int log_flag, int popup_flag);
int pr_validate_pe_entry(const pr_line_rec* record, char* output, const char* period, int log_flag,
                         int popup_flag);
int intg_map_code_entry(const char* project_row, const pr_line_rec* record, char* output,
                        int log_flag, int popup_flag);

// Splits a posting code into its account part (codestr_length of NLACSTR
// characters after the cost centre and its separator) and its cost-centre
// part (the first codestr_length of NLCCSTR characters). The outputs hold 21
// bytes.
void nl_split_code(const char* code, char* account, char* cost_centre);

// Checks a code mask (trimmed, at most 16 characters): without `free_form`
// it must contain "X" and consist of "-", "X" and "*" only; its characters
// other than "-" must number the sum of the widths (up to five, ending at
// the first 0). A valid mask is rewritten with "-" between the segments and
// the answer is 0; else -1.
// REQUIRES: `mask` holds 21 bytes.
int code_mask_check(char* mask, const int widths[5], int free_form);

// A mask of "X" (or "*") characters of the widths joined by "-".
// REQUIRES: `output` holds 21 bytes.
void code_mask_build_x(const int widths[5], char* output);
void code_mask_build_star(const int widths[5], char* output);

// The report hook of the refusals: each refusal is handed here with its
// result, message id and arguments (const char* texts ended by a null
// pointer). It reports nothing: callers learn of refusals by the result.
void prv_report(int result, const char* id, ...);

}  // namespace tp

#endif  // TP_FOUNDATION_PROJECT_VALIDATION_H_
