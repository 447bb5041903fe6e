// Nominal posting-code validation: whether the nominal ledger can take a
// posting code. A code is checked against the company's code structure and
// its nominal tables; a short code may stand in its place; a missing code may
// be creatable from an existing cost centre and account; the user's rights
// and the NL security scheme apply; and nominal accounts may require a
// project or refuse one. The answer is a numbered result (0 valid, 1-14
// refused; 10 is not used) with the refusal's message text kept in the
// caller's validation context, and the posting-code row the caller will
// post to.
//
// The caller opens a context once per run (nl_files_open), may set its
// option fields, passes it to every nl_code_validate and closes it at the end
// (nl_files_close).
//
// The layouts of the nominal tables' rows are given here once; the
// dictionary definitions of "nlmast.m", "nlacc.m", "nlcost.m" and "nlcode.m"
// place their columns at the same offsets.
#ifndef TP_FOUNDATION_NL_VALIDATION_H_
#define TP_FOUNDATION_NL_VALIDATION_H_

#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/vat_codes.h"

namespace tp {

// Catalogue numbers of the nominal tables beside kNlaccTable and
// kNlcostTable (foundation/vat_codes.h).
inline constexpr int kNlmastTable = 244;
inline constexpr int kNlcodeTable = 241;
inline constexpr int kNlprxTable = 628;

// Posting-code row of "nlmast.m".
inline constexpr int kNlMastRowLength = 1192;
inline constexpr int kNlmastDescOffset = 88;  // description, 31 and NUL
inline constexpr int kNlmastDescSize = 32;
inline constexpr int kNlmastFlagOffset = 120;       // five flags, 120 to 128
inline constexpr int kNlmastDirectOffset = 122;     // "N": no direct posting
inline constexpr int kNlmastText1Offset = 140;      // 11 and NUL, from the account
inline constexpr int kNlmastText2Offset = 152;      // 31 and NUL, from the account
inline constexpr int kNlmastSuspendedOffset = 184;  // "Y": suspended
inline constexpr int kNlmastCcFieldOffset = 222;    // from the cost centre, 4
inline constexpr int kNlmastSecurityOffset = 226;   // NL security code

// Account row of "nlacc.m" (kNlaccRowLength bytes).
inline constexpr int kNlaccDescOffset = 90;
inline constexpr int kNlaccFlagOffset = 138;  // five flags, 138 to 146
inline constexpr int kNlaccText1Offset = 158;
inline constexpr int kNlaccText2Offset = 170;
inline constexpr int kNlaccSuspendedOffset = 202;
inline constexpr int kNlaccCreateOffset = 1142;
inline constexpr int kNlaccSecurityOffset = 1180;

// Cost-centre row of "nlcost.m" (kNlcostRowLength bytes).
inline constexpr int kNlcostDescOffset = 90;
inline constexpr int kNlcostSuspendedOffset = 170;
inline constexpr int kNlcostFieldOffset = 172;  // copied to the posting code's 222
inline constexpr int kNlcostCreateOffset = 224;

// Short-code row of "nlcode.m": the key "%-10.10s%4d" (short code, line 1)
// and the description at 16.
inline constexpr int kNlcodeRowLength = 340;
inline constexpr int kNlcodeKeyLength = 14;
inline constexpr int kNlcodeDescOffset = 16;
inline constexpr int kShortCodeWidth = 10;

// Size of a code buffer that nl_code_validate may rewrite in its dashed
// form: 16 letters and digits, four separators and the terminator.
inline constexpr int kNlCodeBufferSize = 21;

// The answers of the two access checks nl_code_validate makes for every
// code it accepts: the user-rights check (whether the user may use posting
// codes at all) and the NL security scheme's answer for each security code
// of a posting code. The user, the user's group, the rights and the scheme
// are the run's; a caller keeps answers only for as long as nothing it does
// can change them.
struct nl_access_answers {
  int rights = -1;  // the user-rights check's answer; -1 not yet asked
  // The scheme's answer (nl_security) for each security code asked.
  std::unordered_map<std::string, int> security;
};

// The caller-owned validation context, zeroed by nl_files_open.
struct nl_valid_ctx {
  std::string nl_dir;  // NLFILESDD, or another company's whole nominal directory
  int short_codes;     // nonzero: a code is first looked up in "nlcode.m"
  int direct_only;     // nonzero: a code whose direct-posting flag is "N" is refused (4)
  int no_create;       // nonzero: a missing code is never considered for creation (2)
  int popups;          // nonzero: each refusal also shows its message
  int mast_handle;     // "nlmast.m"; -2 after a failed open in the reporting mode
  int cost_handle;     // "nlcost.m", opened only with a cost-centre structure
  int acc_handle;      // "nlacc.m", likewise
  int code_handle;     // "nlcode.m"
  int code_widths[5];  // segment widths of NLCODESTR, zero after the last
  int cc_widths[5];    // of NLCCSTR
  int acc_widths[5];   // of NLACSTR
  int cc_length;       // length of a cost-centre code; 0 without NLCCSTR
  int acc_length;      // length of an account code
  char message[100];   // text of the last refusal
  // Nonzero: posting codes and short codes are read through the run's
  // memory (nl_mast_read, nl_short_code_rows). Set by the opener after
  // nl_files_open, only for the company's own nominal tables. The answers
  // of the access checks are then kept for the run as well (in the memory
  // of the company's nominal directory), unless `answers` is set.
  int remember;
  // Not null: the answers of the access checks are kept here, whether or
  // not the context remembers codes (the posting routine keeps them for
  // one posting file). Null and without `remember`: they are asked for
  // every code.
  nl_access_answers* answers;
};

// Results of nl_code_validate.
inline constexpr int kNlValid = 0;
inline constexpr int kNlBadStructure = 1;
inline constexpr int kNlMissing = 2;
inline constexpr int kNlCannotCreate = 3;
inline constexpr int kNlNotDirect = 4;
inline constexpr int kNlCostMissing = 5;
inline constexpr int kNlAccountMissing = 6;
inline constexpr int kNlCostSuspended = 7;
inline constexpr int kNlAccountSuspended = 8;
inline constexpr int kNlCodeSuspended = 9;
inline constexpr int kNlSecurityRefused = 11;
inline constexpr int kNlAccessRefused = 12;
inline constexpr int kNlProjectRequired = 13;
inline constexpr int kNlProjectRefused = 14;

// Zeroes the context, reads NLFILESDD, NLCODESTR, NLCCSTR and NLACSTR
// through `sysdir` (an open handle of "sysdir.m"), parses the structures and
// opens the nominal tables of the directory: "nlmast.m", "nlcode.m" and,
// when NLCCSTR is not blank, "nlcost.m" and "nlacc.m". Mode 1 (programs and
// screens) opens them for update and does not look at failures (a table
// that did not open has handle -1 and reads as missing). Any other mode (the
// posting routines) sets a handle that failed to -2 and answers -2. Else 0.
int nl_files_open(int sysdir, nl_valid_ctx* ctx, int mode);

// nl_files_open for the nominal tables of company `company` (through that
// company's system keys and directories). -2 also when the company cannot be
// reached.
int nl_files_open_co(const char* company, nl_valid_ctx* ctx, int mode);

// Closes the context's tables that are open (the account and cost-centre
// tables only with a cost-centre structure); the close status goes to the
// error cell.
void nl_files_close(nl_valid_ctx* ctx);

// Validates posting code `code` for a line with project `project` (null when
// the caller applies no project rule). `code` (kNlCodeBufferSize bytes) is
// rewritten with "-" between its segments whenever its structure is valid.
// `row` (kNlMastRowLength bytes; null when the caller does not need it)
// receives the posting-code row on result 0 - for a creatable code the row
// built from its cost centre and account, which is not written. Returns 0 or
// the result of the first refusal, whose message goes into ctx->message (and
// a pop-up with ctx->popups):
//   12 "access_error"        the user-rights check refused the code
//    1 "invalid_code_struct" the code does not fit NLCODESTR
//    2 "post_code_missing"   no posting code and none may be created
//    3 "cannot_create"       the automatic-creation check refused it
//    5 "cost_code_missing", 7 "cost_centre_susp" (the cost-centre part)
//    6 "account_not_found",  8 "account_code_susp" (the account part)
//    4 "acc_not_direct_post" direct posting required but not allowed
//    9 "posting_code_susp"   the posting code is suspended
//   11 "access_denied"       the NL security scheme refuses it
//   13 "account_req_project" the account needs a project, the line has none
//   14 "account_inv_project" the account allows no project, the line has one
// A short code (ctx->short_codes) accepted is not checked for structure,
// direct posting or suspension.
int nl_code_validate(char* code, char* row, nl_valid_ctx* ctx, const char* project);

// nl_code_validate for a caller that has just read posting code
// `known_code` (trailing blanks ignored) through the same context with
// nl_mast_read, which found it as `known_row`, and has written nothing
// since: when the code validated, as rewritten, is that code, its row is
// taken instead of being read again. With a null `known_row`, or for any
// other code, exactly nl_code_validate.
int nl_code_validate_known(char* code, char* row, nl_valid_ctx* ctx, const char* project,
                           const char* known_code, const char* known_row);

// The project rule's post_type of posting code `code` (its nlmast.m row's
// project-rule extension column, trailing blanks removed); "" when the code
// has no row or the extension is not defined.
std::string nl_post_type(const char* code);

// The cost-centre and account checks of a code with a two-part structure:
// the cost centre (the first cc_length characters) must exist (else 5) and
// not be suspended (7); the account (acc_length characters after the
// cost centre and its separator) likewise (6, 8). With `creatable` set and
// both passed, `row` is built as the posting-code row of the code (see
// nl_mast_from_acc). Returns 0 or the refusal, after nl_code_error.
int nl_cc_acc_check(const char* code, nl_valid_ctx* ctx, char* row, int creatable);

// Fills `row` (cleared first) as the posting-code row of `code` from the
// account row and the cost-centre row: the account's five flags, its two
// texts, suspended flag and security code, the code, the description of the
// cost centre followed by that of the account (cut to 31 characters) and the
// cost centre's field at 172.
void nl_mast_from_acc(char* row, const char* code, const char* acc_row, const char* cc_row);

// ---- The run's memory of posting codes and short codes.
//
// A run that posts journal after journal reads the same posting codes and
// short codes again in every transaction. A context with `remember` set
// answers them from a memory kept for the run, shared by every such context
// of the same company and nominal directory: the account masters found (the
// master fields only: the balance columns, which postings change, are not
// kept and read as zero) and every short code looked up, found or not.
// Changes other programs make to these tables during the run are not seen;
// nothing in a run writes "nlcode.m", and once the run writes a posting code
// (nl_mast_written) no account master is remembered any more, so that a row
// of a transaction that is rolled back is never kept.

// Reads posting code `code` (trailing blanks ignored) of "nlmast.m" through
// ctx->mast_handle, without lock, into `row` (kNlMastRowLength bytes). True
// when found. With ctx->remember a code found before in the run is answered
// from memory, and the row given has its balance columns zeroed (found
// then or now alike); a code not found is read again at every call.
bool nl_mast_read(nl_valid_ctx* ctx, const char* code, char* row);

// The rows of "nlcode.m" of short code `code` (at most kShortCodeWidth
// characters, trailing blanks ignored), each kNlcodeRowLength bytes, in key
// order; empty when it is no short code. Read through ctx->code_handle;
// with ctx->remember each code is read once per run. The reference stays
// valid until the next call.
// REQUIRES: ctx->code_handle is open.
const std::vector<std::string>& nl_short_code_rows(nl_valid_ctx* ctx, const char* code);

// The run has written (created) a posting code in "nlmast.m": the account
// masters remembered are dropped and none is remembered for the rest of
// the run.
void nl_mast_written();

// Puts the message of result `result` into ctx->message, with `argument` (the
// code, or its cost-centre or account part) as its argument - result 12 also
// names the user and the user group first - and pops it up when ctx->popups
// is set. The message is resolved under module "nl", application "system";
// the caller's application context is restored. Results outside 1-14, and
// 10, change nothing.
void nl_code_error(const char* argument, nl_valid_ctx* ctx, int result);

}  // namespace tp

#endif  // TP_FOUNDATION_NL_VALIDATION_H_
