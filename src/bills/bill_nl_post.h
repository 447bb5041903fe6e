// Postings of bill events (accepted, presented, discounted, honoured, ...)
// to the nominal ledger.
//
// The caller names a debit and a credit account and the amounts of each
// event; cm_nl_pair_add gathers them in a keyed list, summed per event,
// currency, reference and account, the credit entry with the amounts
// negated, so the lines of every event sum to zero. cm_nl_post then writes
// the list as one nominal posting file and posts it at once.
#ifndef TP_BILLS_BILL_NL_POST_H_
#define TP_BILLS_BILL_NL_POST_H_

#include <cstdio>

#include "foundation/linkedlist.h"

namespace tp {

#pragma pack(push, 1)
// A record of the posting list (47 bytes); its first 30 bytes are the key
// "%1.1s%-3.3s%-10.10s%-16.16s".
struct CmNlRecord {
  char event;          // the bill status letter of the event
  char currency[3];
  char reference[10];  // reference of the posting line
  char account[16];    // nominal account
  char terminator;
  double base;         // base amount
  double amount;       // currency amount
};
static_assert(sizeof(CmNlRecord) == 47);
#pragma pack(pop)

// Initialises and creates the posting list.
void cm_nl_list_create(llist* list);

// Adds `base` and `amount` to the entry of `debit` and the negated amounts
// to the entry of `credit`, each under `event`, `currency` and `reference`.
void cm_nl_pair_add(llist* list, char event, const char* reference, const char* debit,
                    const char* credit, double base, const char* currency, double amount);

// Writes the posting file of the list ("sl%06d.t" for ledger "R", the sales
// ledger, else "pl%06d.t", in the work directory) and posts it. `group` is
// the nominal posting group number, `date` the posting date (blank: today).
// 0 when posted, or when the list is empty (nothing is written or posted).
// -1 when the file cannot be created (the status cell is set to -1 and
// nothing is posted) or the posting routine refuses or fails it: the
// caller must then abort its transaction (see nl_post_file).
[[nodiscard]] int cm_nl_post(const char* ledger, llist* list, const char* group, const char* date);

// With `first` set positions before the first record; then reads the next
// record in key order into `record` (cleared first). -1 when one was read.
int cm_nl_list_next(int first, llist* list, CmNlRecord* record);

// Fills the currency data of one record and writes its lines (the header
// first when `first` is set).
void cm_nl_line(const char* ledger, int first, FILE* file, const CmNlRecord* record,
                const char* group, const char* date);

// Writes the header line (when `first` is set) and the detail line of one
// account, with the " EMU" line under DA0659.
void cm_nl_write_line(const char* ledger, int first, FILE* file, const char* date,
                      const char* group, char event, const char* currency,
                      const char* reference, const char* account, double base,
                      const char* description, double amount);

// -1 when presenting a bill of payment type `paytype` closes it: the type's
// close field is "y", or it is blank (or the type is missing) and system key
// CMCLOSE reads "PRESENTED"; else 0.
int cm_close_on_present(const char* paytype);

}  // namespace tp

#endif  // TP_BILLS_BILL_NL_POST_H_
