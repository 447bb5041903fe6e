// Bills of exchange ("letters") raised while sales invoices are posted.
//
// cm_sl_letters turns the installment lines of an invoice's order (or the
// default lines the posting engine gave the invoice) into bills: each with
// its number (CMLASTLETT), due date, amount, charges and print row;
// installments below the customer's minimum are skipped and those above the
// payment type's maximum split. The charges are then added to the invoice.
// When the engine writes the invoice's open item, cm_sl_letter_records
// gives every bill an open item of its own ("CP" + the bill number), its
// creation audit row and its cross-reference pair.
#ifndef TP_BILLS_SL_LETTERS_H_
#define TP_BILLS_SL_LETTERS_H_

#include <string>
#include <vector>

#include "bills/payment_terms.h"
#include "foundation/linkedlist.h"

namespace tp {

// The sales-order header offsets the generation reads (1542-byte rows; the
// customer is the order table's "customer" column).
namespace cmorderhead {
inline constexpr int kRowLength = 1542;
inline constexpr int kCustomer = 22;  // 8
inline constexpr int kPayDays = 1097;  // 3 x 4
inline constexpr int kDocCode = 1452;  // 4
inline constexpr int kDocDate = 1459;  // 9
}  // namespace cmorderhead

#pragma pack(push, 1)
// A record of the invoice's VAT list (36 bytes, key the VAT code).
struct CmSlVatRecord {
  char vat_code[4];
  double net_total;
  double net_left;  // not yet given to a bill
  double vat_total;
  double vat_left;
};
static_assert(sizeof(CmSlVatRecord) == 36);
#pragma pack(pop)

// Customer extension columns read by the generation (offsets in the
// customer's extension block; -1 when the column is not in use).
int cm_cust_ext_offset(const char* column);

// Raises the bills of one invoice (see the file comment). `pap_name`
// (at least 16 bytes) receives the run's print table name "pap%d.t".
// `function_code` is the invoice's first batch row (it begins "SI"), or
// "FUNC1"/"FUNC2". Returns the number of bills written; 0 when the
// generation stopped ("cant_continue").
int cm_sl_letters(double total, const char* order_header, const char* order_no,
                  const char* document, const char* invoice_date, char* pap_name, int decimals,
                  const char* terms_code, const char* customer_row, const char* customer_ext,
                  const char* pay_method, const char* currency, double rate, int order_lines,
                  const char* function_code, const char* bank, const CmPayCategory* category,
                  llist* vat_list, const char* raise_date);

// One line of a bill schedule: an installment of an order or a charge line
// of a contract or service charge.
struct CmLetterLine {
  int days = 0;          // payment days of the line
  double percent = 0;    // share of the total
  double amount = 0;     // fixed amount
  bool balance = false;  // the remainder of the total
  std::string paytype;   // payment type code
  std::string status;    // bill status letter
  std::string category;  // due-date category of the line; empty: the run's
};

// What one bill generation works from beyond its arguments: the sales
// ledger's generation (cm_sl_letters) and those of contract and service
// charges differ only in these.
struct CmLetterSource {
  char pap_kind = 'S';             // print table holder: 'S', 'R' contracts, 'B' services
  bool clear_charge_refs = true;   // clear the charge-invoice numbering cells (DA0687)
  std::string work_name;           // charge work table in WORKDD: empty = "ch%06d.t" with the
                                   // bills module only, else this name in every case
  std::string spool_code;          // "CMSPOOL" key suffix
  bool fill_conversion = false;    // fill the shared conversion record for the currency
  std::string conversion_date;     // whose period and year the conversion takes
  PayDays paydays = {};
  std::vector<CmLetterLine> lines;
  std::string due_category;        // due-date category with the bills module
  std::string payment_category;    // the bills' payment category (bills module)
  std::string customer;            // customer of the bills
  std::string reference;           // reference of the bills
  std::string raise_date;          // empty: today
  std::string doc_code, doc_date;  // document code and date (INTPHASE)
  bool job13_by_days = false;      // job "13" for lines of 0 days instead of bills due today
  bool bands_in_base = false;      // amount bands compare the amount converted (newer scheme)
  bool scale_by_rate = false;      // amounts are base amounts: times `rate` (older scheme)
  double rate = 1.0;
  std::string vat_customer;        // customer whose bills the VAT rows walk
  std::string vat_skip_function;   // function code that skips the VAT rows (bills module)
  bool charge_invoice_always = false;  // charges become a charge invoice whatever the function
};

// The generation behind cm_sl_letters and the charge generations: the
// schedule's lines become bills (see cm_sl_letters). Returns the number of
// bills written; 0 when it stopped ("cant_continue").
int cm_letters_generate(const CmLetterSource& source, double total, const char* document,
                        const char* invoice_date, char* pap_name, int decimals,
                        const char* terms_code, const char* customer_row,
                        const char* customer_ext, const char* pay_method, const char* currency,
                        const char* function_code, const char* bank, llist* vat_list);

// Adds the charges of the charge work table `work_handle` (`total` with
// their VAT) to the invoice whose first batch row is `batch_row`: every
// page's totals grow and the charge slots become lines after its last line.
void cm_charge_invoice_lines(int work_handle, double total, const char* batch_row);

// The bill open items of an invoice. `item` is the invoice's own open item
// (slitem.m as the engine builds it, in and out), `item_ext` its extension
// block, `register_block` the VAT register and type ("%-4.4s%-2.2s") with
// the payment category at offset 10, `control` the control record (account
// at offset 11). 0 done, 1 a duplicate open item, 2 a write failure, 3 no
// bill for the invoice.
int cm_sl_letter_records(const char* customer, const char* batch_row, const char* document,
                         const char* currency, double unused, int decimals, char* item,
                         const char* protno, const char* item_ext, const char* register_block,
                         const char* control, const char* unused2, const char* context);
// Writes the cross-reference pair of a bill with `amount`.
int cm_sl_letter_xref_write(const void* bill, const char* cust_doc, const char* type,
                            double amount);
// The same with the invoice's open-item amount on the first row.
int cm_sl_letter_xref_write2(const void* bill, const char* cust_doc, const char* type);

// Copies the first character of up to eight 2-byte cells (stopping at a
// NUL) into `output` and terminates it.
void cm_alt_chars(char* output, const char* cells);

// ---------------------------------------------------------------------------
// Sales orders. The order header and the order lines belong to the order
// entry, whose row layouts this package does not keep: the caller hands
// over the fields the bills need in the records below and stores what the
// routines add or change.

// The fields of a sales-order header that the bills read.
struct CmOrderHeader {
  std::string order_no;
  std::string pay_class;         // the order's payment days in short form (bills module)
  std::string analysis[3];       // analysis codes A, B and C of the order
  std::string doc_code;          // the order's document code
  std::string pay_method;        // the order's payment method (without the bills module)
  char charges_flag = ' ';       // without the bills module: "I" charges included,
                                 // "E" charged apart
};

// A line of a sales order: key "%-10.10s%4d" of order number and line
// number.
struct CmOrderLine {
  std::string order_no;
  int line_no = 0;
  char line_type = ' ';          // "S": a sundry line
  std::string description;       // the text of each of the line's descriptions
  std::string account;           // nominal account
  char flags[3] = {' ', ' ', ' '};
  double quantity = 0;           // every quantity of the line
  double factor = 0;             // every conversion factor of the line
  double price = 0;
  double value = 0;
  double vat = 0;
  double total = 0;              // value and VAT
  char vat_included = ' ';       // "Y": the VAT is part of the line's totals
  std::string price_op;          // operator of the price conversions
  bool changed = false;          // set on each line the routine added or changed
};

// Adds the charges of the charge work table `work_handle` to order
// `order_no` as new lines after its last line in `lines` (the order's
// lines, in and out): each charge slot ("G") becomes a sundry line with its
// description, account and amount, VAT at its VAT code's rate; the VAT
// slot after it ("V") becomes that line's VAT (the VAT included). Nothing
// is added to an order without line 1. Returns the number of lines added.
int cm_charge_order_lines(int work_handle, const char* order_no, int decimals,
                          std::vector<CmOrderLine>* lines);

// The charges the installments of order `order_no` would raise on `total`
// (the amount passes of cm_sl_letters, with the same minimum, maximum and
// split rules, but no bills, print rows or VAT rows), summed into the
// charge work table `work_handle`; when there are any they become order
// lines (cm_charge_order_lines). 1 done; 0 when an installment below the
// minimum with another payment type stopped the walk ("cant_continue").
int cm_charges_walk(double total, const char* order_no, const char* customer_row,
                    const char* customer_ext, int decimals, int work_handle,
                    std::vector<CmOrderLine>* lines);

// cm_charges_walk over a charge work table of its own; `*result` receives
// the sum of every charge and VAT amount it held. The table is dropped
// again. Returns as cm_charges_walk.
int cm_charges_total(double total, const char* order_no, const char* customer_row,
                     const char* customer_ext, int decimals, std::vector<CmOrderLine>* lines,
                     double* result);

// The bill open items of a sales order's document: as cm_sl_letter_records
// without currency conversion (a currency only rounds), type "COP", the
// fields of `header` in place of the invoice's, the NL group number of a
// new run when `item` (the document's own open item, slitem.m, in and out)
// has none, the main row only, and no audit rows or cross-references.
// REQUIRES: the open-item holder (slitem_handle) is open. 0 done, 1 a
// duplicate open item, 2 a write failure, 3 no bill for the document.
int cm_order_letter_records(const char* customer, const CmOrderHeader& header,
                            const char* document, const char* currency, double unused,
                            int decimals, char* item);

// Removes what the bills of one invoice left behind after the invoice was
// refused: its bills with their audit rows, open items, cross-references,
// VAT rows and print rows (the bill numbers stay used).
void cm_sl_letters_undo(const char* customer, const char* document, const char* pap_name);

}  // namespace tp

#endif  // TP_BILLS_SL_LETTERS_H_
