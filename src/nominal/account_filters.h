// Account-code filters: small settings that the expense/revenue code browses
// and code maintenance share. A caller sets a filter before it opens a
// browse; the browse's row test (acc_filter_match) then hides the rows that
// do not match. The unit also keeps the two part lengths of a two-part code
// structure ("n-m").
//
// The settings are module state for the run: they start unset (type filter
// 0, dash filter 0, lengths 0) and go back to that when the run ends.
#ifndef TP_NOMINAL_ACCOUNT_FILTERS_H_
#define TP_NOMINAL_ACCOUNT_FILTERS_H_

namespace tp {

// Width of a code as the filters take it ("%-*.*s" of 20).
inline constexpr int kAccCodeWidth = 20;
// Offset of the type letter in an expense/revenue code row.
inline constexpr int kAccTypeLetterOffset = 32;
// Longest whole code of a two-part structure: n + 1 + m.
inline constexpr int kCodeSplitMaxLength = 20;

// The type filter: with `set` non-zero stores `letter` when it is 'E'
// (expense codes), 'R' (revenue codes) or 'B' (both), and 'B' for any other
// letter. Returns the stored letter (0 until first set).
char acc_type_filter(int set, char letter);

// The dash filter: with `set` non-zero stores `value` (0 all codes, 1 only
// codes without "-", 2 only codes with "-"). Returns the stored value.
int acc_dash_filter(int set, int value);

// The two part lengths of a two-part code structure. With `set` non-zero
// and a "-" in `structure` ("4-4"), the text is cut at the "-" and n and m
// are stored (atoi); without a "-" the stored lengths stay. With `set`
// non-zero the answer is 0 when the stored first length is 0, the second is
// 0, or n + m + 1 is more than 20 (the lengths stay stored all the same);
// otherwise the stored lengths are copied to the non-null outputs and the
// answer is -1.
int code_split(int set, const char* structure, int* first, int* second);

// The row test of the browses over expense/revenue code rows (code from byte
// 0, type letter at byte 32): 0 when the type filter is set to 'E' or 'R'
// and the row's letter differs; 0 when the dash filter is 1 and the code
// (taken as 20 characters) holds a "-", or 2 and it holds none; else 1.
int acc_filter_match(const char* row);

// When `code` (taken as 20 characters) holds a "-", writes the part before
// it, left-justified and blank-padded to 20 characters, into `output`;
// otherwise leaves `output` as it was (callers pass a cleared buffer).
// REQUIRES: `output` holds kAccCodeWidth + 1 bytes.
void code_first_part(const char* code, char* output);

// 1 when the RB module is installed (system key RB_INSTAL "YES") or switch
// DA0512, DA0514 or DA0690 is installed, else 0.
int using_rb_or_projects();

}  // namespace tp

#endif  // TP_NOMINAL_ACCOUNT_FILTERS_H_
