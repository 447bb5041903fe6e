/*
 * Sums stock quantities per warehouse and product in one module-level list and later writes each
 * sum to its stock row in a single pass. A caller creates the list, adds to it as often as needed,
 * applies it through an open stock handle and then closes it; adding or applying without a created
 * list ends the program. Every adding function finds or builds the entry, changes it in memory and
 * stores it back. The apply route decides which figures reach the row: movement figures go only
 * through stock_list_apply_rows, costs only through the costs form. Applying leaves the list
 * filled, so a second pass would add the same quantities again.
 */
#include "nominal/stock_list.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/text.h"
#include "salesdocs/alloc_switches.h"
#include "salesdocs/stock_row.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Usable only while g_created is true; stock_list changes the two together.
llist g_list;
bool g_created = false;
int g_marker = 0;

// Warehouse (2) plus product (20); it must equal the size of StockListEntry::key, because Find
// copies this many bytes into it.
constexpr int kKeyLength = 22;

double Get(const char* row, int at) { return stock_double(row, at); }
void Add(char* row, int at, double value, int decimals) {
  stock_set_double(row, at, fw::veskround(Get(row, at) + value, decimals));
}
// Copies the bytes because a column inside a row buffer need not be aligned for an int32_t.
int32_t GetInt(const char* row, int at) {
  int32_t v;
  std::memcpy(&v, row + at, sizeof v);
  return v;
}
void SetInt(char* row, int at, int32_t v) { std::memcpy(row + at, &v, sizeof v); }

// Pads and cuts both parts to fixed widths, so a short code gives the same key every time; null
// counts as blank.
void Key(const char* warehouse, const char* product, char* key) {
  std::snprintf(key, kKeyLength + 1, "%-2.2s%-20.20s", warehouse ? warehouse : "",
                product ? product : "");
}

llist* Required() {
  if (!g_created) fw::aborterr(fw::fmsg("list_build_error", nullptr));
  return &g_list;
}

// The entry of `warehouse` and `product` into `entry`: true when it exists;
// a new one is cleared, keyed and given `decimals`.
bool Find(const char* warehouse, const char* product, int decimals, StockListEntry* entry) {
  llist* list = Required();
  char key[kKeyLength + 1];
  Key(warehouse, product, key);
  if (ll_read(list, 'D', 0, key, entry) != 0) return true;
  *entry = StockListEntry{};
  // Copies the 22 characters without the terminator, so the key must always be read with an
  // explicit length.
  std::memcpy(entry->key, key, kKeyLength);
  // Only a new entry takes the decimals; later calls for the same product keep those of the first.
  entry->qty_decimals = decimals;
  return false;
}

// `exists` must be the result of the Find that filled `entry`: it decides between replacing that
// entry and adding a new one.
void Store(bool exists, const StockListEntry& entry) {
  if (exists) {
    ll_rewrite(&g_list, &entry);
  } else {
    ll_write(&g_list, &entry);
  }
}

// Keeps the padding: warehouse "1" comes back as "1" and a space.
std::string Warehouse(const StockListEntry& e) { return std::string(e.key, 2); }
std::string Product(const StockListEntry& e) { return std::string(e.key + 2, 20); }

// The key (kMaxKeyLength + 1 bytes) of the entry's stock row: the
// warehouse and the product in their column widths (3 and 21).
void RowKey(const StockListEntry& e, char* key) {
  // The stock row's key is wider than the list's: "01" becomes "01" and one space, and the product
  // is padded to 21, giving 24 characters against 22.
  std::snprintf(key, kMaxKeyLength + 1, "%-3.3s%-21.21s", Warehouse(e).c_str(),
                Product(e).c_str());
}

// The works-order allocation's column: worder_allocations when BMSPALLOCS
// is on, else allocated_qty.
bool WorderColumn() { return bm_spallocs_on() != 0; }

double Rounded(double value, int decimals) { return fw::veskround(value, decimals); }

