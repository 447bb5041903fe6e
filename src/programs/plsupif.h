// The supplier import "pl:plsupif": suppliers of the purchase ledger
// ("plsupp.m") with their contacts ("plcont.m") added, updated and deleted
// from fixed-width files (920 columns; a line under 12 characters with "D"
// in column 9 deletes) or from a staging table, on the party-import frame
// (programs/party_import.h). A deleted supplier takes its BC row, EC-trade
// row, legal-paper row, certificate rows and contact row with it; system key
// PLCHKFILES (1, 2) first refuses a supplier that still has records on file.
#ifndef TP_PROGRAMS_PLSUPIF_H_
#define TP_PROGRAMS_PLSUPIF_H_

namespace tp {

// The staging-table row (1,242 bytes; texts NUL-terminated in their slots).
namespace plsupstg {
inline constexpr int kRowLength = 1242;
inline constexpr int kSupplier = 0;     // 10
inline constexpr int kRecordType = 10;  // 2: "D" deletes
inline constexpr int kProcessed = 12;   // 2: blank, "Y" imported, "F" rejected
inline constexpr int kProcessedDate = 976;  // 10
}  // namespace plsupstg

// Entry of "pl:plsupif": parameters file name (or staging table name) and
// import type ("S" staging table, anything else fixed-width files). Ends
// through fw::finish; never returns normally.
int plsupif(int argc, char** argv);

}  // namespace tp

#endif  // TP_PROGRAMS_PLSUPIF_H_
