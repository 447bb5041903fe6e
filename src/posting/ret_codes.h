// Retention (withholding) codes of "cercode.m" and types of "certype.m" as
// the supplier and invoice screens offer and check them.
#ifndef TP_POSTING_RET_CODES_H_
#define TP_POSTING_RET_CODES_H_

namespace tp {

// Browse of the retention codes (code and description); F9 copies the
// choice into `code` (4 bytes). 1 when chosen, else 0; "no_recs" when there
// is no code.
int ret_code_browse(char* code);
// Browse of the retention types (type and description); F9 copies the
// choice into `type` (11 bytes). 1 when chosen, else 0.
int ret_type_browse(char* type);
// Browse of the nominal posting codes under the code structure NLCODESTR;
// the choice goes to `code` (17 bytes). Without the nominal ledger
// (NL_INSTAL not "YES") "invalid_nl_browse" pops up. 1 when chosen, else 0.
int ret_nl_browse(char* code);
// TRUE for a blank or existing retention code, else "invalid_ret_code".
int ret_code_check(const char* code);

}  // namespace tp

#endif  // TP_POSTING_RET_CODES_H_
