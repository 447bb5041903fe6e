#include "projects/fixed_assets.h"

namespace tp {

bool fa_enabled(const char* /*ledger*/) { return false; }

bool fa_pl_lines_flagged(int /*handle*/, const char* /*reg*/, const char* /*batch*/) {
  return false;
}

bool fa_sl_lines_flagged(int /*handle*/, const char* /*batch*/) { return false; }

bool fa_sl_templates_check(int /*handle*/, const char* /*batch*/) { return true; }

void fa_sl_integrate(const char* /*row*/) {}

}  // namespace tp
