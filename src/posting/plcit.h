// The purchase-ledger transaction key and the supplier dated bands of
// plcit.m, which accumulate per supplier and validity band the net amounts,
// VAT and counts of posted invoices by period (1-18), and the payments.
#ifndef TP_POSTING_PLCIT_H_
#define TP_POSTING_PLCIT_H_

namespace tp {

namespace plcit {
inline constexpr int kRowLength = 750;
inline constexpr int kEndDate = 18;    // 10
inline constexpr int kCode = 28;       // 20
inline constexpr int kFlag = 48;       // 1
inline constexpr int kNet = 142;       // + 8n, double
inline constexpr int kVat = 286;       // + 8n, double
inline constexpr int kPaid = 430;      // + 8n, double
inline constexpr int kTotalNet = 582;  // double
inline constexpr int kTotalVat = 590;  // double
inline constexpr int kTotalPaid = 598; // double
inline constexpr int kInvoices = 602;  // + 4n, int
inline constexpr int kPayments = 674;  // + 4n, int
inline constexpr int kMaxPeriod = 18;
inline constexpr int kExpiredDay = 99999999;
}  // namespace plcit

// "%-8.8s%-10.10s" of supplier and item reference, in a buffer that the next
// call overwrites.
const char* pl_tran_key(const char* supplier, const char* item);

// The arithmetic on one band row: mode 0 adds an invoice (net amount - VAT,
// VAT, one invoice) to period `period` and the totals, mode 2 subtracts one,
// mode 1 adds a payment; other modes change nothing. A period outside 1-18
// changes nothing and returns false (the arrays hold 18 periods); true
// otherwise.
bool plcit_accumulate(char* row, double amount, int mode, int period, double vat);

// Adds (mode 0), subtracts (mode 2) an invoice or adds a payment (mode 1) to
// the supplier's global record and, when `supplier_flag` is exactly "Y", to
// the dated band of `date` (the expired record when none covers it; an
// ended band is renewed). Nothing happens unless the flag begins with "Y".
// A period text outside 1-18 is refused with a line in the run log: false,
// nothing changed. False as well when the table cannot be opened or a
// write is refused (the caller's transaction then holds part of the
// change at most: it must not stand). True otherwise.
bool plcit_update(const char* supplier, const char* date, double amount, int mode,
                  const char* period, const char* supplier_flag, double vat);

// Keeps one open handle of plcit.m (PLFILESDD): operation 1 opens it with
// open mode `mode`, 2 closes it, 4 sets it to `mode`; returns the handle.
int plcit_handle(int operation, int mode);

}  // namespace tp

#endif  // TP_POSTING_PLCIT_H_
