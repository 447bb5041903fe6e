/*
 * Handles supplier codes on entry screens, from setting up and validating the field to showing the
 * name and browsing, and works out stock allocation figures from a stock row. The field set-ups
 * attach a validator that ends in sc_supplier_valid, which reads the supplier and refreshes the
 * name on the screen. Whether a blank code passes depends on one marker shared by the supplier
 * fields, so it must be set or cleared before validation. Two further checks deal with foreign
 * suppliers and return their answers with different meanings for 0 and -1.
 */
#include "salesdocs/subcontract.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/browse.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "salesdocs/alloc_switches.h"
#include "salesdocs/screen_fields.h"
#include "salesdocs/stock_row.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kReadSlot = 1;
constexpr int kSupplierTable = 19;     // plsupp.m
constexpr int kSupplierLength = 1369;  // the supplier row
constexpr int kSupplierCurrency = 642;
constexpr int kRateLength = 128;
constexpr int kRateSupplier = 16;

// The blank-code marker of the supplier field; null: none.
const char* g_marker = nullptr;

// Null and empty texts count as blank.
bool Blank(const char* text) {
  for (const char* p = text; p && *p; ++p) {
    if (*p != ' ') return false;
  }
  return true;
}

// Brings a code to the form used for lookup and comparison: at most 9 characters, no trailing
// blanks, "" for null. "ABC   " becomes "ABC" and "ABCDEFGHIJ" becomes "ABCDEFGHI"; leading blanks
// stay.
std::string Code9(const char* code) {
  std::string s(code ? code : "", 0, 9);
  s = s.substr(0, std::strlen(s.c_str()));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Reads without messages, so an unknown code simply gives an empty name. The length is capped at
// 33 because a name that fills its field need not end in a terminator.
std::string NameOf(const char* code) {
  if (Blank(code)) return "";
  char row[scsupp::kRowLength];
  if (sc_supplier_read(code, row, 0) != 0) return "";
  return std::string(row + scsupp::kName, strnlen(row + scsupp::kName, 33));
}

void PutName(const char* name) {
  fw::putfield(fw::Get_useform(), "supplier_name", name, nullptr);
}

// Clears the marker at each validation, not when the field is set up, so a marker set in between
// cannot make a blank code fail here.
int ValidPlain(char* buffer) {
  g_marker = nullptr;
  return sc_supplier_valid(buffer) ? 1 : 0;
}

int ValidMarked(char* buffer) { return sc_supplier_valid(buffer) ? 1 : 0; }

// True when a row of rate table `table` names supplier `code`.
bool NamedInRates(int table, const std::string& code) {
  char row[kRateLength];
  char key[kMaxKeyLength + 1] = "";
  // Mode 'F' fetches the first row and 'N' each following one, with the key buffer carrying the
  // position. Without a match the whole table is read, so this can take long.
  for (char mode = 'F'; file_read(table, kReadSlot, mode, 1, key, 0, row, 0); mode = 'N') {
    if (Code9(row + kRateSupplier) == code) return true;
  }
  return false;
}

}  // namespace

void sc_supplier_field(int* counter, char* code) {
  int n = next_usefield(counter, "supplier_no", 0, code, "S8");
  fw::fieldvalid(n, ValidPlain);
}

// A blank code is refused unless the marker is null or starts with 'N'; an empty marker text
// therefore refuses it too.
void sc_supplier_field_req(int* counter, char* code, const char* marker) {
  g_marker = marker;
  int n = next_usefield(counter, "supplier_no", 0, code, "S8");
  fw::fieldvalid(n, ValidMarked);
}

int sc_is_supplier_field(int (*field_number)()) {
  const int n = fw::getfieldno("supplier_no", 0);
  // Field number 0 means that the screen has no supplier field; without this test a current field
  // number of 0 would count as a match.
  return n != 0 && field_number() == n ? 1 : 0;
}

// Returns 0 when found and -1 when not. The row is usable either way: after a failure it is all
// zeros except for the shortened code. With `message` 0 neither a failed opening nor an unknown
// code is reported.
int sc_supplier_read(const char* code, char* row, int message) {
  std::memset(row, 0, scsupp::kRowLength);
  const std::string key9 = Code9(code);
  bool found = false;
  if (file_open_msg(scsupp::kTable, kReadSlot, message ? 1 : 0) >= 0) {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", key9.c_str());
    found = file_read(scsupp::kTable, kReadSlot, 'D', 1, key, 0, row, 0) != 0;
    if (!found && message) {
      // The message shows the code as entered, less trailing blanks, and not the 9 characters that
      // were looked up.
      std::string shown = code ? code : "";
      while (!shown.empty() && shown.back() == ' ') shown.pop_back();
      sc_validation_msg("supp_code_not_found", shown.c_str(), nullptr);
    }
  }
  if (!found) {
    std::memset(row, 0, scsupp::kRowLength);
    std::snprintf(row + scsupp::kCode, 10, "%s", key9.c_str());
  }
  return found ? 0 : -1;
}

// Returns -1 for a valid code and 0 for a refused one, the reverse of what sc_supplier_read's 0
// means.
int sc_supplier_valid(const char* code) {
  int valid = -1;
  std::string name;
  if (!Blank(code)) {
    char row[scsupp::kRowLength];
    if (sc_supplier_read(code, row, 1) == 0) {
      name.assign(row + scsupp::kName, strnlen(row + scsupp::kName, 33));
    } else {
      valid = 0;
    }
  } else if (g_marker != nullptr && *g_marker != 'N') {
    sc_validation_msg("supp_code_blank", nullptr, nullptr);
    valid = 0;
  }
  // Runs on every path, so a blank or unknown code also wipes the name of the supplier shown
  // before.
  PutName(name.c_str());
  return valid;
}

