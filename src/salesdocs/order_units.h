// Units of order lines and products: which unit a line gets, the decimal
// places of its quantities, and the factor that turns a quantity in the
// line's unit into the product's stock unit (the product's own alternative-
// unit factors first, then the general and product-specific conversions);
// despatch-unit conversion; the default unit (STUNITDEF).
//
// The product record is an image of the product's stock row (stock_row.h);
// the product code is the text at its start. A unit code beginning with '*'
// is looked up without the '*', except "*value", which is never looked up and
// converts by factor 1.
#ifndef TP_SALESDOCS_ORDER_UNITS_H_
#define TP_SALESDOCS_ORDER_UNITS_H_

#include "salesdocs/unit_conv.h"

namespace tp {

// The conversion last found by order_line_units, prod_unit_factor and
// unit_pair_factor (overwritten by each call).
const UnitConv& order_units_conv();

// The line unit (7 bytes out) for product record `product`: type 1 its first
// unit, 2 its second, else its stock unit; blank falls back to the stock unit,
// then to stock_unit_default.
void order_unit_set(char* line_unit, const char* product, int type);

// The decimal places of quantities in `unit`, also left as one digit in
// `decimals_text` (2 bytes out): the product's decimals text when not empty;
// else with `flag` set and a unit other than blank and "*value", the unit's
// own when it is defined; else `default_decimals`.
int unit_qty_decimals(int flag, const char* unit, char* decimals_text,
                      const char* product_decimals, int default_decimals);

// Settles the unit (in/out, 7 bytes), decimals text (out) and the factor and
// method (out) that convert the line unit into the stock unit, and both
// breaks (out). Option flag 2 allows the product's own units and factors,
// option 1 makes the stock-unit lookup ignore the product's decimals. Mode -2
// keeps the caller's factor and method; a non-zero mode makes the conversion
// interactive. Returns non-zero on success.
int order_line_units(const char* product_code, const char* product, char* line_unit,
                     char* line_decimals, int unit_type, char* method, double* factor,
                     int multi_unit, int default_decimals, int show_popups,
                     double* from_to_break, double* to_from_break, int option_flags, int mode);

// The factor and method (out) that convert unit A (in/out) into unit B for
// the product; -1 when found or a unit is empty, 0 when the fallback (factor
// and reversed method) was used.
int unit_pair_factor(const char* product_code, char* unit_a, const char* default_unit,
                     const char* unit_b, double* factor, char* method, double fallback_factor,
                     const char* fallback_method, const char* product, int type,
                     int option_flags);

// 1 and the product's own factor for `unit` in order_units_conv() (method
// '*' for the first unit, '/' for the second), 0 when it has none (a factor
// of 0 or 1 is none).
int prod_unit_factor(const char* product, int type, const char* unit);

// Converts `quantity` into the product's despatch unit under OPCHKDESP;
// 1 success, 0 failure ("desp_conv_bad" unless silent; the quantity and the
// product's decimals are then given back).
int desp_qty_convert(double quantity, double* converted, int* decimals, int silent,
                     const char* product);

// The unit's 10-character description; "" for flag 0, "*value" or an
// undefined unit.
const char* unit_short_desc(int flag, const char* unit);
// 1 when `flag` is 0 or the unit is defined, else 0.
int unit_valid(int flag, const char* unit);
// 1 when the units are equal or a general conversion from + to + type exists.
int unit_conv_exists(const char* from, const char* to, const char* type);
// The first 6 characters of STUNITDEF into `unit` (7 bytes); read once.
void stock_unit_default(char* unit);
// Browses the unit definitions (columns "unit_code", "description",
// "long_description", "no_of_decs"), starting at `unit`. `selection` (may be
// null) filters the rows; without one, F9 copies the chosen code (6
// characters) into `unit`. Returns the key that ended the browse.
int unit_browse(char* unit, int (*selection)(const char* row));
// '*' becomes '/', '/' becomes '*'; returns `method`.
char* method_reverse(char* method);
// 1 when `brk` is 0 or `quantity` is a whole number of breaks, else 0.
int qty_fits_break(double quantity, double brk);

// Forgets the cached default unit (also registered with onfinish).
void order_units_reset();

}  // namespace tp

#endif  // TP_SALESDOCS_ORDER_UNITS_H_
