// The nominal transaction group enquiry: every nominal transaction of one
// transaction group (nltran.m, by group number, or by batch reference) on
// paged screens, with the amounts in base, account or transaction currency,
// and printed as a list.
#ifndef TP_NOMINAL_NLGENERAL_H_
#define TP_NOMINAL_NLGENERAL_H_

#include <string>
#include <utility>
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
// paged screens until F1. Under DA0583 the user chooses a line of the page
// and F8 and F9 show the text and dispute notes of a journal transaction.
void transaction_enquiry(const char* group, const char* batch);

// The paged enquiry over `rows` in amount mode `mode` (0 base, 1 account
// currency, 2 transaction currency).
void group_enquiry(const char* group, const char* batch, const TranGroup& rows, int mode);

// Prints the group on print form "group_print" (spooled report "Transaction
// Group Enquiry"). Returns the spool file's path, "" when it could not be
// opened.
std::string group_print(const char* group, const char* batch, int mode, const TranGroup& rows);

// The fields of one transaction as the enquiry shows and prints them: pairs
// of screen field name and text, every field of a page line ("posting_code"
// .. "batch_reference", the code's segments "element1" to "element5", the
// second code as "nl_contra", the rate kind as "revalue_status", the rate
// operator as "operator"), texts trimmed, the amount in mode `mode` (0 base,
// 1 account currency, 2 transaction currency) in "debit" or "credit" and
// the other amounts "%20.3f", the rate "%7.3f"; amounts blank where
// tran_secured. A row shorter than a transaction row gives every field
// blank.
using TranFieldList = std::vector<std::pair<std::string, std::string>>;
TranFieldList tran_group_fields(const std::vector<char>& row, int mode);

// The key of the note of a journal transaction (46 characters): "NL001",
// the journal number (the row's reference) and the transaction number.
std::string tran_note_key(const std::vector<char>& row);

// True when the amounts of the transaction are to be blanked: with system
// key SECURITY "YES", when the user's access code check refuses, or when the
// NL security of the account's security code allows no enquiry (0 or 3).
bool tran_secured(const std::vector<char>& row);

// The text note (form "text_entry", five lines) and the dispute note (form
// "dispute_entry": reason of narrative type "065", date, time, comments) of
// general-text key `key`, read by key `key_index`. Mode 1 creates or amends
// (F9 saves, F5 clears the note, F1 leaves), any other mode only shows it.
// True when the note was saved or cleared. Both notes share the row of
// their key: clearing one keeps the other, and the row goes when both are
// empty.
bool text_entry(const char* key, int key_index, int mode);
bool dispute_entry(const char* key, int key_index, int mode);

}  // namespace tp

#endif  // TP_NOMINAL_NLGENERAL_H_
