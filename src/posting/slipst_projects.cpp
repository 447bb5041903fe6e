#include "posting/slipst_projects.h"

namespace tp {

int slprj_remap(int op, int /*batch*/, const char* /*doc_key*/) { return op == 3 ? 1 : 0; }

bool slprj_conversion_known(const char* /*row*/) { return true; }

void slprj_line(FILE* /*file*/, const char* /*row*/, int /*slot*/, const PostingDetail& /*line*/) {}

}  // namespace tp
