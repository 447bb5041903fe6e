// Host program "sl:sljrnpst BATCH": posts one batch of sales-ledger
// journals with sl_journal_post (attended: the keys come from the scripted
// keys file). Exit status 0 when the batch was posted, 1 when nothing was.
#include "cashbook/sl_journal.h"
#include "host/host_registry.h"

namespace {

int run_sl_journal(int argc, char** argv) {
  const char* batch = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  return tp::sl_journal_post(batch) == -1 ? 0 : 1;
}

}  // namespace

TP_HOST_PROGRAM("sl:sljrnpst", run_sl_journal);
