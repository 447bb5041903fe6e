// The discount window of document-line pricing: the breaks of the discount
// row that priced a line, shown on form "discounts" (application op/prices)
// with a pointer on the break the line reaches and "no_discount" and
// "max_discount" rows around them; and the 8-character user code that the
// purchasing user tables are keyed by.
#ifndef TP_MAINTENANCE_DISC_DISPLAY_H_
#define TP_MAINTENANCE_DISC_DISPLAY_H_

namespace tp {

// Fills the display state from discount row `row` (165 bytes: type at 18,
// seven break values at 42, seven discounts or prices at 98, unit at 154).
// `basis` (2-16) chooses the line value compared with the breaks; `rate`,
// `op` and `decimals` convert it back (rate_reverse); special prices (type
// '3') are shown with `precision` decimals. Types '4', '6' and '7' have no
// table: the count becomes 0.
void disc_display_setup(const char* row, int basis, double rate, const char* op, int decimals,
                        int precision);
// 0 when there is nothing to show (the form is closed when open); else 1
// with the value that selects the break in *value, after opening the form
// when needed and putting its headings.
int disc_display_value(double v1, double v2, double v3, double v4, double v5, double* value);
// Shows the table for the line's values (nothing when disc_display_value
// gives 0).
void disc_display_show(double v1, double v2, double v3, double v4, double v5);
// Closes form "discounts" when open; the count becomes 0.
void disc_display_close();
// The break count and whether the form is open (tests).
int disc_display_count();
bool disc_display_open();

// The framework user name as "%-8.8s", in a static buffer.
const char* user_id8();

}  // namespace tp

#endif  // TP_MAINTENANCE_DISC_DISPLAY_H_
