/*
 * Keeps one header record per sales invoice in step with its batch row. The update looks the
 * record up by document key, under lock, and the outcome of that read together with the mode
 * decides between insert, erase and rewrite. Insert and rewrite both build the whole record afresh
 * from the batch row, so nothing of an older copy survives.
 */
#include "posting/slinvh.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "posting/slipst.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

namespace h = slinvhrow;
namespace inv = slinvpost;

void Copy(char* to, int to_offset, const char* from, int from_offset, int width) {
  std::memcpy(to + to_offset, from + from_offset, static_cast<size_t>(width));
}

// Clearing first leaves the byte after the 24-character key NUL, and also the tail of fields wider
// than their source: the short name fills 4 of its 11 bytes.
void Build(const char* row, char* copy) {
  std::memset(copy, 0, h::kRowLength);
  std::memcpy(copy, row, inv::kDocKey);
  Copy(copy, h::kReference, row, inv::kReference, 11);
  Copy(copy, h::kInvoiceDate, row, inv::kInvoiceDate, 9);
  Copy(copy, h::kDueDate, row, inv::kDueDate, 9);
  Copy(copy, h::kDescription, row, inv::kDescription, 33);
  Copy(copy, h::kShortName, row, inv::kShortName, 4);
  Copy(copy, h::kCurrency, row, inv::kCurrency, 4);
  Copy(copy, h::kRate, row, inv::kRate, 8);
  Copy(copy, h::kValue, row, inv::kValue, 8);
  Copy(copy, h::kBaseValue, row, inv::kBaseValue, 8);
  Copy(copy, h::kVatTotal, row, inv::kVatTotal, 8);
  Copy(copy, h::kSettAmount, row, inv::kSettAmount, 8);
  Copy(copy, h::kSettDate, row, inv::kSettDate, 10);
  Copy(copy, h::kPostingInd, row, inv::kPostingInd, 2);
  // One copy takes all three analysis codes, 3 x 11 bytes, which lie side by side in both rows.
  Copy(copy, h::kAnalysis, row, inv::kAnalysis, 33);
  Copy(copy, h::kCompany, row, inv::kCompany, 3);
  Copy(copy, h::kPostingDate, row, inv::kPostingDate, 9);
  Copy(copy, h::kPeriod, row, inv::kPeriod, 3);
  Copy(copy, h::kYear, row, inv::kYear, 5);
  Copy(copy, h::kControl, row, inv::kControl, 17);
}

}  // namespace

int slinvh_update(const char* row, int mode) {
  const int table = AOpen(fw::evalpath(syskey_val("SLFILESDD", "00"), "slinvh.m").c_str(), nullptr,
                          fw::kOpenUpdate, nullptr, 1, 0);
  if (table < 0) return table;
  char key[kMaxKeyLength + 1];
  // Cutting at 24 drops the page suffix such as "/001".
  std::snprintf(key, sizeof key, "%.24s", row);
  std::vector<char> copy(h::kRowLength + 1, '\0');
  // Any other negative status matches no branch below and is returned with nothing written.
  int status = ARead(table, fw::kReadDirect, key, 1, 1, copy.data(), h::kRowLength);
  if (status == -2 && mode == 0) {
    Build(row, copy.data());
    status = AWrite(table, copy.data(), h::kRowLength, 0);
  } else if (status >= 0 && mode == 1) {
    // Erases the row the locked read just found.
    status = AErase(table);
  } else if (status >= 0) {
    Build(row, copy.data());
    status = ARewrite(table, copy.data(), h::kRowLength, 0);
    fw::dbi_unlock(table);
  }
  fw::dbi_close(table);
  return status;
}

}  // namespace tp
