// Small routines beside the cash-book and purchase-ledger accessors: scans
// over the rows of one batch of plcash.m and of cbbatch.m, a handle holder
// for plitem.m, the write of a cash-book history row with its multi-currency
// extension row, the lookup of the cash-book bank a system key names, and a
// copy of the cash-book history key structure.
#ifndef TP_TABLE_BATCH_SCANS_H_
#define TP_TABLE_BATCH_SCANS_H_

#include "table/cash_key_codecs.h"

namespace tp {

// The plcash.m batch scan (one at a time). The start positions the table at
// `key` by key index 1 (plcash_position) and keeps the key's first 6
// characters as the batch, `lock` and `slot`; it returns -1. Each next reads
// the following row into `row` (the row itself serving as key buffer) and
// returns 1 while its key's batch is the scan's, 0 at another batch, the end
// or any failure (status in the error cell). The worker: mode -1 starts,
// any other mode reads the next.
int plcash_scan_start(const char* key, int lock, int slot);
int plcash_scan_next(void* row);
int plcash_scan(const char* key, void* row, int lock, int slot, int mode);

// The same for cbbatch.m with an 8-character batch, positioned by a key-only
// read (cbbatch_findkey).
int cbbatch_scan_start(const char* key, int lock, int slot);
int cbbatch_scan_next(void* row);
int cbbatch_scan(const char* key, void* row, int lock, int slot, int mode);

// The plitem.m handle cell after the operation: op 1 opens it (AOpen with
// open mode `value`), op 2 closes it (status in the error cell, cell -1),
// op 4 sets the cell to `value`, any other op only returns it. The path
// comes from system key PLFILESDD whenever the cell is -1 on entry.
int plitem_handle(int op, int value);

// Writes a cbtranh.m row with file_writex; the multi-currency extension
// cbtrnhmc.m (989) is selected first when byte 0 (trn_mc_extension) or byte
// 14 (stat_mc_extension) of `x` is "Y". The layer's 1/0.
int cbtranh_writex(const void* row, void* x, int slot, int flag);

// Fills `bank_row` with the cbbank.m row of the bank that system key
// "CBBANK" + `bank_code` names: -1 when found; 0 after "cbbank_not_found"
// (no such key) or "cb_acc_not_found" (no such bank). The key's value is
// left in the shared system-key record without its trailing blanks.
int cb_bank_from_key(const char* bank_code, void* bank_row);

// Copies a cash-book history key structure whole.
void cbbank_rec_copy(CbtranhKey* destination, const CbtranhKey* source);

}  // namespace tp

#endif  // TP_TABLE_BATCH_SCANS_H_
