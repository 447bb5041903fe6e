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

#include "programs/cash_staging.h"

namespace tp {

// The staging-table row of the payments import (supplier, batch, line).
namespace plcshstg = cashstg;

// Entry of "pl:plcshif": parameters file name (or staging table name) and
// file type ("F", "C" or "S"). Ends through fw::finish; never returns
// normally.
int plcshif(int argc, char** argv);

}  // namespace tp

#endif  // TP_PROGRAMS_PLCSHIF_H_
