// The sales-invoice posting engine: posts the unposted rows of a batch of
// the sales-invoice batch table slinv.m into the sales ledger and, through
// its nominal posting file, the nominal ledger, in a transaction of its own.
//
// Stand-in until the engine is built: it posts nothing, leaves every row of
// the batch unposted, writes a line saying so to the run log and closes
// every table, as the engine does before it returns.
#ifndef TP_POSTING_SLIPST_H_
#define TP_POSTING_SLIPST_H_

namespace tp {

// Posts batch `batch` ("SI" and the batch number; its first 6 characters
// are used). `unattended` is "y" for a run without forms and pop-ups, or in
// single-invoice mode (`mode` -1) the invoice's item number; `ledger` is the
// calling ledger ("sl", "op"); `end_of_run` is -1 for the imports. Closes
// every table before it returns. Callers use no result.
int slipst(const char* batch, const char* unattended, int mode, const char* ledger, int end_of_run);

}  // namespace tp

#endif  // TP_POSTING_SLIPST_H_
