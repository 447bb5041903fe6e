// VAT on cash: the arithmetic of moving pending VAT into the register when
// an item is paid (VATREGPART "ALL", "PART", "END" or "NONE") and of the
// VAT clawed back from a paid document per VAT code. The register reads and
// writes around them belong to the VAT-register writer.
#ifndef TP_POSTING_VAT_CASH_H_
#define TP_POSTING_VAT_CASH_H_

namespace tp {

// The VAT of one pending register entry moved by a payment.
struct VatCashShare {
  double trans = 0;      // VAT moved, transaction currency
  double base = 0;       // VAT moved, base currency
  double net_trans = 0;  // the net amount that goes with it
  bool moved = false;    // something is moved
};

// The share of an entry's pending VAT (`pending_trans`, `pending_base`, of
// an entry with transaction net amount `net`) moved when `paid` of an item
// of full amount `full` with outstanding amount `outstanding` (before the
// payment; signs as stored, compared by size) is paid, under `mode`: "ALL"
// everything pending at a payment that is not 0; "PART" the paid proportion
// (in size, rounded to `decimals` and `base_decimals`, never more than is
// pending) and everything pending once the item is paid in full; "END"
// everything pending once the item is paid in full; anything else nothing.
VatCashShare vatreg_cash_share(const char* mode, double pending_trans, double pending_base,
                               double net, double full, double outstanding, double paid,
                               int decimals, int base_decimals);

// The VAT clawed back for one VAT code of a paid document.
struct ClawAmounts {
  double vat = 0;       // F: VAT, transaction currency
  double vat_base = 0;  // F': VAT, base currency
  double net = 0;       // D: net, transaction currency
  double net_base = 0;  // E: net, base currency
};

// For a document of `total` (net + VAT over its codes) of which `paid` is
// paid, the code's register sums `gross` and `net` at `vat_rate` percent
// (`non_recoverable` VAT of a purchase document), converted at `rate`
// (0 taken as 1). Sales: the VAT of the paid part; purchases: minus the
// paid proportion of the recoverable VAT. A code whose VAT (sales) rounds
// to 0, or whose rate is 0, gives zeros.
ClawAmounts claw_code_amounts(bool sales, double gross, double net, double vat_rate,
                              double non_recoverable, double paid, double total, double rate,
                              int decimals, int base_decimals);

}  // namespace tp

#endif  // TP_POSTING_VAT_CASH_H_
