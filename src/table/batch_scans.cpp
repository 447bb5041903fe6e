/*
 * Steps through the rows of one batch, and adds helpers for a file handle, a history write and a
 * bank lookup. Both scans work alike: the start call positions the file and stores batch, lock and
 * slot in a file-wide struct, and each next call reads one row with those values and compares its
 * batch. A new start therefore replaces a scan of the same kind still under way, while the plcash
 * and cbbatch scans do not disturb each other.
 */
#include "table/batch_scans.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "framework/syskeys.h"
#include "table/accessors.h"
#include "table/converting_accessors.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kCbtranhTable = 406;
constexpr int kCbtranhMultiCurrency = 989;
constexpr int kSysdirTable = 0;
constexpr int kSyskeyValueAt = 12;
constexpr int kSyskeyRowLength = 96;

struct PlcashScan {
  char batch[7];
  int lock;
  int slot;
} g_plcash_scan{};

struct CbbatchScan {
  char batch[9];
  int lock;
  int slot;
} g_cbbatch_scan{};

int g_plitem_handle = -1;
std::string g_plitem_path;

// The array size sets the batch width: batch[7] keeps 6 characters, batch[9] keeps 8. A null key
// gives an empty batch.
template <size_t N>
void KeepPrefix(char (&batch)[N], const char* key) {
  std::snprintf(batch, N, "%.*s", static_cast<int>(N - 1), key != nullptr ? key : "");
}

}  // namespace

int plcash_scan(const char* key, void* row, int lock, int slot, int mode) {
  if (mode == -1) {
    // The accessor gets a local copy of the key, so the caller's const text is not handed over as
    // a work buffer.
    char position[64];
    std::snprintf(position, sizeof position, "%s", key != nullptr ? key : "");
    plcash_position(position, slot, 'D', 1);
    KeepPrefix(g_plcash_scan.batch, key);
    g_plcash_scan.lock = lock;
    g_plcash_scan.slot = slot;
    return -1;
  }
  // Lock and slot come from the start call; the parameters of the same name are ignored here.
  // `row` must not be null, since it is both the key buffer and the target.
  if (!plcash_read(row, g_plcash_scan.lock, g_plcash_scan.slot, 'N', 1, static_cast<char*>(row))) {
    return 0;
  }
  PlcashKey parts;
  // Relies on the row beginning with its key fields. The row that ends the scan has already been
  // read, so after a 0 `row` may hold the first row of the next batch.
  plcash_key_unpack(static_cast<const char*>(row), &parts);
  return std::strcmp(parts.batch, g_plcash_scan.batch) == 0 ? 1 : 0;
}

int plcash_scan_start(const char* key, int lock, int slot) {
  return plcash_scan(key, nullptr, lock, slot, -1);
}

int plcash_scan_next(void* row) { return plcash_scan(nullptr, row, 0, 0, 0); }

int cbbatch_scan(const char* key, void* row, int lock, int slot, int mode) {
  if (mode == -1) {
    char position[64];
    std::snprintf(position, sizeof position, "%s", key != nullptr ? key : "");
    cbbatch_findkey(position, slot, 'D', 1);
    KeepPrefix(g_cbbatch_scan.batch, key);
    g_cbbatch_scan.lock = lock;
    g_cbbatch_scan.slot = slot;
    return -1;
  }
  if (!cbbatch_read(row, g_cbbatch_scan.lock, g_cbbatch_scan.slot, 'N', 1,
                    static_cast<char*>(row))) {
    return 0;
  }
  CbbatchKey parts;
  cbbatch_key_unpack(static_cast<const char*>(row), &parts);
  // Both sides are cut to 8 characters, so a start key longer than the batch still matches:
  // "B0000012XYZ" scans batch "B0000012".
  return std::strcmp(parts.batch, g_cbbatch_scan.batch) == 0 ? 1 : 0;
}

int cbbatch_scan_start(const char* key, int lock, int slot) {
  return cbbatch_scan(key, nullptr, lock, slot, -1);
}

int cbbatch_scan_next(void* row) { return cbbatch_scan(nullptr, row, 0, 0, 0); }

int plitem_handle(int op, int value) {
  // While a handle is held the path is not worked out again, so a changed directory key takes
  // effect after the next close.
  if (g_plitem_handle == -1) {
    g_plitem_path = fw::evalpath(pl_files_dd(), "plitem.m");
  }
  switch (op) {
    case 1:
      AOpen(g_plitem_path.c_str(), nullptr, value, &g_plitem_handle, 1, 0);
      break;
    case 2:
      *fw::Geterrcode() = fw::dbi_close(g_plitem_handle, 0);
      g_plitem_handle = -1;
      break;
    case 4:
      // The handle held before is replaced without being closed; closing it is up to the caller.
      g_plitem_handle = value;
      break;
    default:
      break;
  }
  return g_plitem_handle;
}

int cbtranh_writex(const void* row, void* x, int slot, int flag) {
  const char* bytes = static_cast<const char*>(x);
  // `x` must not be null and needs at least 15 bytes, as bytes 0 and 14 are read unconditionally.
  if (bytes[0] == 'Y' || bytes[14] == 'Y') {
    file_select_ext(kCbtranhTable, kCbtranhMultiCurrency, 0);
  }
  return file_writex(kCbtranhTable, slot, -1, row, x, flag, 0, 0);
}

int cb_bank_from_key(const char* bank_code, void* bank_row) {
  char key[64];
  std::snprintf(key, sizeof key, "CBBANK%s", bank_code != nullptr ? bank_code : "");
  char* record = fw::Getsyrec();
  ARead(file_handle(kSysdirTable, 1), 1, key, 1, 0, record, kSyskeyRowLength);
  if (*fw::Geterrcode() < 0) {
    fw::fpopmsg("cbbank_not_found", nullptr);
    return 0;
  }
  char* value = record + kSyskeyValueAt;
  // The value may fill its field without a terminator. At most 96 - 12 - 1 = 83 characters count,
  // so the terminator lands at worst on the last byte of the record.
  size_t length = strnlen(value, kSyskeyRowLength - kSyskeyValueAt - 1);
  value[length] = '\0';
  while (length > 0 && value[length - 1] == ' ') value[--length] = '\0';
  char bank[32];
  std::snprintf(bank, sizeof bank, "%s", value);
  // Opening cbbank.m may read its directory key into the shared record: the
  // caller finds the bank's key there afterwards all the same.
  char kept[kSyskeyRowLength];
  std::memcpy(kept, record, sizeof kept);
  const int found = cbbank_read(bank_row, 0, 1, 'D', 1, bank);
  const int status = *fw::Geterrcode();
  // Restored whether or not the bank was found. The read's status is put back afterwards, so the
  // error cell still tells the result of cbbank_read.
  std::memcpy(fw::Getsyrec(), kept, sizeof kept);
  *fw::Geterrcode() = status;
  if (found) return -1;
  fw::fpopmsg("cb_acc_not_found", nullptr);
  return 0;
}

void cbbank_rec_copy(CbtranhKey* destination, const CbtranhKey* source) {
  std::memcpy(destination, source, sizeof *destination);
}

}  // namespace tp
