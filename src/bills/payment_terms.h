// Payment terms and due dates: turns a document date and a party's payment
// terms into a due date, and owns the small tables of payment terms
// (payment categories, payment-terms lines, payment types, forbidden-date
// calendars).
//
// Two table variants exist. With the bills module (using_da0417) the tables
// are cmpaycat.m, cmpayt.m and cmpaytyp.m in CMFILESDD; otherwise the sales
// ledger's slpaym.m and slpayt.m in SLFILESDD (payment types stay
// cmpaytyp.m). Every routine asks using_da0417 each time it chooses.
//
// Dates are "dd/mm/yy" texts; a packed result is "yymmdd". The due-date
// routines keep their result in a buffer of their own, valid until their next
// call; callers copy it at once.
//
// Payment days: three cells of 4 bytes, each a NUL-terminated day of the
// month ("05", "25") or "F " (the last day of the month); an empty first cell
// means no payment days.
#ifndef TP_BILLS_PAYMENT_TERMS_H_
#define TP_BILLS_PAYMENT_TERMS_H_

#include <cstdint>

namespace tp {

#pragma pack(push, 1)
// cmpaycat.m: a payment category (38 bytes).
struct CmPayCategory {
  char code[5];
  char description[21];
  char terms_flag[2];  // "Y": installments and days from the terms lines
  int32_t days;        // days of the due date; rule "D": 32 x months + day
  char rule[2];        // due-date rule letter
  int32_t inst_count;  // number of payment-terms lines
};
static_assert(sizeof(CmPayCategory) == 38);

// slpaym.m: a payment method of the sales ledger (39 bytes).
struct SlPayMethod {
  char code[3];
  char description[22];
  char unused1[2];
  int32_t inst_count;
  char unused2[6];
  char terms_flag[2];
};
static_assert(sizeof(SlPayMethod) == 39);

// cmpayt.m: a payment-terms line (69 bytes). Key: category (4), terms class
// (8), sales type (2), line number (3).
struct CmPayTermsLine {
  char key[18];
  char terms[4];  // days of this installment as digits
  double apport;  // percentage of the document total
  char description[22];
  double amount;  // fixed amount
  char balance_ind[2];
  char payment_type[5];
  char status[2];
};
static_assert(sizeof(CmPayTermsLine) == 69);

// slpayt.m: a payment-terms line of the sales ledger (50 bytes). Key:
// category (2), terms class (8), sales type (2), line number (3).
struct SlPayTermsLine {
  char key[16];
  char unused1[12];
  char description[21];
  char unused2[1];
};
static_assert(sizeof(SlPayTermsLine) == 50);

// cmpaytyp.m: a payment type (63 bytes).
struct CmPayType {
  char code[5];
  char description[21];
  char medium[2];
  double max_amount;
  char charge_code[3];
  char charge_incl[2];  // "I": charges are part of the invoice
  char print_kind[12];
  char unused[1];
  char no_print[2];
  char forbid_code[3];  // second forbidden-date code of an installment
  char acceptance[2];
  char nature[2];
};
static_assert(sizeof(CmPayType) == 63);

// The extension columns of a payment type as they travel with the row
// (cmptypex.m, cmptypex2.m).
struct CmPayTypeExt {
  char ledger[2];  // "R", "P" or blank
  int32_t risk_days;
  char cmclose[2];
  char one_to_one[2];
  char allow_override[2];
  char payment_group[2];
  char group_default[2];
};
static_assert(sizeof(CmPayTypeExt) == 16);

// cmforbid.m: a forbidden-date calendar of one code and year (215 bytes).
struct CmForbidRow {
  char key[5];  // code (2) + two-digit year (2)
  char description[30];
  char from_dates[10][9];
  char to_dates[10][9];
};
static_assert(sizeof(CmForbidRow) == 215);
#pragma pack(pop)

// Payment-day cells as callers fill them from a party's payment days.
using PayDays = char[3][4];

// ---------------------------------------------------------------------------
// Table-handle holders: operation 1 opens with open mode `value`, 2 closes
// (when open), 3 returns the handle, 4 sets it to `value`. The handle is -1
// while closed.

int cm_paycat_handle(int op, int value);
int cm_payterm_handle(int op, int value);
int cm_paytype_handle(int op, int value);

// ---------------------------------------------------------------------------
// Readers. REQUIRES: the holder is open. Results 1 when the status in the
// error cell is 0 or more (and the stated condition holds), else 0. The
// "next" readers copy `key` into the row, read the next row into it, and at
// end of file reposition the table on an empty key and put -4 back.

int cm_paycat_read(const char* key, int lock, CmPayCategory* row);
int cm_paycat_read39(const char* key, int lock, SlPayMethod* row);
int cm_paycat_read_by(const char* key, int index, int lock, CmPayCategory* row);
int cm_paycat_next(const char* key, CmPayCategory* row);
// Clears the row after its 5-byte code.
void cm_paycat_clear(CmPayCategory* row);
int sl_paym_read_by(const char* key, int index, int lock, SlPayMethod* row);
int sl_paym_next(const char* key, SlPayMethod* row);
// Positions the payment categories at `key` on `index` without a row.
int sl_paym_find(const char* key, int index);
// Next terms line; true only when its first 14 characters equal `key`'s.
int cm_payterm_read(const char* key, CmPayTermsLine* row);
// Next sales-ledger terms line; true only when its first 12 characters
// equal `key`'s.
int cm_payterm_next(const char* key, SlPayTermsLine* row);
int cm_payterm_read_by(const char* key, int index, int lock, CmPayTermsLine* row);
int sl_payt_read_by(const char* key, int index, int lock, SlPayTermsLine* row);
// Next terms line in key order; end of file repositions with
// cm_payterm_find on index 1.
int cm_payterm_next69(const char* key, CmPayTermsLine* row);
int sl_payt_next(const char* key, SlPayTermsLine* row);
int cm_payterm_find(const char* key, int index);
int cm_paytype_read(const char* key, int lock, CmPayType* row);
// Next payment type; true only when its code differs from `key`.
int cm_paytype_next(const char* key, CmPayType* row);

// ---------------------------------------------------------------------------
// Due dates

// -1 when system key CM_INSTAL is "YES", else 0.
int cm_installed();

// The last day of the month of day number `daynum` (a day number).
int cm_end_of_month(int daynum);

// Applies payment days to day `*d`, month `*m`, year `*y` (two digits): the
// first cell not before the day wins, else the first cell in the next month;
// "F " gives the month's last day. A chosen day beyond the month's end is
// the month's last day.
void cm_apply_pay_days(const PayDays days, int* d, int* m, int* y);

// The month/day rule: `packed` = 32 x months + day. Returns the moved date
// (own 10-byte buffer); an invalid date text comes back unchanged.
const char* cm_month_day_rule(const char* date, int packed);

// Moves `date` (in and out, 9 bytes) past the forbidden ranges of codes
// `code1` then `code2` for the date's year, once per range. -1 when moved,
// else 0. A calendar table that cannot be opened shows
// "forbid_file_not_found" and leaves the date.
int cm_forbid_move(char* date, const char* code1, const char* code2);

// Due date of a sales document or installment (see the file comment for the
// buffer). `category` is a payment category with the bills module, else the
// customer's credit category ("SLCREDCAT" + category).
const char* cm_sl_due_date(const PayDays paydays, const char* base_date, int days,
                           const char* category, int packed, const char* forbid1,
                           const char* forbid2);

// Due date from a rule letter and days: "E" goes to the end of the base
// date's month first; payment days apply with the bills module or CM_INSTAL;
// forbidden ranges move the date once.
const char* cm_due_date_calc(const char* rule, const PayDays paydays, const char* base_date,
                             int days, int packed, const char* forbid1, const char* forbid2);

// Due date of a customer document: the terms text comes from the payment
// category (`category`, else `fallback`) with the bills module, else from
// "SLCREDCAT" + the customer's credit category (copied into `credcat_terms`,
// 5 bytes), else `fallback`.
const char* cm_cust_due_date(const PayDays paydays, const char* customer, const char* category,
                             const char* fallback, char* credcat_terms, const char* base_date);

// cm_cust_due_date without a customer: terms from the category of `code1`
// (`code2` when empty) with the bills module, else the terms text itself.
const char* cm_terms_due_date(const PayDays paydays, const char* code1, const char* code2,
                              const char* base_date);

// Due date of a purchase document, only with the bills module: 0 at once
// without it (`due_date` untouched), else -1 with the date in `due_date`
// (9 bytes; empty for day number 0).
int cm_pl_due_date(const char* base_date, char* due_date, const char* category1,
                   const char* category2);

}  // namespace tp

#endif  // TP_BILLS_PAYMENT_TERMS_H_
