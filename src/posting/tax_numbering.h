// Sales-tax numbering: every sales-tax line of a posted invoice gets a
// numbered entry in the sales-tax register ("cestaxa.m"), its number the
// next ten-digit serial of system key CELASTSTAX.
#ifndef TP_POSTING_TAX_NUMBERING_H_
#define TP_POSTING_TAX_NUMBERING_H_

namespace tp {

// Registers the sales-tax ("T") lines of posted document `doc_key` (24
// characters). Ledger "AR" reads the sales batch "slinv.m" (tax codes in
// its "slinva.m" extension); any other code reads the purchase batch
// "plinv.m". The counter key is read with lock on the first "T" line only
// (a document without one leaves it untouched); a missing key ends the
// program with "no_system_key". An entry whose number is taken already
// takes the next one, a bounded number of times; an entry that cannot be
// written for another reason is logged ("stax_not_registered") and left
// out. Returns 0, or -1 when an entry or the key could not be written.
int tax_next_number(const char* doc_key, const char* ledger);

// Registers the withheld taxes of one payment in the withholding-tax
// register ("cewtaxa.m"), numbered by the ten-digit serial of system key
// CELASTWTAX. Ledger "AR" takes the sales-ledger cash row `sl_row` (1,814
// bytes of "slcash.m") with its extension data `sl_x` as read with it; any
// other code the purchase-ledger row `pl_row` and `pl_x` ("plcash.m"). Each
// of the three taxes (`wtax_code`, `wtax_amount`) above 0 gets an entry:
// party and code, the code's text in "cewtax.m", the payment's amount
// (divided by its rate under DA0525 with DA0460, which also writes the
// "cewtaxaa.m" extension with the payment-currency amounts), the withheld
// amount, the payment's date, its bank as the ledger text, its document
// reference and its reference. Numbers are taken as for sales tax; a
// payment without a tax above 0 leaves the counter untouched. A missing
// counter key ends the program with "no_system_key". Returns 0, or -1 when
// an entry or the key could not be written.
int wtax_register(const char* sl_row, const char* sl_x, const char* pl_row, const char* pl_x,
                  const char* ledger);

}  // namespace tp

#endif  // TP_POSTING_TAX_NUMBERING_H_
