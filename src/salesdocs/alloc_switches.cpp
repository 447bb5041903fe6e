// Stock allocation switches.
#include "salesdocs/alloc_switches.h"

#include <cctype>
#include <cstring>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/program.h"
#include "framework/text.h"
#include "salesdocs/stock_row.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// In all three cells -1 means not read yet; afterwards they hold 0 or 1.
int g_spallocs = -1;
int g_backord_no = -1;
int g_negative_wo = -1;

inline constexpr int kBmwoboTable = 824;
inline constexpr int kBmwoboRowLength = 216;
inline constexpr int kBmwoboQty = 100;

void ResetAtEnd() { alloc_switches_reset(); }

// Called at the first read of each switch, so the reset can be registered more than once; a
// repeated run merely stores -1 again.
void Register() { fw::onfinish(1, &ResetAtEnd); }

// The value of system key `key` read through its own read-only open of
// "sysdir.m" (no lock); *present tells whether the key exists. The error
// cell is left holding the status of the close.
std::string ReadOwnKey(const char* key, bool* present) {
  *present = false;
  std::string value;
  const int handle = AOpen("sysdir.m", nullptr, fw::kOpenRead, nullptr, 0, 0);
  // A failed open looks to the caller like an absent key: empty value and *present false.
  if (handle < 0) return value;
  char row[kSysdirRowLength + 1] = {};
  char k[kSysdirNameLength + 1];
  // The name is padded with blanks, or cut, to 12 characters to form the key.
  std::snprintf(k, sizeof k, "%-12.12s", key);
  if (ARead(handle, 1, k, 1, 0, row, kSysdirRowLength) >= 0) {
    *present = true;
    // The value may fill its field without a terminator, so its length is bounded. Trailing blanks
    // go, so that a padded "YES" still compares equal.
    value.assign(row + kSysdirValueOffset, strnlen(row + kSysdirValueOffset, kSysdirValueLength));
    while (!value.empty() && value.back() == ' ') value.pop_back();
  }
  *fw::Geterrcode() = fw::dbi_close(handle);
  return value;
}

// A number field may hold eight blanks instead of a double. Read as a double, those bytes would be
// a tiny number other than zero.
bool Blank8(const char* field) {
  for (int i = 0; i < 8; ++i) {
    if (field[i] != ' ') return false;
  }
  return true;
}

}  // namespace

int bm_spallocs_on() {
  if (g_spallocs < 0) {
    bool present = false;
    g_spallocs = ReadOwnKey("BMSPALLOCS", &present) == "YES" ? 1 : 0;
    Register();
  }
  return g_spallocs;
}

char* bm_spalloc_value(char* row) {
  if (bm_spallocs_on() == 0) return row + kStockAllocatedQty;
  // Blanks become a real 0 before the address is handed out, so a caller can read the field as a
  // double at once.
  if (Blank8(row + kStockWorderAllocations)) stock_set_double(row, kStockWorderAllocations, 0);
  return row + kStockWorderAllocations;
}

// With 5 for orders and 3 for work orders the row gets 5 and 3 when the switch is on, 8 and 0 when
// it is off.
void bm_spalloc_set(double order_alloc, double worder_alloc, char* row, int decimals) {
  if (bm_spallocs_on() != 0) {
    stock_set_double(row, kStockAllocatedQty, fw::veskround(order_alloc, decimals, 0));
    stock_set_double(row, kStockWorderAllocations, fw::veskround(worder_alloc, decimals, 0));
  } else {
    stock_set_double(row, kStockAllocatedQty,
                     fw::veskround(order_alloc + worder_alloc, decimals, 0));
    stock_set_double(row, kStockWorderAllocations, 0);
  }
}

