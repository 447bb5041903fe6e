// Pick lists and existence checks of the reference tables a maintenance
// screen's code fields name (calendars, activities, tax codes, countries,
// dimensions, materials, packs, units, warehouses, stock items, structures,
// customers, suppliers, routes, operations, services, subcontract
// suppliers), each opened in a directory the caller names for the one call;
// the browses of the price and purchasing lists with their row filters; a
// system-log line for add, update and delete; four small text routines.
#ifndef TP_MAINTENANCE_REF_TABLES_H_
#define TP_MAINTENANCE_REF_TABLES_H_

namespace tp {

// The reference tables.
enum class RefTable {
  kCalendar,       // cecaldr.m
  kActivity,       // wpacty.m
  kTax,            // cevat.m
  kCountry,        // cecntry.m
  kDimension,      // wpdim.m
  kMaterial,       // wpmat.m
  kPack,           // wppack.m
  kUnit,           // stunitd.m
  kWarehouse,      // stkwh.m
  kStock,          // stock.m
  kStructure,      // wpshead.m
  kCustomer,       // slcust.m
  kSupplier,       // plsupp.m
  kRoute,          // wsrouth.m
  kOperation,      // wsscrd.m
  kService,        // opserv.m
  kSubcontractor,  // scsupp.m
};

// Browses `table` in `directory` (trailing blanks are removed in place)
// from the caller's code. -1 when a row was chosen (F9): the code and the
// description (and for activities the value, into *extra) are copied out;
// else 0. Operations copy the 4-character sequence into the start of `code`
// and take no description; services take none either. The stock table first
// asks for the order (item code or alpha code); any other answer gives 0.
// REQUIRES: `code` and `description` hold the table's code and description
// widths + 1 bytes (at most 31 and 33).
int ref_browse(RefTable table, char* directory, char* code, char* description = nullptr,
               double* extra = nullptr);

// -1 when `code` exists in `table` of `directory`, else 1. A blank code
// gives 1, except for countries, where it exists without the table being
// opened. A locked row pops up "record_in_use", the end of the table
// "end_file"; both give 1.
int ref_exists(RefTable table, char* directory, const char* code);
// The second stock check: -1 when some warehouse holds product `code` (its
// first 20 characters), else 1.
int ref_exists_stock_product(char* directory, const char* code);

// ---------------------------------------------------------------------------
// Price and purchasing lists (rows of 120 bytes)

// Browses the rows of "oplist.m" (or "polist.m" with `supplier_lists`) in
// `directory` filtered by list code, customer and, with `check_dates` "Y",
// the dated rows whose period holds `date`. -1 when a row was chosen (into
// `row`), else 0.
int plist_price_browse(char* directory, char* row, const char* list_code, int price_decimals,
                       const char* customer, const char* check_dates, const char* date,
                       const char* title, int supplier_lists);
// Header browse of "oplist.m" (slot 1): 1 with the list code (4 bytes) out.
int plist_header_browse(char* list_code);
// Header browse of "polist.m" (slot 1) for a supplier (9 bytes in/out).
int plist_supplier_lists(char* supplier, char* list_code);
// Header browses by owner or by list code over `handle`; `layout` non-zero
// is the supplier layout. TRUE (1) when a row was chosen.
int plist_browse_by_owner(char* owner, char* list_code, int handle, char* key, int layout);
int plist_browse_by_list(char* owner, char* list_code, int handle, char* key, int layout);
int plist_browse_any(int handle, char* key, int layout);
// The common header browse: kind 1 by list code, 2 by owner, other all.
int plist_browse(int handle, char* key, int kind);

// Filter cells of the price browse: a non-blank text sets the cell (3, 8, 1
// characters and the whole text), a text beginning "~" empties it, a blank
// text leaves it. Each returns the cell.
const char* plist_filter_list(const char* text);
const char* plist_filter_customer(const char* text);
const char* plist_filter_dates(const char* text);
const char* plist_filter_date(const char* text);
// The row filter of the price browse (non-zero shows the row).
int plist_row_filter(const char* row);
// The customer's own product code of a list row ("" when none).
const char* plist_cu_product(const char* row);

// ---------------------------------------------------------------------------
// System log and text routines

// Writes an add ('1'), update ('2') or delete ('3') line to the run log.
void ref_syslog(char action, const char* code, const char* header);
// -1 when `text` is empty or all blanks, else 0.
int text_is_blank(const char* text);
// Removes trailing blanks in place; returns `text`.
char* text_trim(char* text);
// Pads with blanks to size - 1 characters and terminates; returns `text`.
char* text_pad(char* text, int size);
// -1 when the number is 0 or has no more than `places` decimals, else 0.
int decimals_fit(const char* number, int places);

}  // namespace tp

#endif  // TP_MAINTENANCE_REF_TABLES_H_
