// Display routines of the cash-book payment and receipt entry that other
// units call while they show a batch row.
#ifndef TP_CASHBOOK_CB_ENTRY_DISPLAY_H_
#define TP_CASHBOOK_CB_ENTRY_DISPLAY_H_

namespace tp {

// Shows the ten nominal amounts of cash-book batch row `batch_row` on form
// "pay_form" with `number_format` (a printf format of one double), waits
// for a key and shows the lines again. `display` is the entry's display
// data, passed through.
void pay_form_nl_amounts(const char* number_format, const char* batch_row, const void* display);

}  // namespace tp

#endif  // TP_CASHBOOK_CB_ENTRY_DISPLAY_H_
