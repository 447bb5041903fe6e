// The nominal transaction group enquiry: every nominal transaction of one
// transaction group (nltran.m, by group number, or by batch reference) on
// paged screens, with the amounts in base, account or transaction currency,
// and printed as a list.
#ifndef TP_NOMINAL_NLGENERAL_H_
#define TP_NOMINAL_NLGENERAL_H_

#include <string>
#include <vector>

namespace tp {

// Key numbers of "nltran.m" the enquiry reads by.
inline constexpr int kNltranGroupKey = 4;
inline constexpr int kNltranBatchKey = 5;

// The transactions of a group: their rows of "nltran.m".
using TranGroup = std::vector<std::vector<char>>;

// Reads the rows of group `group` (10 characters), or, when `batch` is not
// blank, the rows of that batch reference that belong to the group (a blank
// group takes the whole batch).
TranGroup tran_group_read(const char* group, const char* batch);

// The number of pages of `count` rows shown `per_page` at a time (at least
// one page).
int tran_group_pages(int count, int per_page);

// The period as shown: "19" "A", "20" "B", "00" "O", others as they are.
std::string tran_period_text(const std::string& period);

// The enquiry of group `group` (and batch reference `batch`, blank for
// none): "no_trans_for_gr" when the group has no transactions, else the
// paged screens until F1.
void transaction_enquiry(const char* group, const char* batch);

// The paged enquiry over `rows` in amount mode `mode` (0 base, 1 account
// currency, 2 transaction currency).
void group_enquiry(const char* group, const char* batch, const TranGroup& rows, int mode);

// Prints the group on print form "group_print" (spooled report "Transaction
// Group Enquiry"). Returns the spool file's path, "" when it could not be
// opened.
std::string group_print(const char* group, const char* batch, int mode, const TranGroup& rows);

}  // namespace tp

#endif  // TP_NOMINAL_NLGENERAL_H_
