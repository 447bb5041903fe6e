// Register slips: the printed slip of each registered purchase invoice of
// a posting run (system key PLREGSLPRN "YES"), for the people who approve
// it: the company's address, the invoice's header and its lines.
#ifndef TP_POSTING_PLIPST_SLIPS_H_
#define TP_POSTING_PLIPST_SLIPS_H_

#include <string>

namespace tp {

// Prints the slips of the registered documents whose keys begin with
// `prefix` (the batch, or a register document's key; empty: every row)
// through `batch` (plinv.m) and `history` (plreghst.m): a registration
// waiting for approval ("1"), and an approved one ("2", "3") that differs
// from its registration. `decimals` are the local decimals of the amounts.
// Returns the number of slips printed (0: no spool was opened).
int plipst_reg_slip_print(int batch, int history, const std::string& prefix, int decimals);

}  // namespace tp

#endif  // TP_POSTING_PLIPST_SLIPS_H_
