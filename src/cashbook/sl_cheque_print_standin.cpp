// Stand-ins until cheque and remittance printing is built: nothing is
// printed; the run log says which refund's cheque was not printed.
#include <string>

#include "cashbook/sl_cheque_print.h"
#include "framework/report.h"

namespace tp {

void remittance_head_print(const char*, int) {}
void remittance_line_print(const char*, const char*, int, int, const char*) {}
void remittance_total_print(const char*, int, int, int, int, const char*, const char*) {}
void cheque_area_cancel() {}

void refund_cheque_print(const char* cash_row, int, int, int, const char*, const char*,
                         const char* cheque_no, const char*) {
  const std::string key(cash_row != nullptr ? cash_row : "", cash_row != nullptr ? 24 : 0);
  fw::printlog(("The cheque " + std::string(cheque_no != nullptr ? cheque_no : "") +
                " of refund " + key + " is not printed (not built yet)")
                   .c_str(),
               nullptr);
}

}  // namespace tp
