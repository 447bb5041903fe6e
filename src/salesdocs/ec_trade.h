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

// Kinds of EC rows: the table a row belongs to.
inline constexpr int kEcCustomer = 0;
inline constexpr int kEcSupplier = 1;
inline constexpr int kEcNone = 10;
inline constexpr int kEcOrderHeader = 8;
inline constexpr int kEcInvoiceHeader = 9;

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

// Forgets the switch and the context (tests; the next ec_trade_in_use works
// them out again).
void ec_trade_reset();

}  // namespace tp

#endif  // TP_SALESDOCS_EC_TRADE_H_
