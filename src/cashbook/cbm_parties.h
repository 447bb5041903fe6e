// The payees and payers of the cash-book module: the supplier and customer
// browses and the name and address of a party on file.
#ifndef TP_CASHBOOK_CBM_PARTIES_H_
#define TP_CASHBOOK_CBM_PARTIES_H_

#include <string>

namespace tp {

// The party chosen in a browse.
struct PartyChoice {
  bool chosen = false;
  std::string code;
  std::string name;
};

// The browses of suppliers (plsupp.m) and customers (slcust.m). Until the
// party browses are built they answer "nothing chosen".
PartyChoice supplier_browse();
PartyChoice customer_browse();

// The name and four address lines of supplier (payments) or customer
// (receipts) `code`, when the ledger is installed and holds it.
struct PartyDetails {
  bool found = false;
  std::string name;
  std::string address[4];
};
PartyDetails party_details(bool payments, const std::string& code);

}  // namespace tp

#endif  // TP_CASHBOOK_CBM_PARTIES_H_
