// Transaction short names: the short names of each ledger's transactions,
// kept as sections ("[PL]") of the company's transaction short-name file.
//
// Stand-in until the transaction short-name file is built: every short name
// is accepted.
#ifndef TP_FOUNDATION_TRANSACTION_NAMES_H_
#define TP_FOUNDATION_TRANSACTION_NAMES_H_

namespace tp {

// -1 when `name` stands as a line "[" + name + "]" in the section of ledger
// `ledger` ("PL") of the short-name file, else 0 (after a pop-up when
// `popup` is non-zero).
int trans_check_shortname(const char* ledger, const char* name, int popup);

}  // namespace tp

#endif  // TP_FOUNDATION_TRANSACTION_NAMES_H_
