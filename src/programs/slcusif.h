// The customer import "sl:slcusif": customers of the sales ledger
// ("slcust.m") with their contacts ("slcont.m") added, updated and deleted
// from fixed-width files (750 columns, in the full layout or, with system
// key SLCUSIF "18072", the short one; a line under 12 characters with "D" in
// column 9 deletes) or from a staging table, on the party-import frame
// (programs/party_import.h). A deleted customer takes its EC-trade row and
// its contact row with it.
#ifndef TP_PROGRAMS_SLCUSIF_H_
#define TP_PROGRAMS_SLCUSIF_H_

namespace tp {

// The customer row of "slcust.m" (1,807 bytes; texts NUL-terminated).
namespace slcust {
inline constexpr int kRowLength = 1807;
inline constexpr int kCode = 0;       // 10
inline constexpr int kAlpha = 10;     // 10
inline constexpr int kName = 20;      // 34
inline constexpr int kVatCode = 644;  // 2
inline constexpr int kCurrency = 652;  // 4
inline constexpr int kCode672 = 672;  // 8
inline constexpr int kDateCreated = 720;  // 10
inline constexpr int kAnalysisC = 754;  // 12
inline constexpr int kCreditLimit = 809;  // double
inline constexpr int kCode849 = 849;  // 4
inline constexpr int kCode1065 = 1065;  // 11
inline constexpr int kCode1449 = 1449;  // 4
}  // namespace slcust

// The staging-table row (1,102 bytes; texts NUL-terminated in their slots).
namespace slcusstg {
inline constexpr int kRowLength = 1102;
inline constexpr int kCustomer = 0;     // 10
inline constexpr int kRecordType = 10;  // 2: "D" deletes
inline constexpr int kProcessed = 12;   // 2: blank, "Y" imported, "F" rejected
inline constexpr int kProcessedDate = 836;  // 10
}  // namespace slcusstg

// Entry of "sl:slcusif": parameters file name (or staging table name) and
// import type ("S" staging table, anything else fixed-width files). Ends
// through fw::finish; never returns normally.
int slcusif(int argc, char** argv);

}  // namespace tp

#endif  // TP_PROGRAMS_SLCUSIF_H_
