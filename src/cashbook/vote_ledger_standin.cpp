// Stand-in until the vote-ledger mapping tables are built: every nominal
// code maps to itself (cut or blank-padded to 16 characters), so the vote
// ledger's copies of commitment rows carry the nominal code.
#include "cashbook/vote_ledger.h"

#include <cstdio>

namespace tp {

const char* vl_map_account(const char* nominal_code) {
  static char answer[18];
  std::snprintf(answer, sizeof answer, "%-16.16s", nominal_code == nullptr ? "" : nominal_code);
  return answer;
}

}  // namespace tp
