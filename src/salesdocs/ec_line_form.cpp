/*
 * Builds, shows, checks and writes the EC detail row of one document line. The line editor reads
 * the row or fills a new one from the party, item, warehouse and purchase-order rows; then it
 * writes it silently, displays it, or loops on the pressed key until F1 leaves or F9 passes the
 * checks. Texts are edited in the local row itself, while numbers stay in text buffers until F9
 * converts them. The browses for goods for processing fill their EC columns through a one-row
 * cache and one static text buffer, so they must not be nested or run in parallel.
 */
#include "salesdocs/ec_line_form.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/vat_codes.h"
#include "framework/browse.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "salesdocs/ec_forms.h"
#include "salesdocs/ec_trade.h"
#include "salesdocs/ec_validation.h"
#include "salesdocs/screen_fields.h"
#include "salesdocs/stock_row.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kF1 = 1, kF2 = 2, kF3 = 3, kF4 = 4, kF8 = 8, kF9 = 9;
constexpr int kSalesServiceTable = 7;      // opserv.m
constexpr int kPurchaseServiceTable = 22;  // poserv.m
constexpr int kSalesServiceLength = 204;
constexpr int kPurchaseServiceLength = 293;
// A byte offset into the raw 204-byte row, so the weight takes bytes 162 to 169. No such offset is
// used for purchase services, whose own weight therefore counts as 0.
constexpr int kSalesServiceWeight = 162;   // double
constexpr int kPoLineLength = 640;
constexpr int kPoLineWeight = 245;         // double

// The browse row cache: the last browsed item key and its EC row.
struct BrowseCache {
  // Starts outside the item kinds, so the first CachedRow call reads the row even when the key is
  // empty.
  int kind = -1;
  std::string key;
  char row[ecitem::kRowLength] = {};
  // Tells a stored weight of 0 from a missing EC row. The weight columns fall back on the stock or
  // service weight only when this is false.
  bool found = false;
  bool sales = false;    // a sales-order line's browse
  bool arrival = false;
};
// Keeps its contents between browses until another item is looked up or ec_line_reset clears it.
BrowseCache g_cache;

