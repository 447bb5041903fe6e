// The deferred stock-quantity list of a posting run on the master
// (consolidation) database: quantities per warehouse and product are summed
// in one module-level list and applied to the stock rows ("stock.m") once,
// at the end, so that the shared rows stay locked as briefly as possible.
// No program of this package calls it; stock, works-order and requisition
// code may.
//
// `stock_row` arguments are rows of "stock.m" (kStockRowLength bytes, the
// layout of salesdocs/stock_row.h and of the columns this list updates).
#ifndef TP_NOMINAL_STOCK_LIST_H_
#define TP_NOMINAL_STOCK_LIST_H_

#include <cstdint>

#include "foundation/linkedlist.h"

namespace tp {

#pragma pack(push, 1)
// One entry of the list (440 bytes), unique on warehouse and product.
struct StockListEntry {
  char key[22];                 // warehouse (2) and product (20), "%-22.22s"
  int32_t qty_decimals;
  double worder_allocation;     // works-order allocation quantity
  double on_order;
  int32_t delivery_date;        // day number, 0 = none
  double allocated;
  double movement_qty[2];       // two further quantities
  int32_t latest_movement;      // day number, 0 = none
  double period_figures[13][2]; // per period: in, out
  int32_t movement_no;          // further number
  double figures[10];           // ten further figures
  double forward_order;
  double back_order;
  double period_demand;
  int32_t period_number;        // 1-13: the period of period_demand
  double costs[5];              // cost, material, labour, overhead, subcontract
  char reserved[6];
};
static_assert(sizeof(StockListEntry) == 440);
#pragma pack(pop)

// Stock-row columns the list updates (offsets in a "stock.m" row).
inline constexpr int kStockOnOrderQty = 1000;       // double
inline constexpr int kStockDeliveryDate = 1008;     // int32 day number
inline constexpr int kStockLastMovement = 1012;     // int32 day number
inline constexpr int kStockForwardOrderQty = 1016;  // double
inline constexpr int kStockBackOrderQty = 1024;     // double
inline constexpr int kStockMovementQty = 1032;      // 2 doubles
inline constexpr int kStockMovementNo = 1048;       // int32
inline constexpr int kStockPeriodDemand = 1056;     // 13 doubles
inline constexpr int kStockPeriodIn = 1160;         // 13 doubles
inline constexpr int kStockPeriodOut = 1264;        // 13 doubles
inline constexpr int kStockFigures = 1368;          // 10 doubles
inline constexpr int kStockCostParts = 1448;        // 4 doubles: material .. subcontract
inline constexpr int kStockReservedQty = 1480;      // double (switch DA0481)

// Op 1 creates the list (a list already there is closed first), op 2
// returns it (null when none), op 3 closes it (null). Any other op ends the
// program with "internal_list_error".
llist* stock_list(int op);
void stock_list_create();
void stock_list_close();
// True while the list is created.
bool stock_list_exists();

// Adds a works-order allocation and an on-order quantity to the entry of
// `warehouse` and `product` (a new entry takes `decimals`). A delivery date
// above 0 replaces the entry's date when that date (for a new entry: the date
// on `stock_row`) lies before today or the new date is earlier. Ends the
// program with "list_build_error" when the list is not created.
void stock_list_add(const char* warehouse, const char* product, double worder_qty,
                    double on_order_qty, int decimals, int delivery_date, const char* stock_row);
// Adds forward-order, back-order and period-demand quantities and sets the
// period number (1-13) of the demand.
void stock_list_add_orders(const char* warehouse, const char* product, double forward,
                           double back, double demand, int period, const char* stock_row);
// Adds to the allocated, back-order and forward-order quantities.
void stock_list_add_demand(const char* warehouse, const char* product, double allocated,
                           double back, double forward, const char* stock_row);
// Adds to the two movement quantities, to figure `figure` (0-9) and to the
// in and out quantities of period `period` (0-12), sets the movement number,
// and keeps `date` as the latest movement date when it is later than the
// entry's and the one on `stock_row`. An index outside its range adds to no
// figure (period).
void stock_list_add_movement(const char* warehouse, const char* product, double qty1,
                             double qty2, int figure, double figure_qty, int period,
                             double in_qty, double out_qty, int movement_no, int date,
                             const char* stock_row);
// Sets the five current costs and the period number of an entry.
void stock_list_set_costs(const char* warehouse, const char* product, const double costs[5],
                          int period);
// Copies the entry's five costs and its first movement quantity into
// `stock_row`; 1 when the entry exists, else 0 (the row unchanged).
int stock_list_get_costs(const char* warehouse, const char* product, char* stock_row);

// New entries without decimals of their own take these: the one digit of
// `stock_row`'s quantity decimals, else system key STQTYDEC.
int stock_list_decimals(const char* stock_row);

// Applies every entry through `stock_handle` ("stock.m" open for update), by
// SQL when the handle is an SQL table without audit control rows
// (stock_update_sql), else row by row (stock_row_update); the costs form also
// sets the five current costs. The first entry that fails stops the walk: it
// is reported with stock_error_report and the result is -108. 0 when every
// entry was applied. The list is kept.
int stock_list_apply(int stock_handle);
int stock_list_apply_costs(int stock_handle);

// One UPDATE of the entry's stock row: the additions (each only when it is
// not zero at the entry's decimals) and the dates and costs, with the
// warehouse, product and amounts bound as parameters. The works-order
// allocation goes to worder_allocations when BMSPALLOCS is on, else to
// allocated_qty. 0 applied (or nothing to apply), -1 locked, -108 when the
// row does not exist. A rejected statement ends the program
// ("integrity_violation", "syntax_error", "unknown_error").
int stock_update_sql(int stock_handle, const StockListEntry& entry, int with_costs);
// The same by reading the row with lock, adding the rounded quantities and
// rewriting it: 0, -1 locked, -108 on another failure.
int stock_row_update(int stock_handle, const StockListEntry& entry, int with_costs);

// Row by row with a free-stock test: free stock is stock on hand less
// allocated, less the inspection quantity when STINSPECT begins "F", less the
// reserved quantity under switch DA0481. An entry whose allocated quantity
// exceeds free stock (at its decimals) gives -2, a locked row -1, a failed
// read -108 (the walk stops there); otherwise every quantity, figure and
// period figure is added, rounded. 0 when all were applied.
int stock_list_apply_rows(int stock_handle);

// Writes the run-log line "stock_error" for an entry that failed with
// `error` (-1 "stock_locked", otherwise "stock_read_error"), under the
// application "requisition_entry" of ledger "pq".
void stock_error_report(const StockListEntry& entry, int error);

// A module flag: op 0 sets it to 1; every op returns it.
int stock_list_marker(int op);
// using_master_db.
int master_db_check();

}  // namespace tp

#endif  // TP_NOMINAL_STOCK_LIST_H_
