// Free stock (what is in stock and not yet promised) of a stock row for the
// product browses, and the purchasing user's location and product-group
// restrictions. The browse column itself is multi_unit_qty of
// salesdocs/order_support.h; po_user_group_check is declared there too.
#ifndef TP_SALESDOCS_FREE_STOCK_H_
#define TP_SALESDOCS_FREE_STOCK_H_

namespace tp {

inline constexpr int kPoUserTable = 26;        // pouser.m
inline constexpr int kPoUserCheckTable = 645;  // pouserchk.m
inline constexpr int kPoUserLocTable = 646;    // pouserloc.m
inline constexpr int kPoUserGroupTable = 647;  // pouserpg.m

// Writes the free stock of stock row `row` into `out` (21 bytes),
// left-justified in 20 characters with the quantity decimals of the row's
// unit. Returns -1 (the column is shown).
int stock_free_column(char* out, const char* row);

// The free stock of `row`: stock less allocated less the reserved quantity
// that applies (held_qty_pick), less the held quantity of status 063 under
// switch DA0545, less the quantity in inspection when STINSPECT begins with
// 'F'; rounded to `decimals`.
double free_stock_calc(const char* row, double project_reserved, double reserved, int decimals);

// The project-reserved quantity under projects with DA0558, else the
// reserved quantity under DA0481, else 0.
double held_qty_pick(double project_reserved, double reserved);

// -1 when the current purchasing user may use location `location` (no
// pouser.m row, location check not 'y', or a pouserloc.m row for it), else 0.
int po_user_loc_check(const char* location);

}  // namespace tp

#endif  // TP_SALESDOCS_FREE_STOCK_H_
