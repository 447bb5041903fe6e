// Purchase-ledger cross-references (plxref.m, 70-byte rows): links between
// two open items of one supplier with an allocated amount. Invoice posting
// finds the advances allocated to an invoice through them and, once
// matched, turns each link round to point from the advance to the invoice.
#ifndef TP_POSTING_PLXREF_H_
#define TP_POSTING_PLXREF_H_

namespace tp {

namespace plxrefrow {
inline constexpr int kRowLength = 70;
inline constexpr int kFirst = 0;    // 18: supplier 8 and the first item's reference 10
inline constexpr int kSecond = 20;  // 10: the second item's reference
inline constexpr int kFlag = 35;    // 1
inline constexpr int kAmount = 36;  // double: the allocated amount
}  // namespace plxrefrow

// Reads through key 2 the cross-references whose first item reference
// equals characters 9-18 of open item `item`: with *first set a direct read
// of that reference (then *first is cleared), afterwards the next row.
// False when no (further) row has that reference. `xref` receives the row.
// (The currency extension rows of switches DA0813 and DA0659 are not kept.)
bool plxref_read(bool* first, char* xref, int handle, const char* item);

// Deletes the current cross-reference of `handle` (the row `xref` last
// read) and writes it again turned round: its first 18 characters become
// the supplier of open item `item` and the old second reference, the second
// reference becomes the item's reference. `xref` holds the new row after.
// True when the new row was written.
bool plxref_rewrite(char* xref, int handle, const char* item);

}  // namespace tp

#endif  // TP_POSTING_PLXREF_H_
