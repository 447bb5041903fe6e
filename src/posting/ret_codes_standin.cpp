// Stand-in until the retention code browse is built: no browse.
#include "posting/ret_codes.h"

namespace tp {

int ret_code_browse(char* /*code*/) { return 0; }

}  // namespace tp
