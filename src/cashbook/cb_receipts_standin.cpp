// Stand-in until receipts are built: no receipt record is kept or printed.
#include "cashbook/cb_receipts.h"

#include "framework/report.h"

namespace tp {

int receipt_entry(const char*, const char*, char* receipt_no, const char*, const char*,
                  const char*, const char*, const char*, const char*, double, int, const char*) {
  if (receipt_no) receipt_no[0] = '\0';
  return -1;
}

int receipt_delete(const char*, const char*, const char*, const char*, const char*,
                   const char*) {
  return 1;
}

void receipt_print(const char*, const char* batch) {
  fw::printlog("receipts not printed (receipt printing is not built yet), batch", batch, nullptr);
}

}  // namespace tp
