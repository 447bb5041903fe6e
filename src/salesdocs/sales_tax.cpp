#include "salesdocs/sales_tax.h"

namespace tp {

char* stax_mask_fill(char* mask, const char* text) {
  if (mask == nullptr || text == nullptr) return mask;
  const char* from = text;
  for (char* at = mask; *at != 0; ++at) {
    if (*at != '?') continue;
    while (*from == ' ') ++from;
    if (*from == 0) break;
    *at = *from++;
  }
  return mask;
}

}  // namespace tp
