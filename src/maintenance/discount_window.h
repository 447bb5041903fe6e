// The discount window of document-line entry: the breaks and values of the
// discount row that priced a line, shown on form "discounts" on request.
#ifndef TP_MAINTENANCE_DISCOUNT_WINDOW_H_
#define TP_MAINTENANCE_DISCOUNT_WINDOW_H_

namespace tp {

// Prepares the window's state from discount row `row` (165 bytes), the
// pricing flags, the rate and operator of the break measure and the
// quantity and price decimals.
void discount_window_prepare(const char* row, int flags, double rate, const char* op,
                             int qty_decimals, int price_decimals);
// Closes form "discounts" when it is open and clears the window state.
void discount_window_close();

}  // namespace tp

#endif  // TP_MAINTENANCE_DISCOUNT_WINDOW_H_
