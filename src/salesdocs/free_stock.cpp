/*
 * Works out how much of a stock row is still free and formats it as a browse column, and tests
 * whether the current purchasing user may use a location or product group. The column path picks
 * the decimals, rereads the stock row with its extension columns when a reservation switch is on,
 * and passes the figures to the calculation. The user tests first read a switch letter from the
 * user's extension row and go through the list of permitted codes just when that letter is 'y'.
 * Extension tables must be selected before the read that is to fill their columns.
 */
#include "salesdocs/free_stock.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/text.h"
#include "maintenance/disc_display.h"
#include "salesdocs/order_support.h"
#include "salesdocs/order_units.h"
#include "salesdocs/stock_row.h"
#include "salesdocs/stock_status.h"
#include "table/extension_rows.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kReservedTable = 551;          // stockrs.m
constexpr int kProjectReservedTable = 1153;  // stockrv.m
constexpr int kPoUserRow = 167;
constexpr int kPoUserListRow = 19;

// A negative offset, meaning the column is not there, gives 0. The copy through memcpy avoids
// reading a double from an unaligned address.
double XDouble(const std::vector<char>& x, int offset) {
  double v = 0;
  if (offset >= 0) std::memcpy(&v, x.data() + offset, sizeof v);
  return v;
}

// The buffer has at least one byte even for a table without a definition, so data() can be passed
// on.
std::vector<char> XStruct(int table) {
  const FxDefinitionData* def = fx_definition_data(table);
  return std::vector<char>(def != nullptr ? static_cast<size_t>(fx_x_size(*def)) + 1 : 1, '\0');
}

// The check letter of the current user's pouser.m row ('\0' without a row).
char UserCheck(const char* column) {
  char key[16];
  std::snprintf(key, sizeof key, "%s", user_id8());
  char row[kPoUserRow];
  std::vector<char> x = XStruct(kPoUserTable);
  file_select_ext(kPoUserTable, kPoUserCheckTable, 0);
  if (file_readx(kPoUserTable, 1, -1, 'D', 1, key, 0, row, x.data(), 0, 0, 0) == 0) return '\0';
  const int offset = fx_x_offset(kPoUserTable, column, kPoUserCheckTable);
  return offset >= 0 ? x[static_cast<size_t>(offset)] : '\0';
}

// Reads the current user's rows of `table` (user 8, code 10) and answers
// true as soon as `match` accepts one's code (blank-padded to 10).
template <typename Match>
bool AnyUserRow(int table, Match match) {
  const std::string user = user_id8();
  char key[24];
  std::snprintf(key, sizeof key, "%s", user.c_str());
  // Positions on the user's part of the key alone; the loop then walks forward row by row.
  file_findkey(table, 1, 'D', 1, key);
  char row[kPoUserListRow + 1];
  while (file_read(table, 1, 'N', 1, key, 0, row, 0) != 0) {
    // Rows come in key order, so the first one of another user ends the list.
    if (std::memcmp(row, user.data(), 8) != 0) break;
    char code[11];
    std::snprintf(code, sizeof code, "%-10.10s", row + 8);
    if (match(code)) return true;
  }
  return false;
}

// Padding matches the form AnyUserRow hands to `match`; an unpadded "A1" would not equal "A1"
// followed by eight blanks.
std::string Padded10(const char* text) {
  char code[11];
  std::snprintf(code, sizeof code, "%-10.10s", text != nullptr ? text : "");
  return code;
}

bool Blank(const char* text) {
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    if (*p != ' ') return false;
  }
  return true;
}

}  // namespace

double held_qty_pick(double project_reserved, double reserved) {
  if (using_pr_da0558() != 0) return project_reserved;
  if (using_da0481() != 0) return reserved;
  return 0;
}

