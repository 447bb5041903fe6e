#include "cashbook/side_postings.h"

#include <string>

#include "framework/report.h"

namespace tp {

namespace {

// The vote ledger's posting is not built yet: the run log says which batch's
// vote-ledger postings were passed over, so the gap is never silent.
void VoteNotPosted(const char* type, const char* reference) {
  const std::string text = std::string("Vote-ledger postings of ") + (type ? type : "") + " " +
                           (reference ? reference : "") +
                           " not posted (the posting is not built yet)";
  fw::printlog(text.c_str(), nullptr);
}

}  // namespace

const char* vl_post_returned_cash(const char*, const char*, const char*, const char*, double,
                                  const char*, const char*, const char*, const char*) {
  return nullptr;
}

int vl_posting_run(const char* type, const char* reference, const char*) {
  VoteNotPosted(type, reference);
  return 0;
}

}  // namespace tp
