// Payment details of a document and the entry of its own instalment lines,
// for the owner tables that keep such lines (sales orders, contracts,
// service contracts).
//
// Not built yet: only the narrow interface the owner routines of the
// contract and service tables call. pay_details_entry shows nothing and
// accepts nothing; the open, close and delete-all routines serve the
// contract (538, "rbconp.m") and service (1214, "sbcservp.m") owners.
#ifndef TP_BILLS_CMPAYDET_H_
#define TP_BILLS_CMPAYDET_H_

#include <cstdint>

namespace tp {

#pragma pack(push, 1)
// The payment-details record of a document (60 bytes).
struct PayDetails {
  char method[5];       // payment category (bills module) or method
  char terms_class[9];  // terms class
  char sales_type[3];
  double amount;        // the customer's amount, kept with the details
  char pay_days[3][4];  // payment days
  char charge[2];       // "I" or "E"
  char description[21];
};
static_assert(sizeof(PayDetails) == 60);

// One instalment line as the owner routines exchange it (33 bytes).
struct PayTermsLine {
  char line_no[4];  // "%03d"
  char terms[4];
  double apport;    // percentage of the document total
  double amount;    // fixed amount
  char balance_ind[2];
  char payment_type[5];
  char status[2];
};
static_assert(sizeof(PayTermsLine) == 33);
#pragma pack(pop)

// Owner table numbers with instalment lines of their own.
inline constexpr int kOwnerOrders = 268;
inline constexpr int kOwnerContracts = 538;
inline constexpr int kOwnerServices = 1214;

// The payment-details screen of owner `owner` (a table number) for the
// document `owner_key`. Stand-in: nothing is shown or changed; returns 0
// (not accepted).
int pay_details_entry(int owner, const char* owner_key, int owner_exists, PayDetails* details,
                      const char* customer_row, const char* customer_ext,
                      const char* currency, int display_only, int consolidation);

// Opens (update mode) or closes the owner's instalment table.
void pay_terms_open(int owner);
void pay_terms_close(int owner);

// Erases every instalment line of `owner_key`: reads the first line (a
// direct read with a blank line number, then the next line, locked) and
// deletes it, until none is left. A failed delete ends the loop (its status
// stays in the error cell) rather than reading the same line again.
// Returns 0, or -1 when a delete failed.
int pay_terms_delete_all(int owner, const char* owner_key);

}  // namespace tp

#endif  // TP_BILLS_CMPAYDET_H_
