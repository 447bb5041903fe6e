// Journal authorisation and user activity: the nominal user activity
// records (nluact.m: who may authorise, up to which amount, until which
// date, and who the user's manager is), the authoriser login, the
// authorisation of a held journal with its line checks and the regeneration
// of its inter-company control lines, and the authorisation log.
//
// Authoriser passwords are kept as salted hashes in nluapw.m
// (framework/passwords.h), never in nluact.m.
#ifndef TP_NOMINAL_NLUACTFNS_H_
#define TP_NOMINAL_NLUACTFNS_H_

#include <string>

#include "foundation/nl_validation.h"

namespace tp {

inline constexpr int kNluactTable = 574;
inline constexpr int kNluactRowLength = 144;
// The dictionary name of the authoriser password table.
inline constexpr const char* kNluactPasswords = "nluapw";

// A user activity row.
struct NluactRow {
  std::string user, manager, name, department, manager_name, allow_authorise, expiry_date,
      telephone;
  double limit = 0;  // -1: no limit
};

// Reads the row of `user`; 1 when found, else 0.
int nluact_read(const char* user, NluactRow* row);

// -1 when `user` has a row with "allow_authorise" "y", an amount within the
// limit (unless -1) and no expiry date before today; else 0.
int user_may_authorise(const char* user, double amount);

// -1 when `user` may authorise `amount` for the journal's assigned
// authoriser `assigned`: the user must be an entitled authoriser
// (user_may_authorise), and be the assigned authoriser, or the assigned
// authoriser has no row, or the user is on the assigned authoriser's chain
// of managers. The chain ends, refused, at a user who is his own manager,
// whose row is missing, or who was met before. Else 0.
int user_may_authorise_for(const char* user, const char* assigned, double amount);

// Follows the managers from `user` until one may authorise `amount`
// ("allow_authorise" "y" and a limit of -1 or above the amount); stops at a
// user who is his own manager, is missing or was met before. The last user
// reached.
std::string nluact_find_authoriser(const char* user, double amount);

// The user's name, blank when unknown.
std::string nluact_user_name(const char* user);
// -1 when the user has "allow_authorise" "y" and a limit other than 0.
int nluact_is_authoriser(const char* user);

// Browses the user activity records from `user` (all of them, or with
// `authorisers_only` only the authorisers). 1 with the chosen user id in
// `user` (11 bytes), else 0.
int nluact_browse(char* user, int authorisers_only);
// Browses the users who may authorise `amount` (user_may_authorise). 1 with
// the chosen user id in `user` (11 bytes), else 0.
int nluact_browse_authorisers(char* user, double amount);

// -1 when journal `journal` has an assigned authoriser and nobody has
// authorised it yet, else 0.
int jrn_awaiting_auth(const char* journal);

// Checks the lines of journal `journal`: a line flagged in error gives 5;
// in mode "A" also, with PR_INSTAL YES, the project (missing 7, not
// allowed to the user 8) and expense code (9, 10) of the line's project
// row, then each line's account (6), cost centre (11) and rate of its
// transaction currency (12). 0 when all pass, 99 when the journal is
// missing.
int jrn_line_checks(const char* journal, nl_valid_ctx* ctx, const char* mode);

// -1 when one of the general texts of journal `journal` ("cegtext.m",
// keys "NL001 " and the journal number) holds a dispute, else 0.
int jrn_has_dispute(const char* journal);
// -1 when the general text of line `slot` of journal page row `page` holds
// a dispute, else 0.
int jrn_line_has_dispute(const char* page, int slot);

// Authorisation results.
inline constexpr int kAuthOk = 0;
inline constexpr int kAuthNotFound = 1;
inline constexpr int kAuthNotAwaiting = 2;
inline constexpr int kAuthNotEntitled = 3;
inline constexpr int kAuthNotBalanced = 4;
inline constexpr int kAuthDisputed = 21;
inline constexpr int kAuthIeFailed = 22;
inline constexpr int kAuthNoValue = 24;

// Authorises held journal `journal` as `user`: the result codes above (or a
// line-check code 5-12). Under DA0583 a journal in dispute is refused (21)
// with NLDISPACT "PREVENT", and with "WARN" unless the user goes on with F9
// after "dispute_warn". Every refusal but 0 and 2 shows "cannot_auth" with
// the reason; the journal is then left as it was (a failed inter-company
// control-line generation may have removed the old control lines).
int journal_authorise(const char* user, const char* journal, nl_valid_ctx* ctx);

// The reason text of a result code.
std::string auth_reason_text(int code);

// Authorises journal `journal` as `user` and writes one entry to the run
// log (form "auth_log"). -1 when the result is 0 or 2, else 0.
int auth_log_print(const char* user, const char* journal);

// The authoriser login (form "login"): with `skip` and a row for the
// framework user, that user at once. Otherwise the user id is asked; a user
// other than the framework user must give the password stored for him (a
// user without one cannot log in); the fourth wrong password ends the login.
// The logged-in user id, or "" when the login was left or failed.
std::string auth_login(int skip);

// The framework's users (usermast.m of the master directory when the
// framework runs multi-company, else users.m of the working directory):
// 1 with the chosen name in `user` (11 bytes), else 0.
int framework_user_browse(char* user);
// Lets the user choose between the activity records and the framework's
// users, then browses the chosen list: 1 with the chosen id in `user`.
int user_browse_choice(char* user);

// The authoriser alone on form "pr_defaults", preset with the authoriser
// found from `given` for `amount` (nluact_find_authoriser); F2 browses the
// users who may authorise the amount. The field on F9, `given` on F1.
std::string authoriser_pick(const char* given, double amount);

// Checks the defaults of a journal (page 0 row `page`, extension row `x`):
// with using_ie a default project and expense must exist, a default posting
// code must have a master row and excludes a project or expense, a target
// project must be a global project when the transaction type allows target
// projects and, when it names an owning company, be owned by the journal's
// target; with DA0594 the authoriser must be able to authorise the value.
// The first failure is shown; its field name goes into `field` (may be
// null). True when all pass.
bool jrn_defaults_valid(const char* page, char* x, nl_valid_ctx* ctx, std::string* field = nullptr);

// The journal defaults form "pr_defaults" over page 0 row `page` and
// extension row `x` of a journal, for `user`. With DA0594 a journal neither
// authorised nor assigned gets an authoriser first. With `preset` -1 the
// defaults start empty for the user to give (else from the journal). On an
// authorised journal (DA0594) only F1 and F8 are offered: F8 withdraws the
// authorisation when the user may authorise the journal, rewriting the
// journal at once (status "H" again, the authorisation blanked, the user,
// name and date recorded in the modifier columns). Otherwise F2 browses
// the field's codes and F9 accepts the defaults into `x` when
// jrn_defaults_valid passes. False once F1 was pressed. `calling_form` is
// made current again at the end.
bool ie_project_defaults(const char* calling_form, char* page, char* x, nl_valid_ctx* ctx,
                         const char* user, int preset);

}  // namespace tp

#endif  // TP_NOMINAL_NLUACTFNS_H_
