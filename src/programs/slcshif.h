// The sales-ledger receipts import "sl:slcshif": customer receipts (a header
// line with the customer, bank, date, amount received and amount left
// unallocated, followed by allocation lines naming the customer's open
// items) read from fixed-column or comma-separated files, or from a staging
// table ("S"), checked against customers, banks, open items, the calendar
// and currencies, and written as cash documents into "slcash.m": one row per
// receipt with its extension record, continued on further rows (pages "002",
// "003", ...) when it has more than 30 allocations. The batches wait there
// for the sales ledger's cash posting; this program posts nothing.
//
// A receipt is one document of the import skeleton: its rows are written as
// its lines arrive, inside the document's transaction, and committed only
// when every line was accepted and the allocations balance the receipt;
// otherwise nothing of it remains (its staging rows keep their blank flag).
#ifndef TP_PROGRAMS_SLCSHIF_H_
#define TP_PROGRAMS_SLCSHIF_H_

#include "programs/cash_staging.h"

namespace tp {

// The staging-table row of the receipts import (customer, batch, line).
namespace slcshstg = cashstg;

// Entry of "sl:slcshif": parameters file name (or staging table name) and
// file type ("F", "C" or "S"). Ends through fw::finish; never returns
// normally.
int slcshif(int argc, char** argv);

}  // namespace tp

#endif  // TP_PROGRAMS_SLCSHIF_H_
