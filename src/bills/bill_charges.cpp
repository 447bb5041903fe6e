/*
 * Computes the charges of a bill and the VAT on them, and adds them to a work table row kept per
 * payment type or charge code. The two entry functions open the charge, VAT and nominal tables
 * through ChargeTables, read the charge row and hand both to ChargesInto. That locks the work row,
 * lets cm_charge_lines add to its slots and writes it back. Fixed charges in a foreign currency
 * use the last loaded conversion, which the caller has to set beforehand. The browse and holder
 * functions stand apart from this path.
 */
#include "bills/bill_charges.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bills/bills_tables.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "framework/browse.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/text.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Used by cm_charge_handle and cm_charge_read only. The charge calculation opens cmcharge.m on a
// handle of its own, so it neither needs nor disturbs this one.
int g_charge_handle = -1;

constexpr int kKeyBuffer = kMaxKeyLength + 1;
// cevat.m: the rate and the nominal account of a VAT code.
constexpr int kVatRowLength = 258;
// Byte offsets into the raw cevat.m row, which is read without a struct; they must follow the
// table's layout.
constexpr int kVatRate = 36;
constexpr int kVatAccount = 68;
// nlmast.m: the description of an account.
constexpr int kNlRowLength = 1192;
constexpr int kNlDescription = 88;

