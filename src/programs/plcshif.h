// The purchase-ledger payments import "pl:plcshif": supplier payments (a
// header line with the supplier, bank, date, amount paid and amount left
// unallocated, followed by detail lines allocating it to the supplier's open
// items) read from fixed-column or comma-separated files, or from a staging
// table ("S"), checked against suppliers, banks, open items, the calendar
// and currencies, and written as cash documents into "plcash.m" (one row per
// payment, its lines in the row's allocation slots, with the row's extension
// record). The batches the run wrote into can be posted at its end.
//
// A payment is one document of the import skeleton: its row is written with
// its lines when it ends (with auditing on, written when its header is
// accepted and rewritten when it ends), inside the document's transaction;
// it is committed only when every line was accepted and the lines balance
// the payment, otherwise nothing of it remains (staging rows are marked
// processed in the same transaction).
#ifndef TP_PROGRAMS_PLCSHIF_H_
#define TP_PROGRAMS_PLCSHIF_H_

#include <string>

#include "programs/cash_staging.h"

namespace tp {

// The staging-table row of the payments import (supplier, batch, line).
namespace plcshstg = cashstg;

// A supplier's second and later payments in one batch take a suffix after
// the reference "PC" + batch: "A" to "Z", then "AA" to "ZZ" and so on,
// letters only, at most kPaymentSuffixWidth of them (the room the stored
// 10-character reference leaves). A payment for which no suffix is left is
// refused, naming kMaxPaymentsPerSupplier.
inline constexpr int kPaymentSuffixWidth = 4;
inline constexpr long kMaxPaymentsPerSupplier =
    1L + 26L + 26L * 26 + 26L * 26 * 26 + 26L * 26 * 26 * 26;
// The suffix after `suffix` ("" gives "A", "Z" gives "AA", "AZ" gives "BA");
// longer than kPaymentSuffixWidth once every suffix of that width is used.
std::string next_payment_suffix(std::string suffix);

// Entry of "pl:plcshif": parameters file name (or staging table name) and
// file type ("F", "C" or "S"). Ends through fw::finish; never returns
// normally.
int plcshif(int argc, char** argv);

}  // namespace tp

#endif  // TP_PROGRAMS_PLCSHIF_H_
