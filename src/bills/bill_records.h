// Bill records and statuses: the sales-ledger bills of exchange ("letters"),
// their audit rows (one per bill event), the installment schedule lines of
// open items, the cross-references that tie a bill to its invoice, the
// status letters and their texts, the amount bands that choose a bill's
// print job, and the amount of a bill still at risk.
//
// With the bills module (using_da0417) the bills live in cmletts.m (with the
// extension tables cmlettc.m and cmlette.m) and cmletaud.m in CMFILESDD;
// otherwise in the sales ledger's sllett.m and slletaud.m in SLFILESDD,
// without extensions. Every routine asks the switch each time it chooses.
#ifndef TP_BILLS_BILL_RECORDS_H_
#define TP_BILLS_BILL_RECORDS_H_

#include <cstdint>

namespace tp {

#pragma pack(push, 1)
// A bill (382 bytes; main row of cmletts.m and sllett.m).
struct CmLetter {
  char letter_no[12];  // "%06d%4s": counter and four blanks; key of index 1
  char cust_doc[19];   // "%-8.8s%-10.10s": customer and invoice; index 2
  char unused1[1];
  char reference[12];
  char series_no[4];  // "%02d" place among the bills of one run
  char invoice_date[10];
  char due_date[10];
  char raise_date[10];
  char second_date[10];
  char bank[4];
  char discount_ind[2];
  double amount;
  char item_prefix[2];
  char status[2];
  char account_no[22];
  char bank_name[21];
  char bank_addr[4][31];
  char bank_code[10];
  char branch_code[10];
  char further_text[22];
  double amount_copy;
  char unused2[4];
  double base_amount;
  double rate;
  char currency[4];
  char control_digit[3];
  char nl_group[11];
  char doc_code[4];
  char doc_date[9];
  char period[3];
  char year[5];
};
static_assert(sizeof(CmLetter) == 382);

// The extension block of a bill (53 bytes): cmlettc.m, then cmlette.m.
struct CmLetterExt {
  char bankcode[11];
  char pay_type[5];
  char charge_code[3];
  char payment_category[6];
  double net_amount;
  double exrate1;
  double exrate2;
  char exop1[2];
  char exop2[2];
};
static_assert(sizeof(CmLetterExt) == 53);

// A bill audit row (313 bytes; cmletaud.m, slletaud.m).
struct CmLetterAudit {
  char key[12];  // "%-10.10s%c": bill number and the event's status letter
  char cust_doc[19];
  char unused[1];
  char reference[12];
  char invoice_date[10];
  char due_date[10];
  char accounts[9][18];
  double amounts[9];  // amount i belongs to account i
  char bank_code[4];
  char nl_group[11];
};
static_assert(sizeof(CmLetterAudit) == 313);

// An installment schedule line of an open item (cmilett.m with cmilette.m),
// as the table layer hands it over: the key fields, then the columns.
struct CmScheduleLine {
  char ledger[2];        // "R" sales, "P" purchases
  char account[9];       // customer or supplier
  char item[11];         // the open item's number
  char installment[4];   // "01".."09", "10".. ; "000" before the first
  char payment_type[5];
  char due_date[10];
  char discount_ind[2];  // "N" or "X"
  char letter_status[2];
  char short_name[4];
  char charge_code[3];
  char payment_cat[5];
  char create_letter[2];  // "Y": a bill is to be raised
  char spare[10];
  double amount;
  double open_amount;
  double base_amount;  // cmilette.m from here on
  double base_open_amt;
  double exrate1;
  double exrate2;
  char exop1[2];
  char exop2[2];
  char currency_code[4];
};
static_assert(sizeof(CmScheduleLine) == 125);

// A cross-reference row of a bill (slxref.m, 79 bytes).
struct CmLetterXref {
  char from[20];  // customer (8) + invoice (10), or customer + "CP" + bill (8)
  char to[12];
  char date[10];
  double amount;
  char reference[12];
  char type[4];  // "COP"
  char unused[4];
  char written[9];
};
static_assert(sizeof(CmLetterXref) == 79);
#pragma pack(pop)

// Table numbers of the bill tables in the catalogue.
inline constexpr int kCmLettsTable = 271;
inline constexpr int kCmLettcTable = 412;
inline constexpr int kCmPayTypeTable = 275;
inline constexpr int kCmPtypex = 1018;
inline constexpr int kCmPtypex2 = 1208;
inline constexpr int kCmIlettTable = 573;
inline constexpr int kCmIletteTable = 951;

// Holders (operation 1 opens, 2 closes, 3 returns, 4 sets; -1 while closed).
int cm_letters_handle(int op, int value);
int cm_letaud_handle(int op, int value);
int cm_slcust_handle(int op, int value);
// The customer row (kCmSlCustRowLength bytes) of `key` on `index` through
// the cm_slcust_handle holder (REQUIRES: open), with the extension block
// (kCmSlCustExtLength bytes; slcustc.m with the bills module, slcusteu.m
// with DA0659) when either is in use; `ext` may be null. 1 when found.
inline constexpr int kCmSlCustRowLength = 1759;
inline constexpr int kCmSlCustExtLength = 749;
int cm_slcust_read(const char* key, int index, int lock, char* row, void* ext);
// The default payment type of the supplier's payment group (the supplier
// row's one-character payment type column): the first payment type of that
// group, in code order, whose group default is "y". Own buffer; empty when
// the supplier or such a type is missing.
const char* cm_supp_default_paytype(const char* supplier);
// Holder of the cross-reference table (SLFILESDD): slxrefr.m, numbered per
// document, under switch DA0167, else slxref.m.
int cm_xref_handle(int op, int value);

// ---------------------------------------------------------------------------
// Bills. REQUIRES: cm_letters_handle is open. `ext` may be null.

// Reads the bill of `key` on `index` (1 bill number, 2 customer and
// document) with the extension block when the bills module is in use.
int cm_letter_read(const char* key, int index, int lock, CmLetter* row, CmLetterExt* ext);
// The bills of one document (`key`: customer and invoice, 18 characters):
// with `first` set the first bill, then each call the next one. 1 when a
// bill of that document was read.
int cm_letters_read(const char* key, int lock, CmLetter* row, CmLetterExt* ext, int first);
// The bill after the one whose key fields `row` holds, on `index`.
int cm_letter_next(int lock, int index, CmLetter* row, CmLetterExt* ext);
// The next bill; on index 2 only while its customer and document equal
// `key`.
int cm_letter_next_by(const char* key, int index, int lock, CmLetter* row, CmLetterExt* ext);
// Operation "1" writes, "2" rewrites when the stored bill differs (waiting
// with "letter_locked" while another user holds it), "3" erases the bill
// last read with lock. 1 when the status is 0 or more.
int cm_letter_write(const CmLetter* row, const CmLetterExt* ext, const char* operation);
// Clears the row after its bill number and the whole extension block.
void cm_letter_clear(CmLetter* row, CmLetterExt* ext);
// Positions the bills on `key` without reading a row.
int cm_letter_find(const char* key, int index);

// ---------------------------------------------------------------------------
// Bill audit rows. REQUIRES: cm_letaud_handle is open.

int cm_letaud_read(const char* key, int index, int lock, CmLetterAudit* row);
int cm_letaud_next(int lock, CmLetterAudit* row);
int cm_letaud_find(const char* key, int index);
// Clears the row after its 12-byte key.
void cm_letaud_clear(CmLetterAudit* row);
// Writes a new audit row and sets system key CMLETTPOST to "YES", the sign
// that bill events wait to be posted. 1 when written.
int cm_letaud_write(const CmLetterAudit* row);

// ---------------------------------------------------------------------------
// Schedule lines of open items (cmilett.m, with cmilette.m when the bills
// module, DA0659 and DA0766 hold).

// Reads a line by its key fields in `line`. 1 when found.
int cm_schedule_line_read(CmScheduleLine* line, int lock);
// Writes a new line. 1 when written.
int cm_schedule_line_write(const CmScheduleLine* line);

// ---------------------------------------------------------------------------
// Cross-references. REQUIRES: cm_xref_handle is open.

// Writes one cross-reference row: into slxref.m, or under DA0167 into
// slxrefr.m as the next numbered row of its customer and from-reference.
// 1 when written.
int cm_xref_write(const CmLetterXref* row);
// Reads the first cross-reference row whose from-field is `from` (under
// DA0167 the first numbered row of its customer and reference).
int cm_xref_read(const char* from, CmLetterXref* row);

// ---------------------------------------------------------------------------
// Statuses

// The status text (first 20 characters of its message) of status letter
// `letter` into `output` (21 bytes). Returns `output`.
char* cm_letter_status(char* output, const CmLetter* row);
// The same for a letter, in a 21-byte buffer owned by the routine.
const char* cm_letter_status_text(const char* letter);
// Reads the bill whose number is characters 11-17 of `key_text`: 1 when
// there is none; otherwise 2 for status "D", 4 for "A", "L", "P", "U" or
// "d", 3 for any other.
int cm_letter_status_class(const char* letter, const char* key_text);

// The bills of table `handle` (bill rows, index 1) in a browse titled
// "choose_letter", from the bill number in `letter_no` on: bill, customer
// and invoice, reference, status text, discount flag, invoice date and due
// date. F9 copies the chosen bill's number into `letter_no` (12 bytes) and
// gives 1; anything else 0.
int cm_letter_browse(int handle, char* letter_no);

// ---------------------------------------------------------------------------
// Amount bands

// The twelve band high values (CMBREAK01..CMBREAK12), read again while the
// first is 0. A missing key ends the program with "syskey_not_found", an
// invalid band (or, from the third on, one starting below the previous
// band's end) with "invalid_syskey", each with the key name.
const double* cm_break_amounts();
// Forgets the bands read (the next call reads the keys again).
void cm_break_amounts_reset();
// Parses "low to high" (a dot is a thousands separator followed by exactly
// three digits). 0 when valid (neither negative, low not above high), else
// negative.
int cm_range_parse(const char* text, double* low, double* high);

// ---------------------------------------------------------------------------
// Amount at risk

// The amount at risk of a sales open item (slitem.m row) that carries a
// bill, by mode "n", "c", "d" or any other letter.
double cm_letter_risk_amount(const char* item_row, const char* mode);
// The enquiry variant: `status` in and out ("E" when the bill is missing).
double cm_letter_risk_amount2(const char* item_row, char* status, int base_flag,
                              const char* reference_date, int show);
// The payment type of the item's bill (own buffer; empty when missing).
const char* cm_item_letter_paytype(const char* item_row);
// The risk days of a payment type, 0 when the type is missing.
int cm_paytype_risk_days(const char* paytype);
// The print flags of a payment type into `block` (28 bytes): print kind
// (12), acceptance (2), medium (2), no-print (2), maximum amount (double),
// nature (2; "D" for a missing type). 1 found, 0 not.
int cm_paytype_flags(const char* paytype, char* block);
// Browse columns: the type's ledger letter and payment group; `output`
// untouched when the extension row is missing.
void cm_paytype_ledger_col(char* output, const char* paytype);
void cm_paytype_group_col(char* output, const char* paytype);
// Clears a payment-method row (39 bytes) after its 3-byte code.
void cm_paym_clear(char* row);

// Offsets in a sales open item (slitem.m) that these routines read.
inline constexpr int kSlItemRowLength = 443;
inline constexpr int kSlItemNumber = 8;      // "CP" + bill number (10)
inline constexpr int kSlItemDueDate = 42;    // dd/mm/yy
inline constexpr int kSlItemBaseAmount = 56; // double
inline constexpr int kSlItemAmount = 64;     // double
inline constexpr int kSlItemBaseOpen = 72;   // double
inline constexpr int kSlItemOpen = 80;       // double

}  // namespace tp

#endif  // TP_BILLS_BILL_RECORDS_H_
