// Where a stock row holds the quantities allocated to work orders (system key
// BMSPALLOCS), and three more order and bill-of-materials switches. Each
// switch is read once and kept for the run.
#ifndef TP_SALESDOCS_ALLOC_SWITCHES_H_
#define TP_SALESDOCS_ALLOC_SWITCHES_H_

namespace tp {

// 1 when system key BMSPALLOCS reads "YES", else 0 (absent: 0). Read once
// through its own read-only open of "sysdir.m"; the error cell then holds the
// status of closing it.
int bm_spallocs_on();

// The address of the 8-byte field of stock row `row` (tp::kStockRowLength
// bytes) that holds work-order allocations: worder_allocations when
// BMSPALLOCS is on (eight blanks there are first set to 0), else
// allocated_qty. Read and write it by value (stock_double).
char* bm_spalloc_value(char* row);

// With BMSPALLOCS on: allocated_qty = `order_alloc` and worder_allocations =
// `worder_alloc`, each rounded to `decimals`; off: allocated_qty = the
// rounded sum and worder_allocations = 0.
void bm_spalloc_set(double order_alloc, double worder_alloc, char* row, int decimals);

// 0 when `row` already holds what bm_spalloc_set would store (both sides
// rounded to `decimals`; blank worder_allocations compares as 0), else 1.
int bm_spalloc_differs(double order_alloc, double worder_alloc, const char* row, int decimals);

// 1 when system key OPBACKORD is absent or reads "NO", else 0; read once.
int op_backord_no();

// 1 when STLIFOFIFO is empty, OPBACKORD is not "YES" and BMWOBOMODE reads
// "NEGATIVE"; else 0. Cached after the first call.
int st_negative_wo_mode();

// The sum of the quantity (bytes 100-107) of every bmwobo.m row whose key 2
// begins with the 22-character product code `product`; 0 when none.
double bmwobo_qty_total(const char* product);

// 0 when the 8 bytes at `field` are all blanks, else the double they hold.
double double_or_blank(const char* field);

// Parses a duration such as "2h30m", "2h 30" or "90m" into *minutes: digits
// build a number; 'h'/'H' (once, not after 'm') ends the hours; 'm'/'M' may
// stand once; blanks are ignored. Returns -1 when valid, 0 when not. An empty
// text is 0 minutes.
int duration_parse(const char* text, int* minutes);

// Forgets the cached switches (a new run; also registered with onfinish).
void alloc_switches_reset();

}  // namespace tp

#endif  // TP_SALESDOCS_ALLOC_SWITCHES_H_
