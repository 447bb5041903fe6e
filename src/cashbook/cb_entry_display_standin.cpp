// Stand-in until the cash-book payment and receipt entry is built: the
// nominal amounts display shows nothing and waits for nothing.
#include "cashbook/cb_entry_display.h"

namespace tp {

void pay_form_nl_amounts(const char*, const char*, const void*) {}

}  // namespace tp
