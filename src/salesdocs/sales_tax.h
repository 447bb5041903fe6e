// Sales tax and legal-paper taxes of document lines.
#ifndef TP_SALESDOCS_SALES_TAX_H_
#define TP_SALESDOCS_SALES_TAX_H_

namespace tp {

// Replaces the '?' characters of `mask`, from left to right, with the
// successive non-blank characters of `text` (blanks in the text are
// skipped); stops when either runs out. Returns `mask`.
char* stax_mask_fill(char* mask, const char* text);

// The sales tax of order line `line` on `amount`, rounded to `decimals`.
// Stand-in until the sales-tax tables are built: no line carries sales tax
// (0).
double stax_line_amount(double amount, const char* line, int decimals, const char* tax_record);

// Legal-paper taxes of one line. Stand-in until the legal-paper tax rules
// are built: no fiscal tax applies (both taxes and the previous-line values
// are set to 0, the line net is left alone). Returns -1.
int lp_tax_amounts(const char* tax_code, double first_rate, double second_rate,
                   double* first_tax, double* second_tax, double base, double vat,
                   const char* inclusive, double* line_net, const char* code1,
                   const char* code2, double amount, double* previous_amount,
                   char* previous_code1, char* previous_code2, double* previous_value,
                   int decimals);

}  // namespace tp

#endif  // TP_SALESDOCS_SALES_TAX_H_
