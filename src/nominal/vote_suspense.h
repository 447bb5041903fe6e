// The vote-ledger suspense rule of nominal posting: under switch DA0304 and
// system key NLSUSPACT "STOP" or "WARN", a posting to a code the vote
// ledger has not mapped is refused.
#ifndef TP_NOMINAL_VOTE_SUSPENSE_H_
#define TP_NOMINAL_VOTE_SUSPENSE_H_

namespace tp {

// True when a posting to nominal code `code` must be refused ("no_vl_map").
bool nl_vote_suspense_refused(const char* code);

}  // namespace tp

#endif  // TP_NOMINAL_VOTE_SUSPENSE_H_
