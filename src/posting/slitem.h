// The sales open items (slitem.m): the row layout that sales-invoice posting
// writes and the credit check reads, and the one shared handle through
// which the posting engine, the bills code and the VAT registers reach the
// table, with its readers and the order-list handle (oplist.m).
#ifndef TP_POSTING_SLITEM_H_
#define TP_POSTING_SLITEM_H_

#include <string>

namespace tp {

// Open-item row of "slitem.m" (443 bytes; texts NUL-terminated within their
// widths, amounts 8-byte doubles). Amounts carry the ledger's sign: an
// invoice is positive, a credit note negative.
namespace slitemrow {
inline constexpr int kRowLength = 443;
inline constexpr int kKeyLength = 20;
inline constexpr int kCustomer = 0;      // 8
inline constexpr int kItem = 8;          // 10
inline constexpr int kReference = 20;    // 11: the document reference
inline constexpr int kInvoiceDate = 33;  // 9
inline constexpr int kDueDate = 42;      // 9
inline constexpr int kType = 51;         // 4: "INV", "CRN", "COP", ...
inline constexpr int kBase = 56;         // double: amount in base currency
inline constexpr int kAmount = 64;       // double: amount in the document's currency
inline constexpr int kBaseOpen = 72;     // double: balance in base currency
inline constexpr int kOpen = 80;         // double: balance in the document's currency
inline constexpr int kVat = 88;          // double: the document's VAT (base)
inline constexpr int kOpenInd = 96;      // 1: "O" open, "C" closed
inline constexpr int kAfterInd = 97;     // 1: " "
inline constexpr int kCurrency = 98;     // 4
inline constexpr int kSettDate = 102;    // 10
inline constexpr int kSettAmount = 112;  // double
inline constexpr int kPayClass = 120;    // 9
inline constexpr int kCodes = 129;       // 5 x 11: analysis A, B, C, user, short name
inline constexpr int kField9 = 184;      // 10
inline constexpr int kField1 = 194;      // 2
inline constexpr int kCustomer2 = 196;   // 9
inline constexpr int kDayNumber = 205;   // 9: "%8d" of the invoice date
inline constexpr int kPayMethod = 214;   // 3
inline constexpr int kSalesType = 217;   // 3
inline constexpr int kBlank3 = 220;      // 4
inline constexpr int kGroupNo = 224;     // 11: NL posting group number
inline constexpr int kCompany = 235;     // 5: company/ledger code
inline constexpr int kSettFurther = 240; // 10
inline constexpr int kPostingDate = 250; // 9
inline constexpr int kYear = 259;        // 5
inline constexpr int kPeriod = 264;      // 3
inline constexpr int kPostAmounts = 267; // 3 doubles
inline constexpr int kPostCodes = 291;   // 3 x 10
inline constexpr int kControl = 321;     // 17: customer control account
inline constexpr int kFixedRate = 338;   // 2: "F" a fixed-rate currency
inline constexpr int kBatch = 340;       // 7: the batch that posted the item
}  // namespace slitemrow

// The shared handle of slitem.m (SLFILESDD). Operation 1 opens the table in
// `mode` into the shared cell (when it is closed), 2 closes it (cell -1), 3
// answers it, 4 sets it to `mode`. Returns the cell.
int slitem_handle(int op, int mode);
// The same for the order-list table oplist.m (OPFILESDD).
int oplist_handle(int op, int mode);

// Reads the order-list row of `key` (120 bytes) through the shared handle;
// true when found.
bool oplist_read(const char* key, int lock, char* row);
// Reads the open item of `key` (customer (8) and item (10)); true when found.
bool slitem_read(const char* key, int lock, char* row);
// The next open item; at the end the handle is positioned at the start of
// the table again and the end status (-4) stays in the error cell. True when
// a row was read.
bool slitem_next(int lock, char* row);
// Positions the handle at `key` without reading a row; true when a row with
// that key exists.
bool slitem_position(const char* key);
// Blanks everything of `row` after its 20-byte key.
void slitem_clear(char* row);

// The oldest overdue item that a credit check met: op 0 clears it, op 1
// answers it (day number and item), op 2 keeps `day` and `item` when none is
// kept or `day` is earlier. Returns the kept day number (0: none).
int sl_oldest_overdue(int op, int* day, std::string* item);

// A browse of the open items ("O") of `handle` (slitem.m) to choose one:
// item, invoice date and amount in base currency. With a customer in
// `customer` only that customer's items are offered. 1 when an item was
// chosen (F9): its item (10) in `item` and its customer (8) in `customer`
// (both at least 11 and 9 bytes); else 0 with both unchanged.
int sl_item_browse(int handle, char* item, char* customer);

}  // namespace tp

#endif  // TP_POSTING_SLITEM_H_
