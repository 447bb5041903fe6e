// Stand-in of the discount window until the maintenance helpers that show it
// are built: it keeps no state and shows nothing.
#include "maintenance/discount_window.h"

namespace tp {

void discount_window_prepare(const char* /*row*/, int /*flags*/, double /*rate*/,
                             const char* /*op*/, int /*qty_decimals*/, int /*price_decimals*/) {}

void discount_window_close() {}

}  // namespace tp
