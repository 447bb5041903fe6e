// The staging-table row of the ledger cash imports ("pl:plcshif" and
// "sl:slcshif"): 150 bytes, one row per cash header (line number blank or
// "0000") or allocation line, texts NUL-terminated within their slots,
// amounts as text. The key text at the start is party, batch and line number.
#ifndef TP_PROGRAMS_CASH_STAGING_H_
#define TP_PROGRAMS_CASH_STAGING_H_

namespace tp {
namespace cashstg {
inline constexpr int kRowLength = 150;
inline constexpr int kParty = 0;        // 8: supplier or customer
inline constexpr int kSupplier = kParty;
inline constexpr int kCustomer = kParty;
inline constexpr int kBatch = 8;        // 4
inline constexpr int kLineNo = 12;      // 4: blank or "0000" on a header row
inline constexpr int kProcessed = 18;   // 2: "Y" once imported
inline constexpr int kImportDate = 20;  // 10
inline constexpr int kPayDate = 30;     // 10: the cash date
inline constexpr int kCashDate = kPayDate;
inline constexpr int kReference = 40;    // 12
inline constexpr int kBank = 52;         // 4
inline constexpr int kCashValue = 56;    // 12
inline constexpr int kUnallocated = 68;  // 12
inline constexpr int kCodes = 80;        // 3 x 12
inline constexpr int kEffDate = 116;     // 10
inline constexpr int kItemRef = 126;     // 12
inline constexpr int kLineValue = 138;   // 12
}  // namespace cashstg
}  // namespace tp

#endif  // TP_PROGRAMS_CASH_STAGING_H_
