// Bill charges: a payment type's charge code names up to ten charge lines
// (a percentage of the bill amount or a fixed value, each to its own nominal
// account and VAT code). While a run raises bills each bill's charges and
// their VAT are computed here and summed per payment type (or per charge
// code) in the run's charge work table, from which the charge invoices are
// raised.
#ifndef TP_BILLS_BILL_CHARGES_H_
#define TP_BILLS_BILL_CHARGES_H_

#include "bills/payment_terms.h"
#include "foundation/linkedlist.h"

namespace tp {

#pragma pack(push, 1)
// cmcharge.m: a charge code (564 bytes).
struct CmChargeRow {
  char code[3];
  char description[21];
  char line_desc[10][21];
  char account[10][17];
  char kind[10][2];  // blank: unused; "V"/"v": fixed value; else percentage
  double value[10];
  char cumulate[10][2];  // "n"/"N": percentage of the bill amount alone
  char vat_code[10][4];
};
static_assert(sizeof(CmChargeRow) == 564);

// A row of the charge work table (1265 bytes): twenty slots of charges
// ("G") and the VAT on the charge before them ("V").
struct CmChargeWork {
  char key[5];
  char account[20][17];
  char description[20][32];
  double amount[20];
  char kind[20][2];
  char vat_code[20][4];
};
static_assert(sizeof(CmChargeWork) == 1265);

// A record of the charge VAT list (30 bytes): ten blanks and the VAT code
// until the bill generation re-keys it per bill.
struct CmChargeVat {
  char key[14];
  double base;
  double vat;
};
static_assert(sizeof(CmChargeVat) == 30);
#pragma pack(pop)

// Holder of cmcharge.m (CMFILESDD): 1 open, 2 close, 3 get, 4 set.
int cm_charge_handle(int op, int value);
// Reads charge code `code`. REQUIRES: the holder is open. 1 found, 0 not.
int cm_charge_read(const char* code, int lock, CmChargeRow* row);
// Browse over the charge codes of `handle` from `code`; F9 copies the
// chosen code (3 bytes) back and gives 1.
int cm_charge_browse(int handle, char* code);

// Charges plus VAT of one bill of `amount` under charge row `charge`, added
// slot by slot into `work` (cevat.m through `vat_handle`, descriptions of
// the VAT accounts from nlmast.m through `nl_handle`, -1 when it is not
// open). With `vat_list` (a created list of CmChargeVat) each charge and its
// VAT are added under the VAT code.
double cm_charge_lines(double amount, int decimals, const CmChargeRow* charge, int vat_handle,
                       CmChargeWork* work, int nl_handle, int no_desc, llist* vat_list,
                       const char* currency);

// The charges of payment type `paytype` on a bill of `amount`, summed into
// the type's row of the charge work table `work_handle`; `*total` grows by
// the charges plus VAT.
void cm_charges_for_paytype(double amount, const CmPayType* paytype, int work_handle,
                            int decimals, double* total, llist* vat_list, const char* currency);

// The same for charge code `code` (work row keyed by its first two
// characters), without VAT list; returns the charges plus VAT.
double cm_charges_for_code(double amount, int decimals, const char* code, int work_handle,
                           const char* currency);

}  // namespace tp

#endif  // TP_BILLS_BILL_CHARGES_H_
