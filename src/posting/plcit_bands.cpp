/*
 * Builds a supplier's fixed band in the caller's buffer, writes it and reads the stored row back
 * over it; the two entry points differ only in day, code, label and flag.
 */
#include "posting/plcit_bands.h"

#include <cstdio>
#include <cstring>

#include "framework/globals.h"
#include "framework/messages.h"
#include "posting/plcit.h"
#include "table/rowops.h"

namespace tp {

namespace {

int WriteBand(int handle, char* band, const char* supplier_row, int day, const char* number,
              const char* expiry_id, char type) {
  std::memset(band, 0, plcit::kRowLength);
  char key[kMaxKeyLength + 1] = {};
  // Day 0 becomes eight zeros, so the key sorts ahead of the supplier's dated bands, and 99999999
  // sorts after them.
  std::snprintf(key, sizeof key, "%-8.8s%08d", supplier_row, day);
  std::memcpy(band, key, 16);
  std::snprintf(band + plcit::kEndDate, 10, "%.9s", fw::fmsg(expiry_id, nullptr));
  std::snprintf(band + plcit::kCode, 20, "%s", number);
  band[plcit::kFlag] = type;
  // When the key is already on file, the read below replaces the fresh band in the buffer with the
  // stored one.
  AWrite(handle, band, plcit::kRowLength, 0);
  ARead(handle, 1, key, 1, 0, band, plcit::kRowLength);
  return *fw::Geterrcode() >= 0 ? 1 : 0;
}

}  // namespace

int plcit_global_write(int handle, char* band, const char* supplier_row) {
  return WriteBand(handle, band, supplier_row, 0, "GLOBAL", "global", 'G');
}

int plcit_expired_write(int handle, char* band, const char* supplier_row) {
  return WriteBand(handle, band, supplier_row, plcit::kExpiredDay, "EXPIRED", "expired", 'E');
}

}  // namespace tp
