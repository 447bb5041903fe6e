// Host program "sl:slcpst": sales-ledger cash posting of one batch.
//
//   tallyport-testhost sl:slcpst BATCH [MODE] [U]
//
// MODE "R" posts refunds (slrefd.m), anything else receipts (slcash.m). A
// third parameter "U" opens slcash.m here and hands its handle over, which
// makes the receipt run unattended (messages go to the run log). The exit
// status is 0 when the run committed its postings, else 3.
#include <cstring>
#include <string>

#include "cashbook/sl_cash_post.h"
#include "foundation/closeall.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/program.h"
#include "host/host_registry.h"
#include "table/handles.h"

namespace {

int run_slcpst(int argc, char** argv) {
  const char* batch = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  const char* mode = argc > 1 && argv[1] != nullptr ? argv[1] : "";
  const bool unattended = argc > 2 && argv[2] != nullptr && std::strcmp(argv[2], "U") == 0;
  int handle = -1;
  if (unattended) {
    fw::set_unattended(true);
    const std::string dir = tp::syskey_val("SLFILESDD", "00");
    handle = tp::AOpen(fw::evalpath(dir, "slcash.m").c_str(), nullptr, fw::kOpenUpdate, nullptr,
                       1, 0);
  }
  const int result = tp::slcpst_b_main(batch, mode, handle);
  return result == -1 ? 0 : 3;
}

}  // namespace

TP_HOST_PROGRAM("sl:slcpst", run_slcpst);