bool Blank(const char* text, size_t width) {
  for (size_t i = 0; i < width && text[i] != '\0'; ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

// Clears the whole field first, so no rest of a longer old text survives, and always leaves a
// terminator: 17 characters into a field of 17 store 16.
void Copy(char* field, size_t size, const char* text, size_t width) {
  const size_t n = strnlen(text, width);
  std::memset(field, 0, size);
  std::memcpy(field, text, n < size ? n : size - 1);
}

int OpenByPath(const char* dirkey, const char* file, int mode) {
  const std::string path = bills_path(dirkey, file);
  int cell = -1;
  AOpen(path.c_str(), nullptr, mode, &cell, 1, 0);
  return cell;
}

// Reads the work row of `key` with lock, writing an empty one first when it
// is missing. 1 when the row is held.
int WorkRow(int work_handle, const char* key, CmChargeWork* work) {
  // The first read takes no lock and only tells whether the row exists. The locked read at the end
  // fetches it again, so that the amounts added to are those current under the lock and not an
  // older copy.
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%-4.4s", key);
  if (ARead(work_handle, fw::kReadDirect, k, 1, 0, work, sizeof *work) < 0) {
    *work = CmChargeWork{};
    std::snprintf(work->key, sizeof work->key, "%-4.4s", key);
    AWrite(work_handle, work, sizeof *work, 0);
    std::snprintf(k, sizeof k, "%-4.4s", key);
  }
  return ARead(work_handle, fw::kReadDirect, k, 1, 1, work, sizeof *work) >= 0 ? 1 : 0;
}

// The charges of `charge` on `amount` into the work row of `key`, the
// three tables opened and closed around it. -1 when the charge table or the
// VAT table cannot be opened.
double ChargesInto(double amount, int decimals, const CmChargeRow& charge, int work_handle,
                   const char* key, llist* vat_list, const char* currency, int vat_handle,
                   int nl_handle) {
  // The lock is held from the read to the rewrite, since the slots are sums that another user's
  // update in between would lose. A row that cannot be held gives 0 and adds nothing.
  CmChargeWork work{};
  if (!WorkRow(work_handle, key, &work)) return 0;
  const double sum = cm_charge_lines(amount, decimals, &charge, vat_handle, &work, nl_handle,
                                     nl_handle < 0 ? 1 : 0, vat_list, currency);
  ARewrite(work_handle, &work, sizeof work, 0);
  fw::dbi_unlock(work_handle);
  return sum;
}

// Owns the three handles for the length of one calculation. The destructor also closes what a
// partly failed opening left behind; copying is ruled out because two owners would close the same
// handles twice.
struct ChargeTables {
  int charge = -1, vat = -1, nl = -1;
  bool ok = false;
  ChargeTables() {
    charge = OpenByPath("CMFILESDD", "cmcharge.m", 0);
    if (charge < 0) {
      fw::fpopmsg("charge_file_not_open", nullptr);
      return;
    }
    vat = OpenByPath("CEFILESDD", "cevat.m", 0);
    if (vat < 0) {
      fw::fpopmsg("vat_file_not_open", nullptr);
      return;
    }
    // nlmast.m is optional: without it `ok` is still set, and the VAT slots merely stay without a
    // description.
    nl = OpenByPath("NLFILESDD", "nlmast.m", 0);
    ok = true;
  }
  ~ChargeTables() {
    for (int h : {charge, vat, nl}) {
      if (h >= 0) fw::dbi_close(h, 0);
    }
  }
  ChargeTables(const ChargeTables&) = delete;
  ChargeTables& operator=(const ChargeTables&) = delete;
  bool Read(const char* code, CmChargeRow* row) const {
    char k[kKeyBuffer];
    std::snprintf(k, sizeof k, "%.2s", code);
    if (ARead(charge, fw::kReadDirect, k, 1, 0, row, sizeof *row) >= 0) return true;
    fw::fpopmsg("charge_not_found", code, nullptr);
    return false;
  }
};

}  // namespace

int cm_charge_handle(int op, int value) {
  return bills_holder(&g_charge_handle, "CMFILESDD", "cmcharge.m", op, value);
}

int cm_charge_read(const char* code, int lock, CmChargeRow* row) {
  char k[kKeyBuffer];
  std::snprintf(k, sizeof k, "%.2s", code);
  return ARead(g_charge_handle, fw::kReadDirect, k, 1, lock, row, sizeof *row) >= 0 ? 1 : 0;
}

int cm_charge_browse(int handle, char* code) {
  // The browse shows and returns its choice through this one row, whose fields the column formats
  // point to.
  static CmChargeRow row;
  row = CmChargeRow{};
  fw::BrTitle(fw::fmsg("choose_charge", nullptr));
  fw::BrFormat(1, fw::fmsg("charge_code", nullptr), 'S', 2, 0, row.code);
  fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', 20, 0, row.description);
  char key[kKeyBuffer];
  std::snprintf(key, sizeof key, "%s", code != nullptr ? code : "");
  if (fw::browse(2, handle, key, 3, 1, reinterpret_cast<char*>(&row), sizeof row) != 9) return 0;
  std::snprintf(code, 3, "%.2s", row.code);
  return 1;
}

// Each bill adds to the amounts but rewrites the texts of a slot. This works because which slot a
// line gets depends on the charge row and the VAT codes, not on the bill amount, so the same
// charge meets the same slot again. Ten lines with a charge and a VAT slot each fill twenty.
double cm_charge_lines(double amount, int decimals, const CmChargeRow* charge, int vat_handle,
                       CmChargeWork* work, int nl_handle, int no_desc, llist* vat_list,
                       const char* currency) {
  int slot = 0;
  double sum = 0;
  const bool convert = using_da0417() && using_da0659() && using_da0766() && currency != nullptr &&
                       !Blank(currency, 4);
  for (int line = 0; line < 10 && slot < 20; ++line) {
    if (Blank(charge->kind[line], 2) || !(charge->value[line] > 0)) continue;
    double value;
    if (std::toupper(static_cast<unsigned char>(charge->kind[line][0])) == 'V') {
      // A fixed value is kept in base currency and is converted to the currency of the bill.
      value = convert ? cur_convert_back(charge->value[line], cur_conv_last(), -1)
                      : charge->value[line];
    } else if (std::tolower(static_cast<unsigned char>(charge->cumulate[line][0])) == 'n') {
      value = charge->value[line] / 100 * amount;
    } else {
      // `sum` holds the earlier charges with their VAT. On a bill of 1000, a first line of 2%
      // gives 20 and VAT at 25% gives 5; a second line of 1% then takes 10.25, or 10.00 if marked
      // "n".
      value = charge->value[line] / 100 * (amount + sum);
    }
    // Rounded before VAT and total are formed, so the returned sum agrees with the amounts in the
    // slots.
    value = fw::veskround(value, decimals);
    Copy(work->account[slot], 17, charge->account[line], 17);
    Copy(work->description[slot], 32, charge->line_desc[line], 21);
    work->amount[slot] += value;
    Copy(work->kind[slot], 2, "G", 1);
    Copy(work->vat_code[slot], 4, charge->vat_code[line], 4);
    sum += value;
    ++slot;
    if (slot >= 20) break;
    char vat_row[kVatRowLength + 1] = {};
    char k[kKeyBuffer];
    std::snprintf(k, sizeof k, "%.3s", charge->vat_code[line]);
    if (vat_handle < 0 ||
        ARead(vat_handle, fw::kReadDirect, k, 1, 0, vat_row, kVatRowLength) < 0) {
      // An unknown VAT code: its slot is passed over and holds nothing.
      work->amount[slot] = 0;
      ++slot;
      continue;
    }
    double rate;
    // Copied bytewise, since the rate lies at an offset that need not be aligned for a double.
    std::memcpy(&rate, vat_row + kVatRate, sizeof rate);
    double vat = 0;
    // A rate of nil takes no slot, so the next charge follows directly. The code still reaches the
    // VAT list below, with its base and a VAT of 0.
    if (rate > 0) {
      vat = fw::veskround(rate / 100 * value, decimals);
      work->amount[slot] += vat;
      Copy(work->account[slot], 17, vat_row + kVatAccount, 17);
      // Emptied first, so an account missing from nlmast.m does not keep an earlier description.
      work->description[slot][0] = '\0';
      if (!no_desc && nl_handle >= 0) {
        char nl_row[kNlRowLength + 1] = {};
        char nk[kKeyBuffer];
        std::snprintf(nk, sizeof nk, "%.17s", vat_row + kVatAccount);
        if (ARead(nl_handle, fw::kReadDirect, nk, 1, 0, nl_row, kNlRowLength) >= 0) {
          Copy(work->description[slot], 32, nl_row + kNlDescription, 32);
        }
      }
      Copy(work->kind[slot], 2, "V", 1);
      Copy(work->vat_code[slot], 4, charge->vat_code[line], 4);
      ++slot;
    }
    if (vat_list != nullptr && using_da0370()) {
      CmChargeVat record{};
      std::snprintf(record.key, sizeof record.key, "%-10.10s%-3.3s", "", charge->vat_code[line]);
      CmChargeVat found{};
      // One list record per VAT code: a charge under a code already listed adds to its base and
      // VAT, otherwise a new record is written.
      if (ll_read(vat_list, 'D', 0, record.key, &found) == -1) {
        found.base = fw::veskround(found.base + value, decimals);
        found.vat = fw::veskround(found.vat + vat, decimals);
        ll_rewrite(vat_list, &found);
      } else {
        record.base = fw::veskround(value, decimals);
        record.vat = fw::veskround(vat, decimals);
        ll_write(vat_list, &record);
      }
    }
    // Added last, so that the VAT counts in the base of the following cumulative lines.
    sum += vat;
  }
  return sum;
}

void cm_charges_for_paytype(double amount, const CmPayType* paytype, int work_handle,
                            int decimals, double* total, llist* vat_list, const char* currency) {
  // `*total` changes only when the tables are open and the charge code is found; on failure a
  // message has been shown and the total stays as it was.
  ChargeTables tables;
  if (!tables.ok) return;
  CmChargeRow charge{};
  if (!tables.Read(paytype->charge_code, &charge)) return;
  *total += ChargesInto(amount, decimals, charge, work_handle, paytype->code, vat_list, currency,
                        tables.vat, tables.nl);
}

double cm_charges_for_code(double amount, int decimals, const char* code, int work_handle,
                           const char* currency) {
  // A failure returns 0, the same as a bill without charges.
  ChargeTables tables;
  if (!tables.ok) return 0;
  CmChargeRow charge{};
  if (!tables.Read(code, &charge)) return 0;
  char key[3];
  std::snprintf(key, sizeof key, "%.2s", code);
  return ChargesInto(amount, decimals, charge, work_handle, key, nullptr, currency, tables.vat,
                     tables.nl);
}

}  // namespace tp
