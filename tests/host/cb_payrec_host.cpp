// Host program "cb:payrec" of the cash-book payment and receipt module:
// parameters type ("P" or "R"), batch (may be empty) and, optionally, the
// text of a combined request.
#include "cashbook/cb_module.h"
#include "host/host_registry.h"

namespace {

int run_payrec(int argc, char** argv) {
  auto param = [&](int i) -> const char* { return i < argc && argv[i] ? argv[i] : ""; };
  const char* combined = argc > 2 ? argv[2] : nullptr;
  tp::pay_receipt_entry(param(0), param(1), combined);
  return 0;
}

}  // namespace

TP_HOST_PROGRAM("cb:payrec", run_payrec);
