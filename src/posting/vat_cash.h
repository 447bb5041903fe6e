// VAT on cash: the arithmetic of moving pending VAT into the register when
// an item is paid (VATREGPART "ALL", "PART", "END" or "NONE") and of the
// VAT clawed back from a paid document per VAT code. The register reads and
// writes around them belong to the VAT-register writer.
#ifndef TP_POSTING_VAT_CASH_H_
#define TP_POSTING_VAT_CASH_H_

#include <map>
#include <string>
#include <vector>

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

// ---------------------------------------------------------------------------
// VAT on cash: the register work for one paid item and its nominal lines

// The VAT moved per VAT code by the payments of a document (the collection).
struct VatCashEntry {
  std::string currency, vatcode, vat_account, pending_account;
  double base = 0, trans = 0;
};
using VatCashCollection = std::map<std::string, VatCashEntry>;  // by VAT code

// A nominal line of moved VAT: side 'P' the VAT account, 'N' the pending
// account; summed by key (side, currency, account, year, period, reference).
struct VatCashLine {
  char side = 'P';
  std::string currency, account, year, period, reference, date, op;
  double rate = 0, base = 0, trans = 0;
};
using VatCashLines = std::map<std::string, VatCashLine>;

// Adds `base` and `trans` to the collection's record of `vatcode`, or makes
// it with the pending and VAT accounts and the currency.
void vatreg_cash_list_add(VatCashCollection* collection, const char* vatcode, double base,
                          double trans, const char* pending_account, const char* vat_account,
                          const char* currency);

// Two lines per collection record (the VAT account with the amounts
// negated, the pending account with them as they are), added to `lines`;
// new lines take the date, reference, operator and rate given. The
// collection is cleared.
void vat_move_lines(VatCashLines* lines, VatCashCollection* collection, const char* year,
                    const char* period, const char* date, const char* currency, const char* op,
                    double rate, const char* reference);

// Adds the lines of `from` to `to` (amounts of equal keys summed).
void vat_cash_lines_merge(VatCashLines* to, const VatCashLines& from);

// What vatreg_cash_entries needs of the paid item.
struct VatCashItem {
  std::string type;     // the item's transaction type ("INV", "CRN", ...)
  std::string year;     // the item's VAT year and period, as its register entries carry them
  std::string period;
  std::string reg;      // the item's VAT register and protocol number (its extension)
  std::string protno;
  double full = 0;         // the item's amount, transaction currency
  double outstanding = 0;  // outstanding before this payment
};

// Where an open-item row keeps what VAT on cash reads of it.
struct VatCashItemLayout {
  int row_length;
  int type, year, period, amount, outstanding;  // offsets in the item row
};

// Reads the extension of the item `item_row` (its first 18 characters are
// the key) in catalogue table `table` through `handle`, and fills `out` when
// the item's VAT is due at payment (extension "vat_type" "P"): type, the
// last two digits of its VAT year, its period on two digits, register and
// protocol number, amount and outstanding amount. False when the item
// cannot be read or its VAT is not due at payment: nothing moves then.
bool vat_cash_item_read(int table, int handle, const char* item_row,
                        const VatCashItemLayout& layout, VatCashItem* out);

// Result codes of vatreg_cash_entries.
inline constexpr int kVatCashDone = 0;
inline constexpr int kVatCashBadProtocol = 1;
inline constexpr int kVatCashBadCode = 2;
inline constexpr int kVatCashNoPending = 3;

// Moves the paid share (by `mode`, VATREGPART) of the pending VAT-register
// entries of `item` (document `reference` of `party` in `currency`, ledger
// "PL" or "SL") into new register lines dated `date` in `period` of `year`
// (4 digits), numbered in the entry's register (`prot_check`: dates must
// follow the register's last date), rewriting each entry with what stays
// pending, and adds the moved VAT to `collection` (may be null: then
// `pending_default` is the pending account). *result: kVatCashDone, or the
// last problem met (a bad protocol number ends the call). Returns 1 when
// something was moved, else 0. Mode "NONE" and another ledger move
// nothing. A bill item ("COP") moves VAT of the document behind the bill:
// its entries are found through the bill's rows of "cecpvat.m" (the first
// of `reference` in the ledger gives the document and its transaction
// type), the share is taken of what is pending of the bill's row of each
// VAT code (an entry without one is passed over), and both the bill's row
// and the entry keep what stays pending. A bill item without a row moves
// nothing.
int vatreg_cash_entries(const VatCashItem& item, double paid, const char* reference,
                        const char* mode, const char* party, const char* currency,
                        const char* ledger, int base_decimals, int decimals, int prot_check,
                        const char* date, const char* period, const char* year,
                        const char* pending_default, const char* round_mode, int* result,
                        VatCashCollection* collection, const char* batch);

