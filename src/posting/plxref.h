// Purchase-ledger cross-references (plxref.m, 70-byte rows): links between
// two open items of one supplier with an allocated amount. Invoice posting
// finds the advances allocated to an invoice through them and, once
// matched, turns each link round to point from the advance to the invoice.
// With switches DA0813 and DA0659 each link has a currency row
// (plxrefmc.m) under the link's key, which follows the link.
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

// The currency row of a cross-reference (plxrefmc.m, 61 bytes): the key
// "%-18.18s%-5.5s%-10.10s" (the link's first 18 characters, five blanks,
// its second reference) in 36 bytes, the carry-over flag, two pairs of
// currency (4) and amount (double).
namespace plxrefmcrow {
inline constexpr int kRowLength = 61;
inline constexpr int kKeyLength = 33;
// "Y": the row is written again when its link is turned round. The flag
// stands after the 36 bytes of the terminated key (the writers of the
// payment posting put it there), not inside the key's room.
inline constexpr int kFlag = 36;
}  // namespace plxrefmcrow

// Reads through key 2 the cross-references whose first item reference
// equals characters 9-18 of open item `item`: with *first set a direct read
// of that reference (then *first is cleared), afterwards the next row.
// False when no (further) row has that reference. `xref` receives the row;
// `currency` (plxrefmcrow::kRowLength bytes, may be null) is cleared and,
// with switches DA0813 and DA0659, receives the link's currency row when
// it has one.
bool plxref_read(bool* first, char* xref, int handle, const char* item,
                 char* currency = nullptr);

// Deletes the current cross-reference of `handle` (the row `xref` last
// read) and writes it again turned round: its first 18 characters become
// the supplier of open item `item` and the old second reference, the second
// reference becomes the item's reference. With switches DA0813 and DA0659
// the link's currency row goes with it: deleted under the old key and,
// when its flag is "Y", written again under the new one. `xref` holds the
// new row after. True when the link (and its currency row) was rewritten.
bool plxref_rewrite(char* xref, int handle, const char* item);

}  // namespace tp

#endif  // TP_POSTING_PLXREF_H_
