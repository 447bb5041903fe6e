// Product and order-line units.
#include "salesdocs/order_units.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "salesdocs/rate_conv.h"
#include "salesdocs/stock_row.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Settles which unit an order line uses, how many decimals its quantity has and which factor turns
// it into the product's stock unit. order_line_units does the main work: it fills in a blank unit,
// checks the codes with unit_lookup, then takes the product's own factor from prod_unit_factor or
// searches with unit_conv_find. The conversion found stays in g_conv, which order_units_conv hands
// out by reference, so a caller must read or copy it before the next conversion call.
// desp_qty_convert builds on order_line_units to go the other way, from stock quantity to despatch
// quantity. Codes are compared padded to 6 characters.
UnitConv g_conv;
UnitRow g_from, g_to;
// unit_short_desc returns a pointer to this buffer, so its next call overwrites the text handed
// out before.
char g_short_desc[12];
// -1 means STUNITDEF has not been read; 1 means g_default_unit holds the answer, even when that
// answer is empty.
int g_default_read = -1;
char g_default_unit[7];

void ResetAtEnd() { order_units_reset(); }

// A field of the product record as a text of at most `width` characters.
std::string Text(const char* product, int offset, int width) {
  if (product == nullptr) return "";
  const char* p = product + offset;
  // strnlen stops at the field width, so a field that fills its width without a NUL does not run
  // into the next one.
  return std::string(p, strnlen(p, static_cast<size_t>(width)));
}

// Pads with blanks or cuts to exactly 6 characters, so that "EA" and "EA    " compare equal and a
// 6-byte memcpy of the result stays inside the string.
std::string Pad6(const std::string& code) {
  char b[8];
  std::snprintf(b, sizeof b, "%-6.6s", code.c_str());
  return b;
}

// An empty text counts as blank too, as find_first_not_of then also gives npos.
bool IsBlank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// The code looked up for `unit`: the '*' marker skipped (5 characters);
// "*value" stays as it is.
std::string Lookup(const char* unit) {
  const std::string u = unit != nullptr ? std::string(unit, strnlen(unit, 6)) : "";
  // "*BOX" gives "BOX   ", whereas "*value" keeps its marker so that it cannot be mistaken for a
  // unit called "value".
  if (!u.empty() && u[0] == '*' && u.compare(0, 6, "*value") != 0) return Pad6(u.substr(1, 5));
  return Pad6(u);
}

bool IsValue(const char* unit) { return unit != nullptr && std::strncmp(unit, "*value", 6) == 0; }

std::string StockUnit(const char* product) { return Pad6(Text(product, kStockUnit, 6)); }
std::string ProductDecimals(const char* product) {
  return Text(product, kStockQtyDecimals, 1);
}

void SetUnitConv(double factor, char method) {
  // Clearing the whole block leaves both breaks 0, which qty_fits_break takes as no restriction,
  // and drops the key of the previous conversion.
  std::memset(&g_conv, 0, sizeof g_conv);
  g_conv.conv_factor = factor;
  g_conv.conv_method[0] = method;
}

// One decimal digit and a NUL into `text` (0-9; other values clamp).
void Digit(char* text, int n) {
  text[0] = static_cast<char>('0' + (n < 0 ? 0 : n > 9 ? 9 : n));
  text[1] = '\0';
}

// The destination needs 7 bytes: 6 characters and the NUL.
void CopyUnit(char* dest, const std::string& unit) { std::snprintf(dest, 7, "%s", unit.c_str()); }

}  // namespace

const UnitConv& order_units_conv() { return g_conv; }

void order_unit_set(char* line_unit, const char* product, int type) {
  std::string unit = type == 1   ? Text(product, kStockFirstUnit, 6)
                     : type == 2 ? Text(product, kStockSecondUnit, 6)
                                 : Text(product, kStockUnit, 6);
  // Covers a product with no first or second unit; if the stock unit is blank as well, the system
  // default below is the last resort.
  if (IsBlank(unit)) unit = Text(product, kStockUnit, 6);
  if (IsBlank(unit)) {
    char def[7];
    stock_unit_default(def);
    unit = def;
  }
  CopyUnit(line_unit, Pad6(unit));
}

