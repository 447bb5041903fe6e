#include "bills/pl_letters.h"

namespace tp {

bool cm_pl_needs_letters(const char* /*application*/, const char* /*supplier_row*/,
                         const char* /*document_row*/) {
  return false;
}

}  // namespace tp
