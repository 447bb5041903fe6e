// VAT registers, their protocol numbers and the VAT-register entry list and
// writer of the posting code.
//
//  - Registers ("ceregs.m"): a three-character code with a type letter ("N"
//    normal; "C", "P" other kinds) and the normal register that goes with
//    it. Each register keeps a running protocol number and the date of the
//    last document numbered in "cevprot.m", so that numbers follow dates.
//  - The entry list: a posting run fills one record per VAT-relevant line,
//    adds it to an in-memory list that sums the lines sharing a key
//    (company, register type, VAT code, transaction type, currency) and
//    writes the list to the register table ("cevatreg.m", or "cevatrg.m"
//    with its extension rows under switch DA0370) when the document ends.
#ifndef TP_POSTING_VAT_REGISTER_H_
#define TP_POSTING_VAT_REGISTER_H_

namespace tp {

// Catalogue numbers.
inline constexpr int kCevatregTableNo = 10;
inline constexpr int kCeregsTable = 102;
inline constexpr int kCevprotTable = 103;
inline constexpr int kCevatrgTableNo = 224;

// The register row of "ceregs.m": code (4), description (31), type letter
// (2) and the normal register linked to it (4).
inline constexpr int kVatRegRecordLength = 41;
inline constexpr int kVatRegType = 35;
inline constexpr int kVatRegNormal = 37;

// The protocol row of "cevprot.m": register (4), number (11), the day
// number of the last document numbered (int).
inline constexpr int kVatProtRowLength = 19;
inline constexpr int kVatProtNumber = 4;
inline constexpr int kVatProtLastDate = 15;

// Rows of the register tables: key lengths and the places of the fields
// after the two keys.
inline constexpr int kCevatregRowLength = 142;
inline constexpr int kCevatrgRowLength = 280;
inline constexpr int kVatregKeyLength = 41;   // cevatreg.m
inline constexpr int kVatrgKeyLength = 54;    // cevatrg.m: + register, protocol
inline constexpr int kVatregProtKeyLength = 24;

// A VAT-register record: the fields a caller fills before vatreg_add (text
// fields NUL-terminated, one byte wider than their text).
struct VatregRecord {
  char origin[4];       // the caller's source text (not stored)
  char year[3];         // VAT year
  char period[3];       // VAT period
  char company[9];      // company (set from the list key when writing)
  char wdname[9];       // working-directory name (set by vatreg_begin)
  char vatcode[4];      // VAT code
  char source[3];       // ledger of origin: "NL", "PL", "SL", "CB"
  char trantype[4];     // "INV", "CRN", "PMT", "REC", or "CR0", "IN0", "RC0", "RI0"
  char tranno[11];      // document number
  char corscode[9];     // customer or supplier
  char tcurrcode[4];    // transaction currency
  char defer[2];        // deferred-VAT flag, "N" or "Y"
  char protno[7];       // protocol number (set by vatreg_add)
  char trannoind[2];    // document-number indicator
  int trandate;         // document date as a day number
  char trandate_s[9];   // document date as text
  int regdate;          // registration date as a day number
  char regdate_s[9];    // registration date as text
  char batno[9];        // batch number
  double vatrate;       // VAT rate of the code
  double netbase, vatbase, nettran, vattran;
  char vattype[2];      // VAT type of the line
  char posting_date[9]; // the document's posting date
  // Under DA0370: the non-recoverable amount and three further amounts.
  double nonrec;
  double amounts[3];
  char reg[4];          // the document's register
  char reg2[4];         // the second register of the pair
  char reg_protno[11];  // the register's protocol number
  char reg2_protno[11]; // the second register's protocol number
  char ext_year[3];     // year and period of the extension key
  char ext_period[3];
  char reg_type[2];     // the document's register type ("C" a pair, "N" ...)
  char further[11];     // a further code, copied
  char trans_item[11];  // the item (cevatrgi.m)
  char second_ref[11];  // the document reference (cevatrgi.m)
  // Under DA0659: the conversion rates of the line (cevatrge.m).
  double exrate1, exrate2;
  char exop1[2], exop2[2];
};

// ---------------------------------------------------------------------------
// Registers and protocol numbers

// 1 when "ceregs.m" holds the register (its first three characters); the
// 41-byte row goes into `row` (may be null). Else 0.
int vatreg_read(const char* reg, char* row);

// 1 when `code` is a register whose type letter is one of `types` (any type
// when empty), or when it is blank and `empty_ok` is set; the register's
// 41-byte row goes into `row`. Else 0.
int vatreg_valid(const char* code, char* row, int empty_ok, const char* types);

// The normal register of `reg` as "%-3.3s" into `out` (4 bytes); the empty
// text when "ceregs.m" does not hold the register.
void vatreg_normal_of(const char* reg, char* out);

// The next protocol number of `reg` for the document dated `date` into
// `number` (11 bytes, "%-10.10s"). A register that does not exist gives 1
// and leaves `number` as it is. With `check_date` a date before the
// register's last date is refused (the same date is accepted). 0 when the
// number is refused or the protocol row cannot be read or rewritten.
int vatreg_next(char* number, const char* reg, const char* date, int check_date);

// The next numbers of two registers together (both must exist), in one
// step: both rows are locked, checked and then rewritten. 1 or 0.
int vatreg_next_pair(char* number1, char* number2, const char* reg1, const char* reg2,
                     const char* date, int check_date);

// 1 when `date` may be numbered in `reg`; 0 when it lies before the
// register's last date, which then goes into `last_date` (9 bytes; empty
// when the last date is 0) as date text.
int vatreg_date_check(int ignored, const char* reg, const char* date, char* last_date);

// The browse of the registers ("ceregs.m") for a register field of a
// screen: columns register, description, type and, unless `mode` is "N",
// the normal register; mode "N" offers normal registers only. A chosen
// row's code goes into `reg` (4 bytes); the function-key cell is reset to 0
// afterwards. Returns -1.
int vatreg_browse(char* reg, const char* mode);

// The check of a register field: -1 accepted, 0 refused. A blank register
// is accepted unless `mode` is "N". In mode "N" a register that is missing
// or not of type "N" pops up "invalid_normal_reg"; otherwise a missing one
// pops up "invalid_reg".
int vatreg_code_check(const char* reg, const char* mode);

// Adds one to a ten-character protocol number in place: characters that are
// not digits are passed over, nines roll over to the left.
void digits_increment(char* number);

// ---------------------------------------------------------------------------
// The entry list and writer

// Starts a document: keeps a copy of `record` with the working-directory
// name in wdname and creates the list. `multi_company` decides the company
// of the key. Returns -1.
int vatreg_begin(const VatregRecord* record, int multi_company);

// Adds the posting line in `record` (nominal code `nl_code`, register letter
// `letter`) to the list and fills its protocol number. Returns -1, 0 when
// no list was begun.
int vatreg_add(VatregRecord* record, const char* nl_code, const char* letter);

// Prepares the record of a register pair: a type beginning "IN" ("COP"
// counts as "INV") with a negative transaction VAT, or one beginning "CR"
// with a positive one, keeps the order of the registers and numbers and
// marks the record with its type; otherwise the record is marked "N" and
// they are swapped.
void vatreg_reverse_registers(VatregRecord* record, const char* reg, const char* reg2,
                              const char* protno, const char* protno2);

// Master database: while `counter_key` is set (nullptr ends it) the rows
// that would be numbered at the end of their batch (the numbering list of
// vatreg_list_ptr) take their protocol numbers from that counter as they
// are added, through vatprot_ahead_text (numbers held for the run, the
// counter put back by vatprot_ahead_end), and need no numbering at the end.
void vatreg_number_ahead(const char* counter_key);

// Writes every entry of the list and frees it: -1 when every write
// succeeded, else 0 (each failure pops up "vat_reg_not_updated").
int vatreg_flush();

// While `on` is set (1; 0 ends it) the lines written (vatreg_flush,
// vatreg_write_line) are sent ahead of their answer, for a caller that
// writes them under a savepoint of its document and, should any of them
// fail, takes that savepoint back and writes the document's lines again
// the usual way. Each line goes as one insert through the register table's
// handle marked dbi_defer_writes (on PostgreSQL inside a transaction it
// travels with the next statement; elsewhere it runs at once): an invoice
// or credit-note line of the plain register at the first digit of its type,
// a line of another type under its own type. A duplicate is not moved to
// the next digit here, and nothing pops up: a line refused at once, or one
// that would need more than that one insert (the register with extension
// rows, base-type look-ups, the master database's numbering at the end of
// its batch), is not written and its write gives 0, which the caller
// takes as its cue to go back to its savepoint.
void vatreg_send_ahead(int on);

// Writes one record to the register table: -1 or 0.
int vatreg_write_line(VatregRecord* record);

// Splits the list's sums over the bills of purchase invoice `invoice` of
// `supplier` (the bills of "cmpllet.m" by supplier and invoice): for each
// entry and each bill one "cecpvat.m" row keyed "CP", the bill number, the
// VAT code and "PL", holding the bill's share (bill amount / total of the
// bills) of the entry's net and VAT sums, base amounts rounded to
// `base_dec` places, transaction amounts to `trans_dec` (the VAT in
// transaction currency by the VAT code's rounding rule when it has one);
// the last bill takes what the others left, and the share's VAT is all
// pending. Then writes the list (vatreg_flush). -1 when every row was
// written, else 0 (a row not written pops up "vat_reg_not_updated").
int vatreg_pl_bill_split(const char* supplier, const char* invoice, int base_dec, int trans_dec);

// Binds the 24 fields of `record` (year to vattype, in record order, under
// their own names) to screen fields 1 to 24: flags with picture "U1", the
// VAT rate 20 positions with 3 decimals, the base amounts with LOCALDEC
// decimals and the transaction amounts with 6. Returns 24.
int vatreg_screen_fields(VatregRecord* record);

// Fills `record` from a stored "cevatreg.m" row (the inverse of the
// writer): the key's year, period, company, code, source, type, document,
// party and currency, the protocol key's working-directory name, deferred
// flag and number, the dates (day numbers and their texts) and the amounts.
void vatreg_row_to_record(VatregRecord* record, const char* row);

// The same for a "cevatrg.m" row (switch DA0370) with its further amounts,
// registers, protocol numbers and codes, and, when `x` (the row's extension
// data as read with it) is given, the item, the document reference and the
// conversion rates.
void vatreg_rowx_to_record(VatregRecord* record, const char* row, const char* x);

// Places of the pending amounts of a "cevatrg.m" row (doubles): the VAT
// still pending in base and in transaction currency (the first two of the
// three further amounts).
inline constexpr int kVatrgPendingBase = 158;
inline constexpr int kVatrgPendingTrans = 166;

}  // namespace tp

#endif  // TP_POSTING_VAT_REGISTER_H_
