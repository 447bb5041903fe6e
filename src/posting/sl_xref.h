// Cross-references of the sales ledger: when a transaction of the sales
// cash batch (a journal "SJ", a receipt "SC", a refund "SR") allocates to
// open items, each allocation gets a row linking the transaction to the
// item with the amount allocated - in slxref.m, or numbered per document in
// slxrefr.m under switch DA0167.
#ifndef TP_POSTING_SL_XREF_H_
#define TP_POSTING_SL_XREF_H_

namespace tp {

// Rows of the sales cash batch (slcash.m): the fields read and set. The
// offsets lie in the leading part that the full row and the shorter stored
// row of the SQL layout share; kRowLength is that stored SQL length. Code
// reads and writes the rows through the wrappers of table/cash_layouts.h,
// which hold the full row whatever the company's layout.
namespace slcashrow {
inline constexpr int kRowLength = 1266;
inline constexpr int kDocKey = 24;
inline constexpr int kCustomer = 6;      // 8
inline constexpr int kReference = 14;    // 10: the document (receipt) reference
inline constexpr int kDate = 30;         // 10
inline constexpr int kCurrency = 88;     // 4
inline constexpr int kText = 92;         // 12
inline constexpr int kRate = 154;        // double
inline constexpr int kAllocRef = 162;    // 12 x 31: slot n at kAllocRef + 12 n
inline constexpr int kAllocAmount = 534; // 8 x 31
inline constexpr int kAllocFlag = 782;   // 2 x 31: "Y" once cross-referenced
inline constexpr int kFirstSlot = 1;
inline constexpr int kLastSlot = 30;
}  // namespace slcashrow

// Writes the cross-references of the cash document whose rows begin with
// the first 24 characters of `row_key`, read through `batch` (an open
// handle of slcash.m); the allocated items are read through `items` (an
// open handle of slitem.m) for their type. Under switch DA0688 a receipt's
// slot that is already flagged "Y" is passed over, and the slots written
// are flagged (the rows rewritten). Returns the number of rows written.
int sl_xref_update(int batch, const char* row_key, int items);

// Payment-currency mode (switches DA0814 and DA0659): writes the currency
// row of one cross-reference into slxrefmc.m - keyed by customer,
// document reference, the sequence number ("%05d" when `sequence` is not
// negative, else blank) and item reference - with the first currency and
// amount and the second currency and amount. A row already on file under
// the key is rewritten. Returns 1 when written.
int sl_xref_mc_write(const char* customer, const char* reference, int sequence,
                     const char* item_ref, const char* currency1, double amount1,
                     const char* currency2, double amount2);

// The amount a journal's allocation is cross-referenced with in
// payment-currency mode: `slot_amount` when the document's currency is
// empty or the base currency, or when the item's base amount is 0;
// otherwise item_amount x slot_amount / item_base, rounded to the decimals
// of the document's currency.
double sl_xref_journal_amount(double slot_amount, const char* doc_currency,
                              const char* base_currency, double item_amount, double item_base);

}  // namespace tp

#endif  // TP_POSTING_SL_XREF_H_