int unit_qty_decimals(int flag, const char* unit, char* decimals_text,
                      const char* product_decimals, int default_decimals) {
  if (product_decimals != nullptr && product_decimals[0] != '\0') {
    // One character is taken, as decimals_text has room for a digit and its NUL.
    std::snprintf(decimals_text, 2, "%.1s", product_decimals);
    return std::atoi(decimals_text);
  }
  const std::string u = Lookup(unit);
  if (flag != 0 && !IsValue(unit) && !IsBlank(u)) {
    UnitRow row;
    int decimals = 0;
    if (unit_lookup(u.c_str(), &row, "", nullptr, nullptr, &decimals) != 0) {
      Digit(decimals_text, decimals);
      return std::atoi(decimals_text);
    }
  }
  // Reached for flag 0, a blank unit, "*value" or a unit that unit_lookup does not find.
  Digit(decimals_text, default_decimals);
  return std::atoi(decimals_text);
}

int prod_unit_factor(const char* product, int type, const char* unit) {
  const std::string u = Lookup(unit);
  const std::string second = Pad6(Text(product, kStockSecondUnit, 6));
  const std::string first = Pad6(Text(product, kStockFirstUnit, 6));
  // A factor of 0 or 1 says nothing about the unit, so the caller goes on to the general
  // conversions.
  const auto own = [](double f) { return f != 0 && f != 1; };
  const auto take = [&](double factor, char method) {
    SetUnitConv(factor, method);
    // The key has the layout unit_conv_exists builds: from-unit, to-unit and a blank type, 13
    // characters in all.
    std::snprintf(g_conv.key, sizeof g_conv.key, "%-6.6s%-6.6s ", u.c_str(),
                  StockUnit(product).c_str());
    return 1;
  };
  const double f2 = stock_double(product, kStockSecondFactor);
  const double f1 = stock_double(product, kStockFirstFactor);
  if (type == 1) return u == first && own(f1) ? take(f1, '*') : 0;
  if (type == 2) return u == second && own(f2) ? take(f2, '/') : 0;
  // Without a type the second unit is tried first. A match there settles the answer: when its
  // factor is 0 or 1 the result is 0, even if the first unit has the same code.
  if (u == second) return own(f2) ? take(f2, '/') : 0;
  return u == first && own(f1) ? take(f1, '*') : 0;
}

