// The VAT-register entry list and writer of the posting engines: a posting
// run fills one record per VAT-relevant posting line, adds it to an
// in-memory list that sums the lines sharing a key, and writes the list to
// the VAT register ("cevatreg.m", or "cevatrg.m" under switch DA0370) at the
// end of the document.
//
// Stand-in until the VAT registers are built: the list keeps nothing,
// vatreg_flush writes nothing and answers success, no register code is
// valid and no protocol number is given.
#ifndef TP_POSTING_VAT_REGISTER_H_
#define TP_POSTING_VAT_REGISTER_H_

namespace tp {

// A VAT-register record: the fields a caller fills before vatreg_add (text
// fields NUL-terminated, one byte wider than their text).
struct VatregRecord {
  char origin[4];     // the caller's source text
  char year[3];       // VAT year
  char period[3];     // VAT period
  char vatcode[4];    // VAT code
  char source[3];     // ledger of origin: "NL", "PL", "SL", "CB"
  char trantype[4];   // "PMT" or "REC" (nominal journals), "INV", "CRN" ...
  char tranno[11];    // document number
  char corscode[9];   // customer or supplier
  char tcurrcode[4];  // transaction currency
  char defer[2];      // deferred-VAT flag, "N" or "Y"
  char trannoind[2];  // document-number indicator
  char trandate_s[9]; // document date as text
  char protno[7];     // protocol number (set by vatreg_add)
  double vatrate;     // VAT rate of the code
  double netbase, vatbase, nettran, vattran;
  // Under DA0370: the register and its protocol number.
  char reg[4];
  char reg_protno[11];
  // Under DA0659 with DA0370: the base-conversion rates of the line.
  double exrate1, exrate2;
  char exop1[2], exop2[2];
};

// Starts a register batch of about `count` entries with a copy of `record`.
// Returns -1.
int vatreg_begin(const VatregRecord* record, int count);

// Adds the posting line in `record` (nominal code `nl_code`, register letter
// `letter`) to the batch and fills its protocol number. Returns -1.
int vatreg_add(VatregRecord* record, const char* nl_code, const char* letter);

// Writes every entry of the batch and frees it: -1 when every write
// succeeded, else 0.
int vatreg_flush();

// True (-1) when `code` is a VAT register of "ceregs.m" whose type letter is
// one of `types` (any type when empty), or when it is empty and `empty_ok`
// is set; the register's 41-byte row goes into `row`. Else 0.
int vatreg_valid(const char* code, char* row, int empty_ok, const char* types);

// The register's next protocol number for `date` into `protocol` (11 bytes).
// -1 when given, 0 when none is.
int vatreg_next(char* protocol, const char* reg, const char* date, int option);

}  // namespace tp

#endif  // TP_POSTING_VAT_REGISTER_H_
