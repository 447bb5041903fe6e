// Stand-ins until the party fiscal checks are built: every state and federal
// identifier is accepted, no browse. (supp_foreign_check: salesdocs/subcontract.cpp)
#include "salesdocs/party_checks.h"

namespace tp {

int lp_state_read(int /*handle*/, const char* /*state*/, int /*message*/) { return 1; }

int lp_state_browse(char* /*state*/, int /*handle*/) { return 0; }

int lp_fed_id_check(const char* /*identifier*/) { return 1; }

}  // namespace tp
