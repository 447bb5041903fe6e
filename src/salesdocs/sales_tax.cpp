/*
 * Computes sales tax for order lines, checks the tax fields of an order, and writes the rows of
 * the tax report. A line's tax starts from the basis of its stock item, or the OPTAXBASIS default,
 * which decides whether net amount, cost or stock price is taxed. The results go into the raw line
 * record, while the taxable value goes into a cached side-table row. Three such caches, one row
 * each, are shared by all callers through Access. A value set or typed there reaches its table
 * only by a later call with mode 3 or 4 for that key.
 */
#include "salesdocs/sales_tax.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/line_tax.h"
#include "foundation/narratives.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "salesdocs/lp_fields.h"
#include "salesdocs/rate_conv.h"
#include "table/rowops.h"

namespace tp {

namespace {

using lpf::GetD;
using lpf::PutD;
using lpf::Str;

constexpr int kF1 = 1;
constexpr int kF9 = 9;
constexpr int kStockTable = 8;
constexpr int kStockLength = 1734;
constexpr int kStockPrice = 1586;

// Order header.
constexpr int kHdSaleType = 817;
// These constants are byte offsets into raw record buffers, so they must change together with the
// record layouts.
constexpr int kHdTaxType = 1030;
// Order line.
constexpr int kLnWarehouse = 18;
constexpr int kLnProduct = 22;
constexpr int kLnNet = 250;
constexpr int kLnCost = 266;
constexpr int kLnInclusive = 437;
constexpr int kLnUnitOp = 441;
constexpr int kLnVat = 443;
constexpr int kLnVatRate = 451;
constexpr int kLnUnitRate = 467;
constexpr int kLnUnitDecimals = 495;
constexpr int kLnVatCode = 700;
constexpr int kLnVat2 = 708;
constexpr int kLnVat2Rate = 716;
constexpr int kLnMarker = 732;
// Sales-tax report row.
constexpr int kReportLength = 183;

double R(double v, int decimals) { return fw::veskround(v, decimals); }

// One cached side-table row.
struct SideCache {
  // Holds the latest row only: asking for another key replaces it, and values set but not yet
  // written are lost, except in mode 3, which keeps them for the new key.
  const char* file;
  const char* dirkey;
  int length;
  int key_length;  // the key area at the start of the row
  std::vector<char> row;
  std::string last_key;
  // Tells whether the table held the row when last looked up or written; it chooses between
  // writing and rewriting.
  bool exists = false;
  // Forces a table read on the next access, whatever its key or mode.
  bool reset = true;
};

// Each length is the key area plus one value: 12 + 17 = 29 for the registration, 16 + 8 = 24 for
// the taxable value, 24 + 6 = 30 for the basis.
SideCache g_registration{"ophdaus.m", "OPFILESDD", 29, 12, {}, {}, false, true};
SideCache g_taxable{"opdtaus.m", "OPFILESDD", 24, 16, {}, {}, false, true};
SideCache g_basis{"stockaus.m", "STFILESDD", 30, 24, {}, {}, false, true};
std::vector<char> g_order_copy;
bool g_pending_done = false;

// The protocol shared by the three side tables; `set` stores the new value
// in the cached row (mode 1) and `bind` binds the form field (mode 2).
template <typename Set, typename Bind>
void Access(SideCache* c, const char* key_area, int mode, Set set, Bind bind) {
  // The extra byte keeps a terminator behind the last field.
  if (c->row.empty()) c->row.assign(static_cast<size_t>(c->length) + 1, '\0');
  if (c->reset) std::fill(c->row.begin(), c->row.end(), '\0');
  const std::string path = std::string(syskey_str(c->dirkey)) + c->file;
  const int h = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  const std::string key(key_area, static_cast<size_t>(c->key_length));
  const bool same = key == c->last_key;
  // Modes 4 and 5 look the row up even for an unchanged key, because the rewrite and erase calls
  // below name no key and the handle was opened only for this call. Mode 3 skips the lookup for a
  // new key, so that values entered earlier can be stored under a key assigned later.
  if (c->reset || mode >= 4 || (!same && mode != 3)) {
    std::vector<char> scratch(static_cast<size_t>(c->length) + 1, '\0');
    char k[kMaxKeyLength + 1] = {};
    // The warehouse may end in a terminator before its 3 characters are used up, which would cut
    // off the product if the key were taken as one string. The padding keeps the product at
    // position 3.
    if (c == &g_basis) {
      // Warehouse and product, each part padded to its width.
      std::snprintf(k, sizeof k, "%-3.3s%s", Str(key_area, 0, 3).c_str(),
                    Str(key_area, 3, 21).c_str());
    } else {
      std::snprintf(k, sizeof k, "%s", Str(key_area, 0, c->key_length).c_str());
    }
    const bool found =
        h >= 0 && fw::dbi_read(h, fw::kReadDirect, k, 1, 1, scratch.data(), c->length) == 1;
    c->exists = found;
    // Mode 4 takes only the existence from the lookup; copying the row as well would overwrite the
    // new values it is about to save.
    if (mode != 4 || c->reset) {
      if (found) {
        c->row = scratch;
      } else {
        // A missing row must not show the values of the previous key.
        std::fill(c->row.begin(), c->row.end(), '\0');
      }
    }
  }
  if (mode == 1) {
    set(c->row.data());
  } else if (mode == 2) {
    // The form field works on the cached row itself, so typed text lands in the cache and not yet
    // in the table.
    bind(c->row.data());
  } else if (mode == 3) {
    // Writes unless this very key is known to exist; the key is copied in first because the cached
    // row may still carry another one.
    if (!(c->exists && same) && h >= 0) {
      std::memcpy(c->row.data(), key.data(), key.size());
      if (fw::dbi_write(h, c->row.data(), c->length) == 1) c->exists = true;
    }
  } else if (mode == 4 && h >= 0) {
    std::memcpy(c->row.data(), key.data(), key.size());
    if (c->exists) {
      fw::dbi_rewrt(h, c->row.data(), c->length);
    } else if (fw::dbi_write(h, c->row.data(), c->length) == 1) {
      c->exists = true;
    }
  } else if (mode == 5 && h >= 0 && c->exists) {
    if (fw::dbi_erase(h) == 1) c->exists = false;
  }
  // Recorded in every mode, so a following read with the same key is answered from the cache.
  c->last_key = key;
  c->reset = false;
  if (h >= 0) fw::dbi_close(h);
}

// The key area of a row whose first field is the key, blank past its text.
std::string KeyArea(const char* row, int length) {
  std::string k = Str(row, 0, length);
  // Filling with zeros gives a fixed length, so that the comparison with last_key depends on the
  // text alone.
  k.resize(static_cast<size_t>(length), '\0');
  return k;
}

bool StockRead(const char* line, std::vector<char>* stock) {
  char key[kMaxKeyLength + 1] = {};
  // The file key is the warehouse in two characters, a blank, then the product: "A" and "X1" give
  // "A  X1".
  std::snprintf(key, sizeof key, "%-2.2s %s", Str(line, kLnWarehouse, 3).c_str(),
                Str(line, kLnProduct, 21).c_str());
  stock->assign(kStockLength + 1, '\0');
  return file_read(kStockTable, 1, 'D', 1, key, 0, stock->data(), 0) == 1;
}

// OPTAXBASIS adjusted for a tax-inclusive sale.
std::string InclusiveBasis(std::string basis) {
  const std::string letter = syskey_str("OPTXINCBAS");
  // The test for empty text must come first, since strchr would find the '\0' of an empty string
  // at the end of "SCW".
  if (!letter.empty() && std::strchr("SCW", letter[0]) != nullptr) {
    if (basis.empty()) basis = " ";
    basis[0] = letter[0];
    // With OPTAXBASIS "S+10" and OPTXINCBAS "C", the result is "C+10" when OPTXINCUPL is "YES",
    // otherwise just "C".
    if (std::strcmp(syskey_str("OPTXINCUPL"), "YES") != 0) basis.resize(1);
  }
  return basis;
}

// `found` lets the caller tell a stock price of 0 from a missing stock item.
double StockPrice(const char* line, bool* found) {
  std::vector<char> stock;
  *found = std::strcmp(syskey_str("ST_INSTAL"), "YES") == 0 && StockRead(line, &stock);
  return *found ? GetD(stock.data(), kStockPrice) : 0;
}

std::string Fmt(const char* format, int decimals, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, decimals, value);
  return text;
}

}  // namespace