void sc_show_supplier_name(const char* code) {
  const std::string name = NameOf(code);
  fw::putfield(fw::Get_useform(), "supplier_no", code ? code : "", "supplier_name", name.c_str(),
               nullptr);
}

// `code` must have room for 10 bytes, as a chosen supplier is written back into it; any other
// ending leaves it alone. The saved application is restored on both ways out.
int sc_supplier_browse(char* code) {
  fw::saveapp();
  sc_browse_app();
  const std::string by_code = fw::fmsg("supp_code_browse", nullptr);
  const std::string by_alpha = fw::fmsg("supp_alpha_browse", nullptr);
  const int choice = fw::pcselbrw("", by_code.c_str(), by_alpha.c_str(), nullptr);
  const int h = choice >= 2 ? file_open_msg(scsupp::kTable, kReadSlot, 1) : -1;
  if (h < 0) {
    fw::restapp();
    return 1;
  }
  // Choice 2 browses by supplier code on key 1, a higher one by alpha code on key 2. The column of
  // the chosen key comes first.
  const int keyno = choice == 2 ? 1 : 2;
  char row[scsupp::kRowLength] = {};
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%.9s", code ? code : "");
  const char* first = keyno == 1 ? row + scsupp::kCode : row + scsupp::kAlpha;
  const char* second = keyno == 1 ? row + scsupp::kAlpha : row + scsupp::kCode;
  fw::BrFormat(1, fw::fmsg(keyno == 1 ? "supplier_code" : "supp_alpha_code", nullptr), 'S', 9, 0,
               first);
  fw::BrFormat(2, fw::fmsg(keyno == 1 ? "supp_alpha_code" : "supplier_code", nullptr), 'S', 9, 0,
               second);
  fw::BrFormat(3, fw::fmsg("supplier_name", nullptr), 'S', 33, 0, row + scsupp::kName);
  fw::BrFormat(4, fw::fmsg("warehouse_code", nullptr), 'S', 3, 0, row + scsupp::kWarehouse);
  fw::BrFormat(5, fw::fmsg("work_centre", nullptr), 'S', 11, 0, row + scsupp::kWorkCentre);
  fw::BrFormat(6, fw::fmsg("skill_code", nullptr), 'S', 11, 0, row + scsupp::kSkill);
  const int key_length = keyno == 1 ? 10 : 20;
  const int ended = fw::browse(6, h, key, key_length, keyno, row, scsupp::kRowLength);
  fw::restapp();
  // 9 means that a row was chosen; code and name then go to the screen together.
  if (ended == 9) {
    std::snprintf(code, 10, "%.9s", row + scsupp::kCode);
    fw::putfield(fw::Get_useform(), "supplier_no", code, "supplier_name",
                 std::string(row + scsupp::kName, strnlen(row + scsupp::kName, 33)).c_str(),
                 nullptr);
  }
  return ended;
}

void sc_supplier_close() { file_close_slot(scsupp::kTable, kReadSlot); }

// Returns -1 with a message for a supplier that has a currency, and 0 when the currency is blank
// or the supplier is not found.
int supp_is_foreign(const char* code) {
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", code ? code : "");
  char row[kSupplierLength] = {};
  if (!file_read(kSupplierTable, kReadSlot, 'D', 1, key, 0, row, 0)) return 0;
  if (Blank(std::string(row + kSupplierCurrency, strnlen(row + kSupplierCurrency, 3)).c_str())) {
    return 0;
  }
  sc_validation_msg("supp_foreign", code ? code : "", nullptr);
  return -1;
}

// Returns -1 when no subcontract table names the supplier, and 0 with a message when one does.
int supp_foreign_check(const char* code) {
  const std::string key9 = Code9(code);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", key9.c_str());
  // The keyed lookup comes first because it is quick; only when it finds nothing are the two rate
  // tables read through, with a popup on the screen meanwhile.
  bool in_use = file_findkey(scsupp::kTable, kReadSlot, 'D', 1, key) != 0;
  if (!in_use) {
    fw::saveapp();
    sc_validation_app();
    fw::popup(fw::fmsg("checking_sc_files", nullptr), nullptr);
    fw::restapp();
    in_use = NamedInRates(kScRateTable, key9) || NamedInRates(kScRateSupplierTable, key9);
    fw::popdown();
  }
  if (!in_use) return -1;
  sc_validation_msg("foreign_not_allowed", key9.c_str(), nullptr);
  return 0;
}

double stock_worder_alloc(const char* row) {
  return double_or_blank(row + kStockWorderAllocations);
}

// With the switch on, 12 allocated and 5 from stock_worder_alloc give 17; with it off, 12.
double stock_alloc_total(const char* row) {
  const double allocated = stock_double(row, kStockAllocatedQty);
  return bm_spallocs_on() ? allocated + stock_worder_alloc(row) : allocated;
}

// The allocated quantity counts only with the first switch on and op_backord_no off; every other
// combination gives 0.
double stock_order_alloc(const char* row) {
  return bm_spallocs_on() && !op_backord_no() ? stock_double(row, kStockAllocatedQty) : 0;
}

// For callers of sc_supplier_valid itself, which would otherwise still apply the marker of the
// last required field.
void sc_supplier_reset() { g_marker = nullptr; }

}  // namespace tp
