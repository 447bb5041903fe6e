// Generation of nominal account master rows. A posting code is built from
// segments joined by "-": an optional cost-centre segment, the account
// segment and further segments, with the lengths of the company's code
// structure. When a posting or a lookup meets a code without a row in
// "nlmast.m" and the company allows the code to be created from its cost
// centre ("nlcost.m") and account ("nlacc.m") (the caller's NLAUTO check),
// the code's row is generated here, together with the rows of every shorter
// code above it that is still missing. With a master-file audit trail
// (NLAUDTRAIL) each generated row is also recorded in "nlamast.m".
#ifndef TP_NOMINAL_NL_ACCOUNT_GEN_H_
#define TP_NOMINAL_NL_ACCOUNT_GEN_H_

namespace tp {

// Number of segment lengths of a code structure: the first part and four
// following segments.
inline constexpr int kNlSegmentCount = 5;

// Currency of an account row of "nlacc.m" (3 and NUL).
inline constexpr int kNlaccCurrencyOffset = 1186;

// The length of the parent of a code of `code_length` characters (trailing
// blanks not counted) under the segment lengths `segments`
// (kNlSegmentCount): the longest prefix that ends at a segment boundary and
// is shorter than the code - the first segment's length, plus each
// following segment's length and its separator while the total stays below
// the code's length. 0 when the code has no parent: its length is not
// above the first segment's length (a code shorter than its first segment
// has no segment boundary inside it). A zero length ends the segments.
int nl_parent_length(int code_length, const int* segments);

// Generates the master row of posting code `code` (trailing blanks ignored)
// in "nlmast.m" of the nominal directory `nl_dir` (a directory text such as
// "nlfiles/"), then the rows of its missing parents. The row is built from
// the cost-centre row `cc_row` (kNlcostRowLength bytes) and the account row
// `acc_row` (kNlaccRowLength bytes): the code "%-16.16s" at 0 and again at
// 18, its tails after the first to fourth "-" at 36, 52, 66 and 78
// (nl_code_tails, cut to 15, 13, 11 and 9 characters); the description (31
// characters) of the cost centre immediately followed by that of the
// account when `cc_length` is above 0, else the account's alone; the
// account's four flags, its two 11-character texts, its 31-character text,
// its suspended flag and its 5-character security code unchanged; three
// 10-character texts of blanks at 186, 198 and 210; the currency of the cost
// centre (with a cost centre) or of the account; every amount 0. Then:
//  - the row is written through an update handle of "nlmast.m"; a write
//    that fails (a row another user has just created) is ignored and that
//    row stays as it is;
//  - when NLAUDTRAIL of the current company is "YES" in any case and
//    "nlamast.m" of the directory opens, the written row gets an audit line
//    of type "c" (nl_master_audit); a row that was not written gets none;
//  - the parent (nl_parent_length of `segments`) is read in "nlmast.m"; when
//    it exists the generation stops, even when a shorter code above it is
//    missing; when it is missing it is generated the same way, with the
//    cost-centre row of its first `cc_length` characters ("nlcost.m" of the
//    directory) and the account row of its account part - the `acc_length`
//    characters after the cost centre and its separator, or its first
//    `acc_length` characters without a cost centre ("nlacc.m"); a blank
//    account part, and a row that is missing, give blank (zeroed) columns.
// Every table is closed again. Returns the status the last table operation
// left in the error cell: 0 after the closing of the tables, a negative
// status when "nlmast.m" could not be opened.
int nl_generate_accounts(const char* code, const char* nl_dir, const char* cc_row,
                         const char* acc_row, int cc_length, int acc_length, const int* segments);

}  // namespace tp

#endif  // TP_NOMINAL_NL_ACCOUNT_GEN_H_
