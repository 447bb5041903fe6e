// Branch restrictions: warehouses belong to branches (stkwbr.m) and users may
// be limited to some branches (stkubr.m; a branch of two highest collating
// characters lets the user use every branch). The browses' column formatters
// and row filters that show and apply the restriction are declared in
// salesdocs/order_support.h (branch_check_flag, branch_wh_access,
// branch_wh_allowed, wh_branch_code, wh_branch_column, branch_user_check);
// the rest are here.
#ifndef TP_SALESDOCS_BRANCHES_H_
#define TP_SALESDOCS_BRANCHES_H_

namespace tp {

inline constexpr int kUserBranchTable = 968;       // stkubr.m
inline constexpr int kWarehouseBranchTable = 969;  // stkwbr.m

// 1 when the current user may use branch `branch` (2 characters), else 0.
int branch_user_access(const char* branch);

// -1 when the stock row of `stock_key` (warehouse and product as the stock
// table's key takes them) is missing or its supply reference and its nine
// alternatives all lie in warehouses the user may use; else 0, after the
// pop-up "restricted_sup" or "restricted_alt" with the branch code when
// `show` is set.
int supply_wh_check(const char* stock_key, int show);

// -1 when no line of document `document` ("OP" order lines of opdet.m, "PO"
// purchase-order lines of podet.m) other than "C" and "S" lines lies in a
// warehouse the user may not use, else 0; -1 for another kind. Keeps the
// error cell.
int branch_det_check(const char* document, const char* kind);

// 0 when user `user` has no stkubr.m row, 2 when its first row is the
// all-branches marker, else 1.
int branch_user_kind(const char* user);

// Column formatters and row filters for rows with the warehouse code at
// other offsets.
const char* wh_branch_column_68(const char* row);
const char* wh_branch_column_72(const char* row);
const char* wh_branch_column_138(const char* row);
int branch_wh_pair_allowed(const char* row);  // offsets 68 and (when not blank) 72
int branch_wh_allowed_138(const char* row);

}  // namespace tp

#endif  // TP_SALESDOCS_BRANCHES_H_
