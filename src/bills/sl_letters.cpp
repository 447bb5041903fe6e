#include "bills/sl_letters.h"

namespace tp {

SlSettlement cm_sl_settlement(const char* /*ledger*/, const char* /*customer_row*/,
                              const char* /*batch_row*/) {
  return SlSettlement{};
}

int cm_sl_letter_records(const char* /*batch_row*/, const char* /*item_row*/,
                         const char* /*protno*/, int /*decimals*/,
                         const char* /*control_account*/) {
  return 3;
}

void cm_letters_spool(const char* /*ledger*/) {}

}  // namespace tp
