#include "projects/commitments.h"

namespace tp {

bool com_exists(const char* /*reference*/, int /*start*/, int /*length*/) { return false; }

void com_release(const char* /*reference*/) {}

}  // namespace tp
