// The subcontract supplier field of the subcontracting screens (declared,
// validated, shown and browsed against "scsupp.m"), the rule that a supplier
// used in subcontracting may not be a foreign-currency supplier, and the
// allocated quantities of a stock row.
#ifndef TP_SALESDOCS_SUBCONTRACT_H_
#define TP_SALESDOCS_SUBCONTRACT_H_

namespace tp {

// Subcontract supplier row of "scsupp.m" (737 bytes; texts NUL-terminated).
namespace scsupp {
inline constexpr int kTable = 856;
inline constexpr int kRowLength = 737;
inline constexpr int kCode = 0;          // 10: key of index 1
inline constexpr int kAlpha = 10;        // 10: key of index 2
inline constexpr int kName = 20;         // 34
inline constexpr int kWarehouse = 54;    // 4
inline constexpr int kWorkCentre = 713;  // 12
inline constexpr int kSkill = 725;       // 12
}  // namespace scsupp

// The subcontract rate tables (supplier code at byte 16).
inline constexpr int kScRateTable = 966;
inline constexpr int kScRateSupplierTable = 967;

// Declares the next field of the current form (after *counter) as
// "supplier_no", picture "S8", on `code`, validated by sc_supplier_valid with
// blank codes allowed (the blank-code marker is cleared when it validates).
void sc_supplier_field(int* counter, char* code);
// The same, remembering `marker`: a blank code is refused unless *marker is
// 'N' (a null marker accepts it).
void sc_supplier_field_req(int* counter, char* code, const char* marker);
// 1 when the field number `field_number` returns is that of "supplier_no".
int sc_is_supplier_field(int (*field_number)());

// Reads the supplier row of the first nine characters of `code` through
// slot 1 of scsupp.m into `row` (737 bytes). 0 found, -1 not: then the row
// is cleared with the code at its start and, with `message`, the open's own
// message or "supp_code_not_found" (the code, trailing blanks removed) is
// shown.
int sc_supplier_read(const char* code, char* row, int message);
// The field validation: a non-blank code must be on file; a blank one is
// refused ("supp_code_blank") only when a marker is set that is not 'N'.
// "supplier_name" on the current form gets the supplier's name (blank when
// none). -1 valid, 0 not.
int sc_supplier_valid(const char* code);
// Puts "supplier_no" = `code` and "supplier_name" = the supplier's name
// (blank for a blank or unknown code) on the current form.
void sc_show_supplier_name(const char* code);
// Asks whether to browse by code or by alpha code, then browses scsupp.m
// from `code` (at least 10 bytes); F9 copies the chosen code back and shows
// it with its name. Returns the ending key (1 abandoned or not started, 9
// chosen).
int sc_supplier_browse(char* code);
// Closes slot 1 of scsupp.m.
void sc_supplier_close();

// -1 when the supplier is on plsupp.m with a currency code (then
// "supp_foreign" is shown), else 0.
int supp_is_foreign(const char* code);
// -1 when supplier `code` may become a foreign-currency supplier; 0 (after
// "foreign_not_allowed") when it is a subcontract supplier or named in a
// subcontract rate row.
int supp_foreign_check(const char* code);

// Allocated quantities of a stock row (1734 bytes): allocated_qty plus the
// work-order allocations when BMSPALLOCS is on, else allocated_qty;
// worder_allocations (blank counts as 0); allocated_qty when BMSPALLOCS is
// on and OPBACKORD is set and not "NO", else 0.
double stock_alloc_total(const char* row);
double stock_worder_alloc(const char* row);
double stock_order_alloc(const char* row);

// Forgets the blank-code marker (tests).
void sc_supplier_reset();

}  // namespace tp

#endif  // TP_SALESDOCS_SUBCONTRACT_H_