// Stops at the first failure and returns -108 whether the row was locked or missing; the
// difference survives only in the log line. Entries before the failing one have already been
// written, and nothing here takes them back.
int Apply(int stock_handle, int with_costs) {
  llist* list = Required();
  const bool by_sql = handle_sql_unaudited(stock_handle);
  StockListEntry e;
  // Reads the first entry, then each next one; an empty list ends at once with 0.
  for (char mode = 'F'; ll_read_k0(list, mode, &e); mode = 'N') {
    const int result = by_sql ? stock_update_sql(stock_handle, e, with_costs)
                              : stock_row_update(stock_handle, e, with_costs);
    if (result != 0) {
      stock_error_report(e, result);
      return -108;
    }
  }
  return 0;
}

}  // namespace

llist* stock_list(int op) {
  switch (op) {
    case 1:
      if (g_created) ll_close(&g_list);
      g_list = llist{};
      g_list.record_size = sizeof(StockListEntry);
      // One entry per key is what lets the adding functions accumulate into it.
      g_list.key0_rule = 'U';
      g_list.key_count = 1;
      g_list.key_offset[0] = 0;
      g_list.key_length[0] = kKeyLength;
      ll_create(&g_list);
      g_created = true;
      return &g_list;
    // Unlike Required, this answers null without ending the program, so it can serve as a test.
    case 2:
      return g_created ? &g_list : nullptr;
    case 3:
      if (g_created) ll_close(&g_list);
      g_created = false;
      return nullptr;
    default:
      fw::aborterr(fw::fmsg("internal_list_error", nullptr));
  }
}

void stock_list_create() { stock_list(1); }
void stock_list_close() { stock_list(3); }
bool stock_list_exists() { return stock_list(2) != nullptr; }

int stock_list_decimals(const char* stock_row) {
  const char digit = stock_row != nullptr ? stock_row[kStockQtyDecimals] : '\0';
  // The column holds a character, so '3' means 3 decimals; a blank or any other character falls
  // through to the system key.
  if (digit >= '0' && digit <= '9') return digit - '0';
  return std::atoi(syskey_val("STQTYDEC", "10"));
}

void stock_list_add(const char* warehouse, const char* product, double worder_qty,
                    double on_order_qty, int decimals, int delivery_date, const char* stock_row) {
  StockListEntry e;
  const bool exists = Find(warehouse, product, decimals, &e);
  e.worder_allocation += worder_qty;
  e.on_order += on_order_qty;
  if (delivery_date > 0) {
    // A new entry is compared with the date on the stock row, but its own date stays 0 unless the
    // new one wins, and a 0 leaves the row's date alone when applied.
    const int kept = exists ? e.delivery_date
                            : (stock_row != nullptr ? GetInt(stock_row, kStockDeliveryDate) : 0);
    const int today = fw::datchk(fw::Getsysdate());
    // With today 1000 and a kept date of 1010, 1005 replaces it and 1020 does not; a kept date of
    // 990 has passed, so 1020 replaces it.
    if (kept < today || delivery_date < kept) e.delivery_date = delivery_date;
  }
  Store(exists, e);
}

void stock_list_add_orders(const char* warehouse, const char* product, double forward,
                           double back, double demand, int period, const char* stock_row) {
  StockListEntry e;
  const bool exists = Find(warehouse, product, stock_list_decimals(stock_row), &e);
  e.forward_order += forward;
  e.back_order += back;
  e.period_demand += demand;
  // An entry has one period number, and the latest call sets it for the whole demand sum: 5 for
  // period 3 and then 2 for period 4 puts 7 into period 4.
  e.period_number = period;
  Store(exists, e);
}

void stock_list_add_demand(const char* warehouse, const char* product, double allocated,
                           double back, double forward, const char* stock_row) {
  StockListEntry e;
  const bool exists = Find(warehouse, product, stock_list_decimals(stock_row), &e);
  // Kept apart from the works-order allocation, because the two may belong to different columns
  // when applied.
  e.allocated += allocated;
  e.back_order += back;
  e.forward_order += forward;
  Store(exists, e);
}

