// Numbered cross-references of the sales ledger (slxrefr.m, under switch
// DA0167): the rows of slxref.m, numbered per customer and reference.
#ifndef TP_FOUNDATION_SALES_XREF_H_
#define TP_FOUNDATION_SALES_XREF_H_

namespace tp {

inline constexpr int kSlxrefrTable = 313;
inline constexpr int kSlxrefrRowLength = 110;
inline constexpr int kSlxrefRowLength = 79;

// The highest sequence number of the numbered cross-references of customer
// `customer` and reference `reference` (0 when there is none).
int slxrefr_next_seq(const char* customer, const char* reference);

// Builds the numbered row (kSlxrefrRowLength bytes) of cross-reference row
// `source` (kSlxrefRowLength bytes) with sequence number `sequence`: key
// customer (8), reference (10, from the source's byte 8) and "%05d", the
// source's fields after it, and the second key of customer, to-reference
// and the day number of the date.
void slxrefr_key(const char* source, char* row, int sequence);

// Positions table slot `slot` of slxrefr.m at `prefix` (18 characters) and
// reads the next row (`length` bytes): 1 when its first 18 characters are
// the prefix, else 0.
int slxrefr_read_next(const char* prefix, char* row, int slot, int length);

}  // namespace tp

#endif  // TP_FOUNDATION_SALES_XREF_H_
