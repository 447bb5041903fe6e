/*
 * Keeps one shared handle each for the open-item and order-list tables and reads rows through
 * them. A caller opens a table with operation 1, or lends its own handle with operation 4, before
 * the readers can find a row: while the cell is below 0 they answer false without a read. A direct
 * read or slitem_position sets the place from which slitem_next goes on. The oldest-overdue store
 * is separate state, and the browse works on the caller's handle, not the shared cell.
 */
#include "posting/slitem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/browse.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/text.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kOplistRowLength = 120;

int g_slitem = -1;
int g_oplist = -1;
int g_oldest_day = 0;
std::string g_oldest_item;

// Opening a table that is already open leaves its handle and mode as they are. No users are
// counted, so a single close ends it for everyone who shares the cell. Operation 3 falls to the
// default and just answers the cell.
int Handle(int* cell, const char* dirkey, const char* file, int op, int mode) {
  switch (op) {
    case 1:
      if (*cell < 0) {
        *cell = AOpen(fw::evalpath(syskey_val(dirkey, "00"), file).c_str(), nullptr, mode, nullptr,
                      1, 0);
      }
      break;
    case 2:
      if (*cell >= 0) fw::dbi_close(*cell);
      *cell = -1;
      break;
    case 4:
      *cell = mode;
      break;
    default:
      break;
  }
  return *cell;
}

}  // namespace

int slitem_handle(int op, int mode) { return Handle(&g_slitem, "SLFILESDD", "slitem.m", op, mode); }
int oplist_handle(int op, int mode) { return Handle(&g_oplist, "OPFILESDD", "oplist.m", op, mode); }

bool oplist_read(const char* key, int lock, char* row) {
  if (g_oplist < 0) return false;
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%s", key);
  return ARead(g_oplist, fw::kReadDirect, k, 1, lock, row, kOplistRowLength) >= 0;
}

bool slitem_read(const char* key, int lock, char* row) {
  if (g_slitem < 0) return false;
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%s", key);
  return ARead(g_slitem, fw::kReadDirect, k, 1, lock, row, slitemrow::kRowLength) >= 0;
}

bool slitem_next(int lock, char* row) {
  if (g_slitem < 0) return false;
  char k[kMaxKeyLength + 1] = "";
  // The key is empty on each call, so the place in the table lies in the handle; a direct read in
  // between moves it.
  const int status = ARead(g_slitem, fw::kReadNext, k, 1, lock, row, slitemrow::kRowLength);
  if (status >= 0) return true;
  // At the end the next read starts from the first row again; the caller
  // still sees the end status.
  char start[kMaxKeyLength + 1] = "";
  ARead(g_slitem, fw::kReadDirect, start, 1, 0, nullptr, 0);
  *fw::Geterrcode() = status;
  return false;
}

bool slitem_position(const char* key) {
  if (g_slitem < 0) return false;
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%s", key);
  return ARead(g_slitem, fw::kReadDirect, k, 1, 0, nullptr, 0) >= 0;
}

// The 8-byte amounts are overwritten too, and eight spaces are not a zero double: store them
// before reading them.
void slitem_clear(char* row) {
  std::memset(row + slitemrow::kKeyLength, ' ', slitemrow::kRowLength - slitemrow::kKeyLength);
}

int sl_oldest_overdue(int op, int* day, std::string* item) {
  switch (op) {
    case 0:
      g_oldest_day = 0;
      g_oldest_item.clear();
      break;
    case 1:
      if (day != nullptr) *day = g_oldest_day;
      if (item != nullptr) *item = g_oldest_item;
      break;
    case 2:
      // Day 0 means none kept. With 7300 kept, 7250 replaces it, but a second 7300 does not: among
      // equal days the first item stays.
      if (day != nullptr && (g_oldest_day == 0 || *day < g_oldest_day)) {
        g_oldest_day = *day;
        g_oldest_item = item != nullptr ? *item : "";
      }
      break;
    default:
      break;
  }
  return g_oldest_day;
}

int sl_item_browse(int handle, char* item, char* customer) {
  char row[slitemrow::kRowLength + 1] = {};
  const int decimals = std::atoi(syskey_val("LOCALDEC", "01"));
  fw::BrFormat(1, fw::fmsg("item", nullptr), 'S', 19, 0, row);
  fw::brfmtfld(1, [](const char* r) -> const char* {
    static char text[slitemrow::kKeyLength + 1];
    std::snprintf(text, sizeof text, "%.*s", slitemrow::kKeyLength, r);
    return text;
  });
  fw::BrFormat(2, fw::fmsg("date", nullptr), 'D', 9, 0, row + slitemrow::kInvoiceDate);
  fw::BrFormat(3, fw::fmsg("amount", nullptr), 'N', 8, decimals, row + slitemrow::kBase);
  fw::BrTitle(fw::fmsg("choose_item", nullptr));
  fw::BrSelrec([](const char* r) { return r[slitemrow::kOpenInd] == 'O' ? 1 : 0; });
  fw::brmsg(1, fw::fmsg("f1_f2", nullptr));
  fw::brmsg(2, fw::fmsg("f3_f6_f7", nullptr));
  fw::brmsg(3, fw::fmsg("f9_f10", nullptr));
  char key[kMaxKeyLength + 1] = {};
  if (customer != nullptr && customer[0] != '\0' && customer[0] != ' ') {
    char low[32];
    char high[32];
    // Customer "C100" is padded to eight characters in both bounds; ten spaces or ten high
    // characters follow, so the range spans that customer's items.
    std::snprintf(low, sizeof low, "%-8.8s%-10.10s", customer, "");
    std::snprintf(high, sizeof high, "%-8.8s%s", customer, fw::HighChar(10));
    fw::brrange(low, high);
    std::snprintf(key, sizeof key, "%s", low);
  }
  if (fw::browse(3, handle, key, slitemrow::kKeyLength, 1, row, slitemrow::kRowLength) != 9) {
    return 0;
  }
  std::snprintf(item, 11, "%.10s", row + slitemrow::kItem);
  if (customer != nullptr) std::snprintf(customer, 9, "%.8s", row + slitemrow::kCustomer);
  return 1;
}

}  // namespace tp
