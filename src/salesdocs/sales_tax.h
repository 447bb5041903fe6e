// Sales tax on sales orders (switch DA0418): a tax levied on a taxable
// value that may differ from the selling price. Each stock item may carry a
// tax basis (a letter S, C or W with an optional signed percentage), each
// order a tax type, a sale type and a tax registration, each order line its
// taxable value. Three small side tables keep the registration
// ("ophdaus.m"), the line's taxable value ("opdtaus.m") and the item's basis
// ("stockaus.m"); posted lines leave rows in "opsatax.m" for the sales-tax
// report.
//
// Rows: the order header ("ophead.m", sale type at 817, tax type at 1030),
// the order line ("opdet.m", offsets in sales_tax.cpp), the stock item
// ("stock.m", price at 1586).
#ifndef TP_SALESDOCS_SALES_TAX_H_
#define TP_SALESDOCS_SALES_TAX_H_

namespace tp {

// A parsed tax basis: its letter (' ' for none) and percentage.
struct StaxBasis {
  char letter = ' ';
  int percent = 0;
};

// Replaces the '?' characters of `mask`, from left to right, with the
// successive non-blank characters of `text` (blanks in the text are
// skipped); stops when either runs out. Returns `mask`.
char* stax_mask_fill(char* mask, const char* text);

// -1 when `text` is a valid basis (into `basis`), else 0. A basis that is
// empty or begins with a blank is valid with no letter.
int stax_basis_parse(StaxBasis* basis, const char* text);
int stax_basis_valid(const char* text);
// The basis of line `line`: 0 none (no stock module, no warehouse, no stock
// item or an invalid basis), 1 "S" or blank, 2 "C", 3 "W".
int stax_basis(const char* line, StaxBasis* basis, const char* header);
// The taxable value of `line` for quantity `quantity` (not rounded).
double stax_taxable_value(const char* header, const char* line, double quantity);
// Sets the line's VAT rate, net amount and tax from the entered amount.
void stax_line_calc(double amount, char* line, int decimals, const char* header,
                    double quantity);
// The line's sales tax: the rate of its VAT code of its taxable value for
// quantity 1, rounded.
double stax_line_amount(const char* line, int decimals, const char* header);

// Cached side-table access by key (the row's first field). Modes: 0 read;
// 1 set the cached value; 2 bind the form field `field_no` to it; 3 write
// the row unless it exists; 4 rewrite it (write when missing); 5 erase it.
// Return the cached value (a scratch buffer for the texts).
const char* stax_registration(const char* header, int mode, const char* value, int field_no,
                              const char* field_name);
double stax_line_taxable(const char* line, int mode, double value);
const char* stax_stock_basis(const char* item, int mode, const char* value, int field_no);
// Forgets the cached rows (tests; a new run starts clean).
void stax_reset();

// Binds the tax type, sale type and registration fields of `form` at the
// field numbers after *counter (advanced); their numbers into the outs.
void stax_fields(const char* form, char* header, int* counter, int* tax_field, int* sale_field,
                 int* reg_field);
// -1 when the header's tax fields are valid; else 0 with the field to
// correct in *field.
int stax_check(char* header, int* field, int tax_field, int sale_field, int reg_field);
// Formats the line's tax fields and, with `put`, shows them on `form`.
void stax_line_display(const char* line, int put, int decimals, const char* form);
// Writes the sales-tax report row of a posted line (lines marked "b"/"B"
// leave none) and marks the report pending.
void stax_print_row(const char* document, const char* header, const char* line);
// Sets OPSTAXPRT to "NO" once per run.
void stax_print_pending();

int stax_is_quoted(const char* header);
int stax_is_exempt(const char* header);
int stax_is_inclusive(const char* header);

}  // namespace tp

#endif  // TP_SALESDOCS_SALES_TAX_H_
