// The copy of a posted sales invoice's header fields in the header table
// slinvh.m (kept under switch DA0848 when the document is posted).
#ifndef TP_POSTING_SLINVH_H_
#define TP_POSTING_SLINVH_H_

namespace tp {

namespace slinvhrow {
inline constexpr int kRowLength = 367;
inline constexpr int kKey = 0;           // 25: the document key (24)
inline constexpr int kReference = 25;    // 11
inline constexpr int kInvoiceDate = 36;  // 9
inline constexpr int kDueDate = 45;      // 9
inline constexpr int kDescription = 54;  // 33
inline constexpr int kShortName = 87;    // 11
inline constexpr int kCurrency = 98;     // 4
inline constexpr int kRate = 102;        // double
inline constexpr int kValue = 110;       // double
inline constexpr int kBaseValue = 118;   // double
inline constexpr int kVatTotal = 126;    // double
inline constexpr int kSettAmount = 134;  // double
inline constexpr int kSettDate = 142;    // 10
inline constexpr int kPostingInd = 152;  // 2
inline constexpr int kAnalysis = 154;    // 11 x 3
inline constexpr int kCompany = 187;     // 4
inline constexpr int kPostingDate = 191; // 9
inline constexpr int kPeriod = 200;      // 3
inline constexpr int kYear = 203;        // 5
inline constexpr int kControl = 208;     // 17
}  // namespace slinvhrow

// Writes or rewrites (mode 0) or deletes (mode 1) the header copy of the
// document of batch row `row` (slinv.m, 1376 bytes). Returns the status of
// the table operation (0 or above when done; a missing copy with mode 1 is
// -2).
int slinvh_update(const char* row, int mode);

}  // namespace tp

#endif  // TP_POSTING_SLINVH_H_
