#include "foundation/transaction_names.h"

namespace tp {

int trans_check_shortname(const char* /*ledger*/, const char* /*name*/, int /*popup*/) {
  return -1;
}

}  // namespace tp