char* stax_mask_fill(char* mask, const char* text) {
  if (mask == nullptr || text == nullptr) return mask;
  const char* from = text;
  while (*from == ' ') ++from;
  for (char* at = mask; *at != 0 && *from != 0; ++at) {
    if (*at != '?') continue;
    *at = *from++;
    while (*from == ' ') ++from;
  }
  return mask;
}

// The result is built in a local copy and handed over only on success, so a rejected text leaves
// *basis as it was. A null `basis` just validates.
int stax_basis_parse(StaxBasis* basis, const char* text) {
  StaxBasis b;
  const std::string t = text != nullptr ? text : "";
  if (t.empty() || t[0] == ' ') {
    if (basis != nullptr) *basis = b;
    return -1;
  }
  if (std::strchr("SCW", t[0]) == nullptr) return 0;
  b.letter = t[0];
  if (t.size() > 1) {
    // "S-5" gives -5 percent and "S+" gives 0. A blank directly after the letter is refused, but
    // blanks may follow the digits: "S+10 " passes, "S+1 0" does not.
    if (t[1] != '+' && t[1] != '-') return 0;
    bool blank_seen = false;
    for (size_t i = 2; i < t.size(); ++i) {
      if (t[i] == ' ') {
        blank_seen = true;
      } else if (!std::isdigit(static_cast<unsigned char>(t[i])) || blank_seen) {
        return 0;
      }
    }
    b.percent = std::atoi(t.c_str() + 1);
  }
  if (basis != nullptr) *basis = b;
  return -1;
}

