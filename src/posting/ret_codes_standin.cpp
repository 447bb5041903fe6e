// Stand-in until the retention codes are built: no browse, every code
// accepted.
#include "posting/ret_codes.h"

namespace tp {

int ret_code_browse(char* /*code*/) { return 0; }

int ret_code_check(const char* /*code*/) { return 1; }

}  // namespace tp
