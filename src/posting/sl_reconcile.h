// Reconciles the lines of one sales invoice in the batch table (slinv.m):
// the sum of its lines' local amounts must equal its transaction total
// converted into the base currency. A difference is put on the invoice's
// largest goods line (the largest other line when it has no goods line) and
// every row of the invoice takes the converted total as its local value.
#ifndef TP_POSTING_SL_RECONCILE_H_
#define TP_POSTING_SL_RECONCILE_H_

#include "foundation/currency.h"

namespace tp {

// `handle`: an open update handle of slinv.m, or -1 for slot 4 of the
// table. `conversion` converts the invoice's currency into the base
// currency. The invoice is batch + customer + item ("%-6.6s%-8.8s%-10.10s").
// With `popup` the adjustment is shown, with `log` it is written to the run
// log (message "reconcile_invoice"). Returns 1 when a line was adjusted,
// 0 when nothing needed adjusting, -1 when a row of the invoice could not be
// locked or rewritten (nothing is changed then).
int reconcile_invoice(int handle, cur_conv* conversion, const char* batch, const char* customer,
                      const char* item, int popup, int log);

}  // namespace tp

#endif  // TP_POSTING_SL_RECONCILE_H_
