#include "posting/plcit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/date_helpers.h"
#include "foundation/fixed_format.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

int g_handle = -1;

double Get(const char* row, int offset) {
  double v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}
void Add(char* row, int offset, double amount) {
  double v = Get(row, offset) + amount;
  std::memcpy(row + offset, &v, sizeof v);
}
void AddCount(char* row, int offset, int n) {
  int v;
  std::memcpy(&v, row + offset, sizeof v);
  v += n;
  std::memcpy(row + offset, &v, sizeof v);
}

// The key of a band: the supplier and the day number as the reference.
void Key(char* key, const char* supplier, int day) {
  std::snprintf(key, 17, "%-8.8s%08d", supplier, day);
}

// Writes a fixed record (global or expired) and reads it back into `row`.
bool WriteFixed(int handle, char* row, const char* supplier, int day, const char* label,
                const char* code, char flag) {
  std::memset(row, 0, plcit::kRowLength);
  Key(row, supplier, day);
  std::snprintf(row + plcit::kEndDate, 10, "%.9s", fw::fmsg(label, nullptr));
  std::snprintf(row + plcit::kCode, 20, "%.19s", code);
  row[plcit::kFlag] = flag;
  AWrite(handle, row, plcit::kRowLength, 0);
  char key[kMaxKeyLength + 1] = {};  // a read returns the whole key reached (supplier and reference)
  Key(key, supplier, day);
  return ARead(handle, fw::kReadDirect, key, 1, 1, row, plcit::kRowLength) >= 0;
}

}  // namespace

const char* pl_tran_key(const char* supplier, const char* item) {
  static char key[19];
  ff::CopyPad(key, sizeof key, supplier, 8);
  ff::CopyPad(key + 8, sizeof key - 8, item, 10);
  return key;
}

int plcit_handle(int operation, int mode) {
  if (operation == 1) {
    const std::string path = fw::evalpath(pl_files_dd(), "plcit.m");
    g_handle = AOpen(path.c_str(), nullptr, mode, nullptr, 1, 0);
  } else if (operation == 2) {
    if (g_handle >= 0) fw::dbi_close(g_handle);
    g_handle = -1;
  } else if (operation == 4) {
    g_handle = mode;
  }
  return g_handle;
}

bool plcit_accumulate(char* row, double amount, int mode, int period, double vat) {
  if (period < 1 || period > plcit::kMaxPeriod) return false;
  const int n = period;
  switch (mode) {
    case 1:
      Add(row, plcit::kPaid + 8 * n, amount);
      AddCount(row, plcit::kPayments + 4 * n, 1);
      Add(row, plcit::kTotalPaid, amount);
      break;
    case 0:
    case 2: {
      const double sign = mode == 0 ? 1 : -1;
      Add(row, plcit::kNet + 8 * n, sign * (amount - vat));
      Add(row, plcit::kVat + 8 * n, sign * vat);
      AddCount(row, plcit::kInvoices + 4 * n, mode == 0 ? 1 : -1);
      Add(row, plcit::kTotalNet, sign * (amount - vat));
      Add(row, plcit::kTotalVat, sign * vat);
      break;
    }
    default:
      break;
  }
  return true;
}

namespace {

// The writes of plcit_update for period number `n`; false when one is
// refused or the table cannot be opened.
bool UpdateBands(const char* supplier, const char* date, double amount, int mode, int n,
                 const char* supplier_flag, double vat) {
  int h = plcit_handle(1, fw::kOpenUpdate);
  if (h < 0) return false;
  char row[plcit::kRowLength];
  char key[kMaxKeyLength + 1] = {};  // a read returns the whole key reached (supplier and reference)
  Key(key, supplier, 0);
  if (ARead(h, fw::kReadDirect, key, 1, 1, row, plcit::kRowLength) < 0 &&
      !WriteFixed(h, row, supplier, 0, "global", "GLOBAL", 'G')) {
    plcit_handle(2, 0);
    return false;
  }
  plcit_accumulate(row, amount, mode, n, vat);
  // Every write is checked: a band left as it stood would be short of the
  // document the caller posts.
  bool ok = ARewrite(h, row, plcit::kRowLength, 0) >= 0;
  if (ok && std::strcmp(supplier_flag, "Y") == 0) {
    const int doc_day = fw::datchk(date == nullptr ? "" : date);
    Key(key, supplier, 0);
    ARead(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
    for (;;) {
      const bool read = ARead(h, fw::kReadNext, key, 1, 1, row, plcit::kRowLength) >= 0;
      if (!read || std::strncmp(row, pl_tran_key(supplier, ""), 8) != 0) {
        ok = WriteFixed(h, row, supplier, plcit::kExpiredDay, "expired", "EXPIRED", 'E');
        if (ok) {
          plcit_accumulate(row, amount, mode, n, vat);
          ok = ARewrite(h, row, plcit::kRowLength, 0) >= 0;
        }
        break;
      }
      const int day = std::atoi(std::string(row + 8, 8).c_str());
      if (day == plcit::kExpiredDay || day >= doc_day) {
        plcit_accumulate(row, amount, mode, n, vat);
        ok = ARewrite(h, row, plcit::kRowLength, 0) >= 0;
        break;
      }
      const int end_day = fw::datchk(row + plcit::kEndDate);
      if (end_day <= day) continue;  // an ended band: the next one
      // The band is renewed: it ends at its own day, and a new band from
      // the old end (at most a year after the band's day) takes the amounts.
      char old_end[11], old_code[21];
      std::snprintf(old_end, sizeof old_end, "%.10s", row + plcit::kEndDate);
      std::snprintf(old_code, sizeof old_code, "%.20s", row + plcit::kCode);
      char own[9] = "";
      if (day > 0) fw::datconv(own, day);
      std::memset(row + plcit::kEndDate, 0, 10);
      std::snprintf(row + plcit::kEndDate, 10, "%s", own);
      ok = ARewrite(h, row, plcit::kRowLength, 0) >= 0;
      if (!ok) break;
      int new_day = period_unit_add(day, 1, "004");
      if (end_day < new_day) new_day = end_day;
      char band[plcit::kRowLength] = {};
      Key(band, supplier, new_day);
      std::snprintf(band + plcit::kEndDate, 10, "%.9s", old_end);
      std::snprintf(band + plcit::kCode, 20, "%.19s", old_code);
      plcit_accumulate(band, amount, mode, n, vat);
      ok = AWrite(h, band, plcit::kRowLength, 0) >= 0;
      break;
    }
  }
  plcit_handle(2, 0);
  return ok;
}

}  // namespace

bool plcit_update(const char* supplier, const char* date, double amount, int mode,
                  const char* period, const char* supplier_flag, double vat) {
  if (supplier_flag == nullptr || supplier_flag[0] != 'Y') return true;
  const int n = std::atoi(period == nullptr ? "" : period);
  if (n < 1 || n > plcit::kMaxPeriod) {
    fw::printlog(fw::fmsg("plcit_period", supplier, period == nullptr ? "" : period, nullptr),
                 nullptr);
    return false;
  }
  auto update = [&] { return UpdateBands(supplier, date, amount, mode, n, supplier_flag, vat); };
  // Inside a transaction the writes go under a savepoint of their own: a
  // refused one is taken back whole and leaves the transaction fit to end
  // as its caller decides (on PostgreSQL a refused statement abandons it).
  return fw::dbi_in_transaction() ? RunAlone(update) : update();
}

}  // namespace tp
