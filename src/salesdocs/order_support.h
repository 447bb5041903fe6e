// Services of order support that the pick lists of the maintenance screens
// use: the user's branch rules over warehouses, the purchasing-group check,
// the free-quantity column of a stock row, and the EC-trade details window
// of a customer or supplier.
#ifndef TP_SALESDOCS_ORDER_SUPPORT_H_
#define TP_SALESDOCS_ORDER_SUPPORT_H_

namespace tp {

// 1 when the current user has branch entries; else pops up "no_branches"
// with the user's name, sets the function-key cells to 1 and returns 0.
int branch_user_check();
// The branch-restriction flag of the browses: 1 sets it, 0 clears it, any
// other value only reads it. Returns it.
int branch_check_flag(int value);
// 1 when the current user may use the warehouse whose 2-character code
// begins `row` (the all-branches marker, or a stkubr.m row for the
// warehouse's branch in stkwbr.m), else 0. branch_wh_allowed: the same, for
// row filters. (salesdocs/branches.cpp)
int branch_wh_access(const char* row);
int branch_wh_allowed(const char* row);
// The 2-character branch code of warehouse `warehouse` (two blanks when it
// has none), in a shared buffer.
const char* wh_branch_code(const char* warehouse);
// Browse column: the branch code of the row's warehouse.
const char* wh_branch_column(const char* row);
// With the user's purchasing check flag "y": 1 when any of the three groups
// is among the user's groups, 0 otherwise; 1 when all three are blank or the
// flag is not set.
int po_user_group_check(const char* group1, const char* group2, const char* group3);
// Browse column: the stock row's free stock (stock_free_column of
// salesdocs/free_stock.h) in a shared buffer.
const char* multi_unit_qty(const char* row);
// The EC-trade details window of a party (`supplier` 0: a customer); 0 at
// once when EC-trade data is not kept.
int ec_custsupp_edit(const char* party, int supplier, int mode, const char* company);

}  // namespace tp

#endif  // TP_SALESDOCS_ORDER_SUPPORT_H_
