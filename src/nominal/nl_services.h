// Nominal ledger services shared by the posting routine, journal posting,
// the code validation and the enquiry screens: code-structure lengths and
// code splitting, the target company of a posting run, the NL security
// scheme, reading or creating a posting account, the euro line of a posting
// file and group numbering of transactions.
#ifndef TP_NOMINAL_NL_SERVICES_H_
#define TP_NOMINAL_NL_SERVICES_H_

#include <string>

#include "foundation/currency.h"

namespace tp {

// Width of one output text of nl_code_tails and of a segment of
// nl_code_segment (16 characters and the NUL).
inline constexpr int kNlCodeTextSize = 17;
// Length of a company code kept by nl_target_company.
inline constexpr int kNlTargetCompanyLength = 8;

// Layout of the security table "cesec.m" (36-byte rows): the user group (4)
// and the security code (4) form the key; then the enquiry flag and the
// posting flag, "y" or "n", each with its terminator.
inline constexpr int kCesecRowLength = 36;
inline constexpr int kCesecKeyLength = 8;
inline constexpr int kCesecEnquiryOffset = 9;
inline constexpr int kCesecPostOffset = 11;

// The total length of a code of structure `structure` (segment lengths
// joined by "-", "4-4-2") with its separators: every digit character adds
// its own value, every "-" adds 1; it stops at the first blank or the end.
// "4-4-2" gives 12, "6" 6, "" 0. Other characters add nothing.
int codestr_length(const char* structure);

// Splits `code` into its tails: out1 = the code "%-16.16s", out2 = the text
// after the first "-" of out1, out3 = after the first "-" of out2, and so
// on; an empty tail becomes " ". "100-20-3" gives the code, "20-3", "3",
// " ", " " (trailing blanks of the padded code stay on the tails).
// REQUIRES: each output holds kNlCodeTextSize bytes.
void nl_code_tails(const char* code, char* out1, char* out2, char* out3, char* out4, char* out5);

// Segment `segment` (from 1) of `code`: the text between its (segment-1)-th
// and segment-th "-" (at most 16 characters), "" for a segment the code
// lacks. The result lives in one of 8 rotating 17-byte buffers: it stays
// valid for the next 7 calls.
const char* nl_code_segment(const char* code, int segment);

// Splits `code` by the segment lengths of the posting-code structure
// (system key NLCODESTR, read mode "00"): field i is the code from the start
// of segment i (after i - 1 segments and their separators), left-justified
// in 16, 14, 12, 10 and 8 characters; a field whose segment length is 0 is
// blank-filled.
// REQUIRES: the outputs hold 17, 15, 13, 11 and 9 bytes.
void nl_code_split_fixed(const char* code, char* out1, char* out2, char* out3, char* out4,
                         char* out5);

// The company override for nominal journal creation. Operation 1 stores the
// first 8 characters of `buffer` and switches the override on; 2 clears the
// stored code and switches it off; both answer -1. Operation 3 copies the
// stored code into `buffer` (kNlTargetCompanyLength + 1 bytes) and answers
// -1 when the override is on; when it is off it answers 0 and leaves the
// buffer alone. Any other operation answers 0. The override lasts until it
// is cleared or the run ends.
int nl_target_company(char* buffer, int operation);

// The NL security scheme for the user's group (fw::Get_ugroup) and the
// security code `code` (up to 4 characters): 1 when system key SECURITY
// (a setting kept for the run, syskey_setting) is not "YES", when "cesec.m" has no row for the group
// and the code ("%-4.4s%-4.4s"), or when the row's flags are "y" and "y";
// 0 for "n" and "n"; 2 for "y" then "n"; 3 for "n" then "y"; 1 for any
// other pair. Read without lock through the table layer's read slot; the
// error cell is kept. Callers treat 0 and 2 as refused.
int nl_security(const char* code);

// True (non-zero) for the answers of nl_security that refuse posting.
inline bool nl_security_refuses(int answer) { return answer == 0 || answer == 2; }

// The posting security of a short code. With SECURITY "YES": reads the short
// code's rows of "nlcode.m" through `code_handle` (from the row numbered 1
// on, while the row's first 10 characters are the short code; only that
// first row when `current_only` is set) and checks every target posting
// code's security code in "nlmast.m" through `mast_handle` with
// nl_security. Answers the number (1-10) of the first target within its row
// that the user may not post to, after the pop-up "access_denied" with the
// target and the short code when `popup` is set; 0 when every target may be
// posted to (and always without SECURITY "YES"); 1 after the pop-up
// "short_code_gone" when the short code's first row cannot be read. A target
// without a posting-code row is not refused here. The short code's first
// row is read again at the end (the handle is left positioned on it).
int nl_shortcode_security(int code_handle, int mast_handle, const char* short_code,
                          int current_only, int popup);

// Size of the currency text of nl_account_get_or_create (3 and NUL).
inline constexpr int kNlCurrencySize = 4;

// Reads posting code `code` in "nlmast.m" of the nominal directory `nl_dir`
// (a directory text such as "nlfiles/") and, when it is missing, creates it
// where the company allows. Found: copies the account's currency (3
// characters) into `currency` and returns 0. Missing with `cc_length` 0: -1.
// Missing otherwise: when the automatic-creation check allows the code
// (nl_auto_create_check: NLAUTO, the cost centre's and the account's
// creation flags and the user's rights) the code and its missing parents
// are generated (nl_generate_accounts, with `segments`, kNlSegmentCount
// segment lengths of the code structure) and the currency of the cost-centre
// row goes into `currency` (of the account row without a cost-centre
// length); 0 when the code's row now exists, -1 when it could not be
// written. A refused check: -1. Nothing is reported here; callers turn -1
// into their own error. `currency` is left alone on -1.
// REQUIRES: `currency` holds kNlCurrencySize bytes.
int nl_account_get_or_create(const char* code, int cc_length, int acc_length, const int* segments,
                             const char* nl_dir, char* currency);
// The same, also handing back the account's row of "nlmast.m" (as read
// after any creation) in `row` when it returns 0. The row is read through
// the run's memory of account masters (nl_mast_read): its master fields as
// the run first found them, its balance columns zero.
// REQUIRES: `row` holds kNlMastRowLength bytes.
int nl_account_get_or_create_row(const char* code, int cc_length, int acc_length,
                                 const int* segments, const char* nl_dir, char* currency,
                                 char* row);

// Reads posting code `code` of the current company's "nlmast.m" (through
// the catalogue's read slot) into `row` (kNlMastRowLength bytes); true when
// found. The company's own table is read through the run's memory of
// account masters (nl_mast_read: the balance columns read as zero); while
// an other-company code is set, that company's table is read as it stands.
bool nl_company_account_read(const char* code, char* row);

// A table a run keeps open from one document to the next, by its path. The
// run's close-all closes it; the cell then goes back to -1 (it is watched),
// and a cell whose path differs (another company's directory) is closed and
// opened again. Cells live at file scope of their users, who forget them
// with the run state.
struct NlKeptTable {
  int handle = -1;
  std::string path;
};
// The handle of `kept`, opened (AOpen, open mode `mode`) when it holds none
// for `path`. The handle, or a negative status.
int nl_kept_open(NlKeptTable* kept, const std::string& path, int mode);

// Reads the currency record of `code` (kCurrCodeSize bytes; a blank code
// becomes the nominal base currency, system key NLBASECURR, in the caller's
// buffer) as the nominal ledger sees it: the base currency code in the first
// three characters and, at byte 43, the operator between the base currency
// and this one ("*" for the base currency itself). With the older rate
// scheme the currency is known when "cencur.m" (read through `handle` by
// its code key) holds the currency's pair with the base currency, whose row
// is taken; with the newer one (switch DA0848) when the currency exists
// (ce_curr_read), its operator taken from the pairs. Returns -1 when known;
// else 0 with the record cleared.
int nl_curr_read(int handle, char* code, cencur_row* record);

// How an amount of a currency is shown: its input picture ("N20.2"), its
// print format ("%20.2f"), the operator between the base currency and the
// currency, the amount, the currency's decimals and the currency type's text.
struct NlCurrDisplay {
  char picture[8];
  char format[8];
  char op[2];
  double amount;
  int decimals;
  char type_text[32];
};

// Fills `display` for `amount` of currency `code` (read through `handle` of
// "cencur.m" as nl_curr_read does) and currency type `type`. An unknown
// currency shows with the operator "*"; an unknown type with an empty text.
void nl_curr_display(int handle, const char* code, const char* type, double amount,
                     NlCurrDisplay* display);

// True (-1) when `line` begins with " EMU", else 0.
int is_emu_line(const char* line);

// Layout of the group numbering of a nominal transaction row ("nltran.m").
inline constexpr int kNltranCodeOffset = 2;        // the nominal code, 16 characters
inline constexpr int kNltranGroupOffset = 371;     // group number, 10 characters
inline constexpr int kNltranSequenceOffset = 381;  // sequence number, 10 and NUL
inline constexpr int kNlGroupNumberLength = 10;

// Numbers a transaction row by group. The kind is `kind` when `mast_handle`
// is -1, else the posting flag (byte 122) of the row's account in
// "nlmast.m" (its code in characters 3-18 of the row; the last code looked
// up and its kind are kept, so consecutive rows of one account read it
// once). Kind 'G': the global group number (taken from counter key
// NLGGROUPNO when `global_group` is blank) with sequence key NLSEQGROUP;
// any other kind: the local group number (from NLGROUPNO when `local_group`
// is blank) with sequence key NLSEQUENCE. The row's group number is set,
// the next value of the sequence key becomes its sequence number and the 10
// characters after it are blanked. Returns -1, or 0 when a counter key
// could not be stepped (the row is then left as it was).
// REQUIRES: `local_group` and `global_group` hold 11 bytes (in and out).
int nl_group_keys(int mast_handle, char* local_group, char* global_group, char* row, char kind);

}  // namespace tp

#endif  // TP_NOMINAL_NL_SERVICES_H_
