// Payment details of a document and the entry of its own instalment lines,
// for the owner tables that keep such lines (sales orders, contracts,
// service contracts).
//
// The owner tables are the sales-order instalments (268, "oplttrm.m"), the
// contract terms (538, "rbconp.m") and the service-contract terms (1214,
// "sbcservp.m"); any other table number does nothing.
#ifndef TP_BILLS_CMPAYDET_H_
#define TP_BILLS_CMPAYDET_H_

#include <cstdint>

namespace tp {

#pragma pack(push, 1)
// The payment-details record of a document (60 bytes).
struct PayDetails {
  char method[5];       // payment category (bills module) or method
  char terms_class[9];  // terms class
  char sales_type[3];
  double amount;        // the customer's amount, kept with the details
  char pay_days[3][4];  // payment days
  char charge[2];       // "I" or "E"
  char description[21];
};
static_assert(sizeof(PayDetails) == 60);

// One instalment line as the owner routines exchange it (33 bytes).
struct PayTermsLine {
  char line_no[4];  // "%03d"
  char terms[4];
  double apport;    // percentage of the document total
  double amount;    // fixed amount
  char balance_ind[2];
  char payment_type[5];
  char status[2];
};
static_assert(sizeof(PayTermsLine) == 33);
#pragma pack(pop)

// Owner table numbers with instalment lines of their own.
inline constexpr int kOwnerOrders = 268;
inline constexpr int kOwnerContracts = 538;
inline constexpr int kOwnerServices = 1214;

// The payment-details screen of owner `owner` (a table number) for the
// document `owner_key`: the header (category or method, terms class, sales
// type) is entered with F2 (browse of categories), F4 (browse of terms
// sets), F6 (the customer's defaults) and F9; a change of terms replaces the
// lines with the terms set's before the terms entry. -1 when accepted with
// F9 (lines stored), else 0 (record and lines as they were). With
// `display_only` the details and lines are only shown (F1 leave, F3 first
// page, F6 next page).
int pay_details_entry(int owner, const char* owner_key, int owner_exists, PayDetails* details,
                      const char* customer_row, const char* customer_ext,
                      const char* currency, int display_only, int consolidation);

// Fills `details` with the customer's defaults: with `take_codes` the
// method (the extension's payment category with the bills module, else the
// customer's payment method), terms class and sales type; always the
// payment days, the charge flag (without the bills module under CMCHARGE)
// and the description of the terms set's first line. `customer_row` is a
// slcust.m row, `customer_ext` its extension block (may be null).
void pay_terms_key(PayDetails* details, const char* customer_row, const char* customer_ext,
                   int take_codes);
// Replaces the owner's lines with the lines of the record's terms set. With
// `description_flag` the record's description is taken from the lines.
void pay_terms_default(int owner, const char* owner_key, PayDetails* details,
                       const char* currency, const void* currency_context,
                       int description_flag);
// -1 when the header of `details` is valid; else 0 with the field to go
// back to in `*field` (after the pop-up naming the fault).
int pay_terms_valid(const PayDetails* details, int* field, char* category_row,
                    char* method_row);
// True when the owner has a first line.
int pay_terms_any(int owner, const char* owner_key, const PayDetails* details);
// -1 when CMCHARGE is "YES".
int cm_charges_in_use();

// One row of a page of the terms entry as the user typed it.
struct PayTermsEntryRow {
  char terms[4];  // days (blank: none); rule "D": unused
  char month[3];  // rule "D"
  char day[3];    // rule "D"
  double apport;
  double amount;
  char balance_ind[2];
  char payment_type[5];
  char status[2];
  bool blank() const;
};
// Checks the rows of one page of the terms entry under rule `rule`, with
// the bills module when `module` is set; accepted rows are stored into
// `lines` (terms of rule "D": 32 x months + day). 0 when valid, else the
// message id of the first fault with the row in `*row` (from 0).
const char* pay_terms_check_page(const PayTermsEntryRow* rows, int count, const char* rule,
                                 bool module, PayTermsLine* lines, int* row);
// Checks the whole list of lines on acceptance: the number of lines with
// terms against `expected`, one balance line at most, percentages totalling
// 100 (unless a balance line exists, more than one fixed amount is given
// or no percentage is). 0 when valid, else the message id; `total_text`
// (at least 24 bytes) receives the percentage total for "total_apport".
const char* pay_terms_check_list(const PayTermsLine* lines, int count, bool module,
                                 int expected, char* total_text);

// Shows page `page` (from 1) of the owner's lines on the form; -1 when every
// row of the page holds a line.
int pay_terms_show(int owner, const char* owner_key, const PayDetails* details, int page);
// The terms entry over the owner's lines (F1 leave, F3 first page, F6 next
// page, F9 accept): each page is checked, and on F9 the whole list; the
// accepted lines replace the owner's. -1 when stored, 0 when left with F1.
int GetPaymentTerms(int owner, const char* owner_key, const PayDetails* details, const char* rule,
                    int consolidation, int expected);
// One run of the terms entry over the lines loaded by GetPaymentTerms from
// line `*offset` (0-based; moved by F3 and F6). -1 on an accepted F9, 0 on
// F1.
int InputPaymentTerms(int* offset, const char* rule, int consolidation, int expected);

// Opens (update mode) or closes the owner's instalment table.
void pay_terms_open(int owner);
void pay_terms_close(int owner);

// Erases every instalment line of `owner_key`: reads the first line (a
// direct read with a blank line number, then the next line, locked) and
// deletes it, until none is left. A failed delete ends the loop (its status
// stays in the error cell) rather than reading the same line again.
// Returns 0, or -1 when a delete failed.
int pay_terms_delete_all(int owner, const char* owner_key);

}  // namespace tp

#endif  // TP_BILLS_CMPAYDET_H_
