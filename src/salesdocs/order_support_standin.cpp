// Stand-in of the order-support services the pick lists call, until the
// pricing contexts and the EC-trade details window are built: pricing
// contexts are left as the caller filled them and the EC-trade window shows
// nothing.
#include "salesdocs/order_support.h"

namespace tp {

void price_amounts_convert(char* /*line*/) {}

void price_ctx_init(PriceCtx* /*context*/, const char* /*header*/, char* /*line*/,
                    const char* /*product*/, int /*decimals*/) {}

int ec_custsupp_edit(const char* /*party*/, int /*supplier*/, int /*mode*/,
                     const char* /*company*/) {
  return 0;
}

}  // namespace tp
