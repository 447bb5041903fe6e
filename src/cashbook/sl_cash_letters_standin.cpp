// Stand-in until the cash-posting letters are built: no bill is marked;
// the run log says which item's bill was passed over.
#include <string>

#include "cashbook/sl_cash_letters.h"
#include "framework/report.h"

namespace tp {

void cash_letter_done(const char* item_row, const char*, const char*) {
  const std::string key(item_row != nullptr ? item_row : "", item_row != nullptr ? 18 : 0);
  fw::printlog(("The bill of item " + key + " is not marked cashed (not built yet)").c_str(),
               nullptr);
}

}  // namespace tp
