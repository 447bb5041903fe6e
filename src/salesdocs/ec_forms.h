// The EC-trade entry forms of parties, warehouses, items, document headers,
// purchase-order headers and stock transfers: each reads its EC row (or
// builds a new one with defaults), shows it, lets the user change it, checks
// it with the EC rules and writes it back. Forms are resolved in module "sy",
// application "ec_trade"; the caller's application is restored on return.
//
// Modes: 0 entry, 1 silent creation (no form), 2 display. Result: -1 in the
// display and silent modes; in entry mode -1 when the user accepted with F9
// and the row was written, 0 when the user left with F1 (or the write failed:
// "ec_write_failed" with the table is shown).
#ifndef TP_SALESDOCS_EC_FORMS_H_
#define TP_SALESDOCS_EC_FORMS_H_

namespace tp {

inline constexpr int kEcEntry = 0;
inline constexpr int kEcSilent = 1;
inline constexpr int kEcDisplay = 2;

// Transfer block (21 bytes, the caller's): movement key (10) at 0, the line
// digit at 10 when it names a line, delivery terms (4) at 12, nature of
// transaction (3) at 16, mode of transport (2) at 19.
namespace ectransfer {
inline constexpr int kLength = 21;
inline constexpr int kKey = 0;
inline constexpr int kLineDigit = 10;
inline constexpr int kDeliveryTerms = 12;
inline constexpr int kNature = 16;
inline constexpr int kTransport = 19;
}  // namespace ectransfer

// Sets the key legend of `form` to `legend`; an empty or null legend shows
// the text of F1 alone and allows F1 only.
void ec_fkeys(const char* form, const char* legend);

// The party form: a supplier's row (`supplier` set) lives in plsuppe.m of
// company `company`, a customer's in slcuste.m. F5 erases the row after the
// delete confirmation. 0 at once when EC trade is not in use.
int ec_custsupp_edit(const char* party, int supplier, int mode, const char* company);
// The warehouse form (`display` set: show only).
int ec_wh_edit(const char* code, int display);
// The item form of kind 2, 3 or 4; with weights from stock a stock item or
// sales service shows `stock_weight` and does not ask for it. Mode 0 entry,
// any other display (2 shows the stored weight).
int ec_item_edit(const char* key, int kind, double stock_weight, int mode);
// The document header form of kind 8 or 9: a new row takes our VAT state
// from the home state and the client's registration from the EC row of
// `party` (a customer for kinds 8 and 9); on F9 a sales order is offered the
// registration of `customer`. Sales-order headers are audited.
int ec_head_edit(const char* key, const char* party, const char* customer, int kind, int mode,
                 int handle, int use_handle, const char* company, int despatch);
// The purchase-order header form.
int ec_pohead_edit(const char* order, int mode);
// The stock-transfer header: delivery terms, nature of transaction and mode
// of transport of `block`. -1 accepted (block updated), 0 left.
int ec_transfer_head_edit(char* block);
// The stock-transfer line form of the line that `block` names (mode 0 entry,
// 1 silent, other display); a new line takes its indicator from the EC row
// of stock item `item_key` and its terms from the block.
int ec_transfer_line_edit(char* block, int mode, int handle, int use_handle, const char* item_key);

// Writes a party's EC row (64 bytes): a supplier's in plsuppe.m of
// `company`, a customer's in slcuste.m; `op` 'W' writes, other letters
// rewrite. -1 success, else 0.
int ec_party_write(const char* row, int supplier, const char* company, char op);

}  // namespace tp

#endif  // TP_SALESDOCS_EC_FORMS_H_
