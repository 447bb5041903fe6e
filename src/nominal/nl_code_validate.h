// Nominal posting-code validation, the narrow form the import programs use
// until the full validation (code structures, short codes, automatic
// creation, security and project rules) is built: a context opened once per
// run over the nominal tables, and a check of one code that answers "valid"
// unless the nominal posting-code table says otherwise.
#ifndef TP_NOMINAL_NL_CODE_VALIDATE_H_
#define TP_NOMINAL_NL_CODE_VALIDATE_H_

namespace tp {

// Length of a posting-code row of "nlmast.m".
inline constexpr int kNlMastRowLength = 1192;

// The caller-owned validation context (zeroed by nl_files_open).
struct nl_valid_ctx {
  char nl_dir[32];  // value of NLFILESDD
  int short_codes;  // look codes up in "nlcode.m" first (kept for callers)
  int direct_only;  // refuse codes whose direct-posting flag is "N"
  int no_create;    // never consider automatic creation (kept for callers)
  int popups;       // pop each refusal up
  int mast_handle;  // "nlmast.m", -1 when not open
  int cost_handle;  // not opened by this form (-1)
  int acc_handle;   // not opened by this form (-1)
  int code_handle;  // "nlcode.m", -1 when not open
  int code_widths[5];
  int cc_widths[5];
  int acc_widths[5];
  int cc_length;
  int acc_length;
  char message[100];  // text of the last refusal
};

// Zeroes the context, reads NLFILESDD through the open system-key handle
// `sysdir` and opens "nlmast.m" and "nlcode.m" there when the data dictionary
// describes them (read-only). Returns 0; -2 when `mode` is not 1 and a table
// could not be opened.
int nl_files_open(int sysdir, nl_valid_ctx* ctx, int mode);

// Closes the context's open tables.
void nl_files_close(nl_valid_ctx* ctx);

// Validates posting code `code`: 0 valid (`row`, when given, receives the
// posting-code row if the table holds one). When "nlmast.m" is open and holds
// rows: a code it does not hold gives 2 ("post_code_missing"), a suspended
// code ("Y" at offset 184) 9 ("posting_code_susp"), and with
// `direct_only` a code whose direct-posting flag (offset 122) is "N" gives 4
// ("acc_not_direct_post"). Without such a table every code is valid. The
// refusal's text goes to ctx->message (popped up when ctx->popups is set).
// `project` is accepted for the project rule, which this form does not apply.
int nl_code_validate(char* code, char* row, nl_valid_ctx* ctx, const char* project);

}  // namespace tp

#endif  // TP_NOMINAL_NL_CODE_VALIDATE_H_
