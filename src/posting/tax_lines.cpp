#include "posting/tax_lines.h"

namespace tp {

int cevat_pl_lines(const char* /*row*/, int /*reverse*/) { return 0; }

}  // namespace tp
