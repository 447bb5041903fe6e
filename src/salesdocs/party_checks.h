// Fiscal checks of parties: the foreign-supplier rule of the subcontract
// files; the legal-paper state and federal identifier checks are those of
// legal_paper_codes.h.
#ifndef TP_SALESDOCS_PARTY_CHECKS_H_
#define TP_SALESDOCS_PARTY_CHECKS_H_

#include "salesdocs/legal_paper_codes.h"

namespace tp {

// FALSE, after its own messages, when the subcontract files forbid a foreign
// supplier; else TRUE.
int supp_foreign_check(const char* row);

}  // namespace tp

#endif  // TP_SALESDOCS_PARTY_CHECKS_H_
