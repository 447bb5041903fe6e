// Fiscal checks of parties: the foreign-supplier rule of the subcontract
// files and the legal-paper state and federal identifier.
#ifndef TP_SALESDOCS_PARTY_CHECKS_H_
#define TP_SALESDOCS_PARTY_CHECKS_H_

namespace tp {

// FALSE, after its own messages, when the subcontract files forbid a foreign
// supplier; else TRUE.
int supp_foreign_check(const char* row);
// TRUE when `state` exists in "cestate.m"; "invalid_state_code" when missing
// and `message` is set.
int lp_state_read(int handle, const char* state, int message);
// Browse of the states into `state`; 9 when chosen.
int lp_state_browse(char* state, int handle);
// TRUE when the federal tax identifier and its check digits are valid.
int lp_fed_id_check(const char* identifier);

}  // namespace tp

#endif  // TP_SALESDOCS_PARTY_CHECKS_H_
