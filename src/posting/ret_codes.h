// Retention (withholding) codes of "cercode.m" as the supplier screen offers
// and checks them.
#ifndef TP_POSTING_RET_CODES_H_
#define TP_POSTING_RET_CODES_H_

namespace tp {

// Browse of the retention codes; F9 copies the choice into `code`. 1 when
// chosen, else 0.
int ret_code_browse(char* code);
// TRUE for a blank or existing retention code, else "invalid_ret_code".
int ret_code_check(const char* code);

}  // namespace tp

#endif  // TP_POSTING_RET_CODES_H_
