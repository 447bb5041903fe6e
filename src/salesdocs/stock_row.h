// The stock item row (stock.m, table 8, 1734 bytes, directory STFILESDD) as
// the sales-document and order code reads it: named offsets of the fields
// used here; the bytes between them belong to the stock module and are
// carried as they stand. Text fields are NUL-terminated within their widths;
// doubles are read and written by value (the offsets need no alignment).
#ifndef TP_SALESDOCS_STOCK_ROW_H_
#define TP_SALESDOCS_STOCK_ROW_H_

#include <cstring>

namespace tp {

inline constexpr int kStockTable = 8;
inline constexpr int kStockRowLength = 1734;

// Key: the warehouse (2 characters and NUL) and the product (20 and NUL).
inline constexpr int kStockKey = 0;
inline constexpr int kStockKeyLength = 24;
inline constexpr int kStockProductKeyLength = 22;
inline constexpr int kStockAlpha = 24;          // 12
inline constexpr int kStockDescription = 36;    // 22
inline constexpr int kStockUnit = 308;          // 7: the stock unit (6)
inline constexpr int kStockQtyDecimals = 315;   // 2: one digit; empty = not set
inline constexpr int kStockSecondUnit = 317;    // 7: alternative unit of type 2
inline constexpr int kStockFirstUnit = 324;     // 7: alternative unit of type 1
inline constexpr int kStockDespatchUnit = 331;  // 7
inline constexpr int kStockSecondFactor = 344;  // double: stock = second-unit qty / factor
inline constexpr int kStockFirstFactor = 352;   // double: stock = first-unit qty x factor
inline constexpr int kStockStandardCost = 400;  // double: costing method 'S'
inline constexpr int kStockCurrentCost = 408;   // double: costing methods 'C' and 'L'
inline constexpr int kStockAverageCost = 416;   // double: every other costing method
inline constexpr int kStockQty = 480;           // double
inline constexpr int kStockAllocatedQty = 488;  // double: `allocated_qty`
inline constexpr int kStockWorderAllocations = 496;  // double or 8 blanks: `worder_allocations`
inline constexpr int kStockInspectionQty = 504;      // double
inline constexpr int kStockSupplier = 592;           // 9
inline constexpr int kStockWeight = 666;             // double
inline constexpr int kStockPrice = 1586;             // double

// The double at byte `offset` of `row`.
inline double stock_double(const char* row, int offset) {
  double v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}
inline void stock_set_double(char* row, int offset, double value) {
  std::memcpy(row + offset, &value, sizeof value);
}

// The product key of a stock row for product-specific unit conversions: its
// first 22 bytes (warehouse and product), a NUL taken as a blank, into `out`
// (23 bytes).
inline void stock_product_key(const char* row, char* out) {
  for (int i = 0; i < kStockProductKeyLength; ++i) out[i] = row[i] == '\0' ? ' ' : row[i];
  out[kStockProductKeyLength] = '\0';
}

}  // namespace tp

#endif  // TP_SALESDOCS_STOCK_ROW_H_
