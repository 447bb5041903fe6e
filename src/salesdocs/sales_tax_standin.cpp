// Stand-ins of the sales-tax and legal-paper tax calculations until their
// tables are built: no line carries either tax.
#include "salesdocs/sales_tax.h"

namespace tp {

double stax_line_amount(double /*amount*/, const char* /*line*/, int /*decimals*/,
                        const char* /*tax_record*/) {
  return 0;
}

int lp_tax_amounts(const char* /*tax_code*/, double /*first_rate*/, double /*second_rate*/,
                   double* first_tax, double* second_tax, double /*base*/, double /*vat*/,
                   const char* /*inclusive*/, double* /*line_net*/, const char* /*code1*/,
                   const char* /*code2*/, double /*amount*/, double* previous_amount,
                   char* /*previous_code1*/, char* /*previous_code2*/, double* previous_value,
                   int /*decimals*/) {
  if (first_tax != nullptr) *first_tax = 0;
  if (second_tax != nullptr) *second_tax = 0;
  if (previous_amount != nullptr) *previous_amount = 0;
  if (previous_value != nullptr) *previous_value = 0;
  return -1;
}

}  // namespace tp
