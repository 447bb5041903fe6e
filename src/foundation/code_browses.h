// Selection lists of nominal codes: posting codes (nlmast.m), accounts
// (nlacc.m), cost centres (nlcost.m) and short codes (nlcode.m), restricted
// to the rows a caller may pick: not suspended, under a code prefix,
// complete under the code structure, open for direct posting or automatic
// creation, and allowed by the NL security scheme.
//
// On a table SQL can name, most of the restriction becomes a filter
// condition (the prefix only ever as a quoted literal) and a shorter row
// filter does the rest; otherwise the whole restriction is a row filter.
// Both show the same rows. A chosen row is left in the row buffer with 9 in
// the function-key cell.
//
// Modes are single letters (anything else is off): structure "D" (the code
// must fill its structure), direct "D" (direct-posting flag Y or G, either
// case; forces structure), status "S" (suspended rows shown too), create
// "C" (creation flag Y, either case; forces structure), header "H" (cost
// centres: the top-level codes other than the prefix).
#ifndef TP_FOUNDATION_CODE_BROWSES_H_
#define TP_FOUNDATION_CODE_BROWSES_H_

namespace tp {

struct nl_valid_ctx;

inline constexpr int kCodeBrowseKeyLength = 18;

// The segment widths (five ints each, 0 after the last) that the browses
// check codes against.
int* posting_code_widths();
int* account_code_widths();
int* cost_centre_widths();

// Posting codes over `handle` (nlmast.m); `row` (1192 bytes) starts with the
// code to start at. A positive `count` lets that many rows be marked. Returns
// the status of clearing the table filter afterwards (0).
int browse_posting_codes(int handle, char* row, int count, const char* structure,
                         const char* direct, const char* status, const char* prefix);
// The same after setting the posting-code widths to `widths`.
int browse_posting_codes_w(int handle, char* row, const int* widths, int count,
                           const char* structure, const char* direct, const char* status,
                           const char* prefix);
// The same with the widths of system key NLCODESTR; 1 when a row was chosen.
int browse_posting_codes_cfg(int handle, char* row, int count, const char* structure,
                             const char* direct, const char* status, const char* prefix);
// Posting codes of the context's table with its widths, suspended codes
// shown, structure mode on: 1 with the chosen code in `code` ("%-16.16s").
int browse_posting_code_field(char* code, nl_valid_ctx* ctx);
// Accounts over `handle` (nlacc.m, rows of 1190 bytes).
int browse_accounts(int handle, char* row, int count, int code_width, const char* structure,
                    const char* direct, const char* status, const char* create,
                    const char* prefix);
// Cost centres over `handle` (nlcost.m, rows of 244 bytes);
// `structure` may be "H" (header mode).
int browse_cost_centres(int handle, char* row, int count, int code_width, const char* structure,
                        const char* create, const char* prefix);
// Short codes over `handle` (nlcode.m, 340-byte rows), one line per code.
int browse_short_codes(int handle, char* row);

// The row filters (non-zero shows the row) and SQL conditions of the
// browses, for the modes and prefix of the browse being set up.
int posting_code_filter(const char* row);
int posting_code_filter_sql(const char* row);
int account_filter(const char* row);
int account_filter_sql(const char* row);
int cost_centre_filter(const char* row);
int cost_centre_header_filter(const char* row);
int cost_centre_filter_sql(const char* row);
// REQUIRES: `handle` is the table being browsed.
const char* posting_code_sql_where(int handle);
const char* account_sql_where(int handle);
const char* cost_centre_sql_where(int handle);
// The short-code column: the first 10 characters of the row ("%10.10s").
const char* short_code_col(const char* row);

}  // namespace tp

#endif  // TP_FOUNDATION_CODE_BROWSES_H_