void stock_list_add_movement(const char* warehouse, const char* product, double qty1,
                             double qty2, int figure, double figure_qty, int period,
                             double in_qty, double out_qty, int movement_no, int date,
                             const char* stock_row) {
  StockListEntry e;
  const bool exists = Find(warehouse, product, stock_list_decimals(stock_row), &e);
  e.movement_qty[0] += qty1;
  e.movement_qty[1] += qty2;
  if (figure >= 0 && figure < 10) e.figures[figure] += figure_qty;
  // Periods count from 0 here, while period_number counts from 1. An index outside the range skips
  // only its own figure; the movement quantities are still added.
  if (period >= 0 && period < 13) {
    e.period_figures[period][0] += in_qty;
    e.period_figures[period][1] += out_qty;
  }
  e.movement_no = movement_no;
  const int on_row = stock_row != nullptr ? GetInt(stock_row, kStockLastMovement) : 0;
  // The date must be later than both: with 500 on the row and 480 in the entry, 490 changes
  // nothing.
  if (date > on_row && date > e.latest_movement) e.latest_movement = date;
  Store(exists, e);
}

void stock_list_set_costs(const char* warehouse, const char* product, const double costs[5],
                          int period) {
  StockListEntry e;
  // No stock row is at hand, so a new entry takes its decimals from the system key.
  const bool exists = Find(warehouse, product, stock_list_decimals(nullptr), &e);
  // Costs replace the earlier values instead of adding up, so the last call counts.
  for (int i = 0; i < 5; ++i) e.costs[i] = costs[i];
  e.period_number = period;
  Store(exists, e);
}

int stock_list_get_costs(const char* warehouse, const char* product, char* stock_row) {
  llist* list = Required();
  char key[kKeyLength + 1];
  Key(warehouse, product, key);
  StockListEntry e;
  if (ll_read(list, 'D', 0, key, &e) == 0) return 0;
  stock_set_double(stock_row, kStockCurrentCost, e.costs[0]);
  for (int i = 0; i < 4; ++i) stock_set_double(stock_row, kStockCostParts + 8 * i, e.costs[i + 1]);
  // Overwrites the row's movement quantity with the list's sum; it does not add to it.
  stock_set_double(stock_row, kStockMovementQty, e.movement_qty[0]);
  return 1;
}

int stock_list_apply(int stock_handle) { return Apply(stock_handle, 0); }
int stock_list_apply_costs(int stock_handle) { return Apply(stock_handle, 1); }

