// Stand-ins until bank-detail validation is built: no bank country is
// validated.
#include "bills/payment_checks.h"

#include "framework/popups.h"

namespace tp {

int cm_bank_valid_mode(const char* /*country*/, char* rule) {
  if (rule) rule[0] = '\0';
  return 0;
}

int cm_bank_check(const char*, const char*, const char*, const char*, const char*) { return 0; }

void cm_bank_error_msg(int error, const char* /*rule*/) {
  static const char* const kIds[] = {"invalid_bank_code",      "invalid_branch_code",
                                     "invalid_account_number", "invalid_control_digit",
                                     "invalid_bank_details",   "alpha_numeric_acc"};
  if (error >= 1 && error <= 6) fw::fpopmsg(kIds[error - 1], nullptr);
}

}  // namespace tp
