// VAT codes, rounding rules and the automatic creation of posting codes:
// three small services that posting, journal posting and the nominal code
// validation share.
//
//  - VAT codes ("cevat.m", catalogue table 3): reading and checking a code
//    with its extension columns, its rate, its nominal account, the code
//    that replaces it and the ledger letters it may be used in; a browse of
//    the codes filtered by ledger and rate.
//  - Rounding rules ("cerrule.m", catalogue table 100): rounding a
//    transaction amount and its base-currency counterpart to a rule's
//    smallest unit by one of four methods; the VAT code names its rule.
//  - Automatic creation of nominal posting codes: whether a missing posting
//    code may be made from an existing cost centre and account (system key
//    NLAUTO and the user's rights), and the length of a segmented code.
//
// Report modes of the checks: 0 silent, -1 pop-up, 1 end the program with
// the message (fw::aborterr), 2 end with the messages for a default code.
#ifndef TP_FOUNDATION_VAT_CODES_H_
#define TP_FOUNDATION_VAT_CODES_H_

#include <cstdint>

namespace tp {

struct cur_conv;

// Catalogue numbers.
inline constexpr int kCevatTable = 3;
inline constexpr int kCerruleTable = 100;
inline constexpr int kCevatgTable = 202;
inline constexpr int kCevatrxTable = 473;
inline constexpr int kCevatcvTable = 505;
inline constexpr int kCevatmmiTable = 544;
inline constexpr int kCevatiTable = 1186;
inline constexpr int kNlaccTable = 245;
inline constexpr int kNlcostTable = 246;

// Sizes of the caller's buffers.
inline constexpr int kVatCodeSize = 4;        // a VAT code and its NUL
inline constexpr int kVatAccountSize = 21;    // an account of a VAT code
inline constexpr int kNlcostRowLength = 244;  // a cost-centre row
inline constexpr int kNlaccRowLength = 1190;  // an account row

#pragma pack(push, 1)
// A VAT code row of "cevat.m" (258 bytes).
struct cevat_row {
  char code[4];
  char desc[32];
  double rate;
  char filler1[14];
  char ledger;  // "I" or "O": the browse's ledger filter
  char filler2[9];
  char account[20];  // nominal account of the code
  char filler3[130];
  char replaced_by[4];  // the code that takes this code's place; blank: none
  char filler4[36];
};
static_assert(sizeof(cevat_row) == 258);

// The extension columns of a VAT code (113 bytes), filled by the reads that
// ask for them from the active extension tables: "cevatg.m" (switch DA0370),
// "cevatrx.m" (DA0361 with DA0370), "cevatcv.m" (DA0483), "cevatmmi.m"
// (DA0515), "cevati.m" (DA0940). Columns of an inactive extension table, or
// of one the read does not ask for, are left as they were; a missing
// extension row reads as zeros.
struct vat_code_x {
  char round_rule[4];
  char line_code[4];
  char ledger;
  char pending_account[17];
  char contra_account[17];
  double non_recov_rate;
  char podebit[17];
  char pocredit[17];
  char vat_type;
  double custom_perc;
  char gl_customs_acc[17];
  char inclusive[2];
};
static_assert(sizeof(vat_code_x) == 113);

// A rounding rule of "cerrule.m" (47 bytes).
struct cerrule_row {
  char rule[4];
  char desc[31];
  char method[2];       // "0" up, "1" down, "2" half up, "3" half down
  char unit_source[2];  // "T": the unit comes from the transaction decimals
  double smallest_unit;
};
static_assert(sizeof(cerrule_row) == 47);
#pragma pack(pop)

// ---------------------------------------------------------------------------
// VAT codes

// Reads and checks VAT code `code`. A blank code is valid when `blank_ok`
// is set; otherwise it is reported by `mode` ("vat_code_blank", with mode 2
// "vat_code_def_blank"). A code is valid when "cevat.m" holds it and, with
// switch DA0370, vat_code_ledger_ok(code, letters) holds. An invalid code is
// reported by `mode`: 2 "vat_code_def_missing"; 1 and -1 "invalid_vat_ledger"
// when the ledger test failed, else "vat_code_missing". `row` (may be null)
// receives the row; with both `row` and `ext` given, `ext` receives the
// columns of "cevatg.m" and "cevatrx.m". Returns -1 when valid, else 0.
int vat_code_read(const char* code, cevat_row* row, int mode, int blank_ok, const char* letters,
                  vat_code_x* ext);

// The rate of `code` into *rate (0 when the code is invalid). Returns as
// vat_code_read (blanks not allowed, no ledger letters).
int vat_code_rate(const char* code, double* rate, int mode);

// Replaces `code` (kVatCodeSize bytes) by its replacement code: when the code
// is valid (checked silently, blanks allowed, with `letters` under switch
// DA0370) and names a replacement, `previous` (kVatCodeSize bytes) receives
// the code, the code the replacement, and the answer is 1. Otherwise
// `previous` is blank and the answer 0; a blank code stays blank.
int vat_code_resolve(char* code, char* previous, const char* letters);

// 1 when the code (its first three characters) exists and names a
// replacement code, else 0.
int vat_code_replaced(const char* code);

// 1 when the code (its first three characters) exists and its inclusive
// flag ("cevati.m", active under switch DA0940) is "Y" or "y", else 0.
int vat_code_inclusive(const char* code);

// The ledger test: 1 when `letters` is blank, or when the ledger character
// of the code's "cevatg.m" columns (a blank when empty) is one of the
// characters of `letters`; 0 otherwise and when the code cannot be read. The
// code is read through `handle` (an open handle of "cevat.m"), or through the
// table layer's read slot when `handle` is negative.
int vat_code_ledger_ok(const char* code, const char* letters, int handle);

// The code's non-recoverable rate ("cevatg.m"), 0 for an invalid code.
double vat_nonrecov_rate(const char* code, const char* letters);

// The code's nominal account into `output` (kVatAccountSize bytes); empty
// for an invalid code (reported by `mode`). Returns `output`.
char* vat_code_account(const char* code, char* output, int mode);

// The account to post a code's VAT to, into `output` (kVatAccountSize
// bytes): the code's account; for a posting kind beginning "P" the code's
// pending account when it is not blank, else `fallback` when that is not
// blank. Empty for an invalid code (reported by `mode`). Returns `output`.
char* vat_code_account_p(const char* code, char* output, int mode, const char* kind,
                         const char* fallback);

// The browse of VAT codes over `handle` ("cevat.m"): columns "code",
// "description" and "vat_rate_msg"; only the rows vat_browse_filter accepts
// for the filters given: `ledger_filter` "I" or "O" keeps codes of that
// ledger indicator, `zero_filter` "Z" keeps zero rates, and under DA0370
// `letters` (its first two characters; blank: all) keeps codes whose ledger
// character is one of them. Starts at the code in `row` (a cevat_row) and
// leaves the chosen row there. Returns 1 when a code was chosen with F9.
int browse_vat_codes(int handle, char* row, const char* ledger_filter, const char* zero_filter,
                     const char* letters);
// The row filter of browse_vat_codes: non-zero when `row` is shown.
int vat_browse_filter(const char* row);

// ---------------------------------------------------------------------------
// Rounding rules

// Reads rounding rule `rule` into `row` (may be null). A blank rule: 1 when
// `blank_ok`, else "blank_round_rule" reported by `mode` and 0. A missing
// rule: "invalid_round_rule" (the rule) reported by `mode` and 0. 1 found.
int round_rule_read(const char* rule, cerrule_row* row, int mode, int blank_ok);

// Reads the rule named by VAT code `vat_code`'s round_rule column (checked
// silently) into `row`, as round_rule_read with mode 0 does. 0 for an
// invalid VAT code.
int vat_round_rule(const char* vat_code, cerrule_row* row, int blank_ok);

// Rounds the transaction amount *amount and sets the base amount *base by
// rule `rule`, `mode` "NONE", "BASE" or "TRANSACTION":
//  - the amount is only rounded to `trans_dec` places when the rule does not
//    exist, the mode is "NONE" or switch DA0940 is installed (*base is left
//    as it is);
//  - "BASE" rounds the base equivalent to the rule's smallest unit (through
//    `conv`, the document's own conversion record, under switch DA0659 when
//    it is given, has a rate and converts from `currency`, else by dividing
//    by `rate`; a blank `currency` takes the rate as 1) and
//    converts it back into the transaction amount;
//  - "TRANSACTION" rounds the amount to the unit (1 / 10^trans_dec when the
//    rule's unit source is "T") and converts it into the base amount;
//  - any other mode, a unit that rounds to 0 at 6 places or a method other
//    than "0" to "3" leaves both amounts as they are.
// The methods: "0" up, "1" down, "2" half up, "3" half down, by the absolute
// value (the sign is kept). The quotient of value and unit is taken to 9
// decimals first, so that binary fractions do not move a value that lies on
// the unit's grid (0.15 at unit 0.05 stays 0.15).
// The caller hands in the record of the document the amount belongs to
// (null when it has none), never whatever record the last conversion left.
void round_by_rule(double* amount, double* base, const char* rule, double rate, int base_dec,
                   int trans_dec, const char* mode, const char* currency,
                   const cur_conv* conv);

// The browse of rounding rules over `handle` ("cerrule.m"), from the rule
// given: columns "round_rule", "description", "round_method" and
// "smallest_unit". On F9 the chosen rule is copied into `rule` (kVatCodeSize
// bytes) and, when `row` is not null, the whole row. Returns 1 when chosen.
int round_rule_browse(int handle, char* rule, cerrule_row* row);

// ---------------------------------------------------------------------------
// Automatic creation of posting codes

// Size of the refusal message of nl_auto_create_check.
inline constexpr int kNlAutoMessageSize = 80;

// Whether posting code `code` may be created automatically from its cost
// centre (the first `cc_length` characters) and account (`acc_length`
// characters from the 1-based position cc_length + 2): 0 allowed; -1 when
// system key NLAUTO is not "YES" or `cc_length` is 0; -2 when the cost
// centre ("nlcost.m") or the account ("nlacc.m") is missing; -3 when its
// automatic-creation flag ("Y" or "y") is not set; -5 when the user-rights
// check refuses the cost centre, -4 when it refuses the account (a check
// that fails counts as a refusal). The rows read are left in `cc_row`
// (kNlcostRowLength bytes) and `acc_row` (kNlaccRowLength bytes). Nothing is
// shown; `message` (kNlAutoMessageSize bytes, may be null) is emptied and,
// for a refusal of the rights check, receives the text of "access_error"
// with the user, the user group and the code refused, for the caller to
// report.
int nl_auto_create_check(const char* code, int cc_length, int acc_length, char* cc_row,
                         char* acc_row, char* message = nullptr);

// The length of a segmented code of the first `count` segment widths: each
// non-zero width plus one for its separator, less one; never below 0.
int seg_code_length(const int* widths, int count);

}  // namespace tp

#endif  // TP_FOUNDATION_VAT_CODES_H_
