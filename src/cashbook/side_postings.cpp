#include "cashbook/side_postings.h"

namespace tp {

const char* vl_post_returned_cash(const char*, const char*, const char*, const char*, double,
                                  const char*, const char*, const char*, const char*) {
  return nullptr;
}

int vl_posting_run(const char*, const char*, const char*) { return 0; }

int vl_post(const char*, const char*, const char*) { return 0; }

const char* vl_ledger_bank(const char*) { return ""; }

}  // namespace tp