// With 100 in stock, 20 allocated, 10 reserved under DA0481 and 5 in inspection under 'F', the
// result is 65 when DA0545 is off. Nothing stops it at zero, so overcommitted stock shows as
// negative.
double free_stock_calc(const char* row, double project_reserved, double reserved, int decimals) {
  double free = stock_double(row, kStockQty) - stock_double(row, kStockAllocatedQty) -
                held_qty_pick(project_reserved, reserved);
  if (using_da0545() != 0) {
    char line_key[24];
    // Two characters from the start of the row and twenty from offset 3, joined without the byte
    // between them.
    std::snprintf(line_key, sizeof line_key, "%-2.2s%-20.20s", row, row + 3);
    free -= st_status_qty(line_key);
  }
  if (syskey_val("STINSPECT", "00")[0] == 'F') free -= stock_double(row, kStockInspectionQty);
  return fw::veskround(free, decimals, 0);
}

int stock_free_column(char* out, const char* row) {
  const int multi_unit = syskey_yes("OPMULTUNIT", "00");
  const int default_decimals = syskey_int("STQTYDEC", "00");
  char unit[7];
  std::snprintf(unit, sizeof unit, "%-6.6s", row + kStockUnit);
  char product_decimals[3] = {};
  std::snprintf(product_decimals, sizeof product_decimals, "%.1s", row + kStockQtyDecimals);
  char decimals_text[2] = {};
  const int n =
      unit_qty_decimals(multi_unit, unit, decimals_text, product_decimals, default_decimals);
  char format[16];
  // The doubled percent sign survives as one: with n = 2 the format becomes "%-20.2f".
  std::snprintf(format, sizeof format, "%%-20.%df", n);
  double reserved = 0;
  double project_reserved = 0;
  // The reserved quantities live in extension tables and are not part of `row`, so the row is read
  // again. With both switches off held_qty_pick ignores them and the read is saved.
  if (using_da0481() != 0 || using_pr_da0558() != 0) {
    char key[40];
    std::snprintf(key, sizeof key, "%-2.2s %.20s", row, row + 3);
    std::vector<char> again(kStockRowLength);
    std::vector<char> x = XStruct(kStockTable);
    file_select_ext(kStockTable, kReservedTable, 0);
    file_select_ext(kStockTable, kProjectReservedTable, 0);
    // A failed read leaves both quantities at 0, and the column is still written.
    if (file_readx(kStockTable, 1, -1, 'D', 1, key, 0, again.data(), x.data(), 0, 0, 0) != 0) {
      reserved = XDouble(x, fx_x_offset(kStockTable, "reserved_qty", kReservedTable));
      project_reserved =
          XDouble(x, fx_x_offset(kStockTable, "proj_res_qty", kProjectReservedTable));
    }
  }
  std::snprintf(out, 21, format, free_stock_calc(row, project_reserved, reserved, n));
  return -1;
}

// The text sits in one static buffer that the next call overwrites; copy it if two values are
// needed together.
const char* multi_unit_qty(const char* row) {
  static char text[24];
  stock_free_column(text, row);
  return text;
}

int po_user_loc_check(const char* location) {
  // A missing user row yields '\0' and so passes, as does an upper-case 'Y'.
  if (UserCheck("location_check") != 'y') return -1;
  const std::string want = Padded10(location);
  return AnyUserRow(kPoUserLocTable, [&](const char* code) { return want == code; }) ? -1 : 0;
}

// Answers 1 or 0, unlike the -1 of the location check. One matching group out of the three is
// enough, and a product with no group passes without a read.
int po_user_group_check(const char* group1, const char* group2, const char* group3) {
  if (Blank(group1) && Blank(group2) && Blank(group3)) return 1;
  if (UserCheck("prod_grp_check") != 'y') return 1;
  const std::string g1 = Padded10(group1);
  const std::string g2 = Padded10(group2);
  const std::string g3 = Padded10(group3);
  return AnyUserRow(kPoUserGroupTable,
                    [&](const char* code) { return g1 == code || g2 == code || g3 == code; })
             ? 1
             : 0;
}

}  // namespace tp
