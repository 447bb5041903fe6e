#include "posting/sl_credit_ref.h"

namespace tp {

std::string sl_credit_ref(int /*sysdir*/, const char* /*customer_row*/) { return ""; }

}  // namespace tp