int stock_update_sql(int stock_handle, const StockListEntry& e, int with_costs) {
  const int dp = e.qty_decimals;
  // The quantities added, each only when it is not zero at the decimals.
  std::vector<std::string> names;
  std::vector<double> amounts;
  auto add = [&](const std::string& name, double value) {
    // Rounds the amount before it is sent, so 0.004 at 2 decimals becomes 0 and its column is left
    // out of the statement.
    const double v = Rounded(value, dp);
    if (v == 0) return;
    names.push_back(name);
    amounts.push_back(v);
  };
  const bool worder = WorderColumn();
  if (worder) add("worder_allocations", e.worder_allocation);
  // Without a column of its own the works-order part is joined before rounding: 0.004 and 0.004
  // give 0.01 at 2 decimals, where rounded separately both would vanish.
  add("allocated_qty", e.allocated + (worder ? 0 : e.worder_allocation));
  add("on_order_qty", e.on_order);
  add("forward_order_qty", e.forward_order);
  add("back_order_qty", e.back_order);
  if (e.period_number >= 1 && e.period_number <= 13) {
    char column[24];
    // Period 3 gives the column "period_demand03".
    std::snprintf(column, sizeof column, "period_demand%02d", e.period_number);
    add(column, e.period_demand);
  }
  // The values set: the costs (costs form) and the delivery date.
  std::string set;
  auto assign = [&](const char* name, const std::string& value) {
    if (!set.empty()) set += ", ";
    set += std::string(name) + " = " + value;
  };
  if (with_costs) {
    static const char* const kCostColumns[] = {"current_cost", "current_material",
                                               "current_labour", "current_overhead",
                                               "current_subcontrac"};
    for (int i = 0; i < 5; ++i) {
      char value[64];
      std::snprintf(value, sizeof value, "%.*f", dp, Rounded(e.costs[i], dp));
      assign(kCostColumns[i], value);
    }
  }
  if (e.delivery_date > 0) assign("delivery_date", std::to_string(e.delivery_date));
  // Nothing to write counts as success, without checking that the row exists.
  if (names.empty() && set.empty()) return 0;

  char key[kMaxKeyLength + 1];
  RowKey(e, key);
  int status = 0;
  bool missing = false;  // a statement found no row
  if (!names.empty()) {
    std::vector<const char*> columns;
    // The pointers refer to the strings in `names`, which must not change until the call below is
    // done.
    for (const std::string& n : names) columns.push_back(n.c_str());
    status = fw::DBAddToColumns(stock_handle, 1, key, columns.data(), amounts.data(),
                                static_cast<int>(columns.size()));
    // A successful status with code 0 is taken to mean that no row was touched.
    if (status >= 0 && *fw::Geterrcode() == 0) missing = true;
  }
  if (status >= 0 && !set.empty()) {
    const std::string where = "warehouse = '" + fw::DBStringToSQL(Warehouse(e).c_str(), 2) +
                              "' AND product = '" +
                              fw::DBStringToSQL(Product(e).c_str(), 20) + "'";
    status = fw::DBUpdate(stock_handle, set.c_str(), where.c_str());
    if (status >= 0 && *fw::Geterrcode() == 0) missing = true;
  }
  // Only a lock is handed back for the caller to deal with; other database errors end the program.
  if (status == -8) return -1;
  if (status == -3) fw::aborterr(fw::fmsg("integrity_violation", nullptr));
  if (status == -2) fw::aborterr(fw::fmsg("syntax_error", nullptr));
  if (status < 0) fw::aborterr(fw::fmsg("unknown_error", nullptr));
  // No such row: nothing was applied, which the caller must know.
  return missing ? -108 : 0;
}

int stock_row_update(int stock_handle, const StockListEntry& e, int with_costs) {
  std::vector<char> row(kStockRowLength + 1, '\0');
  char key[kMaxKeyLength + 1];
  RowKey(e, key);
  if (ARead(stock_handle, fw::kReadDirect, key, 1, 1, row.data(), kStockRowLength) < 0) {
    return *fw::Geterrcode() == -8 ? -1 : -108;
  }
  char* r = row.data();
  const int dp = e.qty_decimals;
  if (WorderColumn()) {
    // `at` already points to the works-order figure, hence offset 0.
    char* at = bm_spalloc_value(r);
    stock_set_double(at, 0, Rounded(stock_double(at, 0) + e.worder_allocation, dp));
    Add(r, kStockAllocatedQty, e.allocated, dp);
  } else {
    Add(r, kStockAllocatedQty, e.allocated + e.worder_allocation, dp);
  }
  Add(r, kStockOnOrderQty, e.on_order, dp);
  Add(r, kStockForwardOrderQty, e.forward_order, dp);
  Add(r, kStockBackOrderQty, e.back_order, dp);
  if (e.period_number >= 1 && e.period_number <= 13) {
    // Period 1 sits at the start of the block, and each further one 8 bytes on: period 3 is at
    // 1056 + 16 = 1072.
    Add(r, kStockPeriodDemand + 8 * (e.period_number - 1), e.period_demand, dp);
  }
  if (e.delivery_date > 0) SetInt(r, kStockDeliveryDate, e.delivery_date);
  if (with_costs) {
    stock_set_double(r, kStockCurrentCost, e.costs[0]);
    for (int i = 0; i < 4; ++i) stock_set_double(r, kStockCostParts + 8 * i, e.costs[i + 1]);
  }
  if (ARewrite(stock_handle, r, kStockRowLength, 0) < 0) {
    // The read took a lock, so it is released on the failure path as well.
    fw::dbi_unlock(stock_handle);
    return -108;
  }
  fw::dbi_unlock(stock_handle);
  return 0;
}