int stax_basis_valid(const char* text) { return stax_basis_parse(nullptr, text); }

int stax_basis(const char* line, StaxBasis* basis, const char* header) {
  if (std::strcmp(syskey_str("ST_INSTAL"), "YES") != 0) return 0;
  if (lpf::Blank(Str(line, kLnWarehouse, 3))) return 0;
  std::vector<char> stock;
  if (!StockRead(line, &stock)) return 0;
  // The item's own basis wins; the system default is used only when it is blank. Trimming matters
  // because the parser refuses "S" followed by blanks.
  std::string text = lpf::Trimmed(stax_stock_basis(stock.data(), 0, nullptr, 0));
  if (text.empty()) {
    text = syskey_str("OPTAXBASIS");
    // Only the default is adjusted for an inclusive sale, never an item's own basis. A null header
    // skips the adjustment.
    if (header != nullptr && header[kHdSaleType] == 'I') text = InclusiveBasis(text);
  }
  StaxBasis b;
  if (!stax_basis_parse(&b, text.c_str())) return 0;
  if (basis != nullptr) *basis = b;
  // A blank basis parses as valid with no letter and counts as kind 1 with 0 percent, so the net
  // amount is taxed unchanged.
  return b.letter == 'C' ? 2 : b.letter == 'W' ? 3 : 1;
}

