// Stand-in until the subcontract files' rule is built: every supplier may be
// foreign.
#include "salesdocs/party_checks.h"

namespace tp {

int supp_foreign_check(const char* /*row*/) { return 1; }

}  // namespace tp
