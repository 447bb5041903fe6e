// Bills of invoices raised for contract charges and service charges.
//
// Such an invoice carries its payment schedule in the charge lines of its
// charge (rbacchp.m for contracts, sbacchgp.m for services) instead of
// installment lines of its own. cm_rb_letters and cm_sb_letters raise its
// bills from those lines the way cm_sl_letters does from an order's
// installments, with these differences: payment days from the customer
// row, the due-date category from the line (else the customer's), bills
// of lines with 0 days printed in job "13", the amounts of the lines taken
// as base amounts, and the charges always raised as a charge invoice.
// The unit also holds the bill batch table's holder and readers.
#ifndef TP_BILLS_CONTRACT_BILLS_H_
#define TP_BILLS_CONTRACT_BILLS_H_

#include "foundation/linkedlist.h"

namespace tp {

#pragma pack(push, 1)
// The part of a charge line after its key (69 bytes).
struct CmChargeLineTail {
  char terms_code[5];     // payment category (bills module) or payment method
  char text_9[9];         // copied into the invoice by the posting engine
  char text_26[26];       // likewise
  char pay_days[4];       // payment days of the line, as text
  double percentage;      // share of the invoice amount
  double amount;          // fixed amount
  char balance_ind[2];    // "B": the remainder of the invoice
  char payment_type[5];   // cmpaytyp.m code
  char status[2];         // status letter of the line's bills
};
static_assert(sizeof(CmChargeLineTail) == 69);

// A contract charge line of rbacchp.m (151 bytes): "%-78.78s%-3.3s".
struct CmRbChargeLine {
  char key[81];
  char terminator;
  CmChargeLineTail line;
};
static_assert(sizeof(CmRbChargeLine) == 151);

// A service charge line of sbacchgp.m (177 bytes): "%-104.104s%-3.3s".
struct CmSbChargeLine {
  char key[107];
  char terminator;
  CmChargeLineTail line;
};
static_assert(sizeof(CmSbChargeLine) == 177);
#pragma pack(pop)

// The contract header rbconth.m (433 bytes): customer at 88, date (a day
// number, 0 = none) at 106.
inline constexpr int kRbContractLength = 433;
inline constexpr int kRbContractCustomer = 88;
inline constexpr int kRbContractDate = 106;

// Holders of the charge line tables: op 1 opens with open mode `mode`,
// 2 closes, 3 returns the handle, 4 sets it.
int cm_rbacchp_handle(int op, int mode);
int cm_sbacchgp_handle(int op, int mode);

// Reads the next row into `row` (151 bytes): 1 when its first 78
// characters equal `charge_key`, else 0. At the end of the table the
// position goes back to the start and the status -4 stays.
int cm_rbacchp_read(const char* charge_key, int lock, CmRbChargeLine* row);
// The previous row: 1 when its first 78 characters equal `charge_key`. At
// the start of the table the position goes to the end and -4 stays.
int cm_rbacchp_prev(const char* charge_key, int lock, CmRbChargeLine* row);
// The same on service charge lines (104 characters, 177 bytes).
int cm_sbacchgp_read(const char* charge_key, int lock, CmSbChargeLine* row);
int cm_sbacchgp_prev(const char* charge_key, int lock, CmSbChargeLine* row);

// Raises the bills of an invoice of `amount` for contract charge
// `charge_key`, with the arguments of cm_sl_letters where they agree:
// `pay_method` is the payment method row (code first; without the bills
// module), `currency` and `rate` the invoice's currency and rate (currency
// units per base unit), `function_code` "FUNC" suppresses the per-bill VAT
// rows, `category` the payment category code (bills module). `pap_name`
// (at least 16 bytes) receives the print table name. Returns the number of
// bills written; 0 when the generation stopped.
int cm_rb_letters(double amount, const char* charge_key, const char* document,
                  const char* invoice_date, char* pap_name, int decimals, const char* terms_code,
                  const char* customer_row, const char* customer_ext, const char* pay_method,
                  const char* currency, double rate, const char* reserved,
                  const char* function_code, const char* bank, const char* category,
                  llist* vat_list);
// The same for service charge `charge_key`; `date` (a day number, 0 =
// none) is the document date of the bills.
int cm_sb_letters(double amount, const char* charge_key, const char* document,
                  const char* invoice_date, char* pap_name, int decimals, const char* terms_code,
                  const char* customer_row, const char* customer_ext, const char* pay_method,
                  const char* currency, double rate, const char* reserved,
                  const char* function_code, const char* bank, const char* category,
                  llist* vat_list, int date);

// ---------------------------------------------------------------------------
// The bill batch table: cmbat.m in CMFILESDD with the bills module, else
// slrem.m in the sales ledger's directory. Its rows are 94 bytes with the
// batch number first; a row may be read whole or as its first 34 bytes
// (the batch's header: number, bank, date, status and total).

inline constexpr int kCmRemitShort = 34;
inline constexpr int kCmRemitLong = 94;

// Holder of the bill batch table: op 1 opens it with open mode `mode` (the
// error cell holds the status of a failed open), 2 closes, 3 returns the
// handle (-1 while closed), 4 sets it.
int cm_remit_handle(int op, int mode);
// The batch row of `key`, 34 or 94 bytes into `row`. 1 found, 0 not.
// REQUIRES: the holder is open.
int cm_remit_read34(const char* key, int lock, char* row);
int cm_remit_read94(const char* key, int lock, char* row);
// The next batch row. 1 read; 0 at the end, when the table is positioned at
// its start again and the status -4 stays in the error cell.
int cm_remit_next34(int lock, char* row);
int cm_remit_next94(int lock, char* row);
// Positions the table at `key`: 1 when the row exists.
int cm_remit_position(const char* key);

}  // namespace tp

#endif  // TP_BILLS_CONTRACT_BILLS_H_