double stax_taxable_value(const char* header, const char* line, double quantity) {
  StaxBasis b;
  const int kind = stax_basis(line, &b, header);
  // "S+10" on a net of 200 gives 200 x 1.1 = 220; "C-5" on a cost of 40 for quantity 3 gives 40 x
  // 0.95 x 3 = 114. The net is not multiplied by the quantity, while cost and stock price are.
  const double factor = 1 + b.percent / 100.0;
  switch (kind) {
    case 1:
      return GetD(line, kLnNet) * factor;
    case 2:
      return GetD(line, kLnCost) * factor * quantity;
    case 3: {
      bool found = false;
      const double price = StockPrice(line, &found);
      // Without a stock price the plain net amount is taxed, with no percentage applied.
      return found ? price * factor * quantity : GetD(line, kLnNet);
    }
    default:
      return GetD(line, kLnNet);
  }
}

void stax_line_calc(double amount, char* line, int decimals, const char* header,
                    double quantity) {
  const double rate = vat_rate_or_default(nullptr, Str(line, kLnVatCode, 4).c_str());
  PutD(line, kLnVatRate, rate);
  // Converts the quantity by the line's unit rate: 2 with '*' 12 becomes 24. Rate and operator
  // must already be in the line, since rate_apply gives 0 for a rate of 0.
  const double q = rate_apply(quantity, std::atoi(Str(line, kLnUnitDecimals, 2).c_str()),
                              GetD(line, kLnUnitRate), Str(line, kLnUnitOp, 2).c_str());
  const double t = stax_taxable_value(header, line, q);
  // Mode 1 changes only the cached row; the caller still has to save it with mode 3 or 4.
  stax_line_taxable(line, 1, t);
  // The taxable value stays unrounded and only the tax is rounded: 17.5 percent of 220 is 38.5.
  const double tax = R(rate / 100 * t, decimals);
  PutD(line, kLnVat, tax);
  // An inclusive amount contains the tax, so 110 with a tax of 10 leaves a net of 100; otherwise
  // the entered amount is the net.
  PutD(line, kLnNet, line[kLnInclusive] == 'Y' ? amount - tax : amount);
}

// Unlike stax_line_calc, this changes neither the line nor its cached taxable value.
double stax_line_amount(const char* line, int decimals, const char* header) {
  const double rate = vat_rate_or_default(nullptr, Str(line, kLnVatCode, 4).c_str());
  return R(rate / 100 * stax_taxable_value(header, line, 1), decimals);
}

const char* stax_registration(const char* header, int mode, const char* value, int field_no,
                              const char* field_name) {
  // The returned text lives in this static buffer and is overwritten by the next call, so callers
  // that keep it must copy it.
  static char out[18];
  const std::string key = KeyArea(header, g_registration.key_length);
  Access(
      &g_registration, key.data(), mode,
      [&](char* row) { lpf::Put(row, 12, 17, value != nullptr ? value : ""); },
      [&](char* row) { fw::usefield(field_no, field_name, 0, row + 12, "S16"); });
  g_order_copy.assign(header, header + 1542);
  std::snprintf(out, sizeof out, "%s", Str(g_registration.row.data(), 12, 17).c_str());
  return out;
}

// `value` matters only in mode 1. The key is the first 16 bytes of the line, and the value follows
// it at 16.
double stax_line_taxable(const char* line, int mode, double value) {
  const std::string key = KeyArea(line, g_taxable.key_length);
  Access(
      &g_taxable, key.data(), mode, [&](char* row) { PutD(row, 16, value); }, [](char*) {});
  return GetD(g_taxable.row.data(), 16);
}

const char* stax_stock_basis(const char* item, int mode, const char* value, int field_no) {
  static char out[7];
  // The stock item's key: warehouse (3) and product (21).
  std::string key(item, 24);
  Access(
      &g_basis, key.data(), mode,
      [&](char* row) { lpf::Put(row, 24, 6, value != nullptr ? value : ""); },
      [&](char* row) { fw::usefield(field_no, "tax_basis", 0, row + 24, "S5"); });
  std::snprintf(out, sizeof out, "%s", Str(g_basis.row.data(), 24, 6).c_str());
  return out;
}

