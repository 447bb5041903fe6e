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

// F2 on the payee or payer number: the supplier browse (payments, with the
// purchase ledger installed) or the customer browse (receipts, with the
// sales ledger installed), listed from `start` in code order ("a/" and "c/"
// start texts and F8 switch the order). Nothing is chosen when the ledger is
// not installed, its table cannot be opened or the user leaves with F1.
PartyChoice cbm_party_browse(bool payments, const std::string& start);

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