int order_line_units(const char* product_code, const char* product, char* line_unit,
                     char* line_decimals, int unit_type, char* method, double* factor,
                     int multi_unit, int default_decimals, int show_popups,
                     double* from_to_break, double* to_from_break, int option_flags, int mode) {
  // Set before anything else, so that each early return below leaves valid decimals behind.
  Digit(line_decimals, default_decimals);
  // Mode -2 skips just this preset. The early returns then leave the caller's factor and method
  // alone, but a conversion settled further down still overwrites them at the end.
  if (mode != -2) {
    *factor = 1;
    std::strcpy(method, "*");
  }
  *from_to_break = 0;
  *to_from_break = 0;
  const bool own_units = (option_flags & 2) != 0;
  const bool has_code = product_code != nullptr && product_code[0] != '\0';
  const std::string stock = product != nullptr ? StockUnit(product) : "";
  // With multiple units off nothing is converted or looked up; the one refinement is to take the
  // product's decimals when the line is already in the stock unit.
  if (multi_unit == 0) {
    if (own_units && has_code && product != nullptr && Pad6(Text(line_unit, 0, 6)) == stock &&
        !ProductDecimals(product).empty()) {
      std::snprintf(line_decimals, 2, "%s", ProductDecimals(product).c_str());
    }
    return 1;
  }
  if (IsBlank(Text(line_unit, 0, 6)) && has_code) {
    if (product != nullptr && own_units) {
      order_unit_set(line_unit, product, unit_type);
    } else if (product != nullptr && !IsBlank(stock)) {
      CopyUnit(line_unit, stock);
    } else {
      stock_unit_default(line_unit);
    }
  }
  // With either unit blank there is nothing to convert between, which counts as success with the
  // preset factor.
  if (IsBlank(Text(line_unit, 0, 6)) || (product != nullptr && IsBlank(stock))) return 1;
  const std::string line = Lookup(line_unit);
  // Without a product there is no stock unit to convert into, so the unit is just checked for
  // existence and its decimals are taken.
  if (!has_code || product == nullptr) {
    if (IsValue(line_unit)) return 1;
    UnitRow row;
    int decimals = 0;
    const int found = unit_lookup(line.c_str(), &row, "", nullptr, nullptr, &decimals);
    if (found != 0) {
      Digit(line_decimals, decimals);
    } else if (show_popups != 0) {
      fw::fpopmsg("missing_unit", Text(line_unit, 0, 6).c_str(), nullptr);
    }
    return found;
  }
  // This compares the codes as written, with any '*' marker. "*BOX" against stock unit "BOX"
  // passes on and is caught by the stock_key test below. The return here leaves g_conv as an
  // earlier call set it, so the outputs, not order_units_conv(), describe this line.
  if (Pad6(Text(line_unit, 0, 6)) == stock) {
    unit_qty_decimals(multi_unit, line_unit, line_decimals, ProductDecimals(product).c_str(),
                      default_decimals);
    return 1;
  }
  if (IsValue(line_unit)) {
    // "*value" is never looked up: it converts by factor 1.
    SetUnitConv(1, '*');
    return 1;
  }
  int decimals = 0;
  // A missing line unit does not return at once: the stock unit is still checked, so one call can
  // report both.
  bool ok = unit_lookup(line.c_str(), &g_from, "", nullptr, nullptr, &decimals) != 0;
  if (ok) {
    Digit(line_decimals, decimals);
  } else if (show_popups != 0) {
    fw::fpopmsg("missing_unit", Text(line_unit, 0, 6).c_str(), nullptr);
  }
  const std::string stock_key = Lookup(stock.c_str());
  if (IsValue(stock.c_str()) || stock_key == line) {
    SetUnitConv(1, '*');
  } else {
    const std::string decimals_text = (option_flags & 1) != 0 ? "" : ProductDecimals(product);
    if (unit_lookup(stock_key.c_str(), &g_to, decimals_text.c_str(), nullptr, nullptr, nullptr) ==
        0) {
      if (show_popups != 0) fw::fpopmsg("missing_unit", stock.c_str(), nullptr);
      ok = false;
    }
    if (ok) {
      // prod_unit_factor stands last because it overwrites g_conv when it succeeds; the flag and
      // STPRODCONV must have allowed that first.
      const bool own = own_units && syskey_yes("STPRODCONV", "00") != 0 &&
                       prod_unit_factor(product, unit_type, line_unit) != 0;
      if (!own) {
        double result = 0;
        std::memcpy(g_from.code, line.data(), 6);
        std::memcpy(g_to.code, stock_key.data(), 6);
        // The search fills a local block, so a failed one leaves g_conv unchanged.
        UnitConv conv;
        ok = unit_conv_find(&g_from, &g_to, "", decimals_text.c_str(), " ", 1, &conv,
                            product_code, -1, &result, mode) != 0;
        if (ok) g_conv = conv;
      }
    }
  }
  // On failure the factor and method keep their values from the top of the method, and the breaks
  // stay 0.
  if (!ok) return 0;
  *factor = g_conv.conv_factor;
  std::snprintf(method, 2, "%c", g_conv.conv_method[0]);
  *from_to_break = g_conv.from_to_break;
  *to_from_break = g_conv.to_from_break;
  return 1;
}