// Strips blanks only, not tabs, and turns null into an empty string. For "  AB " the first
// non-blank is at 2 and the last at 3, so 3 - 2 + 1 = 2 characters remain.
std::string Trim(const char* text) {
  std::string s = text ? text : "";
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool Blank(const char* text) { return Trim(text).empty(); }

// `width` counts the terminating zero, so a field of width 4 takes three characters and longer
// text is cut. The text is copied to a string first, so it may come from the same row. Bytes after
// the terminator keep their old contents.
void Set(char* row, int offset, int width, const char* text) {
  const std::string t = text ? text : "";
  const size_t n = std::min(t.size(), static_cast<size_t>(width - 1));
  std::memcpy(row + offset, t.data(), n);
  row[offset + static_cast<int>(n)] = '\0';
}

// Stops at the field's width, so a field filled to its last byte without a terminator does not run
// on into the next one.
std::string Text(const char* row, int offset, int width) {
  return std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
}

// Reads `number` as a number of at most `decimals` decimals (blank: 0).
bool ReadNumber(const char* text, int decimals, double* value) {
  // Trailing blanks must go before the conversion, because anything left after the number makes it
  // invalid.
  const std::string t = Trim(text);
  if (t.empty()) {
    *value = 0;
    return true;
  }
  char* end = nullptr;
  *value = std::strtod(t.c_str(), &end);
  // strtod stops at the first character it cannot use, so "12kg" is refused. `*value` has already
  // been set by then and must be ignored when the result is false.
  if (end == nullptr || *end != '\0') return false;
  // Decimals are counted in the text, not in the value: "1.250" has 5 - 1 - 1 = 3, so it is
  // refused where two are allowed, although its last digit is zero.
  const size_t dot = t.find('.');
  return dot == std::string::npos || static_cast<int>(t.size() - dot - 1) <= decimals;
}

// The EC item row of the browsed item, through the one-row cache.
const char* CachedRow(int kind, const std::string& key) {
  // The kind is compared too, since a stock item and a service can have the same key. A miss is
  // remembered like a hit, so the several columns of one browse line cost one read. The returned
  // pointer is the shared row and changes with the next other key.
  if (g_cache.kind != kind || g_cache.key != key) {
    g_cache.kind = kind;
    g_cache.key = key;
    g_cache.found = ec_item_read(key.c_str(), g_cache.row, nullptr, nullptr, kind) != 0;
  }
  return g_cache.row;
}

// The warehouse fills the first three bytes of the stock row's key and the product follows it,
// hence the + 3.
std::string StockKey(const char* row) {
  char key[32];
  ec_stock_item_key(key, row + kStockKey, row + kStockKey + 3);
  return key;
}

// All column routines return this one static buffer, so a text holds only until the next column is
// asked for. Text beyond 63 characters is cut.
const char* Column(const std::string& text) {
  static char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
  return buffer;
}

// Right-aligns to 13 characters so that the figures line up: 2.5 with three decimals becomes eight
// blanks and "2.500".
std::string Formatted(double value, int decimals) {
  char text[40];
  std::snprintf(text, sizeof text, "%13.*f", decimals, value);
  return text;
}

// Column routines of the stock browse.
const char* StockCommodity(const char* row) {
  return Column(Text(CachedRow(kEcStockItem, StockKey(row)), ecitem::kCommodity, 13));
}
// A stock item's state belongs to its warehouse, so it is read from the warehouse row, unlike
// ServiceState, which takes it from the service's own EC row.
const char* StockState(const char* row) {
  char wh[ecwh::kRowLength];
  ec_wh_read(Text(row, kStockKey, 3).c_str(), wh);
  return Column(Text(wh, ecwh::kOurSsdState, 4));
}
const char* StockWeight(const char* row) {
  const char* ec = CachedRow(kEcStockItem, StockKey(row));
  // `found` speaks for this item only because CachedRow ran just before. The EC row's weight wins
  // even when it is 0; the stock weight steps in only when there is no EC row and weights come
  // from stock.
  double w = g_cache.found ? ec_double(ec, ecitem::kWeight)
             : ec_weight_from_stock() ? stock_double(row, kStockWeight)
                                      : 0;
  return Column(Formatted(w, ec_kg_decimals()));
}
const char* StockUnits(const char* row) {
  return Column(Formatted(ec_double(CachedRow(kEcStockItem, StockKey(row)), ecitem::kScalar),
                          ec_su_decimals()));
}
const char* StockOrigin(const char* row) {
  return Column(Text(CachedRow(kEcStockItem, StockKey(row)), ecitem::kOrigin, 4));
}

// The column routines receive nothing but the browsed row, so they learn from the cache's flag
// which service file is being browsed.
int ServiceKind() { return g_cache.sales ? kEcSalesService : kEcPurchaseService; }
std::string ServiceKey(const char* row) { return Text(row, 0, 22); }
const char* ServiceCommodity(const char* row) {
  return Column(Text(CachedRow(ServiceKind(), ServiceKey(row)), ecitem::kCommodity, 13));
}
const char* ServiceState(const char* row) {
  return Column(Text(CachedRow(ServiceKind(), ServiceKey(row)), ecitem::kOurSsdState, 4));
}
const char* ServiceWeight(const char* row) {
  const char* ec = CachedRow(ServiceKind(), ServiceKey(row));
  double w = 0;
  if (g_cache.found) {
    w = ec_double(ec, ecitem::kWeight);
  } else if (g_cache.sales && ec_weight_from_stock()) {
    // Only a sales service has a weight of its own to fall back on; a purchase service without an
    // EC row shows 0.
    w = ec_double(row, kSalesServiceWeight);
  }
  return Column(Formatted(w, ec_kg_decimals()));
}
const char* ServiceUnits(const char* row) {
  return Column(Formatted(ec_double(CachedRow(ServiceKind(), ServiceKey(row)), ecitem::kScalar),
                          ec_su_decimals()));
}
const char* ServiceOrigin(const char* row) {
  return Column(Text(CachedRow(ServiceKind(), ServiceKey(row)), ecitem::kOrigin, 4));
}

// Browses stock items (by key 1, or by alpha with `alpha`) or services; F9
// puts the chosen warehouse and item into `warehouse` (3 bytes) and `item`
// (21 bytes). True when one was chosen.
bool ItemBrowse(bool stock, bool alpha, bool sales, bool arrival, char* warehouse, char* item) {
  // Must be set before the browse starts, because ServiceKind and ServiceWeight read it while the
  // lines are being drawn.
  g_cache.sales = sales;
  g_cache.arrival = arrival;
  const char* state_title = fw::fmsg(sales && !arrival ? "despatch_state" : "arrival_state", nullptr);
  // The columns are given addresses inside this buffer and the browse reads rows into it, so it
  // must not be resized until the browse has ended.
  std::vector<char> row(kStockRowLength, '\0');
  char key[kMaxKeyLength + 1] = "";
  int col = 0;
  int ended;
  if (stock) {
    const int h = file_handle(kStockTable, 1);
    if (h < 0) return false;
    fw::BrFormat(++col, fw::fmsg("wh_product", nullptr), 'S', 23, 0, row.data());
    // Warehouse and product lie side by side in the key; the routine puts a blank between them. A
    // column with such a routine shows its text instead of the bytes at the address given to
    // BrFormat.
    fw::brfmtfld(col, [](const char* r) {
      return Column(Text(r, kStockKey, 3) + " " + Text(r, kStockKey + 3, 21));
    });
    fw::BrFormat(++col, fw::fmsg("alpha", nullptr), 'S', 11, 0, row.data() + kStockAlpha);
    fw::BrFormat(++col, fw::fmsg("description", nullptr), 'S', 21, 0,
                 row.data() + kStockDescription);
    fw::BrFormat(++col, fw::fmsg("commodity_code", nullptr), 'S', 12, 0, row.data());
    fw::brfmtfld(col, StockCommodity);
    fw::BrFormat(++col, state_title, 'S', 3, 0, row.data());
    fw::brfmtfld(col, StockState);
    fw::BrFormat(++col, fw::fmsg("weight_in_kg", nullptr), 'S', 13, 0, row.data());
    fw::brfmtfld(col, StockWeight);
    fw::BrFormat(++col, fw::fmsg("supplementary_units", nullptr), 'S', 13, 0, row.data());
    fw::brfmtfld(col, StockUnits);
    fw::BrFormat(++col, fw::fmsg("country_of_origin", nullptr), 'S', 3, 0, row.data());
    fw::brfmtfld(col, StockOrigin);
    // Without `alpha` the browse runs on key 1, whose 24 bytes are the warehouse (3) and the
    // product (21); with it, on key 3.
    ended = fw::browse(col, h, key, alpha ? 36 : 24, alpha ? 3 : 1, row.data(), kStockRowLength);
    // Leaving with another key keeps the caller's warehouse and item as they were.
    if (ended != kF9) return false;
    Set(warehouse, 0, 3, Text(row.data(), kStockKey, 3).c_str());
    Set(item, 0, 21, Text(row.data(), kStockKey + 3, 21).c_str());
    return true;
  }
  const int table = sales ? kSalesServiceTable : kPurchaseServiceTable;
  const int length = sales ? kSalesServiceLength : kPurchaseServiceLength;
  const int h = file_handle(table, 1);
  if (h < 0) return false;
  fw::BrFormat(++col, fw::fmsg("service", nullptr), 'S', 21, 0, row.data());
  fw::BrFormat(++col, fw::fmsg("description", nullptr), 'S', 30, 0, row.data() + 22);
  fw::BrFormat(++col, fw::fmsg("commodity_code", nullptr), 'S', 12, 0, row.data());
  fw::brfmtfld(col, ServiceCommodity);
  fw::BrFormat(++col, state_title, 'S', 3, 0, row.data());
  fw::brfmtfld(col, ServiceState);
  fw::BrFormat(++col, fw::fmsg("weight_in_kg", nullptr), 'S', 13, 0, row.data());
  fw::brfmtfld(col, ServiceWeight);
  fw::BrFormat(++col, fw::fmsg("supplementary_units", nullptr), 'S', 13, 0, row.data());
  fw::brfmtfld(col, ServiceUnits);
  fw::BrFormat(++col, fw::fmsg("country_of_origin", nullptr), 'S', 3, 0, row.data());
  fw::brfmtfld(col, ServiceOrigin);
  ended = fw::browse(col, h, key, 22, 1, row.data(), length);
  if (ended != kF9) return false;
  // The empty warehouse is what later marks the item as a service: GfpCopy and ec_gfp_lookup
  // decide by it which file to read.
  warehouse[0] = '\0';
  Set(item, 0, 21, Text(row.data(), 0, 21).c_str());
  return true;
}

// The fields of the line form that browses and checks come back to.
struct LineFields {
  // Field numbers as next_usefield gives them. 0 stands for a field that this kind of line does
  // not have, which is why the browse branches also test for 0.
  int stat = 0, vat = 0, client_ssd = 0, process = 0, our_ssd = 0, commodity = 0, weight = 0,
      scalar = 0, terms = 0, nature = 0, transport = 0, origin = 0, extra = 0, gfp_wh = 0,
      gfp_item = 0;
};

// The goods-for-processing copy (F8): the item's details replace the
// line's weight, scalar, our SSD state, commodity and country of origin.
void GfpCopy(char* row, int kind, char* weight_text, char* scalar_text) {
  const char* wh = row + ecline::kGfpWarehouse;
  const char* item = row + ecline::kGfpItem;
  double own_weight = 0;
  // Checks that the item exists and fetches its own weight, which is used below only if the item
  // has no EC row.
  if (!ec_gfp_lookup(wh, item, kind, &own_weight)) {
    fw::fpopmsg("invalid_goods_proc", nullptr);
    return;
  }
  // Without a warehouse, or without the stock module, the item is taken as a service: a sales
  // service for an order line, else a purchase service.
  const bool stock = !Blank(wh) && st_installed();
  char key[32];
  int item_kind;
  if (stock) {
    ec_stock_item_key(key, wh, item);
    item_kind = kEcStockItem;
  } else {
    std::snprintf(key, sizeof key, "%.22s", item);
    item_kind = kind == kEcOrderLine ? kEcSalesService : kEcPurchaseService;
  }
  char ec[ecitem::kRowLength];
  const bool found = ec_item_read(key, ec, nullptr, nullptr, item_kind) != 0;
  char state[8];
  // With a warehouse the state comes from the warehouse row, otherwise from the service's EC row.
  if (!Blank(wh)) {
    char whrow[ecwh::kRowLength];
    ec_wh_read(wh, whrow);
    Set(state, 0, 4, whrow + ecwh::kOurSsdState);
  } else {
    Set(state, 0, 4, ec + ecitem::kOurSsdState);
  }
  const int kg = ec_kg_decimals();
  const int su = ec_su_decimals();
  const double weight = found ? ec_double(ec, ecitem::kWeight) : own_weight;
  char weight_shown[32], units_shown[32];
  std::snprintf(weight_shown, sizeof weight_shown, "%20.*f", kg, weight);
  std::snprintf(units_shown, sizeof units_shown, "%20.*f", su, ec_double(ec, ecitem::kScalar));
  const char* form = "ec_tran_det_gfp_copy";
  fw::openform(form);
  fw::putfield(form, "heading", fw::fmsg("intrastat_for", key, nullptr), "our_ssd_state_msg",
               fw::fmsg(kind == kEcOrderLine ? "despatch_state__:" : "arrival_state__:", nullptr),
               "our_ssd_state", state, "weight", weight_shown, "supplementary_units",
               units_shown, "commodity_code", ec + ecitem::kCommodity, "country_of_origin",
               ec + ecitem::kOrigin, "item", key, nullptr);
  fw::allowkey(kF1, kF9, 0);
  const int pressed = fw::getkey(0);
  fw::allowkey(0);
  fw::closform(form);
  // Nothing in the line has changed up to here, so F1 on the confirmation form drops the copy
  // without a trace.
  if (pressed != kF9) return;
  // The weights go back as text in the layout of the entry fields, and F9 converts them later with
  // ReadNumber. 32 is the size of the buffers in ec_line_edit, the caller.
  std::snprintf(weight_text, 32, "%13.*f", kg, weight);
  std::snprintf(scalar_text, 32, "%13.*f", su, ec_double(ec, ecitem::kScalar));
  Set(row, ecline::kOurSsdState, 4, state);
  Set(row, ecline::kCommodity, 13, ec + ecitem::kCommodity);
  Set(row, ecline::kOrigin, 4, ec + ecitem::kOrigin);
}

}  // namespace