// Works out the wanted pair just as bm_spalloc_set does, so a change to one must be made in the
// other. The stored values are rounded too, which lets the comparison use plain equality.
int bm_spalloc_differs(double order_alloc, double worder_alloc, const char* row, int decimals) {
  double want_alloc, want_worder;
  if (bm_spallocs_on() != 0) {
    want_alloc = fw::veskround(order_alloc, decimals, 0);
    want_worder = fw::veskround(worder_alloc, decimals, 0);
  } else {
    want_alloc = fw::veskround(order_alloc + worder_alloc, decimals, 0);
    want_worder = 0;
  }
  const double have_alloc = fw::veskround(stock_double(row, kStockAllocatedQty), decimals, 0);
  const double have_worder =
      fw::veskround(double_or_blank(row + kStockWorderAllocations), decimals, 0);
  return have_alloc == want_alloc && have_worder == want_worder ? 0 : 1;
}

int op_backord_no() {
  if (g_backord_no < 0) {
    bool present = false;
    const std::string v = ReadOwnKey("OPBACKORD", &present);
    // Needs the present flag: an absent key gives 1, whereas a key that exists with an empty value
    // gives 0.
    g_backord_no = !present || v == "NO" ? 1 : 0;
    Register();
  }
  return g_backord_no;
}

int st_negative_wo_mode() {
  if (g_negative_wo < 0) {
    // Each text is tested before the next syskey_val call, so the result does not depend on a
    // returned text outlasting that call.
    g_negative_wo = syskey_val("STLIFOFIFO", "00")[0] == '\0' &&
                            std::strcmp(syskey_val("OPBACKORD", "00"), "YES") != 0 &&
                            std::strcmp(syskey_val("BMWOBOMODE", "00"), "NEGATIVE") == 0
                        ? 1
                        : 0;
    Register();
  }
  return g_negative_wo;
}

double bmwobo_qty_total(const char* product) {
  char code[kStockProductKeyLength + 1];
  // Padded to the full 22 characters, so that a short code does not also match longer codes that
  // begin with it.
  std::snprintf(code, sizeof code, "%-22.22s", product != nullptr ? product : "");
  char key[kMaxKeyLength + 1] = {};
  std::memcpy(key, code, kStockProductKeyLength);
  char row[kBmwoboRowLength];
  double total = 0;
  // Position at the code, then read on while the key's first 22 characters
  // are still the code.
  file_read(kBmwoboTable, 1, 'D', 2, key, 0, row, 0);
  const bool found = *fw::Geterrcode() >= 0;
  // The row buffer is not initialised, so it is looked at only after a successful read, and it
  // counts only if it belongs to this product.
  if (found && std::memcmp(row, code, kStockProductKeyLength) == 0) {
    total += stock_double(row, kBmwoboQty);
  }
  while (file_read(kBmwoboTable, 1, 'N', 2, key, 0, row, 0) != 0) {
    // The first row of another product ends the sum.
    if (std::memcmp(row, code, kStockProductKeyLength) != 0) break;
    total += stock_double(row, kBmwoboQty);
  }
  return total;
}

double double_or_blank(const char* field) {
  if (Blank8(field)) return 0;
  double v;
  // Copied bytewise because a field inside a row need not be aligned for a double.
  std::memcpy(&v, field, sizeof v);
  return v;
}

// An 'h' moves the number to the hours and starts a new one, while an 'm' leaves it standing as
// the minutes: "2h 30" gives 150 and "90m" gives 90. A null text counts as empty, and *minutes is
// left untouched when the text is invalid.
int duration_parse(const char* text, int* minutes) {
  int number = 0, hours = 0;
  bool seen_h = false, seen_m = false;
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    const char c = *p;
    if (std::isdigit(static_cast<unsigned char>(c))) {
      number = number * 10 + (c - '0');
    } else if (c == 'h' || c == 'H') {
      if (seen_h || seen_m) return 0;
      seen_h = true;
      hours = number;
      number = 0;
    } else if (c == 'm' || c == 'M') {
      if (seen_m) return 0;
      seen_m = true;
    } else if (c != ' ') {
      return 0;
    }
  }
  *minutes = number + hours * 60;
  return -1;
}

void alloc_switches_reset() {
  g_spallocs = -1;
  g_backord_no = -1;
  g_negative_wo = -1;
}

}  // namespace tp