int stock_list_apply_rows(int stock_handle) {
  llist* list = Required();
  const bool inspect = syskey_val("STINSPECT", "00")[0] == 'F';
  const bool reserved = project_installed("DA0481") != 0;
  StockListEntry e;
  std::vector<char> row(kStockRowLength + 1, '\0');
  for (char mode = 'F'; ll_read_k0(list, mode, &e); mode = 'N') {
    char key[kMaxKeyLength + 1];
    RowKey(e, key);
    // Failures return directly from this walk, with their own codes and no log line, unlike Apply.
    if (ARead(stock_handle, fw::kReadDirect, key, 1, 1, row.data(), kStockRowLength) < 0) {
      return *fw::Geterrcode() == -8 ? -1 : -108;
    }
    char* r = row.data();
    const int dp = e.qty_decimals;
    // With 100 on hand, 30 allocated, 20 in inspection and 10 reserved, and both switches on, 40
    // is free: an allocation of 40 passes and 41 returns -2.
    double free_stock = Get(r, kStockQty) - Get(r, kStockAllocatedQty);
    if (inspect) free_stock -= Get(r, kStockInspectionQty);
    if (reserved) free_stock -= Get(r, kStockReservedQty);
    // Both sides are rounded so that a tiny floating-point remainder cannot refuse an exact fit.
    // The test comes before any change to the row, so a refused entry leaves it as it was.
    if (Rounded(e.allocated, dp) > Rounded(free_stock, dp)) {
      fw::dbi_unlock(stock_handle);
      return -2;
    }
    Add(r, kStockAllocatedQty, e.allocated, dp);
    Add(r, kStockOnOrderQty, e.on_order, dp);
    Add(r, kStockForwardOrderQty, e.forward_order, dp);
    Add(r, kStockBackOrderQty, e.back_order, dp);
    for (int i = 0; i < 2; ++i) Add(r, kStockMovementQty + 8 * i, e.movement_qty[i], dp);
    for (int i = 0; i < 10; ++i) Add(r, kStockFigures + 8 * i, e.figures[i], dp);
    for (int p = 0; p < 13; ++p) {
      Add(r, kStockPeriodIn + 8 * p, e.period_figures[p][0], dp);
      Add(r, kStockPeriodOut + 8 * p, e.period_figures[p][1], dp);
    }
    SetInt(r, kStockMovementNo, e.movement_no);
    // Compared again with the row just read, since the row passed when the movement was added may
    // have been older.
    if (e.latest_movement > GetInt(r, kStockLastMovement)) {
      SetInt(r, kStockLastMovement, e.latest_movement);
    }
    if (e.delivery_date > 0) SetInt(r, kStockDeliveryDate, e.delivery_date);
    // The result is kept so that the lock is released before either outcome returns.
    const bool written = ARewrite(stock_handle, r, kStockRowLength, 0) >= 0;
    fw::dbi_unlock(stock_handle);
    if (!written) return -108;
  }
  return 0;
}

void stock_error_report(const StockListEntry& e, int error) {
  // The application name is switched for the log line only; restapp must run on every path, even
  // when the log cannot be opened.
  fw::saveapp();
  fw::setapp("pq", "requisition_entry");
  const int log = fw::sysopen();
  if (log >= 0) {
    fw::useprint("sys_form", log);
    const std::string code = std::string(e.key, kKeyLength);
    const std::string message = fw::fmsg(error == -1 ? "stock_locked" : "stock_read_error", nullptr);
    fw::printfld("stock_error", "application", "requisition_entry", "date", fw::Getsysdate(),
                 "time", fw::Getsystime(), "stock_code", code.c_str(), "error_msg",
                 message.c_str(), nullptr);
    fw::endprint("sys_form");
    fw::sysclose(log);
  }
  fw::restapp();
}

int stock_list_marker(int op) {
  // No op sets the flag back to 0, and closing the list does not touch it.
  if (op == 0) g_marker = 1;
  return g_marker;
}

int master_db_check() { return using_master_db(); }

}  // namespace tp