void ec_item_state(char* state, int item_kind, const char* item_key, const char* item_row) {
  if (item_kind == kEcStockItem) {
    char wh[ecwh::kRowLength];
    char code[4];
    // A stock item's key begins with its two-character warehouse code, so a key starting "01"
    // looks up warehouse "01". A null key gives an empty code.
    std::snprintf(code, sizeof code, "%.2s", item_key ? item_key : "");
    ec_wh_read(Trim(code).c_str(), wh);
    Set(state, 0, 4, wh + ecwh::kOurSsdState);
  } else {
    Set(state, 0, 4, item_row + ecitem::kOurSsdState);
  }
}

// Picks the unit weight and scalar by source. An order line uses the item's EC row, else the
// default weight. A purchase line with an order uses the order line's EC row, else the weight of
// the order line itself; without an order it uses the item's EC row, else 0.
void ec_line_unit_weights(double* weight, double* scalar, double default_weight,
                          const char* item_row, int item_found, int kind,
                          const char* po_line_key) {
  const int kg = ec_kg_decimals();
  if (kind == kEcOrderLine) {
    *weight = item_found ? ec_double(item_row, ecitem::kWeight) : fw::veskround(default_weight, kg);
    *scalar = item_found ? ec_double(item_row, ecitem::kScalar) : 0;
    return;
  }
  // A purchase line that names no order line ignores `default_weight`: without an EC item row both
  // values are 0.
  if (Blank(po_line_key)) {
    *weight = item_found ? ec_double(item_row, ecitem::kWeight) : 0;
    *scalar = item_found ? ec_double(item_row, ecitem::kScalar) : 0;
    return;
  }
  char po[ecpodet::kRowLength];
  if (ec_podet_read(po_line_key, nullptr, nullptr, po)) {
    *weight = ec_double(po, ecpodet::kWeight);
    *scalar = ec_double(po, ecpodet::kScalar);
    return;
  }
  *weight = 0;
  *scalar = 0;
  // From here only a weight can still be found; the scalar stays 0. A failed open or read leaves
  // the weight 0 as well.
  if (!ec_weight_from_stock()) return;
  // The purchase-order line itself, opened by path for this one read.
  const std::string path = std::string(ec_directory("POFILESDD")) + "podet.m";
  const int h = fw::dbi_open(path.c_str(), fw::kOpenRead);
  if (h < 0) return;
  char key[kMaxKeyLength + 1];
  // The key is copied into a buffer of full key length, so the read never works on the caller's
  // string.
  std::snprintf(key, sizeof key, "%s", po_line_key);
  std::vector<char> line(kPoLineLength, '\0');
  if (fw::dbi_read(h, fw::kReadDirect, key, 1, 0, line.data(), kPoLineLength) == 1) {
    *weight = fw::veskround(ec_double(line.data(), kPoLineWeight), kg);
  }
  fw::dbi_close(h);
}

