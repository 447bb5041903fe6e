// The posting-period range of a user group, and document-type effective
// dates.
//
// Before a document is posted into a period the period must lie inside the
// range the user's group may post into: so many periods back from the
// ledger's current period and so many forward. Callers build the range key
// from the group (ledger code + "PERS" + group, such as "CBPERS" followed by
// the group) and pass its value, the range text: up to three blank-separated
// words, of which the first (periods back) and the third (periods forward)
// are read, each "CURRENT" or a whole number; a missing word, or one that is
// not a number, counts as 0; an empty range text allows only the current
// period.
//
// Document types ("cedoctype.m", catalogue table 1109, directory CEFILESDD)
// carry an effective date and a control code that may let an earlier date
// pass.
#ifndef TP_FOUNDATION_POSTING_PERIOD_H_
#define TP_FOUNDATION_POSTING_PERIOD_H_

namespace tp {

// Size in bytes of the message buffer of check_posting_period.
inline constexpr int kPostingMessageSize = 256;
// Size in bytes of a user-group buffer.
inline constexpr int kUserGroupSize = 32;

// Copies the current user group (fw::Get_ugroup; empty when the user has
// none) into `buffer`, cut to kUserGroupSize - 1 characters. Returns buffer.
char* get_user_group(char* buffer);

// Checks the posting period `posting_period` of year `posting_year` (the
// period and two-digit year of the document's date) against `range`, from
// the ledger's current period `current_period` of `current_year` (all four
// two-character texts). `nl_flag` is true (non-zero) when the nominal ledger
// is installed. Returns -1 when the period is allowed, else 0 with the
// reason's text in `message` (the text of "no_lastperiod",
// "invalid_xxPOSTyy", or "allowed_range" with the lowest and highest period
// keys allowed, "yypp").
//
// Warning first: when NLPERWARN is "YES", the nominal ledger is installed,
// the NL year (NLYEAR) is not before the posting year and the NL period
// (NLPERIOD) is above the posting period, a box ("prev_nl_period") asks F1
// re-enter or F9 go on; F1 refuses (0) with an empty message.
//
// The lowest period allowed never lies before period 01 of the current year;
// the highest never beyond the last period of the year after it (the current
// year's period count serving for that year too), nor, with the nominal
// ledger installed, beyond the last period of a year that is one ahead of
// the NL year.
// `message` is empty whenever -1 is returned and always holds the present
// reason (never an earlier text) when 0 is returned.
// REQUIRES: `message` holds kPostingMessageSize bytes.
int check_posting_period(int nl_flag, const char* range, const char* current_period,
                         const char* current_year, const char* posting_period,
                         const char* posting_year, char* message);

// -1 when `date` is not earlier than `other_date`, or when it is earlier and
// the control code of document type `doctype` is "3" (silently) or "2"
// (after the pop-up "eff_lt_doc" when `popup` is non-zero); 0 otherwise,
// after that pop-up when `popup` is non-zero. A type without a row, or an
// unreadable table, counts as a type with neither code.
int doctype_check_eff_date(const char* date, const char* other_date, const char* doctype,
                           int popup);

// 0 (after the pop-up "eff_out_of_order") when the stored effective date of
// `doctype` is not empty and `date` is earlier than it; -1 otherwise.
int doctype_check_eff_order(const char* date, const char* doctype);

// Stores `date` as the effective date of `doctype` (a new row when the type
// has none). Does nothing for an empty date. Returns -1 when stored, 0 when
// nothing was stored (empty date, or the table could not be opened, read or
// written).
int doctype_set_eff_date(const char* date, const char* doctype);

}  // namespace tp

#endif  // TP_FOUNDATION_POSTING_PERIOD_H_