// A document behind a bill item, as its cross-references give it.
struct BillDocument {
  std::string document;  // the document's reference
  std::string account;   // its customer or supplier
  std::string currency;  // the currency of the cross-reference
  VatCashItem item;      // its item: type, VAT year and period, register, protocol number
  double ratio = 0;      // its amount over the bill's
};

// The documents behind bill item `bill_reference` (a "COP" item) of `party`
// in ledger "SL" or "PL": the cross-references from the bill (through
// `xref_handle`, an open handle of slxref.m for sales, read from the bill's
// key, or of plxref.m for purchases, read by its first reference on key 2
// and the supplier checked) name each document
// and the amount of the bill that stands for it; each document's item is
// read from catalogue table `item_table` through `item_handle` (the item's
// key is the party and the document reference), and only a document whose
// VAT is due at payment (vat_cash_item_read) is given. The ratio is the
// cross-reference's amount over `bill_amount` (over the sum of the amounts
// when `bill_amount` is 0). Returns the number of documents put in `docs`.
int xref_bill_docs(const char* ledger, int xref_handle, const char* party,
                   const char* bill_reference, double bill_amount, int item_table,
                   int item_handle, const VatCashItemLayout& layout,
                   std::vector<BillDocument>* docs);

// vatreg_cash_entries for a bill item: the payment `paid` of the bill (of
// full amount item.full, outstanding item.outstanding) is shared among the
// documents `docs` behind it by their ratios, and the pending entries of
// each document move by its share (in its own register, its currency, or
// `currency` when it has none). *result as vatreg_cash_entries: a refused
// protocol number ends the call. 1 when something was moved, else 0.
int vatreg_cash_bill_entries(const VatCashItem& item, const std::vector<BillDocument>& docs,
                             double paid, const char* mode, const char* currency,
                             const char* ledger, int base_decimals, int decimals, int prot_check,
                             const char* date, const char* period, const char* year,
                             const char* pending_default, const char* round_mode, int* result,
                             VatCashCollection* collection, const char* batch);

// ---------------------------------------------------------------------------
// VAT clawback of cash postings

// A clawback (or discount) nominal line.
struct ClawLine {
  std::string currency, account, year, period, reference, party, date, op, text, type;
  double rate = 0, base = 0, trans = 0;
};
using ClawLines = std::map<std::string, ClawLine>;

// The arguments of vat_cash_lines beside the lists.
struct ClawCall {
  std::string account;      // the clawback account (PLNLCLAW / SLNLCLAW)
  double rate = 1;          // the payment's rate
  double paid = 0;          // the clawback amount of the allocation
  std::string document;     // the paid document's number
  int decimals = 2, base_decimals = 2;
  std::string party, ledger, period, year, date, nominal_ref, currency, payment_date;
  std::string batch_row;    // the batch row's key (its first six characters: the batch)
  std::string item_ref, our_ref;
  double document_value = 0;
  std::string vat_flag;
};

// Apportions the VAT registered for `c.document` to the amount paid: one
// line per currency and VAT account into `lines` (summed by key) and one
// "VCB" (or "VCC") register line per VAT code.
void vat_cash_lines(const ClawCall& c, ClawLines* lines);

// The key of a clawback line in the lines list.
std::string claw_line_key(const ClawLine& l);

// Takes from *base and *trans the sums of the clawback lines of `currency`
// and (unless INTPHASE is 4) of `year`, `period` and `reference`. The
// amounts change only when the base sum is not 0.
void claw_discount_adjust(const ClawLines& lines, double* base, double* trans,
                          const std::string& currency, const std::string& period,
                          const std::string& year, const std::string& reference);

// Adds a line to the discount list or the line copy, summing equal keys
// (discount: type, year, period, currency, account, reference, party; copy:
// currency, account, year, period, reference).
void claw_disc_add(ClawLines* list, const ClawLine& line);
void claw_copy_add(ClawLines* copy, const ClawLine& line);

// ---------------------------------------------------------------------------
// VAT-inclusive amounts

// `amount` with the VAT of `vatcode` added (amount + amount x rate / 100)
// when the code is marked inclusive (vat_code_inclusive), else `amount`.
double vat_add_inclusive(double amount, const char* vatcode);

// The VAT part of the gross `amount` (amount - 100 x amount / (100 + rate))
// when the code is marked inclusive, else 0.
double vat_part_inclusive(double amount, const char* vatcode);

// Adds `amount` to *total and sets *out to the VAT in the new total at
// `rate` percent, rounded to `decimals`: of a gross total (total x rate /
// (rate + 100)) for vat_incl_update, of a net total (total x rate / 100)
// for vat_excl_update. Returns the change of *out, rounded the same way.
double vat_incl_update(double* out, double* total, double amount, double rate, int decimals);
double vat_excl_update(double* out, double* total, double amount, double rate, int decimals);

}  // namespace tp

#endif  // TP_POSTING_VAT_CASH_H_
