/*
 * Refuses a posting when the switch is on, the key holds one of two values and nl_susp_check
 * returns anything but 3; the check runs last.
 */
#include "nominal/vote_suspense.h"

#include <string>

#include "foundation/features.h"
#include "foundation/ledger_checks.h"
#include "foundation/systemkeys.h"

namespace tp {

bool nl_vote_suspense_refused(const char* code) {
  if (!using_da0304()) return false;
  std::string rule = syskey_val("NLSUSPACT", "10");
  while (!rule.empty() && rule.back() == ' ') rule.pop_back();
  if (rule != "STOP" && rule != "WARN") return false;
  char message[16] = {};
  return nl_susp_check(code, message) != 3;
}

}  // namespace tp
