#include "posting/slipst.h"

#include <cstdio>

#include "foundation/closeall.h"
#include "framework/report.h"

namespace tp {

int slipst(const char* batch, const char* unattended, int mode, const char* ledger,
           int end_of_run) {
  (void)unattended;
  (void)mode;
  (void)ledger;
  (void)end_of_run;
  char text[128];
  std::snprintf(text, sizeof text,
                "Batch %.6s not posted: the sales-invoice posting engine is not built yet",
                batch != nullptr ? batch : "");
  int log = fw::sysopen();
  if (log >= 0) {
    fw::useprint("sysform", log);
    fw::printfld("messline", "message", text, nullptr);
    fw::endprint("sysform");
    fw::sysclose(log);
  }
  close_all();
  return 0;
}

}  // namespace tp
