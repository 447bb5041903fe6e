// The vote ledger's view of nominal accounts.
#ifndef TP_CASHBOOK_VOTE_LEDGER_H_
#define TP_CASHBOOK_VOTE_LEDGER_H_

namespace tp {

// The vote-ledger account (17 characters) for a nominal code: the mapping
// of gclist.m under the system keys VLMAPPLAN, VLMAPCODE and VLMAPCOMP, else
// the default of gcmaph.m. The text is owned by the routine and valid until
// its next call.
const char* vl_map_account(const char* nominal_code);

}  // namespace tp

#endif  // TP_CASHBOOK_VOTE_LEDGER_H_
