// Charge invoices raised for bills: when the charges of a run's bills are
// invoiced apart from the invoice they belong to, a sales invoice for them
// is written into the sales-invoice batch (numbered from OPLASTINV, or from
// a numbered reference range under DA0687), printed, posted at once by a
// nested run of the sales-invoice posting engine, and its open item then
// loses the charges that the bills already carried.
#ifndef TP_BILLS_CHARGE_INVOICE_H_
#define TP_BILLS_CHARGE_INVOICE_H_

namespace tp {

// Raises the charge invoice from the charge work table in `*work_handle`
// (rows of every payment type, or only the row of `filter` when it is not
// blank) for customer `account` at `invoice_date`, `amount` being the
// charges with their VAT; `order_ref`, `ext_text` and `header_text` go onto
// its open item. The nested posting closes every table: the system-key
// table, the bill audit table, the bills table and the open-item table are
// opened again, and `*work_handle` is set to -1 (the work table's handle is
// gone). Returns the status of the last holder opened, or after
// "no_invoice_created" that of closing slinv.m.
int cm_charge_invoice(int* work_handle, const char* account, const char* invoice_date,
                      const char* ext_text, double amount, const char* order_ref,
                      const char* filter, const char* header_text);

// -1 when the numbered range of the OPLASTINV range code for ledger type
// "SOP" can supply the references wanted at the date (the numbering cells
// of the charge invoice), else 0.
int cm_charge_refno_check();

// Prints one page of a charge invoice (a slinv.m row) with its header on
// the sales-invoice report.
void cm_charge_invoice_print(const char* page);

// The numbering cells shared with the bill generation: cleared at the start
// of each generation under DA0687.
void cm_charge_refno_clear();

}  // namespace tp

#endif  // TP_BILLS_CHARGE_INVOICE_H_
