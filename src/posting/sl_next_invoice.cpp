/*
 * Draws references in a loop and probes the batch table for each, so one call can use up several
 * numbers of the range.
 */
#include "posting/sl_next_invoice.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "foundation/refno.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "table/rowops.h"

namespace tp {

int sl_next_invoice(int handle, char* number) {
  std::set<std::string> tried;
  for (;;) {
    char reference[kRefnoReferenceSize] = {};
    char doc_text[kRefnoDocTextSize] = {};
    if (refno_allocate("SLLASTINV", "", doc_text, "SL", reference, fw::Getsysdate(), "", "") !=
        1) {
      return 0;
    }
    char batch[8];
    // Reference "0012345" gives "SI0012", and a short "12" gives "SI12" and two blanks: the number
    // keeps six characters.
    std::snprintf(batch, sizeof batch, "SI%-4.4s", reference);
    // A range whose references do not change their first four characters
    // would give the same taken batch for ever.
    if (!tried.insert(batch).second) return 0;
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", batch);
    // Only positions the handle: the next row after the bare number means a taken batch if its
    // first six characters match.
    ARead(handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
    char row[29] = {};
    const bool taken = ARead(handle, fw::kReadNext, key, 1, 0, row, 28) >= 0 &&
                       std::strncmp(row, batch, 6) == 0;
    if (!taken) {
      std::snprintf(number, 7, "%s", batch);
      return -1;
    }
  }
}

}  // namespace tp
