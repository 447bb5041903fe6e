// EC-trade details: the switch that says whether they are kept in the
// company, the run's EC context (home state, non-EC code, directories) and
// the rows of the EC extension tables that stand beside customers,
// suppliers, items and documents, with their readers and the eraser.
//
// Truth values are -1 (true) and 0 (false). Every row operation first tests
// the switch as the first ec_trade_in_use call of the run left it: until
// that call, and while EC trade is not in use, they touch no table and
// answer 0.
#ifndef TP_SALESDOCS_EC_TRADE_H_
#define TP_SALESDOCS_EC_TRADE_H_

namespace tp {

struct llist;

// Kinds of EC rows: the table a row belongs to.
inline constexpr int kEcCustomer = 0;
inline constexpr int kEcSupplier = 1;
inline constexpr int kEcPurchaseService = 2;
inline constexpr int kEcSalesService = 3;
inline constexpr int kEcStockItem = 4;
inline constexpr int kEcWarehouse = 5;
inline constexpr int kEcPoHeader = 6;
inline constexpr int kEcPoLine = 7;
inline constexpr int kEcOrderHeader = 8;
inline constexpr int kEcInvoiceHeader = 9;
inline constexpr int kEcNone = 10;
inline constexpr int kEcOrderLine = 11;
inline constexpr int kEcInvoiceLine = 12;
inline constexpr int kEcPurchaseInvoiceLine = 13;
inline constexpr int kEcMovementLine = 14;

// Party row of "slcuste.m" / "plsuppe.m" (64 bytes; texts NUL-terminated).
namespace ecparty {
inline constexpr int kRowLength = 64;
inline constexpr int kCode = 0;          // 10
inline constexpr int kVatRegNo = 10;     // 31
inline constexpr int kVatRegState = 41;  // 4
inline constexpr int kSsdState = 45;     // 4
inline constexpr int kDeliveryTerms = 49;  // 4
inline constexpr int kNature = 53;       // 3
inline constexpr int kTransport = 56;    // 2
}  // namespace ecparty

// Document header row of kinds 8 and 9 (74 bytes).
namespace echeader {
inline constexpr int kRowLength = 74;
inline constexpr int kKey = 0;            // 25
inline constexpr int kOurVatState = 25;   // 4
inline constexpr int kClientVatState = 29;  // 4
inline constexpr int kClientVatRegNo = 33;  // 31
inline constexpr int kClientSsdState = 64;  // 4
}  // namespace echeader

// Item row of kinds 2, 3 and 4 (70 bytes).
namespace ecitem {
inline constexpr int kRowLength = 70;
inline constexpr int kKey = 0;             // 23: warehouse (2) + product (20), or a service
inline constexpr int kCommodity = 23;      // 13
inline constexpr int kOrigin = 36;         // 4
inline constexpr int kOurSsdState = 40;    // 4: services only
inline constexpr int kStatInd = 44;        // 2
inline constexpr int kProcessInd = 46;     // 2
inline constexpr int kWeight = 54;         // double: kilograms per unit
inline constexpr int kScalar = 62;         // double: supplementary units per unit
}  // namespace ecitem

// Warehouse row of kind 5 (13 bytes).
namespace ecwh {
inline constexpr int kRowLength = 13;
inline constexpr int kCode = 0;          // 3
inline constexpr int kOurSsdState = 3;   // 4
inline constexpr int kOurVatState = 7;   // 4
inline constexpr int kMark = 11;         // 2: "1" once saved with both states
}  // namespace ecwh

// Purchase-order header row of kind 6 (21 bytes).
namespace ecpohead {
inline constexpr int kRowLength = 21;
inline constexpr int kOrder = 0;      // 11
inline constexpr int kOurState = 11;  // 4
}  // namespace ecpohead

// Purchase-order line row of kind 7 (37 bytes).
namespace ecpodet {
inline constexpr int kRowLength = 37;
inline constexpr int kKey = 0;      // 21
inline constexpr int kWeight = 21;  // double
inline constexpr int kScalar = 29;  // double
}  // namespace ecpodet

// Document line row of kinds 11 to 14 (130 bytes).
namespace ecline {
inline constexpr int kRowLength = 130;
inline constexpr int kKey = 0;              // 30
inline constexpr int kStatInd = 30;         // 2
inline constexpr int kProcessInd = 32;      // 2
inline constexpr int kClientSsdState = 34;  // 4: purchase-invoice lines
inline constexpr int kDeliveryTerms = 38;   // 4
inline constexpr int kNature = 42;          // 3
inline constexpr int kTransport = 45;       // 2
inline constexpr int kDetailsMark = 47;     // 1: "1" once filled from the item
inline constexpr int kExtraValue = 53;      // double, document currency
inline constexpr int kBaseExtraValue = 61;  // double, base currency
inline constexpr int kWeight = 69;          // double
inline constexpr int kScalar = 77;          // double
inline constexpr int kCommodity = 85;       // 13
inline constexpr int kOurSsdState = 98;     // 4
inline constexpr int kOrigin = 102;         // 4
inline constexpr int kGfpWarehouse = 106;   // 3
inline constexpr int kGfpItem = 109;        // 21
}  // namespace ecline

// The double at byte `offset` of an EC row, and its setter (no alignment).
double ec_double(const char* row, int offset);
void ec_set_double(char* row, int offset, double value);

// The catalogue table of kind `kind` (0-14 but 10), or -1.
int ec_kind_table(int kind);
// The row length of kind `kind`, or 0.
int ec_kind_length(int kind);

// -1 when EC-trade details are kept: the sales ledger, stock or the purchase
// ledger is installed (SL_INSTAL, ST_INSTAL, PL_INSTAL "YES", blanks around
// it allowed) and its EC table (slcuste.m, stocke.m, plsuppe.m) opens. Worked
// out on the first call of the run, which also loads the EC context; later
// calls answer the same.
int ec_trade_in_use();

// The home state (system key ECSTATE, first three characters, trimmed) and
// the code of non-EC countries (NONECSTATE), as loaded by ec_trade_in_use.
// A missing key leaves the code as it was (empty at first).
const char* ec_home_state();
const char* ec_nonec_state();

// The directory value of system key STFILESDD, POFILESDD, OPFILESDD,
// SLFILESDD, PLFILESDD or ISFILESDD as loaded (trimmed; "" when missing or
// another name).
const char* ec_directory(const char* key);

// Reads a party's EC row by its code. With `by_name` 0 the customer row
// (slcuste.m, catalogue slot 2); otherwise the supplier row of plsuppe.m of
// company `company` ("" or null: the current one), opened for this call.
// `row` (64 bytes) may be null to test presence; cleared when missing.
// Returns -1 when found, else 0.
int ec_party_read(const char* code, char* row, int by_name, const char* company);

// Reads a document header's EC row (kind 8 or 9, 74 bytes) by its key,
// through `handle` when `use_handle` is set, else slot 2 of the kind's
// table. `row` may be null; cleared when missing. -1 found, else 0.
int ec_ext_read(const char* key, char* row, int kind, int handle, int use_handle);

// Erases the EC row of a master or document row by its key: kind 10 or
// outside 0-14 does nothing; kind 1 without a handle opens plsuppe.m of
// company `company` ("" or null: the current one; a company or table that
// cannot be found ends the run with "missing_company" /
// "file_missing_from_co") and closes it again; otherwise through `handle`
// (when `use_handle` is set) or slot 2 of the kind's table, closed again
// afterwards. A missing row is no error.
void ec_ext_delete(const char* key, int kind, int handle, int use_handle, const char* company);

// Reads the item row of kind 2, 3 or 4 by `key` into `row` (70 bytes; may
// be null to test presence). When a row is asked for and found,
// `weight_text` and `units_text` (each null or at least 32 bytes) receive
// the unit weight and the scalar formatted "%-.*f" with the weight and unit
// decimals; a miss clears the row and empties both texts. -1 found, else 0.
int ec_item_read(const char* key, char* row, char* weight_text, char* units_text, int kind);

// Reads a document line's row (130 bytes) by its key: kind 11 opdete.m, 12
// slinvde.m, any other poide.m, through `handle` when `use_handle` is set.
// `row` may be null; cleared when missing. -1 found, else 0.
int ec_detail_read(const char* key, char* row, int kind, int handle, int use_handle);
// The warehouse row (13 bytes) of `code`. -1 found, else 0 (row cleared).
int ec_wh_read(const char* code, char* row);
// The purchase-order header row (21 bytes) of `order`; `row` may be null.
int ec_pohead_read(const char* order, char* row);
// The purchase-order line row (37 bytes) of `key`. With `row` given the
// texts (null or at least 32 bytes) receive its weight and scalar formatted
// "%-13.*f" with the weight and unit decimals; a miss clears the row and
// empties the texts. -1 found, else 0.
int ec_podet_read(const char* key, char* weight_text, char* units_text, char* row);
// The stock-movement line row (130 bytes, stkaude.m) of `key`. -1 found.
int ec_movement_read(const char* key, char* row, int handle, int use_handle);

// Writes an item row of kind 2, 3 or 4: `op` 'R' rewrites the stored row
// with the same key (missing: 0), any other letter writes a new one. -1
// when the write or rewrite succeeded, else 0.
int ec_item_write(const char* row, int kind, char op);
// Writes a document line row of kind 11, 12 or 13 (14: stkaude.m): 'W'
// writes, any other letter rewrites the stored row (missing: 0). A blank
// key is refused. -1 success, else 0.
int ec_detail_write(const char* row, char op, int kind, int handle, int use_handle);
// Writes a document header row of kind 8 or 9: 'W' writes, any other
// letter rewrites the stored row; a sales-order header's change is audited.
// A blank key is refused. -1 when the last table operation succeeded.
int ec_header_write(const char* row, char op, int kind, int handle, int use_handle);
// Writes (`op` 'W') or rewrites a warehouse (kind 5), purchase-order header
// (6) or purchase-order line (7) row. -1 success, else 0.
int ec_row_write(const char* row, char op, int kind);

// Keeps a purchase-order line's EC row in step with its item: line type
// 'P' takes the stock item row of warehouse + product, 'S' the purchase
// service's; their weight and scalar are written (a missing item row, or
// weights from stock on a stock line, give `default_weight`; a missing item
// row gives scalar 0). Any other type erases the line's EC row.
void ec_podet_update(const char* line_key, const char* warehouse, const char* code,
                     const char* line_type, double default_weight);

// The key of a stock item's EC row: warehouse (2, blank-padded) followed by
// the product (at most 20), into `out` (at least 23 bytes).
void ec_stock_item_key(char* out, const char* warehouse, const char* product);

// STECKGDEC, STECSUDEC and STECWEIGHT in one go (each pointer may be null);
// the pictures (null or at least 8 bytes) receive "N13.<d>".
void ec_weight_settings(int* kg_decimals, int* su_decimals, int* from_stock, char* weight_picture,
                        char* unit_picture);
// ST_INSTAL reads "YES": 1, else 0.
int st_installed();
// STECWEIGHT reads "YES": 1, else 0.
int ec_weight_from_stock();
// STECKGDEC / STECSUDEC as integers, 0 when missing.
int ec_kg_decimals();
int ec_su_decimals();
// 2 when ISEXTRAVAL reads "STATISTICAL" (a statistical adjustment), else 1
// (a processing value); read once per run.
int is_extra_value_kind();

// The company's VAT registration number in state `state`: with the state
// table in use the state row's number when its EC flag is "Y", else empty;
// without it system key "VATREG" + state (three characters), at most 30
// characters. The last state and answer are remembered: the same state
// again reads nothing. The answer lives in one buffer the next call reuses.
const char* ec_state_regno(const char* state);

// Creates `list` as a keyed list of 13-byte warehouse rows, unique on the
// 2-byte code at offset 0.
int ec_wh_list_create(llist* list);
// The state of warehouse `code` into `state` (at least 4 bytes): its row is
// taken from `list`, or read through `handle` (stkwhe.m) and added (a
// missing row as an empty row with the code); the row's our VAT state when
// it carries the mark "1", else its our SSD state.
void ec_wh_state(char* state, const char* code, int handle, llist* list);

// Forgets the switch and the context (tests; the next ec_trade_in_use works
// them out again).
void ec_trade_reset();

}  // namespace tp

#endif  // TP_SALESDOCS_EC_TRADE_H_
