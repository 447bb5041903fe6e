#include "posting/plipst_register.h"

namespace tp {

int plipst_reg_compare(const char* /*doc_key*/, bool* vat_changed) {
  if (vat_changed != nullptr) *vat_changed = false;
  return 0;
}

bool plipst_reg_hist_write(const char* /*row*/) { return true; }

}  // namespace tp
