// Stand-in of the order-support services the pick lists call, until the
// pricing contexts are built: they are left as the caller filled them.
// (The EC-trade details window is salesdocs/ec_forms.cpp.)
#include "salesdocs/order_support.h"

namespace tp {

void price_amounts_convert(char* /*line*/) {}

void price_ctx_init(PriceCtx* /*context*/, const char* /*header*/, char* /*line*/,
                    const char* /*product*/, int /*decimals*/) {}

}  // namespace tp
