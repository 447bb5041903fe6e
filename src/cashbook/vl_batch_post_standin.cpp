// Stand-in until the vote-ledger batch posting is built: it posts nothing
// and says so in the run log, so the gap is never silent.
#include <string>

#include "cashbook/vl_batch_post.h"
#include "framework/report.h"

namespace tp {

void vl_post(const char* type, const char* batch, const char*) {
  const std::string text = std::string("Vote-ledger postings of ") + (type ? type : "") + " " +
                           (batch ? batch : "") + " not posted (the posting is not built yet)";
  fw::printlog(text.c_str(), nullptr);
}

}  // namespace tp
