#include "bills/cmpaydet.h"

#include "framework/globals.h"
#include "maintenance/contract_terms.h"

namespace tp {

namespace {

using LineRead = int (*)(char, const char*, const char*, int, PayDetails*, PayTermsLine*);
using LineDelete = int (*)(const char*, const PayTermsLine*);

// The line routines of an owner; false for an owner without them here.
bool OwnerRoutines(int owner, LineRead* read, LineDelete* erase) {
  switch (owner) {
    case kOwnerContracts:
      *read = rbconp_line_read;
      *erase = rbconp_line_delete;
      return true;
    case kOwnerServices:
      *read = sbcservp_line_read;
      *erase = sbcservp_line_delete;
      return true;
    default:
      return false;
  }
}

}  // namespace

int pay_details_entry(int, const char*, int, PayDetails*, const char*, const char*, const char*,
                      int, int) {
  return 0;
}

void pay_terms_open(int owner) {
  if (owner == kOwnerContracts) rbconp_handle(1, 1);
  if (owner == kOwnerServices) sbcservp_handle(1, 1);
}

void pay_terms_close(int owner) {
  if (owner == kOwnerContracts) rbconp_handle(2, 0);
  if (owner == kOwnerServices) sbcservp_handle(2, 0);
}

int pay_terms_delete_all(int owner, const char* owner_key) {
  LineRead read;
  LineDelete erase;
  if (!OwnerRoutines(owner, &read, &erase)) return 0;
  PayDetails details;
  PayTermsLine line;
  // The direct read of the blank line number positions before the owner's
  // first line; each next read then meets the first line left.
  read('D', owner_key, "", 0, &details, &line);
  while (read('N', owner_key, "", 1, &details, &line)) {
    if (!erase(owner_key, &line)) return -1;
  }
  return 0;
}

}  // namespace tp
