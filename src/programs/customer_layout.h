// The customer layout ("QUILLMOR" in the layout-type keys CBPMTIFTYP and
// CBRECIFTYP) of the cash-book imports: the conversion of one customer
// receipt line into a header and a detail line of the standard fixed layout,
// the reason rows of the payments import ("cbreason.m") and the check of a
// file list for data files named twice.
#ifndef TP_PROGRAMS_CUSTOMER_LAYOUT_H_
#define TP_PROGRAMS_CUSTOMER_LAYOUT_H_

#include <string>

namespace tp {

// The layout-type value that selects the customer layout.
inline constexpr char kCustomerLayout[] = "QUILLMOR";

// Row length and key length of the reason table "cbreason.m".
inline constexpr int kReasonRowLength = 120;
inline constexpr int kReasonKeyLength = 32;

// What the conversion puts into every converted receipt.
struct ReceiptDefaults {
  const char* batch;         // the run's batch number
  const char* bank;          // the run's bank
  const char* default_code;  // default nominal code (CBIDEFAULT)
  const char* vat_code;      // default VAT code (CBRECIVAT)
};

// Results of convert_receipt_line.
enum class ConvertResult {
  kConverted,      // *out holds the header and the detail line
  kBadAmount,      // columns 52-67 hold no number
  kAmountTooLong,  // the amount / 100 does not fit the 12 value columns
};

// Converts one customer line (payer in columns 20-27, date as year, month,
// day in 46-47, 48-49, 50-51, amount in hundredths in 52-67, reference text
// in 124-153) into a header line and a detail line of the standard fixed
// layout, each ended by a line feed: receipt number, name and description
// are the reference text cut to 10, 30 and 20 characters; value and line
// value are the amount / 100 ("%-12.2f"); the detail carries the default
// nominal code, line flag "G" and the default VAT code. A refused line leaves
// *out empty.
ConvertResult convert_receipt_line(const char* line, const ReceiptDefaults& defaults,
                                   std::string* out);

// The reason row of a batch row: its key text ("%-32.32s") at 0, NUL, the
// reason (at most 60 characters) at 34, NUL-terminated, and an empty text at
// 96. Writes kReasonRowLength bytes into `row`.
void reason_row(char* row, const char* batch_key, const char* reason);

// Scans the import file list `list_handle` in key order and removes every
// row whose data file (row positions 4-15) an earlier row already names.
// `report` is called with the text "Duplicate ASCII file : <name>" of each
// removed row. `check_path` is the path of the duplicate-check work table
// (24-byte rows, key (0, 22)); it is created, used and dropped. Returns the
// number of rows removed.
int remove_duplicate_files(int list_handle, const std::string& check_path,
                           void (*report)(void* context, const char* text), void* context);

}  // namespace tp

#endif  // TP_PROGRAMS_CUSTOMER_LAYOUT_H_