int unit_pair_factor(const char* product_code, char* unit_a, const char* default_unit,
                     const char* unit_b, double* factor, char* method, double fallback_factor,
                     const char* fallback_method, const char* product, int type,
                     int option_flags) {
  if (IsBlank(Text(unit_a, 0, 6))) {
    std::snprintf(unit_a, 7, "%-6.6s", default_unit != nullptr ? default_unit : "");
  }
  const std::string a = Lookup(unit_a), b = Lookup(unit_b);
  const auto set = [&](double f, char m) {
    *factor = f;
    std::snprintf(method, 2, "%c", m);
  };
  // Works on a one-character copy, so the caller's method text is not changed; a null or empty
  // method comes back as an empty one.
  const auto reversed = [](const char* m) {
    char r[4] = {};
    std::snprintf(r, sizeof r, "%.1s", m != nullptr ? m : "");
    return method_reverse(r)[0];
  };
  // Tested before the blank check, so two blank units give factor 1 and not the fallback.
  if (a == b || IsValue(unit_b)) {
    set(1, '*');
    return -1;
  }
  if (IsBlank(a) || IsBlank(b)) {
    set(fallback_factor, reversed(fallback_method));
    return -1;
  }
  if ((option_flags & 2) != 0 && syskey_yes("STPRODCONV", "00") != 0 && product != nullptr) {
    const std::string stock = StockUnit(product);
    if (Pad6(Text(unit_b, 0, 6)) == stock && prod_unit_factor(product, type, unit_a) != 0) {
      set(g_conv.conv_factor, g_conv.conv_method[0]);
      return -1;
    }
    // The product's factor leads from the alternative unit to the stock unit. Here A is the stock
    // unit, so the method is turned round: a second unit with factor 12 is '/' 12 towards stock
    // and '*' 12 away from it.
    if (Pad6(Text(unit_a, 0, 6)) == stock && prod_unit_factor(product, type, unit_b) != 0) {
      set(g_conv.conv_factor, reversed(g_conv.conv_method));
      return -1;
    }
  }
  UnitRow from{}, to{};
  // No unit_lookup is made here; the rows are zeroed and carry just the codes into the search.
  std::memcpy(from.code, a.data(), 6);
  std::memcpy(to.code, b.data(), 6);
  UnitConv conv;
  double result = 0;
  if (unit_conv_find(&from, &to, "", "", " ", 1, &conv, product_code, -1, &result, 0) != 0) {
    g_conv = conv;
    set(conv.conv_factor, conv.conv_method[0]);
    return -1;
  }
  set(fallback_factor, reversed(fallback_method));
  return 0;
}

int desp_qty_convert(double quantity, double* converted, int* decimals, int silent,
                     const char* product) {
  const std::string pd = ProductDecimals(product);
  const int product_decimals = !pd.empty() ? std::atoi(pd.c_str()) : syskey_int("STQTYDEC", "01");
  *converted = quantity;
  *decimals = product_decimals;
  char unit[8];
  // A blank despatch unit is passed on as blanks, and order_line_units then replaces it, first
  // with the stock unit.
  CopyUnit(unit, Pad6(Text(product, kStockDespatchUnit, 6)));
  char line_decimals[4] = {}, method[4] = {};
  double factor = 1, ft = 0, tf = 0;
  char code[kStockProductKeyLength + 1];
  stock_product_key(product, code);
  bool ok = order_line_units(code, product, unit, line_decimals, 0, method, &factor, 1,
                             product_decimals, 1, &ft, &tf, 2, 0) != 0;
  if (ok) {
    const int line = std::atoi(line_decimals);
    // The quantity is in stock units, the "to" side of the conversion, hence the to-from break;
    // rate_reverse is used because the factor leads from despatch unit to stock unit.
    if (qty_fits_break(quantity, tf) != 0) {
      *converted = rate_reverse(quantity, line, factor, method);
      *decimals = line;
    } else {
      ok = false;
    }
  }
  if (ok) {
    const char letter = syskey_val("OPCHKDESP", "00")[0];
    if (letter == 'W' || letter == 'F') {
      // Converts back to see whether rounding changed the quantity. With '*' 12 and no decimals,
      // 30 cannot return, as 2 gives 24 and 3 gives 36. 'F' then fails, 'W' asks the user, and a
      // silent 'W' accepts.
      const double back = rate_apply(*converted, product_decimals, factor, method);
      if (back != quantity) {
        if (letter == 'F') {
          ok = false;
        } else if (silent == 0) {
          fw::allowkey(fw::kKeyAbandon, fw::kKeyAccept, 0);
          const int key = fw::poplist(fw::fmsg("desp_conv_warning", nullptr),
                                      fw::fmsg("desp_conv_19", nullptr), nullptr);
          fw::allowkey(0);
          ok = key == fw::kKeyAccept;
        }
      }
    }
  }
  if (ok) return 1;
  if (silent == 0) fw::fpopmsg("desp_conv_bad", nullptr);
  *converted = quantity;
  *decimals = product_decimals;
  return 0;
}

