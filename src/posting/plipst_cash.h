// Returned advance cash in purchase-invoice posting: when an advance
// allocated to an invoice is larger than the invoice, the excess can be
// returned by the supplier. The cash-return dialog asks for the cash
// reference and the bank; the returned cash becomes a closed open item, a
// cash-book line and nominal lines on the bank's account.
#ifndef TP_POSTING_PLIPST_CASH_H_
#define TP_POSTING_PLIPST_CASH_H_

#include <cstdio>
#include <string>

namespace tp {

// What the cash-return dialog settles.
struct PlipstCashReturn {
  std::string cash_ref;      // the returned-cash item's reference
  std::string bank;          // the purchase-ledger bank code
  std::string nl_account;    // the bank's nominal account
  std::string cb_bank;       // the cash-book bank ("CBBANK" and the code's value)
  std::string bank_currency;  // the cash-book bank's currency (the base currency when blank)
};

// Checks a cash return for `supplier`: "" when it may be made (the
// accounts filled into `r`), else the message id that refuses it:
// "invalid_open_item" (empty reference, or an open item of the supplier
// with it exists, through `items`), "bank_not_found" (not in "plbank.m"),
// with the cash book in use "cbfile_not_found", "cbbank_not_found",
// "cb_acc_not_found", and "bank_not_in_SD" when "PLNLBANK" and the bank
// code is no system key.
std::string plipst_cash_return_check(int items, const std::string& supplier, bool cash_book,
                                     PlipstCashReturn* r);

// The dialog (form "cash_return"): repeats until F9 with an accepted return
// (true) or F1 (false). F2 on the bank browses the banks.
bool plipst_cash_return_dialog(int items, const std::string& supplier, bool cash_book,
                               PlipstCashReturn* r);

// The presenting bank of the bills an invoice raises (form
// "enter_bank_code"): shows the invoice, our reference, the supplier and its
// name; the bank code starts from system key PLBANK (or `*bank_code` when
// set) and, in mode "B", the answer to "all_invoices" (the form's default)
// is asked too. F2 browses the banks; F9 takes a bank that exists
// ("bank_not_found" otherwise); the dialog repeats until then. True while
// the answer to "all_invoices" is "n" (ask again for the next invoice).
bool plipst_bank_code_dialog(const std::string& mode, const std::string& invoice,
                             const std::string& our_ref, const std::string& supplier,
                             const std::string& supplier_name, std::string* bank_code);

// One cash-book line of returned cash (190 characters and "\n").
struct PlipstCbLine {
  std::string cb_bank, year_period, cash_ref, posting_date, account, group;
  std::string anal[3];
  double base = 0, trans = 0;  // the returned-cash item's amounts
};
void plipst_cb_line(FILE* file, const PlipstCbLine& line);

}  // namespace tp

#endif  // TP_POSTING_PLIPST_CASH_H_
