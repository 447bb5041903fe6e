// The EC-trade details of one document line (sales-order line, kind 11;
// sales-invoice line, 12; purchase-invoice line, 13): read, filled with the
// party's and the item's defaults when new, shown, entered, checked and
// written, with browses of items, services, VAT codes and Intrastat
// countries and a copy of the details of a goods-for-processing item.
#ifndef TP_SALESDOCS_EC_LINE_FORM_H_
#define TP_SALESDOCS_EC_LINE_FORM_H_

namespace tp {

// The line form. `item_key` is the EC item key of the line's item (kind
// `item_kind` 2, 3 or 4), `vat_code` (kind 13, at least 4 bytes) the line's
// VAT code, edited in place. Modes 0 entry, 1 silent, 2 display. Returns -1
// in the silent and display modes; in entry mode -1 when the user accepted
// and the row was written, 0 when the user left with F1 (or the write
// failed: "ec_write_failed").
int ec_line_edit(const char* line_key, const char* party, const char* item_key, int item_kind,
                 char* vat_code, int kind, int mode, int value_decimals, int base_decimals,
                 double rate, double default_weight, int handle, int use_handle,
                 const char* company, int arrival, const char* po_line_key);

// The unit weight and scalar of a new line: a sales-order line takes the
// item row's (`item_found`), else the default rounded to the weight
// decimals and 0; other lines without a purchase-order line key the item
// row's (0 and 0 without one); with a key that line's EC row, else with
// weights from stock the purchase-order line's own weight (podet.m, byte
// 245) rounded, else 0; the scalar is then 0.
void ec_line_unit_weights(double* weight, double* scalar, double default_weight,
                          const char* item_row, int item_found, int kind,
                          const char* po_line_key);

// A goods-for-processing item: -1 when it exists (a stock item when a
// warehouse is given and stock is installed, else a sales service for kind
// 11 or a purchase service), with its own weight in *weight (may be null;
// rounded to the weight decimals with weights from stock, else 0).
int ec_gfp_lookup(const char* warehouse, const char* item, int kind, double* weight);
// ec_gfp_lookup with the message "invalid_goods_proc"; with `blank_allowed`
// a blank warehouse and item are valid without a look-up.
int ec_gfp_valid(const char* warehouse, const char* item, int kind, double* weight,
                 int blank_allowed);

// The state of an item: a stock item's warehouse's our SSD state, a
// service's own, into `state` (at least 4 bytes).
void ec_item_state(char* state, int item_kind, const char* item_key, const char* item_row);

// Forgets the browse row cache (tests).
void ec_line_reset();

}  // namespace tp

#endif  // TP_SALESDOCS_EC_LINE_FORM_H_
