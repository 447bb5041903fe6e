// Excise amounts of document lines and order discounts, the small totals
// tables of a tax form, the tax report tables "cetaxrph.m" and "cetaxrpd.m",
// and the filling of a tax form's print record. Money is rounded with
// veskround to the caller's decimals.
#ifndef TP_MAINTENANCE_EXCISE_H_
#define TP_MAINTENANCE_EXCISE_H_

namespace tp {

#pragma pack(push, 1)
// The excise group of a document line.
struct ExciseGroup {
  char code[4];    // 3 characters
  char inclusive;  // 'Y': the line amount includes the excise
  char exempt;     // 'Y': no excise
  double amount;
  double rate;  // per cent
};
// The full line record, as far as the excise routines read it.
struct ExciseLine {
  char wh_product[23];  // warehouse (2) and product (20)
  char vat_code[4];
  char tax_included;
  double vat_amount;
  double vat_rate;
  double net_amount;
  ExciseGroup excise;
};
// The short excise record: a 10-character reference, the group, a base
// amount after it.
struct ExciseShort {
  char reference[11];
  ExciseGroup excise;
  double base;
};
// An order as far as the discount excise reads it.
struct ExciseOrder {
  double discount;
};
// One slot of the excise totals table; a '}' first character marks it free.
struct ExciseTotal {
  char code[4];
  double value;
  double sum_a;
  double sum_b;
};
static_assert(sizeof(ExciseTotal) == 28);
#pragma pack(pop)

// One slot of the use totals table.
struct UseTotal {
  char code[11];
  char description[61];
  int count;
};

inline constexpr int kTotalSlots = 4;
// Marks every slot of a totals table free.
void excise_totals_clear(ExciseTotal* table);
void use_totals_clear(UseTotal* table);

inline constexpr int kTaxHeadTable = 249;    // cetaxrph.m
inline constexpr int kTaxDetailTable = 250;  // cetaxrpd.m
inline constexpr int kTaxHeadRowLength = 41;
inline constexpr int kTaxDetailRowLength = 138;

// Reads excise code `code` into `row` (74 bytes): 1 found; 0 for a blank code
// (no read) or a missing one (pop-up "exc_code_missing" when `message`).
int excise_code_read(const char* code, char* row, int message);
// The code's rate; 0 for a blank or missing code.
double excise_rate(const char* code);
// The excise of `amount` by the line's group: 0 when exempt is exactly 'Y';
// else R(rate / (100 + rate) x amount) when inclusive (either case) is 'Y',
// otherwise R(rate / 100 x amount), the rate being the code's.
double excise_amount(double amount, const ExciseLine* line, int decimals);
double excise_amount_short(double amount, const ExciseShort* record, int decimals);
// The same from the group's own rate, the exempt flag in either case;
// stored into the group's amount and returned.
double excise_line_amount(ExciseLine* line, double amount, int decimals);
// The excise rate of an order discount for an account excise type (by system
// key OPDISCEXC's item type and the excise matrix); 0 when none applies.
double discount_excise_rate(const char* account_type);
// Adds the discount excise into *tax and adjusts *total (nothing with
// OPSPLITVAT "YES"). `party` holds the account excise type from its seventh
// character.
void discount_excise_split(const ExciseOrder* order, double* total, double* tax, int decimals,
                           const char* party);
// With switch DA0690 on, `second` x quantity, else `first` x quantity.
double unit_value_times(const double* first, const double* second, double quantity);
// Ceiling of value / divisor; 0 for a divisor of 0.
int ceil_div(int divisor, double value);

// Adds into the slot of `code` (the first free slot takes the code; with
// all four slots taken by other codes, slot 1).
void excise_totals_add(ExciseTotal* table, const char* code, double amount_a, double value,
                       double amount_b);
void use_totals_add(UseTotal* table, const char* code, int count);

// "%-4.4s%-10.10s" of the two texts into `out` (15 bytes).
char* tax_report_head_key(char* out, const char* text4, const char* text10);
// Writes the next free detail key of the header into `row` (a 138-byte
// row). Returns 1, or 0 (nothing written) when the header holds line 999
// already: the line number has three digits.
int tax_report_next_key(char* row, const char* text4, const char* text10);
// Writes or rewrites the header row; a row locked elsewhere is retried after
// a short pause. Returns 1 written, else 0.
int tax_report_head_write(double amount, const char* text4, const char* text10, const char* first,
                          const char* second);
// Writes one detail row. Returns 1 written, else 0.
int tax_report_detail_write(const char* text4, const char* text10, const ExciseLine* line,
                            const ExciseShort* excise, const char* first, const char* second,
                            double rate, int decimals);

// The amount in words into `lines` (10 x 101 bytes) in the currency's
// language ("LOC" when the currency is missing).
void amount_in_words(char lines[][101], const char* currency, const char* unused,
                     const char* amount, const char* passed, int currency_handle);

#pragma pack(push, 1)
// A tax form's print record from its excise grid on.
struct TaxFormPrint {
  char grid[3][4][21];
  char words[2][101];
  char texts[6][32];
  char amount_a[21];
  char amount_b[21];
  char use_codes[4][11];
  char use_descs[4][61];
  char use_counts[4][21];
};
#pragma pack(pop)

// Fills the print record; `number_format` is a printf format of one double.
void tax_form_fill(TaxFormPrint* record, const ExciseTotal* excise, const UseTotal* use,
                   double amount_a, double amount_b, const char* number_format, const char* words,
                   const char* unused, const char* const texts[6], const char* currency);

}  // namespace tp

#endif  // TP_MAINTENANCE_EXCISE_H_