// Clears cached values without saving them and lets stax_print_pending act again.
void stax_reset() {
  for (SideCache* c : {&g_registration, &g_taxable, &g_basis}) {
    c->row.clear();
    c->last_key.clear();
    c->exists = false;
    c->reset = true;
  }
  g_order_copy.clear();
  g_pending_done = false;
}

// The three fields take consecutive numbers: a counter of 4 gives 5, 6 and 7 and ends at 7. The
// registration is loaded for the header's key before it is bound.
void stax_fields(const char* form, char* header, int* counter, int* tax_field, int* sale_field,
                 int* reg_field) {
  fw::putfield(form, "tax_type_prompt", fw::fmsg("tax_type_prompt", nullptr), "tax_reg_prompt",
               fw::fmsg("tax_reg_prompt", nullptr), "sale_type_prompt",
               fw::fmsg("sale_type_prompt", nullptr), nullptr);
  *tax_field = ++*counter;
  fw::usefield(*tax_field, "tax_type", 0, header + kHdTaxType, natype_format("006"));
  *sale_field = ++*counter;
  fw::usefield(*sale_field, "sale_type", 0, header + kHdSaleType, "S1");
  *reg_field = ++*counter;
  stax_registration(header, 2, nullptr, *reg_field, "tax_registration");
}

int stax_check(char* header, int* field, int tax_field, int sale_field, int reg_field) {
  char* sale = header + kHdSaleType;
  // Upper-cases the sale type in the header itself, because later tests such as stax_is_inclusive
  // compare with 'I' exactly.
  sale[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sale[0])));
  const std::string s = lpf::Trimmed(Str(header, kHdSaleType, 2));
  const std::string t = Str(header, kHdTaxType, 11);
  if (!s.empty() && s != "I") {
    fw::fpopmsg("sale_type_invalid", nullptr);
    *field = sale_field;
    return 0;
  }
  // An inclusive sale cannot be combined with an exempt or quoted tax type.
  if (!s.empty() && !t.empty() && (t[0] == 'E' || t[0] == 'Q')) {
    fw::fpopmsg("sale_type_invalid", nullptr);
    *field = sale_field;
    return 0;
  }
  if (!nacode_check("006", t.c_str(), 1, 1)) {
    *field = tax_field;
    return 0;
  }
  // Only type 'Q' needs a registration; it is read from the cache, where the bound form field put
  // it.
  if (!t.empty() && t[0] == 'Q' && lpf::Blank(stax_registration(header, 0, nullptr, 0, ""))) {
    fw::fpopmsg("tax_reg_blank", nullptr);
    *field = reg_field;
    return 0;
  }
  if (t.empty() || (t[0] != 'Q' && t[0] != 'E')) return -1;
  // Quoted and exempt sales need a hard copy of the certificate.
  const int saved_key = *fw::Getfnkey();
  fw::openform("hard_copy");
  fw::fkeys(fw::fmsg("f1_f9", nullptr), nullptr);
  fw::allowkey(kF1, kF9, 0);
  char answer[2] = {};
  int key = 0;
  do {
    fw::WRecordSourceLocation("GETFIELD", __FILE__, __LINE__);
    // The end of input also leaves this loop, and then counts as a refusal like F1.
    key = fw::getfield("hard_copy", 1, 0, "y_or_n", answer, "S1", nullptr);
  } while (key != kF1 && key != kF9 && !fw::input_ended());
  int valid = 0;
  if (key == kF9) {
    valid = -1;
    // F9 without a 'Y' still succeeds, but the order loses its tax type and cached registration
    // and so becomes an ordinary sale. F1 returns to the tax type field.
    if (std::toupper(static_cast<unsigned char>(answer[0])) != 'Y') {
      std::memset(header + kHdTaxType, 0, 11);
      stax_registration(header, 1, "", 0, "");
    }
  } else {
    *field = tax_field;
  }
  fw::allowkey(0);
  fw::closform("hard_copy");
  *fw::Getfnkey() = saved_key;
  return valid;
}

