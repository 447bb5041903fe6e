// The credit check of a customer at sales-invoice posting: the customer's
// open items against the credit limit, and overdue items. It only reports:
// a posting is never stopped or undone by it.
#ifndef TP_POSTING_SL_CREDIT_CHECK_H_
#define TP_POSTING_SL_CREDIT_CHECK_H_

#include <map>
#include <string>
#include <vector>

#include "foundation/currency.h"

namespace tp {

// Customer fields (slcust.m, 1807-byte rows) that the credit check, the
// customer turnover and the bills decision of invoice posting use.
namespace slcustpost {
inline constexpr int kRowLength = 1807;
inline constexpr int kCustomer = 0;        // 10
inline constexpr int kCreditRef = 642;     // 2: the credit reference (category)
inline constexpr int kCurrency = 652;      // 4
inline constexpr int kInvoiceCust = 680;   // 10: the invoice customer
inline constexpr int kLastInvoice = 710;   // 10: date of the last invoice
inline constexpr int kControlGroup = 790;  // 4: control-account group
inline constexpr int kAccountKind = 807;   // 2: "O" open item
inline constexpr int kCreditLimit = 809;   // double: -2 never, -1 always, 0 none
inline constexpr int kTurnover1 = 817;     // double
inline constexpr int kTurnover2 = 825;     // double
inline constexpr int kOutstandingOrders = 833;  // double
inline constexpr int kBillThreshold = 841;      // double
inline constexpr int kInstalmentFlag = 874;     // 1: "Y" instalments, "N" bills
inline constexpr int kPayMethod = 1164;    // 2: default payment method
inline constexpr int kSalesType = 1176;    // 2: default sales type
inline constexpr int kPayType = 1345;      // 2: the customer's payment type ("n", "c", "d", "y")
inline constexpr int kAdvanceBalance = 1700;  // double: advance receipts (switch DA0688)
}  // namespace slcustpost

// Results of a credit check.
inline constexpr int kCreditWithin = 0;
inline constexpr int kCreditOverLimit = 1;
inline constexpr int kCreditBadDebtor = 2;
inline constexpr int kCreditAlways = -1;
inline constexpr int kCreditNoCustomer = 99;

// The open items of the customers a posting run checks: each customer's
// items read from the ledger once, at the first check of the customer, and
// then kept up to date with the items the run writes, so that a document's
// check does not read the customer's whole ledger again. What a check adds
// up is kept too and only the items added since are added to it, in the
// ledger's key order, so the totals are the ones a full read would give.
// It serves one run inside one transaction, or the runs a caller makes one
// after the other while nothing else posts (slipst_keep_credit_items):
// whoever changes the customer's items other than through Written forgets
// the customer first.
class SlCreditItems {
 public:
  // What a check reads of one open item.
  struct Item {
    char key[19] = {};  // customer (8) and item (10), blank-padded: the ledger's order
    char ref[11] = {};  // the item number
    bool inv = false, crn = false, cop = false;  // item type "INV", "CRN", "COP"
    char open_ind = ' ';
    double base = 0, amount = 0, base_open = 0, open = 0;
    int invoice_day = 0, due_day = 0;  // day numbers of the invoice and due dates
  };
  // The conditions a check adds the items up under; a check under others
  // adds them up again from the first item.
  struct Terms {
    std::string pay_type;
    bool da0417 = false;
    bool from_invoice = false;
    int cutoff = 0;
    bool operator==(const Terms& o) const {
      return pay_type == o.pay_type && da0417 == o.da0417 && from_invoice == o.from_invoice &&
             cutoff == o.cutoff;
    }
  };
  // The engine's own check: the outstanding in base currency and whether an
  // item is overdue.
  struct OwnSum {
    bool valid = false;
    Terms terms;
    size_t done = 0;
    double total = 0;
    bool bad = false;
  };
  // The general check: outstanding, open credit notes and overdue balances,
  // whether an item is overdue and the oldest overdue item.
  struct GeneralSum {
    bool valid = false;
    Terms terms;
    size_t done = 0;
    double total = 0, credits = 0, overdue = 0;
    bool bad = false;
    int oldest_day = 0;
    std::string oldest_item;
  };
  struct Customer {
    std::vector<Item> items;  // in key order
    bool printable = true;    // every key printable: the ledger orders them as their bytes
    OwnSum own;
    GeneralSum general;
  };

  // The customer's items (code of at most 8), read when not known yet.
  Customer& Of(const std::string& customer);
  // An item row (slitem.m) the run wrote, kept in its place among the
  // customer's items when the customer is known. One that sorts after them
  // all is added to the kept sums; before any, the sums are added up again
  // from the first item (in memory). A key the ledger may order otherwise
  // than its bytes (a character outside the printable ones) makes the
  // customer be forgotten and read again at its next check.
  void Written(const char* row);
  void Forget(const std::string& customer) { customers_.erase(customer); }
  void Clear() {
    customers_.clear();
    ForgetSettings();
  }
  // The check's settings: the days before an item is overdue (SLCREDDAYS),
  // whether an item's age counts from its invoice date (SLCRCHECK "I"), and
  // whether outstanding orders count (OPOUTORD "YES").
  struct Settings {
    int days = 0;
    bool from_invoice = false;
    bool orders = false;
  };
  // The settings as the keys hold them, read at the first check after
  // Clear and kept until the next (nothing a posting run does writes them).
  const Settings& settings();
  // Reads the settings again at the next check.
  void ForgetSettings() { settings_read_ = false; }
  // How many times a customer's items were read from the ledger.
  int reads() const { return reads_; }

  // An item as a check reads it from its row.
  static Item FromRow(const char* row);

 private:
  std::map<std::string, Customer> customers_;
  int reads_ = 0;
  bool settings_read_ = false;
  Settings settings_;
};

// The engine's own check of `customer_row` (as the posting read it): its
// open items through the shared slitem.m handle (slitem_handle), the
// outstanding orders under OPOUTORD "YES" converted with `conv` (switch
// DA0659) or divided by `rate`. `outstanding` receives the total.
// With `items` the open items come from there instead of the ledger.
int sl_credit_check_own(const char* customer_row, double rate, const cur_conv* conv,
                        double* outstanding, SlCreditItems* items = nullptr);

// The general check: customer `customer` (a statement customer under
// OPSTATORD "YES" when given), `extra` added to the outstanding total,
// `deduct` taken off the outstanding orders. 99 when the customer is
// missing. With `items` the open items come from there instead of the
// ledger, except under switch DA0799 (an item's amount at risk comes from
// its bills, which the run may change).
int sl_credit_check(const char* customer, const char* statement_customer, double extra,
                    double* outstanding, double deduct, SlCreditItems* items = nullptr);

}  // namespace tp

#endif  // TP_POSTING_SL_CREDIT_CHECK_H_
