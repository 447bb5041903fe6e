// Installment schedules of documents: the installment lines of sales orders
// (oplttrm.m, with oplttrc.m under the bills module) and the schedule that
// the sales-invoice posting writes for each posted invoice's open item
// (cmilett.m) from the order's installments or the payment category's terms
// lines, each line with its due date.
#ifndef TP_BILLS_INSTALLMENTS_H_
#define TP_BILLS_INSTALLMENTS_H_

#include "bills/bill_records.h"
#include "bills/payment_terms.h"

namespace tp {

#pragma pack(push, 1)
// oplttrm.m: an installment line (26 bytes).
struct CmInstallment {
  char key[14];  // owner document (10) + line number "%03d"
  char terms[4];  // days; rule "D": 32 x months + day
  double apport;  // percentage of the document total
};
static_assert(sizeof(CmInstallment) == 26);

// The extension block of an installment line (17 bytes; oplttrc.m).
struct CmInstallmentExt {
  double amount;
  char balance_ind[2];  // "B": takes what the other lines leave
  char payment_type[5];
  char status[2];
};
static_assert(sizeof(CmInstallmentExt) == 17);
#pragma pack(pop)

// Holders of oplttrm.m and ophead.m (OPFILESDD).
int cm_installment_handle(int op, int value);
int cm_ophead_handle(int op, int value);

// REQUIRES for the line routines: cm_installment_handle is open.

// Reads the line of `key` (13 characters); with the bills module also its
// extension block. 1 found, 0 not.
int cm_installment_read(const char* key, int lock, CmInstallment* row, CmInstallmentExt* ext);
// The next line; 1 while it belongs to document `document` (10 characters).
// With `lock` the found line is read again with lock.
int cm_installment_next(const char* document, int lock, CmInstallment* row,
                        CmInstallmentExt* ext);
// Operation "1" writes, "2" rewrites when the stored line or (bills module)
// its extension values differ, "3" erases the line last read with lock.
int cm_installment_write(const CmInstallment* row, const CmInstallmentExt* ext,
                         const char* operation);
// Erases every line of the document of `key` (its first 10 characters).
// Returns 0 when no line is left.
int cm_installments_erase(char* key);
// 1 when a sales-order header with `key` exists, else 0.
int cm_ophead_exists(const char* key);
// Renames table `table` of directory `directory` to oplttrm.m there,
// replacing the table of that name; the rename's status (0 when done).
int cm_installments_rename(const char* directory, const char* table);

// What the schedule of a posted sales invoice reads of the customer, the
// new open item and the invoice. The posting engine fills it from its rows.
struct CmInvoiceTerms {
  PayDays pay_days;          // the customer's three payment days
  char forbid_code[3];       // the customer's forbidden-date code
  char currency[4];          // the customer's currency; empty: base
  char account[9];           // open item: characters 1-8
  char invoice_ref[11];      // open item: characters 9-18
  char item_date[9];         // open item: its date
  char terms_class[9];       // open item: terms class
  char short_name[4];        // open item: short name
  double total;              // open item: amount in document currency
  double base_total;         // open item: amount in base currency
  char order_type[2];        // invoice: "o", "r" or "b" take the order's lines
  char order_no[11];         // the order whose installments are read
  char sales_type[3];        // invoice: sales type
  char payment_category[5];  // invoice extension: payment category
  double exrate1;            // invoice extension: rates and operators
  double exrate2;
  char exop1[2];
  char exop2[2];
};

// Writes the schedule lines of a posted invoice's open item (cmilett.m):
// from the order's installments when the order type says so, else from the
// payment category's terms lines. `ledger` is "R" for the sales ledger,
// `decimals` those of the document currency. Returns the number of lines
// written. A payment type that does not exist ends the run with
// "payment_type_missing". A missing category is an empty one (no lines).
int cm_sl_invoice_terms(const char* ledger, int decimals, const CmInvoiceTerms& invoice,
                        const char* source);

}  // namespace tp

#endif  // TP_BILLS_INSTALLMENTS_H_