void stax_line_display(const char* line, int put, int decimals, const char* form) {
  const double vat = GetD(line, kLnVat);
  const double vat2 = GetD(line, kLnVat2);
  const std::string vatpc = Fmt("%20.*f", 3, GetD(line, kLnVatRate));
  const std::string svat = Fmt("%20.*f", decimals, vat2);
  const std::string svatpc = Fmt("%20.*f", 3, GetD(line, kLnVat2Rate));
  const std::string gross = Fmt("%20.*f", decimals, GetD(line, kLnNet) + vat + vat2);
  const std::string vatind(1, line[kLnInclusive]);
  const std::string vattext = Fmt("%20.*f", decimals, vat);
  // Mode 0 may load the row of this line into the cache, even when nothing is put on the form.
  const std::string taxable = Fmt("%20.*f", decimals, stax_line_taxable(line, 0, 0));
  if (put) {
    fw::putfield(form, "vatpc", vatpc.c_str(), "svat", svat.c_str(), "svatpc", svatpc.c_str(),
                 "gross", gross.c_str(), "vatind", vatind.c_str(), "vat", vattext.c_str(),
                 "taxable", taxable.c_str(), nullptr);
  }
}

void stax_print_pending() {
  if (g_pending_done) return;
  // Set before the key is stored, so the work is done at most once until stax_reset.
  g_pending_done = true;
  if (syskey_exists("OPSTAXPRT")) {
    syskey_put("OPSTAXPRT", "NO");
  } else {
    fw::syskey_write("OPSTAXPRT", "NO");
  }
}

void stax_print_row(const char* document, const char* header, const char* line) {
  if (line[kLnMarker] == 'b' || line[kLnMarker] == 'B') return;
  const std::string path = std::string(syskey_str("OPFILESDD")) + "opsatax.m";
  const int h = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  // If the report table cannot be opened, no row is written and the report is not marked pending.
  if (h < 0) return;
  // Zeroed because bytes 87 to 134 are not filled below.
  char row[kReportLength] = {};
  lpf::Put(row, 0, 12, Str(document, 36, 11));
  lpf::Put(row, 12, 10, Str(document, 0, 9));
  lpf::Put(row, 22, 10, Str(document, 48, 9));
  lpf::Put(row, 32, 4, Str(line, kLnVatCode, 3));
  // Two document fields are joined and cut to 23 characters, leaving room for the terminator in
  // the 24-byte field.
  lpf::Put(row, 36, 24, (Str(document, 10, 4) + Str(document, 14, 23)).substr(0, 23));
  lpf::Put(row, 60, 12, Str(header, 0, 11));
  lpf::Put(row, 72, 11, Str(header, kHdTaxType, 10));
  lpf::Put(row, 83, 2, Str(header, kHdSaleType, 1));
  lpf::Put(row, 85, 2, Str(line, kLnInclusive, 1));
  PutD(row, 135, GetD(document, 58));
  PutD(row, 143, stax_line_taxable(line, 0, 0));
  PutD(row, 151, GetD(line, kLnVatRate));
  PutD(row, 159, GetD(document, 66));
  double vat = GetD(line, kLnVat);
  // A header starting with "CN" turns the sign of the tax: a document amount of -100 with a tax of
  // 17.5 gives -17.5 and a total of -117.5.
  if (std::strncmp(header, "CN", 2) == 0) vat = -vat;
  PutD(row, 167, vat);
  PutD(row, 175, GetD(document, 66) + vat);
  fw::dbi_write(h, row, kReportLength);
  fw::dbi_close(h);
  stax_print_pending();
}

int stax_is_quoted(const char* header) { return header[kHdTaxType] == 'Q' ? -1 : 0; }
int stax_is_exempt(const char* header) { return header[kHdTaxType] == 'E' ? -1 : 0; }
int stax_is_inclusive(const char* header) { return header[kHdSaleType] == 'I' ? -1 : 0; }

}  // namespace tp