const char* unit_short_desc(int flag, const char* unit) {
  g_short_desc[0] = '\0';
  if (flag == 0 || IsValue(unit)) return g_short_desc;
  UnitRow row;
  if (unit_lookup(Lookup(unit).c_str(), &row, "", nullptr, nullptr, nullptr) != 0) {
    std::snprintf(g_short_desc, sizeof g_short_desc, "%.10s", row.description);
  }
  return g_short_desc;
}

int unit_valid(int flag, const char* unit) {
  if (flag == 0) return 1;
  UnitRow row;
  return unit_lookup(Lookup(unit).c_str(), &row, "", nullptr, nullptr, nullptr) != 0 ? 1 : 0;
}

int unit_conv_exists(const char* from, const char* to, const char* type) {
  const std::string f = Pad6(Text(from, 0, 6)), t = Pad6(Text(to, 0, 6));
  if (f == t) return 1;
  char key[kMaxKeyLength + 1] = {};
  // Both codes are used as written, without dropping a '*' marker. A null or empty type becomes
  // one blank, so the key keeps its 13 characters.
  std::snprintf(key, sizeof key, "%-6.6s%-6.6s%-1.1s", f.c_str(), t.c_str(),
                type != nullptr ? type : "");
  return file_findkey(kUnitConvTable, 1, 'D', 1, key) != 0 ? 1 : 0;
}

void stock_unit_default(char* unit) {
  if (g_default_read < 0) {
    fw::onfinish(1, &ResetAtEnd);
    char value[fw::kSyskeyValueLength + 1] = {};
    const int h = AOpen("sysdir.m", nullptr, fw::kOpenRead, nullptr, 0, 0);
    if (h >= 0) {
      fw::t_rdsys(h, "STUNITDEF", value, 1, 1);
      fw::dbi_close(h);
    }
    std::snprintf(g_default_unit, sizeof g_default_unit, "%.6s", value);
    // Set even when the table could not be opened: the empty default is then kept and not tried
    // again until order_units_reset.
    g_default_read = 1;
  }
  std::snprintf(unit, 7, "%s", g_default_unit);
}

int unit_browse(char* unit, int (*selection)(const char* row)) {
  static char row[sizeof(UnitRow)];
  std::memset(row, 0, sizeof row);
  // The columns point into `row` at fixed offsets 0, 8, 20 and 52, which must stay in step with
  // the layout of UnitRow.
  fw::BrFormat(1, fw::fmsg("unit_code", nullptr), 'S', 7, 0, row);
  fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', 11, 0, row + 8);
  fw::BrFormat(3, fw::fmsg("long_description", nullptr), 'S', 31, 0, row + 20);
  fw::BrFormat(4, fw::fmsg("no_of_decs", nullptr), 'S', 1, 0, row + 52);
  fw::BrSelrec(selection);
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%.6s", unit);
  const int k = fw::browse(4, unit_desc_open(), key, 8, 1, row, sizeof row);
  // Clears the filter, so that a later browse does not inherit it.
  fw::BrSelrec(nullptr);
  if (k == fw::kKeyAccept && selection == nullptr) std::snprintf(unit, 7, "%-6.6s", row);
  return k;
}

// Changes the text in place and leaves other characters, an empty text included, as they are.
char* method_reverse(char* method) {
  if (method[0] == '*') {
    method[0] = '/';
  } else if (method[0] == '/') {
    method[0] = '*';
  }
  return method;
}

int qty_fits_break(double quantity, double brk) {
  if (brk == 0) return 1;
  // The 5e-9 lifts a quotient that fell just short of a whole number: 1.999999999 becomes
  // 2.000000004, whose fraction 4e-9 passes. For 30 over 12 the fraction is about 0.5, so it
  // fails. Rounding to 9 places removes the binary noise that would push an exact multiple just
  // over the limit.
  const double v = quantity / brk + 5e-9;
  return fw::veskround(v - std::floor(v), 9, 0) <= 5e-9 ? 1 : 0;
}

// Affects the default unit alone; g_conv keeps the last conversion.
void order_units_reset() {
  g_default_read = -1;
  std::memset(g_default_unit, 0, sizeof g_default_unit);
}

}  // namespace tp
