/*
 * Turns the user's choice of posting method into one letter, taking it from a form or from a key
 * legend according to the single-file setting in the module state.
 */
#include "cashbook/cbr_receipt_post.h"

#include <cstdio>

#include "cashbook/cbm_state.h"
#include "foundation/ledger_checks.h"
#include "framework/popups.h"
#include "framework/screen.h"

namespace tp {

char comporpart() {
  const CbModuleState& st = cbm_state();
  if (st.intphase4) {
    char period[4] = {}, year[4] = {};
    FILE* none = nullptr;
    // Zero from the form gives 'R', so this branch never returns the abandoned result; period and
    // year are not passed on.
    return cb_posting_method_form(st.date.c_str(), "", period, year, &none, 0, 0) != 0 ? 'B'
                                                                                       : 'R';
  }
  fw::allowkey(1, 7, 8, 0);
  const int key = fw::fpopmsg("compost_fnkey", nullptr);
  fw::allowkey(0);
  if (key == 1) return 0;
  return key == 7 ? 'B' : 'R';
}

}  // namespace tp
