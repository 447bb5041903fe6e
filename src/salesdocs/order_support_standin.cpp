// Stand-in of the order-support services the pick lists call, until the
// user branch tables, purchasing groups, multi-unit quantities, pricing
// contexts and the EC-trade details window are built: every user has
// branches and may use every warehouse (but those a test refuses), no
// warehouse has a branch, every purchasing group passes, the free quantity
// is the stock less the allocated quantity, pricing contexts are left as the
// caller filled them and the EC-trade window shows nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/syskeys.h"
#include "salesdocs/order_support.h"
#include "salesdocs/stock_row.h"

namespace tp {

namespace {
int g_branch_flag = 0;
std::string g_refused;
}  // namespace

int branch_user_check() { return 1; }

int branch_check_flag(int value) {
  if (value == 0 || value == 1) g_branch_flag = value;
  return g_branch_flag;
}

int branch_wh_access(const char* row) {
  for (size_t i = 0; i + 1 < g_refused.size(); i += 2) {
    if (std::strncmp(g_refused.c_str() + i, row, 2) == 0) return 0;
  }
  return 1;
}
int branch_wh_allowed(const char* row) { return branch_wh_access(row); }

const char* wh_branch_code(const char* /*warehouse*/) { return "  "; }
const char* wh_branch_column(const char* row) { return wh_branch_code(row); }

int po_user_group_check(const char* /*group1*/, const char* /*group2*/, const char* /*group3*/) {
  return 1;
}

const char* multi_unit_qty(const char* row) {
  static char text[24];
  const int decimals = std::atoi(fw::syskey("STQTYDEC", 1));
  const double free_qty = stock_double(row, kStockQty) - stock_double(row, kStockAllocatedQty);
  std::snprintf(text, sizeof text, "%-.*f", decimals, free_qty);
  return text;
}

void price_amounts_convert(char* /*line*/) {}

void price_ctx_init(PriceCtx* /*context*/, const char* /*header*/, char* /*line*/,
                    const char* /*product*/, int /*decimals*/) {}

int ec_custsupp_edit(const char* /*party*/, int /*supplier*/, int /*mode*/,
                     const char* /*company*/) {
  return 0;
}

void branch_rules_refuse(const char* warehouses) { g_refused = warehouses ? warehouses : ""; }

}  // namespace tp
