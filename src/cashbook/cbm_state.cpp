/*
 * Keeps one state object for the run and converts cash-book batch, extension and audit rows
 * between raw bytes and C++ values. Callers build a fixed-width key first, then pass it to the
 * extension-row functions, which select the tables of the installed switches, read, and pick
 * columns by looked-up offset. Writing is read with lock, patch, rewrite through the update slot,
 * so columns not touched keep their stored values. The text and double helpers do the byte-level
 * work for the rest.
 */
#include "cashbook/cbm_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/features.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/run_state.h"
#include "table/extension_rows.h"
#include "table/rowops.h"

namespace tp {

// The object is built on the first call and later reset by assignment, so a reference taken
// earlier stays valid but sees the default values after a reset.
CbModuleState& cbm_state() {
  static CbModuleState state;
  return state;
}

namespace {
// The module's state is the run's: the next run starts without the batch,
// bank, date and rate of the run before.
void ForgetModuleState() { cbm_state() = CbModuleState{}; }
const fw::RunStateReset kForgetModuleState(&ForgetModuleState);
}  // namespace

namespace {

constexpr int kExtVat = 201;       // cbbatchg.m (DA0370)
constexpr int kExtReceipt = 487;   // cbbatchp.m (DA0235)
constexpr int kExtRates = 912;     // cbbatche.m (DA0659)
constexpr int kBatchRow = 1632;
constexpr int kXSize = 1024;       // room for the x struct of cbbatch.m
// Reads of the extension rows go through a slot of their own, so that they
// leave the position of a scan through the read slot as it is.
constexpr int kExtReadSlot = 3;

// The places of the item's columns in the x struct of cbbatch.m.
struct ExtPlaces {
  // Offsets come from the table definitions; a negative one is treated by the readers and writers
  // below as a column that is absent.
  int vat_register = fx_x_offset(200, "vat_register", kExtVat);
  int base_vat = fx_x_offset(200, "base_vat_amount", kExtVat);
  int receipt_type = fx_x_offset(200, "receipt_type", kExtReceipt);
  int rate = fx_x_offset(200, "exrate1", kExtRates);
  int rate_op = fx_x_offset(200, "exop1", kExtRates);
};

// The offsets are looked up once, at first use, and are not part of the state reset between runs.
const ExtPlaces& Places() {
  static const ExtPlaces places;
  return places;
}

// Selects the extension tables of the item's fields whose switch is
// installed; false when none is.
bool SelectItemTables() {
  // A selection stays in force until it is cleared, so both callers call fx_clear_selections once
  // their access is done.
  bool any = false;
  if (using_da0370()) {
    file_select_ext(200, kExtVat, 0);
    any = true;
  }
  if (using_da0235()) {
    file_select_ext(200, kExtReceipt, 0);
    any = true;
  }
  if (using_da0659()) {
    file_select_ext(200, kExtRates, 0);
    any = true;
  }
  return any;
}

std::string XText(const std::vector<char>& x, int offset, int width) {
  if (offset < 0) return std::string();
  return cbm_text(x.data(), offset, width);
}

}  // namespace

bool cbm_item_ext_read(const std::string& key, CbItemExt* ext) {
  *ext = CbItemExt{};
  std::vector<char> row(kBatchRow + 1, '\0');
  std::vector<char> x(kXSize, '\0');
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%s", key.c_str());
  const bool any = SelectItemTables();
  // With no switch installed a plain read still finds out whether the row exists, which is what
  // the return value reports.
  const int read = any ? file_readx(200, kExtReadSlot, -1, 'D', 1, k, 0, row.data(), x.data(), 0, 0, 0)
                       : file_read(200, kExtReadSlot, 'D', 1, k, 0, row.data(), 0);
  // Cleared before the result is tested, so that a missing row leaves no selection behind for the
  // next access to the table.
  fx_clear_selections(200);
  if (read != 1) return false;
  const ExtPlaces& p = Places();
  if (using_da0370()) {
    ext->vat_register = XText(x, p.vat_register, 4);
    // The ten doubles lie side by side, 8 bytes each: amount 0 at the offset itself, amount 9 at
    // offset + 72.
    if (p.base_vat >= 0) {
      for (int i = 0; i < 10; ++i) ext->base_vat[i] = cbm_double(x.data(), p.base_vat + 8 * i);
    }
  }
  if (using_da0235()) ext->receipt_type = XText(x, p.receipt_type, 11);
  if (using_da0659() && p.rate >= 0) {
    ext->rate = cbm_double(x.data(), p.rate);
    // Anything but '/' counts as '*', so a blank operator or an absent column means multiply.
    ext->rate_op = p.rate_op >= 0 && x[p.rate_op] == '/' ? '/' : '*';
  }
  return true;
}

bool cbm_item_ext_write(const std::string& key, const CbItemExt& ext) {
  // The limits are one below the column widths 4 and 11, leaving room for the NUL. cbm_put would
  // cut a longer value silently, so it is refused here, before any row is locked.
  if (ext.vat_register.size() > 3 || ext.receipt_type.size() > 10) return false;
  std::vector<char> row(kBatchRow + 1, '\0');
  std::vector<char> x(kXSize, '\0');
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%s", key.c_str());
  // Without an installed switch there is nothing to store: this succeeds without looking the row
  // up.
  if (!SelectItemTables()) return true;
  // The read locks the row and also fills both buffers, so the rewrite carries the present
  // contents of the columns not set below.
  if (file_readx(200, 2, -1, 'D', 1, k, 1, row.data(), x.data(), 0, 0, 0) != 1) {
    fx_clear_selections(200);
    return false;
  }
  const ExtPlaces& p = Places();
  if (p.vat_register >= 0) cbm_put(x.data(), p.vat_register, 4, ext.vat_register);
  if (p.base_vat >= 0) {
    for (int i = 0; i < 10; ++i) cbm_put_double(x.data(), p.base_vat + 8 * i, ext.base_vat[i]);
  }
  if (p.receipt_type >= 0) cbm_put(x.data(), p.receipt_type, 11, ext.receipt_type);
  if (p.rate >= 0) cbm_put_double(x.data(), p.rate, ext.rate);
  if (p.rate_op >= 0) cbm_put(x.data(), p.rate_op, 2, std::string(1, ext.rate_op));
  SelectItemTables();
  const int rewritten = file_rewritex(200, 2, -1, row.data(), x.data(), nullptr, 0, 0);
  fx_clear_selections(200);
  return rewritten == 1;
}

void cbm_item_ext_erase(const std::string& key) {
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%.32s", key.c_str());
  file_erasex(200, 2, -1, k, 0);
}

std::string cbm_text(const char* row, int offset, int width) {
  // strnlen stops at the width, so a column filled to its last byte without a NUL does not run
  // into the next one.
  std::string s(row + offset, strnlen(row + offset, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void cbm_put(char* row, int offset, int width, const std::string& value) {
  // The whole field is zeroed first, so no tail of a longer old value remains and the last byte
  // stays NUL: "12345" put into width 4 is stored as "123".
  std::memset(row + offset, 0, width);
  std::memcpy(row + offset, value.data(), std::min<size_t>(value.size(), width - 1));
}

double cbm_double(const char* row, int offset) {
  double v;
  // Copied bytewise because a column need not be aligned for a double; cbmrow::kRate, for one, is
  // at the odd offset 1499.
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}

void cbm_put_double(char* row, int offset, double value) {
  std::memcpy(row + offset, &value, sizeof value);
}

std::string cbm_item_key(const std::string& batch, const std::string& reference,
                         const std::string& number, int line) {
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-8.8s%-10.10s%-8.8s%6d", batch.c_str(), reference.c_str(),
                number.c_str(), line);
  return key;
}

std::string cbm_control_key(const std::string& batch) {
  char key[kMaxKeyLength + 1];
  // The length is passed twice, as the width to pad to and as the limit to cut at.
  std::snprintf(key, sizeof key, "%-*.*s", kCbbatchKeyLength, kCbbatchKeyLength, batch.c_str());
  return key;
}

void cbm_audit(const std::string& batch, char event) {
  char row[kCbbataudLength + 8] = {};
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-8.8s", batch.c_str());
  // Read with lock; when the row exists, its bytes after the event letter are kept for the
  // rewrite, and the lock is released explicitly afterwards.
  const bool found = file_read(kCbbataudTable, kCbUpdateSlot, 'D', 1, key, 1, row, 0) == 1;
  cbm_put(row, 0, 9, batch);
  row[9] = event;
  row[10] = '\0';
  if (found) {
    file_rewrite(kCbbataudTable, kCbUpdateSlot, row);
    file_unlock(kCbbataudTable, kCbUpdateSlot);
  } else {
    file_write(kCbbataudTable, kCbUpdateSlot, row, 0);
  }
}

char cbm_audit_event(const std::string& batch) {
  char row[kCbbataudLength + 8] = {};
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-8.8s", batch.c_str());
  if (file_read(kCbbataudTable, kCbReadSlot, 'D', 1, key, 0, row, 0) != 1) return ' ';
  // A NUL in the event byte is reported like a missing row, as a blank.
  return row[9] ? row[9] : ' ';
}

bool cbm_next_free(double last, double max, int width,
                   const std::function<bool(const std::string&)>& in_use, std::string* number) {
  double n = last;
  for (double tried = 0; tried < max; ++tried) {
    // With last 998 and max 999 the tries are 999, 1, 2 and so on, reaching 998 itself at the end.
    // A last number that is negative or above max starts at 1.
    n = n >= max || n < 0 ? 1 : n + 1;
    char text[40];
    // Zero-padded to the width: 12 in width 8 becomes "00000012". The caller's string is set only
    // when a free number is found.
    std::snprintf(text, sizeof text, "%0*.0f", width, n);
    if (!in_use(text)) {
      *number = text;
      return true;
    }
  }
  return false;
}

std::string cbm_msg(const char* id, const char* arg1, const char* arg2) {
  // Messages are looked up under the current application, so the caller's is saved and put back;
  // the text is copied into a string before that.
  fw::saveapp();
  fw::setapp("cb", "pay_receipt_entry");
  std::string text = fw::fmsg(id, arg1, arg2, nullptr);
  fw::restapp();
  return text;
}

}  // namespace tp
