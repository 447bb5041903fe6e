// The purchase-invoice posting engine: posts the unposted pages of one batch
// ("PI" and the batch) or of one coded document ("REG" and its 24-character
// document key) from plinv.m into open items, supplier balances, the VAT
// register and, through a posting file, the nominal ledger, in a transaction
// of its own, with its own report, and closes every table before it
// returns.
//
// Stand-in until the posting engine is built: it posts nothing. It writes
// one line "not posted" with the batch reference to the run log and keeps
// the arguments of each call (plipst_calls) so that callers can be checked.
#ifndef TP_POSTING_PLIPST_H_
#define TP_POSTING_PLIPST_H_

#include <string>
#include <vector>

namespace tp {

// `batch`: the 28-character posting-list row; `period`: period text (two
// blanks or the ledger period); `year_flag`: "", " " or "N" (next year);
// `authoriser`: only pages of this authoriser when not blank; `application`:
// "pl" or "pr"; `unattended`: "y" for no forms and no pop-ups.
void plipst(const char* batch, const char* period, const char* year_flag, const char* authoriser,
            const char* application, const char* unattended);

// One call as the stand-in received it.
struct PlipstCall {
  std::string batch, period, year_flag, authoriser, application, unattended;
};
// The calls made in this process (oldest first).
std::vector<PlipstCall>& plipst_calls();

}  // namespace tp

#endif  // TP_POSTING_PLIPST_H_