int ec_gfp_lookup(const char* warehouse, const char* item, int kind, double* weight) {
  // Cleared first, so a failed lookup, or weights not taken from stock, leaves 0 and not an old
  // value.
  if (weight) *weight = 0;
  const bool from_stock = ec_weight_from_stock() != 0;
  const int kg = ec_kg_decimals();
  char key[kMaxKeyLength + 1];
  if (!Blank(warehouse) && st_installed()) {
    std::snprintf(key, sizeof key, "%-2.2s", warehouse);
    std::vector<char> row(kStockRowLength, '\0');
    char k1[kMaxKeyLength + 1];
    std::snprintf(k1, sizeof k1, "%s", Trim(warehouse).c_str());
    // The stock key: warehouse (3) and product (21).
    std::memset(key, 0, sizeof key);
    // The warehouse is padded to three characters so that the product starts at byte 3: warehouse
    // "1" and item "AB12" give "1  AB12". Unpadded, the direct read would look for another key.
    std::snprintf(key, sizeof key, "%-3.3s%s", k1, item ? item : "");
    if (!file_read(kStockTable, 1, 'D', 1, key, 0, row.data(), 0)) return 0;
    if (weight && from_stock) *weight = fw::veskround(stock_double(row.data(), kStockWeight), kg);
    return -1;
  }
  const bool sales = kind == kEcOrderLine;
  // Sized for the longer of the two service rows, 293 bytes against 204, as either may be read
  // into it.
  std::vector<char> row(kPurchaseServiceLength, '\0');
  std::snprintf(key, sizeof key, "%s", Trim(item).c_str());
  if (Trim(item).empty()) return 0;
  if (!file_read(sales ? kSalesServiceTable : kPurchaseServiceTable, 1, 'D', 1, key, 0, row.data(),
                 0)) {
    return 0;
  }
  if (weight && from_stock && sales) {
    *weight = fw::veskround(ec_double(row.data(), kSalesServiceWeight), kg);
  }
  return -1;
}

