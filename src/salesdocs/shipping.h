// Shipping details of a sales document: the delivery address, codes for
// the delivery method, payer reference and response, delivery reason and
// client language, the shipping note, up to three shippers, free texts, the
// shipping department, despatch date and vehicle and the delivery postcode;
// at the end of entry the number of packages and the shipping weight; and
// the shipping-form numbers kept in system key LASTSHFM + suffix.
//
// The fields are declared on the caller's form and run in the caller's
// application; the packages-and-weight form "ship_tail" runs in "sy" /
// "shipping".
#ifndef TP_SALESDOCS_SHIPPING_H_
#define TP_SALESDOCS_SHIPPING_H_

namespace tp {

// Indexes of delivery_details::field_no.
enum ShipField {
  kShipDelMeth,
  kShipPayerRef,
  kShipPayerResp,
  kShipDelReason,
  kShipNote,
  kShipShipper1,  // shippers 2 and 3 follow it
  kShipDateDespatched,
  kShipClientLang,
  kShipDept,
  kShipPostcode,
  kShipIsoCode,
  kShipFieldCount
};

// The shipping details of one document, owned by the caller.
struct delivery_details {
  char address[6][65];
  char town_city[65];
  char county[65];
  char state_region[65];
  char iso_code[3];
  char country[65];
  char delmeth[11];
  char payer_ref[11];
  char payer_resp[11];
  char delreason[11];
  char shipnote[2];  // 'Y', 'N', 'P' or 'H'
  char shipper[3][11];
  char shiptext[61];
  char appear[61];
  char date_despatched[9];
  char vehicle_ref[11];
  char clientlang[11];
  char shipdept[3];
  char postcode[33];
  char loaded_note[2];  // the note as the document was loaded
  char loaded_dept[3];  // the department as loaded
  int address_shown;
  int method_shown;
  int despatch_shown;
  int language_shown;
  int field_no[kShipFieldCount];
  int failed_field;  // out of ship_validate: the field to return to, 0 when valid
  char form[21];
  int h_allowed;       // non-zero: a shipping note 'H' is allowed
  int postcode_check;  // -1: the postcode field is declared and checked
};

// What a shipper or address look-up gives: name, address lines 1-5, town,
// county, state/region, ISO country code and country.
struct ShipperBlock {
  char text[11][65];
};

// Declares the fields on the caller's form from field number `first` on
// and records their numbers; returns the last field number.
int ship_fields_declare(delivery_details* d, int first);
// Puts every field on the form, then ship_show_descs.
void ship_show(const delivery_details* d);
// Puts the code descriptions and the shippers' names and addresses.
void ship_show_descs(const delivery_details* d);
// Fills the blank texts, department and note from the form's initial values
// (switch DA0724: the payer response becomes the user's login name).
void ship_defaults(delivery_details* d);
// The look-up of field `field`: -1 done; 0 when the field has none ("no_browse"
// with `show_message`).
int ship_field_browse(delivery_details* d, int field, int show_message);
// 1 when valid; else 0 with d->failed_field set (first failure only).
int ship_validate(delivery_details* d);
// -1 unless a printed note's department changed and the user refuses (F1).
int ship_dept_confirm(const char* loaded_dept, const char* dept, const char* loaded_note);

// 0 unknown, 1 a supplier (codes of at most 8 characters with the purchase
// ledger installed), 2 a general address (not under legal paper).
int shipper_read(const char* code, ShipperBlock* block, int copy);
// 1 when every non-blank code is known; else "shipper_missing", the index
// (0-2) of the first unknown code in *index and 0.
int shipper_check_all(const char codes[3][11], int* index);
void shipper_show(const char* form, const ShipperBlock* block, int index);
void shipper_show_all(const char codes[3][11], const char* form);
// Chooses a shipper among suppliers or general addresses: -1 chosen.
int shipper_select(char* code, ShipperBlock* block);
// Chooses a delivery address among customers, suppliers and general
// addresses: -1 chosen.
int delivery_address_select(char* code, ShipperBlock* block);

// The packages-and-weight step at the end of a document (see shipping.cpp).
// `lp_totals`: the five legal-paper totals (ICMS, ICMS discount, ICMS base,
// IPI, freight) of the document, or null.
void ship_tail_entry(const char* document, int memo, int* packages, double* weight,
                     int no_entry, int state, double* lp_totals, int decimals);
// The "ship_tail" form: -1 accepted (values stored), 0 abandoned.
int ship_tail_form(int* packages, double* weight, int computed_packages, double computed_weight,
                   int allow_abandon);
// Packages and weight of document `document`'s order lines; `memo` -1 for
// no memo filter.
void ship_totals(const char* document, int memo, int* packages, double* weight);
// -1 when "ship_tail" has the default fields.
int ship_tail_has_defaults();
// -1 when the user asks to recompute (F9).
int ship_recalc_ask();
// The next shipping-form number of LASTSHFM + `suffix`: -1 for a blank
// value, 0 past 9999999999. 0 when the key is missing ("shipform_missing").
int ship_form_next(const char* suffix, long long* number);
// Stores `value` in LASTSHFM + `suffix` (retrying while it is locked).
void ship_form_store(const char* suffix, long long value);
// 1 when order line `line_key` has a memo row of number `memo`.
int ship_line_in_memo(const char* line_key, int memo);

// The delivery details one document header hands to another: the five code
// fields and the three shippers. The document programs that own the header
// rows fill it from one header and copy it into the other.
struct ShipHeaderFields {
  char delmeth[11];
  char payer_ref[11];
  char payer_resp[11];
  char delreason[11];
  char clientlang[11];
  char shipper[3][11];
};
// Copies the delivery details of `source` into `target`.
void ship_details_copy(const ShipHeaderFields* source, ShipHeaderFields* target);

}  // namespace tp

#endif  // TP_SALESDOCS_SHIPPING_H_
