// Stand-in of the project link of stock price transactions until the
// project posting-link writers are built: writes nothing.
#include "projects/price_tr_link.h"

namespace tp {

int st_price_tr_project_link(const char* /*row*/, const char* /*reference*/) { return 0; }

}  // namespace tp