int ec_gfp_valid(const char* warehouse, const char* item, int kind, double* weight,
                 int blank_allowed) {
  // Only a wholly blank pair passes unchecked, and then `weight` is left untouched. A warehouse
  // without an item is still looked up.
  if (blank_allowed && Blank(warehouse) && Blank(item)) return -1;
  if (ec_gfp_lookup(warehouse, item, kind, weight)) return -1;
  fw::fpopmsg("invalid_goods_proc", nullptr);
  return 0;
}

// Returns -1 when the line was accepted, displayed or handled silently, and 0 when the user left
// with F1, the write failed or EC trade is not in use. `vat_code` is read and written back, for
// purchase invoice lines only; the other inputs stay unchanged.
int ec_line_edit(const char* line_key, const char* party, const char* item_key, int item_kind,
                 char* vat_code, int kind, int mode, int value_decimals, int base_decimals,
                 double rate, double default_weight, int handle, int use_handle,
                 const char* company, int arrival, const char* po_line_key) {
  if (!ec_trade_in_use()) return 0;
  char row[ecline::kRowLength];
  // Also decides at the end whether the row is rewritten ('R') or written new ('W').
  const bool exists = ec_detail_read(line_key, row, kind, handle, use_handle) != 0;
  // Only these two kinds have states, weights and terms on their form; an invoice line has just
  // its two indicators.
  const bool details = kind == kEcOrderLine || kind == kEcPurchaseInvoiceLine;
  const int kg = ec_kg_decimals();
  const int su = ec_su_decimals();
  char item[ecitem::kRowLength];
  bool item_found = false;
  if (!exists && mode != kEcDisplay) {
    Set(row, ecline::kKey, 30, line_key);
    if (kind == kEcInvoiceLine) {
      Set(row, ecline::kStatInd, 2, "Y");
    } else {
      char party_row[ecparty::kRowLength];
      ec_party_read(party, party_row, kind == kEcPurchaseInvoiceLine ? 1 : 0, company);
      item_found = ec_item_read(item_key, item, nullptr, nullptr, item_kind) != 0;
      char state[8];
      ec_item_state(state, item_kind, item_key, item);
      double weight = 0, scalar = 0;
      ec_line_unit_weights(&weight, &scalar, default_weight, item, item_found, kind, po_line_key);
      Set(row, ecline::kStatInd, 2, item + ecitem::kStatInd);
      if (kind == kEcOrderLine) Set(row, ecline::kProcessInd, 2, item + ecitem::kProcessInd);
      Set(row, ecline::kDeliveryTerms, 4, party_row + ecparty::kDeliveryTerms);
      Set(row, ecline::kNature, 3, party_row + ecparty::kNature);
      Set(row, ecline::kTransport, 2, party_row + ecparty::kTransport);
      if (kind == kEcPurchaseInvoiceLine) {
        Set(row, ecline::kClientSsdState, 4, party_row + ecparty::kSsdState);
      }
      // When weights come from stock, the caller's weight overrides the one just chosen, even one
      // from the item's EC row: with 2.5 there and a default of 3, the line gets 3. The scalar is
      // not affected.
      if (kind == kEcOrderLine && ec_weight_from_stock()) weight = default_weight;
      ec_set_double(row, ecline::kWeight, weight);
      ec_set_double(row, ecline::kScalar, scalar);
      Set(row, ecline::kCommodity, 13, item + ecitem::kCommodity);
      Set(row, ecline::kOrigin, 4, item + ecitem::kOrigin);
      Set(row, ecline::kOurSsdState, 4, state);
      // Marks that the row carries its own details, so later calls neither refresh it from the
      // item nor show the item's state in its place.
      row[ecline::kDetailsMark] = '1';
    }
    if (mode == kEcSilent) {
      ec_detail_write(row, 'W', kind, handle, use_handle);
      return -1;
    }
  } else if (exists && details && row[ecline::kDetailsMark] != '1' && mode != kEcDisplay) {
    // A row made before the details were kept: refreshed from the item.
    item_found = ec_item_read(item_key, item, nullptr, nullptr, item_kind) != 0;
    char state[8];
    ec_item_state(state, item_kind, item_key, item);
    Set(row, ecline::kOurSsdState, 4, state);
    Set(row, ecline::kCommodity, 13, item + ecitem::kCommodity);
    Set(row, ecline::kOrigin, 4, item + ecitem::kOrigin);
    // An order line keeps the weight and scalar it already has; they are worked out again only for
    // a purchase invoice line.
    if (kind == kEcPurchaseInvoiceLine) {
      double weight = 0, scalar = 0;
      ec_line_unit_weights(&weight, &scalar, default_weight, item, item_found, kind, po_line_key);
      ec_set_double(row, ecline::kWeight, weight);
      ec_set_double(row, ecline::kScalar, scalar);
    }
    row[ecline::kDetailsMark] = '1';
    if (mode == kEcSilent) {
      ec_detail_write(row, 'R', kind, handle, use_handle);
      return -1;
    }
  }
  // A silent call on a row that needs no refresh ends here, before any form is opened.
  if (mode == kEcSilent) return -1;

  // Paired with restapp at the end. There is no return in between, and a new one would leave the
  // caller in the wrong application.
  fw::saveapp();
  fw::setapp("sy", "ec_trade");
  const bool invoice_line = kind == kEcInvoiceLine;
  const char* form = invoice_line ? "ec_sl_inv_detail" : "ec_transaction_det";
  // Remembers whether this call opened the form, so that the end closes only a form that was
  // opened here.
  const bool own_form = !invoice_line || fw::useform(form) != 0;
  if (own_form) fw::openform(form);
  fw::clear_declarations();
  int element = 1;
  if (invoice_line) {
    // The digit at position 28 of the key selects the array element, counted from 1: '3' gives
    // element 4. A shorter key or another character gives element 1.
    const char digit = std::strlen(line_key ? line_key : "") >= 29 ? line_key[28] : '0';
    element = digit >= '0' && digit <= '9' ? digit - '0' + 1 : 1;
  }
  char weight_text[32], scalar_text[32], extra_text[40];
  std::snprintf(weight_text, sizeof weight_text, "%13.*f", kg, ec_double(row, ecline::kWeight));
  std::snprintf(scalar_text, sizeof scalar_text, "%13.*f", su, ec_double(row, ecline::kScalar));
  std::snprintf(extra_text, sizeof extra_text, "%20.*f", value_decimals,
                ec_double(row, ecline::kExtraValue));
  char weight_picture[16], scalar_picture[16], extra_picture[16];
  // The picture has the same number of decimals as the text above and as ReadNumber accepts, so
  // three decimals give "N13.3".
  std::snprintf(weight_picture, sizeof weight_picture, "N13.%1d", kg);
  std::snprintf(scalar_picture, sizeof scalar_picture, "N13.%1d", su);
  std::snprintf(extra_picture, sizeof extra_picture, "N20.%d", value_decimals);
  if (!invoice_line) {
    fw::putfield(form, "our_ssd_state_msg",
                 fw::fmsg(kind == kEcOrderLine && !arrival ? "despatch_state__:" : "arrival_state__:",
                          nullptr),
                 "EC_process_val_msg",
                 fw::fmsg(is_extra_value_kind() == 2 ? "statistical_adj_:" : "process_val_:", nullptr),
                 nullptr);
    if (kind == kEcPurchaseInvoiceLine) {
      fw::putfield(form, "client_ssd_msg", fw::fmsg("despatch_state__:", nullptr), "EC_vat_code_msg",
                   fw::fmsg("vat_code_:", nullptr), nullptr);
    } else {
      fw::putfield(form, "EC_process_ind_msg", fw::fmsg("process_ind_:", nullptr), nullptr);
    }
  }
  int result = -1;
  if (mode == kEcDisplay) {
    if (invoice_line) {
      fw::putarray(form, "EC_stat_ind", element, row + ecline::kStatInd);
      fw::putarray(form, "EC_process_ind", element, row + ecline::kProcessInd);
    } else {
      char state[8];
      // A row without the mark has no state of its own, so the item's present state is shown. The
      // other fields still come from the row.
      if (row[ecline::kDetailsMark] == '1') {
        Set(state, 0, 4, row + ecline::kOurSsdState);
      } else {
        ec_item_read(item_key, item, nullptr, nullptr, item_kind);
        ec_item_state(state, item_kind, item_key, item);
      }
      fw::putfield(form, "EC_stat_ind", row + ecline::kStatInd, "EC_our_ssd_state", state,
                   "EC_delivery_terms", row + ecline::kDeliveryTerms, "EC_nat_of_tranac",
                   row + ecline::kNature, "EC_mode_of_transp", row + ecline::kTransport,
                   "EC_process_value", extra_text, "weight", weight_text, "supplementary_units",
                   scalar_text, "commodity_code", row + ecline::kCommodity, "country_of_origin",
                   row + ecline::kOrigin, "goods_for_proc_wh", row + ecline::kGfpWarehouse,
                   "goods_for_proc_item", row + ecline::kGfpItem, nullptr);
      if (kind == kEcPurchaseInvoiceLine) {
        fw::putfield(form, "EC_client_ssd_state", row + ecline::kClientSsdState, "EC_vat_code",
                     vat_code ? vat_code : "", nullptr);
      } else {
        fw::putfield(form, "EC_process_ind", row + ecline::kProcessInd, nullptr);
      }
    }
    // The empty legend allows F1 alone, so the next key ends the display; the result stays -1.
    ec_fkeys(form, "");
    fw::getkey(0);
    fw::allowkey(0);
  } else {
    // For a new row, an initial value set on the form replaces the indicator copied from the item.
    // An invoice line keeps its "Y".
    if (!exists && details) {
      char init[8] = "";
      if (fw::getinitval(form, "EC_stat_ind", init, sizeof init)) {
        Set(row, ecline::kStatInd, 2, init);
      }
    }
    // The code is edited in a copy, so leaving with F1 keeps the caller's VAT code.
    char vat[8] = "";
    if (vat_code) Set(vat, 0, 4, vat_code);
    LineFields f;
    int n = 0;
    // The order of these calls numbers the fields, and `n` ends as the count that fw::get
    // receives. The pictures are one shorter than the row fields, for example "S3" for width 4,
    // which leaves room for the terminator.
    f.stat = next_usefield(&n, "EC_stat_ind", element, row + ecline::kStatInd, "S1");
    if (kind == kEcPurchaseInvoiceLine) {
      f.vat = next_usefield(&n, "EC_vat_code", 0, vat, "S3");
      f.client_ssd = next_usefield(&n, "EC_client_ssd_state", 0, row + ecline::kClientSsdState, "S3");
    } else {
      f.process = next_usefield(&n, "EC_process_ind", element, row + ecline::kProcessInd, "U1");
    }
    if (details) {
      f.our_ssd = next_usefield(&n, "EC_our_ssd_state", 0, row + ecline::kOurSsdState, "S3");
      f.commodity = next_usefield(&n, "commodity_code", 0, row + ecline::kCommodity, "S12");
      f.weight = next_usefield(&n, "weight", 0, weight_text, weight_picture);
      f.scalar = next_usefield(&n, "supplementary_units", 0, scalar_text, scalar_picture);
      f.terms = next_usefield(&n, "EC_delivery_terms", 0, row + ecline::kDeliveryTerms, "S3");
      f.nature = next_usefield(&n, "EC_nat_of_tranac", 0, row + ecline::kNature, "S2");
      f.transport = next_usefield(&n, "EC_mode_of_transp", 0, row + ecline::kTransport, "S1");
      f.origin = next_usefield(&n, "country_of_origin", 0, row + ecline::kOrigin, "S3");
      f.extra = next_usefield(&n, "EC_process_value", 0, extra_text, extra_picture);
      f.gfp_wh = next_usefield(&n, "goods_for_proc_wh", 0, row + ecline::kGfpWarehouse, "S2");
      f.gfp_item = next_usefield(&n, "goods_for_proc_item", 0, row + ecline::kGfpItem, "S20");
    }
    const bool stock = st_installed() != 0;
    const bool table = using_da0370() != 0;
    if (!invoice_line) {
      fw::fkeys(fw::fmsg(stock ? "fkeycs_tran_detail" : "fkeycs_tran_detail_a", nullptr), nullptr);
    }
    int start = 1;
    for (;;) {
      if (invoice_line) {
        fw::allowkey(kF1, kF9, 0);
      } else if (stock) {
        fw::allowkey(kF1, kF9, kF2, kF8, kF3, kF4, 0);
      } else {
        fw::allowkey(kF1, kF9, kF2, kF8, 0);
      }
      const int pressed = fw::get(n, start, 0);
      // The field where the key was pressed: it tells which browse to open, and entry resumes
      // there unless a failed check sets another.
      start = fw::Getfieldnum();
      if (pressed == kF1) {
        result = 0;
        break;
      }
      if (pressed == kF2 || pressed == kF3 || pressed == kF4) {
        if (start == f.vat && f.vat != 0 && pressed == kF2) {
          cevat_row vrow{};
          std::snprintf(vrow.code, sizeof vrow.code, "%s", vat);
          if (browse_vat_codes(file_handle(kCevatTable, 1), reinterpret_cast<char*>(&vrow), "", "",
                               table ? "P " : "  ")) {
            Set(vat, 0, 4, Trim(vrow.code).c_str());
          }
        } else if ((start == f.gfp_wh || start == f.gfp_item) && f.gfp_wh != 0) {
          // F2 browses stock by key, F3 by alpha and F4 the services. Without the stock module it
          // is always the services.
          const bool stock_browse = stock && pressed != kF4;
          ItemBrowse(stock_browse, pressed == kF3, kind == kEcOrderLine, arrival != 0,
                     row + ecline::kGfpWarehouse, row + ecline::kGfpItem);
        } else if (table && (start == f.our_ssd || start == f.client_ssd || start == f.origin) &&
                   start != 0) {
          // The browse gets the address inside the row, so a chosen country lands directly in the
          // field being edited.
          char* target = start == f.our_ssd     ? row + ecline::kOurSsdState
                         : start == f.client_ssd ? row + ecline::kClientSsdState
                                                 : row + ecline::kOrigin;
          ec_country_browse(target, -1);
        } else {
          fw::fpopmsg("no_browse", nullptr);
        }
        continue;
      }
      if (pressed == kF8 && details) {
        GfpCopy(row, kind, weight_text, scalar_text);
        continue;
      }
      if (pressed != kF9) continue;
      // The checks of F9, in order; a failure goes back to its field.
      double extra = 0, weight = 0, scalar = 0;
      if (details) {
        // The numbers go into locals first; the row receives them only when all the checks have
        // passed.
        if (!ReadNumber(extra_text, value_decimals, &extra)) {
          fw::fpopmsg("invalid_proc_val", nullptr);
          start = f.extra;
          continue;
        }
        if (!ReadNumber(weight_text, kg, &weight)) {
          fw::fpopmsg("invalid_weight", nullptr);
          start = f.weight;
          continue;
        }
        if (!ReadNumber(scalar_text, su, &scalar)) {
          fw::fpopmsg("invalid_supp_units", nullptr);
          start = f.scalar;
          continue;
        }
        // The two fields may both stay blank. ec_gfp_valid shows its own message, so only the
        // field to return to is set here.
        if (!ec_gfp_valid(row + ecline::kGfpWarehouse, row + ecline::kGfpItem, kind, nullptr, 1)) {
          start = f.gfp_item;
          continue;
        }
      }
      const std::string ind = Trim(row + ecline::kStatInd);
      if (!(ind.empty() || ind == "Y" || ind == "N" || ind == "E" || ind == "S")) {
        fw::fpopmsg("invalid_stats_ind", nullptr);
        start = f.stat;
        continue;
      }
      if (kind == kEcPurchaseInvoiceLine &&
          !vat_code_read(vat, nullptr, 1, 1, table ? "P " : "", nullptr)) {
        start = f.vat;
        continue;
      }
      // A blank state passes, and without the table no state is checked.
      if (table && details && !Blank(row + ecline::kOurSsdState) &&
          !ec_country_check(row + ecline::kOurSsdState, 1)) {
        start = f.our_ssd;
        continue;
      }
      if (details) {
        ec_set_double(row, ecline::kExtraValue, extra);
        ec_set_double(row, ecline::kWeight, weight);
        ec_set_double(row, ecline::kScalar, scalar);
      }
      if (kind == kEcPurchaseInvoiceLine) {
        // The base value of the extra amount is either converted by cur_convert or divided by the
        // rate: 150 at rate 1.5 gives 100. A rate of 0 counts as 1, which avoids a division by
        // zero.
        double base;
        if (using_da0659()) {
          base = cur_convert(extra, cur_conv_last(), -1);
        } else {
          base = fw::veskround(extra / (rate == 0 ? 1 : rate), base_decimals);
        }
        ec_set_double(row, ecline::kBaseExtraValue, base);
        // The caller's VAT code changes only here, after the checks and before the row is written.
        if (vat_code) Set(vat_code, 0, 4, vat);
      }
      // A failed write shows the table's name and ends the form with 0; the loop is not entered
      // again.
      const bool ok = ec_detail_write(row, exists ? 'R' : 'W', kind, handle, use_handle) != 0;
      if (!ok) {
        fw::fpopmsg("ec_write_failed",
                    kind == kEcOrderLine ? "opdete.m" : invoice_line ? "slinvde.m" : "poide.m",
                    nullptr);
      }
      result = ok ? -1 : 0;
      break;
    }
  }
  if (own_form) fw::closform(form);
  fw::restapp();
  return result;
}

// CachedRow compares only kind and key, so it cannot notice that an EC item row was rewritten.
// After this reset the next lookup reads the row again.
void ec_line_reset() { g_cache = BrowseCache(); }

}  // namespace tp
