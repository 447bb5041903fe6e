// Line helpers of cash-book batch entry shared with the posting run: the
// item's currency rate with its operator, the conversion of an item's
// amounts into the base currency by them, and the inter-company check of a
// nominal line with the code its contra line goes to.
#ifndef TP_CASHBOOK_CBE_LINES_H_
#define TP_CASHBOOK_CBE_LINES_H_

#include <string>

namespace tp {

// Item-row fields beside those of cashbook/cbm_state.h (namespace cbmrow).
namespace cberow {
inline constexpr int kRateOp = 1507;  // the operator of the item's rate ("*" or "/") and a NUL
inline constexpr int kIcCodes = 438;  // ten inter-company codes, 17 each (16 and a NUL)
inline constexpr int kIcWidth = 17;
}  // namespace cberow

// Bank-row fields: the payments and the receipts suspense accounts.
namespace cbebank {
inline constexpr int kPaySuspense = 662;  // 16 and a NUL
inline constexpr int kRecSuspense = 680;  // 16 and a NUL
}  // namespace cbebank

// The rate of `currency` into the base currency (BASECURR) at `date`, for
// the currency type CBCURRTYPE: through the conversion record with DA0659,
// else the rate lookup. An empty currency (or the base currency) gives 1 and
// "*". False when no rate is found; *rate and *op are then 1 and "*".
// The rate is rounded to 6 places.
bool cbe_currency_rate(const std::string& currency, const std::string& date, double* rate,
                       char* op);

// The operator of an item row's rate: "*" or "/" ("*" when none is stored).
char cbe_row_rate_op(const char* row);
// The rate of an item row (1 when none is stored).
double cbe_row_rate(const char* row);

// `amount` of the item's currency in the base currency by the item's rate
// and operator, rounded to `decimals`.
double cbe_to_base(double amount, double rate, char op, int decimals = 2);
double cbe_row_to_base(double amount, const char* row, int decimals = 2);

// The code the bank contra lines of the batch go to: with CBSUSPENSE "YES"
// the bank's payments (`payments`) or receipts suspense account when the
// bank row holds one, else the bank's nominal code `bank_code`.
std::string cbe_contra_code(const std::string& bank, const std::string& bank_code, bool payments);

// True when inter-company posting is on for the run: the cash book posts to
// the nominal ledger and NLMULTI is "YES".
bool cbe_interco_active(bool nl_post);

// The company of nominal code `code`: the code (a short code's first target)
// cut to the length of NLCCSTR's first segment.
std::string cbe_company_of(const std::string& code);

// Results of cbe_interco_check.
inline constexpr int kIcSameCompany = 0;   // the line posts in the contra's company
inline constexpr int kIcLinked = 1;        // another company, linked in nlintco.m
inline constexpr int kIcBankCannot = 9999; // the contra's company has no link at all
inline constexpr int kIcNoLink = 2;        // no link between the two companies

// The inter-company check of a line of code `code` whose contra goes to
// `contra`: the line's company (into *company, empty when it is the
// contra's) and whether the pair can post. With `popups` a refusal shows
// "bank_cant_interco" or "cant_interco".
int cbe_interco_check(const std::string& code, const std::string& contra, std::string* company,
                      bool popups);

}  // namespace tp

#endif  // TP_CASHBOOK_CBE_LINES_H_
